// Values between this side and peers of other representations: what the
// converting send writes for a peer (its sizes, alignments, byte orders,
// complement, character code, floating kind, pointer size) and what the
// receive walks make of the peer's bytes. The byte examples pin the forms,
// so that the two directions cannot agree on a wrong one; the round trips
// carry one value through every peer.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "network/rpc/interp/scalar_rules.h"
#include "network/rpc/interp_fixture.h"
#include "network/rpc/stream/stream.h"

namespace {

using namespace rpctest;

const ncrftypc kInt4[] = {el(NCRF_K_B4 | NCRF_K_SIGNED, 1, 4), end_of_desc()};
const ncrftypc kRelayText[] = {el(NCRF_K_TEXT, 1, 1), end_of_desc()};

class Relayout : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    peer = *native();
    // What receives allocate is released when each test ends.
    call.mflg = NCRF_MFLG_TRACK | NCRF_MFLG_OWNS;
  }
  void TearDown() override {
    release();
    cx->remote = nullptr;
    cx->flags = 0;
    cx->secf = 0;
    cx->smr = 0;
    InterpTest::TearDown();
  }
  void release() {
    const uint32_t mode = s->mode;
    s->mode = NCRS_FREE;
    EXPECT_EQ(ncrfintn(cx, nullptr, 0, kInt4), 0u);
    s->mode = mode;
  }
  // Speaks with the peer p: its conversion flags against this machine.
  void with(ncrfid *p) {
    cx->remote = p;
    ncrf_compare(native(), p, &cx->flags, &cx->secf);
    ASSERT_NE(cx->flags | cx->secf, 0u);
  }
  void writing() {
    ncrsctrm(&s);
    ncrsmtmem(&mem);
    ASSERT_EQ(ncrsmcmem(gcx, &mem, in, 0, out, sizeof out), 0u);
    ASSERT_EQ(ncrsmctx(gcx, &s, mem, NCRS_WRITE), 0u);
    cx->channel = s;
  }
  // Sends a value converting for the peer: the bytes written.
  bytes send(const void *value, uint32_t length, const ncrftypc *desc, uint32_t *rc = nullptr) {
    writing();
    cx->smr = NCRF_SMR_SENDER_CONVERTS;
    const uint32_t r = ncrfintn(cx, const_cast<void *>(value), length, desc);
    cx->smr = 0;
    if (rc != nullptr) *rc = r;
    else EXPECT_EQ(r, 0u);
    return written();
  }
  // Receives the peer's bytes (the peer has not converted).
  uint32_t receive(const bytes &input, void *value, uint32_t length, const ncrftypc *desc) {
    reading(input);
    return ncrfintn(cx, value, length, desc);
  }
  size_t consumed() const { return static_cast<size_t>(s->inpos - in); }

  // A big-endian peer: every integer, float and double most significant
  // byte first.
  void big_endian(ncrfid *p) {
    p->b2_order[0] = 1;
    p->b2_order[1] = 0;
    for (uint32_t i = 0; i < 4; ++i) p->b4_order[i] = 3 - i;
    for (uint32_t i = 0; i < 8; ++i) p->b8_order[i] = 7 - i;
    p->word_order = be4;
    p->bigzel_order = be4;
    p->float_order = be4;
    p->double_order = be8;
  }
  ncrfid peer{};
  uint8_t be4[4] = {3, 2, 1, 0};
  uint8_t be8[8] = {7, 6, 5, 4, 3, 2, 1, 0};
  uint8_t le8[8] = {0, 1, 2, 3, 4, 5, 6, 7};
};

// {1-byte, 4-byte}.
struct ByteInt {
  uint8_t c;
  int32_t v;
};
const ncrftypc kRelayByteInt[] = {
    el(NCRF_K_RECORD, 1, sizeof(ByteInt)),
    el(NCRF_K_B1, 1, offsetof(ByteInt, c)),
    el(NCRF_K_B4 | NCRF_K_SIGNED, 1, offsetof(ByteInt, v)),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Relayout, ARecordForAPeerThatAlignsIntegersByTwoTakesSixBytesBothWays) {
  peer.b4_align = 1;
  big_endian(&peer);
  with(&peer);
  const ByteInt x{0x11, 0x44332211};
  // The byte, one zero, the four bytes in the peer's order.
  const bytes w = send(&x, sizeof x, kRelayByteInt);
  EXPECT_EQ(w, bytes({0x11, 0x00, 0x44, 0x33, 0x22, 0x11}));
  // Read back from the peer's offsets 0 and 2 into this side's 0 and 4;
  // six bytes are taken and the next one is left.
  ByteInt y{};
  ASSERT_EQ(receive(cat({w, {0xee}}), &y, sizeof y, kRelayByteInt), 0u);
  EXPECT_EQ(y.c, 0x11);
  EXPECT_EQ(y.v, 0x44332211);
  EXPECT_EQ(consumed(), 6u);
}

