// Converted copies of lwsfttdp texts: count characters of the text copied
// into the character set of the environment's language handle, with room
// for each character at the handle's widest plus a shift byte, and a NUL.
//
// Until the globalization layer's cursors are part of the library, texts
// are taken as single-byte: at most count bytes, up to a NUL.
#include <cstring>

#include "core/errors/typed_args.h"
#include "core/errors/typed_args_internal.h"

char *lwsfdtdp(lwsfdenv *env, const char *text, uint32_t count, int32_t *err) {
  // Maximum bytes per character of a single-byte handle.
  constexpr size_t maxbytes = 1;
  const size_t room = static_cast<size_t>(count) * (maxbytes + 2) + 1;
  auto *copy = static_cast<char *>(slwmmgetmem(env->ctx_lwsfdenv, room, 0));
  if (copy == nullptr) {
    *err = LWSFDE_NOMEM;
    return nullptr;
  }
  const void *nul = std::memchr(text, '\0', count);
  const size_t n = nul != nullptr
                       ? static_cast<size_t>(static_cast<const char *>(nul) - text)
                       : count;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}
