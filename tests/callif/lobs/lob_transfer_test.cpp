// LOB reads and writes (polled, with callbacks, buffered) and client-side
// LOB buffering: the checks that end a call before any round trip, the
// registration of the buffering services, the session's pool, and
// transfers in pieces to and from the stand-in server's LOBs.
#include "callif/lobs/lob_transfer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/lobs/lob_buffer_services.h"
#include "callif/lobs/lob_internal.h"
#include "callif/lobs/lob_test_locators.h"
#include "callif/server/server.h"
#include "testbed/standin/standin_fixture.h"

namespace lobtransfer {
namespace {

using namespace lobtest;

// A locator of its own LOB on the server.
Loc lob_named(uint8_t kind, const char id[11], uint8_t form = 1, uint16_t csid = 871) {
  Loc l = Loc::lob(kind, form, csid);
  memcpy(l.b + 10, id, 10);
  return l;
}

TEST(LobTransfer, ChecksBeforeAnyRoundTrip) {
  Unattached u;
  Loc blob = Loc::lob(BLOB), nclob = Loc::lob(NCLOB, 2);
  Loc buffered = Loc::lob(BLOB);
  buffered.b[6] = KOLL_F3_BUFFERING;
  uint8_t buf[64];
  uint32_t amount = 10;
  kpdSvc *s = u.svc;
  kpdErr *er = u.e.err;
  auto rcb = [](void *, void *, uint32_t, uint8_t) -> int32_t { return KPUL_CONTINUE; };
  struct Case {
    const char *what;
    std::function<int32_t()> call;
    int32_t error;
  } cases[] = {
      {"read, offset 0", [&] { return kpulfrd(s, er, blob.p(), &amount, 0, buf, sizeof buf, nullptr, nullptr, 0, 0); },
       KPUL_E_ARGUMENT},
      {"read, no buffer",
       [&] { return kpulfrd(s, er, blob.p(), &amount, 1, nullptr, sizeof buf, nullptr, nullptr, 0, 0); },
       KPUL_E_ARGUMENT},
      {"read, buffer length 0", [&] { return kpulfrd(s, er, blob.p(), &amount, 1, buf, 0, nullptr, nullptr, 0, 0); },
       KPUL_E_ARGUMENT},
      {"write, offset 0",
       [&] { return kpulfwr(s, er, blob.p(), &amount, 0, buf, sizeof buf, 0, nullptr, nullptr, 0, 0); },
       KPUL_E_ARGUMENT},
      {"write, no amount",
       [&] { return kpulfwr(s, er, blob.p(), nullptr, 1, buf, sizeof buf, 0, nullptr, nullptr, 0, 0); },
       KPUL_E_ARGUMENT},
      {"read, NCLOB as form 1",
       [&] { return kpulfrd(s, er, nclob.p(), &amount, 1, buf, sizeof buf, nullptr, nullptr, 0, 1); }, KPUL_E_FORM},
      {"buffered read with a callback",
       [&] { return kpulfrd(s, er, buffered.p(), &amount, 1, buf, sizeof buf, nullptr, rcb, 0, 0); }, KPUL_E_BUFCALL},
      {"buffered write in pieces",
       [&] {
         return kpulfwr(s, er, buffered.p(), &amount, 1, buf, sizeof buf, KPUL_FIRST_PIECE, nullptr, nullptr, 0, 0);
       },
       KPUL_E_BUFCALL},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KPU_ERROR, c.call()) << c.what;
    EXPECT_EQ(c.error, u.e.error()) << c.what;
  }
  // A buffered read of amount 0, or of more than the buffer holds.
  amount = 0;
  EXPECT_EQ(KPU_ERROR, kpulfrd(s, er, buffered.p(), &amount, 1, buf, sizeof buf, nullptr, nullptr, 0, 0));
  EXPECT_EQ(KPUL_E_BUFCALL, u.e.error());
  amount = sizeof buf + 1;
  EXPECT_EQ(KPU_ERROR, kpulfrd(s, er, buffered.p(), &amount, 1, buf, sizeof buf, nullptr, nullptr, 0, 0));
  EXPECT_EQ(KPUL_E_BUFCALL, u.e.error());
  // A one-piece write of amount 0.
  amount = 0;
  EXPECT_EQ(KPU_ERROR, kpulfwr(s, er, blob.p(), &amount, 1, buf, sizeof buf, 0, nullptr, nullptr, 0, 0));
  EXPECT_EQ(KPUL_E_ARGUMENT, u.e.error());
  EXPECT_EQ(0, u.ext->hx1nblk.hstnbfc);
  EXPECT_EQ(0, u.ext->hx1nblk.hstnbsav.hstnblob.lop_kplobctx);
}

// Without its host extension the connection answers 1041 itself: nothing
// reaches through the missing extension and nothing is recorded.
TEST(LobTransfer, ConnectionWithoutHostExtension) {
  Unattached u;
  u.srv->Hst_kpdSrv.hstflg &= ~static_cast<uint32_t>(HST_HANDLE);
  u.srv->Hst_kpdSrv.hsteun.hstext = nullptr;
  Loc blob = Loc::lob(BLOB);
  uint8_t buf[8];
  uint32_t amount = 8;
  EXPECT_EQ(KPU_E_NOHOSTEXT, kpulfrd(u.svc, u.e.err, blob.p(), &amount, 1, buf, 8, nullptr, nullptr, 0, 0));
  EXPECT_EQ(KPU_E_NOHOSTEXT, kpulfwr(u.svc, u.e.err, blob.p(), &amount, 1, buf, 8, 0, nullptr, nullptr, 0, 0));
  EXPECT_EQ(KPU_E_NOHOSTEXT, u.srv->Hst_kpdSrv.hstoer.oerrcd);
  EXPECT_EQ(-77, u.e.error());
}

TEST(LobBufferServices, EnvironmentRegistersTheTable) {
  Env e;
  const auto *pg = static_cast<const kolbpg *>(e.env->pga_kpdEnv->kolbpga);
  ASSERT_NE(nullptr, pg);
  EXPECT_EQ(1, pg->flgkolbpg);
  EXPECT_EQ(&kolbsu[0], pg->cstkolbpg);
  EXPECT_STREQ("KPUL", kolbsu[0].namkolbst);
  EXPECT_EQ(nullptr, kolbsu[1].namkolbst);
  EXPECT_EQ(nullptr, kolbsu[1].csfkolbst.usikolbsc);
  // A second registration changes nothing.
  static const kolbst other[1] = {};
  EXPECT_EQ(0, kpullbspgi(e.env, other));
  EXPECT_EQ(pg, e.env->pga_kpdEnv->kolbpga);
  EXPECT_EQ(&kolbsu[0], pg->cstkolbpg);
}

// Without a server the chunk size cannot be had: the pool takes the hint.
// Its buffers are free and ring through the head in array order; freeing
// the session releases them, and a session that never had a pool frees
// nothing.
TEST(LobBufferServices, SessionPool) {
  Unattached u;
  Loc blob = Loc::lob(BLOB);
  kplobbctx bc{};
  bc.loc_kplobbctx = blob.p();
  bc.svc_kplobbctx = u.svc;
  bc.env_kplobbctx = u.e.env;
  bc.err_kplobbctx = u.e.err;
  // The error handle's record is made by the first error: the chunk-size
  // query below fails without a server.
  kpusebf(u.e.err, KPUL_E_ARGUMENT, 0);
  const uint32_t before = callif::env_heap_bytes(u.e.env, u.e.err);
  kolbus *state = nullptr;
  kpulsfusi(&bc, 32768, 16, &state);
  ASSERT_NE(nullptr, state);
  EXPECT_EQ(state, u.usr->lbs_kpdUsr);
  EXPECT_EQ(1, state->flgkolbus);
  EXPECT_EQ(32768, state->bszkolbus);
  EXPECT_EQ(16, state->bmckolbus);
  kolbb *head = state->lrukolbus;
  EXPECT_EQ(-1, head->bctkolbb);
  EXPECT_EQ(-1, head->blnkolbb);
  kolbb *s = head->lnxkolbb;
  for (int i = 0; i < 16; i++, s = s->lnxkolbb) {
    ASSERT_EQ(&state->bplkolbus[i], s) << i;
    EXPECT_EQ(KOLBB_FREE, s->flgkolbb);
    EXPECT_EQ(-1, s->blnkolbb);
    EXPECT_EQ(nullptr, s->datkolbb);
  }
  EXPECT_EQ(head, s);
  // The services hand out the pool and its head.
  kolbb *pool = nullptr, *h = nullptr;
  kpulsfgbp(&bc, &pool);
  kpulsfgfl(&bc, &h);
  EXPECT_EQ(state->bplkolbus, pool);
  EXPECT_EQ(head, h);
  // A second initialisation keeps the pool.
  kolbus *again = nullptr;
  kpulsfusi(&bc, 4096, 2, &again);
  EXPECT_EQ(state, again);
  EXPECT_GT(callif::env_heap_bytes(u.e.env, u.e.err), before);
  kpullbsust(u.usr);
  EXPECT_EQ(nullptr, u.usr->lbs_kpdUsr);
  EXPECT_EQ(before, callif::env_heap_bytes(u.e.env, u.e.err));
  kpullbsust(u.usr);
  EXPECT_EQ(before, callif::env_heap_bytes(u.e.env, u.e.err));
  // Freeing a session handle releases its pool with it.
  auto *other = u.e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  u.svc->User_kpdSvc = other;
  kpulsfusi(&bc, 32768, 4, &state);
  ASSERT_EQ(state, other->lbs_kpdUsr);
  u.svc->User_kpdSvc = u.usr;
  EXPECT_EQ(0, kpufhndl(gh(other), KPU_HTYPE_SESSION));
  EXPECT_EQ(before, callif::env_heap_bytes(u.e.env, u.e.err));
}

TEST(LobBuffering, DisableAndFlushChecks) {
  Unattached u;
  Loc blob = Loc::lob(BLOB), file = Loc::file("DIR", "f");
  // Flushing a locator without buffering, or a file locator: 22275.
  EXPECT_EQ(KPU_ERROR, kpulflbuf(u.svc, u.e.err, blob.p(), KPUL_FLUSH_FREE));
  EXPECT_EQ(KPUL_E_LOCATOR, u.e.error());
  EXPECT_EQ(KPU_ERROR, kpulflbuf(u.svc, u.e.err, file.p(), KPUL_FLUSH_FREE));
  EXPECT_EQ(KPUL_E_LOCATOR, u.e.error());
  // A buffered locator that wrote nothing: 22276.
  ASSERT_EQ(0, kpulenabuf(u.e.err, blob.p()));
  EXPECT_EQ(KPU_ERROR, kpulflbuf(u.svc, u.e.err, blob.p(), KPUL_FLUSH_FREE));
  EXPECT_EQ(KPUL_E_NOTHING_WRITTEN, u.e.error());
  // Disabling clears every buffering flag; a session without a pool has
  // nothing to drop.
  blob.b[6] |= KOLL_F3_TRANSFER;
  EXPECT_EQ(0, kpuldisbuf(u.svc, u.e.err, blob.p()));
  EXPECT_EQ(0, blob.b[6]);
  EXPECT_EQ(KPU_INVALID_HANDLE, kpuldisbuf(u.svc, nullptr, blob.p()));
  EXPECT_EQ(KPU_INVALID_HANDLE, kpuldisbuf(nullptr, u.e.err, blob.p()));
  Loc fresh;
  put16(fresh.b, KOLL_LOB_SIZE - 2);
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulflbuf(u.svc, u.e.err, fresh.p(), 1));
}

