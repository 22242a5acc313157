// Parameter strings and files parsed into the store: defaults and their
// origins, include files, repetitions, syntax errors, positional values,
// abbreviations and user callbacks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/child_check.h"
#include "core/params/param_fixture.h"

namespace {

// The table entry below holds the address of this constant, not its value, so it has to live at
// least as long as the table does. Its 65536 is what the first test reads back as the default.
const int32_t kSga = 65536;
// The object environment's table.
const lrmpd kObjectEnv[] = {
    {"init_file", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, "INIT_FILE: (optional) name of init file", -1, LRMT_FILE, 0},
    {"language", 0, nullptr, nullptr, "AMERICAN_AMERICA.US7ASCII", nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, "LANGUAGE: language+territory+char set", -1, LRMT_STRING, 0},
    {"user_name", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, "USER_NAME: (optional) name of user", -1, LRMT_STRING, 0},
    {"maximum_sga_heap_size", 0, nullptr, nullptr, nullptr, &kSga, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "MAXIMUM_SGA_HEAP_SIZE", -1, LRMT_INT, 0},
    {"optimal_cache_size", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "OPTIMAL_CACHE_SIZE", -1, LRMT_INT, 0},
    {"maximum_cache_size", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, "MAXIMUM_CACHE_SIZE", -1, LRMT_INT, 0},
    {}};

using Params = ParamTest;

// The flag word 0x188 is 0x100, 0x80 and 0x8 together. Bit 0x8 lets a later value in a file
// replace an earlier one, as RepetitionsFollowTheBehaviour shows, and bit 0x200, which would
// refuse a repeated value in a string, is clear.
TEST_F(Params, AnEmptyStringGivesTheDefaultsWithTheirOrigin) {
  lrmbeh beh{};
  beh.flag_lrmbeh = 0x188;
  // An empty string still parses to 0 and still ends in completion, the step that stores the
  // table's defaults. Without it the getters below would find nothing.
  ASSERT_EQ(lrmpst(ctx_, &beh, kObjectEnv, ""), 0);
  int32_t v = 0;
  EXPECT_EQ(giv("maximum_sga_heap_size", &v), 0);
  EXPECT_EQ(v, 65536);
  EXPECT_EQ(origin("maximum_sga_heap_size"), LRMO_DEFAULT);
  EXPECT_EQ(gsv("language"), "AMERICAN_AMERICA.US7ASCII");
  EXPECT_EQ(origin("language"), LRMO_DEFAULT);
  // No value and no default: 101; a string read as an integer: 202.
  EXPECT_EQ(giv("optimal_cache_size", &v), LRMERR_UNKNOWN);
  EXPECT_EQ(giv("language", &v), LRMERR_TYPE);
  // Both getters above failed, yet nothing was collected: a getter tells of its failure through
  // its return code alone, while a failed parse also sends a message.
  EXPECT_TRUE(msgs_.empty());
}

// Each case parses one string in a context of its own, so a value left by one case cannot satisfy
// the next.
TEST_F(Params, ObjectEnvironmentStrings) {
  struct Case {
    const char *text;
    int32_t rc;
    // A null name marks a case that must fail. Its value and origin are then not looked at.
    const char *name;
    const char *value;  // integer as text, or the string
    int32_t origin;
  } cases[] = {
      {"maximum_sga_heap_size=1000", 0, "maximum_sga_heap_size", "1000", LRMO_STRING},
      {"MAXIMUM_SGA_HEAP_SIZE=1000", 0, "maximum_sga_heap_size", "1000", LRMO_STRING},
      {"user_name=ann user_name=bob", 0, "user_name", "bob", LRMO_STRING},
      {"help=1", LRMERR_UNKNOWN, nullptr, nullptr, 0},
      {"version=1", LRMERR_UNKNOWN, nullptr, nullptr, 0},
      {"a=b=c", LRMERR_SYNTAX, nullptr, nullptr, 0},
      {"user_name='it''s' maximum_sga_heap_size=%h1F", 0, "user_name", "it's", LRMO_STRING},
      {"maximum_sga_heap_size=%h1F", 0, "maximum_sga_heap_size", "31", LRMO_STRING},
  };
  for (const Case &c : cases) {
    // The old context is ended before ctx_ takes the new one, and TearDown ends the last one. The
    // error stack depth noted in SetUp stays the right one to compare with, because that stack
    // belongs to meta_, which is not replaced.
    lrmtrm(ctx_);
    msgs_.clear();
    ctx_ = lrmini(nullptr, collect, &msgs_, 0, nullptr, nullptr);
    lrmbeh beh{};
    beh.flag_lrmbeh = 0x188;
    EXPECT_EQ(lrmpst(ctx_, &beh, kObjectEnv, c.text), c.rc) << c.text;
    if (c.name == nullptr) {
      // A refused string gives exactly one message, whether its name is unknown or its syntax is
      // wrong.
      EXPECT_EQ(msgs_.size(), 1u) << c.text;
      continue;
    }
    EXPECT_TRUE(msgs_.empty()) << c.text;
    int32_t v = 0;
    // The integer getter is tried first, and a string parameter makes it fail, so the string
    // getter supplies the text. For %h1F the stored integer is 1 * 16 + 15, which becomes "31"
    // here and is compared in decimal.
    const std::string got = giv(c.name, &v) == 0 ? std::to_string(v) : gsv(c.name);
    EXPECT_EQ(got, c.value) << c.text;
    EXPECT_EQ(origin(c.name), c.origin) << c.text;
  }
}

// All parses here share one context, which stays usable after each error. Messages are not cleared
// between them, so after the first parse the checks read last() instead of a fixed index.
TEST_F(Params, SyntaxErrorsNameTheirTokens) {
  lrmbeh beh{};
  beh.flag_lrmbeh = 0x188;
  EXPECT_EQ(lrmpst(ctx_, &beh, kObjectEnv, "user_name=b=c"), LRMERR_SYNTAX);
  ASSERT_EQ(msgs_.size(), 1u);
  EXPECT_NE(msgs_[0].find("LRM-00116"), std::string::npos) << msgs_[0];
  // "b" is read as a keyword (a word before "="), which cannot follow "=".
  EXPECT_NE(msgs_[0].find("at b after ="), std::string::npos) << msgs_[0];
  // Values stored before the error stay.
  EXPECT_EQ(lrmpst(ctx_, &beh, kObjectEnv, "user_name=x ("), LRMERR_SYNTAX);
  EXPECT_NE(last().find("LRM-00118"), std::string::npos) << last();
  EXPECT_EQ(lrmpst(ctx_, &beh, kObjectEnv, ",a=1"), LRMERR_SYNTAX);
  EXPECT_NE(last().find("LRM-00117"), std::string::npos) << last();
  // The quote is never closed. The message quotes only the start of the text: of the 14 letters it
  // shows the ten up to "j", which is why finding "k" after them would be wrong.
  EXPECT_EQ(lrmpst(ctx_, &beh, kObjectEnv, "user_name='abcdefghijklmn"), LRMERR_QUOTE);
  EXPECT_NE(last().find("abcdefghij"), std::string::npos) << last();
  EXPECT_EQ(last().find("abcdefghijk"), std::string::npos) << last();
  EXPECT_EQ(lrmpst(ctx_, &beh, kObjectEnv, ") x"), LRMERR_SYNTAX);
  EXPECT_NE(last().find("LRM-00117"), std::string::npos) << last();
}

// The string sets init_file, whose type LRMT_FILE makes the parser read the named file in place.
// One parse thus leaves three origins in the store: the string, the file and the default.
TEST_F(Params, AnIncludeFileGivesItsOriginAndCompletionRunsOnce) {
  const std::string sub = file("sub.cfg", "# a comment\nlanguage=x\n");
  lrmbeh beh{};
  beh.flag_lrmbeh = 0x188;
  const std::string text = "init_file=" + sub;
  ASSERT_EQ(lrmpst(ctx_, &beh, kObjectEnv, text.c_str()), 0) << last();
  EXPECT_EQ(gsv("init_file"), sub);
  EXPECT_EQ(origin("init_file"), LRMO_STRING);
  std::string src;
  EXPECT_EQ(gsv("language"), "x");
  EXPECT_EQ(origin("language", &src), LRMO_FILE);
  // For a value from a file the source text is the path as the include gave it. It tells which of
  // several nested files set the value.
  EXPECT_EQ(src, sub);
  int32_t v = 0;
  EXPECT_EQ(giv("maximum_sga_heap_size", &v), 0);
  // Neither the string nor the file names this parameter, so only completion can have set it.
  EXPECT_EQ(origin("maximum_sga_heap_size"), LRMO_DEFAULT);
  // A file that cannot be opened: 109, then 113 for the value.
  EXPECT_EQ(lrmpst(ctx_, &beh, kObjectEnv, "init_file=/nonexistent/x.cfg"), LRMERR_OPEN);
  // Nothing has cleared msgs_ since SetUp, so a count of exactly two also proves that the
  // successful parse above reported nothing. The inner failure comes first and its code is the one
  // returned.
  ASSERT_EQ(msgs_.size(), 2u);
  EXPECT_NE(msgs_[0].find("LRM-00109"), std::string::npos) << msgs_[0];
  EXPECT_NE(msgs_[1].find("LRM-00113"), std::string::npos) << msgs_[1];
}

TEST_F(Params, SelfIncludingFilesAreRefused) {
  const std::string a = dir_ + "/a.cfg";
  const std::string b = dir_ + "/b.cfg";
  // The file includes itself through "/./", so the path text differs from the one handed to lrmpfi
  // although the file is the same.
  file("self.cfg", "init_file=" + dir_ + "/./self.cfg\n");
  file("a.cfg", "user_name=ann\ninit_file=" + b + "\n");
  file("b.cfg", "init_file=" + a + "\n");
  lrmbeh beh{};
  beh.flag_lrmbeh = 0x188;
  // Even where a repeated parameter replaces the one before, a file read
  // again would give its include parameter again, without end: 112 naming
  // that parameter, then 113 for each file on the way back out.
  for (const std::string &f : {dir_ + "/self.cfg", a}) {
    msgs_.clear();
    // For a.cfg the way is a, b, then a again, where the repeated include is refused. The code of
    // that innermost refusal comes back through every level, although each level adds its own
    // message.
    EXPECT_EQ(lrmpfi(ctx_, &beh, kObjectEnv, f.c_str()), LRMERR_TWICE) << f;
    ASSERT_GE(msgs_.size(), 2u);
    EXPECT_NE(msgs_[0].find("LRM-00112"), std::string::npos) << msgs_[0];
    EXPECT_NE(msgs_[0].find("parameter init_file given twice"), std::string::npos) << msgs_[0];
    for (size_t i = 1; i < msgs_.size(); ++i) {
      EXPECT_NE(msgs_[i].find("LRM-00113"), std::string::npos) << msgs_[i];
    }
  }
  // The line user_name=ann stands before the include in a.cfg, so it was stored before the
  // refusal. The failed parse does not take it back.
  EXPECT_EQ(gsv("user_name"), "ann");
}

// Only a regular file is read as a parameter file: a FIFO (whose open
// would wait for a writer), a device and a directory are files that cannot
// be opened, given directly or as an include. Each read runs in a child
// under an alarm, so that a read that waits fails instead of hanging.
TEST_F(Params, FilesThatAreNotRegularAreRefused) {
  const std::string fifo = dir_ + "/fifo.cfg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string sub = dir_ + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // The two devices fail in different ways if they are read: /dev/null looks like an empty file
  // and would pass, while /dev/zero never ends.
  for (const std::string &name : {fifo, std::string("/dev/null"), std::string("/dev/zero"), sub}) {
    SCOPED_TRACE(name);
    expect_in_child([&] {
      // After 20 seconds SIGALRM ends a child that is still waiting, since its default action
      // terminates the process.
      alarm(20);
      lrmbeh beh{};
      beh.flag_lrmbeh = 0x188;
      // The checks count messages exactly, so the list is emptied before each of the two parses:
      // one message for the file given directly, two when the file is named by init_file.
      msgs_.clear();
      CHILD_CHECK_CASE(lrmpfi(ctx_, &beh, kObjectEnv, name.c_str()) == LRMERR_OPEN, name.c_str());
      CHILD_CHECK_CASE(msgs_.size() == 1 && msgs_[0].find("LRM-00109") != std::string::npos,
                       name.c_str());
      msgs_.clear();
      const std::string text = "init_file=" + name;
      CHILD_CHECK_CASE(lrmpst(ctx_, &beh, kObjectEnv, text.c_str()) == LRMERR_OPEN, name.c_str());
      CHILD_CHECK_CASE(msgs_.size() == 2 && msgs_[1].find("LRM-00113") != std::string::npos,
                       name.c_str());
    });
  }
}

TEST_F(Params, TooLongAStringIsRefused) {
  lrmbeh beh{};
  beh.flag_lrmbeh = 0x188;
  // The name and its equals sign take 10 characters, so the whole text is 10 + 65536 = 65546 long,
  // the number the message must show.
  std::string text = "user_name=" + std::string(65536, 'x');
  EXPECT_EQ(lrmpst(ctx_, &beh, kObjectEnv, text.c_str()), LRMERR_TOOLONG);
  EXPECT_NE(last().find("LRM-00114"), std::string::npos) << last();
  EXPECT_NE(last().find("65546"), std::string::npos) << last();
  // The longest string that fits parses whole.
  text = "user_name=" + std::string(65535 - 10, 'y');
  ASSERT_EQ(lrmpst(ctx_, &beh, kObjectEnv, text.c_str()), 0);
  // 10 + 65525 makes 65535, the largest length a 16-bit count can hold. One character more would
  // be refused.
  EXPECT_EQ(gsv("user_name").size(), 65525u);
}

TEST_F(Params, MoreValuesThanTheStackHoldsAreRefused) {
  const lrmpd table[] = {named("k", LRMT_STRING, -1, LRMPD_MULTI), {}};
  lrmbeh beh{};
  // Each value waits on the stack until the list ends; 20000 fit, 33000 not.
  std::string text = "k=";
  // The text is 2 + 20000 * 2 = 40002 characters, well within the 65535 a string may have, so only
  // the stack is put to the test.
  for (int i = 0; i < 20000; i++) text += "v ";
  ASSERT_EQ(lrmpst(ctx_, &beh, table, text.c_str()), 0) << last();
  EXPECT_EQ(gsv("k", 19999), "v");
  // 33000 values, one a line, in a file.
  std::string many = "k=";
  // These are 2 + 33000 * 2 = 66002 characters, too many for a string, so they must come from a
  // file. One value a line keeps each line short, since an overlong line would fail with a
  // different code.
  for (int i = 0; i < 33000; i++) many += "v\n";
  const std::string f = file("many.cfg", many);
  EXPECT_EQ(lrmpfi(ctx_, &beh, table, f.c_str()), LRMERR_ENGINE);
  EXPECT_NE(last().find("LRM-00212"), std::string::npos) << last();
  // The same through nested parentheses, in a string.
  std::string deep = "k=" + std::string(33000, '(') + "v" + std::string(30000, ')');
  EXPECT_EQ(lrmpst(ctx_, &beh, table, deep.c_str()), LRMERR_ENGINE);
  // Also when the meta context records no errors.
  meta_->excrec_lslmc = 0;
  EXPECT_EQ(lrmpst(ctx_, &beh, table, deep.c_str()), LRMERR_ENGINE);
  // Recording is switched on again, as SetUp left it, so that the last parse runs under the same
  // conditions as the ones before.
  meta_->excrec_lslmc = 1;
  // A nesting the stack holds (it grows from 150 entries) parses.
  deep = "k=" + std::string(500, '(') + "w" + std::string(500, ')');
  ASSERT_EQ(lrmpst(ctx_, &beh, table, deep.c_str()), 0) << last();
  EXPECT_EQ(gsv("k"), "w");
}

TEST_F(Params, LongValuesAndNamesStayWhole) {
  // named() keeps only the pointer it is given, so this string must outlive the table built from
  // it.
  const std::string key(300, 'q');
  const lrmpd table[] = {named(key.c_str(), LRMT_STRING), named("s", LRMT_STRING), {}};
  lrmbeh beh{};
  const std::string value(5000, 'v');
  // Name, equals sign and value make a line of 300 + 1 + 600 = 901 characters, which a parameter
  // file still accepts.
  const std::string f = file("long.cfg", key + "=" + value.substr(0, 600) + "\n");
  ASSERT_EQ(lrmpfi(ctx_, &beh, table, f.c_str()), 0) << last();
  EXPECT_EQ(gsv(key.c_str()), value.substr(0, 600));
  // The quotes are needed because the value contains a space. A string has no line limit like that
  // of a file, so all 5002 characters arrive.
  ASSERT_EQ(lrmpst(ctx_, &beh, table, ("s=\"" + value + " x\"").c_str()), 0) << last();
  EXPECT_EQ(gsv("s"), value + " x");
  // A line longer than a parameter file's records cannot be read.
  const std::string g = file("longer.cfg", "s=" + value + "\n");
  EXPECT_EQ(lrmpfi(ctx_, &beh, table, g.c_str()), LRMERR_INCLUDE);
  EXPECT_NE(last().find("LRM-00113"), std::string::npos) << last();
  // The getters refuse buffers that are too small.
  char small[8];
  // The failed file left "s" as the string had set it, so there are 5002 characters to return.
  // They do not fit in 8 bytes but do in 6000.
  EXPECT_EQ(lrmgsv(ctx_, nullptr, nullptr, 0, "s", 0, small, sizeof small), LRMERR_NOROOM);
  std::vector<char> big(6000);
  EXPECT_EQ(lrmgsv(ctx_, nullptr, nullptr, 0, "s", 0, big.data(), big.size()), 0);
  int32_t o = 0;
  // The buffer receives the path of the file that set the value. The scratch directory's path
  // alone is longer than 8 bytes.
  EXPECT_EQ(lrmgps(ctx_, nullptr, nullptr, 0, key.c_str(), 0, &o, small, sizeof small),
            LRMERR_NOROOM);
  // A syntax error after a long token shows its first 16 bytes.
  EXPECT_EQ(lrmpst(ctx_, &beh, table, ("s=" + value + "=x").c_str()), LRMERR_SYNTAX);
  EXPECT_NE(last().find("at vvvvvvvvvvvvvvvv after ="), std::string::npos) << last();
  EXPECT_EQ(last().find("vvvvvvvvvvvvvvvvv"), std::string::npos) << last();
}

// A name may carry a qualifier before a dot, which the getters can filter by or hand back.
TEST_F(Params, QualifiersAndTheirBuffers) {
  const lrmpd table[] = {named("n", LRMT_INT), named("m", LRMT_INT), {}};
  lrmbeh beh{};
  ASSERT_EQ(lrmpst(ctx_, &beh, table, "x.n=1 y.n=2"), 0);
  int32_t v = 0;
  // Without bit 0x20 the second qualifier's value is dropped.
  EXPECT_EQ(giv("n", &v, 0, "y"), LRMERR_NOOCC);
  EXPECT_EQ(giv("n", &v, 0, "x"), 0);
  EXPECT_EQ(v, 1);
  char q[2];
  // A null qualifier matches the first occurrence, and the buffer then receives the qualifier
  // found. Two bytes are just enough for "x" and its NUL.
  EXPECT_EQ(lrmgiv(ctx_, nullptr, q, sizeof q, "n", 0, &v), 0);
  EXPECT_STREQ(q, "x");
  EXPECT_EQ(lrmgiv(ctx_, "long", q, sizeof q, "n", 0, &v), LRMERR_NOOCC);
  ASSERT_EQ(lrmpst(ctx_, &beh, table, "longqual.m=3"), 0);
  // "longqual" has 8 letters and needs a ninth byte for the NUL, so 2 bytes are refused and the 9
  // of q9 suffice exactly.
  EXPECT_EQ(lrmgiv(ctx_, nullptr, q, sizeof q, "m", 0, &v), LRMERR_NOROOM);
  char q9[9];
  EXPECT_EQ(lrmgiv(ctx_, nullptr, q9, sizeof q9, "m", 0, &v), 0);
  EXPECT_STREQ(q9, "longqual");
}

TEST_F(Params, RepetitionsFollowTheBehaviour) {
  const lrmpd table[] = {named("a", LRMT_STRING), {}};
  const std::string f = file("twice.cfg", "a=1\na=2\n");
  struct Case {
    // Flags 0 refuse the second value and keep the first. Bit 0x10 keeps the first without an
    // error, and bit 0x8 lets the second replace it.
    uint32_t flags;
    int32_t rc;
    const char *value;
  } cases[] = {{0, LRMERR_TWICE, "1"}, {0x10, 0, "1"}, {0x8, 0, "2"}};
  for (const Case &c : cases) {
    lrmtrm(ctx_);
    msgs_.clear();
    ctx_ = lrmini(nullptr, collect, &msgs_, 0, nullptr, nullptr);
    lrmbeh beh{};
    beh.flag_lrmbeh = c.flags;
    EXPECT_EQ(lrmpfi(ctx_, &beh, table, f.c_str()), c.rc) << c.flags;
    EXPECT_EQ(gsv("a"), c.value) << c.flags;
  }
  // The list is emptied at the start of each case, so this count covers the last case, where the
  // second value silently replaces the first.
  EXPECT_EQ(msgs_.size(), 0u);
  // Strings replace unless bit 0x200; a file after a string replaces it.
  lrmbeh beh{};
  // The context still holds "2" from the file of the last case. A string replaces it even with
  // flags 0, which would refuse a repetition inside one file.
  ASSERT_EQ(lrmpst(ctx_, &beh, table, "a=s1"), 0);
  ASSERT_EQ(lrmpst(ctx_, &beh, table, "a=s2"), 0);
  EXPECT_EQ(gsv("a"), "s2");
  beh.flag_lrmbeh = 0x200;
  EXPECT_EQ(lrmpst(ctx_, &beh, table, "a=s3"), LRMERR_TWICE);
  EXPECT_EQ(gsv("a"), "s2");
  beh.flag_lrmbeh = 0x8;
  // Both lines of the file take effect in turn: a=1 replaces s2, then a=2 replaces that. The
  // origin changes along with the value.
  ASSERT_EQ(lrmpfi(ctx_, &beh, table, f.c_str()), 0);
  EXPECT_EQ(gsv("a"), "2");
  EXPECT_EQ(origin("a"), LRMO_FILE);
}

TEST_F(Params, MultiValuedParameters) {
  const lrmpd table[] = {named("k", LRMT_STRING, -1, LRMPD_MULTI), named("x", LRMT_INT), {}};
  // Values for the same name add up while nothing else comes between them. Once x=1 stands in
  // between, a new k= starts afresh and leaves only "c", unless bit 0x20 makes it append.
  // Parentheses only group and are flattened, but f(x) with no space stays one value.
  struct Case {
    const char *text;
    uint32_t beh;
    const char *values;
  } cases[] = {
      {"k=a b", 0, "a,b"},
      {"k=a k=b", 0, "a,b"},
      {"k=a b x=1 k=c", 0, "c"},
      {"k=a b x=1 k=c", 0x20, "a,b,c"},
      {"k=(x y) (z) w", 0, "x,y,z,w"},
      {"k=f(x)", 0, "f(x)"},
      {"k = \"one two\" 'it''s' \"q\\\"t\"", 0, "one two,it's,q\"t"},
  };
  for (const Case &c : cases) {
    lrmtrm(ctx_);
    ctx_ = lrmini(nullptr, collect, &msgs_, 0, nullptr, nullptr);
    lrmbeh beh{};
    beh.flag_lrmbeh = c.beh;
    ASSERT_EQ(lrmpst(ctx_, &beh, table, c.text), 0) << c.text << last();
    std::string got;
    for (uint32_t i = 0;; i++) {
      const std::string v = gsv("k", i);
      if (v == "<none>") break;
      got += (i ? "," : "") + v;
    }
    EXPECT_EQ(got, c.values) << c.text;
  }
}

TEST_F(Params, PositionalValues) {
  const lrmpd table[] = {named("first", LRMT_STRING, 0), named("rest", LRMT_STRING, 1, LRMPD_MULTI),
                         {}};
  lrmbeh beh{};
  // The parentheses make "b c" one item, so both values go to position 1 and are told apart by
  // index.
  ASSERT_EQ(lrmpst(ctx_, &beh, table, "a (b c)"), 0) << last();
  EXPECT_EQ(gsv("first"), "a");
  EXPECT_EQ(gsv("rest", 0), "b");
  EXPECT_EQ(gsv("rest", 1), "c");
  // Without parentheses each word takes the next position: a is 0, b is 1, and c would be 2, for
  // which the table has no entry. The message names the value that found no place.
  EXPECT_EQ(lrmpst(ctx_, &beh, table, "a b c"), LRMERR_NOPOS);
  EXPECT_NE(last().find("LRM-00108"), std::string::npos);
  EXPECT_NE(last().find("value c"), std::string::npos) << last();
  beh.flag_lrmbeh = LRMB_NOPOS;
  EXPECT_EQ(lrmpst(ctx_, &beh, table, "a"), LRMERR_SYNTAX);
  // Never in a file.
  beh.flag_lrmbeh = 0;
  const std::string f = file("pos.cfg", "a\n");
  EXPECT_EQ(lrmpfi(ctx_, &beh, table, f.c_str()), LRMERR_SYNTAX);
}

TEST_F(Params, FilesWithCommentsAndContinuedWords) {
  const lrmpd table[] = {named("a", LRMT_STRING), named("b", LRMT_STRING), {}};
  lrmbeh beh{};
  // The backslash joins the next line to the word and the blanks that begin that line are dropped,
  // giving "onetwo". The line "#b=no" must vanish entirely: with flags 0 a second b in the same
  // file would be refused.
  const std::string f = file("c.cfg", "# first\na=one\\\n    two # trailing\n#b=no\nb=x\n");
  ASSERT_EQ(lrmpfi(ctx_, &beh, table, f.c_str()), 0) << last();
  EXPECT_EQ(gsv("a"), "onetwo");
  EXPECT_EQ(gsv("b"), "x");
  // A word ending in a backslash at the very end is dropped.
  ASSERT_EQ(lrmpst(ctx_, &beh, table, "a=z b=y\\"), LRMERR_SYNTAX);
}

TEST_F(Params, AbbreviationsAndTheHelpListing) {
  lrmpd table[] = {named("file", LRMT_STRING), named("filter", LRMT_STRING),
                   named("size", LRMT_INT), {}};
  table[0].desc_lrmpd = "the file";
  table[1].desc_lrmpd = "the filter";
  table[2].desc_lrmpd = "the size";
  // A lambda converted to a plain function pointer cannot capture, so the counter is static. It is
  // reset below because it would otherwise keep its count when the test is repeated in one
  // process.
  static int versions;
  versions = 0;
  lrmbeh beh{};
  beh.flag_lrmbeh = LRMB_ABBREV;
  beh.printver_lrmbeh = [](void *) -> int32_t { return ++versions, 0; };
  const lrmpd *pd = nullptr;
  EXPECT_EQ(lrmpatk(ctx_, &beh, table, "f", &pd), LRMERR_AMBIGUOUS);
  EXPECT_NE(last().find("LRM-00107"), std::string::npos) << last();
  // "f" begins both file and filter, but "file" no longer begins filter, which parts from it at
  // the fourth letter.
  EXPECT_EQ(lrmpatk(ctx_, &beh, table, "file", &pd), 0);
  EXPECT_EQ(pd, &table[0]);
  EXPECT_EQ(lrmpatk(ctx_, &beh, table, "filt", &pd), 0);
  EXPECT_EQ(pd, &table[1]);
  EXPECT_EQ(lrmpatk(ctx_, &beh, table, "s", &pd), 0);
  EXPECT_EQ(pd, &table[2]);
  // "v" matches no entry of this table and asks for the version instead. The lookup succeeds with
  // a null descriptor, so a caller must check the pointer as well as the code.
  EXPECT_EQ(lrmpatk(ctx_, &beh, table, "v", &pd), 0);
  EXPECT_EQ(pd, nullptr);
  EXPECT_EQ(versions, 1);
  EXPECT_EQ(lrmpatk(ctx_, &beh, table, "zz", &pd), LRMERR_UNKNOWN);
  lrmbeh plain{};
  EXPECT_EQ(lrmpatk(ctx_, &plain, table, "s", &pd), LRMERR_NOABBREV);
  // Through a parse: an abbreviated name stores under the full one.
  ASSERT_EQ(lrmpst(ctx_, &beh, table, "filt=x si=3"), 0) << last();
  EXPECT_EQ(gsv("filter"), "x");
  // The listing, on standard output.
  testing::internal::CaptureStdout();
  EXPECT_EQ(lrmpst(ctx_, &beh, table, "h=1"), 0);
  lrmpd logs[] = {named("log", LRMT_STRING), named("logfile", LRMT_STRING), {}};
  // Even a name written in full is ambiguous when a longer name begins with it, as logfile does
  // with log. The call runs while output is still captured, so the comparison below also shows
  // that it prints nothing there.
  EXPECT_EQ(lrmpatk(ctx_, &beh, logs, "log", &pd), LRMERR_AMBIGUOUS);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "file\t\tthe file\nfilte/r\t\tthe filter\ns/ize\t\tthe size\n");
}

