// Setting a handle's territory (lxptset): the territory's numeric and
// monetary characters, list separator, currency, debit and credit symbols
// and date format are converted from the territory object's UCS-2 texts
// into the handle's character set and kept in the handle.
#include <string.h>

#include "nls/charsets/charset_conversion.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_objects.h"

namespace {

// Territory object: offsets of its texts (from the text base); text k ends
// where text k + 1 starts, with a two-byte NUL before it.
constexpr unsigned kTerrTextBase = 0xaa;
constexpr unsigned kTerrDecimal = 0x84;
constexpr unsigned kTerrGroup = 0x86;
constexpr unsigned kTerrCurrency = 0x8c;
constexpr unsigned kTerrMonDecimal = 0x8e;
constexpr unsigned kTerrMonGroup = 0x90;
constexpr unsigned kTerrListSep = 0x94;
constexpr unsigned kTerrDebit = 0x96;
constexpr unsigned kTerrCredit = 0x98;
constexpr unsigned kTerrDateFormat = 0xa2;

// Converts a text into at most room bytes of the set (whole characters
// only); returns the bytes written. A replacement character written is
// remembered in *warned.
size_t convert_text(const uint8_t* obj, unsigned field, const uint8_t* cs, uint8_t* dst,
                    size_t room, bool* warned, lxglo* ctx) {
  lxuchar text[LXHN_TEXT_MAX];
  size_t n = lxobjutext(obj, kTerrTextBase, field, text, LXHN_TEXT_MAX);
  if (room > LXHN_TEXT_MAX) room = LXHN_TEXT_MAX;
  size_t written = lxgu2t(dst, cs, room, text, n, 0, ctx);
  if (ctx->lxglowarn) *warned = true;
  return written;
}

// The first byte of a converted one-character text.
uint8_t convert_char(const uint8_t* obj, unsigned field, const uint8_t* cs, bool* warned,
                     lxglo* ctx) {
  uint8_t buf[LXHN_TEXT_MAX] = {};
  convert_text(obj, field, cs, buf, sizeof buf, warned, ctx);
  return buf[0];
}

}  // namespace

extern "C" int lxptset(uint16_t index, lxhnd* h, lxglo* ctx) {
  if (index == 0 || h->lxhndchi == 0) return 0;
  const uint8_t* obj = lxdgetobj(index, LXOT_TERRITORY, ctx);
  if (!obj) return 0;
  const uint8_t* cs = lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx);
  if (!cs) return 0;
  h->lxhndctt = 0;
  h->lxhndtid = index;
  if (!(h->lxhndflg & LXHND_KEEPISO)) {
    h->lxhndiid = index;
    h->lxhndcit = 0;
  }
  const uint16_t set = h->lxhndchi;
  bool warned = false;
  if (!(h->lxhndflg & LXHND_KEEPNUMERIC)) {
    h->lxhndnum[0] = convert_char(obj, kTerrDecimal, cs, &warned, ctx);
    h->lxhndnum[1] = convert_char(obj, kTerrGroup, cs, &warned, ctx);
    h->lxhndhid[LXHND_HID_NUMERIC] = set;
  }
  if (!(h->lxhndflg & LXHND_KEEPMONETARY)) {
    h->lxhndmon[0] = convert_char(obj, kTerrMonDecimal, cs, &warned, ctx);
    h->lxhndmon[1] = convert_char(obj, kTerrMonGroup, cs, &warned, ctx);
    h->lxhndhid[LXHND_HID_MONETARY] = set;
  }
  if (!(h->lxhndflg & LXHND_KEEPLISTSEP)) {
    h->lxhndlis = convert_char(obj, kTerrListSep, cs, &warned, ctx);
    h->lxhndhid[LXHND_HID_LISTSEP] = set;
  }
  if (!(h->lxhndflg & LXHND_KEEPCURRENCY)) {
    memset(h->lxhndcur, 0, sizeof h->lxhndcur);
    h->lxhndcul = static_cast<uint32_t>(
        convert_text(obj, kTerrCurrency, cs, h->lxhndcur, sizeof h->lxhndcur, &warned, ctx));
    h->lxhndhid[LXHND_HID_CURRENCY] = set;
  }
  if (!(h->lxhndflg & LXHND_KEEPDEBIT)) {
    memset(h->lxhnddeb, 0, sizeof h->lxhnddeb);
    h->lxhnddbl = static_cast<uint32_t>(
        convert_text(obj, kTerrDebit, cs, h->lxhnddeb, sizeof h->lxhnddeb, &warned, ctx));
    h->lxhndhid[LXHND_HID_DEBIT] = set;
  }
  if (!(h->lxhndflg & LXHND_KEEPCREDIT)) {
    memset(h->lxhndcre, 0, sizeof h->lxhndcre);
    h->lxhndcrl = static_cast<uint32_t>(
        convert_text(obj, kTerrCredit, cs, h->lxhndcre, sizeof h->lxhndcre, &warned, ctx));
    h->lxhndhid[LXHND_HID_CREDIT] = set;
  }
  if (!(h->lxhndflg & LXHND_KEEPDATEFMT)) {
    memset(h->lxhnddat, 0, sizeof h->lxhnddat);
    h->lxhnddal = static_cast<uint32_t>(
        convert_text(obj, kTerrDateFormat, cs, h->lxhnddat, sizeof h->lxhnddat, &warned, ctx));
    h->lxhndhid[LXHND_HID_DATEFMT] = set;
    h->lxhndflg |= LXHND_DATEFMT;
  }
  ctx->lxgloerr = LXE_OK;
  ctx->lxglowarn = warned ? LXCS_WARN_REPLACED : 0;
  return 1;
}
