// regid.dat: each facility's chain of head records and the detail record
// of each of its registration ids.
#include "trace/regid/registration_ids.h"

#include "core/utils/small_utils.h"

// Keeps a doubly linked chain of head records per facility, whose slots hold the file offsets of
// detail records, one for each registration id. A bit in a head's mask tells whether the slot is
// live, and offset 0 ends a chain in either direction. Adding finds the first head, refuses a
// duplicate, picks a free slot, and links the detail only after filling it in. Deleting walks the
// same chain, frees details and clears their bits, and can then unlink an emptied head. Taking a
// record may remap the file, so code keeps offsets and reads records again. Failures come back as
// status vectors that the receiver must free or pass on.
const epcregfam epcrid_family = {"EPC_REGID", "regid.dat", EPCRID_RECSIZE,
                                 EPCRID_ST_NOCTX, EPCRID_ST_OPEN, EPCRID_ST_CLOSE,
                                 EPCRID_ST_CREATE, EPCRID_ST_HEADER, EPCRID_ST_SETEXT,
                                 EPCRID_ST_READ, EPCRID_ST_NEXT, 0};

epcridctx epcgrid = {{nullptr, nullptr, 0, nullptr}, 0, 0, 0, -1, 0};

namespace {

const epcregfam *const fam = &epcrid_family;

// Keeps a null context null for the shared registry code instead of forming a member address from
// it.
epcregctx *reg(epcridctx *ctx) { return ctx == nullptr ? nullptr : &ctx->reg; }

epcridhead *as_head(uint8_t *r) { return reinterpret_cast<epcridhead *>(r); }
epcriddet *as_det(uint8_t *r) { return reinterpret_cast<epcriddet *>(r); }

// How many records the mapped file holds (and one more): no walk of a
// sound chain visits more heads or details than that.
uint32_t walk_limit(const epcridctx *ctx) {
  const uint32_t len = ctx->reg.maplen;
  // The length test keeps the unsigned subtraction from wrapping. Room for 10 whole records gives
  // 11, and a map no longer than the header gives 1.
  return (len > EPCIO_HDRSIZE ? (len - EPCIO_HDRSIZE) / EPCRID_RECSIZE : 0) + 1;
}

// A head of the facility at off: none, or 104 when the record there is not
// one (or the read's own failure).
// A chain that names no record is inconsistent too: its end is told by a
// next offset of 0, never by a failed read.
epcstatvec *read_link(epcridctx *ctx, uint32_t off, uint8_t **r) {
  epcstatvec *sv = epcrid_read(ctx, off, r);
  if (epcstat_first(sv) != EPC_ST_END) return sv;
  // Passed on unchanged, this status would look like the normal end of a walk: epcrid_check_dupl,
  // for one, would report no duplicate on a broken chain.
  epcstat_free(sv);
  return epcstat_new(EPCRID_ST_CHAIN);
}

epcstatvec *read_head(epcridctx *ctx, uint32_t off, uint32_t fac, uint8_t **r) {
  epcstatvec *sv = read_link(ctx, off, r);
  if (sv != nullptr) return sv;
  const epcridhead *h = as_head(*r);
  // Comparing the facility as well catches a link that leads into another facility's chain.
  if (epcget32(h->marker) != EPCRID_HEAD || epcget32(h->fac) != fac) {
    *r = nullptr;
    return epcstat_new(EPCRID_ST_CHAIN);
  }
  return nullptr;
}

// The detail's text (length-checked, since another process wrote it)
// equals text, case ignored.
bool text_is(const epcriddet *d, const char *text) {
  const uint32_t len = epcget32(d->len);
  // The lengths must agree first, so ABC does not match a stored ABCD, and the comparison stays
  // within the text field.
  return len <= EPCRID_TEXT_MAX && len == strlen(text) && lcmlcomp(d->text, text, len) == 0;
}

// Takes a new head record for the facility with the given previous head.
epcstatvec *new_head(epcridctx *ctx, uint32_t fac, uint32_t prev, uint32_t *off) {
  uint8_t *r = nullptr;
  epcstatvec *sv = epcrid_mread_header(ctx);
  if (sv == nullptr) sv = epciomfirst_free(&ctx->reg, EPCRID_RECSIZE, &r, EPCRID_HEAD);
  if (sv != nullptr) return sv;
  epcridhead *h = as_head(r);
  epcput32(h->fac, fac);
  epcput32(h->next, 0);
  // Only this side of the link is set here; the caller must set the previous head's next. A prev
  // of 0 makes this a first head.
  epcput32(h->prev, prev);
  // With no bit set, whatever the slots hold is ignored.
  epcput32(h->mask, 0);
  *off = epcreg_offset_of(&ctx->reg, r);
  return nullptr;
}

// Joins the neighbours of the empty head at off and frees it.
epcstatvec *unlink_head(epcridctx *ctx, uint32_t off, uint32_t fac) {
  uint8_t *r = nullptr;
  epcstatvec *sv = read_head(ctx, off, fac, &r);
  if (sv != nullptr) return sv;
  // Both links are copied out because r is reused for the neighbours. Removing B from the chain A,
  // B, C sets A's next to C and C's prev to A.
  const uint32_t next = epcget32(as_head(r)->next);
  const uint32_t prev = epcget32(as_head(r)->prev);
  if (prev != 0) {
    if ((sv = read_head(ctx, prev, fac, &r)) != nullptr) return sv;
    epcput32(as_head(r)->next, next);
  }
  if (next != 0) {
    if ((sv = read_head(ctx, next, fac, &r)) != nullptr) return sv;
    // When the first head goes, prev is 0 here, which turns the next head into the first one.
    epcput32(as_head(r)->prev, prev);
  }
  // r may point at a neighbour by now, so the head to be freed is fetched again.
  if ((sv = epcrid_read(ctx, off, &r)) != nullptr) return sv;
  return epcimfree_record(&ctx->reg, r, EPCRID_RECSIZE);
}

void clear_iteration(epcridctx *ctx) {
  ctx->cur_head = 0;
  ctx->next_head = 0;
  // epcrid_next_detail looks from the cursor plus one, so -1 makes slot 0 the first one examined.
  ctx->slot = -1;
  ctx->hops = 0;
}

}  // namespace

