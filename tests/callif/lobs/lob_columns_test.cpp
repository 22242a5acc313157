// LOB columns through the handle interface against the stand-in server: a
// BLOB, CLOB or NCLOB column is described as a LOB, a locator define takes
// the locator of each row's value, and the LOB calls on that locator read
// the value and write it back into its row, where a commit keeps it for
// the next statement. At both protocol levels (at level 5 the rows beyond
// the first come through the prefetch buffer). Every client runs in a child
// process under an alarm.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "callif/defines/defines.h"
#include "callif/fetch/fetch.h"
#include "callif/handles/handles.h"
#include "callif/lobs/lob_calls.h"
#include "callif/lobs/lob_transfer.h"
#include "callif/standin_session.h"
#include "callif/transactions/transactions.h"

namespace lobcolumns {
namespace {

using callif::gh;
using callif::prepare;
using callif::StandinSession;
using standintest::in_child;
using standintest::StandinSuite;

using LobColumns = StandinSuite;

// The whole value behind a locator, read in one call: "<error>" when the
// read fails.
std::string read_all(StandinSession &s, kollloc *loc, uint8_t csfrm = 0) {
  char buf[256];
  uint32_t amount = sizeof buf;
  if (kpulfrd(s.svc, s.e.err, loc, &amount, 1, buf, sizeof buf, nullptr, nullptr, 0, csfrm) != 0) return "<error>";
  return std::string(buf, amount);
}

// Writes text at offset: 0 when all of it went.
int32_t write_at(StandinSession &s, kollloc *loc, const std::string &text, uint32_t offset) {
  uint32_t amount = static_cast<uint32_t>(text.size());
  std::string b = text;
  const int32_t r = kpulfwr(s.svc, s.e.err, loc, &amount, offset, b.data(), static_cast<uint32_t>(b.size()),
                            KPUL_ONE_PIECE, nullptr, nullptr, 0, 0);
  return r != 0 ? r : amount == text.size() ? 0 : -100;
}

// The CLOB locator of the query's first row: a new descriptor in *clob, the
// query's first column defined into it on the session's statement, which
// runs it (later fetches fill the same descriptor, so *clob must outlive
// them); null when a step fails.
kollloc *first_clob(StandinSession &s, const char *query, void **clob) {
  kpdDfn *d = nullptr;
  if (kpugdesc(gh(s.e.env), clob, KPU_DTYPE_LOB, 0, nullptr) != 0 || prepare(s.stm, s.e.err, query) != 0 ||
      kpudfn(s.stm, &d, s.e.err, 1, clob, 0, 112, nullptr, nullptr, nullptr, 0) != 0 ||
      kpuexec(s.svc, s.stm, s.e.err, 1, 0, nullptr, nullptr, 0) != 0)
    return nullptr;
  return static_cast<kollloc *>(*clob);
}

// The statement text with the table's name in place of "lc".
std::string named(const char *sql, const std::string &table) {
  std::string s = sql;
  const size_t at = s.find(" lc");
  return at == std::string::npos ? s : s.replace(at + 1, 2, table);
}

int body(const char *level, int lvl) {
  StandinSession session(level);
  const std::string t = "lc" + std::to_string(lvl);
  if (const int rc = session.open(lvl, named("CREATE TABLE lc(id NUMBER, b BLOB, c CLOB, n NCLOB)", t).c_str());
      rc != 0)
    return rc;
  auto &[e, svc, stm] = session;
  SI_CHECK(session.run(named("INSERT INTO lc VALUES (1, x'000102', 'hello', 'nat')", t).c_str()) == 0, 5);
  SI_CHECK(session.run(named("INSERT INTO lc VALUES (2, x'FF', NULL, NULL)", t).c_str()) == 0, 6);
  SI_CHECK(session.run(named("INSERT INTO lc VALUES (3, x'EEEE', 'three', NULL)", t).c_str()) == 0, 7);
  // One locator of each kind a row.
  void *blob = nullptr;
  void *clob = nullptr;
  SI_CHECK(kpugdesc(gh(e.env), &blob, KPU_DTYPE_LOB, 0, nullptr) == 0, 8);
  SI_CHECK(kpugdesc(gh(e.env), &clob, KPU_DTYPE_LOB, 0, nullptr) == 0, 9);
  int16_t bind = 0;
  int16_t cind = 0;
  SI_CHECK(prepare(stm, e.err, named("SELECT b, c FROM lc ORDER BY id", t).c_str()) == 0, 10);
  stm->TopRowCountPreFch_kpdStm = 3;
  kpdDfn *d1 = nullptr;
  kpdDfn *d2 = nullptr;
  SI_CHECK(kpudfn(stm, &d1, e.err, 1, &blob, 0, 113, &bind, nullptr, nullptr, 0) == 0, 11);
  SI_CHECK(kpudfn(stm, &d2, e.err, 2, &clob, 0, 112, &cind, nullptr, nullptr, 0) == 0, 12);
  if (const int32_t r = kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0); r != 0) {
    fprintf(stderr, "execute %d: %d\n", r, e.error());
    return 13;
  }
  auto *b = static_cast<kollloc *>(blob);
  auto *c = static_cast<kollloc *>(clob);
  SI_CHECK(bind == 0 && cind == 0, 14);
  // The BLOB's value, then written at its end.
  uint32_t length = 0;
  SI_CHECK(kpulfln(svc, e.err, b, &length) == 0 && length == 3, 15);
  SI_CHECK(read_all(session, b) == std::string("\0\1\2", 3), 16);
  SI_CHECK(write_at(session, b, "XYZ", 4) == 0, 17);
  SI_CHECK(kpulfln(svc, e.err, b, &length) == 0 && length == 6, 18);
  // The CLOB's: written, then trimmed.
  SI_CHECK(read_all(session, c) == "hello", 19);
  SI_CHECK(write_at(session, c, " world", 6) == 0, 20);
  SI_CHECK(kpulftr(svc, e.err, c, 8) == 0, 21);
  SI_CHECK(read_all(session, c) == "hello wo", 22);
  // The next rows: row 2's null CLOB has a null locator; row 3's LOBs are
  // their own.
  SI_CHECK(kpufch(stm, e.err, 1, 0, 0) == 0, 23);
  SI_CHECK(bind == 0 && cind == -1, 24);
  SI_CHECK(read_all(session, b) == "\xFF", 25);
  SI_CHECK(kpufch(stm, e.err, 1, 0, 0) == 0, 26);
  SI_CHECK(bind == 0 && cind == 0, 27);
  SI_CHECK(read_all(session, c) == "three", 28);
  SI_CHECK(kpulfap(svc, e.err, c, c) == 0, 29);
  if (kputxcmt(svc, e.err, 0) != 0) { fprintf(stderr, "commit: %d\n", e.error()); return 30; }
  // A new statement sees the committed values, as plain text of SQL.
  kpdStm *again = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  const std::string plain = named("SELECT hex(b), c || '' FROM lc WHERE id IN (1, 3) ORDER BY id", t);
  SI_CHECK(prepare(again, e.err, plain.c_str()) == 0, 31);
  char hex[2][16] = {};
  char text[2][16] = {};
  uint16_t hexlen[2] = {};
  uint16_t textlen[2] = {};
  kpdDfn *r1 = nullptr;
  kpdDfn *r2 = nullptr;
  SI_CHECK(kpudfn(again, &r1, e.err, 1, hex, 16, 1, nullptr, hexlen, nullptr, 0) == 0, 32);
  SI_CHECK(kpudfn(again, &r2, e.err, 2, text, 16, 1, nullptr, textlen, nullptr, 0) == 0, 33);
  SI_CHECK(kpuexec(svc, again, e.err, 2, 0, nullptr, nullptr, 0) == 0, 34);
  SI_CHECK(std::string(hex[0], hexlen[0]) == "00010258595A", 35);
  SI_CHECK(std::string(text[0], textlen[0]) == "hello wo", 36);
  SI_CHECK(std::string(text[1], textlen[1]) == "threethree", 37);
  // And through a locator of the new statement.
  kpdStm *third = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  SI_CHECK(prepare(third, e.err, named("SELECT n FROM lc WHERE id = 1", t).c_str()) == 0, 38);
  void *nclob = nullptr;
  SI_CHECK(kpugdesc(gh(e.env), &nclob, KPU_DTYPE_LOB, 0, nullptr) == 0, 39);
  kpdDfn *n1 = nullptr;
  SI_CHECK(kpudfn(third, &n1, e.err, 1, &nclob, 0, 112, nullptr, nullptr, nullptr, 0) == 0, 40);
  SI_CHECK(kpuexec(svc, third, e.err, 1, 0, nullptr, nullptr, 0) == 0, 41);
  uint8_t form = 0;
  SI_CHECK(kpulgform(e.env, e.err, static_cast<kollloc *>(nclob), &form) == 0 && form == 2, 42);
  SI_CHECK(kpulfln(svc, e.err, static_cast<kollloc *>(nclob), &length) == 0 && length == 3, 43);
  // A write that is rolled back leaves the committed value.
  SI_CHECK(prepare(third, e.err, named("SELECT b FROM lc WHERE id = 2", t).c_str()) == 0, 44);
  SI_CHECK(kpudfn(third, &n1, e.err, 1, &blob, 0, 113, nullptr, nullptr, nullptr, 0) == 0, 45);
  SI_CHECK(kpuexec(svc, third, e.err, 1, 0, nullptr, nullptr, 0) == 0, 46);
  SI_CHECK(write_at(session, b, "more", 2) == 0, 47);
  SI_CHECK(kpulfln(svc, e.err, b, &length) == 0 && length == 5, 48);
  SI_CHECK(kputxabt(svc, e.err) == 0, 49);
  SI_CHECK(kpulfln(svc, e.err, b, &length) == 0 && length == 1, 50);
  SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 51);
  return 0;
}

