// The walks of values whose bytes cannot simply be copied: the receive walk
// that follows pointers, the receive walks that convert from a peer's
// representation, and the send walk that converts for the peer. They come
// with the peer-representation conversions; until then each answers
// NCRO_E_NOTAVAIL and leaves the stream as it was.
#include "network/rpc/interp/interpreter.h"

extern "C" {

uint32_t ncrfipm(ncrfctx *, void *, uint32_t, const ncrftypc *, int, ncrfimp *) {
  return NCRO_E_NOTAVAIL;
}

uint32_t ncrfidr(ncrfctx *, void *, uint32_t, const ncrftypc *, int, ncrfimp *) {
  return NCRO_E_NOTAVAIL;
}

uint32_t ncrfidsa(ncrfctx *, void *, uint32_t, const ncrftypc *, int, ncrfimp *) {
  return NCRO_E_NOTAVAIL;
}

uint32_t ncrfissa(ncrfctx *, void *, uint32_t, const ncrftypc *) { return NCRO_E_NOTAVAIL; }

}  // extern "C"
