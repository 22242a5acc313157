// The cursor call interface from a program's side: its areas and return
// codes, and every entry point against the bequeathed stand-in server,
// whose SQLite database runs the statements. Every client runs in a child
// process under an alarm.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "callif/cursor_calls/cursor_calls.h"
#include "callif/cursor_calls/cursor_logon.h"
#include "callif/heaps/heaps.h"
#include "callif/standin_session.h"
#include "morvex/cursor.h"
#include "support/child_wait.h"
#include "support/file_text.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/describe_calls.h"
#include "twotask/host/upi.h"

namespace cursorcalls {
namespace {

using standintest::in_child;
using standintest::StandinSuite;

using cursortest::Logon;

// Logged on to a bequeathed server of the given switches, without a
// language step.
int logon(Logon *l, const char *switches = "--level 4", uint32_t mode = 0) {
  standintest::stand_in(switches);
  return olog(&l->lda, l->hda, "scott", -1, "tiger", -1, nullptr, 0, mode);
}

// Parses at once and executes; the first failure.
int run(Cda_Def *c, const char *sql) {
  int r = oparse(c, sql, -1, 0, 2);
  if (r == 0) r = oexec(c);
  if (r != 0) fprintf(stderr, "%s: %d (rc %d)\n", sql, r, c->rc);
  return r;
}

// Logged on to a server of the given switches (step 1), a cursor opened
// (step 2) and each statement run (steps 3, 4, ...): the road most tests
// start on. 0, or the step that failed.
int open_and_run(Logon *l, Cda_Def *c, std::initializer_list<const char *> statements = {},
                 const char *switches = "--level 4") {
  if (logon(l, switches) != 0) return 1;
  if (oopen(c, &l->lda, nullptr, -1, -1, nullptr, -1) != 0) return 2;
  int step = 3;
  for (const char *sql : statements) {
    if (run(c, sql) != 0) return step;
    ++step;
  }
  return 0;
}

// The cursor closed and the logon ended; whether both succeeded.
bool close_and_log_off(Cda_Def *c, Lda_Def *lda) { return oclose(c) == 0 && ologof(lda) == 0; }

// Repeats a call while it answers -3123, for at most ten seconds; its last
// answer, and how often it was pending.
int until_done(const std::function<int()> &call, int *pending) {
  const time_t until = time(nullptr) + 10;
  int r = call();
  while (r == -CDA_ERR_WOULD_BLOCK && time(nullptr) < until) {
    ++*pending;
    usleep(10000);
    r = call();
  }
  return r;
}

// Runs body in a child under an alarm (the default host context is the
// process's); the child's exit status.
int in_fork(const std::function<int()> &body) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    alarm(20);
    _exit(body());
  }
  return testsupport::wait_child_for(pid, 25);
}

// A long value of n bytes (defined with the piecewise tests below).
std::string long_value(size_t n);

bool zero(const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Codes and formats.

TEST(CursorCodes, ErrorsMapToTheCompatibilityCodesAndBack) {
  const struct {
    int32_t error;
    int code;
  } cases[] = {{1403, 4}, {1405, 2}, {1406, 3}, {1, -9}, {1006, -605}, {1007, -303},
               {1001, -1001}, {3123, -3123}, {0, 0}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.error);
    Cda_Def c;
    memset(&c, 0xEE, sizeof c);
    EXPECT_EQ(k.code, jqvr32(&c, k.error));
    EXPECT_EQ(k.code, c.v2_rc);
    EXPECT_EQ(k.error, c.rc);
    EXPECT_EQ(0, c.ose);
    // And back, for the message calls.
    EXPECT_EQ(k.error, jqvr23(k.code));
  }
  EXPECT_EQ(1403, jqvr23(-1403));
  EXPECT_EQ(1017, jqvr23(1017));
}

TEST(CursorCodes, PackedDecimalAndDisplayFormatsComeFromLengthAndScale) {
  const struct {
    int32_t type, length, scale;
    int32_t error;
    const char *text;
  } cases[] = {
      {7, 5, 2, 0, "09.+02"},   {7, 5, -2, 0, "09.-02"},    {7, 50, 99, 0, "99.+99"},
      {7, 51, 2, 1457, ""},     {7, 0, 0, 1457, ""},        {7, 5, 100, 1457, ""},
      {7, 5, -100, 1457, ""},   {91, 10, 0, 0, "09.+00"},   {91, 100, -99, 0, "99.-99"},
      {91, 101, 0, 1457, ""},   {91, 1, 0, 1457, ""},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::to_string(k.type) + "/" + std::to_string(k.length) + "/" +
                 std::to_string(k.scale));
    char text[8] = {};
    EXPECT_EQ(k.error, jqvstf(k.type, k.length, k.scale, text));
    EXPECT_STREQ(k.text, text);
  }
}

TEST(CursorCodes, StatementTypesReportTheirFunctionTypes) {
  const struct {
    uint16_t type, ft;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 18}, {5, 0}, {23, 0}, {47, 34}, {56, 17},
               {57, 57}, {200, 200}};
  for (const auto &k : cases) EXPECT_EQ(k.ft, jqvgft_getFcnType(k.type)) << k.type;
}

// ---------------------------------------------------------------------------
// Area checks: nothing below runs for an area not in use.

TEST(CursorAreas, AnAreaNotInUseIsRefusedAndNothingRuns) {
  EXPECT_EQ(0, in_fork([] {
    // Whatever ran below would store its status in the default host.
    upihst.hstoer.oerrcd = 77;
    uint8_t buf[64] = {};
    uint16_t len = 0;
    uint32_t u = 0;
    int16_t s = 0;
    int32_t w = 0;
    const std::vector<std::function<int(Cda_Def *)>> cursor_calls = {
        [](Cda_Def *c) { return oclose(c); },
        [](Cda_Def *c) { return oparse(c, "select a from vars", -1, 0, 2); },
        [](Cda_Def *c) { return osql3(c, "select a from vars", -1); },
        [&](Cda_Def *c) { return obndrv(c, ":a", -1, buf, 4, 3, -1, nullptr, nullptr, -1, -1); },
        [&](Cda_Def *c) { return obndrn(c, 1, buf, 4, 3, -1, nullptr, nullptr, -1, -1); },
        [&](Cda_Def *c) {
          return obndra(c, ":a", -1, buf, 4, 3, -1, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                        -1, -1);
        },
        [&](Cda_Def *c) {
          return obindps(c, 1, ":a", -1, buf, 4, 3, -1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                         nullptr, nullptr, -1, -1);
        },
        [&](Cda_Def *c) {
          return odefin(c, 1, buf, 4, 3, -1, nullptr, nullptr, -1, -1, nullptr, nullptr);
        },
        [&](Cda_Def *c) {
          return odefinps(c, 1, 1, buf, 4, 3, -1, nullptr, nullptr, -1, -1, nullptr, nullptr, 0, 0,
                          0, 0);
        },
        [&](Cda_Def *c) { return odsc(c, 1, &len, &len, &s, &s, nullptr, &len, &len); },
        [&](Cda_Def *c) {
          return odescr(c, 1, &w, &s, nullptr, &w, &w, &s, &s, &s);
        },
        [&](Cda_Def *c) { return oname(c, 1, nullptr, &s, nullptr, &len); },
        [](Cda_Def *c) { return oexec(c); },
        [](Cda_Def *c) { return oexn(c, 1, 0); },
        [](Cda_Def *c) { return oexfet(c, 1, 0, 0); },
        [](Cda_Def *c) { return ofetch(c); },
        [](Cda_Def *c) { return ofen(c, 2); },
        [&](Cda_Def *c) { return oflng(c, 1, buf, 4, 1, &u, 0); },
        [](Cda_Def *c) { return ocan(c); },
        [](Cda_Def *c) { return oopt(c, 0, 0); },
        [&](Cda_Def *c) { return ogetpi(c, buf, nullptr, &u, &u); },
        [&](Cda_Def *c) { return osetpi(c, 1, buf, &u); },
    };
    int at = 0;
    for (const auto &call : cursor_calls) {
      ++at;
      Cda_Def c;
      memset(&c, 0, sizeof c);
      c.ose = 5;
      memset(c.rcs9, 0xEE, sizeof c.rcs9);
      if (call(&c) != -1001 || c.rc != 1001 || c.v2_rc != -1001 || c.ose != 0 || c.fc != 0)
        return at;
      // A null area is refused too, with nothing to store into.
      if (call(nullptr) != -1001) return 100 + at;
      // So is an area full of garbage, whatever bits its flags byte has.
      for (uint8_t fill : {0xFF, 0x5A, 0x08}) {
        memset(&c, fill, sizeof c);
        if (call(&c) != -1001 || c.rc != 1001) return 200 + at;
      }
    }
    const std::vector<std::function<int(Lda_Def *)>> logon_calls = {
        [](Lda_Def *l) { return ologof(l); },  [](Lda_Def *l) { return ocom(l); },
        [](Lda_Def *l) { return orol(l); },    [](Lda_Def *l) { return ocon(l); },
        [](Lda_Def *l) { return ocof(l); },    [](Lda_Def *l) { return obreak(l); },
        [](Lda_Def *l) { return onbset(l); },  [](Lda_Def *l) { return onbtst(l); },
        [](Lda_Def *l) { return onbclr(l); },
        [&](Lda_Def *l) { return ognfd(l, &at); },
    };
    for (const auto &call : logon_calls) {
      ++at;
      Lda_Def l;
      memset(&l, 0, sizeof l);
      if (call(&l) != -1001 || l.rc != 1001 || l.v2_rc != -1001) return at;
      if (call(nullptr) != -1001) return 100 + at;
    }
    // The operation argument is checked before the area.
    Cda_Def c;
    memset(&c, 0, sizeof c);
    if (obindps(&c, 2, ":a", -1, buf, 4, 3, -1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr,
                nullptr, -1, -1) != -1084 || c.rc != 1084)
      return 60;
    if (odefinps(&c, 2, 1, buf, 4, 3, -1, nullptr, nullptr, -1, -1, nullptr, nullptr, 0, 0, 0,
                 0) != -1084 || c.rc != 1084)
      return 61;
    // An open on a logon area neither prepared nor logged on: 1012 in the
    // cursor area; a prepared area without its check value: 1001 in the
    // logon area.
    Lda_Def l;
    memset(&l, 0, sizeof l);
    if (oopen(&c, &l, nullptr, -1, -1, nullptr, -1) != -1012 || c.rc != 1012) return 62;
    l.rcs1 = 1;
    if (oopen(&c, &l, nullptr, -1, -1, nullptr, -1) != -1001 || l.rc != 1001) return 63;
    // The procedure describe wants a logged-on area.
    uint32_t rows = 4;
    memset(&l, 0, sizeof l);
    l.chk = CDA_CHK_LOGON;
    if (odessp(&l, "p", 1, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               &rows) != -1012 || l.rc != 1012 || l.v2_rc != -1012)
      return 64;
    return upihst.hstoer.oerrcd == 77 ? 0 : 65;
  }));
}

TEST(CursorAreas, MessageTextsTakeErrorNumbersAndCompatibilityCodes) {
  EXPECT_EQ(0, in_fork([] {
    const struct {
      int16_t code;
      const char *prefix;
    } cases[] = {{4, "ZEL-01403: "}, {-1403, "ZEL-01403: "}, {1403, "ZEL-01403: "},
                 {-9, "ZEL-00001: "}, {2, "ZEL-01405: "}, {1017, "ZEL-01017: "}};
    int at = 0;
    for (const auto &k : cases) {
      ++at;
      char buf[200] = {};
      const int n = oerhms(nullptr, k.code, buf, sizeof buf);
      if (n <= static_cast<int>(strlen(k.prefix)) || strncmp(buf, k.prefix, strlen(k.prefix)) != 0 ||
          n != static_cast<int>(strlen(buf)))
        return at;
    }
    // Cut to the buffer; oermsg writes at most 70 bytes.
    char small[12];
    if (oerhms(nullptr, 4, small, sizeof small) > static_cast<int>(sizeof small) ||
        strncmp(small, "ZEL-01403", 9) != 0)
      return 20;
    char seventy[200];
    memset(seventy, '#', sizeof seventy);
    if (oermsg(-1403, seventy) != 0 || strncmp(seventy, "ZEL-01403: ", 11) != 0 || seventy[70] != '#')
      return 21;
    return 0;
  }));
}

