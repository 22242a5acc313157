// The server calls on LOBs and files (copy, erase, append, trim, length,
// chunk size, load from a file, and the file calls) and the locator calls
// that run in the client. Every server call follows one skeleton: handle
// and locator checks, the connection's host extension, the handle guards,
// the call's own checks, the call record in the connection's saved-argument
// area, one round trip, and the mapping of its result.
#include "callif/lobs/lob_calls.h"
#include "callif/lobs/lob_internal.h"

#include <string.h>

#include "callif/cursors/cursor_cache.h"
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/objects/call_frame.h"
#include "callif/server/server.h"
#include "objects/datatypes/lob_buffering.h"
#include "objects/heap/object_heap.h"
#include "twotask/host/host_context.h"

namespace kpul {

// 1 when the session's buffer pool holds pages of the locator's LOB
// written and not yet flushed; a session without a pool has none.
bool unflushed(kpdSvc *svc, const kollloc *loc) {
  kpdUsr *usr = svc->User_kpdSvc;
  if (usr == nullptr || usr->lbs_kpdUsr == nullptr) return false;
  kpdEnv *env = gh(svc)->Env_kpdGH;
  return kolbinuse(env->pga_kpdEnv, static_cast<const kolbus *>(usr->lbs_kpdUsr), loc) != 0;
}

// Steps before the guards: the handles and locators (-2), an empty LOB
// locator (22275, -1) and the connection's host extension (1041, stored
// in the connection's status alone, as the read and write calls answer).
// 0 when the call may go on.
int32_t lob_enter(const lob_call &c) {
  if (!kpuhvld(c.svc, KPU_HTYPE_SVCCTX) || !kpuhvld(c.err, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  const kollloc *locs[2] = {c.loc1, c.loc2};
  const bool files[2] = {c.file1, c.file2};
  for (int i = 0; i < c.nlocs; i++) {
    if (!(files[i] ? file_arg(locs[i]) : lob_arg(locs[i]))) return KPU_INVALID_HANDLE;
  }
  // Only a server handle can carry the connection a call needs.
  if (!kpuhvld(c.svc->Server_kpdSvc, KPU_HTYPE_SERVER)) return KPU_INVALID_HANDLE;
  for (int i = 0; i < c.nlocs; i++) {
    if (!files[i] && !loc_file(locs[i]) && loc_empty(locs[i])) {
      kpusebf(c.err, KPUL_E_LOCATOR, 0);
      return KPU_ERROR;
    }
  }
  hstdef *hst = &c.svc->Server_kpdSvc->Hst_kpdSrv;
  if ((hst->hstflg & HST_HANDLE) == 0 || hst->hsteun.hstext == nullptr) {
    hst->hstoer.oerrcd = KPU_E_NOHOSTEXT;
    hst->hstebfl = 0;
    return KPU_E_NOHOSTEXT;
  }
  return 0;
}

// Maps the round trip's result: 0, 1 with the server's warning, -3123, or
// -1 with the error recorded (by number for the errors a caller handles
// by number, else with the server's text).
int32_t lob_result(kpdSvc *svc, kpdErr *err, int32_t r, int32_t warning) {
  hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  if (r == 0) {
    if (warning == 0) return KPU_SUCCESS;
    kpuswbhtake(err, hst);
    return KPU_SUCCESS_WITH_INFO;
  }
  switch (r) {
    case 3123:
      kpusebf(err, r, 0);
      return KPU_STILL_EXECUTING;
    case 1403:
    case 1405:
    case 1406:
    case 24345:
    case 25401:
      kpusebf(err, r, 0);
      return KPU_ERROR;
    default:
      kpusebh(err, r, hst);
      return KPU_ERROR;
  }
}

}  // namespace kpul

namespace {

using namespace kpul;

// ---------------------------------------------------------------------------
// The skeleton of the server calls.

// The saved-argument area as these calls use it: the record, then the
// values a call passes by value through the record's pointers, which must
// outlive a call that is resumed.
struct kpulsav {
  lobdef rec;
  uint32_t amount;
  int8_t flag;       // the server's one-byte answer
  uint8_t empty[1];  // the empty text that stands for no locator
};
static_assert(sizeof(kpulsav) <= sizeof(pisdef), "the saved-argument area holds the LOB call's record");

// Runs a server call: the skeleton around check (the call's own checks: 0
// or an error number) and build (fills the record in the saved-argument
// area, cleared, when no call is in progress). after, when given, reads
// the area back after the round trip whatever its outcome.
template <typename Check, typename Build, typename After>
int32_t lob_run(const lob_call &c, Check check, Build build, After after) {
  const int32_t entered = lob_enter(c);
  if (entered != 0) return entered;
  kpdSvc *svc = c.svc;
  hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  kpusvclck(svc);
  const int32_t own = check();
  if (own != 0) {
    kpusvculk(svc);
    kpusebf(c.err, own, 0);
    return KPU_ERROR;
  }
  hstnb *nb = &hst->hsteun.hstext->hx1nblk;
  auto *sav = reinterpret_cast<kpulsav *>(&nb->hstnbargv);
  if (nb->hstnbfc == 0) {
    memset(sav, 0, sizeof *sav);
    build(sav);
  }
  int32_t warning = 0;
  const int32_t r = kpurcsc(svc, KPUL_FCODE, &sav->rec, &nb->hstnbuca, nb->hstnbuac, nullptr, nullptr, nullptr, 0,
                            nullptr, nullptr, &warning);
  after(sav);
  const int32_t result = lob_result(svc, c.err, r, warning);
  kpusvculk(svc);
  return result;
}

void nothing_after(kpulsav *) {}

// The size a locator field of the record announces.
uint32_t lob_size(const kollloc *loc) { return kollgsz(loc); }

// The record of a call on one locator.
void set_src(lobdef *rec, const kollloc *loc) {
  rec->lobsrc = const_cast<kollloc *>(loc);
  rec->lobslen = lob_size(loc);
}
void set_dst(lobdef *rec, const kollloc *loc) {
  rec->lobdst = const_cast<kollloc *>(loc);
  rec->lobdlen = lob_size(loc);
}

// The record of a transfer between two locators (copy, load from a
// file): the amount travels by value in the saved area.
void set_transfer(kpulsav *s, const kollloc *dst, const kollloc *src, uint32_t amount, uint32_t dstoff, uint32_t srcoff,
                  uint32_t op) {
  set_dst(&s->rec, dst);
  set_src(&s->rec, src);
  s->rec.lobdoff = dstoff;
  s->rec.lobsoff = srcoff;
  s->amount = amount;
  s->rec.lobamt = &s->amount;
  s->rec.lobops = op;
}

// A file call with a one-byte answer (is open, exists).
int32_t file_flag(kpdSvc *svc, kpdErr *err, kollloc *file, int32_t *flag, uint32_t op) {
  const lob_call c{svc, err, file, nullptr, true, false, 1};
  return lob_run(
      c, [] { return 0; },
      [&](kpulsav *s) {
        set_src(&s->rec, file);
        s->rec.lobnull = &s->flag;
        s->rec.lobops = op;
      },
      [&](kpulsav *s) {
        if (flag != nullptr) *flag = s->flag;
      });
}

bool env_ok(const kpdEnv *env) { return kpuhvld(env, KPU_HTYPE_ENV) != 0; }
bool err_ok(const kpdErr *err) { return kpuhvld(err, KPU_HTYPE_ERROR) != 0; }

}  // namespace

extern "C" {

int32_t kpulfcp(kpdSvc *svc, kpdErr *err, kollloc *dst, kollloc *src, uint32_t amount, uint32_t dstoff,
                uint32_t srcoff) {
  const lob_call c{svc, err, dst, src, false, false, 2};
  return lob_run(
      c,
      [&]() -> int32_t {
        if (dstoff == 0 || srcoff == 0) return KPUL_E_ARGUMENT;
        if (loc_buffered(dst) || loc_buffered(src)) return KPUL_E_BUFFERING;
        if (unflushed(svc, dst)) return KPUL_E_UNFLUSHED;
        if (loc_form(dst) != loc_form(src)) return KPUL_E_FORMS;
        if (loc_type(dst) != loc_type(src)) return KPUL_E_TYPES;
        return 0;
      },
      [&](kpulsav *s) { set_transfer(s, dst, src, amount, dstoff, srcoff, KPUL_OP_COPY); }, nothing_after);
}

int32_t kpulfer(kpdSvc *svc, kpdErr *err, kollloc *loc, uint32_t *amount, uint32_t offset) {
  const lob_call c{svc, err, loc, nullptr, false, false, 1};
  return lob_run(
      c,
      [&]() -> int32_t {
        if (offset == 0) return KPUL_E_ARGUMENT;
        if (loc_buffered(loc)) return KPUL_E_BUFFERING;
        if (unflushed(svc, loc)) return KPUL_E_UNFLUSHED;
        return 0;
      },
      [&](kpulsav *s) {
        set_src(&s->rec, loc);
        s->rec.lobsoff = offset;
        s->rec.lobamt = amount;
        s->rec.lobops = KPUL_OP_ERASE;
      },
      nothing_after);
}

int32_t kpulfap(kpdSvc *svc, kpdErr *err, kollloc *dst, kollloc *src) {
  const lob_call c{svc, err, dst, src, false, false, 2};
  return lob_run(
      c,
      [&]() -> int32_t {
        if (loc_buffered(dst) || loc_buffered(src)) return KPUL_E_BUFFERING;
        if (unflushed(svc, dst)) return KPUL_E_UNFLUSHED;
        if (loc_type(dst) != loc_type(src)) return KPUL_E_TYPES;
        if (loc_form(dst) != loc_form(src)) return KPUL_E_FORMS;
        return 0;
      },
      [&](kpulsav *s) {
        set_dst(&s->rec, dst);
        set_src(&s->rec, src);
        s->rec.lobops = KPUL_OP_APPEND;
      },
      nothing_after);
}

int32_t kpulftr(kpdSvc *svc, kpdErr *err, kollloc *loc, uint32_t newlen) {
  const lob_call c{svc, err, loc, nullptr, false, false, 1};
  return lob_run(
      c,
      [&]() -> int32_t {
        if (loc_buffered(loc)) return KPUL_E_BUFFERING;
        if (unflushed(svc, loc)) return KPUL_E_UNFLUSHED;
        return 0;
      },
      [&](kpulsav *s) {
        set_src(&s->rec, loc);
        s->amount = newlen;
        s->rec.lobamt = &s->amount;
        s->rec.lobops = KPUL_OP_TRIM;
      },
      nothing_after);
}

int32_t kpulfln(kpdSvc *svc, kpdErr *err, kollloc *loc, uint32_t *length) {
  const lob_call c{svc, err, loc, nullptr, false, false, 1};
  return lob_run(
      c, [&]() -> int32_t { return loc_buffered(loc) ? KPUL_E_BUFFERING : 0; },
      [&](kpulsav *s) {
        set_src(&s->rec, loc);
        s->rec.lobamt = length;
        s->rec.lobops = KPUL_OP_LENGTH;
      },
      nothing_after);
}

int32_t kpulpgsz(kpdSvc *svc, kpdErr *err, kollloc *loc, uint32_t *chunksize) {
  const lob_call c{svc, err, loc, nullptr, false, false, 1};
  const int32_t entered = lob_enter(c);
  if (entered != 0) return entered;
  // The query builds its record afresh each time, outside the saved area.
  hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  hstnb *nb = &hst->hsteun.hstext->hx1nblk;
  lobdef rec;
  memset(&rec, 0, sizeof rec);
  set_src(&rec, loc);
  rec.lobamt = chunksize;
  rec.lobops = KPUL_OP_CHUNKSIZE;
  kpusvclck(svc);
  int32_t warning = 0;
  const int32_t r = kpurcsc(svc, KPUL_FCODE, &rec, &nb->hstnbuca, nb->hstnbuac, nullptr, nullptr, nullptr, 0, nullptr,
                            nullptr, &warning);
  const int32_t result = lob_result(svc, err, r, warning);
  kpusvculk(svc);
  return result;
}

int32_t kpulf2l(kpdSvc *svc, kpdErr *err, kollloc *dst, kollloc *src, uint32_t amount, uint32_t dstoff,
                uint32_t srcoff) {
  const lob_call c{svc, err, dst, src, false, false, 2};
  return lob_run(
      c,
      [&]() -> int32_t {
        if (dstoff == 0 || srcoff == 0) return KPUL_E_ARGUMENT;
        if (loc_buffered(dst)) return KPUL_E_BUFFERING;
        if (unflushed(svc, dst)) return KPUL_E_UNFLUSHED;
        if (loc_type(src) != 114 || loc_type(dst) == 114) return KPUL_E_LOCATOR;
        return 0;
      },
      [&](kpulsav *s) { set_transfer(s, dst, src, amount, dstoff, srcoff, KPUL_OP_LOADFILE); }, nothing_after);
}

int32_t kpulfopn(kpdSvc *svc, kpdErr *err, kollloc *file, uint8_t mode) {
  const lob_call c{svc, err, file, nullptr, true, false, 1};
  return lob_run(
      c, [&]() -> int32_t { return mode != KPUL_FILE_READONLY ? KPUL_E_FILEMODE : 0; },
      [&](kpulsav *s) {
        set_src(&s->rec, file);
        s->amount = KPUL_FILE_READONLY;
        s->rec.lobamt = &s->amount;
        s->rec.lobops = KPUL_OP_FILEOPEN;
      },
      nothing_after);
}

int32_t kpulfcls(kpdSvc *svc, kpdErr *err, kollloc *file) {
  const lob_call c{svc, err, file, nullptr, true, false, 1};
  return lob_run(
      c, [] { return 0; },
      [&](kpulsav *s) {
        set_src(&s->rec, file);
        s->rec.lobops = KPUL_OP_FILECLOSE;
      },
      nothing_after);
}

int32_t kpulfiop(kpdSvc *svc, kpdErr *err, kollloc *file, int32_t *flag) {
  return file_flag(svc, err, file, flag, KPUL_OP_FILEISOPEN);
}

int32_t kpulfexst(kpdSvc *svc, kpdErr *err, kollloc *file, int32_t *flag) {
  return file_flag(svc, err, file, flag, KPUL_OP_FILEEXISTS);
}

int32_t kpulfcal(kpdSvc *svc, kpdErr *err) {
  const lob_call c{svc, err, nullptr, nullptr, false, false, 0};
  return lob_run(
      c, [] { return 0; },
      [](kpulsav *s) {
        // No locator: an empty text of size 0 stands in its place.
        s->rec.lobsrc = s->empty;
        s->rec.lobslen = 0;
        s->rec.lobops = KPUL_OP_FILECLOSEALL;
      },
      nothing_after);
}

// ---------------------------------------------------------------------------

int32_t kpulasg(kpdEnv *env, kpdErr *err, const kollloc *src, kollloc **dstp) {
  if (!env_ok(env) || !err_ok(err) || src == nullptr || dstp == nullptr || *dstp == nullptr) return KPU_INVALID_HANDLE;
  // A locator holding buffered writes is the one that may flush them: a
  // copy would give a second locator a claim on the same pages.
  if (loc_bufwrites(src)) {
    kpusebf(err, KPUL_E_BUFFERING, 0);
    return KPU_INVALID_HANDLE;
  }
  return loc_run(env, err, [&](kgsmp *ctx) { kollasg(ctx, src, KOHD_SESSION, dstp); });
}

int32_t kpulequ(kpdEnv *env, const kollloc *a, const kollloc *b, int32_t *equal) {
  if (!env_ok(env) || equal == nullptr) return KPU_INVALID_HANDLE;
  kpumxlck(gh(env));
  *equal = kollequ(a, b) != 0 ? 1 : 0;
  kpumxulk(gh(env));
  return KPU_SUCCESS;
}

int32_t kpuliini(kpdEnv *env, kpdErr *, const kollloc *loc, int32_t *initialised) {
  if (!env_ok(env) || loc == nullptr || initialised == nullptr) return KPU_INVALID_HANDLE;
  kpumxlck(gh(env));
  *initialised = loc_initialised(loc) ? 1 : 0;
  kpumxulk(gh(env));
  return KPU_SUCCESS;
}

int32_t kpulgcid(kpdEnv *env, kpdErr *err, const kollloc *loc, uint16_t *csid) {
  if (!env_ok(env) || !err_ok(err) || loc == nullptr) return KPU_INVALID_HANDLE;
  if (csid == nullptr) {
    kpusebf(err, KPUL_E_ARGUMENT, 0);
    return KPU_ERROR;
  }
  return loc_run(env, err, [&](kgsmp *ctx) { *csid = kollgcid(ctx, loc); });
}

int32_t kpulgform(kpdEnv *env, kpdErr *err, const kollloc *loc, uint8_t *csfrm) {
  if (!env_ok(env) || !err_ok(err) || loc == nullptr) return KPU_INVALID_HANDLE;
  if (csfrm == nullptr) {
    kpusebf(err, KPUL_E_ARGUMENT, 0);
    return KPU_ERROR;
  }
  return loc_run(env, err, [&](kgsmp *ctx) { *csfrm = kollgform(ctx, loc); });
}

int32_t kpulgnm(kpdEnv *env, kpdErr *err, const kollloc *file, char *alias, uint16_t *aliaslen, char *name,
                uint16_t *namelen) {
  if (!env_ok(env) || !err_ok(err) || file == nullptr || !loc_file(file)) return KPU_INVALID_HANDLE;
  vtuenv *oenv = koofenv(env);
  kpumxlck(gh(env));
  int32_t rc = KPU_SUCCESS;
  if (oenv != nullptr) {
    // The object layer records why the room was short; that record is
    // what the caller gets.
    koofacq(oenv);
    kgsmp *ctx = oenv->pga_vtuenv;
    const int32_t e = kollgnm(ctx, file, alias, aliaslen, name, namelen);
    if (e != 0) {
      if (kgegec(ctx, 1) != 0) {
        koocerr(ctx, err);
      } else {
        kpusebf(err, e, 0);
      }
      rc = KPU_ERROR;
    }
    koofrel(oenv);
  } else {
    // Without an object environment the short room is reported by number.
    const int32_t e = kollgnm(env->pga_kpdEnv, file, alias, aliaslen, name, namelen);
    if (e != 0) {
      kpusebf(err, e == KOL_E_ARGUMENT ? KPUL_E_ARGUMENT : e, 0);
      rc = KPU_ERROR;
    }
  }
  kpumxulk(gh(env));
  return rc;
}

}  // extern "C"
