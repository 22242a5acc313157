// The handle call interface: a program's state lives in handles that the
// library allocates (an environment first, then error, service context,
// statement, define and the rest under it) and in descriptors (row ids,
// LOB locators, snapshots, parameters). The records behind them are the
// library's own; a program holds only pointers.
//
// Results. Every entry point returns one of
//   MORVEX_SUCCESS (0)            done;
//   MORVEX_SUCCESS_WITH_INFO (1)  done, with a warning in the error handle;
//   MORVEX_NEED_DATA (99)         a piecewise value is wanted (execute) or a
//                                 dynamic define waits for its buffer (fetch);
//   MORVEX_NO_DATA (100)          no (more) rows; the error handle holds 1403;
//   MORVEX_ERROR (-1)             failed: the error number and its text are
//                                 in the error handle passed to the call (or,
//                                 for calls without one, in the environment);
//   MORVEX_INVALID_HANDLE (-2)    a handle or argument was not valid: nothing
//                                 was recorded anywhere;
//   MORVEX_STILL_EXECUTING (-3123) a call on a non-blocking connection would
//                                 block: call it again with the same arguments.
// The error number behind MORVEX_ERROR is read with kpugdr. Calls that say
// "or an error number itself" may, when not even the error handle can take
// the error (memory exhausted: 1019), return the positive number.
//
// Every handle begins with the generic header kpdGH: pass any handle to
// the calls that take a kpdGH * with a cast. A handle is valid for type T
// when it came from kpughndl (or kpuinit, kpulon) with type T and was not
// freed.
#ifndef MORVEX_HANDLE_H
#define MORVEX_HANDLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Handles (opaque to programs).
typedef struct kpdGH kpdGH;    // generic header every handle starts with
typedef struct kpdEnv kpdEnv;  // environment
typedef struct kpdErr kpdErr;  // error handle: the last call's diagnostic
typedef struct kpdSvc kpdSvc;  // service context: a server, a session, a transaction
typedef struct kpdSrv kpdSrv;  // server: one connection
typedef struct kpdUsr kpdUsr;  // session: a logged-on user
typedef struct kpdTxn kpdTxn;  // transaction
typedef struct kpdStm kpdStm;  // statement
typedef struct kpdDfn kpdDfn;  // define: where one select-list column is fetched to

// Handle types (the type argument of kpughndl, kpufhndl, kpugattr,
// kpusattr and kpugdr).
enum {
  MORVEX_HTYPE_ENV = 1,
  MORVEX_HTYPE_ERROR = 2,
  MORVEX_HTYPE_SVCCTX = 3,
  MORVEX_HTYPE_STMT = 4,
  MORVEX_HTYPE_BIND = 5,  // allocated under a statement
  MORVEX_HTYPE_DEFINE = 6,  // allocated under a statement
  MORVEX_HTYPE_DESCRIBE = 7,
  MORVEX_HTYPE_SERVER = 8,
  MORVEX_HTYPE_SESSION = 9,
  MORVEX_HTYPE_TRANS = 10,
  MORVEX_HTYPE_COMPLEXOBJ = 11,
  MORVEX_HTYPE_SECURITY = 12
};

// Descriptor types (kpugdesc, kpufdesc).
enum {
  MORVEX_DTYPE_LOB = 50,        // LOB locator
  MORVEX_DTYPE_SNAP = 51,       // snapshot
  MORVEX_DTYPE_RSET = 52,       // result set
  MORVEX_DTYPE_PARAM = 53,      // parameter (made by describe)
  MORVEX_DTYPE_ROWID = 54,      // row id
  MORVEX_DTYPE_COMPLEXOBJCOMP = 55,
  MORVEX_DTYPE_FILE = 56,       // file locator
  MORVEX_DTYPE_AQENQ_OPTIONS = 57,
  MORVEX_DTYPE_AQDEQ_OPTIONS = 58,
  MORVEX_DTYPE_AQMSG_PROPERTIES = 59,
  MORVEX_DTYPE_AQAGENT = 60
};

