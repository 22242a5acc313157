// The two Thai sorts (dictionary and telephone order). Their keys put the
// base characters first and the tone marks of each base character in a
// second level, and swap a leading vowel with the consonant after it so
// that a syllable sorts by its consonant.
#include <string.h>

#include <array>

#include "nls/text/handle_text.h"
#include "nls/sorts/special_sorts.h"
#include "nls/sorts/special_sorts_internal.h"

namespace {

// Classes of TIS-620 bytes: 0 base characters, 1 vowels written above or
// below, 2 vowels written before their consonant, 3 tone marks and the
// short-vowel mark, 4 the cancellation mark, 5 the repetition mark.
constexpr std::array<uint8_t, 256> thai_classes() {
  std::array<uint8_t, 256> t{};
  t[0xD1] = 1;
  for (unsigned b = 0xD4; b <= 0xD9; ++b) t[b] = 1;
  t[0xED] = 1;
  for (unsigned b = 0xE0; b <= 0xE4; ++b) t[b] = 2;
  for (unsigned b = 0xE7; b <= 0xEB; ++b) t[b] = 3;
  t[0xEC] = 4;
  t[0xCF] = 5;
  return t;
}

// One table per sort; the two sorts order alike.
constexpr std::array<uint8_t, 256> kDictionaryLevels = thai_classes();
constexpr std::array<uint8_t, 256> kTelephoneLevels = thai_classes();

constexpr uint8_t kCancelWeight = 31;
constexpr uint8_t kRepeatWeight = 127;

// Primary bytes go from the start of the key, second-level bytes from
// position len; `two` is where the mark of the last base character goes.
uint32_t thai_key(const std::array<uint8_t, 256>& level, uint8_t* key, uint32_t size,
                  const uint8_t* text, uint32_t len, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  const uint64_t need = 2ull * len + 1;
  if (size < need || size < 2) {
    ctx->lxgloerr = LXSF_E_ROOM;
    return 0;
  }
  memset(key, 0, size);
  uint32_t p = 0, two = len;
  for (uint32_t i = 0; i < len; ++i) {
    const uint8_t b = text[i];
    switch (level[b]) {
      case 0:
        key[p] = b;
        two = p + len;
        ++p;
        break;
      case 1:
        key[p++] = b;
        break;
      case 2:
        if (i + 1 == len) {
          key[p] = b;
          two = p + len;
          ++p;
        } else {
          key[p] = text[i + 1];
          key[p + 1] = b;
          two = p + 1 + len;
          p += 2;
          ++i;
        }
        break;
      case 3:
        key[two] = b;
        break;
      case 4:
        key[p++] = kCancelWeight;
        break;
      default:
        key[p] = kRepeatWeight;
        two = p + len;
        ++p;
        break;
    }
  }
  key[two + 1] = 0;
  ctx->lxglobrd = len;
  return two + 2;
}

// Both texts are keyed over the shorter length; equal keys order the
// shorter text first.
int32_t thai_compare(lxsfkey keyfn, const lxstp* c1, uint32_t len1, const lxstp* c2,
                     uint32_t len2, int ignorecase, int stopnul, lxglo* ctx) {
  len1 = lxsflen(c1, len1, stopnul);
  len2 = lxsflen(c2, len2, stopnul);
  const uint8_t* t1 = lxsftext(c1);
  const uint8_t* t2 = lxsftext(c2);
  const uint32_t n = len1 < len2 ? len1 : len2;
  // The key of an empty text still takes two bytes.
  const size_t keysize = n == 0 ? 2 : 2 * static_cast<size_t>(n) + 1;
  lxsfscratch lower(ignorecase ? static_cast<size_t>(len1) + len2 : 0);
  lxsfscratch keys(2 * keysize);
  if (!lower.get() || !keys.get()) {
    ctx->lxgloerr = LXSF_E_NOMEM;
    return 0;
  }
  if (ignorecase) {
    t1 = lxhmlwr(lower.get(), t1, len1, c1->lxstplid, ctx);
    t2 = lxhmlwr(lower.get() + len1, t2, len2, c2->lxstplid, ctx);
  }
  uint8_t* k1 = keys.get();
  uint8_t* k2 = keys.get() + keysize;
  const uint32_t size = keysize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(keysize);
  uint32_t klen = keyfn(k1, size, t1, n, c1->lxstplid, ctx);
  keyfn(k2, size, t2, n, c2->lxstplid, ctx);
  ctx->lxgloerr = LXE_OK;
  int32_t order = lxsfkcmp(k1, k2, klen);
  if (order != 0) return order;
  return len1 < len2 ? -1 : len1 > len2 ? 1 : 0;
}

}  // namespace

extern "C" {

uint32_t lxsmdth(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len, const lxhnd*,
                 lxglo* ctx) {
  return thai_key(kDictionaryLevels, key, size, text, len, ctx);
}

uint32_t lxsmtth(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len, const lxhnd*,
                 lxglo* ctx) {
  return thai_key(kTelephoneLevels, key, size, text, len, ctx);
}

int32_t lxscdth(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, int ignorecase,
                int stopnul, lxglo* ctx) {
  return thai_compare(lxsmdth, c1, len1, c2, len2, ignorecase, stopnul, ctx);
}

int32_t lxsctth(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, int ignorecase,
                int stopnul, lxglo* ctx) {
  return thai_compare(lxsmtth, c1, len1, c2, len2, ignorecase, stopnul, ctx);
}

}  // extern "C"
