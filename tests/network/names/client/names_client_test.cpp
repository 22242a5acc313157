// The names client's context and request state: parameters, default
// domain, qualification, data buffer builders, the two address files and
// the release.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/time.h>

#include <filesystem>

#include <string>

#include "core/child_check.h"
#include "network/names/client/names_client.h"
#include "network/names/names_fixture.h"

namespace {

using namestest::NamesTest;

class NamesClient : public NamesTest {};

TEST_F(NamesClient, ContextFromTheParameters) {
  params(
      "names.default_domain = region1\n"
      "names.initial_retry_timeout = 20\n"
      "names.request_retries = 3\n"
      "names.preferred_servers = (ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=a)(PORT=1575))"
      "(ADDRESS=(PROTOCOL=TCP)(HOST=b)(PORT=1575)))\n");
  nncpctx *ctx = client();
  ASSERT_NE(nullptr, ctx);
  EXPECT_EQ(ctx, gd.nlsgdpyvt);
  EXPECT_EQ(&gd, ctx->gbl_nncpctx);
  EXPECT_EQ(1, ctx->usecnt_nncpctx);
  nncpsrvblk *st = ctx->srvblk_nncpctx;
  // The setting 20 is kept as 2000, a hundred units for one of the parameter, and the server entry
  // checked below starts with that same wait.
  EXPECT_EQ(2000u, st->retrytime_nncpsrvblk);
  EXPECT_EQ(3, st->retries_nncpsrvblk);
  EXPECT_STREQ("region1", nngxodn_dname_text(st->curdom_nncpsrvblk));
  EXPECT_STREQ("region1", nngxodn_dname_text(st->cfgdom_nncpsrvblk));
  ASSERT_EQ(2, st->srvcount_nncpsrvblk);
  EXPECT_STREQ("(ADDRESS=(PROTOCOL=TCP)(HOST=b)(PORT=1575))", st->srv_nncpsrvblk[1].addr_nncpsrv.text_nngsaddr);
  EXPECT_EQ(2000u, st->srv_nncpsrvblk[1].wait_nncpsrv);
  EXPECT_EQ(NNCPSRV_INUSE, st->srv_nncpsrvblk[1].flags_nncpsrv);
  // A second call hands back the same context.
  nncpctx *again = nullptr;
  EXPECT_EQ(0, nncpcin_maybe_init(&gd, &again, 0));
  EXPECT_EQ(ctx, again);
  // One release is enough although the context was asked for twice. It clears the pointer in gd,
  // so the next release finds nothing and reports NNCE_NOTINIT.
  EXPECT_EQ(0, nncidei(&gd));
  EXPECT_EQ(nullptr, gd.nlsgdpyvt);
  EXPECT_EQ(NNCE_NOTINIT, nncidei(&gd));
  EXPECT_EQ(namestest::E(NNC_FACILITY, NNCE_NOTINIT), err());
  EXPECT_EQ(NNCE_NOTINIT, nncpcin_maybe_init(nullptr, &again, 0));
}

TEST_F(NamesClient, PreferredServersKeepTheFirstEleven) {
  std::string list = "names.preferred_servers = (ADDRESS_LIST=";
  for (int i = 1; i <= 12; i++) list += "(ADDRESS=(PROTOCOL=TCP)(HOST=h" + std::to_string(i) + ")(PORT=1575))";
  params(list + ")\n");
  nncpctx *ctx = client();
  ASSERT_NE(nullptr, ctx);
  EXPECT_EQ(11, ctx->srvblk_nncpctx->srvcount_nncpsrvblk);
  // Slot 10 holds h11, so the address that is dropped is the twelfth, and the surplus doesn't make
  // the initialisation fail.
  EXPECT_STREQ("(ADDRESS=(PROTOCOL=TCP)(HOST=h11)(PORT=1575))",
               ctx->srvblk_nncpctx->srv_nncpsrvblk[10].addr_nncpsrv.text_nngsaddr);
}

TEST_F(NamesClient, BadSettingsFailInitialisation) {
  struct {
    const char *file;
    int below;
  } cases[] = {
      {"names.default_domain = a..b\n", NNCE_BADDOMAIN},
      {"names.preferred_servers = (ADDRESS=(HOST a))\n", 410},
      {"names.preferred_servers = (SERVERS=(HOST=a))\n", 410},
  };
  for (const auto &c : cases) {
    // The checks below count errors from the top, so what an earlier round left must go first.
    clear_errors();
    params(c.file);
    // A pointer that isn't null on entry gives the later check its meaning: the failing call
    // itself has to write nullptr.
    nncpctx *ctx = reinterpret_cast<nncpctx *>(1);
    EXPECT_EQ(NNCE_INITFAIL, nncpcin_maybe_init(&gd, &ctx, 0)) << c.file;
    EXPECT_EQ(nullptr, ctx);
    EXPECT_EQ(namestest::E(NNC_FACILITY, NNCE_INITFAIL), err(1)) << c.file;
    EXPECT_EQ(namestest::E(NNC_FACILITY, c.below), err(2)) << c.file;
    EXPECT_EQ(nullptr, gd.nlsgdpyvt);
  }
}

TEST_F(NamesClient, QualifiesNames) {
  params("names.default_domain = region1\n");
  // A name gets the domain when it has no separating dot. In "a.b" the inner dot counts, in ".a"
  // the leading one does not, and in "a\\.b" the dot is escaped. A final dot marks the name as
  // absolute and is dropped, and an empty name becomes the domain alone.
  struct {
    const char *name;
    const char *want;
  } cases[] = {
      {"host", "host.region1"},   {"host.", "host"},          {"a.b", "a.b"},
      {".a", ".a.region1"},       {"a\\.b", "a\\.b.region1"}, {"", "region1"},
  };
  for (const auto &c : cases) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.name);
    size_t len = strlen(c.name);
    // The name is extended in place: buf is both input and output, and len goes in as the length
    // of the name and comes back as that of the result.
    ASSERT_EQ(0, nnciqdn(&gd, buf, sizeof buf, &len)) << c.name;
    EXPECT_STREQ(c.want, buf) << c.name;
    EXPECT_EQ(strlen(c.want), len);
  }
  // The buffer must hold the name, the dot, the domain and the NUL.
  char small[12] = "host";
  size_t len = 4;
  // "host" needs 4 + 1 + 7 + 1 = 13 bytes, so 12 are one too few; the text stays as it was and the
  // error carries the buffer's size.
  EXPECT_EQ(NNCE_SMALLBUF, nnciqdn(&gd, small, sizeof small, &len));
  EXPECT_STREQ("host", small);
  EXPECT_EQ(namestest::E(NNC_FACILITY, NNCE_SMALLBUF), err());
  EXPECT_EQ("12", arg1());
  char fits[13] = "host";
  EXPECT_EQ(0, nnciqdn(&gd, fits, sizeof fits, &len));
  EXPECT_STREQ("host.region1", fits);
}

