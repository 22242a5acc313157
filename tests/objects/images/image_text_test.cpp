// Images rendered as text from a pickled image in a segmented stream, with
// null and damaged items from the null bitmap, and the hexadecimal text
// conversions both ways.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "objects/datamgr/local_format.h"
#include "objects/images/image_text.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/context/pickler_context.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;

// {7, 'abc', {1, 2}, 9}: an integer, a text, an embedded object of two
// integers and an integer; items in scan order are the object (0), 7 (1),
// 'abc' (2), the embedded object (3), 1 (4), 2 (5) and 9 (6).
class ImageText : public ObjectEnv {
 protected:
  // Each step feeds the next, so the order is fixed: the type description gives the layout, the
  // layout places the attributes in the instance, and the instance is pickled into the stream. The
  // ImageText tests leave that image alone and vary only the bitmap and the room.
  void SetUp() override {
    ObjectEnv::SetUp();
    ASSERT_NE(ctx, nullptr);
    kopectx* pctx = kopugp(ctx)->ctx_kopug;
    uint8_t st = 0;
    const uint32_t inner = koptcadt(pctx);
    koptadelt(pctx, inner, kopt32sint(pctx));
    koptadelt(pctx, inner, kopt32sint(pctx));
    const uint32_t outer = koptcadt(pctx);
    koptadelt(pctx, outer, kopt32sint(pctx));
    koptadelt(pctx, outer, koptvc2_sql(pctx, 10, 1, 0, &st));
    koptadelt(pctx, outer, inner);
    koptadelt(pctx, outer, kopt32sint(pctx));
    tds.resize(koptsize(pctx, outer));
    ASSERT_GT(tds.size(), 0u);
    koptinit(pctx, tds.data());
    koptreset(pctx);
    lds.resize(koplsize(tds.data()) / sizeof(koplds));
    kopldsinit(tds.data(), kodpgof(ctx), lds.data());
    // The instance, each attribute at its layout offset.
    obj.assign(kopesiz(lds.data()) + 16, 0);
    // Indexed by attribute number less one, with the embedded object's integers counted as
    // attributes 3 and 4. The 0 only holds the place of attribute 2, the text, which the loop
    // skips; n = 4, for instance, copies ints[3], the value 2.
    const int32_t ints[] = {7, 0, 1, 2, 9};
    for (uint32_t n : {1u, 3u, 4u, 5u}) memcpy(obj.data() + kopeaof(lds.data(), n), &ints[n - 1], 4);
    void* p = text;
    // The instance holds a text by pointer, so the address is stored and not the characters; text
    // is a fixture member and outlives the pickling.
    memcpy(obj.data() + kopeaof(lds.data(), 2), &p, sizeof p);
    kghssgai(ctx, &desc, ctx->kgsmup->kgsmug, 0, 0, 0x4000000, 1, 1024, 0, KGHSSG_FREEABLE, "test image", nullptr);
    strm = {&kghssaproc, &desc};
    handle = {ctx, 0, &strm, nullptr};
    void* image = &handle;
    kopectx* run = kopocpc(ctx);
    kopefcs v = *kopugp(ctx)->fcs_kopug;
    uint32_t attrno = 0;
    st = 0xEE;
    ASSERT_EQ(protect(ctx,
                      [&] {
                        kopepic(run, 0, obj.data(), tds.data(), kodpgof(ctx), kodpgof(ctx), nullptr, nullptr, &v,
                                &image, &koxspscbk, 0, 0, &attrno, &st);
                      }),
              0);
    kopodst(ctx, run);
    ASSERT_EQ(st, KOPE_ST_OK);
  }
  // The segmented array is freed through ctx, so it goes before the base class takes the
  // environment down.
  void TearDown() override {
    kghssgfr(ctx, &desc, nullptr, "test image");
    ObjectEnv::TearDown();
  }
  // The text of the image with items given null states (item, state).
  std::string render(std::vector<std::pair<uint32_t, uint8_t>> states, uint32_t room = 200) {
    uint8_t bitmap[16] = {};
    // Two bits per item, four items to a byte, behind 6 header bytes: item 5 with state 1 sets
    // 0x04 in byte 7. States are merged with OR, so an item listed twice would mix them, and the
    // 16 bytes reach as far as item 39.
    for (auto [item, s] : states) bitmap[6 + item / 4] |= static_cast<uint8_t>(s << ((item % 4) * 2));
    std::vector<char> out(room + 1, '#');
    uint32_t n = 0;
    EXPECT_EQ(protect(ctx,
                      [&] {
                        n = koxxitc(ctx, out.data(), room, &handle, bitmap, tds.data(), kodpgof(ctx), lds.data());
                      }),
              0);
    EXPECT_LE(n, room);
    EXPECT_EQ(out[room], '#') << "nothing past the room";
    return std::string(out.data(), n);
  }

  std::vector<uint8_t> tds;
  std::vector<koplds> lds;
  std::vector<uint8_t> obj;
  alignas(8) uint8_t text[8] = {3, 0, 0, 0, 'a', 'b', 'c', 0};
  kghsseg desc = {};
  kghsstream strm = {};
  koxsihdl handle = {};
};

