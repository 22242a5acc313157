// The stand-in server's LOBs (see standin_lobs.h).
#include "standin/standin_lobs.h"

#include <ctype.h>
#include <sqlite3.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "standin/standin_held_rows.h"

#include "callif/lobs/lob_calls.h"
#include "dbsim/dbsim_sql.h"
#include "standin/standin_cursors.h"

namespace {

// The kinds of LOB, as byte 4 of a locator has them.
constexpr uint8_t KIND_BLOB = KOLL_F1_BLOB;
constexpr uint8_t KIND_CLOB = KOLL_F1_CLOB;
constexpr uint8_t KIND_NCLOB = KOLL_F1_NCLOB;

// A LOB id the session handed out for a column value: a first byte no id
// of text has, then a count.
constexpr uint8_t COLUMN_ID = 0xFE;
constexpr size_t ID_LEN = 10;

// The value of a LOB column in its row.
struct lob_row {
  uint8_t kind = 0;
  std::string table, column;
  sqlite3_int64 rowid = 0;
};

}  // namespace

struct standin_lobs {
  std::map<std::string, std::vector<uint8_t>> data;  // LOBs kept in memory, by id
  std::map<std::string, lob_row> rows;               // ids of column values in their rows
  uint64_t handed = 0;                               // ids handed out
};

namespace {

// The locator call's own errors.
enum { E_TYPES = 932 };

constexpr uint8_t LOB_DATA_MSG = 14;

// The name the rowid of a LOB column's table goes by among a query's
// items: this prefix and the table's name.
constexpr char kRowidPrefix[] = "standin$rowid$";

uint32_t get16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

bool is_clob(const uint8_t *loc) { return (loc[4] & 0x06) != 0; }

uint32_t width_of(const uint8_t *loc) {
  if (!is_clob(loc)) return 1;
  const uint32_t w = get16(loc + 8);
  return w != 0 ? w : 1;
}

uint32_t representation(const uint8_t *loc) { return is_clob(loc) ? TTC_T_CHR : TTC_T_BIN; }

int32_t send_data(ttcpeer_call *call, const uint8_t *loc, std::vector<uint8_t> &bytes) {
  int32_t e = ttcpeer_send_byte(call, LOB_DATA_MSG);
  if (e != 0) return e;
  int32_t word = 0;
  uint8_t none = 0;
  uint8_t *p = bytes.empty() ? &none : bytes.data();
  return ttcmove(call->hst, p, static_cast<int32_t>(bytes.size()), representation(loc), TTC_SEND, &word);
}

// Reads the client's message 14: one value, whatever pieces it came in.
int32_t receive_data(ttcpeer_call *call, const uint8_t *loc, std::vector<uint8_t> *out) {
  uint8_t m = 0;
  int32_t e = ttcrcvb(call->hst, &m, 1);
  if (e != 0) return e;
  if (m != LOB_DATA_MSG) return TTC_ERR_PROTOCOL;
  uint8_t part[4096];
  int32_t word = 0;
  for (;;) {
    int32_t w = word < 0 ? word : 0;
    e = ttcmove(call->hst, part, sizeof part, representation(loc), TTC_RECEIVE, &w);
    if (e != 0) return e;
    const size_t n = w < 0 ? sizeof part : static_cast<size_t>(w);
    if (out->size() + n > STANDIN_CALL_MEMORY) return TTC_ERR_NOMEM;
    out->insert(out->end(), part, part + n);
    if (w >= 0) return 0;
    word = w;
  }
}

// ---------------------------------------------------------------------------
// LOB columns and their rows.

uint8_t kind_of_decl(const char *decl) {
  if (decl == nullptr) return 0;
  std::string d(decl);
  for (char &ch : d) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  if (d == "BLOB") return KIND_BLOB;
  if (d == "CLOB") return KIND_CLOB;
  if (d == "NCLOB") return KIND_NCLOB;
  return 0;
}

// Where the top level of a plain SELECT's text names its FROM: false for
// any other statement, and for a select whose rows are not rows of its
// tables (DISTINCT, GROUP BY, a compound select).
bool select_from(const std::string &text, size_t *from) {
  int depth = 0;
  bool first = true;
  *from = std::string::npos;
  for (size_t i = 0; i < text.size();) {
    const char ch = text[i];
    if (ch == '\'' || ch == '"' || ch == '`' || ch == '[') {
      const char end = ch == '[' ? ']' : ch;
      for (++i; i < text.size() && text[i] != end; ++i) {
      }
      ++i;
      continue;
    }
    if (ch == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (ch == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t close = text.find("*/", i + 2);
      i = close == std::string::npos ? text.size() : close + 2;
      continue;
    }
    if (ch == '(' || ch == ')') {
      depth += ch == '(' ? 1 : -1;
      ++i;
      continue;
    }
    if (!isalpha(static_cast<unsigned char>(ch)) && ch != '_') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && (isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || text[j] == '$')) ++j;
    std::string word = text.substr(i, j - i);
    for (char &c : word) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (depth == 0) {
      if (first && word != "SELECT") return false;
      first = false;
      if (word == "DISTINCT" || word == "GROUP" || word == "UNION" || word == "INTERSECT" || word == "EXCEPT")
        return false;
      if (word == "FROM" && *from == std::string::npos) *from = i;
    }
    i = j;
  }
  return *from != std::string::npos;
}

bool prepare(sqlite3 *db, const std::string &text, sqlite3_stmt **st) {
  *st = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), st, nullptr) == SQLITE_OK && *st != nullptr)
    return true;
  if (*st != nullptr) sqlite3_finalize(*st);
  *st = nullptr;
  return false;
}

