// The client side of the open: connects through the routing layer, one
// description of a description list at a time in random order, and carries
// a non-blocking connect over as many calls of the open as it takes.
#include <stdlib.h>
#include <string.h>

#include "network/common/utils/network_utils.h"
#include "network/interface/connection/connection_internal.h"
#include "network/routing/connect/routing_connect.h"
#include "network/session/events/session_events.h"
#include "network/session/listen/connection_info.h"
#include "network/session/native/native_services.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"

namespace {

// Out-of-band breaks wanted: "dontcare", "sendattn" and "noattnpr".
constexpr uint16_t kWantOutOfBand = 0x0A01;
// Local options of a non-blocking connect.
constexpr uint16_t kNonBlocking = 0x3;

enum { POLL_PENDING = 0, POLL_DONE = 1, POLL_FAILED = -1 };

nlnvb *description(niopen *op, int index) {
  nlnvb *d = op->tree->nlnvb_u.nlnvbbndp;
  for (int i = 0; d != nullptr && i < index; ++i) d = d->nlnvblstp;
  return d;
}

// An untried description, starting at a random one and stepping forward.
// Each pick may look at the whole list, so every description of a list is
// tried before the open gives up. -1 when all were tried.
int pick(niopen *op) {
  uint16_t r = 0;
  nlrngr(op->ctx->nictxgh, &r);
  const int start = r % op->count;
  for (int step = 0; step < op->count; ++step) {
    const int index = (start + step) % op->count;
    if (op->tried[index] == 0) return index;
  }
  return -1;
}

// The chosen description as the text to connect with; 0 or 6403.
int use_description(niopen *op, int index) {
  op->tried[index] = 1;
  nlnvb *d = description(op, index);
  uint32_t len = 0;
  if (d == nullptr || nlnvszs(d, &len) != 0) return NIE_NORESULT;
  free(op->dtext);
  op->dtext = static_cast<char *>(malloc(len + 1));
  if (op->dtext == nullptr) return NIE_NOMEM;
  if (nlnvcrs(d, op->dtext, len + 1, &len) != 0) return NIE_NORESULT;
  op->dtext[len] = '\0';
  op->cdata.nscndbuf = reinterpret_cast<uint8_t *>(op->dtext);
  op->cdata.nscndlen = len;
  op->cdata.nscndblen = len + 1;
  nttrc(op->ctx->nictxgh, NIFN_QRM, NI_LEVEL_INFO, "description %d: %s\n", index, op->dtext);
  return 0;
}

// An attempt that did not come through leaves no session behind.
void drop_attempt(nictx *ctx) {
  if (ctx->nictxcd.nscxdptr[NSCXD_CTX] == nullptr) return;
  nsevunreg(ctx->nictxpg, &ctx->nictxcd);
  nsdisc(&ctx->nictxcd, NSCLOSE_NOFLUSH);
}

// One look at a pending connect without waiting.
int poll_connect(niopen *op) {
  nictx *ctx = op->ctx;
  nscxd *cxd = &ctx->nictxcd;
  cxd->nscxdsel = 0;
  if (nsevwtsg(ctx->nictxpg, cxd, 1) < 0) {
    nioqper(ctx, "nsevwtsg");
    return POLL_FAILED;
  }
  const uint8_t events = cxd->nscxdsel;
  if (events == 0) return POLL_PENDING;
  if (events == NSEV_CALL_COMPLETE && cxd->nscxdres.nsresns == 0 &&
      cxd->nscxdptr[NSCXD_CTX] != nullptr)
    return POLL_DONE;
  nioqper(ctx, "nsevwtsg");
  return POLL_FAILED;
}

// The caller keeps the pending connect until its next call.
void keep_pending(niopen *op) {
  niconi *ci = op->ci;
  nictx *ctx = op->ctx;
  ci->nsgbhp_niconi = ctx->nictxpg;
  ci->cc_niconi = &ctx->nictxcd;
  ci->nic_niconi = ctx;
  ci->ii_niconi = op->inf;
  ci->dsc_count = op->count;
  memcpy(ci->tried_dsc, op->tried, sizeof ci->tried_dsc);
  ci->retry_niconi = 1;
  ci->retcode_niconi = NIE_PENDING;
  op->pending = 1;
  op->result = 0;
  nttrc(ctx->nictxgh, NIFN_QRM, NI_LEVEL_INFO, "connect pending\n");
}

// A non-blocking connect is through. The steps after it size the buffers
// and choose the break path from the open parameters, so they are those
// of the session just opened, whichever call of the open saw it complete.
void finish_pending(niopen *op, const nsinf *saved) {
  nictx *ctx = op->ctx;
  op->inf = *saved;
  nsgetcinfo(&ctx->nictxcd, &op->inf);
  nsevunreg(ctx->nictxpg, &ctx->nictxcd);
  nioqmk(op, &op->inf);
  op->result = 0;
  op->ci->retcode_niconi = 0;
  op->ci->retry_niconi = 0;
}

// A failed attempt: 1 when another description is to be tried.
bool next_or_end(niopen *op, int result) {
  op->result = result;
  drop_attempt(op->ctx);
  return op->has_list && op->count > 1;
}

// A non-blocking connect's refuse data record; null when none can be had.
nscnd *pending_record(niconi *ci) {
  if (ci->cxdv_niconi == nullptr) {
    nipend *p = static_cast<nipend *>(calloc(1, sizeof(nipend)));
    if (p == nullptr) return nullptr;
    ci->cxdv_niconi = reinterpret_cast<char *>(p);
    ci->cxdl_niconi = sizeof(nipend);
  }
  nipend *p = reinterpret_cast<nipend *>(ci->cxdv_niconi);
  p->rec.nscndbuf = p->buf;
  p->rec.nscndblen = sizeof p->buf;
  return &p->rec;
}

}  // namespace

