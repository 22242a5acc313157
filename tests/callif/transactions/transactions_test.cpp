// Global transactions over an in-memory link to a two-task peer that
// plays the server: it records each transaction call as it arrived and
// answers with the outcome or error the test scripts.
#include "callif/transactions/transactions.h"

#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/peer_link_fixture.h"
#include "twotask/host/deferred_execute.h"
#include "twotask/host/upi.h"
#include "ttcpeer/ttcpeer.h"

namespace transactions {
namespace {

using callif::Env;
using callif::gh;

using Seen = ttcpeer_txn_seen;
using Answer = ttcpeer_txn_answer;

// A link whose session has a transaction handle in its service context, with a peer that answers
// from a script. Tests script the answers, make a call on the handles, then read back what the
// peer recorded. The script and the record both live in server, which the peer's task and the test
// thread share, so access goes through its mutex.
struct Txn : callif::PeerLink {
  kpdTxn *txn = e.alloc<kpdTxn>(KPU_HTYPE_TRANS);
  ttcpeer_txn server;

  explicit Txn(int level = 5) : PeerLink(level) {
    svc->Txtion_kpdSvc = txn;
    // The peer's task gets this object as its context and uses server, which is already
    // constructed when the constructor body runs.
    start(&Txn::serve, this);
    // Sets the pause between outcome polls; the undecided commit below expects gaps of at least
    // 950 ms from this 1000.
    kputxwait(1000);
  }
  // Stopping here matters: members are destroyed before the base class, so a peer still running
  // then would use a dead server.
  ~Txn() { stop(); }
  // Replaces the whole script, so answers left from an earlier one are dropped.
  void script(std::initializer_list<Answer> a) {
    std::lock_guard<std::mutex> l(server.mu);
    server.script.assign(a.begin(), a.end());
  }
  // Returns a copy taken under the lock, so a test can read it freely, but calls made later appear
  // only in a new copy.
  std::vector<Seen> calls() {
    std::lock_guard<std::mutex> l(server.mu);
    return server.seen;
  }
  // Gives the transaction handle a five-byte id: the first 3 bytes, abc, are the global part and
  // the next 2, de, the branch part. A failed assertion here leaves only this helper, and the
  // calling test goes on.
  void set_xid() {
    xid_t x{};
    x.formatID = 7;
    x.gtrid_length = 3;
    x.bqual_length = 2;
    memcpy(x.data, "abcde", 5);
    ASSERT_EQ(kpusattr(txn, KPU_HTYPE_TRANS, &x, sizeof x, 27, e.err), 0);
  }

  // Static because start takes a plain function and a context pointer; ctx is the object the
  // constructor passed.
  static int32_t serve(ttcpeer_call *call, void *ctx) {
    return ttcpeer_txn_serve(call, &static_cast<Txn *>(ctx)->server);
  }
};

TEST(Transactions, StartWithFlagsZeroSendsStartKindOne) {
  Txn t;
  t.script({{0, 0}});
  ASSERT_EQ(kputxst(t.svc, t.e.err, 60, 0), 0) << callif::handle_error(t.e.err);
  const auto c = t.calls();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].fcn, KPUTX_FC_XID);
  EXPECT_EQ(c[0].opc, KPUTX_XID_START);
  EXPECT_EQ(c[0].flg, 1u);
  // Compared for equality rather than masked, so another flag left on the transaction handle would
  // fail too.
  EXPECT_EQ(gh(t.txn)->Flags_kpdGH, KPUTX_STARTED);
  EXPECT_EQ(t.txn->Appval_kpdTxn, 42u);
  // The length is asserted first, so the comparison below reads only bytes that the handle really
  // holds.
  ASSERT_EQ(t.txn->Length_kpdTxn, 4u);
  EXPECT_EQ(memcmp(t.txn->Context_kpdTxn, "\x09\x08\x07\x06", 4), 0);
  EXPECT_NE(gh(t.usr)->Flags_kpdGH & KPU_USR_GLOBALTXN, 0u);

  // Detach sends the context back and ends the session's global state.
  ASSERT_EQ(kputxdt(t.svc, t.e.err, 0), 0) << callif::handle_error(t.e.err);
  EXPECT_EQ(t.calls().back().opc, KPUTX_XID_DETACH);
  EXPECT_EQ(gh(t.usr)->Flags_kpdGH & KPU_USR_GLOBALTXN, 0u);
}

