// The type calls that work on descriptors already pinned (or on the
// session's version table): the iterators, the collection size, a method's
// result, the version table and most value calls lock only the object
// environment; the look-ups of attributes, methods, parameters and element
// types, and the attribute and method counts, first take the handles of
// the descriptor's connection.
#include "morvex/type_calls.h"

#include "callif/objects/call_frame.h"
#include "objects/cache/object_cache.h"
#include "objects/heap/object_heap.h"
#include "objects/types/type_accessors.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_records.h"

// The iterator: the type and the next attribute and method positions.
struct JQVTypeIter {
  // The iterator keeps this pointer and nothing more of the type: JQVTypeIterFree gives back only
  // the iterator's own block, so the descriptor has to stay valid for as long as the iterator is
  // stepped.
  JQVType *tdo;
  // Positions count from 1. This one is passed to kotgabp as it stands and grows only after a step
  // that delivered an element.
  uint32_t attr;
  // Kept apart from attr, so one iterator can walk attributes and methods in turns without either
  // walk disturbing the other.
  uint32_t meth;
};

namespace {

constexpr uint16_t kIteratorDuration = KOHD_DEFAULT;
// Given both to the allocation in JQVTypeIterNew and to the free in JQVTypeIterFree; keep the two
// on the same text.
constexpr const char kIteratorComment[] = "JQV iterator";

enum {
  kNotCollection = 22316,  // JQVTypeCollElem on a type that is not a named collection
  kNotVarray = 22318,   // JQVTypeCollSize on a type that is not a varray
  kNoResult = 22321,    // JQVTypeResult on a method without a result
  kKotError = 600,      // an accessor answered with a code the call does not expect
};

// A length argument that must not be 0.
void nonzero(kgsmp *ctx, int32_t position, uint32_t length) {
  // The callers go on as if the length were good once this returns, so they rely on the raise
  // leaving the call body. The position becomes the error's number argument: a namelen of 0 in
  // JQVTypeAttrByName is reported as argument 5.
  if (length == 0) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(position));
}

// An accessor's unexpected answer.
void kot_error(kgsmp *ctx, int32_t code) {
  // Static storage keeps the text in place after the raise has left this function. The length
  // passed excludes the terminating zero: sizeof is 10, so 9 characters go into the error.
  static constexpr char kText[] = "KOT error";
  kgesec2(ctx, ctx->kgefac, kKotError, KGETXT(kText, sizeof kText - 1), KGENUM(code));
}

// A status call that locks only the object environment.
template <typename Op>
int32_t status_call(JQVEnv *env, JQVError *err, Op op) {
  vtuenv *oenv = nullptr;
  // A non-zero answer ends the call before op runs, so op can count on an object environment and
  // needs to check only the call's own arguments, from the third on.
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  return koofrun(oenv, err, op);
}

// A value call: the accessor's value under the object environment's mutex,
// with no frame of its own; 0 without the handles or an object environment.
template <typename T, typename F>
T value_call(JQVEnv *env, JQVError *err, F read) {
  // T{} is 0 for the numeric calls and null for the text calls. Nothing is written to err here, so
  // a caller can't tell this answer from an accessor's real 0 or null.
  if (env == nullptr || err == nullptr) return T{};
  vtuenv *oenv = koofenv(env);
  if (oenv == nullptr) return T{};
  // The release follows the read in a straight line, so a reader passed in has to return normally
  // for the mutex to be given back. Calls whose body can raise go through koofrun or koofrunsvc
  // instead.
  koofacq(oenv);
  const T v = read(oenv->pga_vtuenv);
  koofrel(oenv);
  return v;
}

