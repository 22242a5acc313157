// The session layer's records. One global handle per user of the network
// stack (nsgbu, kept in the nsgbl list off the network global), a handle
// per connection that the caller owns (nscxd), a connection context made by
// the open (nsctx), and a transport state (nsntx) that one or several
// contexts share. Packets travel in packet buffers (nsbfs).
//
// These records are in-memory only: field order is kept, sizes come from
// sizeof. Bytes that travel on the wire (the 8-byte connection identifier,
// the 16-byte session identifier) are kept as byte arrays.
#ifndef MORVEX_NETWORK_SESSION_GLOBAL_SESSION_H
#define MORVEX_NETWORK_SESSION_GLOBAL_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "network/common/context/global_context.h"
#include "network/common/hash/hash_table.h"
#include "network/session/global/session_errors.h"
#include "network/transport/framework/transport.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NS_MAGIC = 0x0F0E0D0C,      // nsgbumgc, nscxdmgc
  NS_SLOTS_MAX = 16384,       // connection slots: default and ceiling
  NS_POOL_MAX = 256,          // pooled transports: default and ceiling
  NS_REG_MAX = 256,           // event registrations: default and ceiling
  NS_TICK_DEFAULT = 15,       // timer tick size
  NS_FREELIST_DEFAULT = 2048, // packet buffers kept on the free list
  NS_MPLX_SECT_SIZE = 65,     // sample stride of the shared-transport key
  NS_SESSION_ID_SIZE = 16,    // session identifier appended to packets
  NS_CONN_ID_SIZE = 8,        // connection identifier
  NS_CXD_PTRS = 7,            // nscxdptr
};

// nscxdptr elements.
enum {
  NSCXD_CTX = 0,        // the connection context
  NSCXD_FROM = 1,       // handle opened from, or pending connect data of an asynchronous call
  NSCXD_RECVDATA = 2,   // receive-data descriptor of an asynchronous call
  NSCXD_SAVEDINF = 3,   // saved open parameters of an asynchronous call
  NSCXD_BUSY = 4,       // this connection's busy byte in the global
  NSCXD_ADVERT = 5,     // handle whose local address is advertised for pooled reconnects
  NSCXD_SPARE = 6,
};

// nsindflg and nsgbuflg bits.
enum {
  NSIND_CALLER_ALLOC = 0x1,    // nsindflg: use the caller's allocator
  NSGBU_EVENTS_INIT = 0x1,     // event signalling initialised
  NSGBU_CALLER_ALLOC = 0x2,    // the caller's allocator is in use
  NSGBU_INITIALISING = 0x4,    // being initialised
};

// nsctxflg bits.
enum {
  NSCTX_INITIATOR = 0x1,
  NSCTX_LISTENER = 0x2,
  NSCTX_OPEN_DONE = 0x4,
  NSCTX_DATA_XFER = 0x8,
  NSCTX_READ_TRANSPORT = 0x10,
  NSCTX_TYPE4 = 0x20,
  NSCTX_MIN_BUFFERS = 0x80,
  NSCTX_PEER_MORE = 0x100,
  NSCTX_CREATED = 0x200,
  NSCTX_SEND_PROTECTED = 0x800,
  NSCTX_RECV_WAITING = 0x2000,
  NSCTX_TRANSPORT_OPEN = 0x4000,
  NSCTX_ATTN_IN_RECV = 0x8000,
  NSCTX_NA_EXCHANGE = 0x20000,
  NSCTX_STAGED = 0x40000,
  NSCTX_IDLE = 0x80000,
  // The packet being sent may be held back to go out with the packets after
  // it (set around one send by the data engine; see nspsend).
  NSCTX_HOLD = 0x100000,
};

// Local and global option bits (nsctxlcl, nsctxgbl, nsinflcl, nsinfgbl).
enum {
  NSOPT_NOBLOCK = 0x0002,    // local: non-blocking
  NSOPT_NOINTR = 0x0020,     // local: an interrupted read is not retried
  NSOPT_HDRCHK = 0x0008,     // global: header checksum
  NSOPT_PKTCHK = 0x0010,     // global: packet checksum; local: transport nodelay
  NSOPT_MPLX = 0x2000,       // global: sessions share one transport
  NSOPT_CONTROL_BITS = 0x16, // local bits that control requests 2 and 3 may name
};

