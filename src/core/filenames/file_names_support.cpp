// Bookkeeping shared by the name and path operations: error groups, guards,
// owned copies and the separator walk.
#include <cstring>
#include <initializer_list>

#include "core/filenames/file_names_internal.h"

namespace {

lwemictx *lfistk(const lfictx *ctx) {
  return ctx != nullptr && ctx->meta_lfictx != nullptr
             ? ctx->meta_lfictx->comstk_lslmc
             : nullptr;
}

bool lfirecords(const lfictx *ctx) {
  return ctx != nullptr && ctx->meta_lfictx != nullptr &&
         ctx->meta_lfictx->excrec_lslmc == 1;
}

// Removes the entries above depth `before`, newest first, one at a time so
// that a group without a mark cannot take older entries with it.
void lfidropto(lwemictx *stk, uint32_t before) {
  if (stk == nullptr) return;
  for (uint32_t d = lwemged(stk); d > before;) {
    lwemdec(stk, 1);
    const uint32_t now = lwemged(stk);
    // A removal that leaves the depth unchanged ends the loop, which could otherwise run forever.
    // From depth 5 with before 3, two removals of one entry each suffice.
    if (now >= d) break;
    d = now;
  }
}

}  // namespace

uint32_t lfidepth(const lfictx *ctx) {
  lwemictx *stk = lfistk(ctx);
  return stk != nullptr ? lwemged(stk) : 0;
}

// An lfilang that uses this mark must be declared after the lficall: it is then destroyed first,
// and errors from its lfilif are still dropped here.
lficall::~lficall() {
  if (mark_ == 1 && !lfirecords(ctx_)) lfidropto(lfistk(ctx_), before_);
}

void lfiadopt(lfictx *ctx, uint32_t before, uint8_t *mark) {
  lwemictx *stk = lfistk(ctx);
  // An unchanged depth means the callee pushed nothing, and the mark stays as it was.
  if (stk == nullptr || lwemged(stk) <= before) return;
  if (*mark == 1)
    lwemcmk(stk);
  else
    *mark = 1;
}

void lfihtadopt(lfictx *ctx, lslmc *ht, uint32_t before, uint8_t *mark) {
  if (ht == nullptr || ht->excrec_lslmc != 1) return;
  if (lwemged(ht->comstk_lslmc) <= before) return;
  // The depth was measured on the hash table's stack, so it fits lfiadopt only when both contexts
  // share that stack.
  if (lfirecords(ctx) && ht->comstk_lslmc == lfistk(ctx)) {
    lfiadopt(ctx, before, mark);
    return;
  }
  if (!lfirecords(ctx)) lfidropto(ht->comstk_lslmc, before);
}

void lfihtdrop(lslmc *ht, uint32_t before) {
  if (ht != nullptr) lfidropto(ht->comstk_lslmc, before);
}

char *lfistrdup(lfictx *ctx, const char *text, size_t len, const char *where,
                uint8_t *mark) {
  auto *copy = static_cast<char *>(lfipmalloc(ctx, len + 1, mark));
  if (copy == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), where, 0);
    return nullptr;
  }
  // With len 0 the text is not read, and the copy is just a NUL.
  if (len != 0) std::memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

void lfibadarg(lfictx *ctx, uint8_t *mark, const char *op) {
  lfirec(ctx, mark, LFIERR_BADARG, 0, static_cast<int>(lwsfttxp), op, 0);
}

// ctx must be valid down to its ts_lfioprctx, and the object holding mx must outlive the hold,
// since the destructor still releases it.
lfihold::lfihold(lfictx *ctx, sltsmx *mx)
    : ts_(ctx->prcxp_lfictx->oprcxp_lfiprctx->ts_lfioprctx), mx_(mx) {
  sltsmda(ts_, mx_);
}

lfihold::~lfihold() { sltsmdr(ts_, mx_); }

lfiscan::lfiscan(lfipli *li, const char *text, size_t len)
    : li_(li), text_(text), len_(len) {
  if (!lfiplain(li_)) {
    const uint32_t n = len > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(len);
    lxmcpen(text, n, &cur_, &li_->hnd_lfipli, &li_->glo_lfipli);
    // The walk starts where opening left the cursor, which need not be the first byte of the text.
    at_ = static_cast<size_t>(cur_.lxstpcur.lxstpcon -
                              reinterpret_cast<const uint8_t *>(text_));
  }
}

bool lfiscan::next(size_t *pos, char *sep) {
  if (at_ >= len_) return false;
  *pos = at_;
  *sep = 0;
  if (lfiplain(li_)) {
    const char ch = text_[at_++];
    if (ch == '/' || ch == '.' || ch == ':') *sep = ch;
    return true;
  }
  lxglo *glo = &li_->glo_lfipli;
  // Each test looks at the cursor's character without moving on; the single step comes after the
  // loop.
  for (char ch : {'/', '.', ':'}) {
    if (lxmnceq(&cur_, 0, static_cast<uint8_t>(ch), glo) == 1) {
      *sep = ch;
      break;
    }
  }
  lxmfwdx(&cur_, glo);  // a character cut short moves one byte
  // Offsets follow the cursor in bytes: after a two-byte character at 3, the next call reports 5.
  at_ = static_cast<size_t>(cur_.lxstpcur.lxstpcon -
                            reinterpret_cast<const uint8_t *>(text_));
  return true;
}
