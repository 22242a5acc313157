// Execution of the statements the simulated database understands.
#include <stdlib.h>

#include <chrono>

#include "dbsim/dbsim.h"
#include "dbsim/dbsim_sql.h"

namespace dbsim {

// What runs a statement; a friend of Session and Database.
struct Executor {
  Session &s;
  Statement &st;
  Binds &binds;
  uint32_t rows = 0;

  const StatementData &data() const { return *st.data_; }
  Database &db() { return s.db_; }

  Bind &bind(const char *name) { return binds.at(name); }

  // The integer of a scalar bind; 1722 when its text is not a number.
  Status integer_of(const char *name, int64_t *out) {
    const Bind &b = bind(name);
    if (b.values.empty() || b.values[0].is_null()) {
      *out = 0;
      return Status{};
    }
    const Value &v = b.values[0];
    if (v.kind == Kind::integer) {
      *out = v.integer;
      return Status{};
    }
    if (v.kind == Kind::raw) return error(kInvalidNumber);
    char *end = nullptr;
    *out = strtoll(v.bytes.c_str(), &end, 10);
    if (v.bytes.empty() || *end != '\0') return error(kInvalidNumber);
    return Status{};
  }

  std::string text_of(const char *name) {
    const Bind &b = bind(name);
    return b.values.empty() ? "" : b.values[0].as_text();
  }

  // Assigns a scalar out value; 6502 when it does not fit the client's buffer.
  Status assign(const std::string &name, Value value) {
    Bind &b = binds.at(name);
    if (b.max_length > 0 && (value.kind == Kind::text || value.kind == Kind::raw) &&
        value.bytes.size() + (value.kind == Kind::text ? 1 : 0) > b.max_length) {
      return error(kValueError);
    }
    b.values.assign(1, std::move(value));
    b.assigned = true;
    return Status{};
  }

  Status compile_error(const CallText &call, const std::string &what) {
    return error(kCompileError, position_of(data().text, call.offset) + ":\n" + what);
  }

  // Resolves a call and checks its arguments against the procedure's
  // parameters: the checks a compiler makes before anything runs.
  Status resolve(const CallText &call, Procedure *proc,
                 std::vector<std::pair<const Parameter *, const CallArg *>> *mapped) {
    if (!db().find_procedure(call.name, s.user_, proc)) {
      return compile_error(call,
                           "DTK-00201: identifier '" + upper(call.name) + "' must be declared");
    }
    auto wrong = [&] {
      return compile_error(call, "DTK-00306: wrong number or types of arguments in call to '" +
                                     upper(call.name) + "'");
    };
    mapped->clear();
    std::vector<bool> given(proc->params.size(), false);
    for (size_t i = 0; i < call.args.size(); ++i) {
      const CallArg &arg = call.args[i];
      size_t k = proc->params.size();
      if (arg.param.empty()) {
        k = i;
      } else {
        // The last parameter of the name, as a map of the names filled
        // in order would keep it.
        for (size_t j = 0; j < proc->params.size(); ++j)
          if (upper(proc->params[j].name) == arg.param) k = j;
      }
      if (k >= proc->params.size() || given[k]) return wrong();
      given[k] = true;
      // A table parameter takes an array bind, any other a scalar.
      if (binds.at(arg.placeholder).array != proc->params[k].table) return wrong();
      mapped->push_back({&proc->params[k], &arg});
    }
    for (size_t k = 0; k < proc->params.size(); ++k) {
      if (!given[k] && !proc->params[k].has_default) return wrong();
    }
    return Status{};
  }

  // Runs a resolved procedure with its arguments and assigns its outs; a
  // function's result goes to target when one is named.
  Status run(const Procedure &proc,
             const std::vector<std::pair<const Parameter *, const CallArg *>> &mapped,
             const std::string &target = "") {
    Call call(s, proc.name);
    for (const auto &m : mapped)
      call.args_[upper(m.first->name)] = binds.at(m.second->placeholder).values;
    if (proc.handler) proc.handler(call);
    if (!call.status_.ok()) return call.status_;
    for (auto &out : call.outs_) {
      for (const auto &m : mapped) {
        if (upper(m.first->name) != out.first) continue;
        Status st = assign(m.second->placeholder, out.second);
        if (!st.ok()) return st;
      }
    }
    for (auto &out : call.array_outs_) {
      for (const auto &m : mapped) {
        if (upper(m.first->name) != out.first) continue;
        Status st = assign_array(m.second->placeholder, out.second.values, out.second.whole);
        if (!st.ok()) return st;
      }
    }
    if (!target.empty()) return assign(target, call.result_);
    return Status{};
  }

