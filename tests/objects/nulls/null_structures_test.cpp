#include <string.h>

#include <initializer_list>
#include <vector>

#include "objects/heap/object_heap.h"
#include "objects/nulls/null_structures.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/pickler_formats.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"

namespace {

using objtest::ObjectEnv;
using objtest::internal_code;
using objtest::protect;
using Ind = std::vector<int16_t>;

// Null descriptions built with the pickler's generator: every object
// (the top one and each embedded one) has its own indicator first.
class NullStructures : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    pctx = kopugp(ctx)->ctx_kopug;
    fdo = picklertest::native_fdo();
  }
  void TearDown() override {
    koptreset(pctx);
    ObjectEnv::TearDown();
  }
  uint32_t ind() { return kopt16sint(pctx); }
  uint32_t object(std::initializer_list<uint32_t> attrs) {
    const uint32_t o = koptcadt(pctx);
    for (uint32_t a : attrs) koptadelt(pctx, o, a);
    return o;
  }
  std::vector<uint8_t> generate(uint32_t root) {
    const uint16_t size = koptsize(pctx, root);
    std::vector<uint8_t> out(size);
    if (size != 0) koptinit(pctx, out.data());
    koptreset(pctx);
    return out;
  }
  // {top, a, emb{own, c, d}, e}: positions 1 to 6, the embedded object at 3.
  std::vector<uint8_t> nested() { return generate(object({ind(), ind(), object({ind(), ind(), ind()}), ind()})); }
  // {top, a, b, c}.
  std::vector<uint8_t> flat() { return generate(object({ind(), ind(), ind(), ind()})); }

  int32_t set(const std::vector<uint8_t>& nds, Ind& ns, uint16_t pos, int16_t v) {
    return konsonu(ctx, 0, nullptr, nds.data(), fdo.data(), pos, ns.data(), v);
  }
  uint8_t check(const std::vector<uint8_t>& nds, const Ind& ns) {
    uint8_t r = 0;
    konvno(ctx, 0, nullptr, nds.data(), fdo.data(), ns.data(), &r);
    return r;
  }

  kopectx* pctx = nullptr;
  picklertest::Fdo fdo{};
};

TEST_F(NullStructures, Transitions) {
  const auto nds = flat();
  // {old, new, result}: the table by rows of the old value.
  const struct {
    int16_t old, now;
    int32_t result;
    int16_t after;
  } cases[] = {
      {0, 0, 1, 0},    {0, -1, 1, -1},  {0, -2, 4, 0},   {0, -3, 4, 0},   {-1, 0, 1, 0},   {-1, -1, 1, -1},
      {-1, -2, 4, -1}, {-1, -3, 1, -3}, {-2, 0, 4, -2},  {-2, -1, 4, -2}, {-2, -2, 1, -2}, {-2, -3, 4, -2},
      {-3, 0, 1, 0},   {-3, -1, 1, -1}, {-3, -2, 4, -3}, {-3, -3, 1, -3}, {0, 1, 4, 0},    {0, -4, 4, 0},
      {5, 0, 4, 5},
  };
  for (const auto& c : cases) {
    Ind ns = {0, 0, c.old, 0};
    EXPECT_EQ(set(nds, ns, 3, c.now), c.result) << c.old << " -> " << c.now;
    EXPECT_EQ(ns, (Ind{0, 0, c.after, 0})) << c.old << " -> " << c.now;
  }
}

TEST_F(NullStructures, NestedObjectsStayConsistent) {
  const auto nds = nested();
  Ind ns(6, 0);
  EXPECT_EQ(set(nds, ns, 1, -1), KON_DONE);
  EXPECT_EQ(ns, (Ind{-1, -2, -2, -2, -2, -2}));
  EXPECT_EQ(check(nds, ns), KON_CONSISTENT);
  EXPECT_EQ(set(nds, ns, 1, 0), KON_DONE);
  EXPECT_EQ(ns, (Ind{0, -1, -1, -2, -2, -1})) << "direct positions -1, the embedded object's attributes stay -2";
  EXPECT_EQ(check(nds, ns), KON_CONSISTENT);
  EXPECT_EQ(set(nds, ns, 3, 0), KON_DONE);
  EXPECT_EQ(ns, (Ind{0, -1, 0, -1, -1, -1}));
  EXPECT_EQ(set(nds, ns, 4, 0), KON_DONE);
  int16_t v = 9;
  EXPECT_EQ(kongonu(ctx, 0, nullptr, nds.data(), fdo.data(), 4, ns.data(), &v), KON_DONE);
  EXPECT_EQ(v, 0);
  int16_t* at = nullptr;
  kongnp(ctx, 0, nullptr, 4, ns.data(), &at);
  EXPECT_EQ(at, &ns[3]);

  konino(ctx, 0, nullptr, nds.data(), fdo.data(), ns.data());
  EXPECT_EQ(ns, (Ind{-1, -2, -2, -2, -2, -2}));
  EXPECT_EQ(konano(ctx, 0, nullptr, nds.data(), fdo.data(), ns.data()), KON_DONE);
  EXPECT_EQ(ns, (Ind{0, -1, -1, -2, -2, -1}));
}

