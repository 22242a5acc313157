// The handle call interface: a program's state lives in handles that the
// library allocates (an environment first, then error, server, session,
// service context, statement and the rest under it) and in descriptors (LOB
// and file locators, row ids, snapshots, parameters of a describe, queue
// options). The records behind them are the library's own; a program holds
// only pointers.
//
// A session, step by step: kpuinit (environment), kpughndl (an error handle,
// a server, a session and a service context), kpuatch (the server's
// connection), kpusattr (the service context's server; the session's user
// name and password), kpuauth (the session begins), kpusattr (the service
// context's session); then statements: kpughndl (a statement), kpureq
// (prepare), kpuexec (execute; a query's first execute describes its select
// list), kpugparm and kpugattr (the select list's names, types, sizes,
// precision and scale), kpudfn (defines), kpufch (rows); kputxcmt or
// kputxabt; at the end kputac (the session ends), kpudtch (the connection
// closes) and kpufhndl on the environment, which frees every handle under
// it. kpulon and kpuloff do the logon and logoff steps in one call each.
// The interface has no call that binds a value to a placeholder: values
// travel as literals in the statement text.
//
// Results. Every entry point returns one of
//   MORVEX_SUCCESS (0)            done;
//   MORVEX_SUCCESS_WITH_INFO (1)  done, with a warning in the error handle;
//   MORVEX_NEED_DATA (99)         a piecewise value is wanted (execute, LOB
//                                 read and write) or a dynamic define waits
//                                 for its buffer (fetch);
//   MORVEX_NO_DATA (100)          no (more) rows; the error handle holds 1403;
//   MORVEX_ERROR (-1)             failed: the error number and its text are
//                                 in the error handle passed to the call (or,
//                                 for calls without one, in the environment);
//   MORVEX_INVALID_HANDLE (-2)    a handle, descriptor or argument was not
//                                 valid: nothing was recorded anywhere;
//   MORVEX_STILL_EXECUTING (-3123) a call on a non-blocking connection would
//                                 block: call it again with the same arguments.
// The error number behind MORVEX_ERROR is read with kpugdr. Calls that say
// "or an error number itself" may return a positive error number when not
// even the error handle could take it (memory exhausted: 1019); nothing is
// recorded then.
//
// Every handle begins with the generic header kpdGH: pass any handle to
// the calls that take a kpdGH * with a cast. A handle is valid for type T
// when it came from kpughndl (or kpuinit, kpulon) with type T and was not
// freed. A handle or descriptor freed twice gives MORVEX_INVALID_HANDLE,
// as long as nothing allocated since took its place: do not use one after
// freeing it.
//
// Errors every call with a service context meets: 24324 (the service
// context has no server or no session), 1041 (the server is not attached:
// never, or detached), 3114 (the connection is closed: the server has
// gone), 1012 (the session was not begun or has ended). A
// server that dies gives the call that finds it gone the connection's error
// (3113 over TCP, 12560 over a connection to a server the library started),
// and each later call on the connection 3114. Network errors of an attach are
// the network's own (12154: the connect string names nothing known; 12541:
// no listener; 12535: no answer within the time-out of the network
// parameter file).
//
// Threads. With kpupin(MORVEX_PROCESS_THREADED, ...) before the first
// environment, the handles of an environment made with mode 0 may be used
// from several threads: a call locks the handles it works on. One
// connection carries one call at a time.
#ifndef MORVEX_HANDLE_H
#define MORVEX_HANDLE_H

#include <stddef.h>
#include <stdint.h>

#include "morvex/security_toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Handles and descriptors (opaque to programs).

typedef struct kpdGH kpdGH;    // generic header every handle starts with
typedef struct kpdEnv kpdEnv;  // environment
typedef struct kpdErr kpdErr;  // error handle: the last call's diagnostic
typedef struct kpdSvc kpdSvc;  // service context: a server, a session, a transaction
typedef struct kpdStm kpdStm;  // statement
typedef struct kpdBnd kpdBnd;  // bind (no call of this interface attaches one)
typedef struct kpdDfn kpdDfn;  // define: where one select-list column is fetched to
typedef struct kpdDsc kpdDsc;  // describe: the tree a kpudsany builds
typedef struct kpdSrv kpdSrv;  // server: one connection
typedef struct kpdUsr kpdUsr;  // session: a logged-on user
typedef struct kpdTxn kpdTxn;  // transaction
typedef struct kpdCoh kpdCoh;  // complex object
typedef struct kpdSec kpdSec;  // security: a security toolkit context

typedef struct kpdSnp kpdSnp;          // snapshot descriptor
typedef struct kpdPrm kpdPrm;          // parameter descriptor: one node of a describe
typedef struct kpdRdd kpdRdd;          // row id descriptor
typedef struct kpdCod kpdCod;          // complex object component descriptor
typedef struct kpdEnqOpt kpdEnqOpt;    // enqueue options descriptor
typedef struct kpdDeqOpt kpdDeqOpt;    // dequeue options descriptor
typedef struct kpdMsgProp kpdMsgProp;  // message properties descriptor
typedef struct kpdAgent kpdAgent;      // agent descriptor (a queue's recipient)
struct kolraw;                         // a raw of the object calls (JQVRaw of morvex/object_calls.h)

// A LOB or file locator: what kpugdesc gives for MORVEX_DTYPE_LOB and
// MORVEX_DTYPE_FILE, and what a define of a LOB column fills.
typedef uint8_t kollloc;

// Handle types (the type argument of kpughndl, kpufhndl, kpugattr,
// kpusattr and kpugdr).
enum {
  MORVEX_HTYPE_ENV = 1,
  MORVEX_HTYPE_ERROR = 2,
  MORVEX_HTYPE_SVCCTX = 3,
  MORVEX_HTYPE_STMT = 4,
  MORVEX_HTYPE_BIND = 5,      // allocated under a statement
  MORVEX_HTYPE_DEFINE = 6,    // allocated under a statement
  MORVEX_HTYPE_DESCRIBE = 7,
  MORVEX_HTYPE_SERVER = 8,
  MORVEX_HTYPE_SESSION = 9,
  MORVEX_HTYPE_TRANS = 10,
  MORVEX_HTYPE_COMPLEXOBJ = 11,
  MORVEX_HTYPE_SECURITY = 12
};

