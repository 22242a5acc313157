// What the remote-call fuzz targets share: memory hooks that keep every
// block held, by class, and the largest request of each class: received
// blocks (the caller's) and the layer's own.
#ifndef MORVEX_FUZZ_RPC_HOOKS_H
#define MORVEX_FUZZ_RPC_HOOKS_H

#include <stdint.h>
#include <stdlib.h>

#include <map>

#include "network/rpc/common/rpc_base.h"

namespace rpcfuzz {

struct Held {
  std::map<void *, uint16_t> blocks;
  size_t largest[3] = {};
};
inline Held held;

inline void *take(void *p, size_t n, uint16_t cls) {
  size_t &largest = held.largest[cls == NCRM_CLASS_USER ? NCRM_CLASS_USER : NCRM_CLASS_OWN];
  if (n > largest) largest = n;
  if (p != nullptr) held.blocks[p] = cls;
  return p;
}

inline const ncrmctx kHooks = {
    nullptr,
    [](void *, size_t n, uint16_t cls) { return take(malloc(n ? n : 1), n, cls); },
    [](void *, size_t n, uint16_t cls) { return take(calloc(1, n ? n : 1), n, cls); },
    [](void *, void *p, size_t n, uint16_t cls) -> void * {
      held.blocks.erase(p);
      return take(realloc(p, n ? n : 1), n, cls);
    },
    [](void *, void *p, uint16_t) {
      held.blocks.erase(p);
      free(p);
    },
};

inline size_t user_blocks() {
  size_t n = 0;
  for (const auto &b : held.blocks) n += b.second == NCRM_CLASS_USER ? 1 : 0;
  return n;
}

}  // namespace rpcfuzz

#endif  // MORVEX_FUZZ_RPC_HOOKS_H
