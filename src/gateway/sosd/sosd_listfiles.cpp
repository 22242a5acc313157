// Listing of the gateway's log files by name prefix. The names are found with
// the C library's pattern matcher rather than a shell command, so a prefix
// can never run anything and no temporary file is left behind.
#include <glob.h>
#include <stdlib.h>
#include <string.h>

#include "gateway/sosd/sosd.h"

extern "C" char **swwwlf_ListFiles(const char *prefix) {
  // Characters that the matcher would read as a pattern are escaped, so the
  // prefix is taken literally.
  size_t plen = strlen(prefix);
  char *pattern = static_cast<char *>(malloc(2 * plen + sizeof "*.log"));
  if (pattern == nullptr) return static_cast<char **>(calloc(5, sizeof(char *)));
  size_t j = 0;
  for (size_t i = 0; i < plen; ++i) {
    if (strchr("*?[]\\", prefix[i]) != nullptr) pattern[j++] = '\\';
    pattern[j++] = prefix[i];
  }
  memcpy(pattern + j, "*.log", sizeof "*.log");

  glob_t g;
  memset(&g, 0, sizeof g);
  int rc = glob(pattern, 0, nullptr, &g);
  free(pattern);
  size_t count = rc == 0 ? g.gl_pathc : 0;
  // Room for five more entries than names, as callers expect.
  char **list = static_cast<char **>(calloc(count + 5, sizeof(char *)));
  if (list != nullptr) {
    size_t k = 0;
    for (size_t i = 0; i < count; ++i) {
      const char *name = strrchr(g.gl_pathv[i], '/');
      name = name ? name + 1 : g.gl_pathv[i];
      char *copy = strdup(name);
      if (copy != nullptr) list[k++] = copy;
    }
  }
  globfree(&g);
  return list;
}

extern "C" void swwwlff_FreeFileList(char **list) {
  if (list == nullptr) return;
  for (char **p = list; *p != nullptr; ++p) free(*p);
  free(list);
}