// The rowid item of the table among the query's trailing items, or -1.
int rowid_item(sqlite3_stmt *st, const char *table) {
  const std::string want = std::string(kRowidPrefix) + table;
  for (int k = sqlite3_column_count(st) - 1; k >= 0; --k) {
    const char *name = sqlite3_column_name(st, k);
    if (name == nullptr || strncmp(name, kRowidPrefix, sizeof kRowidPrefix - 1) != 0) break;
    if (want == name) return k;
  }
  return -1;
}

// The id of a column value handed out n-th.
std::string id_of(uint64_t n) {
  std::string id(ID_LEN, '\0');
  id[0] = static_cast<char>(COLUMN_ID);
  for (size_t k = ID_LEN - 1; k >= 1; --k, n >>= 8) id[k] = static_cast<char>(n & 0xFF);
  return id;
}

// A new id for a column value. A session keeps the locators of its last
// KEPT_LOCATORS column values: an older one (its row, or its copy) is
// forgotten, and a call on it fails as on a locator never handed out.
constexpr uint64_t KEPT_LOCATORS = 4096;

std::string new_id(standin_lobs *lobs) {
  const uint64_t n = ++lobs->handed;
  if (n > KEPT_LOCATORS) {
    const std::string old = id_of(n - KEPT_LOCATORS);
    lobs->rows.erase(old);
    lobs->data.erase(old);
  }
  return id_of(n);
}

standin_lobs *lobs_of(standin_session *s) {
  if (!s->lobs) s->lobs = std::make_shared<standin_lobs>();
  return s->lobs.get();
}

// The value of a LOB in its row: 0, or the failure recorded.
int32_t load_row(standin_session *s, ttcpeer_call *call, const lob_row &r, std::vector<uint8_t> *out) {
  sqlite3 *db = s->data->db;
  const std::string sql =
      "SELECT " + dbsim::quote_name(r.column) + " FROM " + dbsim::quote_name(r.table) + " WHERE rowid = ?1";
  sqlite3_stmt *st = nullptr;
  if (!prepare(db, sql, &st)) return standin_fail_sqlite(s, call);
  sqlite3_bind_int64(st, 1, r.rowid);
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const void *b = sqlite3_column_blob(st, 0);
    const int n = sqlite3_column_bytes(st, 0);
    out->assign(static_cast<const uint8_t *>(b != nullptr ? b : ""),
                static_cast<const uint8_t *>(b != nullptr ? b : "") + n);
  }
  sqlite3_finalize(st);
  if (rc == SQLITE_ROW) return 0;
  if (rc == SQLITE_DONE) return standin_fail(s, call, KPUL_E_LOCATOR, "the LOB's row no longer exists");
  return standin_fail_sqlite(s, call);
}

