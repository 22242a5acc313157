/*
 * Checks how state objects are linked under owners, deleted and dumped, using types whose
 * operations record their calls. The fixture installs the type table before it links a root
 * container, because linking looks up there whether an owner is a container. Each test hangs
 * objects below that root and lets the walks call back through the table; both kinds of operation
 * end in the same two recording functions. The call list, the refusal list and the context pointer
 * are globals, since some operations receive no context, and the fixture resets them before each
 * test.
 */
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "kernel/kernel_fixture.h"
#include "kernel/stateobj/state_objects.h"

namespace {

using kerneltest::protect;

// What the types' operations saw.
std::vector<std::string> calls;
// Objects whose delete refuses.
kgsmp* generic_ctx = nullptr;
// Matched by address. An object listed here answers 0 to its deletion and stays linked, which also
// keeps a descending container above it alive.
std::vector<kgsso*> keep;

std::string name(kgsso* o) {
  char b[32];
  snprintf(b, sizeof b, "%p", static_cast<void*>(o));
  return b;
}

// The call is recorded before the refusal is decided, so refused deletions show up too. Otherwise
// the object unlinks itself and answers 1; the walk must therefore not rely on its link
// afterwards.
int leaf_delete(kgsso* o, void* arg) {
  calls.push_back("del " + name(o) + " " + std::to_string(reinterpret_cast<uintptr_t>(arg)));
  for (kgsso* k : keep) {
    if (k == o) return 0;
  }
  kgssrm(generic_ctx, o);
  return 1;
}
void leaf_dump(kgsso* o, int32_t depth) { calls.push_back("dmp " + name(o) + " " + std::to_string(depth)); }

// Per-type operations get no context; the walk that calls them lends its own.
int leaf_type_delete(kgsso* o, void* arg) {
  EXPECT_EQ(kgsscx(), generic_ctx);
  return leaf_delete(o, arg);
}
void leaf_type_dump(kgsso* o, int32_t depth) {
  EXPECT_EQ(kgsscx(), generic_ctx);
  leaf_dump(o, depth);
}

int box_delete(kgsmp* ctx, kgsso* o, void* arg) {
  EXPECT_EQ(ctx, generic_ctx);
  return leaf_delete(o, arg);
}
void box_dump(kgsmp* ctx, kgsso* o, int32_t depth) {
  EXPECT_EQ(ctx, generic_ctx);
  leaf_dump(o, depth);
}

const kgssx leaf_ops = {leaf_type_delete, leaf_type_dump, nullptr};
const kgssg box_ops = {box_delete, box_dump, nullptr};

// These values are positions in the table below, so the order of both has to stay the same.
enum { kRoot = 0, kLeaf = 1, kBox = 2, kFlatBox = 3 };
const kgssd types[] = {
    {nullptr, &box_ops, "root", KGSSD_CONTAINER, sizeof(kgssp)},
    {&leaf_ops, nullptr, "leaf", 0, sizeof(kgsso)},
    {nullptr, &box_ops, "box", KGSSD_CONTAINER | KGSSD_DESCEND, sizeof(kgssp)},
    {nullptr, &box_ops, "flat box", KGSSD_CONTAINER, sizeof(kgssp)},
};

class StateObjectTest : public kerneltest::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    vec.kgsfvslt[KGSF_SOTYPES].kgsfvptr = types;
    vec.kgsfvslt[KGSF_SOSVC].kgsfvnum = 16;
    ctx->kgsupg[0] = journal_area;
    generic_ctx = ctx;
    calls.clear();
    keep.clear();
    kgssad(ctx, kRoot, &root.kgsspobj, nullptr);
    // Linking leaves the flags at zero, and the walks skip an owner that is not marked INIT, so
    // the mark is set by hand afterwards.
    root.kgsspobj.kgssoflg = KGSSO_INIT;
  }
  // The offset 16 has to agree with the number stored in the KGSF_SOSVC slot.
  kgssr* journal() { return reinterpret_cast<kgssr*>(journal_area + 16); }
  // The list is circular and ends at its head. Each link sits inside its object, so subtracting
  // the member's offset gives the object.
  std::vector<kgsso*> children(kgssp* c) {
    std::vector<kgsso*> out;
    for (kgglk* l = c->kgsspchl.kgglknxt; l != &c->kgsspchl; l = l->kgglknxt) {
      out.push_back(reinterpret_cast<kgsso*>(reinterpret_cast<char*>(l) - offsetof(kgsso, kgssolnk)));
    }
    return out;
  }
  alignas(16) char journal_area[16 + sizeof(kgssr)] = {};
  kgssp root{};
};

