// Objects and their data blocks pinned and loaded through the client's
// load callback, the out-of-memory warning, handles found by name, freed
// to the free list in instance mode, and the growth of an object's tables.
#include "kernel/libcache/owners_fixture.h"

namespace {

using libcachetest::OwnersTest;

int handle_loads = 0;
int32_t load_error = 0;

int handle_load(kgsmp* ctx, kglhd* hd, kglds*) {
  handle_loads++;
  if (load_error != 0) kgesec0(ctx, ctx->kgefac, load_error);
  hd->kglhdobj->kglobflg = KGLOB_EXS;
  hd->kglhdobj->kglobsta = 1;
  return 0;
}

class Objects : public OwnersTest {
 protected:
  void SetUp() override {
    OwnersTest::SetUp();
    handle_loads = 0;
    load_error = 0;
    for (auto& f : client.kglsflod) f = handle_load;
    update_client();
  }
  // A pin of the handle for the current session: a container state
  // object under the session, as the cache's pins are.
  void pin_of(kglpn& pn, kglhd* hd, uint16_t count = 0) {
    pn = kglpn{};
    kgssad(ctx, KOGS_PIN, &pn.kglpnpar.kgsspobj, session_word);
    pn.kglpnpar.kgsspobj.kgssoflg |= KGSSO_INIT;
    pn.kglpnhdl = hd;
    pn.kglpncnt = count;
  }
  int32_t pin(kglpn* pn, kglds* ds) {
    const int32_t rc = kerneltest::protect(ctx, [&] { kglobpn(ctx, pn, ds, 1); });
    kglfal(ctx);
    return rc;
  }
};

// A second pin of blocks that another pin holds raises their counts and
// counts a hit without loading again.
TEST_F(Objects, SecondPinOnlyRaisesCountsAndCountsAHit) {
  kglhd* hd = handle("PROC1");
  kglpn p1;
  pin_of(p1, hd);
  kglds d1{};
  d1.kgldsdmk = 0x5;
  ASSERT_EQ(pin(&p1, &d1), 0);
  EXPECT_EQ(handle_loads, 1);
  EXPECT_EQ(hd->kglhddmk, 0x5);
  EXPECT_EQ(hd->kglhdldc, 1u);
  kglob* ob = hd->kglhdobj;
  ASSERT_NE(ob, nullptr);
  EXPECT_EQ(ob->kglobdat[2]->kgldacnt, 1);
  EXPECT_EQ(ob->kglobmod, 0);
  kglpn p2;
  pin_of(p2, hd, 1);
  kglds d2{};
  d2.kgldsdmk = 0x5;
  ASSERT_EQ(pin(&p2, &d2), 0);
  EXPECT_EQ(handle_loads, 1);
  EXPECT_EQ(ob->kglobdat[2]->kgldacnt, 2);
  EXPECT_EQ(p2.kglpndmk, 0x5);
  const kglst& st = sg->kglsgsta[1];
  EXPECT_EQ(st.kglstpin, 2u);
  EXPECT_EQ(st.kglstpht, 1u);
}

// A reload request on a new pin loads a valid object again (a reload in
// the statistics); on an invalid object it loads nothing.
TEST_F(Objects, ReloadFlagReloadsAValidObjectOnly) {
  kglhd* hd = handle("PROC1");
  kglpn p1;
  pin_of(p1, hd);
  kglds d1{};
  d1.kgldsdmk = 0x1;
  ASSERT_EQ(pin(&p1, &d1), 0);
  kglpn p2;
  pin_of(p2, hd);
  kglds d2{};
  d2.kgldsdmk = 0x1;
  d2.kgldspfl = 0x1;
  ASSERT_EQ(pin(&p2, &d2), 0);
  EXPECT_EQ(handle_loads, 2);
  EXPECT_EQ(sg->kglsgsta[1].kglstrld, 1u);
  EXPECT_EQ(sg->kglsgsta[1].kglstpht, 0u);
  hd->kglhdobj->kglobsta = 5;
  kglpn p3;
  pin_of(p3, hd);
  kglds d3{};
  d3.kgldsdmk = 0x1;
  d3.kgldspfl = 0x1;
  ASSERT_EQ(pin(&p3, &d3), 0);
  EXPECT_EQ(handle_loads, 2);
  EXPECT_EQ(sg->kglsgsta[1].kglstpht, 1u);
}

// A non-existent object is never loaded: the wanted blocks become loaded.
TEST_F(Objects, NonExistentObjectIsNeverLoaded) {
  kglhd* hd = handle("GONE");
  kglpn p1;
  pin_of(p1, hd);
  kglds d1{};
  d1.kgldsdmk = 0x1;
  ASSERT_EQ(pin(&p1, &d1), 0);
  hd->kglhdobj->kglobflg = KGLOB_NEX;
  kglpn p2;
  pin_of(p2, hd);
  kglds d2{};
  d2.kgldsdmk = 0x9;
  ASSERT_EQ(pin(&p2, &d2), 0);
  EXPECT_EQ(handle_loads, 1);
  EXPECT_EQ(hd->kglhddmk, 0x9);
  EXPECT_EQ(hd->kglhdobj->kglobmod, 0);
}

// Without a load callback block 0 is made as a known non-existent object.
TEST_F(Objects, WithoutACallbackBlockZeroIsAnEmptyObject) {
  client.kglsflod[3] = nullptr;
  update_client();
  kglhd* hd = handle("TRG", 3);
  kglpn p1;
  pin_of(p1, hd);
  kglds d1{};
  d1.kgldsdmk = 0x1;
  ASSERT_EQ(pin(&p1, &d1), 0);
  EXPECT_EQ(hd->kglhdobj->kglobflg, KGLOB_NEX);
  EXPECT_EQ(hd->kglhdobj->kglobsta, 1);
  EXPECT_EQ(hd->kglhddmk, 0x1);
}

// The out-of-shared-memory warning names the object: a cursor by its text
// cut at 512 bytes (without its last byte when shorter), other objects as
// owner, ".", name, "@", link, a blank and the fourth part. The load lock
// goes and the error is raised again.
TEST_F(Objects, OutOfMemoryWarningNamesTheObject) {
  seen.levels[libcachetest::kClientEvent] = 10100;
  load_error = 4031;
  const std::string head = "\nWarning: out of shared memory loading library cache object [handle=";
  struct Case {
    int32_t ns;
    std::string obj, own, link, fourth, shown;
  };
  const std::string longtext(600, 'q');
  const Case cases[] = {
      {0, "select 1 from dual", "", "", "", "select 1 from dua"},
      {0, longtext, "", "", "", longtext.substr(0, 512)},
      {1, "EMP", "SCOTT", "REMOTE", "X", "SCOTT.EMP@REMOTE X\n"},
      {1, "DEPT", "", "", "", "DEPT \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obj.substr(0, 20));
    seen.out.clear();
    kglhd* hd = handle(c.obj, c.ns, c.own, c.link, c.fourth);
    kglpn p;
  pin_of(p, hd);
    kglds d{};
    d.kgldsdmk = 0x1;
    EXPECT_EQ(pin(&p, &d), 4031);
    char addr[40];
    snprintf(addr, sizeof addr, "%lx] ", reinterpret_cast<unsigned long>(hd));
    EXPECT_EQ(seen.out, head + addr + c.shown + "\n");
    EXPECT_EQ(hd->kglhdobj->kglobmod, 0);
    EXPECT_EQ(hd->kglhddmk, 0);
  }
}

// With the host's latches a load runs with the child latch released and
// under the load-lock latch's load lock; block 0's heap ends marked
// complete and every latch taken is given back.
TEST_F(Objects, LoadUnderHostLatches) {
  host_latches();
  kglhd* hd = handle("PROC1");
  seen_calls.clear();
  kglpn p1;
  pin_of(p1, hd);
  kglds d1{};
  d1.kgldsdmk = 0x3;
  ASSERT_EQ(pin(&p1, &d1), 0);
  EXPECT_EQ(handle_loads, 1);
  EXPECT_EQ(hd->kglhdobj->kglobdat[0]->kgldahds->kghdsrec, KGHDS_SHARED);
  size_t load_latch_gets = 0;
  for (const auto& c : seen_calls) load_latch_gets += c.op == "get" && c.latch == static_cast<void*>(load_latch);
  EXPECT_EQ(load_latch_gets, 2u);
  EXPECT_EQ(count("get"), count("free"));
  EXPECT_EQ(kgllatheld(ctx, hd->kglhdlat), 0);
}

// Freeing an object gives back its blocks, its heap and its descriptor
// chunk; the idle handle is then freed to its pool.
TEST_F(Objects, ObjectFreeAndHandleFree) {
  kglhd* hd = handle("PROC1");
  kglpn p1;
  pin_of(p1, hd);
  kglds d1{};
  d1.kgldsdmk = 0x7;
  ASSERT_EQ(pin(&p1, &d1), 0);
  kglob* ob = hd->kglhdobj;
  ASSERT_NE(ob, nullptr);
  kghds* heap2 = ob->kglobdat[2]->kgldahds;
  ASSERT_NE(heap2, nullptr);
  void* data = kghalf(ctx, heap2, 100, 1, nullptr, "client data");
  ASSERT_NE(data, nullptr);
  EXPECT_NE(heap2->kghdsfst, nullptr);
  kghds* heap0 = ob->kglobdat[0]->kgldahds;
  ASSERT_EQ(raised([&] { kglobfr(ctx, ob, 0, 0); }), 0);
  EXPECT_EQ(heap2->kghdsfst, nullptr);
  EXPECT_EQ(hd->kglhddmk, 0);
  EXPECT_EQ(hd->kglhdlmk, 0);
  EXPECT_EQ(hd->kglhdobj, ob);
  ASSERT_EQ(raised([&] { kglobf0(ctx, ob, 0); }), 0);
  EXPECT_EQ(hd->kglhdobj, nullptr);
  EXPECT_EQ(heap0->kghdsfst, nullptr);
  EXPECT_EQ(kgllcp(sg, 0, 1)->kgllcopr, 0);
  // The next object of the latch reuses the descriptor.
  kglob* again = nullptr;
  ASSERT_EQ(raised([&] { again = kglobal(ctx, hd); }), 0);
  EXPECT_EQ(again->kglobdat[0]->kgldahds, heap0);
  ASSERT_EQ(raised([&] { kglobf0(ctx, again, 0); }), 0);
  const uint32_t before = sg->kglsghts->kglhtcnt;
  int freed = -1;
  ASSERT_EQ(raised([&] { freed = kglhdda(ctx, nullptr, hd, 0); }), 0);
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, before - 1);
  kglnm nm = name("PROC1");
  kglhd* gone = hd;
  ASSERT_EQ(raised([&] { gone = kglhdgn(ctx, &nm, 1, 0, 1, 0, 0); }), 0);
  kglfal(ctx);
  EXPECT_EQ(gone, nullptr);
}

// Purging an object that is being created is refused.
TEST_F(Objects, PurgeOfAnObjectBeingCreatedIsRefused) {
  kglhd* hd = handle("NEW");
  kglob* ob = nullptr;
  ASSERT_EQ(raised([&] { ob = kglobal(ctx, hd); }), 0);
  ob->kglobflg = KGLOB_CRT;
  EXPECT_EQ(raised([&] { kglobpg(ctx, ob); }), KGL_E_PURGECRT);
  ob->kglobflg = 0;
  ASSERT_EQ(raised([&] { kglobpg(ctx, ob); }), 0);
}

// A private handle lives in the call heap with its object and blocks;
// loading runs the callback with no latch and no load lock.
TEST_F(Objects, PrivateHandleAndObject) {
  kglnm nm = name("select * from emp");
  kglhd* hd = nullptr;
  ASSERT_EQ(raised([&] { hd = kglhdac(ctx, &nm, 0, nullptr, 0); }), 0);
  ASSERT_NE(hd, nullptr);
  EXPECT_EQ(hd->kglhdflg, KGLHD_CGA | KGLHD_RON);
  EXPECT_EQ(hd->kglhdnam->kglnaobl, nm.kglnmobl);
  hd->kglhdpmd = 3;
  kglpn p;
  pin_of(p, hd);
  kglds d{};
  d.kgldsdmk = 0x3;
  ASSERT_EQ(kerneltest::protect(ctx, [&] { kglobpc(ctx, &p, &d, 1); }), 0);
  EXPECT_EQ(handle_loads, 1);
  kglob* ob = hd->kglhdobj;
  ASSERT_NE(ob, nullptr);
  EXPECT_EQ(ob->kglobdat[0]->kgldaflg, KGLDA_PRIVATE);
  EXPECT_EQ(ob->kglobdat[1]->kgldaflg, KGLDA_PRIVATE);
  EXPECT_EQ(ob->kglobdat[0]->kgldahds->kghdsprt, call.heap);
  EXPECT_EQ(hd->kglhddmk, 0x3);
  EXPECT_EQ(ob->kglobmod, 0);
  // A private lock: mode N, outside the handle's lists.
  kgllk* lk = nullptr;
  ASSERT_EQ(raised([&] { lk = kgllkac(ctx, hd); }), 0);
  EXPECT_EQ(lk->kgllkmod, 1);
  EXPECT_EQ(lk->kgllkflg, 0x10);
  EXPECT_EQ(hd->kglhdlmd, 1);
  EXPECT_EQ(hd->kglhdlow.kgglknxt, &hd->kglhdlow);
}

class Handles : public OwnersTest {};

// Breaking null locks moves them, from the back, to the broken-lock list;
// with the only-marked flag just those marked for break on call back.
TEST_F(Handles, BreakOfNullLocks) {
  kglhd* hd = handle("EMP");
  kgllk* n1 = nullptr;
  kgllk* n2 = nullptr;
  kgllk* s = nullptr;
  ASSERT_EQ(lock(hd, 1, &n1), 0);
  ASSERT_EQ(lock(hd, 1, &n2), 0);
  ASSERT_EQ(lock(hd, 2, &s), 0);
  n2->kgllkflg |= 0x2;
  ASSERT_EQ(raised([&] { kglhdbr(ctx, hd, 1, 0); }), 0);
  EXPECT_EQ(n2->kgllkflg & 0x1, 0x1);
  EXPECT_EQ(n1->kgllkflg & 0x1, 0);
  EXPECT_EQ(hd->kglhdltm.kgglknxt, &n2->kgllklnk);
  EXPECT_EQ(hd->kglhdlmd, 2);
  ASSERT_EQ(raised([&] { kglhdcb(ctx, hd); }), 0);
  EXPECT_EQ(n1->kgllkflg & 0x2, 0x2);
  EXPECT_EQ(s->kgllkflg & 0x2, 0);
  ASSERT_EQ(raised([&] { kglhdbr(ctx, hd, 0, 0); }), 0);
  EXPECT_EQ(n1->kgllkflg & 0x1, 0x1);
  // Releasing a broken lock takes it off the broken-lock list.
  EXPECT_EQ(kgllkdl(ctx, n2, 1), 1);
  EXPECT_EQ(kgllkdl(ctx, n1, 1), 1);
  EXPECT_EQ(hd->kglhdltm.kgglknxt, &hd->kglhdltm);
  EXPECT_EQ(hd->kglhdlmd, 2);
  EXPECT_EQ(kgllkdl(ctx, s, 1), 1);
  EXPECT_EQ(hd->kglhdlmd, 0);
}

// With the host's latch operations every operation checks its latch.
TEST_F(Handles, LatchChecks) {
  host_latches();
  kglhd* hd = handle("EMP");
  kgllk* lk = nullptr;
  EXPECT_EQ(raised([&] { lk = kgllkal(ctx, hd, 1, session_word, 0, 0); }), KGL_E_NOLATCH);
  EXPECT_EQ(text_item(3), "kgllkal");
  EXPECT_EQ(raised([&] { kglhdbr(ctx, hd, 0, 0); }), KGL_E_NOLATCH);
  EXPECT_EQ(raised([&] { kglobal(ctx, hd); }), KGL_E_NOLATCH);
  ASSERT_EQ(lock(hd, 1, &lk), 0);
  EXPECT_EQ(kgllkdl(ctx, lk, 1), 1);
  // Under its latch an object's heap is marked complete unless the handle
  // is pinned exclusive.
  kgllatget(ctx, hd->kglhdlat, &shared->kgl2l01);
  kglob* ob = nullptr;
  ASSERT_EQ(raised([&] { ob = kglobal(ctx, hd); }), 0);
  EXPECT_EQ(ob->kglobdat[0]->kgldahds->kghdsrec, KGHDS_SHARED);
  ASSERT_EQ(raised([&] { kglobf0(ctx, ob, 0); }), 0);
  hd->kglhdpmd = 3;
  ASSERT_EQ(raised([&] { ob = kglobal(ctx, hd); }), 0);
  EXPECT_EQ(ob->kglobdat[0]->kgldahds->kghdsrec, 0);
  ASSERT_EQ(raised([&] { kglobf0(ctx, ob, 0); }), 0);
  hd->kglhdpmd = 0;
  kgllatfre(ctx, hd->kglhdlat);
}

// Names that differ only in the link owner find one handle; a look-only
// get of a missing name changes no statistics.
TEST_F(Handles, LinkOwnerIsNotPartOfTheName) {
  kglnm n1 = name("EMP", "SCOTT", "LNK", "", "ALPHA");
  kglnm n2 = name("EMP", "SCOTT", "LNK", "", "BETA");
  kglhd* h1 = nullptr;
  kglhd* h2 = nullptr;
  ASSERT_EQ(raised([&] { h1 = kglhdgn(ctx, &n1, 1, 0, 3, 0, 0); }), 0);
  kglfal(ctx);
  ASSERT_EQ(raised([&] { h2 = kglhdgn(ctx, &n2, 1, 0, 3, 0, 0); }), 0);
  kglfal(ctx);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, 1u);
  EXPECT_EQ(sg->kglsgsta[1].kglstget, 2u);
  EXPECT_EQ(sg->kglsgsta[1].kglstght, 1u);
  kglnm missing = name("NOPE", "SCOTT");
  kglhd* h3 = h1;
  ASSERT_EQ(raised([&] { h3 = kglhdgn(ctx, &missing, 1, 0, 1, 0, 0); }), 0);
  kglfal(ctx);
  EXPECT_EQ(h3, nullptr);
  EXPECT_EQ(sg->kglsgsta[1].kglstget, 2u);
  EXPECT_EQ(sg->kglsgsta[1].kglstght, 1u);
  EXPECT_EQ(sg->kglsghts->kglhtcnt, 1u);
}