TEST_F(LobColumns, AFetchedLocatorReadsAndWritesItsRowsValue) {
  const struct {
    const char *level;
    int lvl;
  } cases[] = {{"--level 4", 4}, {"--level 5", 5}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.level);
    const char *level = k.level;
    const int lvl = k.lvl;
    EXPECT_EQ(0, in_child(*home, [level, lvl] { return body(level, lvl); }));
  }
}

// A query whose rows are not rows of its table (DISTINCT) hands out a
// locator of a copy of the value: it reads the value, and what is written
// through it stays with the copy.
TEST_F(LobColumns, ALocatorOfARowlessQueryIsACopy) {
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 4");
              if (const int rc = session.open(4, "CREATE TABLE lcd(id NUMBER, c CLOB)"); rc != 0) return rc;
              auto &[e, svc, stm] = session;
              SI_CHECK(session.run("INSERT INTO lcd VALUES (1, 'kept')") == 0, 5);
              void *clob = nullptr;
              kollloc *c = first_clob(session, "SELECT DISTINCT c FROM lcd", &clob);
              SI_CHECK(c != nullptr, 6);
              SI_CHECK(read_all(session, c) == "kept", 10);
              SI_CHECK(write_at(session, c, "KEPT!", 1) == 0, 11);
              SI_CHECK(read_all(session, c) == "KEPT!", 12);
              char text[16] = {};
              uint16_t len = 0;
              kpdDfn *d = nullptr;
              SI_CHECK(prepare(stm, e.err, "SELECT c || '' FROM lcd") == 0, 13);
              SI_CHECK(kpudfn(stm, &d, e.err, 1, text, 16, 1, nullptr, &len, nullptr, 0) == 0, 14);
              SI_CHECK(kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) == 0, 15);
              SI_CHECK(std::string(text, len) == "kept", 16);
              // A locator define of a column that is no LOB of its kind.
              SI_CHECK(prepare(stm, e.err, "SELECT c FROM lcd") == 0, 17);
              SI_CHECK(kpudfn(stm, &d, e.err, 1, &clob, 0, 113, nullptr, nullptr, nullptr, 0) == 0, 18);
              SI_CHECK(kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) == -1 && e.error() == 932, 19);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 20);
              return 0;
            }));
}

