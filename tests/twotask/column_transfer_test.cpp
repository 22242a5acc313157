// Column data: rows of bind values out and define values in, from access
// descriptors (their 40-byte images, tokens for the caller's memory) and
// from the binds and defines of a cursor context. Wire forms are written
// out by hand.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callif/handles/handle_records.h"
#include "twotask/callbacks/callbacks.h"
#include "twotask/conversion/conversion_table.h"
#include "ttcpeer/ttcpeer.h"
#include "twotask/column/column_transfer.h"
#include "twotask/negotiation/negotiation.h"
#include "twotask_pair.h"

namespace {

// An access descriptor image.
struct Uac {
  uint8_t b[UAC_SIZE] = {};
  Uac(uint16_t flags, uint8_t type, uint32_t bfl, uint32_t bfp, uint32_t ind = 0,
      uint32_t aln = 0, uint32_t rcp = 0, uint32_t cal = 0, uint32_t mal = 0) {
    uacput16(b, UAC_OFF_FLG, flags);
    b[UAC_OFF_DTY] = type;
    uacput32(b, UAC_OFF_BFL, bfl);
    uacput32(b, UAC_OFF_BFP, bfp);
    uacput32(b, UAC_OFF_IND, ind);
    uacput32(b, UAC_OFF_ALN, aln);
    uacput32(b, UAC_OFF_RCP, rcp);
    uacput32(b, UAC_OFF_CAL, cal);
    uacput32(b, UAC_OFF_MAL, mal);
  }
};

// An access list: descriptors one after the other, each taking its entry size.
std::vector<uint8_t> List(std::initializer_list<Uac> uacs) {
  std::vector<uint8_t> out;
  for (const Uac &u : uacs) out.insert(out.end(), u.b, u.b + uacsiz(uacget16(u.b, 0)));
  return out;
}

// Memory registered with a connection: token k names the k-th entry, of
// the kind given (plain bytes, or UAC_POINTER slots whose buffers hold
// `held` bytes, or a UAC_OBJECT record).
struct Tokens {
  std::vector<ucatok> t;
  uint32_t add(void *p, uint32_t n, uint16_t kind = 0, uint32_t held = 0) {
    t.push_back(ucatokof(p, n, kind, held));
    return static_cast<uint32_t>(t.size());
  }
  void attach(hstdef *h) {
    h->hsttok = t.data();
    h->hsttokc = static_cast<uint32_t>(t.size());
  }
};

// Sends one row from a's side and returns the bytes.
std::vector<uint8_t> SendRow(TwoTaskPair &p, std::vector<uint8_t> list, uint32_t cols,
                             int32_t *err, uint8_t *iov = nullptr, uint32_t iteration = 0) {
  *err = ttcacs(p.A(), list.data(), iov, iteration, cols, nullptr, 0);
  return p.wire();
}

// b sends bytes, a receives one row.
int32_t ReceiveRow(TwoTaskPair &p, const std::vector<uint8_t> &bytes, std::vector<uint8_t> list,
                   uint32_t cols, uint8_t *iov = nullptr) {
  EXPECT_EQ(0, ttcsndb(p.B(), bytes.data(), static_cast<uint32_t>(bytes.size())));
  ttcpeer_flush(p.B());
  return ttcacr(p.A(), list.data(), iov, 0, cols, nullptr, 0);
}

uint8_t NextByte(TwoTaskPair &p) {
  uint8_t b = 0;
  EXPECT_EQ(0, ttcrcvb(p.A(), &b, 1));
  return b;
}

}  // namespace

TEST(ColumnSend, EntrySizesFollowTheFlags) {
  const struct {
    uint16_t flags;
    uint32_t size;
  } cases[] = {{0, 12},    {0x01, 16}, {0x02, 20}, {0x03, 20}, {0x04, 24},  {0x07, 24},
               {0x40, 32}, {0x41, 32}, {0x08, 12}, {0x20, 12}, {0x80, 12},  {0x1200, 12},
               {0x245, 32}};
  for (const auto &c : cases) EXPECT_EQ(c.size, uacsiz(c.flags)) << c.flags;
}

TEST(ColumnSend, FixedCharacterBindLosesItsTrailingBlanks) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  char v[] = "ab   ";
  const uint32_t k = t.add(v, 5);
  t.attach(p.A());
  int32_t e = -1;
  EXPECT_EQ(B({2, 'a', 'b'}), SendRow(p, List({Uac(UAC_FIXCHR, 1, 5, k)}), 1, &e));
  EXPECT_EQ(0, e);
}

// A column whose buffer holds pointers sends the bytes its slot points at;
// a null slot for a value with bytes is refused, as on the receive side,
// instead of being read through.
TEST(ColumnSend, APointerColumnSendsWhatItsSlotPointsAt) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  char v[] = "ab   ";
  char *slot[1] = {v};
  const uint32_t k = t.add(slot, sizeof slot, UAC_POINTER, 5);
  t.attach(p.A());
  int32_t e = -1;
  EXPECT_EQ(B({2, 'a', 'b'}), SendRow(p, List({Uac(UAC_POINTER | UAC_FIXCHR, 1, 5, k)}), 1, &e));
  EXPECT_EQ(0, e);

  TwoTaskPair q(256, 256, 4);
  char *none[1] = {nullptr};
  Tokens u;
  const uint32_t kn = u.add(none, sizeof none, UAC_POINTER, 5);
  u.attach(q.A());
  SendRow(q, List({Uac(UAC_POINTER | UAC_FIXCHR, 1, 5, kn)}), 1, &e);
  EXPECT_EQ(TTC_ERR_PROTOCOL, e);
}

TEST(ColumnSend, ANullIndicatorIsTheEscapeFromLevelFourAndEmptyBelow) {
  for (int level : {4, 3}) {
    TwoTaskPair p(256, 256, level);
    Tokens t;
    char v[4] = "xyz";
    int16_t ind = -1;
    const uint32_t kv = t.add(v, 3), ki = t.add(&ind, 2);
    t.attach(p.A());
    int32_t e = -1;
    EXPECT_EQ(level == 4 ? B({253, 1}) : B({0}),
              SendRow(p, List({Uac(UAC_IND, 1, 3, kv, ki)}), 1, &e));
    EXPECT_EQ(0, e);
  }
}