// ---------------------------------------------------------------------------
// Against the stand-in.

using CursorCalls = StandinSuite;

TEST_F(CursorCalls, AStatementsRoadFromLogonToLogoff) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    memset(l.lda.rcs9, 0xEE, sizeof l.lda.rcs9);
    SI_CHECK(logon(&l) == 0, 1);
    SI_CHECK(l.lda.chk == CDA_CHK_LOGON && l.lda.rcs1 == 2 && l.lda.rcsp == l.hda && l.lda.rc == 0, 2);
    Cda_Def c;
    memset(&c, 0xEE, sizeof c);
    SI_CHECK(oopen(&c, &l.lda, nullptr, -1, -1, nullptr, -1) == 0, 3);
    SI_CHECK(c.chk == CDA_CHK_CURSOR && c.fc == 14 && c.rcs3 > 0 && c.rcsp == l.hda, 4);
    SI_CHECK(zero(c.rcs9, sizeof c.rcs9), 5);
    SI_CHECK(run(&c, "create table pets (n number, name varchar2(20))") == 0, 6);
    // Binds by name and by number. (The stand-in's SQL takes character
    // data, numbers and raw; host integers only in blocks.)
    SI_CHECK(oparse(&c, "insert into pets values (:n, :2)", -1, 1, 2) == 0 && c.fc == 54, 7);
    char n[8] = {};
    char name[20] = {};
    SI_CHECK(obndrv(&c, ":n", -1, reinterpret_cast<uint8_t *>(n), sizeof n, 5, -1, nullptr, nullptr,
                    -1, -1) == 0 && c.fc == 28, 8);
    SI_CHECK(obndrn(&c, 2, reinterpret_cast<uint8_t *>(name), sizeof name, 5, -1, nullptr, nullptr,
                    -1, -1) == 0 && c.fc == 30, 9);
    const char *names[3] = {"cat", "dog", "eel"};
    for (int i = 0; i < 3; ++i) {
      snprintf(n, sizeof n, "%d", i + 1);
      snprintf(name, sizeof name, "%s", names[i]);
      SI_CHECK(oexec(&c) == 0 && c.rpc == 1 && c.fc == 4, 10 + i);
    }
    SI_CHECK(ocom(&l.lda) == 0 && l.lda.rc == 0, 13);
    // A query executed with its fetch, no row there: the end, 1403 stored
    // and 4 returned; the statement type 3 reported as 4.
    SI_CHECK(oparse(&c, "select name from pets where n = 99", -1, 1, 2) == 0, 16);
    char out_name[8] = {};
    int16_t ind = 0;
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(out_name), sizeof out_name, 5, -1, &ind,
                    nullptr, -1, -1, nullptr, nullptr) == 0 && c.fc == 8, 17);
    SI_CHECK(oexfet(&c, 1, 0, 0) == 4 && c.fc == 56 && c.rc == 1403 && c.v2_rc == 4 && c.rpc == 0 &&
                 c.ft == 4, 18);
    // A rolled-back insert is gone.
    SI_CHECK(run(&c, "insert into pets values (9, 'gnu')") == 0 && c.rpc == 1, 29);
    SI_CHECK(orol(&l.lda) == 0, 30);
    SI_CHECK(oparse(&c, "select name from pets where n = 9", -1, 1, 2) == 0, 31);
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(out_name), sizeof out_name, 5, -1, &ind,
                    nullptr, -1, -1, nullptr, nullptr) == 0 && oexfet(&c, 1, 0, 0) == 4, 32);
    // The server's error comes back negated with its number.
    SI_CHECK(run(&c, "select * from nowhere") == -942 && c.rc == 942 && c.v2_rc == -942, 33);
    char text[200] = {};
    SI_CHECK(oerhms(&l.lda, static_cast<int16_t>(c.rc), text, sizeof text) > 0 &&
                 strstr(text, "nowhere") != nullptr, 34);
    // Autocommit on and off; the options and the cancel.
    SI_CHECK(ocon(&l.lda) == 0 && ocof(&l.lda) == 0, 35);
    SI_CHECK(oopt(&c, 0, 0) == 0 && c.fc == 34, 36);
    SI_CHECK(oparse(&c, "select name from pets", -1, 1, 2) == 0, 37);
    SI_CHECK(ocan(&c) == 0 && c.fc == 52 && c.rpc == 0, 43);
    // Closed: the whole area cleared; closed again, refused.
    SI_CHECK(oclose(&c) == 0 && zero(&c, sizeof c), 38);
    SI_CHECK(oclose(&c) == -1001 && c.rc == 1001, 39);
    // Logged off: the head cleared, the reserved tail left alone.
    SI_CHECK(ologof(&l.lda) == 0 && zero(&l.lda, CDA_HEAD_SIZE), 40);
    for (uint8_t b : l.lda.rcs9) SI_CHECK(b == 0xEE, 41);
    SI_CHECK(ologof(&l.lda) == -1001, 42);
    return 0;
  }, 60));
}

TEST_F(CursorCalls, AQueryParsedAtOnceReportsItsTypeWithTheExecute) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table types (n number)"})) return step;
    // Statement type 3 (a query) is reported as 4.
    SI_CHECK(oparse(&c, "select n from types", -1, 0, 2) == 0, 4);
    SI_CHECK(oexec(&c) == 0 && c.ft == 4 && c.rc == 0, 5);
    return 0;
  }, 60));
}

// Rows come into character defines of both types, one by one and in
// arrays, after an execute with or without its fetch.
TEST_F(CursorCalls, QueriesFetchTheirRowsIntoDefines) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c,
                                      {"create table toads (n number, name varchar2(12))",
                                       "insert into toads values (1, 'natter')",
                                       "insert into toads values (2, 'cane')",
                                       "insert into toads values (3, 'midwife')"}))
      return step;
    for (int16_t type : {int16_t{5}, int16_t{1}}) {
      const int base = type == 5 ? 10 : 40;
      // Executed, then fetched a row at a time to the end.
      SI_CHECK(oparse(&c, "select name from toads order by n", -1, 0, 2) == 0, base + 1);
      char name[12];
      int16_t ind = -9;
      uint16_t rlen = 0, rcode = 9;
      SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(name), sizeof name, type, -1, &ind, nullptr,
                      -1, -1, &rlen, &rcode) == 0, base + 2);
      SI_CHECK(oexec(&c) == 0, base + 3);
      const char *want[3] = {"natter", "cane", "midwife"};
      for (int i = 0; i < 3; ++i) {
        memset(name, '#', sizeof name);
        SI_CHECK(ofetch(&c) == 0 && c.rc == 0 && c.rpc == static_cast<uint32_t>(i + 1), base + 4 + i);
        const size_t n = strlen(want[i]);
        SI_CHECK(ind == 0 && rcode == 0 && rlen == n && memcmp(name, want[i], n) == 0, base + 7 + i);
        // Type 5 ends the text with a zero; type 1 with a length slot
        // leaves the rest of the buffer as it was.
        SI_CHECK(type == 5 ? name[n] == 0 : name[n] == '#', base + 10 + i);
      }
      SI_CHECK(ofetch(&c) == 4 && c.rc == 1403 && c.rpc == 3, base + 13);
      // Executed with its fetch of one row, then the rest in an array.
      char names[3][12];
      int16_t inds[3];
      uint16_t rlens[3];
      SI_CHECK(oparse(&c, "select name from toads order by n", -1, 0, 2) == 0, base + 14);
      SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(names), 12, type, -1, inds, nullptr, -1, -1,
                      rlens, nullptr) == 0, base + 15);
      SI_CHECK(oexfet(&c, 1, 0, 0) == 0 && c.rpc == 1 && memcmp(names[0], "natter", 6) == 0, base + 16);
      SI_CHECK(ofen(&c, 3) == 4 && c.rc == 1403 && c.rpc == 3, base + 17);
      SI_CHECK(memcmp(names[0], "cane", 4) == 0 && memcmp(names[1], "midwife", 7) == 0 &&
                   rlens[0] == 4 && rlens[1] == 7, base + 18);
    }
    // A host integer binds into the statement.
    SI_CHECK(oparse(&c, "insert into toads values (:n, 'surinam')", -1, 0, 2) == 0, 60);
    int32_t four = 7;
    SI_CHECK(obndrv(&c, ":n", -1, reinterpret_cast<uint8_t *>(&four), 4, 3, -1, nullptr, nullptr, -1,
                    -1) == 0 && oexec(&c) == 0 && c.rpc == 1, 61);
    char got[12] = {};
    SI_CHECK(oparse(&c, "select name from toads where n = 7", -1, 0, 2) == 0 &&
                 odefin(&c, 1, reinterpret_cast<uint8_t *>(got), sizeof got, 5, -1, nullptr, nullptr,
                        -1, -1, nullptr, nullptr) == 0 && oexfet(&c, 1, 0, 0) == 0 &&
                 strcmp(got, "surinam") == 0, 62);
    // A query executed and left unfetched holds up no later call.
    SI_CHECK(oparse(&c, "select name from toads", -1, 0, 2) == 0 && oexec(&c) == 0, 70);
    SI_CHECK(run(&c, "insert into toads values (4, 'spade')") == 0 && c.rpc == 1, 71);
    SI_CHECK(ocom(&l.lda) == 0, 72);
    SI_CHECK(close_and_log_off(&c, &l.lda), 73);
    return 0;
  }, 60));
}

// A value that fills a zero-terminated define is cut so that the
// terminator fits, and said to be cut; a null or a cut value that the
// program gave no indicator or return code for ends the fetch with its
// error; a cut value longer than an indicator can count says -2.
TEST_F(CursorCalls, CutAndNullValuesAreTerminatedAndReported) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table cut (n number, t varchar2(40), g long)",
                                               "insert into cut values (1, 'abcdef', null)",
                                               "insert into cut values (2, null, null)"}))
      return step;
    const std::string big(40000, 'x');
    SI_CHECK(oparse(&c, "insert into cut values (3, 'x', :g)", -1, 0, 2) == 0, 10);
    SI_CHECK(obndrv(&c, ":g", -1, reinterpret_cast<uint8_t *>(const_cast<char *>(big.data())),
                    static_cast<int32_t>(big.size()), 8, -1, nullptr, nullptr, -1, -1) == 0 && oexec(&c) == 0, 11);
    // Six bytes into a buffer of six: five of them and the terminator.
    char buf[6];
    int16_t ind = 0;
    uint16_t rlen = 0, rcode = 0;
    SI_CHECK(oparse(&c, "select t from cut where n = 1", -1, 0, 2) == 0, 20);
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(buf), sizeof buf, 5, -1, &ind, nullptr, -1, -1, &rlen,
                    &rcode) == 0, 21);
    memset(buf, '#', sizeof buf);
    SI_CHECK(oexfet(&c, 1, 0, 0) == 0, 22);
    SI_CHECK(memcmp(buf, "abcde", 6) == 0 && ind == 6 && rcode == 1406, 23);
    // Neither an indicator nor a return code: 1406 for the cut, 1405 for
    // the null, the row's value delivered all the same.
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(buf), sizeof buf, 5, -1, nullptr, nullptr, -1, -1, nullptr,
                    nullptr) == 0, 24);
    memset(buf, '#', sizeof buf);
    SI_CHECK(oexfet(&c, 1, 0, 0) != 0 && c.rc == 1406 && memcmp(buf, "abcde", 6) == 0, 25);
    SI_CHECK(oparse(&c, "select t from cut where n = 2", -1, 0, 2) == 0, 26);
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(buf), sizeof buf, 5, -1, nullptr, nullptr, -1, -1, nullptr,
                    nullptr) == 0, 27);
    SI_CHECK(oexfet(&c, 1, 0, 0) != 0 && c.rc == 1405, 28);
    // With an indicator, the null is only told.
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(buf), sizeof buf, 5, -1, &ind, nullptr, -1, -1, nullptr,
                    nullptr) == 0, 29);
    SI_CHECK(oexfet(&c, 1, 0, 0) == 0 && ind == -1, 30);
    // 40,000 bytes of a LONG into 100: the indicator cannot count them.
    char part[100];
    SI_CHECK(oparse(&c, "select g from cut where n = 3", -1, 0, 2) == 0, 31);
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(part), sizeof part, 8, -1, &ind, nullptr, -1, -1, nullptr,
                    &rcode) == 0, 32);
    SI_CHECK(oexfet(&c, 1, 0, 0) == 0 && ind == -2 && rcode == 1406 && part[99] == 'x', 33);
    SI_CHECK(close_and_log_off(&c, &l.lda), 40);
    return 0;
  }, 60));
}

