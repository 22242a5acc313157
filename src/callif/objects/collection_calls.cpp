// The collection, iterator and table calls: each runs one element
// operation of the object layer's collections in the call frame. The
// collection and table calls also serialise on the handles of the
// connection their collection belongs to; the iterator calls only on the
// object environment.
#include "callif/handles/handles.h"
#include "callif/objects/call_frame.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datatypes/collections/collection_context.h"
#include "objects/datatypes/collections/collection_pickling.h"
#include "objects/datatypes/collections/collections.h"
#include "objects/heap/object_heap.h"

namespace {

// The iterator mode of the calls: reading, without the element layouts
// the pickler needs.
constexpr int32_t kUserIterator = 2;

// The frame of the collection and table calls: the handles of the
// collection's connection are taken before the object environment and
// given back after it.
template <typename Op>
int32_t koofcol(kpdEnv *env, kpdErr *err, const kolcol *coll, Op op) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  kpdSvc *svc = coll != nullptr ? koofcnsvc(oenv, coll->collmd_kolcol.con_kolcmd) : nullptr;
  return koofrunsvc(oenv, err, svc, op);
}

// The frame of the iterator calls: the object environment only.
template <typename Op>
int32_t koofitr(kpdEnv *env, kpdErr *err, Op op) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, op, oenv);
}

// The frame of iterator creation and deletion: an argument error is
// recorded rather than signalled, and the operation, which keeps its own
// error frame, answers with a status: 0, or 1 with the error left in the
// kernel error area. No connection's handles are taken.
template <typename Op>
int32_t koofrec(kpdEnv *env, kpdErr *err, Op op) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  kgsmp *const ctx = oenv->pga_vtuenv;
  koofacq(oenv);
  const int32_t status = op(ctx);
  if (status != 0) koocerr(ctx, err);
  koofrel(oenv);
  return status != 0 ? KOOF_ERROR : KOOF_SUCCESS;
}

// Records 21560 with the position when the argument is null; true then.
bool koofrarg(kgsmp *ctx, int32_t position, const void *arg) {
  if (arg != nullptr) return false;
  kgerec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(position));
  return true;
}

// The first or last index of a table; an empty table has none (22166) and
// the caller's index is left as it was.
int32_t koofend(kpdEnv *env, kpdErr *err, kolcol *tbl, int32_t *index, int32_t (*end)(kgsmp *, kolcol *, int32_t *)) {
  return koofcol(env, err, tbl, [&](kgsmp *ctx) {
    koofarg(ctx, 3, tbl);
    koofarg(ctx, 4, index);
    int32_t at = 0;
    if (end(ctx, tbl, &at) == 0) kgesec0(ctx, ctx->kgefac, KOOF_E_NOELEMENT);
    *index = at;
  });
}

// The index after or before another: stored only when there is one; the
// exists flag may be left out.
int32_t koofstep(kpdEnv *env, kpdErr *err, int32_t index, kolcol *tbl, int32_t *out, int32_t *exists,
                 int32_t (*step)(kgsmp *, int32_t, kolcol *, int32_t *)) {
  return koofcol(env, err, tbl, [&](kgsmp *ctx) {
    koofarg(ctx, 4, tbl);
    koofarg(ctx, 5, out);
    int32_t at = 0;
    const int32_t found = step(ctx, index, tbl, &at) != 0 ? 1 : 0;
    if (found != 0) *out = at;
    if (exists != nullptr) *exists = found;
  });
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Collections.

int32_t JQVCollSize(JQVEnv *env, JQVError *err, JQVColl *coll, int32_t *size) {
  return koofcol(env, err, coll, [&](kgsmp *ctx) {
    koofarg(ctx, 3, coll);
    koofarg(ctx, 4, size);
    *size = kolctsz(ctx, coll);
  });
}

// The bound lives with the element storage; a varray known only by its
// REF has none loaded yet, and its metadata holds the same bound.
int32_t JQVCollMax(JQVEnv *, const JQVColl *coll) {
  if (coll == nullptr || coll->collmd_kolcol.coltyp_kolcmd != KOLCTVARY) return 0;
  if (coll->scoll_kolcol != nullptr) return coll->scoll_kolcol->scollmd_kolsdes.umd_kolsmd.max_kolsumd;
  return coll->collmd_kolcol.max_kolcmd;
}

int32_t JQVCollGetElem(JQVEnv *env, JQVError *err, JQVColl *coll, int32_t index, int32_t *exists, void **elem,
                       void **elemind) {
  return koofcol(env, err, coll, [&](kgsmp *ctx) {
    koofarg(ctx, 3, coll);
    koofarg(ctx, 5, exists);
    koofarg(ctx, 6, elem);
    *exists = kolcget(ctx, coll, index, elem, elemind);
  });
}

int32_t JQVCollAssignElem(JQVEnv *env, JQVError *err, int32_t index, const void *elem, const void *elemind,
                          JQVColl *coll) {
  return koofcol(env, err, coll, [&](kgsmp *ctx) {
    koofarg(ctx, 4, elem);
    koofarg(ctx, 6, coll);
    kolcase(ctx, index, elem, elemind, coll);
  });
}

// Serialised on the source's connection.
int32_t JQVCollAssign(JQVEnv *env, JQVError *err, JQVColl *src, JQVColl *tgt) {
  return koofcol(env, err, src, [&](kgsmp *ctx) {
    koofarg(ctx, 3, src);
    koofarg(ctx, 4, tgt);
    kolcasg(ctx, src, tgt);
  });
}

int32_t JQVCollAppend(JQVEnv *env, JQVError *err, const void *elem, const void *elemind, JQVColl *coll) {
  return koofcol(env, err, coll, [&](kgsmp *ctx) {
    koofarg(ctx, 3, elem);
    koofarg(ctx, 5, coll);
    kolcapp(ctx, elem, elemind, coll);
  });
}

int32_t JQVCollTrim(JQVEnv *env, JQVError *err, int32_t count, JQVColl *coll) {
  return koofcol(env, err, coll, [&](kgsmp *ctx) {
    koofarg(ctx, 4, coll);
    kolctrm(ctx, count, coll);
  });
}

// ---------------------------------------------------------------------------
// Iterators.

int32_t JQVIterCreate(JQVEnv *env, JQVError *err, JQVColl *coll, JQVIter **itr) {
  return koofrec(env, err, [&](kgsmp *ctx) -> int32_t {
    if (koofrarg(ctx, 3, coll) || koofrarg(ctx, 4, itr)) return 1;
    kolctx k = {};
    k.gp_kolctx = ctx;
    k.duration_kolctx = coll->collmd_kolcol.duration_kolcmd;
    k.con_kolctx = coll->collmd_kolcol.con_kolcmd;
    uint32_t indexed = 0;
    return kolcpicon(&k, coll, kUserIterator, &indexed, reinterpret_cast<void **>(itr));
  });
}

// A null iterator is accepted: nothing to free.
int32_t JQVIterDelete(JQVEnv *env, JQVError *err, JQVIter **itr) {
  return koofrec(env, err, [&](kgsmp *ctx) -> int32_t {
    if (koofrarg(ctx, 3, itr)) return 1;
    kolctx k = {};
    k.gp_kolctx = ctx;
    if (kolcpidst(&k, *itr) != 0) return 1;
    *itr = nullptr;
    return 0;
  });
}

int32_t JQVIterInit(JQVEnv *env, JQVError *err, JQVColl *coll, JQVIter *itr) {
  return koofitr(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, coll);
    koofarg(ctx, 4, itr);
    kolciit(ctx, coll, itr, 0, 0);
  });
}