  // Assigns a table out value: as many elements as the client's array
  // takes, or with whole all of them or 6502; 6502 when one does not fit
  // its element.
  Status assign_array(const std::string &name, const std::vector<Value> &values, bool whole = false) {
    Bind &b = binds.at(name);
    if (whole && values.size() > b.capacity) return error(kValueError);
    std::vector<Value> kept;
    for (const Value &v : values) {
      if (kept.size() == b.capacity) break;
      if (b.max_length > 0 && v.kind == Kind::text && v.bytes.size() + 1 > b.max_length)
        return error(kValueError);
      kept.push_back(v);
    }
    b.values = std::move(kept);
    b.assigned = true;
    return Status{};
  }

  Status call_block(const CallText &call, const std::string &target = "") {
    Procedure proc;
    std::vector<std::pair<const Parameter *, const CallArg *>> mapped;
    Status st = resolve(call, &proc, &mapped);
    return st.ok() ? run(proc, mapped, target) : st;
  }

  // dbms_output.enable: the session's output is kept from now on.
  Status output_enable() {
    return db().state("INSERT OR IGNORE INTO dbsim_output_enabled(session) VALUES(?1)", {id()});
  }

  Value id() const { return Value::of_integer(s.id_); }

  // kly.get_page: up to :ndata__ lines (at most the array's capacity), each
  // cut to what one element of the client's array holds; the rest of a cut
  // line stays first in the queue and comes as the next line.
  Status get_page() {
    int64_t want = 0;
    Status st = integer_of("NDATA__", &want);
    if (!st.ok()) return st;
    Bind &data = bind("DATA__");
    if (want < 0) want = 0;
    if (static_cast<size_t>(want) > data.capacity) want = static_cast<int64_t>(data.capacity);
    const size_t room = data.max_length > 1 ? data.max_length - 1 : SIZE_MAX;
    const size_t limit = static_cast<size_t>(want);
    // The lines take the place of the values the client sent, in the same
    // array: each made there, a whole line taking the queued text over.
    std::vector<Value> &lines = data.values;
    lines.clear();
    {
      RequestStore &store = *db().requests_;
      std::lock_guard<std::mutex> lock(store.mutex);
      std::deque<RequestState::Line> &queue = s.request_->page;
      lines.reserve(limit < queue.size() ? limit : queue.size());
      while (lines.size() < limit && !queue.empty()) {
        std::string &line = queue.front().bytes;
        while (lines.size() < limit && line.size() > room) {
          Value &part = lines.emplace_back();
          part.kind = Kind::text;
          part.bytes.assign(line, 0, room);
          line.erase(0, room);
        }
        if (lines.size() >= limit) break;
        Value &whole = lines.emplace_back();
        whole.kind = Kind::text;
        whole.bytes = std::move(line);
        queue.pop_front();
      }
    }
    data.assigned = true;
    return assign("NDATA__", Value::of_integer(static_cast<int64_t>(data.values.size())));
  }

  // Forgets the request state: the environment, the page and the download.
  void clear_request() {
    std::lock_guard<std::mutex> lock(db().requests_->mutex);
    RequestState &request = *s.request_;
    while (!request.cgi.empty()) request.spare.push_back(request.cgi.extract(request.cgi.begin()));
    request.page.clear();
    request.download = false;
    request.download_name.clear();
    request.download_mime.clear();
  }

  Status init_cgi_env() {
    int64_t n = 0;
    Status st = integer_of("N__", &n);
    if (!st.ok()) return st;
    const Bind &names = bind("NM__");
    const Bind &values = bind("V__");
    clear_request();
    std::lock_guard<std::mutex> lock(db().requests_->mutex);
    RequestState::Cgi &cgi = s.request_->cgi;
    std::vector<RequestState::Cgi::node_type> &spare = s.request_->spare;
    for (int64_t i = 0; i < n && static_cast<size_t>(i) < names.values.size() &&
                        static_cast<size_t>(i) < values.values.size();
         ++i) {
      const Value &name = names.values[i];
      const Value &value = values.values[i];
      if (spare.empty()) {
        cgi.insert_or_assign(name.kind == Kind::text ? upper(name.bytes) : upper(name.as_text()),
                             value.as_text());
        continue;
      }
      // The same in a spare entry: a later variable of the same name
      // replaces the earlier's value.
      RequestState::Cgi::node_type entry = std::move(spare.back());
      spare.pop_back();
      upper_into(&entry.key(), name.kind == Kind::text ? name.bytes : name.as_text());
      if (value.kind == Kind::text)
        entry.mapped() = value.bytes;
      else
        entry.mapped() = value.as_text();
      auto placed = cgi.insert(std::move(entry));
      if (!placed.inserted) {
        placed.position->second.swap(placed.node.mapped());
        spare.push_back(std::move(placed.node));
      }
    }
    return Status{};
  }

