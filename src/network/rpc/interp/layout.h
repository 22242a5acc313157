// Layout of a descriptor for a data representation: where every element
// lies and how large the value is when a machine of that representation
// lays it out, recorded as a plan whose entries carry offsets, alignments
// and runs of elements that can be moved as one block.
#ifndef MORVEX_NETWORK_RPC_INTERP_LAYOUT_H
#define MORVEX_NETWORK_RPC_INTERP_LAYOUT_H

#include <stdint.h>

#include "network/rpc/interp/type_descriptor.h"
#include "network/rpc/repr/representation.h"

#ifdef __cplusplus
extern "C" {
#endif

// Records and unions nest at most this deep in a layout; deeper nesting is
// refused with NCRF_E_DESC.
enum { NCRF_LAYOUT_DEPTH = 16, NCRF_ILA_DEPTH = 256 };

// Lays out a descriptor for rep. *mode 0: the whole descriptor, with its
// plan; 2: the first element (a scalar, a pointer, or one record with all
// it nests and its repetitions), with its plan; 1: the first element's size
// only, no plan. *size is the offset after the last element laid out; *mode
// comes back 1 when a varying inline array was met. 0, NCRF_E_NOMEM,
// NCRF_E_KIND or NCRF_E_DESC (a failure keeps no plan).
uint32_t ncrfosz(ncrfctx *cx, const ncrftypc *desc, uint32_t *size, uint8_t *mode,
                 const ncrfid *rep, ncrfimp **plan);
// The largest alignment (held as alignment less one) over an element and
// everything nested in it: 0, NCRF_E_KIND, or NCRF_E_DESC beyond 256
// levels.
uint32_t ncrfila(const ncrftypc *first, uint32_t *align, const ncrfid *rep);
// A kind's alignment in rep (held as alignment less one); *remainder tells
// whether rep aligns it by remainder.
uint32_t ncrf_kind_align(const ncrfid *rep, uint32_t kind, int *remainder);
// The size (every repetition) and alignment of the record or union that
// begins at e, as rep lays it out inside a union: 0, NCRF_E_KIND or
// NCRF_E_DESC.
uint32_t ncrf_group_layout(ncrfctx *cx, const ncrftypc *e, const ncrfid *rep, uint64_t *size,
                           uint32_t *align);
// Aligns an offset to an alignment held as alignment less one, by
// remainder when remainder is set, else by mask.
uint64_t ncrf_align(uint64_t off, uint32_t align, int remainder);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_RPC_INTERP_LAYOUT_H
