// Prepare, placeholder records, lookup by name and reset of a statement.
//
// Placeholder names are kept whole, each in a block of its own length, and
// compared whole: the lexer takes identifiers longer than the 30 bytes a
// placeholder record was once sized for, and two names that share their
// first 30 bytes are still two placeholders.
#include "callif/statements/statements.h"

#include <string.h>

#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "core/utils/small_utils.h"
#include "nls/sorts/linguistic_compare.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/deferred/statement_lexer.h"
#include "twotask/failover/failover_records.h"

namespace {

kpdGH *gh(kpdStm *stm) { return &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM; }

// The longest name a placeholder record can hold: its length is a byte.
constexpr int32_t kMaxStoredName = UINT8_MAX;

// Appends one placeholder to the statement, as the lexer delivered it: a
// name in the lexer's own form (quotes removed, words upper-cased), so the
// lexer's names compare as they stand. 0 or 1019.
int32_t add_placeholder(kpdStm *stm, int32_t block, const char *name, int32_t namel, const char *ind,
                        int32_t indl) {
  if (name == nullptr || namel < 0) namel = 0;
  if (namel > kMaxStoredName) namel = kMaxStoredName;
  const kpdNmPsn *earlier = nullptr;
  for (const kpdNmPsn *r = stm->HeadNmPsnList_kpdStm; r != nullptr; r = r->Next_kpdNmPsn) {
    if (r->BndCtx_kpdNmPsn.kpuuclen == namel &&
        (namel == 0 || memcmp(r->BndCtx_kpdNmPsn.kpuucnam, name, static_cast<size_t>(namel)) == 0)) {
      earlier = r;
      break;
    }
  }
  // A block binds each distinct name once.
  if (block != 0 && earlier != nullptr) return 0;
  auto *rec = static_cast<kpdNmPsn *>(kpuhhalo(gh(stm), sizeof(kpdNmPsn), "kpdNmPsn alloc"));
  if (rec == nullptr) return KPU_E_NOMEM;
  auto *copy = static_cast<char *>(kpuhhalouc(gh(stm), namel > 0 ? static_cast<size_t>(namel) : 1, "Alloc name"));
  if (copy == nullptr) {
    kpuhhfre(gh(stm), rec, "kpdNmPsn free");
    return KPU_E_NOMEM;
  }
  if (namel > 0) memcpy(copy, name, static_cast<size_t>(namel));
  rec->BndCtx_kpdNmPsn.kpuucnam = copy;
  rec->BndCtx_kpdNmPsn.kpuuclen = static_cast<uint8_t>(namel);
  if (earlier != nullptr) rec->Flags_kpdNmPsn |= KPU_NMPSN_REPEAT;
  if (ind != nullptr && indl > 0) {
    // The field holds every indicator name the lexer delivers (31 bytes
    // at most); anything longer keeps what fits.
    const size_t n = indl < KPU_NMPSN_INDROOM ? static_cast<size_t>(indl) : KPU_NMPSN_INDROOM;
    memcpy(rec->NameIndVar_kpdNmPsn, ind, n);
    rec->LenIndVar_kpdNmPsn = static_cast<uint8_t>(n);
  }
  kpucx *cx = &stm->V7StmtHndl_kpdStm;
  rec->Posn_kpdNmPsn = static_cast<uint32_t>(++cx->kpucxnbnd);
  if (stm->TailNmPsnList_kpdStm != nullptr) stm->TailNmPsnList_kpdStm->Next_kpdNmPsn = rec;
  else stm->HeadNmPsnList_kpdStm = rec;
  stm->TailNmPsnList_kpdStm = rec;
  return 0;
}

// The lexer's callback during prepare: the statement and the first error.
struct scan_state {
  kpdStm *stm;
  int32_t error;
};

int32_t scan_one(int32_t block, const char *name, int32_t namel, int32_t, const char *ind, int32_t indl,
                 int32_t, void *state) {
  auto *st = static_cast<scan_state *>(state);
  if (st->error == 0) st->error = add_placeholder(st->stm, block, name, namel, ind, indl);
  return 0;
}

// The normal form of a name given by a caller, into out (room
// KPU_NMPSN_NORMROOM): a leading ':' or '&' dropped; a quoted name as it
// stands inside its quotes; any other upper-cased. False when the name
// cannot name a placeholder (an unclosed quote, longer than the room).
bool normalise(const char *name, int32_t namel, lxglo *glo, const lxhnd *lang, uint8_t *out,
               uint32_t *outl) {
  const auto *p = reinterpret_cast<const uint8_t *>(name);
  uint32_t n = static_cast<uint32_t>(namel);
  if (n > 0 && (p[0] == ':' || p[0] == '&')) {
    ++p;
    --n;
  }
  if (n > 0 && p[0] == '"') {
    if (n < 2 || p[n - 1] != '"') return false;
    ++p;
    n -= 2;
    if (n > KPU_NMPSN_NORMROOM) return false;
    memcpy(out, p, n);
    *outl = n;
    return true;
  }
  if (n > KPU_NMPSN_NORMROOM) return false;
  if (lang == nullptr || glo == nullptr || (lang->lxhndflg & LXHND_BYTEEXACT) != 0) {
    lcmup(out, p, n);
    *outl = n;
    return true;
  }
  *outl = n == 0 ? 0 : lxrcpu(out, KPU_NMPSN_NORMROOM, p, n, lang, glo);
  return true;
}

void clear_context(kpucx *cx, kpdStm *stm) {
  memset(cx, 0, sizeof *cx);
  cx->kpucxcwd = KPUCX_CWD;
  cx->kpucxsth = stm;
}

// The binds and defines the statement knows of live in its heap: once the
// heap is reset they are gone, and a later call on one of them must find
// an invalid handle rather than freed memory that still looks like one.
void invalidate_children(kpdStm *stm) {
  for (kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn) d->Gen_kpdDfn.CheckWd_kpdGH = 0;
  for (kpdNmPsn *r = stm->HeadNmPsnList_kpdStm; r != nullptr; r = r->Next_kpdNmPsn) {
    if (r->BndHndl_kpdNmPsn != nullptr) r->BndHndl_kpdNmPsn->Gen_kpdBnd.CheckWd_kpdGH = 0;
  }
}

}  // namespace

