// The environment of the definition-session tests: a fake data manager
// that also serves a connection's system tables (of type descriptors,
// attributes, methods and type bodies) and new object ids for the
// descriptors made in them.
#ifndef MORVEX_TESTS_OBJECTS_TYPEDEF_DEFINITION_FIXTURE_H
#define MORVEX_TESTS_OBJECTS_TYPEDEF_DEFINITION_FIXTURE_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_records.h"
#include "objects/types/type_store.h"
#include "objects/typedef/typedef_fixture.h"

namespace objtest {

// Object numbers of the system tables (kodtgei kinds 1 to 4 after this)
// and of the objects made in them.
constexpr uint32_t kSystemTables = 0x20000;
constexpr uint32_t kNewObjects = 0x30000;

inline void definition_gei(kodcx*, void*, void*, uint32_t kind, korfp* ref) {
  const RefBytes r = object_ref(kSystemTables + kind);
  memcpy(ref, r.data(), r.size());
}
inline void definition_nwp(kodcx*, void* cc, void*, void*, const korfp*, korfp* ref, uint8_t) {
  FakeStore* s = static_cast<FakeStore*>(cc);
  const RefBytes r = object_ref(kNewObjects + static_cast<uint32_t>(s->newids++));
  memcpy(ref, r.data(), r.size());
}
inline kodmsu_row definition_row() {
  kodmsu_row row = row_with_ini();
  row.koudgei = definition_gei;
  row.koudnwp = definition_nwp;
  return row;
}
inline const kodmsu_row definition_table[2] = {definition_row(), {}};

class DefinitionEnv : public TypedefEnv {
 protected:
  void SetUp() override {
    TypedefEnv::SetUp();
    kodossh(ctx, con, "SCOTT", 5);
    for (uint32_t kind = 1; kind <= 4; ++kind) store.objects[object_ref(kSystemTables + kind)].value = 0;
  }
  const kodmsu_row *rows() const override { return definition_table; }
};

}  // namespace objtest

#endif  // MORVEX_TESTS_OBJECTS_TYPEDEF_DEFINITION_FIXTURE_H
