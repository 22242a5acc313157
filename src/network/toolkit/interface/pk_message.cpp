// Reading the public-key message. The data is outside input: every length
// in it is checked against the header length and the data given before it
// is used, and the recipients' key copies are freed on every failure.
#include "network/toolkit/interface/pk_message.h"

#include <string.h>

#include "network/toolkit/interface/buffer_blocks.h"

namespace {

void nztk_free_recipients(nzctx *ctx, nztkrcpt **list, uint32_t count) {
  if (*list == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) nzumfree(ctx, reinterpret_cast<void **>(&(*list)[i].bytes_nztkrcpt));
  nzumfree(ctx, reinterpret_cast<void **>(list));
}

}  // namespace

extern "C" {

uint8_t *nztksn_store_number(nzctx *, uint8_t *pos, uint32_t value, uint32_t width) {
  if (pos == nullptr || (width != 2 && width != 4)) return pos;
  for (uint32_t i = 0; i < width; ++i)
    pos[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
  return pos + width;
}

uint32_t nztkgn_get_number(nzctx *, const uint8_t *pos, uint32_t width) {
  if (pos == nullptr || (width != 2 && width != 4)) return 0;
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v = v << 8 | pos[i];
  return v;
}

nzerror nztkgm_get_message(nzctx *ctx, const uint8_t *data, uint32_t len, nztkmsg *out) {
  if (ctx == nullptr) return NZERROR_NO_MEMORY;
  if (out == nullptr || data == nullptr) return NZERROR_TK_BAD_MAGIC_NUMBER;
  memset(out, 0, sizeof *out);
  if (len < 4 || nztkgn_get_number(ctx, data, 4) != NZTK_MAGIC) return NZERROR_TK_BAD_MAGIC_NUMBER;
  if (len < 6) return NZERROR_TK_BAD_HEADER_LENGTH;
  const uint32_t hdrlen = nztkgn_get_number(ctx, data + 4, 2);
  if (len < hdrlen || hdrlen < NZTK_HEADER_MIN) return NZERROR_TK_BAD_HEADER_LENGTH;
  out->word_nztkmsg = nztkgn_get_number(ctx, data + 6, 4);
  out->half1_nztkmsg = static_cast<uint16_t>(nztkgn_get_number(ctx, data + 10, 2));
  out->half2_nztkmsg = static_cast<uint16_t>(nztkgn_get_number(ctx, data + 12, 2));
  const uint32_t count = nztkgn_get_number(ctx, data + 14, 4);
  // Every entry takes at least six bytes of the header: a count the header
  // cannot hold is refused before anything is allocated.
  if (uint64_t{count} * 6 > hdrlen - NZTK_HEADER_MIN) return NZERROR_TK_BAD_HEADER_LENGTH;
  nzerror st = NZERROR_OK;
  nztkrcpt *list = nullptr;
  if (count != 0) {
    list = static_cast<nztkrcpt *>(nzumalloc(ctx, sizeof(nztkrcpt) * count, &st));
    if (list == nullptr) return st;
    memset(list, 0, sizeof(nztkrcpt) * count);
  }
  uint32_t at = 18;
  const uint32_t end = hdrlen - 4;  // where the second magic stands
  for (uint32_t i = 0; i < count && st == NZERROR_OK; ++i) {
    if (end - at < 6) {
      st = NZERROR_TK_BAD_HEADER_LENGTH;
      break;
    }
    nztkrcpt &r = list[i];
    r.tag_nztkrcpt = static_cast<uint16_t>(nztkgn_get_number(ctx, data + at, 2));
    r.len_nztkrcpt = nztkgn_get_number(ctx, data + at + 2, 4);
    at += 6;
    if (r.len_nztkrcpt > end - at) {
      st = NZERROR_TK_BAD_HEADER_LENGTH;
      break;
    }
    r.bytes_nztkrcpt = static_cast<uint8_t *>(nzumalloc(ctx, r.len_nztkrcpt != 0 ? r.len_nztkrcpt : 1, &st));
    if (r.bytes_nztkrcpt == nullptr) break;
    if (r.len_nztkrcpt != 0) memcpy(r.bytes_nztkrcpt, data + at, r.len_nztkrcpt);
    at += r.len_nztkrcpt;
  }
  if (st == NZERROR_OK && (at != end || nztkgn_get_number(ctx, data + at, 4) != NZTK_MAGIC))
    st = NZERROR_TK_BAD_MAGIC_NUMBER;
  if (st != NZERROR_OK) {
    nztk_free_recipients(ctx, &list, count);
    memset(out, 0, sizeof *out);
    return st;
  }
  out->count_nztkmsg = count;
  out->recipients_nztkmsg = list;
  out->body_nztkmsg = data + hdrlen;
  out->bodylen_nztkmsg = len - hdrlen;
  return NZERROR_OK;
}

nzerror nztkfm_free_message(nzctx *ctx, nztkmsg *msg) {
  if (msg == nullptr) return NZERROR_OK;
  nztk_free_recipients(ctx, &msg->recipients_nztkmsg, msg->count_nztkmsg);
  msg->count_nztkmsg = 0;
  return NZERROR_OK;
}

nzerror nztkves_validate_engine_state(nzctx *, uint32_t state) {
  return state >= NZTTCES_CONTINUE && state <= NZTTCES_RESET ? NZERROR_OK : NZERROR_TK_CE_STATE;
}

}  // extern "C"
