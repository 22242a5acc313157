// Buffer blocks of the toolkit call interface: growable output buffers into
// which the crypto engine, the driver and the call interface append their
// results; and the enumerations of the call interface that the engine's
// protection sets use.
#ifndef MORVEX_NETWORK_TOOLKIT_BUFFER_BLOCKS_H
#define MORVEX_NETWORK_TOOLKIT_BUFFER_BLOCKS_H

#include "network/toolkit/common/toolkit.h"

#ifdef __cplusplus
extern "C" {
#endif

// A block's flag: the buffer may not grow.
#define NZT_NO_MORE 0x1u

// A growable output buffer, supplied by the caller; operations append at
// buffer + usedlen.
typedef struct nzttBufferBlock {
  uint32_t flags_nzttBufferBlock;    // NZT_NO_MORE
  uint32_t buflen_nzttBufferBlock;   // bytes allocated
  uint32_t usedlen_nzttBufferBlock;  // bytes filled
  uint8_t *buffer_nzttBufferBlock;
} nzttBufferBlock;

// Crypto functions (index of a persona's protection set).
typedef enum nzttcef {
  NZTTCEF_DETACHEDSIGNATURE = 1,
  NZTTCEF_SIGNATURE = 2,
  NZTTCEF_ENVELOPING = 3,
  NZTTCEF_PKENCRYPTION = 4,
  NZTTCEF_ENCRYPTION = 5,
  NZTTCEF_KEYEDHASH = 6,
  NZTTCEF_HASH = 7,
  NZTTCEF_RANDOM = 8,
  NZTTCEF_LAST = 9,
} nzttcef;

// State of a multi-part operation.
typedef enum nzttces { NZTTCES_CONTINUE = 1, NZTTCES_END = 2, NZTTCES_RESET = 3 } nzttces;

// Data-unit formats.
typedef enum nztttdufmt {
  NZTTTDUFMT_PKCS7 = 1,
  NZTTTDUFMT_RSAPAD = 2,
  NZTTTDUFMT_TUMBIXv1 = 3,
  NZTTTDUFMT_LAST = 4,
} nztttdufmt;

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
