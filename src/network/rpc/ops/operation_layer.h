// The remote-call operation layer: one global context per user, one service
// context per peer binding and one call context per call in progress, their
// creation and release, the memory hooks through which the layer allocates,
// and the public vector ncrov.
//
// Every operation returns an unsigned 32-bit status (rpc_base.h). The layer
// takes no locks and starts no threads: a global context and everything
// below it is used by one thread at a time.
#ifndef MORVEX_NETWORK_RPC_OPS_OPERATION_LAYER_H
#define MORVEX_NETWORK_RPC_OPS_OPERATION_LAYER_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/rpc/binding/binding.h"
#include "network/rpc/brk/break_channel.h"
#include "network/rpc/common/rpc_base.h"
#include "network/rpc/interp/type_descriptor.h"
#include "network/rpc/registry/registry.h"
#include "network/rpc/repr/representation.h"
#include "network/rpc/stream/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nactx;
struct ncrotcb;  // a call's transfer control block

// Global parameters (may be null).
typedef struct ncrogpm {
  uint16_t nsc;          // service-context slots; 0 means 8, above 4096 means 4096
  uint16_t flg;          // not read
  const ncrmctx *mctx;   // hook table; null: the system allocator
  uint16_t ncnc;         // not read
} ncrogpm;

enum {
  NCRO_NSC_DEFAULT = 8,
  NCRO_NSC_MAX = 4096,
  NCRO_NCC_DEFAULT = 16,
  NCRO_NCC_MAX = 1024,
  NCRO_MATS_DEFAULT = 32,
  NCRO_MATS_MAX = 128,
  NCRO_RFSZ = 20,        // cached peer representations
};

// Global flags (ncrogcx.flg).
enum {
  NCROG_BINDING = 0x1,   // the binding code started the session global and the trace
  NCROG_OWN_NPD = 0x2,   // the layer holds a reference on npd
  NCROG_ASYNC = 0x10,    // the break socket is in asynchronous mode
  NCROG_SIGNALS = 0x20,  // the break-channel signal handlers are installed
  NCROG_ROUTING = 0x40,  // the binding code's routing call made npd's routing record
};

// A cached peer representation.
typedef struct ncrorfcx {
  ncrfid *remote;   // a copy of the peer's representation
  uint32_t flags;   // its conversion flags
  uint32_t secf;    // and secondary flags
} ncrorfcx;

// The global context: the record, followed in the same block by nsc
// service-context pointers.
struct ncrogcx {
  void *pd;                 // the caller's process descriptor
  nlstdgd *pcx;             // the network global context given to ncroini
  ncroscx **sct;            // nsc service contexts (null = free slot)
  uint16_t nsc;
  uint16_t flg;             // NCROG_* flags
  nlstdgd *npd;             // the network global context of the trace, session and security
  void *ns;                 // the session-layer global, made on demand by the binding code
  void *rslv;               // the remote-call trace record
  void *mcx;                // not used
  ncrofadr *maps;           // plan cache: bucket cells, then msz overflow cells
  uint32_t mdx;             // overflow cells in use
  uint32_t msz;             // overflow capacity
  uint32_t msh;             // hash shift
  ncrorfcx rfid[NCRO_RFSZ]; // the peer-representation cache
  uint32_t rfsz;
  ncrmctx *mctx;            // the global's own copy of the hook table (system allocator)
  ncrosbg sbg;              // the break-channel endpoint
  ncroreg reg;              // the registry
};

// The blocking-notification callback: (service context, 0 before the layer
// runs user code or blocks for an end message, 1 afterwards).
typedef void (*ncronblf)(ncroscx *scx, int32_t after);

// Service parameters (may be null).
typedef struct ncrospm {
  uint16_t ncc;       // call-context slots; 0 means 16, above 1024 means 1024
  uint16_t fsn;       // negotiate at creation: 0 no, 1 as initiator, else as responder
  uint32_t flg;       // NCROP_* options
  ncrovsn vsn;        // the version range to offer
  uint32_t bln;       // buffer length for the stream back-end (with NCROP_BLN)
  uint16_t and_;      // option bits to offer (low four taken)
  uint16_t or_;       // flag bits to offer (low four taken)
  uint16_t mats;      // allocation-stack size; 0 means 32, above 128 means 128
  ncronblf nbl;       // blocking notification (with NCROP_NBL)
  ncrointf int_;      // break interrupt (with the break channel)
} ncrospm;

// Parameter options (ncrospm.flg).
enum {
  NCROP_NONEG_DEFAULT = 0x1,  // do not negotiate; 900/700 written back into vsn
  NCROP_NONEG_VSN = 0x2,      // do not negotiate; vsn is the agreed version
  NCROP_OFFER_VSN = 0x4,      // offer vsn instead of the default range
  NCROP_CONVERT_ALL = 0x8,
  NCROP_BLN = 0x10,
  NCROP_SERIAL = 0x20,
  NCROP_KEEP_PEER = 0x40,
  NCROP_SECURITY = 0x80,
  NCROP_NO_CONVERT = 0x100,
  NCROP_NBL = 0x200,
  NCROP_BREAK = 0x400,
  NCROP_BREAK_SEND_ONLY = 0x800,
  NCROP_BREAK_RECV_ONLY = 0x2000,
  NCROP_BREAK_SIGNALS = 0x4000,
  NCROP_CANNOT_CONVERT = 0x8000,
};

