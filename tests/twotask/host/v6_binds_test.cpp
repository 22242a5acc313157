// Binds, defines and describes sent at once, as connections below protocol
// level 4 need them: the rules by which bulk calls cut their batches, the
// long-value limit, the describe of a whole select list 32 items a round
// trip, and the display length rule. The stand-in server writes each call
// it gets to standin/v6.log (its first position, count, value descriptor
// bytes and sizes), which the tests read back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "callif/heaps/heaps.h"
#include "support/file_text.h"
#include "testbed/standin/standin_fixture.h"
#include "twotask/host/upi.h"
#include "twotask/host/upi_fixture.h"
#include "twotask/deferred/access_descriptors.h"
#include "twotask/host/v6_binds.h"

namespace standintest {
namespace {

// Logged on to a bequeathed server of this level whose cursors have the
// given shape. The lengths the server logs are those of a connection that
// converts no characters: the server does not ask the client to.
bool logon(hstdef *h, const char *level, const char *shape = "columns=3 binds=2") {
  setenv("TUMBIX_STANDIN", (std::string(level) + " --keep-conversion off").c_str(), 1);
  setenv("TUMBIX_STANDIN_SHAPE", shape, 1);
  unsetenv("NLS_LANG");
  return upilog(h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 0;
}

// Items for the bulk calls: one per entry of sizes, text values of that
// size (0: no value), each with an indicator; with `full` also returned
// lengths and return codes.
struct Items {
  std::vector<int32_t> sizes;
  bool full = false;
  size_t next = 0;
  char value[4000] = {};
  int16_t ind = 0;
  uint16_t aln = 0, rcp = 0;
};

void fill(upibit *item, void *context) {
  Items *it = static_cast<Items *>(context);
  const int32_t size = it->sizes[it->next++];
  item->upibitval = size != 0 ? it->value : nullptr;
  item->upibitlen = size;
  item->upibittyp = 1;
  item->upibitind = &it->ind;
  if (it->full) {
    item->upibitaln = &it->aln;
    item->upibitrcp = &it->rcp;
  }
}

// Logged on as above with one cursor open.
bool open_cursor(hstdef *h, int32_t *c, const char *level,
                 const char *shape = "columns=3 binds=2") {
  return logon(h, level, shape) && upiopn(h, c, -1) == 0;
}

class UpiV6Binds : public StandinSuite {
 protected:
  static std::string v6_log_path() { return home->home + "/standin/v6.log"; }
  // The lines the server wrote.
  static std::vector<std::string> v6_log() {
    std::vector<std::string> out;
    const std::string text = testsupport::slurp(v6_log_path());
    size_t at = 0;
    while (at < text.size()) {
      const size_t nl = text.find('\n', at);
      out.push_back(text.substr(at, nl - at));
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
  }
};

TEST_F(UpiV6Binds, SingleBindsAndDefinesGoOneRoundTripEach) {
  unlink(v6_log_path().c_str());
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_cursor(a.h, &c, "--level 3") && a.h->hstpro == 3, 1);
    char v[8] = "abc";
    int16_t ind = 0;
    uint16_t aln[3] = {}, rcp[3] = {};
    uint32_t cal = 0;
    SI_CHECK(kp6bnn(a.h, c, 1, v, 3, 1, nullptr, 0) == 0, 3);
    SI_CHECK(kp6brn(a.h, c, 2, v, 3, 1, &ind, nullptr, 0) == 0, 4);
    SI_CHECK(kp6bnv(a.h, c, ":X", 2, v, 3, 1, nullptr, 0) == 0, 5);
    SI_CHECK(kp6brv(a.h, c, ":Y", 2, v, 2, 1, &ind, aln, rcp, 3, &cal, nullptr, 0) == 0, 6);
    SI_CHECK(kp6brp(a.h, c, 5, v, 4, 1, &ind, aln, rcp, 0, nullptr, nullptr, 0) == 0, 7);
    SI_CHECK(kp6bri(a.h, c, 6, v, 5, 1, &ind, nullptr, 0) == 0, 8);
    SI_CHECK(kp6dfn(a.h, c, 1, v, 6, 1, &ind, nullptr, 0, aln, rcp) == 0, 9);
    // A conversion error is kept in the status and sends nothing.
    a.h->hstoer.oerrcd = 0;
    SI_CHECK(kp6bnn(a.h, c, 1, v, -5, 1, nullptr, 0) == 2005 && a.h->hstoer.oerrcd == 2005, 10);
    SI_CHECK(kp6dfn(a.h, c, 1, v, 3, 7, &ind, nullptr, 0, nullptr, nullptr) == 2006 &&
                 a.h->hstoer.oerrcd == 2006,
             11);
    SI_CHECK(upilof(a.h) == 0, 12);
    return 0;
  }));
  // Value descriptors of 16 bytes with an indicator, 24 with returned
  // lengths and return codes, 32 for an array; a short value bound by value
  // goes with the call in place of its descriptor.
  EXPECT_EQ(std::vector<std::string>({"38 1 0 3", "38 2 16 3", "37 :X 0 3", "37 :Y 32 2",
                                      "34 5 1 24 4", "34 6 1 16 5", "11 1 1 24 6"}),
            v6_log());
}

