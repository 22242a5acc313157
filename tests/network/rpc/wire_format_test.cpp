// What goes on the wire: record framing byte for byte (built by hand from
// the framing rules), the message header and bodies, and a datagram's tail.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/rpc/core/message_core.h"
#include "network/rpc/format/formatters.h"
#include "network/rpc/rpc_fixture.h"
#include "network/rpc/wire/wire_format.h"

namespace {

using namespace rpctest;

// A 37-byte descriptor: a machine with 8-byte words, pointers, big
// integers and 8-byte integers, and a 10-byte double; 4-byte integers
// aligned to 4, records to 1.
const bytes kDesc37 = {37,   0x08, 0xff, 0x03, 0x01, 0x00, 0x12, 0x34, 0x78, 0x78, 0x78, 0x34,
                       0x7A, 0x10, 0x10, 0x32, 0x10, 0x32, 0x54, 0x76, 0x10, 0x32, 0x54, 0x76,
                       0x10, 0x32, 0x10, 0x32, 0x54, 0x76, 0x98, 0x00, 0x78, 0x10, 0x32, 0x54,
                       0x76};

// The descriptor as its first write carries it: length byte 40 and three
// zero padding bytes.
bytes desc40() {
  bytes d = kDesc37;
  d[0] = 40;
  d.insert(d.end(), {0, 0, 0});
  return d;
}

const bytes kTen = text_bytes("0123456789");

using Framing = RpcTest;

TEST_F(Framing, TheDescriptorIsPaddedToTheAlignmentBeforeTheFirstLengthWord) {
  ASSERT_EQ(kDesc37.size(), 37u);
  Recorder rec;
  RecordStream st(gcx, &rec, NCRS_WRITE, 512, kDesc37, 3, 0);
  ASSERT_EQ(st.rc, 0u);
  ASSERT_EQ(st.put("0123456789"), 0u);
  ASSERT_EQ(ncrsrend(st.s, 0), 0u);
  ASSERT_EQ(st.s->operations->flush(st.s), 0u);
  // Ended without the final flag: the length counts two bytes of padding
  // and carries the last-fragment bit; the empty fragment after it is left
  // out of the flush.
  ASSERT_EQ(rec.writes.size(), 1u);
  EXPECT_EQ(rec.writes[0], cat({desc40(), word(0x8000000C), kTen, {0, 0}}));
}

TEST_F(Framing, ARecordEndedAsTheStreamTurnsToReadingIsWrittenUnpadded) {
  Recorder rec;
  RecordStream st(gcx, &rec, NCRS_WRITE, 512, kDesc37, 3, 0);
  ASSERT_EQ(st.put("0123456789"), 0u);
  ASSERT_EQ(ncrsrend(st.s, 1), 0u);
  ASSERT_EQ(rec.writes.size(), 1u);
  EXPECT_EQ(rec.writes[0], cat({desc40(), word(0x8000000A), kTen}));
  // The descriptor travels once: the next write starts with a length word.
  ASSERT_EQ(st.put("ab"), 0u);
  ASSERT_EQ(ncrsrend(st.s, 1), 0u);
  EXPECT_EQ(rec.writes[1], cat({word(0x80000002), text_bytes("ab")}));
}

TEST_F(Framing, TwoShortMessagesShareOneWrite) {
  Recorder rec;
  RecordStream st(gcx, &rec, NCRS_WRITE, 512, kDesc37, 3, 0);
  ASSERT_EQ(st.put("0123456789"), 0u);
  ASSERT_EQ(ncrsrend(st.s, 0), 0u);
  ASSERT_EQ(st.put("hello"), 0u);
  ASSERT_EQ(ncrsrend(st.s, 0), 0u);
  EXPECT_TRUE(rec.writes.empty());
  ASSERT_EQ(st.s->operations->flush(st.s), 0u);
  ASSERT_EQ(rec.writes.size(), 1u);
  EXPECT_EQ(rec.writes[0], cat({desc40(), word(0x8000000C), kTen, {0, 0}, word(0x80000008),
                                text_bytes("hello"), {0, 0, 0}}));
}

TEST_F(Framing, ARecordLongerThanTheBufferTravelsInFragments) {
  Recorder rec;
  // 64 bytes: the descriptor and a length word leave a window of 20.
  RecordStream st(gcx, &rec, NCRS_WRITE, 64, kDesc37, 3, 0);
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back(static_cast<char>('A' + i % 26));
  ASSERT_EQ(st.put(fifty), 0u);
  ASSERT_EQ(ncrsrend(st.s, 0), 0u);  // spilled: written at once, last, unpadded
  ASSERT_EQ(rec.writes.size(), 2u);
  const bytes f = text_bytes(fifty);
  EXPECT_EQ(rec.writes[0], cat({desc40(), word(20), bytes(f.begin(), f.begin() + 20)}));
  EXPECT_EQ(rec.writes[1], cat({word(0x8000001E), bytes(f.begin() + 20, f.end())}));
  // The next short record shares a buffer again.
  ASSERT_EQ(st.put("xy"), 0u);
  ASSERT_EQ(ncrsrend(st.s, 0), 0u);
  EXPECT_EQ(rec.writes.size(), 2u);
}

TEST_F(Framing, ARecordWhosePaddingAndNextWordDoNotFitGoesOutAtOnce) {
  Recorder rec;
  // A window of 20 bytes: 17 bytes leave 3, less than the padding (3) and
  // the next length word.
  RecordStream st(gcx, &rec, NCRS_WRITE, 64, kDesc37, 3, 0);
  ASSERT_EQ(st.put("0123456789ABCDEFG"), 0u);
  ASSERT_EQ(ncrsrend(st.s, 0), 0u);
  ASSERT_EQ(rec.writes.size(), 1u);
  EXPECT_EQ(rec.writes[0], cat({desc40(), word(0x80000011), text_bytes("0123456789ABCDEFG")}));
}

TEST_F(Framing, AlignmentsWithoutAMaskAndNotOfTheFormTwoToTheKMinusOne) {
  {
    // Both alignments 1 (mask 0): nothing padded.
    Recorder rec;
    RecordStream st(gcx, &rec, NCRS_WRITE, 512, kDesc37, 0, 0);
    ASSERT_EQ(st.put("abc"), 0u);
    ASSERT_EQ(ncrsrend(st.s, 0), 0u);
    ASSERT_EQ(st.s->operations->flush(st.s), 0u);
    EXPECT_EQ(rec.writes[0], cat({kDesc37, word(0x80000003), text_bytes("abc")}));
  }
  {
    // Alignment 3 (held as 2): padded by remainder, 37 to 39 and 4 to 6.
    Recorder rec;
    RecordStream st(gcx, &rec, NCRS_WRITE, 512, kDesc37, 2, 0);
    ASSERT_EQ(st.put("abcd"), 0u);
    ASSERT_EQ(ncrsrend(st.s, 0), 0u);
    ASSERT_EQ(st.s->operations->flush(st.s), 0u);
    bytes d = kDesc37;
    d[0] = 39;
    d.insert(d.end(), {0, 0});
    EXPECT_EQ(rec.writes[0], cat({d, word(0x80000006), text_bytes("abcd"), {0, 0}}));
  }
}

TEST_F(Framing, AFlushWritesAnOpenFragmentNotLast) {
  Recorder rec;
  RecordStream st(gcx, &rec, NCRS_WRITE, 512);
  const bytes d = native_descriptor();
  ASSERT_EQ(st.put("abc"), 0u);
  ASSERT_EQ(st.s->operations->flush(st.s), 0u);
  ASSERT_EQ(st.put("de"), 0u);
  ASSERT_EQ(ncrsrend(st.s, 1), 0u);
  ASSERT_EQ(rec.writes.size(), 2u);
  // The native descriptor is 32 bytes: no padding.
  EXPECT_EQ(rec.writes[0], cat({d, word(3), text_bytes("abc")}));
  EXPECT_EQ(rec.writes[1], cat({word(0x80000002), text_bytes("de")}));
}

// A conversion context over a stream, owned by a service context of the
// test's own.
struct Wire {
  explicit Wire(ncrogcx *gcx, ncrsctx *s) {
    owner.gcx = gcx;
    EXPECT_EQ(ncrfcctx(gcx, &cx, s, nullptr), 0u);
    cx->ncroup = &owner;
    cx->ncroupk = NCRF_OWNER_SERVICE;
    stk.stk = entries;
    stk.bot = 8;
  }
  ~Wire() { ncrf_free_context(&cx); }
  ncroscx owner{};
  ncrfctx *cx = nullptr;
  ncrolmem entries[8] = {};
  ncrolifo stk{};
};

// A memory stream writing into out, then reading back what was written.
struct MemoryWire {
  MemoryWire(ncrogcx *g, uint32_t olen = sizeof(uint8_t[256])) : gcx(g) {
    EXPECT_EQ(ncrsmcmem(gcx, &mem, out, 0, out, olen), 0u);
    EXPECT_EQ(ncrsmctx(gcx, &s, mem, NCRS_WRITE), 0u);
  }
  ~MemoryWire() {
    if (s != nullptr) s->operations->terminate(&s);
    ncrsmtmem(&mem);
  }
  bytes written() const { return bytes(out, out + (s->outpos - out)); }
  void read_back() {
    const uint32_t n = static_cast<uint32_t>(s->outpos - out);
    EXPECT_EQ(ncrsmcmem(gcx, &mem, out, n, out, 0), 0u);
    EXPECT_EQ(ncrsmctx(gcx, &s, mem, NCRS_READ), 0u);
  }
  ncrogcx *gcx;
  uint8_t out[256] = {};
  ncrsmem *mem = nullptr;
  ncrsctx *s = nullptr;
};

using Headers = RpcTest;

TEST_F(Headers, TheShortHeaderIsSixBytes) {
  MemoryWire m(gcx);
  Wire w(gcx, m.s);
  ncromsg msg{};
  msg.typ = NCROM_INARGS;
  msg.flg = NCROMF_SERIAL;
  msg.tid = {0x0102, NCRO_TID_UNKNOWN};
  ASSERT_EQ(ncroxhdr(w.cx, &msg, 1, nullptr), 0u);
  // Native byte order of this machine: little-endian.
  EXPECT_EQ(m.written(), (bytes{0x05, 0x04, 0x02, 0x01, 0x00, 0x04}));
  m.read_back();
  ncromsg got{};
  ASSERT_EQ(ncroxhdr(w.cx, &got, 1, nullptr), 0u);
  EXPECT_EQ(got.typ, NCROM_INARGS);
  EXPECT_EQ(got.flg, NCROMF_SERIAL);
  EXPECT_EQ(got.tid.loc, 0x0102u);
  EXPECT_EQ(got.tid.rem, NCRO_TID_UNKNOWN);
}

TEST_F(Headers, TheRecordHeaderTravelsWithZeroPaddingAndNoPointer) {
  MemoryWire m(gcx);
  Wire w(gcx, m.s);
  ncromsg msg;
  memset(&msg, 0xEE, sizeof msg);  // padding bytes that must not travel
  msg.typ = NCROM_OUTRES;
  msg.flg = 0;
  msg.tid = {3, 7};
  int body = 0;
  msg.ptr = &body;
  ASSERT_EQ(ncroxhdr(w.cx, &msg, 0, nullptr), 0u);
  bytes want(sizeof(ncromsg), 0);
  want[offsetof(ncromsg, typ)] = NCROM_OUTRES;
  want[offsetof(ncromsg, tid) + 0] = 3;
  want[offsetof(ncromsg, tid) + 2] = 7;
  EXPECT_EQ(m.written(), want);
  // A reader keeps its own body pointer.
  m.read_back();
  ncromsg got{};
  got.ptr = &body;
  ASSERT_EQ(ncroxhdr(w.cx, &got, 0, nullptr), 0u);
  EXPECT_EQ(got.typ, NCROM_OUTRES);
  EXPECT_EQ(got.tid.loc, 3u);
  EXPECT_EQ(got.tid.rem, 7u);
  EXPECT_EQ(got.ptr, &body);
}

TEST_F(Headers, NegotiationBody) {
  MemoryWire m(gcx);
  Wire w(gcx, m.s);
  ncronegb offer{{900, 700}, 0x213, 0x2c0};
  ncromsg msg{NCROM_NEGOTIATE, 0, {0, NCRO_TID_UNKNOWN}, &offer};
  ASSERT_EQ(ncroxhdr(w.cx, &msg, 1, nullptr), 0u);
  EXPECT_EQ(m.written(), (bytes{1, 0, 0, 0, 0x00, 0x04, 0x84, 0x03, 0xBC, 0x02, 0x13, 0x02, 0xC0, 0x02}));
  m.read_back();
  ncromsg got{};
  ASSERT_EQ(ncroxhdr(w.cx, &got, 1, &w.stk), 0u);
  ASSERT_NE(got.ptr, nullptr);
  const auto *b = static_cast<const ncronegb *>(got.ptr);
  EXPECT_EQ(b->vsn.hi, 900u);
  EXPECT_EQ(b->vsn.low, 700u);
  EXPECT_EQ(b->and_, 0x213u);
  EXPECT_EQ(b->or_, 0x2c0u);
  // The body the reader allocated is on the allocation stack.
  EXPECT_EQ(w.stk.top, 1u);
  EXPECT_EQ(w.stk.stk[0].stk, got.ptr);
  EXPECT_EQ(w.stk.stk[0].cls, NCRM_CLASS_USER);
  ncro_free_allocs(gcx, &w.stk);
}

TEST_F(Headers, ABodyOfAnotherTypeThanExpectedGetsARecordOfItsOwn) {
  // Found by fuzzing: a break-address message where a negotiation message
  // was expected was read into the caller's smaller negotiation record.
  MemoryWire m(gcx);
  Wire w(gcx, m.s);
  char host[] = "localhost";
  ncrobrm brk{0, 4711, 9, host};
  ncromsg msg{NCROM_BREAKADDR, 0, {0, NCRO_TID_UNKNOWN}, &brk};
  ASSERT_EQ(ncroxhdr(w.cx, &msg, 1, nullptr), 0u);
  m.read_back();
  ncronegb offer{};
  ncromsg got{NCROM_NEGOTIATE, 0, {0, 0}, &offer};
  ASSERT_EQ(ncroxhdr(w.cx, &got, 1, &w.stk), 0u);
  EXPECT_EQ(got.typ, NCROM_BREAKADDR);
  ASSERT_NE(got.ptr, nullptr);
  EXPECT_NE(got.ptr, static_cast<void *>(&offer));
  EXPECT_STREQ(static_cast<const ncrobrm *>(got.ptr)->addr, "localhost");
  EXPECT_EQ(static_cast<const ncrobrm *>(got.ptr)->ept, 4711u);
  ncro_free_allocs(gcx, &w.stk);
}

TEST_F(Headers, ExplicitCallHeaderWithIdentityAndOpaqueData) {
  MemoryWire m(gcx);
  Wire w(gcx, m.s);
  char uid[] = "scott";
  uint8_t data[3] = {0xA1, 0xA2, 0xA3};
  ncropid pid{uid, 2, 3, NCROC_UID | NCROC_END, 1, 1, {3, data}};
  ncromsg msg{NCROM_CALL, NCROMF_CONFIRM, {1, NCRO_TID_UNKNOWN}, &pid};
  ASSERT_EQ(ncroxhdr(w.cx, &msg, 1, nullptr), 0u);
  EXPECT_EQ(m.written(), cat({{2, 2, 1, 0, 0x00, 0x04},
                              {0x11, 0x00},
                              word(5), text_bytes("scott"),
                              {2, 0, 3, 0, 1, 0, 1, 0},
                              word(3), {0xA1, 0xA2, 0xA3}}));
  m.read_back();
  ncromsg got{};
  ASSERT_EQ(ncroxhdr(w.cx, &got, 1, &w.stk), 0u);
  const auto *p = static_cast<const ncropid *>(got.ptr);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->uid, "scott");
  EXPECT_EQ(p->prn, 3u);
  EXPECT_EQ(p->dfd.size, 3u);
  EXPECT_EQ(bytes(static_cast<uint8_t *>(p->dfd.addr), static_cast<uint8_t *>(p->dfd.addr) + 3),
            bytes(data, data + 3));
  // The identity, the opaque data and the body, each with its class.
  EXPECT_EQ(w.stk.top, 3u);
  ncro_free_allocs(gcx, &w.stk);
  EXPECT_TRUE(hooks.held.size() > 0);
}