// The service context of a cached descriptor's connection, or null; the
// descriptor is read under the object environment's mutex.
kpdSvc *descriptor_svc(vtuenv *oenv, const void *descriptor) {
  // A null descriptor is not reported here: locked_call goes on with a null service context, and
  // the koofarg check in the call's body then names the argument.
  if (descriptor == nullptr) return nullptr;
  koofacq(oenv);
  const kocds *d = kocdsof(descriptor);
  const bool cached = d != nullptr && d->kocdscon != nullptr;
  // The connection number is copied out while the mutex is held, because the descriptor's cache
  // records are not looked at again after the release. The 0 for an uncached descriptor is only a
  // filler; the return below tests cached, not con.
  const uint8_t con = cached ? d->kocdscon->koccncon : 0;
  koofrel(oenv);
  return cached ? koofcnsvc(oenv, con) : nullptr;
}

// A status call that takes the handles of the descriptor's connection
// before the object environment.
template <typename Op>
int32_t locked_call(JQVEnv *env, JQVError *err, const void *descriptor, Op op) {
  vtuenv *oenv = nullptr;
  if (const int32_t rc = koofbeg(env, err, &oenv); rc != 0) return rc;
  // descriptor_svc has taken and released the environment's mutex by the time koofrunsvc starts.
  // That gap is needed: the handles come before the object environment in the lock order, so the
  // mutex can't be held while they are being taken.
  return koofrunsvc(oenv, err, descriptor_svc(oenv, descriptor), op);
}

// A look-up by name: 22305 names what was not found; other unexpected
// answers are KOT errors.
void by_name(kgsmp *ctx, int32_t code, const char *name, uint32_t len) {
  // Code 0 passes through both tests, and the caller then stores what it found. Any other code
  // raises, which is why the callers write their output only after this returns.
  if (code == KOTG_E_NONAME) kgesec1(ctx, ctx->kgefac, KOTG_E_NONAME, KGETXT(name, len));
  if (code != 0) kot_error(ctx, code);
}

// The map or order method of a type; 22315 names the type that has none.
template <typename Get>
int32_t flagged_method(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeMethod **mdo, Get get) {
  return locked_call(env, err, tdo, [&](kgsmp *ctx) {
    // These checks come before get runs, and the result waits in a local until its code has been
    // accepted, so a failed look-up leaves *mdo as the caller had it.
    koofarg(ctx, 3, tdo);
    koofarg(ctx, 4, mdo);
    void *found = nullptr;
    const int32_t code = get(ctx, &found);
    if (code == KOTG_E_NOMAPORDER) {
      uint32_t len = 0;
      // The name is fetched only for the error text. A type without a name gives an empty string,
      // so KGETXT is not handed a null pointer.
      const char *name = kotgtme(ctx, tdo, &len);
      kgesec1(ctx, ctx->kgefac, KOTG_E_NOMAPORDER, KGETXT(name != nullptr ? name : "", len));
    }
    if (code != 0) kot_error(ctx, code);
    *mdo = static_cast<JQVTypeMethod *>(found);
  });
}

// An iterator step: the element at the next position, which then moves on;
// JQV_NO_DATA past the end, the position left as it was.
template <typename Get>
int32_t step(JQVEnv *env, JQVError *err, JQVTypeIter *iter, void *out, bool attributes, Get get) {
  // The end of the walk is not an error, so it is not raised: it leaves the body through this
  // variable, while raised errors come back in rc.
  int32_t status = 0;
  const int32_t rc = status_call(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, iter);
    koofarg(ctx, 4, out);
    // A named collection has no attribute walk: it ends at the first step, without calling get or
    // moving attr. The test is skipped for methods, so the same iterator can still deliver those.
    if (attributes && kotgttc(ctx, iter->tdo) == KOTTC_NAMEDCOLL) {
      status = JQV_NO_DATA;
      return;
    }
    // A reference, so the increment at the end changes the iterator itself. For a type with two
    // attributes, the steps at positions 1 and 2 succeed and leave attr at 3; the third gets
    // KOTG_E_POSITION and answers JQV_NO_DATA with attr still 3, as does each later step until
    // JQVTypeIterSet.
    uint32_t &position = attributes ? iter->attr : iter->meth;
    const int32_t code = get(ctx, position);
    if (code == KOTG_E_POSITION) {
      status = JQV_NO_DATA;
      return;
    }
    if (code != 0) kot_error(ctx, code);
    // Comes last on purpose: an error raised above skips it, and the next call tries the same
    // position again.
    ++position;
  });
  // A raised error wins over status, which is meaningful only when the body ran to its end.
  return rc != 0 ? rc : status;
}

}  // namespace

