// Closing a names stream: its BER context, its session connection and its
// address go, and the slot is zeroed for the next server. Only a stream
// that holds a connection (connected or pending) is closed; closing any
// other is a trace line, so that a reader's and a writer's failure may
// both close the same stream.
#include <stdlib.h>
#include <string.h>

#include "network/session/events/session_events.h"
#include "network/session/open/session_close.h"
#include "network/names/stream/stream_internal.h"

extern "C" void nngscls_close_stream(nncpctx *ctx, nngsstrm *stream, int32_t mode) {
  if (stream == nullptr) return;
  if ((stream->flags_nngsstrm & (NNGS_CONNECTED | NNGS_PENDING)) == 0) {
    nngs_trace(ctx, NNTR_SCLS, __LINE__, NNTR_SNOTOPEN, nullptr);
    return;
  }
  if (stream->addr_nngsstrm.kind_nngsaddr != NNGS_ADDR_KIND) {
    nngs_internal(ctx, NNCI_STREAM_KIND_CLOSE);
    return;
  }
  nngs_trace(ctx, NNTR_SCLS, __LINE__, NNTR_SCLOSE, "%u, %d", stream->serial_nngsstrm,
             static_cast<int>(mode));
  if ((stream->flags_nngsstrm & NNGS_READY) != 0) nplidei_deinitpc(stream->ber_nngsstrm);
  stream->ber_nngsstrm = nullptr;
  // A remote-call stream's connection (with its list nodes and session
  // buffers) goes while the session connection it runs on is still there.
  nngs_rpc_close(ctx, stream);
  nscxd *cxd = &stream->cxd_nngsstrm;
  if (cxd->nscxdptr[NSCXD_CTX] != nullptr) {
    nsgbu *sg = cxd->nscxdgbd.nsgbdgbh;
    if (sg != nullptr) nsevunreg(sg, cxd);
    // A connection whose write failed gets no goodbye; one that refuses
    // the orderly disconnect is aborted, since the handle lives in the slot
    // that is about to be zeroed and must not stay with the session layer.
    const bool broken = (stream->flags_nngsstrm & NNGS_BROKEN) != 0;
    if ((broken || nsclose(cxd, 0, 0) != 0) && cxd->nscxdptr[NSCXD_CTX] != nullptr)
      nsclose(cxd, 1, NSCLOSE_ABORT);
  }
  nngsfad_free_stream_addr(ctx, &stream->addr_nngsstrm);
  free(stream->reply_nngsstrm.data_nngsrpl);
  memset(stream, 0, sizeof *stream);
}
