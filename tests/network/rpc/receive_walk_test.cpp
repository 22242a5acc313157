// The receive walk without conversion: what a value sent by the send walk
// becomes in local memory (pointees, duplicates, internal pointers,
// zero-terminated and counted pointees, values received in place, varying
// blocks that move), counts off the wire that cannot make a block too short
// or too large, chunked streams, and the release of what it allocated.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "network/rpc/interp_fixture.h"
#include "network/rpc/stream/stream.h"

namespace {

using namespace rpctest;

bytes raw_bytes(const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  return bytes(b, b + n);
}

uint16_t item_at(const void *base, size_t offset, size_t i) {
  uint16_t v = 0;
  memcpy(&v, static_cast<const uint8_t *>(base) + offset + 2 * i, 2);
  return v;
}

class Receive : public InterpTest {
 protected:
  // Sends the value, then makes the stream read what was sent.
  void round(void *value, uint32_t length, const ncrftypc *desc) {
    ncrsctrm(&s);
    ASSERT_EQ(ncrsmctx(gcx, &s, mem, NCRS_WRITE), 0u);
    cx->channel = s;
    s->outpos = out;
    ASSERT_EQ(ncrfintn(cx, value, length, desc), 0u);
    sent = written();
    reading(sent);
  }
  void release() {
    const uint32_t mode = s->mode;
    s->mode = NCRS_FREE;
    EXPECT_EQ(ncrfintn(cx, nullptr, 0, kInt4), 0u);
    s->mode = mode;
    EXPECT_EQ(cx->aindx, 0u);
  }
  bytes sent;  // what the last round sent

 public:
  static const ncrftypc kInt4[];
};
const ncrftypc Receive::kInt4[] = {el(NCRF_K_B4, 1, 4), end_of_desc()};

const ncrftypc kRecvChars[] = {el(NCRF_K_TEXT, 1, 1), end_of_desc()};

struct Labelled {
  uint32_t id;
  char *label;
};
const ncrftypc kLabelled[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Labelled)),
    el(NCRF_K_B4, 1, offsetof(Labelled, id)),
    el(NCRF_K_PTR, 0, offsetof(Labelled, label), kRecvChars),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Receive, ARecordWithATextComesBackWithLocalCopies) {
  const char *const texts[] = {"ab", "", nullptr, "a longer label"};
  for (const char *text : texts) {
    Labelled v{0x01020304, const_cast<char *>(text)};
    round(&v, sizeof v, kLabelled);
    call.mflg = NCRF_MFLG_OWNS;
    Labelled *got = nullptr;
    ASSERT_EQ(ncrfintn(cx, &got, 0, kLabelled), 0u);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->id, 0x01020304u);
    if (text == nullptr) {
      EXPECT_EQ(got->label, nullptr);
    } else {
      ASSERT_NE(got->label, nullptr);
      EXPECT_NE(got->label, text);  // a copy of its own
      EXPECT_STREQ(got->label, text);
    }
    EXPECT_EQ(s->inpos, s->inlmt) << "everything sent was read";
    release();
    EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
    call.mflg = 0;
  }
}

struct Ints {
  uint32_t *v;
};
const ncrftypc kZeroInts[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Ints)),
    el(NCRF_K_PTR, 0, offsetof(Ints, v), Receive::kInt4),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Receive, AZeroTerminatedPointeeGetsItsTerminator) {
  // Under the address sanitizer, reading the terminator proves the block
  // holds one element more than arrived.
  const std::vector<std::vector<uint32_t>> cases = {{0}, {7, 0}, {1, 2, 3, 0}};
  for (const auto &c : cases) {
    std::vector<uint32_t> sent = c;
    Ints v{sent.data()};
    round(&v, sizeof v, kZeroInts);
    call.mflg = NCRF_MFLG_OWNS;
    Ints *got = nullptr;
    ASSERT_EQ(ncrfintn(cx, &got, 0, kZeroInts), 0u);
    ASSERT_NE(got->v, nullptr);
    for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(got->v[i], c[i]) << i;
    release();
    EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
  }
}

struct Two {
  uint32_t *a;
  uint32_t *b;
};
const ncrftypc kTwo[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Two)),
    el(NCRF_K_PTR, 1, offsetof(Two, a), Receive::kInt4),
    el(NCRF_K_PTR, 1, offsetof(Two, b), Receive::kInt4),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Receive, TwoFieldsOnOneObjectArriveAsTwoPointersToOneCopyFreedOnce) {
  uint32_t shared = 0xAABBCCDD;
  Two v{&shared, &shared};
  call.mflg = NCRF_MFLG_TRACK | NCRF_MFLG_OWNS;
  round(&v, sizeof v, kTwo);
  Two *got = nullptr;
  ASSERT_EQ(ncrfintn(cx, &got, 0, kTwo), 0u);
  ASSERT_NE(got->a, nullptr);
  EXPECT_EQ(got->a, got->b);
  EXPECT_NE(got->a, &shared);
  EXPECT_EQ(*got->a, 0xAABBCCDDu);
  // The value, its pointee, and the alias, which the release leaves alone.
  ASSERT_EQ(cx->aindx, 3u);
  EXPECT_EQ(cx->addrs[2].flg, NCRF_ADDR_ALIAS);
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 2u);
  release();  // the hooks complain of a second free
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
}

