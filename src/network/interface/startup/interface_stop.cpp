// The interface's release: one use of the interface block and of the
// network global context.
#include <stdlib.h>

#include "network/common/startup/standard_start.h"
#include "network/interface/startup/ni_startup.h"
#include "network/interface/startup/startup_trace.h"
#include "network/names/switch/naming_switch.h"
#include "network/routing/record/routing_record.h"

// Drops one use of the interface block, under the context's mutex if threaded, frees it at zero,
// then releases the context.
extern "C" int32_t nigtrm(nlstdgd **gdp, nsgbu *gbh) {
  if (gdp == nullptr || *gdp == nullptr) return 0;
  nlstdgd *gd = *gdp;
  nlu_trace_io(gd, NIFN_GTRM, 1);
  sltsctx *threads = gd->nlctx_nlstdgd;
  if (threads != nullptr) sltsmda(threads, &gd->gytmutex_nlstdgd);
  niqbl *blk = static_cast<niqbl *>(gd->nlsgdgyt);
  if (blk != nullptr) --blk->niqblct;
  if (gbh != nullptr) nsgbltrm(gbh);
  if (blk != nullptr && blk->niqblct <= 0) {
    free(blk->niqblcd);
    blk->niqblcd = nullptr;
    nnfsdei(gd);
    nrigbd(gd);
    free(blk);
    // An empty slot makes a later nigini1 allocate a new block instead of counting in freed
    // memory.
    gd->nlsgdgyt = nullptr;
  }
  if (threads != nullptr) sltsmdr(threads, &gd->gytmutex_nlstdgd);
  nlu_trace_io(gd, NIFN_GTRM, 0);
  // Comes last, since the mutex and trace calls above still use gd.
  nlstdstp(gd);
  return 0;
}
