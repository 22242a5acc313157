// Global, service and call contexts, their limits and their release, and
// the public vector.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/rpc/binding/binding.h"
#include "network/rpc/brk/break_channel.h"
#include "network/rpc/calls/call_phases.h"
#include "network/rpc/format/formatters.h"
#include "network/rpc/interp/interpreter.h"
#include "network/rpc/registry/registry.h"
#include "network/rpc/rpc_fixture.h"

namespace {

using namespace rpctest;

// Services over memory streams, with negotiation off.
class Operations : public RpcTest {
 protected:
  // The base runs first because the stream is created against gcx, which comes from it.
  void SetUp() override {
    RpcTest::SetUp();
    ASSERT_EQ(ncrsmcmem(gcx, &mem, in, sizeof in, out, sizeof out), 0u);
  }
  // The stream is ended before the base part goes, the reverse of SetUp. The termination test ends
  // mem and clears gcx itself, so this then runs a second time on the same variable.
  void TearDown() override {
    // Memory streams never touch their descriptor when they end.
    ncrsmtmem(&mem);
    RpcTest::TearDown();
  }
  // For this type xpt is the stream handle itself, while the socket tests pass the address of a
  // descriptor. The binding is returned by value so that a test can change its flags, but all such
  // bindings share the one stream in mem.
  ncrobcx memory_binding() {
    ncrobcx b{};
    b.typ = "NLM";
    b.xpt = mem;
    return b;
  }
  // The binding lives only for this call. A test that checks what creation writes back into a
  // binding has to call ncrocsc with its own; changes to spm do reach the caller.
  uint32_t service(ncroscx **scx, ncrospm *spm = nullptr) {
    ncrobcx b = memory_binding();
    return ncrocsc(gcx, scx, spm, &b);
  }
  uint8_t in[256] = {};
  uint8_t out[256] = {};
  ncrsmem *mem = nullptr;
};

TEST(GlobalContext, NullParametersGiveEightSlotsAndTheSystemAllocator) {
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  ncrogcx *g = nullptr;
  int pd = 0;
  ASSERT_EQ(ncroini(&pd, &g, nullptr, gd), 0u);
  EXPECT_EQ(g->nsc, 8u);
  EXPECT_EQ(g->pd, &pd);
  EXPECT_EQ(g->pcx, gd);
  EXPECT_EQ(g->npd, gd);
  EXPECT_EQ(g->mctx->alloc, &ncrmnla);
  EXPECT_EQ(g->mctx->calloc, &ncrmnlc);
  EXPECT_EQ(g->mctx->realloc, &ncrmnlr);
  EXPECT_EQ(g->mctx->free, &ncrmnlf);
  // An empty plan cache: 101 buckets and 30 overflow cells.
  EXPECT_EQ(g->msz, 30u);
  EXPECT_EQ(g->mdx, 0u);
  EXPECT_EQ(g->msh, 2u);
  // 131 is 101 + 30, so one loop covers the buckets and the overflow cells that follow them.
  for (int i = 0; i < 131; ++i) EXPECT_EQ(g->maps[i].ctx, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g->sct[i], nullptr);
  EXPECT_EQ(ncrotrm(g), 0u);
  nlstdtrm(&gd);
}

TEST(GlobalContext, ServiceSlotsFollowTheParameterWithinTheirLimits) {
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  const struct {
    // Zero asks for the default of 8, values from 1 to 4096 are taken as given, and anything
    // larger is cut to 4096.
    uint16_t nsc, want;
  } cases[] = {{0, 8}, {1, 1}, {8, 8}, {4096, 4096}, {5000, 4096}, {65535, 4096}};
  for (const auto &c : cases) {
    ncrogpm gpm{};
    gpm.nsc = c.nsc;
    ncrogcx *g = nullptr;
    ASSERT_EQ(ncroini(nullptr, &g, &gpm, gd), 0u);
    EXPECT_EQ(g->nsc, c.want) << c.nsc;
    // This touches the far end of the table: for a request of 5000 it reads sct[4095], which must
    // exist and be empty.
    EXPECT_EQ(g->sct[c.want - 1], nullptr);
    EXPECT_EQ(ncrotrm(g), 0u);
  }
  nlstdtrm(&gd);
}

TEST(GlobalContext, ANullNetworkGlobalContextIsRefused) {
  // A global context reaches the native representation only through its
  // network global context, so none is made without one, and nothing
  // later can reach a missing one.
  ncrogcx *g = reinterpret_cast<ncrogcx *>(0x1);
  // g starts as a non-null marker, so finding null afterwards proves that the failing call wrote
  // it.
  EXPECT_EQ(ncroini(nullptr, &g, nullptr, nullptr), NCRO_E_NOTAVAIL);
  EXPECT_EQ(g, nullptr);
  ncroscx *scx = nullptr;
  ncrobcx b{};
  b.typ = "NLM";
  // g is null from here on, and each of the three calls has to cope with that: two report an
  // error, and termination counts as a success.
  EXPECT_EQ(ncrocsc(g, &scx, nullptr, &b), NCRO_E_NOTAVAIL);
  EXPECT_EQ(scx, nullptr);
  EXPECT_EQ(ncrfigbl(g), NCRF_E_NOMEM);
  EXPECT_EQ(ncrotrm(g), 0u);
}

TEST(GlobalContext, OutOfMemoryLeavesNothing) {
  nlstdgd *gd = nullptr;
  nlstdini(&gd);
  CountingHooks hooks;
  ncrogpm gpm{};
  gpm.mctx = &hooks.table;
  // arm(n) makes the nth allocation fail. The first failure finds nothing to undo; the second must
  // release what the first allocation produced, which held shows by being empty.
  for (long n = 1; n <= 2; ++n) {
    hooks.arm(n);
    ncrogcx *g = nullptr;
    EXPECT_EQ(ncroini(nullptr, &g, &gpm, gd), NCRO_E_NOMEM) << n;
    EXPECT_EQ(g, nullptr);
    EXPECT_TRUE(hooks.held.empty());
  }
  hooks.arm(0);
  nlstdtrm(&gd);
}

TEST_F(Operations, ServiceParametersAreTakenWithinTheirLimits) {
  const struct {
    // Each limit applies on its own: {3, 500} keeps 3 calls while the stack size is cut to 128.
    // Zero selects 16 calls and 32 stack entries, and the upper limits are 1024 and 128.
    uint16_t ncc, mats, want_ncc, want_mats;
  } cases[] = {{0, 0, 16, 32}, {2000, 0, 1024, 32}, {1024, 128, 1024, 128}, {3, 500, 3, 128},
               {1, 1, 1, 1}};
  for (const auto &c : cases) {
    ncrospm spm{};
    spm.ncc = c.ncc;
    spm.mats = c.mats;
    // Both masks carry bits above the low four, and only those four survive: 0xFF and 0x1F each
    // become 0xF.
    spm.and_ = 0xFF;
    spm.or_ = 0x1F;
    ncroscx *scx = nullptr;
    ASSERT_EQ(service(&scx, &spm), 0u);
    EXPECT_EQ(scx->ncc, c.want_ncc);
    // bot holds the capacity of the stack and top the number of entries in use, so a new stack has
    // top at 0 and a full one has top equal to bot.
    EXPECT_EQ(scx->stk.bot, c.want_mats);
    EXPECT_EQ(scx->stk.top, 0u);
    EXPECT_EQ(scx->and_, 0xFu);
    EXPECT_EQ(scx->or_, 0xFu);
    EXPECT_EQ(scx->cct[c.want_ncc - 1], nullptr);
    EXPECT_EQ(ncrodsc(scx), 0u);
  }
}

// The fixture's global context has eight slots, filled in order from 0. A service's idx is its
// position in sct, so the service created after slot 3 was freed must report 3.
TEST_F(Operations, ANinthServiceHasNoSlot) {
  ncroscx *scx[9] = {};
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(service(&scx[i]), 0u) << i;
    EXPECT_EQ(scx[i]->idx, i);
    EXPECT_EQ(gcx->sct[i], scx[i]);
  }
  EXPECT_EQ(service(&scx[8]), NCRO_E_NOSLOT);
  EXPECT_EQ(scx[8], nullptr);
  // Ending one frees its slot for the next.
  EXPECT_EQ(ncrodsc(scx[3]), 0u);
  EXPECT_EQ(gcx->sct[3], nullptr);
  ASSERT_EQ(service(&scx[8]), 0u);
  EXPECT_EQ(scx[8]->idx, 3u);
}

