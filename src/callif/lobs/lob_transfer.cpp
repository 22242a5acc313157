// kpulfrd and kpulfwr: reads and writes of a LOB, piecewise over the
// connection or through the session's page buffers.
//
// A polled transfer holds the connection between its pieces: the call in
// progress stays function code 96 with the transfer state's operation set,
// so that the next call of the same entry resumes it and any other read or
// write is refused with 24804.
#include "callif/lobs/lob_transfer.h"

#include <string.h>

#include "callif/cursors/cursor_cache.h"
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/lobs/lob_internal.h"
#include "callif/server/server.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_object.h"
#include "nls/text/handle_text.h"
#include "objects/datatypes/lob_buffering.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/host/upi.h"

using namespace kpul;

namespace {

int32_t fail(kpdErr *err, int32_t number) {
  kpusebf(err, number, 0);
  return KPU_ERROR;
}

// The character set a CLOB's data travel in: form 0 becomes 1, a form
// other than the locator's is refused (24806), id 0 becomes the
// environment's set of that form. *maxw (when given) receives the set's
// most bytes per character.
int32_t clob_charset(kpdEnv *env, const kollloc *loc, uint16_t *csid, uint8_t *csfrm, uint16_t *maxw) {
  if (*csfrm == 0) *csfrm = 1;
  if (*csfrm != loc_form(loc)) return KPUL_E_FORM;
  lxglo *glo = nullptr;
  lx_langid lang = nullptr;
  if (*csid == 0) {
    // Form 2 asks for the environment's second set. If no language handle comes back, the id stays
    // 0 and the call goes on without one.
    kpummgnls(gh(env), &glo, &lang, *csfrm == 2 ? 1 : 0);
    if (lang != nullptr) *csid = static_cast<uint16_t>(lxhcsn(lang, glo));
  }
  if (maxw != nullptr) {
    // The globalization area is still null when the caller named a set, because the lookup above
    // ran just for id 0.
    if (glo == nullptr) kpummgnls(gh(env), &glo, &lang, 0);
    // An id that is still 0, or a set that reports no width, falls back to 1 byte per character,
    // so the size check built on this value never multiplies by zero.
    const uint8_t *cs = *csid != 0 ? lxhci2h(*csid, glo) : nullptr;
    *maxw = cs != nullptr && lxcsmaxw(cs) != 0 ? lxcsmaxw(cs) : 1;
  }
  return 0;
}

// The fixed character width of a set: its width for fixed-width and
// single-byte sets, 0 for sets of varying width (amounts stay in bytes).
uint32_t fixed_width(kpdEnv *env, uint16_t csid) {
  // With no set known there is no width to count by, so the amount is taken in bytes.
  if (csid == 0) return 0;
  lxglo *glo = nullptr;
  lx_langid lang = nullptr;
  kpummgnls(gh(env), &glo, &lang, 0);
  return lxhnsize(lxhci2h(csid, glo));
}

// A buffered read or write: the object layer's operation against the
// session's pool, with the connection switched to blocking for the page
// transfers it may make.
template <typename Op>
int32_t buffered(kplobbctx *bc, Op op) {
  kpdSvc *svc = bc->svc_kplobbctx;
  // The session handle is checked before its pool is read from it. This exit records no error in
  // the error handle.
  if (!kpuhvld(svc->User_kpdSvc, KPU_HTYPE_SESSION)) return KPU_INVALID_HANDLE;
  hstdef *hst = svc_host(svc);
  const bool nonblocking = upinblt(hst) != 0;
  if (nonblocking) upinblc(hst);
  auto *pool = static_cast<kolbus *>(svc->User_kpdSvc->lbs_kpdUsr);
  // protected_run turns a signalled error into a return value, so the switch back to non-blocking
  // below is reached on failure too.
  const int32_t rc = protected_run(bc->env_kplobbctx, bc->err_kplobbctx, [&](kgsmp *ctx) { return op(ctx, pool); });
  if (nonblocking) upinbls(hst);
  return rc;
}

// Fills every field but chmw_kplobbctx. The context is an uninitialised local of the caller, which
// must set that width itself before the object layer sees it.
void fill_context(kplobbctx *bc, kpdSvc *svc, kpdErr *err, kollloc *loc, uint16_t csid, uint8_t csfrm) {
  kpdEnv *env = gh(svc)->Env_kpdGH;
  lx_langid lang = nullptr;
  bc->loc_kplobbctx = loc;
  bc->svc_kplobbctx = svc;
  bc->env_kplobbctx = env;
  bc->err_kplobbctx = err;
  kpummgnls(gh(env), &bc->lxg_kplobbctx, &lang, 0);
  bc->csid_kplobbctx = csid;
  bc->csfrm_kplobbctx = csfrm;
}

// The connection's non-blocking state and the LOB transfer state in it.
hstnb *nb_of(kpdSvc *svc) { return &svc_host(svc)->hsteun.hstext->hx1nblk; }

// Runs with the service context locked by kpulfrd. A fresh call sets up the transfer state or is
// served from the page buffers; a resumed one skips that setup, so the callback, data type and
// character set of the first call stay in force and those passed again are ignored. Both then
// share the round trip below.
int32_t read_locked(kpdSvc *svc, kpdErr *err, kollloc *loc, uint32_t *amtp, uint32_t offset, void *bufp, uint32_t bufl,
                    void *ctxp, kplobrcbf cbfp, uint16_t csid, uint8_t csfrm) {
  if (offset == 0 || bufp == nullptr || bufl == 0 || amtp == nullptr) return fail(err, KPUL_E_ARGUMENT);
  kpdEnv *env = gh(svc)->Env_kpdGH;
  hstnb *nb = nb_of(svc);
  memset(&nb->hstnbargv, 0, sizeof nb->hstnbargv);
  lobdef *rec = &nb->hstnbargv.pislob;
  // This state lives in the connection, not on the stack, because a polled or blocked transfer
  // must find it again in the next call.
  kplobctx *st = &nb->hstnbsav.hstnblob;
  if (nb->hstnbfc != 0) {
    if (nb->hstnbfc != static_cast<int32_t>(KPUL_FCODE) || st->lop_kplobctx != KPUL_OP_READ)
      return fail(err, KPUL_E_BUSY);
  } else {
    const bool buffered_loc = loc_buffered(loc);
    if (!buffered_loc) {
      memset(st, 0, sizeof *st);
      rec->lobamt = amtp;
      st->usrctx_kplobctx = ctxp;
      st->rcbfp_kplobctx = cbfp;
      st->wcbfp_kplobctx = nullptr;
    }
    if (!loc_initialised(loc) || kollgsz(loc) == 0) return fail(err, KPUL_E_LOCATOR);
    const uint16_t type = loc_type(loc);
    if (!buffered_loc) st->lobtype_kplobctx = type;
    uint16_t chmw = 1;
    if (type == KPUL_DTY_CLOB) {
      const int32_t e = clob_charset(env, loc, &csid, &csfrm, buffered_loc ? &chmw : nullptr);
      if (e != 0) return fail(err, e);
      if (!buffered_loc) {
        st->csid_kplobctx = csid;
        st->csfrm_kplobctx = csfrm;
      }
    }
    if (buffered_loc) {
      // The buffer must hold the amount at the set's widest character: 100 characters of up to 3
      // bytes need bufl of 300, and 299 is refused. The product is taken in 64 bits so that a
      // large amount cannot wrap and pass.
      if (cbfp != nullptr || *amtp == 0 || static_cast<uint64_t>(bufl) < static_cast<uint64_t>(*amtp) * chmw)
        return fail(err, KPUL_E_BUFCALL);
      kplobbctx bc;
      fill_context(&bc, svc, err, loc, csid, csfrm);
      bc.chmw_kplobbctx = chmw;
      // The operation works on a copy, which is written back to the caller even when it fails.
      uint32_t amount = *amtp;
      const int32_t r = buffered(&bc, [&](kgsmp *ctx, kolbus *pool) {
        return kolbread(ctx, &bc, pool, offset, &amount, static_cast<uint8_t *>(bufp), bufl, type);
      });
      *amtp = amount;
      return r;
    }
  }
  rec->lobsrc = loc;
  rec->lobslen = kollgsz(loc);
  rec->lobsoff = offset;
  rec->lobops = KPUL_OP_READ;
  st->lop_kplobctx = KPUL_OP_READ;
  // Set on every call, since a polling caller may pass a different buffer for each piece.
  st->bufp_kplobctx = bufp;
  st->bufl_kplobctx = bufl;
  // Just the starting indicator: kpulbcr moves on to next and last by itself as the data arrive.
  st->pieceinfo_kplobctx = KPUL_FIRST_PIECE;
  int32_t warning = 0;
  const int32_t r =
      kpurcsc(svc, KPUL_FCODE, rec, &nb->hstnbuca, nb->hstnbuac, nullptr, nullptr, nullptr, 0, kpulbcr, st, &warning);
  // By now kpulbcr has replaced the buffer size in the state with the bytes of its last step. In a
  // set 2 bytes wide, 200 bytes are reported as 100 characters; in a set of varying width they
  // stay 200.
  const uint32_t w = st->lobtype_kplobctx == KPUL_DTY_CLOB ? fixed_width(env, st->csid_kplobctx) : 0;
  const uint32_t placed = w != 0 ? st->bufl_kplobctx / w : st->bufl_kplobctx;
  if (r == TTC_ERR_PIECE_OUT) {
    *amtp = placed;
    // The operation is left set to read, which is what lets the next kpulfrd pass the busy check
    // and resume.
    return KPUL_NEED_DATA;
  }
  // A transfer that would block also keeps its operation, for the retry; any other result ends it.
  if (r != TTC_ERR_WOULDBLOCK) st->lop_kplobctx = 0;
  if (r == 0 && *amtp != 0) *amtp = placed;
  return lob_result(svc, err, r, warning);
}

// Runs with the service context locked by kpulfwr. A fresh call fixes the promised amount in bytes
// and sends the first piece; a resumed call supplies just a new buffer, length and piece
// indicator, while the amount still owed carries on in the connection's state.
int32_t write_locked(kpdSvc *svc, kpdErr *err, kollloc *loc, uint32_t *amtp, uint32_t offset, void *bufp, uint32_t bufl,
                     uint8_t piece, void *ctxp, kplobwcbf cbfp, uint16_t csid, uint8_t csfrm) {
  // A missing or empty buffer is accepted when there is a callback, which can supply data after
  // the first piece.
  if (offset == 0 || amtp == nullptr || (cbfp == nullptr && (bufp == nullptr || bufl == 0)))
    return fail(err, KPUL_E_ARGUMENT);
  if (piece > KPUL_LAST_PIECE) return fail(err, KPUL_E_ARGUMENT);
  kpdEnv *env = gh(svc)->Env_kpdGH;
  hstnb *nb = nb_of(svc);
  memset(&nb->hstnbargv, 0, sizeof nb->hstnbargv);
  lobdef *rec = &nb->hstnbargv.pislob;
  kplobctx *st = &nb->hstnbsav.hstnblob;
  const bool resumed = nb->hstnbfc != 0;
  uint32_t total = 0;
  if (resumed) {
    if (nb->hstnbfc != static_cast<int32_t>(KPUL_FCODE) || st->lop_kplobctx != KPUL_OP_WRITE)
      return fail(err, KPUL_E_BUSY);
  } else {
    const bool buffered_loc = loc_buffered(loc);
    if (!buffered_loc) {
      // Page writes of the buffer layer (flag 0x20) are how unflushed
      // buffers reach the server; any other write would be overwritten by
      // them.
      if ((loc[6] & KOLL_F3_TRANSFER) == 0 && unflushed(svc, loc)) return fail(err, KPUL_E_UNFLUSHED);
      memset(st, 0, sizeof *st);
      rec->lobamt = amtp;
      st->usrctx_kplobctx = ctxp;
      st->wcbfp_kplobctx = cbfp;
      st->rcbfp_kplobctx = nullptr;
    }
    if (!loc_initialised(loc) || kollgsz(loc) == 0) return fail(err, KPUL_E_LOCATOR);
    const uint16_t type = loc_type(loc);
    if (!buffered_loc) st->lobtype_kplobctx = type;
    uint16_t chmw = 1;
    uint32_t w = 0;
    if (type == KPUL_DTY_CLOB) {
      const int32_t e = clob_charset(env, loc, &csid, &csfrm, buffered_loc ? &chmw : nullptr);
      if (e != 0) return fail(err, e);
      w = fixed_width(env, csid);
    }
    // The amount becomes bytes in 64 bits and is capped: 3,000,000,000 characters of 2 bytes give
    // 6,000,000,000, stored as 4,294,967,295.
    const uint64_t t = w != 0 ? static_cast<uint64_t>(*amtp) * w : *amtp;
    total = t > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(t);
    if (buffered_loc) {
      if (piece != KPUL_ONE_PIECE) return fail(err, KPUL_E_BUFCALL);
      kplobbctx bc;
      fill_context(&bc, svc, err, loc, csid, csfrm);
      bc.chmw_kplobbctx = chmw;
      uint32_t amount = *amtp;
      const int32_t r = buffered(&bc, [&](kgsmp *ctx, kolbus *pool) {
        return kolbwrite(ctx, &bc, pool, offset, &amount, static_cast<const uint8_t *>(bufp), bufl, type);
      });
      *amtp = amount;
      return r;
    }
    // Zero means that no total was promised, and kpulbcs then checks none. Otherwise it counts
    // curamt down: with 100 promised, a piece of 60 leaves 40, and a following piece of 50 fails
    // with 24810. Bytes left over after the last piece give 24811.
    st->amt_kplobctx = total;
    st->curamt_kplobctx = total;
    st->csid_kplobctx = csid;
    st->csfrm_kplobctx = csfrm;
  }
  rec->lobsrc = loc;
  rec->lobslen = kollgsz(loc);
  rec->lobsoff = offset;
  rec->lobops = KPUL_OP_WRITE;
  st->lop_kplobctx = KPUL_OP_WRITE;
  st->bufp_kplobctx = bufp;
  if (!resumed) {
    if (piece == KPUL_ONE_PIECE && total == 0) {
      // The operation was set just above and must be cleared again, as no transfer starts.
      st->lop_kplobctx = 0;
      return fail(err, KPUL_E_ARGUMENT);
    }
    // The buffer holds more than the whole amount, so the write becomes a single piece whatever
    // the caller asked for: with 10 bytes promised and a buffer of 4000, 10 are sent and no
    // callback is made.
    if (total != 0 && total < bufl) {
      piece = KPUL_ONE_PIECE;
      st->bufl_kplobctx = total;
    } else {
      // This is the length of the first piece and also the most that the callback may supply for
      // each later one.
      st->bufl_kplobctx = bufl;
    }
  } else {
    st->bufl_kplobctx = bufl;
  }
  // After a request for the next piece, kpulbcs takes this indicator and refuses any but next or
  // last. After a blocked send it goes on with the length and indicator kept in its own frame.
  st->pieceinfo_kplobctx = piece;
  int32_t warning = 0;
  const int32_t r =
      kpurcsc(svc, KPUL_FCODE, rec, &nb->hstnbuca, nb->hstnbuac, kpulbcs, st, nullptr, 0, nullptr, nullptr, &warning);
  if (r == TTC_ERR_PIECE_IN) return KPUL_NEED_DATA;
  if (r != TTC_ERR_WOULDBLOCK) st->lop_kplobctx = 0;
  return lob_result(svc, err, r, warning);
}

}  // namespace

