// Bind calls of the user program interface against the bequeathed stand-in
// server: binds by number, name and position find their placeholders in
// the context of the deferred parse without a round trip, travel with the
// execute and reach the stand-in's SQLite database; the piecewise mode and
// its piece calls; the bulk binds; the bind-variable names, of which only
// an indicator's costs a round trip; and the immediate variants below
// protocol level 4. Every client runs in a child process under an alarm.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testbed/standin/standin_fixture.h"
#include "twotask/deferred/access_descriptors.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/bind_calls.h"
#include "twotask/host/define_calls.h"
#include "twotask/host/upi.h"
#include "twotask/host/upi_fixture.h"

namespace upibinds {
namespace {

using standintest::Hda;
using standintest::in_child;
using standintest::StandinSuite;

// Logged on to a bequeathed server of the given level with one cursor open.
bool session(hstdef *h, int32_t *cursor, const char *level = "--level 4") {
  setenv("TUMBIX_STANDIN", level, 1);
  unsetenv("NLS_LANG");
  return upilog(h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 0 && upiopn(h, cursor, -1) == 0;
}

// Bind record k (from 1) of the cursor's context in text order.
kpuuc *record(hstdef *h, int32_t cursor, int k) {
  kpucx *cx = kpugc(h, cursor);
  kpuuc *r = cx != nullptr ? cx->kpucxbnd : nullptr;
  for (int i = 1; i < k && r != nullptr; ++i) r = r->kpuucnxt;
  return r;
}

// Whether record k holds a description naming this value.
bool bound_to(hstdef *h, int32_t cursor, int k, const void *value) {
  kpuuc *r = record(h, cursor, k);
  return r != nullptr && (r->kpuuctyp & KPUUC_DESCRIBED) != 0 && r->kpuucmem.uacbfp == value;
}

bool described(hstdef *h, int32_t cursor, int k) {
  kpuuc *r = record(h, cursor, k);
  return r != nullptr && (r->kpuuctyp & KPUUC_DESCRIBED) != 0;
}

// Parses deferred and executes once; 0 or the first failure.
int32_t run(hstdef *h, int32_t cursor, const char *text) {
  int32_t r = upiosd(h, cursor, text, -1, 1, 1);
  return r != 0 ? r : upiexe(h, cursor);
}

using UpiBinds = StandinSuite;

TEST_F(UpiBinds, NamesFindTheirPlaceholderAsTheTextWroteIt) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(upiosd(a.h, c, "insert into t values (:A, :\"low\", :1, :3)", -1, 1, 1) == 0, 2);
    char v1[4] = "one", v2[4] = "two", v3[4] = "thr";
    // ":A", "a" and "A" are one name: each finds the first record.
    const struct {
      const char *name;
      char *value;
    } same[] = {{":A", v1}, {"a", v2}, {"A", v3}};
    for (const auto &k : same) {
      SI_CHECK(upibrv(a.h, c, k.name, -1, k.value, 3, 1, nullptr, nullptr, 0, 0) == 0, 3);
      SI_CHECK(bound_to(a.h, c, 1, k.value) && !described(a.h, c, 2), 4);
    }
    // A quoted lower-case name finds only the placeholder written so.
    SI_CHECK(upibrv(a.h, c, "low", -1, v1, 3, 1, nullptr, nullptr, 0, 0) == 1036, 5);
    SI_CHECK(upibrv(a.h, c, "\"low\"", -1, v1, 3, 1, nullptr, nullptr, 0, 0) == 0, 6);
    SI_CHECK(bound_to(a.h, c, 2, v1), 7);
    // Numbers: 2 is not in the text; 1 and 3 are.
    SI_CHECK(upibnn(a.h, c, 2, v1, 3, 1, nullptr, 0, 0) == 1036 && a.h->hstoer.oerrcd == 1036, 8);
    SI_CHECK(upibrn(a.h, c, 1, v2, 3, 1, nullptr, nullptr, 0, 0) == 0 && bound_to(a.h, c, 3, v2), 9);
    SI_CHECK(upibnn(a.h, c, 3, v3, 3, 1, nullptr, 0, 0) == 0 && described(a.h, c, 4), 10);
    // By value the value is copied: the record names its own copy.
    SI_CHECK(record(a.h, c, 4)->kpuucmem.uacbfp != v3 &&
                 memcmp(record(a.h, c, 4)->kpuucmem.uacbfp, "thr", 3) == 0, 11);
    // A cursor without a context.
    SI_CHECK(upibnn(a.h, c + 100, 1, v1, 3, 1, nullptr, 0, 0) == 1023, 12);
    SI_CHECK(upilof(a.h) == 0, 13);
    return 0;
  }));
  // None of the binds went to the server.
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 9}), home->calls());
}

