// The define calls: registering a define handle with its statement,
// object, dynamic and array-of-structures defines, and filling the column
// record a define feeds, once at the define when the statement already
// has its columns and again before every execute and fetch.
#include <string.h>

#include "callif/defines/defines.h"

#include "callif/attributes/attributes.h"
#include "callif/errors/error_handles.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "nls/boot/nls_objects.h"
#include "twotask/column/define_conversion.h"

namespace {

// The cast goes through a void pointer, so it is right only while the generic kpdGH header lies at
// the very start of the handle passed in.
kpdGH *gh(void *h) { return static_cast<kpdGH *>(h); }

// Descriptor defines receive a pointer to a descriptor; their size is the
// descriptor's.
bool is_descriptor(uint16_t t) { return t == 104 || (t >= 112 && t <= 116) || t == 155; }
int32_t descriptor_size(uint16_t t, int32_t given) { return kpudDescriptorSize(t, given); }
bool is_long(uint16_t t) { return t == 8 || t == 24 || t == 25 || t == 29; }
bool is_object(uint16_t t) { return t >= 108 && t <= 111; }
bool is_char_define(uint16_t t) {
  return t == 1 || t == 5 || t == 8 || t == 9 || t == 94 || t == 96 || t == 97 || t == 155;
}

// The connection of the statement's last execute, or null before one.
hstdef *statement_host(kpdStm *stm) {
  kpdSvc *svc = stm->SvcCtx_kpdStm;
  if (svc == nullptr || svc->Server_kpdSvc == nullptr) return nullptr;
  return &svc->Server_kpdSvc->Hst_kpdSrv;
}

// The receive length of a defined column: the long size for long
// columns, the receive buffer for columns with a maximum length, else 0.
uint32_t receive_length(const kpdStm *stm, const udsdef *col) {
  // tempSize_kpdStm is the length last given to kpuertb_reallocTempBuf. A character column with a
  // maximum length of 30 therefore gets 100 here when the receive buffer holds 100 bytes.
  if (is_long(col->udsoac.oacdty)) return stm->maxLongSize_kpdStm;
  return col->udsoac.oacmxl != 0 ? stm->tempSize_kpdStm : 0;
}

// Puts the handle into the statement's list, kept sorted by position; a
// handle already listed stays where it is.
void insert_define(kpdStm *stm, kpdDfn *dfn) {
  // The whole list is searched before anything is linked. Linking a listed handle a second time
  // could make its next pointer refer to itself, and later walks of the list would not end.
  for (kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn) {
    if (d == dfn) return;
  }
  // Walking the links instead of the handles lets an insert at the head work like any other.
  // Because of the <=, a new handle goes behind those of the same position.
  kpdDfn **at = &stm->DfnList_kpdStm;
  while (*at != nullptr && (*at)->Posn_kpdDfn <= dfn->Posn_kpdDfn) at = &(*at)->next_kpdDfn;
  dfn->next_kpdDfn = *at;
  *at = dfn;
}

// Points a define at its column record and the record back at it, and
// fills the record with the column's own type.
void attach(kpdStm *stm, kpdDfn *dfn, kpuuc *col, const udsdef *desc) {
  dfn->DfnCtx_kpdDfn = col;
  // The back pointer must be set before the record is filled, because kpudsdk_setDfnKpuuc reads
  // the define through it to recognise descriptor and object defines.
  col->kpuuchdl = dfn;
  // The prefetch bit has to go first: kpudsdk_setDfnKpuuc keeps that bit when it rebuilds the
  // flags, and skips the descriptor and object handling while it is set.
  col->kpuucuac.uacflg = static_cast<uint16_t>(col->kpuucuac.uacflg & ~UAC_PREFETCH);
  // Type and length come from the column's description, while the memory, skips and character set
  // come from the define.
  kpudsdk_fromDefine(col, dfn, static_cast<int32_t>(receive_length(stm, desc)), desc->udsoac.oacdty);
  // A dynamic define starts again at its first piece on each attach, so a piece state left by an
  // earlier execute or fetch does not carry over.
  if (dfn->Gen_kpdDfn.Flags_kpdGH & KPUD_F_DYNAMIC) {
    col->kpuuctyp = static_cast<uint16_t>(col->kpuuctyp | KPUUC_DYNAMIC);
    col->kpuucpce = KPCX_FIRST;
  }
}

// Releases the statement lock exactly once, so the caller must hold it and must return straight
// after without unlocking again.
int32_t fail(kpdStm *stm, kpdErr *err, int32_t code) {
  kpumxulk(gh(stm));
  kpusebf(err, code, 0);
  return KPU_ERROR;
}

}  // namespace

