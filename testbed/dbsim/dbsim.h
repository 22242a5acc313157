// dbsim: a small simulated database for the gateway's tests.
//
// It stands in for the database server the gateway talks to: accounts to log
// on with, a registry of stored procedures (each a C++ handler that prints
// page lines, asks for a document download, runs SQL or raises an error),
// the request state the gateway's package calls rely on (the CGI environment
// handed to kly.init_cgi_env, the page queue read by kly.get_page, the
// download flag), the document and timing tables, and transactions with
// commit and rollback.
//
// All of that state lives in one SQLite database: an in-memory one of its
// own, or a connection the caller hands over (the stand-in server hands its
// own, so that its plain SQL and the gateway's package calls meet the same
// tables). The sessions' request state is kept in memory (RequestStore)
// and shown on that connection only, as the read-only temporary tables
// dbsim_cgi and dbsim_page; the rest is in the database itself. The
// tables hold what the real server would hold: the document,
// parts and timing tables and a site's own tables are data, which a session
// changes in its transaction and SQLite commits or rolls back; the package
// state, the procedure registry and the logs are named "dbsim_..." and are
// not undone by a rollback, as a package's variables are not. Tests read
// what they inspect from there, with SQL (Database::rows).
//
// It understands exactly the statements the gateway sends: the per-request
// block, the page fetch, the procedure describe block, the package reset,
// the timer query, the document and timing statements, the debugging
// package's calls and blocks (dbsim_debug.cpp), and plain calls of
// registered procedures ("begin name(:a, b=>:b); end;"). Anything else is
// refused the way a database refuses it, with an error number and text.
//
// Values cross the boundary as copies (Value, Bind), never as the client's
// memory. The cursor interface stand-in (cursorsim) turns a client's binds
// and defines into these records and back.
#ifndef MORVEX_TESTBED_DBSIM_H
#define MORVEX_TESTBED_DBSIM_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace dbsim {

// --- Values, binds and statuses ---------------------------------------------------------

enum class Kind { null, integer, text, raw };

// One value: a number, a text, raw bytes, or null.
struct Value {
  Kind kind = Kind::null;
  int64_t integer = 0;
  std::string bytes;  // text or raw bytes

  static Value null_value() { return Value{}; }
  static Value of_integer(int64_t v) { return Value{Kind::integer, v, {}}; }
  static Value of_text(std::string s) { return Value{Kind::text, 0, std::move(s)}; }
  static Value of_raw(std::string s) { return Value{Kind::raw, 0, std::move(s)}; }
  // The value as text (numbers in decimal, raw bytes in hexadecimal); null
  // gives the empty text.
  std::string as_text() const;
  bool is_null() const { return kind == Kind::null; }
};

// One placeholder's data for one execution: what the client sent, and after
// the execution what the statement assigned to it.
struct Bind {
  std::string name;           // upper case, without the colon
  bool array = false;         // bound as an array (a table of the language)
  std::vector<Value> values;  // in: one value, or the array's current elements
  size_t capacity = 1;        // array: most elements the client can take back
  size_t max_length = 0;      // bytes a text or raw element may take back; 0 = any
  bool assigned = false;      // out: the statement assigned the values
};
using Binds = std::map<std::string, Bind>;  // by upper-case name

// One row of a query's result.
using Row = std::vector<Value>;

// One row of a query as Call::each_row hands it over, read where the query
// left it: each value as Value::as_text gives it (null the empty text, a
// number in decimal, raw bytes in hexadecimal). Valid while the row's
// callback runs.
class RowText {
 public:
  int size() const { return columns_; }
  std::string_view operator[](int column) const;

 private:
  friend class Call;
  RowText(sqlite3_stmt *st, int columns, std::vector<std::string> *made)
      : st_(st), columns_(columns), made_(made) {}
  sqlite3_stmt *st_;
  int columns_;
  std::vector<std::string> *made_;  // a number's or raw value's text, by column
};

// The outcome of a call: 0, or an error number with its full message text
// ("ZEL-01017: invalid username/password; logon denied").
struct Status {
  int code = 0;
  std::string text;
  bool ok() const { return code == 0; }
};
// An error status with the database's text of code (see dbsim_errors.cpp),
// the detail put in where the text has a place for it.
Status error(int code, const std::string &detail = "");
// The database's message text of a code, without the prefix; empty when
// unknown.
std::string message_text(int code);