struct RecvInside {
  uint32_t values[4];
  uint32_t *at;
};

TEST_F(Receive, AnInternalPointerPointsIntoTheLocalObject) {
  ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(RecvInside)),
      el(NCRF_K_B4, 4, offsetof(RecvInside, values)),
      el(NCRF_K_PTR | NCRF_T_INTERNAL, 1, offsetof(RecvInside, at)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  desc[2].ptr = &desc[1];
  RecvInside v{{1, 2, 3, 4}, nullptr};
  v.at = &v.values[3];
  round(&v, sizeof v, desc);
  RecvInside back{};
  ASSERT_EQ(ncrfintn(cx, &back, sizeof back, desc), 0u);
  EXPECT_EQ(back.at, &back.values[3]);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(back.at) - reinterpret_cast<uint8_t *>(&back), 12);
  // A word that points beyond the object is refused.
  reading(cat({raw_bytes(&v, sizeof v), word(sizeof(RecvInside))}));
  EXPECT_EQ(ncrfintn(cx, &back, sizeof back, desc), NCRF_E_DESC);
}

TEST_F(Receive, AnInternalPointerOfADescriptorSentWithItsValuePointsIntoTheLocalObject) {
  // The descriptor's internal pointer arrives as a pointee of its own (a run
  // of elements ending in the terminator), and still names the element its
  // word's offset is counted from.
  static ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(RecvInside)),
      el(NCRF_K_B4, 4, offsetof(RecvInside, values)),
      el(NCRF_K_PTR | NCRF_T_INTERNAL, 1, offsetof(RecvInside, at)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  desc[2].ptr = &desc[1];
  static const ncrftypc self[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), desc), end_of_desc()};
  RecvInside v{{1, 2, 3, 4}, nullptr};
  v.at = &v.values[3];
  round(&v, sizeof v, self);
  call.mflg = NCRF_MFLG_OWNS;
  RecvInside *got = nullptr;
  ASSERT_EQ(ncrfintn(cx, &got, 0, self), 0u);
  EXPECT_EQ(got->at, &got->values[3]);
  EXPECT_EQ(got->values[3], 4u);
  release();
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
}

TEST_F(Receive, AValueReceivedInPlaceKeepsTheReceiversOwnObjects) {
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS | NCRF_T_INPLACE, 1, sizeof(Two)),
      el(NCRF_K_PTR, 1, offsetof(Two, a), Receive::kInt4),
      el(NCRF_K_PTR, 1, offsetof(Two, b), Receive::kInt4),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  uint32_t x = 11, y = 22;
  Two v{&x, &y};
  round(&v, sizeof v, desc);
  uint32_t mine_a = 0, mine_b = 0;
  Two back{&mine_a, &mine_b};
  ASSERT_EQ(ncrfintn(cx, &back, sizeof back, desc), 0u);
  EXPECT_EQ(back.a, &mine_a);
  EXPECT_EQ(back.b, &mine_b);
  EXPECT_EQ(mine_a, 11u);
  EXPECT_EQ(mine_b, 22u);
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
  // Where the receiver has no object of its own, the pointee gets a block.
  round(&v, sizeof v, desc);
  Two half{&mine_a, nullptr};
  call.mflg = NCRF_MFLG_OWNS;
  ASSERT_EQ(ncrfintn(cx, &half, sizeof half, desc), 0u);
  EXPECT_EQ(half.a, &mine_a);
  ASSERT_NE(half.b, nullptr);
  EXPECT_NE(half.b, &y);
  EXPECT_EQ(*half.b, 22u);
  release();
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
}

TEST_F(Receive, AZeroTerminatedPointeeLongerThanTheReceiversIsRefusedInPlace) {
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS | NCRF_T_INPLACE, 1, sizeof(Labelled)),
      el(NCRF_K_B4, 1, offsetof(Labelled, id)),
      el(NCRF_K_PTR, 0, offsetof(Labelled, label), kRecvChars),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  Labelled v{1, const_cast<char *>("abcdef")};
  struct {
    char room[8];
    int rc_short;  // 1: refused
  } cases[] = {{"zzzzzz", 0}, {"zz", 1}};
  for (auto &c : cases) {
    round(&v, sizeof v, desc);
    Labelled back{0, c.room};
    const uint32_t rc = ncrfintn(cx, &back, sizeof back, desc);
    if (c.rc_short) {
      EXPECT_EQ(rc, NCRF_E_SHORT);
      EXPECT_STREQ(c.room, "zz");
    } else {
      ASSERT_EQ(rc, 0u);
      EXPECT_EQ(back.label, c.room);
      EXPECT_STREQ(c.room, "abcdef");
    }
  }
}

