/*
 * Drives the object cache's bookkeeping by hand: descriptors are found or created from REF
 * records, given instances, flagged by writing their fields, and freed, without a store to load
 * from. A test builds a CacheRef, passes it to make() or get(), attaches an instance with hold()
 * where one matters, and checks the outcome with a further get() and entries(). SetUp must have
 * run first, because it installs the counting destroy callback and builds the tds that hold()
 * uses. Pins, flags and some list links are set directly, so a test has to keep them consistent
 * itself.
 */
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "objects/cache/object_cache.h"
#include "objects/instances/object_instances.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/tds/tds_generator.h"

namespace {

using objtest::internal_code;
using objtest::ObjectEnv;
using objtest::protect;

int destroyed = 0;
// Counts the call even when free is 0; the instance's memory goes back to the heap only when free
// is nonzero.
int32_t destroy(kgsmp* ctx, uint16_t, const void*, const void*, void*, void* instance, int32_t free) {
  destroyed++;
  if (free != 0) kohfrm(ctx, instance, "test instance", nullptr, nullptr);
  return 0;
}

// A REF record over its own buffer.
struct CacheRef {
  // rec.korfcrfp points into this same object's buf, so a copied or moved CacheRef would still
  // point at the old buffer. Tests that keep them in a vector reserve the space first.
  uint8_t buf[KORFP_BUFFER] = {};
  korfc rec = {};
  // n goes big-endian into the last four bytes of the id, so 1000 gives 00 00 03 E8 and different
  // numbers give different REFs.
  explicit CacheRef(uint32_t n, uint8_t con = 0, uint8_t flags = 0) {
    uint8_t id[16] = {0x42};
    id[12] = static_cast<uint8_t>(n >> 24);
    id[13] = static_cast<uint8_t>(n >> 16);
    id[14] = static_cast<uint8_t>(n >> 8);
    id[15] = static_cast<uint8_t>(n);
    korfpini(buf, 0, id, 0, 0, nullptr, 0);
    rec.korfccon = con;
    rec.korfcflg = flags;
    // A transient record gets a null REF pointer although buf was filled, which leaves the handle
    // as its only name.
    rec.korfcrfp = flags & KORFC_TRANSIENT ? nullptr : buf;
  }
};

class Cache : public ObjectEnv {
 protected:
  void SetUp() override {
    ObjectEnv::SetUp();
    destroyed = 0;
    kohugp(ctx)->kohugcbk.kohcbdes = destroy;
    // These tests count every descriptor they make: the cache is sized so
    // that its reclaim of unpinned descriptors never runs.
    kohsiz(ctx, 256u << 20, 0);
    kopectx* p = kopugp(ctx)->ctx_kopug;
    // The element is added before koptsize is asked, so tds is big enough for what koptinit writes
    // into it.
    const uint32_t o = koptcadt(p);
    koptadelt(p, o, kopt32sint(p));
    tds.resize(koptsize(p, o));
    koptinit(p, tds.data());
    koptreset(p);
  }
  // Finds or makes the descriptor of a REF (current version, no instance needed).
  kocds* get(CacheRef& r, int32_t create = 0, const uint8_t* snap = nullptr, uint32_t kind = KOC_COPY_ORDINARY) {
    // The fixed 0, 1, 0 skip invalid descriptors, accept one without an instance, and keep
    // versions apart. Tests that want another mix call kocdsgt themselves.
    return kocdsgt(ctx, &r.rec, snap, create, 0, 1, 0, kind);
  }
  kocds* make(CacheRef& r) {
    kocds* d = get(r, 1);
    if (d != nullptr) d->kocdsflg |= KOCDS_CURRENT;
    return d;
  }
  // An instance held by the descriptor, typed by tds, or by the given REF
  // (then a pickled image, which is freed without reading its type).
  void* hold(kocds* d, const korfp* tref = nullptr) {
    void* inst = kohaii(ctx, 108, 0, tref, tref != nullptr ? nullptr : tds.data(), nullptr, nullptr, nullptr,
                        tref != nullptr ? 8 : 0, KOHD_SESSION, "object instance",
                        tref != nullptr ? KOHAII_IMAGE : KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr, nullptr);
    d->kocdsobj = inst;
    // The instance header points back at the descriptor's kocdsobj field. kocdsof goes from
    // instance to descriptor by this link, and an instance without it counts as not cached.
    kohohof(inst)->kohohsta = &d->kocdsobj;
    return inst;
  }
  // The table does not exist until a descriptor is created, so a null table counts as zero
  // entries.
  uint32_t entries() {
    const kocht* t = koccagt(ctx)->koccaht;
    return t != nullptr ? t->kochtcnt : 0;
  }
  std::vector<uint8_t> tds;
};

TEST_F(Cache, RecordsAndAnchor) {
  ASSERT_NE(kocugp(ctx), nullptr);
  EXPECT_NE(ctx->kgsmsp->kocsga, nullptr);
  EXPECT_NE(ctx->kocpga, nullptr);
  kocca* a = koccagt(ctx);
  EXPECT_EQ(koccagt(ctx), a);
  EXPECT_EQ(std::vector<uint8_t>(a->koccatyp, a->koccatyp + 20),
            (std::vector<uint8_t>{0, 18, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(std::string(kocname), "object cache");
  CacheRef r(1);
  EXPECT_EQ(get(r), nullptr) << "no table, no create: none";
  EXPECT_EQ(a->koccaht, nullptr);
}

TEST_F(Cache, Defaults) {
  uint32_t opt = 0;
  uint16_t ad = 0, pd = 0;
  kocgdp(ctx, &opt, &ad, &pd);
  EXPECT_EQ(opt, 3u);
  EXPECT_EQ(ad, 10);
  EXPECT_EQ(pd, 11);
  // Storing 5 first proves that the 3 read back comes from the second call and is not the initial
  // default left in place.
  kocsdp(ctx, 5, 0, 0);
  kocsdp(ctx, 1, 0, 0);
  kocgdp(ctx, &opt, &ad, &pd);
  EXPECT_EQ(opt, 3u) << "1 is stored as 3";
  EXPECT_EQ(ad, 10);
  EXPECT_EQ(pd, 11);
  kocsdp(ctx, 0, 10, 12);
  kocgdp(ctx, &opt, &ad, &pd);
  EXPECT_EQ(ad, 10);
  EXPECT_EQ(pd, 12);
  // The pair 10 and 12 was just accepted, so it is the order that is refused: an allocation
  // duration of 12 with a pin duration of 10.
  EXPECT_EQ(protect(ctx, [&] { kocsdp(ctx, 0, 12, 10); }), KOC_E_PINDURATION);
  kocgdp(ctx, nullptr, &ad, &pd);
  EXPECT_EQ(ad, 10);
  EXPECT_EQ(pd, 12) << "a refused change keeps the defaults";
  kocsdp(ctx, 0, 8, 8);
  kocgdp(ctx, nullptr, &ad, &pd);
  EXPECT_EQ(ad, 10);
  EXPECT_EQ(pd, 11);
  kocsdp(ctx, 0, 0, 12);
  kocgdp(ctx, nullptr, &ad, &pd);
  EXPECT_EQ(pd, 12) << "0 keeps the allocation duration";
  EXPECT_EQ(internal_code(ctx, [&] { kocsdp(ctx, 0, 9, 0); }), KOC_E_ARGUMENT);
  EXPECT_EQ(internal_code(ctx, [&] { kocsdp(ctx, 0, 0, 13); }), KOC_E_ARGUMENT);
}

TEST_F(Cache, LookupOrCreate) {
  CacheRef r(7, 3);
  kocds* d = make(r);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kocdsmag, KOCDS_MAGIC);
  EXPECT_EQ(korfpequ(d->kocdsrfp, r.buf), 1);
  EXPECT_NE(d->kocdsrfp, r.buf) << "the descriptor keeps its own copy";
  EXPECT_EQ(d->kocdscon->koccncon, 3);
  EXPECT_EQ(koccngt(ctx, 3, 0), d->kocdscon);
  ASSERT_NE(d->kocdshdl, nullptr);
  EXPECT_EQ(d->kocdshdl->kochd_dsc, d);
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(koccagt(ctx)->koccalru.kgglkprv, &d->kocdslst) << "appended to the LRU list";
  EXPECT_EQ(get(r), d);
  EXPECT_EQ(get(r, 1), d) << "found, not made again";
  CacheRef other_con(7, 4);
  EXPECT_EQ(get(other_con), nullptr);
  CacheRef missing(8, 3);
  EXPECT_EQ(get(missing), nullptr);
  // Without its instance a descriptor is found only when that is accepted.
  EXPECT_EQ(kocdsgt(ctx, &r.rec, nullptr, 0, 0, 0, 0, KOC_COPY_ORDINARY), nullptr);
  hold(d);
  EXPECT_EQ(kocdsgt(ctx, &r.rec, nullptr, 0, 0, 0, 0, KOC_COPY_ORDINARY), d);
  d->kocdsflg |= KOCDS_INV;
  EXPECT_EQ(get(r), nullptr) << "an invalid descriptor is skipped";
  EXPECT_EQ(kocdsgt(ctx, &r.rec, nullptr, 0, 1, 1, 0, KOC_COPY_ORDINARY), d);
  // A surrogate REF finds only surrogates.
  d->kocdsflg &= ~KOCDS_INV;
  // Only the record's flag changes, not its REF, so the same descriptor disappears from lookup
  // until it carries KOCDS_SUR as well.
  r.rec.korfcflg = KORFC_SURROGATE;
  EXPECT_EQ(get(r), nullptr);
  d->kocdsflg |= KOCDS_SUR;
  EXPECT_EQ(get(r), d);

  // Overwriting these two bytes leaves a REF without an object id. Creation must refuse it, since
  // a descriptor is filed under its id.
  CacheRef none(0);
  none.buf[2] = 0;
  none.buf[1] = 2;
  EXPECT_EQ(internal_code(ctx, [&] { get(none, 1); }), KOC_E_NOOID);
}

TEST_F(Cache, HandlesAndIncarnations) {
  CacheRef r(11);
  kocds* d = make(r);
  kochd* h = d->kocdshdl;
  // The record now holds the handle at incarnation 0. kocrfhd accepts it only while both match, so
  // freeing the descriptor, which raises the incarnation to 1, makes the record stale even after
  // the handle names d2.
  r.rec.korfchdl = h;
  r.rec.korfcinc = h->kochdinc;
  EXPECT_EQ(kocrfhd(&r.rec), d);
  kocdsfr(ctx, d, 1);
  EXPECT_EQ(h->kochdinc, 1u);
  EXPECT_EQ(kocrfhd(&r.rec), nullptr) << "a stale handle names nothing";
  EXPECT_EQ(entries(), 0u);
  kocds* d2 = make(r);
  EXPECT_EQ(d2->kocdshdl, h) << "the freed handle is reused";
  EXPECT_EQ(kocrfhd(&r.rec), nullptr) << "the incarnation differs: look up by hash";
  EXPECT_EQ(get(r), d2);

  // A handle at its last incarnation retires.
  h->kochdinc = 0xFFFFFFFEu;
  // This free would take the counter to 0xFFFFFFFF, so the handle goes to the retired list instead
  // of the free list. Reusing it past that point would let the count wrap and old records match
  // again.
  kocdsfr(ctx, d2, 1);
  kocca* a = koccagt(ctx);
  EXPECT_EQ(a->koccarth, h);
  EXPECT_EQ(a->koccafhc, 0u);
  kocds* d3 = make(r);
  EXPECT_NE(d3->kocdshdl, h);
  EXPECT_EQ(d3->kocdshdl->kochdinc, 0u);

  // Several freed handles come back oldest first.
  CacheRef x(20), y(21);
  kocds* dx = make(x);
  kocds* dy = make(y);
  kochd* hx = dx->kocdshdl;
  kochd* hy = dy->kocdshdl;
  kocdsfr(ctx, dx, 1);
  kocdsfr(ctx, dy, 1);
  // h is retired and d3 still owns its handle, so hx, freed first, goes to z and hy to w.
  CacheRef z(22), w(23);
  EXPECT_EQ(make(z)->kocdshdl, hx);
  EXPECT_EQ(make(w)->kocdshdl, hy);
}

TEST_F(Cache, TableDoublesAt513thEntry) {
  std::vector<CacheRef> refs;
  refs.reserve(600);
  for (uint32_t i = 0; i < 513; i++) refs.emplace_back(1000 + i);
  for (uint32_t i = 0; i < 512; i++) ASSERT_NE(make(refs[i]), nullptr);
  kocht* t = koccagt(ctx)->koccaht;
  // Two entries per bucket is the limit: 256 buckets hold 512 entries, and the 513th doubles the
  // buckets to 512.
  EXPECT_EQ(kochtbk(t), 256u);
  EXPECT_EQ(entries(), 512u);
  make(refs[512]);
  EXPECT_EQ(kochtbk(t), 512u);
  EXPECT_EQ(entries(), 513u);
  for (auto& r : refs) {
    kocds* d = get(r);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(korfpequ(d->kocdsrfp, r.buf), 1);
  }
  // Every descriptor sits in the bucket of its id.
  uint32_t seen = 0;
  // A bucket is a circular list whose head is not an entry, so the walk ends on meeting the head
  // again. A sum of 513 shows that doubling neither lost nor repeated a descriptor.
  for (uint32_t i = 0; i < kochtbk(t); i++) {
    kgglk* head = kochtbp(t, i);
    for (kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) seen++;
  }
  EXPECT_EQ(seen, 513u);
}

TEST_F(Cache, SnapshotsAndCurrentVersionsNeverMix) {
  CacheRef r(5);
  kocds* cur = make(r);
  uint8_t s1[KOC_SNAPSHOT], s2[KOC_SNAPSHOT];
  memset(s1, 1, sizeof s1);
  memset(s2, 2, sizeof s2);
  EXPECT_EQ(get(r, 0, s1), nullptr) << "a snapshot lookup never returns the current version";
  kocds* snap = get(r, 1, s1);
  ASSERT_NE(snap, nullptr);
  ASSERT_NE(snap, cur);
  snap->kocdsflg |= KOCDS_SNAPSHOT;
  EXPECT_EQ(memcmp(snap->kocdssnp, s1, KOC_SNAPSHOT), 0);
  EXPECT_EQ(get(r, 0, s1), snap);
  EXPECT_EQ(get(r, 0, s2), nullptr);
  EXPECT_EQ(get(r), cur) << "a lookup without snapshot never returns a snapshot copy";
  // s2 matches neither descriptor, so the result can only come from the seventh argument, which
  // switches the version check off.
  EXPECT_NE(kocdsgt(ctx, &r.rec, s2, 0, 0, 1, 1, KOC_COPY_ORDINARY), nullptr) << "unless versions are ignored";
}

TEST_F(Cache, CopyKinds) {
  CacheRef r(9);
  kocds* ord = make(r);
  // kocdsal makes a descriptor without filing it, so the test links it into the bucket and raises
  // the count itself.
  kocds* img = kocdsal(ctx, r.buf, nullptr, ord->kocdscon, nullptr, nullptr);
  img->kocdsflg = KOCDS_IMAGE | KOCDS_CURRENT;
  // File the image copy behind the ordinary one in its bucket.
  kocca* a = koccagt(ctx);
  kgglk* at = &ord->kocdsbkt;
  img->kocdsbkt.kgglkprv = at->kgglkprv;
  img->kocdsbkt.kgglknxt = at;
  at->kgglkprv->kgglknxt = &img->kocdsbkt;
  at->kgglkprv = &img->kocdsbkt;
  a->koccaht->kochtcnt++;
  EXPECT_EQ(get(r, 0, nullptr, KOC_COPY_IMAGE), img);
  EXPECT_EQ(get(r, 0, nullptr, KOC_COPY_ORDINARY), ord);
  img->kocdspin = 1;
  // KOC_COPY_ANY has a side effect: when it finds an ordinary copy it drops an unpinned image copy
  // beside it. The pin set above holds that off until it is taken away.
  EXPECT_EQ(get(r, 0, nullptr, KOC_COPY_ANY), ord);
  EXPECT_EQ(get(r, 0, nullptr, KOC_COPY_IMAGE), img) << "a pinned image copy stays";
  img->kocdspin = 0;
  EXPECT_EQ(get(r, 0, nullptr, KOC_COPY_ANY), ord);
  EXPECT_EQ(get(r, 0, nullptr, KOC_COPY_IMAGE), nullptr) << "an unpinned image copy beside an ordinary one goes";
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Cache, TransientAndConnections) {
  CacheRef p(2);
  make(p);
  CacheRef t(1, 2, KORFC_TRANSIENT);
  EXPECT_EQ(get(t), nullptr);
  kocds* d = get(t, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kocdsrfp, nullptr) << "no REF bytes";
  EXPECT_NE(d->kocdshdl, nullptr) << "named by its handle";
  EXPECT_FALSE(d->kocdsbkt.kgglknxt != &d->kocdsbkt) << "not hashed";
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(d->kocdscon->koccncon, 2);
  EXPECT_EQ(koccagt(ctx)->koccalcn, d->kocdscon) << "remembered as the last connection";

  CacheRef all(3, KOC_CONNECTIONS_ALL);
  int handle = 0;
  all.rec.korfchdl = &handle;
  EXPECT_EQ(protect(ctx, [&] { get(all, 1); }), KOC_E_NOCONNECTION);
  EXPECT_EQ(all.rec.korfchdl, nullptr) << "the cached handle is cleared first";
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(koccngt(ctx, 9, 0), nullptr);
  koccn* c9 = koccngt(ctx, 9, 1);
  ASSERT_NE(c9, nullptr);
  EXPECT_EQ(koccagt(ctx)->koccacns.kgglknxt, &c9->koccnlst) << "new connections go first";
}

TEST_F(Cache, FreeingDescriptors) {
  CacheRef r(30);
  kocds* d = make(r);
  void* inst = hold(d);
  EXPECT_EQ(kocdsof(inst), d);
  EXPECT_EQ(kocdsci(ctx, inst), d);
  void* loose = kohaii(ctx, 108, 0, nullptr, tds.data(), nullptr, nullptr, nullptr, 0, KOHD_SESSION, "x",
                       KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kocdsof(loose), nullptr);
  EXPECT_EQ(protect(ctx, [&] { kocdsci(ctx, loose); }), KOC_E_NOTCACHED);
  kohfri(ctx, loose, 0, "x", nullptr, nullptr);

  // With a last argument of 0, kocdsfr respects pins, changes and locks; the later call with 1
  // frees the locked descriptor regardless.
  d->kocdspin = 1;
  kocdsfr(ctx, d, 0);
  EXPECT_EQ(get(r), d) << "a pinned descriptor is kept";
  d->kocdspin = 0;
  d->kocdsflg |= KOCDS_UPD;
  kocdsfr(ctx, d, 0);
  EXPECT_EQ(get(r), d) << "a dirty one is kept";
  d->kocdsflg = KOCDS_CURRENT | KOCDS_LCK;
  destroyed = 0;
  kocdsfr(ctx, d, 0);
  EXPECT_EQ(destroyed, 1) << "its instance goes";
  EXPECT_EQ(d->kocdsobj, nullptr);
  EXPECT_EQ(get(r), d) << "a locked one stays without its instance";
  kocdsfr(ctx, d, 1);
  EXPECT_EQ(get(r), nullptr);
  EXPECT_EQ(entries(), 0u);
  EXPECT_EQ(koccagt(ctx)->koccalru.kgglknxt, &koccagt(ctx)->koccalru);

  // A transient dirty descriptor is freed.
  CacheRef t(31, 0, KORFC_TRANSIENT);
  kocds* td = get(t, 1);
  td->kocdsflg |= KOCDS_TRN | KOCDS_NEW;
  kocsc* sc = kocscal(ctx, td, nullptr, nullptr);
  EXPECT_EQ(kocscal(ctx, td, nullptr, nullptr), sc);
  kochd* th = td->kocdshdl;
  // A transient descriptor is in no bucket, so a failed get() would prove nothing; the raised
  // incarnation of its handle is the evidence that it was freed.
  const uint32_t inc = th->kochdinc;
  kocdsfr(ctx, td, 0);
  EXPECT_EQ(th->kochdinc, inc + 1);
}

TEST_F(Cache, TypeRefsAndFilteredFree) {
  kocca* a = koccagt(ctx);
  // A type descriptor: typed by the type of all types.
  CacheRef type(40);
  kocds* td = make(type);
  // These three cover the cases the filters tell apart: td is typed by koccatyp, od by td's REF,
  // and sd, given no type REF, counts as its own type.
  hold(td, a->koccatyp);
  // An object of that type, and an object that is its own type.
  CacheRef obj(41);
  kocds* od = make(obj);
  hold(od, type.buf);
  CacheRef self(42);
  kocds* sd = make(self);
  void* si = hold(sd);

  korfc out = {};
  kocgtr(ctx, od->kocdsobj, &out, 0);
  EXPECT_EQ(korfpequ(out.korfcrfp, type.buf), 1);
  EXPECT_EQ(out.korfcflg, 0);
  uint8_t buf[KORFP_BUFFER];
  korfc copy = {};
  copy.korfcrfp = buf;
  kocgtr(ctx, si, &copy, 1);
  EXPECT_EQ(copy.korfcrfp, buf);
  EXPECT_EQ(korfpequ(buf, self.buf), 1) << "its own descriptor names a self-typed instance";
  void* loose = kohaii(ctx, 108, 0, nullptr, tds.data(), nullptr, nullptr, nullptr, 0, KOHD_SESSION, "x",
                       KOHAII_NOCONSTRUCT, nullptr, nullptr, nullptr, nullptr);
  kocgtr(ctx, loose, &copy, 1);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0, 2, 0, 0})) << "not cached: the empty REF";
  EXPECT_EQ(internal_code(ctx, [&] { kocgtr(ctx, nullptr, &copy, 0); }), KOC_E_ARGUMENT);

