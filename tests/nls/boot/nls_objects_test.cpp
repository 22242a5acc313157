// Language-data objects: lookups by id and by name, the character-set cache
// of the call context, fetching on first use and a handle's objects. The
// tables here are private to each test (not the shared one).
#include <gtest/gtest.h>
#include <string.h>

#include "nls/charsets/charset_object.h"
#include "nls/handles/language_handle.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_builtin.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/boot/nls_objects.h"
#include "nls/nls_test_support.h"

namespace {

// A context over a private table booted from the generated data.
class NlsObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t status = 99;
    table = lxlinit(nullptr, 0, &status);
    ASSERT_EQ(status, static_cast<uint32_t>(LXE_OK));
    lxinitc(&ctx, table, nullptr, 0);
    image = lxbimage(table);
  }
  void TearDown() override { EXPECT_EQ(lxdunld(&lxldcbk, table), 0u); }

  uint16_t index_of(unsigned type, uint16_t id) {
    int nf = 1;
    uint16_t i = lxpe2i(id, table, type, &nf);
    EXPECT_EQ(nf, 0) << "type " << type << " id " << id;
    return i;
  }

  void** table = nullptr;
  const uint8_t* image = nullptr;
  lxglo ctx{};
};

TEST_F(NlsObjects, EntriesById) {
  struct {
    uint16_t id;
    unsigned type;
    bool found;
    const char* name;  // of the entry found (or given as default)
  } cases[] = {
      {1, LXOT_LANGUAGE, true, "AMERICAN"},   {1, LXOT_TERRITORY, true, "AMERICA"},
      {1, LXOT_CHARSET, true, "US7ASCII"},    {31, LXOT_CHARSET, true, "WE8ISO8859P1"},
      {1830, LXOT_CHARSET, true, "JA16EUCFIXED"}, {830, LXOT_M2U, true, "JA16EUC"},
      {860, LXOT_U2M, true, "ZHT32EUC"},       {2, LXOT_CHARSET, false, "US7ASCII"},
      {0xFFFF, LXOT_CHARSET, false, "US7ASCII"}, {0, LXOT_CHARSET, false, "US7ASCII"},
      {99, LXOT_LANGUAGE, false, "AMERICAN"},
  };
  for (const auto& c : cases) {
    int nf = -1;
    uint16_t i = lxpe2i(c.id, table, c.type, &nf);
    EXPECT_EQ(nf, c.found ? 0 : 1) << c.id;
    EXPECT_STREQ(lxbename(image, i), c.name) << c.id;
    EXPECT_EQ(lxbetype(image, i), c.type) << c.id;
  }
  int nf = -1;
  EXPECT_EQ(lxpe2i(0, table, LXOT_SORT, &nf), 0);  // binary order
  EXPECT_EQ(nf, 0);
  EXPECT_EQ(lxpe2i(0, table, LXOT_RESERVED, &nf), 0);
  EXPECT_EQ(nf, 1);
  EXPECT_EQ(lxpe2i(99, table, LXOT_SORT, &nf), 0);
  EXPECT_EQ(nf, 1);
  EXPECT_EQ(lxpe2i(99, table, LXOT_LANGUAGE, nullptr), lxbfirst(image, LXOT_LANGUAGE));
}

TEST(NlsObjectsBuiltIn, IdSearchStaysInsideItsType) {
  lxlfn rec{};
  lxldini(&rec, 0);
  void** table = lxlinid(&rec);
  ASSERT_NE(table, nullptr);
  int nf = 0;
  // Entry 2 (AMERICA, a territory) follows the language of id 1.
  EXPECT_EQ(lxpe2i(2, table, LXOT_LANGUAGE, &nf), 1);
  EXPECT_EQ(nf, 1);
  EXPECT_EQ(lxpe2i(2, table, LXOT_CHARSET, &nf), 3);
  EXPECT_EQ(nf, 1);
  EXPECT_EQ(lxpcget("WE8ISO8859P1", 12, table, 3, &nf), 3);
  EXPECT_EQ(nf, 1);
  lxdunld(&rec, table);
}

TEST_F(NlsObjects, EntriesByName) {
  struct {
    uint16_t (*lookup)(const char*, size_t, void**, uint16_t, int*);
    const char* name;
    size_t len;
    bool found;
    const char* entry;  // name of the entry found; null: the default 77
  } cases[] = {
      {lxpcget, "WE8ISO8859P1", 12, true, "WE8ISO8859P1"},
      {lxpcget, "we8Iso8859p1", 12, true, "WE8ISO8859P1"},
      {lxpcget, "WE8ISO8859P1X", 12, true, "WE8ISO8859P1"},  // only len bytes count
      {lxpcget, "WE8ISO8859", 10, false, nullptr},
      {lxpcget, "US8NOOP", 7, false, nullptr},
      {lxpcget, "us", 2, false, nullptr},  // the start of "us8noop"
      {lxpcget, "us7ascii", 8, true, "US7ASCII"},
      {lxpcget, "", 0, false, nullptr},
      {lxpcget, nullptr, 4, false, nullptr},
      {lxptget, "america", 7, true, "AMERICA"},
      {lxptget, "FRANCE", 6, true, "FRANCE"},
      {lxptget, "ATLANTIS", 8, false, nullptr},
      {lxpsget, "GERMAN", 6, true, "GERMAN"},
      {lxpsget, "FRENCH", 6, true, "FRENCH"},
      {lxpsget, "KLINGON", 7, false, nullptr},
  };
  for (const auto& c : cases) {
    int nf = -1;
    uint16_t i = c.lookup(c.name, c.len, table, 77, &nf);
    EXPECT_EQ(nf, c.found ? 0 : 1) << (c.name ? c.name : "(null)");
    if (c.entry) {
      EXPECT_STREQ(lxbename(image, i), c.entry);
    } else {
      EXPECT_EQ(i, 77) << (c.name ? c.name : "(null)");
    }
  }
  int nf = -1;
  EXPECT_EQ(lxpsget("binary", 6, table, 77, &nf), 0);
  EXPECT_EQ(nf, 0);
  EXPECT_EQ(lxplget("KLINGON", 7, table, &nf), 1);
  EXPECT_EQ(nf, 1);
  EXPECT_EQ(lxplget("American", 8, table, &nf), 1);
  EXPECT_EQ(nf, 0);
  // The separate-table lookup compares the stored length with its NUL.
  EXPECT_EQ(lxpmget("ja16euc", 8, table, LXOT_M2U), index_of(LXOT_M2U, 830));
  EXPECT_EQ(lxpmget("JA16EUC", 7, table, LXOT_M2U), 0);
}