TEST_F(UpiBinds, ARepeatedNameIsBoundFirstByNameAndThenByPosition) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(upiosd(a.h, c, "select n from t where n = :x or n = :x", -1, 1, 1) == 0, 2);
    SI_CHECK(kpugc(a.h, c)->kpucxnbnd == 2 && (record(a.h, c, 2)->kpuuctyp & KPUUC_REPEAT) != 0, 3);
    char first[2] = "1", second[2] = "2";
    SI_CHECK(upibrv(a.h, c, ":x", -1, first, 1, 1, nullptr, nullptr, 0, 0) == 0, 4);
    SI_CHECK(bound_to(a.h, c, 1, first) && !described(a.h, c, 2), 5);
    SI_CHECK(upibrp(a.h, c, 2, second, 1, 1, nullptr, nullptr, 0, 0) == 0, 6);
    SI_CHECK(bound_to(a.h, c, 1, first) && bound_to(a.h, c, 2, second), 7);
    // Positions beyond the placeholders, and below 1.
    SI_CHECK(upibrp(a.h, c, 3, second, 1, 1, nullptr, nullptr, 0, 0) == 1036, 8);
    SI_CHECK(upibrp(a.h, c, 0, second, 1, 1, nullptr, nullptr, 0, 0) == 1036, 9);
    SI_CHECK(upilof(a.h) == 0, 10);
    return 0;
  }));
}

TEST_F(UpiBinds, ModesTypesAndLengthsFollowTheConventions) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(upiosd(a.h, c, "insert into t values (:a, :b)", -1, 1, 1) == 0, 2);
    char v[2001] = "x";
    const struct {
      uint8_t mode;
      int32_t type;
      int32_t answer;
    } modes[] = {{0, 2, 24304}, {2, 1, 1084}, {0, 3, 24304}, {0, 1, 0}, {0, 24, 0}, {1, 2, 0}};
    for (const auto &k : modes) {
      SI_CHECK(upibpps(a.h, c, k.mode, 1, v, 100, k.type, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                       nullptr, nullptr, 0) == k.answer,
               10 + k.mode * 10 + k.type);
    }
    // The last piecewise bind marked the record; the normal one after it
    // took the mark away again.
    kpuuc *r = record(a.h, c, 1);
    SI_CHECK((r->kpuuctyp & KPUUC_DYNAMIC) == 0 && r->kpuucpce == 0, 3);
    SI_CHECK(upibrps(a.h, c, 0, "b", -1, v, 5000, 8, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                     nullptr, nullptr, 0, 0) == 0, 4);
    kpuuc *b = record(a.h, c, 2);
    SI_CHECK((b->kpuuctyp & KPUUC_DYNAMIC) != 0 && b->kpuucpce == 1 && b->kpuucuac.uacbfl == 5000, 5);
    SI_CHECK(b->kpuucmem.uacbfp == v, 6);
    // A refused bind leaves the piecewise record as it was.
    SI_CHECK(upibrps(a.h, c, 1, "b", -1, v, -7, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                     nullptr, nullptr, 0, 0) != 0, 7);
    SI_CHECK((b->kpuuctyp & KPUUC_DYNAMIC) != 0 && b->kpuucuac.uacbfl == 5000, 8);
    // A length of -1 with type 1 binds 2001 bytes of type 5.
    SI_CHECK(upibrn(a.h, c, 0, v, -1, 1, nullptr, nullptr, 0, 0) == 1036, 9);
    SI_CHECK(upibrv(a.h, c, "a", -1, v, -1, 1, nullptr, nullptr, 0, 0) == 0, 20);
    SI_CHECK(r->kpuucuac.uacbfl == 2001 && r->kpuucuac.uacdty == 5, 21);
    // -1 as an indicator address is none; with an array it is 2005.
    SI_CHECK(upibrv(a.h, c, "a", -1, v, 4, 1, reinterpret_cast<void *>(-1), nullptr, 0, 0) == 0, 22);
    SI_CHECK(r->kpuucmem.uacind == nullptr, 23);
    uint32_t cal = 1;
    SI_CHECK(upibra(a.h, c, "a", -1, v, -1, 1, nullptr, nullptr, nullptr, 4, &cal, nullptr, 0, 0) == 2005, 24);
    // upiscrub alone.
    void *value = v, *ind = reinterpret_cast<void *>(-1);
    int32_t length = -1, type = 5, formatl = -1;
    const char *format = "8.2";
    SI_CHECK(upiscrub(a.h, &value, &length, nullptr, &type, &ind, nullptr, nullptr, &format, &formatl) == 0, 25);
    SI_CHECK(length == 2001 && type == 5 && ind == nullptr && formatl == 3, 26);
    // The character set of a text bind; an object type only for object
    // binds; record numbers beyond the list.
    SI_CHECK(upibnchr(a.h, c, 1, 871, 1, 0, 0) == 0 && r->kpuucoac.oaccsi == 871, 28);
    SI_CHECK(upibnchr(a.h, c, 3, 871, 1, 0, 0) == 24308, 29);
    SI_CHECK(upibadt(a.h, c, 1, nullptr, nullptr, nullptr, nullptr, nullptr) == 24318, 30);
    SI_CHECK(upibadt(a.h, c + 100, 1, nullptr, nullptr, nullptr, nullptr, nullptr) == 1023, 31);
    SI_CHECK(upilof(a.h) == 0, 27);
    return 0;
  }));
}

