// Inside dbsim: the statement lexer, the matcher of statement shapes and the
// parsed form of every statement the simulated database understands.
#ifndef MORVEX_TESTBED_DBSIM_SQL_H
#define MORVEX_TESTBED_DBSIM_SQL_H

#include <stddef.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbsim/dbsim.h"

namespace dbsim {

enum class TokenKind { identifier, quoted, number, string, placeholder, symbol, hole };

// One token; offset is its byte position in the statement text.
struct Token {
  TokenKind kind;
  std::string text;  // identifiers and placeholders as written (placeholders without ":")
  size_t offset;
};
using Tokens = std::vector<Token>;

// Splits text into tokens; with holes, "%s" is a hole (for shape templates).
// False at a character no statement may hold; *bad is its offset.
bool lex(const std::string &text, bool holes, Tokens *tokens, size_t *bad);

// Matches text against a template whose holes each take any run of tokens
// (the shortest that lets the rest match). Identifiers compare without
// regard to case. captures receives one run per hole.
bool match(const Tokens &tmpl, const Tokens &text, std::vector<Tokens> *captures);

// Upper-case copy (ASCII letters).
std::string upper(const std::string &s);
// The same into *out, whose room is used again.
void upper_into(std::string *out, const std::string &s);

// The shapes of statement the database knows.
enum class Shape {
  request_block,     // the gateway's per-request block
  get_page,          // begin kly.get_page(:data__,:ndata__); end;
  describe,          // the procedure describe block
  reset_package,     // begin dbms_session.reset_package; end;
  timer,             // select hsecs from sys.v_$timer
  doc_insert,        // insert of a document with piecewise content
  doc_size_update,   // correction of a document's size (name upper-cased)
  doc_size_exact,    // the same, matching the name as it was stored
  doc_select,        // select content ... where name = :name
  doc_select_named,  // select content ... where name = 'literal'
  parts_insert,      // the parts of an uploaded HTML document
  timings_insert,    // one timing record
  call,              // begin name(args); end;
  function_call,     // begin :target := name(args); end;
  function_local,    // declare v number(n); begin v := name(args); end;
  output_enable,     // begin dbms_output.enable(n); end;
  grant,             // grant <privilege> on <object> to <user>
  debug,             // the debugging package's calls and blocks (dbsim_debug.cpp)
  alter_session,     // alter session set name = 'value' ... (a logon's language settings)
};

// One argument of a call: a placeholder passed by position, or by name.
struct CallArg {
  std::string param;        // upper case; empty when passed by position
  std::string placeholder;  // upper case
};

// A procedure call in a block.
struct CallText {
  std::string name;  // as written
  std::vector<CallArg> args;
  size_t offset = 0;  // where it starts in the text (for error positions)
  bool null = false;  // the statement "null"
};

struct StatementData {
  Shape shape;
  std::string text;
  std::vector<std::string> placeholders;  // upper case, order of first appearance
  std::set<std::string> placeholder_set;  // the same, for lookups
  CallText before, call, after;           // request block; call also for Shape::call
  std::string table;                      // table statements (upper case)
  std::string literal;                    // doc_select_named; output_enable's size
  std::string target;                     // function_call: the placeholder assigned
  int debug = 0;                          // which debugging package statement
  bool debug_flag = false;                // and its variant
  std::vector<Tokens> debug_lines;        // the expressions of its tgt_exec_block calls
};

// Recognises text; null with the database's error in *status.
std::unique_ptr<StatementData> recognise(const std::string &text, Status *status);

// Runs a grant: the privilege and object in d.table, the grantee in
// d.literal (dbsim_sites.cpp).
Status execute_grant(Session &session, const StatementData &d);
// Installs the site-creation package hpz_sbddl (dbsim_sites.cpp).
void install_site_package(Database &db);
// The debugging package (dbsim_debug.cpp): true when tokens are one of its
// statements, with data filled, or *status set when such a statement is
// malformed; and the execution of one.
bool recognise_debug(const Tokens &tokens, StatementData *data, Status *status);
Status execute_debug(Session &session, const StatementData &data, Binds &binds,
                     const std::function<Status()> &init_cgi_env,
                     const std::function<Status()> &get_page);
// Registers the package's procedures that a request can call by name.
void install_debug_procedures(Database &db);

// The gateway's standard packages and document table (dbsim_database.cpp).
void install_standard_packages(Database &db);
// A name quoted as an SQL identifier.
std::string quote_name(const std::string &name);

// Position of an offset as "line L, column C".
std::string position_of(const std::string &text, size_t offset);

}  // namespace dbsim

#endif  // MORVEX_TESTBED_DBSIM_SQL_H
