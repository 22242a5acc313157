// Composing system names: directory entry, base name and extension joined
// into the text the system is given, at most 256 bytes; its holder; and the
// temporary name of a protected write.
#include <cstring>
#include <initializer_list>

#include "core/filenames/file_names_internal.h"
#include "nls/text/nul_strings.h"

namespace {

constexpr char kTempSuffix[] = ".temp";

// Joins the pieces into buf (room for all of them and a NUL); returns the
// length of the result.
size_t lfijoin(lfipli *li, char *buf, const char *dir, const char *base,
               const char *ext) {
  if (lfiplain(li)) {
    size_t n = 0;
    for (const char *piece : {dir, base, ext != nullptr ? "." : nullptr, ext}) {
      if (piece == nullptr) continue;
      const size_t k = std::strlen(piece);
      std::memcpy(buf + n, piece, k);
      n += k;
    }
    buf[n] = '\0';
    return n;
  }
  // Multi-byte handling joins with the string services, which close a
  // shift run of one piece and open the next as one.
  auto *out = reinterpret_cast<uint8_t *>(buf);
  const lxhnd *h = &li->hnd_lfipli;
  lxglo *glo = &li->glo_lfipli;
  out[0] = 0;
  bool first = true;
  for (const char *piece : {dir, base, ext != nullptr ? "." : nullptr, ext}) {
    if (piece == nullptr) continue;
    const auto *p = reinterpret_cast<const uint8_t *>(piece);
    if (first)
      lxscop(out, p, h, glo);
    else
      lxscat(out, p, h, glo);
    first = false;
  }
  return std::strlen(buf);
}

void lfisysfail(lfictx *ctx, uint8_t *mark, const char *where) {
  lfirec(ctx, mark, LFIERR_SYSTEM, 0, static_cast<int>(lwsfttxp), where, 0);
}

}  // namespace

extern "C" slfisn *slfign(lfictx *ctx, lfipli *li, const lfipde *dir,
                          const char *base, const char *ext, slfisn *holder,
                          uint8_t *mark) {
  const char *dtext = dir != nullptr ? dir->text_lfipde : nullptr;
  size_t room = 1 + std::strlen(base);
  if (dtext != nullptr) room += std::strlen(dtext);
  if (ext != nullptr) room += 1 + std::strlen(ext);
  // Every piece fits before the length is judged: a multi-byte join can
  // come out shorter than its pieces, never longer.
  auto *text = static_cast<char *>(lfipmalloc(ctx, room, mark));
  if (text == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), "slfign", 0);
    lfisysfail(ctx, mark, "slfign");
    return nullptr;
  }
  if (lfijoin(li, text, dtext, base, ext) > LFI_MAXNAME) {
    lfipnfr(ctx, text);
    lfirec(ctx, mark, LFIERR_TOOLONG, 0, 0);
    lfisysfail(ctx, mark, "slfign");
    return nullptr;
  }
  if (holder != nullptr) {
    if (holder->name_slfisn != nullptr) lfipnfr(ctx, holder->name_slfisn);
    holder->name_slfisn = text;
    return holder;
  }
  auto *made = static_cast<slfisn *>(lfipmalloc(ctx, sizeof(slfisn), mark));
  if (made == nullptr) {
    lfipnfr(ctx, text);
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), "slfign", 0);
    lfisysfail(ctx, mark, "slfign");
    return nullptr;
  }
  made->name_slfisn = text;
  return made;
}

extern "C" int32_t slfifn(lfictx *ctx, slfisn *holder, uint8_t *mark) {
  if (holder == nullptr) return 0;
  bool ok = holder->name_slfisn == nullptr ||
            lfipfree(ctx, holder->name_slfisn, mark) == 0;
  holder->name_slfisn = nullptr;
  if (lfipfree(ctx, holder, mark) != 0) ok = false;
  if (ok) return 0;
  lfisysfail(ctx, mark, "slfifn");
  return -2;
}

extern "C" slfisn *slfitn(lfictx *ctx, lfipli *li, lfino *no, uint8_t *mark) {
  slfisn *tmp = slfign(ctx, li, no->cur_lfino, no->base_lfino, no->extt_lfino,
                       nullptr, mark);
  if (tmp == nullptr) {
    lfisysfail(ctx, mark, "slfitn");
    return nullptr;
  }
  const size_t n = std::strlen(tmp->name_slfisn);
  auto *text =
      static_cast<char *>(lfipmalloc(ctx, n + sizeof kTempSuffix, mark));
  if (text == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), "slfitn", 0);
    slfifn(ctx, tmp, mark);
    return nullptr;
  }
  std::memcpy(text, tmp->name_slfisn, n);
  std::memcpy(text + n, kTempSuffix, sizeof kTempSuffix);
  if (lfipfree(ctx, tmp->name_slfisn, mark) != 0)
    lfirec(ctx, mark, LFIERR_RELEASE, 0, static_cast<int>(lwsfttxp), "slfitn()",
           0);
  tmp->name_slfisn = text;
  return tmp;
}
