// Changing single items of a handle, parsing settings texts into settings
// records and applying them: accepted and refused values, lenient resets,
// names not found, and settings values longer than the work buffer.
#include <gtest/gtest.h>

#include <string>

#include "nls/language_data_fixture.h"
#include "nls/calendars/calendars.h"
#include "nls/handles/handle_changes.h"

namespace {

using namespace nlsdata;

// Puts changes through one handle and reads the effect back, either as an item text or straight
// from the handle's fields. A change takes one of two ways: a value goes directly into the handle
// by lxhlmod or lxhnmod, or a settings text is parsed by lxhcnv into an lxitem record, which
// leaves the handle alone until lxhlod applies it. The fixture gives each of its tests a new
// handle, but within a test the changes add up, so a check often depends on the ones above it.
// Refusals are judged by comparing the handle byte for byte, and the cause is read from the status
// in ctx.
class HandleChanges : public LanguageData {
 protected:
  // The starting set US7ASCII has no euro sign, which decides what the currency of GERMANY looks
  // like in later checks.
  void SetUp() override {
    LanguageData::SetUp();
    h = handle("AMERICAN_AMERICA.US7ASCII");
  }
  // The last two flags are in the opposite order to lxhlmod's: here lenient comes before extract.
  // So mod(item, text, 0, 1) is a strict call that takes its part out of a full locale name, and
  // mod(item, "", 1) is a lenient reset.
  int mod(int item, const std::string& value, int lenient = 0, int extract = 0) {
    return lxhlmod(&h, value.data(), value.size(), item, extract, lenient, &ctx);
  }
  // The text is copied into the returned string before buf goes out of scope. Expected texts must
  // stay below 64 bytes, as a longer one would be cut here and not by the change under test.
  std::string info(int item) {
    char buf[64];
    return lxhlinfo(&h, item, buf, sizeof buf, &ctx);
  }
  // The handle is left exactly as it was by a refused value.
  void refused(int item, const std::string& value) {
    // The copy is taken at the time of the call, so the handle is compared with its state after
    // the earlier changes of the test, not with the one from SetUp.
    const lxhnd before = h;
    EXPECT_EQ(mod(item, value), 0) << "item " << item << " value \"" << value << "\"";
    EXPECT_EQ(memcmp(&before, &h, sizeof h), 0) << "item " << item << " value \"" << value << "\"";
  }
  // Looks object ids up by name, so that the tests can compare id fields such as lxhnddid or
  // lxitmvte without fixed numbers. A type other than the three named ones is looked up as a sort.
  uint16_t index(unsigned type, const char* name) {
    switch (type) {
      case LXOT_LANGUAGE:
        return lxplget(name, strlen(name), table, nullptr);
      case LXOT_TERRITORY:
        return lxptget(name, strlen(name), table, 0, nullptr);
      case LXOT_CHARSET:
        return lxpcget(name, strlen(name), table, 0, nullptr);
      default:
        return lxpsget(name, strlen(name), table, 0, nullptr);
    }
  }
  // Each bit of the mask admits one keyword, and the default admits the twelve used in these
  // tests. Clearing 0x2, for instance, shuts out nls_currency.
  int parse(const std::string& text, lxitem* rec, uint32_t mask = 0xFFF) {
    return lxhcnv(&h, text.data(), text.size(), mask, rec, &ctx);
  }
  lxhnd h{};
};

TEST_F(HandleChanges, NumericCharacters) {
  // The pair is kept twice: as given in lxhndnum, and split into the decimal character, which
  // comes first, and the group character. Both copies have to change together.
  ASSERT_EQ(mod(LXCNUMERICS, ",."), 1);
  EXPECT_EQ(h.lxhndnum[0], ',');
  EXPECT_EQ(h.lxhndnum[1], '.');
  EXPECT_EQ(h.lxhnddec, ',');
  EXPECT_EQ(h.lxhndgrp, '.');
  EXPECT_EQ(info(LXCDECIMAL), ",");
  // The pair is refused when both characters are equal, when either is a digit, a sign or an angle
  // bracket, and when there are fewer than two.
  for (const char* bad : {"..", "1.", "+.", "-,", "<,", ",>", ",5", ",", ""}) {
    refused(LXCNUMERICS, bad);
  }
  // Reset: the territory's characters.
  ASSERT_EQ(mod(LXCNUMERICS, "", 1), 1);
  EXPECT_EQ(h.lxhnddec, '.');
  EXPECT_EQ(h.lxhndgrp, ',');
  ASSERT_EQ(mod(LXCMONETARY, ",. "), 1);
  EXPECT_EQ(h.lxhndmde, ',');
  EXPECT_EQ(h.lxhndmgr, '.');
  // The monetary pair has fields of its own, so the numeric decimal character keeps the value of
  // the reset. The blank after the monetary pair did not make the value invalid.
  EXPECT_EQ(h.lxhnddec, '.');
}

TEST_F(HandleChanges, ListSeparatorMayNotBeTheDecimalCharacter) {
  ASSERT_EQ(mod(LXCNUMERICS, ",."), 1);
  ASSERT_EQ(mod(LXCLISTSEP, ";"), 1);
  EXPECT_EQ(h.lxhnduli, ';');
  refused(LXCLISTSEP, ",");  // the decimal character now
  EXPECT_EQ(h.lxhndlis, ';');
  for (const char* bad : {".", "1", "+", "-", "<", ">", ";;", ""}) refused(LXCLISTSEP, bad);
  // The territory's separator is a comma, the decimal character too.
  refused(LXCLISTSEP, "");
  // Even a lenient reset can fail: the comma of AMERICA is held against the decimal character set
  // at the start of the test. The call returns 0 and the semicolon stays.
  EXPECT_EQ(mod(LXCLISTSEP, "", 1), 0);
  EXPECT_EQ(h.lxhndlis, ';');
}

TEST_F(HandleChanges, CurrencyDebitCreditAndDateFormat) {
  ASSERT_EQ(mod(LXCCURRENCY, "EUR"), 1);
  EXPECT_EQ(info(LXCCURRENCY), "EUR");
  EXPECT_EQ(h.lxhndcul, 3u);
  EXPECT_STREQ(reinterpret_cast<char*>(h.lxhnducu), "EUR");
  // The first character decides here: each value starts with a digit, a sign or an angle bracket.
  for (const char* bad : {"1X", "+X", "-", "<", ">x"}) refused(LXCCURRENCY, bad);
  ASSERT_EQ(mod(LXCCURRENCY, "ABCDEFGHIJKL"), 1);  // cut to 10 bytes
  EXPECT_EQ(info(LXCCURRENCY), "ABCDEFGHIJ");
  // A value that is too long is shortened and still reported as a success. Of the twelve letters
  // ten are kept, and the terminator follows at index 10.
  EXPECT_EQ(h.lxhndcul, 10u);
  EXPECT_EQ(h.lxhndcur[10], 0);
  ASSERT_EQ(mod(LXCCURRENCY, "", 1), 1);  // the territory's symbol
  EXPECT_EQ(info(LXCCURRENCY), "$");
  // An empty currency means two things: with lenient set it brings back the territory's symbol,
  // without it the currency becomes empty. For numeric characters and the list separator a strict
  // empty value is refused instead.
  ASSERT_EQ(mod(LXCCURRENCY, ""), 1);  // cleared
  EXPECT_EQ(h.lxhndcul, 0u);
  EXPECT_EQ(info(LXCCURRENCY), "");

  ASSERT_EQ(mod(LXCDEBIT, "DEBIT-1234"), 1);  // cut to 9 bytes
  EXPECT_EQ(info(LXCDEBIT), "DEBIT-123");
  EXPECT_EQ(h.lxhnddbl, 9u);
  ASSERT_EQ(mod(LXCCREDIT, "CR"), 1);
  EXPECT_EQ(info(LXCCREDIT), "CR");
  EXPECT_STREQ(reinterpret_cast<char*>(h.lxhnducr), "CR");
  ASSERT_EQ(mod(LXCDEBIT, "", 1), 1);
  EXPECT_EQ(info(LXCDEBIT), "-");

  // The flag is cleared first, so that finding it set below proves that the change of the date
  // format set it.
  h.lxhndflg &= ~LXHND_DATEFMT;
  ASSERT_EQ(mod(LXCDATEFM, "YYYY-MM-DD HH24:MI:SS, and more text"), 1);
  EXPECT_EQ(info(LXCDATEFM), "YYYY-MM-DD HH24:MI:SS, and mor");
  EXPECT_EQ(h.lxhnddal, 30u);
  EXPECT_NE(h.lxhndflg & LXHND_DATEFMT, 0u);
  ASSERT_EQ(mod(LXCDATEFM, "", 1), 1);
  EXPECT_EQ(info(LXCDATEFM), "DD-MON-YY");
}

// An unknown storage order is not refused like other bad values. The call returns 1, stores order
// 1 and reports the problem only through status 25, so a caller who looks at the result alone
// misses it.
TEST_F(HandleChanges, StorageOrder) {
  const struct {
    const char* value;
    int lenient;
    uint16_t order;
    uint32_t status;
  } cases[] = {
      {"ViSuAl", 0, 2, 0}, {"logical", 0, 1, 0}, {"visual", 0, 2, 0},
      {"sideways", 0, 1, 25}, {"visuals", 0, 1, 25}, {"", 1, 1, 0},
  };
  for (const auto& c : cases) {
    // 7 is neither of the two orders, so a call that left the field alone would be noticed.
    h.lxhndsto = 7;
    EXPECT_EQ(mod(LXCSTORDER, c.value, c.lenient), 1) << c.value;
    EXPECT_EQ(h.lxhndsto, c.order) << c.value;
    EXPECT_EQ(ctx.lxgloerr, c.status) << c.value;
  }
  EXPECT_EQ(lxhnmod(&h, 2, LXCSTORDER, 0, &ctx), 1);
  EXPECT_EQ(h.lxhndsto, 2);
  EXPECT_EQ(lxhnmod(&h, 3, LXCSTORDER, 0, &ctx), 1);
  EXPECT_EQ(h.lxhndsto, 1);
  EXPECT_EQ(ctx.lxgloerr, 25u);
  // With lenient set, the number is not used even though 2 is a valid order: the call resets to 1.
  EXPECT_EQ(lxhnmod(&h, 2, LXCSTORDER, 1, &ctx), 1);
  EXPECT_EQ(h.lxhndsto, 1);
}

TEST_F(HandleChanges, DateLanguageTerritoryAndIsoTerritory) {
  // Only the names used in dates change language. The flag for American dates follows each change:
  // German clears it here and AMERICAN sets it again below.
  ASSERT_EQ(mod(LXCDATELANG, "german"), 1);
  EXPECT_EQ(h.lxhnddid, index(LXOT_LANGUAGE, "GERMAN"));
  EXPECT_EQ(h.lxhndflg & LXHND_AMERICANDATE, 0u);
  EXPECT_EQ(info(LXDAY_2), "Montag");
  EXPECT_EQ(info(LXYESSTR), "yes");  // still the language's
  refused(LXCDATELANG, "klingon");
  ASSERT_EQ(mod(LXCDATELANG, "AMERICAN_GERMANY.UTF8", 0, 1), 1);  // its language part
  EXPECT_NE(h.lxhndflg & LXHND_AMERICANDATE, 0u);
  ASSERT_EQ(mod(LXCDATELANG, "klingon", 1), 1);  // lenient: the first language
  EXPECT_EQ(info(LXCDATELANG), "AMERICAN");

  // The territory brings its decimal character, currency symbol and ISO currency along, while the
  // language stays AMERICAN.
  ASSERT_EQ(mod(LXCTERRITORY, "Germany"), 1);
  EXPECT_EQ(info(LXCTERRITORY), "GERMANY");
  EXPECT_EQ(h.lxhnddec, ',');
  EXPECT_EQ(info(LXCCURRENCY), "?");  // no euro sign in US7ASCII
  EXPECT_EQ(info(LXCRNCYSTR), "EUR");
  EXPECT_EQ(info(LXLAN), "AMERICAN");
  refused(LXCTERRITORY, "NOWHERE");
  ASSERT_EQ(mod(LXCTERRITORY, "NOWHERE", 1), 1);  // the language's territory
  EXPECT_EQ(info(LXCTERRITORY), "AMERICA");

  ASSERT_EQ(mod(LXCISOCURR, "GERMAN_GERMANY", 0, 1), 1);
  EXPECT_EQ(info(LXCRNCYSTR), "EUR");
  // The ISO currency is separate from the local symbol: LXCRNCYSTR has moved to EUR while LXLCRNS
  // still gives the dollar sign of AMERICA.
  EXPECT_EQ(info(LXLCRNS), "$");
  refused(LXCISOCURR, "GERMAN_GERMANY");  // not a territory name without extracting
  ASSERT_EQ(mod(LXCISOCURR, "", 1), 1);
  EXPECT_EQ(info(LXCRNCYSTR), "USD");
}

TEST_F(HandleChanges, CharacterSetSortLanguageAndCalendar) {
  ASSERT_EQ(mod(LXCCHARSET, "utf8"), 1);
  EXPECT_EQ(info(LXCCHARSET), "UTF8");
  EXPECT_EQ(h.lxhndflg & LXHND_SINGLE, 0u);
  EXPECT_EQ(h.lxhnddec, '.');
  refused(LXCCHARSET, "NOSUCHSET");
  ASSERT_EQ(lxhnmod(&h, 31, LXCCHARSET, 0, &ctx), 1);  // by id
  EXPECT_EQ(info(LXCCHARSET), "WE8ISO8859P1");
  // Compared by hand, because refused() goes through lxhlmod and this value is an id passed to
  // lxhnmod.
  const lxhnd before = h;
  EXPECT_EQ(lxhnmod(&h, 4242, LXCCHARSET, 0, &ctx), 0);
  EXPECT_EQ(memcmp(&before, &h, sizeof h), 0);
  ASSERT_EQ(lxhnmod(&h, 4242, LXCCHARSET, 1, &ctx), 1);  // the language's set
  EXPECT_EQ(info(LXCCHARSET), "US7ASCII");
  // A day name can be read from a handle but not set, by number no more than by text.
  EXPECT_EQ(lxhnmod(&h, 1, LXDAY_1, 0, &ctx), 0);

  ASSERT_EQ(mod(LXCSORT, "german"), 1);
  EXPECT_EQ(info(LXCSORT), "GERMAN");
  ASSERT_EQ(mod(LXCSORT, "binary"), 1);
  // The binary sort has id 0, so a zero in lxhndsid is a valid choice and not a missing one.
  EXPECT_EQ(h.lxhndsid, 0);
  refused(LXCSORT, "nosort");
  refused(LXCSORT, "AMERICAN_AMERICA.GERMAN");

  ASSERT_EQ(mod(LXCLANGUAGE, "GERMAN"), 1);
  EXPECT_EQ(info(LXLAN), "GERMAN");
  EXPECT_EQ(info(LXTER), "GERMANY");          // the language's default territory
  EXPECT_EQ(info(LXCTERRITORY), "AMERICA");   // the handle's stays
  refused(LXCLANGUAGE, "klingon");

  ASSERT_EQ(mod(LXCCALENDAR, "Thai Buddha"), 1);
  // Choosing a calendar changes several fields together: its index, the character set of its
  // texts, and the date format with the set that format is written in. If lxhndhid did not follow,
  // the new format would be read in the wrong set.
  EXPECT_EQ(h.lxhndcdx, 3);
  EXPECT_EQ(h.lxhndcct, index(LXOT_CHARSET, "TH8TISASCII"));
  EXPECT_EQ(h.lxhndhid[LXHND_HID_DATEFMT], h.lxhndcct);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.lxhnddat), h.lxhnddal), lxetb.lxecdfmt);
  EXPECT_EQ(info(LXCCALENDAR), "Thai Buddha");
  refused(LXCCALENDAR, "Mayan");
  ASSERT_EQ(mod(LXCCALENDAR, "gregorian"), 1);
  EXPECT_EQ(h.lxhndcdx, 0);
  // The format that comes back is that of the handle's territory, still AMERICA, although the
  // language is now GERMAN.
  EXPECT_EQ(info(LXCDATEFM), "DD-MON-YY");
  // This flag protects the date format: the calendar still changes, but the format does not follow
  // it.
  h.lxhndflg |= LXHND_KEEPDATEFMT;
  ASSERT_EQ(mod(LXCCALENDAR, "Thai Buddha"), 1);
  EXPECT_EQ(info(LXCDATEFM), "DD-MON-YY");
}

