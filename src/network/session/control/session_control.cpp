// The control operation of a connection: numbered requests that read or
// switch its options, report its parameters and addresses, manage its pool
// entry, or pass a request through to the transport adapter.
#include <string.h>

#include "network/session/control/session_control.h"
#include "network/session/control/control_packets.h"
#include "network/session/global/session_internal.h"
#include "network/session/listen/connection_info.h"
#include "network/session/pool/connection_pool.h"
#include "network/session/security/session_security.h"

namespace {

// The first two values are connection states held in nsctxstate, and take_turn moves from one to
// the other. The last is a length limit, which sizes the text buffer in advertise.
enum {
  STATE_HDX_RECEIVING = 112,  // half duplex, receiving
  STATE_HDX_IDLE = 128,       // the turn may be taken
  ADVERTISE_MAX = 1000,       // longest advertised address text
};

// nscontrol fills this once per request. The last two fields point into ntx, which is never null
// by the time a helper runs. vec can still be null, so a request that calls the adapter has to
// pass the needs_adapter check first.
struct Control {
  nscxd *cxd;
  nsctx *ctx;
  nsntx *ntx;
  ntvec *vec;
  ntcxd *tcxd;
};

// Returns -1 so that callers can record and leave in one statement. For NSE_TRANSPORT the recorder
// prefers the adapter's own error when it is in the mapped range: adapter error 529 is stored as
// 12559, with NSE_TRANSPORT as secondary.
int fail(const Control &c, int32_t error, int32_t secondary = 0) {
  return nserrbc(c.ctx, NSOP_CONTROL, error, secondary);
}

// Copied bytewise because the caller's untyped argument need not be aligned for a 16-bit load.
uint16_t in16(const void *arg) {
  uint16_t v;
  memcpy(&v, arg, sizeof v);
  return v;
}

void out16(void *arg, uint16_t v) { memcpy(arg, &v, sizeof v); }

// Both checks cover the whole mask before anything changes, so one bad bit rejects the request
// with no option touched. nsctxlcl[0] limits what may be switched on, while nsctxlcl[1] holds what
// LOCAL_GET reports.
int switch_on(const Control &c, uint16_t bits) {
  if ((bits & ~NSOPT_CONTROL_BITS) != 0) return fail(c, NSE_BADSTATE);
  if ((bits & ~c.ctx->nsctxlcl[0]) != 0) return fail(c, NSE_UNSUPPORTED);
  if ((bits & NSOPT_NOBLOCK) != 0) {
    // nsctxrdm tells whether the transport is already non-blocking, in which case only the option
    // bit is set. nsnoblock records its own failure, hence the bare -1.
    if (c.ctx->nsctxrdm == 0 && nsnoblock(c.ctx, 1) != 0) return -1;
    c.ctx->nsctxlcl[1] |= NSOPT_NOBLOCK;
  }
  if ((bits & NSOPT_PKTCHK) != 0 && ntctls(c.vec, c.tcxd, NTOPT_NODELAY) != 0)
    return fail(c, NSE_TRANSPORT);
  return 0;
}

int switch_off(const Control &c, uint16_t bits) {
  if ((bits & ~NSOPT_CONTROL_BITS) != 0) return fail(c, NSE_BADSTATE);
  // The transport is switched back before the bits are cleared, so a failure here leaves
  // nsctxlcl[1] unchanged.
  if ((bits & NSOPT_NOBLOCK) != 0 && c.ctx->nsctxrdm != 0 && nsnoblock(c.ctx, 0) != 0)
    return -1;
  c.ctx->nsctxlcl[1] &= static_cast<uint16_t>(~bits);
  return 0;
}

// Half duplex: give the turn up once everything received has been read.
int take_turn(const Control &c) {
  // Unread data can sit in two places: the session buffer, read from nsbfsgtn up to nsbfsgtc, and
  // the transport's receive buffer, which counts it in nsbfsoln. With nsbfsgtn at 30 and nsbfsgtc
  // at 50, 20 bytes are still unread and the turn is not given up. A missing buffer counts as
  // read.
  const nsbfs *rb = c.ctx->nsctxrb;
  const nsbfs *tb = c.ntx->receive_buffer_nsntx;
  bool consumed = (rb == nullptr || rb->nsbfsgtn >= rb->nsbfsgtc) &&
                  (tb == nullptr || tb->nsbfsoln == 0);
  if (c.ctx->nsctxstate != STATE_HDX_RECEIVING || !consumed)
    return fail(c, NSE_BADSTATE, NSE_BUSY);
  c.ctx->nsctxstate = STATE_HDX_IDLE;
  return 0;
}

// Address text of a request's text argument; an empty text when there is
// none or it cannot be converted.
int address_text(const Control &c, const ntaddr *addr, nsctltxt *out) {
  if (out == nullptr || out->nsctltxtbuf == nullptr || out->nsctltxtsize == 0)
    return fail(c, NSE_INVALID);
  // The result is made a valid empty text first, since the early returns below answer 0 and the
  // caller will then read it.
  out->nsctltxtlen = 0;
  out->nsctltxtbuf[0] = '\0';
  if (addr == nullptr || addr->ntadddrv == nullptr) return 0;
  size_t n = out->nsctltxtsize - 1;
  // The conversion reports into a scratch record, so a failed conversion, which counts as an empty
  // text, leaves the connection's own result alone.
  ntres scratch;
  if (ntacaddr2bnd(nsgbdgd(&c.cxd->nscxdgbd), addr, out->nsctltxtbuf, &n, &scratch) != 0) {
    out->nsctltxtbuf[0] = '\0';
    return 0;
  }
  // Keeps the terminator inside the buffer whatever length came back: with a size of 16, n is at
  // most 15 and the NUL goes to index 15.
  if (n >= out->nsctltxtsize) n = out->nsctltxtsize - 1;
  out->nsctltxtbuf[n] = '\0';
  out->nsctltxtlen = n;
  return 0;
}

// The local address of the advertised handle as text.
int advertised_text(const Control &c, nsctltxt *out) {
  if (out == nullptr || out->nsctltxtbuf == nullptr || out->nsctltxtsize == 0)
    return fail(c, NSE_INVALID);
  out->nsctltxtlen = 0;
  out->nsctltxtbuf[0] = '\0';
  // This is the handle last stored by advertise. None stored is a valid answer, given as an empty
  // text.
  nscxd *advert = static_cast<nscxd *>(c.cxd->nscxdptr[NSCXD_ADVERT]);
  if (advert == nullptr) return 0;
  size_t n = out->nsctltxtsize;
  nsres saved = advert->nscxdres;
  if (nsgetaddr(advert, 1, out->nsctltxtbuf, &n, 0) != 0) {
    advert->nscxdres = saved;  // the question is the caller's, not the advertised handle's
    out->nsctltxtbuf[0] = '\0';
    return 0;
  }
  out->nsctltxtlen = n;
  return 0;
}

// The handle is stored before its address is looked up, so it stays the advertised one even if the
// lookup or the packet fails. Null clears it and answers -1 without sending. Only the pointer is
// kept, so the handle must outlive its use by advertised_text.
int advertise(const Control &c, nscxd *handle) {
  c.cxd->nscxdptr[NSCXD_ADVERT] = handle;
  if (handle == nullptr) return -1;
  char text[ADVERTISE_MAX + 1];
  size_t n = sizeof text;
  if (nsgetaddr(handle, 1, text, &n, 0) != 0 || n == 0 || n > ADVERTISE_MAX) return -1;
  return nsclsendaddr(c.ctx, text, n);
}

// Sets or clears a flag on the connection's pool slot. A connection without a slot has nothing to
// pin, and the request still succeeds.
int pin(const Control &c, bool on) {
  nscpx *slot = c.ntx->connection_slot_nsntx;
  if (slot == nullptr) return 0;
  if (on)
    slot->nscpxflg |= NSCPX_PINNED;
  else
    slot->nscpxflg &= ~static_cast<uint32_t>(NSCPX_PINNED);
  return 0;
}

// The argument goes to the adapter as it came, null included, so its meaning is a matter between
// the caller and the adapter.
int adapter_request(const Control &c, int32_t request, void *arg) {
  if (ntctl(c.vec, c.tcxd, request, static_cast<ntctrl *>(arg)) != 0)
    return fail(c, NSE_TRANSPORT);
  return 0;
}

// Uses a local control block so that the caller's argument need only hold 32 bits. Just the low
// two bits of the adapter's answer are passed on: 0xE gives 2.
int adapter_answer(const Control &c, void *arg) {
  ntctrl ctrl;
  memset(&ctrl, 0, sizeof ctrl);
  if (arg == nullptr || ntctl(c.vec, c.tcxd, NSCTL_ADAPTER7, &ctrl) != 0)
    return fail(c, NSE_UNSUPPORTED);
  uint32_t answer = ctrl.ntctrser & 0x3u;
  memcpy(arg, &answer, sizeof answer);
  return 0;
}

}  // namespace

