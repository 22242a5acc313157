// Building a language handle from a language text (lxhlntoid, lxhntid) and
// converting its kept texts into its character set (lxhcvkept).
#include <string.h>

#include "nls/charsets/charset_conversion.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_objects.h"

namespace {

// A kept text and the converted copy made of it.
struct kept_text {
  unsigned hid;       // which lxhndhid entry names its set
  const uint8_t* from;
  size_t fromlen;
  uint8_t* to;
  // One less than the field where a closing NUL must survive: a converted currency symbol gets at
  // most 10 of its 11 bytes.
  size_t tosize;      // bytes the copy may take
  size_t field;       // bytes of its field, cleared first
};

// The parts are resolved in the order language, character set, territory, because lxplset records
// the default indexes the other two fall back on. When a step fails, h is left cleared rather than
// half built.
lxhnd* build(const char* text, size_t len, lxhnd* h, lxglo* ctx, bool strict) {
  ctx->lxgloerr = LXE_OK;
  // Clearing also drops the keep flags, so lxplset sets the sort and the date language together
  // with the language.
  memset(h, 0, sizeof *h);
  if (!ctx->lxgloobl || !ctx->lxgloobl[0]) {
    ctx->lxgloerr = LXE_NOMEM;
    return nullptr;
  }
  void** table = ctx->lxgloobl;
  if (!text) len = 0;
  // Status 0 leaves the status in ctx as it stands; it is passed where a setter failed, while the
  // strict checks pass their own code.
  auto fail = [&](uint32_t status) -> lxhnd* {
    memset(h, 0, sizeof *h);
    if (status) ctx->lxgloerr = status;
    return nullptr;
  };
  uint32_t n = 0;
  int notfound = 0;

  const char* part = lxpname(text, len, LXPN_LANGUAGE, &n);
  uint16_t language = lxplget(part, n, table, &notfound);
  if (strict && n && notfound) return fail(LXHN_E_LANGUAGE);
  if (!lxplset(language, h, ctx)) return fail(0);

  part = lxpname(text, len, LXPN_CHARSET, &n);
  uint16_t charset = lxpcget(part, n, table, h->lxhnddlc, &notfound);
  // An absent part has n = 0 and is no error even when strict: FRENCH_FRANCE takes the language's
  // default character set, whereas an unknown name after the dot fails with status 20.
  if (strict && n && notfound) return fail(LXHN_E_CHARSET);
  if (!lxpcset(charset, h, ctx)) return fail(0);

  part = lxpname(text, len, LXPN_TERRITORY, &n);
  uint16_t territory = lxptget(part, n, table, h->lxhnddlt, &notfound);
  if (strict && n && notfound) return fail(LXHN_E_TERRITORY);
  if (!lxptset(territory, h, ctx)) return fail(0);

  // Has to follow both setters, as it converts the territory's texts into the character set just
  // chosen.
  lxhcvkept(h, ctx);
  h->lxhndccs = lxbfirst(lxbimage(table), LXOT_CHARSET);
  h->lxhndcdx = 0;
  h->lxhndcct = h->lxhndchi;
  h->lxhndsto = 1;
  ctx->lxgloerr = LXE_OK;
  return h;
}

}  // namespace

extern "C" {

lxhnd* lxhlntoid(const char* text, size_t len, lxhnd* h, lxglo* ctx) {
  return build(text, len, h, ctx, false);
}

lxhnd* lxhntid(const char* text, size_t len, lxhnd* h, lxglo* ctx) {
  return build(text, len, h, ctx, true);
}

void lxhcvkept(lxhnd* h, lxglo* ctx) {
  const uint8_t* to = h->lxhndchi ? lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx) : nullptr;
  if (!to) return;
  uint8_t numeric[2] = {}, monetary[2] = {};
  // Caps a stored length at its field, so that a larger one cannot make the conversion read into
  // the next member.
  auto bounded = [](uint32_t len, size_t field) { return len < field ? len : field; };
  // The currency, debit and credit copies keep a NUL after their text.
  const kept_text texts[] = {
      {LXHND_HID_NUMERIC, h->lxhndnum, sizeof h->lxhndnum, numeric, sizeof numeric,
       sizeof numeric},
      {LXHND_HID_MONETARY, h->lxhndmon, sizeof h->lxhndmon, monetary, sizeof monetary,
       sizeof monetary},
      {LXHND_HID_LISTSEP, &h->lxhndlis, 1, &h->lxhnduli, 1, 1},
      {LXHND_HID_CURRENCY, h->lxhndcur, bounded(h->lxhndcul, sizeof h->lxhndcur), h->lxhnducu,
       sizeof h->lxhnducu - 1, sizeof h->lxhnducu},
      {LXHND_HID_DEBIT, h->lxhnddeb, bounded(h->lxhnddbl, sizeof h->lxhnddeb), h->lxhndudb,
       sizeof h->lxhndudb - 1, sizeof h->lxhndudb},
      {LXHND_HID_CREDIT, h->lxhndcre, bounded(h->lxhndcrl, sizeof h->lxhndcre), h->lxhnducr,
       sizeof h->lxhnducr - 1, sizeof h->lxhnducr},
  };
  bool warned = false;
  for (const kept_text& t : texts) {
    uint16_t index = h->lxhndhid[t.hid];
    const uint8_t* from = index ? lxdgetobj(index, LXOT_CHARSET, ctx) : nullptr;
    // A skipped text keeps its earlier converted copy, except the numeric and monetary pairs:
    // their local arrays start as zero and are stored below in any case.
    if (!from) continue;
    // The whole field is cleared, not just tosize bytes, so no tail of a longer earlier symbol
    // remains.
    memset(t.to, 0, t.field);
    lxgcnv(t.to, to, t.tosize, t.from, from, t.fromlen, ctx);
    if (ctx->lxglowarn) warned = true;
  }
  h->lxhnddec = numeric[0];
  h->lxhndgrp = numeric[1];
  h->lxhndmde = monetary[0];
  h->lxhndmgr = monetary[1];
  ctx->lxgloerr = LXE_OK;
  ctx->lxglowarn = warned ? LXCS_WARN_REPLACED : 0;
}

}  // extern "C"
