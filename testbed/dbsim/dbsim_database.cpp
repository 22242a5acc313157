// The simulated database: accounts, procedures, tables and sessions.
#include <algorithm>

#include "dbsim/dbsim.h"
#include "dbsim/dbsim_sql.h"

namespace dbsim {

namespace {

// The procedure that serves a document download unless a DAD names its own:
// the document named by the path after the DAD's document path.
void process_download(Call &call) {
  std::string name = call.cgi("PATH_INFO");
  // Only one leading slash is dropped, so "/docs/a.txt" looks up "docs/a.txt". An empty path stays
  // empty and is looked up as it is.
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  std::vector<Row> found;
  // The document table has no unique key on name, so several rows can match. Ordering by rowid
  // makes the lowest one win every time.
  Status st = call.sql("SELECT name, mime_type FROM hpz_document WHERE name = ?1 ORDER BY rowid",
                       {Value::of_text(name)}, &found);
  // When nothing matches or the query fails, the request is left as it was: no download is marked
  // and no error is raised.
  if (st.ok() && !found.empty()) call.download(found[0][0].as_text(), found[0][1].as_text());
}

}  // namespace

// --- Call ----------------------------------------------------------------------------

const std::vector<Value> *Call::values(const std::string &parameter) const {
  // Returns a pointer into args_, not a copy. A null pointer means the parameter was not passed,
  // which differs from one passed with an empty list.
  auto it = args_.find(upper(parameter));
  return it == args_.end() ? nullptr : &it->second;
}

// The fallback serves both a missing parameter and an empty list. From a table parameter only the
// first element is taken; use values() for the rest.
std::string Call::arg(const std::string &parameter, const std::string &fallback) const {
  const std::vector<Value> *v = values(parameter);
  if (v == nullptr || v->empty()) return fallback;
  return (*v)[0].as_text();
}

// A variable that is not set reads as "", so a caller cannot tell it from one set to the empty
// string. The request state is shared through the store, so it is read only under the store's
// mutex.
std::string Call::cgi(const std::string &name) const {
  RequestStore &store = *session_.db_.requests_;
  std::lock_guard<std::mutex> lock(store.mutex);
  auto it = session_.request_->cgi.find(upper(name));
  return it == session_.request_->cgi.end() ? "" : it->second;
}

void Call::print(const std::string &line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  print_raw(std::move(text));
}

void Call::print_raw(std::string text) {
  RequestStore &store = *session_.db_.requests_;
  std::lock_guard<std::mutex> lock(store.mutex);
  // The sequence number comes from the store, not the session, and is taken under the same lock as
  // the append. Pieces printed by different sessions therefore get distinct numbers in the order
  // they were printed.
  session_.request_->page.push_back({store.next_seq++, std::move(text)});
}

// Records only the name and type of the document and does not read its content. A second call in
// the same request replaces the first.
void Call::download(const std::string &name, const std::string &mime_type) {
  RequestStore &store = *session_.db_.requests_;
  std::lock_guard<std::mutex> lock(store.mutex);
  RequestState &request = *session_.request_;
  request.download = true;
  request.download_name = name;
  request.download_mime = mime_type;
}

void Call::set(const std::string &parameter, Value value) {
  outs_[upper(parameter)] = std::move(value);
}

// Shares array_outs_ with set_table and differs only in the flag stored beside the values. For one
// parameter, the later call of either kind replaces the earlier one.
void Call::set_array(const std::string &parameter, std::vector<Value> values) {
  array_outs_[upper(parameter)] = ArrayOut{std::move(values), false};
}

void Call::set_table(const std::string &parameter, std::vector<Value> values) {
  array_outs_[upper(parameter)] = ArrayOut{std::move(values), true};
}

void Call::returns(Value value) { result_ = std::move(value); }

bool Call::find(const std::string &procedure, Procedure *out) {
  return session_.db_.find_procedure(procedure, session_.user_, out);
}

// Stores the failure and returns normally, so a handler must itself return after raising, as
// describe_procedure does. Codes are padded to five digits: 942 gives "ZEL-00942: ", which takes
// 12 of the 16 bytes with its terminator.
void Call::raise(int code, const std::string &text) {
  char prefix[16];
  snprintf(prefix, sizeof prefix, "ZEL-%05d: ", code);
  status_ = Status{code, prefix + text};
}

Status Call::sql(const std::string &text, const std::vector<Value> &params,
                 std::vector<Row> *rows) {
  return session_.db_.data(session_, text, params, rows, nullptr);
}

// Hands the rows to the callback one at a time instead of collecting them as sql() does. Each
// RowText is a temporary that ends with the callback, so the callback must copy whatever it wants
// to keep.
Status Call::each_row(const std::string &text, const std::vector<Value> &params,
                      void (*row)(void *context, const RowText &), void *context) {
  struct Sink {
    void (*row)(void *, const RowText &);
    void *context;
    std::vector<std::string> made;
  } sink{row, context, {}};
  auto step = [](void *s, sqlite3_stmt *st, int columns) {
    Sink &k = *static_cast<Sink *>(s);
    // The scratch strings are shared by all rows of the query and only grow, so after the first
    // row there is normally nothing left to allocate here.
    if (k.made.size() < static_cast<size_t>(columns)) k.made.resize(static_cast<size_t>(columns));
    k.row(k.context, RowText(st, columns, &k.made));
  };
  return session_.db_.data(session_, text, params, step, &sink, nullptr);
}

Database &Call::database() { return session_.db_; }

// --- Statement ---------------------------------------------------------------------

Statement::Statement(std::shared_ptr<const StatementData> data) : data_(std::move(data)) {}
Statement::~Statement() = default;

const std::vector<std::string> &Statement::placeholders() const { return data_->placeholders; }

bool Statement::has_placeholder(const std::string &name) const {
  return data_->placeholder_set.count(name) != 0;
}

// These are the same three shapes for which type() answers 3, so a new query shape has to be added
// in both places.
bool Statement::is_query() const {
  return data_->shape == Shape::timer || data_->shape == Shape::doc_select ||
         data_->shape == Shape::doc_select_named;
}

int Statement::type() const {
  switch (data_->shape) {
    case Shape::timer:
    case Shape::doc_select:
    case Shape::doc_select_named:
      return 3;
    case Shape::doc_insert:
    case Shape::timings_insert:
      return 2;
    case Shape::doc_size_update:
    case Shape::doc_size_exact:
      return 6;
    case Shape::alter_session:
      return 52;
    // Every shape not listed above lands here, among them call, get_page, request_block and
    // parts_insert.
    default:
      return 47;
  }
}

// --- Session -------------------------------------------------------------------------

Session::~Session() {
  // Ending a session commits work still open rather than rolling it back. This comes first, before
  // the session's own rows are removed.
  commit();
  for (const char *forget : {"DELETE FROM dbsim_debug_lines WHERE session = ?1",
                             "DELETE FROM dbsim_sessions WHERE id = ?1"}) {
    db_.state(forget, {Value::of_integer(id_)});
  }
  {
    std::lock_guard<std::mutex> lock(db_.requests_->mutex);
    // The session's request_ points at this entry, so it must not be used after the erase.
    db_.requests_->sessions.erase(id_);
  }
  // The count goes down last, so a logon waiting for a free place under the session limit gets one
  // only after this session's rows and request state have been dealt with.
  std::lock_guard<std::mutex> lock(db_.mutex_);
  --db_.sessions_;
}

// Turns a text into a Statement in two steps: recognise its shape, remembered per session by exact
// text, then check that its tables exist. On failure it returns null with the reason in status.
std::unique_ptr<Statement> Session::parse(const std::string &text, Status *status) {
  *status = Status{};
  constexpr size_t kRecognisedTexts = 64;
  std::shared_ptr<const StatementData> data;
  auto known = recognised_.find(text);
  if (known != recognised_.end()) {
    data = known->second;
  } else {
    data = recognise(text, status);
    // A text that is not recognised is not remembered, so parsing it again runs recognise() again
    // and sets the status afresh.
    if (data == nullptr) return nullptr;
    // At 64 texts the whole cache is emptied instead of evicting one entry. Statements already
    // handed out are unaffected, because they share ownership of their data.
    if (recognised_.size() >= kRecognisedTexts) recognised_.clear();
    recognised_.emplace(text, data);
  }
  // Statements on tables need the table.
  bool on_table =
      data->shape == Shape::doc_insert || data->shape == Shape::doc_size_update ||
      data->shape == Shape::doc_size_exact || data->shape == Shape::doc_select ||
      data->shape == Shape::doc_select_named || data->shape == Shape::timings_insert;
  // Checked on each parse, even for a remembered text, since the cache says nothing about which
  // tables exist now. A parts insert needs both tables: for HPZ_DOCUMENT also HPZ_DOCUMENTPART.
  if ((on_table && !db_.table_exists(data->table)) ||
      (data->shape == Shape::parts_insert &&
       (!db_.table_exists(data->table) || !db_.table_exists(data->table + "PART")))) {
    *status = error(kNoSuchTable);
    return nullptr;
  }
  return std::unique_ptr<Statement>(new Statement(std::move(data)));
}

Status Session::fetch(Statement &statement, std::vector<Value> *row) {
  // Past the last row, or when there are no rows, the answer is kNoDataFound, row is left
  // untouched and the position does not move, so fetching again gives the same answer.
  if (statement.next_row_ >= statement.rows_.size()) return error(kNoDataFound);
  *row = statement.rows_[statement.next_row_++];
  return Status{};
}

bool Session::only_in(const Statement &statement, const std::string &placeholder) {
  return call_uses_only(*statement.data_, placeholder, Direction::in);
}

bool Session::only_out(const Statement &statement, const std::string &placeholder) {
  const StatementData &d = *statement.data_;
  // These two shapes name no procedure whose parameters could be looked up, so their output
  // placeholders are listed here by name.
  if (d.shape == Shape::get_page) return placeholder == "DATA__";
  if (d.shape == Shape::request_block)
    return placeholder == "DATA__" || placeholder == "RC__" || placeholder == "FILENAME__" ||
           placeholder == "MIMETYPE__";
  return call_uses_only(d, placeholder, Direction::out);
}

// True only if the placeholder occurs in the call and each of its uses goes to a parameter of
// exactly this direction. An in out parameter fails both only_in and only_out, and so does a
// placeholder used once as in and once as out.
bool Session::call_uses_only(const StatementData &d, const std::string &placeholder,
                             Direction direction) {
  if (d.shape != Shape::call || d.call.null) return false;
  Procedure proc;
  if (!db_.find_procedure(d.call.name, user_, &proc)) return false;
  bool used = false;
  for (size_t i = 0; i < d.call.args.size(); ++i) {
    const CallArg &arg = d.call.args[i];
    if (arg.placeholder != placeholder) continue;
    const Parameter *p = nullptr;
    if (arg.param.empty()) {
      // An argument without a name is matched by position: the third argument goes to params[2].
      // One beyond the declared parameters finds none, and the answer below is then false.
      if (i < proc.params.size()) p = &proc.params[i];
    } else {
      for (const Parameter &q : proc.params)
        if (upper(q.name) == arg.param) p = &q;
    }
    if (p == nullptr || p->direction != direction) return false;
    used = true;
  }
  return used;
}

void Session::commit() { db_.end_transaction(*this, true); }

void Session::rollback() { db_.end_transaction(*this, false); }

// --- Database -------------------------------------------------------------------------

// The describe package's procedure describe: one row per parameter of the
// procedure named (overload 0, level 0, positions from 1), with its name,
// whether it has a default and its direction (0 in, 1 out, 2 in out); every
// parameter is a text (type 1) or, as a table, type 251.
void describe_procedure(Call &call) {
  Procedure proc;
  const std::string name = call.arg("OBJECT_NAME");
  // An unknown procedure raises the error and sets none of the output tables. The name may carry
  // the session user's schema, since find() resolves it for that user.
  if (!call.find(name, &proc)) {
    call.raise(kNoSuchObject, "object " + upper(name) + " does not exist");
    return;
  }
  std::vector<Value> overload, position, level, argument, datatype, defaults, in_out, length,
      precision, scale, radix, spare;
  int64_t k = 0;
  for (const Parameter &p : proc.params) {
    overload.push_back(Value::of_integer(0));
    position.push_back(Value::of_integer(++k));
    level.push_back(Value::of_integer(0));
    argument.push_back(Value::of_text(upper(p.name)));
    datatype.push_back(Value::of_integer(p.table ? 251 : 1));
    defaults.push_back(Value::of_integer(p.has_default ? 1 : 0));
    in_out.push_back(Value::of_integer(p.direction == Direction::in ? 0 : p.direction == Direction::out ? 1 : 2));
    length.push_back(Value::of_integer(0));
    precision.push_back(Value::of_integer(0));
    scale.push_back(Value::of_integer(0));
    radix.push_back(Value::of_integer(0));
    spare.push_back(Value::of_integer(0));
  }
  // All twelve tables have the same length, and element k of each describes the same parameter. A
  // procedure without parameters gives twelve empty tables. The names must match the out
  // parameters declared in install_standard_packages, apart from case.
  call.set_table("OVERLOAD", overload);
  call.set_table("POSITION", position);
  call.set_table("LEVEL", level);
  call.set_table("ARGUMENT_NAME", argument);
  call.set_table("DATATYPE", datatype);
  call.set_table("DEFAULT_VALUE", defaults);
  call.set_table("IN_OUT", in_out);
  call.set_table("LENGTH", length);
  call.set_table("PRECISION", precision);
  call.set_table("SCALE", scale);
  call.set_table("RADIX", radix);
  call.set_table("SPARE", spare);
}

// Registers the built-in procedures and the document table that process_download reads. The fields
// of each parameter are name, is a table, has a default, and direction.
void install_standard_packages(Database &db) {
  db.create_document_table("hpz_document");
  std::vector<Parameter> described = {{"object_name", false, false, Direction::in},
                                      {"reserved1", false, false, Direction::in},
                                      {"reserved2", false, false, Direction::in}};
  for (const char *out : {"overload", "position", "level", "argument_name", "datatype",
                          "default_value", "in_out", "length", "precision", "scale", "radix",
                          "spare"})
    described.push_back({out, true, false, Direction::out});
  db.add_procedure({"sys.dbms_describe.describe_procedure", described, describe_procedure});
  db.add_procedure({"hpz_testdoc.process_download", {}, process_download});
  install_site_package(db);
  install_debug_procedures(db);
}

void Database::add_user(const std::string &name, const std::string &password) {
  std::lock_guard<std::mutex> lock(mutex_);
  // User names ignore case, but the password is kept as given and logon compares it exactly.
  // Adding a user again replaces the password.
  users_[upper(name)] = password;
}

// Splits a procedure in two: its name and parameters go into the database file, while its handler
// stays in this object's memory. find_procedure puts the halves together again by the upper-case
// key.
void Database::add_procedure(Procedure procedure) {
  std::string key = upper(procedure.name);
  // The old parameters go first, so adding a procedure again with fewer of them leaves no stale
  // rows behind.
  state("DELETE FROM dbsim_parameters WHERE procedure = ?1", {Value::of_text(key)});
  state("INSERT OR REPLACE INTO dbsim_procedures(name, called) VALUES(?1, ?2)",
        {Value::of_text(key), Value::of_text(procedure.name)});
  for (size_t i = 0; i < procedure.params.size(); ++i) {
    const Parameter &p = procedure.params[i];
    // The direction is stored as the enum's number, and find_procedure reads 1 as in, 2 as out and
    // anything else as in out. Renumbering the enum would break that, and these are not the codes
    // describe_procedure reports.
    state("INSERT INTO dbsim_parameters(procedure, position, name, is_table, has_default, "
          "direction) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
          {Value::of_text(key), Value::of_integer(static_cast<int64_t>(i)), Value::of_text(p.name),
           Value::of_integer(p.table), Value::of_integer(p.has_default),
           Value::of_integer(static_cast<int64_t>(p.direction))});
  }
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[key] = std::move(procedure.handler);
  // Remembered lookups hold a copy of the handler, so they must be dropped or calls could still
  // reach the replaced one.
  looked_up_.clear();
}

void Database::set_parameter_type(const std::string &procedure, const std::string &parameter,
                                  const ParameterType &type) {
  state("INSERT OR REPLACE INTO dbsim_parameter_types(procedure, parameter, datatype, "
        "element_type, type_name) VALUES(?1, ?2, ?3, ?4, ?5)",
        {Value::of_text(upper(procedure)), Value::of_text(upper(parameter)),
         Value::of_integer(type.datatype), Value::of_integer(type.element_type),
         Value::of_text(type.type_name)});
}

void Database::create_document_table(const std::string &name) {
  // A table name cannot be bound as a parameter, so it is quoted into the text, always in upper
  // case. Creating "hpz_document" makes HPZ_DOCUMENT and HPZ_DOCUMENTPART, and tables already
  // there keep their rows.
  std::string table = upper(name);
  state("CREATE TABLE IF NOT EXISTS " + quote_name(table) +
        "(name TEXT, mime_type TEXT, doc_size INTEGER, content BLOB)");
  state("CREATE TABLE IF NOT EXISTS " + quote_name(table + "PART") +
        "(document TEXT, part TEXT, uploaded TEXT)");
}

void Database::create_timings_table(const std::string &name) {
  state("CREATE TABLE IF NOT EXISTS " + quote_name(upper(name)) +
        "(url TEXT, msg TEXT, start_hsecs INTEGER, stop_hsecs INTEGER, userid TEXT,"
        " remote_addr TEXT, http_user_agent TEXT)");
}

// The table must have been created before. The size is stored as the document states it, not
// measured from the content.
void Database::add_document(const Document &document, const std::string &table) {
  state("INSERT INTO " + quote_name(upper(table)) +
            "(name, mime_type, doc_size, content) VALUES(?1, ?2, ?3, ?4)",
        {Value::of_text(document.name), Value::of_text(document.mime_type),
         Value::of_integer(document.doc_size), Value::of_raw(document.content)});
}

void Database::set_session_limit(int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Zero or less means no limit. Lowering it closes no session, as only logon checks it.
  session_limit_ = limit;
}

void Database::set_recording(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = on;
}

void Database::set_lock_wait(int milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  lock_wait_ms_ = milliseconds;
}

std::unique_ptr<Session> Database::logon(const std::string &user, const std::string &password,
                                         Status *status) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = users_.find(upper(user));
    // An unknown user and a wrong password give the same error.
    if (it == users_.end() || it->second != password) {
      *status = error(kInvalidLogon);
      return nullptr;
    }
    if (session_limit_ > 0 && sessions_ >= session_limit_) {
      *status = error(kMaxSessions);
      return nullptr;
    }
    // The place is taken under the same lock as the limit check, so two logons at once cannot both
    // get the last one. If the steps below fail, sessions_ is lowered again but logons_ is not.
    ++sessions_;
    ++logons_;
  }
  // The session's row gives it its id, unique among all who share the file.
  std::vector<Row> id;
  *status = state("INSERT INTO dbsim_sessions(user) VALUES(?1) RETURNING id",
                  {Value::of_text(upper(user))}, &id);
  if (!status->ok() || id.empty()) {
    // An insert that succeeds yet returns no id is also a failure, and needs an error of its own
    // because the status still says ok.
    if (status->ok()) *status = error(kSqlFailed, "no session id");
    std::lock_guard<std::mutex> lock(mutex_);
    --sessions_;
    return nullptr;
  }
  const int64_t key = id[0][0].integer;
  RequestState *request;
  {
    std::lock_guard<std::mutex> lock(requests_->mutex);
    // The session keeps this raw pointer until its destructor erases the entry, so the container
    // must not move its entries when others are added or removed.
    request = &requests_->sessions[key];
    *request = RequestState{};
  }
  return std::unique_ptr<Session>(new Session(*this, upper(user), key, request));
}

