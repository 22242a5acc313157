// Element objects of collections pickled as nested images of their own
// (the user-type pickle callback with code 250), in the server format of a
// fake data manager's connection: the image a run of its own writes, the
// run kept in the caller's collection context while the stream takes one
// byte a call and released at its end, and the element's null image as
// its prefix, written by the data manager's prefix writer.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/datamgr/object_unpickling.h"
#include "objects/fake_data_manager.h"
#include "objects/instances/object_instances.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/image/image_access.h"
#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/pickle/pickling.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"
#include "objects/pickler/user_type_callbacks.h"

namespace {

using objtest::FakeStore;
using objtest::ObjectEnv;
using objtest::protect;

// A growing byte space whose handler moves at most `cap` bytes a call
// (0: all).
struct Stream {
  std::vector<uint8_t> bytes;
  uint32_t cap = 0;
  int shortfalls = 0;  // writes that moved less than asked
};
int32_t s_read(void*, uint32_t, void*, uint32_t, uint32_t* moved) {
  *moved = 0;
  return 1;
}
int32_t s_write(void* ctx, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Stream*>(ctx);
  const uint32_t n = s->cap != 0 && len > s->cap ? s->cap : len;
  if (s->bytes.size() < off + n) s->bytes.resize(off + n);
  memcpy(s->bytes.data() + off, src, n);
  *moved = n;
  if (n != len) s->shortfalls++;
  return n == len ? 0 : 1;
}
void s_move(void*, uint32_t, uint32_t, uint32_t) {}
void s_clear(void*, uint32_t, uint32_t) {}
void s_copy(void*, uint32_t, void*, uint32_t, uint32_t) {}
const kopmihdl kStream = {s_read, s_write, s_move, s_clear, s_copy};

// The element type {SINT32, VARCHAR2(10)} and its null structure.
class ElementPickling : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    ASSERT_NE(ctx, nullptr);
    pctx = kopugp(ctx)->ctx_kopug;
    uint8_t st = 0;
    const uint32_t o = koptcadt(pctx);
    koptadelt(pctx, o, kopt32sint(pctx));
    koptadelt(pctx, o, koptvc2_sql(pctx, 10, 1, 0, &st));
    value_tds.resize(koptsize(pctx, o));
    koptinit(pctx, value_tds.data());
    koptreset(pctx);
    const uint32_t n = koptcadt(pctx);
    for (int i = 0; i < 3; ++i) koptadelt(pctx, n, kopt16sint(pctx));
    null_tds.resize(koptsize(pctx, n));
    koptinit(pctx, null_tds.data());
    koptreset(pctx);
    ASSERT_EQ(protect(ctx, [&] { con = objtest::connect_fake(ctx, &store); }), 0);
    k.gp_kolctx = ctx;
    k.con_kolctx = con;
    // {7, "abc"}: the integer, padding, the text's pointer.
    const int32_t seven = 7;
    memcpy(obj, &seven, 4);
    void* p = text;
    memcpy(obj + 8, &p, sizeof p);
  }
  // The block of a code-250 value: with the null-structure TDS, or the
  // value TDS alone.
  std::vector<uint8_t> block(bool nulls) const {
    std::vector<uint8_t> b(4);
    b.insert(b.end(), value_tds.begin(), value_tds.end());
    if (nulls) b.insert(b.end(), null_tds.begin(), null_tds.end());
    const uint32_t n = static_cast<uint32_t>(b.size() - 4);
    b[0] = static_cast<uint8_t>(n >> 24);
    b[1] = static_cast<uint8_t>(n >> 16);
    b[2] = static_cast<uint8_t>(n >> 8);
    b[3] = static_cast<uint8_t>(n);
    return b;
  }
  // The element's image as a run of its own writes it at `at`, in the
  // connection's server format, with plen bytes of prefix left as they
  // are.
  std::vector<uint8_t> own_image(uint32_t plen, uint32_t at) {
    Stream s;
    void* image = &s;
    kopectx* run = kopocpc(ctx);
    kopefcs v = *kopugp(ctx)->fcs_kopug;
    uint32_t attrno = 0;
    uint8_t st = 0xEE;
    const uint32_t n = kopepic(run, plen, obj, value_tds.data(), kodpgsf(ctx, con), kodpgof(ctx), nullptr, nullptr,
                               &v, &image, &kStream, at, 0, &attrno, &st);
    kopodst(ctx, run);
    EXPECT_EQ(st, KOPE_ST_OK);
    EXPECT_EQ(n + at, s.bytes.size());
    return s.bytes;
  }
  // Pickles the element through the vector's slot at `at`, repeating while
  // status 8 comes back; keeps the status and result of every call, and
  // whether the caller's context held the run between calls.
  std::vector<uint8_t> pickle(const std::vector<uint8_t>& b, uint32_t cap, uint32_t at = 5) {
    stream = Stream{};
    stream.cap = cap;
    calls.clear();
    waited_in_context = true;
    const int32_t frames = ctx->kgepga.kgepgtfd;
    for (;;) {
      uint8_t st = 0xEE;
      const uint32_t n = kopupkl(&k, &kStream, &stream, at, obj, KOPT_UPT_ELEMENTS, b.data(), 0, 0, 0, &st);
      calls.emplace_back(st, n);
      if (st != KOPE_ST_MORE || calls.size() > 100000) break;
      waited_in_context = waited_in_context && k.upadt_kolctx == 1 && k.rs_kolctx.pctx_kolrspcl != nullptr &&
                          k.rs_kolctx.callbacks_kolrspcl != nullptr;
    }
    EXPECT_EQ(ctx->kgepga.kgepgtfd, frames);
    return stream.bytes;
  }
  // The nested run is gone from the caller's context.
  void expect_released() const {
    EXPECT_EQ(k.upadt_kolctx, 0);
    EXPECT_EQ(k.rs_kolctx.pctx_kolrspcl, nullptr);
    EXPECT_EQ(k.rs_kolctx.npictx_kolrspcl, nullptr);
    EXPECT_EQ(k.rs_kolctx.callbacks_kolrspcl, nullptr);
    EXPECT_EQ(k.rs_kolctx.restarted_kolrspcl, 0) << "the collections' own flag is not touched";
  }
  // The name of the recorded internal error, cleared after reading.
  std::string recorded_name() {
    int kind = -1;
    uintptr_t len = 0;
    const uint8_t* name = nullptr;
    std::string out;
    if (kgegec(ctx, 1) == objtest::kInternalError && kgegep(ctx, 1, 1, &kind, &len, &name) == 1 && name != nullptr)
      out.assign(reinterpret_cast<const char*>(name), len);
    kgeres(ctx);
    return out;
  }

  FakeStore store;
  uint8_t con = 0;
  kopectx* pctx = nullptr;
  std::vector<uint8_t> value_tds, null_tds;
  kolctx k{};
  // The element instance behind its header, which names its null
  // structure (none made here unless a test sets one).
  alignas(16) uint8_t mem[KOHOH_SIZE + 16] = {};
  uint8_t* const obj = mem + KOHOH_SIZE;
  alignas(8) uint8_t text[8] = {3, 0, 0, 0, 'a', 'b', 'c', 0};
  Stream stream;
  std::vector<std::pair<uint8_t, uint32_t>> calls;  // status, result
  bool waited_in_context = true;
};

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Without a null structure the element's image has no prefix: the bytes
// are those of the element pickled on its own, and as many as the size
// callback measured, whole or one byte a call.
TEST_F(ElementPickling, ElementWithoutNullStructureIsAnImageOfItsOwn) {
  const std::vector<uint8_t> b = block(false);
  uint8_t st = 0xEE;
  const uint32_t measured = kopuuptsize(&k, obj, KOPT_UPT_ELEMENTS, b.data(), kodpgsf(ctx, con), kodpgof(ctx), &st);
  ASSERT_EQ(st, KOPE_ST_OK);
  const std::vector<uint8_t> own = own_image(0, 5);
  for (const uint32_t cap : {0u, 1u}) {
    SCOPED_TRACE(cap == 0 ? "whole" : "a byte a call");
    const std::vector<uint8_t> img = pickle(b, cap);
    ASSERT_EQ(calls.back().first, KOPE_ST_OK);
    EXPECT_EQ(calls.back().second, measured);
    EXPECT_EQ(img, own);
    ASSERT_EQ(img.size(), 5u + measured);
    EXPECT_EQ(be32(img.data() + 5), measured - 4) << "length P + D + 10";
    EXPECT_EQ(be32(img.data() + 5 + 6), 0u) << "no prefix";
    EXPECT_EQ(std::string(img.end() - 3, img.end()), "abc");
    if (cap == 0) {
      EXPECT_EQ(calls.size(), 1u);
    } else {
      // Every call but the last says "call again" with nothing written
      // back, each at a write the stream took only part of.
      for (size_t i = 0; i + 1 < calls.size(); ++i) {
        ASSERT_EQ(calls[i], std::make_pair(uint8_t{KOPE_ST_MORE}, 0u)) << "call " << i;
      }
      EXPECT_EQ(calls.size() - 1, static_cast<size_t>(stream.shortfalls));
      EXPECT_TRUE(waited_in_context) << "the nested run waits in the caller's context";
    }
    expect_released();
  }
}

