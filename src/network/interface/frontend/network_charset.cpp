// The network character set of user names: a user name travels inside a
// connect descriptor, where the reserved marks ( ) = \ " ' # would change the
// descriptor's meaning and bytes outside the set may not survive the peer's
// character conversion; each such byte becomes '?'.
#include <string.h>

#include "network/interface/frontend/ni_frontend.h"

namespace {

// The set in its order; the reserved marks follow from it below.
const char niqnam_charset[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234567890"
    "()<>/\\,.:;'\"=-_$+*#&!%?@";
const char niqnam_reserved[] = "()=\\\"'#";

struct valid_bytes {
  bool ok[256];
  valid_bytes() {
    memset(ok, 0, sizeof ok);
    for (const char *p = niqnam_charset; *p != '\0'; ++p) ok[static_cast<unsigned char>(*p)] = true;
    for (const char *p = niqnam_reserved; *p != '\0'; ++p) ok[static_cast<unsigned char>(*p)] = false;
  }
};

}  // namespace

static_assert(sizeof niqnam_charset - 1 == 87, "the network character set has 87 characters");

extern "C" void niqnam_name2NCS(char *text, size_t length) {
  // Built on first use and kept for the process.
  static const valid_bytes table;
  if (text == nullptr) return;
  for (size_t i = 0; i < length; ++i)
    if (!table.ok[static_cast<unsigned char>(text[i])]) text[i] = '?';
}
