// The remote-call connections of names streams: the context's remote-call
// context, made on first use, and per remote-call stream a service over
// its session connection ("BNS": the runtime reads and writes in a pair of
// session buffers it takes from the connection for the service's life).
// Closing the stream or ending the names client ends them.
#include "network/names/stream/stream_internal.h"
#include "network/rpc/ops/operation_layer.h"

namespace {

// Call slots of a stream's remote-call connection.
constexpr uint16_t kCalls = 256;
// Service slots of the context's remote-call context.
constexpr uint16_t kServices = 64;

}  // namespace

extern "C" {

int32_t nngshdi_init_ncro(nncpctx *ctx) {
  if (ctx->rpcctx_nncpctx != nullptr) return 0;
  ncrogpm gpm = {kServices, 0, nullptr, 0};
  ncrogcx *gcx = nullptr;
  if (ncroini(nullptr, &gcx, &gpm, ctx->gbl_nncpctx) != 0 || gcx == nullptr) return 1;
  ctx->rpcctx_nncpctx = gcx;
  return 0;
}

int32_t nngshdx_create_ctx(nncpctx *ctx, nngsstrm *stream) {
  if (stream->rpc_nngsstrm != nullptr) return 0;
  auto *gcx = static_cast<ncrogcx *>(ctx->rpcctx_nncpctx);
  if (gcx == nullptr || !(stream->flags_nngsstrm & NNGS_READY)) return 1;
  ncrobcx b = {};
  b.typ = "BNS";
  b.xpt = &stream->cxd_nngsstrm;
  b.flg = NCROB_AGREED;
  ncrospm spm = {};
  spm.ncc = kCalls;
  ncroscx *scx = nullptr;
  if (ncrocsc(gcx, &scx, &spm, &b) != 0 || scx == nullptr) return 1;
  stream->rpc_nngsstrm = scx;
  return 0;
}

void nngs_rpc_close(nncpctx *ctx, nngsstrm *stream) {
  if (stream->rpc_nngsstrm == nullptr) return;
  nngtsrl_sweep_rpc_list(ctx, stream->rpc_nngsstrm);
  ncrodsc(static_cast<ncroscx *>(stream->rpc_nngsstrm));
  stream->rpc_nngsstrm = nullptr;
}

int32_t nngshdd_dei_ncro(nncpctx *ctx) {
  nngsgbl *pool = nngs_pool(ctx);
  if (pool != nullptr && pool->slots_nngsgbl != nullptr)
    for (int32_t i = 0; i < pool->size_nngsgbl; i++) nngs_rpc_close(ctx, &pool->slots_nngsgbl[i]);
  auto *gcx = static_cast<ncrogcx *>(ctx->rpcctx_nncpctx);
  if (gcx == nullptr) return 0;
  if (ncrotrm(gcx) != 0) return 1;
  ctx->rpcctx_nncpctx = nullptr;
  return 0;
}

void nngs_mark_rpc(nngsstrm *stream) {
  if (stream != nullptr && (stream->flags_nngsstrm & NNGS_READY)) stream->flags_nngsstrm |= NNGS_RPC;
}

}  // extern "C"
