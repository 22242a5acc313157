// Creation of a global handle: one per user of the network stack, kept in
// the nsgbl list that hangs off the network global. The handle owns the
// connection slot table with its busy bytes, the per-slot event arrays, the
// pool entries and the two tables of shared sessions and transports.
#include <string.h>

#include "network/common/utils/network_utils.h"
#include "network/session/global/session_internal.h"
#include "network/session/pool/connection_pool.h"

namespace {

// Holds the common library's mutex while the list changes, when the
// network global runs with thread services.
void list_lock(nlstdgd *gd, bool on) {
  if (gd->nlctx_nlstdgd == nullptr) return;
  if (on)
    sltsmda(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  else
    sltsmdr(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
}

nsgbl *list_ensure(nlstdgd *gd) {
  nsgbl *list = static_cast<nsgbl *>(gd->nlsgdns);
  if (list != nullptr) return list;
  list = static_cast<nsgbl *>(nsmal(nullptr, sizeof(nsgbl)));
  if (list == nullptr) return nullptr;
  list->nsgblulk.nsgblfwd = &list->nsgblulk;
  list->nsgblulk.nsgblbwd = &list->nsgblulk;
  list->nsgblulk.nsgblhdr = 1;
  gd->nlsgdns = list;
  return list;
}

// The parameters in force, from the caller's (defaults and limits applied).
void apply_defaults(nsind *p) {
  if (p->mxs_nsind <= 0 || p->mxs_nsind > NS_SLOTS_MAX) p->mxs_nsind = NS_SLOTS_MAX;
  if (p->ticksize_nsind == 0) p->ticksize_nsind = NS_TICK_DEFAULT;
  if (p->nsindmfl == 0) p->nsindmfl = NS_FREELIST_DEFAULT;
  if (p->nsindmxa <= 0 || p->nsindmxa > NS_POOL_MAX) p->nsindmxa = NS_POOL_MAX;
  if (p->nsindmxa > p->mxs_nsind) p->nsindmxa = p->mxs_nsind;
  if (p->nsindmxr <= 0 || p->nsindmxr > NS_REG_MAX) p->nsindmxr = NS_REG_MAX;
  if (p->nsindmxr >= p->mxs_nsind) p->nsindmxr = p->mxs_nsind - 1;
}

template <typename T>
T *alloc_array(size_t n) {
  return static_cast<T *>(nsmal(nullptr, n * sizeof(T)));
}

// Step 4 of the creation: the per-slot storage and the pool entries.
bool alloc_slots(nsgbu *gbu, int32_t slots, int32_t pool, int32_t regs) {
  size_t n = static_cast<size_t>(slots);
  gbu->nsgbunst = alloc_array<nsctx *>(n);
  gbu->nsgbunsl = alloc_array<nscxd *>(n);
  gbu->nsgbuntl = alloc_array<ntcxd *>(n);
  gbu->nsgbunol = alloc_array<void *>(n);
  gbu->nsgbubit = alloc_array<uint8_t>(n + 1);
  gbu->pool_nscpx_nsgbu = alloc_array<nscpx>(static_cast<size_t>(pool));
  gbu->pool_nlht_nsgbu = nlhthnew(nluihkey, nluiheql);
  if (gbu->nsgbunst == nullptr || gbu->nsgbunsl == nullptr || gbu->nsgbuntl == nullptr ||
      gbu->nsgbunol == nullptr || gbu->nsgbubit == nullptr ||
      gbu->pool_nscpx_nsgbu == nullptr || gbu->pool_nlht_nsgbu == nullptr)
    return false;
  gbu->nsgbunos = slots;
  gbu->nsgbunof = slots;
  gbu->nsgbunxf = 0;
  gbu->nos_nscpx_nsgbu = pool;
  for (int32_t i = 0; i < pool; ++i)
    gbu->pool_nscpx_nsgbu[i].nscpxfre = i + 1 < pool ? &gbu->pool_nscpx_nsgbu[i + 1] : nullptr;
  gbu->free_nscpx_nsgbu = &gbu->pool_nscpx_nsgbu[0];
  gbu->nsgbunor = regs;
  gbu->nsgbutim = -1;
  gbu->nsgbubit[slots] = 0;
  gbu->nsgbuflg &= static_cast<uint16_t>(~NSGBU_INITIALISING);
  return true;
}

void append(nsgbl *list, nsgbu *gbu) {
  nsglnk *head = &list->nsgblulk;
  gbu->nsgbulnk.nsgblfwd = head;
  gbu->nsgbulnk.nsgblbwd = head->nsgblbwd;
  head->nsgblbwd->nsgblfwd = &gbu->nsgbulnk;
  head->nsgblbwd = &gbu->nsgbulnk;
  ++list->nsgblucn;
}

}  // namespace

extern "C" {

nsgbu *nsgblini(nlstdgd *gd, nsgbu **handle, nsind *ind) {
  if (gd == nullptr) return nullptr;
  list_lock(gd, true);
  nsgbl *list = list_ensure(gd);
  list_lock(gd, false);
  if (list == nullptr || handle == nullptr) return nullptr;
  if (*handle != nullptr) return *handle;

  nsgbu *gbu = static_cast<nsgbu *>(nsmal(nullptr, sizeof(nsgbu)));
  if (gbu == nullptr) return nullptr;
  gbu->nsgbumgc = NS_MAGIC;
  gbu->nsgbuflg = NSGBU_INITIALISING;
  gbu->nsgbunpd = gd;
  gbu->nsgbunxf = -1;
  gbu->mplx_ht_sect_size_nsgbu = NS_MPLX_SECT_SIZE;

  nsind p;
  memset(&p, 0, sizeof p);
  if (ind != nullptr) p = *ind;
  apply_defaults(&p);
  if ((p.nsindflg & NSIND_CALLER_ALLOC) != 0 && p.nsindmal != nullptr && p.nsindmfr != nullptr) {
    gbu->nsgbumal = p.nsindmal;
    gbu->nsgbumfr = p.nsindmfr;
    gbu->nsgbumctx = p.nsindmctx;
    gbu->nsgbuflg |= NSGBU_CALLER_ALLOC;
  }
  gbu->nsgbumfl = p.nsindmfl;
  gbu->ticksize_nsgbu = p.ticksize_nsind;

  // The transport layer may lower the pool size and the registration limit.
  ntgblim limits = {p.nsindmxa, p.nsindmxr, 0};
  ntgblini(gd, &limits);
  if (gd->nlsgdnt == nullptr) {
    nsgbltrm(gbu);
    return nullptr;
  }
  if (limits.ntgblimmxa < p.nsindmxa) p.nsindmxa = limits.ntgblimmxa;
  if (limits.ntgblimmxt < p.nsindmxr) p.nsindmxr = limits.ntgblimmxt;

  if (p.nsindmxa != 0 && !alloc_slots(gbu, p.mxs_nsind, p.nsindmxa, p.nsindmxr)) {
    nsgbltrm(gbu);
    return nullptr;
  }

  gbu->mplx_ht_nsgbu = nlhthnew(nsmplxkey, nsmplxeql);
  if (gbu->mplx_ht_nsgbu == nullptr) {
    nsgbltrm(gbu);
    return nullptr;
  }
  list_lock(gd, true);
  append(list, gbu);
  list_lock(gd, false);
  nluid_t unused;
  nluicrt(gd, &unused);

  if (ind != nullptr) {
    ind->mxs_nsind = p.mxs_nsind;
    ind->nsindmxa = p.nsindmxa;
    ind->ticksize_nsind = p.ticksize_nsind;
    ind->nsindmxr = p.nsindmxr;
    ind->nsindmfl = p.nsindmfl;
  }
  nttrc(gd, NSFN_GBLINI, 6, "slots=%d pool=%d registrations=%d tick=%u\n", p.mxs_nsind,
        p.nsindmxa, p.nsindmxr, static_cast<unsigned>(p.ticksize_nsind));
  *handle = gbu;
  return gbu;
}

nsgbu *nsgblknx(nsglnk *link) {
  if (link == nullptr) return nullptr;
  nsglnk *next = link->nsgblfwd;
  if (next == nullptr || next->nsgblhdr == 1) return nullptr;
  return reinterpret_cast<nsgbu *>(next);
}

}  // extern "C"
