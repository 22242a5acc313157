// Building the routing record from the navigation and connection-manager
// files. Results 12208 and 12214 keep a partly filled record, so that later
// connects do not read the two files again; any other failure frees it.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/os/os_alloc.h"
#include "network/routing/common/routing_errors.h"
#include "network/routing/common/routing_nv.h"
#include "network/routing/common/routing_trace.h"
#include "network/routing/navigator/navigator.h"
#include "network/routing/record/routing_record.h"

namespace {

// The navigator list, composed as text and parsed once complete. Every
// write is bounded by the buffer: a list that does not fit is refused.
struct navtext {
  char buf[NRI_TEXTMAX];
  size_t len;
  bool started;
};

// Room is kept for a terminator.
bool nav_add(navtext *t, const char *text, size_t n) {
  if (n >= sizeof t->buf - t->len) return false;
  memcpy(t->buf + t->len, text, n);
  t->len += n;
  t->buf[t->len] = '\0';
  return true;
}

bool nav_add_text(navtext *t, const char *text) { return nav_add(t, text, strlen(text)); }

bool nav_print(navtext *t, nlnvb *node) {
  uint32_t n = 0;
  if (nlnvcrs(node, t->buf + t->len, static_cast<uint32_t>(sizeof t->buf - t->len - 1), &n) != 0)
    return false;
  t->len += n;
  t->buf[t->len] = '\0';
  return true;
}

// A parameter's text, or false when the key is absent or unreadable.
bool param_text(nlpatab *tab, const char *key, uint32_t index, const char **text, size_t *len) {
  nlepe pe;
  memset(&pe, 0, sizeof pe);
  return tab != nullptr && nlpagsp(&pe, tab, key, strlen(key), index, text, len) == 0;
}

// A parameter's tree, or null when absent or not parseable.
nlnvb *param_tree(nlpatab *tab, const char *key) {
  const char *text = nullptr;
  size_t len = 0;
  if (!param_text(tab, key, 0, &text, &len) || len == 0) return nullptr;
  nlnvb *tree = nullptr;
  nlnvse se{};
  if (nlnvcrb(text, static_cast<uint32_t>(len), &tree, &se) != 0) return nullptr;
  return tree;
}

bool param_present(nlpatab *tab, const char *key) {
  const char *text = nullptr;
  size_t len = 0;
  return param_text(tab, key, 0, &text, &len);
}

// 1 for true, 0 for false, -1 when absent or not a boolean.
int32_t param_bool(nlpatab *tab, const char *key, uint32_t index) {
  nlepe pe;
  memset(&pe, 0, sizeof pe);
  int32_t value = 0;
  if (tab == nullptr || nlpagbp(&pe, tab, key, strlen(key), index, &value) != 0) return -1;
  return value;
}

// The IPC navigator of the local connection manager begins the navigator
// list when the connection-manager file names one and allows IPC.
int32_t start_ipc_navigator(nlstdgd *gbl, navtext *nav) {
  nlpatab *cm = nullptr;
  static const char kFile[] = "corvane.zel";
  if (nruipt(gbl, nullptr, &cm, kFile, sizeof kFile - 1) != 0) return 0;  // no file: no navigator
  int32_t rc = 0;
  const char *name = nullptr;
  size_t namelen = 0;
  if (param_bool(cm, "USE_IPC", 0) != 0 && param_text(cm, "CMANAGER_NAME", 0, &name, &namelen)) {
    static const char kHead[] = "(NAVIGATOR_LIST=(ADDRESS=(PROTOCOL=IPC)(KEY=";
    static const char kTail[] = "_NAV))";
    if (nav_add(nav, kHead, sizeof kHead - 1) && nav_add(nav, name, namelen) &&
        nav_add(nav, kTail, sizeof kTail - 1))
      nav->started = true;
    else
      rc = NRIE_PREFNAV;
  }
  nlpatrm(nullptr, &cm);
  return rc;
}

// Prints the addresses of NAVIGATOR_ADDRESSES: each ADDRESS of its
// ADDRESS_LIST, or its single ADDRESS.
int32_t print_local_navigators(nlpatab *tab, navtext *nav) {
  nlnvb *tree = param_tree(tab, "NAVIGATOR_ADDRESSES");
  if (tree == nullptr) return NRIE_LOCALNAV;
  const char *name = nullptr;
  uint32_t namelen = 0;
  int32_t rc = 0;
  nlnvgtn(tree, &name, &namelen);
  if (nri_same(name, namelen, "ADDRESS", 7)) {
    if (!nav_print(nav, tree)) rc = NRIE_PREFNAV;
  } else if (nri_same(name, namelen, "ADDRESS_LIST", 12) && nlnvisa(tree) != 0) {
    uint32_t count = 0;
    nlnvnnv(tree, &count);
    for (uint32_t i = 1; i <= count && rc == 0; ++i) {
      nlnvb *element = nri_named(tree, i, "ADDRESS", 7);
      if (element != nullptr && !nav_print(nav, element)) rc = NRIE_PREFNAV;
    }
  } else {
    rc = NRIE_LOCALNAV;
  }
  nlnvdeb(tree);
  return rc;
}

// The navigators: the IPC navigator alone when PREFERRED_NAVIGATORS is
// absent, else the listed ones after it, "localnav" standing for the local
// navigators of NAVIGATOR_ADDRESSES.
int32_t build_navigators(nricd *rec, nlpatab *tab, navtext *nav) {
  if (!param_present(tab, "PREFERRED_NAVIGATORS")) {
    if (!nav->started) return 0;
    if (!nav_add_text(nav, ")")) return NRIE_PREFNAV;
    nlnvse se{};
    if (nlnvcrb(nav->buf, static_cast<uint32_t>(nav->len), &rec->nricdpnv, &se) != 0)
      return NRIE_NVFAIL;
    return 0;
  }
  nlnvb *list = param_tree(tab, "PREFERRED_NAVIGATORS");
  static const char kPath[] = "NAVIGATOR_LIST/ADDRESS", kWrap[] = "(NAVIGATOR_LIST=)";
  if (list == nullptr ||
      nruscl(nullptr, nullptr, &list, kPath, sizeof kPath - 1, "ADDRESS", 7, kWrap,
             sizeof kWrap - 1) != 0) {
    nri_free(&list);
    return NRIE_PREFNAV;
  }
  int32_t rc = 0;
  if (!nav->started && !nav_add_text(nav, "(NAVIGATOR_LIST=")) rc = NRIE_PREFNAV;
  uint32_t count = 0;
  nlnvnnv(list, &count);
  bool word_seen = false;
  for (uint32_t i = 1; i <= count && rc == 0; ++i) {
    nlnvb *element = nullptr;
    if (nlnvgin(list, i, &element) != 0) {
      rc = NRIE_PREFNAV;
      break;
    }
    // The first element that is a plain word (a name with no address
    // under it) may be "localnav".
    if (!word_seen && nlnvisa(element) == 0) {
      word_seen = true;
      const char *name = nullptr;
      uint32_t namelen = 0;
      nlnvgtn(element, &name, &namelen);
      if (nri_same(name, namelen, "localnav", 8)) {
        rc = print_local_navigators(tab, nav);
        continue;
      }
    }
    if (!nav_print(nav, element)) rc = NRIE_PREFNAV;
  }
  nri_free(&list);
  if (rc != 0) return rc;
  if (!nav_add_text(nav, ")")) return NRIE_PREFNAV;
  nlnvse se{};
  if (nlnvcrb(nav->buf, static_cast<uint32_t>(nav->len), &rec->nricdpnv, &se) != 0)
    return NRIE_NVFAIL;
  return 0;
}

// Appends the addresses of one CMANAGER to nricdpit, each with a copy of
// its CMANAGER_NAME; *count grows by their number.
int32_t add_manager(nricd *rec, nlnvb *manager, int32_t *count) {
  nlnvb *name = nri_child(manager, "CMANAGER_NAME", 13);
  if (name == nullptr) return NRIE_NOCMNAME;
  nlnvb *addresses = nri_child(manager, "ADDRESS", 7);
  if (addresses == nullptr) addresses = nri_child(manager, "ADDRESS_LIST", 12);
  if (addresses == nullptr) return NRIE_NOCMADDR;
  nlnvb *list = nullptr;
  if (nlnvcpb(addresses, &list) != 0) return NRIE_NVFAIL;
  static const char kPath[] = "ADDRESS_LIST/ADDRESS", kWrap[] = "(ADDRESS_LIST=)";
  if (nruscl(nullptr, nullptr, &list, kPath, sizeof kPath - 1, "ADDRESS", 7, kWrap,
             sizeof kWrap - 1) != 0) {
    nri_free(&list);
    return NRIE_PREFCM;
  }
  int32_t rc = 0;
  uint32_t n = 0;
  nlnvnnv(list, &n);
  for (uint32_t i = 1; i <= n && rc == 0; ++i) {
    nlnvb *address = nri_named(list, i, "ADDRESS", 7);
    if (address == nullptr) continue;
    nlnvb *copy = nullptr;
    if (nlnvcpb(address, &copy) != 0 || nri_put(copy, name) != 0 ||
        nri_put(rec->nricdpit, copy) != 0)
      rc = NRIE_NVFAIL;
    nri_free(&copy);
    if (rc == 0) ++*count;
  }
  nri_free(&list);
  return rc;
}

// The preferred connection managers and the start of their rotation.
int32_t build_managers(nricd *rec, nlpatab *tab) {
  if (!param_present(tab, "PREFERRED_CMANAGERS")) return 0;
  nlnvb *list = param_tree(tab, "PREFERRED_CMANAGERS");
  if (list == nullptr) return NRIE_PREFCM;
  const char *top = nullptr;
  uint32_t toplen = 0;
  nlnvgtn(list, &top, &toplen);
  // An empty (CMANAGER_LIST=) names no manager: nothing to rotate.
  const bool empty = nri_same(top, toplen, "CMANAGER_LIST", 13) && nlnvisa(list) == 0;
  static const char kPath[] = "CMANAGER_LIST/CMANAGER", kWrap[] = "(CMANAGER_LIST=)";
  if (!empty && nruscl(nullptr, nullptr, &list, kPath, sizeof kPath - 1, "CMANAGER", 8, kWrap,
                       sizeof kWrap - 1) != 0) {
    nri_free(&list);
    return NRIE_PREFCM;
  }
  rec->nricdpit = nri_parse("(ADDRESS_LIST=)");
  if (rec->nricdpit == nullptr) {
    nri_free(&list);
    return NRIE_NVFAIL;
  }
  int32_t rc = 0, count = 0;
  uint32_t n = 0;
  if (!empty) nlnvnnv(list, &n);
  for (uint32_t i = 1; i <= n && rc == 0; ++i) {
    nlnvb *manager = nri_named(list, i, "CMANAGER", 8);
    if (manager != nullptr) rc = add_manager(rec, manager, &count);
  }
  nri_free(&list);
  if (rc != 0) return rc;
  if (param_bool(tab, "DISABLE_CLIENT_SIDE_LOAD_BALANCING", 1) == 1) {
    rec->nricdflag |= NRICD_NOBALANCE;
  } else {
    rec->nricdflag &= static_cast<uint16_t>(~NRICD_NOBALANCE);
    nlepe pe;
    memset(&pe, 0, sizeof pe);
    uint32_t seed = 0;
    static const char kKey[] = "CLIENT_PROCESS_ID";
    if (nlpagup(&pe, tab, kKey, sizeof kKey - 1, 1, &seed) != 0)
      seed = static_cast<uint32_t>(getpid());
    // No address, no rotation: the start stays at the first.
    rec->nricdpis = count > 0 ? static_cast<int32_t>(seed % static_cast<uint32_t>(count)) : 0;
  }
  rec->nricdnpi = count;
  return 0;
}

// The local communities; absent, the result is kept with the record.
int32_t build_communities(nricd *rec, nlpatab *tab, bool *keep) {
  if (!param_present(tab, "LOCAL_COMMUNITIES")) {
    *keep = true;
    return rec->nricdpnv == nullptr && rec->nricdpit == nullptr ? NRIE_NONAVFILE
                                                                  : NRIE_LOCALCOMM;
  }
  rec->nricdlcm = param_tree(tab, "LOCAL_COMMUNITIES");
  static const char kPath[] = "COMMUNITY_LIST/COMMUNITY", kWrap[] = "(COMMUNITY_LIST=)";
  if (rec->nricdlcm == nullptr ||
      nruscl(nullptr, nullptr, &rec->nricdlcm, kPath, sizeof kPath - 1, "COMMUNITY", 9, kWrap,
             sizeof kWrap - 1) != 0)
    return NRIE_LOCALCOMM;
  uint32_t count = 0;
  nlnvnnv(rec->nricdlcm, &count);
  rec->nricdnlc = static_cast<int32_t>(count);
  if (nri_put(rec->nricdfal, rec->nricdlcm) != 0) return NRIE_NVFAIL;
  rec->nricdrlc = param_bool(tab, "NAVIGATION", 0) == 1 ? 0 : 1;
  return 0;
}

// Everything after the record is hung: the empty trees, the two files.
int32_t build(nlstdgd *gbl, nricd *rec, const char *file, size_t len, int32_t readcm,
              bool *keep) {
  rec->nricdpfc = nri_parse("(FADRL=(TMP=))");
  rec->nricdpad = nri_parse("(ADDRESS_LIST=)");
  rec->nricdred = nri_parse("(DESCRIPTION=)");
  rec->nricdfal = nri_parse("(FADRL=(FC=)(FG=))");
  if (rec->nricdpfc == nullptr || rec->nricdpad == nullptr || rec->nricdred == nullptr ||
      rec->nricdfal == nullptr)
    return NRIE_NVFAIL;
  navtext nav;
  nav.len = 0;
  nav.started = false;
  nav.buf[0] = '\0';
  int32_t rc = readcm != 0 ? start_ipc_navigator(gbl, &nav) : 0;
  if (rc != 0) return rc;
  nlpatab *tab = nullptr;
  if (nruipt(gbl, nullptr, &tab, file, len) != 0) {
    // No navigation file: routing by the descriptor alone.
    *keep = true;
    return NRIE_NONAVFILE;
  }
  rc = build_navigators(rec, tab, &nav);
  if (rc == 0) rc = build_managers(rec, tab);
  if (rc == 0) rc = build_communities(rec, tab, keep);
  nlpatrm(nullptr, &tab);
  return rc;
}

void free_trees(nricd *rec) {
  nri_free(&rec->nricdred);
  nri_free(&rec->nricdpit);
  nri_free(&rec->nricdpfc);
  nri_free(&rec->nricdpnv);
  nri_free(&rec->nricdlcm);
  nri_free(&rec->nricdpad);
  nri_free(&rec->nricdfal);
  nri_free(&rec->nricdinm);
  nri_free(&rec->nricdilc);
}

}  // namespace