TEST_F(Headers, FixedCallHeaderTakesNoPointerFromTheWire) {
  MemoryWire m(gcx);
  Wire w(gcx, m.s);
  ncropid pid{nullptr, 4, 9, 0x40, 2, 0, {0, nullptr}};
  ncromsg msg{NCROM_CALL, NCROMF_FIXED, {1, NCRO_TID_UNKNOWN}, &pid};
  ASSERT_EQ(ncroxhdr(w.cx, &msg, 1, nullptr), 0u);
  bytes body(sizeof(ncropid), 0);
  body[offsetof(ncropid, ver)] = 4;
  body[offsetof(ncropid, prn)] = 9;
  body[offsetof(ncropid, flg)] = 0x40;
  body[offsetof(ncropid, nin)] = 2;
  EXPECT_EQ(m.written(), cat({{2, 8, 1, 0, 0x00, 0x04}, body}));
  // Pointer bytes on the wire never become pointers here.
  bytes forged = m.written();
  for (size_t i = 0; i < sizeof(void *); ++i) forged[6 + offsetof(ncropid, uid) + i] = 0x41;
  memcpy(m.out, forged.data(), forged.size());
  m.read_back();
  ncropid got;
  memset(&got, 0x55, sizeof got);
  ncromsg in{};
  in.ptr = &got;
  ASSERT_EQ(ncroxhdr(w.cx, &in, 1, nullptr), 0u);
  EXPECT_EQ(got.uid, nullptr);
  EXPECT_EQ(got.dfd.addr, nullptr);
  EXPECT_EQ(got.prn, 9u);
  EXPECT_EQ(got.flg, 0x40u);
}