TEST(Transactions, StartFlagsOutOfRangeAreRefusedWithoutARoundTrip) {
  struct Case {
    uint32_t flags;
    int32_t error;
  };
  // The number depends on which group of bits is bad: 3 and 5 both spoil the low bits and give
  // 24759, while 0x300 and 0x30000 lie higher and have numbers of their own.
  const Case cases[] = {{3, 24759}, {0x300, 24760}, {0x30000, 24773}, {5, 24759}};
  Txn t;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.flags);
    EXPECT_EQ(kputxst(t.svc, t.e.err, 0, k.flags), -1);
    EXPECT_EQ(callif::handle_error(t.e.err), k.error);
  }
  // One link serves the four cases, so these two checks show that none of them sent a request or
  // marked the transaction as started.
  EXPECT_TRUE(t.calls().empty());
  EXPECT_EQ(gh(t.txn)->Flags_kpdGH, 0u);
}

// The test link has no network context to switch non-blocking mode on,
// so this shows the blocking side: a failed start changes no mode bit.
TEST(Transactions, AFailedStartLeavesTheConnectionsModeAsItWas) {
  Txn t;
  t.script({{0, 1031}});
  const uint32_t before = t.host()->hstflg;
  EXPECT_EQ(kputxst(t.svc, t.e.err, 0, 0), -1);
  EXPECT_EQ(callif::handle_error(t.e.err), 1031);
  // The request did go out, so this is a failure reported by the server and not a refusal
  // beforehand; the handles must still look as if no start had happened.
  EXPECT_EQ(t.calls().size(), 1u);
  EXPECT_EQ(t.host()->hstflg & UPI_HST_NONBLOCKING, before & UPI_HST_NONBLOCKING);
  EXPECT_EQ(gh(t.txn)->Flags_kpdGH, 0u);
  EXPECT_EQ(gh(t.usr)->Flags_kpdGH & KPU_USR_GLOBALTXN, 0u);
}

TEST(Transactions, PrepareOutcomesMapToResults) {
  struct Case {
    uint32_t outcome;
    int32_t rc;
    int32_t error;  // -77: none recorded
  };
  // Outcome 4 is the odd one: the call returns 1, not -1, yet still records 24767.
  const Case cases[] = {{1, 0, -77}, {4, 1, 24767}, {3, -1, 24761}, {2, -1, 24768}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.outcome);
    Txn t;
    t.script({{k.outcome, 0}});
    EXPECT_EQ(kputxpre(t.svc, t.e.err), k.rc);
    EXPECT_EQ(callif::handle_error(t.e.err), k.error);
    const auto c = t.calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].opc, KPUTX_PREPARE);
    EXPECT_EQ(c[0].ins, 0u);
  }
}

TEST(Transactions, CommitOutcomesMapToResults) {
  struct Case {
    uint32_t flags;
    uint32_t outcome;
    int32_t rc;
    int32_t error;
    uint32_t ins;
  };
  // The flag, not the outcome, picks the instruction sent: 4 without KPUTX_TWOPHASE and 2 with it.
  // It also changes what an outcome means: 2 is success for a plain commit, but gives -1 with
  // 24762 under KPUTX_TWOPHASE.
  const Case cases[] = {
      {0, 2, 0, -77, 4},      {0, 4, 0, -77, 4},      {KPUTX_TWOPHASE, 5, 0, -77, 2},
      {KPUTX_TWOPHASE, 2, -1, 24762, 2}, {0, 3, -1, 24761, 4},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.outcome);
    // A new link for each case keeps an error recorded by one from showing in the next, where -77
    // is expected.
    Txn t;
    t.script({{k.outcome, 0}});
    EXPECT_EQ(kputxcmt(t.svc, t.e.err, k.flags), k.rc);
    EXPECT_EQ(callif::handle_error(t.e.err), k.error);
    const auto c = t.calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].fcn, KPUTX_FC_TXN);
    EXPECT_EQ(c[0].opc, KPUTX_COMMIT);
    EXPECT_EQ(c[0].ins, k.ins);
  }
}

