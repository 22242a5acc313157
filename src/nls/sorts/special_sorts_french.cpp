// The Canadian French sort over ISO 8859-1 text: base letters first, then
// the accents read from the end of the text (the last accent of a word
// decides first), then case, then the punctuation and blanks that the first
// three levels ignore, by their position.
#include <string.h>

#include <array>

#include "nls/text/handle_text.h"
#include "nls/sorts/special_sorts.h"
#include "nls/sorts/special_sorts_internal.h"

namespace {

constexpr uint16_t kLatin1 = 31;

// One row per ISO 8859-1 byte: primary weight (0 = the byte is ignored by
// the first three levels), secondary (accent), tertiary (case) and the
// weight of an ignored byte.
struct cf_row {
  uint8_t primary;
  uint8_t secondary;
  uint8_t tertiary;
  uint8_t special;
};

// Accent weights.
enum : uint8_t {
  kPlain = 15,
  kEth = 16,
  kSharpS = 17,
  kAcute = 18,
  kGrave = 19,
  kCircumflex = 20,
  kTilde = 21,
  kDiaeresis = 22,
  kRing = 23,
  kStroke = 24,
  kCedilla = 25,
  kLigature = 26,
  kSuperscript = 27,
  kMicro = 28,
  kQuarter = 29,
  kHalf = 30,
};
constexpr uint8_t kLower = 7, kUpper = 10;
constexpr uint8_t kThorn = '{';  // after z

// Base letter and accent of the letters C0..DF (upper case; E0..FF are their
// lower-case forms, with FF y diaeresis). A base of 0 is not a letter.
constexpr uint8_t kBase[32] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e',
                               'e', 'i', 'i', 'i', 'i', 'd', 'n', 'o', 'o', 'o', 'o',
                               'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', kThorn, 's'};
constexpr uint8_t kAccent[32] = {kGrave, kAcute, kCircumflex, kTilde, kDiaeresis, kRing, kLigature,
                                 kCedilla, kGrave, kAcute, kCircumflex, kDiaeresis, kGrave, kAcute,
                                 kCircumflex, kDiaeresis, kEth, kTilde, kGrave, kAcute, kCircumflex,
                                 kTilde, kDiaeresis, 0, kStroke, kGrave, kAcute, kCircumflex,
                                 kDiaeresis, kAcute, kPlain, kSharpS};

// The ignored printable bytes in the order of their weights, from 32 (the
// blank) up: blanks, dashes, punctuation, marks, quotes, brackets, symbols.
constexpr uint8_t kIgnoredOrder[] = {
    0x20, 0xA0, 0x5F, 0xAF, 0x2D, 0xAD, 0x2C, 0x3B, 0x3A, 0x21, 0xA1, 0x3F, 0xBF, 0x2F, 0x2E,
    0xB4, 0x60, 0x5E, 0xA8, 0x7E, 0xB7, 0x27, 0x22, 0xAB, 0xBB, 0x28, 0x29, 0x5B, 0x5D, 0x7B,
    0x7D, 0xA7, 0xB6, 0x40, 0x2A, 0x5C, 0x26, 0x23, 0x25, 0xB0, 0x2B, 0xB1, 0xF7, 0xD7, 0x3C,
    0x3D, 0x3E, 0xAC, 0x7C, 0xA6, 0xA4, 0xA2, 0x24, 0xA3, 0xA5, 0xA9, 0xAE, 0xB8};
constexpr uint8_t kFirstIgnoredWeight = 32;

// Letters and digits of the Latin-1 supplement outside C0..FF.
struct extra_row {
  uint8_t byte, primary, secondary;
};
constexpr extra_row kExtras[] = {
    {0xAA, 'a', kSuperscript}, {0xBA, 'o', kSuperscript}, {0xB5, 'm', kMicro},
    {0xB9, '1', kSuperscript}, {0xB2, '2', kSuperscript}, {0xB3, '3', kSuperscript},
    {0xBC, '1', kQuarter},     {0xBD, '1', kHalf},        {0xBE, '3', kQuarter},
};

constexpr std::array<cf_row, 256> build_table() {
  std::array<cf_row, 256> t{};
  // Controls weigh by their code below the blank; the others after the
  // printable ignored bytes.
  for (unsigned b = 0; b < 0x20; ++b) t[b].special = static_cast<uint8_t>(b);
  uint8_t w = kFirstIgnoredWeight;
  for (uint8_t b : kIgnoredOrder) t[b].special = w++;
  t[0x7F].special = w++;
  for (unsigned b = 0x80; b < 0xA0; ++b) t[b].special = w++;
  for (unsigned c = '0'; c <= '9'; ++c) t[c] = {static_cast<uint8_t>(c), kPlain, kLower, 0};
  for (unsigned c = 'a'; c <= 'z'; ++c) {
    t[c] = {static_cast<uint8_t>(c), kPlain, kLower, 0};
    t[c - 0x20] = {static_cast<uint8_t>(c), kPlain, kUpper, 0};
  }
  for (unsigned i = 0; i < 32; ++i) {
    if (kBase[i] == 0) continue;
    const bool sharp_s = i == 0x1F;
    t[0xC0 + i] = {kBase[i], kAccent[i], sharp_s ? kLower : kUpper, 0};
    if (!sharp_s) t[0xE0 + i] = {kBase[i], kAccent[i], kLower, 0};
  }
  t[0xFF] = {'y', kDiaeresis, kLower, 0};
  for (const extra_row& e : kExtras) t[e.byte] = {e.primary, e.secondary, kLower, 0};
  return t;
}

