// The all-in-one execute of a version-8 connection (protocol level 5), over
// an in-memory link to a two-task peer whose handler plays the server: it
// records each call's record as it arrived and answers a parse of a query
// with a describe block; every call gets the output options (the new
// cursor's number among them), a transaction id and no key/value pairs.
#include <gtest/gtest.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/peer_link_fixture.h"
#include "callif/cursors/cursor_cache.h"
#include "callif/execute/statement_execute.h"
#include "callif/statements/statements.h"
#include "twotask/host/deferred_execute.h"
#include "ttcpeer/ttcpeer.h"

namespace executev8 {
namespace {

using callif::Env;
using callif::gh;

// What the server saw of one all-in-one call.
struct Seen {
  uint32_t opt = 0;
  int32_t cursor = 0;
  std::string text;
  std::vector<uint32_t> in;
  uint32_t pfurc = 0;
};

// The cursor number the server gives a parsed statement.
constexpr uint32_t kCursor = 17;

struct V8 : callif::PeerLink {
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  std::mutex mu;
  std::vector<Seen> seen;
  // The server's answer to a parse: columns of these types and lengths.
  std::vector<std::pair<uint8_t, uint32_t>> columns{{1, 10}, {2, 22}};

  explicit V8(ttcpeer_handler handler = &V8::serve) : PeerLink(5) { start(handler, this); }
  ~V8() { stop(); }

