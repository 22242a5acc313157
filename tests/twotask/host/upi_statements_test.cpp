// Statements through the user program interface against the bequeathed
// stand-in server, whose SQLite database runs them: the deferred parse
// that sends nothing, the execute that carries parse, binds and execute
// as one all-in-one call, iterations in one call or one call each, the
// re-execute without descriptions, fetches into defines, the describe
// cache, the long-bind mode, the transaction calls and the logon's
// language step. Every client runs in a child process under an alarm.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "callif/handles/handle_records.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/host/upi_fixture.h"
#include "twotask/deferred/access_descriptors.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/deferred_execute.h"
#include "twotask/host/distributed_upi.h"
#include "twotask/host/upi.h"

namespace upistatements {
namespace {

using standintest::in_child;
using standintest::StandinSuite;
using standintest::until_done;

struct Area {
  alignas(16) uint8_t bytes[MORVEX_HDA_SIZE];
  hstdef *h;
  Area() : h(upiinh(bytes)) {}
};

hstex1 *extension(hstdef *h) { return (h->hstflg & 0x2000u) != 0 ? h->hsteun.hstext : nullptr; }

// Logged on to a bequeathed level-4 server without a language step, with
// one cursor open.
bool session(hstdef *h, int32_t *cursor) {
  setenv("TUMBIX_STANDIN", "--level 4", 1);
  unsetenv("NLS_LANG");
  return upilog(h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 0 && h->hstpro == 4 &&
         upiopn(h, cursor, -1) == 0;
}

// The bind or define entry k (from 1) of a list.
kpuuc *entry(kpuuc *list, int k) {
  for (int i = 1; i < k && list != nullptr; ++i) list = list->kpuucnxt;
  return list;
}

// Text values of one column: rows of `width` bytes with their lengths.
struct Column {
  static constexpr int32_t width = 24;
  char v[8][width] = {};
  uint16_t len[8] = {};
  void set(int row, const std::string &s) {
    memcpy(v[row], s.data(), s.size());
    len[row] = static_cast<uint16_t>(s.size());
  }
  std::string get(int row) const { return std::string(v[row], len[row]); }
};

// Binds placeholder k of the cursor's context to a column of text values.
int32_t bind(hstdef *h, int32_t cursor, int k, Column &c) {
  kpucx *cx = kpugc(h, cursor);
  if (cx == nullptr || entry(cx->kpucxbnd, k) == nullptr) return -1;
  return kpusvar(h, cx, entry(cx->kpucxbnd, k), UPIACP_BIND, c.v, Column::width, 1, nullptr, c.len,
                 nullptr, Column::width, 0, 2, 0, nullptr, 0, nullptr, 0);
}

// Defines select-list position pos of the cursor as a column of text.
int32_t define(hstdef *h, int32_t cursor, int pos, Column &c) {
  kpucx *cx = kpugc(h, cursor);
  kpuuc *r = cx != nullptr ? kpugdcx(cx, pos) : nullptr;
  if (r == nullptr) return -1;
  return kpusvar(h, cx, r, UPIACP_DEFINE, c.v, Column::width, 1, nullptr, c.len, nullptr,
                 Column::width, 0, 2, 0, nullptr, 0, nullptr, 0);
}

// Parses deferred and executes once; 0 or the first failure.
int32_t run(hstdef *h, int32_t cursor, const char *text) {
  int32_t r = upiosd(h, cursor, text, -1, 1, 1);
  return r != 0 ? r : upiexe(h, cursor);
}

using UpiStatements = StandinSuite;

TEST_F(UpiStatements, ADeferredParseTravelsWithItsExecuteAsOneCall) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    // Deferred: nothing goes; a query's statement type is 3.
    SI_CHECK(upiosd(a.h, c, "create table pets (n number, name varchar2(20))", -1, 1, 1) == 0, 2);
    SI_CHECK(a.h->hstoer.oertyp == 0 && (kpugc(a.h, c)->kpucxflg & KPUCX_F_PARSE) != 0, 3);
    SI_CHECK(upiexe(a.h, c) == 0 && kpugc(a.h, c)->kpucxflg == 0, 4);
    // Nothing pending: an execute of the context sends nothing either.
    SI_CHECK(kpuexe(a.h, c, kpugc(a.h, c)) == 0, 5);
    // Five iterations of an insert with binds: one call, five rows.
    SI_CHECK(upiosd(a.h, c, "insert into pets values (:n, :name)", -1, 1, 1) == 0, 6);
    Column n, name;
    const char *names[5] = {"cat", "dog", "eel", "fox", "gnu"};
    for (int i = 0; i < 5; ++i) {
      n.set(i, std::to_string(i + 1));
      name.set(i, names[i]);
    }
    SI_CHECK(bind(a.h, c, 1, n) == 0 && bind(a.h, c, 2, name) == 0, 7);
    SI_CHECK(upiexn(a.h, c, 5, 0) == 0 && a.h->hstoer.oercnt == 5, 8);
    // A query: statement type 3, then execute and fetch in one call.
    SI_CHECK(upiosd(a.h, c, "select n, name from pets order by n", -1, 1, 1) == 0, 9);
    SI_CHECK(a.h->hstoer.oertyp == 3, 10);
    Column out_n, out_name;
    SI_CHECK(define(a.h, c, 1, out_n) == 0 && define(a.h, c, 2, out_name) == 0, 11);
    SI_CHECK(upiefn(a.h, c, 5, 0, 0) == 0, 12);
    for (int i = 0; i < 5; ++i)
      SI_CHECK(out_n.get(i) == std::to_string(i + 1) && out_name.get(i) == names[i], 20 + i);
    // Past the last row.
    SI_CHECK(upifcn(a.h, c, 1) == 1403, 13);
    SI_CHECK(upilof(a.h) == 0, 14);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 71, 5, 9}), home->calls());
}

