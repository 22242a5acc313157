// Wire character-set negotiation: the built-in range tables, the sets
// lxgpth picks, the graph search and its stop-over fallback, the 5-byte
// form of a range, and peer lists that do not fit the graph.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "nls/boot/nls_boot_image.h"
#include "nls/language_data_fixture.h"
#include "nls/negotiation/wire_charsets.h"

namespace {

using ranges = std::vector<lxgar>;

lxgar R(int16_t from, int16_t to, int8_t cost) { return lxgar{from, to, 0, cost, 0, {0, 0, 0, 0}}; }

// A copy of a list with its end entry.
ranges copy_of(const lxgar* list) {
  ranges v(list, list + lxgrcnt(list));
  v.push_back(lxgar{});
  return v;
}

ranges with_end(ranges v) {
  v.push_back(lxgar{});
  return v;
}

bool same(const ranges& a, const ranges& b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(lxgar)) == 0;
}

class WireCharsets : public nlsdata::LanguageData {
 protected:
  struct result {
    uint16_t out = 0xFFFF, in = 0xFFFF;
    uint32_t status = 0xFFFF;
  };
  // Makes the character set of this id unknown to the fixture's table, as
  // in a home that lacks it: its boot entry takes the id before it (which
  // no set uses, so the entries stay in order).
  void lack(uint16_t id) {
    int nf = 1;
    const uint16_t i = lxpe2i(id, table, LXOT_CHARSET, &nf);
    ASSERT_EQ(nf, 0) << id;
    lxpe2i(static_cast<uint16_t>(id - 1), table, LXOT_CHARSET, &nf);
    ASSERT_EQ(nf, 1) << id - 1;
    auto* e = const_cast<uint8_t*>(lxbentry(lxbimage(table), i));
    e[LXBENT_OFF_ID] = static_cast<uint8_t>(id - 1);
    e[LXBENT_OFF_ID + 1] = static_cast<uint8_t>((id - 1) >> 8);
  }

  // Negotiates over a copy of the list and checks that it is restored.
  result negotiate(ranges list, uint16_t local, uint16_t peer) {
    const ranges before = list;
    result r;
    lxgpth(list.empty() ? nullptr : list.data(), local, peer, &r.out, &r.in, &ctx);
    r.status = ctx.lxgloerr;
    EXPECT_TRUE(same(list, before)) << "the peer's list is restored";
    if (r.status != 0) {
      EXPECT_TRUE(r.out == 0 && r.in == 0) << "no sets on failure";
    }
    return r;
  }
};

TEST_F(WireCharsets, TableChosenByCharacterSet) {
  struct {
    uint16_t id;
    uint32_t count;
    int16_t first_from, first_to;
  } cases[] = {
      {850, 6, 1, 850},   {859, 6, 1, 850},   {900, 0, 0, 0},     {819, 0, 0, 0},
      {820, 20, 1, 829},  {839, 20, 1, 829},  {840, 10, 1, 840},  {849, 10, 1, 840},
      {860, 26, 1, 860},  {869, 26, 1, 860},  {870, 10, 870, 832}, {879, 10, 870, 832},
      {880, 0, 0, 0},     {1, 0, 0, 0},       {799, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const lxgar* t = lxgrls(c.id, &ctx);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(lxgrcnt(t), c.count);
    EXPECT_EQ(t[0].lxgarsta, c.first_from);
    EXPECT_EQ(t[0].lxgarend, c.first_to);
    for (uint32_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(t[i].lxgarfid, 0);
      EXPECT_EQ(t[i].lxgarfla, 0);
      EXPECT_TRUE(t[i].lxgarsgh >= 1 && t[i].lxgarsgh <= 10);
    }
  }
  // The Unicode table's way into the interchange set costs 8.
  const lxgar* u = lxgrls(870, &ctx);
  EXPECT_EQ(u[8].lxgarend, 799);
  EXPECT_EQ(u[8].lxgarsgh, 8);
}

TEST_F(WireCharsets, RangeTravelsInFiveBytes) {
  const lxgar r = R(832, 870, 1);
  uint8_t item[LXG_ITEM_SIZE];
  lxgrput(&r, item);
  const uint8_t expected[LXG_ITEM_SIZE] = {0x40, 0x03, 0x66, 0x03, 0x01};
  EXPECT_EQ(memcmp(item, expected, sizeof item), 0);
  lxgar back;
  memset(&back, 0x5a, sizeof back);
  lxgrget(item, &back);
  EXPECT_EQ(memcmp(&back, &r, sizeof r), 0);
  const uint8_t odd[LXG_ITEM_SIZE] = {0xFF, 0x7F, 0x00, 0x80, 0x7F};
  lxgrget(odd, &back);
  EXPECT_EQ(back.lxgarsta, 0x7FFF);
  EXPECT_EQ(back.lxgarend, -0x8000);
  EXPECT_EQ(back.lxgarsgh, 127);
}

// The cases that need no graph.
TEST_F(WireCharsets, DirectAnswers) {
  const ranges none = with_end({});
  struct {
    const char* what;
    uint16_t local, peer;
    uint16_t out, in;
    uint32_t status;
  } cases[] = {
      {"both here: we convert", 1, 870, 870, 870, 0},
      {"both here, multi-byte", 830, 31, 31, 31, 0},
      {"peer's single-byte set missing", 1, 2, 799, 799, 0},
      {"our single-byte set missing", 2, 1, 2, 2, 0},
      {"both single-byte sets missing", 3, 2, 3, 3, 0},
      {"interchange set here", 799, 1, 0, 0, LXE_GNOEND},
      {"interchange set there", 1, 799, 0, 0, LXE_GNOEND},
      {"no set", 0, 1, 0, 0, LXE_GNOEND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const result r = negotiate(none, c.local, c.peer);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.in, c.in);
    EXPECT_EQ(r.status, c.status);
  }
}

// EUC here, Shift-JIS there (which we lack): the peer sends EUC; we send
// UTF-8, of two paths of equal cost the one through the node taken later.
TEST_F(WireCharsets, MultiByteSetMissingOnOneSide) {
  lack(832);
  const result r = negotiate(copy_of(lxgrls(832, &ctx)), 830, 832);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.in, 830);
  EXPECT_EQ(r.out, 870);
  // The chosen paths: the peer converts 832 to 830; we go 830 to 870 and
  // the peer 870 to 832.
  EXPECT_EQ(ctx.lxglon2l.lxgpcpth[0].lxgarsta, -832);
  EXPECT_EQ(ctx.lxglon2l.lxgpcpth[0].lxgarend, -830);
  EXPECT_EQ(ctx.lxglon2l.lxgpcpth[1].lxgarsta, 0);
  EXPECT_EQ(ctx.lxglol2n.lxgpcpth[0].lxgarsta, 830);
  EXPECT_EQ(ctx.lxglol2n.lxgpcpth[0].lxgarend, 870);
  EXPECT_EQ(ctx.lxglol2n.lxgpcpth[1].lxgarsta, -870);
  EXPECT_EQ(ctx.lxglol2n.lxgpcpth[1].lxgarend, -832);
}

