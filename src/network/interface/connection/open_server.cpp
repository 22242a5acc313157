// The server side of the open: the connection is taken over rather than
// made. A pre-spawned server waits for the listener to send it a client; a
// server the listener started takes the client's connection over through
// the bequeath channel; a server its client started (bequeathed) opens the
// connection it was handed.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "network/interface/connection/connection_internal.h"
#include "network/interface/prespawn/ni_prespawn.h"
#include "network/interface/startup/ni_startup.h"
#include "network/interface/transfer/ni_transfer.h"
#include "network/session/events/session_events.h"
#include "network/session/handover/handover.h"
#include "network/session/listen/connection_info.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_open.h"
#include "network/session/timers/dead_connection.h"

namespace {

bool contains(const niopen *op, const char *word) {
  const size_t n = strlen(word);
  if (op->text == nullptr || op->length < n) return false;
  for (uint32_t i = 0; i + n <= op->length; ++i)
    if (memcmp(op->text + i, word, n) == 0) return true;
  return false;
}

// The listener's connect data, kept in the interface block for the caller
// (NUL-terminated); 0 or 6403.
int keep_listener_data(niopen *op, const nscnd *data) {
  niqbl *bl = op->ctx->nictxog;
  if (bl == nullptr) return 0;
  char *copy = static_cast<char *>(malloc(data->nscndlen + 1));
  if (copy == nullptr) return NIE_NOMEM;
  memcpy(copy, data->nscndbuf, data->nscndlen);
  copy[data->nscndlen] = '\0';
  free(bl->niqblcd);
  bl->niqblcd = copy;
  return 0;
}

// Attention by signal: the urgent-data routine learns of breaks.
void arm_attention(nictx *ctx) {
  ctx->nictxbt = 1;
  nsevsig(ctx->nictxpg, nioqsoob, &ctx->nictxcd);
  ctx->nictxcd.nscxdevt = NSEV_ATTENTION;
  nscxd *list[1] = {&ctx->nictxcd};
  nsevd desc;
  memset(&desc, 0, sizeof desc);
  if (nsevreg(ctx->nictxpg, list, 1, &desc, &ctx->nictxcd.nscxdres) != 0) nioqper(ctx, "nsevreg");
}

}  // namespace

void nioqsv(niopen *op) {
  nictx *ctx = op->ctx;
  nlstdgd *gd = ctx->nictxgh;
  nscxd *cxd = &ctx->nictxcd;
  uint8_t lsnbuf[NI_LISTENER_DATA];
  nscnd lsndata;
  lsndata.nscndlen = 0;
  lsndata.nscndblen = sizeof lsnbuf;
  lsndata.nscndbuf = lsnbuf;
  bool connected = false;

  if (contains(op, "COMMAND=prespawn") || contains(op, "command=prespawn")) {
    nisdu(op->tree, &op->inf);
    niqbl *bl = ctx->nictxog;
    const int rc = bl != nullptr ? niqpsini(ctx, gd, &bl->niqblps, op->text, op->length, cxd,
                                            &lsndata, &op->inf)
                                 : NIE_NOMEM;
    if (cxd->nscxdres.nsresns != 0) {
      nioqper(ctx, "prespawn: failed...");
      op->result = rc != 0 ? rc : niqme(ctx, cxd->nscxdres.nsresns, 2);
      return;
    }
    if (rc == NIE_NOTCONN) {
      op->result = NIE_NOTCONN;
      return;
    }
    if (rc != 0) {
      nttrc(gd, NIFN_QRM, NI_LEVEL_ERR, "prespawn: failed with %d\n", rc);
      op->result = NIE_NOMEM;
      return;
    }
    connected = true;
    nsgetcinfo(cxd, &op->inf);
  } else {
    nscnd *address = nullptr;
    if (contains(op, "LOCAL=no") || contains(op, "LOCAL=NO")) {
      nttrc(gd, NIFN_QRM, NI_LEVEL_INFO, "server started by the listener\n");
    } else {
      // Started by its own client: no dead-connection detection.
      address = &op->cdata;
      op->inf.nsinfexp = 0;
      op->inf.nsinftas = 0;
    }
    nisdu(op->tree, &op->inf);
    if (nsinherit(ctx->nictxpg, cxd, address, &lsndata, &op->inf, &cxd->nscxdres) != 0) {
      nioqper(ctx, "nsinherit: failed...");
    } else {
      int32_t seconds = 0;
      if (niparint(gd, "NI_NON_BLOCK_SECONDS", &seconds) && seconds > 0)
        sleep(static_cast<unsigned>(seconds));
      if (nsaccept(cxd, nullptr) != 0) {
        nioqper(ctx, "nioqrm: nsaccept failed...");
      } else {
        connected = true;
        nsgetcinfo(cxd, &op->inf);
      }
    }
  }
  if (op->inf.nsinfexp != 0 && op->brk != nullptr &&
      nstimsbf_SetBrokeFunction(ctx->nictxpg, cxd, op->brk, op->brkctx) != 0)
    nioqper(ctx, "nstimsbf_SetBrokeFunction");
  const int rc = keep_listener_data(op, &lsndata);
  if (rc != 0) {
    op->result = rc;
    return;
  }
  if (!connected) {
    op->result = niqme(ctx, cxd->nscxdres.nsresns, 2);
    return;
  }
  cxd->nscxdapl[0] = ctx;
  ctx->nictxfl |= NICTX_CONNECTED;
  op->connected = 1;
  if ((op->inf.nsinfgbl[1] & NSGBL_RECVATTN) != 0) {
    arm_attention(ctx);
  } else {
    int32_t skip = 3;
    niparint(gd, "BREAK_POLL_SKIP", &skip);
    ctx->nictxbf = skip;
  }
}
