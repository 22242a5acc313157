// A cursor's statement through its life on the server: parse (at once, or
// deferred until the execute so that parse, binds, execute and fetch go as
// one all-in-one call), execute with iterations and a row offset, fetch,
// execute-and-fetch, long columns in pieces, the select-list counts, and
// the transaction calls. Each fills its argument record in the host
// extension only when no call is pending, so that a resumed non-blocking
// call goes on with the record it saved.
#include <string.h>

#include "twotask/column/column_transfer.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/deferred/access_descriptors.h"
#include "twotask/deferred/statement_lexer.h"
#include "twotask/host/deferred_execute.h"
#include "twotask/host/upi_internal.h"
#include "twotask/host/v6_binds.h"

namespace {

constexpr uint32_t F_EXECUTE = 0x20u;
constexpr uint32_t F_FETCH = 0x40u;
constexpr uint32_t F_CANCEL = 0x80u;
constexpr uint32_t F_EXACT = 0x280u;
constexpr uint8_t L_SNAPSHOT = 0x20u;

// The longest bind value that is not long: 2000 bytes, or 4000 where long
// binds of up to 4000 bytes are short or from protocol level 5.
uint32_t long_limit(const hstdef *hst) {
  return (hst->hstflg & HST_LONG4000) != 0 || hst->hstpro >= 5 ? 4000u : 2000u;
}

bool logged_on(const hstdef *hst) { return (hst->hstflg & UPI_HST_LOGGED_ON) != 0; }

// The logon checks (logged on, extension) and the guard: 0 with *taken
// telling whether the caller releases it, or the error (stored, except the
// busy guard's, whose status belongs to the holder's call).
int32_t enter(hstdef *hst, int *taken) {
  *taken = 0;
  if (!logged_on(hst))
    return upi_store(hst, upi_connected(hst) ? UPI_ERR_NOT_LOGGED_ON : UPI_ERR_NOTCONN);
  if (upi_ext(hst) == nullptr) return upi_store(hst, UPI_ERR_NOEXT);
  return upiguard(hst, 1, taken);
}

// Null or -1 mean no text and length 0; length -1 means zero-terminated.
void normalise(const char **text, int32_t *len) {
  if (*text == nullptr || *text == reinterpret_cast<const char *>(-1)) {
    *text = nullptr;
    *len = 0;
  } else if (*len == -1) {
    *len = static_cast<int32_t>(strlen(*text));
  }
}

bool fresh(hstdef *hst) { return upi_nb(hst)->hstnbfc == 0; }
pisdef *args(hstdef *hst) { return &upi_nb(hst)->hstnbargv; }

// What a sent parse leaves in the cursor's context at protocol level 4 and
// above.
typedef int32_t (*parse_after)(hstdef *hst, int32_t cursor, const char *text, int32_t length);

// A parse of one of the osqdef codes; at protocol level 4 and above the
// context is then brought up to date by after.
int32_t parse_call(hstdef *hst, uint32_t code, int32_t cursor, const char *text, int32_t length,
                   parse_after after) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, &taken);
  if (r != 0) return r;
  normalise(&text, &length);
  osqdef *q = &args(hst)->pisosq;
  if (fresh(hst)) *q = osqdef{cursor, const_cast<char *>(text), length};
  r = upirtr(hst, code, q);
  if (r == 0 && hst->hstpro >= 4 && upi_ext(hst) != nullptr) r = after(hst, cursor, text, length);
  upiunguard(hst, taken);
  return r;
}

// The parsed text goes into the cursor's deferred context.
int32_t keep_text(hstdef *hst, int32_t cursor, const char *text, int32_t length) {
  kpucx *cx = kpugc(hst, cursor);
  return cx != nullptr ? kpulsc(hst, cx, text, length, nullptr) : upi_store(hst, KPUCX_E_NOCONTEXT);
}

