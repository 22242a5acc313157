// The image stream handlers over segmented streams at a base offset, the
// image size from its length word, and their failures.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/images/image_streams.h"
#include "objects/object_env_fixture.h"

namespace {

using objtest::ObjectEnv;
using objtest::protect;

// A stream whose every call moves at most `cap` bytes (0: all asked) or
// fails, over a plain buffer.
struct Stub {
  kghsstream s;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(64);
  uint32_t cap = 0;
  bool fail = false;
};
Stub* stub(kghsstream* s) { return reinterpret_cast<Stub*>(s); }
kghssms moved(Stub* t, uint32_t* len) {
  if (t->cap != 0 && *len > t->cap) *len = t->cap;
  return t->fail ? KGHSSERROR : KGHSSOK;
}
kghssms st_read(kgsmp*, kghsstream* s, uint32_t pos, void* buf, uint32_t* len) {
  Stub* t = stub(s);
  const kghssms r = moved(t, len);
  memcpy(buf, t->bytes.data() + pos, *len);
  return r;
}
kghssms st_write(kgsmp*, kghsstream* s, uint32_t pos, const void* buf, uint32_t* len) {
  Stub* t = stub(s);
  const kghssms r = moved(t, len);
  memcpy(t->bytes.data() + pos, buf, *len);
  return r;
}
kghssms st_set(kgsmp*, kghsstream* s, uint32_t, int32_t, uint32_t* len) { return moved(stub(s), len); }
kghssms st_move(kgsmp*, kghsstream* s, uint32_t, uint32_t, uint32_t* len) { return moved(stub(s), len); }
kghssms st_copy(kgsmp*, kghsstream* s, uint32_t, kghsstream*, uint32_t, uint32_t* len) {
  return moved(stub(s), len);
}
const kghsscbk kStub = {nullptr, nullptr, st_read, nullptr, st_write, st_set, st_move, st_copy};

class ImageStreams : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    ASSERT_NE(ctx, nullptr);
    for (Seg& g : segs) {
      kghssgai(ctx, &g.desc, ctx->kgsmup->kgsmug, 0, 0, 0x4000000, 1, 1024, 0, KGHSSG_FREEABLE, "test image",
               nullptr);
      g.s = {&kghssaproc, &g.desc};
    }
    t.s = {&kStub, &t};
  }
  void TearDown() override {
    for (Seg& g : segs) kghssgfr(ctx, &g.desc, nullptr, "test image");
    ObjectEnv::TearDown();
  }
  std::vector<uint8_t> at(kghsstream* s, uint32_t pos, uint32_t n) {
    std::vector<uint8_t> b(n);
    uint32_t len = n;
    kghssaread(ctx, s, pos, b.data(), &len);
    b.resize(len);
    return b;
  }
  // The name of the internal error that ended the block, or the number
  // of another error as text.
  std::string failure(const std::function<void()>& f) {
    kgefr fr;
    if (slgset(&fr.kgefrjbf) == 0) {
      kgefrpsh(ctx, &fr);
      f();
      kgefrpop(ctx, &fr);
      return "0";
    }
    const int32_t n = kgegec(ctx, 1);
    int kind = -1;
    uintptr_t len = 0;
    const uint8_t* name = nullptr;
    std::string out = std::to_string(n);
    if (n == objtest::kInternalError && kgegep(ctx, 1, 1, &kind, &len, &name) == 1 && name != nullptr) {
      out.assign(reinterpret_cast<const char*>(name), len);
    }
    kgeres(ctx);
    return out;
  }
  struct Seg {
    kghsseg desc;
    kghsstream s;
  } segs[2] = {};
  Stub t;
};

