// The working layer under the cursor call interface: each exported `o`
// entry point (exported_entries.cpp) forwards its arguments unchanged to
// its twin here, which checks the caller's area, stores the entry's
// function code in it, calls the user program interface and copies the
// connection's reply status back into the area.
//
// Areas are the caller's memory (morvex/cursor.h): a logon area holds the
// host context of its connection in rcsp (null: the process's default host
// context), a cursor area holds its server cursor number in rcs3 and the
// logon's host context in rcsp.
#ifndef MORVEX_CALLIF_CURSOR_CALLS_CURSOR_CALLS_H
#define MORVEX_CALLIF_CURSOR_CALLS_CURSOR_CALLS_H

#include <stdint.h>

#include "morvex/cursor.h"
#include "callif/cursor_calls/function_types.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Function codes stored in a cursor area's fc by its entry points.
enum {
  JQV_FC_EXEC = 4,
  JQV_FC_DEFINE = 8,
  JQV_FC_FETCH = 12,
  JQV_FC_OPEN = 14,
  JQV_FC_CLOSE = 16,
  JQV_FC_DESCRIBE = 22,
  JQV_FC_NAME = 24,
  JQV_FC_SQL3 = 26,
  JQV_FC_BIND_NAME = 28,
  JQV_FC_BIND_NUMBER = 30,
  JQV_FC_OPTIONS = 34,
  JQV_FC_CANCEL = 52,
  JQV_FC_PARSE = 54,
  JQV_FC_EXEC_FETCH = 56,
  JQV_FC_LONG = 58,
  JQV_FC_DESCRIBE_ALL = 60,
  JQV_FC_BIND_ARRAY = 62,
  JQV_FC_BIND_PS = 63,
  JQV_FC_DEFINE_PS = 64,
  JQV_FC_GET_PIECE = 65,
  JQV_FC_SET_PIECE = 66,
};

// The code map between error numbers and compatibility codes: {error,
// code} pairs ended by {0, 0}.
extern const int16_t jqvtbl[7][2];

// Stores error in a cursor area (ose 0, rc the error, v2_rc the result)
// and returns the compatibility code: the mapped code of jqvtbl, else the
// negated error.
int jqvr32(cda_def *cda, int32_t error);
// A compatibility code back to an error number: the mapped error, else
// the code's absolute value.
int32_t jqvr23(int32_t code);
// Copies the connection's reply status into a cursor area; the result of
// jqvr32 for its error, or 0.
int jqvc32(cda_def *cda);
// The six-character format text "PP.+SS" of a packed-decimal (7) or
// display (91) value of the given length and scale into text (7 bytes with
// the terminator): 0, or 1457 when the precision is outside 1..99 or the
// scale outside -99..99.
int32_t jqvstf(int32_t type, int32_t length, int32_t scale, char *text);

// Process start: the handle layer's memory in the mode (bit 0x1 threaded)
// and started. 0, 1019 when the mode cannot be set, or the start-up's error.
int32_t upipi(uint32_t mode);

// Logon-area entry points.
int jqvlog(cda_def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
           int32_t pswdl, const char *conn, int32_t connl, uint32_t mode);
int jqvrlo(cda_def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
           int32_t pswdl, int32_t audit);
int jqvlon(cda_def *lda, const char *uid, int32_t uidl, const char *pswd, int32_t pswdl,
           int32_t audit);
int jqvlgi(cda_def *lda, int16_t ignored);
int jqvlof(cda_def *lda);
int jqvcom(cda_def *lda);
int jqvrol(cda_def *lda);
int jqvcon(cda_def *lda);
int jqvcof(cda_def *lda);
int jqvbre(cda_def *lda);
int jqvnbs(cda_def *lda);
int jqvnbt(cda_def *lda);
int jqvnbc(cda_def *lda);
int jqvgnfd(cda_def *lda, int *fdp);
int jqvdpr(cda_def *lda, const char *objnam, int32_t onlen, const char *rsv1, int32_t rsv1ln,
           const char *rsv2, int32_t rsv2ln, int16_t *ovrld, int16_t *pos, int16_t *level,
           char *argnam, uint16_t *arnlen, int16_t *dtype, uint8_t *defsup, uint8_t *mode,
           int32_t *dtsiz, int16_t *prec, int16_t *scale, uint8_t *radix, int32_t *spare,
           uint32_t *arrsiz);
int jqverr(cda_def *lda, int16_t rcode, char *buf, int32_t bufsiz);
int jqvdhe(int16_t rcode, char *buf);
int jqvpin(uint32_t mode);

// Cursor-area entry points.
int jqvope(cda_def *cda, cda_def *lda, const char *dbn, int32_t dbnl, int32_t arsize,
           const char *uid, int32_t uidl);
