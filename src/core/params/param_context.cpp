// Parameter contexts: creation and destruction, the language handle, the
// memory and name comparisons every part of the manager uses, and the
// reporting of errors through the caller's message routine.
#include <cstdarg>
#include <cstring>

#include "core/params/param_internal.h"
#include "core/registry/meta_process.h"
#include "core/utils/small_utils.h"
#include "nls/handles/language_environment.h"
#include "nls/text/counted_strings.h"
#include "nls/text/nul_strings.h"

// Gives the heap used for every block of the manager, or null when the memory service offers no
// such operation.
extern "C" lmmhp *lrmtop(lslpd *mm) {
  lslpdfn f = lslpdop(mm, LMMPTOPHP);
  return f != nullptr ? reinterpret_cast<lmmgtophpfn>(f)(static_cast<lmmctx *>(mm->ctx_lslpd))
                      : nullptr;
}

namespace {

// The operation is looked up on each call. A missing one gives null, so callers see it as lack of
// memory.
void *lrmmalloc(lslpd *mm, size_t size, uint32_t flags, const char *tag, int32_t line) {
  auto f = reinterpret_cast<lmmgmallocfn>(lslpdop(mm, LMMPMALLOC));
  return f != nullptr ? f(static_cast<lmmctx *>(mm->ctx_lslpd), lrmtop(mm), size, flags, tag, line)
                      : nullptr;
}

// Accepts a null block, which lets lrmini's failure path release both blocks without testing which
// allocation succeeded.
void lrmmfree(lslpd *mm, void *block, uint32_t flags) {
  auto f = reinterpret_cast<lmmgfreefn>(lslpdop(mm, LMMPFREE));
  if (f != nullptr && block != nullptr)
    f(static_cast<lmmctx *>(mm->ctx_lslpd), lrmtop(mm), block, flags);
}

}  // namespace

extern "C" void *lrmpalloc(lrmpctx *p, size_t size, const char *tag, int32_t line) {
  return lrmmalloc(p->mm_lrmpctx, size, 0, tag, line);
}

extern "C" void lrmpfree(lrmpctx *p, void *block) { lrmmfree(p->mm_lrmpctx, block, 0); }

// Copies len bytes and adds the NUL, so the text itself need not be terminated. The caller
// releases the copy with lrmpfree.
extern "C" char *lrmpstrdup(lrmpctx *p, const char *text, size_t len, const char *tag,
                            int32_t line) {
  auto *copy = static_cast<char *>(lrmpalloc(p, len + 1, tag, line));
  if (copy == nullptr) return nullptr;
  if (lrmsingle(p) || len == 0) {
    std::memcpy(copy, text, len);
    copy[len] = '\0';
  } else {
    const uint32_t n = lxncop(reinterpret_cast<uint8_t *>(copy), static_cast<uint32_t>(len + 1),
                              reinterpret_cast<const uint8_t *>(text), static_cast<uint32_t>(len),
                              p->lang_lrmpctx, &p->glo_lrmpctx);
    // The count is capped at len so that the NUL stays inside the block: with len 5 the block has
    // 6 bytes, and a count of 6 would put the NUL past its end.
    copy[n <= len ? n : len] = '\0';
  }
  return copy;
}

// Decides between byte-wise and language-aware handling for the copy and comparison routines here.
// A context without a language handle counts as byte-wise.
extern "C" int lrmsingle(const lrmpctx *p) {
  return p->lang_lrmpctx == nullptr || (p->lang_lrmpctx->lxhndflg & LXHND_BYTEEXACT) != 0;
}

extern "C" int lrmpcmp(lrmpctx *p, const char *a, const char *b, int exact) {
  if (lrmsingle(p)) return exact ? std::strcmp(a, b) : lcslcomp(a, b);
  const auto *ua = reinterpret_cast<const uint8_t *>(a);
  const auto *ub = reinterpret_cast<const uint8_t *>(b);
  return exact ? lxscmp(ua, ub, p->lang_lrmpctx, &p->glo_lrmpctx)
               : lxscml(ua, ub, p->lang_lrmpctx, &p->glo_lrmpctx);
}