TEST_F(Headers, StatusWordAndBreakAddress) {
  MemoryWire m(gcx);
  Wire w(gcx, m.s);
  uint32_t status = 0x80038005u;
  ncromsg st{NCROM_STATUS, 0, {2, 5}, &status};
  ASSERT_EQ(ncroxhdr(w.cx, &st, 1, nullptr), 0u);
  char host[] = "db1";
  ncrobrm brk{0x1, 4711, 3, host};
  ncromsg ba{NCROM_BREAKADDR, 0, {2, 5}, &brk};
  ASSERT_EQ(ncroxhdr(w.cx, &ba, 1, nullptr), 0u);
  EXPECT_EQ(m.written(), cat({{3, 0, 2, 0, 5, 0}, word(0x80038005u),
                              {11, 0, 2, 0, 5, 0}, {0x01, 0x67, 0x12}, word(3), word(3),
                              text_bytes("db1")}));
  m.read_back();
  ncromsg got{};
  ASSERT_EQ(ncroxhdr(w.cx, &got, 1, &w.stk), 0u);
  EXPECT_EQ(*static_cast<uint32_t *>(got.ptr), 0x80038005u);
  ncromsg got2{};
  ASSERT_EQ(ncroxhdr(w.cx, &got2, 1, &w.stk), 0u);
  const auto *b = static_cast<const ncrobrm *>(got2.ptr);
  EXPECT_EQ(b->flg, 1u);
  EXPECT_EQ(b->ept, 4711u);
  EXPECT_EQ(b->size, 3u);
  EXPECT_STREQ(b->addr, "db1");
  ncro_free_allocs(gcx, &w.stk);
}