// Bulk items: the values of the rows of a table with three columns.
struct Bulk {
  char v[3][8] = {"7", "seven", "sept"};
  int16_t ind[3] = {};
  int next = 0;
};

void fill(upibit *item, void *context) {
  Bulk *b = static_cast<Bulk *>(context);
  const int k = b->next++;
  item->upibitval = b->v[k];
  item->upibitlen = static_cast<int32_t>(strlen(b->v[k]));
  item->upibittyp = 1;
  item->upibitind = &b->ind[k];
}

TEST_F(UpiBinds, BulkBindsDescribeThePlaceholdersInTextOrderAndRunForReal) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(run(a.h, c, "create table words (n number, en varchar2(9), fr varchar2(9))") == 0, 2);
    SI_CHECK(upiosd(a.h, c, "insert into words values (:n, :en, :fr)", -1, 1, 1) == 0, 3);
    // More items asked for than the statement has: all three, and success.
    Bulk b;
    SI_CHECK(upibnc(a.h, c, 10, fill, &b) == 0 && b.next == 3, 4);
    SI_CHECK(upiexe(a.h, c) == 0 && a.h->hstoer.oercnt == 1, 5);
    // The descriptor records in the variable arguments.
    char n2[2] = "8", en2[6] = "eight", fr2[5] = "huit";
    upibdr r[3];
    memset(r, 0, sizeof r);
    void *vals[3] = {n2, en2, fr2};
    for (int k = 0; k < 3; ++k) {
      r[k].upibdrval = vals[k];
      r[k].upibdrlen = static_cast<int32_t>(strlen(static_cast<char *>(vals[k])));
      r[k].upibdrtyp = 0x101;  // only the low byte is bound
    }
    uint16_t aln = 4;
    r[2].upibdraln = &aln;
    SI_CHECK(upiab3(a.h, c, 3, r[0], r[1], r[2]) == 0, 6);
    SI_CHECK(record(a.h, c, 3)->kpuucmem.uacaln == &aln && record(a.h, c, 1)->kpuucuac.uacdty == 1, 7);
    SI_CHECK(upiab1(a.h, c, 3, r[0], r[1], r[2]) == 0 && record(a.h, c, 3)->kpuucmem.uacaln == nullptr, 8);
    SI_CHECK(upiexe(a.h, c) == 0, 9);
    // Parallel arrays, without formats and indicators.
    char n3[2] = "9", en3[5] = "nine", fr3[5] = "neuf";
    void *values[3] = {n3, en3, fr3};
    const int32_t lengths[3] = {1, 4, 4};
    const uint16_t types[3] = {1, 1, 1};
    SI_CHECK(upiab2(a.h, c, 3, values, nullptr, lengths, nullptr, types, nullptr) == 0, 10);
    SI_CHECK(upiexe(a.h, c) == 0, 11);
    // n = 0 binds nothing.
    SI_CHECK(upibnc(a.h, c, 0, fill, &b) == 0 && b.next == 3, 12);
    SI_CHECK(upicom(a.h) == 0 && upilof(a.h) == 0, 13);
    return 0;
  }));
  // Read back by a plain query.
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(upiosd(a.h, c, "select n || en || fr from words order by n", -1, 1, 1) == 0, 2);
    char out[3][24] = {};
    uint16_t len[3] = {};
    kpucx *cx = kpugc(a.h, c);
    SI_CHECK(kpusvar(a.h, cx, kpugdcx(cx, 1), UPIACP_DEFINE, out, 24, 1, nullptr, len, nullptr, 24, 0, 2, 0,
                     nullptr, 0, nullptr, 0) == 0, 3);
    SI_CHECK(upiefn(a.h, c, 3, 0, 0) == 0 && a.h->hstoer.oercnt == 3, 4);
    SI_CHECK(std::string(out[0], len[0]) == "7sevensept" && std::string(out[1], len[1]) == "8eighthuit" &&
                 std::string(out[2], len[2]) == "9nineneuf", 5);
    SI_CHECK(upilof(a.h) == 0, 6);
    return 0;
  }));
}