TEST_F(Operations, ParameterOptionsMapOntoServiceFlags) {
  auto intr = [](ncroscx *, int32_t) {};
  // Each row gives the option bits, whether an interrupt function is supplied, and the flags that
  // must be set and clear afterwards. With 0x400 on, 0x800 alone leaves sending only and 0x2000
  // alone receiving only; together they cancel out and neither restriction remains. 0x4000 depends
  // on the function: without one, breaks are switched off altogether instead of falling back to
  // plain breaks.
  const struct {
    uint32_t options;
    bool with_int;
    uint32_t set, clear;
  } cases[] = {
      {0x8, false, NCROS_CONVERT_ALL, 0},
      {0x20, false, NCROS_SERIAL, 0},
      {0x100, false, NCROS_NO_CONVERT, 0},
      {0x8000, false, NCROS_CANNOT_CONVERT, 0},
      {0x80, false, NCROS_SECURITY, 0},
      {0x400, false, NCROS_BREAK, NCROS_BREAK_SEND_ONLY | NCROS_BREAK_RECV_ONLY},
      {0x400 | 0x2000, false, NCROS_BREAK | NCROS_BREAK_RECV_ONLY, NCROS_BREAK_SEND_ONLY},
      {0x400 | 0x800, false, NCROS_BREAK | NCROS_BREAK_SEND_ONLY, NCROS_BREAK_RECV_ONLY},
      {0x400 | 0x800 | 0x2000, false, NCROS_BREAK, NCROS_BREAK_SEND_ONLY | NCROS_BREAK_RECV_ONLY},
      {0x400 | 0x4000, false, 0, NCROS_BREAK | NCROS_BREAK_SIGNALS},
      {0x400 | 0x4000, true, NCROS_BREAK | NCROS_BREAK_SIGNALS, 0},
      {0x4, false, NCROS_OFFER_VSN, 0},
  };
  for (const auto &c : cases) {
    ncrospm spm{};
    spm.flg = c.options;
    if (c.with_int) spm.int_ = intr;
    ncroscx *scx = nullptr;
    ASSERT_EQ(service(&scx, &spm), 0u) << std::hex << c.options;
    EXPECT_EQ(scx->flg & c.set, c.set) << std::hex << c.options;
    EXPECT_EQ(scx->flg & c.clear, 0u) << std::hex << c.options;
    // Every stream service keeps its first peer and is a stream binding;
    // memory streams neither negotiate nor acknowledge.
    EXPECT_EQ(scx->flg & (NCROS_KEEP_PEER | NCROS_STREAM | NCROS_NO_ACK | NCROS_NEGOTIATED),
              static_cast<uint32_t>(NCROS_KEEP_PEER | NCROS_STREAM | NCROS_NO_ACK | NCROS_NEGOTIATED));
    // The function is kept only if one was supplied and breaks stayed on. Among these rows that is
    // just the last 0x4000 case.
    EXPECT_EQ(scx->sbs.int_ != nullptr, c.with_int && (scx->flg & NCROS_BREAK) != 0);
    EXPECT_EQ(ncrodsc(scx), 0u);
  }
}

