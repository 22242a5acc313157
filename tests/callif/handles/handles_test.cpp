// Handles and descriptors: environment creation, allocation and release
// with every check, the records' set-up, extra memory, and the rules on
// parents.
#include <string.h>

#include <vector>

#include "callif/callif_fixture.h"
#include "callif/cursors/cursor_cache.h"
#include "core/child_check.h"
#include "objects/datatypes/datatypes.h"

namespace {

using callif::Env;
using callif::gh;

TEST(HandleAllocation, ParentsMustFitTheType) {
  Env e;
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  kpdGH *h = reinterpret_cast<kpdGH *>(0x1);
  const struct {
    const char *what;
    kpdGH *parent;
    uint32_t type;
  } refused[] = {
      {"bind under the environment", gh(e.env), KPU_HTYPE_BIND},
      {"define under the environment", gh(e.env), KPU_HTYPE_DEFINE},
      {"statement under a statement", gh(stm), KPU_HTYPE_STMT},
      {"error under a statement", gh(stm), KPU_HTYPE_ERROR},
      {"bind under an error handle", gh(e.err), KPU_HTYPE_BIND},
      {"environment type", gh(e.env), KPU_HTYPE_ENV},
      {"type 13", gh(e.env), 13},
      {"no parent", nullptr, KPU_HTYPE_ERROR},
  };
  for (const auto &c : refused) {
    h = reinterpret_cast<kpdGH *>(0x1);
    EXPECT_EQ(kpughndl(c.parent, &h, c.type, 0, nullptr), KPU_INVALID_HANDLE) << c.what;
  }
  EXPECT_EQ(kpughndl(gh(e.env), nullptr, KPU_HTYPE_ERROR, 0, nullptr), KPU_INVALID_HANDLE);
  // Nothing was recorded for an invalid argument.
  EXPECT_EQ(callif::env_error(e.env), 0);

  kpdGH *bnd = e.alloc(KPU_HTYPE_BIND, gh(stm));
  EXPECT_EQ(bnd->Parent_kpdGH, gh(stm));
  EXPECT_EQ(bnd->Env_kpdGH, e.env);
  kpdGH *dfn = e.alloc(KPU_HTYPE_DEFINE, gh(stm));
  EXPECT_EQ(dfn->Parent_kpdGH, gh(stm));
  EXPECT_EQ(kpufhndl(bnd, KPU_HTYPE_BIND), 0);
  EXPECT_EQ(kpufhndl(dfn, KPU_HTYPE_DEFINE), 0);
}

TEST(HandleAllocation, EveryTypeGetsItsHeader) {
  Env e;
  for (uint32_t type = KPU_HTYPE_ERROR; type <= KPU_HTYPE_COMPLEXOBJ; type++) {
    if (type == KPU_HTYPE_BIND || type == KPU_HTYPE_DEFINE) continue;
    kpdGH *h = e.alloc(type);
    ASSERT_NE(h, nullptr) << type;
    EXPECT_EQ(h->CheckWd_kpdGH, 0xf8e9dacbu) << type;
    EXPECT_EQ(h->Type_kpdGH, type);
    EXPECT_EQ(h->Parent_kpdGH, gh(e.env));
    EXPECT_EQ(h->Env_kpdGH, e.env);
    EXPECT_EQ(h->Fncode_kpdGH, 0u);
    const bool own = type == KPU_HTYPE_STMT || type == KPU_HTYPE_DESCRIBE || type == KPU_HTYPE_SERVER;
    EXPECT_EQ((h->GenFlg_kpdGH & KPU_GEN_OWNHEAP) != 0, own) << type;
    if (own) {
      // The heap descriptor lies directly behind the record.
      const kpgmds *heap = reinterpret_cast<kpdGHH *>(h)->Heap_kpdGHH;
      EXPECT_GE(reinterpret_cast<const char *>(heap), reinterpret_cast<const char *>(h) + 1);
      EXPECT_EQ(heap->kpgmdsds.kghdsprt, &e.env->Gen_kpdEnv.Heap_kpdGHH->kpgmdsds) << type;
      EXPECT_EQ(heap->kpgmdsds.kghdsfrn, 3);
    }
    EXPECT_EQ(kpufhndl(h, type), 0) << type;
  }
  // The environment's own heap is top-level, named after it.
  const kghds *eh = &e.env->Gen_kpdEnv.Heap_kpdGHH->kpgmdsds;
  EXPECT_EQ(eh->kghdsprt, nullptr);
  EXPECT_EQ(eh->kghdsalt, KGSMV_PGA);
  EXPECT_STREQ(eh->kghdscom, "Alloc environm");
}

TEST(HandleAllocation, TypeSpecificSetUp) {
  Env e;
  EXPECT_EQ(e.err->embufsz_kpdErr, 1024u);
  EXPECT_EQ(e.err->RecNum_kpdErr, 0);

  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  const kpdGH *sg = &stm->Gen_kpdStm.Gen_kpdGHH.Gen_kpdGHM;
  EXPECT_EQ(sg->Flags_kpdGH & KPU_STM_UNPREPARED, KPU_STM_UNPREPARED);
  EXPECT_EQ(stm->TopRowCountPreFch_kpdStm, 1u);
  ASSERT_NE(stm->Failover_kpdStm, nullptr);
  int32_t word = 0;
  memcpy(&word, stm->Failover_kpdStm, sizeof word);
  EXPECT_EQ(word, 18004);
  ASSERT_NE(stm->hndlDurMrk_kpdStm, nullptr);
  ASSERT_NE(stm->reqDurMrk_kpdStm, nullptr);
  // The request mark was set after the handle mark.
  EXPECT_EQ(stm->Gen_kpdStm.Heap_kpdGHH->kpgmdsds.kghdsmrk, &stm->reqDurMrk_kpdStm->kghmkhdr);
  EXPECT_EQ(reinterpret_cast<kghmk *>(stm->reqDurMrk_kpdStm->kghmkhdr.kghhdprv), stm->hndlDurMrk_kpdStm);

  // The server's connection allocates from the server's own heap.
  kpdSrv *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  hstdef *hst = &srv->Hst_kpdSrv;
  EXPECT_EQ(hst->hstmctx, srv);
  const kghds *sh = &srv->Gen_kpdSrv.Heap_kpdGHH->kpgmdsds;
  EXPECT_EQ(sh->kghdsfst, nullptr);
  void *p = hst->hstmalc(hst->hstmctx, 100, "from the connection");
  ASSERT_NE(p, nullptr);
  EXPECT_NE(sh->kghdsfst, nullptr);
  hst->hstmfre(hst->hstmctx, p, "back");

  EXPECT_EQ(kpufhndl(gh(stm), KPU_HTYPE_STMT), 0);
  EXPECT_EQ(kpufhndl(gh(srv), KPU_HTYPE_SERVER), 0);
}

// Extra memory: both the size and the pointer or neither; it starts on an
// 8-byte boundary behind the record (and its heap descriptor), and 5 bytes
// reserve 8.
TEST(HandleAllocation, ExtraMemoryBehindTheRecord) {
  Env e;
  const struct {
    uint32_t type;
    size_t record;
    bool heap;
  } cases[] = {
      {KPU_HTYPE_ERROR, sizeof(kpdErr), false},     {KPU_HTYPE_SVCCTX, sizeof(kpdSvc), false},
      {KPU_HTYPE_STMT, sizeof(kpdStm), true},       {KPU_HTYPE_DESCRIBE, sizeof(kpdDsc), true},
      {KPU_HTYPE_SERVER, sizeof(kpdSrv), true},     {KPU_HTYPE_SESSION, sizeof(kpdUsr), false},
      {KPU_HTYPE_TRANS, sizeof(kpdTxn), false},     {KPU_HTYPE_COMPLEXOBJ, sizeof(kpdCoh), false},
  };
  kghds *envheap = &e.env->Gen_kpdEnv.Heap_kpdGHH->kpgmdsds;
  for (const auto &c : cases) {
    kpdGH *h = nullptr;
    void *extra = nullptr;
    ASSERT_EQ(kpughndl(gh(e.env), &h, c.type, 5, &extra), 0) << c.type;
    const size_t rec = (c.record + 7) / 8 * 8;
    const size_t off = rec + (c.heap ? (sizeof(kpgmds) + 7) / 8 * 8 : 0);
    EXPECT_EQ(static_cast<char *>(extra) - reinterpret_cast<char *>(h), static_cast<ptrdiff_t>(off)) << c.type;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(extra) % 8, 0u);
    if (c.heap) {
      EXPECT_EQ(reinterpret_cast<char *>(reinterpret_cast<kpdGHH *>(h)->Heap_kpdGHH), reinterpret_cast<char *>(h) + rec);
    }
    // The chunk holds 8 bytes of extra memory.
    EXPECT_GE(kghlen(e.env->pga_kpdEnv, envheap, h, KGH_MARK), off + 8) << c.type;
    memset(extra, 0xab, 8);
    EXPECT_EQ(kpufhndl(h, c.type), 0);
  }

