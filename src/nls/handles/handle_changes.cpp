// Changing one item of a handle: the table of text-valued changes
// (lxhlmod), the numeric changes (lxhnmod), and the character tests and
// refreshing of converted copies the changes share.
#include <string.h>

#include "nls/charsets/charset_conversion.h"
#include "nls/handles/handle_changes_internal.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_objects.h"

namespace {

struct change_row {
  int item;
  lxhcchange change;
};

// lxhlmod takes the first row whose item matches. One function may serve several items, as
// lxhcnumeric does for LXCNUMERICS and LXCMONETARY, so the item is passed on in lxhcarg.
constexpr change_row changes[] = {
    {LXCCURRENCY, lxhccurrency},   {LXCISOCURR, lxhcisoterr},   {LXCNUMERICS, lxhcnumeric},
    {LXCMONETARY, lxhcnumeric},    {LXCLISTSEP, lxhclistsep},   {LXCDEBIT, lxhcsymbol},
    {LXCCREDIT, lxhcsymbol},       {LXCDATEFM, lxhcdatefmt},    {LXCDATELANG, lxhcdatelang},
    {LXCTERRITORY, lxhcterritory}, {LXCCHARSET, lxhccharset},   {LXCSORT, lxhcsort},
    {LXCCALENDAR, lxhccalendar},   {LXCLANGUAGE, lxhclanguage}, {LXCSTORDER, lxhcstorder},
};

bool usable_context(const lxglo* ctx) { return ctx->lxgloobl && ctx->lxgloobl[0]; }

}  // namespace

// The flags of the text pointer settle the first two cases; only when neither is set is the
// character converted, and it is single when its wide form has length 1.
bool lxhcsinglechar(const lxstp* c, lxglo* ctx) {
  if (c->lxstpsin) return true;
  if (c->lxstpshf) return c->lxstpsts == 0;
  return lxwclen(lxmc2wx(c, ctx)) == 1;
}

bool lxhcforbidden(const lxstp* c, const char* signs, lxglo* ctx) {
  // Must come first: the tests below read the character at the cursor, and at the end of the text
  // there is none.
  if (c->lxstpsiz == 0 || c->lxstpcur.lxstpvar >= c->lxstpbeg.lxstpvar + c->lxstpsiz) {
    return false;
  }
  if (lxmdigx(c, ctx)) return true;
  // The first byte of a longer character could equal one of the signs, so only single characters
  // reach the byte comparison.
  if (!lxhcsinglechar(c, ctx)) return false;
  const uint8_t b = *c->lxstpcur.lxstpvar;
  // strchr also finds the terminator of signs, so without the zero test a zero byte would count as
  // forbidden.
  return b != 0 && strchr(signs, b) != nullptr;
}