// Host integers of eight bytes and doubles bind and define as the header
// says (an integer of the bound length, floating point of 4 or 8 bytes).
TEST_F(CursorCalls, EightByteIntegersAndDoublesBindAndDefine) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table wide (k number, i number, d number)"})) return step;
    const struct {
      int64_t i;
      double d;
    } rows[] = {{INT64_MAX, 0.5}, {INT64_MIN, -1234.25}, {-1, 1e100}, {4294967296, 0}};
    int64_t i = 0;
    double d = 0;
    int32_t k = 0;
    SI_CHECK(oparse(&c, "insert into wide values (:k, :i, :d)", -1, 0, 2) == 0, 10);
    SI_CHECK(obndrv(&c, ":k", -1, reinterpret_cast<uint8_t *>(&k), 4, 3, -1, nullptr, nullptr, -1, -1) == 0, 11);
    SI_CHECK(obndrv(&c, ":i", -1, reinterpret_cast<uint8_t *>(&i), 8, 3, -1, nullptr, nullptr, -1, -1) == 0, 12);
    SI_CHECK(obndrv(&c, ":d", -1, reinterpret_cast<uint8_t *>(&d), 8, 4, -1, nullptr, nullptr, -1, -1) == 0, 13);
    for (const auto &r : rows) {
      ++k;
      i = r.i;
      d = r.d;
      SI_CHECK(oexec(&c) == 0, 14);
    }
    SI_CHECK(oparse(&c, "select i, d from wide order by k", -1, 0, 2) == 0, 20);
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(&i), 8, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                    nullptr) == 0, 21);
    SI_CHECK(odefin(&c, 2, reinterpret_cast<uint8_t *>(&d), 8, 4, -1, nullptr, nullptr, -1, -1, nullptr,
                    nullptr) == 0, 22);
    SI_CHECK(oexec(&c) == 0, 23);
    for (const auto &r : rows) {
      SI_CHECK(ofetch(&c) == 0, 24);
      SI_CHECK(i == r.i && d == r.d, 25);
    }
    // A value past the integer's width is refused, not wrapped.
    SI_CHECK(run(&c, "insert into wide values (9, 99999999999999999999, 0)") == 0, 30);
    SI_CHECK(oparse(&c, "select i from wide where k = 9", -1, 0, 2) == 0, 31);
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(&i), 8, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                    nullptr) == 0, 32);
    SI_CHECK(oexfet(&c, 1, 0, 0) != 0 && c.rc == 1455, 33);
    SI_CHECK(close_and_log_off(&c, &l.lda), 40);
    return 0;
  }, 60));
}

// With NLS_LANG unset the client's set is 7-bit: bytes it cannot hold
// become its replacement character, never other characters or NULs.
TEST_F(CursorCalls, TextTheClientsSetCannotHoldBecomesItsReplacementCharacter) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table words (w varchar2(20))"})) return step;
    char word[] = "caf\xC3\xA9 \x80x";
    SI_CHECK(oparse(&c, "insert into words values (:w)", -1, 0, 2) == 0, 10);
    SI_CHECK(obndrv(&c, ":w", -1, reinterpret_cast<uint8_t *>(word), sizeof word, 5, -1, nullptr, nullptr, -1,
                    -1) == 0 && oexec(&c) == 0, 11);
    char back[40];
    uint16_t rlen = 0;
    memset(back, '#', sizeof back);
    SI_CHECK(oparse(&c, "select w from words", -1, 0, 2) == 0, 12);
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(back), sizeof back, 1, -1, nullptr, nullptr, -1, -1, &rlen,
                    nullptr) == 0 && oexfet(&c, 1, 0, 0) == 0, 13);
    SI_CHECK(std::string(back, rlen) == "caf?? ?x", 14);
    SI_CHECK(close_and_log_off(&c, &l.lda), 17);
    return 0;
  }, 60));
}

// A column declared NOT NULL is described as one that takes no null; an
// expression and a column without the constraint take nulls.
TEST_F(CursorCalls, ADescribedNotNullColumnTakesNoNull) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table keyed (id number not null, note varchar2(9))"}))
      return step;
    SI_CHECK(oparse(&c, "select id, note, id + 1 from keyed", -1, 0, 2) == 0, 4);
    const int16_t want[3] = {0, 1, 1};
    for (int pos = 1; pos <= 3; ++pos) {
      int32_t dbsize = 0, namel = 30, dsize = 0;
      int16_t type = 0, prec = 0, scale = 0, nullok = 9;
      char name[30] = {};
      SI_CHECK(odescr(&c, pos, &dbsize, &type, name, &namel, &dsize, &prec, &scale, &nullok) == 0, 5);
      SI_CHECK(nullok == want[pos - 1], 5 + pos);
    }
    SI_CHECK(close_and_log_off(&c, &l.lda), 10);
    return 0;
  }, 60));
}

// A placeholder left without a value fails the execute with 1008 instead
// of running as a null.
TEST_F(CursorCalls, AnUnboundPlaceholderFailsTheExecute) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table pairs (a number, b number)"})) return step;
    int32_t a = 1;
    SI_CHECK(oparse(&c, "insert into pairs values (:a, :b)", -1, 0, 2) == 0, 4);
    SI_CHECK(obndrv(&c, ":a", -1, reinterpret_cast<uint8_t *>(&a), 4, 3, -1, nullptr, nullptr, -1, -1) == 0, 5);
    SI_CHECK(oexec(&c) == -1008 && c.rc == 1008, 6);
    // Nothing was inserted.
    SI_CHECK(oparse(&c, "select a from pairs", -1, 0, 2) == 0, 7);
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(&a), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr, nullptr) == 0,
             8);
    SI_CHECK(oexfet(&c, 1, 0, 0) == 4, 9);
    SI_CHECK(close_and_log_off(&c, &l.lda), 10);
    return 0;
  }, 60));
}

// INSERT, UPDATE and DELETE report their statement types with the execute.
TEST_F(CursorCalls, DataStatementsReportTheirTypes) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table typed (a number)"})) return step;
    const struct {
      const char *sql;
      uint16_t type;
    } cases[] = {{"insert into typed values (1)", 2}, {"update typed set a = 2", 6}, {"delete from typed", 7}};
    int at = 10;
    for (const auto &k : cases) {
      SI_CHECK(oparse(&c, k.sql, -1, 0, 2) == 0 && oexec(&c) == 0 && c.rpc == 1, at);
      SI_CHECK(c.ft != 0 && c.ft == jqvgft_getFcnType(k.type), at + 1);
      at += 2;
    }
    SI_CHECK(close_and_log_off(&c, &l.lda), 20);
    return 0;
  }, 60));
}

// An array execute that fails at its third row reports the two rows it
// processed before it.
TEST_F(CursorCalls, AnArrayExecuteReportsTheRowsBeforeItsFailure) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table uniq (a number not null unique)"})) return step;
    int32_t ids[5] = {1, 2, 1, 3, 4};
    SI_CHECK(oparse(&c, "insert into uniq values (:a)", -1, 0, 2) == 0, 4);
    SI_CHECK(obndra(&c, ":a", -1, reinterpret_cast<uint8_t *>(ids), 4, 3, -1, nullptr, nullptr, nullptr, 0, nullptr,
                    nullptr, -1, -1) == 0, 5);
    SI_CHECK(oexn(&c, 5, 0) != 0 && c.rc == 1 && c.rpc == 2, 6);
    SI_CHECK(close_and_log_off(&c, &l.lda), 7);
    return 0;
  }, 60));
}

// Counted raw values (a 4-byte count, then the bytes) bind and define.
TEST_F(CursorCalls, CountedRawValuesBindAndDefine) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table counted (r raw(20))"})) return step;
    uint8_t in[4 + 5] = {};
    const uint32_t five = 5;
    memcpy(in, &five, 4);
    memcpy(in + 4, "\x01\x00\xFF" "ab", 5);
    SI_CHECK(oparse(&c, "insert into counted values (:r)", -1, 0, 2) == 0, 4);
    SI_CHECK(obndrv(&c, ":r", -1, in, sizeof in, 95, -1, nullptr, nullptr, -1, -1) == 0, 5);
    SI_CHECK(oexec(&c) == 0, 6);
    uint8_t out[4 + 20];
    memset(out, 0xEE, sizeof out);
    SI_CHECK(oparse(&c, "select r from counted", -1, 0, 2) == 0, 7);
    SI_CHECK(odefin(&c, 1, out, sizeof out, 95, -1, nullptr, nullptr, -1, -1, nullptr, nullptr) == 0, 8);
    SI_CHECK(oexfet(&c, 1, 0, 0) == 0, 9);
    uint32_t count = 0;
    memcpy(&count, out, 4);
    SI_CHECK(count == 5 && memcmp(out + 4, "\x01\x00\xFF" "ab", 5) == 0, 10);
    SI_CHECK(close_and_log_off(&c, &l.lda), 11);
    return 0;
  }, 60));
}

TEST_F(CursorCalls, DescribesNameSizeAndTypeOfEachItem) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c,
                                      {"create table fish (id number(6), label varchar2(12))"}))
      return step;
    SI_CHECK(oparse(&c, "select id, label from fish", -1, 0, 2) == 0, 4);
    int32_t dbsize = 0, namel = 30, dsize = 0;
    int16_t type = 0, prec = 0, scale = 0, nullok = 0;
    char name[30] = {};
    SI_CHECK(odescr(&c, 2, &dbsize, &type, name, &namel, &dsize, &prec, &scale, &nullok) == 0, 5);
    SI_CHECK(c.fc == 60 && type == 1 && dbsize == 12 && namel == 5 &&
                 strncmp(name, "LABEL", 5) == 0, 6);
    uint16_t dbs = 0, nl = 30, ds = 0;
    int16_t dtype = 0;
    char n2[30] = {};
    SI_CHECK(odsc(&c, 1, &dbs, nullptr, nullptr, &dtype, n2, &nl, &ds) == 0, 7);
    SI_CHECK(c.fc == 22 && dtype == 2 && nl == 2 && strncmp(n2, "ID", 2) == 0, 8);
    int16_t tl = 9;
    uint16_t bl = 30;
    char n3[30] = {};
    SI_CHECK(oname(&c, 2, nullptr, &tl, n3, &bl) == 0 && c.fc == 24 && tl == 0 && bl == 5 &&
                 strncmp(n3, "LABEL", 5) == 0, 9);
    // Past the last item: 1007, whose old code is -303.
    SI_CHECK(odescr(&c, 3, &dbsize, &type, name, &namel, &dsize, &prec, &scale, &nullok) == -303 &&
                 c.rc == 1007, 10);
    // An address of -1 is none.
    auto *none = reinterpret_cast<int32_t *>(-1);
    SI_CHECK(odescr(&c, 1, none, &type, nullptr, none, none, nullptr, nullptr, nullptr) == 0 &&
                 type == 2, 11);
    SI_CHECK(close_and_log_off(&c, &l.lda), 12);
    return 0;
  }, 60));
}

