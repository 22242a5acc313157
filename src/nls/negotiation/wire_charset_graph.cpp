// Searching the conversion graph: Dijkstra's algorithm over at most 63
// character-set ids, and a fallback through a single-byte stop-over. The
// graph is tiny and lives on the caller's stack; nothing here allocates.
#include "nls/boot/nls_objects.h"
#include "nls/negotiation/wire_charsets.h"

namespace {

constexpr int kSingleByteLimit = 800;

int16_t magnitude(int16_t id) { return static_cast<int16_t>(id < 0 ? -id : id); }

bool single_byte(int16_t id) { return magnitude(id) < kSingleByteLimit; }

bool crossing(const lxgar* r) { return r->lxgarend == -r->lxgarsta; }

// A node for an end of the search: the id as given, else its negation.
int node_of(const lxggr* g, int16_t id) {
  int i = lxgu2l(id, g->ids_lxggr);
  if (i < 0) i = lxgu2l(static_cast<int16_t>(-id), g->ids_lxggr);
  return i;
}

// A positive id must name a set this side can load.
bool usable(const lxggr* g, int16_t id) {
  return id <= 0 || lxhci2h(static_cast<uint16_t>(id), g->glo_lxggr) != nullptr;
}

int path_length(const lxgar* const* path) {
  int n = 0;
  while (path[n] != nullptr) ++n;
  return n;
}

// The cheapest single range that leaves `from` (or, with `into`, enters
// it) at a single-byte set: searched in the local list and among the
// peer's ranges whose other end lies between -799 and -1. Lowest cost, the
// first found on ties; 0 when there is none.
int16_t stop_over(const lxggr* g, int16_t from, bool into) {
  int16_t best = 0;
  int best_cost = 0;
  for (int l = 0; l < 2; ++l) {
    for (const lxgar* r = g->lst_lxggr[l]; r->lxgarsta != 0; ++r) {
      const int16_t near = into ? r->lxgarend : r->lxgarsta;
      const int16_t far = into ? r->lxgarsta : r->lxgarend;
      if (near != from) continue;
      const bool wanted = l == 0 ? (far > 0 && far < kSingleByteLimit) : (far < 0 && far > -kSingleByteLimit);
      if (!wanted) continue;
      if (best == 0 || r->lxgarsgh < best_cost) {
        best = far;
        best_cost = r->lxgarsgh;
      }
    }
  }
  return best;
}

}  // namespace

extern "C" int lxgu2l(int16_t id, const int16_t* ids) {
  if (id == 0) return -1;
  for (int i = 0; i < LXG_MAXIDS && ids[i] != 0; ++i) {
    if (ids[i] == id) return i;
  }
  return -1;
}

extern "C" int lxgful(int16_t* nodes, int count, const lxgar* list) {
  for (const lxgar* r = list; r->lxgarsta != 0; ++r) {
    const int16_t ends[2] = {r->lxgarsta, r->lxgarend};
    for (int16_t id : ends) {
      if (id == 0 || lxgu2l(id, nodes) >= 0) continue;
      // One place stays for the terminating 0.
      if (count >= LXG_MAXIDS - 1) return -1;
      nodes[count++] = id;
      nodes[count] = 0;
    }
  }
  return count;
}

extern "C" const lxgar* lxgfar(const lxggr* g, int i, int j) {
  const int16_t from = g->ids_lxggr[i];
  const int16_t to = g->ids_lxggr[j];
  for (const lxgar* list : g->lst_lxggr) {
    for (const lxgar* r = list; r->lxgarsta != 0; ++r) {
      if (r->lxgarsta == from && r->lxgarend == to) return r;
    }
  }
  return nullptr;
}