// The null image of `nulls` over the element's value TDS, as the pickler
// writes it on its own at `at`.
std::vector<uint8_t> null_image(kgsmp* ctx, const std::vector<uint8_t>& tds, const int16_t* nulls, uint32_t at) {
  Stream s;
  void* image = &s;
  kopectx* run = kopocpc(ctx);
  uint8_t st = 0xEE;
  const uint32_t n = kopenpic(run, nulls, tds.data(), kopugp(ctx)->fcs_kopug, &image, &kStream, at, &st);
  kopodst(ctx, run);
  EXPECT_EQ(st, KOPE_ST_OK);
  EXPECT_EQ(n + at, s.bytes.size());
  return {s.bytes.begin() + at, s.bytes.end()};
}

// With a null structure the element's image has its null image as prefix
// at offset + 10, from the structure its header names or, when none was
// made, from indicators that say nothing is null; the rest is the
// element's own image, as many bytes as the size callback measured, whole
// or one byte a call.
TEST_F(ElementPickling, ElementWithNullStructureHasItsNullImageAsPrefix) {
  const std::vector<uint8_t> b = block(true);
  uint8_t st = 0xEE;
  const uint32_t measured = kopuuptsize(&k, obj, KOPT_UPT_ELEMENTS, b.data(), kodpgsf(ctx, con), kodpgof(ctx), &st);
  ASSERT_EQ(st, KOPE_ST_OK);
  uint32_t count = 0;
  const uint32_t plen = kopinisize(value_tds.data(), &count);
  ASSERT_EQ(count, 3u);
  int16_t none[3] = {0, 0, 0};
  int16_t text_null[3] = {0, 0, -1};
  const struct {
    const char* name;
    int16_t* header_nulls;
    const int16_t* expect_nulls;
  } cases[] = {{"no null structure made", nullptr, none}, {"the text is null", text_null, text_null}};
  for (const auto& c : cases) {
    kohohof(obj)->kohohnul = c.header_nulls;
    std::vector<uint8_t> expect = own_image(plen, 5);
    const std::vector<uint8_t> prefix = null_image(ctx, value_tds, c.expect_nulls, 5 + KOPI_PREAMBLE);
    ASSERT_EQ(prefix.size(), plen);
    std::copy(prefix.begin(), prefix.end(), expect.begin() + 5 + KOPI_PREAMBLE);
    for (const uint32_t cap : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + (cap == 0 ? ", whole" : ", a byte a call"));
      const std::vector<uint8_t> img = pickle(b, cap);
      ASSERT_EQ(calls.back().first, KOPE_ST_OK);
      EXPECT_EQ(calls.back().second, measured);
      EXPECT_EQ(img, expect);
      EXPECT_EQ(be32(img.data() + 5 + 6), plen) << "the null image is the prefix";
      for (size_t i = 0; i + 1 < calls.size(); ++i) {
        ASSERT_EQ(calls[i], std::make_pair(uint8_t{KOPE_ST_MORE}, 0u)) << "call " << i;
      }
      if (cap != 0) {
        EXPECT_EQ(calls.size() - 1, static_cast<size_t>(stream.shortfalls));
        EXPECT_TRUE(waited_in_context);
      }
      expect_released();
    }
  }
  kohohof(obj)->kohohnul = nullptr;
}

