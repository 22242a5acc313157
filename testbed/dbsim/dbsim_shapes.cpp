// Recognition of the statements the simulated database understands: each
// shape is a template of tokens with holes, and what a hole captured must
// have the grammar of its place (a procedure call, a table name, ...).
#include <algorithm>

#include "dbsim/dbsim_sql.h"

namespace dbsim {

namespace {

// Turns the text of one statement into a StatementData, or into the error the database would give.
// recognise lexes the text, collects its placeholders, then offers the tokens to the debugging
// package, to the describe test and to the templates in table order. The first template that match
// accepts settles the outcome: fill checks each captured run of tokens with the parse functions
// and stores its parts, and a run it refuses ends the search with a syntax error, without trying
// later templates. So the order of kTemplates matters wherever two of them can match the same
// text.
struct Template {
  Shape shape;
  // Each %s is a hole; fill numbers them from 0, left to right, so adding or moving one means
  // renumbering that shape's captures there.
  const char *text;
};

// The statements as the gateway sends them (spacing does not matter).
const Template kTemplates[] = {
    {Shape::request_block,
     "begin kly.init_cgi_env(:n__,:nm__,:v__); %s; %s; if (%s hpz_docload.is_file_download) then "
     ":rc__ := 1; %s hpz_docload.get_download_file(:filename__, :mimetype__); :ndata__ := 0; %s; "
     "else :rc__ := 0; %s; kly.get_page(:data__,:ndata__); end if; end;"},
    {Shape::get_page, "begin kly.get_page(:data__,:ndata__); end;"},
    {Shape::reset_package, "begin dbms_session.reset_package; end;"},
    {Shape::timer, "select hsecs from sys.v_$timer"},
    {Shape::doc_insert,
     "insert into %s (name,mime_type,doc_size,content) values "
     "(:document_name,:mime_type,:length,:content)"},
    {Shape::doc_size_update, "update %s set doc_size = :length where name = UPPER(:document_name)"},
    {Shape::doc_size_exact, "update %s set doc_size = :length where name = :document_name"},
    {Shape::doc_select, "select content from %s where name = :name"},
    {Shape::doc_select_named, "select content from %s where name = %s"},
    {Shape::parts_insert,
     "declare v_nparts NUMBER; v_parts %s hpz_docload.parts_table; v_counter NUMBER := 1; "
     "begin v_nparts := :nparts; v_parts := :parts; loop insert into %s (document, part, "
     "uploaded) values (:document_name, v_parts(v_counter), 'N'); v_counter := v_counter+1; "
     "exit when v_counter > v_nparts; end loop; end;"},
    {Shape::timings_insert,
     "insert into %s (url,msg,start_hsecs,stop_hsecs,userid,remote_addr, http_user_agent) "
     "values (:url,:msg,:start_hsecs,:stop_hsecs,:userid,:remote_addr, :http_user_agent)"},
    // Before the plain call, which would take the assignment for a call.
    {Shape::function_call, "begin %s := %s; end;"},
    {Shape::function_local, "declare %s number ( %s ) ; begin %s := %s; end;"},
    {Shape::output_enable, "begin dbms_output.enable ( %s ) ; end;"},
    {Shape::call, "begin %s; end;"},
    {Shape::grant, "grant %s on %s to %s"},
    // What a client's logon sends when its language settings are not the
    // default ones.
    {Shape::alter_session, "alter session set %s"},
};

// Without text, a token of the right kind is enough; with it, the comparison ignores case.
bool is(const Token &t, TokenKind kind, const char *text = nullptr) {
  return t.kind == kind && (text == nullptr || upper(t.text) == upper(text));
}

// A dotted name of one to three identifiers.
bool parse_name(const Tokens &t, size_t *i, std::string *name) {
  // On success *i stands after the name and the tokens left over are the caller's to judge; on
  // failure *i and *name may already have changed.
  if (*i >= t.size() || t[*i].kind != TokenKind::identifier) return false;
  *name = t[(*i)++].text;
  // For a.b.c.d the third dot is met with parts at 3 and the name is refused. A trailing dot, as
  // in "a.", ends the loop instead and stays unread, so callers must check what follows.
  for (int parts = 1; *i + 1 < t.size() && is(t[*i], TokenKind::symbol, "."); ++parts) {
    if (parts == 3 || t[*i + 1].kind != TokenKind::identifier) return false;
    *name += "." + t[*i + 1].text;
    *i += 2;
  }
  return true;
}

// name [ ( arg {, arg} ) ] where arg is :placeholder or param => :placeholder;
// or the statement null when allow_null.
bool parse_call(const Tokens &t, bool allow_null, CallText *call) {
  *call = CallText{};
  if (t.empty()) return false;
  call->offset = t[0].offset;
  if (allow_null && t.size() == 1 && is(t[0], TokenKind::identifier, "null")) {
    call->null = true;
    return true;
  }
  size_t i = 0;
  if (!parse_name(t, &i, &call->name)) return false;
  if (i == t.size()) return true;
  // A hole can capture more than one statement: "begin a; b; end;" gives the run "a ; b", which
  // stops here because a semicolon follows the name.
  if (!is(t[i++], TokenKind::symbol, "(")) return false;
  for (;;) {
    CallArg arg;
    if (i + 2 < t.size() && t[i].kind == TokenKind::identifier &&
        is(t[i + 1], TokenKind::symbol, "=>")) {
      arg.param = upper(t[i].text);
      i += 2;
    }
    // Literals and expressions are refused as arguments. So are empty parentheses and a trailing
    // comma, since both lead here with no placeholder next.
    if (i >= t.size() || t[i].kind != TokenKind::placeholder) return false;
    arg.placeholder = upper(t[i++].text);
    call->args.push_back(arg);
    if (i < t.size() && is(t[i], TokenKind::symbol, ",")) {
      ++i;
      continue;
    }
    break;
  }
  // The closing parenthesis must be the last token captured, so a second statement after the call
  // makes the parse fail.
  return i + 1 == t.size() && is(t[i], TokenKind::symbol, ")");
}

// A table name: one or two identifiers.
bool parse_table(const Tokens &t, std::string *name) {
  size_t i = 0;
  // parse_name allows three parts, so the dots are counted as well: a.b passes with one, a.b.c
  // fails with two.
  return parse_name(t, &i, name) && i == t.size() &&
         std::count(name->begin(), name->end(), '.') <= 1;
}

// The owner prefix of the document package: empty, or "owner .".
bool parse_schema(const Tokens &t, std::string *schema) {
  // The templates put this hole directly before hpz_docload, so a call without an owner captures
  // nothing.
  if (t.empty()) {
    schema->clear();
    return true;
  }
  if (t.size() != 2 || t[0].kind != TokenKind::identifier || !is(t[1], TokenKind::symbol, ".")) {
    return false;
  }
  *schema = upper(t[0].text);
  return true;
}

// Offsets are left out of the comparison, because two captures of equal text stand at different
// places in the statement.
bool same_tokens(const Tokens &a, const Tokens &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || upper(a[i].text) != upper(b[i].text)) return false;
  }
  return true;
}

