// The probe period of dead-connection detection from the network
// parameters, in minutes: "WIRLEX.EXPIRE_TIME", or per protocol
// "WIRLEX.<protocol>.EXPIRE_TIME" with the general value as fallback.
#include <stdio.h>
#include <string.h>

#include "network/common/params/params.h"
#include "network/session/timers/dead_connection.h"

namespace {

constexpr char kExpireTime[] = "WIRLEX.EXPIRE_TIME";

// The value of key: 1 with *minutes set when the key is there, else 0. A
// negative value turns detection off; one beyond the 16-bit field is held
// at its largest rather than wrapped into a short or zero period.
int expire_of(nlstdgd *gd, const char *key, size_t len, uint16_t *minutes) {
  if (gd == nullptr || gd->nlsgdnpc == nullptr) return 0;
  nlepe pe{};
  int32_t value = 0;
  if (nlpagip(&pe, gd->nlsgdnpc, key, len, 0, &value) != 0) return 0;
  *minutes = value < 0 ? 0 : value > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(value);
  return 1;
}

}  // namespace

extern "C" {

uint16_t nstimgxt(nlstdgd *gd) {
  uint16_t minutes = 0;
  expire_of(gd, kExpireTime, sizeof kExpireTime - 1, &minutes);
  return minutes;
}

uint16_t nstimgp_GetexpiretimebyProtocol(nlstdgd *gd, const char *protocol) {
  if (protocol != nullptr && *protocol != '\0') {
    char key[96];
    const int n = snprintf(key, sizeof key, "WIRLEX.%s.EXPIRE_TIME", protocol);
    uint16_t minutes = 0;
    if (n > 0 && static_cast<size_t>(n) < sizeof key &&
        expire_of(gd, key, static_cast<size_t>(n), &minutes))
      return minutes;
  }
  return nstimgxt(gd);
}

}  // extern "C"
