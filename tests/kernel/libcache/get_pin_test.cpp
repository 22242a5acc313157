// Get and pin with the client's reload loop, name resolution through the
// client's resolver with its cycle check, the dependencies and
// translations it records in the parent, the memoised lookup, the
// procedure lookup, and database link names.
#include "kernel/libcache/libcache_internal.h"
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

int8_t get_pin_status = 1;
int validations = 0;
int32_t last_reason = 0;
kgsmp* the_ctx = nullptr;
std::vector<kglnm*>* redirects = nullptr;  // names the resolver hands out in turn
size_t redirect_at = 0;
bool resolve_forever = false;

int get_pin_load(kgsmp*, kglhd* hd, kglds*) {
  hd->kglhdobj->kglobflg = KGLOB_EXS;
  hd->kglhdobj->kglobsta = get_pin_status;
  hd->kglhdobj->kglobtyp = 7;
  return 0;
}
int validate_double(kgsmp*, kglnm*, int32_t, int, int32_t reason, uint32_t) {
  validations++;
  last_reason = reason;
  return 0;
}
// One step of name resolution: the first call resolves the name as it
// stands; later calls hand out the next redirect, or end.
kglhd* resolve_double(kgsmp*, kglds* ds, kglhd* previous, kglhd*) {
  if (previous == nullptr || resolve_forever) return nullptr;
  if (redirect_at < redirects->size()) {
    ds->kgldsnam = (*redirects)[redirect_at++];
    return nullptr;
  }
  return previous;
}
size_t gdn_double(kgsmp*, char* name, size_t size) {
  const char g[] = "PROD.EXAMPLE.COM";
  const size_t n = sizeof g - 1 < size ? sizeof g - 1 : size;
  memcpy(name, g, n);
  return n;
}

class GetPin : public OwnersTest {
 protected:
  void SetUp() override {
    OwnersTest::SetUp();
    get_pin_status = 1;
    validations = 0;
    last_reason = 0;
    redirect_at = 0;
    resolve_forever = false;
    redirects = &names;
    the_ctx = ctx;
    for (auto& f : client.kglsflod) f = get_pin_load;
    client.kglsfdmc = kMalformed;
    client.kglsfdil = kIllegal;
    client.kglsfgdn = gdn_double;
    update_client();
  }
  kglds by_name(kglnm* nm, uint16_t blocks = 0x1, uint32_t flags = 0) {
    kglds ds{};
    ds.kgldsbyw = 0;
    ds.kgldsnsp = 1;
    ds.kgldsnam = nm;
    ds.kgldsdmk = blocks;
    ds.kgldsflg = flags;
    return ds;
  }
  static constexpr int32_t kMalformed = 2083;
  static constexpr int32_t kIllegal = 2084;
  std::vector<kglnm*> names;
};

// A client that never makes the object valid is called 50 times; the 51st
// pass is 17069. Without a client the object comes back with status 8,
// locked and pinned.
TEST_F(GetPin, ReloadLoopEndsAfterFiftyPasses) {
  get_pin_status = 5;
  kglnm nm = name("PROC");
  kglds ds = by_name(&nm, 0x1, 0x20000);
  kgllk* lk = nullptr;
  kglpn* pn = nullptr;
  kglhd* hd = nullptr;
  EXPECT_EQ(raised([&] { hd = kglgob(ctx, &ds, 2, 2, KGLOWN_CALL, KGLOWN_CALL, &lk, &pn); }), 0);
  EXPECT_EQ(ds.kgldssta, 8);
  ASSERT_NE(hd, nullptr);
  EXPECT_EQ(lk->kgllkcnt, 1);
  EXPECT_EQ(pn->kglpncnt, 1);
  EXPECT_EQ(ds.kgldsflg, 0x20000u);
  EXPECT_EQ(raised([&] {
              kglunp(ctx, &pn);
              kglrls(ctx, &lk);
            }),
            0);
  client.kglsfvld = validate_double;
  update_client();
  EXPECT_EQ(raised([&] { hd = kglgob(ctx, &ds, 2, 2, KGLOWN_CALL, KGLOWN_CALL, &lk, &pn); }), KGL_E_GOBPASSES);
  EXPECT_EQ(validations, 50);
  EXPECT_EQ(last_reason, 2);
  kglfal(ctx);
  // The last pass gave its lock and pin back.
  EXPECT_TRUE(kglempty(&hd->kglhdpow));
  EXPECT_EQ(hd->kglhdlmd, 0);
  // Valid now: no call, status 0.
  hd->kglhdobj->kglobsta = 1;
  validations = 0;
  EXPECT_EQ(raised([&] { hd = kglgob(ctx, &ds, 2, 2, KGLOWN_CALL, KGLOWN_CALL, &lk, &pn); }), 0);
  EXPECT_EQ(ds.kgldssta, 0);
  EXPECT_EQ(validations, 0);
  // A get that fails for a way other than 1 is 17071: by address, a handle
  // that is not reference-only is not found.
  kglds find{};
  find.kgldsbyw = 3;
  find.kgldshdl = hd;
  find.kgldshsh = hd->kglhdnam->kglnahsh;
  find.kgldsdmk = 1;
  EXPECT_EQ(raised([&] { kglgob(ctx, &find, 2, 2, KGLOWN_CALL, KGLOWN_CALL, &lk, &pn); }), KGL_E_GOBGET);
}