  kpdGH *h = nullptr;
  void *extra = nullptr;
  EXPECT_EQ(kpughndl(gh(e.env), &h, KPU_HTYPE_ERROR, 0, &extra), KPU_ERROR);
  EXPECT_EQ(callif::env_error(e.env), 24312);
  EXPECT_EQ(kpughndl(gh(e.env), &h, KPU_HTYPE_ERROR, 16, nullptr), KPU_ERROR);
  EXPECT_EQ(callif::env_error(e.env), 24312);
  EXPECT_EQ(h, nullptr);
}

TEST(HandleRelease, ChecksTheHandleAndClearsIt) {
  Env e;
  kpdGH *svc = e.alloc(KPU_HTYPE_SVCCTX);
  EXPECT_EQ(kpufhndl(svc, KPU_HTYPE_SERVER), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpufhndl(nullptr, KPU_HTYPE_SVCCTX), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpufhndl(svc, 0), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpufhndl(svc, 13), KPU_INVALID_HANDLE);
  EXPECT_EQ(svc->CheckWd_kpdGH, KPU_CHECKWORD);
  EXPECT_EQ(kpufhndl(svc, KPU_HTYPE_SVCCTX), 0);
  // A released handle is no longer a handle.
  EXPECT_EQ(kpufhndl(svc, KPU_HTYPE_SVCCTX), KPU_INVALID_HANDLE);
}

