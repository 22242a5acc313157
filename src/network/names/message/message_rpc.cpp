// The remote-call form of a names message. No stream of this library is a
// remote-call stream and there is no remote-call runtime yet, so these
// entry points cannot be reached from the exchange; each answers the way
// the form answers when the runtime cannot be had: the writer ends with
// internal error 1004, the reader finds no remote-call connection and
// raises 53 (ending, like the BER reader, in a closed stream and a null
// message), and the remote-call list stays empty.
#include "network/names/message/names_message.h"

extern "C" {

void nngtrlt_rpc_list_trace(nncpctx *ctx, nldsh *out) {
  nlepe *pe = ctx->gbl_nncpctx != nullptr ? ctx->gbl_nncpctx->nlsgdnpe : nullptr;
  int32_t n = 0;
  for (auto *node = static_cast<nngtrpc *>(ctx->rpclist_nncpctx); node != nullptr; node = node->next_nngtrpc)
    nldsfprintf(pe, out, "%7d%10d%10lx%10lx%10lx\n", ++n, node->id_nngtrpc,
                reinterpret_cast<unsigned long>(node->msg_nngtrpc), reinterpret_cast<unsigned long>(node->call_nngtrpc),
                reinterpret_cast<unsigned long>(node->conn_nngtrpc));
}

void nngtsrl_sweep_rpc_list(nncpctx *, void *) {
  // Nothing is ever put on the list without the remote-call runtime.
}

void nngtpmr_put_msg_rpc(nncpctx *ctx, nngsstrm *, nngtms *) {
  // The remote-call context cannot be made without the runtime.
  nngtinternal(ctx, NNCI_PUTFAIL);
}

// The stream has no remote-call connection.
static void no_connection(nngtrdst *st) { nngtraise(st->ctx, NNCE_WIRE); }

nngtms *nngtgmr_get_msg_rpc(nncpctx *ctx, nngsstrm *stream, int32_t *error, uint16_t *flags, uint16_t *id) {
  *error = 0;
  *flags = 0;
  *id = 0;
  if (stream == nullptr || !(stream->flags_nngsstrm & NNGS_READY)) return nullptr;
  nngtrdst st = {ctx, stream, nullptr, error, flags, id};
  return nngtgrd_guarded_read(&st, no_connection);
}

}  // extern "C"
