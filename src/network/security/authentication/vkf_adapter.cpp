// The security-server adapter's entry, its start on a connection, the
// exchange of messages M1 to M5 on either side, the saved context and the
// disconnect. Every step answers 1 or, after tracing what failed, 0 with
// done set; the authentication service turns that 0 into its own error.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include <openssl/crypto.h>

#include "network/security/authentication/requests_internal.h"
#include "network/security/authentication/vkf_adapter_internal.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_errors.h"
#include "network/security/negotiation/negotiation.h"
#include "network/security/services/services.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/storage/wallet_files.h"
#include "network/toolkit/certs/trust_points.h"

namespace {

constexpr uint16_t kSvc = NA_SVC_AUTHENTICATION;
// Toolkit cipher kinds: encrypt with a public key, decrypt with a private key.
constexpr uint32_t kEncryptPublic = 2;
constexpr uint32_t kDecryptPrivate = 5;
// The toolkit context's security-server log-on mode: authentication required.
constexpr uint32_t kConnModeRequired = 2;
constexpr uint32_t kDigestLen = 16;
// An internal failure of a step; the step itself answers 0.
constexpr int32_t kFailed = NAE_INTERNAL;
// A certificate whose BER cannot be had.
constexpr int32_t kNoBer = NAE_NO_CREDENTIALS;

bool nauza_proxy(const nauzactx *a) {
  return a->conntype_nauzactx == NAUZA_CONN_PROXY_DEDICATED ||
         a->conntype_nauzactx == NAUZA_CONN_PROXY_SHARED;
}

int32_t nauza_fail(const nauctx *ctx, const char *step, const char *what, int32_t err = kFailed) {
  nauza_trace(ctx, step, what);
  return err;
}

// Reads the next raw sub-packet of the received block.
int32_t nauza_read(nauctx *ctx, const char *step, const char *what, const uint8_t **data,
                   uint16_t *len) {
  *data = nullptr;
  *len = 0;
  if (nacomrp(ctx->nacom_nauctx, kSvc, NACOM_RAW, data, len) != 0)
    return nauza_fail(ctx, step, what);
  return 0;
}

int32_t nauza_send(nauctx *ctx, const char *step, const char *what, const void *data,
                   uint32_t len) {
  if (nacomsd(ctx->nacom_nauctx, kSvc, 0, NACOM_RAW, data, len) != 0)
    return nauza_fail(ctx, step, what);
  return 0;
}

// A certificate context from received DER.
int32_t nauza_cert(nauctx *ctx, nauzactx *a, const char *step, const uint8_t *der, uint32_t len,
                   nzcertctx **out) {
  nzctx *tk = a->tk_nauzactx;
  if (nzdcccx_create_certctx(tk, out) != NZERROR_OK)
    return nauza_fail(ctx, step, "nzdcccx_create_certctx");
  if (nzdcdtc_der_to_cert(tk, der, len, *out) != NZERROR_OK) {
    nzdcfcx_free_cert_ctx(tk, out);
    return nauza_fail(ctx, step, "nzdcdtc_der_to_cert");
  }
  return 0;
}

// Sends a certificate's BER (at most max bytes) as one raw sub-packet.
int32_t nauza10_send_cert(nauctx *ctx, nauzactx *a, nzcertctx *cert, uint32_t max) {
  uint8_t ber[NAUZA_SAVED_MAX];
  uint32_t len = 0;
  if (cert == nullptr ||
      nzdcgb_get_ber(a->tk_nauzactx, cert, ber, max < sizeof ber ? max : sizeof ber, &len) !=
          NZERROR_OK)
    return nauza_fail(ctx, "nauza10_send_cert", "nzdcgb_get_ber", kNoBer);
  return nauza_send(ctx, "nauza10_send_cert", "certificate", ber, len);
}

// Reads a certificate sub-packet into a new certificate context.
int32_t nauza11_recv_cert(nauctx *ctx, nauzactx *a, const char *step, nzcertctx **out) {
  const uint8_t *der = nullptr;
  uint16_t len = 0;
  if (int32_t e = nauza_read(ctx, step, "certificate", &der, &len)) return e;
  return nauza_cert(ctx, a, step, der, len, out);
}

// Verification under the process's nesting count: a verification that
// would be the third nested one in the process is refused unasked. The
// count is lowered again whatever the outcome.
int32_t nauza_verify(nauctx *ctx, nauzactx *a, const char *step, nzcertctx *cert) {
  naugbl *ag = ctx->augbl_nauctx;
  if (ag == nullptr) return nauza_fail(ctx, step, "no security global");
  std::atomic_ref<int32_t> nesting(ag->certnest_naugbl);
  int32_t err = 0;
  if (nesting.fetch_add(1) + 1 > NAUZA_MAX_NESTING)
    err = nauza_fail(ctx, step, nauza_not_authenticated);
  else if (nzdcvc_verify_cert(a->tk_nauzactx, a->owncert_nauzactx, cert, nullptr) != NZERROR_OK)
    err = nauza_fail(ctx, step, "nzdcvc_verify_cert");
  nesting.fetch_sub(1);
  return err;
}

// Encrypts the own key half with the peer certificate's public key.
int32_t nauza_send_half(nauctx *ctx, nauzactx *a, const char *step) {
  nzctx *tk = a->tk_nauzactx;
  nzpubkey *pub = nullptr;
  nzcryptoctx *op = nullptr;
  uint8_t *enc = nullptr;
  uint32_t enclen = 0;
  const char *failed = nullptr;
  if (nzdkcuk_create_publickey(tk, &pub) != NZERROR_OK)
    failed = "nzdkcuk_create_publickey";
  else if (nzdkguk_getukey(tk, a->peercert_nauzactx, pub) != NZERROR_OK)
    failed = "nzdkguk_getukey";
  else if (nzdycs1_start(tk, kEncryptPublic, pub->derlen_nzpubkey, pub->der_nzpubkey, &op) !=
           NZERROR_OK)
    failed = "nzdycs1_start";
  else if (nzdye_encrypt(tk, op, a->halflen_nauzactx, a->half_nauzactx, &enclen, &enc) !=
           NZERROR_OK)
    failed = "nzdye_encrypt";
  int32_t err = failed != nullptr ? nauza_fail(ctx, step, failed)
                                  : nauza_send(ctx, step, "encrypted half key", enc, enclen);
  if (op != nullptr) nzdycs0_stop(tk, &op);
  if (enc != nullptr) nzumfree(tk, reinterpret_cast<void **>(&enc));
  nzdkduk_destroy_publickey(tk, &pub);
  return err;
}

// Decrypts the peer's key half and forms the combined key. A half that
// cannot be decrypted, or is not 45 bytes, is taken as a wrong half: 45
// random bytes stand in for it, so the exchange goes on to fail at the
// digest like any wrong half, with the same work and the same answer.
int32_t nauza_take_half(nauctx *ctx, nauzactx *a, const char *step, const uint8_t *enc,
                        uint16_t len) {
  nzctx *tk = a->tk_nauzactx;
  uint8_t stand_in[NAUZA_KEY_LEN];
  if (nzdyrandom(tk, stand_in, sizeof stand_in) != NZERROR_OK)
    return nauza_fail(ctx, step, "nzdyrandom");
  nzcryptoctx *op = nullptr;
  uint8_t *plain = nullptr;
  uint32_t plainlen = 0;
  const nzprivkey *key = a->ownkey_nauzactx;
  nzerror st = key == nullptr ? NZERROR_DECRYPT_FAILED
                              : nzdycs1_start(tk, kDecryptPrivate, key->derlen_nzprivkey,
                                              key->der_nzprivkey, &op);
  if (st == NZERROR_OK) st = nzdyd_decrypt(tk, op, len, enc, &plainlen, &plain);
  if (op != nullptr) nzdycs0_stop(tk, &op);
  const bool good = st == NZERROR_OK && plainlen == NAUZA_KEY_LEN && plain != nullptr;
  nauzaxor(a->half_nauzactx, good ? plain : stand_in, a->key_nauzactx);
  a->keylen_nauzactx = NAUZA_KEY_LEN;
  if (plain != nullptr) {
    OPENSSL_cleanse(plain, plainlen);
    nzumfree(tk, reinterpret_cast<void **>(&plain));
  }
  OPENSSL_cleanse(stand_in, sizeof stand_in);
  return 0;
}

// Keeps the peer's nonce; one that is not 45 bytes fails the step.
int32_t nauza_take_nonce(nauctx *ctx, nauzactx *a, const char *step) {
  const uint8_t *nonce = nullptr;
  uint16_t len = 0;
  if (int32_t e = nauza_read(ctx, step, "nonce", &nonce, &len)) return e;
  if (len != NAUZA_KEY_LEN) return nauza_fail(ctx, step, "nonce");
  memcpy(a->peernonce_nauzactx, nonce, NAUZA_KEY_LEN);
  a->peernoncelen_nauzactx = NAUZA_KEY_LEN;
  return 0;
}

// The whole name (kind 1) of a user-info record, for the caller to free
// with nzumfree.
int32_t nauza_name(nauctx *ctx, nauzactx *a, const char *step, nzcertctx *cert, nzuserinfo **ui,
                   char **text, uint32_t *len) {
  if (nauza_userinfo(a->tk_nauzactx, cert, ui) != NZERROR_OK)
    return nauza_fail(ctx, step, "nzdcgui_get_userinfo");
  if (nzduui6_get_name(a->tk_nauzactx, *ui, NZDUUI_WHOLE, text, len) != NZERROR_OK)
    return nauza_fail(ctx, step, "nzduui6_get_name");
  return 0;
}

// The digest of an exchange as its sender makes it: combined key, the
// receiver's nonce, the sender's nonce, the sender's name and the
// receiver's name. sending says whether this side is the sender.
int32_t nauza_digest(nauctx *ctx, nauzactx *a, const char *step, bool sending,
                     uint8_t digest[kDigestLen]) {
  nzctx *tk = a->tk_nauzactx;
  char *own = nullptr, *peer = nullptr;
  uint32_t ownlen = 0, peerlen = 0;
  int32_t err = nauza_name(ctx, a, step, a->owncert_nauzactx, &a->ownui_nauzactx, &own, &ownlen);
  if (err == 0)
    err = nauza_name(ctx, a, step, a->peercert_nauzactx, &a->peerui_nauzactx, &peer, &peerlen);
  uint8_t *input = nullptr;
  size_t total = 0;
  if (err == 0) {
    total = size_t{a->keylen_nauzactx} + a->noncelen_nauzactx + a->peernoncelen_nauzactx +
            ownlen + peerlen;
    input = static_cast<uint8_t *>(malloc(total > 0 ? total : 1));
    if (input == nullptr) err = nauza_fail(ctx, step, "no memory for the digest");
  }
  if (err == 0) {
    const struct {
      const void *p;
      size_t n;
    } sender[] = {{a->key_nauzactx, a->keylen_nauzactx},
                  {a->peernonce_nauzactx, a->peernoncelen_nauzactx},
                  {a->nonce_nauzactx, a->noncelen_nauzactx},
                  {own, ownlen},
                  {peer, peerlen}},
      receiver[] = {{a->key_nauzactx, a->keylen_nauzactx},
                    {a->nonce_nauzactx, a->noncelen_nauzactx},
                    {a->peernonce_nauzactx, a->peernoncelen_nauzactx},
                    {peer, peerlen},
                    {own, ownlen}};
    size_t at = 0;
    for (const auto &part : sending ? sender : receiver) {
      if (part.n > 0) memcpy(input + at, part.p, part.n);
      at += part.n;
    }
    uint32_t len = 0;
    if (nzddrmd5(tk, input, static_cast<uint32_t>(total), digest, &len) != NZERROR_OK ||
        len != kDigestLen)
      err = nauza_fail(ctx, step, "nzddrmd5");
  }
  if (input != nullptr) {
    OPENSSL_cleanse(input, total);
    free(input);
  }
  if (own != nullptr) nzumfree(tk, reinterpret_cast<void **>(&own));
  if (peer != nullptr) nzumfree(tk, reinterpret_cast<void **>(&peer));
  return err;
}

int32_t nauza5_send_hash(nauctx *ctx, nauzactx *a) {
  uint8_t digest[kDigestLen];
  if (int32_t e = nauza_digest(ctx, a, "nauza5_send_hash", true, digest)) return e;
  return nauza_send(ctx, "nauza5_send_hash", "hash", digest, kDigestLen);
}

// Reads the peer's digest and compares it in length and bytes with the
// one recomputed from this side's view.
int32_t nauza4_receive_hash(nauctx *ctx, nauzactx *a) {
  const uint8_t *got = nullptr;
  uint16_t len = 0;
  if (int32_t e = nauza_read(ctx, "nauza4_receive_hash", "hash", &got, &len)) return e;
  uint8_t want[kDigestLen];
  if (int32_t e = nauza_digest(ctx, a, "nauza4_receive_hash", false, want)) return e;
  if (len != kDigestLen || CRYPTO_memcmp(got, want, kDigestLen) != 0)
    return nauza_fail(ctx, "nauza4_receive_hash", "hash");
  return 0;
}

// --- Client ---

// M1: the connection type and the own certificate.
int32_t nauza6c_call(nauctx *ctx, nauzactx *a) {
  if (nacomsu(ctx->nacom_nauctx, kSvc, NACOM_UB4, static_cast<uint32_t>(a->conntype_nauzactx)) != 0)
    return nauza_fail(ctx, "nauza12_send_conn_type", "connection type");
  return nauza10_send_cert(ctx, a, a->owncert_nauzactx, NAUZA_SAVED_MAX);
}

// M2: the server's certificate (verified), its key half and its nonce.
int32_t nauza2c_receive_server_auth(nauctx *ctx, nauzactx *a) {
  const char *step = "nauza2c_receive_server_auth";
  const uint8_t *der = nullptr, *half = nullptr;
  uint16_t derlen = 0, halflen = 0;
  if (int32_t e = nauza_read(ctx, step, "certificate", &der, &derlen)) return e;
  if (int32_t e = nauza_read(ctx, step, "encrypted half key", &half, &halflen)) return e;
  if (int32_t e = nauza_take_nonce(ctx, a, step)) return e;
  nzcertctx *server = nullptr;
  if (int32_t e = nauza_cert(ctx, a, step, der, derlen, &server)) return e;
  if (int32_t e = nauza_verify(ctx, a, step, server)) {
    nzdcfcx_free_cert_ctx(a->tk_nauzactx, &server);
    return e;
  }
  a->peercert_nauzactx = server;
  return nauza_take_half(ctx, a, step, half, halflen);
}

// M3 before its digest: the own key half for the server and the own nonce.
int32_t nauza1c_send_client_auth(nauctx *ctx, nauzactx *a) {
  const char *step = "nauza1c_send_client_auth";
  if (int32_t e = nauza_send_half(ctx, a, step)) return e;
  return nauza_send(ctx, step, "nonce", a->nonce_nauzactx, a->noncelen_nauzactx);
}

// The last client step: a proxy forwards the user certificate (M5).
int32_t nauza_client_end(nauctx *ctx, nauzactx *a, int32_t *done) {
  *done = 1;
  if (!nauza_proxy(a)) return 0;
  return nauza10_send_cert(ctx, a, a->usercert_nauzactx, NAUZA_SENT_CERT_MAX);
}

int32_t nauza_client_step(nauctx *ctx, nauzactx *a, int32_t *done) {
  switch (a->state_nauzactx) {
    case NAUZA_ST_CLIENT_START:
      if (int32_t e = nauza6c_call(ctx, a)) return e;
      a->state_nauzactx = NAUZA_ST_SERVER_START;
      return 0;
    case NAUZA_ST_SERVER_START:
      if (int32_t e = nauza2c_receive_server_auth(ctx, a)) return e;
      if (int32_t e = nauza1c_send_client_auth(ctx, a)) return e;
      if (int32_t e = nauza5_send_hash(ctx, a)) return e;
      a->state_nauzactx = NAUZA_ST_AWAIT_DIGEST;
      return 0;
    case NAUZA_ST_AWAIT_DIGEST:
      if (int32_t e = nauza4_receive_hash(ctx, a)) return e;
      a->state_nauzactx = NAUZA_ST_USER_CERT;
      return nauza_client_end(ctx, a, done);
    case NAUZA_ST_USER_CERT:
      return nauza_client_end(ctx, a, done);
    default:
      return nauza_fail(ctx, "nauzaauthent", "exchange state");
  }
}

// --- Server ---

// M1: the connection type and the client's certificate (verified later).
int32_t nauza7s_wakeup(nauctx *ctx, nauzactx *a) {
  uint32_t type = 0;
  if (nacomrp(ctx->nacom_nauctx, kSvc, NACOM_UB4, &type, nullptr) != 0 ||
      type > NAUZA_CONN_PROXY_SHARED)
    return nauza_fail(ctx, "nauza13_recv_conn_type", "connection type");
  a->conntype_nauzactx = static_cast<int32_t>(type);
  return nauza11_recv_cert(ctx, a, "nauza7s_wakeup", &a->peercert_nauzactx);
}

// M2: the own certificate, the own key half for the client, the own nonce.
int32_t nauza1s_send_server_auth(nauctx *ctx, nauzactx *a) {
  const char *step = "nauza1s_send_server_auth";
  if (int32_t e = nauza10_send_cert(ctx, a, a->owncert_nauzactx, NAUZA_SENT_CERT_MAX)) return e;
  if (int32_t e = nauza_send_half(ctx, a, step)) return e;
  return nauza_send(ctx, step, "nonce", a->nonce_nauzactx, a->noncelen_nauzactx);
}

// M3 before its digest: the client's key half and nonce; then the
// client's certificate is verified.
int32_t nauza2s_receive_client_auth(nauctx *ctx, nauzactx *a) {
  const char *step = "nauza2s_receive_client_auth";
  const uint8_t *half = nullptr;
  uint16_t halflen = 0;
  if (int32_t e = nauza_read(ctx, step, "encrypted half key", &half, &halflen)) return e;
  if (int32_t e = nauza_take_nonce(ctx, a, step)) return e;
  if (int32_t e = nauza_take_half(ctx, a, step, half, halflen)) return e;
  return nauza_verify(ctx, a, step, a->peercert_nauzactx);
}

// M5: the forwarded user certificate, verified. Only a peer the wallet
// trusts to act for others (one of its proxy points) may forward one: a
// peer trusted to log on as itself would otherwise log on as anyone whose
// certificate it holds by claiming a proxy connection.
int32_t nauza9s_receive_usercert(nauctx *ctx, nauzactx *a) {
  const char *step = "nauza9s_receive_usercert";
  if (nzdttcp_check_proxy(a->tk_nauzactx, a->peercert_nauzactx) != NZERROR_OK)
    return nauza_fail(ctx, step, "peer not trusted as a proxy");
  nzcertctx *user = nullptr;
  if (int32_t e = nauza11_recv_cert(ctx, a, step, &user)) return e;
  if (int32_t e = nauza_verify(ctx, a, step, user)) {
    nzdcfcx_free_cert_ctx(a->tk_nauzactx, &user);
    return e;
  }
  a->usercert_nauzactx = user;
  return 0;
}

int32_t nauza_server_step(nauctx *ctx, nauzactx *a, int32_t *done) {
  switch (a->state_nauzactx) {
    case NAUZA_ST_SERVER_START:
      if (int32_t e = nauza7s_wakeup(ctx, a)) return e;
      if (int32_t e = nauza1s_send_server_auth(ctx, a)) return e;
      a->state_nauzactx = NAUZA_ST_AWAIT_DIGEST;
      return 0;
    case NAUZA_ST_AWAIT_DIGEST:
      if (int32_t e = nauza2s_receive_client_auth(ctx, a)) return e;
      if (int32_t e = nauza4_receive_hash(ctx, a)) return e;
      if (int32_t e = nauza5_send_hash(ctx, a)) return e;
      if (nauza_proxy(a)) {
        a->state_nauzactx = NAUZA_ST_USER_CERT;
        return 0;
      }
      a->usercert_nauzactx = a->peercert_nauzactx;
      *done = 1;
      return 0;
    case NAUZA_ST_USER_CERT:
      if (int32_t e = nauza9s_receive_usercert(ctx, a)) return e;
      *done = 1;
      return 0;
    default:
      return nauza_fail(ctx, "nauzavalidate", "exchange state");
  }
}

// One exchange step of either side: 1, or 0 with done set.
int32_t nauza_step(nauctx *ctx, int32_t *done, bool server) {
  const uint32_t fn = NAUZA_FN;
  nau_rqentry(ctx->gd_nauctx, fn);
  *done = 0;
  nauzactx *a = nauza_actx(ctx);
  int32_t err = a == nullptr || a->tk_nauzactx == nullptr
                    ? nauza_fail(ctx, server ? "nauzavalidate" : "nauzaauthent", "no toolkit context")
                    : server ? nauza_server_step(ctx, a, done)
                             : nauza_client_step(ctx, a, done);
  if (err != 0) *done = 1;
  nau_rqexit(ctx->gd_nauctx, fn, err);
  return err == 0 ? 1 : 0;
}

int32_t nauzaauthent(nauctx *ctx, int32_t *done) { return nauza_step(ctx, done, false); }

int32_t nauzavalidate(nauctx *ctx, int32_t *done) { return nauza_step(ctx, done, true); }

// --- Start ---

int32_t nauza_tkinit(nauctx *ctx, nauzactx *a) {
  nzinitparams params;
  memset(&params, 0, sizeof params);
  for (uint32_t &m : params.methods_nzinitparams) m = NZ_METHOD_FILE;
  // The toolkit's lines go to the network trace; while that writes nothing
  // the toolkit is not asked to render them.
  const nlstdgd *gd = ctx->gd_nauctx;
  if (gd != nullptr && nldttraced(gd->nlsgdntc)) {
    params.trclevel_nzinitparams = 3;
    params.trccb_nzinitparams = nzutrcb;
  }
  const nzerror st = nzdsi_initialize(&a->tk_nauzactx, &params);
  if (a->tk_nauzactx != nullptr) a->tk_nauzactx->connmode_nzctx = kConnModeRequired;
  return st == NZERROR_OK ? 0 : nauza_fail(ctx, "nauzainit", "nzdsi_initialize");
}

// The own certificate, its user info and the private key from the wallet.
int32_t nauza_wallet(nauctx *ctx, nauzactx *a) {
  if (int32_t e = nauza_tkinit(ctx, a)) return e;
  nzctx *tk = a->tk_nauzactx;
  if (nzihcwg_wallet_get(tk, nullptr, &a->owncert_nauzactx, nullptr) != NZERROR_OK)
    return nauza_fail(ctx, "nauzainit", "nzihcwg_wallet_get");
  if (nzdcgui_get_userinfo(tk, a->owncert_nauzactx, &a->ownui_nauzactx) != NZERROR_OK)
    return nauza_fail(ctx, "nauzainit", "nzdcgui_get_userinfo");
  if (nzihkcwg_wallet_get(tk, a->ownui_nauzactx, &a->ownkey_nauzactx) != NZERROR_OK)
    return nauza_fail(ctx, "nauzainit", "nzihkcwg_wallet_get");
  return 0;
}

// The inbound connection's adapter context, when that connection runs
// this adapter.
nauzactx *nauza_inbound(const nauctx *ctx) {
  const nauctx *in = ctx->inbound_nauctx;
  return in != nullptr && in->ops_nauctx == &nauzafuncvec ? nauza_actx(in) : nullptr;
}

// Connection type 1: the inbound connection's credentials, shared.
int32_t nauza14_cp_drivers(nauctx *ctx, nauzactx *a) {
  const char *step = "nauza14_cp_drivers";
  const nauzactx *in = nauza_inbound(ctx);
  if (in == nullptr || in->tk_nauzactx == nullptr)
    return nauza_fail(ctx, step, "inbound connection");
  a->tk_nauzactx = in->tk_nauzactx;
  a->sharedtk_nauzactx = 1;
  nzctx *tk = a->tk_nauzactx;
  if (nzdccp_cp_cert(tk, &a->owncert_nauzactx, in->owncert_nauzactx) != NZERROR_OK ||
      a->owncert_nauzactx == nullptr)
    return nauza_fail(ctx, step, "nzdccp_cp_cert");
  if (nzdkvcp_cp_privatekey(tk, &a->ownkey_nauzactx, in->ownkey_nauzactx) != NZERROR_OK)
    return nauza_fail(ctx, step, "nzdkvcp_cp_privatekey");
  if (nzdccp_cp_cert(tk, &a->usercert_nauzactx, in->usercert_nauzactx) != NZERROR_OK)
    return nauza_fail(ctx, step, "nzdccp_cp_cert");
  if (nzdcgui_get_userinfo(tk, a->owncert_nauzactx, &a->ownui_nauzactx) != NZERROR_OK)
    return nauza_fail(ctx, step, "nzdcgui_get_userinfo");
  return 0;
}

// A 32-bit host-order length at p, which must lie between 1 and the most
// a saved part may hold.
bool nauza_length(const uint8_t *p, uint32_t *len) {
  memcpy(len, p, sizeof *len);
  return *len > 0 && *len <= NAUZA_SAVED_MAX;
}

// Connection type 2: the credentials from the shared-memory block the
// toolkit's global locates, the user certificate from the inbound
// connection's saved context.
int32_t nauza18_cp_saved_driver(nauctx *ctx, nauzactx *a) {
  const char *step = "nauza18_cp_saved_driver";
  const nlstdgd *gd = ctx->gd_nauctx;
  const auto *global = gd != nullptr ? static_cast<const nzgblctx *>(gd->nz_nlstdgd) : nullptr;
  if (global == nullptr) return nauza_fail(ctx, step, "NZGBLGETGLOBAL");
  // The location is read before this connection's own toolkit start, since
  // a context that joins the toolkit's global clears it there.
  const auto *block = static_cast<const uint8_t *>(global->shmloc_nzgblctx);
  if (block == nullptr) return nauza_fail(ctx, step, "shared memory");
  if (int32_t e = nauza_tkinit(ctx, a)) return e;
  nzctx *tk = a->tk_nauzactx;
  uint32_t certlen = 0, keylen = 0;
  if (!nauza_length(block, &certlen)) return nauza_fail(ctx, step, "shared memory certificate");
  if (int32_t e = nauza_cert(ctx, a, step, block + 4, certlen, &a->owncert_nauzactx)) return e;
  if (!nauza_length(block + 4 + certlen, &keylen))
    return nauza_fail(ctx, step, "shared memory private key");
  if (nzdkcvk_create_privatekey(tk, &a->ownkey_nauzactx) != NZERROR_OK ||
      nzdksvber_set_privatekey_BER(tk, a->ownkey_nauzactx, block + 8 + certlen, keylen) !=
          NZERROR_OK)
    return nauza_fail(ctx, step, "nzdksvber_set_privatekey_BER");
  const nauctx *in = ctx->inbound_nauctx;
  const auto *saved = in != nullptr ? static_cast<const uint8_t *>(in->adctx_nauctx) : nullptr;
  uint32_t userlen = 0;
  if (saved == nullptr || !nauza_length(saved, &userlen))
    return nauza_fail(ctx, step, "saved context");
  if (int32_t e = nauza_cert(ctx, a, step, saved + 4, userlen, &a->usercert_nauzactx)) return e;
  if (nzdcgui_get_userinfo(tk, a->owncert_nauzactx, &a->ownui_nauzactx) != NZERROR_OK)
    return nauza_fail(ctx, step, "nzdcgui_get_userinfo");
  return 0;
}

int32_t nauza_start(nauctx *ctx, nauzactx *a) {
  const nactx *sec = ctx->nactx_nauctx;
  a->conntype_nauzactx = sec != nullptr ? static_cast<int32_t>(sec->proxy_nactx) : 0;
  if (ctx->role_nauctx == NA_ROLE_SERVER) {
    a->state_nauzactx = NAUZA_ST_SERVER_START;
    return nauza_wallet(ctx, a);
  }
  a->state_nauzactx = NAUZA_ST_CLIENT_START;
  switch (a->conntype_nauzactx) {
    case NAUZA_CONN_STANDARD:
      return nauza_wallet(ctx, a);
    case NAUZA_CONN_PROXY_DEDICATED:
      return nauza14_cp_drivers(ctx, a);
    case NAUZA_CONN_PROXY_SHARED:
      return nauza18_cp_saved_driver(ctx, a);
    default:
      return nauza_fail(ctx, "nauzainit", "connection type");
  }
}

int32_t nauzainit(nauctx *ctx) {
  nau_rqentry(ctx->gd_nauctx, NAUZA_FN);
  nauzactx *a = nauza_actx(ctx);
  int32_t err = a == nullptr ? nauza_fail(ctx, "nauzainit", "adapter context") : nauza_start(ctx, a);
  if (err == 0) {
    nzctx *tk = a->tk_nauzactx;
    if (nzdyir_init_random(tk, nullptr, 0) != NZERROR_OK ||
        nzdyrandom(tk, a->half_nauzactx, NAUZA_KEY_LEN) != NZERROR_OK ||
        nzdyrandom(tk, a->nonce_nauzactx, NAUZA_KEY_LEN) != NZERROR_OK)
      err = nauza_fail(ctx, "nauzainit", "nzdyrandom");
    a->halflen_nauzactx = NAUZA_KEY_LEN;
    a->noncelen_nauzactx = NAUZA_KEY_LEN;
  }
  nau_rqexit(ctx->gd_nauctx, NAUZA_FN, err);
  return err == 0 ? 1 : 0;
}

int32_t nauzastatus(nauctx *, uint32_t *version, uint32_t *info) {
  *version = NAUZA_VERSION;
  *info = NAUZA_VERSION;
  return 1;
}

int32_t nauzacheck(nauctx *, int32_t *present) {
  *present = 1;
  return 1;
}

// The saved context: the user certificate's BER behind its 32-bit
// host-order length, in the caller's memory.
int32_t nauzasavectx(nauctx *ctx, naallocf alloc, void *data, void **saved) {
  nauzactx *a = nauza_actx(ctx);
  uint8_t ber[NAUZA_SAVED_MAX];
  uint32_t len = 0;
  if (a == nullptr || a->usercert_nauzactx == nullptr ||
      nzdcgb_get_ber(a->tk_nauzactx, a->usercert_nauzactx, ber, sizeof ber, &len) != NZERROR_OK) {
    nauza_trace(ctx, "nauzasavectx", "nzdcgb_get_ber");
    return 0;
  }
  auto *block = static_cast<uint8_t *>(alloc(data, size_t{len} + 4));
  if (block == nullptr) {
    nauza_trace(ctx, "nauzasavectx", "no memory for the saved context");
    return 0;
  }
  memcpy(block, &len, sizeof len);
  memcpy(block + 4, ber, len);
  *saved = block;
  return 1;
}

int32_t nauzafreectx(nauctx *, nafreef release, void *data, void *saved) {
  if (saved != nullptr) release(data, saved);
  return 1;
}

int32_t nauzadisconnect(nauctx *ctx) {
  nauzactx *a = nauza_actx(ctx);
  if (a == nullptr) return 1;
  nzctx *tk = a->tk_nauzactx;
  if (tk != nullptr) {
    for (nzuserinfo **ui : {&a->ownui_nauzactx, &a->peerui_nauzactx, &a->userui_nauzactx})
      if (*ui != nullptr) nzduui2_destroy_ui(tk, ui);
    // The user certificate may be the peer's (a standard server).
    if (a->usercert_nauzactx == a->peercert_nauzactx || a->usercert_nauzactx == a->owncert_nauzactx)
      a->usercert_nauzactx = nullptr;
    for (nzcertctx **c : {&a->owncert_nauzactx, &a->peercert_nauzactx, &a->usercert_nauzactx})
      if (*c != nullptr) nzdcfcx_free_cert_ctx(tk, c);
    if (a->ownkey_nauzactx != nullptr) nzdkdvk_destroy_privatekey(tk, &a->ownkey_nauzactx);
    if (a->username_nauzactx != nullptr)
      nzumfree(tk, reinterpret_cast<void **>(&a->username_nauzactx));
    if (!a->sharedtk_nauzactx) nzdst_terminate(&a->tk_nauzactx);
  }
  OPENSSL_cleanse(a, sizeof *a);
  free(a);
  ctx->adctx_nauctx = nullptr;
  return 1;
}

}  // namespace

