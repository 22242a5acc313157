// What a client program stores in the stand-in server and reads back, as a
// program written from the public headers meets it: nulls bound through
// the cursor calls and through the handle interface's binds, counted raw
// values, numbers given as text, empty texts. Each program runs in a child
// process under an alarm, against a bequeathed server and against the
// suite's listener over loopback TCP.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "callif/defines/defines.h"
#include "callif/standin_session.h"
#include "callif/transactions/transactions.h"
#include "morvex/cursor.h"
#include "testbed/standin/standin_fixture.h"

namespace standinclientvalues {
namespace {

using callif::bind_text;
using standintest::in_child;
using standintest::number;
using StandinClientValues = standintest::StandinSuite;

// Where a program's server is: bequeathed (an empty connect string, at the
// protocol level given), or the suite's listener over TCP.
struct Where {
  const char *name;
  const char *connect;
  const char *switches;  // of a bequeathed server
};
const Where kWhere[] = {
    {"bequeath, level 3", "", "--level 3"},
    {"bequeath, level 4", "", "--level 4"},
    {"bequeath, level 5", "", "--level 5"},
    {"tcp", "standin", ""},
};

// A logon and a cursor of the cursor interface.
struct Cursor {
  Lda_Def lda;
  alignas(16) uint8_t hda[MORVEX_HDA_SIZE];
  Cda_Def c;
  bool level3 = false;  // a bequeathed server of protocol level 3
  Cursor() {
    memset(&lda, 0, sizeof lda);
    memset(hda, 0, sizeof hda);
    memset(&c, 0, sizeof c);
  }
  // 0, or 1 when the logon fails and 2 when the open does.
  int open(const Where &w) {
    standintest::stand_in(w.switches);
    level3 = strncmp(w.switches, "--level 3", 9) == 0;
    if (olog(&lda, hda, "scott", -1, "tiger", -1, w.connect, -1, 0) != 0) return 1;
    return oopen(&c, &lda, nullptr, -1, -1, nullptr, -1) == 0 ? 0 : 2;
  }
  // Parses and executes: 0 or the error number.
  int run(const std::string &sql) {
    if (oparse(&c, sql.c_str(), -1, 0, 1) != 0 || oexec(&c) != 0) {
      fprintf(stderr, "%s: %u\n", sql.c_str(), static_cast<unsigned>(c.rc));
      return c.rc != 0 ? c.rc : -1;
    }
    return 0;
  }
  // A table of its own for each program: one left by an earlier run goes.
  int table(const std::string &name, const std::string &columns) {
    oparse(&c, ("DROP TABLE " + name).c_str(), -1, 0, 1);
    oexec(&c);
    return run("CREATE TABLE " + name + " (" + columns + ")");
  }
  ~Cursor() {
    oclose(&c);
    ologof(&lda);
  }
};

// ---------------------------------------------------------------------------
// Nulls bound through the cursor calls.

// One way of binding nothing to a placeholder: each binds the placeholder
// (:v, or the second by position) of an INSERT in its own way.
struct NullBind {
  const char *name;
  const char *insert;
  int (*bind)(Cda_Def *c, int16_t *ind);
  // A bind with an opcode and skips: a server below protocol level 4
  // refuses it with 24303.
  bool with_skips = false;
};

uint8_t g_text[40] = "not sent";
int32_t g_number = 77;
uint16_t g_zero_length = 0;

const NullBind kNullBinds[] = {
    {"by name, length 0, indicator -1", "INSERT INTO %s (k, v) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *ind) { return obndrv(c, ":v", -1, g_text, 0, 1, -1, ind, nullptr, -1, -1); }},
    {"by name, length 0 and no indicator", "INSERT INTO %s (k, v) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *) { return obndrv(c, ":v", -1, g_text, 0, 1, -1, nullptr, nullptr, -1, -1); }},
    {"by name, a buffer and indicator -1", "INSERT INTO %s (k, v) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *ind) { return obndrv(c, ":v", -1, g_text, 20, 1, -1, ind, nullptr, -1, -1); }},
    {"by name, a STRING of length 0", "INSERT INTO %s (k, v) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *) { return obndrv(c, ":v", -1, g_text, 0, 5, -1, nullptr, nullptr, -1, -1); }},
    {"by position, length 0, indicator -1", "INSERT INTO %s (k, v) VALUES (:1, :2)",
     [](Cda_Def *c, int16_t *ind) { return obndrn(c, 2, g_text, 0, 1, -1, ind, nullptr, -1, -1); }},
    {"by position, length 0", "INSERT INTO %s (k, v) VALUES (:1, :2)",
     [](Cda_Def *c, int16_t *) { return obndrn(c, 2, g_text, 0, 1, -1, nullptr, nullptr, -1, -1); }},
    {"obndra, indicator -1", "INSERT INTO %s (k, v) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *ind) {
       return obndra(c, ":v", -1, g_text, 20, 1, -1, ind, nullptr, nullptr, 0, nullptr, nullptr, -1, -1);
     }},
    {"obndra, length 0", "INSERT INTO %s (k, v) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *) {
       return obndra(c, ":v", -1, g_text, 0, 1, -1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, -1, -1);
     }},
    {"obndra, returned length 0", "INSERT INTO %s (k, v) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *) {
       return obndra(c, ":v", -1, g_text, 20, 1, -1, nullptr, &g_zero_length, nullptr, 0, nullptr, nullptr, -1, -1);
     }},
    {"obindps, indicator -1", "INSERT INTO %s (k, v) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *ind) {
       return obindps(c, 1, ":v", -1, g_text, 20, 1, -1, ind, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                      -1, -1);
     },
     true},
    {"obindps, length 0", "INSERT INTO %s (k, v) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *) {
       return obindps(c, 1, ":v", -1, g_text, 0, 1, -1, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                      -1, -1);
     },
     true},
    {"obindps piecewise, indicator -1", "INSERT INTO %s (k, v) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *ind) {
       return obindps(c, 0, ":v", -1, g_text, 100, 1, -1, ind, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                      -1, -1);
     },
     true},
    {"a number of length 0", "INSERT INTO %s (k, n) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *) {
       return obndrv(c, ":v", -1, reinterpret_cast<uint8_t *>(&g_number), 0, 3, -1, nullptr, nullptr, -1, -1);
     }},
    {"a number with indicator -1", "INSERT INTO %s (k, n) VALUES (:k, :v)",
     [](Cda_Def *c, int16_t *ind) {
       return obndrv(c, ":v", -1, reinterpret_cast<uint8_t *>(&g_number), 4, 3, -1, ind, nullptr, -1, -1);
     }},
    {"the first placeholder null", "INSERT INTO %s (v, k) VALUES (:v, :k)",
     [](Cda_Def *c, int16_t *ind) { return obndrv(c, ":v", -1, g_text, 0, 1, -1, ind, nullptr, -1, -1); }},
};

