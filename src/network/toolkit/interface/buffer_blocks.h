// Buffer blocks of the toolkit call interface: growable output buffers into
// which the crypto engine, the driver and the call interface append their
// results. The block record and the call interface's enumerations are
// public (morvex/security_toolkit.h).
#ifndef MORVEX_NETWORK_TOOLKIT_BUFFER_BLOCKS_H
#define MORVEX_NETWORK_TOOLKIT_BUFFER_BLOCKS_H

#include "morvex/security_toolkit.h"
#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// Every operation takes the context first: 28751 without one.
nzerror nztbbInitBlock(nzctx *ctx, nzttBufferBlock *block);
nzerror nztbbReuseBlock(nzctx *ctx, nzttBufferBlock *block);
// Grows the block by exactly the shortfall when its free space is less
// than needed.
nzerror nztbbSizeBlock(nzctx *ctx, uint32_t needed, nzttBufferBlock *block);
// Adds extra bytes (content kept): 29241 for a block that may not grow.
nzerror nztbbGrowBlock(nzctx *ctx, uint32_t extra, nzttBufferBlock *block);
// Frees the buffer and zeroes the block.
nzerror nztbbPurgeBlock(nzctx *ctx, nzttBufferBlock *block);
// Stores the four values; with buflen set, usedlen 0 and no buffer, a
// buffer of buflen bytes is allocated.
nzerror nztbbSetBlock(nzctx *ctx, uint32_t flags, uint32_t buflen, uint32_t usedlen,
                      uint8_t *buffer, nzttBufferBlock *block);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_TOOLKIT_BUFFER_BLOCKS_H
