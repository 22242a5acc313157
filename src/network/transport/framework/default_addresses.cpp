// Default ADDRESS texts of the installed adapters, offered by listener
// registration.
#include <stdio.h>
#include <strings.h>
#include <unistd.h>

#include "network/transport/framework/transport_internal.h"

namespace {

// Builds an ADDRESS_LIST text from fixed texts per protocol. The list builder walks the adapters
// by position through ntlookup, fetches the text for each name, and skips names without one. The
// tcp text is also a printf format: the list builder puts the host name in it, while the single
// lookup returns it with %s in place.
struct defaddr {
  const char *protocol;
  const char *text;
};

const defaddr ntdatab[] = {
    {"ipc", "(ADDRESS=(PROTOCOL=ipc)(KEY=PNPKEY))"},
    {"tcp", "(ADDRESS=(PROTOCOL=tcp)(PORT=1521)(HOST=%s))"},
    {nullptr, nullptr},
};

constexpr char kListHead[] = "(ADDRESS_LIST=";
constexpr size_t kHostMax = 256;
constexpr size_t kNameBuffer = 64;

}  // namespace

extern "C" {

int32_t ntdagda(nlstdgd *, const char *protocol, const char **text, size_t *length) {
  if (text != nullptr) *text = "";
  if (length != nullptr) *length = 0;
  if (protocol == nullptr) return 1;
  for (const defaddr *row = ntdatab; row->protocol != nullptr; ++row) {
    if (strcmp(row->protocol, protocol) != 0) continue;
    if (text != nullptr) *text = row->text;
    if (length != nullptr) *length = strlen(row->text);
    return 0;
  }
  return 1;
}

// A return of 2 can leave an unterminated part of the list in the buffer.
int32_t ntdagdal(nlstdgd *gd, char *buffer, size_t size, size_t *length) {
  if (buffer == nullptr || size == 0) return 2;
  size_t used = 0;
  if (length != nullptr) *length = 0;
  if (size <= sizeof kListHead - 1) return 2;
  memcpy(buffer, kListHead, sizeof kListHead - 1);
  used = sizeof kListHead - 1;
  for (int32_t index = 1;; ++index) {
    char name[kNameBuffer];
    size_t namelen = 0;
    int32_t rc = ntlookup(gd, index, 0, name, sizeof name, &namelen);
    if (rc == NTE_RESOURCE) break;
    // An uninitialised adapter's NTE_NOTINIT passes both checks, since ntlookup has copied its
    // protocol name by then.
    if (rc == NTE_BUFSIZE) return 2;
    const char *text = nullptr;
    size_t textlen = 0;
    if (ntdagda(gd, name, &text, &textlen) != 0) continue;
    char formatted[kHostMax + 64];
    if (strcasecmp(name, "TCP") == 0) {
      char host[kHostMax + 1];
      if (gethostname(host, kHostMax) != 0) host[0] = '\0';
      // gethostname need not terminate a name it cuts short.
      host[kHostMax] = '\0';
      int n = snprintf(formatted, sizeof formatted, text, host);
      if (n < 0 || static_cast<size_t>(n) >= sizeof formatted) return 2;
      text = formatted;
      textlen = static_cast<size_t>(n);
    }
    if (used + textlen >= size) return 2;
    memcpy(buffer + used, text, textlen);
    used += textlen;
  }
  // Leaves room for the parenthesis and the NUL: with the 14-character head alone, size 17 passes
  // and 16 does not.
  if (used + 2 >= size) return 2;
  buffer[used++] = ')';
  buffer[used] = '\0';
  if (length != nullptr) *length = used;
  return 0;
}

}  // extern "C"
