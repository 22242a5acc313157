// The registry's process-wide records and the helpers every part of it
// shares: signal blocking, handler lookup, list steps and error records.
#include <signal.h>
#include <stdint.h>
#include <string.h>

#include "core/signals/signal_registry_internal.h"

// Keeps the registry's shared state as doubly linked lists between sentinels: handler nodes per
// signal, queued alarms and spare alarm records. sslssinitall joins each pair of sentinels and
// must run before a list is walked or changed, because the zeroed globals start with null links.
// sslssfind checks sslssready for itself; sslssanyenabled, sslssalarmof and the link steps rely on
// their caller.
sslsssig sslssglobuf[SSLSS_MAXSIG + 1];
sslsstmr sslsshdtm;
sslsstmr sslsstltm;
sslsstmr sslsshft;
sslsstmr sslsstft;
int sslssready = 0;

void sslssinitall(void) {
  // Running the setup again would empty the lists and lose the registered handlers.
  if (sslssready) return;
  for (int sig = 1; sig <= SSLSS_MAXSIG; ++sig) {
    sslsssig* s = &sslssglobuf[sig];
    memset(s, 0, sizeof *s);
    s->head_sslsssig.next_sslsshnd = &s->tail_sslsssig;
    s->tail_sslsssig.prev_sslsshnd = &s->head_sslsssig;
    s->head_sslsssig.id_sslsshnd = -1;
    s->tail_sslsssig.id_sslsshnd = -1;
  }
  sslsshdtm = sslsstmr{};
  sslsstltm = sslsstmr{};
  sslsshdtm.next_sslsstmr = &sslsstltm;
  sslsstltm.prev_sslsstmr = &sslsshdtm;
  sslsshft = sslsstmr{};
  sslsstft = sslsstmr{};
  sslsshft.next_sslsstmr = &sslsstft;
  sslsstft.prev_sslsstmr = &sslsshft;
  sslssready = 1;
}

void sslssblock(const sigset_t* set, sigset_t* old) { sigprocmask(SIG_BLOCK, set, old); }

void sslssblock1(int32_t sig, sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sslssblock(&set, old);
}

void sslssrestore(const sigset_t* old) { sigprocmask(SIG_SETMASK, old, nullptr); }

sslsshnd* sslssfind(int32_t sig, int32_t id) {
  if (!sslssready || !sslssvalid(sig)) return nullptr;
  for (sslsshnd* h = sslssglobuf[sig].head_sslsssig.next_sslsshnd; h->next_sslsshnd != nullptr;
       h = h->next_sslsshnd) {
    if (h->id_sslsshnd == id) return h;
  }
  return nullptr;
}

sslsshnd* sslsslookup(slerc* err, int32_t sig, int32_t id) {
  if (!sslssvalid(sig)) {
    sslsserr(err, SLERC_SIG_BAD, static_cast<uint32_t>(sig), SSLSS_MAXSIG);
    return nullptr;
  }
  // The lookup also gives null before sslssinitall has run, so that case is reported as an unknown
  // id too.
  sslsshnd* node = sslssfind(sig, id);
  if (node == nullptr) {
    sslsserr(err, SLERC_SIG_NO_ID, static_cast<uint32_t>(sig), static_cast<uint32_t>(id));
  }
  return node;
}

bool sslssanyenabled(int32_t sig) {
  for (sslsshnd* h = sslssglobuf[sig].head_sslsssig.next_sslsshnd; h->next_sslsshnd != nullptr;
       h = h->next_sslsshnd) {
    // A held handler counts as enabled, since its signal must still arrive to be remembered.
    if (h->state_sslsshnd != SSLSS_DISABLED) return true;
  }
  return false;
}

sslsigfn sslssdispatcher(int32_t sig) { return sig == SIGALRM ? sslsstehdlr : sslsshandler; }

void sslsserr(slerc* err, int32_t number, uint32_t w0, uint32_t w1) {
  if (err == nullptr) return;
  err->slercoer = number;
  err->slercose[0] = w0;
  err->slercose[1] = w1;
}

void sslsserrfn(slerc* err, int32_t number, int32_t sig, sslssfn fn) {
  // Widened to 64 bits so that the shift by 32 is defined for narrower pointers too. For example,
  // 0x00007f1234567890 puts 0x34567890 in slercose[1] and 0x00007f12 in slercose[2].
  const uint64_t word = reinterpret_cast<uintptr_t>(fn);
  sslsserr(err, number, static_cast<uint32_t>(sig), static_cast<uint32_t>(word));
  if (err != nullptr) err->slercose[2] = static_cast<uint32_t>(word >> 32);
}

void sslsstmrunlink(sslsstmr* t) {
  // The record must be in a list: both neighbours are dereferenced, and the links are null after
  // the first unlink.
  t->prev_sslsstmr->next_sslsstmr = t->next_sslsstmr;
  t->next_sslsstmr->prev_sslsstmr = t->prev_sslsstmr;
  t->next_sslsstmr = nullptr;
  t->prev_sslsstmr = nullptr;
}

void sslsstmrlinkafter(sslsstmr* t, sslsstmr* after) {
  t->prev_sslsstmr = after;
  t->next_sslsstmr = after->next_sslsstmr;
  // The old successor is reached through after, so this must precede the next line's overwrite.
  after->next_sslsstmr->prev_sslsstmr = t;
  after->next_sslsstmr = t;
}

sslsstmr* sslssalarmof(const sslsshnd* h) {
  for (sslsstmr* t = sslsshdtm.next_sslsstmr; t != &sslsstltm; t = t->next_sslsstmr) {
    if (t->hnd_sslsstmr == h) return t;
  }
  return nullptr;
}
