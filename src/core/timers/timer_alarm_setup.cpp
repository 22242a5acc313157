// Taking and giving back the SIGALRM handler of an alarm-driven default
// pool.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>

#include "core/os/os_alloc.h"
#include "core/signals/signal_registry.h"
#include "core/timers/timers.h"

namespace {

// The registered form of the driver. Being one function, a second context
// that asks for the alarm is refused by the registry.
void sltmdfh(int32_t, void*) { sltmdf(); }

}  // namespace

extern "C" int32_t sltmini(slerc* err, ltmctx* ctx, sltmosr** osr) {
  slseti(err);
  *osr = nullptr;
  sltmosr* rec = static_cast<sltmosr*>(slalloc(sizeof(sltmosr)));
  if (rec == nullptr) {
    if (err != nullptr) {
      err->slercoer = LTM_NOMEM;
      err->slercerrno = ENOMEM;
    }
    return LTM_NOMEM;
  }
  *rec = sltmosr{};
  // Registered before sltmst names the context: a refused second context
  // must leave SIGALRM driving the first.
  const int32_t id = sslssreghdlr(nullptr, SIGALRM, sltmdfh, nullptr, 0);
  if (id < 0) {
    free(rec);
    if (err != nullptr) err->slercoer = LTM_OSERR;
    return LTM_OSERR;
  }
  rec->hid_sltmosr = id;
  sltmst = ctx;
  *osr = rec;
  return 0;
}

extern "C" int32_t sltmdei(slerc* err, ltmctx* ctx, sltmosr* osr) {
  slseti(err);
  if (osr == nullptr) return 0;
  // No driver may start on a context that is going away; unregistering
  // also cancels the handler's alarm.
  if (sltmst == ctx) sltmst = nullptr;
  sslssunreghdlr(nullptr, SIGALRM, osr->hid_sltmosr);
  free(osr);
  return 0;
}