// The piece callbacks keep their progress on the connection's state stack:
// with no room left for their frame they answer 3117 and touch nothing;
// a frame found in a phase they never leave answers 3118 and is given up,
// so that the stack is whole for the next call.
TEST(LobPieceCallbacks, AFullStackAndAnUnknownPhase) {
  for (bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "read" : "write");
    alignas(16) uint8_t stack[256] = {};
    hstdef hst{};
    kplobctx st{};
    st.lobtype_kplobctx = kpul::KPUL_DTY_BLOB;
    auto run = [&] { return reading ? kpulbcr(&hst, nullptr, &st) : kpulbcs(&hst, &st); };
    // No room.
    hst.hsttts = reinterpret_cast<ttsdef *>(stack + sizeof stack);
    hst.hsttte = reinterpret_cast<ttsdef *>(stack + sizeof stack);
    EXPECT_EQ(3117, run());
    EXPECT_EQ(reinterpret_cast<ttsdef *>(stack + sizeof stack), hst.hsttts);
    // A frame in phase 7.
    hst.hsttts = reinterpret_cast<ttsdef *>(stack);
    const int32_t phase = 7;
    memcpy(stack, &phase, sizeof phase);
    hst.hstncflg = 0x01;
    EXPECT_EQ(3118, run());
    EXPECT_EQ(reinterpret_cast<ttsdef *>(stack), hst.hsttts);
    int32_t left = -1;
    memcpy(&left, stack, sizeof left);
    EXPECT_EQ(0, left);
    EXPECT_EQ(0, hst.hstncflg & 0x01);
  }
}

