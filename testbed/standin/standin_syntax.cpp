// The syntax check behind the parse error offset (standin_syntax.h): a
// tokenizer and a recursive descent over the tokens, which stops at the
// first token it cannot take.
#include "standin/standin_syntax.h"

#include <ctype.h>
#include <string.h>

#include <vector>

namespace {

enum class tk { word, quoted, string, number, placeholder, op, end };

struct token {
  tk kind;
  size_t at;         // its offset in the text
  std::string text;  // a word in upper case; an operator as written
};

bool word_start(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool word_part(char c) {
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

// The tokens of text, ending with an end token; false with *bad the offset
// of a token that cannot be read (an unterminated quote or comment, a
// character no token starts with).
bool tokenize(const std::string &t, std::vector<token> *out, size_t *bad) {
  size_t i = 0;
  const size_t n = t.size();
  while (i < n) {
    const char c = t[i];
    if (isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < n && t[i + 1] == '-') {
      while (i < n && t[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
      const size_t e = t.find("*/", i + 2);
      if (e == std::string::npos) {
        *bad = i;
        return false;
      }
      i = e + 2;
    } else if (word_start(c)) {
      size_t e = i;
      while (e < n && word_part(t[e])) ++e;
      std::string w = t.substr(i, e - i);
      for (char &ch : w) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      out->push_back({tk::word, i, w});
      i = e;
    } else if (c == '\'' || c == '"') {
      // A quote doubled inside stands for itself.
      size_t e = i + 1;
      for (;;) {
        if (e >= n) {
          *bad = i;
          return false;
        }
        if (t[e] == c) {
          if (e + 1 < n && t[e + 1] == c) {
            e += 2;
            continue;
          }
          break;
        }
        ++e;
      }
      out->push_back({c == '\'' ? tk::string : tk::quoted, i, t.substr(i, e + 1 - i)});
      i = e + 1;
    } else if (isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && isdigit(static_cast<unsigned char>(t[i + 1])))) {
      size_t e = i;
      while (e < n && (isdigit(static_cast<unsigned char>(t[e])) || t[e] == '.')) ++e;
      if (e < n && (t[e] == 'e' || t[e] == 'E')) {
        size_t x = e + 1;
        if (x < n && (t[x] == '+' || t[x] == '-')) ++x;
        if (x < n && isdigit(static_cast<unsigned char>(t[x]))) {
          e = x;
          while (e < n && isdigit(static_cast<unsigned char>(t[e]))) ++e;
        }
      }
      out->push_back({tk::number, i, t.substr(i, e - i)});
      i = e;
    } else if (c == ':' && i + 1 < n && (word_part(t[i + 1]))) {
      size_t e = i + 1;
      while (e < n && word_part(t[e])) ++e;
      out->push_back({tk::placeholder, i, t.substr(i, e - i)});
      i = e;
    } else if (c == '?') {
      out->push_back({tk::placeholder, i, "?"});
      ++i;
    } else {
      static const char *const two[] = {"||", "<>", "!=", "<=", ">=", "=="};
      bool done = false;
      for (const char *op : two)
        if (!done && i + 1 < n && t[i] == op[0] && t[i + 1] == op[1]) {
          out->push_back({tk::op, i, op});
          i += 2;
          done = true;
        }
      if (done) continue;
      if (strchr("=<>+-*/%(),.;", c) == nullptr) {
        *bad = i;
        return false;
      }
      out->push_back({tk::op, i, std::string(1, c)});
      ++i;
    }
  }
  out->push_back({tk::end, n, ""});
  return true;
}

// Words that are never a name or an alias.
bool reserved(const std::string &w) {
  static const char *const words[] = {
      "SELECT", "FROM",   "WHERE",  "GROUP",   "ORDER",  "BY",     "HAVING", "UNION",     "ALL",
      "DISTINCT", "INSERT", "INTO", "VALUES",  "UPDATE", "SET",    "DELETE", "AND",       "OR",
      "NOT",    "NULL",   "IS",     "IN",      "LIKE",   "BETWEEN", "EXISTS", "CASE",     "WHEN",
      "THEN",   "ELSE",   "END",    "AS",      "ON",     "JOIN",   "INNER",  "LEFT",      "RIGHT",
      "OUTER",  "CROSS",  "NATURAL", "FULL",   "INTERSECT", "MINUS", "EXCEPT", "LIMIT",  "OFFSET",
      "ESCAPE", "USING"};
  for (const char *r : words)
    if (w == r) return true;
  return false;
}

// Words that may follow an item of a list (besides ',', ')', ';' and the
// end): after a select-list item, a table of FROM, the table an UPDATE or
// DELETE names.
struct wordset {
  const char *const *words;
  size_t n;
};
const char *const kAfterItem[] = {"FROM",      "WHERE", "GROUP",  "HAVING", "ORDER",
                                  "UNION",     "INTERSECT", "MINUS", "EXCEPT", "LIMIT"};
const char *const kAfterTable[] = {"WHERE", "GROUP", "HAVING", "ORDER",   "UNION", "INTERSECT", "MINUS",
                                   "EXCEPT", "LIMIT", "JOIN",  "INNER",   "LEFT",  "RIGHT",     "FULL",
                                   "CROSS", "NATURAL", "ON",   "USING"};
const char *const kAfterUpdated[] = {"SET"};
const char *const kAfterDeleted[] = {"WHERE"};
template <size_t N>
wordset set_of(const char *const (&a)[N]) {
  return {a, N};
}

struct checker {
  const std::vector<token> &t;
  size_t i = 0;
  size_t fault = 0;  // the token that could not be taken, once failed
  // Nesting of expressions and queries: past kMaxDepth the check gives up
  // (a client's text must not run the server out of stack).
  int depth = 0;
  bool gave_up = false;
  static constexpr int kMaxDepth = 200;

  const token &cur() const { return t[i]; }
  const token &next() const { return t[i + 1 < t.size() ? i + 1 : i]; }
  bool is(const char *w) const { return cur().kind == tk::word && cur().text == w; }
  bool is_op(const char *o) const { return cur().kind == tk::op && cur().text == o; }
  bool take(const char *w) {
    if (!is(w)) return false;
    ++i;
    return true;
  }
  bool take_op(const char *o) {
    if (!is_op(o)) return false;
    ++i;
    return true;
  }
  bool fail() {
    fault = i;
    return false;
  }
  bool need(const char *w) { return take(w) || fail(); }
  bool need_op(const char *o) { return take_op(o) || fail(); }
  // A name: a word that is not reserved, or a quoted name.
  bool name_here() const {
    return (cur().kind == tk::word && !reserved(cur().text)) || cur().kind == tk::quoted;
  }
  bool name() {
    if (!name_here()) return fail();
    ++i;
    return true;
  }
  // A dotted name: name { . name }.
  bool dotted() {
    if (!name()) return false;
    while (take_op("."))
      if (!name()) return false;
    return true;
  }

  // Whether the token at k may follow an item of a list whose followers
  // are the given words (plus ',', ')' , ';' and the end).
  bool follows(size_t k, wordset words) const {
    const token &x = t[k];
    if (x.kind == tk::end) return true;
    if (x.kind == tk::op) return x.text == "," || x.text == ")" || x.text == ";";
    if (x.kind != tk::word) return false;
    for (size_t w = 0; w < words.n; ++w)
      if (x.text == words.words[w]) return true;
    return false;
  }
  // An optional alias: AS name, or a name that what comes after it may
  // follow; a word that cannot be one is where the syntax fails.
  bool alias(wordset followers) {
    if (take("AS")) return name();
    if (name_here()) {
      if (!follows(i + 1, followers)) return fail();
      ++i;
    }
    if (!follows(i, followers)) return fail();
    return true;
  }

  // A part that may nest, within the depth.
  bool nested(bool (checker::*part)()) {
    if (depth >= kMaxDepth) {
      gave_up = true;
      return fail();
    }
    ++depth;
    const bool ok = (this->*part)();
    --depth;
    return ok;
  }
  bool expr() { return nested(&checker::or_expr); }
  bool or_expr() {
    if (!and_expr()) return false;
    while (take("OR"))
      if (!and_expr()) return false;
    return true;
  }
  bool and_expr() {
    if (!not_expr()) return false;
    while (take("AND"))
      if (!not_expr()) return false;
    return true;
  }
  bool not_expr() {
    while (take("NOT")) {
    }
    return predicate();
  }
  bool predicate() {
    if (!additive()) return false;
    static const char *const comparisons[] = {"=", "==", "<>", "!=", "<", ">", "<=", ">="};
    for (const char *op : comparisons)
      if (take_op(op)) return additive();
    if (take("IS")) {
      take("NOT");
      return need("NULL");
    }
    const bool negated = take("NOT");
    if (take("LIKE")) {
      if (!additive()) return false;
      return !take("ESCAPE") || additive();
    }
    if (take("BETWEEN")) return additive() && need("AND") && additive();
    if (take("IN")) {
      if (!need_op("(")) return false;
      if (is("SELECT")) return query() && need_op(")");
      return list() && need_op(")");
    }
    return !negated || fail();
  }
  bool additive() {
    if (!multiplicative()) return false;
    while (take_op("+") || take_op("-") || take_op("||"))
      if (!multiplicative()) return false;
    return true;
  }
  bool multiplicative() {
    if (!unary()) return false;
    while (take_op("*") || take_op("/") || take_op("%"))
      if (!unary()) return false;
    return true;
  }
  bool unary() {
    while (take_op("-") || take_op("+")) {
    }
    return primary();
  }
  bool list() {
    if (!expr()) return false;
    while (take_op(","))
      if (!expr()) return false;
    return true;
  }
  bool primary() {
    const token &x = cur();
    if (x.kind == tk::number || x.kind == tk::string || x.kind == tk::placeholder) {
      ++i;
      return true;
    }
    if (take("NULL")) return true;
    if (take_op("(")) {
      if (is("SELECT")) return query() && need_op(")");
      return list() && need_op(")");
    }
    if (take("EXISTS")) return need_op("(") && query() && need_op(")");
    if (take("CASE")) {
      if (!is("WHEN") && !expr()) return false;
      if (!is("WHEN")) return fail();
      while (take("WHEN"))
        if (!expr() || !need("THEN") || !expr()) return false;
      if (take("ELSE") && !expr()) return false;
      return need("END");
    }
    if (!name()) return false;
    while (take_op(".")) {
      if (take_op("*")) return true;
      if (!name()) return false;
    }
    // A function's arguments; a type name's size after CAST's AS.
    if (take_op("(")) {
      if (take_op(")")) return true;
      if (take_op("*")) return need_op(")");
      take("DISTINCT");
      if (!list()) return false;
      if (take("AS")) {
        if (!name()) return false;
        if (take_op("(") && !(list() && need_op(")"))) return false;
      }
      return need_op(")");
    }
    return true;
  }

  bool select_item() {
    if (take_op("*")) return follows(i, set_of(kAfterItem)) || fail();
    return expr() && alias(set_of(kAfterItem));
  }
  bool table_ref() {
    if (take_op("(")) {
      if (!query() || !need_op(")")) return false;
    } else if (!dotted()) {
      return false;
    }
    return alias(set_of(kAfterTable));
  }
  bool join_tail() {
    for (;;) {
      const size_t at = i;
      take("NATURAL");
      if (!take("INNER") && !take("CROSS") && (take("LEFT") || take("RIGHT") || take("FULL"))) take("OUTER");
      if (!take("JOIN")) {
        if (i != at) return fail();
        return true;
      }
      if (!table_ref()) return false;
      if (take("ON")) {
        if (!expr()) return false;
      } else if (take("USING")) {
        if (!need_op("(") || !dotted()) return false;
        while (take_op(","))
          if (!dotted()) return false;
        if (!need_op(")")) return false;
      }
    }
  }
  bool select_core() {
    if (!need("SELECT")) return false;
    if (!take("DISTINCT")) take("ALL");
    if (!select_item()) return false;
    while (take_op(","))
      if (!select_item()) return false;
    if (take("FROM")) {
      if (!table_ref() || !join_tail()) return false;
      while (take_op(","))
        if (!table_ref() || !join_tail()) return false;
    }
    if (take("WHERE") && !expr()) return false;
    if (take("GROUP")) {
      if (!need("BY") || !list()) return false;
      if (take("HAVING") && !expr()) return false;
    }
    return true;
  }
  bool order_item() {
    if (!expr()) return false;
    if (!take("ASC")) take("DESC");
    if (take("NULLS") && !take("FIRST") && !take("LAST")) return fail();
    return true;
  }
  bool query() { return nested(&checker::query_body); }
  bool query_body() {
    if (!select_core()) return false;
    while (take("UNION") || take("INTERSECT") || take("MINUS") || take("EXCEPT")) {
      take("ALL");
      if (!select_core()) return false;
    }
    if (take("ORDER")) {
      if (!need("BY") || !order_item()) return false;
      while (take_op(","))
        if (!order_item()) return false;
    }
    if (take("LIMIT")) {
      if (!expr()) return false;
      if ((take("OFFSET") || take_op(",")) && !expr()) return false;
    }
    return true;
  }
  bool insert() {
    if (!need("INSERT") || !need("INTO") || !dotted()) return false;
    if (take_op("(")) {
      if (!name()) return false;
      while (take_op(","))
        if (!name()) return false;
      if (!need_op(")")) return false;
    }
    if (is("SELECT")) return query();
    if (!need("VALUES")) return false;
    do {
      if (!need_op("(") || !list() || !need_op(")")) return false;
    } while (take_op(","));
    return true;
  }
  bool update() {
    if (!need("UPDATE") || !dotted() || !alias(set_of(kAfterUpdated))) return false;
    if (!need("SET")) return false;
    do {
      if (!dotted() || !need_op("=") || !expr()) return false;
    } while (take_op(","));
    return !take("WHERE") || expr();
  }
  bool remove() {
    if (!need("DELETE")) return false;
    take("FROM");
    if (!dotted() || !alias(set_of(kAfterDeleted))) return false;
    return !take("WHERE") || expr();
  }
};

// A name token as the name it stands for: a word as the tokenizer keeps
// it (upper case), a quoted name without its quotes.
bool name_token(const token &x) { return (x.kind == tk::word && !reserved(x.text)) || x.kind == tk::quoted; }

std::string name_of(const token &x) {
  if (x.kind != tk::quoted) return x.text;
  std::string out;
  for (size_t k = 1; k + 1 < x.text.size(); ++k) {
    out += x.text[k];
    if (x.text[k] == x.text[0]) ++k;  // a doubled quote stands for one
  }
  return out;
}

// A walk over the tokens of an INSERT or UPDATE that notes its table and
// the placeholders that stand alone for a column's value.
struct assignments {
  const std::vector<token> &t;
  std::string *table;
  std::vector<standin_assignment> *out;
  size_t i = 0;

  bool word(const char *w) const { return t[i].kind == tk::word && t[i].text == w; }
  bool op(size_t k, const char *o) const { return t[k].kind == tk::op && t[k].text == o; }
  bool op(const char *o) const { return op(i, o); }
  // Steps over n tokens, never past the end.
  void skip(size_t n) {
    for (; n > 0 && t[i].kind != tk::end; --n) ++i;
  }
  // A dotted name; its last part in *last.
  bool dotted(std::string *last) {
    if (!name_token(t[i])) return false;
    *last = name_of(t[i++]);
    while (op(".") && name_token(t[i + 1])) {
      *last = name_of(t[i + 1]);
      i += 2;
    }
    return !last->empty();
  }
  // INSERT [OR word] INTO, UPDATE [OR word]: the table.
  bool target(bool into) {
    ++i;
    if (word("OR")) skip(2);
    if (into) {
      if (!word("INTO")) return false;
      ++i;
    }
    return dotted(table);
  }
  // Skips one value of a list, up to the ',' or ')' at its own depth (or,
  // outside parentheses, the word that ends a SET list); false at the end
  // of the text inside parentheses.
  bool skip_value(bool in_parens) {
    for (int depth = 0;; ++i) {
      if (t[i].kind == tk::end) return !in_parens;
      if (depth == 0) {
        if (op(",") || op(")")) return true;
        if (!in_parens &&
            (op(";") || word("WHERE") || word("FROM") || word("RETURNING") || word("ORDER") || word("LIMIT")))
          return true;
      }
      if (op("(")) ++depth;
      else if (op(")")) --depth;
    }
  }
  bool insert() {
    if (!target(true)) return false;
    if (word("AS")) skip(2);
    std::vector<std::string> columns;
    const bool listed = op("(");
    if (listed) {
      do {
        ++i;
        std::string c;
        if (!dotted(&c)) return false;
        columns.push_back(c);
      } while (op(","));
      if (!op(")")) return false;
      ++i;
    }
    if (!word("VALUES")) return false;
    ++i;
    for (;;) {
      if (!op("(")) return false;
      ++i;
      for (size_t position = 0;; ++position) {
        if (t[i].kind == tk::placeholder && (op(i + 1, ",") || op(i + 1, ")"))) {
          if (listed && position >= columns.size()) return false;
          out->push_back({t[i].text, listed ? columns[position] : std::string(), position});
        }
        if (!skip_value(true)) return false;
        if (op(")")) break;
        ++i;
      }
      ++i;
      if (!op(",")) return true;
      ++i;
    }
  }
  bool update() {
    if (!target(false)) return false;
    if (word("AS")) ++i;
    if (name_token(t[i]) && !word("SET")) ++i;
    if (!word("SET")) return false;
    ++i;
    for (;;) {
      std::string column;
      if (dotted(&column) && op("=")) {
        ++i;
        const size_t at = i;
        if (!skip_value(false)) return false;
        if (i == at + 1 && t[at].kind == tk::placeholder) out->push_back({t[at].text, column, 0});
      } else if (!skip_value(false)) {
        return false;
      }
      if (!op(",")) return true;
      ++i;
    }
  }
};

}  // namespace

bool standin_assignments(const std::string &text, std::string *table, std::vector<standin_assignment> *out) {
  out->clear();
  table->clear();
  std::vector<token> tokens;
  size_t bad = 0;
  if (!tokenize(text, &tokens, &bad)) return false;
  assignments a{tokens, table, out};
  bool ok = false;
  if (a.word("INSERT")) ok = a.insert();
  else if (a.word("UPDATE")) ok = a.update();
  if (!ok) out->clear();
  return ok;
}

int standin_syntax_fault(const std::string &text) {
  std::vector<token> tokens;
  size_t bad = 0;
  if (!tokenize(text, &tokens, &bad)) return static_cast<int>(bad);
  checker c{tokens};
  const token &first = tokens[0];
  bool ok = false;
  if (first.kind != tk::word) return static_cast<int>(first.at);
  if (first.text == "SELECT") {
    ok = c.query();
  } else if (first.text == "INSERT") {
    ok = c.insert();
  } else if (first.text == "UPDATE") {
    ok = c.update();
  } else if (first.text == "DELETE") {
    ok = c.remove();
  } else {
    static const char *const others[] = {"CREATE", "DROP",   "ALTER",   "WITH",    "REPLACE", "BEGIN",
                                         "COMMIT", "ROLLBACK", "END",   "EXPLAIN", "ANALYZE", "VACUUM",
                                         "REINDEX", "SAVEPOINT", "RELEASE", "ATTACH", "DETACH", "PRAGMA",
                                         "DECLARE", "VALUES"};
    for (const char *w : others)
      if (first.text == w) return -1;
    // No statement starts with this word.
    return static_cast<int>(first.at);
  }
  if (c.gave_up) return -1;
  if (ok) {
    c.take_op(";");
    if (c.cur().kind == tk::end) return -1;
    c.fail();
  }
  return static_cast<int>(tokens[c.fault].at);
}