extern "C" int32_t kpurscn(int32_t block, const char *name, int32_t namel, int32_t, const char *ind,
                           int32_t indl, int32_t, void *stmhp) {
  add_placeholder(static_cast<kpdStm *>(stmhp), block, name, namel, ind, indl);
  return 0;
}

extern "C" kpdNmPsn *kpurdup(kpdNmPsn *first, const char *name, int32_t namel, lxglo *glo,
                             const lx_langid *lang) {
  if (name == nullptr) return nullptr;
  if (namel == -1) {
    const size_t n = strlen(name);
    if (n > static_cast<size_t>(INT32_MAX)) return nullptr;
    namel = static_cast<int32_t>(n);
  }
  if (namel < 0) return nullptr;
  uint8_t norm[KPU_NMPSN_NORMROOM];
  uint32_t norml = 0;
  if (!normalise(name, namel, glo, lang != nullptr ? *lang : nullptr, norm, &norml)) return nullptr;
  for (kpdNmPsn *r = first; r != nullptr; r = r->Next_kpdNmPsn) {
    if (r->BndCtx_kpdNmPsn.kpuuclen == norml &&
        (norml == 0 || memcmp(r->BndCtx_kpdNmPsn.kpuucnam, norm, norml) == 0))
      return r;
  }
  return nullptr;
}

extern "C" int32_t kpurclr(kpdStm *stm, int32_t keep) {
  kpdGH *g = gh(stm);
  kpucx *cx = &stm->V7StmtHndl_kpdStm;
  kwfcstm *old_failover = stm->Failover_kpdStm;
  stm->Failover_kpdStm = nullptr;
  if (keep == 0) {
    invalidate_children(stm);
    stm->DfnList_kpdStm = nullptr;
    stm->NumDfns_kpdStm = 0;
    stm->numCols_kpdStm = 0;
    g->Flags_kpdGH &= ~KPU_STM_DESCRIBED;
    clear_context(cx, stm);
    // Everything the statement allocated goes, its marks with it.
    kpuhhrst(g);
    stm->dfnCnvCtx_kpdStm = nullptr;
    old_failover = nullptr;
    stm->HeadNmPsnList_kpdStm = nullptr;
    stm->TailNmPsnList_kpdStm = nullptr;
    stm->hndlDurMrk_kpdStm = kpuhhmrk(g);
    stm->reqDurMrk_kpdStm = stm->hndlDurMrk_kpdStm != nullptr ? kpuhhmrk(g) : nullptr;
  } else {
    // The parse is sent again from the text, with the binds already made
    // and the placeholders they were made for.
    stm->Crsr_kpdStm = 0;
    const kpucx kept = *cx;
    clear_context(cx, stm);
    cx->kpucxtyp = kept.kpucxtyp;
    cx->kpucxstm = kept.kpucxstm;
    cx->kpucxstl = kept.kpucxstl;
    cx->kpucxsty = kept.kpucxsty;
    cx->kpucxbnd = kept.kpucxbnd;
    cx->kpucxnbnd = kept.kpucxnbnd;
    cx->kpucxflg = KPUCX_F_PARSE;
  }
  stm->maxLongSize_kpdStm = 0;
  stm->uds_kpdStm = nullptr;
  stm->kpuuc_kpdStm = nullptr;
  stm->colDurMrk_kpdStm = nullptr;
  stm->prefDurMrk_kpdStm = nullptr;
  stm->newbfp_kpdStm = nullptr;
  stm->origbfp_kpdStm = nullptr;
  stm->SnapIn_kpdStm = nullptr;
  stm->SnapOut_kpdStm = nullptr;
  stm->tempBuf_kpdStm = nullptr;
  stm->tempSize_kpdStm = 0;
  stm->intermBuf_kpdStm = nullptr;
  stm->intermSize_kpdStm = 0;
  stm->prefRows_kpdStm = 0;
  stm->rowerr_kpdStm = nullptr;
  g->Flags_kpdGH &= ~(KPU_STM_EXECUTED | KPU_STM_RETURNING | KPU_STM_MARKS);
  if (old_failover != nullptr) kpuhhfre(g, old_failover, "free kwfcstm in stmt hndl");
  auto *fo = static_cast<kwfcstm *>(kpuhhalo(g, sizeof(kwfcstm), "realloc kwfcstm in stmt hndl"));
  if (fo == nullptr) return KPU_E_NOMEM;
  fo->chk_kwfcstm = KWFCSTM_CHECK;
  stm->Failover_kpdStm = fo;
  return 0;
}

