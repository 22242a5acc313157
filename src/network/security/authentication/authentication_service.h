// The authentication service's records: the process-wide part kept in the
// security global (naugbl), the per-connection context (nauctx), the
// adapter tables (rows of nauthtab) and the operation vector an adapter's
// entry function installs (naufuncvec), with the records the requests on
// a negotiated connection hand to the adapters.
//
// An adapter is reached only through a table row: entry(context, info,
// info length) installs its vector and private context and returns 1, 0
// (failure, reported as 12640) or an error number. Every vector operation
// returns 1 for success, 0 for a failure the caller turns into its own
// error number, or any other value, which is passed on as the error. A
// null slot is an operation the adapter does not have.
//
// Name strings (lxstp) refer to their text. Where the context says a text
// is owned, it was made by nam_ngmcso and is freed through lxstpbeg.
#ifndef MORVEX_NETWORK_SECURITY_AUTHENTICATION_SERVICE_H
#define MORVEX_NETWORK_SECURITY_AUTHENTICATION_SERVICE_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/context/global_context.h"
#include "network/security/common/security_records.h"
#include "network/security/common/service_table.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

struct nauctx;
struct nacomctx;

// Size of the cached user name's own buffer.
#define NAU_USERBUF_LEN 30u
// Roles the client-role gathering keeps at most.
#define NAU_MAX_ROLES 255u

// Connect states (client 1, 2, 9, 3, 4; server 5, 8, 6, 7; both end in 10).
enum {
  NAU_ST_CLIENT_START = 1,
  NAU_ST_CLIENT_WAIT = 2,
  NAU_ST_CLIENT_CRED = 3,
  NAU_ST_CLIENT_CHECK_SERVER = 4,
  NAU_ST_SERVER_START = 5,
  NAU_ST_SERVER_VALIDATE = 6,
  NAU_ST_SERVER_CRED = 7,
  NAU_ST_SERVER_WAIT_INFO = 8,
  NAU_ST_CLIENT_SEND_INFO = 9,
  NAU_ST_DONE = 10,
};

// Connection types.
enum : uint16_t {
  NAU_CONN_CLIENT_SERVER = 0xE0E1u,
  NAU_CONN_SERVER_SERVER = 0xE0E2u,
};

// Statuses of the authentication block.
enum : uint32_t {
  NAU_STS_OPTIONAL = 0xFCFFu,     // client offers adapters, not required
  NAU_STS_REQUIRED = 0xFDFFu,     // client offers adapters, required
  NAU_STS_NO_ADAPTERS = 0xFEFFu,  // none present, or authentication disabled
  NAU_STS_PROXY = 0xF8FFu,        // unauthenticated proxy connection
  NAU_STS_CHOSEN = 0xFAFFu,       // server chose an adapter; type and name follow
  NAU_STS_NONE = 0xFBFFu,         // server chose none
};

// Adapter types (of a selected adapter and of adapter list entries).
enum : uint8_t {
  NAU_TYPE_NONE = 0,
  NAU_TYPE_ADAPTER = 1,
  NAU_TYPE_PROTOCOL = 2,  // the transport protocol vouches for the client
};

// Server authentication modes: configured and exchanged; after the
// exchange only IN_USE (0) and NOT_IN_USE (2) remain.
enum {
  NAU_SA_REQUIRED = 0,
  NAU_SA_REQUESTED = 1,
  NAU_SA_DISABLED = 2,
  NAU_SA_ACCEPTED = 3,
  NAU_SA_IN_USE = 0,
  NAU_SA_NOT_IN_USE = 2,
};

// Service-list modes of the configuration.
enum {
  NAU_LIST_NONE = 0,     // the single value "NONE"
  NAU_LIST_ALL = 1,      // the single value "ALL"
  NAU_LIST_NAMES = 2,    // an explicit list
  NAU_LIST_ABSENT = 3,   // parameter absent or empty
};

// Peer versions that change the adapter-information exchange: above the
// first the peer exchanges adapter info, from the second on the server
// authentication mode.
#define NAU_VERSION_ADAPTER_INFO 0x01001000u
#define NAU_VERSION_SERVER_AUTH 0x02303000u

