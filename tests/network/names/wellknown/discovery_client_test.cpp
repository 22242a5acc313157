// The names client's server list without names.preferred_servers: the
// first servers of the discovery list, then the well-known ones.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "network/common/files/os_files.h"
#include "network/names/names_fixture.h"
#include "network/names/wellknown/wellknown.h"
#include "support/scoped_env.h"

namespace {

using namestest::NamesTest;

// Checks which name servers the client ends up with when its parameters name no preferred ones.
// The fixture points TUMBIX_HOME at a temporary directory, where a test puts a list file before it
// calls client(), because the server block is already filled from that file when client() returns.
// The last test turns to the writer of the list and to how it fails.
class DiscoveryClient : public NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    std::filesystem::create_directories(home_.path() / "network" / "names");
  }
  static std::string server(int i) {
    return "(ADDRESS=(PROTOCOL=tcp)(HOST=h" + std::to_string(i) + ")(PORT=1))";
  }
  // Must stay declared before env_, whose initialiser reads this path.
  testsupport::temp_dir home_{"discovery"};
  testsupport::scoped_env env_{"TUMBIX_HOME", home_.path().string()};
};

TEST_F(DiscoveryClient, TakesTheFirstFiveServersThenTheWellKnownOnes) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "ns" + std::to_string(i) + " = " + server(i) + "\n";
  testsupport::spit((home_.path() / "network" / "names" / ".sdns.zel").string(), text);
  params("names.default_domain = world\n");
  nncpctx *ctx = client();
  ASSERT_NE(nullptr, ctx);
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  ASSERT_EQ(5, st->srvcount_nncpsrvblk);
  for (int i = 0; i < 5; ++i)
    EXPECT_STREQ(server(i).c_str(), st->srv_nncpsrvblk[i].addr_nncpsrv.text_nngsaddr);
  // The well-known servers follow, numbered on, until the list is full.
  EXPECT_EQ(1, nncpgwa_init_srvlist(ctx));
  EXPECT_EQ(NNCP_MAXSRV, st->srvcount_nncpsrvblk);
  EXPECT_NE(0u, st->flags_nncpsrvblk & NNCP_WELLKNOWN);
  // Slot 5 is the first after the five discovered servers and takes the unnumbered address. Hosts
  // 0 to 4 then take slots 6 to 10, which is why slot 10 ends in 4.
  EXPECT_STREQ("(ADDRESS=(PROTOCOL=tcp)(HOST=)(PORT=1575))", st->srv_nncpsrvblk[5].addr_nncpsrv.text_nngsaddr);
  EXPECT_STREQ("(ADDRESS=(PROTOCOL=tcp)(HOST=" NNGWK_HOST_STEM "4)(PORT=1575))",
               st->srv_nncpsrvblk[10].addr_nncpsrv.text_nngsaddr);
}

TEST_F(DiscoveryClient, NoPreferredServersAndNoListGiveNoServers) {
  params("names.default_domain = world\n");
  nncpctx *ctx = client();
  ASSERT_NE(nullptr, ctx);
  EXPECT_EQ(0, ctx->srvblk_nncpctx->srvcount_nncpsrvblk);
}

TEST_F(DiscoveryClient, AWriterThatCannotCreateItsFileRaisesAndLeavesNothing) {
  // Without the directory that SetUp made, the writer has nowhere to create its temporary file,
  // and it does not make the directory itself.
  std::filesystem::remove_all(home_.path() / "network");
  nngdrec rec{};
  snprintf(rec.name_nngdrec, sizeof rec.name_nngdrec, "ns");
  rec.namelen_nngdrec = 2;
  nngdrec *recs[] = {&rec};
  // The one server cannot be reached: it keeps the time of no answer.
  snprintf(rec.addr_nngdrec, sizeof rec.addr_nngdrec, "(ADDRESS=(PROTOCOL=ipc)(KEY=nobody.here))");
  int raised = namestest::guarded(cx_, [&] { nngdwdl_write_discovery_list(&gd, recs, 1); });
  EXPECT_NE(0, raised);
  // The record started zeroed, so this value shows that the ping had run before the file creation
  // failed.
  EXPECT_EQ(NNGD_NOTIME, rec.ping_nngdrec);
  // The operating-system record under the names client's entry.
  EXPECT_EQ(namestest::E(NNC_FACILITY, SNLF_ERR_TMPCREATE), err(1));
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "network"));
}

}  // namespace
