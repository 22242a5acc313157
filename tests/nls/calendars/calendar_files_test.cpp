// Calendar files: the generated Japanese eras of the build's home, and
// files with wrong magic, short headers, truncated records and texts that
// do not fit their fields, read from temporary homes in child processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/os/installed_home.h"
#include "datatypes/date_test_support.h"
#include "nls/language_data_fixture.h"
#include "nls/calendars/calendars.h"
#include "nls/nls_test_support.h"

namespace {

using namespace nlsdata;
using namespace nlstest;
using datetest::date;
using datetest::text;

// Appends the low byte first whatever the byte order of the machine: 2460000, which is 0x00258960,
// becomes 60 89 25 00.
void put4(bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put2(bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// The header takes 8 bytes: the magic, then the two counts. All era records come before the
// deviation records, so the era count also decides where the deviations start.
bytes header(uint32_t magic, uint16_t eras, uint16_t deviations) {
  bytes b;
  put4(b, magic);
  put2(b, eras);
  put2(b, deviations);
  return b;
}

// A 108-byte era record; name_length overrides the stored length of the name.
bytes era_record(const std::string& name, const std::string& abbr, int32_t first, int32_t last,
                 int name_length = -1) {
  // The zero fill supplies the NULs after both texts. The abbreviation starts at byte 31, so a
  // name must stay within 30 characters to keep its own NUL.
  bytes r(LXE_ERA_RECORD, 0);
  std::copy(name.begin(), name.end(), r.begin());
  std::copy(abbr.begin(), abbr.end(), r.begin() + 31);
  // Any length from 0 up is stored as given, even if it disagrees with the name, which is how the
  // cases with a bad length are made; -1 stores the true one.
  r[94] = static_cast<uint8_t>(name_length >= 0 ? name_length : static_cast<int>(name.size()));
  r[95] = static_cast<uint8_t>(abbr.size());
  for (int i = 0; i < 4; ++i) {
    r[100 + i] = static_cast<uint8_t>(static_cast<uint32_t>(first) >> (8 * i));
    r[104 + i] = static_cast<uint8_t>(static_cast<uint32_t>(last) >> (8 * i));
  }
  return r;
}

// A record is 12 bytes, the last two being zero. The adjustment is signed and stored in two's
// complement, so -3 becomes FD FF.
bytes deviation_record(int32_t julian, int32_t word, int16_t adjustment) {
  bytes r;
  put4(r, static_cast<uint32_t>(julian));
  put4(r, static_cast<uint32_t>(word));
  put2(r, static_cast<uint16_t>(adjustment));
  put2(r, 0);
  return r;
}

bytes join(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A home with a copy of the language data and the given calendar file.
void write_calendar(const fs::path& home, const char* shortname, const bytes& content) {
  // The whole language data is copied because a test may also boot a table from this home to
  // convert dates, which the calendar file alone would not allow.
  copy_data(home);
  write_file(home / "xcommon/nls" / (std::string("lxecal") + shortname + ".nlb"), content);
}

// Written as escapes so that the bytes do not depend on the encoding of the source. The name
// length of 4 checked below counts these bytes.
constexpr const char* kReiwa = "\xCE\xE1\xCF\xC2";

// The generator's calendar file gives the Japanese calendar its fifth era.
TEST(CalendarFiles, GeneratedJapaneseEras) {
  const bytes file = read_file(build_home() / "xcommon/nls/lxecalji.nlb");
  // The file is one 8-byte header and one 108-byte era record.
  ASSERT_EQ(file.size(), 8u + 108u);
  EXPECT_EQ(bytes(file.begin(), file.begin() + 8), (bytes{0x4E, 0x61, 0xBC, 0x00, 1, 0, 0, 0}));
  lxeera era{};
  // Eras count from 0 and those in the file continue after the built-in ones, 0 to 3, so the first
  // record becomes era 4.
  ASSERT_EQ(lxegera(&lxeji, 4, &era), 1);
  EXPECT_STREQ(era.lxeeranam, kReiwa);
  EXPECT_EQ(era.lxeeranml, 4);
  EXPECT_STREQ(era.lxeeraabb, "R");
  EXPECT_EQ(era.lxeeraabl, 1);
  EXPECT_EQ(era.lxeerafst, 2458605);
  // A last day of 0 means that the era is still open.
  EXPECT_EQ(era.lxeeralst, 0);
  ASSERT_EQ(lxegera(&lxeji, 3, &era), 1);
  EXPECT_EQ(era.lxeeralst, 2458604);  // Heisei ends the day before
  EXPECT_EQ(lxegera(&lxeji, 5, &era), 0);
  EXPECT_EQ(lxegera(&lxeji, -1, &era), 0);
}

class CalendarFileConversions : public LanguageData {};

TEST_F(CalendarFileConversions, JapaneseErasFromTheFile) {
  lxhnd h = handle("AMERICAN_AMERICA.JA16EUC");
  // Index 1 selects the Japanese calendar for this handle.
  h.lxhndcdx = 1;
  ldxg out{};
  int32_t era = -1;
  // The two dates lie on either side of the change of era. 1 May 2019 is day 2458605, the first of
  // era 4, so its year is 1; the day before is still year 31 of era 3.
  const ldxg may = date(2019, 5, 1), april = date(2019, 4, 30);
  ASSERT_EQ(lxeg2u(&h, &out, &may, &era, &ctx), 1);
  EXPECT_EQ(text(out), "1-05-01 00:00:00");
  EXPECT_EQ(era, 4);
  ASSERT_EQ(lxeg2u(&h, &out, &april, &era, &ctx), 1);
  EXPECT_EQ(text(out), "31-04-30 00:00:00");
  EXPECT_EQ(era, 3);
  const ldxg heisei31 = date(31, 5, 1);
  // For the conversion back, the era is an input. 1 May of year 31 would be one day past the end
  // of era 3, so it is refused as outside instead of being moved into era 4.
  era = 3;
  EXPECT_EQ(lxeu2g(&h, &out, &heisei31, &era, &ctx), 0);
  EXPECT_EQ(ctx.lxgloerr, static_cast<uint32_t>(LXEC_OUTSIDE));
}

// Files that are wrong in some way contribute nothing, and nothing past
// what they hold is read.
TEST(CalendarFiles, DamagedFilesAreRefused) {
  struct Case {
    const char* what;
    bytes content;
    int era4;  // whether era 4 is available
    int era5;
  };
  // This record fits every rule and serves most cases, so that a refusal comes from what the case
  // changes around it. Where the header claims 500 eras, the one complete record still counts.
  const bytes good = era_record("NEW", "N", 2460000, 0);
  const std::vector<Case> cases = {
      {"valid", join({header(LXE_FILE_MAGIC, 1, 0), good}), 1, 0},
      {"wrong magic", join({header(12345679, 1, 0), good}), 0, 0},
      {"short header", bytes{0x4E, 0x61, 0xBC, 0x00, 1}, 0, 0},
      {"empty", bytes{}, 0, 0},
      {"truncated era", join({header(LXE_FILE_MAGIC, 1, 0), bytes(good.begin(), good.begin() + 107)}), 0, 0},
      {"count beyond the records", join({header(LXE_FILE_MAGIC, 500, 0), good}), 1, 0},
      {"name length past its field", join({header(LXE_FILE_MAGIC, 1, 0), era_record("NEW", "N", 1, 0, 31)}), 0, 0},
      {"name not ending at its length", join({header(LXE_FILE_MAGIC, 1, 0), era_record("NEW", "N", 1, 0, 2)}), 0, 0},
      {"two eras", join({header(LXE_FILE_MAGIC, 2, 0), good, era_record("NEWER", "X", 2470000, 0)}), 1, 1},
  };
  for (const Case& c : cases) {
    // Each case has its own process, so whatever the calendar code keeps after reading one file
    // cannot affect the next.
    EXPECT_EXIT(child([&] {
                  temp_dir home;
                  write_calendar(home.path(), "ji", c.content);
                  env_guard env(home_only(home.path()));
                  lxeera era{};
                  CHILD_CHECK(lxegera(&lxeji, 4, &era) == c.era4);
                  CHILD_CHECK(lxegera(&lxeji, 5, &era) == c.era5);
                  CHILD_CHECK(lxegera(&lxeji, 3, &era) == 1);
                  // An accepted file also closes the last built-in era on the day before the new
                  // one starts, 2460000 - 1 = 2459999. A refused file must leave that era open,
                  // with 0.
                  CHILD_CHECK(era.lxeeralst == (c.era4 ? 2459999 : 0));
                  if (c.era4) {
                    // The query for era 3 has overwritten the record, so era 4 is fetched again
                    // before its name is checked.
                    lxegera(&lxeji, 4, &era);
                    CHILD_CHECK(std::string(era.lxeeranam) == "NEW" && era.lxeerafst == 2460000);
                  }
                }),
                ::testing::ExitedWithCode(0), "")
        << c.what;
  }
}

TEST(CalendarFiles, Deviations) {
  const bytes file = join({header(LXE_FILE_MAGIC, 0, 2), deviation_record(2451521, 7, 1),
                           deviation_record(2460000, 0, -3)});
  EXPECT_EXIT(child([&] {
                temp_dir home;
                write_calendar(home.path(), "eh", file);
                env_guard env(home_only(home.path()));
                lxedev dev{};
                CHILD_CHECK(lxegdev(&lxeeh, 0, &dev) == 1);
                CHILD_CHECK(dev.lxedevjul == 2451521 && dev.lxedevwrd == 7 && dev.lxedevadj == 1);
                CHILD_CHECK(lxegdev(&lxeeh, 1, &dev) == 1);
                CHILD_CHECK(dev.lxedevjul == 2460000 && dev.lxedevadj == -3);
                // With two deviations only the indexes 0 and 1 exist; the next one and a negative
                // one both give 0.
                CHILD_CHECK(lxegdev(&lxeeh, 2, &dev) == 0);
                CHILD_CHECK(lxegdev(&lxeeh, -1, &dev) == 0);
                // A calendar without built-in eras never reads eras.
                lxeera era{};
                CHILD_CHECK(lxegera(&lxeeh, 0, &era) == 0);
                // The deviation on 29 Sha'ban 1420 moves later dates by one day.
                uint32_t status = 0;
                void** table = lxlinit(nullptr, 0, &status);
                lxglo ctx;
                lxinitc(&ctx, table, nullptr, 0);
                lxhnd h{};
                CHILD_CHECK(lxhlntoid("AMERICAN_AMERICA.US7ASCII", 25, &h, &ctx) != nullptr);
                // Index 6 selects the calendar whose file was written above.
                h.lxhndcdx = 6;
                ldxg out{};
                int32_t e = 0;
                const ldxg in = date(2000, 1, 1);
                // 1 January 2000 is day 2451545, 24 days after the deviation at 2451521. Counted
                // from 29 Sha'ban it would be 24 Ramadan, and the adjustment of 1 makes it the
                // 25th. The second deviation lies later and plays no part.
                CHILD_CHECK(lxeg2u(&h, &out, &in, &e, &ctx) == 1);
                CHILD_CHECK(text(out) == "1420-09-25 00:00:00");
                lxdunld(&lxldcbk, table);
              }),
              ::testing::ExitedWithCode(0), "");

  // The first content is one byte short of a 12-byte record and the second has a wrong magic. In
  // the third the header counts an era, so the deviation would start 108 bytes further on, past
  // the end of the file.
  const std::vector<bytes> damaged = {
      join({header(LXE_FILE_MAGIC, 0, 1), bytes(11, 0)}),
      join({header(1, 0, 1), deviation_record(5, 0, 1)}),
      join({header(LXE_FILE_MAGIC, 1, 1), deviation_record(5, 0, 1)}),  // the era record is missing
  };
  for (const bytes& content : damaged) {
    EXPECT_EXIT(child([&] {
                  temp_dir home;
                  write_calendar(home.path(), "eh", content);
                  env_guard env(home_only(home.path()));
                  lxedev dev{};
                  CHILD_CHECK(lxegdev(&lxeeh, 0, &dev) == 0);
                }),
                ::testing::ExitedWithCode(0), "");
  }
}

TEST(CalendarFiles, OpeningByShortName) {
  EXPECT_EXIT(child([] {
                temp_dir home;
                // The directory must exist beforehand, as the file opened for writing below is
                // created in it.
                fs::create_directories(home.path() / "xcommon/nls");
                {
                  // Each block has its own guard, so its setting ends with the block. At this
                  // point no installed home has been set either, so there is no directory to open
                  // from.
                  env_guard env({{"TUMBIX_HOME", std::nullopt}});
                  CHILD_CHECK(slxefot("ji", "r", ".nlb") == nullptr);
                }
                {
                  env_guard env({{"TUMBIX_HOME", home.path().string()}});  // no trailing "/"
                  slxcfh* f = slxefot("zz", "w", ".nlb");
                  CHILD_CHECK(f != nullptr);
                  if (f) {
                    CHILD_CHECK(write(f->fd, "abc", 3) == 3);
                    slxcfct(f);
                  }
                  // Reading the file back by its full path shows that the slash missing after the
                  // home was added and that the name is lxecal, the short name and the suffix.
                  CHILD_CHECK(read_file(home.path() / "xcommon/nls/lxecalzz.nlb") == B("abc"));
                  f = slxefot("zz", "r", ".nlb");
                  CHILD_CHECK(f != nullptr);
                  if (f) slxcfct(f);
                  CHILD_CHECK(slxefot("yy", "r", ".nlb") == nullptr);
                }
                {
                  // With TUMBIX_HOME unset the installed home serves.
                  set_installed_home(home.path().c_str());
                  env_guard env({{"TUMBIX_HOME", std::nullopt}});
                  slxcfh* f = slxefot("zz", "r", ".nlb");
                  CHILD_CHECK(f != nullptr);
                  if (f) slxcfct(f);
                }
                {
                  // Home, short name and the fixed parts must stay within 511 bytes.
                  env_guard env({{"TUMBIX_HOME", "/" + std::string(490, 'h')}});
                  // The home takes 491 bytes and /xcommon/nls/lxecalji.nlb another 25. That makes
                  // 516, over the limit of 511, so the open is refused.
                  CHILD_CHECK(slxefot("ji", "w", ".nlb") == nullptr);
                }
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
