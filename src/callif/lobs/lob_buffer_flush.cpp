// Disabling buffering on a locator and flushing its buffers: both hand the
// LOB's pages in the session's pool to the object layer's flush, which
// writes them (flush) or drops them unwritten (disable).
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/lobs/lob_buffer_services.h"
#include "callif/lobs/lob_internal.h"
#include "callif/lobs/lob_transfer.h"
#include "twotask/host/upi.h"

using namespace kpul;

namespace {

// Both exported calls enter through flush_call, which checks the handles and holds the locks,
// while flush_locked does the work under them. The mode decides which checks apply, whether pages
// are written, and which bits of the locator's flag byte loc[6] are cleared once the object layer
// has succeeded.
enum class flush_mode { disable, flush };

int32_t flush_locked(kpdSvc *svc, kpdErr *err, kollloc *loc, flush_mode mode, uint32_t flag) {
  if (mode == flush_mode::flush) {
    if (!loc_buffered(loc) || loc_file(loc)) {
      kpusebf(err, KPUL_E_LOCATOR, 0);
      return KPU_ERROR;
    }
    // Disable skips both checks, so it also accepts a locator that is not buffering.
    if (!loc_bufwrites(loc)) {
      kpusebf(err, KPUL_E_NOTHING_WRITTEN, 0);
      return KPU_ERROR;
    }
  }
  kpdEnv *env = gh(svc)->Env_kpdGH;
  kplobbctx bc{};
  bc.loc_kplobbctx = loc;
  bc.svc_kplobbctx = svc;
  bc.env_kplobbctx = env;
  bc.err_kplobbctx = err;
  bc.chmw_kplobbctx = 1;
  kpdSrv *srv = svc->Server_kpdSvc;
  hstdef *hst = kpuhvld(srv, KPU_HTYPE_SERVER) ? &srv->Hst_kpdSrv : nullptr;
  const bool nonblocking = hst != nullptr && upinblt(hst) != 0;
  if (nonblocking) upinblc(hst);
  kpdUsr *usr = svc->User_kpdSvc;
  auto *pool = usr != nullptr ? static_cast<kolbus *>(usr->lbs_kpdUsr) : nullptr;
  const int writeback = mode == flush_mode::flush ? 1 : 0;
  // Any flag but KPUL_FLUSH_FREE keeps the buffers: flags 0 and 2 give 1, flag 1 gives 0. Disable
  // gives 0 whatever the flag.
  const int keep = mode == flush_mode::flush && flag != KPUL_FLUSH_FREE ? 1 : 0;
  const int32_t rc = protected_run(env, err, [&](kgsmp *ctx) { return kolbflush(ctx, &bc, pool, writeback, keep); });
  // Comes before the result is tested, so a failed flush also restores the connection's mode.
  if (nonblocking) upinbls(hst);
  // After a failure the flags stay as they were, so unflushed writes remain marked and the call
  // can be repeated.
  if (rc != KPU_SUCCESS) return rc;
  const uint8_t cleared =
      mode == flush_mode::flush ? KOLL_F3_BUFWRITES : KOLL_F3_BUFFERING | KOLL_F3_TRANSFER | KOLL_F3_BUFWRITES;
  loc[6] = static_cast<uint8_t>(loc[6] & ~cleared);
  return KPU_SUCCESS;
}

int32_t flush_call(kpdSvc *svc, kpdErr *err, kollloc *loc, flush_mode mode, uint32_t flag) {
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || !kpuhvld(err, KPU_HTYPE_ERROR) || !lob_arg(loc)) return KPU_INVALID_HANDLE;
  if (loc_empty(loc)) {
    kpusebf(err, KPUL_E_LOCATOR, 0);
    return KPU_ERROR;
  }
  kpdEnv *env = gh(svc)->Env_kpdGH;
  // Service lock first, then the environment's, released in reverse; flush_locked's early returns
  // all pass through the release.
  kpusvclck(svc);
  kpumxlck(gh(env));
  const int32_t rc = flush_locked(svc, err, loc, mode, flag);
  kpumxulk(gh(env));
  kpusvculk(svc);
  return rc;
}

}  // namespace

extern "C" int32_t kpuldisbuf(kpdSvc *svc, kpdErr *err, kollloc *loc) {
  return flush_call(svc, err, loc, flush_mode::disable, 0);
}

extern "C" int32_t kpulflbuf(kpdSvc *svc, kpdErr *err, kollloc *loc, uint32_t flag) {
  return flush_call(svc, err, loc, flush_mode::flush, flag);
}