// A calendar whose texts are in a character set the language data does not
// hold cannot be chosen; the Gregorian calendar names no set and takes the
// first one.
TEST(HandleChangesBuiltIn, CalendarNeedsItsCharacterSet) {
  // Works on the built-in language data instead of the fixture's, so the test loads its own table,
  // sets up its own context and unloads the table at the end.
  void** table = lxlinid(&lxldcbk);
  ASSERT_NE(table, nullptr);
  lxglo ctx{};
  lxinitc(&ctx, table, nullptr, 0);
  lxhnd h{};
  ASSERT_NE(lxhlntoid("AMERICAN_AMERICA.US7ASCII", 25, &h, &ctx), nullptr);
  const lxhnd before = h;
  for (const char* name : {"Japanese Imperial", "Thai Buddha"}) {
    EXPECT_EQ(lxhlmod(&h, name, strlen(name), LXCCALENDAR, 0, 0, &ctx), 0) << name;
    // Lenient does not help: there is no fallback to another calendar when the character set is
    // missing.
    EXPECT_EQ(lxhlmod(&h, name, strlen(name), LXCCALENDAR, 0, 1, &ctx), 0) << name;
    EXPECT_EQ(memcmp(&before, &h, sizeof h), 0) << name;
  }
  // English Hijrah writes its texts in the first character set, US7ASCII.
  ASSERT_EQ(lxhlmod(&h, "English Hijrah", 14, LXCCALENDAR, 0, 0, &ctx), 1);
  EXPECT_EQ(h.lxhndcdx, 6);
  EXPECT_EQ(h.lxhndcct, h.lxhndchi);
  ASSERT_EQ(lxhlmod(&h, "GREGORIAN", 9, LXCCALENDAR, 0, 0, &ctx), 1);
  EXPECT_EQ(h.lxhndcdx, 0);
  EXPECT_EQ(h.lxhndcct, h.lxhndchi);
  // Unloading has to come last, because both the context and the handle were set up from this
  // table.
  EXPECT_EQ(lxdunld(&lxldcbk, table), 0u);
}

