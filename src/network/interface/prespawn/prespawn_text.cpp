// Texts of the pre-spawned server: the partial listening address and the
// shutdown command.
#include <string.h>
#include <strings.h>

#include "network/common/nvtree/nvtree.h"
#include "network/interface/prespawn/prespawn_internal.h"

namespace {

// Builds the partial address the endpoint listens on by splicing text, and detects a shutdown
// request by parsing the client's connect data.
constexpr char kPartial[] = "(PARTIAL=yes))";
constexpr char kShutdown[] = "shutdown";
constexpr const char *kCommandPaths[] = {"CONNECT_DATA/COMMAND", "DESCRIPTION/CONNECT_DATA/COMMAND"};

}  // namespace

bool niqps_partial(const char *addr, size_t len, char *out, size_t size, size_t *outlen) {
  *outlen = 0;
  if (addr == nullptr || len == 0 || addr[len - 1] != ')') return false;
  // The closing parenthesis is dropped and 14 characters are added, so a 20-character address
  // needs 33, plus one for the NUL copied with kPartial.
  const size_t need = len - 1 + sizeof kPartial - 1;
  if (need + 1 > size) return false;
  memcpy(out, addr, len - 1);
  memcpy(out + len - 1, kPartial, sizeof kPartial);
  *outlen = need;
  return true;
}

bool niqps_shutdown_asked(const char *data, size_t len) {
  if (data == nullptr || len == 0) return false;
  nlnvb *tree = nullptr;
  nlnvse se;
  if (nlnvcrb(data, static_cast<uint32_t>(len), &tree, &se) != 0) return false;
  bool asked = false;
  for (const char *path : kCommandPaths) {
    const char *value = nullptr;
    uint32_t vlen = 0;
    if (nlnvgap(tree, path, static_cast<uint32_t>(strlen(path)), &value, &vlen, &se) == 0) {
      // The first path present decides, whatever its value; comparing lengths first keeps
      // strncasecmp within the counted text.
      asked = vlen == sizeof kShutdown - 1 && strncasecmp(value, kShutdown, vlen) == 0;
      break;
    }
  }
  nlnvdeb(tree);
  return asked;
}
