// Parsing name-value text, printing it back and copying trees.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "network/common/nvtree/nvtree.h"
#include "network/common/nvtree/nvtree_support.h"

using nvtest::atom;
using nvtest::print;
using nvtest::Tree;

namespace {

TEST(NvParse, ListBindingsAreLinkedToOwnerAndPredecessor) {
  Tree t("(A=(B=1)(C=2))");
  ASSERT_EQ(t.rc, 0u);
  nlnvb* a = t.root;
  EXPECT_EQ(std::string(a->nlnvbnme.nlnvstname, a->nlnvbnme.nlnvstsize), "A");
  EXPECT_EQ(a->nlnvbmagic, NLNVBMAGIC);
  EXPECT_EQ(a->nlnvbparp, nullptr);
  EXPECT_EQ(a->nlnvblstp, nullptr);
  EXPECT_EQ(nlnvisa(a), static_cast<uint32_t>(NLNVE_NOTATOM));
  nlnvb* b = a->nlnvb_u.nlnvbbndp;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->nlnvbflg, NLNVBFATOM | NLNVBFFIRST);
  EXPECT_EQ(b->nlnvbparp, a);
  EXPECT_EQ(atom(b), "1");
  nlnvb* c = b->nlnvblstp;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->nlnvbflg, NLNVBFATOM);
  EXPECT_EQ(c->nlnvbparp, b);
  EXPECT_EQ(c->nlnvblstp, nullptr);
  EXPECT_EQ(atom(c), "2");
  // Stored texts carry a NUL after the counted bytes.
  EXPECT_EQ(c->nlnvb_u.nlnvbatom.nlnvstname[1], '\0');
  EXPECT_EQ(t.se.nlnvsecode, 0);
  EXPECT_EQ(t.se.nlnvseposn, 0u);
}

// Texts that parse: the name, the atom as stored and the printed form.
struct Parsed {
  std::string text;
  std::string name;
  std::string stored;  // the atom, or "" for a list
  std::string printed;
};

TEST(NvParse, TextsParseAndPrintAsStored) {
  const Parsed cases[] = {
      {"(A=)", "A", "", "(A=)"},
      {"(A=   )", "A", "", "(A=)"},
      {" \t(A = x y )\r\n ", "A", "x y", "(A=x y)"},
      {std::string("(A=x)\0junk", 10), "A", "x", "(A=x)"},
      // Double quotes are not kept, so printing shows the bare text.
      {"(A=\"a)b\")", "A", "a)b", "(A=a)b)"},
      {"(A=\" spaced \")", "A", "spaced", "(A=spaced)"},
      // Single quotes are kept and print back unchanged.
      {"(A='x')", "A", "'x'", "(A='x')"},
      // A backslash keeps the next character ordinary, and both stay.
      {"(A=x\\)y)", "A", "x\\)y", "(A=x\\)y)"},
      {"(A=x\\ )", "A", "x\\ ", "(A=x\\ )"},
      // Inside an unquoted atom only ")" counts.
      {"(A=x(y)", "A", "x(y", "(A=x(y)"},
      {"(\"N=1\"=v)", "N=1", "v", "(N=1=v)"},
      {"(a(b=v)", "a(b", "v", "(a(b=v)"},
      {"(=v)", "", "v", "(=v)"},
      {"(A=(B=1)(C=(D=2)))", "A", "", "(A=(B=1)(C=(D=2)))"},
      {"( A = ( B = 1 ) ( C = 2 ) )", "A", "", "(A=(B=1)(C=2))"},
  };
  for (const Parsed& c : cases) {
    SCOPED_TRACE(c.text);
    Tree t(c.text);
    ASSERT_EQ(t.rc, 0u);
    const char* name = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(nlnvgtn(t.root, &name, &len), 0u);
    EXPECT_EQ(std::string(name, len), c.name);
    if (nlnvisa(t.root) == 0) {
      EXPECT_EQ(atom(t.root), c.stored);
    }
    EXPECT_EQ(print(t.root), c.printed);
  }
}

// Texts that do not parse: 303, with the detail code and where it stopped.
struct Malformed {
  std::string text;
  int32_t detail;
  uint32_t position;
};

TEST(NvParse, MalformedTextsGive303WithDetail) {
  const Malformed cases[] = {
      {"(A=x)junk", NLNVE_LEFTOVER, 5},
      {"(A=x) (B=y)", NLNVE_LEFTOVER, 6},
      {"A=1)", NLNVE_LPAREN, 0},
      {"   ", NLNVE_LPAREN, 3},
      // Unbalanced: the list or the binding is never closed.
      {"(A=(B=1)", NLNVE_EOT, 8},
      {"(A=(B=1)(C=2)", NLNVE_EOT, 13},
      {"(A=x", NLNVE_EOT, 4},
      {"(A=", NLNVE_EOT, 3},
      {"(A=(B=1)x)", NLNVE_LPAREN, 8},
      {"(A=\"x\" y)", NLNVE_RPAREN, 7},
      {"(A=(B=1) y)", NLNVE_LPAREN, 9},
      // Missing "=": an unquoted name runs to the end looking for it; a
      // quoted one is followed by something else.
      {"(A x)", NLNVE_EOT, 5},
      {"(\"A\" x)", NLNVE_EQUALS, 5},
      {"(\"A\")", NLNVE_EQUALS, 4},
      {"(A=\"x)", NLNVE_EOT, 6},
      {"(A='x", NLNVE_EOT, 5},
      {"(A=x\\", NLNVE_EOT, 4},
      {"(", NLNVE_EOT, 1},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.text);
    Tree t(c.text);
    EXPECT_EQ(t.rc, static_cast<uint32_t>(NLNVE_PARSE));
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.se.nlnvsecode, c.detail);
    EXPECT_EQ(t.se.nlnvseposn, c.position);
  }
}