TEST_F(UpiBinds, NamesComeFromTheClientUnlessAnIndicatorsNameIsAsked) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(upiosd(a.h, c, "insert into t values (:first, :x, :x, :third:ind)", -1, 1, 1) == 0, 2);
    // Two entries for three distinct names: -3, two filled.
    char names[3][8];
    memset(names, '#', sizeof names);
    upibdr r[3];
    memset(r, 0, sizeof r);
    for (int k = 0; k < 3; ++k) {
      r[k].upibdrnam = names[k];
      r[k].upibdrnms = 4;
      r[k].upibdrtyp = 77;
    }
    int32_t count = 0;
    SI_CHECK(upigb1(a.h, c, 2, &count, r) == 0 && count == -3, 3);
    SI_CHECK(memcmp(names[0], "FIRS####", 8) == 0 && r[0].upibdrnml == 4 && r[0].upibdrtyp == 0, 4);
    SI_CHECK(memcmp(names[1], "X   ####", 8) == 0 && r[1].upibdrnml == 1, 5);
    SI_CHECK(r[2].upibdrnml == 0 && names[2][0] == '#' && r[2].upibdrtyp == 77, 6);
    // Enough room: 3, the third by its distinct position.
    SI_CHECK(upigb1(a.h, c, 3, &count, r) == 0 && count == 3 && memcmp(names[2], "THIR", 4) == 0, 7);
    // Parallel arrays without indicator names.
    char *bufs[3] = {names[0], names[1], names[2]};
    const uint16_t sizes[3] = {8, 8, 8};
    uint16_t lens[3] = {};
    uint8_t types[3] = {9, 9, 9};
    SI_CHECK(upigb2(a.h, c, 3, &count, bufs, sizes, lens, nullptr, nullptr, nullptr, types) == 0, 8);
    SI_CHECK(count == 3 && lens[0] == 5 && lens[2] == 5 && memcmp(names[2], "THIRD   ", 8) == 0, 9);
    // upigbp counts every placeholder; fewer asked for: negated.
    SI_CHECK(upigbp(a.h, c, 2, 2, &count, r) == 0 && count == -4, 10);
    SI_CHECK(memcmp(names[0], "X   ", 4) == 0 && memcmp(names[1], "X   ", 4) == 0, 11);
    SI_CHECK(upigbp(a.h, c, 5, 4, &count, r) == 0 && count == 4, 12);
    // One name by its position: the name only, and the indicator's buffer
    // of a placeholder without one, from the client.
    char name[8], ind[4];
    uint16_t namel = 0, indl = 9;
    uint8_t type = 0;
    SI_CHECK(upigbv(a.h, c, 3, name, 8, &namel, nullptr, 0, nullptr, &type) == 0, 13);
    SI_CHECK(namel == 5 && memcmp(name, "THIRD   ", 8) == 0, 14);
    SI_CHECK(upigbv(a.h, c, 1, name, 8, &namel, ind, 4, &indl, &type) == 0, 15);
    SI_CHECK(indl == 0 && memcmp(ind, "    ", 4) == 0, 16);
    SI_CHECK(upigbv(a.h, c, 4, name, 8, &namel, nullptr, 0, nullptr, &type) == 1006, 17);
    SI_CHECK(upigbv(a.h, c, 0, name, 8, &namel, nullptr, 0, nullptr, &type) == 1006, 18);
    SI_CHECK(upilof(a.h) == 0, 19);
    return 0;
  }));
  // No bind name cost a round trip.
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 9}), home->calls());
}

