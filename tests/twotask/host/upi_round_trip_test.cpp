// The host context against the stand-in server: attach and detach, the
// round trip with its pending calls, breaks and lost connections, the small
// calls (versions, message texts, row ids, sessions) and the logon at
// protocol level 3 with its safe fallbacks. Every client runs in a child
// process under an alarm (the network global is the process's); servers
// are bequeathed with per-test switches or reached through one listener.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testbed/standin/standin_fixture.h"
#include "twotask/host/upi.h"
#include "twotask/host/upi_fixture.h"

namespace standintest {
namespace {

// A bequeathed server with these switches: the empty connect string.
int32_t attach_bequeathed(hstdef *h, const char *switches) {
  setenv("TUMBIX_STANDIN", switches, 1);
  return upiahs(h, "", 0);
}

double now_s() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void nap_ms(int ms) {
  struct timespec ts = {0, ms * 1000000L};
  nanosleep(&ts, nullptr);
}

// ---------------------------------------------------------------------------
// Bequeathed servers.

using UpiBequeathed = StandinSuite;

TEST_F(UpiBequeathed, ACodeAllowedBeforeConnectAttachesRunsTheCallAndDetaches) {
  EXPECT_EQ(0, in_child(*home, [] {
    setenv("TUMBIX_STANDIN", "--level 3", 1);
    Hda a;
    char text[80];
    SI_CHECK(upiver(a.h, text, sizeof text) == 81000, 1);
    SI_CHECK(strncmp(text, "Morvex stand-in database server", 31) == 0, 2);
    // Detached again, the extension torn down with the connection.
    SI_CHECK(upiico(a.h) == 0 && a.h->hstflg == 0 && a.h->hsteun.hstext == nullptr, 3);
    SI_CHECK(a.h->hstoer.oerrcd == 0, 4);
    // A code not allowed before connect is refused.
    SI_CHECK(upirtr(a.h, 14, nullptr) == 3114, 5);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({59}), home->calls());
}

TEST_F(UpiBequeathed, ABreakEndsTheCallWith1013AndTheHostStaysConnected) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(attach_bequeathed(a.h, "--level 3 --break-after 1") == 0, 1);
    char text[80];
    SI_CHECK(upiver(a.h, text, sizeof text) == 81000, 2);
    SI_CHECK(upiver(a.h, text, sizeof text) == 1013, 3);
    SI_CHECK(a.h->hstoer.oerrcd == 1013 && upiico(a.h) == 1, 4);
    // The reset left the connection usable.
    SI_CHECK(upiver(a.h, text, sizeof text) == 81000, 5);
    SI_CHECK(upidhs(a.h) == 0 && upiico(a.h) == 0, 6);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({59, 59, 59}), home->calls());
}

TEST_F(UpiBequeathed, ALostConnectionDetachesTheHostAndFlagsTheStatus) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(attach_bequeathed(a.h, "--level 3 --drop-after 1") == 0, 1);
    char text[80];
    SI_CHECK(upiver(a.h, text, sizeof text) == 81000, 2);
    const int32_t r = upiver(a.h, text, sizeof text);
    SI_CHECK(r != 0 && r != 81000, 3);
    SI_CHECK(a.h->hstflg == 0 && upiico(a.h) == 0, 4);
    SI_CHECK((a.h->hstoer.oerflg & 0x10) != 0, 5);
    SI_CHECK(a.h->hsteun.hstext == nullptr, 6);
    return 0;
  }));
}

TEST_F(UpiBequeathed, AFailedVersionCallKeepsThePresetTextWithinTheSize) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(attach_bequeathed(a.h, "--level 3 --answer 59:1012") == 0, 1);
    char text[16];
    memset(text, '#', sizeof text);
    SI_CHECK(upiver(a.h, text, 10) == 1012, 2);
    SI_CHECK(memcmp(text, "Cannot obt", 10) == 0 && text[10] == '#', 3);
    return 0;
  }));
}

TEST_F(UpiBequeathed, AServerWithoutTheVersionCallIsAskedWithTheOlderOne) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(attach_bequeathed(a.h, "--level 3 --answer 59:1010") == 0, 1);
    char text[80];
    SI_CHECK(upiver(a.h, text, sizeof text) == 81000, 2);
    SI_CHECK(strncmp(text, "Morvex stand-in", 15) == 0, 3);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({59, 18}), home->calls());
}