// Descriptor types (kpugdesc, kpufdesc, and the type argument of kpugattr
// and kpusattr for a descriptor).
enum {
  MORVEX_DTYPE_LOB = 50,        // LOB locator (BLOB, CLOB, NCLOB)
  MORVEX_DTYPE_SNAP = 51,       // snapshot
  MORVEX_DTYPE_RSET = 52,       // result set: a statement handle
  MORVEX_DTYPE_PARAM = 53,      // parameter: made by kpugparm and the describe attributes
  MORVEX_DTYPE_ROWID = 54,      // row id
  MORVEX_DTYPE_COMPLEXOBJCOMP = 55,
  MORVEX_DTYPE_FILE = 56,       // file locator (BFILE)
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

// What a program's piece callback (dynamic define, LOB read and write)
// returns to go on.
#define MORVEX_CONTINUE (-24200)

// Piece indicators of piecewise values (dynamic defines, LOB reads and
// writes).
enum {
  MORVEX_ONE_PIECE = 0,
  MORVEX_FIRST_PIECE = 1,
  MORVEX_NEXT_PIECE = 2,
  MORVEX_LAST_PIECE = 3
};

// Modes.
#define MORVEX_PROCESS_THREADED 0x1u   // kpupin: handles may be shared between threads
#define MORVEX_PROCESS_OBJECT 0x2u     // kpupin: the object calls are available
#define MORVEX_ENV_NOMUTEX 0x08u       // kpuinit: this environment's handles take no locks
#define MORVEX_DEFINE_DYNAMIC 0x2u     // kpudfn: values come in pieces through a callback
#define MORVEX_EXEC_DESCRIBE_ONLY 0x10u  // kpuexec: describe the select list, run nothing
#define MORVEX_CRED_RDBMS 1u           // kpuauth: user name and password from the session
#define MORVEX_CRED_EXT 2u             // kpuauth: external credentials, none sent
#define MORVEX_AUTH_DEFAULT 0u         // kpuauth: a plain session
#define MORVEX_AUTH_MIGRATE 1u         // kpuauth: a further session the server may move
#define MORVEX_TRANS_TWOPHASE 0x1000000u  // kputxcmt: the second commit of a prepared transaction
#define MORVEX_FILE_READONLY 1u        // kpulfopn: the one open mode
#define MORVEX_LOB_BUFFER_FREE 1u      // kpulflbuf: free the buffers once written

// Data type codes of defines (the dty of kpudfn) and of describes
// (MORVEX_ATTR_DATA_TYPE).
enum {
  MORVEX_TYPE_VARCHAR2 = 1,      // character text, length given apart
  MORVEX_TYPE_NUMBER = 2,        // the server's internal number (up to 22 bytes)
  MORVEX_TYPE_INTEGER = 3,       // signed native integer of 1, 2, 4 or 8 bytes
  MORVEX_TYPE_FLOAT = 4,         // native float or double (size 4 or 8)
  MORVEX_TYPE_STRING = 5,        // NUL-terminated text
  MORVEX_TYPE_VARNUM = 6,        // number with a leading length byte
  MORVEX_TYPE_LONG = 8,          // long character text
  MORVEX_TYPE_VARCHAR = 9,       // 2-byte length then the text
  MORVEX_TYPE_ROWID = 11,        // row id (16 bytes)
  MORVEX_TYPE_DATE = 12,         // the 7-byte date (layout below)
  MORVEX_TYPE_VARRAW = 15,       // 2-byte length then the bytes
  MORVEX_TYPE_RAW = 23,          // raw bytes
  MORVEX_TYPE_LONG_RAW = 24,     // long raw bytes
  MORVEX_TYPE_UNSIGNED = 68,     // unsigned native integer
  MORVEX_TYPE_LONG_VARCHAR = 94, // 4-byte length then the text
  MORVEX_TYPE_LONG_VARRAW = 95,  // 4-byte length then the bytes
  MORVEX_TYPE_CHAR = 96,         // blank-padded character text
  MORVEX_TYPE_CHARZ = 97,        // blank-padded, NUL-terminated text
  MORVEX_TYPE_ROWID_DESC = 104,  // into a row id descriptor (MORVEX_DTYPE_ROWID)
  MORVEX_TYPE_NAMED = 108,       // an object of a named type (kpudndt)
  MORVEX_TYPE_REF = 110,         // a reference to an object (kpudndt)
  MORVEX_TYPE_CLOB = 112,        // into a LOB locator: CLOB or NCLOB
  MORVEX_TYPE_BLOB = 113,        // into a LOB locator: BLOB
  MORVEX_TYPE_BFILE = 114,       // into a file locator
  MORVEX_TYPE_CFILE = 115,       // into a file locator of character data
  MORVEX_TYPE_RSET = 116         // into a result set (MORVEX_DTYPE_RSET)
};

// The 7-byte date a define of MORVEX_TYPE_DATE returns (and the value of
// a DATE column in the server):
//   byte 0  century + 100           (1999, 2024: 119, 120)
//   byte 1  year of the century + 100  (1999: 199; 2024: 124)
//   byte 2  month, 1 to 12
//   byte 3  day, 1 to 31
//   byte 4  hour + 1, 1 to 24
//   byte 5  minute + 1, 1 to 60
//   byte 6  second + 1, 1 to 60
// A year before year 1 (back to -4712) has byte 0 = 100 - (-year) / 100
// and byte 1 = 100 - (-year) % 100, so that in every case
//   year = (byte 0 - 100) * 100 + (byte 1 - 100).
#define MORVEX_DATE_SIZE 7
enum {
  MORVEX_DATE_CENTURY = 0,
  MORVEX_DATE_YEAR = 1,
  MORVEX_DATE_MONTH = 2,
  MORVEX_DATE_DAY = 3,
  MORVEX_DATE_HOUR = 4,
  MORVEX_DATE_MINUTE = 5,
  MORVEX_DATE_SECOND = 6
};
#define MORVEX_DATE_BIAS 100  // what bytes 0 and 1 add
#define MORVEX_TIME_BIAS 1    // what bytes 4, 5 and 6 add

// Kinds of statement (MORVEX_ATTR_STMT_TYPE), by the first keyword.
enum {
  MORVEX_STMT_UNKNOWN = 0,
  MORVEX_STMT_SELECT = 1,
  MORVEX_STMT_UPDATE = 2,
  MORVEX_STMT_DELETE = 3,
  MORVEX_STMT_INSERT = 4,
  MORVEX_STMT_CREATE = 5,
  MORVEX_STMT_DROP = 6,
  MORVEX_STMT_ALTER = 7,
  MORVEX_STMT_BEGIN = 8,
  MORVEX_STMT_DECLARE = 9
};

// Kinds of describe node (MORVEX_ATTR_PTYPE), and what kpudsany is asked
// to describe by name (its objtype: 1 to 4 on a server of protocol 4).
enum {
  MORVEX_PTYPE_TABLE = 1,
  MORVEX_PTYPE_VIEW = 2,
  MORVEX_PTYPE_PROC = 3,
  MORVEX_PTYPE_FUNC = 4,
  MORVEX_PTYPE_PKG = 5,
  MORVEX_PTYPE_TYPE = 6,
  MORVEX_PTYPE_SYN = 7,
  MORVEX_PTYPE_SEQ = 8,
  MORVEX_PTYPE_COL = 9,
  MORVEX_PTYPE_ARG = 10,
  MORVEX_PTYPE_LIST = 11,
  MORVEX_PTYPE_TYPE_ATTR = 12,
  MORVEX_PTYPE_TYPE_COLL = 13,
  MORVEX_PTYPE_TYPE_METHOD = 14,
  MORVEX_PTYPE_TYPE_ARG = 15,
  MORVEX_PTYPE_TYPE_RESULT = 16
};

// What kpudsany is given (its objkind).
enum {
  MORVEX_OTYPE_NAME = 1,  // a name of objlen bytes
  MORVEX_OTYPE_REF = 2,   // a type's REF record
  MORVEX_OTYPE_PTR = 3    // an object in the object cache
};

// Session language items (kpussi), each a text in the language
// environment's terms.
enum {
  MORVEX_NLS_CURRENCY = 0,
  MORVEX_NLS_ISO_CURRENCY = 1,
  MORVEX_NLS_NUMERIC_CHARS = 2,
  MORVEX_NLS_MONETARY = 3,
  MORVEX_NLS_LIST_SEPARATOR = 4,
  MORVEX_NLS_DEBIT = 5,
  MORVEX_NLS_CREDIT = 6,
  MORVEX_NLS_DATE_FORMAT = 7,
  MORVEX_NLS_DATE_LANGUAGE = 8,
  MORVEX_NLS_TERRITORY = 9,
  MORVEX_NLS_CHARSET = 10,
  MORVEX_NLS_SORT = 11,
  MORVEX_NLS_CALENDAR = 12,
  MORVEX_NLS_LOCALE = 13,
  MORVEX_NLS_DIRECTION = 14,
  MORVEX_NLS_NCHARSET = 15,
  MORVEX_NLS_LANGUAGE = 16
};

// ---------------------------------------------------------------------------
// Attribute numbers (kpugattr, kpusattr). One number means different
// things on different types: the types that have it are named with each
// (G: readable, S: writable). An attribute a type does not have gives
// 24315; a type without attributes (error, security, snapshot, result set,
// row id, file locator) gives 24316.
//
// Integer values are read into and written from an integer of the width
// given; a pointer value is read into the program's pointer variable and
// written by passing the pointer itself as valuep; a text is a pointer and
// a length (kpugattr gives the length in *sizep; kpusattr takes it as
// length).
enum {
  MORVEX_ATTR_FNCODE = 1,           // G environment, statement, bind, define, server: uint32_t,
                                    //   the code of the last call
  MORVEX_ATTR_OBJECT = 2,           // G environment: uint32_t, 1 in object mode (else left as it was)
  MORVEX_ATTR_NONBLOCKING = 3,      // G server, service context: uint8_t, 1 in non-blocking mode;
                                    //   S: toggles the mode whatever the value;
                                    //   S LOB locator: marks it not empty
  MORVEX_ATTR_SQLCODE = 4,          // G service context: uint16_t, the last error number
  MORVEX_ATTR_ENV = 5,              // G service context, statement, server: kpdEnv *
  MORVEX_ATTR_SERVER = 6,           // G/S service context: kpdSrv *
  MORVEX_ATTR_SESSION = 7,          // G/S service context: kpdUsr *
  MORVEX_ATTR_TRANS = 8,            // G/S service context: kpdTxn *
  MORVEX_ATTR_ROW_COUNT = 9,        // G statement: uint32_t, rows processed or fetched so far
  MORVEX_ATTR_SQLFNCODE = 10,       // G statement: uint16_t, the statement's function code
  MORVEX_ATTR_PREFETCH_ROWS = 11,   // S statement: uint32_t, rows fetched ahead (default 1)
  MORVEX_ATTR_NESTED_PREFETCH_ROWS = 12,    // S statement: uint32_t (kept, not used)
  MORVEX_ATTR_PREFETCH_MEMORY = 13, // S statement: uint32_t, bytes fetched ahead (0: by rows)
  MORVEX_ATTR_NESTED_PREFETCH_MEMORY = 14,  // S statement: uint32_t (kept, not used)
  MORVEX_ATTR_CHAR_COUNT = 15,      // S bind, define: uint32_t, a length in characters
                                    //   (national character set form only)
  MORVEX_ATTR_PDSCL = 16,           // S bind, define: uint16_t (kept, not used)
  MORVEX_ATTR_PDFMT = 17,           // S bind, define: pointer (kept, not used)
  MORVEX_ATTR_PARAM_COUNT = 18,     // G statement: uint32_t, select-list items (after execute);
                                    //   G complex object: uint32_t, its components
  MORVEX_ATTR_ROWID = 19,           // G statement: into a row id descriptor (pass the
                                    //   descriptor as valuep), the last row touched
  MORVEX_ATTR_USERNAME = 22,        // S session: text, the user name to log on with
  MORVEX_ATTR_PASSWORD = 23,        // S session: text, its password
  MORVEX_ATTR_STMT_TYPE = 24,       // G statement: uint16_t, a MORVEX_STMT_* kind
  MORVEX_ATTR_INTERNAL_NAME = 25,   // G/S server: NUL-terminated text sent with the session begin
  MORVEX_ATTR_EXTERNAL_NAME = 26,   // G/S server: the same
  MORVEX_ATTR_XID = 27,             // G/S transaction: an xid_t, size 140
  MORVEX_ATTR_TRANS_APPVAL = 28,    // G/S transaction: uint32_t, the server's value from a start
  MORVEX_ATTR_TRANS_NAME = 29,      // G/S transaction: text, the id's data (at most 128 bytes)
  MORVEX_ATTR_HEAPALLOC = 30,       // G environment: uint32_t, bytes allocated in its heap
  MORVEX_ATTR_CHARSET_ID = 31,      // G/S bind, define: uint16_t; G server: uint16_t, the
                                    //   server's character set
  MORVEX_ATTR_CHARSET_FORM = 32,    // G/S bind, define: uint8_t, 1 (database) or 2 (national)
  MORVEX_ATTR_MAXDATA_SIZE = 33,    // G/S bind: int32_t
  MORVEX_ATTR_CACHE_OPT_SIZE = 34,  // G/S environment (object mode): uint32_t, object cache setting 1
  MORVEX_ATTR_CACHE_MAX_SIZE = 35,  // G/S environment (object mode): uint32_t, object cache setting 2
  MORVEX_ATTR_PINOPTION = 36,       // G/S environment (object mode): uint32_t, default pin option
  MORVEX_ATTR_ALLOC_DURATION = 37,  // G/S environment (object mode): uint16_t
  MORVEX_ATTR_PIN_DURATION = 38,    // G/S environment (object mode): uint16_t
  MORVEX_ATTR_FDO = 39,             // G server: pointer, the connection's format descriptor;
                                    //   G/S bind: pointer, copied (100 bytes)
  MORVEX_ATTR_OUT_CALLBACK = 40,    // S bind: pointer
  MORVEX_ATTR_OUT_CALLBACK_CTX = 41,  // S bind: pointer
  MORVEX_ATTR_ROWS_RETURNED = 42,   // G bind: uint32_t
  MORVEX_ATTR_FOCBK = 43,           // G/S server: two pointers, a failover callback and its context
  MORVEX_ATTR_SERVER_STATUS = 44,   // G server: uint8_t, 1 while attached through this interface;
                                    //   G service context: uint8_t
  MORVEX_ATTR_LOBEMPTY = 45,        // S LOB locator: clears it to an empty, initialised locator
  MORVEX_ATTR_NLS_LANGUAGE_ID = 46, // G environment, session: the language id (a pointer)
  MORVEX_ATTR_VISIBILITY = 47,      // G/S enqueue and dequeue options: int32_t (default 2)
  MORVEX_ATTR_RELATIVE_MSGID = 48,  // G/S enqueue options: struct kolraw *
  MORVEX_ATTR_SEQUENCE_DEVIATION = 49,  // G/S enqueue options: int32_t
  MORVEX_ATTR_CONSUMER_NAME = 50,   // G/S dequeue options: text (at most 31 bytes)
  MORVEX_ATTR_DEQ_MODE = 51,        // G/S dequeue options: int32_t (default 3)
  MORVEX_ATTR_NAVIGATION = 52,      // G/S dequeue options: int32_t (default 3)
  MORVEX_ATTR_WAIT = 53,            // G/S dequeue options: int32_t (default -1: no limit)
  MORVEX_ATTR_DEQ_MSGID = 54,       // G/S dequeue options: struct kolraw *
  MORVEX_ATTR_PRIORITY = 55,        // G/S message properties: int32_t
  MORVEX_ATTR_DELAY = 56,           // G/S message properties: int32_t
  MORVEX_ATTR_EXPIRATION = 57,      // G/S message properties: int32_t (default -1: never)
  MORVEX_ATTR_CORRELATION = 58,     // G/S dequeue options, message properties: text (128 bytes)
  MORVEX_ATTR_ATTEMPTS = 59,        // G message properties: int32_t
  MORVEX_ATTR_RECIPIENT_LIST = 60,  // G/S message properties: an array of kpdAgent *
  MORVEX_ATTR_EXCEPTION_QUEUE = 61, // G/S message properties: text (at most 62 bytes)
  MORVEX_ATTR_ENQ_TIME = 62,        // G message properties: a date record of the object calls
  MORVEX_ATTR_MSG_STATE = 63,       // G message properties: int32_t
  MORVEX_ATTR_AGENT_NAME = 64,      // G/S agent: text (at most 31 bytes)
  MORVEX_ATTR_AGENT_ADDRESS = 65,   // G/S agent: text (at most 1025 bytes)
  MORVEX_ATTR_AGENT_PROTOCOL = 66,  // G/S agent: uint8_t
  MORVEX_ATTR_PARAM = 124,          // G describe handle: a new parameter descriptor of the
                                    //   tree's root (kpdPrm *)
  MORVEX_ATTR_PARSE_ERROR_OFFSET = 128,  // G statement: uint16_t, where a refused text went wrong
  MORVEX_ATTR_DESC_PUBLIC = 250     // S describe handle: (no value) marks the next describe
};

// Attribute numbers of a complex object and its components (the same
// numbers mean other things on other types).
enum {
  MORVEX_ATTR_COMPLEXOBJCOMP_TYPE = 50,        // G/S component: the type reference
  MORVEX_ATTR_COMPLEXOBJCOMP_TYPE_LEVEL = 51,  // G/S component: uint32_t
  MORVEX_ATTR_COMPLEXOBJ_LEVEL = 52,           // G/S complex object: uint32_t (S: 24315 once it
                                               //   has components)
  MORVEX_ATTR_COMPLEXOBJ_COLL_OUTOFLINE = 53   // G/S complex object: uint8_t
};

// Attributes of a parameter descriptor (read with kpugattr, type
// MORVEX_DTYPE_PARAM): the properties of a describe node. Which node kinds
// have each is given with it; any other gives 24328 (24316 for a select-list
// column). A name is a pointer to its bytes (not terminated, except the
// names of a type's nodes) with the length in *sizep. A list value is a new
// parameter descriptor of the list node (read its elements with kpugparm),
// or NULL when there is none.
//
// Every node of a tree answers MORVEX_ATTR_TIMESTAMP and MORVEX_ATTR_PTYPE
// (a select-list column only the kind). Columns and arguments answer
// MORVEX_ATTR_CHARSET_ID (uint16_t) and MORVEX_ATTR_CHARSET_FORM (uint8_t)
// too. The nodes below a type (kinds MORVEX_PTYPE_TYPE_ATTR to
// _TYPE_RESULT) answer DATA_SIZE, DATA_TYPE, NAME, PRECISION, SCALE,
// TYPE_NAME, SCHEMA_NAME, CHARSET_ID, CHARSET_FORM, REF_TDO and TYPECODE (a
// collection element and a method result have no name, a method argument
// no size, precision or scale), a collection element NUM_ELEMS, and a
// method's argument and result POSITION, LEVEL, HAS_DEFAULT and IOMODE.
// The nodes of a type are read from the object cache: without object mode
// they answer 21301.
enum {
  MORVEX_ATTR_DATA_SIZE = 1,        // column, argument: uint16_t, the maximum length in bytes
  MORVEX_ATTR_DATA_TYPE = 2,        // column, argument: uint16_t, a MORVEX_TYPE_* code
  MORVEX_ATTR_DISP_SIZE = 3,        // select-list column: uint32_t, the width to display
  MORVEX_ATTR_NAME = 4,             // column, argument, procedure, function, synonym: name
  MORVEX_ATTR_PRECISION = 5,        // select-list column: uint16_t (0 unless a NUMBER);
                                    //   column of a table, argument: uint8_t
  MORVEX_ATTR_SCALE = 6,            // column, argument: int8_t (0 for a select-list column
                                    //   that is no NUMBER)
  MORVEX_ATTR_IS_NULL = 7,          // column, argument: uint8_t, 1 when it may be null
  MORVEX_ATTR_TYPE_NAME = 8,        // column, argument: name of its object type
  MORVEX_ATTR_SCHEMA_NAME = 9,      // column, argument: schema of its type; synonym: schema
  MORVEX_ATTR_SUB_NAME = 10,        // argument: name
  MORVEX_ATTR_POSITION = 11,        // argument: uint16_t
  MORVEX_ATTR_NUM_COLS = 102,       // table, view: uint16_t
  MORVEX_ATTR_LIST_COLUMNS = 103,   // table, view: list (elements from 1)
  MORVEX_ATTR_RDBA = 104,           // table: uint32_t
  MORVEX_ATTR_CLUSTERED = 105,      // table: uint8_t
  MORVEX_ATTR_PARTITIONED = 106,    // table: uint8_t
  MORVEX_ATTR_INDEX_ONLY = 107,     // table: uint8_t
  MORVEX_ATTR_LIST_ARGUMENTS = 108, // procedure, function, argument, method: list (a
                                    //   procedure's from 1; a function's from 0, its result)
  MORVEX_ATTR_LIST_SUBPROGRAMS = 109,  // package: list
  MORVEX_ATTR_REF_TDO = 110,        // column, argument, type: a REF record of its type
                                    //   (22804 when it has none)
  MORVEX_ATTR_LINK = 111,           // synonym, argument: name
  MORVEX_ATTR_MIN = 112,            // sequence: bytes of a number, length in *sizep
  MORVEX_ATTR_MAX = 113,            // sequence: the same
  MORVEX_ATTR_INCR = 114,           // sequence: the same
  MORVEX_ATTR_CACHE = 115,          // sequence: the same
  MORVEX_ATTR_ORDER = 116,          // sequence: uint8_t
  MORVEX_ATTR_HW_MARK = 117,        // sequence: bytes of a number
  MORVEX_ATTR_TIMESTAMP = 119,      // any node of a tree: its timestamp bytes
  MORVEX_ATTR_NUM_PARAMS = 121,     // list: uint16_t, its elements
  MORVEX_ATTR_OBJID = 122,          // table, view, synonym, sequence: uint32_t
  MORVEX_ATTR_PTYPE = 123,          // any node: uint8_t, a MORVEX_PTYPE_* kind
  MORVEX_ATTR_OVERLOAD_ID = 125,    // procedure, function, method: uint16_t
  MORVEX_ATTR_TABLESPACE = 126,     // table: int32_t
  MORVEX_ATTR_TDO = 127,            // type: its type descriptor, pinned for the program
  MORVEX_ATTR_LEVEL = 211,          // argument: uint16_t
  MORVEX_ATTR_HAS_DEFAULT = 212,    // argument: uint8_t
  MORVEX_ATTR_IOMODE = 213,         // argument: uint32_t
  MORVEX_ATTR_RADIX = 214,          // argument: uint8_t
  MORVEX_ATTR_NUM_ARGS = 215,       // method: uint32_t
  MORVEX_ATTR_TYPECODE = 216,       // type, its attributes and arguments: uint16_t
  MORVEX_ATTR_COLLECTION_TYPECODE = 217,  // type (a collection, else 22318): uint16_t
  MORVEX_ATTR_VERSION = 218,        // type: name
  MORVEX_ATTR_IS_INCOMPLETE_TYPE = 219,  // type: uint8_t
  MORVEX_ATTR_IS_LOCKED_TYPE = 220,      // type: uint8_t
  MORVEX_ATTR_TYPE_FLAG_0X40 = 221,      // type: uint8_t, flag 0x40 of its descriptor
  MORVEX_ATTR_IS_TRANSIENT_TYPE = 222,   // type: uint8_t
  MORVEX_ATTR_TYPE_FLAG_0X800 = 223,     // type: uint8_t, flag 0x800 of its descriptor
  MORVEX_ATTR_HAS_NESTED_TABLE = 224,    // type: uint8_t
  MORVEX_ATTR_HAS_LOB = 225,             // type: uint8_t
  MORVEX_ATTR_HAS_FILE = 226,            // type: uint8_t
  MORVEX_ATTR_COLLECTION_ELEMENT = 227,  // type (a collection, else 22318): its element node
  MORVEX_ATTR_NUM_TYPE_ATTRS = 228,      // type: uint16_t
  MORVEX_ATTR_LIST_TYPE_ATTRS = 229,     // type: list (elements from 1)
  MORVEX_ATTR_NUM_TYPE_METHODS = 230,    // type: uint16_t
  MORVEX_ATTR_LIST_TYPE_METHODS = 231,   // type: list (elements from 1)
  MORVEX_ATTR_MAP_METHOD = 232,          // type: its map method node, or NULL
  MORVEX_ATTR_ORDER_METHOD = 233,        // type: its order method node, or NULL
  MORVEX_ATTR_NUM_ELEMS = 234,           // collection element: uint32_t
  MORVEX_ATTR_ENCAPSULATION = 235,       // method: uint32_t
  MORVEX_ATTR_IS_SELFISH = 236,          // method: uint8_t (236 to 249 likewise)
  MORVEX_ATTR_IS_VIRTUAL = 237,
  MORVEX_ATTR_IS_INLINE = 238,
  MORVEX_ATTR_IS_CONSTANT = 239,
  MORVEX_ATTR_HAS_RESULT = 240,
  MORVEX_ATTR_IS_CONSTRUCTOR = 241,
  MORVEX_ATTR_IS_DESTRUCTOR = 242,
  MORVEX_ATTR_IS_OPERATOR = 243,
  MORVEX_ATTR_IS_MAP = 244,
  MORVEX_ATTR_IS_ORDER = 245,
  MORVEX_ATTR_IS_RNDS = 246,
  MORVEX_ATTR_IS_RNPS = 247,
  MORVEX_ATTR_IS_WNDS = 248,
  MORVEX_ATTR_IS_WNPS = 249
};

// A transaction id (MORVEX_ATTR_XID, kputxcrs): 140 bytes.
#ifndef MORVEX_XID_T_DEFINED
#define MORVEX_XID_T_DEFINED
typedef struct xid_t {
  int32_t formatID;
  int32_t gtrid_length;  // global transaction id bytes at the start of data
  int32_t bqual_length;  // branch qualifier bytes behind them
  char data[128];
} xid_t;
#endif

// Callbacks a program gives. Each returns MORVEX_CONTINUE to go on.
//
// A dynamic define's (kpuddf): for row iter of the define, *bufpp is to
// point at a buffer and **alenpp to hold its room; *alenpp, *indpp and
// *rcodepp may be pointed at the program's own length, indicator (int16_t)
// and return code; *piecep tells the piece (MORVEX_FIRST_PIECE, ...).
typedef int32_t (*kpudfncb)(void *ctx, kpdDfn *dfn, uint32_t iter, void **bufpp, uint32_t **alenpp,
                            uint8_t *piecep, void **indpp, uint16_t **rcodepp);
// A LOB read's (kpulfrd): one piece of len bytes in buf.
typedef int32_t (*kplobrcbf)(void *ctx, void *buf, uint32_t len, uint8_t piece);
// A LOB write's (kpulfwr): fills buf, sets *len and *piece.
typedef int32_t (*kplobwcbf)(void *ctx, void *buf, uint32_t *len, uint8_t *piece);
// An attach's replacement for the network's connect, which the library's
// own tests use: a program passes NULL.
struct hstdef;
struct ifccdf;
typedef int32_t (*ttcrtn)(struct hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind);
typedef int32_t (*hstcfpf)(const char *text, int32_t length, uint32_t flags, void **vector,
                           struct ifccdf *cursor, int32_t *maxlen, int32_t *oserr, const ttcrtn **ttc,
                           int32_t zero1, int32_t zero2, void *ctx);

// ---------------------------------------------------------------------------
// Process, environment, handles and descriptors.

// Process initialisation, before the first environment: mode
// MORVEX_PROCESS_THREADED and/or MORVEX_PROCESS_OBJECT (the first call of
// the process fixes it; later calls keep it), and optionally the program's
// memory callbacks for environments (all three or none). 0; -1 for a mode
// bit other than those two; 24321 itself when the callbacks are given in
// part; 24322 itself when the language data cannot be loaded; 1019 itself
// when threaded mode cannot start.
int32_t kpupin(uint32_t mode, void *ctxp, void *(*malocfp)(void *, size_t),
               void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *));