// Service flags (ncroscx.flg).
enum {
  NCROS_HELD = 0x1,           // a received header is held for a later receiver
  NCROS_INITIATOR = 0x2,      // negotiated as initiator
  NCROS_NEGOTIATED = 0x4,
  NCROS_NEG_FAILED = 0x8,
  NCROS_INARGS_NEXT = 0x10,
  NCROS_CONVERT_ALL = 0x20,
  NCROS_OFFER_VSN = 0x40,
  NCROS_NO_ACK = 0x80,        // suppress acknowledgements
  NCROS_DATAGRAM = 0x100,
  NCROS_RELOAD_PEER = 0x200,
  NCROS_SERIAL = 0x400,
  NCROS_KEEP_PEER = 0x800,
  NCROS_SECURITY = 0x1000,
  NCROS_NO_CONVERT = 0x2000,
  NCROS_DESTROYING = 0x4000,
  NCROS_BREAK = 0x8000,
  NCROS_BREAK_SEND_ONLY = 0x10000,
  NCROS_BREAK_RECV_ONLY = 0x20000,
  NCROS_STREAM = 0x40000,
  NCROS_BREAK_SIGNALS = 0x80000,
  NCROS_READY = 0x100000,
  NCROS_CANNOT_CONVERT = 0x200000,
};

// Stream kinds of a service (ncroscx.ttyp).
enum { NCROS_T_SOC = 0, NCROS_T_NLM = 1, NCROS_T_NLF = 2, NCROS_T_SESSION = 3 };

// A message header in memory.
typedef struct ncromsg {
  uint8_t typ;    // message type
  uint8_t flg;    // message flags
  ncrotid tid;
  void *ptr;      // the type's body record
} ncromsg;

// The call header as the caller builds it.
typedef struct ncropid {
  char *uid;      // caller identity, or null
  uint16_t ver;   // interface version
  uint16_t prn;   // procedure number
  uint16_t flg;   // call flags
  uint16_t nin;   // in-arguments
  uint16_t nou;   // out-results
  ncrodes dfd;    // opaque call data (procedures 3 and 4)
} ncropid;

// Call flags (ncropid.flg).
enum {
  NCROC_END = 0x1,      // the client confirms receipt of the out-results
  NCROC_ONEWAY = 0x2,
  NCROC_V200 = 0x4,     // needs a peer at version 200 or higher
  NCROC_UID = 0x10,     // uid present (set by the layer)
  NCROC_MFLG = 0xc0,    // copied into the call's memory flags
};

// A datagram (and conversion) context.
typedef struct ncrodcx {
  ncrfid *fid;    // the peer representation record
  ncrfctx *fmt;   // the conversion context
  void *tap;      // the peer's transport address bytes
  uint32_t tsz;   // their length
  uint16_t flg;   // 0x1 not a true datagram context
} ncrodcx;

// A memory entry of the allocation stack.
typedef struct ncrolmem {
  void *stk;
  uint16_t cls;
} ncrolmem;

// The allocation stack: memory allocated while reading message headers,
// freed when the last call in use is ended.
typedef struct ncrolifo {
  uint16_t top;      // entries in use
  uint16_t bot;      // capacity
  ncrolmem *stk;
} ncrolifo;

// The service context: the record, followed in the same block by ncc call
// pointers and mats allocation-stack entries.
struct ncroscx {
  void *pd;
  ncrogcx *gcx;           // the owning global context
  ncroccx **cct;          // call contexts
  uint16_t ncc;
  uint16_t idx;           // own slot in the global's array
  uint32_t flg;           // NCROS_* flags
  uint16_t ttyp;          // NCROS_T_*
  uint16_t and_;          // option bits to offer
  uint16_t or_;           // flag bits to offer
  ncroccx *lmc[2];        // [0] the call that last sent, [1] the call that last received
  ncrsctx *ses;           // the stream; null for a listening binding
  ncrfctx *fmt;           // the service's conversion context
  void *ns;               // not used
  struct nactx *na;       // the network security context, with NCROS_SECURITY
  uint32_t bln;
  ncrodcx dcx;            // the datagram context
  ncrobcx bcx;            // a copy of the binding context
  ncrosbs sbs;            // the peer's break address
  ncromsg msg;            // the held message header
  ncrovsn vsn;            // the negotiated version
  ncrolifo stk;           // the allocation stack
  ncronblf nbl;           // blocking notification
  uint8_t wkw[8];         // work areas, not used by the layer
  uint8_t wkp[8];
  uint32_t wk4;
};