// Error numbers the database answers with.
enum : int {
  kMaxSessions = 18,
  kResourceBusy = 54,
  kInvalidStatement = 900,
  kNoSuchTable = 942,
  kNotAllBound = 1008,
  kInvalidLogon = 1017,
  kIllegalVariable = 1036,
  kNoDataFound = 1403,
  kExactFetch = 1422,
  kInvalidNumber = 1722,
  kValueError = 6502,
  kCompileError = 6550,
  kNoSuchObject = 6564,
  kSqlFailed = 20999,  // a statement SQLite refused; the text is SQLite's
};

// --- Procedures ----------------------------------------------------------------------------

// Which way a parameter's value goes: a server asks the client only for
// the values of binds that go in, and takes back those that come out.
enum class Direction { in = 1, out = 2, in_out = 3 };

struct Parameter {
  std::string name;
  bool table = false;        // a table (array) parameter
  bool has_default = false;  // may be left out of a call
  // Unless a procedure says otherwise, a value may go either way.
  Direction direction = Direction::in_out;
};

// What the debugging package tells of a parameter (dbsim_debug.cpp): its
// datatype code (1 text, 2 number, 3 binary integer, 12 date; a table is
// 251), and of a table its element's datatype code and its type name.
struct ParameterType {
  int datatype = 1;
  int element_type = 1;
  std::string type_name;
};

class Session;
class Database;
struct Executor;
struct DebugPackage;
struct Procedure;

// What a procedure's handler sees and can do while it runs.
class Call {
 public:
  // The name the procedure is registered under.
  const std::string &procedure() const { return procedure_; }
  // The values passed to a parameter (any case); null when it was left out.
  const std::vector<Value> *values(const std::string &parameter) const;
  // The first value as text, or fallback when the parameter was left out.
  std::string arg(const std::string &parameter, const std::string &fallback = "") const;
  // A variable of the CGI environment handed over by kly.init_cgi_env.
  std::string cgi(const std::string &name) const;
  // Adds a line to the page: print adds the newline, print_raw does not.
  void print(const std::string &line);
  void print_raw(std::string text);
  // Asks for a document download instead of a page.
  void download(const std::string &name, const std::string &mime_type);
  // Assigns an out parameter.
  void set(const std::string &parameter, Value value);
  // Assigns a table out parameter: its elements, as many as the client's
  // array takes.
  void set_array(const std::string &parameter, std::vector<Value> values);
  // Assigns a table out parameter its elements; more than the client can
  // take back fails the statement with 6502.
  void set_table(const std::string &parameter, std::vector<Value> values);
  // The value a function returns to the block that called it.
  void returns(Value value);
  // A procedure the session's user may call, as the describe package sees
  // it; false when there is none.
  bool find(const std::string &procedure, Procedure *out);
  // Ends the call with an error: the statement fails with "ZEL-<code>: text".
  void raise(int code, const std::string &text);
  // Ends the call with the error status another call gave.
  void fail(const Status &status) { status_ = status; }
  // Runs one SQL statement in the session's transaction, with the values of
  // its placeholders ?1, ?2, ... in params; a query's rows come back in
  // *rows. A failure is the session's to report (raise) or pass over.
  Status sql(const std::string &text, const std::vector<Value> &params = {},
             std::vector<Row> *rows = nullptr);
  // The same for a query whose rows are read once each: every row is handed
  // to row(const RowText &) as it is stepped to, and none is kept. The
  // database is held meanwhile: row runs no statement of its own.
  template <typename F>
  Status each_row(const std::string &text, const std::vector<Value> &params, F &&row) {
    using Fn = std::remove_reference_t<F>;
    return each_row(
        text, params, [](void *f, const RowText &r) { (*static_cast<Fn *>(f))(r); }, &row);
  }
  Session &session() { return session_; }
  Database &database();

 private:
  friend class Session;
  friend struct Executor;
  friend struct DebugPackage;
  Call(Session &session, std::string procedure)
      : session_(session), procedure_(std::move(procedure)) {}
  Status each_row(const std::string &text, const std::vector<Value> &params,
                  void (*row)(void *context, const RowText &), void *context);
  Session &session_;
  std::string procedure_;
  std::map<std::string, std::vector<Value>> args_;  // upper-case parameter name
  std::map<std::string, Value> outs_;
  struct ArrayOut {
    std::vector<Value> values;
    bool whole;  // all or an error, rather than as many as fit
  };
  std::map<std::string, ArrayOut> array_outs_;  // upper-case parameter name
  Value result_;
  Status status_;
};

