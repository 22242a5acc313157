// The failover context of an attach, the backup's pre-attach, the
// instance information that tells two connections to one running instance
// apart, and the failover mode sent to the server ahead of a call.
#include "twotask/failover/failover_init.h"

#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handle_records.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/failover/failover_context.h"
#include "twotask/failover/failover_internal.h"
#include "twotask/host/upi.h"

namespace {

kpdGH *env_heap(const kwfcsch *ctx) { return kwfc_heap(ctx); }
bool valid(const kwfcsch *ctx) { return kwfc_valid(ctx); }
bool attached(const kpdSrv *srv) { return kwfc_attached(srv); }

// The instance request's blocks, freed unless a resumed call needs them.
void free_request(kwfcsch *ctx) {
  kpdGH *heap = env_heap(ctx);
  if (ctx->fgi_kwfcsch != nullptr) kpuhhfre(heap, ctx->fgi_kwfcsch, "kwfcsii fgidef");
  if (ctx->ans_kwfcsch != nullptr) kpuhhfre(heap, ctx->ans_kwfcsch, "kwfcsii kwfnii");
  ctx->fgi_kwfcsch = nullptr;
  ctx->ans_kwfcsch = nullptr;
}

}  // namespace

extern "C" int32_t kwfcinit(void **record, const char *text, int32_t length, const char **out,
                            int32_t *outlen, void *errhp, void *envhp) {
  kpdGH *parent = static_cast<kpdGH *>(envhp);
  if (record != nullptr) *record = nullptr;
  auto *ctx = static_cast<kwfcsch *>(kpuhhalo(parent, sizeof(kwfcsch), "Failover SCH"));
  if (ctx == nullptr) {
    if (errhp != nullptr) kpusebf(static_cast<kpdErr *>(errhp), KWFC_NOMEM_CONTEXT, 0);
    return -1;
  }
  memset(ctx, 0, sizeof *ctx);
  ctx->chk_kwfcsch = KWFCSCH_CHECK;
  // The descriptor is resolved into the alternate record's string buffer,
  // which the attach then connects with.
  int32_t descl = static_cast<int32_t>(KWFN_TEXT);
  kwfnran(text, length, ctx->alt_kwfcsch.kwfnrcs, &descl, &ctx->type_kwfcsch, &ctx->method_kwfcsch);
  if (ctx->type_kwfcsch == KWFN_TYPE_NONE) {
    kpuhhfre(parent, ctx, "Failover SCH");
    *out = text;
    *outlen = length;
    return 0;
  }
  if (ctx->method_kwfcsch == KWFN_METHOD_NONE) ctx->method_kwfcsch = KWFN_METHOD_BASIC;
  const uint32_t n = descl < 0 ? 0u : static_cast<uint32_t>(descl);
  ctx->alt_kwfcsch.kwfnrcsl = n;
  memcpy(ctx->desc_kwfcsch, ctx->alt_kwfcsch.kwfnrcs, n);
  ctx->descl_kwfcsch = n;
  kpdGH *backup = nullptr;
  if (kpughndl(parent, &backup, KPU_HTYPE_SERVER, 0, nullptr) != 0 || backup == nullptr) {
    kpuhhfre(parent, ctx, "Failover SCH");
    if (errhp != nullptr) kpusebf(static_cast<kpdErr *>(errhp), KWFC_NOMEM_CONTEXT, 0);
    return -1;
  }
  ctx->bsrv_kwfcsch = reinterpret_cast<kpdSrv *>(backup);
  ctx->bsrv_kwfcsch->Failover_kpdSrv = ctx;
  *out = ctx->alt_kwfcsch.kwfnrcs;
  *outlen = static_cast<int32_t>(n);
  if (record != nullptr) *record = ctx;
  return 0;
}

extern "C" int32_t kwfcsis(const kwfcsch *ctx, const kwfnii *answer, kwfnrec *rec) {
  // The length is the peer's word: a text longer than the answer's buffer
  // is refused before anything is copied out of it.
  if (answer->kwfniitxl > sizeof answer->kwfniitxt) return TTC_ERR_PROTOCOL;
  return kwfnsis(ctx->desc_kwfcsch, static_cast<int32_t>(ctx->descl_kwfcsch), answer, rec);
}

extern "C" int32_t kwfcsii(kpdSvc *svc, kwfnrec *rec, kpdErr *errhp, uint32_t serial) {
  kwfcsch *ctx = svc->Failover_kpdSvc;
  if (ctx == nullptr && svc->Server_kpdSvc != nullptr) ctx = svc->Server_kpdSvc->Failover_kpdSrv;
  if (ctx == nullptr) return 0;
  if (!valid(ctx)) return -2;
  kpdGH *heap = env_heap(ctx);
  if (ctx->fgi_kwfcsch == nullptr)
    ctx->fgi_kwfcsch = static_cast<fgidef *>(kpuhhalo(heap, sizeof(fgidef), "kwfcsii fgidef"));
  if (ctx->ans_kwfcsch == nullptr)
    ctx->ans_kwfcsch = static_cast<kwfnii *>(kpuhhalo(heap, sizeof(kwfnii), "kwfcsii kwfnii"));
  if (ctx->fgi_kwfcsch == nullptr || ctx->ans_kwfcsch == nullptr) {
    free_request(ctx);
    return -1;
  }
  fgidef *g = ctx->fgi_kwfcsch;
  kwfnii *a = ctx->ans_kwfcsch;
  memset(g, 0, sizeof *g);
  g->fgisid = a->kwfniitxt;
  g->fgisbl = static_cast<int32_t>(sizeof a->kwfniitxt);
  g->fgisrl = &a->kwfniitxl;
  g->fginum = &a->kwfniiw3;
  g->fgistd = &a->kwfniiw1;
  g->fgistt = &a->kwfniiw2;
  // All ones asks about the current session.
  g->fgiun2 = serial;
  int32_t r = kpurcs(svc, 116, g);
  if (r == UPI_ERR_WOULDBLOCK || r == -UPI_ERR_WOULDBLOCK) return -UPI_ERR_WOULDBLOCK;
  if (r == 0) r = kwfcsis(ctx, a, rec);
  if (r != 0 && errhp != nullptr) kpusebf(errhp, r, 0);
  free_request(ctx);
  return r;
}

