// One exchange with one listener: the command goes as the connect data of
// a call to each of the listener's addresses in turn (the reply comes back
// in the answer, normally a refuse), or as a data message on the
// persistent connection when one is open.
#include <string.h>

#include "network/common/nvtree/nvtree.h"
#include "network/session/connect/session_connect.h"
#include "network/session/data/data_engine.h"
#include "network/session/events/session_events.h"
#include "network/session/global/session_internal.h"
#include "network/session/native/native_services.h"
#include "network/session/open/session_open.h"
#include "network/session/register/register_internal.h"

namespace {

bool is_open(const nscxd *cxd) { return cxd->nscxdptr[NSCXD_CTX] != nullptr; }

// Closes the listener connection when it is open; the handle is zeroed for
// the next call either way.
void drop(nsgihdl *hdl, uint16_t i, int32_t flags) {
  nscxd *cxd = &hdl->cxd_nsgihdl[i];
  if (is_open(cxd)) nsdisc(cxd, flags);
  *cxd = nscxd{};
  cxd->nscxdcid = -1;
  hdl->res_nsgihdl[i].state_nsgires = NSGIRES_IDLE;
}

// Open parameters of one call.
void prepare(nsgihdl *hdl, nsinf *inf) {
  *inf = nsinf{};
  // A listener takes commands without the native services' exchange.
  inf->nsinflcl[1] |= NSLCL_NONA;
  if ((hdl->flags_nsgihdl & NSGI_NOBLOCK) != 0)
    inf->nsinflcl[1] |= NSLCL_NOPORTREQ | NSLCL_ASYNC;
  else
    inf->nsinflcl[1] &= static_cast<uint16_t>(~NSLCL_ASYNC);
  inf->nsinfgbl[1] |= static_cast<uint16_t>(NSGBL_DONTCARE) | static_cast<uint16_t>(NSOPT_MPLX);
}

// The command as a data message on the open persistent connection: a
// 2-byte big-endian length, then the text. 0 or -1.
int send_persistent(nscxd *cxd, const nscnd *cmd) {
  uint8_t message[2 + NSGI_BUFSIZE];
  message[0] = static_cast<uint8_t>(cmd->nscndlen >> 8);
  message[1] = static_cast<uint8_t>(cmd->nscndlen);
  memcpy(message + 2, cmd->nscndbuf, cmd->nscndlen);
  return nsdwrite(cxd, message, static_cast<long>(cmd->nscndlen + 2)) < 0 ? -1 : 0;
}

// The k-th (1-based) address of the listener into the address buffer: 0 or
// 1 (too long, or no such entry).
int32_t place_address(nlnvb *root, bool list, uint32_t k, nscnd *out) {
  nlnvb *entry = root;
  if (list && nlnvgin(root, k, &entry) != 0) return NSGI_NOADDR;
  uint32_t len = 0;
  if (nlnvcrs(entry, reinterpret_cast<char *>(out->nscndbuf), out->nscndblen, &len) != 0)
    return NSGI_NOADDR;
  out->nscndlen = len;
  return 0;
}

}  // namespace

