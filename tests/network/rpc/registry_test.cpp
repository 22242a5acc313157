// The local registry: instances registered in a global context share their
// interface, procedures hang off the interface, and every look-up answers
// from the registered handles. The fixture's hooks check that ending the
// global context frees everything the registry copied.
#include <string.h>

#include <string>

#include "network/rpc/registry/registry_records.h"
#include "rpc_fixture.h"

namespace {

using rpctest::RpcTest;

// The descriptors built here point into the fixture's own arrays, so a test can tell a copy from
// the original by comparing addresses.
class Registry : public RpcTest {
 protected:
  // An instance descriptor of the interface "calc" (version 3).
  ncrridsc instance(const char *iface = "calc", uint32_t vsn = 3) {
    ncrridsc d{};
    d.graph = graph;
    d.ht = const_cast<char *>("host-a");
    d.aiclen = sizeof context;
    d.aic = context;
    d.tcxlen = sizeof tcx;
    d.tcx = tcx;
    d.tpi.vsn = vsn;
    // Every interface gets the same id bytes, and the same version unless a test passes another,
    // so "calc" and "other" differ by name alone.
    memset(d.tpi.iid, 0x5a, sizeof d.tpi.iid);
    strcpy(d.tpi.int_, iface);
    return d;
  }
  // The descriptor is a local that ends with this call, so the handle returned cannot lean on it.
  // Because h starts null, a refused registration is expected to give back null.
  ncrrihd *reg(const char *iface, uint32_t flags, uint32_t want = 0) {
    ncrridsc d = instance(iface);
    void *h = nullptr;
    EXPECT_EQ(ncrrri(gcx, &d, &h, flags), want) << iface;
    return static_cast<ncrrihd *>(h);
  }
  uint8_t graph[16] = {1, 2, 3};
  uint8_t context[6] = {9, 8, 7, 6, 5, 4};
  ncrftypc tcx[2] = {{NCRF_K_B1, 6, nullptr, nullptr, 0}, {0, 0, nullptr, nullptr, 0}};
};

TEST_F(Registry, InstancesOfOneInterfaceNeedAFlagAndShareTheInterface) {
  ncrrihd *a = reg("calc", 0);
  ASSERT_NE(a, nullptr);
  // The count on the interface is the number of instances sharing it.
  EXPECT_EQ(a->itf->ref, 1);
  // The handle keeps copies of what the server described.
  EXPECT_NE(a->ids.aic, static_cast<void *>(context));
  EXPECT_EQ(memcmp(a->ids.aic, context, sizeof context), 0);
  EXPECT_STREQ(a->ids.ht, "host-a");
  EXPECT_EQ(memcmp(a->ids.graph, graph, 16), 0);
  EXPECT_EQ(a->nfid.data[0], native_descriptor().size());

  // With no flag, a second instance of a registered interface is refused and no handle comes out.
  EXPECT_EQ(reg("calc", 0, NCRR_E_EXISTS), nullptr);
  ncrrihd *b = reg("calc", NCRR_KEEP_BOTH);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->itf, a->itf);
  EXPECT_EQ(a->itf->ref, 2);
  // Instances are chained in the order of registration, and the last one answers NCRR_E_NONEXT
  // rather than a null success.
  void *next = nullptr;
  ASSERT_EQ(ncrrlni(a, &next), 0u);
  EXPECT_EQ(next, b);
  EXPECT_EQ(ncrrlni(b, &next), NCRR_E_NONEXT);

  // Replacing: the new one is made, then the old one goes.
  ncrrihd *c = reg("calc", NCRR_REPLACE);
  // The count goes from 2 to 3 when c is made and back to 2 when a goes. From here on a is a stale
  // pointer and must not be read.
  ASSERT_NE(c, nullptr);
  // a is gone: b is first, c follows it.
  EXPECT_EQ(c->itf->ref, 2);
  ASSERT_EQ(ncrrlni(b, &next), 0u);
  EXPECT_EQ(next, c);
  EXPECT_EQ(ncrrlni(c, &next), NCRR_E_NONEXT);
  EXPECT_EQ(ncrrrui(b), 0u);
  EXPECT_EQ(c->itf->ref, 1);
  EXPECT_EQ(ncrrri(gcx, nullptr, &next, 0), NCRR_E_NODESC);
  EXPECT_EQ(ncrrlni(nullptr, &next), NCRR_E_BADHDL);
}

