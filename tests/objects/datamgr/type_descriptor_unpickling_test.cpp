// Type descriptors arriving as instances of the type of types: the data
// manager's unpickling checks the value and null-structure descriptions
// each one holds before it builds the layouts the data manager's writes of
// that type read from the descriptor's header, and refuses a damaged one.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/datamgr/object_unpickling.h"
#include "objects/fake_data_manager.h"
#include "objects/instances/object_instances.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/image/image_access.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/types/type_records.h"

namespace {

using objtest::FakeStore;
using objtest::ObjectEnv;
using objtest::protect;

// A growing byte space for the pickler to write the image into.
int32_t grow_write(void* ctx, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  auto* b = static_cast<std::vector<uint8_t>*>(ctx);
  if (b->size() < off + len) b->resize(off + len);
  memcpy(b->data() + off, src, len);
  *moved = len;
  return 0;
}
int32_t no_read(void*, uint32_t, void*, uint32_t, uint32_t* moved) {
  *moved = 0;
  return 1;
}
void no_move(void*, uint32_t, uint32_t, uint32_t) {}
void no_clear(void*, uint32_t, uint32_t) {}
void no_copy(void*, uint32_t, void*, uint32_t, uint32_t) {}
const kopmihdl kGrow = {no_read, grow_write, no_move, no_clear, no_copy};

class TypeDescriptorUnpickling : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    ASSERT_NE(ctx, nullptr);
    pctx = kopugp(ctx)->ctx_kopug;
    uint8_t st = 0;
    // The descriptor's own description here: its kind word alone.
    uint32_t o = koptcadt(pctx);
    koptadelt(pctx, o, kopt32uint(pctx));
    td_tds.resize(koptsize(pctx, o));
    koptinit(pctx, td_tds.data());
    koptreset(pctx);
    // The type it describes: {SINT32, VARCHAR2(10)} with three indicators.
    o = koptcadt(pctx);
    koptadelt(pctx, o, kopt32sint(pctx));
    koptadelt(pctx, o, koptvc2_sql(pctx, 10, 1, 0, &st));
    value_tds.resize(koptsize(pctx, o));
    koptinit(pctx, value_tds.data());
    koptreset(pctx);
    o = koptcadt(pctx);
    for (int i = 0; i < 3; ++i) koptadelt(pctx, o, kopt16sint(pctx));
    null_tds.resize(koptsize(pctx, o));
    koptinit(pctx, null_tds.data());
    koptreset(pctx);
    ASSERT_EQ(protect(ctx, [&] { con = objtest::connect_fake(ctx, &store); }), 0);
    // The image of a descriptor whose kind word is 0x5A5A, in the
    // connection's server format.
    const uint32_t kind = 0x5A5A;
    std::vector<uint8_t> src(8);
    memcpy(src.data(), &kind, 4);
    void* out = &image;
    kopectx* run = kopocpc(ctx);
    kopefcs v = *kopugp(ctx)->fcs_kopug;
    uint32_t attrno = 0;
    st = 0xEE;
    kopepic(run, 0, src.data(), td_tds.data(), kodpgsf(ctx, con), kodpgof(ctx), nullptr, nullptr, &v, &out, &kGrow,
            0, 0, &attrno, &st);
    kopodst(ctx, run);
    ASSERT_EQ(st, KOPE_ST_OK);
  }

  // A descriptor instance known by REF, holding copies of the two
  // descriptions in the object heap; `damage` changes one byte of the
  // copy it is given.
  void* descriptor(std::vector<uint8_t> vtds, std::vector<uint8_t> ntds) {
    void* inst = nullptr;
    EXPECT_EQ(protect(ctx,
                      [&] {
                        inst = kohaii(ctx, 108, con, type_of_types(), nullptr, nullptr, nullptr, nullptr,
                                      sizeof(kottd), KOHD_SESSION, "test kottd", 0, nullptr, nullptr, nullptr,
                                      nullptr);
                        auto* td = static_cast<kottd*>(inst);
                        td->kottdtds = copy(vtds);
                        td->kottdnts = copy(ntds);
                      }),
              0);
    return inst;
  }
  koptds* copy(const std::vector<uint8_t>& b) {
    auto* p = static_cast<koptds*>(kohalc(ctx, b.size(), KOHD_SESSION, 1, "test tds", nullptr, nullptr));
    memcpy(p, b.data(), b.size());
    return p;
  }
  const korfp* type_of_types() { return koccagt(ctx)->koccatyp; }

  int32_t unpickle(void** inst, const korfp* tref) {
    void* nulls = nullptr;
    uint32_t nullsize = 0xFFFF;
    uint32_t end = 0;
    int32_t rc = -1;
    EXPECT_EQ(protect(ctx,
                      [&] {
                        rc = kodpunpat(ctx, con, nullptr, tref, nullptr, td_tds.data(), nullptr, nullptr, nullptr,
                                       nullptr, image.data(), 0, nullptr, inst, &end, &nulls, &nullsize);
                      }),
              0);
    return rc;
  }

  FakeStore store;
  uint8_t con = 0;
  kopectx* pctx = nullptr;
  std::vector<uint8_t> td_tds, value_tds, null_tds, image;
};