  // Each filter keeps what it names and frees the rest.
  kochtfc(ctx, od, KOCHT_KEEPTYPES);
  EXPECT_EQ(get(obj), nullptr) << "not a type descriptor";
  kochtfc(ctx, td, KOCHT_KEEPTYPES);
  EXPECT_EQ(get(type), td);
  kochtfc(ctx, sd, KOCHT_KEEPSELF);
  EXPECT_EQ(get(self), sd);
  kochtfc(ctx, sd, KOCHT_KEEPOTHERS);
  EXPECT_EQ(get(self), nullptr);
  CacheRef nex(43);
  kocds* nd = make(nex);
  hold(nd, a->koccatyp);
  // Its type would let KOCHT_KEEPTYPES keep it, as it kept td; KOCDS_NEX outweighs that.
  nd->kocdsflg |= KOCDS_NEX;
  kochtfc(ctx, nd, KOCHT_KEEPTYPES);
  EXPECT_EQ(get(nex), nullptr) << "an object that does not exist always goes";

  CacheRef more(44);
  hold(make(more), type.buf);
  kochtfr(ctx, a->koccaht);
  EXPECT_EQ(get(type), nullptr);
  EXPECT_EQ(get(more), nullptr);
  EXPECT_EQ(entries(), 0u);
  kohfri(ctx, loose, 0, "x", nullptr, nullptr);
}

