// Instances in memory for the tests of the work list and the instance
// walks: a type's TDS and layout in this machine's format, blocks that hold
// an instance and its out-of-line values, and a test collection layer that
// the callback vector reaches.
#ifndef MORVEX_TESTS_OBJECTS_PICKLER_WALK_SUPPORT_H
#define MORVEX_TESTS_OBJECTS_PICKLER_WALK_SUPPORT_H

#include <stdint.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/walk/work_list.h"
#include "objects/refs/object_refs.h"
#include "objects/pickler/pickler_formats.h"

namespace picklertest {

// A type: its TDS and its layout in one format.
struct Type {
  std::vector<uint8_t> tds;
  std::vector<uint32_t> lds;
  void layout(const uint8_t* fdo) {
    lds.assign(koplsize(tds.data()) / 4, 0);
    kopldsinit(tds.data(), fdo, lds.data());
  }
  uint32_t size() const { return kopesiz(lds.data()); }
  uint32_t offset(uint32_t n) const { return kopeaof(lds.data(), n); }
};

// Memory that stays put for the test's life: instances, text values,
// varray blocks and REF records.
class Blocks {
 public:
  uint8_t* zeroed(size_t n) {
    store_.emplace_back((n + 15) / 8);
    return reinterpret_cast<uint8_t*>(store_.back().data());
  }
  // A CHAR, VARCHAR2 or RAW value: native length word, bytes, 0 byte.
  uint8_t* text(const std::string& s) {
    uint8_t* p = zeroed(4 + s.size() + 1);
    const uint32_t n = static_cast<uint32_t>(s.size());
    memcpy(p, &n, 4);
    memcpy(p + 4, s.data(), s.size());
    return p;
  }
  // A varray block: the prefix with the count, then `n` elements of
  // `size` bytes; returns the first element.
  uint8_t* varray(uint32_t prefix, uint32_t n, uint32_t size) {
    uint8_t* block = zeroed(prefix + size_t{n} * size);
    kopevsetcnt(block + prefix, n);
    return block + prefix;
  }
  // A REF record whose body is a 2-byte length and those bytes.
  korfc* ref(const std::vector<uint8_t>& rest) {
    uint8_t* body = zeroed(2 + rest.size());
    body[0] = static_cast<uint8_t>(rest.size() >> 8);
    body[1] = static_cast<uint8_t>(rest.size());
    if (!rest.empty()) memcpy(body + 2, rest.data(), rest.size());
    auto* r = reinterpret_cast<korfc*>(zeroed(sizeof(korfc)));
    r->korfcrfp = body;
    return r;
  }

 private:
  std::deque<std::vector<uint64_t>> store_;
};

inline void put_ptr(uint8_t* at, const void* p) { memcpy(at, &p, sizeof p); }
inline void* get_ptr(const uint8_t* at) {
  void* p = nullptr;
  memcpy(&p, at, sizeof p);
  return p;
}

// A collection of the test layer: fixed-size elements held inline, or
// pointers for out-of-line ones, with indexes when asked.
struct TestColl {
  std::vector<std::vector<uint8_t>> elems;  // each element's slot bytes
  std::vector<uint8_t> inds;
  std::vector<int32_t> idx;
  bool indexed = false;
  bool fail_open = false;
};
struct TestIter {
  TestColl* coll;
  size_t next;
};
struct TestCollLayer {
  std::deque<TestIter> iters;
  int opened = 0;
  int closed = 0;
};

inline uint32_t tc_size(void*, const void* c) {
  return static_cast<uint32_t>(static_cast<const TestColl*>(c)->elems.size());
}
inline int32_t tc_open(void* layer, void* c, int32_t, uint32_t* indexed, void** iter) {
  auto* l = static_cast<TestCollLayer*>(layer);
  auto* coll = static_cast<TestColl*>(c);
  if (coll->fail_open) return 1;
  *indexed = coll->indexed ? 1 : 0;
  l->iters.push_back({coll, 0});
  l->opened++;
  *iter = &l->iters.back();
  return 0;
}
inline int32_t tc_next(void*, void* it, void** elem, uint8_t* ind, int32_t* index) {
  auto* i = static_cast<TestIter*>(it);
  if (i->next >= i->coll->elems.size()) return 2;
  *elem = i->coll->elems[i->next].data();
  *ind = i->next < i->coll->inds.size() ? i->coll->inds[i->next] : 0;
  *index = i->next < i->coll->idx.size() ? i->coll->idx[i->next] : 0;
  i->next++;
  return 0;
}
inline int32_t tc_close(void* layer, void*) {
  static_cast<TestCollLayer*>(layer)->closed++;
  return 0;
}

// A callback vector over the test collection layer.
inline kopefcs test_callbacks(TestCollLayer* layer) {
  kopefcs v{};
  v.colctx_kopefcs = layer;
  v.colsize_kopefcs = tc_size;
  v.colitc_kopefcs = tc_open;
  v.colgne_kopefcs = tc_next;
  v.colitd_kopefcs = tc_close;
  return v;
}

// The cells and patches of finished lists, copied out.
inline std::vector<kopec> cells_of(const kopdar* d) {
  std::vector<kopec> out;
  if (d == nullptr) return out;
  for (uint32_t i = d->curlo_kopdar; i < d->curhi_kopdar; ++i) out.push_back(*static_cast<const kopec*>(kopd_elem(d, i)));
  return out;
}
inline std::vector<kopep> patches_of(const kopdar* d) {
  std::vector<kopep> out;
  if (d == nullptr) return out;
  for (uint32_t i = d->curlo_kopdar; i < d->curhi_kopdar; ++i) out.push_back(*static_cast<const kopep*>(kopd_elem(d, i)));
  return out;
}

}  // namespace picklertest

#endif  // MORVEX_TESTS_OBJECTS_PICKLER_WALK_SUPPORT_H