// A query left open while another statement runs keeps its remaining rows
// in the server's memory; a locator fetched from such a row still names
// that row's value, which it reads and changes.
TEST_F(LobColumns, ALocatorOfARowHeldWhileAnotherStatementRanNamesItsRow) {
  EXPECT_EQ(0, in_child(*home, [] {
              StandinSession session("--level 4");
              if (const int rc = session.open(4, "CREATE TABLE lch(id NUMBER, c CLOB)"); rc != 0) return rc;
              auto &[e, svc, stm] = session;
              SI_CHECK(session.run("INSERT INTO lch VALUES (1, 'one')") == 0, 5);
              SI_CHECK(session.run("INSERT INTO lch VALUES (2, 'two')") == 0, 6);
              SI_CHECK(session.run("INSERT INTO lch VALUES (3, 'three')") == 0, 7);
              SI_CHECK(kputxcmt(svc, e.err, 0) == 0, 8);
              void *clob = nullptr;
              kollloc *c = first_clob(session, "SELECT c FROM lch ORDER BY id", &clob);
              SI_CHECK(c != nullptr, 9);
              SI_CHECK(read_all(session, c) == "one", 13);
              // Another statement begins: the open query's rows are held.
              kpdStm *other = e.alloc<kpdStm>(KPU_HTYPE_STMT);
              char n[8] = {};
              uint16_t nlen = 0;
              kpdDfn *od = nullptr;
              SI_CHECK(prepare(other, e.err, "SELECT count(*) FROM lch") == 0, 14);
              SI_CHECK(kpudfn(other, &od, e.err, 1, n, sizeof n, 1, nullptr, &nlen, nullptr, 0) == 0, 15);
              SI_CHECK(kpuexec(svc, other, e.err, 1, 0, nullptr, nullptr, 0) == 0, 16);
              SI_CHECK(std::string(n, nlen) == "3", 17);
              SI_CHECK(kpufch(stm, e.err, 1, 0, 0) == 0, 18);
              SI_CHECK(read_all(session, c) == "two", 19);
              SI_CHECK(write_at(session, c, "TWO", 1) == 0, 20);
              SI_CHECK(kputxcmt(svc, e.err, 0) == 0, 21);
              char text[3][16] = {};
              uint16_t len[3] = {};
              SI_CHECK(prepare(other, e.err, "SELECT c || '' FROM lch ORDER BY id") == 0, 22);
              SI_CHECK(kpudfn(other, &od, e.err, 1, text, 16, 1, nullptr, len, nullptr, 0) == 0, 23);
              SI_CHECK(kpuexec(svc, other, e.err, 3, 0, nullptr, nullptr, 0) == 0, 24);
              SI_CHECK(std::string(text[0], len[0]) == "one", 25);
              SI_CHECK(std::string(text[1], len[1]) == "TWO", 26);
              SI_CHECK(std::string(text[2], len[2]) == "three", 27);
              SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 28);
              return 0;
            }));
}

}  // namespace
}  // namespace lobcolumns
