// Parameter files as the reader sees them: keys, values, quotes, comments,
// continuation lines, escapes and the errors of malformed lines.
#include <gtest/gtest.h>

#include "network/common/params/params_support.h"

namespace {

using patest::Table;

struct ValueCase {
  const char *label;
  const char *file;
  const char *key;
  const char *value;  // the whole value, or "<code>"
  std::vector<int> errors;
};

TEST(ParamParse, ValuesReadBackAsWritten) {
  const ValueCase cases[] = {
      {"plain", "a = b\n", "a", "b", {}},
      {"blank runs collapse", "a = b c  \t d   \n", "a", "b c d", {}},
      {"double quotes dropped, blanks kept", "a = \"x   y\"\n", "a", "x   y", {}},
      {"single quotes kept with blanks", "a = 'x   y'\n", "a", "'x   y'", {}},
      {"comment after the value", "a = b   # note\n", "a", "b", {}},
      {"list continued on blank-led lines", "a = (x, y,\n     z)\n", "a", "(x, y, z)", {}},
      {"closing parenthesis on its own line", "a = (x,\n  y\n)\n", "a", "(x, y)", {}},
      {"empty value takes the next line", "a =\nb = 1\n", "a", "b = 1", {}},
      {"nothing after the last equals sign", "a =", "a", "<408>", {422}},
      {"nothing after it but blank lines", "a =  \n\n", "a", "<408>", {422}},
      {"escaped hash", "a = b\\#c\n", "a", "b#c", {}},
      {"other escape keeps the backslash", "a = b\\xc\n", "a", "b\\xc", {}},
      {"escaped line break is kept", "a = b\\\nc\n", "a", "b\nc", {}},
      {"line break inside quotes is kept", "a = \"multi\nline\"\n", "a", "multi\nline", {}},
      {"unclosed parenthesis at a line end", "a = (x\nb = 1\n", "a", "(x", {427}},
      {"unclosed parenthesis at the end", "a = (x", "a", "(x", {427, 422}},
      {"unclosed quote at the end", "a = \"x", "a", "x", {422}},
      {"parenthesis in a plain value", "a = x)\n", "a", "x)", {}},
      {"one closing parenthesis too many", "a = (x)) y\n", "a", "(x))", {427}},
      {"comment and empty lines continue", "a = x\n\n   \n# c\nb = y\n", "a", "x", {}},
      {"indented continuation", "a = x\n  y\n", "a", "x y", {}},
      {"key may hold a hash", "a#b = c\n", "a#b", "c", {}},
      {"key in any case", "KeY = c\n", "key", "c", {}},
      {"blank-led text line", "  a = b\n", "a", "<408>", {425}},
      {"blank-led comment line", "  # c\na = b\n", "a", "b", {}},
      {"character after a key", "a b = c\nd = e\n", "a", "<408>", {424}},
      {"empty key", ", = c\nd = e\n", "d", "e", {423}},
      {"key list ends with the source", "a, b", "a", "<408>", {422}},
  };
  testsupport::temp_dir dir;
  for (const ValueCase &c : cases) {
    Table tb(patest::write(dir, "case.zel", c.file));
    EXPECT_EQ(tb.text(c.key), c.value) << c.label;
    EXPECT_EQ(tb.errors(), c.errors) << c.label;
    EXPECT_EQ(tb.rc, c.errors.empty() ? 0 : c.errors.back()) << c.label;
  }
}

// A malformed line loses only itself: the entries around it are read.
TEST(ParamParse, MalformedLinesStopNothing) {
  testsupport::temp_dir dir;
  // A blank-led line after a value would continue it: this one starts the file.
  Table tb(patest::write(dir, "f.zel",
                         "  oops\n"
                         "a = 1\n"
                         "b c = 2\n"
                         "d = 3\n"
                         ", = 4\n"
                         "e = 5\n"));
  EXPECT_EQ(tb.errors(), (std::vector<int>{425, 424, 423}));
  EXPECT_EQ(tb.rc, 423);
  EXPECT_EQ(tb.text("a"), "1");
  EXPECT_EQ(tb.text("d"), "3");
  EXPECT_EQ(tb.text("e"), "5");
  EXPECT_EQ(tb.text("b"), "<408>");
}

// Several keys share one value; a key stored again later replaces only its
// own value.
TEST(ParamParse, KeysOfOneEntryShareTheirValue) {
  testsupport::temp_dir dir;
  // A key named twice in one entry keeps the value it shares.
  Table tb(patest::write(dir, "f.zel", "A, B = (x, y)\nA = z\nc, c = w\n"));
  EXPECT_EQ(tb.rc, 0);
  EXPECT_EQ(tb.text("c"), "w");
  EXPECT_EQ(tb.text("a"), "z");
  EXPECT_EQ(tb.text("b"), "(x, y)");
  EXPECT_EQ(tb.text("b", 2), "y");
}

// Values of any length cross the text blocks whole.
TEST(ParamParse, LongValuesAndKeysCrossTextBlocks) {
  std::string key(9000, 'k');
  std::string value;
  for (int i = 0; value.size() < 20000; i++) value += "w" + std::to_string(i) + " ";
  value.pop_back();
  testsupport::temp_dir dir;
  Table tb(patest::write(dir, "f.zel", key + " = " + value + "\nb = 1\n"));
  EXPECT_EQ(tb.rc, 0);
  EXPECT_EQ(tb.text(key), value);
  EXPECT_EQ(tb.text("b"), "1");
}

// A text with no line break, NUL bytes and bytes above 127 is read without
// harm; such bytes cannot start a key.
TEST(ParamParse, OddBytesAreReadSafely) {
  testsupport::temp_dir dir;
  Table tb(patest::write(dir, "f.zel", std::string("a = x") + '\0' + "y\n\xc3\xa9 = 1\nb = \xc3\xa9"));
  EXPECT_EQ(tb.text("a"), std::string("x\0y", 3));
  EXPECT_EQ(tb.text("b"), "\xc3\xa9");
  EXPECT_EQ(tb.errors(), (std::vector<int>{423}));
}

}  // namespace