// A cursor name of 2000 bytes is found again by the same name and not by a
// name that differs in its last byte.
TEST_F(Handles, LongCursorNameIsFoundAgain) {
  std::string text(2000, 'c');
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 26);
  kglhd* h1 = handle(text, 0);
  ASSERT_NE(h1, nullptr);
  uint8_t back[2000];
  EXPECT_EQ(kglnao(ctx, h1->kglhdnam, back, sizeof back), 2000u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 2000), text);
  EXPECT_EQ(handle(text, 0), h1);
  std::string other = text;
  other.back() = '!';
  EXPECT_NE(handle(other, 0), h1);
}

// A cursor name of 2000 bytes in a handle chunk that comes back at its
// minimum keeps 512 bytes in the handle and the rest in pieces, and is
// found again. The shared heap is swapped for one whose only free chunk
// that fits is one of the minimum size.
TEST_F(Handles, LongCursorNameInAMinimumChunk) {
  kerneltest::HeapMem small{1};
  kghds* heap = small.get();
  kghini(ctx, heap, 4096, ctx->kgsmpg, KGSMV_NONE, KGSMV_NONE, KGSMV_NONE, 1, nullptr, nullptr, 0, "small");
  kghds* const saved = shared->kgsmsg;
  shared->kgsmsg = heap;
  const size_t size = KGLHD_NAMED(2000);
  const size_t least = size - 2000 + 512;
  // The spot at the top of an extent, everything below it taken.
  void* spot = nullptr;
  void* below = nullptr;
  int32_t got = 0;
  kghalo(ctx, heap, least + sizeof(kghrc) - sizeof(kghfc), KGH_MINISSIZE, &got, &spot, KGH_FREEABLE, nullptr, "spot");
  kghalo(ctx, heap, 1u << 20, 16, &got, &below, KGH_FREEABLE, nullptr, "below");
  kghfrf(ctx, heap, spot, "spot");
  std::string text(2000, ' ');
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 26);
  kglhd* hd = handle(text, 0);
  ASSERT_NE(hd, nullptr);
  // The same chunk, behind the longer header of a recreatable chunk.
  EXPECT_EQ(reinterpret_cast<char*>(hd), static_cast<char*>(spot) - sizeof(kghfc) + sizeof(kghrc));
  kglna* na = hd->kglhdnam;
  EXPECT_EQ(na->kglnaobl, 512u);
  uint32_t rest = 0;
  int pieces = 0;
  for (const kglnp* p = na->kglnannp; p != nullptr; p = p->kglnpnxt) {
    EXPECT_TRUE(p->kglnplen >= 512 || p->kglnpnxt == nullptr);
    rest += p->kglnplen;
    pieces++;
  }
  EXPECT_GE(pieces, 1);
  EXPECT_EQ(rest, 2000u - 512u);
  uint8_t back[2000];
  EXPECT_EQ(kglnao(ctx, na, back, sizeof back), 2000u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 2000), text);
  EXPECT_EQ(handle(text, 0), hd);
  std::string other = text;
  other[1999] = '!';
  EXPECT_NE(handle(other, 0), hd);
  shared->kgsmsg = saved;
}

