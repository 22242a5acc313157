// The execute and fetch callback against the peer: the define and bind
// descriptors that follow the call record (placeholders where a position
// has no define), the long bind's limit by protocol level, and the bind
// rows of every iteration right after the descriptors.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "twotask/column/column_transfer.h"
#include "twotask/column/execute_callback.h"
#include "twotask_pair.h"

namespace {

constexpr uint8_t CALL = 14;

struct Statement {
  kpucx cx{};
  kpuuc e[4]{};
  std::vector<ucatok> tokens;
  Statement() {
    cx.kpucxcwd = KPUCX_CWD;
    for (kpuuc &u : e) u.kpuuccwd = KPUUC_CWD;
  }
  // Entry i as a described column of type 1 and maximum length mxl at
  // position pos; its values lie in `values`, `bfl` bytes apart.
  kpuuc &column(int i, uint16_t pos, uint32_t mxl, char *values = nullptr, uint32_t bfl = 0,
                uint32_t n = 0) {
    kpuuc &u = e[i];
    u.kpuuctyp = KPUUC_DESCRIBED;
    u.kpuucvnm = pos;
    u.kpuucoac.oacdty = 1;
    u.kpuucoac.oacmxl = mxl;
    u.kpuucoac.oacpre = static_cast<uint8_t>(10 + i);
    if (values != nullptr) {
      tokens.push_back({values, bfl * n});
      u.kpuucuac.uacdty = 1;
      u.kpuucuac.uacbfl = bfl;
      u.kpuucuac.uacbfp = static_cast<uint32_t>(tokens.size());
      u.kpuucpvs = static_cast<int32_t>(bfl);
      u.kpuucinds = u.kpuuclens = u.kpuucrcs = 2;
    }
    return u;
  }
  void chain(std::initializer_list<int> order, kpuuc **head, int32_t *count) {
    kpuuc *prev = nullptr;
    *count = 0;
    for (int i : order) {
      if (prev == nullptr) *head = &e[i];
      else prev->kpuucnxt = &e[i];
      prev = &e[i];
      ++*count;
    }
  }
};

struct CallbackServed {
  ttcpeer_link *link;
  ttcpeer *peer = nullptr;
  std::function<int32_t(ttcpeer_call *)> handler;
  std::unique_ptr<ttcpeer_client> client{new ttcpeer_client};
  kputx tx{};
  CallbackServed(int level, uint32_t buffer, std::function<int32_t(ttcpeer_call *)> h)
      : link(ttcpeer_link_new(buffer, 2048)), handler(std::move(h)) {
    ttcpeer_timeout(link, 2000);
    peer = ttcpeer_start(link, level, 1, &CallbackServed::dispatch, this);
    ttcpeer_client_init(client.get(), link, level, 1);
  }
  ~CallbackServed() {
    ttcpeer_stop(peer);
    ttcpeer_client_fini(client.get());
    ttcpeer_link_free(link);
  }
  CallbackServed(const CallbackServed &) = delete;
  CallbackServed &operator=(const CallbackServed &) = delete;
  static int32_t dispatch(ttcpeer_call *c, void *ctx) {
    return static_cast<CallbackServed *>(ctx)->handler(c);
  }
  // Runs a statement's call with the callback over its cursor context.
  int32_t run(Statement &s, uint32_t iterations, int *blocked = nullptr) {
    ttcpeer_client_prepare(client.get(), CALL, nullptr);
    ucadef *u = client->uca;
    u->ucatok = s.tokens.data();
    u->ucatokc = static_cast<uint32_t>(s.tokens.size());
    u->ucacctx = &s.cx;
    u->ucactyp = TTC_CTX_HANDLE;
    tx = kputx{u, &s.cx, iterations, 0};
    u->ucacallp = ttckpu;
    u->ucacallc = &tx;
    return ttcpeer_client_run(client.get(), blocked);
  }
};

// The server reads n descriptors as element 39.
int32_t ReadDescriptors(ttcpeer_call *c, int n, std::vector<oacdef> *out) {
  out->assign(static_cast<size_t>(n), oacdef{});
  return ttcmove(c->hst, out->data(), static_cast<int32_t>(n * sizeof(oacdef)), TTC_T_OAC,
                 TTC_RECEIVE, nullptr);
}

}  // namespace

