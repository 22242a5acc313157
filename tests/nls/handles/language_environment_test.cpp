// The language environment: NLS_LANG and its item variables, NLS_DISPLAY
// and NLS_NCHAR, the lenient and the strict environment handle, and the
// process-wide cache. The cache is process state: every test runs its
// checks in a child process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "core/errors/error_stack.h"
#include "nls/language_data_fixture.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_environment.h"
#include "nls/nls_test_support.h"

namespace {

using namespace nlsdata;
using nlstest::child;

// environment() puts the process into a known state, and name_of() and info() turn a handle into
// text that a CHILD_CHECK can compare. None of them clears the saved handle, so a test that
// changes NLS_LANG or an item variable later must call lxhclrsave() before it expects the change
// to show.
class LanguageEnvironment : public LanguageData {
 protected:
  // Clears every variable the environment reads, then sets the given ones.
  static void environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    // The variables are removed, not set to an empty text, so NLS settings of the shell that runs
    // the tests cannot change a result.
    for (const auto& name : lxhenvqnames) unsetenv(name);
    // A value left over here would decide what lxhnlangid() returns in NationalCharacterSet, whose
    // first check needs the variable to be absent.
    unsetenv("NLS_NCHAR");
    for (const auto& [name, value] : values) setenv(name, value, 1);
  }
  std::string name_of(const lxhnd& h) {
    char buf[100];
    // The returned pointer becomes a std::string before buf goes out of scope, so callers may keep
    // the result. The room must not be 0: lxhidtolang() then gives nullptr, from which no
    // std::string can be built.
    return lxhidtolang(&h, buf, sizeof buf, &ctx);
  }
  std::string info(const lxhnd& h, int item) {
    char buf[64];
    return lxhlinfo(&h, item, buf, sizeof buf, &ctx);
  }
};

