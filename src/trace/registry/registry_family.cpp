// The operations the three registries share, driven by each file's row of
// names, record size and status numbers.
#include "trace/registry/registry.h"

// Opens, closes, creates, maps, reads and walks three files of fixed-size records, taking what
// differs between them from a table row. A context owns the file handle, the path and the mapping:
// opening fills the first two, mapping the header adds the third, and closing clears them all.
// Reading and walking map the file on first use, so callers need not open it. Failures are
// reported with the row's own status numbers.
const epcregfam epccol_family = {"EPC_COL", "collect.dat", EPCCOL_RECSIZE,
                                 EPCCOL_ST_NOCTX, EPCCOL_ST_OPEN, EPCCOL_ST_CLOSE,
                                 EPCCOL_ST_CREATE, EPCCOL_ST_HEADER, EPCCOL_ST_SETEXT,
                                 EPCCOL_ST_READ, EPCCOL_ST_NEXT, 1};
// The initialisers go by position and the status numbers share one type, so a swapped pair would
// compile and report wrong statuses. The last value 0 leaves the purge counter alone.
const epcregfam epcfac_family = {"EPC_FAC", "facility.dat", EPCFAC_RECSIZE,
                                 EPCFAC_ST_NOCTX, EPCFAC_ST_OPEN, EPCFAC_ST_CLOSE,
                                 EPCFAC_ST_CREATE, EPCFAC_ST_HEADER, EPCFAC_ST_SETEXT,
                                 EPCFAC_ST_READ, EPCFAC_ST_NEXT, 0};

namespace {

// Opens and maps the file when this process has not yet.
epcstatvec *ensure_mapped(const epcregfam *fam, epcregctx *ctx) {
  return ctx->addr != nullptr ? nullptr : epcreg_mread_header(fam, ctx);
}

}  // namespace

extern "C" uint32_t epcreg_offset_of(const epcregctx *ctx, const uint8_t *rec) {
  // 0 can stand for an address outside the mapping because the header lies at offset 0 and no
  // record starts there.
  if (ctx->addr == nullptr || rec < ctx->addr || rec >= ctx->addr + ctx->maplen) return 0;
  return static_cast<uint32_t>(rec - ctx->addr);
}

extern "C" epcstatvec *epcreg_open(const epcregfam *fam, epcregctx *ctx) {
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  if (ctx->fh != nullptr) return nullptr;
  char *path = nullptr;
  epcstatvec *sv = sepcfget_admin_path(&path, fam->env, fam->file, 0);
  if (sv != nullptr) return epcstat_add(sv, fam->open);
  sepcfile *fh = sepcffopen(path, SEPCF_RDWR);
  if (fh == nullptr) {
    epcmem_free(path);
    return epcstat_new(fam->open);
  }
  ctx->fh = fh;
  // From here the context owns the path and epcreg_close frees it; the failure branch above frees
  // it itself because ctx was not yet changed.
  ctx->path = path;
  return nullptr;
}

extern "C" epcstatvec *epcreg_close(const epcregfam *fam, epcregctx *ctx) {
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  epcstatvec *sv = nullptr;
  if (ctx->addr != nullptr) {
    const int32_t rc = epciounmap(ctx);
    if (rc != 0) sv = epcstat_new(rc);
    // A mapping that cannot be released is forgotten all the same: the
    // file it belongs to is being closed.
    ctx->addr = nullptr;
    ctx->maplen = 0;
  }
  if (ctx->fh != nullptr && sepcffclose(ctx->fh) != 0) sv = epcstat_add(sv, fam->close);
  else if (sv != nullptr) sv = epcstat_add(sv, fam->close);
  ctx->fh = nullptr;
  epcmem_free(ctx->path);
  ctx->path = nullptr;
  return sv;
}

extern "C" epcstatvec *epcreg_create(const epcregfam *fam, epcregctx *ctx, uint32_t count) {
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  // A file being recreated under an open context would leave its mapping
  // beyond the truncated end.
  epcstat_free(epcreg_close(fam, ctx));
  char *path = nullptr;
  epcstatvec *sv = sepcfget_admin_path(&path, fam->env, fam->file, 0);
  if (sv != nullptr) return epcstat_add(sv, fam->create);
  sepcfile *fh = epciocreate(path, count, fam->recsize, 1, EPCIO_EXTEND);
  if (fh == nullptr) {
    epcmem_free(path);
    return epcstat_new(fam->create);
  }
  ctx->fh = fh;
  ctx->path = path;
  // One walk stamps every record's own offset.
  sv = epciommap_file(ctx);
  // With rec at none the walk begins at the first record, and epcreg_next writes each offset. The
  // loop can only end with a status: -1 is success, anything else a failure.
  uint8_t *rec = nullptr;
  while (sv == nullptr) sv = epcreg_next(fam, ctx, &rec);
  if (epcstat_first(sv) == EPC_ST_END) {
    epcstat_free(sv);
    sv = nullptr;
  }
  // Has to come before the close, which frees ctx->path.
  if (sv == nullptr && sepcfchmodrw(ctx->path) != 0) sv = epcstat_new(fam->create);
  epcstatvec *csv = epcreg_close(fam, ctx);
  // The context is closed on success too; a status of the close counts only when nothing failed
  // earlier.
  if (sv == nullptr) sv = csv;
  else epcstat_free(csv);
  return sv == nullptr ? nullptr : epcstat_add(sv, fam->create);
}