// What pickles as an element reads back through the vector's unpickle
// slot: into an instance the object cache makes, or into the one the slot
// holds, with the null structure from the image's prefix in the
// instance's header. The image is read from offset 5 of a flat buffer.
TEST_F(ElementPickling, ElementWithNullStructureRoundTrips) {
  const std::vector<uint8_t> b = block(true);
  int16_t text_null[3] = {0, 0, -1};
  kohohof(obj)->kohohnul = text_null;
  for (const uint32_t cap : {0u, 1u}) {
    std::vector<uint8_t> img = pickle(b, cap);
    ASSERT_EQ(calls.back().first, KOPE_ST_OK);
    alignas(16) uint8_t own_mem[KOHOH_SIZE + 16] = {};
    int16_t own_nulls[3] = {5, 5, 5};
    kohohof(own_mem + KOHOH_SIZE)->kohohnul = own_nulls;
    for (const bool into_own : {false, true}) {
      SCOPED_TRACE(std::string(cap == 0 ? "whole" : "a byte a call") + (into_own ? ", into the slot's instance" : ""));
      void* slot = into_own ? static_cast<void*>(own_mem + KOHOH_SIZE) : nullptr;
      uint8_t violation = 0;
      uint8_t st = 0xEE;
      const int32_t frames = ctx->kgepga.kgepgtfd;
      EXPECT_EQ(kopuupkl(&k, nullptr, img.data(), 5, &slot, KOPT_UPT_ELEMENTS, b.data(), 0, &violation, &st), 0u);
      EXPECT_EQ(st, KOPE_ST_OK);
      EXPECT_EQ(kgegec(ctx, 1), 0);
      EXPECT_EQ(ctx->kgepga.kgepgtfd, frames);
      ASSERT_NE(slot, nullptr);
      if (into_own) {
        EXPECT_EQ(slot, own_mem + KOHOH_SIZE);
      }
      const auto* back = static_cast<const uint8_t*>(slot);
      int32_t seven = 0;
      memcpy(&seven, back, 4);
      EXPECT_EQ(seven, 7);
      const uint8_t* text_back = nullptr;
      memcpy(&text_back, back + 8, sizeof text_back);
      ASSERT_NE(text_back, nullptr);
      uint32_t len = 0;
      memcpy(&len, text_back, 4);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text_back) + 4, len), "abc");
      const auto* nulls = static_cast<const int16_t*>(kohohof(slot)->kohohnul);
      ASSERT_NE(nulls, nullptr);
      if (into_own) {
        EXPECT_EQ(nulls, own_nulls) << "the instance's own null structure is filled";
      }
      // Read directly, the data manager also says where the image ended.
      void* again = nullptr;
      void* again_nulls = nullptr;
      uint32_t end = 0;
      uint32_t size = 0;
      EXPECT_EQ(protect(ctx, [&] {
                  EXPECT_EQ(kodpunpat(ctx, con, nullptr, nullptr, nullptr, value_tds.data(), null_tds.data(),
                                      nullptr, nullptr, nullptr, img.data(), 5, nullptr, &again, &end, &again_nulls,
                                      &size),
                            0);
                }),
                0);
      EXPECT_EQ(end, img.size());
      EXPECT_EQ(size, 3u * sizeof(int16_t));
      EXPECT_EQ(again_nulls, kohohof(again)->kohohnul);
      EXPECT_EQ(std::vector<int16_t>(nulls, nulls + 3), (std::vector<int16_t>{0, 0, -1}));
    }
  }
  kohohof(obj)->kohohnul = nullptr;
}

