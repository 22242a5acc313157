// The stand-in's checks of the values a statement writes
// (standin_checks.h).
#include "standin/standin_checks.h"

#include <ctype.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbsim/dbsim_sql.h"

#include "standin/standin_values.h"

struct standin_checks {
  sqlite3 *db = nullptr;
  std::set<std::string> written;              // noted since the last begin
  std::map<std::string, std::string> guarded;  // table: the rules its triggers check
  // The columns of each table the last guard saw, by its name in upper
  // case: their names and rules, in the table's order.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> columns;
};

namespace {

// The functions the triggers call: standin_check(rule, table, column,
// value) and standin_unhex(value).
const char kCheck[] = "standin_check";
const char kUnhex[] = "standin_unhex";

std::string upper(std::string t) {
  for (char &ch : t) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  return t;
}

bool starts(const std::string &text, const char *word) { return text.rfind(word, 0) == 0; }

// The rule of a column from its declared type: "N" a number, "B<n>" text
// of at most n bytes, "C<n>" of at most n characters, "T" text of any
// length, "R" binary data that text stands for as hexadecimal digits, ""
// nothing to check.
std::string rule_of(const char *declared) {
  const std::string decl = upper(declared != nullptr ? declared : "");
  if (starts(decl, "RAW") || starts(decl, "LONG RAW")) return "R";
  if (starts(decl, "NUMBER") || starts(decl, "INT") || starts(decl, "DEC") || decl == "REAL") return "N";
  if (decl == "LONG") return "T";
  if (!starts(decl, "VARCHAR") && !starts(decl, "CHAR") && !starts(decl, "NVARCHAR") && !starts(decl, "NCHAR"))
    return "";
  const size_t paren = decl.find('(');
  if (paren == std::string::npos) return "T";
  char *end = nullptr;
  const unsigned long n = strtoul(decl.c_str() + paren + 1, &end, 10);
  if (end == decl.c_str() + paren + 1 || n == 0 || n > 1000000) return "T";
  while (*end == ' ') ++end;
  return (strncmp(end, "CHAR", 4) == 0 ? "C" : "B") + std::to_string(n);
}

// An SQL identifier (dbsim's quoting) and an SQL string of a name.
std::string identifier(const std::string &name) { return dbsim::quote_name(name); }

std::string literal(const std::string &name) {
  std::string out = "'";
  for (char ch : name) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

// Characters of UTF-8 text: every byte that does not continue one.
size_t characters(const unsigned char *text, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i)
    if ((text[i] & 0xC0) != 0x80) ++count;
  return count;
}

// standin_unhex(value): text as the bytes its hexadecimal digits give (the
// client's own conversion), any other value as it is.
void unhex(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  const char *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  std::string bytes;
  if (!standin_unhex(std::string(text != nullptr ? text : "", static_cast<size_t>(sqlite3_value_bytes(argv[0]))),
                     &bytes)) {
    sqlite3_result_error(ctx, "invalid hexadecimal digit", -1);
    return;
  }
  sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void check(sqlite3_context *ctx, int, sqlite3_value **argv) {
  const char *rule = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  if (rule == nullptr || rule[0] == 'R' || rule[0] == 'T' || sqlite3_value_type(argv[3]) != SQLITE_TEXT) return;
  if (rule[0] == 'N') {
    // Text a column of numbers kept as text is no number.
    sqlite3_result_error(ctx, "invalid number", -1);
    return;
  }
  const unsigned long most = strtoul(rule + 1, nullptr, 10);
  const unsigned char *text = sqlite3_value_text(argv[3]);
  const size_t bytes = static_cast<size_t>(sqlite3_value_bytes(argv[3]));
  const size_t length = rule[0] == 'C' ? characters(text, bytes) : bytes;
  if (length <= most) return;
  // Names as the stand-in describes them: in upper case.
  const char *table = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
  const char *column = reinterpret_cast<const char *>(sqlite3_value_text(argv[2]));
  const std::string t = upper(table != nullptr ? table : ""), c = upper(column != nullptr ? column : "");
  // SQLite's own printf: no size_t conversions.
  char *msg = sqlite3_mprintf("value too large for column \"%s\".\"%s\" (actual: %llu, maximum: %llu)",
                              t.c_str(), c.c_str(), static_cast<unsigned long long>(length),
                              static_cast<unsigned long long>(most));
  sqlite3_result_error(ctx, msg != nullptr ? msg : "value too large for column", -1);
  sqlite3_free(msg);
}

// The columns of a table and their rules; false when it cannot be read.
bool columns_of(sqlite3 *db, const std::string &table, std::vector<std::pair<std::string, std::string>> *out) {
  const std::string sql = "SELECT * FROM main." + identifier(table);
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK || st == nullptr) {
    sqlite3_finalize(st);
    return false;
  }
  out->clear();
  for (int k = 0; k < sqlite3_column_count(st); ++k) {
    const char *name = sqlite3_column_name(st, k);
    out->emplace_back(name != nullptr ? name : "", rule_of(sqlite3_column_decltype(st, k)));
  }
  sqlite3_finalize(st);
  return true;
}

// The triggers of a table for its columns' rules: none when no column has
// one. The checks fail the statement; then the values stored in another
// form are rewritten by an update of the row just written, found by its
// rowid (unless without_rowid: a table without one keeps them as they
// came): a binary column's text becomes its bytes, and an empty text or
// binary value a null. The update's condition reads only the new row, so
// a row that needs none costs no search. False when they cannot be made.
bool make_triggers(sqlite3 *db, const std::string &table,
                   const std::vector<std::pair<std::string, std::string>> &columns, bool without_rowid) {
  const std::string insert_name = identifier("standin_check_insert_" + table);
  const std::string update_name = identifier("standin_check_update_" + table);
  std::string sql = "DROP TRIGGER IF EXISTS temp." + insert_name + "; DROP TRIGGER IF EXISTS temp." + update_name + ";";
  std::string inserted, updated, of, rewrite, when;
  for (const auto &c : columns) {
    const bool raw = c.second == "R", any_text = c.second == "T";
    if (c.second.empty() || (without_rowid && (raw || any_text))) continue;
    const std::string name = identifier(c.first);
    of += (of.empty() ? "" : ", ") + name;
    if (!without_rowid && c.second != "N") {
      const std::string value = "NEW." + name;
      rewrite += (rewrite.empty() ? "" : ", ") + name + " = " +
                 (raw ? std::string("NULLIF(") + kUnhex + "(" + name + "), x'')" : "NULLIF(" + name + ", '')");
      when += (when.empty() ? "" : " OR ") +
              (raw ? "typeof(" + value + ") = 'text' OR " + value + " = x''" : value + " = ''");
    }
    if (raw || any_text) continue;
    const std::string call = std::string(kCheck) + "(" + literal(c.second) + ", " + literal(table) + ", " +
                             literal(c.first) + ", NEW." + name + ")";
    const std::string sep = inserted.empty() ? "" : ", ";
    inserted += sep + call;
    updated += sep + "CASE WHEN NEW." + name + " IS NOT OLD." + name + " THEN " + call + " END";
  }
  if (!of.empty()) {
    const std::string on = " ON main." + identifier(table) + " BEGIN ";
    const std::string checks = inserted.empty() ? "" : "SELECT " + inserted + "; ";
    const std::string changes = updated.empty() ? "" : "SELECT " + updated + "; ";
    // (A trigger's statements name their table unqualified.)
    const std::string fix = rewrite.empty() ? "" : "UPDATE " + identifier(table) + " SET " + rewrite +
                                                       " WHERE rowid = NEW.rowid AND (" + when + "); ";
    sql += "CREATE TEMP TRIGGER " + insert_name + " AFTER INSERT" + on + checks + fix + "END;";
    sql += "CREATE TEMP TRIGGER " + update_name + " AFTER UPDATE OF " + of + on + changes + fix + "END;";
  }
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

standin_checks *standin_checks_open(sqlite3 *db) {
  if (sqlite3_create_function(db, kCheck, 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, check, nullptr,
                              nullptr) != SQLITE_OK ||
      sqlite3_create_function(db, kUnhex, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, unhex, nullptr,
                              nullptr) != SQLITE_OK)
    return nullptr;
  standin_checks *k = new standin_checks;
  k->db = db;
  return k;
}

void standin_checks_close(standin_checks *k) { delete k; }

void standin_checks_begin(standin_checks *k) {
  if (k != nullptr) k->written.clear();
}

void standin_checks_written(standin_checks *k, const char *schema, const char *table) {
  if (k == nullptr || table == nullptr || schema == nullptr || strcmp(schema, "main") != 0) return;
  // SQLite's own tables (the schema a CREATE writes) take no triggers.
  if (strncasecmp(table, "sqlite_", 7) == 0) return;
  k->written.insert(table);
}

void standin_checks_guard(standin_checks *k) {
  if (k == nullptr) return;
  // The set is read whole first: making triggers runs the authorizer again.
  const std::set<std::string> tables = std::move(k->written);
  k->written.clear();
  for (const std::string &table : tables) {
    std::vector<std::pair<std::string, std::string>> columns;
    if (!columns_of(k->db, table, &columns)) continue;
    std::string rules;
    for (const auto &c : columns) rules += c.second + ":" + c.first + "\n";
    k->columns[upper(table)] = columns;
    const auto it = k->guarded.find(table);
    if (it != k->guarded.end() && it->second == rules) continue;
    // A table without rowids has none to find the row just written by.
    const bool rowids = sqlite3_table_column_metadata(k->db, "main", table.c_str(), "rowid", nullptr, nullptr,
                                                      nullptr, nullptr, nullptr) == SQLITE_OK;
    if (make_triggers(k->db, table, columns, !rowids))
      k->guarded[table] = rules;
    else
      k->guarded.erase(table);
  }
}

bool standin_checks_number_columns(const standin_checks *k, const std::string &table,
                                   std::vector<std::pair<std::string, bool>> *out) {
  out->clear();
  if (k == nullptr) return false;
  const auto it = k->columns.find(upper(table));
  if (it == k->columns.end()) return false;
  for (const auto &c : it->second) out->emplace_back(upper(c.first), c.second == "N");
  return true;
}
