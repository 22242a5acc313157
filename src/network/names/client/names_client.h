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
// The request state's server list holds names.preferred_servers or,
// without them, the first servers of the discovery list. A request message
// built in the context's message pool is sent to those servers in turn
// (nncpsrq_send_request) over the context's pool of names streams; the
// last response stays in the request state for the caller to read.
#ifndef MORVEX_NETWORK_NAMES_CLIENT_H
#define MORVEX_NETWORK_NAMES_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/common/nvtree/nvtree.h"
#include "network/common/params/params.h"
#include "network/names/client/names_client_context.h"
#include "network/names/data/names_data.h"
#include "network/names/message/names_message.h"
#include "network/names/stream/names_stream.h"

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
// Stream slots when names.max_open_connections is absent (at least the
// server count), and its accepted range.
#define NNCP_OPENCONN 10
#define NNCP_OPENCONN_MIN 3
#define NNCP_OPENCONN_MAX 64
// Message pool start size when names.message_pool_start_size is absent or
// refused: below the accepted range, and used as it is.
#define NNCP_MSGPOOL 2
#define NNCP_MSGPOOL_MIN 3
#define NNCP_MSGPOOL_MAX 256

// A server entry.
typedef struct nncpsrv {
  uint8_t flags_nncpsrv;      // bit 0: connection was open; bit 1: in use
  uint32_t reserved_nncpsrv;  // always 0
  uint32_t wait_nncpsrv;      // wait in centiseconds
  uint32_t sent_nncpsrv;      // time of the last send (centiseconds)
  nngsaddr addr_nncpsrv;      // the server's address text (NUL-terminated)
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
  nngtms *lastrsp_nncpsrvblk;     // last response message, or null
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

// Answer flags set by nncpsrq_send_request (other bits are left alone).
enum {
  NNCP_ANS_AUTH = 0x01,   // the response had the AuthoritativeAnswer flag
  NNCP_ANS_THIRD = 0x02,  // the response's third object array is non-empty
};
// Internal result: the response belonged to another request; never returned.
enum { NNCP_STALE = 500 };

// NNC results of the exchange (the server's codes map onto them through
// nncpm2a).
enum {
  NNCE_NORESPONSE = 405,   // no usable response, or an error that is not a stream failure
  NNCE_CNAMELOOP = 407,
  NNCE_NODATA = 408,       // no data of the requested types
  NNCE_SRVFAIL = 409,      // server failure or no answer in time
  NNCE_BADSRVADDR = 410,   // bad names server address
  NNCE_NAMEEXISTS = 417,
  NNCE_NOTLEAF = 418,
  NNCE_NOTAUTH = 419,
  NNCE_NOTALLOWED = 420,
  NNCE_METAVIOL = 425,
  NNCE_VERSKEW = 427,
  NNCE_SRVOTHER = 430,
};
// The engine's result for each response result code 0..12.
extern const int32_t nncpm2a[NNGT_MAXRC + 1];

// --- The exchange ---
// Sends a request message to the servers and waits for the answer: 0 or an
// error number (recorded). cname may be null; ansflags gets NNCP_ANS_ bits.
int32_t nncpsrq_send_request(nncpctx *ctx, nngtms *msg, char *cname, size_t cnamesize,
                             size_t *cnamelen, uint8_t *ansflags);
// Reads one response from a stream: 0, NNCP_STALE, 405, 408 or a mapped
// result code.
int32_t nncprsp_read_rsp(nncpctx *ctx, nngsstrm *stream, nngtms *request, char *cname,
                         size_t cnamesize, size_t *cnamelen, uint8_t *ansflags);
// Centiseconds the exchange waits for a server's response: twice the
// entry's wait, 1 when that is 0.
uint32_t nncpwait_response_wait(const nncpsrv *server);
// Copies the canonical name of a response into cname (cut to cnamesize - 1
// characters, with a NUL).
void nncpccn_maybe_copy_cname(nncpctx *ctx, const nngtms *rsp, char *cname, size_t cnamesize,
                              size_t *cnamelen);
// 1 when the object holds a record without the NACK flag of the given type.
int32_t nncprio_rr_in_objp(nncpctx *ctx, const nngtobj *object, const nngrrtyp *type);
// Fills an RR type entry from a type name: 1, or 0 when the name is not
// valid domain text. Null or empty gives [any]; a built-in name its code;
// any other name code 7 with a copy of the name (owned by the entry).
int32_t nncpnty_new_rrtype(nncpctx *ctx, const char *name, size_t len, nngrrtyp *type);
// Fills a client record from a message record; the data is not copied.
void nncpcpr_copy_rr(nncirr *out, const nngrr *record);

// --- Address files ---
void nncpmlf_make_local_addrfile(nncpctx *ctx, nncpsrvblk *state);
void nncpmsf_make_sys_addrfile(nncpctx *ctx, nncpsrvblk *state);
void nncpldf_load_addrfile(nncpctx *ctx, nncpadf *file);
// The parameter table's dump: the client reads its parameters straight into
// its context and keeps no table of them, so there is nothing to print.
void nncpdpt_dump_ptable(void);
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
