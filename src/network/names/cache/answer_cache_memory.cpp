// The adapter context's memory: allocation that raises NNC 400, and the
// list of blocks a query owns until the next query clears it.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/names/cache/answer_cache.h"
#include "network/names/common/names_errors.h"

namespace {

// Allocates memory, recording a failure as NNCE_NOMEM when a global context is given, and tracks
// blocks in an nnfcmem list that owns them. nnfcmmin sets the list up, nnfcmmal adds blocks,
// nnfcmmcl frees them but keeps the pointer array, and nnfcmmde frees both.
void nomem(nlstdgd *gbl) {
  if (gbl != nullptr) nlersec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_NOMEM, 0);
}

}  // namespace

extern "C" {

void *nnfcmal(nlstdgd *gbl, size_t size) {
  // A zero size asks for one byte, so null can only mean failure.
  void *p = slalloc(size == 0 ? 1 : size);
  if (p == nullptr) nomem(gbl);
  return p;
}

void *nnfcmcal(nlstdgd *gbl, size_t count, size_t size) {
  // Tested by division because a wrapped product would yield a block too small for count items.
  if (size != 0 && count > SIZE_MAX / size) {
    nomem(gbl);
    return nullptr;
  }
  void *p = nnfcmal(gbl, count * size);
  if (p != nullptr) memset(p, 0, count * size == 0 ? 1 : count * size);
  return p;
}

void nnfcmrlc(nlstdgd *gbl, void **ptr, size_t size) {
  // On failure realloc leaves the old block valid, and *ptr still points to it.
  void *p = realloc(*ptr, size == 0 ? 1 : size);
  if (p == nullptr) {
    nomem(gbl);
    return;
  }
  *ptr = p;
}

void nnfcmmin(nlstdgd *gbl, nnfcmem *list, uint32_t n) {
  list->blocks_nnfcmem = static_cast<void **>(nnfcmcal(gbl, n, sizeof(void *)));
  list->count_nnfcmem = 0;
  list->cap_nnfcmem = list->blocks_nnfcmem != nullptr ? n : 0;
}

void *nnfcmmal(nlstdgd *gbl, nnfcmem *list, size_t size) {
  // The list slot is secured before the block is allocated, so no block is left without an owner.
  if (list->count_nnfcmem == list->cap_nnfcmem) {
    void *grown = realloc(list->blocks_nnfcmem, (list->cap_nnfcmem + 1) * sizeof(void *));
    if (grown == nullptr) {
      nomem(gbl);
      return nullptr;
    }
    list->blocks_nnfcmem = static_cast<void **>(grown);
    list->cap_nnfcmem++;
  }
  void *block = nnfcmal(gbl, size);
  if (block == nullptr) return nullptr;
  list->blocks_nnfcmem[list->count_nnfcmem++] = block;
  return block;
}

void nnfcmmcl(nlstdgd *, nnfcmem *list) {
  for (uint32_t i = 0; i < list->count_nnfcmem; i++) {
    free(list->blocks_nnfcmem[i]);
    list->blocks_nnfcmem[i] = nullptr;
  }
  list->count_nnfcmem = 0;
}

void nnfcmmde(nlstdgd *gbl, nnfcmem *list) {
  nnfcmmcl(gbl, list);
  free(list->blocks_nnfcmem);
  list->blocks_nnfcmem = nullptr;
  list->cap_nnfcmem = 0;
}

// Takes the last block off the list without freeing it; nnfcmmcl and nnfcmmde no longer reach it.
uint32_t nnfcmmpo(nlstdgd *, nnfcmem *list) {
  if (list->count_nnfcmem != 0) list->count_nnfcmem--;
  return list->count_nnfcmem;
}

}  // extern "C"
