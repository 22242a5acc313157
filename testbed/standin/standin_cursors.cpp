// The stand-in server's cursor calls over SQLite (standin_cursors.h): open
// and close, the parses, the all-in-one call with its define and bind
// descriptions and bind rows, execute, fetch, the describe of a parsed
// query, the INTO names, cancel, fetch options and the transaction calls.
//
// Everything the client sends is read through the two-task routines into
// buffers of this file's own size; every count is checked against its
// bound before anything is read for it.
#include "standin/standin_cursors.h"
#include "standin/standin_lobs.h"

#include <ctype.h>
#include <errno.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "datatypes/dates/date_type.h"
#include "datatypes/numbers/number_arith.h"
#include "datatypes/numbers/number_text.h"
#include "standin/standin_checks.h"
#include "standin/standin_sim.h"
#include "standin/standin_syntax.h"
#include "standin/standin_values.h"
#include "twotask/callbacks/callbacks.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/column/cursor_context.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/conversion/conversion_table.h"

namespace {

// SQLite's words for the failures a client is most likely to meet, and the
// numbers they are reported under; any other failure is 900.
const struct {
  const char *start;
  int number;
} kSqliteErrors[] = {
    {"no such table", 942},       {"no such column", 904},     {"near ", 900},
    {"incomplete input", 900},    {"UNIQUE constraint", 1},    {"not authorized", 1031},
    {"NOT NULL constraint", 1400}, {"table ", 955},
    // The checks of the values a statement writes (standin_checks.h).
    {"invalid number", 1722},     {"value too large for column", 1401},
    {"invalid hexadecimal digit", 1465},
};

int32_t fail(standin_session *s, ttcpeer_call *call, int number, const std::string &text) {
  char head[16];
  snprintf(head, sizeof head, "ZEL-%05d: ", number);
  s->text = head + text;
  call->text = s->text.c_str();
  call->textlen = static_cast<uint32_t>(s->text.size());
  return number;
}

// The seconds a change waits for another session's transaction.
int lock_wait(const standin_session *s) { return s->sw != nullptr ? s->sw->lock_wait : standin_switches{}.lock_wait; }

// SQLite's failure (its primary code and its text) as the error reported.
int32_t fail_sqlite_as(standin_session *s, ttcpeer_call *call, int code, const char *msg) {
  // A refusal of the guard names what was refused in its own words.
  if (code == SQLITE_AUTH) return fail(s, call, 1031, std::string("not authorized: ") + msg);
  // The write lock stayed with another session's transaction for the
  // whole wait: nothing of this statement was done, and it can be tried
  // again once that transaction ends.
  if (code == SQLITE_BUSY)
    return fail(s, call, STANDIN_E_BUSY,
                "resource busy: another session kept the lock of its transaction past the wait of " +
                    std::to_string(lock_wait(s)) + " s");
  int number = STANDIN_E_SQL;
  for (const auto &e : kSqliteErrors)
    if (strncmp(msg, e.start, strlen(e.start)) == 0) {
      number = e.number;
      break;
    }
  if (number == 955 && strstr(msg, "already exists") == nullptr) number = STANDIN_E_SQL;
  return fail(s, call, number, msg);
}

int32_t fail_sqlite(standin_session *s, ttcpeer_call *call) {
  return fail_sqlite_as(s, call, sqlite3_errcode(s->data->db), sqlite3_errmsg(s->data->db));
}

// The failure of a step of the cursor's query: SQLite's now, or the one
// met when its rows were held.
int32_t fail_step(standin_session *s, ttcpeer_call *call, const standin_cursor *c) {
  if (c->held) return fail_sqlite_as(s, call, c->held->failure, c->held->text.c_str());
  return fail_sqlite(s, call);
}

const char *own_text(int number) {
  switch (number) {
    case STANDIN_E_CURSOR: return "invalid cursor";
    case STANDIN_E_NOTPARSED: return "no statement parsed";
    case STANDIN_E_DESCRIBE: return "variable not in select list";
    case STANDIN_E_INTO: return "bind variable does not exist";
    case STANDIN_E_NODATA: return "no data found";
    case STANDIN_E_SEQUENCE: return "fetch out of sequence";
    case STANDIN_E_VALUE: return "a value is longer than its description";
    case STANDIN_E_COUNT: return "counts or lengths do not fit the call";
    case STANDIN_E_EXACT: return "exact fetch returns more than requested number of rows";
    case 1012: return "not logged on";
    default: return "unsupported network datatype or representation";
  }
}

int32_t fail_own(standin_session *s, ttcpeer_call *call, int number) {
  return fail(s, call, number, own_text(number));
}

// ---------------------------------------------------------------------------
// The connection and its guard.

// What client SQL may do: no other database, no pragma, no extension and
// nothing of the accounts table (its verifiers are the server's secrets).
// The tables a statement writes go to the value checks (checks).
int authorize(void *checks, int action, const char *a, const char *b, const char *schema, const char *) {
  if (action == SQLITE_INSERT || action == SQLITE_UPDATE)
    standin_checks_written(static_cast<standin_checks *>(checks), schema, a);
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_PRAGMA:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return b != nullptr && strcasecmp(b, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
      break;
  }
  // The table each action names: its first argument, or its second for
  // the actions on a table's indexes, triggers and columns.
  const char *table = nullptr;
  switch (action) {
    case SQLITE_READ: case SQLITE_UPDATE: case SQLITE_INSERT: case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE: case SQLITE_DROP_TABLE: case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
      table = a;
      break;
    case SQLITE_ALTER_TABLE: case SQLITE_CREATE_INDEX: case SQLITE_DROP_INDEX:
    case SQLITE_CREATE_TRIGGER: case SQLITE_DROP_TRIGGER: case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TRIGGER:
      table = b;
      break;
    default:
      break;
  }
  return table != nullptr && strcasecmp(table, "users") == 0 ? SQLITE_DENY : SQLITE_OK;
}

bool run(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string upper_word(std::string_view text, size_t *at) {
  size_t i = *at;
  while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
  size_t j = i;
  while (j < text.size() && (isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
  std::string w(text.substr(i, j - i));
  for (char &c : w) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  *at = j;
  return w;
}

// Statements that SQLite does not run: blocks (the gateway's package calls
// among them) and session settings. The simulated database runs them.
bool not_sql(std::string_view text) {
  size_t at = 0;
  const std::string first = upper_word(text, &at);
  if (first == "BEGIN" || first == "DECLARE") return true;
  return first == "ALTER" && upper_word(text, &at) == "SESSION";
}

bool is_definition(const std::string &text) {
  size_t at = 0;
  const std::string first = upper_word(text, &at);
  return first == "CREATE" || first == "DROP" || first == "ALTER";
}

// ---------------------------------------------------------------------------
// Values.

struct value {
  bool null = true;
  std::string bytes;
  bool array = false;         // an array bind: its elements
  std::vector<value> items;
};

// A description of an array bind: a table of values per iteration.
bool is_array(const oacdef &o) { return o.oacmal != 0; }

// A number's text as SQLite takes it.
bool number_text(const uint8_t *num, size_t len, std::string *out) {
  if (len == 0 || len > 22) return false;
  uint8_t buf[64];
  if (lnxnuc(num, len, buf, sizeof buf, nullptr) == nullptr) return false;
  size_t i = 0;
  while (i < sizeof buf && buf[i] == ' ') ++i;
  if (i < sizeof buf && buf[i] == '#') {
    if (lnxnuc(num, len, buf, -static_cast<int32_t>(sizeof buf), nullptr) == nullptr) return false;
    i = 0;
    while (i < sizeof buf && buf[i] == ' ') ++i;
  }
  out->assign(reinterpret_cast<const char *>(buf + i), sizeof buf - i);
  return true;
}

bool text_number(const std::string &text, std::string *out) {
  lnxnum_t num[22];
  uint32_t len = 0;
  int32_t used = 0;
  if (text.empty() || text.size() > 200) return false;
  lnxcpn(reinterpret_cast<const uint8_t *>(text.data()), text.size(), num, &len, 0, 0, 0, 0, &used,
         nullptr);
  if (used != static_cast<int32_t>(text.size()) || len == 0 || len > sizeof num) return false;
  out->assign(reinterpret_cast<const char *>(num), len);
  return true;
}

// The years a date may have: from 4712 before the Christian era to 9999,
// without a year 0.
bool date_year(int y) { return y >= -4712 && y <= 9999 && y != 0; }

// A 7-byte date as "YYYY-MM-DD HH:MM:SS", a year before the era with a
// '-' before it; false when it is no valid date.
bool date_text(const uint8_t *d, size_t len, std::string *out) {
  if (len != 7) return false;
  ldxg g;
  ldxeti(nullptr, d, &g);
  if (!date_year(g.ldxgye) || g.ldxgmo < 1 || g.ldxgmo > 12 || g.ldxgda < 1 ||
      g.ldxgda > ldx_month_days(g.ldxgye, g.ldxgmo) || d[4] < 1 || d[4] > 24 || d[5] < 1 ||
      d[5] > 60 || d[6] < 1 || d[6] > 60)
    return false;
  char buf[40];
  snprintf(buf, sizeof buf, "%s%04d-%02u-%02u %02u:%02u:%02u", g.ldxgye < 0 ? "-" : "", abs(g.ldxgye), g.ldxgmo,
           g.ldxgda, g.ldxgtim.ldximhh, g.ldxgtim.ldximmm, g.ldxgtim.ldximss);
  *out = buf;
  return true;
}

bool text_date(const std::string &text, std::string *out) {
  int y = 0, mo = 0, da = 0, h = 0, mi = 0, se = 0;
  const bool before = !text.empty() && text[0] == '-';
  const int n = sscanf(text.c_str() + (before ? 1 : 0), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &da, &h, &mi, &se);
  if (n != 3 && n != 6) return false;
  if (before) y = -y;
  if (!date_year(y) || mo < 1 || mo > 12 || da < 1 || da > ldx_month_days(y, mo) || h < 0 ||
      h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59)
    return false;
  ldxg g{};
  g.ldxgye = static_cast<int16_t>(y);
  g.ldxgmo = static_cast<uint8_t>(mo);
  g.ldxgda = static_cast<uint8_t>(da);
  g.ldxgtim.ldximhh = static_cast<uint8_t>(h);
  g.ldxgtim.ldximmm = static_cast<uint8_t>(mi);
  g.ldxgtim.ldximss = static_cast<uint8_t>(se);
  uint8_t d[7];
  ldxite(nullptr, &g, d);
  out->assign(reinterpret_cast<const char *>(d), 7);
  return true;
}

enum class kind { text, number, date, raw, none };

// The named-type define (an object), whose value travels as an image.
constexpr uint8_t kObjectType = 108;

kind kind_of(uint8_t type) {
  switch (type) {
    case 1: case 5: case 8: case 9: case 94: case 96: return kind::text;
    // Host integers and floating point travel as numbers too: the client's
    // own routine turns them into one, whatever their host length.
    case 2: case 3: case 4: case 7: case 68: case 91: return kind::number;
    case 12: return kind::date;
    case 15: case 23: case 24: case 95: return kind::raw;
    // An object define takes a column's bytes as the object's pickled
    // image (an object table's images, standin_objects.image).
    case kObjectType: return kind::raw;
    default: return kind::none;
  }
}

// Packed decimal (7) and sign-and-digits text (91) travel as numbers
// that are pure fractions: their description's scale field (precision less
// scale) counts the digits before the point, so the value is the fraction
// times ten to that count.
constexpr bool is_fraction(uint8_t type) { return type == 7 || type == 91; }

// Host forms that are received and sent as the number they travel as,
// whatever their host length: the fractions, host integers (whose
// description would give the server a host integer of its own width) and
// floating point.
constexpr bool number_form(uint8_t type) { return is_fraction(type) || type == 3 || type == 4 || type == 68; }

// The element type a value of a type travels as.
// Values with a length word of their own (15 and 95 raw, 9 and 94 text)
// travel as plain raw bytes and text: the word stays with the client's
// buffer (the client's routine adds or strips it).
uint8_t wire_type_of(uint8_t type) {
  if (number_form(type)) return static_cast<uint8_t>(TTC_T_NUM);
  if (standin_lob_type(type)) return static_cast<uint8_t>(TTC_T_BIN);
  if (type == 9 || type == 94) return static_cast<uint8_t>(TTC_T_CHR);
  if (type == 15 || type == 95) return static_cast<uint8_t>(TTC_T_BIN);
  return type;
}

// The same looked up: every value a call moves asks, a page's some hundred
// times, so the answer for every type is made once.
uint8_t wire_type(uint8_t type) {
  static const struct types {
    uint8_t of[256];
    types() {
      for (int t = 0; t < 256; ++t) of[t] = wire_type_of(static_cast<uint8_t>(t));
    }
  } table;
  return table.of[type];
}

// Multiplies the number in bytes by ten to the power given; false when the
// bytes are no number.
bool times_ten_to(std::string *bytes, int power) {
  if (bytes->empty() || bytes->size() > LNXQ_MAXLEN) return false;
  lnxnum_t factor[LNXQ_BUFLEN];
  uint32_t factor_len = 0;
  lnxpow(lnxqten, 0, factor, &factor_len, power);
  lnxnum_t out[LNXQ_BUFLEN];
  uint32_t out_len = 0;
  lnxmul(reinterpret_cast<const lnxnum_t *>(bytes->data()), bytes->size(), factor, factor_len, out, &out_len);
  bytes->assign(reinterpret_cast<const char *>(out), out_len);
  return true;
}

// A fraction received for a description, as the value it stands for.
bool from_fraction(const oacdef &o, value *v) {
  return !is_fraction(o.oacdty) || v->null || times_ten_to(&v->bytes, o.oacscl);
}

// A value going out for a description of a fraction type: the fraction.
bool to_fraction(const oacdef &o, value *v) {
  return !is_fraction(o.oacdty) || v->null || times_ten_to(&v->bytes, -o.oacscl);
}

// Defines that take their column as a number, which the client's own
// conversion makes the host form: fractions, host integers and floating
// point (a value that does not fit is refused there).
constexpr bool number_define(uint8_t type) { return number_form(type); }

// The bytes of a host value that are not the value: the 4-byte length in
// front of types 94 and 95. Their description carries the host buffer's
// length, the length word included (their routine describes a length by
// taking the word off whatever its sign, so the length a description
// brings back is the buffer's); the other types' description carries what
// the value may take.
constexpr uint32_t length_word(uint8_t type) { return type == 94 || type == 95 ? 4 : 0; }

// What an indicator compares a value with: a number that the client
// converts is measured by that conversion; any other value against what
// its description leaves for it. Looked up in a table made when the
// program is compiled: every value a block sends back asks.
constexpr uint8_t kConvertedRoom = 0xFF;
constexpr std::array<uint8_t, 256> kRoomOff = [] {
  std::array<uint8_t, 256> off{};
  for (int t = 0; t < 256; ++t) {
    const uint8_t type = static_cast<uint8_t>(t);
    off[static_cast<size_t>(t)] = number_define(type) ? kConvertedRoom : static_cast<uint8_t>(length_word(type));
  }
  return off;
}();
uint32_t slot_room(const oacdef &o) {
  const uint8_t off = kRoomOff[o.oacdty];
  if (off == 0) return o.oacmxl;
  if (off == kConvertedRoom) return UINT32_MAX;
  return o.oacmxl > off ? o.oacmxl - off : 0;
}

// The cursor number of a cursor variable (102, signed, 4 bytes): blocks
// take and give it (an opened cursor) as a host integer.
bool is_integer(uint8_t type) { return type == 102; }

bool integer_of(uint8_t type, const std::string &bytes, int64_t *out) {
  const bool sign = type != 68;
  switch (bytes.size()) {
    case 1: {
      uint8_t u;
      memcpy(&u, bytes.data(), 1);
      *out = sign ? static_cast<int8_t>(u) : u;
      return true;
    }
    case 2: {
      uint16_t u;
      memcpy(&u, bytes.data(), 2);
      *out = sign ? static_cast<int16_t>(u) : u;
      return true;
    }
    case 4: {
      uint32_t u;
      memcpy(&u, bytes.data(), 4);
      *out = sign ? static_cast<int32_t>(u) : u;
      return true;
    }
    default:
      return false;
  }
}

bool integer_bytes(int64_t v, uint32_t size, std::string *out) {
  uint8_t b[4];
  switch (size) {
    case 1: { const uint8_t u = static_cast<uint8_t>(v); memcpy(b, &u, 1); break; }
    case 2: { const uint16_t u = static_cast<uint16_t>(v); memcpy(b, &u, 2); break; }
    case 4: { const uint32_t u = static_cast<uint32_t>(v); memcpy(b, &u, 4); break; }
    default: return false;
  }
  out->assign(reinterpret_cast<const char *>(b), size);
  return true;
}

// A number's text that is a whole number within 64 bits, as that number:
// every such number is kept exactly, INT64_MIN and INT64_MAX included.
bool whole_number(const std::string &t, long long *out) {
  if (t.empty()) return false;
  char *end = nullptr;
  errno = 0;
  *out = strtoll(t.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == '\0';
}

// The number a text reads as, blanks around it aside, in the text the
// number conversions print for it; false when it reads as none.
bool text_as_number(const std::string &text, std::string *out) {
  size_t from = 0, to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
  std::string bytes;
  return text_number(text.substr(from, to - from), &bytes) &&
         number_text(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), out);
}

// Binds one value received in a bind's type as SQLite parameter i: 0 or
// the error. number_place: the parameter is the value of NUMBER columns.
int32_t bind_value(sqlite3_stmt *st, int i, uint8_t type, const value &v, bool number_place) {
  if (i > sqlite3_bind_parameter_count(st)) return STANDIN_E_INTO;
  // SQL has no tables of values: arrays are for blocks.
  if (v.array) return STANDIN_E_TYPE;
  // An empty value is a null, as the database has it: an empty text, and
  // the empty value that stands for a null below protocol level 4.
  if (v.null || v.bytes.empty()) return sqlite3_bind_null(st, i) == SQLITE_OK ? 0 : STANDIN_E_SQL;
  const int n = static_cast<int>(v.bytes.size());
  std::string t;
  int rc = SQLITE_OK;
  switch (kind_of(type)) {
    case kind::text:
      // Text for a NUMBER column is converted as the database converts
      // it, to the number kept exactly: SQLite's own conversion keeps a
      // double's digits. Text that is no number goes as it came, and the
      // column's check refuses it.
      if (number_place && text_as_number(v.bytes, &t)) {
        rc = standin_bind_number(st, i, t);
        if (rc == SQLITE_MISMATCH) return STANDIN_E_VALUE;
        break;
      }
      rc = sqlite3_bind_text(st, i, v.bytes.data(), n, SQLITE_TRANSIENT);
      break;
    case kind::number: {
      if (!number_text(reinterpret_cast<const uint8_t *>(v.bytes.data()), v.bytes.size(), &t))
        return STANDIN_E_VALUE;
      // Kept exactly, in the form standin_values.h gives.
      rc = standin_bind_number(st, i, t);
      if (rc == SQLITE_MISMATCH) return STANDIN_E_VALUE;
      break;
    }
    case kind::date:
      if (!date_text(reinterpret_cast<const uint8_t *>(v.bytes.data()), v.bytes.size(), &t))
        return STANDIN_E_VALUE;
      rc = sqlite3_bind_text(st, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    case kind::raw:
      rc = sqlite3_bind_blob(st, i, v.bytes.data(), n, SQLITE_TRANSIENT);
      break;
    case kind::none: {
      // A host integer binds as SQLite's own integer.
      int64_t whole = 0;
      if (!is_integer(type) || !integer_of(type, v.bytes, &whole)) return STANDIN_E_TYPE;
      rc = sqlite3_bind_int64(st, i, whole);
      break;
    }
  }
  return rc == SQLITE_OK ? 0 : STANDIN_E_SQL;
}

// A column of the current row in a define's type: 0 or the error.
int32_t column_value(const standin_cell &cell, uint8_t type, value *out) {
  const int stored = cell.type();
  // An empty text or binary value is a null, as the client's types have
  // it, however it came to be stored.
  out->null = stored == SQLITE_NULL || ((stored == SQLITE_TEXT || stored == SQLITE_BLOB) && cell.bytes() == 0);
  out->bytes.clear();
  if (out->null) return 0;
  // A column's bytes are read in one form only: SQLite converts in place.
  if (kind_of(type) == kind::raw) {
    const void *blob = cell.blob();
    const int n = cell.bytes();
    out->bytes.assign(static_cast<const char *>(blob != nullptr ? blob : ""), static_cast<size_t>(n));
    return 0;
  }
  if (cell.type() == SQLITE_BLOB) {
    const void *blob = cell.blob();
    const int n = cell.bytes();
    std::string bytes(static_cast<const char *>(blob != nullptr ? blob : ""), static_cast<size_t>(n));
    std::string number;
    if (standin_exact_number(bytes.data(), bytes.size(), &number)) {
      // A number kept exactly: its bytes, or its text for a character define.
      if (kind_of(type) == kind::number) {
        out->bytes = std::move(number);
        return 0;
      }
      if (kind_of(type) == kind::text)
        return number_text(reinterpret_cast<const uint8_t *>(number.data()), number.size(), &out->bytes) ? 0 : 1722;
    } else if (kind_of(type) == kind::text) {
      // Binary data as characters: its hexadecimal digits.
      out->bytes = standin_hex(bytes);
      return 0;
    }
  }
  std::string text;
  if (cell.type() == SQLITE_FLOAT) {
    text = standin_real_text(cell.real());
    // A number goes to a character define as the client writes a number's
    // text (".5", not "0.5"), as every number column's values do.
    if (kind_of(type) == kind::text) {
      std::string number;
      if (text_number(text, &number) &&
          number_text(reinterpret_cast<const uint8_t *>(number.data()), number.size(), &out->bytes))
        return 0;
    }
  } else {
    const unsigned char *t = cell.text();
    text.assign(t != nullptr ? reinterpret_cast<const char *>(t) : "",
                static_cast<size_t>(cell.bytes()));
  }
  switch (kind_of(type)) {
    case kind::text:
      out->bytes = text;
      return 0;
    case kind::number:
      return text_number(text, &out->bytes) ? 0 : 1722;
    case kind::date:
      return text_date(text, &out->bytes) ? 0 : 1858;
    case kind::raw:
    case kind::none:
      break;
  }
  return STANDIN_E_TYPE;
}

// ---------------------------------------------------------------------------
// Reading what follows a call.

// The most descriptions of one call that are still read when they are more
// than a call may carry: the call's bytes are all taken from the stream, so
// that it is answered with an error and the session goes on.
constexpr int32_t kMaxReadDescriptions = 8192;

// n descriptions as element type 39, n checked first. More than
// STANDIN_MAX_COLUMNS are read all the same and set *over (the error the
// call gets once everything it brought is read).
int32_t read_descriptions(ttcpeer_call *call, int32_t n, std::vector<oacdef> *out, int32_t *over) {
  if (n < 0 || n > kMaxReadDescriptions) return STANDIN_E_COUNT;
  if (n > STANDIN_MAX_COLUMNS && *over == 0) *over = STANDIN_E_COUNT;
  out->assign(static_cast<size_t>(n), oacdef{});
  if (n == 0) return 0;
  const uint32_t bytes = static_cast<uint32_t>(n * sizeof(oacdef));
  const int32_t e = ttcmove(call->hst, out->data(), static_cast<int32_t>(bytes), TTC_T_OAC, TTC_RECEIVE, nullptr);
  // The server keeps no type objects: what the descriptions brought is let go.
  ttcoacfree(call->hst, out->data(), bytes);
  return e;
}

// A placeholder's own description: one the client sends for a placeholder
// it has no bind for (a name found again, or one left unbound).
bool placeholder(const oacdef &o) { return (o.oacflg & 0x80) != 0 && o.oacmxl == 0; }

// Whether a bind's values travel in the rows of bind values: a bind of
// length 0 (its wire length, what the client's routine makes of its
// maximum length) sends none, and is a null.
bool has_value(const oacdef &o) { return o.oacmxl != 0 && !placeholder(o); }

// Whether a description is a bind, which stands for one of the statement's
// placeholders (in text order): every description but a placeholder's own.
bool takes_placeholder(const oacdef &o) { return !placeholder(o); }

// An object bind's value: its image (none: a null object).
int32_t keep_image(void *stream, kpctoh *h, uint8_t **buf, uint32_t *len) {
  auto *bytes = static_cast<std::string *>(stream);
  // The header's length is the client's: bounded before anything is made.
  if (h->len_kpctoh > STANDIN_MAX_LONG) return TTC_ERR_NOMEM;
  bytes->assign(h->len_kpctoh, '\0');
  *buf = reinterpret_cast<uint8_t *>(&(*bytes)[0]);
  *len = h->len_kpctoh;
  return KPCTO_LAST;
}
const kpctocbk keep_image_cb = {keep_image, nullptr, nullptr};

int32_t read_image(ttcpeer_call *call, value *out, uint64_t *kept, uint64_t memory) {
  kpctoh h = {};
  std::string bytes;
  int32_t e = kpctor(call->hst, &h, &bytes, &keep_image_cb);
  const uint32_t len = h.len_kpctoh;
  kpctohfree(call->hst, &h);
  if (e != 0) return e;
  *kept += static_cast<uint64_t>(len) + sizeof(value);
  if (*kept > memory) return TTC_ERR_PROTOCOL;
  out->null = len == 0;
  out->bytes = std::move(bytes);
  return 0;
}

// One value of a bind into *out, at most its described length. A value
// that is longer, or of a type the server does not take, is read to its
// end and dropped, so that the stream stays in step; the first such fault
// is left in *bad.
int32_t read_value(ttcpeer_call *call, const oacdef &b, value *out, int32_t *bad, uint64_t *kept) {
  const bool long_value = b.oacmxl > 4000;
  const uint32_t most = long_value ? STANDIN_MAX_LONG : STANDIN_MAX_VALUE;
  const uint64_t memory = STANDIN_CALL_MEMORY + (long_value ? STANDIN_MAX_LONG : 0u);
  // A fraction is a number, whatever the length of its host form.
  const uint32_t room = number_form(b.oacdty) ? static_cast<uint32_t>(LNXQ_MAXLEN) : b.oacmxl < most ? b.oacmxl : most;
  // A host integer arrives in exactly its own size; other values get a
  // byte more, which tells an overlong value.
  const uint32_t take = is_integer(b.oacdty) ? room : room + 1;
  // One receive area per thread, grown to the largest room asked: a long
  // bind's room is megabytes, and filling a new one for every value of
  // every row made a many-row call crawl.
  static thread_local std::vector<char> area;
  if (area.size() < room + 1u) area.resize(room + 1u);
  char *const buf = area.data();
  int32_t word = 0;
  const uint8_t wire = wire_type(b.oacdty);
  // The routines of the object types (108 to 111) take an object transfer
  // record, not bytes: one whose one element is the receive area, so that a
  // REF's bytes land there and nothing a client sent earlier into the area
  // is ever read as a record (its words as addresses).
  void *element = buf;
  uint32_t element_len = take;
  kpcoc record;
  void *into = buf;
  if (b.oacdty >= 108 && b.oacdty <= 111) {
    record = kpcoc{};
    record.pgvpp_kpcoc = &element;
    record.pvs_kpcoc = sizeof element;
    record.pgvsp_kpcoc = &element_len;
    record.lens_kpcoc = sizeof element_len;
    into = &record;
  }
  // An object arrives as an image header and the image, which the server
  // keeps as the value's bytes: it has no object layer to unpickle it.
  if (b.oacdty == kObjectType) return read_image(call, out, kept, memory);
  int32_t e = ttcmoveshort(call->hst, into, static_cast<int32_t>(take), wire, TTC_RECEIVE, &word);
  if (e == TTC_ERR_NULL) return 0;
  if (e != 0) return e;
  if (kind_of(b.oacdty) == kind::none && !is_integer(b.oacdty) && *bad == 0) *bad = STANDIN_E_TYPE;
  if (word < 0 || static_cast<uint32_t>(word) > room) {
    // The rest of an overlong value, in steps of the scratch area, up to
    // the most one call may bring.
    uint64_t total = room + 1;
    char scratch[256];
    while (word < 0) {
      if ((e = ttcmove(call->hst, scratch, sizeof scratch, wire, TTC_RECEIVE, &word)) != 0) return e;
      total += sizeof scratch;
      if (total > memory) return TTC_ERR_PROTOCOL;
    }
    if (*bad == 0) *bad = STANDIN_E_VALUE;
    return 0;
  }
  // The values one call keeps are bounded as its allocations are.
  *kept += static_cast<uint64_t>(word) + sizeof(value);
  if (*kept > memory) return TTC_ERR_PROTOCOL;
  out->null = false;
  out->bytes.assign(buf, static_cast<size_t>(word));
  if (!from_fraction(b, out) && *bad == 0) *bad = STANDIN_E_VALUE;
  return 0;
}

// The length above which a value is long: 2000 bytes, 4000 from protocol
// level 5 (or with the host's 4000-byte flag), as the client counts it.
uint32_t long_limit(const hstdef *h) { return h->hstpro >= 5 || (h->hstflg & 0x4000) != 0 ? 4000 : 2000; }

// The bind a client sends last in a row of a statement that is no block:
// the one whose value is long, when the statement has two binds or more;
// -1 when none is.
int long_bind(const hstdef *h, const std::vector<oacdef> &binds, bool block) {
  if (block || binds.size() < 2) return -1;
  const uint32_t limit = long_limit(h);
  for (size_t k = 0; k < binds.size(); ++k)
    if (has_value(binds[k]) && binds[k].oacmxl > limit) return static_cast<int>(k);
  return -1;
}

// One row (message 7) of bind values, one per description that has a
// value, the long bind (when last is one) after the others; an array bind
// brings its element count first (at most the maximum its description
// gives), then its elements.
int32_t read_row(ttcpeer_call *call, const std::vector<oacdef> &binds, std::vector<value> *row, int32_t *bad,
                 uint64_t *kept, int last = -1, const std::vector<bool> &not_sent = {}) {
  uint8_t m = 0;
  int32_t e = ttcrcvb(call->hst, &m, 1);
  if (e != 0) return e;
  if (m != TTC_MSG_RXD) return TTC_ERR_PROTOCOL;
  row->assign(binds.size(), value{});
  for (size_t step = 0; step < binds.size(); ++step) {
    // The long bind's turn is at the end.
    size_t k = step;
    if (last >= 0) k = step + 1 == binds.size() ? static_cast<size_t>(last) : step >= static_cast<size_t>(last) ? step + 1 : step;
    // A bind the I/O vector did not ask for sends nothing.
    if (!has_value(binds[k]) || (k < not_sent.size() && not_sent[k])) continue;
    if (!is_array(binds[k])) {
      if ((e = read_value(call, binds[k], &(*row)[k], bad, kept)) != 0) return e;
      continue;
    }
    uint32_t count = 0;
    if ((e = ttcmovefix(call->hst, &count, 4, TTC_T_UB4, TTC_RECEIVE)) != 0) return e;
    value &v = (*row)[k];
    v.array = true;
    v.null = false;
    // More elements than described are read and dropped, within what one
    // call may bring, so that the stream stays in step.
    const bool fits = count <= binds[k].oacmal && count <= STANDIN_MAX_ELEMENTS;
    if (!fits && *bad == 0) *bad = STANDIN_E_COUNT;
    if (fits) v.items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      value dropped;
      if ((e = read_value(call, binds[k], fits ? &v.items.emplace_back() : &dropped, bad, kept)) != 0) return e;
      *kept += sizeof(value);
      if (*kept > STANDIN_CALL_MEMORY) return TTC_ERR_PROTOCOL;
    }
  }
  return 0;
}

// The rows of bind values a call reads, kept by each thread from one call
// to the next with the room their arrays took (a page's block brings the
// CGI environment's two arrays every time); their values' bytes go when
// the call is over, as they went with the rows before.
constexpr size_t kKeptRows = 4;
thread_local std::vector<std::vector<value>> kept_rows;

// A new last row of rows, made from a kept one when there is one.
std::vector<value> &add_row(std::vector<std::vector<value>> *rows) {
  if (kept_rows.empty()) return rows->emplace_back();
  rows->push_back(std::move(kept_rows.back()));
  kept_rows.pop_back();
  return rows->back();
}

// Keeps a call's rows when the call is over, without their bytes.
struct rows_kept {
  std::vector<std::vector<value>> &rows;
  explicit rows_kept(std::vector<std::vector<value>> &r) : rows(r) {}
  rows_kept(const rows_kept &) = delete;
  rows_kept &operator=(const rows_kept &) = delete;
  ~rows_kept() {
    for (std::vector<value> &row : rows) {
      if (kept_rows.size() >= kKeptRows) break;
      for (value &v : row) {
        std::string().swap(v.bytes);
        for (value &item : v.items) std::string().swap(item.bytes);
      }
      kept_rows.push_back(std::move(row));
    }
  }
};

// The bind I/O vector (message 11) for n iterations: each bind that has a
// value sent (0x20) unless out_only marks it as only coming back, and taken
// back (0x10) unless in_only marks it as going only in.
int32_t send_vector(hstdef *h, const std::vector<oacdef> &list, uint32_t n, const std::vector<bool> &in_only,
                    const std::vector<bool> &out_only = {}) {
  rxhdef rxh{0x04, static_cast<uint16_t>(list.size()), 0, static_cast<uint16_t>(n), 0};
  uint8_t m = TTC_MSG_IOV;
  int32_t e = ttcsndb(h, &m, 1);
  if (e == 0) e = ttcmove(h, &rxh, sizeof rxh, TTC_T_RXH, TTC_SEND, nullptr);
  for (size_t k = 0; k < list.size() && e == 0; ++k) {
    const bool in = k < in_only.size() && in_only[k];
    const bool out = !in && k < out_only.size() && out_only[k];
    uint8_t flag = !has_value(list[k]) ? 0 : in ? 0x20 : out ? 0x10 : 0x30;
    e = ttcmovefix(h, &flag, 1, TTC_T_BIN, TTC_SEND);
  }
  return e;
}

// Asks the client for n rows of bind values with message 11: a row header
// whose flag 0x04 says an I/O vector follows, its count (one flag byte per
// bind description), the rows wanted, then the vector (send_vector); then
// reads the rows.
int32_t ask_rows(ttcpeer_call *call, const std::vector<oacdef> &list, uint32_t n,
                 std::vector<std::vector<value>> *rows, int32_t *bad, uint64_t *kept, int last,
                 const std::vector<bool> &in_only = {}, const std::vector<bool> &out_only = {}) {
  hstdef *h = call->hst;
  int32_t e = send_vector(h, list, n, in_only, out_only);
  // A vector that asks for no value (every bind only comes back, or has
  // none) gets no rows: the client goes straight on to the reply.
  bool asks = false;
  for (size_t k = 0; k < list.size(); ++k)
    asks = asks || (has_value(list[k]) && !(k < out_only.size() && out_only[k]));
  for (uint32_t r = 0; r < n && e == 0; ++r) {
    if (!asks) {
      add_row(rows).assign(list.size(), value{});
      continue;
    }
    e = read_row(call, list, &add_row(rows), bad, kept, last, out_only);
  }
  return e;
}

// The same at level 5, where the client sends no rows on the vector alone:
// the vector, then a row request (message 6) for the n rows.
int32_t ask_rows_v8(ttcpeer_call *call, const std::vector<oacdef> &list, uint32_t n,
                    std::vector<std::vector<value>> *rows, int32_t *bad, uint64_t *kept,
                    const std::vector<bool> &in_only) {
  hstdef *h = call->hst;
  int32_t e = send_vector(h, list, n, in_only);
  rxhdef ask{0x01, static_cast<uint16_t>(list.size()), 0, static_cast<uint16_t>(n), 0};
  uint8_t m = TTC_MSG_RXH;
  if (e == 0) e = ttcsndb(h, &m, 1);
  if (e == 0) e = ttcmove(h, &ask, sizeof ask, TTC_T_RXH, TTC_SEND, nullptr);
  for (uint32_t r = 0; r < n && e == 0; ++r) e = read_row(call, list, &add_row(rows), bad, kept);
  return e;
}

// The values of the older levels' binds by reference for the iterations
// from `first` on, one row for each: the binds they are for and the rows.
struct v6_rows {
  std::vector<standin_v6col *> wanted;
  std::vector<std::vector<value>> rows;
};

// Defined with the calls of the older levels below.
int32_t ask_v6_values(standin_session *s, ttcpeer_call *call, standin_cursor *c, uint32_t first, uint32_t n,
                      v6_rows *out);
std::vector<std::string> v6_fetch_defines(standin_cursor *c);
// The same, leaving the defines of an all-in-one call when there are none.
inline std::vector<std::string> v6_fetch_defines_kept(standin_cursor *c) {
  return c->v6defines.empty() ? std::vector<std::string>() : v6_fetch_defines(c);
}

// ---------------------------------------------------------------------------
// Statements.

standin_cursor *find(standin_session *s, int32_t number) {
  if (s->data == nullptr) return nullptr;
  auto it = s->data->cursors.find(number);
  return it == s->data->cursors.end() ? nullptr : &it->second;
}

void forget(standin_cursor *c) {
  if (c->stmt != nullptr) sqlite3_finalize(c->stmt);
  *c = standin_cursor{};
}

// ---------------------------------------------------------------------------
// Blocks, through the simulated database.

int32_t fail_sim(standin_session *s, ttcpeer_call *call, const dbsim::Status &st) {
  s->text = st.text;
  call->text = s->text.c_str();
  call->textlen = static_cast<uint32_t>(s->text.size());
  return st.code != 0 ? st.code : STANDIN_E_SQL;
}

// Opens a server cursor for the query of the block running, executed up
// to its first row, and gives its number to the block's cursor variable.
void open_cursor_variable(standin_session *s, dbsim::Call &call) {
  standin_data *d = s->data;
  if (d->opening == nullptr) {
    call.raise(STANDIN_E_NOTPARSED, "no query to open");
    return;
  }
  const std::string &query = *d->opening;
  sqlite3_stmt *st = nullptr;
  const char *tail = nullptr;
  if (sqlite3_prepare_v2(d->db, query.c_str(), static_cast<int>(query.size()), &st, &tail) != SQLITE_OK ||
      st == nullptr) {
    call.raise(STANDIN_E_SQL, st == nullptr && sqlite3_errcode(d->db) == SQLITE_OK ? "empty statement"
                                                                                   : sqlite3_errmsg(d->db));
    if (st != nullptr) sqlite3_finalize(st);
    return;
  }
  // A cursor variable is opened for a query, and for nothing else.
  if (!sqlite3_stmt_readonly(st) || standin_items(st) == 0) {
    sqlite3_finalize(st);
    call.raise(STANDIN_E_SQL, "a cursor variable opens only a query");
    return;
  }
  standin_lob_rowids(d->db, query, &st);
  standin_cursor opened;
  opened.stmt = st;
  opened.text = query;
  opened.executed = true;
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    opened.pending = true;
  } else if (rc == SQLITE_DONE) {
    opened.done = true;
  } else {
    call.raise(STANDIN_E_SQL, sqlite3_errmsg(d->db));
    sqlite3_finalize(st);
    return;
  }
  const int32_t n = ++s->last_cursor;
  d->cursors[n] = std::move(opened);
  call.set("CURSOR", dbsim::Value::of_integer(n));
}

// The session's simulated database, its cursor variables opened here.
std::unique_ptr<dbsim::Database> make_sim(standin_session *s, dbsim::Status *made) {
  std::unique_ptr<dbsim::Database> sim =
      standin_sim_open(s->data->db, made, [s](dbsim::Call &call) { open_cursor_variable(s, call); });
  if (sim && s->sw != nullptr && !s->sw->statement_log) sim->set_recording(false);
  // Its sessions wait for each other's transactions as long as servers do.
  if (sim) sim->set_lock_wait(lock_wait(s) * 1000);
  return sim;
}

// The session of the simulated database: made for the user logged on,
// with the password the logon has just proved.
int32_t sim_session(standin_session *s, ttcpeer_call *call) {
  standin_data *d = s->data;
  if (d->sim_session) return 0;
  dbsim::Status made;
  if (!d->sim) d->sim = make_sim(s, &made);
  if (!d->sim) return fail_sim(s, call, made);
  dbsim::Database *db = d->sim.get();
  db->add_user(s->logon.user, s->logon.password);
  dbsim::Status st;
  d->sim_session = db->logon(s->logon.user, s->logon.password, &st);
  return d->sim_session ? 0 : fail_sim(s, call, st);
}

int32_t parse_block(standin_session *s, ttcpeer_call *call, standin_cursor *c, const std::string &text) {
  int32_t e = sim_session(s, call);
  if (e != 0) return e;
  dbsim::Status st;
  c->block = s->data->sim_session->parse(text, &st);
  if (!c->block) return fail_sim(s, call, st);
  c->text = text;
  return 0;
}

// Which of a block's binds only pass a value in to the procedure it calls
// (paired with its placeholders as run_block pairs them); any other, and
// every bind of a statement, may come back.
std::vector<bool> in_only_binds(standin_session *s, const standin_cursor *c) {
  std::vector<bool> in(c->binds.size(), false);
  if (!c->block || !s->data->sim_session) return in;
  const std::vector<std::string> &names = c->block->placeholders();
  size_t p = 0;
  for (size_t k = 0; k < c->binds.size() && p < names.size(); ++k) {
    if (!takes_placeholder(c->binds[k])) continue;
    const bool only = s->data->sim_session->only_in(*c->block, names[p++]);
    if (has_value(c->binds[k])) in[k] = only;
  }
  return in;
}

// Which of a block's binds only take a value back from it (the page lines
// of kly.get_page, a procedure's OUT parameters): the I/O vector asks for no
// value of theirs.
std::vector<bool> out_only_binds(standin_session *s, const standin_cursor *c) {
  std::vector<bool> out(c->binds.size(), false);
  if (!c->block || !s->data->sim_session) return out;
  const std::vector<std::string> &names = c->block->placeholders();
  size_t p = 0;
  for (size_t k = 0; k < c->binds.size() && p < names.size(); ++k) {
    if (!takes_placeholder(c->binds[k])) continue;
    const bool only = s->data->sim_session->only_out(*c->block, names[p++]);
    // A cursor variable's number goes both ways: the client sends it
    // whatever the vector says.
    if (has_value(c->binds[k]) && c->binds[k].oacdty != 102) out[k] = only;
  }
  return out;
}

// A bind value as the simulated database takes it, into *out, a null
// value made for it; a text's or raw value's bytes are taken over from v,
// which is left empty.
bool to_sim(uint8_t type, value &v, dbsim::Value *out) {
  if (v.null || v.bytes.empty()) return true;
  if (is_integer(type)) {
    int64_t n = 0;
    if (!integer_of(type, v.bytes, &n)) return false;
    *out = dbsim::Value::of_integer(n);
    return true;
  }
  std::string t;
  switch (kind_of(type)) {
    case kind::text:
      out->kind = dbsim::Kind::text;
      out->bytes = std::move(v.bytes);
      return true;
    case kind::number: {
      if (!number_text(reinterpret_cast<const uint8_t *>(v.bytes.data()), v.bytes.size(), &t)) return false;
      long long whole = 0;
      *out = whole_number(t, &whole) ? dbsim::Value::of_integer(whole) : dbsim::Value::of_text(t);
      return true;
    }
    case kind::date:
      if (!date_text(reinterpret_cast<const uint8_t *>(v.bytes.data()), v.bytes.size(), &t)) return false;
      *out = dbsim::Value::of_text(t);
      return true;
    case kind::raw:
      out->kind = dbsim::Kind::raw;
      out->bytes = std::move(v.bytes);
      return true;
    case kind::none:
      break;
  }
  return false;
}

// A value the block left in a bind, in the bind's type: 0 or the error.
// A text is taken over from v, which is left empty.
int32_t from_sim(uint8_t type, dbsim::Value &v, value *out, uint32_t size) {
  out->null = v.is_null();
  out->bytes.clear();
  if (out->null) return 0;
  if (is_integer(type)) {
    char *end = nullptr;
    const std::string t = v.as_text();
    const long long n = v.kind == dbsim::Kind::integer ? v.integer : strtoll(t.c_str(), &end, 10);
    if (v.kind != dbsim::Kind::integer && (t.empty() || *end != '\0')) return 1722;
    return integer_bytes(n, size, &out->bytes) ? 0 : STANDIN_E_TYPE;
  }
  switch (kind_of(type)) {
    case kind::text:
      if (v.kind == dbsim::Kind::text)
        out->bytes = std::move(v.bytes);
      else
        out->bytes = v.as_text();
      return 0;
    case kind::number:
      return text_number(v.as_text(), &out->bytes) ? 0 : 1722;
    case kind::date:
      return text_date(v.as_text(), &out->bytes) ? 0 : 1858;
    case kind::raw:
      out->bytes = v.kind == dbsim::Kind::raw ? v.bytes : v.as_text();
      return 0;
    case kind::none:
      break;
  }
  return STANDIN_E_TYPE;
}

// Sends one value in a type: a null as its length word -4.
int32_t send_value(hstdef *h, value &v, uint8_t type) {
  int32_t word = v.null ? -4 : 0;
  return ttcmoveshort(h, v.bytes.data(), static_cast<int32_t>(v.bytes.size()), wire_type(type), TTC_SEND, &word);
}

int32_t send_bind_value(hstdef *h, value &v, const oacdef &o);

// The values a block sends back, kept by each thread from one block to the
// next with the room their arrays took (every page's block sends its lines
// and the CGI environment's arrays back); a value is left as a new one is,
// its bytes and elements gone, when its block is over.
struct back_kept {
  std::vector<value> &values;
  std::vector<const oacdef *> &descs;  // each value's description
  size_t used = 0;
  back_kept(std::vector<value> &v, std::vector<const oacdef *> &d) : values(v), descs(d) { descs.clear(); }
  back_kept(const back_kept &) = delete;
  back_kept &operator=(const back_kept &) = delete;
  value &add(const oacdef *o) {
    if (used == values.size()) values.emplace_back();
    descs.push_back(o);
    return values[used++];
  }
  ~back_kept() {
    for (size_t k = 0; k < used; ++k) {
      value &v = values[k];
      v.null = true;
      std::string().swap(v.bytes);
      v.array = false;
      v.items.clear();
    }
  }
};
thread_local std::vector<value> kept_back;
thread_local std::vector<const oacdef *> kept_descs;

// Runs a block with a row of binds, whose values it takes over; when it
// assigned any, every bind with a value that does not only go in comes back
// as one row, an array bind as its element count and its elements (at most
// the maximum its description gives).
int32_t run_block(standin_session *s, ttcpeer_call *call, standin_cursor *c, std::vector<value> *row) {
  const std::vector<std::string> &names = c->block->placeholders();
  // The binds of the block run last, when they are this one's: the gateway
  // runs the same blocks for every page, and their entries and arrays are
  // used again rather than made anew. Each is set afresh below. A block
  // without binds (the package reset between two pages' blocks) leaves
  // them be.
  size_t taken = 0;
  for (const oacdef &o : c->binds) taken += takes_placeholder(o) ? 1 : 0;
  dbsim::Binds none_given;
  std::vector<dbsim::Bind *> none_ordered;
  dbsim::Binds &binds = taken > 0 ? s->data->block_binds : none_given;
  std::vector<dbsim::Bind *> &order = taken > 0 ? s->data->block_order : none_ordered;
  // The same placeholders in the same order are the entries in the order
  // they were made in, found again without a search.
  bool same = binds.size() == taken && order.size() == taken && taken <= names.size();
  for (size_t p = 0; p < taken && same; ++p) same = order[p]->name == names[p];
  if (!same) {
    binds.clear();
    order.clear();
  }
  size_t p = 0;
  for (size_t k = 0; k < c->binds.size(); ++k) {
    const oacdef &o = c->binds[k];
    if (!takes_placeholder(o)) continue;
    if (p >= names.size()) return fail_sim(s, call, dbsim::error(dbsim::kIllegalVariable));
    dbsim::Bind &b = same ? *order[p] : *order.emplace_back(&binds[names[p]]);
    b.name = names[p++];
    b.array = false;
    b.values.clear();
    b.capacity = 1;
    b.max_length = o.oacmxl;
    b.assigned = false;
    if (!has_value(o)) {
      // A bind of no length passes a null in and takes nothing back.
      b.values.push_back(dbsim::Value::null_value());
      continue;
    }
    value none;
    value &given = row != nullptr ? (*row)[k] : none;
    if (is_array(o)) {
      b.array = true;
      b.capacity = o.oacmal < STANDIN_MAX_ELEMENTS ? o.oacmal : STANDIN_MAX_ELEMENTS;
      b.values.reserve(given.items.size());
      for (value &item : given.items)
        if (!to_sim(o.oacdty, item, &b.values.emplace_back())) return fail_own(s, call, STANDIN_E_VALUE);
    } else if (!to_sim(o.oacdty, given, &b.values.emplace_back())) {
      return fail_own(s, call, STANDIN_E_VALUE);
    }
  }
  uint32_t rows = 0;
  s->data->opening = c->opens.empty() ? nullptr : &c->opens;
  const dbsim::Status st = s->data->sim_session->execute(*c->block, binds, &rows);
  s->data->opening = nullptr;
  if (!st.ok()) return fail_sim(s, call, st);
  c->rows += rows;
  bool assigned = false;
  for (const auto &b : binds) assigned = assigned || b.second.assigned;
  if (!assigned) return 0;
  // The values are converted whole before any goes out.
  const std::vector<bool> in_only = in_only_binds(s, c);
  back_kept back(kept_back, kept_descs);
  p = 0;
  for (size_t k = 0; k < c->binds.size(); ++k) {
    const oacdef &o = c->binds[k];
    if (!takes_placeholder(o)) continue;
    dbsim::Bind &b = *order[p++];
    // What the I/O vector told the client to read back: the binds with a
    // value that do not only go in.
    if (!has_value(o) || (k < in_only.size() && in_only[k])) continue;
    value &v = back.add(&o);
    int32_t e = 0;
    if (is_array(o)) {
      v.array = true;
      v.null = false;
      const size_t n = b.values.size() < o.oacmal ? b.values.size() : o.oacmal;
      v.items.resize(n);
      for (size_t i = 0; i < n && e == 0; ++i) e = from_sim(o.oacdty, b.values[i], &v.items[i], o.oacmxl);
    } else {
      dbsim::Value nothing;
      e = from_sim(o.oacdty, b.values.empty() ? nothing : b.values[0], &v, o.oacmxl);
    }
    if (e != 0) return fail_own(s, call, e == 1722 || e == 1858 ? STANDIN_E_VALUE : e);
  }
  hstdef *h = call->hst;
  // The row counts every bind description, as the I/O vector named them:
  // the client walks them all and reads only those marked to come back.
  rxhdef rxh{0x02, static_cast<uint16_t>(c->binds.size()), 0, 0, 0};
  uint8_t m = TTC_MSG_RXH;
  int32_t e = ttcsndb(h, &m, 1);
  if (e == 0) e = ttcmove(h, &rxh, sizeof rxh, TTC_T_RXH, TTC_SEND, nullptr);
  m = TTC_MSG_RXD;
  if (e == 0) e = ttcsndb(h, &m, 1);
  for (size_t k = 0; k < back.used && e == 0; ++k) {
    value &v = back.values[k];
    const oacdef &o = *back.descs[k];
    if (!v.array) {
      e = send_bind_value(h, v, o);
      continue;
    }
    uint32_t count = static_cast<uint32_t>(v.items.size());
    e = ttcmovefix(h, &count, 4, TTC_T_UB4, TTC_SEND);
    for (size_t i = 0; i < v.items.size() && e == 0; ++i) e = send_bind_value(h, v.items[i], o);
  }
  return e;
}

// The end of the name of a placeholder that starts at text[at] (at its
// ':'), or at itself when none does.
size_t placeholder_end(const std::string &text, size_t at) {
  if (at >= text.size() || text[at] != ':') return at;
  size_t e = at + 1;
  while (e < text.size() && (isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_')) ++e;
  return e == at + 1 ? at : e;
}

std::string upper(std::string t) {
  for (char &ch : t) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  return t;
}

// Where the first keyword `word` (upper case) stands in text from `at` on,
// outside quotes and parentheses; npos when it does not.
size_t top_level_word(const std::string &text, size_t at, const char *word) {
  const size_t n = strlen(word);
  int depth = 0;
  char quote = 0;
  for (size_t i = at; i < text.size(); ++i) {
    const char ch = text[i];
    if (quote != 0) {
      if (ch == quote) quote = 0;
      continue;
    }
    if (ch == '\'' || ch == '"') quote = ch;
    else if (ch == '(') ++depth;
    else if (ch == ')') --depth;
    else if (depth == 0 && (i == 0 || !isalnum(static_cast<unsigned char>(text[i - 1]))) &&
             strncasecmp(text.c_str() + i, word, n) == 0 &&
             (i + n >= text.size() || isspace(static_cast<unsigned char>(text[i + n]))))
      return i;
  }
  return std::string::npos;
}

// The text without a RETURNING clause of an INSERT, UPDATE or DELETE: the
// stand-in runs the change and sends no returned rows, so the clause's
// INTO placeholders take no values.
std::string strip_returning(const std::string &text) {
  size_t at = 0;
  const std::string first = upper_word(text, &at);
  if (first != "INSERT" && first != "UPDATE" && first != "DELETE") return text;
  const size_t i = top_level_word(text, at, "RETURNING");
  return i == std::string::npos ? text : text.substr(0, i);
}

// The text with each placeholder's indicator variable (":a:ai" or
// ":a INDICATOR :ai", outside quotes) blanked out; the indicators' names go
// into *out by their placeholder's name.
std::string strip_indicators(const std::string &text, std::map<std::string, std::string> *out) {
  out->clear();
  std::string result = text;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quote != 0) {
      if (ch == quote) quote = 0;
      continue;
    }
    if (ch == '\'' || ch == '"') {
      quote = ch;
      continue;
    }
    const size_t e = placeholder_end(text, i);
    if (e == i) continue;
    size_t j = e;
    while (j < text.size() && isspace(static_cast<unsigned char>(text[j]))) ++j;
    size_t w = j;
    if (upper_word(text, &w) == "INDICATOR") {
      j = w;
      while (j < text.size() && isspace(static_cast<unsigned char>(text[j]))) ++j;
    }
    const size_t ie = placeholder_end(text, j);
    if (ie != j) {
      (*out)[upper(text.substr(i + 1, e - i - 1))] = upper(text.substr(j + 1, ie - j - 1));
      for (size_t k = e; k < ie; ++k) result[k] = ' ';
    }
    i = (ie != j ? ie : e) - 1;
  }
  return result;
}

// The placeholder and query of a block that only opens a cursor variable,
// "begin open :v for <query>; end;"; false for any other text.
bool open_block(const std::string &text, std::string *name, std::string *query) {
  auto blank = [&](size_t i) { return isspace(static_cast<unsigned char>(text[i])) != 0; };
  size_t at = 0;
  if (upper_word(text, &at) != "BEGIN" || upper_word(text, &at) != "OPEN") return false;
  while (at < text.size() && blank(at)) ++at;
  const size_t e = placeholder_end(text, at);
  if (e == at) return false;
  *name = text.substr(at, e - at);
  at = e;
  if (upper_word(text, &at) != "FOR") return false;
  // From the end: "; end;" and blanks around them.
  size_t end = text.size();
  while (end > at && blank(end - 1)) --end;
  if (end == at || text[end - 1] != ';') return false;
  --end;
  while (end > at && blank(end - 1)) --end;
  if (end < at + 4 || upper(text.substr(end - 3, 3)) != "END" || !blank(end - 4)) return false;
  end -= 3;
  while (end > at && blank(end - 1)) --end;
  if (end == at || text[end - 1] != ';') return false;
  --end;
  while (at < end && blank(at)) ++at;
  *query = text.substr(at, end - at);
  return !query->empty();
}

// Where a statement SQLite refused goes wrong, as the reply's parse error
// offset: for a syntax error the first token the statement's syntax cannot
// take (SQLite's parser, having taken a misspelt keyword for a name, names
// a later one), else the token SQLite names, else 0.
int16_t parse_error_offset(sqlite3 *db, const std::string &text) {
  const char *msg = sqlite3_errmsg(db);
  int at = -1;
  for (const char *syntax : {"near ", "incomplete input", "unrecognized token"})
    if (strncmp(msg, syntax, strlen(syntax)) == 0) at = standin_syntax_fault(text);
  if (at < 0) at = sqlite3_error_offset(db);
  return static_cast<int16_t>(at < 0 ? 0 : at > INT16_MAX ? INT16_MAX : at);
}

// The parameters of a statement that writes which are, alone, the value
// of NUMBER columns of the table it writes (standin_cursor.number_places).
// A parameter that is also the value of a column of another type is not:
// SQLite binds one value to all its places.
void note_number_places(const standin_checks *checks, standin_cursor *c) {
  c->number_places.clear();
  const int count = sqlite3_bind_parameter_count(c->stmt);
  std::string table;
  std::vector<standin_assignment> places;
  std::vector<std::pair<std::string, bool>> columns;
  if (count == 0 || !standin_assignments(c->text, &table, &places) || places.empty() ||
      !standin_checks_number_columns(checks, table, &columns))
    return;
  enum : uint8_t { kNumber = 1, kOther = 2 };
  std::vector<uint8_t> seen(static_cast<size_t>(count) + 1, 0);
  for (const standin_assignment &a : places) {
    const int i = sqlite3_bind_parameter_index(c->stmt, a.placeholder.c_str());
    if (i < 1 || i > count) continue;
    bool number = false;
    if (a.column.empty()) {
      number = a.position < columns.size() && columns[a.position].second;
    } else {
      const std::string name = upper(a.column);
      for (const auto &col : columns)
        if (col.first == name) number = col.second;
    }
    seen[static_cast<size_t>(i)] |= number ? kNumber : kOther;
  }
  bool any = false;
  for (uint8_t &f : seen) {
    f = f == kNumber ? 1 : 0;
    any = any || f != 0;
  }
  if (any) c->number_places = std::move(seen);
}

int32_t parse(standin_session *s, ttcpeer_call *call, standin_cursor *c, const char *text, int64_t len) {
  if (text == nullptr || len <= 0) return fail(s, call, STANDIN_E_SQL, "empty statement");
  forget(c);
  const std::string given(text, static_cast<size_t>(len));
  std::string variable, query;
  if (open_block(given, &variable, &query)) {
    const int32_t e = parse_block(s, call, c, std::string("begin ") + STANDIN_OPEN_CURSOR + "(" + variable + "); end;");
    if (e == 0) c->opens = query;
    return e;
  }
  if (not_sql(given)) return parse_block(s, call, c, given);
  c->text = strip_returning(strip_indicators(standin_strip_into(given, &c->into), &c->indicators));
  standin_checks_begin(s->data->checks);
  const char *tail = nullptr;
  if (sqlite3_prepare_v2(s->data->db, c->text.c_str(), static_cast<int>(c->text.size()), &c->stmt,
                         &tail) != SQLITE_OK) {
    call->oer.oerepo = parse_error_offset(s->data->db, c->text);
    const int32_t e = fail_sqlite(s, call);
    forget(c);
    return e;
  }
  if (c->stmt == nullptr) return fail(s, call, STANDIN_E_SQL, "empty statement");
  // One statement a cursor: whatever follows it is refused, not dropped.
  while (tail != nullptr && *tail != '\0' && (isspace(static_cast<unsigned char>(*tail)) || *tail == ';')) ++tail;
  if (tail != nullptr && *tail != '\0') {
    call->oer.oerepo = static_cast<int16_t>(std::min<ptrdiff_t>(tail - c->text.c_str(), INT16_MAX));
    forget(c);
    return fail(s, call, STANDIN_E_SQL, "more than one statement");
  }
  // The tables it writes check what it stores.
  if (!sqlite3_stmt_readonly(c->stmt)) {
    standin_checks_guard(s->data->checks);
    note_number_places(s->data->checks, c);
  }
  standin_lob_rowids(s->data->db, c->text, &c->stmt);
  return 0;
}

// Opens the transaction a writing statement needs, or ends the open one
// before data definition.
int32_t begin_for(standin_session *s, ttcpeer_call *call, standin_cursor *c) {
  sqlite3 *db = s->data->db;
  if (is_definition(c->text)) {
    if (!sqlite3_get_autocommit(db) && !run(db, "COMMIT")) return fail_sqlite(s, call);
    return 0;
  }
  if (s->data->autocommit || sqlite3_stmt_readonly(c->stmt) || !sqlite3_get_autocommit(db)) return 0;
  // The write lock is taken with the transaction, waiting (the busy
  // timeout) for another session's transaction to end.
  return run(db, "BEGIN IMMEDIATE") ? 0 : fail_sqlite(s, call);
}

// Runs one iteration with a row of binds: a query steps to its first row,
// any other statement to its end. A block takes the row's values over.
int32_t execute_row(standin_session *s, ttcpeer_call *call, standin_cursor *c, std::vector<value> *row) {
  // The statement reads the file as it is now, not as an open query of
  // the session began to read it.
  standin_hold_open_queries(s, c);
  if (c->block) return run_block(s, call, c, row);
  c->held.reset();
  sqlite3_reset(c->stmt);
  sqlite3_clear_bindings(c->stmt);
  c->pending = c->done = false;
  auto number_place = [c](int i) {
    return i >= 0 && static_cast<size_t>(i) < c->number_places.size() && c->number_places[static_cast<size_t>(i)] != 0;
  };
  // Binds that all came without a value (each of length 0, a null) bring
  // no row of values: each binds a null.
  std::vector<value> nulls;
  if (row == nullptr && c->v6binds.empty() && !c->binds.empty()) {
    nulls.assign(c->binds.size(), value{});
    row = &nulls;
  }
  if (row != nullptr) {
    // The binds in the order of the statement's parameters. A placeholder's
    // own description (a name the client found again, or one it was given
    // nothing for) binds nothing; a bind of length 0 brought no value and
    // binds a null.
    int p = 0;
    for (size_t k = 0; k < row->size(); ++k) {
      if (!takes_placeholder(c->binds[k])) continue;
      ++p;
      const int32_t e = bind_value(c->stmt, p, c->binds[k].oacdty, (*row)[k], number_place(p));
      if (e != 0) return e == STANDIN_E_SQL ? fail_sqlite(s, call) : fail_own(s, call, e);
    }
  } else {
    // The binds the older levels' calls gave, with the values they brought
    // or that were asked for.
    for (const auto &b : c->v6binds) {
      value v;
      v.null = b.second.null;
      v.bytes = b.second.bytes;
      const int32_t e = bind_value(c->stmt, b.first, b.second.oac.oacdty, v, number_place(b.first));
      if (e != 0) return e == STANDIN_E_SQL ? fail_sqlite(s, call) : fail_own(s, call, e);
    }
  }
  // A placeholder the client bound nothing to is an error, not a null.
  int bound = 0;
  if (row != nullptr) {
    for (size_t k = 0; k < row->size(); ++k)
      if (takes_placeholder(c->binds[k])) ++bound;
  } else {
    for (const auto &b : c->v6binds)
      if (b.first >= 1 && b.first <= sqlite3_bind_parameter_count(c->stmt)) ++bound;
  }
  if (bound < sqlite3_bind_parameter_count(c->stmt)) return fail(s, call, 1008, "not all variables bound");
  int32_t e = begin_for(s, call, c);
  if (e != 0) return e;
  const int rc = sqlite3_step(c->stmt);
  c->executed = true;
  if (rc == SQLITE_ROW) {
    c->pending = true;
    return 0;
  }
  if (rc != SQLITE_DONE) {
    e = fail_sqlite(s, call);
    sqlite3_reset(c->stmt);
    return e;
  }
  c->done = true;
  if (!sqlite3_stmt_readonly(c->stmt)) c->rows += static_cast<uint32_t>(sqlite3_changes(s->data->db));
  return 0;
}

// Runs a statement for which no row of bind values came: its binds are
// the older levels' calls' whose values came with them, or each came
// without a value (a null). A statement with binds that is no query runs
// once per iteration, as it would with rows of their values.
int32_t execute_without_rows(standin_session *s, ttcpeer_call *call, standin_cursor *c, uint32_t iterations) {
  const bool repeat = !c->block && c->stmt != nullptr && (!c->v6binds.empty() || !c->binds.empty()) &&
                      standin_items(c->stmt) == 0;
  const uint32_t n = repeat && iterations > 1 ? iterations : 1;
  int32_t e = 0;
  for (uint32_t r = 0; r < n && e == 0; ++r) e = execute_row(s, call, c, nullptr);
  return e;
}

// The bytes of a value a define of the type keeps in a buffer of bfl
// bytes: a zero-terminated string keeps a byte for its terminator, a
// counted value its 2- or 4-byte length.
uint32_t value_room(uint8_t type, uint32_t bfl) {
  if (bfl == UINT32_MAX) return bfl;
  const uint32_t other = type == 5 || type == 97 ? 1 : type == 9 || type == 15 ? 2 : length_word(type);
  return bfl > other ? bfl - other : 0;
}

// After a value received through an access descriptor, the client reads
// the indicator and the return code its descriptor names: -1 and 1405 for
// a null, the value's length (-2 when it passes 32767) and 1406 for one its
// buffer cuts, else 0. A null or a cut that neither slot can tell the
// program of is the call's error: its number goes into *unreported (when
// none is there yet).
int32_t send_slots(hstdef *h, uint16_t flags, uint32_t room, const value &v, int32_t *unreported = nullptr) {
  int16_t ind = 0;
  uint16_t code = 0;
  if (v.null) {
    ind = -1;
    code = 1405;
  } else if (v.bytes.size() > room) {
    ind = static_cast<int16_t>(v.bytes.size() > 32767 ? -2 : static_cast<int16_t>(v.bytes.size()));
    code = 1406;
  }
  if (code != 0 && unreported != nullptr && *unreported == 0 && (flags & (UAC_IND | UAC_RCP)) == 0)
    *unreported = code;
  int32_t e = 0;
  if ((flags & UAC_IND) != 0) e = ttcmovefix(h, &ind, 2, TTC_T_B2, TTC_SEND);
  if (e == 0 && (flags & UAC_RCP) != 0) e = ttcmovefix(h, &code, 2, TTC_T_UB2, TTC_SEND);
  return e;
}

// The indicator and return code of a value going into an older level's
// define: which of them travel the client's descriptor says; a value is
// measured as the define's own description has it (a number the client
// converts is not measured by its bytes on the wire).
int32_t send_indicator(hstdef *h, const std::string &image, const oacdef &define, const value &v,
                       int32_t *unreported) {
  const uint8_t *u = reinterpret_cast<const uint8_t *>(image.data());
  const uint32_t room =
      number_define(define.oacdty) ? slot_room(define) : value_room(define.oacdty, uacget32(u, UAC_OFF_BFL));
  return send_slots(h, uacget16(u, UAC_OFF_FLG), room, v, unreported);
}

// A value of a block's bind going back: from protocol level 4 the client
// keeps its access descriptor to itself, and the low byte of its flags
// travels as the bind descriptor's flags, which name the indicator and
// return code it reads after the value.
int32_t send_bind_value(hstdef *h, value &v, const oacdef &o) {
  if (!to_fraction(o, &v)) return STANDIN_E_VALUE;
  // A string bind's text goes as characters, as a string define's does.
  int32_t e = send_value(h, v, o.oacdty == 5 ? static_cast<uint8_t>(TTC_T_CHR) : o.oacdty);
  if (e == 0) e = send_slots(h, o.oacflg, slot_room(o), v);
  return e;
}

// An object's value: the image header and the image (none for a null),
// which the client unpickles into the define's object.
int32_t send_image(hstdef *h, value &v) {
  kpctoh hdr = {};
  hdr.flgs_kpctoh = 1;
  hdr.len_kpctoh = v.null ? 0u : static_cast<uint32_t>(v.bytes.size());
  return kpctos(h, &hdr, v.null || v.bytes.empty() ? nullptr : v.bytes.data(), &kpctobufcb);
}

// Sends up to n rows into the defines (message 6, then a message 7 a row):
// 0, 1403 at the end, or an error.
int32_t send_rows(standin_session *s, ttcpeer_call *call, standin_cursor *c, uint32_t n,
                  const std::vector<std::string> &images = std::vector<std::string>()) {
  if (c->block) return fail_own(s, call, STANDIN_E_SEQUENCE);
  // A query cancelled has no rows until it is executed again.
  if (!c->executed) return fail_own(s, call, c->done ? STANDIN_E_SEQUENCE : STANDIN_E_NOTPARSED);
  std::vector<int> columns;
  for (size_t k = 0; k < c->defines.size(); ++k)
    if (!placeholder(c->defines[k])) {
      if (static_cast<int>(k) >= standin_items(c->stmt)) return fail_own(s, call, STANDIN_E_DESCRIBE);
      if (kind_of(c->defines[k].oacdty) == kind::none && !number_define(c->defines[k].oacdty) &&
          !standin_lob_type(c->defines[k].oacdty))
        return fail_own(s, call, STANDIN_E_TYPE);
      columns.push_back(static_cast<int>(k));
    }
  if (columns.empty()) return fail_own(s, call, STANDIN_E_DESCRIBE);
  hstdef *h = call->hst;
  bool header = false;
  for (uint32_t r = 0; r < n; ++r) {
    if (!c->pending && !c->done) {
      const int rc = standin_cursor_step(c);
      if (rc == SQLITE_ROW) c->pending = true;
      else if (rc == SQLITE_DONE) c->done = true;
      else return fail_step(s, call, c);
    }
    if (!c->pending) break;
    // The row is converted whole before any of it goes out.
    std::vector<value> row(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) {
      const oacdef &d = c->defines[static_cast<size_t>(columns[k])];
      int32_t e = standin_lob_type(d.oacdty)
                      ? standin_lob_locator(s, c->stmt, c->held.get(), columns[k], d.oacdty, &row[k].bytes,
                                            &row[k].null)
                      : column_value(standin_cell_of(c->stmt, c->held.get(), columns[k]),
                                     number_define(d.oacdty) ? 2 : d.oacdty, &row[k]);
      if (e == 0 && !to_fraction(d, &row[k])) e = 1722;
      if (e != 0)
        return fail(s, call, e,
                    e == 1722 ? "invalid number" : e == 932 ? "inconsistent datatypes" : "not a valid date");
    }
    int32_t e = 0;
    if (!header) {
      // The access list, when there is one, tells the client where each
      // column of the rows goes.
      std::string access;
      for (const std::string &i : images) access += i;
      if (access.size() > 65535) return fail_own(s, call, STANDIN_E_COUNT);
      rxhdef rxh{0x02, static_cast<uint16_t>(columns.size()), 0, 0, static_cast<uint16_t>(access.size())};
      const uint8_t m = TTC_MSG_RXH;
      if ((e = ttcsndb(h, &m, 1)) == 0) e = ttcmove(h, &rxh, sizeof rxh, TTC_T_RXH, TTC_SEND, nullptr);
      if (e == 0 && !access.empty())
        e = ttcmove(h, access.data(), static_cast<int32_t>(access.size()), TTC_T_BIN, TTC_SEND, nullptr);
      if (e != 0) return e;
      header = true;
    }
    const uint8_t m = TTC_MSG_RXD;
    if ((e = ttcsndb(h, &m, 1)) != 0) return e;
    int32_t unreported = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
      int32_t word = row[k].null ? -4 : 0;
      const oacdef &d = c->defines[static_cast<size_t>(columns[k])];
      const uint8_t type = d.oacdty;
      // A string define's text goes as characters, which the client ends
      // with its zero byte: the column's text carries none to send.
      const uint8_t wire = type == 5 ? static_cast<uint8_t>(TTC_T_CHR)
                           : number_define(type) ? static_cast<uint8_t>(TTC_T_NUM) : wire_type(type);
      if (type == kObjectType)
        e = send_image(h, row[k]);
      else
        e = ttcmoveshort(h, row[k].bytes.data(), static_cast<int32_t>(row[k].bytes.size()), wire, TTC_SEND, &word);
      // Without an access list the define's own description names the
      // indicator and return code the client reads after the value; its
      // length for a string already leaves out the terminator's byte.
      if (e == 0 && k < images.size()) e = send_indicator(h, images[k], d, row[k], &unreported);
      else if (e == 0 && images.empty())
        e = send_slots(h, d.oacflg, slot_room(d), row[k], &unreported);
      if (e != 0) return e;
    }
    c->pending = false;
    ++c->rows;
    // The row came, but the program has no slot that tells it of its null
    // or cut value: the fetch ends on that error.
    if (unreported != 0) {
      call->oer.oercnt = c->rows;
      return fail(s, call, unreported,
                  unreported == 1405 ? "fetched column value is NULL" : "fetched column value was truncated");
    }
  }
  call->oer.oercnt = c->rows;
  if (!c->pending && c->done) return fail_own(s, call, STANDIN_E_NODATA);
  return 0;
}

// Ends the cursor's query (a cancel): its statement is kept for another
// execute, and a fetch before that is out of sequence.
void end_query(standin_cursor *c) {
  if (c->stmt != nullptr) sqlite3_reset(c->stmt);
  c->held.reset();
  c->executed = c->pending = false;
  c->done = true;
}

// The fetch of an execute-and-fetch: n rows, then what its options ask.
// Exact (0x200): a query with rows beyond those asked for fails with 1422
// once the rows asked for are sent (fewer than asked end with 1403, as any
// fetch does). Cancel (0x80, which exact includes): the query ends after
// the fetch, whatever it answered.
int32_t fetch_and_end(standin_session *s, ttcpeer_call *call, standin_cursor *c, uint32_t n,
                      const std::vector<std::string> &images, uint32_t options) {
  int32_t e = send_rows(s, call, c, n, images);
  if (e == 0 && (options & 0x200) != 0 && !c->pending && !c->done) {
    const int rc = standin_cursor_step(c);
    if (rc == SQLITE_ROW) {
      c->pending = true;
      e = fail_own(s, call, STANDIN_E_EXACT);
    } else if (rc == SQLITE_DONE) {
      c->done = true;
    } else {
      e = fail_step(s, call, c);
    }
  }
  if ((options & 0x80) != 0) end_query(c);
  return e;
}

// ---------------------------------------------------------------------------
// The calls.

int32_t answer_open(standin_session *s, ttcpeer_call *call) {
  opedef *o = static_cast<opedef *>(call->record);
  const int32_t n = ++s->last_cursor;
  if (s->data != nullptr) s->data->cursors[n] = standin_cursor{};
  if (o->opec != nullptr) *o->opec = n;
  return 0;
}

int32_t answer_close(standin_session *s, ttcpeer_call *call) {
  if (s->data == nullptr) return 0;
  const clsdef *r = static_cast<const clsdef *>(call->record);
  standin_cursor *c = find(s, r->clscid);
  // Closing a cursor closed before is no error; one never handed out is.
  if (c == nullptr) return r->clscid >= 1 && r->clscid <= s->last_cursor ? 0 : fail_own(s, call, STANDIN_E_CURSOR);
  forget(c);
  s->data->cursors.erase(r->clscid);
  return 0;
}

// Codes 3, 39, 40, 41: parse (39 also executes a statement without binds).
int32_t answer_parse(standin_session *s, ttcpeer_call *call) {
  const osqdef *r = static_cast<const osqdef *>(call->record);
  standin_cursor *c = find(s, r->osqc);
  if (c == nullptr) return fail_own(s, call, STANDIN_E_CURSOR);
  int32_t e = parse(s, call, c, r->osqtxt, r->osqtxtl);
  if (e == 0 && call->fcn == 39) e = execute_row(s, call, c, nullptr);
  return e;
}

// The in-option words of an all-in-one call: word i, or 0 when not sent.
uint32_t in_option(const al7def *a, int i) {
  return a->al7i4 != nullptr && a->al7i4l > i ? a->al7i4[i] : 0;
}

uint8_t statement_type(const standin_cursor *c);

// Code 71 (and 74, the parse alone): the define descriptions, the bind
// descriptions and the bind rows follow the record in that order, as the
// options say; then the parse, the execute of each row and the fetch.
int32_t answer_all(standin_session *s, ttcpeer_call *call) {
  al7def *a = static_cast<al7def *>(call->record);
  standin_cursor *c = find(s, a->al7csr);
  // The output snapshot: SQLite keeps none to report, so its words are 0.
  if (a->al7o4 != nullptr && a->al7o4l > 0) {
    memset(a->al7o4, 0, sizeof(uint32_t) * static_cast<size_t>(a->al7o4l < 2 ? a->al7o4l : 2));
    if (a->al7o4r != nullptr) *a->al7o4r = static_cast<uint16_t>(a->al7o4l < 2 ? a->al7o4l : 2);
  }
  const uint32_t opt = a->al7opt;
  std::vector<oacdef> defines, binds;
  int32_t e = 0, over = 0;
  if (call->fcn == 71) {
    if ((opt & 0x10) != 0 && (e = read_descriptions(call, a->al7dfo != nullptr ? a->al7ndfn : 0, &defines, &over)) != 0)
      return e == STANDIN_E_COUNT ? fail_own(s, call, e) : e;
    if ((opt & 0x08) != 0 && (e = read_descriptions(call, a->al7bno != nullptr ? a->al7nbnd : 0, &binds, &over)) != 0)
      return e == STANDIN_E_COUNT ? fail_own(s, call, e) : e;
  }
  // The binds of the call: those it describes, else (unless it parses a
  // new statement, which starts without any) those described before.
  const bool kept = (opt & 0x08) == 0 && (opt & 0x01) == 0 && c != nullptr;
  const std::vector<oacdef> &list = kept ? c->binds : binds;
  // The bind rows that follow at once: one with the one-row option, else
  // one per iteration the in-options name.
  bool values = false;
  for (const oacdef &b : list) values = values || has_value(b);
  const uint32_t first = in_option(a, 2), after = in_option(a, 1);
  uint32_t iterations = (opt & 0x40) != 0 || after <= first ? 1 : after - first;
  if (iterations > 32767) return fail_own(s, call, STANDIN_E_COUNT);
  std::vector<std::vector<value>> rows;
  const rows_kept keep(rows);
  // A block's binds come in their order; a statement's long bind last.
  const bool block = (opt & 0x01) != 0 ? a->al7sqlp != nullptr && not_sql(std::string_view(a->al7sqlp, a->al7sqll))
                                       : c != nullptr && c->block;
  const int last = long_bind(call->hst, list, block);
  if (call->fcn == 71 && (opt & 0x20) != 0 && values && (opt & 0x400) == 0) {
    int32_t bad = 0;
    uint64_t kept = 0;
    // Without a parse in the call the I/O vector asked for before still
    // says which binds the rows carry.
    static const std::vector<bool> all;
    const std::vector<bool> &not_sent = c != nullptr && (opt & 0x01) == 0 ? c->not_sent : all;
    for (uint32_t r = 0; r < iterations && e == 0; ++r) e = read_row(call, list, &add_row(&rows), &bad, &kept, last, not_sent);
    if (e != 0) return e;
    if (bad != 0) return fail_own(s, call, bad);
  }
  // Everything the call brought is read: now its cursor.
  if (over != 0) return fail_own(s, call, over);
  if (c == nullptr) return fail_own(s, call, STANDIN_E_CURSOR);
  if ((opt & 0x01) != 0 || call->fcn == 74) {
    if ((e = parse(s, call, c, a->al7sqlp, a->al7sqll)) != 0) return e;
  }
  if ((opt & 0x10) != 0) c->defines = defines;
  if ((opt & 0x08) != 0) c->binds = binds;
  if (call->fcn == 74 || (opt & 0x60) == 0) return 0;
  if (c->stmt == nullptr && !c->block) return fail_own(s, call, STANDIN_E_NOTPARSED);
  if ((opt & 0x20) != 0) {
    c->rows = 0;
    // The first iteration left to the server: it asks for the values.
    if (values && (opt & 0x400) != 0) {
      int32_t bad = 0;
      uint64_t kept = 0;
      c->not_sent = out_only_binds(s, c);
      if ((e = ask_rows(call, c->binds, iterations, &rows, &bad, &kept, long_bind(call->hst, c->binds, c->block != nullptr),
                        in_only_binds(s, c), c->not_sent)) != 0)
        return e;
      if (bad != 0) return fail_own(s, call, bad);
    }
    standin_log_beside(s, "rows.log", std::to_string(call->fcn) + " " + std::to_string(rows.size()) + "\n");
    if (rows.empty() && (e = execute_without_rows(s, call, c, iterations)) != 0) {
      call->oer.oercnt = c->rows;
      return e;
    }
    for (auto &row : rows)
      if ((e = execute_row(s, call, c, &row)) != 0) {
        // The rows before the failing one stay processed.
        call->oer.oercnt = c->rows;
        return e;
      }
    call->oer.oercnt = c->rows;
    // The statement reports its type with the execute: a query 3, an
    // INSERT 2, an UPDATE 6, a DELETE 7.
    if (const uint8_t type = statement_type(c)) call->oer.oertyp = type;
  }
  if ((opt & 0x40) != 0) return fetch_and_end(s, call, c, after > first ? after - first : 1, {}, opt);
  return 0;
}

// Code 94, the all-in-one call of level 5: the bind descriptions and the
// bind rows follow the record as the options say; the cursor is the
// record's or a new one (output word 2); a parsed query is described in a
// describe block (message 16) whose columns become the cursor's defines,
// and with the fetch option its first rows (input word 1 less word 2) go
// back with the execute. A describe-only call (0x20000) parses and
// describes and executes nothing.
void describe_column(sqlite3_stmt *st, int k, udsdef *u, std::string *name);

// The statement type the status of a level-5 call carries for the
// cursor's statement: a query 3, an INSERT 2, an UPDATE 6, a DELETE 7, and
// 0 for anything else.
uint8_t statement_type(const standin_cursor *c) {
  if (c->stmt == nullptr) return 0;
  if (standin_items(c->stmt) > 0) return 3;
  size_t at = 0;
  const std::string first = upper_word(c->text, &at);
  if (first == "INSERT") return 2;
  if (first == "UPDATE") return 6;
  if (first == "DELETE") return 7;
  return 0;
}

int32_t answer_v8(standin_session *s, ttcpeer_call *call) {
  al8def *a = static_cast<al8def *>(call->record);
  const uint32_t opt = a->al8opt;
  if (a->al8sqll < 0) return fail_own(s, call, STANDIN_E_COUNT);
  std::vector<oacdef> binds;
  int32_t e = 0, over = 0;
  if ((opt & 0x08) != 0 && (e = read_descriptions(call, a->al8bno != nullptr ? a->al8bnn : 0, &binds, &over)) != 0)
    return e == STANDIN_E_COUNT ? fail_own(s, call, e) : e;
  auto word = [a](int i) { return a->al8i4 != nullptr && a->al8i4l > i ? a->al8i4[i] : 0u; };
  int32_t number = a->al8csr;
  standin_cursor *c = number != 0 ? find(s, number) : nullptr;
  const bool kept = (opt & 0x08) == 0 && (opt & 0x01) == 0 && c != nullptr;
  const std::vector<oacdef> &list = kept ? c->binds : binds;
  bool values = false;
  for (const oacdef &b : list) values = values || has_value(b);
  const uint32_t first = word(2), after = word(1);
  const bool query_fetch = (opt & 0x40) != 0;
  uint32_t iterations = query_fetch || after <= first ? 1 : after - first;
  if (iterations > 32767) return fail_own(s, call, STANDIN_E_COUNT);
  // The bind rows come with the call at this level. A block's first
  // iteration alone (0x400) carries none of them while the client does not
  // know the binds' directions: its rows are empty, and the server asks for
  // the values once the block is parsed (message 11, then 6).
  std::vector<std::vector<value>> rows;
  const rows_kept keep(rows);
  const bool block = (opt & 0x01) != 0 ? a->al8sqlp != nullptr && not_sql(std::string_view(a->al8sqlp, a->al8sqll))
                                       : c != nullptr && c->block;
  const bool ask = (opt & 0x400) != 0 && block && ((opt & 0x01) != 0 || c == nullptr || !c->vector_sent);
  if ((opt & 0x20) != 0 && values) {
    int32_t bad = 0;
    uint64_t kept_bytes = 0;
    const int last = long_bind(call->hst, list, block);
    const std::vector<oacdef> none;
    for (uint32_t r = 0; r < iterations && e == 0; ++r)
      e = read_row(call, ask ? none : list, &add_row(&rows), &bad, &kept_bytes, last);
    if (e != 0) return e;
    if (bad != 0) return fail_own(s, call, bad);
    if (ask) rows.clear();
  }
  // Everything the call brought is read.
  if (over != 0) return fail_own(s, call, over);
  if (number == 0 && s->data != nullptr) {
    number = ++s->last_cursor;
    s->data->cursors[number] = standin_cursor{};
    c = find(s, number);
  }
  if (c == nullptr) return fail_own(s, call, STANDIN_E_CURSOR);
  // The output options: no snapshot, the cursor, no session flag.
  s->data->v8out.assign(4, 0);
  s->data->v8out[2] = static_cast<uint32_t>(number);
  a->al8o4 = s->data->v8out.data();
  if (a->al8o4l != nullptr) *a->al8o4l = 4;
  // No transaction id and no key/value pairs come back.
  static kpdkv no_pairs{};
  static uint8_t no_txn = 0;
  a->al8kv = &no_pairs;
  if (a->al8kvl != nullptr) *a->al8kvl = 0;
  a->al8txn = &no_txn;
  if (a->al8txl != nullptr) *a->al8txl = 0;
  if ((opt & 0x01) != 0) {
    if ((e = parse(s, call, c, a->al8sqlp, a->al8sqll)) != 0) return e;
    if (c->stmt != nullptr && standin_items(c->stmt) > 0) {
      // A query's columns: the describe block, and the defines its rows
      // travel by.
      const int items = standin_items(c->stmt);
      if (items > STANDIN_MAX_COLUMNS) return fail_own(s, call, STANDIN_E_COUNT);
      std::vector<udsdef> &uds = s->data->v8uds;
      std::vector<std::string> &names = s->data->v8names;
      uds.assign(static_cast<size_t>(items), udsdef{});
      names.assign(static_cast<size_t>(items), std::string());
      dcbdef dcb{};
      c->defines.clear();
      for (int k = 0; k < items; ++k) {
        describe_column(c->stmt, k, &uds[static_cast<size_t>(k)], &names[static_cast<size_t>(k)]);
        udsdef &u = uds[static_cast<size_t>(k)];
        u.udscolnm = names[static_cast<size_t>(k)].data();
        u.udscolnl = static_cast<uint8_t>(names[static_cast<size_t>(k)].size());
        dcb.dcbmrsz += u.udsoac.oacmxl;
        // The column records the describe makes on the client name an
        // indicator and a return code for every column: each value of the
        // rows goes with both.
        oacdef rows = u.udsoac;
        rows.oacflg = static_cast<uint8_t>(rows.oacflg | UAC_IND | UAC_RCP);
        c->defines.push_back(rows);
      }
      dcb.dcbuds = uds.data();
      dcb.dcbnuds = static_cast<uint16_t>(items);
      const uint8_t m = TTC_MSG_DCB;
      if ((e = ttcsndb(call->hst, &m, 1)) == 0)
        e = ttcmove(call->hst, &dcb, sizeof dcb, TTC_T_DCB, TTC_SEND, nullptr);
      if (e != 0) return e;
    }
  }
  if ((opt & 0x08) != 0) c->binds = binds;
  call->oer.oertyp = statement_type(c);
  if ((opt & 0x20000) != 0 || (opt & 0x60) == 0) return 0;
  if (c->stmt == nullptr && !c->block) return fail_own(s, call, STANDIN_E_NOTPARSED);
  if ((opt & 0x20) != 0) {
    c->rows = 0;
    if (ask && values) {
      int32_t bad = 0;
      uint64_t kept_bytes = 0;
      if ((e = ask_rows_v8(call, c->binds, iterations, &rows, &bad, &kept_bytes, in_only_binds(s, c))) != 0)
        return e;
      if (bad != 0) return fail_own(s, call, bad);
      c->vector_sent = true;
    }
    standin_log_beside(s, "rows.log", std::to_string(call->fcn) + " " + std::to_string(rows.size()) + "\n");
    if (rows.empty() && (e = execute_without_rows(s, call, c, iterations)) != 0) return e;
    for (auto &row : rows)
      if ((e = execute_row(s, call, c, &row)) != 0) return e;
    call->oer.oercnt = c->rows;
  }
  if (query_fetch && after > first) return send_rows(s, call, c, after - first);
  return 0;
}

// n rows of the values of the binds the older levels' calls described
// (message 7 each, in placeholder order). All are read before a bad value
// is answered, so that the stream stays in step.
int32_t read_v6_rows(standin_session *s, ttcpeer_call *call, v6_rows *in, uint32_t n) {
  std::vector<oacdef> list;
  for (const standin_v6col *w : in->wanted) list.push_back(w->oac);
  in->rows.assign(n, {});
  int32_t bad = 0;
  uint64_t kept = 0;
  for (std::vector<value> &row : in->rows)
    if (const int32_t e = read_row(call, list, &row, &bad, &kept); e != 0) return e;
  return bad != 0 ? fail_own(s, call, bad) : 0;
}

// Row k of such values, kept with the binds' descriptions.
void take_v6_row(v6_rows *in, size_t k) {
  for (size_t j = 0; j < in->wanted.size(); ++j) {
    in->wanted[j]->null = in->rows[k][j].null;
    in->wanted[j]->bytes = in->rows[k][j].bytes;
  }
}

// The long values of long-bind mode, whose descriptions came alone (code
// 34): their row follows the execute's call.
int32_t read_apart_values(standin_session *s, ttcpeer_call *call, standin_cursor *c) {
  v6_rows apart;
  for (auto &b : c->v6binds)
    if (b.second.apart) apart.wanted.push_back(&b.second);
  if (apart.wanted.empty()) return 0;
  const int32_t e = read_v6_rows(s, call, &apart, 1);
  if (e == 0) take_v6_row(&apart, 0);
  return e;
}

// Code 4 (and 78): the execute of a parsed statement. Binds described by
// an all-in-one call have their rows follow the call, one per iteration
// from the offset on, as they follow an all-in-one execute; those of the
// older levels' calls are asked for with message 6.
// Runs cursor `cursor` for an execute call (codes 4 and 78 with their
// iterations and offset; others as one iteration whose bind values the
// server asks for).
int32_t execute_cursor(standin_session *s, ttcpeer_call *call, int32_t cursor, int32_t iterations,
                       int32_t offset) {
  standin_cursor *c = find(s, cursor);
  bool values = false;
  if (c != nullptr)
    for (const oacdef &b : c->binds) values = values || has_value(b);
  std::vector<std::vector<value>> rows;
  const rows_kept keep(rows);
  v6_rows v6;
  int32_t e = 0;
  if (!values && call->fcn == 4 && c != nullptr && (e = read_apart_values(s, call, c)) != 0) return e;
  if (values && call->fcn == 4) {
    // Read before any refusal, so that the stream stays in step.
    const int32_t n = iterations > offset ? iterations - offset : 1;
    if (n > 32767) return fail_own(s, call, STANDIN_E_COUNT);
    int32_t bad = 0;
    uint64_t kept = 0;
    const int last = long_bind(call->hst, c->binds, c->block != nullptr);
    for (int32_t k = 0; k < n && e == 0; ++k) e = read_row(call, c->binds, &add_row(&rows), &bad, &kept, last, c->not_sent);
    if (e != 0) return e;
    if (bad != 0) return fail_own(s, call, bad);
  }
  if (c == nullptr) return fail_own(s, call, STANDIN_E_CURSOR);
  if (c->stmt == nullptr && !c->block) return fail_own(s, call, STANDIN_E_NOTPARSED);
  if (values && call->fcn != 4) {
    int32_t bad = 0;
    uint64_t kept = 0;
    c->not_sent = out_only_binds(s, c);
    if ((e = ask_rows(call, c->binds, 1, &rows, &bad, &kept, long_bind(call->hst, c->binds, c->block != nullptr),
                      in_only_binds(s, c), c->not_sent)) != 0)
      return e;
    if (bad != 0) return fail_own(s, call, bad);
  } else if (!values) {
    // The values of the older levels' binds by reference: a statement that
    // is no query takes a row for each iteration from the offset on.
    const bool each = call->fcn == 4 && !c->block && standin_items(c->stmt) == 0 && iterations > offset;
    const uint32_t first = each ? static_cast<uint32_t>(offset) : 0;
    const uint32_t n = each ? static_cast<uint32_t>(iterations - offset) : 1;
    if (n > 32767 || first + n > 65535) return fail_own(s, call, STANDIN_E_COUNT);
    if ((e = ask_v6_values(s, call, c, first, n, &v6)) != 0) return e;
  }
  c->rows = 0;
  if (!v6.rows.empty()) {
    for (size_t k = 0; k < v6.rows.size() && e == 0; ++k) {
      take_v6_row(&v6, k);
      e = execute_row(s, call, c, nullptr);
    }
  } else if (rows.empty()) {
    e = execute_without_rows(s, call, c,
                             call->fcn == 4 && iterations > offset ? static_cast<uint32_t>(iterations - offset) : 1);
  }
  for (size_t k = 0; k < rows.size() && e == 0; ++k) e = execute_row(s, call, c, &rows[k]);
  call->oer.oercnt = c->rows;
  if (const uint8_t type = statement_type(c)) call->oer.oertyp = type;
  // Code 78 brings its options where code 4 has the row offset.
  if (e == 0 && call->fcn == 78)
    return fetch_and_end(s, call, c, iterations > 0 ? static_cast<uint32_t>(iterations) : 1, v6_fetch_defines_kept(c),
                         static_cast<uint32_t>(offset));
  return e;
}

int32_t answer_execute(standin_session *s, ttcpeer_call *call) {
  const exedef *r = static_cast<const exedef *>(call->record);
  return execute_cursor(s, call, r->execid, r->exenit, r->exerof);
}

int32_t answer_fetch(standin_session *s, ttcpeer_call *call) {
  const fchdef *r = static_cast<const fchdef *>(call->record);
  standin_cursor *c = find(s, r->fchcid);
  if (c == nullptr) return fail_own(s, call, STANDIN_E_CURSOR);
  if (c->stmt == nullptr && !c->block) return fail_own(s, call, STANDIN_E_NOTPARSED);
  return send_rows(s, call, c, r->fchnro > 0 ? static_cast<uint32_t>(r->fchnro) : 1, v6_fetch_defines_kept(c));
}

// The select-list item k (from 0) as a description, from its declared type.
void describe_column(sqlite3_stmt *st, int k, udsdef *u, std::string *name) {
  memset(u, 0, sizeof *u);
  const char *n = sqlite3_column_name(st, k);
  *name = n != nullptr ? n : "";
  if (name->size() > 255) name->resize(255);
  for (char &ch : *name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  std::string decl = sqlite3_column_decltype(st, k) != nullptr ? sqlite3_column_decltype(st, k) : "";
  for (char &ch : decl) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  oacdef &o = u->udsoac;
  uint32_t size = 0;
  const size_t paren = decl.find('(');
  if (paren != std::string::npos) size = static_cast<uint32_t>(strtoul(decl.c_str() + paren + 1, nullptr, 10));
  if (decl.rfind("NUMBER", 0) == 0 || decl.rfind("INT", 0) == 0 || decl == "REAL" || decl.rfind("DEC", 0) == 0) {
    o.oacdty = 2;
    o.oacmxl = 22;
    if (paren != std::string::npos) {
      o.oacpre = static_cast<uint8_t>(size > 38 ? 38 : size);
      const size_t comma = decl.find(',', paren);
      if (comma != std::string::npos) o.oacscl = static_cast<int8_t>(atoi(decl.c_str() + comma + 1));
    }
  } else if (decl == "DATE") {
    o.oacdty = 12;
    o.oacmxl = 7;
  } else if (decl.rfind("LONG RAW", 0) == 0) {
    o.oacdty = 24;
    o.oacmxl = 0;
  } else if (standin_lob_describe(decl, &o)) {
    // A locator stands for the value.
  } else if (decl.rfind("RAW", 0) == 0) {
    o.oacdty = 23;
    o.oacmxl = size != 0 ? size : 2000;
  } else if (decl == "LONG") {
    o.oacdty = 8;
    o.oacmxl = 0;
  } else {
    o.oacdty = 1;
    o.oacmxl = size != 0 ? size : 4000;
  }
  // Nulls allowed unless the item is a column declared NOT NULL.
  u->udsnul = 1;
  const char *table = sqlite3_column_table_name(st, k);
  const char *column = sqlite3_column_origin_name(st, k);
  int not_null = 0;
  if (table != nullptr && column != nullptr &&
      sqlite3_table_column_metadata(sqlite3_db_handle(st), sqlite3_column_database_name(st, k), table, column,
                                    nullptr, nullptr, &not_null, nullptr, nullptr) == SQLITE_OK &&
      not_null != 0)
    u->udsnul = 0;
  u->udscnl = static_cast<uint8_t>(name->size());
}

// The select-list items of a statement from position first on, as many
// as fit cap descriptions and room bytes of names: the count and the names'
// length.
void describe_items(sqlite3_stmt *st, int first, udsdef *out, int32_t cap, char *names, int32_t room,
                    uint16_t *n, int32_t *used) {
  *n = 0;
  *used = 0;
  const int items = standin_items(st);
  for (int k = first; k <= items && *n < cap && out != nullptr; ++k) {
    std::string name;
    udsdef u;
    describe_column(st, k - 1, &u, &name);
    if (*used + static_cast<int32_t>(name.size()) > room || names == nullptr) break;
    memcpy(names + *used, name.data(), name.size());
    *used += static_cast<int32_t>(name.size());
    out[(*n)++] = u;
  }
}

// Code 43 on a parsed cursor: the items from a position on, as many as fit
// the descriptions and the name buffer. Other cursors go to the fixed shape.
int32_t answer_describe(standin_session *s, ttcpeer_call *call) {
  dsadef *d = static_cast<dsadef *>(call->record);
  standin_cursor *c = find(s, d->dsacid);
  if (c == nullptr || c->stmt == nullptr) return standin_v6_answer(s, call);
  const int items = standin_items(c->stmt);
  if (d->dsapos < 1 || d->dsapos > items + 1) return fail_own(s, call, STANDIN_E_DESCRIBE);
  if (d->dsarnit != nullptr) *d->dsarnit = static_cast<uint16_t>(items);
  uint16_t n = 0;
  int32_t used = 0;
  describe_items(c->stmt, d->dsapos, d->dsauds, d->dsanuds, d->dsanmb, d->dsanml, &n, &used);
  if (d->dsarnuds != nullptr) *d->dsarnuds = n;
  if (d->dsarnml != nullptr) *d->dsarnml = static_cast<uint16_t>(used);
  return 0;
}

// Code 62 with option 3: the parse and the first describe in one round
// trip: the statement, then its select-list items from position 1.
int32_t answer_parse_describe(standin_session *s, ttcpeer_call *call) {
  alldef *a = static_cast<alldef *>(call->record);
  standin_cursor *c = find(s, call->cursor);
  if (c == nullptr) return fail_own(s, call, STANDIN_E_CURSOR);
  const int32_t e = parse(s, call, c, a->allsqlp, a->allsqll);
  if (e != 0) return e;
  const int items = c->stmt != nullptr ? standin_items(c->stmt) : 0;
  if (a->allrndi != nullptr) *a->allrndi = static_cast<uint16_t>(items);
  uint16_t n = 0;
  int32_t used = 0;
  if (c->stmt != nullptr) describe_items(c->stmt, 1, a->alluds, a->allnuds, a->alldnm, a->alldnml, &n, &used);
  if (a->allrnuds != nullptr) *a->allrnuds = n;
  if (a->allrdnl != nullptr) *a->allrdnl = static_cast<uint16_t>(used);
  return 0;
}

// Code 31: the select-list items, INTO variables with indicators (none
// are kept) and INTO variables of a parsed query.
int32_t answer_into_counts(standin_session *s, ttcpeer_call *call) {
  hmidef *h = static_cast<hmidef *>(call->record);
  standin_cursor *c = find(s, h->hmic);
  if (c == nullptr) return fail_own(s, call, STANDIN_E_CURSOR);
  if (c->stmt == nullptr) return fail_own(s, call, STANDIN_E_NOTPARSED);
  if (h->hmisel != nullptr) *h->hmisel = static_cast<uint16_t>(standin_items(c->stmt));
  if (h->hmiin2 != nullptr) *h->hmiin2 = 0;
  if (h->hmivar != nullptr) *h->hmivar = static_cast<uint16_t>(c->into.size());
  return 0;
}

// Code 36: the name of INTO variable givpos.
int32_t answer_into_name(standin_session *s, ttcpeer_call *call) {
  givdef *g = static_cast<givdef *>(call->record);
  standin_cursor *c = find(s, g->givcid);
  if (c == nullptr) return fail_own(s, call, STANDIN_E_CURSOR);
  if (g->givpos < 1 || static_cast<size_t>(g->givpos) > c->into.size()) return fail_own(s, call, STANDIN_E_INTO);
  const std::string &name = c->into[static_cast<size_t>(g->givpos - 1)];
  if (g->givvrn != nullptr && g->givvrml > 0) {
    const size_t n = name.size() < static_cast<size_t>(g->givvrml) ? name.size() : static_cast<size_t>(g->givvrml);
    memcpy(g->givvrn, name.data(), n);
    if (g->givvrcl != nullptr) *g->givvrcl = static_cast<uint16_t>(n);
  }
  if (g->gividcl != nullptr) *g->gividcl = 0;
  return 0;
}

// Code 20 (cancel): the cursor's query is ended, its statement kept.
int32_t answer_cancel(standin_session *s, ttcpeer_call *call) {
  const clsdef *r = static_cast<const clsdef *>(call->record);
  standin_cursor *c = find(s, r->clscid);
  if (c == nullptr) return fail_own(s, call, STANDIN_E_CURSOR);
  end_query(c);
  return 0;
}

int32_t answer_transaction(standin_session *s, ttcpeer_call *call) {
  standin_data *d = s->data;
  if (d == nullptr) return 0;
  switch (call->fcn) {
    case 12:
    case 13:
      // Switching autocommit on ends the open transaction as a commit.
      if (call->fcn == 12 && !sqlite3_get_autocommit(d->db) && !run(d->db, "COMMIT")) return fail_sqlite(s, call);
      d->autocommit = call->fcn == 12;
      return 0;
    case 14:
      if (d->sim_session) d->sim_session->commit();
      return sqlite3_get_autocommit(d->db) || run(d->db, "COMMIT") ? 0 : fail_sqlite(s, call);
    default:
      if (d->sim_session) d->sim_session->rollback();
      return sqlite3_get_autocommit(d->db) || run(d->db, "ROLLBACK") ? 0 : fail_sqlite(s, call);
  }
}

// ---------------------------------------------------------------------------
// The binds, defines and describes of the older levels, on a cursor with a
// statement (on one without, the fixed shape of standin_v6.cpp answers).

// The SQLite parameter a bind by name means: the placeholder of that name,
// with or without its colon, in any case; 0 when there is none.
int parameter_named(sqlite3_stmt *st, const std::string &name) {
  const std::string bare = !name.empty() && name[0] == ':' ? name.substr(1) : name;
  for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
    const char *n = sqlite3_bind_parameter_name(st, i);
    if (n != nullptr && (n[0] == ':' || n[0] == '@' || n[0] == '$') && strcasecmp(n + 1, bare.c_str()) == 0)
      return i;
  }
  return 0;
}

// Splits value descriptor images laid end to end, n of them in len bytes:
// each is as long as its flags say. False when they do not fill the bytes.
bool split_images(const uint8_t *acp, uint32_t len, int32_t n, std::vector<std::string> *out) {
  out->clear();
  uint32_t at = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (acp == nullptr || len - at < 2) return false;
    const uint32_t size = uacsiz(uacget16(acp + at, UAC_OFF_FLG));
    if (size < 12 || size > len - at) return false;
    out->emplace_back(reinterpret_cast<const char *>(acp + at), size);
    at += size;
  }
  return at == len;
}

// Codes 34, 37, 38 and 11 (c: the cursor when it has a statement, else
// null): the descriptions and value descriptors are kept for the execute
// and the fetch. A bind by value has no descriptor: its value follows the
// call, and is read here whatever becomes of the bind, so that the stream
// stays in step.
int32_t answer_v6_column(standin_session *s, ttcpeer_call *call, standin_cursor *c) {
  const oacdef *oacs = nullptr;
  const uint8_t *acp = nullptr;
  int32_t n = 1, acl = 0, first = 0;
  std::string name;
  switch (call->fcn) {
    case 38: {
      const brndef *b = static_cast<const brndef *>(call->record);
      oacs = b->brnoac; acp = b->brnacp; acl = b->brnacl; first = b->brnbvn;
      break;
    }
    case 37: {
      const brvdef *b = static_cast<const brvdef *>(call->record);
      oacs = b->brvoac; acp = b->brvacp; acl = b->brvacl;
      if (b->brvnam != nullptr && b->brvnml > 0) name.assign(b->brvnam, static_cast<size_t>(b->brvnml));
      break;
    }
    case 34: {
      const brpdef *b = static_cast<const brpdef *>(call->record);
      oacs = b->brpoac; acp = b->brpacp; acl = b->brpacl; first = b->brppos; n = b->brpnac;
      break;
    }
    default: {
      const dfndef *d = static_cast<const dfndef *>(call->record);
      oacs = d->dfnoac; acp = d->dfnacp; acl = d->dfnacl; first = d->dfnpos; n = d->dfnnac;
      break;
    }
  }
  if (oacs == nullptr || n < 1 || n > STANDIN_MAX_COLUMNS || acl < 0) return fail_own(s, call, STANDIN_E_COUNT);
  // A bind by value: its one value follows the call, unless the value is
  // long.
  standin_v6col inline_value;
  const bool by_value = call->fcn != 11 && n == 1 && acl == 0 && (oacs[0].oacflg & 0x08) != 0 &&
                        oacs[0].oacmxl != 0 && oacs[0].oacmxl <= long_limit(call->hst);
  // A long one (long-bind mode) has neither value nor descriptor: its
  // value comes with the execute (code 4).
  const bool apart = call->fcn == 34 && n == 1 && acl == 0 && !by_value && has_value(oacs[0]) &&
                     oacs[0].oacmxl > long_limit(call->hst);
  if (by_value) {
    value v;
    int32_t bad = 0;
    uint64_t kept = 0;
    const int32_t e = read_value(call, oacs[0], &v, &bad, &kept);
    if (e != 0) return e;
    if (bad != 0) return fail_own(s, call, bad);
    inline_value.by_value = true;
    inline_value.null = v.null;
    inline_value.bytes = v.bytes;
  }
  // A cursor without a statement has the fixed shape of the older levels'
  // tests; one with a statement has its call logged there too.
  if (c == nullptr) return standin_v6_answer(s, call);
  const int32_t logged = standin_v6_answer(s, call);
  if (logged != 0) return logged;
  if (c->stmt == nullptr) return fail_own(s, call, STANDIN_E_TYPE);
  std::vector<std::string> images;
  if (!by_value && !apart && !split_images(acp, static_cast<uint32_t>(acl), n, &images))
    return fail_own(s, call, STANDIN_E_COUNT);
  for (int32_t k = 0; k < n; ++k) {
    standin_v6col col = by_value ? inline_value : standin_v6col{};
    col.oac = oacs[k];
    col.apart = apart;
    if (!by_value && !apart) col.image = images[static_cast<size_t>(k)];
    if (kind_of(col.oac.oacdty) == kind::none) return fail_own(s, call, STANDIN_E_TYPE);
    if (call->fcn == 11) {
      if (first + k < 1 || first + k > standin_items(c->stmt)) return fail_own(s, call, STANDIN_E_DESCRIBE);
      c->v6defines[first + k] = col;
      continue;
    }
    const int index = call->fcn == 37 ? parameter_named(c->stmt, name)
                      : call->fcn == 38 ? parameter_named(c->stmt, std::to_string(first))
                                        : first + k;
    if (index < 1 || index > sqlite3_bind_parameter_count(c->stmt)) return fail_own(s, call, STANDIN_E_INTO);
    if (is_array(col.oac)) return fail_own(s, call, STANDIN_E_TYPE);
    c->v6binds[index] = col;
  }
  return 0;
}

// The values of the binds by reference, asked for with message 6: a row
// header that wants n rows from iteration `first`, and the binds' own
// value descriptors as its access list; the client sends the rows from its
// memory, each iteration's from its element of the bound arrays.
int32_t ask_v6_values(standin_session *s, ttcpeer_call *call, standin_cursor *c, uint32_t first, uint32_t n,
                      v6_rows *out) {
  std::string access;
  for (auto &b : c->v6binds)
    if (!b.second.by_value && !b.second.apart) {
      out->wanted.push_back(&b.second);
      access += b.second.image;
    }
  if (out->wanted.empty()) return 0;
  if (access.size() > 65535) return fail_own(s, call, STANDIN_E_COUNT);
  hstdef *h = call->hst;
  rxhdef rxh{0x01, static_cast<uint16_t>(out->wanted.size()), static_cast<uint16_t>(first),
             static_cast<uint16_t>(n), static_cast<uint16_t>(access.size())};
  uint8_t m = TTC_MSG_RXH;
  int32_t e = ttcsndb(h, &m, 1);
  if (e == 0) e = ttcmove(h, &rxh, sizeof rxh, TTC_T_RXH, TTC_SEND, nullptr);
  if (e == 0) e = ttcmove(h, access.data(), static_cast<int32_t>(access.size()), TTC_T_BIN, TTC_SEND, nullptr);
  return e != 0 ? e : read_v6_rows(s, call, out, n);
}

// The access list of a fetch into the defines of the older levels: their
// descriptors in position order, and the defines as the rows want them
// (positions without one as placeholders).
std::vector<std::string> v6_fetch_defines(standin_cursor *c) {
  std::vector<std::string> images;
  c->defines.clear();
  if (c->v6defines.empty()) return images;
  oacdef none{};
  none.oacdty = 1;
  none.oacflg = 0x80;
  c->defines.assign(static_cast<size_t>(c->v6defines.rbegin()->first), none);
  for (const auto &d : c->v6defines) {
    c->defines[static_cast<size_t>(d.first - 1)] = d.second.oac;
    images.push_back(d.second.image);
  }
  return images;
}

// The names of a statement's placeholders, without their colons, in upper
// case (a placeholder without a name by its number).
std::vector<std::string> placeholder_names(const standin_cursor *c) {
  std::vector<std::string> names;
  if (c->block) return c->block->placeholders();
  for (int i = 1; i <= sqlite3_bind_parameter_count(c->stmt); ++i) {
    const char *n = sqlite3_bind_parameter_name(c->stmt, i);
    std::string name = n != nullptr && n[0] != '?' ? n + 1 : std::to_string(i);
    for (char &ch : name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    names.push_back(name.size() > 255 ? name.substr(0, 255) : name);
  }
  return names;
}

// Code 35 on a cursor with a statement: the name of placeholder gbvpos
// and of its indicator variable, when it has one.
int32_t answer_bind_name(standin_session *s, ttcpeer_call *call, standin_cursor *c) {
  gbvdef *g = static_cast<gbvdef *>(call->record);
  const std::vector<std::string> names = placeholder_names(c);
  if (g->gbvpos < 1 || static_cast<size_t>(g->gbvpos) > names.size()) return fail_own(s, call, STANDIN_E_INTO);
  const std::string &name = names[static_cast<size_t>(g->gbvpos - 1)];
  standin_put_name(g->gbvvrn, g->gbvvrml, g->gbvvrcl, name);
  const auto ind = c->indicators.find(name);
  if (ind != c->indicators.end()) standin_put_name(g->gbvidn, g->gbvidml, g->gbvidcl, ind->second);
  else if (g->gbvidcl != nullptr) *g->gbvidcl = 0;
  if (g->gbvtype != nullptr) *g->gbvtype = 1;
  return 0;
}

// Code 10 on a parsed query: select-list item dscpos from its declared
// type, its display size by the type as the client's describe has it.
int32_t answer_describe_one(standin_session *s, ttcpeer_call *call, standin_cursor *c) {
  dscdef *d = static_cast<dscdef *>(call->record);
  if (c->stmt == nullptr) return fail_own(s, call, STANDIN_E_TYPE);
  if (d->dscpos < 1 || d->dscpos > standin_items(c->stmt)) return fail_own(s, call, STANDIN_E_DESCRIBE);
  udsdef u;
  std::string name;
  describe_column(c->stmt, d->dscpos - 1, &u, &name);
  const oacdef &o = u.udsoac;
  const uint32_t size = o.oacmxl > 65535 ? 65535 : o.oacmxl;
  uint32_t display = size;
  if (o.oacdty == 2) display = 40;
  else if (o.oacdty == 12) display = 75;
  else if (o.oacdty == 23) display = size >= 128 ? 255 : 2 * size;
  if (d->dscmaxbl != nullptr) *d->dscmaxbl = static_cast<uint16_t>(size);
  if (d->dsclastl != nullptr) *d->dsclastl = 0;
  if (d->dscerr != nullptr) *d->dscerr = 0;
  if (d->dscdtypp != nullptr) *d->dscdtypp = o.oacdty;
  standin_put_name(d->dscnmb, d->dscnml, d->dscrnml, name);
  if (d->dscmaxdbl != nullptr) *d->dscmaxdbl = static_cast<uint16_t>(display);
  if (d->dscpre != nullptr) *d->dscpre = o.oacpre;
  if (d->dscscl != nullptr) *d->dscscl = o.oacscl;
  if (d->dscnul != nullptr) *d->dscnul = u.udsnul;
  return 0;
}

// Code 62 with option 4 on a cursor with a statement: the names of its
// placeholders from the position in allrsv1 on (no indicator names), as
// many as fit the descriptions and the name buffer.
int32_t answer_bind_names(standin_session *s, ttcpeer_call *call, standin_cursor *c) {
  alldef *a = static_cast<alldef *>(call->record);
  if (a->allopt != 4) return fail(s, call, 1010, "invalid call");
  const std::vector<std::string> names = placeholder_names(c);
  const int32_t first = static_cast<int32_t>(a->allrsv1);
  if (a->allrnbi != nullptr) *a->allrnbi = static_cast<uint16_t>(names.size());
  uint16_t n = 0;
  int32_t used = 0;
  for (int32_t k = first < 1 ? 1 : first; k <= static_cast<int32_t>(names.size()) && n < a->allnudb && a->alludb != nullptr; ++k) {
    const std::string &b = names[static_cast<size_t>(k - 1)];
    if (a->allbnm == nullptr || used + static_cast<int32_t>(b.size()) > a->allbnml) break;
    memcpy(a->allbnm + used, b.data(), b.size());
    used += static_cast<int32_t>(b.size());
    udbdef &u = a->alludb[n++];
    memset(&u, 0, sizeof u);
    u.udbpos = static_cast<uint8_t>(k);
    u.udbbnml = static_cast<uint8_t>(b.size());
  }
  if (a->allrnudb != nullptr) *a->allrnudb = n;
  if (a->allrbnl != nullptr) *a->allrbnl = static_cast<uint16_t>(used);
  if (a->allrinl != nullptr) *a->allrinl = 0;
  return 0;
}

}  // namespace

std::string standin_strip_into(const std::string &text, std::vector<std::string> *names) {
  names->clear();
  size_t at = 0;
  if (upper_word(text, &at) != "SELECT") return text;
  // The first INTO outside quotes and parentheses, up to the FROM after it.
  const size_t i = top_level_word(text, at, "INTO");
  if (i == std::string::npos) return text;
  size_t j = i + 4;
  std::string out = text;
  for (;;) {
    while (j < text.size() && (isspace(static_cast<unsigned char>(text[j])) || text[j] == ',')) ++j;
    size_t w = j;
    if (upper_word(text, &w) == "FROM") break;
    if (j < text.size() && text[j] == ':') ++j;
    size_t e = j;
    while (e < text.size() && (isalnum(static_cast<unsigned char>(text[e])) || text[e] == '_')) ++e;
    if (e == j) break;
    std::string name = text.substr(j, e - j);
    for (char &c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    names->push_back(name);
    j = e;
  }
  for (size_t k = i; k < j && k < out.size(); ++k) out[k] = ' ';
  return out;
}

void standin_hold_open_queries(standin_session *s, const standin_cursor *except) {
  standin_data *d = s->data;
  // In a transaction the session holds the write lock: nobody commits
  // while it reads, and its read is of the file as it is.
  if (d == nullptr || sqlite3_get_autocommit(d->db) == 0) return;
  for (auto &k : d->cursors) {
    standin_cursor &c = k.second;
    if (&c == except || c.stmt == nullptr || c.held || sqlite3_stmt_busy(c.stmt) == 0) continue;
    c.held = standin_hold_rows(c.stmt);
  }
}

int standin_cursor_step(standin_cursor *c) {
  return c->held ? standin_held_step(c->held.get()) : sqlite3_step(c->stmt);
}

int standin_data_open(standin_session *s, const std::string &path, std::string *why) {
  standin_data *d = new standin_data;
  // The connection is the session's own, and one thread serves a session:
  // SQLite need not lock it around each of its calls (thousands a page).
  if (sqlite3_open_v2(path.c_str(), &d->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    *why = d->db != nullptr ? sqlite3_errmsg(d->db) : "cannot open";
    sqlite3_close(d->db);
    delete d;
    return -1;
  }
  // A change waits for another server's transaction as long as the lock
  // wait says (SQLite's busy handler), then fails with SQLITE_BUSY.
  sqlite3_busy_timeout(d->db, lock_wait(s) * 1000);
  // Readers and writers of several servers do not wait for each other: a
  // cursor left on an unfinished query does not hold off another
  // connection's commit.
  run(d->db, "PRAGMA journal_mode=WAL");
  // A commit reaches the write-ahead log without waiting for the disk: a
  // page's procedure commits dozens of small writes, and an fsync for each
  // made every server of the file queue behind the disk. A crash of this
  // process loses nothing committed; only a crash of the machine can lose
  // the last commits, which a stand-in for tests and the demo can afford.
  run(d->db, "PRAGMA synchronous=NORMAL");
  // The simulated database keeps each session's request state in the
  // connection's temporary tables, which nothing else reads: memory is
  // enough for them, and spares a private file for every server.
  run(d->db, "PRAGMA temp_store=MEMORY");
  sqlite3_extended_result_codes(d->db, 0);
  d->checks = standin_checks_open(d->db);
  sqlite3_set_authorizer(d->db, authorize, d->checks);
  s->data = d;
  return 0;
}

void standin_data_close(standin_session *s) {
  standin_data *d = s->data;
  if (d == nullptr) return;
  for (auto &c : d->cursors) forget(&c.second);
  d->cursors.clear();
  d->sim_session.reset();
  d->sim.reset();
  sqlite3_close(d->db);
  standin_checks_close(d->checks);
  delete d;
  s->data = nullptr;
}

dbsim::Database *standin_sim(standin_session *s) {
  if (s->data == nullptr) return nullptr;
  dbsim::Status made;
  if (!s->data->sim) s->data->sim = make_sim(s, &made);
  return s->data->sim.get();
}

bool standin_cursor_handles(int fcn) {
  switch (fcn) {
    case 2: case 3: case 4: case 5: case 8: case 10: case 11: case 12: case 13: case 14: case 15:
    case 16: case 20: case 31: case 34: case 35: case 36: case 37: case 38: case 39: case 40:
    case 41: case 43: case 62: case 71: case 74: case 78: case 94:
      return true;
    default:
      return false;
  }
}

int32_t standin_execute_cursor(standin_session *s, ttcpeer_call *call, int32_t cursor) {
  if (s->data == nullptr) return fail_own(s, call, STANDIN_E_CURSOR);
  return execute_cursor(s, call, cursor, 1, 0);
}

int32_t standin_cursor_answer(standin_session *s, ttcpeer_call *call) {
  if (!s->logged_on) return fail_own(s, call, 1012);
  switch (call->fcn) {
    case 2: return answer_open(s, call);
    case 8: return answer_close(s, call);
    case 12: case 13: case 14: case 15: return answer_transaction(s, call);
    case 43: return answer_describe(s, call);
    case 10: case 11: case 34: case 35: case 37: case 38: case 62: {
      if (call->fcn == 62 && static_cast<const alldef *>(call->record)->allopt == 3) {
        if (s->data == nullptr) return fail_own(s, call, STANDIN_E_TYPE);
        return answer_parse_describe(s, call);
      }
      // A cursor without a statement has the fixed shape of the older
      // levels' tests.
      standin_cursor *c = find(s, call->cursor);
      const bool has_statement = c != nullptr && (c->stmt != nullptr || c->block);
      switch (call->fcn) {
        case 62: return has_statement ? answer_bind_names(s, call, c) : standin_v6_answer(s, call);
        case 35: return has_statement ? answer_bind_name(s, call, c) : standin_v6_answer(s, call);
        case 10: return has_statement ? answer_describe_one(s, call, c) : standin_v6_answer(s, call);
        default: return answer_v6_column(s, call, has_statement ? c : nullptr);
      }
    }
    default: break;
  }
  // The rest need the database.
  if (s->data == nullptr) return fail_own(s, call, STANDIN_E_TYPE);
  switch (call->fcn) {
    case 3: case 39: case 40: case 41: return answer_parse(s, call);
    case 71: case 74: return answer_all(s, call);
    case 94: return answer_v8(s, call);
    case 4: case 78: return answer_execute(s, call);
    case 5: return answer_fetch(s, call);
    case 20: return answer_cancel(s, call);
    case 31: return answer_into_counts(s, call);
    case 36: return answer_into_name(s, call);
    case 16: {
      const sfedef *r = static_cast<const sfedef *>(call->record);
      return r->sfec != 0 && find(s, r->sfec) == nullptr ? fail_own(s, call, STANDIN_E_CURSOR) : 0;
    }
    default: return fail_own(s, call, STANDIN_E_TYPE);
  }
}

int32_t standin_fail(standin_session *s, ttcpeer_call *call, int number, const std::string &text) {
  return fail(s, call, number, text);
}

int32_t standin_fail_sqlite(standin_session *s, ttcpeer_call *call) { return fail_sqlite(s, call); }
