// The describe calls against the bequeathed stand-in server: one item from
// the describe cache or, when its last length is asked for, from the
// server; every item through a callback 32 a round trip, with the peer's
// replies held to what was asked for; and the names of a query's INTO
// variables. The server's call log shows which round trips each call made.
// Every client runs in a child process under an alarm.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/file_text.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/describe_calls.h"
#include "twotask/host/upi.h"
#include "twotask/host/upi_fixture.h"

namespace upidescribe {
namespace {

using standintest::Hda;
using standintest::in_child;
using standintest::StandinSuite;
using standintest::until_done;

// Logged on to a bequeathed level-4 server (whose cursors without a
// statement describe the given shape), with one cursor open.
bool describe_session(hstdef *h, int32_t *cursor, const char *shape = "columns=3") {
  setenv("TUMBIX_STANDIN", "--level 4", 1);
  setenv("TUMBIX_STANDIN_SHAPE", shape, 1);
  unsetenv("NLS_LANG");
  return upilog(h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 0 && h->hstpro == 4 &&
         upiopn(h, cursor, -1) == 0;
}

int32_t run_sql(hstdef *h, int32_t cursor, const char *text) {
  const int32_t r = upiosd(h, cursor, text, -1, 1, 1);
  return r != 0 ? r : upiexe(h, cursor);
}

// A table of n columns: c1 number(7,2), c2 date, the rest varchar2(9).
std::string wide_table(const char *name, int n) {
  std::string create = std::string("create table ") + name + " (";
  for (int k = 1; k <= n; ++k)
    create += "c" + std::to_string(k) +
              (k == 1 ? " number(7,2)" : k == 2 ? " date" : " varchar2(9)") + (k < n ? ", " : ")");
  return create;
}

hstex1 *extension(hstdef *h) { return standintest::ext(h); }

// What a describe callback saw.
struct Seen {
  std::vector<upidcr> items;
  std::vector<std::string> names;
  std::vector<int32_t> positions;
};

void note(int32_t position, const upidcr *item, void *context) {
  auto *s = static_cast<Seen *>(context);
  s->items.push_back(*item);
  s->names.emplace_back(item->upidcrnam, item->upidcrnml);
  s->positions.push_back(position);
}

class UpiDescribeCalls : public StandinSuite {
 protected:
  static std::string v6_log_path() { return home->home + "/standin/v6.log"; }
};

TEST_F(UpiDescribeCalls, OneItemAfterADeferredParseCostsOneRoundTripAndTheNextThirtyOneNone) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(describe_session(a.h, &c), 1);
    SI_CHECK(run_sql(a.h, c, wide_table("wide", 40).c_str()) == 0, 2);
    SI_CHECK(upiosd(a.h, c, "select * from wide", -1, 1, 1) == 0, 3);
    char name[8];
    uint16_t namel = sizeof name, size = 0, disp = 0;
    uint8_t type = 0, prec = 0, nullok = 0;
    int8_t scale = 0;
    // Item 1: the parse and the first 32 items in one call.
    SI_CHECK(upidsc(a.h, c, 1, &size, nullptr, nullptr, &type, name, &namel, &disp, &prec, &scale,
                    &nullok) == 0, 4);
    SI_CHECK(type == 2 && size == 22 && disp == 40 && prec == 7 && scale == 2 && nullok == 1, 5);
    SI_CHECK(namel == 2 && memcmp(name, "C1      ", 8) == 0, 6);
    // Items 2 to 32 from the cache; -1 addresses are none.
    for (int32_t k = 2; k <= 32; ++k) {
      namel = sizeof name;
      SI_CHECK(upidsc(a.h, c, k, &size, reinterpret_cast<uint16_t *>(-1), nullptr, &type, name,
                      &namel, nullptr, nullptr, nullptr, nullptr) == 0, 100 + k);
      SI_CHECK(std::string(name, namel) == "C" + std::to_string(k), 200 + k);
    }
    SI_CHECK(type == 1 && size == 9, 7);
    // Item 33 refreshes the cache; 41 is past the list.
    SI_CHECK(upidsc(a.h, c, 33, nullptr, nullptr, nullptr, &type, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr) == 0, 8);
    SI_CHECK(upidsc(a.h, c, 41, nullptr, nullptr, nullptr, &type, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr) == 1007 && a.h->hstoer.oerrcd == 1007, 9);
    // Asked for its last length, a cached item is the server's to describe.
    uint16_t lastl = 99;
    int16_t colrc = 99;
    namel = sizeof name;
    SI_CHECK(upidsc(a.h, c, 2, &size, &lastl, &colrc, &type, name, &namel, &disp, nullptr,
                    nullptr, nullptr) == 0, 10);
    SI_CHECK(type == 12 && disp == 75 && lastl == 0 && colrc == 0 && namel == 2, 11);
    // No context for the number.
    SI_CHECK(upidsc(a.h, 4321, 1, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr) == 1023, 12);
    SI_CHECK(upilof(a.h) == 0, 13);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 62, 43, 10, 9}), home->calls());
}