// Adapter control request: does the adapter support server
// authentication (no argument).
#define NAU_CTL_SERVER_AUTH 6
// Name requests (argument a nauname2) and role list requests (argument a
// naurolerec).
enum {
  NAU_CTL_CLIENT_NAMES = 7,
  NAU_CTL_PEER_NAME = 8,
  NAU_CTL_SERVER_NAME = 9,
  NAU_CTL_CLIENT_ROLES = 10,
  NAU_CTL_PEER_ROLES = 11,
  NAU_CTL_SERVER_ROLES = 12,
  NAU_CTL_SM_SIZE = 13,       // out: uint32_t size of the shared-memory block
  NAU_CTL_SM_FILL = 14,       // in/out: 32-bit host-order capacity, then the block
  NAU_CTL_PRIVILEGE = 15,     // naupriv
};

// A privilege check by user name (control request 15).
typedef struct naupriv {
  const lxstp *user_naupriv;
  const lxstp *first_naupriv;
  int32_t kind_naupriv;
  int32_t *out_naupriv;
} naupriv;

// Records the requests hand to adapters.
// A pair of names (control requests 7 to 9).
typedef struct nauname2 {
  lxstp first_nauname2;
  lxstp second_nauname2;
} nauname2;

// One role: its name and two flags.
typedef struct naurole {
  lxstp name_naurole;
  int32_t default_naurole;
  int32_t admin_naurole;
} naurole;

// A role list (control requests 10 to 12): client name, second name (the
// database), the roles and their count. The roles array is the
// requester's to free.
typedef struct naurolerec {
  lxstp client_naurolerec;
  lxstp second_naurolerec;
  naurole *roles_naurolerec;
  uint32_t count_naurolerec;
} naurolerec;

// One step of a role fetch (slot 11): the adapter puts the next role's
// name into *buf_naurfrec (an empty text ends the list) and its flags.
typedef struct naurfrec {
  lxstp client_naurfrec;
  lxstp role_naurfrec;      // the fetched role
  lxstp database_naurfrec;
  lxstp fourth_naurfrec;
  nlstrret *buf_naurfrec;
  int32_t default_naurfrec;
  int32_t admin_naurfrec;
} naurfrec;

// The adapter operation vector: 22 slots in this order.
typedef int32_t (*nauinitf)(struct nauctx *ctx);                                  // 0
typedef int32_t (*nauadinfof)(struct nauctx *ctx, uint32_t *version, uint32_t *info);  // 1
typedef int32_t (*naustepf)(struct nauctx *ctx, int32_t *done);                   // 4, 5, 20, 21
typedef int32_t (*nauctlf)(struct nauctx *ctx, int32_t request, void *arg);       // 6
typedef int32_t (*naucnvf)(struct nauctx *ctx, int32_t arg);                      // 7
typedef int32_t (*nausimplef)(struct nauctx *ctx);                                // 8, 12, 18, 19
// 9 logon: the cached user name (null when none), first, second and third
// names, out flag, int argument, and (when no user name is cached) a
// buffer for the user name the adapter logged on.
typedef int32_t (*naulogonf)(struct nauctx *ctx, const lxstp *user, const lxstp *first,
                             const lxstp *second, const lxstp *third, int32_t *flag,
                             int32_t arg, nlstrret *userbuf);
typedef int32_t (*nauusernamef)(struct nauctx *ctx, nlstrret *buf);              // 10
typedef int32_t (*naurolefetchf)(struct nauctx *ctx, naurfrec *rec);              // 11
// 13 role privilege check: database, user, role, password (null: none),
// out granted.
typedef int32_t (*naurolecheckf)(struct nauctx *ctx, const lxstp *database, const lxstp *user,
                                 const lxstp *role, const lxstp *password, int32_t *granted);
// 14 privilege check: first value, the cached client name, int value, out.
typedef int32_t (*naucheckf)(struct nauctx *ctx, const lxstp *first, const lxstp *client,
                             int32_t value, int32_t *out);
typedef int32_t (*nauproxyf)(struct nauctx *ctx, int32_t *present);               // 15
typedef int32_t (*nausavef)(struct nauctx *ctx, naallocf alloc, void *data,       // 16
                            void **saved);
