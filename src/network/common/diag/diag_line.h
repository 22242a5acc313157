// A line of a diagnostic stream built whole before it is written. The
// threads of a process share a stream, whose lock makes each single write
// one step for the others but nothing longer: a line written in pieces
// could have another thread's line between them. So a line (or a dump of
// several) is built here first and goes out in one write.
#ifndef MORVEX_NETWORK_COMMON_DIAG_LINE_H
#define MORVEX_NETWORK_COMMON_DIAG_LINE_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/diag/diag_streams.h"

// A line being built: on the stack while it is short, on the heap beyond.
// A line that cannot be built (memory short, or a format the C library
// refuses) is marked failed and written not at all.
class nldsline {
 public:
  nldsline() = default;
  ~nldsline() {
    if (buf_ != local_) free(buf_);
  }
  nldsline(const nldsline &) = delete;
  nldsline &operator=(const nldsline &) = delete;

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
  // The whole line in one write of the stream: 0, or the stream's code
  // (pushed). A line that could not be built is not written, as a write
  // the stream failed: NLDS_ERR_NOMEM is pushed and returned.
  int32_t write(nlepe *pe, nldsh *stream) const {
    if (failed_) return nlepepe(pe, NLEPE_FAC_NETWORK, NLDS_ERR_NOMEM, NLEPE_KIND_PUSH);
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


// Builds a text with fill(line) and writes it in one write: 0, or the code
// pushed. The builder lives in this call's frame: a caller that raises
// (longjmp) does its raising checks first, so no raise skips the
// builder's destructor.
template <typename Fill>
int32_t nldswritebuilt(nlepe *pe, nldsh *stream, Fill fill) {
  nldsline line;
  fill(line);
  return line.write(pe, stream);
}

#endif  // MORVEX_NETWORK_COMMON_DIAG_LINE_H
