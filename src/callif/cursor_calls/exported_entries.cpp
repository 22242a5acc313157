// The exported entry points of the cursor call interface. Each forwards
// its arguments unchanged to its twin of the working layer
// (cursor_calls.h); keeping the exports apart lets a program link another
// implementation of the same names in their place.
#include "callif/cursor_calls/cursor_calls.h"

// Gives programs the C-linkage `o` names for logon, cursor, bind, define, describe, execute and
// fetch calls. No entry checks, converts or remembers anything: each hands over its arguments and
// returns its twin's result as it came. What lasts between calls lives in the caller's areas, so
// order matters: oopen needs a logon area that is logged on or prepared, and the other cursor
// entries need the area oopen filled or one bound as a cursor variable. Bind after oparse or
// osql3, since both clear the mark that a bound cursor variable leaves.
extern "C" int olog(Lda_Def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
                    int32_t pswdl, const char *conn, int32_t connl, uint32_t mode) {
  return jqvlog(lda, hda, uid, uidl, pswd, pswdl, conn, connl, mode);
}

// Shares its twin with olog, argument for argument, so the working layer cannot tell which of the
// two names was called; only the values passed, such as mode, can make them differ.
extern "C" int onblon(Lda_Def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
                      int32_t pswdl, const char *conn, int32_t connl, uint32_t mode) {
  return jqvlog(lda, hda, uid, uidl, pswd, pswdl, conn, connl, mode);
}

// The same twin also runs inside oopen when the logon area is only prepared, there with a null
// password of length -1 and audit 0.
extern "C" int orlon(Lda_Def *lda, uint8_t *hda, const char *uid, int32_t uidl, const char *pswd,
                     int32_t pswdl, int32_t audit) {
  return jqvrlo(lda, hda, uid, uidl, pswd, pswdl, audit);
}

extern "C" int olon(Lda_Def *lda, const char *uid, int32_t uidl, const char *pswd, int32_t pswdl,
                    int32_t audit) {
  return jqvlon(lda, uid, uidl, pswd, pswdl, audit);
}

extern "C" int ologon(Lda_Def *lda, int16_t ignored) { return jqvlgi(lda, ignored); }

extern "C" int ologof(Lda_Def *lda) { return jqvlof(lda); }

extern "C" int ocom(Lda_Def *lda) { return jqvcom(lda); }

extern "C" int orol(Lda_Def *lda) { return jqvrol(lda); }

extern "C" int ocon(Lda_Def *lda) { return jqvcon(lda); }

extern "C" int ocof(Lda_Def *lda) { return jqvcof(lda); }

extern "C" int obreak(Lda_Def *lda) { return jqvbre(lda); }

extern "C" int onbset(Lda_Def *lda) { return jqvnbs(lda); }

extern "C" int onbtst(Lda_Def *lda) { return jqvnbt(lda); }

extern "C" int onbclr(Lda_Def *lda) { return jqvnbc(lda); }

extern "C" int ognfd(Lda_Def *lda, int *fdp) { return jqvgnfd(lda, fdp); }

extern "C" int odessp(Lda_Def *lda, const char *objnam, int32_t onlen, const char *rsv1,
                      int32_t rsv1ln, const char *rsv2, int32_t rsv2ln, int16_t *ovrld,
                      int16_t *pos, int16_t *level, char *argnam, uint16_t *arnlen, int16_t *dtype,
                      uint8_t *defsup, uint8_t *mode, int32_t *dtsiz, int16_t *prec, int16_t *scale,
                      uint8_t *radix, int32_t *spare, uint32_t *arrsiz) {
  return jqvdpr(lda, objnam, onlen, rsv1, rsv1ln, rsv2, rsv2ln, ovrld, pos, level, argnam, arnlen,
                dtype, defsup, mode, dtsiz, prec, scale, radix, spare, arrsiz);
}

extern "C" int oerhms(Lda_Def *lda, int16_t rcode, char *buf, int32_t bufsiz) {
  return jqverr(lda, rcode, buf, bufsiz);
}