TEST_F(Receive, ARunOfRecordsWithPointersLongerThanTheReceiversIsRefusedInPlace) {
  // The receiver's own run of labelled records, one and a terminator,
  // on the heap so that a read past it shows: a sender's run of three is
  // refused before anything of the receiver's is read or written past its
  // run, and the receiver's record keeps its label.
  static const ncrftypc kItem[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS | NCRF_T_INPLACE, 1, sizeof(Labelled)),
      el(NCRF_K_B4, 1, offsetof(Labelled, id)),
      el(NCRF_K_PTR, 0, offsetof(Labelled, label), kRecvChars),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  struct Holder {
    Labelled *items;
  };
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS | NCRF_T_INPLACE, 1, sizeof(Holder)),
      el(NCRF_K_PTR, 0, offsetof(Holder, items), kItem),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  // Runs end at an all-zero record, padding included.
  Labelled three[4], one[2];
  memset(three, 0, sizeof three);
  memset(one, 0, sizeof one);
  const char *const texts[] = {"a", "b", "c"};
  for (uint32_t i = 0; i < 3; ++i) {
    three[i].id = i + 1;
    three[i].label = const_cast<char *>(texts[i]);
  }
  Holder v{three};
  char mine[] = "zz";
  std::vector<Labelled> room(2);
  memset(room.data(), 0, 2 * sizeof(Labelled));
  room[0].id = 9;
  room[0].label = mine;
  Holder back{room.data()};
  round(&v, sizeof v, desc);
  EXPECT_EQ(ncrfintn(cx, &back, sizeof back, desc), NCRF_E_SHORT);
  EXPECT_EQ(back.items, room.data());
  EXPECT_EQ(room[0].label, mine);
  EXPECT_STREQ(mine, "zz");
  // A run of one fits, and arrives in the receiver's own objects.
  one[0].id = 5;
  one[0].label = const_cast<char *>("y");
  v.items = one;
  round(&v, sizeof v, desc);
  ASSERT_EQ(ncrfintn(cx, &back, sizeof back, desc), 0u);
  EXPECT_EQ(back.items, room.data());
  EXPECT_EQ(room[0].id, 5u);
  EXPECT_EQ(room[0].label, mine);
  EXPECT_STREQ(mine, "y");
}

struct Tail2 {
  uint32_t n;
  uint16_t items[2];
};
struct Tails {
  Tail2 *a;
  Tail2 *b;
};
const ncrftypc kTail2[] = {
    el(NCRF_K_RECORD | NCRF_T_VARYING, 1, sizeof(Tail2)),
    el(NCRF_K_B4, 1, offsetof(Tail2, n)),
    el(NCRF_K_B2, -1, offsetof(Tail2, items)),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};
const ncrftypc kTails[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Tails)),
    el(NCRF_K_PTR, 1, offsetof(Tails, a), kTail2),
    el(NCRF_K_PTR, 1, offsetof(Tails, b), kTail2),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

// A Tail2 of n items in a block of its own.
std::vector<uint8_t> tail_block(uint32_t n) {
  std::vector<uint8_t> b(4 + 2 * static_cast<size_t>(n) + 4, 0);
  memcpy(b.data(), &n, 4);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t item = static_cast<uint16_t>(i * 3 + 1);
    memcpy(b.data() + 4 + 2 * i, &item, 2);
  }
  return b;
}

TEST_F(Receive, AMovedVaryingBlockLeavesEveryRecordedCellRight) {
  // One tail of 1500 items behind both fields: its block starts at the
  // record's size and grows, and the alias taken after it must follow.
  std::vector<uint8_t> t = tail_block(1500);
  auto *tail = reinterpret_cast<Tail2 *>(t.data());
  Tails v{tail, tail};
  call.mflg = NCRF_MFLG_TRACK | NCRF_MFLG_OWNS;
  round(&v, sizeof v, kTails);
  Tails *got = nullptr;
  ASSERT_EQ(ncrfintn(cx, &got, 0, kTails), 0u);
  ASSERT_NE(got->a, nullptr);
  EXPECT_EQ(got->a, got->b);
  EXPECT_EQ(got->a->n, 1500u);
  EXPECT_EQ(item_at(got->a, offsetof(Tail2, items), 1499), 1499u * 3 + 1);
  EXPECT_EQ(cx->addrs[1].moa, got->a);
  release();
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);

  // The value itself varying, with pointers: its own block grows, and the
  // caller's cell and the value's entry follow.
  struct Head {
    uint32_t n;
    uint32_t *p;
    uint16_t items[4];
  };
  const ncrftypc head[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS | NCRF_T_VARYING, 1, sizeof(Head)),
      el(NCRF_K_B4, 1, offsetof(Head, n)),
      el(NCRF_K_PTR, 1, offsetof(Head, p), Receive::kInt4),
      el(NCRF_K_B2, -2, offsetof(Head, items)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  std::vector<uint8_t> hv(offsetof(Head, items) + 2 * 2000 + 8, 0);
  uint32_t n = 2000, pointee = 77;
  uint32_t *pp = &pointee;
  memcpy(hv.data(), &n, 4);
  memcpy(hv.data() + offsetof(Head, p), &pp, sizeof pp);
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t item = static_cast<uint16_t>(i);
    memcpy(hv.data() + offsetof(Head, items) + 2 * i, &item, 2);
  }
  uint32_t extra = 0;
  ncrfimp *plan = nullptr;
  ASSERT_EQ(ncrf_plan_get(cx, head, NCRF_MODE_WHOLE, &plan), 0u);
  ASSERT_EQ(ncrfiv(cx, hv.data(), plan, native(), &extra), 0u);
  round(hv.data(), sizeof(Head) + extra, head);
  Head *h = nullptr;
  ASSERT_EQ(ncrfintn(cx, &h, 0, head), 0u);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(cx->addrs[0].moa, h);
  EXPECT_EQ(h->n, 2000u);
  EXPECT_EQ(item_at(h, offsetof(Head, items), 1999), 1999u);
  ASSERT_NE(h->p, nullptr);
  EXPECT_EQ(*h->p, 77u);
  release();
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
}

