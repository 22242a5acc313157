// The negotiation: a one-time set-up of the connection, then the client's
// or the server's exchange of packets, then connect complete. The client
// always speaks first; each side alternates one send and one receive, and
// every packet carries the blocks of the services that still have
// something to say. In asynchronous mode each call makes one step (a send
// or a receive) and answers 2536 until the negotiation is complete.
#include <stdlib.h>
#include <string.h>

#include "network/security/common/security_errors.h"
#include "network/security/common/security_texts.h"
#include "network/security/services/services_internal.h"

namespace {

bool na_async(const nactx *ctx) { return ctx->mode_nactx == NA_MODE_ASYNC; }

// na_info: every active service's release as the first value of its block,
// and its banner line.
int32_t na_info(nactx *ctx) {
  for (uint32_t i = 0; i < ctx->active_count_nactx; ++i) {
    const nasvc *row = ctx->active_nactx[i];
    if (row->info_nasvc == nullptr) continue;
    naversion ver{};
    if (int32_t e = row->info_nasvc(ctx, &ver)) return e;
    if (int32_t e = nacomsu(ctx->nacom_nactx, static_cast<uint16_t>(row->id_nasvc),
                            NACOM_VERSION_STAMP, ver.release_naversion))
      return e;
    if (nldttraced(ctx->gd_nactx->nlsgdntc)) {
      char banner[NATR_TEXT_SIZE];
      na_banner(banner, sizeof banner, row, nullptr, 0, &ver);
      natrc(ctx->gd_nactx, NA_FN_CONNECT, __LINE__, NA_TRL_DETAIL, NAMS_BASE, nams000, banner);
    }
  }
  return 0;
}

// na_init_connection: the active table, the disabled check, and the
// versions of the first packet. A disabled connection that requires
// nothing loses its context here (*pctx becomes null).
int32_t na_init_connection(nactx **pctx, const naconinfo *info) {
  nactx *ctx = *pctx;
  void *rows = nullptr;
  if (int32_t e = nam_mal(ctx, nasvcnum * sizeof(const nasvc *), &rows)) return e;
  ctx->active_nactx = static_cast<const nasvc **>(rows);
  // A peer without a supervisor: every row but the supervisor's.
  uint32_t first = 0;
  if (info != nullptr && info->nosupervisor_naconinfo != 0) {
    natrc(ctx->gd_nactx, NA_FN_CONNECT, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 236, nams236);
    first = 1;
  }
  ctx->active_count_nactx = 0;
  for (uint32_t i = first; i < nasvcnum; ++i) ctx->active_nactx[ctx->active_count_nactx++] = &nasvcs[i];
  if (info != nullptr && info->disabled_naconinfo != 0) {
    if (ctx->required_nactx != 0) return NAE_DISABLED_CONNECT;
    return nadisc(pctx);
  }
  return na_info(ctx);
}

// The active row with a service id, or null.
const nasvc *na_findsvc(const nactx *ctx, uint32_t id) {
  for (uint32_t i = 0; i < ctx->active_count_nactx; ++i)
    if (ctx->active_nactx[i]->id_nasvc == id) return ctx->active_nactx[i];
  return nullptr;
}

// One connect operation of a row; a done reply is counted.
int32_t na_connect1(nactx *ctx, const nasvc *row, bool server) {
  nasvccon op = server ? row->scn_nasvc : row->ccn_nasvc;
  if (op == nullptr) return 0;
  uint32_t done = 0;
  int32_t err = op(ctx, &done);
  if (err == 0 && done != 0) ctx->done_nactx++;
  return err;
}

// na_ccas: the client connect of every active service (the first round).
int32_t na_ccas(nactx *ctx) {
  for (uint32_t i = 0; i < ctx->active_count_nactx; ++i)
    if (int32_t e = na_connect1(ctx, ctx->active_nactx[i], false)) return e;
  return 0;
}

// na_csrd: the connect of the service of every block of the received
// packet, in order of arrival; a block of an unknown service counts as
// done.
int32_t na_csrd(nactx *ctx, bool server) {
  for (const nacomsvc *blk = ctx->nacom_nactx->in_nacomctx.first_nacompkt; blk != nullptr;
       blk = blk->next_nacomsvc) {
    if (blk->row_nacomsvc == nullptr) {
      ctx->done_nactx++;
      continue;
    }
    const nasvc *row = na_findsvc(ctx, blk->row_nacomsvc->id_nasvc);
    if (row == nullptr) continue;
    if (int32_t e = na_connect1(ctx, row, server)) return e;
  }
  return 0;
}

// na_receive_packet: the next packet and the first error status it
// carries; a peer's internal error becomes mapped.
int32_t na_receive_packet(nactx *ctx, int32_t mapped) {
  nacomctx *cx = ctx->nacom_nactx;
  if (int32_t e = nacomrc(cx)) return e;
  int32_t e = nacomer(cx, NACOM_RECEIVED);
  return e == NAE_INTERNAL ? mapped : e;
}

// After the connect operations of a round: report, send what there is,
// and tell whether the negotiation is complete (1), goes on (0), or
// failed (an error).
int32_t na_send_round(nactx *ctx, int32_t connect_err, bool *complete) {
  nacomctx *cx = ctx->nacom_nactx;
  *complete = false;
  const int32_t status = nacomer(cx, NACOM_OUTGOING);
  // A failed service that put no status into its block: nothing is sent.
  if (connect_err != 0 && status == 0) return connect_err;
  const nacompkt &out = cx->out_nacomctx;
  if (out.first_nacompkt != nullptr || out.errcount_nacompkt != 0) {
    if (int32_t e = nacomsn(cx)) return e;
  }
  if (status != 0) return status;
  *complete = ctx->done_nactx >= ctx->active_count_nactx;
  return 0;
}

// na_coco: connect complete of every active service, then what is in use.
int32_t na_coco(nactx *ctx) {
  for (uint32_t i = 0; i < ctx->active_count_nactx; ++i) {
    const nasvc *row = ctx->active_nactx[i];
    if (row->cco_nasvc == nullptr) continue;
    if (int32_t e = row->cco_nasvc(ctx)) return e;
  }
  // na_qrm: the services and adapters in use.
  if (!nldttraced(ctx->gd_nactx->nlsgdntc)) return 0;
  for (uint32_t i = 0; i < ctx->active_count_nactx; ++i) {
    const nasvc *row = ctx->active_nactx[i];
    if (row->id_nasvc < NA_SVC_AUTHENTICATION || row->id_nasvc > NA_SVC_CHECKSUM) continue;
    const char *adapter = nullptr;
    uint32_t adlen = 0;
    naversion ver{};
    if (row->adinfo_nasvc == nullptr || row->adinfo_nasvc(ctx, &adapter, &adlen, &ver) != 0 ||
        adapter == nullptr || adlen == 0)
      continue;
    char line[NATR_TEXT_SIZE];
    snprintf(line, sizeof line, "%s service: %.*s", row->name_nasvc, static_cast<int>(adlen),
             adapter);
    natrc(ctx->gd_nactx, NA_FN_COCO, __LINE__, NA_TRL_DETAIL, NAMS_BASE, nams000, line);
  }
  return 0;
}

bool na_active(const void *context) {
  return context != nullptr && static_cast<const naeactive *>(context)->active_naeactive != 0;
}

}  // namespace