TEST_F(UpiStatements, IterationsGoOneCallEachWhenAskedAndTheChecksHold) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(run(a.h, c, "create table birds (n number, name varchar2(20))") == 0, 2);
    SI_CHECK(upiosd(a.h, c, "insert into birds values (:n, :name)", -1, 1, 1) == 0, 3);
    Column n, name;
    for (int i = 0; i < 5; ++i) {
      n.set(i, std::to_string(10 + i));
      name.set(i, "b" + std::to_string(i));
    }
    SI_CHECK(bind(a.h, c, 1, n) == 0 && bind(a.h, c, 2, name) == 0, 4);
    // One call per iteration: five calls, their rows summed.
    kpucx *cx = kpugc(a.h, c);
    cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl | 0x03);
    SI_CHECK(upiexn(a.h, c, 5, 0) == 0 && a.h->hstoer.oercnt == 5, 5);
    const al7def &sent = extension(a.h)->hx1nblk.hstnbargv.pisal7;
    SI_CHECK(sent.al7i4[2] == 4 && sent.al7i4[1] == 5, 6);
    cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl & ~0x03);
    // Iterations not above the offset: refused before any call.
    SI_CHECK(upiexn(a.h, c, 3, 3) == 1084 && a.h->hstoer.oerrcd == 1084, 7);
    SI_CHECK(upiexn(a.h, c, 0, 0) == 1084, 8);
    // A closed context answers 1003 until it is parsed again.
    cx->kpucxflg |= KPUCX_F_CLOSED;
    SI_CHECK(upiexe(a.h, c) == 1003 && kpuexe(a.h, c, cx) == 1003, 9);
    SI_CHECK(upiosd(a.h, c, "select count(*), max(name) from birds", -1, 1, 1) == 0, 10);
    Column count, last;
    SI_CHECK(define(a.h, c, 1, count) == 0 && define(a.h, c, 2, last) == 0, 11);
    SI_CHECK(upiefn(a.h, c, 1, 0, 0) == 0, 12);
    SI_CHECK(count.get(0) == "5" && last.get(0) == "b4", 13);
    // The language flag 0 is refused at this level.
    SI_CHECK(upiosd(a.h, c, "select 1 from dual", -1, 0, 1) == 24375, 14);
    SI_CHECK(upilof(a.h) == 0, 15);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 71, 71, 71, 71, 71, 9}), home->calls());
}

TEST_F(UpiStatements, AReExecuteWithTheSameShapesSendsNoDescriptions) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(run(a.h, c, "create table owls (n number, name varchar2(20))") == 0, 2);
    SI_CHECK(upiosd(a.h, c, "insert into owls values (:n, :name)", -1, 1, 1) == 0, 3);
    Column n, name;
    n.set(0, "1");
    name.set(0, "barn");
    SI_CHECK(bind(a.h, c, 1, n) == 0 && bind(a.h, c, 2, name) == 0, 4);
    SI_CHECK(upiexe(a.h, c) == 0 && a.h->hstoer.oercnt == 1, 5);
    const pisdef &sent = extension(a.h)->hx1nblk.hstnbargv;
    SI_CHECK((sent.pisal7.al7opt & 0x29u) == 0x29u && sent.pisal7.al7nbnd == 2, 6);
    // The same shapes again: nothing is deferred, so the execute goes as
    // code 4 with no description, its bind row following the call.
    n.set(0, "2");
    name.set(0, "snowy");
    SI_CHECK(bind(a.h, c, 1, n) == 0 && bind(a.h, c, 2, name) == 0, 7);
    SI_CHECK(kpugc(a.h, c)->kpucxflg == 0, 8);
    SI_CHECK(upiexe(a.h, c) == 0 && a.h->hstoer.oercnt == 1, 9);
    SI_CHECK(sent.pisexe.execid == c && sent.pisexe.exenit == 1 && sent.pisexe.exerof == 0, 10);
    // Both rows arrived.
    SI_CHECK(upiosd(a.h, c, "select name from owls order by n", -1, 1, 1) == 0, 11);
    Column out;
    SI_CHECK(define(a.h, c, 1, out) == 0 && upiefn(a.h, c, 5, 0, 0) == 1403, 12);
    SI_CHECK(a.h->hstoer.oercnt == 2 && out.get(0) == "barn" && out.get(1) == "snowy", 13);
    SI_CHECK(upilof(a.h) == 0, 14);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 4, 71, 9}), home->calls());
}

TEST_F(UpiStatements, CommitAndRollbackEndTheTransaction) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area none;
    // No extension: the transaction calls need one.
    SI_CHECK(upicom(none.h) == 1041 && upirol(none.h) == 1041 && upicon(none.h) == 1041, 1);
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 2);
    SI_CHECK(run(a.h, c, "create table trees (name varchar2(20))") == 0, 3);
    SI_CHECK(run(a.h, c, "insert into trees values ('oak')") == 0 && upicom(a.h) == 0, 4);
    SI_CHECK(run(a.h, c, "insert into trees values ('elm')") == 0 && upirol(a.h) == 0, 5);
    SI_CHECK(upiosd(a.h, c, "select name from trees", -1, 1, 1) == 0, 6);
    Column name;
    SI_CHECK(define(a.h, c, 1, name) == 0 && upiefn(a.h, c, 5, 0, 0) == 1403, 7);
    SI_CHECK(a.h->hstoer.oercnt == 1 && name.get(0) == "oak", 8);
    SI_CHECK(upicon(a.h) == 0 && upicof(a.h) == 0, 9);
    SI_CHECK(upilof(a.h) == 0, 10);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 14, 71, 15, 71, 12, 13, 9}), home->calls());
}

