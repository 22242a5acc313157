// Failover settings from the connect descriptor: the type and method of a
// FAILOVER_MODE entry found through the names file, the connect string
// that stands for itself when it does not resolve, the backup connect
// string, and the instance information kept in the failover context. The
// resolving tests run in a child with a temporary home of their own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <string>

#include "callif/heaps/heaps.h"
#include "core/child_check.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "twotask/failover/failover_names.h"

namespace {

// Each entry covers one way to write FAILOVER_MODE: lower-case keywords, a BACKUP with neither
// TYPE nor METHOD, shortened words, unknown words, an entry inside a DESCRIPTION_LIST, and none at
// all. The first test's table pairs each name with its expected result, so a changed entry needs
// its row changed too.
const char kNames[] =
    "fo_sel = (DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db1)(PORT=1521))"
    "(CONNECT_DATA=(SID=S)(failover_mode=(type=select)(method=preconnect))))\n"
    "fo_alone = (DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db1)(PORT=1521))"
    "(CONNECT_DATA=(SID=S)(FAILOVER_MODE=(BACKUP=fo_sel))))\n"
    "fo_short = (DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db1)(PORT=1521))"
    "(CONNECT_DATA=(SID=S)(FAILOVER_MODE=(TYPE=SEL)(METHOD=preparse))))\n"
    "fo_odd = (DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db1)(PORT=1521))"
    "(CONNECT_DATA=(SID=S)(FAILOVER_MODE=(TYPE=everything)(METHOD=fast))))\n"
    "fo_list = (DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=a)(PORT=1))"
    "(CONNECT_DATA=(SID=S)(FAILOVER_MODE=(TYPE=TRANSACTIONAL)(METHOD=BASIC)))))\n"
    "sales = (DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db1)(PORT=1521))(CONNECT_DATA=(SID=S)))\n";

// The lower-case setup() is not a gtest hook. Each test calls it inside the child, so the
// environment changes end with that process and do not reach the other tests.
class FailoverNames : public ::testing::Test {
 protected:
  // In the child: a home whose names file holds kNames.
  void setup() {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "admin");
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "tumbix");
    setenv("QRM_ADMIN", (dir_ / "admin").c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("TUMBIX_HOME", (dir_ / "tumbix").c_str(), 1);
    // Values inherited from the shell that runs the tests are removed, so the outcome does not
    // depend on them.
    unsetenv("TWO_TASK");
    unsetenv("TUMBIX_SID");
    testsupport::spit(dir_ / "admin/wirlex.zel", "names.directory_path = (QRMNAMES)\n");
    testsupport::spit(dir_ / "admin/qrmnames.zel", kNames);
  }
  testsupport::temp_dir dir_{"failover-names"};
};

TEST_F(FailoverNames, TheFailoverEntryGivesTypeAndMethod) {
  expect_in_child([&] {
    setup();
    const std::string host(250, 'h');
    // Longer than the resolution's work area: resolved from a copy of its
    // own size.
    const std::string long_desc = "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=" + host +
                                  ")(PORT=1))(CONNECT_DATA=(FAILOVER_MODE=(TYPE=transactional))))";
    // An entry without TYPE counts as SESSION and one without METHOD as BASIC, so fo_alone gives
    // both. SEL and preparse are accepted as SELECT and PRECONNECT. In fo_odd the unknown type
    // turns to NONE while the unknown method falls back to BASIC. METHOD_NONE is expected only for
    // sales, which has no FAILOVER_MODE.
    const struct {
      std::string conn;
      uint32_t type, method;
    } cases[] = {
        {"fo_sel", KWFN_TYPE_SELECT, KWFN_METHOD_PRECONNECT},
        {"fo_alone", KWFN_TYPE_SESSION, KWFN_METHOD_BASIC},
        {"fo_short", KWFN_TYPE_SELECT, KWFN_METHOD_PRECONNECT},
        {"fo_odd", KWFN_TYPE_NONE, KWFN_METHOD_BASIC},
        {"fo_list", KWFN_TYPE_TRANSACTIONAL, KWFN_METHOD_BASIC},
        {"sales", KWFN_TYPE_NONE, KWFN_METHOD_NONE},
        {long_desc, KWFN_TYPE_TRANSACTIONAL, KWFN_METHOD_BASIC},
    };
    for (const auto &c : cases) {
      char desc[KWFN_TEXT];
      // The length goes in as the room in desc and comes back as the length written, so it is set
      // anew for each call.
      int32_t descl = KWFN_TEXT;
      // 99 is none of the expected values, so an output the call leaves unset fails the check.
      uint32_t type = 99, method = 99;
      CHILD_CHECK_CASE(kwfnran(c.conn.data(), static_cast<int32_t>(c.conn.size()), desc, &descl,
                               &type, &method) == 0,
                       c.conn.c_str());
      CHILD_CHECK_CASE(type == c.type && method == c.method, c.conn.c_str());
      // The area holds the resolved descriptor, in the case it was written.
      CHILD_CHECK_CASE(descl > 13 && descl < static_cast<int32_t>(KWFN_TEXT), c.conn.c_str());
      const std::string text(desc, static_cast<size_t>(descl));
      // The prefix stops before the equals sign so that fo_list, which begins with
      // "(DESCRIPTION_LIST", passes as well.
      CHILD_CHECK_CASE(text.rfind("(DESCRIPTION", 0) == 0, c.conn.c_str());
      if (c.conn == "fo_sel") CHILD_CHECK(text.find("(type=select)") != std::string::npos);
    }
  });
}

