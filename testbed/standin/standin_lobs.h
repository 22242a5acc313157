// The stand-in server's LOBs: the LOB and file calls (function code 96)
// against the LOBs their locators name (bytes 10 to 19 hold the LOB id).
//
// A LOB column (declared BLOB, CLOB or NCLOB) is described as a LOB:
// type 113, or 112 of character set form 1 (CLOB) or 2 (NCLOB). A define
// of that type takes a locator (86 bytes) with an id of the session's own
// naming the column's value in its row; the LOB calls read that value and
// write it back into the row, in the session's transaction, so that a
// commit keeps it and a new statement sees it. A null column gives a null
// locator. The row is known by its rowid: a query with LOB columns selects
// the rowid of each of their tables as well, as trailing items of its own
// that the client never sees (standin_items). A query whose rows cannot be
// told so (a compound select, DISTINCT, GROUP BY, a view, a join of aliased
// tables) hands out locators of a copy of the value, which read the value
// and keep their writes to themselves. A session keeps the locators of its
// last 4096 column values; a call on an older one fails (22275). A locator
// the session did not hand out (the tests make their own) names a LOB the
// session keeps in memory; one that no call wrote is empty.
//
// Reads send the data after the call as message 14 in the protocol's
// byte-string form (the long form, in chunks, for more than 252 bytes);
// writes read the client's message 14 the same way. Offsets and amounts
// count characters of the locator's width (bytes 8-9, 0 taken as 1) for a
// CLOB, bytes for a BLOB: the locators of columns count bytes (width 0), so
// amounts of text beyond ASCII count its UTF-8 bytes. A read of amount 0
// sends the LOB's rest and answers the amount 0. Copy and append take
// another LOB's bytes. The chunk size is the switch --lob-chunk.
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_LOBS_H
#define MORVEX_TESTBED_STANDIN_STANDIN_LOBS_H

#include <stdint.h>

#include <string>

#include "standin/standin.h"

struct standin_held_rows;

struct sqlite3;
struct sqlite3_stmt;

int32_t standin_lob_answer(standin_session *s, ttcpeer_call *call);

// Whether a define's type takes a locator (112 character, 113 binary).
bool standin_lob_type(uint8_t type);
// The description of a column declared decl (upper case) when it is a LOB
// column: true with its type, length and form set.
bool standin_lob_describe(const std::string &decl, oacdef *o);
// The select-list items of a statement the client sees: its columns
// without the rowids selected for its LOB columns.
int standin_items(sqlite3_stmt *st);
// A query just prepared from text: when it has LOB columns whose rowids it
// can select, *st is replaced by the query that selects them too.
void standin_lob_rowids(sqlite3 *db, const std::string &text, sqlite3_stmt **st);
// The locator of the current row's column (from 0) for a define of type
// 112 or 113: *bytes (empty with *null for a null column). 0, or 932 when
// the column is no LOB of the define's kind.
int32_t standin_lob_locator(standin_session *s, sqlite3_stmt *st, const standin_held_rows *held, int column,
                            uint8_t type, std::string *bytes,
                            bool *null);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_LOBS_H
