// Record streams over a session-layer connection.
//
// "QRM" keeps buffers of its own and moves bytes with the session layer's
// send and receive calls. "BNS" reads and writes in session buffers: its
// output buffer is a send buffer handed whole to the data engine, and each
// read receives a packet in place, the stream's input buffer following the
// storage the session layer filled. The pair of session buffers is taken
// from the connection's session global for the stream's life.
#include <string.h>

#include "network/rpc/ops/operation_layer.h"
#include "network/rpc/stream/stream_internal.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session_errors.h"
#include "network/session/global/session_internal.h"
#include "network/session/listen/connection_info.h"
#include "network/session/packets/packet_layout.h"

namespace {

// The session error of the connection's last data call.
int32_t session_error(const nscxd *cxd) {
  const auto *ctx = static_cast<const nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  const nsres *res = ctx != nullptr && ctx->nsctxres != nullptr ? ctx->nsctxres : &cxd->nscxdres;
  return res->nsresns;
}

int64_t failed(const nscxd *cxd) { return session_error(cxd) == NSE_WOULDBLOCK ? -1 : 0; }

// ---- "QRM"

int64_t ncrstwrt(void *bctx, const uint8_t *buf, uint32_t len) {
  auto *cxd = static_cast<nscxd *>(bctx);
  const long n = nsdsend(cxd, buf, static_cast<long>(len));
  return n < 0 ? failed(cxd) : n;
}

int64_t ncrstrd(void *bctx, uint8_t *buf, uint32_t size) {
  auto *cxd = static_cast<nscxd *>(bctx);
  const long n = nsdrecv(cxd, buf, static_cast<long>(size));
  return n < 0 ? failed(cxd) : n;
}

int64_t ncrstfls(void *bctx, const uint8_t *buf, uint32_t len) {
  auto *cxd = static_cast<nscxd *>(bctx);
  size_t n = len;
  uint8_t what = NSWH_DATA;
  if (nsdo(cxd, NSDO_SEND, const_cast<uint8_t *>(buf), &n, &what, NSDF_FLUSH,
           NSDM_STATE | NSDM_RANK) != 0)
    return 0;
  return static_cast<int64_t>(n);
}

int64_t no_position(void *) { return 0; }

void ncrsttrm(ncrsctx *s, uint8_t *ibuf, uint8_t *, void *) {
  ncrmfr(s->mctx, ibuf, NCRM_CLASS_OWN);  // the block starts with the input buffer
}

const ncrsbops qrmops = {ncrstwrt, ncrstrd, ncrstfls, no_position, ncrsttrm, nullptr, nullptr};

// ---- "BNS"

// The back-end of a "BNS" stream: the connection, its session buffers
// ([0] send, [1] receive) and where the stream keeps its input buffer.
struct bns {
  nscxd *cxd;
  nsbfd pair[2];
  uint8_t **ibuf;
  uint32_t *isz;
};

int64_t ncrsbwrt(void *bctx, const uint8_t *, uint32_t len) {
  auto *b = static_cast<bns *>(bctx);
  b->pair[0].nsbfddln = len;
  uint8_t what = NSWH_DATA;
  if (nsdo(b->cxd, NSDO_SENDBFD, &b->pair[0], nullptr, &what, 0, NSDM_STATE | NSDM_RANK) != 0)
    return failed(b->cxd);
  return len;
}

int64_t ncrsbrd(void *bctx, uint8_t *, uint32_t) {
  auto *b = static_cast<bns *>(bctx);
  b->pair[1].nsbfddln = 0;
  uint8_t what = NSWH_NONE;
  if (nsdo(b->cxd, NSDO_RECVIP, &b->pair[1], nullptr, &what, 0, NSDM_STATE | NSDM_RANK) != 0)
    return failed(b->cxd);
  if (what != NSWH_DATA) return 0;
  *b->ibuf = b->pair[1].nsbfdbuf;
  *b->isz = b->pair[1].nsbfdlen;
  return b->pair[1].nsbfddln;
}

// The size of a receive buffer the data engine takes in place: the larger
// of the connection's SDU and what its own receive buffers hold (they keep
// the size they were made with when negotiation lowers the SDU).
uint32_t receive_size(const nscxd *cxd, uint32_t sdu) {
  const auto *ctx = static_cast<const nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  const nsbfs *held[] = {ctx->nsctxrb, ctx->nsctxntx != nullptr ? ctx->nsctxntx->receive_buffer_nsntx : nullptr};
  for (const nsbfs *b : held)
    if (b != nullptr && b->nsbfsbln > NSPSIDLEN && b->nsbfsbln - NSPSIDLEN > sdu) sdu = b->nsbfsbln - NSPSIDLEN;
  return sdu;
}

void release_pair(const ncrmctx *m, bns *b) {
  nsgbu *gbu = b->cxd->nscxdgbd.nsgbdgbh;
  // The connection must not keep the receive buffer registered after it
  // goes back.
  auto *ctx = static_cast<nsctx *>(b->cxd->nscxdptr[NSCXD_CTX]);
  if (ctx != nullptr && ctx->nsctxbfd == &b->pair[1]) ctx->nsctxbfd = nullptr;
  nsbfree(gbu, &b->pair[0]);
  nsbfree(gbu, &b->pair[1]);
  ncrmfr(m, b, NCRM_CLASS_OWN);
}

void ncrsbtrm(ncrsctx *s, uint8_t *, uint8_t *, void *bctx) {
  release_pair(s->mctx, static_cast<bns *>(bctx));
}

const ncrsbops bnsops = {ncrsbwrt, ncrsbrd, ncrsbwrt, no_position, ncrsbtrm, nullptr, nullptr};

}  // namespace

extern "C" {

uint32_t ncrstctx(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode, uint32_t length) {
  return ncrs_buffered_record(gcx, out, arg, mode, &qrmops, length);
}

uint32_t ncrsbctx(ncrogcx *gcx, ncrsctx **out, void *arg, uint32_t mode, uint32_t) {
  *out = nullptr;
  auto *cxd = static_cast<nscxd *>(arg);
  if (cxd == nullptr || cxd->nscxdptr[NSCXD_CTX] == nullptr) return NCRS_E_NOTAVAIL;
  auto *b = static_cast<bns *>(ncrmalc(gcx->mctx, sizeof(bns), NCRM_CLASS_OWN));
  if (b == nullptr) return NCRS_E_NOMEM;
  b->cxd = cxd;
  nsinf inf;
  memset(&inf, 0, sizeof inf);
  nsgetcinfo(cxd, &inf);
  nsgbu *gbu = cxd->nscxdgbd.nsgbdgbh;
  if (nsballoc(gbu, &b->pair[0], inf.nsinfsdu) != 0 ||
      nsballoc(gbu, &b->pair[1], receive_size(cxd, inf.nsinfsdu)) != 0 ||
      b->pair[0].nsbfdbuf == nullptr || b->pair[1].nsbfdbuf == nullptr) {
    release_pair(gcx->mctx, b);
    return NCRS_E_NOMEM;
  }
  const uint32_t rc = ncrsrctx(gcx, out, b, mode, &bnsops, b->pair[1].nsbfdbuf, b->pair[1].nsbfdlen,
                               b->pair[0].nsbfdbuf, b->pair[0].nsbfdlen);
  if (rc != 0) {
    release_pair(gcx->mctx, b);
    return rc;
  }
  ncrsrst *st = ncrsr_state(*out);
  st->inplace = 1;
  b->ibuf = &st->ibuf;
  b->isz = &st->isz;
  return 0;
}

}  // extern "C"
