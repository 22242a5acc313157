// Reading, writing, positioning and formatted output of the network
// library's files.
#include <stdlib.h>

#include "network/common/files/os_files_internal.h"

// The C library's ecvt and fcvt share one static buffer among all threads;
// the re-entrant forms write into a buffer of the calling thread, which
// holds the longest digit string a double gives (309 integer digits and the
// largest fraction fcvt_r writes).
namespace {
// Wraps the C library's stream calls, turning each failure into a code in the caller's record,
// mostly together with errno. Handles stay the caller's and are not closed here. Position,
// buffered data and the error mark live in the stream, so the result of a call depends on the
// calls made before it on the same handle. Both number conversions write to this one buffer, so
// either overwrites the other's last result in the same thread.
thread_local char snlf_digits[400];
}  // namespace

extern "C" {

int32_t snlfgch(slerc *err, FILE *hdl, char *ch) {
  snlf_clear(err);
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_GCHNONE, false);
  errno = 0;
  int c = fgetc(hdl);
  if (c == EOF) {
    // fgetc returns EOF for an error as well as for the end, and only the stream's error mark
    // tells them apart. The mark stays set until cleared, so an earlier error also makes a later
    // end of file look like a read error.
    if (ferror(hdl)) return snlf_fail(err, SNLF_ERR_GCH, true);
    return snlf_fail(err, SNLF_ERR_GCHEOF, false);
  }
  // With a null ch the character is still consumed.
  if (ch != nullptr) *ch = static_cast<char>(c);
  return 0;
}

int32_t snlfuch(slerc *err, FILE *hdl, char ch) {
  snlf_clear(err);
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_UCHNONE, false);
  // Without the cast a char of value -1 would equal EOF where char is signed, and ungetc would
  // refuse it.
  if (ungetc(static_cast<unsigned char>(ch), hdl) == EOF) return snlf_fail(err, SNLF_ERR_UCH, true);
  return 0;
}

int32_t snlfglh(slerc *err, FILE *hdl, char *buf, size_t size, size_t *outlen) {
  snlf_clear(err);
  if (outlen != nullptr) *outlen = 0;
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_GLHNONE, false);
  // fgets takes an int, so a larger size cannot be passed on; below 2 there is no room for a
  // character and its terminator.
  if (buf == nullptr || size < 2 || size > static_cast<size_t>(INT32_MAX))
    return snlf_fail(err, SNLF_ERR_GLH, false);
  // A longer line arrives in pieces: with size 5, "abcdef" gives "abcd" first and "ef" with its
  // newline next. A piece without a newline is thus either unfinished or the last text of the
  // file.
  if (fgets(buf, static_cast<int>(size), hdl) == nullptr) {
    buf[0] = '\0';
    if (ferror(hdl)) return snlf_fail(err, SNLF_ERR_GLH, true);
    return snlf_fail(err, SNLF_ERR_GLHEOF, false);
  }
  if (outlen != nullptr) *outlen = strlen(buf);
  return 0;
}

int32_t snlfglt(slerc *err, char *buf, size_t size, size_t *outlen) {
  return snlfglh(err, stdin, buf, size, outlen);
}

int32_t snlfrd(slerc *err, FILE *hdl, void *buf, size_t len, size_t *count) {
  if (count != nullptr) *count = 0;
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_RDNONE, false);
  // Cleared so that an end of file is not reported with an errno left over from earlier work.
  errno = 0;
  // Items of one byte make the count a byte count, so a short read is a success and callers must
  // look at *count. A len of 0 ends as a failure.
  size_t n = buf == nullptr ? 0 : fread(buf, 1, len, hdl);
  if (count != nullptr) *count = n;
  if (n == 0) return snlf_fail(err, SNLF_ERR_RD, true);
  return 0;
}

int32_t snlfwrt(slerc *err, FILE *hdl, const void *bytes, size_t len) {
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_WRTNONE, false);
  if (len == 0) return 0;
  // Success means the stream took the bytes; they may still lie in its buffer, and a write error
  // can first show at snlffls or at closing.
  if (bytes == nullptr || fwrite(bytes, len, 1, hdl) != 1) return snlf_fail(err, SNLF_ERR_WRT, true);
  return 0;
}

int32_t snlffls(slerc *err, FILE *hdl) {
  snlf_clear(err);
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_FLSNONE, false);
  if (fflush(hdl) != 0) return snlf_fail(err, SNLF_ERR_FLS, true);
  return 0;
}

int32_t snlfsek(slerc *err, FILE *hdl, int whence, long offset) {
  snlf_clear(err);
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_SEKNONE, false);
  if (fseek(hdl, offset, whence) != 0) return snlf_fail(err, SNLF_ERR_SEK, true);
  return 0;
}

int32_t snlftel(slerc *err, FILE *hdl, long *pos) {
  snlf_clear(err);
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_TELNONE, false);
  long at = ftell(hdl);
  if (at < 0) return snlf_fail(err, SNLF_ERR_TEL, true);
  if (pos != nullptr) *pos = at;
  return 0;
}

int32_t snlfvfp(slerc *err, FILE *hdl, const char *format, va_list args) {
  snlf_clear(err);
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_VFPNONE, false);
  if (format == nullptr || vfprintf(hdl, format, args) < 0) return snlf_fail(err, SNLF_ERR_VFP, true);
  return 0;
}

int32_t snlfprh(slerc *err, FILE *hdl, const char *format, ...) {
  snlf_clear(err);
  if (hdl == nullptr) return snlf_fail(err, SNLF_ERR_PRHNONE, false);
  va_list args;
  va_start(args, format);
  // A null format becomes -1 here instead of an early return, so that va_end still runs.
  int n = format == nullptr ? -1 : vfprintf(hdl, format, args);
  va_end(args);
  if (n < 0) return snlf_fail(err, SNLF_ERR_PRH, true);
  return 0;
}

int32_t snlfprt(slerc *err, const char *format, ...) {
  snlf_clear(err);
  va_list args;
  va_start(args, format);
  int n = format == nullptr ? -1 : vfprintf(stdout, format, args);
  va_end(args);
  // The flush brings the text out at once and lets a failed write show in this call.
  if (n < 0 || fflush(stdout) != 0) return snlf_fail(err, SNLF_ERR_PRT, true);
  return 0;
}

char *snlfiecv(double value, int ndigit, int *decpt, int *sign) {
  // Here ndigit counts all digits: 3.14159 with 3 gives "314" and *decpt 1.
  if (ecvt_r(value, ndigit, decpt, sign, snlf_digits, sizeof snlf_digits) != 0) return nullptr;
  return snlf_digits;
}

char *snlfifcv(double value, int ndigit, int *decpt, int *sign) {
  // Here ndigit counts digits after the point: 3.14159 with 3 gives "3142" and *decpt 1.
  if (fcvt_r(value, ndigit, decpt, sign, snlf_digits, sizeof snlf_digits) != 0) return nullptr;
  return snlf_digits;
}

}  // extern "C"
