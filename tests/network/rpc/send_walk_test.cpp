// The descriptor interpreter: what a value becomes on the stream when this
// side sends it in its own representation (pointees, duplicates, internal
// pointers, zero-terminated and counted pointees, chunked streams) and the
// release of what receives allocated.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "network/rpc/interp_fixture.h"

namespace {

using namespace rpctest;

using Interp = InterpTest;

const ncrftypc kSendText[] = {el(NCRF_K_TEXT, 1, 1), end_of_desc()};
const ncrftypc kInt[] = {el(NCRF_K_B4, 1, 4), end_of_desc()};

bytes raw(const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  return bytes(b, b + n);
}

// A 4-byte integer and a pointer to a zero-terminated text.
struct Named {
  uint32_t id;
  const char *name;
};
const ncrftypc kNamed[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Named)),
    el(NCRF_K_B4, 1, offsetof(Named, id)),
    el(NCRF_K_PTR, 0, offsetof(Named, name), kSendText),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Interp, AValueWithoutPointersGoesOutAsItsBytes) {
  const uint8_t value[6] = {1, 2, 3, 4, 5, 6};
  const ncrftypc desc[] = {el(NCRF_K_B2, 3, 6), end_of_desc()};
  ASSERT_EQ(ncrfintn(cx, const_cast<uint8_t *>(value), 6, desc), 0u);
  EXPECT_EQ(written(), raw(value, 6));
  // Read back the same way into the caller's buffer.
  reading(written());
  uint8_t back[6] = {};
  ASSERT_EQ(ncrfintn(cx, back, 6, desc), 0u);
  EXPECT_EQ(raw(back, 6), raw(value, 6));
}

TEST_F(Interp, ARecordWithATextGoesOutAsItsBytesTheCountAndTheCharacters) {
  // Laid out for the i386 the record is 8 bytes with the pointer at 4; on
  // this machine it is 16 with the pointer at 8, and those are the bytes
  // that go out.
  uint32_t size = 0;
  ncrfimp *p32 = layout(kNamed, &i386, &size);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(p32[2].pos, 4u);
  layout(kNamed, native(), &size);
  EXPECT_EQ(size, 16u);

  const struct {
    const char *text;
    bytes tail;
  } cases[] = {
      {"ab", cat({word(2), text_bytes("ab")})},
      {"xyz", cat({word(3), text_bytes("xyz")})},
      {"", word(0)},
      {nullptr, {}},  // a null pointer sends nothing beyond the record
  };
  for (const auto &c : cases) {
    s->outpos = out;
    Named v{};
    v.id = 0x01020304;
    v.name = c.text;
    ASSERT_EQ(ncrfintn(cx, &v, sizeof v, kNamed), 0u);
    EXPECT_EQ(written(), cat({raw(&v, sizeof v), c.tail})) << (c.text ? c.text : "null");
  }
}

struct Pair {
  uint32_t *a;
  uint32_t *b;
};
const ncrftypc kPair[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Pair)),
    el(NCRF_K_PTR, 1, offsetof(Pair, a), kInt),
    el(NCRF_K_PTR, 1, offsetof(Pair, b), kInt),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Interp, ASharedPointeeGoesOnceWhenAddressesAreTracked) {
  uint32_t shared = 0xAABBCCDD;
  Pair v{&shared, &shared};
  call.mflg = 0;
  ASSERT_EQ(ncrfintn(cx, &v, sizeof v, kPair), 0u);
  EXPECT_EQ(written(), cat({raw(&v, sizeof v), raw(&shared, 4), raw(&shared, 4)}));
  s->outpos = out;
  call.mflg = NCRF_MFLG_TRACK;
  ASSERT_EQ(ncrfintn(cx, &v, sizeof v, kPair), 0u);
  EXPECT_EQ(written(), cat({raw(&v, sizeof v), raw(&shared, 4)}));
  // The send leaves no entry of its own behind.
  EXPECT_EQ(cx->aindx, 0u);
}

