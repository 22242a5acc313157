// Statement execute: the checks and option bits of an execution, the
// all-in-one call of a version-8 connection, the cursor and deferred
// execute of a version-7 connection, bind chaining and the reset after a
// break.
//
// While a version-8 call runs, whatever its reply allocates (column
// descriptions, output options, transaction id, key/value pairs) comes
// from the statement's heap: after the statement's mark while the call
// parses (kept with the description), else as ordinary blocks freed when
// the call ends. The connection's own allocation callbacks are put back
// when the call returns, so later calls never allocate into a statement.
#include "callif/execute/statement_execute.h"

#include <string.h>

#include <algorithm>

#include "callif/attributes/attributes.h"
#include "callif/cursor_calls/function_types.h"
#include "callif/cursors/cursor_cache.h"
#include "callif/defines/defines.h"
#include "callif/describe/describe_attributes.h"
#include "callif/errors/error_handles.h"
#include "callif/execute/column_setup.h"
#include "callif/fetch/fetch.h"
#include "callif/server/host_memory.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "callif/server/server.h"
#include "callif/sessions/sessions.h"
#include "twotask/column/column_transfer.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/failover/failover_statements.h"
#include "twotask/host/deferred_execute.h"
#include "twotask/host/upi.h"

namespace {

// Option bits of the cursor context's flag word.
constexpr uint32_t O_PARSE = 0x1u;
constexpr uint32_t O_BIND = 0x8u;
constexpr uint32_t O_DEFINE = 0x10u;
constexpr uint32_t O_EXECUTE = 0x20u;
constexpr uint32_t O_FETCH = 0x40u;
constexpr uint32_t O_MODE20 = 0x100u;
constexpr uint32_t O_FIRST_ALONE = 0x400u;
// Added to the record's al8opt only and never stored in the context's flags, so code that rebuilds
// the option word from those flags has to carry this bit over.
constexpr uint32_t O_CLASS = 0x8000u;
constexpr uint32_t O_DESCRIBE_ONLY = 0x20000u;
// These two bits stay on this side: they are masked out whenever al8opt is built from the
// context's flags.
constexpr uint32_t O_NOT_SENT = 0x4000u | 0x10000u;

// Bits of the secondary flags.
constexpr uint8_t L_PER_ITERATION = KPUCX_L_SEND | KPUCX_L_RECEIVE;
constexpr uint8_t L_NO_FIRST_ALONE = 0x04u;
constexpr uint8_t L_SNAPSHOT = 0x20u;

// Statement flags the execute sets and tests beyond the fetched values'
// (fetch.h).
constexpr uint32_t S_WARNING = 0x8000u;
// Marks left by an earlier execution or fetch. They are cleared only when a new call starts, never
// when a pending one is taken up again.
constexpr uint32_t S_CLEARED = KPU_STM_ENDFETCH | KPU_STM_PIECEWAIT | KPU_STM_MARKS;

// A bind prepared for object values.
constexpr uint32_t BND_OBJECTS = 0x800u;
// Session flag that output option word 3 bit 0 carries.
constexpr uint32_t USR_FLAG20 = 0x20u;

constexpr uint32_t FC_EXECUTE8 = 94;
constexpr uint32_t FC_EXECUTE7 = 71;
constexpr uint32_t FC_OPEN = 2;
constexpr uint32_t FC_CLOSE = 8;

// Results of the round trips that keep the call going.
constexpr int32_t R_WOULDBLOCK = 3123;
constexpr int32_t R_PIECE_IN = 3129;
constexpr int32_t R_PIECE_OUT = 3130;
constexpr int32_t R_NODATA = 1403;

kpdGH *gh(kpdStm *stm) { return &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM; }

hstdef *host_of(kpdSvc *svc) { return &svc->Server_kpdSvc->Hst_kpdSrv; }
// The connection must already have its extension record, since the pointer is followed without a
// test.
hstnb *nb_of(hstdef *hst) { return &hst->hsteun.hstext->hx1nblk; }

bool is_query(const kpdStm *stm) { return stm->StmtType_kpdStm == 1; }
bool returning(kpdStm *stm) { return (gh(stm)->Flags_kpdGH & KPU_STM_RETURNING) != 0; }
bool is_object(uint16_t t) { return t >= 108 && t <= 111; }
bool is_char_bind(uint16_t t) {
  switch (t) {
    case 1: case 5: case 8: case 9: case 94: case 96: case 97: case 112: case 155: return true;
    default: return false;
  }
}

using al8sav = kpuexsav;
al8sav *sav_of(hstdef *hst) { return kpuexSavedCall(hst); }

// The reply's memory: the statement's heap, after its mark while parsing.
void *alloc_block(void *ctx, size_t size, const char *comment) {
  return kpuhhalo(static_cast<kpdGH *>(ctx), size, comment);
}
void free_block(void *ctx, void *mem, const char *comment) { kpuhhfre(static_cast<kpdGH *>(ctx), mem, comment); }

// The callbacks replaced here are kept in saved. Once this has run, each way out of the call must
// hand saved to kpu_host_memory_return, or the connection would go on allocating from this
// statement's heap.
void swap_in(hstdef *hst, kpdStm *stm, bool parsing, kpu_host_memory *saved) {
  kpu_host_memory_lend(hst, parsing ? kpuexAllocAfterMark : alloc_block, parsing ? kpuexFreeNothing : free_block, gh(stm),
                       saved);
}

// The describe block of a query parsed by the call: the column records it
// makes receive the rows that follow in the same call, so their memory is
// offered to the call as soon as they exist.
int32_t described(hstdef *hst, ucadef *uca, void *ctx) {
  const int32_t e = kpuexCallback(hst, uca, ctx);
  if (e != 0) return e;
  return kpuxtkr(hst, &static_cast<kpdStm *>(ctx)->V7StmtHndl_kpdStm, uca);
}

// One all-in-one call with the memory of the binds and defines offered
// for it; the describe callback runs only for the call that may describe.
int32_t send94(kpdSvc *svc, kpdStm *stm, kpucx *cx, hnbexe *x, bool describe, int32_t *warning) {
  hstdef *hst = host_of(svc);
  hstnb *nb = nb_of(hst);
  ucadef *uca = &nb->hstnbuca;
  // The bind and define memory must be offered before the round trip, because the reply is
  // received straight into it. An error here means that nothing was sent.
  if (const int32_t t = kpuxtkc(hst, cx, x, uca); t != 0) return t;
  int32_t w = 0;
  const int32_t r = kpurcsc(svc, FC_EXECUTE8, &sav_of(hst)->rec, uca, nullptr, ttckpu, &x->hstnbcrc, cx,
                            TTC_CTX_HANDLE, describe ? described : nullptr, describe ? stm : nullptr, &w);
  // Written only when the call brought a warning, so a later iteration without one does not erase
  // what an earlier iteration reported.
  if (w != 0) *warning = w;
  // A call that would block is entered again and still needs its offered memory. After any other
  // outcome the offer is withdrawn.
  if (r != R_WOULDBLOCK) {
    uca->ucatok = nullptr;
    uca->ucatokc = 0;
  }
  return r;
}

// A fresh record: cursor, cleared input options and the output counts.
void bare_record(al8sav *s, const kpucx *cx, hnbexe *x) {
  // The clearing also wipes the record's pointers to its own counts and to the input options, so
  // they are set again below. A caller that needs the old options or the old output pointers must
  // save or free them first.
  memset(&s->rec, 0, sizeof s->rec);
  s->o4l = s->txl = s->kvl = 0;
  s->rec.al8csr = cx->kpucxcno;
  memset(x->hstnbinopt, 0, sizeof x->hstnbinopt);
  s->rec.al8i4 = x->hstnbinopt;
  s->rec.al8i4l = KPU_INOPTS;
  s->rec.al8o4l = &s->o4l;
  s->rec.al8txl = &s->txl;
  s->rec.al8kvl = &s->kvl;
}

// Output option word i, 0 when the reply brought fewer.
uint32_t out_word(const al8sav *s, uint32_t i) {
  // Both tests are needed: the reply may bring no array at all, or one shorter than the word asked
  // for.
  return s->rec.al8o4 != nullptr && i < s->o4l ? s->rec.al8o4[i] : 0;
}

// What every successful call tells the statement and its session: the
// session flag, key/value pairs and a new cursor number.
void take_outputs(kpdSvc *svc, kpdStm *stm, kpucx *cx, const al8sav *s) {
  kpdUsr *usr = svc->User_kpdSvc;
  if (usr != nullptr) {
    uint32_t &f = usr->Gen_kpdUsr.Gen_kpdGHM.Flags_kpdGH;
    // The session flag follows the server in both directions, but only when word 3 really arrived.
    // A shorter reply leaves the flag as it was instead of clearing it.
    if (s->o4l > 3) f = (out_word(s, 3) & 1u) != 0 ? (f | USR_FLAG20) : (f & ~USR_FLAG20);
    if (s->rec.al8kv != nullptr && s->kvl != 0) kpuskv(svc, nullptr, s->rec.al8kv, s->kvl);
  }
  // A statement that already has a cursor keeps it. The number goes into both the statement and
  // the cursor context, which have to agree for the next call.
  if (stm->Crsr_kpdStm == 0 && s->o4l > 2) {
    stm->Crsr_kpdStm = static_cast<int32_t>(out_word(s, 2));
    cx->kpucxcno = stm->Crsr_kpdStm;
  }
}

// Frees what the reply allocated as ordinary blocks.
void free_outputs(kpdStm *stm, al8sav *s) {
  // Only for memory taken through alloc_block, so callers skip this after a parsing call. The
  // pointers and counts are reset at the end, which lets kpuexecv8 call it between two sends and
  // once more when it finishes.
  if (s->rec.al8o4 != nullptr) kpuhhfre(gh(stm), s->rec.al8o4, "free al8o4");
  if (s->rec.al8txn != nullptr) kpuhhfre(gh(stm), s->rec.al8txn, "free al8txn");
  if (s->rec.al8kv != nullptr) {
    for (uint32_t i = 0; i < s->kvl; ++i) {
      if (s->rec.al8kv[i].kpdkvcv != nullptr) kpuhhfre(gh(stm), s->rec.al8kv[i].kpdkvcv, "free al8kv");
      if (s->rec.al8kv[i].kpdkvbv != nullptr) kpuhhfre(gh(stm), s->rec.al8kv[i].kpdkvbv, "free al8kv");
    }
    kpuhhfre(gh(stm), s->rec.al8kv, "free al8kv");
  }
  s->rec.al8o4 = nullptr;
  s->rec.al8txn = nullptr;
  s->rec.al8kv = nullptr;
  s->o4l = s->txl = s->kvl = 0;
}

bool any_define(const kpdStm *stm) { return stm->DfnList_kpdStm != nullptr; }

// A define whose type no client conversion reaches from its column's.
bool unconvertible_define(const kpdStm *stm) {
  if (stm->uds_kpdStm == nullptr) return false;
  for (const kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn) {
    // Positions outside the select list are passed over because the column set-up reports those
    // with an error of its own.
    if (d->Posn_kpdDfn == 0 || d->Posn_kpdDfn > stm->numCols_kpdStm) continue;
    uint16_t wtype = 0;
    int32_t wlen = 0;
    kpudcfn fn = nullptr;
    int32_t e = kpcxkti(d->dty_kpdDfn, d->value_sz_kpdDfn, &wtype, &wlen);
    if (e == 0) e = kpudcgcf(stm->uds_kpdStm[d->Posn_kpdDfn - 1].udsoac.oacdty, wtype, &fn);
    if (e != 0) return true;
  }
  return false;
}

// Asks the two-task routine of a record's type whether it can carry the
// type: 0 or its error. The record keeps its own type and length: the
// marshaller describes each description again as it sends it, and a
// receive through the wire type would lose the caller's form (a string's
// terminator, a length field).
int32_t describe_type(hstdef *hst, const kpuuc *rec) {
  // The routine needs somewhere to write its description, but only its return code is used.
  uint8_t answer[2] = {0, 0};
  const uint8_t type = rec->kpuucuac.uacdty;
  return ttcroutine(hst, type)(hst, answer, 0, type, TTC_DESCRIBE, nullptr);
}

// The statement of the status warnings and marks: 24344, 24345 or r.
int32_t warning_marks(hstdef *hst, kpdStm *stm, int32_t r) {
  // An existing error or special result always wins. Both bits are required for the first warning:
  // a flag word of 0x21 yields it, while 0x20 alone falls through to the statement's own mark.
  if (r != 0) return r;
  if ((hst->hstoer.oerwflg & 0x1u) != 0 && (hst->hstoer.oerwflg & 0x20u) != 0) return KPUEX_E_WARNING;
  if ((gh(stm)->Flags_kpdGH & S_WARNING) != 0) return KPUEX_E_FETCHMARK;
  return 0;
}

}  // namespace

