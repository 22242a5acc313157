// The standard stop: the last reference releases the common services in
// the reverse of their dependencies, each slot cleared as it goes.
#include <stdlib.h>
#include <string.h>

#include "core/timers/timers.h"
#include "network/common/context/global_context_lock.h"
#include "network/common/datetext/date_text.h"
#include "network/common/errors/error_stack.h"
#include "network/common/hostdata/host_data.h"
#include "network/common/messages/message_context.h"
#include "network/common/params/params.h"
#include "network/common/startup/standard_start.h"
#include "network/common/trace/trace.h"
#include "network/common/trace/trace_collection.h"

extern "C" void nlstdstp(nlstdgd *gd) {
  if (gd == nullptr) return;
  // Connections of several threads start and stop the context: the count
  // read here, the release it decides and nlstdtrm's drop are one step for
  // a start (nlstdini) in another thread.
  std::lock_guard<std::recursive_mutex> hold(nlstdlock());
  if (gd->nlsgdctl <= 1) {
    nlepe quiet;
    memset(&quiet, 0, sizeof quiet);
    nldatrm(gd);
    nliftgbl(gd);
    if (gd->ltmctx_nlstdgd != nullptr) {
      ltmdei(gd->ltmctx_nlstdgd);
      gd->ltmctx_nlstdgd = nullptr;
    }
    if (gd->nlsgdnsc != nullptr) nlerdestroy(&quiet, &gd->nlsgdnsc);
    if (gd->nlsgdnls != nullptr) nldsdestroy(&quiet, &gd->nlsgdnls);
    gd->nlsgdnls = nullptr;
    if (gd->nlsgdntc != nullptr) {
      nldtotdrop(gd->nlsgdntc);
      nldsh *sh = nullptr;
      if (nldtshget(&quiet, gd->nlsgdntc, &sh) == 0 && sh != nullptr) nldsdestroy(&quiet, &sh);
      nldtdestroy(&quiet, &gd->nlsgdntc);
    }
    if (gd->nlsgdnec != nullptr) nlemdestroy(&quiet, &gd->nlsgdnec);
    if (gd->nlsgdnpc != nullptr) nlpatrm(&quiet, &gd->nlsgdnpc);
    free(gd->nlsgdnpe);
    gd->nlsgdnpe = nullptr;
  }
  nlstdtrm(&gd);
}
