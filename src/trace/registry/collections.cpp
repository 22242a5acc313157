// collect.dat: the collections of the host with their facility entries and
// the event and item flags records of each entry.
#include "core/utils/small_utils.h"
#include "trace/registry/registry.h"

// Looks up, adds, deletes and ends records of collect.dat on top of the shared registry
// operations, called with the collect.dat row. Collection records are matched by kind and name,
// while flags records are reached through the offsets in a collection's facility entries. Deleting
// and ending go through the one lookup, and adding a collection uses it to refuse duplicates.
// Record addresses point into the shared mapping, so deletion keeps offsets and reads the
// collection again.
epcregctx epcgcol = {nullptr, nullptr, 0, nullptr};

namespace {

const epcregfam *const fam = &epccol_family;

// The name field of a record (which another process wrote, and which may
// lack its terminator) equals name, case ignored.
bool name_is(const uint8_t *rec, const char *name) {
  const epccolrec *c = reinterpret_cast<const epccolrec *>(rec);
  char field[EPCCOL_NAME_SIZE + 1];
  const size_t n = strnlen(reinterpret_cast<const char *>(c->name), EPCCOL_NAME_SIZE);
  memcpy(field, c->name, n);
  field[n] = '\0';
  return lcslcomp(field, name) == 0;
}

uint32_t marker_of(const uint8_t *rec) { return epcget32(rec); }
// Works for flags records too: collection, event flags and item flags records all hold the kind at
// byte 8.
uint32_t kind_of(const uint8_t *rec) { return epcget32(rec + offsetof(epccolrec, kind)); }

bool is_flags(uint32_t marker) { return marker == EPCCOL_EVFLAGS || marker == EPCCOL_ITFLAGS; }

// The next record whose marker satisfies the test.
template <typename Test>
epcstatvec *next_where(epcregctx *ctx, uint8_t **rec, Test test) {
  for (;;) {
    epcstatvec *sv = epcreg_next(fam, ctx, rec);
    if (sv != nullptr) return sv;
    if (test(marker_of(*rec))) return nullptr;
  }
}

// Finds a flags record of an entry through its offset and frees it.
epcstatvec *delete_flags(epcregctx *ctx, const char *name, uint32_t kind, uint32_t marker,
                         uint32_t off) {
  uint8_t *rec = nullptr;
  epcstatvec *sv = epccol_find(ctx, name, kind, &off, &marker, &rec);
  if (sv == nullptr) sv = epcimfree_record(ctx, rec, EPCCOL_RECSIZE);
  return sv;
}

}  // namespace

extern "C" epcstatvec *epccol_open(epcregctx *ctx) { return epcreg_open(fam, ctx); }
extern "C" epcstatvec *epccol_close(epcregctx *ctx) { return epcreg_close(fam, ctx); }
extern "C" epcstatvec *epccol_create(epcregctx *ctx, uint32_t count) {
  return epcreg_create(fam, ctx, count);
}
extern "C" epcstatvec *epccol_mread_header(epcregctx *ctx) { return epcreg_mread_header(fam, ctx); }
extern "C" epcstatvec *epccol_fread_header(epcregctx *ctx, epciohdr *copy) {
  return epcreg_fread_header(fam, ctx, copy);
}
extern "C" epcstatvec *epccol_set_extend(epcregctx *ctx, uint32_t count) {
  return epcreg_set_extend(fam, ctx, count);
}
extern "C" epcstatvec *epccol_read(epcregctx *ctx, uint32_t off, uint8_t **rec) {
  return epcreg_read(fam, ctx, off, rec);
}
extern "C" epcstatvec *epccol_next(epcregctx *ctx, uint8_t **rec) { return epcreg_next(fam, ctx, rec); }

extern "C" epcstatvec *epccolused_next(epcregctx *ctx, uint8_t **rec) {
  return next_where(ctx, rec, [](uint32_t m) { return m != 0; });
}

