// The user program interface: one host context (hstdef) per connection,
// its attach and detach through the network interface, the round trip that
// carries every call through the two-task driver, the retry for older
// servers, the connection guard and non-blocking mode; the small calls
// (break, reset, cancel, fetch options, row ids, server sessions, the
// version and the message texts); and the logon and logoff.
//
// Every operation takes the host context first (null: the process's
// default host context) and returns 0 or an error number, which it also
// stores in the status record's oerrcd (with hstebfl set to 0).
#ifndef MORVEX_TWOTASK_HOST_UPI_H
#define MORVEX_TWOTASK_HOST_UPI_H

#include <stddef.h>
#include <stdint.h>

#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bits of hstflg the interface keeps (the two-task layer's are in
// host_context.h).
enum {
  UPI_HST_LOGON_ATTACHED = 0x2u,   // attached by the logon: the logoff or a failed logon detaches
  UPI_HST_LOGGED_ON = 0x20u,       // logged on
  // Attached by the round trip itself, detached when that call completes.
  // The driver sets the same bit when it gives a call up after a failed
  // recovery, so such a connection is ended as well.
  UPI_HST_CALL_ATTACHED = 0x40u,
  UPI_HST_EXTENSION = 0x2000u,     // the host extension is allocated (HST_HANDLE)
  UPI_HST_NONBLOCKING = 0x8000u,   // non-blocking mode
  UPI_HST_SESSION = 0x10000u,      // the host belongs to a handle-interface session
  UPI_HST_HANDLE_HEAP = 0x40000000u,  // memory comes from the handle layer's heap
};

// Bits of hx1flg.
enum {
  UPI_HX1_VERSION = 0x1u,    // the server version is known
  UPI_HX1_THREADED = 0x2u,   // threaded process
  UPI_HX1_GUARDED = 0x4u,    // the connection guard is on
  UPI_HX1_BUSY_ERROR = 0x8u, // a busy guard is an error (24302)
};

// Errors of the interface.
enum {
  UPI_ERR_BADSESSION = 22,      // session index 0
  UPI_ERR_DEADLOCK = 60,        // retried by the logon phases
  UPI_ERR_UNKNOWN_CALL = 1010,
  UPI_ERR_NOT_LOGGED_ON = 1012,
  UPI_ERR_BREAK = 1013,         // a break interrupted the call and the reset succeeded
  UPI_ERR_LOGON = 1017,
  UPI_ERR_NOMEM = 1019,         // the extension or the language data could not be set up
  UPI_ERR_NOEXT = 1041,         // the host extension is missing
  UPI_ERR_CORRUPT = 1043,
  UPI_ERR_CURSORS_LEFT = 1042,
  UPI_ERR_NOEXT2 = 1058,
  UPI_ERR_LOST = 3113,
  UPI_ERR_NOTCONN = 3114,
  UPI_ERR_UNSUPPORTED = 3115,   // the server (or this library) lacks the call
  UPI_ERR_BADSTEP = 3118,       // a resumed logon's saved step is unknown
  UPI_ERR_WOULDBLOCK = 3123,
  UPI_ERR_SOFTCLOSE_OPTION = 1760,  // a soft close with a non-zero option
  UPI_ERR_NONET = 3126,         // no network handle
  UPI_ERR_PENDING = 3127,       // another call is pending on the host
  UPI_ERR_BADLANG = 12705,
  UPI_ERR_BADMODE = 24300,
  UPI_ERR_NOHOST = 24301,
  UPI_ERR_BUSY = 24302,
  UPI_ERR_NEEDS_LEVEL4 = 24303,     // the call needs protocol level 4
  UPI_ERR_FAILOVER = 25402,
};

// hstnbfc while a non-blocking connect is in progress.
#define UPI_FC_CONNECT 99

// The text the version buffer is preset with.
#define UPI_VERSION_PRESET "Cannot obtain TUMBIX version number"

// The version number from which the server is current.
#define UPI_VERSION_MIN 64000u

// The process's default host context, and the status record of the last
// operation that used it.
extern hstdef upihst;
extern oerdef *upioep;

// ---------------------------------------------------------------------------
// Host context.

hstdef *upiinh(void *area);
oerdef *upih2o(hstdef *hst);
hstdef *upiaeh(hstdef *hst, uint8_t *buffer, uint32_t size);
uint32_t upiico(hstdef *hst);
int32_t upiahs(hstdef *hst, const char *text, int32_t length);
int32_t upiahm(hstdef *hst, const char *text, int32_t length, uint32_t mode);
int32_t upidhs(hstdef *hst);
int32_t upiexi(hstdef *hst);
int32_t upiinl(hstdef *hst, lxglo **glo, lxhnd **lang, hstex1 **ext, lxhnd *langbuf);
int32_t upiini(hstdef *hst, const char *text, int32_t length, uint32_t mode);

// ---------------------------------------------------------------------------
// Round trip.

int32_t upirtr(hstdef *hst, uint32_t fcode, void *record);
int32_t upirtrc(hstdef *hst, uint32_t fcode, void *record, ucadef *uca, uint8_t *uac,
                ucacallf callp, void *callc, struct kpucx *cctx, uint8_t ctyp, ucacal2f cal2p,
                void *cal2c);