// Binds :k (or :1) to the row's key, then the null its way, inserts, and
// reads the row back: v and n are null, the other placeholders' values
// where they belong. 0 or the step that failed.
int insert_null(Cursor &s, const char *table, const NullBind &b, int32_t key) {
  char sql[200];
  snprintf(sql, sizeof sql, b.insert, table);
  SI_CHECK(oparse(&s.c, sql, -1, 0, 1) == 0, 10);
  int16_t ind = -1;
  const bool by_position = strstr(sql, ":1") != nullptr;
  SI_CHECK((by_position ? obndrn(&s.c, 1, reinterpret_cast<uint8_t *>(&key), 4, 3, -1, nullptr, nullptr, -1, -1)
                        : obndrv(&s.c, ":k", -1, reinterpret_cast<uint8_t *>(&key), 4, 3, -1, nullptr, nullptr, -1,
                                 -1)) == 0,
           11);
  if (b.with_skips && s.level3) {
    SI_CHECK(b.bind(&s.c, &ind) != 0 && s.c.rc == 24303, 12);
    return 0;
  }
  SI_CHECK(b.bind(&s.c, &ind) == 0, 12);
  if (oexec(&s.c) != 0) {
    fprintf(stderr, "%s: %u\n", b.name, static_cast<unsigned>(s.c.rc));
    return 13;
  }
  SI_CHECK(s.c.rpc == 1, 14);
  // The row as it was stored.
  char v[21];
  int32_t n = 0, k = 0;
  int16_t vind = 0, nind = 0;
  char query[120];
  snprintf(query, sizeof query, "SELECT k, v, n FROM %s WHERE k = :k", table);
  SI_CHECK(oparse(&s.c, query, -1, 0, 1) == 0, 15);
  SI_CHECK(obndrv(&s.c, ":k", -1, reinterpret_cast<uint8_t *>(&key), 4, 3, -1, nullptr, nullptr, -1, -1) == 0, 16);
  SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(&k), 4, 3, -1, nullptr, nullptr, -1, -1, nullptr, nullptr) == 0,
           17);
  SI_CHECK(odefin(&s.c, 2, reinterpret_cast<uint8_t *>(v), sizeof v, 5, -1, &vind, nullptr, -1, -1, nullptr,
                  nullptr) == 0,
           18);
  SI_CHECK(odefin(&s.c, 3, reinterpret_cast<uint8_t *>(&n), 4, 3, -1, &nind, nullptr, -1, -1, nullptr, nullptr) == 0,
           19);
  SI_CHECK(oexec(&s.c) == 0 && ofetch(&s.c) == 0, 20);
  SI_CHECK(k == key && vind == -1 && nind == -1, 21);
  SI_CHECK(ofetch(&s.c) == CDA_RET_NO_DATA, 22);
  return 0;
}

// Every way of binding a null, by name and by position, inserts a row
// with a null in it, against every server: a bind of length 0 is a null
// value, not a placeholder left unbound.
TEST_F(StandinClientValues, ANullBoundThroughTheCursorCallsIsInsertedAsANull) {
  int where = 0;
  for (const Where &w : kWhere) {
    SCOPED_TRACE(w.name);
    const std::string table = "nulls" + std::to_string(where++);
    EXPECT_EQ(0, in_child(*home, [&] {
                Cursor s;
                if (const int rc = s.open(w)) return rc;
                SI_CHECK(s.table(table, "k NUMBER, v VARCHAR2(20), n NUMBER") == 0, 3);
                int32_t key = 0;
                for (const NullBind &b : kNullBinds) {
                  if (const int rc = insert_null(s, table.c_str(), b, ++key)) {
                    fprintf(stderr, "%s: step %d\n", b.name, rc);
                    return 100 + key;
                  }
                }
                SI_CHECK(ocom(&s.lda) == 0, 4);
                return 0;
              }));
  }
}

