// The answer cache: its entries are made once and reused, each keeping its
// data buffer for the next answer stored in that slot.
#include <stdlib.h>
#include <string.h>

#include "network/names/cache/answer_cache.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"

extern "C" {

// Holds answers in an array of slots: count marks the filled ones, cursor the next to hand out,
// cap the allocated ones. nnfcrgn gives out a slot, growing the array when it is full, and nnfcran
// reads on from the cursor. nnfcrcl resets only the two positions, so data buffers last until
// nnfcrde.
void nnfcrin(nlstdgd *gbl, nnfcrcache *cache, uint32_t n) {
  cache->count_nnfcrcache = 0;
  cache->cursor_nnfcrcache = 0;
  cache->entries_nnfcrcache = static_cast<nncirr *>(nnfcmcal(gbl, n, sizeof(nncirr)));
  cache->cap_nnfcrcache = cache->entries_nnfcrcache != nullptr ? n : 0;
}

void nnfcrcl(nlstdgd *, nnfcrcache *cache) {
  cache->count_nnfcrcache = 0;
  cache->cursor_nnfcrcache = 0;
}

void nnfcrde(nlstdgd *gbl, nnfcrcache *cache) {
  // Runs to cap, not count, because slots past count may still hold buffers from earlier answers.
  for (uint32_t i = 0; i < cache->cap_nnfcrcache; i++)
    nncifdb(gbl, cache->entries_nnfcrcache[i].data_nncirr);
  free(cache->entries_nnfcrcache);
  memset(cache, 0, sizeof *cache);
}

uint32_t nnfcrab(nlstdgd *, nnfcrcache *cache) {
  if (cache->count_nnfcrcache != 0) cache->count_nnfcrcache--;
  return cache->count_nnfcrcache;
}

nncirr *nnfcrgn(nlstdgd *gbl, nnfcrcache *cache) {
  // With cap 2 and count 2, slot 2 is added, zeroed and returned, and count becomes 3. The realloc
  // may move the array, which invalidates entry pointers taken earlier.
  if (cache->count_nnfcrcache == cache->cap_nnfcrcache) {
    size_t size = (cache->cap_nnfcrcache + 1) * sizeof(nncirr);
    void *grown = realloc(cache->entries_nnfcrcache, size);
    if (grown == nullptr) {
      if (gbl != nullptr) nlersec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_NOMEM, 0);
      return nullptr;
    }
    cache->entries_nnfcrcache = static_cast<nncirr *>(grown);
    // A new slot starts without a data buffer.
    memset(&cache->entries_nnfcrcache[cache->cap_nnfcrcache], 0, sizeof(nncirr));
    cache->cap_nnfcrcache++;
  }
  return &cache->entries_nnfcrcache[cache->count_nnfcrcache++];
}

// With 5 entries and max 3, successive calls give 3, 2 and then 0 records.
void nnfcran(nlstdgd *, nnfcrcache *cache, nncirr *array, uint32_t max, uint32_t *count) {
  uint32_t n = 0;
  while (n < max && cache->cursor_nnfcrcache < cache->count_nnfcrcache)
    array[n++] = cache->entries_nnfcrcache[cache->cursor_nnfcrcache++];
  *count = n;
}

}  // extern "C"
