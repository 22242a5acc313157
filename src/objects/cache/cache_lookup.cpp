// The hash table of persistent descriptors, and the lookup-or-create of a
// descriptor by REF record with its new descriptors and handles.
#include <string.h>

#include "kernel/hash/generic_hash.h"
#include "objects/cache/cache_internal.h"

namespace {

using koc::link_head;
using koc::link_tail;

// Finds the descriptor that a REF record names and, if the caller allows it, creates a missing
// one. kocdsgt drives this: it makes the table on first use, hashes the object id to a bucket,
// filters the chain and, on a miss, may double the table before adding a descriptor with its
// handle. Buckets are list heads in pages reached through three directory levels, so growth adds
// pages without moving existing ones. Transient records bypass the search and are never linked
// into the table.
uint32_t buckets(int8_t c) { return 1u << (c + 8); }

// Pages in use for an exponent: 2^c, at least one.
uint32_t pages(int8_t c) { return c <= 0 ? 1u : 1u << c; }

void* zeroed(kgsmp* ctx, kghds* heap, size_t n) { return kghalf(ctx, heap, n, 1, nullptr, "kocht"); }

// Makes page p (and the directory arrays above it) with empty buckets.
void make_page(kgsmp* ctx, kocht* t, kghds* heap, uint32_t p) {
  // The page number is split into one byte per directory level: page 0x010203 is entry 1 of
  // kochtdir, then entry 2, then entry 3.
  void** l2 = static_cast<void**>(t->kochtdir[(p >> 16) & 0xFF]);
  if (l2 == nullptr) t->kochtdir[(p >> 16) & 0xFF] = l2 = static_cast<void**>(zeroed(ctx, heap, KOCHT_FANOUT * sizeof(void*)));
  void** l3 = static_cast<void**>(l2[(p >> 8) & 0xFF]);
  if (l3 == nullptr) l2[(p >> 8) & 0xFF] = l3 = static_cast<void**>(zeroed(ctx, heap, KOCHT_FANOUT * sizeof(void*)));
  if (l3[p & 0xFF] != nullptr) return;
  auto* page = static_cast<kgglk*>(zeroed(ctx, heap, KOCHT_FANOUT * sizeof(kgglk)));
  // An empty bucket is a head linked to itself; the chain walks stop on reaching the head again.
  for (uint32_t i = 0; i < KOCHT_FANOUT; i++) kgglkini(&page[i]);
  l3[p & 0xFF] = page;
}

kocht* make_table(kgsmp* ctx, kghds* heap) {
  auto* t = static_cast<kocht*>(zeroed(ctx, heap, sizeof(kocht)));
  make_page(ctx, t, heap, 0);
  return t;
}

// Without a snapshot, only current copies and surrogates match. With one, the descriptor must hold
// identical snapshot bytes and must not be current.
bool matches_version(const kocds* d, const uint8_t* snapshot) {
  if (snapshot == nullptr) return (d->kocdsflg & (KOCDS_CURRENT | KOCDS_SUR)) != 0;
  return (d->kocdsflg & KOCDS_SNAPSHOT) != 0 && (d->kocdsflg & KOCDS_CURRENT) == 0 &&
         memcmp(d->kocdssnp, snapshot, KOC_SNAPSHOT) == 0;
}

bool matches_kind(const kocds* d, uint32_t kind) {
  const bool image = (d->kocdsflg & KOCDS_IMAGE) != 0;
  if (kind == KOC_COPY_IMAGE) return image;
  if (kind == KOC_COPY_ORDINARY) return !image;
  return kind == KOC_COPY_ANY;
}

koccn* connection_for(kgsmp* ctx, kocca* a, korfc* rec) {
  koccn* c = a->koccalcn;
  // The connection used last is kept in koccalcn, so repeated creations for one connection skip
  // the list search.
  if (c == nullptr || c->koccncon != rec->korfccon) c = koccngt(ctx, rec->korfccon, 1);
  if (c == nullptr) {
    rec->korfchdl = nullptr;
    kgesec1(ctx, ctx->kgefac, KOC_E_NOCONNECTION, KGENUM(rec->korfccon));
  }
  a->koccalcn = c;
  return c;
}

// A handle for a new descriptor: the oldest free one, or a new one.
kochd* take_handle(kgsmp* ctx, kocca* a) {
  kochd* h = a->koccafhf;
  if (h != nullptr) {
    a->koccafhf = h->kochdnxt;
    // kochdfr appends behind koccafhl whenever it is set, so a stale tail would lose the next
    // freed handle.
    if (a->koccafhf == nullptr) a->koccafhl = nullptr;
    a->koccafhc--;
    h->kochdnxt = nullptr;
    return h;
  }
  return static_cast<kochd*>(kghalf(ctx, ctx->kgsmup->kgsmug, sizeof(kochd), 1, nullptr, "koc kochd"));
}

}  // namespace

