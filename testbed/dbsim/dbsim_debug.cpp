// The debugging package DEBUG_CARTX of the simulated database, with the
// describe and type-name blocks the gateway sends around it.
//
// A session asks for a debug session id; while debugging, the gateway hands
// the package an anonymous block line by line (tgt_exec_block) and asks for
// the results (tgt_fetch_results). This stand-in "debugs" the block by
// running it: declarations, assignments of string literals and one call of
// a registered procedure, checked the way a compiler would check them, so
// that a value that escaped its literal shows up as a compile error. Every
// block run is recorded for inspection.
#include <stdio.h>

#include <random>

#include "dbsim/dbsim.h"
#include "dbsim/dbsim_sql.h"

namespace dbsim {

namespace {

// Recognise_debug stores one of these in StatementData and DebugPackage::execute switches on it.
// Numbering starts at 1, so zero stands for none of them.
enum DebugKind : int {
  kGetId = 1,
  kReset,
  kCleanup,
  kDescribe,
  kArgType,
  kBlock,
};

// Compares keywords, names and symbols alike without regard to case; with no text given, the kind
// alone decides.
bool is(const Token &t, TokenKind kind, const char *text = nullptr) {
  return t.kind == kind && (text == nullptr || upper(t.text) == upper(text));
}

// The outcome of lex is dropped because the texts passed here are patterns written in this code,
// not input.
Tokens lexed(const char *text) {
  Tokens t;
  size_t bad = 0;
  lex(text, true, &t, &bad);
  return t;
}

// Matches a whole statement against a pattern; each "%s" yields one token list in captures.
// Callers that need only the yes or no pass null.
bool matches(const Tokens &tokens, const char *text, std::vector<Tokens> *captures) {
  std::vector<Tokens> unused;
  return match(lexed(text), tokens, captures != nullptr ? captures : &unused);
}

// Whether the tokens hold name . member ( somewhere.
bool calls(const Tokens &t, const char *pkg, const char *member) {
  // The bound is written as i + 3 < size, not i < size - 3, because the unsigned subtraction would
  // wrap for a list of fewer than three tokens.
  for (size_t i = 0; i + 3 < t.size(); ++i) {
    if (is(t[i], TokenKind::identifier, pkg) && is(t[i + 1], TokenKind::symbol, ".") &&
        is(t[i + 2], TokenKind::identifier, member) && is(t[i + 3], TokenKind::symbol, "(")) {
      return true;
    }
  }
  return false;
}

// The placeholder's name is given without its colon, the same form in which eval_term looks up
// binds.
bool assigns(const Tokens &t, const char *placeholder) {
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (is(t[i], TokenKind::placeholder, placeholder) && is(t[i + 1], TokenKind::symbol, ":=")) {
      return true;
    }
  }
  return false;
}

// expr := term { || term }; term := 'text' | :placeholder |
// replace ( expr , 'text' , 'text' ). Checks the grammar from t[*i].
bool parse_expr(const Tokens &t, size_t *i);

// On success *i stands just past the term. On failure it may stand in the middle of one, so
// callers must give up rather than try another reading from there.
bool parse_term(const Tokens &t, size_t *i) {
  if (*i >= t.size()) return false;
  if (t[*i].kind == TokenKind::string || t[*i].kind == TokenKind::placeholder) {
    ++*i;
    return true;
  }
  if (!is(t[*i], TokenKind::identifier, "replace") || *i + 1 >= t.size() ||
      !is(t[*i + 1], TokenKind::symbol, "(")) {
    return false;
  }
  *i += 2;
  if (!parse_expr(t, i)) return false;
  // One round for each of the two texts of replace. Both must be plain literals, because eval_term
  // later reads them at fixed offsets without checking again.
  for (int k = 0; k < 2; ++k) {
    if (*i + 1 >= t.size() || !is(t[*i], TokenKind::symbol, ",") ||
        t[*i + 1].kind != TokenKind::string) {
      return false;
    }
    *i += 2;
  }
  if (*i >= t.size() || !is(t[*i], TokenKind::symbol, ")")) return false;
  ++*i;
  return true;
}

// Stops at the first token that is not "||" and reports success there; the caller has to check
// what follows, as parse_lines does with ")" and ";".
bool parse_expr(const Tokens &t, size_t *i) {
  if (!parse_term(t, i)) return false;
  while (*i < t.size() && is(t[*i], TokenKind::symbol, "||")) {
    ++*i;
    if (!parse_term(t, i)) return false;
  }
  return true;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  // An empty search text is found at every position, so the loop below would never end.
  if (from.empty()) return s;
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. Doubling the quote in a'b finds it at 1, writes a''b and continues at 1
  // + 2 = 3.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Evaluates a checked expression; a null (an empty text) concatenates as
// nothing.
std::string eval_expr(const Tokens &t, size_t *i, const Binds &binds);

// Reads without bounds checks, so the tokens must have passed parse_expr first; parse_lines sees
// to that. A placeholder must have an entry in binds, keyed by its name in upper case.
std::string eval_term(const Tokens &t, size_t *i, const Binds &binds) {
  const Token &tok = t[(*i)++];
  if (tok.kind == TokenKind::string) return tok.text;
  if (tok.kind == TokenKind::placeholder) {
    const Bind &b = binds.at(upper(tok.text));
    return b.values.empty() ? "" : b.values[0].as_text();
  }
  ++*i;  // "("
  std::string value = eval_expr(t, i, binds);
  // *i now stands on the first comma, so the five tokens from here are comma, from, comma, to and
  // the closing parenthesis, which puts the texts at offsets 1 and 3.
  std::string from = t[*i + 1].text;
  std::string to = t[*i + 3].text;
  *i += 5;  // , 'from' , 'to' )
  return replace_all(value, from, to);
}

// Follows the same path through the tokens as parse_expr and leaves *i at the same place. With x
// bound to "b", 'a' || :x gives "ab" and moves *i by three.
std::string eval_expr(const Tokens &t, size_t *i, const Binds &binds) {
  std::string out = eval_term(t, i, binds);
  while (*i < t.size() && is(t[*i], TokenKind::symbol, "||")) {
    ++*i;
    out += eval_term(t, i, binds);
  }
  return out;
}

// The tgt_exec_block calls between the environment and the results: each
// DEBUG_CARTX.tgt_exec_block ( expr ) ;
bool parse_lines(const Tokens &t, std::vector<Tokens> *lines) {
  // No tokens at all count as a valid, empty list of lines; such a block is refused later by run,
  // which finds no "Begin".
  size_t i = 0;
  while (i < t.size()) {
    if (i + 4 >= t.size() || !is(t[i], TokenKind::identifier, "DEBUG_CARTX") ||
        !is(t[i + 1], TokenKind::symbol, ".") ||
        !is(t[i + 2], TokenKind::identifier, "tgt_exec_block") ||
        !is(t[i + 3], TokenKind::symbol, "(")) {
      return false;
    }
    i += 4;
    size_t from = i;
    if (!parse_expr(t, &i)) return false;
    // The expression must be the only argument and the call must end right behind it; any extra
    // token refuses the whole statement.
    if (i + 1 >= t.size() || !is(t[i], TokenKind::symbol, ")") ||
        !is(t[i + 1], TokenKind::symbol, ";")) {
      return false;
    }
    // Keeps only the tokens of the expression, so that block can evaluate each line from index 0.
    lines->emplace_back(t.begin() + static_cast<ptrdiff_t>(from),
                        t.begin() + static_cast<ptrdiff_t>(i));
    i += 2;
  }
  return true;
}

// name { . name } as one text.
bool dotted_name(const Tokens &t, std::string *name) {
  // Names and dots alternate and a name comes last, so a valid list has an odd length: a.b.c is
  // five tokens.
  if (t.empty() || t.size() % 2 == 0) return false;
  name->clear();
  for (size_t i = 0; i < t.size(); ++i) {
    if (i % 2 == 0 && t[i].kind != TokenKind::identifier) return false;
    if (i % 2 == 1 && !is(t[i], TokenKind::symbol, ".")) return false;
    *name += t[i].text;
  }
  return true;
}

Status compile_error(const std::string &what) {
  return error(kCompileError, "line 1, column 1:\n" + what);
}

}  // namespace

// What runs the package's statements; a friend of Session, Call and Database.
struct DebugPackage {
  // The package borrows its session, statement and binds for the length of one statement;
  // execute_debug creates it and the caller keeps ownership of all three.
  Session &s;
  const StatementData &d;
  Binds &binds;

