// Applying a settings record to a handle (lxhlod), in the fixed order
// language, territory, date language, ISO territory, sort, numeric and
// monetary characters, list separator, currency, debit, credit, calendar.
#include <string.h>

#include "nls/handles/handle_changes_internal.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_objects.h"

namespace {

size_t bounded(uint32_t len, size_t field) { return len < field ? len : field; }

// Stores a kept text and refreshes its converted copy.
void keep(lxhnd* h, unsigned hid, lxglo* ctx) {
  h->lxhndhid[hid] = h->lxhndchi;
  lxhcrefresh(h, hid, ctx);
}

// A symbol of the record into its field: cleared, then its bytes.
void symbol(uint8_t* field, size_t size, uint32_t* fieldlen, const uint8_t* text,
            uint32_t len) {
  memset(field, 0, size);
  const size_t n = bounded(len, size);
  memcpy(field, text, n);
  *fieldlen = static_cast<uint32_t>(n);
}

int apply(lxhnd* h, const lxitem* r, lxglo* ctx) {
  if (r->lxitmbla && !lxplset(r->lxitmvla, h, ctx)) return 0;
  if (r->lxitmbte) {
    if (!lxptset(r->lxitmvte, h, ctx)) return 0;
    lxhcvkept(h, ctx);
  }
  if (r->lxitmbln && !lxhcsetdatelang(h, r->lxitmvln, ctx)) return 0;
  if (r->lxitmbic) {
    if (!r->lxitmvic || !lxdgetobj(r->lxitmvic, LXOT_TERRITORY, ctx)) return 0;
    h->lxhndiid = r->lxitmvic;
    h->lxhndcit = 0;
  }
  if (r->lxitmbsr && !lxpsset(r->lxitmvsr, h, ctx)) return 0;
  if (r->lxitmbnm) {
    memcpy(h->lxhndnum, r->lxitmvnm, sizeof h->lxhndnum);
    keep(h, LXHND_HID_NUMERIC, ctx);
  }
  if (r->lxitmbmo) {
    memcpy(h->lxhndmon, r->lxitmvmo, sizeof h->lxhndmon);
    keep(h, LXHND_HID_MONETARY, ctx);
  }
  if (r->lxitmbls) {
    h->lxhndlis = r->lxitmvls;
    keep(h, LXHND_HID_LISTSEP, ctx);
  }
  if (r->lxitmbcr) {
    symbol(h->lxhndcur, sizeof h->lxhndcur, &h->lxhndcul, r->lxitmvcr, r->lxitmlcr);
    keep(h, LXHND_HID_CURRENCY, ctx);
  }
  if (r->lxitmbdb) {
    symbol(h->lxhnddeb, sizeof h->lxhnddeb, &h->lxhnddbl, r->lxitmvdb, r->lxitmldb);
    keep(h, LXHND_HID_DEBIT, ctx);
  }
  if (r->lxitmbcd) {
    symbol(h->lxhndcre, sizeof h->lxhndcre, &h->lxhndcrl, r->lxitmvcd, r->lxitmlcd);
    keep(h, LXHND_HID_CREDIT, ctx);
  }
  if (r->lxitmbca) h->lxhndcdx = r->lxitmvca;
  return 1;
}

}  // namespace

extern "C" int lxhlod(lxhnd* h, const lxitem* rec, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (!rec || !rec->lxitmval) {
    ctx->lxgloerr = LXHC_E_SETTINGS;
    return 0;
  }
  if (!h || !ctx->lxgloobl || !ctx->lxgloobl[0]) return 0;
  // All settings or none: a failing one leaves the handle as it was.
  lxhnd work = *h;
  if (!apply(&work, rec, ctx)) return 0;
  *h = work;
  ctx->lxgloerr = LXE_OK;
  return 1;
}