typedef int32_t (*naufreef)(struct nauctx *ctx, nafreef release, void *data,       // 17
                            void *saved);

typedef struct naufuncvec {
  nauinitf init_naufuncvec;           // 0  (0 gives 12641)
  nauadinfof adinfo_naufuncvec;       // 1  (result ignored)
  void (*spare2_naufuncvec)(void);    // 2
  void (*spare3_naufuncvec)(void);    // 3
  naustepf get_naufuncvec;            // 4  client credentials (12638)
  naustepf validate_naufuncvec;       // 5  server validation (12631)
  nauctlf control_naufuncvec;         // 6  (12653)
  naucnvf convert_naufuncvec;         // 7  (12654)
  nausimplef disconnect_naufuncvec;   // 8  (logged only)
  naulogonf logon_naufuncvec;         // 9  (12672)
  nauusernamef username_naufuncvec;   // 10 (12631)
  naurolefetchf rolefetch_naufuncvec; // 11 (12632)
  nausimplef roleclose_naufuncvec;    // 12 (ignored)
  naurolecheckf rolecheck_naufuncvec; // 13 (12655)
  naucheckf privilege_naufuncvec;     // 14 (2524)
  nauproxyf proxy_naufuncvec;         // 15 (12662)
  nausavef save_naufuncvec;           // 16 (12671)
  naufreef free_naufuncvec;           // 17 (ignored)
  nausimplef userinfo_naufuncvec;     // 18 (2529)
  nausimplef usertype_naufuncvec;     // 19 (2530)
  naustepf sacred_naufuncvec;         // 20 server side of server authentication (12638)
  naustepf sacheck_naufuncvec;        // 21 client side of server authentication (12631)
} naufuncvec;

// An adapter's entry function.
typedef int32_t (*nauentryf)(struct nauctx *ctx, const void *info, int32_t infolen);

// One row of an adapter table. A table ends with a row named
// "DO NOT REMOVE" (not counted) whose other fields are zero or empty.
typedef struct nauthtab {
  const char *name_nauthtab;
  int32_t namelen_nauthtab;
  nauentryf entry_nauthtab;
  const void *info_nauthtab;
  int32_t infolen_nauthtab;
  const char *prefix_nauthtab;
  const char *entryname_nauthtab;
} nauthtab;

// The built-in tables and their row counts: nautab holds the
// security-server adapter, nautab0 none, nautab1 to nautab3 one to three
// instances of the test adapter (for callers that hand them in).
extern const nauthtab nautab[];
extern const int32_t nautabnum;
extern const nauthtab nautab0[];
extern const int32_t nautabznum;
extern const nauthtab nautab1[];
extern const int32_t nautabonum;
extern const nauthtab nautab2[];
extern const int32_t nautabtnum;
extern const nauthtab nautab3[];
extern const int32_t nautabhnum;
// The test adapter's variant words (rows TEST1, TEST2, TEST3).
extern const int32_t nautan1info;
extern const int32_t nautan2info;
extern const int32_t nautan3info;

// Entry functions of the built-in rows.
int32_t nauzavkf(struct nauctx *ctx, const void *info, int32_t infolen);
int32_t nautest(struct nauctx *ctx, const void *info, int32_t infolen);

// A service list ("wirlex.authentication_services", or a private one from
// the connect descriptor).
typedef struct nausvcl {
  int32_t mode_nausvcl;        // NAU_LIST_*
  uint32_t count_nausvcl;      // values
  lxstp *names_nausvcl;        // count_nausvcl name strings (owned texts), or null
} nausvcl;

// The authentication part of the security global (nau_nagbl).
typedef struct naugbl {
  nagbl *gbl_naugbl;           // back pointer
  int32_t required_naugbl;     // "wirlex.authentication_required"
  // Constant names in the client character set.
  lxstp a_naugbl;              // "A"
  lxstp d_naugbl;              // "D"
  lxstp sep_naugbl;            // "_"
  lxstp prefix_naugbl;         // "ZEL_"
  lxstp global_naugbl;         // "GLOBAL"
  lxstp none_naugbl;           // "NONE"
  lxstp all_naugbl;            // "ALL"
  nausvcl list_naugbl;         // the configured service list
  // Certificate verifications under way in the process, nested or in
  // concurrent connections; read and changed only through std::atomic_ref.
  int32_t certnest_naugbl;
} naugbl;

