// Long values and instance information against the stand-in over an
// in-memory link, its server in a thread of its own on a database file of
// the test: a long bind given piece by piece reaches SQLite whole, a long
// column comes back in the pieces the client asks for (code 72 at level 4,
// code 26 at level 3) and whole in one fetch, hostile piece calls fail
// while the server goes on, and code 116 names the instance the server
// was started as.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "standin/standin.h"
#include "standin/standin_cursors.h"
#include "standin/standin_long.h"
#include "standin_link.h"
#include "standin_pieces.h"
#include "standin_sql.h"
#include "support/temp_dir.h"
#include "ttcpeer/ttcpeer.h"

using namespace standinsql;
using namespace standinpieces;
using standinlink::LinkServer;

namespace {

// A query of the table fetched one row at a time, its first column
// defined: the cursor then stands on the row.
int32_t FetchFirst(ttcpeer_client *c, int32_t cur, const char *text, Stmt &q) {
  q.define(2, 22);
  return All(c, cur, text, q, EXECUTE | FETCH, 1);
}

constexpr int kPieceLevels[] = {3, 4};

}  // namespace

TEST(StandinLong, ALongBindGivenInPiecesComesBackInPiecesAndWhole) {
  for (int level : kPieceLevels) {
    SCOPED_TRACE(level);
    LinkServer s(level);
    ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
    int32_t cur = 0;
    ASSERT_EQ(0, Open(s.c(), &cur));
    ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE doc(id NUMBER, body LONG RAW, note LONG)")) << ErrorText(s.c());
    // The raw value in four pieces (the bind's description allows 5000
    // bytes, so it is the statement's long bind and goes last).
    const std::string body = Pattern(2900, false);
    const std::vector<std::string> pieces = {body.substr(0, 1000), body.substr(1000, 255), body.substr(1255, 1),
                                             body.substr(1256)};
    int asked = 0;
    {
      Stmt ins;
      ins.bind(2, Num7());
      ins.bind(8, Pattern(700, true));
      EXPECT_EQ(0, PieceInsert(s.c(), cur, "INSERT INTO doc(id, note, body) VALUES(:1, :2, :3)", ins, 24, 5000,
                               pieces, &asked))
          << ErrorText(s.c());
    }
    EXPECT_EQ(4, asked);
    EXPECT_EQ(1u, s.c()->hst.hstoer.oercnt);

    // In pieces of 1000 bytes from the current row: three full pieces and
    // a short one end the value.
    Stmt q;
    ASSERT_EQ(0, FetchFirst(s.c(), cur, "SELECT id, body, note FROM doc", q)) << ErrorText(s.c());
    EXPECT_EQ(Num7(), q.got(0));
    int n = 0;
    EXPECT_EQ(body, Whole(s.c(), cur, 2, 24, 1000, &n));
    EXPECT_EQ(3, n);
    EXPECT_EQ(Pattern(700, true), Whole(s.c(), cur, 3, 8, 256));
    // A piece from an offset of its own; past the end an empty piece.
    Got g = Piece(s.c(), cur, 2, 1254, 24, 3);
    ASSERT_EQ(0, g.error) << ErrorText(s.c());
    EXPECT_EQ(body.substr(1254, 3), g.bytes);
    EXPECT_EQ(0, g.ind);
    g = Piece(s.c(), cur, 3, 5000, 8, 10);
    ASSERT_EQ(0, g.error);
    EXPECT_EQ("", g.bytes);

    // The whole value in one fetch, in the long form on the wire.
    Stmt all;
    all.define(24, 4000);
    EXPECT_EQ(STANDIN_E_NODATA, All(s.c(), cur, "SELECT body FROM doc", all, EXECUTE | FETCH, 2));
    EXPECT_EQ(body, all.got(0));
  }
}

TEST(StandinLong, ANullLongColumnComesBackAsANullPiece) {
  LinkServer s(4);
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  int32_t cur = 0;
  ASSERT_EQ(0, Open(s.c(), &cur));
  ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE n(id NUMBER, note LONG)"));
  ASSERT_EQ(0, Exec(s.c(), cur, "INSERT INTO n VALUES(1, NULL)"));
  Stmt q;
  ASSERT_EQ(0, FetchFirst(s.c(), cur, "SELECT id, note FROM n", q)) << ErrorText(s.c());
  const Got g = Piece(s.c(), cur, 2, 0, 8, 16);
  ASSERT_EQ(0, g.error) << ErrorText(s.c());
  EXPECT_EQ(-1, g.ind);
  EXPECT_EQ("", g.bytes);
}