  Database &db() { return s.db_; }

  // Writes an output bind; the name must be in upper case and present in binds. Of max_length one
  // byte is set aside beyond the text: with 48, a text of 47 bytes fits and one of 48 is a value
  // error. A max_length of zero turns the check off.
  Status assign(const std::string &name, Value value) {
    Bind &b = binds.at(name);
    if (b.max_length > 0 && value.kind == Kind::text && value.bytes.size() + 1 > b.max_length) {
      return error(kValueError);
    }
    // Whatever the caller had put into the bind is replaced by exactly one value.
    b.values.assign(1, std::move(value));
    b.assigned = true;
    return Status{};
  }

  // A bind without values and one that holds null both read as the empty text, so callers can't
  // tell them apart.
  std::string text_of(const char *name) {
    const Bind &b = binds.at(name);
    return b.values.empty() ? "" : b.values[0].as_text();
  }

  Status get_id() {
    // One generator serves the sessions of all threads. Drawing from it changes its state, hence
    // the mutex, which is held for the draw only and not during the database statements below.
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    uint64_t salt;
    {
      std::lock_guard<std::mutex> lock(mutex);
      salt = random();
    }
    // The row's serial numbers the id: ids never repeat in one database.
    std::vector<Row> serial;
    // The id contains the row's serial, which exists only after the insert, so the row starts with
    // an empty id and is updated once the id is built.
    Status st = db().state("INSERT INTO dbsim_debug_sessions(id, live) VALUES('', 1) RETURNING serial",
                           {}, &serial);
    if (!st.ok()) return st;
    // The longest id takes 3 letters, 20 digits, a dash, 16 hex digits and the closing zero, 41
    // bytes in all. Serial 7 with salt 0x1f gives DBG7-000000000000001f.
    char id[48];
    snprintf(id, sizeof id, "DBG%llu-%016llx",
             static_cast<unsigned long long>(serial[0][0].integer),
             static_cast<unsigned long long>(salt));
    // The id goes to two places: the row of debug sessions, where forget finds it, and the
    // session's own row, where reset_session reads it back.
    if (!(st = db().state("UPDATE dbsim_debug_sessions SET id = ?2 WHERE serial = ?1",
                          {serial[0][0], Value::of_text(id)}))
             .ok() ||
        !(st = db().state("UPDATE dbsim_sessions SET debug_id = ?2 WHERE id = ?1",
                          {Value::of_integer(s.id_), Value::of_text(id)}))
             .ok()) {
      return st;
    }
    return assign("ID", Value::of_text(id));
  }

