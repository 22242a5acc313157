// Encryption and crypto-checksumming: two rows of the security service
// table that choose one algorithm each with the peer, test it against its
// known answer, and then protect every data packet of the session through
// the packet hooks. The algorithms are drivers found in constant driver
// tables (crypto_drivers.cpp); a table without drivers makes every
// negotiation end with algorithm 0 (none).
//
// A protected data packet, as the outgoing hook leaves it: the data, then
// the checksum (when checksumming is active), the whole encrypted in place
// (when encryption is active; the driver may append padding), then one flag
// byte when the peer's checksum service is of release 2 or later: 1 once
// the session key has been folded into the drivers' key, else 0.
#ifndef MORVEX_NETWORK_SECURITY_CRYPTO_H
#define MORVEX_NETWORK_SECURITY_CRYPTO_H

#include <stddef.h>
#include <stdint.h>

#include "network/security/common/security_records.h"
#include "network/security/common/service_table.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NAE_EYE 0xFEDABEDAu

// Levels of the level parameters.
enum {
  NAE_ACCEPTED = 0,
  NAE_REJECTED = 1,
  NAE_REQUESTED = 2,
  NAE_REQUIRED = 3,
};

// Error numbers of the two services.
enum {
  NAE_NO_DRIVER_SERVER = 2507,  // server or standalone: the chosen id has no driver
  NAE_NO_DRIVER_CLIENT = 2508,  // client: the chosen id has no driver
  NAE_KEY_EXCHANGE = 2518,      // key exchange failed or is not available
  NAE_SELF_TEST = 2525,         // self-test failed or has no entry
  NAE_NO_CONTROL = 12630,       // control request other than 3 and 5
  NAE_UNKNOWN_ALGORITHM = 12649,
  NAE_NO_COMMON = 12650,
  NAE_NOT_OFFERED = 12651,      // the server chose an id the client did not offer
  NAE_CHECKSUM_MISMATCH = 12656,
  NAE_NONE_AVAILABLE = 12657,   // REQUIRED, but the table has no algorithm
  NAE_ONLY_NONE = 12660,        // no common algorithm: one side allows only none
};

// Control requests the two services understand.
enum {
  NAE_CTL_REKEY = 3,    // re-key before the next packet
  NAE_CTL_CONTEXT = 5,  // hand out the service context (or null)
};

// Bytes of the drivers' key that the session key is folded into.
#define NAE_KEY_LEN 8u
// Length of the fixed key material of the self-tests and the key exchange.
#define NAE_KEYMAT_LEN 20u
// Fold-in state once the session key is in the drivers' key.
#define NAE_FOLDED 3u

// Parameters of the key exchange.
typedef struct naedhparm {
  uint16_t value_naedhparm;     // the 16-bit public value
  uint16_t bits_naedhparm;      // bit count of the two values
  uint8_t *first_naedhparm;     // (bits + 7) / 8 bytes each
  uint8_t *second_naedhparm;
} naedhparm;

// The crypto record both services of a connection share. Created by the
// first of the two inits, freed by the last disconnect.
typedef struct naeshared {
  uint32_t eye_naeshared;       // NAE_EYE
  uint32_t release_naeshared;   // NA_RELEASE
  uint8_t *keymat_naeshared;    // key material
  uint8_t *key_naeshared;       // the drivers' key: NAE_KEY_LEN bytes allocated with the record
  uint8_t *pubval_naeshared;    // own public value of the key exchange
  uint16_t pubval_len_naeshared;
  uint16_t keymat_len_naeshared;
  uint32_t kx_naeshared;        // 1: run the key exchange (nothing sets it)
  nactx *ctx_naeshared;         // the security context
  naedhparm *dh_naeshared;      // key-exchange parameters, or null
  uint8_t fold_naeshared;       // 0, or NAE_FOLDED once the session key is folded in
} naeshared;

// The context of either service (and of the standalone operations). The
// checksum length is used by checksumming only.
typedef struct naescx {
  uint32_t eye_naescx;          // NAE_EYE
  uint32_t release_naescx;      // NA_RELEASE
  uint8_t active_naescx;        // 1 when an algorithm is in use
  uint8_t *work_naescx;         // drivers' work buffer, freed with the context
  uint32_t cklen_naescx;        // checksum length (from the driver)
  uint8_t index_naescx;         // index into the driver table
  uint8_t algid_naescx;         // chosen algorithm id
  naeshared *shared_naescx;     // the shared crypto record
  uint8_t *list_naescx;         // own preference list, most preferred first
  uint32_t listlen_naescx;
  uint32_t first_naescx;        // client: the list was sent
  uint32_t rekey_naescx;        // a re-key is pending
  uint32_t peer_naescx;         // the peer's release number of this service
} naescx;

typedef naescx naeectx;  // encryption context
typedef naescx naecctx;  // checksum context

// An entry of a names table: the algorithm of index i is driver entry i.
typedef struct naename {
  const char *name_naename;
  uint32_t len_naename;
  uint8_t id_naename;           // never 0 in a table's counted part
} naename;

// Encryption driver (slot order of the driver entry).
typedef struct naeedrv {
  int32_t (*decrypt)(naeectx *cx, uint8_t *buf, uint32_t *removed, uint32_t len);
  void (*encrypt)(naeectx *cx, uint8_t *buf, uint32_t *added, uint32_t len);
  int32_t (*init)(naeectx *cx);
  uint32_t (*expansion)(void);
  void (*rekey)(naeectx *cx);
  int32_t (*setkey)(naeectx *cx);
  void (*term)(naeectx *cx);
  void (*info)(naeectx *cx, naversion *out);
} naeedrv;

