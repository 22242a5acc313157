// The timer clock, the alarm of the timer manager, the hold on timer
// interrupts and the SIGALRM driver. All of this runs in signal context as
// well, so none of it calls the allocator or takes a lock.
#include <errno.h>
#include <signal.h>
#include <time.h>

#include "core/signals/signal_registry.h"
#include "core/timers/timers.h"

ltmctx* sltmst = nullptr;

namespace {

uint32_t sltmorigin = 0;
volatile sig_atomic_t sltmhaveorigin = 0;
// The fixed reading of the test hook, used while sltmfixed is set.
volatile uint32_t sltmfixednow = 0;
volatile sig_atomic_t sltmfixed = 0;

int32_t refused(slerc* err) {
  if (err != nullptr) err->slercoer = LTM_OSERR;
  return LTM_OSERR;
}

}  // namespace

extern "C" void sltmsetclock(const uint32_t* cs) {
  if (cs == nullptr) {
    sltmfixed = 0;
    return;
  }
  sltmfixednow = *cs;
  sltmfixed = 1;
}

extern "C" uint32_t sltmgcs(slerc* err) {
  slseti(err);
  if (sltmfixed) return sltmfixednow;
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
    if (err != nullptr) {
      err->slercoer = SLTM_CLOCK;
      err->slercerrno = errno;
    }
    return 0;
  }
  const uint32_t reading =
      static_cast<uint32_t>(ts.tv_sec) * 100u + static_cast<uint32_t>(ts.tv_nsec / 10000000);
  if (!sltmhaveorigin) {
    sltmorigin = reading;
    sltmhaveorigin = 1;
  }
  return reading - sltmorigin;
}

extern "C" int32_t sltmarm(slerc* err, ltmctx*, sltmosr* osr, uint32_t cs) {
  slseti(err);
  const sslssdly delay = {cs / 100u, (cs % 100u) * 10000u};
  if (osr == nullptr || sslssalck(nullptr, osr->hid_sltmosr, &delay) != 0) return refused(err);
  return 0;
}

extern "C" int32_t sltmti(slerc* err, ltmctx*, sltmosr* osr, int32_t enable) {
  slseti(err);
  if (osr == nullptr) return refused(err);
  if (enable == 0) {
    if (osr->hold_sltmosr++ == 0 && sslssmodhdlr(nullptr, SIGALRM, osr->hid_sltmosr, SSLSS_HOLD) != 0) {
      --osr->hold_sltmosr;
      return refused(err);
    }
  } else {
    // The release runs the driver at once when an alarm came meanwhile.
    if (osr->hold_sltmosr-- == 1 &&
        sslssmodhdlr(nullptr, SIGALRM, osr->hid_sltmosr, SSLSS_RELEASE) != 0) {
      return refused(err);
    }
  }
  return 0;
}

extern "C" void sltmdf(void) {
  ltmctx* ctx = sltmst;
  if (ctx == nullptr || ctx->ltmpoctx_ltmctx == nullptr) return;
  // A driver outside the registry's dispatcher may call while the queue is
  // being changed: the registry then keeps the call for the release.
  const sltmosr* osr = ctx->ltmpoctx_ltmctx->osr_ltmpoctx;
  if (osr != nullptr && sslssdefer(osr->hid_sltmosr)) return;
  ltmdrv(ctx, nullptr, nullptr);
}

extern "C" int32_t sltmena(void) { return sltmst != nullptr ? 1 : 0; }
