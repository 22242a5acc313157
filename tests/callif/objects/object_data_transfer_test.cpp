// The object data transfer call over an in-memory link to a two-task peer
// that plays the server: the data manager's lists of names and locks reach
// the server as their records, the server's REFs are filed into the load
// list and its object images reach the connection's load callbacks; the
// checks before the round trip, the connection's mode and allocator around
// it.
#include "callif/objects/object_data_transfer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/handles/handles.h"
#include "callif/peer_link_fixture.h"
#include "core/child_check.h"
#include "network/session/control/session_control.h"
#include "network/session/global/session.h"
#include "network/transport/framework/transport.h"
#include "objects/environment/object_environment.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/refs/object_refs.h"
#include "ttcpeer/ttcpeer.h"
#include "twotask/callbacks/object_transfer.h"
#include "twotask/host/upi.h"
#include "twotask/objects/object_loads.h"

namespace object_data_transfer {
namespace {

using callif::gh;

// The record carries pointers: its size is this platform's, with the
// fields in the order the record descriptor walks them.
static_assert(offsetof(okodef, okooper) == 0, "the operation leads");
static_assert(offsetof(okodef, okocnt) < offsetof(okodef, okoety) &&
                  offsetof(okodef, okoety) < offsetof(okodef, okorfp) &&
                  offsetof(okodef, okorfp) < offsetof(okodef, okorfr) &&
                  offsetof(okodef, okorfr) < offsetof(okodef, okofdo) &&
                  offsetof(okodef, okofdo) < offsetof(okodef, okofdl),
              "fields in wire order");
static_assert(sizeof(okodef) == offsetof(okodef, okofdl) + sizeof(uint16_t *), "no tail");

// A connection to the peer in an environment that holds an object
// environment, whose object vector is the test's load callbacks.
struct Kod : callif::PeerLink {
  vtuenv *oenv = nullptr;
  Loads loads;
  ttcpeer_kod server;
  // Run by the server once it has served a call that succeeds (set before
  // the call), before the status goes; an error it returns ends the call.
  std::function<int32_t(ttcpeer_call *)> during;