TEST_F(UpiBequeathed, MessageTextsComeFromTheStoredTextTheServerOrTheMessageFile) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    char stored[64] = " ZEL-01403: no data found";
    a.h->hstebuf = reinterpret_cast<uint8_t *>(stored);
    a.h->hstebfs = sizeof stored;
    a.h->hstebfl = static_cast<uint32_t>(strlen(stored));
    a.h->hstoer.oerrcd = 1403;
    char out[80];
    SI_CHECK(upigml(a.h, out, sizeof out) == static_cast<int32_t>(strlen(stored)), 1);
    SI_CHECK(strcmp(out, stored) == 0, 2);
    SI_CHECK(upigml(a.h, out, 1) == 0 && out[0] == '\0', 3);
    SI_CHECK(upigml(a.h, out, 0) == 0, 4);
    // The stored text names another error: the local file's text when the
    // file has the number, the server's when it lacks it.
    SI_CHECK(attach_bequeathed(a.h, "--level 3") == 0, 5);
    a.h->hstebuf = reinterpret_cast<uint8_t *>(stored);
    a.h->hstebfs = sizeof stored;
    a.h->hstebfl = static_cast<uint32_t>(strlen(stored));
    a.h->hstoer.oerrcd = 1001;
    int32_t n = upigml(a.h, out, sizeof out);
    SI_CHECK(n > 0 && std::string(out, static_cast<size_t>(n)) == "ZEL-01001: invalid cursor\n", 6);
    SI_CHECK(a.h->hstoer.oerrcd == 1001, 7);
    a.h->hstoer.oerrcd = 4999;
    n = upigml(a.h, out, sizeof out);
    SI_CHECK(n > 0 && std::string(out, static_cast<size_t>(n)) == "ZEL-04999: Message 4999 not found;  product=VIZUV; facility=ZEL", 13);
    SI_CHECK(a.h->hstoer.oerrcd == 4999, 14);
    SI_CHECK(upidhs(a.h) == 0, 8);
    // A server that cannot answer: the local message file.
    SI_CHECK(attach_bequeathed(a.h, "--level 3 --answer 21:1010") == 0, 9);
    a.h->hstoer.oerrcd = 1017;
    char local[200];
    const int32_t want = upilem(1017, local, sizeof local);
    SI_CHECK(want > 10 && strncmp(local, "ZEL-01017: ", 11) == 0, 10);
    SI_CHECK(upigml(a.h, out, sizeof out) == (want < 79 ? want : 79), 11);
    SI_CHECK(strncmp(out, local, 11) == 0, 12);
    return 0;
  }));
  // Only the number the local file lacks was asked of a server.
  const std::vector<int> calls = home->calls();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), 21));
}

TEST_F(UpiBequeathed, RowIdTextsInBothForms) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    char buf[32];
    // The row id text needs the host extension.
    SI_CHECK(upigrd(a.h, buf, 24) == 1041, 1);
    lxhnd lang;
    SI_CHECK(upiinl(a.h, nullptr, nullptr, nullptr, &lang) == 0, 2);
    riddef &rid = a.h->hstoer.oerrid;
    memset(&rid, 0, sizeof rid);
    rid.ridrba = 0x1A2B;
    rid.ridsqn = 3;
    rid.ridtid.tidpid = 7;
    memset(buf, '#', sizeof buf);
    SI_CHECK(upigrd(a.h, buf, 24) == 18, 3);
    SI_CHECK(memcmp(buf, "00001A2B.0003.0007      #", 25) == 0, 4);
    // A buffer below the 18 characters is refused untouched.
    memset(buf, '#', sizeof buf);
    SI_CHECK(upigrd(a.h, buf, 17) == 0 && buf[0] == '#', 5);
    // A full row id: the encoded form.
    rid.ridtid.tidrba = 1;
    SI_CHECK(upigrd(a.h, buf, 18) == 18, 6);
    SI_CHECK(memcmp(buf, "AAAAABAAHAAABorAAD", 18) == 0, 7);
    riddef zero;
    memset(&zero, 0, sizeof zero);
    upig2ec(&zero, buf);
    SI_CHECK(memcmp(buf, "AAAAAAAAAAAAAAAAAA", 18) == 0, 8);
    return 0;
  }));
}