extern "C" epcstatvec *epccolact_next(epcregctx *ctx, uint8_t **rec) {
  return next_where(ctx, rec, [](uint32_t m) { return m == EPCCOL_ACTIVE; });
}

extern "C" epcstatvec *epccol_find(epcregctx *ctx, const char *name, uint32_t kind, uint32_t *off,
                                   const uint32_t *filter, uint8_t **rec) {
  *rec = nullptr;
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  uint8_t *r = nullptr;
  const uint32_t at = *off;
  // A remembered offset counts only when it names the start of a record: 1100 bytes past the
  // header is the second record, 1101 is no start and is ignored. Zero, for none, falls inside the
  // header and leads to a walk from the first record.
  const bool usable = at >= EPCIO_HDRSIZE && (at - EPCIO_HDRSIZE) % EPCCOL_RECSIZE == 0;
  if (usable) {
    epcstatvec *sv = epccol_read(ctx, at, &r);
    if (sv != nullptr) return epcstat_add(sv, EPCCOL_ST_FINDREAD);
    if (filter != nullptr && is_flags(*filter)) {
      // Flags records have no name field, so marker and kind are all that can confirm the offset.
      // A mismatch ends with 30 instead of a walk, because a name could not single out another
      // record.
      if (marker_of(r) != *filter || kind_of(r) != kind) return epcstat_new(EPCCOL_ST_MARKER);
      *rec = r;
      return nullptr;
    }
    if (kind_of(r) == kind && name != nullptr && name_is(r, name)) {
      *rec = r;
      return nullptr;
    }
  }
  // Walk the records in use, after the remembered one when it was usable.
  for (;;) {
    epcstatvec *sv = epccolused_next(ctx, &r);
    if (sv != nullptr) return sv;
    if (kind_of(r) == kind && (filter == nullptr || marker_of(r) == *filter) && name != nullptr &&
        name_is(r, name)) {
      *off = epcreg_offset_of(ctx, r);
      *rec = r;
      return nullptr;
    }
  }
}

extern "C" epcstatvec *epccol_add(epcregctx *ctx, uint8_t *image, uint32_t *off, uint32_t marker) {
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  if (!is_flags(marker)) {
    // One collection per name and kind: look for it with the image's own
    // first word as the marker.
    const epccolrec *c = reinterpret_cast<const epccolrec *>(image);
    char name[EPCCOL_NAME_SIZE + 1];
    const size_t n = strnlen(reinterpret_cast<const char *>(c->name), EPCCOL_NAME_SIZE);
    memcpy(name, c->name, n);
    name[n] = '\0';
    // With the image's marker as filter, an image marked 3 does not collide with an ended
    // collection (5) of the same name and kind.
    const uint32_t filter = epcget32(c->marker);
    uint32_t at = 0;
    uint8_t *found = nullptr;
    epcstatvec *sv = epccol_find(ctx, name, epcget32(c->kind), &at, &filter, &found);
    if (sv == nullptr) return epcstat_new(EPCCOL_ST_DUPLICATE);
    // Only the end of the walk proves that there is no equal record; a failed read must not pass
    // for it.
    if (epcstat_first(sv) != EPC_ST_END) return sv;
    epcstat_free(sv);
  }
  uint8_t *rec = nullptr;
  epcstatvec *sv = epcreg_mread_header(fam, ctx);
  // The record is taken with marker 1, so it is in use for other processes but has no collection
  // or flags marker until the image is copied over it.
  if (sv == nullptr) sv = epciomfirst_free(ctx, EPCCOL_RECSIZE, &rec, EPCFAC_INUSE);
  if (sv != nullptr) return epcstat_add(sv, EPCCOL_ST_ADD);
  const uint32_t at = epcreg_offset_of(ctx, rec);
  epcput32(image, marker);
  epcput32(image + offsetof(epciorec, offset), at);
  // The copy length follows the marker, since an image for marker 6 or 7 need only be 144 or 788
  // bytes long and copying 1100 would read past it.
  const size_t size = marker == EPCCOL_EVFLAGS   ? sizeof(epccolevf)
                      : marker == EPCCOL_ITFLAGS ? sizeof(epccolitf)
                                                 : EPCCOL_RECSIZE;
  memcpy(rec, image, size);
  *off = at;
  return nullptr;
}