extern "C" int32_t kwfcsw(kpdSrv *srv, kwfcsch *ctx, uint32_t flag) {
  kpdSrv *backup = ctx->bsrv_kwfcsch;
  if ((flag & 0x1u) != 0 && !attached(backup)) return 0;
  if (srv != nullptr && backup != nullptr && srv != backup) {
    // The handles change roles: the context's backup becomes the given
    // handle. A connection's host record stays in place, since the network
    // layer keeps its address; the caller points its service context at
    // the former backup.
    ctx->bsrv_kwfcsch = srv;
  }
  kwfnrec t;
  memcpy(&t, &ctx->cur_kwfcsch, sizeof t);
  memcpy(&ctx->cur_kwfcsch, &ctx->alt_kwfcsch, sizeof t);
  memcpy(&ctx->alt_kwfcsch, &t, sizeof t);
  return 1;
}

extern "C" int32_t kwfcbat(kpdSrv *srv, kpdErr *errhp, uint32_t mode) {
  kwfcsch *ctx = srv->Failover_kpdSrv;
  if (ctx == nullptr) return 0;
  if (!valid(ctx)) return -2;
  if ((ctx->call_kwfcsch & KWFC_CL_STRINGS) == 0) {
    // The primary's string is the descriptor (the instance step kept it
    // with the instance information); the backup's is the descriptor's
    // BACKUP entry, or the descriptor again when it names none.
    int32_t l = static_cast<int32_t>(KWFN_TEXT);
    const int32_t r = kwfnbcs(ctx->desc_kwfcsch, static_cast<int32_t>(ctx->descl_kwfcsch), &ctx->cur_kwfcsch,
                              ctx->alt_kwfcsch.kwfnrcs, &l);
    if (r == 0) ctx->alt_kwfcsch.kwfnrcsl = static_cast<uint32_t>(l);
    if (r != 0) {
      if (errhp != nullptr) kpusebf(errhp, r, 0);
      return r;
    }
    ctx->call_kwfcsch |= KWFC_CL_STRINGS;
    ctx->bsrv_kwfcsch->Failover_kpdSrv = ctx;
  }
  int32_t r = 0;
  if (!attached(ctx->bsrv_kwfcsch)) {
    ctx->call_kwfcsch |= KWFC_CL_BATTACH;
    kwfcsw(nullptr, ctx, 0);
    r = kpuatch(ctx->bsrv_kwfcsch, errhp, ctx->cur_kwfcsch.kwfnrcs,
                static_cast<int32_t>(ctx->cur_kwfcsch.kwfnrcsl), mode, nullptr, nullptr);
    kwfcsw(nullptr, ctx, 0);
    if (r == KPU_STILL_EXECUTING) return r;
    if (r == 0) {
      ctx->alt_kwfcsch.kwfnrgen += 1;
      ctx->call_kwfcsch |= KWFC_CL_BACKUP;
    }
  }
  ctx->call_kwfcsch = 0;
  return r;
}

extern "C" int32_t kwfcfoi(hstdef *hst, uint32_t, pisdef *pis, int32_t phase) {
  if (phase != 1) return 0;
  const kpdSvc *svc = static_cast<const kpdSvc *>(hst->hstv8Svc);
  if (svc == nullptr) return 0;
  kwfcsch *ctx = svc->Failover_kpdSvc;
  if (ctx == nullptr || !valid(ctx) || ctx->type_kwfcsch == KWFN_TYPE_NONE ||
      (ctx->state_kwfcsch & KWFC_ST_REPORTED) != 0)
    return 0;
  ctx->state_kwfcsch |= KWFC_ST_REPORTED;
  foidef *f = &pis->pisfoi;
  memset(f, 0, sizeof *f);
  f->foityp = ctx->type_kwfcsch;
  f->foimet = ctx->method_kwfcsch;
  f->foisit = (ctx->state_kwfcsch & KWFC_ST_UNDERWAY) != 0 ? 1u : 0u;
  return 1;
}

extern "C" void kwfcscb(kwfcsch *ctx, const kwfccbk *value) {
  ctx->cb_kwfcsch = value->kwfccbfn;
  ctx->cbctx_kwfcsch = value->kwfccbctx;
  ctx->state_kwfcsch |= KWFC_ST_CALLBACK;
}

extern "C" int32_t kwfcgcb(const kwfcsch *ctx, kwfccbk *value) {
  if ((ctx->state_kwfcsch & KWFC_ST_CALLBACK) == 0) return -1;
  value->kwfccbfn = ctx->cb_kwfcsch;
  value->kwfccbctx = ctx->cbctx_kwfcsch;
  return 0;
}
