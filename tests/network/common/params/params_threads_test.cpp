// A parameter table read by several threads at once, as every layer of a
// threaded process reads the process's table: first lookups of the same
// list values meet, and each thread still gets every item and count.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "network/common/params/params_support.h"
#include "support/run_together.h"

namespace {

const int kKeys = 150;

// Key n's list: a quoted comma and inner parentheses stay inside an item.
std::string list_of(int n) {
  const std::string s = std::to_string(n);
  return "(a" + s + ", 'q," + s + "', (p, " + s + "))";
}

// The threads' first indexed lookups of each value split it once between
// them: each thread sees the same three items and count, and list
// membership, whichever of them made the copy.
TEST(ParamsThreads, FirstListLookupsOfSeveralThreadsSplitEachValueOnce) {
  testsupport::temp_dir dir;
  std::string file;
  for (int n = 0; n < kKeys; n++) file += "k" + std::to_string(n) + " = " + list_of(n) + "\n";
  patest::Table tb(patest::write(dir, "lists.zel", file));
  ASSERT_EQ(tb.rc, 0);
  std::atomic<int> wrong{0};
  testsupport::run_together(4, 60, [&](int t) {
    for (int i = 0; i < kKeys; i++) {
      // The threads walk the keys from different ends and meet in the middle.
      const int n = t % 2 == 0 ? i : kKeys - 1 - i;
      const std::string key = "k" + std::to_string(n), s = std::to_string(n);
      nlepe pe{};
      const char *v = nullptr;
      size_t len = 0;
      uint32_t count = 0;
      const std::string want[] = {"a" + s, "'q," + s + "'", "(p, " + s + ")"};
      if (t >= 2 && (nlpagvc(&pe, tb.t, key.data(), key.size(), &count) != 0 || count != 3)) ++wrong;
      for (uint32_t k = 1; k <= 3; k++) {
        if (nlpagsp(&pe, tb.t, key.data(), key.size(), k, &v, &len) != 0 ||
            std::string(v, len) != want[k - 1])
          ++wrong;
      }
      if (nlpafind(&pe, tb.t, key.data(), key.size(), want[0].data(), want[0].size()) != 0) ++wrong;
      if (nlpagvc(&pe, tb.t, key.data(), key.size(), &count) != 0 || count != 3) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  // What a lookup returns is what it was before threads: the whole text at
  // index 0, 427 past the last item.
  EXPECT_EQ(tb.text("k7"), list_of(7));
  EXPECT_EQ(tb.text("k7", 4), "<427>");
}

}  // namespace
