// The LOB and file calls: the checks that end a call before any round
// trip, the connection without a host extension, the locator calls, and
// round trips to the stand-in server with their results.
#include "callif/lobs/lob_calls.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "callif/callif_fixture.h"
#include "callif/lobs/lob_test_locators.h"
#include "callif/objects/object_calls_fixture.h"
#include "callif/server/server.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/host/host_context.h"

namespace lobcalls {
namespace {

using namespace lobtest;

TEST(LobCalls, OwnChecksComeBeforeAnyRoundTrip) {
  Unattached u;
  Loc blob = Loc::lob(BLOB), clob = Loc::lob(CLOB, 1), nclob = Loc::lob(NCLOB, 2);
  Loc file = Loc::file("DIR", "a.txt");
  Loc buffered = Loc::lob(BLOB);
  buffered.b[6] = KOLL_F3_BUFFERING;
  uint32_t amount = 10;
  kpdSvc *s = u.svc;
  kpdErr *er = u.e.err;
  struct Case {
    const char *what;
    std::function<int32_t()> call;
    int32_t error;
  } cases[] = {
      {"copy, source offset 0", [&] { return kpulfcp(s, er, blob.p(), blob.p(), 10, 1, 0); }, KPUL_E_ARGUMENT},
      {"copy, destination offset 0", [&] { return kpulfcp(s, er, blob.p(), blob.p(), 10, 0, 1); }, KPUL_E_ARGUMENT},
      {"copy, CLOB of form 1 into an NCLOB", [&] { return kpulfcp(s, er, nclob.p(), clob.p(), 10, 1, 1); },
       KPUL_E_FORMS},
      {"copy, CLOB into a BLOB: the forms first", [&] { return kpulfcp(s, er, blob.p(), clob.p(), 10, 1, 1); },
       KPUL_E_FORMS},
      {"copy, buffered source", [&] { return kpulfcp(s, er, blob.p(), buffered.p(), 10, 1, 1); }, KPUL_E_BUFFERING},
      {"append, CLOB to a BLOB: the types first", [&] { return kpulfap(s, er, blob.p(), clob.p()); }, KPUL_E_TYPES},
      {"append, CLOB to an NCLOB", [&] { return kpulfap(s, er, nclob.p(), clob.p()); }, KPUL_E_FORMS},
      {"append, buffered destination", [&] { return kpulfap(s, er, buffered.p(), blob.p()); }, KPUL_E_BUFFERING},
      {"erase, offset 0", [&] { return kpulfer(s, er, blob.p(), &amount, 0); }, KPUL_E_ARGUMENT},
      {"erase, buffered", [&] { return kpulfer(s, er, buffered.p(), &amount, 1); }, KPUL_E_BUFFERING},
      {"trim, buffered", [&] { return kpulftr(s, er, buffered.p(), 5); }, KPUL_E_BUFFERING},
      {"length, buffered", [&] { return kpulfln(s, er, buffered.p(), &amount); }, KPUL_E_BUFFERING},
      {"open file, mode 0", [&] { return kpulfopn(s, er, file.p(), 0); }, KPUL_E_FILEMODE},
      {"open file, mode 2", [&] { return kpulfopn(s, er, file.p(), 2); }, KPUL_E_FILEMODE},
      {"load, LOB source", [&] { return kpulf2l(s, er, blob.p(), clob.p(), 10, 1, 1); }, KPUL_E_LOCATOR},
      {"load, file destination", [&] { return kpulf2l(s, er, file.p(), file.p(), 10, 1, 1); }, KPUL_E_LOCATOR},
      {"load, source offset 0", [&] { return kpulf2l(s, er, blob.p(), file.p(), 10, 1, 0); }, KPUL_E_ARGUMENT},
  };
  for (const Case &c : cases) {
    const int32_t got = c.call();
    EXPECT_EQ(KPU_ERROR, got) << c.what;
    EXPECT_EQ(c.error, u.e.error()) << c.what;
  }
  // Nothing was handed to a connection: no call is in progress.
  EXPECT_EQ(0, u.ext->hx1nblk.hstnbfc);
}

TEST(LobCalls, HandleAndLocatorChecks) {
  Unattached u;
  Loc blob = Loc::lob(BLOB);
  Loc fresh;
  put16(fresh.b, KOLL_LOB_SIZE - 2);  // sized, never initialised
  Loc nosize = Loc::lob(BLOB);
  put16(nosize.b, 0);
  uint32_t n = 0;
  kpdErr *er = u.e.err;
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulfln(nullptr, er, blob.p(), &n));
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulfln(u.svc, nullptr, blob.p(), &n));
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulfln(reinterpret_cast<kpdSvc *>(u.srv), er, blob.p(), &n));
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulfln(u.svc, er, nullptr, &n));
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulfcp(u.svc, er, blob.p(), nullptr, 1, 1, 1));
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulfiop(u.svc, er, nullptr, nullptr));
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulfln(u.svc, er, fresh.p(), &n));
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulfln(u.svc, er, nosize.p(), &n));
  // The file calls want a file locator.
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulfcls(u.svc, er, blob.p()));
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulfopn(u.svc, er, blob.p(), 1));
  // None of these recorded anything.
  EXPECT_EQ(-77, u.e.error());
  // An empty LOB locator: 22275 before the guards.
  Loc empty = Loc::lob(CLOB);
  empty.b[5] |= KOLL_F2_EMPTY;
  EXPECT_EQ(KPU_ERROR, kpulftr(u.svc, er, empty.p(), 1));
  EXPECT_EQ(KPUL_E_LOCATOR, u.e.error());
}