TEST_F(FailoverNames, AStringThatDoesNotResolveIsItsOwnDescriptor) {
  expect_in_child([&] {
    setup();
    const std::string long_name(300, 'n');
    for (const std::string &conn : {std::string("nosuch"), long_name}) {
      char desc[KWFN_TEXT];
      // The filler shows where writing stopped: the byte just past the returned length must still
      // be '#', so the result carries no terminator and callers must go by descl.
      memset(desc, '#', sizeof desc);
      int32_t descl = KWFN_TEXT;
      uint32_t type = 99, method = 99;
      CHILD_CHECK(kwfnran(conn.data(), static_cast<int32_t>(conn.size()), desc, &descl, &type,
                          &method) == 0);
      CHILD_CHECK(type == KWFN_TYPE_NONE && method == KWFN_METHOD_NONE);
      CHILD_CHECK(std::string(desc, static_cast<size_t>(descl)) == conn);
      CHILD_CHECK(desc[descl] == '#');
    }
    // No string: an empty descriptor.
    char desc[8];
    int32_t descl = 8;
    uint32_t type = 99, method = 99;
    CHILD_CHECK(kwfnran(nullptr, 0, desc, &descl, &type, &method) == 0 && descl == 0);
    CHILD_CHECK(type == KWFN_TYPE_NONE && method == KWFN_METHOD_NONE);
    // A small area takes what fits; the mode is still read.
    descl = 8;
    // With room for 8 bytes the copy ends at "(DESCRIP", long before FAILOVER_MODE. SELECT can
    // therefore only come from the full descriptor, not from the cut copy.
    CHILD_CHECK(kwfnran("fo_sel", 6, desc, &descl, &type, &method) == 0 && descl == 8);
    CHILD_CHECK(memcmp(desc, "(DESCRIP", 8) == 0 && type == KWFN_TYPE_SELECT);
  });
}

TEST_F(FailoverNames, AThreadedProcessResolvesInThreadedMode) {
  expect_in_child([&] {
    setup();
    // The mode is set before the first resolution, and kpummtsf confirms that it took effect.
    CHILD_CHECK(kpummModeInit(1) == 0 && kpummtsf() != 0);
    char desc[KWFN_TEXT];
    int32_t descl = KWFN_TEXT;
    uint32_t type = 99, method = 99;
    CHILD_CHECK(kwfnran("fo_sel", 6, desc, &descl, &type, &method) == 0);
    CHILD_CHECK(type == KWFN_TYPE_SELECT && method == KWFN_METHOD_PRECONNECT);
    // The first call left the descriptor's length here; the full room is given back before the
    // next one.
    descl = KWFN_TEXT;
    CHILD_CHECK(kwfnran("nosuch", 6, desc, &descl, &type, &method) == 0);
    CHILD_CHECK(descl == 6 && memcmp(desc, "nosuch", 6) == 0 && type == KWFN_TYPE_NONE);
  });
}

// A failover record that has seen an instance.
std::unique_ptr<kwfnrec> seen_record() {
  // The braces zero the whole record, so a test sets only what it needs. The texts are copied
  // without a terminator and are valid only up to their lengths.
  std::unique_ptr<kwfnrec> rec(new kwfnrec{});
  memcpy(rec->kwfnrcs, "fo_sel", 6);
  rec->kwfnrcsl = 6;
  memcpy(rec->kwfnrtxt, "inst1", 5);
  rec->kwfnrtxl = 5;
  return rec;
}

