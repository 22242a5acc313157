// Resumable stream transfers: a handler that moves only part of a request
// makes the primitive return 1 and, on the repeated call, ask only for the
// rest; the result is the same as one whole transfer.
#include <gtest/gtest.h>
#include <string.h>

#include <utility>
#include <vector>

#include "objects/pickler/convert/stream_primitives.h"
#include "objects/pickler/image/image_construction.h"

namespace {

// A byte space whose handler moves at most `cap` bytes a call (0: all) and
// records every request.
struct Stream {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);
  uint32_t cap = 0;
  std::vector<std::pair<uint32_t, uint32_t>> asks;  // offset, length
};

uint32_t take(Stream* s, uint32_t off, uint32_t len) {
  s->asks.emplace_back(off, len);
  return s->cap != 0 && len > s->cap ? s->cap : len;
}
int32_t s_read(void* ctx, uint32_t off, void* dst, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Stream*>(ctx);
  const uint32_t n = take(s, off, len);
  memcpy(dst, s->bytes.data() + off, n);
  *moved = n;
  return n == len ? 0 : 1;
}
int32_t s_write(void* ctx, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  auto* s = static_cast<Stream*>(ctx);
  const uint32_t n = take(s, off, len);
  memcpy(s->bytes.data() + off, src, n);
  *moved = n;
  return n == len ? 0 : 1;
}
void s_move(void*, uint32_t, uint32_t, uint32_t) {}
void s_clear(void*, uint32_t, uint32_t) {}
void s_copy(void*, uint32_t, void*, uint32_t, uint32_t) {}
const kopmihdl kStreamHandler = {s_read, s_write, s_move, s_clear, s_copy};

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&rs, 0, sizeof rs);
    rs.mhdl_koper = &kStreamHandler;
    rs.imag_koper.imgu_koperu = &stream;
    for (size_t i = 0; i < stream.bytes.size(); ++i) stream.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  }
  // Repeats a call while it returns 1; returns how many calls returned 1.
  template <typename F>
  int repeat(F call) {
    int partial = 0;
    while (call() == 1) {
      ++partial;
      if (partial > 100) break;
    }
    return partial;
  }
  koper rs;
  Stream stream;
};

TEST_F(StreamTest, ReadAfterThreeOfEightAsksForTheRemainingFiveAtOffsetPlusThree) {
  rs.sbas_koper = 10;
  rs.iptr_koper = 4;
  stream.cap = 3;
  uint8_t buf[8] = {};
  ASSERT_EQ(kopscread(&rs, buf, 8), 1);
  EXPECT_EQ(rs.nbrw_koper, 3u);
  EXPECT_EQ(rs.iptr_koper, 4u) << "the position moves only when the read is done";
  stream.cap = 0;
  ASSERT_EQ(kopscread(&rs, buf, 8), 0);
  ASSERT_EQ(stream.asks.size(), 2u);
  EXPECT_EQ(stream.asks[0], std::make_pair(14u, 8u));
  EXPECT_EQ(stream.asks[1], std::make_pair(17u, 5u));
  EXPECT_EQ(rs.nbrw_koper, 0u);
  EXPECT_EQ(rs.iptr_koper, 12u);
  EXPECT_EQ(memcmp(buf, stream.bytes.data() + 14, 8), 0);
}

TEST_F(StreamTest, OneByteAtATimeReadsWhatAWholeReadDoes) {
  stream.cap = 1;
  rs.iptr_koper = 2;
  uint8_t buf[8] = {};
  EXPECT_EQ(repeat([&] { return kopscread(&rs, buf, 8); }), 7);
  EXPECT_EQ(stream.asks.size(), 8u);
  EXPECT_EQ(memcmp(buf, stream.bytes.data() + 2, 8), 0);
  EXPECT_EQ(rs.iptr_koper, 10u);
  EXPECT_EQ(rs.nbrw_koper, 0u);
}

TEST_F(StreamTest, EmptyReadReturnsAtOnce) {
  uint8_t buf[1] = {0x5A};
  EXPECT_EQ(kopscread(&rs, buf, 0), 0);
  EXPECT_TRUE(stream.asks.empty());
  EXPECT_EQ(buf[0], 0x5A);
  EXPECT_EQ(rs.iptr_koper, 0u);
}

TEST_F(StreamTest, WriteGoesToItsOffsetAndLeavesThePosition) {
  // Writing is pickling's: the image is the caller's variable holding the
  // handler's context.
  void* image = &stream;
  rs.imag_koper.imgp_koperu = &image;
  rs.iptr_koper = 7;
  stream.cap = 2;
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(repeat([&] { return kopscwrite(&rs, 20, data, 5); }), 2);
  ASSERT_EQ(stream.asks.size(), 3u);
  EXPECT_EQ(stream.asks[1], std::make_pair(22u, 3u));
  EXPECT_EQ(stream.asks[2], std::make_pair(24u, 1u));
  EXPECT_EQ(memcmp(stream.bytes.data() + 20, data, 5), 0);
  EXPECT_EQ(rs.iptr_koper, 7u);
  EXPECT_EQ(rs.nbrw_koper, 0u);
}

TEST_F(StreamTest, WordsAreBigEndianAndSurviveOneByteTransfers) {
  const uint8_t img[] = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x01};
  memcpy(stream.bytes.data() + 3, img, sizeof img);
  rs.sbas_koper = 3;
  for (uint32_t cap : {0u, 1u}) {
    SCOPED_TRACE(cap);
    stream.cap = cap;
    rs.iptr_koper = 0;
    // The words live in storage that survives between the calls.
    uint32_t w2 = 0, w4 = 0;
    int32_t s4 = 0;
    EXPECT_EQ(repeat([&] { return kopsc2read(&rs, &w2); }), cap == 1 ? 1 : 0);
    EXPECT_EQ(w2, 65534u);
    EXPECT_EQ(rs.iptr_koper, 2u);
    EXPECT_EQ(repeat([&] { return kopscsb4read(&rs, &s4); }), cap == 1 ? 3 : 0);
    EXPECT_EQ(s4, -2);
    EXPECT_EQ(rs.iptr_koper, 6u);
    EXPECT_EQ(repeat([&] { return kopsc4read(&rs, &w4); }), cap == 1 ? 3 : 0);
    EXPECT_EQ(w4, 0x80000001u);
    EXPECT_EQ(rs.iptr_koper, 10u);
    EXPECT_EQ(rs.nbrw_koper, 0u);
  }
}

}  // namespace