// flags_nsntx bits.
enum {
  NSNTX_NEW = 0x2,     // newly created
  NSNTX_SHARED = 0x4,  // entered in the global's shared-transport table
};

// Operation codes of nsresop.
enum {
  NSOP_OPEN = 65,
  NSOP_CLOSE = 66,
  NSOP_SEND = 67,
  NSOP_RECEIVE = 68,
  NSOP_CONTROL = 70,
  NSOP_INHERIT = 73,
  NSOP_ADDRESS = 76,
  NSOP_CALL = 77,
  NSOP_LISTEN = 78,
  NSOP_ANSWER = 79,
  NSOP_ACCEPT = 80,
  NSOP_REFUSE = 81,
  NSOP_REDIRECT = 82,
};

struct nsbfs;
struct nscxd;
struct nsctx;
struct nsntx;
struct nsgbu;
struct nscpx;

// Allocator of the caller's packet buffer memory.
typedef void *(*nsmalf)(void *ctx, size_t size);
typedef void (*nsmfrf)(void *ctx, void *mem);
// Event callback of the global (event layer).
typedef void (*nsevf)(void *arg);
// Dead-connection callback.
typedef void (*nstimerf)(void *arg);

// Link of the global list; the list head has nsgblhdr = 1.
typedef struct nsglnk {
  struct nsglnk *nsgblfwd;
  struct nsglnk *nsgblbwd;
  int32_t nsgblhdr;
} nsglnk;

// The global list hung off the network global (nlsgdns).
typedef struct nsgbl {
  nsglnk nsgblulk;         // list head
  int32_t nsgblucn;        // number of globals in the list
  int32_t ticks_nsgbl;     // timer tick size
  void *ltm_nsgbl;         // timer-manager handle
} nsgbl;

// Initialisation parameters of nsgblini (in/out).
typedef struct nsind {
  int32_t mxs_nsind;        // connection slots (0 or > 16384: 16384)
  uint16_t ticksize_nsind;  // timer tick size (0: 15)
  int32_t nsindmfl;         // free-list limit (0: 2048; negative: none)
  int32_t nsindmxa;         // pooled transports (0 or > 256: 256; <= slots)
  int32_t nsindmxr;         // event registrations (0 or > 256: 256; < slots)
  uint32_t nsindflg;        // NSIND_*
  nsmalf nsindmal;          // the caller's allocator
  nsmfrf nsindmfr;
  void *nsindmctx;
} nsind;

// Pool entry of a global: one per pooled transport.
typedef struct nscpx {
  struct nscpx *nscpxprv;  // previous in the in-use list
  struct nscpx *nscpxnxt;  // next in the in-use list
  struct nscpx *nscpxfre;  // next in the free list
  uint32_t nscpxlast;      // time of last use (centiseconds)
  uint32_t nscpxexp;       // expiry time
  struct nsntx *nscpxown;  // owning transport state
  uint32_t nscpxflg;       // 0x01 pinned
} nscpx;

enum { NSCPX_PINNED = 0x01 };

