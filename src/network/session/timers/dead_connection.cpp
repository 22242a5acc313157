// Broken-pipe signals and dead-connection timers. A write to a connection
// the peer has closed must come back as an error, not end the process, so
// SIGPIPE is ignored while the layer has no handler of its own for it.
// The periodic probe of idle connections needs the timer service's
// per-connection timers, which are not set up here yet: a connection asked
// to detect dead peers goes on without detection, as it does when its
// timer cannot be created.
#include <signal.h>

#include "network/session/timers/dead_connection.h"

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

int nssgign(int type, int sig) {
  if (type == NSSG_SIGPIPE && sig == SIGPIPE) {
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, nullptr);
  }
  return 0;
}

int nstimstart(nsgbu *, nsctx *) { return -1; }

void nstimclear(nsgbu *, nsctx *ctx) {
  if (ctx != nullptr) ctx->nsctxtim = nullptr;
}

}  // extern "C"