TEST_F(Relayout, WiderPeerIntegersKeepTheLowBytesAndTheSign) {
  // 4-byte integers and machine words of 8 bytes, low byte first.
  peer.b4_size = 8;
  peer.b4_align = 7;
  peer.word_size = 8;
  peer.word_align = 7;
  peer.word_order = le8;
  with(&peer);
  const int32_t minus_one = -1;
  EXPECT_EQ(send(&minus_one, 4, kInt4), bytes(8, 0xff));
  const int32_t three = 3;
  EXPECT_EQ(send(&three, 4, kInt4), cat({word(3), bytes(4, 0)}));
  struct Case {
    uint32_t type;
    bytes in;
    int64_t want;
  } cases[] = {
      {NCRF_K_WORD | NCRF_K_SIGNED, {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, -2},
      {NCRF_K_WORD, {0x05, 0, 0, 0, 0x01, 0, 0, 0}, 5},
      {NCRF_K_WORD | NCRF_K_SIGNED, {0x07, 0, 0, 0, 0, 0, 0, 0x80}, static_cast<int32_t>(0x80000007u)},
      {NCRF_K_B4 | NCRF_K_SIGNED, bytes(8, 0xff), -1},
  };
  for (const Case &c : cases) {
    const ncrftypc desc[] = {el(c.type, 1, 4), end_of_desc()};
    uint32_t v = 0;
    ASSERT_EQ(receive(c.in, &v, 4, desc), 0u) << std::hex << c.type;
    const int64_t got =
        (c.type & NCRF_K_SIGNED) != 0 ? static_cast<int64_t>(static_cast<int32_t>(v)) : static_cast<int64_t>(v);
    EXPECT_EQ(got, c.want) << std::hex << c.type;
    EXPECT_EQ(consumed(), 8u);
  }
}

TEST_F(Relayout, ValuesForAOnesComplementPeerAreItsOwnNumbers) {
  peer.flags |= NCRF_ONES;
  with(&peer);
  const ncrftypc k2[] = {el(NCRF_K_B2 | NCRF_K_SIGNED, 1, 2), end_of_desc()};
  struct Case {
    int16_t v;
    bytes wire;
  } cases[] = {{300, {0x2c, 0x01}}, {-300, {0xd3, 0xfe}}, {-1, {0xfe, 0xff}}, {0, {0, 0}}};
  for (const Case &c : cases) {
    EXPECT_EQ(send(&c.v, 2, k2), c.wire) << c.v;
    int16_t back = 7;
    ASSERT_EQ(receive(c.wire, &back, 2, k2), 0u);
    EXPECT_EQ(back, c.v);
  }
}

// A 4-byte integer and a pointer to a zero-terminated text.
struct RelayNamed {
  uint32_t id;
  const char *name;
};
const ncrftypc kRelayNamed[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(RelayNamed)),
    el(NCRF_K_B4, 1, offsetof(RelayNamed, id)),
    el(NCRF_K_PTR, 0, offsetof(RelayNamed, name), kRelayText),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Relayout, TextForAnEbcdicPeerGoesTranslatedWithItsCountInThePeersWord) {
  peer.flags |= NCRF_EBCDIC;
  peer.word_size = 8;
  peer.word_align = 7;
  peer.word_order = be8;
  with(&peer);
  char text[] = "abc";
  const RelayNamed v{7, text};
  const bytes w = send(&v, sizeof v, kRelayNamed);
  ASSERT_EQ(w.size(), 16u + 8u + 3u);
  EXPECT_EQ(bytes(w.begin(), w.begin() + 8), cat({word(7), bytes(4, 0)}));
  EXPECT_EQ(bytes(w.begin() + 16, w.end()), cat({bytes(7, 0), {3, 0x81, 0x82, 0x83}}));
  // The caller's text stays in its own code.
  EXPECT_STREQ(text, "abc");
  RelayNamed *back = nullptr;
  ASSERT_EQ(receive(w, &back, 0, kRelayNamed), 0u);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->id, 7u);
  EXPECT_STREQ(back->name, "abc");
}