// A cursor parsed again is no longer closed.
int32_t reopen(hstdef *hst, int32_t cursor, const char *, int32_t) {
  if (kpucx *cx = kpugc(hst, cursor)) cx->kpucxflg &= ~KPUCX_F_CLOSED;
  return 0;
}

// The context of a cursor at protocol level 4 and above, or null with 1023
// stored.
kpucx *context_of(hstdef *hst, int32_t cursor) {
  kpucx *cx = kpugc(hst, cursor);
  if (cx == nullptr) upi_store(hst, KPUCX_E_NOCONTEXT);
  return cx;
}

// A round trip of a call that moves rows through the context's binds and
// defines: their memory is offered to it as tokens.
int32_t rows_call(hstdef *hst, uint32_t code, void *record, kpucx *cx, uint32_t nit,
                  uint32_t itn, bool callback) {
  hnbexe *x = kpuxst(hst);
  if (x == nullptr) return hst->hstoer.oerrcd;
  hstnb *nb = upi_nb(hst);
  ucadef *uca = &nb->hstnbuca;
  if (nb->hstnbfc == 0) {
    x->hstnbcrc = kputx{uca, cx, nit, itn};
    const int32_t t = kpuxtk(hst, cx, nit > 0 ? nit : 1);
    if (t != 0) return t;
  }
  uca->ucatok = x->hstnbtok;
  uca->ucatokc = x->hstnbtokc;
  const int32_t r = upirtrc(hst, code, record, uca, nullptr, callback ? ttckpu : nullptr,
                            callback ? &x->hstnbcrc : nullptr, cx, TTC_CTX_HANDLE, nullptr,
                            nullptr);
  if (r != UPI_ERR_WOULDBLOCK && upi_ext(hst) != nullptr) {
    uca->ucatok = nullptr;
    uca->ucatokc = 0;
  }
  return r;
}

// Whether a bind's value is long once converted for the wire; 0 or the
// conversion's error.
int32_t is_long(hstdef *hst, const kpuuc *b, bool *out) {
  int32_t wire = 0;
  const int32_t e = ttcdescl(hst, b->kpuucoac.oacdty, static_cast<int32_t>(b->kpuucoac.oacmxl), &wire);
  if (e != 0) return e;
  *out = wire > 0 && static_cast<uint32_t>(wire) > long_limit(hst);
  return 0;
}

// Long-bind mode: the deferred parse alone (code 74), then each bind's
// description by itself (code 34); the execute follows with code 4.
int32_t send_long_binds(hstdef *hst, int32_t cursor, kpucx *cx) {
  hnbexe *x = kpuxst(hst);
  if (x == nullptr) return hst->hstoer.oerrcd;
  int32_t r = 0;
  if ((cx->kpucxflg & KPUCX_F_PARSE) != 0) {
    al7def *a = &args(hst)->pisal7;
    if (fresh(hst)) {
      memset(a, 0, sizeof *a);
      x->hstnblang = cx->kpucxsty;
      a->al7opt = 1;
      a->al7csr = cursor;
      a->al7sqlp = const_cast<char *>(cx->kpucxstm);
      a->al7sqll = static_cast<uint32_t>(cx->kpucxstl);
      a->al7i4 = &x->hstnblang;
      a->al7i4l = 1;
    }
    r = upirtr(hst, 74, a);
    if (r == UPI_ERR_WOULDBLOCK) return r;
    if (r != 0) {
      cx->kpucxflg &= ~(KPUCX_F_PARSE | KPUCX_F_BINDS | KPUCX_F_DEFINES | F_EXECUTE);
      return r;
    }
    cx->kpucxflg &= ~KPUCX_F_PARSE;
    x->hstnblbe = cx->kpucxbnd;
    x->hstnblbn = 1;
  }
  while (x->hstnblbe != nullptr) {
    kpuuc *b = x->hstnblbe;
    if ((b->kpuuctyp & KPUUC_DESCRIBED) != 0) {
      brpdef *p = &args(hst)->pisbrp;
      if (fresh(hst)) *p = brpdef{cursor, x->hstnblbn, &b->kpuucoac, 1, nullptr, 0};
      r = upirtr(hst, 34, p);
      if (r != 0) return r;
      ++x->hstnblbn;
    }
    x->hstnblbe = b->kpuucnxt;
  }
  cx->kpucxflg &= ~KPUCX_F_BINDS;
  return 0;
}

}  // namespace