// Every handler works at its offset plus the handle's base.
TEST_F(ImageStreams, HandlersWorkRelativeToTheBaseOffset) {
  koxsihdl h = {ctx, 100, &segs[0].s, nullptr};
  koxsihdl other = {ctx, 7, &segs[1].s, nullptr};
  uint32_t n = 0;
  ASSERT_EQ(protect(ctx,
                    [&] {
                      EXPECT_EQ(koxspscbk.write_kopmihdl(&h, 3, "abcdef", 6, &n), 0);
                      EXPECT_EQ(n, 6u);
                    }),
            0);
  EXPECT_EQ(at(&segs[0].s, 103, 6), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
  char back[6] = {};
  ASSERT_EQ(protect(ctx, [&] { EXPECT_EQ(koxspscbk.read_kopmihdl(&h, 4, back, 3, &n), 0); }), 0);
  EXPECT_EQ(std::string(back, 3), "bcd");
  ASSERT_EQ(protect(ctx, [&] { koxspscbk.move_kopmihdl(&h, 0, 3, 2); }), 0);
  EXPECT_EQ(at(&segs[0].s, 100, 2), (std::vector<uint8_t>{'a', 'b'}));
  ASSERT_EQ(protect(ctx, [&] { koxspscbk.clr_kopmihdl(&h, 4, 2); }), 0);
  EXPECT_EQ(at(&segs[0].s, 103, 6), (std::vector<uint8_t>{'a', 0, 0, 'd', 'e', 'f'}));
  // A copy reads the other handle's stream at that handle's base.
  ASSERT_EQ(protect(ctx, [&] { koxspscbk.copy_kopmihdl(&other, 1, &h, 6, 3); }), 0);
  EXPECT_EQ(at(&segs[1].s, 8, 3), (std::vector<uint8_t>{'d', 'e', 'f'}));
}

// A stream that fails raises the handler's internal error; one that
// moves less than asked raises 22813, but a short read is a broken stream.
TEST_F(ImageStreams, FailuresAndShortCountsRaise) {
  koxsihdl h = {ctx, 0, &t.s, nullptr};
  uint8_t buf[8] = {};
  uint32_t n = 0;
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* fails;
    const char* short_;
  };
  const Case cases[] = {
      {"read", [&] { koxsihread(&h, 0, buf, 8, &n); }, "koxsihread1", "koxsihread1"},
      {"write", [&] { koxsihwrite(&h, 0, buf, 8, &n); }, "koxsihwrite1", "22813"},
      {"zero", [&] { koxsihzero(&h, 0, 8); }, "koxsihzero1", "22813"},
      {"move", [&] { koxsihmove(&h, 0, 8, 8); }, "koxsihmove1", "22813"},
      {"copy", [&] { koxsihcopy(&h, 0, &h, 8, 8); }, "koxsihcopy1", "22813"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.fail = true;
    t.cap = 0;
    EXPECT_EQ(failure(c.call), c.fails);
    t.fail = false;
    t.cap = 5;
    EXPECT_EQ(failure(c.call), c.short_);
    t.cap = 0;
    EXPECT_EQ(failure(c.call), "0");
  }
}

// The size is the big-endian length word plus its own four bytes; no
// stream or an empty one has none.
TEST_F(ImageStreams, SizeComesFromTheLengthWord) {
  uint32_t size = 1;
  ASSERT_EQ(protect(ctx, [&] { size = koxsisz(ctx, &segs[0].s); }), 0);
  EXPECT_EQ(size, 0u) << "nothing written";
  ASSERT_EQ(protect(ctx, [&] { size = koxsisz(ctx, nullptr); }), 0);
  EXPECT_EQ(size, 0u);
  const uint8_t word[4] = {0, 0, 1, 0};
  uint32_t len = 4;
  kghssawrite(ctx, &segs[0].s, 0, word, &len);
  ASSERT_EQ(protect(ctx, [&] { size = koxsisz(ctx, &segs[0].s); }), 0);
  EXPECT_EQ(size, 260u);
  memcpy(t.bytes.data(), word, 4);
  t.fail = true;
  EXPECT_EQ(failure([&] { koxsisz(ctx, &t.s); }), "koxsisz1");
  t.fail = false;
  t.cap = 2;
  EXPECT_EQ(failure([&] { koxsisz(ctx, &t.s); }), "koxsisz2");
}

}  // namespace
