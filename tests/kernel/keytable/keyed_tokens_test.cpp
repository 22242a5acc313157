// Keyed token tables: generated and chosen keys, slots, lookup, deletion,
// slot clearing and the misuse errors.
#include "kernel/keytable/keyed_tokens.h"

#include "kernel/kernel_fixture.h"

namespace {

using kerneltest::KernelTest;
using kerneltest::protect;

// Tests on a table call open() first, which fills cx and hd, and finish with close(). SlotsRunOut
// builds its own tables instead and leaves both members null.
class KeyedTokens : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    uint32_t sw2 = 0;
    ASSERT_EQ(kpummini(ctx, top.get(), &sw2, nullptr, "process heap"), 0);
    // The recording service vector and the switch word go in after kpummini, so whatever that call
    // leaves in these two fields, output and event checks still reach the test's Host.
    ctx->kgsfpt = &vec;
    ctx->kgsdtf = &sw;
    ctx->kgsmpg = top.get();
  }
  void TearDown() override {
    // The heap goes first, because the base TearDown frees the context that kghfrh is given.
    kghfrh(ctx, top.get());
    KernelTest::TearDown();
  }

  // A table of nslots slots, all of them reserved, and a handle on it.
  void open(uint32_t nbuckets, uint32_t nslots) {
    ASSERT_EQ(protect(ctx, [&] {
                kgkcre(ctx, &cx, nbuckets, nslots, 0, nullptr, nullptr);
                // Reservation hands out slot numbers in order from 1, so the returned numbers can
                // be dropped here: after nslots calls, slots 1 to nslots are usable.
                for (uint32_t s = 1; s <= nslots; s++) kgkrsvslot(ctx, cx);
                hd = kgkcon(ctx, cx);
              }),
              0);
  }
  void close() {
    ASSERT_EQ(protect(ctx, [&] {
                // The handle is given up before the table it refers to is destroyed.
                kgkdcn(ctx, hd);
                kgkdes(ctx, cx);
              }),
              0);
  }
  // Runs block and returns the internal error code it raised, or 0.
  template <typename Block>
  int32_t raised(Block&& block) {
    if (protect(ctx, block) == 0) return 0;
    // protect() yields the number the signal delivered, not the internal error code, so the code
    // is read from the newest error's first item, and that before kgeres is called.
    const int32_t c = code();
    kgeres(ctx);
    return c;
  }
  void* read(uint32_t key, uint32_t slot, int* found) {
    // The marker tells a word that lookup left alone (0x5a5a) from a slot that really holds null.
    void* v = reinterpret_cast<void*>(0x5a5a);
    *found = kgklookup(ctx, hd, key, slot, &v, KGK_LOOKUP_READ);
    return v;
  }

  // As a member this memory outlives TearDown, so the descriptor is still there when kghfrh works
  // on it.
  kerneltest::HeapMem top{KPUMM_BUCKETS};
  kgkcx* cx = nullptr;
  kgkhd* hd = nullptr;
};