TEST(ExecuteCallback, DefinesAtOneAndThreeGoAsDefinePlaceholderDefine) {
  std::vector<oacdef> got;
  CallbackServed s(5, 2048, [&](ttcpeer_call *c) { return ReadDescriptors(c, 3, &got); });
  Statement st;
  st.column(0, 1, 30);
  st.column(1, 3, 12);
  st.chain({0, 1}, &st.cx.kpucxdfn, &st.cx.kpucxndfn);
  st.cx.kpucxflg = KPUCX_DEFINES;
  ASSERT_EQ(0, s.run(st, 1));
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(10, got[0].oacpre);
  EXPECT_EQ(30u, got[0].oacmxl);
  EXPECT_EQ(1, got[1].oacdty);
  EXPECT_EQ(0x80, got[1].oacflg);
  EXPECT_EQ(0, got[1].oacpre);
  EXPECT_EQ(0u, got[1].oacmxl);
  EXPECT_EQ(11, got[2].oacpre);
  EXPECT_EQ(12u, got[2].oacmxl);
}

TEST(ExecuteCallback, TwoLongBindsFailAtLevelFourAndGoAtLevelFive) {
  for (int level : {4, 5}) {
    std::vector<oacdef> got;
    bool read = level == 5;
    CallbackServed s(level, 2048, [&](ttcpeer_call *c) { return read ? ReadDescriptors(c, 2, &got) : 0; });
    Statement st;
    st.column(0, 1, 3000);
    st.column(1, 2, 3000);
    st.chain({0, 1}, &st.cx.kpucxbnd, &st.cx.kpucxnbnd);
    st.cx.kpucxflg = KPUCX_BINDS;
    const int32_t e = s.run(st, 1);
    if (level == 4) {
      EXPECT_EQ(KPU_ERR_TWOLONG, e);
      EXPECT_EQ(&st.e[0], st.cx.kpucxlng);
    } else {
      EXPECT_EQ(0, e);
      ASSERT_EQ(2u, got.size());
      EXPECT_EQ(3000u, got[0].oacmxl);
      EXPECT_EQ(3000u, got[1].oacmxl);
      EXPECT_EQ(nullptr, st.cx.kpucxlng);
    }
  }
}

TEST(ExecuteCallback, IterationsSendTheirRowsRightAfterTheDescriptors) {
  // A transport that would block (at its first, second or third wait, when
  // the call has that many) leaves the walk where it stopped; the next run goes on from there.
  for (int stop : {-1, 0, 1, 2}) {
    for (bool once : {false, true}) {
      SCOPED_TRACE(std::to_string(stop) + (once ? " once" : " all"));
      std::vector<oacdef> got;
      std::vector<std::string> rows;
      const int expect = once ? 1 : 10;
      CallbackServed s(5, 64, [&](ttcpeer_call *c) {
        int32_t e = ReadDescriptors(c, 1, &got);
        for (int k = 0; k < expect && e == 0; ++k) e = ReadValues(c, 1, &rows);
        return e;
      });
      char values[] = "a0a1a2a3a4a5a6a7a8a9";
      Statement st;
      st.column(0, 1, 2, values, 2, 10);
      st.chain({0}, &st.cx.kpucxbnd, &st.cx.kpucxnbnd);
      st.cx.kpucxflg = KPUCX_BINDS | KPUCX_VALUES | (once ? uint32_t{KPUCX_ONE_ROW} : 0u);
      if (stop >= 0) ttcpeer_block_after(s.link, stop, TTC_ERR_WOULDBLOCK);
      int blocked = 0;
      ASSERT_EQ(0, s.run(st, 10, &blocked));
      // A later stop may find no wait left in a short call.
      if (stop <= 0) { EXPECT_EQ(stop == 0 ? 1 : 0, blocked); }
      else EXPECT_LE(blocked, 1);
      ASSERT_EQ(1u, got.size());
      EXPECT_EQ(2u, got[0].oacmxl);
      ASSERT_EQ(static_cast<size_t>(expect), rows.size());
      for (int k = 0; k < expect; ++k) EXPECT_EQ(std::string(values + 2 * k, 2), rows[k]) << k;
      EXPECT_EQ(0, st.cx.kpucxlfl & KPUCX_L_NOVALUES);
    }
  }
}