TEST_F(Operations, VersionsWithoutNegotiation) {
  ncrospm spm{};
  // With this option the caller's range is ignored: {1, 1} goes in, and the default 900 to 700 is
  // used and stored back into spm.
  spm.flg = NCROP_NONEG_DEFAULT;
  spm.vsn = {1, 1};
  ncroscx *scx = nullptr;
  ASSERT_EQ(service(&scx, &spm), 0u);
  EXPECT_EQ(spm.vsn.hi, 900u);  // written back
  EXPECT_EQ(spm.vsn.low, 700u);
  EXPECT_EQ(scx->vsn.hi, 900u);
  EXPECT_NE(scx->flg & NCROS_NEGOTIATED, 0u);
  ncrodsc(scx);

  // The parameters are cleared because the previous call wrote its version range into them.
  spm = {};
  spm.flg = NCROP_NONEG_VSN;
  // Here the caller's own range is used as it stands, so the service ends up with 300 and not the
  // default 900.
  spm.vsn = {300, 200};
  ASSERT_EQ(service(&scx, &spm), 0u);
  EXPECT_EQ(scx->vsn.hi, 300u);
  ncrodsc(scx);

  // A binding whose version was agreed already.
  ncrobcx b = memory_binding();
  b.flg = NCROB_AGREED;
  b.vsn = {250, 100};
  // No parameters are passed, so the version can only come from the binding. It must show up both
  // in the service and in the service's copy of the binding.
  ASSERT_EQ(ncrocsc(gcx, &scx, nullptr, &b), 0u);
  EXPECT_EQ(scx->vsn.hi, 250u);
  EXPECT_EQ(scx->bcx.vsn.hi, 250u);
  ncrodsc(scx);
}