// Two pointers to leaf pointees and one to a pointee with pointers.
struct Leafy {
  int32_t *a;
  int32_t *b;
  RelayNamed *c;
};
const ncrftypc kLeafy[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Leafy)),
    el(NCRF_K_PTR, 1, offsetof(Leafy, a), kInt4),
    el(NCRF_K_PTR, 1, offsetof(Leafy, b), kInt4),
    el(NCRF_K_PTR, 1, offsetof(Leafy, c), kRelayNamed),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Relayout, ObjectsGoOutAsTheObjectItsLeafPointeesThenThePointeeWithPointers) {
  with(&i386);
  int32_t a = 0x0a, b = 0x0b;
  char z[] = "z";
  RelayNamed c{0x0c, z};
  const Leafy v{&a, &b, &c};
  const bytes w = send(&v, sizeof v, kLeafy);
  // Pointers travel as 4-byte tokens: one per pointee, never 0.
  EXPECT_EQ(w, cat({word(1), word(2), word(3), word(0x0a), word(0x0b), word(0x0c), word(4), word(1),
                    text_bytes("z")}));
  Leafy *back = nullptr;
  ASSERT_EQ(receive(w, &back, 0, kLeafy), 0u);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back->a, 0x0a);
  EXPECT_EQ(*back->b, 0x0b);
  ASSERT_NE(back->c, nullptr);
  EXPECT_EQ(back->c->id, 0x0cu);
  EXPECT_STREQ(back->c->name, "z");
  EXPECT_EQ(consumed(), w.size());
}

struct Three {
  int32_t *p;
  int32_t *q;
  int32_t *r;
};
const ncrftypc kThree[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Three)),
    el(NCRF_K_PTR, 1, offsetof(Three, p), kInt4),
    el(NCRF_K_PTR, 1, offsetof(Three, q), kInt4),
    el(NCRF_K_PTR, 1, offsetof(Three, r), kInt4),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Relayout, EqualPeerPointersGiveOneBlockAndZeroBytesGiveNull) {
  with(&i386);
  Three *back = nullptr;
  ASSERT_EQ(receive(cat({word(0x1234), word(0x1234), word(0), word(42)}), &back, 0, kThree), 0u);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->p, nullptr);
  EXPECT_EQ(back->p, back->q);
  EXPECT_EQ(*back->p, 42);
  EXPECT_EQ(back->r, nullptr);
  EXPECT_EQ(consumed(), 16u);
  // Sent the other way, one pointee travels once under one token.
  int32_t x = 9;
  const Three v{&x, &x, nullptr};
  EXPECT_EQ(send(&v, sizeof v, kThree), cat({word(1), word(1), word(0), word(9)}));
  release();
  // A peer of 8-byte pointers and another layout: its pointer bytes are
  // only compared and tested for zero.
  peer.b4_align = 1;
  with(&peer);
  const bytes p8 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
  back = nullptr;
  ASSERT_EQ(receive(cat({p8, p8, bytes(8, 0), word(7)}), &back, 0, kThree), 0u);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->p, back->q);
  EXPECT_EQ(*back->q, 7);
  EXPECT_EQ(back->r, nullptr);
  EXPECT_EQ(consumed(), 28u);
}

