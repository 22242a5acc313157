// The languages and territories of the generated data: their names, day and
// month names, number characters and currency symbols as the glibc locale
// sources they were made from state them (the expected texts below are
// copied from those sources), their defaults, and every one of them named
// in NLS_LANG with a UTF-8 set through the strict path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "nls/boot/nls_boot_image.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_environment.h"
#include "nls/language_data_fixture.h"
#include "nls/nls_test_support.h"

namespace {

using namespace nlsdata;
using nlstest::child;

class LanguageDataItems : public LanguageData {
 protected:
  std::string info(const lxhnd& h, int item) {
    char buf[128];
    return lxhlinfo(&h, item, buf, sizeof buf, &ctx);
  }
  std::string name_of(const lxhnd& h) {
    char buf[100];
    return lxhidtolang(&h, buf, sizeof buf, &ctx);
  }
  // The names of every boot entry of an object type.
  std::vector<std::string> names(unsigned type) {
    const uint8_t* image = lxbimage(table);
    std::vector<std::string> out;
    for (unsigned i = lxbfirst(image, type); i < lxbfirst(image, type + 1); ++i) out.push_back(lxbename(image, i));
    return out;
  }
};

TEST_F(LanguageDataItems, NamesAndNumberCharactersOfTheLocaleSources) {
  const struct {
    const char* lang;
    const char* months[3];  // January to March
    const char* days[2];    // Sunday, Monday
    const char* abbreviated_month[2];
    const char* decimal;
    const char* group;      // a blank of another width becomes a space
    const char* currency;
    const char* iso_currency;
  } cases[] = {
      {"FRENCH_FRANCE", {"janvier", "février", "mars"}, {"dimanche", "lundi"}, {"janv.", "févr."}, ",", " ", "€", "EUR"},
      {"SPANISH_SPAIN", {"enero", "febrero", "marzo"}, {"domingo", "lunes"}, {"ene", "feb"}, ",", ".", "€", "EUR"},
      {"RUSSIAN_RUSSIA", {"января", "февраля", "марта"}, {"Воскресенье", "Понедельник"}, {"янв", "фев"}, ",", " ", "₽",
       "RUB"},
      {"GREEK_GREECE", {"Ιανουαρίου", "Φεβρουαρίου", "Μαρτίου"}, {"Κυριακή", "Δευτέρα"}, {"Ιαν", "Φεβ"}, ",", ".", "€",
       "EUR"},
      {"TURKISH_TURKEY", {"Ocak", "Şubat", "Mart"}, {"Pazar", "Pazartesi"}, {"Oca", "Şub"}, ",", ".", "₺", "TRY"},
      {"JAPANESE_JAPAN", {"1月", "2月", "3月"}, {"日曜日", "月曜日"}, {" 1月", " 2月"}, ".", ",", "￥", "JPY"},
      {"KOREAN_KOREA", {"1월", "2월", "3월"}, {"일요일", "월요일"}, {" 1월", " 2월"}, ".", ",", "₩", "KRW"},
      {"POLISH_POLAND", {"stycznia", "lutego", "marca"}, {"niedziela", "poniedziałek"}, {"sty", "lut"}, ",", " ", "zł",
       "PLN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    const lxhnd h = handle((std::string(c.lang) + ".UTF8").c_str());
    for (int m = 0; m < 3; ++m) EXPECT_EQ(info(h, LXMON_1 + m), c.months[m]);
    for (int d = 0; d < 2; ++d) EXPECT_EQ(info(h, LXDAY_1 + d), c.days[d]);
    for (int m = 0; m < 2; ++m) EXPECT_EQ(info(h, LXABM_1 + m), c.abbreviated_month[m]);
    EXPECT_EQ(info(h, LXDECIMAL), c.decimal);
    EXPECT_EQ(info(h, LXGROUPSEP), c.group);
    EXPECT_EQ(info(h, LXLCRNS), c.currency);
    EXPECT_EQ(info(h, LXCRNCYSTR), c.iso_currency);
  }
}

TEST_F(LanguageDataItems, TextsInTheLanguagesOwnSingleByteSet) {
  // Converted into the language's default set: the same letters.
  lxhnd ru = handle("RUSSIAN");
  EXPECT_EQ(name_of(ru), "RUSSIAN_RUSSIA.CL8ISO8859P5");
  EXPECT_EQ(info(ru, LXMON_1), std::string("\xEF\xDD\xD2\xD0\xE0\xEF"));  // января in ISO 8859-5
  lxhnd el = handle("GREEK");
  EXPECT_EQ(name_of(el), "GREEK_GREECE.EL8ISO8859P7");
  EXPECT_EQ(info(el, LXABD_2), std::string("\xC4\xE5\xF5"));  // Δευ in ISO 8859-7
}

TEST_F(LanguageDataItems, DefaultsDirectionAndFormats) {
  const struct {
    const char* lang;
    const char* full;  // the name the handle gives back
    const char* direction;
    const char* date_format;
  } cases[] = {
      {"FRENCH", "FRENCH_FRANCE.WE8ISO8859P1", "LTR", "DD/MM/RRRR"},
      {"HEBREW", "HEBREW_ISRAEL.IW8ISO8859P8", "RTL", "DD/MM/RR"},
      {"ARABIC", "ARABIC_SAUDI ARABIA.AR8ISO8859P6", "RTL", "DAY DD MONTH RRRR"},
      {"SIMPLIFIED CHINESE", "SIMPLIFIED CHINESE_CHINA.ZHS16GBK", "LTR", nullptr},
      {"TRADITIONAL CHINESE", "TRADITIONAL CHINESE_TAIWAN.ZHT16BIG5", "LTR", nullptr},
      {"KOREAN", "KOREAN_KOREA.KO16KSC5601", "LTR", nullptr},
      {"SWEDISH", "SWEDISH_SWEDEN.WE8ISO8859P1", "LTR", "RRRR-MM-DD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    const lxhnd h = handle(c.lang);
    EXPECT_EQ(name_of(h), c.full);
    EXPECT_EQ(info(h, LXDIRECTION), c.direction);
    if (c.date_format) {
      EXPECT_EQ(info(h, LXORDFD), c.date_format);
    }
  }
  // Text between the format elements is quoted; it is kept in the handle's
  // set and fits the handle's room for a date format.
  const lxhnd ja = handle("JAPANESE_JAPAN.UTF8");
  EXPECT_EQ(info(ja, LXORDFD), "RRRR\"年\"MM\"月\"DD\"日\"");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ja.lxhnddat)), "RRRR\"年\"MM\"月\"DD\"日\"");
}

