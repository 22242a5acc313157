// The connect string a user sets for every program: the TWO_TASK variable.
#include <string.h>

#include "network/common/files/file_names.h"
#include "network/interface/frontend/frontend_internal.h"

extern "C" int32_t nigshs(slerc *err, char *buf, size_t size, size_t *len) {
  if (err != nullptr) memset(err, 0, sizeof *err);
  if (len != nullptr) *len = 0;
  if (buf == nullptr || size < 2) return 0;
  // At most 511 characters and one byte for the terminator; a longer value
  // counts as unset, as does an empty or unreadable one.
  const size_t room = size < NIGSHS_MAX + 1 ? size : NIGSHS_MAX + 1;
  slerc env = {};
  size_t n = 0;
  static const char var[] = "TWO_TASK";
  if (snlfngenv(&env, var, sizeof var - 1, buf, room, &n) != 0 || n == 0) {
    buf[0] = '\0';
    return 0;
  }
  if (len != nullptr) *len = n;
  return 1;
}
