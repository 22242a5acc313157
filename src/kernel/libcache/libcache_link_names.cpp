// Database link names: checked part by part, upper-cased, and qualified
// with the domain of the global database name when given without one.
// The global database name comes from the client once per session and is
// kept in the session's user record of the cache.
#include "kernel/libcache/libcache_internal.h"

namespace {

bool link_char(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '#' ||
         c == '$';
}

__attribute__((noreturn)) void malformed(kgsmp* ctx) { kgesec0(ctx, ctx->kgefac, static_cast<int32_t>(KGLSF(ctx, kglsfdmc))); }

__attribute__((noreturn)) void illegal(kgsmp* ctx, const uint8_t* from, size_t n) {
  kgesec1(ctx, ctx->kgefac, static_cast<int32_t>(KGLSF(ctx, kglsfdil)), KGETXT(from, n));
}

// Checks text[from, to) as dot-separated parts and copies it upper-cased
// to buf at the same offsets; whether it held a dot.
bool check_parts(kgsmp* ctx, const uint8_t* text, size_t from, size_t to, size_t len, uint8_t* buf) {
  bool dot = false;
  bool empty_part = true;
  for (size_t i = from; i < to; i++) {
    uint8_t c = text[i];
    if (c == '.') {
      if (empty_part) malformed(ctx);
      dot = true;
      empty_part = true;
    } else {
      if (!link_char(c)) illegal(ctx, text + i, len - i);
      if (c >= 'a' && c <= 'z') {
        if (buf == nullptr) illegal(ctx, text + i, len - i);
        c = static_cast<uint8_t>(c - 'a' + 'A');
      }
      empty_part = false;
    }
    if (buf != nullptr) buf[i] = c;
  }
  if (empty_part) malformed(ctx);
  return dot;
}

kglug* user_record(kgsmp* ctx) {
  if (ctx->kgsmup->kgluga == nullptr) {
    kghds* heap = ctx->kgsmup->kgsmug != nullptr ? ctx->kgsmup->kgsmug : ctx->kgsmpg;
    ctx->kgsmup->kgluga = kghalp(ctx, heap, sizeof(kglug), 1, nullptr, "kglug");
  }
  return static_cast<kglug*>(ctx->kgsmup->kgluga);
}

}  // namespace

extern "C" {

size_t kglgdn(kgsmp* ctx, const char** out) {
  kglug* ug = user_record(ctx);
  if (ug->kgluggdl == 0) {
    const kglsfgdnfn gdn = KGLSF(ctx, kglsfgdn);
    if (gdn != nullptr) {
      const size_t n = gdn(ctx, ug->kgluggdn, sizeof ug->kgluggdn);
      ug->kgluggdl = n < sizeof ug->kgluggdn ? n : sizeof ug->kgluggdn;
    }
  }
  *out = ug->kgluggdn;
  return ug->kgluggdl;
}

void kglpdn(kgsmp* ctx, const uint8_t* text, size_t len, uint8_t* buf, size_t bufsz, size_t* outlen,
            size_t* namelen) {
  size_t at = 0;
  while (at < len && text[at] != '@') at++;
  if (buf != nullptr && bufsz < len) malformed(ctx);
  const bool dotted = check_parts(ctx, text, 0, at, len, buf);
  size_t appended = 0;
  const char* gname = nullptr;
  const size_t glen = kglgdn(ctx, &gname);
  if (!dotted) {
    if (buf == nullptr || outlen == nullptr) malformed(ctx);
    size_t dot = 1;
    while (dot < glen && gname[dot] != '.') dot++;
    appended = dot < glen ? glen - dot : 0;
  }
  size_t rest = 0;
  if (at < len) {
    if (at + 1 == len) malformed(ctx);
    if (buf != nullptr) buf[at] = '@';
    check_parts(ctx, text, at + 1, len, len, buf);
    rest = len - at;
  }
  if (appended != 0) {
    // The domain goes between the name and its "@" qualifier.
    if (bufsz < len + appended) malformed(ctx);
    memmove(buf + at + appended, buf + at, rest);
    memcpy(buf + at, gname + (glen - appended), appended);
  }
  if (namelen != nullptr) *namelen = at + appended;
  if (outlen != nullptr) {
    const size_t full = len + appended;
    const uint8_t* result = buf != nullptr ? buf : text;
    *outlen = full == glen && glen != 0 && memcmp(result, gname, glen) == 0 ? 0 : full;
  }
}

}  // extern "C"
