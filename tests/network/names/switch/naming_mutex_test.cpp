// The mutex words the naming switch marks when the network global has a
// thread context: the names layer's word from the start of an
// initialisation until the global is released or the initialisation
// fails, and the common library's word only around storing and clearing
// the global's slot. The check routine of each mutex record notes every
// acquire and release with what the slot held at that moment.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/names/names_fixture.h"
#include "network/names/switch/naming_switch.h"

namespace {

class NamingMutex : public namestest::NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    names_mark = {this, "names"};
    common_mark = {this, "common"};
    gd.nnmutex_nlstdgd.ivChk_sltsmx = note;
    gd.nnmutex_nlstdgd.ivArg_sltsmx = &names_mark;
    gd.nlmutex_nlstdgd.ivChk_sltsmx = note;
    gd.nlmutex_nlstdgd.ivArg_sltsmx = &common_mark;
  }
  void TearDown() override {
    if (gd.nnfg_nlstdgd != nullptr) nnfsdei(&gd);
    NamesTest::TearDown();
  }
  // A temporary HOME and QRM_ADMIN (the names client reads both) and the
  // parameters.
  void setup(const std::string &file) {
    const std::string home = dir_ / "home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("QRM_ADMIN", home.c_str(), 1);
    params(file);
  }
  struct Mark {
    NamingMutex *test;
    const char *name;
  };
  // "<mutex> held|free stored|empty" for each call of a check routine; the
  // routine runs after an acquire has set the word and before a release
  // clears it, so both see it held. Repeated marks of the common word in
  // the same state are noted once: the names client and its session layer
  // mark it around their own stores too.
  static void note(void *arg) {
    auto *m = static_cast<Mark *>(arg);
    const sltsmx &mx = m == &m->test->names_mark ? m->test->gd.nnmutex_nlstdgd
                                                  : m->test->gd.nlmutex_nlstdgd;
    std::string state = std::string(m->name) + (mx.mutex_sltsmx == sltsimAcq ? " held" : " free") +
                        (m->test->gd.nnfg_nlstdgd != nullptr ? " stored" : " empty");
    if (m == &m->test->names_mark || m->test->seen.empty() || m->test->seen.back() != state)
      m->test->seen.push_back(state);
  }
  uint32_t names_word() const { return gd.nnmutex_nlstdgd.mutex_sltsmx; }
  uint32_t common_word() const { return gd.nlmutex_nlstdgd.mutex_sltsmx; }

  Mark names_mark{}, common_mark{};
  std::vector<std::string> seen;
};

using Seen = std::vector<std::string>;

TEST_F(NamingMutex, TheNamesWordIsHeldWhileTheGlobalLives) {
  expect_in_child([&] {
    setup("other = 1\n");
    gd.nlctx_nlstdgd = sltsini();
    const char *name = nullptr;
    uint32_t len = 0;
    CHILD_CHECK(nnfggsrv(&gd, &name, &len) == 0);
    CHILD_CHECK(seen == Seen({"names held empty", "common held empty", "common held stored"}));
    CHILD_CHECK(names_word() == sltsimAcq && common_word() == sltsimFree);
    // Entries that find the global valid mark nothing.
    seen.clear();
    uint32_t n = 0;
    CHILD_CHECK(nnfsgan_get_adapter_no(&gd, &n) == 0 && n == NNFGTENT);
    CHILD_CHECK(seen.empty());
    CHILD_CHECK(nnfsdei(&gd) == 0);
    CHILD_CHECK(seen == Seen({"common held stored", "common held empty", "names held empty"}));
    CHILD_CHECK(names_word() == sltsimFree && common_word() == sltsimFree);
    // Nothing to release: nothing is marked.
    seen.clear();
    CHILD_CHECK(nnfsdei(&gd) == NNCE_NOTINIT);
    CHILD_CHECK(seen.empty());
    // A second life marks the same way.
    CHILD_CHECK(nnfggsrv(&gd, &name, &len) == 0);
    CHILD_CHECK(seen == Seen({"names held empty", "common held empty", "common held stored"}));
  });
}

TEST_F(NamingMutex, AFailedInitialisationFreesTheNamesWord) {
  struct {
    const char *label;
    const char *file;
    bool no_messages;  // the facilities cannot be registered
    int32_t want;
    Seen marks;
  } cases[] = {
      {"registration", "other = 1\n", true, NNCE_INITFAIL,
       {"names held empty", "names held empty"}},
      // The names client stores its context and takes it back.
      {"names client", "names.default_domain = a..b\n", false, NNCE_INITFAIL,
       {"names held empty", "common held empty", "names held empty"}},
  };
  for (const auto &c : cases)
    expect_in_child([&] {
      setup(c.file);
      gd.nlctx_nlstdgd = sltsini();
      if (c.no_messages) gd.nlsgdnec = nullptr;
      const char *name = nullptr;
      uint32_t len = 0;
      CHILD_CHECK_CASE(nnfggsrv(&gd, &name, &len) == c.want, c.label);
      CHILD_CHECK_CASE(gd.nnfg_nlstdgd == nullptr, c.label);
      CHILD_CHECK_CASE(seen == c.marks, c.label);
      CHILD_CHECK_CASE(names_word() == sltsimFree && common_word() == sltsimFree, c.label);
      // The next entry tries again and marks again.
      seen.clear();
      CHILD_CHECK_CASE(nnfggsrv(&gd, &name, &len) == c.want, c.label);
      CHILD_CHECK_CASE(seen == c.marks, c.label);
    });
}

TEST_F(NamingMutex, WithoutAThreadContextNothingIsMarked) {
  expect_in_child([&] {
    setup("other = 1\n");
    const char *name = nullptr;
    uint32_t len = 0;
    CHILD_CHECK(nnfggsrv(&gd, &name, &len) == 0);
    CHILD_CHECK(gd.nnfg_nlstdgd != nullptr);
    CHILD_CHECK(nnfsdei(&gd) == 0);
    CHILD_CHECK(seen.empty());
    CHILD_CHECK(names_word() == sltsimFree && common_word() == sltsimFree);
  });
}

}  // namespace
