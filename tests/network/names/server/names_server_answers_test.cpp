// The names-server adapter and the names client interface against two
// names servers in child processes on 127.0.0.1: the first hangs up on
// every request, the second answers. What the answers give through the
// switch (a descriptor list, the bounded enumeration), what the interface
// hands out (answers, sections, the NACK-only 408), and the flags a
// request carries.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "network/names/interface/names_interface.h"
#include "network/names/names_fixture.h"
#include "network/names/names_server_fake.h"
#include "network/names/switch/naming_switch.h"
#include "network/routing/record/routing_record.h"

namespace {

using namesfake::Conn;
using namesfake::Server;
using namestest::E;

constexpr const char *kA = "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=a)(PORT=1)))";
constexpr const char *kB = "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=b)(PORT=2)))";
constexpr const char *kType = "v1addr.npd.jfw";

// Answers with the addresses A and B for the requested name; with nack,
// both records carry the NACK flag.
void two_addresses(Conn &c, const nngtms *req, bool nack = false) {
  nngtms *rsp = c.response(req);
  nngtobj *o = c.answer(rsp, req->name_nngtms->text_nngxdn, 600);
  c.address(o, kA, nack ? NNGRR_NACK : 0);
  c.address(o, kB, nack ? NNGRR_NACK : 0);
  c.send(rsp);
}

// The installation home is cached for the life of a process: each test
// runs in a child of its own, with a temporary home, through run().
class NamesServerAnswers : public namestest::NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    ASSERT_TRUE(down.open());
    ASSERT_TRUE(up.open());
  }
  template <typename Body>
  void run(Body body) {
    EXPECT_EXIT(
        {
          home();
          body();
          // The second server's child holds the first one's stop pipe
          // open too: it stops first.
          up.stop();
          down.stop();
          if (gd.nnfg_nlstdgd != nullptr) nnfsdei(&gd);
          if (gd.nlsgdpyvt != nullptr) nncidei(&gd);
          nrigbd(&gd);  // the routing record the first connect built
          fflush(stdout);
          fflush(stderr);
          _exit(HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }
  // A home of the test's own: the real home's files but its own network
  // admin directory, and no user's address file.
  void home() {
    namespace fs = std::filesystem;
    const std::string h = dir_ / "home";
    fs::create_directories(h + "/network/admin");
    const char *real = getenv("TUMBIX_HOME");
    if (real != nullptr) {
      for (const auto &e : fs::directory_iterator(real))
        if (e.path().filename() != "network")
          fs::create_directory_symlink(e.path(), h + "/" + e.path().filename().string());
      if (fs::exists(fs::path(real) / "network" / "mesg"))
        fs::create_directory_symlink(fs::path(real) / "network" / "mesg", h + "/network/mesg");
    }
    setenv("TUMBIX_HOME", h.c_str(), 1);
    setenv("QRM_ADMIN", (h + "/network/admin").c_str(), 1);
    setenv("HOME", h.c_str(), 1);
  }
  // The client asks the server that hangs up first, then the one that
  // answers through the handler; the search path holds the names servers.
  void start(namesfake::Handler handler) {
    params("names.preferred_servers = (ADDRESS_LIST=" + down.address() + up.address() +
           ")\nnames.initial_retry_timeout = 1\nnames.directory_path = (KELDIR)\n");
    ASSERT_TRUE(down.start(&gd, [](Conn &c, const nngtms *, int) { c.hang_up(); }));
    ASSERT_TRUE(up.start(&gd, handler));
  }
  Server down, up;
};

TEST_F(NamesServerAnswers, TwoAddressesGiveADescriptionList) {
  run([&] {
    start([](Conn &c, const nngtms *req, int) { two_addresses(c, req); });
    char name[64] = "sales";
    size_t len = 5, dlen = 0, qlen = 0;
    char desc[512] = {}, qname[64] = {};
    ASSERT_EQ(0, nnfsn2a(&gd, name, sizeof name, &len, desc, sizeof desc, &dlen, qname, sizeof qname,
                         &qlen));
    const std::string want = std::string("(DESCRIPTION_LIST=") + kA + kB + ")";
    EXPECT_EQ(want, std::string(desc, dlen));
    EXPECT_EQ(19 + strlen(kA) + strlen(kB), dlen);
    EXPECT_EQ("sales", std::string(qname, qlen));
    EXPECT_EQ(0, up.stop());
    EXPECT_EQ(0, down.stop());
    EXPECT_EQ(1, down.count("request")) << down.events();
    EXPECT_EQ(1, up.count("request")) << up.events();
  });
}

TEST_F(NamesServerAnswers, OnlyNackRecordsGive408) {
  run([&] {
    start([](Conn &c, const nngtms *req, int) { two_addresses(c, req, true); });
    const char *types[] = {kType};
    uint16_t status = 0;
    uint32_t count = 9, ttl = 9;
    EXPECT_EQ(NNCE_NODATA, nnciqnm(&gd, "sales", 0, types, 1, 0, &status, &count, &ttl, nullptr, 0,
                                   nullptr));
    EXPECT_EQ(E(NNC_FACILITY, NNCE_NODATA), err());
    EXPECT_EQ("sales", arg1());
    EXPECT_EQ(0u, count);
    nncirr out[2];
    uint32_t got = 9;
    EXPECT_EQ(0, nncians(&gd, out, 2, &got));
    EXPECT_EQ(0u, got);  // a NACK record is never handed out
  });
}

// The answers always start at the first: two calls with maximum 1 give the
// same record; a larger maximum gives both, pointing into the response.
TEST_F(NamesServerAnswers, AnswersStartAtTheFirstEveryTime) {
  run([&] {
    start([](Conn &c, const nngtms *req, int) { two_addresses(c, req); });
    const char *types[] = {kType};
    uint16_t status = 0;
    uint32_t count = 0, ttl = 0;
    char cname[64];
    size_t clen = 0;
    ASSERT_EQ(0, nnciqnm(&gd, "sales", 0, types, 1, 0, &status, &count, &ttl, cname, sizeof cname,
                         &clen));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(600u, ttl);
    EXPECT_EQ(NNCI_ST_AUTH, status);
    EXPECT_EQ("sales", std::string(cname, clen));
    nncirr first{}, again{};
    uint32_t got = 0;
    ASSERT_EQ(0, nncians(&gd, &first, 1, &got));
    ASSERT_EQ(1u, got);
    ASSERT_EQ(0, nncians(&gd, &again, 1, &got));
    ASSERT_EQ(1u, got);
    EXPECT_EQ(first.data_nncirr, again.data_nncirr);
    EXPECT_EQ(kType, std::string(first.type_nncirr, first.typesize_nncirr));
    EXPECT_STREQ(kA, first.data_nncirr->un_nncidbuf.ad_nncidbuf.buf_nnciadr);
    nncirr both[4];
    ASSERT_EQ(0, nncians(&gd, both, 4, &got));
    ASSERT_EQ(2u, got);
    EXPECT_STREQ(kB, both[1].data_nncirr->un_nncidbuf.ad_nncidbuf.buf_nnciadr);
  });
}

// Through the switch the names-server adapter hands out its first answer
// on every fetch: the enumeration stops after the answer count of the
// last query instead of running on.
TEST_F(NamesServerAnswers, EnumerationStopsAfterTheLastQuerysAnswers) {
  run([&] {
    start([](Conn &c, const nngtms *req, int n) {
      if (n == 1)
        two_addresses(c, req);
      else
        c.send(c.response(req, 1));  // no such name
    });
    const char *name = "KELDIR";
    uint32_t nlen = 0;
    ASSERT_EQ(0, nnfgssrv(&gd, &name, &nlen));
    uint16_t status = 0;
    uint32_t count = 0;
    char q[64];
    size_t qlen = 0;
    ASSERT_EQ(0, nnfgqnm(&gd, "sales", 0, nnfunm_attr, 2, 0, &status, &count, q, sizeof q, &qlen));
    ASSERT_EQ(2u, count);
    struct seen {
      std::vector<int32_t> index;
      std::vector<const nncidbuf *> data;
    } s;
    auto cb = [](void *user, int32_t index, nncirr *answer) -> int32_t {
      auto *s = static_cast<seen *>(user);
      s->index.push_back(index);
      s->data.push_back(answer->data_nncirr);
      return 0;
    };
    EXPECT_EQ(0, nnfganc(&gd, cb, &s));
    EXPECT_EQ((std::vector<int32_t>{0, 2}), s.index);
    ASSERT_EQ(2u, s.data.size());
    EXPECT_EQ(s.data[0], s.data[1]);
    // A query that failed leaves nothing to enumerate.
    EXPECT_EQ(NNCE_NOSUCHNAME,
              nnfgqnm(&gd, "gone", 0, nnfunm_attr, 2, 0, &status, &count, q, sizeof q, &qlen));
    s = {};
    EXPECT_EQ(0, nnfganc(&gd, cb, &s));
    EXPECT_TRUE(s.index.empty());
  });
}

// A section hands each object's records without the NACK flag, with the
// object's name and TTL; a callback that stops gives 416 with its value.
TEST_F(NamesServerAnswers, SectionsWalkTheObjectArrays) {
  run([&] {
    start([](Conn &c, const nngtms *req, int) {
      nngtms *rsp = c.response(req);
      c.address(c.answer(rsp, req->name_nngtms->text_nngxdn), kA);
      nngtobj *o = c.object(&rsp->oa_nngtms[1], "ns.region1", 77);
      c.address(o, kA, NNGRR_NACK);
      c.address(o, kB);
      c.object(&rsp->oa_nngtms[0], "first.region1", 5);
      c.send(rsp);
    });
    const char *types[] = {kType};
    uint16_t status = 0;
    ASSERT_EQ(0, nnciqnm(&gd, "sales", 0, types, 1, 0, &status, nullptr, nullptr, nullptr, 0,
                         nullptr));
    struct walk {
      std::vector<std::string> names;
      std::vector<uint32_t> ttls, counts;
      std::string data;
      int32_t stop = 0;
    } w;
    auto cb = [](void *user, int32_t index, const char *name, size_t len, uint32_t ttl,
                 nncirr *records, uint32_t count) -> int32_t {
      auto *w = static_cast<walk *>(user);
      EXPECT_EQ(static_cast<int32_t>(w->names.size()), index);
      w->names.emplace_back(name, len);
      w->ttls.push_back(ttl);
      w->counts.push_back(count);
      if (count > 0) w->data = records[0].data_nncirr->un_nncidbuf.ad_nncidbuf.buf_nnciadr;
      return w->stop;
    };
    ASSERT_EQ(0, nncisec(&gd, NNCI_SEC_SECOND, cb, &w));
    EXPECT_EQ(std::vector<std::string>{"ns.region1"}, w.names);
    EXPECT_EQ(std::vector<uint32_t>{77}, w.ttls);
    EXPECT_EQ(std::vector<uint32_t>{1}, w.counts);
    EXPECT_EQ(kB, w.data);
    w = {};
    ASSERT_EQ(0, nncisec(&gd, NNCI_SEC_FIRST, cb, &w));
    EXPECT_EQ(std::vector<std::string>{"first.region1"}, w.names);
    EXPECT_EQ(std::vector<uint32_t>{0}, w.counts);
    w = {};
    EXPECT_EQ(0, nncisec(&gd, NNCI_SEC_THIRD, cb, &w));
    EXPECT_TRUE(w.names.empty());
    w = {};
    w.stop = 5;
    EXPECT_EQ(NNCIE_STOPPED, nncisec(&gd, NNCI_SEC_SECOND, cb, &w));
    EXPECT_EQ(E(NNC_FACILITY, NNCIE_STOPPED), err());
    EXPECT_EQ("5", arg1());
  });
}

// Delete, Rename and Update carry message flag bit 6; a Rename with option
// 0x20 also bit 7. The server answers 0 only when the flags are as
// expected for the request it counts, else "Content Error" (413).
TEST_F(NamesServerAnswers, RequestFlagsFollowTheOptions) {
  run([&] {
    start([](Conn &c, const nngtms *req, int n) {
      const uint16_t f = req->flags_nngtms;
      const uint16_t base = static_cast<uint16_t>(NNGTF_REQUEST) | NNCI_MSGF_CHANGE;
      bool ok = false;
      switch (n) {
        case 1:  // nnciunm with 0x20
        case 2:  // the switch's rename with 0x20
          ok = req->type_nngtms == NNGT_RENAME && f == (base | NNGTF_FWDDESIRED | NNCI_MSGF_RENAME);
          break;
        case 3:  // rename without it, no forwarding, authority and trace wanted
          ok = req->type_nngtms == NNGT_RENAME &&
               f == (base | NNGTF_AUTHREQUIRED | NNGTF_TRACE) &&
               std::string(req->body_nngtms.ren_nngtms.newname_nngtren->text_nngxdn) == "sold";
          break;
        case 4:  // delete with 0x20: no bit 7
          ok = req->type_nngtms == NNGT_DELETE && f == (base | NNGTF_FWDDESIRED);
          break;
        case 5:  // update: options 8 and 4 are the body's option bits
          ok = req->type_nngtms == NNGT_UPDATE && f == (base | NNGTF_FWDDESIRED) &&
               req->body_nngtms.upd_nngtms.opts_nngtupd == 3 &&
               req->body_nngtms.upd_nngtms.kind_nngtupd == NNGTU_ADD;
          break;
      }
      c.send(c.response(req, ok ? 0 : 2));
    });
    uint16_t status = 0;
    EXPECT_EQ(0, nnciunm(&gd, "sales", 0, "sold", 0, 60, NNCI_OPT_RENFLAG, &status));
    const char *name = "KELDIR";
    uint32_t nlen = 0;
    ASSERT_EQ(0, nnfgssrv(&gd, &name, &nlen));
    EXPECT_EQ(0, nnfgrnm(&gd, "sales", 0, "sold", 0, NNCI_OPT_RENFLAG, &status));
    EXPECT_EQ(0, nnciunm(&gd, "sales", 0, "sold", 0, 0,
                         NNCI_OPT_NOFORWARD | NNCI_OPT_AUTHREQUIRED | NNCI_OPT_TRACE, &status));
    EXPECT_EQ(0, nncidnm(&gd, "sales", 0, NNCI_OPT_RENFLAG, &status));
    nncidbuf *data = nullptr;
    ASSERT_EQ(0, nnciitx(&gd, NNCI_STX_TEXT, "t", 0, &data));
    const nncimd add{NNGTU_ADD, "a.smd", 0, nullptr, data};
    EXPECT_EQ(0, nnciurr(&gd, "sales", 0, 0, &add, NNCI_OPT_UPDCREATE | NNCI_OPT_UPDDEREF, &status,
                         nullptr, 0, nullptr));
    nncifdb(&gd, data);
    // An Update response has no answer array to hand out.
    nncirr none[1];
    uint32_t got = 9;
    EXPECT_EQ(0, nncians(&gd, none, 1, &got));
    EXPECT_EQ(0u, got);
    EXPECT_EQ(0, up.stop());
    EXPECT_EQ(5, up.count("request")) << up.events();
  });
}

}  // namespace