TEST_F(Receive, AValueWithPointersAndAVaryingTailIsRefusedIntoTheCallersBuffer) {
  const ncrftypc head[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS | NCRF_T_VARYING, 1, sizeof(Tail2) + sizeof(void *)),
      el(NCRF_K_B4, 1, 0),
      el(NCRF_K_B2, -1, 4),
      el(NCRF_K_PTR, 1, 8, Receive::kInt4),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  reading(bytes(64, 0));
  uint8_t buffer[32] = {};
  EXPECT_EQ(ncrfintn(cx, buffer, sizeof buffer, head), NCRF_E_SHORT);
  EXPECT_EQ(s->inpos, in);
}

struct Counts {
  uint32_t n;
  uint32_t *items;
};
const ncrftypc kCounts[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Counts)),
    el(NCRF_K_B4, 1, offsetof(Counts, n)),
    el(NCRF_K_PTR, -1, offsetof(Counts, items), Receive::kInt4),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

const ncrftypc kBytes[] = {el(NCRF_K_B1, 1, 1), end_of_desc()};
const ncrftypc kCountedBytes[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Counts)),
    el(NCRF_K_B4, 1, offsetof(Counts, n)),
    el(NCRF_K_PTR, -1, offsetof(Counts, items), kBytes),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Receive, CountsFromTheWireNeverSizeABlockUpFront) {
  // A counted pointee and a zero-terminated one, each announcing far more
  // than arrives: the read fails at the end of input, having held a few
  // KiB; a count whose bytes would not fit 32 bits is refused, and so is
  // a count of bytes past the signed 32-bit range.
  void *sender = reinterpret_cast<void *>(0x1000);
  Counts c{0x10000000, nullptr};
  memcpy(&c.items, &sender, sizeof sender);
  Counts wide{0x80000000u, nullptr};
  memcpy(&wide.items, &sender, sizeof sender);
  Ints z{nullptr};
  memcpy(&z.v, &sender, sizeof sender);
  const struct {
    bytes wire;
    const ncrftypc *desc;
    uint32_t rc;
  } cases[] = {
      {cat({raw_bytes(&c, sizeof c), bytes(100, 1)}), kCounts, NCRS_E_EOF},
      {cat({raw_bytes(&z, sizeof z), word(0x10000000), bytes(100, 1)}), kZeroInts, NCRS_E_EOF},
      {cat({raw_bytes(&z, sizeof z), word(0x40000000), bytes(100, 1)}), kZeroInts, NCRF_E_DESC},
      {cat({raw_bytes(&z, sizeof z), word(0xffffffff)}), kZeroInts, NCRF_E_DESC},
      {cat({raw_bytes(&wide, sizeof wide), bytes(100, 1)}), kCountedBytes, NCRF_E_DESC},
  };
  Counts big{0x40000000, nullptr};
  memcpy(&big.items, &sender, sizeof sender);
  for (const auto &k : cases) {
    reading(k.wire);
    hooks.largest = 0;
    call.mflg = NCRF_MFLG_OWNS;
    void *got = nullptr;
    EXPECT_EQ(ncrfintn(cx, &got, 0, k.desc), k.rc);
    EXPECT_LT(hooks.largest, 64u * 1024);
    release();
    EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
  }
  reading(raw_bytes(&big, sizeof big));
  Counts *got = nullptr;
  EXPECT_EQ(ncrfintn(cx, &got, 0, kCounts), NCRF_E_DESC);
  release();
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
}

