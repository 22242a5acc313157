// Names of library-cache handles: the object name, owner, link and fourth
// part stored after the handle, with the rest of a long object name in a
// chain of pieces; measuring, copying and comparing the object name
// across the pieces, freeing the pieces, and the instance-lock names.
#include "kernel/hash/generic_hash.h"
#include "kernel/libcache/libcache.h"

extern "C" {

const char kglhdsi_id1[27] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

uint32_t kglnao(kgsmp*, kglna* na, uint8_t* dst, size_t dstsz) {
  uint32_t total = na->kglnaobl;
  for (const kglnp* p = na->kglnannp; p != nullptr; p = p->kglnpnxt) total += p->kglnplen;
  if (dst == nullptr || dstsz < total) return total;
  memcpy(dst, kglnatxt(na), na->kglnaobl);
  size_t at = na->kglnaobl;
  for (const kglnp* p = na->kglnannp; p != nullptr; p = p->kglnpnxt) {
    memcpy(dst + at, p->kglnpbuf, p->kglnplen);
    at += p->kglnplen;
  }
  return total;
}

int kglnaoc(kgsmp*, kglna* na, const uint8_t* text) {
  if (memcmp(kglnatxt(na), text, na->kglnaobl) != 0) return 1;
  size_t at = na->kglnaobl;
  for (const kglnp* p = na->kglnannp; p != nullptr; p = p->kglnpnxt) {
    if (memcmp(p->kglnpbuf, text + at, p->kglnplen) != 0) return 1;
    at += p->kglnplen;
  }
  return 0;
}

// From the end of the chain: a process that dies in the middle leaves a
// shorter chain that is still whole.
void kglnpfr(kgsmp* ctx, kghds* heap, kglnp** piece) {
  while (*piece != nullptr) {
    kglnp** last = piece;
    while ((*last)->kglnpnxt != nullptr) last = &(*last)->kglnpnxt;
    kghfre(ctx, heap, reinterpret_cast<void**>(last), 0x10000u | KGH_FREEABLE, kglcom(ctx, "KGL names"));
  }
}

void kglhdsi(kglhd* hd) {
  kglna* na = hd->kglhdnam;
  const char letter = kglhdsi_id1[hd->kglhdnsp & 0x0f];
  na->kglnalit[0] = 'L';
  na->kglnalit[1] = letter;
  na->kglnapit[0] = 'N';
  na->kglnapit[1] = letter;
  const size_t len = static_cast<size_t>(na->kglnaobl) + na->kglnaowl + na->kglnadll + na->kglnao1l;
  na->kglnaili[0] = kgghash(kglnatxt(na), len, 0);
  na->kglnaili[1] = kgghash(kglnatxt(na), len, 1);
}

}  // extern "C"
