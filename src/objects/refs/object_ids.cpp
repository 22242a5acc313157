// Object ids: the reserved prefix of predefined types, big-endian
// increments of 16- and 8-byte ids, generation from the network layer's
// unique ids, and the 8-byte counter of the data manager's short ids.
#include <string.h>

#include "network/common/startup/standard_start.h"
#include "network/common/utils/network_utils.h"
#include "objects/refs/object_refs.h"

namespace {

void increment(uint8_t* id, size_t n) {
  for (size_t i = n; i-- > 0;) {
    if (++id[i] != 0) return;
  }
}

}  // namespace

extern "C" {

const uint8_t koidfrsv[KOIDFRSV_SIZE] = {0};

void koidficr(uint8_t id[KOIDF_SIZE]) { increment(id, KOIDF_SIZE); }

void koidsicr(uint8_t id[KOIDS_SIZE]) { increment(id, KOIDS_SIZE); }

int kokidgen(nlstdgd** gd, uint8_t id[KOIDF_SIZE]) {
  if (*gd == nullptr) {
    nlstdatt att;
    memset(&att, 0, sizeof att);
    att.mask_nlstdatt = NLSTD_PARAMOK;
    if (nlstdgg(gd, &att, nullptr, 0, nullptr) != 0 || *gd == nullptr) return 0;
  }
  nluid_t uid;
  do {
    if (nluicrt(*gd, &uid) != 0) return 0;
  } while (memcmp(uid.nluidbytes, koidfrsv, KOIDFRSV_SIZE) == 0);
  memcpy(id, uid.nluidbytes, KOIDF_SIZE);
  return 1;
}

int kokidinc(uint8_t counter[KOIDS_SIZE]) {
  const uint32_t low = static_cast<uint32_t>(counter[4]) << 24 | static_cast<uint32_t>(counter[5]) << 16 |
                       static_cast<uint32_t>(counter[6]) << 8 | counter[7];
  if (low != UINT32_MAX) {
    increment(counter + 4, 4);
    return 1;
  }
  if (counter[2] == 0xFF && counter[3] == 0xFF) return 0;
  increment(counter + 2, 2);
  memset(counter + 4, 0, 4);
  return 1;
}

}  // extern "C"