// The global handle: one per user.
typedef struct nsgbu {
  nsglnk nsgbulnk;          // place in the nsgbl list
  nlstdgd *nsgbunpd;        // the network global
  uint32_t nsgbumgc;        // NS_MAGIC; zeroed at tear-down
  int32_t nsgbunos;         // connection slots
  int32_t nsgbunof;         // free slots
  int32_t nsgbunxf;         // next free slot, or -1: search
  int32_t nsgbunor;         // most event registrations
  struct nsctx **nsgbunst;  // slot table
  int32_t nsgbutim;         // default event-wait time-out (s); -1 none
  int32_t nsgbuntn;         // contexts registered for events
  int32_t nsgbunpr;         // contexts with a failure posted at registration
  int32_t nsgbuntt;         // registered contexts of event kind 1 or 2
  int32_t nsgbuntw;         // event counters of the event layer
  int32_t nsgbuntc;
  int32_t nsgbutlo;         // lowest registered slot
  int32_t nsgbuthi;         // highest registered slot
  struct nscxd **nsgbunsl;  // per slot: connections with events
  struct ntcxd **nsgbuntl;  // per slot: transport handles to wait on
  void **nsgbunol;          // per slot: adapter wait identities
  uint16_t nsgbuflg;        // NSGBU_*
  nsevf nsgbuevf;           // event callback
  void *nsgbueva;           // and its argument
  void *nsgbuntm;           // timer data
  int32_t nsgbuinc;         // non-zero while registration is being recomputed
  uint8_t *nsgbubit;        // busy bytes: slots + 1, the last one the global's
  slerc nsgbuserc;          // OS error record
  nsmalf nsgbumal;          // the caller's allocator
  nsmfrf nsgbumfr;
  void *nsgbumctx;
  struct nsbfs *nsgbufreelist;  // free packet buffers
  int32_t nsgbumfl;         // free-list limit
  int32_t nsgbucfl;         // current free-list length
  int32_t nos_nscpx_nsgbu;  // pool entries
  nscpx *pool_nscpx_nsgbu;  // the entries
  nscpx *lru_nscpx_nsgbu;   // in-use list: head (earliest expiry)
  nscpx *mru_nscpx_nsgbu;   // and tail
  nscpx *free_nscpx_nsgbu;  // free chain
  nlhth *pool_nlht_nsgbu;   // session identifier -> context
  uint16_t ticksize_nsgbu;  // timer tick size
  uint8_t pool_latch_nsgbu; // pool latch
  nlhth *mplx_ht_nsgbu;     // shared transports keyed by address, SDU and options
  uint32_t mplx_ht_sect_size_nsgbu;  // 65
} nsgbu;

// Global data that the caller fills in its handle; copied into contexts.
typedef struct nsgbd {
  nlepe *nsgbdepe;     // the network error stack (nlsgdnpe)
  void *nsgbdtrc;      // trace context (nlsgdntc)
  nsgbu *nsgbdgbh;     // global handle
  nlstdgd *nsgbdnpd;   // network global
  int32_t nsgbdton;
  int32_t nsgbdrsv;
} nsgbd;

// Result record.
typedef struct nsres {
  int32_t nsresop;     // operation (NSOP_*)
  int32_t nsresnr;     // naming or routing error
  int32_t nsresns;     // session error
  int32_t nsresns2;    // secondary session error
  int32_t nsresnt[3];  // transport error, operating-system error, extra
  int32_t nsresid;     // connection slot index
} nsres;

// Native-services request.
typedef struct nsnainf {
  uint32_t naflags_nsnainf;   // 0x1, 0x2 proxy; 0x10 wanted; 0x40 disabled; 0x20 exchange
  void *nautab_nsnainf;       // authentication adapter table
  void *username_nsnainf[2];
  void *password_nsnainf[2];
  void *nautabnm_nsnainf;
  void *ptr1_nsnainf;
  int32_t numbers_nsnainf;
} nsnainf;

// Packet buffer: one per direction per connection. Offsets are from nsbfsbpt.
typedef struct nsbfs {
  uint32_t nsbfsptn;   // put position (reset to 10)
  uint32_t nsbfsptc;   // put capacity
  uint32_t nsbfspti;   // put start after a flush (10)
  uint32_t nsbfsgtn;   // get position
  uint32_t nsbfsgtc;   // get end
  uint32_t nsbfsdln;   // packet length (without the session identifier)
  uint8_t *nsbfsopt;   // leftover bytes beyond the current packet
  uint32_t nsbfsoln;   // their number
  uint8_t *nsbfsbpt;   // the packet's first byte
  uint32_t nsbfsbln;   // usable length from nsbfsbpt (SDU + 16)
  uint32_t nsbfseln;   // effective data limit
} nsbfs;

// Connect-data descriptor: connect, accept or refuse data, or an address
// text, in a caller's buffer.
typedef struct nscnd {
  uint32_t nscndlen;   // bytes of data
  uint32_t nscndblen;  // size of the buffer
  uint8_t *nscndbuf;   // the buffer
} nscnd;

