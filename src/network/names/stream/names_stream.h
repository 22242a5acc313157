// A names stream: one connection from the names client to one names
// server, kept between requests. The names messages are written and read
// on it through its BER context.
//
// The record holds what the message forms use: the flags, the message
// count, the peer's version, the exchange stamp, the address and the BER
// context. The pool of streams, the connect through routing with its
// session connection and connect parameters, and the byte callbacks the
// BER context runs on come with the session layer; until then a stream is
// made ready by whoever gives it a BER context (the tests give one over
// memory).
#ifndef MORVEX_NETWORK_NAMES_STREAM_H
#define MORVEX_NETWORK_NAMES_STREAM_H

#include <stdint.h>

#include "network/names/ber/ber.h"
#include "network/names/client/names_client_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// A stream address: the connect text and its owned copy.
typedef struct nngsaddr {
  uint32_t kind_nngsaddr;  // always 1
  uint32_t len_nngsaddr;
  uint32_t len2_nngsaddr;  // the length again
  char *text_nngsaddr;
  char *copy_nngsaddr;     // the same pointer; NUL-terminated
} nngsaddr;

enum {
  NNGS_CONNECTED = 0x02,
  NNGS_READY = 0x04,    // BER context made, peer version known
  NNGS_PENDING = 0x08,  // connect still in progress
  NNGS_RPC = 0x10,      // remote-call stream (nothing marks one)
};
// The version a stream assumes of its peer until the peer says otherwise.
enum { NNGS_DEFAULT_VERSION = 5 };

typedef struct nngsstrm {
  uint32_t flags_nngsstrm;   // NNGS_
  uint32_t reserved_nngsstrm;
  int32_t msgcnt_nngsstrm;   // messages written and read
  uint8_t peerver_nngsstrm;  // the peer's names message version
  uint32_t stamp_nngsstrm;   // the context's exchange stamp at the last message
  uint32_t serial_nngsstrm;  // the pool's serial number when the slot was taken
  nncpctx *ctx_nngsstrm;     // owning names client context
  nngsaddr addr_nngsstrm;
  nplctx *ber_nngsstrm;      // when ready
} nngsstrm;

// Closes a stream: its BER context is freed and it is no longer ready.
// Mode 1 (evicted) or 2 (failed or shut down).
void nngscls_close_stream(nncpctx *ctx, nngsstrm *stream, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_STREAM_H
