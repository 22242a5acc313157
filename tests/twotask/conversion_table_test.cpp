// The conversion routine table: until a routine exists, its row refuses the
// value as a type it does not handle (3115), in every mode, and the table
// ends with the one null entry negotiation stops at.
#include <gtest/gtest.h>

#include "twotask/conversion/conversion_table.h"

TEST(ConversionTable, EveryRowRefusesWithTypeNotHandled) {
  int32_t word = 0;
  uint8_t value[8] = {};
  for (int i = 0; i < GYTTTC_COUNT; ++i) {
    ASSERT_NE(nullptr, gytttc[i]) << i;
    for (uint8_t mode : {TTC_RECEIVE, TTC_SEND, TTC_DESCRIBE}) {
      EXPECT_EQ(TTC_ERR_UNSUPPORTED, gytttc[i](nullptr, value, 4, 25, mode, &word)) << i;
      EXPECT_EQ(TTC_ERR_UNSUPPORTED, gytttc[i](nullptr, value, 4, 1, mode, nullptr)) << i;
    }
  }
  EXPECT_EQ(nullptr, gytttc[GYTTTC_COUNT]);
  EXPECT_EQ(gytttc[0], &ttcerr);
}
