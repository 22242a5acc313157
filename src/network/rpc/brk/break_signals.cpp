// The break channel's signal layer: the process-wide handlers of SIGINT and
// SIGIO, an installation count per signal, the callback the handler runs,
// the SIGIO handler that was in place before ours (chained after it) and the
// endpoint the handlers reach.
//
// Everything the handler reads is an atomic, so that the handler and the
// code installing or removing it never race; the handler itself calls only
// async-signal-safe functions (through the callback: sendto, poll,
// recvfrom).
#include <errno.h>
#include <signal.h>
#include <string.h>

#include <atomic>

#include "core/signals/signal_registry.h"
#include "network/rpc/brk/break_channel.h"

namespace {

// Installations per signal number (0 or 1).
std::atomic<int32_t> g_count[NCRSSG_MAXSIG + 1];
// The callback the handler runs.
std::atomic<ncrssgfn> g_callback{nullptr};
// The endpoint the callback works on.
std::atomic<ncrosbg *> g_endpoint{nullptr};

// What was installed for a signal before us, to chain to (SIGIO) and to
// give back when ours is removed. Written only while our handler is not
// installed for that signal; the handler reads the chain through atomics.
struct previous {
  struct sigaction act;
  std::atomic<uintptr_t> chain;  // a handler to call after ours, or 0
  std::atomic<int> siginfo;      // the chained handler takes (sig, info, context)
};
previous g_previous[NCRSSG_MAXSIG + 1];

bool foreign(const struct sigaction &a) {
  if ((a.sa_flags & SA_SIGINFO) != 0) return a.sa_sigaction != nullptr;
  return a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

// The signal of a kind and number, or 0 for a refusal.
int32_t signal_of(int32_t kind, int32_t sig) {
  if (sig == 0) sig = sncrssgsig(kind);
  if (sig <= 0 || sig > NCRSSG_MAXSIG) return 0;
  if (kind != NCRSSG_IO && kind != NCRSSG_INT) return 0;
  return sig;
}

// Operating-system side: install our handler, put back what was there.
int32_t sncrssgins(int32_t sig) {
  return sslcsig(sig, sncrssgih) == SSLSIG_ERR ? -1 : 0;
}

int32_t sncrssgdfl(int32_t sig) {
  previous &p = g_previous[sig];
  p.chain.store(0);
  return sigaction(sig, &p.act, nullptr) == 0 ? 0 : -1;
}

int32_t sncrssgign(int32_t sig) { return sslcsig(sig, SSLSIG_IGN) == SSLSIG_ERR ? -1 : 0; }

}  // namespace

extern "C" {

int32_t sncrssgsig(int32_t kind) {
  switch (kind) {
    case NCRSSG_IO: return SIGIO;
    case NCRSSG_INT: return SIGINT;
    default: return 0;
  }
}

void sncrssgih(int sig) {
  const int saved = errno;
  const ncrssgfn fn = g_callback.load();
  if (fn != nullptr) fn(sig);
  if (sig == SIGIO) {
    const uintptr_t chain = g_previous[sig].chain.load();
    if (chain != 0) {
      if (g_previous[sig].siginfo.load() != 0) {
        // Installed for (sig, info, context): it gets a record that names
        // the signal, as ours was installed without one.
        siginfo_t info;
        memset(&info, 0, sizeof info);
        info.si_signo = sig;
        reinterpret_cast<void (*)(int, siginfo_t *, void *)>(chain)(sig, &info, nullptr);
      } else {
        reinterpret_cast<void (*)(int)>(chain)(sig);
      }
    }
  }
  errno = saved;
}

int32_t ncrssgtst(int32_t kind, int32_t sig) { return signal_of(kind, sig) == 0 ? 1 : 0; }

int32_t ncrssgset(int32_t kind, int32_t sig, ncrssgfn callback) {
  sig = signal_of(kind, sig);
  if (sig == 0) return NCRSSG_E_KIND;
  if (g_count[sig].load() != 0) return 0;
  previous &p = g_previous[sig];
  struct sigaction old;
  memset(&old, 0, sizeof old);
  if (sigaction(sig, nullptr, &old) != 0) return NCRSSG_E_SYSTEM;
  // An interrupt handler of the application's own stays the application's:
  // it is never displaced, not even for a moment.
  if (sig == SIGINT && foreign(old)) return NCRSSG_E_OWNED;
  p.act = old;
  p.siginfo.store((old.sa_flags & SA_SIGINFO) != 0 ? 1 : 0);
  uintptr_t chain = 0;
  if (foreign(old))
    chain = (old.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<uintptr_t>(old.sa_sigaction)
                                             : reinterpret_cast<uintptr_t>(old.sa_handler);
  p.chain.store(chain);
  if (callback != nullptr) g_callback.store(callback);
  if (sncrssgins(sig) != 0) {
    p.chain.store(0);
    return NCRSSG_E_SYSTEM;
  }
  g_count[sig].store(1);
  return 0;
}

int32_t ncrssgdfl(int32_t kind, int32_t sig) {
  sig = signal_of(kind, sig);
  if (sig == 0) return NCRSSG_E_KIND;
  if (g_count[sig].load() == 0) return 0;
  // What was there before comes back: a chained SIGIO handler, or the
  // default or "ignore" disposition the process had.
  const int32_t rc = sncrssgdfl(sig) == 0 ? 0 : NCRSSG_E_SYSTEM;
  g_count[sig].store(0);
  return rc;
}

int32_t ncrssgign(int32_t kind, int32_t sig) {
  sig = signal_of(kind, sig);
  if (sig == 0) return NCRSSG_E_KIND;
  return sncrssgign(sig) == 0 ? 0 : NCRSSG_E_SYSTEM;
}

int32_t ncrssghld(int32_t kind, int32_t sig) {
  return signal_of(kind, sig) == 0 ? NCRSSG_E_KIND : 0;
}

int32_t ncrssgrls(int32_t kind, int32_t sig) {
  return signal_of(kind, sig) == 0 ? NCRSSG_E_KIND : 0;
}

void ncrssgcbi(ncrosbg *sbg) {
  ncrosbg *none = nullptr;
  g_endpoint.compare_exchange_strong(none, sbg);
}

void ncrssgfcb(ncrosbg *sbg) {
  ncrosbg *mine = sbg;
  g_endpoint.compare_exchange_strong(mine, nullptr);
}

ncrosbg *ncrssg_endpoint(void) { return g_endpoint.load(); }

}  // extern "C"