// These pointers are plain marker words; the tests compare them and never dereference them.
void* ptr(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST_F(KeyedTokens, GeneratedKeysCarryTheirClass) {
  open(7, 2);
  void* one = ptr(0x1111);
  uint32_t k1 = 0, k2 = 0, k3 = 0;
  ASSERT_EQ(protect(ctx, [&] {
              // The class is the key's top byte and the number the low 24 bits, so class 9 with
              // number 1 gives 0x09000001. Numbers start at 1 and run separately per class, which
              // is why class 0 also begins at 1.
              k1 = kgkalo(ctx, hd, 9, 1, &one);
              k2 = kgkalo(ctx, hd, 9, 2, nullptr);
              k3 = kgkalo(ctx, hd, 0, 1, nullptr);
            }),
            0);
  EXPECT_EQ(k1, 0x09000001u);
  EXPECT_EQ(k2, 0x09000002u);
  EXPECT_EQ(k3, 0x00000001u);
  int found = 0;
  EXPECT_EQ(read(k1, 1, &found), one);
  EXPECT_EQ(found, 1);
  // k2 was made through slot 2 without a value, so slot 1 reads null while found is 1: presence
  // has to be taken from found, not from the word.
  EXPECT_EQ(read(k2, 1, &found), nullptr);
  EXPECT_EQ(found, 1);
  // A missing key is no error: lookup says 0 and leaves the word alone.
  EXPECT_EQ(read(0x09000003u, 1, &found), ptr(0x5a5a));
  EXPECT_EQ(found, 0);
  close();
}

TEST_F(KeyedTokens, ClassesKeepTheirKind) {
  open(5, 1);
  // Class 3 holds a chosen key, class 4 generated ones.
  EXPECT_EQ(raised([&] { kgkins(ctx, hd, 0x03000010u, 1, nullptr); }), 0);
  EXPECT_EQ(raised([&] { kgkalo(ctx, hd, 4, 1, nullptr); }), 0);
  EXPECT_EQ(raised([&] { kgkalo(ctx, hd, 3, 1, nullptr); }), KGK_E_GEN_CHOSEN);
  EXPECT_EQ(raised([&] { kgkins(ctx, hd, 0x04000099u, 1, nullptr); }), KGK_E_CHOOSE_GEN);
  EXPECT_EQ(raised([&] { kgkins(ctx, hd, 0x03000010u, 1, nullptr); }), KGK_E_DUPLICATE);
  // The refused calls leave class 3 usable: another chosen key that is not a duplicate still goes
  // in.
  EXPECT_EQ(raised([&] { kgkins(ctx, hd, 0x03000011u, 1, nullptr); }), 0);
  close();
}

TEST_F(KeyedTokens, SlotsRunOut) {
  kgkcx* t = nullptr;
  uint32_t got[3] = {};
  ASSERT_EQ(protect(ctx, [&] {
              kgkcre(ctx, &t, 4, 3, 0, nullptr, nullptr);
              for (uint32_t& g : got) g = kgkrsvslot(ctx, t);
            }),
            0);
  EXPECT_EQ(got[0], 1u);
  EXPECT_EQ(got[2], 3u);
  EXPECT_EQ(raised([&] { kgkrsvslot(ctx, t); }), KGK_E_RSV_FULL);
  // A slot not yet reserved is refused.
  kgkcx* u = nullptr;
  kgkhd* h = nullptr;
  ASSERT_EQ(protect(ctx, [&] {
              kgkcre(ctx, &u, 4, 3, 0, nullptr, nullptr);
              // One of three slots is reserved, so slot 2 lies within the table's size and is
              // still refused. Slot 0 is refused as well, since numbering starts at 1.
              kgkrsvslot(ctx, u);
              h = kgkcon(ctx, u);
            }),
            0);
  EXPECT_EQ(raised([&] { kgkalo(ctx, h, 1, 2, nullptr); }), KGK_E_INS_ARGS);
  EXPECT_EQ(raised([&] { kgkalo(ctx, h, 1, 0, nullptr); }), KGK_E_INS_ARGS);
  ASSERT_EQ(protect(ctx, [&] {
              kgkdcn(ctx, h);
              kgkdes(ctx, u);
              kgkdes(ctx, t);
            }),
            0);
}

TEST_F(KeyedTokens, ClearingASlotKeepsTheOthers) {
  open(3, 2);  // few buckets, so that chains are walked
  // Eight keys over three buckets put at least three in one bucket, whatever the hash does.
  uint32_t keys[8] = {};
  ASSERT_EQ(protect(ctx, [&] {
              for (uint32_t i = 0; i < 8; i++) {
                void* a = ptr(0x100 + i);
                void* b = ptr(0x200 + i);
                keys[i] = kgkalo(ctx, hd, 2, 1, &a);
                // Mode 0 hands b in for slot 2 of the existing entry, where read() passes
                // KGK_LOOKUP_READ to get a word out.
                kgklookup(ctx, hd, keys[i], 2, &b, 0);
              }
              kgkclrslot(ctx, hd, 2);
            }),
            0);
  for (uint32_t i = 0; i < 8; i++) {
    int found = 0;
    EXPECT_EQ(read(keys[i], 2, &found), nullptr) << i;
    // Clearing a slot empties the word but keeps the entry, so the key is still found.
    EXPECT_EQ(found, 1);
    EXPECT_EQ(read(keys[i], 1, &found), ptr(0x100 + i)) << i;
  }
  EXPECT_EQ(raised([&] { kgkclrslot(ctx, hd, 3); }), KGK_E_CLRSLOT);
  close();
}

TEST_F(KeyedTokens, DeletedEntryIsReusedCleared) {
  open(4, 2);
  uint32_t k = 0, k2 = 0;
  void* a = ptr(0xaa);
  void* b = ptr(0xbb);
  ASSERT_EQ(protect(ctx, [&] {
              k = kgkins(ctx, hd, 0x05000001u, 1, &a);
              // Both slots hold a word before the delete, so a reused entry that was not cleared
              // would show 0xaa or 0xbb below.
              kgklookup(ctx, hd, k, 2, &b, 0);
              kgkdel(ctx, hd, k);
              kgkdel(ctx, hd, k);  // absent: nothing happens
            }),
            0);
  // Measured after the delete and before the next insert, so an equal figure afterwards means the
  // new entry took no more from the table's heap.
  const size_t before = kghasp(ctx, &cx->kgkcxhp);
  int found = 1;
  read(k, 1, &found);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(protect(ctx, [&] { k2 = kgkins(ctx, hd, 0x05000002u, 2, nullptr); }), 0);
  EXPECT_EQ(kghasp(ctx, &cx->kgkcxhp), before) << "the freed entry's memory was not reused";
  EXPECT_EQ(read(k2, 1, &found), nullptr);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(read(k2, 2, &found), nullptr);
  close();
}

// A class's numbers stop at 24 bits instead of running into the class
// byte, where they would repeat the keys of the next class.
TEST_F(KeyedTokens, UsedUpClassGeneratesNoMore) {
  open(4, 1);
  // The counter holds the next number to give out, so the maximum itself is still issued once:
  // class 7 with 0xffffff makes 0x07ffffff.
  cx->kgkcxcls[7] = static_cast<int32_t>(KGK_NUMBER_MAX);
  uint32_t last = 0;
  ASSERT_EQ(protect(ctx, [&] { last = kgkalo(ctx, hd, 7, 1, nullptr); }), 0);
  EXPECT_EQ(last, 0x07ffffffu);
  EXPECT_EQ(raised([&] { kgkalo(ctx, hd, 7, 1, nullptr); }), KGK_E_GEN_CHOSEN);
  int found = 1;
  // 0x08000000 is 0x07ffffff plus one, the key that a carry into the class byte would have
  // produced.
  read(0x08000000u, 1, &found);
  EXPECT_EQ(found, 0);
  close();
}

TEST_F(KeyedTokens, MisuseIsRefused) {
  kgkcx* t = nullptr;
  EXPECT_EQ(raised([&] { kgkcre(ctx, nullptr, 4, 1, 0, nullptr, nullptr); }), KGK_E_CREATE);
  EXPECT_EQ(raised([&] { kgkcre(ctx, &t, 0, 1, 0, nullptr, nullptr); }), KGK_E_CREATE);
  EXPECT_EQ(raised([&] { kgkcre(ctx, &t, 4, 0, 0, nullptr, nullptr); }), KGK_E_CREATE);
  // A shared table needs the shared area, which this host has not made.
  EXPECT_EQ(raised([&] { kgkcre(ctx, &t, 4, 1, KGK_OPT_SHARED, nullptr, nullptr); }), KGK_E_CREATE);
  EXPECT_EQ(t, nullptr);
  open(4, 1);
  void* v = nullptr;
  // Key 1 is not in the table, yet a null value pointer or a slot beyond the last raises an error
  // instead of the plain 0 for a missing key.
  EXPECT_EQ(raised([&] { kgklookup(ctx, hd, 1, 1, nullptr, KGK_LOOKUP_READ); }), KGK_E_LOOKUP);
  EXPECT_EQ(raised([&] { kgklookup(ctx, hd, 1, 2, &v, KGK_LOOKUP_READ); }), KGK_E_LOOKUP);
  EXPECT_EQ(raised([&] { kgkdel(ctx, nullptr, 1); }), KGK_E_DEL_HDL);
  EXPECT_EQ(raised([&] { kgkcon(ctx, nullptr); }), KGK_E_CONNECT);
  EXPECT_EQ(raised([&] { kgkgnb(ctx, nullptr); }), KGK_E_NBUCKETS);
  EXPECT_EQ(raised([&] { kgkrsvslot(ctx, nullptr); }), KGK_E_RSV_CTX);
  uint32_t nb = 0;
  ASSERT_EQ(protect(ctx, [&] { nb = kgkgnb(ctx, cx); }), 0);
  EXPECT_EQ(nb, 4u);
  EXPECT_EQ(raised([&] { kgkdes(ctx, nullptr); }), KGK_E_DESTROY);
  EXPECT_EQ(raised([&] { kgkdcn(ctx, nullptr); }), KGK_E_DISCONNECT);
  // The table and handle come through the refused calls intact, so the normal shutdown must still
  // succeed.
  close();
}

}  // namespace