TEST_F(Registry, ProceduresAreCopiedChainedAndUnregistered) {
  ncrrihd *h = reg("calc", 0);
  ASSERT_NE(h, nullptr);
  ncrftypc argdesc[2] = {{NCRF_K_B4, 1, nullptr, nullptr, 0}, {0, 0, nullptr, nullptr, 0}};
  ncrrarg in{4, 1, 7, sizeof argdesc, argdesc};
  ncrrarg *ins[1] = {&in};
  char data[3] = {'x', 'y', 'z'};
  ncrrpdsc d{};
  d.pid.uid = const_cast<char *>("me");
  d.pid.prn = 12;
  // The data has a length and no terminator, which is why it is compared with memcmp below.
  d.pid.dfd = {3, data};
  d.nin = 1;
  d.inarg = ins;
  d.pnam = const_cast<char *>("add");
  uint8_t body[4] = {1, 2, 3, 4};
  ncrrodsc o{};
  o.len = 4;
  o.obj = body;
  ncrrodsc *objs[1] = {&o};

  void *p1 = nullptr;
  ASSERT_EQ(ncrrrp(h, &d, &p1, objs, 1, 0), 0u);
  EXPECT_EQ(ncrrrp(h, &d, nullptr, nullptr, 0, 0), NCRR_E_PROCEXISTS);
  // Only the name changes between the two registrations, so the name alone makes this a second
  // procedure instead of a duplicate.
  d.pnam = const_cast<char *>("sub");
  void *p2 = nullptr;
  ASSERT_EQ(ncrrrp(h, &d, &p2, nullptr, 0, 0), 0u);
  EXPECT_EQ(h->itf->npr, 2);
  auto *ph = static_cast<ncrrphd *>(p1);
  EXPECT_STREQ(ph->pds.pid.uid, "me");
  EXPECT_EQ(ph->pds.pid.prn, 12);
  EXPECT_EQ(memcmp(ph->pds.pid.dfd.addr, data, 3), 0);
  // The copy goes all the way down: the argument and the type descriptor it points to are both new
  // blocks.
  EXPECT_NE(ph->pds.inarg[0], &in);
  EXPECT_EQ(ph->pds.inarg[0]->ctx[0].type, static_cast<uint32_t>(NCRF_K_B4));
  EXPECT_NE(ph->pds.inarg[0]->ctx, argdesc);

  void **list = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(ncrrlpl(h->itf, &list, &n), 0u);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(list[0], p1);
  EXPECT_EQ(list[1], p2);
  // The caller owns the array but not the procedures in it. Freeing it leaves p1 and p2
  // registered.
  ncrmfr(gcx->mctx, list, NCRM_CLASS_OWN);
  ASSERT_EQ(ncrrlbo(p1, &list, &n), 0u);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(memcmp(static_cast<ncrrodsc *>(list[0])->obj, body, 4), 0);
  ncrmfr(gcx->mctx, list, NCRM_CLASS_OWN);
  EXPECT_EQ(ncrrlbo(nullptr, &list, &n), NCRR_E_BADPROC);

  // A freed procedure leaves the chain: the list no longer reaches it.
  ASSERT_EQ(ncrrrup(h, p1), 0u);
  EXPECT_EQ(ncrrrup(h, p1), NCRR_E_BADPROC);
  EXPECT_EQ(ncrrrup(h, nullptr), NCRR_E_BADPROC);
  ASSERT_EQ(ncrrlpl(h->itf, &list, &n), 0u);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(list[0], p2);
  ncrmfr(gcx->mctx, list, NCRM_CLASS_OWN);
  // Replacing a procedure of the same name.
  void *p3 = nullptr;
  // d still carries the name "sub", so the new procedure takes the place of p2 and the count stays
  // at 1. p2 is stale afterwards.
  ASSERT_EQ(ncrrrp(h, &d, &p3, nullptr, 0, NCRR_REPLACE), 0u);
  EXPECT_EQ(h->itf->npr, 1);
  EXPECT_EQ(ncrrrp(nullptr, &d, &p3, nullptr, 0, 0), NCRR_E_BADHDL);
  EXPECT_EQ(ncrrrp(h, nullptr, &p3, nullptr, 0, 0), NCRR_E_NOPDESC);
  // The teardown frees the rest (the fixture checks).
}