  // Whether a procedure asked for a download, with the name and type.
  bool download(std::string *name, std::string *mime) {
    std::lock_guard<std::mutex> lock(db().requests_->mutex);
    const RequestState &request = *s.request_;
    if (!request.download) return false;
    *name = request.download_name;
    *mime = request.download_mime;
    return true;
  }

  Status request_block() {
    // Everything the block calls is resolved before any of it runs.
    const StatementData &d = data();
    Procedure before, call, after;
    std::vector<std::pair<const Parameter *, const CallArg *>> mb, mc, ma;
    Status st;
    if (!d.before.null && !(st = resolve(d.before, &before, &mb)).ok()) return st;
    if (!(st = resolve(d.call, &call, &mc)).ok()) return st;
    if (!d.after.null && !(st = resolve(d.after, &after, &ma)).ok()) return st;
    if (!(st = init_cgi_env()).ok()) return st;
    if (!d.before.null && !(st = run(before, mb)).ok()) return st;
    if (!(st = run(call, mc)).ok()) return st;
    std::string name, mime;
    if (download(&name, &mime)) {
      if (!(st = assign("RC__", Value::of_integer(1))).ok() ||
          !(st = assign("FILENAME__", Value::of_text(name))).ok() ||
          !(st = assign("MIMETYPE__", Value::of_text(mime))).ok() ||
          !(st = assign("NDATA__", Value::of_integer(0))).ok()) {
        return st;
      }
      if (!d.after.null && !(st = run(after, ma)).ok()) return st;
      return Status{};
    }
    if (!(st = assign("RC__", Value::of_integer(0))).ok()) return st;
    if (!d.after.null && !(st = run(after, ma)).ok()) return st;
    return get_page();
  }

  // The describe package: names, default flags and table parameters.
  Status describe() {
    std::string name = text_of("OBJECTNAME");
    Procedure proc;
    if (!db().find_procedure(name, s.user_, &proc)) return error(kNoSuchObject, upper(name));
    std::string names, defaults, tables;
    int64_t ntables = 0;
    for (const Parameter &p : proc.params) {
      names += (names.empty() ? "" : "|") + upper(p.name);
      defaults += p.has_default ? '1' : '0';
      if (p.table) {
        tables += (tables.empty() ? "" : "|") + upper(p.name);
        ++ntables;
      }
    }
    // An empty text is null in the database's language.
    auto text = [](const std::string &t) {
      return t.empty() ? Value::null_value() : Value::of_text(t);
    };
    Status st;
    if (!(st = assign("ALLNAMES", text(names))).ok() ||
        !(st = assign("HASDEFAULT", text(defaults))).ok() ||
        !(st = assign("COUNTOFTABLES", Value::of_text(std::to_string(ntables)))).ok() ||
        !(st = assign("TABLENAMES", text(tables))).ok()) {
      return st;
    }
    return Status{};
  }

  std::string table() const { return quote_name(data().table); }

  Status doc_insert() {
    int64_t size = 0;
    Status st = integer_of("LENGTH", &size);
    if (!st.ok()) return st;
    const Bind &content = bind("CONTENT");
    int changes = 0;
    st = db().data(s,
                   "INSERT INTO " + table() +
                       "(name, mime_type, doc_size, content) VALUES(?1, ?2, ?3, ?4)",
                   {Value::of_text(text_of("DOCUMENT_NAME")), Value::of_text(text_of("MIME_TYPE")),
                    Value::of_integer(size),
                    Value::of_raw(content.values.empty() ? "" : content.values[0].bytes)},
                   nullptr, &changes);
    rows = static_cast<uint32_t>(changes);
    return st;
  }

  Status doc_size_update(bool upper_case) {
    int64_t size = 0;
    Status st = integer_of("LENGTH", &size);
    if (!st.ok()) return st;
    std::string name = text_of("DOCUMENT_NAME");
    if (upper_case) name = upper(name);
    int changes = 0;
    st = db().data(s, "UPDATE " + table() + " SET doc_size = ?1 WHERE name = ?2",
                   {Value::of_integer(size), Value::of_text(name)}, nullptr, &changes);
    rows = static_cast<uint32_t>(changes);
    return st;
  }

  Status doc_select(const std::string &name) {
    std::vector<Row> found;
    Status status = db().data(s, "SELECT content FROM " + table() + " WHERE name = ?1 ORDER BY rowid",
                              {Value::of_text(name)}, &found, nullptr);
    if (!status.ok()) return status;
    for (Row &row : found) {
      // Content stored as text comes back as the same bytes.
      st.rows_.push_back({Value::of_raw(std::move(row[0].bytes))});
    }
    return Status{};
  }