namespace {

// The statement class a call sends, by statement type; a DML statement
// with a RETURNING clause is marked on the handle.
uint8_t statement_class(kpdStm *stm, int32_t type, bool returning) {
  switch (type) {
    case KPUSCN_SELECT:
    case KPUSCN_CREATE:
    case KPUSCN_DROP:
    case KPUSCN_ALTER:
      return KPUCX_T_SQL;
    case KPUSCN_UPDATE:
    case KPUSCN_DELETE:
    case KPUSCN_INSERT:
      if (returning) gh(stm)->Flags_kpdGH |= KPU_STM_RETURNING;
      return KPUCX_T_SQL;
    case KPUSCN_BEGIN:
    case KPUSCN_DECLARE:
      return KPUCX_T_BLOCK;
    default:
      return KPUCX_T_OTHER;
  }
}

// The prepare itself, under the statement's lock: 0 or the error.
int32_t prepare(kpdStm *stm, const char *text, uint32_t textlen, uint32_t language) {
  if (language == 0) return KPU_E_NOLANG;
  const kpdSvc *svc = stm->SvcCtx_kpdStm;
  if (svc != nullptr && svc->stmhp_kpdSvc != nullptr) return KPU_E_SVCBUSY;
  kpucx *cx = &stm->V7StmtHndl_kpdStm;
  if (cx->kpucxstm != nullptr) kpurclr(stm, 0);
  if (textlen == 0 || text == nullptr) {
    kpurclr(stm, 0);
    return KPU_E_NOTEXT;
  }
  char *copy = textlen <= static_cast<uint32_t>(INT32_MAX)
                   ? static_cast<char *>(kpuhhalouc(gh(stm), textlen, "statement text alloc"))
                   : nullptr;
  if (copy == nullptr || stm->Failover_kpdStm == nullptr) {
    kpurclr(stm, 0);
    return KPU_E_NOMEM;
  }
  memcpy(copy, text, textlen);
  cx->kpucxstm = copy;
  cx->kpucxstl = static_cast<int32_t>(textlen);
  cx->kpucxsty = language;

  lxglo *glo = nullptr;
  lx_langid lang = nullptr;
  kpummgnls(gh(stm), &glo, &lang, 0);
  scan_state st{stm, 0};
  int32_t type = 0;
  uint32_t flags = 0;
  int32_t e = kpuscn0(copy, static_cast<int32_t>(textlen), scan_one, &st, &type, glo, lang, &flags);
  if (e == 0) e = st.error;
  if (e != 0) {
    kpurclr(stm, 0);
    return e;
  }
  stm->StmtType_kpdStm = static_cast<uint32_t>(type);
  cx->kpucxtyp = statement_class(stm, type, (flags & KPUSCN_RETURNING) != 0);
  cx->kpucxflg |= KPUCX_F_PARSE;
  gh(stm)->Flags_kpdGH &= ~KPU_STM_UNPREPARED;
  return 0;
}

}  // namespace

extern "C" int32_t kpureq(kpdStm *stm, kpdErr *errhp, const char *text, uint32_t textlen, uint32_t language,
                          uint32_t) {
  if (!kpuhvld(stm, KPU_HTYPE_STMT) || !kpuhvld(errhp, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpumxlck(gh(stm));
  const int32_t e = prepare(stm, text, textlen, language);
  kpumxulk(gh(stm));
  if (e == 0) return KPU_SUCCESS;
  kpusebf(errhp, e, 0);
  return KPU_ERROR;
}
