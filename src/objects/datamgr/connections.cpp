// The switch table, the data manager's parts of the generic context, and
// the connection table: indices handed out lowest first from the next-free
// hint, connection records in blocks of 16 made on first need.
#include <string.h>

#include "objects/datamgr/client_data_manager.h"
#include "objects/datamgr/datamgr_internal.h"

extern "C" {

// The client's one data manager; its callbacks carry each operation to the
// server over the call layer.
const kodmsu_row kodmsu[] = {
    {"TUMBIX", koudger, koudpdc, koudcon, koudtrm, koudini, koudnwp, koudpvl, koudn2p, koudlod, koudfls, koudgti,
     koudgep, koudint, koudgei, koudbgt, koudedt, koudgsf},
    {},
};

}  // extern "C"

namespace kod {

// Looks an index up without allocating: index 37 is slot 5 of block 2. Null comes back for an
// unused slot, a block not yet made, a missing user part, and 255, which would otherwise land on
// the last slot of the last block.
kodmc* slot_of(kgsmp* ctx, uint8_t index) {
  if (index == KODM_NOCONNECTION) return nullptr;
  kodou* ou = kodoup(ctx);
  if (ou == nullptr) return nullptr;
  kodmb* b = ou->kodoublk[index / KODM_SLOTS];
  return b != nullptr ? (*b)[index % KODM_SLOTS] : nullptr;
}

// For callers that can't go on without a connection: an empty slot raises KOD_E_NOCONNECTION with
// the index as its argument.
kodmc* connection(kgsmp* ctx, uint8_t index) {
  kodmc* c = slot_of(ctx, index);
  if (c == nullptr) kgesec1(ctx, ctx->kgefac, KOD_E_NOCONNECTION, KGENUM(index));
  return c;
}

const kodmsu_row* row_of(kgsmp* ctx, const kodmc* c) { return &kodopp(ctx)->kodoptab[c->kodmcrow]; }

// The slot is the callback's number in kodmsu_row, counting the name as 0, so 3 reports a missing
// koudcon.
[[noreturn]] void no_callback(kgsmp* ctx, uint32_t slot) { kgesicu(ctx, ctx->kgefac, KOD_E_NOCALLBACK, 1, KGENUM(slot)); }

}  // namespace kod

namespace {

// Unlike slot_of, makes a missing block. The new block has to come back zeroed, because a null
// slot is what marks an index as free.
kodmc** place_of(kgsmp* ctx, kodou* ou, uint8_t index) {
  kodmb*& b = ou->kodoublk[index / KODM_SLOTS];
  if (b == nullptr) {
    b = static_cast<kodmb*>(kghalf(ctx, ctx->kgsmup->kgsmug, sizeof(kodmb), 1, nullptr, "kodmcon kodmc"));
  }
  return &(*b)[index % KODM_SLOTS];
}

// Every index below the hint is taken, so the search can start there. A missing block counts as
// free, since place_of makes it later. With the hint at 255 the loop doesn't run and the table is
// reported full.
uint8_t free_index(kgsmp* ctx, const kodou* ou) {
  for (uint32_t i = ou->kodouhnt; i < KODM_NOCONNECTION; i++) {
    const kodmb* b = ou->kodoublk[i / KODM_SLOTS];
    if (b == nullptr || (*b)[i % KODM_SLOTS] == nullptr) return static_cast<uint8_t>(i);
  }
  kgesec0(ctx, ctx->kgefac, KOD_E_TABLEFULL);
}

// Connects the new record; kept in a function of its own so that the jump
// back on an error finds none of the caller's locals changed.
void connect(kgsmp* ctx, kodmc* c, uint8_t index) {
  const kodmsu_row* row = kod::row_of(ctx, c);
  if (row->koudcon == nullptr) kod::no_callback(ctx, 3);
  kodcx cx = {};
  cx.kodcxctx = ctx;
  cx.kodcxcon = index;
  row->koudcon(&cx, c->kodmcsvc, &c->kodmccc);
  // Reached only when koudcon returned normally; an error there jumps straight back to kodmcon.
  kocecn(ctx, index);
}

}  // namespace