TEST_F(Operations, BindingTypes) {
  const struct {
    const char *typ;
    uint32_t want;
  } cases[] = {
      {"RDZV", NCRO_E_RDZV},
      // What is not an address does not resolve, nor a list of addresses.
      {"RSLV", NCRO_E_RESOLVE},
      {"LIST", NCRO_E_LIST},
      {"XYZ", NCRS_E_NOBACKEND},
      {"RSL", NCRS_E_NOBACKEND},  // compared with its terminator, never past it
      {"RSLVX", NCRS_E_NOBACKEND},
      {"", NCRS_E_NOBACKEND},
      {nullptr, NCRS_E_NOBACKEND},
  };
  for (const auto &c : cases) {
    ncrobcx b{};
    b.typ = c.typ;
    b.xpt = mem;
    // The marker makes sure that a failed creation sets the result to null and does not just leave
    // it alone.
    ncroscx *scx = reinterpret_cast<ncroscx *>(0x1);
    EXPECT_EQ(ncrocsc(gcx, &scx, nullptr, &b), c.want) << (c.typ ? c.typ : "(null)");
    EXPECT_EQ(scx, nullptr);
    // A refused binding must give back its slot. Slots lost here would add up from row to row,
    // since the rows share one global context.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(gcx->sct[i], nullptr);
  }
}

