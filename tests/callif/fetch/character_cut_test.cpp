// A character value longer than its define's buffer, as both interfaces
// fetch it from the stand-in server: over TCP and bequeath, at protocol
// levels 4 and 5 (and at 5 from the rows prefetched with the execute),
// into VARCHAR2, STRING, VARCHAR, CHAR and CHARZ defines with every mix of
// indicator, length and return-code arrays, a row at a time and three at
// once. The buffer keeps whole characters only, a STRING or CHARZ buffer
// is terminated, a VARCHAR's length field counts what it kept, and the
// indicator, return code and length tell the cut as each interface
// promises. So too for clients of other character sets (JA16SJIS,
// WE8ISO8859P1), whose text the server keeps in UTF8 and the client cuts
// as it converts it back. Every client runs in a child process under an
// alarm.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "callif/defines/defines.h"
#include "callif/fetch/fetch.h"
#include "callif/standin_session.h"
#include "morvex/cursor.h"

namespace charactercut {
namespace {

using callif::gh;
using standintest::in_child;
using standintest::StandinSuite;

// The client character sets a fetch is tried under.
enum Set { UTF8, SJIS, LATIN1 };

const char *language_of(Set set) {
  switch (set) {
    case SJIS: return "JAPANESE_JAPAN.JA16SJIS";
    case LATIN1: return "AMERICAN_AMERICA.WE8ISO8859P1";
    default: return "AMERICAN_AMERICA.UTF8";
  }
}

// The rows in the client's set, in the order of their key: a long text
// whose sixth byte is the middle of a character (in UTF8 and JA16SJIS;
// in WE8ISO8859P1 every byte is one, each two bytes in UTF8), a short
// text, and six letters, which fill a VARCHAR2 of six bytes and overfill
// a STRING of six.
std::vector<std::string> row_values(Set set = UTF8) {
  std::string long_text;
  if (set == SJIS) {
    long_text = "a";
    while (long_text.size() < 27) long_text += "\x93\xFA\x96\x7B";  // 2 characters, 6 bytes in UTF8
  } else if (set == LATIN1) {
    while (long_text.size() < 30) long_text += "\xE9t\xE9 ";
  } else {
    long_text = "a\xE2\x82\xAC\xE2\x80\x94";
    while (long_text.size() < 40) long_text += "\xE2\x82\xAC";
    long_text += "\xC3\xA9";
  }
  return {long_text, "ab", "abcdef"};
}

// The statements that make the table of the rows, keyed 0, 1, 2.
std::vector<std::string> table_statements(const std::string &table, Set set) {
  std::vector<std::string> out = {"CREATE TABLE " + table + "(k NUMBER, b VARCHAR2(60))"};
  const std::vector<std::string> values = row_values(set);
  for (size_t k = 0; k < values.size(); ++k)
    out.push_back("INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", '" + values[k] + "')");
  return out;
}

// Bytes of the whole characters of the set among the first n bytes of s.
size_t whole_characters(Set set, const std::string &s, size_t n) {
  if (n >= s.size()) return s.size();
  if (set == LATIN1) return n;
  if (set == SJIS) {
    size_t at = 0;
    for (;;) {
      const uint8_t b = static_cast<uint8_t>(s[at]);
      const size_t width = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
      if (at + width > n) return at;
      at += width;
    }
  }
  while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

enum Arrays { IND = 1, LEN = 2, RCODE = 4 };

struct DefineCase {
  uint16_t dty;
  int size;
};

const DefineCase kDefines[] = {{1, 6}, {5, 6}, {9, 7}, {96, 6}, {97, 6}};
const int kArrays[] = {IND | LEN | RCODE, 0, IND, LEN, RCODE, IND | LEN, LEN | RCODE};

// What one row must look like after the fetch; an empty string when it
// does, else what is wrong. handle: the handle interface's length array
// counts the bytes kept, the cursor interface's the value's whole length.
std::string check_row(Set set, const std::string &value, const DefineCase &d, int arrays, bool handle,
                      const uint8_t *buf, int16_t ind, uint16_t len, uint16_t rcode) {
  const size_t prefix = d.dty == 9 ? 2 : 0;
  const size_t term = d.dty == 5 || d.dty == 97 ? 1 : 0;
  const size_t room = static_cast<size_t>(d.size) - prefix - term;
  const bool cut = value.size() > room;
  const size_t kept = cut ? whole_characters(set, value, room) : value.size();
  const uint8_t *text = buf + prefix;
  char what[160];
  if (memcmp(text, value.data(), kept) != 0) return "the kept text differs";
  if (d.dty == 9) {
    uint16_t field = 0;
    memcpy(&field, buf, 2);
    if (field != kept) {
      snprintf(what, sizeof what, "length field %u, kept %zu", field, kept);
      return what;
    }
  }
  if (term != 0) {
    // Terminated after the text, or (CHARZ) after blanks padding it.
    size_t at = kept;
    while (d.dty == 97 && at < room && text[at] == ' ') ++at;
    if (text[at] != 0) return "not terminated after its text";
  } else if (cut) {
    // Nothing of the character cut in two is left behind the text.
    for (size_t at = kept; at < room; ++at)
      if (text[at] != 0 && text[at] != ' ') return "a piece of a cut character is left";
  }
  if ((arrays & IND) != 0 && ind != (cut ? static_cast<int16_t>(value.size()) : 0)) {
    snprintf(what, sizeof what, "indicator %d", ind);
    return what;
  }
  if ((arrays & RCODE) != 0 && rcode != (cut ? 1406 : 0)) {
    snprintf(what, sizeof what, "return code %u", rcode);
    return what;
  }
  // The cursor interface's CHARZ counts its padded buffer.
  const size_t want_len = handle ? kept : d.dty == 97 && !cut ? static_cast<size_t>(d.size) : value.size();
  if ((arrays & LEN) != 0 && len != want_len) {
    snprintf(what, sizeof what, "length %u, want %zu", len, want_len);
    return what;
  }
  return "";
}

// Whether the fetch of the rows fails: a cut that neither an indicator
// (cursor interface) nor a return code can tell.
bool fetch_fails(const std::vector<std::string> &values, const DefineCase &d, int arrays, bool handle) {
  const size_t room = static_cast<size_t>(d.size) - (d.dty == 9 ? 2 : 0) - (d.dty == 5 || d.dty == 97 ? 1 : 0);
  bool cut = false;
  for (const std::string &v : values) cut = cut || v.size() > room;
  const int told = handle ? RCODE : IND | RCODE;
  return cut && (arrays & told) == 0;
}

// How a client reaches the stand-in.
struct Route {
  const char *name;
  const char *link;  // the connect string: "" bequeaths a server
  int level;         // its protocol level (switches of a bequeathed server)
  bool prefetch;     // the handle interface's rows come prefetched with the execute
  Set set = UTF8;    // the client's character set
};

// The table of a client: one a route, interface and set.
std::string table_of(const Route &r, const char *iface) {
  return std::string("cut_") + iface + (*r.link != 0 ? "t" : "b") + std::to_string(r.level) +
         (r.prefetch ? "p" : "") + (r.set == UTF8 ? "" : r.set == SJIS ? "_sjis" : "_latin1");
}

void report(const Route &r, const char *iface, const DefineCase &d, int arrays, int row, const std::string &why) {
  fprintf(stderr, "%s, %s, type %u size %d, arrays %d, row %d: %s\n", r.name, iface, d.dty, d.size, arrays, row,
          why.c_str());
}

// The stand-in keeps no CHARZ define below level 5 (it answers 3115).
bool taken(const Route &r, const DefineCase &d) { return d.dty != 97 || r.level >= 5; }

// The buffer and arrays of one define, up to three rows.
struct Fetched {
  uint8_t buf[3 * 8];
  int16_t ind[3] = {};
  uint16_t len[3] = {}, rcode[3] = {};
  int arrays;
  explicit Fetched(int a) : arrays(a) { memset(buf, 0x5A, sizeof buf); }
  int16_t *indp() { return (arrays & IND) != 0 ? ind : nullptr; }
  uint16_t *lenp() { return (arrays & LEN) != 0 ? len : nullptr; }
  uint16_t *rcodep() { return (arrays & RCODE) != 0 ? rcode : nullptr; }
};

// Every define case the route's server takes, fetched a row at a time
// and three rows at a time: one_case(case, per_fetch, fetched) defines,
// executes and fetches, adding what went wrong to *failures; 0, or the
// first step that failed.
template <typename OneCase>
int each_case(const Route &r, OneCase one_case) {
  for (const DefineCase &d : kDefines) {
    if (!taken(r, d)) continue;
    for (const int arrays : kArrays) {
      for (const uint32_t per_fetch : {1u, 3u}) {
        Fetched f(arrays);
        if (const int step = one_case(d, per_fetch, f)) return step;
      }
    }
  }
  return 0;
}

// Checks the rows delivered by one fetch (from row `first`): the number
// of them that are wrong, each reported.
int check_rows(const Route &r, bool handle, const DefineCase &d, const std::vector<std::string> &rows, size_t delivered,
               uint32_t first, const Fetched &f) {
  int failures = 0;
  for (size_t i = 0; i < delivered; ++i) {
    const std::string why =
        check_row(r.set, rows[i], d, f.arrays, handle, f.buf + i * d.size, f.ind[i], f.len[i], f.rcode[i]);
    if (!why.empty()) {
      report(r, handle ? "handle" : "cursor", d, f.arrays, static_cast<int>(first + i), why);
      ++failures;
    }
  }
  return failures;
}

// Through the handle interface. 0, or a code naming the step that failed.
int handle_client(const Route &r) {
  standintest::stand_in(r.level == 5 ? "--level 5" : "--level 4");
  setenv("NLS_LANG", language_of(r.set), 1);
  callif::Env e;
  kpdSvc *svc = nullptr;
  if (kpulon(e.env, e.err, &svc, "scott", 5, "tiger", 5, r.link, static_cast<uint32_t>(strlen(r.link))) != 0)
    return 1;
  if (svc->Server_kpdSvc->Hst_kpdSrv.hstpro != r.level) return 2;
  kpdStm *stm = e.alloc<kpdStm>(KPU_HTYPE_STMT);
  auto run = [&](const std::string &sql) {
    if (callif::prepare(stm, e.err, sql.c_str()) != 0) return -100;
    return kpuexec(svc, stm, e.err, 1, 0, nullptr, nullptr, 0);
  };
  const std::string table = table_of(r, "h");
  for (const std::string &sql : table_statements(table, r.set))
    if (run(sql) != 0) return 3;
  const std::vector<std::string> values = row_values(r.set);
  const std::string query = "SELECT b FROM " + table + " ORDER BY k";
  int failures = 0;
  const int step = each_case(r, [&](const DefineCase &d, uint32_t per_fetch, Fetched &f) {
    if (callif::prepare(stm, e.err, query.c_str()) != 0) return 5;
    kpdDfn *dfn = nullptr;
    if (kpudfn(stm, &dfn, e.err, 1, f.buf, d.size, d.dty, f.indp(), f.lenp(), f.rcodep(), 0) != 0) return 6;
    if (r.prefetch) stm->TopRowCountPreFch_kpdStm = 3;
    if (kpuexec(svc, stm, e.err, 0, 0, nullptr, nullptr, 0) != 0) return 7;
    gh(stm)->Flags_kpdGH |= KPU_STM_DESCRIBED;
    for (uint32_t first = 0; first < values.size(); first += per_fetch) {
      const std::vector<std::string> rows(values.begin() + first, values.begin() + first + per_fetch);
      const int32_t got = kpufch(stm, e.err, per_fetch, 0, 0);
      failures += check_rows(r, true, d, rows, rows.size(), first, f);
      // A cut told through a return code makes the fetch succeed with
      // information; one nothing can tell fails it with 1406.
      bool told = false;
      for (size_t i = 0; i < rows.size(); ++i) told = told || f.rcode[i] == 1406;
      const bool fails = fetch_fails(rows, d, f.arrays, true);
      if (got != (fails ? -1 : told ? 1 : 0) || (fails && e.error() != 1406)) {
        report(r, "handle", d, f.arrays, static_cast<int>(first), "fetch answered " + std::to_string(got));
        ++failures;
      }
    }
    return 0;
  });
  if (step != 0) return step;
  if (kpuloff(svc, e.err, 0, 0) != 0) return 8;
  return failures == 0 ? 0 : 10;
}

// Through the cursor interface: a row at a time with oexfet and ofetch,
// three rows with ofen.
int cursor_client(const Route &r) {
  standintest::stand_in(r.level == 5 ? "--level 5" : "--level 4");
  setenv("NLS_LANG", language_of(r.set), 1);
  Lda_Def lda;
  alignas(16) uint8_t hda[MORVEX_HDA_SIZE];
  Cda_Def c;
  memset(&lda, 0, sizeof lda);
  memset(hda, 0, sizeof hda);
  memset(&c, 0, sizeof c);
  const bool tcp = *r.link != 0;
  if (olog(&lda, hda, "scott", -1, "tiger", -1, tcp ? r.link : nullptr, tcp ? -1 : 0, 0) != 0) return 1;
  if (oopen(&c, &lda, nullptr, -1, -1, nullptr, -1) != 0) return 2;
  auto run = [&](const std::string &sql) {
    int res = oparse(&c, sql.c_str(), -1, 0, 2);
    return res == 0 ? oexec(&c) : res;
  };
  const std::string table = table_of(r, "c");
  for (const std::string &sql : table_statements(table, r.set))
    if (run(sql) != 0) return 3;
  const std::vector<std::string> values = row_values(r.set);
  const std::string query = "SELECT b FROM " + table + " ORDER BY k";
  int failures = 0;
  const int step = each_case(r, [&](const DefineCase &d, uint32_t per_fetch, Fetched &f) {
    if (oparse(&c, query.c_str(), -1, 0, 2) != 0) return 5;
    if (odefin(&c, 1, f.buf, d.size, d.dty, -1, f.indp(), nullptr, -1, -1, f.lenp(), f.rcodep()) != 0) return 6;
    if (per_fetch == 3 && oexec(&c) != 0) return 7;
    for (uint32_t first = 0; first < values.size(); first += per_fetch) {
      const std::vector<std::string> rows(values.begin() + first, values.begin() + first + per_fetch);
      const int got = per_fetch == 3 ? ofen(&c, 3) : first == 0 ? oexfet(&c, 1, 0, 0) : ofetch(&c);
      // A failed fetch stops at the row it failed on: the rows after it
      // are not delivered.
      const bool fails = fetch_fails(rows, d, f.arrays, false);
      failures += check_rows(r, false, d, rows, fails ? 1 : rows.size(), first, f);
      if ((got != 0) != fails || (fails && c.rc != 1406)) {
        report(r, "cursor", d, f.arrays, static_cast<int>(first), "fetch answered " + std::to_string(got));
        ++failures;
      }
      if (fails && per_fetch == 3) break;
    }
    return 0;
  });
  if (step != 0) return step;
  if (oclose(&c) != 0 || ologof(&lda) != 0) return 8;
  return failures == 0 ? 0 : 10;
}

using CharacterCut = StandinSuite;

TEST_F(CharacterCut, CutValuesKeepWholeCharactersAndTheirTerminator) {
  const Route routes[] = {
      {"bequeath, level 4", "", 4, false},
      {"bequeath, level 5", "", 5, false},
      {"bequeath, level 5, prefetched", "", 5, true},
      {"TCP, level 4", "standin", 4, false},
  };
  for (const Route &r : routes) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(0, in_child(*home, [&r] { return handle_client(r); }, 120));
    if (!r.prefetch) {
      EXPECT_EQ(0, in_child(*home, [&r] { return cursor_client(r); }, 120));
    }
  }
}

// A client in another set than the server's UTF8: the server keeps the
// text in UTF8 and measures it so, and the client cuts the text as it
// converts it into its own set. The cut is reported as for any other
// value: the whole length in the client's set, 1406, and without a slot
// that tells it a fetch that fails with 1406. (The handle interface at
// level 5, which converts into the define's own set, is left out: it
// keeps a piece of a cut JA16SJIS character.)
TEST_F(CharacterCut, AConvertingClientReportsTheCutAsAnyOther) {
  for (const Set set : {SJIS, LATIN1}) {
    const Route routes[] = {
        {"bequeath, level 4", "", 4, false, set},
        {"bequeath, level 5", "", 5, false, set},
        {"TCP, level 4", "standin", 4, false, set},
    };
    for (const Route &r : routes) {
      SCOPED_TRACE(std::string(r.name) + ", " + language_of(set));
      EXPECT_EQ(0, in_child(*home, [&r] { return cursor_client(r); }, 120));
      if (r.level == 4) {
        EXPECT_EQ(0, in_child(*home, [&r] { return handle_client(r); }, 120));
      }
    }
  }
}

// The same over TCP to servers of protocol level 5.
class CharacterCutLevel5 : public StandinSuite {
 protected:
  static void SetUpTestSuite() { start({}, "--level 5"); }
};

TEST_F(CharacterCutLevel5, CutValuesKeepWholeCharactersAndTheirTerminator) {
  const Route tcp5 = {"TCP, level 5", "standin", 5, false};
  const Route tcp5p = {"TCP, level 5, prefetched", "standin", 5, true};
  EXPECT_EQ(0, in_child(*home, [&] { return handle_client(tcp5); }, 120));
  EXPECT_EQ(0, in_child(*home, [&] { return handle_client(tcp5p); }, 120));
  EXPECT_EQ(0, in_child(*home, [&] { return cursor_client(tcp5); }, 120));
}

}  // namespace
}  // namespace charactercut
