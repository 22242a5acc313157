// The version line of a network component and the copy of returned texts
// into a caller's buffer.
#include <stdio.h>
#include <string.h>

#include "network/common/context/global_context.h"

namespace {

// Status texts by index; any larger index reads "UNKNOWN".
const char *const nlbamsg_status[] = {
    "Production", "Developer's Release", "Beta", "Alpha", "Development", "UNKNOWN",
};
constexpr uint32_t nlbamsg_nstatus = sizeof nlbamsg_status / sizeof nlbamsg_status[0];

// Room the line needs beyond the name: " for Linux: Version " with five
// numbers of at most 3, 2, 3, 2 and 3 digits, their dots, " - ", the longest
// status text and the terminator.
constexpr size_t nlbamsg_overhead = 60;

}  // namespace

extern "C" {

void nlbamsg(const char *name, size_t namelen, uint32_t version, uint32_t status, char *buf,
             size_t size, size_t *outlen) {
  if (outlen != nullptr) *outlen = 0;
  if (name == nullptr || buf == nullptr || size <= namelen + nlbamsg_overhead) return;
  const char *text = nlbamsg_status[status < nlbamsg_nstatus ? status : nlbamsg_nstatus - 1];
  // The name is a C text; its length bounds what is read of it.
  int shown = static_cast<int>(strnlen(name, namelen));
  int n = snprintf(buf, size, "%.*s for %s: Version %u.%u.%u.%u.%u - %s", shown, name, "Linux",
                   (version >> 24) & 0xffu, (version >> 20) & 0x0fu, (version >> 12) & 0xffu,
                   (version >> 8) & 0x0fu, version & 0xffu, text);
  if (n < 0) {
    buf[0] = '\0';
    return;
  }
  if (outlen != nullptr) *outlen = static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int32_t isncrsystem(void) { return 0; }

void nlstreturn(const char *text, uint32_t len, nlstrret *ret) {
  if (ret == nullptr) return;
  uint32_t n = len;
  ret->truncated_nlstrret = 0;
  if (len > ret->buflen_nlstrret) {
    n = ret->buflen_nlstrret;
    ret->truncated_nlstrret = 1;
  }
  if (n != 0 && text != nullptr && ret->buffer_nlstrret != nullptr) memcpy(ret->buffer_nlstrret, text, n);
  ret->strlen_nlstrret = n;
}

}  // extern "C"