// A connection without its host extension answers 1041 for every call,
// stored in the connection's status: nothing reaches through the missing
// extension.
TEST(LobCalls, ConnectionWithoutHostExtension) {
  Unattached u;
  u.srv->Hst_kpdSrv.hstflg &= ~static_cast<uint32_t>(HST_HANDLE);
  u.srv->Hst_kpdSrv.hsteun.hstext = nullptr;
  Loc blob = Loc::lob(BLOB), file = Loc::file("DIR", "a");
  uint32_t n = 5;
  int32_t flag = 0;
  const int32_t got[] = {
      kpulfcp(u.svc, u.e.err, blob.p(), blob.p(), 1, 1, 1),
      kpulfer(u.svc, u.e.err, blob.p(), &n, 1),
      kpulfap(u.svc, u.e.err, blob.p(), blob.p()),
      kpulftr(u.svc, u.e.err, blob.p(), 1),
      kpulfln(u.svc, u.e.err, blob.p(), &n),
      kpulpgsz(u.svc, u.e.err, blob.p(), &n),
      kpulf2l(u.svc, u.e.err, blob.p(), file.p(), 1, 1, 1),
      kpulfopn(u.svc, u.e.err, file.p(), 1),
      kpulfcls(u.svc, u.e.err, file.p()),
      kpulfiop(u.svc, u.e.err, file.p(), &flag),
      kpulfexst(u.svc, u.e.err, file.p(), &flag),
      kpulfcal(u.svc, u.e.err),
  };
  for (size_t i = 0; i < sizeof got / sizeof got[0]; i++) EXPECT_EQ(KPU_E_NOHOSTEXT, got[i]) << i;
  EXPECT_EQ(KPU_E_NOHOSTEXT, u.srv->Hst_kpdSrv.hstoer.oerrcd);
  EXPECT_EQ(-77, u.e.error());
  EXPECT_EQ(5u, n);
}

