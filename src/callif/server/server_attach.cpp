// Attach and detach of a server handle's connection, its version text and
// the break.
//
// The connection's host extension and data-type array live in the server's
// own heap, allocated by attach and freed by detach one by one. The rest of
// the heap (the names set through attributes 25 and 26) belongs to the
// handle and outlives the connection.
#include <string.h>

#include "callif/cursors/cursor_cache.h"
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "nls/boot/nls_context.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/failover/failover_init.h"
#include "twotask/host/upi.h"

namespace {

kpdGH *gh(kpdSrv *srv) { return &srv->Gen_kpdSrv.Gen_kpdGHH.Gen_kpdGHM; }

void *conn_alloc(void *ctx, size_t size, const char *comment) {
  return kpuhhalo(static_cast<kpdGH *>(ctx), size, comment);
}

void conn_free(void *ctx, void *mem, const char *comment) {
  kpuhhfre(static_cast<kpdGH *>(ctx), mem, comment);
}

// The connection allocates from the server's heap.
void use_server_heap(kpdSrv *srv) {
  hstdef *hst = &srv->Hst_kpdSrv;
  hst->hstmalc = conn_alloc;
  hst->hstmfre = conn_free;
  hst->hstmctx = gh(srv);
}

// Makes the connection's data-type array and host extension in the
// server's heap; the extension's globalization context takes its own use
// of the process's language data, which the connection's teardown gives
// back. 0 or 1019.
int32_t make_extension(kpdSrv *srv) {
  hstdef *hst = &srv->Hst_kpdSrv;
  auto *tti = static_cast<uint8_t *>(kpuhhalo(gh(srv), TTCNPI, "hstdef dty array"));
  if (tti == nullptr) return KPU_E_NOMEM;
  auto *ext = static_cast<hstex1 *>(kpuhhalo(gh(srv), sizeof(hstex1), "host extension"));
  if (ext == nullptr) {
    kpuhhfre(gh(srv), tti, "hstdef dty array");
    return KPU_E_NOMEM;
  }
  uint32_t status = 0;
  kpummlck();
  void **table = lxlinit(nullptr, 1, &status);
  kpummulk();
  if (table == nullptr || status == 5) {
    kpuhhfre(gh(srv), ext, "hst extension");
    kpuhhfre(gh(srv), tti, "hstdef dty array");
    return KPU_E_NOMEM;
  }
  lxinitc(&ext->hx1osi.hxoclx.ttclxglo, table, nullptr, 0);
  ext->hx1flg &= static_cast<uint16_t>(~UPI_HX1_THREADED);
  hst->hsttti = tti;
  hst->hsteun.hstext = ext;
  hst->hstlxglop = &ext->hx1osi.hxoclx.ttclxglo;
  hst->hstflg |= HST_HANDLE;
  return 0;
}

// Tears the connection's extension down (its cursor contexts and its use
// of the language data) and frees what attach allocated for it.
void drop_extension(kpdSrv *srv, hstex1 *ext, uint8_t *tti) {
  hstdef *hst = &srv->Hst_kpdSrv;
  if (hst->hsteun.hstext != nullptr) kpudex(hst);
  if (hst->hstfdo != nullptr) {
    kpuhhfre(gh(srv), hst->hstfdo, "free fdo");
    hst->hstfdo = nullptr;
  }
  if (ext != nullptr) kpuhhfre(gh(srv), ext, "free hst extension");
  if (tti != nullptr) kpuhhfre(gh(srv), tti, "free hsttti");
  hst->hsttti = nullptr;
  hst->hsteun.hstext = nullptr;
  hst->hstflg &= ~static_cast<uint32_t>(HST_HANDLE);
}

bool would_block(int32_t r) { return r == UPI_ERR_WOULDBLOCK || r == -UPI_ERR_WOULDBLOCK; }

// The attach under the server's lock: 0, KPU_STILL_EXECUTING, or an error
// number to record.
int32_t attach(kpdSrv *srv, kpdErr *errhp, const char *text, int32_t length, uint32_t mode, hstcfpf callback,
               void *callbackctx) {
  kpdGH *g = gh(srv);
  hstdef *hst = &srv->Hst_kpdSrv;
  if ((g->Flags_kpdGH & KPU_SRV_ATTACHED) != 0) return KPU_E_ATTACHED;
  // A resumed attach goes on where it stopped, with what it set up then.
  if ((g->Flags_kpdGH & KPU_SRV_RESUME) == 0) {
    if (text == nullptr && length != 0) return KPU_E_NULLSTRING;
    if (mode != 0 && mode != 4) return KPU_E_BADMODE;
    if (length < 0) length = 0;
    hst->hstcfp = callback;
    hst->hstcfc = callbackctx;
    use_server_heap(srv);
    const int32_t e = make_extension(srv);
    if (e != 0) return e;
  }
  hst->hstflg |= UPI_HST_HANDLE_HEAP;
  const char *use = text;
  int32_t usel = length;
  if (srv->Failover_kpdSrv == nullptr) {
    void *record = nullptr;
    const int32_t e = kwfcinit(&record, text, length, &use, &usel, errhp, g->Env_kpdGH);
    if (e != 0) {
      drop_extension(srv, hst->hsteun.hstext, hst->hsttti);
      g->Flags_kpdGH &= ~KPU_SRV_RESUME;
      return e;
    }
    srv->Failover_kpdSrv = static_cast<kwfcsch *>(record);
  }
  hstex1 *ext = hst->hsteun.hstext;
  uint8_t *tti = hst->hsttti;
  // The connection connects without blocking while the server is in
  // non-blocking mode.
  const uint32_t connect_mode = (g->Flags_kpdGH & KPU_SRV_NONBLOCK) != 0 ? 1u : 0u;
  const int32_t r = upiahm(hst, use, usel, connect_mode);
  if (would_block(r)) {
    g->Flags_kpdGH |= KPU_SRV_RESUME;
    return KPU_STILL_EXECUTING;
  }
  g->Flags_kpdGH &= ~KPU_SRV_RESUME;
  if (r != 0) {
    drop_extension(srv, ext, tti);
    return r;
  }
  g->Flags_kpdGH |= KPU_SRV_ATTACHED;
  hst->hstpft = kpupft;
  hst->hstflg |= KPU_HST_ATTACHED;
  return 0;
}

}  // namespace

