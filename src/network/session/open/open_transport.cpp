// The transport state of a new context: taken over from a listener's
// staged connection, shared with another session on a multiplexed
// transport, or created with a pool entry of its own. Also the release of
// everything a context holds, which a failed open and the close share.
#include "network/common/utils/network_utils.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session_internal.h"
#include "network/session/open/open_internal.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packets.h"
#include "network/session/pool/connection_pool.h"
#include "network/session/pool/session_table.h"

namespace {

// Gives a new session the transport record it runs on and later takes that record down again.
// nsopenmplx either borrows a live transport, whose busy bit stays held until the session has been
// entered in its table, or builds a fresh record and takes a pool entry for it. Its failures leave
// the context half built, for the caller to hand to nsopenrls. nsopenrls takes the session out of
// the tables first and closes the transport only when no session is left on it.
int new_identifier(nsctx *ctx) {
  nluid_t uid;
  if (nluicrt(nsgbdgd(&ctx->nsctxgbd), &uid) != 0) return -1;
  memcpy(ctx->session_identifier_nsctx, uid.nluidbytes, NS_SESSION_ID_SIZE);
  // A zero byte 8 reads as "no identifier"; keep every made one visible.
  if (ctx->session_identifier_nsctx[8] == 0) ctx->session_identifier_nsctx[8] = 1;
  return 0;
}

nsntx *new_transport(nsctx *ctx, const nsinf *inf) {
  nsntx *ntx = static_cast<nsntx *>(nsmal(&ctx->nsctxgbd, sizeof(nsntx)));
  if (ntx == nullptr) return nullptr;
  ntx->flags_nsntx = NSNTX_NEW;
  ntx->nsntxgbu = nsgbdgbu(&ctx->nsctxgbd);
  ntx->nsntxlcl = inf->nsinflcl[1];
  ntx->nsntxgbl = inf->nsinfgbl[1];
  return ntx;
}

}  // namespace

extern "C" {

int nsopenmplx(nscxd *cxd, nsctx *ctx, int type, ntaddr *addr, nsinf *inf) {
  nsgbu *gbu = nsgbdgbu(&ctx->nsctxgbd);
  nscxd *from = static_cast<nscxd *>(cxd->nscxdptr[NSCXD_FROM]);
  nsctx *lctx = from != nullptr ? static_cast<nsctx *>(from->nscxdptr[NSCXD_CTX]) : nullptr;
  bool shared = false;

  if (type == NSOPEN_ANSWER && lctx != nullptr && (lctx->nsctxgbl[1] & NSOPT_MPLX) != 0) {
    // An answer that gets no identifier is not an error: it goes on without multiplexing, on a
    // transport of its own.
    if (new_identifier(ctx) == 0) {
      inf->nsinfgbl[1] |= NSOPT_MPLX;
      // The busy bit is tried once and last, so it is taken only when the other tests hold; if it
      // is already held, the answer falls back to a transport of its own.
      if ((lctx->nsctxflg & NSCTX_LISTENER) == 0 && nsphasid(lctx) &&
          lctx->nsctxntx != nullptr && nsbusytry(&lctx->nsctxntx->snsbit_nsntx)) {
        ctx->nsctxntx = lctx->nsctxntx;
        shared = true;
      }
    }
  } else if (type == NSOPEN_CALL && (inf->nsinfgbl[1] & NSOPT_MPLX) != 0) {
    // The code below counts on a found transport in nsctxntx with its busy bit held, so the path
    // without an identifier must give back both.
    if (nsgbllup(&ctx->nsctxgbd, ctx, addr, inf) == 0) {
      shared = true;
      if (new_identifier(ctx) != 0) {
        nsbusyrel(&ctx->nsctxntx->snsbit_nsntx);
        ctx->nsctxntx = nullptr;
        shared = false;
        if ((inf->nsinfgbl[1] & NSGBL_DONTCARE) == 0)
          return nserrbc(ctx, NSOP_OPEN, NSE_UNSUPPORTED, NSE_OPTIONS);
        // A caller that does not care loses the wish, and the call goes on with its own transport.
        inf->nsinfgbl[1] &= static_cast<uint16_t>(~NSOPT_MPLX);
      }
    } else if (new_identifier(ctx) != 0) {
      if ((inf->nsinfgbl[1] & NSGBL_DONTCARE) == 0)
        return nserrbc(ctx, NSOP_OPEN, NSE_UNSUPPORTED, NSE_OPTIONS);
      inf->nsinfgbl[1] &= static_cast<uint16_t>(~NSOPT_MPLX);
    }
  }

  if (shared) {
    ctx->nsctxflg |= NSCTX_TRANSPORT_OPEN;
  } else {
    nsntx *ntx = new_transport(ctx, inf);
    if (ntx == nullptr) return nserrbc(ctx, NSOP_OPEN, NSE_NOMEM, 0);
    // Attached before the pool entry is taken, so that nsopenrls finds the record and frees it
    // when nscpxget fails.
    ctx->nsctxntx = ntx;
    if (nscpxget(gbu, ctx, 0) != 0) {
      nsptrc(ctx, NSFN_OPENMPLX, 2,
             "failed to grab a connection pool slot, has reached the limit\n");
      return nserrbc(ctx, NSOP_OPEN, NSE_POOL, 0);
    }
  }
  nsntx *ntx = ctx->nsctxntx;
  if (nsphasid(ctx) && (inf->nsinfgbl[1] & NSOPT_MPLX) != 0) {
    int32_t rc = nssesent(ntx, ctx);
    // The bit is given back before rc is looked at; returning first would leave it held, and
    // nsopenrls could then wait on it forever.
    if (shared) nsbusyrel(&ntx->snsbit_nsntx);
    if (rc != 0) return nserrbc(ctx, NSOP_OPEN, NSE_NOMEM, 0);
  } else if (shared) {
    nsbusyrel(&ntx->snsbit_nsntx);
  }
  return 0;
}

}  // extern "C"

