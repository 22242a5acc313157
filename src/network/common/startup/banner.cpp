// The version banner of a program at the head of a new log or trace: its
// version line, the date and time, and a copyright notice.
#include <stdio.h>
#include <string.h>

#include "network/common/datetext/date_text.h"
#include "network/common/startup/standard_start.h"

namespace {

// Room of the banner's lines.
constexpr size_t kLineSize = 256;
// Room of the date text.
constexpr size_t kDateSize = 21;
// Longest copyright text that fits the notice.
constexpr size_t kCopyrightMax = 37;

}  // namespace

extern "C" int32_t nlban2(nlstdgd *gd, nlepe *pe, nldsh *stream, const char *name, size_t namelen,
                          uint32_t version, uint32_t status, const char *copyright,
                          size_t copylen) {
  char line[kLineSize];
  size_t len = 0;
  line[0] = '\0';
  nlbamsg(name, namelen, version, status, line, sizeof line, &len);
  line[len] = '\0';
  char date[kDateSize];
  size_t dlen = 0;
  int32_t rc = nldatxt(gd, date, sizeof date, &dlen);
  if (rc != 0) return rc;
  date[dlen < sizeof date ? dlen : sizeof date - 1] = '\0';
  if ((rc = nldsfprintf(pe, stream, "\n%s on %s", line, date)) != 0) return rc;
  if (copyright != nullptr && copylen <= kCopyrightMax) {
    int n = snprintf(line, sizeof line, "\n\nCopyright (c) %.*s.  All rights reserved.\n\n",
                     static_cast<int>(strnlen(copyright, copylen)), copyright);
    if (n > 0 && (rc = nldswrite(pe, stream, line, strlen(line))) != 0) return rc;
  } else {
    // Without a notice the date line still ends.
    if ((rc = nldswrite(pe, stream, "\n", 1)) != 0) return rc;
  }
  return nldsflush(pe, stream);
}
