// Stream addresses: the connect text of a names server, with a copy the
// stream owns. Two addresses name the same server when their texts are the
// same bytes; the comparison is case-sensitive, as the cache has always
// keyed on the text as configured.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/names/stream/stream_internal.h"

extern "C" {

int32_t nngsaeq_addr_equalp(nncpctx *, const nngsaddr *address, const nngsaddr *saddr) {
  if (address == nullptr || saddr == nullptr) return 0;
  if (address->len_nngsaddr != saddr->len_nngsaddr) return 0;
  if (address->len_nngsaddr == 0) return 1;
  if (address->text_nngsaddr == nullptr || saddr->text_nngsaddr == nullptr) return 0;
  return memcmp(address->text_nngsaddr, saddr->text_nngsaddr, address->len_nngsaddr) == 0 ? 1 : 0;
}

void nngsnad_new_stream_addr(nncpctx *ctx, const char *text, size_t n, nngsaddr *address) {
  memset(address, 0, sizeof *address);
  char *copy = static_cast<char *>(slalloc(n + 1));
  if (copy == nullptr) {
    nngerasi(nngs_gbl(ctx), NNCI_STREAM_NOMEM_ADDR);
    return;
  }
  if (n != 0) memcpy(copy, text, n);
  copy[n] = '\0';
  address->kind_nngsaddr = NNGS_ADDR_KIND;
  address->len_nngsaddr = static_cast<uint32_t>(n);
  address->len2_nngsaddr = static_cast<uint32_t>(n);
  address->text_nngsaddr = copy;
  address->copy_nngsaddr = copy;
}

void nngsfad_free_stream_addr(nncpctx *ctx, nngsaddr *address) {
  if (address == nullptr) return;
  nngs_trace(ctx, NNTR_SCLS, __LINE__, NNTR_SFREE, "%s", nngs_text(address));
  free(address->copy_nngsaddr);
  memset(address, 0, sizeof *address);
}

}  // extern "C"