// Writes a LOB's value back into its row, in the session's transaction
// (opened here as a writing statement opens it): 0, or the failure
// recorded.
int32_t store_row(standin_session *s, ttcpeer_call *call, const lob_row &r, const std::vector<uint8_t> &value) {
  sqlite3 *db = s->data->db;
  if (!s->data->autocommit && sqlite3_get_autocommit(db) &&
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    return standin_fail_sqlite(s, call);
  const std::string sql =
      "UPDATE " + dbsim::quote_name(r.table) + " SET " + dbsim::quote_name(r.column) + " = ?1 WHERE rowid = ?2";
  sqlite3_stmt *st = nullptr;
  if (!prepare(db, sql, &st)) return standin_fail_sqlite(s, call);
  static const uint8_t none = 0;
  const void *p = value.empty() ? &none : value.data();
  const int n = static_cast<int>(value.size());
  // Character LOBs stay text, as the column's SQL sees them.
  if (r.kind == KIND_BLOB) sqlite3_bind_blob(st, 1, p, n, SQLITE_TRANSIENT);
  else sqlite3_bind_text(st, 1, static_cast<const char *>(p), n, SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 2, r.rowid);
  const int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return standin_fail_sqlite(s, call);
  if (sqlite3_changes(db) == 0) return standin_fail(s, call, KPUL_E_LOCATOR, "the LOB's row no longer exists");
  return 0;
}

// The LOB a locator names: its row (null for one kept in memory) and its
// value, loaded into *scratch for a row. 0, or the failure recorded.
int32_t find_lob(standin_session *s, ttcpeer_call *call, const uint8_t *loc, const lob_row **row,
                 std::vector<uint8_t> *scratch, std::vector<uint8_t> **lob) {
  standin_lobs *lobs = lobs_of(s);
  const std::string id(reinterpret_cast<const char *>(loc + 10), ID_LEN);
  *row = nullptr;
  const auto r = lobs->rows.find(id);
  if (r != lobs->rows.end()) {
    *row = &r->second;
    *lob = scratch;
    return load_row(s, call, r->second, scratch);
  }
  if (static_cast<uint8_t>(id[0]) == COLUMN_ID && lobs->data.find(id) == lobs->data.end())
    return standin_fail(s, call, KPUL_E_LOCATOR, "invalid LOB locator specified");
  *lob = &lobs->data[id];
  return 0;
}

}  // namespace

bool standin_lob_type(uint8_t type) { return type == 112 || type == 113; }

bool standin_lob_describe(const std::string &decl, oacdef *o) {
  const uint8_t kind = kind_of_decl(decl.c_str());
  if (kind == 0) return false;
  o->oacdty = kind == KIND_BLOB ? 113 : 112;
  o->oacmxl = KOLL_LOB_SIZE;
  if (kind != KIND_BLOB) o->oaccsfrm = kind == KIND_NCLOB ? 2 : 1;
  return true;
}

int standin_items(sqlite3_stmt *st) {
  int n = sqlite3_column_count(st);
  while (n > 0) {
    const char *name = sqlite3_column_name(st, n - 1);
    if (name == nullptr || strncmp(name, kRowidPrefix, sizeof kRowidPrefix - 1) != 0) break;
    --n;
  }
  return n;
}

void standin_lob_rowids(sqlite3 *db, const std::string &text, sqlite3_stmt **st) {
  if (*st == nullptr || !sqlite3_stmt_readonly(*st)) return;
  std::vector<std::string> tables;
  for (int k = 0; k < sqlite3_column_count(*st); ++k) {
    const char *table = sqlite3_column_table_name(*st, k);
    if (table == nullptr || kind_of_decl(sqlite3_column_decltype(*st, k)) == 0) continue;
    bool known = false;
    for (const std::string &t : tables) known = known || t == table;
    if (!known) tables.push_back(table);
  }
  size_t from = 0;
  if (tables.empty() || !select_from(text, &from)) return;
  // Each table's rowid by its name; a single table of another name in the
  // text (an alias) by the plain rowid. A query that takes neither (a
  // view, a subquery, aliases of several tables) keeps its own items.
  std::string items;
  for (const std::string &t : tables)
    items += ", " + dbsim::quote_name(t) + ".rowid AS " + dbsim::quote_name(kRowidPrefix + t);
  sqlite3_stmt *with = nullptr;
  if (!prepare(db, text.substr(0, from) + items + " " + text.substr(from), &with) && tables.size() == 1)
    prepare(db,
            text.substr(0, from) + ", rowid AS " + dbsim::quote_name(kRowidPrefix + tables[0]) + " " +
                text.substr(from),
            &with);
  if (with == nullptr) return;
  sqlite3_finalize(*st);
  *st = with;
}