// The calls from here to epcrid_next bind the shared registry code to the regid.dat family and its
// status codes.
extern "C" epcstatvec *epcrid_open(epcridctx *ctx) { return epcreg_open(fam, reg(ctx)); }
extern "C" epcstatvec *epcrid_close(epcridctx *ctx) { return epcreg_close(fam, reg(ctx)); }
extern "C" epcstatvec *epcrid_create(epcridctx *ctx, uint32_t count) {
  return epcreg_create(fam, reg(ctx), count);
}
extern "C" epcstatvec *epcrid_mread_header(epcridctx *ctx) {
  return epcreg_mread_header(fam, reg(ctx));
}
extern "C" epcstatvec *epcrid_fread_header(epcridctx *ctx, epciohdr *copy) {
  return epcreg_fread_header(fam, reg(ctx), copy);
}
extern "C" epcstatvec *epcrid_set_extend(epcridctx *ctx, uint32_t count) {
  return epcreg_set_extend(fam, reg(ctx), count);
}
extern "C" epcstatvec *epcrid_read(epcridctx *ctx, uint32_t off, uint8_t **rec) {
  return epcreg_read(fam, reg(ctx), off, rec);
}
extern "C" epcstatvec *epcrid_next(epcridctx *ctx, uint8_t **rec) {
  return epcreg_next(fam, reg(ctx), rec);
}

extern "C" epcstatvec *epcrid_next_used(epcridctx *ctx, uint8_t **rec) {
  for (;;) {
    epcstatvec *sv = epcrid_next(ctx, rec);
    if (sv != nullptr) return sv;
    const epcridhead *h = as_head(*rec);
    // Details, free records and later heads are skipped, so a chain turns up once, through its
    // first head.
    if (epcget32(h->marker) == EPCRID_HEAD && epcget32(h->prev) == 0) return nullptr;
  }
}