// The image of an atomically null object, a zero length word and nothing
// else, reads back as an element the object cache makes whose null
// structure says the object itself is null.
TEST_F(ElementPickling, NullObjectImageReadsBackAsAnAtomicallyNullElement) {
  const std::vector<uint8_t> b = block(true);
  std::vector<uint8_t> img(4, 0);
  void* slot = nullptr;
  uint8_t violation = 0;
  uint8_t st = 0xEE;
  EXPECT_EQ(kopuupkl(&k, nullptr, img.data(), 0, &slot, KOPT_UPT_ELEMENTS, b.data(), 0, &violation, &st), 0u);
  EXPECT_EQ(st, KOPE_ST_OK);
  ASSERT_NE(slot, nullptr);
  const auto* nulls = static_cast<const int16_t*>(kohohof(slot)->kohohnul);
  ASSERT_NE(nulls, nullptr);
  EXPECT_EQ(nulls[0], -1);
}

// An error before the run exists (the context names no connection) leaves
// nothing in the caller's context.
TEST_F(ElementPickling, ContextWithoutAConnectionMakesNoRun) {
  k.con_kolctx = static_cast<uint8_t>(con + 1);
  pickle(block(false), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, KOPE_ST_CALLBACK);
  EXPECT_NE(kgegec(ctx, 1), 0);
  kgeres(ctx);
  expect_released();
  EXPECT_TRUE(stream.bytes.empty());
}

}  // namespace
