// The descriptor interpreter: the one entry through which a value described
// by a type descriptor is sent, received or released, in the stream's mode.
//
// What is here is the interpreter's path for values without pointers, chunks
// or descriptors of their own when neither side converts: their bytes travel
// as they are. Every other value answers NCRO_E_NOTAVAIL until the walks
// land.
#ifndef MORVEX_NETWORK_RPC_INTERP_INTERPRETER_H
#define MORVEX_NETWORK_RPC_INTERP_INTERPRETER_H

#include <stdint.h>

#include "network/rpc/interp/type_descriptor.h"
#include "network/rpc/repr/representation.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sending (mode 1): the length bytes at value. Receiving (mode 0): length
// bytes into the caller's buffer at value. Releasing (mode 2): nothing to
// release for such values. NCRF_E_NOCALL without an owner, NCRF_E_MODE for
// another mode, stream codes, or NCRO_E_NOTAVAIL (see above).
uint32_t ncrfintn(ncrfctx *cx, void *value, uint32_t length, const ncrftypc *desc);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_INTERP_INTERPRETER_H