// Results (see the top of this file).
#define MORVEX_SUCCESS 0
#define MORVEX_SUCCESS_WITH_INFO 1
#define MORVEX_NEED_DATA 99
#define MORVEX_NO_DATA 100
#define MORVEX_ERROR (-1)
#define MORVEX_INVALID_HANDLE (-2)
#define MORVEX_STILL_EXECUTING (-3123)

// Modes.
#define MORVEX_PROCESS_THREADED 0x1u  // kpupin: handles may be shared between threads
#define MORVEX_PROCESS_OBJECT 0x2u    // kpupin: the object calls are available
#define MORVEX_ENV_NOMUTEX 0x08u      // kpuinit: this environment's handles take no locks
#define MORVEX_DEFINE_DYNAMIC 0x2u    // kpudfn: values come in pieces through a callback

// Data type codes of defines (the dty of kpudfn).
enum {
  MORVEX_TYPE_VARCHAR2 = 1,   // character text, length given apart
  MORVEX_TYPE_NUMBER = 2,     // the server's internal number (up to 22 bytes)
  MORVEX_TYPE_INTEGER = 3,    // signed native integer of 1, 2, 4 or 8 bytes
  MORVEX_TYPE_FLOAT = 4,      // native float or double
  MORVEX_TYPE_STRING = 5,     // NUL-terminated text
  MORVEX_TYPE_VARNUM = 6,     // number with a leading length byte
  MORVEX_TYPE_LONG = 8,       // long character text
  MORVEX_TYPE_VARCHAR = 9,    // 2-byte length then the text
  MORVEX_TYPE_ROWID = 11,     // row id
  MORVEX_TYPE_DATE = 12,      // the server's 7-byte date
  MORVEX_TYPE_RAW = 23,       // raw bytes
  MORVEX_TYPE_LONG_RAW = 24,  // long raw bytes
  MORVEX_TYPE_UNSIGNED = 68,  // unsigned native integer
  MORVEX_TYPE_CHAR = 96,      // blank-padded character text
  MORVEX_TYPE_CHARZ = 97,     // blank-padded, NUL-terminated text
  MORVEX_TYPE_ROWID_DESC = 104  // a row id descriptor (MORVEX_DTYPE_ROWID)
};

// Attribute numbers (kpugattr, kpusattr). One number means different
// things on different handle types; the types that have it are named with
// each (the error handle has none: 24316).
enum {
  MORVEX_ATTR_FNCODE = 1,          // environment, statement, server and others: uint32_t,
                                   // the code of the last call
  MORVEX_ATTR_NONBLOCKING = 3,     // server, service context: uint8_t, 1 in non-blocking mode
  MORVEX_ATTR_SQLCODE = 4,         // service context: uint16_t, the last error number
  MORVEX_ATTR_ENV = 5,             // service context, statement, server: kpdEnv *
  MORVEX_ATTR_SERVER = 6,          // service context: kpdSrv *
  MORVEX_ATTR_SESSION = 7,         // service context: kpdUsr *
  MORVEX_ATTR_TRANS = 8,           // service context: kpdTxn *
  MORVEX_ATTR_ROW_COUNT = 9,       // statement: uint32_t, rows processed or fetched so far
  MORVEX_ATTR_SQLFNCODE = 10,      // statement: uint16_t, the statement's function code
  MORVEX_ATTR_PARAM_COUNT = 18,    // statement: uint32_t, select-list items (after execute)
  MORVEX_ATTR_ROWID = 19,          // statement: into a row id descriptor, the last row touched
  MORVEX_ATTR_USERNAME = 22,       // session: text, the user name to log on with
  MORVEX_ATTR_PASSWORD = 23,       // session: text, its password
  MORVEX_ATTR_STMT_TYPE = 24,      // statement: uint16_t, the kind of statement
  MORVEX_ATTR_SERVER_STATUS = 44   // server: uint8_t, 1 while attached
};

// Process and handles.

