// LOB buffering (see lob_buffering.h). Errors of the operations are raised
// in the generic context; errors of a page transfer come back as numbers.
#include "objects/datatypes/lob_buffering.h"

#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "kernel/heap/heap.h"
#include "nls/boot/nls_bytes.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/charsets/charset_object.h"

namespace {

[[noreturn]] void raise(kgsmp* ctx, int32_t err) { kgesec0(ctx, ctx->kgefac, err); }
[[noreturn]] void internal(kgsmp* ctx, const char* name) { kgesin(ctx, ctx->kgefac, name, 0); }

const kolbsc& services(kgsmp* ctx) {
  const auto* pg = static_cast<const kolbpg*>(ctx->kolbpga);
  if (pg == nullptr || pg->flgkolbpg != 1 || pg->cstkolbpg == nullptr) internal(ctx, "kolb_noswitch");
  return pg->cstkolbpg->csfkolbst;
}

// The recency list.
void unlink(kolbb* s) {
  s->lprkolbb->lnxkolbb = s->lnxkolbb;
  s->lnxkolbb->lprkolbb = s->lprkolbb;
}
void to_most_recent(kolbb* head, kolbb* s) {
  if (head->lprkolbb == s) return;
  unlink(s);
  s->lnxkolbb = head;
  s->lprkolbb = head->lprkolbb;
  head->lprkolbb->lnxkolbb = s;
  head->lprkolbb = s;
}
void to_least_recent(kolbb* head, kolbb* s) {
  if (head->lnxkolbb == s) return;
  unlink(s);
  s->lprkolbb = head;
  s->lnxkolbb = head->lnxkolbb;
  head->lnxkolbb->lprkolbb = s;
  head->lnxkolbb = s;
}

const uint8_t* lob_id(const kollloc* loc) { return loc + KOLB_LOBID_AT; }
bool same_lob(const kolbb* s, const kollloc* loc) { return memcmp(s->lidkolbb, lob_id(loc), KOLB_LOBID) == 0; }
bool same_snapshot(const kolbb* s, const uint8_t* snap) { return memcmp(s->snpkolbb, snap, KOLL_SNAPSHOT_SIZE) == 0; }
bool has(const kolbb* s, unsigned bits) { return (s->flgkolbb & bits) != 0; }

bool usable(const kolbus* bus) {
  return bus != nullptr && bus->flgkolbus == 1 && bus->bplkolbus != nullptr && bus->lrukolbus != nullptr;
}

// A page that lost its place: not found again, replaced first. A page that
// holds buffered writes keeps them until a flush has written them.
void invalidate(kolbb* head, kolbb* s) {
  if (has(s, KOLBB_MODIFIED)) return;
  s->flgkolbb |= KOLBB_INVALID;
  s->blnkolbb = -1;
  to_least_recent(head, s);
}

// What one buffered call knows of its LOB and the pool's geometry.
struct lob_call {
  kollloc* loc;
  uint16_t width;     // bytes of a LOB character (w)
  uint16_t client;    // bytes of a client character (c)
  uint16_t csid;      // the LOB's character set (0 for a BLOB)
  uint8_t form;       // character-set form of the transfer
  int noconv;         // 1: bytes are copied, 0: converted
  lxglo* glo;         // globalization context of a conversion
  const uint8_t* lcs; // the LOB's character-set object (conversion only)
  const uint8_t* ccs; // the client's character-set object (conversion only)
  uint32_t page;      // usable bytes of a page: whole characters
  uint32_t chars;     // characters of a page
};

// The pool of the call, created through the provider when the session has
// none; a pool without slots or pages is not used.
kolbus* pool_of(kgsmp* ctx, void* lctx, kolbus* bus) {
  if (!usable(bus)) services(ctx).usikolbsc(lctx, KOLB_PAGESIZE, KOLB_PAGES, &bus);
  if (!usable(bus) || bus->bmckolbus == 0 || bus->bszkolbus == 0) raise(ctx, KOLB_E_NOSLOT);
  return bus;
}

void set_geometry(kgsmp* ctx, const kolbus* bus, lob_call* c) {
  c->chars = bus->bszkolbus / c->width;
  c->page = c->chars * c->width;
  if (c->chars == 0) raise(ctx, KOLB_E_NOSLOT);
}

uint16_t at_least_one(uint16_t w) { return w != 0 ? w : 1; }

// Character-set set-up of a read or write of the locator.
void prepare(kgsmp* ctx, void* lctx, const kolbus* bus, kollloc* loc, uint16_t dty, lob_call* c) {
  c->loc = loc;
  c->width = 1;
  c->client = 1;
  c->csid = 0;
  c->form = 0;
  c->noconv = 1;
  c->glo = nullptr;
  c->lcs = c->ccs = nullptr;
  if (dty == KOLB_CLOB) {
    uint16_t ccsid = 0;
    uint16_t cwidth = 0;
    services(ctx).gxkolbsc(lctx, &c->glo, &ccsid, &c->form, &cwidth);
    c->width = at_least_one(kollgchw(ctx, loc));
    c->client = at_least_one(cwidth);
    c->csid = kollgcid(ctx, loc);
    c->noconv = ccsid == c->csid && c->client == c->width;
    if (!c->noconv) {
      if (c->glo == nullptr || (c->ccs = lxhci2h(ccsid, c->glo)) == nullptr) internal(ctx, "kolbread_bcshnd");
      if ((c->lcs = lxhci2h(c->csid, c->glo)) == nullptr) internal(ctx, "kolbread_lcshnd");
      memset(&c->glo->lxglonst, 0, sizeof c->glo->lxglonst);
    }
  }
  set_geometry(ctx, bus, c);
}

// The pool of a read or write, refusing an amount above its sixteen pages.
kolbus* pool_for(kgsmp* ctx, void* lctx, kolbus* state, kolblen amount) {
  kolbus* bus = pool_of(ctx, lctx, state);
  if (amount > static_cast<uint64_t>(KOLB_PAGES) * bus->bszkolbus) raise(ctx, KOLB_E_TOOBIG);
  return bus;
}

// Sets up a read or write and checks the caller's buffer: false, with the
// amount 0, when nothing is to be moved.
bool begin(kgsmp* ctx, void* lctx, const kolbus* bus, kollloc* loc, uint16_t dty, kolblen* amount, kolblen buflen,
           lob_call* c) {
  prepare(ctx, lctx, bus, loc, dty, c);
  const uint64_t needed = static_cast<uint64_t>(c->client) * *amount;
  if (buflen < needed) raise(ctx, KOLB_E_BUFSHORT);
  if (needed == 0) *amount = 0;
  return needed != 0;
}

// Where a read or write stands, in characters.
struct progress {
  uint32_t left;  // still to move
  uint32_t done;  // moved
  kolboff off;    // offset of the next character
  void advance(uint32_t chars) {
    done += chars;
    left -= chars;
    off += chars;
  }
};

// Fills the bytes of a partial page past its data with the LOB's pad
// character (zero bytes for a BLOB or when nothing is converted).
void pad(uint8_t* page, uint32_t from, uint32_t end, const lob_call& c) {
  if (from >= end) return;
  if (c.noconv || c.lcs == nullptr) {
    memset(page + from, 0, end - from);
    return;
  }
  uint32_t code = lxrd4(c.lcs + LXCS_OFF_PAD);
  if (code == 0) code = 0x20;
  for (uint32_t i = from; i < end; i++) {
    const uint32_t shift = 8u * (c.width - 1u - (i - from) % c.width);
    page[i] = static_cast<uint8_t>(shift < 32 ? code >> shift : 0);
  }
}

// Finds the page of byte position pos, or loads it into a replaced slot.
// With mark, a page found takes the state of the locator's mode; without
// it (a write) the caller sets the state once it knows the write goes on.
int32_t find_page(kgsmp* ctx, void* lctx, kolbus* bus, uint64_t pos, uint32_t* inpage, kolbb** out,
                  const lob_call& c, bool mark) {
  uint8_t snap[KOLL_SNAPSHOT_SIZE];
  kollgsnp(ctx, c.loc, snap);
  const uint64_t number = (pos - 1) / c.page;
  if (number > INT32_MAX) raise(ctx, KOLB_E_END32);
  const auto k = static_cast<int32_t>(number);
  *inpage = static_cast<uint32_t>(pos - number * c.page);
  const bool writing = (c.loc[6] & KOLL_F3_BUFWRITES) != 0;
  const unsigned wanted = writing ? (KOLBB_MODIFIED | KOLBB_KEPT) : (KOLBB_CLEAN | KOLBB_KEPT);
  kolbb* pool = nullptr;
  kolbb* head = nullptr;
  services(ctx).gbpkolbsc(lctx, &pool);
  services(ctx).gflkolbsc(lctx, &head);
  for (uint16_t i = 0; i < bus->bmckolbus; i++) {
    kolbb* s = &pool[i];
    if (has(s, KOLBB_INVALID) || !has(s, wanted) || s->blnkolbb != k || !same_lob(s, c.loc) ||
        !same_snapshot(s, snap)) {
      continue;
    }
    if (mark) {
      s->flgkolbb = static_cast<uint8_t>((s->flgkolbb & ~KOLBB_KEPT) | (writing ? KOLBB_MODIFIED : KOLBB_CLEAN));
    }
    to_most_recent(head, s);
    *out = s;
    return 0;
  }

  // Replacement: a free least recently used slot, else the first clean one
  // from the least recently used end, one of the same LOB first.
  kolbb* victim = head->lnxkolbb;
  if (victim == head) raise(ctx, KOLB_E_NOSLOT);
  if (has(victim, KOLBB_INVALID)) victim->flgkolbb = static_cast<uint8_t>((victim->flgkolbb & ~KOLBB_INVALID) | KOLBB_FREE);
  if (!has(victim, KOLBB_FREE)) {
    kolbb* first = nullptr;
    victim = nullptr;
    for (kolbb* s = head->lnxkolbb; s != head; s = s->lnxkolbb) {
      if (!has(s, KOLBB_CLEAN) || has(s, KOLBB_MODIFIED)) continue;
      if (first == nullptr) first = s;
      if (same_lob(s, c.loc) && same_snapshot(s, snap)) {
        victim = s;
        break;
      }
    }
    if (victim == nullptr) victim = first;
    if (victim == nullptr) raise(ctx, KOLB_E_NOSLOT);
  }

  const kolbsc& sv = services(ctx);
  if (victim->datkolbb == nullptr) {
    void* mem = nullptr;
    sv.alokolbsc(lctx, bus->bszkolbus, "kolbgetb_alo", &mem);
    if (mem == nullptr) internal(ctx, "kolbgetb_alo");
    victim->datkolbb = static_cast<uint8_t*>(mem);
  }
  // Until the transfer succeeds the slot claims no page: a failed read
  // leaves no half-overwritten page behind its old name.
  victim->flgkolbb = KOLBB_FREE;
  victim->blnkolbb = -1;
  memset(victim->lidkolbb, 0, KOLB_LOBID);
  kolblen amount = c.chars;
  const int32_t rc = sv.rdkolbsc(lctx, static_cast<kolboff>(static_cast<uint64_t>(k) * c.chars + 1), &amount,
                                 victim->datkolbb, bus->bszkolbus, c.csid, c.form);
  if (rc != 0) return rc;
  if (amount > c.chars) amount = c.chars;
  victim->flgkolbb = KOLBB_CLEAN;
  if (amount < c.chars) {
    victim->flgkolbb |= KOLBB_PARTIAL;
    if (amount != 0) pad(victim->datkolbb, amount * c.width, bus->bszkolbus, c);
  }
  memcpy(victim->lidkolbb, lob_id(c.loc), KOLB_LOBID);
  memcpy(victim->snpkolbb, snap, KOLL_SNAPSHOT_SIZE);
  victim->blnkolbb = k;
  victim->bctkolbb = static_cast<int32_t>(amount * c.width);
  to_most_recent(head, victim);
  *out = victim;
  return 0;
}

// Offsets count from 1: an offset of 0 is a caller's fault.
uint64_t byte_position(kgsmp* ctx, kolboff offset, const lob_call& c) {
  if (offset == 0) internal(ctx, "kolb_offset");
  return (static_cast<uint64_t>(offset) - 1) * c.width + 1;
}

kollloc* locator(kgsmp* ctx, void* lctx) {
  kollloc* loc = nullptr;
  services(ctx).glkolbsc(lctx, &loc);
  return loc;
}

bool empty_or_file(const kollloc* loc) {
  return loc == nullptr || (loc[5] & KOLL_F2_EMPTY) != 0 || (loc[4] & KOLL_F1_FILEMASK) != 0;
}

// The conversion mode of a piece.
int conversion_mode(bool last) { return last ? LXCV_LAST : LXCV_MORE; }

}  // namespace