  Kod() : PeerLink(5) {
    char buf[128];
    uint32_t len = sizeof buf;
    EXPECT_EQ(kouoini(&oenv, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, buf, &len), 0);
    e.env->objenv_kpdEnv = oenv;
    e.env->osc_kpdEnv = &loads.vec;
    start(&Kod::serve, this);
  }
  ~Kod() {
    stop();
    e.env->objenv_kpdEnv = nullptr;
    e.env->osc_kpdEnv = nullptr;
    if (oenv != nullptr) {
      EXPECT_EQ(kouotrm(oenv, nullptr, nullptr, nullptr), 0);
    }
  }
  static int32_t serve(ttcpeer_call *call, void *ctx) {
    auto *k = static_cast<Kod *>(ctx);
    const int32_t e = ttcpeer_kod_serve(call, &k->server);
    return e == 0 && k->during ? k->during(call) : e;
  }
  std::vector<ttcpeer_kod_seen> seen() {
    std::lock_guard<std::mutex> l(server.mu);
    return server.seen;
  }
  size_t sent() { return ttcpeer_sent(link, TTCPEER_CLIENT).size(); }
};

// A request over a load list of entries.
struct Request {
  std::vector<kocls> entries;
  kodll list = {};
  kodcx cx = {};
  koudrq rq = {};
  Request(kgsmp *ctx, uint32_t op, std::vector<kocls> e) : entries(std::move(e)) {
    list = {entries.data(), static_cast<uint16_t>(entries.size()), 0};
    cx.kodcxctx = ctx;
    cx.kodcxlst = &list;
    rq.koudrqcx = &cx;
    rq.koudrqop = op;
  }
};

konam Name(const char *schema, const char *text) {
  konam n = {};
  n.konamnsp = 1;
  n.konamscl = static_cast<uint8_t>(strlen(schema));
  memcpy(n.konamsch, schema, n.konamscl);
  n.konamlen = static_cast<uint8_t>(strlen(text));
  memcpy(n.konamtxt, text, n.konamlen);
  return n;
}

std::vector<uint8_t> Ref(uint8_t fill) {
  uint8_t oid[16];
  memset(oid, fill, sizeof oid);
  uint8_t ref[KORFP_BUFFER] = {};
  kokrfpini(ref, oid, sizeof oid, 0, nullptr, nullptr, 0);
  return {ref, ref + korfplen(ref)};
}

TEST(ObjectDataTransfer, HandlesAreCheckedFirst) {
  Kod k;
  koudrq rq = {};
  rq.koudrqop = KOUD_OP_NAMES;
  EXPECT_EQ(kpukod(nullptr, &rq), KPU_INVALID_HANDLE);
  kpdSrv *srv = k.svc->Server_kpdSvc;
  k.svc->Server_kpdSvc = reinterpret_cast<kpdSrv *>(k.usr);
  EXPECT_EQ(kpukod(k.svc, &rq), KPU_INVALID_HANDLE) << "a session is no server";
  k.svc->Server_kpdSvc = nullptr;
  EXPECT_EQ(kpukod(k.svc, &rq), KPU_INVALID_HANDLE);
  k.svc->Server_kpdSvc = srv;
  EXPECT_TRUE(k.seen().empty());
}

// A server that is not attached answers 1041 at once, in its status too,
// and nothing goes to the peer; so does an environment without objects
// answer 21301.
TEST(ObjectDataTransfer, AServerNotAttachedAnswers1041WithoutARoundTrip) {
  Kod k;
  Request r(k.oenv->pga_vtuenv, KOUD_OP_NAMES, {});
  hstdef *hst = k.host();
  hst->hstflg &= ~static_cast<uint32_t>(HST_HANDLE);
  hst->hstebfl = 7;
  const size_t before = k.sent();
  EXPECT_EQ(kpukod(k.svc, &r.rq), 1041);
  EXPECT_EQ(hst->hstoer.oerrcd, 1041);
  EXPECT_EQ(hst->hstebfl, 0u);
  hst->hstflg |= HST_HANDLE;

  k.e.env->objenv_kpdEnv = nullptr;
  EXPECT_EQ(kpukod(k.svc, &r.rq), KPU_E_NOOBJECTS);
  k.e.env->objenv_kpdEnv = k.oenv;
  EXPECT_EQ(k.sent(), before);
  EXPECT_TRUE(k.seen().empty());
}

// Two names go to the server as name records; the server's answers come
// back in another order and each REF is filed with the entry of its name.
TEST(ObjectDataTransfer, NamesGoAndTheServersRefsAreFiled) {
  Kod k;
  konam a = Name("SCOTT", "EMP"), b = Name("SCOTT", "DEPT");
  uint8_t found[2][KORFP_BUFFER] = {};
  kocls e[2] = {};
  e[0].koclsnam = &a;
  e[0].koclsprf = found[0];
  e[1].koclsnam = &b;
  e[1].koclsprf = found[1];
  Request r(k.oenv->pga_vtuenv, KOUD_OP_NAMES, {e[0], e[1]});
  const std::vector<uint8_t> emp = Ref(0x11), dept = Ref(0x22);
  k.server.lists.names = 2;
  k.server.names = {{1, "SCOTT", "DEPT", dept}, {1, "SCOTT", "EMP", emp}};
  hstdef *hst = k.host();
  const hstmalcf alloc = hst->hstmalc;
  void *const actx = hst->hstmctx;

  ASSERT_EQ(kpukod(k.svc, &r.rq), 0);
  const auto seen = k.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].oper, KOUD_OP_NAMES);
  EXPECT_EQ(seen[0].read_error, 0);
  ASSERT_EQ(k.server.lists.got_names.size(), 2u);
  EXPECT_EQ(k.server.lists.got_names[0].schema, "SCOTT");
  EXPECT_EQ(k.server.lists.got_names[0].text, "EMP");
  EXPECT_EQ(k.server.lists.got_names[1].text, "DEPT");
  EXPECT_EQ(std::vector<uint8_t>(found[0], found[0] + emp.size()), emp);
  EXPECT_EQ(std::vector<uint8_t>(found[1], found[1] + dept.size()), dept);
  // The connection has its own allocator back.
  EXPECT_EQ(hst->hstmalc, alloc);
  EXPECT_EQ(hst->hstmctx, actx);
}