TEST_F(UpiBequeathed, TheCorruptionMessageNamesItsFourValuesInTheCallersBuffer) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(kpudex(a.h) == 1058, 1);
    SI_CHECK(kpucer(a.h) == 1041, 2);
    lxhnd lang;
    SI_CHECK(upiinl(a.h, nullptr, nullptr, nullptr, &lang) == 0, 3);
    hstex1 *e = ext(a.h);
    e->hx1acvl = 0xab;
    e->hx1crvl = 0x12;
    e->hx1addr = reinterpret_cast<void *>(0xfeed);
    e->hx1typ = 7;
    char buf[200];
    a.h->hstebuf = reinterpret_cast<uint8_t *>(buf);
    a.h->hstebfs = sizeof buf;
    SI_CHECK(kpucer(a.h) == 1043 && a.h->hstoer.oerrcd == 1043, 4);
    const std::string text(buf, a.h->hstebfl);
    SI_CHECK(text.rfind("ZEL-01043: ", 0) == 0, 5);
    for (const char *v : {"ab", "12", "feed"}) SI_CHECK(text.find(v) != std::string::npos, 6);
    // The message call returns that text.
    char out[200];
    SI_CHECK(upigml(a.h, out, sizeof out) == static_cast<int32_t>(text.size()) && text == out, 7);
    SI_CHECK(kpudex(a.h) == 0 && a.h->hsteun.hstext == nullptr && a.h->hsttti == nullptr, 8);
    return 0;
  }));
}

TEST_F(UpiBequeathed, AnAreaStillPointingAtAnOldExtensionIsRefusedBeforeConnecting) {
  EXPECT_EQ(0, in_child(*home, [] {
    setenv("TUMBIX_STANDIN", "--level 3", 1);
    Hda a;
    // Detached and not cleared: the pointer is left, the extension bit not.
    a.h->hsteun.hstext = reinterpret_cast<hstex1 *>(a.bytes + 256);
    SI_CHECK(upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 1041, 1);
    SI_CHECK(upiico(a.h) == 0, 2);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({}), home->calls());
}

// ---------------------------------------------------------------------------
// Logons over bequeathed servers.

TEST_F(UpiBequeathed, LogonAndLogoffAtLevel3) {
  EXPECT_EQ(0, in_child(*home, [] {
    setenv("TUMBIX_STANDIN", "--level 3", 1);
    Hda a;
    SI_CHECK(upilog(a.h, "scott/tiger", -1, nullptr, 0, nullptr, 0, 0, 0) == 0, 1);
    SI_CHECK((a.h->hstflg & 0x23u) == 0x23u && a.h->hstpro == 3, 2);
    SI_CHECK((ext(a.h)->hx1flg & 0x1) != 0 && ext(a.h)->hx1svvsn == 81000, 3);
    // The logoff detaches what the logon attached.
    SI_CHECK(upilof(a.h) == 0, 4);
    SI_CHECK(upiico(a.h) == 0 && a.h->hstflg == 0, 5);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 9}), home->calls());
}

struct LogonCase {
  const char *name;
  const char *switches;
  const char *encrypt;  // ZEL_ENCRYPT_LOGIN, null: unset
  const char *user;
  const char *password;
  int32_t result;
  std::vector<int> calls;
};

const LogonCase kLogons[] = {
    {"user slash: one plain logon", "--level 3", nullptr, "/", nullptr, 1017, {58}},
    {"phase 1 answered 60 three times", "--level 3 --answer 82:60", nullptr, "scott", "tiger", 60,
     {82, 82, 82}},
    // A refused password is not sent again in clear.
    {"wrong password", "--level 3", nullptr, "scott", "lion", 1017, {82, 81}},
    // A server without the encrypted exchange gets the plain logon...
    {"server lacks phase 1", "--level 3 --answer 82:1010", nullptr, "scott", "tiger", 0,
     {82, 58, 59}},
    // ...unless the setting forbids a password in clear.
    {"server lacks phase 1, encryption required", "--level 3 --answer 82:1010", "TRUE", "scott",
     "tiger", 1010, {82}},
    // Any other failure of phase 1 ends the logon.
    {"phase 1 fails otherwise", "--level 3 --answer 82:1031", nullptr, "scott", "tiger", 1031,
     {82}},
    {"user without password", "--level 3", nullptr, "scott", nullptr, 1017, {}},
};

TEST_F(UpiBequeathed, LogonOutcomes) {
  for (const LogonCase &lc : kLogons) {
    SCOPED_TRACE(lc.name);
    home->clear_calls();
    EXPECT_EQ(0, in_child(*home, [&] {
      setenv("TUMBIX_STANDIN", lc.switches, 1);
      if (lc.encrypt != nullptr) setenv("ZEL_ENCRYPT_LOGIN", lc.encrypt, 1);
      else unsetenv("ZEL_ENCRYPT_LOGIN");
      Hda a;
      const int32_t r = upilog(a.h, lc.user, -1, lc.password, lc.password ? -1 : 0, nullptr, 0, 0, 0);
      SI_CHECK(r == lc.result, 10 + (r % 100));
      // A failed logon detaches the connection it attached.
      SI_CHECK(r == 0 || (upiico(a.h) == 0 && a.h->hstoer.oerrcd == r), 2);
      if (r == 0) SI_CHECK(upilof(a.h) == 0, 3);
      return 0;
    }));
    std::vector<int> want = lc.calls;
    if (lc.result == 0) want.push_back(9);
    EXPECT_EQ(want, home->calls());
  }
}

TEST_F(UpiBequeathed, InvalidModesAreRefused) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0, 6) == 24300, 1);
    SI_CHECK(upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0, 16) == 24300, 2);
    SI_CHECK(upiico(a.h) == 0, 3);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({}), home->calls());
}