TEST_F(NamesClient, EmptyDefaultDomainLeavesTheName) {
  params("other = 1\n");
  char buf[16] = "host";
  size_t len = 4;
  ASSERT_EQ(0, nnciqdn(&gd, buf, sizeof buf, &len));
  EXPECT_STREQ("host", buf);
  EXPECT_EQ(4u, len);
}

TEST_F(NamesClient, DefaultDomainGetSetAndCheck) {
  params("names.default_domain = region1\n");
  char buf[64];
  size_t len = 0;
  // A length of 0 lets the callee measure the text, as the 9 returned further down shows.
  ASSERT_EQ(0, nncisdd(&gd, "other.net", 0));
  ASSERT_EQ(0, nncigdd(&gd, buf, sizeof buf, &len));
  EXPECT_STREQ("other.net", buf);
  EXPECT_EQ(9u, len);
  EXPECT_EQ(NNCE_BADDOMAIN, nncisdd(&gd, "a..b", 0));
  EXPECT_EQ("a..b", arg1());
  ASSERT_EQ(0, nncisdd(&gd, nullptr, 0));  // back to the configured one
  ASSERT_EQ(0, nncigdd(&gd, buf, sizeof buf, &len));
  EXPECT_STREQ("region1", buf);
  // "region1" takes 8 bytes with its NUL, one more than the 7 offered.
  EXPECT_EQ(NNCE_SMALLBUF, nncigdd(&gd, buf, 7, &len));
  EXPECT_EQ(0, nncivdn(&gd, "a.b", 0));
  EXPECT_EQ(NNCE_BADNAME, nncivdn(&gd, "a.*", 0));
  EXPECT_EQ("a.*", arg1());
}

