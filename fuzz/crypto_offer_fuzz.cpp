// Fuzz target: the encryption and checksum services reading what a peer
// sent them in a negotiation packet. The first input byte picks the side:
// even, a server reads a client's offer (version and algorithm list) and
// answers; odd, a client that offered its lists reads a server's answer
// (version and choice). The rest is the packet as the transport delivers
// it. Checked properties:
//  - the server's operations return 0 and report done; a failure is the
//    status of the service's block in its answer, one of the services'
//    own numbers;
//  - a client either accepts a choice from its own list or refuses it with
//    one of its numbers, and nothing is in use before connect complete;
//  - disconnecting frees everything (the sanitizers see the rest).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "network/common/params/params.h"
#include "network/security/crypto/crypto.h"
#include "network/security/crypto/crypto_rows.h"
#include "network/security/negotiation/negotiation.h"

namespace {

struct Stream {
  const uint8_t *data;
  size_t size;
  size_t pos;
};

int32_t stream_send(void *, const void *, size_t len) { return static_cast<int32_t>(len); }

int32_t stream_receive(void *h, void *buf, size_t max) {
  auto *s = static_cast<Stream *>(h);
  size_t n = s->size - s->pos < max ? s->size - s->pos : max;
  if (n > 0) memcpy(buf, s->data + s->pos, n);
  s->pos += n;
  return static_cast<int32_t>(n);
}

bool known(int32_t err) {
  return err == 0 || err == NAE_NO_DATA || err == NAE_TYPE_MISMATCH || err == NAE_INTERNAL ||
         err == NAE_BAD_TYPE || err == NAE_NO_MEMORY || err == NAE_NOT_OFFERED ||
         err == NAE_NO_DRIVER_CLIENT || err == NAE_NO_DRIVER_SERVER || err == NAE_NO_COMMON ||
         err == NAE_ONLY_NONE;
}

// Parameters both sides read: the client requests, the server accepts.
nlpatab *table() {
  static nlpatab *tab = nullptr;
  if (tab == nullptr) {
    const char *texts[] = {"WIRLEX.ENCRYPTION_CLIENT = REQUESTED",
                           "WIRLEX.CRYPTO_CHECKSUM_CLIENT = REQUESTED"};
    nlepe pe{};
    FUZZ_CHECK(nlpains(&pe, &tab, NLPA_OPT_ARGV, nullptr, nullptr, 0, nullptr, nullptr, 2,
                       texts) == 0);
  }
  return tab;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const bool client = (data[0] & 1) != 0;
  uint8_t *copy = static_cast<uint8_t *>(malloc(size - 1 == 0 ? 1 : size - 1));
  FUZZ_CHECK(copy != nullptr);
  if (size > 1) memcpy(copy, data + 1, size - 1);
  Stream stream = {copy, size - 1, 0};

  nlepe pe{};
  nlstdgd gd{};
  gd.nlsgdnpe = &pe;
  gd.nlsgdnpc = table();
  nagbl gbl{};
  gbl.gd_nagbl = &gd;
  nactx ctx{};
  ctx.gd_nactx = &gd;
  ctx.gbl_nactx = &gbl;
  ctx.role_nactx = client ? 0 : 1;
  FUZZ_CHECK(nacomin(&ctx, &stream, stream_send, stream_receive, &ctx.nacom_nactx) == 0);
  uint32_t wanted = 0, required = 0, done = 0;
  FUZZ_CHECK(naeeinit(&ctx, &wanted, &required) == 0);
  FUZZ_CHECK(naecinit(&ctx, &wanted, &required) == 0);

  if (client) {
    FUZZ_CHECK(naeecn(&ctx, &done) == 0 && done == 0);
    FUZZ_CHECK(naeccn(&ctx, &done) == 0 && done == 0);
    FUZZ_CHECK(nacomsn(ctx.nacom_nactx) == 0);
    if (nacomrc(ctx.nacom_nactx) == 0) {
      for (auto op : {naeecn, naeccn}) {
        int32_t err = op(&ctx, &done);
        FUZZ_CHECK(known(err));
        FUZZ_CHECK((err == 0) == (done == 1));
      }
    }
  } else if (nacomrc(ctx.nacom_nactx) == 0) {
    for (auto op : {naeesn, naecsn}) {
      FUZZ_CHECK(op(&ctx, &done) == 0 && done == 1);
    }
    FUZZ_CHECK(known(nacomer(ctx.nacom_nactx, NACOM_OUTGOING)));
    FUZZ_CHECK(nacomsn(ctx.nacom_nactx) == 0);
  }
  FUZZ_CHECK(naedelt(&ctx) == 0);
  FUZZ_CHECK(naeetrm(&ctx) == 0 && naectrm(&ctx) == 0);
  FUZZ_CHECK(ctx.crypto_nactx == nullptr && ctx.encr_nactx == nullptr &&
             ctx.cksum_nactx == nullptr);
  FUZZ_CHECK(nacomtm(ctx.nacom_nactx) == 0);
  free(copy);
  return 0;
}
