// Changing the text-valued items of a handle: currency, numeric and
// monetary characters, list separator, debit and credit symbols, date
// format and storage order. A value is in the handle's character set; an
// empty value with the lenient flag restores the territory's text.
#include <string.h>

#include "core/utils/small_utils.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/handles/handle_changes_internal.h"
#include "nls/handles/handle_items_internal.h"
#include "nls/boot/nls_objects.h"

namespace {

// Signs no numeric character, currency or list separator may be.
constexpr const char* kSigns = "+-<>";
constexpr const char* kListSigns = "+-.<>";

size_t at_most(size_t len, size_t max) { return len < max ? len : max; }

// The handle's territory and character-set objects.
bool territory_and_set(const lxhnd* h, const uint8_t** terr, const uint8_t** cs, lxglo* ctx) {
  *terr = h->lxhndtid ? lxdgetobj(h->lxhndtid, LXOT_TERRITORY, ctx) : nullptr;
  *cs = h->lxhndchi ? lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx) : nullptr;
  return *terr && *cs;
}

// The first byte of a territory character converted into the handle's set.
bool territory_char(const lxhnd* h, unsigned field, uint8_t* out, lxglo* ctx) {
  const uint8_t *terr, *cs;
  if (!territory_and_set(h, &terr, &cs, ctx)) return false;
  uint8_t buf[8] = {};
  lxhiconv(terr, kLxhiTerrBase, field, LXHI_ONE, cs, buf, sizeof buf, ctx);
  *out = buf[0];
  return true;
}

// Fills a symbol field (cleared first) with at most max bytes: the value's
// whole characters, or the territory's text; *len receives its length up
// to the NUL. False when the territory's text cannot be had.
bool fill_symbol(lxhnd* h, const lxhcarg& a, unsigned field, uint8_t* dst, size_t size,
                 size_t max, uint32_t* len, lxglo* ctx) {
  uint8_t text[64] = {};
  size_t n = 0;
  if (a.reset()) {
    const uint8_t *terr, *cs;
    if (!territory_and_set(h, &terr, &cs, ctx)) return false;
    n = lxhiconv(terr, kLxhiTerrBase, field, LXHI_WHOLE, cs, text, max, ctx);
  } else {
    n = lxhicopy(text, max, a.bytes(), at_most(a.len, max), h, ctx);
  }
  memset(dst, 0, size);
  memcpy(dst, text, n);
  *len = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(dst), size));
  return true;
}

}  // namespace

int lxhccurrency(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  if (!a.reset() && a.len > 0) {
    lxstp c;
    lxmcpen(a.text, static_cast<uint32_t>(at_most(a.len, 10)), &c, h, ctx);
    if (lxhcforbidden(&c, kSigns, ctx)) return 0;
  }
  if (!fill_symbol(h, a, kLxhiTerrCurrency, h->lxhndcur, sizeof h->lxhndcur,
                   sizeof h->lxhndcur - 1, &h->lxhndcul, ctx)) {
    return 0;
  }
  h->lxhndhid[LXHND_HID_CURRENCY] = h->lxhndchi;
  lxhcrefresh(h, LXHND_HID_CURRENCY, ctx);
  return 1;
}

int lxhcnumeric(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  const bool numeric = a.item == LXCNUMERICS;
  uint8_t chars[2];
  if (a.reset()) {
    const unsigned dec = numeric ? kLxhiTerrDecimal : kLxhiTerrMonDecimal;
    const unsigned grp = numeric ? kLxhiTerrGroup : kLxhiTerrMonGroup;
    if (!territory_char(h, dec, &chars[0], ctx) || !territory_char(h, grp, &chars[1], ctx)) {
      return 0;
    }
  } else {
    if (a.len < 2 || a.text[0] == a.text[1]) return 0;
    lxstp c;
    lxmcpen(a.text, static_cast<uint32_t>(a.len), &c, h, ctx);
    if (!(h->lxhndflg & LXHND_SINGLE) && !lxhcsinglechar(&c, ctx)) return 0;
    if (lxhcforbidden(&c, kSigns, ctx)) return 0;
    if (lxmfwdx(&c, ctx) == 0 || c.lxstpcur.lxstpvar >= c.lxstpbeg.lxstpvar + c.lxstpsiz) {
      return 0;  // no second character
    }
    if (lxhcforbidden(&c, kSigns, ctx)) return 0;
    memcpy(chars, a.text, 2);
  }
  memcpy(numeric ? h->lxhndnum : h->lxhndmon, chars, 2);
  const unsigned hid = numeric ? LXHND_HID_NUMERIC : LXHND_HID_MONETARY;
  h->lxhndhid[hid] = h->lxhndchi;
  lxhcrefresh(h, hid, ctx);
  return 1;
}

