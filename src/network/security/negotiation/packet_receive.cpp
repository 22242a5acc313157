// Receiving and parsing a packet. The first receive asks for up to 2048
// bytes; a longer packet is completed by one more receive for exactly the
// rest. Lengths and counts come from the peer: every one of them is checked
// against the bytes the receive callback actually delivered, and a packet
// that does not fit them is refused whole, leaving no blocks behind.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/security/common/security_texts.h"
#include "network/security/negotiation/negotiation_internal.h"

namespace {

// nacomus: one block at *pos, its sub-packets pointing into the buffer.
int32_t nacomus(nacomctx *cx, size_t *pos, nacomsvc ***link) {
  // On entry *pos is at most the packet's length, and p keeps to that throughout: each advance
  // follows a check that enough bytes remain. That is why total - p cannot wrap below zero in the
  // tests here.
  nacompkt *pkt = &cx->in_nacomctx;
  const bool traced = nldttraced(cx->gd_nacomctx != nullptr ? cx->gd_nacomctx->nlsgdntc : nullptr);
  const uint8_t *buf = pkt->buf_nacompkt;
  const size_t total = pkt->total_nacompkt;
  size_t p = *pos;
  if (total - p < NACOM_BLOCK_HDR_LEN) return NAE_INTERNAL;
  auto *blk = static_cast<nacomsvc *>(nacomzalloc(sizeof(nacomsvc)));
  if (blk == nullptr) return NAE_NO_MEMORY;
  // Linked first, so that a failure below frees it with the packet.
  **link = blk;
  *link = &blk->next_nacomsvc;
  blk->id_nacomsvc = nacomget16(buf + p);
  blk->count_nacomsvc = nacomget16(buf + p + 2);
  blk->status_nacomsvc = nacomget32(buf + p + 4);
  // A service id without a row is no error; the block is kept with a null row.
  blk->row_nacomsvc = nasvcfind(blk->id_nacomsvc);
  p += NACOM_BLOCK_HDR_LEN;
  if (traced) {
    char svc[32];
    nacomtrc(cx, NACOM_FN_RC, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 77, nams077,
             nacomsvcname(blk->id_nacomsvc, svc, sizeof svc),
             static_cast<unsigned>(blk->count_nacomsvc), static_cast<int>(blk->status_nacomsvc));
  }
  // The count is only the peer's claim. Every round needs at least 4 bytes for a header, so a
  // claim of 65535 sub-packets in a short packet ends at the check below.
  for (uint32_t i = 0; i < blk->count_nacomsvc; ++i) {
    if (total - p < NACOM_SUB_HDR_LEN) return NAE_INTERNAL;
    uint16_t len = nacomget16(buf + p);
    uint16_t type = nacomget16(buf + p + 2);
    p += NACOM_SUB_HDR_LEN;
    const char *name = nullptr;
    if (int32_t err = nacomtype(cx, NACOM_FN_RC, type, nullptr)) return err;
    if (total - p < len) return NAE_INTERNAL;
    if (traced && nacomvd(type, nullptr, &name) == 0)
      nacomtrc(cx, NACOM_FN_RC, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 59, nams059,
               static_cast<unsigned>(len), name);
    auto *sub = static_cast<nacomsub *>(nacomzalloc(sizeof(nacomsub)));
    if (sub == nullptr) return NAE_NO_MEMORY;
    sub->len_nacomsub = len;
    sub->type_nacomsub = type;
    // Points into the receive buffer and leaves the owned flag at 0, so nacompd frees just the
    // node. The buffer must live as long as the blocks do.
    sub->data_nacomsub = buf + p;
    // The 16-bit counters cannot wrap here, because headers and data together fit in a packet of
    // at most 65535 bytes.
    nacomlink(pkt, blk, sub);
    p += len;
  }
  // Reading starts at the first value; a block without sub-packets leaves the cursor null, which
  // reads as no data.
  blk->cursor_nacomsvc = blk->first_nacomsvc;
  *pos = p;
  return 0;
}

int32_t nacomreceive(nacomctx *cx) {
  nacompkt *pkt = &cx->in_nacomctx;
  // The packet's length is known only after its header has arrived, so the first part lands on the
  // stack and the heap buffer is then allocated at the exact size.
  uint8_t first[NACOM_FIRST_RECEIVE];
  nactx *sec = cx->nactx_nacomctx;
  if (sec != nullptr) sec->progress_nactx = NACTX_PROGRESS_RECEIVING;
  int32_t got = cx->receive_nacomctx(cx->handle_nacomctx, first, sizeof first);
  if (sec != nullptr) sec->progress_nactx = NACTX_PROGRESS_RECEIVED;
  if (got < 0) return NAE_RECEIVE_FAILED;
  // Limits the result to the size asked for, so a callback that reports more cannot make later
  // checks count bytes the array does not hold.
  const size_t have = static_cast<size_t>(got) < sizeof first ? static_cast<size_t>(got) : sizeof first;
  if (have < 4) return NAE_INTERNAL;
  // Compared as soon as 4 bytes are there, so foreign data shorter than a full header is still
  // reported as a bad magic.
  if (memcmp(first, cx->magic_nacomctx, 4) != 0) {
    nacomtrc(cx, NACOM_FN_RC, __LINE__, NA_TRL_FAIL, NAMS_BASE + 49, nams049,
             static_cast<unsigned>(nacomget32(first)),
             static_cast<unsigned>(nacomget32(cx->magic_nacomctx)));
    return NAE_BAD_MAGIC;
  }
  if (have < NACOM_HEADER_LEN) return NAE_INTERNAL;
  const size_t total = nacomget16(first + 4);
  // Parsing starts at offset 13, so a smaller total would put the position past the end and break
  // the subtraction in nacomus.
  if (total < NACOM_HEADER_LEN) return NAE_INTERNAL;
  const size_t head = total < NACOM_FIRST_RECEIVE ? total : NACOM_FIRST_RECEIVE;
  // For a total of 3000 the first receive must have delivered all 2048 bytes, and the second asks
  // for the remaining 952. For a total of 100 it must have delivered at least 100, and there is no
  // second receive.
  if (have < head) return NAE_INTERNAL;
  auto *buf = static_cast<uint8_t *>(slalloc(total));
  if (buf == nullptr) return NAE_NO_MEMORY;
  // Stored in the packet at once, so that nacomrc frees it through nacompd if a later step fails.
  pkt->buf_nacompkt = buf;
  pkt->total_nacompkt = static_cast<uint16_t>(total);
  memcpy(buf, first, head);
  if (total > NACOM_FIRST_RECEIVE) {
    const size_t rest = total - NACOM_FIRST_RECEIVE;
    got = cx->receive_nacomctx(cx->handle_nacomctx, buf + NACOM_FIRST_RECEIVE, rest);
    if (got < 0) return NAE_RECEIVE_FAILED;
    if (static_cast<size_t>(got) < rest) return NAE_INTERNAL;
  }
  pkt->release_nacompkt = nacomget32(buf + 6);
  pkt->svccount_nacompkt = nacomget16(buf + 10);
  // Taken from the header as sent; nacomer uses it to decide whether to look at the blocks.
  pkt->errcount_nacompkt = buf[12];
  if (nldttraced(cx->gd_nacomctx != nullptr ? cx->gd_nacomctx->nlsgdntc : nullptr)) {
    nacomtrc(cx, NACOM_FN_RC, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 50, nams050,
             static_cast<unsigned>(total), static_cast<unsigned>(pkt->svccount_nacompkt),
             pkt->errcount_nacompkt != 0 ? nams_true : nams_false);
    char version[NATR_TEXT_SIZE];
    nacomtrc(cx, NACOM_FN_RC, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 55, nams055,
             nacomgenban(pkt->release_nacompkt, version, sizeof version));
  }
  size_t pos = NACOM_HEADER_LEN;
  nacomsvc **link = &pkt->first_nacompkt;
  for (uint32_t i = 0; i < pkt->svccount_nacompkt; ++i) {
    if (int32_t err = nacomus(cx, &pos, &link)) return err;
  }
  return 0;
}

}  // namespace

