// The simulated database's SQLite layer: the connection, its tables, one
// cache of prepared statements, and the transactions of the sessions.
//
// The sessions of one database share its connection, and so one SQLite
// transaction: a session's first change of a data table begins it (or
// waits until the session that holds it commits or rolls back), and that
// session's commit or rollback ends it. The package state and logs are
// written on the same connection, inside that transaction when one is
// open; each such write is kept and done again after a rollback, so that a
// rollback undoes data and nothing else. A statement that fails takes back
// its own changes through a savepoint the same way.
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <stdexcept>

#include "dbsim/dbsim.h"
#include "dbsim/dbsim_sql.h"

namespace dbsim {

namespace {

// The tables of the database's own state; the logs are in order of their
// seq.
//
// The sessions, their debug lines and output buffer belong to the
// sessions of one connection and are read by nobody else, so they live in
// the connection's temporary schema: writes to them take no lock of the
// shared file and wait for no other server of the stand-in. They are
// keyed by the session's id, unique on the connection, and still join the
// connection's transactions (a rollback undoes them like any other write,
// and is replayed the same way). Unqualified names find the temporary
// table before a table of the same name in a file made earlier. The
// request state a page writes most (its CGI environment and page queue)
// is in memory and only shown as temporary tables (dbsim_request.cpp).
const char kSchema[] =
    "CREATE TEMP TABLE IF NOT EXISTS dbsim_sessions(id INTEGER PRIMARY KEY, user TEXT NOT NULL,"
    " debug_id TEXT);"
    "CREATE TEMP TABLE IF NOT EXISTS dbsim_output_enabled(session INTEGER PRIMARY KEY);"
    "CREATE TEMP TABLE IF NOT EXISTS dbsim_output(seq INTEGER PRIMARY KEY,"
    " session INTEGER NOT NULL, line TEXT NOT NULL);"
    "CREATE TEMP TABLE IF NOT EXISTS dbsim_debug_lines(seq INTEGER PRIMARY KEY,"
    " session INTEGER NOT NULL, line TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_procedures(name TEXT PRIMARY KEY, called TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_parameters(procedure TEXT NOT NULL,"
    " position INTEGER NOT NULL, name TEXT NOT NULL, is_table INTEGER NOT NULL,"
    " has_default INTEGER NOT NULL, direction INTEGER NOT NULL DEFAULT 3,"
    " PRIMARY KEY(procedure, position));"
    "CREATE TABLE IF NOT EXISTS dbsim_parameter_types(procedure TEXT NOT NULL,"
    " parameter TEXT NOT NULL, datatype INTEGER NOT NULL, element_type INTEGER NOT NULL,"
    " type_name TEXT NOT NULL, PRIMARY KEY(procedure, parameter));"
    "CREATE TABLE IF NOT EXISTS dbsim_statements(seq INTEGER PRIMARY KEY, text TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_site_log(seq INTEGER PRIMARY KEY, entry TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_debug_sessions(serial INTEGER PRIMARY KEY,"
    " id TEXT NOT NULL, live INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_debug_cleanups(seq INTEGER PRIMARY KEY, id TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS dbsim_debug_runs(seq INTEGER PRIMARY KEY, text TEXT NOT NULL);";

Status sqlite_error(sqlite3 *db) {
  // Another connection to the same file (another server of the stand-in)
  // held its transaction past the connection's busy timeout: the lock wait
  // a session of this process meets as 54 too.
  if ((sqlite3_errcode(db) & 0xff) == SQLITE_BUSY) return error(kResourceBusy);
  return error(kSqlFailed, sqlite3_errmsg(db));
}

void bind_value(sqlite3_stmt *st, int index, const Value &v) {
  switch (v.kind) {
    case Kind::null:
      sqlite3_bind_null(st, index);
      break;
    case Kind::integer:
      sqlite3_bind_int64(st, index, v.integer);
      break;
    case Kind::text:
      sqlite3_bind_text64(st, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
      break;
    case Kind::raw:
      sqlite3_bind_blob64(st, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
      break;
  }
}

Value column_value(sqlite3_stmt *st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return Value::of_integer(sqlite3_column_int64(st, i));
    case SQLITE_BLOB: {
      const void *p = sqlite3_column_blob(st, i);
      int n = sqlite3_column_bytes(st, i);
      return Value::of_raw(p == nullptr ? "" : std::string(static_cast<const char *>(p), n));
    }
    case SQLITE_NULL:
      return Value::null_value();
    default: {  // text, and a real number as its text
      const unsigned char *p = sqlite3_column_text(st, i);
      int n = sqlite3_column_bytes(st, i);
      return Value::of_text(p == nullptr ? "" : std::string(reinterpret_cast<const char *>(p), n));
    }
  }
}

// A row sink (Database::RowSink) that keeps each row as values in the
// std::vector<Row> given.
void keep_row(void *rows, sqlite3_stmt *st, int columns) {
  Row row;
  row.reserve(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) row.push_back(column_value(st, i));
  static_cast<std::vector<Row> *>(rows)->push_back(std::move(row));
}

// Client SQL reaches only this database: no attaching of files and no
// loading of extensions.
int authorise(void *, int action, const char *, const char *, const char *, const char *) {
  return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

std::string_view RowText::operator[](int column) const {
  // As column_value and Value::as_text make it. An integer is written here
  // rather than by SQLite, which would keep its text in the row too.
  std::string &made = (*made_)[static_cast<size_t>(column)];
  switch (sqlite3_column_type(st_, column)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(st_, column)).ptr;
      made.assign(digits, end);
      return made;
    }
    case SQLITE_BLOB: {
      static const char hex[] = "0123456789ABCDEF";
      const auto *p = static_cast<const unsigned char *>(sqlite3_column_blob(st_, column));
      const int n = sqlite3_column_bytes(st_, column);
      made.clear();
      for (int i = 0; i < n; ++i) {
        made += hex[p[i] >> 4];
        made += hex[p[i] & 15];
      }
      return made;
    }
    default: {  // text, and a real number as SQLite writes it
      const unsigned char *p = sqlite3_column_text(st_, column);
      if (p == nullptr) return {};
      return std::string_view(reinterpret_cast<const char *>(p),
                              static_cast<size_t>(sqlite3_column_bytes(st_, column)));
    }
  }
}

std::string quote_name(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

Database::Database() : owns_(true) {
  // Every use of the connection holds mutex_: SQLite's own locking would
  // only repeat it.
  if (sqlite3_open_v2(":memory:", &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("dbsim: cannot open its database: " + why);
  }
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_set_authorizer(db_, authorise, nullptr);
  install();
}

Database::Database(sqlite3 *connection) : db_(connection), owns_(false) { install(); }

Database::~Database() {
  close_statements();
  if (owns_) {
    sqlite3_close(db_);
  } else {
    // The connection outlives the database: its hooks and views must not.
    sqlite3_commit_hook(db_, nullptr, nullptr);
    sqlite3_rollback_hook(db_, nullptr, nullptr);
    drop_request_views(db_);
  }
}

int Database::count_commit(void *database) {
  ++static_cast<Database *>(database)->ends_;
  return 0;  // the commit goes ahead
}

void Database::count_rollback(void *database) { ++static_cast<Database *>(database)->ends_; }

void Database::close_statements() {
  unpin();
  for (auto &entry : prepared_) sqlite3_finalize(entry.second);
  prepared_.clear();
}

void Database::begin_span() { ++spans_; }

void Database::end_span() {
  if (--spans_ == 0) unpin();
}

void Database::unpin() {
  if (pin_ == nullptr) return;
  sqlite3_reset(pin_);
  pin_ = nullptr;
}

bool Database::pin(uint32_t *version) {
  if (pin_ != nullptr) return data_version(version);
  // Only while no transaction is open on the connection: an open one
  // already reads one snapshot, and a write inside it must not meet a pin.
  if (spans_ == 0 || !sqlite3_get_autocommit(db_)) return false;
  sqlite3_stmt *st = nullptr;
  // A query of the file's schema table, which always has a row: it reads
  // the file (a pragma would, but is not every connection's to run).
  if (!prepare("SELECT 1 FROM sqlite_master LIMIT 1", &st).ok()) return false;
  if (sqlite3_step(st) != SQLITE_ROW) {
    sqlite3_reset(st);
    return false;
  }
  pin_ = st;
  return data_version(version);
}

bool Database::data_version(uint32_t *version) {
  return sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, version) == SQLITE_OK;
}

Status Database::prepare(const std::string &text, sqlite3_stmt **out) {
  *out = nullptr;
  auto it = prepared_.find(text);
  if (it != prepared_.end()) {
    *out = it->second;
    return Status{};
  }
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()),
                         SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
    return sqlite_error(db_);
  }
  if (st == nullptr) return error(kInvalidStatement);  // only a comment or spaces
  prepared_[text] = st;
  *out = st;
  return Status{};
}

Status Database::run(const std::string &text, const std::vector<Value> &params,
                     std::vector<Row> *rows, int *changes, bool *writes) {
  if (rows == nullptr) return run(text, params, nullptr, nullptr, changes, writes);
  return run(text, params, keep_row, rows, changes, writes);
}

Status Database::run(const std::string &text, const std::vector<Value> &params, RowSink sink,
                     void *context, int *changes, bool *writes) {
  sqlite3_stmt *st = nullptr;
  Status prepared = prepare(text, &st);
  if (!prepared.ok()) return prepared;
  const bool readonly = sqlite3_stmt_readonly(st) != 0;
  if (writes != nullptr) *writes = !readonly;
  // A write in the connection's own transaction (autocommit) begins from
  // the file as it is now, not from the pinned snapshot.
  if (!readonly) unpin();
  if (static_cast<size_t>(sqlite3_bind_parameter_count(st)) < params.size()) {
    return error(kIllegalVariable);
  }
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  for (size_t i = 0; i < params.size(); ++i) bind_value(st, static_cast<int>(i) + 1, params[i]);
  int rc;
  const int columns = sqlite3_column_count(st);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (sink != nullptr) sink(context, st, columns);
  }
  Status result = rc == SQLITE_DONE ? Status{} : sqlite_error(db_);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (changes != nullptr) *changes = sqlite3_changes(db_);
  return result;
}

