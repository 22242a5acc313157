// Typed parameter values: decimal integers, unsigned numbers and booleans,
// each read from the text nlpagsp hands back (always NUL-terminated).
#include <stdlib.h>
#include <string.h>

#include "core/utils/small_utils.h"
#include "network/common/params/params_internal.h"

namespace {

// The words of a boolean, tested in order as prefixes of the text.
struct bool_word {
  const char *word;
  int32_t value;
};
constexpr bool_word kBoolWords[] = {
    {"0", 0}, {"false", 0}, {"off", 0}, {"no", 0},
    {"1", 1}, {"true", 1},  {"on", 1},  {"yes", 1},
};

}  // namespace

extern "C" {

// Numbers are converted as the C library converts them into 32-bit longs:
// leading white space and a sign are taken, digits up to the first other
// character, and a number out of range is held at the nearest limit.
int32_t nlpagip(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, uint32_t index,
                int32_t *out) {
  const char *text = nullptr;
  const int32_t rc = nlpagsp(pe, tab, key, keylen, index, &text, nullptr);
  if (rc != 0) return rc;
  const long long v = strtoll(text, nullptr, 10);
  if (out != nullptr) *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
  return 0;
}

int32_t nlpagup(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, uint32_t index,
                uint32_t *out) {
  const char *text = nullptr;
  const int32_t rc = nlpagsp(pe, tab, key, keylen, index, &text, nullptr);
  if (rc != 0) return rc;
  // The magnitude saturates at the 32-bit limit; a negative number is then
  // negated in 32 bits.
  const char *p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  uint64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
    if (magnitude > UINT32_MAX) break;
  }
  uint32_t result;
  if (magnitude > UINT32_MAX)
    result = UINT32_MAX;
  else
    result = negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
  if (out != nullptr) *out = result;
  return 0;
}

int32_t nlpagbp(nlepe *pe, nlpatab *tab, const char *key, size_t keylen, uint32_t index,
                int32_t *out) {
  const char *text = nullptr;
  size_t len = 0;
  const int32_t rc = nlpagsp(pe, tab, key, keylen, index, &text, &len);
  if (rc != 0) return rc;
  for (const bool_word &w : kBoolWords) {
    const size_t wl = strlen(w.word);
    if (len >= wl && lcmlcomp(text, w.word, wl) == 0) {
      if (out != nullptr) *out = w.value;
      return 0;
    }
  }
  return nlpafail(pe, NLPA_ERR_NOTBOOL);
}

}  // extern "C"