extern "C" int32_t upiosq(hstdef *hst, int32_t cursor, const char *text, int32_t length) {
  return parse_call(hst, 3, cursor, text, length, keep_text);
}

extern "C" int32_t upipse(hstdef *hst, int32_t cursor, const char *text, int32_t length) {
  return parse_call(hst, 39, cursor, text, length, keep_text);
}

extern "C" int32_t upisyn(hstdef *hst, int32_t cursor, const char *text, int32_t length,
                          int32_t flag) {
  return parse_call(hst, flag != 0 ? 41 : 40, cursor, text, length, reopen);
}

extern "C" int32_t upihmi(hstdef *hst, int32_t cursor, uint16_t *select, uint16_t *into2,
                          uint16_t *intos) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, &taken);
  if (r != 0) return r;
  if (hst->hstpro >= 4) {
    kpucx *cx = kpugc(hst, cursor);
    if (cx != nullptr && (cx->kpucxflg & KPUCX_F_PARSE) != 0 && (r = kpuexe(hst, cursor, cx)) != 0) {
      upiunguard(hst, taken);
      return r;
    }
  }
  hmidef *h = &args(hst)->pishmi;
  if (fresh(hst)) *h = hmidef{cursor, select, into2, intos};
  r = upirtr(hst, 31, h);
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upiosd(hstdef *hst, int32_t cursor, const char *text, int32_t length,
                          int32_t language, int32_t defer) {
  hst = upi_host(hst);
  if (hst->hstpro >= 4 && language == 0) return upi_store(hst, KPU_E_LANGUAGE);
  return upiosd0(hst, cursor, text, length, language, defer);
}

extern "C" int32_t upiosd0(hstdef *hst, int32_t cursor, const char *text, int32_t length,
                           int32_t language, int32_t defer) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, &taken);
  if (r != 0) return r;
  normalise(&text, &length);
  if (hst->hstpro < 4) {
    upiunguard(hst, taken);
    if (language != 0 && language != 1) return upi_store(hst, KPU_E_OLDLANG);
    return upiosq(hst, cursor, text, length);
  }
  kpucx *cx = context_of(hst, cursor);
  if (cx == nullptr) {
    upiunguard(hst, taken);
    return KPUCX_E_NOCONTEXT;
  }
  if (defer != 0) {
    // Nothing is sent: the statement waits in the context for the execute.
    int32_t kind = 0;
    r = kpulsc(hst, cx, text, length, &kind);
    if (r == 0) {
      cx->kpucxflg |= KPUCX_F_PARSE;
      cx->kpucxstm = text;
      cx->kpucxstl = length;
      cx->kpucxsty = static_cast<uint32_t>(language);
    }
    hst->hstoer.oertyp = r == 0 && kind == KPUSCN_SELECT ? 3 : 0;
    upiunguard(hst, taken);
    return r;
  }
  hnbexe *x = kpuxst(hst);
  if (x == nullptr) {
    upiunguard(hst, taken);
    return hst->hstoer.oerrcd;
  }
  al7def *a = &args(hst)->pisal7;
  if (fresh(hst)) {
    memset(a, 0, sizeof *a);
    x->hstnblang = static_cast<uint32_t>(language);
    a->al7opt = 1;
    a->al7csr = cursor;
    a->al7sqlp = const_cast<char *>(text);
    a->al7sqll = static_cast<uint32_t>(length);
    a->al7i4 = &x->hstnblang;
    a->al7i4l = 1;
  }
  r = upirtr(hst, 74, a);
  if (r == 0) {
    if (!logged_on(hst)) {
      r = upi_store(hst, upi_connected(hst) ? UPI_ERR_NOT_LOGGED_ON : UPI_ERR_NOTCONN);
    } else if (upi_ext(hst) == nullptr) {
      r = upi_store(hst, UPI_ERR_NOEXT);
    } else {
      cx = kpugc(hst, cursor);
      r = cx != nullptr ? kpulsc(hst, cx, text, length, nullptr) : upi_store(hst, KPUCX_E_NOCONTEXT);
    }
  }
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upistc(int32_t, const char *, int32_t, int32_t, const char *, int32_t, int32_t,
                          void *) {
  return 0;
}

