// A service name to a connect descriptor: a descriptor given as the name
// comes back as it is; otherwise the adapters along the search path are
// asked for an address, and one answer is translated (old-style addresses
// carry their descriptor in V1CONNECT) while several make a descriptor
// list.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/nvtree/nvtree.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"
#include "network/names/common/names_trace.h"
#include "network/names/switch/naming_switch.h"

namespace {

// Copies len bytes and a NUL into a buffer of size bytes: 0 or 404.
int32_t copy_out(nlstdgd *gbl, char *buf, size_t size, const char *text, size_t len) {
  return nncpcbf_copy_buffer(gbl, buf, size, text, len);
}

// Records the error with the name as counted text, so the length goes before the pointer, and
// returns the same code so that a caller can record and return in one statement.
int32_t bad_answer(nlstdgd *gbl, const char *name, size_t len) {
  nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_NOSUCHNAME, 1, NLER_PTEXT, static_cast<unsigned>(len), name);
  return NNCE_NOSUCHNAME;
}

// Translates one address answer into the descriptor.
int32_t nnfotrv1(nlstdgd *gbl, const char *name, size_t namelen, const nnciadr *addr, char *desc,
                 size_t desc_size, size_t *desc_len) {
  return nlu_trace_call(gbl, NNTR_TRV1, [&]() -> int32_t {
    const char *text = addr->buf_nnciadr;
    size_t len = addr->size_nnciadr;
    nlnvb *tree = nullptr;
    // Only text that opens with a parenthesis is parsed. Anything else, an empty answer included,
    // leaves tree null and is copied out unchanged below.
    if (len != 0 && text[0] == '(') {
      nlnvse se{};
      if (nlnvcrb(text, static_cast<uint32_t>(len), &tree, &se) != 0)
        return bad_answer(gbl, name, namelen);
    }
    const char *proto = nullptr;
    uint32_t plen = 0;
    nlnvse se{};
    static const char kProto[] = "ADDRESS/PROTOCOL";
    static const char kV1[] = "ADDRESS/V1CONNECT";
    int32_t rc;
    // The order of the tests matters: proto and plen are read only after the lookup has succeeded,
    // and the length is checked before the eight bytes are compared, case aside.
    if (tree == nullptr || nlnvgap(tree, kProto, sizeof kProto - 1, &proto, &plen, &se) != 0 ||
        plen != 8 || strncasecmp(proto, "WIRLEXV1", 8) != 0) {
      rc = copy_out(gbl, desc, desc_size, text, len);
      // The length is stored only after a successful copy, so a failure leaves the caller's value
      // alone.
      if (rc == 0) *desc_len = len;
    } else {
      const char *v1 = nullptr;
      uint32_t vlen = 0;
      if (nlnvgap(tree, kV1, sizeof kV1 - 1, &v1, &vlen, &se) != 0) {
        nlnvdeb(tree);
        return bad_answer(gbl, name, namelen);
      }
      // One matching pair of quotes is dropped: 'abc' with its quotes has vlen 5 and becomes the 3
      // bytes abc. The minimum of 2 keeps a lone quote from matching itself and taking vlen below
      // zero.
      if (vlen >= 2 && (v1[0] == '"' || v1[0] == '\'') && v1[vlen - 1] == v1[0]) {
        v1++;
        vlen -= 2;
      }
      rc = copy_out(gbl, desc, desc_size, v1, vlen);
      if (rc == 0) *desc_len = vlen;
    }
    if (tree != nullptr) nlnvdeb(tree);
    return rc;
  });
}

