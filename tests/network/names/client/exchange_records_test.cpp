// The record helpers of the names client: RR type entries from type
// names, client records from message records, the requested-type search
// and the canonical name of a response.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "network/names/names_fixture.h"

namespace {

using namestest::NamesTest;

class ExchangeRecords : public NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    ctx.gbl_nncpctx = &gd;
  }
  void TearDown() override {
    nngtdei_deinit_msg(&ctx);
    NamesTest::TearDown();
  }
  nncpctx ctx{};
};

TEST_F(ExchangeRecords, TypeEntriesFromNames) {
  struct {
    const char *name;
    size_t len;
    int32_t rc;
    uint8_t code;
    const char *kept;  // the name the entry keeps, or null
  } cases[] = {
      {nullptr, 0, 1, 0, nullptr},
      {"", 0, 1, 0, nullptr},
      {"a.smd", 0, 1, 1, nullptr},
      {"CNAME.SMD", 0, 1, 2, nullptr},
      {"a.smdxyz", 5, 1, 1, nullptr},  // the length counts, not the NUL
      {"v1addr.npd.jfw", 0, 1, NNGR_CODE_NAMED, "v1addr.npd.jfw"},
      {"my.own.type", 0, 1, NNGR_CODE_NAMED, "my.own.type"},
      {"bad..name", 0, 0, 0, nullptr},
  };
  for (const auto &c : cases) {
    nngrrtyp t{};
    EXPECT_EQ(c.rc, nncpnty_new_rrtype(&ctx, c.name, c.len, &t)) << (c.name ? c.name : "null");
    if (c.rc == 0) continue;
    EXPECT_EQ(c.code, t.code_nngrrtyp) << (c.name ? c.name : "null");
    if (c.kept == nullptr) {
      EXPECT_EQ(nullptr, t.name_nngrrtyp);
    } else {
      ASSERT_NE(nullptr, t.name_nngrrtyp);
      EXPECT_STREQ(c.kept, t.name_nngrrtyp->text_nngxdn);
    }
    free(t.name_nngrrtyp);
  }
}

TEST_F(ExchangeRecords, ClientRecordsNameTheirType) {
  nncidbuf *data = nullptr;
  ASSERT_EQ(1, nngxiad_init_addr(&ctx, "(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=1))", 0, &data));
  nngrr rr{};
  rr.data_nngrr = data;
  rr.type_nngrr.code_nngrrtyp = 2;
  nncirr out{};
  nncpcpr_copy_rr(&out, &rr);
  EXPECT_EQ("cname.smd", std::string(out.type_nncirr, out.typesize_nncirr));
  EXPECT_EQ(data, out.data_nncirr);  // shared, not copied
  ASSERT_EQ(1, nncpnty_new_rrtype(&ctx, "dl.vizuv.jfw", 0, &rr.type_nngrr));
  nncpcpr_copy_rr(&out, &rr);
  EXPECT_EQ("dl.vizuv.jfw", std::string(out.type_nncirr, out.typesize_nncirr));
  free(rr.type_nngrr.name_nngrrtyp);
  free(data);
}

// A requested type is found only in a record without the NACK flag, with
// the same code and, for named types, the same name in any case.
TEST_F(ExchangeRecords, RequestedTypeInAnAnswerObject) {
  nngtms *m = nngtnms_new_msg(&ctx, 1, NNGT_QUERY, 0, 0);
  ASSERT_NE(nullptr, m);
  nngtobj *o = nngtnob_next_obj(&ctx, &m->body_nngtms.qry_nngtms.ans_nngtqry);
  nngrr *nack = nngtnrd_new_rr(&ctx, o);
  nack->flags_nngrr = NNGRR_NACK;
  ASSERT_EQ(1, nncpnty_new_rrtype(&ctx, "v1addr.npd.jfw", 0, &nack->type_nngrr));
  nngrr *a = nngtnrd_new_rr(&ctx, o);
  a->type_nngrr.code_nngrrtyp = 1;
  nngrrtyp want{};
  ASSERT_EQ(1, nncpnty_new_rrtype(&ctx, "V1ADDR.npd.jfw", 0, &want));
  EXPECT_EQ(0, nncprio_rr_in_objp(&ctx, o, &want));  // only a NACK record has it
  nack->flags_nngrr = 0;
  EXPECT_EQ(1, nncprio_rr_in_objp(&ctx, o, &want));
  free(want.name_nngrrtyp);
  want = nngrrtyp{};
  ASSERT_EQ(1, nncpnty_new_rrtype(&ctx, "other.npd.jfw", 0, &want));
  EXPECT_EQ(0, nncprio_rr_in_objp(&ctx, o, &want));
  free(want.name_nngrrtyp);
  want = nngrrtyp{1, nullptr};
  EXPECT_EQ(1, nncprio_rr_in_objp(&ctx, o, &want));
  nngtrms_release_msg(&ctx, m);
}

TEST_F(ExchangeRecords, CanonicalNameIsCutToTheBuffer) {
  nngtms *m = nngtnms_new_msg(&ctx, 1, NNGT_QUERY, 0, 0);
  ASSERT_NE(nullptr, m);
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, "alias.acme.com", 0, &m->name_nngtms));
  char buf[8];
  size_t len = 99;
  nncpccn_maybe_copy_cname(&ctx, m, buf, sizeof buf, &len);
  EXPECT_STREQ("alias.a", buf);  // without answers: the object name
  EXPECT_EQ(7u, len);
  nngtobj *o = nngtnob_next_obj(&ctx, &m->body_nngtms.qry_nngtms.ans_nngtqry);
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, "real", 0, &o->name_nngtobj));
  nncpccn_maybe_copy_cname(&ctx, m, buf, sizeof buf, &len);
  EXPECT_STREQ("real", buf);
  EXPECT_EQ(4u, len);
  nngtrms_release_msg(&ctx, m);
}

TEST(ExchangeResults, ServerCodesMapOntoTheClientsErrors) {
  const int32_t want[] = {0, 406, 413, 407, 409, 417, 419, 418, 420, 426, 425, 427, 430};
  for (int i = 0; i <= NNGT_MAXRC; ++i) EXPECT_EQ(want[i], nncpm2a[i]) << i;
}

}  // namespace