extern "C" int32_t upisty(hstdef *hst, const char *text, int32_t length, int32_t *kind) {
  hst = upi_host(hst);
  normalise(&text, &length);
  int32_t found = 0;
  const int32_t r = kpuscn(hst, text, length, upistc, nullptr, &found);
  if (r != 0) return r;
  if ((found >= KPUSCN_SELECT && found <= KPUSCN_CREATE) || found == KPUSCN_ALTER) *kind = 2;
  else if (found == KPUSCN_BEGIN || found == KPUSCN_DECLARE) *kind = 3;
  else *kind = 1;
  return 0;
}

extern "C" int32_t upiex0(hstdef *hst, int32_t cursor, int32_t iterations, int32_t offset,
                          const uint32_t *snapin, uint32_t *snapout) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, &taken);
  if (r != 0) return r;
  if ((r = upi_before_call(hst, nullptr)) != 0) {
    upiunguard(hst, taken);
    return upi_store(hst, r);
  }
  if (iterations <= offset || iterations < 1 || offset < 0) {
    upiunguard(hst, taken);
    return upi_store(hst, KPUCX_E_SKIP);
  }
  if (hst->hstpro < 4) {
    exedef *e = &args(hst)->pisexe;
    if (fresh(hst)) *e = exedef{cursor, iterations, offset};
    r = kp6rtr(hst, 4, e, static_cast<uint32_t>(iterations));
    upiunguard(hst, taken);
    return r;
  }
  kpucx *cx = context_of(hst, cursor);
  if (cx == nullptr) {
    upiunguard(hst, taken);
    return KPUCX_E_NOCONTEXT;
  }
  const bool snapshot = snapin != nullptr || snapout != nullptr;
  bool immediate = cx->kpucxflg == 0 && !snapshot && (cx->kpucxlfl & KPUCX_L_LONGAPART) == 0;
  const bool resuming = !fresh(hst);
  if (!immediate) {
    if (!resuming) {
      cx->kpucxnit = static_cast<uint32_t>(iterations);
      cx->kpucxitn = static_cast<uint32_t>(offset);
      if (snapshot) cx->kpucxlfl |= L_SNAPSHOT;
      if (snapin != nullptr) {
        cx->kpucxisnap[0] = snapin[0];
        cx->kpucxisnap[1] = snapin[1];
      } else if (snapout != nullptr) {
        cx->kpucxisnap[0] = cx->kpucxisnap[1] = 0;
      }
      cx->kpucxflg |= F_EXECUTE;
    }
    hstex1 *ext = upi_ext(hst);
    const bool converting = (ext->hx1osi.hxoclx.ttcflags & TTCLX_CONVERT) != 0;
    if (cx->kpucxnbnd != 0 && cx->kpucxtyp != KPUCX_T_BLOCK && converting) {
      if (!resuming && (cx->kpucxlfl & KPUCX_L_LONGAPART) == 0) {
        // Two long values in one statement: their descriptions go one by
        // one before the execute, and their values apart.
        int longs = 0;
        for (kpuuc *b = cx->kpucxbnd; b != nullptr && (b->kpuuctyp & KPUUC_DESCRIBED) != 0;
             b = b->kpuucnxt) {
          bool lng = false;
          if ((r = is_long(hst, b, &lng)) != 0) {
            upiunguard(hst, taken);
            return upi_store(hst, r);
          }
          if (lng && ++longs == 2) {
            cx->kpucxlfl |= KPUCX_L_LONGAPART;
            cx->kpucxflg |= KPUCX_F_BINDS;
            hnbexe *x = kpuxst(hst);
            if (x == nullptr) {
              upiunguard(hst, taken);
              return hst->hstoer.oerrcd;
            }
            x->hstnblbe = cx->kpucxbnd;
            x->hstnblbn = 1;
            break;
          }
        }
      }
      if ((cx->kpucxlfl & KPUCX_L_LONGAPART) != 0) {
        const bool sending = upi_nb(hst)->hstnbfc == 0 || upi_nb(hst)->hstnbfc == 74 ||
                             upi_nb(hst)->hstnbfc == 34;
        if (sending && (cx->kpucxflg & KPUCX_F_BINDS) != 0) {
          r = send_long_binds(hst, cursor, cx);
          if (r != 0) {
            upiunguard(hst, taken);
            return r;
          }
        }
        immediate = true;
      }
    }
    if (!immediate) {
      r = kpuexe(hst, cursor, cx);
      if (r != UPI_ERR_WOULDBLOCK) {
        if (snapout != nullptr && r != 3129) {
          snapout[0] = cx->kpucxosnap[0];
          snapout[1] = cx->kpucxosnap[1];
        }
        if (r != 3129) {
          cx->kpucxflg &= ~F_EXECUTE;
          cx->kpucxlfl &= static_cast<uint8_t>(~L_SNAPSHOT);
        }
      }
      upiunguard(hst, taken);
      return r;
    }
  }
  // The execute with rows: code 4 with the execute callback.
  exedef *e = &args(hst)->pisexe;
  if (fresh(hst)) *e = exedef{cursor, iterations, offset};
  cx->kpucxflg |= F_EXECUTE;
  r = rows_call(hst, 4, e, cx, static_cast<uint32_t>(iterations), static_cast<uint32_t>(offset), true);
  cx->kpucxflg &= ~F_EXECUTE;
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upiexe(hstdef *hst, int32_t cursor) {
  return upiex0(hst, cursor, 1, 0, nullptr, nullptr);
}