// The hooks of the handle interface's service context a host belongs to.
struct SvcHooks {
  static inline int before = 0, after = 0;
  static inline int32_t answer = 0;
  static int32_t refuse(hstdef *, void *call) {
    ++before;
    return call == nullptr ? 1013 : -1;
  }
  static int32_t ended(hstdef *, void *call, int32_t result, int32_t flag, int32_t last) {
    ++after;
    return call == nullptr && result == 0 && flag == 1 && last == 0 ? answer : -1;
  }
};

// The before-call hook answers for the execute, the deferred execute and
// the describe before anything is sent; the after-call hook hears of each
// commit and rollback, and its answer becomes their result.
TEST_F(UpiStatements, TheServiceContextsHooksFrameTheCalls) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(run(a.h, c, "create table hooks (n number)") == 0, 2);
    static kpdSvc svc;
    memset(&svc, 0, sizeof svc);
    svc.befupi_kpdSvc = SvcHooks::refuse;
    a.h->hstv8Svc = &svc;
    SI_CHECK(upiosd(a.h, c, "select n from hooks", -1, 1, 1) == 0, 3);
    uint8_t type = 0;
    SI_CHECK(kpudsc(a.h, kpugc(a.h, c), c, 1, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, 32) == 1013, 4);
    SI_CHECK(upiosd(a.h, c, "insert into hooks values (1)", -1, 1, 1) == 0, 5);
    SI_CHECK(upiexe(a.h, c) == 1013 && a.h->hstoer.oerrcd == 1013, 6);
    SI_CHECK(kpuexe(a.h, c, kpugc(a.h, c)) == 1013, 7);
    SI_CHECK(SvcHooks::before == 3, 8);
    svc.befupi_kpdSvc = nullptr;
    svc.aftupi_kpdSvc = SvcHooks::ended;
    SI_CHECK(upiexe(a.h, c) == 0 && upicom(a.h) == 0 && SvcHooks::after == 1, 9);
    SvcHooks::answer = 1013;
    SI_CHECK(upirol(a.h) == 1013 && SvcHooks::after == 2, 10);
    SI_CHECK(upicon(a.h) == 0 && SvcHooks::after == 2, 11);
    a.h->hstv8Svc = nullptr;
    SI_CHECK(upilof(a.h) == 0, 12);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 14, 15, 12, 9}), home->calls());
}

TEST_F(UpiStatements, TheDescribeCacheHoldsThirtyTwoItems) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    std::string create = "create table wide (";
    for (int k = 1; k <= 40; ++k)
      create += "c" + std::to_string(k) + (k == 1 ? " number(7,2)" : k == 2 ? " date" : " varchar2(9)") +
                (k < 40 ? ", " : ")");
    SI_CHECK(run(a.h, c, create.c_str()) == 0, 2);
    // Parsed with the execute: the describes go by code 43.
    SI_CHECK(run(a.h, c, "select * from wide") == 0, 3);
    kpucx *cx = kpugc(a.h, c);
    char name[8];
    uint16_t namel = sizeof name, size = 0, disp = 0;
    uint8_t type = 0, prec = 0, scale = 0, nullok = 0;
    SI_CHECK(kpudsc(a.h, cx, c, 1, &size, &type, name, &namel, &disp, &prec, &scale, &nullok, 32) == 0, 4);
    SI_CHECK(type == 2 && prec == 7 && scale == 2 && size == 22 && disp == 40 && nullok == 1, 5);
    SI_CHECK(namel == 2 && memcmp(name, "C1      ", 8) == 0, 6);
    hstex1 *x = extension(a.h);
    SI_CHECK(x->hx1dx.kpudxsp == 1 && x->hx1dx.kpudxep == 32 && x->hx1dx.kpudxmp == 40, 7);
    // Within the cache: no call.
    namel = sizeof name;
    SI_CHECK(kpudsc(a.h, cx, c, 32, &size, &type, name, &namel, &disp, nullptr, nullptr, nullptr, 32) == 0, 8);
    SI_CHECK(type == 1 && size == 9 && namel == 3 && memcmp(name, "C32", 3) == 0, 9);
    // Past it: refreshed from that position.
    namel = sizeof name;
    SI_CHECK(kpudsc(a.h, cx, c, 33, nullptr, &type, name, &namel, nullptr, nullptr, nullptr, nullptr, 32) == 0, 10);
    SI_CHECK(x->hx1dx.kpudxsp == 33 && x->hx1dx.kpudxep == 40 && memcmp(name, "C33", 3) == 0, 11);
    // Beyond the list, and position 0.
    SI_CHECK(kpudsc(a.h, cx, c, 41, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 32) == 1007, 12);
    SI_CHECK(kpudsc(a.h, cx, c, 0, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 32) == 1007, 13);
    // Right after a deferred parse the parse and the first batch are one
    // code-62 call.
    SI_CHECK(upiosd(a.h, c, "select c1, c2 from wide", -1, 1, 1) == 0, 14);
    namel = sizeof name;
    SI_CHECK(kpudsc(a.h, cx, c, 1, &size, &type, name, &namel, nullptr, &prec, &scale, nullptr, 32) == 0, 15);
    SI_CHECK(type == 2 && prec == 7 && scale == 2 && namel == 2 && memcmp(name, "C1", 2) == 0, 16);
    SI_CHECK(x->hx1dx.kpudxsp == 1 && x->hx1dx.kpudxep == 2 && x->hx1dx.kpudxmp == 2, 17);
    SI_CHECK((cx->kpucxflg & KPUCX_F_PARSE) == 0, 18);
    // The second item comes from the cache.
    namel = sizeof name;
    SI_CHECK(kpudsc(a.h, cx, c, 2, &size, &type, name, &namel, nullptr, nullptr, nullptr, nullptr, 32) == 0, 19);
    SI_CHECK(type == 12 && namel == 2 && memcmp(name, "C2", 2) == 0, 20);
    SI_CHECK(upilof(a.h) == 0, 21);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 43, 43, 62, 9}), home->calls());
}