TEST_F(UpiBinds, BelowLevelFourEachBindGoesAtOnce) {
  EXPECT_EQ(0, in_child(*home, [] {
    setenv("TUMBIX_STANDIN_SHAPE", "columns=3 binds=2", 1);
    Hda a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c, "--level 3") && a.h->hstpro == 3, 1);
    char v[4] = "abc";
    SI_CHECK(upibnn(a.h, c, 1, v, 3, 1, nullptr, 0, 0) == 0, 2);
    SI_CHECK(upibrv(a.h, c, ":Y", 2, v, 3, 1, nullptr, nullptr, 0, 0) == 0, 3);
    // A bulk bind goes as its batch.
    Bulk b;
    SI_CHECK(upibnc(a.h, c, 2, fill, &b) == 0 && b.next == 2, 11);
    // The modes and the piece calls need level 4.
    SI_CHECK(upibpps(a.h, c, 1, 1, v, 3, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr,
                     nullptr, 0) == 24303, 4);
    uint8_t piece = 9;
    SI_CHECK(upigpi(a.h, c, &piece, nullptr, nullptr, nullptr) == 24303 && piece == 9, 5);
    uint32_t len = 3;
    SI_CHECK(upispi(a.h, c, 1, v, &len) == 24303, 6);
    // The name of an indicator comes from the server.
    char name[4], ind[4];
    uint16_t namel = 0, indl = 0;
    uint8_t type = 0;
    SI_CHECK(upigbv(a.h, c, 2, name, 4, &namel, ind, 4, &indl, &type) == 0, 7);
    SI_CHECK(namel == 2 && memcmp(name, "B2", 2) == 0 && indl == 2 && memcmp(ind, "I2", 2) == 0, 8);
    SI_CHECK(type == 1, 9);
    SI_CHECK(upilof(a.h) == 0, 10);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 38, 37, 34, 35, 9}), home->calls());
}

