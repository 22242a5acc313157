// Sizing a described query's receive and prefetch buffers.
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/execute/column_setup.h"

namespace {

using callif::Env;

// Holds a statement handle with hand-made column descriptions, so the tests can call the sizing
// routines directly, without an execute. Each test sets the statement's inputs, makes the call and
// reads the results back from the statement's fields.
struct Query {
  Env e;
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  std::vector<udsdef> uds;
  explicit Query(std::initializer_list<std::pair<uint8_t, uint32_t>> columns) {
    for (const auto &c : columns) {
      udsdef u{};
      u.udsoac.oacdty = c.first;
      u.udsoac.oacmxl = c.second;
      uds.push_back(u);
    }
    // Taken only after the last push_back, since a growing vector moves its elements.
    stm->uds_kpdStm = uds.data();
    stm->numCols_kpdStm = static_cast<uint32_t>(uds.size());
  }
  // The vector owns the descriptions and is destroyed before the environment, so the handle must
  // not keep pointing at them.
  ~Query() { stm->uds_kpdStm = nullptr; }
};

TEST(ColumnSetup, ClientRowAndColumnSizes) {
  // VARCHAR2(10), ROWID and a cursor: the cursor column holds this host's
  // cursor description, and the row id and the description get room to
  // be aligned (3 bytes each with 4-byte alignment).
  Query q({{1, 10}, {11, 10}, {102, 0}});
  ASSERT_EQ(kpuexMaxColRowsize(q.stm), 0);
  const uint32_t cursor = sizeof(kpdcwd);
  EXPECT_EQ(q.stm->clientRowsize_kpdStm, 10 + 10 + cursor + (alignof(riddef) - 1) + (alignof(kpdcwd) - 1));
  EXPECT_EQ(q.stm->maxColSize_kpdStm, cursor);
  // With 4-byte pointers the description takes 24 bytes: 10 + 10 + 24 + 3 + 3 = 50.
  if (sizeof(void *) == 4) {
    EXPECT_EQ(q.stm->clientRowsize_kpdStm, 50u);
  }
  EXPECT_EQ(kpuegcl_getClientLen(102, 7), cursor);
  EXPECT_EQ(kpuegcl_getClientLen(1, 7), 7u);
}

TEST(ColumnSetup, OnlyLongColumns) {
  Query q({{8, 0}, {8, 0}});
  ASSERT_EQ(kpuexMaxColRowsize(q.stm), 0);
  EXPECT_EQ(q.stm->maxColSize_kpdStm, 4u);
  EXPECT_EQ(q.stm->tempSize_kpdStm, 4u);
  EXPECT_EQ(q.stm->intermSize_kpdStm, 172u);
  ASSERT_NE(q.stm->tempBuf_kpdStm, nullptr);
  // Buffers never shrink.
  Query wide({{1, 500}});
  ASSERT_EQ(kpuexMaxColRowsize(wide.stm), 0);
  EXPECT_EQ(wide.stm->intermSize_kpdStm, 1000u);
  // The narrower column needs less, yet the 500 bytes from the first sizing must stay.
  wide.uds[0].udsoac.oacmxl = 10;
  ASSERT_EQ(kpuexMaxColRowsize(wide.stm), 0);
  EXPECT_EQ(wide.stm->tempSize_kpdStm, 500u);
}

TEST(ColumnSetup, PrefetchRows) {
  // The smaller bound wins: 1000 bytes / 50 per row = 20 rows, cut to 10 by a limit of 10. A zero
  // limit or zero memory sets no bound, but a zero row size gives no rows.
  struct Case {
    uint32_t rowlimit, memory, rowsize, options, rows;
  } cases[] = {
      {100, 1000, 50, 0, 20}, {100, 0, 50, 0, 100}, {100, 1000, 0, 0, 0},
      {10, 1000, 50, 0, 10},  {0, 1000, 50, 0, 20}, {100, 1000, 50, KPUEX_NOPREFETCH, 0},
      {1, 0, 50, 0, 1},
  };
  Query q({{1, 10}});
  for (const Case &c : cases) {
    q.stm->TopRowCountPreFch_kpdStm = c.rowlimit;
    q.stm->TopSzPreFch_kpdStm = c.memory;
    q.stm->rowsiz_kpdStm = c.rowsize;
    q.stm->V7StmtHndl_kpdStm.kpucxflg = c.options;
    EXPECT_EQ(kpuexPrefetchRows(q.stm), c.rows) << c.rowlimit << " " << c.memory << " " << c.rowsize;
  }
}

TEST(ColumnSetup, PrefetchBufferIsCapped) {
  Query q({{1, 400}});
  // 100 rows of 400 bytes make 40000, more than the 32767 one chunk may hold.
  q.stm->prefRows_kpdStm = 100;
  q.stm->clientRowsize_kpdStm = 400;
  ASSERT_EQ(kpuexAllocPrefBuf(q.stm), 0);
  EXPECT_EQ(q.stm->prefBufLen_kpdStm, 40000u);
  EXPECT_EQ(q.stm->prefChunkLen_kpdStm, 32767u);
  ASSERT_NE(q.stm->newbfp_kpdStm, nullptr);
  EXPECT_EQ(q.stm->newbfp_kpdStm[0], 0);
  // The last byte of the capped chunk.
  EXPECT_EQ(q.stm->newbfp_kpdStm[32766], 0);

  // Run on the same statement, so that a buffer exists to be dropped.
  q.stm->prefRows_kpdStm = 0;
  ASSERT_EQ(kpuexAllocPrefBuf(q.stm), 0);
  EXPECT_EQ(q.stm->newbfp_kpdStm, nullptr);
  EXPECT_EQ(q.stm->prefChunkLen_kpdStm, 0u);
}

}  // namespace