// A resolver that leads back to the same handle ends with status 13.
TEST_F(GetPin, ResolutionCycleIsStatus13) {
  resolve_forever = true;
  client.kglsfnrc = resolve_double;
  update_client();
  kglnm nm = name("SYN", "SCOTT");
  kglds ds = by_name(&nm);
  kgllk* lk = nullptr;
  kglpn* pn = nullptr;
  kglhd* hd = reinterpret_cast<kglhd*>(&ds);
  EXPECT_EQ(raised([&] { hd = kgldpo(ctx, &ds, nullptr, 0, 0, nullptr, &lk, &pn, nullptr); }), 0);
  EXPECT_EQ(hd, nullptr);
  EXPECT_EQ(ds.kgldssta, 13);
  EXPECT_EQ(ds.kgldsnam, &nm);
  kglds bad = by_name(&nm);
  bad.kgldsbyw = 2;
  EXPECT_EQ(raised([&] { kgldpo(ctx, &bad, nullptr, 0, 0, nullptr, &lk, &pn, nullptr); }), KGL_E_DPOWAY);
}

// Resolution from a synonym to its table records the table as a
// dependency of the parent being built and the translation from the
// first handle to the last; the lock-and-pin list gets both; the memo
// answers a second lookup by dependency.
TEST_F(GetPin, ResolutionRecordsDependencyAndTranslation) {
  client.kglsfnrc = resolve_double;
  update_client();
  kglnm target = name("EMP", "SCOTT");
  names.push_back(&target);
  kglhd* parent = handle("PARENT");
  parent->kglhdflg |= KGLHD_RON;
  kglpn* px = nullptr;
  kglds pds{};
  pds.kgldsbyw = 3;
  pds.kgldsdmk = 1;
  ASSERT_EQ(raised([&] { kglpin(ctx, &pds, nullptr, parent, 3, KGLOWN_CALL, &px); }), 0);
  kglfal(ctx);
  kglnm nm = name("SYN", "SCOTT");
  kglds ds = by_name(&nm);
  kgllk* lk = nullptr;
  kglpn* pn = nullptr;
  kglhd* hd = nullptr;
  uint16_t num = 0xabcd;
  kgllo* list = nullptr;
  ASSERT_EQ(raised([&] { hd = kgldpo(ctx, &ds, parent, 0, 5, &num, &lk, &pn, &list); }), 0);
  ASSERT_NE(hd, nullptr);
  EXPECT_EQ(hd->kglhdnam->kglnaobl, 3u);
  EXPECT_EQ(memcmp(kglnatxt(hd->kglhdnam), "EMP", 3), 0);
  EXPECT_EQ(ds.kgldsnam, &nm);
  EXPECT_EQ(lk->kgllksob.kgssoown, &call.so.kgsspobj);
  kglta* ta = parent->kglhdobj->kglobtab;
  ASSERT_NE(ta, nullptr);
  ASSERT_EQ(ta->kgltadtb.kgltbcnt, 2u);
  EXPECT_EQ(num, 1);
  const kgldp* dp = reinterpret_cast<const kgldp*>(kgldpent(parent->kglhdobj, 1, false));
  EXPECT_EQ(dp->kgldpref.kglrfhdl, hd);
  EXPECT_EQ(dp->kgldppos, 5u);
  ASSERT_EQ(ta->kgltattb.kgltbcnt, 1u);
  const kgltr* tr = static_cast<const kgltr*>(kgltbent(&ta->kgltattb, 0));
  EXPECT_EQ(memcmp(kglnatxt(tr->kgltrorg->kglhdnam), "SYN", 3), 0);
  EXPECT_EQ(tr->kgltrfnl, hd);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->kgllolck, lk);
  ASSERT_NE(list->kgllonxt, nullptr);
  EXPECT_EQ(list->kgllonxt->kgllonxt, nullptr);

  kgglk* memo = nullptr;
  kglds dep{};
  dep.kgldsbyw = 1;
  dep.kgldshdl = parent;
  dep.kgldsnum = 1;
  dep.kgldsdmk = 1;
  kgllk* lk2 = nullptr;
  kglpn* pn2 = nullptr;
  uint16_t num2 = 0;
  ASSERT_EQ(raised([&] { hd = kgldon(ctx, &dep, parent, 0, 0, &num2, &lk2, &pn2, &memo); }), 0);
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memcmp(kglnatxt(hd->kglhdnam), "EMP", 3), 0);
  EXPECT_NE(lk2, nullptr);
  EXPECT_EQ(kgllstcnt(memo), 1);
  kglhd* again = nullptr;
  ASSERT_EQ(raised([&] { again = kgldon(ctx, &dep, parent, 0, 0, &num2, &lk2, &pn2, &memo); }), 0);
  EXPECT_EQ(again, hd);
  EXPECT_EQ(lk2, nullptr);
  EXPECT_EQ(pn2, nullptr);
}