extern "C" {

// Resolves handle, context and transport, checks what the request needs, then dispatches. Without
// a transport the failure is recorded through the handle, because there may be no context to
// record it in.
int nscontrol(nscxd *cxd, int32_t request, void *arg) {
  if (cxd == nullptr) return -1;
  Control c;
  c.cxd = cxd;
  c.ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  c.ntx = c.ctx != nullptr ? c.ctx->nsctxntx : nullptr;
  if (c.ntx == nullptr) return nserrbd(cxd, NSOP_CONTROL, NSE_INVALID, 0);
  c.vec = c.ntx->ntvec_nsntx;
  c.tcxd = &c.ntx->ntcxd_nsntx;
  // The trace below reads the option bits before the argument has been checked, so null has to be
  // ruled out here.
  bool with_bits = (request == NSCTL_LOCAL_ON || request == NSCTL_LOCAL_OFF) && arg != nullptr;
  nttrc(nsgbdgd(&cxd->nscxdgbd), NSFN_CONTROL, 6, "cmd=%d, lcl=0x%x\n", request,
        with_bits ? static_cast<unsigned>(in16(arg)) : 0u);

  // Requests that read or write through the argument need one; those that
  // reach the adapter need an open transport.
  bool needs_arg = request == NSCTL_LOCAL_GET || request == NSCTL_LOCAL_ON ||
                   request == NSCTL_LOCAL_OFF || request == NSCTL_GLOBAL_GET ||
                   request == NSCTL_CONNINFO || request == NSCTL_POOL_TIMEOUT ||
                   request == NSCTL_PEER_ADDRESS || request == NSCTL_REMOTE_TIMEOUT ||
                   request == NSCTL_LOCAL_TIMEOUT || request == NSCTL_ADVERTISED_ADDRESS;
  // The cases below dereference the argument without testing it. A new request that does so must
  // be added to needs_arg, and one that uses c.vec to needs_adapter.
  if (needs_arg && arg == nullptr) return fail(c, NSE_INVALID);
  bool needs_adapter = request == NSCTL_LOCAL_ON || request == NSCTL_ADAPTER7 ||
                       request == NSCTL_CANCEL || request == NSCTL_VNRELOAD ||
                       (request >= NSCTL_ADAPTER_FIRST && request <= NSCTL_ADAPTER_LAST);
  if (needs_adapter && (c.vec == nullptr || c.tcxd->ntcxdctx == nullptr))
    return fail(c, NSE_INVALID);

  switch (request) {
    case NSCTL_LOCAL_GET:
      out16(arg, c.ctx->nsctxlcl[1]);
      return 0;
    case NSCTL_LOCAL_ON:
      return switch_on(c, in16(arg));
    case NSCTL_LOCAL_OFF:
      return switch_off(c, in16(arg));
    case NSCTL_GLOBAL_GET:
      out16(arg, c.ctx->nsctxgbl[1]);
      return 0;
    case NSCTL_CONNINFO:
      nsgetcinfo(cxd, static_cast<nsinf *>(arg));
      return 0;
    case NSCTL_TURN:
      return take_turn(c);
    case NSCTL_ADAPTER7:
      return adapter_answer(c, arg);
    case NSCTL_USERNAME: {
      int32_t source = 0;
      return nszgetuser(cxd, nullptr, static_cast<nszbuf *>(arg), &source) == 0 ? 0 : -1;
    }
    case NSCTL_CANCEL:
      if (c.vec->ntveccanf(c.tcxd) != 0) return fail(c, NSE_TRANSPORT);
      return 0;
    case NSCTL_VNRELOAD:
      return ntctl(c.vec, c.tcxd, NTCTL_VNRELOAD, nullptr);
    case NSCTL_POOL_TIMEOUT:
      // Stored before the packet is sent, so LOCAL_TIMEOUT reports the new value even when sending
      // fails.
      c.ntx->ltimeout_nsntx = in16(arg);
      return nsclsendpto(c.ctx, c.ntx->ltimeout_nsntx);
    case NSCTL_NOOP12:
    case NSCTL_NOOP14:
      return 0;
    case NSCTL_ADVERTISE:
      return advertise(c, static_cast<nscxd *>(arg));
    case NSCTL_PEER_ADDRESS:
      return address_text(c, &c.ntx->addr_nsntx, static_cast<nsctltxt *>(arg));
    case NSCTL_REMOTE_TIMEOUT:
      out16(arg, c.ntx->rtimeout_nsntx);
      return 0;
    case NSCTL_LOCAL_TIMEOUT:
      out16(arg, c.ntx->ltimeout_nsntx);
      return 0;
    case NSCTL_ADVERTISED_ADDRESS:
      return advertised_text(c, static_cast<nsctltxt *>(arg));
    case NSCTL_PIN:
      return pin(c, true);
    case NSCTL_UNPIN:
      return pin(c, false);
    case NSCTL_POOL_RELEASE:
      return nscpxdisc(nsgbdgbu(&c.ctx->nsctxgbd), c.ctx, c.ntx);
    default:
      // Adapter requests form a range, so they are matched here instead of by case labels: 1500 is
      // forwarded, while 22 and 2000 are invalid.
      if (request >= NSCTL_ADAPTER_FIRST && request <= NSCTL_ADAPTER_LAST)
        return adapter_request(c, request, arg);
      return fail(c, NSE_INVALID);
  }
}

}  // extern "C"