TEST(ColumnSend, AnArrayWithCountZeroSendsOnlyTheCount) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  char v[8] = "abcdefg";
  uint32_t counts[2] = {3, 0};
  const uint32_t kv = t.add(v, 8), kc = t.add(counts, 8);
  t.attach(p.A());
  int32_t e = -1;
  // Iteration 1 has no elements: the 4-byte count 0 (raw, least significant
  // byte first) and nothing else; the next column follows at once.
  char w[2] = "Z";
  const uint32_t kw = t.add(w, 1);
  t.attach(p.A());
  EXPECT_EQ(B({0, 0, 0, 0, 1, 'Z'}),
            SendRow(p, List({Uac(UAC_ARRAY, 1, 2, kv, 0, 0, 0, kc, 4), Uac(UAC_SAME, 1, 1, kw)}), 2,
                    &e, nullptr, 1));
  EXPECT_EQ(0, e);
  // Iteration 0: three elements of 2 bytes from element 0 on.
  TwoTaskPair q(256, 256, 4);
  t.attach(q.A());
  EXPECT_EQ(B({3, 0, 0, 0, 2, 'a', 'b', 2, 'c', 'd', 2, 'e', 'f'}),
            SendRow(q, List({Uac(UAC_ARRAY, 1, 2, kv, 0, 0, 0, kc, 4)}), 1, &e));
  EXPECT_EQ(0, e);
  // A count above the maximum.
  counts[0] = 5;
  TwoTaskPair r(256, 256, 4);
  t.attach(r.A());
  SendRow(r, List({Uac(UAC_ARRAY, 1, 2, kv, 0, 0, 0, kc, 4)}), 1, &e);
  EXPECT_EQ(TTC_ERR_ARRAYCOUNT, e);
}

TEST(ColumnSend, ThreeHundredBytesUseTheLongForm) {
  TwoTaskPair p(1024, 1024, 4);
  Tokens t;
  std::vector<uint8_t> v = Seq(300, 7);
  const uint32_t k = t.add(v.data(), 300);
  t.attach(p.A());
  int32_t e = -1;
  EXPECT_EQ(Cat({B({254, 255}), Seq(255, 7), B({45}), Seq(45, static_cast<uint8_t>(7 + 255)), B({0})}),
            SendRow(p, List({Uac(0, TTC_T_BIN, 300, k)}), 1, &e));
  EXPECT_EQ(0, e);
}

TEST(ColumnSend, AnActualLengthAboveTheBufferSendsTheReturnCode) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  char v[6] = "hello";
  uint16_t len = 7;
  const uint32_t kv = t.add(v, 5), kl = t.add(&len, 2);
  t.attach(p.A());
  int32_t e = -1;
  // 255 and 1458 = 0x05B2 as a raw 2-byte code.
  EXPECT_EQ(B({255, 0xB2, 0x05}), SendRow(p, List({Uac(UAC_ALN, 1, 5, kv, 0, kl)}), 1, &e));
  EXPECT_EQ(0, e);
  // Within the buffer: the actual length counts.
  len = 3;
  TwoTaskPair q(256, 256, 4);
  t.attach(q.A());
  EXPECT_EQ(B({3, 'h', 'e', 'l'}), SendRow(q, List({Uac(UAC_ALN, 1, 5, kv, 0, kl)}), 1, &e));
}

TEST(ColumnSend, TheVectorAndEmptyBuffersSelectColumns) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  char a[2] = "A", b[2] = "B", c[2] = "C";
  const uint32_t ka = t.add(a, 1), kb = t.add(b, 1), kc = t.add(c, 1);
  t.attach(p.A());
  uint8_t iov[3] = {0x20, 0x10, 0x20};
  int32_t e = -1;
  EXPECT_EQ(B({1, 'A', 1, 'C'}),
            SendRow(p, List({Uac(0, 1, 1, ka), Uac(0, 1, 1, kb), Uac(0, 1, 1, kc)}), 3, &e, iov));
  // A column whose buffer size is 0 is not sent.
  TwoTaskPair q(256, 256, 4);
  t.attach(q.A());
  EXPECT_EQ(B({1, 'C'}), SendRow(q, List({Uac(0, 1, 0, ka), Uac(0, 1, 1, kc)}), 2, &e));
}

TEST(ColumnSend, MemoryTheCallDidNotRegisterIsRefused) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  char v[4] = "abc";
  const uint32_t k = t.add(v, 3);
  t.attach(p.A());
  int32_t e = -1;
  // Token 2 names nothing; a buffer size past the registered room.
  SendRow(p, List({Uac(0, 1, 3, k + 1)}), 1, &e);
  EXPECT_EQ(TTC_ERR_PROTOCOL, e);
  TwoTaskPair q(256, 256, 4);
  t.attach(q.A());
  EXPECT_TRUE(SendRow(q, List({Uac(0, 1, 4, k)}), 1, &e).empty());
  EXPECT_EQ(TTC_ERR_PROTOCOL, e);
  // The second element of an array of two runs past the room.
  uint32_t count = 2;
  const uint32_t kc = t.add(&count, 4);
  TwoTaskPair r(256, 256, 4);
  t.attach(r.A());
  SendRow(r, List({Uac(UAC_ARRAY, 1, 2, k, 0, 0, 0, kc, 2)}), 1, &e);
  EXPECT_EQ(TTC_ERR_PROTOCOL, e);
}

TEST(ColumnReceive, AnOverlongValueFillsTheBufferAndLeavesTheTransportAfterIt) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  uint8_t buf[10] = {};
  uint16_t aln = 0, rc = 0;
  const uint32_t kb = t.add(buf, 10), kl = t.add(&aln, 2), kr = t.add(&rc, 2);
  t.attach(p.A());
  // A 200-byte value in the long form, its return code 1406, then a marker.
  const std::vector<uint8_t> value = Seq(200, 1);
  const std::vector<uint8_t> bytes =
      Cat({B({254, 150}), Slice(value, 0, 150), B({50}), Slice(value, 150, 50), B({0}),
           B({0x7E, 0x05}), B({0xEE})});
  EXPECT_EQ(0, ReceiveRow(p, bytes, List({Uac(UAC_ALN | UAC_RCP, TTC_T_BIN, 10, kb, 0, kl, kr)}),
                          1));
  EXPECT_EQ(Seq(10, 1), std::vector<uint8_t>(buf, buf + 10));
  EXPECT_EQ(200, aln);
  EXPECT_EQ(1406, rc);
  EXPECT_EQ(0xEE, NextByte(p));
}

// A column whose buffer holds pointers: each value lands where its
// element's slot points, and the slots stay as they were; a null slot with
// room named is refused.
TEST(ColumnReceive, APointerColumnReceivesWhereItsSlotPoints) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  uint8_t target[10];
  memset(target, 0, sizeof target);
  uint8_t *slots[2] = {target, nullptr};
  uint16_t aln = 0;
  const uint32_t ks = t.add(slots, sizeof slots, UAC_POINTER, 10), kl = t.add(&aln, 2);
  t.attach(p.A());
  EXPECT_EQ(0, ReceiveRow(p, B({2, 'h', 'i', 0xEE}), List({Uac(UAC_POINTER | UAC_ALN, 1, 10, ks, 0, kl)}), 1));
  EXPECT_EQ(0, memcmp(target, "hi", 2));
  EXPECT_EQ(2, aln);
  EXPECT_EQ(slots[0], target);
  EXPECT_EQ(0xEE, NextByte(p));

  uint8_t *none[1] = {nullptr};
  Tokens u;
  const uint32_t kn = u.add(none, sizeof none, UAC_POINTER, 10);
  u.attach(p.A());
  EXPECT_EQ(TTC_ERR_PROTOCOL, ReceiveRow(p, B({2, 'h', 'i'}), List({Uac(UAC_POINTER, 1, 10, kn)}), 1));
}

