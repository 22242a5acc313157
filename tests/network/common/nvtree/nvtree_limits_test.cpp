// Texts from peers: nesting beyond the bound is refused instead of running
// the stack out, long lists cost no stack, and every allocation failure
// leaves no partial tree and no leak.
#include <gtest/gtest.h>

#include <string>

#include "core/os/os_alloc.h"
#include "network/common/nvtree/nvtree.h"
#include "network/common/nvtree/nvtree_support.h"

using nvtest::find;
using nvtest::print;
using nvtest::Tree;

namespace {

// depth bindings, each holding the next: (N=(N=...(N=x)...)).
std::string nested(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += "(N=";
  text += "x";
  text.append(depth, ')');
  return text;
}

TEST(NvLimits, NestingUpToTheBoundParsesPrintsAndCopies) {
  const std::string text = nested(NLNV_MAX_DEPTH);
  Tree t(text);
  ASSERT_EQ(t.rc, 0u);
  EXPECT_EQ(print(t.root), text);
  nlnvb* copy = nullptr;
  ASSERT_EQ(nlnvcpb(t.root, &copy), 0u);
  EXPECT_EQ(print(copy), text);
  nlnvdeb(copy);
  std::string path = "N";
  for (int i = 1; i < NLNV_MAX_DEPTH; ++i) path += "/N";
  EXPECT_EQ(nvtest::atom(find(t.root, path)), "x");
}

TEST(NvLimits, DeeperNestingGives303) {
  for (size_t depth : {static_cast<size_t>(NLNV_MAX_DEPTH) + 1, static_cast<size_t>(100000)}) {
    SCOPED_TRACE(depth);
    Tree t(nested(depth));
    EXPECT_EQ(t.rc, static_cast<uint32_t>(NLNVE_PARSE));
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.se.nlnvsecode, NLNVE_DEEP);
    // Refused at the "(" that opens the binding one level too deep.
    EXPECT_EQ(t.se.nlnvseposn, 3u * NLNV_MAX_DEPTH);
  }
  // Unbalanced as well as deep: still refused by depth, no crash.
  std::string open_text;
  for (int i = 0; i < 1000000; ++i) open_text += "(N=";
  Tree open(open_text);
  EXPECT_EQ(open.rc, static_cast<uint32_t>(NLNVE_PARSE));
  EXPECT_EQ(open.se.nlnvsecode, NLNVE_DEEP);
}

TEST(NvLimits, EditsDoNotNestBeyondTheBound) {
  const int half = NLNV_MAX_DEPTH / 2;
  // A target at level half + 1 and an item spanning half levels fit...
  {
    Tree t("(R=" + nested(static_cast<size_t>(half)) + ")");
    ASSERT_EQ(t.rc, 0u);
    std::string path = "R";
    for (int i = 0; i < half - 1; ++i) path += "/N";
    nlnvb* target = find(t.root, path);
    ASSERT_NE(target, nullptr);
    Tree item(nested(static_cast<size_t>(half)));
    ASSERT_EQ(item.rc, 0u);
    ASSERT_EQ(nlnvibb(item.root, target), 0u);
    item.root = nullptr;  // the tree owns it now
  }
  // ...one level more does not, and nothing changes.
  Tree t("(R=" + nested(static_cast<size_t>(half)) + ")");
  ASSERT_EQ(t.rc, 0u);
  std::string path = "R";
  for (int i = 0; i < half - 1; ++i) path += "/N";
  nlnvb* target = find(t.root, path);
  const std::string before = print(t.root);
  Tree item(nested(static_cast<size_t>(half) + 1));
  ASSERT_EQ(item.rc, 0u);
  EXPECT_EQ(nlnvibb(item.root, target), static_cast<uint32_t>(NLNVE_PARSE));
  EXPECT_EQ(item.root->nlnvbparp, nullptr);
  // Appending a linked binding (through a copy), or making the deep tree a
  // value, is refused the same way.
  Tree deeper(nested(static_cast<size_t>(half) + 2));
  ASSERT_EQ(deeper.rc, 0u);
  EXPECT_EQ(nlnvibb(find(deeper.root, "N/N"), target), static_cast<uint32_t>(NLNVE_PARSE));
  EXPECT_EQ(nlnvuvb(target, item.root), static_cast<uint32_t>(NLNVE_PARSE));
  EXPECT_EQ(item.root->nlnvbparp, nullptr);
  nlnvse se;
  const std::string deep_text = nested(static_cast<size_t>(half) + 1);
  EXPECT_EQ(nlnvibp(t.root, path.data(), static_cast<uint32_t>(path.size()), deep_text.data(),
                    static_cast<uint32_t>(deep_text.size()), &se),
            static_cast<uint32_t>(NLNVE_PARSE));
  EXPECT_EQ(print(t.root), before);
  // Appending a tree below itself again and again stops at the bound.
  Tree grow("(A=(B=1))");
  ASSERT_EQ(grow.rc, 0u);
  nlnvb* at = grow.root;
  uint32_t rc = 0;
  int rounds = 0;
  while (rc == 0 && rounds++ < NLNV_MAX_DEPTH) {
    rc = nlnvibb(grow.root, at);
    uint32_t n = 0;
    if (rc == 0 && nlnvnnv(at, &n) == 0) nlnvgin(at, n, &at);
  }
  EXPECT_EQ(rc, static_cast<uint32_t>(NLNVE_PARSE));
}