TEST(StandinLong, HostilePieceCallsFailAndTheServerGoesOn) {
  for (int level : kPieceLevels) {
    SCOPED_TRACE(level);
    LinkServer s(level);
    ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
    int32_t cur = 0, other = 0;
    ASSERT_EQ(0, Open(s.c(), &cur));
    ASSERT_EQ(0, Open(s.c(), &other));
    ASSERT_EQ(0, Exec(s.c(), cur, "CREATE TABLE h(id NUMBER, note LONG)"));
    ASSERT_EQ(0, Exec(s.c(), cur, "INSERT INTO h VALUES(1, 'one')"));
    struct Case {
      const char *what;
      std::function<Got()> call;
      int32_t error;
    } cases[] = {
        {"an unknown cursor", [&] { return Piece(s.c(), 99, 2, 0, 8, 10); }, STANDIN_E_CURSOR},
        {"a cursor without a statement", [&] { return Piece(s.c(), other, 2, 0, 8, 10); }, STANDIN_E_NOTPARSED},
        {"a query not yet fetched",
         [&] {
           Stmt q;
           All(s.c(), other, "SELECT id, note FROM h", q, EXECUTE);
           return Piece(s.c(), other, 2, 0, 8, 10);
         },
         STANDIN_E_SEQUENCE},
        {"a position beyond the select list", [&] { return Piece(s.c(), cur, 3, 0, 8, 10); }, STANDIN_E_DESCRIBE},
        {"a type no piece is given in", [&] { return Piece(s.c(), cur, 2, 0, 2, 22); }, STANDIN_E_TYPE},
        {"an access descriptor shorter than its flags",
         [&] { return Piece(s.c(), cur, 2, 0, 8, 10, {UAC_IND | UAC_ALN | UAC_RCP, 16}); }, STANDIN_E_COUNT},
        {"a table of values in a piece",
         [&] { return Piece(s.c(), cur, 2, 0, 8, 10, {UAC_ARRAY | UAC_ALN, UAC_SIZE}); }, STANDIN_E_COUNT},
        {"an access descriptor longer than one",
         [&] { return Piece(s.c(), cur, 2, 0, 8, 10, {UAC_ALN, STANDIN_MAX_ACCESS + 4}); }, STANDIN_E_COUNT},
        {"a row after the last",
         [&] {
           Stmt q;
           q.define(2, 22);
           All(s.c(), other, "SELECT id FROM h", q, EXECUTE | FETCH, 5);
           return Piece(s.c(), other, 1, 0, 8, 10);
         },
         STANDIN_E_SEQUENCE},
    };
    for (const Case &k : cases) {
      SCOPED_TRACE(k.what);
      Stmt q;
      ASSERT_EQ(0, FetchFirst(s.c(), cur, "SELECT id, note FROM h", q)) << ErrorText(s.c());
      EXPECT_EQ(k.error, k.call().error) << ErrorText(s.c());
      // The next piece is served.
      const Got g = Piece(s.c(), cur, 2, 0, 8, 10);
      EXPECT_EQ(0, g.error) << ErrorText(s.c());
      EXPECT_EQ("one", g.bytes);
    }
  }
}

TEST(StandinLong, TheOtherUsesOfTheLongFetchRecordAreRefused) {
  LinkServer s(4);
  ASSERT_EQ(0, ttcpeer_client_logon(s.c(), "scott", "tiger"));
  alldef a;
  memset(&a, 0, sizeof a);
  a.allopt = 4;
  a.allcsr = 1;
  EXPECT_EQ(STANDIN_E_COUNT, ttcpeer_client_call(s.c(), 72, &a, nullptr));
  // Without a database the server has no rows to give pieces of.
  LinkServer bare(4, {}, false);
  ASSERT_EQ(0, ttcpeer_client_logon(bare.c(), "scott", "tiger"));
  EXPECT_EQ(STANDIN_E_TYPE, Piece(bare.c(), 1, 1, 0, 8, 10).error);
}

namespace {

// The instance information of a server started with the switches.
struct Instance {
  int32_t error = -1;
  uint32_t num = 0, std = 0, stt = 0, un1 = 9;
  std::string text;
};

Instance AskInstance(ttcpeer_client *c, uint32_t serial = 0) {
  Instance i;
  char text[4096] = {};
  uint16_t textl = 0;
  fgidef g{&i.num, text, sizeof text, &textl, &i.std, &i.stt, &i.un1, serial, 0};
  i.error = ttcpeer_client_call(c, 116, &g, nullptr);
  i.text.assign(text, textl);
  return i;
}

Instance InstanceOf(const std::vector<std::string> &words, uint32_t serial = 0) {
  LinkServer s(4, words, false);
  if (ttcpeer_client_logon(s.c(), "scott", "tiger") != 0) return Instance{};
  return AskInstance(s.c(), serial);
}

}  // namespace

TEST(StandinInstance, TheWordsNameTheInstanceTheServerWasStartedAs) {
  const Instance a = InstanceOf({"--instance", "alpha"});
  ASSERT_EQ(0, a.error);
  EXPECT_EQ("alpha,17,4242", a.text);
  EXPECT_NE(0u, a.num);
  EXPECT_EQ(0u, a.un1);
  // Started again under the same name (and asked about another serial):
  // the same instance. Another name: another instance, all three words.
  const Instance again = InstanceOf({"--instance=alpha"}, 4242);
  EXPECT_EQ(a.num, again.num);
  EXPECT_EQ(a.std, again.std);
  EXPECT_EQ(a.stt, again.stt);
  const Instance b = InstanceOf({"--instance", "beta"});
  ASSERT_EQ(0, b.error);
  EXPECT_EQ("beta,17,4242", b.text);
  EXPECT_TRUE(a.std != b.std && a.stt != b.stt);
  // Without the switch the service names the instance.
  EXPECT_EQ("SVC,17,4242", InstanceOf({"--service", "SVC"}).text);
  // Before the logon there is no session to tell about.
  LinkServer s(4, {}, false);
  EXPECT_EQ(1012, AskInstance(s.c()).error);
}

TEST(StandinInstance, AnInstanceNameIsAPlainWord) {
  for (const char *bad : {"", "a b", "x;y", "../etc", "\xC3\xA9"}) {
    SCOPED_TRACE(bad);
    standin_switches sw;
    std::string which;
    EXPECT_FALSE(standin_parse({"--instance", bad}, &sw, &which));
  }
  standin_switches sw;
  std::string which;
  EXPECT_FALSE(standin_parse({"--instance", std::string(65, 'a')}, &sw, &which));
  EXPECT_TRUE(standin_parse({"--instance", "db-1.site_A"}, &sw, &which));
  EXPECT_EQ("db-1.site_A", sw.instance);
}
