// The network interface's start-up and release. The interface keeps one
// block of state per process (niqbl) in the network global context's
// nlsgdgyt slot. The first start-up of a process counts twice, so the block
// and the global context stay for the life of the process; every later
// start-up and release only moves the count.
#ifndef MORVEX_NETWORK_INTERFACE_STARTUP_NI_STARTUP_H
#define MORVEX_NETWORK_INTERFACE_STARTUP_NI_STARTUP_H

#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/interface/prespawn/ni_prespawn.h"
#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

struct niconi;

// Flags of nigini1.
enum { NIGINI_CLIENT = 0x1 };

// Results of nigini1.
enum {
  NIGINI_NOMEM = 6403,       // the common start-up's own failures, or no memory for the block
  NIGINI_STARTFAIL = 12158,  // any other start-up failure
  NIGINI_TRACEFAIL = 12159,  // the trace could not be opened
  NIGINI_COLL512 = 12164,    // trace collection could not start
  NIGINI_COLL513 = 12165,
};

// The interface block. In memory only: sizes come from sizeof.
typedef struct niqbl {
  int32_t niqblct;   // use count
  char *niqblcd;     // the listener's connect data of the current server connection (owned)
  niqps niqblps;     // the pre-spawn record
  nsgbu *niqblns;    // the session global handle of the last open
  nscxd *niqblin;    // not used
  int32_t niqblic;   // server connections; decremented at each server disconnect
  int32_t niqblvf;   // cleared at each server disconnect
} niqbl;

// Starts the network global context and the interface block: 0, 6403,
// 12158, 12159, 12164 or 12165. conn may be null; its mode 0x4 asks for a
// thread-safe global context.
int32_t nigini1(nlstdgd **gd, uint32_t flags, const struct niconi *conn);
// Releases one use of the block and of the global context, and terminates
// the given session global (may be null): 0.
int32_t nigtrm(nlstdgd **gd, nsgbu *gbh);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_INTERFACE_STARTUP_NI_STARTUP_H
