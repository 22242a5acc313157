// Connection-manager failover: the failover list FADRL records, for the
// destination community, each manager that failed (FG entries of the form
// (name=(T=0)(C=community))), so that the next selection avoids it; the
// communities tried through it (FC) are freed again so that they can be
// reached through another manager.
#include <string.h>

#include "network/routing/navigator/navigator_internal.h"

namespace {

// The manager of the skeleton's address, or the local manager name.
bool manager_of(nricd *rec, nlnvb *skeleton, const char **name, uint32_t *len) {
  if (nri_atom(skeleton, "DESCRIPTION/ADDRESS/CMANAGER_NAME", name, len) == 0 && *len != 0)
    return true;
  return rec->nricdinm != nullptr && nlnvgta(rec->nricdinm, name, len) == 0 && *len != 0;
}

// Whether FG has an entry for the manager whose C is the community.
bool already_failed(nlnvb *fg, const char *name, uint32_t nlen, const char *community,
                    uint32_t clen) {
  uint32_t count = 0;
  if (nlnvisa(fg) == 0 || nlnvnnv(fg, &count) != 0) return false;
  for (uint32_t i = 1; i <= count; ++i) {
    nlnvb *entry = nri_named(fg, i, name, nlen);
    const char *c = nullptr;
    uint32_t len = 0;
    if (entry != nullptr && nlnvgta(nri_child(entry, "C", 1), &c, &len) == 0 && len == clen &&
        memcmp(c, community, clen) == 0)
      return true;
  }
  return false;
}

// (name=(T=0)(C=community)) with the name and community set as stored
// texts, not parsed.
nlnvb *failed_entry(const char *name, uint32_t nlen, const char *community, uint32_t clen) {
  nlnvb *entry = nri_parse("(M=(T=0)(C=x))");
  if (entry == nullptr) return nullptr;
  if (nlnvunm(entry, name, nlen) != 0 ||
      nlnvuva(nri_child(entry, "C", 1), community, clen) != 0) {
    nri_free(&entry);
    return nullptr;
  }
  return entry;
}

}  // namespace

extern "C" {

int32_t nricfg(nlstdgd *gbl, nricd *rec, nlnvb *skeleton, nsres *res) {
  if (rec == nullptr) return nri_fail(res, NRIE_NOFAILOVER);
  const char *name = nullptr, *community = nullptr;
  uint32_t nlen = 0, clen = 0;
  // A manager without a name cannot be recorded in a way the selection
  // would recognise: refuse rather than add an entry nothing matches.
  if (!manager_of(rec, skeleton, &name, &nlen) ||
      nri_atom(skeleton, "DESCRIPTION/ADDRESS/COMMUNITY", &community, &clen) != 0)
    return nri_fail(res, NRIE_NOFAILOVER);
  nlnvb *fg = nri_find(rec->nricdfal, "FADRL/FG");
  nlnvb *fc = nri_find(rec->nricdfal, "FADRL/FC");
  if (fg == nullptr || fc == nullptr) return nri_fail(res, NRIE_NOFAILOVER);
  if (rec->nricdinm == nullptr && already_failed(fg, name, nlen, community, clen)) {
    nttrc(gbl, NRFN_CFG, NLDT_LEVEL_USER, "manager %.*s already failed for %.*s",
          static_cast<int>(nlen), name, static_cast<int>(clen), community);
    return nri_fail(res, NRIE_CMFAILED);
  }
  nttrc(gbl, NRFN_CFG, NLDT_LEVEL_USER, "manager %.*s failed for %.*s", static_cast<int>(nlen),
        name, static_cast<int>(clen), community);
  nlnvb *entry = failed_entry(name, nlen, community, clen);
  // The skeleton's texts are read above; the entry holds copies.
  const uint32_t rc = entry == nullptr ? NLNVE_NOMEM
                      : nlnvisa(fg) == 0   ? nlnvuvb(fg, entry)
                                           : nlnvibb(entry, fg);
  if (rc != 0) {
    nri_free(&entry);
    return nri_fail(res, NRIE_NOFAILOVER);
  }
  nlnvb *address = nri_find(skeleton, "DESCRIPTION/ADDRESS");
  if (address == nullptr || nlnvdeb(address) != 0) return nri_fail(res, NRIE_NVFAIL);
  nrifcd(gbl, fg, fc);
  return NRI_RETRY;
}

void nrifcd(nlstdgd *, nlnvb *fg, nlnvb *fc) {
  if (fg == nullptr || fc == nullptr || nlnvisa(fg) == 0 || nlnvisa(fc) == 0) return;
  uint32_t count = 0;
  if (nlnvnnv(fg, &count) != 0) return;
  for (uint32_t i = 1; i <= count; ++i) {
    nlnvb *entry = nullptr;
    const char *community = nullptr;
    uint32_t clen = 0;
    if (nlnvgin(fg, i, &entry) != 0 || nlnvgta(nri_child(entry, "C", 1), &community, &clen) != 0)
      return;
    // FC names each community tried; compared as the selection compares
    // them (whole name, ignoring case), so a longer name is never freed.
    for (nlnvb *tried = nri_child(fc, community, clen); tried != nullptr;
         tried = nri_child(fc, community, clen)) {
      if (nlnvdeb(tried) != 0) return;
    }
  }
}

}  // extern "C"
