// Resolving a name object to a system name: the name cache first when the
// path has one, then each directory of the path in order; the existence
// test with its allowance for character devices named without their
// extension; and the full name copied out for a caller.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/filenames/file_names_internal.h"
#include "core/registry/meta_process.h"

namespace {

// Composes the name's system name with the entry (or none) and makes that
// entry the current one.
bool lficompose(lfictx *ctx, lfipli *li, lfino *no, lfipde *ent,
                uint8_t *mark) {
  slfisn *sn = slfign(ctx, li, ent, no->base_lfino, no->extt_lfino,
                      no->sn_lfino, mark);
  if (sn == nullptr) return false;
  no->sn_lfino = sn;
  no->cur_lfino = ent;
  return true;
}

// The directory entry the name cache holds for the name composed without a
// directory, or null. A miss is no failure: what the table recorded for it
// goes again.
lfipde *lficached(lfictx *ctx, lfipli *li, lfino *no, LhtStrTab *cache,
                  uint8_t *mark, bool *failed) {
  if (!lficompose(ctx, li, no, nullptr, mark)) {
    *failed = true;
    return nullptr;
  }
  lslmc *ht = cache->meta_LhtStrTab;
  const uint32_t before = ht != nullptr ? lwemged(ht->comstk_lslmc) : 0;
  void *value = nullptr;
  if (LhtStrSearch(cache, no->sn_lfino->name_slfisn, &value) == 1)
    return static_cast<lfipde *>(value);
  lfihtdrop(ht, before);
  return nullptr;
}

}  // namespace

extern "C" int32_t slfifx(lfictx *ctx, lfipli *li, lfino *no, uint8_t *mark) {
  if (access(no->sn_lfino->name_slfisn, F_OK) == 0) return 1;
  const bool raw =
      no->mkm_lfino == LFIMKM_EXT_RAW || no->mkm_lfino == LFIMKM_ROOT_RAW;
  if (!raw || no->extt_lfino == nullptr) return 2;
  // A device such as a terminal is named without the extension the caller
  // gave for an ordinary file.
  slfisn *bare =
      slfign(ctx, li, no->cur_lfino, no->base_lfino, nullptr, nullptr, mark);
  if (bare == nullptr) return -2;
  struct stat st {};
  if (stat(bare->name_slfisn, &st) == 0 && S_ISCHR(st.st_mode)) {
    lfipnfr(ctx, no->extt_lfino);
    no->extt_lfino = nullptr;
    no->ext_lfino = LFIEXNONE;
    slfifn(ctx, no->sn_lfino, mark);
    no->sn_lfino = bare;
    return 1;
  }
  slfifn(ctx, bare, mark);
  return 2;
}

int32_t lfiffli(lfictx *ctx, lfipli *li, lfino *no, uint8_t *mark) {
  lfihold hold(ctx, &no->grd_lfino);
  if ((no->flags_lfino & LFINO_BOUND) == 0) {
    lfipo *path = no->path_lfino;
    if (path == nullptr || path->first_lfipo == nullptr) {
      if (!lficompose(ctx, li, no, nullptr, mark)) return -2;
    } else {
      lfihold phold(ctx, &path->grd_lfipo);
      if (path->kind_lfipo == LFIPO_CACHED && path->cache_lfipo != nullptr) {
        bool failed = false;
        lfipde *hit = lficached(ctx, li, no, path->cache_lfipo, mark, &failed);
        if (failed) return -2;
        if (hit != nullptr) {
          if (!lficompose(ctx, li, no, hit, mark)) return -2;
          const int32_t rc = slfifx(ctx, li, no, mark);
          if (rc != 2) return rc;
        }
      }
      for (lfipde *e = path->first_lfipo; e != nullptr; e = e->next_lfipde) {
        if (!lficompose(ctx, li, no, e, mark)) return -2;
        const int32_t rc = slfifx(ctx, li, no, mark);
        if (rc != 2) return rc;
      }
      // None holds the file: the name stays composed with the last one.
      return 2;
    }
  }
  return slfifx(ctx, li, no, mark);
}

int32_t lfinewname(lfictx *ctx, lfipli *li, lfino *no, uint8_t *mark) {
  if ((no->flags_lfino & LFINO_BOUND) != 0 || no->path_lfino == nullptr ||
      no->path_lfino->first_lfipo == nullptr)
    return 0;
  return lficompose(ctx, li, no, no->path_lfino->first_lfipo, mark) ? 0 : -2;
}

extern "C" int32_t lfiff(lfictx *ctx, lfino *no, uint8_t *mark) {
  lfilang lang(ctx, mark);
  if (lang.get() == nullptr) return -2;
  return lfiffli(ctx, lang.get(), no, mark);
}

extern "C" int32_t lfipgfn(lfictx *ctx, lfino *no, char *buf, size_t size) {
  lficall call(ctx);
  uint8_t *mark = call.mark();
  if (no == nullptr || buf == nullptr) {
    lfibadarg(ctx, mark, "lfigfn().");
    return -2;
  }
  lfilang lang(ctx, mark);
  if (lang.get() == nullptr) return -2;
  const int32_t rc = lfiffli(ctx, lang.get(), no, mark);
  if (rc < 0) {
    lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "lfiff()", 0);
    return -2;
  }
  lfihold hold(ctx, &no->grd_lfino);
  if (rc == 2 && lfinewname(ctx, lang.get(), no, mark) != 0) {
    lfirec(ctx, mark, LFIERR_CALLEE, 0, static_cast<int>(lwsfttxp), "slfign()",
           0);
    return -2;
  }
  const char *name = no->sn_lfino->name_slfisn;
  const size_t n = std::strlen(name) + 1;
  if (size < n) {
    lfirec(ctx, mark, LFIERR_SMALLBUF, 0, 0);
    return -2;
  }
  std::memcpy(buf, name, n);
  return 0;
}
