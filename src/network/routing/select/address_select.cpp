// nric2a: the next address of a routed connect, taken from the first
// source that has one (see address_select.h for the order).
#include <string.h>

#include "network/routing/common/routing_trace.h"
#include "network/routing/navigator/navigator.h"
#include "network/routing/select/select_internal.h"

namespace {

// A redirect left by a connection manager: used once.
int32_t take_redirect(nricd *rec, nlnvb *skeleton, nsres *res, bool *taken) {
  *taken = false;
  // The holder starts as an empty (DESCRIPTION=), so a holder with nothing nested in it means that
  // no redirect is waiting, which is not an error.
  if (rec->nricdred == nullptr || nlnvisa(rec->nricdred) == 0) return 0;
  nlnvb *address = nri_find(rec->nricdred, "DESCRIPTION/ADDRESS");
  if (address == nullptr || nri_put(skeleton, address) != 0) return nri_fail(res, NRIE_NVFAIL);
  // Deleting the node from the record's holder is what makes the redirect single-use. It comes
  // after the put has succeeded, so a failed put leaves the redirect in the record.
  nlnvdeb(address);
  *taken = true;
  return NRI_ROUTED;
}

// Whether FG records the manager as failed for the address's community.
bool failed_for(nlnvb *fg, const char *manager, uint32_t mlen, nlnvb *address) {
  // Entries under FG are named after the manager, and the text of their C child is the community
  // it failed for. A missing entry, or an address without a community, counts as not failed, so
  // the manager is still tried. The communities must match byte for byte.
  nlnvb *entry = nri_child(fg, manager, mlen);
  const char *failed = nullptr, *community = nullptr;
  uint32_t flen = 0, clen = 0;
  if (entry == nullptr || nlnvgta(nri_child(entry, "C", 1), &failed, &flen) != 0) return false;
  if (!nri_community(address, &community, &clen)) return false;
  return flen == clen && memcmp(failed, community, clen) == 0;
}

// Whether the manager redirected away from the descriptor's destination.
bool redirected_from(nricd *rec, nlnvb *tree, const char *manager, uint32_t mlen) {
  const char *dest = nullptr;
  uint32_t dlen = 0;
  // Without a destination community there is nothing to compare with, so no manager is ruled out.
  if (nri_atom(tree, "DESCRIPTION/ADDRESS/COMMUNITY", &dest, &dlen) != 0) return false;
  nlnvb *list = nri_find(rec->nricdpfc, "FADRL");
  uint32_t count = 0;
  if (list == nullptr || nlnvisa(list) == 0 || nlnvnnv(list, &count) != 0) return false;
  for (uint32_t i = 1; i <= count; ++i) {
    nlnvb *entry = nullptr;
    const char *name = nullptr, *community = nullptr;
    uint32_t nlen = 0, clen = 0;
    if (nlnvgin(list, i, &entry) != 0) continue;
    // The list is created with a TMP element, which has no FADR path and is passed over here, as
    // is an entry lacking either name.
    if (nri_atom(entry, "FADR/CMANAGER_NAME", &name, &nlen) != 0 ||
        nri_atom(entry, "FADR/COMMUNITY", &community, &clen) != 0)
      continue;
    // Both must match in the same entry: a manager that redirected for one community stays usable
    // for another.
    if (nri_same(name, nlen, manager, mlen) && nri_same(community, clen, dest, dlen)) return true;
  }
  return false;
}

// The next preferred connection manager, in rotation from the start index,
// that has neither failed for the address's community nor redirected away
// from the destination. *taken is false when they are used up.
int32_t take_manager(nricd *rec, nlnvb *tree, nlnvb *skeleton, nsres *res, bool *taken) {
  *taken = false;
  while (rec->nricdpii < rec->nricdnpi) {
    nlnvb *fg = nri_find(rec->nricdfal, "FADRL/FG");
    if (fg == nullptr) return nri_fail(res, NRIE_NOFAILOVER);
    // The position moves on before the checks, so a manager that is skipped or handed out is not
    // met again when a later call resumes from nricdpii.
    rec->nricdpii += 1;
    // nricdpii is now at least 1 and list positions count from 1. With 3 addresses and a start
    // index of 2, the sums 3, 4 and 5 become positions 3, 1 and 2. One subtraction is enough
    // because build_managers keeps the start index below the number of addresses.
    int32_t index = rec->nricdpii + rec->nricdpis;
    if (index > rec->nricdnpi) index -= rec->nricdnpi;
    nlnvb *address = nullptr;
    const char *manager = nullptr;
    uint32_t mlen = 0;
    if (index < 1 || nlnvgin(rec->nricdpit, static_cast<uint32_t>(index), &address) != 0 ||
        nri_atom(address, "ADDRESS/CMANAGER_NAME", &manager, &mlen) != 0)
      return nri_fail(res, NRIE_NOFAILOVER);
    if (failed_for(fg, manager, mlen, address)) continue;
    if (redirected_from(rec, tree, manager, mlen)) continue;
    if (nri_put(skeleton, address) != 0) return nri_fail(res, NRIE_NVFAIL);
    *taken = true;
    return NRI_ROUTED;
  }
  return 0;
}

// True only for a navigator list with at least one element; a null or empty list gives false.
bool has_navigators(nricd *rec) {
  uint32_t count = 0;
  return rec->nricdpnv != nullptr && nlnvisa(rec->nricdpnv) != 0 &&
         nlnvnnv(rec->nricdpnv, &count) == 0 && count != 0;
}

// Asks a navigator for a route to the destinations and follows it.
int32_t ask_navigator(nlstdgd *gbl, nsgbu *sg, nricd *rec, nlnvb *tree, nlnvb *skeleton,
                      nlnvb *dest, nsres *res) {
  nlnvb *communities = rec->nricdlcm;
  uint32_t type = NRI_REQ_ROUTE;
  // With a local manager name set, the communities come from the failover list and the request
  // type changes to match; otherwise the record's own local communities are sent.
  if (rec->nricdinm != nullptr) {
    communities = nri_find(rec->nricdfal, "FADRL/COMMUNITY_LIST");
    if (communities == nullptr) return nri_fail(res, NRIE_NVFAIL);
    type = NRI_REQ_ROUTEFAL;
  }
  nlnvb *reply = nullptr;
  const int32_t rc = nrigrt(gbl, sg, res, type, communities, dest, rec->nricdinm,
                            rec->nricdilc, rec->nricdfal, &reply);
  if (rc != 0) return nri_fail(res, rc);
  // This must follow the request, since communities may point into nricdfal, which nri_take_route
  // can free and replace.
  const int32_t r = nri_take_route(gbl, rec, tree, skeleton, reply, res);
  nri_free(&reply);
  return r;
}

// Tries the sources in a fixed order and stops at the first that yields an address or fails. Each
// helper has its own value for "go on": take_redirect and take_manager leave taken false, nriglp
// and nridst return 0, and nrigla returns NRI_NOTLOCAL. Once nridst has succeeded, dest is owned
// here and has to be freed on each way out.
int32_t select_address(nlstdgd *gbl, nsgbu *sg, nricd *rec, nlnvb *tree, nlnvb *skeleton,
                       nsres *res) {
  // A source route bypasses the other sources, including a waiting redirect, which stays in the
  // record.
  if (nri_find(tree, "DESCRIPTION/SOURCE_ROUTE") != nullptr) {
    nlnvb *list = nri_find(tree, "DESCRIPTION/ADDRESS_LIST");
    if (list == nullptr) return nri_fail(res, NRIE_NVFAIL);
    return nridsr(gbl, rec, tree, list, skeleton, res);
  }
  bool taken = false;
  int32_t r = take_redirect(rec, skeleton, res, &taken);
  if (taken || r == -1) return r;
  r = nriglp(gbl, rec, skeleton, res);
  if (r != 0) return r;
  r = nrigla(gbl, rec, tree, skeleton, rec->nricdlcm, rec->nricdfal, res);
  if (r != NRI_NOTLOCAL) return r;
  nlnvb *dest = nullptr;
  r = nridst(gbl, tree, rec->nricdfal, &dest, skeleton, res);
  if (r != 0) return r;
  if (rec->nricdpit != nullptr) {
    r = take_manager(rec, tree, skeleton, res, &taken);
    // A failure leaves taken false, so -1 has to be tested separately from managers that are used
    // up.
    if (taken || r == -1) {
      nri_free(&dest);
      return r;
    }
    // Also reached when the manager list is configured but empty: nricdpit is then set with
    // nricdnpi 0, and take_manager returns without trying anything.
    if (!has_navigators(rec)) {
      nri_free(&dest);
      return nri_fail(res, NRIE_NOROUTE);
    }
  }
  r = ask_navigator(gbl, sg, rec, tree, skeleton, dest, res);
  nri_free(&dest);
  return r;
}

}  // namespace