// ---------------------------------------------------------------------------
// Transfers with the stand-in server.

using standintest::in_child;
using standintest::StandinSuite;
using LobTransferServer = StandinSuite;

// Logs on in the child: the service context.
kpdSvc *logon(Env &e) {
  kpdSvc *svc = nullptr;
  return kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0 ? svc : nullptr;
}

// Runs body(e, svc) in a child logged on to a stand-in started with the
// switches sw, and logs off after it: 0, or the code of the check that
// failed.
template <typename Body>
int on_server(const standintest::Home &h, const char *sw, Body body) {
  return in_child(h, [sw, body] {
    setenv("TUMBIX_STANDIN", sw, 1);
    unsetenv("NLS_LANG");
    Env e;
    kpdSvc *svc = logon(e);
    SI_CHECK(svc != nullptr, 1);
    const int r = body(e, svc);
    if (r != 0) return r;
    SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 99);
    return 0;
  });
}

std::string pattern(size_t n, char first = 'a') {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(first + i % 26);
  return s;
}

// Writes text as one piece: 0 when the server took all of it.
int32_t put(kpdSvc *svc, kpdErr *err, Loc &l, const std::string &text, uint32_t offset = 1) {
  uint32_t amount = static_cast<uint32_t>(text.size());
  std::string b = text;
  const int32_t r = kpulfwr(svc, err, l.p(), &amount, offset, b.data(), static_cast<uint32_t>(b.size()), KPUL_ONE_PIECE,
                            nullptr, nullptr, 0, 0);
  if (r != 0) return r;
  return amount == text.size() ? 0 : -100;
}