namespace {

// The transfer record of an object column of REF bytes (element type 111)
// over three elements, each with its own 4-byte buffer and length.
struct RefColumn {
  uint8_t bytes[3][4] = {};
  void *inst[3] = {bytes[0], bytes[1], bytes[2]};
  uint32_t lens[3] = {4, 4, 4};
  kpcoc k{};
  RefColumn() {
    k.pgvpp_kpcoc = inst;
    k.pvs_kpcoc = sizeof(void *);
    k.pgvsp_kpcoc = lens;
    k.lens_kpcoc = sizeof(uint32_t);
    k.fac_kpcoc = -1;
  }
  // Gives the connection the REF routine for element type 111, which the
  // test peer's table leaves out.
  static void Routine(hstdef *h) {
    for (uint8_t n = 0; n < GYTTTC_COUNT; ++n)
      if (gytttc[n] == ttcr2i) h->hsttti[111] = n;
  }
  // The record's fifth word, where the column leaves the element index.
  int32_t fifth_word() const {
    int32_t v = 0;
    memcpy(&v, reinterpret_cast<const uint8_t *>(&k) + 4 * sizeof(void *), sizeof v);
    return v;
  }
};

}  // namespace

// An object column: the element index goes into the record's fifth word
// before each value moves, so each element's own bytes go out, whichever
// the element is (an array's elements, the iteration's, or always the first).
TEST(ColumnSend, AnObjectColumnSendsTheElementItsRecordNames) {
  const struct {
    uint16_t flags;
    uint32_t iteration;
    std::vector<uint8_t> wire;
    int32_t index;
  } cases[] = {
      {UAC_OBJECT | UAC_ARRAY, 0, B({3, 0, 0, 0, 2, 'a', 'b', 3, 'c', 'd', 'e', 1, 'f'}), 2},
      {UAC_OBJECT, 1, B({3, 'c', 'd', 'e'}), 1},
      {UAC_OBJECT, 2, B({1, 'f'}), 2},
      {UAC_OBJECT | UAC_SAME, 2, B({2, 'a', 'b'}), 0},
  };
  for (const auto &c : cases) {
    RefColumn r;
    memcpy(r.bytes[0], "ab", 2);
    memcpy(r.bytes[1], "cde", 3);
    memcpy(r.bytes[2], "f", 1);
    r.lens[0] = 2;
    r.lens[1] = 3;
    r.lens[2] = 1;
    uint32_t count = 3;
    TwoTaskPair p(256, 256, 4);
    RefColumn::Routine(p.A());
    Tokens t;
    const uint32_t kk = t.add(&r.k, sizeof r.k, UAC_OBJECT), kc = t.add(&count, 4);
    t.attach(p.A());
    int32_t e = -1;
    EXPECT_EQ(c.wire, SendRow(p, List({Uac(c.flags, 111, 2000, kk, 0, 0, 0, kc, 3)}), 1, &e, nullptr,
                              c.iteration))
        << c.flags << " " << c.iteration;
    EXPECT_EQ(0, e);
    EXPECT_EQ(c.index, r.fifth_word());
  }
}

// Received into an object column: each value lands in the buffer of the
// element whose index the record's fifth word holds, its length in the
// element's slot; a value longer than the element's buffer fills it, the
// rest is dropped and its whole length reported.
TEST(ColumnReceive, AnObjectColumnReceivesIntoTheElementItsRecordNames) {
  TwoTaskPair p(256, 256, 4);
  RefColumn::Routine(p.A());
  RefColumn r;
  uint32_t count = 0;
  uint16_t aln[3] = {};
  Tokens t;
  const uint32_t kk = t.add(&r.k, sizeof r.k, UAC_OBJECT), kc = t.add(&count, 4), kl = t.add(aln, sizeof aln);
  t.attach(p.A());
  EXPECT_EQ(0, ReceiveRow(p, B({3, 0, 0, 0, 2, 'x', 'y', 1, 'z', 3, 'p', 'q', 'r', 0xEE}),
                          List({Uac(UAC_OBJECT | UAC_ARRAY | UAC_ALN, 111, 2000, kk, 0, kl, 0, kc, 3)}), 1));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(0, memcmp(r.bytes[0], "xy", 2));
  EXPECT_EQ(0, memcmp(r.bytes[1], "z", 1));
  EXPECT_EQ(0, memcmp(r.bytes[2], "pqr", 3));
  EXPECT_EQ(2, aln[0]);
  EXPECT_EQ(1, aln[1]);
  EXPECT_EQ(3, aln[2]);
  EXPECT_EQ(2, r.fifth_word());
  EXPECT_EQ(0xEE, NextByte(p));

  // Six bytes for element 1, whose buffer takes two.
  RefColumn s;
  s.lens[1] = 2;
  uint16_t len[2] = {};
  Tokens u;
  const uint32_t ks = u.add(&s.k, sizeof s.k, UAC_OBJECT), kn = u.add(len, sizeof len);
  u.attach(p.A());
  EXPECT_EQ(0, ttcsndb(p.B(), B({6, 'l', 'm', 'n', 'o', 'p', 'q', 0xEE}).data(), 8));
  ttcpeer_flush(p.B());
  EXPECT_EQ(0, ttcacr(p.A(), List({Uac(UAC_OBJECT | UAC_ALN, 111, 2000, ks, 0, kn)}).data(), nullptr, 1, 1,
                      nullptr, 0));
  EXPECT_EQ(1, s.fifth_word());
  EXPECT_EQ(0, memcmp(s.bytes[1], "lm\0\0", 4));
  EXPECT_EQ(0, s.bytes[0][0]);
  EXPECT_EQ(0, len[0]);
  EXPECT_EQ(6, len[1]);
  EXPECT_EQ(0xEE, NextByte(p));
}

// The record is the column's value memory: a type whose routine does not
// take a record, or a record the call did not register whole, is refused
// and nothing moves.
TEST(ColumnTransfer, AnObjectColumnNeedsAnObjectTypeAndItsWholeRecord) {
  const struct {
    uint8_t type;
    uint32_t room;
    int32_t error;
  } cases[] = {
      {1, sizeof(kpcoc), TTC_ERR_UNSUPPORTED},
      {23, sizeof(kpcoc), TTC_ERR_UNSUPPORTED},
      {111, sizeof(kpcoc) - 1, TTC_ERR_PROTOCOL},
  };
  for (const auto &c : cases) {
    RefColumn r;
    TwoTaskPair p(256, 256, 4);
    RefColumn::Routine(p.A());
    Tokens t;
    const uint32_t kk = t.add(&r.k, c.room, UAC_OBJECT);
    t.attach(p.A());
    int32_t e = -1;
    EXPECT_TRUE(SendRow(p, List({Uac(UAC_OBJECT, c.type, 2000, kk)}), 1, &e).empty());
    EXPECT_EQ(c.error, e);
    EXPECT_EQ(c.error, ReceiveRow(p, B({2, 'x', 'y'}), List({Uac(UAC_OBJECT, c.type, 2000, kk)}), 1));
    EXPECT_EQ(-1, r.fifth_word());
    EXPECT_EQ(0, r.bytes[0][0]);
  }
}