TEST_F(UpiDescribeCalls, SeventyColumnsCallBackSeventyTimesAfterThreeRoundTrips) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(describe_session(a.h, &c), 1);
    SI_CHECK(run_sql(a.h, c, wide_table("seventy", 70).c_str()) == 0, 2);
    SI_CHECK(run_sql(a.h, c, "select * from seventy") == 0, 3);
    Seen s;
    SI_CHECK(upidec(a.h, c, note, &s) == 0 && s.items.size() == 70, 4);
    for (int32_t k = 0; k < 70; ++k)
      SI_CHECK(s.positions[k] == k + 1 && s.names[k] == "C" + std::to_string(k + 1), 100 + k);
    const upidcr &n = s.items[0], &d = s.items[1], &t = s.items[69];
    SI_CHECK(n.upidcrtyp == 2 && n.upidcrdsz == 40 && n.upidcrpre == 7 && n.upidcrscl == 2, 5);
    SI_CHECK(d.upidcrtyp == 12 && d.upidcrdsz == 75 && d.upidcrpre == 0 && d.upidcrscl == 0, 6);
    SI_CHECK(t.upidcrtyp == 1 && t.upidcrsiz == 9 && t.upidcrnul == 1, 7);
    // A deferred parse goes first, with the describe marked done.
    SI_CHECK(upiosd(a.h, c, "select c1, c2 from seventy", -1, 1, 1) == 0, 8);
    Seen two;
    SI_CHECK(upidec(a.h, c, note, &two) == 0 && two.names == std::vector<std::string>({"C1", "C2"}), 9);
    SI_CHECK((kpugc(a.h, c)->kpucxflg & KPUCX_F_PARSE) == 0 && (kpugc(a.h, c)->kpucxlfl & 0x08) != 0, 10);
    SI_CHECK(upilof(a.h) == 0, 11);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 43, 43, 43, 71, 43, 9}), home->calls());
}

TEST_F(UpiDescribeCalls, RepliesThatRunPastTheirNamesOrStallEndTheCall) {
  unlink(v6_log_path().c_str());
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    // Names that run past the bytes that came: the items before are
    // handed out, the call ends with 3106.
    SI_CHECK(describe_session(a.h, &c, "columns=5 shortnames"), 1);
    Seen s;
    SI_CHECK(upidec(a.h, c, note, &s) == 3106 && a.h->hstoer.oerrcd == 3106, 2);
    SI_CHECK(s.items.size() == 4 && s.names[3] == "C4", 3);
    SI_CHECK(upilof(a.h) == 0, 4);
    return 0;
  }));
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    // A reply with no item where items remain would be asked again for
    // ever: the call ends instead.
    SI_CHECK(describe_session(a.h, &c, "columns=40 stallat=35"), 1);
    Seen s;
    SI_CHECK(upidec(a.h, c, note, &s) == 3106 && s.items.size() == 34, 2);
    SI_CHECK(upilof(a.h) == 0, 3);
    return 0;
  }));
  EXPECT_EQ("43 1\n43 1\n43 33\n43 35\n", testsupport::slurp(v6_log_path()));
}