  // Marks the id as no longer live but keeps its row. An unknown id changes nothing, and the
  // outcome is not reported.
  static void forget(Database &db, const std::string &id) {
    db.state("UPDATE dbsim_debug_sessions SET live = 0 WHERE id = ?1", {Value::of_text(id)});
  }

  // Static, because the registered ResetDebugSession procedure has a session but no DebugPackage.
  // A session without a debug id passes through unharmed, so repeated resets are fine.
  static void reset_session(Session &session) {
    Value id = Value::of_integer(session.id_);
    std::vector<Row> found;
    // The id has to be read before the update below sets it to null, or forget would have nothing
    // to mark.
    session.db_.state("SELECT debug_id FROM dbsim_sessions WHERE id = ?1 AND debug_id IS NOT NULL",
                      {id}, &found);
    if (!found.empty()) forget(session.db_, found[0][0].as_text());
    session.db_.state("UPDATE dbsim_sessions SET debug_id = NULL WHERE id = ?1", {id});
    session.db_.state("DELETE FROM dbsim_debug_lines WHERE session = ?1", {id});
  }

  Status reset() {
    reset_session(s);
    return Status{};
  }

  // Works on the id the request names, not on the calling session, whose debug_id and stored lines
  // stay as they are. The cleanup is recorded even if no debug session has that id.
  static void cleanup_session(Database &db, const std::string &id) {
    forget(db, id);
    db.state("INSERT INTO dbsim_debug_cleanups(id) VALUES(?1)", {Value::of_text(id)});
  }

