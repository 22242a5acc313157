// The typed parameter table: entries kept by lower-cased key, each key's
// entries newest first, with the precedence level each was stored at. The
// loaders read a source through nlpuiterate with the storing callback.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "core/utils/small_utils.h"
#include "network/common/context/global_context.h"
#include "network/common/diag/diag_streams.h"
#include "network/common/errors/error_stack.h"
#include "network/common/paramscan/table_internal.h"

namespace {

// What the storing callback needs: the table and the loader's level.
struct store_ctx {
  nlputab *tab;
  int32_t level;
};

char *copy_text(const char *text, size_t len) {
  char *c = static_cast<char *>(slalloc(len + 1));
  if (c != nullptr) {
    memcpy(c, text, len);
    c[len] = '\0';
  }
  return c;
}

// nlpumlog: the error stack goes to the log stream and is cleared.
void log_stack(nlstdgd *gd) {
  nlercx *cx = nlpustack(gd);
  if (cx == nullptr) return;
  if (gd->nlsgdnls != nullptr) nlerpestk(cx, gd->nlsgdnls);
  cx->nlercxcd = 0;
  cx->nlercxsl = 0;
  nlepe pe = {};
  if (gd->nlsgdnls != nullptr) nldsflush(&pe, gd->nlsgdnls);
}

// nlpupval: stores one entry under its lower-cased key. 1 when stored, 0
// when an entry of the same key text at a higher level keeps its place,
// or a recorded failure (902, 906).
int32_t put_entry(nlstdgd *gd, nlputab *tab, nlpuent *ent) {
  const size_t klen = static_cast<size_t>(ent->keylen_nlpuent);
  auto *head = static_cast<nlpuent *>(nlhthget(tab->hash_nlputab, ent->lkey_nlpuent, klen));
  if (head == nullptr) {
    head = nlpunewent();
    char *lkey = head != nullptr ? copy_text(ent->lkey_nlpuent, klen) : nullptr;
    if (lkey == nullptr) {
      free(head);
      return nlpufail(gd, NLPU_ERR_NOMEM);
    }
    head->lkey_nlpuent = lkey;
    head->keylen_nlpuent = ent->keylen_nlpuent;
    if (nlhthput(tab->hash_nlputab, lkey, klen, head) == nullptr) {
      nlpugck(head);
      return nlpufail(gd, NLPU_ERR_HASH);
    }
  }
  for (nlpuent *old = head->next_nlpuent; old != nullptr; old = old->next_nlpuent) {
    if (old->keylen_nlpuent != ent->keylen_nlpuent ||
        memcmp(old->key_nlpuent, ent->key_nlpuent, klen) != 0)
      continue;
    if (old->level_nlpuent > ent->level_nlpuent) return 0;
    old->superseded_nlpuent = 1;
    break;
  }
  ent->next_nlpuent = head->next_nlpuent;
  head->next_nlpuent = ent;
  ent->val_nlpuent->refs_nlpuval++;
  return 1;
}

// Gives an entry its key texts, source and level.
bool fill_entry(nlpuent *ent, const char *key, const nlpusrc *src, int32_t level) {
  const size_t klen = strlen(key);
  if (ent->key_nlpuent == nullptr) {
    ent->key_nlpuent = copy_text(key, klen);
    ent->lkey_nlpuent = copy_text(key, klen);
    if (ent->key_nlpuent == nullptr || ent->lkey_nlpuent == nullptr) return false;
    lcmlo(ent->lkey_nlpuent, ent->lkey_nlpuent, klen);
    ent->keylen_nlpuent = static_cast<int32_t>(klen);
  }
  const bool file = src->type_nlpusrc == NLPU_SRC_FILE;
  const char *name = file ? static_cast<const char *>(src->data_nlpusrc) : NLPU_PLIST;
  const size_t nlen = file ? static_cast<size_t>(src->len_nlpusrc) : strlen(NLPU_PLIST);
  ent->src_nlpuent = copy_text(name, nlen);
  ent->srclen_nlpuent = static_cast<int32_t>(nlen);
  ent->srctype_nlpuent = src->type_nlpusrc;
  ent->level_nlpuent = level;
  return ent->src_nlpuent != nullptr;
}

// nlpuhtst: the loaders' callback.
void store(nlstdgd *gd, const nlpusrc *src, int32_t line, char **keys, int32_t nkeys,
           nlpuent **entry, int32_t result, void *ctx) {
  auto *sc = static_cast<store_ctx *>(ctx);
  if (result != 0 || *entry == nullptr) {
    const bool file = src->type_nlpusrc == NLPU_SRC_FILE;
    const char *name = file ? static_cast<const char *>(src->data_nlpusrc) : NLPU_PLIST;
    const size_t nlen = file ? static_cast<size_t>(src->len_nlpusrc) : strlen(NLPU_PLIST);
    nlerrec(nlpustack(gd), NLEPE_FAC_NETWORK, NLPU_ERR_ENTRY, 2, NLER_PNUM,
            static_cast<unsigned>(line), NLER_PTEXT, static_cast<unsigned>(nlen), name);
    log_stack(gd);
    return;
  }
  nlpuent *parsed = *entry;
  nlpuval *val = parsed->val_nlpuent;
  bool parsed_stored = false;
  for (int32_t i = 0; i < nkeys; i++) {
    nlpuent *ent = i == 0 ? parsed : nlpunewent();
    if (ent == nullptr) {
      nlpufail(gd, NLPU_ERR_NOMEM);
      break;
    }
    ent->val_nlpuent = val;
    int32_t rc = fill_entry(ent, keys[i], src, sc->level) ? put_entry(gd, sc->tab, ent)
                                                           : nlpufail(gd, NLPU_ERR_NOMEM);
    if (rc == 1) {
      if (i == 0) parsed_stored = true;
      continue;
    }
    // Not stored: the entry goes, its value stays with the others.
    if (i == 0) continue;
    ent->val_nlpuent = nullptr;
    nlpugck(ent);
    if (rc != 0) break;
  }
  if (parsed_stored) {
    *entry = nullptr;
  } else if (val->refs_nlpuval > 0) {
    // Other keys hold the value; the parsed entry goes without it.
    parsed->val_nlpuent = nullptr;
  }
  // Otherwise the iterator releases the entry with the value nobody kept.
}

int32_t load(nlstdgd *gd, nlputab **tab, const nlpusrc *src, int32_t level) {
  int32_t rc = nlpuinit(gd, tab);
  if (rc != 0) return rc;
  store_ctx sc = {*tab, level};
  return nlpuiterate(gd, src, 0, store, &sc);
}

// Loads the file of a descriptor: its path, then the file. A path that
// cannot be built is recorded; an empty one is no error.
int32_t load_file(nlstdgd *gd, nlputab **tab, const nlfn *fn, int32_t level) {
  char *path = static_cast<char *>(slalloc(NLPU_PATHBUF));
  if (path == nullptr) return nlpufail(gd, NLPU_ERR_NOMEM);
  size_t len = 0;
  slerc err;
  int32_t rc = 0;
  if (nlfncons(&err, fn, path, NLPU_PATHBUF, &len) != 0) {
    rc = nlpuosfail(gd, &err);
  } else if (len != 0) {
    const nlpusrc src = {path, static_cast<int32_t>(len), NLPU_SRC_FILE};
    rc = load(gd, tab, &src, level);
  }
  free(path);
  return rc;
}

}  // namespace