int32_t na_client(nactx *ctx) {
  for (;;) {
    if (ctx->round_nactx % 2 == 0) {
      const int32_t err = ctx->round_nactx == 0 ? na_ccas(ctx) : na_csrd(ctx, false);
      ctx->round_nactx++;
      bool complete = false;
      if (int32_t e = na_send_round(ctx, err, &complete)) return e;
      if (complete) return 0;
      if (na_async(ctx)) return NAE_IN_PROGRESS;
    }
    if (int32_t e = na_receive_packet(ctx, NAE_SERVER_INTERNAL)) return e;
    ctx->round_nactx++;
    if (na_async(ctx)) return NAE_IN_PROGRESS;
  }
}

int32_t na_server(nactx *ctx) {
  for (;;) {
    if (ctx->round_nactx % 2 == 0) {
      if (int32_t e = na_receive_packet(ctx, NAE_CLIENT_INTERNAL)) return e;
      ctx->round_nactx++;
      if (na_async(ctx)) return NAE_IN_PROGRESS;
    }
    const int32_t err = na_csrd(ctx, true);
    ctx->round_nactx++;
    bool complete = false;
    if (int32_t e = na_send_round(ctx, err, &complete)) return e;
    if (complete) return 0;
    if (na_async(ctx)) return NAE_IN_PROGRESS;
  }
}

extern "C" int32_t naconnect(nactx **pctx, naconinfo *info) {
  nactx *ctx = *pctx;
  if (ctx == nullptr) return 0;
  nlstdgd *gd = ctx->gd_nactx;
  natrentry(gd, NA_FN_CONNECT);
  natrc(gd, NA_FN_CONNECT, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 247, nams247,
        static_cast<int>(ctx->round_nactx));
  int32_t err = 0;
  if (ctx->round_nactx == 0) {
    err = na_init_connection(pctx, info);
    // Disabled with nothing required: no context, no security, no error.
    if (*pctx == nullptr) return err;
  }
  if (err == 0) err = ctx->role_nactx == NA_ROLE_SERVER ? na_server(ctx) : na_client(ctx);
  if (err == NAE_IN_PROGRESS && na_async(ctx)) return err;
  if (err == 0) err = na_coco(ctx);
  if (err == 0) {
    if (na_active(ctx->cksum_nactx) || na_active(ctx->encr_nactx)) ctx->inuse_nactx = 1;
    return natrexit(gd, NA_FN_CONNECT, 0);
  }
  err = na_mapinternal(err);
  natrc(gd, NA_FN_CONNECT, __LINE__, NA_TRL_FAIL, NAMS_BASE + 22, nams022, static_cast<int>(err));
  nadisc(pctx);
  return err;
}