  // Both names are stored and looked up in upper case. A parameter without a row gets a default
  // ParameterType, so callers must cope with an empty type_name.
  ParameterType type_of(const Procedure &proc, const Parameter &p) {
    std::vector<Row> found;
    db().state("SELECT datatype, element_type, type_name FROM dbsim_parameter_types "
               "WHERE procedure = ?1 AND parameter = ?2",
               {Value::of_text(upper(proc.name)), Value::of_text(upper(p.name))}, &found);
    if (found.empty()) return ParameterType{};
    return ParameterType{static_cast<int>(found[0][0].integer),
                         static_cast<int>(found[0][1].integer), found[0][2].as_text()};
  }

  // The lines of the block handed to the debugger, in order.
  std::vector<std::string> block_lines() {
    std::vector<Row> found;
    db().state("SELECT line FROM dbsim_debug_lines WHERE session = ?1 ORDER BY seq",
               {Value::of_integer(s.id_)}, &found);
    std::vector<std::string> out;
    for (const Row &row : found) out.push_back(row[0].as_text());
    return out;
  }

  // The describe package as the debug describe reads it: one datatype code
  // per argument and, for a table, a second row with its element's code
  // and no name; a procedure without arguments has one row of code 0.
  Status describe() {
    Procedure proc;
    std::string name = text_of("OBJECTNAME");
    if (!db().find_procedure(name, s.user_, &proc)) return error(kNoSuchObject, upper(name));
    std::string types, names;
    for (const Parameter &p : proc.params) {
      // Types gains text for every parameter, so it is empty just for the first one and decides
      // the separator for both lists.
      std::string sep = types.empty() ? "" : "|";
      ParameterType type = type_of(proc, p);
      if (p.table) {
        // Both lists must split into equally many fields. A of datatype 2, a table T with elements
        // of code 1 and B of datatype 1 give "2|251|1|1" and "A|T||B", where the empty third field
        // belongs to T's element row.
        types += sep + "251|" + std::to_string(type.element_type);
        names += sep + upper(p.name) + "|";
      } else {
        types += sep + std::to_string(type.datatype);
        names += sep + upper(p.name);
      }
    }
    if (proc.params.empty()) types = "0";
    // The database treats an empty text as null, so the names of a procedure without arguments go
    // out as null beside the types "0".
    auto text = [](const std::string &t) {
      return t.empty() ? Value::null_value() : Value::of_text(t);
    };
    Status st = assign("ALLPARAMTYPES", text(types));
    return st.ok() ? assign("ALLPARAMNAMES", text(names)) : st;
  }

  // misc_GetArgType: the type name of a table argument. The block swallows
  // every error, leaving its result unassigned.
  Status arg_type() {
    std::string owner = text_of("OWNERNAME"), pkg = text_of("PKGNAME");
    std::string proc_name = text_of("PROCNAME"), arg = text_of("ARGNAME");
    // The package branch runs only when its condition can be true: the
    // empty text is null, so "<> ''" never is.
    bool with_package = d.debug_flag && !pkg.empty();
    // Owner S, package P and procedure Q give S.P.Q, or S.Q when the package branch does not run.
    std::string full = owner + "." + (with_package ? pkg + "." : "") + proc_name;
    Procedure proc;
    if (!db().find_procedure(full, s.user_, &proc)) return Status{};
    for (const Parameter &p : proc.params) {
      std::string type_name = type_of(proc, p).type_name;
      if (upper(p.name) == upper(arg) && p.table && !type_name.empty()) {
        return assign("ARGTYPE", Value::of_text(type_name));
      }
    }
    return Status{};
  }

