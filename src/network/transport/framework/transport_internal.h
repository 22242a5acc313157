// Helpers the transport framework and its built-in adapters share: result
// records, the trace line, and bounded text copies.
#ifndef MORVEX_NETWORK_TRANSPORT_FRAMEWORK_TRANSPORT_INTERNAL_H
#define MORVEX_NETWORK_TRANSPORT_FRAMEWORK_TRANSPORT_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "network/common/trace/trace.h"
#include "network/transport/framework/transport.h"

// Function names of the transport's trace lines (facility 37, "nlt").
enum {
  NTFN_PAFIND = 3000,
  NTFN_CONN = 3001,
  NTFN_ACBND = 3002,
  NTFN_TCPCON = 3003,
  NTFN_TCPCNP = 3004,
  NTFN_TCPCNR = 3005,
  NTFN_TCPDISC = 3006,
  NTFN_TCPCTL = 3007,
  NTFN_IPCCON = 3010,   // local-socket IPC
  NTFN_IPCCNP = 3011,
  NTFN_BEQCON = 3020,   // bequeath
  NTFN_BEQCALL = 3021,
  NTFN_BEQINH = 3022,
  NTFN_VLIN = 3500,     // valid-node checking
  NTFN_VLDYL = 3501,
  NTFN_VLLT = 3502,
  NTFN_VLLHS = 3503,
  NTFN_VLSER = 3504,
  NTFN_SELTST = 3520,   // readiness test and wait
  NTFN_CTST = 3521,
  NTFN_WT = 3522,
};

// A descriptor's result record: the one it was given, else its built-in
// one, which then becomes its record.
static inline ntres *ntcxdresult(ntcxd *cxd) {
  if (cxd->ntcxdres == nullptr) cxd->ntcxdres = &cxd->ntcxdrsl;
  return cxd->ntcxdres;
}

// Clears a result record.
static inline void ntresclr(ntres *res) {
  if (res != nullptr) memset(res, 0, sizeof *res);
}

// Fills a result record: {operation, error, operating-system error, extra 0}.
static inline void ntresset(ntres *res, int32_t op, int32_t error, int32_t oserr) {
  if (res == nullptr) return;
  res->ntresop = op;
  res->ntresnt[0] = error;
  res->ntresnt[1] = oserr;
  res->ntresnt[2] = 0;
}

// The more-data poll of a single descriptor: 2 when input waits, else 0.
// A zero-time poll sees descriptors of any number (a select set would miss
// those above its size).
int ntpollrd(int fd);

// One trace line "<function>: <text>" at the given level when the
// process trace is on; never fails its caller.
void nttrc(nlstdgd *gd, uint32_t function, uint32_t level, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

#endif  // MORVEX_NETWORK_TRANSPORT_FRAMEWORK_TRANSPORT_INTERNAL_H
