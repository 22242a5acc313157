/*
 * Loads files and texts into parameter tables and checks which entry a lookup finds, who holds its
 * value and where failures are reported. Table carries the handle through successive loads, so
 * several files gather in one table and the level of each load decides between equal keys. Its get
 * looks a key up and prints the value, which lets most checks compare plain strings. Leak checks
 * have to come after the table is gone, by scope or by an explicit nlputrm. The loaders that read
 * the environment run in a child process, which keeps their settings away from other tests.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include "core/child_check.h"
#include "network/common/diag/diag_streams.h"
#include "network/common/diag/file_stream.h"
#include "network/common/messages/message_context.h"
#include "network/common/paramscan/scan_support.h"

namespace {

using pstest::Global;
using testsupport::temp_dir;

// A table the test owns.
struct Table {
  nlputab *t = nullptr;
  ~Table() { nlputrm(nullptr, &t); }
  // Mode 0 finds a key whatever its case, NLPU_EXACT only with its spelling. "-" stands for a
  // failed lookup with any code; a value too long for the buffer would give an empty string, since
  // len then stays 0.
  std::string get(Global &g, const std::string &key, int32_t mode = 0) {
    nlpuval *v = nullptr;
    if (nlpugvl(&g.gd, t, key.data(), key.size(), mode, &v) != 0) return "-";
    char buf[256];
    size_t len = 0;
    nlpucrs(&g.gd, v, buf, sizeof buf, &len);
    return std::string(buf, len);
  }
  // The first load starts from a null handle and later ones add to the same table. The level ranks
  // this file's entries against those already there.
  int32_t load(Global &g, const std::string &path, int32_t level) {
    nlfn fn = {};
    fn.nlfnsname = path.c_str();
    fn.nlfnssize = static_cast<uint32_t>(path.size());
    return nlpulf(&g.gd, &t, &fn, level);
  }
};

// An entry of a higher level is never replaced by one of a lower level with
// the same spelling; a later entry of the same or a higher level replaces
// it, and the replaced entry stays behind as superseded.
TEST(ParamTable, HigherLevelsWin) {
  Global g;
  temp_dir dir;
  const std::string low = dir / "low.zel", high = dir / "high.zel";
  testsupport::spit(low, "KEY = low\nONLY_LOW = 1\n");
  testsupport::spit(high, "KEY = high\n");
  {
    Table t;
    ASSERT_EQ(0, t.load(g, low, NLPU_LEVEL_COMMON));
    ASSERT_EQ(0, t.load(g, high, NLPU_LEVEL_TEXTS));
    EXPECT_EQ("high", t.get(g, "KEY"));
    EXPECT_EQ("1", t.get(g, "only_low"));
  }
  {
    // The same two files in the opposite order: the lower level comes last and must still not
    // displace the higher one.
    Table t;
    ASSERT_EQ(0, t.load(g, high, NLPU_LEVEL_TEXTS));
    ASSERT_EQ(0, t.load(g, low, NLPU_LEVEL_COMMON));
    EXPECT_EQ("high", t.get(g, "KEY"));
    int32_t keys = 0;
    ASSERT_EQ(0, nlpugnk(&g.gd, t.t, &keys));
    // KEY and ONLY_LOW; the low KEY that lost does not count as another key.
    EXPECT_EQ(2, keys);
  }
  {
    // Loading one file twice at the same level replaces each of its entries, so the leak check
    // below also covers entries that were superseded.
    Table t;
    ASSERT_EQ(0, t.load(g, low, NLPU_LEVEL_COMMON));
    ASSERT_EQ(0, t.load(g, low, NLPU_LEVEL_COMMON));
    EXPECT_EQ("low", t.get(g, "KEY"));
  }
  EXPECT_TRUE(core_no_leaks());
}

TEST(ParamTable, TwoKeysStoreOneValueTwice) {
  Global g;
  temp_dir dir;
  const std::string file = dir / "two.zel";
  testsupport::spit(file, "Key1, KEY2 = (a, b)\n");
  Table t;
  ASSERT_EQ(0, t.load(g, file, 2));
  EXPECT_EQ("(a,b)", t.get(g, "key1"));
  EXPECT_EQ("(a,b)", t.get(g, "KEY2"));
  nlpuval *v1 = nullptr, *v2 = nullptr;
  ASSERT_EQ(0, nlpugvl(&g.gd, t.t, "key1", 4, 0, &v1));
  ASSERT_EQ(0, nlpugvl(&g.gd, t.t, "key2", 4, 0, &v2));
  // Both keys lead to the same value object, not to equal copies. Its count of 2, one for each
  // key, keeps it alive until both have let go.
  EXPECT_EQ(v1, v2);
  EXPECT_EQ(2, v1->refs_nlpuval);
  // Exact lookups need the spelling.
  EXPECT_EQ("(a,b)", t.get(g, "Key1", NLPU_EXACT));
  // This miss also leaves NLPU_ERR_NOKEY on g's error stack, which the next check reads.
  EXPECT_EQ("-", t.get(g, "key1", NLPU_EXACT));
  EXPECT_TRUE(g.recorded(NLPU_ERR_NOKEY));
}

// When an entry's first key loses to a higher level and a later key is
// stored, the value stays with the table: the discarded entry goes alone.
TEST(ParamTable, AValueOutlivesItsDiscardedFirstKey) {
  Global g;
  temp_dir dir;
  const std::string high = dir / "high.zel", low = dir / "low.zel";
  testsupport::spit(high, "K1 = high\n");
  testsupport::spit(low, "K1, K2 = (shared, value)\n");
  Table t;
  // The high file has to be loaded first, so that K1 of the low file is turned away while K2 is
  // stored.
  ASSERT_EQ(0, t.load(g, high, NLPU_LEVEL_TEXTS));
  ASSERT_EQ(0, t.load(g, low, NLPU_LEVEL_COMMON));
  EXPECT_EQ("high", t.get(g, "k1"));
  EXPECT_EQ("(shared,value)", t.get(g, "k2"));
  nlpuval *v = nullptr;
  ASSERT_EQ(0, nlpugvl(&g.gd, t.t, "k2", 2, 0, &v));
  // Only k2 holds the value now. Were it freed together with the discarded K1 entry, k2 would lead
  // to released memory.
  EXPECT_EQ(1, v->refs_nlpuval);
  // Released by hand because t is still in scope at the leak check. Its destructor calls nlputrm
  // again, so t.t must be left fit for a second call.
  nlputrm(nullptr, &t.t);
  EXPECT_TRUE(core_no_leaks());
}

TEST(ParamTable, TypedGettersAndSources) {
  Global g;
  temp_dir dir;
  const std::string file = dir / "typed.zel";
  testsupport::spit(file, "N = -12\nU = 4000000000\nB = false\nS = 'x y'\nL = (1)\n");
  Table t;
  ASSERT_EQ(0, t.load(g, file, 2));
  // b starts at 7 so that the 0 read for false can only have been written by the getter.
  int32_t i = 0, b = 7;
  uint32_t u = 0;
  const char *s = nullptr;
  size_t len = 0;
  EXPECT_EQ(0, nlpugkit(&g.gd, t.t, 0, "n", 1, &i));
  EXPECT_EQ(-12, i);
  EXPECT_EQ(0, nlpugkun(&g.gd, t.t, 0, "u", 1, &u));
  // 4000000000 is above 2147483647, the largest int32_t, so it needs the unsigned getter.
  EXPECT_EQ(4000000000u, u);
  EXPECT_EQ(0, nlpugkbl(&g.gd, t.t, 0, "b", 1, &b));
  EXPECT_EQ(0, b);
  EXPECT_EQ(0, nlpugkst(&g.gd, t.t, 0, "s", 1, &s, &len));
  // The quotes are part of the stored text and come back with it.
  EXPECT_EQ("'x y'", std::string(s, len));
  EXPECT_EQ(NLPU_ERR_TYPE, nlpugkit(&g.gd, t.t, 0, "l", 1, &i));
  EXPECT_EQ(NLPU_ERR_NOKEY, nlpugkit(&g.gd, t.t, 0, "none", 4, &i));

  nlpusrc *src = nullptr;
  ASSERT_EQ(0, nlpurps(&g.gd, t.t, 0, "S", 1, &src));
  EXPECT_EQ(NLPU_SRC_FILE, src->type_nlpusrc);
  EXPECT_EQ(file, std::string(static_cast<const char *>(src->data_nlpusrc)));
  EXPECT_EQ(static_cast<int32_t>(file.size()), src->len_nlpusrc);
  // The source is handed to the caller, who releases it with a single free.
  free(src);
  // An unknown key gives NLPU_ERR_NOENTRY here but NLPU_ERR_NOKEY from the typed getters.
  EXPECT_EQ(NLPU_ERR_NOENTRY, nlpurps(&g.gd, t.t, 0, "none", 4, &src));
  EXPECT_EQ(NLPU_ERR_NOTABLE, nlpurps(&g.gd, nullptr, 0, "S", 1, &src));
  EXPECT_EQ(NLPU_ERR_NOTABLE, nlpugnk(&g.gd, nullptr, &i));
  nlpuval *v = nullptr;
  EXPECT_EQ(NLPU_ERR_NOTABLE, nlpugvl(&g.gd, nullptr, "s", 1, 0, &v));
}

TEST(ParamTable, SequentialReading) {
  Global g;
  temp_dir dir;
  const std::string file = dir / "seq.zel";
  testsupport::spit(file, "net_a = 1\nNET_B = 2\nother = 3\nnet_a = 4\n");
  Table t;
  ASSERT_EQ(0, t.load(g, file, 2));
  std::set<std::string> all, net;
  // 0 starts the walk, and 0 after a call means that it is over, so state must be tested before
  // key and v are used. Sets are compared, which leaves the order of the walk open.
  int32_t state = 0;
  const char *key = nullptr;
  nlpuval *v = nullptr;
  for (;;) {
    ASSERT_EQ(0, nlpuseq(&g.gd, t.t, &state, &key, &v));
    if (state == 0) break;
    char buf[32];
    size_t len = 0;
    ASSERT_EQ(0, nlpucrs(&g.gd, v, buf, sizeof buf, &len));
    all.insert(std::string(key) + "=" + std::string(buf, len));
  }
  EXPECT_EQ(nullptr, v);
  // net_a is stored twice, but the walk passes over the superseded 1 and gives only 4.
  EXPECT_EQ((std::set<std::string>{"net_a=4", "NET_B=2", "other=3"}), all);
  state = 0;
  for (;;) {
    // The prefix is compared without regard to case, so NET finds net_a as well as NET_B.
    ASSERT_EQ(0, nlpucseq(nullptr, t.t, "NET", 3, &state, &key, &v));
    if (state == 0) break;
    net.insert(key);
  }
  EXPECT_EQ((std::set<std::string>{"net_a", "NET_B"}), net);
}

// A failing entry of a loaded file goes to the log stream with 921, its
// line and the file name, and the error stack is cleared for the next.
TEST(ParamTable, FailingEntriesAreLoggedAndTheStackCleared) {
  temp_dir dir;
  testsupport::FileStream log(dir.path().string(), "log.txt");
  nlemcx *mcx = nullptr;
  ASSERT_EQ(0, nleminz(nullptr, &mcx, nullptr, nullptr, 0, nullptr, nullptr));
  Global g;
  // Message context and log stream are attached before the load, because it is the load that
  // writes the messages.
  g.cx->nlercxmcx = mcx;
  g.gd.nlsgdnls = log.h;
  const std::string file = dir / "bad.zel";
  testsupport::spit(file, "GOOD = 1\nBAD\nALSO = 2\n");
  Table t;
  ASSERT_EQ(0, t.load(g, file, 2));
  EXPECT_EQ("1", t.get(g, "good"));
  EXPECT_EQ("2", t.get(g, "also"));
  // BAD has no = and fails with 924, yet the load returned 0 and nothing stays on the stack; the
  // log is where the failure can be seen.
  EXPECT_EQ(0, g.cx->nlercxcd);
  // The log is read while its stream is still open, so the loader's lines must have reached the
  // file by now.
  const std::string text = testsupport::slurp(log.path());
  EXPECT_NE(std::string::npos, text.find("00924")) << text;
  EXPECT_NE(std::string::npos, text.find("00921")) << text;
  EXPECT_NE(std::string::npos, text.find("line 2 of " + file)) << text;
  nlemdestroy(nullptr, &mcx);
}

// The standard loaders read the environment: each runs in a child.
TEST(ParamTable, StandardLoadsReadTheCommonFileAndQrmPfile) {
  temp_dir dir;
  testsupport::spit(dir / "common.zel", "KEY = common\nCOMMON_ONLY = yes\n");
  testsupport::spit(dir / "pfile.zel", "KEY = pfile\nCOMMON_ONLY = no\n");
  const std::string admin = dir.path().string();
  const std::string pfile = dir / "pfile.zel";
  expect_in_child([&] {
    setenv("QRM_ADMIN", admin.c_str(), 1);
    Global g;
    Table t;
    const char *texts[] = {"KEY = texts"};
    CHILD_CHECK(nlpustdload(&g.gd, &t.t, texts, 1) == 0);
    CHILD_CHECK(t.get(g, "KEY") == "texts");
    CHILD_CHECK(t.get(g, "common_only") == "yes");
    nlpusrc *src = nullptr;
    CHILD_CHECK(nlpurps(&g.gd, t.t, 0, "key", 3, &src) == 0);
    // An entry that came from a text names "PLIST" as its source where a loaded file would give
    // its path.
    CHILD_CHECK(std::string(static_cast<const char *>(src->data_nlpusrc)) == "PLIST");
    free(src);
    // QRM_PFILE at level 4: over the common file, under the texts.
    unsetenv("QRM_PFILE");
    // With the variable unset the call succeeds and leaves the table as it was.
    CHILD_CHECK(nlpulevf(&g.gd, &t.t) == 0);
    CHILD_CHECK(t.get(g, "common_only") == "yes");
    setenv("QRM_PFILE", pfile.c_str(), 1);
    CHILD_CHECK(nlpulevf(&g.gd, &t.t) == 0);
    // COMMON_ONLY turns from yes to no because level 4 beats the common file, while KEY keeps the
    // value given by the texts.
    CHILD_CHECK(t.get(g, "common_only") == "no");
    CHILD_CHECK(t.get(g, "KEY") == "texts");
    // Without the common file its load is 905, and the texts still load.
    setenv("QRM_ADMIN", (admin + "/none").c_str(), 1);
    Table empty;
    CHILD_CHECK(nlpustdload(&g.gd, &empty.t, texts, 1) == NLPU_ERR_OPEN);
    CHILD_CHECK(empty.get(g, "key") == "texts");
  });
}

}  // namespace