TEST_F(UpiDescribeCalls, IntoVariablesAreNamedOneByOneIntoRecordsOrArrays) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(describe_session(a.h, &c), 1);
    SI_CHECK(run_sql(a.h, c, "create table birds (n number, name varchar2(9), wing number)") == 0, 2);
    SI_CHECK(upiosd(a.h, c, "select n, name, wing into :num, :nm, :w from birds", -1, 1, 1) == 0, 3);
    // One name: blank-filled to the buffer's size.
    char name[8], ind[4];
    memset(ind, '#', sizeof ind);
    uint16_t namel = 0, indl = 9;
    SI_CHECK(upigiv(a.h, c, 2, name, sizeof name, &namel, ind, sizeof ind, &indl) == 0, 4);
    SI_CHECK(namel == 2 && memcmp(name, "NM      ", 8) == 0 && indl == 0 &&
                 memcmp(ind, "    ", 4) == 0, 5);
    // Records: an array of 2 for 3 variables stores -2 and names two.
    upibdr recs[3];
    char names[3][8];
    memset(recs, 0, sizeof recs);
    for (int k = 0; k < 3; ++k) {
      recs[k].upibdrnam = names[k];
      recs[k].upibdrnms = sizeof names[k];
      recs[k].upibdrnml = 77;
    }
    int32_t count = 0;
    SI_CHECK(upigi1(a.h, c, 2, &count, recs) == 0 && count == -2, 6);
    SI_CHECK(recs[0].upibdrnml == 3 && memcmp(names[0], "NUM", 3) == 0 && recs[1].upibdrnml == 2, 7);
    SI_CHECK(recs[2].upibdrnml == 77, 8);
    SI_CHECK(upigi1(a.h, c, 3, &count, recs) == 0 && count == 3 && recs[2].upibdrnml == 1, 9);
    // Arrays: names without indicator names.
    char b0[6], b1[6], b2[6];
    char *bufs[3] = {b0, b1, b2};
    const uint16_t sizes[3] = {6, 6, 6};
    uint16_t lens[3] = {0, 0, 0};
    SI_CHECK(upigi2(a.h, c, 5, &count, bufs, sizes, lens, nullptr, nullptr, nullptr) == 0, 10);
    SI_CHECK(count == 3 && lens[0] == 3 && lens[1] == 2 && lens[2] == 1 && b2[0] == 'W', 11);
    // A position the query does not have is the server's error.
    SI_CHECK(upigiv(a.h, c, 4, name, sizeof name, &namel, nullptr, 0, nullptr) != 0, 12);
    SI_CHECK(upilof(a.h) == 0, 13);
    return 0;
  }));
}

// The caller's arrays of a procedure describe, of room rows.
struct Arguments {
  static constexpr uint32_t room = 16;
  int16_t overload[room], position[room], level[room], datatype[room], precision[room],
      scale[room];
  char names[room][UPIDPR_NAME];
  uint16_t namels[room];
  uint8_t defaults[room], inout[room], radix[room];
  int32_t length[room], spare[room];
  uint32_t rows = room;
  Arguments() {
    memset(this, 0x7f, sizeof *this);
    rows = room;
  }
  int32_t describe(hstdef *h, const char *object) {
    return upidpr(h, object, -1, nullptr, 0, nullptr, 0, overload, position, level, &names[0][0],
                  namels, datatype, defaults, inout, length, precision, scale, radix, spare, &rows);
  }
};

