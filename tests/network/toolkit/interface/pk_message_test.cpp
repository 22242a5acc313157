// The public-key message as read from outside bytes: magic words, header
// length, recipients and body, and what happens when any of them is wrong.
#include <gtest/gtest.h>

#include "network/toolkit/interface/buffer_blocks.h"
#include "network/toolkit/interface/pk_message.h"
#include "network/toolkit/toolkit_support.h"

namespace {

using nztest::Bytes;
using nztest::cat;

// Gives the low width bytes of v, highest first: be(0x0506, 2) is 05 06. Higher bytes are dropped
// without notice, and width may be at most 4, because a 32-bit value cannot be shifted by 32 or
// more.
Bytes be(uint32_t v, int width) {
  Bytes out;
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// A message with the recipients' key copies and the body; the header
// length as a writer computes it unless given.
Bytes message(const std::vector<Bytes> &keys, const Bytes &body, int hdrlen = -1) {
  Bytes entries;
  uint32_t extra = 0;
  for (const Bytes &k : keys) {
    // Each entry is a 2-byte tag of 0, a 4-byte length and the key bytes, so it costs 6 bytes more
    // than its key.
    entries = cat({entries, be(0, 2), be(static_cast<uint32_t>(k.size()), 4), k});
    extra += static_cast<uint32_t>(k.size());
  }
  // One key of 8 bytes gives 8 + 6 + 22 = 36. The body is not counted. A given hdrlen replaces
  // only the number written, so a test can make it contradict the real layout.
  const uint32_t len = hdrlen >= 0 ? static_cast<uint32_t>(hdrlen)
                                   : extra + 6 * static_cast<uint32_t>(keys.size()) + 22;
  return cat({be(NZTK_MAGIC, 4), be(len, 2), be(0x01020304, 4), be(0x0506, 2), be(0x0708, 2),
              be(static_cast<uint32_t>(keys.size()), 4), entries, be(NZTK_MAGIC, 4), body});
}

// As every read goes through a tracked context, TearDown also checks that successful reads were
// freed and that refused ones left no block behind.
class PkMessage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(k.c.status, NZERROR_OK); before = k.t.live.size(); }
  void TearDown() override { EXPECT_EQ(k.t.live.size(), before); }
  nzerror read(const Bytes &b, nztkmsg *m) {
    return nztkgm_get_message(k.c.ctx, b.data(), static_cast<uint32_t>(b.size()), m);
  }
  nztest::TrackedContext k;
  size_t before = 0;
};

TEST_F(PkMessage, RecipientsAndBodyAreReadBack) {
  const Bytes body{'h', 'i', '!'};
  nztkmsg m{};
  // No recipient: 22 bytes of header, then the body.
  const Bytes none = message({}, body);
  ASSERT_EQ(none.size(), 25u);
  ASSERT_EQ(read(none, &m), NZERROR_OK);
  EXPECT_EQ(m.count_nztkmsg, 0u);
  EXPECT_EQ(m.word_nztkmsg, 0x01020304u);
  EXPECT_EQ(m.half1_nztkmsg, 0x0506);
  EXPECT_EQ(m.half2_nztkmsg, 0x0708);
  EXPECT_EQ(Bytes(m.body_nztkmsg, m.body_nztkmsg + m.bodylen_nztkmsg), body);
  nztkfm_free_message(k.c.ctx, &m);

  // The header is 67 + 2 * 6 + 22 = 101 bytes, followed by 3 bytes of body.
  const Bytes two = message({Bytes(64, 0xaa), Bytes{1, 2, 3}}, body);
  ASSERT_EQ(read(two, &m), NZERROR_OK);
  ASSERT_EQ(m.count_nztkmsg, 2u);
  EXPECT_EQ(Bytes(m.recipients_nztkmsg[0].bytes_nztkrcpt,
                  m.recipients_nztkmsg[0].bytes_nztkrcpt + m.recipients_nztkmsg[0].len_nztkrcpt),
            Bytes(64, 0xaa));
  EXPECT_EQ(m.recipients_nztkmsg[1].len_nztkrcpt, 3u);
  // The body is not copied: the pointer leads into the input, which must therefore outlive the
  // message.
  EXPECT_EQ(m.body_nztkmsg, two.data() + two.size() - 3);
  nztkfm_free_message(k.c.ctx, &m);
  EXPECT_EQ(m.recipients_nztkmsg, nullptr);
}

