// The cursor call interface: the oldest and simplest way for a client
// program to use the database. Every call takes a caller-owned cursor data
// area (`cda_def`) that is either a logon data area or an open cursor; a
// logon also takes a caller-owned host data area.
//
// Results and error numbers. Every entry point returns 0 on success;
// otherwise it leaves the error number (positive) in the area's `rc`, and
// what it returns is worked out from that number:
//   - the entry points that take a cursor area map a few numbers to the
//     old compatibility codes: 1403 (no more rows) returns 4, 1405 (a null
//     column that had no indicator) returns 2, 1406 (a truncated column that
//     had no return code) returns 3, and the old numbers 1, 1006 and 1007
//     return -9, -605 and -303;
//   - every other number returns negated: 942 returns -942;
//   - the logon-area entry points (olog, orlon, ologof, ocom, orol, ocon,
//     ocof, onbset, ognfd, obreak after a reset) do not map: they return the
//     negated number, 1403 included.
// The value is a signed 16-bit one widened to int (it is also kept in
// `v2_rc`), so a number above 32767 does not come back negated intact:
// always read the number from `rc`. oerhms takes either form and gives the
// message text. A cursor area that is not open (or a null one) gives 1001
// (-1001); a logon area that is not logged on, 1012.
//
// Conventions of the bind and define arguments:
//   - an address of (void *)-1 or null means "none" (indicators, returned
//     lengths, return codes, formats);
//   - a length of -1 with type 1 or 5 binds a NUL-terminated text (a bind
//     by reference takes up to 65535 bytes); a name or statement length of
//     -1 means "up to the terminating zero";
//   - bind indicators (int16_t): -1 sends a null, 0 or more the value;
//   - define indicators after a fetch: -1 the column is null, 0 the value
//     is whole, more than 0 the value was truncated and this is its length
//     before truncation;
//   - returned lengths (uint16_t, `rlen`/`alen`): the length of the value
//     the server sent;
//   - return codes (uint16_t, `rcode`/`arcode`): 0, 1405 for a null, 1406 for
//     a truncated value. A define with an indicator or a return code takes
//     the null or truncation there, and the fetch succeeds;
//   - the scale and the format (`fmt`, `fmtl`, `fmtt`) are used only by
//     packed-decimal (7) and display (91) values: scale -1 takes the
//     caller's format text, otherwise the format is built from the length
//     and scale (precision 1 to 99 and scale -99 to 99, else 1457).
#ifndef MORVEX_CURSOR_H
#define MORVEX_CURSOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Row id of the last row touched.
typedef struct cda_rid {
  struct {
    uint32_t rcs4;
    uint16_t rcs5;
    uint8_t rcs6;
  } rd;
  uint32_t rcs7;
  uint16_t rcs8;
} cda_rid;

// The cursor or logon data area: 64 bytes of caller memory.
typedef struct cda_def {
  int16_t v2_rc;    // the value the last entry point returned
  uint16_t ft;      // statement function type of the last statement
  uint32_t rpc;     // rows processed
  uint16_t peo;     // parse error offset
  uint8_t fc;       // function code of the last cursor entry point
  uint8_t rcs1;     // logon areas: 0 none, 1 prepared, 2 logged on
  uint16_t rc;      // error number of the last call, 0 on success
  uint8_t wrn;      // warning flags of the last reply
  uint8_t rcs2;     // area flags (0x08 cursor-variable area, 0x10 cursor variable bound)
  int32_t rcs3;     // cursor areas: the cursor number the server assigned
  cda_rid rid;      // row id of the last row touched
  int32_t ose;      // operating-system error of the last failure, else 0
  uint8_t chk;      // CDA_CHK_LOGON or CDA_CHK_CURSOR when in use
  void *rcsp;       // the connection's host context (inside the host data area)
  uint8_t rcs9[8];  // reserved
} cda_def;

typedef cda_def Cda_Def;
typedef cda_def Lda_Def;

// Check values of a logged-on logon area and of an open cursor area.
#define CDA_CHK_LOGON 0xCA
#define CDA_CHK_CURSOR 0xAC
// The head of an area: what the logon entry points clear (56 bytes: the
// host pointer is 8 bytes here and 8-aligned, so the reserved tail is 8).
#define CDA_HEAD_SIZE offsetof(cda_def, rcs9)

// Area flags in rcs2 that belong to the area rather than to the last reply.
#define CDA_FLAG_CURSOR_VARIABLE 0x08  // the area is a cursor variable
#define CDA_FLAG_BOUND_VARIABLE 0x10   // a cursor variable is bound into this cursor

// Bytes a caller reserves for the host data area given to olog, zeroed
// before the first logon.
#define MORVEX_HDA_SIZE 512