extern "C" epcstatvec *epcrid_find_fac(epcridctx *ctx, uint32_t fac, uint32_t *firsthead,
                                       uint32_t *head) {
  *head = 0;
  if (ctx == nullptr) return epcstat_new(EPCRID_ST_NOCTX);
  uint8_t *r = nullptr;
  const uint32_t at = *firsthead;
  // The caller's offset is only a hint. It must fall on a record boundary and name a first head of
  // this facility; otherwise its error is dropped and the whole file is searched.
  if (at >= EPCIO_HDRSIZE && (at - EPCIO_HDRSIZE) % EPCRID_RECSIZE == 0) {
    epcstatvec *sv = read_head(ctx, at, fac, &r);
    if (sv == nullptr && epcget32(as_head(r)->prev) == 0) {
      *head = at;
      return nullptr;
    }
    epcstat_free(sv);
  }
  // Cleared so that the search starts at the beginning of the file, not after the hinted record.
  r = nullptr;
  for (;;) {
    epcstatvec *sv = epcrid_next_used(ctx, &r);
    // The end status is returned bare because it means the facility has no chain yet, which
    // epcrid_add_regid answers by making one. Real failures get the search code added.
    if (sv != nullptr)
      return epcstat_first(sv) == EPC_ST_END ? sv : epcstat_add(sv, EPCRID_ST_HEADSEARCH);
    if (epcget32(as_head(r)->fac) == fac) {
      *head = epcreg_offset_of(&ctx->reg, r);
      *firsthead = *head;
      return nullptr;
    }
  }
}

extern "C" epcstatvec *epcrid_next_detail(epcridctx *ctx, uint32_t *head, int32_t *cursor,
                                          uint8_t **det) {
  *det = nullptr;
  if (ctx == nullptr) return epcstat_new(EPCRID_ST_NOCTX);
  uint8_t *r = nullptr;
  epcstatvec *sv = read_link(ctx, *head, &r);
  if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_WALK);
  // The caller names no facility, so the starting head supplies it, and the details and later
  // heads must carry the same one.
  const uint32_t fac = epcget32(as_head(r)->fac);
  if (epcget32(as_head(r)->marker) != EPCRID_HEAD) return epcstat_new(EPCRID_ST_CHAIN);
  const uint32_t limit = walk_limit(ctx);
  for (uint32_t hops = 0;; ++hops) {
    const epcridhead *h = as_head(r);
    const uint32_t mask = epcget32(h->mask);
    // The cursor is the slot returned last. With mask 1010 in binary, a cursor of -1 yields slot
    // 1, then slot 3, and the next call moves on to the following head.
    for (int32_t s = *cursor + 1; s < static_cast<int32_t>(EPCRID_SLOTS); ++s) {
      if ((mask & (1u << s)) == 0) continue;
      *cursor = s;
      uint8_t *d = nullptr;
      sv = read_link(ctx, epcget32(h->slots[s]), &d);
      if (sv != nullptr)
        return epcstat_first(sv) == EPCRID_ST_CHAIN ? sv : epcstat_add(sv, EPCRID_ST_WALK);
      if (epcget32(as_det(d)->marker) != EPCRID_DETAIL || epcget32(as_det(d)->fac) != fac)
        return epcstat_new(EPCRID_ST_CHAIN);
      *det = d;
      return nullptr;
    }
    const uint32_t next = epcget32(h->next);
    if (next == 0) return epcstat_new(EPC_ST_END);
    // A loop in the next links through heads without live slots would otherwise keep this walk
    // going forever.
    if (hops >= limit) return epcstat_new(EPCRID_ST_CHAIN);
    sv = read_head(ctx, next, fac, &r);
    if (sv != nullptr)
      return epcstat_first(sv) == EPCRID_ST_CHAIN ? sv : epcstat_add(sv, EPCRID_ST_WALK);
    *head = next;
    *cursor = -1;
  }
}

extern "C" epcstatvec *epcrid_check_dupl(epcridctx *ctx, uint32_t head, uint32_t item,
                                         uint32_t value, uint32_t prodid, uint32_t facnum,
                                         const char *text) {
  // head is this function's own copy, so the walk leaves the caller's at the first head, where the
  // search for a free slot has to begin.
  int32_t cursor = -1;
  const uint32_t limit = walk_limit(ctx);
  for (uint32_t seen = 0;; ++seen) {
    uint8_t *d = nullptr;
    epcstatvec *sv = epcrid_next_detail(ctx, &head, &cursor, &d);
    if (epcstat_first(sv) == EPC_ST_END) {
      epcstat_free(sv);
      return nullptr;
    }
    if (sv != nullptr) return sv;
    // epcrid_next_detail starts its hop count afresh on each call, so a loop of heads with live
    // details has to be caught by counting details here.
    if (seen >= limit) return epcstat_new(EPCRID_ST_CHAIN);
    const epcriddet *e = as_det(d);
    // The same text under another item, value, product or facility number is not a duplicate.
    if (epcget32(e->item) == item && epcget32(e->value) == value &&
        epcget32(e->prodid) == prodid && epcget32(e->facnum) == facnum && text_is(e, text))
      return epcstat_new(EPCRID_ST_DUPLICATE);
  }
}

