// The fetch of a version-8 connection (protocol level 5), over an
// in-memory link to a two-task peer that serves one table of text rows:
// rows prefetched with the execute are handed out without a round trip,
// the rest come with the all-in-one call in fetch mode; nulls and
// truncations follow the indicator and return-code rule; a dynamic define
// without callback stops the fetch where it resumes; a fetch of 0 rows
// cancels the cursor with the next call.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/peer_link_fixture.h"
#include "callif/cursors/cursor_cache.h"
#include "callif/defines/defines.h"
#include "callif/execute/statement_execute.h"
#include "callif/fetch/fetch.h"
#include "callif/statements/statements.h"
#include "ttcpeer/ttcpeer.h"

namespace fetchv8 {
namespace {

using callif::gh;

struct Fetch : callif::PeerLink {
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  ttcpeer_rows rows;

  // The server's character sets as the negotiation leaves them: text
  // arrives in the connection's own set.
  Fetch() : PeerLink(5) {
    ttclx *lx = hst_lx(host());
    lx->ttc8scst = 870;
    lx->ttc8sncst = 2000;
    // The calls carried with others, as the attach installs them.
    host()->hstpft = kpupft;
  }
  ~Fetch() { stop(); }

  static int32_t serve(ttcpeer_call *call, void *ctx) {
    return ttcpeer_rows_serve(call, static_cast<ttcpeer_rows *>(ctx));
  }
  void begin() { start(&Fetch::serve, &rows); }
  std::vector<ttcpeer_rows_seen> seen() {
    std::lock_guard<std::mutex> l(rows.mu);
    return rows.seen;
  }
  std::vector<int32_t> cancelled() {
    std::lock_guard<std::mutex> l(rows.mu);
    return rows.cancelled;
  }
  // Prepared and executed without iterations with `prefetch` rows waiting:
  // the first execute describes the query, the second brings the rows.
  void executed(uint32_t prefetch) {
    const char sql[] = "SELECT a FROM t";
    ASSERT_EQ(kpureq(stm, e.err, sql, sizeof sql - 1, 1, 0), 0);
    stm->TopRowCountPreFch_kpdStm = prefetch;
    ASSERT_EQ(exec(), KPU_SUCCESS) << e.error();
    if (prefetch != 0) {
      ASSERT_EQ(exec(), KPU_SUCCESS) << e.error();
    }
    ASSERT_EQ(stm->prefRows_kpdStm, prefetch);
  }
  int32_t exec() { return kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0); }
  int32_t fetch(uint32_t n) { return kpufch(stm, e.err, n, 0, 0); }
};

// A text define of `width` bytes a row for up to 16 rows.
struct Texts {
  static constexpr uint32_t kRows = 16;
  uint32_t width;
  std::vector<char> buf;
  uint16_t lens[kRows] = {};
  int16_t inds[kRows] = {};
  uint16_t rcs[kRows] = {};
  kpdDfn *dfn = nullptr;
  explicit Texts(uint32_t w) : width(w), buf(size_t{w} * kRows, '#') {}
  int32_t define(Fetch &f, bool ind, bool rc, uint32_t mode = 0) {
    return kpudfn(f.stm, &dfn, f.e.err, 1, buf.data(), static_cast<int32_t>(width), 1, ind ? inds : nullptr, lens,
                  rc ? rcs : nullptr, mode);
  }
  std::string at(uint32_t row) const { return std::string(&buf[size_t{row} * width], lens[row]); }
};

std::string numbered(uint32_t i) {
  char text[16];
  snprintf(text, sizeof text, "row%02u", i);
  return text;
}

TEST(FetchV8, PrefetchedRowsComeFirstAndTheRestFromTheServer) {
  Fetch f;
  ttcpeer_rows_numbered(&f.rows, 25, 8);
  f.begin();
  f.executed(20);
  // The second execute asked for the 20 rows it prefetched.
  ASSERT_EQ(f.seen().size(), 2u);
  EXPECT_EQ(f.seen()[1].asked, 20u);
  EXPECT_EQ(f.seen()[1].sent, 20u);
  Texts t(8);
  ASSERT_EQ(t.define(f, true, false), KPU_SUCCESS) << f.e.error();

  // 10 rows: all from the prefetch buffer, no round trip.
  ASSERT_EQ(f.fetch(10), KPU_SUCCESS) << f.e.error();
  EXPECT_EQ(f.seen().size(), 2u);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(t.at(i), numbered(i + 1)) << i;
    EXPECT_EQ(t.inds[i], 0) << i;
  }
  EXPECT_EQ(f.stm->rowCount_kpdStm, 10u);
  EXPECT_EQ(f.stm->prefOffset_kpdStm, 10u);