using Handler = std::function<void(Call &)>;

struct Procedure {
  std::string name;  // dotted, as it is called ("scott.shop.show"); any case
  std::vector<Parameter> params;
  Handler handler;
};

// --- Tables ----------------------------------------------------------------------------------

// A row of a document table, for add_document.
struct Document {
  std::string name;
  std::string mime_type;
  int64_t doc_size = 0;
  std::string content;
};

// --- Statements --------------------------------------------------------------------------------

struct StatementData;  // what the parser recognised

// A parsed statement on a session; executed and fetched through it.
class Statement {
 public:
  ~Statement();
  // Placeholder names of the text, upper case, without colons, in order of
  // first appearance.
  const std::vector<std::string> &placeholders() const;
  // Whether the text has the placeholder (upper case, without the colon).
  bool has_placeholder(const std::string &name) const;
  bool is_query() const;
  // The server's statement type of the text (3 query, 2 insert, 6 update,
  // 47 block).
  int type() const;

 private:
  friend class Session;
  friend struct Executor;
  explicit Statement(std::shared_ptr<const StatementData> data);
  std::shared_ptr<const StatementData> data_;  // shared with the session's recognised texts
  std::vector<std::vector<Value>> rows_;  // result of a query
  size_t next_row_ = 0;
};

// --- Request state ---------------------------------------------------------------------------

// One session's request state: the CGI environment kly.init_cgi_env handed
// over, the page lines queued for kly.get_page, and the document download
// a procedure asked for. A page writes it dozens of times and nothing but
// its session and the views below reads it, so it is kept in memory rather
// than as table rows (each row a statement and a transaction of its own).
// Like a package's variables it is not undone by a rollback.
struct RequestState {
  struct Line {
    int64_t seq;        // numbers the lines of all sessions in the order written
    std::string bytes;  // the line as written (print adds the newline)
  };
  using Cgi = std::map<std::string, std::string>;
  Cgi cgi;                 // upper-case name -> value
  std::deque<Line> page;   // oldest first
  bool download = false;
  std::string download_name;
  std::string download_mime;
  // The entries of an environment forgotten, kept for the next one: every
  // request of a session hands over much the same variables, which take
  // these entries' room instead of new.
  std::vector<Cgi::node_type> spare;
};

// The request state of every session of a database. Shared with the
// read-only views on its connection (dbsim_request.cpp), which SQL there
// reads as the tables dbsim_cgi(session, name, value) and
// dbsim_page(seq, session, line), and which may outlive the database.
struct RequestStore {
  std::mutex mutex;  // held for every use of sessions and next_seq
  std::map<int64_t, RequestState> sessions;  // by session id
  int64_t next_seq = 1;
};

// --- Sessions ------------------------------------------------------------------------------------

class Session {
 public:
  ~Session();  // logs off; an open transaction is committed
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Parses a statement; null with the error in *status.
  std::unique_ptr<Statement> parse(const std::string &text, Status *status);
  // Executes with the binds (in) and leaves what the statement assigned in
  // them (out). rows: rows processed.
  Status execute(Statement &statement, Binds &binds, uint32_t *rows);
  // The next row of an executed query; kNoDataFound after the last.
  Status fetch(Statement &statement, std::vector<Value> *row);
  // Whether the placeholder (upper case, without the colon) only passes a
  // value in: the statement is a call whose every use of it is an IN
  // parameter of the procedure called. False for anything not known so.
  bool only_in(const Statement &statement, const std::string &placeholder);
  // Whether the placeholder only takes a value back: the page lines and the
  // download's results of the gateway's blocks, or a call whose every use
  // of it is an OUT parameter. A client is not asked for such a value.
  bool only_out(const Statement &statement, const std::string &placeholder);
  void commit();
  void rollback();

  const std::string &user() const { return user_; }
  Database &database() { return db_; }
  // The session's key in the request state tables (dbsim_sessions.id).
  int64_t id() const { return id_; }

 private:
  friend class Database;
  friend class Call;
  friend struct Executor;
  friend struct DebugPackage;
  Session(Database &db, std::string user, int64_t id, RequestState *request)
      : db_(db), user_(std::move(user)), id_(id), request_(request) {}
  // Whether the statement is a call whose every use of the placeholder
  // (and there is one) passes it to a parameter of that direction.
  bool call_uses_only(const StatementData &d, const std::string &placeholder, Direction direction);

