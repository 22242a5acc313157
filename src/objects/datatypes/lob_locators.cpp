// The length field of LOB and file locators: two bytes, most significant
// first, counting the bytes that follow it.
#include "objects/datatypes/datatypes.h"

extern "C" void kollssz(uint8_t *locator, uint32_t len) {
  locator[0] = static_cast<uint8_t>(len >> 8);
  locator[1] = static_cast<uint8_t>(len);
}

extern "C" uint32_t kollgsz(const uint8_t *locator) {
  const uint32_t len = (static_cast<uint32_t>(locator[0]) << 8) | locator[1];
  return len != 0 ? len + 2 : 0;
}
