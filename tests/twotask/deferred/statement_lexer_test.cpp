// The statement lexer over a single-byte and a multi-byte character set:
// statement types, placeholders with their indicators and numbers, what is
// passed over (INTO lists, literals, comments), the RETURNING flag and the
// errors.
#include <gtest/gtest.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include "nls/language_data_fixture.h"
#include "twotask/deferred/statement_lexer.h"
#include "twotask/host/upi.h"
#include "twotask/deferred/deferred_host.h"

namespace {

// What the callback saw, one text per placeholder: "NAME", "NAME#n" for a
// number, "NAME/IND" with an indicator, and the block flag of the last.
struct Seen {
  std::vector<std::string> items;
  int32_t block = -1;
};

int32_t collect(int32_t block, const char *name, int32_t namel, int32_t number, const char *ind,
                int32_t indl, int32_t indnum, void *state) {
  auto *s = static_cast<Seen *>(state);
  std::string t(name, static_cast<size_t>(namel));
  if (number >= 0) t += "#" + std::to_string(number);
  if (ind != nullptr) {
    t += "/" + std::string(ind, static_cast<size_t>(indl));
    if (indnum >= 0) t += "#" + std::to_string(indnum);
  }
  EXPECT_EQ(strlen(name), static_cast<size_t>(namel)) << "names reach the callback terminated";
  s->items.push_back(t);
  s->block = block;
  return 0;
}

std::string joined(const std::vector<std::string> &v) {
  std::string out;
  for (const auto &s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

// The language data and a handle of each character set the lexer is run in.
class StatementLexer : public nlsdata::LanguageData,
                       public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    LanguageData::SetUp();
    h = handle(GetParam());
  }
  int32_t scan(const std::string &text, Seen *s, int32_t *type, uint32_t *flags = nullptr) {
    return kpuscn0(text.data(), static_cast<int32_t>(text.size()), collect, s, type, &ctx, &h,
                   flags);
  }
  lxhnd h{};
};

struct Case {
  const char *text;
  int32_t rc;
  int32_t type;        // -1: left as it was
  const char *places;  // joined reports
  int32_t block;       // -1: no report
};

const Case kCases[] = {
    {"select a into :x from t where b = :y", 0, 1, "Y", 0},
    {"SeLeCt a InTo :x, :z FrOm t WhErE b = :y", 0, 1, "Y", 0},
    {"(select :a from dual)", 0, 1, "A", 0},
    {"create table t as select :a from d", 0, 5, "", -1},
    {"explain plan for select :a from d", 0, 14, "", -1},
    {"begin :a := :b; end;", 0, 8, "A B", 1},
    {"declare x number; begin :x := 1; end;", 0, 9, "X", 1},
    {"select :a :b from d", 0, 1, "A/B", 0},
    {"select :a:b, :c from d", 0, 1, "A/B C", 0},
    {"select :a :\"ind\" from d", 0, 1, "A/ind", 0},
    {"insert into t values (:1, :2)", 0, 4, "1#1 2#2", 0},
    {"insert into t values (:1 :2)", 0, 4, "1#1/2#2", 0},
    {"select :1.5 from d", 0, 1, "", -1},
    {"select ':x', 'it''s :y', /* :z */ :v -- :w\n, :u from d", 0, 1, "V U", 0},
    {"select /* :a */ :b /* unclosed :c", 0, 1, "B", 0},
    {"select :a /", 0, 1, "A", 0},
    {"select :a -", 0, 1, "A", 0},
    {"select :\"MiXed\" from d", 0, 1, "MiXed", 0},
    {"select :\"a\"\"b\" from d", 0, 1, "a\"b", 0},
    {":x := 1", 0, -1, "", -1},
    {"\"quoted\" :x", 0, -1, "X", 0},
    {"foo :a", 0, 0, "A", 0},
    {"delete from t where a = :a and b = :a", 0, 3, "A A", 0},
    {"update t set a = &a", 0, 2, "A", 0},
    {"select :a_1#$ from d", 0, 1, "A_1#$", 0},
    {"select :a|| 'x' from d", 0, 1, "A", 0},
    {"select 'abc", 1756, 1, "", -1},
    {"select :a, 'abc", 1756, 1, "A", 0},
    {"select '", 1756, 1, "", -1},
    {"select \"abc", 1740, 1, "", -1},
    {"select \"\" from d", 1741, 1, "", -1},
    {"select abcdefghijabcdefghijabcdefghijab from d", 972, 1, "", -1},
    {"select abcdefghijabcdefghijabcdefghija from d", 0, 1, "", -1},
    {"select :\"abcdefghijabcdefghijabcdefghijab\" from d", 972, 1, "", -1},
    {"select :\"abcdefghijabcdefghijabcdefghija\" from d", 0, 1,
     "abcdefghijabcdefghijabcdefghija", 0},
    {"select :a :\"abcdefghijabcdefghijabcdefghijab\" from d", 972, 1, "", -1},
    {"   \t\n", 0, -1, "", -1},
};

TEST_P(StatementLexer, ClassifiesAndReportsPlaceholders) {
  for (const Case &c : kCases) {
    const std::string text = c.text;
    Seen s;
    int32_t type = -1;
    EXPECT_EQ(c.rc, scan(text, &s, &type)) << text;
    EXPECT_EQ(c.type, type) << text;
    EXPECT_EQ(c.places, joined(s.items)) << text;
    EXPECT_EQ(c.block, s.block) << text;
  }
}

TEST_P(StatementLexer, NulCharactersSeparateTokens) {
  const std::string text("select\0:a\0from d", 17);
  Seen s;
  int32_t type = 0;
  EXPECT_EQ(0, scan(text, &s, &type));
  EXPECT_EQ(1, type);
  EXPECT_EQ("A", joined(s.items));
}

TEST_P(StatementLexer, QuotedIdentifiersHoldAtMost128Bytes) {
  for (size_t len : {size_t{128}, size_t{129}}) {
    const std::string text = "select \"" + std::string(len, 'q') + "\" from d";
    Seen s;
    int32_t type = 0;
    EXPECT_EQ(len == 128 ? 0 : 972, scan(text, &s, &type)) << len;
  }
}

TEST_P(StatementLexer, ReturningSetsTheFlagOnlyWhenAsked) {
  struct {
    const char *text;
    uint32_t flag;
  } cases[] = {
      {"update t set a = 1 returning a into :r", 1},
      {"update t set a = 1 RETURN a into :r", 1},
      {"update t set a = 1 returns a", 0},
      {"update t set a = 'returning'", 0},
      {"select a into :r from t where x = :y returning", 1},
      {"select returns into :returning from t", 0},
      {"update t set a = :b returning a into :r", 1},
  };
  for (const auto &c : cases) {
    Seen s;
    int32_t type = 0;
    uint32_t flags = 0;
    EXPECT_EQ(0, scan(c.text, &s, &type, &flags)) << c.text;
    EXPECT_EQ(c.flag, flags) << c.text;
    Seen again;
    EXPECT_EQ(0, scan(c.text, &again, &type, nullptr)) << c.text;
  }
}

// Statement text writes its numbers with a point whatever the territory's
// decimal character: a comma ends a placeholder number.
TEST_P(StatementLexer, NumbersIgnoreTheTerritorysDecimalCharacter) {
  std::string name = GetParam();
  name.replace(0, name.find('.'), "GERMAN_GERMANY");
  h = handle(name.c_str());
  Seen s;
  int32_t type = 0;
  EXPECT_EQ(0, scan("insert into t values (:1,:2)", &s, &type));
  EXPECT_EQ("1#1 2#2", joined(s.items));
}

TEST_P(StatementLexer, EmptyTextTouchesNothing) {
  Seen s;
  int32_t type = 77;
  EXPECT_EQ(0, kpuscn0("", 0, collect, &s, &type, &ctx, &h, nullptr));
  EXPECT_EQ(77, type);
  EXPECT_TRUE(s.items.empty());
}

INSTANTIATE_TEST_SUITE_P(Sets, StatementLexer,
                         ::testing::Values("AMERICAN_AMERICA.US7ASCII", "AMERICAN_AMERICA.UTF8",
                                           "AMERICAN_AMERICA.ZHT32EUC"));

// Letters beyond ASCII are upper-cased in the multi-byte path, and their
// bytes count towards the 31-byte limit.
class StatementLexerMultiByte : public nlsdata::LanguageData {
 protected:
  int32_t scan(const std::string &text, Seen *s) {
    const lxhnd h = handle("AMERICAN_AMERICA.UTF8");
    int32_t type = 0;
    return kpuscn0(text.data(), static_cast<int32_t>(text.size()), collect, s, &type, &ctx, &h,
                   nullptr);
  }
};

TEST_F(StatementLexerMultiByte, WordsUpperCaseWholeCharactersAndCountBytes) {
  Seen s;
  EXPECT_EQ(0, scan("select :n\xC3\xA9 from d", &s));
  EXPECT_EQ("N\xC3\x89", joined(s.items));
  // 15 two-byte letters after one ASCII letter: 31 bytes pass, 16 do not.
  std::string word = "a";
  for (int i = 0; i < 15; ++i) word += "\xC3\xA9";
  Seen ok;
  const std::string fits = "select :" + word;
  EXPECT_EQ(0, scan(fits, &ok));
  ASSERT_EQ(1u, ok.items.size());
  EXPECT_EQ(31u, ok.items[0].size());
  Seen no;
  EXPECT_EQ(972, scan(fits + "\xC3\xA9", &no));
  // A character that is not whole ends the text without a report of it.
  Seen cut;
  EXPECT_EQ(0, scan("select :a\xC3", &cut));
}

// The multi-byte path reads ASCII characters from the set's class table
// instead of stepping its cursor: it must answer as the cursor's services
// do, for text with and without other characters, for every set kind (a
// shift-state set takes no shortcut), at every length the text is cut to
// (inside a character, at a comment's or literal's first character), and
// for trailing bytes that look like ASCII (JA16SJIS).
class StatementLexerAsciiShortcut : public nlsdata::LanguageData,
                                    public ::testing::WithParamInterface<const char *> {};

TEST_P(StatementLexerAsciiShortcut, AnswersAsTheCursorDoesAtEveryLength) {
  const lxhnd h = handle(GetParam());
  const std::string statements[] = {
      "begin demo.rows(n => :n, \"Q\" => :q :qi); end;",
      "select a into :x from t where b = :y and c = 'it''s' -- :z\n returning d",
      "SELECT /* :c */ :a_1#$, :2, :3.5, &s||'x' FROM \"T\" WHERE x=:\"mIx\"\t:ind",
      "select :n\xC3\xA9 from d where c = '\xE6\x97\xA5\xE6\x9C\xAC' /* \xC5\x81 */",
      "update t set a = :\xE6\x97\xA5 returning b into :r",
      "select :a\x83\x7C\x83\x40, :b\x81\x5C from d",   // trailing bytes '|', '@', '\\'
      "select :\x8E\xA1x, :y\xA4\xA4 from d",
      "select :a\x0E\x42\x42\x0F:b from d",             // shift bytes
      "select :a \x0E:b\x0F :c from d",  // in a shift set, a double-byte character of ':' and 'b'
      "declare x varchar2(9) := '\xFF\xFE'; begin :x := x; end;",
      std::string("select\0:a\0from d\xC3", 18),
      "select :abcdefghijabcdefghijabcdefghija, :\xC3\xA9\xC3\xA9\xC3\xA9 from d",
  };
  for (const std::string &full : statements) {
    for (size_t len = 0; len <= full.size(); ++len) {
      const std::string text = full.substr(0, len);
      Seen fast, slow;
      int32_t fast_type = -1, slow_type = -1;
      uint32_t fast_flags = 0, slow_flags = 0;
      const int32_t fast_rc = kpuscn0(text.data(), static_cast<int32_t>(len), collect, &fast,
                                      &fast_type, &ctx, &h, &fast_flags);
      const int32_t slow_rc = kpuscn0_stepwise(text.data(), static_cast<int32_t>(len), collect,
                                               &slow, &slow_type, &ctx, &h, &slow_flags);
      EXPECT_EQ(slow_rc, fast_rc) << GetParam() << " " << text;
      EXPECT_EQ(slow_type, fast_type) << GetParam() << " " << text;
      EXPECT_EQ(joined(slow.items), joined(fast.items)) << GetParam() << " " << text;
      EXPECT_EQ(slow.block, fast.block) << GetParam() << " " << text;
      EXPECT_EQ(slow_flags, fast_flags) << GetParam() << " " << text;
    }
  }
  // The whole block the gateway parses for a page reports its placeholders
  // (in the sets whose one-byte characters are ASCII, which JA16DBCS's are not).
  if (strcmp(GetParam(), "AMERICAN_AMERICA.JA16DBCS") == 0) return;
  Seen s;
  int32_t type = 0;
  const std::string page = statements[0];
  EXPECT_EQ(0, kpuscn0(page.data(), static_cast<int32_t>(page.size()), collect, &s, &type, &ctx,
                       &h, nullptr));
  EXPECT_EQ(KPUSCN_BEGIN, type);
  EXPECT_EQ("N Q/QI", joined(s.items));
}

INSTANTIATE_TEST_SUITE_P(Sets, StatementLexerAsciiShortcut,
                         ::testing::Values("AMERICAN_AMERICA.UTF8", "AMERICAN_AMERICA.JA16SJIS",
                                           "AMERICAN_AMERICA.JA16EUC", "AMERICAN_AMERICA.ZHT32EUC",
                                           "AMERICAN_AMERICA.JA16DBCS",
                                           "AMERICAN_AMERICA.US7ASCII"));

// What one lex answered, whole, to compare the memo's answers with the
// lexer's.
struct Answer {
  int32_t rc;
  int32_t type;
  std::string places;
  int32_t block;
  bool operator==(const Answer &o) const {
    return rc == o.rc && type == o.type && places == o.places && block == o.block;
  }
};

std::ostream &operator<<(std::ostream &os, const Answer &a) {
  return os << "rc " << a.rc << " type " << a.type << " [" << a.places << "] block " << a.block;
}

Answer by_lexer(const std::string &text, lxglo *glo, const lxhnd *h) {
  Seen s;
  int32_t type = -1;
  const int32_t rc =
      kpuscn0(text.data(), static_cast<int32_t>(text.size()), collect, &s, &type, glo, h, nullptr);
  return {rc, type, joined(s.items), s.block};
}

Answer by_memo(const std::string &text, lxglo *glo, const lxhnd *h) {
  Seen s;
  int32_t type = -1;
  const int32_t rc =
      kpuscn0_memo(text.data(), static_cast<int32_t>(text.size()), collect, &s, &type, glo, h);
  return {rc, type, joined(s.items), s.block};
}

// The host form keeps the answers for the texts a thread lexed last: kept,
// replayed, pushed out by newer texts and lexed again, it must answer as
// the lexer does, under each set for the same bytes (which the sets read
// differently), for texts that fail (kept by none), that give no statement
// type, that report more placeholders than an answer keeps or that are
// longer than a kept text.
class StatementLexerMemo : public nlsdata::LanguageData {};

TEST_F(StatementLexerMemo, AnswersAsTheLexerWhateverTheThreadLexedBefore) {
  std::vector<std::string> texts;
  for (const Case &c : kCases) texts.push_back(c.text);
  texts.push_back("select :n\xC3\xA9 from d");
  texts.push_back("select :a\x83\x7C\x83\x40, :b\x81\x5C from d");
  texts.push_back("select :a\x0E\x42\x42\x0F:b from d");
  texts.push_back(std::string("select\0:a\0from d\xC3", 18));
  std::string many = "begin p(";
  for (int i = 0; i < 700; ++i) many += (i > 0 ? ",:v" : ":v") + std::to_string(i);
  texts.push_back(many + "); end;");
  texts.push_back("select " + std::string(17000, 'x') + ", :last from d");
  const lxhnd sets[] = {handle("AMERICAN_AMERICA.UTF8"), handle("AMERICAN_AMERICA.US7ASCII"),
                        handle("AMERICAN_AMERICA.JA16SJIS"), handle("AMERICAN_AMERICA.JA16DBCS")};
  // The same bytes answer differently under two of the sets: the set is
  // part of what a kept answer is found by.
  ASSERT_FALSE(by_lexer(texts[texts.size() - 6], &ctx, &sets[0]) ==
               by_lexer(texts[texts.size() - 6], &ctx, &sets[3]));
  for (int round = 0; round < 2; ++round) {
    for (const lxhnd &h : sets) {
      for (const std::string &text : texts) {
        const Answer want = by_lexer(text, &ctx, &h);
        // Lexed (or found), then found.
        EXPECT_EQ(want, by_memo(text, &ctx, &h)) << round << " " << text.substr(0, 80);
        EXPECT_EQ(want, by_memo(text, &ctx, &h)) << round << " " << text.substr(0, 80);
      }
    }
    // A few texts under every set in turn: all of them kept at once.
    for (int again = 0; again < 3; ++again) {
      for (const lxhnd &h : sets) {
        for (size_t i = 0; i < 2; ++i) {
          const std::string &text = texts[texts.size() - 6 + i];
          EXPECT_EQ(by_lexer(text, &ctx, &h), by_memo(text, &ctx, &h)) << text;
        }
      }
    }
  }
}

// A callback may lex another text through the memo while its own lex
// reports: each gets its own answer, and the outer text is still kept
// whole.
struct Nested {
  Seen outer;
  lxglo *glo;
  const lxhnd *h;
  std::vector<Answer> inner;
};

int32_t lex_inside(int32_t block, const char *name, int32_t namel, int32_t number, const char *ind,
                   int32_t indl, int32_t indnum, void *state) {
  auto *n = static_cast<Nested *>(state);
  collect(block, name, namel, number, ind, indl, indnum, &n->outer);
  n->inner.push_back(by_memo("begin :inner := 1; end;", n->glo, n->h));
  return 0;
}

TEST_F(StatementLexerMemo, ACallbackMayLexAnotherText) {
  const lxhnd h = handle("AMERICAN_AMERICA.UTF8");
  const std::string text = "select :a, :b from d";
  for (int i = 0; i < 3; ++i) {
    Nested n{{}, &ctx, &h, {}};
    int32_t type = -1;
    EXPECT_EQ(0, kpuscn0_memo(text.data(), static_cast<int32_t>(text.size()), lex_inside, &n,
                              &type, &ctx, &h));
    EXPECT_EQ(KPUSCN_SELECT, type);
    EXPECT_EQ("A B", joined(n.outer.items));
    ASSERT_EQ(2u, n.inner.size());
    for (const Answer &a : n.inner) EXPECT_EQ((Answer{0, KPUSCN_BEGIN, "INNER", 1}), a);
  }
}

// The host form: the connection's language, the result recorded.
TEST(StatementLexerHost, RecordsItsResultInTheStatus) {
  deferredtest::Host host;
  Seen s;
  int32_t type = 0;
  EXPECT_EQ(0, kpuscn(host.h, "select :a from d", 16, collect, &s, &type));
  EXPECT_EQ(1, type);
  EXPECT_EQ("A", joined(s.items));
  EXPECT_EQ(1756, kpuscn(host.h, "select 'a", 9, collect, &s, &type));
  EXPECT_EQ(1756, host.status());
  // A length of 0 answers 0 and records nothing.
  type = 5;
  EXPECT_EQ(0, kpuscn(host.h, "select :b", 0, collect, &s, &type));
  EXPECT_EQ(5, type);
  EXPECT_EQ(1756, host.status());
  // A text answered from what the thread kept records its result too.
  for (int i = 0; i < 2; ++i) {
    Seen again;
    type = 0;
    EXPECT_EQ(1756, kpuscn(host.h, "select 'a", 9, collect, &again, &type));
    EXPECT_EQ(0, kpuscn(host.h, "select :a from d", 16, collect, &again, &type));
    EXPECT_EQ(0, host.status());
    EXPECT_EQ(1, type);
    EXPECT_EQ("A", joined(again.items));
  }
}

}  // namespace
