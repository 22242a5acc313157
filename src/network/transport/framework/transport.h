// The transport framework: the bottom of the network stack. The session
// layer names a protocol in an ADDRESS description; the framework finds the
// adapter of that protocol (built in, or loaded as "lib<prefix>.so.1.0"),
// turns the ADDRESS text into a bound address, opens the endpoint through
// the adapter and from then on drives the connection through the 25
// operations of the adapter's operation vector, a private copy of which
// every connection keeps.
//
// All state hangs from the network global context: its transport slot
// holds the transport global ntgbd. Operations return 0 or -1 and leave
// {operation, transport error, operating-system error, extra} in an ntres.
//
// Records hold pointers: field order is kept, sizes come from sizeof. The
// TCP/IP part of an address keeps its 32/16/16-bit fields in network order.
#ifndef MORVEX_NETWORK_TRANSPORT_FRAMEWORK_TRANSPORT_H
#define MORVEX_NETWORK_TRANSPORT_FRAMEWORK_TRANSPORT_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/hash/hash_table.h"
#include "network/common/nvtree/nvtree.h"
#include "network/common/params/params.h"
#include "network/common/process/process_spawn.h"

#ifdef __cplusplus
extern "C" {
#endif

struct sockaddr_in;
struct ntcts;  // a readiness-test group (readiness/)

// Transport errors: word 0 of ntresnt.
enum {
  NTE_NOMEM = 501,       // memory exhausted
  NTE_INVALID = 502,     // invalid argument or operation
  NTE_BADADDR = 503,     // bad address or unusable parameters
  NTE_UNSUPP = 504,      // not supported by the adapter or the system
  NTE_TIMEOUT = 505,     // timed out
  NTE_WOULDBLOCK = 506,  // the operation would block
  NTE_EOF = 507,         // end of input: the peer closed
  NTE_NOADAPTER = 508,   // PROTOCOL missing or unknown, no adapter in the address
  NTE_BUFSIZE = 509,     // buffer or message too small or too large
  NTE_RESOURCE = 510,    // descriptors, file table, disk, a full test group, bad index
  NTE_REFUSED = 511,     // connection refused
  NTE_INUSE = 512,       // address in use
  NTE_UNREACH = 513,     // network unreachable or down
  NTE_MIXED = 514,       // a wait mixed connections of different adapters
  NTE_NOTAVAIL = 515,    // address not available; host or service unknown
  NTE_DENIED = 516,      // permission denied; refused peer; information-only open
  NTE_LOST = 517,        // connection lost (broken pipe, reset, shut down)
  NTE_PEEK = 518,        // not produced here; the session's peek treats it as 506
  NTE_NOBUFS = 519,      // no buffer space for a write
  NTE_INTR = 522,        // interrupted
  NTE_ALREADY = 523,     // already in progress; options locked
  NTE_INPROGRESS = 524,  // connect in progress
  NTE_NOTPERM = 525,     // operation not permitted
  NTE_NOTINIT = 528,     // adapter known but not initialised
  NTE_OTHER = 530,       // any other failure
  NTE_NOTCONN = 533,     // not connected
  NTE_SIGOWNER = 537,    // signal ownership could not be changed
  NTE_OS65 = 538,        // operating-system error 65 on a TCP/IP socket
};

// ntresop: the operation that failed.
enum {
  NTOP_RES_OPEN = 1,      // open
  NTOP_RES_SOCKET = 3,    // socket creation or inherit
  NTOP_RES_READ = 5,
  NTOP_RES_WRITE = 6,
  NTOP_RES_CONTROL = 7,
  NTOP_RES_TEST = 9,      // readiness test
  NTOP_RES_URGWRITE = 11,
  NTOP_RES_URGREAD = 12,
  NTOP_RES_EOF = 14,      // given to an adapter's error mapping: a read found the end
};

// Open operations of the con slot and ntconn.
enum {
  NTOPEN_CONNECT = 1,  // active open
  NTOPEN_LISTEN = 2,
  NTOPEN_ANSWER = 3,   // answer a connect request on a listening endpoint
  NTOPEN_INHERIT = 4,  // take over an endpoint handed over by another process
  NTOPEN_FIVE = 5,     // refused by every built-in adapter
  NTOPEN_INFO = 6,     // fill ntinfo as a connect would; open nothing (516)
  NTOPEN_PREPARE = 7,  // adapter preparation
};

// Control operations of ntctl and the ctl slot.
enum {
  NTCTL_GET = 1,
  NTCTL_SET = 2,
  NTCTL_CLEAR = 3,
  NTCTL_EIGHT = 8,          // TCP/IP: -1 with no error code
  NTCTL_VNRELOAD = 1017,    // reload the adapter's valid-node data
  NTCTL_LOCALADDR = 1018,   // read the local address again
};

// State flags of a connection context.
enum {
  NTSTATE_OUTBOUND = 0x01,   // opened by connect
  NTSTATE_CONNECTED = 0x02,  // connected or inherited
  NTSTATE_PEERGONE = 0x04,   // end of input or lost connection
  NTSTATE_OWNSFD = 0x08,     // the context closes its descriptor at disconnect
};

// Characteristic bits (ntinfcha and the context's characteristics).
enum {
  NTCHA_PAKSTR = 0x0001,
  NTCHA_ASYNC = 0x0002,
  NTCHA_CALLBACK = 0x0004,
  NTCHA_POLLRD = 0x0008,  // reads may be timed by polling the md slot
  NTCHA_SPAWNER = 0x0010,
  NTCHA_TDU4RD = 0x0020,
  NTCHA_CNFMRLS = 0x0040,
  NTCHA_0080 = 0x0080,
  NTCHA_TEST = 0x0100,
  NTCHA_FDX = 0x0200,
  NTCHA_URG = 0x0400,
  NTCHA_SIGURG = 0x0800,
  NTCHA_SIGPIPE = 0x1000,
  NTCHA_SIGIO = 0x2000,
  NTCHA_HANDOFF = 0x4000,
  NTCHA_GRANT = 0x8000,
};

// Option bits (ntinfser, ntctrser, the context's options).
enum {
  NTOPT_NOBLOCK = 0x0001,
  NTOPT_ASYNC = 0x0002,
  NTOPT_CALLBACK = 0x0004,
  NTOPT_0008 = 0x0008,    // accepted by a set, supported by no built-in adapter
  NTOPT_0020 = 0x0020,    // likewise
  NTOPT_BROKEN = 0x0040,  // the transport probes idle connections
  NTOPT_CONNLESS = 0x0080,  // datagram endpoint, chosen at open
  NTOPT_NODELAY = 0x4000,   // TCP/IP only, set through ntctl
  NTOPT_MODES = 0x000F,     // the low four bits: modes that switch wr and rd
  NTOPT_SETTABLE = 0x406F,  // bits a set may name
};

// Test flags of a connection context.
enum {
  NTTEST_SELECT = 0x01,     // joins the common select group
  NTTEST_BYKIND = 0x02,     // the group keeps separate arrays per interest
  NTTEST_EXPORTALT = 0x04,  // changes which opens export their descriptor
};

// Interest and readiness bits of ntcxdtst and ntcxdsel.
enum {
  NTSEL_WRITE = 0x01,
  NTSEL_READ = 0x02,
  NTSEL_EXCEPT = 0x04,
  NTSEL_CONNECT = 0x08,
};

// ntaddflg bits.
enum {
  NTADD_PARTIAL = 0x01,   // PARTIAL=yes
  NTADD_STDFD = 0x02,     // the endpoint's descriptor is 0 or 1
  NTADD_NOCLOEXEC = 0x08, // do not mark the opened descriptor close-on-exec
};

// ntctrflg bits.
enum {
  NTCTRL_READ = 0x01,   // switch the read slot
  NTCTRL_WRITE = 0x02,  // switch the write slot
};

enum {
  NTADD_NAMESIZE = 64,     // ntaddnam: up to 63 characters and a NUL
  NTADDU_SPACE = 256,      // bytes of the adapter part of an address
  NTPA_BANNERSIZE = 128,   // ntpaban
  NT_ADAPTER_LIMIT = 256,  // default ntgbdmxa
  NT_TEST_CAPACITY = 256,  // default ntgbdmxt
  NT_VERSION = 0x08005000, // version word of the built-in adapters' banners
};

// Result record.
typedef struct ntres {
  int32_t ntresop;     // operation that failed (NTOP_RES_*)
  int32_t ntresnt[3];  // transport error, operating-system error, extra detail
  uint32_t ntrescbl;   // unused here
} ntres;

// TCP/IP part of an address: network byte order.
typedef struct nttaddr {
  uint32_t nttadip;    // IPv4 address; 0 means none
  uint16_t nttadport;  // port
  uint16_t nttadflag;  // bit 0: HOST was a dotted number
} nttaddr;

enum { NTTAD_NUMERIC = 0x0001 };

// IPC part of an address.
typedef struct ntusaddr {
  char ntuskey[108];     // key text, NUL-terminated (keys of at most 64 characters)
  char *ntuskeyp;        // reference to the key text
  uint16_t ntuspkt;      // packet size; 0 when not given
} ntusaddr;

// The adapter's part of a bound address. Loaded adapters lay their own
// parts over the same space; the bequeath adapter's process-creation
// descriptor must fit it too.
typedef union ntaddu_t {
  nttaddr ntaddutcp;
  ntusaddr ntadduipc;
  snlpcd ntaddubeq;  // bequeath: the process-creation descriptor
  void *ntadduptr;  // alignment for pointer-holding parts
  uint8_t ntaddusp[NTADDU_SPACE];
} ntaddu_t;

struct ntpa;

// A bound address: made by ntacbnd2addr, copied whole into contexts and
// ntinfo.
typedef struct ntaddr {
  struct ntpa *ntadddrv;           // the adapter
  const char *ntaddpro;            // the adapter's description
  uint8_t ntaddflg;                // NTADD_* bits
  uint8_t ntaddpst;                // retry class of connects and writes short of buffers
  uint8_t ntaddinf;                // not used here
  uint32_t ntaddqsz;               // QUEUESIZE: the listen backlog
  uint32_t ntaddnml;               // length of ntaddnam
  char ntaddnam[NTADD_NAMESIZE];   // DEV name; in a context, the descriptor number
  ntaddu_t ntaddu;                 // the adapter's part
} ntaddr;

// Connection information: in, the options requested; out, what the open
// achieved.
typedef struct ntinfo {
  uint32_t ntinftdu;     // transport data unit
  uint16_t ntinfser[3];  // [0] capabilities, [1] options requested / in effect, [2] unused
  uint16_t ntinfcha;     // characteristics
  int32_t ntinfsig[2];   // the signals the descriptors raise
  ntaddr ntinfsad;       // local address
  ntaddr ntinfdad;       // remote address
} ntinfo;

// Callbacks of the callback option; the session layer gives them meaning.
typedef void (*ntctrcb)(void *arg);

// Control record of ntctl.
typedef struct ntctrl {
  uint16_t ntctrser;  // option bits, or the value of a get
  uint16_t ntctrflg;  // NTCTRL_* (0: both)
  ntctrcb ntctrwrf;   // write callback
  void *ntctrwra;     // and its argument
  ntctrcb ntctrrdf;   // read callback
  void *ntctrrda;     // and its argument
  void *ntctrctl;     // an adapter-specific result
} ntctrl;

struct ntcxd;
struct ntvec;

// The 25 slots of an operation vector. Lengths are in/out: the count
// asked for on entry, the count transferred on return.
typedef int (*ntvecb2a_t)(nlstdgd *gd, nlnvb *address, ntaddr *addr, ntres *res);
typedef int (*ntveca2b_t)(nlstdgd *gd, nlnvb *address, ntaddr *addr, ntres *res);
typedef int (*ntveccon_t)(int op, ntaddr *addr, struct ntvec **vecout, struct ntcxd *cxd,
                          ntinfo *info, ntres *res);
typedef int (*ntvecdsc_t)(struct ntcxd *cxd, int mode);
typedef int (*ntvecwr_t)(struct ntcxd *cxd, const uint8_t *buf, size_t *len, int flags);
typedef int (*ntvecrd_t)(struct ntcxd *cxd, uint8_t *buf, size_t *len, int flags);
typedef int (*ntvecctl_t)(struct ntcxd *cxd, int op, ntctrl *ctrl);
typedef int (*ntvecgrt_t)(struct ntcxd *cxd, void *arg);
typedef int (*ntvecwt_t)(nlstdgd *gd, struct ntcxd **cxds, int count, int timeout, ntres *res);
typedef int (*ntvecmd_t)(struct ntcxd *cxd, int *result);
typedef int (*ntvectst_t)(nlstdgd *gd, struct ntcts *group, int timeout, ntres *res);
typedef int (*ntveccan_t)(struct ntcxd *cxd);
typedef int (*ntvecwru_t)(struct ntcxd *cxd, const uint8_t *buf, size_t *len);
typedef int (*ntvecrdu_t)(struct ntcxd *cxd, uint8_t *buf, size_t *len);
typedef int (*ntvecsig_t)(struct ntcxd *cxd, int on, int async);
typedef int (*ntvecwrto_t)(struct ntcxd *cxd, const uint8_t *buf, size_t *len, ntaddr *to);
typedef int (*ntvecrfr_t)(struct ntcxd *cxd, uint8_t *buf, size_t *len, ntaddr *from);
// Copies the local host name (NUL-terminated, cut to size) when the host
// database knows it; else -1.
typedef int (*ntvecmhwk_t)(nlstdgd *gd, const char *text, char *host, size_t size);
typedef int (*ntvecexp_t)(struct ntcxd *cxd, int *handle);

// The operation vector.
typedef struct ntvec {
  ntvecb2a_t ntvecb2af;    //  0 ADDRESS node to the adapter's part of a bound address
  ntveca2b_t ntveca2bf;    //  1 the adapter's keywords into an ADDRESS node
  ntveccon_t ntvecconf;    //  2 open an endpoint
  ntvecdsc_t ntvecdscf;    //  3 close and free the context; mode 2: abortive
  ntvecwr_t ntvecwrf;      //  4 write
  ntvecrd_t ntvecrdf;      //  5 read; end of input is 507
  ntvecctl_t ntvecctlf;    //  6 adapter part of ntctl
  ntvecgrt_t ntvecgrtf;    //  7 grant
  ntvecwt_t ntvecwtf;      //  8 wait
  ntvecmd_t ntvecmdf;      //  9 more-data poll: 2 when input is waiting
  ntvectst_t ntvectstf;    // 10 readiness test of a group
  ntveccan_t ntveccanf;    // 11 cancel
  ntvecwru_t ntvecwruf;    // 12 urgent write
  ntvecrdu_t ntvecrduf;    // 13 urgent read
  ntvecsig_t ntvecsigf;    // 14 claim or release signal delivery
  ntvecwrto_t ntvecwrtof;  // 15 datagram write to an address
  ntvecrfr_t ntvecrfrf;    // 16 datagram read reporting the sender
  ntvecmhwk_t ntvecmhwk;   // 17 local host name check
  ntvecexp_t ntvecexpf;    // 18 export the operating-system descriptor
  ntvecwr_t ntvecbwrf;     // 19 base write
  ntvecrd_t ntvecbrdf;     // 20 base read
  ntvecwr_t ntvecmwrf;     // 21 write while noblock, async or callback is set
  ntvecrd_t ntvecmrdf;     // 22 read while such an option is set
  ntvecwr_t ntvecwrclf;    // 23 connectionless write to the remembered peer
  ntvecrd_t ntvecrdclf;    // 24 connectionless read remembering the sender
} ntvec;

enum { NTVEC_SLOTS = 25 };

// The common head of every adapter connection context; the adapter's own
// fields follow it. Allocated zeroed by the open, freed by the disconnect.
typedef struct ntctx {
  uint16_t ntctxflg;       // NTSTATE_*
  const char *ntctxpro;    // the opening address's ntaddpro
  uint16_t ntctxcha;       // characteristics
  uint16_t ntctxtfl;       // NTTEST_*
  uint16_t ntctxlcap;      // link capabilities
  uint16_t ntctxcap;       // capabilities: options the adapter supports
  uint16_t ntctxopt;       // options in effect
  int32_t ntctxtfd;        // descriptor that select-based tests watch
  ntaddr ntctxlad;         // local address; its name holds the descriptor number
  ntaddr ntctxrad;         // remote address
  ntvec ntctxvec;          // the connection's private vector
  struct ntctx *ntctxlnk;  // linked context lending mwr and mrd
  ntctrl ntctxctl;         // the last control that switched wr and rd
  uint16_t ntctxlck;       // two lock bits (0x01, 0x02); set by no built-in adapter
} ntctx;

enum { NTLINK_LEND = 0x10 };  // link capability: ntctl may borrow the linked context

// Connection descriptor: the caller's; an open zeroes it.
typedef struct ntcxd {
  ntctx *ntcxdctx;         // the adapter connection context
  nlstdgd *ntcxdgbl;       // the network global
  uint8_t ntcxdtst;        // interest for the readiness test (NTSEL_*; 0 counts as read)
  uint8_t ntcxdsel;        // readiness found
  uint32_t ntcxdufg;       // the caller's flags
  ntres *ntcxdres;         // where errors go
  struct ntcxd *ntcxdcxd;  // for answer: the descriptor of the new connection
  ntres ntcxdrsl;          // built-in result record
} ntcxd;

struct ntpa;
typedef void (*ntpaini_t)(nlstdgd *gd, struct ntpa *node);
typedef void (*ntpadel_t)(nlstdgd *gd, struct ntpa *node);

// A row of the built-in adapter table.
typedef struct ntdrv {
  const char *ntdrvpro;  // protocol
  ntpaini_t ntdrvini;    // init function
  const char *ntdrvsym;  // init symbol text (carried, not used)
  const char *ntdrvpfx;  // prefix
} ntdrv;

// A row of the loadable adapter table.
typedef struct ntpanm {
  const char *ntpanmpro;  // protocol
  const char *ntpanmpfx;  // prefix of "lib<prefix>.so.1.0" and "<prefix>ini"
} ntpanm;

// One entry of a valid-node list.
enum { NTVL_ENTRYSIZE = 60 };  // up to 59 characters and a NUL
typedef struct ntvlnd {
  char ntvlndtxt[NTVL_ENTRYSIZE];
  struct ntvlnd *ntvlndnext;
} ntvlnd;

// An adapter's valid-node data (validnode/): the lists and the adapter's
// protocol parameter table, which also serves its other parameters.
typedef struct ntvlst {
  ntvlnd *ntvlinv;     // invited list
  ntvlnd *ntvlexc;     // excluded list
  nlpatab *ntvlpar;    // protocol parameters; null when the file could not be loaded
  uint8_t ntvlmode;    // what a peer is checked against (NTVL_* of validnode/valid_nodes.h)
} ntvlst;

// Adapter node: one per known adapter, allocated zeroed.
typedef struct ntpa {
  int32_t ntpaflg;                 // bit 0: initialised
  int32_t ntpaerr;                 // init reports failure by leaving it non-zero
  uint32_t ntpabanl;               // banner length
  uint32_t ntpadscl;               // description length
  uint32_t ntpahstl;               // host text length
  char *ntpades;                   // the protocol name (private copy)
  const char *ntpadsc;             // description, set by init
  const char *ntpahst;             // host text
  const ntdrv *ntpadrv;            // the built-in table row
  struct ntpa *ntpanext;           // next node
  ntpaini_t ntpaini;               // init function
  ntpadel_t ntpadel;               // delete function, called at termination when set
  void *ntpatr;                    // adapter trace slot
  ntvlst *ntpavl;                  // valid-node data
  ntvec ntpavec;                   // the adapter's operation vector
  char ntpaban[NTPA_BANNERSIZE];   // banner
} ntpa;

enum { NTPA_INITIALISED = 0x01 };

// Limits record of ntgblini.
typedef struct ntgblim {
  int32_t ntgblimmxa;  // adapter limit
  int32_t ntgblimmxt;  // test-group capacity
  int32_t ntgblimspr;  // spare
} ntgblim;

// Transport global: one per network global (its transport slot).
typedef struct ntgbd {
  ntpa *ntgbdlist;         // adapter list
  nlhth *ntgbdso;          // shared-object registry
  struct ntcts *ntgbdtsl;  // readiness-test groups
  int32_t ntgbdtsn;        // groups built by the last test
  int32_t ntgbdmxa;        // adapter limit (stored and reported)
  int32_t ntgbdmxt;        // capacity of one readiness-test group
  uint8_t ntgbdflags;      // bit 0: forking bequeath connect; bit 1: set in that parent
} ntgbd;

// --- Tables (adapter_tables.cpp) ---
extern const ntdrv ntcontab[];   // built-in adapters, ended by an empty row
extern const int32_t ntconent;   // their number, 3
extern const ntpanm ntpa_nametable[];  // loadable adapters, ended by an empty pair
extern const char *const ntapl[];  // common ADDRESS keywords
extern const char *const ntapp[];  // ADDRESS node paths, in search order

// --- Transport global and adapters (transport_global.cpp, adapter_find.cpp) ---
// Creates the transport global when the slot is empty (limits may be null).
void ntgblini(nlstdgd *gd, ntgblim *limits);
void ntgbltrm(nlstdgd *gd);
// 0, or 501 when memory runs out.
int32_t ntpaini(nlstdgd *gd);
void ntpatrm(nlstdgd *gd);
// The initialised adapter of a protocol, loading it when needed; *node is
// null when there is none.
void ntpafind(nlstdgd *gd, const char *protocol, size_t length, ntpa **node);
// The transport global, created when missing; null when it cannot be.
ntgbd *ntgblget(nlstdgd *gd);
// The adapter whose description equals the text ignoring case, or null.
ntpa *ntvlpcst(nlstdgd *gd, const char *description);
// Fills the banner of an adapter node from its description.
void ntpabanner(ntpa *node);

// --- Opening and control (transport_open.cpp, transport_control.cpp) ---
int ntconn(nlstdgd *gd, int op, ntaddr *addr, ntvec **vecout, ntcxd *cxd, ntinfo *info,
           ntres *res);
int ntanswer(nlstdgd *gd, ntvec *vec, ntcxd *listener, ntaddr *arg1, ntvec **arg2,
             ntcxd *newcxd, ntinfo *info, ntres *res);
int ntctl(ntvec *vec, ntcxd *cxd, int op, ntctrl *ctrl);
int ntctls(ntvec *vec, ntcxd *cxd, uint16_t bits);
int ntctlc(ntvec *vec, ntcxd *cxd, uint16_t bits);
// Marks the descriptor close-on-exec: the result of fcntl(F_SETFD, 1).
int sntdob(int fd);

// --- Addresses, names, default addresses (address_*.cpp, adapter_names.cpp) ---
int ntacbnd2addr(nlstdgd *gd, const char *text, size_t length, ntaddr *addr, ntres *res);
int ntacaddr2bnd(nlstdgd *gd, const ntaddr *addr, char *buffer, size_t *length, ntres *res);
int32_t ntlookup(nlstdgd *gd, int32_t index, int32_t what, char *buffer, size_t size,
                 size_t *length);
enum { NTLOOKUP_DESC = 2, NTLOOKUP_BANNER = 4, NTLOOKUP_HOST = 8 };
uint16_t nts2cha(const char *name);
uint16_t nts2opt(const char *name);
uint16_t ntl2cha(const char *list);
int32_t ntdagda(nlstdgd *gd, const char *protocol, const char **text, size_t *length);
int32_t ntdagdal(nlstdgd *gd, char *buffer, size_t size, size_t *length);

// --- Readiness test and signal ownership (readiness/) ---
void ntcttrm(nlstdgd *gd);
int sntseltst(nlstdgd *gd, struct ntcts *group, int timeout, ntres *res);
int sntsgclm(int fd, int on);
int sntsgasy(int fd, int on);

// --- Valid-node checking (validnode/) ---
enum { NTVL_ACCEPT = 1, NTVL_REFUSE = 2 };
// Loads the adapter's valid-node data unless present. 0, or -1 with 503.
int ntvlin(nlstdgd *gd, ntpa *adapter, const char *protocol, ntres *res);
// Releases and loads again.
int ntvldyl(nlstdgd *gd, ntpa *adapter, const char *protocol, ntres *res);
// Releases the data and clears ntpavl. Returns 0.
int ntvldl(nlstdgd *gd, ntpa *adapter);
// The verdict on a peer: NTVL_ACCEPT or NTVL_REFUSE. Called for every peer
// the TCP/IP adapter accepts, with the adapter's data (null when none is
// loaded), so the policy for missing data lives in one place.
int nttvlser(nlstdgd *gd, const struct sockaddr_in *peer, ntvlst *vl);

// --- Built-in adapters ---
void nttini(nlstdgd *gd, ntpa *node);   // TCP/IP (tcp/)
void ntusini(nlstdgd *gd, ntpa *node);  // local-socket IPC
void ntpini(nlstdgd *gd, ntpa *node);   // bequeath

#ifdef __cplusplus
}

static_assert(sizeof(ntvec) == NTVEC_SLOTS * sizeof(ntvecwr_t), "25 slots, no padding");
static_assert(sizeof(nttaddr) == 8, "nttaddr: 32/16/16 bits");
static_assert(sizeof(ntusaddr) <= NTADDU_SPACE, "IPC part fits the address union");
static_assert(sizeof(snlpcd) <= NTADDU_SPACE, "bequeath part fits the address union");
static_assert(sizeof(ntaddu_t) == NTADDU_SPACE, "the adapter part keeps its size");
static_assert(alignof(ntaddu_t) >= alignof(void *), "address union holds pointers");
#endif

#endif  // MORVEX_NETWORK_TRANSPORT_FRAMEWORK_TRANSPORT_H
