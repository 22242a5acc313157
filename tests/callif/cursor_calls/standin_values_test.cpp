// The values a program keeps in the stand-in server come back as they went
// in, and values its columns cannot take are refused with the errors a
// program expects: through the cursor interface against the bequeathed
// stand-in, every client in a child process under an alarm.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "datatypes/numbers/number_text.h"
#include "morvex/cursor.h"
#include "testbed/standin/standin_fixture.h"

namespace standinvalues {
namespace {

using standintest::in_child;
using StandinValues = standintest::StandinSuite;

struct Session {
  Lda_Def lda;
  alignas(16) uint8_t hda[MORVEX_HDA_SIZE];
  Cda_Def c;
  Session() {
    memset(&lda, 0, sizeof lda);
    memset(hda, 0, sizeof hda);
    memset(&c, 0, sizeof c);
  }
  // Logged on at level 4, a cursor open and each statement run: 0, or the
  // step that failed.
  int open(std::initializer_list<const char *> statements) {
    standintest::stand_in("--level 4");
    if (olog(&lda, hda, "scott", -1, "tiger", -1, nullptr, 0, 0) != 0) return 1;
    if (oopen(&c, &lda, nullptr, -1, -1, nullptr, -1) != 0) return 2;
    int step = 3;
    for (const char *sql : statements) {
      if (run(sql) != 0) return step;
      ++step;
    }
    return 0;
  }
  int run(const char *sql) {
    int r = oparse(&c, sql, -1, 0, 2);
    if (r == 0) r = oexec(&c);
    if (r != 0) fprintf(stderr, "%s: %d (rc %d)\n", sql, r, c.rc);
    return r;
  }
  // Parses the text, binds the text `bound` (when given) to :v as
  // VARCHAR2 and executes: 0, the execute's error number, or -1 when the
  // parse or bind fails.
  int run_bound(const char *sql, const char *bound) {
    if (oparse(&c, sql, -1, 0, 2) != 0) return -1;
    if (bound != nullptr && obndrv(&c, ":v", -1, reinterpret_cast<uint8_t *>(const_cast<char *>(bound)),
                                   static_cast<int32_t>(strlen(bound)), 1, -1, nullptr, nullptr, -1, -1) != 0)
      return -1;
    return oexec(&c) == 0 ? 0 : c.rc;
  }
  bool close() { return oclose(&c) == 0 && ologof(&lda) == 0; }
};

using standintest::number;

// Numbers kept and compared exactly: 38 digits, long fractions, the ends of
// the range, and the ones a double holds besides.
TEST_F(StandinValues, NumbersComeBackAndCompareExactly) {
  EXPECT_EQ(0, in_child(*home, [] {
    const char *const numbers[] = {
        // In ascending order.
        "-12345678901234567890123456789012345678",
        "-9223372036854775809",
        "-2.5",
        "1E-130",
        "0.1",
        "0.12345678901234567890123456789012345678",
        "1234567890.1234567890123456789",
        "9223372036854775807",
        "9223372036854775808",
        "12345678901234567890123456789012345678",
        "12345678901234567890123456789012345679",
        "9.9999999999999999999999999999999999999E125",
    };
    Session s;
    if (const int step = s.open({"create table exact (k number, n number)"})) return step;
    int32_t k = 0;
    uint8_t in[22] = {};
    SI_CHECK(oparse(&s.c, "insert into exact values (:k, :n)", -1, 0, 2) == 0, 10);
    SI_CHECK(obndrv(&s.c, ":k", -1, reinterpret_cast<uint8_t *>(&k), 4, 3, -1, nullptr, nullptr, -1, -1) == 0, 11);
    for (const char *text : numbers) {
      const std::string n = number(text);
      memcpy(in, n.data(), n.size());
      ++k;
      // The number's own length, bound anew for each.
      SI_CHECK(obndrv(&s.c, ":n", -1, in, static_cast<int32_t>(n.size()), 2, -1, nullptr, nullptr, -1, -1) == 0, 12);
      SI_CHECK(oexec(&s.c) == 0, 13);
    }
    // Each comes back as its own bytes, and a query for it finds it alone.
    uint8_t out[22];
    uint16_t len = 0;
    int32_t found = 0;
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
      const std::string n = number(numbers[i]);
      memcpy(in, n.data(), n.size());
      SI_CHECK(oparse(&s.c, "select k, n from exact where n = :n", -1, 0, 2) == 0, 20);
      SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(&found), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                      nullptr) == 0, 21);
      SI_CHECK(odefin(&s.c, 2, out, sizeof out, 2, -1, nullptr, nullptr, -1, -1, &len, nullptr) == 0, 22);
      SI_CHECK(obndrv(&s.c, ":n", -1, in, static_cast<int32_t>(n.size()), 2, -1, nullptr, nullptr, -1, -1) == 0, 23);
      SI_CHECK(oexfet(&s.c, 1, 0, 0) == 0, 24);
      SI_CHECK(ofetch(&s.c) != 0 && s.c.rc == 1403, 25);
      if (found != static_cast<int32_t>(i + 1) || std::string(reinterpret_cast<char *>(out), len) != n) {
        fprintf(stderr, "%s: row %d, %u bytes\n", numbers[i], found, len);
        return 26;
      }
    }
    // The 38 digits as text.
    char text[48] = {};
    SI_CHECK(oparse(&s.c, "select n from exact where k = 10", -1, 0, 2) == 0, 30);
    SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(text), sizeof text, 5, -1, nullptr, nullptr, -1, -1,
                    nullptr, nullptr) == 0, 31);
    SI_CHECK(oexfet(&s.c, 1, 0, 0) == 0, 32);
    SI_CHECK(strcmp(text, "12345678901234567890123456789012345678") == 0, 33);
    // The ones kept beyond a double's digits order as their values do.
    SI_CHECK(oparse(&s.c, "select k from exact where k in (1, 6, 7, 10, 11, 12) order by n", -1, 0, 2) == 0, 40);
    SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(&found), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                    nullptr) == 0, 41);
    SI_CHECK(oexec(&s.c) == 0, 42);
    for (const int32_t want : {1, 6, 7, 10, 11, 12}) {
      SI_CHECK(ofetch(&s.c) == 0, 43);
      if (found != want) {
        fprintf(stderr, "ordered: %d where %d\n", found, want);
        return 44;
      }
    }
    SI_CHECK(s.close(), 50);
    return 0;
  }, 60));
}