TEST(UpiDescribeCache, ObjectAndReferenceTypesAreDescribedAs108) {
  alignas(16) uint8_t bytes[MORVEX_HDA_SIZE];
  hstdef *h = upiinh(bytes);
  // No extension: 606.
  EXPECT_EQ(606, kpudsc(h, nullptr, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, 32));
  alignas(16) static hstex1 ext;
  memset(&ext, 0, sizeof ext);
  h->hsteun.hstext = &ext;
  h->hstflg |= 0x2000u;
  kpucx cx{};
  struct Case {
    uint8_t dty, pre;
    int8_t scl;
    uint8_t type, precision, scale;
  } cases[] = {{2, 5, 1, 2, 5, 1}, {1, 5, 1, 1, 0, 0}, {108, 0, 0, 108, 0, 0},
               {121, 0, 0, 108, 0, 0}, {122, 0, 0, 108, 0, 0}, {123, 0, 0, 108, 0, 0},
               {124, 0, 0, 124, 0, 0}};
  for (const Case &k : cases) {
    ext.hx1dx.kpudxcx = &cx;
    ext.hx1dx.kpudxsp = 1;
    ext.hx1dx.kpudxep = 1;
    ext.hx1dx.kpudxmp = 1;
    ext.hx1dx.kpudxa[0].udsoac.oacdty = k.dty;
    ext.hx1dx.kpudxa[0].udsoac.oacpre = k.pre;
    ext.hx1dx.kpudxa[0].udsoac.oacscl = k.scl;
    uint8_t type = 0, prec = 9, scale = 9;
    EXPECT_EQ(0, kpudsc(h, &cx, 1, 1, nullptr, &type, nullptr, nullptr, nullptr, &prec, &scale,
                        nullptr, 32));
    EXPECT_EQ(k.type, type) << int(k.dty);
    EXPECT_EQ(k.precision, prec) << int(k.dty);
    EXPECT_EQ(k.scale, scale) << int(k.dty);
  }
}

TEST_F(UpiStatements, DistributedTransactionRequestsAndRepliesRoundTrip) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area none;
    k2xid x;
    memset(&x, 0, sizeof x);
    x.k2xidfmt = 4;
    x.k2xidgln = 6;
    x.k2xidbln = 2;
    memcpy(x.k2xiddat, "abcdefxy", 8);
    k2scn st{};
    // Without an extension, and a log in that is not logged on.
    SI_CHECK(upi2gs(none.h, &x, &st) == 1041, 1);
    SI_CHECK(upi2en(none.h, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr) == 3114, 2);
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 3);
    // The status of a branch the server does not know: state 0.
    st = {9, 9};
    SI_CHECK(upi2gs(a.h, &x, &st) == 0 && st.k2scnbas == 0 && st.k2scnwrp == 0, 4);
    // Log in: the names come back into the caller's buffers, cut to them.
    const k2nam names{"LINK", 4, "REMOTE", 6};
    const k2scn stamp{5, 6};
    const upi2lgr req{&stamp, 31, nullptr, &names, nullptr, 0};
    char b1[8], b2[3];
    upi2str out{b1, sizeof b1, 0, b2, sizeof b2, 0};
    uint8_t byte = 0;
    int32_t third = 0;
    SI_CHECK(upi2lg(a.h, &req, "pw", 2, &out, &byte, &st, &third) == 0, 5);
    SI_CHECK(std::string(b1, out.upi2str1l) == "LINK" && std::string(b2, out.upi2str2l) == "REM", 6);
    SI_CHECK(byte == 1 && third == 31, 7);
    // Begin, end with a prepare, and recover with a commit: the words and
    // stamps the server answers with are the branch's states (2 prepared,
    // 3 committed) and its commit number.
    SI_CHECK(upi2bg(a.h, &x, nullptr, 0) == 0, 8);
    int32_t word = 0;
    const uint8_t flag = 1;
    SI_CHECK(upi2en(a.h, 1, nullptr, &flag, "comment", 7, &word, &st) == 0, 9);
    SI_CHECK(word == 2 && st.k2scnbas == 0, 10);
    SI_CHECK(upi2re(a.h, &x, 0, &stamp, &word, &st) == 0 && word == 3 && st.k2scnbas != 0, 11);
    const uint32_t commit = st.k2scnbas;
    SI_CHECK(upi2gs(a.h, &x, &st) == 0 && st.k2scnbas == 3 && st.k2scnwrp == commit, 12);
    SI_CHECK(upilof(a.h) == 0, 13);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 67, 67, 67, 67, 67, 67, 9}), home->calls());
}

// Binds placeholder k to one text value of its own length.
int32_t bind_one(hstdef *h, int32_t cursor, int k, std::string &v) {
  kpucx *cx = kpugc(h, cursor);
  kpuuc *r = cx != nullptr ? entry(cx->kpucxbnd, k) : nullptr;
  if (r == nullptr) return -1;
  return kpusvar(h, cx, r, UPIACP_BIND, v.data(), static_cast<int32_t>(v.size()), 1, nullptr,
                 nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, nullptr, 0);
}

