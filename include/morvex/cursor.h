// The cursor call interface: the oldest and simplest way for a client
// program to use the database. Every call takes a caller-owned cursor data
// area (`cda_def`) that is either a logon data area or an open cursor; a
// logon also takes a caller-owned host data area. Each entry point returns
// 0 on success, else a negative code (mostly the negated error number),
// and leaves the positive error number in the area's `rc` field.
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

// External data types used by the gateway and by the interface itself.
enum {
  CDA_TYPE_INTEGER = 3,         // signed integer of the bound length
  CDA_TYPE_STRING = 5,          // NUL-terminated text
  CDA_TYPE_PACKED_DECIMAL = 7,  // packed decimal (its format says precision and scale)
  CDA_TYPE_LONG_RAW = 24,       // long raw, piecewise
  CDA_TYPE_DISPLAY = 91,        // display (sign-and-digit text)
  CDA_TYPE_COUNTED_RAW = 95,    // 4-byte length followed by the bytes
  CDA_TYPE_CURSOR = 102         // a cursor variable: the value is another cursor area
};

// Piece types of piecewise binds and defines.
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
int oopen(Cda_Def *cursor, Lda_Def *lda, const char *dbn, int32_t dbnl, int32_t arsize,
          const char *uid, int32_t uidl);
int oclose(Cda_Def *cursor);
int oparse(Cda_Def *cursor, const char *sqlstm, int32_t sqllen, int32_t defflg, uint32_t lngflg);
int osql3(Cda_Def *cursor, const char *sqlstm, int32_t sqllen);
int obndrn(Cda_Def *cursor, int32_t sqlvn, uint8_t *progv, int32_t progvl, int32_t ftype,
           int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt);
int obndrv(Cda_Def *cursor, const char *sqlvar, int32_t sqlvl, uint8_t *progv, int32_t progvl,
           int32_t ftype, int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl,
           int32_t fmtt);
int obndra(Cda_Def *cursor, const char *sqlvar, int32_t sqlvl, uint8_t *progv, int32_t progvl,
           int32_t ftype, int32_t scale, int16_t *indp, uint16_t *alen, uint16_t *arcode,
           uint32_t maxsiz, uint32_t *cursiz, const char *fmt, int32_t fmtl, int32_t fmtt);
int obindps(Cda_Def *cursor, uint8_t opcode, const char *sqlvar, int32_t sqlvl, uint8_t *pvctx,
            int32_t progvl, int32_t ftype, int32_t scale, int16_t *indp, uint16_t *alen,
            uint16_t *arcode, int32_t pv_skip, int32_t ind_skip, int32_t alen_skip, int32_t rc_skip,
            uint32_t maxsiz, uint32_t *cursiz, const char *fmt, int32_t fmtl, int32_t fmtt);
int odefin(Cda_Def *cursor, int32_t pos, uint8_t *buf, int32_t bufl, int32_t ftype, int32_t scale,
           int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt, uint16_t *rlen,
           uint16_t *rcode);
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
int oexec(Cda_Def *cursor);
int oexn(Cda_Def *cursor, int32_t iters, int32_t rowoff);
int oexfet(Cda_Def *cursor, uint32_t nrows, int32_t cancel, int32_t exact);
int ofetch(Cda_Def *cursor);
int ofen(Cda_Def *cursor, int32_t nrows);
// A piece of a long column from offset; the bytes returned to *retl.
int oflng(Cda_Def *cursor, int32_t pos, uint8_t *buf, int32_t bufl, int32_t dtype, uint32_t *retl,
          int32_t offset);
// Cancels the cursor's query; sets the cursor's rollback and wait options.
int ocan(Cda_Def *cursor);
int oopt(Cda_Def *cursor, int32_t rbopt, int32_t waitopt);
int ogetpi(Cda_Def *cursor, uint8_t *piecep, void **ctxpp, uint32_t *iterp, uint32_t *indexp);
int osetpi(Cda_Def *cursor, uint8_t piece, void *bufp, uint32_t *lenp);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CURSOR_H
