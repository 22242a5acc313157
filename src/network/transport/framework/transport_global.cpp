// The transport global and its adapter list. The global hangs from the
// network global's transport slot; the list starts with one uninitialised
// node per built-in adapter, and adapters are initialised (or loaded from
// shared objects) the first time a search asks for them.
#include <stdlib.h>
#include <strings.h>

#include "core/os/os_alloc.h"
#include "network/common/utils/shared_objects.h"
#include "network/transport/framework/transport_internal.h"

namespace {

// Keeps a list of adapter nodes under the network global and finds them by protocol name or
// description. ntgblget creates the global on first use through ntgblini, which has ntpaini fill
// the list from the built-in table. ntpafind walks that list, runs a node's init function when it
// is first wanted, and turns to the name table and a shared object when no node serves. Nodes own
// a copy of their name and stay linked until ntpatrm frees them.
ntpa *node_new(const char *name, size_t length) {
  ntpa *node = static_cast<ntpa *>(slalloc(sizeof(ntpa)));
  if (node == nullptr) return nullptr;
  memset(node, 0, sizeof *node);
  node->ntpades = static_cast<char *>(slalloc(length + 1));
  if (node->ntpades == nullptr) {
    free(node);
    return nullptr;
  }
  memcpy(node->ntpades, name, length);
  node->ntpades[length] = '\0';
  return node;
}

void node_free(ntpa *node) {
  free(node->ntpades);
  free(node);
}

// Runs a node's init function; true when it succeeded.
bool node_init(nlstdgd *gd, ntpa *node) {
  if (node->ntpaflg & NTPA_INITIALISED) return true;
  if (node->ntpaini == nullptr) return false;
  // Zeroed first because init functions report failure here, and a node that failed before may be
  // tried again.
  node->ntpaerr = 0;
  node->ntpaini(gd, node);
  if (node->ntpaerr != 0) return false;
  node->ntpaflg |= NTPA_INITIALISED;
  return true;
}

// The length test rules out prefixes: comparing only two characters would let "tc" match a node
// named "tcp".
bool name_is(const ntpa *node, const char *name, size_t length) {
  return strlen(node->ntpades) == length && strncasecmp(node->ntpades, name, length) == 0;
}

}  // namespace

