// Names streams: one connection from the names client to one names server,
// kept open between requests and reused by the next request to the same
// server. The pool (nngsgbl, in the names client context) holds a fixed
// number of slots; when all are taken, a connection is evicted rather than
// the pool grown. A stream connects through routing on the pool's own
// session global, and the names messages are written and read on it through
// a BER context that runs on the stream's read, write and flush callbacks.
//
// One request at a time per process: nothing here is locked.
#ifndef MORVEX_NETWORK_NAMES_STREAM_H
#define MORVEX_NETWORK_NAMES_STREAM_H

#include <stddef.h>
#include <stdint.h>

#include "network/names/ber/ber.h"
#include "network/names/client/names_client_context.h"
#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// A stream address: the connect text and its owned copy.
typedef struct nngsaddr {
  uint32_t kind_nngsaddr;  // always NNGS_ADDR_KIND
  uint32_t len_nngsaddr;
  uint32_t len2_nngsaddr;  // the length again
  char *text_nngsaddr;
  char *copy_nngsaddr;     // the same pointer; NUL-terminated
} nngsaddr;

enum { NNGS_ADDR_KIND = 1 };

enum {
  NNGS_CONNECTED = 0x02,
  NNGS_READY = 0x04,    // BER context made, peer version known
  NNGS_PENDING = 0x08,  // connect still in progress
  NNGS_RPC = 0x10,      // remote-call stream (names.message_form = rpc, or a description with CONNECT_DATA/RPC)
  NNGS_BROKEN = 0x20,   // a write or flush failed: the connection is not reused
};
// The version a stream assumes of its peer until the peer says otherwise.
enum { NNGS_DEFAULT_VERSION = 5 };

enum {
  NNGS_POOL_MAX = 64,     // stream slots at most
  NNGS_REPLY_CAP = 16,    // connect reply data kept
  NNGS_OPT_LATER = 0x01,  // nngsget options: the connect may finish later
};

// Close modes (only the trace tells them apart).
enum { NNGS_CLOSE_EVICTED = 1, NNGS_CLOSE_FAILED = 2 };

// Internal error codes of facility 8 for an address of another kind.
enum {
  NNCI_STREAM_NOMEM_POOL = 1101,
  NNCI_STREAM_NOMEM_SLOTS = 1102,
  NNCI_STREAM_NOMEM_ADDR = 1104,
  NNCI_STREAM_KIND_READ = 1106,
  NNCI_STREAM_KIND_WRITE = 1107,
  NNCI_STREAM_KIND_FLUSH = 1108,
  NNCI_STREAM_KIND_GET = 1109,
  NNCI_STREAM_KIND_CLOSE = 1110,
};

// The session global's message facility the stream errors are recorded under.
enum { NNGS_NS_FACILITY = 4 };

// Connect reply data: what the server answered to the connect.
typedef struct nngsrpl {
  uint32_t len_nngsrpl;
  uint32_t cap_nngsrpl;  // NNGS_REPLY_CAP
  uint8_t *data_nngsrpl; // allocated
} nngsrpl;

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
  nngsrpl reply_nngsstrm;    // connect reply data, until phase 2
  nscxd cxd_nngsstrm;        // the session connection
  nsinf inf_nngsstrm;        // the connect parameters
  void *rpc_nngsstrm;        // remote-call connection (ncroscx), for a remote-call stream
} nngsstrm;

// Completion and failure callbacks of a connect that finishes later.
typedef void (*nngscbf)(nncpctx *ctx, nngsstrm *stream, void *cookie);

// The stream pool, kept in the names client context (strpool_nncpctx).
typedef struct nngsgbl {
  nsgbu *sg_nngsgbl;        // session global of the names client alone
  int32_t size_nngsgbl;     // slots (at most NNGS_POOL_MAX)
  nngsstrm *slots_nngsgbl;
  int32_t sginit_nngsgbl;   // 1 once the session global exists
  int32_t serial_nngsgbl;   // numbers the streams handed out
  nngscbf done_nngsgbl;     // nothing sets these
  nngscbf fail_nngsgbl;
} nngsgbl;

// Creates the pool once, with size slots (capped at 64). May raise
// (5 facility registration, internal errors 1101/1102).
void nngsini_init_streams(nncpctx *ctx, int32_t size);
// Closes every stream, frees the slots, ends the session global and frees
// the pool. Nothing when there is none.
void nngsdei_deinit_streams(nncpctx *ctx);

