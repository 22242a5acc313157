// What the stand-in server checks of the values a statement writes, as a
// database checks a value against its column's type: SQLite itself keeps
// text in a NUMBER column and any length of text in a VARCHAR2(n) one.
//
// A client's statement that writes a table (its INSERT or UPDATE, as the
// connection's authorizer reports it while the statement is prepared) gets
// the table guarded first: temporary triggers of the session's connection,
// made from the columns' declared types, that check each value stored or
// changed and fail the statement (SQLite undoes what it did) with
//   1722 "invalid number" for text in a column declared NUMBER, INT...,
//        DEC... or REAL (the types the stand-in describes as numbers);
//   1401 for text longer than a column declared VARCHAR2(n), VARCHAR(n),
//        CHAR(n), NVARCHAR2(n) or NCHAR(n) takes, naming the column, the
//        value's length and the column's (in bytes, or in characters for a
//        length declared "n CHAR");
// and text stored in a column declared RAW or LONG RAW becomes the bytes
// its hexadecimal digits give (either case; an odd count reads as if a '0'
// led it), as the client converts character data to binary: text with
// another character fails the statement with 1465. An empty text stored in
// a character column (VARCHAR2, CHAR, NVARCHAR2, NCHAR, LONG, with a length
// or without) and an empty binary value become a null, as the client's
// types have it: a NOT NULL column refuses them with 1400. (A table without
// rowids keeps such values as they are.)
// The triggers are the connection's own (nothing is written to the file,
// which other programs keep reading as before) and are made again when a
// table's columns have changed. Rows written before are not checked.
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_CHECKS_H
#define MORVEX_TESTBED_STANDIN_STANDIN_CHECKS_H

#include <string>
#include <utility>
#include <vector>

struct sqlite3;

// The checks of one connection.
struct standin_checks;

// Registers the check function on the connection: the checks, or null
// when it cannot be registered (nothing is checked then).
standin_checks *standin_checks_open(sqlite3 *db);
void standin_checks_close(standin_checks *k);

// Before a client's statement is prepared: no table is noted.
void standin_checks_begin(standin_checks *k);
// The authorizer's report of a table of database `schema` that the
// statement being prepared writes.
void standin_checks_written(standin_checks *k, const char *schema, const char *table);
// After the statement is prepared: every table noted has its triggers, as
// its columns now are (a table that cannot get them is left unchecked).
void standin_checks_guard(standin_checks *k);
// The columns of a table (named in any case) that a guard has seen, in the
// table's order: each name in upper case and whether the column holds
// numbers. False when no guard has seen the table.
bool standin_checks_number_columns(const standin_checks *k, const std::string &table,
                                   std::vector<std::pair<std::string, bool>> *out);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_CHECKS_H