// In instance mode a freed handle goes on its latch's free list and comes
// off it when it is locked again.
TEST_F(Handles, InstanceModeFreeListReuse) {
  kglhd* hd = handle("EMP");
  shared->kgsfmi = 1;
  int freed = -1;
  ASSERT_EQ(raised([&] { freed = kglhdda(ctx, nullptr, hd, 0); }), 0);
  EXPECT_EQ(freed, 0);
  EXPECT_NE(hd->kglhdflg & KGLHD_FRE, 0u);
  EXPECT_EQ(sg->kglsgnem[0], 1);
  EXPECT_EQ(sg->kglsgfre[0].kgglknxt, &hd->kglhdfre);
  // Still in the table: the same name finds it.
  EXPECT_EQ(handle("EMP"), hd);
  kghpir(ctx, kgsshp(ctx), hd, KGHPIR_UNPINSTATE);
  kghupr(ctx, kgsshp(ctx), hd, kgllatp(ctx, 0));
  kgllk* lk = nullptr;
  ASSERT_EQ(lock(hd, 1, &lk), 0);
  EXPECT_EQ(hd->kglhdflg & KGLHD_FRE, 0u);
  EXPECT_EQ(sg->kglsgfre[0].kgglknxt, &sg->kglsgfre[0]);
  EXPECT_EQ(hd->kglhdlmd, 1);
  EXPECT_EQ(kgllkdl(ctx, lk, 1), 1);
}

