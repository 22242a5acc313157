// Finding day, month and other words of the date language at a cursor:
// the first match of a range and the longest one, the room a word needs,
// the affirmative and negative words matched by their first character, and
// the character-wise path of multi-byte handles.
#include <gtest/gtest.h>

#include <string>

#include "nls/language_data_fixture.h"
#include "nls/handles/handle_items.h"

namespace {

using namespace nlsdata;

class ItemWords : public LanguageData {
 protected:
  struct result {
    int item;
    uint32_t advanced;  // bytes the cursor moved
    uint32_t read;      // ctx.lxglobrd
  };

  // Runs lxlfind (or lxlfndl) on text with the given room.
  result find(const lxhnd& h, const std::string& text, uint32_t room, int first, int last,
              bool longest = false) {
    lxstp c;
    lxmcpen(text.data(), static_cast<uint32_t>(text.size()), &c, &h, &ctx);
    const uint8_t* start = c.lxstpcur.lxstpvar;
    const int item =
        longest ? lxlfndl(&c, room, first, last, &ctx) : lxlfind(&c, room, first, last, &ctx);
    return {item, static_cast<uint32_t>(c.lxstpcur.lxstpvar - start), ctx.lxglobrd};
  }
};

TEST_F(ItemWords, FirstAndLongestWordOfARange) {
  const lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  const struct {
    const char* text;
    uint32_t room;
    int first, last;
    bool longest;
    int item;
    uint32_t advanced;
  } cases[] = {
      {"MONDAY, 3", 9, LXDAY_1, LXDAY_7, false, LXDAY_2, 6},
      {"n/a", 3, LXYESSTR, LXNOSTR, false, LXNOSTR, 1},
      {"n/a", 1, LXYESSTR, LXNOSTR, false, LXNOITEM, 0},  // neither word fits the room
      {"MAYBE", 5, LXMON_1, LXABM_12, true, LXMON_5, 3},   // "may" twice: the earlier wins
      {"MAYBE", 5, LXMON_1, LXABM_12, false, LXMON_5, 3},
      {"September 1", 11, LXMON_1, LXABM_12, true, LXMON_9, 9},
      {"September 1", 11, LXABM_1, LXABM_12, false, LXABM_9, 3},
      {"MONDAY", 5, LXDAY_1, LXABD_7, false, LXABD_2, 3},  // "monday" needs 6 bytes
      {"Bc 5", 4, 0, 200, false, LXBC, 2},                 // the range ends at LXBC
      {"Tue", 3, LXDAY_1, LXDAY_7, false, LXNOITEM, 0},
      {"sunday", 6, LXDAY_3, LXDAY_1, false, LXNOITEM, 0},  // first after last
      {"sunday", 0, LXDAY_1, LXDAY_7, false, LXNOITEM, 0},
      {"sunday", 6, -1, LXDAY_7, false, LXNOITEM, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.longest ? " (longest)" : ""));
    const result r = find(h, c.text, c.room, c.first, c.last, c.longest);
    EXPECT_EQ(r.item, c.item);
    EXPECT_EQ(r.advanced, c.advanced);
    EXPECT_EQ(r.read, c.advanced);
  }
}

TEST_F(ItemWords, TheRoomIsBoundedByTheCursor) {
  const lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  // The cursor holds "MON" only: "monday" does not fit, "mon" does.
  const result r = find(h, "MON", 100, LXDAY_1, LXABD_7);
  EXPECT_EQ(r.item, LXABD_2);
  EXPECT_EQ(r.advanced, 3u);
}

TEST_F(ItemWords, AFirstLetterMatchYieldsToALongerWord) {
  const lxhnd h = handle("GERMAN_GERMANY.WE8ISO8859P1");
  // "nein" matches by its n; "n. Chr." matches whole.
  EXPECT_EQ(find(h, "N. CHR. 5", 9, LXYESSTR, LXBC).item, LXNOSTR);
  const result r = find(h, "N. CHR. 5", 9, LXYESSTR, LXBC, true);
  EXPECT_EQ(r.item, LXAD);
  EXPECT_EQ(r.advanced, 7u);
}

TEST_F(ItemWords, MultiByteTextIsMatchedByCharacters) {
  const lxhnd h = handle("GERMAN_GERMANY.UTF8");
  // MÄRZ in UTF-8: the upper-case umlaut matches the lower-case one.
  result r = find(h, "M\xC3\x84RZ 2020", 10, LXMON_1, LXMON_12);
  EXPECT_EQ(r.item, LXMON_3);
  EXPECT_EQ(r.advanced, 5u);
  EXPECT_EQ(r.read, 5u);
  r = find(h, "Nein", 4, LXYESSTR, LXNOSTR);
  EXPECT_EQ(r.item, LXNOSTR);
  EXPECT_EQ(r.advanced, 1u);
  r = find(h, "Mai", 3, LXMON_1, LXABM_12, true);
  EXPECT_EQ(r.item, LXMON_5);
  EXPECT_EQ(r.advanced, 3u);
  r = find(h, "Xaver", 5, LXDAY_1, LXABM_12, true);
  EXPECT_EQ(r.item, LXNOITEM);
  EXPECT_EQ(r.advanced, 0u);
}

}  // namespace