  Database &db_;
  std::string user_;
  int64_t id_;
  RequestState *request_;  // the session's entry of the database's RequestStore
  // While a statement runs: whether it opened a savepoint (its first change
  // of a data table did), and where the log of state writes stood then.
  bool in_statement_ = false;
  bool savepoint_ = false;
  size_t replay_mark_ = 0;
  // What the parser recognised in the texts this session parsed: the
  // gateway parses the same few texts for every page (its request block,
  // the package reset), and recognising depends on the text alone. Bounded:
  // a session that parses many texts starts the cache afresh when it fills.
  std::map<std::string, std::shared_ptr<const StatementData>> recognised_;
};

// --- The database
// ----------------------------------------------------------------------------------

class Database {
 public:
  // A database in memory of its own, with the gateway's standard packages
  // installed (kly, hpz_docload, hpz_testdoc.process_download,
  // dbms_describe, dbms_session) and the default document table
  // hpz_document with its parts table.
  Database();
  // The same over a connection the caller opened and keeps: its tables are
  // created there when missing, and the connection stays open when the
  // database goes. The caller ends a transaction on it through a session's
  // commit or rollback, so that the package state written meanwhile
  // survives a rollback.
  explicit Database(sqlite3 *connection);
  ~Database();
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;

  void add_user(const std::string &name, const std::string &password);
  void add_procedure(Procedure procedure);
  // The type of a procedure's parameter as the debugging package describes
  // it; without one, a text, or a table of texts without a type name.
  void set_parameter_type(const std::string &procedure, const std::string &parameter,
                          const ParameterType &type);
  // A document table and its parts table (name followed by "part").
  void create_document_table(const std::string &name);
  void create_timings_table(const std::string &name);
  void add_document(const Document &document, const std::string &table = "hpz_document");
  // More concurrent sessions than this are refused with error 18; 0 = any.
  void set_session_limit(int limit);
  // Whether executed statements are logged in dbsim_statements (the
  // default); a long-running database (the demo site) turns it off so that
  // its tables stay small.
  void set_recording(bool on);
  // How long a session waits for another session's open transaction to end
  // before its change fails with error 54 (the default is 5000 ms).
  void set_lock_wait(int milliseconds);

  // Logs on; null with the error in *status (1017, 18).
  std::unique_ptr<Session> logon(const std::string &user, const std::string &password,
                                 Status *status);
  int open_sessions() const;
  int logons() const;

  // The connection everything lives on; its own one is for use while no
  // session runs a statement (the database serialises its own uses).
  sqlite3 *connection() const { return db_; }
  // Runs one SQL statement outside any session, with the values of its
  // placeholders ?1, ?2, ... in params; a query's rows come back in *rows.
  // It sees what open transactions changed, and what it changes is not
  // undone by a session's rollback.
  Status sql(const std::string &text, const std::vector<Value> &params = {},
             std::vector<Row> *rows = nullptr);
  // A query's rows with every value as text (raw bytes as they are, null as
  // the empty text): how tests read the state. Throws std::runtime_error
  // with SQLite's text when the query fails.
  std::vector<std::vector<std::string>> rows(const std::string &query,
                                             const std::vector<Value> &params = {});
  // One log line in the site log dbsim_site_log (dbsim_sites.cpp).
  void add_site_log(const std::string &entry);

 private:
  friend class Session;
  friend class Call;
  friend struct Executor;
  friend struct DebugPackage;

  // A write to the database's own state made while a transaction is open:
  // done again after the transaction (or the statement) is rolled back.
  struct Replay {
    std::string text;
    std::vector<Value> params;
  };

  void install();
  // A copy of the procedure called name by user; false when none.
  bool find_procedure(const std::string &name, const std::string &user, Procedure *out);
  bool table_exists(const std::string &name);