// The procedure lookup: a null session lock and a fast share pin of
// blocks 0 and 4 for the call owner.
TEST_F(GetPin, ProcedureLookupTakesAFastPin) {
  kglnm nm = name("PROC", "SCOTT");
  kgllk* lk = nullptr;
  kglpn* pn = nullptr;
  kglhd* hd = nullptr;
  ASSERT_EQ(raised([&] { hd = kglgpr(ctx, &nm, 0, 0, &lk, &pn); }), 0);
  ASSERT_NE(hd, nullptr);
  EXPECT_EQ(lk->kgllkmod, 1);
  EXPECT_EQ(lk->kgllksob.kgssoown, session_word);
  ASSERT_NE(pn, nullptr);
  EXPECT_EQ(pn->kglpnmod, 2);
  EXPECT_EQ(pn->kglpndmk & 0x11, 0x11);
  EXPECT_EQ(pn->kglpnpar.kgsspobj.kgssoown, &call.so.kgsspobj);
  // The owner-and-name lookup finds the same handle.
  kgllk* lk2 = nullptr;
  kglpn* pn2 = nullptr;
  kglhd* found = nullptr;
  ASSERT_EQ(raised([&] {
              found = kglgfc(ctx, reinterpret_cast<const uint8_t*>("SCOTT"), 5,
                             reinterpret_cast<const uint8_t*>("PROC"), 4, 1, 0x1, &lk2, &pn2);
            }),
            0);
  EXPECT_EQ(found, hd);
  EXPECT_EQ(lk2->kgllkmod, 2);
}

// Link names: upper-cased, checked part by part, qualified with the
// global name's domain, and length 0 when they name this database.
TEST_F(GetPin, LinkNames) {
  struct Case {
    const char* in;
    int32_t err;
    const char* out;
    size_t name;
  } const cases[] = {
      {"sales.example.com", 0, "SALES.EXAMPLE.COM", 17},
      {"sales", 0, "SALES.EXAMPLE.COM", 17},
      {"sales@hq", 0, "SALES.EXAMPLE.COM@HQ", 17},
      {"a_1#$", 0, "A_1#$.EXAMPLE.COM", 17},
      {"prod.example.com", 0, "", 0},
      {".sales", kMalformed, nullptr, 0},
      {"sales..x", kMalformed, nullptr, 0},
      {"sales.", kMalformed, nullptr, 0},
      {"sales@", kMalformed, nullptr, 0},
      {"", kMalformed, nullptr, 0},
      {"sal es", kIllegal, nullptr, 0},
  };
  for (const Case& c : cases) {
    uint8_t buf[64] = {};
    size_t len = 99;
    size_t name_len = 99;
    const size_t n = strlen(c.in);
    const int err = kerneltest::protect(
        ctx, [&] { kglpdn(ctx, reinterpret_cast<const uint8_t*>(c.in), n, buf, sizeof buf, &len, &name_len); });
    EXPECT_EQ(err, c.err) << c.in;
    if (c.err != 0 || c.out == nullptr) continue;
    EXPECT_EQ(len, strlen(c.out)) << c.in;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), c.out) << c.in;
    if (len != 0) {
      EXPECT_EQ(name_len, c.name) << c.in;
    }
  }
  EXPECT_EQ(text_item(1), " es");
  // Without a buffer a lower-case letter cannot be upper-cased, and a name
  // without a dot cannot be qualified.
  size_t len = 0;
  EXPECT_EQ(kerneltest::protect(ctx, [&] { kglpdn(ctx, reinterpret_cast<const uint8_t*>("a.b"), 3, nullptr, 0, &len, nullptr); }),
            kIllegal);
  EXPECT_EQ(kerneltest::protect(ctx, [&] { kglpdn(ctx, reinterpret_cast<const uint8_t*>("AB"), 2, nullptr, 0, &len, nullptr); }),
            kMalformed);
  EXPECT_EQ(kerneltest::protect(ctx, [&] { kglpdn(ctx, reinterpret_cast<const uint8_t*>("A.B"), 3, nullptr, 0, &len, nullptr); }),
            0);
  EXPECT_EQ(len, 3u);
  // A buffer too small for the qualified name is refused, not overrun.
  uint8_t small[6] = {};
  EXPECT_EQ(kerneltest::protect(ctx, [&] { kglpdn(ctx, reinterpret_cast<const uint8_t*>("sales"), 5, small, sizeof small, &len, nullptr); }),
            kMalformed);
  const char* g = nullptr;
  EXPECT_EQ(kglgdn(ctx, &g), 16u);
  EXPECT_EQ(std::string(g, 16), "PROD.EXAMPLE.COM");
}

}  // namespace
