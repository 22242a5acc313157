// The receive walk from a peer whose layout is ours but whose conventions
// are not (byte orders, character code): what its bytes become here, which
// bytes a union leaves alone, counts and count words in the peer's order,
// and chunked streams.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "network/rpc/interp_fixture.h"
#include "network/rpc/stream/stream.h"

namespace {

using namespace rpctest;

constexpr uint32_t kWordOrder = 0x400000;  // the machine words' byte orders differ

// Shifts pick the bytes, so the result doesn't depend on this machine's own order: be2(0x1234) is
// 12 34 everywhere.
bytes be2(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
bytes be4(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
bytes pad(size_t n, uint8_t b = 0) { return bytes(n, b); }

// Each test starts from a peer identical to this machine, then big_endian() or ebcdic() makes it
// differ. The peer's tables and the conversion bits in cx->flags are both set by hand, so a new
// difference has to be entered in both.
class Reordering : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    // A copy, so that what a test changes in the peer doesn't reach the record native() returns.
    peer = *native();
    cx->remote = &peer;
    // What the walk allocates is released when each test ends.
    call.mflg = NCRF_MFLG_TRACK | NCRF_MFLG_OWNS;
  }
  void TearDown() override {
    const uint32_t mode = s->mode;
    // The same walk releases memory when the mode is NCRS_FREE. The null value and kInt4 only fill
    // the argument list here; what gets freed is what the call tracked during the test.
    s->mode = NCRS_FREE;
    EXPECT_EQ(ncrfintn(cx, nullptr, 0, kInt4), 0u);
    s->mode = mode;
    // cx->remote points into this fixture, so it is cleared before the base class tears down.
    cx->remote = nullptr;
    cx->flags = 0;
    InterpTest::TearDown();
  }
  // A peer that stores every integer most significant byte first.
  void big_endian() {
    // Both tables are plain reversals, and a reversal is its own inverse. They therefore read the
    // same whether an entry names the source byte or the destination byte.
    peer.b2_order[0] = 1;
    peer.b2_order[1] = 0;
    for (uint32_t i = 0; i < 4; ++i) peer.b4_order[i] = 3 - i;
    // Stores a pointer to the fixture's array, which has to live as long as peer is in use.
    peer.word_order = word_order;
    // Assigned, not or-ed in: a test that calls both big_endian() and ebcdic() keeps only the
    // flags of the later call.
    cx->flags = NCRF_CV_B2ORDER | NCRF_CV_B4ORDER | kWordOrder;
  }
  void ebcdic() {
    peer.flags |= NCRF_EBCDIC;
    cx->flags = NCRF_CV_CHARS;
  }
  ncrfid peer{};
  uint8_t word_order[4] = {3, 2, 1, 0};

 public:
  // Public because the descriptors at namespace scope below name it as their pointee.
  static const ncrftypc kInt4[];
};
const ncrftypc Reordering::kInt4[] = {el(NCRF_K_B4, 1, 4), end_of_desc()};

struct ReorderPair {
  uint16_t a;
  uint32_t b;
};
// No element covers bytes 2 and 3, the gap before b, so there is nothing that tells the walk to
// convert them.
const ncrftypc kReorderPair[] = {
    el(NCRF_K_RECORD, 1, sizeof(ReorderPair)),
    el(NCRF_K_B2, 1, offsetof(ReorderPair, a)),
    el(NCRF_K_B4, 1, offsetof(ReorderPair, b)),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Reordering, BothFieldsFromTheOtherByteOrderAreSwappedAndNothingElse) {
  big_endian();
  // The padding between the fields travels as it is.
  reading(cat({be2(0x1234), {0xaa, 0xbb}, be4(0x01020304)}));
  // Received as raw bytes so that the padding can be checked; copying through a ReorderPair need
  // not preserve it.
  uint8_t got[sizeof(ReorderPair)] = {};
  ASSERT_EQ(ncrfintn(cx, got, sizeof got, kReorderPair), 0u);
  ReorderPair p{};
  memcpy(&p, got, sizeof p);
  EXPECT_EQ(p.a, 0x1234);
  EXPECT_EQ(p.b, 0x01020304u);
  EXPECT_EQ(got[2], 0xaa);
  EXPECT_EQ(got[3], 0xbb);
}

struct ReorderNamed {
  uint32_t id;
  char name[4];
};
const ncrftypc kReorderNamed[] = {
    el(NCRF_K_RECORD, 1, sizeof(ReorderNamed)),
    el(NCRF_K_B4, 1, offsetof(ReorderNamed, id)),
    el(NCRF_K_TEXT, 4, offsetof(ReorderNamed, name)),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Reordering, ACharacterCodeDifferenceTranslatesOnlyText) {
  ebcdic();
  // "AB1" in EBCDIC after an integer whose bytes look like EBCDIC too.
  reading({0xc1, 0xc2, 0xc3, 0xc4, 0xc1, 0xc2, 0xf1, 0x00});
  ReorderNamed n{};
  ASSERT_EQ(ncrfintn(cx, &n, sizeof n, kReorderNamed), 0u);
  // c1 c2 c3 c4 read as a little-endian integer. Had the integer been translated as text, it would
  // be "ABCD", 0x44434241.
  EXPECT_EQ(n.id, 0xc4c3c2c1u);
  EXPECT_EQ(std::string(n.name, 3), "AB1");
}

struct ReorderTagged {
  uint32_t d;
  union {
    uint16_t two[2];
    uint32_t four;
  } u;
};
// The count of -1 on the union points one field back, to d, for the discriminant. Arms are
// numbered from 1 in descriptor order: 1 is the pair of two-byte integers, 2 the single four-byte
// one.
const ncrftypc kReorderTagged[] = {
    el(NCRF_K_RECORD, 1, sizeof(ReorderTagged)),
    el(NCRF_K_B4, 1, offsetof(ReorderTagged, d)),
    el(NCRF_K_UNION, -1, offsetof(ReorderTagged, u)),
    el(NCRF_K_B2, 2, offsetof(ReorderTagged, u)),
    el(NCRF_K_B4, 1, offsetof(ReorderTagged, u)),
    el(NCRF_K_UNION_END, 1, 0),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Reordering, OnlyTheChosenArmOfAUnionIsConverted) {
  big_endian();
  // The same four bytes serve both arms, so only the discriminant explains the different results.
  // Converting by both arms in turn would leave 0x02010403 in four.
  const bytes arm = {0x01, 0x02, 0x03, 0x04};
  reading(cat({be4(2), arm}));
  ReorderTagged t{};
  ASSERT_EQ(ncrfintn(cx, &t, sizeof t, kReorderTagged), 0u);
  EXPECT_EQ(t.d, 2u);
  EXPECT_EQ(t.u.four, 0x01020304u);
  // t is reused on purpose or not, a stale value can't pass: the first result left 0x0304 and
  // 0x0102 in two, the reverse of what is expected now.
  reading(cat({be4(1), arm}));
  ASSERT_EQ(ncrfintn(cx, &t, sizeof t, kReorderTagged), 0u);
  EXPECT_EQ(t.d, 1u);
  EXPECT_EQ(t.u.two[0], 0x0102);
  EXPECT_EQ(t.u.two[1], 0x0304);
}

// Unions this walk cannot tell the bytes of are refused, not walked on.
TEST_F(Reordering, UnionsWithoutAnArmToConvertAreRefused) {
  big_endian();
  struct Rec {
    uint32_t d;
    uint32_t v;
  };
  // The first arm is a record of one field: discriminant 2 names its end.
  const ncrftypc record_arm[] = {
      el(NCRF_K_RECORD, 1, sizeof(Rec)), el(NCRF_K_B4, 1, 0),         el(NCRF_K_UNION, -1, 4),
      el(NCRF_K_RECORD, 1, 4),           el(NCRF_K_B4, 1, 4),         el(NCRF_K_RECORD_END, 1, 0),
      el(NCRF_K_UNION_END, 1, 0),        el(NCRF_K_RECORD_END, 1, 0), end_of_desc(),
  };
  // A union that names no discriminant.
  const ncrftypc undiscriminated[] = {
      el(NCRF_K_RECORD, 1, sizeof(Rec)), el(NCRF_K_B4, 1, 0),         el(NCRF_K_UNION, 1, 4),
      el(NCRF_K_B4, 1, 4),               el(NCRF_K_UNION_END, 1, 0),  el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  // The discriminant counts descriptor elements after the union's own: in record_arm, 1 is the
  // inner record, 3 its end and 4 the union's end. Only an element that begins an arm can be
  // converted; 0 would be the union element itself.
  const struct {
    const char *what;
    const ncrftypc *desc;
    uint32_t d;
    uint32_t rc;
  } cases[] = {
      {"the chosen arm's record", record_arm, 1, 0},
      {"a record end", record_arm, 3, NCRF_E_DESC},
      {"past the union", record_arm, 4, NCRF_E_DESC},
      {"discriminant 0", record_arm, 0, NCRF_E_DESC},
      {"no discriminant", undiscriminated, 1, NCRF_E_DESC},
  };
  for (const auto &c : cases) {
    reading(cat({be4(c.d), be4(7)}));
    Rec r{};
    EXPECT_EQ(ncrfintn(cx, &r, sizeof r, c.desc), c.rc) << c.what;
    // The value is checked only after success; a refused walk promises nothing about what it left
    // in r.
    if (c.rc == 0) {
      EXPECT_EQ(r.v, 7u) << c.what;
    }
  }
}

struct ReorderCounted {
  uint32_t *items;
  uint32_t n;
};
// The count of -1 with NCRF_T_COUNTAFTER takes the count from the field after the pointer. The
// pointee can't be sized until n has been read and converted.
const ncrftypc kReorderCounted[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(ReorderCounted)),
    el(NCRF_K_PTR | NCRF_T_COUNTAFTER, -1, offsetof(ReorderCounted, items), Reordering::kInt4),
    el(NCRF_K_B4, 1, offsetof(ReorderCounted, n)),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Reordering, APointerCountedByALaterFieldIsSizedByTheConvertedCount) {
  big_endian();
  // The peer's pointer as it travels, eight bytes wide. Here it matters only that it isn't null,
  // since its value is never used as an address.
  const bytes cell = {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0};
  reading(cat({cell, be4(3), pad(4), be4(7), be4(8), be4(0x01020304)}));
  // A null value with size 0 has the walk allocate the record itself and hand back its address;
  // TearDown releases it.
  void *value = nullptr;
  ASSERT_EQ(ncrfintn(cx, &value, 0, kReorderCounted), 0u);
  const auto *c = static_cast<ReorderCounted *>(value);
  // Unconverted, the count would be 0x03000000, over fifty million elements, so the test stops
  // here before touching items.
  ASSERT_EQ(c->n, 3u);
  ASSERT_NE(c->items, nullptr);
  EXPECT_EQ(c->items[0], 7u);
  EXPECT_EQ(c->items[1], 8u);
  EXPECT_EQ(c->items[2], 0x01020304u);
  EXPECT_EQ(s->inpos, s->inlmt) << "every byte sent was read";
  // A count of 0 reads no pointee; the peer's pointer value is not kept.
  reading(cat({cell, be4(0), pad(4)}));
  value = nullptr;
  ASSERT_EQ(ncrfintn(cx, &value, 0, kReorderCounted), 0u);
  EXPECT_EQ(static_cast<ReorderCounted *>(value)->items, nullptr);
}

struct Listed {
  uint32_t id;
  uint32_t *zero;
};
// A pointer element with count 0 describes a zero-terminated array. Its length isn't in any field:
// it travels as a separate word in front of the pointee's elements.
const ncrftypc kListed[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Listed)),
    el(NCRF_K_B4, 1, offsetof(Listed, id)),
    el(NCRF_K_PTR, 0, offsetof(Listed, zero), Reordering::kInt4),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Reordering, AZeroTerminatedPointeeTakesItsCountWordInThePeersOrder) {
  big_endian();
  const bytes cell = {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0};
  reading(cat({be4(9), pad(4), cell, be4(2), be4(0x0a0b0c0d), be4(5)}));
  void *value = nullptr;
  ASSERT_EQ(ncrfintn(cx, &value, 0, kListed), 0u);
  const auto *l = static_cast<Listed *>(value);
  EXPECT_EQ(l->id, 9u);
  ASSERT_NE(l->zero, nullptr);
  // Two elements were sent but three are readable: the terminator is added on this side and takes
  // no bytes on the wire.
  EXPECT_EQ(l->zero[0], 0x0a0b0c0du);
  EXPECT_EQ(l->zero[1], 5u);
  EXPECT_EQ(l->zero[2], 0u) << "the terminator";
  // A count word of 0: a zeroed element and no pointee bytes.
  reading(cat({be4(9), pad(4), cell, be4(0)}));
  value = nullptr;
  ASSERT_EQ(ncrfintn(cx, &value, 0, kListed), 0u);
  ASSERT_NE(static_cast<Listed *>(value)->zero, nullptr);
  EXPECT_EQ(static_cast<Listed *>(value)->zero[0], 0u);
  EXPECT_EQ(s->inpos, s->inlmt);
}

