// The SQL vocabulary: reserved words, tokens, keywords and pseudo-column
// names with their flags, and which names may serve as identifiers.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "objects/types/sql_words.h"

namespace {

// The pointer refers to the characters of s itself, so it is good only as long as s lives.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Asks koxqsqwd whether a text is a word and with which flags, and kotivan whether it may be an
// identifier. In these rows reserved words and pseudo-columns are refused as identifiers, while
// plain keywords and texts that are not words are accepted, even the empty one. Case matters:
// "TABLE" is found and "table" is not.
TEST(SqlWords, LookupAndIdentifiers) {
  struct Case {
    std::string word;
    int found;
    uint32_t flags;
    int identifier;
  };
  // A match needs the whole entry: "WIT" is only the start of "WITH" and is not found. Runs of
  // blanks follow the same rule, so one and six blanks are words but three are not.
  const Case cases[] = {
      {"TABLE", 1, KOXQ_RESERVED, 0},
      {"TYPE", 1, KOXQ_KEYWORD, 1},
      {"COLUMN_VALUE", 1, KOXQ_KEYWORD | KOXQ_PSEUDO, 0},
      {"NESTED_TABLE_ID", 1, KOXQ_KEYWORD | KOXQ_PSEUDO, 0},
      {"table", 0, 0, 1},
      {"SYS_OP_ENFORCE_NOT_NULL$", 1, KOXQ_KEYWORD, 1},
      {"CLOSE_CACHED_OPEN_CURSORS", 1, KOXQ_KEYWORD, 1},  // the longest, 25 bytes
      {"CLOSE_CACHED_OPEN_CURSORSX", 0, 0, 1},            // 26 bytes
      {"ACCESS", 1, KOXQ_RESERVED, 0},                   // the first word
      {"XID", 1, KOXQ_KEYWORD, 1},                       // the last
      {"WITH", 1, KOXQ_RESERVED, 0},
      {"WITHOUT", 1, KOXQ_KEYWORD, 1},
      {"WIT", 0, 0, 1},
      {" ", 1, KOXQ_RESERVED, 0},
      {"      ", 1, KOXQ_RESERVED, 0},
      {"   ", 0, 0, 1},
      {"@", 1, KOXQ_RESERVED, 0},
      {"^", 1, KOXQ_RESERVED, 0},
      {"EMP", 0, 0, 1},
      {"", 0, 0, 1},
  };
  for (const Case& c : cases) {
    uint32_t flags = 0xdead;
    EXPECT_EQ(koxqsqwd(nullptr, bytes(c.word), static_cast<uint32_t>(c.word.size()), &flags), c.found)
        << "'" << c.word << "'";
    EXPECT_EQ(flags, c.found != 0 ? c.flags : 0xdeadu) << "'" << c.word << "': untouched when not found";
    EXPECT_EQ(kotivan(nullptr, bytes(c.word), static_cast<uint32_t>(c.word.size())), c.identifier)
        << "'" << c.word << "'";
  }
}

// Feeds the entries of the list back through the lookup, so one that the search cannot reach fails
// here even if the table above does not name it.
TEST(SqlWords, EveryWordIsFoundAndNoneIsLongerThan25) {
  const koxqwd* list = koxq_sql_word_list();
  int reserved = 0, keywords = 0, pseudo = 0;
  for (int i = 0; i < KOXQ_WORDS; ++i) {
    const koxqwd& e = list[i];
    ASSERT_LE(e.len_koxqwd, static_cast<uint32_t>(KOXQ_LONGEST)) << e.txt_koxqwd;
    uint32_t flags = 0;
    ASSERT_EQ(koxqsqwd(nullptr, reinterpret_cast<const uint8_t*>(e.txt_koxqwd), e.len_koxqwd, &flags), 1)
        << e.txt_koxqwd;
    EXPECT_EQ(flags, e.flg_koxqwd);
    // Each comparison adds 0 or 1 and tests the whole flag value, so a pseudo-column is not also
    // counted as a plain keyword. The expected counts, 132, 377 and 2, cover 511 entries.
    reserved += flags == KOXQ_RESERVED;
    keywords += flags == KOXQ_KEYWORD;
    pseudo += flags == (KOXQ_KEYWORD | KOXQ_PSEUDO);
  }
  EXPECT_EQ(reserved, 109 + 23) << "reserved words and tokens";
  EXPECT_EQ(keywords, 377);
  EXPECT_EQ(pseudo, 2);
  // A 26-byte text is never a word, even one that begins with a word.
  const std::string longer(26, 'A');
  // The length is one more than the longest word's, and the flags pointer may be null on such a
  // miss.
  EXPECT_EQ(koxqsqwd(nullptr, bytes(longer), 26, nullptr), 0);
}

}  // namespace