// A load sends its lock requests; the server answers with an object image
// longer than one buffer of the link, which reaches the load callbacks.
TEST(ObjectDataTransfer, LocksGoAndTheServersImageIsLoaded) {
  Kod k;
  uint8_t ref[KORFP_BUFFER] = {0, 4, 0, 0, 9, 9};
  const uint8_t snap[24] = {5, 6};
  kocls e[2] = {};
  e[0].koclsprf = ref;
  e[0].koclssnp = snap;
  e[1].koclsprf = ref;
  Request r(k.oenv->pga_vtuenv, KOUD_OP_LOAD, {e[0], e[1]});
  std::vector<uint8_t> image(6000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  k.server.lists.lock_children = {0, 0};
  k.server.objects = {{9, image}};

  ASSERT_EQ(kpukod(k.svc, &r.rq), 0);
  ASSERT_EQ(k.seen().size(), 1u);
  EXPECT_EQ(k.seen()[0].read_error, 0);
  ASSERT_EQ(k.server.lists.got_locks.size(), 2u);
  EXPECT_EQ(k.server.lists.got_locks[0].oid, std::vector<uint8_t>(ref, ref + 6));
  EXPECT_EQ(k.server.lists.got_locks[0].snp, std::vector<uint8_t>(snap, snap + 24));
  EXPECT_TRUE(k.server.lists.got_locks[1].snp.empty());
  EXPECT_EQ(k.loads.got, image);
  EXPECT_EQ(k.loads.elds, 1);
  EXPECT_EQ(k.loads.uims, 1);
  EXPECT_EQ(k.loads.fcxs, 1);
}

// Calls whose lists are empty send their empty records; a request of new
// ids carries its count and receives the server's.
TEST(ObjectDataTransfer, EmptyListsAndTheCountOfNewIds) {
  struct Case {
    uint32_t op;
    bool empty;
  };
  const Case cases[] = {{KOUD_OP_NAMES, true}, {KOUD_OP_LOAD, true}, {KOUD_OP_FLUSH, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    Kod k;
    Request r(k.oenv->pga_vtuenv, c.op, {});
    ASSERT_EQ(kpukod(k.svc, &r.rq), 0);
    ASSERT_EQ(k.seen().size(), 1u);
    EXPECT_EQ(k.seen()[0].read_error, 0);
    EXPECT_EQ(k.server.lists.empty, c.empty);
    EXPECT_FALSE(k.seen()[0].has_count);
  }
  Kod k;
  Request r(k.oenv->pga_vtuenv, KOUD_OP_NEWIDS, {});
  r.rq.koudrqarg.ids.count = KOUD_BATCH;
  k.server.count = 7;
  ASSERT_EQ(kpukod(k.svc, &r.rq), 0);
  ASSERT_EQ(k.seen().size(), 1u);
  EXPECT_TRUE(k.seen()[0].has_count);
  EXPECT_EQ(k.seen()[0].count, static_cast<uint32_t>(KOUD_BATCH));
  EXPECT_EQ(r.rq.koudrqarg.ids.count, 7u);
}

// The server's REF (a new object id, or the REF a kind asks for) and its
// format descriptor come back whole into the places the request gives,
// each as long as the data manager reads it.
TEST(ObjectDataTransfer, TheServersRefAndFormatDescriptorComeBackWhole) {
  struct Case {
    uint32_t op;
    size_t len;  // of the answer: the object id, or the descriptor
  };
  const Case cases[] = {{KOUD_OP_NEWIDS, KOIDF_SIZE}, {KOUD_OP_GETREF, KOIDF_SIZE}, {KOUD_OP_FORMAT, KOPF_LEN}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    Kod k;
    Request r(k.oenv->pga_vtuenv, c.op, {});
    std::vector<uint8_t> answer(c.len);
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(0xA0 + i);
    uint8_t place[KORFP_BUFFER + KOPF_LEN];
    memset(place, 0x5A, sizeof place);
    if (c.op == KOUD_OP_NEWIDS) {
      r.rq.koudrqarg.ids.count = KOUD_BATCH;
      r.rq.koudrqarg.ids.ref = place;
      k.server.count = 7;
      k.server.ref = answer;
    } else if (c.op == KOUD_OP_GETREF) {
      r.rq.koudrqarg.getref.kind = 3;
      r.rq.koudrqarg.getref.ref = place;
      k.server.ref = answer;
    } else {
      r.rq.koudrqarg.format = place;
      k.server.format = answer;
    }
    ASSERT_EQ(kpukod(k.svc, &r.rq), 0);
    ASSERT_EQ(k.seen().size(), 1u);
    EXPECT_EQ(k.seen()[0].has_ref, c.op != KOUD_OP_FORMAT);
    EXPECT_EQ(k.seen()[0].has_format, c.op == KOUD_OP_FORMAT);
    EXPECT_EQ(std::vector<uint8_t>(place, place + c.len), answer);
    EXPECT_EQ(place[c.len], 0x5A) << "nothing past the answer";
    if (c.op == KOUD_OP_GETREF) {
      EXPECT_EQ(k.seen()[0].kind, 3u);
    }
    if (c.op == KOUD_OP_NEWIDS) {
      EXPECT_EQ(r.rq.koudrqarg.ids.count, 7u);
    }
  }
}

// An answer longer than its place is the peer's fault: the call fails and
// nothing past the place is written.
TEST(ObjectDataTransfer, AnAnswerLongerThanItsPlaceIsRefused) {
  const uint32_t ops[] = {KOUD_OP_GETREF, KOUD_OP_FORMAT};
  for (uint32_t op : ops) {
    SCOPED_TRACE(op);
    Kod k;
    Request r(k.oenv->pga_vtuenv, op, {});
    const size_t room = op == KOUD_OP_FORMAT ? KOPF_LEN : KOIDF_SIZE;
    std::vector<uint8_t> answer(room + 4, 0xC3);
    uint8_t place[KORFP_BUFFER + KOPF_LEN + 8];
    memset(place, 0x5A, sizeof place);
    if (op == KOUD_OP_GETREF) {
      r.rq.koudrqarg.getref.kind = 3;
      r.rq.koudrqarg.getref.ref = place;
      k.server.ref = answer;
    } else {
      r.rq.koudrqarg.format = place;
      k.server.format = answer;
    }
    EXPECT_NE(kpukod(k.svc, &r.rq), 0);
    for (size_t i = room; i < sizeof place; ++i) ASSERT_EQ(place[i], 0x5A) << i;
  }
}

// A connection to the peer in the environment as object mode makes it.
struct ObjectModePeer : callif::PeerLink {
  ttcpeer_kod server;
  ObjectModePeer() : PeerLink(5) { start(&ObjectModePeer::serve, this); }
  ~ObjectModePeer() { stop(); }
  static int32_t serve(ttcpeer_call *call, void *ctx) {
    return ttcpeer_kod_serve(call, &static_cast<ObjectModePeer *>(ctx)->server);
  }
};

// In object mode the call runs on the object environment the environment
// made for itself: a look-up by name files the server's REF.
TEST(ObjectDataTransfer, InObjectModeTheCallRunsOnTheEnvironmentsObjectEnvironment) {
  expect_in_child([] {
    CHILD_CHECK(kpupin(KPUMM_OBJECT, nullptr, nullptr, nullptr, nullptr) == 0);
    ObjectModePeer p;
    auto *oenv = static_cast<vtuenv *>(p.e.env->objenv_kpdEnv);
    CHILD_CHECK(oenv != nullptr);
    CHILD_CHECK(p.e.env->osc_kpdEnv == kpuobjsv());
    konam a = Name("SCOTT", "EMP");
    uint8_t found[KORFP_BUFFER] = {};
    kocls e = {};
    e.koclsnam = &a;
    e.koclsprf = found;
    Request r(oenv->pga_vtuenv, KOUD_OP_NAMES, {e});
    const std::vector<uint8_t> emp = Ref(0x55);
    p.server.lists.names = 1;
    p.server.names = {{1, "SCOTT", "EMP", emp}};
    CHILD_CHECK(kpukod(p.svc, &r.rq) == 0);
    CHILD_CHECK(std::vector<uint8_t>(found, found + emp.size()) == emp);
    CHILD_CHECK(p.server.lists.got_names.size() == 1 && p.server.lists.got_names[0].text == "EMP");
    // The environment installed this call for the data manager: its error
    // reader hands out the server's text of a failed call.
    Request bad(oenv->pga_vtuenv, KOUD_OP_NAMES, {});
    p.server.lists.names = 0;
    p.server.names.clear();
    p.server.error = 4043;
    p.server.text = "object SCOTT.EMP does not exist";
    CHILD_CHECK(kpukod(p.svc, &bad.rq) == 4043);
    const char *text = nullptr;
    uint32_t len = 0, pos = 99;
    koudger(nullptr, nullptr, p.svc, &text, &len, &pos);
    CHILD_CHECK(text != nullptr && std::string(text, len) == p.server.text);
  });
}

// A failed call returns the server's number; the data manager reads the
// server's text and the failing position through the interface's record.
TEST(ObjectDataTransfer, AServerErrorIsReturnedWithItsText) {
  Kod k;
  Request r(k.oenv->pga_vtuenv, KOUD_OP_NAMES, {});
  k.server.error = 4043;
  k.server.text = "object SCOTT.EMP does not exist";
  EXPECT_EQ(kpukod(k.svc, &r.rq), 4043);
  const char *text = nullptr;
  uint32_t len = 0, pos = 99;
  kpukodhi.error_koudhi(k.svc, &text, &len, &pos);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, len), k.server.text);
  EXPECT_EQ(pos, 0u);
}