int32_t JQVIterGetCurrent(JQVEnv *env, JQVError *err, JQVIter *itr, void **elem, void **elemind) {
  return koofitr(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, itr);
    koofarg(ctx, 4, elem);
    if (kolcicur(ctx, itr, elem, elemind) != 0) kgesec0(ctx, ctx->kgefac, KOOF_E_NOELEMENT);
  });
}

int32_t JQVIterNext(JQVEnv *env, JQVError *err, JQVIter *itr, void **elem, void **elemind, int32_t *eoc) {
  return koofitr(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, itr);
    koofarg(ctx, 4, elem);
    koofarg(ctx, 6, eoc);
    *eoc = kolcinxt(ctx, itr, elem, elemind) != 0 ? 1 : 0;
  });
}

int32_t JQVIterPrev(JQVEnv *env, JQVError *err, JQVIter *itr, void **elem, void **elemind, int32_t *boc) {
  return koofitr(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, itr);
    koofarg(ctx, 4, elem);
    koofarg(ctx, 6, boc);
    *boc = kolciprv(ctx, itr, elem, elemind) != 0 ? 1 : 0;
  });
}

// ---------------------------------------------------------------------------
// Tables.

int32_t JQVTableSize(JQVEnv *env, JQVError *err, JQVTable *tbl, int32_t *size) {
  return koofcol(env, err, tbl, [&](kgsmp *ctx) {
    koofarg(ctx, 3, tbl);
    koofarg(ctx, 4, size);
    *size = kolcsiz(ctx, tbl);
  });
}

int32_t JQVTableExists(JQVEnv *env, JQVError *err, JQVTable *tbl, int32_t index, int32_t *exists) {
  return koofcol(env, err, tbl, [&](kgsmp *ctx) {
    koofarg(ctx, 3, tbl);
    koofarg(ctx, 5, exists);
    *exists = kolcexi(ctx, tbl, index) != 0 ? 1 : 0;
  });
}

int32_t JQVTableDelete(JQVEnv *env, JQVError *err, int32_t index, JQVTable *tbl) {
  return koofcol(env, err, tbl, [&](kgsmp *ctx) {
    koofarg(ctx, 4, tbl);
    kolcdel(ctx, index, tbl);
  });
}

int32_t JQVTableFirst(JQVEnv *env, JQVError *err, JQVTable *tbl, int32_t *index) {
  return koofend(env, err, tbl, index, kolcfst);
}

int32_t JQVTableLast(JQVEnv *env, JQVError *err, JQVTable *tbl, int32_t *index) {
  return koofend(env, err, tbl, index, kolclst);
}

int32_t JQVTableNext(JQVEnv *env, JQVError *err, int32_t index, JQVTable *tbl, int32_t *next, int32_t *exists) {
  return koofstep(env, err, index, tbl, next, exists, kolcnxt);
}

int32_t JQVTablePrev(JQVEnv *env, JQVError *err, int32_t index, JQVTable *tbl, int32_t *prev, int32_t *exists) {
  return koofstep(env, err, index, tbl, prev, exists, kolcprv);
}

}  // extern "C"
