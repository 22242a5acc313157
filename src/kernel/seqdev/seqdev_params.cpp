// Reading a device's parameter text, e.g. "BLKSIZE=32768 ENV=(BACKUP_DIR=/b,X=1)".
// The text comes from whoever configures the backup, so every read stays
// inside the text and every copy inside its destination.
#include <string.h>

#include "core/utils/small_utils.h"
#include "kernel/seqdev/seqdev_internal.h"

namespace {

// Where pattern starts within the scanned head of the text, or null.
const char* find_setting(const char* params, const char* pattern) {
  const size_t scan = strnlen(params, SKGFQ_PARM_SCAN);
  const size_t patlen = strlen(pattern);
  const size_t at = lcmsub(params, scan, pattern, patlen);
  return at < scan ? params + at : nullptr;
}

}  // namespace

uint32_t skgfqparmblk(const char* params, int* found) {
  const char* setting = find_setting(params, "BLKSIZE");
  *found = setting != nullptr;
  if (setting == nullptr) return 0;
  const char* eq = strchr(setting + strlen("BLKSIZE"), '=');
  if (eq == nullptr) return 0;
  const char* p = eq + 1;
  while (*p == ' ' || *p == '\t') ++p;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10u + static_cast<uint64_t>(*p - '0');
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

int skgfqparmenv(const char* params, char* out, size_t size) {
  const char* setting = find_setting(params, "ENV=");
  if (setting == nullptr) return 0;
  const char* open = strchr(setting + strlen("ENV="), '(');
  if (open == nullptr) return 0;
  const char* close = strchr(open + 1, ')');
  if (close == nullptr) return 0;
  size_t len = static_cast<size_t>(close - (open + 1));
  if (len > size - 1) len = size - 1;
  memcpy(out, open + 1, len);
  out[len] = '\0';
  return 1;
}

void skgfqparmsplit(const char* text, skgfqenvfn fn, void* arg) {
  const char* p = text;
  while (*p != '\0') {
    const char* comma = strchr(p, ',');
    const char* end = comma != nullptr ? comma : p + strlen(p);
    const char* start = p;
    while (start < end && (*start == '=' || *start == ' ' || *start == '\t')) ++start;
    const char* eq = static_cast<const char*>(memchr(start, '=', static_cast<size_t>(end - start)));
    if (eq != nullptr) {
      fn(arg, start, static_cast<size_t>(eq - start), eq + 1, static_cast<size_t>(end - (eq + 1)));
    }
    if (comma == nullptr) break;
    p = comma + 1;
  }
}