extern "C" {

int32_t JQVTypeIterNew(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeIter **iter) {
  return status_call(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, tdo);
    koofarg(ctx, 4, iter);
    // The block is filled before *iter is set, so an allocation that raises leaves the caller's
    // pointer unchanged. The caller owns the iterator and ends it with JQVTypeIterFree.
    auto *it = static_cast<JQVTypeIter *>(
        kohalm(ctx, sizeof(JQVTypeIter), kIteratorDuration, kIteratorComment, nullptr, nullptr));
    *it = JQVTypeIter{tdo, 1, 1};
    *iter = it;
  });
}

// Rewinds an existing iterator without allocating: both positions go back to 1, and the type may
// be a different one from before.
int32_t JQVTypeIterSet(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeIter *iter) {
  return status_call(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, tdo);
    koofarg(ctx, 4, iter);
    *iter = JQVTypeIter{tdo, 1, 1};
  });
}

int32_t JQVTypeIterFree(JQVEnv *env, JQVError *err, JQVTypeIter *iter) {
  return status_call(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, iter);
    // Only the iterator's block is freed. The caller's pointer is passed by value and still holds
    // the old address afterwards, so it must not be used again.
    kohfrm(ctx, iter, kIteratorComment, nullptr, nullptr);
  });
}

int32_t JQVTypeAttrNext(JQVEnv *env, JQVError *err, JQVTypeIter *iter, JQVTypeElem **ado) {
  // iter->tdo is read inside the callback, which step calls only after it has checked iter and
  // ado.
  return step(env, err, iter, ado, true, [&](kgsmp *ctx, uint32_t position) {
    void *found = nullptr;
    const int32_t code = kotgabp(ctx, iter->tdo, position, &found);
    // Written only on success: when the walk ends, *ado still holds the element of the previous
    // step, so loops must test the status and not the pointer.
    if (code == 0) *ado = static_cast<JQVTypeElem *>(found);
    return code;
  });
}

int32_t JQVTypeMethodNext(JQVEnv *env, JQVError *err, JQVTypeIter *iter, JQVTypeMethod **mdo) {
  return step(env, err, iter, mdo, false, [&](kgsmp *ctx, uint32_t position) {
    void *found = nullptr;
    const int32_t code = kotgmbp(ctx, iter->tdo, position, &found);
    if (code == 0) *mdo = static_cast<JQVTypeMethod *>(found);
    return code;
  });
}

int32_t JQVTypeCollSize(JQVEnv *env, JQVError *err, JQVType *tdo, uint32_t *count) {
  return status_call(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, tdo);
    koofarg(ctx, 4, count);
    // The order matters: the collection's own code is asked for only once the type is known to be
    // a named collection. A named collection of another kind passes the first test and fails the
    // second, with the same error.
    if (kotgttc(ctx, tdo) != KOTTC_NAMEDCOLL || kotgdttc(ctx, tdo) != KOTTC_VARRAY) {
      kgesec0(ctx, ctx->kgefac, kNotVarray);
    }
    *count = kotgcne(ctx, tdo);
  });
}

int32_t JQVTypeResult(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo, JQVTypeElem **ado) {
  return status_call(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, mdo);
    koofarg(ctx, 4, ado);
    // The flag is tested first so that a method without a result gets its own error number, 22321,
    // and not the general KOT error that a failing kotgrbp would lead to.
    if ((mdo->kotmdflg & KOTMD_F_NORESULT) != 0) kgesec0(ctx, ctx->kgefac, kNoResult);
    void *found = nullptr;
    const int32_t code = kotgrbp(ctx, mdo, 0, &found);
    if (code != 0) kot_error(ctx, code);
    *ado = static_cast<JQVTypeElem *>(found);
  });
}

