// Cached paths: a path whose directories were read once into a string hash
// table from file name to the directory holding it, so that resolving a
// name asks the table before it tries the directories. Where two
// directories hold the same name, the earlier one in the path wins, as it
// would when they were tried in order.
#include <dirent.h>
#include <errno.h>

#include <cstring>

#include "core/filenames/file_names_internal.h"
#include "core/registry/meta_process.h"
#include "nls/text/cursor_strings.h"

namespace {

// An owned copy of a directory entry's name in the handle's character set,
// with a shift state left open closed before the NUL.
char *lficachekey(lfictx *ctx, lfipli *li, const char *name, uint8_t *mark) {
  const size_t len = std::strlen(name);
  if (lfiplain(li)) return lfistrdup(ctx, name, len, "slfifi()", mark);
  // Room for the name, a closing shift-in and the NUL. The cursor never
  // reaches the last byte, which stays for the NUL.
  const uint32_t room = static_cast<uint32_t>(len + 3);
  auto *key = static_cast<char *>(lfipmalloc(ctx, room, mark));
  if (key == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), "slfifi()", 0);
    return nullptr;
  }
  lxstp dst;
  lxmopen(key, room - 1, &dst, &li->hnd_lfipli, &li->glo_lfipli, LXSTP_WRITE);
  lxicps(&dst, room - 2, reinterpret_cast<const uint8_t *>(name),
         static_cast<uint32_t>(len), &li->glo_lfipli);
  uint8_t *end = dst.lxstpcur.lxstpvar;
  if (dst.lxstpshf && dst.lxstpsts == 1 &&
      end < reinterpret_cast<uint8_t *>(key) + room - 1)
    *end++ = li->hnd_lfipli.lxhndshi;
  *end = '\0';
  return key;
}

}  // namespace

extern "C" int32_t slfifi(lfictx *ctx, lfipli *li, lfipo *path, lfipde *ent,
                          uint8_t *mark) {
  DIR *d = opendir(ent->text_lfipde);
  if (d == nullptr) {
    if (errno == ENOENT) return 0;
    lfirec(ctx, mark, LFIERR_OPENDIR, 0, 0);
    return -2;
  }
  lslmc *ht = path->cache_lfipo->meta_LhtStrTab;
  int32_t rc = 0;
  for (dirent *de = readdir(d); de != nullptr; de = readdir(d)) {
    if (std::strcmp(de->d_name, ".") == 0 || std::strcmp(de->d_name, "..") == 0)
      continue;
    char *key = lficachekey(ctx, li, de->d_name, mark);
    if (key == nullptr) {
      rc = -2;
      break;
    }
    const uint32_t before = lwemged(ht->comstk_lslmc);
    const int32_t ins = LhtStrInsert(path->cache_lfipo, key, ent);
    if (ins == 1) continue;
    lfipnfr(ctx, key);
    if (ins == -LHTERR_PRESENT) {
      // An earlier directory holds the name: its entry stays.
      lfihtdrop(ht, before);
      continue;
    }
    lfihtadopt(ctx, ht, before, mark);
    lfirec(ctx, mark, LFIERR_CACHEADD, 0, static_cast<int>(lwsfttxp),
           "slfifi()", 0);
    rc = -2;
    break;
  }
  closedir(d);
  return rc;
}

extern "C" lfipo *lfipmkcache(lfictx *ctx, const char *text, uint32_t kind,
                              uint32_t size) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  lslmc *ht = lpminit();
  const uint32_t before = ht != nullptr ? lwemged(ht->comstk_lslmc) : 0;
  LhtStrTab *cache = LhtStrCreate(nullptr, nullptr, size, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr);
  if (cache == nullptr) {
    lfihtadopt(ctx, ht, before, mark);
    lfirec(ctx, mark, LFIERR_CACHEMK, 0, static_cast<int>(lwsfttxp),
           "lfipmkcache()", 0);
    return nullptr;
  }
  const uint32_t mkbefore = lfidepth(ctx);
  lfipo *path = lfipmkpth(ctx, nullptr, text, kind);
  if (path == nullptr) {
    lfiadopt(ctx, mkbefore, mark);
    if (LhtStrDestroy(cache, nullptr, nullptr) != 1)
      lfirec(ctx, mark, LFIERR_CACHEFR, 0, static_cast<int>(lwsfttxp),
             "lfipmkcache()", 0);
    return nullptr;
  }
  path->cache_lfipo = cache;
  path->kind_lfipo = LFIPO_CACHED;
  lfilang lang(ctx, mark);
  bool ok = lang.get() != nullptr;
  for (lfipde *e = path->first_lfipo; ok && e != nullptr; e = e->next_lfipde)
    ok = slfifi(ctx, lang.get(), path, e, mark) == 0;
  if (ok) return path;
  const uint32_t frbefore = lfidepth(ctx);
  if (lfipfcache(ctx, path) != 0) lfiadopt(ctx, frbefore, mark);
  return nullptr;
}

extern "C" int32_t lfipfcache(lfictx *ctx, lfipo *path) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (path == nullptr) {
    lfibadarg(ctx, mark, "lfipfcache()");
    return -2;
  }
  // Freeing a path releases its cache first, each key with it.
  return lfifreepath(ctx, path, mark);
}