TEST_F(Params, UserCallbacksReceiveTheItems) {
  static std::vector<std::string> puts;
  puts.clear();
  lrmcb cb{};
  cb.lrmcbput = [](void *, char *, size_t, size_t *, const char *, size_t, const char *key,
                   size_t, const char *value, size_t, int32_t pos, int32_t cont, int32_t, const char *,
                   size_t) -> uint32_t {
    // A positional value comes with a null key, which becomes an empty text here. Each item is
    // recorded as key=value/position/continuation.
    puts.push_back(std::string(key != nullptr ? key : "") + "=" + value + "/" + std::to_string(pos) +
                   "/" + std::to_string(cont));
    return 0;
  };
  lrmtrm(ctx_);
  ctx_ = lrmini(nullptr, collect, &msgs_, 0, &cb, nullptr);
  ASSERT_NE(ctx_, nullptr);
  lrmbeh beh{};
  ASSERT_EQ(lrmpst(ctx_, &beh, nullptr, "p (q r) k=v w k=x"), 0);
  // A parenthesised list shares one position, so q and r are both at 1 and r is marked as a
  // continuation. Keyword values have position -1. The bare w continues k, and so does k=x,
  // because the same name follows directly.
  const std::vector<std::string> want = {"=p/0/0",    "=q/1/0",    "=r/1/1",
                                         "k=v/-1/0", "k=w/-1/1", "k=x/-1/1"};
  EXPECT_EQ(puts, want);
}