extern "C" {

static_assert(sizeof(kpuexsav) <= sizeof(pisdef), "the call's record and counts fit the saved-argument area");

// The record lives in the connection, not on the stack, so a call that stopped half way finds its
// options, pointers and counts unchanged when kpuexecv8 is entered again.
kpuexsav *kpuexSavedCall(hstdef *hst) { return reinterpret_cast<kpuexsav *>(&hst->hsteun.hstext->hx1nblk.hstnbargv); }

void *kpuexAllocAfterMark(void *ctx, size_t size, const char *comment) {
  return kpuhhalp(static_cast<kpdGH *>(ctx), size, comment);
}

// Blocks placed after a mark are not returned one by one; they go when the heap is taken back to a
// mark.
void kpuexFreeNothing(void *, void *, const char *) {}

// Sends the execution in one of three shapes: the first iteration alone and then the rest, one
// call per iteration, or a single call for everything. Entered again with the function code still
// pending, it keeps the record it built before and resumes the interrupted call.
int32_t kpuexecv8(kpdSvc *svc, kpdStm *stm, kpucx *cx, uint32_t mode, int32_t *warning) {
  *warning = 0;
  hstdef *hst = host_of(svc);
  hstnb *nb = nb_of(hst);
  hnbexe *x = kpuxst(hst);
  if (x == nullptr) return hst->hstoer.oerrcd;
  cx->kpucxcno = stm->Crsr_kpdStm;
  x->hstnbcrc.kputxuca = &nb->hstnbuca;
  x->hstnbcrc.kputxctx = cx;
  const bool pending = nb->hstnbfc != 0;
  // Only an execute of this same kind can be resumed here. The test comes before the allocation
  // callbacks are swapped, so this return has nothing to restore.
  if (pending && nb->hstnbfc != static_cast<int32_t>(FC_EXECUTE8)) return KPUEX_E_PENDING;
  const bool describe_only = (mode & KPUEX_MODE_DESCRIBE) != 0;
  // Read once at the start, because the context's flags are overwritten before the end and the
  // choice between freeing and keeping the reply's memory still depends on the starting value.
  const bool parsing = (cx->kpucxflg & O_PARSE) != 0;
  al8sav *s = sav_of(hst);
  al8def *a = &s->rec;
  kpu_host_memory saved;
  swap_in(hst, stm, parsing, &saved);

  // The count is zeroed for the new call below, yet a repeated query must still compare its new
  // prefetch count with the one its arrays were built for.
  const uint32_t old_rows = stm->prefRows_kpdStm;
  if (!pending) {
    bare_record(s, cx, x);
    const uint8_t cls = cx->kpucxtyp;
    if ((cls == KPUCX_T_BLOCK || cls == KPUCX_T_SQL || cls == KPUCX_T_OTHER) && cx->kpucxnbnd > 0) {
      if ((cx->kpucxflg & O_FETCH) != 0 && cls == KPUCX_T_OTHER) {
        cx->kpucxtyp = KPUCX_T_QUERY;
      } else if ((returning(stm) || cls == KPUCX_T_BLOCK) && (cx->kpucxlfl & L_NO_FIRST_ALONE) == 0) {
        cx->kpucxflg |= O_FIRST_ALONE;
      }
    }
    // The option word is taken after the bind checks above, so a first-alone bit set there is part
    // of it.
    a->al8opt = cx->kpucxflg & ~O_NOT_SENT;
    if (parsing) {
      a->al8sqlp = const_cast<char *>(cx->kpucxstm);
      a->al8sqll = cx->kpucxstl;
      x->hstnbinopt[0] = cx->kpucxsty;
    }
    if ((cx->kpucxflg & O_BIND) != 0 && cx->kpucxbnd != nullptr) {
      // The server's view of the binds starts at the description inside the first chained record,
      // so kpucbi_chainBindInfo must have linked the records before this point.
      a->al8bno = &cx->kpucxbnd->kpuucoac;
      a->al8bnn = cx->kpucxnbnd;
    }
    x->hstnbsave = 0;
    if ((cx->kpucxlfl & L_SNAPSHOT) != 0) {
      x->hstnbinopt[5] = cx->kpucxisnap[0];
      x->hstnbinopt[6] = cx->kpucxisnap[1];
    }
    x->hstnbinopt[7] = stm->StmtType_kpdStm;
    a->al8pfbsz = stm->TopSzPreFch_kpdStm;
    a->al8pfurc = stm->TopRowCountPreFch_kpdStm;
    a->al8mls = stm->maxLongSize_kpdStm;
    // The bit is set again only where rows will be prefetched into arrays without any define: by
    // the column set-up of a describe, or below for a repeated query. The treatment of an end of
    // data further down relies on it.
    cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl & ~KPUCX_L_PREFETCH);
    cx->kpucxsth = stm;
    gh(stm)->Flags_kpdGH &= ~S_CLEARED;
    stm->rowCount_kpdStm = 0;
    stm->prefRows_kpdStm = 0;
    stm->prefOffset_kpdStm = 0;
    stm->pieceCol_kpdStm = stm->pieceRow_kpdStm = stm->pieceOff_kpdStm = 0;
  }

  int32_t r = 0;
  bool done = false;
  // The service context may answer for the call itself: then nothing is
  // sent, and only the after-call hook runs.
  if (!pending && svc->befupi_kpdSvc != nullptr) r = svc->befupi_kpdSvc(hst, a);
  if (r == 0) {
    if ((cx->kpucxflg & O_FIRST_ALONE) != 0) {
      // The first iteration in a call of its own (all of them for a
      // RETURNING statement), the rest as an execute only.
      if (!pending) {
        // Options 2 and 1 hold the first iteration and the one after the last. For 10 iterations
        // from 0 the first call covers 0 to 1; the context has then moved on to 1, and the single
        // call that follows covers 1 to 10.
        x->hstnbinopt[2] = cx->kpucxitn;
        x->hstnbcrc.kputxitn = cx->kpucxitn;
        if (returning(stm)) {
          x->hstnbinopt[1] = cx->kpucxnit;
        } else {
          ++cx->kpucxitn;
          x->hstnbinopt[1] = cx->kpucxitn;
        }
        x->hstnbcrc.kputxnit = x->hstnbinopt[1];
      } else {
        x->hstnbsave = 0;
      }
      r = send94(svc, stm, cx, x, false, warning);
      if (r == 0) {
        // A RETURNING statement sent all its iterations in this one call, so the position jumps to
        // the end and no second call is made.
        if (returning(stm)) cx->kpucxitn = cx->kpucxnit;
        x->hstnbsave += hst->hstoer.oereof;
        stm->rowCount_kpdStm = hst->hstoer.oercnt;
        take_outputs(svc, stm, cx, s);
        if (cx->kpucxitn >= cx->kpucxnit) {
          done = true;
        } else {
          // The other iterations: a fresh record that only executes, with
          // the input options kept but the language.
          if (!parsing) free_outputs(stm, s);
          // Besides reducing the work to an execute, this drops the first-alone bit. If the next
          // call would block, entering again therefore skips this block and resumes the right
          // call.
          cx->kpucxflg = O_EXECUTE;
          // The fresh record clears the input options, so they are carried across by hand. The
          // language word is then zeroed because this call sends no statement text.
          uint32_t keep[KPU_INOPTS];
          memcpy(keep, x->hstnbinopt, sizeof keep);
          bare_record(s, cx, x);
          memcpy(x->hstnbinopt, keep, sizeof keep);
          x->hstnbinopt[0] = 0;
          a->al8opt = O_EXECUTE;
        }
      }
    }
    if (r == 0 && !done) {
      if (cx->kpucxtyp == KPUCX_T_SQL || cx->kpucxtyp == KPUCX_T_QUERY) a->al8opt |= O_CLASS;
      // Both bits must be set for this path, and a RETURNING statement never takes it.
      if ((cx->kpucxlfl & L_PER_ITERATION) == L_PER_ITERATION && !returning(stm)) {
        while (cx->kpucxitn < cx->kpucxnit) {
          // A pending call already has its iteration in the record, so nothing is rebuilt for it.
          // The position moves on only after success, which makes a resumed loop continue with the
          // iteration that stopped. Three iterations from 0 go out as 0 to 1, 1 to 2 and 2 to 3.
          if (nb->hstnbfc == 0) {
            const uint32_t i = cx->kpucxitn;
            a->al8opt = (cx->kpucxflg & ~O_NOT_SENT) | (a->al8opt & O_CLASS);
            x->hstnbinopt[2] = i;
            x->hstnbcrc.kputxitn = i;
            x->hstnbinopt[1] = i + 1;
            x->hstnbcrc.kputxnit = i + 1;
          }
          if ((r = send94(svc, stm, cx, x, false, warning)) != 0) break;
          x->hstnbsave += hst->hstoer.oereof;
          stm->rowCount_kpdStm += hst->hstoer.oercnt;
          ++cx->kpucxitn;
        }
      } else {
        const bool rows = (cx->kpucxflg & (O_EXECUTE | O_FETCH)) != 0;
        if (rows && nb->hstnbfc == 0) {
          x->hstnbinopt[2] = cx->kpucxitn;
          if (is_query(stm) && !parsing && stm->kpuuc_kpdStm != nullptr) {
            // A query executed again: prefetch as its limits now say.
            const uint32_t want = kpuexPrefetchRows(stm);
            if (stm->prefDurMrk_kpdStm != nullptr) {
              // Going back to the prefetch mark releases the old buffer, and a new mark is set at
              // the same place for its successor. The buffer pointer and length are cleared next,
              // since they describe released memory.
              kpuhhrsm(gh(stm), stm->prefDurMrk_kpdStm);
              stm->prefDurMrk_kpdStm = kpuhhmrk(gh(stm));
            }
            stm->newbfp_kpdStm = nullptr;
            stm->prefChunkLen_kpdStm = 0;
            stm->prefRows_kpdStm = old_rows;
            // The arrays are rebuilt only when the row count changed; an unchanged count reuses
            // them. The rebuild goes back to the earlier column mark and so sets a new prefetch
            // mark itself, which is why the buffer is allocated after it.
            if (want != old_rows && (r = kpuexReallocPref(stm, want)) != 0) {
              kpu_host_memory_return(hst, &saved);
              return r;
            }
            stm->prefRows_kpdStm = want;
            if ((r = kpudKpuucToDefine(stm, hst)) != 0 || (r = kpuexAllocPrefBuf(stm)) != 0) {
              kpu_host_memory_return(hst, &saved);
              return r;
            }
            if (!any_define(stm)) cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl | KPUCX_L_PREFETCH);
          }
          x->hstnbcrc.kputxitn = cx->kpucxitn;
          // The caller's own rows end here, while the count sent to the server also includes the
          // prefetched ones. One requested row with a prefetch of 10 asks for 11.
          x->hstnbcrc.kputxnit = cx->kpucxnit;
          x->hstnbinopt[1] = cx->kpucxnit + stm->prefRows_kpdStm;
        }
        // Only this path passes the describe callback, so the column records of a newly parsed
        // query are built during this call.
        r = send94(svc, stm, cx, x, true, warning);
      }
    }

    stm->oerepo_kpdStm = hst->hstoer.oerepo;
    // An end of data is no failure when the caller got all it asked for. With one iteration and
    // one row the result becomes success and the end is remembered in the flags; with no row and
    // no prefetch it remains an end of data.
    if (r == R_NODATA &&
        ((cx->kpucxlfl & KPUCX_L_PREFETCH) != 0 ||
         (hst->hstoer.oercnt + x->hstnbsave >= cx->kpucxnit && cx->kpucxtyp != KPUCX_T_BLOCK))) {
      r = 0;
      gh(stm)->Flags_kpdGH |= KPU_STM_ENDFETCH;
    }
    r = warning_marks(hst, stm, r);
    // The call is not finished, so flags, outputs and counts stay as they are for the next entry.
    // Only the connection's allocation callbacks go back; the next entry lends the heap again.
    if (r == R_WOULDBLOCK || r == R_PIECE_IN || r == R_PIECE_OUT) {
      kpu_host_memory_return(hst, &saved);
      return r;
    }
    if (!done) {
      hst->hstoer.oereof += x->hstnbsave;
      if (!is_query(stm)) stm->rowCount_kpdStm += hst->hstoer.oercnt;
      else if ((cx->kpucxflg & O_FETCH) != 0 && (cx->kpucxlfl & KPUCX_L_PREFETCH) == 0)
        stm->rowCount_kpdStm = cx->kpucxitn;
    }
    if (r == 0 || r == R_NODATA || r == KPUEX_E_WARNING || r == KPUEX_E_FETCHMARK) {
      // A describe-only call clears just its own bit. A parse bit therefore survives, and the
      // execution that follows sends the text again.
      if (describe_only) cx->kpucxflg &= ~O_DESCRIBE_ONLY;
      else cx->kpucxflg = 0;
      // The snapshot words must be copied before the reply's memory is freed at the end.
      cx->kpucxosnap[0] = out_word(s, 0);
      cx->kpucxosnap[1] = out_word(s, 1);
      if (!done) take_outputs(svc, stm, cx, s);
      stm->rid_kpdStm = hst->hstoer.oerrid;
    } else {
      // The parse and bind bits are kept after an error, so another attempt sends the text and its
      // binds once more.
      cx->kpucxflg &= ~(O_EXECUTE | O_FETCH);
    }
    stm->SQLFnCode_kpdStm = jqvgft_getFcnType(hst->hstoer.oertyp);
    // When the reply brought no output words, the error record is the remaining source of the
    // cursor number.
    if (stm->Crsr_kpdStm == 0 && s->o4l == 0) {
      stm->Crsr_kpdStm = hst->hstoer.oercid;
      cx->kpucxcno = stm->Crsr_kpdStm;
    }
  }
  if (svc->aftupi_kpdSvc != nullptr) {
    // The hook sees the result so far, but its own answer counts only when that result was
    // success: it can turn a success into an error and cannot hide an error.
    const int32_t answer = svc->aftupi_kpdSvc(hst, a, r, (out_word(s, 3) & 0x2u) != 0 ? 1 : 0, 1);
    if (r == 0) r = answer;
  }
  // A define that no conversion reaches was left for here.
  if (r == 0 && unconvertible_define(stm)) r = KPUD_E_NOCONV;
  if (r == 0) {
    gh(stm)->Flags_kpdGH |= KPU_STM_DESCRIBED;
    if (!describe_only) gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED;
  }
  if (!parsing) free_outputs(stm, s);
  kpu_host_memory_return(hst, &saved);
  return r;
}