// The describe block is recognised by its call of the describe package and
// its four results, whatever its declarations look like.
bool is_describe_block(const Tokens &t) {
  if (t.empty() || !is(t[0], TokenKind::identifier, "declare")) return false;
  bool describes = false;
  int results = 0;
  const char *outs[] = {"ALLNAMES", "HASDEFAULT", "COUNTOFTABLES", "TABLENAMES"};
  for (size_t i = 0; i + 5 < t.size(); ++i) {
    if (is(t[i], TokenKind::identifier, "dbms_describe") && is(t[i + 1], TokenKind::symbol, ".") &&
        is(t[i + 2], TokenKind::identifier, "describe_procedure") &&
        is(t[i + 3], TokenKind::symbol, "(") &&
        is(t[i + 4], TokenKind::placeholder, "ObjectName")) {
      describes = true;
    }
  }
  for (const char *out : outs) {
    for (size_t i = 0; i + 1 < t.size(); ++i) {
      if (t[i].kind == TokenKind::placeholder && upper(t[i].text) == out &&
          is(t[i + 1], TokenKind::symbol, ":=")) {
        // Leaving the inner loop at the first hit counts each name at most once, so a total of 4
        // means that all four were assigned, not one of them repeatedly.
        ++results;
        break;
      }
    }
  }
  return describes && results == 4;
}

