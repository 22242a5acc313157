// Timer lists: the timer context of the global, its lists, insertion by
// expiry and the driver that runs what is due.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/errors/error_stack.h"
#include "network/common/timers/network_timers.h"
#include "network/common/utils/network_utils.h"

namespace {

// The group value and flags of a context created on demand.
constexpr uint32_t kDefaultGroup = 10;

nltmctx *timer_context(nlstdgd *gd) { return static_cast<nltmctx *>(gd->nlsgdnltm); }

void *zeroed(size_t size) {
  void *p = slalloc(size);
  if (p != nullptr) memset(p, 0, size);
  return p;
}

// Whether a is due before b on the wrapping clock.
bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// The critical section around a change of a list, when the alarm service
// runs: the handler must not see a half-linked list.
void enter(nltmctx *ctx) {
  if (ctx->state_nltmctx != nullptr) snltmti(nullptr, nullptr, ctx->state_nltmctx, 0);
}
void leave(nltmctx *ctx) {
  if (ctx->state_nltmctx != nullptr) snltmti(nullptr, nullptr, ctx->state_nltmctx, 1);
}

// Arms the system timer for a list that arms; a refusal is recorded and
// its code returned.
int32_t arm(nlstdgd *gd, const nltmlst *list, uint32_t delay) {
  if ((list->flags_nltmlst & NLTMLST_NOARM) != 0) return 0;
  slerc err;
  const int32_t rc = snltmarm(&err, gd, nullptr, delay);
  return rc == 0 ? 0 : nltmper(gd, rc, &err);
}

}  // namespace

extern "C" {

int32_t nltmper(nlstdgd *gd, int32_t code, slerc *err) {
  nlercx *cx = gd != nullptr ? gd->nlsgdnsc : nullptr;
  if (err != nullptr)
    nlerrsc(cx, 1, err);
  else
    nlerrec(cx, 1, code, 0);
  return code;
}

int32_t nltmini(nlstdgd *gd, uint32_t group, uint32_t flags) {
  if (gd->nlsgdnltm != nullptr) return 0;
  auto *ctx = static_cast<nltmctx *>(zeroed(sizeof(nltmctx)));
  auto *list = static_cast<nltmlst *>(zeroed(sizeof(nltmlst)));
  if (ctx == nullptr || list == nullptr) {
    free(ctx);
    free(list);
    return nltmper(gd, NLTM_NOMEM, nullptr);
  }
  // Without the alarm service nobody catches SIGALRM: the first list then
  // must never arm the system timer, or its expiry would end the process.
  list->flags_nltmlst = flags & NLTMLST_NOARM;
  list->group_nltmlst = group;
  ctx->first_nltmctx = list;
  ctx->last_nltmctx = list;
  if ((flags & NLTMLST_NOARM) == 0) {
    slerc err;
    if (snltmini(&err, gd, &ctx->state_nltmctx) != 0) {
      free(list);
      free(ctx);
      return nltmper(gd, NLTM_NOMEM, nullptr);
    }
  }
  gd->nlsgdnltm = ctx;
  return 0;
}

int32_t nltmnpl(nlstdgd *gd, uint32_t group, nltmlst **out) {
  if (gd->nlsgdnltm == nullptr) {
    const int32_t rc = nltmini(gd, kDefaultGroup, 0);
    if (rc != 0) return rc;
  }
  nltmctx *ctx = timer_context(gd);
  auto *list = static_cast<nltmlst *>(zeroed(sizeof(nltmlst)));
  if (list == nullptr) return nltmper(gd, NLTM_NOMEM, nullptr);
  list->group_nltmlst = group;
  enter(ctx);
  ctx->last_nltmctx->next_nltmlst = list;
  ctx->last_nltmctx = list;
  leave(ctx);
  if (out != nullptr) *out = list;
  return 0;
}

int32_t nltmdrv(nlstdgd *gd, uint32_t *next, uint32_t *count) {
  if (gd->nlsgdnltm == nullptr) {
    const int32_t rc = nltmini(gd, kDefaultGroup, 0);
    if (rc != 0) return rc;
  }
  return nltmdvp(gd, timer_context(gd)->first_nltmctx, next, count);
}

int32_t nltmdvp(nlstdgd *gd, nltmlst *list, uint32_t *next, uint32_t *count) {
  uint32_t ran = 0;
  uint32_t delay = 0;
  if (count != nullptr) *count = 0;
  if (next != nullptr) *next = 0;
  nltmctx *ctx = timer_context(gd);
  if (ctx == nullptr || list == nullptr) return nltmper(gd, NLTM_NOCONTEXT, nullptr);

  enter(ctx);
  uint32_t now = 0;
  while (list->head_nltmlst != nullptr) {
    nltm *t = list->head_nltmlst;
    now = snltmgcs(nullptr);
    if (before(now, t->expire_nltm)) break;
    nltmrml(list, t);
    ++ran;
    t->func_nltm(gd, t->fctx_nltm, t, now, t->groupid_nltm);
  }
  if (list->head_nltmlst != nullptr) {
    // A remaining timer is never "due in 0": that would read as "none".
    const int32_t left = static_cast<int32_t>(list->head_nltmlst->expire_nltm - now);
    delay = left > 0 ? static_cast<uint32_t>(left) : 1u;
  }
  const int32_t rc = arm(gd, list, delay);
  leave(ctx);
  if (count != nullptr) *count = ran;
  if (next != nullptr) *next = delay;
  return rc;
}

void nltmrml(nltmlst *list, nltm *timer) {
  if (timer->nxt_nltm != nullptr) timer->nxt_nltm->prv_nltm = timer->prv_nltm;
  if (timer->prv_nltm != nullptr)
    timer->prv_nltm->nxt_nltm = timer->nxt_nltm;
  else if (list->head_nltmlst == timer)
    list->head_nltmlst = timer->nxt_nltm;
  timer->prv_nltm = nullptr;
  timer->nxt_nltm = nullptr;
  timer->flags_nltm &= ~NLTM_LINKED;
}

int32_t nltmins(nlstdgd *gd, nltmlst *list, nltm *timer, uint32_t delay) {
  nltmctx *ctx = timer_context(gd);
  if (ctx == nullptr || list == nullptr) return nltmper(gd, NLTM_NOCONTEXT, nullptr);
  enter(ctx);
  if ((timer->flags_nltm & NLTM_LINKED) != 0) nltmrml(list, timer);
  timer->expire_nltm = snltmgcs(nullptr) + delay;
  // After every timer due no later, so that equal expiries keep the order
  // in which they were inserted.
  nltm *prev = nullptr;
  nltm *cur = list->head_nltmlst;
  while (cur != nullptr && !before(timer->expire_nltm, cur->expire_nltm)) {
    prev = cur;
    cur = cur->nxt_nltm;
  }
  timer->prv_nltm = prev;
  timer->nxt_nltm = cur;
  if (cur != nullptr) cur->prv_nltm = timer;
  if (prev != nullptr)
    prev->nxt_nltm = timer;
  else
    list->head_nltmlst = timer;
  timer->flags_nltm |= NLTM_LINKED;
  int32_t rc = 0;
  if (prev == nullptr) rc = arm(gd, list, delay != 0 ? delay : 1u);
  leave(ctx);
  return rc;
}

}  // extern "C"
