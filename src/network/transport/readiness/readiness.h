// The readiness test over many connections, the wait entry, and the
// descriptor services of the adapters' signal slot.
//
// ntctst sorts the connections it is given into test groups: every
// connection whose adapter can be tested with select joins the one select
// group, the others a group per protocol. One group is tested by its own
// test function with the caller's timeout (one select call for the select
// group); several groups are polled every 50 milliseconds until something is
// ready or the timeout passes. Groups stay allocated in the transport global
// and are reused by later tests. The records and the functions the adapters
// call (sntseltst, sntsgclm, sntsgasy, ntcttrm) are declared with the
// framework.
#ifndef MORVEX_NETWORK_TRANSPORT_READINESS_H
#define MORVEX_NETWORK_TRANSPORT_READINESS_H

#include <stdint.h>
#include <sys/select.h>

#include "network/transport/framework/transport.h"

#ifdef __cplusplus
extern "C" {
#endif

// Indexes of the per-interest member arrays.
enum { NTCT_IX_CONNECT = 0, NTCT_IX_READ = 1, NTCT_IX_WRITE = 2, NTCT_IX_EXCEPT = 3, NTCT_IX_COUNT = 4 };

// Phases handed to a test function (ntctsflag); a test function tests only
// in phases with NTCT_PHASE_TESTS and traces interests in phases with
// NTCT_PHASE_TRACES.
enum {
  NTCT_PHASE_FIRST = 7,  // first test after building
  NTCT_PHASE_START = 1,  // start of polling
  NTCT_PHASE_POLL = 4,   // one poll
  NTCT_PHASE_END = 2,    // end of polling
  NTCT_PHASE_TRACES = 0x01,
  NTCT_PHASE_TESTS = 0x04,
};

// A test group, allocated by ntctbld and kept in the transport global.
typedef struct ntcts {
  struct ntcts *ntctsnext;                 // next group
  ntvectst_t ntctstf;                      // the first member's tst slot
  ntcxd **ntctsucxd;                       // members, capacity ntctsmcxd
  int32_t ntctsnucxd;                      // members; 0: the group is unused
  ntcxd **ntctsscxd[NTCT_IX_COUNT];        // members by interest (adapters that ask)
  int32_t ntctsnscxd[NTCT_IX_COUNT];       // their counts
  int32_t ntctspcxd;                       // members found ready by the last test
  int32_t ntctsmcxd;                       // capacity (the global's test-group capacity)
  uint16_t ntctsflag;                      // NTCT_PHASE_*
  int32_t ntctsselect;                     // 1: the select group; 0: a per-protocol group
  const char *ntctspro;                    // protocol of a per-protocol group
} ntcts;

// Polling interval between passes over several groups, in microseconds.
#define NTCT_POLL_USECS 50000u
// Timeouts above this many seconds count as unlimited while polling.
#define NTCT_TIMEOUT_MAX 42949672
// Most connections one wait may name.
#define NTWT_MAX 256

// Tests the non-null connections of arr (*count entries on entry); on
// return *count is the number found ready and each descriptor's ntcxdsel
// says for what (NTSEL_*). timeout: seconds, 0 tests once, negative waits
// without limit. reuse non-zero: the groups of the previous call are used
// again unchanged. 0 or -1 (the error in res, or a local record when res is
// null): 502 without any connection, 501 or 510 from building the groups.
int ntctst(nlstdgd *gd, ntcxd **arr, int *count, int timeout, ntres *res, int reuse);
// Sorts the connections into groups: 0, 501 (memory), 502 (no connection,
// or one that is not open) or 510 (a group is full).
int32_t ntctbld(nlstdgd *gd, ntcxd **arr, int count, ntcts **groups, int *ngroups, int reuse);
// Polls several groups until something is ready, a test fails or the
// timeout passes: 0 or -1.
int ntctpoll(nlstdgd *gd, ntcts *groups, int ngroups, int *ready, int timeout, ntres *res);
// Hands a wait to the adapter of every connection given: the adapter's wait
// result, or -1 with 502 (more than 256 entries, none given) or 514 (two
// adapters).
int ntwt(nlstdgd *gd, ntcxd **arr, int count, int timeout, ntres *res);

// Test hook: the call the select test makes in place of select(2); null
// restores select. Returns the previous hook.
typedef int (*sntselcall)(int nfds, fd_set *rd, fd_set *wr, fd_set *ex, struct timeval *tv);
sntselcall sntselhook(sntselcall call);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TRANSPORT_READINESS_H
