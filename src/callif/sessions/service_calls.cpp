// The service context's round trip and the session's own language
// settings.
#include <string.h>

#include "callif/heaps/heaps.h"
#include "callif/sessions/sessions.h"
#include "nls/handles/handle_changes.h"
#include "nls/handles/language_environment.h"
#include "twotask/host/upi.h"

extern "C" int32_t kpurcs(kpdSvc *svchp, uint32_t fcode, void *record) {
  hstdef *hst = &svchp->Server_kpdSvc->Hst_kpdSrv;
  // The piggy-backs of the call look up the service context through the
  // host.
  hst->hstv8Svc = svchp;
  return upirtr(hst, fcode, record);
}

extern "C" int32_t kpussi(kpdUsr *usrhp, uint32_t item, const char *value, uint32_t len) {
  if (item > 16) return 0;
  kpdGH *g = &usrhp->Gen_kpdUsr.Gen_kpdGHM;
  kpdEnv *env = g->Env_kpdGH;
  kpdGH *envh = reinterpret_cast<kpdGH *>(env);
  if (usrhp->lxhp_kpdUsr == nullptr) {
    auto *h = static_cast<lxhnd *>(kpuhhalo(envh, sizeof(lxhnd), "session language handle"));
    if (h == nullptr) return KPU_E_BADLANG;
    memset(h, 0, sizeof *h);
    if (lxhcurrlangid(h, &env->glo_kpdEnv) == nullptr) {
      kpuhhfre(envh, h, "session language handle");
      return KPU_E_BADLANG;
    }
    usrhp->lxhp_kpdUsr = h;
    usrhp->lxd_kpdUsr = h;
  }
  if (lxhlmod(usrhp->lxhp_kpdUsr, value, len, 69 + static_cast<int>(item), 0, 0, &env->glo_kpdEnv) == 0)
    return KPU_E_BADLANG;
  return 0;
}