// Freeing a statement frees everything of its heap: binds, defines and
// what they own go with it, and the environment's heap is back where it
// was.
TEST(HandleRelease, StatementTakesItsBindsAndDefines) {
  Env e;
  const uint32_t before = callif::env_heap_bytes(e.env, e.err);
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  std::vector<kpdGH *> kids;
  for (int i = 0; i < 40; i++) kids.push_back(e.alloc(i % 3 == 0 ? KPU_HTYPE_DEFINE : KPU_HTYPE_BIND, gh(stm)));
  uint8_t fdo[100];
  memset(fdo, 7, sizeof fdo);
  ASSERT_EQ(kpusattr(kids[1], KPU_HTYPE_BIND, fdo, 0, 39, e.err), 0);
  void *big = kpuhhalo(gh(stm), 20000, "statement data");
  ASSERT_NE(big, nullptr);
  EXPECT_GT(callif::env_heap_bytes(e.env, e.err), before);
  EXPECT_EQ(kpufhndl(gh(stm), KPU_HTYPE_STMT), 0);
  EXPECT_EQ(callif::env_heap_bytes(e.env, e.err), before);
}

TEST(Environment, ModesAndArguments) {
  kpdEnv *env = nullptr;
  EXPECT_EQ(kpuinit(&env, 4, 0, nullptr, 0), KPU_ERROR);
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(kpuinit(nullptr, 0, 0, nullptr, 0), KPU_ERROR);
  void *extra = nullptr;
  EXPECT_EQ(kpuinit(&env, 0, 0, &extra, 0), KPU_ERROR);
  EXPECT_EQ(kpuinit(&env, 0, 8, nullptr, 0), KPU_ERROR);
  EXPECT_EQ(env, nullptr);
}

