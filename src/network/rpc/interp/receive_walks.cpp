// The walks that convert with another layout: the relayout receive walk
// and the send walk in the peer's representation. Until they come, each
// answers NCRO_E_NOTAVAIL and leaves the stream as it was.
#include "network/rpc/interp/interpreter.h"

extern "C" {

uint32_t ncrfidsa(ncrfctx *, void *, uint32_t, const ncrftypc *, int, ncrfimp *) {
  return NCRO_E_NOTAVAIL;
}

uint32_t ncrfissa(ncrfctx *, void *, uint32_t, const ncrftypc *) { return NCRO_E_NOTAVAIL; }

}  // extern "C"