// A STRING define holds as many characters as its buffer less the byte of
// its terminator: a value of that length is whole, a longer one cut.
TEST_F(StandinValues, AStringDefineHoldsItsBufferLessTheTerminator) {
  EXPECT_EQ(0, in_child(*home, [] {
    Session s;
    if (const int step = s.open({"create table words (k number, w varchar2(20))",
                                 "insert into words values (1, 'abcdefghij')",
                                 "insert into words values (2, 'abcdefghijk')"}))
      return step;
    const struct {
      int k;
      int32_t rc;
      int16_t ind;
    } cases[] = {{1, 0, 0}, {2, 1406, 11}};
    for (const auto &c : cases) {
      char text[11];
      int16_t ind = 99;
      uint16_t rcode = 99;
      const std::string sql = "select w from words where k = " + std::to_string(c.k);
      SI_CHECK(oparse(&s.c, sql.c_str(), -1, 0, 2) == 0, 10);
      SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(text), sizeof text, 5, -1, &ind, nullptr, -1, -1, nullptr,
                      &rcode) == 0, 11);
      SI_CHECK(oexfet(&s.c, 1, 0, 0) == 0, 12);
      if (rcode != c.rc || ind != c.ind || strcmp(text, "abcdefghij") != 0) {
        fprintf(stderr, "%d: rcode %u, indicator %d, [%.11s]\n", c.k, rcode, ind, text);
        return 13;
      }
      // Neither slot: the cut is the fetch's error, the whole value none.
      SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(text), sizeof text, 5, -1, nullptr, nullptr, -1, -1,
                      nullptr, nullptr) == 0, 14);
      SI_CHECK((oexfet(&s.c, 1, 0, 0) == 0 ? 0 : s.c.rc) == c.rc, 15);
    }
    SI_CHECK(s.close(), 50);
    return 0;
  }, 60));
}