// A session with a table of two long columns, on a connection that looks
// for long binds: one that converts characters (this one as if it did,
// from its character set into the same).
bool long_session(hstdef *h, int32_t *cursor, const char *table) {
  if (!session(h, cursor)) return false;
  const std::string create = std::string("create table ") + table + " (a varchar2(3000), b varchar2(3000))";
  if (run(h, *cursor, create.c_str()) != 0) return false;
  ttclx &lx = extension(h)->hx1osi.hxoclx;
  lx.ttcflags |= TTCLX_CONVERT;
  lx.ttcrocst = lx.ttcricst = lx.ttclcst;
  lx.ttcl2nrat = lx.ttcn2lrat = 1;
  return true;
}

// A session that really converts: the client's character set is the
// server's, and conversion is forced on for the connection before the
// logon negotiates it.
bool converting_session(hstdef *h, int32_t *cursor, const char *table) {
  setenv("TUMBIX_STANDIN", "--level 4", 1);
  unsetenv("NLS_LANG");
  if (upiahs(h, "", 0) != 0) return false;
  ttclx &lx = extension(h)->hx1osi.hxoclx;
  lx.ttclcst = lx.ttcricst = lx.ttcrocst = 870;
  h->hstflg |= HST_FORCECONV;
  if (upilon(h, "scott", -1, "tiger", -1, 0) != 0 || h->hstpro != 4 || upiopn(h, cursor, -1) != 0) return false;
  if ((extension(h)->hx1osi.hxoclx.ttcflags & TTCLX_CONVERT) == 0) return false;
  const std::string create = std::string("create table ") + table + " (a varchar2(3000), b varchar2(3000))";
  return run(h, *cursor, create.c_str()) == 0;
}

TEST_F(UpiStatements, OneLongBindStaysInTheAllInOneCall) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area a;
    int32_t c = 0;
    SI_CHECK(long_session(a.h, &c, "notes"), 1);
    std::string one(2500, 'x'), short_one(10, 'z');
    SI_CHECK(upiosd(a.h, c, "insert into notes values (:s, :a)", -1, 1, 1) == 0, 2);
    SI_CHECK(bind_one(a.h, c, 1, short_one) == 0 && bind_one(a.h, c, 2, one) == 0, 3);
    // The value goes with the all-in-one call, not apart. (The stand-in
    // does not yet take long values, which travel in pieces, so its answer
    // is left unchecked and the session ends here.)
    upiexe(a.h, c);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71}), home->calls());
}

TEST_F(UpiStatements, TwoLongBindsGoApartBeforeTheExecute) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area a;
    int32_t c = 0;
    SI_CHECK(converting_session(a.h, &c, "memos"), 1);
    std::string one(2500, 'x'), two(2100, 'y');
    SI_CHECK(upiosd(a.h, c, "insert into memos values (:a, :b)", -1, 1, 1) == 0, 2);
    SI_CHECK(bind_one(a.h, c, 1, one) == 0 && bind_one(a.h, c, 2, two) == 0, 3);
    // Long-bind mode: the parse goes alone first, then each bind's
    // description by itself (code 34), and the values with the execute
    // (code 4).
    SI_CHECK(upiexe(a.h, c) == 0 && a.h->hstoer.oercnt == 1, 4);
    kpucx *cx = kpugc(a.h, c);
    SI_CHECK(cx != nullptr && (cx->kpucxlfl & KPUCX_L_LONGAPART) != 0, 5);
    SI_CHECK((cx->kpucxflg & (KPUCX_F_PARSE | KPUCX_F_BINDS | KPUCX_F_DEFINES | 0x20u)) == 0, 6);
    // The row holds both values whole.
    SI_CHECK(upiosd(a.h, c,
                    "select count(*) from memos where length(a) = 2500 and a not glob '*[^x]*' "
                    "and length(b) = 2100 and b not glob '*[^y]*'",
                    -1, 1, 1) == 0,
             7);
    Column n;
    SI_CHECK(define(a.h, c, 1, n) == 0 && upiefn(a.h, c, 1, 0, 0) == 0 && n.get(0) == "1", 8);
    // A parse that fails drops the pending work and leaves the context in
    // long-bind mode.
    SI_CHECK(upiosd(a.h, c, "insert into nosuch values (:a, :b)", -1, 1, 1) == 0, 9);
    SI_CHECK(bind_one(a.h, c, 1, one) == 0 && bind_one(a.h, c, 2, two) == 0, 10);
    SI_CHECK(upiexe(a.h, c) != 0, 11);
    cx = kpugc(a.h, c);
    SI_CHECK(cx != nullptr && (cx->kpucxlfl & KPUCX_L_LONGAPART) != 0, 12);
    SI_CHECK((cx->kpucxflg & (KPUCX_F_PARSE | KPUCX_F_BINDS | KPUCX_F_DEFINES | 0x20u)) == 0, 13);
    SI_CHECK(upilof(a.h) == 0, 14);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 74, 34, 34, 4, 71, 74, 9}), home->calls());
}