// Pairs of nodes, each node pointing at another pair: every 16 bytes from
// a peer of 4-byte pointers bring two pointer cells, and each cell gets an
// entry in the walk's own tables (an address met, a frame to read).
struct RelayNode {
  uint32_t v;
  RelayNode *next;
};
extern const ncrftypc kNodePairs[];
const ncrftypc kNodePairs[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 2, 2 * sizeof(RelayNode)),
    el(NCRF_K_B4, 1, offsetof(RelayNode, v)),
    el(NCRF_K_PTR, 1, offsetof(RelayNode, next), kNodePairs),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Relayout, ATreeOfPointersIsRebuiltWithTablesInProportionToTheCellsThatArrived) {
  // A binary tree of 150 pairs: far more frames and addresses than the
  // tables start with, so they grow (and move) while the walk goes on.
  constexpr uint32_t kPairs = 150;
  std::vector<RelayNode> pairs(2 * kPairs);
  for (uint32_t i = 0; i < kPairs; ++i) {
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t child = 2 * i + 1 + k;
      pairs[2 * i + k] = {2 * i + k, child < kPairs ? &pairs[2 * child] : nullptr};
    }
  }
  with(&i386);
  const bytes w = send(pairs.data(), 2 * sizeof(RelayNode), kNodePairs);
  ASSERT_EQ(w.size(), kPairs * 16u);
  RelayNode *back = nullptr;
  ASSERT_EQ(receive(w, &back, 0, kNodePairs), 0u);
  // Every pair is its own block, holding its values, linked as sent.
  std::vector<RelayNode *> got(kPairs, nullptr);
  got[0] = back;
  for (uint32_t i = 0; i < kPairs; ++i) {
    ASSERT_NE(got[i], nullptr) << i;
    for (uint32_t k = 0; k < 2; ++k) {
      EXPECT_EQ(got[i][k].v, 2 * i + k);
      const uint32_t child = 2 * i + 1 + k;
      if (child < kPairs) got[child] = got[i][k].next;
      else EXPECT_EQ(got[i][k].next, nullptr);
    }
  }
  EXPECT_EQ(consumed(), w.size());
  release();
  // Cut anywhere, the peer leaves the walk holding received blocks of a
  // pair each and tables of at most one entry per cell that arrived (each
  // some 80 bytes against the cell's 4, doubling as they grow), all given
  // back by the release.
  const size_t entry = sizeof(ncrfpadr) > sizeof(ncrfobj) ? sizeof(ncrfpadr) : sizeof(ncrfobj);
  for (size_t cut : {w.size() / 4, w.size() / 2, w.size() - 2}) {
    hooks.largest_of[NCRM_CLASS_USER] = hooks.largest_of[NCRM_CLASS_OWN] = 0;
    back = nullptr;
    EXPECT_EQ(receive(bytes(w.begin(), w.begin() + static_cast<long>(cut)), &back, 0, kNodePairs),
              NCRS_E_EOF);
    EXPECT_LE(hooks.largest_of[NCRM_CLASS_USER], 2 * sizeof(RelayNode));
    const size_t cells = std::max<size_t>(cut / 4 + 1, NCRF_FRAMES);
    EXPECT_LE(hooks.largest_of[NCRM_CLASS_OWN], 2 * entry * cells) << cut;
    release();
    EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
  }
}

struct RelayInside {
  uint32_t values[4];
  uint32_t *at;
};
extern const ncrftypc kInside[];
const ncrftypc kInside[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(RelayInside)),
    el(NCRF_K_B4, 4, offsetof(RelayInside, values)),
    el(NCRF_K_PTR | NCRF_T_INTERNAL, 1, offsetof(RelayInside, at), &kInside[1]),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Relayout, AnInternalPointerIsFollowedByItsRepetitionNotThePeersOffset) {
  with(&i386);
  RelayInside v{{1, 2, 3, 4}, nullptr};
  v.at = &v.values[2];
  // The offset word: this side's offset 8 in its low bits, element 2 above.
  const bytes w = send(&v, sizeof v, kInside);
  EXPECT_EQ(w, cat({word(1), word(2), word(3), word(4), word(1), word(0x20008)}));
  RelayInside *back = nullptr;
  ASSERT_EQ(receive(w, &back, 0, kInside), 0u);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->at, &back->values[2]);
  release();
  // Whatever offset the peer's layout puts in the low bits.
  back = nullptr;
  ASSERT_EQ(receive(cat({word(1), word(2), word(3), word(4), word(1), word(0x3fff0)}), &back, 0, kInside),
            0u);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->at, &back->values[3]);
}

// A chunked source and sink over strings.
struct Chunked {
  ncrfistr st{};
  std::vector<std::string> chunks, got;
  size_t next = 0;
  int closes = 0;
  bool fail_second = false;
  Chunked(const Chunked &) = delete;
  Chunked &operator=(const Chunked &) = delete;
  explicit Chunked(std::vector<std::string> c) : chunks(std::move(c)) {
    st.ssh = this;
    st.read = [](ncrfistr *s, uint8_t **b) -> uint32_t {
      auto *k = static_cast<Chunked *>(s->ssh);
      std::string &c = k->chunks[k->next++];
      *b = reinterpret_cast<uint8_t *>(c.data());
      s->siz = static_cast<uint32_t>(c.size());
      s->flg = k->next == k->chunks.size() ? NCRF_CHUNK_LAST : 0;
      return 0;
    };
    st.write = [](ncrfistr *s, uint8_t *b, uint32_t n) -> uint32_t {
      auto *k = static_cast<Chunked *>(s->ssh);
      if (k->fail_second && k->got.size() == 1) return 1;
      k->got.emplace_back(reinterpret_cast<char *>(b), n);
      return 0;
    };
    st.close = [](ncrfistr *s, uint8_t *) { ++static_cast<Chunked *>(s->ssh)->closes; };
  }
};

