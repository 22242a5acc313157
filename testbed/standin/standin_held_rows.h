// The rows of a query that a cursor left unfinished, kept in the server's
// memory so that the query no longer holds the session's read of the file.
//
// SQLite reads a file at one point in time for as long as any statement of
// the connection is unfinished: while a cursor's query is open, every new
// statement of the session would see the file as it was when that query
// began, not what other sessions have committed since. Before a new
// statement starts outside a transaction, the open queries' remaining rows
// are taken into memory (copies of SQLite's values) and their statements
// reset, which ends the read; the cursors fetch on from the copies, so a
// query still gives the rows of the point in time it began at.
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_HELD_ROWS_H
#define MORVEX_TESTBED_STANDIN_STANDIN_HELD_ROWS_H

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct sqlite3_stmt;
struct sqlite3_value;

struct standin_held_rows {
  std::vector<sqlite3_value *> current;          // the row the cursor is on
  std::deque<std::vector<sqlite3_value *>> rest;  // the rows after it, in order
  // SQLite's failure after the last row taken (0: the query ran to its end):
  // the fetch that reaches it fails with it, as the step would have.
  int failure = 0;
  std::string text;

  standin_held_rows() = default;
  standin_held_rows(const standin_held_rows &) = delete;
  standin_held_rows &operator=(const standin_held_rows &) = delete;
  ~standin_held_rows();
};

// Takes the row the statement is on and every row after it, then resets
// the statement (its read of the file ends).
std::unique_ptr<standin_held_rows> standin_hold_rows(sqlite3_stmt *st);

// Steps held rows as sqlite3_step would: SQLITE_ROW with the next row
// current, SQLITE_DONE at the end, or the failure met while taking them.
int standin_held_step(standin_held_rows *h);

// One value of the row a cursor is on: in its statement, or held.
struct standin_cell {
  sqlite3_stmt *stmt = nullptr;
  int column = 0;
  sqlite3_value *value = nullptr;  // held: used instead of the statement

  int type() const;
  const void *blob() const;
  const unsigned char *text() const;
  int bytes() const;  // after blob() or text(), of that form
  double real() const;
  int64_t integer() const;
};

// The cell of column k of the row of a statement, or of held rows when
// there are (a column beyond the held row reads as null).
standin_cell standin_cell_of(sqlite3_stmt *st, const standin_held_rows *held, int k);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_HELD_ROWS_H