// Binary data defined as characters comes as its upper-case hexadecimal
// digits, two a byte, whatever character type the define has.
TEST_F(StandinValues, RawColumnsDefinedAsCharactersGiveHexadecimalDigits) {
  EXPECT_EQ(0, in_child(*home, [] {
    Session s;
    if (const int step = s.open({"create table bytes (b raw(10))"})) return step;
    uint8_t raw[] = {0x00, 0x0A, 0x7F, 0xFF, 0x3C};
    SI_CHECK(oparse(&s.c, "insert into bytes values (:b)", -1, 0, 2) == 0, 10);
    SI_CHECK(obndrv(&s.c, ":b", -1, raw, sizeof raw, 23, -1, nullptr, nullptr, -1, -1) == 0 && oexec(&s.c) == 0, 11);
    const struct {
      int32_t type;
      const char *what;
    } defines[] = {{5, "STRING"}, {1, "VARCHAR2"}, {96, "CHAR"}, {8, "LONG"}};
    for (const auto &d : defines) {
      char text[40];
      memset(text, '#', sizeof text);
      uint16_t len = 0;
      SI_CHECK(oparse(&s.c, "select b from bytes", -1, 0, 2) == 0, 20);
      SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(text), d.type == 5 ? 11 : 10, d.type, -1, nullptr,
                      nullptr, -1, -1, &len, nullptr) == 0, 21);
      if (oexfet(&s.c, 1, 0, 0) != 0) {
        fprintf(stderr, "%s: %d [%.30s] %u\n", d.what, s.c.rc, text, len);
        return 22;
      }
      const std::string got(text, 10);
      if (got != "000A7FFF3C" || (d.type == 5 && text[10] != '\0')) {
        fprintf(stderr, "%s: %.12s\n", d.what, text);
        return 23;
      }
    }
    SI_CHECK(s.close(), 50);
    return 0;
  }, 60));
}

// Dates before the Christian era are kept and come back as they went in,
// as do the ends of the range after it; they come before every date of the
// era.
TEST_F(StandinValues, DatesBeforeTheEraAreKept) {
  EXPECT_EQ(0, in_child(*home, [] {
    // Century + 100 and year + 100 (before the era: 100 less each),
    // month, day, hour + 1, minute + 1, second + 1.
    const struct {
      const char *what;
      uint8_t date[7];
    } dates[] = {
        {"15 March 44 BC 12:30:00", {100, 56, 3, 15, 13, 31, 1}},
        {"1 January 4712 BC", {53, 88, 1, 1, 1, 1, 1}},
        {"31 December 1 BC 23:59:59", {100, 99, 12, 31, 24, 60, 60}},
        {"1 January AD 1", {100, 101, 1, 1, 1, 1, 1}},
        {"31 December 9999", {199, 199, 12, 31, 1, 1, 1}},
    };
    Session s;
    if (const int step = s.open({"create table days (k number, d date)"})) return step;
    int32_t k = 0;
    uint8_t in[7];
    SI_CHECK(oparse(&s.c, "insert into days values (:k, :d)", -1, 0, 2) == 0, 10);
    SI_CHECK(obndrv(&s.c, ":k", -1, reinterpret_cast<uint8_t *>(&k), 4, 3, -1, nullptr, nullptr, -1, -1) == 0, 11);
    SI_CHECK(obndrv(&s.c, ":d", -1, in, 7, 12, -1, nullptr, nullptr, -1, -1) == 0, 12);
    for (const auto &d : dates) {
      ++k;
      memcpy(in, d.date, 7);
      if (oexec(&s.c) != 0) {
        fprintf(stderr, "%s: %d\n", d.what, s.c.rc);
        return 13;
      }
    }
    uint8_t out[7];
    k = 0;
    for (const auto &d : dates) {
      ++k;
      memset(out, 0, sizeof out);
      SI_CHECK(oparse(&s.c, "select d from days where k = :k", -1, 0, 2) == 0, 20);
      SI_CHECK(obndrv(&s.c, ":k", -1, reinterpret_cast<uint8_t *>(&k), 4, 3, -1, nullptr, nullptr, -1, -1) == 0, 21);
      SI_CHECK(odefin(&s.c, 1, out, 7, 12, -1, nullptr, nullptr, -1, -1, nullptr, nullptr) == 0, 22);
      if (oexfet(&s.c, 1, 0, 0) != 0) {
        fprintf(stderr, "%s: fetch %d\n", d.what, s.c.rc);
        return 23;
      }
      if (memcmp(out, d.date, 7) != 0) {
        fprintf(stderr, "%s: %u %u %u %u\n", d.what, out[0], out[1], out[2], out[3]);
        return 24;
      }
    }
    // Before the era comes first.
    int32_t first = 0;
    SI_CHECK(oparse(&s.c, "select k from days where k in (1, 4, 5) order by d", -1, 0, 2) == 0, 30);
    SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(&first), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                    nullptr) == 0 && oexfet(&s.c, 1, 0, 0) == 0 && first == 1, 31);
    SI_CHECK(s.close(), 50);
    return 0;
  }, 60));
}

