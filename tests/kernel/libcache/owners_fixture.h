// A library cache with owners: a process, sessions, a call with its heap
// and a transaction as state objects of the object environment's kinds
// (whose lock and load-lock rows delete and dump through the cache), the
// context's current-owner words, and doubles of the host's wait, post,
// background, session-process and deadlock-continue slots.
#ifndef MORVEX_TESTS_KERNEL_LIBCACHE_OWNERS_FIXTURE_H
#define MORVEX_TESTS_KERNEL_LIBCACHE_OWNERS_FIXTURE_H

#include <deque>
#include <functional>

#include "kernel/libcache/libcache_fixture.h"
#include "kernel/libcache/libcache_objects.h"
#include "nls/boot/nls_loader.h"
#include "objects/kernel_services/object_kernel_services.h"

namespace libcachetest {

// A session: the container, the word holding the lock it waits for, and
// its savepoint number.
struct Session {
  kgssp so{};
  kgllk* waiting = nullptr;
  uint32_t savepoint = 0;
};

// A call: the container and its heap.
struct Call {
  kgssp so{};
  kghds* heap = nullptr;
};

// The record the first owner word names: the process word and the
// state-object journal behind it.
struct ProcessWords {
  kgsso* process = nullptr;
  kgssr journal{};
};

struct WaitCall {
  int32_t seconds;
  void* object;
  void* lock;
  int32_t mode;
};

inline std::function<void(int)>* on_wait = nullptr;
inline std::vector<WaitCall>* waits = nullptr;
inline std::vector<kgsso*>* posts = nullptr;
inline bool background = false;
inline int continue_answer = -1;  // -1: no deadlock-continue slot
inline kgssp* the_process = nullptr;

inline void wait_double(kgsmp*, int32_t seconds, uintptr_t*, void* object, void* lock, int32_t mode) {
  waits->push_back({seconds, object, lock, mode});
  if (*on_wait) (*on_wait)(static_cast<int>(waits->size()));
}
inline void post_double(kgsmp*, kgsso* process, uintptr_t*) { posts->push_back(process); }
inline int background_double(kgsmp*, void*) { return background ? 1 : 0; }
inline kgsso* session_process(kgsmp*, kgsso*) { return &the_process->kgsspobj; }
inline int continue_double(kgsmp*, void*) { return continue_answer; }

class OwnersTest : public LibCacheTest {
 protected:
  void SetUp() override {
    LibCacheTest::SetUp();
    // Error texts of the deadlock report come from the message files.
    uint32_t status = 99;
    table = lxlinit(nullptr, 0, &status);
    ASSERT_NE(table, nullptr);
    lxinitc(&glo, table, nullptr, 0);
    ctx->kgelxg = &glo;
    on_wait = &wait_hook;
    waits = &seen_waits;
    posts = &seen_posts;
    background = false;
    continue_answer = -1;
    the_process = &process;
    vec.kgsfvslt[KGSF_SOTYPES].kgsfvptr = kogssdt;
    vec.kgsfvslt[KGSF_SOSVC].kgsfvnum = offsetof(ProcessWords, journal);
    vec.kgsfvslt[KGSF_SVPOFF].kgsfvnum = offsetof(Session, savepoint);
    vec.kgsfvslt[KGSF_CHPOFF].kgsfvnum = offsetof(Call, heap);
    vec.kgsfvslt[KGSF_WAIT].kgsfvwat = wait_double;
    vec.kgsfvslt[KGSF_POST].kgsfvpst = post_double;
    vec.kgsfvslt[KGSF_BGCHK].kgsfvhok = background_double;
    vec.kgsfvslt[KGSF_SESPRC].kgsfvspr = session_process;
    vec.kgsfvslt[KGSF_BGWAITE].kgsfvnum = kWaitError;
    client.kglsfoss = offsetof(Session, waiting);
    client.kglsfdlk = kDeadlock;
    client.kglsfnwt = kNoWait;
    update_client();
    shared->kgllck = KOGS_LOCK;
    shared->kglpnn = KOGS_PIN;
    shared->kglllk = KOGS_LOADLOCK;
    start(1, 0);
    kgssad(ctx, KOGS_PROCESS, &process.kgsspobj, nullptr);
    for (Session* s : {&a, &b, &c}) kgssad(ctx, KOGS_SESSION, &s->so.kgsspobj, &process.kgsspobj);
    kgssad(ctx, KOGS_CALL, &call.so.kgsspobj, &process.kgsspobj);
    kgssad(ctx, KOGS_TRANSACTION, &transaction.kgsspobj, &process.kgsspobj);
    for (kgssp* o : {&process, &a.so, &b.so, &c.so, &call.so, &transaction}) o->kgsspobj.kgssoflg |= KGSSO_INIT;
    call.heap = call_heap.get();
    kghini(ctx, call.heap, 4096, ctx->kgsmpg, KGSMV_NONE, KGSMV_NONE, KGSMV_NONE, 1, nullptr, nullptr, 0, "call");
    words.process = &process.kgsspobj;
    call_word = &call.so.kgsspobj;
    transaction_word = &transaction.kgsspobj;
    ctx->kgsupg[0] = &words;
    ctx->kgsupg[3] = &call_word;
    ctx->kgsupg[4] = &transaction_word;
    as(a);
  }
  void TearDown() override {
    kghfrh(ctx, call.heap);
    on_wait = nullptr;
    if (table != nullptr) lxdunld(&lxldcbk, table);
    LibCacheTest::TearDown();
  }