// A self-describing value whose descriptor, as it arrives over a record
// stream, claims a gigabyte for the top block or for a pointee: the block
// grows only as the value's bytes arrive, so the receive ends at the end of
// the record having held a few KiB, and leaves nothing behind. A
// zero-terminated pointee of count 0 still needs one zeroed element, which
// no byte backs: one that large is refused.
TEST_F(Receive, AReceivedDescriptorsSizesNeverSizeABlockUpFront) {
  Labelled value{7, nullptr};
  char label[] = "tag";
  value.label = label;
  uint32_t four = 0x01020304;
  uint32_t none[] = {0};
  uint32_t some[] = {1, 2, 0};
  Ints zero{none};
  Ints ints{some};
  const ncrftypc self_int[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), kInt4), end_of_desc()};
  const ncrftypc self_labelled[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), kLabelled), end_of_desc()};
  const ncrftypc self_ints[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), kZeroInts), end_of_desc()};
  // Two records received in place: the receiver's pointers would be saved
  // from the block at the claimed size's stride.
  Labelled pair[2] = {{1, nullptr}, {2, nullptr}};
  static const ncrftypc pair_inplace[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS | NCRF_T_INPLACE, 2, 2 * sizeof(Labelled)),
      el(NCRF_K_B4, 1, offsetof(Labelled, id)),
      el(NCRF_K_PTR, 0, offsetof(Labelled, label), kRecvChars),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  const ncrftypc self_pair[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), pair_inplace), end_of_desc()};
  const struct {
    void *value;
    const ncrftypc *desc;
    const ncrftypc *real;
    const ncrftypc *claims;  // the element whose size becomes a gigabyte
    uint32_t rc;
  } cases[] = {
      {&four, self_int, kInt4, kInt4, NCRS_E_PASTEND},                 // read as its bytes
      {&value, self_labelled, kLabelled, kLabelled, NCRS_E_PASTEND},   // the walk
      {&ints, self_ints, kZeroInts, kInt4, NCRS_E_PASTEND},            // a pointee
      {&zero, self_ints, kZeroInts, kInt4, NCRF_E_DESC},               // a count of 0
      {pair, self_pair, pair_inplace, pair_inplace, NCRS_E_PASTEND},   // in place
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(&k - cases);
    Recorder sent;
    {
      RecordStream w(gcx, &sent, NCRS_WRITE, 512);
      ASSERT_EQ(w.rc, 0u);
      cx->channel = w.s;
      ASSERT_EQ(ncrfintn(cx, k.value, k.real[0].siz, k.desc), 0u);
      ASSERT_EQ(ncrsrend(w.s, 1), 0u);
      cx->channel = s;
    }
    // The claiming element, as sent: its size becomes a gigabyte.
    bytes wire = sent.all();
    const size_t head = offsetof(ncrftypc, siz);
    size_t at = SIZE_MAX;
    for (size_t i = 0; i + sizeof(ncrftypc) <= wire.size() && at == SIZE_MAX; ++i)
      if (memcmp(wire.data() + i, k.claims, head) == 0) at = i;
    ASSERT_NE(at, SIZE_MAX);
    uint32_t size = 0;
    memcpy(&size, wire.data() + at + head, 4);
    ASSERT_EQ(size, k.claims[0].siz);
    const uint32_t huge = 1u << 30;
    memcpy(wire.data() + at + head, &huge, 4);

    Recorder in;
    in.input = wire;
    RecordStream r(gcx, &in, NCRS_READ, 512);
    ASSERT_EQ(r.rc, 0u);
    ASSERT_EQ(ncrsrnxt(r.s), 0u);
    cx->channel = r.s;
    call.mflg = NCRF_MFLG_OWNS;
    hooks.largest_of[NCRM_CLASS_USER] = 0;
    void *got = nullptr;
    EXPECT_EQ(ncrfintn(cx, &got, 0, k.desc), k.rc);
    EXPECT_LT(hooks.largest_of[NCRM_CLASS_USER], 64u * 1024);
    r.s->mode = NCRS_FREE;
    EXPECT_EQ(ncrfintn(cx, nullptr, 0, kInt4), 0u);
    EXPECT_EQ(cx->aindx, 0u);
    EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
    cx->channel = s;
  }
}

// A descriptor that arrives with its value names where the count of a
// varying tail lies; a count field placed beyond the value is refused, never
// read from outside the block.
TEST_F(Receive, AVaryingTailsCountFieldOutsideTheValueIsRefused) {
  const ncrftypc self_tail[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), kTail2), end_of_desc()};
  std::vector<uint8_t> value = tail_block(2);
  round(value.data(), sizeof(Tail2), self_tail);
  for (const uint32_t off : {0u, 1u << 20}) {
    SCOPED_TRACE(off);
    bytes wire = sent;
    const ncrftypc &count = kTail2[1];
    const size_t head = offsetof(ncrftypc, siz);
    size_t at = SIZE_MAX;
    for (size_t i = 0; i + sizeof(ncrftypc) <= wire.size() && at == SIZE_MAX; ++i)
      if (memcmp(wire.data() + i, &count, head) == 0) at = i;
    ASSERT_NE(at, SIZE_MAX);
    memcpy(wire.data() + at + head, &off, 4);
    reading(wire);
    call.mflg = NCRF_MFLG_OWNS;
    Tail2 *got = nullptr;
    if (off == 0) {
      ASSERT_EQ(ncrfintn(cx, &got, 0, self_tail), 0u);
      EXPECT_EQ(got->n, 2u);
    } else {
      EXPECT_EQ(ncrfintn(cx, &got, 0, self_tail), NCRF_E_DESC);
    }
    release();
    EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
  }
}

