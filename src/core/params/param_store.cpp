// The value store: a hash of parameter records by name, each with its
// value occurrences in stored order, and the rules by which a new value
// replaces, joins or is refused next to earlier ones.
#include <cstring>

#include "core/params/param_internal.h"

namespace {

// Keeps parameter values in memory: a hash leads from a name to its record, and the record heads a
// list of value occurrences. A second list, p->recs_lrmpctx, owns the records; hash entries own
// just their copy of the name and point at the record. lrmppcr must make the hash before lrmppin
// can store anything, lrmpgvo reads occurrences back, and lrmppde releases everything. In an
// occurrence list the first element's prev points to the last one, which makes appending quick, so
// code that changes the list must keep that link right.
lrmpctx *priv(lrmctx *ctx) { return ctx->pcxp_lrmctx; }

// Equal qualifiers (or source-file names): both null, or equal texts.
bool lrmsameq(lrmpctx *p, const char *a, const char *b) {
  // If just one of the two is null they differ, so an unqualified value does not match a qualified
  // one.
  if (a == nullptr || b == nullptr) return a == b;
  return lrmpcmp(p, a, b, 1) == 0;
}

// The entry of name in its bucket, with the bucket; exact bytes or, outside
// single-byte mode, the linguistic exact comparison.
lrmphe *lrmphfind(lrmctx *ctx, const char *name, bool linguistic, lrmphe ***bucket) {
  // Callers check beforehand that the hash exists and that name is not null; neither is tested
  // here.
  lrmpctx *p = priv(ctx);
  int32_t st = 0;
  const uint32_t h = lrmphhv(name, p->hash_lrmpctx->nbuckets_lrmph, &st);
  *bucket = &p->hash_lrmpctx->buckets_lrmph[h];
  for (lrmphe *e = **bucket; e != nullptr; e = e->next_lrmphe) {
    const bool eq = linguistic && !lrmsingle(p) ? lrmpcmp(p, e->name_lrmphe, name, 1) == 0
                                                : std::strcmp(e->name_lrmphe, name) == 0;
    if (eq) return e;
  }
  return nullptr;
}

}  // namespace

extern "C" uint32_t lrmphhv(const char *name, uint32_t nbuckets, int32_t *status) {
  if (name == nullptr || nbuckets == 0) {
    *status = 1;
    return 0;
  }
  uint32_t h = 0;
  for (const auto *c = reinterpret_cast<const unsigned char *>(name); *c != 0; c++) {
    // For "ab" this gives 97, then 97 * 4 + 98 = 486, which is bucket 86 of 100.
    h = h * 4 + *c;
    const uint32_t g = h & 0x0F000000u;
    // Folds the bits above the low 24 back into the bottom and clears them. As h stays below 2^24
    // after each round, the next multiplication cannot overflow 32 bits.
    if (g != 0) h = (h ^ (g >> 24)) & 0x00FFFFFFu;
  }
  *status = 0;
  return h % nbuckets;
}

extern "C" int32_t lrmphcr(lrmctx *ctx, uint32_t n) {
  lrmpctx *p = priv(ctx);
  auto *t = static_cast<lrmph *>(lrmpalloc(p, sizeof(lrmph), "lrmph.c", 60));
  auto *b = static_cast<lrmphe **>(lrmpalloc(p, sizeof(lrmphe *) * n, "lrmph.c", 66));
  if (t == nullptr || b == nullptr) {
    lrmpfree(p, t);
    lrmpfree(p, b);
    return 1;
  }
  // Empty buckets must be null, since lookups and insertion test for that.
  std::memset(b, 0, sizeof(lrmphe *) * n);
  t->nbuckets_lrmph = n;
  t->buckets_lrmph = b;
  p->hash_lrmpctx = t;
  return 0;
}