int32_t JQVTypeVTInit(JQVEnv *env, JQVError *err) {
  return status_call(env, err, [&](kgsmp *ctx) { kotvini(ctx); });
}

int32_t JQVTypeVTInsert(JQVEnv *env, JQVError *err, const char *schema, uint32_t schemalen, const char *name,
                        uint32_t namelen, const char *version, uint32_t versionlen) {
  // The schema and its length go to kotvins unchecked, unlike the name and the version, which must
  // both be present and not empty.
  return status_call(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 4, name);
    nonzero(ctx, 5, namelen);
    koofarg(ctx, 6, version);
    nonzero(ctx, 7, versionlen);
    kotvins(ctx, schema, schemalen, name, namelen, version, versionlen);
  });
}

int32_t JQVTypeVTSelect(JQVEnv *env, JQVError *err, const char *schema, uint32_t schemalen, const char *name,
                        uint32_t namelen, const char **version, uint32_t *versionlen, uint16_t *internal) {
  return status_call(env, err, [&](kgsmp *ctx) {
    koofarg(ctx, 4, name);
    nonzero(ctx, 5, namelen);
    const kotvr *found = kotvsel(ctx, schema, schemalen, name, namelen);
    // A type missing from the version table raises nothing and leaves all three outputs untouched.
    // Callers that need to notice this should preset them.
    if (found == nullptr) return;
    // Each output is optional. The text is the table's own string, not a copy, so the caller must
    // not free it; an entry without a version name gives null and length 0.
    if (version != nullptr) *version = found->kotvrnam != nullptr ? found->kotvrnam->data_kolvstr : nullptr;
    if (versionlen != nullptr) *versionlen = found->kotvrnam != nullptr ? found->kotvrnam->len_kolvstr : 0;
    if (internal != nullptr) *internal = found->kotvrivn;
  });
}

int32_t JQVTypeAttrByName(JQVEnv *env, JQVError *err, JQVType *tdo, const char *name, uint32_t namelen,
                          JQVTypeElem **ado) {
  return locked_call(env, err, tdo, [&](kgsmp *ctx) {
    koofarg(ctx, 3, tdo);
    koofarg(ctx, 4, name);
    nonzero(ctx, 5, namelen);
    koofarg(ctx, 6, ado);
    void *found = nullptr;
    // The look-up runs first, as an argument of by_name, so found is already set when the code is
    // judged.
    by_name(ctx, kotgabn(ctx, tdo, name, namelen, &found), name, namelen);
    *ado = static_cast<JQVTypeElem *>(found);
  });
}

int32_t JQVTypeMethodByName(JQVEnv *env, JQVError *err, JQVType *tdo, const char *name, uint32_t namelen,
                            JQVTypeMethod **mdo) {
  return locked_call(env, err, tdo, [&](kgsmp *ctx) {
    koofarg(ctx, 3, tdo);
    koofarg(ctx, 4, name);
    nonzero(ctx, 5, namelen);
    koofarg(ctx, 6, mdo);
    void *found = nullptr;
    by_name(ctx, kotgmbn(ctx, tdo, name, namelen, &found), name, namelen);
    *mdo = static_cast<JQVTypeMethod *>(found);
  });
}

int32_t JQVTypeParamByPos(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo, uint32_t position, JQVTypeElem **ado) {
  return locked_call(env, err, mdo, [&](kgsmp *ctx) {
    koofarg(ctx, 3, mdo);
    // Positions count from 1, so 0 is refused here before the accessor sees it. A position that is
    // too high is found only by kotgpbp and ends in the same argument error.
    nonzero(ctx, 4, position);
    koofarg(ctx, 5, ado);
    void *found = nullptr;
    const int32_t code = kotgpbp(ctx, mdo, position, &found);
    // A position past the parameters is the caller's argument.
    if (code == KOTG_E_POSITION) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(4));
    // Reached with KOTG_E_POSITION already dealt with; in step that same code means the end of the
    // walk, while here it is a mistake in the call.
    if (code != 0) kot_error(ctx, code);
    *ado = static_cast<JQVTypeElem *>(found);
  });
}

