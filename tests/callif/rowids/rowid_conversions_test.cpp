// Row id descriptor conversions: the packed form in the descriptor's own
// buffer, and reading packed and restricted forms back.
#include "callif/rowids/rowid_conversions.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "callif/callif_fixture.h"

namespace {

using callif::Env;
using callif::gh;

// A row id descriptor together with the environment it is allocated under. The destructor body
// frees the descriptor before the member e is destroyed, so the environment outlives it.
struct RowidDesc {
  Env e;
  kpdRdd *rdd = nullptr;
  RowidDesc() {
    void *d = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(kpugdesc(gh(e.env), &d, KPU_DTYPE_ROWID, 0, nullptr), 0);
    rdd = static_cast<kpdRdd *>(d);
  }
  ~RowidDesc() { kpufdesc(rdd, KPU_DTYPE_ROWID); }
};

TEST(RowidConversions, PackedFormLivesInOneBufferAllocatedOnce) {
  RowidDesc d;
  d.rdd->rid_kpdRdd.ridtid.tidrba = 0x1234;  // data object number
  d.rdd->rid_kpdRdd.ridtid.tidpid = 5;
  d.rdd->rid_kpdRdd.ridrba = 0x10;
  d.rdd->rid_kpdRdd.ridsqn = 2;
  uint8_t *first = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(kpurid2ub1(d.rdd, &first, &len), 0);
  // One kind byte, four length bytes and 18 characters of text: 1 + 4 + 18 = 23.
  EXPECT_EQ(len, 23u);
  EXPECT_EQ(d.rdd->len, 23u);
  EXPECT_EQ(first[0], 1);  // extended: a data object number is set
  EXPECT_EQ(d.rdd->version, 1u);
  const uint8_t want_len[4] = {0, 0, 0, 23};
  EXPECT_EQ(memcmp(first + 1, want_len, 4), 0);
  // Base-64 digits, A being 0, in fields of 6, 3, 6 and 3 for object, file, block and row. 0x1234
  // is 1*4096 + 8*64 + 52, hence AAABI0; block 0x10 is 16, hence AAAAAQ.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(first) + 5, 18), "AAABI0AAFAAAAAQAAC");
  // Measured after the first conversion, so the buffer it allocated is already counted.
  const uint32_t bytes = callif::env_heap_bytes(d.e.env, d.e.err);

  // A restricted row id is written into the same buffer, with no new block.
  d.rdd->rid_kpdRdd.ridtid.tidrba = 0;
  uint8_t *second = nullptr;
  ASSERT_EQ(kpurid2ub1(d.rdd, &second, &len), 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(callif::env_heap_bytes(d.e.env, d.e.err), bytes);
  EXPECT_EQ(second[0], 0);
  EXPECT_EQ(d.rdd->version, 0u);
  // Block, row and file in hex, 8 + 1 + 4 + 1 + 4 characters, so this form also fills 18.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(second) + 5, 18), "00000010.0002.0005");
}

TEST(RowidConversions, PackedFormReadsBack) {
  RowidDesc a, b;
  a.rdd->rid_kpdRdd.ridtid.tidrba = 77;
  a.rdd->rid_kpdRdd.ridtid.tidpid = 3;
  a.rdd->rid_kpdRdd.ridrba = 4096;
  a.rdd->rid_kpdRdd.ridsqn = 9;
  uint8_t *bytes = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(kpurid2ub1(a.rdd, &bytes, &len), 0);
  ASSERT_EQ(kpuub12rid(bytes, 0, b.rdd), 0);
  EXPECT_EQ(b.rdd->rid_kpdRdd.ridtid.tidrba, 77u);
  EXPECT_EQ(b.rdd->rid_kpdRdd.ridtid.tidpid, 3u);
  EXPECT_EQ(b.rdd->rid_kpdRdd.ridrba, 4096u);
  EXPECT_EQ(b.rdd->rid_kpdRdd.ridsqn, 9u);
  EXPECT_EQ(b.rdd->len, 23u);
  EXPECT_EQ(b.rdd->version, 1u);

  // The damage is done to a copy, since bytes points at the descriptor's own buffer. Copying again
  // before the second case leaves just one fault in each.
  uint8_t bad[23];
  memcpy(bad, bytes, sizeof bad);
  bad[0] = 2;  // no such kind
  EXPECT_EQ(kpuub12rid(bad, 0, b.rdd), -1);
  memcpy(bad, bytes, sizeof bad);
  bad[10] = '*';  // outside the alphabet
  EXPECT_EQ(kpuub12rid(bad, 0, b.rdd), -1);
}

TEST(RowidConversions, RestrictedTextIsReadOrLeavesTheRowIdCleared) {
  struct Case {
    const char *text;
    int32_t rc;
    uint32_t block, row, file;
  };
  // The nine-digit case is still 18 characters long; its first dot is merely one place late.
  const Case cases[] = {
      {"0000A0B1.00FF.0007", 0, 0xA0B1, 0xFF, 7},
      {"0000a0b1.00ff.0007", 0, 0xA0B1, 0xFF, 7},
      {"0000A0G1.00FF.0007", -1, 0, 0, 0},
      {"0000A0B1.00FF:0007", -1, 0, 0, 0},
      {"123456789.0FF.0007", -1, 0, 0, 0},  // nine block digits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    RowidDesc d;
    // Nonzero values beforehand, so that the zeros expected after a failure prove the fields were
    // cleared.
    d.rdd->rid_kpdRdd.ridtid.tidrba = 99;
    d.rdd->rid_kpdRdd.ridtid.tidpid = 99;
    d.rdd->rid_kpdRdd.ridrba = 99;
    d.rdd->rid_kpdRdd.ridsqn = 99;
    EXPECT_EQ(kpuv7ub12rid(c.text, d.rdd), c.rc);
    // Zero even on success, as restricted text carries no data object number.
    EXPECT_EQ(d.rdd->rid_kpdRdd.ridtid.tidrba, 0u);
    EXPECT_EQ(d.rdd->rid_kpdRdd.ridrba, c.block);
    EXPECT_EQ(d.rdd->rid_kpdRdd.ridsqn, c.row);
    EXPECT_EQ(d.rdd->rid_kpdRdd.ridtid.tidpid, c.file);
  }
}

}  // namespace