struct Node {
  uint32_t value;
  Node *next;
};
extern const ncrftypc kNode[];
const ncrftypc kNode[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Node)),
    el(NCRF_K_B4, 1, offsetof(Node, value)),
    el(NCRF_K_PTR, 1, offsetof(Node, next), kNode),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Interp, PointeesWithPointersFollowInTheOrderTheyWereQueued) {
  Node c{3, nullptr}, b{2, &c}, a{1, &b};
  ASSERT_EQ(ncrfintn(cx, &a, sizeof a, kNode), 0u);
  EXPECT_EQ(written(), cat({raw(&a, sizeof a), raw(&b, sizeof b), raw(&c, sizeof c)}));
  // A cycle back to the top value ends when addresses are tracked.
  s->outpos = out;
  c.next = &a;
  call.mflg = NCRF_MFLG_TRACK;
  ASSERT_EQ(ncrfintn(cx, &a, sizeof a, kNode), 0u);
  EXPECT_EQ(written(), cat({raw(&a, sizeof a), raw(&b, sizeof b), raw(&c, sizeof c)}));
}

TEST_F(Interp, LongChainsGrowTheFrameAndAddressTables) {
  std::vector<Node> chain(70);
  for (size_t i = 0; i < chain.size(); ++i) {
    chain[i].value = static_cast<uint32_t>(i);
    chain[i].next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
  }
  bytes want;
  for (const Node &n : chain) want = cat({want, raw(&n, sizeof n)});
  call.mflg = NCRF_MFLG_TRACK;
  ASSERT_EQ(ncrfintn(cx, chain.data(), sizeof(Node), kNode), 0u);
  EXPECT_EQ(written(), want);
  EXPECT_EQ(cx->aindx, 0u);
  EXPECT_GE(cx->frsz, 70u);
  EXPECT_GE(cx->asz, 70u);
}

TEST_F(Interp, AFailedGrowthEndsTheSendAndLeavesNoEntry) {
  std::vector<Node> chain(70);
  for (size_t i = 0; i < chain.size(); ++i) chain[i].next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
  call.mflg = NCRF_MFLG_TRACK;
  // The plan is built first; then the tables grow.
  ncrfimp *plan = nullptr;
  ASSERT_EQ(ncrf_plan_get(cx, kNode, NCRF_MODE_FIRST, &plan), 0u);
  hooks.arm(1);
  EXPECT_EQ(ncrfintn(cx, chain.data(), sizeof(Node), kNode), NCRF_E_NOMEM);
  hooks.arm(0);
  EXPECT_EQ(cx->aindx, 0u);
}

struct Tagged {
  uint32_t tag;
  union {
    uint32_t number;
    const char *text;
    Named named;
  } u;
};
const ncrftypc kTagged[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Tagged)),
    el(NCRF_K_B4, 1, offsetof(Tagged, tag)),
    el(NCRF_K_UNION, -1, offsetof(Tagged, u)),
    el(NCRF_K_B4, 1, offsetof(Tagged, u)),
    el(NCRF_K_PTR, 0, offsetof(Tagged, u), kSendText),
    el(NCRF_K_RECORD, 1, sizeof(Named)),
    el(NCRF_K_B4, 1, offsetof(Tagged, u) + offsetof(Named, id)),
    el(NCRF_K_PTR, 0, offsetof(Tagged, u) + offsetof(Named, name), kSendText),
    el(NCRF_K_RECORD_END, 1, 0),
    el(NCRF_K_UNION_END, 1, 0),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Interp, OnlyTheArmTheDiscriminantChoosesIsFollowed) {
  Tagged v{};
  const struct {
    uint32_t tag;
    const char *text;  // what the text pointer or the record's name holds
    uint32_t rc;
    bytes tail;
  } cases[] = {
      {1, nullptr, 0, {}},
      {2, "hi", 0, cat({word(2), text_bytes("hi")})},
      {3, "rec", 0, cat({word(3), text_bytes("rec")})},
      // Arms are counted element by element: 4 lands inside arm 3's record.
      {4, nullptr, 0, {}},
      {0, nullptr, NCRF_E_DESC, {}},
      {7, nullptr, NCRF_E_DESC, {}},  // the union's end
      {9, nullptr, NCRF_E_DESC, {}},
  };
  for (const auto &c : cases) {
    s->outpos = out;
    memset(&v, 0, sizeof v);
    v.tag = c.tag;
    if (c.tag == 1) v.u.number = 0x61626364;
    if (c.tag == 2) v.u.text = c.text;
    if (c.tag == 3) v.u.named.name = c.text;
    EXPECT_EQ(ncrfintn(cx, &v, sizeof v, kTagged), c.rc) << c.tag;
    if (c.rc == 0) {
      EXPECT_EQ(written(), cat({raw(&v, sizeof v), c.tail})) << c.tag;
    }
  }
}

