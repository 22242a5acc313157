// The server's choice of an algorithm: the first id of its own list, in its
// order of preference, that the client's list also holds.
#include <string.h>

#include "network/security/crypto/crypto_internal.h"

int32_t naechoose(uint8_t *own, uint32_t ownlen, const uint8_t *peer, uint32_t peerlen,
                  uint8_t *id) {
  // A client that REQUESTED (its 0 at the end) meets a server that
  // ACCEPTED (its 0 in front): the server then prefers any algorithm to
  // none, so its 0 moves to the end.
  if (peerlen > 1 && peer[peerlen - 1] == 0 && ownlen > 1 && own[0] == 0) {
    memmove(own, own + 1, ownlen - 1);
    own[ownlen - 1] = 0;
  }
  for (uint32_t i = 0; i < ownlen; i++) {
    if (peerlen > 0 && memchr(peer, own[i], peerlen) != nullptr) {
      *id = own[i];
      return 0;
    }
  }
  const bool only_none = (ownlen == 1 && own[0] == 0) || (peerlen == 1 && peer[0] == 0);
  return only_none ? NAE_ONLY_NONE : NAE_NO_COMMON;
}