  // 15 rows: the 10 still prefetched, then 5 from the server in one
  // fetch-mode call that asks for them and a new prefetch.
  ASSERT_EQ(f.fetch(15), KPU_SUCCESS) << f.e.error();
  const std::vector<ttcpeer_rows_seen> seen = f.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].fcn, 94);
  EXPECT_EQ(seen[2].opt & (0x01u | 0x20u | 0x40u), 0x40u);
  EXPECT_EQ(seen[2].cursor, f.rows.cursor);
  EXPECT_EQ(seen[2].asked, 5u + 20u);
  EXPECT_EQ(seen[2].sent, 5u);
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(t.at(i), numbered(i + 11)) << i;
  EXPECT_EQ(f.stm->rowCount_kpdStm, 25u);

  // The server said the rows ended with them: no more round trips.
  EXPECT_EQ(f.fetch(5), KPU_NO_DATA);
  EXPECT_EQ(f.e.error(), 1403);
  EXPECT_EQ(f.seen().size(), 3u);
  EXPECT_EQ(f.stm->rowCount_kpdStm, 25u);
  EXPECT_TRUE(callif::handle_unlocked(gh(f.stm)));
  EXPECT_EQ(f.svc->stmhp_kpdSvc, nullptr);
}

TEST(FetchV8, FewerRowsThanThePrefetchBufferHolds) {
  Fetch f;
  ttcpeer_rows_numbered(&f.rows, 4, 8);
  f.begin();
  f.executed(20);
  Texts t(8);
  ASSERT_EQ(t.define(f, false, false), KPU_SUCCESS);
  // The execute saw the end after 4 rows: a fetch of 10 gets those 4 and
  // no data, without a round trip.
  EXPECT_EQ(f.fetch(10), KPU_NO_DATA);
  EXPECT_EQ(f.stm->rowCount_kpdStm, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t.at(i), numbered(i + 1)) << i;
  EXPECT_EQ(t.at(4), "");
  EXPECT_EQ(f.seen().size(), 2u);
}

TEST(FetchV8, TheEndOfTheRows) {
  struct Case {
    const char *name;
    uint32_t table;
    int32_t first;       // the fetch of 10
    uint32_t count;      // the row count after it
    size_t trips_after;  // calls the server saw after a second fetch
  } cases[] = {
      // 4 rows before the end: no data, 4 delivered; the next fetch asks
      // the server again.
      {"4 rows", 4, KPU_NO_DATA, 4, 3},
      // Exactly 10: all delivered with the end; the next fetch has no
      // data without a round trip.
      {"10 rows", 10, KPU_SUCCESS, 10, 2},
  };
  for (const Case &c : cases) {
    Fetch f;
    ttcpeer_rows_numbered(&f.rows, c.table, 8);
    f.begin();
    f.executed(0);
    Texts t(8);
    ASSERT_EQ(t.define(f, false, false), KPU_SUCCESS) << c.name;
    EXPECT_EQ(f.fetch(10), c.first) << c.name << ": " << f.e.error();
    if (c.first == KPU_NO_DATA) {
      EXPECT_EQ(f.e.error(), 1403) << c.name;
    }
    EXPECT_EQ(f.stm->rowCount_kpdStm, c.count) << c.name;
    for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(t.at(i), numbered(i + 1)) << c.name << " " << i;
    ASSERT_EQ(f.seen().size(), 2u) << c.name;
    EXPECT_EQ(f.seen()[1].asked, 10u) << c.name;
    EXPECT_EQ(f.fetch(10), KPU_NO_DATA) << c.name;
    EXPECT_EQ(f.seen().size(), c.trips_after) << c.name;
    EXPECT_EQ(f.stm->rowCount_kpdStm, c.count) << c.name;
  }
}

