// The two dispatchers the registry installs. They run in signal context:
// they call no allocator, take no lock, and leave the signal mask and errno
// as they found them.
#include <errno.h>
#include <signal.h>

#include "core/signals/signal_registry_internal.h"

namespace {

// Blocks every signal that has a primary handler, except `sig`, so that
// no primary handler interrupts the walk of a list.
void block_primaries(int sig, sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int s = 1; s <= SSLSS_MAXSIG; ++s) {
    if (s != sig && sslssglobuf[s].primary_sslsssig != 0) sigaddset(&set, s);
  }
  sslssblock(&set, old);
}

// Calls an active handler, or remembers the signal for a held one.
void deliver(sslsshnd* h, int sig) {
  if (h->state_sslsshnd == SSLSS_ACTIVE) {
    h->fn_sslsshnd(sig, h->ctx_sslsshnd);
  } else if (h->state_sslsshnd == SSLSS_HELD) {
    h->pend_sslsshnd = 1;
  }
}

// The function the registry displaced, called when the signal was not one
// of ours to deliver; it may have reset the disposition, so ours goes back.
void call_displaced(int sig) {
  const sslsigfn fn = sslssglobuf[sig].displaced_sslsssig;
  if (fn == SSLSIG_DFL || fn == SSLSIG_IGN) return;
  fn(sig);
  sslcsig(sig, sslssdispatcher(sig));
}

}  // namespace

extern "C" void sslsshandler(int sig) {
  if (!sslssready || !sslssvalid(sig)) return;
  const int saved_errno = errno;
  sslsssig* s = &sslssglobuf[sig];
  sigset_t old;
  block_primaries(sig, &old);
  sslsshnd* primary = nullptr;
  sslsshnd* h = s->head_sslsssig.next_sslsshnd;
  while (h->next_sslsshnd != nullptr) {
    // A handler may remove itself: step on before calling it.
    sslsshnd* next = h->next_sslsshnd;
    if (s->primary_sslsssig == h->id_sslsshnd + 1) {
      primary = h;
    } else {
      deliver(h, sig);
    }
    h = next;
  }
  call_displaced(sig);
  sslssrestore(&old);
  if (primary != nullptr) deliver(primary, sig);
  errno = saved_errno;
}

extern "C" void sslsstehdlr(int sig) {
  if (!sslssready) return;
  const int saved_errno = errno;
  sigset_t old;
  block_primaries(SIGALRM, &old);
  const uint32_t now = sslssgettime();
  bool any_due = false;
  sslsshnd* primary = nullptr;
  for (;;) {
    sslsstmr* t = sslsshdtm.next_sslsstmr;
    if (t == &sslsstltm || now < t->exp_sslsstmr) break;
    any_due = true;
    // The record becomes a spare again; nothing is freed here.
    sslsstmrunlink(t);
    sslsstmrlinkafter(t, &sslsshft);
    sslsshnd* h = t->hnd_sslsstmr;
    if (h->state_sslsshnd == SSLSS_HELD) {
      h->pend_sslsshnd = 1;
    } else if (t->primary_sslsstmr) {
      primary = h;
    } else {
      deliver(h, sig);
    }
  }
  if (!any_due) call_displaced(SIGALRM);
  sslsstmr* first = sslsshdtm.next_sslsstmr;
  if (first != &sslsstltm) {
    const int32_t left = static_cast<int32_t>(first->exp_sslsstmr - now);
    sslssarm(left > 0 ? static_cast<uint32_t>(left) : 1u);
  }
  sslssrestore(&old);
  if (primary != nullptr) deliver(primary, sig);
  errno = saved_errno;
}
