// The tables of an object being built: dependencies by name against the
// referenced handle's timestamp (purging a stale unpinned object, marking
// the entry invalid against a pinned one), merged dependencies by handle,
// read-only dependencies, authorizations and schema entries, accesses
// with column sets, and translations.
#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

int table_loads = 0;

int table_load(kgsmp*, kglhd* hd, kglds*) {
  table_loads++;
  hd->kglhdobj->kglobflg = KGLOB_EXS;
  hd->kglhdobj->kglobsta = 1;
  return 0;
}

const uint8_t kOld[7] = {120, 126, 1, 1, 1, 1, 1};
const uint8_t kNew[7] = {120, 126, 2, 2, 1, 1, 1};

class Tables : public OwnersTest {
 protected:
  void SetUp() override {
    OwnersTest::SetUp();
    table_loads = 0;
    for (auto& f : client.kglsflod) f = table_load;
    update_client();
    dependent = handle("VIEW1");
    kglds ds{};
    ds.kgldsbyw = 3;
    ds.kgldsdmk = 1;
    ASSERT_EQ(raised([&] { ob = kglpin(ctx, &ds, nullptr, dependent, 3, KGLOWN_TRANSACTION, &xpin); }), 0);
    kglfal(ctx);
    ASSERT_NE(ob, nullptr);
  }
  // Loads the handle's object under a share pin; keep says whether the
  // pin stays.
  kglpn* load(kglhd* hd, bool keep) {
    kglds ds{};
    ds.kgldsbyw = 3;
    ds.kgldsdmk = 1;
    kglpn* pn = nullptr;
    EXPECT_EQ(raised([&] { kglpin(ctx, &ds, nullptr, hd, 2, KGLOWN_SESSION, &pn); }), 0);
    kglfal(ctx);
    if (!keep) {
      EXPECT_EQ(raised([&] { kglunp(ctx, &pn); }), 0);
    }
    return pn;
  }
  void stamp(kglhd* hd, const uint8_t* tim) {
    memcpy(hd->kglhdnam->kglnatim, tim, 7);
    hd->kglhdnam->kglnaflg |= KGLNA_TIM;
  }
  uint16_t by_name(kglnm* nm, const uint8_t* tim) {
    kgldpd req{};
    req.kgldpdnm = nm;
    req.kgldpdns = 1;
    req.kgldpdtm = tim;
    req.kgldpdty = 1;
    uint16_t n = 0xeeee;
    EXPECT_EQ(raised([&] { n = kgldtld(ctx, ob, &req, 0); }), 0);
    return n;
  }
  const kgldp* dep(uint16_t n) { return reinterpret_cast<const kgldp*>(kgldpent(ob, n, false)); }

  kglhd* dependent = nullptr;
  kglob* ob = nullptr;
  kglpn* xpin = nullptr;
};