  static int32_t serve(ttcpeer_call *call, void *ctx) {
    auto *v = static_cast<V8 *>(ctx);
    if (call->fcn != 94) return 0;
    auto *a = static_cast<al8def *>(call->record);
    Seen s;
    s.opt = a->al8opt;
    s.cursor = a->al8csr;
    if (a->al8sqlp != nullptr) s.text.assign(a->al8sqlp, static_cast<size_t>(a->al8sqll));
    if (a->al8i4 != nullptr) s.in.assign(a->al8i4, a->al8i4 + a->al8i4l);
    s.pfurc = a->al8pfurc;
    {
      std::lock_guard<std::mutex> l(v->mu);
      v->seen.push_back(s);
    }
    int32_t e = 0;
    if ((a->al8opt & 0x1u) != 0 && s.text.rfind("SELECT", 0) == 0) {
      std::vector<udsdef> uds;
      for (const auto &c : v->columns) {
        udsdef u{};
        u.udsoac.oacdty = c.first;
        u.udsoac.oacmxl = c.second;
        uds.push_back(u);
      }
      dcbdef dcb{};
      dcb.dcbmrsz = 32;
      dcb.dcbuds = uds.data();
      dcb.dcbnuds = static_cast<uint16_t>(uds.size());
      e = ttcpeer_send_byte(call, 16);
      if (e == 0) e = ttcmove(call->hst, &dcb, sizeof dcb, TTC_T_DCB, TTC_SEND, nullptr);
    }
    static uint32_t out[4] = {0, 0, kCursor, 0};
    static uint8_t txn[3] = {1, 2, 3};
    a->al8o4 = out;
    *a->al8o4l = 4;
    a->al8txn = txn;
    *a->al8txl = sizeof txn;
    *a->al8kvl = 0;
    return e;
  }
  int32_t prepare(const char *sql) { return kpureq(stm, e.err, sql, static_cast<uint32_t>(strlen(sql)), 1, 0); }
  int32_t exec(uint32_t iters, uint32_t mode = 0) {
    return kpuexec(svc, stm, e.err, iters, 0, nullptr, nullptr, mode);
  }
  std::vector<Seen> calls() {
    std::lock_guard<std::mutex> l(mu);
    return seen;
  }
};

TEST(ExecuteV8, AQueryWithoutIterationsIsParsedAndDescribed) {
  V8 v;
  ASSERT_EQ(v.prepare("SELECT a, b FROM t"), 0);
  ASSERT_EQ(v.exec(0), KPU_SUCCESS) << v.e.error();
  const std::vector<Seen> calls = v.calls();
  ASSERT_EQ(calls.size(), 1u);
  const Seen &s = calls[0];
  // Parse, execute and fetch of a SQL statement; no binds, no defines.
  EXPECT_EQ(s.opt, 0x1u | 0x20u | 0x40u | 0x8000u);
  EXPECT_EQ(s.cursor, 0);
  EXPECT_EQ(s.text, "SELECT a, b FROM t");
  ASSERT_EQ(s.in.size(), 9u);
  EXPECT_EQ(s.in[0], 1u);  // the language
  EXPECT_EQ(s.in[1], 0u);  // no rows asked for before the describe
  EXPECT_EQ(s.in[2], 0u);  // from the first row
  EXPECT_EQ(s.in[7], 1u);  // a query
  EXPECT_EQ(s.pfurc, 1u);  // a new statement prefetches one row
  // The describe set the statement up: its columns and one prefetch row
  // held for the fetch (no define: implicit rows); the output options gave
  // the server's cursor, now cached for the session.
  EXPECT_EQ(v.stm->numCols_kpdStm, 2u);
  ASSERT_NE(v.stm->kpuuc_kpdStm, nullptr);
  EXPECT_EQ(v.stm->kpuuc_kpdStm[0].kpuuccwd, KPUUC_CWD);
  EXPECT_EQ(v.stm->kpuuc_kpdStm[0].kpuucnxt, &v.stm->kpuuc_kpdStm[1]);
  EXPECT_EQ(v.stm->rowsiz_kpdStm, 32u);
  EXPECT_EQ(v.stm->prefRows_kpdStm, 1u);
  EXPECT_NE(v.stm->newbfp_kpdStm, nullptr);
  EXPECT_NE(v.stm->V7StmtHndl_kpdStm.kpucxlfl & KPUCX_L_PREFETCH, 0);
  EXPECT_EQ(v.stm->Crsr_kpdStm, static_cast<int32_t>(kCursor));
  ASSERT_NE(v.stm->v8scctx_kpdStm, nullptr);
  EXPECT_EQ(v.stm->v8scctx_kpdStm->cno_kpdcctx, static_cast<int32_t>(kCursor));
  EXPECT_EQ(gh(v.stm)->Flags_kpdGH & 0xc00u, 0xc00u);
  EXPECT_EQ(v.stm->V7StmtHndl_kpdStm.kpucxflg, 0u);
  // The connection has its own allocation callbacks back.
  EXPECT_NE(v.host()->hstmctx, static_cast<void *>(v.stm));

  // Executed again: no text, on the server's cursor, and now the prefetch
  // row is asked for with the execute.
  ASSERT_EQ(v.exec(0), KPU_SUCCESS) << v.e.error();
  const std::vector<Seen> again = v.calls();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].opt, 0x20u | 0x40u | 0x8000u);
  EXPECT_TRUE(again[1].text.empty());
  EXPECT_EQ(again[1].cursor, static_cast<int32_t>(kCursor));
  ASSERT_EQ(again[1].in.size(), 9u);
  EXPECT_EQ(again[1].in[1], 1u);
  EXPECT_EQ(v.stm->prefRows_kpdStm, 1u);
  EXPECT_NE(v.stm->newbfp_kpdStm, nullptr);
  // A larger row limit: the arrays are rebuilt for it.
  v.stm->TopRowCountPreFch_kpdStm = 5;
  ASSERT_EQ(v.exec(0), KPU_SUCCESS) << v.e.error();
  EXPECT_EQ(v.stm->prefRows_kpdStm, 5u);
  EXPECT_EQ(v.calls().back().in[1], 5u);
  EXPECT_EQ(v.stm->prefChunkLen_kpdStm, 5u * v.stm->clientRowsize_kpdStm);
}

TEST(ExecuteV8, DescribeOnlyLeavesTheStatementDescribedNotExecuted) {
  V8 v;
  ASSERT_EQ(v.prepare("SELECT a, b FROM t"), 0);
  ASSERT_EQ(v.exec(7, KPUEX_MODE_DESCRIBE), KPU_SUCCESS) << v.e.error();
  const std::vector<Seen> calls = v.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].opt & (0x20u | 0x40u), 0u);
  EXPECT_EQ(calls[0].opt & (0x1u | 0x20000u), 0x1u | 0x20000u);
  ASSERT_EQ(calls[0].in.size(), 9u);
  EXPECT_EQ(calls[0].in[1], 0u);
  EXPECT_EQ(v.stm->numCols_kpdStm, 2u);
  EXPECT_EQ(gh(v.stm)->Flags_kpdGH & 0xc00u, 0x800u);
}

