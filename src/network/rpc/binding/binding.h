// Bindings: what a service context is created from. A binding names either
// a stream back-end with its argument, or an address to resolve first
// ("RSLV"), or a list of addresses ("LIST"), one service context per
// address. The caller's binding context is copied into the service.
//
// "RSLV" bindings resolve socket addresses into "SOC" bindings and every
// other address through the session layer into "QRM" bindings; a "LIST"
// binding makes one service per address of its list.
#ifndef MORVEX_NETWORK_RPC_BINDING_BINDING_H
#define MORVEX_NETWORK_RPC_BINDING_BINDING_H

#include <stdint.h>

#include "network/rpc/common/rpc_base.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nsinf;
struct naconinfo;
struct nscnd;
struct ncrospm;

// Binding flags (ncrobcx.flg).
enum {
  NCROB_AGREED = 0x1,          // the version is agreed already (vsn)
  NCROB_DATAGRAM = 0x2,        // datagram binding; add holds the peer address
  NCROB_CLIENT = 0x4,          // connect as client
  NCROB_SERVE_ONE = 0x8,       // listen, accept one connection, keep it
  NCROB_INHERIT = 0x10,        // take over an inherited session connection
  NCROB_LISTEN = 0x20,         // create a listening endpoint only
  NCROB_ACCEPT = 0x40,         // accept one connection on the endpoint in xpt
  NCROB_OWN_NSINF = 0x80,      // use the caller's session connect information
  NCROB_NSINF_DEFAULT = 0x100,
  NCROB_OWNS_ENDPOINT = 0x400, // the service releases the transport endpoint
  NCROB_TRACE = 0x800,         // open the remote-call trace
  NCROB_NAINF_OPTION = 0x1000,
  NCROB_OWN_NAINF = 0x2000,    // use the caller's security connect data
  NCROB_OWN_CDATA = 0x4000,    // use the caller's connect data records
  NCROB_OPTION_10 = 0x8000,
  NCROB_PARTIAL = 0x10000,     // the address was partial; cleared on first use
  NCROB_LIST_ALL = 0x20000,    // address list: every address must succeed
  NCROB_LIST_EVERY = 0x40000,  // address list: connect every address
  NCROB_CONNECT_2000 = 0x80000,
};

// Caller-supplied session connect information, security connect data and
// outgoing/incoming connect data records.
typedef struct ncroqrm {
  struct nsinf *nsinf;
  struct naconinfo *nainf;
  struct nscnd *nscdo;
  struct nscnd *nscdi;
} ncroqrm;

// The address-list state of a "LIST" binding.
typedef struct ncrolist {
  uint32_t nscx;   // service contexts wanted; those created once done
  uint32_t nent;   // entries
  uint32_t nadd;   // distinct entries
  uint32_t nsuc;   // successful connections
  uint32_t next;   // next entry
  uint32_t state;  // 0 set-up, 1 create bindings, 3 wait, 4 done, 5 failed
  char **fra;      // nent address texts of at most 256 characters
  uint16_t flg;
} ncrolist;

// A binding context.
typedef struct ncrobcx {
  const char *typ;        // "RSLV", "LIST", "RDZV" or a back-end name
  void *xpt;              // the address text, or the back-end's argument
  uint32_t flg;           // NCROB_* flags
  ncrodes add;            // a datagram binding's peer transport address
  ncroqrm qrm;
  ncrolist list;
  char *rslv_addr_str;    // a listening endpoint's address, from resolution
  ncrovsn vsn;            // the agreed version (with NCROB_AGREED)
} ncrobcx;

// The address-list path of service creation: out is an array of services,
// one per address the list connects (bcx->list.nscx of them once done): 0,
// or NCRO_E_LIST with every service it made destroyed.
uint32_t ncro_list_services(ncrogcx *gcx, ncroscx **out, const void *spm, ncrobcx *bcx);
// Resolves an "RSLV" binding into a stream binding in *out: 0 or -1. When
// the parameters ask for a blocking notification, spm->nbl becomes the one
// for the resolved endpoint (ncrorsb or ncrortb).
int32_t ncrorn(ncrogcx *gcx, struct ncrospm *spm, const ncrobcx *in, ncrobcx *out);
// Blocking notifications of resolved endpoints (flag 1: the caller runs on
// its own, the endpoint does not block; 0: the layer is about to wait):
// ncrorsb switches a "SOC" binding's socket, ncrortb a "QRM" binding's
// session connection.
void ncrorsb(ncroscx *scx, int32_t flag);
void ncrortb(ncroscx *scx, int32_t flag);
// Releases what resolution made: for a service, the transport endpoint its
// binding owns; for null, the global context's resolution resources.
void ncrorr(ncrogcx *gcx, ncroscx *scx);
// Opens the remote-call trace when flags (binding flags) ask for it and
// the network global context has none: 0 (a trace that cannot be set up
// stays off), or NCRO_E_NOTAVAIL without a network global context.
uint32_t ncrori(ncrogcx *gcx, uint32_t flags);
// Closes the remote-call trace that ncrori opened, if any.
void ncro_trace_close(ncrogcx *gcx);
// Sends one call (pid, an ncropid without out-results) to every address of
// a list, its in-arguments put by callback (an ncrocbf) with arg: 0 when at
// least one call went out.
uint32_t ncromlc(ncrogcx *gcx, const char *list, void *pid, void *callback, void *arg);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_BINDING_BINDING_H
