// Taking over a connection the parent accepted. Without an address of its
// own the child reads one from the bequeath channel: when that transport
// can be inherited the child opens it in place and asks the client to
// send its connect request again; otherwise it listens on a fresh address,
// sends that back to the parent and answers the client there.
#include <stdint.h>
#include <string.h>

#include "network/common/hostdata/host_data.h"
#include "network/common/nvtree/nvtree.h"
#include "network/session/connect/session_connect.h"
#include "network/session/control/session_control.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session_internal.h"
#include "network/session/handover/handover.h"
#include "network/session/listen/connection_info.h"
#include "network/session/listen/listen_internal.h"
#include "network/session/listen/session_listen.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"
#include "network/session/options/session_options.h"
#include "network/transport/framework/transport.h"

namespace {

const char kChannel[] = "(ADDRESS=(PROTOCOL=beq))";

// What one inherit holds between its steps. Plain storage only: nothing
// here needs a destructor.
struct inherit {
  nsgbu *gbu;
  nscxd *cxd;
  nsinf *info;
  nsres *res;
  nlstdgd *gd;
  ntvec *chanvec;          // the bequeath channel, once open
  ntcxd chan;
  int owed;                // a status is owed to the parent
  char local[NSINH_LOCAL_ADDR];
  char *heap;              // the address area when it is larger than local
  size_t heapsize;
  uint32_t addrlen;
  int32_t hoff;
};

void trace(inherit *st, const char *format, int value) {
  nttrc(st->gd, NSFN_INHERIT, 6, format, value);
}

// True when the descriptor has an ADDRESS of its own: a text without one
// is as good as no address, and the channel is used.
bool has_address(const nscnd *address) {
  if (address == nullptr || address->nscndbuf == nullptr || address->nscndlen == 0) return false;
  nlnvb *tree = nullptr;
  nlnvse se{};
  if (nlnvcrb(reinterpret_cast<const char *>(address->nscndbuf), address->nscndlen, &tree,
              &se) != 0)
    return true;  // not parsed: passed on as given, and the conversion reports it
  nlnvb *found = nullptr;
  bool yes = nlnvfbp(tree, "DESCRIPTION/ADDRESS", 19, &found, &se) == 0 ||
             nlnvfbp(tree, "ADDRESS", 7, &found, &se) == 0;
  nlnvdeb(tree);
  return yes;
}

bool write_int(inherit *st, int32_t value) {
  size_t len = sizeof value;
  uint8_t bytes[sizeof value];
  memcpy(bytes, &value, sizeof value);  // the host's own order
  return nsntwrn(st->chanvec, &st->chan, bytes, &len, 0) == 0 && len == sizeof value;
}

bool read_int(inherit *st, int32_t *value) {
  uint8_t bytes[sizeof *value];
  size_t len = sizeof bytes;
  if (nsntrdn(st->chanvec, &st->chan, bytes, &len, 0, 0) != 0 || len != sizeof bytes) return false;
  memcpy(value, bytes, sizeof bytes);
  return true;
}

void close_channel(inherit *st) {
  if (st->chanvec == nullptr) return;
  st->chanvec->ntvecdscf(&st->chan, 0);
  st->chanvec = nullptr;
}

int fail(inherit *st, int32_t error) {
  if (st->res->nsresns == 0) st->res->nsresns = error;
  return -1;
}

// Steps 3 and 4: opens the channel and reads the address and the hand-off
// value from it into st.
int read_channel(inherit *st) {
  ntaddr addr{};
  ntres tres{};
  if (ntacbnd2addr(st->gd, kChannel, sizeof kChannel - 1, &addr, &tres) != 0) {
    trace(st, "NTSTR2ADDR %d\n", tres.ntresnt[0]);
    return fail(st, tres.ntresnt[0] != 0 ? tres.ntresnt[0] + NSE_ADAPTER_BASE : NSE_BADADDR);
  }
  memset(&st->chan, 0, sizeof st->chan);
  st->chan.ntcxdgbl = st->gd;
  ntinfo cinfo{};
  if (ntconn(st->gd, NTOPEN_INHERIT, &addr, &st->chanvec, &st->chan, &cinfo, &tres) != 0) {
    st->chanvec = nullptr;
    trace(st, "NTINHERIT %d\n", tres.ntresnt[0]);
    return fail(st, tres.ntresnt[0] != 0 ? tres.ntresnt[0] + NSE_ADAPTER_BASE : NSE_TRANSPORT);
  }
  int32_t len = 0;
  if (!read_int(st, &len) || len < 0) {
    trace(st, "ADR %d\n", len);
    return fail(st, NSE_PARTIAL);
  }
  char *area = st->local;
  if (len > NSINH_HOFF_MAX) {
    st->heapsize = static_cast<size_t>(len) + 1;
    st->heap = static_cast<char *>(nsmal(&st->cxd->nscxdgbd, st->heapsize));
    if (st->heap == nullptr) {
      trace(st, "ADR %d\n", len);
      return fail(st, NSE_NOMEM);
    }
    area = st->heap;
  }
  size_t got = static_cast<size_t>(len);
  if (nsntrdn(st->chanvec, &st->chan, reinterpret_cast<uint8_t *>(area), &got, 0, 0) != 0 ||
      got != static_cast<size_t>(len)) {
    trace(st, "ADR %d\n", len);
    return fail(st, NSE_PARTIAL);
  }
  area[len] = '\0';
  st->addrlen = static_cast<uint32_t>(len);
  if (!read_int(st, &st->hoff)) st->hoff = 0;
  trace(st, "hoff=%d\n", st->hoff);
  if (st->hoff > NSINH_HOFF_MAX) st->hoff = NSINH_HOFF_MAX;
  if (st->hoff < 0) st->hoff = 0;
  return 0;
}

char *address_text(inherit *st) { return st->heap != nullptr ? st->heap : st->local; }

// Steps 5 to 7: decides between taking the transport over and a
// redirect. 0 when the transport is taken over (a status is then owed),
// 1 when the client was answered on a fresh endpoint, -1 on failure.
int hand_off(inherit *st, nscnd *received, nscnd *data) {
  nsinf probe{};
  nsres probe_res{};
  int32_t outcome = 0;
  nscxd *listener = nullptr;
  const uint16_t lcl = st->info != nullptr ? st->info->nsinflcl[1] : 0;
  if (nsgetinfo(st->gbu, received, &probe, &probe_res) == 0 &&
      ((lcl & NSLCL_NOHANDOFF) != 0 || (probe.nsinfcha & NTCHA_HANDOFF) == 0)) {
    // The listening endpoint outlives this call when it is kept for the
    // answered connection, so its handle is not on the stack.
    listener = static_cast<nscxd *>(nsmal(&st->cxd->nscxdgbd, sizeof(nscxd)));
    nsinf linfo{};
    linfo.nsinfprl = 1;
    if (listener == nullptr) {
      outcome = NSE_NOMEM;
    } else {
      memset(listener, 0, sizeof *listener);
      if (nslisten(st->gbu, listener, received, &linfo, nullptr) != 0) {
        outcome = listener->nscxdres.nsresns != 0 ? listener->nscxdres.nsresns : NSE_UNKNOWN;
      } else {
        // The received address is no longer needed: its area (at least
        // 257 bytes) takes the redirect address of at most H bytes.
        size_t rlen = static_cast<size_t>(st->hoff);
        if (rlen > 0 && nsgetaddr(listener, 1, address_text(st), &rlen, 0) == 0 && rlen > 0) {
          outcome = NSE_REDIRECT;
          st->addrlen = static_cast<uint32_t>(rlen);
        } else {
          outcome = listener->nscxdres.nsresns != 0 ? listener->nscxdres.nsresns : NSE_UNKNOWN;
          nsclose(listener, 0, NSCLOSE_NOFLUSH);
        }
      }
    }
    trace(st, "NSE=%d\n", outcome);
  }
  if (outcome == NSE_REDIRECT) {
    size_t len = st->addrlen;
    if (!write_int(st, static_cast<int32_t>(len)) ||
        nsntwrn(st->chanvec, &st->chan, reinterpret_cast<const uint8_t *>(address_text(st)), &len,
                0) != 0)
      trace(st, "REDIR %d\n", -1);
    close_channel(st);
    if (st->info != nullptr) memset(st->info, 0, sizeof *st->info);
    if (nsanswer(st->gbu, st->cxd, data, st->info, st->res, listener) != 0) {
      nsclose(listener, 0, NSCLOSE_NOFLUSH);
      nsmfr(&st->cxd->nscxdgbd, listener, sizeof(nscxd));
      st->cxd->nscxdptr[NSCXD_FROM] = nullptr;
      return fail(st, NSE_UNKNOWN);
    }
    // An answered connection reports into its listener's record; this
    // listener's handle goes when the call returns, so the connection
    // reports where an inherited one does.
    nsctx *ctx = static_cast<nsctx *>(st->cxd->nscxdptr[NSCXD_CTX]);
    nsctx *lctx = static_cast<nsctx *>(listener->nscxdptr[NSCXD_CTX]);
    ctx->nsctxres = st->res;
    if ((ctx->nsctxnti.nsnticha & NTCHA_0080) != 0 && lctx != nullptr) {
      // The endpoint is closed together with the connection, through the
      // connection's own handle: it takes the endpoint over.
      ctx->nsctxhon = listener->nscxdcid;
      lctx->nsctxcxd = st->cxd;
      lctx->nsctxres = st->res;
    } else {
      nsclose(listener, 0, NSCLOSE_NOFLUSH);
    }
    nsmfr(&st->cxd->nscxdgbd, listener, sizeof(nscxd));
    st->cxd->nscxdptr[NSCXD_FROM] = nullptr;
    return 1;
  }
  if (listener != nullptr) nsmfr(&st->cxd->nscxdgbd, listener, sizeof(nscxd));
  if (outcome != 0) {
    trace(st, "nsinh_hoff %d\n", outcome);
    close_channel(st);
    return fail(st, outcome);
  }
  if (!write_int(st, 0)) trace(st, "REDIR %d\n", 0);
  st->owed = 1;
  return 0;
}

// Steps 9 to 11: opens the address in place and reads the client's
// connect request again.
int take_over(inherit *st, nscnd *address, nscnd *data, bool from_channel) {
  ntaddr addr{};
  if (nsc2addr(&st->cxd->nscxdgbd, address, &addr, st->res) != 0) return -1;
  nsinf local{};
  nsinf *info = st->info != nullptr ? st->info : &local;
  if (nsopen(st->cxd, NSOPEN_INHERIT, &addr, info, st->res) != 0) return -1;
  if (st->owed) {
    st->owed = 0;
    bool written = write_int(st, 0);
    close_channel(st);
    if (!written) {
      trace(st, "NSE %d\n", NSE_TRANSPORT);
      nsclose(st->cxd, 0, NSCLOSE_NOFLUSH);
      return fail(st, NSE_TRANSPORT);
    }
  }
  nsctx *ctx = static_cast<nsctx *>(st->cxd->nscxdptr[NSCXD_CTX]);
  if ((ctx->nsctxlcl[1] & NSLCL_RAW) != 0) return 0;
  int rc = 0;
  if (from_channel) {
    // The parent read the client's connect request already: ask for it
    // again on the connection now held here.
    size_t none = 0;
    uint8_t what = NSWHAT_RESEND;
    rc = nsdo(st->cxd, NSDO_SEND, nullptr, &none, &what, 0, 3);
  }
  if (rc == 0) rc = nsrcvreq(st->cxd, data, info, st->res, NSOP_INHERIT);
  if (rc != 0) {
    nsclose(st->cxd, 0, NSCLOSE_NOFLUSH);
    return -1;
  }
  if (st->info != nullptr) nsgetcinfo(st->cxd, st->info);
  return 0;
}

}  // namespace