TEST_F(UpiStatements, TheCacheKeepsToTheNameBytesThatArrived) {
  EXPECT_EQ(0, in_child(*home, [] {
    // A cursor without a statement gets the stand-in's fixed shape: here
    // 40 items whose names come one byte short.
    setenv("TUMBIX_STANDIN_SHAPE", "columns=40 shortnames", 1);
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    kpucx *cx = kpugc(a.h, c);
    char name[4];
    uint16_t namel = sizeof name;
    uint8_t type = 0;
    SI_CHECK(kpudsc(a.h, cx, c, 1, nullptr, &type, name, &namel, nullptr, nullptr, nullptr, nullptr, 32) == 0, 2);
    SI_CHECK(type == 1 && namel == 2 && memcmp(name, "C1  ", 4) == 0, 3);
    // The 32nd name ran past the bytes: the cache ends at the 31st.
    hstex1 *x = extension(a.h);
    SI_CHECK(x->hx1dx.kpudxsp == 1 && x->hx1dx.kpudxep == 31 && x->hx1dx.kpudxmp == 40, 4);
    SI_CHECK(x->hx1dx.kpudxa[31].udscolnm == nullptr && x->hx1dx.kpudxa[31].udsoac.oacdty == 0, 5);
    namel = sizeof name;
    SI_CHECK(kpudsc(a.h, cx, c, 31, nullptr, &type, name, &namel, nullptr, nullptr, nullptr, nullptr, 32) == 0, 6);
    SI_CHECK(namel == 3 && memcmp(name, "C31", 3) == 0, 7);
    // So position 32 asks again, from there.
    namel = sizeof name;
    SI_CHECK(kpudsc(a.h, cx, c, 32, nullptr, &type, name, &namel, nullptr, nullptr, nullptr, nullptr, 32) == 0, 8);
    SI_CHECK(x->hx1dx.kpudxsp == 32 && namel == 3 && memcmp(name, "C32", 3) == 0, 9);
    SI_CHECK(upilof(a.h) == 0, 10);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 43, 43, 9}), home->calls());
}

TEST_F(UpiStatements, ABlockWithBindsRunsItsFirstIterationAlone) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    // The simulated database's site package logs each call.
    SI_CHECK(upiosd(a.h, c, "begin hpz_sbddl.create_site_init(module_id => :m); end;", -1, 1, 1) == 0, 2);
    Column m;
    for (int i = 0; i < 5; ++i) m.set(i, "m" + std::to_string(i));
    SI_CHECK(bind(a.h, c, 1, m) == 0, 3);
    // The first call carries the parse, the description and iteration 1
    // only, whose value the server asks for; the server learns the bind
    // from it. The procedure's parameter only goes in, so the server marks
    // the bind as sent and not taken back, and the other four iterations
    // go as one call. (Its blocks report no rows, so the sum of the calls'
    // counts stays 0.)
    SI_CHECK(upiexn(a.h, c, 5, 0) == 0 && a.h->hstoer.oercnt == 0, 4);
    const al7def &sent = extension(a.h)->hx1nblk.hstnbargv.pisal7;
    SI_CHECK(sent.al7opt == 0x20u && sent.al7i4[2] == 1 && sent.al7i4[1] == 5, 5);
    SI_CHECK(kpugc(a.h, c)->kpucxflg == 0, 6);
    // Each iteration ran once, with its own value.
    SI_CHECK(upiosd(a.h, c, "select entry from dbsim_site_log order by rowid", -1, 1, 1) == 0, 7);
    Column entry;
    SI_CHECK(define(a.h, c, 1, entry) == 0 && upiefn(a.h, c, 8, 0, 0) == 1403 && a.h->hstoer.oercnt == 5, 8);
    for (int i = 0; i < 5; ++i) SI_CHECK(entry.get(i) == "CREATE_SITE_INIT m" + std::to_string(i), 10 + i);
    SI_CHECK(upilof(a.h) == 0, 9);
    return 0;
  }));
  // The block's two calls, then the query's.
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 71, 9}), home->calls());
}

TEST_F(UpiStatements, ParsesAtOnceAndTheCountsOfAQuery) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    // The statement kinds (the lexer needs the connection's language).
    struct {
      const char *text;
      int32_t kind;
    } kinds[] = {{"select 1 from dual", 2}, {"insert into t values (1)", 2}, {"create table t (n number)", 2},
                 {"alter session set x = 1", 2}, {"drop table t", 1}, {"begin null; end;", 3},
                 {"declare n number; begin null; end;", 3}, {"commit", 1}};
    for (const auto &k : kinds) {
      int32_t got = 0;
      SI_CHECK(upisty(a.h, k.text, -1, &got) == 0 && got == k.kind, 2);
    }
    // Code 3 parses at once; the text is kept in the context, nothing
    // deferred.
    SI_CHECK(upiosq(a.h, c, "create table fish (n number, name varchar2(9))", -1) == 0, 3);
    SI_CHECK(kpugc(a.h, c)->kpucxflg == 0 && kpugc(a.h, c)->kpucxtyp == KPUCX_T_SQL, 4);
    // Parse and execute in one call (39): the table exists afterwards.
    SI_CHECK(upipse(a.h, c, "create table fish (n number, name varchar2(9))", -1) == 0, 5);
    SI_CHECK(upipse(a.h, c, "insert into fish values (1, 'cod')", -1) == 0, 6);
    // A syntax check clears the closed mark.
    kpugc(a.h, c)->kpucxflg |= KPUCX_F_CLOSED;
    SI_CHECK(upisyn(a.h, c, "select n from fish", -1, 0) == 0, 7);
    SI_CHECK((kpugc(a.h, c)->kpucxflg & KPUCX_F_CLOSED) == 0, 8);
    // The counts of a deferred query: its parse goes first.
    SI_CHECK(upiosd(a.h, c, "select n, name from fish", -1, 1, 1) == 0, 9);
    uint16_t items = 0, into2 = 9, intos = 9;
    SI_CHECK(upihmi(a.h, c, &items, &into2, &intos) == 0, 10);
    SI_CHECK(items == 2 && into2 == 0 && intos == 0 && kpugc(a.h, c)->kpucxflg == 0, 11);
    // Parsed at once with code 74, then executed.
    SI_CHECK(upiosd(a.h, c, "select name from fish", -1, 1, 0) == 0, 12);
    Column name;
    SI_CHECK(define(a.h, c, 1, name) == 0 && upiefn(a.h, c, 1, 0, 0) == 0 && name.get(0) == "cod", 13);
    SI_CHECK(upilof(a.h) == 0, 14);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 3, 39, 39, 40, 71, 31, 74, 71, 9}), home->calls());
}