TEST_F(Headers, TypesWithoutBodiesAndUnknownTypes) {
  MemoryWire m(gcx);
  Wire w(gcx, m.s);
  for (uint8_t t : {NCROM_ACK, NCROM_INARGS, NCROM_END, NCROM_TRANSFER, NCROM_DGEND, NCROM_RESET,
                    NCROM_ACCEPTED}) {
    ncromsg msg{t, 0, {0, 0}, nullptr};
    EXPECT_EQ(ncroxhdr(w.cx, &msg, 1, nullptr), 0u) << int(t);
  }
  EXPECT_EQ(m.written().size(), 7u * 6);
  for (uint8_t t : {0, 6, 14, 255}) {
    ncromsg msg{t, 0, {0, 0}, nullptr};
    EXPECT_EQ(ncroxhdr(w.cx, &msg, 1, nullptr), NCRO_E_BADTYPE) << int(t);
  }
  // A reader meeting an unknown type refuses it.
  m.out[0] = 6;
  m.read_back();
  ncromsg got{};
  EXPECT_EQ(ncroxhdr(w.cx, &got, 1, nullptr), NCRO_E_BADTYPE);
}

TEST_F(Headers, ATruncatedBodyAllocatesNothing) {
  MemoryWire m(gcx);
  Wire w(gcx, m.s);
  char uid[] = "someone";
  ncropid pid{uid, 1, 5, NCROC_UID, 0, 0, {0, nullptr}};
  ncromsg msg{NCROM_CALL, 0, {1, 2}, &pid};
  ASSERT_EQ(ncroxhdr(w.cx, &msg, 1, nullptr), 0u);
  const size_t full = m.written().size();
  const size_t before = hooks.held.size();
  for (size_t cut = 0; cut < full; ++cut) {
    const uint32_t n = static_cast<uint32_t>(cut);
    ASSERT_EQ(ncrsmcmem(gcx, &m.mem, m.out, n, m.out, 0), 0u);
    ASSERT_EQ(ncrsmctx(gcx, &m.s, m.mem, NCRS_READ), 0u);
    ncromsg got{};
    EXPECT_EQ(ncroxhdr(w.cx, &got, 1, &w.stk), NCRS_E_EOF) << cut;
    EXPECT_EQ(got.ptr, nullptr);
    ncro_free_allocs(gcx, &w.stk);
    EXPECT_EQ(hooks.held.size(), before) << cut;
  }
}

