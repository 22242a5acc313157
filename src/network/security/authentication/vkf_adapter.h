// The security-server adapter ("VKF"): client and server prove to each
// other that they hold the private keys of their wallets' certificates by
// decrypting each other's random key half, then confirm the exchange with
// an MD5 digest over the combined key, both nonces and both names. The
// authenticated user is the client's certificate, or the user certificate
// an outbound proxy forwards. Names, roles and privileges come from the
// certificates and from the subject attributes the security toolkit holds;
// a server hands its credentials to other server processes through a
// shared-memory block.
//
// Messages under the authentication service (sub-packet types of the
// negotiation packet):
//   M1 client: connection type (4-byte number), own certificate (raw, BER)
//   M2 server: own certificate, own key half under the client's public key,
//              own nonce (45 bytes)
//   M3 client: own key half under the server's public key, own nonce, digest
//   M4 server: digest
//   M5 client (proxy connection types 1 and 2 only): the user certificate
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_VKF_ADAPTER_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_VKF_ADAPTER_H

#include <stdint.h>

#include "network/security/authentication/authentication_service.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/names/user_identity.h"

#ifdef __cplusplus
extern "C" {
#endif

// Length of key halves, the combined key and nonces.
#define NAUZA_KEY_LEN 45u
// Largest certificate BER sent in M2 and M5.
#define NAUZA_SENT_CERT_MAX 1024u
// Largest BER kept in a saved context or a shared-memory block (each part).
#define NAUZA_SAVED_MAX 2048u
// Version and information words of the adapter (slot 1).
#define NAUZA_VERSION 0x02003000u
// The number of nested certificate verifications a process allows.
#define NAUZA_MAX_NESTING 2

// Exchange states.
enum {
  NAUZA_ST_AWAIT_DIGEST = 1,  // client: M4 next; server: M3 next
  NAUZA_ST_SERVER_START = 2,  // server: M1 next; client: M2 next
  NAUZA_ST_CLIENT_START = 3,  // client: M1 to send
  NAUZA_ST_USER_CERT = 4,     // client: M5 to send; server: M5 next
};

// Connection types.
enum {
  NAUZA_CONN_STANDARD = 0,
  NAUZA_CONN_PROXY_DEDICATED = 1,  // outbound proxy of a dedicated server
  NAUZA_CONN_PROXY_SHARED = 2,     // outbound proxy of a multi-threaded server
};

// The adapter's context, zeroed by the entry function and owned by the
// authentication context. Key material lives in fixed arrays that are
// wiped before the context is freed.
typedef struct nauzactx {
  nzctx *tk_nauzactx;                     // toolkit context of every toolkit call
  int32_t state_nauzactx;                 // NAUZA_ST_*
  int32_t conntype_nauzactx;              // NAUZA_CONN_*
  nzuserinfo *ownui_nauzactx;             // user info of the own certificate
  nzuserinfo *peerui_nauzactx;            // of the peer's certificate (lazily made)
  nzuserinfo *userui_nauzactx;            // of the user certificate (lazily made)
  nzcertctx *owncert_nauzactx;            // own certificate
  nzprivkey *ownkey_nauzactx;             // own private key
  nzcertctx *peercert_nauzactx;           // the peer's certificate
  nzcertctx *usercert_nauzactx;           // the authenticated user's (may be the peer's)
  uint8_t key_nauzactx[NAUZA_KEY_LEN];    // combined key: own half XOR the peer's
  uint32_t keylen_nauzactx;
  uint8_t half_nauzactx[NAUZA_KEY_LEN];   // own key half
  uint32_t halflen_nauzactx;
  uint8_t nonce_nauzactx[NAUZA_KEY_LEN];  // own nonce
  uint32_t noncelen_nauzactx;
  uint8_t peernonce_nauzactx[NAUZA_KEY_LEN];
  uint32_t peernoncelen_nauzactx;
  int32_t sharedtk_nauzactx;              // the toolkit context is the inbound connection's
  char *username_nauzactx;                // name kind 5 (else 4) of the user certificate
} nauzactx;

// The adapter's operation vector and entry (nauzavkf, declared with the
// other entries in authentication_service.h).
extern const naufuncvec nauzafuncvec;

// combined[i] = own[i] XOR peer[i] for the 45 bytes of a key.
void nauzaxor(const uint8_t *own, const uint8_t *peer, uint8_t *combined);

#ifdef __cplusplus
}

static_assert(sizeof(((nauzactx *)nullptr)->key_nauzactx) == NAUZA_KEY_LEN);
#endif

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_VKF_ADAPTER_H
