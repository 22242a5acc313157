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
// The head of an area: what the logon entry points clear.
#define CDA_HEAD_SIZE offsetof(cda_def, rcs9)

// Bytes a caller reserves for the host data area given to olog, zeroed
// before the first logon.
#define MORVEX_HDA_SIZE 512

#ifdef __cplusplus
static_assert(sizeof(cda_rid) == 16, "row id is 16 bytes");
static_assert(sizeof(cda_def) == 64, "callers allocate 64-byte cursor areas");
#endif

// External data types used by the gateway.
enum {
  CDA_TYPE_INTEGER = 3,      // signed integer of the bound length
  CDA_TYPE_STRING = 5,       // NUL-terminated text
  CDA_TYPE_LONG_RAW = 24,    // long raw, piecewise
  CDA_TYPE_COUNTED_RAW = 95  // 4-byte length followed by the bytes
};

// Piece types of piecewise binds and defines.
enum { CDA_PIECE_ONE = 0, CDA_PIECE_FIRST = 1, CDA_PIECE_NEXT = 2, CDA_PIECE_LAST = 3 };

// Error numbers the callers of the interface act on.
enum {
  CDA_ERR_NEED_PIECE = 3129,   // a piecewise insert wants the next piece
  CDA_ERR_NEED_BUFFER = 3130,  // a piecewise fetch wants a buffer for the next piece
  CDA_ERR_NO_DATA = 1403       // no (more) rows
};

// Logon and transactions.
int olog(Lda_Def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd, int32_t pswdl,
         const char *conn, int32_t connl, uint32_t mode);
int ologof(Lda_Def *lda);
int ocom(Lda_Def *lda);
int orol(Lda_Def *lda);
// Writes the message text of a code into buf (cut to size) and returns its
// length.
int oerhms(Lda_Def *lda, int16_t rcode, char *buf, int32_t bufsiz);
// Process start of the interface; mode 1 selects threaded mode.
int opinit(uint32_t mode);

// Cursors and statements.
int oopen(Cda_Def *cursor, Lda_Def *lda, const char *dbn, int32_t dbnl, int32_t arsize,
          const char *uid, int32_t uidl);
int oclose(Cda_Def *cursor);
int oparse(Cda_Def *cursor, const char *sqlstm, int32_t sqllen, int32_t defflg, uint32_t lngflg);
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
int oexec(Cda_Def *cursor);
int oexfet(Cda_Def *cursor, uint32_t nrows, int32_t cancel, int32_t exact);
int ofetch(Cda_Def *cursor);
int ogetpi(Cda_Def *cursor, uint8_t *piecep, void **ctxpp, uint32_t *iterp, uint32_t *indexp);
int osetpi(Cda_Def *cursor, uint8_t piece, void *bufp, uint32_t *lenp);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CURSOR_H
