// Records shared by the network security services: the per-connection
// security context, the connection information exchanged with the session
// and remote-call layers, and the process-wide security global. The
// framework that creates and drives them is built on top of these; the
// negotiation codec and the small security helpers only read and write the
// fields named here.
#ifndef MORVEX_NETWORK_SECURITY_RECORDS_H
#define MORVEX_NETWORK_SECURITY_RECORDS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "nls/boot/nls_context.h"
#include "nls/handles/language_handle.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Release number of every security service and of the negotiation packet.
#define NA_RELEASE 0x08005000u

// Service ids as they travel on the wire.
enum {
  NA_SVC_AUTHENTICATION = 1,
  NA_SVC_ENCRYPTION = 2,
  NA_SVC_CHECKSUM = 3,
  NA_SVC_SUPERVISOR = 4,
};

// Rows of the service table.
#define nasvcnum 4

// Eye-catchers and progress words.
enum : uint32_t {
  NACTX_EYE = 0xFEEDBACCu,
  NACTX_PROGRESS_INIT = 0x654321u,     // while the context is being set up
  NACTX_PROGRESS_READY = 0x6543A8u,    // set up
  NACTX_PROGRESS_RECEIVING = 0x12345u, // the codec's first receive is running
  NACTX_PROGRESS_RECEIVED = 0x587329u, // ... and returned
  NACTX_PROGRESS_SENDING = 0xEDCBA0u,  // the codec's send is running
  NACTX_PROGRESS_SENT = 0xEDA986u,     // ... and returned
};

// Error numbers of the security services.
enum {
  NAE_PARAM_LOOKUP = 2503,    // a parameter lookup failed for another reason
  NAE_LIST_COUNT = 2504,      // a list-count lookup failed for another reason
  NAE_BAD_TYPE = 2511,        // a data type code above 7 (or an unsupported element type)
  NAE_TYPE_MISMATCH = 2513,   // a value of another type than the one asked for
  NAE_BAD_MAGIC = 2514,       // packet or array magic is not DE AD BE EF
  NAE_NO_DATA = 2516,         // no (further) value for the service
  NAE_INTERNAL_FIRST = 2501,  // internal numbers, reported outside as 12699
  NAE_INTERNAL_LAST = 3500,
  NAE_NO_MEMORY = 12634,
  NAE_SEND_FAILED = 12636,
  NAE_RECEIVE_FAILED = 12637,
  NAE_PARAM_NOT_FOUND = 12645,
  NAE_PARAM_NOT_BOOLEAN = 12646,
  NAE_PARAM_NOT_LIST = 12648,
  NAE_NAME_CONVERSION = 12665,
  NAE_INTERNAL = 12699,       // an internal error, or a malformed packet
};

struct nauthtab;

// Connection information: zeroed by the caller, filled from the
// connection's data and copied into the security context. The fields that
// only the authentication service reads join this record with it.
typedef struct naconinfo {
  char *protocol_naconinfo;       // transport protocol name
  uint32_t protocol_len_naconinfo;
  uint32_t protauth_naconinfo;    // 0, or 2048 when the transport authenticates
  uint32_t tflags_naconinfo;      // transport flags
  uint32_t disabled_naconinfo;    // non-zero: security disabled for this connection
  uint32_t nosupervisor_naconinfo;// non-zero: the peer has no supervisor
  uint32_t required_naconinfo;    // out
  uint32_t wanted_naconinfo;      // out
  uint32_t inuse_naconinfo;       // out
  uint32_t mode_naconinfo;        // 0x8765 synchronous, 0xDBEF asynchronous, 0 = synchronous
  uint32_t proxy_kind_naconinfo;
  uint32_t proxy_value_naconinfo;
  void *inbound_naconinfo;        // outbound proxy: the inbound connection's nactx
  const struct nauthtab *adtab_naconinfo; // adapter table handed in, or null for the default
  int32_t adcount_naconinfo;      // its rows
  uint32_t tflags2_naconinfo;     // second transport flag (transport capability 0x2000)
  uint32_t srvsrv_naconinfo;      // non-zero: a server connecting on behalf of a client
  void *userinfo1_naconinfo;      // first user-information buffer
  uint32_t userinfo1_len_naconinfo;
  void *userinfo2_naconinfo;      // second user-information buffer
  uint32_t userinfo2_len_naconinfo;
  uint32_t condata_len_naconinfo; // connect data: length, then text
  char *condata_naconinfo;
} naconinfo;