int32_t upisrtr(hstdef *hst, uint32_t older, uint32_t newer, void *record);
int32_t upicui(hstdef *hst, int32_t user, const char *name, int32_t length);

// The connection guard: 0 (taken, or held already by this thread, or off),
// or 24302 when busy counts as an error. *taken tells whether the caller
// releases it. busy_test 0 takes it without the busy test.
int32_t upiguard(hstdef *hst, int busy_test, int *taken);
void upiunguard(hstdef *hst, int taken);

// Non-blocking mode.
int32_t upinbls(hstdef *hst);
int32_t upinbls0(hstdef *hst, int quiet);
uint32_t upinblt(hstdef *hst);
void upinblc(hstdef *hst);
int32_t upignfd(hstdef *hst, int *descriptor);

// ---------------------------------------------------------------------------
// Breaks, cancel, sessions, versions and messages.

int32_t upibrk(hstdef *hst);
int32_t upirst(hstdef *hst);
int32_t upicco(hstdef *hst, int32_t cursor);
int32_t upisfe(hstdef *hst, int32_t cursor, int32_t first, int32_t second);
uint32_t upifat(hstdef *hst);
// The row id text of the last row into buffer (at least 18 characters,
// blank-filled to size): 18, or an error number (nothing written) when the
// buffer is below 18 characters or the extension is missing.
int32_t upigrd(hstdef *hst, char *buffer, int32_t size);
void upig2ec(const riddef *rid, char *buffer);
int32_t upissw(hstdef *hst, const sesdef *session, int32_t input, const char *text, int32_t length,
               uint32_t *output);
int32_t upisid(hstdef *hst, sesdef *session);
int32_t upisdt(hstdef *hst, int32_t input, uint32_t output, uint32_t *flag);
int32_t upisdl(hstdef *hst, const sesdef *session, const char *text, int32_t length, int32_t input,
               uint32_t *flag);
int32_t upiscl(hstdef *hst, sesdef *session, const char *text, int32_t length, uint32_t *flag);
int32_t upiver(hstdef *hst, char *buffer, int32_t size);
int32_t upivsn(hstdef *hst, char *buffer, int32_t size);
int32_t upigem(hstdef *hst, char *buffer);
int32_t upigml(hstdef *hst, char *buffer, int32_t size);
int32_t upilem(int32_t error, char *buffer, int32_t size);

// ---------------------------------------------------------------------------
// Logon and logoff.

int32_t upilog(hstdef *hst, const char *user, int32_t userl, const char *password,
               int32_t passwordl, const char *conn, int32_t connl, uint32_t flags, uint32_t mode);
int32_t upilon(hstdef *hst, const char *user, int32_t userl, const char *password,
               int32_t passwordl, int32_t audit);
int32_t upilam(hstdef *hst, const char *user, int32_t userl, const char *password,
               int32_t passwordl, int32_t ignored, uint32_t flags, int32_t revision);
int32_t upiscr(hstdef *hst, sesdef *session, const char *user, int32_t userl, const char *password,
               int32_t passwordl, const char *text, int32_t length, uint32_t flags, int32_t argument);
int32_t upilgn(hstdef *hst, const char *user, int32_t userl, const char *password,
               int32_t passwordl, uint32_t flags, int32_t revision, int32_t ignored,
               const char *conn, int32_t connl, uint32_t mode);
int32_t upilof(hstdef *hst);
// Splits user text at its first "@" (a whole character in a multi-byte
// set): the connect string after it (empty when the "@" is last or
// missing) and the user length up to it.
void upiehn(const char *user, int32_t *userl, const lxhnd *lang, lxglo *glo, const char **conn,
            int32_t *connl);

// ---------------------------------------------------------------------------
// Pieces of the deferred cursors (deferred/deferred_cursors.h) and of
// failover (failover/) that the round trip and the logon call.

int32_t kpusdl(hstdef *hst, int32_t all);
int32_t kpusdt(hstdef *hst);
int32_t kpudex(hstdef *hst);
int32_t kpucer(hstdef *hst);
// Sets the state of the call in progress aside in copy (sizeof(hstex1)),
// so that other calls can run first on the host (the failover's session
// begin): the extension is copied and its state stack left blank. What the
// set-aside call's frames hold stays the extension's to give back: at
// upi_ext_take_back, which puts the copy back, or at the extension's
// teardown (kpudex) if that comes first.
void upi_ext_set_aside(hstex1 *ext, hstex1 *copy);
// Puts the set-aside copy back into the host's extension ext; what the
// frames of the calls that ran meanwhile still hold goes back first.
void upi_ext_take_back(hstdef *hst, hstex1 *ext, const hstex1 *copy);
// Gives up the call set aside from ext, which will not go on: what its
// frames and the frames on ext's stack hold goes back, once; ext's stack
// and the copy's are left blank. Nothing without a copy set aside.
void upi_ext_drop_aside(hstdef *hst, hstex1 *ext);
int32_t kwfcrau(void *svc);
void kwfcshdl(void *server, void *backup);
int32_t kwfcfoc(void *svc, void *errhp, int32_t error);