// A placeholder that no bind names is still refused with 1008, by name
// and by position, whether the others are bound with values or as nulls.
TEST_F(StandinClientValues, APlaceholderNoBindNamesIsRefused) {
  for (const Where &w : kWhere) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(0, in_child(*home, [&] {
                Cursor s;
                if (const int rc = s.open(w)) return rc;
                SI_CHECK(s.table("unbound", "k NUMBER, v VARCHAR2(20)") == 0, 3);
                int16_t ind = -1;
                int32_t key = 1;
                SI_CHECK(oparse(&s.c, "INSERT INTO unbound VALUES (:k, :v)", -1, 0, 1) == 0, 4);
                SI_CHECK(obndrv(&s.c, ":v", -1, g_text, 0, 1, -1, &ind, nullptr, -1, -1) == 0, 5);
                SI_CHECK(oexec(&s.c) != 0 && s.c.rc == 1008, 6);
                SI_CHECK(oparse(&s.c, "INSERT INTO unbound VALUES (:1, :2)", -1, 0, 1) == 0, 7);
                SI_CHECK(obndrn(&s.c, 1, reinterpret_cast<uint8_t *>(&key), 4, 3, -1, nullptr, nullptr, -1, -1) == 0,
                         8);
                SI_CHECK(oexec(&s.c) != 0 && s.c.rc == 1008, 9);
                // The same name twice is one placeholder: bound once, both
                // places take the value.
                SI_CHECK(s.table("twice", "a VARCHAR2(5), b VARCHAR2(5), c NUMBER") == 0, 10);
                SI_CHECK(oparse(&s.c, "INSERT INTO twice VALUES (:a, :a, :c)", -1, 0, 1) == 0, 11);
                SI_CHECK(obndrv(&s.c, ":a", -1, g_text, 0, 1, -1, &ind, nullptr, -1, -1) == 0, 12);
                SI_CHECK(obndrv(&s.c, ":c", -1, reinterpret_cast<uint8_t *>(&key), 4, 3, -1, nullptr, nullptr, -1,
                                -1) == 0,
                         13);
                SI_CHECK(oexec(&s.c) == 0, 14);
                SI_CHECK(ocom(&s.lda) == 0, 15);
                return 0;
              }));
  }
}

// Every placeholder null: a row of nulls per iteration.
TEST_F(StandinClientValues, AnInsertOfNullsOnlyInsertsARowPerIteration) {
  int where = 0;
  for (const Where &w : kWhere) {
    SCOPED_TRACE(w.name);
    const std::string table = "allnull" + std::to_string(where++);
    EXPECT_EQ(0, in_child(*home, [&] {
                Cursor s;
                if (const int rc = s.open(w)) return rc;
                SI_CHECK(s.table(table, "v VARCHAR2(20), n NUMBER") == 0, 3);
                int16_t ind = -1;
                SI_CHECK(oparse(&s.c, ("INSERT INTO " + table + " VALUES (:1, :2)").c_str(), -1, 0, 1) == 0, 4);
                SI_CHECK(obndrn(&s.c, 1, g_text, 0, 1, -1, &ind, nullptr, -1, -1) == 0, 5);
                SI_CHECK(obndrn(&s.c, 2, g_text, 0, 2, -1, nullptr, nullptr, -1, -1) == 0, 6);
                SI_CHECK(oexec(&s.c) == 0 && s.c.rpc == 1, 7);
                const int32_t iterations = 3;
                SI_CHECK(oexn(&s.c, iterations, 0) == 0 && s.c.rpc == static_cast<uint32_t>(iterations), 8);
                int32_t count = 0;
                SI_CHECK(oparse(&s.c, ("SELECT COUNT(*) FROM " + table + " WHERE v IS NULL AND n IS NULL").c_str(),
                                -1, 0, 1) == 0,
                         9);
                SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(&count), 4, 3, -1, nullptr, nullptr, -1, -1,
                                nullptr, nullptr) == 0,
                         10);
                SI_CHECK(oexfet(&s.c, 1, 0, 0) == 0 && count == iterations + 1, 11);
                SI_CHECK(ocom(&s.lda) == 0, 12);
                return 0;
              }));
  }
}

// ---------------------------------------------------------------------------
// Nulls bound through the handle interface.

