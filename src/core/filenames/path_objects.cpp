// Path objects: made from path texts, extended by a subdirectory, freed.
#include <cstring>

#include "core/filenames/file_names_internal.h"

namespace {

lfill *lfipaths(lfictx *ctx) {
  return &ctx->prcxp_lfictx->oprcxp_lfiprctx->paths_lfioprctx;
}

}  // namespace

// The result is on no list yet. Failure adds no record here and leaves the entries with the
// caller.
lfipo *lfiallocpath(lfictx *ctx, lfipde *first, lfipde *last, uint32_t kind,
                    uint8_t *mark) {
  auto *po = static_cast<lfipo *>(lfipmalloc(ctx, sizeof(lfipo), mark));
  if (po == nullptr) return nullptr;
  std::memset(po, 0, sizeof *po);
  lfillik(&po->lnk_lfipo);
  po->first_lfipo = first;
  po->last_lfipo = last;
  po->kind_lfipo = kind;
  po->grd_lfipo = sltsmx{};
  po->cache_lfipo = nullptr;
  po->ocx_lfipo = ctx->ocxp_lfictx;
  return po;
}

// The path takes over the chain from first to last only on success. On failure just the object is
// freed, and the caller still has to release the entries.
lfipo *lfinewpath(lfictx *ctx, lfipde *first, lfipde *last, uint32_t kind,
                  uint8_t *mark) {
  lfipo *po = lfiallocpath(ctx, first, last, kind, mark);
  if (po == nullptr) {
    lfirec(ctx, mark, LFIERR_NOMEM, 0, static_cast<int>(lwsfttxp), "lfimkpth()",
           0);
    return nullptr;
  }
  // A path of kind LFIPO_NAME stays off the list: it belongs to one name object, and lfipfno frees
  // it with that name. lfifreepath makes the same test before unlinking.
  if (kind != LFIPO_NAME && lfillae(ctx, lfipaths(ctx), &po->lnk_lfipo, mark) != 0) {
    lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "lfimkpth()",
           0);
    lfipnfr(ctx, po);
    return nullptr;
  }
  return po;
}

extern "C" lfipo *lfipmkpth(lfictx *ctx, lfipo *path, const char *text,
                            uint32_t kind) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (text == nullptr) {
    lfibadarg(ctx, mark, "lfimkpth()");
    return nullptr;
  }
  lfilang lang(ctx, mark);
  if (lang.get() == nullptr) return nullptr;
  lfipde *last = nullptr;
  // The text is parsed before the path is locked or changed, so a bad text leaves an existing path
  // as it was.
  lfipde *first = slfimp(ctx, lang.get(), text, kind, &last, mark);
  if (first == nullptr) return nullptr;
  if (path == nullptr) {
    lfipo *po = lfinewpath(ctx, first, last, LFIPO_PLAIN, mark);
    if (po == nullptr) slfifp(ctx, first, mark);
    return po;
  }
  lfihold hold(ctx, &path->grd_lfipo);
  if (path->last_lfipo == nullptr) {
    lfirec(ctx, mark, LFIERR_INTERNAL, LFIIC_NOTAIL, static_cast<int>(lwsfttxp),
           "lfipmkp() pop's tail is NULL", 0);
    slfifp(ctx, first, mark);
    return nullptr;
  }
  // The old tail is linked before the tail pointer moves: a path of A and B given C and D becomes
  // A, B, C, D with D last. A cached path's table does not learn of the new directories; lfiffli
  // reaches them in its walk after a miss.
  path->last_lfipo->next_lfipde = first;
  path->last_lfipo = last;
  return path;
}

extern "C" int32_t lfippthad(lfictx *ctx, lfipo *path, const char *sub,
                             size_t len) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (path == nullptr) {
    lfibadarg(ctx, mark, "lfipthad()");
    return -2;
  }
  lfihold hold(ctx, &path->grd_lfipo);
  // First and last being the same entry means exactly one directory. An empty path is refused as
  // well, since there is nothing to extend.
  if (path->first_lfipo == nullptr || path->first_lfipo != path->last_lfipo) {
    lfirec(ctx, mark, LFIERR_PTHMANY, 0, 0);
    return -2;
  }
  if (slfipa(ctx, path->first_lfipo, sub, len, mark) != 0) {
    lfirec(ctx, mark, LFIERR_PTHAD, 0, 0);
    return -2;
  }
  return 0;
}

// The cache goes first because its values point at the directory entries freed further down. The
// object goes last, after the block has let go of the guard stored in it.
int32_t lfifreepath(lfictx *ctx, lfipo *path, uint8_t *mark) {
  bool ok = true;
  {
    lfihold hold(ctx, &path->grd_lfipo);
    // A cached path freed as a plain one still takes its cache along.
    if (path->cache_lfipo != nullptr) {
      // The table's context and its error depth are read before the destroy, as both are needed
      // afterwards to carry its errors over. If the destroy fails, the path is still linked and
      // keeps its entries.
      lslmc *ht = path->cache_lfipo->meta_LhtStrTab;
      const uint32_t before = lwemged(ht->comstk_lslmc);
      if (LhtStrDestroy(path->cache_lfipo, lfipdest, ctx) != 1) {
        lfihtadopt(ctx, ht, before, mark);
        lfirec(ctx, mark, LFIERR_CACHEFR, 0, static_cast<int>(lwsfttxp),
               "lfipfcache()", 0);
        return -2;
      }
      path->cache_lfipo = nullptr;
    }
    if (path->kind_lfipo != LFIPO_NAME &&
        lfillre(ctx, lfipaths(ctx), &path->lnk_lfipo, mark) != 0)
      ok = false;
    // A failed unlinking or release does not stop the rest; it only turns the final result into
    // -2.
    if (slfifp(ctx, path->first_lfipo, mark) != 0) ok = false;
    path->first_lfipo = nullptr;
    path->last_lfipo = nullptr;
  }
  if (lfipfree(ctx, path, mark) != 0) ok = false;
  if (ok) return 0;
  lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "lfifpo()", 0);
  return -2;
}

// Null is refused here, since lfifreepath reads the path without testing it.
extern "C" int32_t lfipfpo(lfictx *ctx, lfipo *path) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (path == nullptr) {
    lfibadarg(ctx, mark, "lfifpo()");
    return -2;
  }
  return lfifreepath(ctx, path, mark);
}