TEST_F(CursorCalls, PackedDecimalsBindWithTheFormatTheirLengthGives) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c)) return step;
    SI_CHECK(oparse(&c, "insert into prices values (:p, :d)", -1, 1, 2) == 0, 3);
    // Nine digits and a sign in five bytes, scale 2: the format "09.+02"
    // describes the value as precision 9, scale 2.
    uint8_t packed[5] = {0x12, 0x34, 0x56, 0x78, 0x9C};
    SI_CHECK(obndrv(&c, ":p", -1, packed, 5, 7, 2, nullptr, nullptr, -1, -1) == 0, 4);
    kpucx *cx = kpugc(l.host(), c.rcs3);
    SI_CHECK(cx != nullptr && cx->kpucxbnd != nullptr, 5);
    const oacdef &p = cx->kpucxbnd->kpuucoac;
    SI_CHECK(p.oacdty == 7 && p.oacpre == 9 && p.oacscl == 9 - 2 && p.oacmxl == 5, 6);
    // Display of nine digits and a sign, scale -2: precision 9.
    char display[10] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '+'};
    SI_CHECK(obndrv(&c, ":d", -1, reinterpret_cast<uint8_t *>(display), 10, 91, -2, nullptr, nullptr,
                    -1, -1) == 0, 7);
    const oacdef &d = cx->kpucxbnd->kpuucnxt->kpuucoac;
    SI_CHECK(d.oacdty == 91 && d.oacpre == 9 && d.oacscl == 9 + 2, 8);
    // Scale -1 passes the caller's own format, here none: refused below.
    SI_CHECK(obndrv(&c, ":p", -1, packed, 5, 7, -1, nullptr, nullptr, -1, -1) == -2006, 9);
    SI_CHECK(obndrv(&c, ":p", -1, packed, 5, 7, -1, nullptr, "09.+02", 6, 7) == 0, 10);
    // Fifty-one bytes would be 101 digits.
    uint8_t wide[51] = {};
    SI_CHECK(obndrv(&c, ":p", -1, wide, 51, 7, 2, nullptr, nullptr, -1, -1) == -1457 && c.rc == 1457, 11);
    SI_CHECK(close_and_log_off(&c, &l.lda), 12);
    return 0;
  }, 60));
}

// Packed decimals and sign-and-digits texts reach the server as the values
// their digits and scale stand for, and come back into defines of the same
// form and scale as the digits they went with.
TEST_F(CursorCalls, PackedDecimalsAndDisplaysGoThroughTheServerAndBack) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c,
                                      {"create table prices (id number, p number)"}))
      return step;
    const struct {
      int32_t type;
      std::string host;  // the host form, as the program holds it
      int32_t scale;
      const char *stored;  // the value the server keeps, as text
    } cases[] = {
        {7, std::string("\x12\x34\x56\x78\x9C", 5), 2, "1234567.89"},
        {7, std::string("\x00\x00\x01\x23\x4D", 5), 2, "-12.34"},
        {7, std::string("\x12\x34\x56\x78\x9C", 5), -2, "12345678900"},
        {7, std::string("\x12\x34\x56\x78\x9C", 5), 9, ".123456789"},
        {7, std::string("\x00\x00\x00\x00\x0C", 5), 0, "0"},
        {7, std::string("\x98\x7D", 2), 1, "-98.7"},
        {91, "+123456789", -2, "12345678900"},
        {91, "-000001234", 2, "-12.34"},
    };
    int id = 0;
    for (const auto &k : cases) {
      ++id;
      const int base = 100 * id;
      const int32_t len = static_cast<int32_t>(k.host.size());
      SI_CHECK(oparse(&c, "insert into prices values (:id, :p)", -1, 0, 2) == 0, base + 1);
      int32_t n = id;
      std::string in = k.host;
      SI_CHECK(obndrv(&c, ":id", -1, reinterpret_cast<uint8_t *>(&n), 4, 3, -1, nullptr, nullptr, -1,
                      -1) == 0, base + 2);
      SI_CHECK(obndrv(&c, ":p", -1, reinterpret_cast<uint8_t *>(in.data()), len, k.type, k.scale,
                      nullptr, nullptr, -1, -1) == 0, base + 3);
      SI_CHECK(oexec(&c) == 0 && c.rpc == 1, base + 4);
      // The server holds the value itself.
      char text[40] = {};
      char sql[80];
      snprintf(sql, sizeof sql, "select p from prices where id = %d", id);
      SI_CHECK(oparse(&c, sql, -1, 0, 2) == 0 &&
                   odefin(&c, 1, reinterpret_cast<uint8_t *>(text), sizeof text, 5, -1, nullptr,
                          nullptr, -1, -1, nullptr, nullptr) == 0 &&
                   oexfet(&c, 1, 0, 0) == 0, base + 5);
      if (strcmp(text, k.stored) != 0) {
        fprintf(stderr, "case %d: stored %s\n", id, text);
        return base + 6;
      }
      // And gives back the digits, in the form and scale asked for.
      std::string out(k.host.size(), '#');
      int16_t ind = -9;
      uint16_t rlen = 0, rcode = 9;
      SI_CHECK(oparse(&c, sql, -1, 0, 2) == 0 &&
                   odefin(&c, 1, reinterpret_cast<uint8_t *>(out.data()), len, k.type, k.scale, &ind,
                          nullptr, -1, -1, &rlen, &rcode) == 0, base + 7);
      SI_CHECK(oexfet(&c, 1, 0, 0) == 0 && ind == 0 && rcode == 0 && rlen == len, base + 8);
      if (out != k.host) {
        for (unsigned char ch : out) fprintf(stderr, "%02x ", ch);
        fprintf(stderr, "case %d: came back\n", id);
        return base + 9;
      }
    }
    // Too many digits for the server's precision: 1457, nothing sent.
    uint8_t wide[51] = {};
    SI_CHECK(oparse(&c, "select p from prices", -1, 0, 2) == 0, 20);
    SI_CHECK(odefin(&c, 1, wide, sizeof wide, 7, 2, nullptr, nullptr, -1, -1, nullptr, nullptr) ==
                 -1457 && c.rc == 1457, 21);
    SI_CHECK(oparse(&c, "insert into prices values (99, :p)", -1, 0, 2) == 0, 22);
    SI_CHECK(obndrv(&c, ":p", -1, wide, sizeof wide, 7, 2, nullptr, nullptr, -1, -1) == -1457, 23);
    // A value too large for the define's digits is refused by the client's
    // conversion, not cut.
    uint8_t two[2] = {0, 0};
    SI_CHECK(oparse(&c, "select p from prices where id = 1", -1, 0, 2) == 0 &&
                 odefin(&c, 1, two, sizeof two, 7, 1, nullptr, nullptr, -1, -1, nullptr, nullptr) == 0,
             24);
    SI_CHECK(oexfet(&c, 1, 0, 0) == -1457 && c.rc == 1457, 25);
    SI_CHECK(close_and_log_off(&c, &l.lda), 26);
    return 0;
  }, 60));
}

// The older parse, array binds executed for several rows, and a long
// column read in parts from an offset.
TEST_F(CursorCalls, OlderParseArrayExecutesAndLongColumnParts) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c)) return step;
    // osql3 parses; the execute runs it.
    SI_CHECK(osql3(&c, "create table notes (id number, body long)", -1) == 0 && c.fc == 26, 3);
    SI_CHECK(oexec(&c) == 0, 4);
    // Three rows from arrays of binds, the first skipped by the offset.
    SI_CHECK(osql3(&c, "insert into notes values (:id, :body)", -1) == 0, 5);
    int32_t ids[4] = {0, 1, 2, 3};
    char bodies[4][12] = {"zero", "one", "two", "three"};
    uint16_t lens[4] = {4, 3, 3, 5};
    SI_CHECK(obndra(&c, ":id", -1, reinterpret_cast<uint8_t *>(ids), 4, 3, -1, nullptr, nullptr,
                    nullptr, 0, nullptr, nullptr, -1, -1) == 0 && c.fc == 62, 6);
    SI_CHECK(obndra(&c, ":body", -1, reinterpret_cast<uint8_t *>(bodies), 12, 1, -1, nullptr, lens,
                    nullptr, 0, nullptr, nullptr, -1, -1) == 0, 7);
    SI_CHECK(oexn(&c, 4, 1) == 0 && c.rpc == 3 && c.fc == 4, 8);
    // A long value, then read back in parts.
    std::string value = long_value(3000);
    SI_CHECK(osql3(&c, "insert into notes values (9, :body)", -1) == 0, 9);
    SI_CHECK(obndrv(&c, ":body", -1, reinterpret_cast<uint8_t *>(value.data()),
                    static_cast<int32_t>(value.size()), 8, -1, nullptr, nullptr, -1, -1) == 0, 10);
    SI_CHECK(oexec(&c) == 0 && c.rpc == 1, 11);
    SI_CHECK(oparse(&c, "select id, body from notes order by id", -1, 0, 2) == 0, 12);
    int32_t id = -1;
    SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(&id), 4, 3, -1, nullptr, nullptr, -1, -1,
                    nullptr, nullptr) == 0, 13);
    SI_CHECK(oexfet(&c, 1, 0, 0) == 0 && id == 1, 14);
    char part[8] = {};
    uint32_t got = 0;
    SI_CHECK(oflng(&c, 2, reinterpret_cast<uint8_t *>(part), sizeof part, 1, &got, 0) == 0 &&
                 c.fc == 58 && got == 3 && memcmp(part, "one", 3) == 0, 15);
    SI_CHECK(ofetch(&c) == 0 && id == 2 && ofetch(&c) == 0 && id == 3, 16);
    SI_CHECK(ofetch(&c) == 0 && id == 9, 17);
    std::string back;
    for (int32_t offset = 0; offset < 4000; offset += 1000) {
      char buf[1000];
      got = 0;
      SI_CHECK(oflng(&c, 2, reinterpret_cast<uint8_t *>(buf), sizeof buf, 1, &got, offset) == 0, 18);
      back.append(buf, got);
      if (got < sizeof buf) break;
    }
    SI_CHECK(back == value, 19);
    // From an offset of its own.
    got = 0;
    SI_CHECK(oflng(&c, 2, reinterpret_cast<uint8_t *>(part), 5, 1, &got, 2990) == 0 && got == 5 &&
                 memcmp(part, value.data() + 2990, 5) == 0, 20);
    SI_CHECK(ofetch(&c) == 4, 21);
    SI_CHECK(close_and_log_off(&c, &l.lda), 22);
    return 0;
  }, 60));
}

// With autocommit on each statement is committed as it runs: a rollback
// finds nothing to undo; switched off again, it undoes.
TEST_F(CursorCalls, AutocommitKeepsWhatARollbackWouldUndo) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table tides (a number)"})) return step;
    SI_CHECK(ocon(&l.lda) == 0 && l.lda.rc == 0, 4);
    SI_CHECK(run(&c, "insert into tides values (1)") == 0, 5);
    SI_CHECK(orol(&l.lda) == 0, 6);
    SI_CHECK(ocof(&l.lda) == 0, 7);
    SI_CHECK(run(&c, "insert into tides values (2)") == 0, 8);
    SI_CHECK(orol(&l.lda) == 0, 9);
    char count[8] = {};
    SI_CHECK(oparse(&c, "select count(*) || ':' || sum(a) from tides", -1, 0, 2) == 0 &&
                 odefin(&c, 1, reinterpret_cast<uint8_t *>(count), sizeof count, 5, -1, nullptr,
                        nullptr, -1, -1, nullptr, nullptr) == 0 &&
                 oexfet(&c, 1, 0, 0) == 0, 10);
    SI_CHECK(strcmp(count, "1:1") == 0, 11);
    SI_CHECK(close_and_log_off(&c, &l.lda), 12);
    return 0;
  }, 60));
}