extern "C" uint16_t lxgsrg(const lxggr* g, int16_t end, int16_t start, const lxgar* path[LXG_MAXPATH + 2],
                           uint32_t* status) {
  path[0] = nullptr;
  const int s = node_of(g, start);
  const int e = node_of(g, end);
  if (s < 0 || e < 0) {
    *status = LXE_GNOEND;
    return 0;
  }
  int n = 0;
  while (n < LXG_MAXIDS && g->ids_lxggr[n] != 0) ++n;

  int dist[LXG_MAXIDS];
  int pred[LXG_MAXIDS];
  bool done[LXG_MAXIDS] = {};
  for (int i = 0; i < n; ++i) {
    const lxgar* r = lxgfar(g, s, i);
    dist[i] = r != nullptr ? r->lxgarsgh : LXG_UNREACHABLE;
    pred[i] = s;
  }
  dist[s] = 0;
  done[s] = true;
  for (int round = 1; round < n; ++round) {
    int k = -1;
    for (int i = 0; i < n; ++i) {
      if (!done[i] && dist[i] < LXG_UNREACHABLE && (k < 0 || dist[i] < dist[k])) k = i;
    }
    if (k < 0) break;
    done[k] = true;
    for (int j = 0; j < n; ++j) {
      if (done[j]) continue;
      const lxgar* r = lxgfar(g, k, j);
      const int via = dist[k] + (r != nullptr ? r->lxgarsgh : LXG_UNREACHABLE);
      // Replaced on equality too: of two equally cheap ways, the one
      // through the node taken later wins.
      if (via <= dist[j]) {
        dist[j] = via;
        pred[j] = k;
      }
    }
  }
  if (e != s && dist[e] >= LXG_UNREACHABLE) {
    *status = LXE_GNOPATH;
    return 0;
  }

  // Back from the end; a crossing is not recorded but names the result.
  const lxgar* back[LXG_MAXPATH];
  int recorded = 0;
  uint16_t result = 0;
  int steps = 0;
  for (int cur = e; cur != s; cur = pred[cur]) {
    const lxgar* r = lxgfar(g, pred[cur], cur);
    if (r == nullptr || ++steps > n) {
      *status = LXE_GNOPATH;
      return 0;
    }
    if (crossing(r)) {
      result = static_cast<uint16_t>(magnitude(r->lxgarsta));
      continue;
    }
    if (recorded == LXG_MAXPATH) {
      *status = LXE_GNOPATH;
      return 0;
    }
    back[recorded++] = r;
  }
  for (int i = 0; i < recorded; ++i) path[i] = back[recorded - 1 - i];
  path[recorded] = nullptr;
  return result;
}

extern "C" uint16_t lxgmbs(const lxggr* g, int16_t end, int16_t start, const lxgar* path[LXG_MAXPATH + 2],
                           lxgar* rec, uint32_t* status) {
  path[0] = nullptr;
  if (!usable(g, end) || !usable(g, start)) {
    // A failed load has already said why.
    if (*status != LXE_LOADOBJ) *status = LXE_GNOEND;
    return 0;
  }
  const bool to_single = single_byte(end);
  if (!to_single && !single_byte(start)) {
    *status = LXE_GNOPATH;
    return 0;
  }
  // To a single-byte end: from the start to the set its cheapest range
  // reaches. From a single-byte start: from the set with the cheapest range
  // into the end. The stop-over defaults to US7ASCII, and a local one this
  // side cannot load is replaced by it.
  int16_t stop = stop_over(g, to_single ? start : end, !to_single);
  if (stop == 0 || !usable(g, stop)) stop = 1;
  // The stop-over as the search finds it: a set this side lacks in the
  // graph may stand on the peer's side.
  const int at = node_of(g, stop);
  if (at >= 0) stop = g->ids_lxggr[at];

  uint32_t searched = 0;
  const uint16_t found =
      to_single ? lxgsrg(g, stop, start, path, &searched) : lxgsrg(g, end, stop, path, &searched);
  if (searched != 0) {
    *status = searched;
    return 0;
  }
  const int len = path_length(path);
  if (len >= LXG_MAXPATH) {
    *status = LXE_GNOPATH;
    path[0] = nullptr;
    return 0;
  }
  *rec = lxgar{};
  if (to_single) {
    rec->lxgarsta = stop;
    rec->lxgarend = end;
    path[len] = rec;
  } else {
    rec->lxgarsta = start;
    rec->lxgarend = stop;
    for (int i = len; i > 0; --i) path[i] = path[i - 1];
    path[0] = rec;
  }
  path[len + 1] = nullptr;
  if (found != 0) return found;
  // The built range crosses the wire when its two ends lie on different
  // sides: the data then travels in the stop-over's set.
  const int16_t other = to_single ? end : start;
  return (stop < 0) != (other < 0) ? static_cast<uint16_t>(magnitude(stop)) : 0;
}
