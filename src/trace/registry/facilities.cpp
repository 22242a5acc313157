// facility.dat: the facilities registered by the host's running processes.
#include "trace/active/active_collections.h"
#include "trace/process/process_block.h"
#include "trace/registry/registry.h"

// Keeps the facility records of the host's processes, mostly by passing calls to the shared
// registry operations with the facility.dat row. A facility's handle is the offset of its record,
// so reading and deleting need no search. The remaining functions take a free record, detach a
// facility from a collection and hand the deletion of registration ids to regid.dat, using the
// offsets kept in the facility record.
epcregctx epcgfac = {nullptr, nullptr, 0, nullptr};

namespace {

const epcregfam *const fam = &epcfac_family;

}  // namespace

extern "C" epcstatvec *epcfac_open(epcregctx *ctx) { return epcreg_open(fam, ctx); }
extern "C" epcstatvec *epcfac_close(epcregctx *ctx) { return epcreg_close(fam, ctx); }
extern "C" epcstatvec *epcfac_create(epcregctx *ctx, uint32_t count) {
  return epcreg_create(fam, ctx, count);
}
extern "C" epcstatvec *epcfac_mread_header(epcregctx *ctx) { return epcreg_mread_header(fam, ctx); }
extern "C" epcstatvec *epcfac_fread_header(epcregctx *ctx, epciohdr *copy) {
  return epcreg_fread_header(fam, ctx, copy);
}
extern "C" epcstatvec *epcfac_set_extend(epcregctx *ctx, uint32_t count) {
  return epcreg_set_extend(fam, ctx, count);
}
extern "C" epcstatvec *epcfac_read(epcregctx *ctx, uint32_t handle, uint8_t **rec) {
  return epcreg_read(fam, ctx, handle, rec);
}
extern "C" epcstatvec *epcfac_next(epcregctx *ctx, uint8_t **rec) { return epcreg_next(fam, ctx, rec); }

extern "C" epcstatvec *epcfac_next_used(epcregctx *ctx, uint8_t **rec) {
  for (;;) {
    epcstatvec *sv = epcreg_next(fam, ctx, rec);
    if (sv != nullptr) return sv;
    if (epcget32(*rec) == EPCFAC_INUSE) return nullptr;
  }
}

extern "C" epcstatvec *epcfac_add(epcregctx *ctx, uint8_t **rec) {
  *rec = nullptr;
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  epcstatvec *sv = epcreg_mread_header(fam, ctx);
  // The free record is marked as it is taken, so it is reserved before the caller fills it in
  // place.
  if (sv == nullptr) sv = epciomfirst_free(ctx, EPCFAC_RECSIZE, rec, EPCFAC_INUSE);
  if (sv == nullptr) return nullptr;
  // The next call opens and maps the file afresh.
  epcstat_free(epcfac_close(ctx));
  return epcstat_add(sv, EPCFAC_ST_ADD);
}

// The record argument is unnamed because a change made in place is already in the shared mapping;
// nothing is left to write, and only the mapping is checked.
extern "C" epcstatvec *epcfac_update(epcregctx *ctx, uint8_t *) {
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  epcstatvec *sv = epcreg_mread_header(fam, ctx);
  return sv == nullptr ? nullptr : epcstat_add(sv, EPCFAC_ST_UPDATE);
}

extern "C" epcstatvec *epcfac_delete(epcregctx *ctx, uint32_t handle) {
  uint8_t *rec = nullptr;
  epcstatvec *sv = epcfac_read(ctx, handle, &rec);
  if (sv != nullptr) return sv;  // the read's failure carries 197
  sv = epcimfree_record(ctx, rec, EPCFAC_RECSIZE);
  return sv == nullptr ? nullptr : epcstat_add(sv, EPCFAC_ST_FREE);
}

extern "C" epcstatvec *epcfacstop_collection(epcregctx *ctx, epcregctx *colctx, uint32_t *handle,
                                             uint8_t *colrec, uint32_t *out) {
  if (handle == nullptr) return epcstat_new(EPC_ST_HANDLE);
  uint8_t *rec = nullptr;
  epcstatvec *sv = epcfac_read(ctx, *handle, &rec);
  if (sv != nullptr) return sv;
  const uint32_t colid = epcget32(colrec + offsetof(epciorec, offset));
  epcfacrec *f = reinterpret_cast<epcfacrec *>(rec);
  // Slots are compared with the collection's own offset. A facility that is not in the collection
  // leaves the loop without a match, which counts as success and leaves out untouched.
  for (uint32_t i = 0; i < EPCFAC_COLS; ++i) {
    if (epcget32(f->cols[i]) != colid) continue;
    sv = epccolreset_fac_ef(rec, colctx, colrec, out);
    if (sv != nullptr) return sv;
    // The address may be stale after the recomputation, so the record is read again by its handle
    // before slot i is cleared. When the recomputation fails, the slot keeps its collection.
    sv = epcfac_read(ctx, *handle, &rec);
    if (sv != nullptr) return sv;
    epcput32(reinterpret_cast<epcfacrec *>(rec)->cols[i], 0);
    break;
  }
  return nullptr;
}

extern "C" epcstatvec *epcfac_del_regid(uint8_t *facrec, const char *text, struct epcusrprc *prc) {
  const epcfacrec *f = reinterpret_cast<const epcfacrec *>(facrec);
  uint32_t removed = 0;
  // The record's own offset is the facility handle that regid.dat heads and details carry; the
  // head field tells where the chain starts.
  epcstatvec *sv = epcrid_del_regid(prc == nullptr ? nullptr : prc->rid, epcget32(f->offset),
                                    epcget32(f->head), epcget32(f->prodid), epcget32(f->facnum),
                                    text, &removed);
  return sv == nullptr ? nullptr : epcstat_add(sv, EPCFAC_ST_DELREGID);
}
