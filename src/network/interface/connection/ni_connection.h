// The network interface's connection: what the two-task layer holds of a
// connection (the cursor ifccdf and the transport vector ifcvdf that the
// open hands back) and what the interface keeps behind it (nictx).
//
// The call layer never calls the session layer itself: it marshals into and
// out of the connection's two session buffers through the cursor's three
// pointers and calls the vector's entries when a buffer is full or empty.
// Each open copies the constant vector niotniov into its own context, so a
// caller may patch its copy without touching other connections.
//
// The records here are in-memory only: field order is kept, sizes come from
// sizeof. The vector's words stay 32-bit.
#ifndef MORVEX_NETWORK_INTERFACE_CONNECTION_NI_CONNECTION_H
#define MORVEX_NETWORK_INTERFACE_CONNECTION_NI_CONNECTION_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

struct niqbl;  // the interface's per-process block (start-up)
struct nictx;
struct ifcdef;

// Error numbers of the interface.
enum {
  NIE_NOMEM = 6403,         // allocation failure
  NIE_NORESULT = 6413,      // no other result (malformed text, list too long)
  NIE_VERSION = 6418,       // the version query answered
  NIE_STAYS = 6420,         // a pre-spawned server stays for the next client
  NIE_NOTCONN = 12153,      // not connected
  NIE_NOSESSION = 12157,    // no session global / internal
  NIE_RANGE = 12160,        // a lower-layer code outside its range
  NIE_WOULDBLOCK = 12161,   // a non-blocking transfer was cut short
  NIE_PENDING = 3123,       // a non-blocking operation is pending
  NIE_LOST = 3113,          // the connection is lost
};

// Open flags (nioqrm).
enum {
  NIOQRM_CLIENT = 0x1,      // client connect (else server-side take-over)
  NIOQRM_USERINTR = 0x2,    // install the user-interrupt handler (client)
  NIOQRM_BREAK = 0x8,       // the break routine and context are given
  NIOQRM_VERSION = 0x10,    // version query only
  NIOQRM_HANDLE = 0x800,    // also return the session handle and listener data
};

// nictxfl bits.
enum {
  NICTX_CONNECTED = 0x2,
  NICTX_CLIENT = 0x4,
  NICTX_USERINTR = 0x8,
  NICTX_HDX = 0x20,         // the session runs half duplex
};

// nictxis, break state seen by the data path.
enum { NICTX_IS_NORMAL = 0, NICTX_IS_INTERRUPTED = 1, NICTX_IS_RESET = 3 };

// nictxif, pending break state.
enum {
  NICTX_IF_NONE = 0,
  NICTX_IF_BREAK = 1,       // a break was noticed and reported
  NICTX_IF_POSTED = 4,      // a user interrupt is posted, to be sent
  NICTX_IF_LOST = 5,        // the connection is lost
  NICTX_IF_RESETTING = 6,   // a marker could not be sent: the peer resets
};

// nictxns, session operation in progress.
enum { NICTX_NS_NONE = 0, NICTX_NS_RECEIVE = 1, NICTX_NS_SEND = 2 };

// mode_niconi bits.
enum {
  NICONI_NOBLOCK = 0x1,     // connect without blocking
  NICONI_BLOCK = 0x2,
  NICONI_THREADED = 0x4,    // start the network global in thread-safe mode
};

// The caller's connection cursor, inside its host context.
//   receive mode: ifccsdl = receive buffer start, ifcccur = next byte to
//                 read, ifccrcl = end of the data received;
//   send mode:    ifccrcl = send buffer start, ifcccur = next free byte,
//                 ifccsdl = start + the buffer's size.
typedef struct ifccdf {
  void *ifccptr;        // the nictx (null when not connected); niqvsn after a version query
  int32_t ifccint;      // the caller's; not used by the interface
  uint8_t *ifcccur;
  uint8_t *ifccsdl;
  uint8_t *ifccrcl;
} ifccdf;

// Operations of the transport vector: the caller's cursor first, the pair's
// 32-bit word second.
typedef int (*ifcvsendf)(ifccdf *cur, uint32_t word, const uint8_t *data, uint32_t length);
typedef int (*ifcvrecvf)(ifccdf *cur, uint32_t word, uint8_t *buffer, uint32_t length);
typedef int (*ifcvdrvf)(void *arg, int zero);  // the two-task driver
typedef int (*ifcvwaitf)(ifccdf *cur, uint32_t word, ifcvdrvf driver, void *arg, int *oserr);
typedef int (*ifcvctlf)(ifccdf *cur, uint32_t word);

// The transport vector.
typedef struct ifcvdf {
  ifcvsendf ifcvsndf; uint32_t ifcvsndw;   // send: nioqsn
  ifcvrecvf ifcvrcvf; uint32_t ifcvrcvw;   // receive: nioqrc
  ifcvwaitf ifcvwaif; uint32_t ifcvwaiw;   // wait: nioqwa
  ifcvctlf ifcvbrkf;  uint32_t ifcvbrkw;   // break: nioqbr
  ifcvctlf ifcvtstf;  uint32_t ifcvtstw;   // test: nioqts
  ifcvctlf ifcvrstf;  uint32_t ifcvrstw;   // reset: nioqrs
  ifcvctlf ifcvdscf;  uint32_t ifcvdscw;   // disconnect: nioqds
  ifcvctlf ifcvflsf;  uint32_t ifcvflsw;   // flush: none (null)
} ifcvdf;

// The caller's break notification routine.
typedef void (*nibrkf)(void *ctx);

