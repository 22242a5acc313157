// The instance name a connection is meant for: named in the environment
// list of the descriptor's address, else taken from TUMBIX_SID.
#include <stdlib.h>
#include <string.h>

#include "network/interface/process/ni_process.h"

namespace {

constexpr char kEnvsPaths[][25] = {"ADDRESS/ENVS", "DESCRIPTION/ADDRESS/ENVS"};
constexpr char kSidName[] = "TUMBIX_SID";

// The value of the first environment-list path the tree holds.
bool find_envs(nlnvb *tree, const char **text, uint32_t *len) {
  if (tree == nullptr) return false;
  for (const char *path : kEnvsPaths) {
    nlnvse se;
    if (nlnvgap(tree, path, static_cast<uint32_t>(strlen(path)), text, len, &se) == 0) return true;
  }
  return false;
}

// Finds needle in the counted text; null when absent.
const char *find_text(const char *text, size_t len, const char *needle) {
  const size_t n = strlen(needle);
  for (size_t i = 0; i + n <= len; ++i)
    if (memcmp(text + i, needle, n) == 0) return text + i;
  return nullptr;
}

}  // namespace

extern "C" int32_t sniqsid(nlnvb *tree, char *buf, size_t size, size_t *len) {
  if (len != nullptr) *len = 0;
  if (buf == nullptr || size == 0) return 0;

  const char *envs = nullptr;
  uint32_t envslen = 0;
  if (find_envs(tree, &envs, &envslen)) {
    const char *end = envs + envslen;
    const char *name = find_text(envs, envslen, kSidName);
    const char *eq = name != nullptr ? static_cast<const char *>(
                                           memchr(name, '=', static_cast<size_t>(end - name)))
                                     : nullptr;
    if (eq != nullptr) {
      const char *value = eq + 1;
      // The list reads NAME=value,NAME=value, usually inside single quotes:
      // the value ends at the next "," or else at the closing quote.
      const char *stop = static_cast<const char *>(memchr(value, ',', static_cast<size_t>(end - value)));
      if (stop == nullptr) stop = static_cast<const char *>(memchr(value, '\'', static_cast<size_t>(end - value)));
      if (stop == nullptr) stop = end;
      size_t n = static_cast<size_t>(stop - value);
      if (n > size) n = size;
      memcpy(buf, value, n);
      if (n < size) buf[n] = '\0';
      if (len != nullptr) *len = n;
      return 0;
    }
  }

  // Room is kept for the terminator, so a long value is cut rather than
  // written past the buffer.
  const char *sid = getenv(kSidName);
  size_t n = sid != nullptr ? strlen(sid) : 0;
  if (n > size - 1) n = size - 1;
  if (n > 0) memcpy(buf, sid, n);
  buf[n] = '\0';
  if (len != nullptr) *len = n;
  return 0;
}
