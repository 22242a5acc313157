// Marks, reset, trimming, recreatable chunks with their LRU, and reserved
// space.
#include <algorithm>
#include <sstream>

#include "kernel/heap/heap_fixture.h"

namespace {

using heaptest::HeapTest;
using heaptest::kType;

// A recreatable type of the test vector whose callback frees the chunk and
// counts it.
int discards = 0;
// The chunk is freed here, through the callback's own copy of the address; kghfre clears the
// pointer it is handed, so the pointer a test kept is not cleared.
int discard_counted(kgsmp* ctx, kghds* h, void* area) {
  discards++;
  kghfre(ctx, h, &area, KGH_RECR, "test chunk");
  return 1;
}

// lu is read directly by the tests for counts and limits. It may live in the fixture because
// TearDown frees the heaps before the fixture's members are destroyed.
class HeapLru : public HeapTest {
 protected:
  void SetUp() override {
    // The base must run first: it copies the stock vector into mv and would overwrite the two
    // entries set below.
    HeapTest::SetUp();
    mv[KGSMV_INDEX(kType)].kgsmvrcf = discard_counted;
    mv[KGSMV_INDEX(kType + KGSMV_UNIT)].kgsmvtxt = "test chunks";
    // A file-level counter outlives a single test, so it starts again from zero here.
    discards = 0;
  }
  // The chunk comes back pinned. It joins the LRU, and can be discarded, once the test passes it
  // to kghupr.
  void* recr(kghds* h, size_t size) {
    // kghalo wants the out cell null on entry and raises KGHE_OUTPTR otherwise.
    void* p = nullptr;
    int32_t got = 0;
    kghalo(ctx, h, size, KGH_MINISSIZE, &got, &p, KGH_RECR | kType, nullptr, "recreatable");
    return p;
  }
  void* marked(kghds* h, size_t size) {
    void* p = nullptr;
    int32_t got = 0;
    kghalo(ctx, h, size, KGH_MINISSIZE, &got, &p, KGH_MARK, nullptr, "marked");
    return p;
  }
  // A freeable chunk through the general allocation, which falls back on
  // reserved space and discarding.
  void* alloc(kghds* h, size_t size, const char* comment) {
    void* p = nullptr;
    int32_t got = 0;
    return kghalo(ctx, h, size, KGH_MINISSIZE, &got, &p, KGH_FREEABLE, nullptr, comment);
  }
  // A recreatable header is 48 bytes, not the 32 that chunk_of assumes, so its size has to be
  // named.
  static kghrc* rc_of(void* area) { return reinterpret_cast<kghrc*>(kghhdof(area, sizeof(kghrc))); }
  // Runs the full check; fails the test with the error when it raises.
  void full_check(kghds* h) {
    const int rc = kerneltest::protect(ctx, [&] { kghchk(ctx, h); });
    // A fatal assertion leaves just this helper; the calling test is marked failed but runs on.
    ASSERT_EQ(rc, 0) << "check raised heap error " << code() << "\n" << seen.out;
  }
  kghlu lu{};
};

TEST_F(HeapLru, ReleaseToTheNewestMarkRestoresThePermanentUse) {
  kghds* h = heap({64, 256, 1024});
  kghalp(ctx, h, 40, 0, nullptr, "perm");
  // The record is 32 bytes and 40 rounds up to 48, so this reads 80. It is taken before the mark
  // is made, so that any space the mark itself uses must come back as well.
  const int32_t before = reinterpret_cast<kghpm*>(h->kghdsprm)->kghpmalo;
  kghmk* m = kghmrk(ctx, h, nullptr);
  EXPECT_EQ(m->kghmkhdr.kghhdszf, KGHMK_MAGIC);
  kghalp(ctx, h, 100, 0, nullptr, "after the mark");
  kghrsp(ctx, h, m);
  EXPECT_EQ(reinterpret_cast<kghpm*>(h->kghdsprm)->kghpmalo, before);
  EXPECT_EQ(h->kghdsmrk, nullptr);
  full_check(h);
}

TEST_F(HeapLru, ReleaseToAnOlderMarkReleasesTheNewerOnes) {
  kghds* h = heap({64, 256, 1024});
  kghalp(ctx, h, 40, 0, nullptr, "perm");
  // Measured over the whole heap rather than from one permanent chunk, because the bulk requests
  // below start further permanent chunks.
  const size_t used = kghasp(ctx, h);
  kghmk* older = kghmrk(ctx, h, nullptr);
  // Chunks are tied to both marks, so releasing the older one has to free the newer one's two
  // chunks too for the use to return to its start.
  kghmkf(ctx, h, older, marked(h, 100));
  kghmk* newer = kghmrk(ctx, h, nullptr);
  kghmkf(ctx, h, newer, marked(h, 300));
  kghmkf(ctx, h, newer, marked(h, 50));
  // 1500 rounds to 1504, and six of those are 9024 bytes, more than two 4160-byte extents hold.
  // The release therefore has to go back over several permanent chunks.
  for (int i = 0; i < 6; i++) kghalp(ctx, h, 1500, 0, nullptr, "bulk");
  full_check(h);
  kghrsp(ctx, h, older);
  EXPECT_EQ(h->kghdsmrk, nullptr);
  EXPECT_EQ(kghasp(ctx, h), used);
  full_check(h);
}

TEST_F(HeapLru, MarkErrors) {
  kghds* h = heap({64, 256});
  kghmk bogus{};
  EXPECT_NE(kerneltest::protect(ctx, [&] { kghrsp(ctx, h, &bogus); }), 0);
  EXPECT_EQ(code(), KGHE_NOMARK);
  void* f = kghalf(ctx, h, 40, 0, nullptr, "plain");
  level(1);
  kghmk* m = kghmrk(ctx, h, nullptr);
  // f is a freeable chunk, without the link that ties a KGH_MARK chunk to its mark.
  EXPECT_NE(kerneltest::protect(ctx, [&] { kghmkf(ctx, h, m, f); }), 0);
  EXPECT_EQ(code(), KGHE_MKFCLASS);
  m->kghmkhdr.kghhdszf = 0;
  EXPECT_NE(kerneltest::protect(ctx, [&] { kghrsp(ctx, h, m); }), 0);
  EXPECT_EQ(code(), KGHE_MARKMAGIC);
  // TearDown still has to free this heap, so the damaged header is put right first.
  m->kghmkhdr.kghhdszf = KGHMK_MAGIC;
}

TEST_F(HeapLru, PinStates) {
  kghds* h = heap({64, 256});
  void* p = recr(h, 64);
  EXPECT_EQ(rc_of(p)->kghrcflg, KGHRC_PINNED);
  // The steps act on one chunk, and each starts from the flags the previous one left. A second pin
  // adds 0x04 to 0x0a, the unpin state leaves 0x08 alone, and pinning again gives 0x0c, without
  // the 0x02 of the first pins.
  struct Step {
    int mode;
    uint8_t want;
  } steps[] = {{KGHPIR_PIN, 0x0a}, {KGHPIR_PIN, 0x0e}, {KGHPIR_UNPINSTATE, 0x08}, {KGHPIR_PINAGAIN, 0x0c}};
  for (const Step& s : steps) {
    kghpir(ctx, h, p, s.mode);
    EXPECT_EQ(rc_of(p)->kghrcflg, s.want) << "mode " << s.mode;
  }
  void* f = kghalf(ctx, h, 64, 0, nullptr, "plain");
  EXPECT_NE(kerneltest::protect(ctx, [&] { kghpir(ctx, h, f, KGHPIR_PIN); }), 0);
  EXPECT_EQ(code(), KGHE_NOTRECR);
  void* zero = nullptr;
  int32_t got = 0;
  // No type bits are or'ed into the flags here, so the chunk has type 0. It can be allocated, but
  // unpinning it is refused.
  kghalo(ctx, h, 64, KGH_MINISSIZE, &got, &zero, KGH_RECR, nullptr, "type 0");
  EXPECT_NE(kerneltest::protect(ctx, [&] { kghupr(ctx, h, zero, nullptr); }), 0);
  EXPECT_EQ(code(), KGHE_UPRTYPE);
}

TEST_F(HeapLru, DumpListsTransientOldestFirstThenRecurrent) {
  kghds* h = heap({64, 256, 1024}, KGH_FREEABLE, 16384);
  kghlru(ctx, h, &lu);
  std::vector<void*> chunks;
  for (int i = 0; i < 36; i++) chunks.push_back(recr(h, 48));
  // Two chunks pinned repeatedly go to the recurrent part once more than
  // 32 transient chunks exist.
  for (int i = 0; i < 34; i++) kghupr(ctx, h, chunks[i], nullptr);
  for (int i = 34; i < 36; i++) {
    kghpir(ctx, h, chunks[i], KGHPIR_PIN);
    kghpir(ctx, h, chunks[i], KGHPIR_PIN);
    kghupr(ctx, h, chunks[i], nullptr);
  }
  EXPECT_EQ(lu.kghlutrn, 34u);
  EXPECT_EQ(lu.kghlurcr, 2u);
  full_check(h);
  // Drops whatever was printed before, so the searches below see the dump alone.
  seen.out.clear();
  kghdmp(ctx, h, 0);
  const std::string& d = seen.out;
  const size_t from = d.find("UNPINNED RECREATABLE CHUNKS (lru first):\n");
  const size_t to = d.find("Unpinned space", from);
  ASSERT_NE(from, std::string::npos);
  std::istringstream lines(d.substr(from, to - from));
  std::string line;
  // Skips the title line, leaving the chunk lines and the separator.
  std::getline(lines, line);
  std::vector<std::string> order;
  while (std::getline(lines, line)) order.push_back(line);
  // 34 transient chunks, the separator and 2 recurrent chunks.
  ASSERT_EQ(order.size(), 37u);
  auto addr_of = [](void* area) {
    char buf[32];
    // The dump prints the address of the chunk header, not of the user area. Searching with rfind
    // from position 0 makes the comparisons below prefix tests.
    snprintf(buf, sizeof buf, "  Chunk %8lx ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rc_of(area))));
    return std::string(buf);
  };
  for (int i = 0; i < 34; i++) EXPECT_EQ(order[i].rfind(addr_of(chunks[i]), 0), 0u) << i;
  EXPECT_EQ(order[34], "SEPARATOR");
  EXPECT_EQ(order[35].rfind(addr_of(chunks[34]), 0), 0u);
  EXPECT_EQ(order[36].rfind(addr_of(chunks[35]), 0), 0u);
  // The name is the type's text from the memory vector, padded to 15 characters, not the comment
  // given at allocation.
  EXPECT_NE(order[0].find("recreate  \"test chunks    \"  latch=0"), std::string::npos) << order[0];
  EXPECT_NE(d.find("Unpinned space     =     "), std::string::npos);
  EXPECT_NE(d.find("rcr=2 trn=34\n"), std::string::npos);
}

TEST_F(HeapLru, PressureDiscardsUnpinnedChunksThroughTheirCallbacks) {
  kghds* h = heap({64, 256, 1024}, KGH_FREEABLE, 8192);
  kghlru(ctx, h, &lu);
  // Three extents filled with recreatable chunks; every eighth stays pinned.
  std::vector<void*> kept;
  // A 400-byte area takes 448 bytes with its header, and an extent of about 8 KB holds 18 of them,
  // so 54 chunks fill three extents. Chunks 0, 8, up to 48 stay pinned, seven in all.
  for (int i = 0; i < 54; i++) {
    void* p = recr(h, 400);
    if (i % 8 == 0) {
      kept.push_back(p);
    } else {
      kghupr(ctx, h, p, nullptr);
    }
  }
  ASSERT_EQ(src.asked.size(), 3u);
  src.refuse = true;
  void* big = nullptr;
  // 1500 bytes need a 1536-byte chunk, which takes at least four neighbouring chunks of 448. The
  // runs of seven unpinned chunks between pinned ones leave room for that.
  ASSERT_EQ(kerneltest::protect(ctx, [&] { big = alloc(h, 1500, "under pressure"); }), 0) << seen.out;
  EXPECT_NE(big, nullptr);
  EXPECT_EQ(src.asked.size(), 4u) << "one refused extent, then discarding";
  EXPECT_GT(discards, 0);
  EXPECT_EQ(lu.kghlufsh.kghctrlo, static_cast<uint32_t>(discards));
  EXPECT_EQ(lu.kghlunofrun.kghctrlo, 0u);
  for (void* p : kept) EXPECT_EQ(rc_of(p)->kghrcflg, KGHRC_PINNED);
  EXPECT_STREQ(lu.kghlusta[KGHLU_STATS - 1].kghlrcom, "under pressure");
  full_check(h);
  // Flushing discards every unpinned chunk left.
  kghfsh(ctx, h);
  // The seven pinned chunks are still allocated; the two counts cover unpinned chunks alone.
  EXPECT_EQ(lu.kghlutrn + lu.kghlurcr, 0u);
  full_check(h);
}

// An object held in two recreatable chunks, each naming the other: the
// discard callback of either frees the whole object, so the chunk after
// the one discarded on the LRU may be gone when the callback returns.
int pair_discards = 0;
// The first word of each user area holds the address of the partner chunk. The partner is freed
// directly, without a callback of its own, and area goes last because the partner's address was
// read from it. Neither chunk may be touched after the return.
int discard_pair(kgsmp* ctx, kghds* h, void* area) {
  pair_discards++;
  void* other = *static_cast<void**>(area);
  if (other != nullptr) {
    *static_cast<void**>(other) = nullptr;
    kghfre(ctx, h, &other, KGH_RECR, "test object");
  }
  kghfre(ctx, h, &area, KGH_RECR, "test object");
  return 1;
}

TEST_F(HeapLru, ADiscardThatFreesTheNextChunkOnTheListDoesNotLoseTheWalk) {
  // Replaces the callback that SetUp installed for this type, for this test alone.
  mv[KGSMV_INDEX(kType)].kgsmvrcf = discard_pair;
  pair_discards = 0;
  kghds* h = heap({64, 256, 1024}, KGH_FREEABLE, 8192);
  kghlru(ctx, h, &lu);
  // Objects of two chunks, unpinned one after the other: on the LRU each
  // object's second chunk follows its first.
  // Three extents full, as far as the source would give them.
  constexpr int kObjects = 27;
  for (int i = 0; i < kObjects; i++) {
    void* a = recr(h, 400);
    void* b = recr(h, 400);
    *static_cast<void**>(a) = b;
    *static_cast<void**>(b) = a;
    // Both links are written before either chunk is unpinned, since a chunk on the LRU can be
    // discarded by a later allocation.
    kghupr(ctx, h, a, nullptr);
    kghupr(ctx, h, b, nullptr);
  }
  ASSERT_EQ(src.asked.size(), 3u);
  src.refuse = true;
  void* big = nullptr;
  ASSERT_EQ(kerneltest::protect(ctx, [&] { big = alloc(h, 1500, "under pressure"); }), 0)
      << "heap error " << code() << "\n" << seen.out;
  EXPECT_NE(big, nullptr);
  // Discarding the first chunk of an object also removes its successor from the LRU. A walk that
  // had remembered that successor before the callback would go on through freed memory.
  EXPECT_GT(pair_discards, 0);
  full_check(h);
  // A flush frees every object left, each through one callback.
  ASSERT_EQ(kerneltest::protect(ctx, [&] { kghfsh(ctx, h); }), 0)
      << "heap error " << code() << "\n" << seen.out;
  EXPECT_EQ(lu.kghlutrn + lu.kghlurcr, 0u);
  // 27 objects are 54 chunks; a second callback for any object would push the count above 27.
  EXPECT_EQ(pair_discards, kObjects);
  full_check(h);
}

TEST_F(HeapLru, FlushLimitRefusesLargeRequestsWithoutDiscarding) {
  kghds* h = heap({64, 256, 1024}, KGH_FREEABLE, 8192);
  kghlru(ctx, h, &lu);
  EXPECT_EQ(lu.kghlumaxal, 0x7fffffffu);
  kghsmf(ctx, h, 100);
  // The limit asked for was 100, so small values are raised to 2048.
  EXPECT_EQ(lu.kghlumaxal, 2048u);
  for (int i = 0; i < 36; i++) kghupr(ctx, h, recr(h, 400), nullptr);
  src.refuse = true;
  // The 36 unpinned chunks could make room, yet the request has to fail before any of them is
  // touched. With its header it needs 2080 bytes, above the limit.
  EXPECT_NE(kerneltest::protect(ctx, [&] { alloc(h, 2048, "too large"); }), 0);
  EXPECT_EQ(kgegec(ctx, 1), KGH_E_NOPGA);
  EXPECT_EQ(discards, 0);
  EXPECT_EQ(lu.kghlumaxerr.kghctrlo, 1u);
  EXPECT_GE(lu.kghlumersz, 2048u);
  // Below the limit the same pressure discards.
  ASSERT_EQ(kerneltest::protect(ctx, [&] { alloc(h, 1000, "small enough"); }), 0);
  EXPECT_GT(discards, 0);
  full_check(h);
}

TEST_F(HeapLru, ReservedSpaceServesOnlyRequestsAboveTheThreshold) {
  kghds* h = heap({64, 256, 1024}, KGH_FREEABLE, 8192);
  kghlru(ctx, h, &lu);
  kghrsv(ctx, h, 1, 5000);
  EXPECT_EQ(lu.kghlumrsz, 5000u);
  ASSERT_NE(lu.kghlustphd, nullptr);
  EXPECT_EQ(lu.kghlustphd->kghstpmag, KGHSTP_MAGIC);
  // One piece: the stoppers around one reserved free chunk of the smallest piece.
  kghlk* head = &lu.kghlursv.kghbkfre;
  // Together the two assertions say that the list holds exactly one chunk.
  ASSERT_NE(head->kghlknxt, head);
  ASSERT_EQ(head->kghlknxt->kghlknxt, head);
  kghhd* r = &kghfrof(head->kghlknxt)->kghfrhdr;
  EXPECT_EQ(kghsize(r), kghround(KGH_RSV_PIECE));
  EXPECT_NE(r->kghhdszf & KGHHD_RESERVED, 0u);
  // As r already has the rounded piece size, this comes down to the first stopper being exactly
  // sizeof(kghstp) long.
  EXPECT_EQ(kghsize(&lu.kghlustphd->kghstphdr) + kghsize(r) + sizeof(kghstp),
            kghround(KGH_RSV_PIECE) + 2 * sizeof(kghstp));
  full_check(h);

  src.refuse = true;
  // At most the threshold: never reserved space.
  EXPECT_NE(kerneltest::protect(ctx, [&] { alloc(h, 4900, "small"); }), 0);
  EXPECT_EQ(kghsize(r), kghround(KGH_RSV_PIECE));
  // Above it: served from reserved space.
  void* p = nullptr;
  ASSERT_EQ(kerneltest::protect(ctx, [&] { p = alloc(h, 6000, "large"); }), 0);
  // The reserved flag stays on the chunk while it is allocated, so freeing it can be told apart
  // from freeing ordinary space.
  EXPECT_NE(chunk_of(p)->kghhdszf & KGHHD_RESERVED, 0u);
  EXPECT_EQ(lu.kghlursvcnt.kghctrlo, 1u);
  full_check(h);
  kghfrf(ctx, h, p, "large");
  full_check(h);
  EXPECT_EQ(kghnsp(ctx, h), 0u) << "stoppers are not counted as used";
}

TEST_F(HeapLru, FreeTailSpaceKeepsTheLoneOldestExtent) {
  kghds* top = heap({64, 256, 1024, 4096}, KGH_FREEABLE, 65536);
  kghds* sub = heap({64, 256}, KGH_FREEABLE, 2048, top, "sub heap");
  std::vector<void*> a;
  // Chunks of 432 bytes fit at most four to a 2112-byte extent, so twelve need at least three
  // extents.
  for (int i = 0; i < 12; i++) a.push_back(kghalf(ctx, sub, 400, 0, nullptr, "x"));
  ASSERT_NE(sub->kghdsfst->kghexnxt, nullptr);
  const size_t before = kghghs(ctx, sub, 0);
  // Only the first chunk of the oldest extent stays in use.
  kghex* oldest = sub->kghdsfst;
  while (oldest->kghexnxt != nullptr) oldest = oldest->kghexnxt;
  for (void* p : a) {
    // a[0] was allocated first and so lies in the oldest extent, which is the last on the list
    // because new extents go to its front.
    if (p != a[0]) kghfrf(ctx, sub, p, "x");
  }
  kghfru(ctx, sub);
  full_check(top);
  EXPECT_LT(kghghs(ctx, sub, 0), before);
  ASSERT_EQ(sub->kghdsfst, oldest) << "every newer extent went back whole";
  // Free the last chunk too: the oldest extent holds one free chunk and stays.
  kghfrf(ctx, sub, a[0], "x");
  const size_t lone = kghghs(ctx, sub, 0);
  kghfru(ctx, sub);
  EXPECT_EQ(sub->kghdsfst, oldest);
  EXPECT_EQ(kghghs(ctx, sub, 0), lone);
  full_check(top);
  // top has no parent to give space back to.
  EXPECT_NE(kerneltest::protect(ctx, [&] { kghfru(ctx, top); }), 0);
  EXPECT_EQ(code(), KGHE_FRUNOTSUB);
}

TEST_F(HeapLru, ResetAndFreeExtents) {
  kghds* h = heap({64, 256, 1024}, KGH_FREEABLE, 2048);
  // Each area takes a 544-byte chunk, at most three to an extent, so twenty spread over seven
  // extents or more.
  for (int i = 0; i < 20; i++) kghalf(ctx, h, 500, 0, nullptr, "x");
  kghalp(ctx, h, 100, 0, nullptr, "p");
  kghmrk(ctx, h, nullptr);
  ASSERT_GT(src.live.size(), 2u);
  kghrst(ctx, h, 1);
  EXPECT_EQ(src.live.size(), 1u);
  EXPECT_EQ(h->kghdsprm, nullptr);
  EXPECT_EQ(h->kghdsmrk, nullptr);
  ASSERT_NE(h->kghdsfst, nullptr);
  // A free chunk that is both first and last spans its whole extent.
  EXPECT_TRUE(kghisfree(kghfirst(h->kghdsfst)) && kghislast(kghfirst(h->kghdsfst)));
  full_check(h);

  // Completely free extents other than the oldest go back.
  std::vector<void*> a;
  for (int i = 0; i < 12; i++) a.push_back(kghalf(ctx, h, 500, 0, nullptr, "x"));
  const size_t grown = src.live.size();
  ASSERT_GT(grown, 1u);
  for (void* p : a) kghfrf(ctx, h, p, "x");
  // Set when a free leaves an extent wholly free; kghrcfrmt clears it once those extents are
  // returned.
  EXPECT_NE(h->kghdsflg & KGHDS_FREEEXT, 0);
  kghrcfrmt(ctx, h, 1);
  EXPECT_EQ(src.live.size(), 1u);
  EXPECT_EQ(h->kghdsflg & KGHDS_FREEEXT, 0);
  full_check(h);
}

TEST_F(HeapLru, RecreatableSubHeapIsTrimmedUnderPressure) {
  kghds* top = heap({64, 256, 1024, 4096}, KGH_FREEABLE, 16384);
  kghlru(ctx, top, &lu);
  // The descriptor is made by the fixture so that TearDown frees it before top, then created anew
  // below, as the helper cannot pass a flush callback. It owns no extent yet, so nothing is lost.
  kghds* sub = heap({64}, KGH_FREEABLE, 8192, nullptr, "flushable");
  // A sub-heap that its parent trims: flush callback 4.
  kghini(ctx, sub, 8192, top, KGSMV_NONE, KGSMV_FLUSH, KGSMV_NONE, 1, nullptr, nullptr, 0, "flushable");
  // Chunks are cut from the high end of free space, so the first one allocated lies at the end of
  // the extent. Freeing it later leaves free space there, behind the chunk still in use.
  void* tail = kghalf(ctx, sub, 5000, 0, nullptr, "tail");
  kghalf(ctx, sub, 100, 0, nullptr, "kept");
  EXPECT_EQ(lu.kghlutrn, 1u) << "unpinned in its parent with its first extent";
  EXPECT_EQ(kghispih(ctx, sub), 0);
  kghfrf(ctx, sub, tail, "tail");
  // The parent keeps no free space of its own.
  std::vector<kghhd*> free_top = listed(top);
  ASSERT_EQ(free_top.size(), 1u);
  // Leaving out the 32-byte header makes the request fit the parent's one free chunk exactly. With
  // the source refusing as well, the space must then come from the sub-heap.
  alloc(top, kghsize(free_top[0]) - sizeof(kghfc), "filler");
  ASSERT_TRUE(listed(top).empty());
  const size_t before = kghghs(ctx, sub, 0);
  full_check(top);

  src.refuse = true;
  void* p = nullptr;
  ASSERT_EQ(kerneltest::protect(ctx, [&] { p = alloc(top, 4000, "needs the space"); }), 0) << seen.out;
  EXPECT_NE(p, nullptr);
  EXPECT_LT(kghghs(ctx, sub, 0), before) << "the sub-heap gave back its free tail";
  EXPECT_EQ(lu.kghlutrn, 1u) << "and stays on the LRU";
  full_check(top);
}

}  // namespace