TEST_F(NlsObjects, NamesToIds) {
  struct {
    int item;
    const char* name;
    uint16_t id;
    uint32_t status;
  } cases[] = {
      {LXOBJ_ITEM_LANGUAGE, "american", 1, LXE_OK},
      {LXOBJ_ITEM_TERRITORY, "AMERICA", 1, LXE_OK},
      {LXOBJ_ITEM_CHARSET, "utf8", 870, LXE_OK},
      {LXOBJ_ITEM_CHARSET, "JA16DBCS", 835, LXE_OK},
      {LXOBJ_ITEM_CHARSET, "JA16", 0, LXE_NOTFOUND},
      {LXOBJ_ITEM_SORT, "BINARY", 0, LXE_NOTFOUND},
      {61, "american", 0, LXE_NAMEITEM},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lxhname2id(c.item, c.name, &ctx), c.id) << c.name;
    EXPECT_EQ(ctx.lxgloerr, c.status) << c.name;
  }
}

TEST_F(NlsObjects, CharacterSetCacheKeepsTheTwoMostRecentIds) {
  const uint8_t* a = lxhci2h(31, &ctx);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ctx.lxgloid[0], 31);
  EXPECT_EQ(ctx.lxgloidx[0], index_of(LXOT_CHARSET, 31));
  EXPECT_EQ(ctx.lxglotop, 1);
  ASSERT_NE(lxhci2h(36, &ctx), nullptr);
  EXPECT_EQ(ctx.lxgloid[1], 36);
  EXPECT_EQ(ctx.lxglotop, 0);
  ASSERT_NE(lxhci2h(41, &ctx), nullptr);
  EXPECT_EQ(ctx.lxgloid[0], 41);
  EXPECT_EQ(ctx.lxgloid[1], 36);
  // A cached id does not move the cache.
  EXPECT_EQ(lxhh2ci(lxhci2h(36, &ctx)), 36);
  EXPECT_EQ(ctx.lxglotop, 1);
  // The interchange set is not in the table and not cached; neither is 0.
  EXPECT_EQ(lxhci2h(LXCS_INTERCHANGE_ID, &ctx), lxdlwkb);
  EXPECT_EQ(lxhci2h(0, &ctx), nullptr);
  EXPECT_EQ(lxhci2h(999, &ctx), nullptr);
  EXPECT_EQ(ctx.lxgloid[0], 41);
  EXPECT_EQ(ctx.lxgloid[1], 36);
  EXPECT_EQ(ctx.lxglotop, 1);
  // The same object comes back for its id.
  EXPECT_EQ(lxhci2h(31, &ctx), a);
}

TEST_F(NlsObjects, FetchLoadsOnFirstUseOnly) {
  uint16_t i = index_of(LXOT_CHARSET, 500);
  EXPECT_EQ(table[i], nullptr);
  uint8_t* first = lxdgetobj(i, LXOT_CHARSET, &ctx);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(table[i], first);
  EXPECT_EQ(lxdgetobj(i, LXOT_CHARSET, &ctx), first);
  EXPECT_EQ(lxdgetobj(lxbcount(image), LXOT_CHARSET, &ctx), nullptr);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXE_LOADOBJ));
}

TEST_F(NlsObjects, HandleObjectsArePresentAfterLxpdload) {
  lxhnd h{};
  h.lxhndlid = h.lxhnddid = index_of(LXOT_LANGUAGE, 1);
  h.lxhndtid = h.lxhndiid = index_of(LXOT_TERRITORY, 1);
  h.lxhndchi = index_of(LXOT_CHARSET, 860);
  h.lxhnddlc = h.lxhndcct = index_of(LXOT_CHARSET, 1);
  EXPECT_EQ(lxpdload(&h, &ctx), 1);
  EXPECT_NE(table[h.lxhndchi], nullptr);
  EXPECT_EQ(lxhcsn(&h, &ctx), 860);
  // Its separate tables were linked: a plane-2 character converts.
  const uint8_t* cs = lxhci2h(860, &ctx);
  EXPECT_NE(lxcsm2u(cs, reinterpret_cast<const uint8_t*>("\x8E\xA2\xA1\xA1"), 4), LXUCHAR_NONE);
  // A sort entry without an object file cannot be made present.
  h.lxhndsid = index_of(LXOT_CHARSET, 870);
  EXPECT_EQ(lxpdload(&h, &ctx), 0);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXE_LOADOBJ));
}

}  // namespace
