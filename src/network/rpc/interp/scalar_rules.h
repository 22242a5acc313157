// Scalar conversion on receipt: how one value the peer sent in its own
// representation becomes a local value. The receive walks that convert
// own the layout (offsets, gaps, counts, pointers); these rules own the
// bytes of one value. Two forms of each rule: in place, where the peer's
// bytes already lie at the local offset at the same size (the reordering
// walk), and from the stream, where the value is read at the peer's size
// (the relayout walks).
//
// Local sizes: 1 (bytes, text), 2, 4, 4 (machine word), 4 (float), 8
// (double), 4 (big integer), 8 (8-byte integer). Peer bytes are read into
// the context's 16-byte scratch area; a peer scalar is at most 15 bytes.
#ifndef MORVEX_NETWORK_RPC_INTERP_SCALAR_RULES_H
#define MORVEX_NETWORK_RPC_INTERP_SCALAR_RULES_H

#include <stdint.h>

#include "network/rpc/repr/representation.h"

#ifdef __cplusplus
extern "C" {
#endif

// The value of the first n bytes of significance of a peer value: byte at
// position order[i] shifted left by shift x i.
uint64_t ncrf_assemble(const uint8_t *bytes, const uint8_t *order, uint32_t n, uint32_t shift);
// A negative value at the given width (2, 4 or 8 bytes) becomes
// -((-v) AND the width's largest positive value): only the most negative
// pattern changes, to 0.
int64_t ncrf_sign_normalise(int64_t v, uint32_t width);
// With conversion flag 0x4 and a negative value: one up when the peer is
// ones' complement, else one down.
int64_t ncrf_complement_fix(const ncrfctx *cx, int64_t v);

// Converts n values of the element kind (type: kind with the signed
// modifier) lying at p in the local size, in place. 0 or NCRF_E_FLOATKIND;
// NCRF_E_KIND for a kind without a scalar rule.
uint32_t ncrf_scalar_in_place(ncrfctx *cx, uint32_t type, uint8_t *p, uint32_t n);
// Reads n values of the element kind at the peer's size from the stream
// into local values at p. 0, NCRF_E_FLOATKIND, NCRF_E_KIND, or the
// stream's code.
uint32_t ncrf_scalar_from_stream(ncrfctx *cx, uint32_t type, uint8_t *p, uint32_t n);
// The sending side: writes n local values of the element kind at p in the
// peer's representation (size, byte order, complement, floating kind,
// character code; a text is translated in a copy). 0, NCRF_E_FLOATKIND,
// NCRF_E_KIND, NCRF_E_BADREP for a peer without the kind's byte order, or
// the stream's code.
uint32_t ncrf_scalar_to_stream(ncrfctx *cx, uint32_t type, const uint8_t *p, uint32_t n);
// Reads one peer pointer from the stream. *null tells a null pointer; when
// the pointer sizes differ *key is a class-2 copy of its bytes (the caller
// frees it; *keylen its length), otherwise the value as it is, in *key with
// *keylen 0. 0, NCRF_E_NOMEM or the stream's code.
uint32_t ncrf_peer_pointer(ncrfctx *cx, int *null, void **key, uint32_t *keylen);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_INTERP_SCALAR_RULES_H