extern "C" int32_t upiexn(hstdef *hst, int32_t cursor, int32_t iterations, int32_t offset) {
  return upiex0(hst, cursor, iterations, offset, nullptr, nullptr);
}

extern "C" int32_t upiexs(hstdef *hst, int32_t cursor, const uint32_t *snapin, uint32_t *snapout) {
  return upiex0(hst, cursor, 1, 0, snapin, snapout);
}

extern "C" int32_t upifcn(hstdef *hst, int32_t cursor, int32_t rows) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, &taken);
  if (r != 0) return r;
  fchdef *f = &args(hst)->pisfch;
  if (fresh(hst)) *f = fchdef{cursor, rows};
  kpucx *cx = nullptr;
  if (hst->hstpro >= 4) {
    if ((cx = context_of(hst, cursor)) == nullptr) {
      upiunguard(hst, taken);
      return KPUCX_E_NOCONTEXT;
    }
  }
  const uint32_t n = rows > 0 ? static_cast<uint32_t>(rows) : 1u;
  if (cx != nullptr && cx->kpucxndfn != 0) {
    if (cx->kpucxflg != 0) {
      if (fresh(hst)) {
        cx->kpucxnit = n;
        cx->kpucxitn = 0;
        cx->kpucxflg |= F_FETCH;
      }
      r = kpuexe(hst, cursor, cx);
    } else {
      r = rows_call(hst, 5, f, cx, n, 0, false);
    }
  } else if (hst->hstpro < 4) {
    r = kp6rtr(hst, 5, f, n);
  } else {
    r = upirtr(hst, 5, f);
  }
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upifch(hstdef *hst, int32_t cursor) { return upifcn(hst, cursor, 1); }