// Call flags of a call context (ncroccx.flg).
enum {
  NCROCC_CLIENT = 0x1,
  NCROCC_OWN_DGRAM = 0x2,  // own datagram context
  NCROCC_IN_USE = 0x4,
  NCROCC_OWN_FMT = 0x10,   // own conversion context
};

// The call context: the record, followed for the calls of a datagram
// service by a peer representation record and the peer's address.
struct ncroccx {
  void *pd;
  ncrogcx *gcx;
  ncroscx *scx;
  uint32_t xfe;            // status of the last user marshalling callback
  uint16_t flg;            // NCROCC_* flags
  uint16_t mflg;           // memory flags
  uint16_t sta;            // the call state
  ncrotid tid;             // loc = own slot; rem = the peer's call id
  ncrodcx dcx;             // the call's own datagram/conversion context
  ncropid pid;             // the call header
  ncromsg msg;             // the header of this call's messages
  ncrovsn vsn;             // the service's version at call start
  struct ncrotcb *tcb;     // transfer control block
  uint8_t wkw[8];
  uint8_t wkp[8];
};

// A user marshalling callback: (conversion context, the caller's argument),
// 0 on success.
typedef uint32_t (*ncrocbf)(ncrfctx *cx, void *arg);

// Global contexts.
uint32_t ncroini(void *pd, ncrogcx **out, const ncrogpm *gpm, nlstdgd *pcx);
uint32_t ncrotrm(ncrogcx *gcx);
// Service contexts.
uint32_t ncrocsc(ncrogcx *gcx, ncroscx **out, ncrospm *spm, ncrobcx *bcx);
uint32_t ncrodsc(ncroscx *scx);
// Call contexts: reserves one (out null: the once-per-service step alone).
uint32_t ncroccc(ncroscx *scx, uint32_t client, ncroccx **out);
uint32_t ncrodcc(ncroccx *ccx);

// The network global context a global context works with (pcx, else npd).
nlstdgd *ncro_netglobal(const ncrogcx *gcx);
// Pushes a block on the service's allocation stack while it has room: 1 when
// pushed, 0 when full.
int ncro_push_alloc(ncrolifo *stk, void *mem, uint16_t cls);
// Pops and frees every entry of the allocation stack.
void ncro_free_allocs(ncrogcx *gcx, ncrolifo *stk);

// The public vector. Each slot holds one operation's address; callers cast
// it back to the operation's own type.
typedef void (*ncrovfn)(void);

typedef enum ncrovidx {
  INI_NCROVIDX, TRM_NCROVIDX, CSC_NCROVIDX, DSC_NCROVIDX, SPI_NCROVIDX, RPI_NCROVIDX,
  DCC_NCROVIDX, SIN_NCROVIDX, RIN_NCROVIDX, SOU_NCROVIDX, ROU_NCROVIDX, SAC_NCROVIDX,
  RAC_NCROVIDX, WHT_NCROVIDX, FLS_NCROVIDX, RLS_NCROVIDX, INT_NCROVIDX, XFR_NCROVIDX,
  SBR_NCROVIDX, RBR_NCROVIDX, RES_NCROVIDX, PKL_NCROVIDX, PKF_NCROVIDX, MLC_NCROVIDX,
  RI_NCROVIDX, RP_NCROVIDX, RUI_NCROVIDX, RUP_NCROVIDX, LNI_NCROVIDX, LPL_NCROVIDX,
  LBO_NCROVIDX, LIH_NCROVIDX, LAL_NCROVIDX, EI_NCROVIDX, XI_NCROVIDX, XA_NCROVIDX,
  QI_NCROVIDX, QA_NCROVIDX, QAI_NCROVIDX, XUB1_NCROVIDX, XUB2_NCROVIDX, XSB2_NCROVIDX,
  XUB4_NCROVIDX, XSB4_NCROVIDX, XUBO_NCROVIDX, XSBO_NCROVIDX, XUWRD_NCROVIDX, XSWRD_NCROVIDX,
  XSTR_NCROVIDX, XLSTR_NCROVIDX, XDSTR_NCROVIDX, XFSTR_NCROVIDX, XNSTR_NCROVIDX,
  XOPAQ_NCROVIDX, XVARR_NCROVIDX, XFARR_NCROVIDX, XBARR_NCROVIDX, XREF_NCROVIDX,
  XPTR_NCROVIDX, XUNIO_NCROVIDX, XFLT_NCROVIDX, XDBL_NCROVIDX, XINTN_NCROVIDX,
  XTXT_NCROVIDX, XUB8_NCROVIDX, XSB8_NCROVIDX, SIZE_NCROVIDX
} ncrovidx;

extern const ncrovfn ncrov[SIZE_NCROVIDX];

// The types of the slots the names client reaches through the vector.
typedef uint32_t (*ncroini_t)(void *pd, ncrogcx **out, const ncrogpm *gpm, nlstdgd *pcx);
typedef uint32_t (*ncrfintn_t)(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_OPS_OPERATION_LAYER_H
