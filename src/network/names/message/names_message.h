// The names message: one record for a request of the names client and for
// a names server's response, the pool that hands the records out, and the
// BER form in which a message travels on a names stream.
//
// Functions that fail raise on the network error stack (facility 8 "NNC",
// or the internal error naming facility 8); callers run them inside an
// error frame.
#ifndef MORVEX_NETWORK_NAMES_MESSAGE_H
#define MORVEX_NETWORK_NAMES_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/diag/diag_streams.h"
#include "network/common/errors/error_stack.h"
#include "network/names/client/names_client_context.h"
#include "network/names/data/names_data.h"
#include "network/names/stream/names_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

// Message types (nngtmt).
enum {
  NNGT_QUERY = 100,
  NNGT_RENAME = 101,
  NNGT_DELETE = 102,
  NNGT_UPDATE = 103,
  NNGT_EMPTY = 104,
  NNGT_SCAN = 105,
};
// Message flags.
enum {
  NNGTF_REQUEST = 0x0001,
  NNGTF_FWDAVAIL = 0x0002,
  NNGTF_FWDDESIRED = 0x0004,
  NNGTF_AUTHANSWER = 0x0008,
  NNGTF_AUTHREQUIRED = 0x0010,
  NNGTF_TRACE = 0x0020,
};
// Pool flags.
enum { NNGTP_INUSE = 0x0001, NNGTP_INITED = 0x0002 };
// Object flags.
enum { NNGTO_NACK = 0x0001, NNGTO_AUTH = 0x0002 };
// Update kinds (nngtut).
enum {
  NNGTU_NONE = 0,
  NNGTU_REMOVE = 1,
  NNGTU_ADD = 2,
  NNGTU_REPLACE = 3,
  NNGTU_INSREPLACE = 4,
  NNGTU_NOOP = 5,
};
// The versions of the message layout this library speaks.
enum { NNGT_VERSION_LOW = 4, NNGT_VERSION = 5 };
// The highest result code a response may carry.
enum { NNGT_MAXRC = 12 };
// The largest start size of the pool, and the size of a chunk added later.
enum { NNGT_MAXSTART = 256, NNGT_CHUNK = 10 };

// NNC errors raised by the message forms.
enum {
  NNCE_NOSTREAM = 1,      // no stream slot could be had
  NNCE_CONNECT = 3,       // connect failed
  NNCE_STREAMFAIL = 4,    // stream not ready, or the message could not be written
  NNCE_FACREG = 5,        // facility registration failed
  NNCE_CLASSTAG = 50,     // unexpected class or tag
  NNCE_CHECK = 51,        // content check failed
  NNCE_VERSION = 52,      // unsupported version
  NNCE_WIRE = 53,         // BER or remote-call failure
};
// Internal and allocation-failure codes of facility 8.
enum {
  NNCI_NOMEM_POOL = 1001,
  NNCI_NOTINUSE = 1002,
  NNCI_BADTYPE_PUT = 1003,
  NNCI_PUTFAIL = 1004,
  NNCI_BADTYPE_EQ = 1009,
  NNCI_NOMEM_RR = 1010,
  NNCI_NOMEM_RR2 = 1011,
  NNCI_NOMEM_OBJ = 1012,
  NNCI_NOMEM_OBJ2 = 1013,
  NNCI_NOMEM_TYPE = 1014,
  NNCI_NOMEM_TYPE2 = 1015,
  NNCI_BADTYPE_INIT = 1016,
  NNCI_BADTYPE_FREE = 1017,
  NNCI_NOMEM_CHUNK = 1018,
  NNCI_BADSYNTAX_PUT = 1132,
  NNCI_BADSYNTAX_GET = 1133,
};

struct nngtobj;
struct nngtchunk;

// An object array.
typedef struct nngtoa {
  int32_t count_nngtoa;
  int32_t cap_nngtoa;
  struct nngtobj *objs_nngtoa;
} nngtoa;

// An object: a name with its records.
typedef struct nngtobj {
  nngxdn *name_nngtobj;
  nngrr *rrs_nngtobj;
  int32_t rrcnt_nngtobj;
  int32_t rrcap_nngtobj;
  uint32_t ttl_nngtobj;   // seconds
  int32_t flags_nngtobj;  // NNGTO_
} nngtobj;