void Database::settle() {
  // The holder of a shared connection may have ended the transaction with
  // SQL of its own, and even begun another since: nothing is left to do
  // again, and nobody here holds it.
  const uint64_t ends = ends_.load();
  if (!sqlite3_get_autocommit(db_) && ends == seen_ends_) return;
  seen_ends_ = ends;
  replay_.clear();
  if (writer_ != nullptr) {
    writer_ = nullptr;
    writer_free_.notify_all();
  }
}

Status Database::state(const std::string &text, const std::vector<Value> &params,
                       std::vector<Row> *rows) {
  std::lock_guard<std::mutex> lock(mutex_);
  settle();
  bool writes = false;
  Status st = run(text, params, rows, nullptr, &writes);
  if (st.ok() && writes && !sqlite3_get_autocommit(db_)) replay_.push_back({text, params});
  return st;
}

Status Database::sql(const std::string &text, const std::vector<Value> &params,
                     std::vector<Row> *rows) {
  return state(text, params, rows);
}

std::vector<std::vector<std::string>> Database::rows(const std::string &query,
                                                     const std::vector<Value> &params) {
  std::vector<Row> result;
  Status st = state(query, params, &result);
  if (!st.ok()) throw std::runtime_error(st.text + " in: " + query);
  std::vector<std::vector<std::string>> out;
  for (const Row &row : result) {
    std::vector<std::string> line;
    for (const Value &v : row) line.push_back(v.kind == Kind::raw ? v.bytes : v.as_text());
    out.push_back(std::move(line));
  }
  return out;
}