// Creates an environment into *envp: mode 0 or MORVEX_ENV_NOMUTEX (only in
// a threaded process: else 24341); xtramem_sz bytes of the caller's own
// memory come with it, their address into *usrmempp (both or neither);
// skip non-zero leaves out the language and object set-up (pass 0). 0, or
// -1. After a -1 with *envp set, the error is recorded in that environment
// (read it with kpugdr, type MORVEX_HTYPE_ENV: 24341, 24311, or the object
// layer's error) and the environment is still to be freed with kpufhndl;
// with *envp set to NULL (a mode other than 0 and 8, extra memory without a
// pointer or a pointer without memory, no memory) nothing could be
// recorded, as there is no environment to hold it.
int32_t kpuinit(kpdEnv **envp, uint32_t mode, size_t xtramem_sz, void **usrmempp, int32_t skip);
// Allocates a handle of type 2 to 12 into *hndlpp: its parent is the
// environment, except binds and defines, whose parent is their statement
// (and which go with it). Extra memory as for kpuinit. 0; -1 with the error
// in the environment (24312, 1019; for a security handle the toolkit's
// error); -2 for a bad parent, type or a null hndlpp.
int32_t kpughndl(kpdGH *parent, kpdGH **hndlpp, uint32_t type, size_t xtramem_sz, void **usrmempp);
// Frees a handle of type 1 to 12 (type: the handle's own) and everything
// allocated under it; freeing the environment frees all its handles and
// descriptors. Free a server after kpudtch: freeing does not detach it;
// free a security handle itself: only that ends its toolkit context.
// 0; -1 with the error in the environment (24368: a call of this thread
// still holds the handle; on a server of protocol 4, the error of closing
// a statement's cursor); -2.
int32_t kpufhndl(kpdGH *hndlp, uint32_t type);
// Allocates a descriptor of type 50 to 60 under the environment into
// *descpp (a parameter descriptor under a statement or describe handle;
// a result set is a statement handle). Extra memory as for kpuinit. 0; -1
// (extra memory without a pointer or the reverse; no memory: 1019 in the
// environment; a parameter descriptor under another handle); -2.
int32_t kpugdesc(kpdGH *parent, void **descpp, uint32_t type, size_t xtramem_sz, void **usrmempp);
// Frees a descriptor of the given type (a row id's packed form and a
// message's agents with it). 0; -1 for a parameter descriptor whose parent
// is gone; -2 for a bad descriptor or type, and for one freed already (see
// the top of this file).
int32_t kpufdesc(void *descp, uint32_t type);
// A result set (MORVEX_DTYPE_RSET) already is a statement handle: nothing
// to convert. 0.
int32_t kpurs2sh(void);

