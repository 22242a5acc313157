// nricall: the routing connect through a descriptor (see routing_connect.h).
// The descriptor is parsed once; a skeleton without its addresses receives
// one address per attempt, printed as the routing text the session layer
// reaches, while the peer is sent the descriptor itself (with the failover
// list when the address was routed). The routing record's per-call state is
// reset at the start and again on every way out.
#include <stdlib.h>
#include <string.h>

#include "network/routing/common/routing_trace.h"
#include "network/routing/connect/routing_connect.h"
#include "network/routing/select/select_internal.h"
#include "network/session/connect/session_connect.h"
#include "network/session/open/session_close.h"
#include "network/session/open/session_open.h"

namespace {

// Prints the tree into the buffer (its nscndblen bytes, room kept for a
// NUL); false when it does not fit or cannot be printed.
bool print_into(nlnvb *tree, nscnd *buf) {
  uint32_t len = 0;
  if (buf->nscndblen == 0 || nlnvcrs(tree, reinterpret_cast<char *>(buf->nscndbuf),
                                     buf->nscndblen - 1, &len) != 0)
    return false;
  buf->nscndlen = len;
  buf->nscndbuf[len] = '\0';
  return true;
}

// The resources of one call, released together by finish().
struct Call {
  nricst st;
  nscnd *cdata;          // the caller's connect-data record, or null
  nscnd work;            // the working connect-data buffer
  bool work_allocated;   // work.nscndbuf was allocated here
  uint32_t base;         // length of the printed descriptor in st.outgoing
  bool carried;          // the descriptor carried a FADRL
};

// Starts the per-call state: empty result slots and the next rotation of
// the preferred connection managers.
void begin(nricd *rec) {
  memset(rec->nricdres, 0, sizeof rec->nricdres);
  memset(rec->nricdrin, 0, sizeof rec->nricdrin);
  rec->nricdrsp = -1;
  if (rec->nricdnpi != 0) {
    if ((rec->nricdflag & NRICD_NOBALANCE) == 0)
      rec->nricdpis = (rec->nricdpis + rec->nricdpii) % rec->nricdnpi;
    rec->nricdpii = 0;
  }
}

// Resets what one call leaves in the routing record: a fresh failover list
// holding the local communities, and no pending addresses.
void reset(nricd *rec) {
  rec->nricdsrt = 0;
  rec->nricdrdu = 0;
  rec->nricdadi = 0;
  nri_free(&rec->nricdfal);
  rec->nricdfal = nri_parse("(FADRL=(FC=)(FG=))");
  if (rec->nricdfal != nullptr && rec->nricdlcm != nullptr) nri_put(rec->nricdfal, rec->nricdlcm);
  nri_free(&rec->nricdpad);
  rec->nricdpad = nri_parse("(ADDRESS_LIST=)");
}

void finish(Call *c) {
  reset(c->st.rec);
  free(c->st.routing.nscndbuf);
  free(c->st.outgoing.nscndbuf);
  if (c->work_allocated) free(c->work.nscndbuf);
  nri_free(&c->st.tree);
  nri_free(&c->st.skeleton);
}

bool alloc_buffer(nscnd *b) {
  b->nscndbuf = static_cast<uint8_t *>(malloc(NRI_CALLBUF));
  b->nscndblen = b->nscndbuf != nullptr ? NRI_CALLBUF : 0;
  b->nscndlen = 0;
  return b->nscndbuf != nullptr;
}

// Removes every element the path names; false when removing fails for
// another reason than there being none left.
bool remove_all(nlnvb *tree, const char *path) {
  for (;;) {
    nlnvse se{};
    const uint32_t rc = nlnvdbp(tree, path, static_cast<uint32_t>(strlen(path)), &se);
    if (rc == NLNVE_NOPATH || rc == NLNVE_NOTFOUND) return true;
    if (rc != 0) return false;
  }
}

// Writes prefix (its final ")" dropped), the printed failover list and ")"
// into out, which has room for size bytes and a NUL. False when it does
// not fit or the list cannot be printed.
bool with_failover(const uint8_t *prefix, uint32_t plen, nlnvb *fadrl, uint8_t *out, uint32_t size,
                   uint32_t *len) {
  if (plen == 0 || fadrl == nullptr) return false;
  const uint32_t keep = plen - 1;
  uint32_t flen = 0;
  if (nlnvszs(fadrl, &flen) != 0 || static_cast<uint64_t>(keep) + flen + 1 > size) return false;
  if (out != prefix) memmove(out, prefix, keep);
  if (nlnvcrs(fadrl, reinterpret_cast<char *>(out + keep), flen + 1, &flen) != 0) return false;
  out[keep + flen] = ')';
  *len = keep + flen + 1;
  if (*len < size) out[*len] = '\0';
  return true;
}

// Parses the descriptor and builds the trees and texts the attempts use
// (steps before the first address). 0, or -1 with the routing error set.
int32_t prepare(Call *c, const nscnd *descriptor) {
  nricst *st = &c->st;
  nsres *res = st->res;
  nlnvse se{};
  if (descriptor == nullptr || descriptor->nscndbuf == nullptr ||
      nlnvcrb(reinterpret_cast<const char *>(descriptor->nscndbuf), descriptor->nscndlen,
              &st->tree, &se) != 0) {
    if (descriptor != nullptr && descriptor->nscndbuf != nullptr &&
        descriptor->nscndlen < descriptor->nscndblen)
      descriptor->nscndbuf[descriptor->nscndlen] = '\0';
    nttrc(st->gbl, NRFN_CALL, NLDT_LEVEL_ERR, "descriptor does not parse");
    return nri_fail(res, NRIE_BADDESC);
  }
  if (c->cdata != nullptr && c->cdata->nscndbuf != nullptr && c->cdata->nscndblen > NRI_CALLBUF) {
    c->work = *c->cdata;
  } else {
    if (!alloc_buffer(&c->work)) return nri_fail(res, NRIE_NOMEM);
    c->work_allocated = true;
  }
  if (!alloc_buffer(&st->routing) || !alloc_buffer(&st->outgoing))
    return nri_fail(res, NRIE_NOMEM);

  const char *name = nullptr;
  uint32_t nlen = 0;
  if (nlnvgtn(st->tree, &name, &nlen) != 0) return nri_fail(res, NRIE_NVFAIL);
  if (!nri_same(name, nlen, "DESCRIPTION", 11)) {
    nlnvb *wrapper = nri_parse("(DESCRIPTION=)");
    if (wrapper == nullptr || nlnvuvb(wrapper, st->tree) != 0) {
      nri_free(&wrapper);
      return nri_fail(res, NRIE_NVFAIL);
    }
    st->tree = wrapper;
  }

  if (nlnvb *fadrl = nri_find(st->tree, "DESCRIPTION/FADRL"); fadrl != nullptr) {
    c->carried = true;
    if (nri_child(fadrl, "COMMUNITY_LIST", 14) != nullptr) {
      nlnvb *copy = nullptr;
      if (nlnvcpb(fadrl, &copy) != 0) return nri_fail(res, NRIE_NOMEM);
      nri_free(&st->rec->nricdfal);
      st->rec->nricdfal = copy;
    }
    if (nlnvdeb(fadrl) != 0) return nri_fail(res, NRIE_NVFAIL);
  }

  if (nlnvcpb(st->tree, &st->skeleton) != 0 ||
      !remove_all(st->skeleton, "DESCRIPTION/ADDRESS") ||
      !remove_all(st->skeleton, "DESCRIPTION/ADDRESS_LIST"))
    return nri_fail(res, NRIE_NVFAIL);
  st->has_list = nri_find(st->tree, "DESCRIPTION/ADDRESS_LIST") != nullptr ? 1 : 0;
  if (!print_into(st->tree, &st->outgoing)) return nri_fail(res, NRIE_NVFAIL);
  c->base = st->outgoing.nscndlen;
  return 0;
}

// Texts of one attempt: the routing text from the skeleton, and the
// outgoing descriptor with the failover list when the address was routed.
int32_t texts(Call *c, int32_t r) {
  nricst *st = &c->st;
  if (!print_into(st->skeleton, &st->routing)) return nri_fail(st->res, NRIE_NVFAIL);
  const char *protocol = nullptr;
  uint32_t plen = 0;
  if (st->has_list != 0 &&
      nri_atom(st->skeleton, "DESCRIPTION/ADDRESS/PROTOCOL", &protocol, &plen) == 0 &&
      nri_same(protocol, plen, "IPC", 3)) {
    // A local hop is sent what is left of the descriptor: without the
    // addresses already consumed.
    if (!print_into(st->tree, &st->outgoing)) return nri_fail(st->res, NRIE_NVFAIL);
    c->base = st->outgoing.nscndlen;
  }
  // The failover list goes after the printed descriptor, never after the
  // list a previous attempt appended.
  st->outgoing.nscndlen = c->base;
  st->outgoing.nscndbuf[c->base] = '\0';
  if (r != NRI_DIRECT &&
      !with_failover(st->outgoing.nscndbuf, c->base, st->rec->nricdfal, st->outgoing.nscndbuf,
                     st->outgoing.nscndblen - 1, &st->outgoing.nscndlen))
    return nri_fail(st->res, NRIE_NVFAIL);
  return 0;
}

// Hands the received connect data to the caller: 0, or -1 (12201, the new
// session closed) when it does not fit the caller's buffer.
int32_t deliver(Call *c, int32_t rc) {
  nscnd *cdata = c->cdata;
  if (c->st.data != &c->work || cdata == nullptr) return rc;
  const uint32_t len = c->work.nscndlen;
  cdata->nscndlen = len;
  if (!c->work_allocated) return rc;
  if (len > cdata->nscndblen || (len != 0 && cdata->nscndbuf == nullptr)) {
    cdata->nscndlen = 0;
    if (rc == 0) nsdisc(c->st.cxd, NSCLOSE_CONFIRM);
    return nri_fail(c->st.res, NRIE_SMALL);
  }
  if (len != 0) memcpy(cdata->nscndbuf, c->work.nscndbuf, len);
  if (len < cdata->nscndblen) cdata->nscndbuf[len] = '\0';
  return rc;
}

// The descriptor the caller gets back: the printed descriptor with the
// updated failover list inside it. A result that does not fit fails with
// 12201 and closes a session that was opened.
int32_t give_back(Call *c, nscnd *descriptor, int32_t rc) {
  uint32_t len = 0;
  const uint32_t size = descriptor->nscndblen;
  if (!with_failover(c->st.outgoing.nscndbuf, c->base, c->st.rec->nricdfal,
                     descriptor->nscndbuf, size, &len)) {
    descriptor->nscndlen = 0;
    if (rc == 0) nsdisc(c->st.cxd, NSCLOSE_CONFIRM);
    return nri_fail(c->st.res, NRIE_SMALL);
  }
  descriptor->nscndlen = len;
  return rc;
}

int32_t connect_through(Call *c, nscnd *descriptor) {
  nricst *st = &c->st;
  if (prepare(c, descriptor) != 0) return -1;
  const bool direct_data =
      st->inf != nullptr && (st->inf->nsinflcl[1] & NSLCL_ASYNC) != 0 && c->cdata != nullptr;
  int32_t rc = -1;
  for (;;) {
    const int32_t r = nric2a(st->gbl, st->sg, st->tree, st->skeleton, st->res);
    if (r == -1) {
      nricie(st->gbl, st->rec, st->res);
      rc = -1;
      break;
    }
    if (texts(c, r) != 0) {
      rc = -1;
      break;
    }
    st->data = direct_data ? c->cdata : &c->work;
    rc = nricdt(st, r);
    if (rc == 0 || rc == -1) {
      rc = deliver(c, rc);
      break;
    }
  }
  if (c->carried) rc = give_back(c, descriptor, rc);
  return rc;
}

}  // namespace