TEST_F(Relayout, AChunkedStreamCarriesItsLengthsAsThePeersIntegers) {
  peer.b4_size = 8;
  peer.b4_align = 7;
  with(&peer);
  const ncrftypc chunked[] = {el(NCRF_K_B1 | NCRF_T_CHUNKED, 1, sizeof(ncrfistr)), end_of_desc()};
  Chunked src({"abc", "de", "f"});
  const bytes w = send(&src.st, sizeof src.st, chunked);
  const bytes want = cat({{0x00}, word(3), bytes(4, 0), text_bytes("abc"), {0x00}, word(2), bytes(4, 0),
                          text_bytes("de"), {0x01}, word(1), bytes(4, 0), text_bytes("f")});
  EXPECT_EQ(w, want);
  EXPECT_EQ(src.closes, 1);
  Chunked sink({});
  ASSERT_EQ(receive(w, &sink.st, sizeof sink.st, chunked), 0u);
  EXPECT_EQ(sink.got, (std::vector<std::string>{"abc", "de", "f"}));
  EXPECT_EQ(sink.closes, 1);
  // A refused second chunk closes the stream once and reads no further.
  Chunked refusing({});
  refusing.fail_second = true;
  EXPECT_EQ(receive(w, &refusing.st, sizeof refusing.st, chunked), NCRF_E_STREAMCB);
  EXPECT_EQ(refusing.closes, 1);
  EXPECT_EQ(refusing.got.size(), 1u);
  EXPECT_EQ(w.size() - consumed(), 10u) << "the third chunk is left unread";
}

// A pointer whose count field follows it.
struct RelayCounted {
  int32_t *items;
  int32_t n;
};
const ncrftypc kRelayCounted[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(RelayCounted)),
    el(NCRF_K_PTR | NCRF_T_COUNTAFTER, -1, offsetof(RelayCounted, items), kInt4),
    el(NCRF_K_B4, 1, offsetof(RelayCounted, n)),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Relayout, ACountAfterItsPointerSizesThePointee) {
  with(&i386);
  RelayCounted *back = nullptr;
  ASSERT_EQ(receive(cat({word(5), word(3), word(10), word(20), word(30)}), &back, 0, kRelayCounted), 0u);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->n, 3);
  ASSERT_NE(back->items, nullptr);
  EXPECT_EQ(back->items[0], 10);
  EXPECT_EQ(back->items[2], 30);
  release();
  // A count of 0 gives no pointee, and the peer's bytes give no pointer.
  back = nullptr;
  ASSERT_EQ(receive(cat({word(5), word(0), word(77)}), &back, 0, kRelayCounted), 0u);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->items, nullptr);
  EXPECT_EQ(consumed(), 8u);
}

// A union of a 2-byte arm and a record arm {1-byte, 4-byte}, chosen by d.
struct RelayTagged {
  int32_t d;
  union {
    int16_t x;
    struct {
      int8_t c;
      int32_t v;
    } r;
  } u;
  int32_t after;
};
const ncrftypc kRelayTagged[] = {
    el(NCRF_K_RECORD, 1, sizeof(RelayTagged)),
    el(NCRF_K_B4, 1, offsetof(RelayTagged, d)),
    el(NCRF_K_UNION, -1, offsetof(RelayTagged, u)),
    el(NCRF_K_B2 | NCRF_K_SIGNED, 1, offsetof(RelayTagged, u)),
    el(NCRF_K_RECORD, 1, 8),
    el(NCRF_K_B1, 1, offsetof(RelayTagged, u)),
    el(NCRF_K_B4 | NCRF_K_SIGNED, 1, offsetof(RelayTagged, u) + 4),
    el(NCRF_K_RECORD_END, 1, 0),
    el(NCRF_K_UNION_END, 1, 0),
    el(NCRF_K_B4, 1, offsetof(RelayTagged, after)),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Relayout, AUnionArmIsReadAtThePeersOffsetsAndTheRestSkipped) {
  peer.b4_align = 1;
  with(&peer);
  // Arm 2: the record's fields at the union's peer offsets 0 and 2, then on
  // to the union's peer end (6 bytes).
  const bytes two = cat({word(2), {0x11, 0xee, 0x44, 0x33, 0x22, 0x11}, word(0xaa)});
  RelayTagged t{};
  ASSERT_EQ(receive(two, &t, sizeof t, kRelayTagged), 0u);
  EXPECT_EQ(t.u.r.c, 0x11);
  EXPECT_EQ(t.u.r.v, 0x11223344);
  EXPECT_EQ(t.after, 0xaa);
  EXPECT_EQ(consumed(), 14u);
  // Sent, the gaps are zeros.
  bytes sent = two;
  sent[5] = 0;
  EXPECT_EQ(send(&t, sizeof t, kRelayTagged), sent);
  // Arm 1: two bytes read, four skipped.
  RelayTagged one{};
  ASSERT_EQ(receive(cat({word(1), {0x34, 0x12, 0xee, 0xee, 0xee, 0xee}, word(0xbb)}), &one, sizeof one,
                    kRelayTagged),
            0u);
  EXPECT_EQ(one.u.x, 0x1234);
  EXPECT_EQ(one.after, 0xbb);
  EXPECT_EQ(consumed(), 14u);
  // A discriminant that names the record's end, or none, refuses the value.
  for (uint32_t d : {5u, 6u, 0u, 40u}) {
    RelayTagged bad{};
    EXPECT_EQ(receive(cat({word(d), bytes(10, 0)}), &bad, sizeof bad, kRelayTagged), NCRF_E_DESC) << d;
    bad.d = static_cast<int32_t>(d);
    uint32_t rc = 0;
    send(&bad, sizeof bad, kRelayTagged, &rc);
    EXPECT_EQ(rc, NCRF_E_DESC) << d;
  }
}

