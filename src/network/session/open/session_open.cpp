// Opening a connection. The open builds the context, finds or creates its
// transport state, opens the transport the way the open type asks,
// computes the option words, checks the context into the global's slot
// registry and starts the data engine, which for a caller leads into the
// connect handshake. A failed open leaves nothing behind: the handle's
// context pointer is null afterwards.
#include <signal.h>
#include <string.h>

#include "network/common/utils/network_utils.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session_internal.h"
#include "network/session/listen/connection_info.h"
#include "network/session/native/native_services.h"
#include "network/session/open/open_internal.h"
#include "network/session/open/session_open.h"
#include "network/session/packets/packets.h"
#include "network/session/pool/connection_pool.h"
#include "network/session/signals/session_signals.h"
#include "network/session/timers/dead_connection.h"

namespace {

// Drives an open from the caller's wishes to a running data engine, with nsopen calling the
// helpers in a fixed order. nsopenmplx attaches the transport record, open_transport fills it,
// nsoptions weighs the wishes against what the adapter reported, nsgblchk assigns the slot, and
// nsdo starts the engine. NSCTX_TRANSPORT_OPEN links the steps: set early, it means a shared
// transport that must not be connected again. Errors before the context exists are just recorded,
// later ones go through fail_open, and a failed engine start goes through nsclose.
constexpr uint32_t ADAPTER_INPROGRESS = 524;
constexpr uint32_t ADAPTER_INFO_ONLY = 516;  // an information-only open opened nothing
constexpr uint16_t SER_CONNLESS = 0x0080;
constexpr uint16_t SER_NONBLOCK = 0x0001;
constexpr uint16_t SER_ASYNC_CONNECT = 0x0400;
constexpr int ADAPTER_RELAY = 12;

// Zero is tested first, or it would come out as 512. Examples: 0 gives 2048, 100 gives 512, 8192
// stays, 40000 gives 32767.
uint32_t clamp_sdu(uint32_t sdu) {
  if (sdu == 0) return 2048;
  if (sdu > 32767) return 32767;
  if (sdu < 512) return 512;
  return sdu;
}

// Learns what the adapter offers without opening anything.
void probe(nsctx *ctx, ntaddr *addr, ntinfo *info) {
  // The result is dropped: both callers pass a zeroed info, so an adapter that fills in nothing
  // counts as one without the service asked about.
  ntres res{};
  ntconn(nsgbdgd(&ctx->nsctxgbd), NTOPEN_INFO, addr, nullptr, nullptr, info, &res);
}

// Opens the transport by type; 0 or the adapter's -1 (its error in the
// transport state's result).
int open_transport(nsctx *ctx, nsctx *lctx, int type, ntaddr *addr, nsinf *inf) {
  nsntx *ntx = ctx->nsctxntx;
  nlstdgd *gd = nsgbdgd(&ctx->nsctxgbd);
  const bool open = (ctx->nsctxflg & NSCTX_TRANSPORT_OPEN) != 0;
  switch (type) {
    case NSOPEN_CALL:
    case NSOPEN_CALL4: {
      ctx->nsctxflg |= NSCTX_INITIATOR;
      if (type == NSOPEN_CALL4) ctx->nsctxflg |= NSCTX_TYPE4;
      // The flags above are set for a shared transport too, since close_one reads NSCTX_INITIATOR;
      // only the connect is skipped, which would overwrite the live adapter handle.
      if (open) return 0;
      bool async = false;
      if ((inf->nsinflcl[1] & NSLCL_ASYNC) != 0) {
        ntinfo probed{};
        probe(ctx, addr, &probed);
        // Both bits are needed: an adapter that offers 0x0400 but not 0x0001 is connected without
        // the non-blocking request.
        if ((probed.ntinfser[0] & (SER_ASYNC_CONNECT | SER_NONBLOCK)) ==
            (SER_ASYNC_CONNECT | SER_NONBLOCK)) {
          ntx->ntinfo_nsntx.ntinfser[1] |= SER_NONBLOCK;
          async = true;
        }
      }
      int rc = ntconn(gd, NTOPEN_CONNECT, addr, &ntx->ntvec_nsntx, &ntx->ntcxd_nsntx,
                      &ntx->ntinfo_nsntx, &ntx->ntres_nsntx);
      if (async && (rc == 0 || ntx->ntres_nsntx.ntresnt[0] == static_cast<int32_t>(ADAPTER_INPROGRESS)) &&
          ntx->ntvec_nsntx != nullptr && ntx->ntcxd_nsntx.ntcxdctx != nullptr) {
        // The handshake runs blocking; the adapter's answer stays as it was.
        ntres keep = ntx->ntres_nsntx;
        if (ntctlc(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, NTOPT_NOBLOCK) == 0)
          ntx->ntinfo_nsntx.ntinfser[1] &= static_cast<uint16_t>(~SER_NONBLOCK);
        // nsopen reads this record after a -1 to tell a connect in progress from a failure, so the
        // control call must not leave its own result there.
        ntx->ntres_nsntx = keep;
      }
      return rc;
    }
    case NSOPEN_LISTEN:
      ctx->nsctxflg |= NSCTX_LISTENER;
      if (open) return 0;
      return ntconn(gd, NTOPEN_LISTEN, addr, &ntx->ntvec_nsntx, &ntx->ntcxd_nsntx,
                    &ntx->ntinfo_nsntx, &ntx->ntres_nsntx);
    case NSOPEN_ANSWER: {
      nsntx *lntx = lctx->nsctxntx;
      int rc = 0;
      if (!open)
        rc = ntanswer(gd, lntx->ntvec_nsntx, &lntx->ntcxd_nsntx, nullptr, &ntx->ntvec_nsntx,
                      &ntx->ntcxd_nsntx, &ntx->ntinfo_nsntx, &ntx->ntres_nsntx);
      ctx->nsctxnti = lctx->nsctxnti;
      // On a shared transport both names mean the same record and this changes nothing.
      ntx->nsntxsdu = lntx->nsntxsdu;
      ctx->nsctxtdu = lctx->nsctxtdu;
      ctx->nsctxlcl[0] = lctx->nsctxlcl[0];
      // Bits 0x0400, 0x0200 and 0x0002 of the listener's word are dropped and the caller's low two
      // bits added: listener 0x0606 with a caller's 0x0002 gives 0x0006.
      ctx->nsctxlcl[1] = static_cast<uint16_t>((lctx->nsctxlcl[1] & ~0x0602) |
                                               (inf->nsinflcl[1] & 0x3));
      // nsopen does not run nsoptions for an answer, so the listener's words are the ones taken
      // over.
      ctx->nsctxgbl[0] = lctx->nsctxgbl[0];
      ctx->nsctxgbl[1] = lctx->nsctxgbl[1];
      ctx->nsctxcto = lctx->nsctxcto;
      ctx->nsctxerr = lctx->nsctxerr;
      ctx->nsctxtar = lctx->nsctxtar;
      ctx->nsctxtaw = lctx->nsctxtaw;
      ctx->nsctxinf[0] = lctx->nsctxinf[0];
      ctx->nsctxinf[1] = lctx->nsctxinf[1];
      ctx->nsctxexp = lctx->nsctxexp;
      ctx->nsctxtas = lctx->nsctxtas;
      ctx->nainfo_nsctx = lctx->nainfo_nsctx;
      if (rc == 0 && (lctx->nsctxlcl[1] & NSLCL_ASYNC) != 0 && ntx->ntvec_nsntx != nullptr)
        ntctlc(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, NTOPT_NOBLOCK);
      return rc;
    }
    case NSOPEN_INHERIT:
      if (open) return 0;
      return ntconn(gd, NTOPEN_INHERIT, addr, &ntx->ntvec_nsntx, &ntx->ntcxd_nsntx,
                    &ntx->ntinfo_nsntx, &ntx->ntres_nsntx);
    default: {  // information only
      // Wiping the wishes leaves nsoptions none to check later. When the caller passed an nsinf,
      // it is that record which is cleared.
      memset(inf, 0, sizeof *inf);
      int rc = ntconn(gd, NTOPEN_INFO, addr, nullptr, nullptr, &ntx->ntinfo_nsntx,
                      &ntx->ntres_nsntx);
      if (rc != 0 && ntx->ntres_nsntx.ntresnt[0] == static_cast<int32_t>(ADAPTER_INFO_ONLY)) {
        ntx->ntres_nsntx = ntres{};
        rc = 0;
      }
      return rc;
    }
  }
}

// Undoes a failed open after the context was made: no slot, no context.
int fail_open(nscxd *cxd, nsctx *ctx, nsres *res, nsres *keep) {
  if (ctx->nsctxres == keep && res != keep) *res = *keep;
  // The slot is given up while the context still exists, because nsgblchk is handed the context
  // and nsopenrls frees it.
  if (cxd->nscxdcid >= 0) nsgblchk(&cxd->nscxdgbd, ctx, 0);
  cxd->nscxdcid = -1;
  cxd->nscxdptr[NSCXD_BUSY] = nullptr;
  nsopenrls(cxd, ctx, 0);
  cxd->nscxdptr[NSCXD_CTX] = nullptr;
  return -1;
}

}  // namespace