// Records repeated in one block are each converted.
TEST_F(Reordering, EveryRecordOfARepeatedBlockIsConverted) {
  big_endian();
  struct Node {
    uint32_t v;
    uint32_t *p;
  };
  // The record's size covers the whole block, both nodes together, while the field offsets are
  // those within a single node.
  const ncrftypc nodes[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 2, 2 * sizeof(Node)),
      el(NCRF_K_B4, 1, offsetof(Node, v)),
      el(NCRF_K_PTR, 1, offsetof(Node, p), kInt4),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  // Both nodes carry this same pointer value, so the pointee is sent once, after the whole block
  // and not after the first node.
  const bytes cell = {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0};
  reading(cat({be4(1), pad(4), cell, be4(2), pad(4), cell, be4(0x0304)}));
  void *value = nullptr;
  ASSERT_EQ(ncrfintn(cx, &value, 0, nodes), 0u);
  const auto *n = static_cast<Node *>(value);
  EXPECT_EQ(n[0].v, 1u);
  EXPECT_EQ(n[1].v, 2u);
  ASSERT_NE(n[0].p, nullptr);
  EXPECT_EQ(*n[0].p, 0x0304u);
  EXPECT_EQ(n[1].p, n[0].p) << "one pointee for two equal pointers";
}

TEST_F(Reordering, AVaryingTailIsSizedByItsConvertedCount) {
  big_endian();
  struct Tail {
    uint32_t n;
    uint16_t items[2];
  };
  // The count of -1 refers back to n. Three items need 4 + 3 * 2 = 10 bytes, padded to 12, which
  // is more than sizeof(Tail).
  const ncrftypc tail[] = {
      el(NCRF_K_RECORD | NCRF_T_VARYING, 1, sizeof(Tail)),
      el(NCRF_K_B4, 1, offsetof(Tail, n)),
      el(NCRF_K_B2, -1, offsetof(Tail, items)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  // The tail is padded to the record's alignment.
  reading(cat({be4(3), be2(0x0102), be2(0x0304), be2(0x0506), pad(2)}));
  void *value = nullptr;
  ASSERT_EQ(ncrfintn(cx, &value, 0, tail), 0u);
  // Read through bytes and memcpy because the third item lies beyond the two that Tail declares.
  const auto *t = static_cast<const uint8_t *>(value);
  uint32_t n = 0;
  memcpy(&n, t, 4);
  EXPECT_EQ(n, 3u);
  const uint16_t want[] = {0x0102, 0x0304, 0x0506};
  for (size_t i = 0; i < 3; ++i) {
    uint16_t v = 0;
    memcpy(&v, t + offsetof(Tail, items) + 2 * i, 2);
    EXPECT_EQ(v, want[i]) << i;
  }
  EXPECT_EQ(s->inpos, s->inlmt);
}

TEST_F(Reordering, AnInternalPointersOffsetWordIsInThePeersOrder) {
  big_endian();
  struct Inside {
    uint32_t values[4];
    uint32_t *at;
  };
  // The pointee descriptor is the table's own entry for values: the pointer leads into the record
  // that holds it. After the pointer cell the peer sends a byte offset instead of a pointee.
  static const ncrftypc inside[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Inside)),
      el(NCRF_K_B4, 4, offsetof(Inside, values)),
      el(NCRF_K_PTR | NCRF_T_INTERNAL, 1, offsetof(Inside, at), &inside[1]),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  const bytes cell = {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0};
  reading(cat({be4(1), be4(2), be4(3), be4(4), cell, be4(8)}));
  void *value = nullptr;
  ASSERT_EQ(ncrfintn(cx, &value, 0, inside), 0u);
  auto *in = static_cast<Inside *>(value);
  EXPECT_EQ(in->values[3], 4u);
  // Offset 8 over four-byte elements is index 2. Left in the peer's order it would be 0x08000000,
  // far outside the record.
  EXPECT_EQ(in->at, &in->values[2]);
}

// Collects what a stream receives. st.ssh leads the callbacks back to this object, which they need
// because lambdas without captures hold no state. A copy would still point at the original, so a
// sink must stay where it was built.
struct ReorderSink {
  ncrfistr st{};
  std::vector<std::string> got;
  int closes = 0;
  bool fail_second = false;
  ReorderSink() {
    st.ssh = this;
    st.write = [](ncrfistr *s, uint8_t *b, uint32_t n) -> uint32_t {
      ReorderSink *k = static_cast<ReorderSink *>(s->ssh);
      // One stored chunk means this is the second; the nonzero return is what the walk reports as
      // NCRF_E_STREAMCB.
      if (k->fail_second && k->got.size() == 1) return 1;
      // The bytes are copied, so the sink doesn't depend on the buffer after write returns.
      k->got.emplace_back(reinterpret_cast<char *>(b), n);
      return 0;
    };
    st.close = [](ncrfistr *s, uint8_t *) { ++static_cast<ReorderSink *>(s->ssh)->closes; };
  }
};

TEST_F(Reordering, AChunkedStreamReadsItsLengthsInThePeersOrder) {
  big_endian();
  const ncrftypc chunked[] = {el(NCRF_K_B1 | NCRF_T_CHUNKED, 1, sizeof(ncrfistr)), end_of_desc()};
  // Each chunk is a marker byte, a four-byte length and the data; marker 01 flags the last one.
  // The lengths follow a single byte, so they aren't aligned. The three chunks take 8, 7 and 6
  // bytes.
  const bytes wire = cat({{0x00}, be4(3), text_bytes("abc"), {0x00}, be4(2), text_bytes("de"), {0x01},
                          be4(1), text_bytes("f")});
  reading(wire);
  ReorderSink k;
  ASSERT_EQ(ncrfintn(cx, &k.st, sizeof k.st, chunked), 0u);
  EXPECT_EQ(k.got, (std::vector<std::string>{"abc", "de", "f"}));
  EXPECT_EQ(k.closes, 1);
  // A refusal of the second chunk closes the stream and reads no further.
  reading(wire);
  ReorderSink f;
  f.fail_second = true;
  EXPECT_EQ(ncrfintn(cx, &f.st, sizeof f.st, chunked), NCRF_E_STREAMCB);
  // Exactly one close, as in the successful case: a failed write neither skips it nor repeats it.
  EXPECT_EQ(f.closes, 1);
  EXPECT_EQ(f.got.size(), 1u);
  // The second chunk was consumed before its write was refused, so 21 - 15 = 6 bytes remain.
  EXPECT_EQ(static_cast<size_t>(s->inlmt - s->inpos), 6u) << "the third chunk is left unread";
}

}  // namespace
