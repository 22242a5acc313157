// The registry in the names service: instances exported to a names server
// (a child process on 127.0.0.1 that stores the records it is given and
// answers queries from them), queried back into handles, and withdrawn.
// Each test runs in a child process of its own (the names client keeps
// process-wide state), with a timeout on every wait.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "network/common/utils/network_utils.h"
#include "network/names/interface/names_interface.h"
#include "network/names/names_fixture.h"
#include "network/names/names_server_fake.h"
#include "network/routing/record/routing_record.h"
#include "network/rpc/registry/registry_records.h"
#include "support/child_wait.h"

namespace {

using namesfake::Conn;
using namesfake::Server;

// The interface's domain name as the names service holds it: its name, its
// unique id as text, its version in four digits.
std::string interface_name() {
  nluid_t id;
  memset(id.nluidbytes, 0x3c, sizeof id.nluidbytes);
  char text[NLUID_TEXT_SIZE];
  nluits(&id, text);
  return std::string("calc_") + text + "_0007_SVCINTF";
}

// A record the store keeps.
struct Stored {
  std::string type;
  nncistx stx;
  std::string bytes;
};

std::string dname(const nngxdn *d) {
  return d != nullptr ? std::string(d->text_nngxdn, d->len_nngxdn) : "";
}

std::string type_of(const nngrrtyp &t) { return dname(t.name_nngrrtyp); }

Stored stored_of(const std::string &type, const nncidbuf *b) {
  Stored s{type, b != nullptr ? b->stx_nncidbuf : static_cast<nncistx>(NNCI_STX_NULL), ""};
  if (b == nullptr) return s;
  if (s.stx == NNCI_STX_DOMAIN)
    s.bytes.assign(b->un_nncidbuf.dn_nncidbuf.data_nncidn, b->un_nncidbuf.dn_nncidbuf.size_nncidn);
  else if (s.stx == NNCI_STX_OCTET)
    s.bytes.assign(reinterpret_cast<const char *>(b->un_nncidbuf.ub_nncidbuf.data_nnciub),
                   b->un_nncidbuf.ub_nncidbuf.size_nnciub);
  return s;
}

// The names server's store, in its child: updates add and remove records,
// deletes remove names, queries answer with the records of the type asked.
// extra copies every answer that many more times (for the 10-answer rule).
struct Store {
  std::map<std::string, std::vector<Stored>> names;
  nlstdgd *gd;
  int extra = 0;

