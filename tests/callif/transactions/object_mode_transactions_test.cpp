// Commit, rollback and prepare in object mode, over an in-memory link to a
// two-task peer that plays the server: the object layer's work runs before
// the round trip and its failure ends the call without one. Object mode is
// process-wide, so each test runs in a child process.
#include <gtest/gtest.h>

#include <mutex>

#include "callif/callif_fixture.h"
#include "callif/handles/handles.h"
#include "callif/peer_link_fixture.h"
#include "callif/transactions/transactions.h"
#include "core/child_check.h"
#include "objects/environment/kernel_vector.h"
#include "ttcpeer/ttcpeer.h"

namespace object_mode_transactions {
namespace {

using callif::gh;

struct Txn : callif::PeerLink {
  kpdTxn *txn = e.alloc<kpdTxn>(KPU_HTYPE_TRANS);
  ttcpeer_txn server;
  Txn() : PeerLink(5) {
    svc->Txtion_kpdSvc = txn;
    start(&Txn::serve, this);
  }
  ~Txn() { stop(); }
  static int32_t serve(ttcpeer_call *call, void *ctx) {
    return ttcpeer_txn_serve(call, &static_cast<Txn *>(ctx)->server);
  }
  size_t calls() {
    std::lock_guard<std::mutex> l(server.mu);
    return server.seen.size();
  }
};

// The object layer's commit and rollback as the test sees them: which ran,
// with what, how many calls the server had seen by then, and the number
// each answers.
struct ObjectWork {
  static inline Txn *t = nullptr;
  static inline int32_t answer = 0;
  static inline int commits = 0, rollbacks = 0;
  static inline size_t calls_before = 99;
  static inline bool args_ok = false;
  static int32_t record(vtuenv *env, void *svc, void *errhp) {
    calls_before = t->calls();
    args_ok = env == t->e.env->objenv_kpdEnv && svc == t->svc && errhp == t->e.err;
    return answer;
  }
  static int32_t commit(vtuenv *env, void *svc, void *errhp, char *, uint32_t *) {
    ++commits;
    return record(env, svc, errhp);
  }
  static int32_t rollback(vtuenv *env, void *svc, void *errhp, char *, uint32_t *) {
    ++rollbacks;
    return record(env, svc, errhp);
  }
};

// With the object layer's own vector, commit and rollback in object mode
// run the object work (nothing to do for a connection the data manager
// does not know) and reach the server.
TEST(ObjectModeTransactions, CommitAndRollbackRunWithTheObjectLayersVector) {
  expect_in_child([] {
    CHILD_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0);
    Txn t;
    CHILD_CHECK(t.e.env->objenv_kpdEnv != nullptr);
    CHILD_CHECK(t.e.env->osc_kpdEnv == kpuobjsv());
    {
      std::lock_guard<std::mutex> l(t.server.mu);
      t.server.script.assign({{2, 0}, {3, 0}});
    }
    CHILD_CHECK(kputxcmt(t.svc, t.e.err, 0) == 0);
    CHILD_CHECK(kputxabt(t.svc, t.e.err) == 0);
    CHILD_CHECK(t.calls() == 2);
  });
}

// The object work runs first, with the object environment, the service
// context and the error handle; when it fails, the call returns -1 with
// its number and no request reaches the server.
TEST(ObjectModeTransactions, TheObjectWorkRunsFirstAndItsFailureEndsTheCall) {
  expect_in_child([] {
    CHILD_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0);
    Txn t;
    const void *own = t.e.env->osc_kpdEnv;
    CHILD_CHECK(own != nullptr);
    kooosc v = *static_cast<const kooosc *>(own);
    v.kokocmt = ObjectWork::commit;
    v.kokorlb = ObjectWork::rollback;
    t.e.env->osc_kpdEnv = &v;
    ObjectWork::t = &t;
    {
      std::lock_guard<std::mutex> l(t.server.mu);
      t.server.script.assign({{2, 0}, {3, 0}, {1, 0}});
    }

    // Succeeding object work, then the server's call.
    CHILD_CHECK(kputxcmt(t.svc, t.e.err, 0) == 0);
    CHILD_CHECK(ObjectWork::commits == 1 && ObjectWork::calls_before == 0 && ObjectWork::args_ok);
    CHILD_CHECK(t.calls() == 1);
    CHILD_CHECK(kputxabt(t.svc, t.e.err) == 0);
    CHILD_CHECK(ObjectWork::rollbacks == 1 && ObjectWork::calls_before == 1 && ObjectWork::args_ok);
    CHILD_CHECK(t.calls() == 2);
    CHILD_CHECK(kputxpre(t.svc, t.e.err) == 0);
    CHILD_CHECK(ObjectWork::commits == 2 && ObjectWork::calls_before == 2);
    CHILD_CHECK(t.calls() == 3);

    // Failing object work: its number, and nothing sent.
    struct Case {
      const char *name;
      int32_t (*call)(Txn &);
      int *runs;
    };
    const Case cases[] = {
        {"commit", [](Txn &x) { return kputxcmt(x.svc, x.e.err, 0); }, &ObjectWork::commits},
        {"rollback", [](Txn &x) { return kputxabt(x.svc, x.e.err); }, &ObjectWork::rollbacks},
        {"prepare", [](Txn &x) { return kputxpre(x.svc, x.e.err); }, &ObjectWork::commits},
    };
    ObjectWork::answer = 21710;
    for (const Case &c : cases) {
      const int before = *c.runs;
      CHILD_CHECK_CASE(c.call(t) == -1, c.name);
      CHILD_CHECK_CASE(*c.runs == before + 1, c.name);
      CHILD_CHECK_CASE(callif::handle_error(t.e.err) == 21710, c.name);
      CHILD_CHECK_CASE(t.calls() == 3, c.name);
    }
    t.e.env->osc_kpdEnv = own;
  });
}

}  // namespace
}  // namespace object_mode_transactions
