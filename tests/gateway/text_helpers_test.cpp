/*
 * Checks the gateway's tokenizer, its line cleaning and its case conversion on small writable
 * texts.
 */
#include "gateway/text_helpers.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Takes text by value, so the tokenizer works on a buffer of its own; each token is copied into
// out before that buffer goes.
std::vector<std::string> tokens(std::string text, const char *delims) {
  std::vector<std::string> out;
  char *state = nullptr;
  // Only the first call passes the text; later ones pass null and go on from state.
  for (char *t = wwwust_StrTok(&state, text.data(), delims); t != nullptr;
       t = wwwust_StrTok(&state, nullptr, delims)) {
    out.push_back(t);
  }
  return out;
}

TEST(GatewayText, Tokenizer) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tokens("a==b", "="), (V{"a", "b"}));
  EXPECT_EQ(tokens("  x", " "), (V{"x"}));
  EXPECT_EQ(tokens("a;,b", ";,"), (V{"a", "b"}));  // never an empty token
  EXPECT_EQ(tokens("a=;b", ";="), (V{"a", "b"}));
  // Without delimiters nothing splits the text, so blanks stay inside the one token.
  EXPECT_EQ(tokens("whole text", ""), (V{"whole text"}));
  EXPECT_EQ(tokens(";;;", ";"), V{});
  EXPECT_EQ(tokens("", ";"), V{});
  char *state = nullptr;
  EXPECT_EQ(wwwust_StrTok(&state, nullptr, ";"), nullptr);  // a null state
}

TEST(GatewayText, LineCleaningAndCase) {
  char a[] = "ab\t \r\n";
  EXPECT_STREQ(wwwurn_RemoveNl(a), "ab");
  char b[] = "x\ty\nz";
  EXPECT_STREQ(wwwurn_RemoveNl(b), "x y z");
  char c[] = "\n";  // the first character always stays
  EXPECT_STREQ(wwwurn_RemoveNl(c), " ");
  char d[] = "MiXeD-1";
  EXPECT_STREQ(wwwutl_ToLower(d), "mixed-1");
  EXPECT_STREQ(wwwutu_ToUpper(d), "MIXED-1");
}

}  // namespace
