// Fuzz target: a packed record from the names service, unpacked the way
// the registry's query does. The first byte chooses the descriptor (an
// instance handle, an interface handle with its procedure chain, or none,
// so that a value that says it carries its own descriptor is read with the
// built-in one); the rest is the record: the packer's representation
// descriptor, the word, the value.
// Checked properties:
//  - every result is 0, out of memory, a record too short, a malformed
//    representation or value descriptor, a count or buffer the value
//    cannot hold, or the stream's end of input;
//  - no block is written past its end (the address sanitizer of the
//    replay), and no received block is larger than four times the record
//    and a few kilobytes, whatever the sizes in the record say (a value's
//    own descriptor never sizes a block up front);
//  - ending the packed value frees everything unpacking allocated, and
//    nothing of a failed unpack is left.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <vector>

#include "fuzz_support.h"
#include "network/common/context/global_context.h"
#include "network/rpc/registry/registry_descriptors.h"
#include "rpc_hooks.h"

namespace {

using rpcfuzz::held;
using rpcfuzz::kHooks;
using rpcfuzz::user_blocks;

const ncrftypc *const kDescs[] = {ncrreihd_t_ctx, ncrritf_t_ctx, nullptr};

bool expected(uint32_t rc) {
  switch (rc) {
    case 0: case NCRO_E_NOMEM: case NCRO_E_PACKSHORT: case NCRF_E_BADREP: case NCRF_E_DESC:
    case NCRF_E_SHORT: case NCRF_E_NOMEM: case NCRF_E_KIND: case NCRF_E_FLOATKIND:
    case NCRS_E_EOF: case NCRF_E_CACHEFULL:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const ncrftypc *desc = kDescs[data[0] % (sizeof kDescs / sizeof kDescs[0])];
  std::vector<uint8_t> record(data + 1, data + size);
  // The network global context is the process's; each input gets a
  // global context of its own.
  static nlstdgd *gd = [] {
    nlstdgd *g = nullptr;
    nlstdini(&g);
    return g;
  }();
  ncrogpm gpm{};
  gpm.mctx = &kHooks;
  ncrogcx *gcx = nullptr;
  FUZZ_CHECK(ncroini(nullptr, &gcx, &gpm, gd) == 0);
  held.largest[NCRM_CLASS_USER] = 0;

  constexpr size_t kOut = sizeof(ncrrihd) > sizeof(ncrritf) ? sizeof(ncrrihd) : sizeof(ncrritf);
  alignas(ncrrihd) uint8_t out[kOut];
  memset(out, 0, sizeof out);
  const uint32_t outsize = desc == ncrritf_t_ctx ? sizeof(ncrritf) : sizeof(ncrrihd);
  uint32_t used = 0;
  void *ctx = nullptr;
  const uint32_t rc = ncropkl(gcx, nullptr, record.data(), static_cast<uint32_t>(record.size()),
                              desc, 0, 0x6, out, desc != nullptr ? outsize : sizeof(void *), &used,
                              &ctx);
  FUZZ_CHECK(expected(rc));
  FUZZ_CHECK(held.largest[NCRM_CLASS_USER] <= 4 * record.size() + 4096);
  if (rc == 0) {
    FUZZ_CHECK(ctx != nullptr);
    FUZZ_CHECK(used <= record.size());
    FUZZ_CHECK(ncropkf(&ctx) == 0);
    FUZZ_CHECK(ctx == nullptr);
  } else {
    FUZZ_CHECK(ctx == nullptr);
  }
  // Nothing of the unpack outlives it (the peer cache of the global
  // context may keep the packer's representation until the context ends).
  FUZZ_CHECK(user_blocks() == 0);
  ncrotrm(gcx);
  FUZZ_CHECK(held.blocks.empty());
  return 0;
}