// A refusal made before there is an environment records nothing: the
// caller's pointer is left null, whatever it held, so that a program never
// takes what it held for an environment. Extra memory asked for without a
// pointer to receive it is such a refusal, as is a pointer without a size.
TEST(Environment, ARefusalLeavesNoEnvironmentAndANullPointer) {
  int marker = 0;
  kpdEnv *const stale = reinterpret_cast<kpdEnv *>(&marker);
  void *extra = nullptr;
  const struct {
    uint32_t mode;
    size_t size;
    void **out;
  } cases[] = {{0, 8, nullptr}, {0, 0, &extra}, {4, 0, nullptr}, {8 | 4, 16, &extra}};
  for (const auto &c : cases) {
    kpdEnv *env = stale;
    EXPECT_EQ(kpuinit(&env, c.mode, c.size, c.out, 0), KPU_ERROR) << c.mode << " " << c.size;
    EXPECT_EQ(env, nullptr) << c.mode << " " << c.size;
  }
  EXPECT_EQ(marker, 0);
  // Given both, the same call makes the environment.
  kpdEnv *env = stale;
  ASSERT_EQ(kpuinit(&env, 0, 8, &extra, 0), 0);
  EXPECT_NE(extra, nullptr);
  EXPECT_EQ(kpufhndl(gh(env), KPU_HTYPE_ENV), 0);
}

// Mode 8 asks for an environment without mutexes, which only a threaded
// process can give.
TEST(Environment, NoMutexModeNeedsAThreadedProcess) {
  expect_in_child([] {
    kpdEnv *env = nullptr;
    CHILD_CHECK(kpuinit(&env, KPU_ENV_NOMUTEX, 0, nullptr, 0) == KPU_ERROR);
    CHILD_CHECK(env != nullptr);
    CHILD_CHECK(callif::env_error(env) == 24341);
    CHILD_CHECK(kpufhndl(gh(env), KPU_HTYPE_ENV) == 0);
  });
}

TEST(Environment, OneAllocationLaidOutInOrder) {
  kpdEnv *env = nullptr;
  void *extra = nullptr;
  ASSERT_EQ(kpuinit(&env, 0, 5, &extra, 0), 0);
  kpuenvlay lay;
  kpuenvlayout(&lay);
  char *base = reinterpret_cast<char *>(env);
  EXPECT_EQ(reinterpret_cast<char *>(env->pga_kpdEnv), base + lay.ctx_off);
  EXPECT_EQ(reinterpret_cast<char *>(env->Gen_kpdEnv.Heap_kpdGHH), base + lay.heap_off);
  EXPECT_EQ(reinterpret_cast<char *>(env->trigger_kpdEnv), base + lay.trig_off);
  EXPECT_EQ(static_cast<char *>(extra), base + lay.extra_off);
  EXPECT_GE(lay.ctx_off, sizeof(kpdEnv));
  EXPECT_GE(lay.heap_off, lay.ctx_off + sizeof(kgsmp));
  EXPECT_GE(lay.trig_off, lay.heap_off + sizeof(kpgmds));
  EXPECT_GE(lay.extra_off, lay.trig_off + sizeof(uint32_t));
  EXPECT_EQ(lay.extra_off % 8, 0u);
  memset(extra, 0x5a, 8);
  const kpdGH *g = &env->Gen_kpdEnv.Gen_kpdGHH.Gen_kpdGHM;
  EXPECT_EQ(g->CheckWd_kpdGH, KPU_CHECKWORD);
  EXPECT_EQ(g->Type_kpdGH, KPU_HTYPE_ENV);
  EXPECT_EQ(g->Parent_kpdGH, nullptr);
  EXPECT_EQ(g->Env_kpdGH, env);
  EXPECT_EQ(g->Flags_kpdGH & KPU_ENV_THREADED, 0u);
  // The generic context was set up with the trigger word as its switch.
  EXPECT_EQ(env->pga_kpdEnv->kgsdtf, env->trigger_kpdEnv);
  EXPECT_EQ(env->pga_kpdEnv->kgsfpt, &kpgsfv);
  EXPECT_NE(env->lxd_kpdEnv, nullptr);
  EXPECT_EQ(env->objenv_kpdEnv, nullptr);
  EXPECT_EQ(kpufhndl(gh(env), KPU_HTYPE_ENV), 0);

  // Told to skip, the environment has no language handles.
  ASSERT_EQ(kpuinit(&env, 0, 0, nullptr, 1), 0);
  EXPECT_EQ(env->lxd_kpdEnv, nullptr);
  EXPECT_EQ(env->lxh_kpdEnv, nullptr);
  EXPECT_EQ(kpufhndl(gh(env), KPU_HTYPE_ENV), 0);
}

