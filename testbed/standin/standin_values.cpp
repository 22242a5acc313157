// The stand-in's forms of numbers and binary values in SQLite
// (standin_values.h).
#include "standin/standin_values.h"

#include <errno.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "callif/defines/defines.h"
#include "datatypes/numbers/number_text.h"

namespace {

// The canonical bytes of a number's text: false when the text is not
// wholly a number.
bool canonical(const std::string &text, std::string *out) {
  // Succeeds only when the conversion consumes every character, so text with anything left after
  // the number is refused. Empty text and text over 200 characters are turned away before
  // converting, and *out is written only on success.
  lnxnum_t num[LNXQ_BUFLEN];
  uint32_t len = 0;
  int32_t used = 0;
  if (text.empty() || text.size() > 200) return false;
  lnxcpn(reinterpret_cast<const uint8_t *>(text.data()), text.size(), num, &len, 0, 0, 0, 0, &used, nullptr);
  if (used != static_cast<int32_t>(text.size()) || len == 0 || len > LNXQ_MAXLEN) return false;
  out->assign(reinterpret_cast<const char *>(num), len);
  return true;
}

}  // namespace

std::string standin_real_text(double d) {
  char buf[40];
  snprintf(buf, sizeof buf, "%.17g", d);
  const double back = strtod(buf, nullptr);
  // Tries 15 digits, then 16, and falls back to the 17 that always identify a double. For 0.1 the
  // 17-digit form is 0.10000000000000001, but 15 digits give "0.1", which reads back the same and
  // is returned.
  for (int p = 15; p < 17; ++p) {
    char shorter[40];
    snprintf(shorter, sizeof shorter, "%.*g", p, d);
    if (strtod(shorter, nullptr) == back) return shorter;
  }
  return buf;
}

int standin_bind_number(sqlite3_stmt *st, int i, const std::string &text) {
  // A whole number within 64 bits: SQLite's integer.
  char *end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a stale ERANGE would keep a fitting
  // integer from being bound as one.
  errno = 0;
  const long long whole = strtoll(text.c_str(), &end, 10);
  // "12.5" stops at the point and 9223372036854775808 sets ERANGE; both go on to the forms below.
  if (!text.empty() && errno == 0 && end != nullptr && *end == '\0') return sqlite3_bind_int64(st, i, whole);
  std::string exact;
  if (!canonical(text, &exact)) return SQLITE_MISMATCH;
  // A double that prints back as the same number keeps it: SQLite's real.
  const double d = strtod(text.c_str(), nullptr);
  std::string near;
  // Compares canonical bytes rather than text, so a different spelling of the same number, such as
  // 0.50 against 0.5, still counts as equal.
  if (canonical(standin_real_text(d), &near) && near == exact) return sqlite3_bind_double(st, i, d);
  // The tag starts with a zero byte, so its length must be passed; taken as a C string it would be
  // empty.
  const std::string blob = std::string(STANDIN_NUMBER_TAG, STANDIN_NUMBER_TAG_LEN) + exact;
  // SQLITE_TRANSIENT makes SQLite copy the bytes, because blob is gone once this returns.
  return sqlite3_bind_blob(st, i, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
}

bool standin_exact_number(const void *blob, size_t n, std::string *number) {
  // The length is checked before memcmp reads the tag, and a tag with no number bytes after it is
  // refused.
  if (blob == nullptr || n <= STANDIN_NUMBER_TAG_LEN || n > STANDIN_NUMBER_TAG_LEN + LNXQ_MAXLEN ||
      memcmp(blob, STANDIN_NUMBER_TAG, STANDIN_NUMBER_TAG_LEN) != 0)
    return false;
  number->assign(static_cast<const char *>(blob) + STANDIN_NUMBER_TAG_LEN, n - STANDIN_NUMBER_TAG_LEN);
  return true;
}

std::string standin_hex(const std::string &bytes) {
  std::string out(bytes.size() * 2, '\0');
  uint32_t n = 0;
  kpudcr2c(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()),
           reinterpret_cast<uint8_t *>(out.data()), static_cast<uint32_t>(out.size()), &n, nullptr);
  out.resize(n);
  return out;
}

bool standin_unhex(const std::string &text, std::string *bytes) {
  // Rounds up for an odd count: "ABC" needs two bytes, 0A and BC.
  bytes->assign((text.size() + 1) / 2, '\0');
  uint32_t n = 0;
  if (kpudcc2b(reinterpret_cast<const uint8_t *>(text.data()), static_cast<uint32_t>(text.size()),
               reinterpret_cast<uint8_t *>(bytes->data()), static_cast<uint32_t>(bytes->size()), &n, nullptr) != 0)
    return false;
  bytes->resize(n);
  return true;
}
