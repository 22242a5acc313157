// The statement lexer and the shape matcher of the simulated database.
#include <ctype.h>
#include <string.h>

#include "dbsim/dbsim_sql.h"

namespace dbsim {

namespace {

// Turns statement text into tokens and compares token lists with templates. lex skips blanks and
// comments and records the byte offset of each token; with holes on, %s becomes a hole token,
// which is how a template marks its open places. match then walks a template's tokens along a
// statement's and hands back the run of tokens each hole stood for. position_of turns a byte
// offset into a line and column for messages.
bool ident_start(char c) { return isalpha(static_cast<unsigned char>(c)) != 0; }

bool ident_char(char c) {
  return isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

// Symbols of two characters, then of one.
const char *const kLongSymbols[] = {":=", "=>", "||", "..", "<>", "!=", "<=", ">=", "**"};
// A lone colon is not in the list: it counts only in := or before a placeholder's name, and lex
// fails on it elsewhere.
const char kShortSymbols[] = "(),;.=+-*/<>@%'!|&[]";

bool same_token(const Token &a, const Token &b) {
  if (a.kind != b.kind) return false;
  // Only names ignore case; string literals, quoted names and numbers must agree to the byte, so
  // 1.0 does not match 1.
  if (a.kind == TokenKind::identifier || a.kind == TokenKind::placeholder) {
    return upper(a.text) == upper(b.text);
  }
  return a.text == b.text;
}

// Tries the shortest run for a hole first and lengthens it until the rest of the template fits.
// For f ( %s ) against f ( a ) ) a run of one token leaves a bracket over, so the hole takes a and
// the first closing bracket. Captures are written only as a full match unwinds, so a failed
// attempt leaves them untouched.
bool match_from(const Tokens &tmpl, size_t ti, const Tokens &text, size_t xi,
                std::vector<Tokens> *captures, size_t hole) {
  while (ti < tmpl.size() && tmpl[ti].kind != TokenKind::hole) {
    if (xi >= text.size() || !same_token(tmpl[ti], text[xi])) return false;
    ++ti;
    ++xi;
  }
  if (ti == tmpl.size()) return xi == text.size();
  for (size_t end = xi; end <= text.size(); ++end) {
    if (match_from(tmpl, ti + 1, text, end, captures, hole + 1)) {
      (*captures)[hole].assign(text.begin() + static_cast<ptrdiff_t>(xi),
                               text.begin() + static_cast<ptrdiff_t>(end));
      return true;
    }
  }
  return false;
}

}  // namespace

std::string upper(const std::string &s) {
  std::string u;
  upper_into(&u, s);
  return u;
}

void upper_into(std::string *out, const std::string &s) {
  // What toupper does in the C locale, which no part of the system
  // changes: only a to z.
  *out = s;
  for (char &c : *out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

bool lex(const std::string &text, bool holes, Tokens *tokens, size_t *bad) {
  tokens->clear();
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      while (i < n && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      // An unclosed block comment swallows the rest of the text without an error, unlike an
      // unclosed string.
      i = end == std::string::npos ? n : end + 2;
    } else if (holes && c == '%' && i + 1 < n && text[i + 1] == 's') {
      tokens->push_back({TokenKind::hole, "%s", i});
      i += 2;
    } else if (ident_start(c)) {
      size_t start = i;
      while (i < n && ident_char(text[i])) ++i;
      tokens->push_back({TokenKind::identifier, text.substr(start, i - start), start});
    } else if (isdigit(static_cast<unsigned char>(c))) {
      size_t start = i;
      while (i < n && isdigit(static_cast<unsigned char>(text[i]))) ++i;
      // The point belongs to the number only before a digit, so 1..5 lexes as 1, the symbol .. and
      // 5.
      if (i + 1 < n && text[i] == '.' && isdigit(static_cast<unsigned char>(text[i + 1]))) {
        ++i;
        while (i < n && isdigit(static_cast<unsigned char>(text[i]))) ++i;
      }
      tokens->push_back({TokenKind::number, text.substr(start, i - start), start});
    } else if (c == '\'') {
      size_t start = i++;
      std::string value;
      for (;;) {
        if (i >= n) {
          *bad = start;
          return false;
        }
        if (text[i] == '\'') {
          if (i + 1 < n && text[i + 1] == '\'') {
            value += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += text[i++];
      }
      tokens->push_back({TokenKind::string, value, start});
    } else if (c == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos || end == i + 1) {
        *bad = i;
        return false;
      }
      tokens->push_back({TokenKind::quoted, text.substr(i + 1, end - i - 1), i});
      i = end + 1;
    } else if (c == ':' && i + 1 < n && (ident_char(text[i + 1]))) {
      size_t start = i++;
      while (i < n && ident_char(text[i])) ++i;
      tokens->push_back({TokenKind::placeholder, text.substr(start + 1, i - start - 1), start});
    } else {
      bool found = false;
      for (const char *sym : kLongSymbols) {
        if (text.compare(i, 2, sym) == 0) {
          tokens->push_back({TokenKind::symbol, sym, i});
          i += 2;
          found = true;
          break;
        }
      }
      if (found) continue;
      // strchr also finds the terminating zero, so a zero byte in the text has to be ruled out
      // first.
      if (c != '\0' && strchr(kShortSymbols, c) != nullptr) {
        tokens->push_back({TokenKind::symbol, std::string(1, c), i});
        ++i;
        continue;
      }
      *bad = i;
      return false;
    }
  }
  return true;
}

bool match(const Tokens &tmpl, const Tokens &text, std::vector<Tokens> *captures) {
  size_t holes = 0;
  for (const Token &t : tmpl) holes += t.kind == TokenKind::hole;
  captures->assign(holes, Tokens{});
  return match_from(tmpl, 0, text, 0, captures, 0);
}

std::string position_of(const std::string &text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace dbsim