extern "C" int32_t lrmphde(lrmctx *ctx) {
  lrmpctx *p = priv(ctx);
  lrmph *t = p->hash_lrmpctx;
  if (t == nullptr) return 4;
  for (uint32_t i = 0; i < t->nbuckets_lrmph; i++) {
    lrmphe *e = t->buckets_lrmph[i];
    while (e != nullptr) {
      lrmphe *next = e->next_lrmphe;
      // The entry's record is not released here; it belongs to the record list that lrmppde walks.
      lrmpfree(p, e->name_lrmphe);
      lrmpfree(p, e);
      e = next;
    }
  }
  lrmpfree(p, t->buckets_lrmph);
  lrmpfree(p, t);
  p->hash_lrmpctx = nullptr;
  return 0;
}

extern "C" int32_t lrmphin(lrmctx *ctx, const char *name, lrmprec *data) {
  lrmpctx *p = priv(ctx);
  if (p->hash_lrmpctx == nullptr) return 4;
  if (name == nullptr) return 1;
  lrmphe **bucket;
  // A name already present is refused with 5; lrmphcv is the way to change its record.
  if (lrmphfind(ctx, name, true, &bucket) != nullptr) return 5;
  auto *e = static_cast<lrmphe *>(lrmpalloc(p, sizeof(lrmphe), "lrmph.c", 140));
  char *copy = e != nullptr ? lrmpstrdup(p, name, std::strlen(name), "lrmph.c", 146) : nullptr;
  if (copy == nullptr) {
    lrmpfree(p, e);
    return 2;
  }
  *e = lrmphe{copy, data, nullptr, nullptr};
  // The tail pointer is kept up to date in the bucket's first entry alone, so new entries go in
  // through that one and the chain keeps insertion order.
  if (*bucket == nullptr) {
    *bucket = e;
  } else {
    (*bucket)->tail_lrmphe->next_lrmphe = e;
  }
  (*bucket)->tail_lrmphe = e;
  return 0;
}

extern "C" int32_t lrmphse(lrmctx *ctx, const char *name, lrmprec **data) {
  lrmpctx *p = priv(ctx);
  if (p->hash_lrmpctx == nullptr) return 4;
  if (name == nullptr) return 1;
  lrmphe **bucket;
  lrmphe *e = lrmphfind(ctx, name, false, &bucket);
  // *data is left untouched here, and lrmppin relies on its null record pointer staying null for a
  // new name.
  if (e == nullptr) return 3;
  *data = e->data_lrmphe;
  return 0;
}

extern "C" int32_t lrmphcv(lrmctx *ctx, const char *name, lrmprec *data) {
  lrmpctx *p = priv(ctx);
  if (p->hash_lrmpctx == nullptr) return 4;
  if (name == nullptr) return 1;
  lrmphe **bucket;
  lrmphe *e = lrmphfind(ctx, name, true, &bucket);
  if (e == nullptr) return 3;
  // Just the pointer is exchanged; the record held before is not released.
  e->data_lrmphe = data;
  return 0;
}

extern "C" int32_t lrmppcr(lrmctx *ctx) {
  lrmpctx *p = priv(ctx);
  // A second creation is refused, as it would lose the hash already in use.
  if (p->hash_lrmpctx != nullptr) return 2;
  return lrmphcr(ctx, LRMPH_NBUCKETS) == 0 ? 0 : 1;
}

// Releases an occurrence with the qualifier, file name and value it owns. It does not repair the
// list, so the caller must unlink the occurrence or be discarding the whole list.
extern "C" void lrmpfocc(lrmpctx *p, lrmpocc *o) {
  lrmpfree(p, o->qual_lrmpocc);
  lrmpfree(p, o->file_lrmpocc);
  lrmpfree(p, o->value_lrmpocc);
  lrmpfree(p, o);
}

extern "C" int32_t lrmppde(lrmctx *ctx) {
  lrmpctx *p = priv(ctx);
  lrmprl *cell = p->recs_lrmpctx;
  while (cell != nullptr) {
    lrmprec *rec = cell->rec_lrmprl;
    lrmpocc *o = rec->first_lrmprec;
    while (o != nullptr) {
      // The link has to be read before the occurrence is released.
      lrmpocc *next = o->next_lrmpocc;
      lrmpfocc(p, o);
      o = next;
    }
    // The record's name and the name in the hash entry are separate copies, so each is released in
    // its own place.
    lrmpfree(p, rec->name_lrmprec);
    lrmpfree(p, rec);
    lrmprl *next = cell->next_lrmprl;
    lrmpfree(p, cell);
    cell = next;
  }
  p->recs_lrmpctx = nullptr;
  // A hash that was never made is no failure here: the result is 0 either way.
  return lrmphde(ctx) == 4 ? 0 : 0;
}