// A value its column cannot take fails the statement, which leaves the
// table as it was: text that is no number in a NUMBER column (1722), text
// longer than a VARCHAR2 column (1401, naming the column and both lengths).
TEST_F(StandinValues, ValuesTheirColumnsCannotTakeAreRefused) {
  EXPECT_EQ(0, in_child(*home, [] {
    Session s;
    if (const int step = s.open({"create table kept (k number, n number, w varchar2(4000), c char(3))",
                                 "insert into kept values (1, 5, 'w', 'abc')"}))
      return step;
    const std::string fits(4000, 'x'), over(4001, 'x');
    const struct {
      const char *sql;
      const char *bound;  // a text bound to :v, or none
      int32_t rc;
      const char *says;   // in the error's text
    } cases[] = {
        {"insert into kept (k, n) values (2, :v)", "12abc", 1722, "invalid number"},
        {"insert into kept (k, n) values (2, 'abc')", nullptr, 1722, "invalid number"},
        {"update kept set n = :v where k = 1", "x1", 1722, "invalid number"},
        {"insert into kept (k, w) values (2, :v)", over.c_str(), 1401,
         "\"KEPT\".\"W\" (actual: 4001, maximum: 4000)"},
        {"update kept set c = 'abcd' where k = 1", nullptr, 1401, "\"KEPT\".\"C\" (actual: 4, maximum: 3)"},
        {"insert into kept (k, n, w, c) values (3, :v, 'w', 'xyz')", " 12.5 ", 0, ""},
        {"insert into kept (k, w) values (4, :v)", fits.c_str(), 0, ""},
        {"update kept set n = n + 1, c = 'ab' where k = 1", nullptr, 0, ""},
    };
    for (const auto &c : cases) {
      const int r = s.run_bound(c.sql, c.bound);
      SI_CHECK(r >= 0, 10);
      char text[512] = {};
      if (r != 0) oerhms(&s.lda, static_cast<int16_t>(s.c.rc), text, sizeof text);
      if (r != c.rc || strstr(text, c.says) == nullptr) {
        fprintf(stderr, "%s: %d %s\n", c.sql, s.c.rc, text);
        return 12;
      }
    }
    // Only what was taken is there.
    int32_t k = 0, n = 0;
    char cc[4] = {};
    SI_CHECK(oparse(&s.c, "select k, n, c from kept where n is not null order by k", -1, 0, 2) == 0, 20);
    SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(&k), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                    nullptr) == 0, 21);
    SI_CHECK(odefin(&s.c, 2, reinterpret_cast<uint8_t *>(&n), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr,
                    nullptr) == 0, 22);
    SI_CHECK(odefin(&s.c, 3, reinterpret_cast<uint8_t *>(cc), sizeof cc, 5, -1, nullptr, nullptr, -1, -1, nullptr,
                    nullptr) == 0, 23);
    SI_CHECK(oexec(&s.c) == 0 && ofetch(&s.c) == 0 && k == 1 && n == 6 && strcmp(cc, "ab") == 0, 24);
    SI_CHECK(ofetch(&s.c) == 0 && k == 3 && n == 12, 25);
    SI_CHECK(ofetch(&s.c) != 0 && s.c.rc == 1403, 26);
    SI_CHECK(s.close(), 50);
    return 0;
  }, 60));
}

