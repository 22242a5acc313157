// The alarm service of the network timers: SIGALRM to a handler of our own
// (which also drives the core timers when the global context has them),
// the one-shot real-time interval timer, and the critical section that
// keeps the handler out while a list changes. The handler path allocates
// nothing and takes no lock.
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/signals/signal_registry.h"
#include "core/timers/timers.h"
#include "network/common/timers/network_timers.h"

nlstdgd *volatile snltmst = nullptr;

namespace {

// The state's mask must hold the whole system signal set.
static_assert(sizeof(((snltmss *)nullptr)->mask_snltmss) == sizeof(sigset_t));

int32_t fail(slerc *err, int32_t code, int errnum) {
  if (err != nullptr) {
    err->slercoer = code;
    err->slercerrno = errnum;
  }
  return code;
}

}  // namespace

extern "C" {

int32_t snltmini(slerc *err, nlstdgd *gd, snltmss **state) {
  slseti(err);
  auto *s = static_cast<snltmss *>(slalloc(sizeof(snltmss)));
  if (s == nullptr) return fail(err, NLTM_NOMEM, ENOMEM);
  memset(s, 0, sizeof *s);
  sigemptyset(&s->mask_snltmss);
  snltmst = gd;
  if (sslcsig(SIGALRM, snltmdf) == SSLSIG_ERR) {
    const int errnum = errno;
    snltmst = nullptr;
    free(s);
    return fail(err, SNLTM_SIGNAL, errnum);
  }
  *state = s;
  return 0;
}

int32_t snltmdei(slerc *err, void *, snltmss *state) {
  slseti(err);
  // A pending alarm would otherwise meet the default action and end the
  // process.
  sslssarm(0);
  int32_t rc = 0;
  if (sslcsig(SIGALRM, SSLSIG_DFL) == SSLSIG_ERR) rc = fail(err, SNLTM_SIGNAL, errno);
  snltmst = nullptr;
  free(state);
  return rc;
}

int32_t snltmarm(slerc *err, nlstdgd *, void *, uint32_t cs) {
  slseti(err);
  // Seconds and the remainder in microseconds, once, no repeat; 0 cancels.
  if (sslssarm(cs) != 0) return fail(err, SNLTM_ARM, errno);
  return 0;
}

int32_t snltmti(slerc *err, void *, snltmss *state, int32_t leave) {
  slseti(err);
  if (state == nullptr) return 0;
  if (leave == 0) {
    if (state->depth_snltmss == 0) {
      sigset_t alarm;
      sigemptyset(&alarm);
      sigaddset(&alarm, SIGALRM);
      const int rc = pthread_sigmask(SIG_BLOCK, &alarm, &state->mask_snltmss);
      if (rc != 0) return fail(err, SNLTM_MASK, rc);
    }
    ++state->depth_snltmss;
    return 0;
  }
  // A leave without an entry changes nothing.
  if (state->depth_snltmss == 0) return 0;
  if (state->depth_snltmss == 1) {
    const int rc = pthread_sigmask(SIG_SETMASK, &state->mask_snltmss, nullptr);
    if (rc != 0) return fail(err, SNLTM_MASK, rc);
  }
  --state->depth_snltmss;
  return 0;
}

int32_t snltmena(void) { return snltmst != nullptr ? 1 : 0; }

void snltmdf(int) {
  const int saved = errno;
  nlstdgd *gd = snltmst;
  // Only a context that has timers is driven: creating one here would
  // allocate in signal context.
  if (gd != nullptr && gd->nlsgdnltm != nullptr) {
    uint32_t next;
    uint32_t count;
    nltmdrv(gd, &next, &count);
  }
  if (gd != nullptr && gd->ltmctx_nlstdgd != nullptr) sltmdf();
  sslcsig(SIGALRM, snltmdf);
  errno = saved;
}

}  // extern "C"