TEST_F(Registry, LookupsByNameAndTheAddressList) {
  ncrrihd *a = reg("calc", 0);
  ncrrihd *b = reg("calc", NCRR_KEEP_BOTH);
  ncrrihd *c = reg("calc", NCRR_KEEP_BOTH);
  ncrrihd *other = reg("other", 0);
  ASSERT_TRUE(a && b && c && other);
  EXPECT_NE(other->itf, a->itf);
  const char *names[] = {"inst-a", "inst-b"};
  // The name is set by hand, with no export. It has to come from the context's own allocator and
  // class because the teardown frees it; 7 is the six characters of "inst-a" and the terminator.
  a->instnam = static_cast<char *>(ncrmal(gcx->mctx, 7, NCRM_CLASS_OWN));
  strcpy(a->instnam, names[0]);
  void *h = nullptr;
  ASSERT_EQ(ncrrlih(gcx, "inst-a", &h), 0u);
  EXPECT_EQ(h, a);
  EXPECT_EQ(ncrrlih(gcx, "inst-b", &h), NCRR_E_NOINST);
  EXPECT_EQ(ncrrlih(gcx, nullptr, &h), NCRR_E_NONAME);

  char *text = nullptr;
  EXPECT_EQ(ncrrlal(a, &text), NCRR_E_NOADDR);
  // The second address lacks its outer parentheses. The list is expected to add them there and to
  // leave the first address as it is.
  const char *addrs[] = {"(ADDRESS=(PROTOCOL=tcp)(PORT=1))", "ADDRESS=(PROTOCOL=ipc)"};
  ncrrihd *with[] = {a, c};
  for (int i = 0; i < 2; ++i) {
    with[i]->ads.typ = NCRR_ADDR_TEXT;
    const size_t n = strlen(addrs[i]) + 1;
    with[i]->ads.addr.qrmaddr = static_cast<char *>(ncrmal(gcx->mctx, n, NCRM_CLASS_OWN));
    memcpy(with[i]->ads.addr.qrmaddr, addrs[i], n);
  }
  b->ads.typ = NCRR_ADDR_SOCKET;  // not listed
  // This text belongs to another interface, so "Z" must not show up in the list asked for through
  // b, although b itself has no text address.
  other->ads.typ = NCRR_ADDR_TEXT;
  other->ads.addr.qrmaddr = static_cast<char *>(ncrmal(gcx->mctx, 2, NCRM_CLASS_OWN));
  strcpy(other->ads.addr.qrmaddr, "Z");
  ASSERT_EQ(ncrrlal(b, &text), 0u);
  EXPECT_STREQ(text,
               "(ADDRESS_LIST=(ADDRESS=(PROTOCOL=tcp)(PORT=1))(ADDRESS=(PROTOCOL=ipc)))");
  ncrmfr(gcx->mctx, text, NCRM_CLASS_OWN);
  // Unregistering the last instance of an interface frees it.
  ncrritf *gone = other->itf;
  EXPECT_EQ(ncrrrui(other), 0u);
  ncrolnk *head = static_cast<ncrolnk *>(gcx->reg.itf_hdr);
  int interfaces = 0;
  // The walk starts by passing the header as the current link and ends when the helper returns
  // null.
  for (ncrolnk *l = ncrrrlnx(head, head); l != nullptr; l = ncrrrlnx(head, l)) {
    EXPECT_NE(reinterpret_cast<ncrritf *>(l), gone);
    ++interfaces;
  }
  EXPECT_EQ(interfaces, 1);
  void **none = nullptr;
  // Starting at 9 shows that the call itself writes the 0; finding nothing counts as success.
  uint32_t count = 9;
  EXPECT_EQ(ncrrqa(gcx, "calc", &none, &count, 0), 0u);
  EXPECT_EQ(count, 0u);
}

TEST_F(Registry, AFailedAllocationRegistersNothingAndKeepsNothing) {
  // Each round makes a later allocation of the registration fail, so every early exit is tried in
  // turn.
  for (long nth = 1; nth <= 8; ++nth) {
    hooks.arm(nth);
    ncrridsc d = instance();
    void *h = nullptr;
    const uint32_t rc = ncrrri(gcx, &d, &h, 0);
    // Disarmed at once, so that the retry and the clean-up below cannot hit the planned failure.
    hooks.arm(0);
    if (rc == 0) {
      // The call succeeded without reaching the armed allocation. The instance must go before the
      // next round, which registers with no flag and would otherwise get NCRR_E_EXISTS.
      EXPECT_EQ(ncrrrui(h), 0u);
      continue;
    }
    EXPECT_EQ(rc, NCRR_E_NOMEM) << nth;
    // Nothing of the failed call is left: the same instance registers.
    ASSERT_EQ(ncrrri(gcx, &d, &h, 0), 0u) << nth;
    EXPECT_EQ(ncrrrui(h), 0u);
  }
}

}  // namespace
