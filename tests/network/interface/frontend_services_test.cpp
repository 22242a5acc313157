// The front end's small services: the network character set of user names,
// the TWO_TASK reader and the bequeath descriptor.
#include <string.h>
#include <unistd.h>

#include <string>

#include "network/interface/frontend_fixture.h"
#include "network/interface/process/ni_process.h"
#include "network/interface/startup/ni_startup.h"

namespace {

using namespace fronttest;

TEST(FrontEndCharset, BytesOutsideTheNetworkSetBecomeQuestionMarks) {
  struct {
    std::string in, out;
  } cases[] = {
      {"scott", "scott"},
      {"Az09<>/,.:;-_$+*&!%?@", "Az09<>/,.:;-_$+*&!%?@"},
      {"()=\\\"'#", "???????"},
      {"a b\tc", "a?b?c"},
      {std::string("x\0y", 3), "x?y"},
      {"\xc3\xa9t\xff", "??t?"},
  };
  for (auto &c : cases) {
    std::string s = c.in;
    niqnam_name2NCS(s.data(), s.size());
    EXPECT_EQ(c.out, s) << c.in;
  }
  // Only the given length is touched.
  char buf[] = "a b";
  niqnam_name2NCS(buf, 1);
  EXPECT_STREQ("a b", buf);
}

TEST_F(FrontEnd, TwoTaskIsTakenWhenSetAndShortEnough) {
  expect_in_child([&] {
    setup(plain_params, names_file);
    char buf[600];
    size_t len = 7;
    slerc err = {};
    err.slercoer = 99;
    CHILD_CHECK(nigshs(&err, buf, sizeof buf, &len) == 0 && len == 0 && err.slercoer == 0);
    setenv("TWO_TASK", "", 1);
    CHILD_CHECK(nigshs(&err, buf, sizeof buf, &len) == 0);
    const std::string max(511, 'v');
    setenv("TWO_TASK", max.c_str(), 1);
    CHILD_CHECK(nigshs(&err, buf, sizeof buf, &len) == 1 && len == 511 && buf == max);
    setenv("TWO_TASK", (max + "v").c_str(), 1);
    CHILD_CHECK(nigshs(&err, buf, sizeof buf, &len) == 0);
    setenv("TWO_TASK", "sales", 1);
    CHILD_CHECK(nigshs(&err, buf, 6, &len) == 1 && len == 5 && std::string(buf) == "sales");
    CHILD_CHECK(nigshs(&err, buf, 5, &len) == 0);
  });
}

std::string user_name;
const char *seam_user() { return user_name.c_str(); }

TEST_F(FrontEnd, TheBequeathDescriptorStartsTheHomesServer) {
  expect_in_child([&] {
    setup("bequeath_detach = yes\n", names_file);
    setenv("TUMBIX_SID", "inst1", 1);
    user_name = "tester";
    snigun_set_source(seam_user);
    nlstdgd *gd = nullptr;
    CHILD_CHECK(nigini1(&gd, 1, nullptr) == 0);
    char buf[NIGCONCBS_SIZE];
    size_t len = 0;
    CHILD_CHECK(nigconcbs(buf, &len, gd) == 0);
    char host[4097] = {};
    slerc err = {};
    size_t hl = slghst(&err, host, sizeof host);
    const std::string want =
        "(DESCRIPTION=(ADDRESS=(PROTOCOL=beq)(PROGRAM=" + home() + "/bin/tumbix)(ARGV0=tumbixinst1)"
        "(ARGS='(DESCRIPTION=(LOCAL=YES)(ADDRESS=(PROTOCOL=beq)))')(DETACH=YES))"
        "(CONNECT_DATA=(CID=(PROGRAM=)(HOST=" + std::string(host, hl) + ")(USER=tester))))";
    CHILD_CHECK(std::string(buf, len) == want);
    CHILD_CHECK(buf[len] == '\0');
  });
}

// Host and user names may each be 4096 characters; a descriptor that does
// not fit its buffer is refused instead of written past it.
TEST_F(FrontEnd, ABequeathDescriptorThatDoesNotFitFails) {
  expect_in_child([&] {
    setup("", names_file);
    user_name = std::string(4096, 'u');
    snigun_set_source(seam_user);
    nlstdgd *gd = nullptr;
    CHILD_CHECK(nigini1(&gd, 1, nullptr) == 0);
    char buf[NIGCONCBS_SIZE + 16];
    memset(buf, 'Z', sizeof buf);
    size_t len = 5;
    CHILD_CHECK(nigconcbs(buf, &len, gd) == NIF_SYNTAX && len == 0);
    for (size_t i = NIGCONCBS_SIZE; i < sizeof buf; ++i) CHILD_CHECK(buf[i] == 'Z');
    // The largest user name that fits still works.
    user_name = std::string(4096 - 400, 'u');
    CHILD_CHECK(nigconcbs(buf, &len, gd) == 0 && len < NIGCONCBS_SIZE);
    CHILD_CHECK(std::string(buf, len).find("(USER=" + user_name + ")") != std::string::npos);
  });
}

}  // namespace

namespace {

// The same through the connect: nothing to connect to, a user name that
// leaves no room, and the front end's hold on the global context is given
// back.
TEST_F(FrontEnd, AConnectWithNothingFailsWhenTheBequeathDescriptorDoesNotFit) {
  expect_in_child([&] {
    setup("", names_file);
    user_name = std::string(4096, 'u');
    snigun_set_source(seam_user);
    nlstdgd *gd = nullptr;
    CHILD_CHECK(nigini1(&gd, 1, nullptr) == 0);
    const niqbl *bl = static_cast<const niqbl *>(gd->nlsgdgyt);
    const int32_t uses = bl->niqblct;
    void *vec[3] = {};
    ifccdf cur{};
    int32_t maxlen = 0, oserr = 0;
    const ttcrtn *ttc = nullptr;
    CHILD_CHECK(gytcon(nullptr, 0, GYTCON_CLIENT, vec, &cur, &maxlen, &oserr, &ttc) == NIF_SYNTAX);
    CHILD_CHECK(cur.ifccptr == nullptr);
    CHILD_CHECK(bl->niqblct == uses);
  });
}

}  // namespace
