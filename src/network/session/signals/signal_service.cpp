// The signals the session layer handles. A write to a connection the peer
// has closed must come back as an error, not end the process, so SIGPIPE
// is ignored while the layer has no handler of its own for it.
#include <signal.h>

#include "network/session/signals/session_signals.h"

extern "C" {

int snssgsig(int type) {
  switch (type) {
    case NSSG_SIGIO: return SIGIO;
    case NSSG_SIGPIPE: return SIGPIPE;
    case NSSG_SIGURG: return SIGURG;
    default: return 0;
  }
}

intptr_t snssggethdl(int sig) {
  struct sigaction old{};
  if (sigaction(sig, nullptr, &old) != 0) return -1;
  return reinterpret_cast<intptr_t>(old.sa_handler);
}

int32_t nssgign(int32_t type, int32_t sig) {
  if (type == NSSG_SIGPIPE && sig == SIGPIPE) {
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, nullptr);
  }
  return 0;
}

}  // extern "C"