  // The debug block: the environment, the lines, the run and the page.
  Status block(const std::function<Status()> &init_cgi_env,
               const std::function<Status()> &get_page) {
    // The environment comes first because the procedure that run calls may read it; if setting it
    // fails, the stored lines stay untouched.
    Status st = init_cgi_env();
    if (!st.ok()) return st;
    Value id = Value::of_integer(s.id_);
    // Lines left by an earlier block of this session must go first, since run reads back every
    // line stored under the session.
    if (!(st = db().state("DELETE FROM dbsim_debug_lines WHERE session = ?1", {id})).ok()) return st;
    for (const Tokens &line : d.debug_lines) {
      size_t i = 0;
      // The binds are put into the line here, so run sees finished text as the debugger would. The
      // insert gives no seq, so block_lines relies on the table to number the rows in order of
      // insertion.
      st = db().state("INSERT INTO dbsim_debug_lines(session, line) VALUES(?1, ?2)",
                      {id, Value::of_text(eval_expr(line, &i, binds))});
      if (!st.ok()) return st;
    }
    // A failed compile or call ends the block here, before the outputs are assigned and the page
    // is fetched.
    if (!(st = run()).ok()) return st;
    bool download;
    std::string name, mime;
    {
      // The request's fields are copied under the lock and used after its release, so the
      // assignments below don't hold up other users of the requests.
      std::lock_guard<std::mutex> lock(db().requests_->mutex);
      download = s.request_->download;
      name = s.request_->download_name;
      mime = s.request_->download_mime;
    }
    if (download) {
      if (!(st = assign("FILENAME__", Value::of_text(name))).ok() ||
          !(st = assign("MIMETYPE__", Value::of_text(mime))).ok()) {
        return st;
      }
    } else if (!(st = assign("FILENAME__", Value::null_value())).ok() ||
               !(st = assign("MIMETYPE__", Value::of_text("-1"))).ok()) {
      return st;
    }
    return get_page();
  }

  // A scalar holds at most one value; a table holds its element i at values[i - 1]. No values
  // means never assigned, which call_procedure passes on as null.
  struct Variable {
    std::string type;
    bool table = false;
    size_t length = 0;  // Varchar2: most characters; 0 = any
    std::vector<Value> values;
  };