// Binds of length 0 and binds whose indicator is -1 insert nulls through
// the handle interface, at both of its protocol levels, bequeathed and
// over TCP.
TEST_F(StandinClientValues, ANullBoundThroughTheHandleInterfaceIsInsertedAsANull) {
  const struct {
    const char *name;
    const char *switches;
    const char *connect;
  } cases[] = {
      {"bequeath, level 4", "--level 4", ""},
      {"bequeath, level 5", "--level 5", ""},
      {"tcp", "", "standin"},
  };
  int k = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = "hnulls" + std::to_string(k++);
    EXPECT_EQ(0, in_child(*home, [&] {
                callif::StandinSession session(c.switches);
                auto &[e, svc, stm] = session;
                SI_CHECK(kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, c.connect,
                                static_cast<uint32_t>(strlen(c.connect))) == 0,
                         1);
                stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
                session.run(("DROP TABLE " + table).c_str());
                SI_CHECK(session.run(("CREATE TABLE " + table + " (k VARCHAR2(5), a VARCHAR2(5), b VARCHAR2(5))")
                                         .c_str()) == 0,
                         2);
                const std::string insert = "INSERT INTO " + table + " VALUES (:1, :2, :3)";
                // Row "one": a of length 0, b null by its indicator.
                char key[3] = {'o', 'n', 'e'};
                char text[5] = {'x', 'x', 'x', 'x', 'x'};
                int16_t null_ind = -1;
                SI_CHECK(callif::prepare(stm, e.err, insert.c_str()) == 0, 3);
                bind_text(stm, 1, key, 3, nullptr);
                bind_text(stm, 2, text, 0, nullptr);
                bind_text(stm, 3, text, 5, &null_ind);
                if (kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) != 0) {
                  fprintf(stderr, "insert: %d\n", callif::handle_error(e.err));
                  return 4;
                }
                // Row "two": every placeholder null, by length and indicator.
                SI_CHECK(callif::prepare(stm, e.err, insert.c_str()) == 0, 5);
                bind_text(stm, 1, key, 0, nullptr);
                bind_text(stm, 2, text, 0, &null_ind);
                bind_text(stm, 3, text, 5, &null_ind);
                SI_CHECK(kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0) == 0, 6);
                SI_CHECK(kputxcmt(svc, e.err, 0) == 0, 7);
                // Read back: three nulls and the key.
                SI_CHECK(callif::prepare(stm, e.err, ("SELECT k, a, b FROM " + table + " ORDER BY k").c_str()) == 0,
                         8);
                char out[3][2][6];
                int16_t ind[3][2];
                uint16_t len[3][2];
                memset(ind, 0x55, sizeof ind);
                kpdDfn *d = nullptr;
                for (uint32_t p = 0; p < 3; ++p)
                  SI_CHECK(kpudfn(stm, &d, e.err, p + 1, out[p], 6, 5, ind[p], len[p], nullptr, 0) == 0, 9);
                SI_CHECK(kpuexec(svc, stm, e.err, 2, 0, nullptr, nullptr, 0) == 0, 10);
                SI_CHECK(stm->rowCount_kpdStm == 2, 11);
                // Nulls sort first.
                SI_CHECK(ind[0][0] == -1 && ind[1][0] == -1 && ind[2][0] == -1, 12);
                SI_CHECK(ind[0][1] == 0 && strcmp(out[0][1], "one") == 0, 13);
                SI_CHECK(ind[1][1] == -1 && ind[2][1] == -1, 14);
                SI_CHECK(kpuloff(svc, e.err, 0, 0) == 0, 15);
                return 0;
              }));
  }
}

// ---------------------------------------------------------------------------
// Counted raw values.

// A LONG RAW fetched into a define whose value has a 4-byte length in
// front (type 95): the length holds the bytes the buffer kept, and a value
// longer than the buffer's room (its size less the length) is reported
// cut (1406, the indicator its whole length). The same for text in a
// VARCHAR2 column fetched into a define of type 94.
TEST_F(StandinClientValues, ACountedValueHoldsTheLengthItKept) {
  for (const Where &w : kWhere) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(0, in_child(*home, [&] {
                Cursor s;
                if (const int rc = s.open(w)) return rc;
                SI_CHECK(s.table("counted", "k NUMBER, r LONG RAW, t VARCHAR2(400)") == 0, 3);
                const uint32_t lengths[] = {5, 59, 60, 61, 62, 64, 65, 100, 300};
                uint8_t bytes[300];
                for (uint32_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
                char text[301];
                for (uint32_t i = 0; i < 300; ++i) text[i] = static_cast<char>('a' + i % 26);
                int32_t key = 0;
                SI_CHECK(oparse(&s.c, "INSERT INTO counted VALUES (:k, :r, :t)", -1, 0, 1) == 0, 4);
                for (uint32_t n : lengths) {
                  ++key;
                  SI_CHECK(obndrv(&s.c, ":k", -1, reinterpret_cast<uint8_t *>(&key), 4, 3, -1, nullptr, nullptr, -1,
                                  -1) == 0,
                           5);
                  SI_CHECK(obndrv(&s.c, ":r", -1, bytes, static_cast<int32_t>(n), 24, -1, nullptr, nullptr, -1, -1) ==
                               0,
                           6);
                  SI_CHECK(obndrv(&s.c, ":t", -1, reinterpret_cast<uint8_t *>(text), static_cast<int32_t>(n), 1, -1,
                                  nullptr, nullptr, -1, -1) == 0,
                           7);
                  SI_CHECK(oexec(&s.c) == 0, 8);
                }
                for (const int32_t type : {95, 94}) {
                  uint8_t buf[64];
                  int16_t ind = 0;
                  uint16_t rcode = 0;
                  int32_t k = 0;
                  SI_CHECK(oparse(&s.c, type == 95 ? "SELECT k, r FROM counted ORDER BY k"
                                                   : "SELECT k, t FROM counted ORDER BY k",
                                  -1, 0, 1) == 0,
                           9);
                  SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(&k), 4, 3, -1, nullptr, nullptr, -1, -1,
                                  nullptr, nullptr) == 0,
                           10);
                  SI_CHECK(odefin(&s.c, 2, buf, sizeof buf, type, -1, &ind, nullptr, -1, -1, nullptr, &rcode) == 0,
                           11);
                  SI_CHECK(oexec(&s.c) == 0, 12);
                  for (uint32_t n : lengths) {
                    memset(buf, 0xEE, sizeof buf);
                    ofetch(&s.c);
                    SI_CHECK(s.c.rc == 0 || s.c.rc == 1406, 13);
                    uint32_t word = 0;
                    memcpy(&word, buf, 4);
                    const uint32_t kept = n < 60 ? n : 60;
                    if (word != kept || memcmp(buf + 4, type == 95 ? static_cast<const void *>(bytes) : text, kept) != 0) {
                      fprintf(stderr, "type %d, %u bytes: word %u\n", type, n, word);
                      return 14;
                    }
                    const bool cut = n > 60;
                    if (rcode != (cut ? 1406 : 0) || ind != (cut ? static_cast<int16_t>(n) : 0)) {
                      fprintf(stderr, "type %d, %u bytes: code %u, indicator %d\n", type, n, rcode, ind);
                      return 15;
                    }
                  }
                  SI_CHECK(ofetch(&s.c) == CDA_RET_NO_DATA, 16);
                }
                SI_CHECK(ocom(&s.lda) == 0, 17);
                return 0;
              }));
  }
}

