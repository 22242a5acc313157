// Items of a language handle: every text item of AMERICAN_AMERICA, texts
// converted into other character sets, cut texts, the held names, the
// packed pad, underscore and percent characters, numeric items and items
// written at a cursor.
#include <gtest/gtest.h>

#include <string>

#include "nls/language_data_fixture.h"
#include "nls/text/cursor_strings.h"
#include "nls/handles/handle_items.h"
#include "nls/boot/nls_builtin.h"

namespace {

using namespace nlsdata;

// Reads the items of a handle by three ways: lxhlinfo gives texts in a buffer, lxhninfo gives
// numbers, and lxlinfo writes a text at a cursor. Depending on the item, the answer comes from the
// language, the date language, the territory or a value held in the handle itself, so some tests
// change one field directly to see which items follow. The status in ctx tells a cut text (6) from
// an item that the call does not serve (9), and a call that succeeds sets it back to 0.
class HandleItems : public LanguageData {
 protected:
  // size is what the call is told, while the real buffer has 200 bytes filled with x. Whatever is
  // written past size therefore shows up as a changed byte. size must be from 1 to 200: with 0
  // there is no room for a terminator and the length check fails.
  std::string info(const lxhnd* h, int item, size_t size = 100) {
    char buf[200];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(lxhlinfo(h, item, buf, size, &ctx), buf);
    EXPECT_LT(strlen(buf), size) << "item " << item;
    for (size_t i = size; i < sizeof buf; ++i) {
      EXPECT_EQ(buf[i], 'x') << "item " << item << ": written past the buffer at " << i;
    }
    return buf;
  }
};

TEST_F(HandleItems, EveryTextItemOfAmerican) {
  const lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  const char* days[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday",
                        "saturday"};
  const char* months[] = {"january", "february", "march",     "april",   "may",      "june",
                          "july",    "august",   "september", "october", "november", "december"};
  // The item codes of the days follow one another from LXDAY_1, which is Sunday, and those of the
  // months from LXMON_1. The abbreviations are the first three letters of the names.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(info(&h, LXDAY_1 + i), days[i]);
    EXPECT_EQ(info(&h, LXABD_1 + i), std::string(days[i], 3));
  }
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(info(&h, LXMON_1 + i), months[i]);
    EXPECT_EQ(info(&h, LXABM_1 + i), std::string(months[i], 3));
  }
  const struct {
    int item;
    const char* text;
  } cases[] = {
      {LXYESSTR, "yes"},       {LXNOSTR, "no"},           {LXAM, "am"},
      {LXPM, "pm"},            {LXAD, "ad"},              {LXBC, "bc"},
      {LXDECIMAL, "."},        {LXGROUPSEP, ","},         {LXNGRP, "3"},
      {LXMONDEC, "."},         {LXMONGRP, ","},           {LXMGRP, "3"},
      {LXLISTSEP, ","},        {LXDEBIT, "-"},            {LXCREDIT, "+"},
      {LXCRNCYSTR, "USD"},     {LXLCRNS, "$"},            {LXCRNSEP, " "},
      {LXD_D_FMT, "%m/%d/%y"}, {LXD_T_FMT, "%H:%M:%S"},   {LXORDFD, "DD-MON-YY"},
      {LXORDFT, "HH.MI.SS AM"}, {LXLAN, "AMERICAN"},      {LXLABBR, "US"},
      {LXCSET, "US7ASCII"},    {LXTER, "AMERICA"},        {LXTABBR, "US"},
      {LXCDECIMAL, "."},       {LXCGROUPSEP, ","},        {LXCMONDEC, "."},
      {LXCMONGRP, ","},        {LXCCURRENCY, "$"},        {LXCISOCURR, "AMERICA"},
      {LXCNUMERICS, ".,"},     {LXCMONETARY, ".,"},       {LXCLISTSEP, ","},
      {LXCDEBIT, "-"},         {LXCCREDIT, "+"},          {LXCDATEFM, "DD-MON-YY"},
      {LXCDATELANG, "AMERICAN"}, {LXCTERRITORY, "AMERICA"}, {LXCCHARSET, "US7ASCII"},
      {LXCSORT, "BINARY"},     {LXCCALENDAR, "GREGORIAN"}, {LXLOCALE, ""},
      {LXDIRECTION, "LTR"},    {LXCDCHARSET, ""},         {LXCLANGUAGE, "AMERICAN"},
      {LXPADCHAR, " "},        {LXUNDERSCORE, "_"},       {LXPERCENT, "%"},
      // numeric items and codes without a text
      {LXINFD, ""},            {LXCSTORDER, ""},          {LXNOITEM, ""},
      {LXLANGID, ""},          {LXSTAD, ""},              {-1, ""},
      {LXITEM_COUNT, ""},
  };
  // Numeric items and codes outside the range, such as -1 and LXITEM_COUNT, give an empty text.
  // LXLOCALE is empty here too, so the text alone does not tell an unset name from a wrong code.
  for (const auto& c : cases) {
    EXPECT_EQ(info(&h, c.item), c.text) << "item " << c.item;
  }
}