TEST(NvParse, BadArgumentsGive313) {
  nlnvb* root = reinterpret_cast<nlnvb*>(1);
  nlnvse se;
  EXPECT_EQ(nlnvcrb(nullptr, 5, &root, &se), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvcrb("(A=1)", 0, &root, &se), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvcrb("(A=1)", 5, nullptr, &se), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvcrb("(A=1)", 5, &root, nullptr), static_cast<uint32_t>(NLNVE_BADARG));
}

TEST(NvPrint, BufferBoundIsNeverPassed) {
  Tree t("(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))");
  ASSERT_EQ(t.rc, 0u);
  const std::string text = "(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))";
  uint32_t size = 0;
  ASSERT_EQ(nlnvszs(t.root, &size), 0u);
  ASSERT_EQ(size, text.size());
  for (uint32_t room = 1; room <= size + 2; ++room) {
    SCOPED_TRACE(room);
    // The buffer sits in a larger area whose bytes past room must stay.
    std::string area(size + 8, '#');
    uint32_t len = 77;
    const uint32_t rc = nlnvcrs(t.root, area.data(), room, &len);
    if (room < size) {
      EXPECT_EQ(rc, static_cast<uint32_t>(NLNVE_SMALL));
      EXPECT_EQ(len, 0u);
      EXPECT_EQ(area, std::string(size + 8, '#'));
      continue;
    }
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(len, size);
    EXPECT_EQ(area.substr(0, size), text);
    // Exactly as long as the text: no terminator; longer: one NUL.
    EXPECT_EQ(area[size], room == size ? '#' : '\0');
    EXPECT_EQ(area.substr(size + 1), std::string(7, '#'));
  }
  uint32_t len;
  char buf[8];
  EXPECT_EQ(nlnvcrs(t.root, nullptr, 8, &len), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvcrs(t.root, buf, 0, &len), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvcrs(t.root, buf, 8, nullptr), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvcrs(nullptr, buf, 8, &len), static_cast<uint32_t>(NLNVE_INVALID));
}

TEST(NvPrint, OnlyTheBindingNotItsFollowers) {
  Tree t("(A=(B=1)(C=2))");
  ASSERT_EQ(t.rc, 0u);
  nlnvb* b = nvtest::find(t.root, "A/B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(print(b), "(B=1)");
  uint32_t size = 0;
  ASSERT_EQ(nlnvszs(b, &size), 0u);
  EXPECT_EQ(size, 5u);
}

TEST(NvCopy, CopyIsIndependentOfTheOriginal) {
  nlnvb* copy = nullptr;
  {
    Tree t("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST='h')(PORT=1))(CONNECT_DATA=(SID=x)))");
    ASSERT_EQ(t.rc, 0u);
    ASSERT_EQ(nlnvcpb(t.root, &copy), 0u);
    ASSERT_NE(copy, t.root);
    EXPECT_EQ(print(copy), print(t.root));
  }
  // The original is gone; the copy still stands on its own.
  EXPECT_EQ(print(copy),
            "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST='h')(PORT=1))(CONNECT_DATA=(SID=x)))");
  EXPECT_EQ(nlnvdeb(copy), 0u);
}

TEST(NvCopy, DoubleQuotedParenthesisMakesCopyFail) {
  Tree t("(A=\"a)b\")");
  ASSERT_EQ(t.rc, 0u);
  nlnvb* copy = reinterpret_cast<nlnvb*>(1);
  EXPECT_EQ(nlnvcpb(t.root, &copy), static_cast<uint32_t>(NLNVE_BADCOPY));
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(nlnvcpb(nullptr, &copy), static_cast<uint32_t>(NLNVE_INVALID));
  EXPECT_EQ(nlnvcpb(t.root, nullptr), static_cast<uint32_t>(NLNVE_BADARG));
}

// A double-quoted atom may hold a NUL. Printed without its quotes, the text
// ends there for a reader: the copy, made by printing and parsing back, is
// not the tree (today a shorter tree; a copy refused with NLNVE_BADCOPY
// would do as well). Whoever relies on a print reading back as the tree
// compares the copy's print with the tree's.
TEST(NvCopy, DoubleQuotedNulIsNotCopied) {
  const std::string text("(A=\")\0\")", 8);
  Tree t(text);
  ASSERT_EQ(t.rc, 0u);
  EXPECT_EQ(print(t.root), std::string("(A=)\0)", 6));
  nlnvb* copy = nullptr;
  const uint32_t rc = nlnvcpb(t.root, &copy);
  EXPECT_TRUE(rc == NLNVE_BADCOPY || (rc == 0 && print(copy) != print(t.root))) << rc;
  if (copy != nullptr) { EXPECT_EQ(nlnvdeb(copy), 0u); }
}

TEST(NvCopy, SubtreeCopyIsARoot) {
  Tree t("(A=(B=(C=1))(D=2))");
  ASSERT_EQ(t.rc, 0u);
  nlnvb* copy = nullptr;
  ASSERT_EQ(nlnvcpb(nvtest::find(t.root, "A/B"), &copy), 0u);
  EXPECT_EQ(copy->nlnvbparp, nullptr);
  EXPECT_EQ(copy->nlnvblstp, nullptr);
  EXPECT_EQ(copy->nlnvbflg & NLNVBFFIRST, 0);
  EXPECT_EQ(print(copy), "(B=(C=1))");
  nlnvdeb(copy);
}

}  // namespace