// A stored procedure's arguments, described through the logon area.
TEST_F(CursorCalls, AStoredProcedureIsDescribedArgumentByArgument) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    SI_CHECK(logon(&l) == 0, 1);
    constexpr uint32_t kRoom = 8;
    int16_t overload[kRoom], pos[kRoom], level[kRoom], dtype[kRoom], prec[kRoom], scale[kRoom];
    char names[kRoom][UPIDPR_NAME];
    uint16_t namels[kRoom];
    uint8_t defsup[kRoom], mode[kRoom], radix[kRoom];
    int32_t size[kRoom], spare[kRoom];
    uint32_t rows = kRoom;
    auto describe = [&](const char *name) {
      rows = kRoom;
      return odessp(&l.lda, name, -1, nullptr, 0, nullptr, 0, overload, pos, level, &names[0][0],
                    namels, dtype, defsup, mode, size, prec, scale, radix, spare, &rows);
    };
    SI_CHECK(describe("guestbook") == 0 && l.lda.rc == 0 && rows == 2, 2);
    const char *want[2] = {"NAME", "MESSAGE"};
    for (uint32_t k = 0; k < 2; ++k)
      SI_CHECK(pos[k] == static_cast<int16_t>(k + 1) && namels[k] == strlen(want[k]) &&
                   memcmp(names[k], want[k], namels[k]) == 0 && dtype[k] == 1 && defsup[k] == 1 &&
                   mode[k] == 2, 3 + static_cast<int>(k));
    // An unknown one: the server's error in the logon area, negated.
    SI_CHECK(describe("no_such_procedure") == -6564 && l.lda.rc == 6564 && l.lda.v2_rc == -6564, 5);
    // The logon goes on.
    Cda_Def c;
    SI_CHECK(oopen(&c, &l.lda, nullptr, -1, -1, nullptr, -1) == 0, 6);
    SI_CHECK(run(&c, "create table after_describe (a number)") == 0, 7);
    SI_CHECK(close_and_log_off(&c, &l.lda), 8);
    return 0;
  }, 60));
}

TEST_F(CursorCalls, APreparedLogonLogsOnAtTheFirstOpen) {
  EXPECT_EQ(0, in_child(*home, [] {
    standintest::stand_in("--level 4");
    // Logons into a host data area the interface clears, and into the
    // default host context.
    Logon r;
    memset(r.hda, 0x5A, sizeof r.hda);
    SI_CHECK(orlon(&r.lda, r.hda, "scott/tiger", -1, nullptr, -1, 0) == 0, 1);
    SI_CHECK(r.lda.chk == CDA_CHK_LOGON && r.lda.rcs1 == 2 && r.lda.rcsp == r.hda, 2);
    SI_CHECK(ologof(&r.lda) == 0, 3);
    Lda_Def d;
    memset(&d, 0, sizeof d);
    SI_CHECK(olon(&d, "scott", -1, "wrong", -1, 0) == -1017 && d.rc == 1017 && d.chk == 0, 4);
    SI_CHECK(olon(&d, "scott", -1, "tiger", -1, 0) == 0 && d.rcsp == nullptr && d.chk == CDA_CHK_LOGON, 5);
    SI_CHECK(ologof(&d) == 0, 6);
    // Prepared: marked, not logged on; the open logs on with its user.
    Lda_Def p;
    memset(&p, 0xEE, sizeof p);
    SI_CHECK(ologon(&p, 0) == 0 && p.rcs1 == 1 && p.chk == CDA_CHK_LOGON && p.rcsp == nullptr, 7);
    Cda_Def c;
    SI_CHECK(oopen(&c, &p, nullptr, -1, -1, "scott/wrong", -1) == -1017 && c.rc == 1017, 8);
    SI_CHECK(ologon(&p, 0) == 0, 9);
    SI_CHECK(oopen(&c, &p, nullptr, -1, -1, "scott/tiger", -1) == 0, 10);
    SI_CHECK(p.rcs1 == 2 && c.chk == CDA_CHK_CURSOR && c.rcsp == p.rcsp, 11);
    SI_CHECK(run(&c, "create table t (a number)") == 0, 12);
    // A second cursor of the same logon.
    Cda_Def c2;
    SI_CHECK(oopen(&c2, &p, nullptr, -1, -1, nullptr, -1) == 0 && c2.rcs3 != c.rcs3, 13);
    SI_CHECK(oclose(&c2) == 0 && oclose(&c) == 0 && ologof(&p) == 0, 14);
    return 0;
  }, 60));
}

// Under a multi-byte client set the "@" of "user@address" still names the
// address: the logon reaches the listener's server, never a local one
// (whose switches here would refuse the logon), and an unknown address
// fails instead of falling back to the local server.
TEST_F(CursorCalls, AnAddressInTheUserTextIsHonouredUnderAMultiByteSet) {
  EXPECT_EQ(0, in_child(*home, [] {
    standintest::stand_in("--level 4 --answer 59:1010,18:1010");
    setenv("NLS_LANG", "AMERICAN_AMERICA.UTF8", 1);
    Logon l;
    SI_CHECK(olog(&l.lda, l.hda, "scott@standin", -1, "tiger", -1, nullptr, 0, 0) == 0, 1);
    SI_CHECK(ologof(&l.lda) == 0, 2);
    Logon r;
    SI_CHECK(orlon(&r.lda, r.hda, "scott/tiger@standin", -1, nullptr, -1, 0) == 0, 3);
    SI_CHECK(ologof(&r.lda) == 0, 4);
    Logon u;
    const int bad = olog(&u.lda, u.hda, "scott@no_such_alias", -1, "tiger", -1, nullptr, 0, 0);
    SI_CHECK(bad != 0 && bad != -1010 && u.lda.chk != CDA_CHK_LOGON, 5);
    return 0;
  }, 60));
}

// Texts come from the local message file first: before any logon no
// server is started to find one, and on a connection the server (which
// knows few of the library's own numbers) is not asked for a number the
// file has.
TEST_F(CursorCalls, MessageTextsComeFromTheLocalFileWithoutAServer) {
  EXPECT_EQ(0, in_child(*home, [] {
    standintest::stand_in("--level 4");
    char text[200] = {};
    SI_CHECK(oermsg(-1405, text) == 0 && strcmp(text, "ZEL-01405: fetched column value is NULL\n") == 0, 1);
    SI_CHECK(oerhms(nullptr, -3128, text, sizeof text) > 0 && strstr(text, "non-blocking") != nullptr, 2);
    return 0;
  }, 60));
  EXPECT_TRUE(home->calls().empty());
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    SI_CHECK(logon(&l) == 0, 1);
    const struct {
      int16_t code;
      const char *text;
    } cases[] = {{-24333, "ZEL-24333: zero iterations"}, {-12560, "ZEL-12560: protocol adapter error"},
                 {-1001, "ZEL-01001: invalid cursor"}};
    for (const auto &k : cases) {
      char text[200] = {};
      SI_CHECK(oerhms(&l.lda, k.code, text, sizeof text) > 0, 2);
      SI_CHECK(strncmp(text, k.text, strlen(k.text)) == 0, 3);
    }
    SI_CHECK(ologof(&l.lda) == 0, 4);
    return 0;
  }, 60));
  EXPECT_TRUE(standintest::seen(home->calls(), {21}).empty());
}

TEST_F(CursorCalls, AFailedLogonLeavesNoSessionBehind) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    // The server knows neither form of the version call: the logon fails
    // after the session began.
    SI_CHECK(logon(&l, "--level 4 --answer 59:1010,18:1010") == -1010, 1);
    SI_CHECK(l.lda.rc == 1010 && l.lda.chk != CDA_CHK_LOGON, 2);
    SI_CHECK((l.host()->hstflg & (static_cast<uint32_t>(HST_CONNECTED) | UPI_HST_LOGGED_ON)) == 0, 3);
    SI_CHECK(ologof(&l.lda) == -1001, 4);
    return 0;
  }, 60));
  // The session was logged off before the logon returned.
  const std::vector<int> calls = home->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(9, calls.back());
}

// A program with language settings (as pagegate runs, with NLS_LANG set)
// logs on with their ALTER SESSION statement, which the server takes.
TEST_F(CursorCalls, ALogonWithLanguageSettingsSendsThemToTheServer) {
  home->clear_calls();
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    standintest::stand_in("--level 4");
    setenv("NLS_LANG", "AMERICAN_AMERICA.UTF8", 1);
    SI_CHECK(olog(&l.lda, l.hda, "scott", -1, "tiger", -1, nullptr, 0, 0) == 0, 1);
    SI_CHECK(l.lda.chk == CDA_CHK_LOGON && l.lda.rc == 0, 2);
    Cda_Def c;
    SI_CHECK(oopen(&c, &l.lda, nullptr, -1, -1, nullptr, -1) == 0, 3);
    SI_CHECK(run(&c, "select 1") == 0, 4);
    SI_CHECK(close_and_log_off(&c, &l.lda), 5);
    return 0;
  }, 60));
  // The statement was parsed and run on a cursor of its own before the
  // program's first one.
  const std::vector<int> calls = home->calls();
  const std::vector<int> cursors = standintest::seen(calls, {2, 39, 8});
  ASSERT_GE(cursors.size(), 3u);
  EXPECT_EQ(cursors[0], 2);
  EXPECT_EQ(cursors[1], 39);
  EXPECT_EQ(cursors[2], 8);
}

// The gateway's page fetch: a block's text array (type 5 slots of 256 bytes
// with indicators, lengths and codes) that only comes back, and a count
// that goes in and comes back, executed again batch after batch without a
// new parse; the lines come whole, the last batch short.
TEST_F(CursorCalls, ABlocksTextArrayComesBackBatchAfterBatch) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c)) return step;
    // 40 lines of the demo site's procedure wait in the session's page.
    char n[8] = "40";
    SI_CHECK(oparse(&c, "begin lines(n=>:n); end;", -1, 0, 2) == 0, 3);
    SI_CHECK(obndrv(&c, ":n", -1, reinterpret_cast<uint8_t *>(n), sizeof n, CDA_TYPE_STRING, -1,
                    nullptr, nullptr, -1, -1) == 0 && oexec(&c) == 0, 4);
    static char page[28][256];
    int16_t ind[28] = {};
    uint16_t len[28] = {}, code[28] = {};
    uint32_t current = 28;
    int32_t count = 28;
    SI_CHECK(oparse(&c, "begin kly.get_page(:data__,:ndata__); end;", -1, 0, 2) == 0, 5);
    SI_CHECK(obndrv(&c, ":ndata__", -1, reinterpret_cast<uint8_t *>(&count), 4, CDA_TYPE_INTEGER, -1,
                    nullptr, nullptr, -1, -1) == 0, 6);
    SI_CHECK(obndra(&c, ":data__", -1, reinterpret_cast<uint8_t *>(&page[0][0]), 256, CDA_TYPE_STRING, -1,
                    ind, len, code, 28, &current, nullptr, -1, -1) == 0, 7);
    std::string got;
    for (int batch = 0; batch < 3; ++batch) {
      count = 28;
      SI_CHECK(oexec(&c) == 0, 10 + batch);
      SI_CHECK(count >= 0 && count <= 28 && current == static_cast<uint32_t>(count), 20 + batch);
      for (int i = 0; i < count; ++i) {
        SI_CHECK(ind[i] == 0 && code[i] == 0 && len[i] == strlen(page[i]), 30 + batch);
        got += page[i];
      }
      if (count < 28) break;
    }
    std::string want;
    for (int i = 0; i < 40; ++i) want += "line " + std::to_string(i) + "\n";
    SI_CHECK(got == want, 40);
    SI_CHECK(close_and_log_off(&c, &l.lda), 41);
    return 0;
  }, 60));
}

TEST_F(CursorCalls, BreakWithNothingPendingLeavesTheAreaAlone) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    SI_CHECK(logon(&l) == 0, 1);
    int fd = -1;
    SI_CHECK(ognfd(&l.lda, &fd) == 0 && fd >= 0, 2);
    Lda_Def before = l.lda;
    const int b = obreak(&l.lda);
    SI_CHECK(b >= 0 && memcmp(&before, &l.lda, sizeof before) == 0, 3);
    // The connection goes on.
    Cda_Def c;
    SI_CHECK(oopen(&c, &l.lda, nullptr, -1, -1, nullptr, -1) == 0, 4);
    SI_CHECK(run(&c, "create table breaks (a number)") == 0, 5);
    SI_CHECK(close_and_log_off(&c, &l.lda), 6);
    return 0;
  }, 60));
}