TEST_F(HandleItems, AMonthNameCutToTheBuffer) {
  const lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  // Five bytes hold four letters and the terminator. The nine letters of september need a size of
  // 10, the first at which the status is 0.
  EXPECT_EQ(info(&h, LXMON_9, 5), "sept");
  EXPECT_EQ(ctx.lxgloerr, 6u);
  EXPECT_EQ(info(&h, LXMON_9, 10), "september");
  EXPECT_EQ(ctx.lxgloerr, 0u);
  EXPECT_EQ(info(&h, LXMON_9, 1), "");
  // A single char outside info(), because size 0 writes nothing at all, not even the terminator.
  char untouched = 'x';
  EXPECT_EQ(lxhlinfo(&h, LXMON_9, &untouched, 0, &ctx), &untouched);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(info(nullptr, LXMON_9), "");
}

TEST_F(HandleItems, TextsAreConvertedIntoTheHandlesSet) {
  // ä: E4 in ISO 8859-1, C3 A4 in UTF-8, its base letter in US7ASCII.
  const lxhnd latin1 = handle("GERMAN_GERMANY.WE8ISO8859P1");
  const lxhnd utf8 = handle("GERMAN_GERMANY.UTF8");
  const lxhnd ascii = handle("GERMAN_GERMANY.US7ASCII");
  EXPECT_EQ(info(&latin1, LXMON_3), "M\xE4rz");
  EXPECT_EQ(info(&utf8, LXMON_3), "M\xC3\xA4rz");
  EXPECT_EQ(info(&ascii, LXMON_3), "Marz");
  // Cut before a character that does not fit whole.
  EXPECT_EQ(info(&utf8, LXMON_3, 3), "M");
  EXPECT_EQ(info(&utf8, LXLCRNS), "\xE2\x82\xAC");  // the euro sign
  // The held currency symbol is copied by whole characters.
  EXPECT_EQ(info(&utf8, LXCCURRENCY, 4), "\xE2\x82\xAC");
  // A size of 3 leaves two bytes beside the terminator, and the euro sign needs three. The result
  // is empty and not a broken character.
  EXPECT_EQ(info(&utf8, LXCCURRENCY, 3), "");
  EXPECT_EQ(info(&latin1, LXCCURRENCY), "?");  // no euro sign in ISO 8859-1
  EXPECT_EQ(info(&utf8, LXDECIMAL), ",");
  EXPECT_EQ(info(&utf8, LXCNUMERICS), ",.");
  EXPECT_EQ(info(&utf8, LXCSET), "WE8ISO8859P1");  // the language's default set
  EXPECT_EQ(info(&utf8, LXCCHARSET), "UTF8");
  EXPECT_EQ(info(&utf8, LXTER), "GERMANY");
  EXPECT_EQ(info(&utf8, LXLABBR), "D");
  EXPECT_EQ(info(&utf8, LXORDFD), "DD.MM.RR");
}

TEST_F(HandleItems, DayAndMonthNamesComeFromTheDateLanguage) {
  lxhnd h = handle("GERMAN_GERMANY.WE8ISO8859P1");
  // Swaps only the date language, so territory, character set and language stay German and each
  // item shows which of the two languages it reads.
  h.lxhnddid = handle("AMERICAN_AMERICA").lxhndlid;
  EXPECT_EQ(info(&h, LXDAY_2), "monday");
  EXPECT_EQ(info(&h, LXPM), "pm");
  EXPECT_EQ(info(&h, LXYESSTR), "ja");  // the language's own word
  EXPECT_EQ(info(&h, LXLAN), "GERMAN");
  EXPECT_EQ(info(&h, LXCDATELANG), "AMERICAN");
}

