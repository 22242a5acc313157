// The negotiation of one crypto service: init reads its level and list,
// the client offers its list, the server chooses and answers, and connect
// complete tests the chosen driver before it goes into use.
//
// Failures of init are also written as the service's block status in the
// outgoing packet; the server's failures only there (the peer learns them
// from the packet and the framework reports them after sending it).
#include <stddef.h>
#include <string.h>

#include "network/security/common/security_errors.h"
#include "network/security/crypto/crypto_internal.h"
#include "network/security/negotiation/negotiation.h"
#include "network/security/services/services.h"

// The framework reads a service context's activity through the common
// prefix of the two crypto contexts.
static_assert(offsetof(naescx, eye_naescx) == offsetof(naeactive, eye_naeactive));
static_assert(offsetof(naescx, release_naescx) == offsetof(naeactive, release_naeactive));
static_assert(offsetof(naescx, active_naescx) == offsetof(naeactive, active_naeactive));

namespace {

bool is_client(const nactx *ctx) { return ctx->role_nactx != 1; }

// Marks the service's block of the outgoing packet with the error.
void naestatus(const naekind *k, nactx *ctx, int32_t err) {
  NAETRACE(ctx, NAE_FN_CONNECT, 1, NAE_MSG_FAILED, "%s: failed with error %d\n", k->name_naekind,
           err);
  if (ctx->nacom_nactx != nullptr)
    nacomsd(ctx->nacom_nactx, k->svc_naekind, static_cast<uint32_t>(err), NACOM_RAW, nullptr, 0);
}

void drop_list(naescx *cx) {
  naefree(cx->list_naescx);
  cx->list_naescx = nullptr;
  cx->listlen_naescx = 0;
}

int32_t init_steps(const naekind *k, nactx *ctx, uint32_t *wanted, uint32_t *required) {
  if (int32_t err = naenewshared(ctx)) return err;
  naescx **slot = naeslot(k, ctx);
  if (*slot == nullptr) {
    void *p = nullptr;
    if (int32_t err = nam_mal(ctx, sizeof(naescx), &p)) return err;
    auto *cx = static_cast<naescx *>(p);
    cx->eye_naescx = NAE_EYE;
    cx->release_naescx = NA_RELEASE;
    cx->shared_naescx = static_cast<naeshared *>(ctx->crypto_nactx);
    *slot = cx;
  }
  naescx *cx = *slot;
  const uint32_t count = *k->count_naekind;
  *wanted = count != 0;
  int32_t level = NAE_ACCEPTED;
  if (int32_t err = naequad(ctx, k->level_naekind[is_client(ctx) ? 0 : 1], &level)) return err;
  *required = level == NAE_REQUIRED;
  if (*required && count == 0) return NAE_NONE_AVAILABLE;
  drop_list(cx);
  if (int32_t err = naesno(ctx, k, level, &cx->list_naescx, &cx->listlen_naescx)) return err;
  naetrlist(ctx, k, cx->list_naescx, cx->listlen_naescx, is_client(ctx));
  return 0;
}

// The peer's version stamp, which leads its block.
int32_t peer_version(const naekind *k, nactx *ctx, naescx *cx) {
  uint32_t version = 0;
  int32_t err = nacomrp(ctx->nacom_nactx, k->svc_naekind, NACOM_VERSION_STAMP, &version, nullptr);
  if (err == 0) cx->peer_naescx = version;
  return err;
}

// Takes the driver of the chosen id (missing: the given error) and starts it.
int32_t take_driver(const naekind *k, naescx *cx, uint8_t id, int32_t missing) {
  uint8_t index = 0;
  if (naeindx(id, &index, k->names_naekind, *k->count_naekind) != 0) return missing;
  cx->index_naescx = index;
  cx->algid_naescx = id;
  return naedinit(k, cx);
}

// The client's second call: the server's version and choice.
int32_t client_choice(const naekind *k, nactx *ctx, naescx *cx) {
  nacomctx *nc = ctx->nacom_nactx;
  if (int32_t err = peer_version(k, ctx, cx)) return err;
  uint8_t id = 0;
  if (int32_t err = nacomrp(nc, k->svc_naekind, NACOM_UB1, &id, nullptr)) return err;
  NAETRACE(ctx, NAE_FN_CONNECT, 16, NAE_MSG_CHOICE, "%s: server chose %u\n", k->name_naekind,
           static_cast<unsigned>(id));
  if (cx->list_naescx == nullptr || memchr(cx->list_naescx, id, cx->listlen_naescx) == nullptr)
    return NAE_NOT_OFFERED;
  drop_list(cx);
  if (id == 0) return 0;
  if (int32_t err = take_driver(k, cx, id, NAE_NO_DRIVER_CLIENT)) return err;
  if (k->checksum_naekind && cx->shared_naescx->kx_naeshared) return naekxclient(ctx, cx);
  return 0;
}

// The server's one call: the client's version and list, the choice.
int32_t server_choice(const naekind *k, nactx *ctx, naescx *cx) {
  nacomctx *nc = ctx->nacom_nactx;
  if (int32_t err = peer_version(k, ctx, cx)) return err;
  const uint8_t *peer = nullptr;
  uint16_t peerlen = 0;
  if (int32_t err = nacomrp(nc, k->svc_naekind, NACOM_RAW, &peer, &peerlen)) return err;
  naetrlist(ctx, k, peer, peerlen, 1);
  uint8_t id = 0;
  int32_t err = naechoose(cx->list_naescx, cx->listlen_naescx, peer, peerlen, &id);
  drop_list(cx);
  if (err != 0) return err;
  if (int32_t e = nacomsu(nc, k->svc_naekind, NACOM_UB1, id)) return e;
  if (id == 0) return 0;
  return take_driver(k, cx, id, NAE_NO_DRIVER_SERVER);
}

}  // namespace