TEST_F(CursorCalls, CursorVariablesJoinTheirCursorAndRefuseArrays) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c)) return step;
    SI_CHECK(run(&c, "create table vars (a number)") == 0, 20);
    SI_CHECK(oparse(&c, "begin open :cv for select a from vars; end;", -1, 1, 2) == 0, 3);
    Cda_Def cv;
    memset(&cv, 0, sizeof cv);
    uint32_t count = 0;
    // As an array: refused, nothing joined.
    SI_CHECK(obndra(&c, ":cv", -1, reinterpret_cast<uint8_t *>(&cv), 0, 102, -1, nullptr, nullptr,
                    nullptr, 1, nullptr, nullptr, -1, -1) == -1060 && c.rc == 1060, 4);
    SI_CHECK(obndra(&c, ":cv", -1, reinterpret_cast<uint8_t *>(&cv), 0, 102, -1, nullptr, nullptr,
                    nullptr, 0, &count, nullptr, -1, -1) == -1060, 5);
    SI_CHECK(cv.rcs2 == 0 && cv.rcsp == nullptr && (c.rcs2 & 0x10) == 0, 6);
    SI_CHECK(obndrv(&c, ":cv", -1, reinterpret_cast<uint8_t *>(&cv), 0, 102, -1, nullptr, nullptr,
                    -1, -1) == 0, 7);
    SI_CHECK((cv.rcs2 & 0x08) != 0 && cv.rcsp == c.rcsp && (c.rcs2 & 0x10) != 0, 8);
    // Array executes and fetches on the binding cursor are refused.
    SI_CHECK(oexn(&c, 2, 0) == -1060 && oexfet(&c, 2, 0, 0) == -1060 && c.rc == 1060, 9);
    // The cursor variable passes the cursor check without an open (the
    // server knows no cursor of its number yet).
    SI_CHECK(ocan(&cv) == -1001 && cv.fc == 52, 10);
    // A new statement forgets the bound variable.
    SI_CHECK(oparse(&c, "select a from vars", -1, 1, 2) == 0 && (c.rcs2 & 0x10) == 0, 11);
    SI_CHECK(oexn(&c, 1, -1) == 0, 12);
    SI_CHECK(close_and_log_off(&c, &l.lda), 13);
    return 0;
  }, 60));
}

// A block opens a query for a cursor variable; the program then defines
// and fetches through the variable's own area, which it never opened.
TEST_F(CursorCalls, ACursorVariableOpenedByABlockIsFetchedFrom) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c,
                                      {"create table frogs (n number, name varchar2(10))",
                                       "insert into frogs values (1, 'tree')",
                                       "insert into frogs values (2, 'bull')",
                                       "insert into frogs values (3, 'glass')"}))
      return step;
    SI_CHECK(oparse(&c, "begin open :frogs for select n, name from frogs where n > 1 order by n; end;",
                    -1, 1, 2) == 0, 7);
    Cda_Def cv;
    memset(&cv, 0, sizeof cv);
    SI_CHECK(obndrv(&c, ":frogs", -1, reinterpret_cast<uint8_t *>(&cv), 0, 102, -1, nullptr, nullptr,
                    -1, -1) == 0, 8);
    SI_CHECK(oexec(&c) == 0, 9);
    // The server's cursor number landed in the variable's area.
    SI_CHECK(cv.rcs3 > 0 && cv.rcs3 != c.rcs3 && cv.rcsp == c.rcsp && cv.chk == 0, 10);
    int32_t n = 0;
    char name[12] = {};
    SI_CHECK(odefin(&cv, 1, reinterpret_cast<uint8_t *>(&n), 4, 3, -1, nullptr, nullptr, -1, -1,
                    nullptr, nullptr) == 0, 11);
    SI_CHECK(odefin(&cv, 2, reinterpret_cast<uint8_t *>(name), sizeof name, 5, -1, nullptr, nullptr,
                    -1, -1, nullptr, nullptr) == 0, 12);
    SI_CHECK(ofetch(&cv) == 0 && n == 2 && strcmp(name, "bull") == 0 && cv.rpc == 1, 13);
    SI_CHECK(ofetch(&cv) == 0 && n == 3 && strcmp(name, "glass") == 0 && cv.rpc == 2, 14);
    SI_CHECK(ofetch(&cv) == 4 && cv.rc == 1403, 15);
    // Closed like any cursor; the binding cursor goes on.
    SI_CHECK(oclose(&cv) == 0 && zero(&cv, sizeof cv), 16);
    SI_CHECK(run(&c, "insert into frogs values (4, 'horned')") == 0, 17);
    // A block that opens something other than a query: the server's error.
    Cda_Def bad;
    memset(&bad, 0, sizeof bad);
    SI_CHECK(oparse(&c, "begin open :v for delete from frogs; end;", -1, 1, 2) == 0, 18);
    SI_CHECK(obndrv(&c, ":v", -1, reinterpret_cast<uint8_t *>(&bad), 0, 102, -1, nullptr, nullptr,
                    -1, -1) == 0, 19);
    SI_CHECK(oexec(&c) < 0 && c.rc != 0 && bad.rcs3 == 0, 20);
    SI_CHECK(close_and_log_off(&c, &l.lda), 21);
    return 0;
  }, 60));
}

// A long value the program gives and takes in pieces.
std::string long_value(size_t n) {
  std::string v(n, '\0');
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return v;
}

char g_context = 0;

TEST_F(CursorCalls, LongValuesGoAndComeInPieces) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table docs (body long)"})) return step;
    const std::string value = long_value(200000);
    constexpr uint32_t kPiece = 65536;
    SI_CHECK(oparse(&c, "insert into docs values (:body)", -1, 1, 2) == 0, 4);
    SI_CHECK(obindps(&c, 0, ":body", -1, reinterpret_cast<uint8_t *>(&g_context),
                     static_cast<int32_t>(value.size()), 8, -1, nullptr, nullptr, nullptr, 0, 0,
                     0, 0, 0, nullptr, nullptr, -1, -1) == 0 && c.fc == 63, 5);
    size_t done = 0;
    int asked = 0;
    int r = oexec(&c);
    while (r == -CDA_ERR_NEED_PIECE && asked < 100) {
      uint8_t piece = 9;
      void *ctx = nullptr;
      uint32_t itr = 9, idx = 9;
      SI_CHECK(ogetpi(&c, &piece, &ctx, &itr, &idx) == 0 && c.fc == 65 && ctx == &g_context, 6);
      uint32_t len = static_cast<uint32_t>(std::min<size_t>(kPiece, value.size() - done));
      const bool last = done + len == value.size();
      SI_CHECK(osetpi(&c, last ? CDA_PIECE_LAST : asked == 0 ? CDA_PIECE_FIRST : CDA_PIECE_NEXT,
                      const_cast<char *>(value.data() + done), &len) == 0 && c.fc == 66, 7);
      done += len;
      ++asked;
      r = oexec(&c);
    }
    SI_CHECK(r == 0 && asked == 4 && c.rpc == 1, 8);
    SI_CHECK(ocom(&l.lda) == 0, 9);
    // Back in pieces through a piecewise define.
    SI_CHECK(oparse(&c, "select body from docs", -1, 1, 2) == 0, 10);
    SI_CHECK(odefinps(&c, 0, 1, reinterpret_cast<uint8_t *>(&g_context),
                      static_cast<int32_t>(2 * value.size()), 8, -1, nullptr, nullptr, -1, -1,
                      nullptr, nullptr, 0, 0, 0, 0) == 0 && c.fc == 64, 11);
    std::string back(2 * value.size(), '\0');
    done = 0;
    asked = 0;
    r = oexfet(&c, 1, 0, 0);
    while (r == -CDA_ERR_NEED_BUFFER && asked < 100) {
      uint8_t piece = 9;
      void *ctx = nullptr;
      uint32_t itr = 9, idx = 9;
      SI_CHECK(ogetpi(&c, &piece, &ctx, &itr, &idx) == 0 && ctx == &g_context, 12);
      uint32_t len = kPiece;
      SI_CHECK(osetpi(&c, piece, back.data() + done, &len) == 0, 13);
      ++asked;
      r = oexfet(&c, 1, 0, 0);
      done += len;
    }
    SI_CHECK(r == 0 && asked >= 3, 14);
    back.resize(done);
    SI_CHECK(back == value, 15);
    SI_CHECK(close_and_log_off(&c, &l.lda), 16);
    return 0;
  }, 120));
}

// A piecewise define whose maximum is below the value: the pieces stop at
// the maximum (the last piece offered more room than was left), the fetch
// ends with the value cut, and the cursor goes on.
TEST_F(CursorCalls, APiecewiseFetchStopsAtTheDefinesMaximum) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c, {"create table cut_pieces (n number, body long)"})) return step;
    const std::string value = long_value(50000);
    SI_CHECK(oparse(&c, "insert into cut_pieces values (1, :body)", -1, 1, 2) == 0, 4);
    SI_CHECK(obndrv(&c, ":body", -1, reinterpret_cast<uint8_t *>(const_cast<char *>(value.data())),
                    static_cast<int32_t>(value.size()), 8, -1, nullptr, nullptr, -1, -1) == 0 && oexec(&c) == 0, 5);
    SI_CHECK(oparse(&c, "select body from cut_pieces", -1, 1, 2) == 0, 10);
    int16_t ind = 0;
    uint16_t rcode = 0;
    SI_CHECK(odefinps(&c, 0, 1, reinterpret_cast<uint8_t *>(&g_context), 48000, 8, -1, &ind, nullptr, -1, -1,
                      nullptr, &rcode, 0, 0, 0, 0) == 0, 11);
    std::string back(60000, '\0');
    size_t done = 0;
    int asked = 0;
    int r = oexfet(&c, 1, 0, 0);
    while (r == -CDA_ERR_NEED_BUFFER && asked < 20) {
      uint8_t piece = 9;
      void *ctx = nullptr;
      uint32_t itr = 9, idx = 9;
      SI_CHECK(ogetpi(&c, &piece, &ctx, &itr, &idx) == 0, 12);
      uint32_t len = 7000;
      SI_CHECK(osetpi(&c, piece, back.data() + done, &len) == 0, 13);
      ++asked;
      r = oexfet(&c, 1, 0, 0);
      done += len;
    }
    SI_CHECK(r == 0 && asked == 7 && done == 48000 && ind == -2 && rcode == 1406, 14);
    SI_CHECK(back.compare(0, done, value, 0, done) == 0, 15);
    // The cursor takes the next statement.
    SI_CHECK(run(&c, "select n from cut_pieces") == 0, 16);
    SI_CHECK(close_and_log_off(&c, &l.lda), 17);
    return 0;
  }, 60));
}

// A program that gives up on a piecewise fetch halfway: a cancel of the
// cursor (ocan) or a break of the connection (obreak) ends it, and the
// cursor takes its next statement, on the same connection.
TEST_F(CursorCalls, APiecewiseFetchGivenUpHalfwayLeavesTheCursorUsable) {
  for (const bool by_break : {false, true}) {
    SCOPED_TRACE(by_break);
    EXPECT_EQ(0, in_child(*home, [by_break] {
      Logon l;
      Cda_Def c;
      const char *table = by_break ? "given_up_b" : "given_up_c";
      const std::string create = std::string("create table ") + table + " (n number, body long)";
      if (const int step = open_and_run(&l, &c, {create.c_str()})) return step;
      const std::string value = long_value(50000);
      const std::string insert = std::string("insert into ") + table + " values (1, :body)";
      SI_CHECK(oparse(&c, insert.c_str(), -1, 1, 2) == 0, 4);
      SI_CHECK(obndrv(&c, ":body", -1, reinterpret_cast<uint8_t *>(const_cast<char *>(value.data())),
                      static_cast<int32_t>(value.size()), 8, -1, nullptr, nullptr, -1, -1) == 0 && oexec(&c) == 0,
               5);
      const std::string query = std::string("select body from ") + table;
      SI_CHECK(oparse(&c, query.c_str(), -1, 1, 2) == 0, 10);
      SI_CHECK(odefinps(&c, 0, 1, reinterpret_cast<uint8_t *>(&g_context), 48000, 8, -1, nullptr, nullptr, -1, -1,
                        nullptr, nullptr, 0, 0, 0, 0) == 0, 11);
      std::string back(60000, '\0');
      size_t done = 0;
      int r = oexfet(&c, 1, 0, 0);
      for (int asked = 0; asked < 2; ++asked) {
        SI_CHECK(r == -CDA_ERR_NEED_BUFFER, 12);
        uint8_t piece = 9;
        void *ctx = nullptr;
        uint32_t itr = 9, idx = 9;
        SI_CHECK(ogetpi(&c, &piece, &ctx, &itr, &idx) == 0, 13);
        uint32_t len = 7000;
        SI_CHECK(osetpi(&c, piece, back.data() + done, &len) == 0, 14);
        r = oexfet(&c, 1, 0, 0);
        done += len;
      }
      SI_CHECK(r == -CDA_ERR_NEED_BUFFER, 15);
      if (by_break) {
        // The break answers with the reset's code: the call was cancelled.
        r = obreak(&l.lda);
        SI_CHECK(r == -1013 && l.lda.rc == 1013, 16);
      } else {
        SI_CHECK(ocan(&c) == 0, 17);
      }
      // The cursor takes the next statement, and its rows come.
      const std::string count = std::string("select n from ") + table;
      int32_t n = 0;
      SI_CHECK(oparse(&c, count.c_str(), -1, 0, 2) == 0, 18);
      SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(&n), sizeof n, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                      nullptr) == 0, 19);
      SI_CHECK(oexfet(&c, 1, 0, 0) == 0 && n == 1, 20);
      SI_CHECK(close_and_log_off(&c, &l.lda), 21);
      return 0;
    }, 60));
  }
}