nzerror nauza_userinfo(nzctx *tk, nzcertctx *cert, nzuserinfo **ui) {
  if (*ui != nullptr) return NZERROR_OK;
  if (cert == nullptr) return NZERROR_CERTIFICATE_VERIFY;
  return nzdcgui_get_userinfo(tk, cert, ui);
}

extern "C" {

void nauzaxor(const uint8_t *own, const uint8_t *peer, uint8_t *combined) {
  for (uint32_t i = 0; i < NAUZA_KEY_LEN; ++i)
    combined[i] = static_cast<uint8_t>(own[i] ^ peer[i]);
}

const naufuncvec nauzafuncvec = {
    nauzainit,       // 0
    nauzastatus,     // 1
    nullptr,         // 2
    nullptr,         // 3
    nauzaauthent,    // 4
    nauzavalidate,   // 5
    nauzacontrol,    // 6
    nullptr,         // 7
    nauzadisconnect, // 8
    nullptr,         // 9
    nauzagun,        // 10
    nullptr,         // 11
    nullptr,         // 12
    nullptr,         // 13
    nauzacpv,        // 14
    nauzacheck,      // 15
    nauzasavectx,    // 16
    nauzafreectx,    // 17
    nullptr,         // 18
    nullptr,         // 19
    nullptr,         // 20
    nullptr,         // 21
};

int32_t nauzavkf(nauctx *ctx, const void *, int32_t) {
  void *mem = nullptr;
  // Without its context the adapter cannot run: a failure, never success
  // without the vector.
  if (nam_mal(ctx->nactx_nauctx, sizeof(nauzactx), &mem) != 0) {
    nauza_trace(ctx, "nauzavkf", "no memory for the adapter context");
    return 0;
  }
  ctx->adctx_nauctx = mem;
  ctx->ops_nauctx = &nauzafuncvec;
  return 1;
}

}  // extern "C"