TEST_F(UpiV6Binds, BulkBindsCloseABatchWhenItsDescriptorsAndItemsPassTheRoom) {
  unlink(v6_log_path().c_str());
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_cursor(a.h, &c, "--level 3"), 1);
    // 16-byte descriptors: 15 of them and their 15 bytes each make 465,
    // past 457, and the 15th is still in its batch.
    Items it;
    it.sizes.assign(40, 10);
    SI_CHECK(kp6bnc(a.h, c, 40, fill, &it) == 0 && it.next == 40, 3);
    // Nothing to bind: no round trip.
    a.h->hstoer.oerrcd = 9;
    SI_CHECK(kp6bnc(a.h, c, 0, fill, &it) == 0 && a.h->hstoer.oerrcd == 0, 4);
    // No work area: 1019 before any item is filled.
    Items none;
    none.sizes.assign(3, 10);
    kpumgsfail(1);
    SI_CHECK(kp6dfc(a.h, c, 3, fill, &none) == 1019 && none.next == 0, 6);
    SI_CHECK(a.h->hstoer.oerrcd == 1019, 7);
    SI_CHECK(upilof(a.h) == 0, 5);
    return 0;
  }));
  const std::string ten15 = "10,10,10,10,10,10,10,10,10,10,10,10,10,10,10";
  EXPECT_EQ(std::vector<std::string>({"34 1 15 240 " + ten15, "34 16 15 240 " + ten15,
                                      "34 31 10 160 10,10,10,10,10,10,10,10,10,10"}),
            v6_log());
}

TEST_F(UpiV6Binds, TheFirstFailingRoundTripEndsABulkCall) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_cursor(a.h, &c, "--level 3 --answer 34:1008"), 1);
    // The first batch of 15 is refused: no item after it is filled.
    Items it;
    it.sizes.assign(40, 10);
    SI_CHECK(kp6bnc(a.h, c, 40, fill, &it) == 1008 && a.h->hstoer.oerrcd == 1008, 3);
    SI_CHECK(it.next == 15, 4);
    SI_CHECK(upilof(a.h) == 0, 5);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 34, 9}), home->calls());
}

TEST_F(UpiV6Binds, ABindPastTheLongValueLimitGoesAloneAfterTheBatchBeforeIt) {
  unlink(v6_log_path().c_str());
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_cursor(a.h, &c, "--level 3") && kp6lim(a.h) == 2000, 1);
    // 2000 bytes stay in the batch, 3000 at level 3 go alone; an empty
    // value has no descriptor, and when it comes first it closes its batch
    // at once.
    Items it;
    it.sizes = {10, 2000, 3000, 0, 10, 0, 10};
    SI_CHECK(kp6bnc(a.h, c, 7, fill, &it) == 0 && it.next == 7, 3);
    SI_CHECK(upilof(a.h) == 0, 4);
    return 0;
  }));
  EXPECT_EQ(std::vector<std::string>({"34 1 2 32 10,2000", "34 3 1 16 3000", "34 4 1 0 0",
                                      "34 5 3 32 10,0,10"}),
            v6_log());
}