// Process initialisation, before the first environment: mode
// MORVEX_PROCESS_THREADED and/or MORVEX_PROCESS_OBJECT (fixed by the first
// call), and optionally the program's memory callbacks (all three or none:
// else 24321). 0, or -1.
int32_t kpupin(uint32_t mode, void *ctxp, void *(*malocfp)(void *, size_t),
               void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *));
// Creates an environment into *envp: mode 0 or MORVEX_ENV_NOMUTEX;
// xtramem_sz bytes of the caller's own memory come with it, their address
// into *usrmempp (both or neither); skip non-zero leaves out the
// language and object set-up (pass 0). 0; -1 with *envp null and nothing
// recorded when the mode or the extra memory is refused (one of the two
// given without the other) or memory is short; else -1 with the number in
// the environment made (read it with kpugdr on the environment, then free
// it).
int32_t kpuinit(kpdEnv **envp, uint32_t mode, size_t xtramem_sz, void **usrmempp, int32_t skip);
// Allocates a handle of type 2 to 12 into *hndlpp: its parent is the
// environment, except binds and defines, whose parent is their statement.
// Extra memory as for kpuinit. 0, -1, -2 (bad parent or type).
int32_t kpughndl(kpdGH *parent, kpdGH **hndlpp, uint32_t type, size_t xtramem_sz, void **usrmempp);
// Frees a handle of type 1 to 12 and everything allocated under it;
// freeing the environment frees all its handles. 0, -1 (24368: a call of
// this thread still holds the handle), -2.
int32_t kpufhndl(kpdGH *hndlp, uint32_t type);
// Allocates a descriptor of type 50 to 60 under the environment into
// *descpp (a parameter descriptor under a statement or describe handle).
// 0, -1, -2.
int32_t kpugdesc(kpdGH *parent, void **descpp, uint32_t type, size_t xtramem_sz, void **usrmempp);
// Frees a descriptor of the given type. 0; -2 when it is not a live
// descriptor of that type (a descriptor freed twice gives -2); -1 for a
// parameter descriptor whose statement or describe handle is gone (or that
// was freed already).
int32_t kpufdesc(void *descp, uint32_t type);

// Attributes. kpugattr reads attribute attr of the handle or descriptor
// into *valuep (an integer of the attribute's width, or a pointer), and
// its length into *sizep when the attribute is a text or record (sizep may
// be null otherwise). kpusattr writes it from valuep (length bytes for a
// text). 0, -1 (24315: the attribute is not one of this type; 24316: the
// type has none; 24326: the value is too long), -2.
int32_t kpugattr(void *hndlp, uint32_t type, void *valuep, uint32_t *sizep, uint32_t attr,
                 kpdErr *errhp);
int32_t kpusattr(void *hndlp, uint32_t type, void *valuep, uint32_t length, uint32_t attr,
                 kpdErr *errhp);

// Errors. Reads diagnostic record recno (from 1) of an error handle (type
// MORVEX_HTYPE_ERROR), or the number stored in an environment (type
// MORVEX_HTYPE_ENV, recno unused): the error number into *errcodep, its
// message text into bufp (bufsiz bytes, always terminated). sqlstate is not
// used (pass null). 0; 100 when there is no such record (for a record past
// the last, *errcodep is 100); -1 when errcodep is null; -2.
int32_t kpugdr(kpdGH *hndlp, uint32_t recno, char *sqlstate, int32_t *errcodep, char *bufp,
               uint32_t bufsiz, uint32_t type);

// Logon.

// One-call logon: allocates a service context (into *svchpp) with its own
// server and session, attaches to the connect string dblink (empty: the
// local database) and begins the session as user/password. 0, or -1 with
// the error in errhp (1017: user name or password refused; 12154 and other
// network errors: the connect string names nothing reachable), -2. A logon
// that fails gives back all it made: no connection stays open, its handles
// are freed and *svchpp is null.
int32_t kpulon(kpdEnv *envhp, kpdErr *errhp, kpdSvc **svchpp, const char *user, uint32_t userl,
               const char *password, uint32_t passwordl, const char *dblink, uint32_t dblinkl);
