// The function type table: the server numbers statement types its own
// way, and the call interfaces promise programs the older numbering.
#include "callif/cursor_calls/function_types.h"

extern "C" const uint8_t jqvftp[JQVFTP_SIZE] = {
    0,  1,  3,  4,  18, 0,  5,  9,  22, 20, 21, 41, 8,  13, 14, 26, 16, 28, 29,
    30, 31, 10, 7,  0,  24, 25, 35, 36, 37, 38, 39, 40, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 34, 33, 32, 27, 19, 12, 11, 6,  2,  17};

extern "C" uint16_t jqvgft_getFcnType(uint16_t code) {
  // Types the table does not know pass unchanged: a newer server's
  // statements keep their own numbers rather than becoming 0.
  return code < JQVFTP_SIZE ? jqvftp[code] : code;
}
