// Buffer blocks: growable output buffers in the context's memory.
#include "network/toolkit/interface/buffer_blocks.h"

#include <string.h>

extern "C" {

// Keeps byte buffers that grow on demand in memory taken from the context. A writer reserves room
// through nztbbSizeBlock, which calls nztbbGrowBlock for a shortfall, then writes behind usedlen
// and raises usedlen itself. A block must be zeroed or set before other use, and purged at the end
// to release its buffer.
nzerror nztbbInitBlock(nzctx *ctx, nzttBufferBlock *block) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (block == nullptr) return NZERROR_INVALID_INPUT;
  memset(block, 0, sizeof *block);
  return NZERROR_OK;
}

nzerror nztbbReuseBlock(nzctx *ctx, nzttBufferBlock *block) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (block == nullptr) return NZERROR_INVALID_INPUT;
  // The buffer, its length and the flags stay, so the next writer fills memory already held.
  block->usedlen_nzttBufferBlock = 0;
  return NZERROR_OK;
}

nzerror nztbbSizeBlock(nzctx *ctx, uint32_t needed, nzttBufferBlock *block) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (block == nullptr) return NZERROR_INVALID_INPUT;
  // With buflen 100, usedlen 90 and needed 25, room is 10 and the block grows by 15 to 115. The
  // unsigned subtraction relies on usedlen staying within buflen.
  const uint32_t room = block->buflen_nzttBufferBlock - block->usedlen_nzttBufferBlock;
  if (room >= needed) return NZERROR_OK;
  return nztbbGrowBlock(ctx, needed - room, block);
}

nzerror nztbbGrowBlock(nzctx *ctx, uint32_t extra, nzttBufferBlock *block) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (block == nullptr) return NZERROR_INVALID_INPUT;
  if (block->flags_nzttBufferBlock & NZT_NO_MORE) return NZERROR_TK_CANNOT_GROW;
  nzerror st = NZERROR_OK;
  if (block->buffer_nzttBufferBlock != nullptr) {
    // The length fields are 32 bits wide: a block cannot grow past that.
    if (extra > UINT32_MAX - block->buflen_nzttBufferBlock) return NZERROR_TK_CANNOT_GROW;
    const uint32_t size = block->buflen_nzttBufferBlock + extra;
    void *grown = nzumrealloc(ctx, block->buffer_nzttBufferBlock, size, &st);
    if (grown == nullptr) return st;
    // The fields change only after the reallocation succeeded. The buffer may have moved, so
    // pointers taken into it earlier are stale.
    block->buffer_nzttBufferBlock = static_cast<uint8_t *>(grown);
    block->buflen_nzttBufferBlock = size;
    return NZERROR_OK;
  }
  void *fresh = nzumalloc(ctx, extra, &st);
  if (fresh == nullptr) return st;
  block->buffer_nzttBufferBlock = static_cast<uint8_t *>(fresh);
  block->buflen_nzttBufferBlock = extra;
  block->usedlen_nzttBufferBlock = 0;
  return NZERROR_OK;
}

nzerror nztbbPurgeBlock(nzctx *ctx, nzttBufferBlock *block) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (block == nullptr) return NZERROR_INVALID_INPUT;
  nzumfree(ctx, reinterpret_cast<void **>(&block->buffer_nzttBufferBlock));
  memset(block, 0, sizeof *block);
  return NZERROR_OK;
}

nzerror nztbbSetBlock(nzctx *ctx, uint32_t flags, uint32_t buflen, uint32_t usedlen,
                      uint8_t *buffer, nzttBufferBlock *block) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (block == nullptr) return NZERROR_INVALID_INPUT;
  // The allocation comes before the fields are written, so a failure leaves the block as it was. A
  // buffer passed in is stored, not copied, and nztbbPurgeBlock later hands it to nzumfree.
  if (buflen != 0 && usedlen == 0 && buffer == nullptr) {
    nzerror st = NZERROR_OK;
    buffer = static_cast<uint8_t *>(nzumalloc(ctx, buflen, &st));
    if (buffer == nullptr) return st;
  }
  block->flags_nzttBufferBlock = flags;
  block->buflen_nzttBufferBlock = buflen;
  block->usedlen_nzttBufferBlock = usedlen;
  block->buffer_nzttBufferBlock = buffer;
  return NZERROR_OK;
}

}  // extern "C"