  // Runs the block handed over by the lines: declarations up to "Begin",
  // assignments of string literals, one call, "End;".
  Status run() {
    const std::vector<std::string> lines = block_lines();
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    // Recorded before any check, so that blocks which fail to compile can be inspected too.
    Status logged = db().state("INSERT INTO dbsim_debug_runs(text) VALUES(?1)", {Value::of_text(text)});
    if (!logged.ok()) return logged;
    std::map<std::string, Variable> vars;
    size_t k = 0;
    for (; k < lines.size(); ++k) {
      Tokens t;
      size_t bad = 0;
      if (!lex(lines[k], false, &t, &bad)) return compile_error("DTK-00103: bad text");
      // Leaves k on the "Begin" line; the second loop starts behind it, and k equal to the number
      // of lines means there was none.
      if (t.size() == 1 && is(t[0], TokenKind::identifier, "Begin")) break;
      Variable v;
      std::vector<Tokens> c;
      // Everything between the variable's name and ";" must be a dotted type name. Varchar2(10) is
      // four tokens there, an even number, so dotted_name refuses it and the next branch takes it.
      if (t.size() >= 3 && t[0].kind == TokenKind::identifier &&
          matches(Tokens(t.begin() + 1, t.end()), "%s ;", &c) && dotted_name(c[0], &v.type)) {
        v.type = upper(v.type);
      } else if (t.size() == 6 && t[0].kind == TokenKind::identifier &&
                 is(t[1], TokenKind::identifier, "Varchar2") && is(t[2], TokenKind::symbol, "(") &&
                 t[3].kind == TokenKind::number && is(t[4], TokenKind::symbol, ")") &&
                 is(t[5], TokenKind::symbol, ";")) {
        v.type = "VARCHAR2";
        v.length = std::stoul(t[3].text);
      } else {
        return compile_error("DTK-00103: Encountered the symbol \"" + lines[k] + "\"");
      }
      // Types other than these three scalars count as table types, which decides whether an
      // assignment needs an index and which parameters accept the variable.
      v.table = v.type != "VARCHAR2" && v.type != "NUMBER" && v.type != "BINARY_INTEGER";
      vars[upper(t[0].text)] = v;
    }
    if (k == lines.size()) return compile_error("DTK-00103: Encountered end-of-file");
    CallText call;
    bool called = false, ended = false;
    for (++k; k < lines.size() && !ended; ++k) {
      Tokens t;
      size_t bad = 0;
      if (!lex(lines[k], false, &t, &bad)) return compile_error("DTK-00103: bad text");
      if (t.empty()) continue;  // a comment
      if (t.size() == 2 && is(t[0], TokenKind::identifier, "End") &&
          is(t[1], TokenKind::symbol, ";")) {
        ended = true;
        continue;
      }
      std::vector<Tokens> c;
      // The right side must be exactly one string token. A line such as x := 'a' || f('b'); has
      // more, fits no other form either and ends as a compile error.
      if (matches(t, "%s := %s ;", &c) && c[1].size() == 1 && c[1][0].kind == TokenKind::string) {
        Status st = assign_variable(vars, c[0], c[1][0].text);
        if (!st.ok()) return st;
        continue;
      }
      if (!called && t.back().text == ";") {
        Tokens body(t.begin(), t.end() - 1);
        // The call is only noted here and made after "End;" has been reached, so a block with a
        // bad line never runs its procedure. A second call is not accepted and falls through to
        // the error.
        if (parse_inner_call(body, &call)) {
          called = true;
          continue;
        }
      }
      return compile_error("DTK-00103: Encountered the symbol \"" + lines[k] + "\"");
    }
    if (!ended || !called) return compile_error("DTK-00103: Encountered end-of-file");
    return call_procedure(call, vars);
  }

  // name := 'text' or name(i) := 'text'.
  Status assign_variable(std::map<std::string, Variable> &vars, const Tokens &target,
                         const std::string &literal) {
    if (target.empty() || target[0].kind != TokenKind::identifier) {
      return compile_error("DTK-00103: bad assignment");
    }
    auto it = vars.find(upper(target[0].text));
    if (it == vars.end()) {
      return compile_error("DTK-00201: identifier '" + upper(target[0].text) +
                           "' must be declared");
    }
    Variable &v = it->second;
    // An element is written as four tokens: name, parenthesis, number, parenthesis.
    if (target.size() == 4 && v.table && is(target[1], TokenKind::symbol, "(") &&
        target[2].kind == TokenKind::number && is(target[3], TokenKind::symbol, ")")) {
      size_t index = std::stoul(target[2].text);
      // Indexes count from 1; zero must be stopped here because index - 1 would wrap around.
      if (index == 0) return error(kNoDataFound);
      // Grows the table but never shrinks it: assigning element 3 first makes three entries, the
      // first two holding default values until they are assigned.
      if (v.values.size() < index) v.values.resize(index);
      v.values[index - 1] = Value::of_text(literal);
      return Status{};
    }
    // Reached by a table without an index and by a scalar with one.
    if (target.size() != 1 || v.table) return compile_error("DTK-00382: expression is of wrong type");
    if (v.type == "NUMBER" || v.type == "BINARY_INTEGER") {
      // Checks the characters only: "-1.5" passes, "1e5" and the empty text do not. The value is
      // still stored as text.
      if (literal.empty() || literal.find_first_not_of("0123456789.-") != std::string::npos) {
        return error(kValueError, "character to number conversion error");
      }
    } else if (v.length > 0 && literal.size() > v.length) {
      // The length is compared with the bytes of the literal: in a Varchar2(10), ten fit and
      // eleven are refused.
      return error(kValueError, "character string buffer too small");
    }
    v.values.assign(1, Value::of_text(literal));
    return Status{};
  }