TEST_F(LanguageEnvironment, WithoutNlsLangTheDefaultsAreUsed) {
  EXPECT_EXIT(child([&] {
                environment({});
                lxhnd h{};
                CHILD_CHECK(lxhcurrlangid(&h, &ctx) == &h);
                CHILD_CHECK(name_of(h) == "AMERICAN_AMERICA.US7ASCII");
                lxhnd strict{};
                // A nullptr with status 0 means that NLS_LANG is not set. A name that cannot be
                // resolved also gives nullptr but with a nonzero status, so a caller has to look
                // at both.
                CHILD_CHECK(lxhenv(&strict, &ctx) == nullptr && ctx.lxgloerr == 0);
                CHILD_CHECK(lxhenvquery(&strict, LXHE_PRESENT, &ctx) == &strict);  // known absent
                lxhclrsave();
                // The finding that NLS_LANG is absent is saved state as well: the same query that
                // gave the handle's address above gives nullptr once lxhclrsave() has run.
                CHILD_CHECK(lxhenvquery(&strict, LXHE_PRESENT, &ctx) == nullptr);
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(LanguageEnvironment, NumericCharactersOverrideTheTerritory) {
  EXPECT_EXIT(child([&] {
                environment({{"NLS_LANG", "AMERICAN_AMERICA.US7ASCII"},
                             {"NLS_NUMERIC_CHARACTERS", ",."}});
                lxhnd h{};
                CHILD_CHECK(lxhcurrlangid(&h, &ctx) == &h);
                CHILD_CHECK(h.lxhnddec == ',' && h.lxhndgrp == '.');
                CHILD_CHECK(info(h, LXCDECIMAL) == ",");
                lxhnd strict{};
                CHILD_CHECK(lxhenv(&strict, &ctx) == &strict);
                // The override is not limited to the lenient handle; the strict one takes its
                // decimal character from the variable too.
                CHILD_CHECK(strict.lxhnddec == ',');
                // A value that breaks the rules is ignored.
                lxhclrsave();
                // The decimal and the group character must differ. With the same character for
                // both, the whole pair is dropped and the territory's "." and "," come back,
                // replacing the "," and "." that h still holds from the first call.
                setenv("NLS_NUMERIC_CHARACTERS", "..", 1);
                CHILD_CHECK(lxhcurrlangid(&h, &ctx) == &h);
                CHILD_CHECK(h.lxhnddec == '.' && h.lxhndgrp == ',');
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(LanguageEnvironment, ItemVariablesAndDisplay) {
  EXPECT_EXIT(child([&] {
                environment({{"NLS_LANG", "american_america.we8iso8859p1"},
                             {"NLS_DATE_LANGUAGE", "GERMAN"},
                             {"NLS_CURRENCY", "EUR"},
                             {"NLS_ISO_CURRENCY", "GERMANY"},
                             {"NLS_CALENDAR", "Thai Buddha"},
                             {"NLS_DATE_FORMAT", "YYYY-MM-DD"},
                             {"NLS_MONETARY_CHARACTERS", ",."},
                             {"NLS_LIST_SEPARATOR", ";"},
                             {"NLS_DEBIT", "DR"},
                             {"NLS_CREDIT", "CR"},
                             {"NLS_SORT", "GERMAN"},
                             {"NLS_STORAGE_ORDER", "visual"},
                             {"NLS_DISPLAY", "FRENCH_RTL.WE8ISO8859P1"}});
                lxhnd h{};
                CHILD_CHECK(lxhcurrlangid(&h, &ctx) == &h);
                // The name is given in the spelling of the language data although NLS_LANG was set
                // in lower case. Neither NLS_DATE_LANGUAGE nor NLS_DISPLAY shows up in it.
                CHILD_CHECK(name_of(h) == "AMERICAN_AMERICA.WE8ISO8859P1");
                CHILD_CHECK(info(h, LXDAY_2) == "Montag");
                CHILD_CHECK(info(h, LXCCURRENCY) == "EUR");
                // NLS_ISO_CURRENCY names a territory, so GERMANY is turned into that territory's
                // code, EUR. NLS_CURRENCY, checked just before, is taken as the text it holds.
                CHILD_CHECK(info(h, LXCRNCYSTR) == "EUR");
                CHILD_CHECK(info(h, LXCCALENDAR) == "Thai Buddha");
                CHILD_CHECK(info(h, LXCDATEFM) == "YYYY-MM-DD");  // applied after the calendar
                CHILD_CHECK(h.lxhndmde == ',' && h.lxhnduli == ';');
                CHILD_CHECK(info(h, LXCDEBIT) == "DR" && info(h, LXCCREDIT) == "CR");
                CHILD_CHECK(info(h, LXCSORT) == "GERMAN");
                // The word "visual" is stored as the number 2; a handle built without this
                // variable holds 1, as the SingleByteHandle test shows.
                CHILD_CHECK(h.lxhndsto == 2);
                CHILD_CHECK(info(h, LXLOCALE) == "FRENCH");
                CHILD_CHECK(info(h, LXDIRECTION) == "RTL");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(LanguageEnvironment, AWrongTerritoryIsReportedByTheStrictHandleOnly) {
  EXPECT_EXIT(child([&] {
                environment({{"NLS_LANG", "AMERICAN_NOWHERE.US7ASCII"}});
                lxhnd h{};
                CHILD_CHECK(lxhcurrlangid(&h, &ctx) == &h);
                CHILD_CHECK(name_of(h) == "AMERICAN_AMERICA.US7ASCII");
                lxhnd strict{};
                CHILD_CHECK(lxhenv(&strict, &ctx) == nullptr && ctx.lxgloerr == 19);
                // Not read again until the cache is cleared.
                setenv("NLS_LANG", "AMERICAN_AMERICA.US7ASCII", 1);
                // A failure is saved like a handle is: the variable is valid by now, yet status 19
                // is repeated until lxhclrsave() makes the next call read the environment again.
                CHILD_CHECK(lxhenv(&strict, &ctx) == nullptr && ctx.lxgloerr == 19);
                lxhclrsave();
                CHILD_CHECK(lxhenv(&strict, &ctx) == &strict && ctx.lxgloerr == 0);
                CHILD_CHECK(name_of(strict) == "AMERICAN_AMERICA.US7ASCII");
              }),
              ::testing::ExitedWithCode(0), "");
}

// Each row has just one unknown part, so the status tells which part was refused: 18 for the
// language, 19 for the territory and 20 for the character set.
TEST_F(LanguageEnvironment, StrictStatusesOfEachPart) {
  const struct {
    const char* lang;
    uint32_t status;
  } cases[] = {{"KLINGON_AMERICA.US7ASCII", 18}, {"AMERICAN_AMERICA.NOSUCHSET", 20},
               {"GERMAN_NOWHERE", 19}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    // Each row runs in a child of its own, because a failure saved for one row would be returned
    // again for the next.
    EXPECT_EXIT(child([&] {
                  environment({{"NLS_LANG", c.lang}});
                  lxhnd h{};
                  CHILD_CHECK(lxhenv(&h, &ctx) == nullptr && ctx.lxgloerr == c.status);
                  CHILD_CHECK(lxhcurrlangid(&h, &ctx) == &h);
                }),
                ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(LanguageEnvironment, TheHandleIsCachedUntilCleared) {
  EXPECT_EXIT(child([&] {
                environment({{"NLS_LANG", "GERMAN_GERMANY.WE8ISO8859P1"}});
                lxhnd h{};
                CHILD_CHECK(lxhcurrlangid(&h, &ctx) == &h);
                setenv("NLS_LANG", "AMERICAN_AMERICA.UTF8", 1);
                lxhnd again{};
                CHILD_CHECK(lxhcurrlangid(&again, &ctx) == &again);
                // The whole structure is compared, so the second call must return the saved handle
                // byte for byte. One built from the new NLS_LANG would differ at least in its
                // language and character set.
                CHILD_CHECK(memcmp(&h, &again, sizeof h) == 0);
                CHILD_CHECK(lxhenv(&again, &ctx) == &again);  // the saved one
                CHILD_CHECK(name_of(again) == "GERMAN_GERMANY.WE8ISO8859P1");
                lxhclrsave();
                CHILD_CHECK(lxhcurrlangid(&again, &ctx) == &again);
                CHILD_CHECK(name_of(again) == "AMERICAN_AMERICA.UTF8");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(LanguageEnvironment, NoHandleIsSavedWhenNoneCanBeBuilt) {
  EXPECT_EXIT(child([&] {
                environment({});
                lxglo empty{};  // no language data
                lxhnd h{};
                memset(&h, 0x5A, sizeof h);
                CHILD_CHECK(lxhcurrlangid(&h, &empty) == nullptr);
                // No lxhclrsave() stands between the two calls. Had the failed one left anything
                // saved, this call would return that instead of building the defaults over the
                // 0x5A bytes in h.
                CHILD_CHECK(lxhcurrlangid(&h, &ctx) == &h);
                CHILD_CHECK(name_of(h) == "AMERICAN_AMERICA.US7ASCII");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(LanguageEnvironment, NationalCharacterSet) {
  EXPECT_EXIT(child([&] {
                environment({{"NLS_LANG", "AMERICAN_AMERICA.US7ASCII"}});
                lxhnd h{};
                // With 0 as the second argument an unset NLS_NCHAR is an error, status 20. With 1
                // the same situation gives a handle with the character set of NLS_LANG, and the
                // status goes back to 0.
                CHILD_CHECK(lxhnlangid(&h, 0, &ctx) == nullptr && ctx.lxgloerr == 20);
                CHILD_CHECK(lxhnlangid(&h, 1, &ctx) == &h && ctx.lxgloerr == 0);
                CHILD_CHECK(info(h, LXCCHARSET) == "US7ASCII");
                // Unlike NLS_LANG, this variable takes effect without lxhclrsave(): each of the
                // three values set here is seen by the very next call.
                setenv("NLS_NCHAR", "utf8", 1);
                CHILD_CHECK(lxhnlangid(&h, 0, &ctx) == &h);
                CHILD_CHECK(info(h, LXCCHARSET) == "UTF8");
                setenv("NLS_NCHAR", "US7ASCII", 1);
                CHILD_CHECK(lxhnlangid(&h, 0, &ctx) == &h);
                CHILD_CHECK(info(h, LXCCHARSET) == "US7ASCII");
                setenv("NLS_NCHAR", "NOSUCHSET", 1);
                CHILD_CHECK(lxhnlangid(&h, 0, &ctx) == nullptr && ctx.lxgloerr == 20);
                // The environment's own handle keeps its character set.
                CHILD_CHECK(lxhcurrlangid(&h, &ctx) == &h && info(h, LXCCHARSET) == "US7ASCII");
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(LanguageEnvironment, TheErrorStackTakesTheEnvironmentsLanguage) {
  EXPECT_EXIT(child([&] {
                environment({{"NLS_LANG", "GERMAN_GERMANY.WE8ISO8859P1"}});
                lwemictx* stack = lwemist(nullptr);
                CHILD_CHECK(stack != nullptr);
                char abbr[4] = {};
                CHILD_CHECK(lwemilx(stack) == 0);
                // The return value is the length of the abbreviation, 1 for "D" and 2 for "US"
                // below. The later check builds its string from that count and needs no NUL.
                CHILD_CHECK(lwemgin(stack, abbr, sizeof abbr) == 1 && abbr[0] == 'D');
                lwemdst(stack);
                // NLS_LANG still names German at this point, so the result "US" shows that a
                // language text passed to lwemist() wins over the environment.
                stack = lwemist("AMERICAN_AMERICA.US7ASCII");
                CHILD_CHECK(lwemilx(stack) == 0);
                CHILD_CHECK(lwemgin(stack, abbr, sizeof abbr) == 2 && std::string(abbr, 2) == "US");
                lwemdst(stack);
              }),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
