// The listener's reply: its service identifier for this server and the
// time-out it asks for; and the completion of a non-blocking call.
#include <stdlib.h>
#include <string.h>

#include "network/common/nvtree/nvtree.h"
#include "network/session/global/session_internal.h"
#include "network/session/open/session_open.h"
#include "network/session/register/register_internal.h"

namespace {

// Paths from the root of the reply; lookups pass sizeof less one to leave out the terminator,
// which is 19 for the time-out path.
const char kServiceId[] = "DESCRIPTION/SERVICE_ID";
const char kTimeout[] = "DESCRIPTION/TIMEOUT";

// Reads the reply text of listener i: 0 or -1.
int32_t read_reply(nsgihdl *hdl, uint16_t i) {
  const nscnd *in = &hdl->cndi_nsgihdl[i];
  nsgires *res = &hdl->res_nsgihdl[i];
  nlnvse se{};
  nlnvb *root = nullptr;
  // An empty reply counts as a failure, the same as one that does not parse.
  if (in->nscndlen == 0 ||
      nlnvcrb(reinterpret_cast<const char *>(in->nscndbuf), in->nscndlen, &root, &se) != 0)
    return NSGI_FAIL;
  const char *text = nullptr;
  uint32_t len = 0;
  int32_t rc = 0;
  if (res->sid_nsgires == 0) {
    char sid[NLUID_TEXT_SIZE];
    nluid_t id;
    // The text comes with a length, so it is copied and terminated before conversion; a length
    // equal to the buffer size is refused because the terminator would not fit.
    if (nlnvgap(root, kServiceId, sizeof kServiceId - 1, &text, &len, &se) != 0 ||
        len >= sizeof sid) {
      rc = NSGI_FAIL;
    } else {
      memcpy(sid, text, len);
      sid[len] = '\0';
      if (nluifs(sid, &id) != 0) {
        rc = NSGI_FAIL;
      } else {
        // Stored only after the conversion succeeded, so a bad reply leaves the identifier in use
        // unchanged.
        hdl->servid_nsgihdl[i] = id;
        res->sid_nsgires = 1;
      }
    }
  }
  // The time-out is optional: when it is missing, or has 16 characters or more, the earlier value
  // stays and the result is still 0. The handle has one time-out, so the last listener to send one
  // sets it.
  if (rc == 0 && nlnvgap(root, kTimeout, sizeof kTimeout - 1, &text, &len, &se) == 0) {
    char number[16];
    if (len < sizeof number) {
      memcpy(number, text, len);
      number[len] = '\0';
      hdl->timeout_nsgihdl = static_cast<int32_t>(strtol(number, nullptr, 10));
    }
  }
  nlnvdeb(root);
  nttrc(hdl->npd_nsgihdl, NSFN_GIINFO, 6, "listener %u: %d, time-out %d\n", i + 1u,
        static_cast<int>(rc), static_cast<int>(hdl->timeout_nsgihdl));
  return rc;
}

}  // namespace

int32_t nsgigetinfo(nsgihdl *hdl, uint16_t i) {
  nsgires *res = &hdl->res_nsgihdl[i];
  // The debug command has no reply to keep; a non-blocking call's reply is
  // read when the call completes (one refused at once has it already).
  if ((hdl->flags_nsgihdl & NSGI_DEBUG) != 0 || res->state_nsgires == NSGIRES_CALLING) return 0;
  if (res->state_nsgires == NSGIRES_PERSISTENT) {
    if ((hdl->flags_nsgihdl & NSGI_QUIT) != 0) {
      nsdisc(&hdl->cxd_nsgihdl[i], NSCLOSE_NOFLUSH);
      res->state_nsgires = NSGIRES_IDLE;
      return 0;
    }
    // On a persistent connection the reply is read just until the identifier is known; later
    // commands return here.
    if (res->sid_nsgires != 0) return 0;
  }
  return read_reply(hdl, i);
}

// Returns 0 when the call is finished and its reply read or not needed, 1 when the exchange has
// moved on to another address, and -1 otherwise.
extern "C" int32_t nsgicomp(nscxd *cxd) {
  if (cxd == nullptr) return NSGI_FAIL;
  nsgihdl *hdl = static_cast<nsgihdl *>(cxd->nscxdapl[0]);
  if (hdl == nullptr || hdl->cxd_nsgihdl == nullptr) return NSGI_FAIL;
  // The event brings only the caller handle, so its position in the array gives the listener's
  // index.
  uint16_t i = 0;
  while (i < hdl->lsnnum_nsgihdl && &hdl->cxd_nsgihdl[i] != cxd) ++i;
  if (i == hdl->lsnnum_nsgihdl) return NSGI_FAIL;
  nsgires *res = &hdl->res_nsgihdl[i];
  if (res->state_nsgires != NSGIRES_CALLING) return NSGI_FAIL;
  const bool persistent = (hdl->flags_nsgihdl & NSGI_PERSISTENT) != 0;
  const int32_t err = res->ns_nsgires.nsresns;
  nttrc(hdl->npd_nsgihdl, NSFN_GICOMP, 6, "listener %u: %d\n", i + 1u, static_cast<int>(err));
  int32_t rc = 0;
  if (err == 0 && cxd->nscxdptr[NSCXD_CTX] != nullptr) {
    // An idle listener may still have an open connection here; drop closes it before the next
    // call.
    res->state_nsgires = persistent ? NSGIRES_PERSISTENT : NSGIRES_IDLE;
  } else if (err == NSE_REFUSE_SYSTEM && !persistent) {
    res->state_nsgires = NSGIRES_IDLE;
  } else {
    // This address failed: the exchange goes on with the next one.
    if (cxd->nscxdptr[NSCXD_CTX] != nullptr) nsdisc(cxd, NSCLOSE_NOFLUSH);
    *cxd = nscxd{};
    cxd->nscxdcid = -1;
    // The state must leave NSGIRES_CALLING first, or nsgisend would return NSGIE_PENDING.
    res->state_nsgires = NSGIRES_IDLE;
    res->res_nsgires = err != 0 ? err : NSE_UNKNOWN;
    // A retry reuses the command still in the outgoing buffer, hence the null text, and starts
    // after curadr_nsgires: if address 2 failed, it tries 3.
    return nsgisend(hdl, i, nullptr, 0, 1) == 0 ? 1 : NSGI_FAIL;
  }
  res->res_nsgires = 0;
  if (res->state_nsgires == NSGIRES_PERSISTENT && res->sid_nsgires != 0) return rc;
  return read_reply(hdl, i);
}
