// The engine's messages: argument lists for the client's error and debug
// routines, and the receivers' access to them.
#include <cstdarg>
#include <cstring>

#include "core/format/formatter.h"
#include "core/messages/message_files.h"
#include "core/parser/parser_engine.h"

namespace {

// Most arguments a formatter list takes.
constexpr int32_t kMaxFormatArgs = 30;

// Builds a list of the (type, value) pairs of ap; null when memory fails
// (already raised).
pz5arl *pzmklist(pz5ctx *ctx, int32_t msg, va_list ap) {
  // The pairs are gathered here first because the size of the allocation depends on their number.
  pz5arg args[64];
  uint16_t n = 0;
  for (;;) {
    const int type = va_arg(ap, int);
    // A negative type ends the list before its value is read; pzrcov relies on this by passing -1
    // in the middle of a longer argument row.
    if (type < 0) break;
    const uintptr_t value = va_arg(ap, uintptr_t);
    // Pairs beyond the 64th are still read, to reach the end mark, but dropped.
    if (n < 64) args[n++] = pz5arg{static_cast<uint32_t>(type), value};
  }
  const size_t size = offsetof(pz5arl, args_pz5arl) + sizeof(pz5arg) * (n != 0 ? n : 1);
  auto *list = static_cast<pz5arl *>(pzalloc(ctx, size));
  if (list == nullptr) return nullptr;
  list->ctx_pz5arl = ctx;
  list->msg_pz5arl = static_cast<uint16_t>(msg);
  list->count_pz5arl = n;
  // Only the value words are copied. A text argument stays a pointer to the sender's text, which
  // has to live as long as the list is read.
  std::memcpy(list->args_pz5arl, args, sizeof(pz5arg) * n);
  // Counts the list as handed out until pz5arlfr takes it back.
  ctx->nargs_pz5ctx++;
  return list;
}

}  // namespace

// Sends message base plus num to the client's error routine. The list then belongs to that
// routine, which releases it with pz5arlfr; without a routine no list is built.
extern "C" void pzerrmsg(pz5ctx *ctx, int32_t num, pz5tok *tok, ...) {
  if (ctx->cb_pz5ctx.error_pz5cb == nullptr) return;
  const int32_t msg = ctx->msgbase_pz5ctx + num;
  va_list ap;
  va_start(ap, tok);
  pz5arl *list = pzmklist(ctx, msg, ap);
  va_end(ap);
  if (list != nullptr) ctx->cb_pz5ctx.error_pz5cb(ctx->uctx_pz5ctx, msg, 0, tok, list);
}

extern "C" void pzdbug(pz5ctx *ctx, int32_t event, ...) {
  if (ctx->debug_pz5ctx == 0 || ctx->cb_pz5ctx.debug_pz5cb == nullptr) return;
  // Events without a meaning of their own are sent as 4 with no arguments.
  const bool known = event >= 0 && event <= 23 && event != 4 && event != 16;
  // With a message base of 100, event 11 goes out as 111, and event 26, which pzrcov raises, as
  // 104.
  const int32_t ev = ctx->msgbase_pz5ctx + (known ? event : 4);
  va_list ap;
  va_start(ap, event);
  pz5arl *list;
  if (known) {
    list = pzmklist(ctx, ev, ap);
  } else {
    va_list none;
    va_copy(none, ap);
    while (va_arg(none, int) >= 0) (void)va_arg(none, uintptr_t);
    va_end(none);
    list = nullptr;
  }
  va_end(ap);
  if (!known) {
    // Built by hand, since pzmklist would take over the arguments that this event must not carry.
    // It is counted in the same way, so that pz5arlfr balances.
    auto *l = static_cast<pz5arl *>(pzalloc(ctx, sizeof(pz5arl)));
    if (l == nullptr) return;
    *l = pz5arl{ctx, static_cast<uint16_t>(ev), 0, {}};
    ctx->nargs_pz5ctx++;
    list = l;
  }
  if (list != nullptr) ctx->cb_pz5ctx.debug_pz5cb(ctx->uctx_pz5ctx, ev, 0, 0, list);
}

// The result doubles as the debug event number that pzdbact sends.
extern "C" int32_t pzrterrno(const pz5act *a) {
  switch (a->kind_pz5act) {
    case PZ5A_REDUCE: return 0;
    case PZ5A_SHIFT: return 1;
    case PZ5A_ACCEPT: return 2;
    default: return 3;
  }
}

// Has to run before the action is carried out, because the reduce case reads the stack with the
// rule's right side still on it.
extern "C" void pzdbact(pz5ctx *ctx, const pz5act *a, int32_t term) {
  const int32_t ev = pzrterrno(a);
  if (ev == 0) {
    const int32_t rule = a->target_pz5act;
    // The goto state depends on the entry under the right side: with top 7 and a rule of length 3,
    // that is entry 4. A right side reaching below the stack is reported with state -1.
    const int32_t below = ctx->top_pz5ctx - ctx->tabs_pz5ctx.rhsc_pz5tabs[rule];
    const int32_t to = below >= 0 ? pz5goto(ctx, pz5entry(ctx, below)->state_pz5ent,
                                            ctx->tabs_pz5ctx.lhsn_pz5tabs[rule])
                                  : -1;
    pzdbug(ctx, 0, PZ5ARG_TEXT, PZV(ctx->tabs_pz5ctx.yddb_pz5tabs[rule]), PZ5ARG_NUMBER,
           PZV(static_cast<intptr_t>(to)), -1);
  } else if (ev == 1) {
    pzdbug(ctx, 1, PZ5ARG_MESSAGE, PZV(ctx->tokmsg_pz5ctx + term), PZ5ARG_NUMBER,
           PZV(a->target_pz5act), -1);
  } else {
    pzdbug(ctx, ev, -1);
  }
}

