// The client call: open a connection to the address the connect string
// names, send CONNECT with the caller's connect data and read the answer.
// A RESEND sends the CONNECT again; a REDIRECT closes and calls the
// address it carries; a REFUSE returns its data and 12564.
#include <stdlib.h>
#include <string.h>

#include "network/session/connect/connect_internal.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/events/session_events.h"
#include "network/session/global/session_internal.h"
#include "network/session/listen/connection_info.h"
#include "network/session/native/native_services.h"
#include "network/session/open/session_open.h"
#include "network/session/options/session_options.h"
#include "network/session/pool/connection_pool.h"

namespace {

// Bounds both nscall's redirect buffer and the scratch buffer of nscall3.
constexpr uint32_t ADDRESS_MAX = 256;
constexpr uint32_t SMALL_DATA = 256;

nsctx *context(nscxd *cxd) { return static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]); }

// Without a result record from the caller, errors go to the one inside cxd.
nsres *result_of(nscxd *cxd, nsres *res) { return res != nullptr ? res : &cxd->nscxdres; }

// Keeps what an asynchronous call needs to finish its handshake later.
int defer(nscxd *cxd, const nsinf *inf, nscnd *data, nscnd *answer) {
  nsgbd *gbd = &cxd->nscxdgbd;
  nsinf *saved = static_cast<nsinf *>(nsmal(gbd, sizeof(nsinf)));
  uint8_t *copy = nullptr;
  // A descriptor without a buffer counts as no data, whatever its length field says.
  const uint32_t len = data != nullptr && data->nscndbuf != nullptr ? data->nscndlen : 0;
  if (len != 0) copy = static_cast<uint8_t *>(nsmal(gbd, len));
  if (saved == nullptr || (len != 0 && copy == nullptr)) {
    nsmfr(gbd, saved, sizeof(nsinf));
    nsmfr(gbd, copy, len);
    return nserrbd(cxd, NSOP_CALL, NSE_NOMEM, 0);
  }
  *saved = *inf;
  if (len != 0) memcpy(copy, data->nscndbuf, len);
  cxd->nscxdptr[NSCXD_SAVEDINF] = saved;
  cxd->nscxdptr[NSCXD_FROM] = copy;
  cxd->nscxdsiz = len;
  // The connect data was copied above, but here only the descriptor's address is kept: answer and
  // its buffer must outlive nscall when the handshake is deferred.
  if (answer != nullptr && answer->nscndbuf != nullptr) cxd->nscxdptr[NSCXD_RECVDATA] = answer;
  return 0;
}

}  // namespace