TEST(LobLocatorCalls, EqualityAndInitialisation) {
  Env e;
  Loc a = Loc::lob(BLOB), b = Loc::lob(BLOB), f = Loc::file("DIR", "a");
  int32_t eq = 7;
  EXPECT_EQ(0, kpulequ(e.env, a.p(), a.p(), &eq));
  EXPECT_EQ(1, eq);
  EXPECT_EQ(0, kpulequ(e.env, a.p(), b.p(), &eq));
  EXPECT_EQ(1, eq);
  b.b[20] = 9;
  EXPECT_EQ(0, kpulequ(e.env, a.p(), b.p(), &eq));
  EXPECT_EQ(0, eq);
  eq = 7;
  EXPECT_EQ(0, kpulequ(e.env, a.p(), f.p(), &eq));
  EXPECT_EQ(0, eq);
  eq = 7;
  EXPECT_EQ(0, kpulequ(e.env, a.p(), nullptr, &eq));
  EXPECT_EQ(0, eq);
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulequ(reinterpret_cast<kpdEnv *>(e.err), a.p(), a.p(), &eq));
  // A freshly allocated locator descriptor is not initialised.
  auto *fresh = e.desc<kollloc>(KPU_DTYPE_LOB);
  int32_t ini = 7;
  EXPECT_EQ(0, kpuliini(e.env, e.err, fresh, &ini));
  EXPECT_EQ(0, ini);
  EXPECT_EQ(0, kpuliini(e.env, e.err, a.p(), &ini));
  EXPECT_EQ(1, ini);
  EXPECT_EQ(KPU_INVALID_HANDLE, kpuliini(e.env, e.err, nullptr, &ini));
  kpufdesc(fresh, KPU_DTYPE_LOB);
}

TEST(LobLocatorCalls, CharacterSetIdAndForm) {
  Env e;
  Loc blob = Loc::lob(BLOB), clob = Loc::lob(CLOB, 1, 871), nclob = Loc::lob(NCLOB, 2, 2000),
      file = Loc::file("D", "n");
  struct Case {
    Loc *loc;
    uint16_t csid;
    uint8_t form;
  } cases[] = {{&blob, 0, 0}, {&clob, 871, 1}, {&nclob, 2000, 2}, {&file, 0, 0}};
  for (const Case &c : cases) {
    uint16_t id = 77;
    uint8_t form = 77;
    EXPECT_EQ(0, kpulgcid(e.env, e.err, c.loc->p(), &id));
    EXPECT_EQ(c.csid, id);
    EXPECT_EQ(0, kpulgform(e.env, e.err, c.loc->p(), &form));
    EXPECT_EQ(c.form, form);
  }
  EXPECT_EQ(KPU_ERROR, kpulgcid(e.env, e.err, clob.p(), nullptr));
  EXPECT_EQ(KPUL_E_ARGUMENT, e.error());
  EXPECT_EQ(KPU_ERROR, kpulgform(e.env, e.err, clob.p(), nullptr));
  EXPECT_EQ(KPUL_E_ARGUMENT, e.error());
}

TEST(LobLocatorCalls, FileNames) {
  Env e;
  Loc f = Loc::file("MYDIR", "data.bin");
  char alias[32], name[32];
  memset(alias, 'x', sizeof alias);
  memset(name, 'x', sizeof name);
  // An alias room one byte short: fails, nothing written.
  uint16_t al = 4, nl = sizeof name;
  EXPECT_EQ(KPU_ERROR, kpulgnm(e.env, e.err, f.p(), alias, &al, name, &nl));
  EXPECT_EQ(KPUL_E_ARGUMENT, e.error());
  EXPECT_EQ(4, al);
  EXPECT_EQ(sizeof name, nl);
  EXPECT_EQ(std::string(32, 'x'), std::string(alias, 32));
  EXPECT_EQ(std::string(32, 'x'), std::string(name, 32));
  // The name room too.
  al = sizeof alias;
  nl = 7;
  EXPECT_EQ(KPU_ERROR, kpulgnm(e.env, e.err, f.p(), alias, &al, name, &nl));
  EXPECT_EQ(std::string(32, 'x'), std::string(alias, 32));
  // Exact rooms.
  al = 5;
  nl = 8;
  EXPECT_EQ(0, kpulgnm(e.env, e.err, f.p(), alias, &al, name, &nl));
  EXPECT_EQ("MYDIR", std::string(alias, al));
  EXPECT_EQ("data.bin", std::string(name, nl));
  // A LOB locator is no file locator.
  Loc blob = Loc::lob(BLOB);
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulgnm(e.env, e.err, blob.p(), alias, &al, name, &nl));
}

