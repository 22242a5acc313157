/*
 * Tests the text and record helpers for system errors. slosDep2Mesg and slosDep2String write into
 * a caller's buffer, while slosFillErr, slosFillInt and slosOtherInfo fill a slos record. Text too
 * long for its place is cut and still ends in a NUL.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/os/os_services.h"

namespace {

TEST(OsErrorTextTest, MessageOfAnErrorNumber) {
  char buf[64];
  EXPECT_EQ(slosDep2Mesg(ENOENT, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "No such file or directory");
  memset(buf, '#', sizeof buf);
  // Size 5 holds four characters and the NUL; the byte after them must stay as it was.
  EXPECT_EQ(slosDep2Mesg(ENOENT, buf, 5), 1);
  EXPECT_STREQ(buf, "No s");
  EXPECT_EQ(buf[5], '#');
  EXPECT_EQ(slosDep2Mesg(ENOENT, buf, 1), 1);
  EXPECT_EQ(buf[0], '\0');
  // An unknown number and a buffer of size 0 both give 0.
  EXPECT_EQ(slosDep2Mesg(99999, buf, sizeof buf), 0);
  EXPECT_EQ(slosDep2Mesg(ENOENT, buf, 0), 0);
}

TEST(OsErrorTextTest, NumberAsText) {
  struct Case {
    int32_t num;
    size_t size;
    const char* text;
  } cases[] = {{0, 8, "0"}, {-42, 8, "-42"}, {-42, 3, "-4"}, {12345, 4, "123"}, {7, 1, ""}};
  for (const Case& c : cases) {
    char buf[16];
    memset(buf, '#', sizeof buf);
    slosDep2String(c.num, buf, c.size);
    EXPECT_STREQ(buf, c.text) << c.num;
    EXPECT_EQ(buf[c.size], '#');
  }
  char untouched = '#';
  slosDep2String(5, &untouched, 0);
  EXPECT_EQ(untouched, '#');
}

TEST(OsErrorRecordTest, FillCutsAndTerminates) {
  slos rec;
  // Junk without a NUL exposes a fill that leaves out its terminator.
  memset(&rec, 'x', sizeof rec);
  const std::string op(40, 'o');
  const std::string loc(20, 'l');
  slosFillErr(&rec, 3, 28, op.c_str(), loc.c_str());
  EXPECT_EQ(rec.category_slos, 3);
  EXPECT_EQ(rec.depinfo_slos, 28);
  EXPECT_EQ(std::string(rec.opname_slos), op.substr(0, 32));
  EXPECT_EQ(std::string(rec.location_slos), loc.substr(0, 12));

  slosFillErr(&rec, 1, 2, "open", "sfifi");
  EXPECT_STREQ(rec.opname_slos, "open");
  EXPECT_STREQ(rec.location_slos, "sfifi");

  // The location has 14 characters and is cut to 12.
  slosFillInt(&rec, "kgff:internal1");
  EXPECT_EQ(rec.category_slos, -1);
  EXPECT_EQ(rec.depinfo_slos, 0);
  EXPECT_STREQ(rec.location_slos, "kgff:interna");

  const std::string text(200, 't');
  slosOtherInfo(&rec, text.c_str());
  EXPECT_EQ(std::string(rec.otherinfo_slos), text.substr(0, 160));
  slosOtherInfo(&rec, "short");
  EXPECT_STREQ(rec.otherinfo_slos, "short");
}

}  // namespace
