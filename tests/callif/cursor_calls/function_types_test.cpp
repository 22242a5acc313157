// The function types reported for the server's statement types.
#include <gtest/gtest.h>

#include "callif/cursor_calls/function_types.h"

TEST(FunctionTypes, StatementTypesMapThroughTheTableAndPassAboveIt) {
  const struct {
    uint16_t code, type;
  } cases[] = {
      {0, 0},  {1, 1},   {2, 3},   {3, 4},   {4, 18},  {5, 0},   {6, 5},   {11, 41},
      {23, 0}, {47, 34}, {50, 27}, {54, 6},  {55, 2},  {56, 17}, {57, 57}, {58, 58},
      {255, 255}, {65535, 65535},
  };
  for (const auto &c : cases) EXPECT_EQ(c.type, jqvgft_getFcnType(c.code)) << c.code;
}

// Every function type 0 to 56 but 15, 23 and the repeated 0 comes out of
// exactly one statement type: the table is the permutation the older
// numbering expects.
TEST(FunctionTypes, TheTableGivesEachFunctionTypeOnce) {
  int seen[JQVFTP_SIZE] = {};
  for (int i = 0; i < JQVFTP_SIZE; ++i) {
    ASSERT_LT(jqvftp[i], JQVFTP_SIZE) << i;
    ++seen[jqvftp[i]];
  }
  EXPECT_EQ(3, seen[0]);
  for (int t = 1; t < JQVFTP_SIZE; ++t)
    EXPECT_EQ(t == 15 || t == 23 ? 0 : 1, seen[t]) << t;
}
