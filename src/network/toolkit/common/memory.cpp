// Memory of the toolkit: through the context's callbacks when it has them,
// else the system allocator (zero-filled blocks); and counted texts.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/toolkit/common/toolkit.h"
#include "network/toolkit/common/toolkit_trace.h"

namespace {

// A copy of len bytes of text with a NUL after them, in a block of len + 4
// bytes; 28757 when that size does not fit 32 bits.
char *nzu_copy_terminated(nzctx *ctx, const char *text, uint32_t len, nzerror *status) {
  // The size is checked before the addition: a length of 4294967291 still gives 4294967295, which
  // fits 32 bits, while 4294967292 is refused.
  if (len > UINT32_MAX - 4) {
    *status = NZERROR_MEMORY_ALLOC_0_BYTES;
    return nullptr;
  }
  // The 4 extra bytes keep the request above 0, so an empty text still gets a block, of 4 bytes,
  // rather than the zero-size refusal of nzumalloc.
  auto *block = static_cast<char *>(nzumalloc(ctx, size_t{len} + 4, status));
  if (block == nullptr) return nullptr;
  // Both callers let a null text through when its length is 0, and memcpy must not be given a null
  // source.
  if (len != 0) memcpy(block, text, len);
  block[len] = '\0';
  return block;
}

}  // namespace

