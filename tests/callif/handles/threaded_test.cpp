// Handles of a threaded process: the recursive lock, the in-use check on
// release, every call leaving its locks behind it released, and two
// threads working on handles of one environment. Each test makes its
// process threaded, so each runs in a child.
#include <string.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "callif/callif_fixture.h"
#include "core/child_check.h"

namespace {

using callif::Env;
using callif::gh;
using callif::handle_unlocked;

void make_threaded() { CHILD_CHECK(kpupin(KPUMM_THREADED, nullptr, nullptr, nullptr, nullptr) == 0); }

// A statement that a call of this thread holds is not freed: 24368, and it
// stays whole and usable; once let go it is freed.
TEST(ThreadedHandles, AHandleInUseStays) {
  expect_in_child([] {
    make_threaded();
    Env e;
    CHILD_CHECK((gh(e.env)->Flags_kpdGH & KPU_ENV_THREADED) != 0);
    auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    kpdGH *bnd = e.alloc(KPU_HTYPE_BIND, gh(stm));
    kpumxlck(gh(stm));
    kpumxlck(gh(stm));
    CHILD_CHECK(stm->Gen_kpdStm.Gen_kpdGHH.mxctr_kpdGHM == 1);
    kpumxulk(gh(stm));
    CHILD_CHECK(kpuiDelMutex(gh(stm), KPU_HTYPE_STMT) == 24368);
    CHILD_CHECK(kpufhndl(gh(stm), KPU_HTYPE_STMT) == KPU_ERROR);
    CHILD_CHECK(callif::env_error(e.env) == 24368);
    CHILD_CHECK(kpuhvld(stm, KPU_HTYPE_STMT));
    // A bind has no mutex of its own to be held by: it goes.
    CHILD_CHECK(kpufhndl(bnd, KPU_HTYPE_BIND) == 0);
    uint32_t rows = 9;
    CHILD_CHECK(kpugattr(stm, KPU_HTYPE_STMT, &rows, nullptr, 9, e.err) == 0 && rows == 0);
    kpumxulk(gh(stm));
    CHILD_CHECK(handle_unlocked(gh(stm)));
    CHILD_CHECK(kpuiDelMutex(gh(stm), KPU_HTYPE_STMT) == 0);
    CHILD_CHECK(kpufhndl(gh(stm), KPU_HTYPE_STMT) == 0);
    // The mutex check by type.
    CHILD_CHECK(kpuiDelMutex(gh(e.env), 13) == 24330);
    CHILD_CHECK(kpuiDelMutex(gh(e.env), 0) == 24330);
    const uint32_t without[] = {KPU_HTYPE_BIND, KPU_HTYPE_DEFINE, KPU_HTYPE_COMPLEXOBJ};
    for (uint32_t t : without) CHILD_CHECK(kpuiDelMutex(gh(e.env), t) == 0);
    // The environment's heap mutex counts too.
    kpuehlck(e.env);
    CHILD_CHECK(kpuiDelMutex(gh(e.env), KPU_HTYPE_ENV) == 24368);
    kpuehulk(e.env);
    CHILD_CHECK(kpuiDelMutex(gh(e.env), KPU_HTYPE_ENV) == 0);
  });
}

TEST(ThreadedHandles, ModeEightGivesNoMutexes) {
  expect_in_child([] {
    make_threaded();
    kpdEnv *env = nullptr;
    CHILD_CHECK(kpuinit(&env, KPU_ENV_NOMUTEX, 0, nullptr, 0) == 0);
    CHILD_CHECK((gh(env)->Flags_kpdGH & KPU_ENV_THREADED) == 0);
    kpdGH *stm = nullptr;
    CHILD_CHECK(kpughndl(gh(env), &stm, KPU_HTYPE_STMT, 0, nullptr) == 0);
    kpumxlck(stm);
    // Without mutexes nothing is held, so the statement goes.
    CHILD_CHECK(kpufhndl(stm, KPU_HTYPE_STMT) == 0);
    CHILD_CHECK(kpufhndl(gh(env), KPU_HTYPE_ENV) == 0);
  });
}

// Whatever a call returns, it leaves every handle it locked unlocked.
TEST(ThreadedHandles, NoExitLeavesALock) {
  expect_in_child([] {
    make_threaded();
    Env e;
    auto *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
    auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
    auto *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
    auto *txn = e.alloc<kpdTxn>(KPU_HTYPE_TRANS);
    auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    auto *dsc = e.alloc<kpdDsc>(KPU_HTYPE_DESCRIBE);
    kpdGH *bnd = e.alloc(KPU_HTYPE_BIND, gh(stm));
    CHILD_CHECK(kpusattr(svc, KPU_HTYPE_SVCCTX, srv, 0, 6, e.err) == 0);
    CHILD_CHECK(kpusattr(svc, KPU_HTYPE_SVCCTX, usr, 0, 7, e.err) == 0);
    CHILD_CHECK(kpusattr(svc, KPU_HTYPE_SVCCTX, txn, 0, 8, e.err) == 0);
    stm->SvcCtx_kpdStm = svc;
    kpdGH *guarded[] = {gh(e.env), gh(e.err), gh(svc), gh(srv), gh(usr), gh(txn), gh(stm), gh(dsc)};
    uint32_t v = 0;
    uint8_t form = 7;
    char longname[300];
    memset(longname, 'n', sizeof longname);
    std::vector<std::function<int32_t()>> calls = {
        [&] { return kpugattr(svc, KPU_HTYPE_SVCCTX, &v, nullptr, 99, e.err); },
        [&] { return kpugattr(svc, KPU_HTYPE_SVCCTX, &v, nullptr, 4, e.err); },
        [&] { return kpusattr(svc, KPU_HTYPE_SVCCTX, nullptr, 0, 3, e.err); },
        [&] { return kpusattr(srv, KPU_HTYPE_SERVER, nullptr, 0, 3, e.err); },
        [&] { return kpugattr(stm, KPU_HTYPE_STMT, &v, nullptr, 18, e.err); },
        [&] { return kpugattr(stm, KPU_HTYPE_STMT, &v, nullptr, 99, e.err); },
        [&] { return kpusattr(bnd, KPU_HTYPE_BIND, &form, 1, 32, e.err); },
        [&] { return kpusattr(usr, KPU_HTYPE_SESSION, longname, 300, 22, e.err); },
        [&] { return kpusattr(usr, KPU_HTYPE_SESSION, longname, 10, 22, e.err); },
        [&] { return kpusattr(txn, KPU_HTYPE_TRANS, longname, 139, 27, e.err); },
        [&] { return kpugattr(e.env, KPU_HTYPE_ENV, &v, nullptr, 30, e.err); },
        [&] {
          void *prm = nullptr;
          const int32_t rc = kpugattr(dsc, KPU_HTYPE_DESCRIBE, &prm, nullptr, 124, e.err);
          return rc != 0 ? rc : kpufdesc(prm, KPU_DTYPE_PARAM);
        },
        [&] { return kpusebf(e.err, 1403, 0); },
        [&] { return kpuseb(e.err, 1, "x", 1); },
        [&] {
          int32_t code = 0;
          return kpugdr(gh(e.err), 2, nullptr, &code, nullptr, 0, KPU_HTYPE_ERROR);
        },
        [&] {
          int32_t code = 0;
          return kpugdr(gh(e.env), 1, nullptr, &code, nullptr, 0, KPU_HTYPE_ENV);
        },
        [&] { return kpughndl(gh(e.env), nullptr, KPU_HTYPE_ERROR, 0, nullptr); },
        [&] {
          kpdGH *h = nullptr;
          void *extra = nullptr;
          return kpughndl(gh(e.env), &h, KPU_HTYPE_ERROR, 0, &extra);
        },
        [&] {
          void *d = nullptr;
          const int32_t rc = kpugdesc(gh(stm), &d, KPU_DTYPE_PARAM, 0, nullptr);
          return rc != 0 ? rc : kpufdesc(d, KPU_DTYPE_PARAM);
        },
        [&] {
          kpdGH *h = nullptr;
          const int32_t rc = kpughndl(gh(e.env), &h, KPU_HTYPE_STMT, 0, nullptr);
          return rc != 0 ? rc : kpufhndl(h, KPU_HTYPE_STMT);
        },
    };
    for (size_t i = 0; i < calls.size(); i++) {
      calls[i]();
      for (kpdGH *g : guarded) CHILD_CHECK_CASE(handle_unlocked(g), std::to_string(i).c_str());
      CHILD_CHECK_CASE(callif::lock_free(&e.env->mutexEhp_kpdEnv, e.env->mxctrEhp_kpdEnv, e.env->tidEhp_kpdEnv),
                       std::to_string(i).c_str());
    }
    stm->SvcCtx_kpdStm = nullptr;
  });
}

// Two threads on handles of one environment: each allocates and frees its
// own statements, binds and descriptors in the shared heap, records errors
// on its own error handle, and both read and write the attributes of
// shared handles. Run under ThreadSanitizer this must stay silent.
TEST(ThreadedHandles, TwoThreadsOnOneEnvironment) {
  expect_in_child([] {
    make_threaded();
    Env e;
    auto *svc = e.alloc<kpdSvc>(KPU_HTYPE_SVCCTX);
    auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
    auto *shared = e.alloc<kpdStm>(KPU_HTYPE_STMT);
    CHILD_CHECK(kpusattr(svc, KPU_HTYPE_SVCCTX, srv, 0, 6, e.err) == 0);
    std::atomic<int> failures{0};
    auto work = [&](int id) {
      kpdGH *eh = nullptr;
      if (kpughndl(gh(e.env), &eh, KPU_HTYPE_ERROR, 0, nullptr) != 0) {
        failures++;
        return;
      }
      auto *err = reinterpret_cast<kpdErr *>(eh);
      for (int i = 0; i < 200; i++) {
        kpdGH *stm = nullptr;
        if (kpughndl(gh(e.env), &stm, KPU_HTYPE_STMT, 0, nullptr) != 0) failures++;
        kpdGH *bnd = nullptr;
        if (kpughndl(stm, &bnd, KPU_HTYPE_BIND, 0, nullptr) != 0) failures++;
        uint8_t fdo[100] = {static_cast<uint8_t>(id)};
        if (kpusattr(bnd, KPU_HTYPE_BIND, fdo, 100, 39, err) != 0) failures++;
        void *lob = nullptr;
        if (kpugdesc(gh(e.env), &lob, KPU_DTYPE_LOB, 0, nullptr) != 0) failures++;
        const uint32_t rows = static_cast<uint32_t>(i);
        if (kpusattr(shared, KPU_HTYPE_STMT, const_cast<uint32_t *>(&rows), 4, 11, err) != 0) failures++;
        uint32_t v = 0;
        if (kpugattr(shared, KPU_HTYPE_STMT, &v, nullptr, 9, err) != 0) failures++;
        if (kpugattr(e.env, KPU_HTYPE_ENV, &v, nullptr, 30, err) != 0) failures++;
        if (kpusattr(svc, KPU_HTYPE_SVCCTX, nullptr, 0, 3, err) != 0) failures++;
        uint8_t nb = 0;
        if (kpugattr(svc, KPU_HTYPE_SVCCTX, &nb, nullptr, 3, err) != 0) failures++;
        kpusebf(err, 1403 + id, 0);
        int32_t code = 0;
        char text[64];
        if (kpugdr(eh, 1, nullptr, &code, text, sizeof text, KPU_HTYPE_ERROR) != 0 || code != 1403 + id) failures++;
        if (kpufdesc(lob, KPU_DTYPE_LOB) != 0) failures++;
        if (kpufhndl(stm, KPU_HTYPE_STMT) != 0) failures++;
      }
      if (kpufhndl(eh, KPU_HTYPE_ERROR) != 0) failures++;
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    CHILD_CHECK(failures == 0);
    CHILD_CHECK(handle_unlocked(gh(shared)) && handle_unlocked(gh(svc)) && handle_unlocked(gh(e.env)));
  });
}

}  // namespace
