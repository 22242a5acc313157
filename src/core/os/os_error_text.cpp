// The text of an operating-system error record: the system's name, the
// error number and the system's text for it, then each additional word.
#include <cstdio>
#include <cstring>

#include "core/os/os_services.h"

namespace {

// Appends a piece cut to the room left; the bytes appended.
size_t slcput(char *buf, size_t size, size_t at, const char *piece) {
  const size_t n = std::strlen(piece);
  const size_t room = at < size ? size - at : 0;
  const size_t take = n < room ? n : room;
  std::memcpy(buf + at, piece, take);
  return take;
}

}  // namespace

extern "C" int32_t slcgems(const slerc *rec, char *buf, size_t size) {
  if (rec == nullptr || buf == nullptr || size == 0) return 0;
  size_t at = 0;
  char piece[256];
  if (rec->slercerrno > 0) {
    std::snprintf(piece, sizeof piece, "%s Error: %d: ", "Linux", rec->slercerrno);
    at += slcput(buf, size, at, piece);
    char text[200];
    const char *sys = strerror_r(rec->slercerrno, text, sizeof text);
    at += slcput(buf, size, at, sys != nullptr && *sys != '\0' ? sys : "Unknown system error");
    at += slcput(buf, size, at, "\n");
  }
  for (uint32_t word : rec->slercose) {
    if (word == 0) continue;
    std::snprintf(piece, sizeof piece, "Additional information: %d\n", static_cast<int32_t>(word));
    at += slcput(buf, size, at, piece);
  }
  // The last character written (normally the final newline) becomes the
  // terminator.
  if (at == 0) {
    buf[0] = '\0';
    return 0;
  }
  buf[at - 1] = '\0';
  return static_cast<int32_t>(at - 1);
}
