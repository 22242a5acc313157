// The host form's memo of lexer answers under threads: each thread keeps
// its own, so threads that lex the same and different texts at once, under
// different sets, each get the lexer's answers.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "nls/language_data_fixture.h"
#include "twotask/deferred/statement_lexer.h"

namespace {

struct Seen {
  std::string places;
  int32_t block = -1;
};

int32_t collect(int32_t block, const char *name, int32_t namel, int32_t number, const char *ind,
                int32_t indl, int32_t, void *state) {
  auto *s = static_cast<Seen *>(state);
  if (!s->places.empty()) s->places += ' ';
  s->places.append(name, static_cast<size_t>(namel));
  if (number >= 0) s->places += "#" + std::to_string(number);
  if (ind != nullptr) s->places += "/" + std::string(ind, static_cast<size_t>(indl));
  s->block = block;
  return 0;
}

std::string answer(bool memo, const std::string &text, lxglo *glo, const lxhnd *h) {
  Seen s;
  int32_t type = -1;
  const int32_t n = static_cast<int32_t>(text.size());
  const int32_t rc = memo ? kpuscn0_memo(text.data(), n, collect, &s, &type, glo, h)
                          : kpuscn0(text.data(), n, collect, &s, &type, glo, h, nullptr);
  return std::to_string(rc) + " " + std::to_string(type) + " " + s.places + " " +
         std::to_string(s.block);
}

class StatementLexerMemoThreads : public nlsdata::LanguageData {};

TEST_F(StatementLexerMemoThreads, EachThreadGetsTheLexersAnswers) {
  const lxhnd sets[] = {handle("AMERICAN_AMERICA.UTF8"), handle("AMERICAN_AMERICA.US7ASCII"),
                        handle("AMERICAN_AMERICA.JA16DBCS")};
  constexpr int kThreads = 4;
  // Shared texts and texts of each thread's own, more than a thread keeps.
  std::vector<std::string> texts = {"begin kly.init_cgi_env(:n__,:nm__,:v__); p(a=>:a); end;",
                                    "begin dbms_session.reset_package; end;",
                                    "select :n\xC3\xA9 from d where x = :y :yi",
                                    "select 'abc"};
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < 6; ++i)
      texts.push_back("update t" + std::to_string(t) + " set a = :a" + std::to_string(i));
  std::vector<std::vector<std::string>> want(std::size(sets));
  for (size_t k = 0; k < std::size(sets); ++k)
    for (const std::string &text : texts) want[k].push_back(answer(false, text, &ctx, &sets[k]));
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      lxglo glo{};
      lxinitc(&glo, table, nullptr, 0);
      for (int round = 0; round < 200; ++round) {
        const size_t k = static_cast<size_t>(round + t) % std::size(sets);
        for (size_t i = 0; i < texts.size(); ++i) {
          // The shared texts, this thread's own and, now and then, another's.
          const bool own = i < 4 || (i - 4) / 6 == static_cast<size_t>(t) || round % 7 == 0;
          if (own && answer(true, texts[i], &glo, &sets[k]) != want[k][i]) ++wrong[t];
        }
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, wrong[t]) << "thread " << t;
}

}  // namespace
