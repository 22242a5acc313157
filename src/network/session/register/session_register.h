// Listener registration: a server process (a dispatcher or a server started
// ahead of time) announces itself to one or more listeners so that they can
// hand clients to it. Each announcement is one command in name-value text,
// sent as the connect data of a session call; the listener answers in the
// data of its response, normally a refuse.
//
// A registration handle keeps, per listener, a caller handle, buffers and
// the state of the exchange. With the persistent flag the connection to a
// listener stays open and later commands travel over it as data; with the
// non-blocking flag the event layer completes the call (nsgicomp).
//
// The handle is in-memory only: field order is kept, sizes come from
// sizeof.
#ifndef MORVEX_NETWORK_SESSION_REGISTER_SESSION_REGISTER_H
#define MORVEX_NETWORK_SESSION_REGISTER_SESSION_REGISTER_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/utils/network_utils.h"
#include "network/session/global/session.h"

#ifdef __cplusplus
extern "C" {
#endif

// flags_nsgihdl and flags_nsgirinf bits.
enum {
  NSGI_DEBUG = 0x01,       // the debug command (set for one call by nsgidbg)
  NSGI_NOBLOCK = 0x02,     // non-blocking calls, completed by nsgicomp
  NSGI_QUIT = 0x04,        // the withdraw command (set for one call by nsgiunr)
  NSGI_PERSISTENT = 0x10,  // the connection to each listener stays open
};

// Results besides 0 and the session errors of an exchange.
enum {
  NSGI_NOADDR = 1,          // no listener address left to try
  NSGI_FAIL = -1,           // name-value failure or bad state
  NSGIE_NODEFAULT = 1400,   // no default listener address
  NSGIE_BADADDR = 1401,     // a listener address that does not begin with "(" or does not parse
  NSGIE_NOOWNADDR = 1402,   // no own address
  NSGIE_NOSERVICE = 1403,   // no service name
  NSGIE_NOGLOBAL = 1404,    // no network global context or global session handle
  NSGIE_NOMEM = 1405,       // out of memory
  NSGIE_BADHANDLE = 1406,   // bad handle or listener
  NSGIE_PENDING = 1407,     // a non-blocking call to that listener is under way
};

// state_nsgires.
enum {
  NSGIRES_IDLE = 0,
  NSGIRES_CALLING = 1,     // a non-blocking call is under way
  NSGIRES_PERSISTENT = 2,  // the persistent connection is open
};

// Size of each per-listener buffer: address called, command sent, reply.
enum { NSGI_BUFSIZE = 1024, NSGI_SERVID_SIZE = 16 };

// Per listener: the state of the last exchange.
typedef struct nsgires {
  int32_t res_nsgires;     // last result: 0 or an error number
  int32_t state_nsgires;   // NSGIRES_*
  int32_t curadr_nsgires;  // 1-based index of the listener address being tried
  nsres ns_nsgires;        // the listener connection's error record
  // 1 once this listener's service identifier is settled: given with the
  // registration information or read from the listener's reply.
  int32_t sid_nsgires;
} nsgires;

// Load data reported to the listeners. Null strings are kept as empty.
typedef struct nsgidat {
  uint32_t curload_nsgidat;
  uint32_t maxload_nsgidat;
  int32_t notify_nsgidat;  // shutdown notification wanted
  int32_t block_nsgidat;   // service blocked
  char *info_nsgidat;
  char *disp_nsgidat;
} nsgidat;

// Registration information given to nsgireg.
typedef struct nsgirinf {
  uint16_t flags_nsgirinf;    // NSGI_*: becomes the handle's flags
  uint16_t lsnnum_nsgirinf;   // 0: the default listener
  char **lsnadr_nsgirinf;     // listener addresses (descriptor text)
  uint8_t servid_nsgirinf[NSGI_SERVID_SIZE];  // used when byte 8 is nonzero
  char *ownadr_nsgirinf;      // own address (required)
  char *gbname_nsgirinf;      // global name (optional)
  char *serv_nsgirinf;        // service name (required)
  char *class_nsgirinf;       // service class (optional)
} nsgirinf;

// The registration handle.
typedef struct nsgihdl {
  uint16_t flags_nsgihdl;   // NSGI_*
  uint16_t lsnnum_nsgihdl;  // number of listeners
  uint16_t sucnum_nsgihdl;  // listeners that accepted the last command
  int32_t timeout_nsgihdl;  // time-out returned by a listener (DESCRIPTION/TIMEOUT)
  char **lsnadr_nsgihdl;    // per listener: its address
  nscxd *cxd_nsgihdl;       // per listener: the caller handle
  nsgires *res_nsgihdl;     // per listener: the exchange record
  nsgidat *dat_nsgihdl;     // the load data
  nlstdgd *npd_nsgihdl;     // network global context
  nsgbu *gbh_nsgihdl;       // global session handle
  char *ownadr_nsgihdl;
  char *gbname_nsgihdl;
  char *serv_nsgihdl;
  char *class_nsgihdl;
  nluid_t *servid_nsgihdl;  // per listener: service identifier
  nscnd *cnda_nsgihdl;      // per listener: address being called
  nscnd *cndo_nsgihdl;      // per listener: command sent
  nscnd *cndi_nsgihdl;      // per listener: reply received
  nsinf *info_nsgihdl;      // per listener: open parameters
  uint16_t fl_nsgihdl;      // not used by these operations
  uint16_t io_nsgihdl;
  void *coni_nsgihdl;
  // A global session handle made by nsgidbg for a one-off debug handle,
  // terminated with the handle; null otherwise.
  nsgbu *owngbh_nsgihdl;
} nsgihdl;

// Creates the handle on first use, takes new registration information and
// load data when given, and sends the current command to every listener:
// 0 when a listener took it, else the last exchange's result (the handle is
// then destroyed and *hdl cleared).
int32_t nsgireg(nsgihdl **hdl, nsgirinf *rinf, nsgidat *dat, nlstdgd *npd, nsgbu *gbl);
// Sends the withdraw command.
int32_t nsgiunr(nsgihdl **hdl);
// Sets the current load and registers again.
int32_t nsgirld(nsgihdl **hdl, uint32_t curload);
// Replaces the load data and registers again.
int32_t nsgicdat(nsgihdl **hdl, nsgidat *dat);
// Sends the debug command; without a handle a one-off handle is made for
// the given listener address and destroyed afterwards.
int32_t nsgidbg(nsgihdl **hdl, const char *lsnadr, nlstdgd *npd);
// Completes a non-blocking call when the event layer reports an outgoing
// call complete on cxd: 0, 1 (retried with the next address) or -1.
int32_t nsgicomp(nscxd *cxd);
// Destroys the handle and clears the pointer.
void nsgidsty(nsgihdl **hdl);

#ifdef __cplusplus
}

// In-memory records: only the identifier's 16 bytes have a fixed size.
static_assert(sizeof(nluid_t) == NSGI_SERVID_SIZE, "service identifier: 16 bytes");
static_assert(offsetof(nsgihdl, flags_nsgihdl) == 0, "the flags lead the handle");
static_assert(offsetof(nsgihdl, lsnadr_nsgihdl) % alignof(void *) == 0, "pointers aligned");
#endif

#endif  // MORVEX_NETWORK_SESSION_REGISTER_SESSION_REGISTER_H