extern "C" epcstatvec *epcrid_find_free_slot(epcridctx *ctx, uint32_t *head, int32_t *slot) {
  *slot = -1;
  uint8_t *r = nullptr;
  epcstatvec *sv = read_link(ctx, *head, &r);
  if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_NOSLOT);
  const uint32_t fac = epcget32(as_head(r)->fac);
  const uint32_t limit = walk_limit(ctx);
  for (uint32_t hops = 0;; ++hops) {
    const uint32_t mask = epcget32(as_head(r)->mask);
    // Complementing the mask turns free slots into set bits: binary 0111 has slots 0 to 2 taken
    // and slot 3 as the lowest free one.
    if (mask != EPCIO_FULLMASK) {
      *slot = epcioffs(~mask);
      return nullptr;
    }
    const uint32_t next = epcget32(as_head(r)->next);
    if (next == 0) break;
    if (hops >= limit) return epcstat_add(epcstat_new(EPCRID_ST_CHAIN), EPCRID_ST_NOSLOT);
    sv = read_head(ctx, next, fac, &r);
    if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_NOSLOT);
    *head = next;
  }
  // Every head is full: a new one joins the end of the chain.
  const uint32_t last = *head;
  uint32_t added = 0;
  sv = new_head(ctx, fac, last, &added);
  // new_head may have remapped the file, so the old last head is read again before its next is
  // set. Until then a walk from the first head does not reach the new one.
  if (sv == nullptr) sv = read_head(ctx, last, fac, &r);
  if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_NOSLOT);
  epcput32(as_head(r)->next, added);
  *head = added;
  *slot = 0;
  return nullptr;
}

extern "C" epcstatvec *epcrid_add_regid(epcridctx *ctx, uint32_t fac, uint32_t *firsthead,
                                        uint32_t item, uint32_t value, uint32_t prodid,
                                        uint32_t facnum, const char *text, uint32_t *detoff,
                                        uint8_t **det) {
  *det = nullptr;
  *detoff = 0;
  if (ctx == nullptr) return epcstat_new(EPCRID_ST_NOCTX);
  if (text == nullptr || text[0] == '\0' || strnlen(text, EPCRID_TEXT_MAX + 1) > EPCRID_TEXT_MAX)
    return epcstat_new(EPCRID_ST_TEXT);
  uint32_t head = 0;
  int32_t slot = 0;
  epcstatvec *sv = epcrid_find_fac(ctx, fac, firsthead, &head);
  // No chain yet: the new head is empty, so there is no duplicate to look for and slot 0 is free.
  if (epcstat_first(sv) == EPC_ST_END) {
    epcstat_free(sv);
    sv = new_head(ctx, fac, 0, &head);
    if (sv == nullptr) *firsthead = head;
  } else if (sv == nullptr) {
    // Checked before a slot is sought, so a refused duplicate cannot leave an extra head on the
    // chain.
    sv = epcrid_check_dupl(ctx, head, item, value, prodid, facnum, text);
    // This may move head along to a later or newly added head; firsthead keeps naming the start of
    // the chain.
    if (sv == nullptr) sv = epcrid_find_free_slot(ctx, &head, &slot);
    // The slot indexes the array and shifts the mask bit below, so one outside the head's slots
    // must be refused.
    if (sv == nullptr && (slot < 0 || slot >= static_cast<int32_t>(EPCRID_SLOTS)))
      sv = epcstat_new(EPCRID_ST_NOSLOT);
  }
  if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_STORE);
  uint8_t *r = nullptr;
  sv = epciomfirst_free(&ctx->reg, EPCRID_RECSIZE, &r, EPCRID_DETAIL);
  if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_STORE);
  // Kept as an offset because the pointer may not outlive a remapping.
  const uint32_t off = epcreg_offset_of(&ctx->reg, r);
  epcriddet *d = as_det(r);
  const size_t len = strlen(text);
  epcput32(d->fac, fac);
  epcput32(d->len, static_cast<uint32_t>(len));
  epcput32(d->item, item);
  epcput32(d->value, value);
  epcput32(d->prodid, prodid);
  epcput32(d->facnum, facnum);
  memcpy(d->text, text, len);
  d->text[len] = '\0';
  // Taking the detail may have remapped the file: the head is read again.
  sv = epcrid_read(ctx, head, &r);
  if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_STORE);
  epcridhead *h = as_head(r);
  // The offset goes in before its mask bit, because walks follow a slot only when its bit is set.
  epcput32(h->slots[slot], off);
  epcput32(h->mask, epcget32(h->mask) | (1u << slot));
  // Fetched anew for the caller; the pointer leads into the mapping, so a later step that remaps
  // the file can invalidate it, while detoff stays usable.
  sv = epcrid_read(ctx, off, det);
  if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_STORE);
  *detoff = off;
  return nullptr;
}

