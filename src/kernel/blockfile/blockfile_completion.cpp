// Collecting finished asynchronous requests and waiting for them. Nothing
// is ever in flight in this system (open files are synchronous only), so
// these calls find the lists empty; they keep the framework's completion
// loop sound all the same. The operating-system hooks for asynchronous I/O
// have nothing to do here.
#include <signal.h>
#include <stddef.h>
#include <sys/types.h>
#include <unistd.h>

#include "core/signals/signal_registry.h"
#include "kernel/blockfile/blockfile_internal.h"

namespace {

skgfrsb* status_of(skgfrlnk* l) {
  return reinterpret_cast<skgfrsb*>(reinterpret_cast<char*>(l) - offsetof(skgfrsb, skgfrsbpart) -
                                    offsetof(skgfrsbp, skgfrsblnk));
}

void unlink_one(skgfrlnk* l) {
  l->skgfrlnkprv->skgfrlnknxt = l->skgfrlnknxt;
  l->skgfrlnknxt->skgfrlnkprv = l->skgfrlnkprv;
  l->skgfrlnknxt = l;
  l->skgfrlnkprv = l;
}

// Takes a finished request off the list and counts it collected.
skgfrsb* collect(skgfrctx* ctx, skgfrlnk* l) {
  skgfrsb* sb = status_of(l);
  unlink_one(l);
  if (ctx->skgfrfin != 0) ctx->skgfrfin--;
  if (ctx->skgfrout != 0) ctx->skgfrout--;
  skgfriovp* owner = sb->skgfrsbpart.skgfrsbiov;
  if (owner != nullptr && owner->skgfriovout != 0) owner->skgfriovout--;
  sb->skgfrsbpart.skgfrsbcol++;
  return sb;
}

bool list_empty(const skgfrlnk* head) { return head->skgfrlnknxt == head; }

}  // namespace

extern "C" skgfrsb* skgfgiod(skgfrctx* ctx) {
  if (list_empty(&ctx->skgfrdone)) return nullptr;
  return collect(ctx, ctx->skgfrdone.skgfrlnknxt);
}

extern "C" void skgfrchk(skgfrctx* ctx, skgfrsb* sb) {
  skgfrlnk* want = &sb->skgfrsbpart.skgfrsblnk;
  for (skgfrlnk* l = ctx->skgfrdone.skgfrlnknxt; l != &ctx->skgfrdone; l = l->skgfrlnknxt) {
    if (l == want) {
      collect(ctx, l);
      return;
    }
  }
}

extern "C" int32_t skgfnxtio(slerc* err, skgfrctx* ctx, skgfrsb** out) {
  slseti(err);
  *out = skgfgiod(ctx);
  if (*out != nullptr) return 1;
  if (ctx->skgfrout == 0) return 2;
  if (skgfospo(err, ctx, 0) < 0) return 4;
  *out = skgfgiod(ctx);
  return 1;
}

extern "C" int32_t skgfrwat(slerc* err, skgfrctx* ctx, uint32_t count, skgfrsb** out,
                            int32_t* waitword) {
  slseti(err);
  *out = nullptr;
  if (waitword != nullptr) {
    if (ctx->skgfrsigio < 0) {
      const int32_t id = sslssreghdlr(err, SIGIO, skgfrsigio, ctx, 0);
      if (id < 0) return 4;
      ctx->skgfrsigio = id;
    } else if (sslssmodhdlr(err, SIGIO, ctx->skgfrsigio, SSLSS_ENABLE) != 0) {
      return 4;
    }
    *waitword = static_cast<int32_t>(getpid());
  }

  int32_t answer = 0;
  const uint32_t wanted = count < ctx->skgfrout ? count : ctx->skgfrout;
  const uint32_t need = wanted / 2 > 1 ? wanted / 2 : 1;
  while (ctx->skgfrfin < need && ctx->skgfrout != 0) {
    const int32_t polled = skgfospo(err, ctx, 1);
    if (polled < 0) {
      answer = polled == -2 ? 3 : 4;
      break;
    }
    // Nothing in flight can finish: waiting longer would never end.
    if (polled == 0 && list_empty(&ctx->skgfrflight)) break;
  }
  if (answer == 0) {
    *out = skgfgiod(ctx);
    answer = *out != nullptr ? 1 : 2;
  }

  if (waitword != nullptr) {
    *waitword = 0;
    slerc off;
    if (sslssmodhdlr(&off, SIGIO, ctx->skgfrsigio, SSLSS_DISABLE) != 0) {
      *err = off;
      answer = 4;
    }
  }
  return answer;
}

extern "C" void skgfrpst(slerc* err, skgfrctx* /*ctx*/, const int32_t* waitword) {
  slseti(err);
  if (waitword != nullptr && *waitword != 0) kill(static_cast<pid_t>(*waitword), SIGIO);
}

// Asynchronous events: none here. 0 nothing happened, 1 something finished,
// -1 a poll error, -2 interrupted.
extern "C" int32_t skgfospo(slerc* /*err*/, skgfrctx* /*ctx*/, uint32_t /*wait*/) { return 0; }

extern "C" void skgfrsigio(int32_t /*sig*/, void* /*ctx*/) {}

extern "C" void skgfrersr(slerc* /*err*/, skgfrctx* /*ctx*/, skgfriov* /*iov*/) {}

// The size of a raw device in bytes: not known here (0).
extern "C" int64_t skgfgrs(slerc* /*err*/, skgfrctx* /*ctx*/, int32_t /*fd*/) { return 0; }
