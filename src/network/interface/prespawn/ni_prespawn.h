// Pre-spawned dedicated servers: a server process that the listener started
// ahead of time listens on a free port of the listener's address, registers
// that endpoint with the listener, and waits for the client the listener
// hands it. After each client it asks the listener whether to stay.
//
// The record lives inside the interface block (niqbl) of the process, so it
// outlives each connection the server serves. In memory only: field order
// is kept, sizes come from sizeof.
#ifndef MORVEX_NETWORK_INTERFACE_PRESPAWN_NI_PRESPAWN_H
#define MORVEX_NETWORK_INTERFACE_PRESPAWN_NI_PRESPAWN_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/session/global/session.h"
#include "network/session/register/session_register.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nictx;

// initflag_niqps bits.
enum {
  NIQPS_REGISTERED = 0x01,  // registered with the listener
  NIQPS_TIMEDOUT = 0x04,    // the idle wait timed out
  NIQPS_IDLEARMED = 0x08,   // an idle timeout is armed for the next wait
  NIQPS_ENDAFTER = 0x10,    // the listener asks this server to end after its client
};

// Results shared with the open and the disconnect.
enum {
  NIQPS_STAY = 6420,       // niqpsds: stay for the next client
  NIQPS_RELOADFAIL = -1,   // niqpsds: the listener's registration could not be read
};

// Room for the printed listener address (and its partial form).
#define NIQPS_ADDRSIZE 1010u

// The pre-spawn record.
typedef struct niqps {
  uint16_t initflag_niqps;   // NIQPS_*
  uint32_t lsnaddl_niqps;    // length of lsnadd_niqps
  char *lsnadd_niqps;        // the listener's address (owned, NUL-terminated)
  void *osd_niqps;           // not used
  void *niqpstm;             // not used
  uint8_t srvid_niqps[NSGI_SERVID_SIZE];  // handler identifier from the listener
  uint32_t niqpstimeout;     // idle timeout in minutes, 0 none
  nscxd lsncxd_niqps;        // this server's listening endpoint
  nsgihdl *nsgihdl_niqps;    // the registration with the listener
  nsgidat nsgidat_niqps;     // the load data reported to the listener
} niqps;

// Registers on the first call and waits for the next client: 0 (a client
// was accepted into cxd), 6403, 6413 or 12153 (end this server). ctx may
// be null. lsndata receives the listener's connect data of the client.
int32_t niqpsini(struct nictx *ctx, nlstdgd *gd, niqps *ps, const char *cstr, size_t cstrlen,
                 nscxd *cxd, nscnd *lsndata, nsinf *info);
// Unregisters and releases the listening endpoint.
void niqpsptrm(nlstdgd *gd, niqps *ps);
// After a client disconnected: 0 end, 6420 stay, -1 the registration could
// not be reloaded.
int32_t niqpsds(nlstdgd *gd, niqps *ps);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_INTERFACE_PRESPAWN_NI_PRESPAWN_H
