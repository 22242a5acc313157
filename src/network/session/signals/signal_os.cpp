// The operating-system side of the session layer's signals: signal numbers
// of the kinds, the one handler kept in the core signal registry, and the
// dispositions the system reports.
//
// The registry hands out a key per registration; it is kept per signal so
// that hold, release and withdrawal reach the very handler installed here.
#include <signal.h>

#include "core/signals/signal_registry.h"
#include "network/session/signals/signals_internal.h"

namespace {

// The function the handler calls, set by snssgset.
volatile snssgfn snssgcbf = nullptr;

// The handler as the registry calls it.
void snssghandler(int32_t sig, void *) {
  const snssgfn fn = snssgcbf;
  if (fn != nullptr) fn(sig);
}

bool known(int32_t sig, int32_t key) { return sig >= 1 && sig <= NSSG_MAXSIG && key >= 0; }

}  // namespace

extern "C" {

int snssgsig(int type) {
  switch (type) {
    case NSSG_SIGIO: return SIGIO;
    case NSSG_SIGPIPE: return SIGPIPE;
    case NSSG_SIGURG: return SIGURG;
    default: return 0;
  }
}

int32_t snssgset(int32_t sig, snssgfn function) {
  snssgcbf = function;
  return sslssreghdlr(nullptr, sig, snssghandler, nullptr, 0);
}

int32_t snssghld(int32_t sig, int32_t key) {
  if (!known(sig, key)) return -1;
  return sslssmodhdlr(nullptr, sig, key, SSLSS_HOLD);
}

int32_t snssgrls(int32_t sig, int32_t key) {
  if (!known(sig, key)) return -1;
  return sslssmodhdlr(nullptr, sig, key, SSLSS_RELEASE);
}

int32_t snssgign(int32_t sig, int32_t key) {
  int32_t rc = 0;
  if (known(sig, key)) rc = sslssunreghdlr(nullptr, sig, key);
  // A write to a connection the peer has closed must come back as an
  // error, not end the process. A handler someone else put in place
  // (another layer's or the application's) is left alone.
  if (sig == SIGPIPE && snssggethdl(SIGPIPE) == reinterpret_cast<intptr_t>(SIG_DFL) &&
      sslcsig(SIGPIPE, SSLSIG_IGN) == SSLSIG_ERR)
    rc = -1;
  return rc;
}

intptr_t snssggethdl(int sig) {
  struct sigaction old{};
  if (sigaction(sig, nullptr, &old) != 0) return -1;
  return reinterpret_cast<intptr_t>(old.sa_handler);
}

}  // extern "C"