int Database::open_sessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

// Unlike open_sessions(), this count does not go down when a session ends.
int Database::logons() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logons_;
}

// Fills out with the spelling the procedure was registered under, its parameters in order, and its
// handler. When the name is unknown it returns false and leaves out untouched.
bool Database::find_procedure(const std::string &name, const std::string &user,
                              Procedure *out) {
  // The procedure and its parameters in one statement (one read of the
  // file, where every call of a page looks its procedure up): a row for
  // each parameter in order, or one row with nulls when it has none.
  static const char kLookup[] =
      "SELECT p.called, a.name, a.is_table, a.has_default, a.direction FROM dbsim_procedures p "
      "LEFT JOIN dbsim_parameters a ON a.procedure = p.name WHERE p.name = ?1 ORDER BY a.position";
  constexpr size_t kLookedUp = 64;
  std::string key = upper(name);
  // The user is part of the cache key because the same name can resolve differently per user,
  // through the schema prefix tried below.
  const std::string known = key + '\n' + user;
  bool keep = false;
  uint32_t version = 0;
  {
    // The lookup is the first read of a call: the rest of the call's
    // reads share its read transaction. While that read is held, the
    // file's data version says whether anything was committed to it since
    // a procedure was last looked up; a page's calls look up the same few.
    std::lock_guard<std::mutex> lock(mutex_);
    if (pin(&version)) {
      // One version covers the whole cache: any change of it empties everything, and so does
      // reaching 64 entries.
      if (version != looked_up_version_ || looked_up_.size() >= kLookedUp) {
        looked_up_.clear();
        looked_up_version_ = version;
      }
      auto it = looked_up_.find(known);
      if (it != looked_up_.end()) {
        *out = it->second;
        return true;
      }
      // Without a held read there is no version to tie the result to, so the lookup still runs but
      // is not remembered.
      keep = true;
    }
  }
  std::vector<Row> found;
  state(kLookup, {Value::of_text(key)}, &found);
  // A name may carry the session user's schema in front.
  if (found.empty() && key.compare(0, user.size() + 1, user + ".") == 0) {
    // For user APP, "APP.SHOW" is first looked up whole and then as "SHOW". The user must be in
    // upper case to match the key, which logon sees to.
    key = key.substr(user.size() + 1);
    state(kLookup, {Value::of_text(key)}, &found);
  }
  if (found.empty()) return false;
  out->name = found[0][0].as_text();
  out->params.clear();
  for (const Row &p : found) {
    // A null name is the single row the left join gives for a procedure without parameters, not a
    // parameter.
    if (p[1].is_null()) continue;
    const int64_t way = p[4].integer;
    const Direction direction = way == 1 ? Direction::in : way == 2 ? Direction::out : Direction::in_out;
    out->params.push_back({p[1].as_text(), p[2].integer != 0, p[3].integer != 0, direction});
  }
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handlers_.find(key);
  // The file may hold a procedure for which this object has no handler. It still counts as found,
  // with an empty Handler, so a caller must test the handler before calling it.
  out->handler = it == handlers_.end() ? Handler{} : it->second;
  // Kept only if nothing changed the file or the handlers since the
  // version was read.
  if (keep && pin_ != nullptr && looked_up_version_ == version) looked_up_[known] = *out;
  return true;
}


}  // namespace dbsim