Status Database::data(Session &session, const std::string &text,
                      const std::vector<Value> &params, std::vector<Row> *rows, int *changes) {
  if (rows == nullptr) return data(session, text, params, nullptr, nullptr, changes);
  return data(session, text, params, keep_row, rows, changes);
}

Status Database::data(Session &session, const std::string &text,
                      const std::vector<Value> &params, RowSink sink, void *context,
                      int *changes) {
  std::unique_lock<std::mutex> lock(mutex_);
  sqlite3_stmt *probe = nullptr;
  Status prepared = prepare(text, &probe);
  if (!prepared.ok()) return prepared;
  settle();
  if (sqlite3_stmt_readonly(probe) == 0) {
    // Another session's open transaction is waited for, as for a row lock.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
    while (writer_ != nullptr && writer_ != &session) {
      if (writer_free_.wait_until(lock, until) == std::cv_status::timeout) {
        settle();
        if (writer_ != nullptr && writer_ != &session) return error(kResourceBusy);
      }
    }
    unpin();
    if (sqlite3_get_autocommit(db_)) {
      // The write lock is taken at once: another connection's transaction
      // (another server of the file) is waited for here, and a wait that
      // times out leaves no transaction open behind it.
      Status st = run("BEGIN IMMEDIATE", {}, nullptr, nullptr, nullptr);
      if (!st.ok()) return st;
      replay_.clear();
    }
    writer_ = &session;
    if (session.in_statement_ && !session.savepoint_) {
      Status st = run("SAVEPOINT dbsim_statement", {}, nullptr, nullptr, nullptr);
      if (!st.ok()) return st;
      session.savepoint_ = true;
      session.replay_mark_ = replay_.size();
    }
  }
  return run(text, params, sink, context, changes, nullptr);
}

