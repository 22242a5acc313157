// The stand-in's syntax check behind the parse error offset, on its own:
// the token each faulty statement is named by, statements it finds no
// fault in or does not read, and texts that must not run it out of stack
// or past its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/standin_syntax.h"

namespace {

TEST(StandinSyntax, NamesTheFirstTokenTheStatementCannotTake) {
  const struct {
    const char *text;
    int offset;
  } cases[] = {
      {"select id frm t", 10},                       // a misspelt FROM, not its table
      {"select id x from t", -1},                     // an alias
      {"select id as x, name from t a where a.id = 1", -1},
      {"select t.*, count(*) from t group by id having count(*) > 1 order by 1 desc", -1},
      {"select id from t where name like 'a%' and id in (1, 2) or id between 3 and 4", -1},
      {"select id from t where id in (select id from u) and not exists (select 1 from u)", -1},
      {"select case when id = 1 then 'a' else 'b' end from t", -1},
      {"select id from t join u on t.id = u.id left outer join v using (id)", -1},
      {"select id from t union all select id from u", -1},
      {"select :a, ? from t where id = :1", -1},
      {"select id from t order by", 25},              // ends too early: its length
      {"select id from t where id = 'x", 28},          // an unterminated string
      {"select id from t where id @ 1", 26},            // no token starts with '@'
      {"insert into t (a, b) values (1, 'x')", -1},
      {"insert into t select * from u", -1},
      {"insert into t value (1)", 14},
      {"update t set a = 1, b = 2 where c = 3", -1},
      {"update t a st b = 1", 9},
      {"delete from t where a = 1", -1},
      {"delete t wher a = 1", 9},
      {"create tabel t (a number)", -1},               // not read: SQLite's offset stands
      {"frobnicate t", 0},
      {"", 0},
  };
  for (const auto &k : cases) EXPECT_EQ(k.offset, standin_syntax_fault(k.text)) << k.text;
}

// Nesting past the check's depth makes it give up instead of recursing
// without end; every prefix of a statement is checked within its text.
TEST(StandinSyntax, DeepOrCutTextsEndTheCheckSafely) {
  const std::string deep = "select " + std::string(100000, '(') + "1" + std::string(100000, ')') + " from t";
  EXPECT_EQ(-1, standin_syntax_fault(deep));
  std::string signs;
  for (int i = 0; i < 50000; ++i) signs += "- ";
  EXPECT_EQ(-1, standin_syntax_fault("select " + signs + "1 from t"));
  std::string nots;
  for (int i = 0; i < 50000; ++i) nots += "not ";
  EXPECT_EQ(-1, standin_syntax_fault("select 1 from t where " + nots + "1 = 1"));
  const std::string text = "select a.b, count(*) x from t a join u on a.id = u.id where a.c in (1, 'q''s') order by 1";
  for (size_t n = 0; n <= text.size(); ++n) {
    const int at = standin_syntax_fault(text.substr(0, n));
    EXPECT_LE(at, static_cast<int>(n)) << n;
  }
}

// The placeholders an INSERT or UPDATE gives a column as its whole value,
// written as "placeholder=column" (or "placeholder@position" for an INSERT
// without a column list) and the table; placeholders inside expressions
// and statements of other kinds give none.
TEST(StandinSyntax, FindsThePlaceholdersThatAreAColumnsWholeValue) {
  const struct {
    const char *text;
    bool found;
    const char *table;
    std::vector<std::string> places;
  } cases[] = {
      {"insert into t (a, b, c) values (:x, :y, :1)", true, "T", {":x=A", ":y=B", ":1=C"}},
      {"INSERT INTO scott.t VALUES (:1, 2, :2)", true, "T", {":1@0", ":2@2"}},
      {"insert or replace into t (a, \"Mixed\") values (:a, :b)", true, "T", {":a=A", ":b=Mixed"}},
      {"insert into t (a, b) values (:a + 1, (:b))", true, "T", {}},
      {"insert into t (a, b) values (:a, f(:b, :c)), (:d, :e)", true, "T", {":a=A", ":d=A", ":e=B"}},
      {"insert into t (a, b) values (:a, :b, :c)", false, "", {}},  // more values than columns
      {"insert into t select :a from u", false, "", {}},
      {"update t set a = :a, b = :b + 1, c = :c where d = :d", true, "T", {":a=A", ":c=C"}},
      {"update t x set x.a = :a, (b, c) = (:b, :c), d = (:d) returning a into :r", true, "T", {":a=A"}},
      {"update \"Odd\"\"Name\" set a = ? where b = 1", true, "Odd\"Name", {"?=A"}},
      {"update t set", true, "T", {}},
      {"select :a from t where b = :b", false, "", {}},
      {"delete from t where a = :a", false, "", {}},
      {"insert into t (a) values (:a", false, "", {}},
      {"insert into t ('') values (:a)", false, "", {}},
      {"insert", false, "", {}},
      {"insert or", false, "", {}},
      {"", false, "", {}},
  };
  for (const auto &k : cases) {
    std::string table = "left over";
    std::vector<standin_assignment> places(1);
    EXPECT_EQ(k.found, standin_assignments(k.text, &table, &places)) << k.text;
    if (k.found) { EXPECT_EQ(k.table, table) << k.text; }
    std::vector<std::string> got;
    for (const standin_assignment &a : places)
      got.push_back(a.placeholder + (a.column.empty() ? "@" + std::to_string(a.position) : "=" + a.column));
    EXPECT_EQ(k.places, got) << k.text;
  }
}

}  // namespace
