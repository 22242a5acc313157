// Registering and removing handlers. These are the only operations of the
// registry that take or give back memory: a handler node, and for SIGALRM
// one alarm record per handler, kept on the free list until the alarm clock
// needs it.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>

#include "core/os/os_alloc.h"
#include "core/signals/signal_registry_internal.h"

namespace {

bool registered(const sslsssig* s, sslssfn fn) {
  for (const sslsshnd* h = s->head_sslsssig.next_sslsshnd; h->next_sslsshnd != nullptr;
       h = h->next_sslsshnd) {
    if (h->fn_sslsshnd == fn) return true;
  }
  return false;
}

bool list_empty(const sslsssig* s) { return s->head_sslsssig.next_sslsshnd->next_sslsshnd == nullptr; }

void nomem(slerc* err, int32_t sig, sslssfn fn) {
  sslsserrfn(err, SLERC_SIG_NOMEM, sig, fn);
  if (err != nullptr) err->slercerrno = ENOMEM;
}

// Takes the signal over: installs the dispatcher and remembers what it
// displaced. A displaced function is kept for the dispatcher to call (an
// earlier one stays when the system had none); one that wants the
// three-argument form cannot be called without the system's signal
// information and is only put back. The whole disposition is kept to be
// put back when the last handler goes.
void take_over(sslsssig* s, int32_t sig) {
  struct sigaction prior;
  if (sigaction(sig, nullptr, &prior) != 0) return;
  if (sslcsig(sig, sslssdispatcher(sig)) == SSLSIG_ERR) return;
  s->prior_sslsssig = prior;
  const sslsigfn old = prior.sa_handler;
  if (!(prior.sa_flags & SA_SIGINFO) && old != SSLSIG_DFL && old != SSLSIG_IGN) {
    s->displaced_sslsssig = old;
  }
}

}  // namespace

extern "C" int32_t sslssreghdlr(slerc* err, int32_t sig, sslssfn fn, void* ctx, uint32_t flags) {
  slseti(err);
  sslssinitall();
  if (!sslssvalid(sig)) {
    sslsserr(err, SLERC_SIG_BAD, static_cast<uint32_t>(sig), SSLSS_MAXSIG);
    return -1;
  }
  sslsssig* s = &sslssglobuf[sig];
  if (s->exclusive_sslsssig) {
    sslsserrfn(err, SLERC_SIG_EXCLUSIVE, sig, fn);
    return -1;
  }
  if (flags & SSLSS_EXCLUSIVE) {
    if (!list_empty(s)) {
      sslsserrfn(err, SLERC_SIG_IN_USE, sig, fn);
      return -1;
    }
  }
  if ((flags & SSLSS_PRIMARY) && s->primary_sslsssig != 0) {
    sslsserrfn(err, SLERC_SIG_PRIMARY, sig, fn);
    return -1;
  }
  if (registered(s, fn)) {
    sslsserrfn(err, SLERC_SIG_TWICE, sig, fn);
    return -1;
  }

  // Memory first, so that a refusal changes nothing.
  sslsshnd* node = static_cast<sslsshnd*>(slalloc(sizeof(sslsshnd)));
  sslsstmr* spare = nullptr;
  if (node != nullptr && sig == SIGALRM) spare = static_cast<sslsstmr*>(slalloc(sizeof(sslsstmr)));
  if (node == nullptr || (sig == SIGALRM && spare == nullptr)) {
    free(node);
    nomem(err, sig, fn);
    return -1;
  }

  sigset_t old;
  sslssblock1(sig, &old);
  if (flags & SSLSS_EXCLUSIVE) s->exclusive_sslsssig = 1;
  if (list_empty(s)) take_over(s, sig);
  if (spare != nullptr) {
    *spare = sslsstmr{};
    sslsstmrlinkafter(spare, &sslsshft);
  }
  node->fn_sslsshnd = fn;
  node->ctx_sslsshnd = ctx;
  node->id_sslsshnd = s->nextid_sslsssig++;
  node->state_sslsshnd = SSLSS_ACTIVE;
  node->pend_sslsshnd = 0;
  // At the front: the newest handler is called first.
  node->prev_sslsshnd = &s->head_sslsssig;
  node->next_sslsshnd = s->head_sslsssig.next_sslsshnd;
  s->head_sslsssig.next_sslsshnd->prev_sslsshnd = node;
  s->head_sslsssig.next_sslsshnd = node;
  if (flags & SSLSS_PRIMARY) s->primary_sslsssig = node->id_sslsshnd + 1;
  const int32_t id = node->id_sslsshnd;
  sslssrestore(&old);
  return id;
}

extern "C" int32_t sslssunreghdlr(slerc* err, int32_t sig, int32_t id) {
  slseti(err);
  sslsshnd* node = sslsslookup(err, sig, id);
  if (node == nullptr) return -1;
  sslsssig* s = &sslssglobuf[sig];
  sigset_t old;
  sslssblock1(sig, &old);
  sslsstmr* spare = nullptr;
  if (sig == SIGALRM) {
    // The handler's alarm must not outlive it; a queued alarm is cancelled
    // (and the interval timer follows the queue), then one spare record,
    // the one this handler brought, leaves with it.
    if (sslssalarmof(node) != nullptr) {
      const sslssdly none = {0, 0};
      sslssalck(nullptr, id, &none);
    }
    if (sslsshft.next_sslsstmr != &sslsstft) {
      spare = sslsshft.next_sslsstmr;
      sslsstmrunlink(spare);
    }
  }
  s->exclusive_sslsssig = 0;
  if (s->primary_sslsssig == id + 1) s->primary_sslsssig = 0;
  node->prev_sslsshnd->next_sslsshnd = node->next_sslsshnd;
  node->next_sslsshnd->prev_sslsshnd = node->prev_sslsshnd;
  if (list_empty(s)) sigaction(sig, &s->prior_sslsssig, nullptr);
  sslssrestore(&old);
  free(node);
  free(spare);
  return 0;
}
