// The object data transfer call (see object_data_transfer.h).
#include "callif/objects/object_data_transfer.h"

#include <string.h>

#include "callif/cursors/cursor_cache.h"
#include "callif/handles/handles.h"
#include "callif/objects/call_frame.h"
#include "callif/server/host_memory.h"
#include "callif/server/server.h"
#include "kernel/errors/kernel_errors.h"
#include "objects/environment/object_environment.h"
#include "objects/heap/object_heap.h"
#include "twotask/callbacks/object_transfer.h"
#include "twotask/host/upi.h"

namespace {

// The call's duration is a user duration under the call duration (the
// begin's last word is not used by the heap); its blocks are plain ones.
constexpr uint32_t kBeginFlags = 1;
constexpr uint8_t kHeapFlags = 1;

// The call record of a request. The lengths the reply returns for the REF
// and the format descriptor land in the call's scratch words and are not
// kept: the places they belong to have their own lengths.
void call_record(koudrq *rq, okodef *rec, uint16_t *refl, uint16_t *fdol) {
  memset(rec, 0, sizeof *rec);
  rec->okooper = static_cast<int32_t>(rq->koudrqop);
  switch (rq->koudrqop) {
    case KOUD_OP_NEWIDS:
      rec->okocnt = &rq->koudrqarg.ids.count;
      rec->okorfp = rq->koudrqarg.ids.ref;
      break;
    case KOUD_OP_GETREF:
      rec->okoety = rq->koudrqarg.getref.kind;
      rec->okorfp = rq->koudrqarg.getref.ref;
      break;
    case KOUD_OP_FORMAT:
      rec->okofdo = rq->koudrqarg.format;
      break;
    default:
      break;
  }
  rec->okorfr = refl;
  rec->okofdl = fdol;
}

// Blocks the reply frees before the call ends go back to the duration.
void kod_free(void *ctx, void *mem, const char *comment) {
  auto *ac = static_cast<kpukodac *>(ctx);
  if (mem == nullptr) return;
  if (kgeframed(ac->ctx_kpukodac, [&] { kohfrm(ac->ctx_kpukodac, mem, comment, nullptr, nullptr); }) != 0)
    kgeres(ac->ctx_kpukodac);
}

// The round trip under an error frame: an error the object manager raises
// inside a callback ends the call with its number instead of leaving past
// this call's clean-up.
int32_t round_trip(kpdSvc *svc, kgsmp *ctx, okodef *rec, kpcokrq *cb) {
  hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  hstnb *nb = &hst->hsteun.hstext->hx1nblk;
  int32_t r = 0;
  const int32_t raised = kgeframed(ctx, [&] {
    r = kpurcsc(svc, KPUKOD_FCODE, rec, &nb->hstnbuca, nb->hstnbuac, ttcskoud, cb, nullptr, 0, ttcrkoud, cb,
                nullptr);
  });
  if (raised == 0) return r;
  kgeres(ctx);
  return raised;
}

// Begins and ends the call's duration; 0 or the object heap's error.
int32_t begin_duration(kgsmp *ctx, uint16_t *dur) {
  const int32_t e = kgeframed(ctx, [&] { *dur = kohbgu(ctx, KOHD_CALL, kBeginFlags); });
  if (e != 0) kgeres(ctx);
  return e;
}

int32_t end_duration(kgsmp *ctx, uint16_t dur) {
  const int32_t e = kgeframed(ctx, [&] { kohedu(ctx, dur, nullptr, nullptr); });
  if (e != 0) kgeres(ctx);
  return e;
}

void last_error(void *svc, const char **text, uint32_t *len, uint32_t *pos) {
  *text = nullptr;
  *len = 0;
  *pos = 0;
  auto *s = static_cast<kpdSvc *>(svc);
  if (s == nullptr || s->Server_kpdSvc == nullptr) return;
  const hstdef *hst = &s->Server_kpdSvc->Hst_kpdSrv;
  if (hst->hstebuf != nullptr) {
    *text = reinterpret_cast<const char *>(hst->hstebuf);
  } else if (hst->hsteun.hstext != nullptr) {
    *text = hst->hsteun.hstext->hx1heb;
  }
  *len = hst->hstebfl;
  *pos = hst->hstoer.oerape;
}

int32_t server_call(void *svc, koudrq *request) { return kpukod(static_cast<kpdSvc *>(svc), request); }

}  // namespace

extern "C" const koudhi kpukodhi = {server_call, last_error, nullptr};

extern "C" void *kpukodalc(void *ctx, size_t len, const char *) {
  auto *ac = static_cast<kpukodac *>(ctx);
  if (len == 0) return nullptr;
  void *mem = nullptr;
  if (kgeframed(ac->ctx_kpukodac, [&] {
        mem = kohalc(ac->ctx_kpukodac, len, ac->dur_kpukodac, kHeapFlags, "kpukodalc dvoid", nullptr, nullptr);
      }) != 0) {
    kgeres(ac->ctx_kpukodac);
    return nullptr;
  }
  return mem;
}

extern "C" int32_t kpukod(kpdSvc *svc, koudrq *request) {
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || !kpuhvld(svc->Server_kpdSvc, KPU_HTYPE_SERVER) || request == nullptr)
    return KPU_INVALID_HANDLE;
  hstdef *hst = &svc->Server_kpdSvc->Hst_kpdSrv;
  if ((hst->hstflg & HST_HANDLE) == 0 || hst->hsteun.hstext == nullptr) {
    hst->hstoer.oerrcd = KPU_E_NOHOSTEXT;
    hst->hstebfl = 0;
    return KPU_E_NOHOSTEXT;
  }
  // The object environment of the environment the call runs in (the one
  // the round trip records in the connection).
  vtuenv *oenv = koofenv(svc->Gen_kpdSvc.Gen_kpdGHM.Env_kpdGH);
  if (oenv == nullptr) return KPU_E_NOOBJECTS;
  kgsmp *const ctx = oenv->pga_vtuenv;

  const bool nonblocking = (hst->hstflg & UPI_HST_NONBLOCKING) != 0;
  if (nonblocking) upinblc(hst);
  koofacq(oenv);
  kpukodac ac = {ctx, 0};
  int32_t r = begin_duration(ctx, &ac.dur_kpukodac);
  if (r == 0) {
    // The warning text a reply carries is moved to the connection's own
    // allocator when it is given back: the call's duration ends below.
    kpu_host_memory saved;
    kpu_host_memory_lend(hst, kpukodalc, kod_free, &ac, &saved);
    okodef rec;
    uint16_t refl = 0;
    uint16_t fdol = 0;
    call_record(request, &rec, &refl, &fdol);
    // The callbacks read the lists through the request, whose first word
    // is the data manager's call context.
    kpcokrq cb = {};
    cb.okooper_kpcokrq = rec.okooper;
    cb.holder_kpcokrq = request;
    r = round_trip(svc, ctx, &rec, &cb);
    // A list of objects the call stopped in gives back what it held.
    ttcrkoud_drop(hst, &cb);
    kpu_host_memory_return(hst, &saved);
    const int32_t e = end_duration(ctx, ac.dur_kpukodac);
    if (r == 0) r = e;
  }
  koofrel(oenv);
  // Quietly: a failure to switch back must not replace the call's result.
  if (nonblocking) upinbls0(hst, 1);
  return r;
}