// The network interface connection context (allocated by the open with the
// C allocator, freed by the disconnect or a failed open).
typedef struct nictx {
  int32_t nictxoe;
  int32_t *nictxop;          // the caller's OS error slot; defaults to &nictxho
  int32_t nictxho;
  int32_t nictxih;           // user-interrupt registration, 0 when none
  uint32_t nictxfl;          // NICTX_*
  nibrkf nictxbp;            // the caller's break notification routine
  void *nictxbc;             // its context
  int32_t nictxad;           // 1 once the break routine was called; cleared by the reset
  int32_t nictxns;           // NICTX_NS_*
  int32_t nictxbt;           // 1 when breaks travel out of band
  int32_t nictxis;           // NICTX_IS_*
  int32_t nictxif;           // NICTX_IF_*
  nibrkf nictxap;
  void *nictxac;
  uint32_t nictxsf;          // 0 at open
  uint32_t nictxrf;          // 1 at open
  uint32_t nictxbl;          // length of the request in progress, or its part done
  int32_t nictxbf;           // break poll interval of the test entry (default 3)
  int32_t nictxbn;           // its counter
  nlstdgd *nictxgh;          // the network global context
  struct niqbl *nictxog;     // the interface block in the global context
  int32_t nictxss;
  ifcvdf nictxov;            // this connection's copy of niotniov
  nscxd nictxcd;             // the session handle; nscxdapl[0] points back here
  nsbfd nictxbs;             // send buffer
  nsbfd nictxbr;             // receive buffer
  nsgbu *nictxpg;            // the session global
} nictx;

// The non-blocking connect information (owned and zeroed by the caller).
typedef struct niconi {
  char *username_niconi;
  char *password_niconi;
  nscxd *incoming_nscxd_niconi;   // a session whose native-service data a proxy takes over
  int32_t nau_niconi;
  uint32_t mode_niconi;           // NICONI_*
  int32_t retcode_niconi;         // 3123 while a connect is pending, else the last result
  int32_t retry_niconi;           // 1 while a connect is pending
  nsres nsres_niconi;
  uint32_t cxdl_niconi;           // connect data length
  char *cxdv_niconi;              // connect data text
  nsgbu *nsgbhp_niconi;           // session global of the pending connect
  nscxd *cc_niconi;               // its session handle
  nictx *nic_niconi;              // its context
  nsinf ii_niconi;                // its open parameters
  uint16_t dsc_count;             // descriptions in a description list
  uint8_t tried_dsc[10];          // 1 for each description already tried
} niconi;

// The interface version record answered by the version query.
typedef struct nivsn {
  int32_t vsn_nivsn;              // 10002
  int32_t prn_nivsn;              // 1
  const char *dsc_nivsn;          // null
} nivsn;

extern const nivsn niqvsn;

// Open: see nioqrm.
typedef int (*ifcopnf)(const char *text, size_t length, const struct ifcdef *row,
                       uint32_t flags, void **vecout, ifccdf *cur, int32_t *maxlen,
                       int32_t *oserr, nibrkf brk, void *brkctx, niconi *ci);

// One row of a two-task network driver table.
typedef struct ifcdef {
  ifcopnf ifcfun;                 // open function
  const char *ifcfnm;             // first prefix
  const char *ifcprf;             // second prefix
  const char *ifcdsc;             // description
  const char *ifcdfl;             // parameter file word
  const char *ifcprm;             // parameters
} ifcdef;

// The constant vector each open copies into its context.
extern const ifcvdf niotniov;

// Open a connection (client flag 0x1) or take one over (server side), or
// answer the version query (flag 0x10, 6418). vecout is three words:
// [0] the connection's vector, and with flag 0x800 [1] the session handle
// and [2] the listener's connect data. Returns 0, 3123 (a non-blocking
// connect is pending: call again with the same text and information) or an
// error number. maxlen receives 0x7FFFFFFF. oserr, when given, receives the
// operating-system error of the open and of every later failure on the
// connection, so it must live as long as the connection; null keeps it in
// the connection's context.
int nioqrm(const char *text, size_t length, const ifcdef *row, uint32_t flags,
           void **vecout, ifccdf *cur, int32_t *maxlen, int32_t *oserr, nibrkf brk,
           void *brkctx, niconi *ci);

// Disconnect: 0, 12153 (not connected) or 6420 (a pre-spawned server stays).
int nioqds(ifccdf *cur, uint32_t word);

// Map a failure to the caller's number by the pending session error, copy
// the OS error to the caller's slot and clear the session result.
int nioqer(nictx *ctx, int code);
// Copy the OS error to the caller's slot, clear the result, return code.
int nioqce(nictx *ctx, int code);
// Range-check a lower-layer code: kind 1 naming/routing, 2 session,
// 3 listener; outside its range (or zero, or another kind) gives 12160.
int niqme(nictx *ctx, int code, int kind);
// Trace the session result record with where.
void nioqper(nictx *ctx, const char *where);
// Write the fatal connect error block to the network log.
void niqlce(nlstdgd *gd, const char *text, const nsres *res, int code);

#ifdef __cplusplus
}

static_assert(sizeof(((niconi *)nullptr)->tried_dsc) == 10, "ten tried marks");
static_assert(sizeof(((ifcvdf *)nullptr)->ifcvsndw) == 4, "vector words stay 32-bit");
#endif

#endif  // MORVEX_NETWORK_INTERFACE_CONNECTION_NI_CONNECTION_H