TEST_F(UpiV6Binds, BulkDefinesKeepALongItemInItsBatchAndCloseAt472Bytes) {
  unlink(v6_log_path().c_str());
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_cursor(a.h, &c, "--level 3"), 1);
    Items longs;
    longs.sizes = {10, 3000, 10};
    SI_CHECK(kp6dfc(a.h, c, 3, fill, &longs) == 0, 3);
    // 24-byte descriptors: the 20th passes 472 bytes and ends the batch.
    Items many;
    many.full = true;
    many.sizes.assign(25, 1);
    SI_CHECK(kp6dfc(a.h, c, 25, fill, &many) == 0, 4);
    SI_CHECK(upilof(a.h) == 0, 5);
    return 0;
  }));
  const std::vector<std::string> log = v6_log();
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ("11 1 2 32 10,3000", log[0]);
  EXPECT_EQ("11 3 1 16 10", log[1]);
  EXPECT_EQ("11 1 20 480 ", log[2].substr(0, 12));
  EXPECT_EQ("11 21 5 120 1,1,1,1,1", log[3]);
}

TEST(UpiV6Limit, TheLongValueLimitFollowsTheLevelAndCharacterConversion) {
  alignas(16) static uint8_t bytes[MORVEX_HDA_SIZE];
  hstdef *h = upiinh(bytes);
  static hstex1 ext;
  const struct {
    int level;
    bool convert;
    uint32_t limit;
  } cases[] = {{2, false, 2000}, {3, false, 2000}, {4, false, 4000}, {5, false, 4000},
               {3, true, 400},   {4, true, 800}};
  for (const auto &k : cases) {
    h->hstpro = k.level;
    h->hstflg = UPI_HST_EXTENSION;
    h->hsteun.hstext = &ext;
    ext.hx1osi.hxoclx.ttcflags = k.convert ? TTCLX_CONVERT : 0;
    EXPECT_EQ(k.limit, kp6lim(h)) << k.level << " " << k.convert;
  }
  h->hsteun.hstext = nullptr;
  h->hstflg = 0;
}

struct Seen {
  std::vector<upidcr> items;
  std::vector<std::string> names;
  std::vector<int32_t> positions;
};

void seen(int32_t position, const upidcr *item, void *context) {
  Seen *s = static_cast<Seen *>(context);
  s->items.push_back(*item);
  s->names.emplace_back(item->upidcrnam, item->upidcrnml);
  s->positions.push_back(position);
}

TEST_F(UpiV6Binds, ADescribeOfSeventyColumnsAsksAtOne33And65) {
  unlink(v6_log_path().c_str());
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_cursor(a.h, &c, "--level 3", "columns=70"), 1);
    Seen s;
    SI_CHECK(kp6dec(a.h, c, seen, &s) == 0 && s.items.size() == 70, 3);
    for (int32_t k = 0; k < 70; ++k) {
      SI_CHECK(s.positions[k] == k + 1 && s.names[k] == "C" + std::to_string(k + 1), 4);
    }
    // Text of 30; a number (10, -2) shows 40; raw of 100 shows 200; a long
    // raw of 100000 is cut to 65534.
    const upidcr &t = s.items[0], &n = s.items[1], &r = s.items[2], &l = s.items[3];
    SI_CHECK(t.upidcrtyp == 1 && t.upidcrsiz == 30 && t.upidcrdsz == 30 && t.upidcrnul == 0, 5);
    SI_CHECK(n.upidcrtyp == 2 && n.upidcrdsz == 40 && n.upidcrpre == 10 && n.upidcrscl == -2, 6);
    SI_CHECK(r.upidcrtyp == 23 && r.upidcrsiz == 100 && r.upidcrdsz == 200 && r.upidcrnul == 1, 7);
    SI_CHECK(l.upidcrtyp == 24 && l.upidcrsiz == 65534 && l.upidcrdsz == 65534, 8);
    SI_CHECK(upilof(a.h) == 0, 9);
    return 0;
  }));
  EXPECT_EQ(std::vector<std::string>({"43 1", "43 33", "43 65"}), v6_log());
}

TEST_F(UpiV6Binds, ADescribeWhoseNamesRunPastWhatCameBackEndsWith3106) {
  unlink(v6_log_path().c_str());
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_cursor(a.h, &c, "--level 3", "columns=5 shortnames"), 1);
    // The items before the one whose name runs past the names are handed
    // out; that one is not.
    Seen s;
    SI_CHECK(kp6dec(a.h, c, seen, &s) == 3106 && a.h->hstoer.oerrcd == 3106, 3);
    SI_CHECK(s.items.size() == 4 && s.names[3] == "C4", 4);
    SI_CHECK(upilof(a.h) == 0, 5);
    return 0;
  }));
  EXPECT_EQ(std::vector<std::string>({"43 1"}), v6_log());
}