TEST(Descriptors, EachTypeStartsAsTheRecordSays) {
  Env e;
  auto *snp = e.desc<kpdSnp>(KPU_DTYPE_SNAP);
  EXPECT_EQ(snp->MyType_kpdSnp, 51);
  EXPECT_EQ(snp->Parent_kpdSnp, e.env);
  auto *rdd = e.desc<kpdRdd>(KPU_DTYPE_ROWID);
  EXPECT_EQ(rdd->MyType_kpdRdd, 54);
  EXPECT_EQ(rdd->Parent_kpdRdd, e.env);
  auto *enq = e.desc<kpdEnqOpt>(KPU_DTYPE_AQENQ_OPTIONS);
  EXPECT_EQ(enq->MyType_kpdEnqOpt, 57);
  EXPECT_EQ(enq->Visibility_kpdEnqOpt, 2);
  EXPECT_EQ(enq->Relativemsgid_kpdEnqOpt, nullptr);
  auto *deq = e.desc<kpdDeqOpt>(KPU_DTYPE_AQDEQ_OPTIONS);
  EXPECT_EQ(deq->MyType_kpdDeqOpt, 58);
  EXPECT_EQ(deq->DeqMode_kpdDeqOpt, 3);
  EXPECT_EQ(deq->Navigation_kpdDeqOpt, 3);
  EXPECT_EQ(deq->Visibility_kpdDeqOpt, 2);
  EXPECT_EQ(deq->Wait_kpdDeqOpt, -1);
  EXPECT_EQ(deq->Consumer_kpdDeqOpt, reinterpret_cast<char *>(deq + 1));
  EXPECT_EQ(deq->Correlation_kpdDeqOpt, reinterpret_cast<char *>(deq + 1) + 31);
  auto *msg = e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  EXPECT_EQ(msg->MyType_kpdMsgProp, 59);
  EXPECT_EQ(msg->Priority_kpdMsgProp, 0);
  EXPECT_EQ(msg->Delay_kpdMsgProp, 0);
  EXPECT_EQ(msg->Expiration_kpdMsgProp, -1);
  EXPECT_EQ(msg->ExceptionQ_kpdMsgProp, reinterpret_cast<char *>(msg + 1) + 129);
  auto *agt = e.desc<kpdAgent>(KPU_DTYPE_AQAGENT);
  EXPECT_EQ(agt->MyType_kpdAgent, 60);
  EXPECT_EQ(agt->Protocol_kpdAgent, 0);
  EXPECT_EQ(agt->Address_kpdAgent, reinterpret_cast<char *>(agt + 1) + 31);
  auto *cod = e.desc<kpdCod>(KPU_DTYPE_COMPLEXOBJCOMP);
  EXPECT_EQ(cod->Parent_kpdCod, e.env);
  EXPECT_EQ(cod->typref_kpdCod, reinterpret_cast<uint8_t *>(cod + 1));

  const struct {
    void *d;
    uint32_t type;
  } all[] = {{snp, 51}, {rdd, 54}, {enq, 57}, {deq, 58}, {msg, 59}, {agt, 60}, {cod, 55}};
  for (const auto &c : all) {
    // A descriptor named with another type is refused.
    const uint32_t other = c.type == 57 ? 58 : 57;
    if (c.type != 55) {
      EXPECT_EQ(kpufdesc(c.d, other), KPU_INVALID_HANDLE) << c.type;
    }
    EXPECT_EQ(kpufdesc(c.d, c.type), 0) << c.type;
  }
  void *d = nullptr;
  EXPECT_EQ(kpugdesc(gh(e.env), &d, 49, 0, nullptr), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpugdesc(gh(e.env), &d, 61, 0, nullptr), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpugdesc(gh(e.env), nullptr, 51, 0, nullptr), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpugdesc(nullptr, &d, 51, 0, nullptr), KPU_ERROR);
  EXPECT_EQ(kpugdesc(gh(e.env), &d, 51, 0, &d), KPU_ERROR);
  EXPECT_EQ(kpugdesc(gh(e.err), &d, 51, 0, nullptr), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpufdesc(nullptr, 51), KPU_INVALID_HANDLE);
  EXPECT_EQ(kpufdesc(&d, 62), KPU_INVALID_HANDLE);
}

