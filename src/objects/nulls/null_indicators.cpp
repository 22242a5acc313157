// Reading, setting and checking the indicators of a null structure through
// the pickler's accessors of the null description, with the transition
// table that keeps nested objects consistent.
#include "objects/cache/object_cache.h"
#include "objects/datamgr/local_format.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/object_instances.h"
#include "objects/nulls/null_structures.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/types/type_accessors.h"

extern "C" const uint8_t konxtable[16] = {0, 4, 1, 1, 3, 0, 1, 2, 1, 1, 0, 1, 3, 2, 1, 0};

namespace {

enum Action : uint8_t { kUnchanged = 0, kRefused = 1, kSet = 2, kSetDirect = 3, kSetAll = 4 };

// The null description of one operation, with the layout it reads through:
// the caller's, or one made for the operation and dropped at its end.
struct Access {
  kgsmp* ctx;
  kopectx* pctx;
  const koptds* nds;
  const kopfdo* fdo;
  const koplds* lds;
  koplds* made;
  void* pinned;                  // the type an access record named, pinned for the operation
  uint16_t positions;
};

// A cached type object given in place of a null description lends its
// own; anything else given as one is refused (21710).
const koptds* type_description(kgsmp* ctx, const void* tdo) {
  kocdsci(ctx, tdo);
  const koptds* nds = kotgtntds(ctx, tdo);
  if (nds == nullptr) kgesicu(ctx, ctx->kgefac, KOH_E_NULL, 1, KGENUM(0));
  return nds;
}

// The null description an operation reads: a type object's, the type an
// access record names by REF (pinned for the operation, and unpinned by
// close), or the one given.
const koptds* description(Access* a, kgsmp* ctx, const void* tdo, const kopoacc* acc, const koptds* nds) {
  a->pinned = nullptr;
  if (tdo != nullptr) return type_description(ctx, tdo);
  if (acc == nullptr || acc->tref_kopoacc == nullptr) return nds;
  korfc rec = {};
  rec.korfccon = acc->con_kopoacc;
  rec.korfcrfp = const_cast<korfp*>(acc->tref_kopoacc);
  a->pinned = kocpin(ctx, &rec, KOC_PIN_ANY, 0, KOHD_SESSION, KOHD_CALL, KOC_LOCK_NONE, 0);
  const koptds* own = kotgtntds(ctx, a->pinned);
  if (own == nullptr) {
    kocunp(ctx, a->pinned, 0);
    a->pinned = nullptr;
    kgesicu(ctx, ctx->kgefac, KOH_E_NULL, 1, KGENUM(0));
  }
  return own;
}

void open(Access* a, kgsmp* ctx, const koptds* nds, const kopfdo* fdo, const koplds* lds) {
  a->ctx = ctx;
  a->pctx = kopugp(ctx)->ctx_kopug;
  a->nds = nds;
  a->fdo = fdo;
  a->lds = lds;
  a->made = nullptr;
  if (a->fdo == nullptr) a->fdo = kodpgof(ctx);
  a->positions = koptgna(nds);
  if (lds == nullptr) {
    a->made = kopligen(a->pctx, nds, a->fdo);
    if (a->made == nullptr) kgesicu(ctx, ctx->kgefac, KOH_E_CALLBACK, 0);
    a->lds = a->made;
  }
}

void close(Access* a) {
  if (a->made != nullptr) koplidst(a->pctx, a->made);
  a->made = nullptr;
  if (a->pinned != nullptr) kocunp(a->ctx, a->pinned, 0);
  a->pinned = nullptr;
}

void check_position(Access* a, uint16_t pos) {
  if (pos == 0 || pos > a->positions) {
    close(a);
    kgesicu(a->ctx, a->ctx->kgefac, KON_E_POSITION, 2, KGENUM(pos), KGENUM(a->positions));
  }
}

// Checks the type argument, opens the access and checks the position the
// operation starts at.
void begin(Access* a, kgsmp* ctx, const void* tdo, const kopoacc* acc, const koptds* nds, const kopfdo* fdo,
           const koplds* lds, uint16_t pos) {
  nds = description(a, ctx, tdo, acc, nds);
  open(a, ctx, nds, fdo, lds);
  check_position(a, pos);
}

int16_t get(const Access* a, const void* ns, uint16_t pos) {
  int16_t v = 0;
  kopedga(a->pctx, a->nds, a->fdo, a->lds, ns, pos, &v);
  return v;
}

void set(const Access* a, void* ns, uint16_t pos, int16_t v) { kopedsa(a->pctx, a->nds, a->fdo, a->lds, ns, pos, &v); }

uint16_t span(const Access* a, uint16_t pos) { return koptgnds(a->nds, pos); }

// Every position inside the entry at pos.
void fill_inside(const Access* a, void* ns, uint16_t pos, int16_t v) {
  const uint32_t end = static_cast<uint32_t>(pos) + span(a, pos);
  for (uint32_t q = pos + 1u; q < end; q++) set(a, ns, static_cast<uint16_t>(q), v);
}

// Each direct position inside the entry at pos, stepping over embedded
// objects by their spans.
void fill_direct(const Access* a, void* ns, uint16_t pos, int16_t v) {
  const uint32_t end = static_cast<uint32_t>(pos) + span(a, pos);
  for (uint32_t q = pos + 1u; q < end; q += span(a, static_cast<uint16_t>(q))) {
    set(a, ns, static_cast<uint16_t>(q), v);
  }
}

bool consistent(const Access* a, const void* ns, uint16_t pos) {
  const uint16_t n = span(a, pos);
  if (n <= 1) return true;
  const uint32_t end = static_cast<uint32_t>(pos) + n;
  const int16_t v = get(a, ns, pos);
  if (v == KON_NULL || v == KON_PARENTNULL) {
    for (uint32_t q = pos + 1u; q < end; q++) {
      if (get(a, ns, static_cast<uint16_t>(q)) != KON_PARENTNULL) return false;
    }
    return true;
  }
  if (v != KON_NOTNULL && v != KON_NEVERNULL) return false;
  for (uint32_t q = pos + 1u; q < end; q += span(a, static_cast<uint16_t>(q))) {
    const uint16_t at = static_cast<uint16_t>(q);
    if (get(a, ns, at) == KON_PARENTNULL) return false;
    if (span(a, at) > 1 && !consistent(a, ns, at)) return false;
  }
  return true;
}

// Makes the entry at pos not null, and the embedded objects inside it
// that are next in the sorted list, recursively.
void make_present(const Access* a, void* ns, uint16_t pos, const uint16_t* list, uint16_t count, uint16_t* at) {
  set(a, ns, pos, KON_NOTNULL);
  while (*at < count && list[*at] <= pos) ++*at;
  const uint32_t end = static_cast<uint32_t>(pos) + span(a, pos);
  for (uint32_t q = pos + 1u; q < end; q += span(a, static_cast<uint16_t>(q))) {
    const uint16_t p = static_cast<uint16_t>(q);
    while (*at < count && list[*at] < p) ++*at;
    if (*at < count && list[*at] == p) {
      make_present(a, ns, p, list, count, at);
      continue;
    }
    set(a, ns, p, KON_NULL);
    fill_inside(a, ns, p, KON_PARENTNULL);
  }
}

}  // namespace