// Unlike oerhms it passes neither an area nor a buffer size, so the twin has only the code to work
// from.
extern "C" int oermsg(int16_t rcode, char *buf) { return jqvdhe(rcode, buf); }

extern "C" int opinit(uint32_t mode) { return jqvpin(mode); }

// The twin ignores dbn and dbnl, and uses uid only when lda is prepared but not yet logged on
// (rcs1 is 1). The cursor area is zeroed before opening and gets its valid mark only when the open
// succeeds.
extern "C" int oopen(Cda_Def *cursor, Lda_Def *lda, const char *dbn, int32_t dbnl, int32_t arsize,
                     const char *uid, int32_t uidl) {
  return jqvope(cursor, lda, dbn, dbnl, arsize, uid, uidl);
}

// The area is wiped only when the close returns 0; after an error it keeps its cursor number and
// connection.
extern "C" int oclose(Cda_Def *cursor) { return jqvclo(cursor); }

extern "C" int oparse(Cda_Def *cursor, const char *sqlstm, int32_t sqllen, int32_t defflg,
                      uint32_t lngflg) {
  return jqvsq7(cursor, sqlstm, sqllen, defflg, lngflg);
}

extern "C" int osql3(Cda_Def *cursor, const char *sqlstm, int32_t sqllen) {
  return jqvsq3(cursor, sqlstm, sqllen);
}

// For packed decimal and display, fmt, fmtl and fmtt count only with scale -1; any other scale has
// the format built from progvl and scale.
extern "C" int obndrn(Cda_Def *cursor, int32_t sqlvn, uint8_t *progv, int32_t progvl, int32_t ftype,
                      int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt) {
  return jqvbrn(cursor, sqlvn, progv, progvl, ftype, scale, indp, fmt, fmtl, fmtt);
}

extern "C" int obndrv(Cda_Def *cursor, const char *sqlvar, int32_t sqlvl, uint8_t *progv,
                      int32_t progvl, int32_t ftype, int32_t scale, int16_t *indp, const char *fmt,
                      int32_t fmtl, int32_t fmtt) {
  return jqvbrv(cursor, sqlvar, sqlvl, progv, progvl, ftype, scale, indp, fmt, fmtl, fmtt);
}

// A cursor variable cannot be bound as an array: with that type, a nonzero maxsiz or a non-null
// cursiz is refused, even if maxsiz is 0.
extern "C" int obndra(Cda_Def *cursor, const char *sqlvar, int32_t sqlvl, uint8_t *progv,
                      int32_t progvl, int32_t ftype, int32_t scale, int16_t *indp, uint16_t *alen,
                      uint16_t *arcode, uint32_t maxsiz, uint32_t *cursiz, const char *fmt,
                      int32_t fmtl, int32_t fmtt) {
  return jqvbra(cursor, sqlvar, sqlvl, progv, progvl, ftype, scale, indp, alen, arcode, maxsiz,
                cursiz, fmt, fmtl, fmtt);
}

// An opcode above 1 is refused before the cursor is checked, so the function code in the area
// stays as it was.
extern "C" int obindps(Cda_Def *cursor, uint8_t opcode, const char *sqlvar, int32_t sqlvl,
                       uint8_t *pvctx, int32_t progvl, int32_t ftype, int32_t scale, int16_t *indp,
                       uint16_t *alen, uint16_t *arcode, int32_t pv_skip, int32_t ind_skip,
                       int32_t alen_skip, int32_t rc_skip, uint32_t maxsiz, uint32_t *cursiz,
                       const char *fmt, int32_t fmtl, int32_t fmtt) {
  return jqvbndps(cursor, opcode, sqlvar, sqlvl, pvctx, progvl, ftype, scale, indp, alen, arcode,
                  pv_skip, ind_skip, alen_skip, rc_skip, maxsiz, cursiz, fmt, fmtl, fmtt);
}

// The result comes from the define call's own return value, whereas the binds read it from the
// connection's reply status.
extern "C" int odefin(Cda_Def *cursor, int32_t pos, uint8_t *buf, int32_t bufl, int32_t ftype,
                      int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt,
                      uint16_t *rlen, uint16_t *rcode) {
  return jqvdfn(cursor, pos, buf, bufl, ftype, scale, indp, fmt, fmtl, fmtt, rlen, rcode);
}

