// Reading the value of an entry: blanks collapse, quotes group, parentheses
// nest, comments and line breaks end it unless the next line continues it,
// and a backslash makes a special character ordinary.
#include "network/common/params/params_internal.h"

namespace {

enum quote_state { kNone, kSingle, kDouble };

// Characters a backslash makes ordinary (the backslash itself is dropped).
bool is_escapable(int ch) {
  switch (ch) {
    case '\n': case '\'': case '"': case '#': case '(': case ')': case '=': case '\\':
      return true;
    default:
      return false;
  }
}

// The state of one value being read.
struct rhs {
  nlpatab *tab;
  quote_state quote = kNone;
  int depth = 0;        // parenthesis nesting; once below 0 nothing more is kept
  bool plain = false;   // an ordinary character appeared at depth 0 outside quotes
  bool blank = false;   // a run of blanks outside quotes is pending

  int32_t keep(int ch) {
    if (depth < 0) return 0;
    return nlpatxput(tab, static_cast<char>(ch));
  }
  // An ordinary character: kept, and it makes the value plain at depth 0.
  int32_t ordinary(int ch) {
    if (quote == kNone && depth == 0) plain = true;
    return keep(ch);
  }
};

// A backslash: the next character is read and kept as an ordinary one.
int32_t escape(rhs &v) {
  const int next = nlpagetc(v.tab);
  if (next == NLPA_EOS) return v.ordinary('\\');
  if (!is_escapable(next)) {
    const int32_t rc = v.ordinary('\\');
    if (rc != 0) return rc;
  }
  return v.ordinary(next);
}

// Whether a line break outside quotes continues the value: the next line
// begins with a blank, a tab, a newline or "#", or closes the outermost
// parenthesis.
bool continues(rhs &v) {
  const int next = nlpagetc(v.tab);
  nlpaungetc(v.tab, next);
  return next == ' ' || next == '\t' || next == '\n' || next == '#' || (next == ')' && v.depth == 1);
}

}  // namespace

int32_t nlparhs(nlpard *rd, bool *have) {
  nlpatab *tab = rd->tab;
  *have = false;
  // Blanks and line breaks after "=" are skipped, so an empty value takes
  // the next non-blank text as its value.
  int ch;
  do ch = nlpagetc(tab);
  while (ch == ' ' || ch == '\t' || ch == '\n');
  if (ch == NLPA_EOS) return NLPA_ERR_EOS;
  *have = true;

  rhs v;
  v.tab = tab;
  for (; ch != NLPA_EOS; ch = nlpagetc(tab)) {
    int32_t rc = 0;
    if (v.quote != kNone) {
      if (ch == '\\') {
        rc = escape(v);
      } else if (v.quote == kDouble && ch == '"') {
        v.quote = kNone;
      } else {
        if (v.quote == kSingle && ch == '\'') v.quote = kNone;
        rc = v.keep(ch);
      }
      if (rc != 0) return rc;
      continue;
    }
    if (ch == ' ' || ch == '\t') {
      v.blank = true;
      continue;
    }
    if (ch == '#') {
      // A comment runs to the end of the line, whose break is then seen.
      do ch = nlpagetc(tab);
      while (ch != '\n' && ch != NLPA_EOS);
      if (ch == NLPA_EOS) break;
    }
    if (v.blank) {
      v.blank = false;
      if (ch != '\n' && !(ch == ')' && v.depth >= 1)) rc = v.keep(' ');
      if (rc != 0) return rc;
    }
    if (ch == '\n') {
      if (!continues(v)) break;
      continue;
    }
    if (ch == '"') {
      v.quote = kDouble;
    } else if (ch == '\'') {
      v.quote = kSingle;
      rc = v.keep(ch);
    } else if (ch == '(' && !v.plain) {
      rc = v.keep(ch);
      if (v.depth >= 0) v.depth++;
    } else if (ch == ')' && !v.plain) {
      rc = v.keep(ch);
      if (v.depth >= 0) v.depth--;
    } else if (ch == '\\') {
      rc = escape(v);
    } else {
      rc = v.ordinary(ch);
    }
    if (rc != 0) return rc;
  }
  if (v.depth != 0) nlpafail(&rd->pe, NLPA_ERR_PARENS);
  // The source ended inside quotes or parentheses.
  if (ch == NLPA_EOS && (v.quote != kNone || v.depth > 0)) return NLPA_ERR_EOS;
  return 0;
}
