// The statement function type an area's ft reports for the statement type
// of a reply status: old callers test the codes of this table, which
// numbers the statements in another order than the server does.
#include "callif/cursor_calls/cursor_calls.h"

namespace {

// Indexed by the server's statement type 0 to 56.
const uint8_t jqvftp[57] = {0,  1,  3,  4,  18, 0,  5,  9,  22, 20, 21, 41, 8,  13, 14,
                            26, 16, 28, 29, 30, 31, 10, 7,  0,  24, 25, 35, 36, 37, 38,
                            39, 40, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54,
                            55, 56, 34, 33, 32, 27, 19, 12, 11, 6,  2,  17};

}  // namespace

extern "C" uint16_t jqvgft_getFcnType(uint16_t code) {
  return code < sizeof jqvftp ? jqvftp[code] : code;
}