// A peer's length words and counts size what we allocate only as far as the
// bytes behind them arrive: a 20-byte message announcing 2 GiB must fail as
// the stream ends, having allocated a few KiB, not 2 GiB.
class WireLengths : public RpcTest {
 protected:
  // Nothing a failed read allocated for a value remains, and no hook was
  // asked for more than a few KiB.
  static constexpr size_t kSmall = 64 * 1024;

  // Record-stream input: this machine's descriptor, then a fragment that
  // announces far more than follows it, then the message bytes and the
  // end of the transport.
  bytes truncated(const bytes &message) {
    return cat({native_descriptor(), word(0x7fffffff), message});
  }
  // Record-stream input holding the message whole as one record.
  bytes whole(const bytes &message) {
    return cat({native_descriptor(), word(NCRS_LAST | static_cast<uint32_t>(message.size())),
                message});
  }
};

const uint32_t kHuge = 0x7fffffff;

// A received message whose length word or count announces 2^31 - 1 bytes,
// followed by three bytes: over a record stream (the transport then ends)
// and over a memory stream, the read fails with the stream's end-of-input
// code and allocates no more than a few KiB.
TEST_F(WireLengths, AMessageAnnouncingTwoGigabytesFailsAtTheEndOfInputAfterAFewKilobytes) {
  const bytes abc = text_bytes("abc");
  const struct {
    const char *what;
    bytes message;
  } cases[] = {
      {"break address, host-name text",
       cat({{NCROM_BREAKADDR, 0, 0, 0, 0, 0}, {0, 0x67, 0x12}, word(kHuge), word(kHuge), abc})},
      {"call header, identity",
       cat({{NCROM_CALL, 0, 1, 0, 0, 4}, {NCROC_UID, 0}, word(kHuge), abc})},
      {"call header, opaque data",
       cat({{NCROM_CALL, 0, 1, 0, 0, 4}, {0, 0}, {2, 0, 3, 0, 1, 0, 1, 0}, word(kHuge), abc})},
  };
  for (const auto &c : cases) {
    for (bool record : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (record ? " over a record stream" : " in memory"));
      Recorder in;
      in.input = truncated(c.message);
      in.chunk = 7;
      RecordStream r(gcx, &in, NCRS_READ, 512);
      ASSERT_EQ(ncrsrnxt(r.s), 0u);  // the peer's descriptor is read and kept
      const size_t before = hooks.held.size();
      hooks.largest = 0;
      bytes mem_in = c.message;
      ncrsmem *mem = nullptr;
      ncrsctx *ms = nullptr;
      ncrsctx *s = r.s;
      if (!record) {
        ASSERT_EQ(ncrsmcmem(gcx, &mem, mem_in.data(), static_cast<uint32_t>(mem_in.size()),
                            nullptr, 0),
                  0u);
        ASSERT_EQ(ncrsmctx(gcx, &ms, mem, NCRS_READ), 0u);
        s = ms;
      }
      {
        Wire w(gcx, s);
        ncromsg got{};
        EXPECT_EQ(ncroxhdr(w.cx, &got, 1, &w.stk), NCRS_E_EOF);
        EXPECT_EQ(got.ptr, nullptr);
        EXPECT_EQ(w.stk.top, 0u);
      }
      EXPECT_LT(hooks.largest, kSmall);
      if (ms != nullptr) ncrsctrm(&ms);
      ncrsmtmem(&mem);
      EXPECT_EQ(hooks.held.size(), before);
    }
  }
}