TEST_F(UpiDescribeCalls, AProcedureDescribeRunsOnACursorOfItsOwnAndKeepsTheBlocksError) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(describe_session(a.h, &c), 1);
    // The block's error is the call's; the call's cursor goes all the same
    // and no row is claimed.
    Arguments u;
    SI_CHECK(u.describe(a.h, "no_such_thing") == 6564 && a.h->hstoer.oerrcd == 6564, 2);
    SI_CHECK(u.rows == 0 && extension(a.h)->hx1nblk.hstnbcurno == 0, 3);
    SI_CHECK(extension(a.h)->hx1nblk.hstnbstate == 0, 4);
    // Again: the soft-closed cursor is taken without a round trip.
    Arguments v;
    SI_CHECK(v.describe(a.h, "no_such_thing_either") == 6564, 5);
    // Without the array size there is nowhere to say how many rows came.
    SI_CHECK(upidpr(a.h, "x", -1, nullptr, 0, nullptr, 0, v.overload, v.position, v.level,
                    &v.names[0][0], v.namels, v.datatype, v.defaults, v.inout, v.length,
                    v.precision, v.scale, v.radix, v.spare, nullptr) == 1084, 6);
    SI_CHECK(upilof(a.h) == 0, 7);
    SI_CHECK(u.describe(a.h, "no_such_thing") == 3114, 8);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 2, 71, 71, 9}), home->calls());
}

// One argument as the describe package tells it.
struct Described {
  const char *name;
  int16_t datatype;
  uint8_t defaults, inout;
};

// The demonstration site's guest book: both arguments go both ways and
// have a default.
const Described kGuestbook[] = {{"NAME", 1, 1, 2}, {"MESSAGE", 1, 1, 2}};

// The arguments came back in order, each row in every array's own element
// width, and the element after the last row was left as it was.
int described(const Arguments &u, const Described *want, uint32_t n) {
  if (u.rows != n) return 1;
  for (uint32_t k = 0; k < n; ++k) {
    const Described &w = want[k];
    const size_t namel = strlen(w.name);
    if (u.overload[k] != 0 || u.position[k] != static_cast<int16_t>(k + 1) || u.level[k] != 0)
      return 10 + static_cast<int>(k);
    if (u.namels[k] != namel || memcmp(u.names[k], w.name, namel) != 0)
      return 30 + static_cast<int>(k);
    if (u.datatype[k] != w.datatype || u.defaults[k] != w.defaults || u.inout[k] != w.inout)
      return 50 + static_cast<int>(k);
    if (u.length[k] != 0 || u.precision[k] != 0 || u.scale[k] != 0 || u.radix[k] != 0 ||
        u.spare[k] != 0)
      return 70 + static_cast<int>(k);
  }
  if (n < Arguments::room && (u.position[n] != 0x7f7f || u.radix[n] != 0x7f ||
                              u.spare[n] != 0x7f7f7f7f || u.names[n][0] != 0x7f))
    return 90;
  return 0;
}

TEST_F(UpiDescribeCalls, AProcedureDescribeGivesEachArgumentsNamePositionTypeAndMode) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(describe_session(a.h, &c), 1);
    // Going in, with no default.
    static const Described site[] = {{"MODULE_ID", 1, 0, 0}};
    // The describe procedure itself: three texts in, twelve tables out.
    static const Described self[] = {
        {"OBJECT_NAME", 1, 0, 0}, {"RESERVED1", 1, 0, 0},     {"RESERVED2", 1, 0, 0},
        {"OVERLOAD", 251, 0, 1},  {"POSITION", 251, 0, 1},    {"LEVEL", 251, 0, 1},
        {"ARGUMENT_NAME", 251, 0, 1}, {"DATATYPE", 251, 0, 1}, {"DEFAULT_VALUE", 251, 0, 1},
        {"IN_OUT", 251, 0, 1},    {"LENGTH", 251, 0, 1},      {"PRECISION", 251, 0, 1},
        {"SCALE", 251, 0, 1},     {"RADIX", 251, 0, 1},       {"SPARE", 251, 0, 1}};
    static const struct {
      const char *object;
      const Described *want;
      uint32_t n;
    } cases[] = {{"guestbook", kGuestbook, 2},
                 {"hpz_sbddl.create_site_init", site, 1},
                 {"sys.dbms_describe.describe_procedure", self, 15}};
    int k = 0;
    for (const auto &t : cases) {
      ++k;
      Arguments u;
      SI_CHECK(u.describe(a.h, t.object) == 0, 100 * k);
      const int bad = described(u, t.want, t.n);
      SI_CHECK(bad == 0, 100 * k + bad);
      // The call's own cursor went with the call.
      SI_CHECK(extension(a.h)->hx1nblk.hstnbcurno == 0 && extension(a.h)->hx1nblk.hstnbstate == 0,
               100 * k + 99);
    }
    // Arrays with room for fewer rows than the procedure has arguments:
    // the package's error, and no row claimed.
    Arguments small;
    small.rows = 4;
    SI_CHECK(small.describe(a.h, "sys.dbms_describe.describe_procedure") == 6502, 500);
    SI_CHECK(small.rows == 0 && small.position[0] == 0x7f7f, 501);
    // The connection goes on: the next describe finds its arguments.
    Arguments again;
    SI_CHECK(again.describe(a.h, "guestbook") == 0 && described(again, kGuestbook, 2) == 0, 502);
    SI_CHECK(upilof(a.h) == 0, 600);
    return 0;
  }));
}