// Our set cannot be loaded: the peer converts both ways, into our set.
TEST_F(WireCharsets, OurSetMissing) {
  lack(840);
  const result r = negotiate(copy_of(lxgrls(870, &ctx)), 840, 870);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.out, 840);
  EXPECT_EQ(r.in, 840);
}

TEST_F(WireCharsets, NoWayThrough) {
  // The Unicode table does not name 871, the peer's own set.
  const result r = negotiate(copy_of(lxgrls(871, &ctx)), 31, 871);
  EXPECT_EQ(r.status, static_cast<uint32_t>(LXE_GNOEND));
  const result empty = negotiate(with_end({}), 31, 900);
  EXPECT_EQ(empty.status, static_cast<uint32_t>(LXE_GNOEND));
}

// The peer's list comes from the network: one that would not fit the graph
// or names no real set is refused, and nothing beyond the arrays is touched.
TEST_F(WireCharsets, PeerListsThatDoNotFit) {
  lack(832);
  const ranges jt = copy_of(lxgrls(832, &ctx));
  // 64 ranges, repeating the table, fit.
  ranges full;
  while (full.size() < LXG_MAXPEER) full.push_back(jt[full.size() % (jt.size() - 1)]);
  result r = negotiate(with_end(full), 830, 832);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.in, 830);
  EXPECT_EQ(r.out, 870);

  ranges longer = full;
  longer.push_back(jt[0]);
  EXPECT_EQ(negotiate(with_end(longer), 830, 832).status, static_cast<uint32_t>(LXE_GNOPATH));

  // 40 ranges, 80 distinct ids: more than the node array holds.
  ranges wide;
  for (int16_t i = 0; i < 40; ++i) wide.push_back(R(static_cast<int16_t>(900 + i), static_cast<int16_t>(1000 + i), 1));
  wide.push_back(R(832, 830, 1));
  EXPECT_EQ(negotiate(with_end(wide), 830, 832).status, static_cast<uint32_t>(LXE_GNOPATH));

  struct {
    const char* what;
    lxgar bad;
  } malformed[] = {
      {"negative source", R(-830, 832, 1)},
      {"negative destination", R(832, -1, 1)},
      {"destination 0", R(832, 0, 1)},
  };
  for (const auto& m : malformed) {
    SCOPED_TRACE(m.what);
    ranges list = jt;
    list.insert(list.begin() + 3, m.bad);
    EXPECT_EQ(negotiate(list, 830, 832).status, static_cast<uint32_t>(LXE_GNOPATH));
  }
  // Ids that have no negation in the graph.
  EXPECT_EQ(negotiate(jt, 830, 0x8000).status, static_cast<uint32_t>(LXE_GNOEND));
}