// The descriptors of a cursor-mode walk come from the server's access list,
// and so do their flags: a descriptor is honoured only as what the memory
// its tokens name was registered as. A pointer or object flag on plain
// memory (whose bytes here form the address of a canary, or a whole object
// record over canary buffers), a plain or other descriptor on pointer slots
// or an object record, prefetch addresses, a slot token naming pointer
// slots, or a value longer than the buffers pointer slots point at: the row
// ends with the protocol error, nothing is sent and nothing is read or
// written through the memory. A genuine pointer or object column still
// moves its value.
TEST(ColumnTransfer, AServersDescriptorIsHonouredOnlyAsItsMemoryWasRegistered) {
  enum Memory { SLOTS, RECORD };
  const struct {
    const char *name;
    Memory memory;
    uint16_t kind;      // what the memory was registered as (slots of addresses: of 3-byte buffers)
    uint16_t flags;     // what the server's descriptor says
    uint8_t type;
    uint32_t bfl;
    bool ind;           // the memory is named as the indicator slot of a plain column
    bool moves;
  } cases[] = {
      {"pointer flag on plain bytes", SLOTS, 0, UAC_POINTER, 1, 3, false, false},
      {"object flag on plain bytes", RECORD, 0, UAC_OBJECT, 111, 2000, false, false},
      {"plain descriptor on pointer slots", SLOTS, UAC_POINTER, 0, 1, sizeof(void *), false, false},
      {"plain descriptor on an object record", RECORD, UAC_OBJECT, 0, 1, sizeof(kpcoc), false, false},
      {"pointer flag on an object record", RECORD, UAC_OBJECT, UAC_POINTER, 1, 3, false, false},
      {"object flag on pointer slots", SLOTS, UAC_POINTER, UAC_OBJECT, 111, 2000, false, false},
      {"prefetch addresses", SLOTS, UAC_PREFETCH, UAC_PREFETCH, 1, sizeof(void *), false, false},
      {"indicator slot on pointer slots", SLOTS, UAC_POINTER, UAC_IND, 1, 2, true, false},
      {"pointer values longer than their buffers", SLOTS, UAC_POINTER, UAC_POINTER, 1, 200, false, false},
      {"a genuine pointer column", SLOTS, UAC_POINTER, UAC_POINTER, 1, 3, false, true},
      {"a genuine object column", RECORD, UAC_OBJECT, UAC_OBJECT, 111, 2000, false, true},
  };
  for (const auto &c : cases) {
    for (const bool send : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (send ? " (send)" : " (receive)"));
      char canary[4] = "CAN";
      char *slots[1] = {canary};
      RefColumn r;
      memcpy(r.bytes[0], "CAN", 3);
      r.lens[0] = 3;
      const kpcoc record = r.k;
      uint8_t plain[4] = {'p', 'l', 'a', 0};
      TwoTaskPair p(256, 256, 4);
      RefColumn::Routine(p.A());
      Tokens t;
      const uint32_t km =
          c.memory == SLOTS ? t.add(slots, sizeof slots, c.kind, 3) : t.add(&r.k, sizeof r.k, c.kind);
      const uint32_t kp = t.add(plain, sizeof plain);
      t.attach(p.A());
      const Uac uac = c.ind ? Uac(c.flags, c.type, c.bfl, kp, km) : Uac(c.flags, c.type, c.bfl, km);
      int32_t e = -1;
      std::vector<uint8_t> wire;
      if (send) {
        wire = SendRow(p, List({uac}), 1, &e);
      } else {
        e = ReceiveRow(p, B({2, 'h', 'i', 0, 0, 0xEE}), List({uac}), 1);
      }
      if (c.moves) {
        EXPECT_EQ(0, e);
        const char *target = c.memory == SLOTS ? canary : reinterpret_cast<const char *>(r.bytes[0]);
        if (send)
          EXPECT_EQ(B({3, 'C', 'A', 'N'}), wire);
        else
          EXPECT_EQ(0, memcmp(target, "hi", 2));
        continue;
      }
      EXPECT_EQ(TTC_ERR_PROTOCOL, e);
      EXPECT_TRUE(wire.empty());
      EXPECT_STREQ("CAN", canary);
      EXPECT_EQ(canary, slots[0]);
      EXPECT_EQ(0, memcmp(&record, &r.k, sizeof record));
      EXPECT_EQ(0, memcmp(r.bytes[0], "CAN", 4));
      EXPECT_EQ(0, memcmp(plain, "pla", 4));
    }
  }
}

TEST(ColumnReceive, AFixedCharacterDefineIsPaddedWithBlanks) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  uint8_t buf[10];
  memset(buf, 0, sizeof buf);
  uint16_t aln = 0;
  int16_t ind = 5;
  const uint32_t kb = t.add(buf, 10), kl = t.add(&aln, 2), ki = t.add(&ind, 2);
  t.attach(p.A());
  EXPECT_EQ(0, ReceiveRow(p, B({2, 'h', 'i', 0, 0}),
                          List({Uac(UAC_FIXCHR | UAC_ALN | UAC_IND, 1, 10, kb, ki, kl)}), 1));
  EXPECT_EQ(0, memcmp(buf, "hi        ", 10));
  EXPECT_EQ(2, aln);
  EXPECT_EQ(0, ind);
}

TEST(ColumnReceive, ANullValueAndItsIndicator) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  uint8_t buf[4] = {9, 9, 9, 9};
  uint16_t aln = 7;
  int16_t ind = 0;
  const uint32_t kb = t.add(buf, 4), kl = t.add(&aln, 2), ki = t.add(&ind, 2);
  t.attach(p.A());
  // 253 1, then the indicator -1.
  EXPECT_EQ(0, ReceiveRow(p, B({253, 1, 0xFF, 0xFF}),
                          List({Uac(UAC_ALN | UAC_IND, 1, 4, kb, ki, kl)}), 1));
  EXPECT_EQ(-1, ind);
  EXPECT_EQ(0, aln);
}

TEST(ColumnReceive, ArraysVectorsAndCounts) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  uint8_t buf[6] = {};
  uint32_t counts[1] = {99};
  uint8_t other[2] = {};
  const uint32_t kb = t.add(buf, 6), kc = t.add(counts, 4), ko = t.add(other, 2);
  t.attach(p.A());
  uint8_t iov[2] = {0x10, 0x20};  // the second column is not received
  EXPECT_EQ(0, ReceiveRow(p, B({2, 0, 0, 0, 2, 'a', 'b', 1, 'c', 0xEE}),
                          List({Uac(UAC_ARRAY, 1, 2, kb, 0, 0, 0, kc, 3), Uac(0, 1, 2, ko)}), 2,
                          iov));
  EXPECT_EQ(2u, counts[0]);
  EXPECT_EQ(0, memcmp(buf, "abc", 3));
  EXPECT_EQ(0, other[0]);
  EXPECT_EQ(0xEE, NextByte(p));
  EXPECT_EQ(2, p.A()->hstoer.oerape);
  // A count above the maximum is refused and not stored.
  TwoTaskPair q(256, 256, 4);
  t.attach(q.A());
  EXPECT_EQ(TTC_ERR_ARRAYCOUNT,
            ReceiveRow(q, B({4, 0, 0, 0}), List({Uac(UAC_ARRAY, 1, 2, kb, 0, 0, 0, kc, 3)}), 1));
  EXPECT_EQ(2u, counts[0]);
}