// A long column's parts from the row a fetch stands on: each reply brings
// the piece's descriptor as its access list, through which the piece and
// its length land in the caller's buffer.
TEST_F(UpiStatements, ALongColumnIsReadInPartsFromTheFetchedRow) {
  EXPECT_EQ(0, in_child(*home, [] {
    Area a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(run(a.h, c, "create table scrolls (id number, body long)") == 0, 2);
    std::string text(2500, ' ');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    SI_CHECK(run(a.h, c, ("insert into scrolls values (1, '" + text + "')").c_str()) == 0, 3);
    Column col;
    SI_CHECK(upiosd(a.h, c, "select id, body from scrolls", -1, 1, 1) == 0 && define(a.h, c, 1, col) == 0, 4);
    SI_CHECK(upiefn(a.h, c, 1, 0, 0) == 0 && col.get(0) == "1", 5);
    const struct {
      int32_t offset, room;
      uint32_t length;
    } cases[] = {{0, 1000, 1000}, {1000, 1000, 1000}, {2000, 1000, 500}, {2497, 10, 3}, {2500, 10, 0}};
    for (const auto &k : cases) {
      char buf[1000];
      memset(buf, '#', sizeof buf);
      uint32_t got = 77;
      SI_CHECK(upilgt(a.h, c, 2, buf, k.room, 1, &got, k.offset) == 0, 10 + k.offset / 100);
      SI_CHECK(got == k.length && memcmp(buf, text.data() + k.offset, got) == 0, 40 + k.offset / 100);
      SI_CHECK(got == static_cast<uint32_t>(k.room) || buf[got] == '#', 70 + k.offset / 100);
    }
    SI_CHECK(upilof(a.h) == 0, 99);
    return 0;
  }, 60));
}

class UpiSlowStatements : public StandinSuite {
 protected:
  // The servers answer every call late, so each non-blocking call is
  // found pending however loaded the machine is.
  static void SetUpTestSuite() { start({"--slow", "200"}, "--level 4 --slow 200"); }
};

TEST_F(UpiSlowStatements, ANonBlockingDeferredExecuteResumesWithItsSavedState) {
  EXPECT_EQ(0, in_child(*home, [] {
    unsetenv("NLS_LANG");
    Area a;
    int pending = 0;
    SI_CHECK(until_done([&] { return upilog(a.h, "scott", -1, "tiger", -1, "standin", -1, 0, 1); },
                        &pending) == 0 && a.h->hstpro == 4, 1);
    int32_t c = 0;
    SI_CHECK(until_done([&] { return upiopn(a.h, &c, -1); }, &pending) == 0, 2);
    SI_CHECK(upiosd(a.h, c, "create table crabs (n number, name varchar2(20))", -1, 1, 1) == 0, 3);
    SI_CHECK(until_done([&] { return upiexe(a.h, c); }, &pending) == 0, 4);
    SI_CHECK(upiosd(a.h, c, "insert into crabs values (:n, :name)", -1, 1, 1) == 0, 5);
    Column n, name;
    for (int i = 0; i < 5; ++i) {
      n.set(i, std::to_string(i));
      name.set(i, "crab" + std::to_string(i));
    }
    SI_CHECK(bind(a.h, c, 1, n) == 0 && bind(a.h, c, 2, name) == 0, 6);
    pending = 0;
    // Each repetition goes on with the call it saved: one call, five rows.
    SI_CHECK(until_done([&] { return upiexn(a.h, c, 5, 0); }, &pending) == 0, 7);
    SI_CHECK(pending >= 1 && a.h->hstoer.oercnt == 5, 8);
    SI_CHECK(upiosd(a.h, c, "select name from crabs order by n desc", -1, 1, 1) == 0, 9);
    Column out;
    SI_CHECK(define(a.h, c, 1, out) == 0, 10);
    pending = 0;
    SI_CHECK(until_done([&] { return upiefn(a.h, c, 5, 0, 0); }, &pending) == 0 && pending >= 1, 11);
    SI_CHECK(out.get(0) == "crab4" && out.get(4) == "crab0", 12);
    SI_CHECK(until_done([&] { return upilof(a.h); }, &pending) == 0, 13);
    return 0;
  }, 60));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 71, 9}), home->calls());
}

TEST_F(UpiSlowStatements, ANonBlockingRollbackBreaksOffThePendingCallFirst) {
  EXPECT_EQ(0, in_child(*home, [] {
    unsetenv("NLS_LANG");
    Area a;
    int pending = 0;
    SI_CHECK(until_done([&] { return upilog(a.h, "scott", -1, "tiger", -1, "standin", -1, 0, 1); },
                        &pending) == 0, 1);
    int32_t c = 0;
    SI_CHECK(until_done([&] { return upiopn(a.h, &c, -1); }, &pending) == 0, 2);
    auto run_nb = [&](const char *text) {
      if (upiosd(a.h, c, text, -1, 1, 1) != 0) return -1;
      return until_done([&] { return upiexe(a.h, c); }, &pending);
    };
    SI_CHECK(run_nb("create table kelp (name varchar2(20))") == 0, 3);
    SI_CHECK(run_nb("insert into kelp values ('kept')") == 0, 4);
    SI_CHECK(until_done([&] { return upicom(a.h); }, &pending) == 0, 5);
    // An insert left pending: the rollback breaks it off and resets the
    // connection before it goes (the rollback itself runs blocking), so the
    // insert is undone with the rest of the transaction.
    SI_CHECK(upiosd(a.h, c, "insert into kelp values ('lost')", -1, 1, 1) == 0, 6);
    SI_CHECK(upiexe(a.h, c) == 3123 && extension(a.h)->hx1nblk.hstnbfc == 71, 7);
    pending = 0;
    SI_CHECK(until_done([&] { return upirol(a.h); }, &pending) == 0, 8);
    SI_CHECK(extension(a.h)->hx1nblk.hstnbfc == 0, 9);
    // With nothing pending it breaks and resets all the same, and the
    // connection goes on.
    SI_CHECK(until_done([&] { return upirol(a.h); }, &pending) == 0, 10);
    SI_CHECK(upiosd(a.h, c, "select name from kelp", -1, 1, 1) == 0, 11);
    Column out;
    SI_CHECK(define(a.h, c, 1, out) == 0, 12);
    SI_CHECK(until_done([&] { return upiefn(a.h, c, 5, 0, 0); }, &pending) == 1403, 13);
    SI_CHECK(a.h->hstoer.oercnt == 1 && out.get(0) == "kept", 14);
    SI_CHECK(until_done([&] { return upilof(a.h); }, &pending) == 0, 15);
    return 0;
  }, 60));
}

