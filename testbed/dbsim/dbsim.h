// dbsim: a small in-process simulated database for the gateway's tests.
//
// It stands in for the database server the gateway talks to: accounts to log
// on with, a registry of stored procedures (each a C++ handler that prints
// page lines, asks for a document download or raises an error), the request
// state the gateway's package calls rely on (the CGI environment handed to
// kly.init_cgi_env, the page queue read by kly.get_page, the download flag),
// the document and timing tables, and transactions with commit and rollback.
//
// It understands exactly the statements the gateway sends: the per-request
// block, the page fetch, the procedure describe block, the package reset,
// the timer query, the document and timing statements, the debugging
// package's calls and blocks (dbsim_debug.cpp), and plain calls of
// registered procedures ("begin name(:a, b=>:b); end;"). Anything else is
// refused the way a database refuses it, with an error number and text.
//
// Values cross the boundary as copies (Value, Bind), never as the client's
// memory, so the same database can later sit behind a network server. The
// cursor interface stand-in (cursorsim) turns a client's binds and defines
// into these records and back.
#ifndef MORVEX_TESTBED_DBSIM_H
#define MORVEX_TESTBED_DBSIM_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
};

// --- Procedures ----------------------------------------------------------------------------

struct Parameter {
  std::string name;
  bool table = false;        // a table (array) parameter
  bool has_default = false;  // may be left out of a call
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
  void print_raw(const std::string &text);
  // Asks for a document download instead of a page.
  void download(const std::string &name, const std::string &mime_type);
  // Assigns an out parameter.
  void set(const std::string &parameter, Value value);
  // Ends the call with an error: the statement fails with "ZEL-<code>: text".
  void raise(int code, const std::string &text);
  Session &session() { return session_; }
  Database &database();

 private:
  friend class Session;
  friend struct Executor;
  friend struct DebugPackage;
  Call(Session &session, std::string procedure)
      : session_(session), procedure_(std::move(procedure)) {}
  Session &session_;
  std::string procedure_;
  std::map<std::string, std::vector<Value>> args_;  // upper-case parameter name
  std::map<std::string, Value> outs_;
  Status status_;
};

using Handler = std::function<void(Call &)>;

struct Procedure {
  std::string name;  // dotted, as it is called ("scott.shop.show"); any case
  std::vector<Parameter> params;
  Handler handler;
};

// --- Tables ----------------------------------------------------------------------------------

struct Document {
  std::string name;
  std::string mime_type;
  int64_t doc_size = 0;
  std::string content;
};

struct DocumentPart {
  std::string document;
  std::string part;
  std::string uploaded;
};

struct Timing {
  std::string url, msg;
  int64_t start_hsecs = 0, stop_hsecs = 0;
  std::string userid, remote_addr, http_user_agent;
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
  explicit Statement(std::unique_ptr<StatementData> data);
  std::unique_ptr<StatementData> data_;
  std::vector<std::vector<Value>> rows_;  // result of a query
  size_t next_row_ = 0;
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
  void commit();
  void rollback();

  const std::string &user() const { return user_; }
  Database &database() { return db_; }

 private:
  friend class Database;
  friend class Call;
  friend struct Executor;
  friend struct DebugPackage;
  Session(Database &db, std::string user) : db_(db), user_(std::move(user)) {}

  Database &db_;
  std::string user_;
  // Request state of the gateway's package calls.
  std::map<std::string, std::string> cgi_;  // by upper-case name
  std::vector<std::string> page_;           // page lines not yet fetched
  size_t page_next_ = 0;
  bool download_ = false;
  std::string download_name_, download_mime_;
  // Undo actions of the open transaction, newest last.
  std::vector<std::function<void()>> undo_;
  // The debugging package: the session's debug id and the lines of the
  // block handed to the debugger.
  std::string debug_id_;
  std::vector<std::string> debug_lines_;
};

// --- The database
// ----------------------------------------------------------------------------------

class Database {
 public:
  // A database with the gateway's standard packages installed (kly,
  // hpz_docload, hpz_testdoc.process_download, dbms_describe, dbms_session)
  // and the default document table hpz_document with its parts table.
  Database();
  ~Database();

  void add_user(const std::string &name, const std::string &password);
  void add_procedure(Procedure procedure);
  // The type of a procedure's parameter as the debugging package describes
  // it; without one, a text, or a table of texts without a type name.
  void set_parameter_type(const std::string &procedure, const std::string &parameter,
                          const ParameterType &type);
  // A document table and its parts table (name followed by "part").
  void create_document_table(const std::string &name);
  void create_timings_table(const std::string &name);
  // More concurrent sessions than this are refused with error 18; 0 = any.
  void set_session_limit(int limit);

  // Logs on; null with the error in *status (1017, 18).
  std::unique_ptr<Session> logon(const std::string &user, const std::string &password,
                                 Status *status);

  // Inspection for tests (committed and uncommitted data alike).
  std::vector<Document> documents(const std::string &table = "hpz_document") const;
  std::vector<DocumentPart> document_parts(const std::string &table = "hpz_document") const;
  std::vector<Timing> timings(const std::string &table) const;
  void add_document(const Document &document, const std::string &table = "hpz_document");
  int open_sessions() const;
  int logons() const;
  // Statement texts executed so far, in order.
  std::vector<std::string> executed() const;
  // Whether executed statements are recorded (the default); a long-running
  // database (the demo site) turns it off so that its memory stays flat.
  void set_recording(bool on);
  // The site-creation package and privileges (dbsim_sites.cpp): grants
  // made with "grant <privilege> on <object> to <user>" and the package's
  // calls, in order, as "GRANT EXECUTE ON SYS.DBMS_SYS_SQL TO SCOTT",
  // "CREATE_SITE_INIT 7", "CREATE_SITE_SRV 7".
  std::vector<std::string> site_log() const;
  void add_site_log(const std::string &entry);
  // The debugging package: ids of the debug sessions handed out and not yet
  // reset or cleaned up, the ids cleaned up, and the blocks run under the
  // debugger, in order.
  std::vector<std::string> debug_sessions() const;
  std::vector<std::string> debug_cleanups() const;
  std::vector<std::string> debug_runs() const;

 private:
  friend class Session;
  friend class Call;
  friend struct Executor;
  friend struct DebugPackage;
  struct DocumentTable {
    std::vector<Document> rows;
    std::vector<DocumentPart> parts;
  };

  // A copy of the procedure called name by user; false when none.
  bool find_procedure(const std::string &name, const std::string &user, Procedure *out) const;
  DocumentTable *document_table(const std::string &name);
  std::vector<Timing> *timings_table(const std::string &name);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> users_;        // upper-case name -> password
  std::map<std::string, Procedure> procedures_;     // upper-case name
  std::map<std::string, DocumentTable> documents_;  // upper-case table name
  std::map<std::string, std::vector<Timing>> timings_;
  int session_limit_ = 0;
  int sessions_ = 0;
  int logons_ = 0;
  std::vector<std::string> executed_;
  bool recording_ = true;
  std::vector<std::string> site_log_;
  std::vector<std::string> debug_sessions_, debug_cleanups_, debug_runs_;
  std::map<std::string, ParameterType> parameter_types_;  // "PROCEDURE|PARAMETER", upper case
  uint64_t debug_serial_ = 0;
};

}  // namespace dbsim

#endif  // MORVEX_TESTBED_DBSIM_H