// ---------------------------------------------------------------------------
// Numbers as text, and empty texts.

// Text that reads as a number, bound as VARCHAR2 or STRING into a NUMBER
// column, is kept exactly as the number bound in its own format is: it
// comes back as the same number's bytes, and as the client's own text of
// that number; the same text stays text in a VARCHAR2 column.
TEST_F(StandinClientValues, ANumberBoundAsTextIsKeptExactly) {
  const char *const numbers[] = {
      "12345678901234567890123456789012345678",
      "-12345678901234567890123456789012345678",
      "9223372036854775808",
      "3.1415926535897932384626433832795028842",
      "0.00000000000000000001234567890123456789",
      "1E+30",
      "  42  ",
      "0.5",
  };
  const char *const back[] = {
      "12345678901234567890123456789012345678",
      "-12345678901234567890123456789012345678",
      "9223372036854775808",
      "3.1415926535897932384626433832795028842",
      ".00000000000000000001234567890123456789",
      "1000000000000000000000000000000",
      "42",
      ".5",
  };
  for (const Where &w : kWhere) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(0, in_child(*home, [&] {
                Cursor s;
                if (const int rc = s.open(w)) return rc;
                SI_CHECK(s.table("texts", "k NUMBER, n NUMBER, m NUMBER, t VARCHAR2(60)") == 0, 3);
                int32_t key = 0;
                for (const char *text : numbers) {
                  // n and t by an INSERT, as VARCHAR2; m by an UPDATE, as
                  // STRING.
                  ++key;
                  uint8_t *given = reinterpret_cast<uint8_t *>(const_cast<char *>(text));
                  const int32_t size = static_cast<int32_t>(strlen(text));
                  SI_CHECK(oparse(&s.c, "INSERT INTO texts (k, n, t) VALUES (:k, :n, :t)", -1, 0, 1) == 0, 4);
                  SI_CHECK(obndrv(&s.c, ":k", -1, reinterpret_cast<uint8_t *>(&key), 4, 3, -1, nullptr, nullptr, -1,
                                  -1) == 0,
                           5);
                  SI_CHECK(obndrv(&s.c, ":n", -1, given, size, 1, -1, nullptr, nullptr, -1, -1) == 0, 6);
                  SI_CHECK(obndrv(&s.c, ":t", -1, given, size, 1, -1, nullptr, nullptr, -1, -1) == 0, 7);
                  SI_CHECK(oexec(&s.c) == 0, 8);
                  SI_CHECK(oparse(&s.c, "UPDATE texts SET m = :m WHERE k = :k", -1, 0, 1) == 0, 9);
                  SI_CHECK(obndrv(&s.c, ":m", -1, given, size + 1, 5, -1, nullptr, nullptr, -1, -1) == 0, 10);
                  SI_CHECK(obndrv(&s.c, ":k", -1, reinterpret_cast<uint8_t *>(&key), 4, 3, -1, nullptr, nullptr, -1,
                                  -1) == 0,
                           11);
                  SI_CHECK(oexec(&s.c) == 0 && s.c.rpc == 1, 12);
                }
                uint8_t num[22], num2[22];
                char as_text[80], t[61];
                uint16_t numlen = 0, num2len = 0;
                SI_CHECK(oparse(&s.c, "SELECT n, m, n, t FROM texts ORDER BY k", -1, 0, 1) == 0, 13);
                SI_CHECK(odefin(&s.c, 1, num, sizeof num, 2, -1, nullptr, nullptr, -1, -1, &numlen, nullptr) == 0, 14);
                SI_CHECK(odefin(&s.c, 2, num2, sizeof num2, 2, -1, nullptr, nullptr, -1, -1, &num2len, nullptr) == 0,
                         15);
                SI_CHECK(odefin(&s.c, 3, reinterpret_cast<uint8_t *>(as_text), sizeof as_text, 5, -1, nullptr, nullptr,
                                -1, -1, nullptr, nullptr) == 0,
                         16);
                SI_CHECK(odefin(&s.c, 4, reinterpret_cast<uint8_t *>(t), sizeof t, 5, -1, nullptr, nullptr, -1, -1,
                                nullptr, nullptr) == 0,
                         17);
                SI_CHECK(oexec(&s.c) == 0, 18);
                for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
                  SI_CHECK(ofetch(&s.c) == 0, 19);
                  const std::string want = number(numbers[i]);
                  // A VARCHAR2 bind without lengths goes without its
                  // trailing blanks.
                  std::string stored = numbers[i];
                  while (!stored.empty() && stored.back() == ' ') stored.pop_back();
                  if (std::string(reinterpret_cast<char *>(num), numlen) != want ||
                      std::string(reinterpret_cast<char *>(num2), num2len) != want || strcmp(as_text, back[i]) != 0 ||
                      stored != t) {
                    fprintf(stderr, "%s: %u and %u bytes, text \"%s\", \"%s\"\n", numbers[i], numlen, num2len,
                            as_text, t);
                    return 20 + static_cast<int>(i);
                  }
                }
                // One placeholder for columns of both kinds: the text goes
                // into each as the column takes it.
                SI_CHECK(oparse(&s.c, "INSERT INTO texts (k, n, t) VALUES (98, :v, :v)", -1, 0, 1) == 0, 40);
                SI_CHECK(obndrv(&s.c, ":v", -1, reinterpret_cast<uint8_t *>(const_cast<char *>("0123")), 4, 1, -1,
                                nullptr, nullptr, -1, -1) == 0,
                         41);
                SI_CHECK(oexec(&s.c) == 0, 42);
                SI_CHECK(oparse(&s.c, "SELECT n, t FROM texts WHERE k = 98", -1, 0, 1) == 0, 43);
                SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(as_text), sizeof as_text, 5, -1, nullptr, nullptr,
                                -1, -1, nullptr, nullptr) == 0,
                         44);
                SI_CHECK(odefin(&s.c, 2, reinterpret_cast<uint8_t *>(t), sizeof t, 5, -1, nullptr, nullptr, -1, -1,
                                nullptr, nullptr) == 0,
                         45);
                SI_CHECK(oexfet(&s.c, 1, 0, 0) == 0, 46);
                SI_CHECK(strcmp(as_text, "123") == 0 && strcmp(t, "0123") == 0, 47);
                // Text that is no number is refused, as before.
                SI_CHECK(oparse(&s.c, "INSERT INTO texts (k, n) VALUES (99, :n)", -1, 0, 1) == 0, 50);
                SI_CHECK(obndrv(&s.c, ":n", -1, reinterpret_cast<uint8_t *>(const_cast<char *>("12abc")), 5, 1, -1,
                                nullptr, nullptr, -1, -1) == 0,
                         51);
                SI_CHECK(oexec(&s.c) != 0 && s.c.rc == 1722, 52);
                SI_CHECK(ocom(&s.lda) == 0, 53);
                return 0;
              }));
  }
}

