// Value texts: checking a value against its descriptor's allowed values or
// range, and converting boolean and integer texts.
#include <cstring>

#include "core/params/param_internal.h"
#include "core/utils/small_utils.h"
#include "nls/text/nul_strings.h"

namespace {

// The first character of a text, when it is a single-byte one; 0 else.
int lrmfirst(lrmpctx *p, const char *text, size_t len) {
  if (lrmsingle(p)) return static_cast<unsigned char>(text[0]);
  lxstp c;
  lxmcpen(text, static_cast<uint32_t>(len), &c, p->lang_lrmpctx, &p->glo_lrmpctx);
  const lxwchar w = lxmc2wx(&c, &p->glo_lrmpctx);
  // A character of 0x80 or above gives 0, which matches none of the letters lrmt2b tests for.
  return w < 0x80 ? static_cast<int>(w) : 0;
}

// Whether the text equals one word of the list, ignoring case.
bool lrmoneof(lrmpctx *p, const char *text, size_t len, const char *const *words) {
  // A null list matches nothing, so lrmt2b can pass an unset word list straight in.
  if (words == nullptr) return false;
  for (; *words != nullptr; words++)
    if (lrmpncmp(p, text, len, *words, std::strlen(*words), 0) == 0) return true;
  return false;
}

}  // namespace

extern "C" int32_t lrmcvv(lrmctx *ctx, const lrmpd *pd, const void *value, const lrmbeh *beh) {
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr || pd == nullptr || value == nullptr ||
      beh == nullptr)
    return LRMERR_NULLARG;
  lrmpctx *p = ctx->pcxp_lrmctx;
  switch (pd->type_lrmpd) {
    case LRMT_STRING:
    case LRMT_FILE: {
      const char *const *lov = pd->lov_lrmpd;
      // With no list, or one that starts with its null end mark, any text is allowed.
      if (lov == nullptr || lov[0] == nullptr) return 0;
      // LRMPD_LOVCASE on the descriptor forces an exact comparison. LRMPD_LOVNOCASE only cancels
      // the LRMB_CASE default of the behaviour record, so with both descriptor flags set the
      // comparison is still exact.
      const bool exact = (pd->flag_lrmpd & LRMPD_LOVCASE) != 0 ||
                         ((beh->flag_lrmbeh & LRMB_CASE) != 0 &&
                          (pd->flag_lrmpd & LRMPD_LOVNOCASE) == 0);
      const char *text = static_cast<const char *>(value);
      for (; *lov != nullptr; lov++) {
        // Without a language handle the texts are compared as single-byte ones, because lrmpcmp is
        // meant for the multibyte case.
        const bool single = lrmsingle(p) || p->lang_lrmpctx == nullptr;
        const int diff = single ? (exact ? std::strcmp(text, *lov) : lcslcomp(text, *lov))
                                : lrmpcmp(p, text, *lov, exact ? 1 : 0);
        if (diff == 0) return 0;
      }
      return LRMERR_NOTALLOWED;
    }
    case LRMT_INT: {
      if (pd->range_lrmpd == nullptr) return 0;
      int32_t v;
      // Copied bytewise, so the caller's value needs no alignment.
      std::memcpy(&v, value, sizeof v);
      // Both ends belong to the range: with 1 and 10, the values 1 and 10 pass and 11 gives
      // LRMERR_NOTALLOWED.
      return pd->range_lrmpd[0] <= v && v <= pd->range_lrmpd[1] ? 0 : LRMERR_NOTALLOWED;
    }
    case LRMT_BOOL:
      return 0;
    default:
      return LRMERR_TYPE;
  }
}

// Each side uses its word list if it has one, and otherwise the first letter alone: with no true
// list, "yes" and "Tuesday" both give 1. On an error *out keeps its old value.
extern "C" int32_t lrmt2b(lrmctx *ctx, const char *text, size_t len, uint8_t *out,
                          const lrmbeh *beh) {
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr || text == nullptr || len == 0 ||
      out == nullptr || beh == nullptr)
    return LRMERR_NULLARG;
  lrmpctx *p = ctx->pcxp_lrmctx;
  const int c = lrmfirst(p, text, len);
  if (beh->true_lrmbeh == nullptr && (c == 'T' || c == 't' || c == 'Y' || c == 'y')) {
    *out = 1;
    return 0;
  }
  // This runs before the true words are searched, so without a false list a text starting with F
  // or N gives 0 even if the true list holds it.
  if (beh->false_lrmbeh == nullptr && (c == 'F' || c == 'f' || c == 'N' || c == 'n')) {
    *out = 0;
    return 0;
  }
  if (lrmoneof(p, text, len, beh->true_lrmbeh)) {
    *out = 1;
    return 0;
  }
  if (lrmoneof(p, text, len, beh->false_lrmbeh)) {
    *out = 0;
    return 0;
  }
  return LRMERR_NOTBOOL;
}

// Takes an optional base prefix, then the number: "%H1F" is read in base 16 as 31. A lone "%" or
// an unknown letter gives LRMERR_BASE, while "%D" with nothing after it gives LRMERR_NOTINT. *out
// is written on success only.
extern "C" int32_t lrmt2i(lrmctx *ctx, const char *text, size_t len, int32_t *out) {
  if (ctx == nullptr || ctx->pcxp_lrmctx == nullptr || text == nullptr || len == 0 ||
      out == nullptr)
    return LRMERR_NULLARG;
  int32_t base = 10;
  if (text[0] == '%') {
    if (len < 2) return LRMERR_BASE;
    switch (text[1]) {
      case 'H': case 'h': base = 16; break;
      case 'D': case 'd': base = 10; break;
      default: return LRMERR_BASE;
    }
    text += 2;
    len -= 2;
  }
  if (len == 0) return LRMERR_NOTINT;
  int32_t v = 0;
  if (lmxb24(text, len, &v, base) != len) return LRMERR_NOTINT;
  // A decimal value outside 32 bits would come back wrapped: it is not a
  // whole integer of the parameter. (Eight hexadecimal digits are a 32-bit
  // pattern and stay as they are.)
  size_t digits = 0;
  // Leading zeros do not count towards the limit: "0000000000012" has two digits here, "100" has
  // three.
  bool lead = true;
  for (size_t i = 0; i < len; i++) {
    const char c = text[i];
    const bool digit = (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') ||
                                                                  (c >= 'A' && c <= 'F')));
    if (!digit || (lead && c == '0')) continue;
    lead = false;
    digits++;
  }
  // The limit also keeps the wide conversion below within a 64-bit intptr_t.
  if (digits > (base == 16 ? 8u : 10u)) return LRMERR_NOTINT;
  if (base == 10) {
    intptr_t wide = 0;
    lmxb2w(text, len, &wide, base);
    // 3000000000 has ten digits and passes the count, but no int32_t can equal it, so it is
    // refused here.
    if (wide != static_cast<intptr_t>(v)) return LRMERR_NOTINT;
  }
  *out = v;
  return 0;
}
