// The navigator connection and one request/reply exchange over it. The
// connection is opened to the first navigator that answers and kept open
// between requests; an exchange that fails closes it and is tried once
// more on a new connection.
#include <string.h>

#include "network/routing/navigator/navigator_internal.h"
#include "network/session/connect/session_connect.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"

namespace {

nricd *record_of(nlstdgd *gbl) {
  return gbl != nullptr ? static_cast<nricd *>(gbl->nlsgdnr) : nullptr;
}

uint32_t navigator_count(nricd *rec) {
  uint32_t count = 0;
  if (rec == nullptr || rec->nricdpnv == nullptr || nlnvisa(rec->nricdpnv) == 0 ||
      nlnvnnv(rec->nricdpnv, &count) != 0)
    return 0;
  return count;
}

void copy_result(nsres *to, nscxd *cxd) {
  const nsres *from = nri_handle_result(cxd);
  if (to != nullptr && from != nullptr && to != from) *to = *from;
}

// Why one attempt of an exchange failed.
enum attempt_outcome {
  ATTEMPT_OK,
  ATTEMPT_RETRY,     // the session failed or the navigator announced an overflow
  ATTEMPT_GIVE_UP,   // failed without a session error, or the reply does not fit
};

attempt_outcome attempt(nlstdgd *gbl, nricd *rec, uint32_t type, const char *text, size_t length,
                        char *reply, size_t *reply_len, nsres *res) {
  nscxd *cxd = &rec->nricdncn;
  nsres *hres = nri_handle_result(cxd);
  if (hres != nullptr) memset(hres, 0, sizeof *hres);
  nri_reply_status st = NRI_REPLY_FAILED;
  uint8_t got = 0;
  if (nrgusr(gbl, cxd, static_cast<uint8_t>(type), text, length, NRI_TEXTMAX) == 0)
    st = nri_receive_reply(cxd, reply_len, &got, reply, NRI_TEXTMAX);
  if (st == NRI_REPLY_OK) return ATTEMPT_OK;
  const int32_t session_error = hres != nullptr ? hres->nsresns : 0;
  nttrc(gbl, NRFN_GNR, NLDT_LEVEL_ERR, "exchange with navigator %d failed (%d, session error %d)",
        rec->nricdpni, static_cast<int>(st), session_error);
  if (session_error != 0) copy_result(res, cxd);
  // Whatever went wrong, the stream may be out of step (a reply too long
  // for the buffer is still in it): the connection is not used again.
  nri_navigator_close(gbl, rec);
  if (st == NRI_REPLY_OVERFLOW || (st == NRI_REPLY_FAILED && session_error != 0))
    return ATTEMPT_RETRY;
  return ATTEMPT_GIVE_UP;
}

}  // namespace

extern "C" {

int32_t nrigcn(nlstdgd *gbl, nsgbu *sg, nricd *rec) {
  const uint32_t count = navigator_count(rec);
  nlu_trace_io(gbl, NRFN_GCN, 1);
  int32_t rc = -1;
  for (uint32_t i = 1; i <= count && rc != 0; ++i) {
    nlnvb *address = nullptr;
    char text[NRI_NAVADDR_MAX];
    uint32_t len = 0;
    if (nlnvgin(rec->nricdpnv, i, &address) != 0 ||
        nlnvcrs(address, text, sizeof text, &len) != 0) {
      nttrc(gbl, NRFN_GCN, NLDT_LEVEL_ERR, "navigator %u has no usable address", i);
      continue;
    }
    memset(&rec->nricdncn, 0, sizeof rec->nricdncn);
    nsinf info{};
    nscnd where{len, static_cast<uint32_t>(sizeof text), reinterpret_cast<uint8_t *>(text)};
    if (nscall(sg, &rec->nricdncn, &where, nullptr, nullptr, &info, nullptr) == 0) {
      rec->nricdnca = 1;
      rec->nricdpni = static_cast<int32_t>(i);
      rc = 0;
    } else {
      nttrc(gbl, NRFN_GCN, NLDT_LEVEL_USER, "navigator %u not reached: %d", i,
            rec->nricdncn.nscxdres.nsresns);
    }
  }
  nlu_trace_io(gbl, NRFN_GCN, 0);
  return rc;
}

int32_t nrignr(nlstdgd *gbl, nsgbu *sg, uint32_t type, const char *text, size_t length,
               nlnvb **reply, nsres *res) {
  if (reply != nullptr) *reply = nullptr;
  nricd *rec = record_of(gbl);
  if (navigator_count(rec) == 0) return NRIE_NONAVIGATOR;
  if (res != nullptr) memset(res, 0, sizeof *res);
  char buffer[NRI_TEXTMAX + 1];
  size_t got = 0;
  bool received = false;
  for (int i = 0; i < 2 && !received; ++i) {
    if (rec->nricdnca == 0 && nrigcn(gbl, sg, rec) != 0) {
      copy_result(res, &rec->nricdncn);
      return NRIE_NAVFAIL;
    }
    switch (attempt(gbl, rec, type, text, length, buffer, &got, res)) {
      case ATTEMPT_OK: received = true; break;
      case ATTEMPT_RETRY: break;
      case ATTEMPT_GIVE_UP: return NRIE_NAVFAIL;
    }
  }
  if (!received) return NRIE_NVFAIL;
  buffer[got] = '\0';
  nlnvb *tree = nri_parse(buffer);
  if (tree == nullptr) return NRIE_NVFAIL;
  if (reply != nullptr)
    *reply = tree;
  else
    nri_free(&tree);
  return 0;
}

void nri_navigator_close(nlstdgd *, nricd *rec) {
  if (rec == nullptr || rec->nricdnca == 0) return;
  nsdisc(&rec->nricdncn, NSCLOSE_NOFLUSH);
  rec->nricdnca = 0;
}

}  // extern "C"
