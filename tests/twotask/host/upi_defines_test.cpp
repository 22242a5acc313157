// The define calls against the bequeathed stand-in server, whose SQLite
// database runs the queries: one record per position whatever the order
// of the defines, a redefine of the same shape that leaves nothing to
// send, the refusals, the bulk defines through a callback, descriptor
// records or arrays, the object-type and character-set defines of a record
// counted in position order, and the byte length of a length in
// characters. Every client runs in a child process under an alarm.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "testbed/standin/standin_fixture.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/host/define_calls.h"
#include "twotask/host/upi.h"
#include "twotask/host/upi_fixture.h"

namespace upidefines {
namespace {

using standintest::Hda;
using standintest::in_child;
using standintest::StandinSuite;

// Logged on to a bequeathed server of the level, with one cursor open.
bool open_session(hstdef *h, const char *level, int32_t *cursor) {
  setenv("TUMBIX_STANDIN", level, 1);
  unsetenv("NLS_LANG");
  return upilog(h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 0 && upiopn(h, cursor, -1) == 0;
}

// Parses deferred and executes once.
int32_t run_now(hstdef *h, int32_t cursor, const char *text) {
  const int32_t r = upiosd(h, cursor, text, -1, 1, 1);
  return r != 0 ? r : upiexe(h, cursor);
}

// The positions of the cursor's define list, in order.
std::vector<int> positions(hstdef *h, int32_t cursor) {
  std::vector<int> out;
  for (kpuuc *r = kpugc(h, cursor)->kpucxdfn; r != nullptr; r = r->kpuucnxt)
    out.push_back(r->kpuucvnm);
  return out;
}

// A table of three columns with two rows (its name: pets and the suffix,
// one for each test on the suite's database), and its query parsed deferred.
bool pets(hstdef *h, int32_t c, const std::string &suffix) {
  const std::string t = "pets" + suffix;
  // A deferred parse keeps the caller's text until it is sent.
  static std::string query;
  query = "select n, name, kind from " + t + " order by n";
  return run_now(h, c, ("create table " + t + " (n number, name varchar2(20), kind varchar2(20))").c_str()) == 0 &&
         run_now(h, c, ("insert into " + t + " values (1, 'rex', 'dog')").c_str()) == 0 &&
         run_now(h, c, ("insert into " + t + " values (2, 'tom', 'cat')").c_str()) == 0 &&
         upiosd(h, c, query.c_str(), -1, 1, 1) == 0;
}

struct Texts {
  char v[3][2][16] = {};
  uint16_t len[3][2] = {};
  std::string at(int col, int row) const { return std::string(v[col][row], len[col][row]); }
};

using UpiDefines = StandinSuite;

TEST_F(UpiDefines, APositionDefinedFirstMakesOneRecordAndRedefinesSendOnlyChanges) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_session(a.h, "--level 4", &c), 1);
    SI_CHECK(pets(a.h, c, "1"), 2);
    Texts t;
    // Position 3 before 1 and 2: one record, the highest position 3.
    SI_CHECK(upidfps(a.h, c, UPIDF_NORMAL, 3, t.v[2], 16, 1, nullptr, nullptr, 0, t.len[2],
                     nullptr, 16, 2, 2, 2) == 0, 3);
    SI_CHECK(positions(a.h, c) == std::vector<int>({3}) && kpugc(a.h, c)->kpucxndfn == 3, 4);
    // Position 1 goes before it, position 2 between.
    SI_CHECK(upidfn(a.h, c, 1, t.v[0], 16, 1, nullptr, nullptr, -1, t.len[0], nullptr, 0) == 0, 5);
    SI_CHECK(upidfn(a.h, c, 2, t.v[1], 16, 1, nullptr, nullptr, 0, t.len[1], nullptr, 0) == 0, 6);
    SI_CHECK(positions(a.h, c) == std::vector<int>({1, 2, 3}), 7);
    SI_CHECK((kpugc(a.h, c)->kpucxflg & KPUCX_F_DEFINES) != 0, 8);
    // The rows arrive in the defined buffers.
    SI_CHECK(upiefn(a.h, c, 2, 0, 0) == 0 && a.h->hstoer.oercnt == 2, 9);
    SI_CHECK(t.at(0, 0) == "1" && t.at(1, 0) == "rex" && t.at(2, 1) == "cat", 10);
    SI_CHECK(kpugc(a.h, c)->kpucxflg == 0, 11);
    // The same shape again: nothing changed, nothing to send.
    SI_CHECK(upidfn(a.h, c, 2, t.v[1], 16, 1, nullptr, nullptr, 0, t.len[1], nullptr, 0) == 0, 12);
    SI_CHECK((kpugc(a.h, c)->kpucxflg & KPUCX_F_DEFINES) == 0, 13);
    // Another length is a change.
    SI_CHECK(upidfn(a.h, c, 2, t.v[1], 12, 1, nullptr, nullptr, 0, t.len[1], nullptr, 0) == 0, 14);
    SI_CHECK((kpugc(a.h, c)->kpucxflg & KPUCX_F_DEFINES) != 0, 15);
    SI_CHECK(upilof(a.h) == 0, 16);
    return 0;
  }));
}