bool is_block(const Tokens &t) {
  return !t.empty() &&
         (is(t[0], TokenKind::identifier, "begin") || is(t[0], TokenKind::identifier, "declare"));
}

// Blocks get a compile error with a position and a symbol; other statements get the plain invalid
// statement error, and the offset goes unused.
Status syntax_error(const std::string &text, const Tokens &t, size_t offset) {
  if (is_block(t)) {
    std::string symbol = "end-of-file";
    // The symbol named is the first token at or after offset. For "begin foo bar; end;" the
    // refused capture starts at offset 6, so foo is reported although bar is what breaks the call.
    for (const Token &tok : t) {
      if (tok.offset >= offset) {
        symbol = tok.text;
        break;
      }
    }
    return error(kCompileError, position_of(text, offset) +
                                    ":\nDTK-00103: Encountered the symbol \"" + symbol + "\"");
  }
  return error(kInvalidStatement);
}

// Fills the parsed form from a matched template; false when a hole's text
// does not have the grammar of its place (captures[k] is the bad one).
bool fill(Shape shape, const std::vector<Tokens> &c, StatementData *d, size_t *bad) {
  auto fail = [&](size_t k) {
    *bad = k;
    return false;
  };
  switch (shape) {
    case Shape::request_block: {
      std::string schema, schema2;
      // Holes 0 and 1 are the calls before and of the page, 2 and 3 the owner prefixes, 4 and 5
      // the closing call in each branch of the if. Only the page call may have arguments.
      if (!parse_call(c[0], true, &d->before) || !d->before.args.empty()) return fail(0);
      if (!parse_call(c[1], false, &d->call)) return fail(1);
      if (!parse_schema(c[2], &schema) || !parse_schema(c[3], &schema2) || schema != schema2) {
        return fail(2);
      }
      // The closing call is written in both branches but stored once, so the two captures have to
      // agree.
      if (!parse_call(c[4], true, &d->after) || !d->after.args.empty() ||
          !same_tokens(c[4], c[5])) {
        return fail(4);
      }
      return true;
    }
    case Shape::doc_insert:
    case Shape::doc_size_update:
    case Shape::doc_size_exact:
    case Shape::doc_select:
    case Shape::timings_insert:
      if (!parse_table(c[0], &d->table)) return fail(0);
      d->table = upper(d->table);
      return true;
    case Shape::doc_select_named:
      if (!parse_table(c[0], &d->table)) return fail(0);
      d->table = upper(d->table);
      if (c[1].size() != 1 || c[1][0].kind != TokenKind::string) return fail(1);
      d->literal = c[1][0].text;
      return true;
    case Shape::parts_insert: {
      std::string schema, parts;
      // The owner prefix is only checked for its form; nothing of it is stored.
      if (!parse_schema(c[0], &schema)) return fail(0);
      if (!parse_table(c[1], &parts)) return fail(1);
      parts = upper(parts);
      // The parts table is the document table's name followed by "PART".
      if (parts.size() <= 4 || parts.compare(parts.size() - 4, 4, "PART") != 0) return fail(1);
      // docspart gives the table DOCS. The size test above refuses a bare "part", which would
      // leave an empty name.
      d->table = parts.substr(0, parts.size() - 4);
      return true;
    }
    case Shape::call:
      if (!parse_call(c[0], false, &d->call)) return fail(0);
      return true;
    case Shape::function_call:
      // An assignment to anything but a single placeholder is an error here, and the later call
      // template is not tried.
      if (c[0].size() != 1 || c[0][0].kind != TokenKind::placeholder) return fail(0);
      d->target = upper(c[0][0].text);
      if (!parse_call(c[1], false, &d->call)) return fail(1);
      return true;
    case Shape::function_local:
      // The block's one variable takes the result, which goes nowhere.
      if (c[0].size() != 1 || c[0][0].kind != TokenKind::identifier) return fail(0);
      if (c[1].size() != 1 || c[1][0].kind != TokenKind::number) return fail(1);
      // The assigned name must be the declared variable, in any case of letters.
      if (c[2].size() != 1 || upper(c[2][0].text) != upper(c[0][0].text)) return fail(2);
      if (!parse_call(c[3], false, &d->call)) return fail(3);
      return true;
    case Shape::output_enable:
      if (c[0].size() != 1 || c[0][0].kind != TokenKind::number) return fail(0);
      d->literal = c[0][0].text;
      return true;
    case Shape::grant: {
      // One privilege word, a dotted object name and one user name.
      std::string object, grantee;
      size_t i = 0;
      if (c[0].size() != 1 || c[0][0].kind != TokenKind::identifier) return fail(0);
      if (!parse_name(c[1], &i, &object) || i != c[1].size()) return fail(1);
      // parse_name advances i, so it starts again from 0 for the next capture.
      i = 0;
      if (!parse_name(c[2], &i, &grantee) || i != c[2].size() ||
          grantee.find('.') != std::string::npos) {
        return fail(2);
      }
      // "grant execute on a.b to c" is kept as table "EXECUTE ON A.B" and literal "C", the pieces
      // execute_grant joins into its log entry.
      d->table = upper(c[0][0].text) + " ON " + upper(object);
      d->literal = upper(grantee);
      return true;
    }
    case Shape::alter_session: {
      // One or more settings, each a name, "=" and a literal or a word.
      const Tokens &t = c[0];
      if (t.empty()) return fail(0);
      // Settings are read in steps of three tokens. With four tokens the second step finds i + 2 =
      // 5 past the end and fails. The settings are checked but not stored.
      for (size_t i = 0; i < t.size(); i += 3) {
        if (i + 2 >= t.size() || t[i].kind != TokenKind::identifier ||
            !is(t[i + 1], TokenKind::symbol, "=") ||
            (t[i + 2].kind != TokenKind::string && t[i + 2].kind != TokenKind::number &&
             t[i + 2].kind != TokenKind::identifier)) {
          return fail(0);
        }
      }
      return true;
    }
    // Templates without holes arrive here with nothing to check.
    default:
      return true;
  }
}

}  // namespace