extern "C" int32_t lrmppin(lrmctx *ctx, char *qual, uint8_t origin, const char *file,
                           uint32_t filelen, void *value, const lrmpd *pd, const lrmbeh *beh,
                           int32_t cont) {
  lrmpctx *p = priv(ctx);
  lrmprec *rec = nullptr;
  const int32_t st = lrmphse(ctx, pd->name_lrmpd, &rec);
  if (st == 1 || st == 4) return 1;
  const bool exists = st == 0;
  // A multi-valued parameter skips the replacement rules when the value continues a list or
  // LRMB_MULTIADD is set; the new occurrence then simply joins the others.
  const bool append = exists && (pd->flag_lrmpd & LRMPD_MULTI) != 0 &&
                      (cont != 0 || (beh->flag_lrmbeh & LRMB_MULTIADD) != 0);
  if (exists && !append) {
    // Which occurrences with the same qualifier go, or whether the new
    // value is refused or dropped.
    bool any = false, keep = false;
    // This pass just decides and changes nothing, so a refusal leaves the stored values as they
    // were.
    for (lrmpocc *o = rec->first_lrmprec; o != nullptr; o = o->next_lrmpocc) {
      if (!lrmsameq(p, o->qual_lrmpocc, qual)) continue;
      bool replace;
      // A value from another kind of source replaces the earlier one, and computed, default and
      // value-routine origins (6 to 8) replace even their own kind.
      if (o->origin_lrmpocc != origin || origin >= LRMO_COMPUTED) {
        replace = true;
      } else if (origin == LRMO_FILE && !lrmsameq(p, o->file_lrmpocc, file)) {
        // A different file overrides the earlier one; a repeat within the same file goes on to the
        // behaviour bits.
        replace = true;
      } else if (origin == LRMO_STRING && (beh->flag_lrmbeh & LRMB_CHECKSTR) == 0) {
        replace = true;
      } else if ((beh->flag_lrmbeh & LRMB_REPLACE) != 0) {
        replace = true;
      } else if ((beh->flag_lrmbeh & LRMB_KEEP) != 0) {
        replace = false;
        keep = true;
      } else {
        // With neither LRMB_REPLACE nor LRMB_KEEP, a repeat is an error, and the caller still owns
        // qual and value.
        lrmpert(ctx, LRMERR_TWICE, pd->name_lrmpd, std::strlen(pd->name_lrmpd));
        return LRMERR_TWICE;
      }
      any = any || replace;
    }
    if (!any || keep) {
      // Dropping the value counts as success, so the store releases qual and value as it would
      // have taken them over.
      lrmpfree(p, qual);
      lrmpfree(p, value);
      return 0;
    }
    // Unlink and release the replaced ones.
    lrmpocc *o = rec->first_lrmprec;
    lrmpocc *kept = nullptr, *last = nullptr;
    while (o != nullptr) {
      lrmpocc *next = o->next_lrmpocc;
      if (lrmsameq(p, o->qual_lrmpocc, qual)) {
        lrmpfocc(p, o);
      } else {
        // The survivors are relinked from scratch; clearing next makes sure that the last one ends
        // the list. With qualifiers a, b, a and a new value for a, just the middle one remains.
        o->next_lrmpocc = nullptr;
        if (kept == nullptr) kept = o; else { last->next_lrmpocc = o; o->prev_lrmpocc = last; }
        last = o;
      }
      o = next;
    }
    // Restores the link from the first element to the last; a single survivor points to itself.
    if (kept != nullptr) kept->prev_lrmpocc = last;
    rec->first_lrmprec = kept;
  }
  auto *occ = static_cast<lrmpocc *>(lrmpalloc(p, sizeof(lrmpocc), "lrmpp.c", 510));
  lrmprec *newrec = nullptr;
  char *name = nullptr;
  char *fcopy = nullptr;
  bool failed = occ == nullptr;
  if (!failed && rec == nullptr) {
    newrec = static_cast<lrmprec *>(lrmpalloc(p, sizeof(lrmprec), "lrmpp.c", 523));
    name = newrec != nullptr ? lrmpstrdup(p, pd->name_lrmpd, std::strlen(pd->name_lrmpd),
                                          "lrmpp.c", 540)
                             : nullptr;
    failed = name == nullptr;
  }
  if (!failed && file != nullptr) {
    fcopy = lrmpstrdup(p, file, filelen, "lrmpp.c", 566);
    failed = fcopy == nullptr;
  }
  // All copies are made before anything is linked, so one exit can undo them. qual and value are
  // not released and stay with the caller.
  if (failed) {
    lrmpfree(p, occ);
    lrmpfree(p, newrec);
    lrmpfree(p, name);
    lrmpfree(p, fcopy);
    return LRMERR_NOMEM;
  }
  *occ = lrmpocc{qual, fcopy, file != nullptr ? filelen : 0, value, nullptr, occ, origin,
                 pd->type_lrmpd};
  if (rec == nullptr) {
    newrec->name_lrmprec = name;
    // The occurrence was set up with prev pointing to itself, which is the correct form for a list
    // of one.
    newrec->first_lrmprec = occ;
    auto *cell = static_cast<lrmprl *>(lrmpalloc(p, sizeof(lrmprl), "lrmpp.c", 630));
    // The list cell is allocated before the name enters the hash, so a failure of either leaves no
    // hash entry pointing at a released record.
    if (cell == nullptr || lrmphin(ctx, name, newrec) != 0) {
      lrmpfree(p, cell);
      occ->qual_lrmpocc = nullptr;  // the caller still owns qual and value
      occ->value_lrmpocc = nullptr;
      lrmpfocc(p, occ);
      lrmpfree(p, name);
      lrmpfree(p, newrec);
      return 1;
    }
    *cell = lrmprl{newrec, p->recs_lrmpctx};
    p->recs_lrmpctx = cell;
    return 0;
  }
  // The list is empty when the replacement above removed every occurrence; the record itself stays
  // in the hash and is used again.
  if (rec->first_lrmprec == nullptr) {
    rec->first_lrmprec = occ;
  } else {
    // The first element's prev gives the last occurrence without a walk, and is then moved on to
    // the new one.
    lrmpocc *lastocc = rec->first_lrmprec->prev_lrmpocc;
    lastocc->next_lrmpocc = occ;
    occ->prev_lrmpocc = lastocc;
    rec->first_lrmprec->prev_lrmpocc = occ;
  }
  return lrmphcv(ctx, pd->name_lrmpd, rec) == 0 ? 0 : 1;
}

extern "C" lrmpocc *lrmpgvo(lrmctx *ctx, const char *qual, const char *name, uint32_t index,
                            int32_t *status) {
  lrmprec *rec = nullptr;
  const int32_t st = lrmphse(ctx, name, &rec);
  if (st == 4 || st == 1) {
    *status = 1;
    return nullptr;
  }
  // A record left without occurrences is treated like an unknown name.
  if (st != 0 || rec->first_lrmprec == nullptr) {
    *status = LRMERR_UNKNOWN;
    return nullptr;
  }
  uint32_t n = 0;
  for (lrmpocc *o = rec->first_lrmprec; o != nullptr; o = o->next_lrmpocc) {
    if (qual != nullptr && (o->qual_lrmpocc == nullptr || std::strcmp(o->qual_lrmpocc, qual) != 0))
      continue;
    // The index counts matching occurrences alone: with qualifiers a, b, a, asking for "a" and
    // index 1 gives the third. The result still belongs to the store and must not be released by
    // the caller.
    if (n++ == index) {
      *status = 0;
      return o;
    }
  }
  *status = LRMERR_NOOCC;
  return nullptr;
}