uint32_t u4_elem(ncrfctx *cx, void *v) { return ncrfub4(cx, static_cast<uint32_t *>(v)); }

// Each formatter that allocates what it reads, given a length or count of
// 2^31 - 1 and three bytes: the stream's end-of-input code, a few KiB
// asked for, nothing left held but what a varying array hands back for
// release (and that array never larger than what arrived justifies).
TEST_F(WireLengths, FormattersAllocateOnlyAsTheBytesArrive) {
  enum Kind { STR, LSTR, NSTR, BARR, VARR };
  for (Kind k : {STR, LSTR, NSTR, BARR, VARR}) {
    SCOPED_TRACE(k);
    Recorder in;
    in.input = truncated(cat({word(kHuge), text_bytes("abc")}));
    RecordStream r(gcx, &in, NCRS_READ, 512);
    ASSERT_EQ(ncrsrnxt(r.s), 0u);
    Wire w(gcx, r.s);
    const size_t before = hooks.held.size();
    hooks.largest = 0;
    char *text = nullptr;
    uint32_t len = 0, count = 0;
    uint8_t *bp = nullptr;
    void *arr = nullptr;
    uint32_t rc = 0;
    switch (k) {
      case STR: rc = ncrfstr(w.cx, &text, &len); break;
      case LSTR: rc = ncrflstr(w.cx, &text, UINT32_MAX - 1); break;
      case NSTR: rc = ncrfnstr(w.cx, &text); break;
      case BARR: rc = ncrfbarr(w.cx, &bp, &count, UINT32_MAX); break;
      case VARR: rc = ncrfvarr(w.cx, &arr, &count, UINT32_MAX, 4, u4_elem); break;
    }
    EXPECT_EQ(rc, NCRS_E_EOF);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(bp, nullptr);
    EXPECT_LT(hooks.largest, kSmall);
    if (k == VARR) {
      // The array as allocated so far, for release to walk.
      ASSERT_NE(arr, nullptr);
      EXPECT_GE(count, 1u);
      EXPECT_LT(count, kSmall / 4);
      ncrmfr(gcx->mctx, arr, NCRM_CLASS_USER);
    }
    EXPECT_EQ(hooks.held.size(), before);
  }
}

