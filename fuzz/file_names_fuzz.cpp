// Fuzz target: name texts and path lists of arbitrary bytes, split, listed
// and composed the way the file manager does, in a single-byte, a UTF-8, a
// shift-state and a four-byte EUC character set. The first byte chooses the
// set; the rest, up to a NUL, is the text. Checked properties:
//  - a split gives back the text: directory + base + "." + extension (the
//    "." alone when multi-byte handling dropped an empty extension), the
//    directory ending with "/", and a non-empty base under multi-byte
//    handling;
//  - every directory entry of a ":"-list ends with "/", and there are no
//    more entries than elements;
//  - a composed name is at most 256 bytes;
//  - everything made is released (the sanitizers see leaks).
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/filenames/file_names.h"
#include "core/registry/meta_process.h"
#include "fuzz_support.h"
#include "nls/handles/language_handles.h"

namespace {

void release(lfictx *ctx, char *p) {
  if (p != nullptr) lfipnfr(ctx, p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  lfictx *ctx = fuzzsupport::file_manager();
  uint8_t mark = 0;
  lfipli *li = lfilic(ctx, &mark);
  FUZZ_CHECK(li != nullptr);
  const char *set = fuzzsupport::kFileSets[data[0] % 4];
  FUZZ_CHECK(lxhlntoid(set, strlen(set), &li->hnd_lfipli, &li->glo_lfipli) != nullptr);
  const bool plain = lfiplain(li) != 0;
  const std::string text(reinterpret_cast<const char *>(data + 1),
                         strnlen(reinterpret_cast<const char *>(data + 1), size - 1));

  char *dir = nullptr, *base = nullptr, *ext = nullptr;
  if (slfipn(ctx, li, text.c_str(), &dir, &base, &ext, &mark) == 0) {
    std::string again = (dir != nullptr ? dir : "") + std::string(base);
    if (ext != nullptr) again += "." + std::string(ext);
    FUZZ_CHECK(again == text || (!plain && again + "." == text));
    FUZZ_CHECK(dir == nullptr || (dir[0] != '\0' && dir[strlen(dir) - 1] == '/'));
    FUZZ_CHECK(plain || base[0] != '\0');
    lfipde *last = nullptr;
    lfipde *entry = dir != nullptr ? slfimp(ctx, li, dir, LFIPT_SINGLE, &last, &mark) : nullptr;
    slfisn *sn = slfign(ctx, li, entry, base, ext, nullptr, &mark);
    if (sn != nullptr) {
      FUZZ_CHECK(strlen(sn->name_slfisn) <= LFI_MAXNAME);
      FUZZ_CHECK(slfifn(ctx, sn, &mark) == 0);
    }
    FUZZ_CHECK(slfifp(ctx, entry, &mark) == 0);
  }
  release(ctx, dir);
  release(ctx, base);
  release(ctx, ext);

  lfipde *last = nullptr;
  lfipde *first = slfimp(ctx, li, text.c_str(), LFIPT_LIST, &last, &mark);
  size_t n = 0;
  for (lfipde *e = first; e != nullptr; e = e->next_lfipde, ++n) {
    const size_t len = strlen(e->text_lfipde);
    FUZZ_CHECK(len > 0 && e->text_lfipde[len - 1] == '/');
    if (e->next_lfipde == nullptr) FUZZ_CHECK(e == last);
  }
  size_t elements = 1;
  for (char ch : text) elements += ch == ':';
  FUZZ_CHECK(n <= elements);
  FUZZ_CHECK(slfifp(ctx, first, &mark) == 0);

  FUZZ_CHECK(lfilif(ctx, li, &mark) == 0);
  lwemces(ctx->meta_lfictx->comstk_lslmc);
  return 0;
}