// One entry of the local adapter list; the name's text is not copied.
typedef struct naualent {
  lxstp name_naualent;
  struct naualent *next_naualent;
  uint8_t type_naualent;       // NAU_TYPE_ADAPTER or NAU_TYPE_PROTOCOL
} naualent;

// The per-connection authentication context (nau_nactx), zeroed at init.
typedef struct nauctx {
  uint32_t role_nauctx;              // 0 client, 1 server
  uint32_t state_nauctx;             // NAU_ST_*
  uint16_t conntype_nauctx;          // NAU_CONN_*
  const nauthtab *table_nauctx;      // adapter table in use
  int32_t tabcount_nauctx;           // its rows
  const nauthtab *selected_nauctx;   // the selected row
  int32_t calls_nauctx;              // successful steps in the same state
  struct nacomctx *nacom_nauctx;     // negotiation packet context
  nlstdgd *gd_nauctx;                // network global context
  nagbl *gbl_nauctx;                 // security global
  naugbl *augbl_nauctx;              // its authentication part
  int32_t proxycred_nauctx;          // set by the adapter's proxy operation
  int32_t disabled_nauctx;           // service list "NONE"
  int32_t required_nauctx;
  int32_t active_nauctx;
  lxstp service_nauctx;              // name of the adapter or protocol in use
  uint8_t type_nauctx;               // NAU_TYPE_*
  const naufuncvec *ops_nauctx;      // installed by the entry function
  void *adctx_nauctx;                // the adapter's private context
  int32_t error_nauctx;              // last negotiation error
  nactx *nactx_nauctx;               // security context
  struct nauctx *inbound_nauctx;     // outbound proxy: the inbound connection's context
  int32_t listready_nauctx;          // the local adapter list is built
  int32_t peerinfo_nauctx;           // the peer exchanges adapter info
  uint32_t svccount_nauctx;          // 0 for "ALL", else configured names
  nausvcl *svclist_nauctx;           // the global list or a private one
  uint32_t version_nauctx;           // own version, NA_RELEASE
  uint32_t version2_nauctx;          // 0
  uint32_t peerversion_nauctx;
  uint32_t connversion_nauctx;       // the lower of own and peer version
  lxstp clientname2_nauctx;          // caches (text owned) ...
  lxstp username_nauctx;             // text in userbuf_nauctx, or owned
  lxstp clientname_nauctx;
  lxstp servername_nauctx;
  lxstp peername_nauctx;
  char *userbuf_nauctx;              // NAU_USERBUF_LEN bytes
  uint32_t adinfo_nauctx[2];         // own adapter version and info word
  uint32_t peeradinfo_nauctx[2];     // the peer's
  int32_t alcount_nauctx;            // adapter list: entries,
  int32_t albytes_nauctx;            // total name bytes,
  naualent *alfirst_nauctx;          // first and last entry
  naualent *allast_nauctx;
  int32_t samode_nauctx;             // NAU_SA_*
} nauctx;

// A caller's adapter table, the second transport flag, the server/server
// mark and the inbound connection of an outbound proxy come from the
// connection information (naconinfo): adtab, adcount, tflags2, srvsrv and
// inbound.

// The security context's authentication context, or null.
static inline nauctx *nau_ctx(const nactx *ctx) {
  return ctx != NULL ? (nauctx *)ctx->nau_nactx : NULL;
}

// Releases an owned name string's text and empties it.
void nau_freename(lxstp *s);

#ifdef __cplusplus
}

// A role was 52 bytes with 4-byte pointers: a name string and two ints.
// The order stays; the size follows the name string's.
static_assert(sizeof(naurole) == sizeof(lxstp) + 2 * sizeof(int32_t));
static_assert(offsetof(naurole, default_naurole) == sizeof(lxstp));
#endif

#endif  // MORVEX_NETWORK_SECURITY_AUTHENTICATION_SERVICE_H