// The data manager's server call reaches the peer through the record the
// handle interface installs.
TEST(ObjectDataTransfer, TheDataManagersServerCallIsThisCall) {
  Kod k;
  Request r(k.oenv->pga_vtuenv, KOUD_OP_FLUSH, {});
  ASSERT_EQ(kpukodhi.call_koudhi(k.svc, &r.rq), 0);
  ASSERT_EQ(k.seen().size(), 1u);
  EXPECT_EQ(k.seen()[0].oper, KOUD_OP_FLUSH);
}

// A flush's objects go after the call record: the peer reads a header for
// each deleted object, named by its REF, and no final header after them.
struct Deleted {
  std::vector<std::vector<uint8_t>> refs;
  size_t next = 0;
};
int32_t deleted_source(kgsmp *, void *selection, int32_t *last, korfp **ref, korfc *, void **, void **, void **,
                       uint32_t *op, int32_t *) {
  auto *d = static_cast<Deleted *>(selection);
  if (d->next >= d->refs.size()) return 0;
  *ref = d->refs[d->next++].data();
  *op = KOC_FLUSH_DELETE;
  *last = d->next == d->refs.size() ? 1 : 0;
  return 1;
}

TEST(ObjectDataTransfer, AFlushSendsItsObjectsAfterTheCallRecord) {
  Kod k;
  {
    std::lock_guard<std::mutex> l(k.server.mu);
    k.server.lists.objects = 2;
  }
  Deleted d;
  d.refs = {Ref(0x21), Ref(0x22)};
  Request r(k.oenv->pga_vtuenv, KOUD_OP_FLUSH, {});
  kodnx source = {deleted_source, &d};
  r.cx.kodcxnxt = &source;
  ASSERT_EQ(kpukod(k.svc, &r.rq), 0);
  ASSERT_EQ(k.seen().size(), 1u);
  EXPECT_EQ(k.seen()[0].read_error, 0);
  std::lock_guard<std::mutex> l(k.server.mu);
  ASSERT_EQ(k.server.lists.got_objects.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto &o = k.server.lists.got_objects[i];
    EXPECT_EQ(o.oid, d.refs[i]) << i;
    EXPECT_EQ(o.flgs, 9u | 64u) << i;
    EXPECT_EQ(o.len, 0u) << i;
    EXPECT_TRUE(o.toid.empty()) << i;
  }
  EXPECT_FALSE(k.server.lists.empty);
}