TEST(NvLimits, LongListsUseNoStackPerElement) {
  const size_t count = 100000;
  std::string text = "(L=";
  for (size_t i = 0; i < count; ++i) text += "(E=1)";
  text += ")";
  Tree t(text);
  ASSERT_EQ(t.rc, 0u);
  uint32_t n = 0;
  ASSERT_EQ(nlnvnnv(t.root, &n), 0u);
  EXPECT_EQ(n, count);
  EXPECT_EQ(print(t.root), text);
  EXPECT_EQ(nlnvlkn(t.root, "F", 2), static_cast<uint32_t>(NLNVE_NOTFOUND));
  // Destroyed by the fixture: a loop over the elements, not recursion.
}

// Runs op with the n-th allocation failing, for n = 1, 2, ... until op no
// longer meets a failure; op must answer 306 or succeed.
template <typename Op>
void each_allocation_fails(Op op) {
  for (uint32_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    slallocfailnth(n);
    const uint32_t rc = op();
    slallocfailnth(0);
    if (rc == 0) break;
    ASSERT_EQ(rc, static_cast<uint32_t>(NLNVE_NOMEM));
    ASSERT_LT(n, 1000u);
  }
}

TEST(NvLimits, AllocationFailuresLeaveNothingBehind) {
  const std::string text = "(D=(A=(P='tcp')(H=\"h\"))(C=(S=x)))";
  each_allocation_fails([&] {
    nlnvb* root = reinterpret_cast<nlnvb*>(1);
    nlnvse se;
    const uint32_t rc = nlnvcrb(text.data(), static_cast<uint32_t>(text.size()), &root, &se);
    if (rc != 0) {
      EXPECT_EQ(root, nullptr);
    } else {
      nlnvdeb(root);
    }
    return rc;
  });
  Tree t(text);
  ASSERT_EQ(t.rc, 0u);
  const std::string printed = print(t.root);
  each_allocation_fails([&] {
    nlnvb* copy = nullptr;
    const uint32_t rc = nlnvcpb(t.root, &copy);
    if (rc == 0) {
      EXPECT_EQ(print(copy), printed);
      nlnvdeb(copy);
    }
    return rc;
  });
  each_allocation_fails([&] {
    const uint32_t rc = nlnvibb(find(t.root, "D/C"), t.root);
    if (rc != 0) {
      EXPECT_EQ(print(t.root), printed);
    }
    return rc;
  });
  each_allocation_fails([&] {
    nlnvse se;
    return nlnvibp(find(t.root, "D/C"), "C", 1, "(T=1)", 5, &se);
  });
  EXPECT_EQ(print(t.root), "(D=(A=(P='tcp')(H=h))(C=(S=x)(T=1))(C=(S=x)))");
  // Destroying the only element gives its owner an empty atom, which needs
  // memory: a failure leaves the element in place.
  Tree one("(A=(B=1))");
  ASSERT_EQ(one.rc, 0u);
  slallocfailnth(1);
  EXPECT_EQ(nlnvdeb(one.root->nlnvb_u.nlnvbbndp), static_cast<uint32_t>(NLNVE_NOMEM));
  slallocfailnth(0);
  EXPECT_EQ(print(one.root), "(A=(B=1))");
  slallocfailnth(1);
  EXPECT_EQ(nlnvuva(find(one.root, "A/B"), "2", 1), static_cast<uint32_t>(NLNVE_NOMEM));
  EXPECT_EQ(nlnvunm(find(one.root, "A/B"), "C", 1), 0u);  // the failure was spent
  slallocfailnth(1);
  EXPECT_EQ(nlnvunm(find(one.root, "A/C"), "D", 1), static_cast<uint32_t>(NLNVE_NOMEM));
  slallocfailnth(0);
  EXPECT_EQ(print(one.root), "(A=(C=1))");
  const char* const keys[] = {"HOST", nullptr};
  const char* values[] = {"h"};
  const uint32_t lengths[] = {1};
  each_allocation_fails([&] { return nlnviet(one.root, keys, values, lengths); });
  EXPECT_EQ(print(one.root), "(A=(C=1)(HOST=h))");
}

}  // namespace