// A LOB or file locator descriptor: the caller gets the locator behind a
// two-word header whose first word is 0 and whose second is the
// environment; the locator is 86 or 530 bytes, its length field counting
// the 84 or 528 behind it, so the locator layer takes it as it is.
TEST(Descriptors, LocatorsBehindTheirHeader) {
  Env e;
  auto *lob = e.desc<uint8_t>(KPU_DTYPE_LOB);
  const auto *hdr = reinterpret_cast<const kpdLDsc *>(lob) - 1;
  EXPECT_EQ(hdr->chkword_kpdLDsc, 0u);
  EXPECT_EQ(hdr->Parent_kpdLDsc, e.env);
  const uint8_t lob_head[6] = {0x00, 0x54, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(lob, lob_head, sizeof lob_head), 0);
  EXPECT_EQ(kollgsz(lob), 86u);
  EXPECT_EQ(kollasiz(reinterpret_cast<const kollloc *>(lob)), 86u);
  auto *file = e.desc<uint8_t>(KPU_DTYPE_FILE);
  const uint8_t file_head[6] = {0x02, 0x10, 0, 0, 0, 0x08};
  EXPECT_EQ(memcmp(file, file_head, sizeof file_head), 0);
  EXPECT_EQ(kollgsz(file), 530u);
  EXPECT_EQ(kollasiz(reinterpret_cast<const kollloc *>(file)), 530u);
  // The whole locator area is there: 88 and 532 bytes.
  kghds *envheap = &e.env->Gen_kpdEnv.Heap_kpdGHH->kpgmdsds;
  EXPECT_GE(kghlen(e.env->pga_kpdEnv, envheap, reinterpret_cast<const kpdLDsc *>(lob) - 1, KGH_MARK),
            sizeof(kpdLDsc) + 88);
  EXPECT_GE(kghlen(e.env->pga_kpdEnv, envheap, reinterpret_cast<const kpdLDsc *>(file) - 1, KGH_MARK),
            sizeof(kpdLDsc) + 532);
  EXPECT_EQ(kpufdesc(lob, KPU_DTYPE_LOB), 0);
  EXPECT_EQ(kpufdesc(file, KPU_DTYPE_FILE), 0);
}

