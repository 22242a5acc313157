/*
 * Exercises parsed values on their own, without a file or a table: printing, list access, typed
 * reads, editing, copying and paths. Value parses a text and releases the result at the end of its
 * scope. Lookups lend out parts of a value that still belong to it, whereas appending or setting
 * hands the given value over to the list. After a successful hand-over a test must therefore set
 * the Value's v to null, or it would be released twice.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "network/common/paramscan/scan_support.h"

namespace {

using pstest::Global;
using pstest::Value;

TEST(ParamValues, ConvertingTextPrintsBack) {
  struct Case {
    const char *text;
    const char *printed;  // "<none>" when it does not parse
  } cases[] = {
      {"(A=(B,C))", "(A=(B,C))"},
      {" ( A = ( B , C ) ) ", "(A=(B,C))"},
      {"(a=\n  (b=1)\t(c=2))", "(a=(b=1)(c=2))"},
      {"'keep  blanks'", "'keep  blanks'"},
      {"a,b", "'a,b'"},          // commas without a list or quote make one text
      {"true", "TRUE"},
      {"False", "FALSE"},
      {"(TRUE,FALSE)", "(TRUE,FALSE)"},
      {"()", "()"},
      {"(a,b", "(a,b)"},         // a list may end with the text
      {"", "<none>"},
      {"a(b", "<none>"},         // text left after the value
      {"'open", "<none>"},
      {"(a=b=c)", "(a=b=c)"},    // a name's value may itself be a name
      {"(a==b)", "<none>"},      // elements ending at "="
      {"(,a)", "(a)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Value v(c.text);
    EXPECT_EQ(c.printed, v.print());
  }
}

TEST(ParamValues, PrintingIntoAnExactSizeBufferIs958AndLeavesItAlone) {
  Global g;
  Value v("(A=(B,C))");
  ASSERT_NE(nullptr, v.v);
  size_t len = 0;
  ASSERT_EQ(0, nlpuszs(&g.gd, v.v, &len));
  // The nine characters of (A=(B,C)) without a terminator, so printing needs ten bytes.
  ASSERT_EQ(9u, len);
  char buf[16];
  memset(buf, '#', sizeof buf);
  // 77 and the # fill are marks: if either changed, the refused call wrote something before it
  // failed.
  size_t out = 77;
  EXPECT_EQ(NLPU_ERR_BUFFER, nlpucrs(&g.gd, v.v, buf, len, &out));
  EXPECT_EQ(std::string(16, '#'), std::string(buf, 16));
  EXPECT_EQ(77u, out);
  EXPECT_TRUE(g.recorded(NLPU_ERR_BUFFER));
  EXPECT_EQ(0, nlpucrs(&g.gd, v.v, buf, len + 1, &out));
  EXPECT_STREQ("(A=(B,C))", buf);
  EXPECT_EQ(9u, out);
  EXPECT_EQ(NLPU_ERR_INVALID, nlpucrs(&g.gd, nullptr, buf, sizeof buf, &out));
  EXPECT_EQ(NLPU_ERR_INVALID, nlpuszs(&g.gd, nullptr, &out));
}

TEST(ParamValues, ListQuestions) {
  Global g;
  Value list("(a,b,c)");
  Value empty("()");
  Value text("t");
  int32_t n = -1, flag = -1;
  nlpuval *out = nullptr;
  ASSERT_EQ(0, nlpunvl(&g.gd, list.v, &n));
  EXPECT_EQ(3, n);
  // The n-th element counts from 1; 0 and past the end are 957.
  EXPECT_EQ(NLPU_ERR_INDEX, nlpunth(&g.gd, list.v, 0, &out));
  EXPECT_EQ(NLPU_ERR_INDEX, nlpunth(&g.gd, list.v, 4, &out));
  EXPECT_TRUE(g.recorded(NLPU_ERR_INDEX));
  // out points at an element the list still owns, so it is not released here.
  ASSERT_EQ(0, nlpunth(&g.gd, list.v, 3, &out));
  const char *s = nullptr;
  size_t len = 0;
  ASSERT_EQ(0, nlpugvst(&g.gd, out, &s, &len));
  EXPECT_EQ("c", std::string(s, len));
  ASSERT_EQ(0, nlpucar(&g.gd, list.v, &out));
  ASSERT_EQ(0, nlpugvst(&g.gd, out, &s, &len));
  EXPECT_EQ("a", std::string(s, len));
  nlpucel *rest = nullptr;
  ASSERT_EQ(0, nlpucdr(&g.gd, list.v, &rest));
  ASSERT_NE(nullptr, rest);
  // The comma expression makes nlpunth fill out before the pointers are compared. Their equality
  // shows that both calls lead to the list's own second element, not to a copy.
  EXPECT_EQ(rest->val_nlpucel, (nlpunth(&g.gd, list.v, 2, &out), out));

  EXPECT_EQ(0, nlpunlp(&g.gd, empty.v, &flag));
  EXPECT_EQ(1, flag);
  EXPECT_EQ(NLPU_ERR_EMPTY, nlpucar(&g.gd, empty.v, &out));
  EXPECT_EQ(NLPU_ERR_EMPTY, nlpucdr(&g.gd, empty.v, &rest));
  // Asking whether a value is an empty list is an error for a text, while nlpulvp below accepts a
  // text and answers 0.
  EXPECT_EQ(NLPU_ERR_TYPE, nlpunlp(&g.gd, text.v, &flag));
  EXPECT_EQ(NLPU_ERR_TYPE, nlpunth(&g.gd, text.v, 1, &out));
  EXPECT_EQ(NLPU_ERR_NULLARG, nlpunvl(&g.gd, list.v, nullptr));
  EXPECT_EQ(0, nlpulvp(&g.gd, text.v, &flag));
  EXPECT_EQ(0, flag);
  EXPECT_EQ(0, nlpulvp(&g.gd, list.v, &flag));
  EXPECT_EQ(1, flag);
  EXPECT_EQ(NLPU_ERR_INVALID, nlpugtyp(&g.gd, nullptr, &n));
}

TEST(ParamValues, TypedConversions) {
  Global g;
  Value num("-42"), big("4000000000"), flag("TRUE"), list("(1)");
  int32_t i = 0;
  uint32_t u = 0;
  EXPECT_EQ(0, nlpugvit(&g.gd, num.v, &i));
  EXPECT_EQ(-42, i);
  EXPECT_EQ(0, nlpugvun(&g.gd, big.v, &u));
  EXPECT_EQ(4000000000u, u);
  EXPECT_EQ(0, nlpugvbl(&g.gd, flag.v, &i));
  EXPECT_EQ(1, i);
  EXPECT_EQ(NLPU_ERR_TYPE, nlpugvbl(&g.gd, num.v, &i));
  EXPECT_EQ(NLPU_ERR_TYPE, nlpugvit(&g.gd, list.v, &i));
  // TRUE was parsed as a boolean and has no text form for this getter; the type is what gets
  // reported even with both outputs null.
  EXPECT_EQ(NLPU_ERR_TYPE, nlpugvst(&g.gd, flag.v, nullptr, nullptr));
}

TEST(ParamValues, EditingLists) {
  Global g;
  Value list("(a,b,c)");
  Value x("(x)"), y("(y)"), z("z");
  // Appending counts a holder: the list now owns x and frees it with its
  // last release.
  ASSERT_EQ(0, nlpuapp(&g.gd, x.v, list.v));
  // The list is the only holder: a freshly parsed value has none until something takes it.
  EXPECT_EQ(1, x.v->refs_nlpuval);
  x.v = nullptr;
  // c was last and had no separator behind it, and appending adds none, so c(x) prints without a
  // comma.
  EXPECT_EQ("(a,b,c(x))", list.print());
  // Replacing the first element gives the new one the old one's separator.
  ASSERT_EQ(0, nlpuscar(&g.gd, list.v, y.v));
  EXPECT_EQ(1, y.v->refs_nlpuval);
  y.v = nullptr;
  EXPECT_EQ("((y),b,c(x))", list.print());
  // Setting the rest releases every element after the first.
  ASSERT_EQ(0, nlpuscdr(&g.gd, list.v, z.v));
  EXPECT_EQ(1, z.v->refs_nlpuval);
  // b, c and (x) are gone; z follows the comma that (y) took over from a.
  EXPECT_EQ("((y),z)", list.print());

  Value text("t"), empty("()");
  // From here to the self-append the calls must fail without taking or releasing anything. z
  // already belongs to list but is still reachable through z.v, which is why z.v is cleared only
  // afterwards.
  EXPECT_EQ(NLPU_ERR_NOTLIST, nlpuscar(&g.gd, text.v, z.v));
  EXPECT_EQ(NLPU_ERR_EMPTY, nlpuscar(&g.gd, empty.v, z.v));
  EXPECT_EQ(NLPU_ERR_TYPE, nlpuapp(&g.gd, z.v, text.v));
  EXPECT_EQ(NLPU_ERR_EMPTY, nlpuscdr(&g.gd, empty.v, z.v));
  // A list holding itself would form a cycle that printing and releasing could not leave.
  EXPECT_EQ(NLPU_ERR_INVALID, nlpuapp(&g.gd, list.v, list.v));
  z.v = nullptr;

  nlpucel *cell = nullptr;
  ASSERT_EQ(0, nlpucons(nullptr, text.v, nullptr, &cell));
  EXPECT_EQ(text.v, cell->val_nlpucel);
  EXPECT_EQ(nullptr, cell->next_nlpucel);
  // Freeing the cell leaves its value alone; text still releases that itself.
  free(cell);
  EXPECT_TRUE(core_no_leaks());
}

TEST(ParamValues, CopiesAreIndependent) {
  Global g;
  Value v("(A=(B,'c d'),TRUE)");
  nlpuval *copy = nullptr;
  ASSERT_EQ(0, nlpucpv(&g.gd, v.v, &copy));
  ASSERT_NE(nullptr, copy);
  ASSERT_NE(v.v, copy);
  Value extra("(e)");
  // Only the copy is edited, so a structure shared with v would show up as (e) in v's print below.
  ASSERT_EQ(0, nlpuapp(&g.gd, extra.v, copy));
  extra.v = nullptr;
  char buf[64];
  size_t len = 0;
  ASSERT_EQ(0, nlpucrs(&g.gd, copy, buf, sizeof buf, &len));
  EXPECT_EQ("(A=(B,'c d'),TRUE(e))", std::string(buf, len));
  EXPECT_EQ("(A=(B,'c d'),TRUE)", v.print());
  EXPECT_EQ(0, nlpudev(&g.gd, &copy));
  EXPECT_EQ(nullptr, copy);
  // The first release set the pointer to null, so a repeated call is answered with a code and
  // frees nothing again.
  EXPECT_EQ(NLPU_ERR_INVALID, nlpudev(&g.gd, &copy));
  EXPECT_EQ(NLPU_ERR_NULLARG, nlpucpv(&g.gd, v.v, nullptr));
}

TEST(ParamValues, Paths) {
  Global g;
  Value nv("(ADDR=(PROTOCOL=tcp)(HOST=(NAME=h1)(PORT=1)))");
  ASSERT_NE(nullptr, nv.v);
  // Gives the found value as text, or "-" with the reason left in rc.
  auto find = [&](const char *path, int32_t flag, int32_t *rc) {
    nlpuval *out = nullptr;
    *rc = nlpufvp(&g.gd, nv.v, path, flag, &out);
    if (*rc != 0) return std::string("-");
    char buf[128];
    size_t len = 0;
    nlpucrs(&g.gd, out, buf, sizeof buf, &len);
    return std::string(buf, len);
  };
  int32_t rc = 0;
  // A null path with flag 0 stands for the whole value.
  EXPECT_EQ("(ADDR=(PROTOCOL=tcp)(HOST=(NAME=h1)(PORT=1)))", find(nullptr, 0, &rc));
  EXPECT_EQ("(ADDR=(PROTOCOL=tcp)(HOST=(NAME=h1)(PORT=1)))", find("addr", 1, &rc));
  // Path steps match names without regard to case, and what is found includes its name:
  // (PROTOCOL=tcp), not tcp.
  EXPECT_EQ("(PROTOCOL=tcp)", find("ADDR/protocol", 1, &rc));
  EXPECT_EQ("(PORT=1)", find("ADDR/HOST/PORT", 1, &rc));
  EXPECT_EQ("-", find("ADDR/HOST/NONE", 1, &rc));
  EXPECT_EQ(NLPU_ERR_NOPATH, rc);
  EXPECT_EQ("-", find("OTHER", 1, &rc));
  EXPECT_EQ(NLPU_ERR_NOPATH, rc);
  EXPECT_EQ("-", find("", 1, &rc));
  EXPECT_EQ(NLPU_ERR_PATHFLAG, rc);
  Value textfirst("((a),b)");
  nlpuval *out = nullptr;
  // ((a),b) begins with a list where a name would have to stand.
  EXPECT_EQ(NLPU_ERR_NOTNV, nlpufvp(&g.gd, textfirst.v, "a", 1, &out));

  // Inserting by path appends to the list found; deleting marks it invalid.
  Value add("(SDU=8)");
  ASSERT_EQ(0, nlpuivp(&g.gd, nv.v, "ADDR/HOST", 1, add.v));
  add.v = nullptr;
  EXPECT_EQ("(ADDR=(PROTOCOL=tcp)(HOST=(NAME=h1)(PORT=1)(SDU=8)))", nv.print());
  // Fetched before the deletion, since the path may not lead there afterwards. The value is marked
  // and not freed, so out can still be asked for its type.
  ASSERT_EQ(0, nlpufvp(&g.gd, nv.v, "ADDR/PROTOCOL", 1, &out));
  ASSERT_EQ(0, nlpudvp(&g.gd, nv.v, "ADDR/PROTOCOL", 1));
  int32_t type = 0;
  EXPECT_EQ(NLPU_ERR_INVALID, nlpugtyp(&g.gd, out, &type));
  // An invalid element before the last no longer counts.
  int32_t count = 0;
  ASSERT_EQ(0, nlpunvl(&g.gd, nv.v, &count));
  // The outer list has ADDR, (PROTOCOL=tcp) and (HOST=...) as its elements; with the second
  // invalid, two are left.
  EXPECT_EQ(2, count);
}

}  // namespace