// The connection's own allocator, counting what it is asked for.
struct ConnMemory {
  int allocs = 0, frees = 0;
  static void *alloc(void *ctx, size_t n, const char *) {
    ++static_cast<ConnMemory *>(ctx)->allocs;
    return malloc(n);
  }
  static void release(void *ctx, void *p, const char *) {
    ++static_cast<ConnMemory *>(ctx)->frees;
    free(p);
  }
};

// What the reply brings (the names' texts and REFs) is allocated by the
// call, not by the connection's allocator, which is back afterwards; a
// warning the reply carries outlives the call's memory in a block of the
// connection's allocator, which frees the earlier one.
TEST(ObjectDataTransfer, TheReplysMemoryIsTheCallsAndAWarningOutlivesIt) {
  ConnMemory mem;  // outlives the connection that frees through it
  Kod k;
  hstdef *hst = k.host();
  hst->hstmalc = ConnMemory::alloc;
  hst->hstmfre = ConnMemory::release;
  hst->hstmctx = &mem;
  hst->hstwmsg = static_cast<uint8_t *>(ConnMemory::alloc(&mem, 4, ""));
  memcpy(hst->hstwmsg, "old", 4);
  konam a = Name("SCOTT", "EMP");
  uint8_t found[KORFP_BUFFER] = {};
  kocls e = {};
  e.koclsnam = &a;
  e.koclsprf = found;
  Request r(k.oenv->pga_vtuenv, KOUD_OP_NAMES, {e});
  const std::vector<uint8_t> emp = Ref(0x33);
  k.server.lists.names = 1;
  k.server.names = {{1, "SCOTT", "EMP", emp}};
  k.during = [](ttcpeer_call *call) { return ttcpeer_send_warning(call, 24347, "a warning of the server"); };

  ASSERT_EQ(kpukod(k.svc, &r.rq), 0);
  EXPECT_EQ(std::vector<uint8_t>(found, found + emp.size()), emp);
  EXPECT_EQ(mem.allocs, 2) << "the earlier text and the copy of the new one";
  EXPECT_EQ(mem.frees, 1) << "the earlier text";
  ASSERT_NE(hst->hstwmsg, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(hst->hstwmsg), "a warning of the server");
  EXPECT_EQ(hst->hstmalc, &ConnMemory::alloc);
  EXPECT_EQ(hst->hstmfre, &ConnMemory::release);
  EXPECT_EQ(hst->hstmctx, &mem);
  k.stop();
  ConnMemory::release(&mem, hst->hstwmsg, "");
  hst->hstwmsg = nullptr;
  hst->hstmalc = nullptr;
  hst->hstmfre = nullptr;
  hst->hstmctx = nullptr;
}