// A descriptor freed twice answers -2 the second time (a parameter
// descriptor, whose parent is then none, -1), and the heap is left whole:
// it was once the end of the process ("Internal heap ERROR 17112"), so
// each type runs in a child. Allocations go on as before.
TEST(Descriptors, FreedTwiceAnswersInsteadOfEndingTheProcess) {
  const struct {
    uint32_t type;
    bool under_statement;
    int32_t again;
  } cases[] = {
      {KPU_DTYPE_LOB, false, KPU_INVALID_HANDLE},           {KPU_DTYPE_FILE, false, KPU_INVALID_HANDLE},
      {KPU_DTYPE_SNAP, false, KPU_INVALID_HANDLE},          {KPU_DTYPE_ROWID, false, KPU_INVALID_HANDLE},
      {KPU_DTYPE_COMPLEXOBJCOMP, false, KPU_INVALID_HANDLE}, {KPU_DTYPE_AQENQ_OPTIONS, false, KPU_INVALID_HANDLE},
      {KPU_DTYPE_AQDEQ_OPTIONS, false, KPU_INVALID_HANDLE}, {KPU_DTYPE_AQMSG_PROPERTIES, false, KPU_INVALID_HANDLE},
      {KPU_DTYPE_AQAGENT, false, KPU_INVALID_HANDLE},       {KPU_DTYPE_RSET, false, KPU_INVALID_HANDLE},
      {KPU_DTYPE_PARAM, true, KPU_ERROR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    expect_in_child([&c] {
      Env e;
      kpdGH *stm = e.alloc(KPU_HTYPE_STMT);
      const uint32_t before = callif::env_heap_bytes(e.env, e.err);
      void *d = nullptr;
      CHILD_CHECK(kpugdesc(c.under_statement ? stm : gh(e.env), &d, c.type, 0, nullptr) == 0);
      CHILD_CHECK(kpufdesc(d, c.type) == 0);
      CHILD_CHECK(kpufdesc(d, c.type) == c.again);
      CHILD_CHECK(kpufdesc(d, c.type) == c.again);
      CHILD_CHECK(callif::env_heap_bytes(e.env, e.err) == before);
      // The heap goes on: two of the type, freed in turn.
      void *d1 = nullptr;
      void *d2 = nullptr;
      CHILD_CHECK(kpugdesc(c.under_statement ? stm : gh(e.env), &d1, c.type, 0, nullptr) == 0);
      CHILD_CHECK(kpugdesc(c.under_statement ? stm : gh(e.env), &d2, c.type, 0, nullptr) == 0);
      CHILD_CHECK(kpufdesc(d2, c.type) == 0 && kpufdesc(d1, c.type) == 0);
      CHILD_CHECK(kpufdesc(d1, c.type) == c.again);
    });
  }
}

TEST(Descriptors, ParameterAndResultSet) {
  Env e;
  kpdGH *stm = e.alloc(KPU_HTYPE_STMT);
  kpdGH *dsc = e.alloc(KPU_HTYPE_DESCRIBE);
  auto *p1 = e.desc<kpdPrm>(KPU_DTYPE_PARAM, stm);
  EXPECT_EQ(p1->Parent_kpdPrm, stm);
  EXPECT_EQ(p1->descType_kpdPrm, 1);
  auto *p2 = e.desc<kpdPrm>(KPU_DTYPE_PARAM, dsc);
  EXPECT_EQ(p2->descType_kpdPrm, 2);
  void *d = nullptr;
  EXPECT_EQ(kpugdesc(gh(e.env), &d, KPU_DTYPE_PARAM, 0, nullptr), KPU_ERROR);
  EXPECT_EQ(kpufdesc(p1, KPU_DTYPE_PARAM), 0);
  EXPECT_EQ(kpufdesc(p2, KPU_DTYPE_PARAM), 0);

  // A result set is a statement handle.
  auto *rs = e.desc<kpdGH>(KPU_DTYPE_RSET);
  EXPECT_TRUE(kpuhvld(rs, KPU_HTYPE_STMT));
  EXPECT_EQ(kpurs2sh(), 0);
  EXPECT_EQ(kpufdesc(rs, KPU_DTYPE_RSET), 0);
}

// Releasing message properties releases the agents of the first 32
// recipient slots: with 40 recipients, the last 8 agents are still the
// caller's to free, and then the environment's heap is back where it was.
TEST(Descriptors, MessagePropertiesReleaseTheirFirst32Agents) {
  Env e;
  const uint32_t before = callif::env_heap_bytes(e.env, e.err);
  std::vector<kpdAgent *> agents;
  for (int i = 0; i < 40; i++) agents.push_back(e.desc<kpdAgent>(KPU_DTYPE_AQAGENT));
  auto *msg = e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  ASSERT_EQ(kpusattr(msg, KPU_DTYPE_AQMSG_PROPERTIES, agents.data(), 40, 60, e.err), 0);
  EXPECT_EQ(kpufdesc(msg, KPU_DTYPE_AQMSG_PROPERTIES), 0);
  for (int i = 32; i < 40; i++) EXPECT_EQ(kpufdesc(agents[i], KPU_DTYPE_AQAGENT), 0) << i;
  EXPECT_EQ(callif::env_heap_bytes(e.env, e.err), before);
}

// The same agent named twice, and a slot that holds no agent of this
// environment, are not released twice or at all.
TEST(Descriptors, RecipientsAreReleasedOnlyOnce) {
  Env e;
  Env other;
  const uint32_t before = callif::env_heap_bytes(e.env, e.err);
  auto *a = e.desc<kpdAgent>(KPU_DTYPE_AQAGENT);
  auto *foreign = other.desc<kpdAgent>(KPU_DTYPE_AQAGENT);
  kpdAgent *list[3] = {a, a, foreign};
  auto *msg = e.desc<kpdMsgProp>(KPU_DTYPE_AQMSG_PROPERTIES);
  ASSERT_EQ(kpusattr(msg, KPU_DTYPE_AQMSG_PROPERTIES, list, 3, 60, e.err), 0);
  EXPECT_EQ(kpufdesc(msg, KPU_DTYPE_AQMSG_PROPERTIES), 0);
  EXPECT_EQ(callif::env_heap_bytes(e.env, e.err), before);
  EXPECT_EQ(kpufdesc(foreign, KPU_DTYPE_AQAGENT), 0);
}

TEST(Descriptors, ExtraMemoryBehindTheBuffers) {
  Env e;
  const uint32_t types[] = {50, 51, 54, 55, 56, 57, 58, 59, 60};
  for (uint32_t t : types) {
    void *d = nullptr;
    void *extra = nullptr;
    ASSERT_EQ(kpugdesc(gh(e.env), &d, t, 5, &extra), 0) << t;
    char *start = static_cast<char *>(d);
    if (t == 50 || t == 56) start -= sizeof(kpdLDsc);
    EXPECT_EQ(static_cast<size_t>(static_cast<char *>(extra) - start), kpudxoff(t)) << t;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(extra) % 8, 0u);
    memset(extra, 1, 8);
    EXPECT_EQ(kpufdesc(d, t), 0) << t;
  }
  EXPECT_EQ(kpudxoff(50), (sizeof(kpdLDsc) + 88 + 7) / 8 * 8);
  EXPECT_EQ(kpudxoff(59), (sizeof(kpdMsgProp) + 129 + 62 + 7) / 8 * 8);
}

