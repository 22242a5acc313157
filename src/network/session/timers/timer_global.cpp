// The timer global of a handle and the services under it: the timer
// service of the network global context (started once, kept until the
// standard stop) and the date service for trace lines. The timer global
// records the process that started the timers, so that a child that
// inherited a connection can tell that the timers are not its own.
#include <stdlib.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "network/common/datetext/date_text.h"
#include "network/common/trace/trace.h"
#include "network/session/timers/timers_internal.h"

namespace {

// The timer context of the connection timers. It has the life of the
// process's one network global context, which points at it while the
// timer service runs; the standard stop ends the service and clears the
// pointer, and the record is used again by the next start.
ltmctx nstimltmctx{};

// Timer slots per block of the timer service.
constexpr uint32_t NSTIM_SLOTS = 16;

// Starts the timer service of the global context once: 0 or -1.
int start_timer_service(nlstdgd *gd, int async) {
  if (gd->ltmctx_nlstdgd != nullptr) return 0;
  nttrc(gd, NSFN_TIMINI, NLDT_LEVEL_ADMIN, "initializing LTM in %s mode\n",
        async != 0 ? "asynchronous" : "synchronous");
  nstimltmctx = ltmctx{};
  if (ltmini(&nstimltmctx, NSTIM_SLOTS, async != 0 ? 0u : LTMPOOL_POLLED) != 0) {
    nttrc(gd, NSFN_TIMINI, NLDT_LEVEL_ERR, "failed to initialize LTM\n");
    return -1;
  }
  gd->ltmctx_nlstdgd = &nstimltmctx;
  return 0;
}

}  // namespace

void nstimdate(nlstdgd *gd, char *buf, size_t size) {
  size_t len = 0;
  if (size == 0) return;
  buf[0] = '\0';
  if (gd == nullptr || nldatxt(gd, buf, size, &len) != 0) buf[0] = '\0';
}

extern "C" {

int snstimini(nstimgbl *tg) {
  snstimg *osd = static_cast<snstimg *>(slalloc(sizeof(snstimg)));
  if (osd == nullptr) return -1;
  osd->pid = getpid();
  tg->osd_nstimgbl = osd;
  return 0;
}

int snstimsane(nstimgbl *tg) {
  return tg != nullptr && tg->osd_nstimgbl != nullptr && tg->osd_nstimgbl->pid == getpid() ? 1 : 0;
}

void snstimdei(nstimgbl *tg) {
  if (tg == nullptr) return;
  free(tg->osd_nstimgbl);
  tg->osd_nstimgbl = nullptr;
}

int nstimena(nsgbu *gbu) { return gbu != nullptr && gbu->nsgbuntm != nullptr ? 1 : 0; }

int nstimini(nsgbu *gbu, int async) {
  if (gbu == nullptr || gbu->nsgbunpd == nullptr) return -1;
  if (gbu->nsgbuntm != nullptr) return 0;
  nlstdgd *gd = gbu->nsgbunpd;
  nstimgbl *tg = static_cast<nstimgbl *>(slalloc(sizeof(nstimgbl)));
  if (tg == nullptr) {
    nttrc(gd, NSFN_TIMINI, NLDT_LEVEL_ERR, "couldn't allocate memory for NSTIM global\n");
    return -1;
  }
  *tg = nstimgbl{};
  if (snstimini(tg) != 0) {
    nttrc(gd, NSFN_TIMINI, NLDT_LEVEL_ERR, "operating system dependent initialization failed\n");
    nttrc(gd, NSFN_TIMINI, NLDT_LEVEL_ERR, "failed to initialize NSTIM global\n");
    free(tg);
    return -1;
  }
  sltsmda(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  int rc = start_timer_service(gd, async);
  if (rc == 0 && gd->nlda_nlstdgd == nullptr) {
    if (nldaini(gd) != 0) {
      nttrc(gd, NSFN_TIMINI, NLDT_LEVEL_ERR, "failed to initialize NLDA\n");
      rc = -1;
    } else {
      tg->nldai_nstimgbl = 1;
    }
  }
  sltsmdr(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  if (rc != 0) {
    snstimdei(tg);
    free(tg);
    return -1;
  }
  gbu->nsgbuntm = tg;
  return 0;
}

int nstimdei(nsgbu *gbu) {
  if (gbu == nullptr || gbu->nsgbuntm == nullptr) return 0;
  nstimgbl *tg = static_cast<nstimgbl *>(gbu->nsgbuntm);
  nlstdgd *gd = gbu->nsgbunpd;
  if (tg->nldai_nstimgbl != 0 && gd != nullptr) {
    sltsmda(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
    nldatrm(gd);
    sltsmdr(gd->nlctx_nlstdgd, &gd->nlmutex_nlstdgd);
  }
  snstimdei(tg);
  free(tg);
  gbu->nsgbuntm = nullptr;
  return 0;
}

}  // extern "C"