TEST_F(UpiDefines, RefusedDefinesLeaveTheListAsItWas) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_session(a.h, "--level 4", &c), 1);
    SI_CHECK(pets(a.h, c, "2"), 2);
    char buf[8];
    int16_t ind = 0;
    struct Case {
      uint8_t mode;
      int32_t position, type, indskip, cursor, code;
    } cases[] = {
        {UPIDF_NORMAL, 0, 1, 2, c, 1007},      // position below 1
        {UPIDF_NORMAL, -3, 1, 2, c, 1007},
        {UPIDF_PIECEWISE, 1, 96, 2, c, 24304},  // pieces only of 1, 5, 8, 24
        {UPIDF_PIECEWISE, 1, 2, 2, c, 24304},
        {2, 1, 1, 2, c, 1084},                  // no such mode
        {UPIDF_NORMAL, 1, 1, -2, c, 1084},      // a negative skip
        {UPIDF_NORMAL, 1, 1, 2, 4321, 1023},    // no context
    };
    int k = 0;
    for (const Case &x : cases) {
      ++k;
      const int32_t r = upidfps(a.h, x.cursor, x.mode, x.position, buf, sizeof buf, x.type, &ind,
                                nullptr, 0, nullptr, nullptr, sizeof buf, x.indskip, 2, 2);
      SI_CHECK(r == x.code && a.h->hstoer.oerrcd == x.code, 10 + k);
    }
    // Only the negative skip made a record (the mode and type come first).
    SI_CHECK(positions(a.h, c) == std::vector<int>({1}), 3);
    SI_CHECK((kpugc(a.h, c)->kpucxdfn->kpuuctyp & KPUUC_DESCRIBED) == 0, 4);
    // A piecewise define keeps the caller's context and marks the record.
    int context = 7;
    SI_CHECK(upidfps(a.h, c, UPIDF_PIECEWISE, 2, &context, 100000, 8, &ind, nullptr, 0, nullptr,
                     nullptr, 0, 2, 2, 2) == 0, 5);
    kpuuc *r = kpugc(a.h, c)->kpucxdfn->kpuucnxt;
    SI_CHECK(r->kpuucvnm == 2 && (r->kpuuctyp & KPUUC_DYNAMIC) != 0 && r->kpuucpce == 1, 6);
    SI_CHECK(r->kpuucmem.uacbfp == &context && r->kpuucuac.uacbfl == 100000, 7);
    SI_CHECK(upilof(a.h) == 0, 8);
    return 0;
  }));
}