TEST(Descriptors, RowIdReleasesItsText) {
  Env e;
  const uint32_t before = callif::env_heap_bytes(e.env, e.err);
  auto *rdd = e.desc<kpdRdd>(KPU_DTYPE_ROWID);
  rdd->extrid_p = static_cast<char *>(kpuhhalo(gh(e.env), 40, "extended row id"));
  ASSERT_NE(rdd->extrid_p, nullptr);
  EXPECT_EQ(kpufdesc(rdd, KPU_DTYPE_ROWID), 0);
  EXPECT_EQ(callif::env_heap_bytes(e.env, e.err), before);
}

TEST(HandleRelease, ErrorHandleTakesItsRecord) {
  Env e;
  const uint32_t before = callif::env_heap_bytes(e.env, e.err);
  auto *err = e.alloc<kpdErr>(KPU_HTYPE_ERROR);
  ASSERT_EQ(kpusebf(err, 1403, 0), 0);
  EXPECT_EQ(kpufhndl(gh(err), KPU_HTYPE_ERROR), 0);
  EXPECT_EQ(callif::env_heap_bytes(e.env, e.err), before);
}

// A statement that holds a server cursor lets go of it when freed; the
// cursor cache and the attach that give statements cursors come later, so
// a statement found holding one is refused as not connected and kept.
// A statement released with a cursor of a protocol-5 connection gives it
// to its session's close list, to be closed with the next call.
TEST(HandleRelease, StatementCursorGoesToTheCloseList) {
  Env e;
  auto *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  auto *srv = e.alloc<kpdSrv>(KPU_HTYPE_SERVER);
  auto *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  srv->Hst_kpdSrv.hstpro = 5;
  stm->Crsr_kpdStm = 14;
  ASSERT_EQ(kpuc_svnwcsr(srv, usr, stm), 0);
  kpdcctx *c = stm->v8scctx_kpdStm;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(usr->bkt_kpdUsr[0].head_kpdBkt, c);
  EXPECT_EQ(kpufhndl(gh(stm), KPU_HTYPE_STMT), 0);
  EXPECT_EQ(usr->bkt_kpdUsr[0].head_kpdBkt, nullptr);
  EXPECT_EQ(usr->bkt_kpdUsr[0].cnt_kpdBkt, 0u);
  ASSERT_EQ(usr->iclst_kpdUsr, c);
  EXPECT_EQ(usr->niclst_kpdUsr, 1u);
  EXPECT_EQ(c->flg_kpdcctx, KPUC_TOCLOSE);
  EXPECT_EQ(c->stmh_kpdcctx, nullptr);
  EXPECT_EQ(kpucfac(usr), 0);
  EXPECT_EQ(usr->iclst_kpdUsr, nullptr);
}

}  // namespace