  // Makes s the current user and session.
  void as(Session& s) {
    session_word = &s.so.kgsspobj;
    ctx->kgsupg[1] = &session_word;
    ctx->kgsupg[2] = &session_word;
  }
  void deadlock_continue(int answer) {
    continue_answer = answer;
    vec.kgsfvslt[KGSF_DLCONT].kgsfvhok = continue_double;
  }

  // A named handle found or made, its latch given back.
  kglhd* handle(const std::string& obj, int32_t ns = 1, const std::string& own = "", const std::string& link = "",
                const std::string& fourth = "") {
    kglnm nm = name(obj, own, link, fourth);
    kglhd* hd = nullptr;
    EXPECT_EQ(raised([&] { hd = kglhdgn(ctx, &nm, ns, 0, 3, 0, 0); }), 0);
    kglfal(ctx);
    return hd;
  }
  // A name descriptor over copies of the texts that live as long as the test.
  kglnm name(const std::string& obj0, const std::string& own0 = "", const std::string& link0 = "",
             const std::string& fourth0 = "", const std::string& linkowner0 = "") {
    const std::string& obj = texts.emplace_back(obj0);
    const std::string& own = texts.emplace_back(own0);
    const std::string& link = texts.emplace_back(link0);
    const std::string& fourth = texts.emplace_back(fourth0);
    const std::string& linkowner = texts.emplace_back(linkowner0);
    kglnm nm{};
    nm.kglnmobl = static_cast<uint32_t>(obj.size());
    nm.kglnmobj = reinterpret_cast<const uint8_t*>(obj.data());
    nm.kglnmowl = static_cast<uint8_t>(own.size());
    nm.kglnmown = reinterpret_cast<const uint8_t*>(own.data());
    nm.kglnmdll = static_cast<uint8_t>(link.size());
    nm.kglnmdlk = reinterpret_cast<const uint8_t*>(link.data());
    nm.kglnmo1l = static_cast<uint8_t>(fourth.size());
    nm.kglnmo1n = reinterpret_cast<const uint8_t*>(fourth.data());
    nm.kglnmdol = static_cast<uint8_t>(linkowner.size());
    nm.kglnmdow = reinterpret_cast<const uint8_t*>(linkowner.data());
    return nm;
  }
  // A lock of the current session under its session owner, or the error.
  int32_t lock(kglhd* hd, int32_t mode, kgllk** out, int nowait = 0) {
    kgsso* owner = session_word;
    return kerneltest::protect(ctx, [&] {
      kgllatget(ctx, hd->kglhdlat, &shared->kgl2l01);
      *out = kgllkal(ctx, hd, mode, owner, 0, nowait);
    });
  }

  // The handle's blocks pinned through the general pin (no lock), its
  // latch given back; the pin.
  kglpn* pinned(kglhd* hd, uint16_t blocks, int32_t mode = 2, int32_t kind = KGLOWN_SESSION) {
    kglds ds{};
    ds.kgldsbyw = 3;
    ds.kgldsdmk = blocks;
    kglpn* pn = nullptr;
    EXPECT_EQ(raised([&] { kglpin(ctx, &ds, nullptr, hd, mode, kind, &pn); }), 0);
    kglfal(ctx);
    return pn;
  }

  static constexpr int32_t kWaitError = 4021;
  static constexpr int32_t kDeadlock = 4020;
  static constexpr int32_t kNoWait = 4054;

  std::function<void(int)> wait_hook;
  std::vector<WaitCall> seen_waits;
  std::vector<kgsso*> seen_posts;
  kgssp process{};
  Session a, b, c;
  Call call;
  kgssp transaction{};
  ProcessWords words;
  kgsso* session_word = nullptr;
  kgsso* call_word = nullptr;
  kgsso* transaction_word = nullptr;
  kerneltest::HeapMem call_heap{1};
  void** table = nullptr;
  lxglo glo{};
  std::deque<std::string> texts;
};

}  // namespace libcachetest

#endif  // MORVEX_TESTS_KERNEL_LIBCACHE_OWNERS_FIXTURE_H