#ifdef __cplusplus
static_assert(sizeof(cda_rid) == 16, "row id is 16 bytes");
static_assert(sizeof(cda_def) == 64, "callers allocate 64-byte cursor areas");
static_assert(offsetof(cda_def, rpc) == 4 && offsetof(cda_def, rc) == 12,
              "the gateway reads rpc and rc where they always were");
static_assert(offsetof(cda_def, rcs3) == 16 && offsetof(cda_def, rid) == 20 &&
                  offsetof(cda_def, ose) == 36 && offsetof(cda_def, chk) == 40,
              "the fields before the host pointer keep their offsets");
static_assert(offsetof(cda_def, rcsp) == 48 && CDA_HEAD_SIZE == 56,
              "the host pointer moves to 48 and the head grows to 56 bytes");
#endif

// External data types: the ftype of binds and defines, the form the
// program's memory holds a value in (the server converts).
enum {
  CDA_TYPE_VARCHAR2 = 1,        // character text, its length given apart
  CDA_TYPE_NUMBER = 2,          // the server's internal number (up to 22 bytes)
  CDA_TYPE_INTEGER = 3,         // signed integer of the bound length (1, 2, 4 or 8)
  CDA_TYPE_FLOAT = 4,           // float or double, by the bound length
  CDA_TYPE_STRING = 5,          // NUL-terminated text
  CDA_TYPE_VARNUM = 6,          // number with a leading length byte
  CDA_TYPE_PACKED_DECIMAL = 7,  // packed decimal (its format says precision and scale)
  CDA_TYPE_LONG = 8,            // long character text
  CDA_TYPE_VARCHAR = 9,         // 2-byte length followed by the text
  CDA_TYPE_ROWID = 11,          // row id
  CDA_TYPE_DATE = 12,           // the server's 7-byte date
  CDA_TYPE_RAW = 23,            // raw bytes
  CDA_TYPE_LONG_RAW = 24,       // long raw, piecewise
  CDA_TYPE_UNSIGNED = 68,       // unsigned integer of the bound length
  CDA_TYPE_DISPLAY = 91,        // display (sign-and-digit text)
  CDA_TYPE_COUNTED_RAW = 95,    // 4-byte length followed by the bytes
  CDA_TYPE_CHAR = 96,           // blank-padded character text
  CDA_TYPE_CHARZ = 97,          // blank-padded, NUL-terminated text
  CDA_TYPE_CURSOR = 102         // a cursor variable: the value is another cursor area
};

// Piece types of piecewise binds and defines (ogetpi, osetpi).
enum { CDA_PIECE_ONE = 0, CDA_PIECE_FIRST = 1, CDA_PIECE_NEXT = 2, CDA_PIECE_LAST = 3 };

// Error numbers the callers of the interface act on.
enum {
  CDA_ERR_INVALID_CURSOR = 1001,  // the area is not an open cursor or logged-on logon area
  CDA_ERR_NOT_LOGGED_ON = 1012,   // the logon area is neither prepared nor logged on
  CDA_ERR_CURSOR_ARRAY = 1060,    // a cursor variable bound or used as an array
  CDA_ERR_BAD_OPERATION = 1084,   // an operation argument other than 0 or 1
  CDA_ERR_PRECISION = 1457,       // packed-decimal or display precision or scale out of range
  CDA_ERR_WOULD_BLOCK = 3123,     // a non-blocking call would block: repeat it
  CDA_ERR_BLOCKING = 3128,        // the connection is not in non-blocking mode
  CDA_ERR_NEED_PIECE = 3129,      // a piecewise insert wants the next piece
  CDA_ERR_NEED_BUFFER = 3130,     // a piecewise fetch wants a buffer for the next piece
  CDA_ERR_NO_DATA = 1403          // no (more) rows
};

// Compatibility codes the cursor entry points return in place of a negated
// error number.
enum {
  CDA_RET_NULL = 2,       // 1405: a fetched column is null
  CDA_RET_TRUNCATED = 3,  // 1406: a fetched column was truncated
  CDA_RET_NO_DATA = 4     // 1403: no (more) rows
};

// Logon and transactions.
// The user text may carry "/password" and "@connect"; a non-blocking logon
// (mode) that returns -3123 is repeated with the same arguments. onblon is
// olog under the name of the non-blocking logon.
int olog(Lda_Def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd, int32_t pswdl,
         const char *conn, int32_t connl, uint32_t mode);
int onblon(Lda_Def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
           int32_t pswdl, const char *conn, int32_t connl, uint32_t mode);
// Logon into the given host data area (cleared first), or with olon into
// the process's default one.
int orlon(Lda_Def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
          int32_t pswdl, int32_t audit);
