// Start-up of the cache and of a process, its limits, the pools it
// registers and their comments, the cache flags, session-state records,
// the namespace table, and shutdown of an empty and of a non-empty cache.
#include <algorithm>
#include <map>

#include "kernel/libcache/libcache_fixture.h"

namespace {

using libcachetest::kClientEvent;
using libcachetest::LibCacheTest;
using libcachetest::NamedHandle;

class StartUp : public LibCacheTest {
 protected:
  // The pools of child latch i, in the order shutdown frees them.
  std::vector<kghxf*> pools_of(int32_t i) {
    return {sg->kglsgpfr[i], sg->kglsglfr[i], sg->kglsgdfr[i], sg->kglsgsfr[i],
            sg->kglsgmfr[i], sg->kglsgrfr[i], sg->kglsgafr[i]};
  }
};

TEST_F(StartUp, SixtySevenLatchesWithTheLargestTable) {
  host_latches();
  start(67, 9);
  ASSERT_NE(sg, nullptr);
  EXPECT_EQ(shared->kglsga, sg);
  EXPECT_EQ(sg->kglsgnlt, 67);
  EXPECT_EQ(sg->kglsghts->kglhtsiz, 131071u);
  // Three recovery records per child latch, then the whole-cache latch's
  // three, then the load-lock latch's one; all idle.
  EXPECT_EQ(sg->kglsgplc, sg->kglsglcs + 201);
  EXPECT_EQ(sg->kglsgllc, sg->kglsgplc + 3);
  for (int i = 0; i < 205; i++) EXPECT_EQ(sg->kglsglcs[i].kgllcopr, 0);
  EXPECT_EQ(kgllcp(sg, 66, 2), &sg->kglsglcs[200]);
  EXPECT_EQ(sg->kglsgflg, KGLSG_LOCKIL | KGLSG_PINIL | KGLSG_INVIL);
  // Every latch initialised under the whole-cache latch, last first, each
  // in its own aligned storage.
  ASSERT_EQ(count("init"), 67u);
  for (int i = 0; i < 67; i++) {
    EXPECT_EQ(seen_calls[static_cast<size_t>(i)].latch, kgllatp(ctx, 66 - i));
    EXPECT_EQ(seen_calls[static_cast<size_t>(i)].number, reinterpret_cast<uintptr_t>(whole_latch));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kgllatp(ctx, i)) % KGH_GRAIN, 0u);
  }
  EXPECT_GE(static_cast<char*>(kgllatp(ctx, 1)) - static_cast<char*>(kgllatp(ctx, 0)),
            libcachetest::kLatchSize);
  for (int32_t i = 0; i < 67; i++) {
    EXPECT_EQ(sg->kglsgano[i].kgglknxt, &sg->kglsgano[i]);
    EXPECT_EQ(sg->kglsgfre[i].kgglknxt, &sg->kglsgfre[i]);
    EXPECT_EQ(sg->kglsgnem[i], 0);
    EXPECT_EQ(sg->kglsgprc[i], nullptr);
    for (kghxf* p : pools_of(i)) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->kghxflat, kgllatp(ctx, i));
      EXPECT_STREQ(p->kghxfcom, "library cache");
    }
  }
  EXPECT_EQ(sg->kglsgofr->kghxflat, static_cast<void*>(load_latch));
  // The process latch table: one entry per child latch and the whole-cache latch.
  kglpg* pg = kglpgp(ctx);
  EXPECT_EQ(pg->kglpgnlt, 67);
  EXPECT_EQ(pg->kglpglat[66].kglltlat, kgllatp(ctx, 66));
  EXPECT_EQ(pg->kglpglat[67].kglltlat, static_cast<void*>(whole_latch));
}

// The pools hold what their records need: handles of the three classes
// keep 60, 256 and 512 bytes of name text behind the handle and its name
// header, anonymous handles the handle alone, object heaps a one-bucket
// heap descriptor; handle chunks are recreatable with the handle callback.
TEST_F(StartUp, PoolItemsHoldTheirRecords) {
  start(1, 0);
  const size_t named = sizeof(kglhd) + KGLNA_HDR;
  EXPECT_GE(sg->kglsgsfr[0]->kghxfsiz, named + 60);
  EXPECT_LT(sg->kglsgsfr[0]->kghxfsiz, named + 60 + 32);
  EXPECT_GE(sg->kglsgmfr[0]->kghxfsiz, named + 256);
  EXPECT_LT(sg->kglsgmfr[0]->kghxfsiz, named + 256 + 32);
  EXPECT_GE(sg->kglsgrfr[0]->kghxfsiz, named + 512);
  EXPECT_LT(sg->kglsgrfr[0]->kghxfsiz, named + 512 + 32);
  EXPECT_GE(sg->kglsgafr[0]->kghxfsiz, sizeof(kglhd));
  EXPECT_GE(sg->kglsgpfr[0]->kghxfsiz, sizeof(kglpn));
  EXPECT_GE(sg->kglsglfr[0]->kghxfsiz, sizeof(kgllk));
  EXPECT_GE(sg->kglsgofr->kghxfsiz, sizeof(kglll));
  EXPECT_GE(sg->kglsgdfr[0]->kghxfsiz, KGHDS_SIZE(1));
  EXPECT_EQ(sg->kglsgdfr[0]->kghxfrfl, static_cast<uint32_t>(KGHXF_SAVEFIRST | KGHXF_HEAPS));
  for (kghxf* p : {sg->kglsgsfr[0], sg->kglsgmfr[0], sg->kglsgrfr[0], sg->kglsgafr[0]}) {
    EXPECT_EQ(p->kghxfflg, 0x100300cu);
  }
  EXPECT_EQ(sg->kglsgpfr[0]->kghxfflg & KGH_CLEAR, KGH_CLEAR);
}