extern "C" {

// Needs the record already hung from nlsgdnr; it is not built here, and without it the call fails
// with NRIE_NOGLOBAL.
int32_t nric2a(nlstdgd *gbl, nsgbu *sg, nlnvb *tree, nlnvb *skeleton, nsres *res) {
  nricd *rec = gbl != nullptr ? static_cast<nricd *>(gbl->nlsgdnr) : nullptr;
  if (rec == nullptr) return nri_fail(res, NRIE_NOGLOBAL);
  nlu_trace_io(gbl, NRFN_C2A, 1);
  const int32_t r = select_address(gbl, sg, rec, tree, skeleton, res);
  if (r == -1)
    nttrc(gbl, NRFN_C2A, NLDT_LEVEL_ERR, "no address: %d", res != nullptr ? res->nsresnr : 0);
  else
    nttrc(gbl, NRFN_C2A, NLDT_LEVEL_USER, "address found (%s)", r == NRI_DIRECT ? "direct" : "routed");
  nlu_trace_io(gbl, NRFN_C2A, 0);
  return r;
}

// Puts just the first element of the list into the skeleton. A null or empty list is reported as
// NRIE_NVFAIL.
int32_t nridsr(nlstdgd *, nricd *, nlnvb *, nlnvb *list, nlnvb *skeleton, nsres *res) {
  nlnvb *hop = nullptr;
  if (list == nullptr || nlnvisa(list) == 0 || nlnvgin(list, 1, &hop) != 0 ||
      nri_put(skeleton, hop) != 0)
    return nri_fail(res, NRIE_NVFAIL);
  return NRI_ROUTED;
}

int32_t nri_take_route(nlstdgd *gbl, nricd *rec, nlnvb *tree, nlnvb *skeleton, nlnvb *reply,
                       nsres *res) {
  nlnvb *fadrl = nri_find(reply, "RTE/FADRL");
  if (fadrl == nullptr) return nri_fail(res, NRIE_BADREPLY);
  // The reply's failover list replaces the record's before the reply is checked for an error, so
  // it is kept even when no route was found. The copy is made first: if that fails, the old list
  // is still in place. It also lets the caller free the reply.
  if (fadrl != rec->nricdfal) {
    nlnvb *copy = nullptr;
    if (nlnvcpb(fadrl, &copy) != 0) return nri_fail(res, NRIE_NVFAIL);
    nri_free(&rec->nricdfal);
    rec->nricdfal = copy;
  }
  if (nri_find(reply, "RTE/ERROR") != nullptr) return nri_fail(res, NRIE_NOROUTE);
  nlnvb *hops = nri_find(reply, "RTE/HOPS");
  nlnvb *hop = nullptr;
  if (hops == nullptr || nlnvisa(hops) == 0 || nlnvgin(hops, 1, &hop) != 0)
    return nri_fail(res, NRIE_BADREPLY);
  nlnvb *gadr = nri_child(hop, "GADR", 4);
  if (gadr == nullptr) return nri_fail(res, NRIE_BADREPLY);
  const char *text = nullptr;
  uint32_t len = 0;
  // GADR holds either the plain word NONE or a nested ADDRESS, so the word is tested before the
  // address is looked up.
  if (nlnvgta(gadr, &text, &len) == 0 && nri_same(text, len, "NONE", 4)) {
    // The route ends in the client's own network: an address in one of the
    // reply's destination communities is reached directly.
    nlnvb *dest = nri_find(reply, "RTE/DCNME");
    if (dest == nullptr) return nri_fail(res, NRIE_NVFAIL);
    const int32_t r = nrigla(gbl, rec, tree, skeleton, dest, rec->nricdfal, res);
    // None of the descriptor's addresses lies there: no address was taken.
    return r == NRI_NOTLOCAL ? nri_fail(res, NRIE_BADREPLY) : r;
  }
  nlnvb *address = nri_child(gadr, "ADDRESS", 7);
  if (address == nullptr || nri_put(skeleton, address) != 0) return nri_fail(res, NRIE_NVFAIL);
  return NRI_ROUTED;
}

}  // extern "C"