TEST_F(HandleChanges, OtherItemsAndNullHandles) {
  // Neither item can be set: the day name belongs to the language data, and LXCDCHARSET is refused
  // even with the name of a set that exists.
  refused(LXDAY_1, "x");
  refused(LXCDCHARSET, "UTF8");
  EXPECT_EQ(lxhlmod(nullptr, "x", 1, LXCCURRENCY, 0, 0, &ctx), 0);
  EXPECT_EQ(lxhnmod(nullptr, 1, LXCCHARSET, 0, &ctx), 0);
}

TEST_F(HandleChanges, ParsingASettingsText) {
  lxitem rec;
  // Inside quotes two apostrophes stand for one, so It''s gives the four bytes of It's.
  ASSERT_EQ(parse("nls_sort='BINARY' nls_currency='It''s'", &rec), 1);
  EXPECT_EQ(rec.lxitmval, 1);
  // Each setting has a flag beside its value. The flag is needed because the value alone is
  // ambiguous: 0 in lxitmvsr is the id of BINARY, but also what an unset field could hold.
  EXPECT_EQ(rec.lxitmbsr, 1);
  EXPECT_EQ(rec.lxitmvsr, 0);
  EXPECT_EQ(rec.lxitmbcr, 1);
  EXPECT_STREQ(reinterpret_cast<char*>(rec.lxitmvcr), "It's");
  EXPECT_EQ(rec.lxitmlcr, 4u);
  EXPECT_EQ(rec.lxitmchr, h.lxhndchi);

  // Keywords are matched without regard to case, and blanks may surround the equals sign. A blank
  // ends an unquoted value, so "a b" and "Thai Buddha" need their apostrophes.
  ASSERT_EQ(parse("  NLS_Numeric_Characters = ',.'  nls_territory=germany "
                  "nls_date_language=GERMAN nls_list_separator=; nls_debit='a b' "
                  "nls_calendar='Thai Buddha' nls_iso_currency=GERMANY nls_language=german "
                  "nls_monetary_characters=,. nls_credit=CR",
                  &rec),
            1);
  EXPECT_EQ(rec.lxitmbnm, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.lxitmvnm), 2), ",.");
  EXPECT_EQ(rec.lxitmvmo[0], ',');
  EXPECT_EQ(rec.lxitmvte, index(LXOT_TERRITORY, "GERMANY"));
  EXPECT_EQ(rec.lxitmvic, index(LXOT_TERRITORY, "GERMANY"));
  EXPECT_EQ(rec.lxitmvln, index(LXOT_LANGUAGE, "GERMAN"));
  EXPECT_EQ(rec.lxitmvla, index(LXOT_LANGUAGE, "GERMAN"));
  EXPECT_EQ(rec.lxitmvls, ';');
  EXPECT_STREQ(reinterpret_cast<char*>(rec.lxitmvdb), "a b");
  EXPECT_EQ(rec.lxitmldb, 3u);
  EXPECT_STREQ(reinterpret_cast<char*>(rec.lxitmvcd), "CR");
  EXPECT_EQ(rec.lxitmvca, 3);
  // The record is the one used for the first text, where this flag was 1. That it is 0 now shows
  // that parsing clears what an earlier text left.
  EXPECT_EQ(rec.lxitmbsr, 0);
}

