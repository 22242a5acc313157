// Cross-facility items while the library collects no events: every call
// answers that collection is switched off, after the interface version
// check, and hands out no item address.
#include <gtest/gtest.h>

#include "trace/items/cross_items.h"

namespace {

TEST(CrossItems, CollectionOffAnswersDisabledAndHandsOutNothing) {
  uint32_t copy[EPC_CF_ITEMS] = {7};
  uint32_t sentinel = 0;
  uint32_t *items = &sentinel;
  EXPECT_EQ(EPC_ST_DISABLED, epc_get_cf_items(EPC_VERSION, copy, 0, &items));
  EXPECT_EQ(nullptr, items);
  EXPECT_EQ(7u, copy[0]);  // nothing copied
  items = &sentinel;
  EXPECT_EQ(EPC_ST_DISABLED, epc_cf_value(EPC_VERSION, 1, 42, 0, &items));
  EXPECT_EQ(nullptr, items);
  EXPECT_EQ(EPC_ST_DISABLED, epc_get_cf_items(EPC_VERSION, nullptr, 0, nullptr));
}

TEST(CrossItems, AnotherInterfaceVersionIsRefusedFirst) {
  uint32_t *items = nullptr;
  EXPECT_EQ(EPC_ST_VERSION, epc_get_cf_items(3, nullptr, 0, &items));
  EXPECT_EQ(EPC_ST_VERSION, epc_cf_value(1, 1, 42, 0, &items));
}

}  // namespace
