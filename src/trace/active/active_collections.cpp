// Active collections are not available yet: every operation that would
// have to get, start, stop or leave a descriptor answers 78. Where there is
// nothing to do the operations succeed, so that registering and dropping a
// facility that takes part in no collection works.
#include "trace/active/active_collections.h"

#include "trace/output/output_windows.h"

extern "C" epcstatvec *epcccadd_col_to_pro(epcusrprc *, uint32_t, uint32_t *slot, sepcfile *,
                                           struct epcactcol **desc, int32_t *existed) {
  if (slot != nullptr) *slot = 0;
  if (desc != nullptr) *desc = nullptr;
  if (existed != nullptr) *existed = 0;
  return epcstat_new(EPC_ST_NOTSUPP);
}

extern "C" epcstatvec *epcccpro_col_start(struct epcactcol *, epcusrprc *, int32_t, uint8_t *) {
  return epcstat_new(EPC_ST_NOTSUPP);
}

extern "C" int32_t start_collection(struct epcactcol *, uint32_t *, uint32_t *, const uint32_t *,
                                   uint32_t, int32_t) {
  return EPC_ST_NOTSUPP;
}

extern "C" epcstatvec *stop_and_pop(struct epcactcol *, uint32_t) {
  return epcstat_new(EPC_ST_NOTSUPP);
}

extern "C" epcstatvec *epcccpstop_collection(epcusrprc *prc, uint32_t colid, int32_t) {
  if (prc != nullptr) {
    for (uint32_t i = 0; i < EPC_ACTIVE_SLOTS; ++i)
      if (prc->actid[i] == colid) return epcstat_new(EPC_ST_NOTSUPP);
  }
  return nullptr;
}

extern "C" epcstatvec *epccccan_fac_col(uint8_t *facrec, epcusrprc *, int32_t) {
  const epcfacrec *f = reinterpret_cast<const epcfacrec *>(facrec);
  for (uint32_t i = 0; i < EPCFAC_COLS; ++i)
    if (epcget32(f->cols[i]) != 0) return epcstat_new(EPC_ST_NOTSUPP);
  return nullptr;
}

extern "C" epcstatvec *epccolreset_fac_ef(uint8_t *, epcregctx *, uint8_t *, uint32_t *) {
  return epcstat_new(EPC_ST_NOTSUPP);
}

extern "C" epcstatvec *epcccst_fac_col(uint32_t *, epcusrprc *prc) {
  // Only administration sets up collections that wait for facilities.
  uint8_t *rec = nullptr;
  for (;;) {
    epcstatvec *sv = epccolact_next(prc->col, &rec);
    if (sv != nullptr) {
      if (epcstat_first(sv) == EPC_ST_END) {
        epcstat_free(sv);
        return nullptr;
      }
      return sv;
    }
    if (epcget32(reinterpret_cast<epccolrec *>(rec)->kind) != EPCCOL_KIND_PROGRAM)
      return epcstat_new(EPC_ST_NOTSUPP);
  }
}

extern "C" int32_t flush_colls(void) {
  epcusrprc *prc = epc__usrprc_ptr;
  if (prc == nullptr) return EPC_ST_NOBLOCK;
  for (uint32_t i = 0; i < EPC_ACTIVE_SLOTS; ++i) {
    epcactcol *d = prc->actcol[i];
    if (d == nullptr) continue;
    if (d->wused == 0) {
      ++d->idle;
      continue;
    }
    d->wwrite = d->wused;
    const int32_t rc = epciouflush_out_wdw(d, d->window, d->dat);
    if (rc != 0) {
      epcstat_free(epcccpstop_collection(prc, d->colid, rc));
    } else {
      d->wused = 0;
      d->idle = 0;
    }
  }
  return 0;
}

extern "C" epcstatvec *epccolpurge(epcregctx *, epcregctx *, epcridctx *) {
  return epcstat_new(EPC_ST_NOTSUPP);
}