// Numbers written in the SQL text come back through a STRING define as the
// client writes the number's text: no leading zero before the point.
TEST_F(StandinClientValues, NumbersComeBackAsTheClientWritesThem) {
  const struct {
    const char *literal;
    const char *text;
  } cases[] = {
      {"0.001", ".001"}, {"-0.5", "-.5"}, {"9876543210.0123", "9876543210.0123"}, {"100", "100"},
      {"-7", "-7"},      {"1.5e-7", ".00000015"}, {"2.5", "2.5"},
  };
  for (const Where &w : kWhere) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(0, in_child(*home, [&] {
                Cursor s;
                if (const int rc = s.open(w)) return rc;
                SI_CHECK(s.table("literals", "k NUMBER, n NUMBER") == 0, 3);
                int key = 0;
                for (const auto &c : cases) {
                  const std::string sql =
                      "INSERT INTO literals VALUES (" + std::to_string(++key) + ", " + c.literal + ")";
                  SI_CHECK(s.run(sql) == 0, 4);
                }
                char text[80];
                SI_CHECK(oparse(&s.c, "SELECT n, n * 1 FROM literals ORDER BY k", -1, 0, 1) == 0, 5);
                char expr[80];
                SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(text), sizeof text, 5, -1, nullptr, nullptr, -1,
                                -1, nullptr, nullptr) == 0,
                         6);
                SI_CHECK(odefin(&s.c, 2, reinterpret_cast<uint8_t *>(expr), sizeof expr, 5, -1, nullptr, nullptr, -1,
                                -1, nullptr, nullptr) == 0,
                         7);
                SI_CHECK(oexec(&s.c) == 0, 8);
                for (const auto &c : cases) {
                  SI_CHECK(ofetch(&s.c) == 0, 9);
                  if (strcmp(text, c.text) != 0 || strcmp(expr, c.text) != 0) {
                    fprintf(stderr, "%s: \"%s\", \"%s\"\n", c.literal, text, expr);
                    return 10;
                  }
                }
                SI_CHECK(ocom(&s.lda) == 0, 11);
                return 0;
              }));
  }
}