extern "C" epcstatvec *epcrid_del_regid_det(epcridctx *ctx, uint32_t *head, uint32_t prodid,
                                            uint32_t facnum, const char *text, uint32_t *removed) {
  *removed = 0;
  int32_t cursor = -1;
  const uint32_t limit = walk_limit(ctx);
  for (uint32_t seen = 0;; ++seen) {
    uint8_t *d = nullptr;
    epcstatvec *sv = epcrid_next_detail(ctx, head, &cursor, &d);
    if (epcstat_first(sv) == EPC_ST_END) {
      // Without a text every detail is gone; with one, it was not there.
      if (text == nullptr) {
        epcstat_free(sv);
        return nullptr;
      }
      return sv;
    }
    if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_DELDET);
    if (seen >= limit) return epcstat_add(epcstat_new(EPCRID_ST_CHAIN), EPCRID_ST_DELDET);
    const epcriddet *e = as_det(d);
    // A null text matches each detail regardless of product id and facility number; with a text,
    // all three must agree.
    if (text != nullptr && !(epcget32(e->prodid) == prodid && epcget32(e->facnum) == facnum &&
                             text_is(e, text)))
      continue;
    const uint32_t off = epcreg_offset_of(&ctx->reg, d);
    sv = epcimfree_record(&ctx->reg, d, EPCRID_RECSIZE);
    uint8_t *r = nullptr;
    // The walk has moved head to the record that holds this detail, so this is the mask to change.
    if (sv == nullptr) sv = epcrid_read(ctx, *head, &r);
    if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_DELDET);
    epcridhead *h = as_head(r);
    // The cursor still names the slot just returned: with cursor 3, binary 1010 becomes 0010. It
    // is not reset, so a delete-all walk goes on behind the freed slot.
    epcput32(h->mask, epcget32(h->mask) & ~(1u << cursor));
    // Only a deletion by text reports an offset; without one, removed stays 0.
    if (text != nullptr) {
      *removed = off;
      return nullptr;
    }
  }
}

extern "C" epcstatvec *epcrid_del_regid(epcridctx *ctx, uint32_t fac, uint32_t firsthead,
                                        uint32_t prodid, uint32_t facnum, const char *text,
                                        uint32_t *removed) {
  *removed = 0;
  if (ctx == nullptr) return epcstat_new(EPCRID_ST_NOCTX);
  uint32_t head = 0;
  // firsthead is a local copy, so a corrected offset found by the search does not reach the
  // caller.
  epcstatvec *sv = epcrid_find_fac(ctx, fac, &firsthead, &head);
  if (sv == nullptr) sv = epcrid_del_regid_det(ctx, &head, prodid, facnum, text, removed);
  if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_DELETE);
  // Empty heads leave their chain, from the one the detail walk stopped
  // at; a head alone in its chain stays when a single id was deleted.
  const uint32_t limit = walk_limit(ctx);
  for (uint32_t hops = 0; head != 0; ++hops) {
    if (hops >= limit) return epcstat_add(epcstat_new(EPCRID_ST_CHAIN), EPCRID_ST_DELETE);
    uint8_t *r = nullptr;
    sv = read_head(ctx, head, fac, &r);
    if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_DELETE);
    const epcridhead *h = as_head(r);
    // Read before unlink_head frees the record it comes from.
    const uint32_t next = epcget32(h->next);
    if (epcget32(h->mask) != 0) {
      head = next;
      continue;
    }
    // Keeping the sole head lets a first-head offset stored elsewhere for this chain go on naming
    // a head.
    if (text != nullptr && epcget32(h->prev) == 0 && next == 0) break;
    sv = unlink_head(ctx, head, fac);
    if (sv != nullptr) return epcstat_add(sv, EPCRID_ST_DELETE);
    // Deleting one id can empty only one head, so a single unlink is enough.
    if (text != nullptr) break;
    head = next;
  }
  return nullptr;
}