int lxhclistsep(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  uint8_t sep = 0;
  if (a.reset()) {
    if (!territory_char(h, kLxhiTerrListSep, &sep, ctx)) return 0;
  } else {
    if (a.len != 1) return 0;
    lxstp c;
    lxmcpen(a.text, 1, &c, h, ctx);
    if (lxhcforbidden(&c, kListSigns, ctx)) return 0;
    sep = a.bytes()[0];
  }
  const uint8_t old = h->lxhndlis, old_converted = h->lxhnduli;
  const uint16_t old_set = h->lxhndhid[LXHND_HID_LISTSEP];
  h->lxhndlis = sep;
  h->lxhndhid[LXHND_HID_LISTSEP] = h->lxhndchi;
  lxhcrefresh(h, LXHND_HID_LISTSEP, ctx);
  // A list separator may not be a decimal character.
  if (h->lxhnduli == h->lxhnddec || h->lxhnduli == h->lxhndmde) {
    h->lxhndlis = old;
    h->lxhnduli = old_converted;
    h->lxhndhid[LXHND_HID_LISTSEP] = old_set;
    return 0;
  }
  return 1;
}

int lxhcsymbol(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  const bool debit = a.item == LXCDEBIT;
  uint8_t* field = debit ? h->lxhnddeb : h->lxhndcre;
  uint32_t* len = debit ? &h->lxhnddbl : &h->lxhndcrl;
  const unsigned source = debit ? kLxhiTerrDebit : kLxhiTerrCredit;
  if (!fill_symbol(h, a, source, field, sizeof h->lxhnddeb, sizeof h->lxhnddeb - 1, len, ctx)) {
    return 0;
  }
  const unsigned hid = debit ? LXHND_HID_DEBIT : LXHND_HID_CREDIT;
  h->lxhndhid[hid] = h->lxhndchi;
  lxhcrefresh(h, hid, ctx);
  return 1;
}

int lxhcdatefmt(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  if (!fill_symbol(h, a, kLxhiTerrDateFmt, h->lxhnddat, sizeof h->lxhnddat,
                   sizeof h->lxhnddat - 1, &h->lxhnddal, ctx)) {
    return 0;
  }
  h->lxhndhid[LXHND_HID_DATEFMT] = h->lxhndchi;
  h->lxhndflg |= LXHND_DATEFMT;
  return 1;
}

int lxhcstorder(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  if (a.reset()) {
    h->lxhndsto = LXHC_LOGICAL;
    return 1;
  }
  // The words are compared in the character set with id 1.
  char word[10] = {};
  size_t n = at_most(a.len, sizeof word);
  const uint8_t* own = h->lxhndchi ? lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx) : nullptr;
  const uint8_t* ascii = lxhci2h(1, ctx);
  if (own && ascii && own != ascii) {
    n = lxgcnv(reinterpret_cast<uint8_t*>(word), ascii, sizeof word, a.bytes(), own, a.len, ctx);
  } else {
    memcpy(word, a.text, n);
  }
  if (n == 6 && lcmlcomp(word, "visual", 6) == 0) {
    h->lxhndsto = LXHC_VISUAL;
  } else if (n == 7 && lcmlcomp(word, "logical", 7) == 0) {
    h->lxhndsto = LXHC_LOGICAL;
  } else {
    h->lxhndsto = LXHC_LOGICAL;
    ctx->lxgloerr = LXHC_E_STORDER;
  }
  return 1;
}