// Converts the item's text from the set recorded for that item into the handle's own set. If
// either set is unavailable, the converted copies stay as they were.
void lxhcrefresh(lxhnd* h, unsigned hid, lxglo* ctx) {
  const uint8_t* to = h->lxhndchi ? lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx) : nullptr;
  const uint8_t* from =
      h->lxhndhid[hid] ? lxdgetobj(h->lxhndhid[hid], LXOT_CHARSET, ctx) : nullptr;
  if (!to || !from) return;
  // A recorded length may exceed its field: 12 for a field of 10 bytes reads 10.
  auto bounded = [](uint32_t len, size_t field) { return len < field ? len : field; };
  uint8_t pair[2] = {};
  switch (hid) {
    case LXHND_HID_NUMERIC:
      lxgcnv(pair, to, sizeof pair, h->lxhndnum, from, sizeof h->lxhndnum, ctx);
      h->lxhnddec = pair[0];
      h->lxhndgrp = pair[1];
      break;
    case LXHND_HID_MONETARY:
      lxgcnv(pair, to, sizeof pair, h->lxhndmon, from, sizeof h->lxhndmon, ctx);
      h->lxhndmde = pair[0];
      h->lxhndmgr = pair[1];
      break;
    case LXHND_HID_LISTSEP:
      lxgcnv(pair, to, 1, &h->lxhndlis, from, 1, ctx);
      h->lxhnduli = pair[0];
      break;
    case LXHND_HID_CURRENCY:
      // Clearing first leaves no tail of a longer old value, and the byte held back from the
      // conversion keeps the copy zero-terminated.
      memset(h->lxhnducu, 0, sizeof h->lxhnducu);
      lxgcnv(h->lxhnducu, to, sizeof h->lxhnducu - 1, h->lxhndcur, from,
             bounded(h->lxhndcul, sizeof h->lxhndcur), ctx);
      break;
    case LXHND_HID_DEBIT:
      memset(h->lxhndudb, 0, sizeof h->lxhndudb);
      lxgcnv(h->lxhndudb, to, sizeof h->lxhndudb - 1, h->lxhnddeb, from,
             bounded(h->lxhnddbl, sizeof h->lxhnddeb), ctx);
      break;
    case LXHND_HID_CREDIT:
      memset(h->lxhnducr, 0, sizeof h->lxhnducr);
      lxgcnv(h->lxhnducr, to, sizeof h->lxhnducr - 1, h->lxhndcre, from,
             bounded(h->lxhndcrl, sizeof h->lxhndcre), ctx);
      break;
    default:
      break;  // the date format has no converted copy
  }
}

extern "C" {

int lxhlmod(lxhnd* h, const char* text, size_t len, int item, int extract, int lenient,
            lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (!h || !usable_context(ctx)) return 0;
  // Precedes the length test so that a null text never reaches strnlen.
  if (!text) len = 0;
  if (len == LXHN_NUL_TERMINATED) len = strnlen(text, LXHN_NUL_TERMINATED);
  const lxhcarg a{text ? text : "", len, item, extract != 0, lenient != 0};
  for (const change_row& row : changes) {
    if (row.item != item) continue;
    // Work on a copy so that a refused value leaves the handle as it was.
    lxhnd work = *h;
    if (!row.change(&work, a, ctx)) return 0;
    *h = work;
    // LXHC_E_STORDER outlives a successful change, so a caller can see it together with a result
    // of 1.
    if (ctx->lxgloerr != LXHC_E_STORDER) ctx->lxgloerr = LXE_OK;
    return 1;
  }
  // An item without a row returns 0 with the error still LXE_OK.
  return 0;
}

int lxhnmod(lxhnd* h, uint32_t value, int item, int lenient, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (!h) return 0;
  if (item == LXCSTORDER) {
    if (lenient) {
      h->lxhndsto = LXHC_LOGICAL;
    } else if (value == LXHC_LOGICAL || value == LXHC_VISUAL) {
      h->lxhndsto = static_cast<uint16_t>(value);
    } else {
      h->lxhndsto = LXHC_LOGICAL;
      ctx->lxgloerr = LXHC_E_STORDER;
    }
    return 1;
  }
  if (item != LXCCHARSET || !usable_context(ctx)) return 0;
  // Starts as not found because values above 0xFFFF skip the lookup; narrowed to 16 bits, 0x10001
  // would be looked up as 1.
  int notfound = 1;
  uint16_t index = 0;
  if (value <= 0xFFFFu) {
    index = lxpe2i(static_cast<uint16_t>(value), ctx->lxgloobl, LXOT_CHARSET, &notfound);
  }
  if (notfound) {
    if (!lenient) return 0;
    index = h->lxhnddlc;
  }
  lxhnd work = *h;
  if (!lxpcset(index, &work, ctx)) return 0;
  lxhcvkept(&work, ctx);
  *h = work;
  // Drops any error left by a step that the lenient fallback got past.
  ctx->lxgloerr = LXE_OK;
  return 1;
}

}  // extern "C"