struct Any {
  uint32_t *value;
};

TEST_F(Interp, ASelfDescribingPointeeTravelsWithItsDescriptor) {
  const ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Any)),
      el(NCRF_T_SELFDESC, 1, offsetof(Any, value), kInt),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  uint32_t pointee = 0x55667788;
  Any v{&pointee};
  ASSERT_EQ(ncrfintn(cx, &v, sizeof v, desc), 0u);
  const ncrftypc *real = kInt;
  const bytes want = cat({raw(&v, sizeof v), raw(&real, sizeof real), word(1),
                          raw(kInt, sizeof(ncrftypc)), raw(&pointee, 4)});
  EXPECT_EQ(written(), want);
  // Once the plans are cached, a send keeps nothing: the fresh tables of
  // the nested run are freed.
  const size_t held = hooks.held.size();
  s->outpos = out;
  ASSERT_EQ(ncrfintn(cx, &v, sizeof v, desc), 0u);
  EXPECT_EQ(written(), want);
  EXPECT_EQ(hooks.held.size(), held);
  // Without memory for the fresh tables the send ends and the context keeps
  // its own.
  ncrfobj *frames = cx->frame;
  s->outpos = out;
  hooks.arm(1);
  EXPECT_EQ(ncrfintn(cx, &v, sizeof v, desc), NCRF_E_NOMEM);
  hooks.arm(0);
  EXPECT_EQ(cx->frame, frames);
  EXPECT_EQ(cx->aindx, 0u);
  EXPECT_EQ(hooks.held.size(), held);
}

struct Tail {
  uint32_t n;
  uint16_t items[1];
};
struct TailRef {
  Tail *tail;
};
const ncrftypc kTail[] = {
    el(NCRF_K_RECORD | NCRF_T_VARYING, 1, sizeof(Tail)),
    el(NCRF_K_B4, 1, offsetof(Tail, n)),
    el(NCRF_K_B2, -1, offsetof(Tail, items)),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};
const ncrftypc kTailRef[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(TailRef)),
    el(NCRF_K_PTR, 1, offsetof(TailRef, tail), kTail),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Interp, AVaryingTailGoesOutWithThePointeeButIsNotAddedTwiceToTheValue) {
  // Three 2-byte items: 4 + 6 bytes, rounded to 12.
  alignas(Tail) uint8_t block[12] = {3, 0, 0, 0, 0xa1, 0xa2, 0xb1, 0xb2, 0xc1, 0xc2, 0, 0};
  auto *tail = reinterpret_cast<Tail *>(block);
  TailRef ref{tail};
  ASSERT_EQ(ncrfintn(cx, &ref, sizeof ref, kTailRef), 0u);
  EXPECT_EQ(written(), cat({raw(&ref, sizeof ref), raw(block, 12)}));
  // The value itself comes with its length, tail included; nothing beyond
  // it is read.
  const ncrftypc own[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS | NCRF_T_VARYING, 1, sizeof(Tail)),
      el(NCRF_K_B4, 1, offsetof(Tail, n)),
      el(NCRF_K_B2, -1, offsetof(Tail, items)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  s->outpos = out;
  ASSERT_EQ(ncrfintn(cx, block, sizeof block, own), 0u);
  EXPECT_EQ(written(), raw(block, 12));
}

struct Counted {
  uint32_t n;
  uint32_t *items;
  const char **names;  // zero-terminated array of texts
};
const ncrftypc kNameArray[] = {el(NCRF_K_PTR | NCRF_T_POINTERS, 0, sizeof(char *), kSendText),
                               end_of_desc()};
const ncrftypc kCounted[] = {
    el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Counted)),
    el(NCRF_K_B4, 1, offsetof(Counted, n)),
    el(NCRF_K_PTR, -1, offsetof(Counted, items), kInt),
    el(NCRF_K_PTR, 0, offsetof(Counted, names), kNameArray),
    el(NCRF_K_RECORD_END, 1, 0),
    end_of_desc(),
};