TEST_F(PkMessage, WrongMagicCutHeadersAndOverlongEntriesAreRefused) {
  // This message has 37 bytes: the entry starts at offset 18, the second magic word at 32 and the
  // one body byte is at 36.
  const Bytes good = message({Bytes(8, 0x11)}, Bytes{9});
  Bytes badmagic = good;
  badmagic[0] = 0xFF;
  Bytes badsecond = good;
  badsecond[good.size() - 2] ^= 1;  // the second magic ends two bytes before the body's end
  Bytes runs_past = good;
  // The entry's length lies at offsets 20 to 23, so this sets its low byte. The entry would then
  // end at 24 + 60 = 84, far beyond the header's 36.
  runs_past[20 + 3] = 60;  // the entry's length runs past the header
  const struct {
    const char *what;
    Bytes data;
    nzerror want;
  } cases[] = {
      {"first magic", badmagic, NZERROR_TK_BAD_MAGIC_NUMBER},
      {"only three bytes", Bytes(good.begin(), good.begin() + 3), NZERROR_TK_BAD_MAGIC_NUMBER},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 30), NZERROR_TK_BAD_HEADER_LENGTH},
      {"header length under the least", message({}, {}, 21), NZERROR_TK_BAD_HEADER_LENGTH},
      {"second magic", badsecond, NZERROR_TK_BAD_MAGIC_NUMBER},
      {"entry past the header", runs_past, NZERROR_TK_BAD_HEADER_LENGTH},
      {"count past the header", message({Bytes(8, 0x11)}, {}, 27), NZERROR_TK_BAD_HEADER_LENGTH},
  };
  // Input too short for the magic word counts as bad magic, not as a bad length. In the last case
  // a header length of 27 leaves 27 - 22 = 5 bytes for entries, one fewer than the head of a
  // single entry needs.
  for (const auto &tc : cases) {
    nztkmsg m{};
    // The count starts at a wrong value so that the zero expected after a refusal must have been
    // written by the call.
    m.count_nztkmsg = 99;
    EXPECT_EQ(read(tc.data, &m), tc.want) << tc.what;
    EXPECT_EQ(m.recipients_nztkmsg, nullptr) << tc.what;
    EXPECT_EQ(m.count_nztkmsg, 0u) << tc.what;
  }
}

TEST_F(PkMessage, NumbersAndEngineStates) {
  uint8_t buf[8] = {};
  // The returned pointer is just past the bytes written, so calls can be chained. A width of 3 is
  // not supported: storing writes nothing and returns the same pointer, and reading gives 0, which
  // looks the same as a stored zero.
  uint8_t *p = nztksn_store_number(k.c.ctx, buf, 0x0A0B0C0D, 4);
  p = nztksn_store_number(k.c.ctx, p, 0xBEEF, 2);
  EXPECT_EQ(nztksn_store_number(k.c.ctx, p, 7, 3), p);
  EXPECT_EQ(Bytes(buf, p), (Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0xBE, 0xEF}));
  EXPECT_EQ(nztkgn_get_number(k.c.ctx, buf, 4), 0x0A0B0C0Du);
  EXPECT_EQ(nztkgn_get_number(k.c.ctx, buf + 4, 2), 0xBEEFu);
  EXPECT_EQ(nztkgn_get_number(k.c.ctx, buf, 3), 0u);
  // Only the three named states pass; the numbers 0 and 4 are refused.
  const struct {
    uint32_t state;
    nzerror want;
  } states[] = {{0, NZERROR_TK_CE_STATE}, {NZTTCES_CONTINUE, NZERROR_OK}, {NZTTCES_END, NZERROR_OK},
                {NZTTCES_RESET, NZERROR_OK}, {4, NZERROR_TK_CE_STATE}};
  for (const auto &s : states)
    EXPECT_EQ(nztkves_validate_engine_state(k.c.ctx, s.state), s.want) << s.state;
}

}  // namespace