TEST_F(UpiV6Binds, OneItemAndOneBindVariableComeWithBlankFilledNames) {
  unlink(v6_log_path().c_str());
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    int32_t c = 0;
    SI_CHECK(open_cursor(a.h, &c, "--level 2"), 1);
    uint16_t size = 0, disp = 0, namel = 6;
    uint8_t type = 0, pre = 0, nul = 9;
    int8_t scl = 0;
    char name[8];
    memset(name, '#', sizeof name);
    SI_CHECK(kp6dsc(a.h, c, 2, &size, nullptr, nullptr, &type, name, &namel, &disp, &pre, &scl,
                    &nul) == 0,
             3);
    SI_CHECK(size == 22 && type == 2 && namel == 2 && pre == 10 && scl == -2 && nul == 0, 4);
    SI_CHECK(memcmp(name, "C2    ##", 8) == 0, 5);
    // Addresses of -1 are none; without a size the name is not asked for.
    namel = 0;
    SI_CHECK(kp6dsc(a.h, c, 1, reinterpret_cast<uint16_t *>(-1), nullptr, nullptr, &type, name,
                    &namel, nullptr, nullptr, nullptr, nullptr) == 0,
             6);
    SI_CHECK(type == 1 && namel == 0 && memcmp(name, "C2", 2) == 0, 7);
    SI_CHECK(kp6dsc(a.h, c, 9, &size, nullptr, nullptr, &type, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr) == 1007,
             8);
    char var[6], ind[4];
    uint16_t varl = 0, indl = 0;
    uint8_t vtype = 0;
    SI_CHECK(kp6gbv(a.h, c, 2, var, 6, &varl, ind, 4, &indl, &vtype) == 0, 9);
    SI_CHECK(memcmp(var, "B2    ", 6) == 0 && varl == 2 && memcmp(ind, "I2  ", 4) == 0 &&
                 indl == 2 && vtype == 1,
             10);
    SI_CHECK(kp6gbv(a.h, c, 1, var, 6, &varl, reinterpret_cast<char *>(-1), 4,
                    reinterpret_cast<uint16_t *>(-1), nullptr) == 0 &&
                 memcmp(var, "B1    ", 6) == 0,
             11);
    SI_CHECK(kp6gbv(a.h, c, 3, var, 6, &varl, nullptr, 0, nullptr, nullptr) == 1006, 12);
    SI_CHECK(upilof(a.h) == 0, 13);
    return 0;
  }));
  EXPECT_EQ(std::vector<std::string>({"10 2", "10 1", "10 9", "35 2", "35 1", "35 3"}), v6_log());
}

// The bind names of a statement in batches of 32 (code 62): names as they
// came below level 3, converted from level 3; the walk stops at the
// caller's maximum or the server's total, and a total above the maximum
// comes back negated.
TEST_F(UpiV6Binds, BindNamesComeInBatchesAndATotalPastTheMaximumIsNegated) {
  struct Case {
    const char *level;
    const char *shape;
    int32_t first, maximum;
    int32_t total;                  // expected total out
    int32_t filled;                 // records filled
    std::vector<std::string> log;  // round trips
  };
  const Case cases[] = {
      {"--level 2", "columns=3 binds=12", 1, 10, -12, 10, {"62 1"}},
      {"--level 3", "columns=3 binds=12", 1, 10, -12, 10, {"62 1"}},
      {"--level 3", "columns=3 binds=12", 1, 12, 12, 12, {"62 1"}},
      {"--level 2", "columns=3 binds=70", 1, 70, 70, 70, {"62 1", "62 33", "62 65"}},
      {"--level 3", "columns=3 binds=40", 5, 50, 40, 36, {"62 5", "62 37"}},
  };
  for (const Case &k : cases) {
    unlink(v6_log_path().c_str());
    EXPECT_EQ(0, in_child(*home, [&k] {
      Hda a;
      int32_t c = 0;
      SI_CHECK(open_cursor(a.h, &c, k.level, k.shape), 1);
      std::vector<upibdr> recs(static_cast<size_t>(k.maximum) + 1);
      std::vector<std::string> names(recs.size(), std::string(8, '#'));
      std::vector<std::string> inds(recs.size(), std::string(8, '#'));
      for (size_t i = 0; i < recs.size(); ++i) {
        memset(&recs[i], 0, sizeof recs[i]);
        recs[i].upibdrnam = names[i].data();
        recs[i].upibdrnms = 8;
        recs[i].upibdrinm = inds[i].data();
        recs[i].upibdrins = 8;
      }
      int32_t total = 0;
      SI_CHECK(kp6gbp(a.h, c, k.first, k.maximum, &total, recs.data()) == 0, 2);
      SI_CHECK(total == k.total && a.h->hstoer.oerrcd == 0, 3);
      for (int32_t i = 0; i < k.filled; ++i) {
        std::string b = "B" + std::to_string(k.first + i), n = "I" + std::to_string(k.first + i);
        b.resize(8, ' ');
        n.resize(8, ' ');
        SI_CHECK(names[static_cast<size_t>(i)] == b && inds[static_cast<size_t>(i)] == n, 4);
      }
      // The records past the last bind are left alone.
      SI_CHECK(names[static_cast<size_t>(k.filled)] == std::string(8, '#'), 5);
      SI_CHECK(upilof(a.h) == 0, 6);
      return 0;
    })) << k.level << " " << k.shape << " " << k.maximum;
    EXPECT_EQ(k.log, v6_log()) << k.level << " " << k.shape << " " << k.maximum;
  }
}