int32_t JQVTypeParamByName(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo, const char *name, uint32_t namelen,
                           JQVTypeElem **ado) {
  return locked_call(env, err, mdo, [&](kgsmp *ctx) {
    koofarg(ctx, 3, mdo);
    koofarg(ctx, 4, name);
    nonzero(ctx, 5, namelen);
    koofarg(ctx, 6, ado);
    void *found = nullptr;
    by_name(ctx, kotgpbn(ctx, mdo, name, namelen, &found), name, namelen);
    *ado = static_cast<JQVTypeElem *>(found);
  });
}

int32_t JQVTypeParamPos(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo, const char *name, uint32_t namelen,
                        uint32_t *position, JQVTypeElem **ado) {
  return locked_call(env, err, mdo, [&](kgsmp *ctx) {
    koofarg(ctx, 3, mdo);
    koofarg(ctx, 4, name);
    nonzero(ctx, 5, namelen);
    // Both places are required, and one error number covers either being null. Checking them
    // before the look-up means neither is filled without the other.
    if (position == nullptr || ado == nullptr) kgesec1(ctx, ctx->kgefac, KOOF_E_ARGUMENT, KGENUM(6));
    void *found = nullptr;
    // Position and element are collected in locals and copied out only after by_name accepts the
    // code, so an unknown name changes neither output.
    uint32_t at = 0;
    by_name(ctx, kotgpps(ctx, mdo, name, namelen, &at, &found), name, namelen);
    *position = at;
    *ado = static_cast<JQVTypeElem *>(found);
  });
}

int32_t JQVTypeElemType(JQVEnv *env, JQVError *err, JQVTypeElem *ado, JQVType **tdo) {
  return locked_call(env, err, ado, [&](kgsmp *ctx) {
    koofarg(ctx, 3, ado);
    koofarg(ctx, 4, tdo);
    void *found = nullptr;
    const int32_t code = kotgaty(ctx, ado, &found);
    if (code != 0) kot_error(ctx, code);
    *tdo = static_cast<JQVType *>(found);
  });
}

int32_t JQVTypeElemParameterizedType(JQVEnv *env, JQVError *err, JQVTypeElem *ado, JQVType **tdo) {
  return locked_call(env, err, ado, [&](kgsmp *ctx) {
    koofarg(ctx, 3, ado);
    koofarg(ctx, 4, tdo);
    void *found = nullptr;
    // kotgpa returns no code that is looked at, so found starts as null and *tdo becomes null if
    // the accessor leaves it alone.
    kotgpa(ctx, ado, &found, nullptr);
    *tdo = static_cast<JQVType *>(found);
  });
}

int32_t JQVTypeMethodMap(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeMethod **mdo) {
  return flagged_method(env, err, tdo, mdo, [&](kgsmp *ctx, void **found) { return kotgmmap(ctx, tdo, found); });
}

int32_t JQVTypeMethodOrder(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeMethod **mdo) {
  return flagged_method(env, err, tdo, mdo, [&](kgsmp *ctx, void **found) { return kotgmor(ctx, tdo, found); });
}

int32_t JQVTypeCollElem(JQVEnv *env, JQVError *err, JQVType *tdo, JQVTypeElem **ado) {
  return locked_call(env, err, tdo, [&](kgsmp *ctx) {
    koofarg(ctx, 3, tdo);
    // The element goes to the caller's place, which must exist.
    koofarg(ctx, 4, ado);
    if (kotgttc(ctx, tdo) != KOTTC_NAMEDCOLL) kgesec0(ctx, ctx->kgefac, kNotCollection);
    // *ado is read as well as written: its present value is handed to kotgcel as the starting
    // place. The caller must therefore have initialised the pointer before the call.
    void *place = *ado;
    kotgcel(ctx, tdo, &place);
    *ado = static_cast<JQVTypeElem *>(place);
  });
}

