// Where a statement's syntax fails, for the parse error offset a client
// shows its user: the byte offset of the first token the statement's
// syntax cannot take.
//
// SQLite names the token where its own parser gave up, which for a
// misspelt keyword is often the one after it ("select id frm t" stops at
// "t", having taken "frm" as an alias). The check here reads the tokens
// of the statements a client most often writes (queries, INSERT, UPDATE,
// DELETE) and takes a word as an alias only when what follows it may
// follow an alias, so that the misspelt word itself is named. Statements
// it does not read, and faults it does not find, are left to SQLite's
// offset.
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_SYNTAX_H
#define MORVEX_TESTBED_STANDIN_STANDIN_SYNTAX_H

#include <string>
#include <vector>

// The offset of the first token of text that its syntax cannot take (the
// text's length when it ends too early), or -1 when the check finds no
// fault or does not read statements of its kind.
int standin_syntax_fault(const std::string &text);

// A placeholder that is a whole value of a column a statement writes.
struct standin_assignment {
  std::string placeholder;  // as written (":name", ":1")
  std::string column;       // upper case, unless it was quoted; empty: by position
  size_t position = 0;      // in an INSERT's VALUES row
};

// The columns an INSERT's VALUES rows or an UPDATE's SET list give a
// placeholder alone as their value ("(:a, :b)", "SET n = :n"), and the
// table written (its last name, upper case unless quoted). A placeholder
// inside an expression stands for no column. False for any other
// statement, and for a text the tokens of which cannot be read.
bool standin_assignments(const std::string &text, std::string *table, std::vector<standin_assignment> *out);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_SYNTAX_H