TEST(UpiV6Names, TheNameCallbackFillsOneRecordAfterAnother) {
  char n1[4], i1[3], n2[8], i2[2];
  memset(n1, '#', sizeof n1);
  memset(i1, '#', sizeof i1);
  memset(n2, '#', sizeof n2);
  memset(i2, '#', sizeof i2);
  upibdr recs[3];
  memset(recs, 0, sizeof recs);
  recs[0].upibdrnam = n1;
  recs[0].upibdrnms = 4;
  recs[0].upibdrinm = i1;
  recs[0].upibdrins = 3;
  recs[1].upibdrnam = n2;
  recs[1].upibdrnms = 8;
  recs[1].upibdrinm = reinterpret_cast<char *>(-1);  // none
  recs[1].upibdrins = 2;
  recs[2].upibdrnam = n2;
  recs[2].upibdrnms = 0;  // no room: skipped
  recs[2].upibdrnml = 7;
  upibdr *at = recs;
  kp6gblc(1, 0, "LONGNAME", 8, "IND", 3, &at);
  kp6gblc(2, 0, "AB", 2, "XY", 2, &at);
  kp6gblc(3, 0, "CD", 2, nullptr, 0, &at);
  EXPECT_EQ(recs + 3, at);
  // Cut to the buffer; the length says what was copied, even where the
  // record held 0.
  EXPECT_EQ(0, memcmp(n1, "LONG", 4));
  EXPECT_EQ(4, recs[0].upibdrnml);
  EXPECT_EQ(0, memcmp(i1, "IND", 3));
  EXPECT_EQ(3, recs[0].upibdrinl);
  EXPECT_EQ(0, memcmp(n2, "AB      ", 8));
  EXPECT_EQ(2, recs[1].upibdrnml);
  EXPECT_EQ(0, recs[1].upibdrinl);
  EXPECT_EQ(7, recs[2].upibdrnml);
  EXPECT_EQ(0, memcmp(i2, "##", 2));
}

TEST(UpiDescribe, TheDisplayLengthFollowsTheType) {
  const struct {
    uint32_t type, length, shown;
  } cases[] = {{2, 22, 40},   {14, 8, 40},    {11, 16, 18},   {12, 7, 75},  {13, 7, 75},
               {23, 100, 200}, {23, 127, 254}, {23, 128, 255}, {23, 200, 255}, {106, 4, 255},
               {1, 30, 30},   {96, 0, 0}};
  for (const auto &k : cases) EXPECT_EQ(k.shown, upigdl(k.type, k.length)) << k.type << " " << k.length;
}

// The binds and defines of a host's connection that the table of the older
// levels still keeps.
uint32_t kept(hstdef *h) {
  const hnbv6 *t = ext(h) != nullptr ? ext(h)->hx1nblk.hstnbv6 : nullptr;
  uint32_t n = 0;
  for (uint32_t i = 0; t != nullptr && i < t->count; ++i) n += t->entries[i].used;
  return n;
}

// Two rows of a text, a packed decimal and a sign-and-digits text (both of
// format 4.1) as defines of those types receive them.
struct Row {
  std::string text, packed, digits;
};
const Row kRows[2] = {{"Ann", std::string("\x00\x12\x5c", 3), "+0125"},
                      {"Bo", std::string("\x00\x03\x5d", 3), "-0035"}};