extern "C" int odefinps(Cda_Def *cursor, uint8_t opcode, int32_t pos, uint8_t *bufctx, int32_t bufl,
                        int32_t ftype, int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl,
                        int32_t fmtt, uint16_t *rlen, uint16_t *rcode, int32_t pv_skip,
                        int32_t ind_skip, int32_t alen_skip, int32_t rc_skip) {
  return jqvdfnps(cursor, opcode, pos, bufctx, bufl, ftype, scale, indp, fmt, fmtl, fmtt, rlen,
                  rcode, pv_skip, ind_skip, alen_skip, rc_skip);
}

extern "C" int odsc(Cda_Def *cursor, int32_t pos, uint16_t *dbsize, uint16_t *fsize, int16_t *rcode,
                    int16_t *dtype, char *buf, uint16_t *bufl, uint16_t *dsize) {
  return jqvdsc(cursor, pos, dbsize, fsize, rcode, dtype, buf, bufl, dsize);
}

// The name length is clamped to 0..65535 on the way in: 70000 becomes 65535 and -5 becomes 0.
// Outputs whose address is null or -1 are skipped, and none of the numeric ones is written while
// the call would block.
extern "C" int odescr(Cda_Def *cursor, int32_t pos, int32_t *dbsize, int16_t *dbtype, char *cbuf,
                      int32_t *cbufl, int32_t *dsize, int16_t *prec, int16_t *scale,
                      int16_t *nullok) {
  return jqvdsp(cursor, pos, dbsize, dbtype, cbuf, cbufl, dsize, prec, scale, nullok);
}

// tbuf is ignored, and *tbufl is set to 0 unless a call is already pending.
extern "C" int oname(Cda_Def *cursor, int32_t pos, char *tbuf, int16_t *tbufl, char *buf,
                     uint16_t *bufl) {
  return jqvnam(cursor, pos, tbuf, tbufl, buf, bufl);
}

extern "C" int oexec(Cda_Def *cursor) { return jqvexe(cursor); }

// With a cursor variable bound, iters above 1 is refused. A rowoff of -1 counts as 0 on a fresh
// call, but is passed on unchanged when repeating a pending one.
extern "C" int oexn(Cda_Def *cursor, int32_t iters, int32_t rowoff) {
  return jqvexn(cursor, iters, rowoff);
}

extern "C" int oexfet(Cda_Def *cursor, uint32_t nrows, int32_t cancel, int32_t exact) {
  return jqvefn(cursor, nrows, cancel, exact);
}

// Same as ofen with nrows 1, down to the function code stored.
extern "C" int ofetch(Cda_Def *cursor) { return jqvfet(cursor); }

extern "C" int ofen(Cda_Def *cursor, int32_t nrows) { return jqvfen(cursor, nrows); }

extern "C" int oflng(Cda_Def *cursor, int32_t pos, uint8_t *buf, int32_t bufl, int32_t dtype,
                     uint32_t *retl, int32_t offset) {
  return jqvlng(cursor, pos, buf, bufl, dtype, retl, offset);
}

// Also the way to abandon a piecewise call: on a blocking connection with a call pending, the twin
// breaks and resets the connection before it cancels the cursor.
extern "C" int ocan(Cda_Def *cursor) { return jqvcan(cursor); }

extern "C" int oopt(Cda_Def *cursor, int32_t rbopt, int32_t waitopt) {
  return jqvsfe(cursor, rbopt, waitopt);
}

extern "C" int ogetpi(Cda_Def *cursor, uint8_t *piecep, void **ctxpp, uint32_t *iterp,
                      uint32_t *indexp) {
  return jqvgetpi(cursor, piecep, ctxpp, iterp, indexp);
}

extern "C" int osetpi(Cda_Def *cursor, uint8_t piece, void *bufp, uint32_t *lenp) {
  return jqvsetpi(cursor, piece, bufp, lenp);
}
