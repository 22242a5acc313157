// The "raw" test adapter (libntr.so.1.0, init function "ntrini"): a
// transport over a descriptor the test already holds, named by the DEV of
// its ADDRESS ("(ADDRESS=(PROTOCOL=raw)(DEV=7))"), whose reads and writes
// meet the faults the test scripts through control operations: short
// writes and reads, EINTR, EAGAIN and end of input. A DEV that ends in
// "/poll" ("7/poll") makes a connection that select cannot test: it forms a
// group of its own, tested by the adapter's poll-based test function.
#ifndef MORVEX_TESTBED_NTR_RAW_ADAPTER_H
#define MORVEX_TESTBED_NTR_RAW_ADAPTER_H

#include <stdint.h>

// Control operations of the adapter (ntctl passes them to its ctl slot);
// ntctrctl points to the record named.
enum {
  NTR_CTL_FAULT = 4001,  // queue a fault: ntrfault
  NTR_CTL_STATS = 4002,  // read the counters: ntrstats
  NTR_CTL_IDENTITY = 4003,  // script the peer's identity: ntridentity
};

// The capability of a transport that authenticates its peer.
#define NTR_CAP_AUTH 0x0800

// Room of each scripted text, and the most roles.
#define NTR_ID_TEXT 64
#define NTR_ID_ROLES 4

// The peer's identity as the transport reports it through the identity
// controls (session security codes 8 and 1104 to 1119). An empty text
// makes the control that reports it fail.
typedef struct ntridentity {
  char ntridusr[NTR_ID_TEXT];    // system user (code 8)
  uint16_t ntridtrust;           // trust flags (code 1111)
  uint8_t ntridnotrust;          // 1: code 1111 fails
  uint8_t ntridlong;             // 1: code 8 reports a length beyond the room it got
  char ntridcli[NTR_ID_TEXT];    // client's distinguished name (1112)
  char ntridcli2[NTR_ID_TEXT];   // client's second name (1113)
  char ntridsrv[NTR_ID_TEXT];    // server name (1114)
  char ntridpeer[NTR_ID_TEXT];   // peer name (1115)
  uint32_t ntridnroles;          // roles fetched by 1104, in order
  char ntridrole[NTR_ID_ROLES][NTR_ID_TEXT];
  int32_t ntridatt[NTR_ID_ROLES][2];
  char ntridrolepw[NTR_ID_TEXT]; // the password that grants a role (1109)
  uint32_t ntridprivs;           // bit k: privilege k granted (1110, 1119)
  char ntridpuser[NTR_ID_TEXT];  // the only user 1119 grants anything to
} ntridentity;

// Slots of ntrstatsid: code 8, then 1104 to 1119.
#define NTR_ID_CODES 17

// What a fault does to one call.
enum {
  NTR_FAULT_SHORT = 1,   // the call moves at most ntrfaultarg bytes (at least one)
  NTR_FAULT_EINTR = 2,   // the call fails as interrupted (522, EINTR)
  NTR_FAULT_EAGAIN = 3,  // the call would block (506, EAGAIN; length 0)
  NTR_FAULT_EOF = 4,     // a read finds end of input (507; the peer is gone)
};

// Which calls a fault waits for.
enum { NTR_ON_READ = 1, NTR_ON_WRITE = 2 };

// One scripted fault: it hits the ntrfaultnth-th call of its kind from now
// (1 = the next one). Faults queue up to NTR_FAULTS per connection.
typedef struct ntrfault {
  uint8_t ntrfaulton;    // NTR_ON_*
  uint8_t ntrfaultkind;  // NTR_FAULT_*
  uint32_t ntrfaultnth;
  uint32_t ntrfaultarg;
} ntrfault;

#define NTR_FAULTS 16

// Counters of one connection, and of the adapter's test function (whole
// process).
typedef struct ntrstats {
  uint32_t ntrstatsrd;       // reads
  uint32_t ntrstatswr;       // writes
  uint32_t ntrstatsfaults;   // faults applied
  uint32_t ntrstatsphase[8]; // test-function calls by phase (1 start, 2 end, 4 poll, 7 first)
  uint32_t ntrstatswait;     // calls of the wait slot
  uint32_t ntrstatsid[NTR_ID_CODES];  // identity controls by code (NTR_ID_CODES)
} ntrstats;

#endif  // MORVEX_TESTBED_NTR_RAW_ADAPTER_H