class UpiSlowDescribe : public StandinSuite {
 protected:
  // Every call is answered late, so each non-blocking call is found
  // pending however loaded the machine is.
  static void SetUpTestSuite() { start({"--slow", "200"}, "--level 4 --slow 200"); }
};

// Logged on to the slow server at level 4 without blocking.
bool slow_session(hstdef *h) {
  unsetenv("NLS_LANG");
  int pending = 0;
  return until_done([&] { return upilog(h, "scott", -1, "tiger", -1, "standin", -1, 0, 1); },
                    &pending) == 0 && h->hstpro == 4;
}

TEST_F(UpiSlowDescribe, AProcedureDescribeResumesWithoutBindingAgain) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(slow_session(a.h), 1);
    int pending = 0;
    // The open and the execute are each found pending and resumed: the
    // execute is sent once, with the binds made once.
    Arguments u;
    SI_CHECK(until_done([&] { return u.describe(a.h, "no_such_thing"); }, &pending) == 6564, 2);
    SI_CHECK(pending >= 2 && u.rows == 0, 3);
    SI_CHECK(extension(a.h)->hx1nblk.hstnbcurno == 0 && extension(a.h)->hx1nblk.hstnbstate == 0, 4);
    // A procedure that is there: the soft-closed cursor is taken again, and
    // the execute, found pending, brings the arguments into the arrays
    // bound on the first call.
    pending = 0;
    Arguments v;
    SI_CHECK(until_done([&] { return v.describe(a.h, "guestbook"); }, &pending) == 0, 5);
    const int bad = described(v, kGuestbook, 2);
    SI_CHECK(pending >= 1 && bad == 0, 100 + bad);
    SI_CHECK(extension(a.h)->hx1nblk.hstnbcurno == 0 && extension(a.h)->hx1nblk.hstnbstate == 0, 6);
    SI_CHECK(until_done([&] { return upilof(a.h); }, &pending) == 0, 7);
    return 0;
  }, 60));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 9}), home->calls());
}

TEST(UpiDescribeRules, DisplayLengthsFollowTheTypeAndLength) {
  struct Case {
    uint32_t type, length, display;
  } cases[] = {{23, 127, 254}, {23, 128, 255}, {23, 0, 0},  {1, 30, 30},  {2, 22, 40},
               {14, 4, 40},    {11, 13, 18},   {12, 7, 75}, {13, 9, 75}, {106, 4, 255},
               {96, 2000, 2000}};
  for (const Case &k : cases) EXPECT_EQ(k.display, upigdl(k.type, k.length)) << k.type << "/" << k.length;
}

TEST(UpiDescribeRules, CallsWithoutAConnectionSaySo) {
  alignas(16) uint8_t bytes[MORVEX_HDA_SIZE];
  hstdef *h = upiinh(bytes);
  EXPECT_EQ(3114, upidec(h, 1, note, nullptr));
  EXPECT_EQ(3114, upidsc(h, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr));
  EXPECT_EQ(3114, upigiv(h, 1, 1, nullptr, 0, nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(3114, h->hstoer.oerrcd);
}

}  // namespace
}  // namespace upidescribe