extern "C" {

// The malloc callback alone decides the path, as the realloc and free callbacks do in their own
// functions, so a context must set all three or none, or a block could be released by a different
// allocator than made it. A callback's block is not cleared here; callers that need zeros clear it
// themselves.
void *nzumalloc(nzctx *ctx, size_t size, nzerror *status) {
  nzerror st = NZERROR_OK;
  void *block = nullptr;
  if (size == 0) {
    st = NZERROR_MEMORY_ALLOC_0_BYTES;
  } else if (ctx != nullptr && ctx->malloc_nzctx != nullptr) {
    int32_t reason = 0;
    block = ctx->malloc_nzctx(ctx->memctx_nzctx, size, &reason);
    if (block == nullptr) {
      st = NZERROR_MEMORY_ALLOC_FAILED;
      // The callback's own reason goes only to the trace; the caller sees the general status.
      nzutr_textval(ctx, NZFN_UMALLOC, "allocate_nzmeminfo", reason);
    }
  } else {
    block = slalloc(size);
    if (block != nullptr)
      memset(block, 0, size);
    else
      st = NZERROR_NO_MEMORY;
  }
  if (status != nullptr) *status = st;
  return block;
}

void *nzumrealloc(nzctx *ctx, void *block, size_t size, nzerror *status) {
  nzerror st = NZERROR_OK;
  void *grown = nullptr;
  if (size == 0) {
    // Nothing is freed or moved: a zero size is refused as nzumalloc
    // refuses it.
    st = NZERROR_MEMORY_ALLOC_0_BYTES;
  } else if (ctx != nullptr && ctx->realloc_nzctx != nullptr) {
    int32_t reason = 0;
    grown = ctx->realloc_nzctx(ctx->memctx_nzctx, block, size, &reason);
    if (grown == nullptr) {
      st = NZERROR_MEMORY_ALLOC_FAILED;
      nzutr_textval(ctx, NZFN_UMREALLOC, "reallocate_nzmeminfo", reason);
    }
  } else {
    // When this fails the old block is still valid and still the caller's, so the result must not
    // overwrite the only pointer to it before being tested. Bytes gained by growing are not
    // zeroed, unlike those of a fresh system block.
    grown = realloc(block, size);
    if (grown == nullptr) st = NZERROR_NO_MEMORY;
  }
  if (status != nullptr) *status = st;
  return grown;
}

nzerror nzumfree(nzctx *ctx, void **block) {
  if (block == nullptr) return NZERROR_NO_MEMORY;
  if (*block == nullptr) return NZERROR_OK;
  nzerror st = NZERROR_OK;
  if (ctx != nullptr && ctx->free_nzctx != nullptr) {
    // The pointer is cleared below whatever the callback answers, so a refusal is known only by
    // the returned status and the trace line.
    const int32_t reason = ctx->free_nzctx(ctx->memctx_nzctx, block);
    if (reason != 0) {
      st = NZERROR_MEMORY_FREE_FAILED;
      nzutr_textval(ctx, NZFN_UMFREE, "free_nzmeminfo", reason);
    }
  } else {
    free(*block);
  }
  *block = nullptr;
  return st;
}

nzctx nzumsystem(const nzctx *ctx) {
  // The copy is shallow: it keeps the trace settings and shares what the other pointers refer to,
  // and only the memory members are reset. A null context gives an all-zero one, which does not
  // trace.
  nzctx sys = ctx != nullptr ? *ctx : nzctx{};
  sys.malloc_nzctx = nullptr;
  sys.realloc_nzctx = nullptr;
  sys.free_nzctx = nullptr;
  sys.memctx_nzctx = nullptr;
  return sys;
}

nzerror nzustralloc(nzctx *ctx, const nzstring *in, nzstring *out) {
  nzutr_entry(ctx, NZFN_USTRALLOC);
  nzerror st = NZERROR_OK;
  if (in == nullptr || out == nullptr || (in->text_nzstring == nullptr && in->len_nzstring != 0)) {
    st = NZERROR_INVALID_INPUT;
  } else {
    char *copy = nzu_copy_terminated(ctx, in->text_nzstring, in->len_nzstring, &st);
    if (copy != nullptr) {
      // The output is written only once the copy exists, so a failure leaves it as it was; a text
      // it held before is not freed.
      out->text_nzstring = copy;
      out->len_nzstring = in->len_nzstring;
    }
  }
  return nzutr_exit(ctx, NZFN_USTRALLOC, st);
}

nzerror nzusnt_save_null_terminate(nzctx *ctx, const char *text, uint32_t len, char **buf,
                                   uint32_t size, uint32_t *allocated) {
  nzutr_entry(ctx, NZFN_USNT_SAVE);
  nzerror st = NZERROR_OK;
  // A null *buf is accepted only with size 0, and then len < size cannot hold, so the copy always
  // goes to a new block.
  if (buf == nullptr || allocated == nullptr || (text == nullptr && len != 0) ||
      (*buf == nullptr && size != 0)) {
    st = NZERROR_INVALID_INPUT;
  } else if (len < size) {
    if (len != 0) memcpy(*buf, text, len);
    (*buf)[len] = '\0';
    *allocated = 0;
  } else {
    // The strict comparison keeps room for the NUL: with size 8, 7 characters fit in place, while
    // 8 go to a new 12-byte block.
    char *copy = nzu_copy_terminated(ctx, text, len, &st);
    if (copy != nullptr) {
      *buf = copy;
      *allocated = 1;
    }
  }
  return nzutr_exit(ctx, NZFN_USNT_SAVE, st);
}

nzerror nzstr_alloc(nzctx *ctx, nzstring *out, const char *text, uint32_t len) {
  if (out == nullptr || len == 0 || text == nullptr) return NZERROR_INVALID_INPUT;
  nzerror st = NZERROR_OK;
  auto *copy = static_cast<char *>(nzumalloc(ctx, len, &st));
  if (copy == nullptr) return st;
  memcpy(copy, text, len);
  out->text_nzstring = copy;
  out->len_nzstring = len;
  return NZERROR_OK;
}

nzerror nzstr_copy(nzctx *ctx, nzstring *out, const nzstring *in) {
  if (out == nullptr || in == nullptr) return NZERROR_INVALID_INPUT;
  // Handled here because nzstr_alloc refuses a length of 0 as invalid input.
  if (in->len_nzstring == 0) {
    out->text_nzstring = nullptr;
    out->len_nzstring = 0;
    return NZERROR_OK;
  }
  return nzstr_alloc(ctx, out, in->text_nzstring, in->len_nzstring);
}

nzerror nzstrfc_free_content(nzctx *ctx, nzstring *str) {
  if (str != nullptr && str->len_nzstring != 0 && str->text_nzstring != nullptr) {
    // nzumfree nulls the text through this address, and with the length reset too a second call
    // finds nothing to free.
    nzumfree(ctx, reinterpret_cast<void **>(&str->text_nzstring));
    str->len_nzstring = 0;
  }
  return NZERROR_OK;
}

}  // extern "C"
