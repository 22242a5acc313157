// The forwarders of instance, cache and transaction operations to the
// connection's data manager, the load list the data manager reads while
// it works, and the server's format descriptor of each connection.
#include <string.h>

#include "objects/datamgr/datamgr_internal.h"
#include "objects/heap/object_heap.h"
#include "objects/types/type_accessors.h"

namespace {

const uint8_t kNullRef[KORFP_NULL_SIZE] = {0, 2, 0, 0};

// What a forwarder calls: the connection's record and row, with the call
// context made for this call.
struct Call {
  kodmc* con;
  const kodmsu_row* row;
};

Call begin(kgsmp* ctx, uint8_t index, kodcx* cx) {
  kodmc* c = kod::connection(ctx, index);
  memset(cx, 0, sizeof *cx);
  cx->kodcxctx = ctx;
  cx->kodcxcon = index;
  return Call{c, kod::row_of(ctx, c)};
}

// Checks that a slot is filled: internal error 19501 with its number.
template <typename F>
F need(kgsmp* ctx, F fn, uint32_t slot) {
  if (fn == nullptr) kod::no_callback(ctx, slot);
  return fn;
}

// Runs a look-up or load over a load list starting at its first entry.
void run_list(kgsmp* ctx, uint8_t index, kocls* entries, uint16_t count, koudlstfn kodmsu_row::*slot,
              uint32_t number) {
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  kodll list = {entries, count, 0};
  cx.kodcxlst = &list;
  need(ctx, c.row->*slot, number)(&cx, c.con->kodmccc, c.con->kodmcsvc);
}

void run_plain(kgsmp* ctx, uint8_t index, koudlstfn kodmsu_row::*slot, uint32_t number) {
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  need(ctx, c.row->*slot, number)(&cx, c.con->kodmccc, c.con->kodmcsvc);
}

bool same_name(const konam* a, const konam* b) {
  if (a->konamnsp != b->konamnsp) return false;
  if (a->konamscl != 0 && (a->konamscl != b->konamscl || memcmp(a->konamsch, b->konamsch, a->konamscl) != 0)) {
    return false;
  }
  if (a->konamlen != b->konamlen || memcmp(a->konamtxt, b->konamtxt, a->konamlen) != 0) return false;
  if ((a->konamscp == nullptr) != (b->konamscp == nullptr)) return false;
  if (a->konamscp != nullptr && korfpequ(a->konamscp, b->konamscp) == 0) return false;
  return a->konamflg == b->konamflg;
}

}  // namespace