TEST(Transactions, ACommitWhoseOutcomeStaysUndecidedPollsThreeTimes) {
  Txn t;
  t.set_xid();
  // The commit itself fails with 24756, which leads to polling instead of an immediate return. The
  // polls then meet outcome 7, which settles nothing, and after the third the call gives up with
  // 24763.
  t.script({{0, 24756}, {7, 0}});
  EXPECT_EQ(kputxcmt(t.svc, t.e.err, 0), -1);
  EXPECT_EQ(callif::handle_error(t.e.err), 24763);
  const auto c = t.calls();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].opc, KPUTX_COMMIT);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(c[i].opc, KPUTX_OUTCOME);
    EXPECT_EQ(c[i].ins, 3u);
  }
  // Only the gaps between polls are timed, not the one between the commit and the first poll; 950
  // leaves some slack under the configured 1000.
  EXPECT_GE(c[2].at - c[1].at, std::chrono::milliseconds(950));
  EXPECT_GE(c[3].at - c[2].at, std::chrono::milliseconds(950));
}

TEST(Transactions, RollbackMeetingAFailoverReturnsOneWith25425) {
  Txn t;
  // Set by hand, as no start ran here, so that the check below can show the rollback clearing it
  // even though the server answered with an error.
  gh(t.usr)->Flags_kpdGH |= KPU_USR_GLOBALTXN;
  t.script({{0, 25402}});
  // The server's 25402 does not reach the caller: it is replaced by 25425, and the result is 1
  // rather than -1.
  EXPECT_EQ(kputxabt(t.svc, t.e.err), 1);
  EXPECT_EQ(callif::handle_error(t.e.err), 25425);
  EXPECT_EQ(gh(t.usr)->Flags_kpdGH & KPU_USR_GLOBALTXN, 0u);
  const auto c = t.calls();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].opc, KPUTX_ROLLBACK);
  EXPECT_EQ(c[0].ins, 3u);
}

TEST(Transactions, CommitAtProtocolFourIsTheCursorLayersCommit) {
  Txn t(4);
  EXPECT_EQ(kputxcmt(t.svc, t.e.err, 0), 0) << callif::handle_error(t.e.err);
  const auto c = t.calls();
  ASSERT_EQ(c.size(), 1u);
  // A different function code from KPUTX_FC_TXN, which the same commit sends at level 5.
  EXPECT_EQ(c[0].fcn, 14);
}

// The service context's after-call function as a test sees it: the calls
// it had and their arguments, and the number it answers.
struct AfterCall {
  // Static because the hook is a plain function with no context of its own; the values outlive a
  // case, so the test sets them again each time.
  static inline int calls = 0;
  static inline bool args_ok = false;
  static inline int32_t answer = 0;
  static inline hstdef *host = nullptr;
  static int32_t hook(hstdef *hst, void *call, int32_t result, int32_t flag, int32_t last) {
    ++calls;
    // Overwritten by each call, so it describes the latest one only; host must be set before the
    // hook can run.
    args_ok = hst == host && call == nullptr && result == 0 && flag == 1 && last == 0;
    return answer;
  }
};

// A commit or rollback that succeeded tells the service context once, at
// either protocol level (through the cursor layer's call at level 4), and
// the answer becomes the call's result.
TEST(Transactions, AnEndedTransactionCallsTheAfterCallFunctionOnce) {
  struct Case {
    int level;
    bool commit;
  };
  const Case cases[] = {{5, true}, {5, false}, {4, true}, {4, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.level << (k.commit ? " commit" : " rollback"));
    Txn t(k.level);
    t.svc->aftupi_kpdSvc = AfterCall::hook;
    AfterCall::host = t.host();
    // The outcome that means success for the kind of end being made: 2 for a commit, 3 for a
    // rollback.
    const uint32_t outcome = k.commit ? 2 : 3;
    t.script({{outcome, 0}, {outcome, 0}});
    AfterCall::calls = 0;
    AfterCall::answer = 0;
    EXPECT_EQ(k.commit ? kputxcmt(t.svc, t.e.err, 0) : kputxabt(t.svc, t.e.err), 0);
    EXPECT_EQ(AfterCall::calls, 1);
    EXPECT_TRUE(AfterCall::args_ok);
    // The server still ends the transaction, but the hook's nonzero answer turns the call into a
    // failure with that number. The peer's count of 2 below shows the request had gone out.
    AfterCall::answer = 1013;
    EXPECT_EQ(k.commit ? kputxcmt(t.svc, t.e.err, 0) : kputxabt(t.svc, t.e.err), -1);
    EXPECT_EQ(callif::handle_error(t.e.err), 1013);
    EXPECT_EQ(AfterCall::calls, 2);
    EXPECT_EQ(t.calls().size(), 2u);
  }
}