// One-call logoff of a service context made by kpulon: ends the session,
// detaches and frees the three handles. Pass 0 for mode and flag. 0 (also
// when the connection was lost: its session went with it, and the handles
// are freed all the same), -1 (it stops at the step that failed), -2.
int32_t kpuloff(kpdSvc *svchp, kpdErr *errhp, uint32_t mode, uint32_t flag);
// The server's version text into buffer (size bytes), through a server
// (type 8) or a service context (type 3). 0, -1, -2.
int32_t kpuvers(void *hndlp, kpdErr *errhp, char *buffer, uint32_t size, uint32_t type);
// Sends a break to the call in progress on the connection of a service
// context or a server. 0, -1, -2.
int32_t kpubreak(void *hndlp, kpdErr *errhp);

// Transactions. Commits (flags 0) or rolls back the work of the service
// context's session since its last commit. 0, -1 (with the server's error,
// or 3114 when the connection is gone), -2; a rollback also returns 1 when
// the transaction met a failover (25425).
int32_t kputxcmt(kpdSvc *svchp, kpdErr *errhp, uint32_t flags);
int32_t kputxabt(kpdSvc *svchp, kpdErr *errhp);

// Statements.

// Prepares the statement: text (textlen bytes, not 0: else 24373) in
// language 1 (0: 24375); mode is not used. Nothing is sent yet. 0, -1 with
// the error in errhp, -2.
int32_t kpureq(kpdStm *stmhp, kpdErr *errhp, const char *text, uint32_t textlen, uint32_t language,
               uint32_t mode);
// Defines select-list column pos (from 1): each fetched value goes to
// valuep (value_sz bytes per row) converted to type dty; indp (int16_t per
// row: 0 a value, -1 null, > 0 the length before truncation), rlenp
// (uint16_t per row: the bytes delivered) and rcodep (uint16_t per row: 0,
// 1405 null, 1406 truncated) may be null. A null value without indp, or a
// truncated one without rcodep, makes the fetch fail with 1405 or 1406.
// *dfnpp receives the define handle (reused when the position has one).
// mode 0, or MORVEX_DEFINE_DYNAMIC. 0, -1, -2.
int32_t kpudfn(kpdStm *stmhp, kpdDfn **dfnpp, kpdErr *errhp, uint32_t pos, void *valuep,
               int32_t value_sz, uint16_t dty, void *indp, void *rlenp, void *rcodep, uint32_t mode);
// Executes the prepared statement iters times (a query: 0, rows are then
// fetched; the first execute of a query describes its select list),
// starting at row rowoff of the bind arrays. snap_in and snap_out may be
// null; mode 0. 0, 1, 99, 100, -1 (24337: never prepared; 24333: 0
// iterations for a statement that is no query; 1010: another non-blocking
// call is pending; the server's error otherwise), -2, -3123, or 1019 itself.
typedef struct kpdSnp kpdSnp;  // snapshot descriptor
int32_t kpuexec(kpdSvc *svchp, kpdStm *stmhp, kpdErr *errhp, uint32_t iters, uint32_t rowoff,
                const kpdSnp *snap_in, kpdSnp *snap_out, uint32_t mode);
// Fetches the next rows (at most the define arrays' length) of the
// executed query into its defines; orientation and mode 0. 0 (also for a
// null told through indp, with 1405 in rcodep), 1 (a value truncated and
// reported through rcodep: 24345 in errhp), 99, 100 (no more rows:
// the rows delivered before the end count in MORVEX_ATTR_ROW_COUNT), -1
// (24374: no define; 1405, 1406 as with kpudfn), -2, -3123, or 1019 or
// 1010 themselves.
int32_t kpufch(kpdStm *stmhp, kpdErr *errhp, uint32_t rows, uint16_t orientation, uint32_t mode);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_HANDLE_H
