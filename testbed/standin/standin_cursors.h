// The stand-in server's cursors: each server cursor is a prepared SQLite
// statement on the session's own connection to the stand-in's database.
//
// The client's SQL reaches only that database: the connection's authorizer
// refuses ATTACH and DETACH, pragmas, the load_extension function and any
// use of the accounts table, and extension loading is never switched on.
// A block "begin open :v for <query>; end;" opens a server cursor for the
// query, executed up to its first row, and gives its number back in the
// cursor variable :v, which the client then fetches from as from any
// cursor.
//
// Values cross as the database's types: character data as text, NUMBER
// through the library's number conversions as SQLite numbers or, past a
// double's digits, exactly (standin_values.h), 7-byte dates
// as "YYYY-MM-DD HH:MM:SS" text, RAW and LONG RAW as blobs. Text bound as
// the whole value of a NUMBER column an INSERT or UPDATE writes is that
// number (number_places); a number fetched into a character define is the
// client's own text of it. An empty value is a null, as the client's types
// have it: a bind of length 0 (which brings no value) or an empty one binds
// a null, and an empty text or binary value fetched is a null. Packed decimal
// and sign-and-digits text arrive as numbers that are fractions; the scale
// field of their description (precision less scale) says where the point
// goes, so the server keeps the value they stand for and sends a define of
// those types the fraction back.
//
// Anonymous blocks and ALTER SESSION (the gateway's package calls among
// them) are handed to a simulated database (dbsim) of the session, made at
// the first such statement for the user logged on: its binds go in by
// name in the order their placeholders appear, and after the block every
// bind comes back as one row (message 6, then 7) with the values the block
// assigned.
//
// At the older protocol levels binds (codes 34, 37, 38) and defines (11)
// come one call at a time after the parse: each keeps its description and
// the client's value descriptor. A bind by value brought its value with the
// call; the values of binds by reference are asked for at the execute with
// message 6, which hands the client back the descriptors of its binds, and
// rows of a fetch go out behind the descriptors of the defines.
//
// A call that leaves the first iteration to the server (option 0x400, as
// blocks and RETURNING statements have it) sends no bind rows: the server
// asks for them with message 11, one I/O flag byte per bind, each bind
// both sent and taken back. Array binds (a table of values per iteration,
// its count first) reach blocks as arrays, and blocks' array out-binds come
// back the same way.
//
// Each statement reads the file as it was when the statement began: a
// query left open has its remaining rows kept in memory before another
// statement of the session starts outside a transaction, so that the new
// statement sees what other sessions have committed since.
//
// Transactions are SQLite's: unless autocommit is on (code 12), the first
// statement that writes opens one, which commit (14) and rollback (15) end;
// a CREATE, DROP or ALTER ends the open one first and runs on its own, as
// data definition does on a real server. The file has one write lock: a
// transaction takes it with its first change and keeps it to its end, and
// a change of another session (another server of the file) waits for that
// end up to the lock wait (--lock-wait), then fails with 54. Reads never
// wait.
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_CURSORS_H
#define MORVEX_TESTBED_STANDIN_STANDIN_CURSORS_H

#include <stdint.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbsim/dbsim.h"
#include "standin/standin.h"
#include "standin/standin_held_rows.h"

struct sqlite3;
struct sqlite3_stmt;

// The most bind or define descriptions one call may carry.
#define STANDIN_MAX_COLUMNS 1000
// The largest value one bind may bring.
#define STANDIN_MAX_VALUE 65536
// The largest long value (one described above 4000 bytes, as a long
// column takes it, whole or in pieces) one bind may bring; its bytes are
// kept besides the call's other memory.
#define STANDIN_MAX_LONG (4u << 20)

// Errors the cursors report besides SQLite's own.
enum {
  STANDIN_E_CURSOR = 1001,      // no open cursor of that number
  STANDIN_E_NOTPARSED = 1003,   // a cursor without a statement
  STANDIN_E_DESCRIBE = 1007,    // a position beyond the select list
  STANDIN_E_INTO = 1006,        // an INTO variable that does not exist
  STANDIN_E_SQL = 900,          // SQLite refused the statement: its text follows
  STANDIN_E_NODATA = 1403,      // no (more) rows
  STANDIN_E_SEQUENCE = 1002,    // a fetch of a cursor that runs no query
  STANDIN_E_VALUE = 1458,       // a value longer than its description says
  STANDIN_E_TYPE = 3115,        // a type the stand-in does not convert
  STANDIN_E_COUNT = 3106,       // counts that do not fit the call
  STANDIN_E_BUSY = 54,          // another session's transaction outlasted the lock wait
  STANDIN_E_EXACT = 1422,       // an exact fetch's query has more rows than asked for
};

// The most elements one array bind may bring or take back.
#define STANDIN_MAX_ELEMENTS 32767

// A bind or define an older level's call gave a cursor.
struct standin_v6col {
  oacdef oac{};          // its description
  std::string image;     // the client's value descriptor
  bool by_value = false; // the value came with the call
  bool apart = false;    // a long value the execute brings (long-bind mode)
  bool null = true;      // the value, once the server has it
  std::string bytes;
};

