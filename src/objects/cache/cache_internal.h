// Links of the cache's lists, shared by the cache's files.
#ifndef MORVEX_OBJECTS_CACHE_INTERNAL_H
#define MORVEX_OBJECTS_CACHE_INTERNAL_H

#include <stddef.h>

#include "objects/cache/object_cache.h"

namespace koc {

inline void link_after(kgglk* before, kgglk* l) {
  l->kgglkprv = before;
  l->kgglknxt = before->kgglknxt;
  before->kgglknxt->kgglkprv = l;
  before->kgglknxt = l;
}
inline void link_head(kgglk* head, kgglk* l) { link_after(head, l); }
inline void link_tail(kgglk* head, kgglk* l) { link_after(head->kgglkprv, l); }
inline bool linked(const kgglk* l) { return l->kgglknxt != l; }
inline void unlink(kgglk* l) {
  l->kgglkprv->kgglknxt = l->kgglknxt;
  l->kgglknxt->kgglkprv = l->kgglkprv;
  kgglkini(l);
}

template <typename T>
T* record_of(kgglk* l, size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(l) - offset);
}
inline kocds* of_bucket(kgglk* l) { return record_of<kocds>(l, offsetof(kocds, kocdsbkt)); }
inline kocds* of_list(kgglk* l) { return record_of<kocds>(l, offsetof(kocds, kocdslst)); }
inline koccn* of_connection(kgglk* l) { return record_of<koccn>(l, offsetof(koccn, koccnlst)); }
inline kocsc* of_registration(kgglk* l) { return record_of<kocsc>(l, offsetof(kocsc, kocscdrt)); }
inline koctx* of_transaction(kgglk* l) { return record_of<koctx>(l, offsetof(koctx, koctxlnk)); }
inline kocdr* of_record(kgglk* l) { return record_of<kocdr>(l, offsetof(kocdr, kocdrlnk)); }

// The anchor when the session has made one; cache-level operations do
// nothing without it.
inline kocca* anchor_if_any(const kgsmp* ctx) {
  const kocug* ug = kocugp(ctx);
  return ug != nullptr ? ug->kocugcac : nullptr;
}

inline koctx* current_transaction(const koccn* c) { return static_cast<koctx*>(c->koccnctx); }

// The connection of a number; 21705 when it has none.
koccn* existing_connection(kgsmp* ctx, uint8_t con);

// Calls fn for every connection (255) or for the one given (21705 when
// it has none). The next connection is read before fn runs.
template <typename F>
void each_connection(kgsmp* ctx, uint8_t con, F fn) {
  if (con != KOC_CONNECTIONS_ALL) {
    fn(existing_connection(ctx, con));
    return;
  }
  kocca* a = koccagt(ctx);
  for (kgglk* l = a->koccacns.kgglknxt; l != &a->koccacns;) {
    koccn* c = of_connection(l);
    l = l->kgglknxt;
    fn(c);
  }
}

// Runs fn with the descriptor marked busy, clearing the mark on every way
// out (an event callback may raise).
template <typename F>
void while_busy(kgsmp* ctx, kocds* d, F fn) {
  const bool was = (d->kocdsflg & KOCDS_BUSY) != 0;
  d->kocdsflg |= KOCDS_BUSY;
  const int32_t err = kgeframed(ctx, fn);
  if (!was) d->kocdsflg &= ~KOCDS_BUSY;
  if (err != 0) kgerse(ctx);
}

// The descriptor a REF record names, through its handle or by hash,
// accepting invalidated ones and ones without instance; none when the
// cache holds none.
kocds* find_named(kgsmp* ctx, korfc* rec);

// Takes a descriptor's marks back: NEW, UPD and DEL go and it leaves the
// transaction's marked list (for the second list when it is locked or was
// loaded in the transaction); with the event, WHEN_UNMARK is called. A
// clean descriptor is left alone.
void unmark(kgsmp* ctx, kocds* d, bool event);

// The post-flush step of one descriptor selected for a flush.
void post_flush(kgsmp* ctx, kocds* d);

// Flushes a transaction's marked objects (for a commit, or the current
// transaction of a flush); a failed flush is cleaned up and raised again.
void flush_transaction(kgsmp* ctx, koccn* c, koctx* tx, korfc* failed);

// Copies the REF of a descriptor into an out REF record, when one is given.
void give_failed(kgsmp* ctx, const kocds* d, korfc* failed);

// The bucket index of an object id in a table of 2^(c+8) buckets.
uint32_t bucket_of(const kocht* table, const uint8_t* id, uint16_t width);

// The object id of a descriptor's REF; internal error 19108 when it has none.
uint16_t id_of(kgsmp* ctx, const korfp* ref, const uint8_t** id);

// The load request an arriving object answers: the given one, or
// the newest load context's entry for the REF, or its template.
kocls* request_for(kocca* a, const korfp* ref, kocls* given);

// Fills a REF record with a REF: shared, or copied into the record's
// buffer (or a new one of the REF's size when it has none).
void give_ref(kgsmp* ctx, korfc* out, const korfp* ref, int32_t copy);

// Calls the event's callback, when one is set, with the object.
void fire(kgsmp* ctx, uint32_t event, void* object);

[[noreturn]] inline void bad_argument(kgsmp* ctx, uint32_t code) {
  kgesicu(ctx, ctx->kgefac, KOC_E_ARGUMENT, 1, KGENUM(code));
}

}  // namespace koc

#endif  // MORVEX_OBJECTS_CACHE_INTERNAL_H