TEST_F(Operations, ADatagramBindingNeedsAPeerAddress) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
  ncrobcx b{};
  b.typ = "SOC";
  b.xpt = &sv[0];
  b.flg = NCROB_DATAGRAM | NCROB_AGREED;
  ncroscx *scx = nullptr;
  // The address is still empty at this point, so creation fails and the slot must be free for the
  // second attempt below.
  EXPECT_EQ(ncrocsc(gcx, &scx, nullptr, &b), NCRO_E_NOPEERADDR);
  EXPECT_EQ(gcx->sct[0], nullptr);
  // With one, the service holds a copy behind an empty peer record.
  ncrssadr peer{};
  peer.len = 16;
  b.add.size = sizeof peer;
  b.add.addr = &peer;
  ASSERT_EQ(ncrocsc(gcx, &scx, nullptr, &b), 0u);
  // Stream services keep their first peer, while datagram services reload it, so the mask checks
  // that the two stream flags are absent as well as that the two datagram flags are present.
  EXPECT_EQ(scx->flg & (NCROS_DATAGRAM | NCROS_RELOAD_PEER | NCROS_STREAM | NCROS_KEEP_PEER),
            static_cast<uint32_t>(NCROS_DATAGRAM | NCROS_RELOAD_PEER));
  EXPECT_EQ(scx->dcx.tsz, sizeof peer);
  EXPECT_EQ(memcmp(scx->dcx.tap, &peer, sizeof peer), 0);
  // The service must hold its own copy of the address: equal contents at a different place, so the
  // caller's peer need not outlive the call.
  EXPECT_NE(scx->dcx.tap, static_cast<void *>(&peer));
  EXPECT_EQ(scx->dcx.fid->bits_per_byte, 0u);
  EXPECT_EQ(scx->dcx.fmt, scx->fmt);
  // A call of a datagram service has its own peer record and address.
  ncroccx *c = nullptr;
  ASSERT_EQ(ncroccc(scx, 1, &c), 0u);
  EXPECT_EQ(c->flg, NCROCC_CLIENT | NCROCC_IN_USE | NCROCC_OWN_DGRAM);
  // The peer record sits directly behind the call context, at c + 1, so it must not be freed on
  // its own.
  EXPECT_EQ(static_cast<void *>(c->dcx.fid), static_cast<void *>(c + 1));
  EXPECT_EQ(memcmp(c->dcx.tap, &peer, sizeof peer), 0);
  EXPECT_NE(c->dcx.fmt, scx->fmt);
  // The call's conversion context points at the call's own peer record, which keeps one call's
  // peer apart from another's.
  EXPECT_EQ(c->dcx.fmt->remote, c->dcx.fid);
  // The call is still in use here and ends with its service. The descriptors are closed only after
  // that, as the service was given the address of sv[0].
  EXPECT_EQ(ncrodsc(scx), 0u);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(Operations, CreationFailuresFreeWhatWasMadeAndTheSlot) {
  // Each allocation of a service over a socket stream failing in turn.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ncrobcx b{};
  b.typ = "SOC";
  b.xpt = &sv[0];
  b.flg = NCROB_AGREED;
  int failures = 0;
  const size_t before = hooks.held.size();
  // The loop has no fixed end. Once n exceeds the number of allocations creation makes, nothing
  // fails, rc is 0 and the loop stops, leaving failures equal to that number.
  for (long n = 1;; ++n) {
    hooks.arm(n);
    ncroscx *scx = nullptr;
    const uint32_t rc = ncrocsc(gcx, &scx, nullptr, &b);
    // Failing is switched off before anything else runs, so that the checks and the release of a
    // successful service are not hit by it.
    hooks.arm(0);
    if (rc == 0) {
      EXPECT_EQ(ncrodsc(scx), 0u);
      break;
    }
    ++failures;
    // The code differs with the allocation that failed, so any of the three out-of-memory codes is
    // accepted.
    EXPECT_TRUE(rc == NCRO_E_NOMEM || rc == NCRS_E_NOMEM || rc == NCRF_E_NOMEM) << n << " " << std::hex << rc;
    EXPECT_EQ(scx, nullptr);
    EXPECT_EQ(gcx->sct[0], nullptr);
    EXPECT_EQ(hooks.held.size(), before) << n;
  }
  // The block, the stream, its buffers, the address table, the context
  // and its six tables.
  EXPECT_EQ(failures, 11);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(Operations, CallContextsAreReservedAndReused) {
  ncrospm spm{};
  // Two call slots are enough to have a third call refused while both are in use.
  spm.ncc = 2;
  ncroscx *scx = nullptr;
  ASSERT_EQ(service(&scx, &spm), 0u);
  ncroccx *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(ncroccc(scx, 1, &a), 0u);
  EXPECT_NE(scx->flg & NCROS_READY, 0u);
  // The local id follows the slot: 0 for the first call and 1 for the second. The remote id stays
  // unknown on a new call.
  EXPECT_EQ(a->tid.loc, 0u);
  EXPECT_EQ(a->tid.rem, NCRO_TID_UNKNOWN);
  EXPECT_EQ(a->flg, NCROCC_CLIENT | NCROCC_IN_USE | NCROCC_OWN_FMT);
  EXPECT_EQ(a->dcx.flg, 0x1u);
  EXPECT_EQ(a->scx, scx);
  EXPECT_EQ(a->gcx, gcx);
  EXPECT_EQ(a->vsn.hi, 900u);
  EXPECT_NE(a->dcx.fmt, scx->fmt);
  EXPECT_EQ(a->dcx.fmt->ncroup, a);
  ASSERT_EQ(ncroccc(scx, 0, &b), 0u);
  EXPECT_EQ(b->tid.loc, 1u);
  EXPECT_EQ(b->flg, NCROCC_IN_USE | NCROCC_OWN_FMT);
  EXPECT_EQ(ncroccc(scx, 1, &c), NCRO_E_NOSLOT);
  // Ending a call frees its slot; the context and its conversion context
  // are reused.
  ncrfctx *fmt = a->dcx.fmt;
  // Both references are pointed at the call by hand, to show that ending it clears them and the
  // service does not go on pointing at an ended call.
  scx->lmc[0] = a;
  scx->lmc[1] = a;
  EXPECT_EQ(ncrodcc(a), 0u);
  EXPECT_EQ(scx->lmc[0], nullptr);
  EXPECT_EQ(scx->lmc[1], nullptr);
  // Reading a after it has ended is valid because the context stays with the service for reuse and
  // is not freed.
  EXPECT_EQ(a->flg & NCROCC_IN_USE, 0u);
  ASSERT_EQ(ncroccc(scx, 1, &c), 0u);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->dcx.fmt, fmt);
  EXPECT_EQ(ncrodcc(nullptr), 0u);
  EXPECT_EQ(ncrodsc(scx), 0u);
}