TEST(FetchV8, NullsAndTruncations) {
  const std::string twenty = "abcdefghijklmnopqrst";
  struct Case {
    const char *name;
    bool null;       // else the 20 characters
    bool ind, rc;    // the define's arrays
    int32_t result;
    int32_t error;   // in the error handle after it (0: none read)
    int16_t ind_after;
    uint16_t rc_after;
    uint16_t len_after;
  } cases[] = {
      {"null, no indicator", true, false, false, KPU_ERROR, 1405, 0, 0, 0},
      {"null, return codes, no indicator", true, false, true, KPU_ERROR, 1405, 0, 1405, 0},
      {"null with indicator", true, true, false, KPU_SUCCESS, 0, -1, 0, 0},
      {"cut, no return codes", false, true, false, KPU_ERROR, 1406, 20, 0, 10},
      {"cut, return codes", false, true, true, KPU_SUCCESS_WITH_INFO, 24345, 20, 1406, 10},
  };
  // Each case with the row prefetched and with the row from the server.
  for (const bool prefetched : {true, false}) {
    for (const Case &c : cases) {
      const std::string name = std::string(c.name) + (prefetched ? ", prefetched" : ", fetched");
      Fetch f;
      f.rows.widths = {20};
      f.rows.table = {{ttcpeer_cell{c.null, c.null ? "" : twenty}}};
      f.begin();
      f.executed(prefetched ? 1 : 0);
      Texts t(10);
      ASSERT_EQ(t.define(f, c.ind, c.rc), KPU_SUCCESS) << name;
      EXPECT_EQ(f.fetch(1), c.result) << name;
      if (c.error != 0) {
        EXPECT_EQ(f.e.error(), c.error) << name;
      }
      if (c.ind) {
        EXPECT_EQ(t.inds[0], c.ind_after) << name;
      }
      if (c.rc) {
        EXPECT_EQ(t.rcs[0], c.rc_after) << name;
      }
      EXPECT_EQ(t.lens[0], c.len_after) << name;
      if (!c.null) {
        EXPECT_EQ(std::string(t.buf.data(), 10), twenty.substr(0, 10)) << name;
      }
      // Two executes, or one execute and the fetch.
      EXPECT_EQ(f.seen().size(), 2u) << name;
    }
  }
}

TEST(FetchV8, AConversionErrorEndsTheCopyInTheReturnCode) {
  Fetch f;
  ttcpeer_rows_numbered(&f.rows, 2, 8);
  f.begin();
  f.executed(2);
  // A text column defined as an integer: "row01" is no number.
  int32_t numbers[2] = {7, 7};
  uint16_t rcs[2] = {};
  kpdDfn *d = nullptr;
  ASSERT_EQ(kpudfn(f.stm, &d, f.e.err, 1, numbers, 4, 3, nullptr, nullptr, rcs, 0), KPU_SUCCESS);
  EXPECT_EQ(f.fetch(2), KPU_ERROR);
  EXPECT_EQ(f.e.error(), KPUD_E_NUMBER);
  EXPECT_EQ(rcs[0], KPUD_E_NUMBER);
  EXPECT_EQ(numbers[1], 7);
  EXPECT_EQ(f.seen().size(), 2u);
  EXPECT_TRUE(callif::handle_unlocked(gh(f.stm)));
}

// A dynamic define's callback: one 8-byte buffer a row, the values kept.
struct Pieces {
  char buf[8] = {};
  uint32_t len = 0;
  int16_t ind = 0;
  std::vector<uint32_t> rows;
  std::vector<std::string> values;
  uint32_t asked_row = 0;
  static int32_t give(void *ctx, kpdDfn *, uint32_t row, void **bufpp, uint32_t **alenpp, uint8_t *piecep,
                      void **indpp, uint16_t **rcodepp) {
    auto *p = static_cast<Pieces *>(ctx);
    // What the last buffer received is the program's now.
    if (!p->rows.empty()) p->values.back().assign(p->buf, p->len);
    p->rows.push_back(row);
    p->values.emplace_back();
    p->len = sizeof p->buf;
    *bufpp = p->buf;
    *alenpp = &p->len;
    *piecep = 0;
    *indpp = &p->ind;
    *rcodepp = nullptr;
    return KPU_CALLBACK_DONE;
  }
};

