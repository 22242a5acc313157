// The names client: its request state with the parameters it read, the
// default domain and the two local address files, and the calls the
// naming adapters use of it (qualifying names, the default domain, building
// and freeing data buffers, looking names up in the address files, and the
// release of the client).
//
// Every call takes the network global context first and gets (or creates)
// the names client context; errors are recorded on the network error stack
// under facility 8 "NNC" and returned.
//
// What this library does not build yet: the exchange with names servers
// and the message and stream pools. A request state is made without them;
// its server list holds names.preferred_servers or, without them, the
// first servers of the discovery list.
#ifndef MORVEX_NETWORK_NAMES_CLIENT_H
#define MORVEX_NETWORK_NAMES_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/nvtree/nvtree.h"
#include "network/common/params/params.h"
#include "network/names/client/names_client_context.h"
#include "network/names/data/names_data.h"

#ifdef __cplusplus
extern "C" {
#endif

// Server entries a request state holds.
#define NNCP_MAXSRV 11
// Longest address text of a server entry.
#define NNCP_MAXADDR 511
// Bytes of an address file's name, with its NUL.
#define NNCP_FILENAME 256
// Servers taken from the discovery list.
#define NNCP_DISCOVERED 5
// Centiseconds within which an address file is not checked again.
#define NNCP_RECHECK 200

// A server entry.
typedef struct nncpsrv {
  uint8_t flags_nncpsrv;      // bit 0: connection was open; bit 1: in use
  uint32_t reserved_nncpsrv;  // always 0
  uint32_t wait_nncpsrv;      // wait in centiseconds
  uint32_t sent_nncpsrv;      // time of the last send (centiseconds)
  char *addr_nncpsrv;         // the server's address text, NUL-terminated
} nncpsrv;
enum { NNCPSRV_WASOPEN = 0x01, NNCPSRV_INUSE = 0x02 };
enum { NNCP_WELLKNOWN = 0x01 };

// An address file.
typedef struct nncpadf {
  uint32_t checked_nncpadf;   // clock at the last check (centiseconds); 0: never loaded
  uint64_t mtime_nncpadf;     // the file's modification time at the last load
  nlpatab *table_nncpadf;     // its parameter table, or null
  uint32_t namelen_nncpadf;   // 0: no name could be built, the file is never read
  char name_nncpadf[NNCP_FILENAME];
} nncpadf;

// The request state.
typedef struct nncpsrvblk {
  uint8_t retries_nncpsrvblk;     // passes over the server list
  uint8_t srvcount_nncpsrvblk;    // server entries in use (0..11)
  uint16_t msgid_nncpsrvblk;      // message id of the last request
  uint32_t flags_nncpsrvblk;      // NNCP_WELLKNOWN: well-known servers appended
  int32_t anscount_nncpsrvblk;    // records of the last answers
  int32_t handed_nncpsrvblk;      // answers handed out so far
  uint32_t ttl_nncpsrvblk;        // TTL of the first answer object
  nngxdn *curdom_nncpsrvblk;      // current default domain
  nngxdn *cfgdom_nncpsrvblk;      // configured default domain
  void *lastrsp_nncpsrvblk;       // last response message, or null
  uint32_t retrytime_nncpsrvblk;  // initial retry time-out (centiseconds)
  nncpsrv srv_nncpsrvblk[NNCP_MAXSRV];
  nncpadf local_nncpsrvblk;       // the user's address file
  nncpadf system_nncpsrvblk;      // the system address file
} nncpsrvblk;

// The clock the address files are checked by (centiseconds). Tests set
// their own; null restores the system's.
typedef uint32_t (*nncpclockfn)(void);
void nncpsetclock(nncpclockfn clock);
uint32_t nncpclock(void);

// --- Context and request state ---
int32_t nncpcin_maybe_init(nlstdgd *gbl, nncpctx **ctx, uint32_t hint);
// Records NNC error without arguments and returns it.
int32_t nncpper_push_err(nlstdgd *gbl, int32_t error);
// Copies value and a NUL into the buffer; 404 (buffer length, value length
// + 1) when it does not fit.
int32_t nncpcbf_copy_buffer(nlstdgd *gbl, char *buf, size_t buflen, const char *value,
                            size_t valuelen);
// Server list: names.preferred_servers, or the discovery list.
void nncpsvi_init_srvlist(nncpctx *ctx);
// The first servers of the discovery list: the number of records read.
int32_t nncpgea_init_srvlist(nncpctx *ctx);
// The well-known servers after the others: 1 when one was added, else 0.
int32_t nncpgwa_init_srvlist(nncpctx *ctx);
int32_t nncpsai_init_srvaddr(nncpctx *ctx, void *state, uint32_t n, nlnvb *tree);

// --- Address files ---
void nncpmlf_make_local_addrfile(nncpctx *ctx, nncpsrvblk *state);
void nncpmsf_make_sys_addrfile(nncpctx *ctx, nncpsrvblk *state);
void nncpldf_load_addrfile(nncpctx *ctx, nncpadf *file);
// Looks a name up: 0 with the value in buf, 406 not found, 413 unreadable,
// 404 buffer too small.
int32_t nncplkp_lookup_addr(nncpctx *ctx, nncpadf *file, const char *name, size_t namelen,
                            char *buf, size_t buflen, size_t *valuelen);

// --- Names client interface: names and the default domain ---
int32_t nnciqdn(nlstdgd *gbl, char *buf, size_t size, size_t *len);
int32_t nnciqd1(nlstdgd *gbl, char *buf, size_t size, size_t *len, const char *domain,
                size_t domlen);
int32_t nncigdd(nlstdgd *gbl, char *buf, size_t size, size_t *len);
int32_t nncisdd(nlstdgd *gbl, const char *domain, size_t len);
int32_t nncivdn(nlstdgd *gbl, const char *text, size_t len);
int32_t nncidei(nlstdgd *gbl);

// --- Names client interface: data buffers (0 or an NNC error) ---
int32_t nnciidn(nlstdgd *gbl, const char *text, size_t len, nncidbuf **buf);
int32_t nnciitx(nlstdgd *gbl, nncistx syntax, const char *text, size_t len, nncidbuf **buf);
int32_t nnciiub(nlstdgd *gbl, const void *bytes, size_t len, nncidbuf **buf);
int32_t nnciimt(nlstdgd *gbl, uint32_t code, uint16_t flags, nncidbuf **buf);
int32_t nnciian(nlstdgd *gbl, nncidbuf **buf);
void nncifdb(nlstdgd *gbl, nncidbuf *buf);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_NAMES_CLIENT_H
