// Fuzz target: public-key messages of arbitrary bytes read by the toolkit.
// Checked properties:
//  - a message that reads begins and ends its header with the magic, its
//    header length is 22 plus six bytes and the key copy of each
//    recipient, and its body is exactly the rest of the data;
//  - every recipient's copy equals the bytes of its entry;
//  - a message that does not read leaves no recipient and a zero count.
#include <stdint.h>
#include <string.h>

#include "fuzz_support.h"
#include "network/toolkit/interface/pk_message.h"
#include "toolkit_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  nzctx *ctx = fuzz_toolkit();
  if (size > UINT32_MAX) return 0;
  nztkmsg m;
  memset(&m, 0x5a, sizeof m);
  const nzerror st = nztkgm_get_message(ctx, data, static_cast<uint32_t>(size), &m);
  if (st != NZERROR_OK) {
    FUZZ_CHECK(st == NZERROR_TK_BAD_MAGIC_NUMBER || st == NZERROR_TK_BAD_HEADER_LENGTH);
    FUZZ_CHECK(m.recipients_nztkmsg == nullptr && m.count_nztkmsg == 0);
    return 0;
  }
  FUZZ_CHECK(size >= NZTK_HEADER_MIN && nztkgn_get_number(ctx, data, 4) == NZTK_MAGIC);
  const uint32_t hdrlen = nztkgn_get_number(ctx, data + 4, 2);
  FUZZ_CHECK(hdrlen <= size && nztkgn_get_number(ctx, data + hdrlen - 4, 4) == NZTK_MAGIC);
  FUZZ_CHECK(m.body_nztkmsg == data + hdrlen && m.bodylen_nztkmsg == size - hdrlen);
  FUZZ_CHECK(m.count_nztkmsg == nztkgn_get_number(ctx, data + 14, 4));
  uint64_t at = 18;
  for (uint32_t i = 0; i < m.count_nztkmsg; ++i) {
    const nztkrcpt &r = m.recipients_nztkmsg[i];
    FUZZ_CHECK(r.tag_nztkrcpt == nztkgn_get_number(ctx, data + at, 2));
    FUZZ_CHECK(r.len_nztkrcpt == nztkgn_get_number(ctx, data + at + 2, 4));
    at += 6;
    FUZZ_CHECK(at + r.len_nztkrcpt <= hdrlen - 4);
    FUZZ_CHECK(r.len_nztkrcpt == 0 || memcmp(r.bytes_nztkrcpt, data + at, r.len_nztkrcpt) == 0);
    at += r.len_nztkrcpt;
  }
  FUZZ_CHECK(at + 4 == hdrlen);
  nztkfm_free_message(ctx, &m);
  FUZZ_CHECK(m.recipients_nztkmsg == nullptr);
  return 0;
}