extern "C" int32_t upiefn(hstdef *hst, int32_t cursor, int32_t rows, int32_t cancel,
                          int32_t exact) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, &taken);
  if (r != 0) return r;
  if (hst->hstpro < 4) {
    upiunguard(hst, taken);
    if (exact != 0) return upi_store(hst, KPU_E_FETCH_EXACT);
    if ((r = upiex0(hst, cursor, 1, 0, nullptr, nullptr)) != 0) return r;
    if ((r = upifcn(hst, cursor, rows)) != 0) return r;
    return cancel != 0 ? upicco(hst, cursor) : 0;
  }
  kpucx *cx = context_of(hst, cursor);
  if (cx == nullptr) {
    upiunguard(hst, taken);
    return KPUCX_E_NOCONTEXT;
  }
  const uint32_t n = rows > 0 ? static_cast<uint32_t>(rows) : 1u;
  const uint32_t asked = F_EXECUTE | F_FETCH | (cancel != 0 ? F_CANCEL : 0) | (exact != 0 ? F_EXACT : 0);
  if (cx->kpucxflg != 0) {
    if (fresh(hst)) {
      cx->kpucxnit = n;
      cx->kpucxitn = 0;
      cx->kpucxflg |= asked;
    }
    r = kpuexe(hst, cursor, cx);
    if (r != UPI_ERR_WOULDBLOCK) cx->kpucxflg &= ~(F_EXECUTE | F_FETCH | F_CANCEL | F_EXACT);
  } else {
    exedef *e = &args(hst)->pisexe;
    if (fresh(hst)) {
      *e = exedef{cursor, static_cast<int32_t>(n), static_cast<int32_t>(asked & 0x2E0u)};
      // The execute is the call's one iteration, begun: a bind vector the
      // server sends asks for its values (the iteration before kpucxitn).
      // The rows of an earlier execute or fetch advanced the count, which
      // would send another iteration's values, or ones past the binds.
      cx->kpucxitn = 1;
    }
    cx->kpucxflg |= F_EXECUTE | F_FETCH;
    r = rows_call(hst, 78, e, cx, n, 0, true);
    cx->kpucxflg &= ~(F_EXECUTE | F_FETCH);
  }
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upilgt(hstdef *hst, int32_t cursor, int32_t position, void *buffer,
                          int32_t length, int32_t type, uint32_t *returned, int32_t offset) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, &taken);
  if (r != 0) return r;
  hnbexe *x = kpuxst(hst);
  if (x == nullptr) {
    upiunguard(hst, taken);
    return hst->hstoer.oerrcd;
  }
  const bool level4 = hst->hstpro >= 4;
  if (fresh(hst)) {
    int32_t unit = 1;
    if (level4 && type == 25) unit = 2;
    if (level4 && type == 29) unit = 4;
    if (offset < 0 || offset % unit != 0) {
      upiunguard(hst, taken);
      return upi_store(hst, KPUCX_E_SKIP);
    }
    x->hstnblgo = offset / unit;
    x->hstnblgl = 0;
    uacmem mem;
    uint32_t size = 0;
    r = upiacp(UPIACP_DEFINE, buffer, length, level4 ? type : 8, nullptr, &x->hstnblgl, nullptr,
               nullptr, 0, nullptr, 0, &x->hstnblgoac, &x->hstnblguac, &mem, &size);
    if (r != 0) {
      upiunguard(hst, taken);
      return upi_store(hst, r);
    }
    // The buffer and the returned length are the call's tokens 1 and 2.
    x->hstnblgtk[0] = ucatokof(mem.uacbfp, x->hstnblguac.uacbfl, x->hstnblguac.uacflg, x->hstnblguac.uacbfl);
    x->hstnblgtk[1] = ucatok{mem.uacaln, sizeof x->hstnblgl};
    x->hstnblguac.uacbfp = mem.uacbfp != nullptr ? 1 : 0;
    x->hstnblguac.uacaln = mem.uacaln != nullptr ? 2 : 0;
    x->hstnblgsz = size;
    if (level4) {
      alldef *a = &args(hst)->pisall;
      memset(a, 0, sizeof *a);
      a->allopt = 64;
      a->allcsr = cursor;
      a->allnit = static_cast<uint32_t>(position);
      a->allitn = static_cast<uint32_t>(x->hstnblgo);
      a->alldfo = &x->hstnblgoac;
      a->alldfn = 1;
      a->alldfu = reinterpret_cast<ttcbyte *>(&x->hstnblguac);
      a->alldfl = static_cast<int32_t>(size);
    } else {
      lngdef *l = &args(hst)->pislng;
      *l = lngdef{cursor, position, x->hstnblgo, &x->hstnblgoac,
                  reinterpret_cast<ttcbyte *>(&x->hstnblguac), static_cast<int32_t>(size)};
    }
  }
  ucadef *uca = &upi_nb(hst)->hstnbuca;
  uca->ucatok = x->hstnblgtk;
  uca->ucatokc = 2;
  // The reply's row comes with its access list: an area of the call's own
  // takes it (the host's shared one would drop the call's tokens).
  uca->ucauacl = sizeof x->hstnblgac;
  r = upirtrc(hst, level4 ? 72 : 26, level4 ? static_cast<void *>(&args(hst)->pisall)
                                            : static_cast<void *>(&args(hst)->pislng),
              uca, x->hstnblgac, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  if (r != UPI_ERR_WOULDBLOCK && upi_ext(hst) != nullptr) {
    uca->ucatok = nullptr;
    uca->ucatokc = 0;
    if (returned != nullptr && returned != reinterpret_cast<uint32_t *>(-1)) *returned = x->hstnblgl;
  }
  upiunguard(hst, taken);
  return r;
}

