// Describe calls of the user program interface (describe_calls.h).
#include "twotask/host/describe_calls.h"

extern "C" uint32_t upigdl(uint32_t type, uint32_t length) {
  switch (type) {
    case 2:
    case 14:
      return 40;
    case 11:
      return 18;
    case 12:
    case 13:
      return 75;
    case 23:
      // Each byte shows as two hexadecimal digits, up to the widest column.
      return length >= 128 ? 255 : 2 * length;
    case 106:
      return 255;
    default:
      return length;
  }
}
