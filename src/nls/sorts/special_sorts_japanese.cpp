// The Japanese sort: kana and alphanumerics in EUC-JP order by syllable
// first (hiragana, katakana and half-width kana of one syllable share a
// primary weight), then by voicing, size, script and long-vowel marks.
// Kanji and other characters do not contribute to the key.
#include <string.h>

#include <array>

#include "nls/sorts/linguistic_compare.h"
#include "nls/sorts/special_sorts.h"
#include "nls/sorts/special_sorts_internal.h"

namespace {

constexpr uint16_t kEucJp = 830;
constexpr uint8_t kKanaBase = 101;
constexpr uint8_t kSyllabicN = 151;  // the kana whose long vowel keeps its weight

// Primary of hiragana and katakana by second byte A1..F6.
constexpr std::array<uint8_t, 86> zg_tbl = {
    0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
    11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 17, 18, 18, 19, 19, 20, 21, 22,
    23, 24, 25, 25, 25, 26, 26, 26, 27, 27, 27, 28, 28, 28, 29, 29, 29, 30, 31, 32, 33, 34,
    35, 35, 37, 37, 39, 39, 40, 41, 42, 43, 44, 45, 45, 46, 48, 49, 50, 2,  5,  8};
// Primary of half-width katakana by second byte A6..DD.
constexpr std::array<uint8_t, 56> hg_tbl = {
    49, 0,  1,  2,  3,  4,  35, 37, 39, 17, 0,  0,  1,  2,  3,  4,  5,  6,  7,
    8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
    27, 28, 29, 30, 31, 32, 33, 34, 35, 37, 39, 40, 41, 42, 43, 44, 45, 50};
// Voicing (0 none, 1 voiced, 2 semi-voiced) by kana second byte A1..F6.
constexpr std::array<uint8_t, 86> d_tbl = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
    1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2,
    0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
// Size (0 small kana, 1 normal) by kana second byte A1..F6.
constexpr std::array<uint8_t, 86> s_tbl = {
    0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0};

// Primary of digits and letters by ASCII code 30..7A: digits 0..9, letters
// 10..35 in either case, the codes between them 0.
constexpr std::array<uint8_t, 75> alpha_table() {
  std::array<uint8_t, 75> t{};
  for (unsigned c = '0'; c <= '9'; ++c) t[c - 0x30] = static_cast<uint8_t>(c - '0');
  for (unsigned c = 'A'; c <= 'Z'; ++c) t[c - 0x30] = static_cast<uint8_t>(c - 'A' + 10);
  for (unsigned c = 'a'; c <= 'z'; ++c) t[c - 0x30] = static_cast<uint8_t>(c - 'a' + 10);
  return t;
}
constexpr std::array<uint8_t, 75> alpha_tbl = alpha_table();
// Case by ASCII code 30..7A: 1 for A..Z.
constexpr std::array<uint8_t, 75> case_table() {
  std::array<uint8_t, 75> t{};
  for (unsigned c = 'A'; c <= 'Z'; ++c) t[c - 0x30] = 1;
  return t;
}
constexpr std::array<uint8_t, 75> case_tbl = case_table();

bool alnum(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The fields recorded for each kept character.
struct fields {
  uint8_t* primary;
  uint8_t* voicing;
  uint8_t* size;
  uint8_t* script;
  uint8_t* longv;
  uint32_t n;

  void add(uint8_t p, uint8_t v, uint8_t s, uint8_t sc, uint8_t l) {
    primary[n] = p;
    voicing[n] = v;
    size[n] = s;
    script[n] = sc;
    longv[n] = l;
    ++n;
  }
};

// What one EUC-JP character is to the key.
enum class kind { ignored, kept, long_vowel, voicing_mark, truncated };

// Classifies the character at text[i], adding a kept character to f;
// *step receives its length, *arg the script of a long vowel or the voicing
// of a mark.
kind classify(const uint8_t* text, uint32_t len, uint32_t i, fields* f, uint32_t* step,
              uint8_t* arg) {
  const uint8_t b = text[i];
  *step = 1;
  if (b < 0x80) {
    if (!alnum(b)) return kind::ignored;
    f->add(static_cast<uint8_t>(alpha_tbl[b - 0x30] + 1), 0, case_tbl[b - 0x30], 3, 0);
    return kind::kept;
  }
  const uint32_t follow = b == 0x8F ? 2 : (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) ? 1 : 0;
  if (follow == 0) return kind::ignored;
  if (len - i <= follow) {
    *step = len - i;
    return kind::truncated;
  }
  *step = follow + 1;
  const uint8_t t = text[i + 1];
  switch (b) {
    case 0x8F:
      return kind::ignored;
    case 0x8E:
      if (t == 0xB0) return *arg = 3, kind::long_vowel;
      if (t == 0xDE) return *arg = 1, kind::voicing_mark;
      if (t == 0xDF) return *arg = 2, kind::voicing_mark;
      if (t < 0xA6 || t > 0xDD) return kind::ignored;
      f->add(static_cast<uint8_t>(hg_tbl[t - 0xA6] + kKanaBase), 0, (t >= 0xA7 && t <= 0xAF) ? 0 : 1, 3, 0);
      return kind::kept;
    case 0xA1:
      if (t == 0xBC) return *arg = 2, kind::long_vowel;
      if (t == 0xAB) return *arg = 1, kind::voicing_mark;
      if (t == 0xAC) return *arg = 2, kind::voicing_mark;
      return kind::ignored;
    case 0xA3: {
      const uint8_t c = static_cast<uint8_t>(t - 0x80);
      if (t < 0xB0 || !alnum(c)) return kind::ignored;
      f->add(static_cast<uint8_t>(alpha_tbl[c - 0x30] + 1), 0, case_tbl[c - 0x30], 2, 0);
      return kind::kept;
    }
    case 0xA4:
    case 0xA5: {
      const uint8_t last = b == 0xA4 ? 0xF3 : 0xF6;
      if (t < 0xA1 || t > last) return kind::ignored;
      const unsigned k = t - 0xA1u;
      f->add(static_cast<uint8_t>(zg_tbl[k] + kKanaBase), d_tbl[k], s_tbl[k], b == 0xA4 ? 1 : 2, 0);
      return kind::kept;
    }
    default:
      return kind::ignored;
  }
}

// Packs one small field of every character, `bits` wide, most significant
// first; returns the bytes written.
uint32_t pack(uint8_t* out, const uint8_t* values, uint32_t n, unsigned bits) {
  const unsigned per = 8 / bits;
  const uint32_t bytes = (n + per - 1) / per;
  for (uint32_t i = 0; i < n; ++i) {
    const unsigned shift = 8 - bits * (i % per + 1);
    out[i / per] = static_cast<uint8_t>(out[i / per] | ((values[i] & ((1u << bits) - 1)) << shift));
  }
  return bytes;
}

uint32_t key_of(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len, lxglo* ctx) {
  lxsfscratch store(5 * static_cast<size_t>(len) + 5);
  if (!store.get()) {
    ctx->lxgloerr = LXSF_E_NOMEM;
    return 0;
  }
  uint8_t* s = store.get();
  fields f{s, s + len, s + 2 * static_cast<size_t>(len), s + 3 * static_cast<size_t>(len),
           s + 4 * static_cast<size_t>(len), 0};
  for (uint32_t i = 0; i < len;) {
    uint32_t step = 1;
    uint8_t arg = 0;
    switch (classify(text, len, i, &f, &step, &arg)) {
      case kind::truncated:
        ctx->lxgloerr = LXSF_E_MALFORMED;
        break;
      case kind::long_vowel: {
        if (f.n == 0) {
          ctx->lxgloerr = LXSF_E_MALFORMED;
          return 0;
        }
        uint8_t g = f.primary[f.n - 1];
        if (g > kKanaBase && g != kSyllabicN) g = static_cast<uint8_t>((g - kKanaBase) % 5 + kKanaBase);
        f.add(g, 0, 1, arg, 1);
        break;
      }
      case kind::voicing_mark:
        if (f.n == 0) {
          ctx->lxgloerr = LXSF_E_MALFORMED;
          return 0;
        }
        f.voicing[f.n - 1] = arg;
        break;
      default:
        break;
    }
    i += step;
  }
  const uint32_t n = f.n;
  const uint64_t need = n + 1ull + 2ull * ((n + 3) / 4) + 2ull * ((n + 7) / 8);
  if (size < need) {
    ctx->lxgloerr = LXSF_E_ROOM;
    return 0;
  }
  memset(key, 0, static_cast<size_t>(need));
  memcpy(key, f.primary, n);
  uint32_t at = n + 1;
  at += pack(key + at, f.voicing, n, 2);
  at += pack(key + at, f.size, n, 1);
  at += pack(key + at, f.script, n, 2);
  at += pack(key + at, f.longv, n, 1);
  return at;
}

}  // namespace

extern "C" {

uint32_t lxsmdja(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len, const lxhnd* h,
                 lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  lxsfscratch euc(2 * static_cast<size_t>(len) + 4);
  if (!euc.get()) {
    ctx->lxgloerr = LXSF_E_NOMEM;
    return 0;
  }
  uint32_t n = 0;
  const uint8_t* t = lxsfinset(kEucJp, text, len, h, euc.get(), 2 * static_cast<size_t>(len), &n, ctx);
  if (!t) return 0;
  uint32_t klen = key_of(key, size, t, n, ctx);
  if (klen != 0) ctx->lxglobrd = len;
  return klen;
}

int32_t lxscdja(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, int ignorecase,
                int stopnul, lxglo* ctx) {
  len1 = lxsflen(c1, len1, stopnul);
  len2 = lxsflen(c2, len2, stopnul);
  const uint8_t* t1 = lxsftext(c1);
  const uint8_t* t2 = lxsftext(c2);
  // Lower-cased copies may differ in length; give them twice the room.
  const size_t room1 = 2 * static_cast<size_t>(len1) + 4, room2 = 2 * static_cast<size_t>(len2) + 4;
  lxsfscratch lower(ignorecase ? room1 + room2 : 0);
  const size_t ksize1 = 2 * static_cast<size_t>(len1) + 4, ksize2 = 2 * static_cast<size_t>(len2) + 4;
  lxsfscratch keys(ksize1 + ksize2);
  if (!lower.get() || !keys.get()) {
    ctx->lxgloerr = LXSF_E_NOMEM;
    return 0;
  }
  if (ignorecase) {
    lxstp src, dst;
    uint8_t* l1 = lower.get();
    uint8_t* l2 = lower.get() + room1;
    lxmcpen(t1, len1, &src, c1->lxstplid, ctx);
    lxmopen(l1, static_cast<uint32_t>(room1), &dst, c1->lxstplid, ctx, LXSTP_WRITE);
    len1 = lxicpl(&dst, static_cast<uint32_t>(room1), &src, len1, ctx);
    lxmcpen(t2, len2, &src, c2->lxstplid, ctx);
    lxmopen(l2, static_cast<uint32_t>(room2), &dst, c2->lxstplid, ctx, LXSTP_WRITE);
    len2 = lxicpl(&dst, static_cast<uint32_t>(room2), &src, len2, ctx);
    t1 = l1;
    t2 = l2;
  }
  uint8_t* k1 = keys.get();
  uint8_t* k2 = keys.get() + ksize1;
  const auto clamp = [](size_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); };
  uint32_t n1 = lxsmdja(k1, clamp(ksize1), t1, len1, c1->lxstplid, ctx);
  uint32_t n2 = lxsmdja(k2, clamp(ksize2), t2, len2, c2->lxstplid, ctx);
  ctx->lxgloerr = LXE_OK;
  int32_t order = lxsfkcmp(k1, k2, n1 < n2 ? n1 : n2);
  if (order != 0) return order;
  return len1 < len2 ? -1 : len1 > len2 ? 1 : 0;
}

}  // extern "C"