TEST_F(HandleItems, HeldNamesOfSortCalendarDirectionAndDisplay) {
  lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  h.lxhndflg |= LXHND_RTL;
  EXPECT_EQ(info(&h, LXDIRECTION), "RTL");
  h.lxhndcdx = 3;
  EXPECT_EQ(info(&h, LXCCALENDAR), "Thai Buddha");
  // The index is checked before a name is looked up: one outside the calendars gives an empty
  // text.
  h.lxhndcdx = 99;  // not a calendar
  EXPECT_EQ(info(&h, LXCCALENDAR), "");
  h.lxhndsid = lxpsget("GERMAN", 6, table, 0, nullptr);
  ASSERT_NE(h.lxhndsid, 0);
  EXPECT_EQ(info(&h, LXCSORT), "GERMAN");
  // Seven bytes: the six letters and the terminator.
  memcpy(h.lxhndlnm, "FRENCH", 7);
  EXPECT_EQ(info(&h, LXLOCALE), "FRENCH");
  // A held text whose set is missing gives an empty text.
  h.lxhndhid[LXHND_HID_CURRENCY] = 0;
  EXPECT_EQ(info(&h, LXCCURRENCY), "");
}

TEST_F(HandleItems, PadCharacterNeedsItsRoom) {
  const lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  char buf[4] = {'x', 'x', 'x', 'x'};
  // Two bytes are just enough: one for the blank and one for the terminator.
  lxhlinfo(&h, LXPADCHAR, buf, 2, &ctx);
  EXPECT_EQ(buf[0], ' ');
  EXPECT_EQ(buf[1], '\0');
  EXPECT_EQ(buf[2], 'x');
  EXPECT_EQ(info(&h, LXPADCHAR, 1), "");
  // A shift-state set reserves two more bytes.
  const lxhnd dbcs = handle("AMERICAN_AMERICA.JA16DBCS");
  // One byte for the character, one for the terminator and two in reserve make 4, so a size of 3
  // gives an empty text although the blank itself would fit.
  EXPECT_EQ(info(&dbcs, LXPADCHAR, 3), "");
  EXPECT_EQ(info(&dbcs, LXPADCHAR, 4), "\x40");  // the EBCDIC space
  // A set without single-byte characters has two-byte ones: the
  // ideographic space and the full-width low line and percent sign.
  const lxhnd fixed = handle("AMERICAN_AMERICA.JA16EUCFIXED");
  EXPECT_EQ(info(&fixed, LXPADCHAR), "\xA1\xA1");
  EXPECT_EQ(info(&fixed, LXUNDERSCORE), "\xA1\xB2");
  EXPECT_EQ(info(&fixed, LXPERCENT), "\xA1\xF3");
}

TEST_F(HandleItems, NumericItems) {
  const lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  // The widths are the lengths of the longest names: 9 for september and for wednesday, 3 for the
  // abbreviations.
  const struct {
    int item;
    int32_t value;
  } cases[] = {
      {LXINFD, 2}, {LXMNFD, 2}, {LXSGNC, 1},  {LXDSGN, 0},     {LXCSGN, 0},   {LXMICP, 1},
      {LXDICP, 1}, {LXMAFM, 9}, {LXMAAM, 3},  {LXMAFD, 9},     {LXMAAD, 3},   {LXWSTD, 0},
      {LXWCLC, 0}, {LXMEAS, 0}, {LXRND, 5},   {LXMAU, 1},      {LXCFLG, 0},   {LXISO, 1},
      {LXMUP, 1},  {LXMLOW, 1}, {LXMSPC, 1},  {LXMBAS, 1},     {LXCSTORDER, 1},
      {LXLANGID, 1}, {LXTERRID, 1}, {LXSTFM, 9}, {LXSTAM, 3},  {LXSTFD, 9},   {LXSTAD, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lxhninfo(&h, c.item, &ctx), c.value) << "item " << c.item;
    // The status is checked as well as the value, because 0 is a valid answer for several items
    // and cannot serve as a sign of failure.
    EXPECT_EQ(ctx.lxgloerr, 0u) << "item " << c.item;
  }
  const lxhnd de = handle("GERMAN_GERMANY");
  EXPECT_EQ(lxhninfo(&de, LXLANGID, &ctx), 5);
  EXPECT_EQ(lxhninfo(&de, LXTERRID, &ctx), 5);
  EXPECT_EQ(lxhninfo(&de, LXWSTD, &ctx), 1);
  EXPECT_EQ(lxhninfo(&de, LXMAFD, &ctx), 10);  // Donnerstag
  // Text items are refused here with -1 and status 9, just like codes out of range. The
  // conversions to int give the list a single element type.
  for (int item : {int{LXDAY_1}, int{LXLAN}, int{LXNOITEM}, int{LXPADCHAR}, -1, LXITEM_COUNT}) {
    EXPECT_EQ(lxhninfo(&h, item, &ctx), -1) << "item " << item;
    EXPECT_EQ(ctx.lxgloerr, 9u);
  }
  EXPECT_EQ(lxhninfo(nullptr, LXINFD, &ctx), -1);
  EXPECT_EQ(ctx.lxgloerr, 9u);
}

TEST_F(HandleItems, NameWidthsInBytesOfWideSets) {
  // A two-byte fixed set keeps the width; a three-byte set takes half again.
  const lxhnd fixed = handle("AMERICAN_AMERICA.JA16EUCFIXED");
  ASSERT_EQ(fixed.lxhndmax, 2);
  // The width is the number of letters times the set's longest character, divided by two: 9 * 2 /
  // 2 = 9.
  EXPECT_EQ(lxhninfo(&fixed, LXSTFM, &ctx), 9);
  const lxhnd euc = handle("AMERICAN_AMERICA.JA16EUC");
  ASSERT_EQ(euc.lxhndmax, 3);
  // 9 * 3 / 2 is 13.5, and the integer division drops the half.
  EXPECT_EQ(lxhninfo(&euc, LXSTFM, &ctx), 13);
  const lxhnd dbcs = handle("AMERICAN_AMERICA.JA16DBCS");
  // A shift-state set counts two more bytes per character before halving. With a longest character
  // of 2 bytes, the result would be 9 * 4 / 2 = 18.
  EXPECT_EQ(lxhninfo(&dbcs, LXSTFM, &ctx), 9 * (dbcs.lxhndmax + 2) / 2);
  // The expected number is read directly from the character set's own data, so the check holds
  // whatever id is stored there.
  EXPECT_EQ(lxhninfo(&euc, LXISO, &ctx), lxrd2(set("JA16EUC") + LXCS_OFF_REFID));
}

TEST_F(HandleItems, ItemsWrittenAtACursor) {
  const lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  uint8_t buf[16];
  memset(buf, 'x', sizeof buf);
  lxstp c;
  lxmopen(buf, sizeof buf, &c, &h, &ctx, LXSTP_WRITE);
  // A cursor write adds no terminator, so all four bytes go to letters and the x after them stays.
  // lxglobrd counts the bytes written, lxglobwr the bytes of the whole name.
  lxlinfo(&c, 4, LXMON_9, &ctx);
  EXPECT_EQ(ctx.lxgloerr, 6u);
  EXPECT_EQ(ctx.lxglobrd, 4u);
  EXPECT_EQ(ctx.lxglobwr, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "septx");
  // The cursor has moved on by the four bytes of the cut name, so each further item joins the one
  // before.
  lxlinfo(&c, 10, LXPERCENT, &ctx);
  EXPECT_EQ(ctx.lxgloerr, 0u);
  EXPECT_EQ(ctx.lxglobrd, 1u);
  lxlinfo(&c, 10, LXCDATEFM, &ctx);
  EXPECT_EQ(ctx.lxgloerr, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 14), "sept%DD-MON-YY");
  lxlinfo(&c, 10, LXCLANGUAGE, &ctx);  // not an item of a cursor
  EXPECT_EQ(ctx.lxgloerr, 9u);
  lxlinfo(&c, 10, LXINFD, &ctx);
  EXPECT_EQ(ctx.lxgloerr, 9u);
  // No room at all is not treated as a cut: the status is 0, not 6.
  lxlinfo(&c, 0, LXMON_9, &ctx);
  EXPECT_EQ(ctx.lxgloerr, 0u);
  // The three items took 4 + 1 + 9 = 14 bytes. Byte 14 being untouched shows that neither the two
  // refused items nor the call with no room wrote anything.
  EXPECT_EQ(buf[14], 'x');
}

TEST_F(HandleItems, CodesAtAShiftStateCursor) {
  const lxhnd h = handle("AMERICAN_AMERICA.JA16DBCS");
  uint8_t buf[8] = {};
  lxstp c;
  lxmopen(buf, sizeof buf, &c, &h, &ctx, LXSTP_WRITE);
  // Set by hand, as if multi-byte text had been written before.
  c.lxstpsts = 1;  // in multi-byte mode: a one-byte code needs the shift-in
  lxlinfo(&c, 1, LXPADCHAR, &ctx);
  EXPECT_EQ(ctx.lxgloerr, 6u);
  EXPECT_EQ(ctx.lxglobrd, 0u);
  // With one byte of room nothing was written, not even the shift-in, so the same call can be
  // repeated with more room and starts at the first byte of the buffer.
  lxlinfo(&c, 2, LXPADCHAR, &ctx);
  EXPECT_EQ(ctx.lxgloerr, 0u);
  EXPECT_EQ(ctx.lxglobrd, 2u);
  EXPECT_EQ(buf[0], SI);
  EXPECT_EQ(buf[1], 0x40);  // the EBCDIC space
}

}  // namespace
