// Type codes, predefined-type indexes, the predefined types' object ids and
// the system types found by name.
#include <gtest/gtest.h>
#include <string.h>

#include "objects/object_env_fixture.h"
#include "objects/types/type_codes.h"

namespace {

TEST(PredefinedTypes, CodeToIndex) {
  struct Case {
    uint32_t code;
    uint16_t index;
  };
  const Case cases[] = {{0, 0},    {5, 0},    {270, 0},  {65535, 0}, {1, 27},  {269, 56},
                        {108, 31}, {110, 4},  {122, 32}, {228, 1},   {247, 29}, {248, 30},
                        {2, 15},   {233, 7},  {6, 0},    {111, 0},   {255, 0},  {70000, 0}};
  for (const Case& c : cases) EXPECT_EQ(kottc2oid(c.code), c.index) << "code " << c.code;
}

TEST(PredefinedTypes, EveryTableCodeIsFoundAndTheTableIsOrdered) {
  // The search must reach every pair, first and last included; it relies
  // on the ascending order.
  for (uint32_t i = 0; i < KOTTCTBL_PAIRS; ++i) {
    if (i > 0) {
      EXPECT_LT(kottctbl[i - 1].kottccode, kottctbl[i].kottccode);
    }
    EXPECT_EQ(kottc2oid(kottctbl[i].kottccode), kottctbl[i].kottcidx);
  }
  EXPECT_EQ(kottctbl[KOTTCTBL_PAIRS].kottccode, 0u);
  EXPECT_EQ(kottctbl[KOTTCTBL_PAIRS].kottcidx, 0u);
}

TEST(PredefinedTypes, IndexToCode) {
  struct Case {
    uint32_t index;
    uint16_t code;
  };
  // The system types report the object code, the generic object and
  // collection types 228; indexes past the table name no type.
  const Case cases[] = {{0, 0},     {4, 110},  {31, 228}, {32, 228}, {1, 108}, {7, 108},
                        {24, 32},   {29, 247}, {33, 0},   {56, 269}, {57, 0},  {58, 0},
                        {65535, 0}};
  for (const Case& c : cases) EXPECT_EQ(kotoid2tc(c.index), c.code) << "index " << c.index;
}

TEST(PredefinedTypes, PredefinedObjectIds) {
  uint8_t oid[KOIDF_SIZE] = {};
  EXPECT_TRUE(kotoidrsv(oid)) << "16 zero bytes are a predefined type's id";
  EXPECT_EQ(kotpreoid(oid), 0);

  kotpreset(oid, 0x0123);
  const uint8_t expected[KOIDF_SIZE] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x23};
  EXPECT_EQ(memcmp(oid, expected, KOIDF_SIZE), 0);
  EXPECT_TRUE(kotoidrsv(oid));
  EXPECT_EQ(kotpreoid(oid), 0x0123);

  // Any nonzero byte in the prefix or in bytes 12 and 13 makes a generated id.
  for (int i : {0, 11, 12, 13}) {
    uint8_t other[KOIDF_SIZE] = {};
    other[i] = 1;
    EXPECT_FALSE(kotoidrsv(other)) << "byte " << i;
  }
}

TEST(PredefinedTypes, RefBytesOfAPredefinedType) {
  uint8_t ref[KORFP_BUFFER];
  memset(ref, 0xEE, sizeof ref);
  kotoini(nullptr, ref, KOTPRE_KOTMD);
  // Length 18, set, no content flags, then the 16-byte id ending 00 05.
  const uint8_t expected[] = {0x00, 0x12, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x05};
  EXPECT_EQ(memcmp(ref, expected, sizeof expected), 0);
  EXPECT_EQ(ref[sizeof expected], 0xEE) << "nothing written past the REF";
  const uint8_t* id = nullptr;
  ASSERT_EQ(korfpoid(ref, &id), KOIDF_SIZE);
  EXPECT_TRUE(kotoidrsv(id));
  EXPECT_EQ(kotpreoid(id), KOTPRE_KOTMD);
}

class SystemTypes : public objtest::ObjectEnv {};

TEST_F(SystemTypes, FoundByName) {
  struct Case {
    const char* name;
    uint8_t last;
  };
  const Case cases[] = {{"KOTTD", 1}, {"KOTTB", 2}, {"KOTAD", 3},
                        {"KOTMD", 5}, {"KOTMI", 6}, {"KOTEX", 7}};
  for (const Case& c : cases) {
    uint8_t oid[KOIDF_SIZE];
    memset(oid, 0xEE, sizeof oid);
    uint16_t version = 99;
    kottn2oid(ctx, reinterpret_cast<const uint8_t*>(c.name), strlen(c.name), oid, &version);
    EXPECT_EQ(version, 1) << c.name;
    EXPECT_TRUE(kotoidrsv(oid)) << c.name;
    EXPECT_EQ(oid[14], 0) << c.name;
    EXPECT_EQ(oid[15], c.last) << c.name;
  }
}

TEST_F(SystemTypes, UnknownNamesGiveVersionZero) {
  for (const char* name : {"KOTXX", "KOTT", "KOTTDX", "", "kottd "}) {
    uint8_t oid[KOIDF_SIZE];
    memset(oid, 0xEE, sizeof oid);
    uint16_t version = 99;
    kottn2oid(ctx, reinterpret_cast<const uint8_t*>(name), strlen(name), oid, &version);
    EXPECT_EQ(version, 0) << '"' << name << '"';
    EXPECT_EQ(oid[0], 0xEE) << "the id is left as it was";
  }
}

}  // namespace