TEST_F(Operations, TheAllocationStackIsFreedWhenTheLastCallEnds) {
  ncroscx *scx = nullptr;
  ASSERT_EQ(service(&scx), 0u);
  ncroccx *a = nullptr, *b = nullptr;
  ASSERT_EQ(ncroccc(scx, 1, &a), 0u);
  ASSERT_EQ(ncroccc(scx, 1, &b), 0u);
  void *user = ncrmal(gcx->mctx, 10, NCRM_CLASS_USER);
  void *own = ncrmal(gcx->mctx, 20, NCRM_CLASS_OWN);
  // A successful push hands the block over to the stack, which frees it according to the class
  // given, so the test does not free either block itself.
  EXPECT_EQ(ncro_push_alloc(&scx->stk, user, NCRM_CLASS_USER), 1);
  EXPECT_EQ(ncro_push_alloc(&scx->stk, own, NCRM_CLASS_OWN), 1);
  EXPECT_EQ(scx->stk.top, 2u);
  EXPECT_EQ(ncrodcc(a), 0u);
  EXPECT_EQ(scx->stk.top, 2u);  // b is still in use
  EXPECT_EQ(ncrodcc(b), 0u);
  EXPECT_EQ(scx->stk.top, 0u);
  EXPECT_EQ(hooks.count(NCRM_CLASS_USER), 0u);
  // A full stack takes no more.
  scx->stk.top = scx->stk.bot;
  EXPECT_EQ(ncro_push_alloc(&scx->stk, nullptr, NCRM_CLASS_OWN), 0);
  scx->stk.top = 0;
  EXPECT_EQ(ncrodsc(scx), 0u);
}

TEST_F(Operations, AListeningBindingTakesNoCalls) {
  ncrobcx b = memory_binding();
  b.flg = NCROB_LISTEN;
  char addr[] = "(ADDRESS=(PROTOCOL=tcp))";
  b.rslv_addr_str = addr;
  ncroscx *scx = nullptr;
  ASSERT_EQ(ncrocsc(gcx, &scx, nullptr, &b), 0u);
  EXPECT_EQ(scx->ses, nullptr);
  EXPECT_EQ(scx->bcx.rslv_addr_str, addr);  // kept for a listening endpoint
  ncroccx *c = nullptr;
  // A listening service has no session, as ses shows, so a request for a call is refused as a
  // wrong state.
  EXPECT_EQ(ncroccc(scx, 0, &c), NCRO_E_STATE);
  EXPECT_EQ(ncrodsc(scx), 0u);
  // Any other binding's address text is cleared.
  b = memory_binding();
  b.rslv_addr_str = addr;
  ASSERT_EQ(ncrocsc(gcx, &scx, nullptr, &b), 0u);
  // The text is cleared in the caller's own binding, not just in the service's copy.
  EXPECT_EQ(b.rslv_addr_str, nullptr);
  EXPECT_EQ(ncrodsc(scx), 0u);
}

