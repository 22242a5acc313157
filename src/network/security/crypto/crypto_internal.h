// What the encryption and the checksum service share: one description of
// each kind (its parameters, tables and driver calls), the steps of their
// negotiation, and their trace lines.
#ifndef MORVEX_NETWORK_SECURITY_CRYPTO_INTERNAL_H
#define MORVEX_NETWORK_SECURITY_CRYPTO_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/trace/trace.h"
#include "network/security/common/security_trace.h"
#include "network/security/crypto/crypto.h"

// Function ids and message numbers of the crypto services' trace lines
// (texts in the network trace facility's message file).
enum {
  NAE_FN_QUAD = 2480,     // naequad
  NAE_FN_SNO = 2481,      // naesno
  NAE_FN_INIT = 2482,     // service init
  NAE_FN_CONNECT = 2483,  // client and server connect
  NAE_FN_COMPLETE = 2484, // connect complete
  NAE_FN_TEST = 2485,     // self-tests
  NAE_FN_HOOK = 2486,     // packet hooks and fold-in
  NAE_FN_USE = 2487,      // standalone interface
  NAE_MSG_DEFAULT_LEVEL = 2488,  // "parameter %s not found, level %s\n"
  NAE_MSG_ALL = 2489,            // "%s: all available algorithms\n"
  NAE_MSG_LIST = 2490,           // "%s %s list%s:\n"
  NAE_MSG_LIST_ENTRY = 2491,     // "\t%u: id %u (%.*s)\n"
  NAE_MSG_ACTIVE = 2492,         // "%s: %.*s active\n"
  NAE_MSG_INACTIVE = 2493,       // "%s: not in use\n"
  NAE_MSG_FAILED = 2494,         // "%s: failed with error %d\n"
  NAE_MSG_CHOICE = 2495,         // "%s: server chose %u\n"
  NAE_MSG_FOLDED = 2496,         // "session key folded in\n"
};

// One of the two services.
typedef struct naekind {
  uint16_t svc_naekind;               // NA_SVC_ENCRYPTION or NA_SVC_CHECKSUM
  const char *name_naekind;           // service name, as traced
  const char *level_naekind[2];       // level parameter of a client, of a server
  const char *types_naekind[2];       // list parameter of a client, of a server
  const naename *names_naekind;       // names table
  const uint32_t *count_naekind;      // its count
  const uint8_t *default_naekind;     // default list
  int checksum_naekind;               // 1 for checksumming
} naekind;

extern const naekind naekenc;  // encryption
extern const naekind naekck;   // crypto-checksumming

// The slot of the kind's context in the security context.
naescx **naeslot(const naekind *k, nactx *ctx);

// Level of a kind for the context's role: 0, or 2503.
int32_t naequad(nactx *ctx, const char *param, int32_t *level);
// Preference list of a kind for the context's role and level into a new
// buffer (the caller frees it): 0, 12634, 12648, 12649 or 2503.
int32_t naesno(nactx *ctx, const naekind *k, int32_t level, uint8_t **list, uint32_t *len);
// Traces a list (own or received) under the kind's name; client says
// whose list it is.
void naetrlist(nactx *ctx, const naekind *k, const uint8_t *list, uint32_t len, int client);
// The server's choice from its own list (reordered in place when the
// client REQUESTED and the server ACCEPTED) and the client's: 0 (the
// choice in *id), 12650 or 12660.
int32_t naechoose(uint8_t *own, uint32_t ownlen, const uint8_t *peer, uint32_t peerlen,
                  uint8_t *id);

// The driver calls of a kind on a context whose driver index is set.
int32_t naedinit(const naekind *k, naescx *cx);  // checksum: also sets the length
void naedterm(const naekind *k, naescx *cx);
int32_t naedsetkey(const naekind *k, naescx *cx);
void naedrekey(const naekind *k, naescx *cx);
void naedinfo(const naekind *k, naescx *cx, naversion *out);

// Known-answer test of the context's algorithm for the role: 0 or 2525.
int32_t naeetst(nactx *ctx, naeectx *cx);
int32_t naectst(nactx *ctx, naecctx *cx);

// The checksum service's key exchange after the choice: the server's first
// call (second 0) sends and leaves *done 0, its second reads the reply.
int32_t naekxserver(nactx *ctx, naecctx *cx, int second, uint32_t *done);
int32_t naekxclient(nactx *ctx, naecctx *cx);

// Creates the context's shared record when it has none: 0 or 12634.
int32_t naenewshared(nactx *ctx);
// Frees a shared record with everything it points to.
void naefreeshared(naeshared *sh);

// The service operations of a kind; the rows of the service table call
// them (crypto_rows.cpp).
int32_t naes_init(const naekind *k, nactx *ctx, uint32_t *wanted, uint32_t *required);
int32_t naes_info(naversion *out);
int32_t naes_adapter(const naekind *k, nactx *ctx, const char **name, uint32_t *len,
                     naversion *out);
int32_t naes_client(const naekind *k, nactx *ctx, uint32_t *done);
int32_t naes_server(const naekind *k, nactx *ctx, uint32_t *done);
int32_t naes_complete(const naekind *k, nactx *ctx);
int32_t naes_control(const naekind *k, nactx *ctx, int32_t request, void **out);
int32_t naes_disconnect(const naekind *k, nactx *ctx);

// Frees what the services allocate (nam_mal and slalloc memory).
void naefree(void *p);

// A trace line of the crypto services through a network global context (or
// a security context's): function id, level, message number, format and
// its arguments; nothing when tracing is off.
#define NAETRACEGD(gd, fn, level, msg, ...)                                                  \
  do {                                                                                       \
    nlstdgd *naegd_ = (gd);                                                                  \
    if (naegd_ != nullptr && nldttraced(naegd_->nlsgdntc))                                   \
      nldtotrc(naegd_->nlsgdnpe, naegd_->nlsgdntc, nullptr, (fn), __LINE__, (level), 10,     \
               NA_TRC_CRYPTO, 1, 1, 0, (msg), __VA_ARGS__);                                  \
  } while (0)
#define NAETRACE(ctx, fn, level, msg, ...) \
  NAETRACEGD((ctx) != nullptr ? (ctx)->gd_nactx : nullptr, fn, level, msg, __VA_ARGS__)

#endif  // MORVEX_NETWORK_SECURITY_CRYPTO_INTERNAL_H