TEST(ColumnReceive, AReturnCodeInPlaceOfTheValueIsStoredAndReturned) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  uint8_t buf[4] = {};
  uint16_t rc = 0;
  const uint32_t kb = t.add(buf, 4), kr = t.add(&rc, 2);
  t.attach(p.A());
  EXPECT_EQ(1405, ReceiveRow(p, B({255, 0x7D, 0x05}), List({Uac(UAC_RCP, 1, 4, kb, 0, 0, kr)}), 1));
  EXPECT_EQ(1405, rc);
}

TEST(ColumnReceive, ACursorColumnNeedsTheHandleLayer) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  uint32_t cur = 0;
  const uint32_t k = t.add(&cur, 4);
  t.attach(p.A());
  p.A()->hstoer.oerrcd = 0;
  EXPECT_EQ(TTC_ERR_NOEXT, ReceiveRow(p, B({4, 0, 0, 0, 9}), List({Uac(0, TTC_T_CUR, 4, k)}), 1));
  EXPECT_EQ(TTC_ERR_NOEXT, p.A()->hstoer.oerrcd);
}

TEST(ColumnTransfer, RowsResumeAfterEveryStop) {
  // A row of a 300-byte value, a null and an array, sent and received with
  // the transport stopping after every byte: the same bytes and values.
  Tokens t;
  std::vector<uint8_t> big = Seq(300, 3);
  int16_t ind[2] = {-1, 0};
  char small[2] = {'q', 'r'};
  uint32_t count = 2;
  const uint32_t kbig = t.add(big.data(), 300), kind = t.add(ind, 4), ksm = t.add(small, 2),
                 kc = t.add(&count, 4);
  const std::vector<uint8_t> list = List({Uac(0, TTC_T_BIN, 300, kbig), Uac(UAC_IND, 1, 1, ksm, kind),
                                          Uac(UAC_ARRAY, 1, 1, ksm, 0, 0, 0, kc, 2)});
  std::vector<uint8_t> plain;
  {
    TwoTaskPair p(1024, 1024, 4);
    t.attach(p.A());
    int32_t e = -1;
    plain = SendRow(p, list, 3, &e);
    ASSERT_EQ(0, e);
  }
  TwoTaskPair p(1, 1024, 4);
  t.attach(p.A());
  int stops = 0;
  int32_t e = RunStopping(p, &stops, [&] {
    return ttcacs(p.A(), const_cast<uint8_t *>(list.data()), nullptr, 0, 3, nullptr, 0);
  });
  ASSERT_EQ(0, e);
  EXPECT_GT(stops, 300);
  EXPECT_EQ(plain, p.wire());

  // The same row received, the indicator after the null value.
  std::vector<uint8_t> big2(300, 0);
  int16_t ind2[2] = {7, 7};
  char small2[2] = {};
  uint32_t count2 = 0;
  Tokens u;
  u.add(big2.data(), 300);
  u.add(ind2, 4);
  u.add(small2, 2);
  u.add(&count2, 4);
  TwoTaskPair q(1, 1024, 4);
  u.attach(q.A());
  const std::vector<uint8_t> bytes =
      Cat({Slice(plain, 0, 304), B({253, 1, 0xFF, 0xFF}), B({2, 0, 0, 0, 1, 'q', 1, 'r'})});
  ASSERT_EQ(0, ttcsndb(q.B(), bytes.data(), static_cast<uint32_t>(bytes.size())));
  ttcpeer_flush(q.B());
  e = RunStopping(q, &stops, [&] {
    return ttcacr(q.A(), const_cast<uint8_t *>(list.data()), nullptr, 0, 3, nullptr, 0);
  });
  ASSERT_EQ(0, e);
  EXPECT_GT(stops, 300);
  EXPECT_EQ(big, big2);
  EXPECT_EQ(-1, ind2[0]);
  EXPECT_EQ(3, q.A()->hstoer.oerape) << stops;
  EXPECT_EQ(2u, count2);
  EXPECT_EQ('q', small2[0]);
  EXPECT_EQ('r', small2[1]);
}

// ---------------------------------------------------------------------------
// The binds and defines of a cursor context.

namespace {

struct Context {
  kpucx cx{};
  kpuuc e[4]{};
  Context() {
    cx.kpucxcwd = KPUCX_CWD;
    for (kpuuc &u : e) u.kpuuccwd = KPUUC_CWD;
  }
  // Entry i: described, of the type, buffer size and value token.
  kpuuc &entry(int i, uint8_t type, uint32_t bfl, uint32_t bfp, uint16_t flags = 0) {
    kpuuc &u = e[i];
    u.kpuuctyp = KPUUC_DESCRIBED;
    u.kpuucuac.uacflg = flags;
    u.kpuucuac.uacdty = type;
    u.kpuucuac.uacbfl = bfl;
    u.kpuucuac.uacbfp = bfp;
    u.kpuucpvs = static_cast<int32_t>(bfl);
    u.kpuucinds = u.kpuuclens = u.kpuucrcs = 2;
    return u;
  }
  // Links entries in the given order as the binds (or defines).
  void binds(std::initializer_list<int> order) { link(order, &cx.kpucxbnd, &cx.kpucxnbnd); }
  void defines(std::initializer_list<int> order) { link(order, &cx.kpucxdfn, &cx.kpucxndfn); }
  void link(std::initializer_list<int> order, kpuuc **head, int32_t *count) {
    kpuuc *prev = nullptr;
    *count = 0;
    for (int i : order) {
      if (prev == nullptr) *head = &e[i];
      else prev->kpuucnxt = &e[i];
      prev = &e[i];
      ++*count;
    }
  }
};

}  // namespace