TEST_F(UpiBinds, WithoutAPieceWantedThePieceCallsSaySo) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda none;
    uint8_t piece = 0;
    // Not logged on.
    SI_CHECK(upigpi(none.h, 1, &piece, nullptr, nullptr, nullptr) == 3114, 1);
    SI_CHECK(upibnn(none.h, 1, 1, nullptr, 0, 1, nullptr, 0, 0) == 3114, 2);
    Hda a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 3);
    SI_CHECK(upiosd(a.h, c, "insert into t values (:a)", -1, 1, 1) == 0, 4);
    SI_CHECK(upigpi(a.h, c, &piece, nullptr, nullptr, nullptr) == 24305, 5);
    uint32_t len = 0;
    SI_CHECK(upispi(a.h, c, 1, &piece, &len) == 24305, 6);
    SI_CHECK(upigpi(a.h, c + 100, &piece, nullptr, nullptr, nullptr) == 1023, 7);
    // A record waiting for its piece, as an execute leaves it.
    char context = 0;
    SI_CHECK(upibpps(a.h, c, 0, 1, &context, 10, 1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                     nullptr, nullptr, 0) == 0, 8);
    kpucx *cx = kpugc(a.h, c);
    kpuuc *r = record(a.h, c, 1);
    cx->kpucxbdptr = r;
    r->kpuucitr = 3;
    r->kpuucidx = 4;
    void *ctx = nullptr;
    uint32_t itr = 0, idx = 0;
    SI_CHECK(upigpi(a.h, c, &piece, &ctx, &itr, &idx) == 0, 9);
    SI_CHECK(piece == 1 && ctx == &context && itr == 3 && idx == 4, 10);
    // Empty pieces: only the last may be.
    char buf[17] = "0123456789abcdef";
    // Before any byte of the value went, a last piece is the whole value
    // and a next one opens it.
    const struct {
      uint8_t piece;
      void *buffer;
      uint32_t length;
      uint32_t done;
      int32_t answer;
      uint8_t stored;
    } pieces[] = {{1, buf, 0, 0, 24306, 1}, {3, buf, 0, 0, 0, 0},     {2, nullptr, 4, 0, 24306, 1},
                  {1, buf, 10, 0, 0, 1},    {2, buf, 4, 7, 24307, 1}, {2, buf, 3, 7, 0, 2},
                  {3, buf, 3, 7, 0, 3}};
    for (const auto &k : pieces) {
      r->kpuucaln = k.done;
      len = k.length;
      const int at = static_cast<int>(&k - pieces);
      SI_CHECK(upispi(a.h, c, k.piece, k.buffer, &len) == k.answer, 20 + at);
      SI_CHECK(r->kpuucpce == k.stored, 30 + at);
      if (k.answer != 24307) SI_CHECK(r->kpuucblp == &len, 40 + at);
    }
    cx->kpucxbdptr = nullptr;
    SI_CHECK(upilof(a.h) == 0, 11);
    return 0;
  }));
}


// The bytes of a long value: a pattern no two nearby pieces share.
std::string long_value(size_t n) {
  std::string v(n, '\0');
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return v;
}

// Executes while the execute asks for pieces, giving each in turn from
// value, `piece` bytes at a time; the last answer, and the pieces asked.
int32_t insert_in_pieces(hstdef *h, int32_t cursor, const std::string &value, uint32_t piece,
                         const void *context, int *asked) {
  size_t done = 0;
  uint32_t len = 0;
  int32_t r = upiexe(h, cursor);
  while (r == 3129 && *asked < 10000) {
    uint8_t code = 9;
    void *ctx = nullptr;
    uint32_t itr = 9, idx = 9;
    if (upigpi(h, cursor, &code, &ctx, &itr, &idx) != 0 || ctx != context || itr != 0 || idx != 0)
      return -1;
    if ((*asked == 0) != (code == UPI_PIECE_FIRST)) return -2;
    ++*asked;
    len = static_cast<uint32_t>(std::min<size_t>(piece, value.size() - done));
    const bool last = done + len == value.size();
    if (upispi(h, cursor, last ? UPI_PIECE_LAST : *asked == 1 ? UPI_PIECE_FIRST : UPI_PIECE_NEXT,
               const_cast<char *>(value.data() + done), &len) != 0)
      return -3;
    done += len;
    r = upiexe(h, cursor);
  }
  return r;
}

// Reads column `column` of the only row of table back in 60000-byte slices.
std::string read_back(hstdef *h, int32_t cursor, const char *table, size_t total) {
  std::string out;
  static char slice[60000];
  uint16_t len = 0;
  for (size_t at = 0; at < total; at += sizeof slice) {
    const std::string q = "select substr(body, " + std::to_string(at + 1) + ", " +
                          std::to_string(sizeof slice) + ") from " + table;
    if (upiosd(h, cursor, q.c_str(), -1, 1, 1) != 0) return "";
    kpucx *cx = kpugc(h, cursor);
    if (kpusvar(h, cx, kpugdcx(cx, 1), UPIACP_DEFINE, slice, sizeof slice, 1, nullptr, &len,
                nullptr, 0, 0, 0, 0, nullptr, 0, nullptr, 0) != 0 ||
        upiefn(h, cursor, 1, 0, 0) != 0)
      return "";
    out.append(slice, len);
  }
  return out;
}

// The long value and the pieces it goes in.
constexpr size_t kSize = 1u << 20;
constexpr uint32_t kPiece = 65536;

// Number 1 of the caller's, and the context it gives a piecewise bind.
char g_number[2] = "1";
char g_context = 0;

