// Writing to the trace stream: one formatted line after the function name,
// and hex dumps of bytes in rows of eight. Each ends with a flush, so a trace
// file is complete up to the last call when the process dies.
//
// The threads of a process trace through one stream, so every line is built
// whole first (diag_line.h) and goes out in one write.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "network/common/diag/diag_line.h"
#include "network/common/trace/trace_internal.h"

namespace {

const size_t kRow = 8;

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
    nldsline line;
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
  nldsline line;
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