TEST(FailoverBackup, TheBackupComesFromTheFailoverEntryElseTheDescriptorItself) {
  std::unique_ptr<kwfnrec> rec = seen_record();
  const std::string with =
      "(DESCRIPTION=(ADDRESS=(HOST=a))(CONNECT_DATA=(FAILOVER_MODE=(TYPE=select)(BACKUP=standby))))";
  const std::string listed =
      "(DESCRIPTION_LIST=(DESCRIPTION=(ADDRESS=(HOST=a))"
      "(CONNECT_DATA=(failover_mode=(backup=other)))))";
  const std::string without = "(DESCRIPTION=(ADDRESS=(HOST=a))(CONNECT_DATA=(SID=S)))";
  // A BACKUP value is terminated and the terminator counts against the room: with room 5,
  // "standby" becomes "stan" and the length 4. Without a BACKUP the descriptor itself is copied
  // unterminated and may fill the room, so room 10 gives 10 characters.
  const struct {
    const std::string &desc;
    int32_t room;
    std::string backup;
    bool terminated;
  } cases[] = {
      {with, 64, "standby", true},
      {with, 5, "stan", true},
      {listed, 64, "other", true},
      {without, 128, without, false},
      {without, 10, without.substr(0, 10), false},
  };
  for (const auto &c : cases) {
    char out[128];
    memset(out, '#', sizeof out);
    int32_t outl = c.room;
    ASSERT_EQ(0, kwfnbcs(c.desc.data(), static_cast<int32_t>(c.desc.size()), rec.get(), out, &outl))
        << c.backup;
    EXPECT_EQ(c.backup, std::string(out, static_cast<size_t>(outl)));
    // The index stays inside out, since the longest result is the 54-character descriptor.
    EXPECT_EQ(c.terminated ? '\0' : '#', out[outl]) << c.backup;
  }
}

TEST(FailoverBackup, NoInstanceNoConnectStringOrNoDescriptorGives25406) {
  const std::string desc = "(DESCRIPTION=(ADDRESS=(HOST=a)))";
  char out[64];
  int32_t outl = sizeof out;
  // Each case starts from a fresh record, so just one precondition is missing at a time.
  std::unique_ptr<kwfnrec> rec = seen_record();
  rec->kwfnrtxl = 0;
  EXPECT_EQ(KWFN_ERR_BACKUP, kwfnbcs(desc.data(), static_cast<int32_t>(desc.size()), rec.get(), out, &outl));
  rec = seen_record();
  rec->kwfnrcsl = 0;
  EXPECT_EQ(KWFN_ERR_BACKUP, kwfnbcs(desc.data(), static_cast<int32_t>(desc.size()), rec.get(), out, &outl));
  rec = seen_record();
  // These 14 characters break off inside an open parenthesis, so the record is complete but the
  // descriptor cannot be parsed.
  EXPECT_EQ(KWFN_ERR_BACKUP, kwfnbcs("(DESCRIPTION=(", 14, rec.get(), out, &outl));
  // None of the three failures touched the length, which still holds the room of 64.
  EXPECT_EQ(static_cast<int32_t>(sizeof out), outl);
}

TEST(FailoverInstance, TheInstanceIsKeptWithItsConnectStringCutTo4096) {
  std::unique_ptr<kwfnii> info(new kwfnii{});
  std::unique_ptr<kwfnrec> rec(new kwfnrec{});
  info->kwfniiw1 = 1;
  info->kwfniiw2 = 2;
  info->kwfniiw3 = 3;
  // No instance text: the values only.
  ASSERT_EQ(0, kwfnsis("fo_sel", 6, info.get(), rec.get()));
  EXPECT_EQ(1u, rec->kwfnrw1);
  EXPECT_EQ(3u, rec->kwfnrw3);
  EXPECT_EQ(0u, rec->kwfnrtxl);
  EXPECT_EQ(0u, rec->kwfnrcsl);
  memcpy(info->kwfniitxt, "inst1", 5);
  info->kwfniitxl = 5;
  const std::string conn(5000, 'c');
  ASSERT_EQ(0, kwfnsis(conn.data(), static_cast<int32_t>(conn.size()), info.get(), rec.get()));
  EXPECT_EQ(5u, rec->kwfnrtxl);
  EXPECT_EQ("inst1", std::string(rec->kwfnrtxt, 5));
  // Of the 5000 characters the first 4096 are kept. They fill the area completely, so the text
  // must be read by its length.
  EXPECT_EQ(KWFN_TEXT, rec->kwfnrcsl);
  EXPECT_EQ(conn.substr(0, KWFN_TEXT), std::string(rec->kwfnrcs, KWFN_TEXT));
  // A text length past the area is cut to it.
  info->kwfniitxl = 6000;
  ASSERT_EQ(0, kwfnsis("fo_sel", 6, info.get(), rec.get()));
  EXPECT_EQ(KWFN_TEXT, rec->kwfnrtxl);
  // The shorter string replaces the earlier length of 4096 with 6; bytes of the old text beyond
  // that no longer count.
  EXPECT_EQ(6u, rec->kwfnrcsl);
}

}  // namespace