// A null inf stands for no wishes and a null res for the handle's own record. A given inf is also
// written to: the clamped size and dropped options show in it afterwards.
extern "C" int nsopen(nscxd *cxd, int type, ntaddr *addr, nsinf *inf, nsres *res) {
  if (cxd == nullptr) return -1;
  nsinf zero{};
  if (inf == nullptr) inf = &zero;
  for (int i = 0; i < 4; ++i)
    if (i != 2 || (inf->nainf_nsinf.naflags_nsnainf & 0x3) == 0) cxd->nscxdnap[i] = nullptr;
  cxd->nscxdnaf = 0;
  nsgbd *gbd = &cxd->nscxdgbd;
  if (res == nullptr) res = &cxd->nscxdres;

  nscxd *from = type == NSOPEN_ANSWER ? static_cast<nscxd *>(cxd->nscxdptr[NSCXD_FROM]) : nullptr;
  nsctx *lctx = from != nullptr ? static_cast<nsctx *>(from->nscxdptr[NSCXD_CTX]) : nullptr;
  if (type < NSOPEN_CALL || type > NSOPEN_INFO || (type == NSOPEN_ANSWER && lctx == nullptr))
    return nserrbr(res, NSOP_OPEN, NSE_INVALID, 0, gbd);
  if (type == NSOPEN_ANSWER) {
    // An answer may not ask for multiplexing itself: nsopenmplx sets the bit when the listener's
    // options have it. This error still goes to the caller's record, later ones to the listener's.
    if ((inf->nsinfgbl[1] & NSOPT_MPLX) != 0) return nserrbr(res, NSOP_OPEN, NSE_INVALID, 0, gbd);
    res = lctx->nsctxres;
  }
  if (type != NSOPEN_ANSWER && type != NSOPEN_INFO && addr == nullptr)
    return nserrbr(res, NSOP_OPEN, NSE_INVALID, 0, gbd);

  // No context exists yet, so up to the allocation a failure is only recorded through nserrbr and
  // returned.
  int32_t err = nsgblchk(gbd, nullptr, 1);
  if (err != 0) {
    nttrc(nsgbdgd(gbd), NSFN_OPEN, 2, "global context check-in failure\n");
    return nserrbr(res, NSOP_OPEN, err, 0, gbd);
  }
  const uint16_t wanted_vsn = inf->nsinfvsn[1];
  if (wanted_vsn != 0 && (wanted_vsn < nsvsnlo || wanted_vsn > nsvsnmy))
    return nserrbr(res, NSOP_OPEN, NSE_INVALID, 0, gbd);
  nsctx *ctx = static_cast<nsctx *>(nsmal(gbd, sizeof(nsctx)));
  if (ctx == nullptr) {
    nttrc(nsgbdgd(gbd), NSFN_OPEN, 2, "unable to allocate context area\n");
    return nserrbr(res, NSOP_OPEN, NSE_NOMEM, 0, gbd);
  }
  ctx->nsctxflg = NSCTX_CREATED;
  ctx->nsctxvsn[0] = wanted_vsn != 0 ? wanted_vsn : nsvsnmy;
  ctx->nsctxvsn[1] = nsvsnlo;
  ctx->nsctxstate = 7;
  ctx->nsctxres = res;
  ctx->nsctxcxd = cxd;
  // Only 1 to 32766 is taken as given; 0 and 40000 both become 32767.
  ctx->nsctxtdu = inf->nsinftdu >= 1 && inf->nsinftdu <= 32766 ? inf->nsinftdu : 32767;
  inf->nsinfsdu = clamp_sdu(inf->nsinfsdu);
  ctx->nsctxtar = ctx->nsctxtaw = inf->nsinftna;
  ctx->nsctxcto = inf->nsinfcto;
  ctx->nsctxrto = inf->nsinfrto;
  ctx->nsctxerr = inf->nsinferr;
  ctx->nsctxexp = inf->nsinfexp;
  ctx->nsctxtas = inf->nsinftas;
  ctx->nsctxinf[0] = inf->nsinfflg[0];
  ctx->nsctxinf[1] = inf->nsinfflg[1];
  // nsclose follows this slot number when it is 0 or more, so -1 has to stand for no linked
  // context.
  ctx->nsctxhon = -1;
  ctx->nsctxgbd = *gbd;
  ctx->nainfo_nsctx = inf->nainf_nsinf;

  cxd->nscxdptr[NSCXD_CTX] = ctx;
  cxd->nscxdmgc = NS_MAGIC;
  for (int i = 1; i < NS_CXD_PTRS; ++i) cxd->nscxdptr[i] = nullptr;
  // The loop above wiped this too; nsopenmplx finds the listener through it.
  cxd->nscxdptr[NSCXD_FROM] = from;
  cxd->nscxdwat = 0;
  cxd->nscxdsiz = 0;
  cxd->nscxdwrd = 0;
  cxd->nscxdcid = -1;
  cxd->nscxdflg = 0;
  nsres keep = *res;
  nsres *own = res;

  if (nsopenmplx(cxd, ctx, type, addr, inf) != 0) return fail_open(cxd, ctx, res, own);
  nsntx *ntx = ctx->nsctxntx;
  if (ntx->nsntxsdu == 0) ntx->nsntxsdu = inf->nsinfsdu;

  if (inf->lsncxd_nsinf != nullptr) {
    // An identifier made by nsopenmplx must stay, since the session may already be entered in the
    // transport's table under it.
    if (!nsphasid(ctx)) {
      nluid_t uid;
      if (nluicrt(nsgbdgd(gbd), &uid) != 0) {
        nserrbc(ctx, NSOP_OPEN, NSE_UNSUPPORTED, NSE_OPTIONS);
        return fail_open(cxd, ctx, res, own);
      }
      memcpy(ctx->session_identifier_nsctx, uid.nluidbytes, NS_SESSION_ID_SIZE);
      if (ctx->session_identifier_nsctx[8] == 0) ctx->session_identifier_nsctx[8] = 1;
    }
    nsgbu *gbu = nsgbdgbu(gbd);
    const uint16_t tick = static_cast<uint16_t>(gbu->ticksize_nsgbu * 100);
    ntx->ltick_nsntx = tick;
    // Timeouts of 0 and 1 count as 10: with a tick size of 1, tick is 100 and the timeout 1000,
    // while a wish of 5 gives 500.
    ntx->ltimeout_nsntx = static_cast<uint16_t>(
        (inf->timeout_nsinf > 1 ? inf->timeout_nsinf : 10) * tick);
    cxd->nscxdptr[NSCXD_ADVERT] = inf->lsncxd_nsinf;
  }

  if ((ctx->nsctxflg & NSCTX_TRANSPORT_OPEN) == 0 && type != NSOPEN_ANSWER &&
      (inf->nsinflcl[1] & NSLCL_UNRLBL) != 0) {
    ntinfo probed{};
    probe(ctx, addr, &probed);
    if ((probed.ntinfser[0] & SER_CONNLESS) != 0) {
      ntx->ntinfo_nsntx.ntinfser[1] |= SER_CONNLESS;
    } else if ((inf->nsinflcl[1] & NSLCL_DONTCARE) != 0) {
      // The wish that cannot be met is the one dropped; raw stays as asked.
      inf->nsinflcl[1] &= static_cast<uint16_t>(~NSLCL_UNRLBL);
      // Both words drop the bit, since nsoptions checks word 0 and takes the selected options from
      // word 1.
      inf->nsinflcl[0] &= static_cast<uint16_t>(~NSLCL_UNRLBL);
    } else {
      nserrbc(ctx, NSOP_OPEN, NSE_UNSUPPORTED, NSE_OPTIONS);
      return fail_open(cxd, ctx, res, own);
    }
  }
  if ((inf->nsinflcl[1] & NSLCL_KEEPOPEN) != 0 && addr != nullptr) addr->ntaddflg |= 0x8;

  nsptrc(ctx, NSFN_OPEN, 6, "opening transport...\n");
  const bool was_open = (ctx->nsctxflg & NSCTX_TRANSPORT_OPEN) != 0;
  // Checked before open_transport runs, so a refused answer has not yet called on the listener's
  // transport.
  if (type == NSOPEN_ANSWER && lctx->nsctxevt[1] != 0) {
    nserrbc(ctx, NSOP_OPEN, NSE_BADSTATE, NSE_ARMED);
    return fail_open(cxd, ctx, res, own);
  }
  if (type == NSOPEN_ANSWER) {
    from->nscxdevt = 0;
    lctx->nsctxevt[2] = 0;
    lctx->nsctxevt[3] = lctx->nsctxevt[0];
  }
  int rc = open_transport(ctx, lctx, type, addr, inf);
  bool in_progress = false;
  if (rc == 0) {
    if (!was_open) nsptrc(ctx, NSFN_OPEN, 6, "transport is open\n");
    ctx->nsctxflg |= NSCTX_TRANSPORT_OPEN;
  } else {
    nserrbnt(res, &ntx->ntres_nsntx, gbd);
    res->nsresop = NSOP_OPEN;
    // A connect in progress is carried on like a success, with a -1 only at the very end: the
    // handle stays open, and the flag lets close_one disconnect it.
    if (res->nsresns == NSE_INPROGRESS) {
      in_progress = true;
      ctx->nsctxflg |= NSCTX_TRANSPORT_OPEN;
    } else {
      nsptrc(ctx, NSFN_OPEN, 2, "unable to open transport\n");
      return fail_open(cxd, ctx, res, own);
    }
  }
  // A null here keeps nsopenrls from disconnecting a transport that was never opened.
  if (type == NSOPEN_INFO) ntx->ntcxd_nsntx.ntcxdctx = nullptr;

  if ((type == NSOPEN_CALL || type == NSOPEN_ANSWER || type == NSOPEN_INHERIT) &&
      nsnainit(cxd, type, inf, &ntx->ntinfo_nsntx, nullptr, res) != 0)
    return fail_open(cxd, ctx, res, own);

  // An answer got these values from the listener in open_transport. For the other types they must
  // be in place before nsoptions, which reads them.
  if (type != NSOPEN_ANSWER) {
    ctx->nsctxnti.nsntitdu = ntx->ntinfo_nsntx.ntinftdu;
    ctx->nsctxnti.nsntiser[0] = ntx->ntinfo_nsntx.ntinfser[0];
    ctx->nsctxnti.nsntiser[1] = ntx->ntinfo_nsntx.ntinfser[1];
    ctx->nsctxnti.nsnticha = ntx->ntinfo_nsntx.ntinfcha;
    memcpy(ctx->nsctxnti.nsntisig, ntx->ntinfo_nsntx.ntinfsig,
           sizeof ctx->nsctxnti.nsntisig < sizeof ntx->ntinfo_nsntx.ntinfsig
               ? sizeof ctx->nsctxnti.nsntisig
               : sizeof ntx->ntinfo_nsntx.ntinfsig);
    if (nsoptions(ctx, inf, type) != 0) return fail_open(cxd, ctx, res, own);
  } else if ((inf->nsinflcl[1] & NSLCL_UNRLBL) != 0) {
    lctx->nsctxflg &= ~static_cast<uint32_t>(NSCTX_TRANSPORT_OPEN);
  }

  err = nsgblchk(gbd, ctx, 1);
  if (err != 0) {
    nsptrc(ctx, NSFN_OPEN, 2, "global context check-in failure\n");
    nserrbc(ctx, NSOP_OPEN, err, 0);
    return fail_open(cxd, ctx, res, own);
  }
  nsptrc(ctx, NSFN_OPEN, 6, "global context check-in (to slot %d) complete\n", cxd->nscxdcid);
  ntx->nsntxrev = static_cast<uint32_t>(cxd->nscxdcid);

  // The transport's limit can only lower the size: 32767 against a limit of 8192 becomes 8192, and
  // a limit of 0 counts as none. This must come before the next step, which copies the result.
  if (ctx->nsctxnti.nsntitdu != 0 && ctx->nsctxtdu > ctx->nsctxnti.nsntitdu)
    ctx->nsctxtdu = ctx->nsctxnti.nsntitdu;
  if ((ctx->nsctxnti.nsnticha & (NTCHA_TDU4RD | NTCHA_PAKSTR)) == (NTCHA_TDU4RD | NTCHA_PAKSTR))
    ntx->nsntxsdu = ctx->nsctxtdu;
  nsgetcinfo(cxd, inf);

  // Checked out first, then released, as in fail_open; the handle ends with no context although
  // the result is 0.
  if (type == NSOPEN_INFO) {
    nsgblchk(gbd, ctx, 0);
    cxd->nscxdcid = -1;
    cxd->nscxdptr[NSCXD_BUSY] = nullptr;
    nsopenrls(cxd, ctx, 0);
    *res = keep;
    return 0;
  }

  if ((ctx->nsctxnti.nsnticha & NTCHA_SIGPIPE) != 0) {
    // An application's own SIGPIPE handler is left alone.
    const intptr_t handler = snssggethdl(snssgsig(NSSG_SIGPIPE));
    if (handler == -1)
      nsptrc(ctx, NSFN_OPEN, 2, "Error determining signal handler for: %s\n", "SIGPIPE");
    else if (handler == reinterpret_cast<intptr_t>(SIG_DFL) ||
             handler == reinterpret_cast<intptr_t>(SIG_IGN))
      nssgign(NSSG_SIGPIPE, snssgsig(NSSG_SIGPIPE));
  }
  // ntctl's result is not looked at, so a refusal does not fail the open.
  if ((ctx->nsctxlcl[1] & NSLCL_RELAY) != 0 && ntx->ntvec_nsntx != nullptr) {
    ntctrl ctl{};
    ntctl(ntx->ntvec_nsntx, &ntx->ntcxd_nsntx, ADAPTER_RELAY, &ctl);
  }

  const bool async = (inf->nsinflcl[1] & NSLCL_ASYNC) != 0;
  uint8_t what = 0;
  size_t len = 0;
  rc = nsdo(cxd, NSOP_OPEN, nullptr, &len, &what, 0, 0);
  // The bit stays in the context only while the engine starts, and it is cleared on failure as
  // well.
  if (async) ctx->nsctxlcl[1] &= static_cast<uint16_t>(~NSLCL_ASYNC);
  if (rc != 0) {
    nsres failed = *res;
    // This function sets NSCTX_OPEN_DONE only further down, and close_one runs the disconnect
    // exchange only with that flag, so a failed start skips the exchange and goes on to close the
    // transport and free the context.
    nsclose(cxd, 0, NSCLOSE_ABORT);
    *res = failed;
    cxd->nscxdptr[NSCXD_CTX] = nullptr;
    return -1;
  }
  ctx->nsctxflg |= NSCTX_OPEN_DONE;
  if (in_progress) return -1;
  return 0;
}