int32_t kpuoc_openCursor(kpdSvc *svc, int32_t *cursor, kpdErr *err) {
  // The call writes the new cursor number through the pointer in this record.
  opedef rec{cursor, 0};
  const int32_t r = kpurcs(svc, FC_OPEN, &rec);
  if (r == 0) return 0;
  kpusebh(err, r, host_of(svc));
  return KPU_ERROR;
}

// Leaves the statement with a cursor of the given session. A cursor already in use by that session
// is kept and reported as reused, so the caller need not parse for it; any other is given up and a
// new one opened. The statement's service context must be set beforehand, as it is read here.
int32_t kpuex_chkV7Csr(kpdSrv *srv, kpdUsr *usr, kpdStm *stm, kpdErr *err, int32_t *reused) {
  *reused = 0;
  kpdSvc *svc = stm->SvcCtx_kpdStm;
  hstdef *hst = &srv->Hst_kpdSrv;
  kpdcctx *c = stm->v7scctx_kpdStm;
  if (c != nullptr && c->flg_kpdcctx == KPUC_INUSE && kpueq_auth(c->auth_kpdcctx, usr)) {
    *reused = 1;
    return 0;
  }
  if (c != nullptr) {
    // The cursor belongs to another session: close it under that session.
    if (c->flg_kpdcctx == KPUC_INUSE && c->cno_kpdcctx > 0 && c->auth_kpdcctx != nullptr) {
      kpdUsr *own = svc->User_kpdSvc;
      // The close runs under whichever session the service context names, so the owner is put
      // there for that one call. The caller's session is restored before the result is examined,
      // which covers the failing path too.
      svc->User_kpdSvc = c->auth_kpdcctx;
      clsdef rec{c->cno_kpdcctx};
      const int32_t r = kpurcs(svc, FC_CLOSE, &rec);
      svc->User_kpdSvc = own;
      if (r != 0) {
        kpusebh(err, r, hst);
        return KPU_ERROR;
      }
    }
    // The statement drops its pointer before the cache entry is given up, so an error further down
    // cannot leave it pointing at the old entry.
    stm->v7scctx_kpdStm = nullptr;
    kpuculnc(c);
    kpucfc(c);
    c = nullptr;
  }
  if (kpuccc(srv, usr, stm, 0, KPUC_INUSE, &c) != 0) {
    kpusebf(err, KPU_E_NOMEM, 0);
    return KPU_ERROR;
  }
  int32_t cno = 0;
  if (kpuoc_openCursor(svc, &cno, err) != 0) {
    kpuculnc(c);
    kpucfc(c);
    return KPU_ERROR;
  }
  // The number is stored in the cache entry, the statement and the cursor context. They must
  // match: the first is used to close the cursor, the other two to execute on it.
  c->cno_kpdcctx = cno;
  stm->Crsr_kpdStm = cno;
  stm->V7StmtHndl_kpdStm.kpucxcno = cno;
  stm->v7scctx_kpdStm = c;
  kpucic(c, nullptr, usr);
  return 0;
}