// A network connection that can switch modes without a transport of its
// own: the session's bookkeeping and a transport whose control answers.
struct Modes {
  nscxd cxd{};
  nsctx ctx{};
  nsntx ntx{};
  nsres res{};
  ntctx tctx{};
  ntvec vec{};
  static int control(ntcxd *, int, ntctrl *) { return 0; }
  Modes() {
    cxd.nscxdptr[NSCXD_CTX] = &ctx;
    ctx.nsctxcxd = &cxd;
    ctx.nsctxres = &res;
    ctx.nsctxntx = &ntx;
    ctx.nsctxlcl[0] = NSOPT_NOBLOCK;
    vec.ntvecctlf = control;
    ntx.ntvec_nsntx = &vec;
    ntx.ntcxd_nsntx.ntcxdctx = &tctx;
    tctx.ntctxcap = NTOPT_NOBLOCK;
  }
  bool nonblocking() const { return ctx.nsctxrdm != 0 && (ctx.nsctxlcl[1] & NSOPT_NOBLOCK) != 0; }
};

// On a non-blocking connection the call runs blocking: the peer sees the
// network connection in blocking mode while it answers, and the connection
// is non-blocking again afterwards.
TEST(ObjectDataTransfer, ANonBlockingConnectionRunsTheCallBlockingAndStaysNonBlocking) {
  Modes m;  // outlives the connection that points at it
  Kod k;
  hstdef *hst = k.host();
  hst->hsteun.hstext->hx1nblk.hstnbtni = &m.cxd;
  ASSERT_EQ(upinbls(hst), 0);
  ASSERT_TRUE(m.nonblocking());
  ASSERT_NE(hst->hstflg & UPI_HST_NONBLOCKING, 0u);
  bool blocking_during = false;
  k.during = [&](ttcpeer_call *) {
    blocking_during = !m.nonblocking();
    return 0;
  };
  Request r(k.oenv->pga_vtuenv, KOUD_OP_NAMES, {});
  ASSERT_EQ(kpukod(k.svc, &r.rq), 0);
  ASSERT_EQ(k.seen().size(), 1u);
  EXPECT_TRUE(blocking_during);
  EXPECT_TRUE(m.nonblocking());
  EXPECT_NE(hst->hstflg & UPI_HST_NONBLOCKING, 0u);
  // A call the server fails restores the mode as well.
  blocking_during = false;
  k.during = [&](ttcpeer_call *) {
    blocking_during = !m.nonblocking();
    return 4043;
  };
  EXPECT_EQ(kpukod(k.svc, &r.rq), 4043);
  EXPECT_TRUE(blocking_during);
  EXPECT_TRUE(m.nonblocking());
  EXPECT_NE(hst->hstflg & UPI_HST_NONBLOCKING, 0u);
  upinblc(hst);
  EXPECT_FALSE(m.nonblocking());
  hst->hsteun.hstext->hx1nblk.hstnbtni = nullptr;
}