// The search on a graph of our own.
class Graph : public WireCharsets {
 protected:
  void build(std::vector<ranges> lists) {
    lists_ = std::move(lists);
    g = lxggr{};
    g.glo_lxggr = &ctx;
    int n = 0;
    for (int i = 0; i < 3; ++i) {
      lists_[i].push_back(lxgar{});
      g.lst_lxggr[i] = lists_[i].data();
      n = lxgful(g.ids_lxggr, n, lists_[i].data());
      ASSERT_GE(n, 0);
    }
  }
  std::string path_text(const lxgar* const* path) {
    std::string s;
    for (int i = 0; path[i] != nullptr; ++i) {
      s += (i ? " " : "") + std::to_string(path[i]->lxgarsta) + ">" + std::to_string(path[i]->lxgarend);
    }
    return s;
  }
  lxggr g{};
  std::vector<ranges> lists_;
};

TEST_F(Graph, EqualCostPathsGoThroughTheNodeTakenLater) {
  build({{R(801, 802, 1), R(801, 803, 1), R(802, 804, 1), R(803, 804, 1)}, {}, {}});
  const lxgar* path[LXG_MAXPATH + 2];
  uint32_t status = 0;
  EXPECT_EQ(lxgsrg(&g, 804, 801, path, &status), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(path_text(path), "801>803 803>804");
}

TEST_F(Graph, CheapestPathAndItsCrossing) {
  // Peer side 900 -> 901 -> crossing at 901 -> 31, or a dearer direct way.
  build({{R(901, 31, 0)}, {R(-900, -901, 2), R(-900, -31, 9)}, {R(-901, 901, 0)}});
  const lxgar* path[LXG_MAXPATH + 2];
  uint32_t status = 0;
  EXPECT_EQ(lxgsrg(&g, 31, -900, path, &status), 901);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(path_text(path), "-900>-901 901>31");
  // An end looked up negated: 900 is only on the peer's side.
  EXPECT_EQ(lxgsrg(&g, 901, 900, path, &status), 901);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(lxgsrg(&g, 777, -900, path, &status), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(LXE_GNOEND));
  status = 0;
  EXPECT_EQ(lxgsrg(&g, -900, 31, path, &status), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(LXE_GNOPATH));
}

TEST_F(Graph, PathOfMoreThanFiveRangesIsRefused) {
  ranges chain;
  for (int16_t i = 0; i < 6; ++i) chain.push_back(R(static_cast<int16_t>(900 + i), static_cast<int16_t>(901 + i), 1));
  build({chain, {}, {}});
  const lxgar* path[LXG_MAXPATH + 2];
  uint32_t status = 0;
  EXPECT_EQ(lxgsrg(&g, 905, 900, path, &status), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(path_text(path), "900>901 901>902 902>903 903>904 904>905");
  EXPECT_EQ(lxgsrg(&g, 906, 900, path, &status), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(LXE_GNOPATH));
}

TEST_F(Graph, SingleByteStopOver) {
  // The peer reaches two single-byte sets at cost 1 and one at cost 2.
  build({{}, {R(-900, -33, 2), R(-900, -34, 1), R(-900, -35, 1), R(-33, -900, 1)}, {}});
  const lxgar* path[LXG_MAXPATH + 2];
  lxgar rec;
  uint32_t status = 0;
  // To our single-byte set: through the cheapest, first found.
  EXPECT_EQ(lxgmbs(&g, 31, -900, path, &rec, &status), 34);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(path_text(path), "-900>-34 -34>31");
  EXPECT_EQ(path[1], &rec);
  // From our single-byte set: through the set with the cheapest way in.
  EXPECT_EQ(lxgmbs(&g, -900, 31, path, &rec, &status), 33);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(path_text(path), "31>-33 -33>-900");
  EXPECT_EQ(path[0], &rec);
  // Two multi-byte ends, and a local end this side lacks.
  EXPECT_EQ(lxgmbs(&g, 830, -900, path, &rec, &status), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(LXE_GNOPATH));
  status = 0;
  EXPECT_EQ(lxgmbs(&g, 2, -900, path, &rec, &status), 0);
  EXPECT_EQ(status, static_cast<uint32_t>(LXE_GNOEND));
}

TEST_F(Graph, NodeArrayHoldsSixtyThreeIds) {
  int16_t ids[LXG_MAXIDS + 1];
  for (int16_t& id : ids) id = 0x5a5a;
  ranges many;
  for (int16_t i = 0; i < 40; ++i) many.push_back(R(static_cast<int16_t>(1 + 2 * i), static_cast<int16_t>(2 + 2 * i), 1));
  many.push_back(lxgar{});
  ids[0] = 0;
  EXPECT_EQ(lxgful(ids, 0, many.data()), -1);
  EXPECT_EQ(ids[LXG_MAXIDS - 1], 0) << "the terminator stays";
  EXPECT_EQ(ids[LXG_MAXIDS], 0x5a5a) << "nothing written past the array";
  EXPECT_EQ(lxgu2l(63, ids), 62);
  EXPECT_EQ(lxgu2l(64, ids), -1);
  EXPECT_EQ(lxgu2l(0, ids), -1);
}

}  // namespace
