// Reading a table: case rules, list items, typed values, list membership,
// sequential reading, storing single parameters and the errors of each.
#include <gtest/gtest.h>
#include <limits.h>

#include <map>
#include <set>

#include "core/os/os_alloc.h"
#include "network/common/params/params_support.h"

namespace {

// An empty table filled with nlpassp.
struct Stored {
  nlpatab *t = nullptr;
  nlepe pe{};
  // The table is created with no source to read, so it starts empty. The check is an EXPECT
  // because gtest's ASSERT macros return from the function and cannot be used in a constructor.
  Stored() { EXPECT_EQ(nlpains(&pe, &t, NLPA_OPT_CREATE, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), 0); }
  ~Stored() { nlpatrm(nullptr, &t); }
  // A copy would hold the same table pointer, and both destructors would then remove it.
  Stored(const Stored &) = delete;
  Stored &operator=(const Stored &) = delete;
  // Option 1 is the accepted way to store here. A failed ASSERT leaves only this helper, so the
  // calling test goes on after it.
  void put(const std::string &k, const std::string &v) {
    ASSERT_EQ(nlpassp(&pe, t, 1, k.data(), k.size(), v.data(), v.size()), 0) << k;
  }
  // Index 0 asks for the whole value and 1 upwards for list items. A failure comes back as its
  // code in angle brackets, such as "<408>", so one string comparison covers both outcomes.
  std::string text(const std::string &k, uint32_t index = 0) {
    const char *v = nullptr;
    size_t len = 0;
    const int32_t rc = nlpagsp(&pe, t, k.data(), k.size(), index, &v, &len);
    return rc != 0 ? "<" + std::to_string(rc) + ">" : std::string(v, len);
  }
};

// The latest spelling answers a lookup without case; with case-sensitive
// lookups each spelling answers for itself, and sequential reading visits
// every spelling.
TEST(ParamLookup, CaseRules) {
  testsupport::temp_dir dir;
  patest::Table tb(patest::write(dir, "f.zel", "key = lower\nother = o\nKEY = upper\n"));
  ASSERT_EQ(tb.rc, 0);
  EXPECT_EQ(tb.text("Key"), "upper");
  // Collects one full pass as "key=value" strings. The multiset ignores the order of reading but
  // would still show an entry visited twice.
  auto visit = [&] {
    std::multiset<std::string> seen;
    int32_t state = 0;
    const char *k = nullptr, *v = nullptr;
    // A pass starts with state 0 and has ended when state is 0 again, still with return code 0.
    // The bound of 10 stops a pass that never ends; the three entries here need four calls.
    for (int guard = 0; guard < 10; guard++) {
      EXPECT_EQ(nlpaseq(nullptr, tb.t, &state, &k, &v), 0);
      if (state == 0) {
        EXPECT_EQ(v, nullptr);
        break;
      }
      seen.insert(std::string(k) + "=" + v);
    }
    return seen;
  };
  EXPECT_EQ(visit(), (std::multiset<std::string>{"KEY=upper", "other=o"}));
  ASSERT_EQ(nlpacas(nullptr, tb.t, 1), 0);
  EXPECT_EQ(tb.text("key"), "lower");
  EXPECT_EQ(tb.text("KEY"), "upper");
  EXPECT_EQ(tb.text("Key"), "<408>");
  EXPECT_EQ(visit(), (std::multiset<std::string>{"KEY=upper", "key=lower", "other=o"}));
  // A later load turns case-sensitive lookups off again.
  const char *argv[] = {"z = 1"};
  nlepe pe{};
  // "Key" gave 408 just before, so reading "upper" again shows both that the mode was reset and
  // that the earlier entries survived this load.
  EXPECT_EQ(nlpains(&pe, &tb.t, NLPA_OPT_ARGV, nullptr, nullptr, 0, nullptr, nullptr, 1, argv), 0);
  EXPECT_EQ(tb.text("Key"), "upper");
}

TEST(ParamLookup, ListItemsAndIndexes) {
  Stored s;
  // Only commas at the outer level split the list: those inside quotes, inside nested parentheses
  // or after a backslash belong to their item, which makes four items. Blanks before an item are
  // dropped, those after it are kept, as in "a ".
  s.put("list", "( a , 'b, c' , (d, e), f\\,g )");
  s.put("pair", "(a,b)");
  s.put("plain", "TCP");
  s.put("open", "(a, b");
  s.put("empty", "()");
  // A plain value counts as its own item 1. An unclosed list can be read whole but not by item,
  // and "()" has one item, which is empty.
  const struct {
    const char *key;
    uint32_t index;
    const char *text;
  } cases[] = {
      {"list", 1, "a "},      {"list", 2, "'b, c' "}, {"list", 3, "(d, e)"},
      {"list", 4, "f\\,g "},  {"list", 5, "<427>"},   {"list", 0, "( a , 'b, c' , (d, e), f\\,g )"},
      {"pair", 3, "<427>"},   {"pair", 0, "(a,b)"},   {"pair", 2, "b"},
      {"plain", 0, "TCP"},    {"plain", 1, "TCP"},    {"plain", 2, "<427>"},
      {"open", 1, "<427>"},   {"open", 0, "(a, b"},   {"empty", 1, ""},
      {"missing", 0, "<408>"},
  };
  for (const auto &c : cases) EXPECT_EQ(s.text(c.key, c.index), c.text) << c.key << " " << c.index;
  // The 99 is the starting value of n, expected back where the call fails. The unclosed list still
  // counts 2 items although reading one of them gives 427.
  const std::map<std::string, std::pair<int, uint32_t>> counts = {
      {"list", {0, 4}}, {"pair", {0, 2}}, {"open", {0, 2}}, {"empty", {0, 1}},
      {"plain", {NLPA_ERR_PARENS, 99}}, {"missing", {NLPA_ERR_NOKEY, 99}}};
  for (const auto &[key, want] : counts) {
    uint32_t n = 99;
    EXPECT_EQ(nlpagvc(&s.pe, s.t, key.data(), key.size(), &n), want.first) << key;
    EXPECT_EQ(n, want.second) << key;
  }
  // Membership ignores case but compares whole items, so "tc" does not match "TCP". A nested list
  // is matched as one item.
  EXPECT_EQ(nlpafind(&s.pe, s.t, "plain", 5, "tcp", 3), 0);
  EXPECT_EQ(nlpafind(&s.pe, s.t, "plain", 5, "tc", 2), NLPA_ERR_NOTITEM);
  EXPECT_EQ(nlpafind(&s.pe, s.t, "pair", 4, "B", 1), 0);
  EXPECT_EQ(nlpafind(&s.pe, s.t, "list", 4, "(D, E)", 6), 0);
  EXPECT_EQ(nlpafind(&s.pe, s.t, "open", 4, "a", 1), NLPA_ERR_PARENS);
}

TEST(ParamLookup, TypedValues) {
  Stored s;
  // Booleans go by how the text starts: "online" and "12abc" are true, "nope" is false. Integers
  // take the leading number, or 0 without one, so "0x10" stops at the x. Values out of range are
  // clamped, while a small negative wraps when read unsigned: 4294967296 - 7 = 4294967289.
  const struct {
    const char *text;
    int32_t boolean;  // -1: 409
    int32_t integer;
    uint32_t unsig;
  } cases[] = {
      {"Yes", 1, 0, 0},
      {"nope", 0, 0, 0},
      {"maybe", -1, 0, 0},
      {"none", 0, 0, 0},
      {"online", 1, 0, 0},
      {"OFF", 0, 0, 0},
      {"", -1, 0, 0},
      {"42", -1, 42, 42},
      {"1", 1, 1, 1},
      {"0x10", 0, 0, 0},
      {" -7", -1, -7, 4294967289u},
      {"12abc", 1, 12, 12},
      {"+3", -1, 3, 3},
      {"99999999999", -1, INT32_MAX, UINT32_MAX},
      {"-99999999999", -1, INT32_MIN, UINT32_MAX},
      {"4294967295", -1, INT32_MAX, UINT32_MAX},
      {"-1", -1, -1, UINT32_MAX},
  };
  for (const auto &c : cases) {
    s.put("v", c.text);
    // No case expects 77, so finding it afterwards proves that a failed boolean read wrote
    // nothing.
    int32_t b = 77, i = 77;
    uint32_t u = 77;
    EXPECT_EQ(nlpagbp(&s.pe, s.t, "v", 1, 0, &b), c.boolean < 0 ? NLPA_ERR_NOTBOOL : 0) << c.text;
    EXPECT_EQ(b, c.boolean < 0 ? 77 : c.boolean) << c.text;
    EXPECT_EQ(nlpagip(&s.pe, s.t, "v", 1, 0, &i), 0);
    EXPECT_EQ(i, c.integer) << c.text;
    // Index 1 instead of 0 also checks that a plain value, even an empty one, serves as its own
    // first item.
    EXPECT_EQ(nlpagup(&s.pe, s.t, "v", 1, 1, &u), 0);
    EXPECT_EQ(u, c.unsig) << c.text;
  }
  s.put("ports", "(1521, off)");
  int32_t i = 0, b = 7;
  EXPECT_EQ(nlpagip(&s.pe, s.t, "ports", 5, 1, &i), 0);
  EXPECT_EQ(i, 1521);
  EXPECT_EQ(nlpagbp(&s.pe, s.t, "ports", 5, 2, &b), 0);
  EXPECT_EQ(b, 0);
  // Outputs stay as they were when the key is missing.
  i = 5;
  EXPECT_EQ(nlpagip(&s.pe, s.t, "missing", 7, 0, &i), NLPA_ERR_NOKEY);
  EXPECT_EQ(i, 5);
}

// Each failure is pushed on the caller's record: 402 with kind 8, the
// others with kind 4.
TEST(ParamLookup, ErrorsArePushedWithTheirKind) {
  Stored s;
  nlepe pe{};
  EXPECT_EQ(nlpassp(&pe, s.t, 2, "k", 1, "v", 1), NLPA_ERR_OPTION);
  EXPECT_EQ(nlpassp(&pe, s.t, 1, "", 0, "v", 1), NLPA_ERR_EMPTYKEY);
  EXPECT_EQ(nlpassp(&pe, nullptr, 1, "k", 1, "v", 1), NLPA_ERR_NOTABLE);
  nlpatab *none = nullptr;
  EXPECT_EQ(nlpatrm(&pe, &none), NLPA_ERR_NOTABLE);
  // The failures add up on one record in call order, the last two being the null table and the
  // null table pointer.
  EXPECT_EQ(patest::codes(pe), (std::vector<int>{401, 423, 404, 404}));
  for (int i = 0; i < pe.nlepenerrs; i++) EXPECT_EQ(pe.nlepestk[i].nlertflag, 4);
  nlepe pe2{};
  int32_t state = 1;
  EXPECT_EQ(nlpaseq(&pe2, nullptr, &state, nullptr, nullptr), NLPA_ERR_NOTABLE);
  EXPECT_EQ(nlpacas(&pe2, nullptr, 1), NLPA_ERR_NOTABLE);
  EXPECT_EQ(nlpainf(&pe2, nullptr, nullptr), NLPA_ERR_NOTABLE);
  EXPECT_EQ(nlpadmp(&pe2, nullptr), NLPA_ERR_NOTABLE);
  EXPECT_EQ(nlpadmp(&pe2, s.t), 0);
  EXPECT_EQ(nlpains(&pe2, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), NLPA_ERR_NOTABLE);
  // A long key is lower-cased on the heap; when that fails, 402.
  const std::string longkey(300, 'K');
  s.put(longkey, "v");
  EXPECT_EQ(s.text(std::string(300, 'k')), "v");
  nlepe pe3{};
  const char *v = nullptr;
  size_t len = 0;
  // Makes the next allocation fail, which is the one for the lower-cased key. The call with 0 ends
  // this before the checks that follow.
  slallocfailnth(1);
  EXPECT_EQ(nlpagsp(&pe3, s.t, longkey.data(), longkey.size(), 0, &v, &len), NLPA_ERR_NOMEM);
  slallocfailnth(0);
  // This has to be an ASSERT, since the next line reads entry 0 of the record.
  ASSERT_EQ(pe3.nlepenerrs, 1);
  EXPECT_EQ(pe3.nlepestk[0].nlertflag, 8);
  EXPECT_EQ(v, nullptr);
}

// Storing a key while reading sequentially, or a key that shares its
// value, frees nothing still in use (the sanitizers watch).
TEST(ParamLookup, StoringDuringSequentialReading) {
  Stored s;
  for (int i = 0; i < 100; i++) s.put("k" + std::to_string(i), "v" + std::to_string(i));
  int32_t state = 0;
  const char *k = nullptr, *v = nullptr;
  std::set<std::string> seen;
  ASSERT_EQ(nlpaseq(nullptr, s.t, &state, &k, &v), 0);
  while (state != 0) {
    // The name is copied before the store, so nothing below relies on k once its entry has been
    // replaced.
    const std::string key = k;
    seen.insert(key);
    s.put(key, "replaced");
    ASSERT_EQ(nlpaseq(nullptr, s.t, &state, &k, &v), 0);
  }
  // The set drops repeats, so 100 proves that no key was skipped, not that each was visited just
  // once.
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(s.text("k42"), "replaced");
}

}  // namespace
