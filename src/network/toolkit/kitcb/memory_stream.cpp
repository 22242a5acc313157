// The memory stream through which the kit writes and reads certificate
// requests.
#include <string.h>

#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/kitcb/kit_callbacks.h"

extern "C" {

// Gives the kit a byte stream backed by one growing buffer, with read, rewind and write callbacks
// that share a handle. Writes append at the end and reads advance a separate position, so data
// written first can be read from its start without a rewind. nzduckw_write_certreq and
// nzduckr_read_certreq go through the callbacks in the stream record and not straight to the
// buffer. nzducki_initio must come first and nzduckj_deinitio last.
nzerror nzducki_initio(nzctx *ctx, nzduckio *io) {
  nzutr_entry(ctx, NZFN_DUCKI_INITIO);
  if (io == nullptr) return nzutr_exit(ctx, NZFN_DUCKI_INITIO, NZERROR_INVALID_INPUT);
  memset(io, 0, sizeof *io);
  io->read_nzduckio = nzduck0_read;
  io->rewind_nzduckio = nzduck1_beginning;
  io->write_nzduckio = nzduck2_write;
  nzerror st = NZERROR_OK;
  auto *h = static_cast<nzduckhdl *>(nzumalloc(ctx, sizeof(nzduckhdl), &st));
  if (h != nullptr) {
    memset(h, 0, sizeof *h);
    h->ctx_nzduckhdl = ctx;
    io->handle_nzduckio = h;
  }
  return nzutr_exit(ctx, NZFN_DUCKI_INITIO, st);
}

nzerror nzduckj_deinitio(nzctx *ctx, nzduckio *io) {
  if (io == nullptr) return NZERROR_OK;
  if (io->handle_nzduckio != nullptr) {
    // The buffer goes first because its pointer is stored in the handle.
    nzumfree(ctx, reinterpret_cast<void **>(&io->handle_nzduckio->buf_nzduckhdl));
    nzumfree(ctx, reinterpret_cast<void **>(&io->handle_nzduckio));
  }
  // With the callbacks cleared, a later certificate request read or write on this record fails
  // with NZERROR_GENERIC.
  memset(io, 0, sizeof *io);
  return NZERROR_OK;
}

int32_t nzduck0_read(uint8_t *buf, uint32_t *count, uint32_t max, void *handle) {
  auto *h = static_cast<nzduckhdl *>(handle);
  if (h == nullptr || count == nullptr) return NZDUCK_END;
  nzutr_entry(h->ctx_nzduckhdl, NZFN_DUCK0_READ);
  *count = 0;
  // Cannot wrap below zero: the position grows only by what was left and writes only raise the
  // length.
  const uint32_t left = h->len_nzduckhdl - h->pos_nzduckhdl;
  if (left == 0 || (buf == nullptr && max != 0)) {
    nzutr_exit(h->ctx_nzduckhdl, NZFN_DUCK0_READ, NZERROR_OK);
    return NZDUCK_END;
  }
  const uint32_t n = max < left ? max : left;
  if (n != 0) memcpy(buf, h->buf_nzduckhdl + h->pos_nzduckhdl, n);
  h->pos_nzduckhdl += n;
  *count = n;
  nzutr_exit(h->ctx_nzduckhdl, NZFN_DUCK0_READ, NZERROR_OK);
  return 0;
}

int32_t nzduck1_beginning(void *handle) {
  auto *h = static_cast<nzduckhdl *>(handle);
  if (h != nullptr) h->pos_nzduckhdl = 0;
  return 0;
}

int32_t nzduck2_write(const uint8_t *data, uint32_t len, void *handle) {
  auto *h = static_cast<nzduckhdl *>(handle);
  if (h == nullptr || (data == nullptr && len != 0)) return NZDUCK_NOGROW;
  if (len == 0) return 0;
  nzctx *ctx = h->ctx_nzduckhdl;
  nzutr_entry(ctx, NZFN_DUCK2_WRITE);
  // Keeps the 32-bit total from wrapping, which would allocate a small buffer and then copy past
  // its end.
  if (len > UINT32_MAX - h->len_nzduckhdl) {
    nzutr_exit(ctx, NZFN_DUCK2_WRITE, NZERROR_NO_MEMORY);
    return NZDUCK_NOGROW;
  }
  const uint32_t total = h->len_nzduckhdl + len;
  nzerror st = NZERROR_OK;
  void *grown = h->buf_nzduckhdl == nullptr ? nzumalloc(ctx, total, &st)
                                            : nzumrealloc(ctx, h->buf_nzduckhdl, total, &st);
  if (grown == nullptr) {
    nzutr_exit(ctx, NZFN_DUCK2_WRITE, st);
    return NZDUCK_NOGROW;
  }
  // The handle changes only after the allocation succeeded, and the old length is still needed as
  // the place to append.
  h->buf_nzduckhdl = static_cast<uint8_t *>(grown);
  memcpy(h->buf_nzduckhdl + h->len_nzduckhdl, data, len);
  h->len_nzduckhdl = total;
  nzutr_exit(ctx, NZFN_DUCK2_WRITE, NZERROR_OK);
  return 0;
}

// Collects the stream from its current position, without rewinding, so a second call returns
// nothing unless the stream is rewound. An empty stream succeeds with a null block and length 0.
// The caller owns the block.
nzerror nzduckr_read_certreq(nzctx *ctx, nzduckio *io, uint8_t **out, uint32_t *len) {
  nzutr_entry(ctx, NZFN_DUCKR_READ_CERTREQ);
  if (out == nullptr || len == nullptr || io == nullptr || io->read_nzduckio == nullptr)
    return nzutr_exit(ctx, NZFN_DUCKR_READ_CERTREQ, NZERROR_GENERIC);
  *out = nullptr;
  *len = 0;
  uint8_t piece[NZDUCK_READ_PIECE];
  uint8_t *block = nullptr;
  uint32_t total = 0;
  int32_t failure = 0;  // the kit status traced for a failure
  for (;;) {
    uint32_t count = 0;
    const int32_t rc = io->read_nzduckio(piece, &count, sizeof piece, io->handle_nzduckio);
    if (rc == NZDUCK_END) break;
    if (rc != 0 || count > sizeof piece) {
      failure = NZDUCK_NOGROW;
      break;
    }
    if (count == 0) continue;
    // Subtracting avoids overflow, as total never exceeds the limit. After 32 full pieces total is
    // 32000 and 767 bytes remain: a last piece of 767 is taken, one of 768 fails as too long.
    if (count > NZDUCK_REQUEST_MAX - total) {
      failure = NZDUCK_TOOLONG;
      break;
    }
    nzerror st = NZERROR_OK;
    void *grown = block == nullptr ? nzumalloc(ctx, total + count, &st)
                                   : nzumrealloc(ctx, block, total + count, &st);
    if (grown == nullptr) {
      failure = NZDUCK_MEMORY;
      break;
    }
    block = static_cast<uint8_t *>(grown);
    memcpy(block + total, piece, count);
    total += count;
  }
  // The piece still holds request bytes on the stack, so it is wiped on success and failure alike.
  nzk_wipe(piece, sizeof piece);
  if (failure != 0) {
    nzutr_kit(ctx, NZFN_DUCKR_READ_CERTREQ, "nzduck0_read", failure);
    // Drops what was collected so far; the outputs keep the null and 0 set at the start.
    nzumfree(ctx, reinterpret_cast<void **>(&block));
    return nzutr_exit(ctx, NZFN_DUCKR_READ_CERTREQ, NZERROR_GENERIC);
  }
  *out = block;
  *len = total;
  return nzutr_exit(ctx, NZFN_DUCKR_READ_CERTREQ, NZERROR_OK);
}

nzerror nzduckw_write_certreq(nzctx *ctx, nzduckio *io, const uint8_t *data, uint32_t len) {
  nzutr_entry(ctx, NZFN_DUCKW_WRITE_CERTREQ);
  nzerror st = NZERROR_OK;
  if (io == nullptr || io->write_nzduckio == nullptr ||
      io->write_nzduckio(data, len, io->handle_nzduckio) != 0)
    st = NZERROR_GENERIC;
  return nzutr_exit(ctx, NZFN_DUCKW_WRITE_CERTREQ, st);
}

}  // extern "C"
