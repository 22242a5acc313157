// The views of the sessions' request state: a read-only virtual table
// module over a RequestStore, so that SQL on the database's connection (a
// test, or a client of the stand-in on its own session) reads the CGI
// environment and the page queue as the tables dbsim_cgi and dbsim_page,
// which they were before the state moved into memory.
//
// A view holds the store itself, not the database: a view the connection
// could not drop (another statement was running) reads whatever the store
// still holds once the database is gone, never freed memory.
#include <sqlite3.h>
#include <string.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dbsim/dbsim.h"

namespace dbsim {

namespace {

const char kModule[] = "dbsim_request";

enum class Shown { cgi, page };

struct View : sqlite3_vtab {
  std::shared_ptr<RequestStore> store;
  Shown shown = Shown::cgi;
};

// A scan works on a copy taken at its start, so that no lock is held
// while SQLite steps through the rows.
struct Scan : sqlite3_vtab_cursor {
  std::vector<std::vector<Value>> rows;
  size_t at = 0;
};

// The module's argument names the view: "cgi" or "page".
int view_connect(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **out,
                 char **why) {
  Shown shown;
  if (argc == 4 && strcmp(argv[3], "cgi") == 0) {
    shown = Shown::cgi;
  } else if (argc == 4 && strcmp(argv[3], "page") == 0) {
    shown = Shown::page;
  } else {
    *why = sqlite3_mprintf("%s: the view is cgi or page", kModule);
    return SQLITE_ERROR;
  }
  int rc = sqlite3_declare_vtab(
      db, shown == Shown::cgi ? "CREATE TABLE x(session INTEGER, name TEXT, value TEXT)"
                              : "CREATE TABLE x(seq INTEGER, session INTEGER, line BLOB)");
  if (rc != SQLITE_OK) return rc;
  View *view = new View();
  view->store = *static_cast<const std::shared_ptr<RequestStore> *>(aux);
  view->shown = shown;
  *out = view;
  return SQLITE_OK;
}

int view_disconnect(sqlite3_vtab *vtab) {
  delete static_cast<View *>(vtab);
  return SQLITE_OK;
}

// Every scan is a full one: SQLite applies the constraints itself.
int view_best_index(sqlite3_vtab *, sqlite3_index_info *info) {
  info->estimatedCost = 1000;
  return SQLITE_OK;
}

int view_open(sqlite3_vtab *, sqlite3_vtab_cursor **out) {
  *out = new Scan();
  return SQLITE_OK;
}

int view_close(sqlite3_vtab_cursor *cursor) {
  delete static_cast<Scan *>(cursor);
  return SQLITE_OK;
}

int view_filter(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **) {
  Scan *scan = static_cast<Scan *>(cursor);
  const View *view = static_cast<const View *>(cursor->pVtab);
  scan->rows.clear();
  scan->at = 0;
  std::lock_guard<std::mutex> lock(view->store->mutex);
  for (const auto &entry : view->store->sessions) {
    const Value session = Value::of_integer(entry.first);
    if (view->shown == Shown::cgi) {
      for (const auto &var : entry.second.cgi)
        scan->rows.push_back({session, Value::of_text(var.first), Value::of_text(var.second)});
    } else {
      for (const RequestState::Line &line : entry.second.page)
        scan->rows.push_back({Value::of_integer(line.seq), session, Value::of_raw(line.bytes)});
    }
  }
  return SQLITE_OK;
}

int view_next(sqlite3_vtab_cursor *cursor) {
  ++static_cast<Scan *>(cursor)->at;
  return SQLITE_OK;
}

int view_eof(sqlite3_vtab_cursor *cursor) {
  const Scan *scan = static_cast<const Scan *>(cursor);
  return scan->at >= scan->rows.size();
}

int view_column(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int i) {
  const Scan *scan = static_cast<const Scan *>(cursor);
  const Value &v = scan->rows[scan->at][static_cast<size_t>(i)];
  switch (v.kind) {
    case Kind::integer:
      sqlite3_result_int64(context, v.integer);
      break;
    case Kind::text:
      sqlite3_result_text64(context, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case Kind::raw:
      sqlite3_result_blob64(context, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
      break;
    case Kind::null:
      sqlite3_result_null(context);
      break;
  }
  return SQLITE_OK;
}

int view_rowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid) {
  *rowid = static_cast<sqlite3_int64>(static_cast<const Scan *>(cursor)->at) + 1;
  return SQLITE_OK;
}

// Read-only: no xUpdate, so SQL that writes a view fails. Filled by
// name, since later SQLite versions add members at the end.
sqlite3_module views_module() {
  sqlite3_module m{};
  m.xCreate = view_connect;
  m.xConnect = view_connect;
  m.xBestIndex = view_best_index;
  m.xDisconnect = view_disconnect;
  m.xDestroy = view_disconnect;
  m.xOpen = view_open;
  m.xClose = view_close;
  m.xFilter = view_filter;
  m.xNext = view_next;
  m.xEof = view_eof;
  m.xColumn = view_column;
  m.xRowid = view_rowid;
  return m;
}

const sqlite3_module kViews = views_module();

void forget_store(void *aux) { delete static_cast<std::shared_ptr<RequestStore> *>(aux); }

const char kDrop[] = "DROP TABLE IF EXISTS temp.dbsim_cgi; DROP TABLE IF EXISTS temp.dbsim_page;";

void exec_or_throw(sqlite3 *db, const char *sql) {
  char *why = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &why) != SQLITE_OK) {
    std::string text = why != nullptr ? why : "out of memory";
    sqlite3_free(why);
    throw std::runtime_error("dbsim: cannot make the request state's views: " + text);
  }
}

}  // namespace

void create_request_views(sqlite3 *db, const std::shared_ptr<RequestStore> &store) {
  // The views of an earlier database on the connection go first, while
  // their module is still the one they were made with.
  exec_or_throw(db, kDrop);
  auto *aux = new std::shared_ptr<RequestStore>(store);
  if (sqlite3_create_module_v2(db, kModule, &kViews, aux, forget_store) != SQLITE_OK) {
    // SQLite has called forget_store already.
    throw std::runtime_error(std::string("dbsim: cannot register ") + kModule + ": " +
                             sqlite3_errmsg(db));
  }
  exec_or_throw(db,
                "CREATE VIRTUAL TABLE temp.dbsim_cgi USING dbsim_request(cgi);"
                "CREATE VIRTUAL TABLE temp.dbsim_page USING dbsim_request(page);");
}

void drop_request_views(sqlite3 *db) {
  if (sqlite3_exec(db, kDrop, nullptr, nullptr, nullptr) != SQLITE_OK) return;
  sqlite3_create_module_v2(db, kModule, nullptr, nullptr, nullptr);
}

}  // namespace dbsim
