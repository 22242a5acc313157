// In-place heap sort over elements of any size (not stable).
#include "core/os/os_services.h"
#include "core/utils/small_utils.h"

namespace {

// Element at 1-based heap position i.
unsigned char* element(void* base, size_t size, size_t i) {
  return static_cast<unsigned char*>(base) + (i - 1) * size;
}

}  // namespace

extern "C" void lmxsrx(void* base, size_t count, size_t size, lmxsrxcmp cmp, void* ctx) {
  if (base == nullptr || cmp == nullptr || size == 0 || count < 2) return;

  // Build: sift each element up while it is greater than its parent.
  for (size_t i = 2; i <= count; ++i) {
    for (size_t j = i; j > 1; j /= 2) {
      unsigned char* child = element(base, size, j);
      unsigned char* parent = element(base, size, j / 2);
      if (cmp(ctx, child, parent) <= 0) break;
      slcswap(child, parent, size);
    }
  }

  // Sort: move the greatest to the end, shrink the heap, sift the new root down.
  for (size_t n = count; n > 1;) {
    slcswap(element(base, size, 1), element(base, size, n), size);
    --n;
    if (n == 1) break;
    size_t i = 1;
    while (2 * i <= n) {
      size_t c = 2 * i;
      if (c + 1 <= n && cmp(ctx, element(base, size, c), element(base, size, c + 1)) <= 0) ++c;
      if (cmp(ctx, element(base, size, c), element(base, size, i)) <= 0) break;
      slcswap(element(base, size, c), element(base, size, i), size);
      i = c;
    }
  }
}