  // proc or proc(param=>var, ...).
  static bool parse_inner_call(const Tokens &t, CallText *call) {
    *call = CallText{};
    // On a false return *call may be partly filled, so it is to be used only after success.
    size_t i = 0;
    if (i >= t.size() || t[i].kind != TokenKind::identifier) return false;
    call->name = t[i++].text;
    while (i + 1 < t.size() && is(t[i], TokenKind::symbol, ".") &&
           t[i + 1].kind == TokenKind::identifier) {
      call->name += "." + t[i + 1].text;
      i += 2;
    }
    // A bare name is a complete call without arguments.
    if (i == t.size()) return true;
    if (!is(t[i++], TokenKind::symbol, "(")) return false;
    for (;;) {
      // Arguments must be named and must be variables; a literal or a positional argument makes
      // the parse fail.
      if (i + 2 >= t.size() || t[i].kind != TokenKind::identifier ||
          !is(t[i + 1], TokenKind::symbol, "=>") || t[i + 2].kind != TokenKind::identifier) {
        return false;
      }
      // The placeholder field carries the variable's name here, in upper case to match the keys of
      // vars.
      call->args.push_back({upper(t[i].text), upper(t[i + 2].text)});
      i += 3;
      if (i < t.size() && is(t[i], TokenKind::symbol, ",")) {
        ++i;
        continue;
      }
      break;
    }
    // The closing parenthesis has to be the last token; run has already cut off the ";".
    return i + 1 == t.size() && is(t[i], TokenKind::symbol, ")");
  }

  Status call_procedure(const CallText &text, std::map<std::string, Variable> &vars) {
    Procedure proc;
    if (!db().find_procedure(text.name, s.user_, &proc)) {
      return compile_error("DTK-00201: identifier '" + upper(text.name) + "' must be declared");
    }
    // Made once in advance, as every mismatch below answers with the same error.
    Status wrong = compile_error("DTK-00306: wrong number or types of arguments in call to '" +
                                 upper(text.name) + "'");
    Call call(s, proc.name);
    for (const CallArg &arg : text.args) {
      const Parameter *param = nullptr;
      for (const Parameter &p : proc.params) {
        if (upper(p.name) == arg.param) param = &p;
      }
      auto var = vars.find(arg.placeholder);
      // Refuses an unknown parameter, an undeclared variable, a table passed for a scalar or the
      // reverse, and a parameter named twice.
      if (param == nullptr || var == vars.end() || param->table != var->second.table ||
          call.args_.count(arg.param) != 0) {
        return wrong;
      }
      call.args_[arg.param] = var->second.values;
      // A variable that was declared but never assigned arrives as a single null, so args_ never
      // holds an empty list for a given argument.
      if (call.args_[arg.param].empty()) call.args_[arg.param].push_back(Value::null_value());
    }
    for (const Parameter &p : proc.params) {
      // Parameters left out of the call are acceptable only if they have a default.
      if (!p.has_default && call.args_.count(upper(p.name)) == 0) return wrong;
    }
    // A procedure registered without a handler does nothing; otherwise the handler's outcome comes
    // back through the call's status.
    if (proc.handler) proc.handler(call);
    return call.status_;
  }

