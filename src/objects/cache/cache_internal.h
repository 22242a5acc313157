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
