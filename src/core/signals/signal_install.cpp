// Installing a disposition with the mask and flags every layer expects.
#include <signal.h>
#include <string.h>

#include "core/signals/signal_registry.h"

namespace {

// Signals left deliverable while a handler runs: the faults that cannot
// wait, and SIGABRT.
constexpr int kNeverBlocked[] = {SIGILL, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ, SIGABRT};

}  // namespace

extern "C" sslsigfn sslcsig(int32_t sig, sslsigfn handler) {
  struct sigaction act;
  struct sigaction old;
  memset(&act, 0, sizeof act);
  memset(&old, 0, sizeof old);
  act.sa_handler = handler;
  act.sa_flags = SA_RESTART;
  sigfillset(&act.sa_mask);
  for (int s : kNeverBlocked) sigdelset(&act.sa_mask, s);
  if (sigaction(sig, &act, &old) != 0) return SSLSIG_ERR;
  return old.sa_handler;
}