  void serve(Conn &c, const nngtms *req) {
    const std::string name = dname(req->name_nngtms);
    uint8_t rc = 0;
    switch (req->type_nngtms) {
      case NNGT_UPDATE: {
        const nngtupd &u = req->body_nngtms.upd_nngtms;
        const std::string type = type_of(u.rr_nngtupd.type_nngrr);
        auto &recs = names[name];
        if (u.kind_nngtupd == NNGTU_ADD) {
          const Stored s = stored_of(type, u.new_nngtupd);
          bool dup = false;
          for (const auto &r : recs) dup = dup || (r.type == s.type && r.bytes == s.bytes);
          if (dup) rc = 5;  // name exists
          else recs.push_back(s);
        } else if (u.kind_nngtupd == NNGTU_REMOVE) {
          const Stored cur = stored_of(type, u.rr_nngtupd.data_nngrr);
          std::vector<Stored> kept;
          for (const auto &r : recs)
            if (!(r.type == type && (cur.stx == NNCI_STX_NULL || r.bytes == cur.bytes)))
              kept.push_back(r);
          recs = kept;
        }
        break;
      }
      case NNGT_DELETE:
        rc = names.erase(name) == 1 ? 0 : 1;
        break;
      case NNGT_QUERY: {
        auto it = names.find(name);
        if (it == names.end()) {
          rc = 1;
          break;
        }
        const nngtrta &t = req->body_nngtms.qry_nngtms.types_nngtqry;
        const std::string type = t.count_nngtrta > 0 ? type_of(t.types_nngtrta[0]) : "";
        nngtms *rsp = c.response(req);
        nngtobj *o = c.answer(rsp, name.c_str());
        for (int copy = 0; copy <= extra; ++copy)
          for (const auto &r : it->second) {
            if (r.type != type) continue;
            nncidbuf *b = nullptr;
            if (r.stx == NNCI_STX_DOMAIN) nnciidn(gd, r.bytes.data(), r.bytes.size(), &b);
            else nnciiub(gd, r.bytes.data(), r.bytes.size(), &b);
            c.record(o, NNGR_CODE_NAMED, r.type.c_str(), b);
          }
        c.send(rsp);
        return;
      }
      default: rc = 2;
    }
    c.send(c.response(req, rc));
  }
};

// Memory hooks that note the size of every allocation of the layer's own.
std::vector<size_t> g_own_sizes;
const ncrmctx kNotingHooks = {
    nullptr,
    [](void *, size_t n, uint16_t cls) -> void * {
      if (cls == NCRM_CLASS_OWN) g_own_sizes.push_back(n);
      return malloc(n ? n : 1);
    },
    [](void *, size_t n, uint16_t cls) -> void * {
      if (cls == NCRM_CLASS_OWN) g_own_sizes.push_back(n);
      return calloc(1, n ? n : 1);
    },
    [](void *, void *p, size_t n, uint16_t) -> void * { return realloc(p, n ? n : 1); },
    [](void *, void *p, uint16_t) { free(p); },
};

class RegistryNames : public namestest::NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    ASSERT_TRUE(server.open());
  }
  template <typename Body>
  void run(int extra, Body body) {
    fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(60);
      params("names.preferred_servers = (ADDRESS_LIST=" + server.address() +
             ")\nnames.initial_retry_timeout = 1\nnames.default_domain = world\n");
      store.gd = &gd;
      store.extra = extra;
      if (!server.start(&gd, [this](Conn &c, const nngtms *req, int) { store.serve(c, req); }))
        _exit(2);
      ncrogpm gpm{};
      gpm.mctx = &kNotingHooks;
      if (ncroini(nullptr, &gcx, &gpm, &gd) != 0) _exit(3);
      body();
      ncrotrm(gcx);
      server.stop();
      if (gd.nlsgdpyvt != nullptr) nncidei(&gd);
      nrigbd(&gd);
      fflush(stdout);
      fflush(stderr);
      _exit(HasFailure() ? 1 : 0);
    }
    EXPECT_EQ(testsupport::wait_child_for(pid, 70), 0);
  }
  ncrrihd *instance(const char *iface, uint32_t flags = 0, const char *ht = "host-a") {
    ncrridsc d{};
    d.graph = graph;
    d.ht = const_cast<char *>(ht);
    d.aiclen = sizeof context;
    d.aic = context;
    d.tpi.vsn = 7;
    memset(d.tpi.iid, 0x3c, sizeof d.tpi.iid);
    strcpy(d.tpi.int_, iface);
    void *h = nullptr;
    EXPECT_EQ(ncrrri(gcx, &d, &h, flags), 0u);
    return static_cast<ncrrihd *>(h);
  }
  // A second global context of the same process over the same names
  // service, and the instances it finds under a name.
  ncrogcx *query_elsewhere(const char *name, void **first, uint32_t *count) {
    ncrogcx *other = nullptr;
    EXPECT_EQ(ncroini(nullptr, &other, nullptr, &gd), 0u);
    EXPECT_EQ(ncrrqi(other, name, first, count, 0), 0u) << name;
    return other;
  }
  // A procedure whose name is long enough that the interface needs more
  // than one pack buffer when it has several.
  void procedure(ncrrihd *h, const std::string &name) {
    ncrrpdsc d{};
    d.pid.prn = 4;
    d.pnam = const_cast<char *>(name.c_str());
    EXPECT_EQ(ncrrrp(h, &d, nullptr, nullptr, 0, 0), 0u);
  }
  Server server;
  Store store;
  ncrogcx *gcx = nullptr;
  uint8_t graph[16] = {4, 4, 4};
  uint8_t context[5] = {'c', 't', 'x', '!', 0};
};