namespace kpul {

void record_once(kpdErr *err, int32_t err_number) {
  int32_t held = 0;
  // If the record cannot be read, the number counts as not held and is recorded.
  if (kpugdr(gh(err), 1, nullptr, &held, nullptr, 0, KPU_HTYPE_ERROR) == 0 && held == err_number) return;
  kpusebf(err, err_number, 0);
}

}  // namespace kpul

extern "C" {

// Indexed by piece indicator, so the order must follow that enumeration. kpulbcs also tells the
// pieces apart by comparing these codes, which must therefore stay distinct.
const int32_t kpu2ttcpce[4] = {0, -1, -2, -3};

// The entry checks run before the lock is taken. The early returns all sit in read_locked, so each
// of them passes through the unlock here.
int32_t kpulfrd(kpdSvc *svc, kpdErr *err, kollloc *loc, uint32_t *amtp, uint32_t offset, void *bufp, uint32_t bufl,
                void *ctxp, kplobrcbf cbfp, uint16_t csid, uint8_t csfrm) {
  const lob_call c{svc, err, loc, nullptr, false, false, 1};
  const int32_t entered = lob_enter(c);
  if (entered != 0) return entered;
  kpusvclck(svc);
  const int32_t r = read_locked(svc, err, loc, amtp, offset, bufp, bufl, ctxp, cbfp, csid, csfrm);
  kpusvculk(svc);
  return r;
}

// Brackets write_locked with the same checks and lock. The lock is released between the pieces of
// a polled write; the state in the connection is what keeps other transfers out meanwhile.
int32_t kpulfwr(kpdSvc *svc, kpdErr *err, kollloc *loc, uint32_t *amtp, uint32_t offset, void *bufp, uint32_t bufl,
                uint8_t piece, void *ctxp, kplobwcbf cbfp, uint16_t csid, uint8_t csfrm) {
  const lob_call c{svc, err, loc, nullptr, false, false, 1};
  const int32_t entered = lob_enter(c);
  if (entered != 0) return entered;
  kpusvclck(svc);
  const int32_t r = write_locked(svc, err, loc, amtp, offset, bufp, bufl, piece, ctxp, cbfp, csid, csfrm);
  kpusvculk(svc);
  return r;
}

}  // extern "C"