TEST_F(UpiDefines, OldServersTakeDefinesAtOnceAndRefuseModes) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_session(a.h, "--level 3", &c), 1);
    SI_CHECK(upiosq(a.h, c, "select 1, 'x'", -1) == 0, 2);
    char buf[8];
    SI_CHECK(upidfn(a.h, c, 1, buf, sizeof buf, 1, nullptr, nullptr, 0, nullptr, nullptr, 0) == 0, 3);
    SI_CHECK(upidfps(a.h, c, UPIDF_NORMAL, 1, buf, sizeof buf, 1, nullptr, nullptr, 0, nullptr,
                     nullptr, 8, 2, 2, 2) == 24303, 4);
    SI_CHECK(upilof(a.h) == 0, 5);
    return 0;
  }));
  // The define went by itself (code 11); the refused one sent nothing.
  const std::vector<int> calls = home->calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(11, calls[calls.size() - 2]);
}

// The bulk callback of a test: texts of 16 bytes into the columns, with a
// negative length at position fail_at.
struct Bulk {
  Texts *t;
  int next = 0;
  int fail_at = 0;
};

void fill_bulk(upibit *item, void *state) {
  auto *b = static_cast<Bulk *>(state);
  const int k = b->next++;
  item->upibitval = b->t->v[k];
  item->upibitlen = k + 1 == b->fail_at ? -5 : 16;
  item->upibittyp = 1;
  item->upibitaln = b->t->len[k];
}

TEST_F(UpiDefines, BulkDefinesFillPositionsOneToNThroughTheirCallbacks) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_session(a.h, "--level 4", &c), 1);
    SI_CHECK(pets(a.h, c, "4"), 2);
    // None asked: nothing is looked for, not even a context.
    SI_CHECK(upidfc(a.h, 4321, 0, fill_bulk, nullptr) == 0, 3);
    // A failure at position 2 keeps position 1 and the highest position.
    Texts t;
    Bulk bad{&t, 0, 2};
    SI_CHECK(upidfc(a.h, c, 3, fill_bulk, &bad) == 1084 && kpugc(a.h, c)->kpucxndfn == 0, 4);
    SI_CHECK((kpugc(a.h, c)->kpucxdfn->kpuuctyp & KPUUC_DESCRIBED) != 0, 5);
    // Position 3 defined already: the walk makes 1 and 2 in front of it.
    SI_CHECK(upidfps(a.h, c, UPIDF_NORMAL, 3, t.v[2], 16, 1, nullptr, nullptr, 0, t.len[2],
                     nullptr, 16, 2, 2, 2) == 0, 6);
    Bulk good{&t};
    SI_CHECK(upidfc(a.h, c, 3, fill_bulk, &good) == 0 && good.next == 3, 7);
    SI_CHECK(positions(a.h, c) == std::vector<int>({1, 2, 3}) && kpugc(a.h, c)->kpucxndfn == 3, 8);
    SI_CHECK(upiefn(a.h, c, 2, 0, 0) == 0, 9);
    SI_CHECK(t.at(0, 1) == "2" && t.at(1, 1) == "tom" && t.at(2, 0) == "dog", 10);
    // Descriptor records by value: the same through upiad1.
    Texts r;
    upibdr recs[3];
    memset(recs, 0, sizeof recs);
    for (int k = 0; k < 3; ++k) {
      recs[k].upibdrval = r.v[k];
      recs[k].upibdrlen = 16;
      recs[k].upibdrtyp = 0x0101;  // only the low byte counts
      recs[k].upibdraln = r.len[k];
    }
    SI_CHECK(upiosd(a.h, c, "select n, name, kind from pets4 order by n desc", -1, 1, 1) == 0, 11);
    SI_CHECK(upiad1(a.h, c, 3, recs[0], recs[1], recs[2]) == 0, 12);
    SI_CHECK(upiefn(a.h, c, 2, 0, 0) == 0, 13);
    SI_CHECK(r.at(0, 0) == "2" && r.at(1, 0) == "tom" && r.at(2, 1) == "dog", 14);
    // Arrays, without formats, format lengths, indicators or return codes.
    Texts s;
    void *bufs[2] = {s.v[0], s.v[1]};
    const int32_t lens[2] = {16, 16};
    const uint16_t types[2] = {1, 1};
    void *alns[2] = {s.len[0], s.len[1]};
    SI_CHECK(upiosd(a.h, c, "select name, kind from pets4 where n = 1", -1, 1, 1) == 0, 15);
    SI_CHECK(upiad2(a.h, c, 2, bufs, nullptr, lens, nullptr, types, nullptr, alns, nullptr) == 0, 16);
    SI_CHECK(upiefn(a.h, c, 1, 0, 0) == 0 && s.at(0, 0) == "rex" && s.at(1, 0) == "dog", 17);
    SI_CHECK(upilof(a.h) == 0, 18);
    return 0;
  }));
}

