// lsnrsetup's messages. A run ends with one line: on standard output what
// it did, on standard error why it changed nothing; both name the file, as
// an absolute path, so that an administrator knows which file it was.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

void ncuxline(FILE *to, const char *format, va_list args) {
  fputs("lsnrsetup: ", to);
  vfprintf(to, format, args);
  fputc('\n', to);
  fflush(to);
}

}  // namespace

void ncuxsay(const char *format, ...) {
  va_list args;
  va_start(args, format);
  ncuxline(stderr, format, args);
  va_end(args);
}

void ncuxtell(const char *format, ...) {
  va_list args;
  va_start(args, format);
  ncuxline(stdout, format, args);
  va_end(args);
}

void ncuxshown(const char *path, char *buf, size_t size) {
  char cwd[NCUX_PATHSZ];
  if (path[0] == '/' || getcwd(cwd, sizeof cwd) == nullptr) {
    snprintf(buf, size, "%s", path);
    return;
  }
  const char *name = strncmp(path, "./", 2) == 0 ? path + 2 : path;
  snprintf(buf, size, "%s%s%s", cwd, strcmp(cwd, "/") == 0 ? "" : "/", name);
}

const char *ncuxwhere(const char *path) {
  // The file search falls back on the bare name only when neither
  // QRM_ADMIN nor an installation home gave a directory.
  if (strchr(path, '/') != nullptr) return "";
  return " (the current folder: neither QRM_ADMIN nor an installation home is set)";
}

int32_t ncuxtoolong(const char *shown, const char *sid, const char *domain, const char *home) {
  ncuxsay("nothing written to %s: the values are too long: an entry of the file holds at most %d "
          "characters (-s has %zu, -h %zu, -d %zu)",
          shown, NCUX_TEXTSZ - 1, strlen(sid), strlen(home), domain != nullptr ? strlen(domain) : 0);
  return -1;
}