TEST_F(NullStructures, Consistency) {
  const auto nds = nested();
  const struct {
    Ind ns;
    uint8_t want;
  } cases[] = {
      {{-1, -2, -2, -2, -2, -2}, KON_CONSISTENT},
      {{-1, -2, -2, 0, -2, -2}, KON_INCONSISTENT},  // a top -1 with an inner 0
      {{-2, -2, -2, -2, -2, -2}, KON_CONSISTENT},
      {{0, -1, -1, -2, -2, 0}, KON_CONSISTENT},
      {{0, -2, -1, -2, -2, 0}, KON_INCONSISTENT},  // a direct -2 under a present object
      {{-3, 0, 0, 0, -2, 0}, KON_INCONSISTENT},    // the embedded object is inconsistent
      {{-3, 0, -3, 0, 0, -3}, KON_CONSISTENT},
      {{7, 0, 0, 0, 0, 0}, KON_INCONSISTENT},
  };
  for (const auto& c : cases) EXPECT_EQ(check(nds, c.ns), c.want) << ::testing::PrintToString(c.ns);
  uint8_t r = 0;
  Ind ns = {-1, -2, -2, 0, -2, -2};
  koncvd(ctx, 0, nullptr, nds.data(), fdo.data(), ns.data(), 3, &r);
  EXPECT_EQ(r, KON_INCONSISTENT);
  koncvd(ctx, 0, nullptr, nds.data(), fdo.data(), ns.data(), 4, &r);
  EXPECT_EQ(r, KON_CONSISTENT) << "a single position is consistent";
}

