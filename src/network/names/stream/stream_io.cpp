// The byte I/O the BER context runs on: receive, send and flush on the
// stream's session connection. A failure comes back as the session error
// number (also put on the error stack under facility 4), which makes the
// BER operation fail.
#include "network/names/stream/stream_internal.h"
#include "network/session/data/data_engine.h"

namespace {

// The session error of a failed operation; never 0.
int32_t failed(nngsstrm *s) {
  const int32_t e = nngsxne_xlate_ns_err(s->ctx_nngsstrm, nngs_result(&s->cxd_nngsstrm), 0);
  return e != 0 ? e : NSE_UNKNOWN;
}

// A write or flush that failed may have sent part of a message: the
// connection cannot carry another one, so the stream is marked and closed
// at the next lookup (the BER context is still in use here).
int32_t write_failed(nngsstrm *s, int32_t error) {
  s->flags_nngsstrm |= NNGS_BROKEN;
  return error;
}

// Flags of a receive that say more of the message is on its way or held.
const uint16_t kMoreFlags = NSDO_MORE | NSDO_PEERMORE | NSDO_LEFTOVER;

}  // namespace

extern "C" {

int32_t nngsrd_read_stream(void *usr, uint8_t *buffer, size_t n) {
  nngsstrm *s = nngs_of(usr);
  if (s->addr_nngsstrm.kind_nngsaddr != NNGS_ADDR_KIND) {
    nngs_internal(s->ctx_nngsstrm, NNCI_STREAM_KIND_READ);
    return NSE_INVALID;
  }
  if (n == 0) return 0;
  nscxd *cxd = &s->cxd_nngsstrm;
  size_t done = 0;
  do {
    size_t len = n - done;
    uint8_t what = NSWH_NONE;
    if (nsdo(cxd, NSDO_RECV, buffer + done, &len, &what, 0, NSDM_STATE | NSDM_RANK) != 0) return failed(s);
    if (len > n - done) len = n - done;
    done += len;
  } while (done < n && (cxd->nscxdflg & kMoreFlags) != 0);
  // The BER reader takes the buffer as n bytes of the peer's: a message
  // that ended early must fail rather than leave the rest unwritten.
  return done == n ? 0 : NSE_PARTIAL;
}

int32_t nngswrt_write_stream(void *usr, const uint8_t *bytes, size_t n) {
  nngsstrm *s = nngs_of(usr);
  if (s->addr_nngsstrm.kind_nngsaddr != NNGS_ADDR_KIND) {
    nngs_internal(s->ctx_nngsstrm, NNCI_STREAM_KIND_WRITE);
    return NSE_INVALID;
  }
  nscxd *cxd = &s->cxd_nngsstrm;
  cxd->nscxdwat = 1;
  size_t done = 0;
  while (done < n) {
    size_t len = n - done;
    uint8_t what = NSWH_DATA;
    if (nsdo(cxd, NSDO_SEND, const_cast<uint8_t *>(bytes) + done, &len, &what, 0, NSDM_STATE | NSDM_RANK) != 0)
      return write_failed(s, failed(s));
    if (len == 0 || len > n - done) return write_failed(s, NSE_PARTIAL);
    done += len;
  }
  return 0;
}

int32_t nngsfls_flush_stream(void *usr) {
  nngsstrm *s = nngs_of(usr);
  if (s->addr_nngsstrm.kind_nngsaddr != NNGS_ADDR_KIND) {
    nngs_internal(s->ctx_nngsstrm, NNCI_STREAM_KIND_FLUSH);
    return NSE_INVALID;
  }
  nscxd *cxd = &s->cxd_nngsstrm;
  cxd->nscxdwat = 1;
  size_t len = 0;
  uint8_t what = NSWH_DATA;
  if (nsdo(cxd, NSDO_SEND, nullptr, &len, &what, NSDF_FLUSH, NSDM_STATE | NSDM_RANK) != 0)
    return write_failed(s, failed(s));
  return 0;
}

}  // extern "C"