TEST_F(Operations, TerminationEndsEveryServiceAndCall) {
  ncroscx *scx[3] = {};
  for (auto &s : scx) {
    ASSERT_EQ(service(&s), 0u);
    ncroccx *c = nullptr;
    // k & 1 makes the middle call a client and the other two not. c is left pointing at the third,
    // which is the one ended next.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(ncroccc(s, k & 1, &c), 0u);
    ASSERT_EQ(ncrodcc(c), 0u);  // one ended, kept for reuse
    void *held = ncrmal(gcx->mctx, 8, NCRM_CLASS_USER);
    // Two calls are still in use, so this block stays on the stack and only termination can
    // release it.
    ncro_push_alloc(&s->stk, held, NCRM_CLASS_USER);
  }
  EXPECT_GT(hooks.held.size(), 3u);
  // The stream's memory has to go as well before held can be empty at the end.
  ncrsmtmem(&mem);
  EXPECT_EQ(ncrotrm(gcx), 0u);
  // Clearing gcx keeps the teardown from working on a context that is already gone.
  gcx = nullptr;
  EXPECT_TRUE(hooks.held.empty()) << hooks.held.size();
}

TEST_F(Operations, TheVectorHoldsEveryOperationInItsSlot) {
  const struct {
    ncrovidx slot;
    ncrovfn fn;
  } named[] = {
      {INI_NCROVIDX, reinterpret_cast<ncrovfn>(ncroini)},
      {TRM_NCROVIDX, reinterpret_cast<ncrovfn>(ncrotrm)},
      {CSC_NCROVIDX, reinterpret_cast<ncrovfn>(ncrocsc)},
      {DSC_NCROVIDX, reinterpret_cast<ncrovfn>(ncrodsc)},
      {DCC_NCROVIDX, reinterpret_cast<ncrovfn>(ncrodcc)},
      {SPI_NCROVIDX, reinterpret_cast<ncrovfn>(ncrospi)},
      {MLC_NCROVIDX, reinterpret_cast<ncrovfn>(ncromlc)},
      {QAI_NCROVIDX, reinterpret_cast<ncrovfn>(ncrrqai)},
      {XUB1_NCROVIDX, reinterpret_cast<ncrovfn>(ncrfub1)},
      {XINTN_NCROVIDX, reinterpret_cast<ncrovfn>(ncrfintn)},
      {XTXT_NCROVIDX, reinterpret_cast<ncrovfn>(ncrftext)},
      {XSB8_NCROVIDX, reinterpret_cast<ncrovfn>(ncrfsb8)},
  };
  // The size is fixed here so that adding or removing a slot fails the test. The loop then shows
  // that no slot is empty, while the named rows check that chosen slots hold the right function.
  EXPECT_EQ(SIZE_NCROVIDX, 66);
  for (int i = 0; i < SIZE_NCROVIDX; ++i) EXPECT_NE(ncrov[i], nullptr) << i;
  for (const auto &n : named) EXPECT_EQ(ncrov[n.slot], n.fn) << n.slot;
  // The names client's way in: slot 0.
  auto ini = reinterpret_cast<ncroini_t>(ncrov[INI_NCROVIDX]);
  ncrogcx *g = nullptr;
  ASSERT_EQ(ini(nullptr, &g, nullptr, gd), 0u);
  EXPECT_EQ(reinterpret_cast<uint32_t (*)(ncrogcx *)>(ncrov[TRM_NCROVIDX])(g), 0u);
}