extern "C" {

// Fills a caller's descriptor. A missing descriptor or buffer is ignored with 0; data longer than
// the capacity is not truncated but leaves length 0 and returns -1. Exactly nscndblen bytes still
// fit.
int nsgeti(nscnd *desc, const uint8_t *data, uint32_t length) {
  if (desc == nullptr || desc->nscndbuf == nullptr) return 0;
  if (length > desc->nscndblen) {
    desc->nscndlen = 0;
    return -1;
  }
  if (length != 0) memmove(desc->nscndbuf, data, length);
  desc->nscndlen = length;
  return 0;
}

// Converts the address and opens the connection, leaving the stage in nscxdwrd for an asynchronous
// call: 1 when the open is still in progress, 2 when it has already completed. res must not be
// null, as the result code is read from it.
int nscall1(nscxd *cxd, nscnd *address, nsinf *inf, nsres *res) {
  ntaddr addr;
  memset(&addr, 0, sizeof addr);
  if (nsc2addr(&cxd->nscxdgbd, address, &addr, res) != 0) return -1;
  addr.ntaddpst = inf->nsinfpst;
  const bool async = (inf->nsinflcl[1] & NSLCL_ASYNC) != 0;
  if (nsopen(cxd, NSOPEN_CALL, &addr, inf, res) != 0) {
    // An asynchronous open that is merely in progress counts as success, provided it has left a
    // context to continue with.
    if (!async || res->nsresns != NSE_INPROGRESS || context(cxd) == nullptr) return -1;
    cxd->nscxdwrd = 1;
  } else if (async) {
    cxd->nscxdwrd = 2;
  }
  return 0;
}

// Sends the CONNECT from a private copy of the data, so nsdo is not given the caller's buffer. 256
// bytes still use the stack array; 257 are allocated.
int nscall2(nscxd *cxd, nscnd *data) {
  uint8_t small[SMALL_DATA];
  uint8_t *copy = nullptr;
  size_t len = data != nullptr && data->nscndbuf != nullptr ? data->nscndlen : 0;
  if (len > SMALL_DATA) {
    copy = static_cast<uint8_t *>(malloc(len));
    if (copy == nullptr) return nserrbd(cxd, NSOP_CALL, NSE_NOMEM, 0);
  }
  uint8_t *buf = copy != nullptr ? copy : small;
  if (len != 0) memcpy(buf, data->nscndbuf, len);
  uint8_t what = NSWHAT_CONNECT;
  int rc = nsdo(cxd, NSDO_SEND, buf, &len, &what, 0, NSDM_STATE | NSDM_RANK);
  free(copy);
  return rc;
}

// Reads one answer and sorts it by packet type. Only an accept returns 0; redirect and resend are
// reported as errors whose codes nscall tests to decide whether to go round again.
int nscall3(nscxd *cxd, nscnd *answer, uint8_t *redirect, uint32_t *redirect_length) {
  nsctx *ctx = context(cxd);
  uint8_t scratch[ADDRESS_MAX];
  const bool have = answer != nullptr && answer->nscndbuf != nullptr;
  uint8_t *buf = have ? answer->nscndbuf : scratch;
  size_t len = have ? answer->nscndblen : sizeof scratch;
  // If the receive fails before setting a type, the accept case below turns rc into -1.
  uint8_t what = NSWHAT_ACCEPT;
  int flags = have ? 0 : NSCON_DISCARD;
  int rc = nsdo(cxd, NSDO_RECV, buf, &len, &what, flags, NSDM_STATE | NSDM_RANK);
  *redirect_length = 0;
  if (have) answer->nscndlen = 0;
  switch (what) {
    case NSWHAT_ACCEPT:
      if (rc != 0) return -1;
      if (have) answer->nscndlen = static_cast<uint32_t>(len);
      return 0;
    case NSWHAT_REFUSE:
      // The refusal's data reaches the caller although the call fails.
      if (have) answer->nscndlen = static_cast<uint32_t>(len);
      // The refusal is recorded only if the failed receive has not already left that same code.
      if (rc == 0 || ctx->nsctxres->nsresns != NSE_REFUSE_SYSTEM)
        nserrbc(ctx, NSOP_CALL, NSE_REFUSE_SYSTEM, 0);
      return -1;
    case NSWHAT_REDIRECT:
      if (rc != 0) return -1;
      if (len == 0) return nserrbc(ctx, NSOP_CALL, NSE_INVALID, NSE_NOREDIRECT_DATA);
      // The answer buffer may be larger than the redirect buffer: with a capacity of 512, a
      // 300-byte address could arrive and would overrun the 256 bytes at redirect.
      if (len > ADDRESS_MAX) return nserrbc(ctx, NSOP_CALL, NSE_BUFSIZE, NSE_BADADDR);
      memcpy(redirect, buf, len);
      *redirect_length = static_cast<uint32_t>(len);
      if (have) answer->nscndlen = static_cast<uint32_t>(len);
      return nserrbc(ctx, NSOP_CALL, NSE_REDIRECT, 0);
    case NSWHAT_RESEND:
      if (rc != 0) return -1;
      return nserrbc(ctx, NSOP_CALL, NSE_RESEND, 0);
    default:
      if (rc != 0) return -1;
      return nserrbc(ctx, NSOP_CALL, NSE_PROTOCOL, 0);
  }
}

// Each pass of the loop opens one address and runs the handshake on it. A redirect closes that
// connection and starts a new pass; any other failure ends the call. An asynchronous call returns
// 0 once its state is stored, before the handshake, so 0 does not by itself mean the peer
// accepted.
int nscall(nsgbu *gbu, nscxd *cxd, nscnd *address, nscnd *data, nscnd *answer, nsinf *inf,
           nsres *res) {
  if (cxd == nullptr) return -1;
  for (void *&nap : cxd->nscxdnap) nap = nullptr;
  cxd->nscxdnaf = 0;
  res = result_of(cxd, res);
  // The magic is checked before anything is read through gbu.
  if (gbu == nullptr || gbu->nsgbumgc != NS_MAGIC) {
    memset(res, 0, sizeof *res);
    res->nsresop = NSOP_CALL;
    res->nsresns = NSE_BADGLOBAL;
    return -1;
  }
  nlstdgd *gd = gbu->nsgbunpd;
  cxd->nscxdgbd.nsgbdgbh = gbu;
  cxd->nscxdgbd.nsgbdnpd = gd;
  cxd->nscxdgbd.nsgbdepe = gd != nullptr ? gd->nlsgdnpe : nullptr;
  cxd->nscxdgbd.nsgbdtrc = gd != nullptr ? gd->nlsgdntc : nullptr;
  memset(res, 0, sizeof *res);
  res->nsresop = NSOP_CALL;
  nsinf local{};
  if (inf == nullptr) inf = &local;
  nsc2info(address, inf);
  inf->nsinfred = 0;
  // Taken after the address has contributed its options and before the first open, so each
  // redirected attempt starts from the same settings.
  const nsinf saved = *inf;
  const bool dontcare = (inf->nsinflcl[1] & NSLCL_DONTCARE) != 0;
  // An asynchronous caller must also set NSLCL_NOPORTREQ, unless it accepts either mode through
  // NSLCL_DONTCARE.
  if ((inf->nsinflcl[1] & NSLCL_ASYNC) != 0 && !dontcare &&
      (inf->nsinflcl[1] & NSLCL_NOPORTREQ) == 0)
    return nserrbr(res, NSOP_CALL, NSE_INVALID, NSE_OPERATION, &cxd->nscxdgbd);

  nscnd where = *address;
  uint8_t redirect[ADDRESS_MAX];
  // The open rewrites the caller's record from the connection; the count
  // of redirects followed is kept here.
  int32_t redirects = 0;
  for (;;) {
    const uint32_t start = nscpxtime();
    nttrc(gd, NSFN_CALL, 6, "doing connect handshake...\n");
    if (nscall1(cxd, &where, inf, res) != 0) return -1;
    nsctx *ctx = context(cxd);
    const bool no_handshake = (ctx->nsctxlcl[1] & NSLCL_NOHANDSHAKE) != 0;
    // Without a handshake there is no CONNECT packet to carry the data, so it is refused rather
    // than dropped.
    if (no_handshake && data != nullptr && data->nscndlen != 0) {
      nserrbc(ctx, NSOP_CALL, NSE_BUFSIZE, 0);
      nsclose(cxd, 0, NSCLOSE_ABORT);
      return -1;
    }
    // Both times start as the open's duration, and the handshake is later added to the second: an
    // open of 30 and a handshake of 20 give 30 and 50.
    inf->nsinftim[0] = inf->nsinftim[1] = nscpxtime() - start;
    if ((inf->nsinflcl[1] & NSLCL_ASYNC) != 0) {
      if (nsevok(cxd, NSEV_CALL_COMPLETE)) {
        nttrc(gd, NSFN_CALL, 6, "deferring connect attempt; at stage %d\n", cxd->nscxdwrd);
        if (defer(cxd, inf, data, answer) != 0) {
          nsclose(cxd, 0, NSCLOSE_ABORT);
          return -1;
        }
        return 0;
      }
      if (!dontcare) {
        nserrbc(ctx, NSOP_CALL, NSE_UNSUPPORTED, NSE_OPTIONS);
        nsclose(cxd, 0, NSCLOSE_ABORT);
        return -1;
      }
      // The bit is cleared in inf but not in saved, so a redirected attempt tries asynchronous
      // mode afresh.
      inf->nsinflcl[1] &= static_cast<uint16_t>(~NSLCL_ASYNC);
      cxd->nscxdwrd = 0;
    }
    const uint32_t shake = nscpxtime();
    const bool toggled = (ctx->nsctxgbl[1] & NSOPT_MPLX) != 0 && ctx->nsctxrdm != 0;
    if (toggled) nsnoblock(ctx, 0);
    int rc = 0;
    uint32_t redirect_length = 0;
    if (!no_handshake) {
      cxd->nscxdmxc = answer != nullptr && answer->nscndbuf != nullptr ? answer->nscndblen : 0;
      do {
        rc = nscall2(cxd, data);
        if (rc == 0) rc = nscall3(cxd, answer, redirect, &redirect_length);
      } while (rc != 0 && ctx->nsctxres->nsresns == NSE_RESEND);
    }
    // The mode is put back only if cxd still holds the context it was changed on.
    if (toggled && context(cxd) == ctx) nsnoblock(ctx, 1);
    if (rc == 0) {
      inf->nsinftim[1] += nscpxtime() - shake;
      nsgetcinfo(cxd, inf);
      inf->nsinfred = redirects;
      // A connect asked for as asynchronous that went on synchronously
      // (its transport cannot signal the completion) had its native
      // services set up at the open for asynchronous steps, one send or
      // receive a pass: the passes go on here until the exchange is done,
      // or the peer's answers to it would be taken for the caller's data.
      int na = 0;
      do {
        na = nsnaconn(cxd, inf);
      } while (na == 0 && context(cxd) == ctx && (ctx->nsctxflg & NSCTX_NA_EXCHANGE) != 0);
      if (na != 0) {
        nsclose(cxd, 0, NSCLOSE_ABORT);
        return -1;
      }
      return 0;
    }
    // Read before the close, so the decision does not depend on what nsclose leaves in res.
    const bool redirected = res->nsresns == NSE_REDIRECT;
    nsclose(cxd, 0, NSCLOSE_ABORT);
    if (!redirected) return -1;
    // The open accepts one version only, so a refusal for version is final.
    ++redirects;
    *inf = saved;
    inf->nsinfred = redirects;
    where.nscndbuf = redirect;
    where.nscndlen = redirect_length;
    where.nscndblen = sizeof redirect;
    // Clears the redirect code, which would otherwise be taken for the outcome of the next
    // attempt.
    memset(res, 0, sizeof *res);
    res->nsresop = NSOP_CALL;
  }
}

}  // extern "C"
