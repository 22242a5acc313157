// Keys of the table of shared transports. A transport is found by its
// destination: the key samples the adapter's part of the destination
// address every 65 bytes, and two transports match when their whole
// destination addresses and their option words agree and the one found can
// carry the SDU wanted.
#include <string.h>

#include "network/session/pool/connection_pool.h"

namespace {

const nsntx *transport(const void *key, size_t keyl) {
  return keyl == sizeof(nsntx) ? static_cast<const nsntx *>(key) : nullptr;
}

bool same_address(const ntaddr &a, const ntaddr &b) {
  if (a.ntadddrv != b.ntadddrv || a.ntaddflg != b.ntaddflg || a.ntaddpst != b.ntaddpst ||
      a.ntaddqsz != b.ntaddqsz || a.ntaddnml != b.ntaddnml)
    return false;
  size_t n = a.ntaddnml < sizeof a.ntaddnam ? a.ntaddnml : sizeof a.ntaddnam;
  return memcmp(a.ntaddnam, b.ntaddnam, n) == 0 &&
         memcmp(&a.ntaddu, &b.ntaddu, sizeof a.ntaddu) == 0;
}

}  // namespace

extern "C" {

uint32_t nsmplxkey(const void *key, size_t keyl) {
  const nsntx *ntx = transport(key, keyl);
  if (ntx == nullptr) return 0;
  const uint8_t *part = ntx->ntinfo_nsntx.ntinfdad.ntaddu.ntaddusp;
  // Six samples of eight bytes; only samples that lie wholly inside the
  // adapter's part are read, so the key never depends on the bytes that
  // follow the address.
  uint32_t sum = 0;
  for (size_t i = 0; i < 6; ++i) {
    size_t at = i * NS_MPLX_SECT_SIZE;
    if (at + 8 > sizeof(ntaddu_t)) break;
    const uint8_t *b = part + at;
    sum += (b[3] + b[7]) + 2u * (b[2] + b[6]) + 4u * (b[0] + b[4]) + 8u * (b[1] + b[5]);
  }
  return sum;
}

int nsmplxeql(const void *found, size_t foundl, const void *wanted, size_t wantedl) {
  const nsntx *f = transport(found, foundl);
  const nsntx *w = transport(wanted, wantedl);
  if (f == nullptr || w == nullptr) return 0;
  if (!same_address(f->ntinfo_nsntx.ntinfdad, w->ntinfo_nsntx.ntinfdad)) return 0;
  if (((f->nsntxlcl ^ w->nsntxlcl) & ~0x12u) != 0) return 0;
  if (f->nsntxgbl != w->nsntxgbl) return 0;
  return w->nsntxsdu <= f->nsntxsdu;
}

}  // extern "C"