TEST_F(UpiDefines, ObjectAndCharacterSetDefinesCountRecordsInPositionOrder) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_session(a.h, "--level 4", &c), 1);
    SI_CHECK(pets(a.h, c, "5"), 2);
    char b1[8], b3[8];
    SI_CHECK(upidfn(a.h, c, 1, b1, 8, 1, nullptr, nullptr, 0, nullptr, nullptr, 0) == 0, 3);
    SI_CHECK(upidfn(a.h, c, 3, b3, 8, 1, nullptr, nullptr, 0, nullptr, nullptr, 0) == 0, 4);
    // Record 2 is position 3.
    SI_CHECK(upidnchr(a.h, c, 2, 31, 1, 0, 0) == 0, 5);
    kpuuc *first = kpugc(a.h, c)->kpucxdfn, *second = first->kpuucnxt;
    SI_CHECK(second->kpuucvnm == 3 && second->kpuucccsid == 31 && first->kpuucccsid == 0, 6);
    // No record 3 (positions 1 and 3 only); no cursor context.
    SI_CHECK(upidnchr(a.h, c, 3, 31, 1, 0, 0) == 24308, 7);
    SI_CHECK(upidnchr(a.h, 4321, 1, 31, 1, 0, 0) == 1023, 8);
    // A text define is no object type.
    SI_CHECK(upidadt(a.h, c, 1, nullptr, nullptr, nullptr, nullptr, nullptr) == 24318, 9);
    SI_CHECK(upilof(a.h) == 0, 10);
    // Logged off: the calls say so.
    SI_CHECK(upidfn(a.h, c, 1, b1, 8, 1, nullptr, nullptr, 0, nullptr, nullptr, 0) == 3114, 11);
    return 0;
  }));
}

// The character set ids of a single-byte set and a multi-byte one.
constexpr uint16_t kAscii = 1;
constexpr uint16_t kLatin1 = 31;
constexpr uint16_t kUtf8 = 870;

TEST(UpiDefineLengths, ALengthInCharactersBecomesBytesByTheConversionRatio) {
  alignas(16) uint8_t bytes[MORVEX_HDA_SIZE];
  hstdef *h = upiinh(bytes);
  uint32_t out = 99;
  // Without an extension there are no server character sets.
  EXPECT_EQ(1041, upigmxln(h, 10, kAscii, 1, &out));
  alignas(16) static hstex1 ext;
  memset(&ext, 0, sizeof ext);
  h->hsteun.hstext = &ext;
  h->hstflg |= 0x2000u;
  ext.hx1osi.hxoclx.ttc8scst = kLatin1;
  ext.hx1osi.hxoclx.ttc8sncst = kUtf8;
  struct Case {
    uint16_t csid;
    uint8_t form;
    uint32_t bytes;
  } cases[] = {
      {kAscii, 1, 10},  // single-byte on both sides
      {kLatin1, 1, 10},
      {kUtf8, 1, 30},   // into UTF-8: a character may take its widest, 3 bytes
      {kUtf8, 2, 10},   // the national set: UTF-8 on both sides
  };
  for (const Case &k : cases) {
    out = 0;
    EXPECT_EQ(0, upigmxln(h, 10, k.csid, k.form, &out)) << k.csid;
    EXPECT_EQ(k.bytes, out) << k.csid << " form " << int(k.form);
  }
  EXPECT_EQ(2005, upigmxln(h, -1, kAscii, 1, &out));
}

}  // namespace
}  // namespace upidefines
