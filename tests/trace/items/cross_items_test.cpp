// Cross-facility items: the process's and a thread record's items, their
// change callbacks, thread records, and the answers while trace collection
// is switched off. The process block is process-wide: every case that uses
// it runs in a child.
#include <gtest/gtest.h>

#include "core/child_check.h"
#include "trace/items/cross_items.h"
#include "trace/process/facility_calls.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::in_child;

// Switches collection off the way a process does: EPC_DISABLED holding
// "TRUE" when a facility registers.
void switch_off() {
  setenv("EPC_DISABLED", "TRUE", 1);
  uint32_t handle = 0;
  CHILD_CHECK(epc_init(EPC_VERSION, 1, 1, "V1", nullptr, nullptr, nullptr, 1, 0, 0, 0, 0, 0,
                       &handle) == EPC_ST_DISABLED);
}

TEST(CrossItems, CollectionOffAnswersDisabledAndHandsOutNothing) {
  EXPECT_EQ(0, in_child([] {
    switch_off();
    uint32_t copy[EPC_CF_ITEMS] = {7};
    uint32_t sentinel = 0;
    uint32_t *items = &sentinel;
    CHILD_CHECK(epc_get_cf_items(EPC_VERSION, copy, 0, &items) == EPC_ST_DISABLED);
    CHILD_CHECK(items == nullptr);
    CHILD_CHECK(copy[0] == 7u);  // nothing copied
    items = &sentinel;
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 1, 42, 0, &items) == EPC_ST_DISABLED);
    CHILD_CHECK(items == nullptr);
    CHILD_CHECK(epc_get_cf_items(EPC_VERSION, nullptr, 0, nullptr) == EPC_ST_DISABLED);
    CHILD_CHECK(epc_set_cf_items(EPC_VERSION, copy, 0) == EPC_ST_DISABLED);
    CHILD_CHECK(epc_reg_cf_cb(EPC_VERSION, 1, 0, nullptr, nullptr) == EPC_ST_DISABLED);
    CHILD_CHECK(epc_unreg_cf_cb(EPC_VERSION, 1, 0, nullptr, nullptr) == EPC_ST_DISABLED);
    return 0;
  }));
}

TEST(CrossItems, AnotherInterfaceVersionIsRefusedFirst) {
  uint32_t *items = nullptr;
  EXPECT_EQ(EPC_ST_VERSION, epc_get_cf_items(3, nullptr, 0, &items));
  EXPECT_EQ(EPC_ST_VERSION, epc_cf_value(1, 1, 42, 0, &items));
  EXPECT_EQ(EPC_ST_VERSION, epc_set_cf_items(3, nullptr, 0));
  EXPECT_EQ(EPC_ST_VERSION, epc_reg_cf_cb(3, 1, 0, nullptr, nullptr));
  EXPECT_EQ(EPC_ST_VERSION, epc_unreg_cf_cb(1, 1, 0, nullptr, nullptr));
}

// The items lie in one array of the process: item 1's address, item 2 the
// next word, as the session layer relies on; a bare block holds them until
// a facility registers.
TEST(CrossItems, TheProcessItemsAreOneArray) {
  EXPECT_EQ(0, in_child([] {
    uint32_t *one = nullptr, *three = nullptr;
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 1, 11, 0, &one) == 0);
    CHILD_CHECK(one != nullptr && *one == 11u);
    CHILD_CHECK(epc__usrprc_ptr != nullptr && epc__usrprc_ptr->pid == 0);
    one[1] = 22;
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 3, 33, 0, &three) == 0);
    CHILD_CHECK(three == one + 2);
    uint32_t copy[EPC_CF_ITEMS] = {};
    uint32_t *items = nullptr;
    CHILD_CHECK(epc_get_cf_items(EPC_VERSION, copy, 0, &items) == 0);
    CHILD_CHECK(items == one && copy[0] == 11u && copy[1] == 22u && copy[2] == 33u && copy[3] == 0u);
    const uint32_t all[EPC_CF_ITEMS] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    CHILD_CHECK(epc_set_cf_items(EPC_VERSION, all, 0) == 0);
    CHILD_CHECK(one[0] == 1u && one[13] == 14u);
    CHILD_CHECK(epc_set_cf_items(EPC_VERSION, nullptr, 0) == EPC_ST_ITEM);
    CHILD_CHECK(one[13] == 14u);
    for (uint32_t bad : {0u, 15u}) {
      CHILD_CHECK(epc_cf_value(EPC_VERSION, bad, 1, 0, nullptr) == EPC_ST_ITEM);
      CHILD_CHECK(epc_reg_cf_cb(EPC_VERSION, bad, 0, nullptr, nullptr) == EPC_ST_ITEM);
      CHILD_CHECK(epc_unreg_cf_cb(EPC_VERSION, bad, 0, nullptr, nullptr) == EPC_ST_ITEM);
    }
    return 0;
  }));
}