int32_t naenewshared(nactx *ctx) {
  if (ctx->crypto_nactx != nullptr) return 0;
  void *p = nullptr;
  if (int32_t err = nam_mal(ctx, sizeof(naeshared), &p)) return err;
  auto *sh = static_cast<naeshared *>(p);
  // The key buffer comes with the record: the fold-in and the drivers'
  // set-key operations write into it as soon as the record exists.
  void *key = nullptr;
  if (int32_t err = nam_mal(ctx, NAE_KEY_LEN, &key)) {
    naefree(sh);
    return err;
  }
  sh->eye_naeshared = NAE_EYE;
  sh->release_naeshared = NA_RELEASE;
  sh->key_naeshared = static_cast<uint8_t *>(key);
  sh->ctx_naeshared = ctx;
  ctx->crypto_nactx = sh;
  return 0;
}

int32_t naes_init(const naekind *k, nactx *ctx, uint32_t *wanted, uint32_t *required) {
  *wanted = 0;
  *required = 0;
  int32_t err = init_steps(k, ctx, wanted, required);
  if (err != 0) naestatus(k, ctx, err);
  return err;
}

int32_t naes_info(naversion *out) {
  out->release_naversion = NA_RELEASE;
  out->status_naversion = 0;
  return 0;
}

int32_t naes_adapter(const naekind *k, nactx *ctx, const char **name, uint32_t *len,
                     naversion *out) {
  naescx *cx = *naeslot(k, ctx);
  *name = nullptr;
  *len = 0;
  out->release_naversion = 0;
  out->status_naversion = 0;
  if (cx == nullptr || !cx->active_naescx) return 0;
  const naename &e = k->names_naekind[cx->index_naescx];
  *name = e.name_naename;
  *len = e.len_naename;
  naedinfo(k, cx, out);
  return 0;
}