namespace koc {

uint32_t bucket_of(const kocht* table, const uint8_t* id, uint16_t width) {
  // The bucket count is a power of two, so the mask keeps the low hash bits: with 256 buckets,
  // hash 0x1234 falls in bucket 0x34.
  return kgghash(id, width, 0) & (buckets(table->kochtexp) - 1);
}

uint16_t id_of(kgsmp* ctx, const korfp* ref, const uint8_t** id) {
  const uint16_t w = ref != nullptr ? korfpoid(ref, id) : 0;
  if (w == 0) kgesicu(ctx, ctx->kgefac, KOC_E_NOOID, 0);
  return w;
}

}  // namespace koc

extern "C" {

uint32_t kochtbk(const kocht* table) { return buckets(table->kochtexp); }

// The index must be below kochtbk, since pages beyond that may not exist. Bucket 0x0203 is entry 3
// of page 2.
kgglk* kochtbp(kocht* table, uint32_t i) {
  void** l2 = static_cast<void**>(table->kochtdir[i >> 24]);
  void** l3 = static_cast<void**>(l2[(i >> 16) & 0xFF]);
  return &static_cast<kgglk*>(l3[(i >> 8) & 0xFF])[i & 0xFF];
}

// Doubling exposes one more hash bit, so an entry either stays in bucket i or moves to i + old.
// Going from 256 to 512 buckets, hash 0x134 moves from bucket 0x34 to 0x134.
void kochtex(kgsmp* ctx, kocht* table, kghds* heap) {
  const uint32_t old = buckets(table->kochtexp);
  const uint32_t have = pages(table->kochtexp);
  const uint32_t need = 1u << (table->kochtexp + 1);
  for (uint32_t p = have; p < need; p++) make_page(ctx, table, heap, p);
  // Raised only once the new pages exist, so a failed allocation leaves the old table usable, and
  // before the rehash, because bucket_of reads it.
  table->kochtexp++;
  for (uint32_t i = 0; i < old; i++) {
    kgglk* head = kochtbp(table, i);
    for (kgglk* l = head->kgglknxt; l != head;) {
      // Read before the move, since unlinking resets l's own links.
      kgglk* next = l->kgglknxt;
      kocds* d = koc::of_bucket(l);
      const uint8_t* id = nullptr;
      const uint16_t w = koc::id_of(ctx, d->kocdsrfp, &id);
      const uint32_t b = koc::bucket_of(table, id, w);
      if (b != i) {
        koc::unlink(l);
        link_head(kochtbp(table, b), l);
      }
      l = next;
    }
  }
}

kocds* kocdsal(kgsmp* ctx, const korfp* ref, const uint8_t* snapshot, koccn* con, kohalcfn alloc, void* actx) {
  const size_t reflen = ref != nullptr ? korfplen(ref) : 0;
  auto* d = static_cast<kocds*>(
      kohalc(ctx, sizeof(kocds) + reflen + KOC_SNAPSHOT, KOHD_SESSION, 1, "koc kocds", alloc, actx));
  // The REF copy and the snapshot share the descriptor's allocation, so releasing the descriptor
  // releases them too.
  uint8_t* after = reinterpret_cast<uint8_t*>(d + 1);
  if (ref != nullptr) {
    memcpy(after, ref, reflen);
    d->kocdsrfp = after;
  }
  d->kocdssnp = after + reflen;
  if (snapshot != nullptr) memcpy(d->kocdssnp, snapshot, KOC_SNAPSHOT);
  if (alloc == nullptr) d->kocdscon = con;
  d->kocdsmag = KOCDS_MAGIC;
  // Self-linked entries count as unlinked, which lets kocdsfr free a descriptor that never joined
  // a list.
  kgglkini(&d->kocdslst);
  kgglkini(&d->kocdsbkt);
  return d;
}

// A handle's incarnation advances when it is recycled, so a record that still carries the old
// number gets null instead of another object's descriptor.
kocds* kocrfhd(const korfc* rec) {
  const kochd* h = static_cast<const kochd*>(rec->korfchdl);
  return h != nullptr && h->kochdinc == rec->korfcinc ? h->kochd_dsc : nullptr;
}

}  // extern "C"

