// The language side of a session begin: the statement sent as
// "AUTH_ALTER_SESSION", the language keys of a reply stored in the
// session's own settings, and the single settings themselves.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "callif/callif_fixture.h"
#include "callif/sessions/sessions.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_environment.h"
#include "twotask/identity/session_identity.h"

namespace sessionsettings {
namespace {

using callif::Env;

// An item of a language handle as text.
std::string item(const lxhnd *h, int which, lxglo *glo) {
  char buf[64] = {};
  lxhlinfo(h, which, buf, sizeof buf, glo);
  return buf;
}

// The environment's language handle, as a session begin builds it.
struct Language {
  Env e;
  std::unique_ptr<lxhnd> lang{new lxhnd{}};
  lxglo *glo() { return &e.env->glo_kpdEnv; }
  Language() {
    unsetenv("NLS_LANG");
    EXPECT_NE(nullptr, lxhcurrlangid(lang.get(), glo()));
  }
};

TEST(SessionSettings, LanguageStatementKeepsTheCallersStatus) {
  Language l;
  struct Case {
    uint8_t warning;  // the status record's warning byte before
    uint32_t rows;    // and its row count
  };
  for (const Case c : {Case{0x02, 7}, Case{0x00, 0}, Case{0x03, 123456}}) {
    hstdef hst;
    memset(&hst, 0, sizeof hst);
    hst.hstoer.oerwflg = c.warning;
    hst.hstoer.oercnt = c.rows;
    char text[KPU_ALTS_SIZE];
    uint32_t len = 0;
    ASSERT_EQ(0, kpubalts(&hst, l.lang.get(), l.glo(), text, sizeof text, &len));
    EXPECT_EQ(c.warning, hst.hstoer.oerwflg);
    EXPECT_EQ(c.rows, hst.hstoer.oercnt);
    // The length counts the terminating zero.
    ASSERT_EQ(strlen(text) + 1, len);
    const std::string s(text);
    const std::string language = item(l.lang.get(), 60, l.glo());
    ASSERT_FALSE(language.empty());
    EXPECT_EQ(0u, s.find("alter session set nls_language= '" + language + "' nls_territory= '" +
                         item(l.lang.get(), 78, l.glo()) + "' nls_currency= '"))
        << s;
    EXPECT_NE(std::string::npos, s.find("' nls_date_format= '" + item(l.lang.get(), 76, l.glo()) + "'"))
        << s;
    // Two blanks before the sort, as the server's parser has always seen it.
    EXPECT_NE(std::string::npos,
              s.find("'  nls_sort= '" + item(l.lang.get(), 80, l.glo()) + "'"))
        << s;
    EXPECT_EQ(std::string::npos, s.find("nls_special_chars")) << s;
  }
}

TEST(SessionSettings, LanguageStatementThatDoesNotFit) {
  Language l;
  hstdef hst;
  memset(&hst, 0, sizeof hst);
  hst.hstoer.oerwflg = 0x02;
  hst.hstoer.oercnt = 9;
  char text[KPU_ALTS_SIZE];
  uint32_t len = 0;
  ASSERT_EQ(0, kpubalts(&hst, l.lang.get(), l.glo(), text, sizeof text, &len));
  // One byte short of the statement and its zero, and a tiny buffer.
  for (uint32_t room : {len - 1, 40u}) {
    char small[KPU_ALTS_SIZE];
    memset(small, 'x', sizeof small);
    uint32_t got = 77;
    EXPECT_EQ(KPU_E_BADLANG, kpubalts(&hst, l.lang.get(), l.glo(), small, room, &got)) << room;
    EXPECT_EQ(77u, got);
    // Nothing written past the room given.
    EXPECT_EQ('x', small[room]) << room;
    EXPECT_EQ(0x02, hst.hstoer.oerwflg);
    EXPECT_EQ(9u, hst.hstoer.oercnt);
  }
}

// A session handle under an environment whose language is the default.
struct Session {
  Env e;
  kpdUsr *usr = e.alloc<kpdUsr>(KPU_HTYPE_SESSION);
  lxglo *glo() { return &e.env->glo_kpdEnv; }
  std::string setting(int which) {
    return usr->lxhp_kpdUsr != nullptr ? item(usr->lxhp_kpdUsr, which, glo()) : std::string();
  }
};

TEST(SessionSettings, ReplyLanguageKeysLandInTheSessionsSettings) {
  unsetenv("NLS_LANG");
  Session s;
  // The server sends the keys with their terminating zero; a key without
  // it is another key and is left alone.
  static const char kTerritory[] = "AUTH_NLS_LXCTERRITORY";
  static const char kDateFormat[] = "AUTH_NLS_LXCDATEFM";
  static const char kCurrency[] = "AUTH_NLS_LXCCURRENCY";
  kvaldf list[3];
  uint32_t n = 0;
  kpzpkvl(list, &n, kTerritory, sizeof kTerritory, "GERMANY", 7, 0);
  kpzpkvl(list, &n, kDateFormat, sizeof kDateFormat, "YYYY-MM-DD", 10, 0);
  kpzpkvl(list, &n, kCurrency, sizeof kCurrency - 1, "EUR", 3, 0);
  ASSERT_EQ(0, kpuenlsp(nullptr, s.usr, list, n));
  ASSERT_NE(nullptr, s.usr->lxhp_kpdUsr);
  EXPECT_EQ("GERMANY", s.setting(78));
  EXPECT_EQ("YYYY-MM-DD", s.setting(76));
  EXPECT_NE("EUR", s.setting(69));
  // A list without language keys changes nothing.
  kvaldf none[1];
  uint32_t m = 0;
  kpzpkvl(none, &m, "AUTH_SESSION_ID", 15, "17", 2, 0);
  EXPECT_EQ(0, kpuenlsp(nullptr, s.usr, none, m));
  EXPECT_EQ("GERMANY", s.setting(78));
}

TEST(SessionSettings, AnUnknownLanguageValueIsRefused) {
  unsetenv("NLS_LANG");
  Session s;
  static const char kLanguage[] = "AUTH_NLS_LXLAN";
  kvaldf list[1];
  uint32_t n = 0;
  kpzpkvl(list, &n, kLanguage, sizeof kLanguage, "NO SUCH LANGUAGE", 16, 0);
  EXPECT_EQ(KPU_E_BADLANG, kpuenlsp(nullptr, s.usr, list, n));
}

TEST(SessionSettings, SingleSettings) {
  unsetenv("NLS_LANG");
  Session s;
  // Items above 16 are none of the session's: ignored, no handle made.
  EXPECT_EQ(0, kpussi(s.usr, 17, "X", 1));
  EXPECT_EQ(nullptr, s.usr->lxhp_kpdUsr);
  // The first setting gives the session its own handle; the next ones
  // change it. A territory brings its own date format, so that goes first.
  EXPECT_EQ(0, kpussi(s.usr, 9, "FRANCE", 6));
  ASSERT_NE(nullptr, s.usr->lxhp_kpdUsr);
  lxhnd *own = s.usr->lxhp_kpdUsr;
  EXPECT_EQ("FRANCE", s.setting(78));
  EXPECT_EQ(0, kpussi(s.usr, 7, "DD.MM.YYYY", 10));
  EXPECT_EQ(own, s.usr->lxhp_kpdUsr);
  EXPECT_EQ("DD.MM.YYYY", s.setting(76));
  EXPECT_EQ("FRANCE", s.setting(78));
  EXPECT_EQ(KPU_E_BADLANG, kpussi(s.usr, 9, "NOWHERE LAND", 12));
  EXPECT_EQ("FRANCE", s.setting(78));
}

}  // namespace
}  // namespace sessionsettings