int olon(Lda_Def *lda, const char *uid, int32_t uidl, const char *pswd, int32_t pswdl,
         int32_t audit);
// Prepares the area; the logon happens at the first oopen on it.
int ologon(Lda_Def *lda, int16_t ignored);
int ologof(Lda_Def *lda);
int ocom(Lda_Def *lda);
int orol(Lda_Def *lda);
// Autocommit on and off.
int ocon(Lda_Def *lda);
int ocof(Lda_Def *lda);
// Breaks the call in progress: with none pending, the break's own status
// (positive, nothing stored); with one pending, the reset's negated code.
int obreak(Lda_Def *lda);
// Non-blocking mode: set, test (0 when on, else -3128) and clear.
int onbset(Lda_Def *lda);
int onbtst(Lda_Def *lda);
int onbclr(Lda_Def *lda);
// The connection's operating-system descriptor.
int ognfd(Lda_Def *lda, int *fdp);
// The arguments of a stored procedure, one row per argument in the
// caller's arrays (argument names 30 bytes each); *arrsiz is their size in
// and the rows filled out.
int odessp(Lda_Def *lda, const char *objnam, int32_t onlen, const char *rsv1, int32_t rsv1ln,
           const char *rsv2, int32_t rsv2ln, int16_t *ovrld, int16_t *pos, int16_t *level,
           char *argnam, uint16_t *arnlen, int16_t *dtype, uint8_t *defsup, uint8_t *mode,
           int32_t *dtsiz, int16_t *prec, int16_t *scale, uint8_t *radix, int32_t *spare,
           uint32_t *arrsiz);
// Writes the message text of a code (an error number or a compatibility
// code) into buf (cut to size) and returns its length.
int oerhms(Lda_Def *lda, int16_t rcode, char *buf, int32_t bufsiz);
// The same on the default host context, into 70 bytes of buf; returns 0.
int oermsg(int16_t rcode, char *buf);
// Process start of the interface; mode 1 selects threaded mode.
int opinit(uint32_t mode);

// Cursors and statements.
// Opens a cursor on a logged-on logon area (or a prepared one, which logs
// on now with uid); dbn is not used. oclose closes it and clears the area.
int oopen(Cda_Def *cursor, Lda_Def *lda, const char *dbn, int32_t dbnl, int32_t arsize,
          const char *uid, int32_t uidl);
int oclose(Cda_Def *cursor);
// Parses a statement into the cursor. sqllen -1: up to the terminating
// zero. defflg non-zero defers the parse: nothing is sent until the
// execute, which carries parse, binds and execute in one round trip (so a
// syntax error appears at the execute); 0 sends the parse now. lngflg is
// the language flag sent to the server with the statement, non-zero (0 is
// refused with 24375; a server below protocol level 4 takes only 0 or 1,
// else 1011). The statement's kind lands in `ft`, a parse error's offset
// in `peo`.
int oparse(Cda_Def *cursor, const char *sqlstm, int32_t sqllen, int32_t defflg, uint32_t lngflg);
// The old parse: sent at once, no language flag.
int osql3(Cda_Def *cursor, const char *sqlstm, int32_t sqllen);
// Binds: the placeholder by number (:1, obndrn) or by name (":name", "name"
// and "NAME" are one; obndrv, obndra) to progv, progvl bytes of type ftype.
// The value is read at each execute, not at bind time. 1036: the statement
// has no such placeholder. obndra binds an array for a block's table
// argument: alen and arcode are arrays of returned lengths and return
// codes, maxsiz the most elements the array holds and *cursiz the number
// in it now (set by the server for an out argument); maxsiz and cursiz go
// together (both or neither, else 1414), and a cursor variable (type 102)
// cannot be an array (1060).
int obndrn(Cda_Def *cursor, int32_t sqlvn, uint8_t *progv, int32_t progvl, int32_t ftype,
           int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt);
int obndrv(Cda_Def *cursor, const char *sqlvar, int32_t sqlvl, uint8_t *progv, int32_t progvl,
           int32_t ftype, int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl,
           int32_t fmtt);
int obndra(Cda_Def *cursor, const char *sqlvar, int32_t sqlvl, uint8_t *progv, int32_t progvl,
           int32_t ftype, int32_t scale, int16_t *indp, uint16_t *alen, uint16_t *arcode,
           uint32_t maxsiz, uint32_t *cursiz, const char *fmt, int32_t fmtl, int32_t fmtt);