// Reads amount bytes from offset in one go into a buffer large enough.
std::string get(kpdSvc *svc, kpdErr *err, Loc &l, uint32_t amount, uint32_t offset = 1) {
  std::vector<char> buf(amount + 16, '#');
  uint32_t a = amount;
  if (kpulfrd(svc, err, l.p(), &a, offset, buf.data(), static_cast<uint32_t>(buf.size()), nullptr, nullptr, 0, 0) != 0)
    return "<error>";
  return std::string(buf.data(), a);
}

TEST_F(LobTransferServer, PolledReadAndWrite) {
  EXPECT_EQ(0, on_server(*home, "--level 4", [&](Env &e, kpdSvc *svc) {
              Loc blob = lob_named(BLOB, "BLOB000001");
              const std::string data = pattern(10000);
              SI_CHECK(put(svc, e.err, blob, data) == 0, 2);
              uint32_t length = 0;
              SI_CHECK(kpulfln(svc, e.err, blob.p(), &length) == 0 && length == 10000, 3);
              // A polled read larger than the buffer: 99, 99, then 0 with
              // the last piece's amount.
              char buf[4000];
              uint32_t amount = 10000;
              std::string got;
              SI_CHECK(kpulfrd(svc, e.err, blob.p(), &amount, 1, buf, sizeof buf, nullptr, nullptr, 0, 0) == 99, 4);
              SI_CHECK(amount == 4000, 5);
              got.append(buf, amount);
              // Another read or write meanwhile is refused.
              uint32_t other = 5;
              SI_CHECK(kpulfwr(svc, e.err, blob.p(), &other, 1, buf, 5, 0, nullptr, nullptr, 0, 0) == -1, 6);
              SI_CHECK(e.error() == KPUL_E_BUSY, 7);
              SI_CHECK(kpulfrd(svc, e.err, blob.p(), &amount, 1, buf, sizeof buf, nullptr, nullptr, 0, 0) == 99, 8);
              SI_CHECK(amount == 4000, 9);
              got.append(buf, amount);
              SI_CHECK(kpulfrd(svc, e.err, blob.p(), &amount, 1, buf, sizeof buf, nullptr, nullptr, 0, 0) == 0, 10);
              SI_CHECK(amount == 2000, 11);
              got.append(buf, amount);
              SI_CHECK(got == data, 12);
              // Amount 0 completes with 0.
              amount = 0;
              SI_CHECK(kpulfrd(svc, e.err, blob.p(), &amount, 9001, buf, sizeof buf, nullptr, nullptr, 0, 0) == 0, 13);
              SI_CHECK(amount == 0, 14);
              // A polled write in three pieces, then read back.
              Loc other_blob = lob_named(BLOB, "BLOB000002");
              const std::string w = pattern(700, 'A');
              uint32_t total = 700;
              std::string piece = w.substr(0, 300);
              SI_CHECK(kpulfwr(svc, e.err, other_blob.p(), &total, 1, piece.data(), 300, KPUL_FIRST_PIECE, nullptr,
                               nullptr, 0, 0) == 99,
                       15);
              piece = w.substr(300, 300);
              SI_CHECK(kpulfwr(svc, e.err, other_blob.p(), &total, 1, piece.data(), 300, KPUL_NEXT_PIECE, nullptr,
                               nullptr, 0, 0) == 99,
                       16);
              piece = w.substr(600);
              SI_CHECK(kpulfwr(svc, e.err, other_blob.p(), &total, 1, piece.data(), 100, KPUL_LAST_PIECE, nullptr,
                               nullptr, 0, 0) == 0,
                       17);
              SI_CHECK(total == 700, 18);
              SI_CHECK(get(svc, e.err, other_blob, 700) == w, 19);
              // A one-piece write whose amount is smaller than its buffer
              // sends only the amount's bytes.
              Loc small = lob_named(BLOB, "BLOB000003");
              std::string ten = "0123456789";
              uint32_t five = 5;
              SI_CHECK(kpulfwr(svc, e.err, small.p(), &five, 1, ten.data(), 10, KPUL_FIRST_PIECE, nullptr, nullptr, 0,
                               0) == 0,
                       20);
              SI_CHECK(kpulfln(svc, e.err, small.p(), &length) == 0 && length == 5, 21);
              SI_CHECK(get(svc, e.err, small, 10) == "01234", 22);
              return 0;
            }));
}