// Thread 7 without a record, and negative threads, are refused by every
// item call; registering a callback for thread 7 is accepted. A thread
// record asked for with id 0 has items of its own.
TEST(CrossItems, ThreadsNeedARecord) {
  EXPECT_EQ(0, in_child([] {
    uint32_t copy[EPC_CF_ITEMS] = {};
    for (int32_t t : {7, -1, 4097}) {
      CHILD_CHECK(epc_get_cf_items(EPC_VERSION, copy, t, nullptr) == EPC_ST_THREAD);
      CHILD_CHECK(epc_set_cf_items(EPC_VERSION, copy, t) == EPC_ST_THREAD);
      CHILD_CHECK(epc_cf_value(EPC_VERSION, 1, 5, t, nullptr) == EPC_ST_THREAD);
    }
    auto fn = +[](void *) {};
    CHILD_CHECK(epc_reg_cf_cb(EPC_VERSION, 1, 7, fn, nullptr) == 0);
    CHILD_CHECK(epc_reg_cf_cb(EPC_VERSION, 1, -1, fn, nullptr) == EPC_ST_THREAD);
    epcusrprc *prc = epc__usrprc_ptr;
    int32_t id = 0;
    epcthdrec *rec = nullptr;
    CHILD_CHECK(epc__context_validate_thread_id(prc, &id, &rec) == 0 && id == 1 && rec != nullptr);
    uint32_t *items = nullptr;
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 2, 9, 1, &items) == 0);
    CHILD_CHECK(items == &rec->cfitems[1] && prc->cfitems[1] == 0u);
    // Ids run 64 to a block: the 65th record opens the second block.
    for (int i = 2; i <= 65; ++i) {
      id = 0;
      CHILD_CHECK(epc__context_validate_thread_id(prc, &id, &rec) == 0 && id == i);
    }
    CHILD_CHECK(prc->tasks[1] != nullptr && prc->tasks[2] == nullptr);
    CHILD_CHECK(epc_get_cf_items(EPC_VERSION, copy, 65, nullptr) == 0);
    CHILD_CHECK(epc_get_cf_items(EPC_VERSION, copy, 66, nullptr) == EPC_ST_THREAD);
    return 0;
  }));
}

// Callbacks of an item and thread run, in registration order, before the
// new value is stored, and only when the value changes.
TEST(CrossItems, CallbacksRunBeforeANewValueOnly) {
  EXPECT_EQ(0, in_child([] {
    static std::vector<std::pair<int, uint32_t>> seen;  // callback, item 3 when it ran
    struct Arg {
      int tag;
    } first{1}, second{2}, other{3};
    auto fn = +[](void *arg) {
      uint32_t items[EPC_CF_ITEMS] = {};
      epc_get_cf_items(EPC_VERSION, items, 0, nullptr);
      seen.push_back({static_cast<Arg *>(arg)->tag, items[2]});
    };
    CHILD_CHECK(epc_reg_cf_cb(EPC_VERSION, 3, 0, fn, &first) == 0);
    CHILD_CHECK(epc_reg_cf_cb(EPC_VERSION, 3, 0, fn, &second) == 0);
    CHILD_CHECK(epc_reg_cf_cb(EPC_VERSION, 4, 0, fn, &other) == 0);
    CHILD_CHECK(epc_reg_cf_cb(EPC_VERSION, 3, 7, fn, &other) == 0);
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 3, 0, 0, nullptr) == 0);  // unchanged
    CHILD_CHECK(seen.empty());
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 3, 30, 0, nullptr) == 0);
    CHILD_CHECK((seen == std::vector<std::pair<int, uint32_t>>{{1, 0}, {2, 0}}));
    seen.clear();
    uint32_t all[EPC_CF_ITEMS] = {};
    all[2] = 31;  // item 3 changes, item 4 stays 0
    CHILD_CHECK(epc_set_cf_items(EPC_VERSION, all, 0) == 0);
    CHILD_CHECK((seen == std::vector<std::pair<int, uint32_t>>{{1, 30}, {2, 30}}));
    seen.clear();
    CHILD_CHECK(epc_set_cf_items(EPC_VERSION, all, 0) == 0);
    CHILD_CHECK(seen.empty());
    // Twice registered, twice removed.
    CHILD_CHECK(epc_reg_cf_cb(EPC_VERSION, 3, 0, fn, &first) == EPC_ST_CB_DUP);
    CHILD_CHECK(epc_unreg_cf_cb(EPC_VERSION, 3, 0, fn, &first) == 0);
    CHILD_CHECK(epc_unreg_cf_cb(EPC_VERSION, 3, 0, fn, &first) == EPC_ST_CB_NONE);
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 3, 32, 0, nullptr) == 0);
    CHILD_CHECK((seen == std::vector<std::pair<int, uint32_t>>{{2, 31}}));
    return 0;
  }));
}

// A failed allocation of a registration or a bare block answers 15.
TEST(CrossItems, AllocationFailuresAnswerNoMemory) {
  EXPECT_EQ(0, in_child([] {
    epcmem_failnth(1);
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 1, 1, 0, nullptr) == EPC_ST_NOMEM);
    CHILD_CHECK(epc__usrprc_ptr == nullptr);
    CHILD_CHECK(epc_cf_value(EPC_VERSION, 1, 1, 0, nullptr) == 0);
    epcmem_failnth(1);
    CHILD_CHECK(epc_reg_cf_cb(EPC_VERSION, 1, 0, +[](void *) {}, nullptr) == EPC_ST_NOMEM);
    CHILD_CHECK(epc__usrprc_ptr->callbacks == nullptr);
    return 0;
  }));
}

}  // namespace