TEST_F(RegistryNames, AnExportedInstanceIsQueriedBackIntoAHandle) {
  run(0, [&] {
    ncrrihd *h = instance("calc");
    ASSERT_NE(h, nullptr);
    procedure(h, "add");
    procedure(h, "sub");
    ncrradsc addr{};
    char text[] = "(ADDRESS=(PROTOCOL=tcp)(HOST=h)(PORT=9))";
    addr.typ = NCRR_ADDR_TEXT;
    addr.aln = static_cast<uint16_t>(strlen(text));
    addr.addr.qrmaddr = text;
    ASSERT_EQ(ncrrei(h, "adder", &addr), 0u);
    EXPECT_STREQ(h->instnam, "adder");

    // A second global context of the same process finds it in the names
    // service: the handle, its address and context, and the interface with
    // its procedures.
    void *first = nullptr;
    uint32_t count = 0;
    ncrogcx *other = query_elsewhere("adder", &first, &count);
    ASSERT_EQ(count, 1u);
    auto *q = static_cast<ncrrihd *>(first);
    EXPECT_NE(q->fmt, nullptr);
    EXPECT_EQ(q->gbl, other);
    EXPECT_STREQ(q->instnam, "adder");
    EXPECT_STREQ(q->ids.ht, "host-a");
    EXPECT_EQ(q->ids.aiclen, sizeof context);
    EXPECT_EQ(memcmp(q->ids.aic, context, sizeof context), 0);
    EXPECT_EQ(memcmp(q->ids.graph, graph, 16), 0);
    EXPECT_EQ(q->ads.typ, NCRR_ADDR_TEXT);
    EXPECT_STREQ(q->ads.addr.qrmaddr, text);
    EXPECT_STREQ(q->ids.tpi.int_, "calc");
    ASSERT_NE(q->itf, nullptr);
    EXPECT_EQ(q->itf->ref, 1);
    EXPECT_EQ(q->itf->npr, 2);
    void **procs = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(ncrrlpl(q->itf, &procs, &n), 0u);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(static_cast<ncrrphd *>(procs[0])->pds.pnam, "add");
    EXPECT_STREQ(static_cast<ncrrphd *>(procs[1])->pds.pnam, "sub");
    ncrmfr(other->mctx, procs, NCRM_CLASS_OWN);
    // Asked again, the registered handle answers without the names service.
    void *again = nullptr;
    ASSERT_EQ(ncrrqi(other, "adder", &again, &count, 0), 0u);
    EXPECT_EQ(again, first);
    // By interface: every exported instance.
    void **all = nullptr;
    ASSERT_EQ(ncrrqai(other, interface_name().c_str(), &all, &count,
                      0),
              0u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(all[0], first);
    ncrmfr(other->mctx, all, NCRM_CLASS_OWN);
    ncrotrm(other);

    EXPECT_EQ(ncrrqi(gcx, "nobody", &first, &count, 0), NCRR_E_NOTFOUND);
    EXPECT_EQ(ncrrei(h, nullptr, nullptr), NCRR_E_NONAME);
    addr.typ = 3;
    EXPECT_EQ(ncrrei(h, "adder", &addr), NCRR_W_ADDRTYPE);
  });
}

TEST_F(RegistryNames, WithdrawingTheLastInstanceRemovesTheInterfacesName) {
  run(0, [&] {
    ncrrihd *a = instance("calc");
    ncrrihd *b = instance("calc", NCRR_KEEP_BOTH, "host-b");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(ncrrei(a, "one", nullptr), 0u);
    ASSERT_EQ(ncrrei(b, "two", nullptr), 0u);
    const char *types[] = {"inst-name.vtu.jfw"};
    const std::string domain = interface_name() + ".world";
    uint16_t status = 0;
    uint32_t left = 0;
    ASSERT_EQ(0, nnciqnm(&gd, domain.c_str(), 0, types, 1, 0, &status, &left, nullptr, nullptr, 0,
                         nullptr));
    EXPECT_EQ(left, 2u);
    ASSERT_EQ(ncrrxi(a), 0u);
    // One instance left: the interface's name stays.
    ASSERT_EQ(0, nnciqnm(&gd, domain.c_str(), 0, types, 1, 0, &status, &left, nullptr, nullptr, 0,
                         nullptr));
    EXPECT_EQ(left, 1u);
    ASSERT_EQ(ncrrxi(b), 0u);
    EXPECT_EQ(NNCE_NOSUCHNAME, nnciqnm(&gd, domain.c_str(), 0, types, 1, 0, &status, &left,
                                       nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(ncrrxi(b), NCRR_E_NOTFOUND);
    EXPECT_EQ(ncrrxa(gcx), 0u) << "not found is no failure";
  });
}

TEST_F(RegistryNames, AQueryTakesTheFirstTenAnswers) {
  run(11, [&] {
    ncrrihd *h = instance("calc");
    ASSERT_EQ(ncrrei(h, "many", nullptr), 0u);
    void *first = nullptr;
    uint32_t count = 0;
    ncrogcx *other = query_elsewhere("many", &first, &count);
    ASSERT_EQ(count, 10u);
    EXPECT_EQ(static_cast<ncrrihd *>(first)->itf->ref, 10);
    // Refreshing unregisters them and asks again.
    ASSERT_EQ(ncrrqi(other, "many", &first, &count, NCRR_REPLACE), 0u);
    EXPECT_EQ(count, 10u);
    ncrotrm(other);
  });
}

TEST_F(RegistryNames, AnInterfaceRecordTooBigForOneBufferIsPackedInALargerOne) {
  run(0, [&] {
    ncrrihd *h = instance("calc");
    // Ten procedures with long names: more than 2048 bytes, less than 4096.
    for (int i = 0; i < 10; ++i) procedure(h, std::string(180, static_cast<char>('a' + i)));
    g_own_sizes.clear();
    ASSERT_EQ(ncrrei(h, "big", nullptr), 0u);
    int pack_buffers[3] = {};
    for (size_t n : g_own_sizes) {
      if (n == 2048) ++pack_buffers[0];
      if (n == 4096) ++pack_buffers[1];
      if (n == 8192) ++pack_buffers[2];
    }
    EXPECT_EQ(pack_buffers[0], 1);
    EXPECT_EQ(pack_buffers[1], 1);
    EXPECT_EQ(pack_buffers[2], 0);
    void *first = nullptr;
    uint32_t count = 0;
    ncrogcx *other = query_elsewhere("big", &first, &count);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<ncrrihd *>(first)->itf->npr, 10);
    ncrotrm(other);
  });
}

}  // namespace