// Memory the reply allocates comes from the object heap in a duration of
// the call's own: a block of it is gone once the call's duration ended,
// and a length of 0 gives none.
TEST(ObjectDataTransfer, TheCallsAllocatorGivesBlocksOfItsDuration) {
  Kod k;
  kgsmp *ctx = k.oenv->pga_vtuenv;
  uint16_t dur = 0;
  ASSERT_EQ(kgeframed(ctx, [&] { dur = kohbgu(ctx, KOHD_CALL, 1); }), 0);
  kpukodac ac = {ctx, dur};
  EXPECT_EQ(kpukodalc(&ac, 0, "x"), nullptr);
  void *p = kpukodalc(&ac, 100, "x");
  ASSERT_NE(p, nullptr);
  memset(p, 0xAB, 100);
  kohdr *rec = nullptr;
  ASSERT_EQ(kgeframed(ctx, [&] { rec = kohgdr(ctx, dur, 0); }), 0);
  EXPECT_NE(rec, nullptr);
  ASSERT_EQ(kgeframed(ctx, [&] { kohedu(ctx, dur, nullptr, nullptr); }), 0);
  // The ended duration exists no more.
  EXPECT_NE(kgeframed(ctx, [&] { kohgdr(ctx, dur, 0); }), 0);
  kgeres(ctx);
}

}  // namespace
}  // namespace object_data_transfer