TEST_F(Operations, OperationsRefuseWhatTheirServiceCannotDo) {
  // A reset on a service without a break channel is not available and
  // touches nothing; a pipe transfer needs its transfer record.
  ncroscx *scx = nullptr;
  ASSERT_EQ(service(&scx), 0u);
  ncroccx *c = nullptr;
  ASSERT_EQ(ncroccc(scx, 1, &c), 0u);
  void *h = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(ncrores(scx, 1), NCRO_E_NOTAVAIL);
  EXPECT_EQ(ncroxfr(c, 0, nullptr, nullptr), NCRO_E_STATE);
  // Breaks need the channel, and polling needs an open endpoint.
  EXPECT_EQ(ncrosbr(scx), NCRO_E_NOBREAK);
  uint8_t area[1024];
  EXPECT_EQ(ncrorbr(gcx, area), NCRO_E_NOBREAKPENDING);
  // Registering needs a descriptor; the query of everything finds nothing.
  EXPECT_EQ(ncrrri(gcx, nullptr, &h, 0), NCRR_E_NODESC);
  // n starts at 5 so that the 0 afterwards is known to come from the query.
  n = 5;
  EXPECT_EQ(ncrrqa(gcx, "x", nullptr, &n, 0), 0u);
  EXPECT_EQ(n, 0u);
  // The formatters refuse a stream that is in none of their modes (a
  // fresh memory stream), and touch nothing.
  ncrfctx *fx = c->dcx.fmt;
  uint32_t u4 = 0;
  int32_t s4 = 0;
  uint64_t u8 = 0;
  int64_t s8 = 0;
  float f = 0;
  double d = 0;
  char text[8] = {};
  char *tp = text;
  uint8_t *bp = nullptr;
  void *vp = nullptr;
  // The calls run in order while the array is filled, all on the same stream. The mode check that
  // follows therefore also shows that none of them moved the stream out of its fresh state.
  const uint32_t formatters[] = {
      ncrfubo(fx, &u4), ncrfsbo(fx, &s4), ncrflstr(fx, &tp, 8), ncrfdstr(fx, text, 8),
      ncrffstr(fx, text, 8), ncrfvarr(fx, &vp, &u4, 1, 4, nullptr),
      ncrffarr(fx, text, 1, 4, nullptr), ncrfbarr(fx, &bp, &u4, 8), ncrfref(fx, &vp, 4, nullptr),
      ncrfptr(fx, &vp, &u4, nullptr), ncrfunio(fx, &u4, nullptr, 0, nullptr, nullptr),
      ncrfflt(fx, &f), ncrfdbl(fx, &d), ncrftext(fx, text), ncrfub8(fx, &u8), ncrfsb8(fx, &s8),
  };
  ASSERT_EQ(fx->channel->mode, static_cast<uint32_t>(NCRS_FRESH));
  for (uint32_t rc : formatters) EXPECT_EQ(rc, NCRF_E_MODE);
  // Formatters that can supply memory for the caller must not have done so when refusing: both
  // pointers are still null.
  EXPECT_EQ(vp, nullptr);
  EXPECT_EQ(bp, nullptr);
  EXPECT_EQ(c->flg & NCROCC_IN_USE, NCROCC_IN_USE);
  // The break endpoint opens on a free port with the local host's name
  // (sending breaks is what is still to come) and closes cleanly.
  ASSERT_EQ(ncrobrini(&gcx->sbg, gcx), 0);
  EXPECT_EQ(gcx->sbg.flg & NCROSBG_OPEN, NCROSBG_OPEN);
  EXPECT_NE(gcx->sbg.ept, 0);
  EXPECT_GT(gcx->sbg.add.size, 0u);
  // A second opening reports success and leaves the endpoint alone, so callers need not check
  // whether it is open already.
  EXPECT_EQ(ncrobrini(&gcx->sbg, gcx), 0) << "an open endpoint stays as it is";
  ncrobrtrm(&gcx->sbg);
  EXPECT_EQ(gcx->sbg.flg, 0);
  EXPECT_EQ(gcx->sbg.xpt, nullptr);
  EXPECT_EQ(gcx->sbg.add.addr, nullptr);
  EXPECT_EQ(ncrodsc(scx), 0u);
}

}  // namespace