TEST_F(StateObjectTest, LinkingUnderAnOwner) {
  kgsso a, b;
  kgssp box;
  kgssad(ctx, kLeaf, &a, &root.kgsspobj);
  kgssad(ctx, kBox, &box.kgsspobj, &root.kgsspobj);
  kgssad(ctx, kLeaf, &b, &box.kgsspobj);
  // New objects go to the front, so the box linked last comes first.
  EXPECT_EQ(children(&root), (std::vector<kgsso*>{&box.kgsspobj, &a}));
  EXPECT_EQ(children(&box), (std::vector<kgsso*>{&b}));
  EXPECT_EQ(a.kgssoown, &root.kgsspobj);
  EXPECT_EQ(a.kgssotyp, kLeaf);
  EXPECT_EQ(a.kgssoflg, 0);
  EXPECT_EQ(kggchk(ctx, &root.kgsspchl, &a.kgssolnk), 1);
  // The journal has to be empty again once an operation is complete.
  EXPECT_EQ(journal()->kgssrobj, nullptr);
  EXPECT_EQ(journal()->kgssrdst, nullptr);

  kgssrm(ctx, &a);
  EXPECT_EQ(a.kgssoown, nullptr);
  EXPECT_EQ(a.kgssolnk.kgglknxt, &a.kgssolnk);
  EXPECT_EQ(a.kgssolnk.kgglkprv, &a.kgssolnk);
  EXPECT_EQ(children(&root), (std::vector<kgsso*>{&box.kgsspobj}));
  EXPECT_EQ(journal()->kgssrsrc, nullptr);

  // Only a container can own objects.
  kgsso c;
  EXPECT_NE(protect(ctx, [&] { kgssad(ctx, kLeaf, &c, &b); }), 0);
  EXPECT_EQ(code(), KGSS_E_OWNER);
  EXPECT_EQ(num_item(2), reinterpret_cast<uintptr_t>(&b));
  // Without a type table nothing is a container.
  vec.kgsfvslt[KGSF_SOTYPES].kgsfvptr = nullptr;
  EXPECT_NE(protect(ctx, [&] { kgssad(ctx, kLeaf, &c, &root.kgsspobj); }), 0);
  EXPECT_EQ(code(), KGSS_E_OWNER);
}

TEST_F(StateObjectTest, DeletingChildren) {
  kgsso a, b, inner1, inner2;
  kgssp box, flat;
  kgssad(ctx, kLeaf, &a, &root.kgsspobj);
  kgssad(ctx, kBox, &box.kgsspobj, &root.kgsspobj);
  kgssad(ctx, kLeaf, &inner1, &box.kgsspobj);
  kgssad(ctx, kLeaf, &inner2, &box.kgsspobj);
  kgssad(ctx, kFlatBox, &flat.kgsspobj, &root.kgsspobj);
  kgssad(ctx, kLeaf, &b, &flat.kgsspobj);
  box.kgsspobj.kgssoflg = KGSSO_INIT;
  flat.kgsspobj.kgssoflg = KGSSO_INIT;

  // An object that is not "INIT" deletes nothing and answers 1.
  root.kgsspobj.kgssoflg = 0;
  EXPECT_EQ(kgssdh(ctx, &root.kgsspobj, nullptr), 1);
  EXPECT_TRUE(calls.empty());
  root.kgsspobj.kgssoflg = KGSSO_INIT;
  EXPECT_EQ(kgssdh(ctx, &a, nullptr), 1) << "a leaf has no children";

  // The descending box keeps a child, so it stays; the flat box is
  // deleted whole without looking inside.
  keep.push_back(&inner2);
  void* arg = reinterpret_cast<void*>(7);
  // The walk meets flat, inner2, inner1 and a. The box is never asked, because inner2 refused, and
  // that makes the answer 0; b goes unmentioned because flat isn't descended into.
  EXPECT_EQ(kgssdh(ctx, &root.kgsspobj, arg), 0);
  EXPECT_EQ(children(&root), (std::vector<kgsso*>{&box.kgsspobj}));
  EXPECT_EQ(children(&box), (std::vector<kgsso*>{&inner2}));
  EXPECT_EQ(calls, (std::vector<std::string>{"del " + name(&flat.kgsspobj) + " 7", "del " + name(&inner2) + " 7",
                                             "del " + name(&inner1) + " 7", "del " + name(&a) + " 7"}));
  keep.clear();
  EXPECT_EQ(kgssdh(ctx, &root.kgsspobj, arg), 1);
  EXPECT_TRUE(children(&root).empty());
}

TEST_F(StateObjectTest, Dumps) {
  kgsso a, inner;
  kgssp box;
  kgssad(ctx, kLeaf, &a, &root.kgsspobj);
  kgssad(ctx, kBox, &box.kgsspobj, &root.kgsspobj);
  kgssad(ctx, kLeaf, &inner, &box.kgsspobj);
  box.kgsspobj.kgssoflg = KGSSO_INIT;
  // Depth grows by one per level: children of the root are dumped at 2 and the box's child at 3.
  kgssdi(ctx, &root.kgsspobj, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"dmp " + name(&box.kgsspobj) + " 2", "dmp " + name(&inner) + " 3",
                                             "dmp " + name(&a) + " 2"}));
  calls.clear();
  kgssdi(ctx, &root.kgsspobj, -1);
  root.kgsspobj.kgssoflg = 0;
  kgssdi(ctx, &root.kgsspobj, 0);
  EXPECT_TRUE(calls.empty());

  a.kgssoflg = KGSSO_INIT | KGSSO_CLN | 0x30;
  // Depth 3 indents by six blanks, two per level, while a negative depth indents by none. Flag
  // bits without a name, here 0x30, are printed in hex.
  kgssdc(ctx, &a, 3);
  char line[160];
  snprintf(line, sizeof line, "      SO: %lx, type: 1, owner: %lx, flag: INIT/-/CLN/0x30\n",
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&a)),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&root)));
  EXPECT_EQ(seen.out, "      ----------------------------------------\n" + std::string(line));
  seen.out.clear();
  box.kgsspobj.kgssoflg = KGSSO_FLST;
  kgssdc(ctx, &box.kgsspobj, -2);
  EXPECT_EQ(seen.out.rfind("----------------------------------------\nSO: ", 0), 0u);
  EXPECT_NE(seen.out.find("flag: -/FLST/-/0x00\n"), std::string::npos);
}

}  // namespace