TEST(ColumnContext, DescribedBindsGoWithTheVectorAndTheLongBindLast) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  char a[2] = "A", b[2] = "B", c[2] = "C", d[2] = "D";
  Context x;
  x.entry(0, 1, 1, t.add(a, 1)).kpuucioi = 0x20;
  x.entry(1, 1, 1, t.add(b, 1)).kpuuctyp = 0;  // no description: passed over
  x.entry(2, 1, 1, t.add(c, 1)).kpuucioi = 0x20;
  x.entry(3, 1, 1, t.add(d, 1)).kpuucioi = 0x20;
  t.attach(p.A());
  x.binds({0, 1, 2, 3});
  x.cx.kpucxlng = &x.e[2];
  x.cx.kpucxtyp = 1;
  EXPECT_EQ(0, ttcacs(p.A(), nullptr, nullptr, 0, 3, &x.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(B({1, 'A', 1, 'D', 1, 'C'}), p.wire());
  // The vector leaves out a bind without 0x20.
  TwoTaskPair q(256, 256, 4);
  t.attach(q.A());
  x.e[3].kpuucioi = 0x10;
  EXPECT_EQ(0, ttcacs(q.A(), nullptr, nullptr, 0, 3, &x.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(B({1, 'A', 1, 'C'}), q.wire());
}

TEST(ColumnContext, ADamagedEntryIsReportedWithItsCheckWord) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  char a[2] = "A";
  Context x;
  x.entry(0, 1, 1, t.add(a, 1));
  x.entry(1, 1, 1, t.add(a, 1));
  t.attach(p.A());
  x.binds({0, 1});
  x.e[1].kpuuccwd = 0x1234;
  p.A()->hstflg |= HST_HANDLE;
  EXPECT_EQ(TTC_ERR_CHECKWORD, ttcacs(p.A(), nullptr, nullptr, 0, 2, &x.cx, TTC_CTX_HANDLE));
  const hstex1 *ext = p.A()->hsteun.hstext;
  EXPECT_EQ(static_cast<uint32_t>(KPUUC_CWD), ext->hx1acvl);
  EXPECT_EQ(0x1234u, ext->hx1crvl);
  EXPECT_EQ(&x.e[1], ext->hx1addr);
  EXPECT_EQ(B({1, 'A'}), p.wire());
  // A connection outside the handle layer reports it in its status, with
  // no error text.
  TwoTaskPair q(256, 256, 4);
  t.attach(q.A());
  q.A()->hstebfl = 9;
  EXPECT_EQ(TTC_ERR_CHECKNOEXT, ttcacs(q.A(), nullptr, nullptr, 0, 2, &x.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(TTC_ERR_CHECKNOEXT, q.A()->hstoer.oerrcd);
  EXPECT_EQ(0u, q.A()->hstebfl);
  EXPECT_EQ(0u, q.A()->hsteun.hstext->hx1crvl);
}

TEST(ColumnContext, SkipsComeFromTheEntries) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  // Two iterations of 2-byte values 4 bytes apart, indicators 6 bytes apart.
  char v[8] = {'a', 'b', 0, 0, 'c', 'd', 0, 0};
  int16_t ind[6] = {0, 0, 0, -1, 0, 0};
  Context x;
  kpuuc &u = x.entry(0, 1, 2, t.add(v, 8), UAC_IND);
  u.kpuucuac.uacind = t.add(ind, 12);
  u.kpuucpvs = 4;
  u.kpuucinds = 6;
  t.attach(p.A());
  x.binds({0});
  EXPECT_EQ(0, ttcacs(p.A(), nullptr, nullptr, 1, 1, &x.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(B({253, 1}), p.wire());  // ind[3] is iteration 1's
  ind[3] = 0;
  TwoTaskPair q(256, 256, 4);
  t.attach(q.A());
  EXPECT_EQ(0, ttcacs(q.A(), nullptr, nullptr, 1, 1, &x.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(B({2, 'c', 'd'}), q.wire());
}

TEST(ColumnContext, APiecewiseBindSendsThePiecesAsOneLongValue) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  Context x;
  kpuuc &u = x.entry(0, 1, 100, 0);
  u.kpuuctyp |= KPUUC_DYNAMIC;
  t.attach(p.A());
  x.binds({0});
  uint32_t len = 0;
  const char *pieces[] = {"abc", "de", "f"};
  // The row stops for each piece; the application puts it in the entry.
  EXPECT_EQ(TTC_ERR_PIECE_IN, ttcacs(p.A(), nullptr, nullptr, 0, 1, &x.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(&u, x.cx.kpucxbdptr);
  EXPECT_EQ(1, u.kpuucpce);
  for (int k = 0; k < 3; ++k) {
    p.A()->hsttts = reinterpret_cast<ttsdef *>(p.a->stack);
    u.kpuucbvp = const_cast<char *>(pieces[k]);
    len = static_cast<uint32_t>(strlen(pieces[k]));
    u.kpuucblp = &len;
    u.kpuucpce = k == 0 ? 1 : k == 1 ? 2 : 3;
    const int32_t e = ttcacs(p.A(), nullptr, nullptr, 0, 1, &x.cx, TTC_CTX_HANDLE);
    EXPECT_EQ(k < 2 ? TTC_ERR_PIECE_IN : 0, e) << k;
  }
  EXPECT_EQ(B({254, 3, 'a', 'b', 'c', 2, 'd', 'e', 1, 'f', 0}), p.wire());
  EXPECT_EQ(6u, u.kpuucaln);
  EXPECT_EQ(nullptr, x.cx.kpucxbdptr);
  // A bind handle without an in-bind callback leaves the piece to the
  // application as well.
  TwoTaskPair q(256, 256, 4);
  t.attach(q.A());
  kpdBnd handle{};
  handle.Gen_kpdBnd.Type_kpdGH = KPU_HTYPE_BIND;
  u.kpuuchdl = &handle;
  EXPECT_EQ(TTC_ERR_PIECE_IN, ttcacs(q.A(), nullptr, nullptr, 0, 1, &x.cx, TTC_CTX_HANDLE));
  EXPECT_TRUE(q.wire().empty());
}

TEST(ColumnContext, DefinesReceiveTheirValues) {
  TwoTaskPair p(256, 256, 4);
  Tokens t;
  char v0[4] = {}, v1[6] = {};
  uint16_t aln = 0;
  Context x;
  x.entry(0, 1, 4, t.add(v0, 4));
  kpuuc &d1 = x.entry(1, 1, 6, t.add(v1, 6), UAC_FIXCHR | UAC_ALN);
  d1.kpuucuac.uacaln = t.add(&aln, 2);
  t.attach(p.A());
  x.defines({0, 1});
  x.cx.kpucxtyp = 2;
  const std::vector<uint8_t> bytes = B({3, 'x', 'y', 'z', 2, 'p', 'q'});
  ASSERT_EQ(0, ttcsndb(p.B(), bytes.data(), static_cast<uint32_t>(bytes.size())));
  ttcpeer_flush(p.B());
  EXPECT_EQ(0, ttcacr(p.A(), nullptr, nullptr, 0, 2, &x.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(0, memcmp(v0, "xyz", 3));
  EXPECT_EQ(0, memcmp(v1, "pq    ", 6));
  EXPECT_EQ(2, aln);
}

// A piecewise entry that is no define (a block's piecewise bind received
// back) is received piece by piece too: without a statement the row waits
// for the program to give each piece's buffer (3130), and goes on with it.
TEST(ColumnContext, APiecewiseBindIsReceivedPieceByPiece) {
  TwoTaskPair q(256, 256, 4);
  Tokens t;
  char v[4] = {};
  Context x;
  x.entry(0, 1, 4, t.add(v, 4));
  t.attach(q.A());
  x.defines({0});
  x.e[0].kpuuctyp |= KPUUC_DYNAMIC;
  const std::vector<uint8_t> bytes = B({2, 'o', 'k'});
  ASSERT_EQ(0, ttcsndb(q.B(), bytes.data(), static_cast<uint32_t>(bytes.size())));
  ttcpeer_flush(q.B());
  EXPECT_EQ(TTC_ERR_PIECE_OUT, ttcacr(q.A(), nullptr, nullptr, 0, 1, &x.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(1, x.e[0].kpuucpce);
  char piece[8] = {};
  uint32_t room = sizeof piece;
  x.e[0].kpuucbvp = piece;
  x.e[0].kpuucblp = &room;
  q.A()->hsttts = reinterpret_cast<ttsdef *>(q.a->stack);
  EXPECT_EQ(0, ttcacr(q.A(), nullptr, nullptr, 0, 1, &x.cx, TTC_CTX_HANDLE));
  EXPECT_EQ(std::string("ok"), std::string(piece, room));
  EXPECT_EQ(0, x.e[0].kpuucpce);
}

// ---------------------------------------------------------------------------
// Through the driver: the peer's handler asks for rows.

namespace {

struct Served {
  ttcpeer_link *link = ttcpeer_link_new(2048, 2048);
  ttcpeer *peer = nullptr;
  std::function<int32_t(ttcpeer_call *)> handler;
  std::unique_ptr<ttcpeer_client> client{new ttcpeer_client};
  explicit Served(std::function<int32_t(ttcpeer_call *)> h) : handler(std::move(h)) {
    peer = ttcpeer_start(link, 4, 1, &Served::dispatch, this);
    ttcpeer_client_init(client.get(), link, 4, 1);
  }
  ~Served() {
    ttcpeer_stop(peer);
    ttcpeer_client_fini(client.get());
    ttcpeer_link_free(link);
  }
  static int32_t dispatch(ttcpeer_call *c, void *ctx) { return static_cast<Served *>(ctx)->handler(c); }
  ucadef *uca() { return client->uca; }
  hstdef *hst() { return &client->hst; }
  // Prepares a call whose columns are those of a cursor context, over the
  // memory the tokens name.
  void prepare(Tokens &t, kpucx *cx, uint8_t ctyp) {
    ttcpeer_client_prepare(client.get(), 14, nullptr);
    uca()->ucatok = t.t.data();
    uca()->ucatokc = static_cast<uint32_t>(t.t.size());
    uca()->ucacctx = cx;
    uca()->ucactyp = ctyp;
  }
  // Prepares a call in cursor mode over one token and an access area of
  // its own, which the reply's access list lands in.
  template <size_t N>
  void prepare(const ucatok &token, uint8_t (&area)[N]) {
    ttcpeer_client_prepare(client.get(), 14, nullptr);
    uca()->ucatok = &token;
    uca()->ucatokc = 1;
    uca()->ucauac = area;
    uca()->ucauacl = N;
  }
};

int32_t SendHeader(ttcpeer_call *c, uint8_t msg, rxhdef rxh) {
  int32_t e = ttcpeer_send_byte(c, msg);
  if (e == 0) e = ttcmove(c->hst, &rxh, sizeof rxh, TTC_T_RXH, TTC_SEND, nullptr);
  return e;
}

}  // namespace

TEST(ColumnDriver, ARowRequestSendsTheBindsItNames) {
  std::vector<std::string> got;
  Served s([&](ttcpeer_call *c) {
    // The access list as the client sent it with the call: one 12-byte
    // descriptor of 3-byte values in token 1; two iterations.
    Uac u(0, 1, 3, 1);
    int32_t e = SendHeader(c, TTC_MSG_RXH, rxhdef{0x01, 1, 0, 2, 12});
    if (e == 0) e = ttcsndb(c->hst, u.b, 12);
    for (int it = 0; it < 2 && e == 0; ++it) e = ReadValues(c, 1, &got);
    return e;
  });
  char values[7] = "abcdef";
  const ucatok token{values, 6};
  uint8_t area[64] = {};
  s.prepare(token, area);
  ASSERT_EQ(0, ttcpeer_client_run(s.client.get(), nullptr));
  EXPECT_EQ((std::vector<std::string>{"abc", "def"}), got);
}

TEST(ColumnDriver, AnAccessListLongerThanTheRowNamesIsRefused) {
  Served s([&](ttcpeer_call *c) {
    // Three columns announced, one descriptor sent.
    Uac u(0, 1, 3, 1);
    int32_t e = SendHeader(c, TTC_MSG_RXH, rxhdef{0x01, 3, 0, 1, 12});
    if (e == 0) e = ttcsndb(c->hst, u.b, 12);
    uint8_t m = 0;
    if (e == 0) e = ttcrcvb(c->hst, &m, 1);
    return e;
  });
  char values[4] = "abc";
  const ucatok token{values, 3};
  uint8_t area[16] = {};
  s.prepare(token, area);
  EXPECT_EQ(TTC_ERR_PROTOCOL, ttcpeer_client_run(s.client.get(), nullptr));
}

// A reply whose access list (message 6) hands back a plain character
// column's descriptor with the pointer flag set, the program's buffer
// holding bytes that form the address of a canary: the client neither
// sends the canary's bytes (the rows asked of it) nor writes the row of
// message 7 into it, and the call ends with the protocol error. The same
// buffer registered as a pointer column's slot moves the value through it.
TEST(ColumnDriver, AnAccessListIsHonouredOnlyAsItsMemoryWasRegistered) {
  const struct {
    bool send;
    uint16_t kind;
    int32_t result;
  } cases[] = {{true, 0, TTC_ERR_PROTOCOL},
               {false, 0, TTC_ERR_PROTOCOL},
               {true, UAC_POINTER, 0},
               {false, UAC_POINTER, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.send ? "send" : "receive") + ", registered as " + std::to_string(c.kind));
    std::vector<std::string> got;
    Served s([&](ttcpeer_call *call) {
      const Uac u(UAC_POINTER, 1, 3, 1);
      int32_t e = SendHeader(call, TTC_MSG_RXH, rxhdef{static_cast<uint8_t>(c.send ? 0x01 : 0x00), 1, 0,
                                                       static_cast<uint16_t>(c.send ? 1 : 0), 12});
      if (e == 0) e = ttcsndb(call->hst, u.b, 12);
      if (c.send) return e == 0 ? ReadValues(call, 1, &got) : e;
      if (e == 0) e = ttcpeer_send_byte(call, TTC_MSG_RXD);
      const uint8_t row[] = {2, 'h', 'i'};
      if (e == 0) e = ttcsndb(call->hst, row, sizeof row);
      return e;
    });
    char canary[4] = "CAN";
    char *buffer[1] = {canary};
    const ucatok token = ucatokof(buffer, sizeof buffer, c.kind, 3);
    uint8_t area[16] = {};
    s.prepare(token, area);
    EXPECT_EQ(c.result, ttcpeer_client_run(s.client.get(), nullptr));
    EXPECT_EQ(canary, buffer[0]);
    if (c.result != 0) {
      EXPECT_STREQ("CAN", canary);
      EXPECT_TRUE(got.empty());
    } else if (c.send) {
      EXPECT_EQ(std::vector<std::string>{"CAN"}, got);
    } else {
      EXPECT_STREQ("hiN", canary);
    }
  }
}

TEST(ColumnDriver, TheBindVectorChoosesWhatGoes) {
  std::vector<std::string> got;
  Served s([&](ttcpeer_call *c) {
    // Two vector bytes: the first bind is sent, the second received later.
    int32_t e = SendHeader(c, TTC_MSG_IOV, rxhdef{0x04, 2, 0, 1, 0});
    const uint8_t vec[2] = {0x20, 0x10};
    if (e == 0) e = ttcsndb(c->hst, vec, 2);
    if (e == 0) e = ReadValues(c, 1, &got);
    return e;
  });
  Tokens t;
  char a[3] = "xy", b[3] = "zw";
  Context x;
  x.entry(0, 1, 2, t.add(a, 2));
  x.entry(1, 1, 2, t.add(b, 2));
  x.binds({0, 1});
  x.cx.kpucxitn = 1;
  s.prepare(t, &x.cx, TTC_CTX_HANDLE);
  ASSERT_EQ(0, ttcpeer_client_run(s.client.get(), nullptr));
  EXPECT_EQ((std::vector<std::string>{"xy"}), got);
  EXPECT_EQ(0x20, x.e[0].kpuucioi);
  EXPECT_EQ(0x10, x.e[1].kpuucioi);
  EXPECT_EQ(KPUCX_L_SEND | KPUCX_L_RECEIVE | KPUCX_L_VECTOR, x.cx.kpucxlfl);
}

TEST(ColumnDriver, VectorBytesBeyondTheLastBindAreDropped) {
  Served s([&](ttcpeer_call *c) {
    // Three bytes for one bind: nothing to send, the call ends normally.
    int32_t e = SendHeader(c, TTC_MSG_IOV, rxhdef{0x04, 3, 0, 1, 0});
    const uint8_t vec[3] = {0x10, 0x20, 0x20};
    if (e == 0) e = ttcsndb(c->hst, vec, 3);
    return e;
  });
  Tokens t;
  char a[3] = "xy";
  Context x;
  x.entry(0, 1, 2, t.add(a, 2));
  x.binds({0});
  ttcpeer_client_prepare(s.client.get(), 14, nullptr);
  s.uca()->ucacctx = &x.cx;
  s.uca()->ucactyp = TTC_CTX_HANDLE;
  EXPECT_EQ(0, ttcpeer_client_run(s.client.get(), nullptr));
  EXPECT_EQ(0x10, x.e[0].kpuucioi);
  EXPECT_EQ(KPUCX_L_RECEIVE | KPUCX_L_VECTOR, x.cx.kpucxlfl);
}

TEST(ColumnDriver, TheLongBindGoesOnRequest) {
  std::vector<std::string> got;
  Served s([&](ttcpeer_call *c) {
    int32_t e = SendHeader(c, TTC_MSG_LNG, rxhdef{0x00, 1, 0, 1, 0});
    if (e == 0) e = ReadValues(c, 1, &got);
    return e;
  });
  Tokens t;
  std::vector<uint8_t> big = Seq(300, 1);
  Context x;
  x.entry(0, TTC_T_BIN, 300, t.add(big.data(), 300));
  x.binds({0});
  x.cx.kpucxlng = &x.e[0];
  s.prepare(t, &x.cx, 0);
  ASSERT_EQ(0, ttcpeer_client_run(s.client.get(), nullptr));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(std::string(big.begin(), big.end()), got[0]);
  // Without a long bind, and without a context.
  x.cx.kpucxlng = nullptr;
  ttcpeer_client_prepare(s.client.get(), 14, nullptr);
  s.uca()->ucacctx = &x.cx;
  EXPECT_EQ(TTC_ERR_NOLONG, ttcpeer_client_run(s.client.get(), nullptr));
  ttcpeer_client_prepare(s.client.get(), 14, nullptr);
  EXPECT_EQ(TTC_ERR_NOCOLCTX, ttcpeer_client_run(s.client.get(), nullptr));
}

// A request for the long bind over several iterations: the client sends
// the long bind of the first iteration named alone, then the rows of the
// iterations left, each with every bind and the long bind last.
TEST(ColumnDriver, TheLongBindOnRequestIsFollowedByTheRowsLeft) {
  std::vector<std::string> got;
  Served s([&](ttcpeer_call *c) {
    int32_t e = SendHeader(c, TTC_MSG_LNG, rxhdef{0x00, 2, 0, 3, 0});
    if (e == 0) e = ReadValues(c, 1, &got);
    for (int it = 1; it < 3 && e == 0; ++it) e = ReadValues(c, 2, &got);
    return e;
  });
  Tokens t;
  std::vector<uint8_t> big = Seq(900, 1);
  char small[7] = "abcdef";
  Context x;
  x.entry(0, TTC_T_BIN, 300, t.add(big.data(), 900));
  x.entry(1, 1, 2, t.add(small, 6));
  x.binds({0, 1});
  x.cx.kpucxlng = &x.e[0];
  s.prepare(t, &x.cx, TTC_CTX_HANDLE);
  ASSERT_EQ(0, ttcpeer_client_run(s.client.get(), nullptr));
  auto value = [&](int it) { return std::string(big.begin() + 300 * it, big.begin() + 300 * (it + 1)); };
  EXPECT_EQ((std::vector<std::string>{value(0), "cd", value(1), "ef", value(2)}), got);
}

TEST(ColumnDriver, RowsArriveInTheDefinesOfAContext) {
  Served s([&](ttcpeer_call *c) {
    // The row header (two columns, each row complete), then two rows.
    int32_t e = SendHeader(c, TTC_MSG_RXH, rxhdef{0x02, 2, 0, 0, 0});
    const std::vector<uint8_t> rows = B({7, 2, 'a', 'b', 1, 'c', 7, 2, 'd', 'e', 1, 'f'});
    if (e == 0) e = ttcsndb(c->hst, rows.data(), static_cast<uint32_t>(rows.size()));
    return e;
  });
  Tokens t;
  char v0[4] = {}, v1[2] = {};
  Context x;
  x.entry(0, 1, 2, t.add(v0, 4));
  x.entry(1, 1, 1, t.add(v1, 2));
  x.defines({0, 1});
  x.cx.kpucxtyp = 2;
  s.prepare(t, &x.cx, TTC_CTX_HANDLE);
  ASSERT_EQ(0, ttcpeer_client_run(s.client.get(), nullptr));
  EXPECT_EQ(0, memcmp(v0, "abde", 4));
  EXPECT_EQ(0, memcmp(v1, "cf", 2));
  EXPECT_EQ(2u, x.cx.kpucxitn);
  EXPECT_EQ(2u, s.uca()->ucacsv.savcnt);  // complete rows counted
}