int32_t nsgisend(nsgihdl *hdl, uint16_t i, const char *cmd, uint32_t len, int retry) {
  if (hdl == nullptr || hdl->npd_nsgihdl == nullptr || hdl->cxd_nsgihdl == nullptr ||
      i >= hdl->lsnnum_nsgihdl)
    return NSGIE_BADHANDLE;
  nsgires *res = &hdl->res_nsgihdl[i];
  if (res->state_nsgires == NSGIRES_CALLING) return NSGIE_PENDING;
  nlnvse se{};
  nlnvb *root = nullptr;
  const char *adr = hdl->lsnadr_nsgihdl[i];
  if (adr == nullptr || adr[0] != '(' ||
      nlnvcrb(adr, static_cast<uint32_t>(strlen(adr)), &root, &se) != 0)
    return NSGIE_BADADDR;
  const char *name = nullptr;
  uint32_t namelen = 0;
  nlnvgtn(root, &name, &namelen);
  const bool list = namelen == 12 && strncasecmp(name, "ADDRESS_LIST", 12) == 0;
  uint32_t count = 1;
  if (list && (nlnvnnv(root, &count) != 0 || nlnvisa(root) == 0)) count = 0;
  nscnd *out = &hdl->cndo_nsgihdl[i];
  nscnd *in = &hdl->cndi_nsgihdl[i];
  if (!retry) {
    if (len > out->nscndblen) {
      nlnvdeb(root);
      return NSGI_NOADDR;
    }
    memcpy(out->nscndbuf, cmd, len);
    out->nscndlen = len;
    in->nscndlen = 0;
  }
  nscxd *cxd = &hdl->cxd_nsgihdl[i];
  nsinf *inf = &hdl->info_nsgihdl[i];
  prepare(hdl, inf);
  if (res->state_nsgires == NSGIRES_PERSISTENT) {
    // Data from the listener on the open connection means it has moved
    // on (closed or restarted): start over with a new call.
    if ((cxd->nscxdsel & NSEV_INCOMING_SEND) != 0) {
      nttrc(hdl->npd_nsgihdl, NSFN_GISEND, 6, "listener %u sent data: calling again\n", i + 1u);
      drop(hdl, i, NSCLOSE_NOFLUSH);
    } else if (send_persistent(cxd, out) != 0) {
      res->ns_nsgires = cxd->nscxdres;
      drop(hdl, i, NSCLOSE_NOFLUSH);
    } else {
      nlnvdeb(root);
      res->res_nsgires = 0;
      return 0;
    }
  }
  const uint32_t first = retry ? static_cast<uint32_t>(res->curadr_nsgires) + 1 : 1;
  for (uint32_t k = first; k <= count; ++k) {
    res->curadr_nsgires = static_cast<int32_t>(k);
    if (place_address(root, list, k, &hdl->cnda_nsgihdl[i]) != 0) {
      nlnvdeb(root);
      return NSGI_NOADDR;
    }
    drop(hdl, i, NSCLOSE_NOFLUSH);
    prepare(hdl, inf);
    in->nscndlen = 0;
    memset(&res->ns_nsgires, 0, sizeof res->ns_nsgires);
    int rc = nscall(hdl->gbh_nsgihdl, cxd, &hdl->cnda_nsgihdl[i], out, in, inf, &res->ns_nsgires);
    const bool persistent = (hdl->flags_nsgihdl & NSGI_PERSISTENT) != 0;
    // Without a persistent connection the listener's answer is its refuse.
    if (rc != 0 && res->ns_nsgires.nsresns == NSE_REFUSE_SYSTEM && !persistent) rc = 0;
    nttrc(hdl->npd_nsgihdl, NSFN_GISEND, 6, "listener %u address %u: %d\n", i + 1u, k,
          static_cast<int>(rc != 0 ? res->ns_nsgires.nsresns : 0));
    if (rc != 0) {
      drop(hdl, i, NSCLOSE_NOFLUSH);
      res->res_nsgires = res->ns_nsgires.nsresns;
      continue;
    }
    if ((hdl->flags_nsgihdl & NSGI_NOBLOCK) == 0) {
      res->state_nsgires = persistent && is_open(cxd) ? NSGIRES_PERSISTENT : NSGIRES_IDLE;
      res->res_nsgires = 0;
      nlnvdeb(root);
      return 0;
    }
    if (!is_open(cxd)) {
      // Refused at once: the reply is there already and is read now.
      res->state_nsgires = NSGIRES_IDLE;
      res->res_nsgires = 0;
      nlnvdeb(root);
      return 0;
    }
    res->state_nsgires = NSGIRES_CALLING;
    cxd->nscxdapl[0] = hdl;
    cxd->nscxdevt = NSEV_CALL_COMPLETE;
    if (nsevrgs(hdl->gbh_nsgihdl, cxd) != 0) {
      res->ns_nsgires = cxd->nscxdres;
      drop(hdl, i, NSCLOSE_NOFLUSH);
      res->res_nsgires = NSE_EVENT_NOTIFY;
      continue;
    }
    res->res_nsgires = 0;
    nlnvdeb(root);
    return 0;
  }
  nlnvdeb(root);
  return NSGI_NOADDR;
}
