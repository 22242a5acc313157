// Resource record types: the built-in table, names to codes and back, and
// copying and freeing a record.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "network/names/data/names_data.h"
#include "network/names/names_fixture.h"

namespace {

// The lookup ignores case. A name that matches no row gives 7, the same code as "[any]", so 7
// alone doesn't prove a match. A prefix isn't enough either: "ns.sm" gives 7, not the 4 of
// "ns.smd".
TEST(RecordTypes, NameToCode) {
  struct {
    const char *name;
    uint8_t code;
  } cases[] = {
      {"ns.smd", 4},      {"NS.SMD", 4},          {"a.smd", 1},   {"related.smd", 6},
      {"profile.jfw", 7}, {"[any]", 7},           {"", 7},        {"ns.sm", 7},
      {"v1addr.npd.jfw", 7}, {"unknown.type", 7},
  };
  for (const auto &c : cases) {
    // Zero asks the lookup to measure the name and store its length here. It is reset for each
    // case because a leftover length would count as explicit.
    size_t len = 0;
    EXPECT_EQ(c.code, nngrtn2c_type_name2code(c.name, &len)) << c.name;
    EXPECT_EQ(strlen(c.name), len) << c.name;
  }
  size_t len = 2;  // an explicit length: "ns" only
  EXPECT_EQ(7, nngrtn2c_type_name2code("ns.smd", &len));
}

TEST(RecordTypes, TableRowsAndNames) {
  EXPECT_EQ(32u, sizeof nngrsmd[0]);
  EXPECT_EQ(20u, sizeof nngrsmd / sizeof nngrsmd[0]);
  // A row whose name changes needs its stored length changed too.
  for (const auto &row : nngrsmd) EXPECT_EQ(strlen(row.name_nngrsmd), row.len_nngrsmd);
  nngrrtyp t{4, nullptr};
  EXPECT_STREQ("ns.smd", nngrt2n_rrtype2name(&t));
  // The two directions aren't inverses: code 0 reads "[any]", yet "[any]" looks up to 7.
  t.code_nngrrtyp = 0;
  EXPECT_STREQ("[any]", nngrt2n_rrtype2name(&t));
  t.code_nngrrtyp = 7;
  EXPECT_STREQ("[root]", nngrt2n_rrtype2name(&t));
  nncpctx ctx{};
  // With code 7 the record's own name decides the text; "[root]" appeared only while that name was
  // null.
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, "profile.jfw", 0, &t.name_nngrrtyp));
  EXPECT_STREQ("profile.jfw", nngrt2n_rrtype2name(&t));
  free(t.name_nngrrtyp);
}

class Records : public namestest::NamesTest {};

TEST_F(Records, CopyFreeAndTrace) {
  nncpctx ctx{};
  ctx.gbl_nncpctx = &gd;
  nngrr from{};
  from.flags_nngrr = NNGRR_NACK;
  from.type_nngrr.code_nngrrtyp = 7;
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, "profile.jfw", 0, &from.type_nngrr.name_nngrrtyp));
  ASSERT_EQ(1, nngxitx_init_text(&ctx, NNCI_STX_TEXT, "value", 0, &from.data_nngrr));
  nngrr to{};
  nngrcprr_copy_rr(&ctx, &to, &from);
  EXPECT_EQ(NNGRR_NACK, to.flags_nngrr);
  EXPECT_EQ(7, to.type_nngrr.code_nngrrtyp);
  // Stops the test here, since a shared pointer would be freed twice by the two calls at the end.
  ASSERT_NE(from.type_nngrr.name_nngrrtyp, to.type_nngrr.name_nngrrtyp);
  EXPECT_STREQ("profile.jfw", nngxodn_dname_text(to.type_nngrr.name_nngrrtyp));
  ASSERT_NE(from.data_nngrr, to.data_nngrr);
  EXPECT_EQ(1, nngxcmp_compare_datbuf(&ctx, from.data_nngrr, to.data_nngrr));
  nngrord_output_rr_trace(&ctx, &to, trc_->h);
  EXPECT_EQ("\tData type profile.jfw, flags < NACK >\n\tSyntax is TEXT: \"value\"\n", trace_text());
  nngrfrc_free_rr_data(&ctx, &from);
  nngrfrc_free_rr_data(&ctx, &to);
  EXPECT_EQ(nullptr, to.data_nngrr);
  EXPECT_EQ(nullptr, to.type_nngrr.name_nngrrtyp);
}

}  // namespace
