// The walks that convert: the receive walks from a peer's representation
// and the send walk for the peer. They come with the conversion walks;
// until then each answers NCRO_E_NOTAVAIL and leaves the stream as it was.
#include "network/rpc/interp/interpreter.h"

extern "C" {

uint32_t ncrfidr(ncrfctx *, void *, uint32_t, const ncrftypc *, int, ncrfimp *) {
  return NCRO_E_NOTAVAIL;
}

uint32_t ncrfidsa(ncrfctx *, void *, uint32_t, const ncrftypc *, int, ncrfimp *) {
  return NCRO_E_NOTAVAIL;
}

uint32_t ncrfissa(ncrfctx *, void *, uint32_t, const ncrftypc *) { return NCRO_E_NOTAVAIL; }

}  // extern "C"