extern "C" {

int32_t nricall(nsgbu *sg, nscxd *cxd, nscnd *descriptor, nscnd *cdata, nsinf *inf,
                nsres *res) {
  if (res == nullptr) {
    if (cxd == nullptr) return -1;
    res = &cxd->nscxdres;
  }
  memset(res, 0, sizeof *res);
  nlstdgd *gbl = sg != nullptr ? sg->nsgbunpd : nullptr;
  if (gbl == nullptr || cxd == nullptr) return nri_fail(res, NRIE_NOGLOBAL);
  if (gbl->nlsgdnr == nullptr) {
    const int32_t rc = nrigbi(gbl);
    if (rc != 0 && rc != NRIE_NONAVFILE && rc != NRIE_NONAVIGATOR) return nri_fail(res, rc);
    if (gbl->nlsgdnr == nullptr) return nri_fail(res, NRIE_NOGLOBAL);
  }
  nlu_trace_io(gbl, NRFN_CALL, 1);
  sltsctx *threads = gbl->nlctx_nlstdgd;
  if (threads != nullptr) sltsmda(threads, &gbl->nrmutex_nlstdgd);

  Call c{};
  c.st.gbl = gbl;
  c.st.sg = sg;
  c.st.cxd = cxd;
  c.st.rec = static_cast<nricd *>(gbl->nlsgdnr);
  c.st.inf = inf;
  c.st.res = res;
  c.cdata = cdata;
  begin(c.st.rec);
  const int32_t rc = connect_through(&c, descriptor);
  finish(&c);

  if (threads != nullptr) sltsmdr(threads, &gbl->nrmutex_nlstdgd);
  if (rc != 0) nttrc(gbl, NRFN_CALL, NLDT_LEVEL_ERR, "connect failed: %d", res->nsresnr);
  nlu_trace_io(gbl, NRFN_CALL, 0);
  return rc;
}

}  // extern "C"