// Crypto-checksum driver (slot order of the driver entry).
typedef struct naecdrv {
  int32_t (*verify)(naecctx *cx, const uint8_t *data, const uint8_t *sum, uint32_t len);
  void (*compute)(naecctx *cx, const uint8_t *data, uint8_t *sum, uint32_t len);
  int32_t (*init)(naecctx *cx);
  void (*rekey)(naecctx *cx);
  uint32_t (*length)(void);
  int32_t (*setkey)(naecctx *cx);
  void (*term)(naecctx *cx);
  void (*info)(naecctx *cx, naversion *out);
  void (*scompute)(const uint8_t *data, uint32_t len, uint8_t *sum);
  int32_t (*sverify)(const uint8_t *data, uint32_t len, const uint8_t *sum);
  void (*ssetkey)(naecctx *cx, const uint8_t *key);
} naecdrv;

// Standalone encryption driver of the remote-call layer.
typedef struct naeudrv {
  void (*term)(naeectx *cx);
  void (*setkey)(naeectx *cx, const uint8_t *key);
  int32_t (*init)(naeectx *cx, uint8_t algid);
  int32_t (*decrypt)(naeectx *cx, uint8_t *buf, uint32_t len);
  void (*encrypt)(naeectx *cx, uint8_t *buf, uint32_t *added, uint32_t len);
  uint32_t (*expansion)(naeectx *cx, uint32_t len);
  int32_t (*encrypt_checksum)(naeectx *cx, void *a, void *b, void *c);
} naeudrv;

// A known-answer entry of the self-tests.
typedef struct naetst {
  uint32_t id_naetst;           // algorithm id
  const uint8_t *plain_naetst;
  uint32_t plain_len_naetst;
  const uint8_t *key_naetst;
  uint32_t key_len_naetst;
  const uint8_t *client_naetst; // expected output on a client
  uint32_t client_len_naetst;
  const uint8_t *server_naetst; // expected output on a server
  uint32_t server_len_naetst;
} naetst;

// The driver and self-test tables (crypto_drivers.cpp; a test program may
// link its own in their place). Each count excludes the placeholder entry
// a table keeps at its end; each default list holds the counted ids in
// table order.
extern const naeedrv naeeta[];
extern const naename naeetn[];
extern const uint32_t naeetc;
extern const uint8_t naeeti[];
extern const naecdrv naecta[];
extern const naename naectn[];
extern const uint32_t naectc;
extern const uint8_t naecti[];
extern const naeudrv naeetau[];
extern const naename naeetnu[];
extern const uint32_t naeetcu;
extern const uint8_t naeetiu[];
extern const naetst naeettb[];
extern const uint32_t naeettc;
extern const naetst naecttb[];
extern const uint32_t naecttc;

// Fixed key material of the self-tests and of the key exchange.
extern const uint8_t naekeymat[NAE_KEYMAT_LEN];

// The index of an algorithm id among the first count names: 0, or 12649.
int32_t naeindx(uint8_t id, uint8_t *index, const naename *names, uint32_t count);

// Packet hooks of the session layer. naeeaac protects an outgoing packet of
// len data bytes in place (the buffer has room for naedelt more) and adds
// every byte it appends to *count; naedacc undoes it on an incoming packet
// of len bytes and takes every byte it removes off *count: 0, 12656, or the
// decrypt error.
void naeeaac(nactx *ctx, uint8_t *buf, uint32_t len, uint32_t *count);
int32_t naedacc(nactx *ctx, uint8_t *buf, uint32_t len, uint32_t *count);
// The most bytes a packet grows (0 when no service is in use or ctx is
// null), and the most bytes by which the hooks' flag handling changes it.
uint32_t naedelt(nactx *ctx);
uint32_t naemdel(void);
// Folds the stored session key into the drivers' key.
void naeakfi(nactx *ctx);

// Key exchange: not available in this system, each returns 2518.
int32_t naedhp(naeshared *sh);
int32_t naedhpk(naeshared *sh);
int32_t naedhsk(naeshared *sh, const uint8_t *peer, uint32_t len);

// Standalone interface of the remote-call layer.
int32_t naeucaa_checksum_init(uint8_t algid, naecctx **out);
int32_t naeueab_encryption_init(uint8_t algid, naeectx **out, const uint8_t *key);
int32_t naeueac_encrypt(naeectx *cx, const uint8_t *src, uint32_t len, uint8_t *dst,
                        uint32_t *outlen, const uint8_t *newkey);
int32_t naeuead_decrypt(naeectx *cx, const uint8_t *src, uint32_t len, uint8_t *dst,
                        uint32_t *outlen, const uint8_t *newkey);
int32_t naeueaj_encrypt_chksum(naeectx *cx, void *a, void *b, void *c, const uint8_t *newkey);
int32_t naeucae_compute_checksum(naecctx *cx, const uint8_t *data, uint32_t len, uint8_t *dst,
                                 uint32_t *outlen, const uint8_t *newkey);
int32_t naeucaf_check_checksum(naecctx *cx, const uint8_t *data, uint32_t len,
                               const uint8_t *sum, void *ignored, const uint8_t *newkey);
uint32_t naeueai_delt(naeectx *cx, uint32_t len);
uint32_t naeucak_delt(naecctx *cx);
void naeueag_terminate_encryption(naeectx **cx);
void naeucah_terminate_checksum(naecctx **cx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_CRYPTO_H