extern "C" {

void kodosgi(kgsmp* ctx) {
  kgsms* sga = ctx->kgsmsp;
  // An existing shared part is kept, so repeated calls are harmless.
  if (sga->kodosa == nullptr) sga->kodosa = kghalp(ctx, sga->kgsmsg, sizeof(kodos), 1, nullptr, "kodosgi kodos");
}

void kodopgi(kgsmp* ctx, const kodmsu_row* table) {
  size_t rows = 0;
  while (table[rows].kodmsnam != nullptr) rows++;
  auto* op = static_cast<kodop*>(kghalp(ctx, ctx->kgsmpg, sizeof(kodop), 1, nullptr, "kodopgi kodop"));
  op->kodoptab = table;
  // One process-context word per row, null until koddgpdc fills it; an empty table still gets one
  // word, avoiding a zero-size request.
  op->kodoppdc = static_cast<void**>(
      kghalp(ctx, ctx->kgsmpg, (rows != 0 ? rows : 1) * sizeof(void*), 1, nullptr, "kodopgi kodmd"));
  ctx->kodopa = op;
}

void kodougi(kgsmp* ctx) {
  ctx->kgsmup->kodoua = kghalp(ctx, ctx->kgsmup->kgsmug, sizeof(kodou), 1, nullptr, "kodougi kodou");
}

// Zero is a valid hint whatever slots are in use; it only makes the next search longer.
void kodoini(kgsmp* ctx) { kodoup(ctx)->kodouhnt = 0; }

void kodmcon(kgsmp* ctx, void* svc, const char* name, uint32_t namelen, uint8_t* index) {
  const kodmsu_row* table = kodopp(ctx)->kodoptab;
  uint32_t row = 0;
  while (table[row].kodmsnam != nullptr && strncmp(table[row].kodmsnam, name, namelen) != 0) row++;
  if (table[row].kodmsnam == nullptr) kgesec0(ctx, ctx->kgefac, KOD_E_NOMANAGER);
  kodou* ou = kodoup(ctx);
  const uint8_t i = free_index(ctx, ou);
  kodmc** place = place_of(ctx, ou, i);
  auto* c = static_cast<kodmc*>(kghalf(ctx, ctx->kgsmup->kgsmug, sizeof(kodmc), 1, nullptr, "kodmcon kodmc"));
  c->kodmcsvc = svc;
  c->kodmcrow = static_cast<uint8_t>(row);
  *place = c;
  // The record is in its slot before connect runs, because callbacks receive just the index and
  // helpers such as koddgpdc find the record through it.
  ou->kodouhnt = static_cast<uint8_t>(i + 1);
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    connect(ctx, c, i);
    kgefrpop(ctx, &fr);
  } else {
    // Undoes the failed connection: the record is freed, its slot emptied and the hint put back to
    // this index, then the error is passed on.
    kodmc** again = place_of(ctx, kodoup(ctx), i);
    kghfrf(ctx, ctx->kgsmup->kgsmug, *again, "kodmcon kodmc");
    *again = nullptr;
    kodoup(ctx)->kodouhnt = i;
    kgerse(ctx);
  }
  *index = i;
}

// Scans all 255 indices, since disconnecting can leave gaps; 255 means no connection uses this
// service context.
uint8_t kodmgcn(kgsmp* ctx, const void* svc) {
  for (uint32_t i = 0; i < KODM_NOCONNECTION; i++) {
    const kodmc* c = kod::slot_of(ctx, static_cast<uint8_t>(i));
    if (c != nullptr && c->kodmcsvc == svc) return static_cast<uint8_t>(i);
  }
  return KODM_NOCONNECTION;
}

void* kodmgcc(kgsmp* ctx, uint8_t index) {
  const kodmc* c = kod::slot_of(ctx, index);
  return c != nullptr ? c->kodmcsvc : nullptr;
}

void kodmtrm(kgsmp* ctx, uint8_t index) {
  kodmc* c = kod::connection(ctx, index);
  // Both this call and koudtrm run while the record is still in its slot, so the index still
  // resolves for them.
  koctcn(ctx, index);
  const kodmsu_row* row = kod::row_of(ctx, c);
  if (row->koudtrm == nullptr) kod::no_callback(ctx, 4);
  kodcx cx = {};
  cx.kodcxctx = ctx;
  cx.kodcxcon = index;
  row->koudtrm(&cx, c->kodmccc, c->kodmcsvc);
  kodou* ou = kodoup(ctx);
  // Lowers the hint only, keeping every index below it in use: freeing 3 with the hint at 7 gives
  // 3, freeing 9 leaves 7.
  if (index < ou->kodouhnt) ou->kodouhnt = index;
  if (c->kodmcsfd != nullptr) kghfrf(ctx, ctx->kgsmup->kgsmug, c->kodmcsfd, "kodmcon kodmgsfd");
  kghfrf(ctx, ctx->kgsmup->kgsmug, c, "kodmcon kodmc");
  *place_of(ctx, ou, index) = nullptr;
}

// Names over 30 bytes are cut, so 34 bytes store 30. No terminator is kept; the length alone marks
// the end.
void kodossh(kgsmp* ctx, uint8_t index, const char* name, uint32_t len) {
  kodmc* c = kod::connection(ctx, index);
  const uint32_t n = len < KODM_SCHEMA ? len : KODM_SCHEMA;
  memcpy(c->kodmcsch, name, n);
  c->kodmcscl = static_cast<uint8_t>(n);
}

// The caller's buffer must have room for up to KODM_SCHEMA bytes; the incoming *len is not read,
// and no terminator is written.
void kodosch(kgsmp* ctx, uint8_t index, char* place, uint32_t* len) {
  const kodmc* c = kod::connection(ctx, index);
  memcpy(place, c->kodmcsch, c->kodmcscl);
  *len = c->kodmcscl;
}

void kodoepn(kgsmp* ctx, uint8_t index, const char** text, uint32_t* len, uint32_t* pos) {
  *text = nullptr;
  *len = 0;
  *pos = 0;
  const kodmc* c = kod::connection(ctx, index);
  const kodmsu_row* row = kod::row_of(ctx, c);
  // A row without this callback is not an error here: the caller gets the null text and zero
  // lengths set above.
  if (row->koudger == nullptr) return;
  kodcx cx = {};
  cx.kodcxctx = ctx;
  cx.kodcxcon = index;
  row->koudger(&cx, c->kodmccc, c->kodmcsvc, text, len, pos);
}

// The process context belongs to the switch row, so connections of the same row share it. The
// first call has koudpdc fill the row's word, and later calls return it directly.
void* koddgpdc(kodcx* cx) {
  kgsmp* ctx = cx->kodcxctx;
  const kodmc* c = kod::connection(ctx, cx->kodcxcon);
  kodop* op = kodopp(ctx);
  void** place = &op->kodoppdc[c->kodmcrow];
  if (*place == nullptr) {
    const kodmsu_row* row = kod::row_of(ctx, c);
    if (row->koudpdc == nullptr) kod::no_callback(ctx, 2);
    row->koudpdc(cx, c->kodmccc, place);
  }
  return *place;
}

}  // extern "C"