extern "C" epcstatvec *epcrid_del_all_regid(epcridctx *ctx, uint32_t fac, uint32_t *firsthead) {
  uint32_t removed = 0;
  // The null text selects all ids, so the two zeros are not compared. A null firsthead becomes 0,
  // which makes epcrid_find_fac search the file.
  epcstatvec *sv = epcrid_del_regid(ctx, fac, firsthead == nullptr ? 0 : *firsthead, 0, 0,
                                    nullptr, &removed);
  // Cleared only on success; after a failure the caller still has the offset.
  if (sv == nullptr && firsthead != nullptr) *firsthead = 0;
  return sv;
}

// Returns one detail per call and keeps the position in the context, so a context carries one
// iteration at a time. A null *det starts over; passing back the detail returned last continues.
// The end and errors leave *det null, so calling once more with it would begin again.
extern "C" epcstatvec *epcrid_get_regid(epcridctx *ctx, uint32_t fac, uint32_t firsthead,
                                        uint8_t **det) {
  if (ctx == nullptr) {
    *det = nullptr;
    return epcstat_new(EPCRID_ST_NOCTX);
  }
  if (*det == nullptr) {
    clear_iteration(ctx);
    // Remembered for the whole iteration, later calls using this value and not their argument; 0
    // walks the chains of all facilities.
    ctx->fac = fac;
  } else if (ctx->cur_head == 0 && ctx->next_head == 0) {
    *det = nullptr;
    return epcstat_new(EPC_ST_END);  // the iteration has ended
  }
  *det = nullptr;
  for (;;) {
    epcstatvec *sv = nullptr;
    if (ctx->cur_head == 0) {
      if (ctx->fac != 0) {
        uint32_t remembered = firsthead;
        sv = epcrid_find_fac(ctx, ctx->fac, &remembered, &ctx->cur_head);
        // With one facility the walk ends with its chain: next_head marks
        // that the chain has been entered.
        ctx->next_head = ctx->cur_head;
      } else {
        // The next first head of the file after the one walked last.
        uint8_t *r = nullptr;
        // next_head stays at the first head while cur_head moves along the chain. If a chain
        // starts at record 2 and continues at record 9, the scan resumes after 2, so a chain
        // starting at 5 is not missed.
        if (ctx->next_head != 0) sv = epcrid_read(ctx, ctx->next_head, &r);
        if (sv == nullptr) sv = epcrid_next_used(ctx, &r);
        if (sv == nullptr) ctx->cur_head = ctx->next_head = epcreg_offset_of(&ctx->reg, r);
      }
      ctx->slot = -1;
      if (sv != nullptr) {
        clear_iteration(ctx);
        return sv;
      }
    }
    // A pass either returns a detail or finishes a chain, and each of these accounts for a record
    // of its own. Ten records thus need at most ten passes, within the limit of 11; going beyond
    // it means the links loop.
    if (ctx->hops++ >= walk_limit(ctx)) {
      clear_iteration(ctx);
      return epcstat_new(EPCRID_ST_CHAIN);
    }
    sv = epcrid_next_detail(ctx, &ctx->cur_head, &ctx->slot, det);
    if (sv == nullptr) return nullptr;
    // For a single facility the end of its chain ends the iteration; for all facilities it only
    // leads to the next chain.
    if (epcstat_first(sv) != EPC_ST_END || ctx->fac != 0) {
      clear_iteration(ctx);
      return sv;
    }
    epcstat_free(sv);
    // Zero makes the next pass look for another first head, from the place next_head still marks.
    ctx->cur_head = 0;
  }
}