// Callbacks: a read hands every piece to its callback; a write callback
// that delivers more or less than promised fails.
struct Feed {
  std::string data;
  size_t at = 0;
  size_t step = 0;
  std::vector<uint8_t> pieces;
};

int32_t collect(void *ctx, void *buf, uint32_t len, uint8_t piece) {
  auto *f = static_cast<Feed *>(ctx);
  f->data.append(static_cast<const char *>(buf), len);
  f->pieces.push_back(piece);
  return KPUL_CONTINUE;
}

int32_t supply(void *ctx, void *buf, uint32_t *len, uint8_t *piece) {
  auto *f = static_cast<Feed *>(ctx);
  size_t n = f->data.size() - f->at;
  if (n > f->step) n = f->step;
  if (n > *len) n = *len;
  memcpy(buf, f->data.data() + f->at, n);
  f->at += n;
  *len = static_cast<uint32_t>(n);
  *piece = f->at == f->data.size() ? KPUL_LAST_PIECE : KPUL_NEXT_PIECE;
  return KPUL_CONTINUE;
}

TEST_F(LobTransferServer, Callbacks) {
  EXPECT_EQ(
      0, on_server(*home, "--level 4", [&](Env &e, kpdSvc *svc) {
        // A write of 1000 bytes by callback in pieces of 256.
        Loc blob = lob_named(BLOB, "CBLOB00001");
        Feed in;
        in.data = pattern(1000);
        in.step = 256;
        char buf[256];
        memcpy(buf, in.data.data(), 256);
        in.at = 256;
        uint32_t amount = 1000;
        SI_CHECK(kpulfwr(svc, e.err, blob.p(), &amount, 1, buf, sizeof buf, KPUL_FIRST_PIECE, &in, supply, 0, 0) == 0,
                 2);
        SI_CHECK(amount == 1000, 3);
        // Read back by callback into a buffer of 300.
        Feed out;
        char rbuf[300];
        amount = 1000;
        SI_CHECK(kpulfrd(svc, e.err, blob.p(), &amount, 1, rbuf, sizeof rbuf, &out, collect, 0, 0) == 0, 4);
        SI_CHECK(out.data == in.data, 5);
        SI_CHECK((out.pieces == std::vector<uint8_t>{1, 2, 2, 3}), 6);
        SI_CHECK(amount == 100, 7);
        // Promising 100 and delivering 120: 24810.
        Feed more;
        more.data = pattern(120);
        more.step = 60;
        memcpy(buf, more.data.data(), 60);
        more.at = 60;
        amount = 100;
        SI_CHECK(kpulfwr(svc, e.err, blob.p(), &amount, 1, buf, 60, KPUL_FIRST_PIECE, &more, supply, 0, 0) == -1, 8);
        SI_CHECK(e.error() == KPUL_E_MORE, 9);
        // Delivering 80 before the last piece: 24811.
        Feed less;
        less.data = pattern(80);
        less.step = 60;
        memcpy(buf, less.data.data(), 60);
        less.at = 60;
        amount = 100;
        SI_CHECK(kpulfwr(svc, e.err, blob.p(), &amount, 1, buf, 60, KPUL_FIRST_PIECE, &less, supply, 0, 0) == -1, 10);
        SI_CHECK(e.error() == KPUL_E_LESS, 11);
        // The connection goes on.
        uint32_t length = 0;
        SI_CHECK(kpulfln(svc, e.err, blob.p(), &length) == 0 && length == 1000, 12);
        // Callbacks that stop the transfer: 24801 for a read, 24803 for a
        // write; the LOB keeps what it had.
        auto stop_read = [](void *, void *, uint32_t, uint8_t) -> int32_t { return 0; };
        auto stop_write = [](void *, void *, uint32_t *, uint8_t *) -> int32_t { return 0; };
        amount = 1000;
        SI_CHECK(kpulfrd(svc, e.err, blob.p(), &amount, 1, rbuf, sizeof rbuf, nullptr, stop_read, 0, 0) == -1, 13);
        SI_CHECK(e.error() == KPUL_E_ARGUMENT, 14);
        amount = 1000;
        SI_CHECK(kpulfwr(svc, e.err, blob.p(), &amount, 1, buf, 60, KPUL_FIRST_PIECE, nullptr, stop_write, 0, 0) == -1,
                 15);
        SI_CHECK(e.error() == KPUL_E_WCALLBACK, 16);
        // A write callback cannot claim more than the buffer holds, nor
        // start a second value after the first piece.
        auto overlong = [](void *, void *, uint32_t *len, uint8_t *piece) -> int32_t {
          *len += 1;
          *piece = KPUL_LAST_PIECE;
          return KPUL_CONTINUE;
        };
        auto restart = [](void *, void *, uint32_t *, uint8_t *piece) -> int32_t {
          *piece = KPUL_FIRST_PIECE;
          return KPUL_CONTINUE;
        };
        for (kplobwcbf cb : {static_cast<kplobwcbf>(overlong), static_cast<kplobwcbf>(restart)}) {
          amount = 1000;
          SI_CHECK(kpulfwr(svc, e.err, blob.p(), &amount, 1, buf, 60, KPUL_FIRST_PIECE, nullptr, cb, 0, 0) == -1, 30);
          SI_CHECK(e.error() == KPUL_E_ARGUMENT, 31);
        }
        SI_CHECK(get(svc, e.err, blob, 1000) == in.data, 17);
        // A callback whose last piece is empty still ends the value that
        // the first piece began.
        Loc ended = lob_named(BLOB, "CBLOB00002");
        Feed tail;
        tail.data = pattern(400);
        tail.at = 400;
        tail.step = 256;
        std::string first = tail.data;
        amount = 400;
        SI_CHECK(
            kpulfwr(svc, e.err, ended.p(), &amount, 1, first.data(), 400, KPUL_FIRST_PIECE, &tail, supply, 0, 0) == 0,
            18);
        SI_CHECK(get(svc, e.err, ended, 400) == tail.data, 19);
        return 0;
      }));
}