constexpr std::array<cf_row, 256> table = build_table();

constexpr unsigned count_ignored() {
  unsigned n = 0;
  for (const cf_row& r : table) n += r.primary == 0;
  return n;
}
static_assert(count_ignored() == 123, "123 bytes are ignored by the first three levels");
static_assert(table[' '].special == 32 && table['-'].special == 36 && table['\''].special == 53,
              "weights of the blank, the hyphen and the apostrophe");

uint32_t key_of(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len, lxglo* ctx) {
  uint64_t primaries = 0, pairs = 0;
  for (uint32_t i = 0; i < len; ++i) {
    if (table[text[i]].primary) {
      ++primaries;
    } else {
      ++pairs;
    }
  }
  const uint64_t need = 3 * primaries + 1 + 2 * pairs;
  if (size < need) {
    ctx->lxgloerr = LXSF_E_ROOM;
    return 0;
  }
  const uint32_t np = static_cast<uint32_t>(primaries);
  uint8_t* prim = key;
  uint8_t* sec = key + np;  // filled from its end: the last accent comes first
  uint8_t* ter = key + 2 * static_cast<size_t>(np);
  uint8_t* ign = key + 3 * static_cast<size_t>(np);
  *ign++ = 0;
  uint32_t k = 0;
  for (uint32_t i = 0; i < len; ++i) {
    const cf_row& r = table[text[i]];
    if (r.primary) {
      prim[k] = r.primary;
      sec[np - 1 - k] = r.secondary;
      ter[k] = r.tertiary;
      ++k;
    } else {
      // Positions past 255 keep the largest position a byte holds.
      *ign++ = static_cast<uint8_t>(i + 1 > 255 ? 255 : i + 1);
      *ign++ = r.special;
    }
  }
  return static_cast<uint32_t>(need);
}

}  // namespace

extern "C" {

uint32_t lxsmdcf(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t len, const lxhnd* h,
                 lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  // Every character becomes at most one byte of the single-byte set.
  lxsfscratch latin1(static_cast<size_t>(len) + 4);
  if (!latin1.get()) {
    ctx->lxgloerr = LXSF_E_NOMEM;
    return 0;
  }
  uint32_t n = 0;
  const uint8_t* t = lxsfinset(kLatin1, text, len, h, latin1.get(), static_cast<size_t>(len) + 4, &n, ctx);
  if (!t) return 0;
  uint32_t klen = key_of(key, size, t, n, ctx);
  if (klen != 0) ctx->lxglobrd = len;
  return klen;
}

int32_t lxscdcf(const lxstp* c1, uint32_t len1, const lxstp* c2, uint32_t len2, int ignorecase,
                int stopnul, lxglo* ctx) {
  len1 = lxsflen(c1, len1, stopnul);
  len2 = lxsflen(c2, len2, stopnul);
  const uint8_t* t1 = lxsftext(c1);
  const uint8_t* t2 = lxsftext(c2);
  const size_t longer = len1 > len2 ? len1 : len2;
  const size_t ksize = 8 * longer + 1;
  lxsfscratch lower(ignorecase ? static_cast<size_t>(len1) + len2 : 0);
  lxsfscratch keys(2 * ksize);
  if (!lower.get() || !keys.get()) {
    ctx->lxgloerr = LXSF_E_NOMEM;
    return 0;
  }
  if (ignorecase) {
    t1 = lxhmlwr(lower.get(), t1, len1, c1->lxstplid, ctx);
    t2 = lxhmlwr(lower.get() + len1, t2, len2, c2->lxstplid, ctx);
  }
  uint8_t* k1 = keys.get();
  uint8_t* k2 = keys.get() + ksize;
  memset(k1, 0, 2 * ksize);
  const uint32_t size = ksize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ksize);
  uint32_t n1 = lxsmdcf(k1, size, t1, len1, c1->lxstplid, ctx);
  uint32_t n2 = lxsmdcf(k2, size, t2, len2, c2->lxstplid, ctx);
  ctx->lxgloerr = LXE_OK;
  return lxsfkcmp(k1, k2, n1 > n2 ? n1 : n2);
}

}  // extern "C"
