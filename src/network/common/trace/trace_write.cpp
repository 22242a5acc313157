// Writing to the trace stream: one formatted line after the function name,
// and hex dumps of bytes in rows of eight. Each ends with a flush, so a trace
// file is complete up to the last call when the process dies.
//
// The threads of a process trace through one stream, whose lock makes each
// single write one step for the others but nothing longer: a line written
// as its name and its text, two writes, could have another thread's line
// between them. So every line is built whole first and goes out in one
// write.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/trace/trace_internal.h"

namespace {

const size_t kRow = 8;

// A line being built: on the stack while it is short, on the heap beyond.
// A line that cannot be built (memory short, or a format the C library
// refuses) is marked failed and written not at all.
class nldtline {
 public:
  nldtline() = default;
  ~nldtline() {
    if (buf_ != local_) free(buf_);
  }
  nldtline(const nldtline &) = delete;
  nldtline &operator=(const nldtline &) = delete;

  __attribute__((format(printf, 2, 0))) void vadd(const char *format, va_list args) {
    if (failed_) return;
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(buf_ + len_, cap_ - len_, format, args);
    if (n >= 0 && static_cast<size_t>(n) >= cap_ - len_ && grow(len_ + static_cast<size_t>(n) + 1))
      vsnprintf(buf_ + len_, cap_ - len_, format, again);
    va_end(again);
    if (n < 0 || len_ + static_cast<size_t>(n) >= cap_) {
      failed_ = true;
      return;
    }
    len_ += static_cast<size_t>(n);
  }
  __attribute__((format(printf, 2, 3))) void add(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vadd(format, args);
    va_end(args);
  }
  void put(const char *bytes, size_t n) {
    if (failed_ || !grow(len_ + n + 1)) {
      failed_ = true;
      return;
    }
    memcpy(buf_ + len_, bytes, n);
    len_ += n;
  }
  void clear() {
    len_ = 0;
    failed_ = false;
  }
  // The whole line in one write of the stream: 0, or the stream's code.
  int32_t write(nlepe *pe, nldsh *stream) const {
    if (failed_) return NLDT_ERR_WRITE;
    return nldswrite(pe, stream, buf_, len_);
  }

 private:
  // Room for at least need bytes; false when memory is short.
  bool grow(size_t need) {
    if (need <= cap_) return true;
    size_t cap = cap_ * 2 > need ? cap_ * 2 : need;
    char *bigger = static_cast<char *>(slalloc(cap));
    if (bigger == nullptr) return false;
    memcpy(bigger, buf_, len_);
    if (buf_ != local_) free(buf_);
    buf_ = bigger;
    cap_ = cap;
    return true;
  }

  char local_[512];
  char *buf_ = local_;
  size_t cap_ = sizeof local_;
  size_t len_ = 0;
  bool failed_ = false;
};

}  // namespace

int32_t nldtwritef(nlepe *pe, nldsh *stream, const char *fname, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int32_t rc = nldtwrite(pe, stream, format, fname, args);
  va_end(args);
  return rc;
}

extern "C" {

int32_t nldtwrite(nlepe *pe, nldsh *stream, const char *format, const char *fname, va_list args) {
  const bool named = fname != nullptr && fname[0] != '\0';
  if (named || format != nullptr) {
    nldtline line;
    if (named) line.add("%s: ", fname);
    if (format != nullptr) line.vadd(format, args);
    if (line.write(pe, stream) != 0) return nldtfail(pe, NLDT_ERR_WRITE);
  }
  if (nldsflush(pe, stream) != 0) return nldtfail(pe, NLDT_ERR_WRITE);
  return 0;
}

int32_t nldthdump(nlepe *pe, nldsh *stream, const char *prefix, uint32_t, const uint8_t *bytes,
                  size_t len) {
  if (bytes == nullptr) len = 0;
  if (len == 0) return 0;
  nldtline line;
  for (size_t at = 0; at < len; at += kRow) {
    size_t n = len - at < kRow ? len - at : kRow;
    // "XX " per byte and filler, " |", one character per byte, "|\n".
    char row[kRow * 3 + 2 + kRow + 3];
    size_t o = 0;
    for (size_t i = 0; i < kRow; i++) {
      if (i < n)
        snprintf(row + o, 4, "%02X ", bytes[at + i]);
      else
        snprintf(row + o, 4, "00 ");
      o += 3;
    }
    row[o++] = ' ';
    row[o++] = '|';
    for (size_t i = 0; i < kRow; i++) {
      uint8_t c = i < n ? bytes[at + i] : '.';
      row[o++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    row[o++] = '|';
    row[o++] = '\n';
    line.clear();
    if (prefix != nullptr) line.add("%s:", prefix);
    line.put(row, o);
    if (line.write(pe, stream) != 0) return nldtfail(pe, NLDT_ERR_WRITE);
  }
  if (nldsflush(pe, stream) != 0) return nldtfail(pe, NLDT_ERR_WRITE);
  return 0;
}

}  // extern "C"