// An array of RR types.
typedef struct nngtrta {
  int32_t count_nngtrta;
  int32_t cap_nngtrta;
  nngrrtyp *types_nngtrta;
} nngtrta;

// Bodies by message type.
typedef struct nngtqry {  // Query and Scan
  nngtrta types_nngtqry;  // the desired RR types
  nngtoa ans_nngtqry;     // the answer objects
} nngtqry;
typedef struct nngtren {  // Rename
  nngxdn *newname_nngtren;
  uint32_t ttl_nngtren;
} nngtren;
typedef struct nngtupd {  // Update
  int32_t opts_nngtupd;   // bit 0 create when not found, bit 1 dereference CNAMEs
  int32_t kind_nngtupd;   // NNGTU_
  uint32_t ttl_nngtupd;
  nngrr rr_nngtupd;       // the record concerned; its data is the current data
  nncidbuf *new_nngtupd;  // the new data
} nngtupd;

typedef struct nngtms {
  uint8_t ver_nngtms;      // the sender's version
  uint8_t lowver_nngtms;   // the lowest version the sender accepts
  uint8_t type_nngtms;     // NNGT_
  uint8_t rc_nngtms;       // result code
  uint16_t id_nngtms;
  uint16_t flags_nngtms;   // NNGTF_
  uint16_t pflags_nngtms;  // NNGTP_
  struct nngtchunk *chunk_nngtms;
  nngxdn *name_nngtms;     // the object name
  nngtoa oa_nngtms[4];     // the four object arrays
  union {
    nngtqry qry_nngtms;
    nngtren ren_nngtms;
    nngtupd upd_nngtms;
  } body_nngtms;
} nngtms;

typedef struct nngtchunk {
  struct nngtchunk *next_nngtchunk;
  uint32_t size_nngtchunk;
  uint32_t used_nngtchunk;
  nngtms msgs_nngtchunk[1];  // size_nngtchunk records
} nngtchunk;

typedef struct nngtpool {
  uint32_t start_nngtpool;  // size of the first chunk
  int32_t inuse_nngtpool;
  int32_t cap_nngtpool;
  nngtchunk *first_nngtpool;
  nngtchunk *last_nngtpool;
} nngtpool;

// A node of the remote-call list: a message received in the remote-call
// form, with the call it came in and the connection. The node lives until
// the message is given back or its stream is closed.
typedef struct nngtrpc {
  struct nngtrpc *next_nngtrpc;
  void *call_nngtrpc;
  void *conn_nngtrpc;
  nngtms *msg_nngtrpc;
  uint16_t id_nngtrpc;
  uint8_t flag_nngtrpc;  // the descriptor set the call's message travelled under
} nngtrpc;

// --- Pool and records ---
void nngtini_init_msg(nncpctx *ctx, uint32_t start);
nngtms *nngtnms_new_msg(nncpctx *ctx, uint16_t id, uint8_t type, uint8_t rc, uint16_t flags);
void nngtrms_release_msg(nncpctx *ctx, nngtms *msg);
void nngtdei_deinit_msg(nncpctx *ctx);
void nngtims_init_msg(nncpctx *ctx, nngtms *msg, uint8_t type, uint16_t id, uint8_t rc, uint16_t flags);
void nngtfms_free_msg(nncpctx *ctx, nngtms *msg);
void nngtfmt_free_msg_type(nncpctx *ctx, nngtms *msg);
nngtchunk *nngtnmc_new_msg_chunk(nncpctx *ctx, uint32_t size);

nngtobj *nngtnob_next_obj(nncpctx *ctx, nngtoa *array);
nngrr *nngtnrd_new_rr(nncpctx *ctx, nngtobj *object);
nngrrtyp *nngtnty_new_type(nncpctx *ctx, nngtrta *types);
void nngtioa_init_objarr(nncpctx *ctx, nngtoa *array);
void nngtfoa_free_objarr(nncpctx *ctx, nngtoa *array);
int32_t nngtcpta_typarr_copy(nncpctx *ctx, nngtrta *types, const nngrrtyp *list, int32_t count);
void nngturin_init_moddir(nncpctx *ctx, int32_t kind, const nngrrtyp *type, const nncidbuf *cur,
                          const nncidbuf *newdata, nngtms *msg);