extern "C" {

int32_t kongonu(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, uint16_t pos,
                const void* ns, int16_t* place) {
  (void)con;
  Access a;
  begin(&a, ctx, tdo, nullptr, nds, fdo, nullptr, pos);
  *place = get(&a, ns, pos);
  close(&a);
  return KON_DONE;
}

int32_t konsonu(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, uint16_t pos,
                void* ns, int16_t value) {
  (void)con;
  if (value < KON_NEVERNULL || value > KON_NOTNULL) {
    if (tdo != nullptr) type_description(ctx, tdo);
    return KON_REFUSED;
  }
  Access a;
  begin(&a, ctx, tdo, nullptr, nds, fdo, nullptr, pos);
  const int16_t old = get(&a, ns, pos);
  // An indicator outside the four states has no row in the table.
  const uint8_t action =
      old < KON_NEVERNULL || old > KON_NOTNULL ? static_cast<uint8_t>(kRefused) : konxtable[4 * -old + -value];
  switch (action) {
    case kSet:
      set(&a, ns, pos, value);
      break;
    case kSetDirect:
      set(&a, ns, pos, value);
      if (old == KON_NULL) fill_direct(&a, ns, pos, KON_NULL);
      break;
    case kSetAll:
      set(&a, ns, pos, value);
      fill_inside(&a, ns, pos, KON_PARENTNULL);
      break;
    default:
      break;
  }
  close(&a);
  return action == kRefused ? KON_REFUSED : KON_DONE;
}

void konino(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, void* ns) {
  konsonu(ctx, con, tdo, nds, fdo, 1, ns, KON_NULL);
}

int32_t konano(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, void* ns) {
  (void)con;
  Access a;
  begin(&a, ctx, tdo, nullptr, nds, fdo, nullptr, 1);
  set(&a, ns, 1, KON_NOTNULL);
  fill_direct(&a, ns, 1, KON_NULL);
  close(&a);
  return KON_DONE;
}

int32_t konacno(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo,
                const koplds* lds, void* ns, const uint16_t* list, uint16_t count) {
  (void)con;
  Access a;
  begin(&a, ctx, tdo, nullptr, nds, fdo, lds, 1);
  uint16_t at = 0;
  make_present(&a, ns, 1, list, list != nullptr ? count : 0, &at);
  close(&a);
  return KON_DONE;
}

int32_t konpno(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo,
               const koplds* lds, void* ns) {
  (void)con;
  Access a;
  begin(&a, ctx, tdo, nullptr, nds, fdo, lds, 1);
  if (get(&a, ns, 1) == KON_NULL) fill_inside(&a, ns, 1, KON_PARENTNULL);
  close(&a);
  return KON_DONE;
}

void konvno(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, const void* ns,
            uint8_t* place) {
  koncvd(ctx, con, tdo, nds, fdo, ns, 1, place);
}

void koncvd(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, const void* ns,
            uint16_t pos, uint8_t* place) {
  (void)con;
  Access a;
  begin(&a, ctx, tdo, nullptr, nds, fdo, nullptr, pos);
  *place = consistent(&a, ns, pos) ? KON_CONSISTENT : KON_INCONSISTENT;
  close(&a);
}

int32_t konpvo(kgsmp* ctx, const kopoacc* acc, const koptds* nds, const kopfdo* fdo, const koplds* lds,
               void* ns, uint16_t pos, int16_t value) {
  Access a;
  begin(&a, ctx, nullptr, acc, nds, fdo, lds, pos);
  fill_inside(&a, ns, pos, value);
  close(&a);
  return KON_DONE;
}

int32_t konavo(kgsmp* ctx, const kopoacc* acc, const koptds* nds, const kopfdo* fdo, void* ns, uint16_t pos,
               int16_t value) {
  Access a;
  begin(&a, ctx, nullptr, acc, nds, fdo, nullptr, pos);
  fill_direct(&a, ns, pos, value);
  close(&a);
  return KON_DONE;
}

void kongnp(kgsmp* ctx, uint8_t con, const void* tdo, uint16_t pos, void* ns, int16_t** place) {
  (void)ctx, (void)con, (void)tdo;
  *place = pos == 0 ? nullptr : static_cast<int16_t*>(ns) + (pos - 1);
}

}  // extern "C"