// The descriptor's header gets the pair of layouts of the type it
// describes, against the local and the server format, in its duration.
TEST_F(TypeDescriptorUnpickling, DescriptorKnownByRefGetsBothLayoutsOfItsType) {
  void* inst = descriptor(value_tds, null_tds);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(unpickle(&inst, type_of_types()), 0);
  EXPECT_EQ(static_cast<kottd*>(inst)->kottdkind, 0x5A5Au) << "the image was read into the descriptor";
  auto* const* pair = static_cast<koplds* const*>(kohohof(inst)->kohohtyp.kohtylds);
  ASSERT_NE(pair, nullptr);
  const uint32_t size = koplsize(value_tds.data());
  std::vector<koplds> local(size / sizeof(koplds)), server(size / sizeof(koplds));
  kopldsinit(value_tds.data(), kodpgof(ctx), local.data());
  kopldsinit(value_tds.data(), kodpgsf(ctx, con), server.data());
  EXPECT_EQ(memcmp(pair[0], local.data(), size), 0) << "local layout first";
  EXPECT_EQ(memcmp(pair[1], server.data(), size), 0) << "server layout second";
  EXPECT_EQ(kohmtof(pair[0])->kohmtdur, KOHD_SESSION);
  EXPECT_EQ(kohmtof(pair[1])->kohmtdur, KOHD_SESSION);
}

// An instance of any other type is no descriptor: nothing is attached.
TEST_F(TypeDescriptorUnpickling, InstanceOfAnotherTypeGetsNoLayouts) {
  uint8_t other[KORFP_BUFFER] = {};
  const objtest::RefBytes r = objtest::object_ref(9);
  memcpy(other, r.data(), r.size());
  void* inst = descriptor(value_tds, null_tds);
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(unpickle(&inst, other), 0);
  EXPECT_EQ(kohohof(inst)->kohohtyp.kohtylds, nullptr);
}

// A damaged value or null description, whether its length claims more
// than is held or its opcodes are broken, refuses the descriptor with
// 21525 before any layout reads it.
TEST_F(TypeDescriptorUnpickling, DamagedDescriptionsAreRefused) {
  struct Case {
    const char* name;
    bool in_value;   // which description is damaged
    size_t at;       // the byte changed
    uint8_t to;
  };
  const Case cases[] = {
      {"value length past what is held", true, 3, 0xF0},
      {"value root opcode", true, 11, 0xEE},
      {"null length past what is held", false, 3, 0xF0},
      {"null root opcode", false, 11, 0xEE},
      {"value version", true, 4, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> v = value_tds, n = null_tds;
    std::vector<uint8_t>& d = c.in_value ? v : n;
    ASSERT_LT(c.at, d.size());
    ASSERT_NE(d[c.at], c.to);
    d[c.at] = c.to;
    ASSERT_NE(koptchk(d.data(), d.size()), KOPTCHK_OK) << "the change damages the description";
    void* inst = descriptor(v, n);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(unpickle(&inst, type_of_types()), KOD_E_PICKLE);
    EXPECT_EQ(kohohof(inst)->kohohtyp.kohtylds, nullptr) << "no layout is built";
  }
}

}  // namespace