void nngturcp_copy_moddir(nncpctx *ctx, nngtupd *to, const nngtupd *from);
int32_t nngtmeq_msg_equalp(nncpctx *ctx, const nngtms *a, const nngtms *b);

// --- Trace writers ---
void nngtoms_output_msg_trace(nncpctx *ctx, const nngsstrm *stream, const nngtms *msg, int32_t sent,
                              nldsh *out);
void nngtooa_output_objarr_trace(nncpctx *ctx, const nngtoa *array, nldsh *out);
const char *nngtmt_type_name(uint32_t type);
const char *nngtrc_rc_name(uint32_t rc);

// --- BER form ---
void nngtpma_put_msg_asn(nncpctx *ctx, nngsstrm *stream, nngtms *msg);
nngtms *nngtgma_get_msg_asn(nncpctx *ctx, nngsstrm *stream, int32_t *error, uint16_t *flags,
                            uint16_t *id);

// --- Remote-call form (a stream marked NNGS_RPC) ---
// What the marshalling callback moves: an operation, the message type
// (the type byte travels as a body arm selector), a flag choosing the
// descriptor set (non-zero: lengths travel; 0: fixed-size records) and the
// message. A received message is a block the runtime allocates.
typedef struct nngcxfr {
  int16_t op_nngcxfr;
  uint8_t type_nngcxfr;
  uint8_t flag_nngcxfr;
  nngtms *msg_nngcxfr;
} nngcxfr;
struct ncrfctx;
// The runtime's marshalling callback (arg: an nngcxfr): 0 or the runtime's
// code.
uint32_t nngcxtms_xfr_mesg(struct ncrfctx *cx, void *xfr);
// Grows every name of the message to the fixed-size record and every data
// buffer to the fixed-size buffer (the Query body: nngcrqr_realc_qry): 0,
// or 1 when memory ran out (what was grown stays grown).
int32_t nngcrmsg_realc_msg(nngtms *msg);
int32_t nngcrqr_realc_qry(nngtqry *body);
void nngtpmr_put_msg_rpc(nncpctx *ctx, nngsstrm *stream, nngtms *msg);
nngtms *nngtgmr_get_msg_rpc(nncpctx *ctx, nngsstrm *stream, int32_t *error, uint16_t *flags,
                            uint16_t *id);
void nngtsrl_sweep_rpc_list(nncpctx *ctx, void *connection);
void nngtrlt_rpc_list_trace(nncpctx *ctx, nldsh *out);
// The remote-call branch of nngtrms_release_msg: for a response read in the
// remote-call form, unlinks its list node, ends its call (the decoding goes
// with it) and empties the message: 1; else 0.
int32_t nngt_rpc_release(nncpctx *ctx, nngtms *msg);
// Ends the call of every message on the remote-call list and empties those
// messages, so that freeing the pool frees nothing of the runtime's.
void nngt_rpc_drop_all(nncpctx *ctx);

// Shared by the message files.
nlercx *nngtcx(nncpctx *ctx);
void nngtraise(nncpctx *ctx, int32_t error);     // raises an NNC error
void nngtinternal(nncpctx *ctx, int32_t code);   // raises an internal error of facility 8
// What a message reader works on: its stream, the message it took (once
// taken), and the caller's out-arguments.
typedef struct nngtrdst {
  nncpctx *ctx;
  nngsstrm *stream;
  nngtms *msg;
  int32_t *error;
  uint16_t *flags;
  uint16_t *id;
} nngtrdst;
// Runs body under an error frame and returns the message it read. After a
// raise: clears the error stack, reports the error, closes the stream
// (unless a request's content or version was refused: then the rest of the
// refused message is skipped), gives the message back and returns null.
nngtms *nngtgrd_guarded_read(nngtrdst *st, void (*body)(nngtrdst *st));

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_MESSAGE_H