// Open parameters.
typedef struct nsinf {
  uint32_t nsinftdu;     // TDU wanted
  uint32_t nsinfsdu;     // SDU wanted; clamped in place
  uint16_t nsinfvsn[2];  // 0 own version (out); 1 wanted (in), negotiated (out)
  uint16_t nsinflcl[2];  // local options: 0 acceptable, 1 wanted
  uint16_t nsinfgbl[2];  // global options: 0 acceptable, 1 wanted
  uint16_t nsinfcha;     // transport characteristics required
  int32_t nsinftna;      // line turnaround count
  uint32_t nsinftim[2];  // timings of the call (centiseconds)
  uint8_t nsinfpst;
  uint8_t nsinfprl;
  uint32_t nsinfqsz;     // listen queue size
  int32_t nsinfcto;      // connect time-out (s)
  int32_t nsinfpau;
  int32_t nsinfred;      // redirect count
  int32_t nsinfdbo;      // 1 when the peer's byte order differs
  int32_t nsinferr;      // initial internal error code
  uint32_t nsinfadu;
  uint16_t nsinfexp;     // dead-connection interval
  uint8_t nsinfflg[2];   // connection flags 0 and 1
  uint16_t nsinfini;     // 1 when this side initiated
  uint16_t nsinfchx;
  int32_t nsinftas;      // timer argument
  nsnainf nainf_nsinf;   // native-services request
  struct nscxd *lsncxd_nsinf;  // advertised handle: makes the connection pooled
  uint16_t timeout_nsinf;      // pool time-out in ticks (0, 1: 10)
  int32_t nsinfrto;            // receive time-out of data transfer (s); 0 none
} nsinf;

// Caller handle.
typedef struct nscxd {
  uint32_t nscxdmgc;               // NS_MAGIC once opened
  void *nscxdptr[NS_CXD_PTRS];     // NSCXD_*
  uint8_t nscxdwat;                // what byte of the last data operation
  uint16_t nscxdopt;
  uint32_t nscxdsiz;               // pending connect data size (asynchronous call)
  int32_t nscxdwrd;                // asynchronous call stage
  nsgbd nscxdgbd;                  // global data (caller fills)
  int32_t nscxdcid;                // connection slot index
  uint8_t nscxdevt;                // event bits
  uint8_t nscxdsel;
  uint16_t nscxdflg;               // outcome flags of the last data operation
  nsres nscxdres;                  // result when the caller gave none
  uint32_t nscxdmxc;               // largest connect data the caller can take
  void *extension_nscxd;
  int32_t nscxdapw;                // bytes of a cut-short request already done
  void *nscxdapl[2];               // [0]: the network interface context
  void *nscxdnap[4];               // native-services contexts
  uint32_t nscxdnaf;               // native-services flags
  nstimerf timerf_nscxd;           // dead-connection callback
  void *timerarg_nscxd;
} nscxd;

// Transport information of a context.
typedef struct nsnti {
  uint32_t nsntitdu;
  uint16_t nsntiser[2];  // services
  uint16_t nsnticha;     // characteristics
  uint8_t nsntisig[8];
} nsnti;

// Trace-collection items of a context: the two items, then the context
// itself (pointer-sized; only the two items travel on the wire).
typedef struct nsctxcfi_t {
  uint32_t nsctxcfi0;
  uint32_t nsctxcfi1;
  void *nsctxcfictx;
} nsctxcfi_t;

typedef int (*nsctxcb)(void *arg);