TEST_F(UpiBequeathed, TheSessionCallLearnsTheVersionAfter1010) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(attach_bequeathed(a.h, "--level 3 --answer 84:1010") == 0, 1);
    SI_CHECK(upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 0, 2);
    // As if the logon had not learnt it.
    ext(a.h)->hx1flg = static_cast<uint16_t>(ext(a.h)->hx1flg & ~0x1u);
    ext(a.h)->hx1svvsn = 0;
    sesdef s{};
    SI_CHECK(upisid(a.h, &s) == 0, 3);
    SI_CHECK(s.sesidx == 17 && s.sesser == 4242, 4);
    SI_CHECK((ext(a.h)->hx1flg & 0x1) != 0 && ext(a.h)->hx1svvsn == 81000, 5);
    // Known now, and older than the newer code: the older code directly.
    SI_CHECK(upisid(a.h, &s) == 0, 6);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 84, 59, 69, 69}), home->calls());
}

TEST_F(UpiBequeathed, ALevel4LogonWithALanguageFailsItsLanguageStepAndLogsOff) {
  EXPECT_EQ(0, in_child(*home, [] {
    // The server refuses the ALTER SESSION of the language step.
    setenv("TUMBIX_STANDIN", "--level 4 --answer 39:2248", 1);
    setenv("NLS_LANG", "AMERICAN_AMERICA.US7ASCII", 1);
    Hda a;
    // Its cursor opens, the statement goes as a parse and execute, the
    // cursor closes, and the failure logs off and detaches.
    SI_CHECK(upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 2248, 1);
    SI_CHECK(upiico(a.h) == 0, 2);
    // Lenient logon flags carry on without the language step.
    SI_CHECK(upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0x08, 0) == 0, 3);
    // The statement came from the language handle; this server's version
    // is of the older numbering, so it names no calendar.
    const std::string text = ext(a.h)->hx1nblk.hstnbsav.hnblon.hstnbstat;
    SI_CHECK(text == "alter session set nls_language= 'AMERICAN' nls_territory= 'AMERICA' "
                     "nls_currency= '$' nls_iso_currency= 'AMERICA' nls_numeric_characters= '.,' "
                     "nls_date_format= 'DD-MON-YY' nls_date_language= 'AMERICAN' nls_sort= 'BINARY'",
             4);
    SI_CHECK(upilof(a.h) == 0, 5);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 39, 8, 9, 82, 81, 59, 2, 39, 8, 9}), home->calls());
}

TEST_F(UpiBequeathed, TheServerTakesTheLanguageStepsStatement) {
  EXPECT_EQ(0, in_child(*home, [] {
    // The server's database takes the session settings (they change
    // nothing it answers): the logon succeeds with its language step, and
    // the session goes on.
    setenv("TUMBIX_STANDIN", "--level 4", 1);
    setenv("NLS_LANG", "AMERICAN_AMERICA.US7ASCII", 1);
    Hda a;
    SI_CHECK(upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 0, 1);
    SI_CHECK(a.h->hstoer.oerrcd == 0, 2);
    SI_CHECK(upilof(a.h) == 0, 3);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 39, 8, 9}), home->calls());
}

