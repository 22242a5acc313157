// Changing the named items of a handle: ISO territory, date language,
// territory, character set, sort, calendar and language. A name that is not
// found fails unless the change is lenient, which takes the default
// instead; an empty lenient value takes the default too.
#include <string.h>

#include "core/utils/small_utils.h"
#include "nls/calendars/calendars.h"
#include "nls/handles/handle_changes_internal.h"
#include "nls/handles/handle_items_internal.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_objects.h"

namespace {

// The name a change looks up: the value, or its part of a language text.
struct name {
  const char* text;
  size_t len;
};

name name_of(const lxhcarg& a, int part) {
  if (!a.extract) return {a.text, a.len};
  uint32_t n = 0;
  const char* p = lxpname(a.text, a.len, part, &n);
  return {p, n};
}

// True when the lookup may go on: found, or lenient.
bool usable(int notfound, const lxhcarg& a) { return !notfound || a.lenient; }

// The language object names itself AMERICAN (its NUL compared too).
bool names_american(const uint8_t* obj) {
  static const char american[] = "american";
  const size_t pos = kLxhiLangBase + lxrd2(obj + kLxhiLangName);
  if (pos + sizeof american > lxobjsize(obj)) return false;
  return lcmlcomp(obj + pos, american, sizeof american) == 0;
}

}  // namespace

int lxhcsetdatelang(lxhnd* h, uint16_t index, lxglo* ctx) {
  const uint8_t* obj = index ? lxdgetobj(index, LXOT_LANGUAGE, ctx) : nullptr;
  if (!obj) return 0;
  h->lxhnddid = index;
  h->lxhndcdt = 0;
  if (names_american(obj)) {
    h->lxhndflg |= LXHND_AMERICANDATE;
  } else {
    h->lxhndflg &= ~LXHND_AMERICANDATE;
  }
  return 1;
}

int lxhcisoterr(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  const name n = name_of(a, LXPN_TERRITORY);
  int notfound = 0;
  const uint16_t index = lxptget(n.text, n.len, ctx->lxgloobl, h->lxhnddlt, &notfound);
  if (!usable(notfound, a) || !lxdgetobj(index, LXOT_TERRITORY, ctx)) return 0;
  h->lxhndiid = index;
  h->lxhndcit = 0;
  return 1;
}

int lxhcdatelang(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  const name n = name_of(a, LXPN_LANGUAGE);
  int notfound = 0;
  const uint16_t index = lxplget(n.text, n.len, ctx->lxgloobl, &notfound);
  if (!usable(notfound, a)) return 0;
  return lxhcsetdatelang(h, index, ctx);
}

int lxhcterritory(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  const name n = name_of(a, LXPN_TERRITORY);
  int notfound = 0;
  const uint16_t index = lxptget(n.text, n.len, ctx->lxgloobl, h->lxhnddlt, &notfound);
  if (!usable(notfound, a) || !lxptset(index, h, ctx)) return 0;
  lxhcvkept(h, ctx);
  return 1;
}

int lxhccharset(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  const name n = name_of(a, LXPN_CHARSET);
  int notfound = 0;
  const uint16_t index = lxpcget(n.text, n.len, ctx->lxgloobl, h->lxhnddlc, &notfound);
  if (!usable(notfound, a) || !lxpcset(index, h, ctx)) return 0;
  lxhcvkept(h, ctx);
  return 1;
}

int lxhcsort(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  // A sort name is never a part of a language text.
  int notfound = 0;
  const uint16_t index = lxpsget(a.text, a.len, ctx->lxgloobl, h->lxhnddll, &notfound);
  if (!usable(notfound, a)) return 0;
  return lxpsset(index, h, ctx);
}

int lxhccalendar(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  int notfound = 0;
  int32_t number = lxedget(a.text, a.len, &notfound);
  if (!usable(notfound, a)) return 0;
  if (notfound || number < 0 || number >= LXE_CALENDARS || !lxetbn[number]) number = 0;
  const lxecdef* cal = lxetbn[number];
  // The set the calendar's texts are in. The Gregorian calendar names none
  // (id 0) and takes the first character set; a calendar whose set the
  // language data does not hold cannot be chosen.
  int noset = 0;
  const uint16_t set = lxpe2i(cal->lxecdcsi, ctx->lxgloobl, LXOT_CHARSET, &noset);
  if (noset && cal->lxecdcsi != 0) return 0;
  const uint8_t* cs = set ? lxdgetobj(set, LXOT_CHARSET, ctx) : nullptr;
  if (!cs) return 0;
  uint8_t format[sizeof h->lxhnddat] = {};
  const size_t max = sizeof format - 1;
  if (!(h->lxhndflg & LXHND_KEEPDATEFMT)) {
    if (number != 0) {
      memcpy(format, cal->lxecdfmt, strnlen(cal->lxecdfmt, max));
    } else {
      const uint8_t* terr = h->lxhndtid ? lxdgetobj(h->lxhndtid, LXOT_TERRITORY, ctx) : nullptr;
      if (!terr) return 0;
      lxhiconv(terr, kLxhiTerrBase, kLxhiTerrDateFmt, LXHI_WHOLE, cs, format, max, ctx);
    }
  }
  h->lxhndcdx = static_cast<uint16_t>(number);
  h->lxhndcct = set;
  if (!(h->lxhndflg & LXHND_KEEPDATEFMT)) {
    memcpy(h->lxhnddat, format, sizeof format);
    h->lxhnddal = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(format), max));
    h->lxhndhid[LXHND_HID_DATEFMT] = set;
    h->lxhndflg |= LXHND_DATEFMT;
  }
  return 1;
}

int lxhclanguage(lxhnd* h, const lxhcarg& a, lxglo* ctx) {
  const name n = name_of(a, LXPN_LANGUAGE);
  int notfound = 0;
  const uint16_t index = lxplget(n.text, n.len, ctx->lxgloobl, &notfound);
  if (!usable(notfound, a)) return 0;
  return lxplset(index, h, ctx);
}