// Values much longer than one transport read or buffer still arrive whole,
// through every growth step, and every failed allocation on the way fails
// the read with nothing left held.
TEST_F(WireLengths, LongValuesArriveWholeAndEveryAllocationCanFail) {
  const uint32_t n = 50000;
  bytes payload(n);
  for (uint32_t i = 0; i < n; ++i) payload[i] = static_cast<uint8_t>('a' + i % 26);
  bytes elems;
  for (uint32_t i = 0; i < 3000; ++i) elems = cat({elems, word(i * 7)});
  enum Kind { STR, BARR, OPAQUE, VARR };
  for (Kind k : {STR, BARR, OPAQUE, VARR}) {
    SCOPED_TRACE(k);
    bytes message;
    switch (k) {
      case STR:
      case BARR: message = cat({word(n), payload}); break;
      case OPAQUE:
        message = cat({{NCROM_CALL, 0, 1, 0, 0, 4}, {0, 0}, {2, 0, 3, 0, 1, 0, 1, 0}, word(n),
                       payload});
        break;
      case VARR: message = cat({word(3000), elems}); break;
    }
    bool done = false;
    for (long nth = 1; !done && nth < 100; ++nth) {
      SCOPED_TRACE(nth);
      Recorder in;
      in.input = whole(message);
      in.chunk = 1000;
      RecordStream r(gcx, &in, NCRS_READ, 4096);
      ASSERT_EQ(ncrsrnxt(r.s), 0u);
      Wire w(gcx, r.s);
      const size_t before = hooks.held.size();
      hooks.arm(nth);
      char *text = nullptr;
      uint32_t len = 0, count = 0;
      uint8_t *bp = nullptr;
      void *arr = nullptr;
      ncromsg got{};
      uint32_t rc = 0;
      switch (k) {
        case STR: rc = ncrfstr(w.cx, &text, &len); break;
        case BARR: rc = ncrfbarr(w.cx, &bp, &count, UINT32_MAX); break;
        case OPAQUE: rc = ncroxhdr(w.cx, &got, 1, &w.stk); break;
        case VARR: rc = ncrfvarr(w.cx, &arr, &count, UINT32_MAX, 4, u4_elem); break;
      }
      hooks.arm(0);
      if (rc == NCRF_E_NOMEM) {
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(bp, nullptr);
        EXPECT_EQ(got.ptr, nullptr);
        if (arr != nullptr) ncrmfr(gcx->mctx, arr, NCRM_CLASS_USER);
        EXPECT_EQ(hooks.held.size(), before);
        continue;
      }
      ASSERT_EQ(rc, 0u);
      done = true;
      switch (k) {
        case STR:
          EXPECT_EQ(len, n);
          EXPECT_EQ(bytes(text, text + n), payload);
          EXPECT_EQ(text[n], '\0');
          ncrmfr(gcx->mctx, text, NCRM_CLASS_USER);
          break;
        case BARR:
          EXPECT_EQ(count, n);
          EXPECT_EQ(bytes(bp, bp + n), payload);
          ncrmfr(gcx->mctx, bp, NCRM_CLASS_USER);
          break;
        case OPAQUE: {
          const auto *p = static_cast<const ncropid *>(got.ptr);
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(p->dfd.size, n);
          const auto *d = static_cast<const uint8_t *>(p->dfd.addr);
          EXPECT_EQ(bytes(d, d + n), payload);
          ncro_free_allocs(gcx, &w.stk);
          break;
        }
        case VARR:
          EXPECT_EQ(count, 3000u);
          for (uint32_t i = 0; i < 3000; ++i) EXPECT_EQ(static_cast<uint32_t *>(arr)[i], i * 7);
          ncrmfr(gcx->mctx, arr, NCRM_CLASS_USER);
          break;
      }
      EXPECT_EQ(hooks.held.size(), before);
    }
    EXPECT_TRUE(done);
  }
}