int jqvclo(cda_def *cda);
int jqvsq7(cda_def *cda, const char *sqlstm, int32_t sqllen, int32_t defflg, uint32_t lngflg);
int jqvsq3(cda_def *cda, const char *sqlstm, int32_t sqllen);
int jqvbrv(cda_def *cda, const char *sqlvar, int32_t sqlvl, uint8_t *progv, int32_t progvl,
           int32_t ftype, int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl,
           int32_t fmtt);
int jqvbrn(cda_def *cda, int32_t sqlvn, uint8_t *progv, int32_t progvl, int32_t ftype,
           int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt);
int jqvbra(cda_def *cda, const char *sqlvar, int32_t sqlvl, uint8_t *progv, int32_t progvl,
           int32_t ftype, int32_t scale, int16_t *indp, uint16_t *alen, uint16_t *arcode,
           uint32_t maxsiz, uint32_t *cursiz, const char *fmt, int32_t fmtl, int32_t fmtt);
int jqvbndps(cda_def *cda, uint8_t opcode, const char *sqlvar, int32_t sqlvl, uint8_t *pvctx,
             int32_t progvl, int32_t ftype, int32_t scale, int16_t *indp, uint16_t *alen,
             uint16_t *arcode, int32_t pv_skip, int32_t ind_skip, int32_t alen_skip,
             int32_t rc_skip, uint32_t maxsiz, uint32_t *cursiz, const char *fmt, int32_t fmtl,
             int32_t fmtt);
int jqvdfn(cda_def *cda, int32_t pos, uint8_t *buf, int32_t bufl, int32_t ftype, int32_t scale,
           int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt, uint16_t *rlen,
           uint16_t *rcode);
int jqvdfnps(cda_def *cda, uint8_t opcode, int32_t pos, uint8_t *bufctx, int32_t bufl,
             int32_t ftype, int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl,
             int32_t fmtt, uint16_t *rlen, uint16_t *rcode, int32_t pv_skip, int32_t ind_skip,
             int32_t alen_skip, int32_t rc_skip);
int jqvdsc(cda_def *cda, int32_t pos, uint16_t *dbsize, uint16_t *fsize, int16_t *rcode,
           int16_t *dtype, char *buf, uint16_t *bufl, uint16_t *dsize);
int jqvdsp(cda_def *cda, int32_t pos, int32_t *dbsize, int16_t *dbtype, char *cbuf,
           int32_t *cbufl, int32_t *dsize, int16_t *prec, int16_t *scale, int16_t *nullok);
int jqvnam(cda_def *cda, int32_t pos, char *tbuf, int16_t *tbufl, char *buf, uint16_t *bufl);
int jqvexe(cda_def *cda);
int jqvexn(cda_def *cda, int32_t iters, int32_t rowoff);
int jqvefn(cda_def *cda, uint32_t nrows, int32_t cancel, int32_t exact);
int jqvfet(cda_def *cda);
int jqvfen(cda_def *cda, int32_t nrows);
int jqvlng(cda_def *cda, int32_t pos, uint8_t *buf, int32_t bufl, int32_t dtype, uint32_t *retl,
           int32_t offset);
int jqvcan(cda_def *cda);
int jqvsfe(cda_def *cda, int32_t rbopt, int32_t waitopt);
int jqvgetpi(cda_def *cda, uint8_t *piecep, void **ctxpp, uint32_t *iterp, uint32_t *indexp);
int jqvsetpi(cda_def *cda, uint8_t piece, void *bufp, uint32_t *lenp);

#ifdef __cplusplus
}

// What the twins share (area_checks.cpp).

// The host context of an area: its rcsp (null: the default host context).
hstdef *jqv_host(const cda_def *cda);
// Whether the area's connection has a non-blocking call in progress.
bool jqv_pending(const cda_def *cda);
// A cursor area is accepted when it is open or is a cursor variable.
bool jqv_cursor_ok(const cda_def *cda);
// Stores error in a logon area as the logon-area entry points do (rc the
// error, v2_rc its negation) and returns the negation.
int jqv_logon_store(cda_def *lda, int32_t error);
// The logon-area check: 0 when chk says logged on (or prepared), else the
// area gets 1001 and -1001 is returned.
int jqv_logon_check(cda_def *lda);

// The frame of a cursor-area entry point: the area checked (1001 stored
// through jqvr32; a null area gives -1001 alone), its function code
// stored, then body(host), whose answer is returned.
template <typename Body>
int jqv_on_cursor(cda_def *cda, uint8_t fc, Body body) {
  if (cda == nullptr) return -CDA_ERR_INVALID_CURSOR;
  if (!jqv_cursor_ok(cda)) return jqvr32(cda, CDA_ERR_INVALID_CURSOR);
  cda->fc = fc;
  return body(jqv_host(cda));
}
#endif

#endif  // MORVEX_CALLIF_CURSOR_CALLS_CURSOR_CALLS_H