// A dependency by name with another timestamp than an unpinned, loaded
// referenced object's purges that object (on the second pass, under the
// whole-cache latch) and takes the new timestamp; against a pinned one the
// entry is flagged INV and the timestamp stays.
TEST_F(Tables, DependencyTimestampPurgesOrInvalidates) {
  host_latches();
  kglhd* emp = handle("EMP");
  load(emp, false);
  stamp(emp, kOld);
  ASSERT_NE(emp->kglhdobj, nullptr);
  EXPECT_EQ(emp->kglhddmk, 0x1);
  kglnm nm = name("EMP");
  seen_calls.clear();
  EXPECT_EQ(by_name(&nm, kNew), 0);
  EXPECT_EQ(count("wget"), 1u);
  EXPECT_EQ(count("wfree"), 1u);
  EXPECT_EQ(emp->kglhddmk, 0);
  EXPECT_EQ(memcmp(emp->kglhdnam->kglnatim, kNew, 7), 0);
  EXPECT_EQ(dep(0)->kgldpref.kglrfflg, KGLRF_DEP);
  EXPECT_EQ(dep(0)->kgldpref.kglrfhdl, emp);
  EXPECT_EQ(kgllstcnt(&emp->kglhdref), 1);

  kglhd* dept = handle("DEPT");
  kglpn* held = load(dept, true);
  stamp(dept, kOld);
  kglnm nm2 = name("DEPT");
  EXPECT_EQ(by_name(&nm2, kNew), 1);
  EXPECT_EQ(dep(1)->kgldpref.kglrfflg, KGLRF_DEP | KGLRF_INV);
  EXPECT_EQ(memcmp(dept->kglhdnam->kglnatim, kOld, 7), 0);
  EXPECT_EQ(dept->kglhddmk, 0x1);
  // Equal timestamps, and a handle without one that takes the request's.
  EXPECT_EQ(by_name(&nm2, kOld), 2);
  EXPECT_EQ(dep(2)->kgldpref.kglrfflg, KGLRF_DEP);
  kglnm nm3 = name("SALGRADE");
  EXPECT_EQ(by_name(&nm3, kNew), 3);
  kglhd* sal = handle("SALGRADE");
  EXPECT_NE(sal->kglhdnam->kglnaflg & KGLNA_TIM, 0);
  EXPECT_EQ(memcmp(sal->kglhdnam->kglnatim, kNew, 7), 0);
  // No name: counted, invalid, linked nowhere.
  kgldpd none{};
  uint16_t n = 0;
  EXPECT_EQ(raised([&] { n = kgldtld(ctx, ob, &none, 0); }), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(dep(4)->kgldpref.kglrfflg, KGLRF_DEP | KGLRF_INV);
  EXPECT_EQ(raised([&] { kglunp(ctx, &held); }), 0);
  EXPECT_EQ(raised([&] { kgldtn(ctx, ob, dept); }), 0);
  EXPECT_EQ(raised([&] { kgldtn(ctx, ob, dependent); }), KGL_E_DEPASSERT);
}

// Merging a dependency already present keeps the smaller nonzero position
// and ors the types; the index is the old one.
TEST_F(Tables, MergedDependencyKeepsSmallerPosition) {
  kglhd* emp = handle("EMP");
  kglhd* dept = handle("DEPT");
  uint16_t a = 0, b = 0, c = 0, d = 0;
  kgldpd req{};
  req.kgldpdhd = emp;
  req.kgldpdty = 2;
  req.kgldpdpo = 0;
  req.kgldpdfl = 1;
  ASSERT_EQ(raised([&] {
              a = kgldti(ctx, ob, dept, 1, 9);
              b = kgldti(ctx, ob, emp, 1, 7);
              c = kgldti(ctx, ob, emp, 1, 3);
              d = kgldtin(ctx, ob, &req);
            }),
            0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(dep(1)->kgldppos, 3u);
  EXPECT_EQ(dep(1)->kgldptyp, 3);
  EXPECT_EQ(ob->kglobtab->kgltadtb.kgltbcnt, 2u);
  // Without the merge bit the same handle gets an entry of its own.
  ASSERT_EQ(raised([&] { a = kgldti(ctx, ob, emp, 0, 1); }), 0);
  EXPECT_EQ(a, 2);
  // A dependent that is kept-pinned records nothing.
  dependent->kglhdflg |= KGLHD_PKP;
  EXPECT_EQ(raised([&] { kgldti(ctx, ob, emp, 0, 1); }), KGL_E_KEPTDEP);
  dependent->kglhdflg &= ~KGLHD_PKP;
  // The table grows past its first block.
  for (int i = 0; i < 20; i++) {
    kglhd* h = handle("T" + std::to_string(i));
    ASSERT_EQ(raised([&] { a = kgldti(ctx, ob, h, 1, 1); }), 0);
  }
  EXPECT_EQ(a, 22);
  EXPECT_EQ(ob->kglobtab->kgltadtb.kgltbsiz, 32);
}

// Authorizations of one size; schema entries searched from the start;
// the walks pass every entry in order.
TEST_F(Tables, AuthorizationsAndSchemaEntries) {
  const uint8_t a1[4] = {1, 2, 3, 4};
  const uint8_t a2[4] = {5, 6, 7, 8};
  const uint8_t other[3] = {1, 2, 3};
  ASSERT_EQ(raised([&] {
              kglati(ctx, ob, a1, 4, 0);
              kglati(ctx, ob, a2, 4, 1);
              kglati(ctx, ob, a1, 4, 1);
            }),
            0);
  EXPECT_EQ(ob->kglobtab->kgltaatb.kgltbcnt, 2u);
  EXPECT_EQ(ob->kglobtab->kgltaatb.kgltbesz, 4);
  EXPECT_EQ(raised([&] { kglati(ctx, ob, other, 3, 0); }), KGL_E_AUTHLEN);
  EXPECT_EQ(num_item(2), 3u);
  EXPECT_EQ(num_item(3), 4u);
  EXPECT_EQ(ob->kglobtab->kgltaatb.kgltbcnt, 2u);
  ASSERT_EQ(raised([&] {
              kglnti(ctx, ob, a2, 4, 0);
              kglnti(ctx, ob, a2, 4, 0);
              kglnti(ctx, ob, a1, 4, 0);
            }),
            0);
  EXPECT_EQ(ob->kglobtab->kgltantb.kgltbcnt, 2u);
  std::vector<uint8_t> firsts;
  auto cb = [](void* arg, void* entry) {
    static_cast<std::vector<uint8_t>*>(arg)->push_back(*static_cast<uint8_t*>(entry));
    return 0;
  };
  kglats(ctx, ob, cb, &firsts);
  kglnts(ctx, ob, cb, &firsts);
  EXPECT_EQ(firsts, (std::vector<uint8_t>{1, 5, 5, 1}));
}

// Accesses: a column set needs an access type that has columns; columns
// of the same access are or-ed into one entry; a cut above the count
// changes nothing.
TEST_F(Tables, AccessesWithColumns) {
  uint8_t cols[KGLXS_COLBYTES] = {};
  cols[0] = 0x1;
  kglax select{};
  select.kglaxbit[0] = 0x3f;  // types 0 to 5: none has columns
  EXPECT_EQ(raised([&] { kglxti(ctx, ob, 0, cols, &select); }), KGL_E_XSCOLS);
  kglax update{};
  update.kglaxbit[0] = 0x40;  // type 6
  uint8_t more[KGLXS_COLBYTES] = {};
  more[125] = 0x80;
  ASSERT_EQ(raised([&] {
              kglxti(ctx, ob, 0, cols, &update);
              kglxti(ctx, ob, 0, more, &update);
              kglxti(ctx, ob, 0, nullptr, &select);
              kglxti(ctx, ob, 0, nullptr, &update);
              kglxti(ctx, ob, 1, nullptr, &select);
            }),
            0);
  kgltb* tb = &ob->kglobtab->kgltaxtb;
  ASSERT_EQ(tb->kgltbcnt, 3u);
  const kglxs* x0 = static_cast<const kglxs*>(kgltbent(tb, 0));
  EXPECT_EQ(x0->kglxscla, 1);
  EXPECT_EQ(x0->kglxscol[0], 0x1);
  EXPECT_EQ(x0->kglxscol[125], 0x80);
  const kglxs* x1 = static_cast<const kglxs*>(kgltbent(tb, 1));
  EXPECT_EQ(x1->kglxscla, 0);
  EXPECT_EQ(x1->kglxstyp.kglaxbit[0], 0x7f);
  ASSERT_EQ(raised([&] { kglxtr(ctx, ob, 5); }), 0);
  EXPECT_EQ(tb->kgltbcnt, 3u);
  EXPECT_EQ(x1->kglxstyp.kglaxbit[0], 0x7f);
  ASSERT_EQ(raised([&] { kglxtr(ctx, ob, 1); }), 0);
  EXPECT_EQ(tb->kgltbcnt, 1u);
  EXPECT_EQ(x1->kglxstyp.kglaxbit[0], 0);
}

// Translations are recorded once; read-only dependencies once per handle;
// a dependent that is not being built records none of them.
TEST_F(Tables, TranslationsAndReadOnlyDependencies) {
  kglhd* syn = handle("SYN");
  kglhd* emp = handle("EMP");
  ASSERT_EQ(raised([&] {
              kgltti(ctx, ob, syn, emp);
              kgltti(ctx, ob, syn, syn);
            }),
            0);
  EXPECT_EQ(ob->kglobtab->kgltattb.kgltbcnt, 1u);
  kglnm nm = name("EMP");
  uint16_t a = 0, b = 0;
  ASSERT_EQ(raised([&] {
              a = kglrtl(ctx, ob, &nm, 1, 0);
              b = kglrtl(ctx, ob, &nm, 1, 0);
            }),
            0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  const kglrf* rd = kgldpent(ob, 0, true);
  EXPECT_EQ(rd->kglrfflg, KGLRF_ROD);
  EXPECT_EQ(rd->kglrfhdl, emp);
  EXPECT_EQ(raised([&] { kglunp(ctx, &xpin); }), 0);
  EXPECT_EQ(raised([&] { kgltti(ctx, ob, emp, syn); }), KGL_E_TRNOTX);
  EXPECT_EQ(raised([&] { kglxtr(ctx, ob, 0); }), KGL_E_XSCUT);
  EXPECT_EQ(raised([&] { kgldtl(ctx, ob, &nm, 1, 0); }), KGL_E_DEPPRIV);
  EXPECT_EQ(raised([&] { kgldti(ctx, ob, emp, 0, 0); }), KGL_E_DEPNOTX);
}

}  // namespace