uint32_t JQVTypeAttrs(JQVEnv *env, JQVError *err, JQVType *tdo) {
  if (env == nullptr || err == nullptr) return 0;
  vtuenv *oenv = koofenv(env);
  if (oenv == nullptr) return 0;
  kpdSvc *svc = descriptor_svc(oenv, tdo);
  // The handles are taken before value_call takes the environment's mutex and released after it,
  // the same order as in locked_call. svc may be null, for a null or uncached descriptor, and goes
  // to the lock and the unlock alike.
  kpusvclck(svc);
  const uint32_t n = value_call<uint32_t>(env, err, [&](kgsmp *ctx) { return kotgtna(ctx, tdo); });
  kpusvculk(svc);
  return n;
}

uint32_t JQVTypeMethods(JQVEnv *env, JQVError *err, JQVType *tdo) {
  if (env == nullptr || err == nullptr) return 0;
  vtuenv *oenv = koofenv(env);
  if (oenv == nullptr) return 0;
  kpdSvc *svc = descriptor_svc(oenv, tdo);
  // Same nesting as in JQVTypeAttrs; swapping the two locks here would set this call against every
  // locked_call.
  kpusvclck(svc);
  const uint32_t n = value_call<uint32_t>(env, err, [&](kgsmp *ctx) { return kotgtnm(ctx, tdo); });
  kpusvculk(svc);
  return n;
}

const char *JQVTypeMethodName(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo, uint32_t *length) {
  if (env == nullptr || err == nullptr) return nullptr;
  vtuenv *oenv = koofenv(env);
  if (oenv == nullptr) return nullptr;
  const char *name = nullptr;
  // Run through koofrun and not value_call because koofarg can raise. The status is dropped: after
  // a failure the caller sees only the null that name started with.
  koofrun(oenv, err, [&](kgsmp *ctx) {
    koofarg(ctx, 3, mdo);
    koofarg(ctx, 4, length);
    name = kotgmnm(ctx, mdo, length);
  });
  return name;
}

uint32_t JQVTypeMethodOverload(JQVEnv *env, JQVError *err, JQVType *tdo, const char *name, uint32_t namelen) {
  if (env == nullptr || err == nullptr) return 0;
  vtuenv *oenv = koofenv(env);
  if (oenv == nullptr) return 0;
  uint32_t n = 0;
  // The status is dropped here too, so 0 stands both for a failed call and for a count of 0.
  koofrunsvc(oenv, err, descriptor_svc(oenv, tdo), [&](kgsmp *ctx) {
    koofarg(ctx, 3, tdo);
    koofarg(ctx, 4, name);
    nonzero(ctx, 5, namelen);
    n = kotgmno(ctx, tdo, name, namelen);
  });
  return n;
}

const char *JQVTypeName(JQVEnv *env, JQVError *err, JQVType *tdo, uint32_t *length) {
  // The pointer is handed out after the mutex is released and without copying, so the text belongs
  // to the accessor's side and is not the caller's to free. Without valid handles *length is not
  // written.
  return value_call<const char *>(env, err, [&](kgsmp *ctx) { return kotgtme(ctx, tdo, length); });
}

const char *JQVTypeSchema(JQVEnv *env, JQVError *err, JQVType *tdo, uint32_t *length) {
  return value_call<const char *>(env, err, [&](kgsmp *ctx) { return kotgtsch(ctx, tdo, length); });
}

const char *JQVTypeVersion(JQVEnv *env, JQVError *err, JQVType *tdo, uint32_t *length) {
  return value_call<const char *>(env, err, [&](kgsmp *ctx) { return kotgtvn(ctx, tdo, length); });
}

uint16_t JQVTypeTypeCode(JQVEnv *env, JQVError *err, JQVType *tdo) {
  // For a collection this gives KOTTC_NAMEDCOLL only; which kind of collection it is comes from
  // JQVTypeCollTypeCode.
  return value_call<uint16_t>(env, err, [&](kgsmp *ctx) { return kotgttc(ctx, tdo); });
}