int32_t standin_lob_locator(standin_session *s, sqlite3_stmt *st, const standin_held_rows *held, int column,
                            uint8_t type, std::string *bytes, bool *null) {
  bytes->clear();
  const uint8_t kind = kind_of_decl(sqlite3_column_decltype(st, column));
  if (kind == 0 || (type == 113) != (kind == KIND_BLOB)) return E_TYPES;
  // The row's values come from the statement, or from the rows held for
  // it when another statement of the session began meanwhile.
  const standin_cell value = standin_cell_of(st, held, column);
  *null = value.type() == SQLITE_NULL;
  if (*null) return 0;
  standin_lobs *lobs = lobs_of(s);
  const std::string id = new_id(lobs);
  const char *table = sqlite3_column_table_name(st, column);
  const char *name = sqlite3_column_origin_name(st, column);
  const int at = table != nullptr ? rowid_item(st, table) : -1;
  const standin_cell rowid = at >= 0 ? standin_cell_of(st, held, at) : standin_cell();
  if (at >= 0 && name != nullptr && rowid.type() == SQLITE_INTEGER) {
    lob_row r;
    r.kind = kind;
    r.table = table;
    r.column = name;
    r.rowid = rowid.integer();
    lobs->rows[id] = r;
  } else {
    // No row to write to: a copy of the value.
    const auto *b = static_cast<const uint8_t *>(value.blob());
    if (b != nullptr) lobs->data[id].assign(b, b + value.bytes());
    else lobs->data[id].clear();
  }
  std::string loc(KOLL_LOB_SIZE, '\0');
  loc[1] = static_cast<char>(KOLL_LOB_SIZE - 2);  // the bytes after the length field
  loc[4] = static_cast<char>(kind);
  loc[5] = static_cast<char>(KOLL_F2_INIT | (kind == KIND_NCLOB ? 0x40 : 0));  // the form in the top bits
  memcpy(&loc[10], id.data(), ID_LEN);
  if (kind != KIND_BLOB) {
    // The server's character set (UTF8, 870) holds the text.
    loc[32] = static_cast<char>(870 >> 8);
    loc[33] = static_cast<char>(870 & 0xFF);
  }
  *bytes = loc;
  return 0;
}

