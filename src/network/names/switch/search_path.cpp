// The search path of naming adapters: read from "names.directory_path"
// (else "native_names.directory_path"), or every adapter in table order
// when neither is set; and the query that walks it until an adapter
// answers.
#include <stdlib.h>
#include <string.h>

#include "core/os/os_alloc.h"
#include "network/common/params/params.h"
#include "network/names/client/names_client.h"
#include "network/names/common/names_errors.h"
#include "network/names/common/names_trace.h"
#include "network/names/switch/naming_switch.h"

namespace {

const char kPath[] = "names.directory_path";          // 20 characters
const char kNative[] = "native_names.directory_path";  // 27 characters

// Process-wide: 0 until nnfsinit ran, then 1 (native switch on), 2 (no
// path) or 3 (a path list).
int32_t nnfs_switch = 0;

// A borrowed name: the text belongs to the caller, the adapter table or the parameter table and
// need not be null-terminated. It may be null only when len is 0.
struct name_ref {
  const char *text;
  size_t len;
};

// The adapter a path entry names; null (with NNF 3 recorded) for none.
nnfgsvc *adapter_named(nlstdgd *gbl, nnfggbl *g, const name_ref &n) {
  // An empty entry stands for the first adapter, as in nnfgssrv, and this test also keeps a null
  // text away from the comparison.
  if (n.len == 0) return &g->svc_nnfggbl[0];
  for (uint32_t i = 0; i < g->count_nnfggbl; i++)
    if (g->svc_nnfggbl[i].namelen_nnfgsvc == n.len &&
        strncasecmp(g->svc_nnfggbl[i].row_nnfgsvc->name_nnfgtrow, n.text, n.len) == 0)
      return &g->svc_nnfggbl[i];
  nlerrec(gbl->nlsgdnsc, NNF_FACILITY, NNFE_UNKNOWN, 1, NLER_PTEXT, static_cast<unsigned>(n.len),
          n.text);
  return nullptr;
}

// Replaces the path by the adapters the names give: 0, 413 or 400.
int32_t build_path(nlstdgd *gbl, nnfggbl *g, const name_ref *names, uint32_t count) {
  // One extra element holds the null that ends the path, which is what the walk in nnfgrwsp looks
  // for.
  auto **path = static_cast<nnfgsvc **>(slalloc((count + 1) * sizeof(nnfgsvc *)));
  if (path == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
  uint32_t used = 0;
  for (uint32_t i = 0; i < count; i++) {
    nnfgsvc *s = adapter_named(gbl, g, names[i]);
    // Unknown names are recorded as errors but skipped, and repeated names are kept. HOSTNAME, X,
    // HOSTNAME gives a path with the HOSTNAME record twice, then null.
    if (s != nullptr) path[used++] = s;
  }
  path[used] = nullptr;
  // A path must name at least one known adapter. The old path is still in place here and is freed
  // only once its replacement is complete, so a failed call leaves the search order unchanged.
  if (used == 0) {
    free(path);
    return nncpper_push_err(gbl, NNCE_CONTENT);
  }
  free(g->path_nnfggbl);
  g->path_nnfggbl = path;
  return 0;
}

// Whether the value is a list without items, "()": the parameter table
// counts it as one empty item, which would stand for the first adapter.
bool empty_list(nlpatab *tab, const char *key, size_t keylen) {
  nlepe pe{};
  const char *text = nullptr;
  size_t len = 0;
  // Item 0 is read as the whole value, while the items of the list are fetched from 1 upwards.
  if (nlpagsp(&pe, tab, key, keylen, 0, &text, &len) != 0) return false;
  size_t k = 0;
  for (size_t i = 0; i < len; i++)
    if (text[i] != ' ' && text[i] != '\t') {
      // k is the number of brackets matched so far. "( )" skips the blank and ends with k = 2, so
      // it is empty; "(A)" fails at A, where a closing bracket is due; "()x" fails because k is
      // already 2.
      if (k > 1 || text[i] != "()"[k]) return false;
      k++;
    }
  return k == 2;
}

// The path from the parameters: 0 or an error.
int32_t path_from_params(nlstdgd *gbl, nnfggbl *g) {
  nlpatab *tab = gbl->nlsgdnpc;
  nlepe pe{};
  uint32_t n = 0;
  const char *key = kPath;
  size_t keylen = sizeof kPath - 1;
  // Without a parameter table both lookups count as a missing key, which leads to the default path
  // of all adapters. Any failure on the first key, not just a missing one, moves on to the second.
  int32_t rc = tab != nullptr ? nlpagvc(&pe, tab, key, keylen, &n) : NLPA_ERR_NOKEY;
  if (rc != 0) {
    key = kNative;
    keylen = sizeof kNative - 1;
    rc = tab != nullptr ? nlpagvc(&pe, tab, key, keylen, &n) : NLPA_ERR_NOKEY;
  }
  if (rc == NLPA_ERR_NOKEY) {
    name_ref all[NNFGTENT];
    for (uint32_t i = 0; i < NNFGTENT; i++)
      all[i] = {nnfgtable[i].name_nnfgtrow, strlen(nnfgtable[i].name_nnfgtrow)};
    return build_path(gbl, g, all, NNFGTENT);
  }
  if (rc != 0) {
    nlerlpe(gbl->nlsgdnsc, &pe);
    return rc;
  }
  // key and keylen still name whichever parameter answered, so this test and the item loop read
  // the same one.
  if (n == 0 || empty_list(tab, key, keylen)) return nncpper_push_err(gbl, NNCE_CONTENT);
  auto *names = static_cast<name_ref *>(slalloc(n * sizeof(name_ref)));
  if (names == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
  for (uint32_t i = 0; i < n; i++) {
    const char *text = nullptr;
    size_t len = 0;
    rc = nlpagsp(&pe, tab, key, keylen, i + 1, &text, &len);
    if (rc != 0) {
      free(names);
      nlerlpe(gbl->nlsgdnsc, &pe);
      return rc;
    }
    names[i] = {text, len};
  }
  rc = build_path(gbl, g, names, n);
  // Only the array is released. The path built from it points to adapter records, not to these
  // texts, so it does not depend on them afterwards.
  free(names);
  return rc;
}

}  // namespace

extern "C" {

int32_t nnfgsrsp(nlstdgd *gbl, const char *const *names, uint32_t count) {
  return nlu_trace_call(gbl, NNTR_SRSP, [&]() -> int32_t {
    int32_t rc = nnfgainit(gbl);
    if (rc != 0) return rc;
    nnfggbl *g = static_cast<nnfggbl *>(gbl->nnfg_nlstdgd);
    // Calling without names rereads the parameters and replaces the current path, so a list set
    // earlier can be undone this way.
    if (names == nullptr || count == 0) return path_from_params(gbl, g);
    auto *refs = static_cast<name_ref *>(slalloc(count * sizeof(name_ref)));
    if (refs == nullptr) return nncpper_push_err(gbl, NNCE_NOMEM);
    for (uint32_t i = 0; i < count; i++)
      refs[i] = {names[i], names[i] != nullptr ? strlen(names[i]) : 0};
    rc = build_path(gbl, g, refs, count);
    free(refs);
    return rc;
  });
}

int32_t nnfgrwsp(nlstdgd *gbl, char *name, size_t name_size, size_t *name_len,
                 const char *const *types, uint32_t ntypes, uint16_t flags, uint16_t *status,
                 uint32_t *count, char *qname, size_t qname_size, size_t *qname_len) {
  return nlu_trace_call(gbl, NNTR_RWSP, [&]() -> int32_t {
    int32_t rc = nnfgainit(gbl);
    if (rc != 0) return rc;
    nnfggbl *g = static_cast<nnfggbl *>(gbl->nnfg_nlstdgd);
    // The path is built on the first resolution and then kept; later parameter changes take effect
    // only through nnfgsrsp.
    if (g->path_nnfggbl == nullptr && (rc = path_from_params(gbl, g)) != 0) return rc;
    char work[NNFG_WORKNAME + 1];
    size_t wlen = 0;
    rc = NNCE_CONTENT;
    for (nnfgsvc **p = g->path_nnfggbl; *p != nullptr; p++) {
      nnfgsvc *s = *p;
      // Clearing the stack per attempt means that after a total failure the caller sees only the
      // last adapter's errors, and after a success none from the adapters that failed before it.
      gbl->nlsgdnsc->nlercxcd = 0;  // each attempt starts with an empty error stack
      gbl->nlsgdnsc->nlercxsl = 0;
      // The walk changes the current adapter for good: it stays on the one that answered, so
      // nnfgans and nnfganc fetch from the right place, or on the last one tried when none did.
      g->cur_nnfggbl = s;
      // qua rewrites the work buffer in place, so each attempt starts again from the caller's
      // name; otherwise one adapter's default domain would carry over to the next. At most 255
      // bytes are taken, leaving room for the terminator.
      wlen = *name_len < NNFG_WORKNAME ? *name_len : NNFG_WORKNAME;
      memcpy(work, name, wlen);
      work[wlen] = '\0';
      rc = s->ops_nnfgsvc->qua(gbl, s, work, NNFG_WORKNAME, &wlen, 0);
      if (rc != 0) continue;
      rc = s->ops_nnfgsvc->qnm(gbl, s, work, wlen, types, ntypes, flags, status, count, qname,
                               qname_size, qname_len);
      if (rc == 0) break;
    }
    nnfgnoteans(gbl, rc == 0 && count != nullptr ? *count : 0);
    if (rc != 0) return rc;
    // The qualified name may be longer than the one passed in. A length of 12 needs a buffer of
    // 13; with less, the caller's name and length stay unchanged although the query itself
    // succeeded.
    if (name_size < wlen + 1) {
      nlerrec(gbl->nlsgdnsc, NNC_FACILITY, NNCE_SMALLBUF, 2, NLER_PNUM,
              static_cast<unsigned>(name_size), NLER_PNUM, static_cast<unsigned>(wlen + 1));
      return NNCE_SMALLBUF;
    }
    memcpy(name, work, wlen + 1);
    *name_len = wlen;
    return 0;
  });
}

int32_t nnfsinit(nlstdgd *gbl) {
  return nlu_trace_call(gbl, NNTR_SINIT, [&]() -> int32_t {
    nlpatab *tab = gbl != nullptr ? gbl->nlsgdnpc : nullptr;
    nlepe pe{};
    uint32_t n = 0;
    int32_t rc = tab != nullptr ? nlpagvc(&pe, tab, kPath, sizeof kPath - 1, &n) : NLPA_ERR_NOKEY;
    // A missing key is an ordinary outcome and leaves no record; other lookup failures are
    // recorded but still count as having no list.
    if (rc != 0 && rc != NLPA_ERR_NOKEY && gbl != nullptr) nlerlpe(gbl->nlsgdnsc, &pe);
    bool list = rc == 0;
    int32_t native = 0;
    // The second key is read here as a yes/no value, whereas path_from_params reads it as a list.
    // A value that cannot be read that way counts as off.
    if (tab == nullptr || nlpagbp(&pe, tab, kNative, sizeof kNative - 1, 0, &native) != 0)
      native = 0;
    // The native switch wins when both are set: the state is then 1, not 3. The return value does
    // not tell the two apart.
    nnfs_switch = native ? 1 : list ? 3 : 2;
    return native || list ? 1 : 0;
  });
}

int32_t nnfsgetsw(nlstdgd *gbl) {
  return nlu_trace_call(gbl, NNTR_GETSW, [&]() -> int32_t {
    // The answer is kept for the whole process, so the parameters of the first context to ask
    // decide for all later ones until nnfsinit is called again.
    if (nnfs_switch == 1 || nnfs_switch == 3) return 1;
    if (nnfs_switch == 2) return 0;
    return nnfsinit(gbl);
  });
}

}  // extern "C"
