// The entry points that take a cursor area: open and close, parse,
// execute, fetch, long columns, cancel, options and the piece calls. Each
// accepts an open cursor (or a cursor variable), stores its function code
// and ends with the connection's reply status copied into the area.
#include <string.h>

#include "callif/cursor_calls/cursor_calls.h"
#include "twotask/host/bind_calls.h"
#include "twotask/host/upi.h"

extern "C" int jqvope(cda_def *cda, cda_def *lda, const char *, int32_t, int32_t arsize,
                      const char *uid, int32_t uidl) {
  if (cda == nullptr) return -CDA_ERR_INVALID_CURSOR;
  if (lda == nullptr) return jqvr32(cda, CDA_ERR_INVALID_CURSOR);
  if (lda->rcs1 != 1 && lda->rcs1 != 2) return jqvr32(cda, CDA_ERR_NOT_LOGGED_ON);
  if (const int c = jqv_logon_check(lda); c != 0) return c;
  memset(cda, 0, sizeof *cda);
  cda->fc = JQV_FC_OPEN;
  // A prepared logon area logs on now, with the user text of the open.
  if (lda->rcs1 == 1 &&
      jqvrlo(lda, static_cast<uint8_t *>(lda->rcsp), uid, uidl, nullptr, -1, 0) != 0)
    return jqvr32(cda, lda->rc);
  cda->rcsp = lda->rcsp;
  upiopn(jqv_host(cda), &cda->rcs3, arsize);
  const int r = jqvc32(cda);
  if (r == 0) cda->chk = CDA_CHK_CURSOR;
  return r;
}

extern "C" int jqvclo(cda_def *cda) {
  return jqv_on_cursor(cda, JQV_FC_CLOSE, [cda](hstdef *h) {
    const int r = jqvr32(cda, upicls(h, cda->rcs3));
    if (r == 0) memset(cda, 0, sizeof *cda);
    return r;
  });
}

extern "C" int jqvsq7(cda_def *cda, const char *sqlstm, int32_t sqllen, int32_t defflg,
                      uint32_t lngflg) {
  return jqv_on_cursor(cda, JQV_FC_PARSE, [&](hstdef *h) {
    cda->rcs2 &= static_cast<uint8_t>(~CDA_FLAG_BOUND_VARIABLE);
    upiosd(h, cda->rcs3, sqlstm, sqllen, static_cast<int32_t>(lngflg), defflg);
    return jqvc32(cda);
  });
}

extern "C" int jqvsq3(cda_def *cda, const char *sqlstm, int32_t sqllen) {
  return jqv_on_cursor(cda, JQV_FC_SQL3, [&](hstdef *h) {
    cda->rcs2 &= static_cast<uint8_t>(~CDA_FLAG_BOUND_VARIABLE);
    upiosq(h, cda->rcs3, sqlstm, sqllen);
    return jqvc32(cda);
  });
}

extern "C" int jqvexe(cda_def *cda) {
  return jqv_on_cursor(cda, JQV_FC_EXEC, [cda](hstdef *h) {
    if (!jqv_pending(cda)) cda->rpc = 0;
    upiexn(h, cda->rcs3, 1, 0);
    return jqvc32(cda);
  });
}

extern "C" int jqvexn(cda_def *cda, int32_t iters, int32_t rowoff) {
  return jqv_on_cursor(cda, JQV_FC_EXEC, [&](hstdef *h) {
    if (!jqv_pending(cda)) {
      cda->rpc = 0;
      if (rowoff == -1) rowoff = 0;
    }
    if (iters > 1 && (cda->rcs2 & CDA_FLAG_BOUND_VARIABLE) != 0)
      return jqvr32(cda, CDA_ERR_CURSOR_ARRAY);
    upiexn(h, cda->rcs3, iters, rowoff);
    return jqvc32(cda);
  });
}

extern "C" int jqvefn(cda_def *cda, uint32_t nrows, int32_t cancel, int32_t exact) {
  return jqv_on_cursor(cda, JQV_FC_EXEC_FETCH, [&](hstdef *h) {
    if (nrows > 1 && (cda->rcs2 & CDA_FLAG_BOUND_VARIABLE) != 0)
      return jqvr32(cda, CDA_ERR_CURSOR_ARRAY);
    upiefn(h, cda->rcs3, static_cast<int32_t>(nrows), cancel, exact);
    return jqvc32(cda);
  });
}

extern "C" int jqvfet(cda_def *cda) { return jqvfen(cda, 1); }

extern "C" int jqvfen(cda_def *cda, int32_t nrows) {
  return jqv_on_cursor(cda, JQV_FC_FETCH, [&](hstdef *h) {
    upifcn(h, cda->rcs3, nrows);
    return jqvc32(cda);
  });
}

extern "C" int jqvlng(cda_def *cda, int32_t pos, uint8_t *buf, int32_t bufl, int32_t dtype,
                      uint32_t *retl, int32_t offset) {
  return jqv_on_cursor(cda, JQV_FC_LONG, [&](hstdef *h) {
    upilgt(h, cda->rcs3, pos, buf, bufl, dtype, retl, offset);
    return jqvc32(cda);
  });
}

extern "C" int jqvcan(cda_def *cda) {
  return jqv_on_cursor(cda, JQV_FC_CANCEL, [cda](hstdef *h) {
    // A blocking connection has a call pending only while a piecewise call
    // waits for the program's next piece: the program gives it up, so it
    // is broken off (as obreak does) before the cursor is cancelled.
    if (jqv_pending(cda) && upinblt(h) == 0) {
      upibrk(h);
      upirst(h);
    }
    if (!jqv_pending(cda)) cda->rpc = 0;
    upicco(h, cda->rcs3);
    return jqvc32(cda);
  });
}

extern "C" int jqvsfe(cda_def *cda, int32_t rbopt, int32_t waitopt) {
  return jqv_on_cursor(cda, JQV_FC_OPTIONS, [&](hstdef *h) {
    upisfe(h, cda->rcs3, rbopt, waitopt);
    return jqvc32(cda);
  });
}

extern "C" int jqvgetpi(cda_def *cda, uint8_t *piecep, void **ctxpp, uint32_t *iterp,
                        uint32_t *indexp) {
  return jqv_on_cursor(cda, JQV_FC_GET_PIECE, [&](hstdef *h) {
    upigpi(h, cda->rcs3, piecep, ctxpp, iterp, indexp);
    return jqvc32(cda);
  });
}

extern "C" int jqvsetpi(cda_def *cda, uint8_t piece, void *bufp, uint32_t *lenp) {
  return jqv_on_cursor(cda, JQV_FC_SET_PIECE, [&](hstdef *h) {
    upispi(h, cda->rcs3, piece, bufp, lenp);
    return jqvc32(cda);
  });
}