// Defines of the three types, room for two rows each.
struct Defines {
  char text[2][10] = {};
  uint8_t packed[2][3] = {};
  char digits[2][5] = {};
  int16_t ind[3][2] = {};
  uint16_t len[3][2] = {};
  // Slot s holds row r.
  bool holds(int s, int r) const {
    return std::string(text[s], len[0][s]) == kRows[r].text &&
           std::string(reinterpret_cast<const char *>(packed[s]), len[1][s]) == kRows[r].packed &&
           std::string(digits[s], len[2][s]) == kRows[r].digits && ind[0][s] == 0 && ind[1][s] == 0 &&
           ind[2][s] == 0;
  }
};

TEST_F(UpiV6Binds, DefinesOfEveryLevelReceiveTheRowsTheirFetchesReturn) {
  enum How { ONE_BY_ONE, BOTH_AT_ONCE, EXECUTE_AND_FETCH };
  const struct {
    const char *level;
    How how;
  } cases[] = {{"--level 1", ONE_BY_ONE}, {"--level 1", BOTH_AT_ONCE}, {"--level 1", EXECUTE_AND_FETCH},
               {"--level 2", ONE_BY_ONE}, {"--level 2", BOTH_AT_ONCE}, {"--level 2", EXECUTE_AND_FETCH},
               {"--level 3", ONE_BY_ONE}, {"--level 3", BOTH_AT_ONCE}, {"--level 3", EXECUTE_AND_FETCH},
               {"--level 4", ONE_BY_ONE}, {"--level 4", BOTH_AT_ONCE}, {"--level 4", EXECUTE_AND_FETCH}};
  for (const auto &k : cases) {
    EXPECT_EQ(0, in_child(*home, [&k] {
      Hda a;
      int32_t c = 0;
      SI_CHECK(open_cursor(a.h, &c, k.level), 1);
      SI_CHECK(upiosd(a.h, c, "SELECT 'Ann', 12.5, 12.5 UNION ALL SELECT 'Bo', -3.5, -3.5", -1, 1, 0) == 0, 2);
      // A position defined again receives into its last buffer only.
      char spare[10];
      memset(spare, '#', sizeof spare);
      Defines d;
      SI_CHECK(upidfn(a.h, c, 1, spare, 10, 1, nullptr, nullptr, -1, nullptr, nullptr, 0) == 0, 3);
      SI_CHECK(upidfn(a.h, c, 1, d.text, 10, 1, d.ind[0], nullptr, -1, d.len[0], nullptr, 0) == 0, 4);
      SI_CHECK(upidfn(a.h, c, 2, d.packed, 3, 7, d.ind[1], "4.1", 3, d.len[1], nullptr, 0) == 0, 5);
      SI_CHECK(upidfn(a.h, c, 3, d.digits, 5, 91, d.ind[2], "4.1", 3, d.len[2], nullptr, 0) == 0, 6);
      switch (k.how) {
        case ONE_BY_ONE:
          SI_CHECK(upiexe(a.h, c) == 0, 10);
          SI_CHECK(upifch(a.h, c) == 0 && d.holds(0, 0), 11);
          SI_CHECK(upifch(a.h, c) == 0 && d.holds(0, 1), 12);
          break;
        case BOTH_AT_ONCE:
          SI_CHECK(upiexe(a.h, c) == 0, 10);
          SI_CHECK(upifcn(a.h, c, 2) == 0 && d.holds(0, 0) && d.holds(1, 1), 13);
          break;
        case EXECUTE_AND_FETCH:
          SI_CHECK(upiefn(a.h, c, 1, 0, 0) == 0 && d.holds(0, 0), 14);
          SI_CHECK(upifcn(a.h, c, 1) == 0 && d.holds(0, 1), 15);
          break;
      }
      SI_CHECK(upifch(a.h, c) == 1403, 16);
      SI_CHECK(spare[0] == '#', 17);
      // A closed cursor's defines are let go.
      SI_CHECK(kept(a.h) == (a.h->hstpro < 4 ? 3u : 0u), 18);
      SI_CHECK(upicls(a.h, c) == 0 && kept(a.h) == 0, 19);
      SI_CHECK(upilof(a.h) == 0, 20);
      return 0;
    })) << k.level << " " << k.how;
  }
}