TEST_F(HandleChanges, MultiByteValuesAreCutAtWholeCharacters) {
  // Four euro signs of three bytes each, 12 bytes in all. A plain cut at 10 would leave the first
  // byte of the fourth sign.
  const std::string euros = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";
  h = handle("GERMAN_GERMANY.UTF8");
  ASSERT_EQ(mod(LXCCURRENCY, euros), 1);
  EXPECT_EQ(h.lxhndcul, 9u);  // three of the four signs fit in 10 bytes
  EXPECT_EQ(info(LXCCURRENCY), euros.substr(0, 9));
  lxitem rec;
  // The blanks before an unquoted value are skipped and do not count towards its length.
  ASSERT_EQ(parse("nls_currency=  " + euros + " nls_debit='\xC3\xA4 \xC3\xA4'", &rec), 1);
  EXPECT_EQ(rec.lxitmlcr, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.lxitmvcr)), euros.substr(0, 9));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.lxitmvdb)), "\xC3\xA4 \xC3\xA4");
  // Numeric characters must start with a single-byte character.
  refused(LXCNUMERICS, "\xC3\xA4.");
  // The same two-byte letter is accepted in second place, so the restriction concerns the decimal
  // character and not the group character.
  ASSERT_EQ(mod(LXCNUMERICS, ".\xC3\xA4"), 1);
}