extern "C" {

int32_t nlpuinit(nlstdgd *gd, nlputab **tab) {
  if (tab == nullptr) return nlpufail(gd, NLPU_ERR_NOTABLE);
  if (*tab != nullptr) return 0;
  auto *t = static_cast<nlputab *>(slalloc(sizeof(nlputab)));
  if (t == nullptr) return nlpufail(gd, NLPU_ERR_NOMEM);
  memset(t, 0, sizeof *t);
  t->hash_nlputab = nlhthnew(nlhthskey, nlhthteq);
  if (t->hash_nlputab == nullptr) {
    free(t);
    return nlpufail(gd, NLPU_ERR_NOMEM);
  }
  *tab = t;
  return 0;
}

int32_t nlputrm(nlstdgd *ignored, nlputab **tab) {
  (void)ignored;
  if (tab == nullptr || *tab == nullptr) return 0;
  nlputab *t = *tab;
  uint32_t cursor = 0;
  while (auto *head = static_cast<nlpuent *>(nlhthseq(t->hash_nlputab, &cursor))) nlpugck(head);
  nlhthfre(t->hash_nlputab);
  free(t);
  *tab = nullptr;
  return 0;
}

int32_t nlpulf(nlstdgd *gd, nlputab **tab, const nlfn *fn, int32_t level) {
  if (fn == nullptr) return 0;
  return load_file(gd, tab, fn, level);
}

int32_t nlpustdload(nlstdgd *gd, nlputab **tab, const char *const *texts, int32_t count) {
  static const char kName[] = "common", kExt[] = "zel", kVar[] = "QRM_ADMIN", kDir[] = "/etc",
                    kProd[] = "network", kSub[] = "admin";
  nlfn fn;
  memset(&fn, 0, sizeof fn);
  fn.nlfnsname = kName;
  fn.nlfnssize = sizeof kName - 1;
  fn.nlfnename = kExt;
  fn.nlfnesize = sizeof kExt - 1;
  fn.nlfnevname = kVar;
  fn.nlfnevsize = sizeof kVar - 1;
  fn.nlfndname = kDir;
  fn.nlfndsize = sizeof kDir - 1;
  fn.nlfnprod = kProd;
  fn.nlfnpsize = sizeof kProd - 1;
  fn.nlfnsprod = kSub;
  fn.nlfnspsize = sizeof kSub - 1;
  int32_t rc = load_file(gd, tab, &fn, NLPU_LEVEL_COMMON);
  if (count > 0 && texts != nullptr) {
    const nlpusrc src = {texts, count, NLPU_SRC_LIST};
    const int32_t trc = load(gd, tab, &src, NLPU_LEVEL_TEXTS);
    if (rc == 0) rc = trc;
  }
  return rc;
}

int32_t nlpulevf(nlstdgd *gd, nlputab **tab) {
  char path[NLPU_PATHBUF];
  size_t len = 0;
  slerc err;
  static const char kVar[] = "QRM_PFILE";
  if (snlfngenv(&err, kVar, sizeof kVar - 1, path, sizeof path, &len) != 0 || len == 0) return 0;
  nlfn fn;
  memset(&fn, 0, sizeof fn);
  fn.nlfnsname = path;
  fn.nlfnssize = static_cast<uint32_t>(len);
  return load_file(gd, tab, &fn, NLPU_LEVEL_PFILE);
}

}  // extern "C"
