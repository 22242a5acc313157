// The stand-in's switches of the key/value exchange: the length of the
// session key it sends and the calls it answers with a warning first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/standin.h"

namespace {

TEST(StandinKeySwitches, ReadAndChecked) {
  standin_switches sw;
  std::string bad;
  EXPECT_EQ(16, sw.key_digits);
  EXPECT_TRUE(sw.warns.empty());
  ASSERT_TRUE(standin_parse({"--key-digits", "40", "--warn=115,118"}, &sw, &bad));
  EXPECT_EQ(40, sw.key_digits);
  EXPECT_EQ((std::vector<int>{115, 118}), sw.warns);
  for (const std::vector<std::string> &words :
       std::vector<std::vector<std::string>>{{"--key-digits", "0"},
                                             {"--key-digits", "65"},
                                             {"--key-digits"},
                                             {"--warn", "123"},
                                             {"--warn", "115,"},
                                             {"--warn", "x"}}) {
    standin_switches other;
    EXPECT_FALSE(standin_parse(words, &other, &bad)) << words[0];
    // The word named is the one that failed: the value, or a switch without one.
    EXPECT_EQ(words.back(), bad);
  }
}

}  // namespace