// Turns the statement's list of placeholders into the chain of records the two-task layer sends,
// and completes each description with its character set data. Without the bind option it changes
// nothing, so the chain of an earlier execution stays in place.
int32_t kpucbi_chainBindInfo(hstdef *hst, kpucx *cx, kpdNmPsn *first, kpdErr *err) {
  if ((cx->kpucxflg & O_BIND) == 0) return 0;
  cx->kpucxbnd = first != nullptr ? &first->BndCtx_kpdNmPsn : nullptr;
  bool mismatch = false;
  for (kpdNmPsn *p = first; p != nullptr; p = p->Next_kpdNmPsn) {
    kpuuc *rec = &p->BndCtx_kpdNmPsn;
    rec->kpuucnxt = p->Next_kpdNmPsn != nullptr ? &p->Next_kpdNmPsn->BndCtx_kpdNmPsn : nullptr;
    rec->kpuuccwd = KPUUC_CWD;
    // A record without a description is still linked into the chain; only the checks and the
    // character set work are skipped for it.
    if ((rec->kpuuctyp & KPUUC_DESCRIBED) == 0) continue;
    const kpdBnd *bnd = p->BndHndl_kpdNmPsn;
    const uint16_t type = rec->kpuucuac.uacdty;
    if (is_object(type) && (bnd == nullptr || (bnd->Gen_kpdBnd.Flags_kpdGH & BND_OBJECTS) == 0)) {
      kpusebf(err, KPUEX_E_OBJBIND, 0);
      return KPU_ERROR;
    }
    const int32_t e = describe_type(hst, rec);
    if (e != 0) {
      kpusebh(err, e, hst);
      return KPU_ERROR;
    }
    // Character set data are filled in only for protocol versions above 4, and only for a
    // character type that has a bind handle.
    if (hst->hstpro <= 4 || bnd == nullptr || !is_char_bind(type)) continue;
    const uint8_t form = bnd->chrsetForm_kpdBnd == 2 ? 2 : 1;
    const kpdEnv *env = bnd->Gen_kpdBnd.Env_kpdGH;
    const lxhnd *lang = env == nullptr ? nullptr : form == 2 ? env->nlxh_kpdEnv : env->lxh_kpdEnv;
    // The bind's own character set comes first, then the environment's for the same form. Zero
    // means neither is known, which is accepted unless the length is given in characters.
    const uint16_t csid = bnd->chrsetId_kpdBnd != 0 ? bnd->chrsetId_kpdBnd
                          : env != nullptr ? kpu_env_charset(const_cast<kpdEnv *>(env), form)
                                           : 0;
    const ttclx *lx = hst_lx(hst);
    // One differing bind is enough to mark the whole execution; the mark is acted on once, after
    // the loop.
    if (lx != nullptr && csid != (form == 2 ? lx->ttc8sncst : lx->ttc8scst)) mismatch = true;
    rec->kpuucoac.oaccsi = csid;
    rec->kpuucoac.oaccsfrm = form;
    if (type == 1 || type == 96) {
      if (bnd->maxdsz_kpdBnd > 0) rec->kpuucoac.oacmxl = static_cast<uint32_t>(bnd->maxdsz_kpdBnd);
      if (bnd->ChrCnt_kpdBnd != 0) {
        if (csid == 0) {
          kpusebf(err, KPUEX_E_NOCSID, 0);
          return KPU_ERROR;
        }
        const uint32_t width = lang != nullptr && lang->lxhndmax != 0 ? lang->lxhndmax : 1u;
        rec->kpuucoac.oacflg = static_cast<uint8_t>(rec->kpuucoac.oacflg | 0x08u);
        // The length in characters becomes bytes at the widest character, replacing a maximum size
        // set just above. 10 characters of at most 3 bytes give 30; without a language handle the
        // width counts as 1.
        rec->kpuucoac.oacmxl = bnd->ChrCnt_kpdBnd * width;
      } else {
        rec->kpuucoac.oacflg = static_cast<uint8_t>(rec->kpuucoac.oacflg | 0x10u);
      }
    }
  }
  if (mismatch) kpuexfpx(hst, 1);
  return 0;
}