extern "C" {

int32_t kpudDescriptorSize(uint16_t dty, int32_t given) {
  switch (dty) {
    case 104: return 16;
    case 112: case 113: return 86;
    case 114: case 115: return 530;
    case 116: return 4;
    default: return given;
  }
}

// Stores the memory pointers, rebuilds the flags, then sets type, character set and skips. A
// linked define adds pointer or object treatment, chosen by the define's own type and not by dty,
// which attach passes as the column's type.
int32_t kpudsdk_setDfnKpuuc(kpuuc *col, uint32_t pos, void *valuep, int32_t len, uint16_t dty, void *indp,
                            void *rlenp, void *rcodep, int32_t pvskip, int32_t indskip, int32_t rlskip,
                            int32_t rcskip, uint16_t csid, uint8_t csfrm) {
  uacdef &uac = col->kpuucuac;
  col->kpuucvnm = static_cast<uint16_t>(pos);
  col->kpuucmem.uacbfp = valuep;
  col->kpuucmem.uacind = indp;
  col->kpuucmem.uacaln = rlenp;
  col->kpuucmem.uacrcp = rcodep;
  // Of the old flags just the prefetch bit survives, so indicator, length or return-code bits of
  // an earlier define do not linger when the record is filled again.
  uint16_t flags = static_cast<uint16_t>(uac.uacflg & UAC_PREFETCH);
  if (indp != nullptr) flags |= UAC_IND;
  if (rlenp != nullptr) flags |= UAC_ALN;
  if (rcodep != nullptr) flags |= UAC_RCP;
  uac.uacflg = flags;
  uac.uacbfl = static_cast<uint32_t>(len);
  col->kpuucoac.oacmxl = static_cast<uint32_t>(len);
  col->kpuucoac.oacflg = static_cast<uint8_t>(uac.uacflg & 0xff);
  const kpdDfn *dfn = static_cast<const kpdDfn *>(col->kpuuchdl);
  const bool object = dfn != nullptr && is_object(dfn->dty_kpdDfn) && !(flags & UAC_PREFETCH);
  if (dfn != nullptr && !(flags & UAC_PREFETCH)) {
    if (is_descriptor(dfn->dty_kpdDfn)) uac.uacflg = static_cast<uint16_t>(uac.uacflg | UAC_POINTER);
    if (object) {
      // An object define receives into its object define context.
      uac.uacflg = static_cast<uint16_t>(uac.uacflg | UAC_OBJECT);
      // These replace the length and value pointer stored above. The context is the one kpudndt
      // prepares; when that happens after the define, the next attach in kpudKpuucToDefine picks
      // it up.
      uac.uacbfl = 2000;
      col->kpuucoac.oacmxl = 2000;
      col->kpuucmem.uacbfp = dfn->objctx_kpdDfn;
    }
  }
  uint16_t type = dty;
  // Tested before type 8 is turned into 1 below, so a long column without a length pointer is not
  // marked as fixed-length.
  if (type == 1 && rlenp == nullptr) uac.uacflg = static_cast<uint16_t>(uac.uacflg | UAC_FIXCHR);
  if (type == 2 || type == 7 || type == 91) {
    col->kpuucoac.oacpre = 0;
    col->kpuucoac.oacscl = 0;
  }
  // Long types are received as their plain counterparts: 8 is stored as 1 and 24 as 23. The
  // character set test further down sees the mapped type, so a column of type 8 gets its set and
  // form too.
  if (type == 8) type = 1;
  if (type == 24) type = 23;
  uac.uacdty = static_cast<uint8_t>(type);
  col->kpuucoac.oacdty = static_cast<uint8_t>(type);
  col->kpuuctyp = static_cast<uint16_t>(col->kpuuctyp | KPUUC_DEFINE | KPUUC_DESCRIBED);
  if (type == 1 || type == 96 || type == 112) {
    col->kpuucccsid = csid;
    col->kpuucccsfrm = csfrm;
  }
  // An object define keeps its value and length skips in the object context, where kpudndt and
  // kpudarr put them, so the record's own are zero.
  col->kpuucpvs = object ? 0 : pvskip;
  col->kpuuclens = object ? 0 : rlskip;
  col->kpuucinds = indskip;
  col->kpuucrcs = rcskip;
  return 0;
}

int32_t kpudsdk_fromDefine(kpuuc *col, const kpdDfn *dfn, int32_t len, uint16_t dty) {
  return kpudsdk_setDfnKpuuc(col, dfn->Posn_kpdDfn, dfn->valuep_kpdDfn, len, dty, dfn->indp_kpdDfn, dfn->rlenp_kpdDfn,
                             dfn->rcodep_kpdDfn, static_cast<int32_t>(dfn->pvskip_kpdDfn),
                             static_cast<int32_t>(dfn->indskip_kpdDfn), static_cast<int32_t>(dfn->rlskip_kpdDfn),
                             static_cast<int32_t>(dfn->rcskip_kpdDfn), dfn->chrsetId_kpdDfn, dfn->chrsetForm_kpdDfn);
}

// Allocates both new buffers before freeing either old one, so running out of memory leaves the
// statement with its previous buffers and sizes. Old contents are not copied.
int32_t kpuertb_reallocTempBuf(kpdStm *stm, uint32_t len) {
  uint8_t *buf = static_cast<uint8_t *>(kpuhhalouc(gh(stm), len != 0 ? len : 1, "tempBuf_kpdStm alloc"));
  if (buf == nullptr) return KPU_E_NOMEM;
  // Twice the length with a floor of 172: 50 bytes give 172, 100 bytes give 200. kpudefn passes a
  // length taken from a positive int32_t, so the doubling fits in 32 bits.
  uint32_t interm = 2 * len < KPUD_SETTINGS_SIZE ? KPUD_SETTINGS_SIZE : 2 * len;
  // Unlike the receive buffer, the intermediate buffer is replaced only when it is too small, so
  // it does not shrink.
  if (stm->intermSize_kpdStm < interm) {
    uint8_t *ib = static_cast<uint8_t *>(kpuhhalouc(gh(stm), interm, "intermBuf_kpdStm alloc"));
    if (ib == nullptr) {
      kpuhhfre(gh(stm), buf, "tempBuf_kpdStm free");
      return KPU_E_NOMEM;
    }
    if (stm->intermBuf_kpdStm != nullptr) kpuhhfre(gh(stm), stm->intermBuf_kpdStm, "intermBuf_kpdStm free");
    stm->intermBuf_kpdStm = ib;
    stm->intermSize_kpdStm = interm;
  }
  if (stm->tempBuf_kpdStm != nullptr) kpuhhfre(gh(stm), stm->tempBuf_kpdStm, "tempBuf_kpdStm free");
  stm->tempBuf_kpdStm = buf;
  stm->tempSize_kpdStm = len;
  return 0;
}

void kpuexfpx(hstdef *hst, uint32_t flag) {
  // Nothing is marked when the connection already has its convert flag set, or when the flag
  // argument is anything but 1.
  if (flag != 1 || hst == nullptr) return;
  const ttclx *lx = hst_lx(hst);
  if (lx != nullptr && (lx->ttcflags & TTCLX_CONVERT)) return;
  hst->hstflg = (hst->hstflg & ~0x180u) | HST_FORCECONV;
}

void kpudckcsinfo(kpdDfn *dfn) {
  // The form is settled first because the environment's character set is looked up by form. A set
  // already given is kept, and without an environment the id stays 0.
  if (dfn->chrsetForm_kpdDfn == 0) dfn->chrsetForm_kpdDfn = 1;
  if (dfn->chrsetId_kpdDfn != 0) return;
  kpdEnv *env = dfn->Gen_kpdDfn.Env_kpdGH;
  if (env == nullptr) return;
  // The set's id, as the server's sets are named (not its place among the
  // language objects).
  dfn->chrsetId_kpdDfn = kpu_env_charset(env, dfn->chrsetForm_kpdDfn);
}

// Fills the handle from the arguments, sizes the statement's buffers and, when the column records
// already exist, picks the conversion and attaches the define. The handle joins the statement's
// list as the last step, so a new handle whose define fails is not walked by later executes.
int32_t kpudefn(kpdStm *stm, kpdDfn *dfn, kpdErr *err, uint32_t pos, void *valuep, int32_t value_sz,
                uint16_t dty, void *indp, void *rlenp, void *rcodep, uint32_t mode) {
  if (!kpuhvld(stm, KPU_HTYPE_STMT) || !kpuhvld(dfn, KPU_HTYPE_DEFINE) || !kpuhvld(err, KPU_HTYPE_ERROR)) {
    return KPU_INVALID_HANDLE;
  }
  kpumxlck(gh(stm));
  const bool dynamic = (mode & KPUD_MODE_DYNAMIC) != 0;
  if (is_descriptor(dty)) {
    value_sz = descriptor_size(dty, value_sz);
    rlenp = nullptr;
  }
  uint32_t &flags = dfn->Gen_kpdDfn.Flags_kpdGH;
  // The handle may be reused from an earlier define, so bits that depend on this call's arguments
  // are cleared first. The dynamic bit is set or cleared further down.
  flags &= ~(KPUD_F_BLANKPAD | KPUD_F_IND | KPUD_F_RCODE);
  if ((dty == 1 || dty == 96 || dty == 97) && rlenp == nullptr && !dynamic) flags |= KPUD_F_BLANKPAD;
  // Indicators of type 108 travel through the object context, where kpudndt stores them, so an
  // indicator array given here is dropped.
  if (dty == 108) indp = nullptr;
  if (is_object(dty)) rlenp = nullptr;

  dfn->Gen_kpdDfn.Parent_kpdGH = gh(stm);
  dfn->Posn_kpdDfn = pos;
  dfn->valuep_kpdDfn = valuep;
  dfn->value_sz_kpdDfn = value_sz;
  dfn->dty_kpdDfn = dty;
  if (indp != nullptr) {
    flags |= KPUD_F_IND;
    dfn->indp_kpdDfn = indp;
    // Indicators are taken as packed two-byte values until kpudarr sets another skip.
    dfn->indskip_kpdDfn = 2;
  } else {
    // Without a caller's array the pointer refers to one field of the statement, and the skip of 0
    // makes each row use that same field. Lengths and return codes below work the same way.
    dfn->indp_kpdDfn = &stm->indB_kpdStm;
    dfn->indskip_kpdDfn = 0;
  }
  dfn->rlenp_kpdDfn = rlenp != nullptr ? rlenp : &stm->rlenB_kpdStm;
  dfn->rlskip_kpdDfn = rlenp != nullptr ? 2 : 0;
  if (rcodep != nullptr) {
    flags |= KPUD_F_RCODE;
    dfn->rcodep_kpdDfn = rcodep;
    dfn->rcskip_kpdDfn = 2;
  } else {
    dfn->rcodep_kpdDfn = &stm->rcodeB_kpdStm;
    dfn->rcskip_kpdDfn = 0;
  }
  // A descriptor define receives descriptor pointers, one pointer apart.
  dfn->pvskip_kpdDfn = is_descriptor(dty) ? static_cast<uint32_t>(sizeof(void *))
                       : is_object(dty)   ? 0
                                          : static_cast<uint32_t>(value_sz);

  hstdef *hst = statement_host(stm);
  const uint32_t size = value_sz > 0 ? static_cast<uint32_t>(value_sz) : 0;
  // Before the columns are described it is unknown which of them are long, so the largest size
  // among the defines is taken and the limit only grows. Defines of 100 and 4000 bytes give at
  // least 4000.
  if (stm->kpuuc_kpdStm == nullptr) {
    uint32_t longest = size;
    for (const kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn) {
      if (d != dfn && d->value_sz_kpdDfn > 0 && static_cast<uint32_t>(d->value_sz_kpdDfn) > longest) {
        longest = static_cast<uint32_t>(d->value_sz_kpdDfn);
      }
    }
    if (longest > stm->maxLongSize_kpdStm) stm->maxLongSize_kpdStm = longest;
  } else if (hst != nullptr && hst->hstpro >= 5 && pos >= 1 && pos <= stm->numCols_kpdStm &&
             stm->uds_kpdStm != nullptr && is_long(stm->uds_kpdStm[pos - 1].udsoac.oacdty)) {
    // Once the column is known to be long, its own define size becomes the limit, even when that
    // lowers it.
    stm->maxLongSize_kpdStm = size;
  }

  if (dynamic) {
    flags |= KPUD_F_DYNAMIC;
  } else {
    // The size test matters because kpuertb_reallocTempBuf always replaces the buffer. Without it
    // a small define would shrink the buffer that a larger one needs.
    if (stm->tempSize_kpdStm < size && kpuertb_reallocTempBuf(stm, size) != 0) {
      return fail(stm, err, KPU_E_NOMEM);
    }
    flags &= ~KPUD_F_DYNAMIC;
  }
  // This holds the highest position defined, not a count: defines at positions 1 and 5 leave 5.
  if (stm->NumDfns_kpdStm < pos) stm->NumDfns_kpdStm = pos;

  if (stm->kpuuc_kpdStm != nullptr && hst != nullptr && hst->hstpro >= 5) {
    // Positions start at 1 and are used minus 1 as an index, so position 0 would reach before the
    // array.
    if (pos == 0 || pos > stm->numCols_kpdStm) return fail(stm, err, KPUD_E_POSITION);
    kpuuc *col = &stm->kpuuc_kpdStm[pos - 1];
    const udsdef *desc = &stm->uds_kpdStm[pos - 1];
    // The prefetch arrays must be saved before attach, which overwrites these pointers with the
    // define's and clears the prefetch bit.
    if (col->kpuucuac.uacflg & UAC_PREFETCH) {
      dfn->prefPtrArr_kpdDfn = col->kpuucmem.uacbfp;
      dfn->prefAlnArr_kpdDfn = col->kpuucmem.uacaln;
      dfn->prefIndArr_kpdDfn = col->kpuucmem.uacind;
      dfn->prefRcArr_kpdDfn = col->kpuucmem.uacrcp;
    }
    uint16_t wtype = 0;
    int32_t wlen = 0;
    // The define's type is first turned into a receive type, and the conversion is looked up
    // between the column's type and that one.
    int32_t e = kpcxkti(dty, value_sz, &wtype, &wlen);
    kpudcfn fn = nullptr;
    if (e == 0) e = kpudcgcf(desc->udsoac.oacdty, wtype, &fn);
    if (e != 0) return fail(stm, err, e);
    // A null routine means no client conversion is needed, and storing it also clears one left by
    // an earlier define. A failed lookup has returned by now, with the column record not yet
    // attached.
    dfn->convFcn_kpdDfn = reinterpret_cast<void *>(fn);
    attach(stm, dfn, col, desc);
  }
  stm->V7StmtHndl_kpdStm.kpucxflg |= 0x10u;
  insert_define(stm, dfn);
  kpumxulk(gh(stm));
  return KPU_SUCCESS;
}

int32_t kpudfn(kpdStm *stm, kpdDfn **dfnpp, kpdErr *err, uint32_t pos, void *valuep, int32_t value_sz,
               uint16_t dty, void *indp, void *rlenp, void *rcodep, uint32_t mode) {
  if (!kpuhvld(stm, KPU_HTYPE_STMT) || !kpuhvld(err, KPU_HTYPE_ERROR) || dfnpp == nullptr) {
    return KPU_INVALID_HANDLE;
  }
  // kpudefn takes the same lock again, so it has to be one that nests. Each level releases its own
  // hold, on failure through fail.
  kpumxlck(gh(stm));
  kpdDfn *dfn = nullptr;
  for (kpdDfn *d = stm->DfnList_kpdStm; d != nullptr; d = d->next_kpdDfn) {
    if (d->Posn_kpdDfn == pos) {
      dfn = d;
      break;
    }
  }
  if (dfn == nullptr) {
    kpdGH *h = nullptr;
    if (kpughndl(gh(stm), &h, KPU_HTYPE_DEFINE, 0, nullptr) != 0) return fail(stm, err, KPU_E_NOMEM);
    dfn = reinterpret_cast<kpdDfn *>(h);
  }
  *dfnpp = dfn;
  // The caller's pointer is already set here, so the handle is handed back even when the define
  // itself fails.
  const int32_t r = kpudefn(stm, dfn, err, pos, valuep, value_sz, dty, indp, rlenp, rcodep, mode);
  kpumxulk(gh(stm));
  return r;
}

int32_t kpudndt(kpdDfn *dfn, kpdErr *err, void *tdo, void **pgvpp, uint32_t *pvszsp, void **indpp,
                uint32_t *indszp) {
  if (!kpuhvld(dfn, KPU_HTYPE_DEFINE) || !kpuhvld(err, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  // The parent and the type are set by kpudefn, so this call has to follow it.
  kpdGH *stm = dfn->Gen_kpdDfn.Parent_kpdGH;
  kpumxlck(stm);
  const uint16_t t = dfn->dty_kpdDfn;
  int32_t e = 0;
  // Types 108 and 109 need a type descriptor, while 110 and 111 pass without one. A context from
  // an earlier call is reused, not allocated again.
  if (!is_object(t)) {
    e = KPUD_E_OBJTYPE;
  } else if ((t == 108 || t == 109) && tdo == nullptr) {
    e = KPUD_E_NOTDO;
  } else if (dfn->objctx_kpdDfn == nullptr) {
    dfn->objctx_kpdDfn = static_cast<kpcoc *>(kpuhhalo(gh(dfn), sizeof(kpcoc), "alloc kpcoc in define hndl"));
    // Nothing of the define changes when its context cannot be had.
    if (dfn->objctx_kpdDfn == nullptr) e = KPU_E_NOMEM;
  }
  if (e != 0) {
    kpumxulk(stm);
    kpusebf(err, e, 0);
    return KPU_ERROR;
  }
  kpcoc *oc = dfn->objctx_kpdDfn;
  // Clearing a reused context keeps old indicator pointers from surviving, since they are filled
  // in for type 108 alone.
  memset(oc, 0, sizeof *oc);
  oc->tdo_kpcoc = tdo;
  oc->pgvpp_kpcoc = static_cast<void *>(pgvpp);
  oc->pgvsp_kpcoc = pvszsp;
  if (t == 108) {
    oc->indpp_kpcoc = indpp;
    oc->indsp_kpcoc = indszp;
  }
  // Object pointers lie one host pointer apart.
  oc->pvs_kpcoc = static_cast<uint32_t>(sizeof(void *));
  oc->lens_kpcoc = static_cast<uint32_t>(sizeof(void *));
  oc->inds_kpcoc = t == 108 ? static_cast<uint32_t>(sizeof(void *)) : 0;
  dfn->Gen_kpdDfn.Flags_kpdGH |= KPUD_F_OBJCTX;
  kpumxulk(stm);
  return KPU_SUCCESS;
}

// Stores just the callback and its context; whether the define is dynamic is decided by the mode
// given to kpudefn.
int32_t kpuddf(kpdDfn *dfn, kpdErr *err, void *octxp, void *ocbfp) {
  if (!kpuhvld(dfn, KPU_HTYPE_DEFINE) || !kpuhvld(err, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpumxlck(gh(dfn));
  dfn->octxp_kpdDfn = octxp;
  dfn->ocbfp_kpdDfn = ocbfp;
  kpumxulk(gh(dfn));
  return KPU_SUCCESS;
}

// Has to follow kpudefn, and for object types kpudndt as well, because both reset the skips to
// packed values. With structures of 32 bytes a pvskip of 32 puts the third row's value at offset
// 64. A column record sees new skips at the next attach.
int32_t kpudarr(kpdDfn *dfn, kpdErr *err, uint32_t pvskip, uint32_t indskip, uint32_t rlskip,
                uint32_t rcskip) {
  if (!kpuhvld(dfn, KPU_HTYPE_DEFINE) || !kpuhvld(err, KPU_HTYPE_ERROR)) return KPU_INVALID_HANDLE;
  kpumxlck(gh(dfn));
  if (is_object(dfn->dty_kpdDfn) && dfn->objctx_kpdDfn != nullptr) {
    dfn->objctx_kpdDfn->pvs_kpcoc = pvskip;
    dfn->objctx_kpdDfn->inds_kpcoc = indskip;
    dfn->objctx_kpdDfn->lens_kpcoc = rlskip;
  } else {
    dfn->pvskip_kpdDfn = pvskip;
    dfn->indskip_kpdDfn = indskip;
    dfn->rlskip_kpdDfn = rlskip;
  }
  dfn->rcskip_kpdDfn = rcskip;
  kpumxulk(gh(dfn));
  return KPU_SUCCESS;
}

int32_t kpudKpuucToDefine(kpdStm *stm, hstdef *hst) {
  bool convert = false;
  for (kpdDfn *dfn = stm->DfnList_kpdStm; dfn != nullptr; dfn = dfn->next_kpdDfn) {
    const uint32_t pos = dfn->Posn_kpdDfn;
    // A define outside the select list is passed over here without an error, whereas kpudefn
    // reports one when the columns are already known.
    if (pos == 0 || pos > stm->numCols_kpdStm || stm->kpuuc_kpdStm == nullptr) continue;
    kpuuc *col = &stm->kpuuc_kpdStm[pos - 1];
    const udsdef *desc = &stm->uds_kpdStm[pos - 1];
    const uint16_t ctype = desc->udsoac.oacdty;
    // Must come before attach, which reads this limit as the receive length of a long column.
    if (is_long(ctype)) stm->maxLongSize_kpdStm = dfn->value_sz_kpdDfn > 0 ? static_cast<uint32_t>(dfn->value_sz_kpdDfn) : 0;
    dfn->Gen_kpdDfn.Flags_kpdGH &= ~KPUD_F_PIECECOPY;
    // The character set has to be filled in before attach copies it into the column record.
    if (is_char_define(dfn->dty_kpdDfn)) kpudckcsinfo(dfn);
    attach(stm, dfn, col, desc);
    if ((dfn->Gen_kpdDfn.Flags_kpdGH & KPUD_F_DYNAMIC) &&
        (is_char_define(ctype) || ctype == 112) && hst != nullptr) {
      const ttclx *lx = hst_lx(hst);
      // Form 2 is compared with the connection's second character set, other forms with its first.
      const uint16_t server = lx == nullptr ? 0 : dfn->chrsetForm_kpdDfn == 2 ? lx->ttc8sncst : lx->ttc8scst;
      if (lx != nullptr && server != dfn->chrsetId_kpdDfn) convert = true;
    }
  }
  // One mismatching column is enough, since the mark applies to the whole connection.
  if (convert) kpuexfpx(hst, 1);
  return 0;
}

}  // extern "C"