TEST_F(NullStructures, MakePresentByList) {
  // {top, a, emb1{own, c}, emb2{own, d, emb3{own, f}}, g}: positions 1-9.
  const auto nds = generate(
      object({ind(), ind(), object({ind(), ind()}), object({ind(), ind(), object({ind(), ind()})}), ind()}));
  Ind ns(9, 5);
  const uint16_t list[] = {5, 7};
  EXPECT_EQ(konacno(ctx, 0, nullptr, nds.data(), fdo.data(), nullptr, ns.data(), list, 2), KON_DONE);
  EXPECT_EQ(ns, (Ind{0, -1, -1, -2, 0, -1, 0, -1, -1}));
  EXPECT_EQ(check(nds, ns), KON_CONSISTENT);

  Ind top = {-1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(konpno(ctx, 0, nullptr, nds.data(), fdo.data(), nullptr, top.data()), KON_DONE);
  EXPECT_EQ(top, (Ind{-1, -2, -2, -2, -2, -2, -2, -2, -2}));
  Ind present = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  konpno(ctx, 0, nullptr, nds.data(), fdo.data(), nullptr, present.data());
  EXPECT_EQ(present, Ind(9, 0)) << "only a null top object is spread";

  Ind some(9, 0);
  EXPECT_EQ(konpvo(ctx, nullptr, nds.data(), fdo.data(), nullptr, some.data(), 5, -2), KON_DONE);
  EXPECT_EQ(some, (Ind{0, 0, 0, 0, 0, -2, -2, -2, 0}));
  some.assign(9, 0);
  EXPECT_EQ(konavo(ctx, nullptr, nds.data(), fdo.data(), some.data(), 5, -1), KON_DONE);
  EXPECT_EQ(some, (Ind{0, 0, 0, 0, 0, -1, -1, 0, 0}));
}

TEST_F(NullStructures, PositionVectors) {
  const auto flat_nds = flat();
  ASSERT_EQ(konsnpv(flat_nds.data()), 2);
  konnpe e[8];
  konnpv vec = {e, 0};
  const konnpe* end = koncnpv(&vec, flat_nds.data());
  EXPECT_EQ(vec.cnt_konnpv, 2);
  EXPECT_EQ(end, &e[1]);
  EXPECT_EQ(e[0].start_konnpe, 1);
  EXPECT_EQ(e[0].span_konnpe, 4);
  EXPECT_EQ(e[1].start_konnpe, 0xFFFF);
  EXPECT_EQ(e[1].span_konnpe, 1);

  const auto nds = generate(
      object({ind(), ind(), object({ind(), ind()}), object({ind(), ind(), object({ind(), ind()})}), ind()}));
  ASSERT_EQ(konsnpv(nds.data()), 5);
  koncnpv(&vec, nds.data());
  ASSERT_EQ(vec.cnt_konnpv, 5);
  const uint16_t want[][2] = {{1, 9}, {3, 2}, {5, 4}, {7, 2}, {0xFFFF, 1}};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(e[i].start_konnpe, want[i][0]) << i;
    EXPECT_EQ(e[i].span_konnpe, want[i][1]) << i;
  }
  EXPECT_EQ(konpgnds(&vec, 5), 4);
  EXPECT_EQ(konpgnds(&vec, 6), 0);
  EXPECT_EQ(konpxu2s(&vec, 7), 4);
  EXPECT_EQ(konpxu2s(&vec, 2), 0);

  // Iterating: every position, or the top object's direct entries with
  // embedded objects stepped over as wholes.
  const struct {
    uint32_t flags;
    std::vector<uint16_t> want;
  } walks[] = {{0, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {KONNPI_WHOLE, {1, 2, 3, 5, 9}}};
  for (const auto& w : walks) {
    konnpi it;
    konnpiinit(&it, &vec, w.flags);
    std::vector<uint16_t> got;
    for (uint16_t p = konnpinext(&it); p != 0; p = konnpinext(&it)) got.push_back(p);
    EXPECT_EQ(got, w.want) << w.flags;
    EXPECT_EQ(it.cnt_konnpi, w.want.size());
    EXPECT_EQ(konnpinext(&it), 0) << "stays at the end";
  }
  // A position's top-level entry number: positions inside an embedded
  // object belong to it; none outside the object.
  const uint16_t d2u[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {8, 4}, {9, 5}, {0, 0}, {10, 0}};
  for (const auto& c : d2u) EXPECT_EQ(konpxd2u(&vec, c[0]), c[1]) << c[0];

  // Image bitmap: position 3 null (1), position 7 null (1), others present.
  uint8_t image[3] = {};
  image[(3 - 1) / 4] |= 1 << (2 * ((3 - 1) % 4));
  image[(7 - 1) / 4] |= 1 << (2 * ((7 - 1) % 4));
  uint8_t summary[2] = {0xff, 0xff};
  konisni(&vec, summary, image);
  EXPECT_EQ(summary[0], 0x04 | 0x40) << "entries 1 and 3 null, 0 and 2 present";

  // Back: from the top entry, objects whose summary is null spread to the image.
  uint8_t out[3] = {};
  EXPECT_EQ(koniuni(&vec, 0, out, summary), 4);
  const uint8_t want_img[3] = {0x90 /* 3:1, 4:2 */, 0x90 /* 7:1, 8:2 */, 0};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(want_img, want_img + 3));
  // A null embedded object steps over the objects inside it.
  uint8_t sum2 = 0x01;  // slot 0 is entry 2 itself: null, so its nested entry 3 is stepped over
  uint8_t out2[3] = {};
  EXPECT_EQ(koniuni(&vec, 2, out2, &sum2), 4);
  EXPECT_EQ(out2[1], 0x01 | 0x08 | 0x20 | 0x80) << "5:1, 6-8:2";
}

TEST_F(NullStructures, BadInput) {
  const auto nds = flat();
  Ind ns(4, 0);
  int16_t v = 0;
  EXPECT_EQ(internal_code(ctx, [&] { kongonu(ctx, 0, nullptr, nds.data(), fdo.data(), 5, ns.data(), &v); }),
            KON_E_POSITION);
  EXPECT_EQ(internal_code(ctx, [&] { set(nds, ns, 0, -1); }), KON_E_POSITION);
  // A type descriptor that is no cached type object: a plain allocation
  // of the object heap, whose header the check can read.
  void* not_cached = nullptr;
  ASSERT_EQ(protect(ctx, [&] { not_cached = kohalm(ctx, 16, KOHD_CALL, "not cached", nullptr, nullptr); }), 0);
  EXPECT_EQ(protect(ctx, [&] { kongonu(ctx, 0, not_cached, nds.data(), fdo.data(), 1, ns.data(), &v); }),
            KON_E_NOTCACHED);
  EXPECT_EQ(protect(ctx, [&] { konsonu(ctx, 0, not_cached, nds.data(), fdo.data(), 1, ns.data(), 7); }),
            KON_E_NOTCACHED);
  EXPECT_EQ(ns, Ind(4, 0));
}

}  // namespace