extern "C" {

void kodiini(kgsmp* ctx, uint8_t index, korfp* ref, const korfc* table) {
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  need(ctx, c.row->koudini, 5)(&cx, c.con->kodmccc, c.con->kodmcsvc, ref, table);
}

void kodinwp(kgsmp* ctx, uint8_t index, void* table, const korfp* type, korfp* ref, uint8_t local) {
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  memcpy(ref, kNullRef, sizeof kNullRef);
  need(ctx, c.row->koudnwp, 6)(&cx, c.con->kodmccc, c.con->kodmcsvc, table, type, ref, local);
}

uint8_t kodipvl(kgsmp* ctx, uint8_t index, const korfp* ref, uint32_t len, uint8_t flag) {
  if (kod::slot_of(ctx, index) == nullptr) kgesicu(ctx, ctx->kgefac, KOD_E_NOCONNECTION, 1, KGENUM(index));
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  return need(ctx, c.row->koudpvl, 7)(&cx, c.con->kodmccc, c.con->kodmcsvc, ref, len, flag);
}

void kodin2p(kgsmp* ctx, uint8_t index, kocls* entries, uint16_t count) {
  run_list(ctx, index, entries, count, &kodmsu_row::koudn2p, 8);
}

void kodclod(kgsmp* ctx, uint8_t index, kocls* entries, uint16_t count) {
  run_list(ctx, index, entries, count, &kodmsu_row::koudlod, 9);
}

void kodcfls(kgsmp* ctx, uint8_t index, void* selection, kodnxfn next) {
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  kodnx source = {next, selection};
  cx.kodcxnxt = &source;
  need(ctx, c.row->koudfls, 10)(&cx, c.con->kodmccc, c.con->kodmcsvc);
}

void kodcgti(kgsmp* ctx, uint8_t index, void* table, char* schema, uint32_t* schemalen, char* name,
             uint32_t* namelen) {
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  // A table object of a type that never changed after it was created is
  // of a layout the manager does not read names from.
  korfc rec;
  memset(&rec, 0, sizeof rec);
  kocgtr(ctx, table, &rec, 0);
  void* type = kocpin(ctx, &rec, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_TRANSACTION, KOC_LOCK_NONE, 0);
  const uint16_t version = kotgtivn(ctx, type);
  kocunp(ctx, type, 0);
  if (version <= 1) kgesec0(ctx, ctx->kgefac, KOD_E_TABLEVERSION);
  need(ctx, c.row->koudgti, 11)(&cx, c.con->kodmccc, c.con->kodmcsvc, table, schema, schemalen, name, namelen);
}

void kodcgep(kgsmp* ctx, uint8_t index, const korfp* ref, korfp* table) {
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  need(ctx, c.row->koudgep, 12)(&cx, c.con->kodmccc, c.con->kodmcsvc, ref, table);
}

void kodtint(kgsmp* ctx, uint8_t index) { run_plain(ctx, index, &kodmsu_row::koudint, 13); }

void kodtgei(kgsmp* ctx, uint8_t index, uint32_t kind, korfp* ref) {
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  if (kind >= KOD_REQUEST_KINDS) kgesicu(ctx, ctx->kgefac, KOD_E_REQUEST, 1, KGENUM(kind));
  memcpy(ref, kNullRef, sizeof kNullRef);
  need(ctx, c.row->koudgei, 14)(&cx, c.con->kodmccc, c.con->kodmcsvc, kind, ref);
  if ((ref[2] & KORFP_SET) == 0) kgesicu(ctx, ctx->kgefac, KOD_E_REQUEST, 1, KGENUM(kind));
}

void kodtbgt(kgsmp* ctx, uint8_t index) { run_plain(ctx, index, &kodmsu_row::koudbgt, 15); }

void kodtedt(kgsmp* ctx, uint8_t index, uint8_t commit) {
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  need(ctx, c.row->koudedt, 16)(&cx, c.con->kodmccc, c.con->kodmcsvc, commit);
}

int32_t koddgld(kodcx* cx, kocls** load_req, int32_t* last) {
  kodll* list = cx->kodcxlst;
  if (list == nullptr || list->kodllcur >= list->kodllcnt) return 0;
  *load_req = &list->kodllarr[list->kodllcur++];
  *last = list->kodllcur == list->kodllcnt ? 1 : 0;
  return 1;
}

void koddpnp(kodcx* cx, const konam* name, const korfp* ref) {
  kgsmp* ctx = cx->kodcxctx;
  // The REF comes from the server: it must be one and fit the buffer the
  // requester gave.
  if (kokrfpval(ref, KORFP_BUFFER, 0) == 0) kgesin(ctx, ctx->kgefac, "koddpnp2", 0);
  const kodll* list = cx->kodcxlst;
  for (uint32_t i = 0; list != nullptr && i < list->kodllcnt; i++) {
    kocls* s = &list->kodllarr[i];
    if (s->koclsnam == nullptr || s->koclsprf == nullptr || (s->koclsprf[2] & KORFP_SET) != 0) continue;
    if (!same_name(s->koclsnam, name)) continue;
    memcpy(s->koclsprf, ref, korfplen(ref));
    return;
  }
  kgesin(ctx, ctx->kgefac, "koddpnp1", 0);
}

const kopfdo* kodpgcf(kgsmp* ctx) { return kodpgof(ctx); }

const kopfdo* kodpgsf(kgsmp* ctx, uint8_t index) {
  kodcx cx;
  const Call c = begin(ctx, index, &cx);
  if (c.con->kodmcsfd != nullptr) return c.con->kodmcsfd;
  // The descriptor comes from the server and every reader trusts it once
  // kept: it is filled in a buffer of its own and kept only when it passes
  // the full check.
  uint8_t fetched[KOPF_LEN] = {};
  need(ctx, c.row->koudgsf, 17)(&cx, c.con->kodmccc, c.con->kodmcsvc, fetched);
  const int bad = kopfchk(fetched);
  if (bad != KOPFCHK_OK) kgesec1(ctx, ctx->kgefac, KOD_E_PICKLE, KGENUM(bad));
  auto* fdo = static_cast<kopfdo*>(kghalf(ctx, ctx->kgsmup->kgsmug, kopflen(), 1, nullptr, "kodpgsf kopfdo"));
  memcpy(fdo, fetched, KOPF_LEN);
  c.con->kodmcsfd = fdo;
  return fdo;
}

}  // extern "C"
