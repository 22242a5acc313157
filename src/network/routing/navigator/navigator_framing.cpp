// The navigator framing over a session: requests (type, buffer size,
// length, text) from the client, replies (type, length, text) from the
// navigator, each message followed by a flushing send. The numbers are
// written and read byte by byte in little-endian order, so the framing is
// the same whatever the host.
#include <string.h>

#include "network/routing/navigator/navigator_internal.h"
#include "network/session/data/data_engine.h"
#include "network/session/global/session_errors.h"

namespace {

void put16(uint8_t *p, size_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

size_t get16(const uint8_t *p) { return static_cast<size_t>(p[0]) | (static_cast<size_t>(p[1]) << 8); }

// A would-block answer of a blocking handle is cleared and the operation
// repeated; true when that was the error.
bool cleared_would_block(nscxd *cxd) {
  nsres *res = nri_handle_result(cxd);
  if (res == nullptr || res->nsresns != NSE_WOULDBLOCK) return false;
  memset(res, 0, sizeof *res);
  return true;
}

// Sends n bytes as data. The client's send has no second chance (retry
// false): a short send fails the exchange.
int32_t send_bytes(nscxd *cxd, const void *buf, size_t n, bool retry) {
  size_t done = 0;
  while (done < n) {
    size_t len = n - done;
    uint8_t what = NSWH_DATA;
    void *from = const_cast<uint8_t *>(static_cast<const uint8_t *>(buf)) + done;
    if (nsdo(cxd, NSDO_SEND, from, &len, &what, 0, NSDM_STATE | NSDM_RANK) != 0) {
      if (retry && cleared_would_block(cxd)) {
        done += len <= n - done ? len : 0;
        continue;
      }
      return -1;
    }
    if (len != n - done && !retry) return -1;
    if (len == 0) return -1;
    done += len;
  }
  return 0;
}

// The flushing send that ends every message.
int32_t flush(nscxd *cxd, bool retry) {
  for (;;) {
    size_t len = 0;
    uint8_t what = NSWH_DATA;
    if (nsdo(cxd, NSDO_SEND, nullptr, &len, &what, NSDF_FLUSH, NSDM_STATE | NSDM_RANK) == 0)
      return 0;
    if (!retry || !cleared_would_block(cxd)) return -1;
  }
}

// Receives exactly n bytes; a would-block answer is repeated.
int32_t receive_bytes(nscxd *cxd, void *buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    size_t len = n - done;
    uint8_t what = NSWH_NONE;
    if (nsdo(cxd, NSDO_RECV, static_cast<uint8_t *>(buf) + done, &len, &what, 0,
             NSDM_STATE | NSDM_RANK) != 0) {
      if (cleared_would_block(cxd)) continue;
      return -1;
    }
    // Markers and attention have no place in a navigator conversation.
    if (what != NSWH_DATA || len == 0) return -1;
    done += len;
  }
  return 0;
}

}  // namespace

nsres *nri_handle_result(nscxd *cxd) {
  if (cxd == nullptr) return nullptr;
  nsctx *ctx = static_cast<nsctx *>(cxd->nscxdptr[NSCXD_CTX]);
  return ctx != nullptr && ctx->nsctxres != nullptr ? ctx->nsctxres : &cxd->nscxdres;
}

nri_reply_status nri_receive_reply(nscxd *cxd, size_t *length, uint8_t *type, char *buffer,
                                   size_t maximum) {
  uint8_t head[NRI_REPHDR];
  if (receive_bytes(cxd, head, sizeof head) != 0) return NRI_REPLY_FAILED;
  const size_t len = get16(head + 1);
  if (type != nullptr) *type = head[0];
  if (length != nullptr) *length = len;
  if (head[0] == NRI_MSG_OVERFLOW) return NRI_REPLY_OVERFLOW;
  // The text is never read into a buffer it does not fit; the caller drops
  // the connection, whose stream still holds it.
  if (len > maximum || (len != 0 && buffer == nullptr)) return NRI_REPLY_TOOLONG;
  if (receive_bytes(cxd, buffer, len) != 0) return NRI_REPLY_FAILED;
  return NRI_REPLY_OK;
}

extern "C" {

int32_t nrgusr(nlstdgd *gbl, nscxd *cxd, uint8_t type, const char *text, size_t length,
               size_t bufsize) {
  if (cxd == nullptr || length > NRI_LEN_MAX || bufsize > NRI_LEN_MAX ||
      (length != 0 && text == nullptr))
    return -1;
  uint8_t head[NRI_REQHDR];
  head[0] = type;
  put16(head + 1, bufsize);
  put16(head + 3, length);
  if (send_bytes(cxd, head, sizeof head, false) != 0 ||
      (length != 0 && send_bytes(cxd, text, length, false) != 0) || flush(cxd, false) != 0) {
    nttrc(gbl, NRFN_GUSR, NLDT_LEVEL_ERR, "request of type %u not sent", type);
    return -1;
  }
  return 0;
}

int32_t nrgupr(nlstdgd *gbl, nscxd *cxd, size_t *length, uint8_t *type, char *buffer,
               size_t maximum) {
  size_t len = 0;
  uint8_t t = 0;
  const nri_reply_status st = nri_receive_reply(cxd, &len, &t, buffer, maximum);
  if (length != nullptr) *length = len;
  if (type != nullptr) *type = t;
  if (st == NRI_REPLY_OK) return 0;
  nttrc(gbl, NRFN_GUPR, NLDT_LEVEL_ERR, "reply of type %u, %zu bytes, not received (%d)", t, len,
        static_cast<int>(st));
  return -1;
}

int32_t nrgugc(nlstdgd *, nscxd *cxd, uint8_t *type, size_t *bufsize, size_t maximum,
               char *buffer, size_t *length) {
  uint8_t head[NRI_REQHDR];
  if (receive_bytes(cxd, head, sizeof head) != 0) return -1;
  const size_t len = get16(head + 3);
  if (type != nullptr) *type = head[0];
  if (bufsize != nullptr) *bufsize = get16(head + 1);
  if (length != nullptr) *length = len;
  if (len <= maximum && (len == 0 || buffer != nullptr))
    return receive_bytes(cxd, buffer, len) == 0 ? 0 : -1;
  // Too long for the caller: read and drop it so that the stream stays in
  // step, and tell the caller to answer with an overflow.
  char scratch[512];
  for (size_t left = len; left != 0;) {
    const size_t n = left < sizeof scratch ? left : sizeof scratch;
    if (receive_bytes(cxd, scratch, n) != 0) return -1;
    left -= n;
  }
  if (type != nullptr) *type = NRI_MSG_OVERFLOW;
  return -1;
}

int32_t nrguscr(nlstdgd *, nscxd *cxd, uint8_t type, const char *text, size_t length,
                size_t maximum) {
  if (cxd == nullptr || length > NRI_LEN_MAX || (length != 0 && text == nullptr)) return -1;
  uint8_t head[NRI_REPHDR];
  put16(head + 1, length);
  if (length > maximum) {
    head[0] = NRI_MSG_OVERFLOW;
    if (send_bytes(cxd, head, sizeof head, true) != 0 || flush(cxd, true) != 0) return -1;
    return NRI_SEND_OVERFLOW;
  }
  head[0] = type;
  if (send_bytes(cxd, head, sizeof head, true) != 0 ||
      (length != 0 && send_bytes(cxd, text, length, true) != 0) || flush(cxd, true) != 0)
    return -1;
  return 0;
}

}  // extern "C"