extern "C" {

uint16_t kolbpsz(uint32_t chunk, uint16_t hint) {
  if (chunk == 0 || chunk > 0xFFFFu) return hint;
  if (chunk <= KOLB_PAGESIZE) return static_cast<uint16_t>(chunk * (KOLB_PAGESIZE / chunk));
  return static_cast<uint16_t>(chunk);
}

void kolbusi(kolbus* state, kolbb* pool, kolbb* head, uint16_t pgsize, uint16_t count) {
  head->bctkolbb = -1;
  head->blnkolbb = -1;
  head->flgkolbb = KOLBB_INVALID;
  kolbb* prev = head;
  for (uint16_t i = 0; i < count; i++) {
    kolbb* s = &pool[i];
    s->datkolbb = nullptr;
    s->bctkolbb = 0;
    s->blnkolbb = -1;
    s->flgkolbb = KOLBB_FREE;
    s->lprkolbb = prev;
    prev->lnxkolbb = s;
    prev = s;
  }
  prev->lnxkolbb = head;
  head->lprkolbb = prev;
  state->bplkolbus = pool;
  state->lrukolbus = head;
  state->bszkolbus = pgsize;
  state->bmckolbus = count;
  state->flgkolbus = 1;
}

kolbsg* kolbsgi(kgsmp* ctx) {
  auto* sg = static_cast<kolbsg*>(
      kghalp(ctx, ctx->kgsmsp->kgsmsg, sizeof(kolbsg), 1, nullptr, "kolbsgi: KOLB's SGA initialization"));
  ctx->kgsmsp->kolbsga = sg;
  return sg;
}

void kolbpgi(kgsmp* ctx, const kolbst* sw) {
  auto* pg = static_cast<kolbpg*>(ctx->kolbpga);
  if (pg != nullptr && pg->flgkolbpg == 1) return;
  if (pg == nullptr) {
    pg = static_cast<kolbpg*>(
        kghalp(ctx, ctx->kgsmpg, sizeof(kolbpg), 1, nullptr, "kolbpgi: KOLB's PGA initialization"));
    ctx->kolbpga = pg;
  }
  pg->cstkolbpg = sw;
  pg->flgkolbpg = 1;
}

void kolbpgt(kgsmp*) {}

int kolbinuse(kgsmp*, const kolbus* state, const kollloc* loc) {
  if (!usable(state)) return 0;
  for (uint16_t i = 0; i < state->bmckolbus; i++) {
    const kolbb* s = &state->bplkolbus[i];
    if (has(s, KOLBB_MODIFIED) && same_lob(s, loc)) return 1;
  }
  return 0;
}

int kolbisdupwr(kgsmp*, const kolbus* state, const kollloc* loc) {
  if (!usable(state)) return 0;
  for (uint16_t i = 0; i < state->bmckolbus; i++) {
    const kolbb* s = &state->bplkolbus[i];
    if (has(s, KOLBB_MODIFIED) && same_lob(s, loc) && same_snapshot(s, loc + KOLL_SNAPSHOT)) return 1;
  }
  return 0;
}

int32_t kolbgetb(kgsmp* ctx, void* lctx, kolbus* state, kollloc* loc, uint32_t pos, uint32_t* inpage, kolbb** slot,
                 uint16_t dty, const uint8_t* cs, uint16_t csid, uint8_t form, uint16_t width, int noconv) {
  lob_call c{};
  c.loc = loc;
  c.width = dty == KOLB_BLOB ? 1 : at_least_one(width);
  c.client = c.width;
  c.csid = csid;
  c.form = form;
  c.noconv = noconv;
  c.lcs = cs;
  state = pool_of(ctx, lctx, state);
  set_geometry(ctx, state, &c);
  return find_page(ctx, lctx, state, pos, inpage, slot, c, true);
}

int32_t kolbread(kgsmp* ctx, void* lctx, kolbus* state, kolboff offset, kolblen* amount, uint8_t* buf,
                 kolblen buflen, uint16_t dty) {
  kollloc* loc = locator(ctx, lctx);
  if (empty_or_file(loc)) raise(ctx, KOLB_E_LOCATOR);
  if ((loc[6] & KOLL_F3_BUFFERING) == 0) raise(ctx, KOLB_E_NOTBUF);
  kolbus* bus = pool_for(ctx, lctx, state, *amount);
  lob_call c{};
  if (!begin(ctx, lctx, bus, loc, dty, amount, buflen, &c)) return 0;
  kolbb* head = bus->lrukolbus;
  progress p{*amount, 0, offset};
  uint32_t at = 0;  // bytes of buf filled
  while (p.left != 0) {
    uint32_t inpage = 0;
    kolbb* s = nullptr;
    const int32_t rc = find_page(ctx, lctx, bus, byte_position(ctx, p.off, c), &inpage, &s, c, true);
    if (rc != 0) return rc;
    uint32_t piece = c.page - inpage + 1;
    bool last = false;
    if (has(s, KOLBB_PARTIAL)) {
      if (inpage > static_cast<uint32_t>(s->bctkolbb)) {
        // The LOB ends before this position.
        invalidate(head, s);
        break;
      }
      piece = static_cast<uint32_t>(s->bctkolbb) - inpage + 1;
      last = true;
    }
    if (piece >= static_cast<uint64_t>(p.left) * c.width) {
      piece = p.left * c.width;
      last = true;
    }
    const uint8_t* from = s->datkolbb + inpage - 1;
    if (c.noconv) {
      memcpy(buf + at, from, piece);
      at += piece;
    } else {
      size_t srclen = piece;
      const ptrdiff_t made =
          lxgcvp(buf + at, c.ccs, buflen - at, &from, c.lcs, &srclen, conversion_mode(last), c.glo);
      if (made < 0) internal(ctx, "kolbread_lxgcvp");
      if (srclen != 0) internal(ctx, "kolbread_l2bcpamt");
      at += static_cast<uint32_t>(made);
    }
    p.advance(piece / c.width);
    if (last) break;
  }
  *amount = p.done;
  return 0;
}

int32_t kolbwrite(kgsmp* ctx, void* lctx, kolbus* state, kolboff offset, kolblen* amount, const uint8_t* buf,
                  kolblen buflen, uint16_t dty) {
  if (*amount > UINT32_MAX - offset) raise(ctx, KOLB_E_END32);
  kollloc* loc = locator(ctx, lctx);
  if (empty_or_file(loc) || (loc[6] & KOLL_F3_BUFFERING) == 0) raise(ctx, KOLB_E_NOTBUF);
  kolbus* bus = pool_for(ctx, lctx, state, *amount);
  if ((loc[6] & KOLL_F3_BUFWRITES) == 0) {
    if (kolbisdupwr(ctx, bus, loc)) raise(ctx, KOLB_E_DUPWRITE);
    loc[6] |= KOLL_F3_BUFWRITES;
  }
  lob_call c{};
  if (!begin(ctx, lctx, bus, loc, dty, amount, buflen, &c)) return 0;
  progress p{*amount, 0, offset};
  const uint8_t* src = buf;
  size_t srcleft = buflen;
  while (p.left != 0) {
    uint32_t inpage = 0;
    kolbb* s = nullptr;
    const int32_t rc = find_page(ctx, lctx, bus, byte_position(ctx, p.off, c), &inpage, &s, c, false);
    if (rc != 0) return rc;
    // A write may continue the data but not leave a hole in it; the page
    // and its earlier changes stay as they were.
    if (has(s, KOLBB_PARTIAL) && inpage > static_cast<uint32_t>(s->bctkolbb) + 1) {
      *amount = 0;
      invalidate(bus->lrukolbus, s);
      raise(ctx, KOLB_E_GAP);
    }
    s->flgkolbb = static_cast<uint8_t>((s->flgkolbb & ~(KOLBB_CLEAN | KOLBB_KEPT)) | KOLBB_MODIFIED);
    uint32_t room = c.page - inpage + 1;
    const bool last = room >= static_cast<uint64_t>(p.left) * c.width;
    if (last) room = p.left * c.width;
    uint8_t* to = s->datkolbb + inpage - 1;
    uint32_t piece = room;
    if (c.noconv) {
      memcpy(to, src, piece);
      src += piece;
    } else {
      const ptrdiff_t made = lxgcvp(to, c.lcs, room, &src, c.ccs, &srcleft, conversion_mode(last), c.glo);
      if (made < 0) internal(ctx, "kolbwrite_lxgcvp");
      // Whole characters of the LOB were produced.
      piece = static_cast<uint32_t>(made) / c.width * c.width;
    }
    if (piece == 0) break;
    const uint32_t end = inpage + piece - 1;
    if (end > static_cast<uint32_t>(s->bctkolbb)) s->bctkolbb = static_cast<int32_t>(end);
    if (end == c.page) s->flgkolbb &= static_cast<uint8_t>(~KOLBB_PARTIAL);
    p.advance(piece / c.width);
    // A converter may take more source than the page had room for and
    // hand the rest over on the next piece, so only a piece that moved
    // nothing (above) ends the loop early.
    if (last) break;
  }
  *amount = p.done;
  return 0;
}

int32_t kolbflush(kgsmp* ctx, void* lctx, kolbus* state, int writeback, int keep) {
  if (!usable(state)) return 0;
  kollloc* loc = locator(ctx, lctx);
  if (empty_or_file(loc)) raise(ctx, KOLB_E_LOCATOR);
  if ((loc[6] & KOLL_F3_BUFFERING) == 0 || (writeback && (loc[6] & KOLL_F3_BUFWRITES) == 0)) {
    raise(ctx, KOLB_E_NOTBUF);
  }
  const bool blob = (loc[4] & KOLL_F1_BLOB) != 0;
  uint16_t width = kollgchw(ctx, loc);
  if (blob) width = 1;
  width = at_least_one(width);
  const uint16_t csid = kollgcid(ctx, loc);
  const uint8_t form = kollgform(ctx, loc);
  const uint32_t chars = state->bszkolbus / width;
  const kolbsc& sv = services(ctx);
  kolbb* head = state->lrukolbus;
  for (uint16_t i = 0; i < state->bmckolbus; i++) {
    kolbb* s = &state->bplkolbus[i];
    if (has(s, KOLBB_FREE) || !same_lob(s, loc)) continue;
    const bool modified = has(s, KOLBB_MODIFIED);
    bool written = false;
    // A changed page without a page number has no place to go: it is
    // neither written anywhere nor dropped.
    if (writeback && modified && s->blnkolbb < 0) continue;
    if (writeback && modified) {
      kolblen amount = static_cast<uint32_t>(s->bctkolbb) / width;
      const int32_t rc = sv.wrkolbsc(lctx, static_cast<kolboff>(static_cast<uint64_t>(s->blnkolbb) * chars + 1),
                                     &amount, s->datkolbb, state->bszkolbus, csid, form);
      if (rc != 0) return rc;
      written = true;
      // Other copies of the page read before the write are stale now.
      for (uint16_t j = 0; j < state->bmckolbus; j++) {
        kolbb* o = &state->bplkolbus[j];
        if (o != s && !has(o, KOLBB_MODIFIED | KOLBB_FREE) && o->blnkolbb == s->blnkolbb && same_lob(o, loc) &&
            same_snapshot(o, s->snpkolbb)) {
          invalidate(head, o);
        }
      }
    }
    // Changes that were not written back are never kept as if they were
    // the server's data.
    if (keep && (written || !modified)) {
      s->flgkolbb = static_cast<uint8_t>((s->flgkolbb & ~KOLBB_MODIFIED) | KOLBB_CLEAN | KOLBB_KEPT);
    } else {
      if (s->datkolbb != nullptr) sv.frekolbsc(lctx, s->datkolbb, "kolbflush_free");
      s->datkolbb = nullptr;
      s->flgkolbb = KOLBB_FREE;
      s->blnkolbb = -1;
      s->bctkolbb = 0;
      memset(s->lidkolbb, 0, KOLB_LOBID);
    }
    to_least_recent(head, s);
  }
  loc[6] &= static_cast<uint8_t>(~KOLL_F3_BUFWRITES);
  return 0;
}

}  // extern "C"
