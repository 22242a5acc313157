// The operating-system callbacks that service vectors of this system hold:
// trace output on standard output, event levels from the environment, the
// fatal exit, system memory and the page size.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "kernel/context/generic_context.h"

extern "C" int skguwrf(kgsmp*, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = vfprintf(stdout, format, ap);
  va_end(ap);
  return n;
}

// One item of len bytes, so that a text is not split by other writers.
extern "C" void skguout(kgsmp*, const void* bytes, size_t len) {
  if (len != 0) fwrite(bytes, len, 1, stdout);
}

extern "C" void skgufls(kgsmp*) { fflush(stdout); }

// EVENT_<number> read as a decimal integer; 0 when unset or not a number.
extern "C" int32_t skgupec(kgsmp*, int32_t event) {
  char name[32];
  const int namelen = snprintf(name, sizeof name, "EVENT_%d", event);
  char value[32];
  slerc err;
  memset(&err, 0, sizeof err);
  const ptrdiff_t len = slctbev(&err, name, static_cast<size_t>(namelen), value, sizeof value, 0);
  if (len <= 0) return 0;
  int32_t level = 0;
  lmxb24(value, static_cast<size_t>(len), &level, 10);
  return level;
}

// Signalling with no error frame open ends here: the process must not go
// on past an error nobody can handle.
extern "C" void skgucrsh(kgsmp*) {
  fflush(stdout);
  fflush(stderr);
  _exit(SKGU_CRASH_STATUS);
}

extern "C" void* skgualo(kgsmp*, size_t size) { return slalloc(size); }

extern "C" void skgufre(kgsmp*, void* memory) { free(memory); }

extern "C" uint32_t skgmmpsz(void) {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<uint32_t>(page) : 4096u;
}

// Page protection is not implemented; the result record reports success.
extern "C" void sskgmmprt(slerc* result) {
  if (result != nullptr) result->slercoer = 0;
}

extern "C" void skgmmprt(void) {}
