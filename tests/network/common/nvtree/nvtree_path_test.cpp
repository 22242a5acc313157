// Finding bindings by path, reading them, and the path-based operations.
#include <gtest/gtest.h>

#include <string>

#include "network/common/nvtree/nvtree.h"
#include "network/common/nvtree/nvtree_support.h"

using nvtest::atom;
using nvtest::find;
using nvtest::print;
using nvtest::Tree;

namespace {

// One lookup and its expected outcome. The detail code is compared in every row, while found is
// compared only where rc is 0, since a failed lookup must hand back a null binding.
struct PathCase {
  std::string path;
  uint32_t rc;
  std::string found;  // printed binding found
  int32_t detail;
};

// The same name may stand at several levels, and the path decides which is meant: A/B finds (B=1),
// while A/C/B finds (B=3) below C. Names match whole and without regard to case, so A/BB does not
// find B.
TEST(NvPath, PathsBeginWithTheRootName) {
  Tree t("(A=(B=1)(C=(D=2)(B=3)))");
  ASSERT_EQ(t.rc, 0u);
  // A well-formed path that leads nowhere gives NLNVE_NOPATH with detail 0; only a malformed one
  // carries a detail code. "A/" is malformed because the text ends where a name must follow the
  // slash. The row with a leading NUL needs the explicit length 4, as std::string would otherwise
  // stop at the NUL and repeat the empty-path row.
  const PathCase cases[] = {
      {"A/B", 0, "(B=1)", 0},
      {"a/b", 0, "(B=1)", 0},
      {" A / C / d ", 0, "(D=2)", 0},
      {"A/C/B", 0, "(B=3)", 0},
      {"\"A\"/'C'", 0, "(C=(D=2)(B=3))", 0},
      {"A", 0, "(A=(B=1)(C=(D=2)(B=3)))", 0},
      {"", 0, "(A=(B=1)(C=(D=2)(B=3)))", 0},
      {"   ", 0, "(A=(B=1)(C=(D=2)(B=3)))", 0},
      {std::string("\0A/B", 4), 0, "(A=(B=1)(C=(D=2)(B=3)))", 0},
      {"B", NLNVE_NOPATH, "", 0},
      {"A/X", NLNVE_NOPATH, "", 0},
      {"A/B/C", NLNVE_NOPATH, "", 0},
      {"A/BB", NLNVE_NOPATH, "", 0},
      {"A/", NLNVE_BADPATH, "", NLNVE_EOT},
      {"\"A\" x", NLNVE_BADPATH, "", NLNVE_SLASH},
      {"A/\"B", NLNVE_BADPATH, "", NLNVE_EOT},
      {"A\\", NLNVE_BADPATH, "", NLNVE_EOT},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    // Both results start with values no row expects, so the checks below fail if the call leaves
    // either of them unwritten.
    nlnvb* found = reinterpret_cast<nlnvb*>(1);
    nlnvse se{-1, 99};
    const uint32_t rc =
        nlnvfbp(t.root, c.path.data(), static_cast<uint32_t>(c.path.size()), &found, &se);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(se.nlnvsecode, c.detail);
    if (c.rc == 0) {
      EXPECT_EQ(print(found), c.found);
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
  nlnvb* found;
  nlnvse se;
  // A null path is accepted only with length 0, where it acts as the empty path and gives the
  // start node.
  EXPECT_EQ(nlnvfbp(t.root, nullptr, 0, &found, &se), 0u);
  EXPECT_EQ(found, t.root);
  EXPECT_EQ(nlnvfbp(t.root, nullptr, 3, &found, &se), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvfbp(t.root, "A", 1, nullptr, &se), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvfbp(t.root, "A", 1, &found, nullptr), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvfbp(nullptr, "A", 1, &found, &se), static_cast<uint32_t>(NLNVE_INVALID));
}

TEST(NvPath, GetAtomByPath) {
  Tree t("(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))");
  ASSERT_EQ(t.rc, 0u);
  const char* text = nullptr;
  uint32_t len = 0;
  nlnvse se;
  // Lengths count the characters without the NUL: 7 for ADDRESS, 1 for the slash and 4 for PORT
  // make 12.
  ASSERT_EQ(nlnvgap(t.root, "ADDRESS/PORT", 12, &text, &len, &se), 0u);
  EXPECT_EQ(std::string(text, len), "1521");
  // The path resolves here, but the binding holds a list, so the answer differs from that for a
  // path that finds nothing.
  EXPECT_EQ(nlnvgap(t.root, "ADDRESS", 7, &text, &len, &se),
            static_cast<uint32_t>(NLNVE_NOTATOM));
  EXPECT_EQ(nlnvgap(t.root, "ADDRESS/SID", 11, &text, &len, &se),
            static_cast<uint32_t>(NLNVE_NOPATH));
}

TEST(NvPath, DestroyingTheOnlyElementLeavesAnEmptyAtom) {
  Tree t("(A=(B=1))");
  ASSERT_EQ(t.rc, 0u);
  nlnvse se;
  ASSERT_EQ(nlnvdbp(t.root, "A/B", 3, &se), 0u);
  EXPECT_EQ(print(t.root), "(A=)");
  // The print alone does not settle this, because a list whose only element is hidden also prints
  // as (A=). The owner must really have turned into an atom of length 0.
  EXPECT_EQ(nlnvisa(t.root), 0u);
  EXPECT_EQ(atom(t.root), "");
  EXPECT_EQ(nlnvdbp(t.root, "A/B", 3, &se), static_cast<uint32_t>(NLNVE_NOPATH));
}

// The back link nlnvbparp means the owner in the first element and the predecessor in later ones.
// Destroying B must therefore give C both the first flag and the link to A, and destroying C must
// point D back at B.
TEST(NvPath, DestroyingKeepsTheListLinked) {
  // First, middle and last element each leave a well-formed list behind.
  const struct {
    const char* path;
    const char* left;
  } cases[] = {
      {"A/B", "(A=(C=2)(D=3))"},
      {"A/C", "(A=(B=1)(D=3))"},
      {"A/D", "(A=(B=1)(C=2))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Tree t("(A=(B=1)(C=2)(D=3))");
    ASSERT_EQ(t.rc, 0u);
    nlnvse se;
    ASSERT_EQ(nlnvdbp(t.root, c.path, 3, &se), 0u);
    EXPECT_EQ(print(t.root), c.left);
    // Each case leaves two of the three elements, so both the first one and its follower exist to
    // be checked.
    nlnvb* first = t.root->nlnvb_u.nlnvbbndp;
    EXPECT_EQ(first->nlnvbflg & NLNVBFFIRST, NLNVBFFIRST);
    EXPECT_EQ(first->nlnvbparp, t.root);
    EXPECT_EQ(first->nlnvblstp->nlnvbparp, first);
    EXPECT_EQ(first->nlnvblstp->nlnvbflg & NLNVBFFIRST, 0);
  }
}

TEST(NvPath, InsertByPathAppendsTheParsedBinding) {
  Tree t("(A=(B=1)(C=(D=2)))");
  ASSERT_EQ(t.rc, 0u);
  nlnvse se;
  ASSERT_EQ(nlnvibp(t.root, "A/C", 3, "(E=5)", 5, &se), 0u);
  EXPECT_EQ(print(t.root), "(A=(B=1)(C=(D=2)(E=5)))");
  // B holds an atom, and an insert does not turn it into a list.
  EXPECT_EQ(nlnvibp(t.root, "A/B", 3, "(E=5)", 5, &se),
            static_cast<uint32_t>(NLNVE_ATOMTARGET));
  // The binding is never closed, so parsing fails with the end-of-text detail before anything is
  // linked into the tree.
  EXPECT_EQ(nlnvibp(t.root, "A", 1, "(E=5", 4, &se), static_cast<uint32_t>(NLNVE_PARSE));
  EXPECT_EQ(se.nlnvsecode, NLNVE_EOT);
  EXPECT_EQ(print(t.root), "(A=(B=1)(C=(D=2)(E=5)))");
}

// The root is passed by address and replaced on success, so the fixture destroys whichever tree
// t.root points to afterwards.
TEST(NvPath, CutByPathKeepsASubtree) {
  {
    Tree t("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h))(CONNECT_DATA=(SID=x)))");
    ASSERT_EQ(t.rc, 0u);
    // The paths are tried in order up to the null entry: the first finds nothing here, so the
    // second supplies the subtree.
    const char* paths[] = {"DESCRIPTION/ADDRESS_LIST", "DESCRIPTION/ADDRESS", nullptr};
    ASSERT_EQ(nlnvcbp(paths, "ADDRESS", 7, &t.root), 0u);
    EXPECT_EQ(print(t.root), "(ADDRESS=(PROTOCOL=TCP)(HOST=h))");
    EXPECT_EQ(t.root->nlnvbparp, nullptr);
  }
  {
    // A different name renames the new root.
    Tree t("(A=(B=(C=1)))");
    ASSERT_EQ(t.rc, 0u);
    const char* paths[] = {"A/B", nullptr};
    ASSERT_EQ(nlnvcbp(paths, "NEW", 3, &t.root), 0u);
    EXPECT_EQ(print(t.root), "(NEW=(C=1))");
  }
  {
    // With no path list the name is the path.
    Tree t("(A=(B=1))");
    ASSERT_EQ(t.rc, 0u);
    // The given name equals the root's apart from case, so the root keeps its stored spelling A.
    ASSERT_EQ(nlnvcbp(nullptr, "a", 1, &t.root), 0u);
    EXPECT_EQ(print(t.root), "(A=(B=1))");
  }
  {
    // Nothing found, or a copy that fails: the old tree stays.
    Tree t("(A=(B=\"x)y\"))");
    ASSERT_EQ(t.rc, 0u);
    nlnvb* before = t.root;
    const char* none[] = {"A/X", "Q", nullptr};
    EXPECT_EQ(nlnvcbp(none, "A", 1, &t.root), static_cast<uint32_t>(NLNVE_NOPATH));
    // The path is found, but the atom prints without its double quotes as (B=x)y), which does not
    // parse back to the same binding, so the copy is refused.
    const char* bad[] = {"A/B", nullptr};
    EXPECT_EQ(nlnvcbp(bad, "B", 1, &t.root), static_cast<uint32_t>(NLNVE_BADCOPY));
    // The pointer itself must be unchanged: an equal tree built anew would not do.
    EXPECT_EQ(t.root, before);
    EXPECT_EQ(print(t.root), "(A=(B=x)y))");
  }
}

// Indexes run from 1 to the count. An atom counts as one element, and its index 1 is the node
// itself.
TEST(NvRead, CountAndIndexVisibleElements) {
  Tree list("(A=(B=1)(C=2)(D=3))");
  Tree one("(A=x)");
  ASSERT_EQ(list.rc, 0u);
  ASSERT_EQ(one.rc, 0u);
  uint32_t n = 9;
  ASSERT_EQ(nlnvnnv(list.root, &n), 0u);
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(nlnvnnv(one.root, &n), 0u);
  EXPECT_EQ(n, 1u);
  nlnvb* e = nullptr;
  ASSERT_EQ(nlnvgin(list.root, 3, &e), 0u);
  EXPECT_EQ(print(e), "(D=3)");
  EXPECT_EQ(nlnvgin(list.root, 4, &e), static_cast<uint32_t>(NLNVE_INDEX));
  ASSERT_EQ(nlnvgin(one.root, 1, &e), 0u);
  EXPECT_EQ(e, one.root);
  EXPECT_EQ(nlnvgin(one.root, 2, &e), static_cast<uint32_t>(NLNVE_INDEX));
  // Index 0 is refused before the node is looked at.
  EXPECT_EQ(nlnvgin(nullptr, 0, &e), static_cast<uint32_t>(NLNVE_INDEX));
  EXPECT_EQ(nlnvgin(nullptr, 1, &e), static_cast<uint32_t>(NLNVE_INVALID));
  EXPECT_EQ(nlnvgin(list.root, 1, nullptr), static_cast<uint32_t>(NLNVE_BADARG));
}

TEST(NvRead, InvalidNodesGive302) {
  Tree t("(A=(B=1))");
  ASSERT_EQ(t.rc, 0u);
  nlnvb* b = t.root->nlnvb_u.nlnvbbndp;
  const char* text;
  uint32_t len;
  nlnvb* e;
  // A hidden node (only ever hidden while renamed) and a node whose marker
  // is gone are both refused by the readers.
  for (uint8_t flag : {static_cast<uint8_t>(NLNVBFHIDDEN), static_cast<uint8_t>(0)}) {
    // Saved so that the second pass starts from an intact node and the fixture later destroys a
    // valid tree.
    const uint8_t flags = b->nlnvbflg;
    const uint8_t magic = b->nlnvbmagic;
    // The value 0 sets no flag; it selects the pass that wipes the marker instead.
    if (flag != 0) {
      b->nlnvbflg |= flag;
    } else {
      b->nlnvbmagic = 0;
    }
    EXPECT_EQ(nlnvgta(b, &text, &len), static_cast<uint32_t>(NLNVE_INVALID));
    EXPECT_EQ(nlnvgtn(b, &text, &len), static_cast<uint32_t>(NLNVE_INVALID));
    EXPECT_EQ(nlnvisa(b), static_cast<uint32_t>(NLNVE_INVALID));
    EXPECT_EQ(nlnvnnv(b, &len), static_cast<uint32_t>(NLNVE_INVALID));
    EXPECT_EQ(nlnvgin(b, 1, &e), static_cast<uint32_t>(NLNVE_INVALID));
    EXPECT_EQ(nlnvszs(b, &len), static_cast<uint32_t>(NLNVE_INVALID));
    if (flag != 0) {
      // The parent no longer has a visible element, and prints without it.
      EXPECT_EQ(nlnvnnv(t.root, &len), static_cast<uint32_t>(NLNVE_NOTFOUND));
      EXPECT_EQ(nlnvgin(t.root, 1, &e), static_cast<uint32_t>(NLNVE_NOTFOUND));
      EXPECT_EQ(print(t.root), "(A=)");
      // Length 2 takes in the NUL, so this asks for the whole name B, which the search skips while
      // the node is hidden.
      EXPECT_EQ(nlnvlkn(t.root, "B", 2), static_cast<uint32_t>(NLNVE_NOTFOUND));
    } else {
      // The refusal also keeps b allocated, which the restoring lines below depend on.
      EXPECT_EQ(nlnvdeb(b), static_cast<uint32_t>(NLNVE_INVALID));
    }
    b->nlnvbflg = flags;
    b->nlnvbmagic = magic;
  }
  EXPECT_EQ(nlnvdeb(nullptr), static_cast<uint32_t>(NLNVE_INVALID));
}

TEST(NvRead, LookForANameInTheSubtree) {
  Tree t("(DESCRIPTION=(ADDRESS_LIST=(ADDRESS=(HOST=h)))(CONNECT_DATA=(SID=x)))");
  ASSERT_EQ(t.rc, 0u);
  // Length 8 is seven letters and the NUL, so ADDRESS_LIST, met first, does not match and the
  // search has to go on to the ADDRESS below it.
  EXPECT_EQ(nlnvlkn(t.root, "ADDRESS", 8), 0u);
  EXPECT_EQ(nlnvlkn(t.root, "address", 8), 0u);
  EXPECT_EQ(nlnvlkn(t.root, "sid", 4), 0u);
  // Without the NUL the length asks for a prefix.
  EXPECT_EQ(nlnvlkn(t.root, "ADDR", 4), 0u);
  // With the NUL counted, ADDR must be a whole name, and no binding has it.
  EXPECT_EQ(nlnvlkn(t.root, "ADDR", 5), static_cast<uint32_t>(NLNVE_NOTFOUND));
  EXPECT_EQ(nlnvlkn(t.root, "PORT", 5), static_cast<uint32_t>(NLNVE_NOTFOUND));
  // A key longer than every stored name reads no byte past a name's NUL.
  const std::string long_key(40, 'H');
  EXPECT_EQ(nlnvlkn(t.root, long_key.c_str(), 41), static_cast<uint32_t>(NLNVE_NOTFOUND));
  EXPECT_EQ(nlnvlkn(t.root, nullptr, 3), static_cast<uint32_t>(NLNVE_BADARG));
}

}  // namespace