// Stores the event code through the context, which shows that both reached the callback.
void on_event(void* c, uint32_t e, void*) { *static_cast<uint32_t*>(c) = e; }

TEST_F(Cache, EventsTypeCodeAndLoadContexts) {
  uint32_t seen = 0;
  kocscb(ctx, 5, &seen, on_event);
  const kocev& e = koccagt(ctx)->koccaevt[5];
  ASSERT_EQ(e.kocevcbk, on_event);
  e.kocevcbk(e.kocevctx, 5, nullptr);
  EXPECT_EQ(seen, 5u);
  EXPECT_EQ(internal_code(ctx, [&] { kocscb(ctx, 0, &seen, on_event); }), KOC_E_ARGUMENT);
  EXPECT_EQ(internal_code(ctx, [&] { kocscb(ctx, 9, &seen, on_event); }), KOC_E_ARGUMENT);

  kocstc(ctx, 108);
  EXPECT_EQ(kocgtc(ctx), 108);
  EXPECT_EQ(kocgtc(ctx), 0) << "read and cleared";
  kocssn(nullptr, nullptr);

  CacheRef a(50), b(51), c(52);
  kocls specs[2] = {};
  specs[0].koclsprf = a.buf;
  specs[1].koclsprf = b.buf;
  koclc lc = {};
  lc.koclcarr = specs;
  lc.koclccnt = 2;
  EXPECT_EQ(kocllgc(&lc, b.buf), &specs[1]);
  EXPECT_EQ(kocllgc(&lc, c.buf), nullptr);
}

}  // namespace