// The same for a piecewise insert: the program gives two pieces of a long
// value, then gives up with a cancel (ocan) or a break (obreak) instead of
// the next piece. The insert is not done, and the cursor takes its next
// statement on the same connection.
TEST_F(CursorCalls, APiecewiseInsertGivenUpHalfwayLeavesTheCursorUsable) {
  for (const bool by_break : {false, true}) {
    SCOPED_TRACE(by_break);
    EXPECT_EQ(0, in_child(*home, [by_break] {
      Logon l;
      Cda_Def c;
      const char *table = by_break ? "half_put_b" : "half_put_c";
      const std::string create = std::string("create table ") + table + " (n number, body long)";
      if (const int step = open_and_run(&l, &c, {create.c_str()})) return step;
      const std::string value = long_value(50000);
      const std::string insert = std::string("insert into ") + table + " values (1, :body)";
      SI_CHECK(oparse(&c, insert.c_str(), -1, 1, 2) == 0, 4);
      SI_CHECK(obindps(&c, 0, ":body", -1, reinterpret_cast<uint8_t *>(&g_context),
                       static_cast<int32_t>(value.size()), 8, -1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                       nullptr, nullptr, -1, -1) == 0, 5);
      size_t done = 0;
      int r = oexec(&c);
      for (int asked = 0; asked < 2; ++asked) {
        SI_CHECK(r == -CDA_ERR_NEED_PIECE, 6);
        uint8_t piece = 9;
        void *ctx = nullptr;
        uint32_t itr = 9, idx = 9;
        SI_CHECK(ogetpi(&c, &piece, &ctx, &itr, &idx) == 0 && ctx == &g_context, 7);
        uint32_t len = 7000;
        SI_CHECK(osetpi(&c, asked == 0 ? CDA_PIECE_FIRST : CDA_PIECE_NEXT, const_cast<char *>(value.data() + done),
                        &len) == 0, 8);
        done += len;
        r = oexec(&c);
      }
      SI_CHECK(r == -CDA_ERR_NEED_PIECE, 9);
      if (by_break) {
        // The break answers with the reset's code: the call was cancelled.
        r = obreak(&l.lda);
        SI_CHECK(r == -1013 && l.lda.rc == 1013, 10);
      } else {
        SI_CHECK(ocan(&c) == 0, 11);
      }
      // The cursor inserts another row, and that row is the table's only one.
      SI_CHECK(oparse(&c, (std::string("insert into ") + table + " values (2, 'short')").c_str(), -1, 0, 2) == 0,
               12);
      SI_CHECK(oexec(&c) == 0 && c.rpc == 1, 13);
      const std::string query = std::string("select n from ") + table;
      int32_t n = 0;
      SI_CHECK(oparse(&c, query.c_str(), -1, 0, 2) == 0, 14);
      SI_CHECK(odefin(&c, 1, reinterpret_cast<uint8_t *>(&n), sizeof n, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                      nullptr) == 0, 15);
      SI_CHECK(oexfet(&c, 2, 0, 0) == 4 && c.rc == 1403 && c.rpc == 1 && n == 2, 16);
      SI_CHECK(close_and_log_off(&c, &l.lda), 17);
      return 0;
    }, 60));
  }
}

using callif::own_servers;

// A server that is stopped, not dead, keeps its connection open and sends
// nothing: with "WIRLEX.RECV_TIMEOUT" in the user's network parameters the
// call waiting for its answer fails with "timed out" instead of waiting for
// ever (the child's alarm would end it). Without the parameter the same
// call waits for the server as long as it takes (here, until it goes on).
TEST_F(CursorCalls, AStoppedServerFailsTheCallAfterTheReceiveTimeOut) {
  for (const bool limited : {true, false}) {
    SCOPED_TRACE(limited);
    EXPECT_EQ(0, in_child(*home, [limited] {
      // A home of this client's own, with the user's parameter file.
      char dir[] = "recv-timeout-XXXXXX";
      SI_CHECK(mkdtemp(dir) != nullptr, 1);
      char cwd[4096];
      SI_CHECK(getcwd(cwd, sizeof cwd) != nullptr, 1);
      const std::string own = std::string(cwd) + "/" + dir;
      testsupport::spit(own + "/.wirlex.zel", limited ? "WIRLEX.RECV_TIMEOUT = 2\n" : "\n");
      setenv("HOME", own.c_str(), 1);
      Logon l;
      Cda_Def c;
      const char *create = limited ? "create table stopped_limited (n number)" : "create table stopped_waited (n number)";
      const char *insert = limited ? "insert into stopped_limited values (1)" : "insert into stopped_waited values (1)";
      if (const int step = open_and_run(&l, &c, {create})) return 10 + step;
      const std::vector<pid_t> servers = own_servers();
      SI_CHECK(servers.size() == 1, 2);
      const pid_t server = servers[0];
      // Should the call hang after all, a guard ends the stopped server
      // once the child's alarm has ended the client.
      const pid_t guard = fork();
      if (guard == 0) {
        sleep(60);
        kill(server, SIGKILL);
        _exit(0);
      }
      SI_CHECK(guard > 0 && kill(server, SIGSTOP) == 0, 3);
      int r = 0;
      if (limited) {
        // Fails within the time-out (the bound only catches a hang).
        const time_t start = time(nullptr);
        r = run(&c, insert);
        const time_t took = time(nullptr) - start;
        kill(server, SIGKILL);
        SI_CHECK(r != 0 && c.rc == 12535, 4);
        SI_CHECK(took >= 1 && took < 40, 5);
      } else {
        // Goes on after a while: the call then completes.
        const pid_t waker = fork();
        if (waker == 0) {
          sleep(3);
          kill(server, SIGCONT);
          _exit(0);
        }
        r = run(&c, insert);
        SI_CHECK(testsupport::wait_child_for(waker, 10) == 0, 6);
        SI_CHECK(r == 0, 7);
        SI_CHECK(close_and_log_off(&c, &l.lda), 8);
      }
      kill(guard, SIGKILL);
      return testsupport::wait_child_for(guard, 10) == -1 ? 0 : 9;
    }, 45));
  }
}

// Servers that answer late: every non-blocking call is found pending.
class CursorCallsSlow : public StandinSuite {
 protected:
  static void SetUpTestSuite() { start({"--slow", "200"}, "--level 4 --slow 200"); }
};

TEST_F(CursorCallsSlow, NonBlockingCallsAreRepeatedUntilTheyComplete) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    int pending = 0;
    standintest::stand_in("--level 4 --slow 200");
    // A non-blocking logon: the area is marked at the first -3123 and kept
    // by each repetition.
    SI_CHECK(until_done([&] {
               return olog(&l.lda, l.hda, "scott", -1, "tiger", -1, nullptr, 0, 1);
             }, &pending) == 0, 1);
    SI_CHECK(pending >= 1 && l.lda.chk == CDA_CHK_LOGON && l.lda.rcs1 == 2, 2);
    SI_CHECK(onbtst(&l.lda) == 0, 3);
    Cda_Def c;
    pending = 0;
    SI_CHECK(until_done([&] { return oopen(&c, &l.lda, nullptr, -1, -1, nullptr, -1); }, &pending) ==
                 0 && c.chk == CDA_CHK_CURSOR, 4);
    SI_CHECK(oparse(&c, "create table crabs (name varchar2(20))", -1, 1, 2) == 0, 5);
    pending = 0;
    SI_CHECK(until_done([&] { return oexec(&c); }, &pending) == 0 && pending >= 1, 6);
    SI_CHECK(oparse(&c, "insert into crabs values ('razor')", -1, 1, 2) == 0, 7);
    // Left pending, another call on the connection is refused meanwhile.
    SI_CHECK(oexec(&c) == -3123 && c.rc == 3123, 8);
    SI_CHECK(ocom(&l.lda) == -3127, 9);
    pending = 0;
    SI_CHECK(until_done([&] { return oexec(&c); }, &pending) == 0 && c.rpc == 1, 10);
    SI_CHECK(until_done([&] { return ocom(&l.lda); }, &pending) == 0, 11);
    // Blocking again.
    SI_CHECK(onbclr(&l.lda) == 0 && onbtst(&l.lda) == -3128 && l.lda.rc == 3128, 12);
    SI_CHECK(onbset(&l.lda) == 0 && onbtst(&l.lda) == 0, 13);
    SI_CHECK(onbclr(&l.lda) == 0, 14);
    SI_CHECK(close_and_log_off(&c, &l.lda), 15);
    return 0;
  }, 60));
}

// Each call that meets a slow server in non-blocking mode answers -3123
// and, repeated with the same arguments, completes with what the blocking
// call gives; out-values are written only by the call that completes.
TEST_F(CursorCallsSlow, EachCallRepeatedAfterWouldBlockCompletes) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    int pending = 0;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c,
                                      {"create table snails (id number, name varchar2(10), body long)",
                                       "insert into snails values (1, 'garden', 'slow and steady')",
                                       "insert into snails values (2, 'roman', 'slower')"},
                                      "--level 4 --slow 200"))
      return step;
    SI_CHECK(ocom(&l.lda) == 0 && onbset(&l.lda) == 0, 6);
    // Each call, its check once complete, and whether it must have waited
    // (a call the interface answers from what it holds need not).
    char name[12];
    int32_t id = 0;
    int32_t dbsize = 0, namel = 0, dsize = 0;
    int16_t type = 0, prec = 0, sc = 0, nullok = 0;
    char dname[30];
    char part[8];
    uint32_t got = 0;
    const struct {
      const char *what;
      std::function<int()> call;
      std::function<bool()> done;
    } steps[] = {
        {"parse", [&] { return oparse(&c, "select id, name, body from snails order by id", -1, 0, 2); },
         [&] { return c.rc == 0; }},
        {"describe",
         [&] {
           namel = sizeof dname;
           return odescr(&c, 2, &dbsize, &type, dname, &namel, &dsize, &prec, &sc, &nullok);
         },
         [&] { return type == 1 && dbsize == 10 && namel == 4 && memcmp(dname, "NAME", 4) == 0; }},
        {"define id",
         [&] { return odefin(&c, 1, reinterpret_cast<uint8_t *>(&id), 4, 3, -1, nullptr, nullptr, -1, -1,
                             nullptr, nullptr); },
         [&] { return true; }},
        {"define name",
         [&] { return odefin(&c, 2, reinterpret_cast<uint8_t *>(name), sizeof name, 5, -1, nullptr,
                             nullptr, -1, -1, nullptr, nullptr); },
         [&] { return true; }},
        {"execute and fetch", [&] { return oexfet(&c, 1, 0, 0); },
         [&] { return id == 1 && strcmp(name, "garden") == 0 && c.rpc == 1; }},
        {"long part",
         [&] { return oflng(&c, 3, reinterpret_cast<uint8_t *>(part), sizeof part, 1, &got, 5); },
         [&] { return got == 8 && memcmp(part, "and stea", 8) == 0; }},
        {"fetch", [&] { return ofetch(&c); },
         [&] { return id == 2 && strcmp(name, "roman") == 0 && c.rpc == 2; }},
        {"fetch past the end",
         [&] {
           const int r = ofetch(&c);
           return r == 4 ? 0 : r;
         },
         [&] { return c.rc == 1403 && c.v2_rc == 4; }},
        {"cancel", [&] { return ocan(&c); }, [&] { return c.rpc == 0; }},
        {"options", [&] { return oopt(&c, 0, 0); }, [&] { return c.fc == 34; }},
        {"rollback", [&] { return orol(&l.lda); }, [&] { return l.lda.rc == 0; }},
        {"close", [&] { return oclose(&c); }, [&] { return zero(&c, sizeof c); }},
    };
    for (const auto &k : steps) {
      pending = 0;
      const int r = until_done(k.call, &pending);
      if (r != 0 || !k.done()) {
        fprintf(stderr, "%s: %d (rc %d, pending %d)\n", k.what, r, c.rc, pending);
        return 10 + static_cast<int>(&k - steps);
      }
    }
    pending = 0;
    SI_CHECK(until_done([&] { return ologof(&l.lda); }, &pending) == 0, 40);
    SI_CHECK(zero(&l.lda, CDA_HEAD_SIZE), 41);
    return 0;
  }, 60));
}