// One bad setting spoils the whole text, even when others in it are good. The status is 13
// whatever the cause, so it cannot tell a caller which setting failed.
TEST_F(HandleChanges, RefusedSettingsTexts) {
  const struct {
    const char* text;
    uint32_t mask;
  } cases[] = {
      {"nls_sort=BINARY nls_sort=BINARY", 0xFFF},  // the same keyword twice
      {"nls_currency=X", 0xFFF & ~0x2u},           // not selected
      {"xls_sort=BINARY", 0xFFF},
      {"nls_sort BINARY", 0xFFF},
      {"nls_sort=", 0xFFF},
      {"nls_sort=''", 0xFFF},
      {"nls_currency=It's", 0xFFF},  // an apostrophe in an unquoted value
      {"nls_sort=nosuchsort", 0xFFF},
      {"nls_territory=nowhere", 0xFFF},
      {"nls_language=klingon", 0xFFF},
      {"nls_date_language=klingon", 0xFFF},
      {"nls_calendar=Mayan", 0xFFF},
      {"nls_numeric_characters=..", 0xFFF},
      {"nls_list_separator=;;", 0xFFF},
      {"nls_sort=BINARY, nls_currency=X", 0xFFF},
      {"", 0xFFF},
  };
  for (const auto& c : cases) {
    lxitem rec;
    // Filled with a nonzero pattern, so that lxitmval can be 0 afterwards only if the parser wrote
    // it on its way out.
    memset(&rec, 0x55, sizeof rec);
    EXPECT_EQ(parse(c.text, &rec, c.mask), 0) << c.text;
    EXPECT_EQ(rec.lxitmval, 0) << c.text;
    EXPECT_EQ(ctx.lxgloerr, 13u) << c.text;
  }
}