// Connection context.
typedef struct nsctx {
  nscxd *nsctxcxd;         // owning handle (first word: the registry relies on it)
  uint32_t nsctxflg;       // NSCTX_*
  int32_t nsctxstate;      // data-engine state
  int32_t nsctxstk[2];     // 0: state saved while waiting for a state change
  uint8_t nsctxwhat;
  uint8_t nsctxmrk[3];     // 0 marker carried a byte; 1 that byte; 2 marker held
  uint16_t nsctxone;       // the peer's "1" as received
  uint16_t nsctxvsn[2];    // 0 version (own, then negotiated); 1 lowest
  uint16_t nsctxlcl[2];    // local options: 0 allowed, 1 in force
  uint16_t nsctxgbl[2];    // global options: 0 allowed, 1 in force
  uint32_t nsctxtdu;       // TDU
  int32_t nsctxtar;        // turnaround count
  int32_t nsctxtaw;        // packets left until the next confirmation request
  int32_t nsctxcto;        // connect time-out (s)
  int32_t nsctxrto;        // receive time-out of data transfer (s); 0 none
  int32_t nsctxerr;        // internal packet-layer code
  nsres *nsctxres;         // where errors are recorded
  nsnti nsctxnti;          // transport information
  int32_t nsctxhon;        // slot of a context closed together with this one; -1 none
  nsctxcb nsctxnsf;
  void *nsctxnsa;
  nsevf nsctxapf;          // event callback copied from the global
  void *nsctxapa;
  uint8_t nsctxevt[5];     // event state: registered, armed, occurred, enabled, taken
  uint16_t nsctxrdm;       // 1 while the transport is in non-blocking mode
  int32_t nsctxhdl;        // exported transport descriptor
  nsres nsctxevr;          // event result
  int32_t nsctxsgt;        // signal kind
  int32_t nsctxsga;        // asynchronous-delivery request
  int32_t nsctxsgv;        // signal number
  uint32_t nsctxget;       // byte counts of the current data operation
  uint32_t nsctxput;
  uint32_t nsctxmvd;
  uint32_t nsctxdel;       // per-packet overhead of the security services
  uint32_t nsctxwrl;
  uint32_t nsctxwtl;
  nsbfs *nsctxrba;         // application buffer of a receive-in-place
  nsbfs *nsctxrb;          // receive buffer
  nsbfs *nsctxsb;          // send buffer (the same in half duplex)
  nsgbd nsctxgbd;          // copy of the handle's global data
  struct nsntx *nsctxntx;  // transport state
  uint8_t session_identifier_nsctx[NS_SESSION_ID_SIZE];
  int32_t nsctxosd[2];
  slerc nsctxserc;         // OS error record
  uint8_t nsctxclb[2];     // clobbered-byte flag and saved byte
  int32_t num_product_banners_nsctx;
  void *product_banners_nsctx;
  void *nsctxbfd;          // buffer descriptor of the receive-in-place caller
  int32_t nsctxevn;        // event notification: 1 polled, 2 signal-driven, 0 none
  uint16_t nsctxexp;       // dead-connection interval
  uint8_t nsctxinf[2];     // connection flags 0 and 1
  int32_t nsctxprb;        // a probe is due
  int32_t nsctxrnk;        // rank of the operations in progress
  void *nsctxtim;          // timer
  int32_t nsctxtas;        // timer argument
  nsnainf nainfo_nsctx;    // native-services request
  void *naparray_nsctx[4]; // native-services contexts
  nsctxcfi_t nsctxcfi;     // trace-collection items
  uint32_t *nsctxcfp;      // the peer's (the facility's) item record
  uint8_t nsctxcid[NS_CONN_ID_SIZE];  // connection identifier
  void *stg1_nsctx;        // staged and free context lists of a listener
  void *stg2_nsctx;
  void *free_nsctx;
} nsctx;