extern "C" epcstatvec *epcreg_mread_header(const epcregfam *fam, epcregctx *ctx) {
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  epcstatvec *sv = epcreg_open(fam, ctx);
  if (sv == nullptr) sv = epciomcheck(ctx);
  if (sv != nullptr) return epcstat_add(sv, fam->header);
  if (fam->purge) {
    // Counted in the shared header itself, and only when this function runs: reads over an
    // existing mapping skip it through ensure_mapped.
    epciohdr *h = epciohdr_of(ctx);
    epcput32(h->purge, epcget32(h->purge) + 1);
  }
  return nullptr;
}

extern "C" epcstatvec *epcreg_fread_header(const epcregfam *fam, epcregctx *ctx, epciohdr *copy) {
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  epcstatvec *sv = epcreg_open(fam, ctx);
  if (sv != nullptr) return epcstat_add(sv, fam->header);
  if (sepcffseek(ctx->fh, 0, SEPCF_SET) != 0)
    return epcstat_add(epcstat_new(EPCIO_ST_SEEK), fam->header);
  const int32_t rc = epcioread(copy, ctx->fh, sizeof *copy, nullptr);
  if (rc != 0) return epcstat_add(epcstat_new(rc), fam->header);
  if (fam->purge) epcput32(copy->purge, epcget32(copy->purge) + 1);
  return nullptr;
}

extern "C" epcstatvec *epcreg_set_extend(const epcregfam *fam, epcregctx *ctx, uint32_t count) {
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  epcstatvec *sv = ensure_mapped(fam, ctx);
  if (sv != nullptr) return epcstat_add(sv, fam->setext);
  const uint32_t old = epcget32(epciohdr_of(ctx)->extcount);
  sv = epcimset_extend(ctx, count);
  if (sv == nullptr) return nullptr;
  // If a failed change left a different count in the shared header, the old one is put back; the
  // mapping is tested first because the failure may have left none.
  if (ctx->addr != nullptr && epcget32(epciohdr_of(ctx)->extcount) != old)
    epcput32(epciohdr_of(ctx)->extcount, old);
  return epcstat_add(sv, fam->setext);
}

extern "C" epcstatvec *epcreg_read(const epcregfam *fam, epcregctx *ctx, uint32_t off,
                                   uint8_t **rec) {
  *rec = nullptr;
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  epcstatvec *sv = ensure_mapped(fam, ctx);
  if (sv == nullptr) sv = epciomread(ctx, off, fam->recsize, rec);
  return sv == nullptr ? nullptr : epcstat_add(sv, fam->read);
}

extern "C" epcstatvec *epcreg_next(const epcregfam *fam, epcregctx *ctx, uint8_t **rec) {
  if (ctx == nullptr) {
    *rec = nullptr;
    return epcstat_new(fam->noctx);
  }
  // The given record is known by its offset, which outlives a remap.
  uint32_t off = EPCIO_HDRSIZE;
  if (*rec != nullptr) {
    // An address outside the present mapping gives 0 and ends the walk with a failure rather than
    // starting again at the first record.
    const uint32_t cur = epcreg_offset_of(ctx, *rec);
    if (cur == 0) {
      *rec = nullptr;
      return epcstat_add(epcstat_new(EPCIO_ST_READ), fam->next);
    }
    off = cur + fam->recsize;
  }
  *rec = nullptr;
  epcstatvec *sv = ensure_mapped(fam, ctx);
  if (sv == nullptr) sv = epciomread(ctx, off, fam->recsize, rec);
  if (sv != nullptr) return epcstat_add(sv, fam->next);
  epciorec *r = reinterpret_cast<epciorec *>(*rec);
  // Records already stamped are only read, not written; one whose stored offset differs, as in a
  // newly created file, gets its offset here.
  if (epcget32(r->offset) != off) epcput32(r->offset, off);
  return nullptr;
}
