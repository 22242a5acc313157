// Object-layer dates across the connection: the 8-byte host date goes as the
// database's 7-byte date and comes back; a null date leaves the host date
// alone; the word rules; and a connection with no generic context to
// convert in refuses the value instead of sending or storing garbage.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "callif/handles/handle_records.h"
#include "datatypes/dates/date_type.h"
#include "twotask/callbacks/twotask_heap.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/conversion/conversion_table.h"
#include "twotask/twotask_pair.h"

namespace {

constexpr uint8_t kDateElement = 156;
constexpr uint8_t kDateRoutine = 25;

void *date_page_alloc(void *, size_t size) { return sktsfMalloc(nullptr, size); }
void date_page_free(void *, void *mem) { sktsfFree(nullptr, mem); }

// A pair whose sides both have a service context; its environment's
// generic context is a two-task heap's own.
struct DatePair {
  TwoTaskPair p{4096, 4096, 5};
  kpcchrec heap;
  kpdEnv env{};
  kpdGH svc{};

  DatePair() {
    EXPECT_EQ(0, kpcchini(&heap, nullptr, nullptr, "date heap", date_page_alloc, date_page_free, nullptr));
    env.pga_kpdEnv = heap.ctx_kpcch;
    svc.Env_kpdGH = &env;
    for (hstdef *h : {p.A(), p.B()}) h->hstv8Svc = &svc;
    p.a->tti[kDateElement] = kDateRoutine;
    p.b->tti[kDateElement] = kDateRoutine;
  }
  ~DatePair() { kpcchterm(&heap); }
};

ldxg MakeDate(int16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s) {
  ldxg g;
  memset(&g, 0, sizeof g);
  g.ldxgye = y;
  g.ldxgmo = mo;
  g.ldxgda = d;
  g.ldxgtim = {h, mi, s};
  return g;
}

std::vector<uint8_t> DateBytes(const ldxg &g) {
  const auto *b = reinterpret_cast<const uint8_t *>(&g);
  return std::vector<uint8_t>(b, b + sizeof g);
}

}  // namespace

TEST(ObjectDates, RoutineTwentyFiveIsTheObjectDateForm) { EXPECT_EQ(ttcod2d, gytttc[kDateRoutine]); }

TEST(ObjectDates, AHostDateGoesAsSevenDateBytesAndComesBackWhole) {
  DatePair d;
  const ldxg sent = MakeDate(2026, 12, 16, 15, 4, 5);
  int32_t word = 0;
  ASSERT_EQ(0, ttcmove(d.p.A(), const_cast<ldxg *>(&sent), sizeof sent, kDateElement, TTC_SEND, &word));
  EXPECT_EQ(B({7, 120, 126, 12, 16, 16, 5, 6}), d.p.wire());
  ldxg back;
  memset(&back, 0xAB, sizeof back);
  word = 0;
  ASSERT_EQ(0, ttcmove(d.p.B(), &back, sizeof back, kDateElement, TTC_RECEIVE, &word));
  EXPECT_EQ(8, word);
  EXPECT_EQ(DateBytes(sent), DateBytes(back));
}

TEST(ObjectDates, ANullDateLeavesTheWordZeroAndTheHostDateUntouched) {
  DatePair d;
  // A value of no bytes, then the null mark of a level-5 peer.
  ASSERT_EQ(0, ttcsndb(d.p.A(), B({0, 253, 1}).data(), 3));
  ttcpeer_flush(d.p.A());
  for (int i = 0; i < 2; ++i) {
    ldxg host;
    memset(&host, 0xAB, sizeof host);
    const std::vector<uint8_t> before = DateBytes(host);
    int32_t word = 0;
    const int32_t e = ttcmove(d.p.B(), &host, sizeof host, kDateElement, TTC_RECEIVE, &word);
    EXPECT_TRUE(e == 0 || e == TTC_ERR_NULL) << e;
    EXPECT_EQ(0, word) << i;
    EXPECT_EQ(before, DateBytes(host)) << i;
  }
}

