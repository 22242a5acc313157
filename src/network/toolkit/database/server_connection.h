// The security server's connection: the database storage method reaches the
// security server's database as an ordinary client of the cursor calls. It
// logs on with the account of the method data, keeps three cursors open
// (C1 runs every request block, C2 is held with the connection, CE reads the
// database's pending output after a failure) and runs one anonymous block
// per request with at most eleven bind variables ":one" to ":eleven".
//
// The cursor calls are reached through a table. By default it holds the
// library's own entry points of the cursor call interface (the call
// interface, a layer above, fills it: nzdo_cursor_interface); a program or
// a test may install another table.
//
// The log-on text never reaches a trace: failure reports name bound values
// by kind, and numbers only by value.
#ifndef MORVEX_NETWORK_TOOLKIT_SERVER_CONNECTION_H
#define MORVEX_NETWORK_TOOLKIT_SERVER_CONNECTION_H

#include "morvex/cursor.h"
#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/data/method_contexts.h"

#ifdef __cplusplus
extern "C" {
#endif

// The cursor calls the connection uses.
typedef struct nzdocalls {
  int (*olog)(Lda_Def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
              int32_t pswdl, const char *conn, int32_t connl, uint32_t mode);
  int (*ologof)(Lda_Def *lda);
  int (*oopen)(Cda_Def *cursor, Lda_Def *lda, const char *dbn, int32_t dbnl, int32_t arsize,
               const char *uid, int32_t uidl);
  int (*oclose)(Cda_Def *cursor);
  int (*oparse)(Cda_Def *cursor, const char *sqlstm, int32_t sqllen, int32_t defflg,
                uint32_t lngflg);
  int (*obndra)(Cda_Def *cursor, const char *sqlvar, int32_t sqlvl, uint8_t *progv,
                int32_t progvl, int32_t ftype, int32_t scale, int16_t *indp, uint16_t *alen,
                uint16_t *arcode, uint32_t maxsiz, uint32_t *cursiz, const char *fmt,
                int32_t fmtl, int32_t fmtt);
  int (*oexec)(Cda_Def *cursor);
  int (*oerhms)(Lda_Def *lda, int16_t rcode, char *buf, int32_t bufsiz);
  int (*odefin)(Cda_Def *cursor, int32_t pos, uint8_t *buf, int32_t bufl, int32_t ftype,
                int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt,
                uint16_t *rlen, uint16_t *rcode);
} nzdocalls;

// The library's cursor calls, the default table.
extern const nzdocalls nzdo_cursor_interface;
// The table in use; never null.
const nzdocalls *nzdogcc_get_cursor_calls(void);
// Installs a table (null restores the default). Set before any connection
// is made; the table must outlive its use.
void nzdoscc_set_cursor_calls(const nzdocalls *calls);
// Bytes of the descriptor buffers, of the host data area, of a message.
#define NZDO_DESC_SIZE 512u
#define NZDO_HDA_SIZE MORVEX_HDA_SIZE
#define NZDO_MESSAGE_SIZE 1000u
// Characters of one traced piece of a message.
#define NZDO_TRACE_PIECE 70u
// Bind variables a block may use.
#define NZDO_MAX_BINDS 11u

// Connection modes of the toolkit context.
enum { NZDO_MODE_AS_GIVEN = 0, NZDO_MODE_NO_SERVICE = 1, NZDO_MODE_AUTH_REQUIRED = 2 };

// Bind kinds of nzdovxdtk's descriptors.
enum {
  NZDO_BIND_END = 0,
  NZDO_BIND_TEXT_IN = 1,    // const char *bytes, uint32_t length
  NZDO_BIND_TEXT_OUT = 2,   // char *buffer, uint32_t capacity, uint16_t *returned length
  NZDO_BIND_INTEGER = 3,    // int32_t *value (in and out)
  NZDO_BIND_VARRAW = 15,    // uint8_t *buffer, uint32_t length
  NZDO_BIND_LONG = 26,      // uint8_t *long buffer
  NZDO_BIND_ADDRESS = 102,  // void *address
};

// Block outcomes.
enum {
  NZDO_OK = 0,
  NZDO_PARSE_FAILED = 2,
  NZDO_BIND_FAILED = 3,
  NZDO_EXEC_FAILED = 5,
  NZDO_BAD_BINDS = 6,
};

// The connection: five areas of its own.
typedef struct nzdoconn {
  cda_def *lda_nzdoconn;  // logon data area
  uint8_t *hda_nzdoconn;  // host data area (NZDO_HDA_SIZE bytes)
  cda_def *c1_nzdoconn;   // runs the request blocks
  cda_def *c2_nzdoconn;   // held with the connection
  cda_def *ce_nzdoconn;   // reads the pending output lines
} nzdoconn;

// One bound variable, as the failure report names it.
typedef struct nzdobind {
  const char *name_nzdobind;
  uint32_t kind_nzdobind;
  const int32_t *number_nzdobind;  // kind 3: the value
} nzdobind;

// Logs on with the method data (user, password, address) into a new
// connection hung in the method context: 28752 on failure (the areas made
// so far stay for nzdodis), the allocation status when memory runs out.
nzerror nzdocon(nzctx *ctx, nzdpmctx *mctx);
// Closes C1, C2 and CE, logs off and frees the five areas: 28771 without a
// method context, 28753 when a close or the log-off fails. A failing close
// does not stop the other closes or the log-off: the logon area is freed
// only after its session was asked to end, so no live session is lost
// with it. The areas go in every case.
nzerror nzdodis(nzctx *ctx, nzdpmctx *mctx);
// Frees the areas of the connection and the connection itself.
void nzdofree(nzctx *ctx, nzdoconn **conn);
// Runs a block on C1 with the bind descriptors that follow it (ended by
// kind 0): its outcome. *rc is C1's return code for outcomes 2 to 5, else 0.
int32_t nzdovxdtk(nzctx *ctx, nzdoconn *conn, int32_t *rc, const char *block, ...);
// The failure report of a block.
void nzdodump_info(nzctx *ctx, nzdoconn *conn, const char *block, int32_t outcome,
                   const nzdobind *binds, uint32_t nbound);
// Traces the database's pending output lines.
void nzdoevxdtk(nzctx *ctx, nzdoconn *conn);
// Traces the message texts of the logon area's and C1's return codes.
void nzdoerror(nzctx *ctx, nzdoconn *conn);
void nzdoegp_get_print(nzctx *ctx, nzdoconn *conn, int32_t fn, int32_t code);
// The shared method context of the database method for the account (user,
// password, address: three texts): a context new to this use is logged on
// and the database's output enabled (that block's outcome ignored). The
// log-on's status; the context is handed out either way.
nzerror nzdoiall_init_all(nzctx *ctx, nzdpmctx **out, const nzstring *keys);
// Ends one use of the context; the last use logs off (nzdodis's status).
nzerror nzdotall_terminate_all(nzctx *ctx, nzdpmctx *mctx);
// A long buffer (a 32-bit length word in host order, set to room, then room
// bytes) and a raw buffer (a 16-bit length, then room bytes).
nzerror nzdoclb_create_long_buffer(nzctx *ctx, uint8_t **out, uint32_t room);
nzerror nzdocvb_create_varraw_buffer(nzctx *ctx, uint8_t **out, uint32_t room);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_SERVER_CONNECTION_H
