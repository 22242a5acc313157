// The tape interface's trace: one line per event, appended to the file named
// at initialisation, which is opened and closed for each line so that the
// lines of several processes interleave whole.
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "kernel/tape/tape_internal.h"

void sbtpvt_trc(const char* message) {
  if (sbtstate_g.sbttrace[0] == '\0') return;
  char line[1024];
  int n = snprintf(line, sizeof line, "(%lu) JXB-sbt: %s", static_cast<unsigned long>(getpid()),
                   message);
  if (n < 0) return;
  if (static_cast<size_t>(n) >= sizeof line) n = static_cast<int>(sizeof line - 1);
  const int fd = sbtpvt_open(sbtstate_g.sbttrace, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) return;
  (void)sbtpvt_write(fd, line, static_cast<size_t>(n));
  sbtpvt_close(fd);
}

void sbtpvt_trcf(const char* format, ...) {
  if (sbtstate_g.sbttrace[0] == '\0') return;
  char message[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  sbtpvt_trc(message);
}