TEST_F(UpiSlowStatements, ANonBlockingLogonOverBequeathResumesToTheEnd) {
  EXPECT_EQ(0, in_child(*home, [] {
    unsetenv("NLS_LANG");
    // A bequeathed server cannot signal the end of the connect, which
    // goes on synchronously: its security exchange must be over before
    // the logon's first call, or the first answer read is the exchange's.
    setenv("TUMBIX_STANDIN", "--level 4 --slow 200", 1);
    Area a;
    int pending = 0;
    SI_CHECK(until_done([&] { return upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0, 1); },
                        &pending) == 0, 1);
    SI_CHECK(pending >= 1 && a.h->hstpro == 4 && (a.h->hstflg & UPI_HST_NONBLOCKING) != 0, 2);
    int32_t c = 0;
    SI_CHECK(until_done([&] { return upiopn(a.h, &c, -1); }, &pending) == 0, 3);
    SI_CHECK(upiosd(a.h, c, "create table clams (name varchar2(20))", -1, 1, 1) == 0, 4);
    SI_CHECK(until_done([&] { return upiexe(a.h, c); }, &pending) == 0, 5);
    SI_CHECK(upiosd(a.h, c, "insert into clams values ('razor')", -1, 1, 1) == 0, 6);
    SI_CHECK(until_done([&] { return upiexe(a.h, c); }, &pending) == 0, 7);
    SI_CHECK(upiosd(a.h, c, "select name from clams", -1, 1, 1) == 0, 8);
    Column out;
    SI_CHECK(define(a.h, c, 1, out) == 0, 9);
    pending = 0;
    SI_CHECK(until_done([&] { return upiefn(a.h, c, 5, 0, 0); }, &pending) == 1403, 10);
    SI_CHECK(pending >= 1 && a.h->hstoer.oercnt == 1 && out.get(0) == "razor", 11);
    SI_CHECK(until_done([&] { return upilof(a.h); }, &pending) == 0, 12);
    return 0;
  }, 60));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 71, 9}), home->calls());
}

// The stand-in's version switch: a number the client takes for a version
// (above 64000), decimal or hexadecimal.
TEST(UpiStandinVersion, TheSwitchTakesAVersionNumberOnly) {
  const struct {
    const char *text;
    bool ok;
    uint32_t version;
  } cases[] = {{"0x08100000", true, 0x08100000u}, {"81000", true, 81000}, {"64001", true, 64001},
               {"64000", false, 0}, {"-1", false, 0}, {"0x100000000", false, 0}, {"8.1", false, 0},
               {"", false, 0}};
  for (const auto &k : cases) {
    standin_switches sw;
    std::string bad;
    EXPECT_EQ(k.ok, standin_parse({"--version", k.text}, &sw, &bad)) << k.text;
    EXPECT_EQ(k.ok ? k.version : 81000u, sw.version) << k.text;
  }
}

// The language step of a level-4 logon for either numbering of the
// server's version: the newer one names the calendar. The stand-in's
// database refuses the statement (900), which lenient flags let pass.
TEST_F(UpiStatements, TheLanguageStepNamesTheCalendarForANewerServer) {
  struct Case {
    const char *switches;
    uint32_t version;
    const char *calendar;
  } cases[] = {{"--level 4", 81000, ""},
               {"--level 4 --version 0x08100000", 0x08100000u, "nls_calendar= 'GREGORIAN' "},
               {"--level 4 --version 0x07100000", 0x07100000u, ""},
               {"--level 4 --version 0x07200000", 0x07200000u, "nls_calendar= 'GREGORIAN' "}};
  for (const Case &k : cases) {
    home->clear_calls();
    EXPECT_EQ(0, in_child(*home, [&] {
      setenv("TUMBIX_STANDIN", k.switches, 1);
      setenv("NLS_LANG", "AMERICAN_AMERICA.US7ASCII", 1);
      Area a;
      SI_CHECK(upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0x08, 0) == 0, 1);
      hstex1 *x = extension(a.h);
      SI_CHECK(x->hx1svvsn == k.version, 2);
      const std::string want = std::string(
                                   "alter session set nls_language= 'AMERICAN' nls_territory= 'AMERICA' "
                                   "nls_currency= '$' nls_iso_currency= 'AMERICA' "
                                   "nls_numeric_characters= '.,' ") +
                               k.calendar +
                               "nls_date_format= 'DD-MON-YY' nls_date_language= 'AMERICAN' nls_sort= 'BINARY'";
      SI_CHECK(want == x->hx1nblk.hstnbsav.hnblon.hstnbstat, 3);
      SI_CHECK(upilof(a.h) == 0, 4);
      return 0;
    })) << k.switches;
    EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 39, 8, 9}), home->calls()) << k.switches;
  }
}

}  // namespace
}  // namespace upistatements