// Bad latch counts and size indexes raise 17038 with both, having
// allocated nothing.
TEST_F(StartUp, BadLimitsRaise17038AndAllocateNothing) {
  const struct {
    int32_t latches;
    uint32_t index;
  } cases[] = {{68, 0}, {0, 1}, {-1, 1}, {1, 10}, {67, 10}};
  for (const auto& c : cases) {
    kghds* heap = shared_top.get();
    const kghex* ext = heap->kghdsfst;
    const kghhd* perm = heap->kghdsprm;
    EXPECT_EQ(raised([&] { kglsgi(ctx, c.latches, c.index); }), KGL_E_STARTUP) << c.latches << "/" << c.index;
    EXPECT_EQ(static_cast<int32_t>(num_item(2)), c.latches);
    EXPECT_EQ(num_item(3), c.index);
    EXPECT_EQ(shared->kglsga, nullptr);
    EXPECT_EQ(heap->kghdsfst, ext);
    EXPECT_EQ(heap->kghdsprm, perm);
    kgeres(ctx);
  }
}

// The pools carry their own comments when the client's event is at level
// 10100 exactly; otherwise every one says "library cache".
TEST_F(StartUp, EventLevel10100GivesThePoolsTheirOwnComments) {
  const struct {
    int32_t level;
    bool own;
  } cases[] = {{10100, true}, {0, false}, {10099, false}, {10101, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    TearDown();
    SetUp();
    seen.levels[static_cast<int32_t>(kClientEvent)] = c.level;
    start(2, 0);
    const std::map<kghxf*, const char*> own = {
        {sg->kglsgofr, "KGL load lock"}, {sg->kglsgpfr[1], "KGL pins"},       {sg->kglsglfr[1], "KGL locks"},
        {sg->kglsgsfr[1], "KGL S handles"}, {sg->kglsgmfr[1], "KGL M handles"}, {sg->kglsgrfr[1], "KGL L handles"},
        {sg->kglsgafr[1], "KGL A handles"}, {sg->kglsgdfr[1], "KGL objects"},
    };
    for (const auto& [pool, text] : own) EXPECT_STREQ(pool->kghxfcom, c.own ? text : "library cache");
    EXPECT_EQ((sg->kglsgflg & KGLSG_COMMENTS) != 0, c.own);
    EXPECT_EQ(seen.asked.back(), static_cast<int32_t>(kClientEvent));
  }
}

// Without events switched on the level is not asked.
TEST_F(StartUp, TheEventIsAskedOnlyWhileEventsAreOn) {
  sw = 0;
  seen.levels[static_cast<int32_t>(kClientEvent)] = 10100;
  start(1, 0);
  EXPECT_EQ(std::count(seen.asked.begin(), seen.asked.end(), static_cast<int32_t>(kClientEvent)), 0);
  EXPECT_STREQ(sg->kglsgpfr[0]->kghxfcom, "library cache");
}

TEST_F(StartUp, FlagsOnlyGrow) {
  start(1, 0);
  sg->kglsgflg = KGLSG_COMMENTS;
  kglsmi(ctx, 0, 0, 0);
  EXPECT_EQ(sg->kglsgflg, KGLSG_COMMENTS);
  kglsmi(ctx, 0, 5, 0);
  EXPECT_EQ(sg->kglsgflg, KGLSG_COMMENTS | KGLSG_PINIL);
  kglsmi(ctx, 1, 0, 1);
  EXPECT_EQ(sg->kglsgflg, KGLSG_COMMENTS | KGLSG_PINIL | KGLSG_LOCKIL | KGLSG_INVIL);
  kglsmi(ctx, 0, 0, 0);
  EXPECT_EQ(sg->kglsgflg, KGLSG_COMMENTS | KGLSG_PINIL | KGLSG_LOCKIL | KGLSG_INVIL);
}

TEST_F(StartUp, SessionStateRecordsAreClearedTheSecondUnderLatchZero) {
  host_latches();
  start(3, 0);
  seen_calls.clear();
  kglss ss;
  memset(&ss, 0x5a, sizeof ss);
  kglssi(ctx, &ss);
  EXPECT_EQ(ss.kglsslck, nullptr);
  EXPECT_TRUE(seen_calls.empty());
  memset(&ss, 0x5a, sizeof ss);
  kglssr(ctx, &ss);
  EXPECT_EQ(ss.kglsslck, nullptr);
  for (uint8_t b : ss.kglssres) EXPECT_EQ(b, 0);
  ASSERT_EQ(seen_calls.size(), 2u);
  EXPECT_EQ(seen_calls[0].op, "get");
  EXPECT_EQ(seen_calls[0].latch, kgllatp(ctx, 0));
  EXPECT_EQ(seen_calls[0].loc, &shared->kglla14);
  EXPECT_EQ(seen_calls[1].op, "free");
  EXPECT_EQ(kglpgp(ctx)->kglpglat[0].kgllthld, 0);
}

TEST_F(StartUp, NamespaceNamesAndTheDateOfADroppedObject) {
  const char* names[] = {"CRSR", "TABL/PRCD/TYPE", "BODY/TYBD", "TRGR", "INDX", "CLST", "OBJE", "PIPE"};
  for (int32_t i = 0; i < 8; i++) EXPECT_STREQ(kglnspnm(i), names[i]);
  for (int32_t i : {8, 15, 16, 200, -1}) EXPECT_STREQ(kglnspnm(i), "?");
  EXPECT_EQ(sizeof kglnsp[0], 15u);
  // 31 December 4712 23:59:59: century and year + 100, hour, minute, second + 1.
  const uint8_t date[7] = {47 + 100, 12 + 100, 12, 31, 24, 60, 60};
  EXPECT_EQ(memcmp(kglnet, date, 7), 0);
}

// An empty cache frees every pool: the pools that hold heap memory give
// back their free items and their callback chunks.
TEST_F(StartUp, AnEmptyCacheShutsDownFreeingEveryPool) {
  start(3, 0);
  for (int32_t i = 0; i < 3; i++) {
    for (kghxf* p : {sg->kglsgsfr[i], sg->kglsgafr[i]}) {
      void* cell = nullptr;
      kghxal(ctx, p, &cell, KGHXF_TAG);
      kghxfr(ctx, p, &cell, KGHXF_TAG);
      EXPECT_NE(p->kghxffre, nullptr);
      EXPECT_NE(p->kghxfcbk, nullptr);
    }
  }
  EXPECT_EQ(raised([&] { kglshu(ctx); }), 0);
  for (int32_t i = 0; i < 3; i++) {
    for (kghxf* p : pools_of(i)) EXPECT_EQ(p->kghxfcbk, nullptr);
    EXPECT_EQ(sg->kglsgsfr[i]->kghxffre, nullptr);
    EXPECT_EQ(sg->kglsgafr[i]->kghxffre, nullptr);
  }
  EXPECT_EQ(sg->kglsgofr->kghxfcbk, nullptr);
  EXPECT_EQ(count("dump"), 0u);
}

// A handle left in a bucket or an anonymous list stops the shutdown with
// 17066 after the dump request; no pool is freed.
TEST_F(StartUp, AHandleLeftStopsTheShutdownWith17066) {
  for (bool anonymous : {false, true}) {
    SCOPED_TRACE(anonymous);
    TearDown();
    SetUp();
    start(2, 0);
    NamedHandle h(16);
    // Empty lists, as a handle is made (the shutdown dump walks them),
    // and a lock mode, so that nothing takes the handle for idle.
    for (kgglk* l : {&h.hd()->kglhdref, &h.hd()->kglhdlow, &h.hd()->kglhdlwt, &h.hd()->kglhdltm, &h.hd()->kglhdpow,
                     &h.hd()->kglhdpwt, &h.hd()->kglhdptm, &h.hd()->kglhdfre}) {
      kgglkini(l);
    }
    h.hd()->kglhdlmd = 1;
    kgglk* list = anonymous ? &sg->kglsgano[1] : kglhtbp(sg->kglsghts, 200);
    kgllstfr(list, &h.hd()->kglhdlnk);
    EXPECT_EQ(raised([&] { kglshu(ctx); }), KGL_E_NOTEMPTY);
    // The dump request comes first, before the internal error's own dump.
    ASSERT_GE(count("dump"), 1u);
    EXPECT_EQ(std::find_if(seen_calls.begin(), seen_calls.end(), [](const auto& c) { return c.op == "dump"; })->number,
              9999u);
    for (int32_t i = 0; i < 2; i++) {
      EXPECT_NE(sg->kglsgsfr[i]->kghxfcbk, nullptr);
      EXPECT_NE(sg->kglsgafr[i]->kghxfcbk, nullptr);
    }
    kgllstrm(&h.hd()->kglhdlnk);
    EXPECT_EQ(raised([&] { kglshu(ctx); }), 0);
  }
}

}  // namespace