// Whether or not the server asks the client to keep conversion on, a
// client of a single-byte set and one of the server's own set log on with
// their language step: the user name and the statement reach the server
// as the client gave them.
TEST_F(UpiBequeathed, LogonsWithALanguageWhetherOrNotTheServerKeepsConversion) {
  struct Case {
    const char *lang;
    const char *switches;
  } cases[] = {
      {"AMERICAN_AMERICA.US7ASCII", "--level 4 --keep-conversion on"},
      {"AMERICAN_AMERICA.US7ASCII", "--level 4 --keep-conversion off"},
      {"AMERICAN_AMERICA.UTF8", "--level 4 --keep-conversion off"},
      {"AMERICAN_AMERICA.UTF8", "--level 4 --keep-conversion on"},
      {"AMERICAN_AMERICA.WE8ISO8859P1", "--level 4 --keep-conversion on"},
  };
  for (const Case &c : cases) {
    const std::string label = std::string(c.lang) + " " + c.switches;
    home->clear_calls();
    EXPECT_EQ(0, in_child(*home, [&] {
      setenv("TUMBIX_STANDIN", c.switches, 1);
      setenv("NLS_LANG", c.lang, 1);
      Hda a;
      SI_CHECK(upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 0, 1);
      SI_CHECK(a.h->hstoer.oerrcd == 0, 2);
      SI_CHECK(upilof(a.h) == 0, 3);
      return 0;
    })) << label;
    EXPECT_EQ(std::vector<int>({82, 81, 59, 2, 39, 8, 9}), home->calls()) << label;
  }
}

TEST_F(UpiBequeathed, SessionOperationsAndTheirChecks) {
  EXPECT_EQ(0, in_child(*home, [] {
    setenv("TUMBIX_STANDIN", "--level 4", 1);
    unsetenv("NLS_LANG");
    Hda a;
    sesdef none{0, 0};
    uint32_t out = 0;
    // Not connected yet, then an index of 0.
    SI_CHECK(upisid(a.h, &none) == 3114, 1);
    SI_CHECK(upilog(a.h, "scott", -1, "tiger", -1, nullptr, 0, 0, 0) == 0 && a.h->hstpro == 4, 2);
    SI_CHECK(upissw(a.h, &none, 0, nullptr, 0, &out) == 22 && a.h->hstoer.oerrcd == 22, 3);
    const sesdef s{17, 4242};
    SI_CHECK(upissw(a.h, &s, 0, nullptr, 0, &out) == 0, 4);
    SI_CHECK(ext(a.h)->hx1ses.sesidx == 17 && ext(a.h)->hx1ses.sesser == 4242, 5);
    sesdef got{};
    SI_CHECK(upisid(a.h, &got) == 0 && got.sesidx == 17 && got.sesser == 4242, 6);
    // The server's version is of the older numbering: the flag says 1.
    uint32_t flag = 0;
    SI_CHECK(upisdl(a.h, &s, nullptr, 0, 0, &flag) == 0 && flag == 1, 7);
    flag = 0;
    SI_CHECK(upisdt(a.h, 0, 0, &flag) == 0 && flag == 0, 8);
    SI_CHECK(upilof(a.h) == 0, 9);
    return 0;
  }));
  // Session calls go with the older code once the version is known.
  EXPECT_EQ(std::vector<int>({82, 81, 59, 69, 69, 69, 69, 9}), home->calls());
}

TEST_F(UpiBequeathed, TheSmallCallsReachTheServer) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    // Without a host extension they are refused before any call.
    SI_CHECK(upisfe(a.h, 1, 1, 2) == 1041 && upirst(a.h) == 1041, 1);
    SI_CHECK(attach_bequeathed(a.h, "--level 3") == 0, 2);
    // The stand-in refuses the cursor calls without a logon and does not
    // know the last.
    SI_CHECK(upicco(a.h, 5) == 1012, 3);
    SI_CHECK(upisfe(a.h, 5, 1, 2) == 1012, 4);
    SI_CHECK(upicui(a.h, 3, "ann", -1) == 1010, 5);
    // Nothing pending: no round trip.
    SI_CHECK(upirst(a.h) == 0, 6);
    int fd = -1;
    SI_CHECK(upignfd(a.h, &fd) == 0 && fd >= 0, 7);
    a.h->hstoer.oerflg = 0x12;
    SI_CHECK(upifat(a.h) == 0x02, 8);
    SI_CHECK(upidhs(a.h) == 0, 9);
    SI_CHECK(upignfd(a.h, &fd) == 3114, 10);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({20, 16, 33}), home->calls());
}

