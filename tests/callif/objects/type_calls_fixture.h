// The type calls' environment: a service context whose connection reaches
// the objects' fake data manager, serving the system tables that types
// defined in the session are made in.
#ifndef MORVEX_TESTS_CALLIF_OBJECTS_TYPE_CALLS_FIXTURE_H
#define MORVEX_TESTS_CALLIF_OBJECTS_TYPE_CALLS_FIXTURE_H

#include <string.h>

#include <string>
#include <vector>

#include "callif/objects/object_calls_fixture.h"
#include "morvex/type_calls.h"
#include "objects/cache/object_cache.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/typedef/definition_fixture.h"
#include "objects/typedef/type_definition.h"
#include "objects/typedef/type_setting.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_records.h"

namespace callif {

using objtest::protect;

// The store the connection of a real service context reaches: the fake's
// callbacks get it as their connection context, the calls lock the
// service context itself.
inline objtest::FakeStore*& current_store() {
  static objtest::FakeStore* store = nullptr;
  return store;
}
inline void connect_to_store(kodcx*, void*, void** place) { *place = current_store(); }
inline kodmsu_row service_row() {
  kodmsu_row row = objtest::definition_row();
  row.koudcon = connect_to_store;
  return row;
}
inline const kodmsu_row service_table[2] = {service_row(), {}};

inline int32_t plain_error(Env& env) { return handle_error(env.err); }

// The descriptor segment of SYS.KOTAD: the attribute descriptor record,
// field by field, so that its instances have the record's layout.
inline std::vector<uint8_t> kotad_type(kgsmp* ctx) {
  kopectx* p = kopugp(ctx)->ctx_kopug;
  uint8_t status = 0;
  const uint32_t o = koptcadt(p);
  const auto text = [&] { return koptvc2_sql(p, 4000, 1, 0, &status); };
  for (const uint32_t cell :
       {kopt32uint(p), text(), koptref(p), kopt16uint(p), kopt16uint(p), koptref(p), kopt16uint(p), kopt32uint(p),
        kopt32uint(p), kopt16uint(p), kopt8sint(p), kopt32uint(p), text(), kopt32uint(p), koptref(p)}) {
    koptadelt(p, o, cell);
  }
  std::vector<uint8_t> tds(koptsize(p, o));
  koptinit(p, tds.data());
  koptreset(p);
  return tds;
}

class TypeCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = e.oenv->pga_vtuenv;
    current_store() = &store;
    kpdGH* h = nullptr;
    ASSERT_EQ(kpughndl(gh(e.env), &h, KPU_HTYPE_SVCCTX, 0, nullptr), 0);
    svc = reinterpret_cast<kpdSvc*>(h);
    kohugp(ctx)->kohugcbk.kohcbdes = objtest::destroy_instance;
    int_tds = objtest::int_type(ctx);
    store.tds = int_tds.data();
    ASSERT_EQ(protect(ctx,
                      [&] {
                        kodopgi(ctx, service_table);
                        kodmcon(ctx, svc, "FAKE", 5, &con);
                        kodossh(ctx, con, "SCOTT", 5);
                        kotugp(ctx)->kotugcon = con;
                        kotbeg(ctx, con);
                      }),
              0);
    for (uint32_t kind = 1; kind <= 4; ++kind) {
      store.objects[objtest::object_ref(objtest::kSystemTables + kind)].value = 0;
    }
    serve_kotad();
  }
  // SYS.KOTAD, found by name: a type descriptor whose segment lays out
  // the attribute descriptor record, for the transient descriptors the
  // collection calls make.
  void serve_kotad() {
    kotad_tds = kotad_type(ctx);
    const auto* tds = reinterpret_cast<const koptds*>(kotad_tds.data());
    std::vector<uint8_t> lds(koplsize(tds));
    kopldsinit(tds, kodpgof(ctx), reinterpret_cast<koplds*>(lds.data()));
    ASSERT_EQ(kopesiz(reinterpret_cast<const koplds*>(lds.data())), sizeof(kotad)) << "the record's own layout";
    kottd td = {};
    td.kottdkind = KOTTD_KIND;
    td.kottdtc = KOTTC_OBJECT;
    td.kottdtds = reinterpret_cast<const koptds*>(kotad_tds.data());
    td.kottdivn = 1;
    const objtest::RefBytes ref = objtest::object_ref(kKotadObject);
    objtest::StoredObject& o = store.objects[ref];
    o.bytes.assign(reinterpret_cast<const uint8_t*>(&td), reinterpret_cast<const uint8_t*>(&td) + sizeof td);
    store.names["KOTAD"] = ref;
  }
  // The predefined type of a scalar code, served under its reserved REF
  // as a type descriptor of that code.
  void serve_predefined(uint16_t code) {
    uint8_t buf[KORFP_BUFFER] = {};
    korfc rec = {};
    rec.korfcrfp = buf;
    ASSERT_EQ(protect(ctx, [&] { kotrini(ctx, con, &rec, kottc2oid(code)); }), 0);
    kottd td = {};
    td.kottdkind = KOTTD_KIND;
    td.kottdtc = code;
    td.kottdivn = 1;
    objtest::StoredObject& o = store.objects[objtest::RefBytes(buf, buf + korfplen(buf))];
    o.bytes.assign(reinterpret_cast<const uint8_t*>(&td), reinterpret_cast<const uint8_t*>(&td) + sizeof td);
  }
  void TearDown() override {
    kotftyi(ctx, &ts);
    EXPECT_EQ(protect(ctx, [&] { kocumu(ctx, con); }), 0);
  }
  JQVType* create(const char* name) {
    void* tdo = nullptr;
    EXPECT_EQ(protect(ctx,
                      [&] {
                        kotcty(ctx, con, name, static_cast<uint32_t>(strlen(name)), "SCOTT", 5, KOTTC_OBJECT, 0,
                               nullptr, 0, &tdo);
                      }),
              0);
    return static_cast<JQVType*>(tdo);
  }
  void attribute(JQVType* tdo, const char* name) {
    kotssc(ctx, 2, &ts);
    EXPECT_EQ(protect(ctx, [&] { kotaat(ctx, tdo, name, static_cast<uint32_t>(strlen(name)), &ts, 1, nullptr); }), 0);
  }
  JQVTypeMethod* method(JQVType* tdo, const char* name, uint32_t flags, bool result) {
    void* mdo = nullptr;
    kotssc(ctx, 2, &ts);
    EXPECT_EQ(protect(ctx,
                      [&] {
                        kotame(ctx, tdo, name, static_cast<uint32_t>(strlen(name)), 1, flags,
                               result ? &ts : nullptr, &mdo);
                      }),
              0);
    return static_cast<JQVTypeMethod*>(mdo);
  }
  // A named collection of numbers: a varray of `bound`, or a nested table.
  JQVType* collection(const char* name, uint16_t kind, uint32_t bound) {
    JQVType* tdo = create(name);
    kotssc(ctx, 2, &ts);
    EXPECT_EQ(protect(ctx,
                      [&] {
                        kotspa(ctx, tdo, 1, kind, bound, &ts);
                        kotadom(ctx, tdo, &ts);
                      }),
              0);
    return tdo;
  }

  ObjEnv e;
  kpdSvc* svc = nullptr;
  kgsmp* ctx = nullptr;
  objtest::FakeStore store;
  std::vector<uint8_t> int_tds;
  std::vector<uint8_t> kotad_tds;
  static constexpr uint32_t kKotadObject = 0x40000;
  uint8_t con = 0;
  kotts ts = {};
};

}  // namespace callif

#endif  // MORVEX_TESTS_CALLIF_OBJECTS_TYPE_CALLS_FIXTURE_H