TEST_F(Params, CompletionFromRoutinesAndDependencies) {
  // A dependency list holds indexes into the table and ends with -1. Entry 0 needs entry 1 and the
  // other way round, so neither can be completed first.
  static const int32_t deps0[] = {1, -1};
  static const int32_t deps1[] = {0, -1};
  lrmpd table[] = {named("a", LRMT_INT), named("b", LRMT_INT), {}};
  table[0].depcomp_lrmpd = [](lrmctx *, void **, size_t *, void *, lrmallocfn, void *) -> int32_t {
    return 0;
  };
  table[0].deppars_lrmpd = deps0;
  table[1].depcomp_lrmpd = table[0].depcomp_lrmpd;
  table[1].deppars_lrmpd = deps1;
  lrmbeh beh{};
  EXPECT_EQ(lrmpst(ctx_, &beh, table, ""), LRMERR_CYCLE);
  // A value routine; one without a routine gives 204.
  lrmpd got[] = {named("g", LRMT_STRING, -1, LRMPD_GETVAL), {}};
  got[0].getval_lrmpd = [](void *, const char *, void **value, size_t *len, lrmallocfn alloc,
                           void *actx) -> int32_t {
    *value = alloc(actx, 3);
    // Three bytes are copied to include the NUL, while the length reported is 2, the text alone.
    std::memcpy(*value, "gv", 3);
    *len = 2;
    return 0;
  };
  ASSERT_EQ(lrmpst(ctx_, &beh, got, ""), 0);
  EXPECT_EQ(gsv("g"), "gv");
  EXPECT_EQ(origin("g"), LRMO_GETVAL);
  lrmpd none[] = {named("h", LRMT_STRING, -1, LRMPD_GETVAL), {}};
  // lrmsmv is called directly, with no text to parse. The entry asks for a value routine but has
  // none.
  EXPECT_EQ(lrmsmv(ctx_, &beh, none), LRMERR_NOGETVAL);
}