TEST(ExecuteV8, ChecksBeforeTheCallSendNothing) {
  V8 v;
  ASSERT_EQ(v.prepare("INSERT INTO t VALUES (1)"), 0);
  EXPECT_EQ(v.exec(0), KPU_ERROR);
  EXPECT_EQ(v.e.error(), KPUEX_E_ZEROITERS);
  ASSERT_EQ(v.prepare("SELECT a FROM t"), 0);
  EXPECT_EQ(v.exec(3), KPU_ERROR);
  EXPECT_EQ(v.e.error(), KPUEX_E_NODEFINE);
  EXPECT_TRUE(v.calls().empty());
}

// The service context's hooks around a statement's call, as a test sees
// them: what each was given and the numbers they answer.
struct Hooks {
  static inline int before = 0, after = 0;
  static inline void *record = nullptr;
  static inline int32_t refuse = 0, replace = 0, result = -1, last = -1;
  static int32_t bef(hstdef *, void *call) {
    ++before;
    record = call;
    return refuse;
  }
  static int32_t aft(hstdef *, void *call, int32_t r, int32_t, int32_t l) {
    ++after;
    result = call == record ? r : -2;
    last = l;
    return replace;
  }
};

// The before-call hook sees the call record before it is sent, and a
// non-zero answer is the call's result with nothing sent; the after-call
// hook runs after every call, skipped or not, and its answer replaces a
// success.
TEST(ExecuteV8, TheServiceContextsHooksRunAroundTheCall) {
  V8 v;
  v.svc->befupi_kpdSvc = Hooks::bef;
  v.svc->aftupi_kpdSvc = Hooks::aft;
  ASSERT_EQ(v.prepare("DELETE FROM t"), 0);
  ASSERT_EQ(v.exec(1), KPU_SUCCESS) << v.e.error();
  EXPECT_EQ(Hooks::before, 1);
  EXPECT_NE(Hooks::record, nullptr);
  EXPECT_EQ(Hooks::after, 1);
  EXPECT_EQ(Hooks::result, 0);
  EXPECT_EQ(Hooks::last, 1);
  EXPECT_EQ(v.calls().size(), 1u);

  Hooks::refuse = 1013;
  EXPECT_EQ(v.exec(1), KPU_ERROR);
  EXPECT_EQ(v.e.error(), 1013);
  EXPECT_EQ(v.calls().size(), 1u);
  EXPECT_EQ(Hooks::after, 2);
  EXPECT_EQ(Hooks::result, 1013);

  Hooks::refuse = 0;
  Hooks::replace = 1013;
  EXPECT_EQ(v.exec(1), KPU_ERROR);
  EXPECT_EQ(v.e.error(), 1013);
  EXPECT_EQ(v.calls().size(), 2u);
  EXPECT_EQ(Hooks::result, 0);
}

// A server that refuses every statement.
int32_t refuse(ttcpeer_call *call, void *) {
  static const char text[] = "ZEL-00942: table or view does not exist";
  if (call->fcn != 94) return 0;
  call->text = text;
  call->textlen = sizeof text - 1;
  return 942;
}

TEST(ExecuteV8, AServerErrorIsRecordedWithItsText) {
  V8 v(refuse);
  ASSERT_EQ(v.prepare("DELETE FROM t"), 0);
  EXPECT_EQ(v.exec(1), KPU_ERROR);
  std::string text;
  EXPECT_EQ(callif::handle_error(v.e.err, &text), 942);
  EXPECT_NE(text.find("942"), std::string::npos) << text;
  EXPECT_EQ(gh(v.stm)->Flags_kpdGH & KPU_STM_EXECUTED, 0u);
  EXPECT_EQ(v.svc->stmhp_kpdSvc, nullptr);
  EXPECT_EQ(v.stm->V7StmtHndl_kpdStm.kpucxflg & 0x60u, 0u);
  // The connection has its own allocation callbacks back.
  EXPECT_NE(v.host()->hstmctx, static_cast<void *>(v.stm));
}

}  // namespace
}  // namespace executev8
