// Signals and alarms on behalf of the media-management interface. The
// interface asks to catch a signal; the layer registers its own handler
// with the core signal services, which share the signal with the other
// layers, and passes each delivery on to the interface's handler.
#include <signal.h>

#include "kernel/seqdev/seqdev_internal.h"

namespace {

bool is_function(sslsigfn handler) { return handler != SSLSIG_DFL && handler != SSLSIG_IGN; }

bool in_range(int32_t sig) { return sig >= 1 && sig < SKGFQ_SIGNALS; }

}  // namespace

int32_t skgfqsetsig(slerc* err, skgfqctx* ctx, int32_t sig, sslsigfn handler) {
  slseti(err);
  if (!in_range(sig)) {
    skgfseterr(err, SLERC_SIG_BAD, 0, static_cast<uint32_t>(sig), SSLSS_MAXSIG);
    return -1;
  }
  int32_t& reg = ctx->skgfqsigreg[sig];
  if (reg >= 0) {
    if (sslssunreghdlr(err, sig, reg) != 0) return -1;
    reg = -1;
  }
  // The handler is in place before the registration can deliver to it.
  ctx->skgfqsighdl[sig] = handler;
  if (is_function(handler)) {
    const int32_t id = sslssreghdlr(err, sig, skgfqhandler, ctx, 0);
    if (id < 0) {
      ctx->skgfqsighdl[sig] = SSLSIG_DFL;
      return -1;
    }
    reg = id;
  }
  return 0;
}

// The process's own user signals are not the interface's to take.
extern "C" sslsigfn sbrtsigset(int32_t sig, sslsigfn handler) {
  skgfqctx* ctx = skgfqctx_g;
  if (ctx == nullptr || !in_range(sig)) return SSLSIG_ERR;
  if ((sig == SIGUSR1 || sig == SIGUSR2) && is_function(handler)) return SSLSIG_ERR;
  const sslsigfn previous = ctx->skgfqsighdl[sig];
  slerc err;
  if (skgfqsetsig(&err, ctx, sig, handler) != 0) return SSLSIG_ERR;
  return previous;
}

extern "C" int32_t sbrtalarm(uint32_t seconds) {
  skgfqctx* ctx = skgfqctx_g;
  if (ctx == nullptr || ctx->skgfqsigreg[SIGALRM] < 0) return 0;
  const sslssdly delay = {seconds, 0};
  slerc err;
  sslssalck(&err, ctx->skgfqsigreg[SIGALRM], &delay);
  return 0;
}

extern "C" void skgfqhandler(int32_t sig, void* arg) {
  const skgfqctx* ctx = static_cast<const skgfqctx*>(arg);
  if (ctx == nullptr || !in_range(sig) || ctx->skgfqsigreg[sig] < 0) return;
  const sslsigfn handler = ctx->skgfqsighdl[sig];
  if (is_function(handler)) handler(sig);
}
