/*
 * Feeds files, text lists and unreadable sources to nlpuiterate and compares what reaches the
 * callback with what is expected. Most tests go through scan_text, which writes the text to a
 * temporary directory and iterates over it with Recorder::cb; describe then turns a noted entry
 * into one comparable string. An entry that fails inside a file travels to the callback with its
 * code while the iterator itself still returns 0, so both are checked. Values that must be
 * questioned after the scan need a recorder with keep set, which owns the entries until its scope
 * ends.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/common/params/params.h"
#include "network/common/paramscan/scan_support.h"

namespace {

using pstest::Global;
using pstest::Recorder;
using pstest::scan_text;
using testsupport::temp_dir;

// One file, the entries the callback must be handed: keys joined by "|",
// "=", the value printed back, or "!<code>" for a failing entry.
struct ScanCase {
  const char *name;
  const char *text;
  std::vector<std::string> entries;
};

// The code takes the place of keys and value, so two failing entries with the same code compare
// equal whatever else they were handed.
std::string describe(const pstest::Seen &s) {
  if (s.result != 0) return "!" + std::to_string(s.result);
  std::string keys;
  // The bar is chosen from keys as it stands before the append, so the first key gets none: KEY1
  // and KEY2 give KEY1|KEY2.
  for (const auto &k : s.keys) keys += (keys.empty() ? "" : "|") + k;
  return keys + "=" + s.value;
}

TEST(ParamScan, EntriesOfAFile) {
  // Where a second line follows a failing one, it must still come through, which shows that the
  // scan picks up again at the next entry. In the H case the # cuts the line down to H = 'x, so
  // the quote is left open and the entry ends in 931.
  const ScanCase cases[] = {
      {"blanks around key, = and value disappear", "  KEY  =  value \n", {"KEY=value"}},
      {"blanks inside quotes stay", "K = \"a b\"\n", {"K=\"a b\""}},
      {"a tab continues the entry", "LIST = (one,\n\ttwo)\nNEXT = 1\n",
       {"LIST=(one,two)", "NEXT=1"}},
      {"a blank continues the entry", "A = (x=\n  (y=1))\n", {"A=(x=(y=1))"}},
      {"a quote left open ends in 931", "Q = \"open\nR = 2\n", {"!931", "R=2"}},
      {"a backslash continues an open quote", "Q = \"ab\\\ncd\"\n", {"Q=\"abcd\""}},
      {"a comment sign ends the line even in quotes", "H = 'x#y'\nI = z\n", {"!931", "I=z"}},
      {"comment lines and blank lines give nothing", "# c\n\n   \n#x=y\nA=b # trailing\n",
       {"A=b"}},
      {"two keys share one value", "KEY1, KEY2 = shared\n", {"KEY1|KEY2=shared"}},
      {"unbalanced parentheses", "P = (a,b\nQ=1\n", {"!931", "Q=1"}},
      {"no = gives 924", "justakey\n", {"!924"}},
      {"text after the value gives 932", "A = (b)c\n", {"!932"}},
      {"an empty key list gives 932", "=x\n", {"!932"}},
      {"nothing after = gives 951", "A =\n", {"!951"}},
      {"an include naming no file is only an entry", "IFILE =\n", {"!951"}},
      {"TRUE alone is a boolean", "B = true\n", {"B=TRUE"}},
      {"TRUE before a comma is text", "L = (TRUE,FALSE)\n", {"L=(TRUE,FALSE)"}},
      {"name-value list prints back", "N = (A=(B,C))\n", {"N=(A=(B,C))"}},
      {"escaped special character belongs to the token", "E = a\\,b\n", {"E=a\\,b"}},
      {"a quote inside an unquoted token fails", "E = ab\"c\"\n", {"!951"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Error stack, directory and recorder are new for each case, so neither codes nor entries
    // carry over into the next.
    Global g;
    temp_dir dir;
    Recorder rec;
    // 0 is expected even for texts whose only entry fails, such as "justakey"; the code is in the
    // entry's result.
    EXPECT_EQ(0, scan_text(g, dir, c.text, rec));
    std::vector<std::string> got;
    for (const auto &s : rec.seen) got.push_back(describe(s));
    EXPECT_EQ(c.entries, got);
  }
}

TEST(ParamScan, TrueAndFalseAreBooleansOnlyBeforeAnEndOrAParenthesis) {
  Global g;
  temp_dir dir;
  Recorder rec;
  ASSERT_EQ(0, scan_text(g, dir, "A = (TRUE,x)\nB = (x,TRUE)\nC = TRUEX\n", rec));
  ASSERT_EQ(3u, rec.seen.size());
  // The keys are handed over with their spelling; the entry has both forms.
  EXPECT_EQ("A", rec.seen[0].key);
  EXPECT_EQ("a", rec.seen[0].lkey);
  // The first recorder left its entries to the iterator, so their values can no longer be asked
  // for a type. A second scan keeps them, and keep frees them at the end of the test.
  Recorder keep;
  keep.keep = true;
  ASSERT_EQ(0, scan_text(g, dir, "A = (TRUE,x)\nB = (x,TRUE)\nC = TRUEX\n", keep));
  ASSERT_EQ(3u, keep.kept.size());
  nlpuval *first = nullptr;
  int32_t type = 0;
  ASSERT_EQ(0, nlpunth(&g.gd, keep.kept[0]->val_nlpuent, 1, &first));
  ASSERT_EQ(0, nlpugtyp(&g.gd, first, &type));
  EXPECT_EQ(NLPU_TEXT, type);  // followed by a comma
  nlpuval *last = nullptr;
  ASSERT_EQ(0, nlpunth(&g.gd, keep.kept[1]->val_nlpuent, 2, &last));
  ASSERT_EQ(0, nlpugtyp(&g.gd, last, &type));
  EXPECT_EQ(NLPU_BOOL, type);  // followed by ")"
  // TRUEX ends the entry but only begins with TRUE; the whole token has to match before what
  // follows it matters.
  ASSERT_EQ(0, nlpugtyp(&g.gd, keep.kept[2]->val_nlpuent, &type));
  EXPECT_EQ(NLPU_TEXT, type);
}

TEST(ParamScan, LineNumbersAreThoseEntriesBeginOn) {
  Global g;
  temp_dir dir;
  Recorder rec;
  ASSERT_EQ(0, scan_text(g, dir, "# head\nA = (1,\n  2)\n\nB = 3\n", rec));
  ASSERT_EQ(2u, rec.seen.size());
  EXPECT_EQ(2, rec.seen[0].line);
  EXPECT_EQ(5, rec.seen[1].line);
}

TEST(ParamScan, FailuresAreRecordedOnTheErrorStack) {
  Global g;
  temp_dir dir;
  Recorder rec;
  ASSERT_EQ(0, scan_text(g, dir, "Q = \"open\n", rec));
  EXPECT_TRUE(g.recorded(NLPU_ERR_UNBALANCED));
  // Emptied so that the check below sees only what the second call records.
  g.clear();
  // The length is that of the path without its terminator: 12 + 4 + 9 characters.
  nlpusrc none = {"/nonexistent/dir/file.zel", 25, NLPU_SRC_FILE};
  // A source that cannot be opened at all fails the call itself, unlike a bad entry within a file.
  EXPECT_EQ(NLPU_ERR_OPEN, nlpuiterate(&g.gd, &none, 0, Recorder::cb, &rec));
  EXPECT_TRUE(g.recorded(NLPU_ERR_OPEN));
}

TEST(ParamScan, ALineOfTwentyThousandCharactersIsOneEntry) {
  Global g;
  temp_dir dir;
  Recorder rec;
  const std::string value(20000, 'v');
  ASSERT_EQ(0, scan_text(g, dir, "LONG = " + value + "\nNEXT = 1\n", rec));
  ASSERT_EQ(2u, rec.seen.size());
  // The recorder's printing fails here and leaves its value empty, but that does not touch the
  // result, which tells how the entry was scanned.
  EXPECT_EQ(0, rec.seen[0].result);
  // Printed into the recorder's 4096-byte buffer the value does not fit:
  // measure it instead.
  Recorder keep;
  keep.keep = true;
  ASSERT_EQ(0, scan_text(g, dir, "LONG = " + value + "\nNEXT = 1\n", keep));
  ASSERT_EQ(2u, keep.kept.size());
  size_t len = 0;
  ASSERT_EQ(0, nlpuszs(&g.gd, keep.kept[0]->val_nlpuent, &len));
  EXPECT_EQ(value.size(), len);
  // The following line still has its own key, so the long line was neither cut short nor split
  // into several entries.
  EXPECT_EQ("next", std::string(keep.kept[1]->lkey_nlpuent));
}

TEST(ParamScan, AnEntryContinuedOverAThousandLines) {
  Global g;
  temp_dir dir;
  // text puts each element on a line of its own behind four blanks, while expect holds the same
  // list without breaks or blanks, as it prints back.
  std::string text = "BIG = (e0";
  std::string expect = "(e0";
  for (int i = 1; i < 1000; i++) {
    text += ",\n    e" + std::to_string(i);
    expect += ",e" + std::to_string(i);
  }
  text += ")\nAFTER = yes\n";
  expect += ")";
  Recorder keep;
  keep.keep = true;
  ASSERT_EQ(0, scan_text(g, dir, text, keep));
  ASSERT_EQ(2u, keep.kept.size());
  int32_t count = 0;
  ASSERT_EQ(0, nlpunvl(&g.gd, keep.kept[0]->val_nlpuent, &count));
  EXPECT_EQ(1000, count);
  // One byte more than the text, because nlpucrs also needs room for a terminator and refuses a
  // buffer of exactly the text's length.
  std::string printed(expect.size() + 1, '\0');
  size_t len = 0;
  ASSERT_EQ(0, nlpucrs(&g.gd, keep.kept[0]->val_nlpuent, printed.data(), printed.size(), &len));
  EXPECT_EQ(expect, printed.substr(0, len));
  Recorder rec;
  ASSERT_EQ(0, scan_text(g, dir, text, rec));
  ASSERT_EQ(2u, rec.seen.size());
  EXPECT_EQ(1001, rec.seen[1].line);
}

TEST(ParamScan, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
  Global g;
  temp_dir dir;
  Recorder rec;
  const std::string deep = "D = " + std::string(100000, '(') + std::string(100000, ')') + "\n";
  // The refusal must cost one entry only: the call returns 0, the rest of the long line gives
  // nothing further, and the moderately nested value on the next line still parses.
  ASSERT_EQ(0, scan_text(g, dir, deep + "OK = (((x)))\n", rec));
  ASSERT_EQ(2u, rec.seen.size());
  EXPECT_EQ(NLPU_ERR_VALUE, rec.seen[0].result);
  EXPECT_EQ("OK=(((x)))", describe(rec.seen[1]));
}

TEST(ParamScan, IncludedFilesAreReadInPlace) {
  Global g;
  temp_dir dir;
  testsupport::spit(dir / "inner.zel", "INNER = 1\n");
  Recorder rec;
  ASSERT_EQ(0, scan_text(g, dir, "FIRST = a\nIFILE = " + (dir / "inner.zel") + "\nLAST = b\n", rec));
  std::vector<std::string> got;
  for (const auto &s : rec.seen) got.push_back(describe(s));
  // The include line is handed over as an entry too, but after the entries of the file it names.
  const std::vector<std::string> want = {"FIRST=a", "INNER=1",
                                         "IFILE=" + (dir / "inner.zel"), "LAST=b"};
  EXPECT_EQ(want, got);
}

TEST(ParamScan, AMissingIncludeIsHandedOverAndTheScanGoesOn) {
  Global g;
  temp_dir dir;
  Recorder rec;
  ASSERT_EQ(0, scan_text(g, dir, "IFILE = " + (dir / "missing.zel") + "\nLAST = b\n", rec));
  ASSERT_EQ(2u, rec.seen.size());
  // The open failure belongs to the include's entry and does not end the outer file, unlike a
  // failing include in a list of texts.
  EXPECT_EQ(NLPU_ERR_OPEN, rec.seen[0].result);
  EXPECT_EQ("LAST=b", describe(rec.seen[1]));
}

// A file including itself, or two including each other, stop at four
// levels of includes with 430 instead of recursing without end.
TEST(ParamScan, SelfIncludesStopAtFourLevels) {
  Global g;
  temp_dir dir;
  const std::string self = dir / "self.zel";
  testsupport::spit(self, "S = 1\nIFILE = " + self + "\n");
  Recorder rec;
  nlpusrc src = {self.c_str(), static_cast<int32_t>(self.size()), NLPU_SRC_FILE};
  ASSERT_EQ(0, nlpuiterate(&g.gd, &src, 0, Recorder::cb, &rec));
  int entries = 0, refused = 0;
  for (const auto &s : rec.seen) {
    // The result is tested first because keys[0] needs at least one key, which nothing here
    // promises for a failing entry.
    if (s.result == 0 && s.keys[0] == "S") entries++;
    if (s.result == NLPA_ERR_DEPTH) refused++;
  }
  EXPECT_EQ(NLPA_INCLUDE_LEVELS + 1, entries);  // the file and four levels below it
  EXPECT_GE(refused, 1);
  EXPECT_TRUE(g.recorded(NLPA_ERR_DEPTH));

  const std::string a = dir / "a.zel", b = dir / "b.zel";
  // The include comes before the file's own entry, so A and B are noted on the way back. At depth
  // 4 the include of b is refused and A = 1 is still read after it.
  testsupport::spit(a, "IFILE = " + b + "\nA = 1\n");
  testsupport::spit(b, "IFILE = " + a + "\nB = 1\n");
  Recorder pair;
  nlpusrc asrc = {a.c_str(), static_cast<int32_t>(a.size()), NLPU_SRC_FILE};
  ASSERT_EQ(0, nlpuiterate(&g.gd, &asrc, 0, Recorder::cb, &pair));
  int as = 0, bs = 0;
  for (const auto &s : pair.seen) {
    if (s.result == 0 && s.keys[0] == "A") as++;
    if (s.result == 0 && s.keys[0] == "B") bs++;
  }
  EXPECT_EQ(3, as);  // depths 0, 2, 4
  EXPECT_EQ(2, bs);  // depths 1, 3
}

TEST(ParamScan, AListOfTexts) {
  Global g;
  temp_dir dir;
  testsupport::spit(dir / "inc.zel", "FROMFILE = 1\n");
  const std::string inc = "ifile=" + (dir / "inc.zel");
  const char *texts[] = {"A = 1", "B = (x, y) # note", "", "C = \"open", inc.c_str(), nullptr};
  nlpusrc src = {texts, 6, NLPU_SRC_LIST};
  Recorder rec;
  ASSERT_EQ(0, nlpuiterate(&g.gd, &src, 0, Recorder::cb, &rec));
  std::vector<std::string> got;
  for (const auto &s : rec.seen) {
    got.push_back(describe(s));
    // Texts of a list have no line and report 0; FROMFILE is left out because it comes from a real
    // file.
    if (s.result == 0 && s.keys[0] != "FROMFILE") {
      EXPECT_EQ(0, s.line);
    }
  }
  // Six texts give four entries. The empty and the null text give none, and the include,
  // recognised in lower case, shows only through FROMFILE, whereas an include inside a file is
  // handed over itself as well.
  const std::vector<std::string> want = {"A=1", "B=(x,y)", "!931", "FROMFILE=1"};
  EXPECT_EQ(want, got);

  // A failing include ends the iteration over a list with its code.
  const std::string bad = "IFILE=" + (dir / "absent.zel");
  // NEVER stands behind the failing include, so an empty recorder shows both that the list stopped
  // there and that the include was not handed over.
  const char *failing[] = {bad.c_str(), "NEVER = 1"};
  nlpusrc fsrc = {failing, 2, NLPU_SRC_LIST};
  Recorder none;
  EXPECT_EQ(NLPU_ERR_OPEN, nlpuiterate(&g.gd, &fsrc, 0, Recorder::cb, &none));
  EXPECT_TRUE(none.seen.empty());
}

// A file that cannot be read is reported with 912 once, and the scan ends
// instead of retrying forever. /proc/self/mem is a regular file that opens
// but fails its first read (nothing is mapped at offset 0).
TEST(ParamScan, AReadFailureEndsTheScanWith912) {
  Global g;
  const std::string path = "/proc/self/mem";
  nlpusrc src = {path.c_str(), static_cast<int32_t>(path.size()), NLPU_SRC_FILE};
  Recorder rec;
  // The code arrives twice, as the return value and as the result of one entry handed to the
  // callback.
  EXPECT_EQ(NLPU_ERR_READ, nlpuiterate(&g.gd, &src, 0, Recorder::cb, &rec));
  ASSERT_EQ(1u, rec.seen.size());
  EXPECT_EQ(NLPU_ERR_READ, rec.seen[0].result);
  EXPECT_TRUE(g.recorded(NLPU_ERR_READ));
}

TEST(ParamScan, OtherSourceTypesDoNothing) {
  Global g;
  nlpusrc src = {"x", 1, 2};
  Recorder rec;
  // An unhandled type gives 0 and no callback, so the return value alone does not tell a caller
  // that nothing was read.
  EXPECT_EQ(0, nlpuiterate(&g.gd, &src, 0, Recorder::cb, &rec));
  EXPECT_TRUE(rec.seen.empty());
}

// Whatever the callback keeps or leaves, nothing is lost: values and
// entries the callback did not keep are freed by the iterator, and the
// kept ones by their keeper.
TEST(ParamScan, ScanningFreesEveryValueNoEntryKept) {
  Global g;
  temp_dir dir;
  const std::string text =
      "A = (x=(y,z),TRUE,'q r')\nB, C, D = FALSE\nE = \"open\nF\nG = (a)b\n"
      "IFILE = " + (dir / "missing.zel") + "\nH = ((((deep))))\n";
  {
    // Each recorder has its own scope, so that kept entries are freed by its destructor before the
    // leak check runs.
    Recorder rec;
    ASSERT_EQ(0, scan_text(g, dir, text, rec));
    EXPECT_EQ(7u, rec.seen.size());
  }
  {
    Recorder keep;
    keep.keep = true;
    ASSERT_EQ(0, scan_text(g, dir, text, keep));
    // A, the entry of B, C and D, and H are kept; three keys on one line still make one entry. E,
    // F, G and the missing include come without an entry, which accounts for the other four of the
    // seven calls.
    EXPECT_EQ(3u, keep.kept.size());
  }
  EXPECT_TRUE(core_no_leaks());
}

}  // namespace
