// The diagnostic date text: its exact form for a fixed date, the current
// time, reuse of the date context, and the faults the date layer raises.
#include "network/common/datetext/date_text.h"

#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include <regex>
#include <string>

#include "core/os/os_alloc.h"
#include "network/common/errors/error_stack.h"
#include "network/common/messages/message_context.h"

namespace {

// A global context record of the test's own with a message context and an
// error stack, as the standard start leaves them.
struct Global {
  nlstdgd gd{};
  Global() {
    EXPECT_EQ(nleminz(nullptr, &gd.nlsgdnec, nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(nlerinit(nullptr, &gd.nlsgdnsc, gd.nlsgdnec, nullptr), 0);
  }
  ~Global() {
    nldatrm(&gd);
    nlerdestroy(nullptr, &gd.nlsgdnsc);
    nlemdestroy(nullptr, &gd.nlsgdnec);
  }
  ldxx* date_context() { return &static_cast<nldagbl*>(gd.nlda_nlstdgd)->ldxx_nldagbl; }
};

std::string local_text(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%d-%b-%y %H:%M:%S", &tm);
  for (char* p = buf; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  return buf;
}

TEST(DateText, FixedDateInTheDiagnosticFormat) {
  Global g;
  ASSERT_EQ(nldaini(&g.gd), 0);
  struct Case {
    ldxg date;
    const char* text;
  } cases[] = {
      {{2026, 12, 14, {21, 5, 9}}, "14-DEC-26 21:05:09"},
      {{2000, 1, 1, {0, 0, 0}}, "01-JAN-00 00:00:00"},
      {{1999, 2, 28, {23, 59, 59}}, "28-FEB-99 23:59:59"},
  };
  for (const auto& c : cases) {
    g.date_context()->ldxxfxd = c.date;
    char buf[32];
    memset(buf, '#', sizeof buf);
    size_t len = 0;
    ASSERT_EQ(nldatxt(&g.gd, buf, sizeof buf, &len), 0);
    EXPECT_EQ(len, strlen(c.text));
    EXPECT_STREQ(buf, c.text);
  }
}

TEST(DateText, CurrentTimeAndContextReuse) {
  Global g;
  char buf[21];
  size_t len = 0;
  const time_t before = time(nullptr);
  ASSERT_EQ(nldatxt(&g.gd, buf, sizeof buf, &len), 0);
  const time_t after = time(nullptr);
  ASSERT_EQ(len, 18u);
  EXPECT_TRUE(std::regex_match(buf, std::regex("[0-9]{2}-[A-Z]{3}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << buf;
  // time() reads a coarse clock that can lag the date layer's
  // gettimeofday() across a second's edge: allow the second after too.
  bool seen = false;
  for (time_t t = before; t <= after + 1; ++t) seen = seen || buf == local_text(t);
  EXPECT_TRUE(seen) << buf;

  void* first = g.gd.nlda_nlstdgd;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(nldatxt(&g.gd, buf, sizeof buf, &len), 0);
  EXPECT_EQ(g.gd.nlda_nlstdgd, first);

  nldatrm(&g.gd);
  EXPECT_EQ(g.gd.nlda_nlstdgd, nullptr);
  ASSERT_EQ(nldatxt(&g.gd, buf, sizeof buf, &len), 0);
  EXPECT_NE(g.gd.nlda_nlstdgd, nullptr);
  EXPECT_EQ(len, 18u);
}

TEST(DateText, WithoutErrorStackNothingIsWritten) {
  char buf[8] = "keep";
  size_t len = 7;
  EXPECT_EQ(nldatxt(nullptr, buf, sizeof buf, &len), 1);
  nlstdgd gd{};
  EXPECT_EQ(nldatxt(&gd, buf, sizeof buf, &len), 1);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(len, 7u);
  EXPECT_EQ(gd.nlda_nlstdgd, nullptr);
}

// A fault of the date layer comes back as its number under facility 22 and
// stays on the error stack; the call does not end the process.
TEST(DateText, DateLayerFaultIsReturned) {
  Global g;
  char buf[10];  // the text needs 18 bytes
  size_t len = 0;
  EXPECT_EQ(nldatxt(&g.gd, buf, sizeof buf, &len), 1801);
  EXPECT_EQ(nlergoc(g.gd.nlsgdnsc, 1), 1801);
  EXPECT_EQ(nlergmfi(g.gd.nlsgdnsc, 1), NLDA_FACILITY);
  EXPECT_EQ(g.gd.nlsgdnsc->nlercxtfr, nullptr);  // the frame is gone again
  // The context stays usable.
  char ok[21];
  EXPECT_EQ(nldatxt(&g.gd, ok, sizeof ok, &len), 0);
  EXPECT_EQ(len, 18u);
}

// Without a language (no message context) the month names cannot be had.
TEST(DateText, NoLanguageIsTheDateLayersError) {
  nlstdgd gd{};
  ASSERT_EQ(nlerinit(nullptr, &gd.nlsgdnsc, nullptr, nullptr), 0);
  char buf[21];
  size_t len = 0;
  EXPECT_EQ(nldatxt(&gd, buf, sizeof buf, &len), 600);
  EXPECT_EQ(nlergmfi(gd.nlsgdnsc, 1), NLDA_FACILITY);
  nldatrm(&gd);
  nlerdestroy(nullptr, &gd.nlsgdnsc);
}

TEST(DateText, ContextAllocationFailureIs849) {
  Global g;
  char buf[21];
  size_t len = 0;
  slallocfailnth(1);
  EXPECT_EQ(nldatxt(&g.gd, buf, sizeof buf, &len), NLDA_NOMEMORY);
  slallocfailnth(0);
  EXPECT_EQ(g.gd.nlda_nlstdgd, nullptr);
  EXPECT_EQ(nlergoc(g.gd.nlsgdnsc, 1), NLDA_NOMEMORY);
  EXPECT_EQ(nlergmfi(g.gd.nlsgdnsc, 1), NLEPE_FAC_NETWORK);
  EXPECT_EQ(nldatxt(&g.gd, buf, sizeof buf, &len), 0);  // the next call creates it
}

}  // namespace
