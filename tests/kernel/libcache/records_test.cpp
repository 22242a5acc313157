// The library cache's records: names stored in the handle and in pieces,
// measured, copied and compared across piece boundaries, pieces freed,
// instance-lock names; the latch protocol over the process latch table;
// the owners that lock and pin calls name; mode coverage.
#include "kernel/hash/generic_hash.h"
#include "kernel/libcache/libcache_fixture.h"

namespace {

using libcachetest::LatchCall;
using libcachetest::LibCacheTest;
using libcachetest::NamedHandle;

// An object name of n bytes that differ from one another along the name.
std::string object_name(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>('A' + (i * 7 + i / 26) % 26);
  return s;
}

class Names : public LibCacheTest {
 protected:
  // Stores name in h: `stored` bytes in the handle, the rest in pieces of
  // at most `per` bytes from the process heap.
  void store(NamedHandle& h, const std::string& name, uint32_t stored, uint32_t per) {
    kglna* na = h.na();
    na->kglnaobl = stored;
    memcpy(kglnatxt(na), name.data(), stored);
    kglnp** next = &na->kglnannp;
    for (size_t at = stored; at < name.size(); at += per) {
      const uint32_t len = static_cast<uint32_t>(std::min<size_t>(per, name.size() - at));
      auto* p = static_cast<kglnp*>(kghalf(ctx, top.get(), KGLNP_HDR + len, 1, nullptr, "KGL names"));
      p->kglnplen = len;
      memcpy(p->kglnpbuf, name.data() + at, len);
      *next = p;
      next = &p->kglnpnxt;
    }
  }
};

TEST_F(Names, ALongObjectNameKeepsItsStoredBytesAndTheRestInPieces) {
  const std::string name = object_name(1300);
  NamedHandle h(600);
  store(h, name, 512, 523);
  ASSERT_NE(h.na()->kglnannp, nullptr);
  ASSERT_NE(h.na()->kglnannp->kglnpnxt, nullptr);
  EXPECT_EQ(h.na()->kglnannp->kglnpnxt->kglnpnxt, nullptr);

  // The full length, and the name copied whole into a destination of at
  // least that length.
  std::vector<uint8_t> out(1300, 0);
  EXPECT_EQ(kglnao(ctx, h.na(), nullptr, 0), 1300u);
  EXPECT_EQ(kglnao(ctx, h.na(), out.data(), out.size()), 1300u);
  EXPECT_EQ(std::string(out.begin(), out.end()), name);

  // A destination one byte short gets nothing.
  std::vector<uint8_t> shorter(1299, 0x5a);
  EXPECT_EQ(kglnao(ctx, h.na(), shorter.data(), shorter.size()), 1300u);
  EXPECT_EQ(std::count(shorter.begin(), shorter.end(), 0x5a), 1299);

  // Comparison across the boundaries: a difference in the stored part, at
  // the first byte of each piece and at the last byte is seen.
  EXPECT_EQ(kglnaoc(ctx, h.na(), reinterpret_cast<const uint8_t*>(name.data())), 0);
  for (size_t at : {size_t{0}, size_t{511}, size_t{512}, size_t{1034}, size_t{1035}, size_t{1299}}) {
    std::string other = name;
    other[at] = static_cast<char>(other[at] == 'z' ? 'y' : 'z');
    EXPECT_NE(kglnaoc(ctx, h.na(), reinterpret_cast<const uint8_t*>(other.data())), 0) << at;
  }

  // The pieces are freed, the name's chain cleared.
  kglnpfr(ctx, top.get(), &h.na()->kglnannp);
  EXPECT_EQ(h.na()->kglnannp, nullptr);
  EXPECT_EQ(kglnao(ctx, h.na(), nullptr, 0), 512u);
}

TEST_F(Names, ANameWithoutPiecesIsItsStoredBytes) {
  NamedHandle h;
  store(h, "EMP", 3, 1);
  EXPECT_EQ(kglnao(ctx, h.na(), nullptr, 0), 3u);
  EXPECT_EQ(kglnaoc(ctx, h.na(), reinterpret_cast<const uint8_t*>("EMP")), 0);
  EXPECT_NE(kglnaoc(ctx, h.na(), reinterpret_cast<const uint8_t*>("EMQ")), 0);
}

// The instance-lock ids hash exactly the stored object name, owner, link
// and fourth part, each directly after the one before; the pieces and what
// lies behind the fourth part do not count, nor does the link owner.
TEST_F(Names, InstanceLockNamesHashTheFourStoredParts) {
  const struct {
    int8_t ns;
    const char* lock;
    const char* pin;
  } spaces[] = {{0, "LA", "NA"}, {1, "LB", "NB"}, {7, "LH", "NH"}, {15, "LP", "NP"}};
  for (const auto& s : spaces) {
    NamedHandle h;
    kglna* na = h.na();
    h.hd()->kglhdnsp = s.ns;
    store(h, "TABLE_OF_EMPLOYEES", 5, 4);
    memcpy(kglnatxt(na) + 5, "SCOTTDBLINKP4", 13);
    na->kglnaowl = 5;
    na->kglnadll = 6;
    na->kglnao1l = 2;
    na->kglnadol = 9;
    memcpy(kglnatxt(na) + 18, "GARBAGE", 7);
    kglhdsi(h.hd());
    EXPECT_EQ(std::string(na->kglnalit, 2), s.lock);
    EXPECT_EQ(std::string(na->kglnapit, 2), s.pin);
    const char whole[] = "TABLESCOTTDBLINKP4";
    EXPECT_EQ(na->kglnaili[0], kgghash(whole, 18, 0));
    EXPECT_EQ(na->kglnaili[1], kgghash(whole, 18, 1));
    EXPECT_NE(na->kglnaili[0], kgghash(whole, 17, 0));
    EXPECT_NE(na->kglnaili[0], kgghash("TABLESCOTTDBLINKP4G", 19, 0));
    kglnpfr(ctx, top.get(), &na->kglnannp);
  }
}

// The hash value of a name chains the four parts and adds the namespace;
// the link owner does not take part.
TEST_F(Names, TheHashValueOfANameChainsItsPartsAndAddsTheNamespace) {
  const uint8_t obj[] = "EMP", own[] = "SCOTT", lnk[] = "REMOTE", dow[] = "X", o1[] = "P";
  kglnm nm{};
  nm.kglnmobl = 3;
  nm.kglnmobj = obj;
  nm.kglnmowl = 5;
  nm.kglnmown = own;
  nm.kglnmdll = 6;
  nm.kglnmdlk = lnk;
  nm.kglnmo1l = 1;
  nm.kglnmo1n = o1;
  const uint32_t h = kgghash(o1, 1, kgghash(lnk, 6, kgghash(own, 5, kgghash(obj, 3, 0))));
  EXPECT_EQ(kglhths(&nm, 0), h);
  EXPECT_EQ(kglhths(&nm, 15), h + 15);
  nm.kglnmdol = 1;
  nm.kglnmdow = dow;
  EXPECT_EQ(kglhths(&nm, 3), h + 3);
  // The sum wraps.
  EXPECT_EQ(kglhths(&nm, 15) - kglhths(&nm, 0), 15u);
}

class Latches : public LibCacheTest {};

// Without latch operations in the vector only the marks change.
TEST_F(Latches, WithoutHostLatchesOnlyTheMarksChange) {
  start(3, 0);
  kglpg* pg = kglpgp(ctx);
  ASSERT_EQ(pg->kglpgnlt, 3);
  for (int i = 0; i <= 3; i++) EXPECT_EQ(pg->kglpglat[i].kgllthld, 0);
  EXPECT_EQ(pg->kglpglat[3].kglltlat, static_cast<void*>(whole_latch));
  EXPECT_EQ(pg->kglpglat[1].kglltlat, kgllatp(ctx, 1));
  EXPECT_EQ(pg->kglpgdsp, nullptr);
  kgllatget(ctx, 1, &shared->kglla01);
  EXPECT_EQ(pg->kglpglat[1].kgllthld, 1);
  kglwlget(ctx, &shared->kgl2l01);
  EXPECT_EQ(pg->kglpglat[3].kgllthld, 1);
  kglwlfre(ctx);
  kgllatfre(ctx, 1);
  for (int i = 0; i <= 3; i++) EXPECT_EQ(pg->kglpglat[i].kgllthld, 0);
  EXPECT_TRUE(seen_calls.empty());
  // The check asks nothing of a process without latch operations.
  EXPECT_EQ(raised([&] { kgllatchk(ctx, 2, "kglhdal", pg); }), 0);
}

TEST_F(Latches, ChildLatchesAreTakenOnceAndNotUnderTheWholeCacheLatch) {
  host_latches();
  start(4, 0);
  seen_calls.clear();
  kglpg* pg = kglpgp(ctx);

  kgllatget(ctx, 2, &shared->kglla05);
  kgllatget(ctx, 2, &shared->kglla06);
  ASSERT_EQ(seen_calls.size(), 1u);
  EXPECT_EQ(seen_calls[0].op, "get");
  EXPECT_EQ(seen_calls[0].latch, kgllatp(ctx, 2));
  EXPECT_EQ(seen_calls[0].number, 2u);
  EXPECT_EQ(seen_calls[0].loc, &shared->kglla05);
  kgllatfre(ctx, 2);
  kgllatfre(ctx, 2);
  EXPECT_EQ(count("free"), 1u);

  // Under the whole-cache latch a child latch is neither taken nor marked.
  seen_calls.clear();
  kglwlget(ctx, &shared->kgl2l01);
  ASSERT_EQ(seen_calls.size(), 1u);
  EXPECT_EQ(seen_calls[0].op, "wget");
  EXPECT_EQ(seen_calls[0].latch, static_cast<void*>(whole_latch));
  EXPECT_EQ(seen_calls[0].text, "library cache");
  EXPECT_EQ(seen_calls[0].loc, &shared->kgl2l01);
  for (int i = 0; i < 4; i++) kgllatget(ctx, i, &shared->kglla01);
  kgllatget2(ctx, 0, 3, &shared->kglla02);
  for (int i = 0; i < 4; i++) EXPECT_EQ(pg->kglpglat[i].kgllthld, 0) << i;
  EXPECT_EQ(raised([&] { kgllatchk(ctx, 1, "kglhdal", pg); }), 0);
  kglfal(ctx);
  EXPECT_EQ(seen_calls.size(), 1u);
  kglwlfre(ctx);
  ASSERT_EQ(seen_calls.size(), 2u);
  EXPECT_EQ(seen_calls[1].op, "wfree");
  EXPECT_EQ(seen_calls[1].text, "library cache");
}

TEST_F(Latches, TwoChildLatchesAndReleasingThemAll) {
  host_latches();
  start(4, 0);
  seen_calls.clear();
  kglpg* pg = kglpgp(ctx);
  // The same number once; different numbers through the second-latch slot.
  kgllatget2(ctx, 1, 1, &shared->kglla07);
  EXPECT_EQ(seen_calls.size(), 1u);
  kgllatget2(ctx, 1, 3, &shared->kglla08);
  ASSERT_EQ(seen_calls.size(), 2u);
  EXPECT_EQ(seen_calls[1].op, "get2");
  EXPECT_EQ(seen_calls[1].number, reinterpret_cast<uintptr_t>(kgllatp(ctx, 1)));
  EXPECT_EQ(seen_calls[1].latch, kgllatp(ctx, 3));
  EXPECT_EQ(seen_calls[1].text, "library cache");
  EXPECT_EQ(pg->kglpglat[1].kgllthld, 1);
  EXPECT_EQ(pg->kglpglat[3].kgllthld, 1);
  // kglftl releases both, once each; the same number twice releases once.
  kglftl(ctx, 1, 3);
  EXPECT_EQ(count("free"), 2u);
  kgllatget(ctx, 2, &shared->kglla01);
  kglftl(ctx, 2, 2);
  EXPECT_EQ(count("free"), 3u);
  // kglfal releases every child latch held, not the whole-cache latch.
  kgllatget(ctx, 0, &shared->kglla01);
  kgllatget(ctx, 3, &shared->kglla01);
  kglwlget(ctx, &shared->kgl2l01);
  kglfal(ctx);
  EXPECT_EQ(count("free"), 5u);
  EXPECT_EQ(pg->kglpglat[4].kgllthld, 1);
  kglwlfre(ctx);
  // The load-lock latch: number 0, no mark.
  seen_calls.clear();
  kglldlget(ctx, &shared->kglla09);
  kglldlfre(ctx);
  ASSERT_EQ(seen_calls.size(), 2u);
  EXPECT_EQ(seen_calls[0].latch, static_cast<void*>(load_latch));
  EXPECT_EQ(seen_calls[0].number, 0u);
  EXPECT_EQ(seen_calls[1].latch, static_cast<void*>(load_latch));
}

// With latch operations an operation that needs a latch it does not hold
// raises 17031 with the latch number, its name and the record.
TEST_F(Latches, AnOperationWithoutItsLatchRaises17031) {
  host_latches();
  start(2, 0);
  int record = 0;
  EXPECT_EQ(raised([&] { kgllatchk(ctx, 1, "kgltba", &record); }), KGL_E_NOLATCH);
  EXPECT_EQ(num_item(2), 1u);
  EXPECT_EQ(text_item(3), "kgltba");
  EXPECT_EQ(num_item(4), reinterpret_cast<uintptr_t>(&record));
  kgllatget(ctx, 1, &shared->kglla01);
  EXPECT_EQ(raised([&] { kgllatchk(ctx, 1, "kgltba", &record); }), 0);
  EXPECT_EQ(raised([&] { kgllatchk(ctx, 0, "kgltba", &record); }), KGL_E_NOLATCH);
  kgllatfre(ctx, 1);
}

// Owner kinds name the state objects in the context's current-owner words.
TEST(LibCacheOwners, KindsNameTheCurrentOwners) {
  kgsmp* ctx = static_cast<kgsmp*>(calloc(1, sizeof(kgsmp)));
  kgsso user{}, session{}, call{}, trans{};
  kgsso* wuser = &user;
  kgsso* wsession = &session;
  kgsso* wcall = &call;
  kgsso* wtrans = nullptr;
  ctx->kgsupg[1] = &wuser;
  ctx->kgsupg[2] = &wsession;
  ctx->kgsupg[3] = &wcall;
  ctx->kgsupg[4] = &wtrans;
  EXPECT_EQ(kglown(ctx, KGLOWN_SESSION), &session);
  EXPECT_EQ(kglown(ctx, KGLOWN_TRANSACTION), &call);
  EXPECT_EQ(kglown(ctx, KGLOWN_CALL), &call);
  EXPECT_EQ(kglown(ctx, KGLOWN_USER), &user);
  wtrans = &trans;
  EXPECT_EQ(kglown(ctx, KGLOWN_TRANSACTION), &trans);
  EXPECT_EQ(kglown(ctx, 4), nullptr);
  ctx->kgsupg[2] = nullptr;
  EXPECT_EQ(kglown(ctx, KGLOWN_SESSION), nullptr);
  free(ctx);
}

// A held mode covers a request when it allows nothing the request does
// not: exclusive covers share and null, share covers null, each itself.
TEST(LibCacheModes, CoverageFollowsTheCompatibilityTable) {
  const struct {
    int held, req, covers;
  } cases[] = {{3, 3, 1}, {3, 2, 1}, {3, 1, 1}, {2, 2, 1}, {2, 1, 1}, {2, 3, 0},
               {1, 1, 1}, {1, 2, 0}, {1, 3, 0}, {0, 3, 0}, {4, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(kglmcv(c.held, c.req), c.covers) << c.held << "/" << c.req;
  EXPECT_STREQ(kglmod, "0NSXF");
}

}  // namespace
