// Scratch buffers, byte exchange, process exit and the standard memory
// model's segment size.
#include "core/os/os_alloc.h"
#include "core/os/os_services.h"

#include <stdlib.h>
#include <unistd.h>

// Lends fn a scratch buffer that is valid only until fn returns. A result of -1 means no fn or no
// memory, unless fn itself returned it.
extern "C" int32_t slmaacb(slmaacbfn fn, void* ctx, size_t size) {
  if (fn == nullptr) return -1;
  if (size <= SLMAACB_FRAME_SIZE) {
    // Sizes up to and including the frame size avoid the allocator, so they cannot fail for lack
    // of memory.
    alignas(16) unsigned char frame[SLMAACB_FRAME_SIZE];
    return fn(ctx, frame);
  }
  void* block = slalloc(size);
  if (block == nullptr) return -1;
  const int32_t result = fn(ctx, block);
  free(block);
  return result;
}

extern "C" int32_t smxaacb(slmaacbfn fn, void* ctx, size_t size) {
  return slmaacb(fn, ctx, size);
}

// Equal pointers leave the bytes unchanged, but partly overlapping ranges are not exchanged
// correctly.
extern "C" void* slcswap(void* a, void* b, size_t n) {
  unsigned char* x = static_cast<unsigned char*>(a);
  unsigned char* y = static_cast<unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char t = x[i];
    x[i] = y[i];
    y[i] = t;
  }
  return a;
}

extern "C" void slcexit(int32_t status) { exit(status); }

extern "C" size_t slmmstmsr(void) {
  // Segments are 17 pages of at least 8192 bytes.
  constexpr size_t kMinPage = 8192;
  constexpr size_t kPagesPerSegment = 17;
  const long page = sysconf(_SC_PAGESIZE);
  // A 4096-byte page, or a failed sysconf (-1), gives 8192 * 17 = 139264; a 65536-byte page gives
  // 1114112.
  const size_t unit = page > 0 && static_cast<size_t>(page) > kMinPage ? static_cast<size_t>(page)
                                                                        : kMinPage;
  return unit * kPagesPerSegment;
}