extern "C" epcstatvec *epccol_delete(epcregctx *ctx, const char *name, uint32_t kind,
                                     uint32_t marker, uint32_t *off) {
  if (ctx == nullptr) return epcstat_new(fam->noctx);
  const bool collection = !is_flags(marker);
  if (collection && (name == nullptr || name[0] == '\0')) return epcstat_new(EPCCOL_ST_NONAME);
  if (off == nullptr || *off == 0) return epcstat_new(EPCCOL_ST_NOOFFSET);
  uint8_t *rec = nullptr;
  epcstatvec *sv = epccol_find(ctx, name, kind, off, &marker, &rec);
  if (sv != nullptr) return epcstat_add(sv, EPCCOL_ST_DELETE);
  const uint32_t at = epcreg_offset_of(ctx, rec);
  if (collection) {
    // The flags records of every used entry go first, item flags before
    // event flags; freeing may remap, so the collection is read again by
    // its offset each time.
    for (uint32_t i = 0; i < EPCCOL_FACS; ++i) {
      sv = epccol_read(ctx, at, &rec);
      if (sv != nullptr) return epcstat_add(sv, EPCCOL_ST_DELETE);
      const epccolfac *e = &reinterpret_cast<const epccolrec *>(rec)->facs[i];
      if (epcget32(e->facnum) == 0) continue;
      // Both offsets are copied out before the first free, because e points into the mapping and
      // may be stale when the event flags record's turn comes.
      const uint32_t itoff = epcget32(e->itflags);
      const uint32_t evoff = epcget32(e->evflags);
      sv = delete_flags(ctx, name, kind, EPCCOL_ITFLAGS, itoff);
      if (sv == nullptr) sv = delete_flags(ctx, name, kind, EPCCOL_EVFLAGS, evoff);
      if (sv != nullptr) return epcstat_add(sv, EPCCOL_ST_DELETE);
    }
    // The collection goes last, as its entries hold the offsets the loop needs, and it is read
    // once more because the last free may have moved the mapping.
    sv = epccol_read(ctx, at, &rec);
    if (sv != nullptr) return epcstat_add(sv, EPCCOL_ST_DELETE);
  }
  sv = epcimfree_record(ctx, rec, EPCCOL_RECSIZE);
  return sv == nullptr ? nullptr : epcstat_add(sv, EPCCOL_ST_DELETE);
}

extern "C" epcstatvec *epccol_cancel(const char *name, uint32_t kind, uint32_t off, epcregctx *ctx) {
  const uint32_t filter = EPCCOL_ACTIVE;
  uint8_t *rec = nullptr;
  epcstatvec *sv = epccol_find(ctx, name, kind, &off, &filter, &rec);
  if (sv != nullptr) return sv;
  // Only the marker changes, directly in the shared mapping: the record and its flags records
  // stay, epccolused_next still returns it and epccolact_next no longer does.
  epcput32(rec, EPCCOL_ENDED);
  return nullptr;
}

// Product id and facility number must both match. The result 5 for an absent facility is one past
// the last entry, so it must be tested before it is used as an index into facs.
extern "C" int32_t epccolindex_of_fac(const epcfacrec *fac, const epccolrec *col) {
  for (uint32_t i = 0; i < EPCCOL_FACS; ++i) {
    if (epcget32(col->facs[i].prodid) == epcget32(fac->prodid) &&
        epcget32(col->facs[i].facnum) == epcget32(fac->facnum))
      return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(EPCCOL_FACS);
}
