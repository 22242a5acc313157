// The registry's process-wide state and the small helpers its files share.
// Nothing here calls the allocator: the SIGALRM path uses these helpers.
#ifndef MORVEX_CORE_SIGNALS_SIGNAL_REGISTRY_INTERNAL_H
#define MORVEX_CORE_SIGNALS_SIGNAL_REGISTRY_INTERNAL_H

#include <signal.h>
#include <stdint.h>

#include "core/signals/signal_registry.h"

// One record per signal 1 to 31 (index 0 has no signal).
extern sslsssig sslssglobuf[SSLSS_MAXSIG + 1];
// The alarm queue, sorted by expiry, between its head and tail sentinels.
extern sslsstmr sslsshdtm;
extern sslsstmr sslsstltm;
// Spare alarm records between the free list's head and tail sentinels. The
// registry keeps one record for every registered SIGALRM handler, queued or
// spare, so that setting an alarm never needs new memory.
extern sslsstmr sslsshft;
extern sslsstmr sslsstft;

// 1 once the first registration has set up the records.
extern int sslssready;

// Sets up the 31 records and the two alarm lists once.
void sslssinitall(void);

// Whether sig names a signal of the registry.
inline bool sslssvalid(int32_t sig) { return sig >= 1 && sig <= SSLSS_MAXSIG; }

// Blocks the signals of `set` (added to the current mask), saving the old
// mask; sslssrestore puts the saved mask back. Restoring rather than
// unblocking keeps a signal blocked for a caller that already had it
// blocked, such as a handler of that very signal.
void sslssblock(const sigset_t* set, sigset_t* old);
void sslssblock1(int32_t sig, sigset_t* old);
void sslssrestore(const sigset_t* old);

// The handler node of sig with this id, or null.
sslsshnd* sslssfind(int32_t sig, int32_t id);
// The same for an operation on a handler: null with the record filled for
// a bad signal (21110) or an unknown id (21114).
sslsshnd* sslsslookup(slerc* err, int32_t sig, int32_t id);

// Whether the list of sig holds a handler in a state other than disabled.
bool sslssanyenabled(int32_t sig);

// The dispatcher the registry installs for sig.
sslsigfn sslssdispatcher(int32_t sig);

// Fills the record for a failure with two words of extra information.
void sslsserr(slerc* err, int32_t number, uint32_t w0, uint32_t w1);
// The same with a function pointer split over the second and third words
// (the pointer is wider than one word).
void sslsserrfn(slerc* err, int32_t number, int32_t sig, sslssfn fn);

// Doubly linked list steps of the alarm records.
void sslsstmrunlink(sslsstmr* t);
void sslsstmrlinkafter(sslsstmr* t, sslsstmr* after);

// The queued alarm of a SIGALRM handler, or null.
sslsstmr* sslssalarmof(const sslsshnd* h);

#endif  // MORVEX_CORE_SIGNALS_SIGNAL_REGISTRY_INTERNAL_H