namespace {

// Memory refused while descriptors are made: the failing creation raises,
// and every descriptor made before it stays findable and counted.
TEST_F(Cache, RefusedMemoryLeavesTheTableWhole) {
  std::vector<CacheRef> refs;
  refs.reserve(4000);
  uint32_t made = 0;
  // The starting counts let the refusal strike at different sizes, from an empty cache to one past
  // the doubling at 513. made carries over, so a round whose count is already passed adds nothing
  // first.
  for (uint32_t prefill : {0u, 40u, 300u, 700u}) {
    while (made < prefill) {
      refs.emplace_back(made);
      ASSERT_NE(make(refs.back()), nullptr);
      made++;
    }
    // Refuses the very next client allocation. Creations served from memory already held still
    // succeed, so the loop goes on until one needs more.
    client.fail_at = client.allocs + 1;
    int32_t err = 0;
    while (err == 0 && made < 3900) {
      refs.emplace_back(made);
      err = protect(ctx, [&] { make(refs.back()); });
      if (err == 0) made++;
    }
    client.fail_at = 0;
    ASSERT_NE(err, 0) << "memory ran out at " << made;
    EXPECT_EQ(get(refs.back()), nullptr) << "the refused descriptor is not filed";
    refs.pop_back();
    EXPECT_EQ(entries(), made);
    for (auto& r : refs) ASSERT_NE(get(r), nullptr);
  }
}

}  // namespace
