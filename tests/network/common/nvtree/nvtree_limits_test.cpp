// Texts from peers: nesting beyond the bound is refused instead of running
// the stack out, long lists cost no stack, and every allocation failure
// leaves no partial tree and no leak.
#include <gtest/gtest.h>

#include <pthread.h>
#include <string.h>

#include <cstdio>
#include <string>
#include <vector>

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

// The deepest tree every recursive walk goes through (parse, print, copy,
// path search, the height and level walks of an append, destroy) on a
// thread whose stack is painted first; the bytes it changed are the most
// stack the walks need. The bound is chosen so that this stays under a
// quarter of an 8 MiB stack (the usual main-thread and thread default) in
// the library as it ships, optimised, leaving the rest to the callers: the
// release preset runs this test for that. Under AddressSanitizer at -O0
// every local of a frame has its own slot between redzones, so the same
// walks take several times the stack, by how the compiler lays the frames
// out (GCC 12 about 460 bytes a level, clang 14 about 1,640): there the
// deepest tree must still leave half of the stack to its callers.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedFrames = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedFrames = true;
#else
constexpr bool kSanitizedFrames = false;
#endif
#else
constexpr bool kSanitizedFrames = false;
#endif
struct StackRun {
  size_t used = 0;
  bool ok = false;
};

void* deepest_walks(void* arg) {
  auto* run = static_cast<StackRun*>(arg);
  const std::string text = nested(NLNV_MAX_DEPTH);
  nlnvb* root = nullptr;
  nlnvse se{};
  if (nlnvcrb(text.data(), static_cast<uint32_t>(text.size()), &root, &se) != 0) return nullptr;
  std::vector<char> out(text.size() + 16);
  uint32_t len = 0;
  bool ok = nlnvcrs(root, out.data(), static_cast<uint32_t>(out.size()), &len) == 0 &&
            std::string(out.data(), len) == text && nlnvszs(root, &len) == 0;
  // A name search over the whole tree that finds nothing.
  ok = ok && nlnvlkn(root, "Q", 1) == NLNVE_NOTFOUND;
  nlnvb* copy = nullptr;
  ok = ok && nlnvcpb(root, &copy) == 0;
  std::string path = "N";
  for (int i = 2; i < NLNV_MAX_DEPTH; ++i) path += "/N";
  nlnvb* above = nullptr;  // the binding just above the deepest
  ok = ok && nlnvfbp(root, path.data(), static_cast<uint32_t>(path.size()), &above, &se) == 0;
  path += "/N";
  nlnvb* leaf = nullptr;
  ok = ok && nlnvfbp(root, path.data(), static_cast<uint32_t>(path.size()), &leaf, &se) == 0;
  // An append that walks the levels above its target and the height of
  // what it adds, and is refused for the levels too many.
  ok = ok && copy != nullptr && nlnvibb(copy, above) == NLNVE_PARSE;
  nlnvdeb(copy);
  nlnvdeb(root);
  run->ok = ok;
  return nullptr;
}

TEST(NvLimits, TheDeepestTreeUsesAQuarterOfAnEightMiBStackAtMost) {
  constexpr size_t kStack = 8u << 20;
  constexpr uint8_t kPaint = 0x5A;
  void* mem = nullptr;
  ASSERT_EQ(posix_memalign(&mem, 1u << 16, kStack), 0);
  memset(mem, kPaint, kStack);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstack(&attr, mem, kStack), 0);
  StackRun run;
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr, deepest_walks, &run), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  // The stack grows down: the lowest changed byte marks the deepest point.
  const auto* bytes = static_cast<const uint8_t*>(mem);
  size_t untouched = 0;
  while (untouched < kStack && bytes[untouched] == kPaint) ++untouched;
  run.used = kStack - untouched;
  free(mem);
  EXPECT_TRUE(run.ok) << "the walks went wrong";
  std::printf("depth %d: %zu bytes of stack, %zu per level\n", NLNV_MAX_DEPTH, run.used,
              run.used / NLNV_MAX_DEPTH);
  EXPECT_LT(run.used, kSanitizedFrames ? kStack / 2 : kStack / 4);
}

TEST(NvLimits, DeeperNestingGives303) {
  for (size_t depth : {static_cast<size_t>(NLNV_MAX_DEPTH) + 1, static_cast<size_t>(100000)}) {
    SCOPED_TRACE(depth);
    Tree t(nested(depth));
    EXPECT_EQ(t.rc, static_cast<uint32_t>(NLNVE_PARSE));
    EXPECT_EQ(t.root, nullptr);
    // Refused at the "(" that opens the binding one level too deep, where
    // the binding above had to end: a ")" was expected.
    EXPECT_EQ(t.se.nlnvsecode, NLNVE_RPAREN);
    EXPECT_EQ(t.se.nlnvseposn, 3u * NLNV_MAX_DEPTH);
  }
  // Unbalanced as well as deep: still refused by depth, no crash.
  std::string open_text;
  for (int i = 0; i < 1000000; ++i) open_text += "(N=";
  Tree open(open_text);
  EXPECT_EQ(open.rc, static_cast<uint32_t>(NLNVE_PARSE));
  EXPECT_EQ(open.se.nlnvsecode, NLNVE_RPAREN);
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
  // Appending a tree below itself again and again stops at the bound. Each
  // round doubles the tree, so it starts a few levels short of the bound.
  Tree grow(nested(static_cast<size_t>(NLNV_MAX_DEPTH) - 8));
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