// CLOB amounts count characters: bytes in a single-byte set, half the bytes
// in a two-byte fixed-width set, bytes in a set of varying width.
TEST_F(LobTransferServer, ClobAmounts) {
  EXPECT_EQ(0, on_server(*home, "--level 4", [&](Env &e, kpdSvc *svc) {
              Loc clob = lob_named(CLOB, "CLOB000001");
              const std::string text = pattern(600);
              SI_CHECK(put(svc, e.err, clob, text) == 0, 2);
              struct Case {
                uint16_t csid;
                uint32_t expect;
              } cases[] = {{1, 600}, {799, 300}, {870, 600}};
              int code = 10;
              for (const Case &c : cases) {
                std::vector<char> buf(700);
                uint32_t amount = 600;
                if (kpulfrd(svc, e.err, clob.p(), &amount, 1, buf.data(), 700, nullptr, nullptr, c.csid, 1) != 0)
                  return code;
                if (amount != c.expect) return code + 1;
                if (std::string(buf.data(), 600) != text) return code + 2;
                code += 10;
              }
              return 0;
            }));
  // At protocol level 5 the connection knows the server's character sets,
  // and the data convert between the caller's set and the LOB's form's:
  // text of the common ASCII range arrives as it was written.
  EXPECT_EQ(0, on_server(*home, "--level 5", [&](Env &e, kpdSvc *svc) {
              SI_CHECK(svc->Server_kpdSvc->Hst_kpdSrv.hsteun.hstext->hx1osi.hxoclx.ttc8scst != 0, 1);
              Loc clob = lob_named(CLOB, "CLOB000002");
              const std::string text = pattern(600);
              SI_CHECK(put(svc, e.err, clob, text) == 0, 2);
              std::vector<char> buf(700);
              uint32_t amount = 600;
              SI_CHECK(kpulfrd(svc, e.err, clob.p(), &amount, 1, buf.data(), 700, nullptr, nullptr, 0, 0) == 0, 3);
              SI_CHECK(amount == 600 && std::string(buf.data(), 600) == text, 4);
              return 0;
            }));
}

