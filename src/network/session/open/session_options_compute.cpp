// The option words of a connection: what the caller may have (allowed) and
// what is in force (selected), from the caller's wishes in nsinf and what
// the transport can do. A wish outside the allowed set fails unless the
// caller said it does not care (bit 0x1).
#include "network/session/control/session_control.h"
#include "network/session/events/session_events.h"
#include "network/session/open/session_open.h"

namespace {

bool subset(uint16_t wanted, uint16_t allowed) { return (wanted & ~allowed) == 0; }

int fail(nsctx *ctx, int32_t error, int32_t secondary) {
  return nserrbc(ctx, NSOP_OPEN, error, secondary);
}

}  // namespace

extern "C" int nsoptions(nsctx *ctx, nsinf *inf, int type) {
  const uint16_t cha = ctx->nsctxnti.nsnticha;
  const bool raw_wanted = (inf->nsinflcl[1] & NSLCL_RAW) != 0;

  inf->nsinflcl[0] |= inf->nsinflcl[1];
  uint16_t lallowed = 0xE9FF;
  if (raw_wanted) lallowed &= 0xF9FF;
  ctx->nsctxlcl[0] = lallowed;
  if (!subset(inf->nsinflcl[0], lallowed) && (inf->nsinflcl[0] & NSLCL_DONTCARE) == 0)
    return fail(ctx, NSE_REFUSE_SYSTEM, NSE_OPTIONS);

  uint16_t local = inf->nsinflcl[1];
  // Read-ahead (0x0200), "nohdx" (0x1000) and 0x0400 are not options a
  // caller may set on a connection.
  if ((local & 0x1600) != 0) return fail(ctx, NSE_INVALID, NSE_OPTIONS);
  local &= lallowed;
  if ((ctx->nsctxnti.nsntiser[0] & 0x100) != 0 || raw_wanted) local |= 0x4010;
  ctx->nsctxlcl[1] = local;
  const bool raw = (local & NSLCL_RAW) != 0;

  inf->nsinfgbl[0] |= inf->nsinfgbl[1];
  uint16_t gallowed = raw ? 0x283B : 0x383B;
  if ((cha & NTCHA_FDX) != 0) gallowed |= NSGBL_FDX;
  if ((cha & NTCHA_URG) != 0) {
    gallowed |= NSGBL_SENDATTN;
    // Receiving attention as urgent data needs the attention event.
    if ((local & NSLCL_NORECVATTN) == 0 && nsevok(ctx->nsctxcxd, NSEV_ATTENTION))
      gallowed |= NSGBL_RECVATTN;
  }
  if (type == NSOPEN_CALL) gallowed |= 0x8200;
  if (raw || (ctx->nsctxgbl[1] & NSGBL_RAW) != 0) gallowed &= 0xF9C1;
  ctx->nsctxgbl[0] = gallowed;
  if (!subset(inf->nsinfgbl[0], gallowed) && (inf->nsinfgbl[0] & NSGBL_DONTCARE) == 0)
    return fail(ctx, NSE_REFUSE_SYSTEM, NSE_OPTIONS);

  uint16_t selected = ctx->nsctxgbl[1];
  if (type == NSOPEN_CALL) selected = inf->nsinfgbl[1];
  else if (type == NSOPEN_LISTEN) selected = inf->nsinfgbl[1] & 0x301B;
  if ((selected & 0xBE3F) != (inf->nsinfgbl[1] & 0xBE3F) ||
      (selected & (NSGBL_HDX | NSGBL_FDX)) == (NSGBL_HDX | NSGBL_FDX))
    return fail(ctx, NSE_INVALID, NSE_OPTIONS);

  selected &= gallowed;
  if (type == NSOPEN_CALL) {
    // One side's "sendattn" is the other side's "recvattn".
    const uint16_t attn = selected & (NSGBL_SENDATTN | NSGBL_RECVATTN);
    selected &= static_cast<uint16_t>(~(NSGBL_SENDATTN | NSGBL_RECVATTN));
    if (attn & NSGBL_SENDATTN) selected |= NSGBL_RECVATTN;
    if (attn & NSGBL_RECVATTN) selected |= NSGBL_SENDATTN;
  }
  if (selected & NSOPT_PKTCHK) selected |= NSOPT_HDRCHK;
  if ((cha & NTCHA_FDX) == 0) selected |= NSGBL_HDX;
  ctx->nsctxgbl[1] = selected;

  if ((inf->nsinfcha & ~cha) != 0) return fail(ctx, NSE_REFUSE_SYSTEM, NSE_CHARACTERISTICS);
  return 0;
}