uint16_t JQVTypeCollTypeCode(JQVEnv *env, JQVError *err, JQVType *tdo) {
  return value_call<uint16_t>(env, err, [&](kgsmp *ctx) {
    // Types that are not named collections answer 0 without kotgdttc being asked. JQVTypeCollSize
    // makes the same two-stage test but raises an error instead.
    return kotgttc(ctx, tdo) == KOTTC_NAMEDCOLL ? kotgdttc(ctx, tdo) : uint16_t{0};
  });
}

const char *JQVTypeElemName(JQVEnv *env, JQVError *err, JQVTypeElem *ado, uint32_t *length) {
  return value_call<const char *>(env, err, [&](kgsmp *ctx) { return kotganm(ctx, ado, length); });
}

uint16_t JQVTypeElemTypeCode(JQVEnv *env, JQVError *err, JQVTypeElem *ado) {
  return value_call<uint16_t>(env, err, [&](kgsmp *ctx) { return kotgatc(ctx, ado); });
}

uint8_t JQVTypeElemNumPrec(JQVEnv *env, JQVError *err, JQVTypeElem *ado) {
  return value_call<uint8_t>(env, err, [&](kgsmp *ctx) { return kotgnp(ctx, ado); });
}

int8_t JQVTypeElemNumScale(JQVEnv *env, JQVError *err, JQVTypeElem *ado) {
  // The result is signed, so a negative scale comes through unchanged; 0 is also the answer
  // without handles.
  return value_call<int8_t>(env, err, [&](kgsmp *ctx) { return kotgns(ctx, ado); });
}

uint32_t JQVTypeElemLength(JQVEnv *env, JQVError *err, JQVTypeElem *ado) {
  return value_call<uint32_t>(env, err, [&](kgsmp *ctx) { return kotgsl(ctx, ado); });
}

uint16_t JQVTypeElemCharSetID(JQVEnv *env, JQVError *err, JQVTypeElem *ado) {
  return value_call<uint16_t>(env, err, [&](kgsmp *ctx) { return kotgscid(ctx, ado); });
}

uint8_t JQVTypeElemCharSetForm(JQVEnv *env, JQVError *err, JQVTypeElem *ado) {
  return value_call<uint8_t>(env, err, [&](kgsmp *ctx) { return kotgscform(ctx, ado); });
}

uint32_t JQVTypeElemParamMode(JQVEnv *env, JQVError *err, JQVTypeElem *ado) {
  return value_call<uint32_t>(env, err, [&](kgsmp *ctx) { return kotgpmo(ctx, ado); });
}

const char *JQVTypeElemDefaultValue(JQVEnv *env, JQVError *err, JQVTypeElem *ado, uint32_t *length) {
  // A null result has two readings, the accessor's own answer or missing handles, and only in the
  // first case has the accessor been given length to fill.
  return value_call<const char *>(env, err, [&](kgsmp *ctx) { return kotgpdv(ctx, ado, length); });
}

uint32_t JQVTypeElemFlags(JQVEnv *env, JQVError *err, JQVTypeElem *ado) {
  // Reads the flag word straight from the descriptor and not through an accessor, so ado must
  // point to a real element whenever the handles are valid.
  return value_call<uint32_t>(env, err, [&](kgsmp *) { return ado->kotadflg; });
}

uint32_t JQVTypeMethodEncap(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo) {
  return value_call<uint32_t>(env, err, [&](kgsmp *ctx) { return kotgmen(ctx, mdo); });
}

uint32_t JQVTypeMethodFlags(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo) {
  return value_call<uint32_t>(env, err, [&](kgsmp *ctx) { return kotgmfl(ctx, mdo); });
}

uint32_t JQVTypeMethodParams(JQVEnv *env, JQVError *err, JQVTypeMethod *mdo) {
  return value_call<uint32_t>(env, err, [&](kgsmp *ctx) { return kotgmnp(ctx, mdo); });
}

}  // extern "C"