TEST_F(UpiV6Binds, BindsByReferenceOfTheOlderLevelsAreReadAtTheExecute) {
  enum By { NUMBER, NAME, POSITION, BULK };
  const struct {
    const char *level;
    By by;
  } cases[] = {{"--level 1", NUMBER}, {"--level 1", NAME}, {"--level 1", POSITION}, {"--level 1", BULK},
               {"--level 2", NUMBER}, {"--level 2", NAME}, {"--level 2", POSITION}, {"--level 2", BULK},
               {"--level 3", NUMBER}, {"--level 3", NAME}, {"--level 3", POSITION}, {"--level 3", BULK}};
  for (const auto &k : cases) {
    EXPECT_EQ(0, in_child(*home, [&k] {
      Hda a;
      int32_t c = 0;
      SI_CHECK(open_cursor(a.h, &c, k.level), 1);
      SI_CHECK(upiosd(a.h, c, k.by == NUMBER ? "SELECT :1" : "SELECT :V", -1, 1, 0) == 0, 2);
      Items it;
      memcpy(it.value, "abc", 3);
      int32_t r = -1;
      switch (k.by) {
        case NUMBER: r = upibrn(a.h, c, 1, it.value, 3, 1, &it.ind, nullptr, 0, 0); break;
        case NAME: r = upibrv(a.h, c, ":V", 2, it.value, 3, 1, &it.ind, nullptr, 0, 0); break;
        case POSITION: r = upibrp(a.h, c, 1, it.value, 3, 1, &it.ind, nullptr, 0, 0); break;
        case BULK:
          it.sizes = {3};
          r = upibnc(a.h, c, 1, fill, &it);
          break;
      }
      SI_CHECK(r == 0, 3);
      // By reference: the value is what the memory holds at the execute.
      memcpy(it.value, "xyz", 3);
      char out[8] = {};
      uint16_t outl = 0;
      SI_CHECK(upidfn(a.h, c, 1, out, sizeof out, 1, nullptr, nullptr, -1, &outl, nullptr, 0) == 0, 4);
      SI_CHECK(upiexe(a.h, c) == 0 && upifch(a.h, c) == 0, 5);
      SI_CHECK(std::string(out, outl) == "xyz", 6);
      SI_CHECK(upilof(a.h) == 0, 7);
      return 0;
    })) << k.level << " " << k.by;
  }
}

TEST_F(UpiV6Binds, MemoryThatCannotBeKeptEndsTheCallWith1019) {
  // The n-th allocation from the define (the table, then its entries) or
  // from the fetch (the access list the rows come with) fails.
  const struct {
    bool at_fetch;
    uint32_t nth;
  } cases[] = {{false, 1}, {false, 2}, {true, 1}};
  for (const auto &k : cases) {
    home->clear_calls();
    EXPECT_EQ(0, in_child(*home, [&k] {
      Hda a;
      int32_t c = 0;
      SI_CHECK(open_cursor(a.h, &c, "--level 3"), 1);
      SI_CHECK(upiosd(a.h, c, "SELECT 'Ann'", -1, 1, 0) == 0 && upiexe(a.h, c) == 0, 2);
      char out[8] = {};
      uint16_t outl = 0;
      if (!k.at_fetch) {
        kpumgsfail(k.nth);
        SI_CHECK(upidfn(a.h, c, 1, out, sizeof out, 1, nullptr, nullptr, -1, &outl, nullptr, 0) == 1019, 3);
        SI_CHECK(a.h->hstoer.oerrcd == 1019 && kept(a.h) == 0, 4);
      }
      SI_CHECK(upidfn(a.h, c, 1, out, sizeof out, 1, nullptr, nullptr, -1, &outl, nullptr, 0) == 0, 5);
      if (k.at_fetch) {
        kpumgsfail(k.nth);
        SI_CHECK(upifch(a.h, c) == 1019 && a.h->hstoer.oerrcd == 1019 && outl == 0, 6);
      }
      // The next call goes on as if nothing had failed.
      SI_CHECK(upifch(a.h, c) == 0 && std::string(out, outl) == "Ann", 7);
      SI_CHECK(upilof(a.h) == 0, 8);
      return 0;
    })) << k.at_fetch << " " << k.nth;
    // The failed define sent nothing, nor the failed fetch.
    EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 3, 4, 11, 5, 9}), home->calls()) << k.at_fetch << " " << k.nth;
  }
}

}  // namespace
}  // namespace standintest