// An empty text is a null, however it is stored: written as '' in the SQL
// text, set by an UPDATE, or an empty RAW; it is fetched with the
// indicator -1 and found by IS NULL.
TEST_F(StandinClientValues, AnEmptyTextIsANull) {
  for (const Where &w : kWhere) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(0, in_child(*home, [&] {
                Cursor s;
                if (const int rc = s.open(w)) return rc;
                SI_CHECK(s.table("empties", "k NUMBER, v VARCHAR2(10), c CHAR(3), w VARCHAR2, r RAW(4)") == 0, 3);
                SI_CHECK(s.run("INSERT INTO empties VALUES (1, '', '', '', x'')") == 0, 4);
                SI_CHECK(s.run("INSERT INTO empties VALUES (2, 'a', 'b', 'c', x'01')") == 0, 5);
                SI_CHECK(s.run("UPDATE empties SET v = '', c = '', w = '', r = '' WHERE k = 2") == 0, 6);
                // Kept as text where it is not empty.
                SI_CHECK(s.run("INSERT INTO empties VALUES (3, ' ', 'x', 'y', '0A')") == 0, 7);
                char v[11], c[4], w2[11];
                uint8_t r[4];
                int16_t ind[4];
                SI_CHECK(oparse(&s.c, "SELECT v, c, w, r FROM empties ORDER BY k", -1, 0, 1) == 0, 8);
                SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(v), sizeof v, 5, -1, &ind[0], nullptr, -1, -1,
                                nullptr, nullptr) == 0,
                         9);
                SI_CHECK(odefin(&s.c, 2, reinterpret_cast<uint8_t *>(c), sizeof c, 5, -1, &ind[1], nullptr, -1, -1,
                                nullptr, nullptr) == 0,
                         10);
                SI_CHECK(odefin(&s.c, 3, reinterpret_cast<uint8_t *>(w2), sizeof w2, 5, -1, &ind[2], nullptr, -1, -1,
                                nullptr, nullptr) == 0,
                         11);
                SI_CHECK(odefin(&s.c, 4, r, sizeof r, 23, -1, &ind[3], nullptr, -1, -1, nullptr, nullptr) == 0, 12);
                SI_CHECK(oexec(&s.c) == 0, 13);
                for (int row = 0; row < 2; ++row) {
                  SI_CHECK(ofetch(&s.c) == 0, 14);
                  if (ind[0] != -1 || ind[1] != -1 || ind[2] != -1 || ind[3] != -1) {
                    fprintf(stderr, "row %d: %d %d %d %d\n", row, ind[0], ind[1], ind[2], ind[3]);
                    return 15;
                  }
                }
                SI_CHECK(ofetch(&s.c) == 0, 16);
                SI_CHECK(ind[0] == 0 && strcmp(v, " ") == 0 && ind[3] == 0 && r[0] == 0x0A, 17);
                int32_t count = 0;
                SI_CHECK(oparse(&s.c,
                                "SELECT COUNT(*) FROM empties WHERE v IS NULL AND c IS NULL AND w IS NULL AND r IS NULL",
                                -1, 0, 1) == 0,
                         18);
                SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(&count), 4, 3, -1, nullptr, nullptr, -1, -1,
                                nullptr, nullptr) == 0,
                         19);
                SI_CHECK(oexfet(&s.c, 1, 0, 0) == 0 && count == 2, 20);
                SI_CHECK(ocom(&s.lda) == 0, 21);
                return 0;
              }));
  }
}

// ---------------------------------------------------------------------------
// Arrays and terminated text.

// One way of binding an INSERT's placeholders, the key's (:k or :1) and
// the text's (:v or :2): by name, by number, or by name with obndra.
struct ArrayBind {
  const char *name;
  const char *insert;
  enum { NAME, NUMBER, ARRAY } how;
  // Binds the placeholder (0: the key, 1: the text) to a value or array.
  int bind(Cda_Def *c, int which, void *value, int32_t length, int32_t type, int16_t *ind) const {
    auto *v = static_cast<uint8_t *>(value);
    const char *sqlvar = which == 0 ? ":k" : ":v";
    switch (how) {
      case NAME: return obndrv(c, sqlvar, -1, v, length, type, -1, ind, nullptr, -1, -1);
      case NUMBER: return obndrn(c, which + 1, v, length, type, -1, ind, nullptr, -1, -1);
      case ARRAY:
        return obndra(c, sqlvar, -1, v, length, type, -1, ind, nullptr, nullptr, 0, nullptr, nullptr, -1, -1);
    }
    return -1;
  }
};
const ArrayBind kArrayBinds[] = {
    {"by name", "INSERT INTO %s (k, v) VALUES (:k, :v)", ArrayBind::NAME},
    {"by number", "INSERT INTO %s (k, v) VALUES (:1, :2)", ArrayBind::NUMBER},
    {"obndra", "INSERT INTO %s (k, v) VALUES (:k, :v)", ArrayBind::ARRAY},
};