extern "C" int lrmpncmp(lrmpctx *p, const char *a, size_t alen, const char *b, size_t blen,
                        int exact) {
  if (lrmsingle(p)) {
    // Unequal lengths give 1 without looking at the text, so the result tells equal from different
    // but gives no ordering.
    if (alen != blen) return 1;
    return exact ? std::strncmp(a, b, alen) : lcmlcomp(a, b, alen);
  }
  const auto *ua = reinterpret_cast<const uint8_t *>(a);
  const auto *ub = reinterpret_cast<const uint8_t *>(b);
  return exact ? lxncmp(ua, static_cast<uint32_t>(alen), ub, static_cast<uint32_t>(blen),
                        p->lang_lrmpctx, &p->glo_lrmpctx)
               : lxncml(ua, static_cast<uint32_t>(alen), ub, static_cast<uint32_t>(blen),
                        p->lang_lrmpctx, &p->glo_lrmpctx);
}

// A given handle is copied into the context, so the caller's structure need not outlive the call.
// The active pointer then points inside the context block, which therefore must not be moved or
// copied bytewise.
extern "C" void lrmsli(lrmctx *ctx, const lxhnd *lang) {
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr) return;
  lrmpctx *p = ctx->pcxp_lrmctx;
  if (lang != nullptr) {
    p->langcopy_lrmpctx = *lang;
    p->lang_lrmpctx = &p->langcopy_lrmpctx;
  } else {
    p->lang_lrmpctx = lxhcurrlangid(&p->hnd_lrmpctx, &p->glo_lrmpctx);
  }
}

// Takes the memory and error services from the process-wide meta context, then builds the handle
// and its private context. Any failure gives null, after undoing what was set up so far.
extern "C" lrmctx *lrmini(const lxhnd *lang, lrmmsgfn msg, void *mctx, uint32_t reserved,
                          const lrmcb *cb, void *cbcx) {
  lslmc *meta = lpminit();
  if (meta == nullptr) return nullptr;
  lslpd *mm = meta->basic_lslmc[LSLMC_SLOT_MEM];
  lslpd *em = meta->basic_lslmc[LSLMC_SLOT_ERR];
  if (mm == nullptr || em == nullptr) return nullptr;
  auto *lem = static_cast<lemctx *>(em->ctx_lslpd);
  // Obtained before the two blocks, so each later failure path has to give it back with lempfaf.
  lwemfa *fac = lempfaa(lem, nullptr, "DADOZID", "LRM", LRMERR_INTERNAL, LRMERR_FATAL);
  if (fac == nullptr) return nullptr;
  auto *h = static_cast<lrmctx *>(lrmmalloc(mm, sizeof(lrmctx), 0, "lrmini.c", 143));
  auto *p = static_cast<lrmpctx *>(lrmmalloc(mm, sizeof(lrmpctx), 0, "lrmini.c", 163));
  if (h == nullptr || p == nullptr) {
    lrmmfree(mm, p, 0x10000u);
    lrmmfree(mm, h, 0x10000u);
    lempfaf(lem, fac);
    return nullptr;
  }
  // Zeroing gives the fields not set below a defined start; lrmpfi, for instance, relies on the
  // chain of files being read starting out null.
  std::memset(h, 0, sizeof *h);
  std::memset(p, 0, sizeof *p);
  h->pcxp_lrmctx = p;
  p->meta_lrmpctx = meta;
  p->fac_lrmpctx = fac;
  p->mm_lrmpctx = mm;
  p->lem_lrmpctx = lem;
  p->msg_lrmpctx = msg;
  p->mctx_lrmpctx = mctx;
  p->valid_lrmpctx = 1;
  uint32_t status = 0;
  void **table = lxlinit(nullptr, 1, &status);
  // Must come before lrmsli, which uses this global area to find the current language when lang is
  // null.
  lxinitc(&p->glo_lrmpctx, table, nullptr, 0);
  lrmsli(h, lang);
  p->resv_lrmpctx = reserved;
  p->nested_lrmpctx = 0;
  p->cb_lrmpctx = cb;
  p->cbcx_lrmpctx = cbcx;
  bool ok = true;
  // The initialisation callback is optional; a non-zero result from it refuses the context, and
  // lrmppcr is then not called.
  if (cb != nullptr && cb->lrmcbini != nullptr) {
    char buf[256];
    size_t len = 0;
    ok = cb->lrmcbini(cbcx, buf, sizeof buf, &len) == 0;
  }
  if (ok) ok = lrmppcr(h) == 0;
  p->recs_lrmpctx = nullptr;
  if (!ok) {
    // lrmppde needs the handle and its private context, so it runs before either block is freed.
    // It is also reached when the callback failed and lrmppcr never ran.
    lrmppde(h);
    lxlterm(&p->glo_lrmpctx);
    lempfaf(lem, fac);
    lrmmfree(mm, p, 0x10000u);
    lrmmfree(mm, h, 0x10000u);
    return nullptr;
  }
  return h;
}

