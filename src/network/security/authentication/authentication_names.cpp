// Owned name strings of the authentication context.
#include <stdlib.h>
#include <string.h>

#include "network/security/authentication/authentication_service.h"

extern "C" void nau_freename(lxstp *s) {
  if (s == nullptr) return;
  free(const_cast<uint8_t *>(s->lxstpbeg.lxstpcon));
  memset(s, 0, sizeof *s);
}