extern "C" {

int32_t nrigbi(nlstdgd *gbl) {
  static const char kFile[] = "qrmnav.zel";
  return nrigbni(gbl, kFile, sizeof kFile - 1, 1);
}

int32_t nrigbni(nlstdgd *gbl, const char *file, size_t len, int32_t readcm) {
  if (gbl == nullptr) return NRIE_NOGLOBAL;
  nlu_trace_io(gbl, NRFN_GBNI, 1);
  sltsctx *threads = gbl->nlctx_nlstdgd;
  if (threads != nullptr) sltsmda(threads, &gbl->nrmutex_nlstdgd);
  int32_t rc = 0;
  if (gbl->nlsgdnr == nullptr) {
    nricd *rec = static_cast<nricd *>(slalloc(sizeof(nricd)));
    if (rec == nullptr) {
      rc = NRIE_NOMEM;
    } else {
      memset(rec, 0, sizeof *rec);
      rec->nricdrsp = -1;
      gbl->nlsgdnr = rec;
      bool keep = false;
      rc = build(gbl, rec, file, len, readcm, &keep);
      if (rc != 0 && !keep) {
        nttrc(gbl, NRFN_GBNI, NLDT_LEVEL_ERR, "routing record not built: %d", rc);
      } else {
        nttrc(gbl, NRFN_GBNI, NLDT_LEVEL_USER,
              "routing record built (%d): navigators %s, %d manager address(es), %d local "
              "communit(ies)",
              rc, rec->nricdpnv != nullptr ? "yes" : "no", rec->nricdnpi, rec->nricdnlc);
      }
      if (rc != 0 && !keep) {
        free_trees(rec);
        free(rec);
        gbl->nlsgdnr = nullptr;
      }
    }
  }
  if (threads != nullptr) sltsmdr(threads, &gbl->nrmutex_nlstdgd);
  nlu_trace_io(gbl, NRFN_GBNI, 0);
  return rc;
}

void nrigbcc(nlstdgd *gbl) {
  nricd *rec = gbl != nullptr ? static_cast<nricd *>(gbl->nlsgdnr) : nullptr;
  if (rec != nullptr && rec->nricdnca == 1) nri_navigator_close(gbl, rec);
}

void nrigbd(nlstdgd *gbl) {
  nricd *rec = gbl != nullptr ? static_cast<nricd *>(gbl->nlsgdnr) : nullptr;
  if (rec == nullptr) return;
  nlu_trace_io(gbl, NRFN_GBD, 1);
  free_trees(rec);
  if (rec->nricdnca == 1) nri_navigator_close(gbl, rec);
  free(rec);
  gbl->nlsgdnr = nullptr;
  nlu_trace_io(gbl, NRFN_GBD, 0);
}

}  // extern "C"
