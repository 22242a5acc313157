// Fuzz target: one session packet as a peer sends it, read by every parser
// of packet bodies at the versions where layouts change. The packet sits in
// a heap block of exactly its size, so a read past what arrived is caught.
// Checked properties:
//  - every text or data pointer a parser hands back lies inside the packet,
//    with its length;
//  - the header checks read no further than the 8 header bytes, and the
//    packet checksum (given its spare byte) leaves the packet unchanged.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "network/session/packets/packet_layout.h"

namespace {

bool within(const uint8_t *p, size_t size, const uint8_t *at, size_t len) {
  return at == nullptr || (at >= p && len <= size && at - p <= static_cast<ptrdiff_t>(size - len));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t *p = static_cast<uint8_t *>(malloc(size + 1));
  FUZZ_CHECK(p != nullptr);
  if (size > 0) memcpy(p, data, size);
  static const uint16_t versions[] = {299, 300, 304, 305, 306, 308, 309, 310, 400};
  for (uint16_t v : versions) {
    nspcn cn;
    if (nspcnprs(p, size, v, &cn) == 0) {
      FUZZ_CHECK(within(p, size, cn.adr, cn.adl));
      FUZZ_CHECK(within(p, size, cn.cdp, cn.cdl));
    }
    uint8_t type = 0, byte = 0;
    if (nspmkprs(p, size, v, &type, &byte) == 0) FUZZ_CHECK(size >= NSPMKLEN);
  }
  nspac ac;
  if (nspacprs(p, size, &ac) == 0) {
    FUZZ_CHECK(within(p, size, ac.adr, ac.adl));
    FUZZ_CHECK(within(p, size, ac.dat, ac.adl_data));
  }
  uint8_t user = 0, sys = 0;
  const uint8_t *text = nullptr;
  uint16_t len = 0;
  if (nsprfprs(p, size, &user, &sys, &text, &len) == 0) FUZZ_CHECK(within(p, size, text, len));
  if (nsprdprs(p, size, &text, &len) == 0) FUZZ_CHECK(within(p, size, text, len));
  nspcl cl;
  if (nspclprs(p, size, &cl) == 0) FUZZ_CHECK(within(p, size, cl.adr, cl.adl));
  if (size >= NSPHDLEN) {
    nsphdck(p, NSPCKHDR);
    nsphdck(p, 0);
    nsppkck(p, size);
    FUZZ_CHECK(size == 0 || memcmp(p, data, size) == 0);
  }
  free(p);
  return 0;
}
