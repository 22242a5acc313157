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
};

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
} ntrstats;

#endif  // MORVEX_TESTBED_NTR_RAW_ADAPTER_H