// An open, ready stream to the address, connecting when needed. Raises
// NNC 1 (no slot) or 3 (connect failed, argument: the address text). When
// the address text is a description with DESCRIPTION/CONNECT_DATA/RPC and
// DESCRIPTION/ADDRESS, the caller's text is replaced by its ADDRESS part
// (the text buffer must hold len + 1 bytes; the result is never longer).
void nngsget_get_stream(nncpctx *ctx, nngsaddr *address, nngsstrm **stream, uint32_t options);
// Finishes a connect: makes the stream ready (or closes it on failure).
void nngsget2_get_stream_phase2(nncpctx *ctx, nngsstrm *stream);
// The cache lookup: a ready stream to the address, a free slot, or an
// evicted one; null when no slot can be had.
void nngsgts_get_stream_cache(nncpctx *ctx, const nngsaddr *address, nngsstrm **stream);
// 1 when a ready stream to the address exists, else 0.
int32_t nngsiso_stream_openp(nncpctx *ctx, const nngsaddr *address);
// Closes a stream that is connected or pending: BER context, session
// connection and address go, the slot is zeroed. Mode: NNGS_CLOSE_.
void nngscls_close_stream(nncpctx *ctx, nngsstrm *stream, int32_t mode);

// 1 when both addresses have the same length and bytes, else 0.
int32_t nngsaeq_addr_equalp(nncpctx *ctx, const nngsaddr *address, const nngsaddr *saddr);
// A stream address holding a copy of n bytes of text.
void nngsnad_new_stream_addr(nncpctx *ctx, const char *text, size_t n, nngsaddr *address);
// Frees the copy and zeroes the record.
void nngsfad_free_stream_addr(nncpctx *ctx, nngsaddr *address);

// The BER context's callbacks (user data: the stream): 0 or a session
// error number.
int32_t nngsrd_read_stream(void *stream, uint8_t *buffer, size_t n);
int32_t nngswrt_write_stream(void *stream, const uint8_t *bytes, size_t n);
int32_t nngsfls_flush_stream(void *stream);

// Waits until the stream's connection can be read or centiseconds have
// passed ((t + 50) / 100 s, at least 1; 0: no time-out). Non-zero (the
// selected events) when it can be read. A failure is raised.
int32_t snngscv_client_event_wait(nncpctx *ctx, nngsstrm *stream, int32_t centiseconds);
// The wait in whole seconds that a wait of t centiseconds gets.
int32_t nngswts_wait_seconds(int32_t centiseconds);

// The remote-call connections. The context's remote-call context (an
// ncrogcx with 64 service slots): 0, or 1 when it cannot be made.
int32_t nngshdi_init_ncro(nncpctx *ctx);
// The stream's remote-call connection over its session connection, with
// the pair of session buffers it reads and writes in: 0, or 1.
int32_t nngshdx_create_ctx(nncpctx *ctx, nngsstrm *stream);
// Ends every stream's remote-call connection (their list nodes and session
// buffers go with them) and the context's remote-call context: 0, or 1
// when the context refused to end.
int32_t nngshdd_dei_ncro(nncpctx *ctx);
// Marks a ready stream to speak the remote-call form after it connected
// (getting a stream marks it before, as the parameters ask).
void nngs_mark_rpc(nngsstrm *stream);
// What closing a remote-call stream ends: its list nodes and its
// remote-call connection.
void nngs_rpc_close(nncpctx *ctx, nngsstrm *stream);

// Puts the session error record onto the error stack under facility 4 and
// returns its first number (else its second); raise non-zero raises it.
int32_t nngsxne_xlate_ns_err(nncpctx *ctx, const nsres *res, int32_t raise);

#ifdef __cplusplus
}

// In-memory records: pointers take their own size on this host; the
// capacities stay as the protocol's peers expect them.
static_assert(NNGS_POOL_MAX == 64 && NNGS_REPLY_CAP == 16, "pool and reply capacities");
static_assert(sizeof(((nngsstrm *)nullptr)->peerver_nngsstrm) == 1, "the peer version is one byte");
static_assert(offsetof(nngsstrm, flags_nngsstrm) == 0, "flags lead the stream record");
#endif

#endif  // MORVEX_NETWORK_NAMES_STREAM_H