int32_t kpuexecv7(kpdSvc *svc, kpdStm *stm, kpucx *cx) {
  hstdef *hst = host_of(svc);
  hstnb *nb = nb_of(hst);
  if (nb->hstnbfc != 0 && nb->hstnbfc != static_cast<int32_t>(FC_EXECUTE7)) return KPUEX_E_PENDING;
  // The records are rebuilt only when a new call starts. A pending call still receives into the
  // present ones, so they must not move.
  if (nb->hstnbfc == 0 && (cx->kpucxflg & O_DEFINE) != 0 && any_define(stm)) {
    uint32_t highest = 0;
    for (const kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn)
      highest = std::max(highest, d->Posn_kpdDfn);
    // One record per position up to the highest defined, after a mark of
    // their own that the next set of records goes back to.
    if (stm->colDurMrk_kpdStm != nullptr) kpuhhrsm(gh(stm), stm->colDurMrk_kpdStm);
    // The old records went with the mark, so the pointer is cleared at once; a failure below then
    // leaves no reference to released memory.
    stm->kpuuc_kpdStm = nullptr;
    stm->colDurMrk_kpdStm = kpuhhmrk(gh(stm));
    if (stm->colDurMrk_kpdStm == nullptr) return KPU_E_NOMEM;
    auto *cols = static_cast<kpuuc *>(kpuhhalp(gh(stm), highest * sizeof(kpuuc), "kpuuc struct for Cols Alloc"));
    if (cols == nullptr) return KPU_E_NOMEM;
    // Positions may have gaps. Defines at 1 and 3 make three records, of which the second stays
    // zero and is never linked.
    memset(cols, 0, highest * sizeof(kpuuc));
    kpuuc *last = nullptr;
    kpuuc *head = nullptr;
    for (kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn) {
      if (d->Posn_kpdDfn == 0 || d->Posn_kpdDfn > highest) return KPUEX_E_V7POSITION;
      kpuuc *col = &cols[d->Posn_kpdDfn - 1];
      col->kpuuchdl = d;
      d->DfnCtx_kpdDfn = col;
      kpudsdk_fromDefine(col, d, d->value_sz_kpdDfn, d->dty_kpdDfn);
      const int32_t e = describe_type(hst, col);
      if (e != 0) return e;
      col->kpuuccwd = KPUUC_CWD;
      // The chain follows the order of the define list, not the positions: defines listed as 3 and
      // then 1 start at the third record and go on to the first.
      if (last != nullptr) last->kpuucnxt = col;
      else head = col;
      last = col;
    }
    stm->kpuuc_kpdStm = cols;
    cx->kpucxdfn = head;
    cx->kpucxndfn = static_cast<int32_t>(highest);
    stm->numCols_kpdStm = highest;
  }
  cx->kpucxcno = stm->Crsr_kpdStm;
  cx->kpucxsth = stm;
  stm->rowCount_kpdStm = 0;
  hst->hstv8Svc = svc;
  int32_t r = kpuexe(hst, stm->Crsr_kpdStm, cx);
  r = warning_marks(hst, stm, r);
  if (r == R_WOULDBLOCK || r == R_PIECE_IN || r == R_PIECE_OUT) return r;
  stm->rowCount_kpdStm = hst->hstoer.oercnt;
  stm->oerepo_kpdStm = hst->hstoer.oerepo;
  stm->rid_kpdStm = hst->hstoer.oerrid;
  stm->SQLFnCode_kpdStm = jqvgft_getFcnType(hst->hstoer.oertyp);
  if (r == 0) gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED;
  return r;
}