void Database::replay_from(size_t mark) {
  for (size_t i = mark; i < replay_.size(); ++i) {
    run(replay_[i].text, replay_[i].params, nullptr, nullptr, nullptr);
  }
}

void Database::end_statement(Session &session, bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  session.in_statement_ = false;
  if (!session.savepoint_) return;
  session.savepoint_ = false;
  if (!ok) {
    run("ROLLBACK TO dbsim_statement", {}, nullptr, nullptr, nullptr);
    replay_from(session.replay_mark_);
  }
  run("RELEASE dbsim_statement", {}, nullptr, nullptr, nullptr);
}

void Database::end_transaction(Session &session, bool commit) {
  std::lock_guard<std::mutex> lock(mutex_);
  unpin();
  settle();
  // A transaction this session did not open is not its to end, unless
  // nobody here opened it (the holder of a shared connection did).
  if (writer_ != &session && (writer_ != nullptr || sqlite3_get_autocommit(db_))) return;
  if (commit) {
    if (!run("COMMIT", {}, nullptr, nullptr, nullptr).ok()) {
      run("ROLLBACK", {}, nullptr, nullptr, nullptr);
      replay_from(0);
    }
  } else {
    run("ROLLBACK", {}, nullptr, nullptr, nullptr);
    replay_from(0);
  }
  replay_.clear();
  seen_ends_ = ends_.load();
  writer_ = nullptr;
  writer_free_.notify_all();
}

void Database::install() {
  sqlite3_commit_hook(db_, count_commit, this);
  sqlite3_rollback_hook(db_, count_rollback, this);
  char *why = nullptr;
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &why) != SQLITE_OK) {
    std::string text = why != nullptr ? why : "out of memory";
    sqlite3_free(why);
    throw std::runtime_error("dbsim: cannot create its tables: " + text);
  }
  create_request_views(db_, requests_);
  // A file made before parameters had a direction keeps its rows: the
  // column is added with the default every parameter had then (in out).
  if (sqlite3_exec(db_, "SELECT direction FROM dbsim_parameters LIMIT 0", nullptr, nullptr,
                   nullptr) != SQLITE_OK &&
      sqlite3_exec(db_,
                   "ALTER TABLE dbsim_parameters ADD COLUMN direction INTEGER NOT NULL DEFAULT 3",
                   nullptr, nullptr, &why) != SQLITE_OK) {
    std::string text = why != nullptr ? why : "out of memory";
    sqlite3_free(why);
    throw std::runtime_error("dbsim: cannot add the parameters' direction: " + text);
  }
  install_standard_packages(*this);
}

bool Database::table_exists(const std::string &name) {
  std::vector<Row> found;
  state("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
        {Value::of_text(name)}, &found);
  return !found.empty();
}

}  // namespace dbsim