extern "C" int32_t pz5arlgc(const pz5arl *list) { return list != nullptr ? list->count_pz5arl : 0; }

// Returns 0 on success and 1 for a bad index or a buffer that is too small. The type is stored
// before the size check, so a caller gets it even when the value does not fit.
extern "C" int32_t pz5arlge(const pz5arl *list, int32_t index, int32_t *type, int32_t *len,
                            void *buf, int32_t size) {
  if (list == nullptr || index < 0 || index >= list->count_pz5arl) return 1;
  const pz5arg &a = list->args_pz5arl[index];
  if (type != nullptr) *type = static_cast<int32_t>(a.type_pz5arg);
  if (a.type_pz5arg == PZ5ARG_TEXT) {
    const char *text = reinterpret_cast<const char *>(a.value_pz5arg);
    const size_t n = text != nullptr ? std::strlen(text) : 0;
    // The terminator needs room too: "abc" takes a size of 4, and the length reported is 3.
    if (buf == nullptr || size < 0 || n + 1 > static_cast<size_t>(size)) return 1;
    std::memcpy(buf, text != nullptr ? text : "", n + 1);
    if (len != nullptr) *len = static_cast<int32_t>(n);
  } else if (a.type_pz5arg == PZ5ARG_MESSAGE || a.type_pz5arg == PZ5ARG_NUMBER) {
    if (buf == nullptr || size < 4) return 1;
    // Narrowing through intptr_t keeps the sign, so the -1 state sent by pzdbact comes out as -1.
    const int32_t v = static_cast<int32_t>(static_cast<intptr_t>(a.value_pz5arg));
    std::memcpy(buf, &v, 4);
    if (len != nullptr) *len = 4;
  }
  return 0;
}

// Turns the list into a formatter list, with message arguments replaced by their texts. The source
// list is not released here.
extern "C" lsfdsc *pz5arlcl(const pz5arl *list, lmshd *msgs, lsfctx *fmt) {
  if (list == nullptr || fmt == nullptr) return nullptr;
  lslpd *pd = fmt->pd_lsfctx;
  auto dl = reinterpret_cast<lsfdsc *(*)(lsfctx *, ...)>(lslpdop(pd, LSFDL));
  auto di = reinterpret_cast<lsfdsc *(*)(lsfctx *, lsfdsc *, int32_t, ...)>(lslpdop(pd, LSFDI));
  if (dl == nullptr || di == nullptr) return nullptr;
  lsfdsc *d = dl(fmt, 0);
  if (d == nullptr) return nullptr;
  // Up to 30 arguments pass whole. With 31 or more, 29 are passed and the last place goes to the
  // "..." added after the loop.
  const int32_t n = list->count_pz5arl > kMaxFormatArgs ? kMaxFormatArgs - 1 : list->count_pz5arl;
  for (int32_t i = 0; i < n && d != nullptr; i++) {
    const pz5arg &a = list->args_pz5arl[i];
    if (a.type_pz5arg == PZ5ARG_TEXT) {
      d = di(fmt, d, -1, static_cast<int>(lwsfttxp), reinterpret_cast<const char *>(a.value_pz5arg), 0);
    } else if (a.type_pz5arg == PZ5ARG_MESSAGE) {
      // The text is read from the caller's copy: the handle's own buffer
      // is the next lookup's, in whatever thread shares the handle.
      char text[512];
      // Leaves an empty text when there is no message handle.
      text[0] = '\0';
      if (msgs != nullptr) lmsagbf(msgs, static_cast<uint32_t>(a.value_pz5arg), text, sizeof text);
      d = di(fmt, d, -1, static_cast<int>(lwsfttxp), text, 0);
    } else {
      int32_t v = static_cast<int32_t>(static_cast<intptr_t>(a.value_pz5arg));
      d = di(fmt, d, -1, static_cast<int>(lwsftewd), &v, 0);
    }
  }
  if (d != nullptr && list->count_pz5arl > kMaxFormatArgs)
    d = di(fmt, d, -1, static_cast<int>(lwsfttxp), "...", 0);
  return d;
}

extern "C" void pz5arlfr(pz5arl *list) {
  if (list == nullptr) return;
  // Read before the list is freed, as the context is still needed afterwards.
  pz5ctx *ctx = list->ctx_pz5arl;
  pzfree(ctx, list);
  if (ctx->nargs_pz5ctx > 0) ctx->nargs_pz5ctx--;
  if (ctx->nargs_pz5ctx == 0 && ctx->freeing_pz5ctx != 0) {
    // The last list to come back completes a pz5ctxfr that ran while lists were out, so a receiver
    // must not count on the context after this call.
    ctx->freeing_pz5ctx = 0;
    pz5ctxfr(ctx);
  }
}