void nsopenrls(nscxd *cxd, nsctx *ctx, int at_once) {
  if (ctx == nullptr) return;
  nsgbd *gbd = &ctx->nsctxgbd;
  nsgbu *gbu = nsgbdgbu(gbd);
  nsntx *ntx = ctx->nsctxntx;
  if (gbu != nullptr && gbu->pool_nlht_nsgbu != nullptr && nsphasid(ctx)) {
    uint8_t *busy = nsgbubusy(gbu);
    while (!nsbusytry(busy)) {
    }
    // Another context may be stored under the same identifier, so the entry goes only if it is
    // this one.
    if (nlhthget(gbu->pool_nlht_nsgbu, ctx->session_identifier_nsctx, NLUID_SIZE) == ctx)
      nlhthdel(gbu->pool_nlht_nsgbu, ctx->session_identifier_nsctx, NLUID_SIZE);
    nsbusyrel(busy);
  }
  if (ntx != nullptr) {
    bool last = true;
    if (ntx->session_hash_table_nsntx != nullptr && nsphasid(ctx)) {
      while (!nsbusytry(&ntx->snsbit_nsntx)) {
      }
      if (nlhthget(ntx->session_hash_table_nsntx, ctx->session_identifier_nsctx, NLUID_SIZE) ==
          ctx)
        nlhthdel(ntx->session_hash_table_nsntx, ctx->session_identifier_nsctx, NLUID_SIZE);
      // Counted under the busy bit once this session's entry is gone: with two sessions entered,
      // the first release sees 1 and leaves the transport, the second sees 0 and closes it.
      last = nlhthsize(ntx->session_hash_table_nsntx) == 0;
      nsbusyrel(&ntx->snsbit_nsntx);
    }
    if (last) {
      if ((ntx->flags_nsntx & NSNTX_SHARED) != 0 && gbu != nullptr &&
          gbu->mplx_ht_nsgbu != nullptr) {
        uint8_t *busy = nsgbubusy(gbu);
        while (!nsbusytry(busy)) {
        }
        nlhthdel(gbu->mplx_ht_nsgbu, ntx, sizeof(nsntx));
        ntx->flags_nsntx &= ~static_cast<uint32_t>(NSNTX_SHARED);
        nsbusyrel(busy);
      }
      // close_one nulls ntcxdctx after its own disconnect, so the transport is not disconnected
      // twice.
      if (ntx->ntvec_nsntx != nullptr && ntx->ntcxd_nsntx.ntcxdctx != nullptr)
        ntx->ntvec_nsntx->ntvecdscf(&ntx->ntcxd_nsntx, at_once == 1 ? 2 : 0);
      ntx->ntcxd_nsntx.ntcxdctx = nullptr;
      nscpxrls(gbu, ntx);
      nspntfre(gbd, ntx);
      nsmfr(gbd, ntx, sizeof(nsntx));
    }
    ctx->nsctxntx = nullptr;
  }
  nsmplxfreeq(ctx);
  nsbfrc(ctx);
  nsmfr(gbd, ctx, sizeof(nsctx));
  if (cxd != nullptr && cxd->nscxdptr[NSCXD_CTX] == ctx) cxd->nscxdptr[NSCXD_CTX] = nullptr;
}