// State 1 leaves the item's place between the commas empty; state 2 on a value and state 3 on the
// embedded object put ERR there. Either way the embedded object loses its whole parenthesis, so
// the state of item 4 has no effect below a null item 3.
TEST_F(ImageText, RendersValuesNullsAndDamagedItems) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint8_t>> states;
    const char* text;
  };
  const Case cases[] = {
      {"nothing null", {}, "(7,'abc',(1,2),9)"},
      {"a null text", {{2, 1}}, "(7,,(1,2),9)"},
      {"a null first value", {{1, 1}}, "(,'abc',(1,2),9)"},
      {"a null embedded object and nothing of its own", {{3, 1}, {4, 2}}, "(7,'abc',,9)"},
      {"a null value inside the embedded object", {{5, 1}}, "(7,'abc',(1,),9)"},
      {"a damaged value", {{6, 2}}, "(7,'abc',(1,2),ERR)"},
      {"a damaged embedded object", {{3, 3}}, "(7,'abc',ERR,9)"},
      {"an atomically null object", {{0, 1}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(render(c.states), c.text);
  }
  uint32_t n = 1;
  char out[8];
  ASSERT_EQ(protect(ctx, [&] { n = koxxitc(ctx, out, sizeof out, nullptr, nullptr, tds.data(), kodpgof(ctx), lds.data()); }), 0);
  EXPECT_EQ(n, 0u) << "no image renders as nothing";
}

// The text is cut where the room ends, wherever that falls.
TEST_F(ImageText, TextIsCutAtTheRoom) {
  const std::string whole = "(7,'abc',(1,2),9)";
  // The whole text has 17 characters, so the last round cuts nothing, while a room of 6 ends
  // inside the quoted text, after the b and with no closing quote.
  for (uint32_t room = 1; room <= whole.size(); ++room) {
    SCOPED_TRACE(room);
    EXPECT_EQ(render({}, room), whole.substr(0, room));
  }
}

// An odd digit count is read as if a 0 stood in front, so abc gives 0A BC. Too little room is no
// failure: the bytes that fit are kept, the result stays 1 and cut is set. A character that is no
// digit makes the result 0.
TEST(ImageHexText, DigitsBecomeBytes) {
  struct Case {
    const char* text;
    uint32_t room;
    int32_t ok;
    std::vector<uint8_t> bytes;
    uint8_t cut;
  };
  const Case cases[] = {
      {"abc", 2, 1, {0x0A, 0xBC}, 0},
      {"0a1B", 4, 1, {0x0A, 0x1B}, 0},
      {"FFee00", 2, 1, {0xFF, 0xEE}, 1},
      {"", 4, 1, {}, 0},
      {"1g", 4, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t buf[8] = {};
    uint32_t count = 99;
    uint8_t cut = 9;
    EXPECT_EQ(koxxhtr(c.text, static_cast<uint32_t>(strlen(c.text)), buf, c.room, &count, &cut), c.ok);
    EXPECT_EQ(cut, c.cut);
    if (c.ok == 1) {
      EXPECT_EQ(std::vector<uint8_t>(buf, buf + count), c.bytes);
    }
  }
}

// Each byte takes two digits. With room for 5 the third pair does not fit, so 4 digits are written
// and cut is set.
TEST(ImageHexText, BytesBecomeUpperCaseDigits) {
  const uint8_t b[] = {0x0A, 0xBC, 0xF1};
  char text[8] = {};
  uint8_t cut = 9;
  EXPECT_EQ(koxxrth(b, 3, text, sizeof text, &cut), 6u);
  EXPECT_EQ(std::string(text, 6), "0ABCF1");
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(koxxrth(b, 3, text, 5, &cut), 4u) << "whole pairs only";
  EXPECT_EQ(cut, 1);
}

}  // namespace

namespace {

// A REF item renders as "00" and its bytes in hexadecimal between quotes;
// one longer than the 256-character item area holds is cut there.
TEST(ImageItemText, RefTextIsCutAtTheItemArea) {
  // The item area's 256 characters take the leading 00 and then 127 pairs, 2 + 254, so the last
  // byte shown is 126, or 7E. All 200 bytes would need 402.
  std::vector<uint8_t> ref(200);
  for (size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<uint8_t>(i);
  std::vector<char> out(1000, '#');
  koxxst s = {};
  s.pos_koxxst = out.data();
  s.room_koxxst = 1000;
  // The first item is written without a comma; the second call writes one although the test does
  // not touch this field in between.
  s.first_koxxst = 1;
  EXPECT_EQ(koxxcitm(&s, ref.data(), 4, nullptr, 0, KOPM_OTS_REF, kopm_map_ptr, 1), 0);
  EXPECT_EQ(std::string(out.data(), s.count_koxxst), "'0000010203'");
  const uint32_t before = s.count_koxxst;
  EXPECT_EQ(koxxcitm(&s, ref.data(), static_cast<uint32_t>(ref.size()), nullptr, 0, KOPM_OTS_REF, kopm_map_ptr, 2), 0);
  const std::string second(out.data() + before, s.count_koxxst - before);
  ASSERT_EQ(second.size(), 1u + 1 + KOXX_ITEMAREA + 1) << "a comma, the quotes and what the area holds";
  EXPECT_EQ(second.substr(0, 4), ",'00");
  EXPECT_EQ(second.substr(second.size() - 3), "7E'") << "bytes 0 to 126, whole pairs only";
  EXPECT_EQ(out[s.count_koxxst], '#') << "nothing past what was counted";
}

}  // namespace
