// What the BER and names-message targets share: a byte stream in memory
// for the BER context's callbacks (reads come from the bytes and never go
// past them, writes are appended), and a network global with a message
// registry and an error stack, made once and emptied for every input.
#ifndef MORVEX_FUZZ_BER_STREAM_H
#define MORVEX_FUZZ_BER_STREAM_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "network/common/context/global_context.h"
#include "network/common/errors/error_stack.h"
#include "network/common/messages/message_context.h"

struct BerStream {
  std::vector<uint8_t> data;
  size_t pos = 0;

  static int32_t rd(void *usr, uint8_t *buf, size_t n) {
    auto *in = static_cast<BerStream *>(usr);
    if (n > in->data.size() - in->pos) return 12547;  // as the session layer reports a lost contact
    if (n != 0) memcpy(buf, in->data.data() + in->pos, n);
    in->pos += n;
    return 0;
  }
  static int32_t wr(void *usr, const uint8_t *bytes, size_t n) {
    auto *out = static_cast<BerStream *>(usr);
    out->data.insert(out->data.end(), bytes, bytes + n);
    return 0;
  }
  static int32_t fl(void *) { return 0; }
};

inline nlstdgd *ber_global() {
  static nlstdgd gd = [] {
    nlstdgd g{};
    nlemcx *mcx = nullptr;
    nlercx *cx = nullptr;
    FUZZ_CHECK(nleminz(nullptr, &mcx, nullptr, nullptr, 0, nullptr, nullptr) == 0);
    FUZZ_CHECK(nlerinit(nullptr, &cx, mcx, nullptr) == 0);
    FUZZ_CHECK(nlemfireg(nullptr, mcx, 8, "NETWORK", 7, "NNC", 3) == 0);
    g.nlsgdnec = mcx;
    g.nlsgdnsc = cx;
    return g;
  }();
  gd.nlsgdnsc->nlercxcd = 0;
  gd.nlsgdnsc->nlercxsl = 0;
  return &gd;
}

#endif  // MORVEX_FUZZ_BER_STREAM_H