TEST(Transactions, HandlesAreCheckedFirst) {
  Txn t;
  t.svc->Txtion_kpdSvc = nullptr;
  EXPECT_EQ(kputxst(t.svc, t.e.err, 0, 0), -2);
  EXPECT_EQ(kputxpre(t.svc, t.e.err), -2);
  EXPECT_EQ(kputxfgt(t.svc, t.e.err), -2);
  EXPECT_EQ(kputxdt(t.svc, t.e.err, 0), -2);
  EXPECT_EQ(kputxst(t.svc, nullptr, 0, 0), -2);
  // With the handle back in place, the next -2 comes from the transaction's state and not from a
  // missing handle.
  t.svc->Txtion_kpdSvc = t.txn;
  EXPECT_EQ(kputxdt(t.svc, t.e.err, 0), -2);  // not started
  EXPECT_TRUE(t.calls().empty());
}

TEST(Transactions, TheSiteListCarriesEachSitesIdNameAndStrings) {
  Txn t;
  t.script({{0, 0}});
  xid_t ids[2] = {};
  ids[0].formatID = 1;
  ids[0].gtrid_length = 3;
  ids[0].bqual_length = 1;
  memcpy(ids[0].data, "abcdXXXX", 8);  // only the first 4 bytes belong to it
  ids[1].formatID = 2;
  // 64 and 64 fill the 128 data bytes exactly, the largest id that fits.
  ids[1].gtrid_length = 64;
  ids[1].bqual_length = 64;
  memset(ids[1].data, 'z', sizeof ids[1].data);
  const char *names[2] = {"north", "south.db"};
  const char *opens[2] = {"o1", nullptr};
  ASSERT_EQ(kputxcrs(t.svc, t.e.err, 3, 2, ids, names, opens, nullptr, "why", 3), 0)
      << callif::handle_error(t.e.err);
  // A second list leaves the heap as the first did: every block is freed.
  const uint32_t before = callif::env_heap_bytes(t.e.env, t.e.err);
  ASSERT_EQ(kputxcrs(t.svc, t.e.err, 3, 2, ids, names, opens, nullptr, "why", 3), 0);
  // The baseline was taken after the first list, so memory that a first call may keep for later
  // use does not count as a leak.
  EXPECT_EQ(callif::env_heap_bytes(t.e.env, t.e.err), before);
  const auto c = t.calls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].act, 3);
  EXPECT_EQ(c[0].ndb, 2);
  ASSERT_EQ(c[0].xid.size(), 70u);  // two 140-byte slots
  xid_t first, second;
  memcpy(&first, c[0].xid.data(), sizeof first);
  // The record holds 4-byte words, so 35 of them are the 140 bytes of the first slot.
  memcpy(&second, c[0].xid.data() + 35, sizeof second);
  EXPECT_EQ(first.formatID, 1);
  EXPECT_EQ(first.gtrid_length, 3);
  // The fifth byte must be zero although the source had an X there: only the 3 + 1 bytes that the
  // lengths cover are carried over.
  EXPECT_EQ(std::string(first.data, 5), std::string("abcd\0", 5));
  EXPECT_EQ(second.formatID, 2);
  EXPECT_EQ(std::string(second.data, 128), std::string(128, 'z'));
  // Names are joined without a separator, so the lengths 5 and 8 are what splits them again.
  EXPECT_EQ(c[0].names, "northsouth.db");
  EXPECT_EQ(c[0].namel, (std::vector<uint32_t>{5, 8}));
  // The second site's null string adds nothing to the joined text.
  EXPECT_EQ(c[0].opens, "o1");
  EXPECT_EQ(c[0].comment, "why");
}