int32_t naes_client(const naekind *k, nactx *ctx, uint32_t *done) {
  *done = 0;
  naescx *cx = *naeslot(k, ctx);
  if (cx == nullptr || ctx->nacom_nactx == nullptr) return NAE_INTERNAL;
  if (!cx->first_naescx) {
    // Round 0: offer the list.
    cx->first_naescx = 1;
    return nacomsd(ctx->nacom_nactx, k->svc_naekind, 0, NACOM_RAW, cx->list_naescx,
                   cx->listlen_naescx);
  }
  int32_t err = client_choice(k, ctx, cx);
  if (err != 0) {
    NAETRACE(ctx, NAE_FN_CONNECT, 1, NAE_MSG_FAILED, "%s: failed with error %d\n",
             k->name_naekind, err);
    return err;
  }
  *done = 1;
  return 0;
}

int32_t naes_server(const naekind *k, nactx *ctx, uint32_t *done) {
  *done = 1;
  naescx *cx = *naeslot(k, ctx);
  if (cx == nullptr || ctx->nacom_nactx == nullptr) return NAE_INTERNAL;
  int32_t err = 0;
  if (!cx->first_naescx) {
    cx->first_naescx = 1;
    err = server_choice(k, ctx, cx);
    // The key exchange, when one runs, takes the server a second call.
    if (err == 0 && k->checksum_naekind && cx->shared_naescx->kx_naeshared)
      err = naekxserver(ctx, cx, 0, done);
  } else if (k->checksum_naekind && cx->shared_naescx->kx_naeshared) {
    err = naekxserver(ctx, cx, 1, done);
  }
  if (err != 0) naestatus(k, ctx, err);
  return 0;
}

int32_t naes_complete(const naekind *k, nactx *ctx) {
  naescx *cx = *naeslot(k, ctx);
  if (cx == nullptr) return 0;
  cx->active_naescx = cx->algid_naescx != 0;
  if (!cx->active_naescx) {
    NAETRACE(ctx, NAE_FN_COMPLETE, 16, NAE_MSG_INACTIVE, "%s: not in use\n", k->name_naekind);
    return 0;
  }
  int32_t err = k->checksum_naekind ? naectst(ctx, cx) : naeetst(ctx, cx);
  if (err == 0) err = naedsetkey(k, cx);
  if (err != 0) {
    NAETRACE(ctx, NAE_FN_COMPLETE, 1, NAE_MSG_FAILED, "%s: failed with error %d\n",
             k->name_naekind, err);
    return err;
  }
  const naename &e = k->names_naekind[cx->index_naescx];
  NAETRACE(ctx, NAE_FN_COMPLETE, 6, NAE_MSG_ACTIVE, "%s: %.*s active\n", k->name_naekind,
           static_cast<int>(e.len_naename), e.name_naename);
  return 0;
}

int32_t naes_control(const naekind *k, nactx *ctx, int32_t request, void **out) {
  naescx *cx = *naeslot(k, ctx);
  switch (request) {
    case NAE_CTL_REKEY:
      // Performed by the next hook call.
      if (ctx->inuse_nactx && cx != nullptr) cx->rekey_naescx = 1;
      return 0;
    case NAE_CTL_CONTEXT:
      if (out != nullptr) *out = cx != nullptr && cx->active_naescx ? cx : nullptr;
      return 0;
    default:
      return NAE_NO_CONTROL;
  }
}

int32_t naes_disconnect(const naekind *k, nactx *ctx) {
  naescx **slot = naeslot(k, ctx);
  if (naescx *cx = *slot) {
    if (cx->active_naescx) naedterm(k, cx);
    naefree(cx->list_naescx);
    naefree(cx->work_naescx);
    memset(cx, 0, sizeof *cx);
    naefree(cx);
    *slot = nullptr;
  }
  // The last of the two services frees the shared record.
  const naekind *other = k->checksum_naekind ? &naekenc : &naekck;
  if (*naeslot(other, ctx) == nullptr && ctx->crypto_nactx != nullptr) {
    naefreeshared(static_cast<naeshared *>(ctx->crypto_nactx));
    ctx->crypto_nactx = nullptr;
  }
  return 0;
}