// An execute of many iterations runs every one of them, against every
// server: each row of the bound arrays from the row offset on is
// inserted, the null among them as a null, and the count of rows
// processed says so. None is lost while the call reports success, and
// none is counted that a failed iteration did not insert.
TEST_F(StandinClientValues, AnArrayExecuteInsertsEveryIteration) {
  int where = 0;
  for (const Where &w : kWhere) {
    SCOPED_TRACE(w.name);
    const std::string table = "arrays" + std::to_string(where++);
    EXPECT_EQ(0, in_child(*home, [&] {
                Cursor s;
                if (const int rc = s.open(w)) return rc;
                int32_t base = 0;
                for (const ArrayBind &b : kArrayBinds) {
                  SI_CHECK(s.table(table, "k NUMBER PRIMARY KEY, v VARCHAR2(8)") == 0, 3);
                  int32_t keys[5];
                  char texts[5][8];
                  int16_t inds[5] = {0, 0, -1, 0, 0};
                  for (int32_t i = 0; i < 5; ++i) {
                    keys[i] = base + i + 1;
                    snprintf(texts[i], sizeof texts[i], "row%d", static_cast<int>(keys[i]));
                  }
                  char sql[120];
                  snprintf(sql, sizeof sql, b.insert, table.c_str());
                  SI_CHECK(oparse(&s.c, sql, -1, 0, 1) == 0, 4);
                  SI_CHECK(b.bind(&s.c, 0, keys, 4, 3, nullptr) == 0, 5);
                  SI_CHECK(b.bind(&s.c, 1, texts, 8, 5, inds) == 0, 6);
                  if (oexn(&s.c, 5, 0) != 0 || s.c.rpc != 5) {
                    fprintf(stderr, "%s: oexn %u, %u rows\n", b.name, static_cast<unsigned>(s.c.rc),
                            static_cast<unsigned>(s.c.rpc));
                    return 7;
                  }
                  // From a row offset: the rows from it on, once more.
                  for (int32_t &key : keys) key += 10;
                  SI_CHECK(oexn(&s.c, 5, 3) == 0 && s.c.rpc == 2, 8);
                  // The rows as they were stored.
                  SI_CHECK(oparse(&s.c, ("SELECT k, v FROM " + table + " ORDER BY k").c_str(), -1, 0, 1) == 0, 9);
                  int32_t got = 0;
                  char text[9];
                  int16_t ind = 0;
                  SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(&got), 4, 3, -1, nullptr, nullptr, -1, -1,
                                  nullptr, nullptr) == 0,
                           10);
                  SI_CHECK(odefin(&s.c, 2, reinterpret_cast<uint8_t *>(text), sizeof text, 5, -1, &ind, nullptr, -1,
                                  -1, nullptr, nullptr) == 0,
                           11);
                  SI_CHECK(oexec(&s.c) == 0, 12);
                  const int32_t want[] = {1, 2, 3, 4, 5, 14, 15};
                  for (const int32_t n : want) {
                    SI_CHECK(ofetch(&s.c) == 0, 13);
                    char expect[8];
                    snprintf(expect, sizeof expect, "row%d", static_cast<int>(base + (n > 10 ? n - 10 : n)));
                    const bool null = n == 3;
                    if (got != base + n || (null ? ind != -1 : ind != 0 || strcmp(text, expect) != 0)) {
                      fprintf(stderr, "%s: row %d: %d %d '%s'\n", b.name, static_cast<int>(n),
                              static_cast<int>(got), ind, text);
                      return 14;
                    }
                  }
                  SI_CHECK(ofetch(&s.c) == CDA_RET_NO_DATA, 15);
                  // An iteration that fails ends the execute there: the
                  // rows before it stay and are counted, and the call
                  // reports the error.
                  const int32_t again[5] = {base + 50, base + 51, base + 1, base + 52, base + 53};
                  memcpy(keys, again, sizeof keys);
                  SI_CHECK(oparse(&s.c, sql, -1, 0, 1) == 0, 16);
                  SI_CHECK(b.bind(&s.c, 0, keys, 4, 3, nullptr) == 0 && b.bind(&s.c, 1, texts, 8, 5, inds) == 0, 17);
                  if (oexn(&s.c, 5, 0) == 0 || s.c.rpc != 2) {
                    fprintf(stderr, "%s: a duplicate: oexn %u, %u rows\n", b.name, static_cast<unsigned>(s.c.rc),
                            static_cast<unsigned>(s.c.rpc));
                    return 18;
                  }
                  int32_t count = 0;
                  SI_CHECK(oparse(&s.c, ("SELECT COUNT(*) FROM " + table).c_str(), -1, 0, 1) == 0, 19);
                  SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(&count), 4, 3, -1, nullptr, nullptr, -1, -1,
                                  nullptr, nullptr) == 0,
                           20);
                  SI_CHECK(oexfet(&s.c, 1, 0, 0) == 0 && count == 9, 21);
                  base += 100;
                }
                SI_CHECK(ocom(&s.lda) == 0, 22);
                return 0;
              }));
  }
}

// A STRING bound with the length -1 is the text up to its terminator,
// however it is bound, against every server: it is inserted whole, and a
// second execute takes the text the buffer holds then.
TEST_F(StandinClientValues, ATerminatedStringIsBoundUpToItsTerminator) {
  int where = 0;
  for (const Where &w : kWhere) {
    SCOPED_TRACE(w.name);
    const std::string table = "terminated" + std::to_string(where++);
    EXPECT_EQ(0, in_child(*home, [&] {
                Cursor s;
                if (const int rc = s.open(w)) return rc;
                SI_CHECK(s.table(table, "k NUMBER, v VARCHAR2(40)") == 0, 3);
                int32_t key = 0;
                char text[40] = "";
                for (const ArrayBind &b : kArrayBinds) {
                  char sql[120];
                  snprintf(sql, sizeof sql, b.insert, table.c_str());
                  SI_CHECK(oparse(&s.c, sql, -1, 0, 1) == 0, 4);
                  SI_CHECK(b.bind(&s.c, 0, &key, 4, 3, nullptr) == 0, 5);
                  SI_CHECK(b.bind(&s.c, 1, text, -1, 5, nullptr) == 0, 6);
                  for (const char *value : {"terminated text", "ab"}) {
                    ++key;
                    snprintf(text, sizeof text, "%s", value);
                    if (oexec(&s.c) != 0 || s.c.rpc != 1) {
                      fprintf(stderr, "%s: %u\n", b.name, static_cast<unsigned>(s.c.rc));
                      return 7;
                    }
                  }
                }
                SI_CHECK(oparse(&s.c, ("SELECT v FROM " + table + " ORDER BY k").c_str(), -1, 0, 1) == 0, 8);
                char got[41];
                SI_CHECK(odefin(&s.c, 1, reinterpret_cast<uint8_t *>(got), sizeof got, 5, -1, nullptr, nullptr, -1,
                                -1, nullptr, nullptr) == 0,
                         9);
                SI_CHECK(oexec(&s.c) == 0, 10);
                for (size_t row = 0; row < 2 * std::size(kArrayBinds); ++row) {
                  const char *want = row % 2 == 0 ? "terminated text" : "ab";
                  SI_CHECK(ofetch(&s.c) == 0, 11);
                  if (strcmp(got, want) != 0) {
                    fprintf(stderr, "'%s', not '%s'\n", got, want);
                    return 12;
                  }
                }
                SI_CHECK(ofetch(&s.c) == CDA_RET_NO_DATA, 13);
                SI_CHECK(ocom(&s.lda) == 0, 14);
                return 0;
              }));
  }
}

}  // namespace
}  // namespace standinclientvalues