TEST_F(Relayout, ARecordAPointerAndAUnionTravelThroughTheI386Layout) {
  struct Wide {
    int32_t id;
    double d;
    const char *name;
    int32_t disc;
    union {
      double dv;
      int16_t sv;
    } u;
  };
  const ncrftypc kWide[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Wide)),
      el(NCRF_K_B4, 1, offsetof(Wide, id)),
      el(NCRF_K_DOUBLE, 1, offsetof(Wide, d)),
      el(NCRF_K_PTR, 0, offsetof(Wide, name), kRelayText),
      el(NCRF_K_B4, 1, offsetof(Wide, disc)),
      el(NCRF_K_UNION, -1, offsetof(Wide, u)),
      el(NCRF_K_DOUBLE, 1, offsetof(Wide, u)),
      el(NCRF_K_B2 | NCRF_K_SIGNED, 1, offsetof(Wide, u)),
      el(NCRF_K_UNION_END, 1, 0),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  with(&i386);
  const Wide v{5, 2.5, "wide", 1, {-0.75}};
  const bytes w = send(&v, sizeof v, kWide);
  // Doubles lie on 4 bytes there: id 0, d 4, name 12, disc 16, union 20,
  // 28 bytes; then the text's count and characters.
  ASSERT_EQ(w.size(), 28u + 4u + 4u);
  double d = 0;
  memcpy(&d, w.data() + 4, 8);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(bytes(w.begin() + 12, w.begin() + 20), cat({word(1), word(1)}));
  Wide *back = nullptr;
  ASSERT_EQ(receive(w, &back, 0, kWide), 0u);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->id, 5);
  EXPECT_EQ(back->d, 2.5);
  EXPECT_STREQ(back->name, "wide");
  EXPECT_EQ(back->u.dv, -0.75);
}