// Transport state, shared by the contexts multiplexed on one transport.
typedef struct nsntx {
  nlhth *session_hash_table_nsntx;  // sessions keyed by identifier
  ntvec *ntvec_nsntx;               // the adapter's operation vector
  nsbfs *receive_buffer_nsntx;      // receive buffer with leftover
  nsctx *current_writer_nsntx;      // context holding the write side
  nsctx *reg_call_nsntx;
  uint32_t len_nsntx;               // bytes of the current read step
  uint32_t pwr_nsntx;               // bytes of the outgoing packet written
  uint32_t prd_nsntx;               // bytes of the incoming packet read
  ntcxd ntcxd_nsntx;                // adapter connection record
  ntres ntres_nsntx;                // adapter result
  uint8_t snsbit_nsntx;             // busy byte
  uint32_t flags_nsntx;             // NSNTX_*
  uint16_t nsntxlcl;                // options the transport was opened with
  uint16_t nsntxgbl;
  nsgbu *nsntxgbu;                  // global handle
  uint32_t nsntxrev;
  uint32_t nsntxcnt;
  nscpx *connection_slot_nsntx;     // pool entry
  ntinfo ntinfo_nsntx;              // adapter information
  ntaddr addr_nsntx;                // peer's address for reconnects
  uint16_t ltimeout_nsntx;          // local and remote pool time-out and tick
  uint16_t rtimeout_nsntx;
  uint16_t ltick_nsntx;
  uint16_t rtick_nsntx;
  int32_t osend_seq_nsntx;
  int32_t ocall_seq_nsntx;
  uint8_t preposted_nsntx;
  uint8_t handled_nsntx;
  uint32_t nsntxsdu;                // SDU of this transport
  // Packets held back to go out in one write with the packet that ends
  // their message (nspsend): the bytes, how many, the room for them, how
  // many of them a write that would block has sent, and whether the packet
  // being sent is among them already (a repeated send does not add it again).
  uint8_t *hold_nsntx;
  uint32_t holdlen_nsntx;
  uint32_t holdcap_nsntx;
  uint32_t holdoff_nsntx;
  uint8_t holdtail_nsntx;
  // Bytes of the receive buffer past the room of one packet, which a read
  // may fill ahead (nsprecv); 0 for a buffer without such room.
  uint32_t ahead_nsntx;
} nsntx;

// Versions of the layer.
extern const uint16_t nsvsnmy;  // 310
extern const uint16_t nsvsnlo;  // 300

// --- Globals (global_create.cpp, global_teardown.cpp) ---
nsgbu *nsgblini(nlstdgd *gd, nsgbu **handle, nsind *ind);
void nsgbltrm(nsgbu *gbu);
nsgbu *nsgblknx(nsglnk *link);

// --- Slot registry and shared transports (slot_registry.cpp, shared_lookup.cpp) ---
// 0, or 12562, 12612, 12596, 12597, 12540.
int32_t nsgblchk(nsgbd *gbd, nsctx *ctx, int add);
void nsgbladd(nsgbu *gbu, nsctx *ctx);
void nsgblsub(nsgbu *gbu, nsctx *ctx);
int nsgbltst(nsgbu *gbu, nsctx *ctx);
// 0 with ctx->nsctxntx set and its busy byte held; -1 when none is found.
int nsgbllup(nsgbd *gbd, nsctx *ctx, const ntaddr *addr, const nsinf *inf);

// Busy bytes: taken by one test-and-set, never waited on here.
int nsbusytry(uint8_t *busy);  // 1 when taken
void nsbusyrel(uint8_t *busy);

// --- Memory (session_memory.cpp) ---
void *nsmal(nsgbd *gbd, size_t size);
void nsmfr(nsgbd *gbd, void *mem, size_t size);

// --- Small services (session_version.cpp, adapter_services.cpp) ---
void nsvsn(uint32_t *version, char *text, size_t *length);
int nsmhwk(nlstdgd *gd, const char *adapter, const char *arg, char *result, size_t size);
int32_t nsfind(nsgbu *gbu, int32_t index, int32_t kind, char *text, size_t size,
               size_t *length);

#ifdef __cplusplus
}

static_assert(sizeof(nsres) == 8 * sizeof(int32_t), "nsres: eight numbers");
static_assert(sizeof(((nscxd *)nullptr)->nscxdptr) == NS_CXD_PTRS * sizeof(void *),
              "nscxd: seven pointers");
static_assert(sizeof(((nsctx *)nullptr)->session_identifier_nsctx) == 16,
              "session identifier: 16 bytes");
static_assert(sizeof(((nsctx *)nullptr)->nsctxcid) == 8, "connection identifier: 8 bytes");
static_assert(offsetof(nsctx, nsctxcxd) == 0, "a slot's first word points to the owning handle");
static_assert(offsetof(nsgbu, nsgbulnk) == 0, "a list link is the handle");
static_assert(offsetof(nsctxcfi_t, nsctxcfictx) >= 8, "two 32-bit items before the pointer");
#endif

#endif  // MORVEX_NETWORK_SESSION_GLOBAL_SESSION_H
