// Choosing the character sets of the wire for both directions from the
// range list a peer sent.
#include "nls/boot/nls_objects.h"
#include "nls/negotiation/wire_charsets.h"

namespace {

constexpr uint16_t kInterchange = LXCS_INTERCHANGE_ID;
constexpr uint16_t kSingleByteLimit = 800;
// Ids the graph can hold with their negation.
constexpr uint16_t kLargestId = 0x7FFF;

bool available(uint16_t id, lxglo* ctx) { return lxhci2h(id, ctx) != nullptr; }

// Known to this side's boot table (the object need not load).
bool known(int16_t id, lxglo* ctx) {
  if (id <= 0 || ctx->lxgloobl == nullptr) return false;
  int notfound = 1;
  lxpe2i(static_cast<uint16_t>(id), ctx->lxgloobl, LXOT_CHARSET, &notfound);
  return notfound == 0;
}

// The peer's list must be short enough for the graph and name real sets.
bool usable_list(const lxgar* list) {
  for (int i = 0; list[i].lxgarsta != 0; ++i) {
    if (i == LXG_MAXPEER) return false;
    if (list[i].lxgarsta < 0 || list[i].lxgarend <= 0) return false;
  }
  return true;
}

void negate(lxgar* list) {
  for (lxgar* r = list; r->lxgarsta != 0; ++r) {
    r->lxgarsta = static_cast<int16_t>(-r->lxgarsta);
    r->lxgarend = static_cast<int16_t>(-r->lxgarend);
  }
}

void swap_ends(lxgar* list) {
  for (lxgar* r = list; r->lxgarsta != 0; ++r) {
    const int16_t t = r->lxgarsta;
    r->lxgarsta = r->lxgarend;
    r->lxgarend = t;
  }
}

// Keeps the chosen path in one of the context's path records.
void keep_path(lxgpc* pc, int16_t start, int16_t end, const lxgar* const* path) {
  *pc = lxgpc{};
  pc->lxgpcsta = start;
  pc->lxgpcend = end;
  for (int i = 0; i < LXG_MAXPATH + 1 && path[i] != nullptr; ++i) pc->lxgpcpth[i] = *path[i];
}

// One direction: the set where the cheapest path from start to end crosses
// the wire, or 0 with the status in ctx->lxgloerr.
uint16_t direction(const lxggr* g, int16_t start, int16_t end, uint16_t local, uint16_t peer, lxgpc* keep,
                   lxglo* ctx) {
  const lxgar* path[LXG_MAXPATH + 2];
  lxgar built{};
  ctx->lxgloerr = 0;
  uint16_t crossed = lxgsrg(g, end, start, path, &ctx->lxgloerr);
  if (ctx->lxgloerr != 0) {
    ctx->lxgloerr = 0;
    crossed = lxgmbs(g, end, start, path, &built, &ctx->lxgloerr);
    if (ctx->lxgloerr != 0) return 0;
  }
  keep_path(keep, start, end, path);
  if (crossed != 0) return crossed;
  // No crossing: the path stays on one side, and the data travels in the
  // set of the side that does not convert.
  const int16_t first = path[0] != nullptr ? path[0]->lxgarsta : start;
  return first <= 0 ? local : peer;
}

}  // namespace

extern "C" void lxgpth(lxgar* list, uint16_t local, uint16_t peer, uint16_t* out, uint16_t* in, lxglo* ctx) {
  ctx->lxgloerr = 0;
  if (out != nullptr) *out = 0;
  if (in != nullptr) *in = 0;
  if (out == nullptr || in == nullptr || local == 0 || peer == 0 || local == kInterchange ||
      peer == kInterchange) {
    ctx->lxgloerr = LXE_GNOEND;
    return;
  }
  const bool have_local = available(local, ctx);
  const bool have_peer = available(peer, ctx);
  ctx->lxgloerr = 0;
  if (have_local && have_peer) {
    // All conversion happens here.
    *out = *in = peer;
    return;
  }
  if (local < kSingleByteLimit && peer < kSingleByteLimit) {
    // Single-byte sets meet in our set when we lack it (the peer converts),
    // else in the interchange set.
    *out = *in = !have_local ? local : kInterchange;
    return;
  }
  if (list == nullptr || local > kLargestId || peer > kLargestId) {
    ctx->lxgloerr = LXE_GNOEND;
    return;
  }
  if (!usable_list(list)) {
    ctx->lxgloerr = LXE_GNOPATH;
    return;
  }

  // The peer's sets this side knows; each is a set data can cross in.
  int16_t shared[LXG_MAXIDS] = {};
  int nshared = 0;
  for (const lxgar* r = list; r->lxgarsta != 0; ++r) {
    const int16_t ends[2] = {r->lxgarsta, r->lxgarend};
    for (int16_t id : ends) {
      if (!known(id, ctx) || lxgu2l(id, shared) >= 0) continue;
      if (nshared == LXG_MAXIDS - 1) {
        ctx->lxgloerr = LXE_GNOPATH;
        return;
      }
      shared[nshared++] = id;
    }
  }
  // Local conversions are free (only when our set loads); crossing the
  // wire in a shared set is free.
  const int16_t me = static_cast<int16_t>(local);
  const int16_t them = static_cast<int16_t>(-static_cast<int16_t>(peer));
  lxgar here[LXG_MAXIDS] = {};
  lxgar wire[LXG_MAXIDS] = {};
  int nhere = 0;
  for (int i = 0; i < nshared; ++i) {
    if (have_local) here[nhere++] = lxgar{shared[i], me, 0, 0, 0, {0, 0, 0, 0}};
    wire[i] = lxgar{static_cast<int16_t>(-shared[i]), shared[i], 0, 0, 0, {0, 0, 0, 0}};
  }

  lxggr g{};
  g.glo_lxggr = ctx;
  g.lst_lxggr[0] = here;
  g.lst_lxggr[1] = list;
  g.lst_lxggr[2] = wire;
  negate(list);
  int n = lxgful(g.ids_lxggr, 0, here);
  if (n >= 0) n = lxgful(g.ids_lxggr, n, list);
  if (n < 0) {
    negate(list);
    ctx->lxgloerr = LXE_GNOPATH;
    return;
  }

  const uint16_t received = direction(&g, them, me, local, peer, &ctx->lxglon2l, ctx);
  if (ctx->lxgloerr != 0) {
    negate(list);
    return;
  }
  swap_ends(here);
  swap_ends(wire);
  const uint16_t sent = direction(&g, me, them, local, peer, &ctx->lxglol2n, ctx);
  negate(list);
  if (ctx->lxgloerr != 0) return;
  *out = sent;
  *in = received;
}