TEST_F(Interp, CountedAndZeroTerminatedPointeesCarryTheirElements) {
  uint32_t items[3] = {7, 8, 9};
  const char *names[] = {"ab", "c", nullptr};
  Counted v{3, items, names};
  ASSERT_EQ(ncrfintn(cx, &v, sizeof v, kCounted), 0u);
  // The record; the three integers; then the array of two text pointers
  // with its count, and each text with its own.
  EXPECT_EQ(written(), cat({raw(&v, sizeof v), raw(items, 12), word(2), raw(names, 2 * sizeof(char *)),
                            word(2), text_bytes("ab"), word(1), text_bytes("c")}));
  // A count of 0 skips the field.
  s->outpos = out;
  v.n = 0;
  names[0] = nullptr;
  ASSERT_EQ(ncrfintn(cx, &v, sizeof v, kCounted), 0u);
  EXPECT_EQ(written(), cat({raw(&v, sizeof v), word(0)}));
}

struct Inner {
  uint32_t values[4];
  uint32_t *at;
};

TEST_F(Interp, AnInternalPointerTravelsAsItsOffsetAndIndex) {
  ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Inner)),
      el(NCRF_K_B4, 4, offsetof(Inner, values)),
      el(NCRF_K_PTR | NCRF_T_INTERNAL, 1, offsetof(Inner, at)),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  desc[2].ptr = &desc[1];
  Inner v{{1, 2, 3, 4}, nullptr};
  v.at = &v.values[3];
  ASSERT_EQ(ncrfintn(cx, &v, sizeof v, desc), 0u);
  // Offset 12, element 3 of a stride of 4.
  EXPECT_EQ(written(), cat({raw(&v, sizeof v), word(0x0003000c)}));
  // A target whose stride is 0 refuses the descriptor.
  ncrftypc flat[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, sizeof(Inner)),
      el(NCRF_K_PTR | NCRF_T_INTERNAL, 1, offsetof(Inner, at)),
      el(NCRF_K_B4, 1, 8),
      el(NCRF_K_B4, 1, 8),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  flat[1].ptr = &flat[2];
  v.at = &v.values[3];
  s->outpos = out;
  EXPECT_EQ(ncrfintn(cx, &v, sizeof v, flat), NCRF_E_DESC);
  // So does a target outside the object.
  uint32_t elsewhere = 0;
  v.at = &elsewhere;
  s->outpos = out;
  const uint32_t rc = ncrfintn(cx, &v, sizeof v, desc);
  if (reinterpret_cast<uint8_t *>(&elsewhere) < reinterpret_cast<uint8_t *>(&v) ||
      reinterpret_cast<uint8_t *>(&elsewhere) - reinterpret_cast<uint8_t *>(&v) > 0xffff) {
    EXPECT_EQ(rc, NCRF_E_DESC);
  }
}

TEST_F(Interp, TheStreamModeAndTheOwnerAreChecked) {
  const uint32_t v = 5;
  s->mode = 3;
  EXPECT_EQ(ncrfintn(cx, const_cast<uint32_t *>(&v), 4, kInt), NCRF_E_MODE);
  EXPECT_EQ(s->outpos, out);
  s->mode = NCRS_WRITE;
  cx->ncroup = nullptr;
  EXPECT_EQ(ncrfintn(cx, const_cast<uint32_t *>(&v), 4, kInt), NCRF_E_NOCALL);
  cx->ncroup = &call;
  EXPECT_EQ(s->outpos, out);
}