struct Tagged {
  uint32_t tag;
  union {
    uint32_t number;
    char *text;
  } u;
};
const ncrftypc kTagged[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Tagged)),
    el(NCRF_K_B4, 1, offsetof(Tagged, tag)),
    el(NCRF_K_UNION, -1, offsetof(Tagged, u)),
    el(NCRF_K_B4, 1, offsetof(Tagged, u)),
    el(NCRF_K_PTR, 0, offsetof(Tagged, u), kRecvChars),
    el(NCRF_K_UNION_END, 1, 0),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

// The same for the count of a counted pointer and for a union's
// discriminant: a received descriptor that places either far outside the
// value (as far as a peer likes) is refused, never read from there.
TEST_F(Receive, ACountOrDiscriminantFieldOutsideTheValueIsRefused) {
  uint32_t items[3] = {7, 8, 9};
  Counts counted{3, items};
  char text[] = "arm";
  Tagged tagged{};
  tagged.tag = 2;
  tagged.u.text = text;
  const ncrftypc self_counts[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), kCounts), end_of_desc()};
  const ncrftypc self_tagged[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), kTagged), end_of_desc()};
  const struct {
    const char *label;
    void *value;
    uint32_t length;
    const ncrftypc *self;
    const ncrftypc &field;  // the count or discriminant, at offset 0
  } cases[] = {{"counted pointer", &counted, sizeof counted, self_counts, kCounts[1]},
               {"union discriminant", &tagged, sizeof tagged, self_tagged, kTagged[1]}};
  for (const auto &c : cases) {
    round(c.value, c.length, c.self);
    for (const uint32_t off : {0u, 7u << 20, static_cast<uint32_t>(sizeof(Counts)) - 3}) {
      SCOPED_TRACE(std::string(c.label) + " at " + std::to_string(off));
      bytes wire = sent;
      const size_t head = offsetof(ncrftypc, siz);
      size_t at = SIZE_MAX;
      for (size_t i = 0; i + sizeof(ncrftypc) <= wire.size() && at == SIZE_MAX; ++i)
        if (memcmp(wire.data() + i, &c.field, head) == 0) at = i;
      ASSERT_NE(at, SIZE_MAX);
      memcpy(wire.data() + at + head, &off, 4);
      reading(wire);
      call.mflg = NCRF_MFLG_OWNS;
      void *got = nullptr;
      if (off == 0) {
        ASSERT_EQ(ncrfintn(cx, &got, 0, c.self), 0u);
        if (c.value == &counted) {
          EXPECT_EQ(static_cast<Counts *>(got)->items[2], 9u);
        } else {
          EXPECT_STREQ(static_cast<Tagged *>(got)->u.text, "arm");
        }
      } else {
        EXPECT_EQ(ncrfintn(cx, &got, 0, c.self), NCRF_E_DESC);
      }
      release();
      EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
    }
  }
}

TEST_F(Receive, EveryFailedAllocationLeavesWhatWasMadeToTheRelease) {
  const char *names[] = {"ab", "c", nullptr};
  struct Lists {
    uint32_t n;
    uint32_t *items;
    const char **names;
  };
  static const ncrftypc kNames[] = {el(NCRF_K_PTR | NCRF_T_POINTERS, 0, sizeof(char *), kRecvChars),
                                    end_of_desc()};
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Lists)),
      el(NCRF_K_B4, 1, offsetof(Lists, n)),
      el(NCRF_K_PTR, -1, offsetof(Lists, items), Receive::kInt4),
      el(NCRF_K_PTR, 0, offsetof(Lists, names), kNames),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  uint32_t items[3] = {7, 8, 9};
  Lists v{3, items, names};
  round(&v, sizeof v, desc);
  const bytes wire = sent;
  bool done = false;
  for (long nth = 1; nth < 100 && !done; ++nth) {
    reading(wire);
    call.mflg = NCRF_MFLG_TRACK | NCRF_MFLG_OWNS;
    hooks.arm(nth);
    Lists *got = nullptr;
    const uint32_t rc = ncrfintn(cx, &got, 0, desc);
    hooks.arm(0);
    if (rc == 0) {
      done = true;
      EXPECT_EQ(got->items[2], 9u);
      EXPECT_STREQ(got->names[0], "ab");
      EXPECT_STREQ(got->names[1], "c");
      EXPECT_EQ(got->names[2], nullptr);
    } else {
      EXPECT_EQ(rc, NCRF_E_NOMEM) << nth;
    }
    release();
    EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u) << nth;
  }
  EXPECT_TRUE(done);
}