// Serves both directions. Heap copies are freed through the owned flag, inline data goes with its
// node and received data with the buffer. The final clearing also drops the received block cache
// and makes a second call on the same packet harmless.
void nacompd(nacompkt *pkt) {
  nacomsvc *blk = pkt->first_nacompkt;
  while (blk != nullptr) {
    nacomsub *sub = blk->first_nacomsvc;
    while (sub != nullptr) {
      nacomsub *next = sub->next_nacomsub;
      if (sub->owned_nacomsub) free(const_cast<uint8_t *>(sub->data_nacomsub));
      free(sub);
      sub = next;
    }
    nacomsvc *next = blk->next_nacomsvc;
    free(blk);
    blk = next;
  }
  free(pkt->buf_nacompkt);
  memset(pkt, 0, sizeof *pkt);
}

// The previous packet is discarded before the receive starts, so pointers into it end even when
// this receive fails.
extern "C" int32_t nacomrc(nacomctx *cx) {
  nacomentry(cx, NACOM_FN_RC);
  nacompd(&cx->in_nacomctx);
  int32_t err = nacomreceive(cx);
  // A refused packet leaves nothing behind to read.
  if (err != 0) nacompd(&cx->in_nacomctx);
  return nacomexit(cx, NACOM_FN_RC, err);
}