  // The SQLite layer (dbsim_store.cpp). prepare() and run() expect mutex_
  // held; a statement is prepared once and kept.
  Status prepare(const std::string &text, sqlite3_stmt **out);
  Status run(const std::string &text, const std::vector<Value> &params, std::vector<Row> *rows,
             int *changes, bool *writes);
  // What receives a query's rows as run steps to them: called at each row
  // with the statement there and its number of columns.
  using RowSink = void (*)(void *context, sqlite3_stmt *st, int columns);
  Status run(const std::string &text, const std::vector<Value> &params, RowSink sink,
             void *context, int *changes, bool *writes);
  // A statement on the database's own state: logged for replay when it
  // writes while a transaction is open.
  Status state(const std::string &text, const std::vector<Value> &params = {},
               std::vector<Row> *rows = nullptr);
  // A statement of a session: a change of a data table opens (or waits
  // for) the session's transaction and, inside a statement, its savepoint.
  Status data(Session &session, const std::string &text, const std::vector<Value> &params,
              std::vector<Row> *rows, int *changes);
  Status data(Session &session, const std::string &text, const std::vector<Value> &params,
              RowSink sink, void *context, int *changes);
  void end_statement(Session &session, bool ok);
  void end_transaction(Session &session, bool commit);
  void replay_from(size_t mark);
  void settle();
  void close_statements();
  // A statement's reads share one read transaction of the file (one lock of
  // its write-ahead log's read mark instead of one per query): from
  // begin_span, the first procedure lookup steps pin_ to its row, which
  // holds the connection's read transaction open until end_span or the
  // first write, which must not find a snapshot older than the file's.
  // pin() also gives the data version of the file as the read sees it.
  // Expect mutex_ held, as run() does.
  void begin_span();
  void end_span();
  bool pin(uint32_t *version);
  bool data_version(uint32_t *version);
  void unpin();
  // Counts every end of a transaction on the connection, by whoever ran it
  // (SQLite's commit and rollback hooks).
  static int count_commit(void *database);
  static void count_rollback(void *database);

  sqlite3 *db_ = nullptr;
  bool owns_ = false;
  // The sessions' request state; its own mutex, never held while SQLite
  // runs, since the views read it from within SQLite's calls.
  std::shared_ptr<RequestStore> requests_ = std::make_shared<RequestStore>();
  mutable std::mutex mutex_;
  std::condition_variable writer_free_;
  const Session *writer_ = nullptr;  // the session whose transaction is open
  std::vector<Replay> replay_;
  // Transactions ended on the connection, and how many of those settle()
  // has seen: the writes in replay_ belong to the transaction open since
  // the last one it saw, and one ended since then (its holder's own
  // COMMIT or ROLLBACK) leaves nothing to do again.
  std::atomic<uint64_t> ends_{0};
  uint64_t seen_ends_ = 0;
  std::map<std::string, sqlite3_stmt *> prepared_;  // by text
  int spans_ = 0;                 // statements running whose reads share pin_
  sqlite3_stmt *pin_ = nullptr;   // stepped to its row: holds the read open
  std::map<std::string, Handler> handlers_;         // by upper-case procedure name
  // Procedures looked up while pinned, by name and user, as they were in
  // the file at looked_up_version_ (its data version, which any commit of
  // the file changes, this connection's or another's); add_procedure
  // forgets them too, since the handlers are only here.
  std::map<std::string, Procedure> looked_up_;
  uint32_t looked_up_version_ = 0;
  std::map<std::string, std::string> users_;        // upper-case name -> password
  int session_limit_ = 0;
  int sessions_ = 0;
  int logons_ = 0;
  bool recording_ = true;
  int lock_wait_ms_ = 5000;
};

// The views of a store's request state on a connection (dbsim_request.cpp):
// the temporary tables dbsim_cgi and dbsim_page, made anew over the store
// (views of an earlier store are dropped). Throws std::runtime_error with
// SQLite's text when they cannot be made.
void create_request_views(sqlite3 *db, const std::shared_ptr<RequestStore> &store);
// Drops the views, so that the connection shows no state of a database
// that is gone; a connection busy with another statement keeps them, and
// they stay safe to read (they share the store).
void drop_request_views(sqlite3 *db);

// The security server's packages (dbsim_security.cpp): vkf and vkfadmin,
// which keep certificates, trust points, certificate requests, encrypted
// private keys and attributes, and the database's dbms_output buffer. A
// test puts the root and repository certificates in with
// set_security_certificate and roles rows with add_security_role.
void install_security_packages(Database &db);
// kind: "ROOT" or "REPOSITORY".
void set_security_certificate(Database &db, const std::string &kind, const std::string &der);
void add_security_role(Database &db, const std::string &subject, const std::string &subname,
                       int64_t id, const std::string &name, const std::string &first,
                       const std::string &second);

}  // namespace dbsim

#endif  // MORVEX_TESTBED_DBSIM_H