// Character data stored in a binary column stands for its bytes as
// hexadecimal digits, whether bound or written in the statement, on insert
// and on update; a character that is no such digit fails the statement.
TEST_F(StandinValues, TextIntoABinaryColumnIsHexadecimalDigits) {
  EXPECT_EQ(0, in_child(*home, [] {
    Session s;
    if (const int step = s.open({"create table bin (k number, b raw(8))"})) return step;
    const struct {
      const char *sql;
      const char *bound;  // text bound to :v as VARCHAR2, or none
      int32_t rc;
      int k;              // the row then read back, or 0
      std::string bytes;
    } cases[] = {
        {"insert into bin values (1, :v)", "0a0B", 0, 1, std::string("\x0A\x0B", 2)},
        {"insert into bin values (2, '1ff')", nullptr, 0, 2, std::string("\x01\xFF", 2)},
        {"update bin set b = :v where k = 2", "00C3", 0, 2, std::string("\x00\xC3", 2)},
        {"insert into bin values (3, :v)", "0G", 1465, 0, ""},
        {"update bin set b = 'xyz' where k = 1", nullptr, 1465, 1, std::string("\x0A\x0B", 2)},
        // A table without rowids keeps the text, its other columns checked.
        {"create table nr (k number primary key, b raw(4), n number) without rowid", nullptr, 0, 0, ""},
        {"insert into nr values (1, '0A', 'x')", nullptr, 1722, 0, ""},
    };
    for (const auto &c : cases) {
      const int r = s.run_bound(c.sql, c.bound);
      SI_CHECK(r >= 0, 10);
      if (r != c.rc) {
        fprintf(stderr, "%s: %d\n", c.sql, s.c.rc);
        return 12;
      }
      if (c.k == 0) continue;
      uint8_t out[8];
      uint16_t len = 0;
      const std::string sql = "select b from bin where k = " + std::to_string(c.k);
      SI_CHECK(oparse(&s.c, sql.c_str(), -1, 0, 2) == 0, 13);
      SI_CHECK(odefin(&s.c, 1, out, sizeof out, 23, -1, nullptr, nullptr, -1, -1, &len, nullptr) == 0, 14);
      if (oexfet(&s.c, 1, 0, 0) != 0) {
        fprintf(stderr, "%s: fetch %d\n", c.sql, s.c.rc);
        return 15;
      }
      if (std::string(reinterpret_cast<char *>(out), len) != c.bytes) {
        fprintf(stderr, "%s: %u bytes\n", c.sql, len);
        return 16;
      }
    }
    SI_CHECK(s.close(), 50);
    return 0;
  }, 60));
}

// A VARCHAR value (a length word, then the characters) goes both ways with
// its word in the program's buffer: a define of a text column gets its
// text, one of a binary column its hexadecimal digits, and a bound value
// is kept as its characters.
TEST_F(StandinValues, VarcharValuesCarryTheirLengthWord) {
  EXPECT_EQ(0, in_child(*home, [] {
    Session s;
    if (const int step = s.open({"create table vc (k number, b raw(10), w varchar2(10))",
                                 "insert into vc values (1, '000A7FFF3C', 'hello')"}))
      return step;
    // The bound value: word 5, then the characters, then bytes it does not count.
    uint8_t in[12] = {5, 0, 'w', 'o', 'r', 'l', 'd', '#', '#', '#', '#', '#'};
    SI_CHECK(oparse(&s.c, "insert into vc (k, w) values (2, :v)", -1, 0, 2) == 0, 10);
    SI_CHECK(obndrv(&s.c, ":v", -1, in, sizeof in, 9, -1, nullptr, nullptr, -1, -1) == 0, 11);
    if (oexec(&s.c) != 0) {
      fprintf(stderr, "bind: %d\n", s.c.rc);
      return 12;
    }
    const struct {
      const char *sql;
      const char *text;
    } cases[] = {
        {"select w from vc where k = 1", "hello"},
        {"select b from vc where k = 1", "000A7FFF3C"},
        {"select w from vc where k = 2", "world"},
    };
    for (const auto &c : cases) {
      uint8_t out[12];
      memset(out, '#', sizeof out);
      SI_CHECK(oparse(&s.c, c.sql, -1, 0, 2) == 0, 20);
      SI_CHECK(odefin(&s.c, 1, out, sizeof out, 9, -1, nullptr, nullptr, -1, -1, nullptr, nullptr) == 0, 21);
      if (oexfet(&s.c, 1, 0, 0) != 0) {
        fprintf(stderr, "%s: %d\n", c.sql, s.c.rc);
        return 22;
      }
      const size_t word = out[0] | static_cast<size_t>(out[1]) << 8;
      if (word != strlen(c.text) || memcmp(out + 2, c.text, word) != 0) {
        fprintf(stderr, "%s: word %zu [%.10s]\n", c.sql, word, reinterpret_cast<char *>(out + 2));
        return 23;
      }
    }
    SI_CHECK(s.close(), 50);
    return 0;
  }, 60));
}

}  // namespace
}  // namespace standinvalues
