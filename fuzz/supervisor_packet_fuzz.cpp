// Fuzz target: the client's first negotiation packet as the server's
// supervisor reads it. The input is the packet as the transport delivers
// it; the server compares the client's service list with its own (the four
// services, one of them needed) and builds its reply. Checked properties:
//  - the results are the supervisor's and the codec's own numbers;
//  - a connection id is taken only from a sub-packet of at least 8 bytes;
//  - the server's own list keeps its ids, and only the marks 1 or 0x7F
//    (for the needed entry 0x5F or 0x6F) appear in it;
//  - a successful reply assembles into a packet no longer than the codec
//    allows.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "negotiation_stream.h"
#include "network/security/supervisor/supervisor.h"

namespace {

size_t sent = 0;

int32_t stream_send(void *, const void *, size_t len) {
  sent = len;
  return static_cast<int32_t>(len);
}

bool known(int32_t err) {
  return err == 0 || err == NAE_BAD_TYPE || err == NAE_TYPE_MISMATCH || err == NAE_BAD_MAGIC ||
         err == NAE_NO_DATA || err == NAE_NO_MEMORY || err == NAE_INTERNAL ||
         err == NAE_SERVER_LACKS || err == NAE_CLIENT_LACKS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t *copy = static_cast<uint8_t *>(malloc(size == 0 ? 1 : size));
  FUZZ_CHECK(copy != nullptr);
  if (size > 0) memcpy(copy, data, size);
  NegotiationStream stream = {copy, size, 0};
  nlepe pe{};
  nlstdgd gd{};
  gd.nlsgdnpe = &pe;
  nactx ctx{};
  ctx.gd_nactx = &gd;
  nasvclevel list[4] = {{4, 1}, {1, 1}, {2, NAS_NEEDED}, {3, 1}};
  ctx.svclist_nactx = list;
  ctx.svccount_nactx = 4;
  FUZZ_CHECK(nacomin(&ctx, &stream, stream_send, negotiation_stream_receive, &ctx.nacom_nactx) == 0);
  uint32_t wanted = 0, required = 0;
  FUZZ_CHECK(nas_init(&ctx, &wanted, &required) == 0);

  if (nacomrc(ctx.nacom_nactx) == 0) {
    const uint8_t zero[8] = {};
    uint32_t done = 0;
    int32_t err = nas_scn(&ctx, &done);
    FUZZ_CHECK(known(err));
    FUZZ_CHECK(done == 1);
    if (err != 0) FUZZ_CHECK(ctx.absent_nactx == nullptr);
    if (memcmp(ctx.conid_nactx, zero, 8) != 0) {
      const nacomsvc *blk = ctx.nacom_nactx->in_nacomctx.first_nacompkt;
      while (blk != nullptr && blk->id_nacomsvc != NA_SVC_SUPERVISOR) blk = blk->next_nacomsvc;
      FUZZ_CHECK(blk != nullptr && blk->first_nacomsvc != nullptr);
      FUZZ_CHECK(blk->first_nacomsvc->next_nacomsub != nullptr);
      FUZZ_CHECK(blk->first_nacomsvc->next_nacomsub->len_nacomsub >= 8);
    }
    const uint16_t ids[4] = {4, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
      FUZZ_CHECK(list[i].id_nasvclevel == ids[i]);
      const uint16_t l = list[i].level_nasvclevel;
      FUZZ_CHECK(i == 2 ? (l == NAS_NEEDED || l == NAS_NEEDED_ABSENT) : (l == 1 || l == NAS_ABSENT));
    }
    if (err == 0) {
      FUZZ_CHECK(nacomsn(ctx.nacom_nactx) == 0);
      FUZZ_CHECK(sent >= 13 && sent <= NACOM_MAX_PACKET);
    }
  }
  nas_dis(&ctx);
  free(ctx.absent_nactx);
  FUZZ_CHECK(nacomtm(ctx.nacom_nactx) == 0);
  free(copy);
  return 0;
}