// Tables grow by blocks of 16 entries with a block-pointer array that
// doubles from 4.
TEST_F(Handles, TableGrowth) {
  kglhd* hd = handle("PKG");
  kglob* ob = nullptr;
  ASSERT_EQ(raised([&] { ob = kglobal(ctx, hd); }), 0);
  kgltb tb{};
  ASSERT_EQ(raised([&] { kgltba(ctx, ob, &tb, 41, 1, kgllatp(ctx, 0)); }), 0);
  EXPECT_EQ(tb.kgltbsiz, 48);
  EXPECT_EQ(tb.kgltbtsz, 4);
  for (int i = 0; i < 3; i++) EXPECT_NE(tb.kgltbtab[i], nullptr);
  EXPECT_EQ(tb.kgltbtab[3], nullptr);
  ASSERT_EQ(raised([&] { kgltba(ctx, ob, &tb, 70, 1, kgllatp(ctx, 0)); }), 0);
  EXPECT_EQ(tb.kgltbsiz, 80);
  EXPECT_EQ(tb.kgltbtsz, 8);
  for (int i = 0; i < 5; i++) EXPECT_NE(tb.kgltbtab[i], nullptr);
  // A wrong latch word, and a private table without X pin or load lock.
  EXPECT_EQ(raised([&] { kgltba(ctx, ob, &tb, 90, 1, nullptr); }), KGL_E_TABLATCH);
  EXPECT_EQ(raised([&] { kgltba(ctx, ob, &tb, 90, 0, nullptr); }), KGL_E_PRIVTABLE);
}