// Every kind at once, with a pointee and a union.
struct Mixed {
  int16_t h;
  int32_t i;
  int32_t w;
  int64_t q;
  float f;
  double d;
  char t[4];
  const char *s;
  int32_t disc;
  union {
    int16_t x;
    struct {
      int8_t c;
      int32_t v;
    } r;
  } u;
};
const ncrftypc kMixed[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Mixed)),
    el(NCRF_K_B2 | NCRF_K_SIGNED, 1, offsetof(Mixed, h)),
    el(NCRF_K_B4 | NCRF_K_SIGNED, 1, offsetof(Mixed, i)),
    el(NCRF_K_WORD | NCRF_K_SIGNED, 1, offsetof(Mixed, w)),
    el(NCRF_K_B8 | NCRF_K_SIGNED, 1, offsetof(Mixed, q)),
    el(NCRF_K_FLOAT, 1, offsetof(Mixed, f)),
    el(NCRF_K_DOUBLE, 1, offsetof(Mixed, d)),
    el(NCRF_K_TEXT, 4, offsetof(Mixed, t)),
    el(NCRF_K_PTR, 0, offsetof(Mixed, s), kRelayText),
    el(NCRF_K_B4, 1, offsetof(Mixed, disc)),
    el(NCRF_K_UNION, -1, offsetof(Mixed, u)),
    el(NCRF_K_B2 | NCRF_K_SIGNED, 1, offsetof(Mixed, u)),
    el(NCRF_K_RECORD, 1, 8),
    el(NCRF_K_B1, 1, offsetof(Mixed, u)),
    el(NCRF_K_B4 | NCRF_K_SIGNED, 1, offsetof(Mixed, u) + 4),
    el(NCRF_K_RECORD_END, 1, 0),
    el(NCRF_K_UNION_END, 1, 0),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Relayout, EveryPeerGetsAValueItsWalkReadsBackEqual) {
  struct Case {
    const char *name;
    std::function<void(ncrfid *)> make;
  } cases[] = {
      {"other byte order", [this](ncrfid *p) { big_endian(p); }},
      {"ones' complement", [](ncrfid *p) { p->flags |= NCRF_ONES; }},
      {"EBCDIC", [](ncrfid *p) { p->flags |= NCRF_EBCDIC; }},
      {"VAX floats", [](ncrfid *p) { p->flags = (p->flags & ~0xfu) | NCRF_FLT_VAXD; }},
      {"IBM floats", [](ncrfid *p) { p->flags = (p->flags & ~0xfu) | NCRF_FLT_IBM; }},
      {"4-byte integers on 2", [](ncrfid *p) { p->b4_align = 1; }},
      {"8-byte words",
       [this](ncrfid *p) {
         p->word_size = 8;
         p->word_align = 7;
         p->word_order = le8;
       }},
      {"i386", [this](ncrfid *p) { *p = i386; }},
      {"big-endian, ones' complement, EBCDIC, IBM floats",
       [this](ncrfid *p) {
         big_endian(p);
         p->flags = (p->flags & ~0xfu) | NCRF_ONES | NCRF_EBCDIC | NCRF_FLT_IBM;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    peer = *native();
    c.make(&peer);
    with(&peer);
    Mixed v{};
    v.h = -300;
    v.i = -70000;
    v.w = -5;
    v.q = -2;
    v.f = 1.5f;
    v.d = -2.25;
    memcpy(v.t, "abcd", 4);
    v.s = "hello";
    v.disc = 2;
    v.u.r.c = 7;
    v.u.r.v = -9;
    const bytes w = send(&v, sizeof v, kMixed);
    ASSERT_FALSE(w.empty());
    Mixed *back = nullptr;
    ASSERT_EQ(receive(w, &back, 0, kMixed), 0u);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->h, -300);
    EXPECT_EQ(back->i, -70000);
    EXPECT_EQ(back->w, -5);
    EXPECT_EQ(back->q, -2);
    EXPECT_EQ(back->f, 1.5f);
    EXPECT_EQ(back->d, -2.25);
    EXPECT_EQ(std::string(back->t, 4), "abcd");
    EXPECT_STREQ(back->s, "hello");
    EXPECT_EQ(back->u.r.c, 7);
    EXPECT_EQ(back->u.r.v, -9);
    EXPECT_EQ(consumed(), w.size());
    release();
  }
}

TEST_F(Relayout, ASelfDescribingValueTravelsWithItsDescriptorInThePeersLayout) {
  with(&i386);
  const ncrftypc selfdesc[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), kRelayNamed), end_of_desc()};
  char text[] = "selfie";
  RelayNamed v{41, text};
  const bytes w = send(&v, sizeof v, selfdesc);
  ASSERT_FALSE(w.empty());
  RelayNamed *back = nullptr;
  ASSERT_EQ(receive(w, &back, 0, selfdesc), 0u);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->id, 41u);
  EXPECT_STREQ(back->name, "selfie");
  EXPECT_EQ(consumed(), w.size());
}

TEST_F(Relayout, AnInternalPointerToADescriptorRunWithNoElementIsRefused) {
  // A self-describing value from a peer of 4-byte pointers, 8-byte words
  // and the other byte orders and character code, as a fuzzing session
  // found it: the descriptor that arrives holds an internal pointer whose
  // target the peer sent as a zero-terminated run of count 0, which
  // arrives as its terminator alone in a block of one element. Following
  // the pointer by the repetition its word names read on past that block.
  big_endian(&peer);
  peer.flags |= NCRF_EBCDIC;
  peer.ptr_size = 4;
  peer.ptr_align = 3;
  peer.word_size = 8;
  peer.word_align = 7;
  peer.word_order = be8;
  peer.b4_align = 1;
  peer.double_align = 3;
  with(&peer);
  const bytes wire = {
                      0xf5, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x3d,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xef, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
                      0xf3, 0xff, 0xff, 0x8d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2e, 0x00, 0xff,
                      0x01, 0x00, 0x00, 0x00};
  const ncrftypc self[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), kInt4), end_of_desc()};
  void *value = nullptr;
  EXPECT_EQ(receive(wire, &value, 0, self), NCRF_E_DESC);
}

