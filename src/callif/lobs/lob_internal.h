// What the LOB call files share: reading a locator's bytes, the entry
// checks of a server call, and the mapping of a round trip's result.
#ifndef MORVEX_CALLIF_LOBS_LOB_INTERNAL_H
#define MORVEX_CALLIF_LOBS_LOB_INTERNAL_H

#include <stdint.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/lobs/lob_calls.h"
#include "callif/objects/call_frame.h"
#include "kernel/errors/kernel_errors.h"
#include "objects/heap/object_heap.h"
#include "twotask/host/host_context.h"

namespace kpul {

inline kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }

inline bool loc_file(const kollloc *loc) { return (loc[4] & KOLL_F1_FILEMASK) != 0; }
inline bool loc_initialised(const kollloc *loc) { return (loc[5] & KOLL_F2_INIT) != 0; }
inline bool loc_empty(const kollloc *loc) { return (loc[5] & KOLL_F2_EMPTY) != 0; }
inline bool loc_buffered(const kollloc *loc) { return (loc[6] & KOLL_F3_BUFFERING) != 0; }
inline bool loc_bufwrites(const kollloc *loc) { return (loc[6] & KOLL_F3_BUFWRITES) != 0; }

// Character-set form: 0 for BLOB and BFILE, else 1 (database set) or 2.
inline uint8_t loc_form(const kollloc *loc) {
  if ((loc[4] & (KOLL_F1_BLOB | KOLL_F1_BFILE)) != 0) return 0;
  return static_cast<uint8_t>(1 + (loc[5] >> 6));
}

// Data types as the object layer reports them.
enum { KPUL_DTY_CLOB = 112, KPUL_DTY_BLOB = 113, KPUL_DTY_BFILE = 114 };

inline uint16_t loc_type(const kollloc *loc) {
  if ((loc[4] & KOLL_F1_BLOB) != 0) return KPUL_DTY_BLOB;
  if ((loc[4] & (KOLL_F1_CLOB | KOLL_F1_NCLOB)) != 0) return KPUL_DTY_CLOB;
  if (loc_file(loc)) return KPUL_DTY_BFILE;
  return 0;
}

// A locator argument of a LOB call: present, with a size, initialised.
inline bool lob_arg(const kollloc *loc) { return loc != nullptr && kollgsz(loc) != 0 && loc_initialised(loc); }
// A locator argument of a file call: present, with a size, a file locator.
inline bool file_arg(const kollloc *loc) { return loc != nullptr && kollgsz(loc) != 0 && loc_file(loc); }

// What a server call checks before its guards: its handles and locators
// (null when it takes none), which of them must be file locators.
struct lob_call {
  kpdSvc *svc;
  kpdErr *err;
  const kollloc *loc1;
  const kollloc *loc2;
  bool file1;  // loc1 must be a file locator
  bool file2;
  int nlocs;  // locators the call takes: each must be given
};

// Steps before the guards: the handles and locators (-2), an empty LOB
// locator (22275, -1) and the connection's host extension (1041, stored
// in the connection's status alone). 0 when the call may go on.
int32_t lob_enter(const lob_call &c);

// Maps a round trip's result: 0, 1 with the server's warning, -3123, or
// -1 with the error recorded.
int32_t lob_result(kpdSvc *svc, kpdErr *err, int32_t r, int32_t warning);

// 1 when the session's buffer pool holds pages of the locator's LOB
// written and not yet flushed; a session without a pool has none.
bool unflushed(kpdSvc *svc, const kollloc *loc);

// The connection of a service context (its server handle's host context).
inline hstdef *svc_host(kpdSvc *svc) { return &svc->Server_kpdSvc->Hst_kpdSrv; }

// Records err_number in the error handle unless it already holds that
// number (a page transfer that failed left its own record, with the
// server's text, which a number alone would replace).
void record_once(kpdErr *err, int32_t err_number);

// Runs op(ctx) under a kernel error frame of the environment's generic
// context, where the buffering operations of the object layer signal
// their errors: op's result (0, or an error number that is recorded), or
// -1 with a signalled error recorded.
template <typename Op>
int32_t protected_run(kpdEnv *env, kpdErr *err, Op op) {
  kgsmp *const ctx = env->pga_kpdEnv;
  volatile int32_t rc = 0;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    rc = op(ctx);
    kgefrpop(ctx, &fr);
  } else {
    kgeba ba;
    kgebapsh(ctx, &ba);
    kgebapop(ctx, &ba);
    record_once(err, kgegec(ctx, 1));
    kgeres(ctx);
    return KPU_ERROR;
  }
  if (rc != 0) {
    record_once(err, rc);
    return KPU_ERROR;
  }
  return KPU_SUCCESS;
}

// ---------------------------------------------------------------------------
// The locator calls' frame.

// Runs op(ctx) under the environment's guard, the object environment's
// when there is one, and a kernel error frame over that object
// environment's generic context (else the environment's own): 0, or -1
// with the error moved into the error handle.
template <typename Op>
int32_t loc_run(kpdEnv *env, kpdErr *err, Op op) {
  vtuenv *oenv = koofenv(env);
  kgsmp *const ctx = oenv != nullptr ? oenv->pga_vtuenv : env->pga_kpdEnv;
  kpumxlck(gh(env));
  if (oenv != nullptr) koofacq(oenv);
  int32_t rc = KPU_SUCCESS;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    op(ctx);
    kgefrpop(ctx, &fr);
  } else {
    kgeba ba;
    kgebapsh(ctx, &ba);
    kgebapop(ctx, &ba);
    if (oenv != nullptr) {
      koocerr(ctx, err);
    } else {
      kpusebf(err, kgegec(ctx, 1), 0);
      kgeres(ctx);
    }
    rc = KPU_ERROR;
  }
  if (oenv != nullptr) koofrel(oenv);
  kpumxulk(gh(env));
  return rc;
}

}  // namespace kpul

#endif  // MORVEX_CALLIF_LOBS_LOB_INTERNAL_H