// A session with a new table of a number and a long column, and the
// cursor's insert into it: the number bound, the long value piecewise for
// up to size bytes.
bool piecewise_insert(hstdef *h, int32_t *c, const std::string &table, size_t size) {
  if (!session(h, c)) return false;
  if (run(h, *c, ("create table " + table + " (n number, body long)").c_str()) != 0) return false;
  // The deferred parse keeps the caller's text until the execute.
  static std::string insert;
  insert = "insert into " + table + " values (:n, :body)";
  if (upiosd(h, *c, insert.c_str(), -1, 1, 1) != 0) return false;
  return upibrv(h, *c, ":n", -1, g_number, 1, 1, nullptr, nullptr, 0, 0) == 0 &&
         upibrps(h, *c, 0, ":body", -1, &g_context, static_cast<int32_t>(size), 8, nullptr,
                 nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0) == 0;
}

TEST_F(UpiBinds, ALongValueGoesInPiecesTheProgramGivesDuringTheExecute) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    const std::string value = long_value(kSize);
    SI_CHECK(piecewise_insert(a.h, &c, "docs", value.size()), 1);
    int asked = 0;
    const int32_t r = insert_in_pieces(a.h, c, value, kPiece, &g_context, &asked);
    SI_CHECK(r == 0 && asked == static_cast<int>((value.size() + kPiece - 1) / kPiece), 6);
    SI_CHECK(a.h->hstoer.oercnt == 1 && kpugc(a.h, c)->kpucxbdptr == nullptr, 7);
    SI_CHECK(upicom(a.h) == 0, 8);
    const std::string back = read_back(a.h, c, "docs", value.size());
    SI_CHECK(back == value, 9);
    SI_CHECK(upilof(a.h) == 0, 10);
    return 0;
  }, 120));
}

// Fetches column 1 of the cursor's query piecewise into one buffer, giving
// the fetch `piece` bytes of room at a time; the last answer, the bytes
// received and the pieces asked.
int32_t fetch_in_pieces(hstdef *h, int32_t cursor, std::string *into, uint32_t piece,
                        const void *context, int *asked) {
  size_t done = 0;
  uint32_t len = 0;
  int32_t r = upiefn(h, cursor, 1, 0, 0);
  while (r == 3130 && *asked < 10000) {
    uint8_t code = 9;
    void *ctx = nullptr;
    uint32_t itr = 9, idx = 9;
    if (upigpi(h, cursor, &code, &ctx, &itr, &idx) != 0 || ctx != context || itr != 0 || idx != 0)
      return -1;
    if (code != (*asked == 0 ? UPI_PIECE_FIRST : UPI_PIECE_NEXT)) return -2;
    if (into->size() - done < piece) return -3;
    len = piece;
    if (upispi(h, cursor, code, into->data() + done, &len) != 0) return -4;
    ++*asked;
    r = upiefn(h, cursor, 1, 0, 0);
    // The fetch left the piece's length where the program gave the room.
    done += len;
  }
  into->resize(done);
  return r;
}

TEST_F(UpiBinds, ALongValueInsertedInPiecesComesBackInPiecesByteForByte) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    const std::string value = long_value(kSize);
    SI_CHECK(piecewise_insert(a.h, &c, "pieces", value.size()), 1);
    int asked = 0;
    SI_CHECK(insert_in_pieces(a.h, c, value, kPiece, &g_context, &asked) == 0, 2);
    SI_CHECK(upicom(a.h) == 0, 3);
    SI_CHECK(upiosd(a.h, c, "select body from pieces", -1, 1, 1) == 0, 4);
    // Room for more than the value: the fetch says where it ends.
    SI_CHECK(upidfps(a.h, c, UPIDF_PIECEWISE, 1, &g_context, static_cast<int32_t>(2 * kSize), 8, nullptr, nullptr, 0,
                     nullptr, nullptr, 0, 0, 0, 0) == 0, 5);
    std::string back(2 * kSize, '\0');
    int pieces = 0;
    const int32_t r = fetch_in_pieces(a.h, c, &back, kPiece, &g_context, &pieces);
    SI_CHECK(r == 0, 6);
    SI_CHECK(pieces == static_cast<int>(kSize / kPiece) || pieces == static_cast<int>(kSize / kPiece) + 1, 7);
    SI_CHECK(back.size() == value.size() && back == value, 8);
    SI_CHECK(kpugc(a.h, c)->kpucxbdptr == nullptr, 9);
    // No piece is waiting once the value is whole.
    uint8_t code = 0;
    SI_CHECK(upigpi(a.h, c, &code, nullptr, nullptr, nullptr) != 0, 10);
    SI_CHECK(upilof(a.h) == 0, 11);
    return 0;
  }, 120));
}

