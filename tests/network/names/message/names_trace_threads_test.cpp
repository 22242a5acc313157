// Threads writing the names layer's trace dumps to one trace stream at
// once, as the connections of a threaded client do: each dump reaches the
// file whole, its lines never split by another thread's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "network/names/message/names_message.h"
#include "network/names/names_fixture.h"
#include "support/run_together.h"

namespace {

const int kDumps = 200;

class NamesTraceThreads : public namestest::NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    ctx.gbl_nncpctx = &gd;
    nngtini_init_msg(&ctx, 2);
  }
  void TearDown() override {
    free(addr);
    nngtdei_deinit_msg(&ctx);
    NamesTest::TearDown();
  }
  nncpctx ctx{};
  nncidbuf *addr = nullptr;
};

// Three threads write a message head, an object array and a data buffer,
// each many times; the file then is those dumps one after another, each
// one whole, and every one there.
TEST_F(NamesTraceThreads, DumpsOfSeveralThreadsReachTheFileWhole) {
  nngtms *q = nngtnms_new_msg(&ctx, 41, NNGT_QUERY, 3, NNGTF_REQUEST | NNGTF_TRACE);
  ASSERT_NE(nullptr, q);
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, "svc.acme.com", 0, &q->name_nngtms));
  nngtobj *o = nngtnob_next_obj(&ctx, &q->oa_nngtms[0]);
  ASSERT_EQ(1, nngxidn_init_dname(&ctx, "obj.acme.com", 0, &o->name_nngtobj));
  o->ttl_nngtobj = 90061;
  nngrr *rr = nngtnrd_new_rr(&ctx, o);
  rr->type_nngrr.code_nngrrtyp = 4;
  nngxitx_init_text(&ctx, NNCI_STX_TEXT, "some text", 0, &rr->data_nngrr);
  nngxcad_create_addr(&ctx, "(ADDRESS=(HOST=x))", 0, &addr);
  ASSERT_NE(nullptr, addr);
  addr->un_nncidbuf.ad_nncidbuf.rsptime_nnciadr = 1234;
  addr->un_nncidbuf.ad_nncidbuf.cost_nnciadr = 3;

  // The texts of one dump of each, as one thread alone writes them.
  std::string want[3];
  const auto dump = [&](int t) {
    if (t == 0)
      nngtoms_output_msg_trace(&ctx, nullptr, q, 1, trc_->h);
    else if (t == 1)
      nngtooa_output_objarr_trace(&ctx, &q->oa_nngtms[0], trc_->h);
    else
      nngxwst_datbuf_to_stream(&ctx, addr, trc_->h);
  };
  for (int t = 0; t < 3; t++) {
    const size_t before = trace_text().size();
    dump(t);
    want[t] = trace_text().substr(before);
    ASSERT_NE(std::string::npos, want[t].find('\n', want[t].find('\n') + 1)) << "dump " << t
                                                                             << " has several lines";
  }
  const size_t start = trace_text().size();

  testsupport::run_together(3, 60, [&](int t) {
    for (int i = 0; i < kDumps; i++) dump(t);
  });

  const std::string all = trace_text().substr(start);
  int count[3] = {0, 0, 0};
  size_t at = 0;
  while (at < all.size()) {
    int found = -1;
    for (int t = 0; t < 3 && found < 0; t++)
      if (all.compare(at, want[t].size(), want[t]) == 0) found = t;
    if (found < 0) break;
    count[found]++;
    at += want[found].size();
  }
  EXPECT_EQ(all.size(), at) << "torn at byte " << at << ": " << all.substr(at, 120);
  for (int t = 0; t < 3; t++) EXPECT_EQ(kDumps, count[t]) << "dump " << t;
  EXPECT_EQ(0, pe_.nlepenerrs);
}

}  // namespace
