// The client-side conversions of defined columns: the table of routines,
// its lookup by (column type, receive type), the conversion context and
// the eight routines over the number, date, row-id and language-settings
// code. Every routine writes at most dstsz bytes.
#include <setjmp.h>
#include <string.h>

#include "callif/defines/defines.h"
#include "callif/heaps/heaps.h"
#include "datatypes/dates/date_format.h"
#include "datatypes/numbers/number_text.h"
#include "kernel/rowid/rowid.h"
#include "nls/handles/handle_changes.h"

namespace {

// Types that convert alike: every number type is a number, every
// character type a character, raw and long raw are binary.
uint16_t normalise(uint16_t t) {
  // Example: a column of type 96 and a define of type 5 both become 1, so kpudcgcf finds that they
  // need no conversion.
  switch (t) {
    case 3: case 4: case 6: case 7: case 21: case 22: case 68: return 2;
    case 5: case 8: case 9: case 96: case 97: return 1;
    case 23: case 24: return 23;
    default: return t;
  }
}

int hex_nibble(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const lxhnd *language(const kpdct *ctx) { return ctx != nullptr ? ctx->kpdctdcx.ldxxenv : nullptr; }

}  // namespace

extern "C" {

// Rows hold types as normalise returns them; a row with a folded type such as 96 would never
// match. The lookup stops before the two empty slots.
const kpudcent kpudctab[KPUDCTAB_SLOTS] = {
    {kpudcc2n, 1, 2},  {kpudcc2d, 1, 12}, {kpudcc2b, 1, 23}, {kpudcc2s, 1, 91},
    {kpudcn2c, 2, 1},  {kpudcd2c, 12, 1}, {kpudcr2c, 23, 1}, {kpudci2c, 11, 1},
    {nullptr, 0, 0},   {nullptr, 0, 0},
};

int32_t kpudcgcf(uint16_t coltype, uint16_t dfntype, kpudcfn *fn) {
  const uint16_t from = normalise(coltype), to = normalise(dfntype);
  *fn = nullptr;
  if (from == to) return 0;
  // Example: column type 12 and define type 5 are looked up as 12 and 1, which gives kpudcd2c.
  for (int i = 0; i < KPUDCTAB_USED; ++i) {
    if (kpudctab[i].kpudcfrom == from && kpudctab[i].kpudcto == to) {
      *fn = kpudctab[i].kpudcfp;
      return 0;
    }
  }
  return KPUD_E_NOCONV;
}

void kpudcdec(ldxx *dctx, int32_t code) {
  kpdct *ctx = static_cast<kpdct *>(dctx->ldxxecx);
  // A jump must arrive with a nonzero value, because 0 is what setjmp gives on its first pass, so
  // a code of 0 is sent as 1.
  longjmp(ctx->kpdctslg, code != 0 ? code : 1);
}

// Does not touch the reference date, so the caller has to set it up: kpudcc2d tests its year.
int32_t kpudcini(void *, kpdUsr *usrhp, kpdct *ctx) {
  lxglo *glo = nullptr;
  lx_langid lang = nullptr;
  if (usrhp != nullptr) kpummgnls(&usrhp->Gen_kpdUsr.Gen_kpdGHM, &glo, &lang, 0);
  ctx->kpdctusr = usrhp;
  // The jump buffer is armed before ldxini, so a date error during the set-up already has a place
  // to return to.
  const int32_t code = setjmp(ctx->kpdctslg);
  if (code != 0) return code;
  ldxini(&ctx->kpdctdcx, lang, kpudcdec, ctx);
  return 0;
}

int32_t kpudcr2c(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz, uint32_t *outlen,
                 kpdct *) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  uint32_t n = 0;
  // Writes whole bytes only: three source bytes into room for 5 give 4 digits. The cut is not
  // reported as an error.
  for (uint32_t i = 0; i < srclen && n + 2 <= dstsz; ++i) {
    dst[n++] = static_cast<uint8_t>(kDigits[src[i] >> 4]);
    dst[n++] = static_cast<uint8_t>(kDigits[src[i] & 0x0f]);
  }
  *outlen = n;
  return 0;
}

int32_t kpudcc2b(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz, uint32_t *outlen,
                 kpdct *) {
  // Nibbles pair from the end, so an odd text reads as if a '0' led it.
  for (uint32_t i = 0; i < srclen; ++i) {
    // The whole text is checked before the first byte is written, so a bad digit leaves the
    // destination untouched.
    if (hex_nibble(src[i]) < 0) return KPUD_E_HEX;
  }
  uint32_t n = 0;
  uint32_t i = 0;
  // The text ABC gives the bytes 0x0A and 0xBC: the first digit stands alone and the rest pair up.
  if (srclen % 2 != 0 && dstsz > 0) {
    dst[n++] = static_cast<uint8_t>(hex_nibble(src[0]));
    i = 1;
  }
  // What remains from i is of even length.
  for (; i < srclen && n < dstsz; i += 2) {
    dst[n++] = static_cast<uint8_t>(hex_nibble(src[i]) << 4 | hex_nibble(src[i + 1]));
  }
  *outlen = n;
  return 0;
}

int32_t kpudci2c(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz, uint32_t *outlen,
                 kpdct *) {
  riddef in;
  memset(&in, 0, sizeof in);
  // A source shorter than the structure leaves the remaining bytes at the zeros set above, and a
  // longer one is cut.
  memcpy(&in, src, srclen < sizeof in ? srclen : sizeof in);
  const kgrdrid rid{in.ridtid.tidrba, in.ridtid.tidpid, in.ridrba, in.ridsqn};
  char text[KGRD_TEXT_LEN];
  // A row id without a data object number has only the restricted form.
  if (rid.kgrdridobj == 0) {
    kgrdr2rc(&rid, text);
  } else {
    kgrdr2ec(&rid, text);
  }
  const uint32_t n = dstsz < KGRD_TEXT_LEN ? dstsz : KGRD_TEXT_LEN;
  // A small destination receives the start of the text without an error, and no terminator is
  // added.
  memcpy(dst, text, n);
  *outlen = n;
  return 0;
}

int32_t kpudcn2c(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz, uint32_t *outlen,
                 kpdct *ctx) {
  *outlen = 0;
  if (srclen == 0 || srclen > LNXQ_MAXLEN) return KPUD_E_NUMBER;
  uint8_t field[KPUD_NUMTEXT_MAX];
  const uint32_t width = dstsz < KPUD_NUMTEXT_MAX ? dstsz : KPUD_NUMTEXT_MAX;
  if (width == 0) return 0;
  lnxnuc(src, srclen, field, static_cast<int32_t>(width), language(ctx));
  // The leading blanks of the field are dropped: four blanks followed by 123.45 give an output
  // length of 6.
  uint32_t lead = 0;
  while (lead < width && field[lead] == ' ') ++lead;
  memcpy(dst, field + lead, width - lead);
  *outlen = width - lead;
  return 0;
}

int32_t kpudcc2n(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz, uint32_t *outlen,
                 kpdct *ctx) {
  *outlen = 0;
  if (srclen == 0) return KPUD_E_NUMBER;
  // The number is built in a local buffer, so a result longer than the destination is refused
  // before anything is copied.
  lnxnum_t num[LNXQ_BUFLEN];
  uint32_t len = 0;
  int32_t consumed = 0;
  lnxcpn(src, srclen, num, &len, 0, 0, 0, 0, &consumed, language(ctx));
  // The whole text has to be consumed: for 12x the parse stops after 2 of 3 characters, which is
  // an error.
  if (consumed <= 0 || static_cast<uint32_t>(consumed) != srclen) return KPUD_E_NUMBER;
  if (len > dstsz) return KPUD_E_NUMBER;
  memcpy(dst, num, len);
  *outlen = len;
  return 0;
}

int32_t kpudcd2c(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz, uint32_t *outlen,
                 kpdct *ctx) {
  *outlen = 0;
  if (srclen < LDX_STORED_SIZE) return KPUD_E_NOCONV;
  // The buffer must be armed again in each date routine, because the frame that armed it last,
  // such as that of kpudcini, has returned and may not be jumped to.
  const int32_t code = setjmp(ctx->kpdctslg);
  if (code != 0) return code;
  ldxg date;
  ldxeti(&ctx->kpdctdcx, src, &date);
  // The room is passed as 16 bits, so a destination of 70000 bytes counts as 65535 instead of
  // wrapping to a small number.
  const uint16_t room = dstsz < 0xffffu ? static_cast<uint16_t>(dstsz) : uint16_t{0xffff};
  const int32_t n = ldxdts(&ctx->kpdctdcx, dst, room, &date, nullptr);
  *outlen = n > 0 ? static_cast<uint32_t>(n) : 0;
  return 0;
}

int32_t kpudcc2d(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz, uint32_t *outlen,
                 kpdct *ctx) {
  *outlen = 0;
  if (srclen == 0) return KPUD_E_EMPTYDATE;
  if (dstsz < LDX_STORED_SIZE) return KPUD_E_NOCONV;
  const int32_t code = setjmp(ctx->kpdctslg);
  if (code != 0) return code;
  ldxg date;
  // A reference date whose year is 0 counts as not set, and the parse then gets none.
  const ldxg *ref = ctx->kpdctrdt.ldxgye != 0 ? &ctx->kpdctrdt : nullptr;
  // A date error here jumps back to the setjmp above, before ldxite has written to the
  // destination.
  ldxstd(&ctx->kpdctdcx, &date, ref, src, srclen, nullptr);
  ldxite(&ctx->kpdctdcx, &date, dst);
  *outlen = LDX_STORED_SIZE;
  return 0;
}

int32_t kpudcc2s(const uint8_t *src, uint32_t srclen, uint8_t *dst, uint32_t dstsz, uint32_t *outlen,
                 kpdct *ctx) {
  static constexpr uint32_t kSettingsMask = 0xf9f;
  *outlen = 0;
  if (dstsz < KPUD_SETTINGS_SIZE) return KPUD_E_NOCONV;
  lxglo *glo = nullptr;
  lx_langid lang = nullptr;
  if (ctx == nullptr || ctx->kpdctusr == nullptr) return KPUD_E_SETTINGS;
  kpummgnls(&ctx->kpdctusr->Gen_kpdUsr.Gen_kpdGHM, &glo, &lang, 0);
  lxitem rec;
  if (lang == nullptr ||
      lxhcnv(lang, reinterpret_cast<const char *>(src), srclen, kSettingsMask, &rec, glo) == 0) {
    return KPUD_E_SETTINGS;
  }
  // The record may be shorter than the 172 bytes reported, so the rest is zeroed and does not
  // carry old buffer contents.
  memset(dst, 0, KPUD_SETTINGS_SIZE);
  memcpy(dst, &rec, sizeof rec);
  *outlen = KPUD_SETTINGS_SIZE;
  return 0;
}

}  // extern "C"

// Guards the copy in kpudcc2s, which checks the destination for 172 bytes but copies the size of
// the record.
static_assert(sizeof(lxitem) <= KPUD_SETTINGS_SIZE, "a settings record fits the 172 bytes a define receives");
