// Assembling the outgoing packet into one buffer and sending it whole.
// Only blocks that carry a status or values are written, and the header
// counts exactly the blocks written, so the length in the header is always
// the number of bytes that follow from it.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/security/common/security_texts.h"
#include "network/security/negotiation/negotiation_internal.h"

namespace {

bool nacomwritten(const nacomsvc *blk) {
  return blk->status_nacomsvc != 0 || blk->count_nacomsvc != 0;
}

// nacomps: the block's header, then each sub-packet's header and data; an
// owned data buffer is freed once copied.
uint8_t *nacomps(nacomsvc *blk, uint8_t *p) {
  nacomput16(p, blk->id_nacomsvc);
  nacomput16(p + 2, blk->count_nacomsvc);
  nacomput32(p + 4, blk->status_nacomsvc);
  p += NACOM_BLOCK_HDR_LEN;
  for (nacomsub *sub = blk->first_nacomsvc; sub != nullptr; sub = sub->next_nacomsub) {
    nacomput16(p, sub->len_nacomsub);
    nacomput16(p + 2, sub->type_nacomsub);
    p += NACOM_SUB_HDR_LEN;
    if (sub->len_nacomsub > 0) memcpy(p, sub->data_nacomsub, sub->len_nacomsub);
    p += sub->len_nacomsub;
    if (sub->owned_nacomsub) {
      free(const_cast<uint8_t *>(sub->data_nacomsub));
      sub->data_nacomsub = nullptr;
      sub->owned_nacomsub = 0;
    }
  }
  return p;
}

// nacomap: the whole packet into a new buffer kept in the descriptor.
int32_t nacomap(nacompkt *pkt) {
  size_t total = NACOM_HEADER_LEN;
  uint32_t blocks = 0;
  uint32_t errors = 0;
  for (const nacomsvc *blk = pkt->first_nacompkt; blk != nullptr; blk = blk->next_nacomsvc) {
    if (!nacomwritten(blk)) continue;
    blocks++;
    if (blk->status_nacomsvc != 0) errors++;
    total += NACOM_BLOCK_HDR_LEN;
    for (const nacomsub *sub = blk->first_nacomsvc; sub != nullptr; sub = sub->next_nacomsub)
      total += NACOM_SUB_HDR_LEN + sub->len_nacomsub;
  }
  if (total > NACOM_MAX_PACKET || errors > UINT8_MAX) return NAE_INTERNAL;
  auto *buf = static_cast<uint8_t *>(slalloc(total));
  if (buf == nullptr) return NAE_NO_MEMORY;
  pkt->buf_nacompkt = buf;
  pkt->total_nacompkt = static_cast<uint16_t>(total);
  pkt->release_nacompkt = NA_RELEASE;
  memcpy(buf, nacommagic, 4);
  nacomput16(buf + 4, static_cast<uint16_t>(total));
  nacomput32(buf + 6, NA_RELEASE);
  nacomput16(buf + 10, static_cast<uint16_t>(blocks));
  buf[12] = static_cast<uint8_t>(errors);
  uint8_t *p = buf + NACOM_HEADER_LEN;
  for (nacomsvc *blk = pkt->first_nacompkt; blk != nullptr; blk = blk->next_nacomsvc)
    if (nacomwritten(blk)) p = nacomps(blk, p);
  return 0;
}

// The header of the assembled packet as traced.
void nacomtrcsent(const nacomctx *cx, const nacompkt *pkt) {
  if (!nldttraced(cx->gd_nacomctx != nullptr ? cx->gd_nacomctx->nlsgdntc : nullptr)) return;
  const uint8_t *buf = pkt->buf_nacompkt;
  nacomtrc(cx, NACOM_FN_SN, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 51, nams051,
           static_cast<unsigned>(pkt->total_nacompkt), static_cast<unsigned>(nacomget16(buf + 10)),
           buf[12] != 0 ? nams_true : nams_false);
  char version[NATR_TEXT_SIZE];
  nacomtrc(cx, NACOM_FN_SN, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 56, nams056,
           nacomgenban(pkt->release_nacompkt, version, sizeof version));
  nacomtrc(cx, NACOM_FN_SN, __LINE__, NA_TRL_DETAIL, NAMS_BASE + 74, nams074,
           static_cast<int>(pkt->total_nacompkt));
}

}  // namespace

extern "C" int32_t nacomsn(nacomctx *cx) {
  nacomentry(cx, NACOM_FN_SN);
  nacompkt *pkt = &cx->out_nacomctx;
  int32_t err = nacomap(pkt);
  if (err != 0) {
    nacomtrc(cx, NACOM_FN_SN, __LINE__, NA_TRL_FAIL, NAMS_BASE + 69, nams069);
  } else {
    nacomtrcsent(cx, pkt);
    if (cx->nactx_nacomctx != nullptr) cx->nactx_nacomctx->progress_nactx = NACTX_PROGRESS_SENDING;
    int32_t sent = cx->send_nacomctx(cx->handle_nacomctx, pkt->buf_nacompkt, pkt->total_nacompkt);
    if (cx->nactx_nacomctx != nullptr) cx->nactx_nacomctx->progress_nactx = NACTX_PROGRESS_SENT;
    if (sent < 0) {
      nacomtrc(cx, NACOM_FN_SN, __LINE__, NA_TRL_FAIL, NAMS_BASE + 73, nams073,
               static_cast<int>(sent));
      err = NAE_SEND_FAILED;
    }
  }
  // Sent or not, the next packet starts empty.
  nacompd(pkt);
  cx->cache_nacomctx = nullptr;
  return nacomexit(cx, NACOM_FN_SN, err);
}
