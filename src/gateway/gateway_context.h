// The request context that carries one request through the gateway core's
// entry points, the database context that carries a DAD connection from one
// request to the next, and the entry points themselves.
//
// A front end zeroes a callback record and calls wwwxent_Entry on it, calls
// Init once with its host context and keeps the returned context as the
// template, then for every request calls Auth, Exec (when Auth authorized
// the request and the client is still connected) and Shut.
#ifndef MORVEX_GATEWAY_CONTEXT_H
#define MORVEX_GATEWAY_CONTEXT_H

#include <setjmp.h>
#include <stdint.h>

#include "gateway/client_binding.h"
#include "gateway/gateway_config.h"
#include "morvex/cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sizes of the texts of the two records, terminator included.
#define WWW_PROC_SIZE 4096   // procedure text
#define WWW_USER_SIZE 256    // user text of the administrator test
#define WWW_COOKIE_SLOTS 6   // saved cookies of one request
#define WWW_COOKIE_SIZE 128  // one saved cookie
#define WWW_DADNAME_SIZE 64
#define WWW_DBUSER_SIZE 32
#define WWW_DBPASSWORD_SIZE 32
#define WWW_LOGON_SIZE 256   // logon text: 255 characters
#define WWW_DEBUGID_SIZE 31  // debug session id: 30 characters

// Service types the DAD selection gives a request.
enum { WWW_SERVICE_PROC = 0, WWW_SERVICE_DOCUMENT = 1, WWW_SERVICE_ADMIN = 2 };

// The tag in front of every tracked block of a request (see
// tracked_memory.h); the data follows the tag directly.
typedef struct wwwutag {
  struct wwwutag *next;  // the next older tag, null at the oldest
  struct wwwutag *prev;  // the next newer tag, null at the newest
  int32_t size;          // the data size n
  void *ptr;             // address of the data
} wwwutag;

// The upload reader of a multipart body (forms/form_reader.h).
typedef struct wwwdulctx wwwdulctx;
// The index of the argument list by name (request_args.cpp).
typedef struct wwwpargindex wwwpargindex;

// The database context of one DAD connection; survives requests while kept.
typedef struct wwwdbctx {
  char dadname[WWW_DADNAME_SIZE];            // realm of the Basic challenge
  char user[WWW_DBUSER_SIZE];                // database user in use
  char password[WWW_DBPASSWORD_SIZE];        // password in use
  char logon[WWW_LOGON_SIZE];                // user/password[@connect] as given to olog
  char connect[WWW_LOGON_SIZE];              // connect string in use, empty when none
  int32_t loggedon;                          // a session and its cursor are open
  int32_t keep;                              // keep the connection after the request
  int32_t debugging;                         // a debug session is attached
  char debugid[WWW_DEBUGID_SIZE];            // debug session id
  int32_t rolledback;                        // the last request ended with a rollback
  int32_t idlerounds;                        // owned by pagegate's cleanup thread
  cda_def lda;                               // logon data area
  alignas(16) uint8_t hda[MORVEX_HDA_SIZE];  // host data area, zeroed before the first logon
  cda_def cda;                               // the connection's one cursor
} wwwdbctx;

// The request context, one per request; every field is zero at creation
// except what a template copies.
typedef struct wwwctx {
  ZhvContext *host;          // the host context of the current entry point
  wwwcfgstate *cfg;          // configuration state
  wwwdbctx *dbctx;           // database context
  wwwdulctx *upload;         // upload reader while a body is streamed, else null
  wwwdbctx *cmdsetdb;        // extra connection of a command set, else null
  const char *tracefile;     // source module of the next trace line
  int32_t traceline;         // and its line
  sigjmp_buf jmp;            // recovery point armed by Init, Auth and Exec
  int32_t dadindex;          // selected DAD in cfg->dads
  int32_t reqcreds;          // 1: the DAD lacks username or password, use Basic ones
  char proc[WWW_PROC_SIZE];  // procedure path (Auth and Exec may rewrite it)
  int32_t servicetype;       // WWW_SERVICE_*
  wwwutag *allochead;        // newest tracked block, null when none
  int64_t alloctotal;        // bytes of the live tracked blocks, tags included
  int64_t allocpeak;         // largest alloctotal since the context was made
  int32_t nargs;             // argument list: count,
  int32_t argcap;            // capacity,
  NameValueEntry *args;      // the pairs,
  int32_t nunique;           // count of unique names (any case),
  char *tokpos;              // tokenizer position of the core's helpers
  int32_t authcalled;        // Auth ran for this context
  int32_t admin;             // the URL contains the administration path
  char user[WWW_USER_SIZE];  // user name "@" connect string, for the administrator test
  char **descnames;          // described argument names of the procedure, null-terminated
  int32_t *descdefault;      // and their has-default flags
  char *url;                 // decoded SCRIPT_NAME + PATH_INFO, cut at its last "?"
  int32_t borrowedcfg;       // cfg belongs to another context
  int32_t ncookies;          // saved cookies sent with the next header
  char cookies[WWW_COOKIE_SLOTS][WWW_COOKIE_SIZE];
  void *debugblock[3];  // kept by the debug block
  int32_t armed;        // jmp is armed: an entry point is running
  int32_t dying;        // a fatal error is being reported
  int32_t failstatus;   // HTTP status of a fatal error (404, 400; 0: 500)
  int32_t ownsdbctx;    // dbctx was made for this context and goes with it
  wwwpargindex *argindex;  // the argument list by name (tracked); null until needed
} wwwctx;

// Fills the callback record: Init, Exec1, Shut and Auth; returns 0.
int wwwxent_Entry(wwwxentry *record);
// A zeroed request context. With a template, a copy of it that borrows its
// configuration; without, one with an empty configuration. With a database
// context it uses that one, else a new zeroed one. Null when memory runs out.
wwwctx *wwwxcc_CreateContext(const wwwctx *templ, wwwdbctx *dbctx);
// Frees the configuration (unless borrowed) and every tracked block, logs a
// connection off whose keep flag is 0, and frees the request context. A
// database context that was passed in stays; one the context made for
// itself goes with it.
void wwwxfc_FreeContext(wwwctx *ctx);

// The entry points. Init: 0, or 1 when the configuration file cannot be
// read. Auth: 0, with authorized 1 when Exec may run. Exec, Exec1, Shut: 0.
int wwwxi_Init(ZhvContext *host, wwwctx **ctx);
int wwwxa_Auth(ZhvContext *host, wwwctx *ctx, int32_t *authorized);
int wwwxe_Exec(ZhvContext *host, wwwctx *ctx, int32_t mode);
int wwwxe_Exec1(ZhvContext *host, wwwctx *ctx);
int wwwxs_Shut(ZhvContext *host, wwwctx *ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_GATEWAY_CONTEXT_H
