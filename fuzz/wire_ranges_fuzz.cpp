// Fuzz target: a peer's conversion-range list as it comes off the wire,
// negotiated with lxgpth. The first four bytes are the local and the peer's
// character-set ids (2 bytes each, least significant first); the rest is a
// run of 5-byte range items (a trailing partial item is dropped). The list
// sits in a heap block of exactly its size, so a read past its end entry
// is caught. Checked properties:
//  - the peer's list is restored byte for byte;
//  - the status is 0, 7, 8 or 23, and a failure leaves both outputs 0;
//  - a success names sets that are the local or the peer's set, the
//    interchange set, US7ASCII, or a set of the list;
//  - every item reads back into the same 5 bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <vector>

#include "fuzz_support.h"
#include "nls/boot/nls_objects.h"
#include "nls/negotiation/wire_charsets.h"

namespace {

void** table() {
  static void** t = [] {
    uint32_t status = 99;
    void** r = lxlinit(nullptr, 0, &status);
    FUZZ_CHECK(r != nullptr && status == LXE_OK);
    return r;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint16_t local = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const uint16_t peer = static_cast<uint16_t>(data[2] | (data[3] << 8));
  const uint8_t* items = data + 4;
  const size_t count = (size - 4) / LXG_ITEM_SIZE;

  lxgar* list = static_cast<lxgar*>(malloc((count + 1) * sizeof(lxgar)));
  FUZZ_CHECK(list != nullptr);
  std::set<uint16_t> named = {local, peer, static_cast<uint16_t>(LXCS_INTERCHANGE_ID), 1};
  for (size_t i = 0; i < count; ++i) {
    lxgrget(items + i * LXG_ITEM_SIZE, &list[i]);
    uint8_t again[LXG_ITEM_SIZE];
    lxgrput(&list[i], again);
    FUZZ_CHECK(memcmp(again, items + i * LXG_ITEM_SIZE, LXG_ITEM_SIZE) == 0);
    named.insert(static_cast<uint16_t>(list[i].lxgarsta < 0 ? -list[i].lxgarsta : list[i].lxgarsta));
    named.insert(static_cast<uint16_t>(list[i].lxgarend < 0 ? -list[i].lxgarend : list[i].lxgarend));
  }
  list[count] = lxgar{};
  const std::vector<lxgar> before(list, list + count + 1);

  lxglo ctx;
  lxinitc(&ctx, table(), nullptr, 0);
  uint16_t out = 0xFFFF, in = 0xFFFF;
  lxgpth(list, local, peer, &out, &in, &ctx);

  FUZZ_CHECK(memcmp(before.data(), list, (count + 1) * sizeof(lxgar)) == 0);
  const uint32_t st = ctx.lxgloerr;
  FUZZ_CHECK(st == 0 || st == LXE_GNOEND || st == LXE_GNOPATH || st == LXE_LOADOBJ);
  if (st != 0) {
    FUZZ_CHECK(out == 0 && in == 0);
  } else {
    FUZZ_CHECK(out != 0 && in != 0);
    FUZZ_CHECK(named.count(out) == 1 && named.count(in) == 1);
  }
  free(list);
  return 0;
}