// ---------------------------------------------------------------------------
// Attributes.

// kpugattr reads attribute attr of the handle or descriptor (of type type)
// into *valuep (an integer of the attribute's width, or a pointer), and the
// length of a text or record into *sizep (sizep may be null). kpusattr
// writes it from valuep (length bytes for a text; valuep itself for a
// pointer value). 0; -1 with the error in errhp: 24315 (the type has no
// such attribute; a null value; the user name or password of a begun
// session), 24316 (the type has no attributes), 24326 (a value longer than
// the attribute holds: 255 bytes for a user name or password), 24328
// (character set form other than 1 or 2; a describe attribute the node
// kind has not), 24336 (any write on a service context made by kpulon),
// 24325 (replacing the server of a service context whose server was never
// attached), 24338 (MORVEX_ATTR_PARAM_COUNT or MORVEX_ATTR_ROWID before an
// execute), 1459 (the describe that MORVEX_ATTR_PARAM_COUNT needs failed),
// 24750 (an xid_t of a length other than 140), 21301 (object attributes
// without object mode), 22804, 22318 (see the describe attributes), 1019;
// -2 for a bad handle, type or error handle.
int32_t kpugattr(void *hndlp, uint32_t type, void *valuep, uint32_t *sizep, uint32_t attr,
                 kpdErr *errhp);