TEST_F(Relayout, APeerThatDoublesTheAlignmentOfLeadingDoublesGetsItsOwnLayout) {
  // Doubles on 4 bytes, but on 8 inside a record that begins with one.
  peer.double_align = 3;
  peer.flags |= 0x10;
  with(&peer);
  struct Doubles {
    double a;
    int32_t b;
    double c;
  };
  const ncrftypc kDoubles[] = {
      el(NCRF_K_RECORD, 1, sizeof(Doubles)),
      el(NCRF_K_DOUBLE, 1, offsetof(Doubles, a)),
      el(NCRF_K_B4, 1, offsetof(Doubles, b)),
      el(NCRF_K_DOUBLE, 1, offsetof(Doubles, c)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  uint32_t size = 0;
  ncrfimp *plan = layout(kDoubles, &peer, &size);
  ASSERT_NE(plan, nullptr);
  const Doubles v{1.5, 7, -3.25};
  const bytes w = send(&v, sizeof v, kDoubles);
  ASSERT_EQ(w.size(), size);
  double c = 0;
  memcpy(&c, w.data() + plan[3].pos, 8);
  EXPECT_EQ(c, -3.25);
  Doubles back{};
  ASSERT_EQ(receive(w, &back, sizeof back, kDoubles), 0u);
  EXPECT_EQ(back.c, -3.25);
  EXPECT_EQ(back.b, 7);
}

TEST_F(Relayout, ACountFieldOfAKindThatHoldsNoCountIsRefused) {
  struct Bad {
    float n;
    int32_t *items;
  };
  const ncrftypc kBad[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Bad)),
      el(NCRF_K_FLOAT, 1, offsetof(Bad, n)),
      el(NCRF_K_PTR, -1, offsetof(Bad, items), kInt4),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  int32_t x = 1;
  const Bad v{1.0f, &x};
  // Sent as it is, sent converting, and received from a peer of another
  // layout.
  EXPECT_EQ(ncrfintn(cx, const_cast<Bad *>(&v), sizeof v, kBad), NCRF_E_DESC);
  with(&i386);
  uint32_t rc = 0;
  send(&v, sizeof v, kBad, &rc);
  EXPECT_EQ(rc, NCRF_E_DESC);
  Bad *back = nullptr;
  EXPECT_EQ(receive(cat({bytes(4, 0), word(1), word(1)}), &back, 0, kBad), NCRF_E_DESC);
}

TEST_F(Relayout, RepeatedRecordsAndVaryingTailsMoveRecordByRecord) {
  // Two {1-byte, 4-byte} records back to back for a peer of 2-byte
  // alignment: 6 bytes each there.
  peer.b4_align = 1;
  with(&peer);
  const ncrftypc kTwo[] = {
      el(NCRF_K_RECORD, 2, 2 * sizeof(ByteInt)),
      el(NCRF_K_B1, 1, offsetof(ByteInt, c)),
      el(NCRF_K_B4 | NCRF_K_SIGNED, 1, offsetof(ByteInt, v)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  const ByteInt two[2] = {{1, -1}, {2, 0x01020304}};
  const bytes w = send(two, sizeof two, kTwo);
  EXPECT_EQ(w, cat({{1, 0}, bytes(4, 0xff), {2, 0, 4, 3, 2, 1}}));
  ByteInt back[2] = {};
  ASSERT_EQ(receive(w, back, sizeof back, kTwo), 0u);
  EXPECT_EQ(back[1].v, 0x01020304);
  EXPECT_EQ(back[0].v, -1);
  // A varying tail: its count first, then as many 2-byte items.
  struct Tail {
    uint8_t n;
    int32_t items[1];
  };
  const ncrftypc kTail[] = {
      el(NCRF_K_RECORD | NCRF_T_VARYING, 1, sizeof(Tail)),
      el(NCRF_K_B1, 1, offsetof(Tail, n)),
      el(NCRF_K_B4 | NCRF_K_SIGNED, -1, offsetof(Tail, items)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  uint8_t buf[sizeof(Tail) + 2 * sizeof(int32_t)] = {};
  auto *t = reinterpret_cast<Tail *>(buf);
  t->n = 3;
  const int32_t items[3] = {-7, 8, 9};
  memcpy(buf + offsetof(Tail, items), items, sizeof items);
  const bytes tw = send(buf, sizeof buf, kTail);
  EXPECT_EQ(tw, cat({{3, 0}, word(static_cast<uint32_t>(-7)), word(8), word(9)}));
  Tail *got = nullptr;
  ASSERT_EQ(receive(tw, &got, 0, kTail), 0u);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->n, 3);
  int32_t after[3] = {};
  memcpy(after, reinterpret_cast<uint8_t *>(got) + offsetof(Tail, items), sizeof after);
  EXPECT_EQ(after[0], -7);
  EXPECT_EQ(after[2], 9);
}

}  // namespace