// One server cursor.
struct standin_cursor {
  sqlite3_stmt *stmt = nullptr;      // null until a statement is parsed
  std::unique_ptr<dbsim::Statement> block;  // or the block the simulation runs
  std::string text;                  // the statement as SQLite sees it
  std::vector<std::string> into;     // the names of its INTO list
  // The indicator variables of its placeholders, by placeholder name in
  // upper case (SQLite sees no indicators: they are taken out of the text).
  std::map<std::string, std::string> indicators;
  // A block that opens a cursor variable: the query it opens (the block
  // runs as STANDIN_OPEN_CURSOR with the variable's placeholder).
  std::string opens;
  // Per SQLite parameter (from 1): 1 when the parameter is, alone, the
  // value of NUMBER columns only that the statement writes (an INSERT's
  // VALUES, an UPDATE's SET), so that a text bound to it is taken as the
  // number it reads as; else 0.
  std::vector<uint8_t> number_places;
  std::vector<oacdef> binds;         // the descriptions of the binds
  std::vector<oacdef> defines;       // of the defines (placeholders included)
  bool executed = false;             // stepped since its last execute
  bool pending = false;              // a row was stepped to and not yet sent
  bool done = false;                 // the last row was seen
  bool vector_sent = false;          // the client holds the binds' directions (level 5)
  // The rest of its query, once another statement needed the session's
  // read of the file (standin_held_rows.h): fetched from here.
  std::unique_ptr<standin_held_rows> held;
  uint32_t rows = 0;                 // rows processed since the execute
  // The binds whose values the last I/O vector asked not to be sent: the
  // client leaves them out of the bind rows it sends with later executes,
  // until the statement is parsed again.
  std::vector<bool> not_sent;
  std::map<int, standin_v6col> v6binds;    // by SQLite parameter index
  std::map<int, standin_v6col> v6defines;  // by select-list position
};

struct standin_checks;

struct standin_data {
  sqlite3 *db = nullptr;
  standin_checks *checks = nullptr;  // of the values statements write (standin_checks.h)
  bool autocommit = false;
  std::map<int32_t, standin_cursor> cursors;
  std::unique_ptr<dbsim::Database> sim;         // made at the first block
  std::unique_ptr<dbsim::Session> sim_session;  // of the user logged on
  const std::string *opening = nullptr;         // the query of the block running
  // The binds of the block run last, used again by the next block with the
  // same placeholders, and the order of the block's binds among them.
  dbsim::Binds block_binds;
  std::vector<dbsim::Bind *> block_order;
  // What the answer to an all-in-one call of level 5 hands back, kept
  // until its reply has gone out: the output options, the describe
  // block's columns and their names.
  std::vector<uint32_t> v8out;
  std::vector<udsdef> v8uds;
  std::vector<std::string> v8names;
};

// Opens the session's connection to the database file: 0, or -1 with the
// reason in *why.
int standin_data_open(standin_session *s, const std::string &path, std::string *why);
// The session's queries left open, when no transaction is open, keep the
// rest of their rows in memory and let go of the session's read of the
// file; except's own query is left alone.
void standin_hold_open_queries(standin_session *s, const standin_cursor *except);
// Steps the cursor's query to its next row, from its statement or its
// held rows: SQLite's answer.
int standin_cursor_step(standin_cursor *c);

// Finalizes every cursor and closes the connection (an open transaction is
// rolled back).
void standin_data_close(standin_session *s);

// The session's simulated database on the session's own connection (see
// standin_sim.h), made when first asked for (a test registers its
// procedures there); null without a database connection or when it cannot
// be made.
dbsim::Database *standin_sim(standin_session *s);

// The calls the cursors answer, and their answer.
bool standin_cursor_handles(int fcn);
int32_t standin_cursor_answer(standin_session *s, ttcpeer_call *call);
// Runs a parsed cursor once for a call other than an execute (the execute
// under a branch): bind values are asked for, rows counted in the status.
// 0, or the call's failure recorded (1001 for no such cursor).
int32_t standin_execute_cursor(standin_session *s, ttcpeer_call *call, int32_t cursor);

// Records a failure of the call: its number and text (the server's text
// form), or SQLite's last failure on the session's connection. The number.
int32_t standin_fail(standin_session *s, ttcpeer_call *call, int number, const std::string &text);
int32_t standin_fail_sqlite(standin_session *s, ttcpeer_call *call);

// Copies a name into a buffer of room bytes (cut to it) and, when len is
// given, its length there: the name answers of the describe calls.
template <typename Len>
void standin_put_name(char *buf, int32_t room, Len *len, const std::string &text) {
  if (buf == nullptr || room <= 0) return;
  const size_t n = text.size() < static_cast<size_t>(room) ? text.size() : static_cast<size_t>(room);
  memcpy(buf, text.data(), n);
  if (len != nullptr) *len = static_cast<Len>(n);
}

// Takes a query's INTO list off its text: the text SQLite is given (the
// list and its keyword replaced by blanks, so that positions keep) and the
// names of the list, without their colons. A text without one is unchanged.
std::string standin_strip_into(const std::string &text, std::vector<std::string> *names);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_CURSORS_H