int32_t kpusattr(void *hndlp, uint32_t type, void *valuep, uint32_t length, uint32_t attr,
                 kpdErr *errhp);

// ---------------------------------------------------------------------------
// Errors.

// Reads diagnostic record recno (1: there is only one, the last error) of
// an error handle (type MORVEX_HTYPE_ERROR), or the number stored in an
// environment (type MORVEX_HTYPE_ENV, recno unused): the error number into
// *errcodep, its message text into bufp (bufsiz bytes, always terminated;
// bufp may be null). sqlstate is not used (pass null). 0; 100 when there is
// no such record (for a record past the last, *errcodep is 100); -1 when
// errcodep is null; -2.
int32_t kpugdr(kpdGH *hndlp, uint32_t recno, char *sqlstate, int32_t *errcodep, char *bufp,
               uint32_t bufsiz, uint32_t type);

// ---------------------------------------------------------------------------
// Servers and sessions.

// Attaches the server handle's connection to the connect string dblink
// (dblinkl bytes; 0: the local database, which the library starts) in mode
// 0, or 4; callback and callbackctx: NULL. 0; -3123 (non-blocking: call
// again); -1 with the error in errhp: 24309 (attached already), 24310 (a
// null string with a length), 24300 (another mode), 1019, or the network's
// error; -2.
int32_t kpuatch(kpdSrv *srvhp, kpdErr *errhp, const char *dblink, int32_t dblinkl, uint32_t mode,
                hstcfpf callback, void *callbackctx);
// Detaches the server's connection (mode 0, skip 0). A server not
// attached: 0. 0; -1 (24300 for another mode; the connection's error,
// after which the server is detached all the same); -2.
int32_t kpudtch(kpdSrv *srvhp, kpdErr *errhp, uint32_t mode, int32_t skip);
// Begins the session on the service context's server (set it with
// MORVEX_ATTR_SERVER first), with credentials MORVEX_CRED_RDBMS (the
// session's MORVEX_ATTR_USERNAME and MORVEX_ATTR_PASSWORD) or
// MORVEX_CRED_EXT; then make it the service context's with
// MORVEX_ATTR_SESSION. mode MORVEX_AUTH_DEFAULT, or MORVEX_AUTH_MIGRATE (a
// further session on a service context that has one), or 2, 4, 10, 12
// (passed to the server); flag 0. The password never travels in clear. 0;
// 1 (begun, with the server's warning in errhp); -1 with the error in
// errhp: 1017 (user name or password refused, or not given), 1005 (a user
// name without a password), 24300 (another mode), 24314 (no server on the
// service context), 24313 (the session is begun already), 24327 (the
// server is not attached), 24367 (MORVEX_AUTH_MIGRATE without a session),
// 12705 (the language environment cannot be used), or the server's error;
// -2.
int32_t kpuauth(kpdSvc *svchp, kpdErr *errhp, kpdUsr *usrhp, uint32_t credt, uint32_t mode,
                uint32_t flag);
// Changes the password of user (userl bytes) from oldpw to newpw, on the
// service context's session (mode 0); with mode 8 the session is begun
// too when it was not. 0; -1 with the error in errhp: 988 (new password
// empty or longer than 30, old one empty), 24300 (another mode), 24314,
// 1017, or the server's error; -2.
int32_t kpucpw(kpdSvc *svchp, kpdErr *errhp, const char *user, uint32_t userl, const char *oldpw,
               uint32_t oldl, const char *newpw, uint32_t newl, uint32_t mode);
// Ends session usrhp on the service context's connection (mode 0, flag 0):
// its cached cursors go; the server stays attached. Nothing is sent (0)
// while the service context has no session set or its server is not
// attached. 0; -3123; -1 with the connection's error in errhp (the session
// counts as begun still); -2 (a service context without a server, a bad
// session).
int32_t kputac(kpdSvc *svchp, kpdErr *errhp, kpdUsr *usrhp, uint32_t mode, uint32_t flag);
// One-call logon: allocates a service context (into *svchpp) with its own
// server and session, attaches to the connect string dblink (empty: the
// local database) and begins the session as user/password. Its server and
// session cannot be changed (24336). 0; 1 (with the server's warning); -1
// with the error in errhp (1017: user name or password refused; the
// network's error when the connect string names nothing reachable): a
// logon that fails gives back all it made (no connection stays open, its
// three handles are freed) and sets *svchpp to NULL; -2.
int32_t kpulon(kpdEnv *envhp, kpdErr *errhp, kpdSvc **svchpp, const char *user, uint32_t userl,
               const char *password, uint32_t passwordl, const char *dblink, uint32_t dblinkl);