// A service's entry in the context's service list.
typedef struct nasvclevel {
  uint16_t id_nasvclevel;
  uint16_t level_nasvclevel;  // 1 available, 2 wanted, 3 required
} nasvclevel;

struct nacomctx;
struct nasvc;
struct nagbl;

// The security context of one connection (zero-filled at creation).
typedef struct nactx {
  uint32_t eye_nactx;             // NACTX_EYE
  uint32_t release_nactx;         // NA_RELEASE
  uint32_t role_nactx;            // 0 client, 1 server
  uint32_t proxy_nactx;           // 0 standard, 1 or 2 outbound proxy
  uint8_t conid_nactx[8];         // connection id (set by the supervisor)
  nlstdgd *gd_nactx;              // network global context
  struct nagbl *gbl_nactx;        // process-wide security global
  char *protocol_nactx;           // private copy of the protocol name
  uint32_t protocol_len_nactx;
  uint32_t protauth_nactx;        // protocol-authentication value
  uint32_t wanted_nactx;          // at least one service wants to run
  uint32_t required_nactx;        // at least one service must run
  nasvclevel *svclist_nactx;      // nasvcnum entries
  uint32_t svccount_nactx;        // entries in svclist_nactx
  void *absent_nactx;             // absent-service list kept by the supervisor
  uint32_t absent_count_nactx;
  uint32_t round_nactx;           // negotiation steps taken
  uint32_t done_nactx;            // services that reported done
  uint32_t inuse_nactx;           // encryption or checksumming active
  uint8_t *key_nactx;             // session key (inline_key_nactx when short)
  uint32_t key_len_nactx;
  uint8_t inline_key_nactx[4];
  naconinfo info_nactx;           // copy of the caller's information record
  const struct nasvc **active_nactx; // rows taking part in this connection
  uint32_t active_count_nactx;
  uint32_t progress_nactx;        // NACTX_PROGRESS_*
  uint32_t mode_nactx;            // connection mode in force
  struct nacomctx *nacom_nactx;   // negotiation context
  void *nas_nactx;                // supervisor state
  void *nau_nactx;                // authentication context
  void *crypto_nactx;             // shared crypto record
  void *cksum_nactx;              // checksum context
  void *encr_nactx;               // encryption context
  void *cdtree_nactx;             // name-value tree of the connect data
  lxstp protname_nactx;           // name string over protocol_nactx
  char *condata_nactx;            // private copy of the connect data
  uint32_t condata_len_nactx;
} nactx;

// The default trace callback's form: (data, level, message id, message
// number, id text, format text, arguments).
typedef void (*natrcbf)(void *data, int32_t level, int32_t msgid, int32_t msgnum,
                        const char *idtext, const char *format, va_list args);

struct nlemf;

// The process-wide security global (zero-filled), hung in the network
// global context's na_nlstdgd.
typedef struct nagbl {
  int32_t langid_nagbl;           // language id
  void **nlsgbl_nagbl;            // NLS object table
  nlstdgd *gd_nagbl;              // network global context
  int32_t users_nagbl;            // use count
  struct nlemf *trcfac_nagbl;     // trace message facility, or null
  void *nau_nagbl;                // the authentication service's global part
  int32_t trclevel_nagbl;         // trace level
  natrcbf trccb_nagbl;            // trace callback
  void *trccbdata_nagbl;          // its data
  lxhnd handle_nagbl;             // language handle (client character set)
  lxglo nlsctx_nagbl;             // NLS call context
} nagbl;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_SECURITY_RECORDS_H