int32_t standin_lob_answer(standin_session *s, ttcpeer_call *call) {
  lobdef *r = static_cast<lobdef *>(call->record);
  if (r->lobops == KPUL_OP_FILECLOSEALL) return 0;
  const uint8_t *loc = r->lobsrc;
  if (loc == nullptr || r->lobslen < 20) return 0;
  if (r->lobops == KPUL_OP_CHUNKSIZE) {
    if (r->lobamt != nullptr) *r->lobamt = s->sw != nullptr ? s->sw->lob_chunk : standin_switches{}.lob_chunk;
    return 0;
  }
  const bool two = r->lobops == KPUL_OP_COPY || r->lobops == KPUL_OP_APPEND;
  if (two && (r->lobdst == nullptr || r->lobdlen < 20)) return 0;
  // A call of two LOBs changes its destination and reads its source.
  const uint8_t *target = two ? r->lobdst : loc;
  std::vector<uint8_t> scratch, source_scratch;
  std::vector<uint8_t> *lob = nullptr;
  const lob_row *row = nullptr;
  int32_t e = find_lob(s, call, target, &row, &scratch, &lob);
  if (e != 0) return e;
  const uint32_t width = width_of(target);
  const uint64_t at = r->lobsoff != 0 ? static_cast<uint64_t>(r->lobsoff - 1) * width : 0;
  bool changed = false;
  switch (r->lobops) {
    case KPUL_OP_LENGTH:
      if (r->lobamt != nullptr) *r->lobamt = static_cast<uint32_t>(lob->size() / width);
      return 0;
    case KPUL_OP_READ: {
      const uint32_t amount = r->lobamt != nullptr ? *r->lobamt : 0;
      std::vector<uint8_t> bytes;
      if (at < lob->size()) {
        uint64_t n = lob->size() - at;
        if (amount != 0 && static_cast<uint64_t>(amount) * width < n) n = static_cast<uint64_t>(amount) * width;
        bytes.assign(lob->begin() + static_cast<ptrdiff_t>(at), lob->begin() + static_cast<ptrdiff_t>(at + n));
      }
      if ((e = send_data(call, loc, bytes)) != 0) return e;
      if (r->lobamt != nullptr) *r->lobamt = amount == 0 ? 0 : static_cast<uint32_t>(bytes.size() / width);
      return 0;
    }
    case KPUL_OP_WRITE: {
      std::vector<uint8_t> bytes;
      if ((e = receive_data(call, loc, &bytes)) != 0) return e;
      if (at + bytes.size() > STANDIN_CALL_MEMORY) return TTC_ERR_NOMEM;
      if (lob->size() < at + bytes.size()) lob->resize(at + bytes.size());
      if (!bytes.empty()) memcpy(lob->data() + at, bytes.data(), bytes.size());
      if (r->lobamt != nullptr) *r->lobamt = static_cast<uint32_t>(bytes.size() / width);
      changed = true;
      break;
    }
    case KPUL_OP_TRIM:
      if (r->lobamt != nullptr && static_cast<uint64_t>(*r->lobamt) * width < lob->size()) {
        lob->resize(static_cast<size_t>(*r->lobamt) * width);
        changed = true;
      }
      break;
    case KPUL_OP_ERASE:
      if (r->lobamt != nullptr && at < lob->size()) {
        const uint64_t n = static_cast<uint64_t>(*r->lobamt) * width;
        const uint64_t end = at + n < lob->size() ? at + n : lob->size();
        memset(lob->data() + at, is_clob(target) ? ' ' : 0, static_cast<size_t>(end - at));
        *r->lobamt = static_cast<uint32_t>((end - at) / width);
        changed = true;
      }
      break;
    case KPUL_OP_COPY:
    case KPUL_OP_APPEND: {
      // The source, a LOB of the same kind (the client checks it).
      const lob_row *from_row = nullptr;
      std::vector<uint8_t> *from = nullptr;
      if ((e = find_lob(s, call, loc, &from_row, &source_scratch, &from)) != 0) return e;
      if (r->lobops == KPUL_OP_APPEND) {
        if (lob->size() + from->size() > STANDIN_CALL_MEMORY) return TTC_ERR_NOMEM;
        lob->insert(lob->end(), from->begin(), from->end());
      } else {
        const uint64_t src_at = at;
        const uint64_t dst_at = r->lobdoff != 0 ? static_cast<uint64_t>(r->lobdoff - 1) * width : 0;
        uint64_t n = src_at < from->size() ? from->size() - src_at : 0;
        if (r->lobamt != nullptr && static_cast<uint64_t>(*r->lobamt) * width < n)
          n = static_cast<uint64_t>(*r->lobamt) * width;
        if (dst_at + n > STANDIN_CALL_MEMORY) return TTC_ERR_NOMEM;
        // A gap before the copied bytes is filled as erasing fills.
        if (lob->size() < dst_at) lob->resize(static_cast<size_t>(dst_at), is_clob(target) ? ' ' : 0);
        if (lob->size() < dst_at + n) lob->resize(static_cast<size_t>(dst_at + n));
        if (n != 0) memmove(lob->data() + dst_at, from->data() + src_at, static_cast<size_t>(n));
        if (r->lobamt != nullptr) *r->lobamt = static_cast<uint32_t>(n / width);
      }
      changed = true;
      break;
    }
    default:
      return 0;
  }
  if (changed && row != nullptr) return store_row(s, call, *row, *lob);
  return 0;
}
