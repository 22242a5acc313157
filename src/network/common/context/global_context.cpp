// Taking and dropping references on the process's network global context.
#include "network/common/context/global_context.h"

#include <string.h>

#include "network/common/context/global_context_lock.h"
#include "network/common/hostdata/host_data.h"

extern "C" {

nlstdgd nlstdgbl;
int32_t nlthreadsafe = 0;

namespace {

// Clears the check routine and the word of a mutex record.
void nlstd_clear_mutex(sltsmx *mx) {
  mx->ivChk_sltsmx = nullptr;
  mx->mutex_sltsmx = sltsimFree;
}

}  // namespace

void nlstdini(nlstdgd **gd) {
  if (gd == nullptr) return;
  std::lock_guard<std::recursive_mutex> hold(nlstdlock());
  if (*gd != nullptr) {
    ++(*gd)->nlsgdctl;
    return;
  }
  if (nlstdgbl.nlsgdctl <= 0) {
    if (nlthreadsafe == 1) {
      sltspin();
      sltsctx *ctx = sltsini();
      nlstdgbl.nlctx_nlstdgd = ctx;
      if (nlstdgbl.nlsgdctl <= 0) {
        memset(&nlstdgbl, 0, sizeof nlstdgbl);
        nlstdgbl.nlctx_nlstdgd = ctx;
        nlstd_clear_mutex(&nlstdgbl.nlmutex_nlstdgd);
        nlstd_clear_mutex(&nlstdgbl.gytmutex_nlstdgd);
        nlstd_clear_mutex(&nlstdgbl.nnmutex_nlstdgd);
        nlstd_clear_mutex(&nlstdgbl.nrmutex_nlstdgd);
        nlstd_clear_mutex(&nlstdgbl.nsgimutex_nlstdgd);
        nlstd_clear_mutex(&nlstdgbl.qrmapimutex_nlstdgd);
      }
    } else {
      memset(&nlstdgbl, 0, sizeof nlstdgbl);
    }
  }
  *gd = &nlstdgbl;
  ++nlstdgbl.nlsgdctl;
}

void nlstdtrm(nlstdgd **gd) {
  if (gd == nullptr || *gd == nullptr) return;
  std::lock_guard<std::recursive_mutex> hold(nlstdlock());
  nlstdgd *g = *gd;
  if (--g->nlsgdctl <= 0) {
    // A host data table built on demand (by a layer that needed it before
    // or without the standard start) goes with the last reference: the next
    // nlstdini starts the record afresh and would lose it.
    nliftgbl(g);
    sltster(g->nlctx_nlstdgd);
    *gd = nullptr;
  }
}

}  // extern "C"

std::recursive_mutex &nlstdlock() {
  static std::recursive_mutex lock;
  return lock;
}
