// Images across the connection: a header and one long raw value whose
// pieces are the buffers a stream hands out, read back into the buffers
// another stream hands out or dropped, in runs the transport may stop.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "twotask/callbacks/image_transfer.h"
#include "twotask/twotask_pair.h"

namespace {

// A send stream over a list of buffers: -1 while more follow, 0 for the
// last; or an error at a chosen buffer.
struct Pieces {
  std::vector<std::vector<uint8_t>> bufs;
  size_t at = 0;
  int32_t fail_at = -1;
  int32_t fail_with = 0;
};

int32_t pieces_next(void *stream, kpctoh *, uint8_t **buf, uint32_t *len) {
  auto *p = static_cast<Pieces *>(stream);
  if (static_cast<int32_t>(p->at) == p->fail_at) return p->fail_with;
  auto &b = p->bufs[p->at++];
  *buf = b.data();
  *len = static_cast<uint32_t>(b.size());
  return p->at < p->bufs.size() ? KPCTO_MORE : KPCTO_LAST;
}

const kpctocbk kPiecesCb = {nullptr, pieces_next, nullptr};

// A receive stream that hands out buffers of a fixed size and keeps what
// they received; or declines.
struct Sink {
  uint32_t step = 4;
  bool decline = false;
  std::vector<std::vector<uint8_t>> bufs;
  int begins = 0, nexts = 0, ends = 0;
  std::vector<uint8_t> all() const {
    std::vector<uint8_t> out;
    for (const auto &b : bufs) out.insert(out.end(), b.begin(), b.end());
    return out;
  }
};

int32_t sink_give(Sink *s, uint8_t **buf, uint32_t *len) {
  s->bufs.emplace_back(s->step);
  s->bufs.back().reserve(s->step);
  *buf = s->bufs.back().data();
  *len = s->step;
  return 0;
}

int32_t sink_begin(void *stream, kpctoh *, uint8_t **buf, uint32_t *len) {
  auto *s = static_cast<Sink *>(stream);
  ++s->begins;
  if (s->decline) return KPCTO_DECLINE;
  s->bufs.reserve(4096);  // buffers handed out stay where they are
  return sink_give(s, buf, len);
}

int32_t sink_next(void *stream, kpctoh *, uint8_t **buf, uint32_t *len) {
  auto *s = static_cast<Sink *>(stream);
  ++s->nexts;
  return sink_give(s, buf, len);
}

int32_t sink_end(void *stream, kpctoh *) {
  ++static_cast<Sink *>(stream)->ends;
  return 0;
}

const kpctocbk kSinkCb = {sink_begin, sink_next, sink_end};

kpctoh Header(uint32_t len) {
  kpctoh h = {};
  h.flgs_kpctoh = 1;
  h.vsn_kpctoh = 3;
  h.len_kpctoh = len;
  return h;
}

// The bytes a header alone puts on the wire.
std::vector<uint8_t> HeaderWire(uint32_t len) {
  TwoTaskPair p(4096, 4096, 5);
  kpctoh h = Header(len);
  EXPECT_EQ(0, ttcmove(p.A(), &h, sizeof h, 138, TTC_SEND, nullptr));
  return p.wire();
}

// The wire after the header.
std::vector<uint8_t> Image(TwoTaskPair &p, uint32_t len) {
  const std::vector<uint8_t> all = p.wire();
  const size_t h = HeaderWire(len).size();
  EXPECT_EQ(HeaderWire(len), Slice(all, 0, h));
  return Slice(all, h, all.size());
}

TEST(ImageTransfer, AnEmptyImageSendsOnlyTheHeader) {
  TwoTaskPair p(4096, 4096, 5);
  kpctoh h = Header(0);
  Pieces never;
  never.fail_at = 0;
  never.fail_with = 99;  // the stream is not asked
  ASSERT_EQ(0, kpctos(p.A(), &h, &never, &kPiecesCb));
  EXPECT_EQ(HeaderWire(0), p.wire());
  // The receiver reads the header and asks its stream nothing.
  Sink s;
  kpctoh got = {};
  ASSERT_EQ(0, kpctor(p.B(), &got, &s, &kSinkCb));
  EXPECT_EQ(0u, got.len_kpctoh);
  EXPECT_EQ(3, got.vsn_kpctoh);
  EXPECT_EQ(0, s.begins + s.nexts + s.ends);
}

// The piece words -1, -2, -3 make three buffers one long raw value; a
// single buffer goes whole (word 0), in the long form when it is long.
TEST(ImageTransfer, PiecesOfTheStreamMakeOneValue) {
  const struct {
    std::vector<std::vector<uint8_t>> bufs;
    std::vector<uint8_t> image;
  } cases[] = {
      {{Seq(3, 1), Seq(2, 9), Seq(1, 20)}, B({254, 3, 1, 2, 3, 2, 9, 10, 1, 20, 0})},
      {{Seq(5, 1)}, B({5, 1, 2, 3, 4, 5})},
      {{Seq(300, 0)}, Cat({B({254, 255}), Seq(255, 0), B({45}), Seq(45, 255), B({0})})},
      {{Seq(2, 1), {}}, B({254, 2, 1, 2, 0})},
  };
  for (const auto &c : cases) {
    uint32_t total = 0;
    for (const auto &b : c.bufs) total += static_cast<uint32_t>(b.size());
    TwoTaskPair p(4096, 4096, 5);
    Pieces src;
    src.bufs = c.bufs;
    kpctoh h = Header(total);
    ASSERT_EQ(0, kpctos(p.A(), &h, &src, &kPiecesCb));
    EXPECT_EQ(c.image, Image(p, total)) << total;
  }
}

TEST(ImageTransfer, PlainBufferGoesInOnePiece) {
  TwoTaskPair p(4096, 4096, 5);
  std::vector<uint8_t> v = Seq(7, 40);
  kpctoh h = Header(7);
  ASSERT_EQ(0, kpctos(p.A(), &h, v.data(), &kpctobufcb));
  EXPECT_EQ(Cat({B({7}), v}), Image(p, 7));
}

TEST(ImageTransfer, AStreamErrorIsReturnedAndTheFrameReleased) {
  TwoTaskPair p(4096, 4096, 5);
  Pieces src;
  src.bufs = {Seq(3), Seq(3)};
  src.fail_at = 1;
  src.fail_with = 21000;
  kpctoh h = Header(6);
  ttsdef *top = p.A()->hsttts;
  EXPECT_EQ(21000, kpctos(p.A(), &h, &src, &kPiecesCb));
  EXPECT_EQ(top, p.A()->hsttts);
  // A result that is neither a piece nor an error number is refused.
  TwoTaskPair q(4096, 4096, 5);
  Pieces odd;
  odd.bufs = {Seq(3)};
  odd.fail_at = 0;
  odd.fail_with = -7;
  EXPECT_EQ(KPCTO_E_STREAM, kpctos(q.A(), &h, &odd, &kPiecesCb));
}

TEST(ImageTransfer, ReceivedIntoTheBuffersTheStreamHandsOut) {
  for (uint32_t step : {1u, 4u, 255u, 256u, 1000u}) {
    TwoTaskPair p(4096, 4096, 5);
    const std::vector<uint8_t> image = Seq(600, 3);
    Pieces src;
    src.bufs = {Slice(image, 0, 100), Slice(image, 100, 400), Slice(image, 500, 100)};
    kpctoh h = Header(600);
    ASSERT_EQ(0, kpctos(p.A(), &h, &src, &kPiecesCb));
    ttcpeer_flush(p.A());
    Sink s;
    s.step = step;
    kpctoh got = {};
    ASSERT_EQ(0, kpctor(p.B(), &got, &s, &kSinkCb)) << step;
    EXPECT_EQ(600u, got.len_kpctoh);
    EXPECT_EQ(image, Slice(s.all(), 0, 600)) << step;
    EXPECT_EQ(1, s.begins);
    EXPECT_EQ(1, s.ends);
    EXPECT_EQ(0u, ttcrcvready(p.B()));
  }
}

// A stream that declines takes nothing; the image is read and dropped,
// and what follows it is read as usual.
TEST(ImageTransfer, ADeclinedImageIsReadAndDropped) {
  TwoTaskPair p(4096, 4096, 5);
  std::vector<uint8_t> image = Seq(1000, 1);
  kpctoh h = Header(1000);
  ASSERT_EQ(0, kpctos(p.A(), &h, image.data(), &kpctobufcb));
  uint8_t after = 0x5A;
  ASSERT_EQ(0, ttcmove(p.A(), &after, 1, TTC_T_B1, TTC_SEND, nullptr));
  ttcpeer_flush(p.A());
  Sink s;
  s.decline = true;
  kpctoh got = {};
  ASSERT_EQ(0, kpctor(p.B(), &got, &s, &kSinkCb));
  EXPECT_EQ(1, s.begins);
  EXPECT_EQ(0, s.nexts);
  EXPECT_EQ(0, s.ends);
  uint8_t b = 0;
  ASSERT_EQ(0, ttcmove(p.B(), &b, 1, TTC_T_B1, TTC_RECEIVE, nullptr));
  EXPECT_EQ(0x5A, b);
}

// An image longer than its header said leaves the stream without room
// while the value goes on: refused, never looped on.
TEST(ImageTransfer, AStreamWithoutRoomWhileTheValueGoesOnIsRefused) {
  TwoTaskPair p(4096, 4096, 5);
  std::vector<uint8_t> image = Seq(40, 1);
  kpctoh h = Header(40);
  ASSERT_EQ(0, kpctos(p.A(), &h, image.data(), &kpctobufcb));
  ttcpeer_flush(p.A());
  kpctoh got = {};
  // Room for 10 bytes, then none.
  struct Ten {
    uint8_t b[10];
    int given = 0;
  } ten;
  const kpctocbk cb = {
      [](void *st, kpctoh *, uint8_t **buf, uint32_t *len) {
        auto *t = static_cast<Ten *>(st);
        *buf = t->b;
        *len = 10;
        ++t->given;
        return 0;
      },
      [](void *, kpctoh *, uint8_t **buf, uint32_t *len) {
        *buf = nullptr;
        *len = 0;
        return 0;
      },
      nullptr};
  EXPECT_EQ(KPCTO_E_STREAM, kpctor(p.B(), &got, &ten, &cb));
  EXPECT_EQ(1, ten.given);
}

// Runs the transport stops go on where they stopped: the wire and what
// arrives are those of a run that never stopped.
TEST(ImageTransfer, StoppedRunsGoOnWhereTheyStopped) {
  const std::vector<uint8_t> image = Seq(700, 9);
  std::vector<uint8_t> whole;
  {
    TwoTaskPair p(4096, 4096, 5);
    Pieces src;
    src.bufs = {Slice(image, 0, 300), Slice(image, 300, 400)};
    kpctoh h = Header(700);
    ASSERT_EQ(0, kpctos(p.A(), &h, &src, &kPiecesCb));
    whole = p.wire();
  }
  TwoTaskPair p(16, 4096, 5);
  Pieces src;
  src.bufs = {Slice(image, 0, 300), Slice(image, 300, 400)};
  kpctoh h = Header(700);
  int stops = 0;
  ASSERT_EQ(0, RunStopping(p, &stops, [&] { return kpctos(p.A(), &h, &src, &kPiecesCb); }));
  EXPECT_GT(stops, 10);
  EXPECT_EQ(whole, p.wire());

  // The other way: side b sends, side a receives in stopped runs.
  TwoTaskPair q(1, 4096, 5);
  Pieces back;
  back.bufs = {Slice(image, 0, 300), Slice(image, 300, 400)};
  kpctoh hb = Header(700);
  ASSERT_EQ(0, kpctos(q.B(), &hb, &back, &kPiecesCb));
  ttcpeer_flush(q.B());
  Sink s;
  s.step = 64;
  kpctoh got = {};
  ASSERT_EQ(0, RunStopping(q, &stops, [&] { return kpctor(q.A(), &got, &s, &kSinkCb); }));
  EXPECT_GT(stops, 10);
  EXPECT_EQ(image, Slice(s.all(), 0, 700));
  EXPECT_EQ(1, s.ends);
}

}  // namespace