  // Only the debug block uses the two callbacks; the other kinds talk to the gateway through binds
  // alone.
  Status execute(const std::function<Status()> &init_cgi_env,
                 const std::function<Status()> &get_page) {
    switch (d.debug) {
      case kGetId:
        return get_id();
      case kReset:
        return reset();
      case kDescribe:
        return describe();
      case kArgType:
        return arg_type();
      case kBlock:
        return block(init_cgi_env, get_page);
      default:
        return error(kInvalidStatement);
    }
  }
};

void install_debug_procedures(Database &db) {
  // The pages of the two requests that start and end a debug session; the
  // gateway obtains the id and resets the session with calls of its own.
  db.add_procedure({"DEBUG_CARTX.GetDebugSession", {}, [](Call &call) {
                      call.print("Content-type: text/html");
                      // The empty line ends the headers; what follows is the body of the page.
                      call.print("");
                      call.print("<html><body>Debugging session attached.</body></html>");
                    }});
  db.add_procedure({"DEBUG_CARTX.CleanupDebugSession", {{"id", false, false}}, [](Call &call) {
                      DebugPackage::cleanup_session(call.database(), call.arg("id"));
                    }});
  db.add_procedure({"DEBUG_CARTX.ResetDebugSession", {}, [](Call &call) {
                      DebugPackage::reset_session(call.session());
                      call.print("Content-type: text/html");
                      call.print("");
                      call.print("<html><body>Debugging session ended.</body></html>");
                    }});
}

// Returns true if the statement belongs to the package and notes its kind in data. The simple
// statement and the block are matched whole, the two declare blocks only by the calls and
// assignments they contain.
bool recognise_debug(const Tokens &t, StatementData *data, Status *status) {
  if (matches(t, "begin DEBUG_CARTX.GetDebugSessionId(:id); end;", nullptr)) {
    data->debug = kGetId;
    return true;
  }
  // "begin DEBUG_CARTX.ResetDebugSession; end;" is a plain call of the
  // registered procedure below, so that a test can put its own in place.
  bool declares = !t.empty() && is(t[0], TokenKind::identifier, "declare");
  // The call alone is not enough: both outputs must be assigned too, as these are the binds
  // describe fills.
  if (declares && calls(t, "dbms_describe", "describe_procedure") &&
      assigns(t, "allParamTypes") && assigns(t, "allParamNames")) {
    data->debug = kDescribe;
    return true;
  }
  if (declares && calls(t, "debug_cartx", "misc_GetArgType") && assigns(t, "ArgType")) {
    data->debug = kArgType;
    // if (:PkgName is not null) can be true; if (:PkgName <> '') cannot.
    for (size_t i = 0; i + 4 < t.size(); ++i) {
      if (is(t[i], TokenKind::placeholder, "PkgName") && is(t[i + 1], TokenKind::identifier, "is") &&
          is(t[i + 2], TokenKind::identifier, "not") && is(t[i + 3], TokenKind::identifier, "null")) {
        data->debug_flag = true;
      }
    }
    return true;
  }
  std::vector<Tokens> captures;
  // The "%s" takes in all the tgt_exec_block calls between the environment and the results, which
  // parse_lines then splits into one expression per line.
  if (matches(t,
              "begin DEBUG_CARTX.tgt_init_cgi_env(:n__,:nm__,:v__); %s "
              "DEBUG_CARTX.tgt_fetch_results(:filename__, :mimetype__); "
              "kly.get_page(:data__,:ndata__); exception "
              "when DEBUG_CARTX.PDE_CTX_TGT then kly.get_page(:data__,:ndata__); "
              "when DEBUG_CARTX.PDE_CTX_DBG then kly.get_page(:data__,:ndata__); "
              "when others then kly.get_page(:data__,:ndata__); raise; end;",
              &captures)) {
    data->debug = kBlock;
    if (!parse_lines(captures[0], &data->debug_lines)) {
      size_t offset = captures[0].empty() ? 0 : captures[0][0].offset;
      *status = error(kCompileError, position_of(data->text, offset) +
                                         ":\nDTK-00103: Encountered the symbol \"" +
                                         (captures[0].empty() ? "" : captures[0][0].text) + "\"");
    }
    // Also true when the lines were refused: the statement is still the package's, and *status
    // carries the compile error.
    return true;
  }
  return false;
}

// Data must come from a recognise_debug that returned true, because the kind selects the work and
// the stored lines are evaluated unchecked.
Status execute_debug(Session &session, const StatementData &data, Binds &binds,
                     const std::function<Status()> &init_cgi_env,
                     const std::function<Status()> &get_page) {
  DebugPackage package{session, data, binds};
  return package.execute(init_cgi_env, get_page);
}

}  // namespace dbsim