// Buffering against the server: the page size from the server's chunk
// size, flushing, and disabling with writes not flushed.
TEST_F(LobTransferServer, Buffering) {
  struct Case {
    const char *standin;
    uint16_t page;
  } cases[] = {{"--level 4", 4 * 8132},
               {"--level 4 --lob-chunk 40000", 40000},
               // A chunk whose 16-bit cut is 0 would make pages of no bytes.
               {"--level 4 --lob-chunk 65536", 32768}};
  for (const Case &c : cases) {
    const char *sw = c.standin;
    const uint16_t page = c.page;
    EXPECT_EQ(0, on_server(*home, sw, [page](Env &e, kpdSvc *svc) {
                Loc blob = lob_named(BLOB, "BUFLOB0001");
                SI_CHECK(put(svc, e.err, blob, std::string(100, 'A')) == 0, 2);
                SI_CHECK(kpulenabuf(e.err, blob.p()) == 0, 3);
                // A buffered read makes the session's pool.
                char buf[64];
                uint32_t amount = 10;
                SI_CHECK(kpulfrd(svc, e.err, blob.p(), &amount, 1, buf, sizeof buf, nullptr, nullptr, 0, 0) == 0, 4);
                SI_CHECK(amount == 10 && std::string(buf, 10) == std::string(10, 'A'), 5);
                const auto *pool = static_cast<const kolbus *>(svc->User_kpdSvc->lbs_kpdUsr);
                SI_CHECK(pool != nullptr && pool->bszkolbus == page && pool->bmckolbus == 16, 6);
                // Only read: nothing to flush.
                SI_CHECK(kpulflbuf(svc, e.err, blob.p(), KPUL_FLUSH_FREE) == -1, 7);
                SI_CHECK(e.error() == KPUL_E_NOTHING_WRITTEN, 8);
                // Buffered writes dropped by disabling: the server's LOB is
                // as it was.
                amount = 5;
                memset(buf, 'B', 5);
                SI_CHECK(kpulfwr(svc, e.err, blob.p(), &amount, 3, buf, 5, 0, nullptr, nullptr, 0, 0) == 0, 9);
                SI_CHECK((blob.b[6] & KOLL_F3_BUFWRITES) != 0, 10);
                // The direct calls refuse while writes are unflushed.
                Loc twin = blob;
                twin.b[6] = 0;
                SI_CHECK(kpulftr(svc, e.err, twin.p(), 1) == -1 && e.error() == KPUL_E_UNFLUSHED, 11);
                SI_CHECK(kpuldisbuf(svc, e.err, blob.p()) == 0, 12);
                SI_CHECK(blob.b[6] == 0, 13);
                SI_CHECK(get(svc, e.err, blob, 100) == std::string(100, 'A'), 14);
                // Written and flushed: the server has the change.
                SI_CHECK(kpulenabuf(e.err, blob.p()) == 0, 15);
                amount = 5;
                SI_CHECK(kpulfwr(svc, e.err, blob.p(), &amount, 3, buf, 5, 0, nullptr, nullptr, 0, 0) == 0, 16);
                SI_CHECK(kpulflbuf(svc, e.err, blob.p(), KPUL_FLUSH_FREE) == 0, 17);
                SI_CHECK((blob.b[6] & KOLL_F3_BUFWRITES) == 0, 18);
                SI_CHECK(kpuldisbuf(svc, e.err, blob.p()) == 0, 19);
                SI_CHECK(get(svc, e.err, blob, 100) == "AABBBBB" + std::string(93, 'A'), 20);
                return 0;
              }));
  }
}