namespace {

// Gives a new descriptor its handle. Kept out of kocdsgt so that the jump
// back on an error cannot clobber the caller's locals: a failed take frees
// the descriptor and raises the error again.
void attach_handle(kgsmp* ctx, kocca* a, kocds* d) {
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    kochd* h = take_handle(ctx, a);
    h->kochd_dsc = d;
    d->kocdshdl = h;
    kgefrpop(ctx, &fr);
  } else {
    // The descriptor is in neither the table nor the LRU list yet, so this forced free leaves both
    // untouched.
    kocdsfr(ctx, d, 1);
    kgerse(ctx);
  }
}

}  // namespace

extern "C" {

kocds* kocdsgt(kgsmp* ctx, korfc* rec, const uint8_t* snapshot, int32_t create, int32_t accept_invalid,
               int32_t accept_noinstance, int32_t ignore_version, uint32_t kind) {
  kocca* a = koccagt(ctx);
  kghds* heap = ctx->kgsmup->kgsmug;
  if (a->koccaht == nullptr) {
    // A pure search never creates the table; without one there is nothing to find.
    if (create == 0) return nullptr;
    a->koccaht = make_table(ctx, heap);
    a->koccahtm = 1;
  }
  kocht* t = a->koccaht;
  const bool transient = (rec->korfcflg & KORFC_TRANSIENT) != 0;
  const uint8_t* id = nullptr;
  uint16_t w = 0;
  uint32_t b = 0;
  if (!transient) {
    w = koc::id_of(ctx, rec->korfcrfp, &id);
    b = koc::bucket_of(t, id, w);
    const bool surrogate = (rec->korfcflg & KORFC_SURROGATE) != 0;
    kocds* image = nullptr;
    kgglk* head = kochtbp(t, b);
    for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) {
      kocds* d = koc::of_bucket(l);
      if (d->kocdscon == nullptr || d->kocdscon->koccncon != rec->korfccon) continue;
      if (korfpequ(d->kocdsrfp, rec->korfcrfp) == 0) continue;
      if (ignore_version == 0 && !matches_version(d, snapshot)) continue;
      if ((d->kocdsflg & KOCDS_INV) != 0 && accept_invalid == 0) continue;
      if (d->kocdsobj == nullptr && accept_noinstance == 0) continue;
      if (surrogate != ((d->kocdsflg & KOCDS_SUR) != 0)) continue;
      if (!matches_kind(d, kind)) continue;
      // When either kind will do, an image copy is only a fallback, so the walk goes on looking
      // for an ordinary one.
      if (kind == KOC_COPY_ANY && (d->kocdsflg & KOCDS_IMAGE) != 0) {
        image = d;
        continue;
      }
      // An ordinary copy found: an unpinned image copy beside it goes.
      if (image != nullptr && image->kocdspin == 0 && (d->kocdsflg & KOCDS_REFRESH) == 0) kocdsfr(ctx, image, 0);
      // Returning at once also matters after the free above, which may have changed the chain
      // being walked.
      return d;
    }
    // With create set, a lone image copy does not count as a hit and a new descriptor is made.
    if (create == 0) return image;
  } else if (create == 0) {
    return nullptr;
  }

  // Grows at an average of two entries per bucket: with 256 buckets, a count of 512 gives 256 >
  // 255.
  if (!transient && t->kochtcnt / 2 > buckets(t->kochtexp) - 1) {
    kochtex(ctx, t, heap);
    // The mask has widened, so the bucket computed before the growth may no longer be the right
    // one.
    b = koc::bucket_of(t, id, w);
  }
  // Resolved before the descriptor is allocated, so a missing connection raises its error with
  // nothing to undo.
  koccn* con = connection_for(ctx, a, rec);
  kocds* d = kocdsal(ctx, transient ? nullptr : rec->korfcrfp, snapshot, con, nullptr, nullptr);
  attach_handle(ctx, a, d);
  // Linked only once the handle is attached, so a failed creation never shows up in a lookup.
  // Joining the LRU tail puts the newcomer last in line for kochpfr, which reclaims from the head.
  if (!transient) {
    link_head(kochtbp(t, b), &d->kocdsbkt);
    t->kochtcnt++;
    link_tail(&a->koccalru, &d->kocdslst);
  }
  return d;
}

}  // extern "C"