TEST_F(NamesClient, DataBufferBuilders) {
  params("other = 1\n");
  nncidbuf *b = nullptr;
  EXPECT_EQ(0, nnciidn(&gd, "a.b", 0, &b));
  EXPECT_EQ(NNCI_STX_DOMAIN, b->stx_nncidbuf);
  EXPECT_EQ(NNCE_BADNAME, nnciidn(&gd, "a..b", 0, &b));
  EXPECT_EQ("a..b", arg1());
  EXPECT_EQ(NNCE_BADNVSTR, nnciitx(&gd, NNCI_STX_NVSTR, "(A=", 0, &b));
  EXPECT_EQ(0, nnciitx(&gd, NNCI_STX_CTEXT, "Text", 0, &b));
  EXPECT_EQ(NNCE_BADMETA, nnciimt(&gd, 0, 0, &b));
  EXPECT_EQ(0, nnciimt(&gd, 1, 2, &b));
  // The length has to be given, since the first byte is zero and the data would measure as empty
  // text.
  EXPECT_EQ(0, nnciiub(&gd, "\x00\x01", 2, &b));
  EXPECT_EQ(0, nnciian(&gd, &b));
  EXPECT_EQ(NNCI_STX_NULL, b->stx_nncidbuf);
  nncifdb(&gd, b);
  nncifdb(&gd, nullptr);
}

TEST_F(NamesClient, CopyBufferNeedsRoomForTheNul) {
  char buf[4];
  EXPECT_EQ(0, nncpcbf_copy_buffer(&gd, buf, 4, "abc", 3));
  EXPECT_STREQ("abc", buf);
  // The array still has four bytes; it is the size passed in that shrinks to 3, which the text
  // alone would fill.
  EXPECT_EQ(NNCE_SMALLBUF, nncpcbf_copy_buffer(&gd, buf, 3, "abc", 3));
  EXPECT_STREQ("abc", buf);
}

// The time handed out by fake_clock, in hundredths of a second; the test moves it by assignment
// instead of sleeping.
uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }

// Sets a file's modification time to the given second.
void touch(const std::string &path, time_t when) {
  struct timeval tv[2] = {{when, 0}, {when, 0}};
  utimes(path.c_str(), tv);
}