extern "C" int32_t kpuatch(kpdSrv *srv, kpdErr *errhp, const char *text, int32_t length, uint32_t mode,
                           hstcfpf callback, void *callbackctx) {
  if (!kpuhvld(srv, KPU_HTYPE_SERVER) || !kpuhvld(errhp, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpumxlck(gh(srv));
  const int32_t r = attach(srv, errhp, text, length, mode, callback, callbackctx);
  kpumxulk(gh(srv));
  if (r == 0 || r == KPU_STILL_EXECUTING) return r;
  kpusebf(errhp, r, 0);
  return KPU_ERROR;
}

namespace {

// The detach under the server's lock: 0, or the connection's error, which
// is recorded in errhp when one is given.
int32_t detach(kpdSrv *srv, kpdErr *errhp, int32_t skip) {
  kpdGH *g = gh(srv);
  hstdef *hst = &srv->Hst_kpdSrv;
  if ((g->Flags_kpdGH & KPU_SRV_ATTACHED) == 0) {
    // An attach left waiting to be resumed gives up what it set up.
    if ((g->Flags_kpdGH & KPU_SRV_RESUME) != 0) {
      drop_extension(srv, hst->hsteun.hstext, hst->hsttti);
      g->Flags_kpdGH &= ~KPU_SRV_RESUME;
    }
    return 0;
  }
  hstex1 *ext = hst->hsteun.hstext;
  uint8_t *tti = hst->hsttti;
  // The connection's own teardown runs over its extension first; then the
  // extension's memory goes back to the server's heap.
  const int32_t r = skip == 0 ? upidhs(hst) : 0;
  if (r != 0 && errhp != nullptr) kpusebh(errhp, r, hst);
  drop_extension(srv, ext, tti);
  g->Flags_kpdGH &= ~(KPU_SRV_ATTACHED | KPU_SRV_RESUME);
  if (r != 0) {
    memset(hst, 0, sizeof *hst);
    use_server_heap(srv);
  }
  return r;
}

}  // namespace

extern "C" int32_t kpudtch(kpdSrv *srv, kpdErr *errhp, uint32_t mode, int32_t skip) {
  if (!kpuhvld(srv, KPU_HTYPE_SERVER) || !kpuhvld(errhp, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpdGH *g = gh(srv);
  kpumxlck(g);
  if (mode != 0) {
    kpumxulk(g);
    kpusebf(errhp, KPU_E_BADMODE, 0);
    return KPU_ERROR;
  }
  const int32_t r = detach(srv, errhp, skip);
  kpumxulk(g);
  return r != 0 ? KPU_ERROR : KPU_SUCCESS;
}

extern "C" void kpusrvclose(kpdSrv *srv) {
  if (!kpuhvld(srv, KPU_HTYPE_SERVER)) return;
  kpumxlck(gh(srv));
  (void)detach(srv, nullptr, 0);
  kpumxulk(gh(srv));
}

extern "C" int32_t kpusrvlost(const kpdSrv *srv) {
  return (srv->Gen_kpdSrv.Gen_kpdGHH.Gen_kpdGHM.Flags_kpdGH & KPU_SRV_ATTACHED) != 0 &&
                 (srv->Hst_kpdSrv.hstflg & HST_CONNECTED) == 0
             ? 1
             : 0;
}

extern "C" int32_t kpuvers(void *h, kpdErr *errhp, char *buffer, uint32_t size, uint32_t type) {
  if (!kpuhvld(errhp, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpdSrv *srv = nullptr;
  kpdSvc *svc = nullptr;
  if (type == KPU_HTYPE_SERVER && kpuhvld(h, KPU_HTYPE_SERVER)) {
    srv = static_cast<kpdSrv *>(h);
    kpumxlck(gh(srv));
    use_server_heap(srv);
    srv->Hst_kpdSrv.hstv8Svc = nullptr;
  } else if (type == KPU_HTYPE_SVCCTX && kpuhvld(h, KPU_HTYPE_SVCCTX)) {
    svc = static_cast<kpdSvc *>(h);
    kpusvclck(svc);
    srv = svc->Server_kpdSvc;
    if (!kpuhvld(srv, KPU_HTYPE_SERVER)) {
      kpusvculk(svc);
      kpusebf(errhp, KPU_E_SVCNOTREADY, 0);
      return KPU_ERROR;
    }
    srv->Hst_kpdSrv.hstv8Svc = svc;
  } else {
    return KPU_INVALID_HANDLE;
  }
  const int32_t room = size > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(size);
  const int32_t r = upiver(&srv->Hst_kpdSrv, buffer, room);
  if (svc != nullptr) kpusvculk(svc);
  else kpumxulk(gh(srv));
  // The version number of every server is above 64000; anything else is
  // the error of the call.
  if (r > 64000) return KPU_SUCCESS;
  kpusebf(errhp, r, 0);
  return KPU_ERROR;
}

extern "C" int32_t kpubreak(void *h, kpdErr *errhp) {
  if (!kpuhvld(errhp, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpdSrv *srv = nullptr;
  if (kpuhvld(h, KPU_HTYPE_SVCCTX)) {
    srv = static_cast<kpdSvc *>(h)->Server_kpdSvc;
    if (!kpuhvld(srv, KPU_HTYPE_SERVER)) {
      kpusebf(errhp, KPU_E_SVCNOTREADY, 0);
      return KPU_ERROR;
    }
  } else if (kpuhvld(h, KPU_HTYPE_SERVER)) {
    srv = static_cast<kpdSrv *>(h);
  } else {
    return KPU_INVALID_HANDLE;
  }
  const int32_t r = upibrk(&srv->Hst_kpdSrv);
  if (r == 0) return KPU_SUCCESS;
  kpusebf(errhp, r, 0);
  return KPU_ERROR;
}