TEST_F(HandleChanges, ASettingsValueLongerThanTheWorkBufferIsRefused) {
  for (bool quoted : {false, true}) {
    // n counts the bytes of the value without its apostrophes, so the same lengths must give the
    // same result quoted and unquoted.
    for (size_t n : {size_t{99}, size_t{100}, size_t{101}, size_t{5000}}) {
      const std::string value(n, 'x');
      const std::string text = "nls_currency=" + (quoted ? "'" + value + "'" : value);
      lxitem rec;
      const int ok = parse(text, &rec);
      EXPECT_EQ(ok, n <= LXHC_VALUE_MAX ? 1 : 0) << n << (quoted ? " quoted" : "");
      if (ok) {
        EXPECT_EQ(rec.lxitmlcr, 10u);  // the currency itself is cut to 10 bytes
      } else {
        EXPECT_EQ(ctx.lxgloerr, 13u);
      }
    }
  }
}

TEST_F(HandleChanges, ApplyingASettingsRecord) {
  lxitem rec;
  // The settings overlap on purpose: GERMANY would bring a decimal comma and EUR, GERMAN its own
  // day names. The checks below show that the more specific settings win over what language and
  // territory bring.
  ASSERT_EQ(parse("nls_language=GERMAN nls_territory=GERMANY nls_numeric_characters='.,' "
                  "nls_currency=DM nls_calendar='Thai Buddha' nls_sort=GERMAN "
                  "nls_date_language=AMERICAN nls_iso_currency=AMERICA",
                  &rec),
            1);
  ASSERT_EQ(lxhlod(&h, &rec, &ctx), 1);
  EXPECT_EQ(info(LXLAN), "GERMAN");
  EXPECT_EQ(info(LXCTERRITORY), "GERMANY");
  EXPECT_EQ(info(LXCDATELANG), "AMERICAN");
  EXPECT_NE(h.lxhndflg & LXHND_AMERICANDATE, 0u);
  EXPECT_EQ(info(LXCRNCYSTR), "USD");
  EXPECT_EQ(info(LXCSORT), "GERMAN");
  EXPECT_EQ(h.lxhnddec, '.');  // the record's, over the territory's comma
  EXPECT_EQ(h.lxhndgrp, ',');
  EXPECT_EQ(info(LXCCURRENCY), "DM");
  EXPECT_EQ(h.lxhndcdx, 3);

  lxitem empty{};
  // Taken after the record above was applied, so the last comparison also shows that none of those
  // settings is lost.
  const lxhnd before = h;
  EXPECT_EQ(lxhlod(&h, &empty, &ctx), 0);
  EXPECT_EQ(ctx.lxgloerr, 13u);
  // A record naming an object that cannot be had changes nothing.
  lxitem broken{};
  // The semicolon for the numeric characters is there to betray a record applied halfway: it must
  // not reach the handle when territory id 0 then turns out to be no object.
  broken.lxitmval = 1;
  broken.lxitmbnm = 1;
  broken.lxitmvnm[0] = ';';
  broken.lxitmbic = 1;
  broken.lxitmvic = 0;
  EXPECT_EQ(lxhlod(&h, &broken, &ctx), 0);
  EXPECT_EQ(memcmp(&before, &h, sizeof h), 0);
}

}  // namespace