TEST_F(Params, ValueConversions) {
  struct IntCase {
    const char *text;
    int32_t rc, value;
  } ints[] = {{"%h1F", 0, 31}, {"%D12", 0, 12}, {"%x1", LRMERR_BASE, 0}, {"12a", LRMERR_NOTINT, 0},
              {"-5", 0, -5}, {"%h", LRMERR_NOTINT, 0},
              // Out of 32 bits: refused, not wrapped.
              {"4294967297", LRMERR_NOTINT, 0}, {"2147483648", LRMERR_NOTINT, 0},
              {"-2147483648", 0, INT32_MIN}, {"000000000000012", 0, 12},
              {"%hFFFFFFFF", 0, -1}, {"%h100000000", LRMERR_NOTINT, 0}};
  // 4294967297 is 2^32 + 1 and would wrap to 1, so it is refused. 2147483648 is one too many,
  // while its negative just fits. A hexadecimal number is taken as a bit pattern: eight F digits
  // give -1, and a ninth digit no longer fits. Leading zeros do not count towards the limit.
  for (const IntCase &c : ints) {
    int32_t v = 0;
    EXPECT_EQ(lrmt2i(ctx_, c.text, std::strlen(c.text), &v), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  static const int32_t range[] = {0, 10};
  lrmpd r = named("r", LRMT_INT);
  r.range_lrmpd = range;
  int32_t minus5 = -5;
  lrmbeh beh{};
  // -5 lies below the lower bound of the range 0 to 10, so the conversion refuses it although it
  // is a valid integer.
  EXPECT_EQ(lrmcvv(ctx_, &r, &minus5, &beh), LRMERR_NOTALLOWED);
  struct BoolCase {
    const char *text;
    // Says whether the case supplies its own list of true words. Without one the first letter
    // decides in either case, which is why "Tomorrow" is true. With the list "off" matches nothing
    // and is an error, while "nope" is still false by its first letter.
    bool words;
    int32_t rc;
    uint8_t value;
  } bools[] = {{"yes", false, 0, 1}, {"Tomorrow", false, 0, 1}, {"t", false, 0, 1},
               {"no", false, 0, 0},  {"Never", false, 0, 0},    {"ON", true, 0, 1},
               {"off", true, LRMERR_NOTBOOL, 0}, {"nope", true, 0, 0}};
  static const char *const on[] = {"on", nullptr};
  for (const BoolCase &c : bools) {
    lrmbeh b{};
    if (c.words) b.true_lrmbeh = on;
    // 9 is neither true nor false, so a conversion that reports success without writing a result
    // is noticed.
    uint8_t v = 9;
    EXPECT_EQ(lrmt2b(ctx_, c.text, std::strlen(c.text), &v, &b), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  lrmctx empty{nullptr};
  // A context with nothing behind it is answered with 1 instead of the 0 of a normal end.
  EXPECT_EQ(lrmtrm(&empty), 1);
}

}  // namespace
