// Lists of kit objects, through which the certificate layer hands objects
// to the kit callbacks and takes results back.
#include <stdlib.h>
#include <string.h>

#include "network/toolkit/kit/kit.h"

extern "C" {

int32_t nzk_list_get(const nzklist *list, uint32_t index, void **data, uint32_t *flags) {
  if (list == nullptr || index >= list->count_nzklist) return NZK_E_ARGUMENT;
  // Either output may be null when the caller wants only the other.
  if (data != nullptr) *data = list->ents_nzklist[index].data_nzklistent;
  if (flags != nullptr) *flags = list->ents_nzklist[index].flags_nzklistent;
  return NZK_OK;
}

int32_t nzk_list_add(nzklist *list, void *data, uint32_t flags, uint32_t kind) {
  if (list == nullptr) return NZK_E_ARGUMENT;
  if (list->count_nzklist == list->cap_nzklist) {
    // Capacity runs 4, 8, 16 and so on. Doubling 0x80000000 wraps to 0, which the next check
    // catches.
    const uint32_t cap = list->cap_nzklist == 0 ? 4 : list->cap_nzklist * 2;
    if (cap < list->cap_nzklist) return NZK_E_MEMORY;
    void *grown = realloc(list->ents_nzklist, sizeof(nzklistent) * cap);
    // A failed realloc keeps the old block, so the list stays usable with its entries.
    if (grown == nullptr) return NZK_E_MEMORY;
    list->ents_nzklist = static_cast<nzklistent *>(grown);
    list->cap_nzklist = cap;
  }
  list->ents_nzklist[list->count_nzklist++] = nzklistent{data, flags, kind};
  return NZK_OK;
}

void nzk_list_clear(nzklist *list) {
  if (list == nullptr) return;
  // Only the entry array is freed; the objects the entries point to are left alone. Zeroing
  // afterwards makes the list ready for new entries.
  free(list->ents_nzklist);
  memset(list, 0, sizeof *list);
}

}  // extern "C"