// Checks the handles, locks the statement and the service context, sets the option bits for a new
// call, and runs the execute that fits the connection's protocol version. The outcome is then
// recorded in the error handle and translated into a handle interface result. When a call is
// pending on the connection, the option bits are left alone and that call is continued.
int32_t kpuexec(kpdSvc *svc, kpdStm *stm, kpdErr *err, uint32_t iters, uint32_t rowoff, const kpdSnp *snap_in,
                kpdSnp *snap_out, uint32_t mode) {
  if (!kpuhvld(svc, KPU_HTYPE_SVCCTX) || !kpuhvld(stm, KPU_HTYPE_STMT) || !kpuhvld(err, KPU_HTYPE_ERROR))
    return KPU_INVALID_HANDLE;
  if ((snap_in != nullptr && snap_in->MyType_kpdSnp != KPU_DTYPE_SNAP) ||
      (snap_out != nullptr && snap_out->MyType_kpdSnp != KPU_DTYPE_SNAP))
    return KPU_INVALID_HANDLE;
  const bool describe_only = (mode & KPUEX_MODE_DESCRIBE) != 0;
  if (describe_only) {
    iters = rowoff = 0;
    snap_in = nullptr;
    snap_out = nullptr;
  }
  kpumxlck(gh(stm));
  kpusvclck(svc);
  // Every return after the two locks must go through here; they are released in the reverse of the
  // order they were taken.
  auto leave = [&](int32_t result) {
    kpusvculk(svc);
    kpumxulk(gh(stm));
    return result;
  };
  auto fail = [&](int32_t code) {
    kpusebf(err, code, 0);
    return leave(KPU_ERROR);
  };
  if ((gh(stm)->Flags_kpdGH & KPU_STM_UNPREPARED) != 0) return fail(KPUEX_E_NOTPREPARED);
  // A statement waiting for a piece reserves the service context. That same statement may carry
  // on, while any other is refused until the pieces are done.
  if (svc->stmhp_kpdSvc != nullptr && svc->stmhp_kpdSvc != stm) return fail(KPU_E_SVCBUSY);

  kpucx *cx = &stm->V7StmtHndl_kpdStm;
  const bool query = is_query(stm);
  int32_t r = 0;
  int32_t warning = 0;
  bool v8 = false;
  do {
    if (kpuValidateSvc(svc, err) != 0) {
      svc->stmhp_kpdSvc = nullptr;
      return leave(KPU_ERROR);
    }
    // Set before the cursor checks, since kpuex_chkV7Csr finds the service context through the
    // statement.
    stm->SvcCtx_kpdStm = svc;
    kpdSrv *srv = svc->Server_kpdSvc;
    hstdef *hst = &srv->Hst_kpdSrv;
    v8 = hst->hstpro >= 5;
    if (query) {
      // The array holds one byte per requested row, so it is replaced on each pass. With no
      // iterations the statement is left without one.
      if (stm->rowerr_kpdStm != nullptr) kpuhhfre(gh(stm), stm->rowerr_kpdStm, "rowerr_kpdStm free");
      stm->rowerr_kpdStm = nullptr;
      if (iters > 0) {
        stm->rowerr_kpdStm = static_cast<uint8_t *>(kpuhhalo(gh(stm), iters, "rowerr_kpdStm alloc"));
        if (stm->rowerr_kpdStm == nullptr) return leave(KPU_E_NOMEM);
      }
    }
    int32_t reused = 0;
    if (v8) {
      kpuc_chkcsr(srv, svc->User_kpdSvc, stm, &reused);
    } else if (kpuex_chkV7Csr(srv, svc->User_kpdSvc, stm, err, &reused) != 0) {
      svc->stmhp_kpdSvc = nullptr;
      return leave(KPU_ERROR);
    }
    hstnb *nb = nb_of(hst);
    if (nb->hstnbfc == 0) {
      if (iters > 0 && query && !any_define(stm)) return fail(KPUEX_E_NODEFINE);
      // The nulls and truncations of an earlier fetch are not this
      // execute's (the version-8 call record clears them too).
      gh(stm)->Flags_kpdGH &= ~KPUF_S_MARKS;
      if (iters == 0 && !query) return fail(KPUEX_E_ZEROITERS);
      // Binds travel with a parse only when there are any; otherwise the bind bit stays off and
      // the chaining below does nothing.
      const uint32_t with_binds = cx->kpucxnbnd > 0 ? O_PARSE | O_BIND : O_PARSE;
      if (!v8 && !reused) {
        cx->kpucxflg |= with_binds;
        if (any_define(stm)) cx->kpucxflg |= O_DEFINE;
      }
      if (stm->Crsr_kpdStm == 0) cx->kpucxflg |= with_binds;
      // A text parsed again on a statement that keeps its server cursor
      // (prepared anew on the same handle) sends its binds with the parse
      // too: the server knows none of the new text's placeholders.
      if ((cx->kpucxflg & O_PARSE) != 0) cx->kpucxflg |= with_binds;
      if (kpucbi_chainBindInfo(hst, cx, stm->HeadNmPsnList_kpdStm, err) != 0) {
        svc->stmhp_kpdSvc = nullptr;
        return leave(KPU_ERROR);
      }
      if (cx->kpucxnbnd > 0 && cx->kpucxbnd == nullptr) return fail(KPUEX_E_NOBINDLIST);
      cx->kpucxcwd = KPUCX_CWD;
      if (query) {
        // A version-7 query without iterations is still executed, as one iteration with no fetch.
        // On version 8 the count stays 0 and the fetch bit is set, so prefetched rows can arrive
        // even though the caller asked for none.
        if (!v8 && iters == 0) {
          iters = 1;
          cx->kpucxflg &= ~O_FETCH;
        } else if (!describe_only) {
          cx->kpucxflg |= O_FETCH;
        }
      }
      if (v8 && describe_only) cx->kpucxflg |= O_DESCRIBE_ONLY;
      else cx->kpucxflg |= O_EXECUTE;
      if ((mode & KPUEX_MODE_0X20) != 0) cx->kpucxflg |= O_MODE20;
      // The count is an end position and not a number of steps: 10 iterations with an offset of 4
      // run iterations 4 to 9.
      cx->kpucxnit = iters;
      cx->kpucxitn = rowoff;
      // Asking for the resulting snapshot alone also sets the bit; the input words are then sent
      // as zero.
      if (snap_in != nullptr || snap_out != nullptr) cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl | L_SNAPSHOT);
      if (snap_in != nullptr) memcpy(cx->kpucxisnap, snap_in->SCN_kpdSnp, sizeof cx->kpucxisnap);
      else memset(cx->kpucxisnap, 0, sizeof cx->kpucxisnap);
      if (v8) kwfcsc(stm, srv->Failover_kpdSrv, iters, rowoff, mode);
    }
    if (v8) {
      cx->kpucxflg &= ~O_DEFINE;
      r = kpuexecv8(svc, stm, cx, mode, &warning);
    } else if (describe_only) {
      r = kpuds_DescStmt(stm, err);
      // The describe records its own failures.
      if (r == KPU_ERROR || r == KPU_INVALID_HANDLE) {
        svc->stmhp_kpdSvc = nullptr;
        return leave(r);
      }
    } else {
      r = kpuexecv7(svc, stm, cx);
    }
    if (snap_out != nullptr && r != R_PIECE_IN && r != R_PIECE_OUT)
      memcpy(snap_out->SCN_kpdSnp, cx->kpucxosnap, sizeof snap_out->SCN_kpdSnp);
    if (v8) kwfcmes(stm, srv->Failover_kpdSrv, cx->kpucxosnap, r == 0 ? 0u : 1u);
    // A cursor first obtained by this execution is entered in the cache once; a statement that
    // already has its cache entry is left alone.
    if (v8 && !reused && stm->Crsr_kpdStm != 0 && stm->v8scctx_kpdStm == nullptr)
      kpuc_svnwcsr(srv, svc->User_kpdSvc, stm);
  } while (query && r == KPUEX_E_REPLAY);

  hstdef *hst = host_of(svc);
  // The reservation lasts only while pieces are outstanding; any other result frees the service
  // context for other statements.
  svc->stmhp_kpdSvc = r == R_PIECE_IN || r == R_PIECE_OUT ? stm : nullptr;
  const uint32_t flags = gh(stm)->Flags_kpdGH;
  if (r == 0) {
    // The order decides which condition is reported when several marks are set: a null without an
    // indicator comes before a truncation, and both come before a mark already reported.
    if (flags & KPUF_S_NULLNOIND) r = KPUF_E_NULL;
    else if (flags & KPUF_S_TRUNCATED) r = KPUF_E_TRUNC;
    else if (flags & KPUF_S_REPORTED) r = KPUEX_E_FETCHMARK;
  }
  if (r == 0) {
    if (warning == 0 && (hst->hstflg & HST_WARNING) == 0) return leave(KPU_SUCCESS);
    kpuswbhtake(err, hst);
    return leave(KPU_SUCCESS_WITH_INFO);
  }
  switch (r) {
    case 153: case 154: case 155: case 1405: case 1406: case KPUEX_E_FETCHMARK: case 25401: case R_WOULDBLOCK:
    // Errors this side found itself carry their own message.
    case KPU_E_NOMEM: case KPUEX_E_PENDING: case KPUEX_E_V7POSITION: case KPUD_E_NOCONV: case KPUD_E_POSITION:
    case KPU_E_DESCRIBE:
      kpusebf(err, r, 0);
      break;
    case R_NODATA:
      // For a block the message is taken from the connection's error; for other statements the
      // number alone is recorded.
      if (cx->kpucxtyp == KPUCX_T_BLOCK) kpusebh(err, r, hst);
      else kpusebf(err, r, 0);
      break;
    default:
      kpusebh(err, r, hst);
      break;
  }
  switch (r) {
    case R_PIECE_IN:
      // The wait mark separates the two directions: it is off while the caller owes a piece and on
      // while one is ready to be taken.
      gh(stm)->Flags_kpdGH &= ~KPU_STM_PIECEWAIT;
      return leave(KPU_NEED_DATA);
    case R_PIECE_OUT:
      gh(stm)->Flags_kpdGH |= KPU_STM_PIECEWAIT;
      return leave(KPU_NEED_DATA);
    case R_NODATA:
      if (!describe_only) gh(stm)->Flags_kpdGH |= KPU_STM_EXECUTED;
      if (v8) gh(stm)->Flags_kpdGH |= KPU_STM_DESCRIBED;
      return leave(KPU_NO_DATA);
    case R_WOULDBLOCK:
      return leave(KPU_STILL_EXECUTING);
    case KPUEX_E_WARNING:
    case KPUEX_E_FETCHMARK:
      return leave(KPU_SUCCESS_WITH_INFO);
    default:
      // The parse bit is not touched, so a failed parse is sent again by the next execution.
      cx->kpucxflg &= ~(O_EXECUTE | O_FETCH);
      gh(stm)->Flags_kpdGH &= ~KPU_STM_EXECUTED;
      return leave(KPU_ERROR);
  }
}

// Accepts either a service context or a server handle. A service context must have a server
// attached, and it also becomes the connection's current one before the reset is sent.
int32_t kpurst(void *hndlp, kpdErr *err) {
  if (!kpuhvld(err, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  hstdef *hst = nullptr;
  if (kpuhvld(hndlp, KPU_HTYPE_SVCCTX)) {
    auto *svc = static_cast<kpdSvc *>(hndlp);
    if (svc->Server_kpdSvc == nullptr) {
      kpusebf(err, KPU_E_SVCNOTREADY, 0);
      return KPU_ERROR;
    }
    hst = host_of(svc);
    hst->hstv8Svc = svc;
  } else if (kpuhvld(hndlp, KPU_HTYPE_SERVER)) {
    hst = &static_cast<kpdSrv *>(hndlp)->Hst_kpdSrv;
  } else {
    return KPU_INVALID_HANDLE;
  }
  const int32_t r = upirst(hst);
  if (r == 0) return KPU_SUCCESS;
  kpusebf(err, r, 0);
  return KPU_ERROR;
}

}  // extern "C"