extern "C" {

int nsinherit(nsgbu *gbu, nscxd *cxd, nscnd *address, nscnd *data, nsinf *info, nsres *err) {
  if (cxd == nullptr) return -1;
  nsclearna(cxd, info);
  nsres *res = err != nullptr ? err : &cxd->nscxdres;
  if (nsbadgbu(gbu, res, NSOP_INHERIT)) return -1;
  nsfillgbd(cxd, gbu);
  memset(res, 0, sizeof *res);
  res->nsresop = NSOP_INHERIT;
  inherit st;
  memset(&st, 0, sizeof st);
  st.gbu = gbu;
  st.cxd = cxd;
  st.info = info;
  st.res = res;
  st.gd = gbu->nsgbunpd;
  // The channel's integers are read in the host's layout: the table of
  // layouts is kept only for this call when nobody had started it.
  const bool started = st.gd->ncrf_nlstdgd == nullptr;
  if (nlifigbl(st.gd) != 0) {
    if (started) nliftgbl(st.gd);
    res->nsresns = NSE_NOMEM;
    return -1;
  }
  if (info != nullptr) nsc2info(address, info);

  int rc = 0;
  bool from_channel = false;
  nscnd received{};
  if (!has_address(address)) {
    from_channel = true;
    rc = read_channel(&st);
    if (rc == 0) {
      received.nscndbuf = reinterpret_cast<uint8_t *>(address_text(&st));
      received.nscndlen = st.addrlen;
      received.nscndblen = st.addrlen;
      rc = hand_off(&st, &received, data);
      address = &received;
    }
  }
  if (rc == 0) {
    rc = take_over(&st, address, data, from_channel);
    if (rc != 0 && res->nsresns == 0) res->nsresns = NSE_UNKNOWN;
  } else if (rc == 1) {
    rc = 0;
  }
  if (st.owed) write_int(&st, res->nsresns != 0 ? res->nsresns : NSE_UNKNOWN);
  close_channel(&st);
  if (st.heap != nullptr) nsmfr(&cxd->nscxdgbd, st.heap, st.heapsize);
  if (started) nliftgbl(st.gd);
  if (res->nsresns == NSE_TRANSPORT) res->nsresop = NSOP_INHERIT;
  return rc == 0 ? 0 : -1;
}

int nsexport(nscxd *cxd, int *descriptor) {
  nsctx *ctx = cxd != nullptr ? static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]) : nullptr;
  if (ctx == nullptr || ctx->nsctxntx == nullptr || ctx->nsctxntx->ntvec_nsntx == nullptr)
    return -1;
  nsntx *ntx = ctx->nsctxntx;
  return ntx->ntvec_nsntx->ntvecexpf(&ntx->ntcxd_nsntx, descriptor);
}

}  // extern "C"