TEST(ObjectDates, WordRulesAndAShortDateRefused) {
  DatePair d;
  ldxg host = MakeDate(2000, 1, 2, 3, 4, 5);
  EXPECT_EQ(TTC_ERR_WORD, ttcod2d(d.p.A(), &host, sizeof host, kDateElement, TTC_SEND, nullptr));
  EXPECT_EQ(TTC_ERR_WORD, ttcod2d(d.p.B(), &host, sizeof host, kDateElement, TTC_RECEIVE, nullptr));
  int32_t word = -1;
  EXPECT_EQ(TTC_ERR_WORD, ttcod2d(d.p.A(), &host, sizeof host, kDateElement, TTC_SEND, &word));
  EXPECT_EQ(TTC_ERR_WORD, ttcod2d(d.p.B(), &host, sizeof host, kDateElement, TTC_RECEIVE, &word));
  EXPECT_EQ(TTC_ERR_UNSUPPORTED, ttcod2d(d.p.A(), &host, sizeof host, 12, TTC_SEND, &word));
  EXPECT_TRUE(d.p.wire().empty());
  // An escaped value reads nothing of the host date and goes as the null
  // mark the byte-string routine sends for it.
  word = -4;
  int32_t plain = -4;
  ASSERT_EQ(0, ttcod2d(d.p.A(), nullptr, 0, kDateElement, TTC_SEND, &word));
  const std::vector<uint8_t> escaped = d.p.wire();
  uint8_t seven[7] = {};
  ASSERT_EQ(0, ttcmove(d.p.A(), seven, 7, TTC_T_DAT, TTC_SEND, &plain));
  const std::vector<uint8_t> both = d.p.wire();
  ASSERT_EQ(2 * escaped.size(), both.size());
  EXPECT_EQ(escaped, std::vector<uint8_t>(both.begin() + escaped.size(), both.end()));
  // Three bytes are no date: refused, the host date kept.
  ASSERT_EQ(0, ttcsndb(d.p.B(), B({3, 120, 100, 1}).data(), 4));
  ttcpeer_flush(d.p.B());
  const std::vector<uint8_t> before = DateBytes(host);
  word = 0;
  EXPECT_EQ(24357, ttcmove(d.p.A(), &host, sizeof host, kDateElement, TTC_RECEIVE, &word));
  EXPECT_EQ(before, DateBytes(host));
}

TEST(ObjectDates, NoContextToConvertInRefusesTheValue) {
  DatePair d;
  d.p.A()->hstv8Svc = nullptr;
  d.p.A()->hstoenv = nullptr;
  ldxg host = MakeDate(1999, 12, 31, 23, 59, 59);
  int32_t word = 0;
  EXPECT_EQ(24351, ttcmove(d.p.A(), &host, sizeof host, kDateElement, TTC_SEND, &word));
  EXPECT_TRUE(d.p.wire().empty());
  ASSERT_EQ(0, ttcsndb(d.p.B(), B({7, 119, 199, 12, 31, 24, 60, 60}).data(), 8));
  ttcpeer_flush(d.p.B());
  word = 0;
  memset(&host, 0, sizeof host);
  const std::vector<uint8_t> zero = DateBytes(host);
  EXPECT_EQ(24357, ttcmove(d.p.A(), &host, sizeof host, kDateElement, TTC_RECEIVE, &word));
  EXPECT_EQ(zero, DateBytes(host));
}

TEST(ObjectDates, DescribeAnswersAreThoseOfTheDatabaseDate) {
  DatePair d;
  for (int32_t length : {8, 7, 0, -7}) {
    int32_t want = 0, got = 0;
    uint8_t area[2] = {};
    const int32_t we = ttcroutine(d.p.A(), TTC_T_DAT)(d.p.A(), area, length, TTC_T_DAT, TTC_DESCRIBE, &want);
    EXPECT_EQ(we, ttcod2d(d.p.A(), area, length, kDateElement, TTC_DESCRIBE, &got)) << length;
    EXPECT_EQ(want, got) << length;
  }
  uint8_t want[2] = {}, got[2] = {};
  ttcroutine(d.p.A(), TTC_T_DAT)(d.p.A(), want, 7, TTC_T_DAT, TTC_DESCRIBE, nullptr);
  ttcod2d(d.p.A(), got, 7, kDateElement, TTC_DESCRIBE, nullptr);
  EXPECT_EQ(0, memcmp(want, got, 2));
}