// ---------------------------------------------------------------------------
// Through the listener: the connect string inside the user text.

class UpiListener : public StandinSuite {
 protected:
  static void SetUpTestSuite() { start({"--level", "3"}); }
};

TEST_F(UpiListener, TheUserTextCarriesPasswordAndService) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(upilog(a.h, "scott/tiger@standin", -1, nullptr, 0, nullptr, 0, 0, 0) == 0, 1);
    SI_CHECK((a.h->hstflg & 0x22u) == 0x22u, 2);
    SI_CHECK(upilof(a.h) == 0 && upiico(a.h) == 0, 3);
    return 0;
  }));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 9}), home->calls());
}

TEST(UpiUserText, TheConnectStringFollowsTheFirstAt) {
  struct {
    const char *text;
    int32_t userl;
    const char *conn;
  } cases[] = {
      {"scott/tiger@standin", 11, "standin"},
      {"scott@a@b", 5, "a@b"},
      {"scott@", 6, ""},
      {"scott", 5, ""},
      {"@svc", 0, "svc"},
  };
  for (const auto &c : cases) {
    int32_t len = static_cast<int32_t>(strlen(c.text));
    const char *conn = nullptr;
    int32_t connl = -1;
    upiehn(c.text, &len, nullptr, nullptr, &conn, &connl);
    EXPECT_EQ(c.userl, len) << c.text;
    EXPECT_EQ(std::string(c.conn), conn != nullptr ? std::string(conn, static_cast<size_t>(connl)) : "")
        << c.text;
  }
}

// ---------------------------------------------------------------------------
// A slow listener: non-blocking connects and logons.

class UpiSlowListener : public StandinSuite {
 protected:
  // The servers answer every call late too, so a non-blocking logon finds
  // each of its phases pending however loaded the machine is.
  static void SetUpTestSuite() { start({"--level", "3", "--slow", "300"}, "--level 3 --slow 300"); }
};

TEST_F(UpiSlowListener, ANonBlockingConnectIsPendingUntilItCompletes) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    SI_CHECK(upiahm(a.h, "standin", 7, 1) == 3123, 1);
    SI_CHECK(ext(a.h) != nullptr && ext(a.h)->hx1nblk.hstnbfc == 99, 2);
    // Another call meanwhile is refused and leaves the connect pending.
    SI_CHECK(upirtr(a.h, 59, nullptr) == 3127 && ext(a.h)->hx1nblk.hstnbfc == 99, 3);
    const double until = now_s() + 10;
    int32_t r = 3123;
    while (r == 3123 && now_s() < until) {
      nap_ms(10);
      r = upiahm(a.h, "standin", 7, 1);
    }
    SI_CHECK(r == 0 && upiico(a.h) == 1, 4);
    SI_CHECK(upinblt(a.h) == 1, 5);
    upinblc(a.h);
    SI_CHECK(upinblt(a.h) == 0, 6);
    SI_CHECK(upinbls(a.h) == 0 && upinblt(a.h) == 1, 7);
    SI_CHECK(upidhs(a.h) == 0, 8);
    // The mode switches need a connected host.
    SI_CHECK(upinbls(a.h) == 3114, 9);
    return 0;
  }));
}

TEST_F(UpiSlowListener, ANonBlockingLogonResumesStepByStep) {
  EXPECT_EQ(0, in_child(*home, [] {
    Hda a;
    const double until = now_s() + 20;
    int32_t r = 3123;
    int pending = 0;
    bool saw_phase = false;
    while (r == 3123 && now_s() < until) {
      r = upilog(a.h, "scott", -1, "tiger", -1, "standin", -1, 0, 1);
      if (r == 3123) {
        ++pending;
        if (upiico(a.h) == 1 && ext(a.h)->hx1nblk.hstnbstate >= 1 &&
            ext(a.h)->hx1nblk.hstnbstate <= 2)
          saw_phase = true;
        nap_ms(10);
      }
    }
    SI_CHECK(r == 0, 1);
    SI_CHECK(pending >= 2 && saw_phase, 2);
    SI_CHECK((a.h->hstflg & 0x20u) != 0, 3);
    SI_CHECK(upilof(a.h) == 0, 4);
    return 0;
  }, 60));
  EXPECT_EQ(std::vector<int>({82, 81, 59, 9}), home->calls());
}

}  // namespace
}  // namespace standintest