TEST(Transactions, SiteIdLengthsBeyondTheIdAreRefusedBeforeAnythingIsSent) {
  struct Case {
    int32_t g, b;
  };
  // 64 + 65 is 129, one over the 128 bytes. The case -1 and 4 adds up to a harmless-looking 3, so
  // each length has to be checked for itself and not just their sum.
  const Case cases[] = {{64, 65}, {129, 0}, {-1, 4}, {4, -8}};
  Txn t;
  EXPECT_EQ(kputxst(t.svc, t.e.err, 0, 3), -1);  // the error record's own memory
  const uint32_t before = callif::env_heap_bytes(t.e.env, t.e.err);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.g);
    xid_t id{};
    id.gtrid_length = k.g;
    id.bqual_length = k.b;
    const char *name = "north";
    EXPECT_EQ(kputxcrs(t.svc, t.e.err, 1, 1, &id, &name, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(callif::handle_error(t.e.err), 24750);
  }
  EXPECT_TRUE(t.calls().empty());
  EXPECT_EQ(callif::env_heap_bytes(t.e.env, t.e.err), before);
}

// The outcome a poll ends with, mapped by the kind of end it polls for;
// each poll sends the outcome request with that kind's own instruction.
// The transaction is then ended on the cursor layer, whose error is the
// result only where the outcome mapped to success: here the link is not
// logged on, so that end fails with 1012.
TEST(Transactions, PolledOutcomesMapByKind) {
  struct Case {
    uint32_t kind;
    uint32_t outcome;
    int32_t result;
  };
  // The same outcome reads differently by kind: 3 is success for a commit, so the later 1012 shows
  // through, but 24762 for a rollback or a forget. Outcome 9 gives 24762 for both kinds it is
  // tried with.
  const Case cases[] = {
      {KPUTX_REC_COMMIT, 0, 24756},   {KPUTX_REC_COMMIT, 2, 24762},   {KPUTX_REC_COMMIT, 3, 1012},
      {KPUTX_REC_COMMIT, 4, 24765},   {KPUTX_REC_COMMIT, 9, 24762},   {KPUTX_REC_ROLLBACK, 0, 1012},
      {KPUTX_REC_ROLLBACK, 2, 24762}, {KPUTX_REC_ROLLBACK, 3, 24762}, {KPUTX_REC_ROLLBACK, 6, 24766},
      {KPUTX_REC_FORGET, 0, 24762},   {KPUTX_REC_FORGET, 2, 24770},   {KPUTX_REC_FORGET, 3, 24762},
      {KPUTX_REC_FORGET, 5, 1012},       {KPUTX_REC_FORGET, 9, 24762},   {KPUTX_REC_COMMIT, 7, 24763},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << " outcome " << k.outcome);
    Txn t;
    t.script({{k.outcome, 0}});
    txndef r{};
    // The error number itself is the result here, unlike the calls above that return -1 and leave
    // the number in the error handle.
    EXPECT_EQ(kputxrec(t.svc, &r, k.kind, 0), k.result);
    const auto c = t.calls();
    // A lower bound, since only the first request is examined.
    ASSERT_GE(c.size(), 1u);
    EXPECT_EQ(c[0].fcn, KPUTX_FC_TXN);
    EXPECT_EQ(c[0].opc, KPUTX_OUTCOME);
    EXPECT_EQ(c[0].ins, k.kind == KPUTX_REC_COMMIT ? 3u : k.kind == KPUTX_REC_FORGET ? 2u : 0u);
  }
}

TEST(Transactions, HeuristicOutcomes) {
  struct Case {
    uint32_t outcome;
    int32_t error;
    int32_t heuristic;
  };
  const Case cases[] = {{4, 24765, 1}, {5, 24764, 1}, {6, 24766, 1}, {0, 24762, 0}, {9, 24762, 0}};
  for (const Case &k : cases) {
    // Starts at 0 for each case, so a 1 set for an earlier outcome cannot carry over to outcomes 0
    // and 9, which must leave it 0.
    int32_t h = 0;
    EXPECT_EQ(kpuho2oc(k.outcome, &h), k.error);
    EXPECT_EQ(h, k.heuristic);
  }
}

}  // namespace
}  // namespace transactions
