// Editing trees: appending, replacing values and names, and the key-table
// operations of the transport adapters.
#include <gtest/gtest.h>

#include <string>

#include "network/common/nvtree/nvtree.h"
#include "network/common/nvtree/nvtree_support.h"

using nvtest::atom;
using nvtest::find;
using nvtest::print;
using nvtest::Tree;

namespace {

// Parses text into a tree the caller owns.
nlnvb* parse(const std::string& text) {
  nlnvb* root = nullptr;
  nlnvse se;
  EXPECT_EQ(nlnvcrb(text.data(), static_cast<uint32_t>(text.size()), &root, &se), 0u) << text;
  return root;
}

TEST(NvAppend, AFreeRootIsTakenOver) {
  Tree t("(A=(B=1))");
  ASSERT_EQ(t.rc, 0u);
  nlnvb* item = parse("(C=(D=2))");
  ASSERT_EQ(nlnvibb(item, t.root), 0u);
  EXPECT_EQ(print(t.root), "(A=(B=1)(C=(D=2)))");
  nlnvb* second = nullptr;
  ASSERT_EQ(nlnvgin(t.root, 2, &second), 0u);
  EXPECT_EQ(second, item);
  EXPECT_EQ(item->nlnvbparp, t.root->nlnvb_u.nlnvbbndp);
  EXPECT_EQ(item->nlnvbflg & NLNVBFFIRST, 0);
}

TEST(NvAppend, ALinkedItemIsCopied) {
  Tree from("(X=(Y=1)(Z=2))");
  Tree to("(A=(B=1))");
  ASSERT_EQ(from.rc, 0u);
  ASSERT_EQ(to.rc, 0u);
  nlnvb* z = find(from.root, "X/Z");
  ASSERT_EQ(nlnvibb(z, to.root), 0u);
  EXPECT_EQ(print(to.root), "(A=(B=1)(Z=2))");
  EXPECT_EQ(print(from.root), "(X=(Y=1)(Z=2))");
  EXPECT_NE(find(to.root, "A/Z"), z);
}

TEST(NvAppend, AppendingATreeToItselfAppendsACopy) {
  Tree t("(A=(B=1))");
  ASSERT_EQ(t.rc, 0u);
  ASSERT_EQ(nlnvibb(t.root, t.root), 0u);
  EXPECT_EQ(print(t.root), "(A=(B=1)(A=(B=1)))");
  // A root appended below one of its own elements: a copy too.
  nlnvb* inner = find(t.root, "A/A");
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(nlnvibb(t.root, inner), 0u);
  EXPECT_EQ(print(t.root), "(A=(B=1)(A=(B=1)(A=(B=1)(A=(B=1)))))");
}

TEST(NvAppend, RefusedAppends) {
  Tree t("(A=(B=1))");
  ASSERT_EQ(t.rc, 0u);
  Tree item("(C=2)");
  ASSERT_EQ(item.rc, 0u);
  EXPECT_EQ(nlnvibb(item.root, find(t.root, "A/B")), static_cast<uint32_t>(NLNVE_ATOMTARGET));
  EXPECT_EQ(nlnvibb(nullptr, t.root), static_cast<uint32_t>(NLNVE_INVALID));
  EXPECT_EQ(nlnvibb(item.root, nullptr), static_cast<uint32_t>(NLNVE_INVALID));
  // A linked item whose copy does not parse is not appended.
  Tree odd("(X=(Y=\"a)b\"))");
  ASSERT_EQ(odd.rc, 0u);
  EXPECT_EQ(nlnvibb(find(odd.root, "X/Y"), t.root), static_cast<uint32_t>(NLNVE_BADCOPY));
  EXPECT_EQ(print(t.root), "(A=(B=1))");
}

TEST(NvUpdate, AtomValue) {
  Tree t("(A=(B=(C=1)))");
  ASSERT_EQ(t.rc, 0u);
  // A list value is replaced (and freed) by the atom.
  ASSERT_EQ(nlnvuva(find(t.root, "A/B"), "new value", 9), 0u);
  EXPECT_EQ(print(t.root), "(A=(B=new value))");
  ASSERT_EQ(nlnvuva(find(t.root, "A/B"), "x", 1), 0u);
  EXPECT_EQ(atom(find(t.root, "A/B")), "x");
  EXPECT_EQ(nlnvuva(t.root, nullptr, 1), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvuva(t.root, "x", 0), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvuva(nullptr, "x", 1), static_cast<uint32_t>(NLNVE_INVALID));
}

TEST(NvUpdate, ListValue) {
  Tree t("(A=(B=1))");
  ASSERT_EQ(t.rc, 0u);
  nlnvb* value = parse("(C=(D=2)(E=3))");
  nlnvb* b = find(t.root, "A/B");
  // The atom of B gives way to the list that begins with C.
  ASSERT_EQ(nlnvuvb(b, value), 0u);
  EXPECT_EQ(print(t.root), "(A=(B=(C=(D=2)(E=3))))");
  EXPECT_EQ(value->nlnvbparp, b);
  EXPECT_EQ(value->nlnvbflg & NLNVBFFIRST, NLNVBFFIRST);
  EXPECT_EQ(nlnvisa(b), static_cast<uint32_t>(NLNVE_NOTATOM));
  // A list value replaced by another: the old one is freed.
  ASSERT_EQ(nlnvuvb(t.root, parse("(Z=9)")), 0u);
  EXPECT_EQ(print(t.root), "(A=(Z=9))");
}

TEST(NvUpdate, ListValueFromItsOwnTreeIsRefused) {
  Tree t("(A=(B=(C=1))(D=2))");
  ASSERT_EQ(t.rc, 0u);
  nlnvb* b = find(t.root, "A/B");
  nlnvb* c = find(t.root, "A/B/C");
  // B's own element would be freed with B's old value; the root below B
  // would make the tree hold itself; a sibling would be owned twice.
  EXPECT_EQ(nlnvuvb(b, c), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvuvb(b, t.root), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvuvb(b, find(t.root, "A/D")), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvuvb(b, b), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(print(t.root), "(A=(B=(C=1))(D=2))");
  EXPECT_EQ(nlnvuvb(nullptr, b), static_cast<uint32_t>(NLNVE_INVALID));
  EXPECT_EQ(nlnvuvb(b, nullptr), static_cast<uint32_t>(NLNVE_INVALID));
}

TEST(NvUpdate, Name) {
  Tree t("(A=(B=1))");
  ASSERT_EQ(t.rc, 0u);
  ASSERT_EQ(nlnvunm(find(t.root, "A/B"), "LONGER_NAME", 11), 0u);
  EXPECT_EQ(print(t.root), "(A=(LONGER_NAME=1))");
  EXPECT_EQ(find(t.root, "A/longer_name")->nlnvbflg, NLNVBFATOM | NLNVBFFIRST);
  EXPECT_EQ(nlnvunm(t.root, nullptr, 1), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvunm(t.root, "x", 0), static_cast<uint32_t>(NLNVE_BADARG));
  EXPECT_EQ(nlnvunm(nullptr, "x", 1), static_cast<uint32_t>(NLNVE_INVALID));
  // An empty name is replaced without leaking its one-byte text.
  Tree empty("(=x)");
  ASSERT_EQ(empty.rc, 0u);
  ASSERT_EQ(nlnvunm(empty.root, "N", 1), 0u);
  EXPECT_EQ(print(empty.root), "(N=x)");
}

const char* const kAddressKeys[] = {"PROTOCOL:PRO", "HOST", "PORT:P", "ARGS:ARGUMENTS:ARG",
                                    nullptr};

TEST(NvKeys, ValuesByKey) {
  Tree t("(ADDRESS=(PRO=tcp)(HOST='h')(port=1)(ARGUMENTS=(X=1))(P=2)(OTHER=o))");
  ASSERT_EQ(t.rc, 0u);
  const char* values[4] = {"?", "?", "?", "?"};
  uint32_t lengths[4] = {9, 9, 9, 9};
  ASSERT_EQ(nlnvlet(t.root, kAddressKeys, values, lengths), 0u);
  EXPECT_EQ(std::string(values[0], lengths[0]), "tcp");
  // The single quotes are stripped.
  EXPECT_EQ(std::string(values[1], lengths[1]), "h");
  // A later element overrides an earlier one.
  EXPECT_EQ(std::string(values[2], lengths[2]), "2");
  // A list value is passed over.
  EXPECT_EQ(values[3], nullptr);
  EXPECT_EQ(lengths[3], 0u);
  // An invalid node: every field cleared, and the count's error.
  EXPECT_EQ(nlnvlet(nullptr, kAddressKeys, values, lengths), static_cast<uint32_t>(NLNVE_INVALID));
  EXPECT_EQ(values[0], nullptr);
  EXPECT_EQ(lengths[2], 0u);
  char name[8];
  uint32_t len;
  EXPECT_EQ(nlnvcet(nullptr, kAddressKeys, nullptr, name, 7, &len),
            static_cast<uint32_t>(NLNVE_INVALID));
}

TEST(NvKeys, QuotesStrippedFromValues) {
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"(HOST='x')", "x"},
      {"(HOST=\"'x\")", "x"},
      {"(HOST=x')", "x'"},
      {"(HOST=\"'\")", ""},
      {"(HOST='')", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Tree t(c.text);
    ASSERT_EQ(t.rc, 0u);
    // An atom binding is its own only element.
    const char* values[4];
    uint32_t lengths[4];
    ASSERT_EQ(nlnvlet(t.root, kAddressKeys, values, lengths), 0u);
    ASSERT_NE(values[1], nullptr);
    EXPECT_EQ(std::string(values[1], lengths[1]), c.value);
  }
}

TEST(NvKeys, UnknownElementsAreReported) {
  const char* const extra[] = {"SDU", nullptr};
  char name[8];
  uint32_t len = 77;
  {
    Tree t("(ADDRESS=(PROTOCOL=tcp)(SDU=1)(PORT=1))");
    ASSERT_EQ(t.rc, 0u);
    EXPECT_EQ(nlnvcet(t.root, kAddressKeys, extra, name, sizeof name - 1, &len), 0u);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(nlnvcet(t.root, kAddressKeys, nullptr, name, sizeof name - 1, &len),
              static_cast<uint32_t>(NLNVE_UNKNOWNKEY));
    EXPECT_STREQ(name, "SDU");
    EXPECT_EQ(len, 3u);
  }
  {
    // Not only the last element is tested.
    Tree t("(ADDRESS=(FOO=1)(PROTOCOL=tcp))");
    ASSERT_EQ(t.rc, 0u);
    EXPECT_EQ(nlnvcet(t.root, kAddressKeys, extra, name, sizeof name - 1, &len),
              static_cast<uint32_t>(NLNVE_UNKNOWNKEY));
    EXPECT_STREQ(name, "FOO");
  }
  {
    // A name longer than the buffer is reported without being copied.
    Tree t("(ADDRESS=(PROTOCOL=tcp)(VERY_LONG_NAME=1))");
    ASSERT_EQ(t.rc, 0u);
    EXPECT_EQ(nlnvcet(t.root, kAddressKeys, extra, name, sizeof name - 1, &len),
              static_cast<uint32_t>(NLNVE_UNKNOWNKEY));
    EXPECT_EQ(len, 0u);
    EXPECT_STREQ(name, "");
  }
}

TEST(NvKeys, ElementsFromValues) {
  Tree t("(ADDRESS=(PROTOCOL=tcp))");
  ASSERT_EQ(t.rc, 0u);
  const char* const keys[] = {"/HOST:H", "PORT", "SDU", nullptr};
  const char* values[] = {"db.example", "", "8192"};
  const uint32_t lengths[] = {10, 0, 4};
  ASSERT_EQ(nlnviet(t.root, keys, values, lengths), 0u);
  EXPECT_EQ(print(t.root), "(ADDRESS=(PROTOCOL=tcp)(HOST=db.example)(SDU=8192))");
  // A value that does not make a binding stops the run with its code.
  const char* bad[] = {"x)(Y=1", "", ""};
  const uint32_t badlen[] = {6, 0, 0};
  EXPECT_EQ(nlnviet(t.root, keys, bad, badlen), static_cast<uint32_t>(NLNVE_PARSE));
  EXPECT_EQ(print(t.root), "(ADDRESS=(PROTOCOL=tcp)(HOST=db.example)(SDU=8192))");
  Tree one("(A=x)");
  ASSERT_EQ(one.rc, 0u);
  EXPECT_EQ(nlnviet(one.root, keys, values, lengths), static_cast<uint32_t>(NLNVE_ATOMTARGET));
  const uint32_t none[] = {0, 0, 0};
  EXPECT_EQ(nlnviet(nullptr, keys, values, none), static_cast<uint32_t>(NLNVE_INVALID));
}

}  // namespace