// A self-describing pointee is received by a run over tables of its own;
// when that receive fails, what it allocated is known to nothing else and
// must not outlive the run. Every cut of the stream fails somewhere, and
// none leaves a block behind after the release.
TEST_F(Receive, AFailedSelfDescribingPointeeLeavesNothingBehind) {
  struct Holder {
    uint32_t n;
    Labelled *value;
  };
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Holder)),
      el(NCRF_K_B4, 1, offsetof(Holder, n)),
      el(NCRF_T_SELFDESC, 1, offsetof(Holder, value), kLabelled),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  Labelled inner{9, const_cast<char *>("a label")};
  Holder v{5, &inner};
  round(&v, sizeof v, desc);
  const bytes wire = sent;
  const uint32_t flag_sets[] = {0u, NCRF_MFLG_OWNS, NCRF_MFLG_TRACK | NCRF_MFLG_OWNS};
  for (const uint32_t mflg : flag_sets) {
    for (size_t cut = 0; cut < wire.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "flags " << mflg << " cut " << cut);
      reading(bytes(wire.begin(), wire.begin() + static_cast<long>(cut)));
      call.mflg = static_cast<uint16_t>(mflg);
      Holder *got = nullptr;
      EXPECT_NE(ncrfintn(cx, &got, 0, desc), 0u);
      // Without the owner's flag the outer block is the caller's to free.
      if ((mflg & NCRF_MFLG_OWNS) == 0 && got != nullptr) ncrmfr(gcx->mctx, got, NCRM_CLASS_USER);
      release();
      EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
    }
  }
}

// When the same receive succeeds, the blocks the pointee's own pointer
// fields lead to are known only to the nested run; an owning call's release
// must still free them, and a caller that owns what it receives gets them
// all, once each. The descriptor that came with the pointee is the
// interpreter's to free, including a block the peer hung on an element the
// walk never follows as a pointer.
TEST_F(Receive, AReceivedSelfDescribingPointeeIsReleasedWhole) {
  struct Holder {
    uint32_t n;
    Labelled *value;
  };
  static const ncrftypc stray[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Labelled)),
      el(NCRF_K_B4, 1, offsetof(Labelled, id), kInt4),
      el(NCRF_K_PTR, 0, offsetof(Labelled, label), kRecvChars),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  const uint32_t flag_sets[] = {0u, NCRF_MFLG_TRACK, NCRF_MFLG_OWNS, NCRF_MFLG_TRACK | NCRF_MFLG_OWNS};
  for (const ncrftypc *inner_desc : {kLabelled, stray})
  for (const uint32_t mflg : flag_sets) {
    SCOPED_TRACE(testing::Message() << "flags " << mflg << (inner_desc == stray ? " stray" : ""));
    const ncrftypc desc[] = {
        el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Holder)),
        el(NCRF_K_B4, 1, offsetof(Holder, n)),
        el(NCRF_T_SELFDESC, 1, offsetof(Holder, value), inner_desc),
        el(NCRF_K_RECORD_END, 1, 0),
        end_of_desc(),
    };
    Labelled inner{9, const_cast<char *>("a label")};
    Holder v{5, &inner};
    round(&v, sizeof v, desc);
    const bytes wire = sent;
    reading(wire);
    call.mflg = static_cast<uint16_t>(mflg);
    Holder *got = nullptr;
    ASSERT_EQ(ncrfintn(cx, &got, 0, desc), 0u);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(got->value, nullptr);
    EXPECT_EQ(got->n, 5u);
    EXPECT_EQ(got->value->id, 9u);
    EXPECT_STREQ(got->value->label, "a label");
    if ((mflg & NCRF_MFLG_OWNS) == 0) {
      // The caller's own: the holder, the pointee and its label, nothing else.
      EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 3u);
      ncrmfr(gcx->mctx, got->value->label, NCRM_CLASS_USER);
      ncrmfr(gcx->mctx, got->value, NCRM_CLASS_USER);
      ncrmfr(gcx->mctx, got, NCRM_CLASS_USER);
    }
    release();
    EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
  }
}