// ---------------------------------------------------------------------------
// Server cursors.

// Opens a cursor into *cursor: a soft-closed cursor of the current session
// without a round trip, else a new one from the server (size -1: the
// server's default).
int32_t upiopn(hstdef *hst, int32_t *cursor, int32_t size);
// Closes the server cursor and drops its context (1001 when it had none,
// at protocol level 4 and above; the server cursor is closed all the same).
int32_t upicls(hstdef *hst, int32_t cursor);
// Soft close (option 0 only, else 1760): at protocol level 4 and above the
// context waits on the free list and the server cursor stays open for the
// next upiopn of the session; below, upicls.
int32_t upisfc(hstdef *hst, int32_t cursor, int32_t option);
// The function code of the call in progress (0 when none), or an error;
// the status is left alone on success.
int32_t upicinp(hstdef *hst);
// Protocol level 4 and above (else 24303): equal numbers drop the cursor's
// defines; different ones give the new cursor a context and drop the old
// one's.
int32_t upiidc(hstdef *hst, int32_t cursor, int32_t old);

// ---------------------------------------------------------------------------
// Parse, execute, fetch and the transaction calls (statement_calls.cpp).
// Texts: null or -1 is none, length -1 zero-terminated. At protocol level
// 4 and above every cursor needs its deferred context (else 1023).

// Parse (code 3), and parse-and-execute (code 39, the logon's language
// step); the text then goes into the cursor's deferred context.
int32_t upiosq(hstdef *hst, int32_t cursor, const char *text, int32_t length);
int32_t upipse(hstdef *hst, int32_t cursor, const char *text, int32_t length);
// Syntax check: code 41 with the flag, else 40; clears the context's closed mark.
int32_t upisyn(hstdef *hst, int32_t cursor, const char *text, int32_t length, int32_t flag);
// The counts of select-list items, INTO variables with indicators and INTO
// variables (code 31), after a deferred parse has been sent.
int32_t upihmi(hstdef *hst, int32_t cursor, uint16_t *select, uint16_t *into2, uint16_t *intos);
// Parse with a language flag (0 refused with 24375 at level 4 and above);
// with the defer flag nothing is sent until the execute, and the status's
// statement type is 3 for a query.
int32_t upiosd(hstdef *hst, int32_t cursor, const char *text, int32_t length, int32_t language,
               int32_t defer);
int32_t upiosd0(hstdef *hst, int32_t cursor, const char *text, int32_t length, int32_t language,
                int32_t defer);
// The statement kind: 2 for SQL, 3 for a block, 1 otherwise; 0 or the
// lexer's error. upistc is its placeholder callback, which keeps nothing.
int32_t upisty(hstdef *hst, const char *text, int32_t length, int32_t *kind);
int32_t upistc(int32_t block, const char *name, int32_t namel, int32_t number, const char *ind,
               int32_t indl, int32_t indnum, void *state);
// Execute iterations from a row offset (1084 when the offset is not below
// the iterations), with the two-word snapshots in and out.
int32_t upiex0(hstdef *hst, int32_t cursor, int32_t iterations, int32_t offset,
               const uint32_t *snapin, uint32_t *snapout);
int32_t upiexe(hstdef *hst, int32_t cursor);
int32_t upiexn(hstdef *hst, int32_t cursor, int32_t iterations, int32_t offset);
int32_t upiexs(hstdef *hst, int32_t cursor, const uint32_t *snapin, uint32_t *snapout);
int32_t upifch(hstdef *hst, int32_t cursor);
int32_t upifcn(hstdef *hst, int32_t cursor, int32_t rows);
// Execute and fetch, with a cancel of the cursor after it and the exact
// fetch (2028 below level 4).
int32_t upiefn(hstdef *hst, int32_t cursor, int32_t rows, int32_t cancel, int32_t exact);
// A piece of a long column into buffer from offset (for types 25 and 29 a
// multiple of their unit, else 1084); the bytes returned to *returned.
int32_t upilgt(hstdef *hst, int32_t cursor, int32_t position, void *buffer, int32_t length,
               int32_t type, uint32_t *returned, int32_t offset);
int32_t upilng(hstdef *hst, int32_t cursor, int32_t position, void *buffer, int32_t length,
               int32_t offset);
// The direct-path call (code 91) with its thirteen arguments in order.
int32_t upixdp(hstdef *hst, uint8_t *address, uint32_t length, uint32_t *returned,
               const char *table, int32_t tablel, uint32_t objid, uint32_t *rows, uint8_t *more,
               uint8_t snapshot, const char *owner, int32_t ownerl, uint32_t userid,
               uint8_t objtype);
// Commit (14), autocommit on (12) and off (13), rollback (15): only the
// extension is needed (1041); a non-blocking rollback breaks and resets
// the connection first.
int32_t upicom(hstdef *hst);
int32_t upicon(hstdef *hst);
int32_t upicof(hstdef *hst);
int32_t upirol(hstdef *hst);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_HOST_UPI_H
