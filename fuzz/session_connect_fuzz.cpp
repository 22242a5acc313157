// Fuzz target: the bytes a peer sends during the connect handshake, read
// by the handshake's packet reader as the listening side (expecting
// CONNECT) and as the calling side (expecting the answer). The transport
// is a stand-in that hands out the input and swallows what is written.
// Checked properties:
//  - no read past what arrived (the sanitizers see every buffer);
//  - the connect data handed back fits the room the caller gave, and a
//    read that succeeds reports a handshake packet.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "network/session/connect/session_connect.h"
#include "network/session/packets/packets.h"

namespace {

const uint8_t *input;
size_t input_left;

int stream_read(ntcxd *, uint8_t *buf, size_t *len, int) {
  if (input_left == 0) {
    *len = 0;
    return -1;
  }
  size_t n = *len < input_left ? *len : input_left;
  memcpy(buf, input, n);
  input += n;
  input_left -= n;
  *len = n;
  return 0;
}

int stream_write(ntcxd *, const uint8_t *, size_t *, int) { return 0; }
int stream_more(ntcxd *, int *result) {
  *result = input_left != 0 ? 2 : 0;
  return 0;
}
int stream_ctl(ntcxd *, int, ntctrl *) { return -1; }

void run(const uint8_t *data, size_t size, bool caller) {
  input = data;
  input_left = size;
  static ntvec vec;
  vec.ntvecrdf = vec.ntvecbrdf = vec.ntvecmrdf = vec.ntvecrdclf = stream_read;
  vec.ntvecwrf = vec.ntvecbwrf = vec.ntvecmwrf = vec.ntvecwrclf = stream_write;
  vec.ntvecmdf = stream_more;
  vec.ntvecctlf = stream_ctl;
  static int adapter_context;
  nscxd cxd{};
  nsctx ctx{};
  nsntx ntx{};
  nsres res{};
  cxd.nscxdptr[NSCXD_CTX] = &ctx;
  cxd.nscxdcid = -1;
  ctx.nsctxcxd = &cxd;
  ctx.nsctxres = &res;
  ctx.nsctxntx = &ntx;
  ctx.nsctxvsn[0] = 310;
  ctx.nsctxvsn[1] = 300;
  ctx.nsctxgbl[0] = 0x383F;
  ctx.nsctxtdu = 32767;
  ctx.nsctxflg = caller ? NSCTX_INITIATOR : NSCTX_LISTENER;
  ctx.nsctxstate = NSSTATE_HANDSHAKE;
  ntx.ntvec_nsntx = &vec;
  ntx.ntcxd_nsntx.ntcxdctx = reinterpret_cast<ntctx *>(&adapter_context);
  ntx.ntcxd_nsntx.ntcxdres = &ntx.ntres_nsntx;
  ntx.nsntxsdu = 2048;
  ctx.nsctxrb = nspbfalc(&ctx.nsctxgbd, 2048 + 16);
  ctx.nsctxsb = nspbfalc(&ctx.nsctxgbd, 2048 + 16);
  FUZZ_CHECK(ctx.nsctxrb != nullptr && ctx.nsctxsb != nullptr);
  ctx.nsctxsb->nsbfseln = ctx.nsctxrb->nsbfseln = 2048;
  uint8_t room[300];
  for (int i = 0; i < 4 && input_left != 0; ++i) {
    uint32_t len = sizeof room;
    uint8_t what = caller ? NSWHAT_ACCEPT : NSWHAT_CONNECT;
    if (nscon(&cxd, NSOP_RECEIVE, room, &len, &what, 0) == 0) {
      FUZZ_CHECK(len <= sizeof room);
      FUZZ_CHECK(what == NSWHAT_CONNECT || what == NSWHAT_ACCEPT || what == NSWHAT_REFUSE ||
                 what == NSWHAT_REDIRECT || what == NSWHAT_RESEND);
    }
    if (ctx.nsctxstate != NSSTATE_HANDSHAKE) break;
  }
  nspbffre(&ctx.nsctxgbd, ctx.nsctxrb);
  nspbffre(&ctx.nsctxgbd, ctx.nsctxsb);
  nspntfre(&ctx.nsctxgbd, &ntx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  run(data, size, false);
  run(data, size, true);
  return 0;
}
