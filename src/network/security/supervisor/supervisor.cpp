// The supervisor's row operations: its state, its version, and the client
// and server steps of the first exchange. The client speaks first with the
// connection id and its service list; the server records the id and
// answers through nas_sval.
#include "network/security/supervisor/supervisor.h"

#include <stdlib.h>
#include <string.h>

#include "network/common/utils/network_utils.h"
#include "network/security/common/security_errors.h"
#include "network/security/common/security_texts.h"
#include "network/security/common/security_trace.h"
#include "network/security/supervisor/supervisor_internal.h"

namespace {

// The connection id as traced: its eight bytes in hexadecimal.
void nas_trcconid(const nactx *ctx, uint32_t fn) {
  const uint8_t *c = ctx->conid_nactx;
  natrline(ctx->gd_nactx, NA_TRC_FRAMEWORK, fn, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 48, nams048,
           unsigned{c[0]}, unsigned{c[1]}, unsigned{c[2]}, unsigned{c[3]}, unsigned{c[4]},
           unsigned{c[5]}, unsigned{c[6]}, unsigned{c[7]});
}

int32_t nas_client(nactx *ctx, uint32_t *done) {
  auto *state = static_cast<uint32_t *>(ctx->nas_nactx);
  nacomctx *cx = ctx->nacom_nactx;
  if (state == nullptr || cx == nullptr) return NAE_INTERNAL;
  switch (*state) {
    case 0: {
      // Process id and time of day make the id both sides trace.
      slerc err{};
      int32_t pid = 0;
      snlpcgpid(&err, &pid);
      const uint32_t cs = snltmgcs(&err);
      uint8_t *c = ctx->conid_nactx;
      const uint32_t p = static_cast<uint32_t>(pid);
      c[0] = static_cast<uint8_t>(p >> 24);
      c[1] = static_cast<uint8_t>(p >> 16);
      c[2] = static_cast<uint8_t>(p >> 8);
      c[3] = static_cast<uint8_t>(p);
      c[4] = static_cast<uint8_t>(cs >> 24);
      c[5] = static_cast<uint8_t>(cs >> 16);
      c[6] = static_cast<uint8_t>(cs >> 8);
      c[7] = static_cast<uint8_t>(cs);
      nas_trcconid(ctx, NAS_FN_CCN);
      if (int32_t e = nacomsd(cx, NA_SVC_SUPERVISOR, 0, NACOM_RAW, c, sizeof ctx->conid_nactx))
        return e;
      if (int32_t e = nacomsa(cx, NA_SVC_SUPERVISOR, NACOM_UB2, 2 * ctx->svccount_nactx,
                              ctx->svclist_nactx))
        return e;
      *state = 1;
      *done = 0;
      return 0;
    }
    case 1: {
      uint32_t release = 0;
      if (int32_t e = nacomrp(cx, NA_SVC_SUPERVISOR, NACOM_VERSION_STAMP, &release, nullptr))
        return e;
      if (int32_t e = nas_gusl(ctx)) return e;
      *done = 1;
      *state = 0;
      return 0;
    }
    default:
      natrline(ctx->gd_nactx, NA_TRC_FRAMEWORK, NAS_FN_CCN, __LINE__, NA_TRL_FAIL,
               NAMS_BASE + 23, nams023, static_cast<unsigned>(*state));
      return NAE_BAD_STATE;
  }
}

int32_t nas_server(nactx *ctx) {
  nacomctx *cx = ctx->nacom_nactx;
  if (cx == nullptr) return NAE_INTERNAL;
  uint32_t release = 0;
  if (int32_t e = nacomrp(cx, NA_SVC_SUPERVISOR, NACOM_VERSION_STAMP, &release, nullptr))
    return e;
  const uint8_t *id = nullptr;
  uint16_t len = 0;
  if (int32_t e = nacomrp(cx, NA_SVC_SUPERVISOR, NACOM_RAW, &id, &len)) return e;
  // The id is the peer's: anything shorter than 8 bytes is refused rather
  // than read past.
  if (len < sizeof ctx->conid_nactx) return NAE_INTERNAL;
  memcpy(ctx->conid_nactx, id, sizeof ctx->conid_nactx);
  nas_trcconid(ctx, NAS_FN_SCN);
  if (int32_t e = nas_sval(ctx)) return e;
  return nas_gusl(ctx);
}

}  // namespace

extern "C" {

int32_t nas_init(nactx *ctx, uint32_t *wanted, uint32_t *required) {
  natrentry(ctx->gd_nactx, NAS_FN_INIT);
  *wanted = 0;
  *required = 0;
  void *state = nullptr;
  int32_t err = nam_mal(ctx, sizeof(uint32_t), &state);
  if (err == 0) ctx->nas_nactx = state;
  return natrexit(ctx->gd_nactx, NAS_FN_INIT, err);
}

int32_t nas_info(nactx *, naversion *ver) {
  ver->release_naversion = NA_RELEASE;
  ver->status_naversion = 0;
  return 0;
}

int32_t nas_ccn(nactx *ctx, uint32_t *done) {
  natrentry(ctx->gd_nactx, NAS_FN_CCN);
  return natrexit(ctx->gd_nactx, NAS_FN_CCN, nas_client(ctx, done));
}

int32_t nas_scn(nactx *ctx, uint32_t *done) {
  natrentry(ctx->gd_nactx, NAS_FN_SCN);
  // The server needs this one call.
  *done = 1;
  return natrexit(ctx->gd_nactx, NAS_FN_SCN, nas_server(ctx));
}

int32_t nas_dis(nactx *ctx) {
  free(ctx->nas_nactx);
  ctx->nas_nactx = nullptr;
  return 1;
}

}  // extern "C"