// Naming a file runs in an environment without and with an object
// environment: the object layer's errors reach the error handle by number
// in the first, moved with their text in the second. Runs body in both,
// with what kpulgnm reports there for a room too small.
void in_both_envs(const std::function<void(Env &, int32_t short_room)> &body) {
  {
    SCOPED_TRACE("no object environment");
    Env e;
    body(e, KPUL_E_ARGUMENT);
  }
  {
    SCOPED_TRACE("object environment");
    callif::ObjEnv e;
    body(e, KOL_E_ARGUMENT);
  }
}

// The names a file locator holds, read back through kpulgnm.
std::pair<std::string, std::string> names_of(Env &e, const kollloc *loc) {
  char alias[KOLL_NAMES_MAX], name[KOLL_NAMES_MAX];
  uint16_t al = sizeof alias, nl = sizeof name;
  if (kpulgnm(e.env, e.err, loc, alias, &al, name, &nl) != 0) return {"(failed)", std::to_string(e.error())};
  return {std::string(alias, al), std::string(name, nl)};
}

TEST(LobLocatorCalls, SetFileNameInADescriptor) {
  in_both_envs([](Env &e, int32_t short_room) {
    // A file locator descriptor lives in the environment's heap: the names
    // are written where it is (AddressSanitizer watches its 532 bytes).
    auto *fresh = e.desc<kollloc>(KPU_DTYPE_FILE);
    ASSERT_NE(nullptr, fresh);
    kollloc *d = fresh;
    ASSERT_EQ(0, kpulsnm(e.env, e.err, &d, "MYDIR", 5, "data.bin", 8));
    EXPECT_EQ(fresh, d) << "the locator keeps its place";
    EXPECT_EQ(20u + 5 + 8, kollgsz(d));
    EXPECT_EQ(BFILE, d[4]);
    EXPECT_EQ(KOLL_F2_INIT, d[5]);
    EXPECT_EQ(std::make_pair(std::string("MYDIR"), std::string("data.bin")), names_of(e, d));
    int32_t ini = 0;
    EXPECT_EQ(0, kpuliini(e.env, e.err, d, &ini));
    EXPECT_EQ(1, ini);
    // Rooms: exact ones, then one byte short for the alias and the name.
    char alias[8], name[8];
    uint16_t al = 5, nl = 8;
    EXPECT_EQ(0, kpulgnm(e.env, e.err, d, alias, &al, name, &nl));
    struct Room {
      uint16_t al, nl;
    } rooms[] = {{4, 8}, {5, 7}};
    for (const Room &r : rooms) {
      al = r.al;
      nl = r.nl;
      memset(alias, 'x', sizeof alias);
      memset(name, 'x', sizeof name);
      EXPECT_EQ(KPU_ERROR, kpulgnm(e.env, e.err, d, alias, &al, name, &nl));
      EXPECT_EQ(short_room, e.error());
      EXPECT_EQ(r.al, al);
      EXPECT_EQ(r.nl, nl);
      EXPECT_EQ(std::string(8, 'x'), std::string(alias, 8));
      EXPECT_EQ(std::string(8, 'x'), std::string(name, 8));
    }
    // A second naming with longer names, then the longest pair a file
    // locator holds (its last byte is the locator's 530th).
    const std::string dir(40, 'D'), file(300, 'f');
    ASSERT_EQ(0, kpulsnm(e.env, e.err, &d, dir.data(), 40, file.data(), 300));
    EXPECT_EQ(std::make_pair(dir, file), names_of(e, d));
    EXPECT_EQ(20u + 40 + 300, kollgsz(d));
    const std::string longest(KOLL_NAMES_MAX - 1, 'n');
    ASSERT_EQ(0, kpulsnm(e.env, e.err, &d, "A", 1, longest.data(), static_cast<uint16_t>(longest.size())));
    EXPECT_EQ(KOLL_FILE_SIZE, kollgsz(d));
    EXPECT_EQ(std::make_pair(std::string("A"), longest), names_of(e, d));
    // One byte more does not fit: 21560, the locator as it was.
    std::vector<uint8_t> before(d, d + KOLL_FILE_SIZE);
    EXPECT_EQ(KPU_ERROR, kpulsnm(e.env, e.err, &d, "AB", 2, longest.data(), static_cast<uint16_t>(longest.size())));
    EXPECT_EQ(KOL_E_ARGUMENT, e.error());
    EXPECT_EQ(before, std::vector<uint8_t>(d, d + KOLL_FILE_SIZE));
    // The same names twice give equal locators.
    auto *other = e.desc<kollloc>(KPU_DTYPE_FILE);
    kollloc *o = other;
    ASSERT_EQ(0, kpulsnm(e.env, e.err, &o, "A", 1, longest.data(), static_cast<uint16_t>(longest.size())));
    int32_t equal = 0;
    EXPECT_EQ(0, kpulequ(e.env, d, o, &equal));
    EXPECT_EQ(1, equal);
    EXPECT_EQ(0, kpufdesc(other, KPU_DTYPE_FILE));
    EXPECT_EQ(0, kpufdesc(fresh, KPU_DTYPE_FILE));
    // The descriptor's bytes lie inside a heap extent, where a stray read
    // or write goes unseen: the same in a block of the caller's of exactly
    // 530 bytes, whose neighbours AddressSanitizer guards.
    std::vector<uint8_t> own(KOLL_FILE_SIZE);
    put16(own.data(), KOLL_FILE_SIZE - 2);
    own[5] = KOLL_F2_INIT;
    kollloc *op = own.data();
    ASSERT_EQ(0, kpulsnm(e.env, e.err, &op, "A", 1, longest.data(), static_cast<uint16_t>(longest.size())));
    EXPECT_EQ(own.data(), op);
    EXPECT_EQ(std::make_pair(std::string("A"), longest), names_of(e, op));
  });
}