  Status parts_insert() {
    int64_t n = 0;
    Status status = integer_of("NPARTS", &n);
    if (!status.ok()) return status;
    const Bind &parts = bind("PARTS");
    std::string document = text_of("DOCUMENT_NAME");
    std::string insert = "INSERT INTO " + quote_name(data().table + "PART") +
                         "(document, part, uploaded) VALUES(?1, ?2, 'N')";
    for (int64_t i = 0; i < n && static_cast<size_t>(i) < parts.values.size(); ++i) {
      status = db().data(s, insert, {Value::of_text(document), Value::of_text(parts.values[i].as_text())},
                         nullptr, nullptr);
      if (!status.ok()) return status;
      ++rows;
    }
    return Status{};
  }

  Status timings_insert() {
    int64_t start = 0, stop = 0;
    Status status;
    if (!(status = integer_of("START_HSECS", &start)).ok() ||
        !(status = integer_of("STOP_HSECS", &stop)).ok()) {
      return status;
    }
    int changes = 0;
    status = db().data(s,
                       "INSERT INTO " + table() +
                           "(url, msg, start_hsecs, stop_hsecs, userid, remote_addr, "
                           "http_user_agent) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       {Value::of_text(text_of("URL")), Value::of_text(text_of("MSG")),
                        Value::of_integer(start), Value::of_integer(stop),
                        Value::of_text(text_of("USERID")), Value::of_text(text_of("REMOTE_ADDR")),
                        Value::of_text(text_of("HTTP_USER_AGENT"))},
                       nullptr, &changes);
    rows = static_cast<uint32_t>(changes);
    return status;
  }

  Status timer() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    int64_t hsecs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() / 10;
    st.rows_.push_back({Value::of_integer(hsecs)});
    return Status{};
  }

  Status reset_package() {
    clear_request();
    return Status{};
  }

  Status execute() {
    switch (data().shape) {
      case Shape::request_block:
        return request_block();
      case Shape::get_page:
        return get_page();
      case Shape::describe:
        return describe();
      case Shape::reset_package:
        return reset_package();
      case Shape::timer:
        return timer();
      case Shape::doc_insert:
        return doc_insert();
      case Shape::doc_size_update:
        return doc_size_update(true);
      case Shape::doc_size_exact:
        return doc_size_update(false);
      case Shape::doc_select:
        return doc_select(text_of("NAME"));
      case Shape::doc_select_named:
        return doc_select(data().literal);
      case Shape::parts_insert:
        return parts_insert();
      case Shape::timings_insert:
        return timings_insert();
      case Shape::call:
      case Shape::function_local:
        return call_block(data().call);
      case Shape::function_call:
        return call_block(data().call, data().target);
      case Shape::output_enable:
        return output_enable();
      case Shape::grant:
        return execute_grant(s, data());
      case Shape::debug:
        return execute_debug(
            s, data(), binds, [this] { return init_cgi_env(); }, [this] { return get_page(); });
      case Shape::alter_session:
        // The simulated database has one language: the settings change
        // nothing it answers.
        return Status{};
    }
    return error(kInvalidStatement);
  }
};

Status Session::execute(Statement &statement, Binds &binds, uint32_t *rows) {
  bool recording;
  {
    std::lock_guard<std::mutex> lock(db_.mutex_);
    recording = db_.recording_;
  }
  if (recording) {
    db_.state("INSERT INTO dbsim_statements(text) VALUES(?1)",
              {Value::of_text(statement.data_->text)});
  }
  *rows = 0;
  for (auto &entry : binds) entry.second.assigned = false;
  for (const std::string &name : statement.placeholders()) {
    if (binds.find(name) == binds.end()) return error(kNotAllBound);
  }
  statement.rows_.clear();
  statement.next_row_ = 0;
  // A failing statement leaves nothing behind: its first change of a data
  // table opens a savepoint, rolled back to when it fails.
  in_statement_ = true;
  // The statement's reads share one read of the file until it is over,
  // however it ends (a procedure's handler may throw).
  struct Span {
    Database &db;
    explicit Span(Database &d) : db(d) {
      std::lock_guard<std::mutex> lock(db.mutex_);
      db.begin_span();
    }
    ~Span() {
      std::lock_guard<std::mutex> lock(db.mutex_);
      db.end_span();
    }
    Span(const Span &) = delete;
    Span &operator=(const Span &) = delete;
  };
  Executor ex{*this, statement, binds};
  Status st;
  {
    Span span(db_);
    st = ex.execute();
  }
  db_.end_statement(*this, st.ok());
  if (st.ok()) *rows = ex.rows;
  return st;
}

}  // namespace dbsim