// Rows prefetched with the execute (the copy stops at the row), and rows
// from the server (the fetch call waits in the middle of its first row).
TEST(FetchV8, ADynamicDefineWithoutCallbackStopsAndResumesAtTheSameRow) {
  for (const bool prefetched : {true, false}) {
    const char *name = prefetched ? "prefetched" : "fetched";
    Fetch f;
    ttcpeer_rows_numbered(&f.rows, 3, 8);
    f.begin();
    f.executed(prefetched ? 3 : 0);
    kpdDfn *d = nullptr;
    ASSERT_EQ(kpudfn(f.stm, &d, f.e.err, 1, nullptr, 8, 1, nullptr, nullptr, nullptr, KPUD_MODE_DYNAMIC),
              KPU_SUCCESS);
    // The first value waits for a buffer the program has no callback for.
    EXPECT_EQ(f.fetch(3), KPU_NEED_DATA) << name;
    EXPECT_EQ(f.svc->stmhp_kpdSvc, f.stm) << name;
    EXPECT_NE(gh(f.stm)->Flags_kpdGH & KPU_STM_PIECEWAIT, 0u) << name;
    if (prefetched) {
      EXPECT_EQ(f.stm->pieceRow_kpdStm, 0u);
    }
    EXPECT_TRUE(callif::handle_unlocked(gh(f.stm))) << name;
    // With a callback the next fetch goes on at that row.
    Pieces p;
    ASSERT_EQ(kpuddf(d, f.e.err, &p, reinterpret_cast<void *>(&Pieces::give)), KPU_SUCCESS);
    EXPECT_EQ(f.fetch(3), KPU_SUCCESS) << name << ": " << f.e.error();
    p.values.back().assign(p.buf, p.len);
    EXPECT_EQ(p.rows, (std::vector<uint32_t>{0, 1, 2})) << name;
    EXPECT_EQ(p.values, (std::vector<std::string>{"row01", "row02", "row03"})) << name;
    EXPECT_EQ(f.stm->rowCount_kpdStm, 3u) << name;
    EXPECT_EQ(f.svc->stmhp_kpdSvc, nullptr) << name;
    // Two executes, or one execute and the one fetch call it resumed.
    EXPECT_EQ(f.seen().size(), 2u) << name;
  }
}

TEST(FetchV8, AFetchOfNoRowsCancelsTheCursor) {
  Fetch f;
  ttcpeer_rows_numbered(&f.rows, 25, 8);
  f.begin();
  f.executed(20);
  Texts t(8);
  ASSERT_EQ(t.define(f, false, false), KPU_SUCCESS);
  ASSERT_EQ(f.fetch(5), KPU_SUCCESS) << f.e.error();
  EXPECT_EQ(f.fetch(0), KPU_SUCCESS) << f.e.error();
  // No round trip: the cancel goes with the next call.
  EXPECT_EQ(f.seen().size(), 2u);
  EXPECT_TRUE(f.cancelled().empty());
  EXPECT_EQ(f.stm->prefOffset_kpdStm, 0u);
  EXPECT_EQ(f.stm->V7StmtHndl_kpdStm.kpucxlfl & KPUCX_L_PREFETCH, 0);
  // The next fetch asks the server, with the cancel ahead of it: the
  // cursor has no rows left.
  EXPECT_EQ(f.fetch(5), KPU_NO_DATA) << f.e.error();
  EXPECT_EQ(f.cancelled(), (std::vector<int32_t>{f.rows.cursor}));
  const std::vector<ttcpeer_rows_seen> seen = f.seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].fcn, 120);
  EXPECT_EQ(seen[3].fcn, 94);
  EXPECT_EQ(seen[3].sent, 0u);
}

TEST(FetchV8, ChecksBeforeAnyRow) {
  Fetch f;
  ttcpeer_rows_numbered(&f.rows, 3, 8);
  f.begin();
  EXPECT_EQ(kpufch(nullptr, f.e.err, 1, 0, 0), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpufch(f.stm, nullptr, 1, 0, 0), KPU_INVALID_HANDLE);
  // Never executed: no service context.
  EXPECT_EQ(f.fetch(1), KPU_INVALID_HANDLE);
  f.executed(0);
  // No define.
  EXPECT_EQ(f.fetch(1), KPU_ERROR);
  EXPECT_EQ(f.e.error(), KPUF_E_NODEFINE);
  // Another statement waits for its pieces on the service context.
  Texts t(8);
  ASSERT_EQ(t.define(f, false, false), KPU_SUCCESS);
  auto *other = f.e.alloc<kpdStm>(KPU_HTYPE_STMT);
  f.svc->stmhp_kpdSvc = other;
  EXPECT_EQ(f.fetch(1), KPU_ERROR);
  EXPECT_EQ(f.e.error(), KPU_E_SVCBUSY);
  f.svc->stmhp_kpdSvc = nullptr;
  EXPECT_EQ(f.seen().size(), 1u);
  EXPECT_TRUE(callif::handle_unlocked(gh(f.stm)));
}

}  // namespace
}  // namespace fetchv8