TEST(LobLocatorCalls, SetFileNameRefusals) {
  in_both_envs([](Env &e, int32_t) {
    Loc f = Loc::file("OLD", "old.txt");
    kollloc *p = f.p();
    // Handles and a missing locator: -2, nothing recorded.
    kollloc *none = nullptr;
    EXPECT_EQ(KPU_INVALID_HANDLE, kpulsnm(e.env, e.err, &none, "D", 1, "n", 1));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(KPU_INVALID_HANDLE, kpulsnm(e.env, e.err, nullptr, "D", 1, "n", 1));
    EXPECT_EQ(KPU_INVALID_HANDLE, kpulsnm(e.env, nullptr, &p, "D", 1, "n", 1));
    EXPECT_EQ(KPU_INVALID_HANDLE, kpulsnm(nullptr, e.err, &p, "D", 1, "n", 1));
    EXPECT_EQ(KPU_INVALID_HANDLE, kpulsnm(e.env, reinterpret_cast<kpdErr *>(e.env), &p, "D", 1, "n", 1));
    // An alias or a name missing or empty: 24801.
    struct Case {
      const char *alias;
      uint16_t alen;
      const char *name;
      uint16_t nlen;
    } cases[] = {{nullptr, 1, "n", 1}, {"D", 0, "n", 1}, {"D", 1, nullptr, 1}, {"D", 1, "n", 0}};
    const Loc before = f;
    for (const Case &c : cases) {
      EXPECT_EQ(KPU_ERROR, kpulsnm(e.env, e.err, &p, c.alias, c.alen, c.name, c.nlen));
      EXPECT_EQ(KPUL_E_ARGUMENT, e.error());
      EXPECT_EQ(0, memcmp(before.b, f.b, sizeof f.b));
    }
    // An initialised LOB locator, and a LOB locator descriptor that has
    // only a LOB locator's room (initialised or not): 22275, unchanged.
    Loc clob = Loc::lob(CLOB);
    auto *lobdesc = e.desc<kollloc>(KPU_DTYPE_LOB);
    ASSERT_NE(nullptr, lobdesc);
    struct Lob {
      kollloc *loc;
      size_t size;
    } lobs[] = {{clob.p(), sizeof clob.b}, {lobdesc, KOLL_LOB_SIZE}};
    for (const Lob &l : lobs) {
      const std::vector<uint8_t> was(l.loc, l.loc + l.size);
      kollloc *lp = l.loc;
      EXPECT_EQ(KPU_ERROR, kpulsnm(e.env, e.err, &lp, "D", 1, "n", 1));
      EXPECT_EQ(KPUL_E_LOCATOR, e.error());
      EXPECT_EQ(l.loc, lp);
      EXPECT_EQ(was, std::vector<uint8_t>(l.loc, l.loc + l.size));
    }
    // The same LOB locator marked 530 bytes long is still no file locator.
    put16(clob.b, KOLL_FILE_SIZE - 2);
    kollloc *lp = clob.p();
    EXPECT_EQ(KPU_ERROR, kpulsnm(e.env, e.err, &lp, "D", 1, "n", 1));
    EXPECT_EQ(KPUL_E_LOCATOR, e.error());
    EXPECT_EQ(CLOB, clob.b[4]);
    // A file locator named before is named again where it is.
    EXPECT_EQ(0, kpulsnm(e.env, e.err, &p, "NEWDIR", 6, "new.bin", 7));
    EXPECT_EQ(f.p(), p);
    EXPECT_EQ(std::make_pair(std::string("NEWDIR"), std::string("new.bin")), names_of(e, p));
    EXPECT_EQ(0, kpufdesc(lobdesc, KPU_DTYPE_LOB));
  });
}

