#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel/kernel_fixture.h"
#include "kernel/lists/generic_lists.h"

namespace {

using kerneltest::protect;

std::string hex(const void* p) {
  char b[32];
  snprintf(b, sizeof b, "%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return b;
}

class ListTest : public kerneltest::KernelTest {
 protected:
  // A well-formed list of n elements after the head.
  void build(size_t n) {
    nodes.assign(n + 1, kgglk{});
    const size_t all = nodes.size();
    for (size_t i = 0; i < all; i++) {
      nodes[i].kgglknxt = &nodes[(i + 1) % all];
      nodes[i].kgglkprv = &nodes[(i + all - 1) % all];
    }
  }
  kgglk* head() { return &nodes[0]; }
  // Forward order from the head, checking every back link.
  std::vector<kgglk*> order(kgglk* h) {
    std::vector<kgglk*> out;
    for (kgglk* l = h->kgglknxt; l != h; l = l->kgglknxt) {
      EXPECT_EQ(l->kgglknxt->kgglkprv, l);
      out.push_back(l);
      if (out.size() > 100) break;
    }
    EXPECT_EQ(h->kgglknxt->kgglkprv, h);
    return out;
  }
  std::vector<kgglk> nodes;
};

TEST_F(ListTest, MembershipAndTheEmptyList) {
  kgglk empty, other;
  kgglkini(&empty);
  EXPECT_EQ(kggchk(ctx, &empty, &other), 0);
  EXPECT_EQ(kggchk(ctx, &empty, &empty), 1);
  build(3);
  EXPECT_EQ(kggchk(ctx, head(), &nodes[2]), 1);
  EXPECT_EQ(kggchk(ctx, head(), head()), 1);
  EXPECT_EQ(kggchk(ctx, head(), &other), 0);
  EXPECT_EQ(seen.out, "");
}

TEST_F(ListTest, HalfInsertionIsRepaired) {
  // x goes between 1 and 2; the store of 2's back link never happened.
  for (bool event : {false, true}) {
    build(3);
    kgglk x;
    x.kgglknxt = &nodes[2];
    x.kgglkprv = &nodes[1];
    nodes[1].kgglknxt = &x;
    vec.kgsfvslt[KGSF_LISTEVT].kgsfvnum = 10020;
    if (event) seen.levels[10020] = 1;
    seen.out.clear();
    EXPECT_EQ(kggchk(ctx, head(), &x), 1);
    EXPECT_EQ(nodes[2].kgglkprv, &x);
    EXPECT_EQ(order(head()), (std::vector<kgglk*>{&nodes[1], &x, &nodes[2], &nodes[3]}));
    const std::string msg = "KGG: partial link " + std::to_string(reinterpret_cast<uintptr_t>(&x)) +
                            " restored to list " + std::to_string(reinterpret_cast<uintptr_t>(head())) + "\n";
    EXPECT_EQ(seen.out, event ? msg : "");
  }
}

TEST_F(ListTest, BrokenListsAreDumpedAndRaised) {
  // 1100: a back link points elsewhere and the given link is not at fault.
  build(3);
  kgglk outsider;
  nodes[2].kgglkprv = &outsider;
  EXPECT_NE(protect(ctx, [&] { kggchk(ctx, head(), &outsider); }), 0);
  EXPECT_EQ(code(), KGG_E_BROKEN);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(head()));
  EXPECT_EQ(num_item(3), reinterpret_cast<uintptr_t>(&nodes[1]));
  const std::string& out = seen.out;
  EXPECT_EQ(out.rfind("Badly formed linked list (header=" + hex(head()) + ", link=" + hex(&outsider) + "):\n", 0), 0u);
  for (int i = 0; i < 4; i++) {
    const std::string line = "Dump of memory around link " + hex(&nodes[i]) + " [" + hex(nodes[i].kgglknxt) + "," +
                             hex(nodes[i].kgglkprv) + "] :\n";
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  EXPECT_NE(out.find("End of list.\n"), std::string::npos);
  // The given link was not met, so it is dumped after the list.
  EXPECT_GT(out.rfind("Dump of memory around link " + hex(&outsider)), out.find("End of list.\n"));

  // 1101: the given link's successor points back neither to it nor to
  // its predecessor.
  build(3);
  kgglk x;
  x.kgglknxt = &nodes[2];
  x.kgglkprv = &nodes[1];
  nodes[1].kgglknxt = &x;
  nodes[2].kgglkprv = &outsider;
  seen.out.clear();
  EXPECT_NE(protect(ctx, [&] { kggchk(ctx, head(), &x); }), 0);
  EXPECT_EQ(code(), KGG_E_BADPREV);
  EXPECT_EQ(num_item(3), reinterpret_cast<uintptr_t>(&x));
  EXPECT_EQ(seen.out.find("Dump of memory around link " + hex(&x)),
            seen.out.rfind("Dump of memory around link " + hex(&x)));
}

TEST_F(ListTest, DumpStopsAtUnreadableLinksAndForeignRings) {
  const long page = sysconf(_SC_PAGESIZE);
  void* hole = mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(hole, MAP_FAILED);
  // The check stops at 1; the dump walks on to 2, whose next link points
  // into memory that cannot be read.
  build(3);
  kgglk outsider;
  nodes[2].kgglkprv = &outsider;
  nodes[2].kgglknxt = static_cast<kgglk*>(hole);
  EXPECT_NE(protect(ctx, [&] { kggchk(ctx, head(), head()); }), 0);
  EXPECT_NE(seen.out.find("Dump of memory around link " + hex(hole) + " : <unaccessible memory!>\nDump aborted by bad link.\n"),
            std::string::npos);
  EXPECT_EQ(seen.out.find("End of list."), std::string::npos);
  munmap(hole, static_cast<size_t>(page));

  // A ring that never comes back to the head ends the dump too.
  build(4);
  nodes[4].kgglknxt = &nodes[2];
  seen.out.clear();
  EXPECT_NE(protect(ctx, [&] { kggchk(ctx, head(), head()); }), 0);
  EXPECT_EQ(code(), KGG_E_BROKEN);
  EXPECT_NE(seen.out.find("Dump aborted by bad link.\n"), std::string::npos);
}

TEST_F(ListTest, LinkDumpForms) {
  kgglk l;
  l.kgglknxt = reinterpret_cast<kgglk*>(0x1234);
  l.kgglkprv = reinterpret_cast<kgglk*>(0xabcdef);
  kggdml(ctx, &l, 1);
  kggdml(ctx, &l, 0);
  EXPECT_EQ(seen.out, "[00001234,00abcdef][1234,abcdef]");
}

TEST_F(ListTest, SpliceAndItsCompletionAfterEveryStep) {
  // A ring r1-r2-r3 goes in front of element 2 of a list of 3. The stores
  // of the splice, in order; an interruption after k of them leaves step k.
  for (int32_t done = 0; done <= 4; done++) {
    build(3);
    kgglk r[3];
    for (int i = 0; i < 3; i++) {
      r[i].kgglknxt = &r[(i + 1) % 3];
      r[i].kgglkprv = &r[(i + 2) % 3];
    }
    kgglk* x = &nodes[2];
    kgglk* p = x->kgglkprv;
    kgglk* q = r[0].kgglkprv;
    if (done >= 1) p->kgglknxt = &r[0];
    if (done >= 2) x->kgglkprv = q;
    if (done >= 3) q->kgglknxt = x;
    if (done >= 4) r[0].kgglkprv = p;
    // Step 0 with nothing stored: the ring is not reachable yet.
    kggsrc(ctx, &r[0], x, done == 0 ? nullptr : p, done);
    EXPECT_EQ(order(head()), (std::vector<kgglk*>{&nodes[1], &r[0], &r[1], &r[2], &nodes[2], &nodes[3]}))
        << "after step " << done;
    // Completing a finished splice (step 0) changes nothing.
    kggsrc(ctx, &r[0], x, nullptr, 0);
    EXPECT_EQ(order(head()).size(), 6u);
  }

  build(2);
  kgglk r;
  kgglkini(&r);
  kgglk* saved = nullptr;
  int32_t step = -1;
  kggibr(&r, &nodes[2], &saved, &step);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(saved, &nodes[1]);
  EXPECT_EQ(order(head()), (std::vector<kgglk*>{&nodes[1], &r, &nodes[2]}));
  // Without a step cell the splice records nothing.
  kgglk r2;
  kgglkini(&r2);
  kggibr(&r2, head(), nullptr, nullptr);
  EXPECT_EQ(order(head()), (std::vector<kgglk*>{&nodes[1], &r, &nodes[2], &r2}));

  EXPECT_NE(protect(ctx, [&] { kggsrc(ctx, &r, &nodes[2], nullptr, 5); }), 0);
  EXPECT_EQ(text_item(1), "kggsrc1");
  EXPECT_EQ(num_item(2), 5u);
}

}  // namespace