// A program started threaded logs on without blocking through onblon,
// repeated until it completes; the first start's mode stays.
TEST_F(CursorCallsSlow, AThreadedProgramLogsOnWithoutBlocking) {
  EXPECT_EQ(0, in_child(*home, [] {
    standintest::stand_in("--level 4 --slow 200");
    SI_CHECK(opinit(1) == 0 && kpummtsf() != 0, 1);
    SI_CHECK(opinit(0) == 0 && kpummtsf() != 0, 2);
    Logon l;
    int pending = 0;
    SI_CHECK(until_done([&] { return onblon(&l.lda, l.hda, "scott", -1, "tiger", -1, nullptr, 0, 1); },
                        &pending) == 0 && pending >= 1, 3);
    SI_CHECK(l.lda.chk == CDA_CHK_LOGON && l.lda.rcs1 == 2 && l.lda.rcsp == l.hda, 4);
    SI_CHECK(onbclr(&l.lda) == 0, 5);
    Cda_Def c;
    SI_CHECK(oopen(&c, &l.lda, nullptr, -1, -1, nullptr, -1) == 0, 6);
    SI_CHECK(run(&c, "create table threads (a number)") == 0, 7);
    SI_CHECK(close_and_log_off(&c, &l.lda), 8);
    return 0;
  }, 60));
}

// A break while a call is in progress resets the connection: the reset's
// code is stored, nothing is left pending, and the next call works.
TEST_F(CursorCallsSlow, ABreakDuringACallResetsTheConnectionForTheNext) {
  EXPECT_EQ(0, in_child(*home, [] {
    Logon l;
    int pending = 0;
    Cda_Def c;
    if (const int step = open_and_run(&l, &c,
                                      {"create table eels (a number)"},
                                      "--level 4 --slow 200"))
      return step;
    SI_CHECK(onbset(&l.lda) == 0, 4);
    SI_CHECK(oparse(&c, "insert into eels values (1)", -1, 1, 2) == 0, 5);
    SI_CHECK(oexec(&c) == -3123 && upicinp(l.host()) != 0, 6);
    // The reset's code goes into the area (0, or what the interrupted
    // call came to when its reply was already under way).
    memset(&l.lda.rc, 0xEE, sizeof l.lda.rc);
    memset(&l.lda.v2_rc, 0xEE, sizeof l.lda.v2_rc);
    const int b = obreak(&l.lda);
    if (b != -static_cast<int>(l.lda.rc) || b != l.lda.v2_rc || l.lda.rc == 0xEEEE) {
      fprintf(stderr, "break: %d (rc %d)\n", b, l.lda.rc);
      return 7;
    }
    SI_CHECK(upicinp(l.host()) == 0, 8);
    // The connection takes calls again, in either mode.
    pending = 0;
    SI_CHECK(until_done([&] { return oparse(&c, "select count(*) from eels", -1, 0, 2); }, &pending) ==
                 0, 9);
    SI_CHECK(onbclr(&l.lda) == 0, 10);
    SI_CHECK(run(&c, "insert into eels values (2)") == 0 && c.rpc == 1, 11);
    SI_CHECK(ocom(&l.lda) == 0, 12);
    SI_CHECK(close_and_log_off(&c, &l.lda), 13);
    return 0;
  }, 60));
}

}  // namespace
}  // namespace cursorcalls

namespace cursorcalls {
namespace {

// A LOB column is described as a LOB; the cursor interface defines it as
// raw or text all the same and gets its value, at both levels.
TEST_F(CursorCalls, ALobColumnDefinedAsRawOrTextGivesItsValue) {
  for (const char *level : {"--level 4", "--level 5"}) {
    SCOPED_TRACE(level);
    const std::string table = std::string("cl") + level[8];
    EXPECT_EQ(0, in_child(*home, [&] {
                Logon l;
                Cda_Def c;
                const std::string create = "create table " + table + " (b blob, t clob)";
                const std::string insert = "insert into " + table + " values (x'0A0B', 'text')";
                SI_CHECK(open_and_run(&l, &c, {create.c_str(), insert.c_str()}, level) == 0, 1);
                const std::string query = "select b, t from " + table;
                SI_CHECK(oparse(&c, query.c_str(), -1, 0, 2) == 0, 2);
                int32_t size = 0;
                int16_t type = 0;
                SI_CHECK(odescr(&c, 1, &size, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0, 3);
                SI_CHECK(type == 113, 4);
                uint8_t raw[8] = {};
                char text[8] = {};
                uint16_t rawlen = 0;
                uint16_t textlen = 0;
                SI_CHECK(odefin(&c, 1, raw, sizeof raw, 23, -1, nullptr, nullptr, -1, -1, &rawlen, nullptr) == 0, 5);
                SI_CHECK(odefin(&c, 2, reinterpret_cast<uint8_t *>(text), sizeof text, 1, -1, nullptr, nullptr, -1, -1,
                                &textlen, nullptr) == 0,
                         6);
                SI_CHECK(oexfet(&c, 1, 0, 0) == 0, 7);
                SI_CHECK(rawlen == 2 && raw[0] == 0x0A && raw[1] == 0x0B, 8);
                SI_CHECK(textlen == 4 && memcmp(text, "text", 4) == 0, 9);
                SI_CHECK(close_and_log_off(&c, &l.lda), 10);
                return 0;
              }));
  }
}

// A program's text in its own character set, as the stand-in (whose set is
// UTF8) must store it: logged on under each set, over the bequeathed server
// and over TCP, the program inserts it as a literal and bound, in ASCII and
// with a letter of its set, and reads the same bytes back; a UTF8 program
// then reads each of them in UTF8.
struct SetText {
  const char *language;
  const char *text;   // in the set of the language
  const char *utf8;   // the same characters in UTF8
};
const SetText kSetTexts[] = {
    {"AMERICAN_AMERICA.US7ASCII", "cafe", "cafe"},
    {"AMERICAN_AMERICA.WE8ISO8859P1", "caf\xE9", "caf\xC3\xA9"},
    {"AMERICAN_AMERICA.UTF8", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"JAPANESE_JAPAN.JA16SJIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"JAPANESE_JAPAN.JA16EUC", "\xC6\xFC\xCB\xDC", "\xE6\x97\xA5\xE6\x9C\xAC"},
};

// The texts of the table in the order of their keys, fetched as VARCHAR2.
int texts_of(Cda_Def *c, const std::string &table, std::vector<std::string> *out) {
  char back[40];
  uint16_t len = 0;
  SI_CHECK(oparse(c, ("select w from " + table + " order by k").c_str(), -1, 0, 2) == 0, 30);
  SI_CHECK(odefin(c, 1, reinterpret_cast<uint8_t *>(back), sizeof back, 1, -1, nullptr, nullptr, -1, -1, &len,
                  nullptr) == 0 && oexec(c) == 0, 31);
  while (ofetch(c) == 0) out->emplace_back(back, len);
  SI_CHECK(c->rc == 1403, 32);
  return 0;
}

int set_text_round_trip(const SetText &k, const char *connect, const std::string &table) {
  standintest::stand_in("--level 4");
  setenv("NLS_LANG", k.language, 1);
  Logon l;
  SI_CHECK(olog(&l.lda, l.hda, "scott", -1, "tiger", -1, connect, -1, 0) == 0, 1);
  Cda_Def c;
  SI_CHECK(oopen(&c, &l.lda, nullptr, -1, -1, nullptr, -1) == 0, 2);
  oparse(&c, ("drop table " + table).c_str(), -1, 0, 2);
  SI_CHECK(run(&c, ("create table " + table + " (k number, w varchar2(12))").c_str()) == 0, 3);
  SI_CHECK(run(&c, ("insert into " + table + " values (1, 'plain')").c_str()) == 0, 4);
  SI_CHECK(run(&c, ("insert into " + table + " values (2, '" + k.text + "')").c_str()) == 0, 5);
  char word[16];
  SI_CHECK(oparse(&c, ("insert into " + table + " values (:k, :w)").c_str(), -1, 0, 2) == 0, 6);
  int32_t key = 3;
  SI_CHECK(obndrv(&c, ":k", -1, reinterpret_cast<uint8_t *>(&key), 4, 3, -1, nullptr, nullptr, -1, -1) == 0 &&
           obndrv(&c, ":w", -1, reinterpret_cast<uint8_t *>(word), -1, 5, -1, nullptr, nullptr, -1, -1) == 0, 7);
  for (const char *value : {"plain", k.text}) {
    snprintf(word, sizeof word, "%s", value);
    SI_CHECK(oexec(&c) == 0, 8);
    ++key;
  }
  std::vector<std::string> got;
  if (const int step = texts_of(&c, table, &got)) return step;
  SI_CHECK(got == std::vector<std::string>({"plain", k.text, "plain", k.text}), 9);
  SI_CHECK(ocom(&l.lda) == 0 && close_and_log_off(&c, &l.lda), 10);
  return 0;
}

TEST_F(CursorCalls, TextRoundTripsUnderEveryClientCharacterSet) {
  const struct {
    const char *name;
    const char *connect;
  } ways[] = {{"bequeath", ""}, {"tcp", "standin"}};
  for (const auto &way : ways) {
    for (size_t i = 0; i < std::size(kSetTexts); ++i) {
      const SetText &k = kSetTexts[i];
      SCOPED_TRACE(std::string(k.language) + " " + way.name);
      const std::string table = std::string("sets_") + way.name + std::to_string(i);
      EXPECT_EQ(0, in_child(*home, [&] { return set_text_round_trip(k, way.connect, table); }, 60));
    }
  }
  // The server kept each of them in its own set, UTF8.
  EXPECT_EQ(0, in_child(*home, [] {
    standintest::stand_in("--level 4");
    setenv("NLS_LANG", "AMERICAN_AMERICA.UTF8", 1);
    Logon l;
    SI_CHECK(olog(&l.lda, l.hda, "scott", -1, "tiger", -1, nullptr, 0, 0) == 0, 1);
    Cda_Def c;
    SI_CHECK(oopen(&c, &l.lda, nullptr, -1, -1, nullptr, -1) == 0, 2);
    for (const char *way : {"bequeath", "tcp"}) {
      for (size_t i = 0; i < std::size(kSetTexts); ++i) {
        std::vector<std::string> got;
        if (const int step = texts_of(&c, std::string("sets_") + way + std::to_string(i), &got)) return step;
        const std::string u = kSetTexts[i].utf8;
        if (got != std::vector<std::string>({"plain", u, "plain", u})) {
          fprintf(stderr, "%s %s: kept otherwise\n", kSetTexts[i].language, way);
          return 40;
        }
      }
    }
    SI_CHECK(close_and_log_off(&c, &l.lda), 41);
    return 0;
  }, 60));
}

}  // namespace
}  // namespace cursorcalls
