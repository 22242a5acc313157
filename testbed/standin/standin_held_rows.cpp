// The rows an unfinished query holds in memory (standin_held_rows.h).
#include "standin/standin_held_rows.h"

#include <sqlite3.h>

namespace {

// Clearing the vector after the frees leaves no dangling pointers, so freeing the same row again
// does nothing.
void free_row(std::vector<sqlite3_value *> *row) {
  for (sqlite3_value *v : *row) sqlite3_value_free(v);
  row->clear();
}

// Copies of the values of the row the statement is on; false when memory
// runs out (what was copied is let go).
bool copy_row(sqlite3_stmt *st, std::vector<sqlite3_value *> *out) {
  const int n = sqlite3_column_count(st);
  out->reserve(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    // SQLite's own column value lasts only until the next step or reset, hence the copy. An SQL
    // null still gives an object, so a null pointer here means memory ran out.
    sqlite3_value *v = sqlite3_value_dup(sqlite3_column_value(st, k));
    if (v == nullptr) {
      free_row(out);
      return false;
    }
    out->push_back(v);
  }
  return true;
}

}  // namespace

standin_held_rows::~standin_held_rows() {
  free_row(&current);
  for (auto &row : rest) free_row(&row);
}

// The statement must be on a row when this is called. With three rows and the cursor on the first,
// current takes row 1 and rest takes rows 2 and 3.
std::unique_ptr<standin_held_rows> standin_hold_rows(sqlite3_stmt *st) {
  auto h = std::make_unique<standin_held_rows>();
  bool ok = copy_row(st, &h->current);
  int rc = SQLITE_ROW;
  while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    h->rest.emplace_back();
    ok = copy_row(st, &h->rest.back());
    // The row that failed to copy is dropped, or a fetch would return it as an empty row before
    // the failure.
    if (!ok) h->rest.pop_back();
  }
  // Tested before rc, which still says SQLITE_ROW when a copy failed.
  if (!ok) {
    h->failure = SQLITE_NOMEM;
    h->text = "out of memory keeping the rows of an open query";
  } else if (rc != SQLITE_DONE) {
    h->failure = rc;
    h->text = sqlite3_errmsg(sqlite3_db_handle(st));
  }
  sqlite3_reset(st);
  return h;
}

// Once rest is empty, current stays empty and further calls give the same end or failure again.
int standin_held_step(standin_held_rows *h) {
  free_row(&h->current);
  if (!h->rest.empty()) {
    h->current = std::move(h->rest.front());
    h->rest.pop_front();
    return SQLITE_ROW;
  }
  return h->failure != 0 ? h->failure : SQLITE_DONE;
}

// A cell with neither source reads as an SQL null.
int standin_cell::type() const {
  if (stmt == nullptr && value == nullptr) return SQLITE_NULL;
  return value != nullptr ? sqlite3_value_type(value) : sqlite3_column_type(stmt, column);
}

const void *standin_cell::blob() const {
  if (stmt == nullptr && value == nullptr) return nullptr;
  return value != nullptr ? sqlite3_value_blob(value) : sqlite3_column_blob(stmt, column);
}

const unsigned char *standin_cell::text() const {
  if (stmt == nullptr && value == nullptr) return nullptr;
  return value != nullptr ? sqlite3_value_text(value) : sqlite3_column_text(stmt, column);
}

int standin_cell::bytes() const {
  if (stmt == nullptr && value == nullptr) return 0;
  return value != nullptr ? sqlite3_value_bytes(value) : sqlite3_column_bytes(stmt, column);
}

double standin_cell::real() const {
  if (stmt == nullptr && value == nullptr) return 0;
  return value != nullptr ? sqlite3_value_double(value) : sqlite3_column_double(stmt, column);
}

int64_t standin_cell::integer() const {
  if (stmt == nullptr && value == nullptr) return 0;
  return value != nullptr ? sqlite3_value_int64(value) : sqlite3_column_int64(stmt, column);
}

// A held cell borrows its value, which the next standin_held_step frees.
standin_cell standin_cell_of(sqlite3_stmt *st, const standin_held_rows *held, int k) {
  standin_cell cell;
  if (held == nullptr) {
    cell.stmt = st;
    cell.column = k;
  } else if (k >= 0 && static_cast<size_t>(k) < held->current.size()) {
    cell.value = held->current[static_cast<size_t>(k)];
  }
  return cell;
}