extern "C" int32_t lrmtrm(lrmctx *ctx) {
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr) return 1;
  lrmpctx *p = ctx->pcxp_lrmctx;
  uint32_t status = 0;
  void **table = lxlinit(nullptr, 1, &status);
  // The two lxlterm calls pair with two lxlinit calls, the one in lrmini and the one just above.
  // Neither is made when this context uses a different global table.
  if (table != nullptr && table == p->glo_lrmpctx.lxgloobl) {
    lxlterm(&p->glo_lrmpctx);
    lxlterm(&p->glo_lrmpctx);
  }
  if (p->valid_lrmpctx == 0) return 0;
  lempfaf(p->lem_lrmpctx, p->fac_lrmpctx);
  if (lrmppde(ctx) != 0) return LRMERR_RELEASE;
  // Kept in a local because p is freed first and releasing ctx still needs the memory service.
  lslpd *mm = p->mm_lrmpctx;
  p->valid_lrmpctx = 0;
  lrmmfree(mm, p, 0x10000u);
  lrmmfree(mm, ctx, 0x10000u);
  return 0;
}

// Records the error, renders it, hands it to the message routine and drops
// it again.
static int32_t lrmperv(lrmctx *ctx, int32_t number, va_list ap) {
  // Without a usable context nothing can be reported, but the number still comes back for the
  // caller to return.
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr) return number;
  lrmpctx *p = ctx->pcxp_lrmctx;
  lemprev(p->lem_lrmpctx, p->fac_lrmpctx, number, LWEMSVRCD, ap);
  char text[256];
  text[0] = '\0';
  // The renderer is told 255 of the 256 bytes, which leaves the last one for the NUL set below. If
  // rendering fails, the message routine gets an empty string.
  if (lempbem(p->lem_lrmpctx, 0, text, static_cast<int32_t>(sizeof text - 1)) < 0) text[0] = '\0';
  text[sizeof text - 1] = '\0';
  if (p->msg_lrmpctx != nullptr) p->msg_lrmpctx(p->mctx_lrmpctx, text);
  // Removes only the record pushed above, so reporting leaves earlier records on the error stack
  // as they were.
  lempdec(p->lem_lrmpctx, 1);
  return number;
}

// The arguments after the number are pairs of a type code and a value, ended by a 0. Sizes are
// passed by address, as lrmpert does with &len. Returns the number it was given.
extern "C" int32_t lrmperr(lrmctx *ctx, int32_t number, ...) {
  va_list ap;
  va_start(ap, number);
  lrmperv(ctx, number, ap);
  va_end(ap);
  return number;
}

// Passes the length ahead of the text, so the text need not be NUL-terminated. Taking the address
// of len is enough because the message is rendered before lrmperr returns.
extern "C" void lrmpert(lrmctx *ctx, int32_t number, const char *text, size_t len) {
  lrmperr(ctx, number, static_cast<int>(lwsftszt), &len, static_cast<int>(lwsfttxp), text, 0);
}

// Both strings are measured with strlen, so neither may be null. The value goes in before the
// name, and a message using them has to expect that order.
extern "C" void lrmpervn(lrmctx *ctx, int32_t number, const char *value, const char *name) {
  size_t vlen = std::strlen(value);
  size_t nlen = std::strlen(name);
  lrmperr(ctx, number, static_cast<int>(lwsftszt), &vlen, static_cast<int>(lwsfttxp), value,
          static_cast<int>(lwsftszt), &nlen, static_cast<int>(lwsfttxp), name, 0);
}