std::unique_ptr<StatementData> recognise(const std::string &text, Status *status) {
  Tokens tokens;
  size_t bad = 0;
  if (!lex(text, false, &tokens, &bad)) {
    *status = syntax_error(text, tokens, bad);
    // Outside a block, a character the lexer refuses has its own error number; a block keeps the
    // compile error.
    if (status->code == kInvalidStatement) *status = error(911);
    return nullptr;
  }
  auto data = std::make_unique<StatementData>();
  data->text = text;
  for (const Token &t : tokens) {
    if (t.kind != TokenKind::placeholder) continue;
    std::string name = upper(t.text);
    // Repeats are dropped and the order of first appearance kept: :a, :B, :A gives A, B. This runs
    // before the shape is known, so every shape has its placeholders.
    if (data->placeholder_set.insert(name).second) data->placeholders.push_back(name);
  }
  // This comes before the templates because the general call template could accept a call of the
  // debugging package too. True means only that the statement is the package's; *status tells
  // whether it is well formed.
  if (recognise_debug(tokens, data.get(), status)) {
    if (!status->ok()) return nullptr;
    data->shape = Shape::debug;
    return data;
  }
  if (is_describe_block(tokens)) {
    data->shape = Shape::describe;
    return data;
  }
  // The templates are lexed once, on first use.
  static const std::vector<Tokens> patterns = [] {
    std::vector<Tokens> lexed;
    for (const Template &tmpl : kTemplates) {
      Tokens pattern;
      size_t unused = 0;
      lex(tmpl.text, true, &pattern, &unused);
      // The order must stay that of kTemplates, since the loop below uses one index for both
      // lists.
      lexed.push_back(pattern);
    }
    return lexed;
  }();
  for (size_t k = 0; k < std::size(kTemplates); ++k) {
    const Template &tmpl = kTemplates[k];
    std::vector<Tokens> captures;
    if (!match(patterns[k], tokens, &captures)) continue;
    size_t hole = 0;
    if (!fill(tmpl.shape, captures, data.get(), &hole)) {
      // An empty capture has no token to point at, so the error falls back to the start: "begin ;
      // end;" is reported at begin.
      size_t offset = captures[hole].empty() ? 0 : captures[hole][0].offset;
      *status = syntax_error(text, tokens, offset);
      return nullptr;
    }
    data->shape = tmpl.shape;
    return data;
  }
  *status = syntax_error(text, tokens, tokens.empty() ? 0 : tokens[0].offset);
  return nullptr;
}

}  // namespace dbsim
