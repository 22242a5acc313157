// The alarm clock: many alarms, one real-time interval timer. The queue is
// sorted by expiry and the timer is armed for its first alarm.
//
// Handlers set, move and cancel their alarms from signal context, so this
// file calls no allocator and takes no lock: every alarm record already
// exists (one comes with each SIGALRM handler) and moves between the queue
// and the free list.
#include <errno.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include "core/signals/signal_registry_internal.h"

namespace {

// Whole seconds of the first reading, the origin of sslssgettime.
uint32_t sslssorigin = 0;
volatile sig_atomic_t sslsshaveorigin = 0;

bool queue_empty() { return sslsshdtm.next_sslsstmr == &sslsstltm; }

// Delay in centiseconds; a delay below one centisecond but not zero counts
// as one.
uint32_t centiseconds(const sslssdly* d) {
  uint32_t cs = d->sec_sslssdly * 100u + d->usec_sslssdly / 10000u;
  if (cs == 0 && d->usec_sslssdly != 0) cs = 1;
  return cs;
}

// Queues t after every alarm whose expiry is not later than its own, so
// alarms of equal expiry keep the order in which they were set.
void enqueue(sslsstmr* t) {
  sslsstmr* after = &sslsshdtm;
  while (after->next_sslsstmr != &sslsstltm && after->next_sslsstmr->exp_sslsstmr <= t->exp_sslsstmr) {
    after = after->next_sslsstmr;
  }
  sslsstmrlinkafter(t, after);
}

int32_t fail_timer(slerc* err, const sigset_t* old) {
  const int saved = errno;
  sslsserr(err, SLERC_SIG_TIMER, 0, 0);
  if (err != nullptr) err->slercerrno = saved;
  sslssrestore(old);
  return -1;
}

}  // namespace

extern "C" uint32_t sslssgettime(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  const uint32_t sec = static_cast<uint32_t>(ts.tv_sec);
  if (!sslsshaveorigin) {
    sslssorigin = sec;
    sslsshaveorigin = 1;
  }
  return (sec - sslssorigin) * 100u + static_cast<uint32_t>(ts.tv_nsec / 10000000);
}

extern "C" int32_t sslssarm(uint32_t cs) {
  struct itimerval it = {};
  it.it_value.tv_sec = cs / 100u;
  it.it_value.tv_usec = static_cast<suseconds_t>((cs % 100u) * 10000u);
  return setitimer(ITIMER_REAL, &it, nullptr);
}

extern "C" int32_t sslssalck(slerc* err, int32_t id, const sslssdly* delay) {
  slseti(err);
  const sslssdly none = {0, 0};
  const uint32_t cs = centiseconds(delay != nullptr ? delay : &none);
  if (!sslssready) {
    // No handler was ever registered: nothing to cancel, nobody to wake.
    if (cs == 0) return 0;
    sslsserr(err, SLERC_SIG_NO_ID, SIGALRM, static_cast<uint32_t>(id));
    return -1;
  }

  sigset_t old;
  sslssblock1(SIGALRM, &old);
  sslsshnd* node = sslssfind(SIGALRM, id);
  sslsstmr* rec = node != nullptr ? sslssalarmof(node) : nullptr;
  const bool was_first = rec != nullptr && rec == sslsshdtm.next_sslsstmr;
  if (rec != nullptr) sslsstmrunlink(rec);

  if (cs == 0) {
    if (rec != nullptr) sslsstmrlinkafter(rec, &sslsshft);
    if (queue_empty()) {
      if (sslssarm(0) != 0) return fail_timer(err, &old);
    } else if (was_first) {
      const uint32_t now = sslssgettime();
      const uint32_t exp = sslsshdtm.next_sslsstmr->exp_sslsstmr;
      if (now < exp && sslssarm(exp - now) != 0) return fail_timer(err, &old);
    }
    sslssrestore(&old);
    return 0;
  }

  if (node == nullptr) {
    sslsserr(err, SLERC_SIG_NO_ID, SIGALRM, static_cast<uint32_t>(id));
    sslssrestore(&old);
    return -1;
  }
  if (rec == nullptr) {
    if (sslsshft.next_sslsstmr == &sslsstft) {
      // Cannot happen while every handler brings its record; refuse rather
      // than allocate in what may be signal context.
      sslsserr(err, SLERC_SIG_NOMEM, SIGALRM, static_cast<uint32_t>(id));
      sslssrestore(&old);
      return -1;
    }
    rec = sslsshft.next_sslsstmr;
    sslsstmrunlink(rec);
  }
  rec->hnd_sslsstmr = node;
  rec->primary_sslsstmr = sslssglobuf[SIGALRM].primary_sslsssig == id + 1 ? 1 : 0;
  rec->exp_sslsstmr = sslssgettime() + cs;
  enqueue(rec);
  if (rec == sslsshdtm.next_sslsstmr && sslssarm(cs) != 0) return fail_timer(err, &old);
  sslssrestore(&old);
  return 0;
}