// Binds with an opcode: 1 a normal bind (as obndra, with the skips in
// bytes between the elements of the value, indicator, returned-length and
// return-code arrays, so that an array of structures can be bound), 0 a
// piecewise bind: pvctx is then the caller's own context, handed back by
// ogetpi, and progvl the most bytes the pieces may add up to; only types 1,
// 5, 8 and 24 go in pieces (24304). Any other opcode: 1084.
//
// Piecewise values. The execute (or fetch) that reaches a piecewise bind
// (or define) returns -3129 (insert: a piece is wanted) or -3130 (fetch: a
// buffer is wanted). The program then calls ogetpi, which says which value
// (its context, iteration and index) and which piece (CDA_PIECE_FIRST,
// _NEXT), gives the piece or buffer with osetpi (CDA_PIECE_LAST for the
// last piece, with its length in *lenp), and repeats the execute or fetch
// with the same arguments until it returns something other than -3129 or
// -3130.
int obindps(Cda_Def *cursor, uint8_t opcode, const char *sqlvar, int32_t sqlvl, uint8_t *pvctx,
            int32_t progvl, int32_t ftype, int32_t scale, int16_t *indp, uint16_t *alen,
            uint16_t *arcode, int32_t pv_skip, int32_t ind_skip, int32_t alen_skip, int32_t rc_skip,
            uint32_t maxsiz, uint32_t *cursiz, const char *fmt, int32_t fmtl, int32_t fmtt);
// Defines select-list item pos (from 1) as buf, bufl bytes of type ftype
// per row, with the indicator, returned-length and return-code
// conventions above. pos below 1: 1007 (returned as -303).
int odefin(Cda_Def *cursor, int32_t pos, uint8_t *buf, int32_t bufl, int32_t ftype, int32_t scale,
           int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt, uint16_t *rlen,
           uint16_t *rcode);
// odefinps is odefin with an opcode: 1 normal, with the skips between the
// elements of the buffer, indicator, returned-length and return-code
// arrays; 0 piecewise (bufctx is the caller's context, bufl the most the
// pieces may take; types 1, 5, 8 and 24 only, else 24304). Any other
// opcode: 1084.
int odefinps(Cda_Def *cursor, uint8_t opcode, int32_t pos, uint8_t *bufctx, int32_t bufl,
             int32_t ftype, int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl,
             int32_t fmtt, uint16_t *rlen, uint16_t *rcode, int32_t pv_skip, int32_t ind_skip,
             int32_t alen_skip, int32_t rc_skip);
// Describes of select-list items. An out-address of (void *)-1 counts as
// none.
int odsc(Cda_Def *cursor, int32_t pos, uint16_t *dbsize, uint16_t *fsize, int16_t *rcode,
         int16_t *dtype, char *buf, uint16_t *bufl, uint16_t *dsize);
int odescr(Cda_Def *cursor, int32_t pos, int32_t *dbsize, int16_t *dbtype, char *cbuf,
           int32_t *cbufl, int32_t *dsize, int16_t *prec, int16_t *scale, int16_t *nullok);
int oname(Cda_Def *cursor, int32_t pos, char *tbuf, int16_t *tbufl, char *buf, uint16_t *bufl);
// Executes the parsed statement once; `rpc` receives the rows processed.
int oexec(Cda_Def *cursor);
// Executes it for the bind arrays' rows rowoff to iters - 1 (rowoff -1
// counts as 0): iters - rowoff rows are processed, the first from element
// rowoff of every bound array. rowoff not below iters: 1084. More than one
// iteration with a cursor variable bound: 1060.
int oexn(Cda_Def *cursor, int32_t iters, int32_t rowoff);
// Executes a query and fetches nrows rows in one round trip; cancel
// non-zero closes the query after them; exact non-zero asks for an exact
// fetch (a server below protocol level 4 refuses it with 2028).
int oexfet(Cda_Def *cursor, uint32_t nrows, int32_t cancel, int32_t exact);
// Fetches the next row (ofen: the next nrows rows into the defines'
// arrays). At the end: returns 4 with 1403 in `rc`; `rpc` counts the rows
// fetched so far, those of the last, partial array included.
int ofetch(Cda_Def *cursor);
int ofen(Cda_Def *cursor, int32_t nrows);
// A piece of a long column from offset; the bytes returned to *retl.
int oflng(Cda_Def *cursor, int32_t pos, uint8_t *buf, int32_t bufl, int32_t dtype, uint32_t *retl,
          int32_t offset);
// Cancels the cursor's query; sets the cursor's rollback and wait options.
int ocan(Cda_Def *cursor);
int oopt(Cda_Def *cursor, int32_t rbopt, int32_t waitopt);
// The piece calls of piecewise binds and defines (see obindps).
int ogetpi(Cda_Def *cursor, uint8_t *piecep, void **ctxpp, uint32_t *iterp, uint32_t *indexp);
int osetpi(Cda_Def *cursor, uint8_t piece, void *bufp, uint32_t *lenp);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CURSOR_H