TEST(ExecuteCallback, NoRowsFollowWhenNoBindHasAValueOrTheServerAsks) {
  struct Case {
    uint32_t mxl;    // the bind's length
    uint32_t flags;  // kpucxflg besides binds and values
    uint8_t lfl;     // kpucxlfl before the call
  } cases[] = {
      {0, 0, 0},                      // no bind shows a length
      {2, KPUCX_ASKED, 0},            // the server asks for the values
      {2, 0, KPUCX_L_VECTOR},         // a vector arrived without values to send
  };
  for (const Case &c : cases) {
    std::vector<oacdef> got;
    CallbackServed s(5, 2048, [&](ttcpeer_call *call) { return ReadDescriptors(call, 1, &got); });
    char values[] = "xy";
    Statement st;
    st.column(0, 1, c.mxl, values, 2, 1);
    st.chain({0}, &st.cx.kpucxbnd, &st.cx.kpucxnbnd);
    st.cx.kpucxflg = KPUCX_BINDS | KPUCX_VALUES | c.flags;
    st.cx.kpucxlfl = c.lfl;
    ASSERT_EQ(0, s.run(st, 1)) << c.mxl << " " << c.flags;
    ASSERT_EQ(1u, got.size());
    // Only the status came back; the client sent nothing after the descriptor.
    ttcpeer_flush(&s.client->hst);
    const std::vector<uint8_t> sent = ttcpeer_sent(s.link, TTCPEER_CLIENT);
    const std::vector<uint8_t> row = B({TTC_MSG_RXD, 2, 'x', 'y'});
    ASSERT_GE(sent.size(), row.size());
    EXPECT_NE(row, Slice(sent, sent.size() - row.size(), row.size())) << c.mxl << " " << c.flags;
  }
}

TEST(ExecuteCallback, RowArrivalAndRefusals) {
  TwoTaskPair p(256, 256, 5);
  std::unique_ptr<ucadef> uca(new ucadef{});
  Statement st;
  kputx tx{uca.get(), &st.cx, 10, 3};
  // A row of an execute-only call moves the row header to the next iteration.
  st.cx.kpucxtyp = KPUCX_T_EXECUTE;
  uca->ucasta = TTCDRV_S_ROW_CALLBACK;
  ASSERT_EQ(0, ttckpu(p.A(), &tx));
  EXPECT_EQ(TTCDRV_S_ROW_RECV, uca->ucasta);
  EXPECT_EQ(3, uca->ucatti.ttirxh.rxhitn);
  EXPECT_EQ(7, uca->ucatti.ttirxh.rxhnit);
  EXPECT_EQ(4u, tx.kputxitn);
  // Any other state is left alone.
  uca->ucasta = TTCDRV_S_RECEIVE;
  ASSERT_EQ(0, ttckpu(p.A(), &tx));
  EXPECT_EQ(TTCDRV_S_RECEIVE, uca->ucasta);
  // No room for the frame.
  uca->ucasta = TTCDRV_S_CALLBACK;
  p.A()->hsttts = p.A()->hsttte;
  EXPECT_EQ(TTC_ERR_STACK, ttckpu(p.A(), &tx));
  ttcpeer_side_reset(p.a.get());
  // A damaged cursor context or define entry is reported with its check word.
  st.cx.kpucxcwd = 77;
  p.A()->hstebfl = 5;
  EXPECT_EQ(TTC_ERR_CHECKNOEXT, ttckpu(p.A(), &tx));
  EXPECT_EQ(TTC_ERR_CHECKNOEXT, p.A()->hstoer.oerrcd);
  EXPECT_EQ(0u, p.A()->hstebfl);
  st.cx.kpucxcwd = KPUCX_CWD;
  st.column(0, 1, 4).kpuuccwd = 0x55;
  st.chain({0}, &st.cx.kpucxdfn, &st.cx.kpucxndfn);
  st.cx.kpucxflg = KPUCX_DEFINES;
  p.A()->hstflg |= HST_HANDLE;
  EXPECT_EQ(TTC_ERR_CHECKWORD, ttckpu(p.A(), &tx));
  EXPECT_EQ(0x55u, p.A()->hsteun.hstext->hx1crvl);
  EXPECT_EQ(static_cast<uint32_t>(KPUUC_CWD), p.A()->hsteun.hstext->hx1acvl);
  EXPECT_EQ(&st.e[0], p.A()->hsteun.hstext->hx1addr);
  // Defines out of position order are refused instead of walked forever.
  ttcpeer_side_reset(p.a.get());
  st.e[0].kpuuccwd = KPUUC_CWD;
  st.column(1, 2, 4);
  st.column(0, 1, 4);
  st.e[1].kpuucvnm = 2;
  st.e[0].kpuucvnm = 1;
  st.chain({1, 0}, &st.cx.kpucxdfn, &st.cx.kpucxndfn);
  EXPECT_EQ(TTC_ERR_PROTOCOL, ttckpu(p.A(), &tx));
  // A descriptor never goes as the host record's bytes.
  ttcpeer_side_reset(p.a.get());
  p.A()->hsttti[TTC_T_OAC] = 1;
  st.chain({0}, &st.cx.kpucxdfn, &st.cx.kpucxndfn);
  st.e[0].kpuucnxt = nullptr;
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttckpu(p.A(), &tx));
}