using Datagrams = RpcTest;

TEST_F(Datagrams, ADatagramEndsWithTheEndHeaderTheDescriptorAndItsLength) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
  ncrssadr peer{};  // a connected pair needs no address
  ncrobcx b{};
  b.typ = "SOC";
  b.xpt = &sv[0];
  b.flg = NCROB_DATAGRAM | NCROB_AGREED;
  b.add = {sizeof peer, &peer};
  ncroscx *scx = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &scx, nullptr, &b), 0u);
  // One call message in the buffer.
  scx->ses->mode = NCRS_WRITE;
  ncropid pid{nullptr, 1, 6, 0, 0, 0, {0, nullptr}};
  ncromsg msg{NCROM_CALL, NCROMF_FIXED, {0, NCRO_TID_UNKNOWN}, &pid};
  ASSERT_EQ(ncroxhdr(scx->fmt, &msg, 1, nullptr), 0u);
  const int64_t body = scx->ses->operations->getpos(scx->ses);
  ASSERT_EQ(ncroxfls(scx, nullptr), 0u);
  EXPECT_EQ(scx->ses->mode, static_cast<uint32_t>(NCRS_READ));
  uint8_t buf[9000];
  struct pollfd p = {sv[1], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  const ssize_t n = recv(sv[1], buf, sizeof buf, 0);
  const bytes d = native_descriptor();
  ASSERT_EQ(static_cast<size_t>(n), body + 6 + d.size() + 1);
  EXPECT_EQ(bytes(buf, buf + 6), (bytes{2, 8, 0, 0, 0x00, 0x04}));
  EXPECT_EQ(bytes(buf + body, buf + n),
            cat({{NCROM_DGEND, 0, 0, 0, 0, 0}, d, {static_cast<uint8_t>(d.size())}}));
  EXPECT_EQ(ncrodsc(scx), 0u);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace
