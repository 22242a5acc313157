// Language handles: parsing language texts, building handles with defaults
// and strict lookups, the flags and converted texts of single-byte and
// shift-state sets, display settings, naming a handle, and territory texts
// too long for their fields.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "nls/language_data_fixture.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/handles/handle_items.h"

namespace {

using namespace nlsdata;

class LanguageHandles : public LanguageData {
 protected:
  uint16_t charset_index(const char* name) {
    // Tests ask for the index by name because the position of a set in the table depends on the
    // generated data.
    return lxpcget(name, strlen(name), table, 0, nullptr);
  }
  std::string name_of(const lxhnd& h) {
    char buf[100];
    return lxhidtolang(&h, buf, sizeof buf, &ctx);
  }
};

// lxpname() needs neither a context nor the boot table, hence no fixture. It copies nothing: the
// result is a pointer into the given text and a length. One text can be read in two ways, so the
// part before "_" is a language or a display locale depending on the item asked for.
TEST(LanguageTextParts, PartsOfALanguageText) {
  struct {
    const char* text;
    int item;
    const char* part;  // expected part
  } cases[] = {
      {"AMERICAN_AMERICA.US7ASCII", LXPN_LANGUAGE, "AMERICAN"},
      {"AMERICAN_AMERICA.US7ASCII", LXPN_TERRITORY, "AMERICA"},
      {"AMERICAN_AMERICA.US7ASCII", LXPN_CHARSET, "US7ASCII"},
      {"FRENCH_RTL.UTF8", LXPN_LOCALE, "FRENCH"},
      {"FRENCH_RTL.UTF8", LXPN_DIRECTION, "RTL"},
      {"FRENCH_RTL.UTF8", LXPN_DCHARSET, "UTF8"},
      {" american \t_ america . utf8 ", LXPN_LANGUAGE, "american"},
      {" american \t_ america . utf8 ", LXPN_TERRITORY, "america"},
      {" american \t_ america . utf8 ", LXPN_CHARSET, "utf8"},
      {"_AMERICA", LXPN_LANGUAGE, ""},
      {"_AMERICA", LXPN_TERRITORY, "AMERICA"},
      {".UTF8", LXPN_LANGUAGE, ""},
      {".UTF8", LXPN_TERRITORY, ""},
      {".UTF8", LXPN_CHARSET, "UTF8"},
      {"AMERICAN_", LXPN_TERRITORY, ""},
      {"AMERICAN", LXPN_CHARSET, ""},
      {"AMERICAN_ .x", LXPN_TERRITORY, ""},
      // A "_" inside the character-set name does not start a territory.
      {"AMERICAN.JA16EUC_TILDE", LXPN_TERRITORY, ""},
      {"AMERICAN.JA16EUC_TILDE", LXPN_CHARSET, "JA16EUC_TILDE"},
      {"AMERICAN_AMERICA.US7ASCII", 80, ""},
      {"", LXPN_LANGUAGE, ""},
  };
  for (const auto& c : cases) {
    // No expected part is 99 bytes long, so a call that failed to write the length would be
    // noticed.
    uint32_t len = 99;
    const char* p = lxpname(c.text, strlen(c.text), c.item, &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, len), c.part) << c.text << " item " << c.item;
    // A part made only of blanks counts as absent: for the territory of "AMERICAN_ .x" the pointer
    // is the start of the text, not the blank after "_".
    if (len == 0) {
      EXPECT_EQ(p, c.text) << "an absent part is at the text's start";
    }
  }
  uint32_t len = 99;
  // The length of 5 is not used when the text is null; the result is nullptr, and the length is
  // still set to 0.
  EXPECT_EQ(lxpname(nullptr, 5, LXPN_LANGUAGE, &len), nullptr);
  EXPECT_EQ(len, 0u);
  const char* text = "AMERICAN_AMERICA";
  const char* part = lxpname(text, LXHN_NUL_TERMINATED, LXPN_TERRITORY, &len);
  EXPECT_EQ(std::string(part, len), "AMERICA");
}

TEST_F(LanguageHandles, SpellingAndBlanksDoNotMatter) {
  lxhnd a = handle("AMERICAN_AMERICA.WE8ISO8859P1");
  for (const char* text : {"american_america.we8iso8859p1", " AMERICAN _ America . We8Iso8859P1 "}) {
    lxhnd b = handle(text);
    // Comparing the bytes of the whole handle is stricter than comparing names: the spelling of
    // the text must leave no trace in any field.
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << text;
  }
  EXPECT_EQ(name_of(a), "AMERICAN_AMERICA.WE8ISO8859P1");
}

// An unknown part is replaced on its own and the others are kept: "KLINGON_AMERICA.JA16EUC"
// becomes American but stays in JA16EUC.
TEST_F(LanguageHandles, MissingPartsTakeDefaults) {
  struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"", "AMERICAN_AMERICA.US7ASCII"},
      {".UTF8", "AMERICAN_AMERICA.UTF8"},
      {"AMERICAN_", "AMERICAN_AMERICA.US7ASCII"},
      {"AMERICAN_NOWHERE.US7ASCII", "AMERICAN_AMERICA.US7ASCII"},
      {"KLINGON_AMERICA.JA16EUC", "AMERICAN_AMERICA.JA16EUC"},
      {"AMERICAN_AMERICA.NOSUCHSET", "AMERICAN_AMERICA.US7ASCII"},
      {"AMERICAN_AMERICA.us8noop", "AMERICAN_AMERICA.US7ASCII"},
  };
  for (const auto& c : cases) {
    lxhnd h = handle(c.text);
    EXPECT_EQ(name_of(h), c.name) << c.text;
    // Falling back to a default is not reported, so the status cannot tell a caller that a name
    // was unknown. The strict build in the next test can.
    EXPECT_EQ(ctx.lxgloerr, 0u);
  }
  lxhnd h{};
  ASSERT_EQ(lxhlntoid(nullptr, 0, &h, &ctx), &h);
  EXPECT_EQ(name_of(h), "AMERICAN_AMERICA.US7ASCII");
}

TEST_F(LanguageHandles, StrictBuildRejectsUnknownNames) {
  struct {
    const char* text;
    uint32_t status;
  } cases[] = {
      {"AMERICAN_NOWHERE.US7ASCII", LXHN_E_TERRITORY},
      {"KLINGON_AMERICA.US7ASCII", LXHN_E_LANGUAGE},
      {"AMERICAN_AMERICA.NOSUCHSET", LXHN_E_CHARSET},
      {".NOSUCHSET", LXHN_E_CHARSET},
  };
  const lxhnd zero{};
  for (const auto& c : cases) {
    // The handle is filled first, so that the comparison with zero proves that the failed build
    // cleared it.
    lxhnd h = handle("AMERICAN_AMERICA.UTF8");
    EXPECT_EQ(lxhntid(c.text, strlen(c.text), &h, &ctx), nullptr) << c.text;
    EXPECT_EQ(ctx.lxgloerr, c.status) << c.text;
    EXPECT_EQ(memcmp(&h, &zero, sizeof h), 0) << "a failed build leaves the handle cleared";
  }
  lxhnd h{};
  ASSERT_EQ(lxhntid("AMERICAN_AMERICA.JA16DBCS", 25, &h, &ctx), &h);
  EXPECT_EQ(name_of(h), "AMERICAN_AMERICA.JA16DBCS");
  // Strict refers to unknown names only. Parts that are missing, here all three, still take their
  // defaults.
  ASSERT_EQ(lxhntid("", 0, &h, &ctx), &h);
  EXPECT_EQ(name_of(h), "AMERICAN_AMERICA.US7ASCII");
}

TEST_F(LanguageHandles, SingleByteHandle) {
  lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  const uint32_t expected = LXHND_LTR | LXHND_LANGF2 | LXHND_SINGLE | LXHND_DATEFMT |
                            LXHND_AMERICAN | LXHND_BYTEEXACT | LXHND_CSF8 | LXHND_AMERICANDATE |
                            LXHND_FIXED | LXHND_ASCII;
  // The complete flag word is compared, so a flag that is set in addition fails the test as surely
  // as one that is missing.
  EXPECT_EQ(h.lxhndflg, expected);
  EXPECT_EQ(h.lxhndmax, 1);
  EXPECT_EQ(h.lxhndctp, 0x94u);
  EXPECT_EQ(h.lxhndupr, 0x294u);
  EXPECT_EQ(h.lxhndlwr, 0x394u);
  EXPECT_EQ(h.lxhndcwb, 0x694u);
  EXPECT_EQ(h.lxhndsto, 1);
  EXPECT_EQ(h.lxhndcct, h.lxhndchi);
  EXPECT_EQ(h.lxhndccs, lxbfirst(lxbimage(table), LXOT_CHARSET));
  // Number characters are held twice: lxhndnum has them in the set recorded in lxhndhid, while
  // lxhnddec and lxhndgrp are copies in the handle's own set. Both sets are the same here, so the
  // values agree; KeptNumericCharactersFollowANewCharacterSet shows them differing.
  EXPECT_EQ(h.lxhndnum[0], '.');
  EXPECT_EQ(h.lxhndnum[1], ',');
  EXPECT_EQ(h.lxhnddec, '.');
  EXPECT_EQ(h.lxhndgrp, ',');
  EXPECT_EQ(h.lxhndmde, '.');
  EXPECT_EQ(h.lxhndmgr, ',');
  EXPECT_EQ(h.lxhnduli, ',');
  // This field is read with its length lxhndcul because a text may fill it without a NUL. The
  // converted copy lxhnducu below ends in a NUL and can be compared as a C string.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.lxhndcur), h.lxhndcul), "$");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.lxhnddat), h.lxhnddal), "DD-MON-YY");
  EXPECT_STREQ(reinterpret_cast<char*>(h.lxhnducu), "$");
  EXPECT_STREQ(reinterpret_cast<char*>(h.lxhndudb), "-");
  EXPECT_STREQ(reinterpret_cast<char*>(h.lxhnducr), "+");
  EXPECT_EQ(lxhasc(&h, &ctx), 1);
}

TEST_F(LanguageHandles, ShiftStateHandleHoldsTextsInItsSet) {
  lxhnd h = handle(".JA16DBCS");
  EXPECT_TRUE(h.lxhndflg & LXHND_SHIFT);
  // In a shift-state set the meaning of a byte depends on the shift codes before it, so none of
  // the flags for byte-wise or ASCII handling may be set.
  EXPECT_FALSE(h.lxhndflg & (LXHND_SINGLE | LXHND_BYTEEXACT | LXHND_ASCII));
  EXPECT_EQ(h.lxhndmax, 2);
  EXPECT_EQ(h.lxhndshi, SI);
  EXPECT_EQ(h.lxhndsho, SO);
  EXPECT_EQ(lxhasc(&h, &ctx), 0);
  // EBCDIC: "." 0x4B, "," 0x6B, "$" 0x5B.
  EXPECT_EQ(h.lxhndnum[0], 0x4B);
  EXPECT_EQ(h.lxhnddec, 0x4B);
  EXPECT_EQ(h.lxhndgrp, 0x6B);
  EXPECT_EQ(h.lxhndcul, 1u);
  EXPECT_EQ(h.lxhndcur[0], 0x5B);
  uint8_t date[16];
  const char* fmt = "DD-MON-YY";
  size_t n = lxgcnv(date, set("JA16DBCS"), sizeof date, reinterpret_cast<const uint8_t*>(fmt), set("US7ASCII"),
                    strlen(fmt), &ctx);
  // The lengths have to match before the bytes are compared, since date holds only n converted
  // bytes.
  ASSERT_EQ(h.lxhnddal, n);
  EXPECT_EQ(memcmp(h.lxhnddat, date, n), 0);
  for (uint16_t hid : h.lxhndhid) EXPECT_EQ(hid, h.lxhndchi);
}

TEST_F(LanguageHandles, KeptNumericCharactersFollowANewCharacterSet) {
  lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  const uint16_t ascii = h.lxhndchi;
  // The flag is set by hand before the set is changed. lxptset() then takes the territory's texts
  // again in the new set but leaves the flagged number characters alone.
  h.lxhndflg |= LXHND_KEEPNUMERIC;
  ASSERT_EQ(lxpcset(charset_index("JA16DBCS"), &h, &ctx), 1);
  ASSERT_EQ(lxptset(h.lxhndtid, &h, &ctx), 1);
  // The kept characters stay in the set they were taken in ...
  EXPECT_EQ(h.lxhndnum[0], '.');
  EXPECT_EQ(h.lxhndhid[LXHND_HID_NUMERIC], ascii);
  EXPECT_EQ(h.lxhndmon[0], 0x4B) << "monetary characters were not kept";
  // ... and their converted copies are in the handle's set.
  lxhcvkept(&h, &ctx);
  // Only after lxhcvkept() do the copies match the new set: the kept "." is still ASCII in
  // lxhndnum and becomes 0x4B here.
  EXPECT_EQ(h.lxhnddec, 0x4B);
  EXPECT_EQ(h.lxhndgrp, 0x6B);
}

TEST_F(LanguageHandles, NamingAHandle) {
  lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  char buf[10];
  memset(buf, 'x', sizeof buf);
  // Ten bytes hold nine characters and the NUL, so the name is cut after "AMERICAN_". With a room
  // of 0 not even the NUL fits, and the result is nullptr.
  EXPECT_STREQ(lxhidtolang(&h, buf, sizeof buf, &ctx), "AMERICAN_");
  EXPECT_EQ(lxhidtolang(&h, buf, 0, &ctx), nullptr);
  EXPECT_STREQ(lxhidtolang(nullptr, buf, sizeof buf, &ctx), "");
}

TEST_F(LanguageHandles, DisplaySettings) {
  struct {
    const char* text;
    uint32_t flag;
    const char* locale;
  } cases[] = {
      {"rtl", LXHND_RTL, "rtl"},
      {"FRENCH_RTL.US7ASCII", LXHND_RTL, "FRENCH"},
      {"FRENCH_LTR", LXHND_LTR, "FRENCH"},
      {"ab", LXHND_LTR, "ab"},  // shorter than "RTL": no byte past the text is read
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_RTL", LXHND_RTL, "ABCDEFGHIJKLMNOPQRST"},
  };
  for (const auto& c : cases) {
    lxhnd h = handle("");
    // Both direction flags are cleared, so whichever one is found afterwards was set by lxhdisp().
    // Rows without a direction word must end up with LXHND_LTR.
    h.lxhndflg &= ~(LXHND_RTL | LXHND_LTR);
    std::string text = c.text;  // exactly its length, no NUL read
    // None of these names a display set, so applying one fails after the
    // locale and direction are taken.
    EXPECT_EQ(lxhdisp(text.data(), text.size(), &h, &ctx), 0) << c.text;
    EXPECT_EQ(h.lxhndflg & (LXHND_RTL | LXHND_LTR), c.flag) << c.text;
    // The locale name is cut after 20 characters: the alphabet in the last row ends at T. A bare
    // "rtl" serves as locale and direction at once.
    EXPECT_STREQ(h.lxhndlnm, c.locale);
    EXPECT_EQ(h.lxhnddhi, 0);
  }
  EXPECT_EQ(lxhdisp("rtl", 3, nullptr, &ctx), 0);
}

// The Arabic set is a display set: it becomes the handle's display set,
// whose flag the handle then reports.
TEST_F(LanguageHandles, DisplaySetIsApplied) {
  lxhnd h = handle("AMERICAN_AMERICA.US7ASCII");
  EXPECT_EQ(h.lxhndflg & LXHND_CSDISPLAY, 0u);
  const std::string text = "ARABIC_RTL.AR8ISO8859P6";
  ASSERT_EQ(lxhdisp(text.data(), text.size(), &h, &ctx), 1);
  EXPECT_EQ(h.lxhnddhi, charset_index("AR8ISO8859P6"));
  // Index 0 means that no display set is applied, so this check keeps the comparison above from
  // passing with two zeros.
  EXPECT_NE(h.lxhnddhi, 0);
  EXPECT_NE(h.lxhndflg & LXHND_CSDISPLAY, 0u);
  EXPECT_NE(h.lxhndflg & LXHND_RTL, 0u);
  EXPECT_STREQ(h.lxhndlnm, "ARABIC");
  char buf[32];
  EXPECT_STREQ(lxhlinfo(&h, LXCDCHARSET, buf, sizeof buf, &ctx), "AR8ISO8859P6");
  EXPECT_EQ(name_of(h), "AMERICAN_AMERICA.US7ASCII");  // the handle's own set stays
  // A handle whose own set is the display set reports the flag too.
  EXPECT_NE(handle("AMERICAN_AMERICA.AR8ISO8859P6").lxhndflg & LXHND_CSDISPLAY, 0u);
}

TEST_F(LanguageHandles, SettersRefuseWhatTheyCannotFetch) {
  lxhnd h = handle("");
  const lxhnd before = h;
  EXPECT_EQ(lxpcset(LXHN_REFUSED_CHARSET, &h, &ctx), 0);
  EXPECT_EQ(lxpcset(0, &h, &ctx), 0);
  EXPECT_EQ(lxpdcset(0, &h, &ctx), 0);
  // The three refused calls must leave every byte alone, which lets a caller go on using the
  // handle after a 0.
  EXPECT_EQ(memcmp(&h, &before, sizeof h), 0);
  // Binary order on a single-byte set keeps byte-wise operations exact.
  h.lxhndflg &= ~LXHND_BYTEEXACT;
  EXPECT_EQ(lxpsset(0, &h, &ctx), 1);
  EXPECT_TRUE(h.lxhndflg & LXHND_BYTEEXACT);
  // Zero has a different meaning for each setter: it is refused as a character set, selects binary
  // order as a sort, and stands for the first language here.
  EXPECT_EQ(lxplset(0, &h, &ctx), 1) << "index 0 is the first language";
  EXPECT_EQ(h.lxhndlid, lxbfirst(lxbimage(table), LXOT_LANGUAGE));
}

TEST_F(LanguageHandles, DisplayCharacterSet) {
  lxhnd h = handle("");
  const uint16_t index = charset_index("UTF8");
  const uint8_t* cs = lxdgetobj(index, LXOT_CHARSET, &ctx);
  ASSERT_NE(cs, nullptr);
  // The flag is set beforehand, and only its removal shows that lxpdcset() copies the state from
  // the set. UTF8 is not a display set, so the flag has to go.
  h.lxhndflg |= LXHND_CSDISPLAY;
  ASSERT_EQ(lxpdcset(index, &h, &ctx), 1);
  EXPECT_EQ(h.lxhnddhi, index);
  // The set stores this position relative to LXCS_DATA, while the handle holds it with LXCS_DATA
  // already added.
  EXPECT_EQ(h.lxhnddtp, LXCS_DATA + lxrd2(cs + LXCS_OFF_DISPLAY));
  EXPECT_EQ(h.lxhnddwb, 0x494u);
  EXPECT_FALSE(h.lxhndflg & LXHND_CSDISPLAY) << "follows the set's display flag";
}

// A sort object with chosen flags and function numbers is put into an
// unused slot of the table for the time of the test.
TEST_F(LanguageHandles, LinguisticSorts) {
  const uint16_t slot = charset_index("TH8TISASCII");
  // The slot must be empty at the start, because the guard below puts nullptr back instead of a
  // remembered pointer.
  ASSERT_EQ(table[slot], nullptr);
  bytes sort(0xa0, 0);
  auto with = [&](uint16_t flags, uint16_t compare, uint16_t key) {
    lxwr2(sort.data() + 0x6e, flags);
    lxwr2(sort.data() + 0x70, compare);
    lxwr2(sort.data() + 0x72, key);
  };
  // The table holds a raw pointer into sort. The guard is declared after sort and so is destroyed
  // before it, which empties the slot while the bytes still exist, even when an ASSERT leaves the
  // test early.
  struct slot_guard {
    void** table;
    uint16_t slot;
    ~slot_guard() { table[slot] = nullptr; }
  } guard{table, slot};
  table[slot] = sort.data();
  lxhnd h = handle("");

  with(0x20, 2, 1);  // comparison and key functions of the first Thai sort
  ASSERT_EQ(lxpsset(slot, &h, &ctx), 1);
  EXPECT_EQ(h.lxhndsid, slot);
  EXPECT_EQ(h.lxhndcmx, 1);
  EXPECT_EQ(h.lxhndclx, 0);
  EXPECT_TRUE(h.lxhndflg & LXHND_BYTEEXACT) << "no special rules";

  with(0x01, 0, 0);  // expansions
  ASSERT_EQ(lxpsset(slot, &h, &ctx), 1);
  // Expansions make the order depend on more than single bytes, so the special-sort flag comes on
  // and the byte-exact flag goes off. The sort before, without such rules, kept byte-wise
  // operations exact.
  EXPECT_TRUE(h.lxhndflg & LXHND_SPECIALSORT);
  EXPECT_FALSE(h.lxhndflg & LXHND_BYTEEXACT);
  EXPECT_EQ(h.lxhndcmx, 1) << "kept without sort functions";

  with(0x20, 9, 1);  // no such function
  const lxhnd before = h;
  EXPECT_EQ(lxpsset(slot, &h, &ctx), 0);
  // An unknown function number is detected before anything is written, so the handle still has the
  // sort with expansions. That makes the next step a real change back to binary order.
  EXPECT_EQ(memcmp(&h, &before, sizeof h), 0);

  ASSERT_EQ(lxpsset(0, &h, &ctx), 1);
  EXPECT_EQ(h.lxhndsid, 0);
  EXPECT_FALSE(h.lxhndflg & LXHND_SPECIALSORT);
  EXPECT_TRUE(h.lxhndflg & LXHND_BYTEEXACT);
}

// A territory object with the given texts (UCS-2), in the layout of the
// generated AMERICA object whose header and values it copies.
bytes territory(const uint8_t* model, const std::vector<std::u16string>& texts) {
  // Twenty two-byte offsets lie between the header and the texts: 18 for the texts, one for the
  // name and one for the end of the name. 0x82 plus 40 bytes gives 0xaa, where the text area
  // starts and from which the offsets count.
  constexpr size_t kFirstText = 0x82, kTextBase = 0xaa, kTexts = 18;
  bytes obj(model, model + kFirstText);
  obj.resize(kTextBase);
  bytes area;
  auto offset = [&](size_t k) { lxwr2(obj.data() + kFirstText + 2 * k, static_cast<uint32_t>(area.size())); };
  for (size_t k = 0; k < kTexts; ++k) {
    offset(k);
    // Texts beyond the end of the vector are treated as empty, but each still gets its offset and
    // a two-byte terminator, so the numbering of the later ones holds.
    std::u16string t = k < texts.size() ? texts[k] : u"";
    for (char16_t u : t) {
      area.push_back(static_cast<uint8_t>(u));
      area.push_back(static_cast<uint8_t>(u >> 8));
    }
    area.push_back(0);
    area.push_back(0);
  }
  offset(kTexts);
  for (char ch : std::string("LONGLAND")) area.push_back(static_cast<uint8_t>(ch));
  area.push_back(0);
  offset(kTexts + 1);
  obj.insert(obj.end(), area.begin(), area.end());
  // The total size is written last, when the text area has been appended. The copied header still
  // carries the size of the model until then.
  lxwr2(obj.data() + 0x0c, static_cast<uint32_t>(obj.size()));
  return obj;
}

// The table keeps a raw pointer into object, so object is a member that outlives the handles of a
// test and must not be resized while it is installed.
class LongTerritory : public LanguageHandles {
 protected:
  // Puts a territory object in place of the default territory.
  void use_territory(const std::vector<std::u16string>& texts) {
    index = lxbfirst(lxbimage(table), LXOT_TERRITORY);
    // The model has to be fetched before the slot is overwritten, since its header and values go
    // into the replacement.
    const uint8_t* model = lxdgetobj(index, LXOT_TERRITORY, &ctx);
    ASSERT_NE(model, nullptr);
    object = territory(model, texts);
    original = table[index];
    table[index] = object.data();
  }
  void TearDown() override {
    // original stays null when use_territory() was not called or stopped early, and then there is
    // nothing to put back. The slot is restored before the base class tears down its own state.
    if (original) table[index] = original;
    LanguageHandles::TearDown();
  }

  uint16_t index = 0;
  bytes object;
  void* original = nullptr;
};

// Texts of the territory in the order of its offsets.
enum { ABBR, DECIMAL, GROUP, GROUPING, ISOCUR, CURRENCY, MONDEC, MONGRP, MONGROUPING, LISTSEP,
       DEBIT, CREDIT, CURSEP, CDATETIME, CDATE, CTIME, DATEFMT, TIMEFMT };

TEST_F(LongTerritory, TextsLongerThanTheirFieldsAreCutAtACharacter) {
  std::vector<std::u16string> texts(18);
  texts[DECIMAL] = u",";
  texts[GROUP] = u"\u00a0";
  texts[CURRENCY] = u"\u5186\u5186\u5186\u5186";        // 12 bytes of UTF-8 for 11
  texts[DEBIT] = std::u16string(60, u'x');              // 60 for 10
  texts[CREDIT] = std::u16string(11, u'\u3042');        // 33 for 10
  texts[DATEFMT] = std::u16string(40, u'\u5e74');       // 120 for 31
  use_territory(texts);

  lxhnd h{};
  ASSERT_EQ(lxhlntoid(".UTF8", 5, &h, &ctx), &h);
  EXPECT_EQ(h.lxhnddec, ',');
  EXPECT_EQ(h.lxhndnum[1], 0xC2) << "a one-character field keeps the first byte";
  // Three characters of three bytes make 9; a fourth would need 12 bytes in a field of 11. The two
  // bytes left over are zero.
  EXPECT_EQ(h.lxhndcul, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.lxhndcur), 11),
            std::string("\xE5\x86\x86\xE5\x86\x86\xE5\x86\x86\0\0", 11));
  // Single-byte text fills all 10 bytes and leaves no NUL, so only lxhnddbl marks its end. The
  // converted copy below reserves a byte for the NUL and therefore has nine letters.
  EXPECT_EQ(h.lxhnddbl, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.lxhnddeb), 10), std::string(10, 'x'));
  EXPECT_EQ(h.lxhndcrl, 9u);
  // Ten characters of three bytes fill 30 of the 31 bytes, and the last one holds the NUL.
  EXPECT_EQ(h.lxhnddal, 30u);
  EXPECT_EQ(h.lxhnddat[30], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.lxhnddat), 3), "\xE5\xB9\xB4");
  // The converted copies keep a NUL after whole characters.
  EXPECT_STREQ(reinterpret_cast<char*>(h.lxhnducu), "\xE5\x86\x86\xE5\x86\x86\xE5\x86\x86");
  EXPECT_STREQ(reinterpret_cast<char*>(h.lxhndudb), "xxxxxxxxx");
  EXPECT_STREQ(reinterpret_cast<char*>(h.lxhnducr), "\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82");

  // In a shift-state set the cut keeps room for the closing shift-in.
  ASSERT_EQ(lxhlntoid(".JA16DBCS", 9, &h, &ctx), &h);
  // Shift-out, four two-byte characters and shift-in make exactly 10 bytes. A fifth character
  // would leave no room for the shift-in, and the text would end in the wrong shift state.
  const bytes credit = {SO, 0x44, 0x81, 0x44, 0x81, 0x44, 0x81, 0x44, 0x81, SI};
  EXPECT_EQ(h.lxhndcrl, credit.size());
  EXPECT_EQ(bytes(h.lxhndcre, h.lxhndcre + sizeof h.lxhndcre), credit);
  EXPECT_EQ(h.lxhnducr[sizeof h.lxhnducr - 1], 0);
  EXPECT_EQ(h.lxhnddal % 2, 0u) << "shift-out, whole two-byte characters, shift-in";
  EXPECT_EQ(h.lxhnddat[h.lxhnddal - 1], SI);
}

TEST_F(LongTerritory, TextOffsetsOutsideTheObjectReadNothing) {
  std::vector<std::u16string> texts(18);
  texts[CURRENCY] = u"$";
  use_territory(texts);
  // The offset of text k lies at 0x82 + 2 * k, so 0x8c belongs to CURRENCY (5) and 0x96 below to
  // DEBIT (10).
  lxwr2(object.data() + 0x8c, 0xFFF0);  // currency text far outside
  lxwr2(object.data() + 0x96, 0x0100);  // debit runs past the object's end
  lxhnd h{};
  ASSERT_EQ(lxhlntoid("", 0, &h, &ctx), &h);
  // The "$" is still in the object, but nothing refers to it any more: a bad offset gives an empty
  // text and does not make the whole build fail.
  EXPECT_EQ(h.lxhndcul, 0u);
  EXPECT_LE(h.lxhnddbl, sizeof h.lxhnddeb);
}

}  // namespace
