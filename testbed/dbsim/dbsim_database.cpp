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
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  for (const Document &doc : call.database().documents()) {
    if (doc.name == name) {
      call.download(doc.name, doc.mime_type);
      return;
    }
  }
}

}  // namespace

// --- Call ----------------------------------------------------------------------------

const std::vector<Value> *Call::values(const std::string &parameter) const {
  auto it = args_.find(upper(parameter));
  return it == args_.end() ? nullptr : &it->second;
}

std::string Call::arg(const std::string &parameter, const std::string &fallback) const {
  const std::vector<Value> *v = values(parameter);
  if (v == nullptr || v->empty()) return fallback;
  return (*v)[0].as_text();
}

std::string Call::cgi(const std::string &name) const {
  auto it = session_.cgi_.find(upper(name));
  return it == session_.cgi_.end() ? "" : it->second;
}

void Call::print(const std::string &line) { session_.page_.push_back(line + "\n"); }

void Call::print_raw(const std::string &text) { session_.page_.push_back(text); }

void Call::download(const std::string &name, const std::string &mime_type) {
  session_.download_ = true;
  session_.download_name_ = name;
  session_.download_mime_ = mime_type;
}

void Call::set(const std::string &parameter, Value value) {
  outs_[upper(parameter)] = std::move(value);
}

void Call::raise(int code, const std::string &text) {
  char prefix[16];
  snprintf(prefix, sizeof prefix, "ZEL-%05d: ", code);
  status_ = Status{code, prefix + text};
}

Database &Call::database() { return session_.db_; }

// --- Statement ---------------------------------------------------------------------

Statement::Statement(std::unique_ptr<StatementData> data) : data_(std::move(data)) {}
Statement::~Statement() = default;

const std::vector<std::string> &Statement::placeholders() const { return data_->placeholders; }

bool Statement::has_placeholder(const std::string &name) const {
  return data_->placeholder_set.count(name) != 0;
}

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
    default:
      return 47;
  }
}

// --- Session -------------------------------------------------------------------------

Session::~Session() {
  commit();
  std::lock_guard<std::mutex> lock(db_.mutex_);
  --db_.sessions_;
}

std::unique_ptr<Statement> Session::parse(const std::string &text, Status *status) {
  *status = Status{};
  std::unique_ptr<StatementData> data = recognise(text, status);
  if (data == nullptr) return nullptr;
  // Statements on tables need the table.
  bool needs_documents =
      data->shape == Shape::doc_insert || data->shape == Shape::doc_size_update ||
      data->shape == Shape::doc_size_exact ||
      data->shape == Shape::doc_select || data->shape == Shape::doc_select_named ||
      data->shape == Shape::parts_insert;
  std::lock_guard<std::mutex> lock(db_.mutex_);
  if ((needs_documents && db_.document_table(data->table) == nullptr) ||
      (data->shape == Shape::timings_insert && db_.timings_table(data->table) == nullptr)) {
    *status = error(kNoSuchTable);
    return nullptr;
  }
  return std::unique_ptr<Statement>(new Statement(std::move(data)));
}

Status Session::fetch(Statement &statement, std::vector<Value> *row) {
  if (statement.next_row_ >= statement.rows_.size()) return error(kNoDataFound);
  *row = statement.rows_[statement.next_row_++];
  return Status{};
}

void Session::commit() { undo_.clear(); }

void Session::rollback() {
  while (!undo_.empty()) {
    undo_.back()();
    undo_.pop_back();
  }
}

// --- Database -------------------------------------------------------------------------

Database::Database() {
  create_document_table("hpz_document");
  add_procedure({"hpz_testdoc.process_download", {}, process_download});
  install_site_package(*this);
  install_debug_procedures(*this);
}

Database::~Database() = default;

void Database::add_user(const std::string &name, const std::string &password) {
  std::lock_guard<std::mutex> lock(mutex_);
  users_[upper(name)] = password;
}

void Database::add_procedure(Procedure procedure) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string key = upper(procedure.name);
  procedures_[key] = std::move(procedure);
}

void Database::create_document_table(const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  documents_[upper(name)];
}

void Database::create_timings_table(const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex_);
  timings_[upper(name)];
}

void Database::set_session_limit(int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  session_limit_ = limit;
}

std::unique_ptr<Session> Database::logon(const std::string &user, const std::string &password,
                                         Status *status) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = users_.find(upper(user));
  if (it == users_.end() || it->second != password) {
    *status = error(kInvalidLogon);
    return nullptr;
  }
  if (session_limit_ > 0 && sessions_ >= session_limit_) {
    *status = error(kMaxSessions);
    return nullptr;
  }
  ++sessions_;
  ++logons_;
  *status = Status{};
  return std::unique_ptr<Session>(new Session(*this, upper(user)));
}

bool Database::find_procedure(const std::string &name, const std::string &user,
                              Procedure *out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string key = upper(name);
  auto it = procedures_.find(key);
  // A name may carry the session user's schema in front.
  if (it == procedures_.end() && key.compare(0, user.size() + 1, user + ".") == 0) {
    it = procedures_.find(key.substr(user.size() + 1));
  }
  if (it == procedures_.end()) return false;
  *out = it->second;
  return true;
}

Database::DocumentTable *Database::document_table(const std::string &name) {
  auto it = documents_.find(upper(name));
  return it == documents_.end() ? nullptr : &it->second;
}

std::vector<Timing> *Database::timings_table(const std::string &name) {
  auto it = timings_.find(upper(name));
  return it == timings_.end() ? nullptr : &it->second;
}

std::vector<Document> Database::documents(const std::string &table) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = documents_.find(upper(table));
  return it == documents_.end() ? std::vector<Document>{} : it->second.rows;
}

std::vector<DocumentPart> Database::document_parts(const std::string &table) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = documents_.find(upper(table));
  return it == documents_.end() ? std::vector<DocumentPart>{} : it->second.parts;
}

std::vector<Timing> Database::timings(const std::string &table) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = timings_.find(upper(table));
  return it == timings_.end() ? std::vector<Timing>{} : it->second;
}

void Database::add_document(const Document &document, const std::string &table) {
  std::lock_guard<std::mutex> lock(mutex_);
  documents_[upper(table)].rows.push_back(document);
}

int Database::open_sessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

int Database::logons() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logons_;
}

std::vector<std::string> Database::executed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return executed_;
}

void Database::set_recording(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = on;
}

}  // namespace dbsim
