// Type descriptors served by the fake data manager: descriptor records
// (kottd, kottb, kotad, kotmd) stored as the bytes of objects, with the
// texts, REF records and REF arrays they point at kept for the test's life.
#ifndef MORVEX_TESTS_OBJECTS_TYPES_TYPE_STORE_H
#define MORVEX_TESTS_OBJECTS_TYPES_TYPE_STORE_H

#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "objects/fake_data_manager.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_records.h"

namespace objtest {

// A data manager row that also completes new REFs (as the fake's does not):
// it leaves them as built.
inline void ini_keep(kodcx*, void*, void*, korfp*, const korfc*) {}
inline kodmsu_row row_with_ini() {
  kodmsu_row row = fake_row;
  row.koudini = ini_keep;
  return row;
}
inline const kodmsu_row type_table[2] = {row_with_ini(), {}};

class TypeStore {
 public:
  explicit TypeStore(FakeStore* store) : store_(store) {}
  uint8_t con = 0;

  void* zeroed(size_t n) {
    blocks_.emplace_back((n + 7) / 8 + 1);
    return blocks_.back().data();
  }
  kolvstr* text(const std::string& s) {
    auto* v = static_cast<kolvstr*>(zeroed(sizeof(uint32_t) + s.size() + 1));
    v->len_kolvstr = static_cast<uint32_t>(s.size());
    memcpy(v->data_kolvstr, s.data(), s.size());
    return v;
  }
  // A REF record naming object n.
  korfc* ref(uint32_t n) { return ref_of(object_ref(n)); }
  // A REF record naming predefined type index.
  korfc* predefined(uint16_t index) {
    RefBytes r(KORFP_BUFFER);
    kotoini(nullptr, r.data(), index);
    r.resize(korfplen(r.data()));
    return ref_of(r);
  }
  korfc* ref_of(const RefBytes& bytes) {
    auto* body = static_cast<uint8_t*>(zeroed(KORFP_BUFFER));
    memcpy(body, bytes.data(), bytes.size());
    auto* r = static_cast<korfc*>(zeroed(sizeof(korfc)));
    r->korfccon = con;
    r->korfcrfp = body;
    return r;
  }
  // A REF array: a varray block of REF-record pointers.
  korfc** refs(const std::vector<korfc*>& rs) {
    auto* block = static_cast<uint8_t*>(zeroed(16 + rs.size() * sizeof(korfc*)));
    const uint32_t n = static_cast<uint32_t>(rs.size());
    memcpy(block + 12, &n, 4);
    if (!rs.empty()) memcpy(block + 16, rs.data(), rs.size() * sizeof(korfc*));
    return reinterpret_cast<korfc**>(block + 16);
  }
  // Stores a record as the bytes of object n (or of the given REF).
  template <typename T>
  void put(uint32_t n, const T& record) {
    put_at(object_ref(n), record);
  }
  template <typename T>
  void put_at(const RefBytes& ref, const T& record) {
    auto& bytes = store_->objects[ref].bytes;
    bytes.resize(sizeof record);
    memcpy(bytes.data(), &record, sizeof record);
  }
  // A type descriptor of code tc whose body is object `body` (0: none).
  kottd type(const std::string& name, uint16_t tc, uint32_t body) {
    kottd td = {};
    td.kottdkind = KOTTD_KIND;
    td.kottdsch = text("SCOTT");
    td.kottdnam = text(name);
    td.kottdvn = text("$8.0");
    td.kottdtc = tc;
    td.kottdivn = 1;
    td.kottdtb = body != 0 ? ref(body) : ref_of(RefBytes{0, 2, 0, 0});
    return td;
  }
  // An attribute of a predefined type, or of the type object `type`.
  kotad attribute(const std::string& name, uint16_t id, uint16_t predefined, uint32_t type = 0) {
    kotad ad = {};
    ad.kotadkind = KOTAD_KIND_ATTR;
    ad.kotadnam = text(name);
    ad.kotadtyp = type != 0 ? ref(type) : this->predefined(predefined);
    ad.kotadtvn = 1;
    ad.kotadid = id;
    return ad;
  }

 private:
  FakeStore* store_;
  std::deque<std::vector<uint64_t>> blocks_;
};

}  // namespace objtest

#endif  // MORVEX_TESTS_OBJECTS_TYPES_TYPE_STORE_H
