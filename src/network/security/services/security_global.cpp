// The process-wide security global: created by the first connection,
// joined by the others through its use count, and released with the last.
// It holds the NLS context the services compare names under, the trace
// callback of the authentication adapters, and each service's global part.
#include <stdlib.h>
#include <string.h>

#include "network/common/context/global_context_lock.h"
#include "network/common/messages/message_context.h"
#include "nls/handles/language_environment.h"
#include "network/security/common/security_errors.h"
#include "network/security/common/security_texts.h"
#include "network/security/services/services_internal.h"

namespace {

// The trace texts of the security facility, when tracing is on.
nlemf *na_openfacility(nlstdgd *gd) {
  nlemcx *mc = gd->nlsgdnec;
  if (mc == nullptr || !nldttraced(gd->nlsgdntc)) return nullptr;
  nlemf *f = nlemfsearch(mc, NA_TRACE_FACILITY);
  if (f == nullptr) {
    nlepe scratch{};
    if (nlemfireg(&scratch, mc, NA_TRACE_FACILITY, "NETWORK", 7, "NLT", 3) != 0) return nullptr;
    f = nlemfsearch(mc, NA_TRACE_FACILITY);
  }
  if (f == nullptr || nlemomf(mc, f) != 0) return nullptr;
  return f;
}

void na_freegbl(nagbl *gbl) {
  if (gbl->trcfac_nagbl != nullptr && gbl->gd_nagbl != nullptr)
    nlemcmf(gbl->gd_nagbl->nlsgdnec, gbl->trcfac_nagbl);
  if (gbl->nlsgbl_nagbl != nullptr) lxlterm(&gbl->nlsctx_nagbl);
  memset(gbl, 0, sizeof *gbl);
  free(gbl);
}

int32_t na_newgbl(nlstdgd *gd, nagbl **out) {
  auto *gbl = static_cast<nagbl *>(calloc(1, sizeof(nagbl)));
  if (gbl == nullptr) return NAE_NO_MEMORY;
  uint32_t status = 0;
  gbl->nlsgbl_nagbl = lxlinit(nullptr, 1, &status);
  lxinitc(&gbl->nlsctx_nagbl, gbl->nlsgbl_nagbl, nullptr, 0);
  gbl->langid_nagbl = lxhcurrlangid(&gbl->handle_nagbl, &gbl->nlsctx_nagbl) != nullptr ? 1 : 0;
  gbl->gd_nagbl = gd;
  gbl->trcfac_nagbl = na_openfacility(gd);
  for (const nasvc &row : nasvcs) {
    if (row.gini_nasvc == nullptr) continue;
    if (int32_t e = row.gini_nasvc(gbl)) {
      na_freegbl(gbl);
      return e;
    }
  }
  gbl->users_nagbl = 1;
  *out = gbl;
  return 0;
}

}  // namespace

extern "C" {

int32_t nagblini(nlstdgd *gd, nactx *ctx) {
  if (gd == nullptr) return NAE_INTERNAL;
  natrentry(gd, NA_FN_GBLINI);
  // Creating or joining the record is one step for the other threads: the
  // global's mutex word only marks it, the global context's lock waits.
  sltsctx *threads = gd->nlctx_nlstdgd;
  nlstdlock().lock();
  if (threads != nullptr) sltsmda(threads, &gd->nlmutex_nlstdgd);
  auto *gbl = static_cast<nagbl *>(gd->na_nlstdgd);
  int32_t err = 0;
  if (gbl != nullptr) {
    gbl->users_nagbl++;
  } else if ((err = na_newgbl(gd, &gbl)) == 0) {
    gd->na_nlstdgd = gbl;
  }
  if (err == 0) {
    if (ctx != nullptr) ctx->gbl_nactx = gbl;
    // Connections of other threads read these while they trace: a joiner
    // writes only what differs, and under the lock that published the
    // record.
    if (gbl->trclevel_nagbl != 3) gbl->trclevel_nagbl = 3;
    if (gbl->trccb_nagbl != natrcb) gbl->trccb_nagbl = natrcb;
    if (gbl->trccbdata_nagbl != nullptr) gbl->trccbdata_nagbl = nullptr;
  }
  if (threads != nullptr) sltsmdr(threads, &gd->nlmutex_nlstdgd);
  nlstdlock().unlock();
  return natrexit(gd, NA_FN_GBLINI, err);
}

int32_t nagbltrm(nlstdgd *gd, nactx *ctx) {
  if (gd == nullptr) return 0;
  auto *gbl = ctx != nullptr ? ctx->gbl_nactx : static_cast<nagbl *>(gd->na_nlstdgd);
  if (ctx != nullptr) ctx->gbl_nactx = nullptr;
  if (gbl == nullptr) return 0;
  natrentry(gd, NA_FN_GBLTRM);
  // The last user, and only it, releases the record.
  nlstdlock().lock();
  const bool last = --gbl->users_nagbl <= 0;
  if (last && gd->na_nlstdgd == gbl) gd->na_nlstdgd = nullptr;
  nlstdlock().unlock();
  if (!last) return natrexit(gd, NA_FN_GBLTRM, 0);
  int32_t err = 0;
  for (const nasvc &row : nasvcs) {
    if (row.gtrm_nasvc == nullptr) continue;
    err = row.gtrm_nasvc(gbl);
    if (err != 0) {
      natrc(gd, NA_FN_GBLTRM, __LINE__, NA_TRL_FAIL, NAMS_BASE + 62, nams062,
            static_cast<int>(err), row.name_nasvc);
      nam_nlper(gd, err);
    }
  }
  na_freegbl(gbl);
  return natrexit(gd, NA_FN_GBLTRM, err);
}

}  // extern "C"