TEST_F(NamesClient, AddressFilesLoadAndReloadOncePerTwoSeconds) {
  std::string home = dir_ / "home", admin = dir_ / "admin";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(admin);
  testsupport::spit(home + "/.qrmnames.zel", "mine = (DESCRIPTION=(ADDRESS=(HOST=mine)))\n");
  testsupport::spit(admin + "/qrmnames.zel", "sales = (DESCRIPTION=(ADDRESS=(HOST=one)))\n");
  // The time is set by hand because writes that follow each other quickly could otherwise carry
  // the same second.
  touch(admin + "/qrmnames.zel", 1000);
  // The environment and the clock hook belong to the whole process, so the test runs in a child
  // and leaves nothing changed for the others.
  expect_in_child([&] {
    // Both variables are set before client(), as the two paths are already in the context when it
    // returns.
    setenv("HOME", home.c_str(), 1);
    setenv("QRM_ADMIN", admin.c_str(), 1);
    params("other = 1\n");
    nncpsetclock(fake_clock);
    fake_now = 10000;
    nncpctx *ctx = client();
    CHILD_CHECK(ctx != nullptr);
    nncpsrvblk *st = ctx->srvblk_nncpctx;
    CHILD_CHECK(std::string(st->local_nncpsrvblk.name_nncpadf) == home + "/.qrmnames.zel");
    CHILD_CHECK(std::string(st->system_nncpsrvblk.name_nncpadf) == admin + "/qrmnames.zel");
    char buf[128];
    size_t len = 0;
    CHILD_CHECK(nncplkp_lookup_addr(ctx, &st->system_nncpsrvblk, "SALES", 0, buf, sizeof buf, &len) == 0);
    CHILD_CHECK(std::string(buf) == "(DESCRIPTION=(ADDRESS=(HOST=one)))");
    CHILD_CHECK(nncplkp_lookup_addr(ctx, &st->local_nncpsrvblk, "mine", 0, buf, sizeof buf, &len) == 0);
    // Each file is searched alone; a name missing from the local one isn't looked for in the
    // system one.
    CHILD_CHECK(nncplkp_lookup_addr(ctx, &st->local_nncpsrvblk, "sales", 0, buf, sizeof buf, &len) ==
                NNCE_NOSUCHNAME);
    CHILD_CHECK(err() == namestest::E(NNC_FACILITY, NNCE_NOSUCHNAME));
    CHILD_CHECK(arg1() == "sales");
    // Two changes within two seconds: the first one is seen after the two
    // seconds, the second one only after two more.
    testsupport::spit(admin + "/qrmnames.zel", "sales = (DESCRIPTION=(ADDRESS=(HOST=two)))\n");
    touch(admin + "/qrmnames.zel", 1001);
    // This is just 100 hundredths after the load at 10000, so the old value still comes back.
    fake_now = 10100;
    CHILD_CHECK(nncplkp_lookup_addr(ctx, &st->system_nncpsrvblk, "sales", 0, buf, sizeof buf, &len) == 0);
    CHILD_CHECK(std::string(buf) == "(DESCRIPTION=(ADDRESS=(HOST=one)))");
    fake_now = 10150;
    testsupport::spit(admin + "/qrmnames.zel", "sales = (DESCRIPTION=(ADDRESS=(HOST=three)))\n");
    touch(admin + "/qrmnames.zel", 1002);
    CHILD_CHECK(nncplkp_lookup_addr(ctx, &st->system_nncpsrvblk, "sales", 0, buf, sizeof buf, &len) == 0);
    CHILD_CHECK(std::string(buf) == "(DESCRIPTION=(ADDRESS=(HOST=one)))");
    // 201 hundredths after 10000 the two seconds are over. The file is read as it is now, with
    // host three; host two was overwritten before any read and is never returned.
    fake_now = 10201;
    CHILD_CHECK(nncplkp_lookup_addr(ctx, &st->system_nncpsrvblk, "sales", 0, buf, sizeof buf, &len) == 0);
    CHILD_CHECK(std::string(buf) == "(DESCRIPTION=(ADDRESS=(HOST=three)))");
    // A value longer than the buffer gives 404.
    CHILD_CHECK(nncplkp_lookup_addr(ctx, &st->system_nncpsrvblk, "sales", 0, buf, 10, &len) ==
                NNCE_SMALLBUF);
    // Without changes nothing is read again, however late.
    remove((admin + "/qrmnames.zel").c_str());
    fake_now = 99999;
    // The file is gone by now, so a result of 0 comes from the entries kept in memory.
    CHILD_CHECK(nncplkp_lookup_addr(ctx, &st->system_nncpsrvblk, "sales", 0, buf, sizeof buf, &len) == 0);
    nncidei(&gd);
  });
}

}  // namespace
