// The environment of the type-definition tests: an object environment whose
// type manager reaches a fake data manager, and a store of the types each
// test puts there.
#ifndef MORVEX_TESTS_OBJECTS_TYPEDEF_TYPEDEF_FIXTURE_H
#define MORVEX_TESTS_OBJECTS_TYPEDEF_TYPEDEF_FIXTURE_H

#include <stdint.h>

#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/fake_data_manager.h"
#include "objects/object_env_fixture.h"
#include "objects/types/type_manager.h"
#include "objects/types/type_store.h"

namespace objtest {

class TypedefEnv : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    kohugp(ctx)->kohugcbk.kohcbdes = destroy_instance;
    int_tds = int_type(ctx);
    store.tds = int_tds.data();
    kodopgi(ctx, rows());
    kodmcon(ctx, &store, "FAKE", 5, &con);
    types.con = con;
    kotugp(ctx)->kotugcon = con;
  }
  // The data manager's table of system-table rows the connection gets.
  virtual const kodmsu_row *rows() const { return type_table; }
  FakeStore store;
  TypeStore types{&store};
  std::vector<uint8_t> int_tds;
  uint8_t con = 0;
};

}  // namespace objtest

#endif  // MORVEX_TESTS_OBJECTS_TYPEDEF_TYPEDEF_FIXTURE_H