TEST_F(Interp, ReleasingAnEmptyTableAndReleasingAfterASend) {
  s->mode = NCRS_FREE;
  EXPECT_EQ(ncrfintn(cx, nullptr, 0, kInt), 0u);
  EXPECT_EQ(cx->aindx, 0u);
  // A tracked send takes entries with the caller's own addresses; none of
  // them may reach the release, which would free them.
  s->mode = NCRS_WRITE;
  call.mflg = NCRF_MFLG_TRACK | NCRF_MFLG_OWNS;
  uint32_t shared = 1;
  Pair v{&shared, &shared};
  ASSERT_EQ(ncrfintn(cx, &v, sizeof v, kPair), 0u);
  EXPECT_EQ(cx->aindx, 0u);
  s->mode = NCRS_FREE;
  EXPECT_EQ(ncrfintn(cx, nullptr, 0, kPair), 0u);
  EXPECT_EQ(cx->aindx, 0u);
  EXPECT_EQ(shared, 1u);
}

TEST_F(Interp, AnAllocatingReceiveGivesABlockThatTheReleaseFrees) {
  reading(word(0x11223344));
  call.mflg = NCRF_MFLG_OWNS;
  uint32_t *got = nullptr;
  ASSERT_EQ(ncrfintn(cx, &got, 0, kInt), 0u);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, 0x11223344u);
  EXPECT_EQ(cx->aindx, 1u);
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 1u);
  s->mode = NCRS_FREE;
  ASSERT_EQ(ncrfintn(cx, nullptr, 0, kInt), 0u);
  EXPECT_EQ(cx->aindx, 0u);
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
}

TEST_F(Interp, ASelfDescribingValueNeedsItsDescriptor) {
  const ncrftypc selfdesc[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *)), end_of_desc()};
  uint32_t v = 1;
  EXPECT_EQ(ncrfintn(cx, &v, 4, selfdesc), NCRF_E_DESC);
  EXPECT_EQ(s->outpos, out);
}

TEST_F(Interp, ASelfDescribingValueSendsItsDescriptorFirst) {
  const ncrftypc selfdesc[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), kInt), end_of_desc()};
  uint32_t v = 0x0a0b0c0d;
  ASSERT_EQ(ncrfintn(cx, &v, 4, selfdesc), 0u);
  const ncrftypc *real = kInt;
  // The pointer to the descriptor, its one element with the count word, then
  // the value.
  EXPECT_EQ(written(), cat({raw(&real, sizeof real), word(1), raw(kInt, sizeof(ncrftypc)), raw(&v, 4)}));
}

// A chunked source of the given chunks, failing the read of chunk
// fail_at (1-based; 0 never).
struct Chunks {
  ncrfistr st{};
  std::vector<std::string> chunks;
  size_t next = 0;
  size_t fail_at = 0;
  int closes = 0;
  uint8_t *closed_with = nullptr;
  std::string buf;
  static Chunks *self(ncrfistr *s) { return static_cast<Chunks *>(s->ssh); }
  Chunks(const Chunks &) = delete;
  Chunks &operator=(const Chunks &) = delete;
  Chunks() {
    st.ssh = this;
    st.read = [](ncrfistr *s, uint8_t **b) -> uint32_t {
      Chunks *c = self(s);
      if (++c->next == c->fail_at) return 1;
      c->buf = c->chunks[c->next - 1];
      *b = reinterpret_cast<uint8_t *>(c->buf.data());
      s->siz = static_cast<uint32_t>(c->buf.size());
      s->flg = c->next == c->chunks.size() ? (NCRF_CHUNK_LAST | NCRF_CHUNK_CLEAR) : NCRF_CHUNK_CLEAR;
      return 0;
    };
    st.write = nullptr;
    st.close = [](ncrfistr *s, uint8_t *b) {
      ++self(s)->closes;
      self(s)->closed_with = b;
    };
  }
};