// A self-describing pointee inside another, each with a pointer to one
// element: the runs clear the owner's flag, yet every block they allocate
// must reach the call's table whatever the flags.
TEST_F(Receive, SelfDescribingPointeesWithinEachOtherAreReleasedWhole) {
  struct Mid {
    uint32_t *one;
    Labelled *lab;
  };
  struct Outer {
    uint32_t n;
    Mid *mid;
  };
  static const ncrftypc mid_desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Mid)),
      el(NCRF_K_PTR, 1, offsetof(Mid, one), kInt4),
      el(NCRF_T_SELFDESC, 1, offsetof(Mid, lab), kLabelled),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Outer)),
      el(NCRF_K_B4, 1, offsetof(Outer, n)),
      el(NCRF_T_SELFDESC, 1, offsetof(Outer, mid), mid_desc),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  uint32_t seven = 7;
  Labelled lab{9, const_cast<char *>("a label")};
  Mid mid{&seven, &lab};
  Outer v{5, &mid};
  round(&v, sizeof v, desc);
  const bytes wire = sent;
  const uint32_t flag_sets[] = {0u, NCRF_MFLG_TRACK, NCRF_MFLG_OWNS, NCRF_MFLG_TRACK | NCRF_MFLG_OWNS};
  for (const uint32_t mflg : flag_sets) {
    SCOPED_TRACE(testing::Message() << "flags " << mflg);
    reading(wire);
    call.mflg = static_cast<uint16_t>(mflg);
    Outer *got = nullptr;
    ASSERT_EQ(ncrfintn(cx, &got, 0, desc), 0u);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(got->mid, nullptr);
    ASSERT_NE(got->mid->one, nullptr);
    ASSERT_NE(got->mid->lab, nullptr);
    EXPECT_EQ(*got->mid->one, 7u);
    EXPECT_STREQ(got->mid->lab->label, "a label");
    if ((mflg & NCRF_MFLG_OWNS) == 0) {
      EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 5u);
      ncrmfr(gcx->mctx, got->mid->lab->label, NCRM_CLASS_USER);
      ncrmfr(gcx->mctx, got->mid->lab, NCRM_CLASS_USER);
      ncrmfr(gcx->mctx, got->mid->one, NCRM_CLASS_USER);
      ncrmfr(gcx->mctx, got->mid, NCRM_CLASS_USER);
      ncrmfr(gcx->mctx, got, NCRM_CLASS_USER);
    }
    release();
    EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
  }
}

// A stream record that keeps what it is given.
struct RecvSink {
  ncrfistr st{};
  std::vector<std::string> got;
  int closes = 0;
  bool fail = false;
  RecvSink() {
    st.ssh = this;
    st.write = [](ncrfistr *s, uint8_t *b, uint32_t n) -> uint32_t {
      RecvSink *k = static_cast<RecvSink *>(s->ssh);
      if (k->fail) return 1;
      k->got.emplace_back(reinterpret_cast<char *>(b), n);
      return 0;
    };
    st.close = [](ncrfistr *s, uint8_t *) { ++static_cast<RecvSink *>(s->ssh)->closes; };
  }
};

TEST_F(Receive, AChunkedStreamIsHandedOnChunkByChunk) {
  const ncrftypc chunked[] = {el(NCRF_K_B1 | NCRF_T_CHUNKED, 1, sizeof(ncrfistr)), end_of_desc()};
  const bytes wire = cat({{0x02}, word(3), text_bytes("abc"), {0x01}, word(2), text_bytes("de")});
  reading(wire);
  const size_t own = hooks.count(NCRM_CLASS_OWN);
  RecvSink k;
  ASSERT_EQ(ncrfintn(cx, &k.st, sizeof k.st, chunked), 0u);
  EXPECT_EQ(k.got, (std::vector<std::string>{"abc", "de"}));
  EXPECT_EQ(k.closes, 1);
  EXPECT_EQ(hooks.count(NCRM_CLASS_OWN), own) << "the chunk buffer is freed";
  // A refusing sink and a stream that ends early both close it.
  reading(wire);
  RecvSink f;
  f.fail = true;
  EXPECT_EQ(ncrfintn(cx, &f.st, sizeof f.st, chunked), NCRF_E_STREAMCB);
  EXPECT_EQ(f.closes, 1);
  reading(cat({{0x00}, word(3), text_bytes("ab")}));
  RecvSink e;
  EXPECT_EQ(ncrfintn(cx, &e.st, sizeof e.st, chunked), NCRS_E_EOF);
  EXPECT_EQ(e.closes, 1);
}

TEST_F(Receive, RepeatedRecordsThatShareOneAddressAreRefused) {
  // A descriptor, as one can arrive with its value, that repeats a record
  // more times than its size has bytes: every repetition lies at the same
  // address, and the walk would visit them all (up to the count's four
  // thousand million) without reading a byte.
  static const ncrftypc flat[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 64, sizeof(void *)),
      el(NCRF_K_PTR, 1, 0, kInt4),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  static const ncrftypc holder[] = {el(NCRF_K_PTR | NCRF_T_POINTERS, 1, sizeof(void *), flat),
                                    end_of_desc()};
  void *sender = reinterpret_cast<void *>(0x1000);
  reading(cat({raw_bytes(&sender, sizeof sender), bytes(sizeof(void *), 0)}));
  call.mflg = NCRF_MFLG_OWNS;
  void *got = nullptr;
  EXPECT_EQ(ncrfintn(cx, &got, sizeof got, holder), NCRF_E_DESC);
  release();
}

}  // namespace
