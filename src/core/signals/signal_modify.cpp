// Disabling, enabling, holding and releasing a handler. Timers hold and
// release their SIGALRM handler around every change of their queue, also
// from inside an expiry function, so this path allocates nothing.
#include <signal.h>

#include "core/signals/signal_registry_internal.h"

extern "C" int32_t sslssmodhdlr(slerc* err, int32_t sig, int32_t id, int32_t op) {
  slseti(err);
  sslsshnd* node = sslsslookup(err, sig, id);
  if (node == nullptr) return -1;
  if (op < SSLSS_DISABLE || op > SSLSS_RELEASE) {
    sslsserr(err, SLERC_SIG_OP, static_cast<uint32_t>(sig), static_cast<uint32_t>(op));
    return -1;
  }
  sigset_t old;
  sslssblock1(sig, &old);
  switch (op) {
    case SSLSS_DISABLE:
      node->state_sslsshnd = SSLSS_DISABLED;
      if (!sslssanyenabled(sig)) sslcsig(sig, SSLSIG_IGN);
      break;
    case SSLSS_ENABLE:
      if (!sslssanyenabled(sig)) sslcsig(sig, sslssdispatcher(sig));
      node->state_sslsshnd = SSLSS_ACTIVE;
      break;
    case SSLSS_HOLD:
      node->state_sslsshnd = SSLSS_HELD;
      break;
    default:  // SSLSS_RELEASE
      node->state_sslsshnd = SSLSS_ACTIVE;
      if (node->pend_sslsshnd) {
        // Delivered as the dispatcher would: with the signal still blocked,
        // so that it cannot run the handler a second time meanwhile.
        node->pend_sslsshnd = 0;
        node->fn_sslsshnd(sig, node->ctx_sslsshnd);
      }
      break;
  }
  sslssrestore(&old);
  return 0;
}

extern "C" int32_t sslssdefer(int32_t id) {
  sslsshnd* node = sslssfind(SIGALRM, id);
  if (node == nullptr || node->state_sslsshnd != SSLSS_HELD) return 0;
  node->pend_sslsshnd = 1;
  return 1;
}
