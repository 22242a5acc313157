// Converted copies of lwsfttdp texts: the first count characters of a text
// in the character set of the environment's language handle, copied whole
// through the globalization cursors into room for count characters at the
// handle's widest plus a shift byte each, closed with the shift-in byte when
// the copy ends in multi-byte mode, and NUL-terminated.
//
// An environment without a language handle (an error stack that could not
// build one) copies the text as single-byte: at most count bytes, up to a
// NUL.
#include <cstring>

#include "core/errors/typed_args.h"
#include "core/errors/typed_args_internal.h"
#include "nls/text/cursor_strings.h"
#include "nls/text/string_cursor.h"

namespace {

// Longest source a cursor reads: the text ends at its NUL or here.
constexpr uint32_t kTextLimit = 0xFFFF;

void single_byte_copy(char *copy, const char *text, uint32_t count) {
  const void *nul = std::memchr(text, '\0', count);
  const size_t n = nul != nullptr
                       ? static_cast<size_t>(static_cast<const char *>(nul) - text)
                       : count;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
}

// Copies the first count characters; the copy is NUL-terminated within
// size bytes, of which the copy itself leaves two for the shift-in and NUL.
void character_copy(char *copy, size_t size, const char *text, uint32_t count,
                    lxhnd *h, lxglo *ctx) {
  lxstp src, dst;
  lxmcpen(text, kTextLimit, &src, h, ctx);
  lxmopen(copy, static_cast<uint32_t>(size), &dst, h, ctx, LXSTP_WRITE);
  const uint32_t srcbytes = lxibyte(&src, count, ctx);
  // Each character takes one or two display columns: the column limit
  // never cuts the copy short of its count.
  const uint32_t columns = count > UINT32_MAX / 2 ? UINT32_MAX : 2 * count;
  lxicdp(&dst, static_cast<uint32_t>(size - 2), &src, srcbytes, columns, ctx);
  uint8_t *at = dst.lxstpcur.lxstpvar;
  if (dst.lxstpshf && dst.lxstpsts != 0) *at++ = h->lxhndshi;
  *at = 0;
}

}  // namespace

char *lwsfdtdp(lwsfdenv *env, const char *text, uint32_t count, int32_t *err) {
  lxhnd *h = env->hnd_lwsfdenv;
  lxglo *ctx = env->glo_lwsfdenv;
  const bool characters = h != nullptr && ctx != nullptr;
  const size_t maxbytes = characters && h->lxhndmax > 1 ? h->lxhndmax : 1;
  const size_t size = static_cast<size_t>(count) * (maxbytes + 2) + 1;
  // A cursor's length is 32 bits wide.
  if (size > UINT32_MAX) {
    *err = LWSFDE_NOMEM;
    return nullptr;
  }
  auto *copy = static_cast<char *>(slwmmgetmem(env->ctx_lwsfdenv, size, 0));
  if (copy == nullptr) {
    *err = LWSFDE_NOMEM;
    return nullptr;
  }
  if (characters) {
    character_copy(copy, size, text, count, h, ctx);
  } else {
    single_byte_copy(copy, text, count);
  }
  return copy;
}