TEST_F(Interp, AChunkedStreamGoesOutChunkByChunk) {
  const ncrftypc chunked[] = {el(NCRF_K_B1 | NCRF_T_CHUNKED, 1, sizeof(ncrfistr)), end_of_desc()};
  Chunks c;
  c.chunks = {"abc", "de"};
  ASSERT_EQ(ncrfintn(cx, &c.st, sizeof c.st, chunked), 0u);
  EXPECT_EQ(written(), cat({{0x00}, word(3), text_bytes("abc"), {0x01}, word(2), text_bytes("de")}));
  EXPECT_EQ(c.closes, 1);
  // A read failing on chunk 2 closes the stream and says so.
  s->outpos = out;
  Chunks f;
  f.chunks = {"abc", "de"};
  f.fail_at = 2;
  EXPECT_EQ(ncrfintn(cx, &f.st, sizeof f.st, chunked), NCRF_E_STREAMCB);
  EXPECT_EQ(f.closes, 1);
  EXPECT_EQ(written(), cat({{0x00}, word(3), text_bytes("abc")}));
}

TEST_F(Interp, AFailedReceiveOfAValuesDescriptorFreesWhatItAllocated) {
  // A self-describing value whose descriptor does not arrive whole: what
  // that receive allocated is not left to a release that would not free it
  // (received values are the caller's).
  reading(cat({bytes(16, 0xff), word(3)}));
  const ncrftypc selfdesc[] = {el(NCRF_T_SELFDESC, 1, sizeof(void *), kInt), end_of_desc()};
  void *cell = nullptr;
  EXPECT_NE(ncrfintn(cx, &cell, 0, selfdesc), 0u);
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
  EXPECT_EQ(cx->aindx, 0u);
}

TEST_F(Interp, AReceivedDescriptorIsRewrittenForTheLocalLayout) {
  // As an i386 peer would send it: {4-byte, pointer to text} in 8 bytes, and
  // a union of a 2-byte integer and a record {1-byte, 8-byte} at 4.
  ncrftypc desc[] = {
      el(NCRF_K_RECORD | NCRF_T_POINTERS, 1, 24),
      el(NCRF_K_B4, 1, 0),
      el(NCRF_K_PTR, 0, 4, kSendText),
      el(NCRF_K_B4, 1, 8),
      el(NCRF_K_UNION, -1, 12),
      el(NCRF_K_B2, 1, 12),
      el(NCRF_K_RECORD, 1, 12),
      el(NCRF_K_B1, 1, 12),
      el(NCRF_K_B8, 1, 16),
      el(NCRF_K_RECORD_END, 1, 0),
      el(NCRF_K_UNION_END, 1, 0),
      el(NCRF_K_RECORD_END, 1, 0),
      end_of_desc(),
  };
  ncrftypc *none = nullptr;
  ASSERT_EQ(ncrf_relayout(cx, desc, &none, 0), 0u);
  struct Arm {
    uint8_t b;
    uint64_t w;
  };
  struct Local {
    uint32_t a;
    const char *p;
    uint32_t d;
    union {
      uint16_t s;
      Arm r;
    } u;
  };
  EXPECT_EQ(desc[0].siz, sizeof(Local));
  EXPECT_EQ(desc[2].siz, offsetof(Local, p));
  EXPECT_EQ(desc[3].siz, offsetof(Local, d));
  EXPECT_EQ(desc[4].siz, offsetof(Local, u));
  EXPECT_EQ(desc[5].siz, offsetof(Local, u));
  EXPECT_EQ(desc[6].siz, sizeof(Arm));
  EXPECT_EQ(desc[7].siz, offsetof(Local, u) + offsetof(Arm, b));
  EXPECT_EQ(desc[8].siz, offsetof(Local, u) + offsetof(Arm, w));
  ASSERT_NE(ncrf_plan_find(gcx, desc), nullptr);
  EXPECT_NE(ncrf_plan_find(gcx, &desc[6]), nullptr);
  // A union that is not discriminated cannot be rewritten.
  ncrftypc plain[] = {
      el(NCRF_K_RECORD, 1, 8), el(NCRF_K_UNION, 0, 0), el(NCRF_K_B2, 1, 0), el(NCRF_K_B4, 1, 0),
      el(NCRF_K_UNION_END, 1, 0), el(NCRF_K_RECORD_END, 1, 0), end_of_desc(),
  };
  EXPECT_EQ(ncrf_relayout(cx, plain, &none, 0), NCRF_E_DESC);
}

}  // namespace