void nipendfree(niconi *ci) {
  if (ci == nullptr || ci->cxdv_niconi == nullptr) return;
  free(ci->cxdv_niconi);
  ci->cxdv_niconi = nullptr;
  ci->cxdl_niconi = 0;
}

void nioqcl(niopen *op) {
  nictx *ctx = op->ctx;
  niconi *ci = op->ci;
  nlstdgd *gd = ctx->nictxgh;
  nscxd *cxd = &ctx->nictxcd;
  op->cdata.nscndblen = op->length + 1;

  if (ci != nullptr && (ci->mode_niconi & NICONI_NOBLOCK) == 0 &&
      ci->incoming_nscxd_niconi != nullptr) {
    void *user[2] = {ci->username_niconi,
                     reinterpret_cast<void *>(ci->username_niconi != nullptr
                                                  ? strlen(ci->username_niconi)
                                                  : 0)};
    void *password[2] = {ci->password_niconi,
                         reinterpret_cast<void *>(ci->password_niconi != nullptr
                                                      ? strlen(ci->password_niconi)
                                                      : 0)};
    if (nsnaosvinfo(cxd, &op->inf, ci->incoming_nscxd_niconi,
                    ci->username_niconi != nullptr ? user : nullptr,
                    ci->password_niconi != nullptr ? password : nullptr) < 0) {
      nioqper(ctx, "nsnaosvinfo");
      op->result = niqme(ctx, cxd->nscxdres.nsresns, 2);
      return;
    }
  }
  if (!niparbool(gd, "DISABLE_OOB")) op->inf.nsinfgbl[1] |= kWantOutOfBand;
  const bool noblock = ci != nullptr && (ci->mode_niconi & NICONI_NOBLOCK) != 0;
  if (noblock) {
    op->inf.nsinflcl[1] |= kNonBlocking;
    op->errp = pending_record(ci);
    if (op->errp == nullptr) {
      op->result = NIE_NOMEM;
      return;
    }
  }
  const nsinf prepared = op->inf;

  if (op->resumed) {
    const int polled = poll_connect(op);
    if (polled == POLL_PENDING) {
      keep_pending(op);
      return;
    }
    if (polled == POLL_DONE) {
      finish_pending(op, &ci->ii_niconi);
      return;
    }
    ci->retry_niconi = 0;
    const int mapped = niqme(ctx, cxd->nscxdres.nsresns, 2);
    ci->retcode_niconi = mapped;
    if (!next_or_end(op, mapped)) return;
  }

  for (;;) {
    if (op->has_list) {
      const int index = pick(op);
      if (index < 0) {
        if (op->result == 0) op->result = NIE_NORESULT;
        return;
      }
      const int rc = use_description(op, index);
      if (rc != 0) {
        op->result = rc;
        return;
      }
    }
    // Every attempt starts from the parameters as prepared and a clean
    // handle: a failed attempt leaves both as its call changed them.
    op->inf = prepared;
    memset(cxd, 0, sizeof *cxd);
    op->errp->nscndlen = 0;
    if (nricall(ctx->nictxpg, cxd, &op->cdata, op->errp, &op->inf, &cxd->nscxdres) != 0) {
      if (cxd->nscxdres.nsresns == NI_NS_REFUSED && op->errp->nscndlen != 0)
        nttrc(gd, NIFN_QRM, NI_LEVEL_ERR, "refused: %.*s\n",
              static_cast<int>(op->errp->nscndlen), op->errp->nscndbuf);
      nioqper(ctx, "nricall");
      const int32_t nr = cxd->nscxdres.nsresnr;
      const int mapped = nr != 0 && nr != NI_NR_NOTFOUND ? niqme(ctx, nr, 1)
                                                          : niqme(ctx, cxd->nscxdres.nsresns, 2);
      if (next_or_end(op, mapped)) continue;
      return;
    }
    if (noblock && (op->inf.nsinflcl[1] & NSLCL_ASYNC) != 0) {
      cxd->nscxdevt |= NSEV_CALL_COMPLETE;
      if (nsevrgs(ctx->nictxpg, cxd) < 0) {
        nioqper(ctx, "nsevrgs");
        if (next_or_end(op, niqme(ctx, cxd->nscxdres.nsresns, 2))) continue;
        return;
      }
      const int polled = poll_connect(op);
      if (polled == POLL_PENDING) {
        keep_pending(op);
        return;
      }
      if (polled == POLL_DONE) {
        finish_pending(op, &op->inf);
        return;
      }
      if (next_or_end(op, niqme(ctx, cxd->nscxdres.nsresns, 2))) continue;
      return;
    }
    nioqmk(op, &op->inf);
    op->result = 0;
    return;
  }
}
