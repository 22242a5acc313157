// The valid-node data of an adapter node: loaded by the adapter's opens,
// loaded again by control 1017, released when the adapter is deleted.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/transport/framework/transport_internal.h"
#include "network/transport/validnode/valid_nodes.h"

namespace {

// Hung from an adapter when not even an empty record could be allocated:
// checking may have been asked for, so only the loopback host is let in
// until a later load succeeds. Never freed.
ntvlst loopback_only = {nullptr, nullptr, nullptr, NTVL_LOOPBACK};

}  // namespace

extern "C" {

int ntvlin(nlstdgd *gd, ntpa *adapter, const char *protocol, ntres *res) {
  ntres local;
  if (res == nullptr) res = &local;
  if (adapter == nullptr || protocol == nullptr) return 0;
  // Usable data stays; data that let only the loopback host in is loaded
  // again, as the next open after a failed load always tries.
  if (adapter->ntpavl != nullptr) {
    if (adapter->ntpavl->ntvlmode != NTVL_LOOPBACK) return 0;
    ntvldl(gd, adapter);
  }
  ntresclr(res);
  auto *vl = static_cast<ntvlst *>(slalloc(sizeof(ntvlst)));
  if (vl == nullptr) {
    adapter->ntpavl = &loopback_only;
    nttrc(gd, NTFN_VLIN, NLDT_LEVEL_ERR,
          "no memory for valid-node data: only 127.0.0.1 may connect");
    res->ntresnt[0] = NTE_BADADDR;
    return -1;
  }
  memset(vl, 0, sizeof *vl);
  adapter->ntpavl = vl;
  if (ntvllt(gd, vl, protocol) != 0) {
    res->ntresnt[0] = NTE_BADADDR;
    return -1;
  }
  return 0;
}

int ntvldyl(nlstdgd *gd, ntpa *adapter, const char *protocol, ntres *res) {
  ntvldl(gd, adapter);
  return ntvlin(gd, adapter, protocol, res);
}

int ntvldl(nlstdgd *, ntpa *adapter) {
  if (adapter == nullptr || adapter->ntpavl == nullptr) return 0;
  if (adapter->ntpavl != &loopback_only) {
    ntvlclr(adapter->ntpavl);
    free(adapter->ntpavl);
  }
  adapter->ntpavl = nullptr;
  return 0;
}

}  // extern "C"