// In an object environment a file locator of the object heap is named
// where it is too.
TEST(LobLocatorCalls, SetFileNameInTheObjectHeap) {
  callif::ObjEnv e;
  kgsmp *ctx = e.oenv->pga_vtuenv;
  kollloc *loc = nullptr;
  kollsnm(ctx, &loc, "DIR", 3, "a.txt", 5);
  ASSERT_NE(nullptr, loc);
  kollloc *const was = loc;
  const std::string name(200, 'z');
  EXPECT_EQ(0, kpulsnm(e.env, e.err, &loc, "LONGER_DIRECTORY", 16, name.data(), 200));
  EXPECT_EQ(was, loc);
  EXPECT_EQ(std::make_pair(std::string("LONGER_DIRECTORY"), name), names_of(e, loc));
  kollfre(ctx, loc);
}

TEST(LobLocatorCalls, Assign) {
  Env e;
  Loc src = Loc::lob(CLOB), dst = Loc::lob(BLOB), f = Loc::file("D", "n");
  kollloc *d = dst.p();
  EXPECT_EQ(0, kpulasg(e.env, e.err, src.p(), &d));
  EXPECT_EQ(0, memcmp(src.b, dst.b, KOLL_LOB_SIZE));
  // A destination that does not exist.
  kollloc *none = nullptr;
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulasg(e.env, e.err, src.p(), &none));
  EXPECT_EQ(nullptr, none);
  // A source holding buffered writes is refused: 22279 with -2.
  Loc written = Loc::lob(BLOB);
  written.b[6] = KOLL_F3_BUFFERING | KOLL_F3_BUFWRITES;
  const Loc before = dst;
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulasg(e.env, e.err, written.p(), &d));
  EXPECT_EQ(KPUL_E_BUFFERING, e.error());
  // A file locator over a LOB locator: 22275, the destination unchanged.
  EXPECT_EQ(KPU_ERROR, kpulasg(e.env, e.err, f.p(), &d));
  EXPECT_EQ(KPUL_E_LOCATOR, e.error());
  EXPECT_EQ(0, memcmp(before.b, dst.b, sizeof dst.b));
}