TEST_F(LanguageDataItems, EveryLanguageAndTerritoryThroughTheStrictPath) {
  const std::vector<std::string> languages = names(LXOT_LANGUAGE), territories = names(LXOT_TERRITORY);
  ASSERT_GE(languages.size(), 30u);
  ASSERT_GE(territories.size(), 40u);
  EXPECT_EXIT(child([&] {
                for (const auto& name : lxhenvqnames) unsetenv(name);
                auto strict = [&](const std::string& text) {
                  lxhclrsave();
                  setenv("NLS_LANG", text.c_str(), 1);
                  lxhnd h{};
                  if (lxhenv(&h, &ctx) != &h || ctx.lxgloerr != 0 || name_of(h) != text) {
                    fprintf(stderr, "%s: status %u, %s\n", text.c_str(), ctx.lxgloerr, name_of(h).c_str());
                    return false;
                  }
                  return true;
                };
                bool ok = true;
                for (const auto& lang : languages) {
                  // With the language's own default territory.
                  lxhnd h = handle(lang.c_str());
                  ok = strict(lang + "_" + info(h, LXCTERRITORY) + ".UTF8") && ok;
                }
                for (const auto& terr : territories) ok = strict("AMERICAN_" + terr + ".UTF8") && ok;
                CHILD_CHECK(ok);
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
