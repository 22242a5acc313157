// Facilities of the kernel error area: each owns a message file, read in
// the facility's language, and the numbers of its internal and fatal
// errors. Facilities are kept in a search tree ordered by name, then by
// language text, both without regard to ASCII case.
#include <string.h>

#include "core/messages/message_files.h"
#include "core/utils/small_utils.h"
#include "kernel/errors/error_area_internal.h"

namespace {

size_t align_up(size_t n, size_t a) { return (n + a - 1) / a * a; }

// Closes the message handles of a subtree, children first.
void close_all(kgefa* f) {
  if (f == nullptr) return;
  close_all(f->kgefalef);
  close_all(f->kgefarig);
  lmsatrm(f->kgefamhd);
}

}  // namespace

extern "C" kgefa* kgefaa(kgsmp* ctx, const char* product, const char* facility, uint32_t arg,
                         const void*, const char* language, const char* openarg,
                         uint32_t cachebytes, int32_t internal, int32_t fatal) {
  const char* lang = language != nullptr ? language : "";
  kgefa** place = &ctx->kgepga.kgepgfac;
  while (*place != nullptr) {
    int order = lcslcomp(facility, (*place)->kgefanam);
    if (order == 0) order = lcslcomp(lang, (*place)->kgefalan);
    if (order == 0) return *place;
    place = order < 0 ? &(*place)->kgefalef : &(*place)->kgefarig;
  }

  // One permanent chunk: the record, its language handle, its message
  // handle, the message cache and both names, each aligned for its type.
  const size_t at_lang = align_up(sizeof(kgefa), alignof(lxhnd));
  const size_t at_msgs = align_up(at_lang + sizeof(lxhnd), alignof(lmshd));
  const size_t at_cache = align_up(at_msgs + sizeof(lmshd), alignof(void*));
  const size_t namelen = strlen(facility), langlen = strlen(lang);
  const size_t at_name = at_cache + cachebytes;
  const size_t at_text = at_name + namelen + 1;
  char* mem = static_cast<char*>(kghalp(ctx, ctx->kgsmpg, at_text + langlen + 1, 0, nullptr, "kgefa"));
  auto* f = reinterpret_cast<kgefa*>(mem);
  memset(f, 0, sizeof *f);
  auto* lh = reinterpret_cast<lxhnd*>(mem + at_lang);
  auto* mh = reinterpret_cast<lmshd*>(mem + at_msgs);
  memset(lh, 0, sizeof *lh);
  memset(mh, 0, sizeof *mh);
  f->kgefanam = mem + at_name;
  lcmup(f->kgefanam, facility, namelen + 1);
  f->kgefalan = mem + at_text;
  memcpy(f->kgefalan, lang, langlen + 1);
  f->kgefaint = internal;
  f->kgefaftl = fatal;

  // A null or empty text names the default language.
  f->kgefalid = lxhlntoid(language, language != nullptr ? langlen : 0, lh, ctx->kgelxg);
  uint32_t wanted = 0;
  f->kgefamhd = lmsaitp(mh, product, f->kgefanam, arg, f->kgefalid, ctx->kgelxg, &wanted, openarg);
  if (f->kgefamhd == nullptr) f->kgefamhd = mh;
  if (cachebytes != 0) {
    lmsacin(mem + at_cache, cachebytes, 1);
    lmsacbn(f->kgefamhd, mem + at_cache, 0);
  }
  *place = f;
  return f;
}

extern "C" void kgefaf(kgsmp* ctx) {
  kgepg* a = &ctx->kgepga;
  close_all(a->kgepgfac);
  a->kgepgfac = nullptr;
  for (int32_t i = 0; i < a->kgepgter; i++) a->kgepgerr[i].kgeerfac = nullptr;
}