// Children are anonymous handles referenced from the child table.
TEST_F(Handles, ChildHandlesAreReferencedFromTheTable) {
  kglhd* hd = handle("PKG");
  kglob* ob = nullptr;
  ASSERT_EQ(raised([&] { ob = kglobal(ctx, hd); }), 0);
  uint32_t pos = 0;
  kglhd* ch = nullptr;
  ASSERT_EQ(raised([&] { ch = kglhdgc(ctx, ob, &pos, nullptr, 1, 0, 1); }), 0);
  kglfal(ctx);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->kglhdnam, nullptr);
  EXPECT_NE(ch->kglhdref.kgglknxt, &ch->kglhdref);
  EXPECT_EQ(sg->kglsgano[0].kgglknxt, &ch->kglhdlnk);
  kglhd* again = nullptr;
  ASSERT_EQ(raised([&] { again = kglhdgc(ctx, ob, &pos, nullptr, 1, 0, 0); }), 0);
  kglfal(ctx);
  EXPECT_EQ(again, ch);
  // A name for an empty slot is refused.
  uint32_t next = 1;
  kglnm nm = name("X");
  EXPECT_EQ(raised([&] { kglhdgc(ctx, ob, &next, &nm, 1, 0, 0); }), KGL_E_CHILDNAME);
  kglfal(ctx);
}

}  // namespace
