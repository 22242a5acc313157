// The break channel: one UDP endpoint per global context over which a side
// interrupts its peer out of band, the peer's break address in each service
// context, and the signals that deliver breaks.
//
// Breaks travel as one datagram holding "!" from one endpoint to the
// other. A process learns of an arriving break through SIGIO on its
// endpoint (when negotiation asked for the signals) or by polling it
// (ncrorbr); an interrupt (SIGINT) sends a break to every peer. The signal
// layer below (ncrssg*) owns the process-wide handlers; the handlers reach
// the remote-call state only through the one endpoint recorded for them.
#ifndef MORVEX_NETWORK_RPC_BRK_BREAK_CHANNEL_H
#define MORVEX_NETWORK_RPC_BRK_BREAK_CHANNEL_H

#include <stdint.h>

#include "network/rpc/common/rpc_base.h"

#ifdef __cplusplus
extern "C" {
#endif

// The break-interrupt callback: (service context, 1 after a break was sent
// on an interrupt, 0 when one arrived).
typedef void (*ncrointf)(ncroscx *scx, int32_t sent);

// The break endpoint of a global context.
typedef struct ncrosbg {
  uint8_t flg;       // 0x1 open
  const char *typ;   // "SOC"
  int32_t *xpt;      // the socket descriptor (class 2 block)
  uint16_t ept;      // the local UDP port
  ncrodes add;       // the official name of the local host
  ncrogcx *gcx;
} ncrosbg;

enum { NCROSBG_OPEN = 0x1, NCROSBS_CANNOT = 0x1 };

// A service's peer break address.
typedef struct ncrosbs {
  uint8_t flg;       // 0x1 the peer cannot take part
  uint16_t ept;      // the peer's port
  ncrodes des;       // the peer's host-name text; after resolution its address
  ncroscx *scx;
  ncrointf int_;     // the break-interrupt callback
} ncrosbs;

// Opens the endpoint (a UDP socket on a free port, with the local host's
// official name): 0 or -1.
int32_t ncrobrini(ncrosbg *sbg, ncrogcx *gcx);
// Closes an open endpoint; nothing for one that is not open.
void ncrobrtrm(ncrosbg *sbg);
// Frees a service's peer break address and sets its size to 0.
void ncrobrclr(ncroscx *scx);
// Sends a break to the service's peer: 0, or NCRO_E_NOBREAK without the
// channel, without a resolved peer address or when the datagram could not
// be sent.
uint32_t ncrosbr(ncroscx *scx);
// Polls the endpoint without waiting; when a break from a known peer is
// there, copies that peer's service context (ncrorbrsz bytes) into area.
// NCRO_E_NOBREAKPENDING without an open endpoint or an area, or when no
// break from a known peer was pending.
uint32_t ncrorbr(ncrogcx *gcx, void *area);
// The size of the area ncrorbr fills: a whole service context.
extern const uint32_t ncrorbrsz;

// Installs the break signals once per global context: SIGINT unless the
// service only receives breaks, SIGIO unless it only sends them. 0 or -1
// (nothing of this call left installed).
int32_t ncrobrssg(ncroscx *scx);
// Puts the endpoint into asynchronous mode (SIGIO on arrival) unless the
// service only sends breaks or it is so already: 0 or -1.
int32_t ncrobrasi(ncroscx *scx);
// Resolves the peer's host-name text into its socket address: 0 or -1.
int32_t ncrobrgad(ncroscx *scx);

// The peer's address once resolved (ncrosbs.des.addr, des.size 16): the
// socket address breaks go to, then every address of the peer's official
// host name, so that a sender is matched inside a signal handler without a
// name look-up.
enum { NCROBR_MAXADDR = 16 };
typedef struct ncrobrpa {
  uint8_t sin[16];                 // the IPv4 socket address (port and first address)
  uint32_t naddr;                  // addresses below
  uint32_t addr[NCROBR_MAXADDR];   // the official name's addresses, network order
} ncrobrpa;

// Socket side of the endpoint.
int32_t sncrsbrini(ncrosbg *sbg, ncrogcx *gcx);
void sncrsbrtrm(ncrosbg *sbg);
int32_t sncrsbrasi(ncrosbg *sbg, int32_t on);
int32_t sncrsbrgad(ncrosbs *sbs, ncrogcx *gcx);
int32_t sncrsbrsbr(ncrosbg *sbg, ncrosbs *sbs);
int32_t sncrsbrrbr(ncrosbg *sbg, void *area);
// 1 when the sender (a 16-byte IPv4 socket address) is the service's peer.
int32_t sncrsbrmbr(const ncrosbs *sbs, const void *sender);
// The callback the signal handler runs.
void sncrsbrcbf(int32_t sig);

// --- The signal layer ---
// Kinds of signal: I/O (SIGIO) and interrupt (SIGINT).
enum { NCRSSG_IO = 1, NCRSSG_INT = 2 };
// Results: 4 an unknown kind or a number above 32, 5 the system refused,
// 6 SIGINT is owned by another handler.
enum { NCRSSG_E_KIND = 4, NCRSSG_E_SYSTEM = 5, NCRSSG_E_OWNED = 6, NCRSSG_MAXSIG = 32 };
typedef void (*ncrssgfn)(int32_t sig);

// Each takes the kind and a signal number (0: the kind's own signal).
int32_t ncrssgset(int32_t kind, int32_t sig, ncrssgfn callback);
int32_t ncrssgdfl(int32_t kind, int32_t sig);
int32_t ncrssgign(int32_t kind, int32_t sig);
int32_t ncrssghld(int32_t kind, int32_t sig);
int32_t ncrssgrls(int32_t kind, int32_t sig);
// 1 when the layer would refuse the kind and number, else 0.
int32_t ncrssgtst(int32_t kind, int32_t sig);
// Records the endpoint the handlers use unless one is recorded; clears it
// (only when it is the one recorded).
void ncrssgcbi(ncrosbg *sbg);
void ncrssgfcb(ncrosbg *sbg);
// The endpoint the handlers use, or null.
ncrosbg *ncrssg_endpoint(void);
// What the handler does for a signal: SIGINT sends a break to every peer,
// SIGIO takes one arriving break to its service's callback.
void ncrssguhl(int32_t sig);

// Operating-system side.
int32_t sncrssgsig(int32_t kind);
void sncrssgih(int sig);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_BRK_BREAK_CHANNEL_H