// One-call logoff of a service context made by kpulon: ends the session
// (kputac), detaches the server (kpudtch) and frees the server, the
// session and the service context. Pass 0 for mode and flag. 0, also when
// the connection was lost (its session went with it, and the handles are
// freed all the same); -1 with the error in errhp when a step fails on a
// live connection: it stops there, and what that step and the later ones
// would free stays allocated (freeing the environment frees it); -2.
int32_t kpuloff(kpdSvc *svchp, kpdErr *errhp, uint32_t mode, uint32_t flag);
// Whether the service context is ready for a call: 0, or -1 with 24324,
// 1041, 3114 or 1012 in errhp (see the top of this file).
int32_t kpuValidateSvc(kpdSvc *svchp, kpdErr *errhp);
// Sets language item (a MORVEX_NLS_*; items above 16 are ignored) of the
// session's own settings to len bytes of value. 0, or 12705 itself when
// the value is refused.
int32_t kpussi(kpdUsr *usrhp, uint32_t item, const char *value, uint32_t len);
// The server's version text into buffer (size bytes), through a server
// (type 8) or a service context (type 3). 0; -1 (24324: a service context
// without a server; the connection's error); -2.
int32_t kpuvers(void *hndlp, kpdErr *errhp, char *buffer, uint32_t size, uint32_t type);
// Sends a break to the call in progress on the connection of a service
// context or a server; kpurst resets the connection after it. 0; -1 (24324,
// the connection's error); -2.
int32_t kpubreak(void *hndlp, kpdErr *errhp);
// Resets the connection of a service context or a server after a break.
// 0; -1 (24324, the connection's error); -2.
int32_t kpurst(void *hndlp, kpdErr *errhp);

// ---------------------------------------------------------------------------
// Transactions. Each call takes the service context's session and, where
// named, its transaction handle (MORVEX_ATTR_TRANS, with an id set through
// MORVEX_ATTR_XID or MORVEX_ATTR_TRANS_NAME). Besides the errors every call
// with a service context meets (top of the file), each gives -1 with the
// server's error, and -2 for a bad service context or error handle or a
// missing transaction handle where one is needed.

// Starts (or resumes) the service context's transaction: timeout in
// seconds; flags: a start kind in the low byte (0 or 1, 2, 4), one of 0,
// 0x100, 0x200, 0x400 and one of 0, 0x10000, 0x20000. 0; -1 (24759, 24760,
// 24773: flags out of range).
int32_t kputxst(kpdSvc *svchp, kpdErr *errhp, uint32_t timeout, uint32_t flags);
// Detaches the started transaction from the session (flags as kputxst).
// 0; -1; -2 also for a transaction never started.
int32_t kputxdt(kpdSvc *svchp, kpdErr *errhp, uint32_t flags);
// Commits the session's work (flags 0), or a prepared transaction's
// second phase (MORVEX_TRANS_TWOPHASE). 0; -1 (3114 when the connection is
// gone; 24761, 24762, 24763, 24764 to 24766: the outcome the server
// reported; 25405: the transaction met a failover).
int32_t kputxcmt(kpdSvc *svchp, kpdErr *errhp, uint32_t flags);
// Rolls back the session's work. 0; 1 when the transaction met a failover
// (25425 in errhp); -1 (3114 when the connection is gone; 24762, 24763).
int32_t kputxabt(kpdSvc *svchp, kpdErr *errhp);
// Prepares the transaction for its commit. 0; 1 when it changed nothing
// (24767 in errhp: no commit needed); -1 (24761, 24768: the outcome the
// server reported).
int32_t kputxpre(kpdSvc *svchp, kpdErr *errhp);
// Forgets a transaction the server ended on its own. 0; -1 (24762, 24763,
// 24770).
int32_t kputxfgt(kpdSvc *svchp, kpdErr *errhp);
// Hands the server the sites of a distributed transaction: nsites ids,
// NUL-terminated names and, when the arrays are given, open and close
// texts; a comment. 0; -1 (24750: an id whose lengths exceed its 128
// bytes; 1019).
int32_t kputxcrs(kpdSvc *svchp, kpdErr *errhp, uint32_t action, uint32_t nsites, const xid_t *xids,
                 const char *const *names, const char *const *opens, const char *const *closes,
                 const char *comment, uint32_t commentl);

// ---------------------------------------------------------------------------
// Statements.

// Prepares the statement: text (textlen bytes, not 0) in language 1; mode
// is not used. Nothing is sent yet: the text travels with the first
// execute. Defines and binds of an earlier prepare go. 0; -1 with the
// error in errhp (24373: length 0; 24375: language 0; 3127: another
// statement of the service context waits for piecewise data; 1019); -2.
int32_t kpureq(kpdStm *stmhp, kpdErr *errhp, const char *text, uint32_t textlen, uint32_t language,
               uint32_t mode);
// Executes the prepared statement iters times (a query: 0 to describe its
// select list and fetch later; more to fetch up to iters rows at once into
// the defines, which are then needed), starting at row rowoff.
// MORVEX_EXEC_DESCRIBE_ONLY only describes the select list. snap_in and
// snap_out may be null. 0; 1 (a warning, or 24345: a null or truncated
// value reported through the define's return codes); 99; 100 (a query
// with iters rows asked returned fewer: the end of the rows); -1 with the
// error in errhp (24337: never prepared; 24333: 0 iterations for a
// statement that is no query; 24374: iterations but no define; 3127;
// 1008: a placeholder, since nothing binds values; 1010: another
// non-blocking call is pending; 1405, 1406 as kpufch; the server's error
// otherwise, with its text); -2; -3123; or 1019 itself.
int32_t kpuexec(kpdSvc *svchp, kpdStm *stmhp, kpdErr *errhp, uint32_t iters, uint32_t rowoff,
                const kpdSnp *snap_in, kpdSnp *snap_out, uint32_t mode);

// Defines select-list column pos (from 1): each fetched value goes to
// valuep (value_sz bytes a row) converted to type dty (a MORVEX_TYPE_*;
// into a LOB or file locator, a row id or a result set: valuep is the
// address of the descriptor pointer, value_sz is not used). indp (int16_t a
// row), rlenp (uint16_t a row: the bytes delivered) and rcodep (uint16_t a
// row: 0, 1405, 1406) may be null. *dfnpp receives the define handle (the
// one the position has is reused). mode 0, or MORVEX_DEFINE_DYNAMIC (then
// kpuddf). Defines go with the next prepare. 0; -1 with the error in errhp
// (1007: a position beyond the select list, once described; 932: no
// conversion from the column's type to dty; 1019); -2.
int32_t kpudfn(kpdStm *stmhp, kpdDfn **dfnpp, kpdErr *errhp, uint32_t pos, void *valuep,
               int32_t value_sz, uint16_t dty, void *indp, void *rlenp, void *rcodep, uint32_t mode);
// The same with a define handle the program allocated under the statement.
int32_t kpudefn(kpdStm *stmhp, kpdDfn *dfnhp, kpdErr *errhp, uint32_t pos, void *valuep,
                int32_t value_sz, uint16_t dty, void *indp, void *rlenp, void *rcodep, uint32_t mode);
// Object define (types MORVEX_TYPE_NAMED and MORVEX_TYPE_REF): the type
// descriptor (of morvex/type_calls.h), arrays of object pointers and their
// sizes, and for a named type of indicator structure pointers and sizes.
// 0; -1 (24307: the define is of another type; 24360: no type
// descriptor); -2.
int32_t kpudndt(kpdDfn *dfnhp, kpdErr *errhp, void *tdo, void **pgvpp, uint32_t *pvszsp, void **indpp,
                uint32_t *indszp);
// Dynamic define: ocbfp is the address of a kpudfncb (converted to void *),
// called at each value for a buffer; octxp its context. 0; -2.
int32_t kpuddf(kpdDfn *dfnhp, kpdErr *errhp, void *octxp, void *ocbfp);
// Array of structures: the bytes from one row's value, indicator, length
// and return code to the next's. 0; -2.
int32_t kpudarr(kpdDfn *dfnhp, kpdErr *errhp, uint32_t pvskip, uint32_t indskip, uint32_t rlskip,
                uint32_t rcskip);

// Fetches the next rows (at most rows; 0 ends the query) of the executed
// query into its defines; orientation and mode 0. A null value: indicator
// -1 and, when rcodep was given, return code 1405; with indp the row is
// delivered as any other (0), without it the fetch fails with 1405 (even
// with rcodep). A value cut to the define's size: the indicator holds its
// length before the cut and the return code 1406; with rcodep the fetch
// returns 1 (24345 in errhp), without it -1 with 1406. 0; 1; 99 (a
// dynamic define waits for its buffer: fetch again); 100 (no more rows:
// the rows delivered before the end count in MORVEX_ATTR_ROW_COUNT); -1
// with the error in errhp (24374: no define; 1405, 1406; 3127; 24343, 24370:
// a dynamic define's callback misbehaved; the server's error); -2 (also a
// statement never executed); -3123; or 1019 or 1010 themselves.
int32_t kpufch(kpdStm *stmhp, kpdErr *errhp, uint32_t rows, uint16_t orientation, uint32_t mode);

// ---------------------------------------------------------------------------
// Describe.

