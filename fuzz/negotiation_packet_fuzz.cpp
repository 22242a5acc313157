// Fuzz target: a security negotiation packet as a peer sends it. The input
// is the byte stream the transport delivers: each receive hands out as much
// of it as was asked for, from a heap block of exactly the input's size, so
// a read past what arrived is caught. Every value of every received block
// is then read, raw values as arrays of 2- or 4-byte elements. Checked
// properties:
//  - the results are the codec's own numbers, and a refused packet leaves
//    no block behind;
//  - every value read lies inside the received packet, which is no longer
//    than the input;
//  - a block yields exactly its sub-packet count of values (array reads
//    that fail consume one too), then "no data"; a fixed-size value that
//    is refused (its length is not its type's size) stays unread, so a
//    block whose reading stopped there is not asked for "no data";
//  - an array's elements fit the sub-packet they came from.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "negotiation_stream.h"
#include "network/security/negotiation/negotiation.h"

namespace {

int32_t stream_send(void *, const void *, size_t len) { return static_cast<int32_t>(len); }

bool known(int32_t err) {
  return err == 0 || err == NAE_BAD_TYPE || err == NAE_TYPE_MISMATCH || err == NAE_BAD_MAGIC ||
         err == NAE_NO_DATA || err == NAE_NO_MEMORY || err == NAE_RECEIVE_FAILED ||
         err == NAE_INTERNAL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t *copy = static_cast<uint8_t *>(malloc(size == 0 ? 1 : size));
  FUZZ_CHECK(copy != nullptr);
  if (size > 0) memcpy(copy, data, size);
  NegotiationStream stream = {copy, size, 0};
  nactx sec{};
  nacomctx *cx = nullptr;
  FUZZ_CHECK(nacomin(&sec, &stream, stream_send, negotiation_stream_receive, &cx) == 0);

  int32_t err = nacomrc(cx);
  FUZZ_CHECK(known(err));
  const nacompkt *pkt = &cx->in_nacomctx;
  if (err != 0) {
    FUZZ_CHECK(pkt->first_nacompkt == nullptr && pkt->buf_nacompkt == nullptr);
  } else {
    FUZZ_CHECK(pkt->total_nacompkt <= size && pkt->total_nacompkt >= 13);
    const uint8_t *begin = pkt->buf_nacompkt;
    const uint8_t *end = begin + pkt->total_nacompkt;
    uint32_t element = 3;
    for (nacomsvc *blk = pkt->first_nacompkt; blk != nullptr; blk = blk->next_nacomsvc) {
      // A repeated id hides the later block behind the first: read only
      // the first block of an id.
      bool first = true;
      for (const nacomsvc *b = pkt->first_nacompkt; b != blk; b = b->next_nacomsvc)
        if (b->id_nacomsvc == blk->id_nacomsvc) first = false;
      if (!first) continue;
      uint32_t values = 0;
      bool refused = false;
      uint16_t type = 0;
      while (nacomtd(cx, blk->id_nacomsvc, &type) == 0) {
        FUZZ_CHECK(values < blk->count_nacomsvc);
        ++values;
        if (type == NACOM_RAW) {
          element = element == 3 ? 4 : 3;
          uint32_t count = 0;
          void *elements = nullptr;
          const nacomsub *sub = blk->cursor_nacomsvc;
          err = nacomra(cx, blk->id_nacomsvc, static_cast<uint16_t>(element), &count, &elements);
          FUZZ_CHECK(known(err) && err != NAE_NO_DATA);
          if (err == 0) {
            FUZZ_CHECK(uint64_t{count} * (element == 3 ? 2 : 4) + 10 <= sub->len_nacomsub);
            free(elements);
          }
          continue;
        }
        union {
          uint8_t u1;
          uint16_t u2;
          uint32_t u4;
          const uint8_t *p;
        } out{};
        uint16_t len = 0;
        err = nacomrp(cx, blk->id_nacomsvc, type, &out, &len);
        FUZZ_CHECK(known(err) && err != NAE_NO_DATA && err != NAE_TYPE_MISMATCH);
        if (err == 0 && (type == NACOM_STRING || type == NACOM_UNNAMED)) {
          FUZZ_CHECK(out.p >= begin && out.p + len <= end);
        }
        if (err != 0) {
          // A refused fixed-size value stays unread: step over it as raw
          // would not match, so stop reading this block.
          uint16_t still = 0;
          FUZZ_CHECK(nacomtd(cx, blk->id_nacomsvc, &still) == 0 && still == type);
          refused = true;
          break;
        }
      }
      if (!refused) {
        FUZZ_CHECK(values == blk->count_nacomsvc);
        uint16_t u2 = 0;
        FUZZ_CHECK(nacomrp(cx, blk->id_nacomsvc, NACOM_UB2, &u2, nullptr) == NAE_NO_DATA);
      }
    }
    (void)nacomer(cx, NACOM_RECEIVED);
  }
  FUZZ_CHECK(nacomtm(cx) == 0);
  free(copy);
  return 0;
}