// "(DESCRIPTION_LIST=" and every answer's address text, then ")".
int32_t description_list(nlstdgd *gbl, const nncirr *ans, uint32_t n, char *desc, size_t desc_size,
                         size_t *desc_len) {
  static const char kHead[] = "(DESCRIPTION_LIST=";
  // Counts the head without its NUL, plus one for the closing parenthesis. Answers of 40 and 50
  // bytes give 18 + 1 + 90 = 109, so the buffer needs 110 with the final NUL.
  size_t total = sizeof kHead - 1 + 1;
  for (uint32_t i = 0; i < n; i++) {
    // Only address answers have an address text to put in the list.
    if (ans[i].data_nncirr == nullptr || ans[i].data_nncirr->stx_nncidbuf != NNCI_STX_ADDR) {
      nlerrec(gbl->nlsgdnsc, NNF_FACILITY, NNFE_NOTADDR, 0);
      return NNFE_NOTADDR;
    }
    total += ans[i].data_nncirr->un_nncidbuf.ad_nncidbuf.size_nnciadr;
  }
  // Checked before the first write, so a buffer that is too small is left untouched.
  if (desc_size < total + 1) {
    nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_SMALLBUF, 2, NLER_PNUM, static_cast<unsigned>(desc_size),
            NLER_PNUM, static_cast<unsigned>(total + 1));
    return NNCE_SMALLBUF;
  }
  size_t at = sizeof kHead - 1;
  memcpy(desc, kHead, at);
  for (uint32_t i = 0; i < n; i++) {
    const nnciadr &a = ans[i].data_nncirr->un_nncidbuf.ad_nncidbuf;
    memcpy(desc + at, a.buf_nnciadr, a.size_nnciadr);
    at += a.size_nnciadr;
  }
  desc[at++] = ')';
  desc[at] = '\0';
  *desc_len = at;
  return 0;
}

}  // namespace

extern "C" {

int32_t nnfun2a(nlstdgd *gbl, char *name, size_t name_size, size_t *name_len, char *desc,
                size_t desc_size, size_t *desc_len, char *qname, size_t qname_size,
                size_t *qname_len) {
  return nlu_trace_call(gbl, NNTR_UN2A, [&]() -> int32_t {
    int32_t rc = nnfgainit(gbl);
    if (rc != 0) return rc;
    size_t len = *name_len;
    // A descriptor skips the search path and serves as both the qualified name and the result. If
    // only the second copy fails, qname and its length are already set.
    if (len != 0 && name[0] == '(') {
      if ((rc = copy_out(gbl, qname, qname_size, name, len)) != 0) return rc;
      *qname_len = len;
      if ((rc = copy_out(gbl, desc, desc_size, name, len)) != 0) return rc;
      *desc_len = len;
      return 0;
    }
    uint16_t status = 0;
    uint32_t count = 0;
    rc = nnfgrwsp(gbl, name, name_size, name_len, nnfunm_attr, 2, 0, &status, &count, qname,
                  qname_size, qname_len);
    if (rc != 0) return rc;
    // The array holds what the query reported, and no more is fetched.
    uint32_t room = count < NNFG_MAXANS ? count : NNFG_MAXANS;
    // Stops before an allocation of zero bytes, whose null result would be reported as lack of
    // memory.
    if (room == 0) return bad_answer(gbl, name, *name_len);
    auto *ans = static_cast<nncirr *>(slalloc(room * sizeof(nncirr)));
    if (ans == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
    // An entry the fetch leaves unfilled keeps a null data pointer, which the checks below turn
    // into NNFE_NOTADDR.
    memset(ans, 0, room * sizeof(nncirr));
    uint32_t got = 0;
    rc = nnfgans(gbl, ans, room, &got);
    // From here on failures travel in rc instead of returning, so that every path reaches the free
    // below.
    if (rc == 0 && got == 0) rc = bad_answer(gbl, name, *name_len);
    if (rc == 0 &&
        (ans[0].data_nncirr == nullptr || ans[0].data_nncirr->stx_nncidbuf != NNCI_STX_ADDR)) {
      nlerrec(gbl->nlsgdnsc, NNF_FACILITY, NNFE_NOTADDR, 0);
      rc = NNFE_NOTADDR;
    }
    // Only a single answer goes through the V1CONNECT translation; several are joined with their
    // texts as they came.
    if (rc == 0 && got == 1)
      rc = nnfotrv1(gbl, name, *name_len, &ans[0].data_nncirr->un_nncidbuf.ad_nncidbuf, desc,
                    desc_size, desc_len);
    else if (rc == 0)
      rc = description_list(gbl, ans, got, desc, desc_size, desc_len);
    free(ans);
    return rc;
  });
}

int32_t nnfsn2a(nlstdgd *gbl, char *name, size_t name_size, size_t *name_len, char *desc,
                size_t desc_size, size_t *desc_len, char *qname, size_t qname_size,
                size_t *qname_len) {
  return nlu_trace_call(gbl, NNTR_SN2A, [&]() -> int32_t {
    // Without a global there is no error stack to record on, so the code is only returned.
    if (gbl == nullptr) return NNFE_NOADAPTER;
    return nnfun2a(gbl, name, name_size, name_len, desc, desc_size, desc_len, qname, qname_size,
                   qname_len);
  });
}

}  // extern "C"