// The parameter descriptor (*parmdpp, a MORVEX_DTYPE_PARAM to free with
// kpufdesc, or left to its parent) of position pos of: a statement's
// select list (htype MORVEX_HTYPE_STMT, from 1, after an execute or a
// describe-only execute; before one *parmdpp stays NULL and the result is
// 0), a complex object's components (MORVEX_HTYPE_COMPLEXOBJ), or a list
// node of a describe (MORVEX_DTYPE_PARAM). Read its properties with
// kpugattr and the MORVEX_ATTR_* of describe nodes. 0; -1 with the error in
// errhp (24334: no such position; 1459; the describe's error); -2 (24337
// recorded for another handle type).
int32_t kpugparm(const void *hndlp, uint32_t htype, kpdErr *errhp, void **parmdpp, uint32_t pos);
// Sets component dscp (MORVEX_DTYPE_COMPLEXOBJCOMP) of a complex object at
// position pos. 0; -1 (24315: the complex object has a level set); -2.
int32_t kpusparm(void *hndlp, uint32_t htype, kpdErr *errhp, void *dscp, uint32_t dtype, uint32_t pos);
// Describes an object into the describe handle dsc; its tree's root is
// MORVEX_ATTR_PARAM of the handle. objkind MORVEX_OTYPE_NAME: objptr is a
// name of objlen bytes (SCHEMA.NAME or NAME) of objtype MORVEX_PTYPE_TABLE,
// _VIEW, _PROC or _FUNC (what a server of protocol 4 describes; a server
// of protocol 5 describes what it knows); MORVEX_OTYPE_REF or _PTR: a
// type's REF record or a cached object (object mode). 0; 1 (with a
// warning); -1 with the error in errhp (24332: another objkind; 12663:
// another objtype on protocol 4; 21301: no object mode; the server's
// error, such as 942 or 4043 for a name it does not know); -2; -3123.
int32_t kpudsany(kpdSvc *svc, const void *objptr, uint32_t objlen, uint32_t ignored, kpdDsc *dsc,
                 kpdErr *errhp, uint8_t objkind, uint8_t objtype);

// ---------------------------------------------------------------------------
// Row ids.

// The row id descriptor's row id in its 23-byte packed form, in a buffer
// the descriptor owns (overwritten by the next call). 0, or -1 (no memory).
int32_t kpurid2ub1(kpdRdd *rdd, uint8_t **bytes, uint32_t *length);
// Reads a 23-byte packed form into the descriptor (unused: 0). 0, or -1
// when the bytes are no packed row id.
int32_t kpuub12rid(const uint8_t *bytes, uint32_t unused, kpdRdd *rdd);
// Reads 18 characters of a restricted row id text into the descriptor. 0,
// or -1 when the text is none (the row id stays cleared).
int32_t kpuv7ub12rid(const char *text, kpdRdd *rdd);

// ---------------------------------------------------------------------------
// Queues.

// Puts one message on queue (a NUL-terminated name): the payload (*payload:
// an object of the type descriptor tdo, or a struct kolraw * for the raw
// type) with its indicator (*payload_ind), the enqueue options and message
// properties (both may be null: visibility 2, priority 0, delay 0,
// expiration -1), and *msgid (when msgid is given) receives the message
// id, a new raw when *msgid is NULL. 0; -1 with the error in errhp (21301:
// a message id without object mode; 1019; the server's error); -2.
int32_t kpuenqueue(kpdSvc *svchp, kpdErr *errhp, const char *queue, kpdEnqOpt *options,
                   kpdMsgProp *props, void *tdo, void **payload, void **payload_ind,
                   struct kolraw **msgid);
// Takes one message off queue into *payload and *payload_ind, the message
// properties (agents allocated for its recipients) and *msgid, as
// kpuenqueue. 0; -1 (as kpuenqueue); -2.
int32_t kpudequeue(kpdSvc *svchp, kpdErr *errhp, const char *queue, kpdDeqOpt *options,
                   kpdMsgProp *props, void *tdo, void **payload, void **payload_ind,
                   struct kolraw **msgid);

// ---------------------------------------------------------------------------
// LOBs and files, through their locators (kollloc *: a LOB or file
// locator descriptor, filled by a define of MORVEX_TYPE_CLOB, _BLOB or
// _BFILE). Offsets count from 1. Amounts count characters for a CLOB or
// NCLOB in a character set of fixed width, bytes otherwise.
//
// The server calls take a service context and return 0; 1 (with the
// server's warning in errhp); -1 with the error in errhp; -2 (a bad handle,
// or a locator that is null, of size 0 or not initialised); -3123; 1041
// itself (nothing recorded) when the server was never attached. Every one
// of them fails with 22275 for an empty locator, and with the server's
// error. A call refused on a buffered locator gives 22279; one that would
// change a LOB whose buffers hold unflushed writes, 22278.

// Copies amount from src at srcoff into dst at dstoff. -1: 24801 (an
// offset 0), 22279, 22278, 24807 (character set forms differ), 24805 (LOB
// types differ).
int32_t kpulfcp(kpdSvc *svchp, kpdErr *errhp, kollloc *dst, kollloc *src, uint32_t amount,
                uint32_t dstoff, uint32_t srcoff);
// Erases *amount from offset (*amount: what was erased). -1: 24801, 22279,
// 22278.
int32_t kpulfer(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t *amount, uint32_t offset);
// Appends src to dst. -1: 22279, 22278, 24805, 24807.
int32_t kpulfap(kpdSvc *svchp, kpdErr *errhp, kollloc *dst, kollloc *src);
// Cuts the LOB to newlen. -1: 22279, 22278.
int32_t kpulftr(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t newlen);
// The LOB's length into *length. -1: 22279.
int32_t kpulfln(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t *length);
// The LOB's chunk size into *chunksize.
int32_t kpulpgsz(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t *chunksize);
// Loads amount from file locator src at srcoff into LOB dst at dstoff.
// -1: 24801, 22279, 22278, 22275 (src no file or dst a file).
int32_t kpulf2l(kpdSvc *svchp, kpdErr *errhp, kollloc *dst, kollloc *src, uint32_t amount,
                uint32_t dstoff, uint32_t srcoff);
// Opens the file (mode MORVEX_FILE_READONLY). -1: 22291 (another mode).
int32_t kpulfopn(kpdSvc *svchp, kpdErr *errhp, kollloc *file, uint8_t mode);
// Closes the file.
int32_t kpulfcls(kpdSvc *svchp, kpdErr *errhp, kollloc *file);
// *flag: 1 when the file is open (0 when the server sent nothing).
int32_t kpulfiop(kpdSvc *svchp, kpdErr *errhp, kollloc *file, int32_t *flag);
// *flag: 1 when the file exists.
int32_t kpulfexst(kpdSvc *svchp, kpdErr *errhp, kollloc *file, int32_t *flag);
// Closes every file the session opened.
int32_t kpulfcal(kpdSvc *svchp, kpdErr *errhp);

// Reads *amtp from offset into bufp (bufl bytes); *amtp: what was read.
// With cbfp each piece goes to the callback; without, a value longer than
// the buffer comes in pieces: the call returns 99 with *amtp the piece's
// amount, and is called again for the next. csid: the character set of the
// data (0: the environment's), csfrm: its form (0 or 1: the database
// character set; 2 for an NCLOB). 0, 1, 99; -1: 24801 (offset 0, no
// buffer), 24804 (another read or write is in progress), 24806 (a form
// other than the locator's), 24808 (a buffered read with a callback, or
// with amount 0 or a buffer too short); -2; -3123; 1041 itself.
int32_t kpulfrd(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t *amtp, uint32_t offset,
                void *bufp, uint32_t bufl, void *ctxp, kplobrcbf cbfp, uint16_t csid, uint8_t csfrm);
// Writes *amtp at offset from bufp (bufl bytes), in one piece
// (MORVEX_ONE_PIECE) or in pieces (MORVEX_FIRST_PIECE, then further calls
// with _NEXT_PIECE and _LAST_PIECE while the call returns 99; or through
// cbfp). *amtp: what was written. 0, 1, 99; -1: 24801, 24803 (the callback
// did not go on), 24804, 24806, 24808, 24810, 24811 (more or less data
// than *amtp promised), 22278; -2; -3123; 1041 itself.
int32_t kpulfwr(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t *amtp, uint32_t offset,
                void *bufp, uint32_t bufl, uint8_t piece, void *ctxp, kplobwcbf cbfp, uint16_t csid,
                uint8_t csfrm);

// Buffering: reads and writes through a buffered locator go to page
// buffers of the session, and reach the server on kpulflbuf. kpulenabuf: 0;
// -1 (22275: an empty or file locator); -2. kpuldisbuf drops the buffers
// unwritten; kpulflbuf writes them (flag MORVEX_LOB_BUFFER_FREE frees them
// too): 0; -1 (22275: an empty or file locator, and for kpulflbuf one not
// buffered; 22276: kpulflbuf with nothing written); -2.
int32_t kpulenabuf(kpdErr *errhp, kollloc *loc);
int32_t kpuldisbuf(kpdSvc *svchp, kpdErr *errhp, kollloc *loc);
int32_t kpulflbuf(kpdSvc *svchp, kpdErr *errhp, kollloc *loc, uint32_t flag);