// An NCLOB whose caller names no character set takes the environment's
// national one: with a national set of two bytes a character, amounts
// count characters both ways.
TEST_F(LobTransferServer, AnNclobDefaultsToTheNationalCharacterSet) {
  EXPECT_EQ(0, in_child(*home, [] {
              setenv("TUMBIX_STANDIN", "--level 4", 1);
              setenv("NLS_LANG", "AMERICAN_AMERICA.US7ASCII", 1);
              setenv("NLS_NCHAR", "JA16EUCFIXED", 1);
              Env e;
              kpdSvc *svc = logon(e);
              SI_CHECK(svc != nullptr, 1);
              Loc nclob = lob_named(NCLOB, "NCLOB00001", 2, 1830);
              const std::string text = pattern(600);
              // 300 characters are 600 bytes.
              uint32_t amount = 300;
              std::string b = text;
              SI_CHECK(kpulfwr(svc, e.err, nclob.p(), &amount, 1, b.data(), 600, KPUL_ONE_PIECE, nullptr, nullptr, 0,
                               2) == 0,
                       2);
              uint32_t length = 0;
              SI_CHECK(kpulfln(svc, e.err, nclob.p(), &length) == 0 && length == 600, 3);
              // The 600 bytes read back are 300 characters.
              std::vector<char> buf(700, '#');
              amount = 600;
              SI_CHECK(kpulfrd(svc, e.err, nclob.p(), &amount, 1, buf.data(), 700, nullptr, nullptr, 0, 2) == 0, 4);
              SI_CHECK(amount == 300 && std::string(buf.data(), 600) == text, 5);
              // Named in the default form, the locator's national form is
              // refused.
              amount = 10;
              SI_CHECK(kpulfrd(svc, e.err, nclob.p(), &amount, 1, buf.data(), 700, nullptr, nullptr, 0, 0) == -1, 6);
              SI_CHECK(e.error() == KPUL_E_FORM, 7);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 8);
              return 0;
            }));
}

// Buffered reads and writes of a CLOB whose character set is not the
// caller's: the pages hold the LOB's set, what the caller writes in its
// own set comes back in it, and the pages reach the server when flushed.
// (Cyrillic text: KOI8-R for the caller, ISO 8859-5 for the LOB, one byte
// a character in both, at other codes.)
TEST_F(LobTransferServer, BufferedTransfersConvert) {
  EXPECT_EQ(0, on_server(*home, "--level 5", [](Env &e, kpdSvc *svc) {
              Loc clob = lob_named(CLOB, "BUFCLOB001", 1, 35);
              SI_CHECK(put(svc, e.err, clob, pattern(100)) == 0, 2);
              SI_CHECK(kpulenabuf(e.err, clob.p()) == 0, 3);
              const std::string koi8 = "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2";
              uint32_t amount = static_cast<uint32_t>(koi8.size());
              std::string b = koi8;
              SI_CHECK(kpulfwr(svc, e.err, clob.p(), &amount, 11, b.data(), static_cast<uint32_t>(b.size()), 0, nullptr,
                               nullptr, 180, 1) == 0,
                       4);
              SI_CHECK(amount == koi8.size(), 5);
              char buf[64];
              memset(buf, '#', sizeof buf);
              amount = static_cast<uint32_t>(koi8.size());
              SI_CHECK(kpulfrd(svc, e.err, clob.p(), &amount, 11, buf, sizeof buf, nullptr, nullptr, 180, 1) == 0, 6);
              SI_CHECK(amount == koi8.size() && std::string(buf, amount) == koi8, 7);
              // In the LOB's own set the same characters are other bytes.
              const std::string iso = "\xBF\xE0\xD8\xD2\xD5\xE2 \xDC\xD8\xE0";
              amount = static_cast<uint32_t>(iso.size());
              SI_CHECK(kpulfrd(svc, e.err, clob.p(), &amount, 11, buf, sizeof buf, nullptr, nullptr, 35, 1) == 0, 8);
              SI_CHECK(amount == iso.size() && std::string(buf, amount) == iso, 9);
              SI_CHECK(kpulflbuf(svc, e.err, clob.p(), KPUL_FLUSH_FREE) == 0, 10);
              SI_CHECK(kpuldisbuf(svc, e.err, clob.p()) == 0, 11);
              uint32_t length = 0;
              // The server keeps its own set, two bytes for each of the nine
              // Cyrillic letters; read back in the caller's set the text is
              // in place among the rest.
              SI_CHECK(kpulfln(svc, e.err, clob.p(), &length) == 0 && length == 109, 12);
              std::vector<char> all(200, '#');
              amount = 120;
              SI_CHECK(kpulfrd(svc, e.err, clob.p(), &amount, 1, all.data(), 200, nullptr, nullptr, 180, 1) == 0, 13);
              SI_CHECK(amount == 100 && std::string(all.data(), 100) == pattern(10) + koi8 + pattern(100).substr(20), 14);
              return 0;
            }));
}

}  // namespace
}  // namespace lobtransfer