extern "C" {

ntgbd *ntgblget(nlstdgd *gd) {
  if (gd == nullptr) return nullptr;
  if (gd->nlsgdnt == nullptr) ntgblini(gd, nullptr);
  return static_cast<ntgbd *>(gd->nlsgdnt);
}

// The limits go both ways. On creation they are read, zero choosing the default, then zeroed so
// that a failure hands back zeros; on success they receive the values in effect. A global that
// already exists keeps its limits and ignores the request.
void ntgblini(nlstdgd *gd, ntgblim *limits) {
  if (gd == nullptr) return;
  ntgbd *gbl = static_cast<ntgbd *>(gd->nlsgdnt);
  if (gbl == nullptr) {
    ntgblim asked = {0, 0, 0};
    if (limits != nullptr) {
      asked = *limits;
      memset(limits, 0, sizeof *limits);
    }
    gbl = static_cast<ntgbd *>(slalloc(sizeof(ntgbd)));
    if (gbl == nullptr) return;
    memset(gbl, 0, sizeof *gbl);
    gbl->ntgbdmxa = asked.ntgblimmxa != 0 ? asked.ntgblimmxa : NT_ADAPTER_LIMIT;
    gbl->ntgbdmxt = asked.ntgblimmxt != 0 ? asked.ntgblimmxt : NT_TEST_CAPACITY;
    // Stored before the list is built, because ntpaini and, on failure, ntgbltrm reach the global
    // through this slot.
    gd->nlsgdnt = gbl;
    if (ntpaini(gd) != 0) {
      ntgbltrm(gd);
      return;
    }
  }
  if (limits != nullptr) {
    limits->ntgblimmxa = gbl->ntgbdmxa;
    limits->ntgblimmxt = gbl->ntgbdmxt;
  }
}

void ntgbltrm(nlstdgd *gd) {
  if (gd == nullptr || gd->nlsgdnt == nullptr) return;
  ntpatrm(gd);
  ntcttrm(gd);
  free(gd->nlsgdnt);
  gd->nlsgdnt = nullptr;
}

int32_t ntpaini(nlstdgd *gd) {
  ntgbd *gbl = static_cast<ntgbd *>(gd->nlsgdnt);
  for (const ntdrv *row = ntcontab; row->ntdrvpro != nullptr; ++row) {
    ntpa *node = node_new(row->ntdrvpro, strlen(row->ntdrvpro));
    if (node == nullptr) return NTE_NOMEM;
    node->ntpaini = row->ntdrvini;
    node->ntpadrv = row;
    // Linked at once, so that after a later allocation failure ntpatrm still finds the earlier
    // nodes; the list ends up in reverse table order.
    node->ntpanext = gbl->ntgbdlist;
    gbl->ntgbdlist = node;
  }
  gbl->ntgbdso = snlsocr_create();
  return gbl->ntgbdso != nullptr ? 0 : NTE_NOMEM;
}

void ntpatrm(nlstdgd *gd) {
  ntgbd *gbl = static_cast<ntgbd *>(gd->nlsgdnt);
  ntpa *node = gbl->ntgbdlist;
  while (node != nullptr) {
    ntpa *next = node->ntpanext;
    // Only an initialised adapter gets its delete call, which must run before the shared objects
    // that may hold its code are destroyed below.
    if ((node->ntpaflg & NTPA_INITIALISED) && node->ntpadel != nullptr) node->ntpadel(gd, node);
    node_free(node);
    node = next;
  }
  gbl->ntgbdlist = nullptr;
  if (gbl->ntgbdso != nullptr) snlsodx_destroy(gd, gbl->ntgbdso);
  gbl->ntgbdso = nullptr;
}

void ntpafind(nlstdgd *gd, const char *protocol, size_t length, ntpa **out) {
  if (out == nullptr || length == 0 || protocol == nullptr) return;
  ntgbd *gbl = ntgblget(gd);
  *out = nullptr;
  if (gbl == nullptr) return;
  // A loaded adapter whose init failed is retried here; it is not loaded
  // again as a second node below, so repeated searches cannot grow the list.
  bool loaded_node = false;
  for (ntpa *node = gbl->ntgbdlist; node != nullptr; node = node->ntpanext) {
    if (!name_is(node, protocol, length)) continue;
    if (node_init(gd, node)) {
      *out = node;
      return;
    }
    // Built-in nodes carry their table row, so a null marks a loaded one. A built-in whose init
    // failed does not end the search, which goes on to the name table.
    if (node->ntpadrv == nullptr) loaded_node = true;
  }
  if (loaded_node) return;
  const ntpanm *entry = ntpa_nametable;
  while (entry->ntpanmpro != nullptr &&
         !(strlen(entry->ntpanmpro) == length && memcmp(entry->ntpanmpro, protocol, length) == 0))
    ++entry;
  if (entry->ntpanmpro == nullptr) return;
  snlsofunc function = nullptr;
  if (snlsolk_lookup(gd, gbl->ntgbdso, entry->ntpanmpfx, 1, 0, &function) != 0 ||
      function == nullptr) {
    nttrc(gd, NTFN_PAFIND, NLDT_LEVEL_ERR, "no adapter for protocol %s (lib%s.so.1.0)",
          entry->ntpanmpro, entry->ntpanmpfx);
    return;
  }
  ntpa *node = node_new(protocol, length);
  if (node == nullptr) return;
  node->ntpaini = reinterpret_cast<ntpaini_t>(function);
  node->ntpanext = gbl->ntgbdlist;
  // Linked before init runs, so that an adapter whose init fails is kept for a later retry.
  gbl->ntgbdlist = node;
  if (node_init(gd, node)) *out = node;
}

ntpa *ntvlpcst(nlstdgd *gd, const char *description) {
  ntgbd *gbl = gd != nullptr ? static_cast<ntgbd *>(gd->nlsgdnt) : nullptr;
  if (gbl == nullptr || description == nullptr) return nullptr;
  for (ntpa *node = gbl->ntgbdlist; node != nullptr; node = node->ntpanext)
    if (node->ntpadsc != nullptr && strcasecmp(node->ntpadsc, description) == 0) return node;
  return nullptr;
}

void ntpabanner(ntpa *node) {
  size_t length = 0;
  nlbamsg(node->ntpadsc, node->ntpadscl, NT_VERSION, NLBAMSG_PRODUCTION, node->ntpaban,
          sizeof node->ntpaban, &length);
  node->ntpabanl = static_cast<uint32_t>(length);
}

}  // extern "C"