extern "C" int32_t upilng(hstdef *hst, int32_t cursor, int32_t position, void *buffer,
                          int32_t length, int32_t offset) {
  return upilgt(hst, cursor, position, buffer, length, 1, nullptr, offset);
}

extern "C" int32_t upixdp(hstdef *hst, uint8_t *address, uint32_t length, uint32_t *returned,
                          const char *table, int32_t tablel, uint32_t objid, uint32_t *rows,
                          uint8_t *more, uint8_t snapshot, const char *owner, int32_t ownerl,
                          uint32_t userid, uint8_t objtype) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = enter(hst, &taken);
  if (r != 0) return r;
  xdp *d = &args(hst)->pisxdp;
  if (fresh(hst))
    *d = xdp{address, length,  returned, const_cast<char *>(table), tablel, objid,  rows,
             more,    snapshot, const_cast<char *>(owner), ownerl, userid, objtype};
  r = upirtr(hst, 91, d);
  upiunguard(hst, taken);
  return r;
}

namespace {

// A transaction call: only the extension and the guard are needed.
int32_t transaction(hstdef *hst, uint32_t code) {
  hst = upi_host(hst);
  int taken = 0;
  int32_t r = upi_enter(hst, &taken);
  if (r != 0) return r;
  if (code == 15 && (hst->hstflg & UPI_HST_NONBLOCKING) != 0) {
    // A rollback cuts short whatever the connection is doing.
    upibrk(hst);
    upirst(hst);
  }
  r = upirtr(hst, code, nullptr);
  // A transaction that ended tells the service context the host belongs to.
  if (r == 0 && (code == 14 || code == 15)) r = upi_after_call(hst, nullptr, 0, 1, 0);
  upiunguard(hst, taken);
  return r;
}

}  // namespace

extern "C" int32_t upicom(hstdef *hst) { return transaction(hst, 14); }
extern "C" int32_t upicon(hstdef *hst) { return transaction(hst, 12); }
extern "C" int32_t upicof(hstdef *hst) { return transaction(hst, 13); }
extern "C" int32_t upirol(hstdef *hst) { return transaction(hst, 15); }