TEST(LobBuffering, Enable) {
  Env e;
  Loc blob = Loc::lob(BLOB), file = Loc::file("DIR", "f"), empty = Loc::lob(CLOB);
  empty.b[5] |= KOLL_F2_EMPTY;
  EXPECT_EQ(0, kpulenabuf(e.err, blob.p()));
  EXPECT_EQ(KOLL_F3_BUFFERING, blob.b[6]);
  for (Loc *l : {&file, &empty}) {
    EXPECT_EQ(KPU_ERROR, kpulenabuf(e.err, l->p()));
    EXPECT_EQ(KPUL_E_LOCATOR, e.error());
    EXPECT_EQ(0, l->b[6]);
  }
  Loc fresh;
  put16(fresh.b, KOLL_LOB_SIZE - 2);
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulenabuf(e.err, fresh.p()));
  EXPECT_EQ(KPU_INVALID_HANDLE, kpulenabuf(nullptr, blob.p()));
  // A buffered locator is refused by the calls that bypass the buffers.
  Unattached u;
  EXPECT_EQ(KPU_ERROR, kpulftr(u.svc, u.e.err, blob.p(), 0));
  EXPECT_EQ(KPUL_E_BUFFERING, u.e.error());
}

// ---------------------------------------------------------------------------
// Round trips to the stand-in server.

using standintest::in_child;
using standintest::StandinSuite;
using LobServer = StandinSuite;

// The number of calls of function code 96 in the stand-in's log.
size_t lob_calls(const std::vector<int> &calls) { return std::count(calls.begin(), calls.end(), 96); }

TEST_F(LobServer, CallsReachTheServer) {
  EXPECT_EQ(0, in_child(*home, [] {
              setenv("TUMBIX_STANDIN", "--level 4", 1);
              unsetenv("NLS_LANG");
              Env e;
              kpdSvc *svc = nullptr;
              SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
              Loc blob = Loc::lob(BLOB), other = Loc::lob(BLOB), file = Loc::file("DIR", "f.txt");
              uint32_t n = 0;
              int32_t flag = 5;
              SI_CHECK(kpulfln(svc, e.err, blob.p(), &n) == 0, 2);
              SI_CHECK(kpulfcp(svc, e.err, blob.p(), other.p(), 10, 1, 1) == 0, 3);
              SI_CHECK(kpulfexst(svc, e.err, file.p(), &flag) == 0, 4);
              SI_CHECK(flag == 0, 5);  // the server sent no byte
              SI_CHECK(kpulfcal(svc, e.err) == 0, 6);
              SI_CHECK(kpulpgsz(svc, e.err, blob.p(), &n) == 0, 7);
              // A call refused by its own checks sends nothing.
              SI_CHECK(kpulfcp(svc, e.err, blob.p(), other.p(), 10, 1, 0) == -1, 8);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 9);
              return 0;
            }));
  EXPECT_EQ(5u, lob_calls(home->calls()));
}

TEST_F(LobServer, WarningAndError) {
  EXPECT_EQ(0, in_child(*home, [] {
              setenv("TUMBIX_STANDIN", "--level 4 --warn 96", 1);
              unsetenv("NLS_LANG");
              Env e;
              kpdSvc *svc = nullptr;
              SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
              Loc blob = Loc::lob(BLOB), other = Loc::lob(BLOB);
              SI_CHECK(kpulfcp(svc, e.err, blob.p(), other.p(), 10, 1, 1) == 1, 2);
              std::string text;
              SI_CHECK(callif::handle_error(e.err, &text) == 28002 && !text.empty(), 3);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 4);
              return 0;
            }));
  EXPECT_EQ(0, in_child(*home, [] {
              setenv("TUMBIX_STANDIN", "--level 4 --answer 96:22288", 1);
              unsetenv("NLS_LANG");
              Env e;
              kpdSvc *svc = nullptr;
              SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, "", 0) == 0, 1);
              Loc file = Loc::file("DIR", "f.txt");
              SI_CHECK(kpulfopn(svc, e.err, file.p(), 1) == -1, 2);
              SI_CHECK(e.error() == 22288, 3);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 4);
              return 0;
            }));
}

}  // namespace
}  // namespace lobcalls