TEST_F(UpiBinds, OnlyAnIndicatorsNameCostsARoundTrip) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(session(a.h, &c), 1);
    SI_CHECK(run(a.h, c, "create table marks (n number, note varchar2(9))") == 0, 2);
    SI_CHECK(upiosd(a.h, c, "insert into marks values (:n, :note:note_ind)", -1, 1, 1) == 0, 3);
    char name[8], ind[10];
    uint16_t namel = 0, indl = 9;
    uint8_t type = 0;
    // The name alone comes from the client.
    SI_CHECK(upigbv(a.h, c, 2, name, 8, &namel, nullptr, 0, nullptr, &type) == 0, 4);
    SI_CHECK(namel == 4 && memcmp(name, "NOTE    ", 8) == 0, 5);
    // With the indicator's: the deferred parse goes first, then the
    // question; both names come from the server.
    memset(name, '#', sizeof name);
    SI_CHECK(upigbv(a.h, c, 2, name, 8, &namel, ind, 10, &indl, &type) == 0, 6);
    SI_CHECK(namel == 4 && memcmp(name, "NOTE    ", 8) == 0, 7);
    SI_CHECK(indl == 8 && memcmp(ind, "NOTE_IND  ", 10) == 0 && type == 1, 8);
    SI_CHECK((kpugc(a.h, c)->kpucxflg & KPUCX_F_PARSE) == 0, 9);
    // The statement runs with the indicator of the bind.
    char n[2] = "5", note[5] = "five";
    int16_t null_note = -1;
    SI_CHECK(upibrv(a.h, c, "n", -1, n, 1, 1, nullptr, nullptr, 0, 0) == 0, 10);
    SI_CHECK(upibrv(a.h, c, "note", -1, note, 4, 1, &null_note, nullptr, 0, 0) == 0, 11);
    SI_CHECK(upiexe(a.h, c) == 0 && a.h->hstoer.oercnt == 1, 12);
    SI_CHECK(upiosd(a.h, c, "select count(*) from marks where note is null and n = 5", -1, 1, 1) == 0, 13);
    char count[4];
    uint16_t countl = 0;
    kpucx *cx = kpugc(a.h, c);
    SI_CHECK(kpusvar(a.h, cx, kpugdcx(cx, 1), UPIACP_DEFINE, count, 4, 1, nullptr, &countl, nullptr, 0, 0,
                     0, 0, nullptr, 0, nullptr, 0) == 0, 14);
    SI_CHECK(upiefn(a.h, c, 1, 0, 0) == 0 && std::string(count, countl) == "1", 15);
    SI_CHECK(upilof(a.h) == 0, 16);
    return 0;
  }));
  // The create, the parse that the indicator's name needed, its question
  // (35), the insert and the query.
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 71, 71, 35, 71, 71, 9}), home->calls());
}

TEST_F(UpiBinds, AValueGivenWholeAsItsLastPieceGoesAsOnePiece) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    const std::string value = long_value(3000);
    SI_CHECK(piecewise_insert(a.h, &c, "one", value.size()), 1);
    SI_CHECK(upiexe(a.h, c) == 3129, 6);
    uint32_t len = 3000;
    SI_CHECK(upispi(a.h, c, UPI_PIECE_LAST, const_cast<char *>(value.data()), &len) == 0, 7);
    SI_CHECK(upiexe(a.h, c) == 0 && a.h->hstoer.oercnt == 1 && upicom(a.h) == 0, 8);
    SI_CHECK(read_back(a.h, c, "one", value.size()) == value, 9);
    SI_CHECK(upilof(a.h) == 0, 10);
    return 0;
  }));
}

}  // namespace
}  // namespace upibinds