// Locator calls: no round trip. Each returns 0, -1 with the error in errhp,
// or -2 (a bad environment or error handle, a missing locator).
// kpulasg copies src over the locator *dstp (allocated: a descriptor);
// -1: 22275 (a file locator over a LOB locator or the reverse); -2 also
// for a src written through buffers and not flushed (22279 in errhp).
int32_t kpulasg(kpdEnv *envhp, kpdErr *errhp, const kollloc *src, kollloc **dstp);
// *equal: 1 when both locators are given and name the same LOB or file.
int32_t kpulequ(kpdEnv *envhp, const kollloc *a, const kollloc *b, int32_t *equal);
// *initialised: 1 when the locator was filled (by a define or kpulsnm).
int32_t kpuliini(kpdEnv *envhp, kpdErr *errhp, const kollloc *loc, int32_t *initialised);
// The character set id (0 for a BLOB or BFILE) and form of the LOB's data;
// -1: 24801 (no out pointer).
int32_t kpulgcid(kpdEnv *envhp, kpdErr *errhp, const kollloc *loc, uint16_t *csid);
int32_t kpulgform(kpdEnv *envhp, kpdErr *errhp, const kollloc *loc, uint8_t *csfrm);
// Names the file of file locator *filep: directory alias and file name.
// -1: 24801 (a name missing or empty), 22275 (a LOB locator), 21560 (names
// longer than the locator holds).
int32_t kpulsnm(kpdEnv *envhp, kpdErr *errhp, kollloc **filep, const char *alias, uint16_t aliaslen,
                const char *name, uint16_t namelen);
// The file's alias and name (*aliaslen and *namelen: in the room, out the
// length). -1: 24801 (a room too small: nothing copied); -2 also for a
// locator that is no file locator.
int32_t kpulgnm(kpdEnv *envhp, kpdErr *errhp, const kollloc *file, char *alias, uint16_t *aliaslen,
                char *name, uint16_t *namelen);

// ---------------------------------------------------------------------------
// Security toolkit (morvex/security_toolkit.h), through a security handle
// (MORVEX_HTYPE_SECURITY, whose allocation starts a toolkit context). Each
// call runs the toolkit's operation with the given arguments: 0, -1 with
// the toolkit's error in errhp, or -2 for a bad security or error handle.
// This system's toolkit opens wallets ("default:", "wirlex:" or
// "file:<directory>") and signs, verifies, hashes and makes random numbers
// with their persona; the calls that create or change wallets, personas
// and identities, encrypt, envelope or hash with a key answer 28841.

int32_t kpuzwOpenWallet(kpdSec *sec, kpdErr *err, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                        const char *pwd, nzttWallet *wallet);
int32_t kpuzwCloseWallet(kpdSec *sec, kpdErr *err, nzttWallet *wallet);
int32_t kpuzwCreateWallet(kpdSec *sec, kpdErr *err, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                          const char *pwd, nzttWallet *wallet);
int32_t kpuzwDestroyWallet(kpdSec *sec, kpdErr *err, uint32_t wrllen, const char *wrl, uint32_t pwdlen,
                           const char *pwd);
int32_t kpuzeStorePersona(kpdSec *sec, kpdErr *err, nzttPersona **persona, nzttWallet *wallet);
int32_t kpuzeOpenPersona(kpdSec *sec, kpdErr *err, nzttPersona *persona);
int32_t kpuzeClosePersona(kpdSec *sec, kpdErr *err, nzttPersona *persona);
int32_t kpuzeRemovePersona(kpdSec *sec, kpdErr *err, nzttPersona **persona);
int32_t kpuzeCreatePersona(kpdSec *sec, kpdErr *err, nzttIdentType itype, nzttCipherType ctype,
                           nzttPersonaDesc *desc, nzttPersona **persona);
int32_t kpuzeSetProtection(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttcef func, nztttdufmt fmt,
                           nzttProtInfo *info);
int32_t kpuzeGetProtection(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttcef func, nztttdufmt *fmt,
                           nzttProtInfo *info);
int32_t kpuziRemoveIdentity(kpdSec *sec, kpdErr *err, nzttIdentity **identity);
int32_t kpuziCreateIdentity(kpdSec *sec, kpdErr *err, nzttIdentType type, const nzttIdentityDesc *desc,
                            nzttIdentity **identity);
int32_t kpuziAbortIdentity(kpdSec *sec, kpdErr *err, nzttIdentity **identity);
int32_t kpuziStoreTrustedIdentity(kpdSec *sec, kpdErr *err, nzttIdentity *identity, nzttPersona *persona);
// Clears *identity first, then frees the identity's content (the record's
// own block stays the caller's).
int32_t kpuzfiFreeIdentity(kpdSec *sec, kpdErr *err, nzttIdentity **identity);
// The identity of the certificate stored for the name.
int32_t kpuzgiGetIdentity(kpdSec *sec, kpdErr *err, uint32_t namelen, const char *name,
                          nzttIdentity **identity);
int32_t kpuzSign(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                 const uint8_t *in, nzttBufferBlock *block);
int32_t kpuzxSignExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, nztttdufmt fmt, uint32_t inlen,
                           uint32_t *tdulen);
int32_t kpuzVerify(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                   const uint8_t *in, nzttBufferBlock *content, uint32_t *verified, uint32_t *validated,
                   nzttIdentity **signer);
int32_t kpuzValidate(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttIdentity *identity,
                     uint32_t *validated);
int32_t kpuzsd_SignDetached(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                            const uint8_t *in, nzttBufferBlock *block);
int32_t kpuzxsd_SignDetachedExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, nztttdufmt fmt,
                                      uint32_t inlen, uint32_t *tdulen);
int32_t kpuzved_VerifyDetached(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state,
                               uint32_t contentlen, const uint8_t *content, uint32_t siglen,
                               const uint8_t *sig, uint32_t *verified, uint32_t *validated,
                               nzttIdentity **signer);
int32_t kpuzkec_PKEncrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t nrecipients,
                          nzttIdentity *recipients, nzttces state, uint32_t inlen, const uint8_t *in,
                          nzttBufferBlock *out);
int32_t kpuzxkec_PKEncryptExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t nrecipients,
                                    uint32_t inlen, uint32_t *outlen);
int32_t kpuzkdc_PKDecrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                          const uint8_t *in, nzttBufferBlock *out);
int32_t kpuzEncrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                    const uint8_t *in, nzttBufferBlock *out);
int32_t kpuzxEncryptExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t inlen,
                              uint32_t *outlen);
int32_t kpuzDecrypt(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                    const uint8_t *in, nzttBufferBlock *out);
int32_t kpuzEnvelope(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t nrecipients,
                     nzttIdentity *recipients, nztttdufmt fmt, uint32_t inlen, const uint8_t *in,
                     nzttBufferBlock *out);
int32_t kpuzDeEnvelope(kpdSec *sec, kpdErr *err, nzttPersona *persona, nztttdufmt fmt, uint32_t inlen,
                       const uint8_t *in, uint32_t *outlen, uint8_t **out, uint32_t *verified,
                       nzttValState *validity, nzttIdentity **sender);
int32_t kpuzKeyedHash(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                      const uint8_t *in, nzttBufferBlock *out);
int32_t kpuzxKeyedHashExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t inlen,
                                uint32_t *outlen);
int32_t kpuzHash(kpdSec *sec, kpdErr *err, nzttPersona *persona, nzttces state, uint32_t inlen,
                 const uint8_t *in, nzttBufferBlock *digest);
int32_t kpuzxHashExpansion(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t inlen,
                           uint32_t *outlen);
int32_t kpuzSeedRandom(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t len, const uint8_t *seed);
int32_t kpuzrb_RandomBytes(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t count,
                           nzttBufferBlock *block);
int32_t kpuzrn_RandomNumber(kpdSec *sec, kpdErr *err, nzttPersona *persona, uint32_t *number);
int32_t kpuzibInitBlock(kpdSec *sec, kpdErr *err, nzttBufferBlock *block);
int32_t kpuzrbReuseBlock(kpdSec *sec, kpdErr *err, nzttBufferBlock *block);
int32_t kpuzpbPurgeBlock(kpdSec *sec, kpdErr *err, nzttBufferBlock *block);
int32_t kpuzsbSetBlock(kpdSec *sec, kpdErr *err, uint32_t flags, uint32_t buflen, uint32_t usedlen,
                       uint8_t *buffer, nzttBufferBlock *block);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_HANDLE_H
