// The toy drivers this test program links in place of the library's empty
// driver tables, and what they count.
#ifndef MORVEX_TESTS_NETWORK_CRYPTO_DRIVERS_TOY_DRIVERS_H
#define MORVEX_TESTS_NETWORK_CRYPTO_DRIVERS_TOY_DRIVERS_H

#include <stdint.h>

#include "network/security/crypto/crypto.h"

namespace toy {

// Algorithm ids of the toy tables.
enum : uint8_t { XOR = 5, ADD = 6, BADKAT = 7, SUM = 1, BADSUM = 9, STANDALONE = 2 };
// Release the toy drivers' info operation reports.
const uint32_t kRelease = 0x01020304u;
// What a toy decrypt returns for a packet without its pad byte.
const int32_t kBadPad = 4711;

struct Counters {
  int inits, setkeys, rekeys, terms;
  uint8_t standalone_id;
  void *passed[3];
};
extern Counters counters;

}  // namespace toy

#endif  // MORVEX_TESTS_NETWORK_CRYPTO_DRIVERS_TOY_DRIVERS_H
