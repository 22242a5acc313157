// Internal assertions of the pickler, heard by the kernel error area of the
// generic context the object layer named for this thread.
#include "objects/pickler/context/pickler_assert.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "kernel/errors/kernel_errors.h"

namespace {

// The generic context named for this thread; each thread names its own.
thread_local kgsmp* assert_ctx = nullptr;

}  // namespace

extern "C" kgsmp* koputilsetpg(kgsmp* ctx) {
  kgsmp* const before = assert_ctx;
  assert_ctx = ctx;
  return before;
}

extern "C" void koputilassert(int32_t code) {
  kgsmp* const ctx = assert_ctx;
  if (ctx != nullptr) kgefic(ctx, ctx->kgefac, code);
  // Nobody named an error area: the work cannot go on past the fault.
  char line[64];
  const int n = snprintf(line, sizeof line, "koputilassert: internal assertion %d\n", static_cast<int>(code));
  if (n > 0) {
    const ssize_t ignored = write(STDERR_FILENO, line, static_cast<size_t>(n));
    (void)ignored;
  }
  abort();
}
