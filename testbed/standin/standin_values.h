// How the stand-in server keeps the values a client gives it in SQLite,
// and gives them back, so that a value comes back as it went in.
//
// Numbers. SQLite's own numbers are 64-bit integers and doubles; the
// client's numbers carry up to 40 decimal digits. A number is kept as
//   - an SQLite integer when it is a whole number within 64 bits;
//   - an SQLite real when the double nearest to it prints back (at the
//     fewest digits, 15 to 17, that read back as that double) as the very
//     same number: every number of up to 15 significant digits;
//   - otherwise exactly: a blob of the tag STANDIN_NUMBER_TAG followed by
//     the number's own bytes in their canonical form.
// The client's number format compares byte by byte as the numbers compare,
// so exact numbers are equal, and order, as their values do among
// themselves; a bound number is kept the same way, so a WHERE comparing a
// column with a bound value finds it. An exact number never equals an
// SQLite number (it has more digits than a double holds). What SQLite
// itself cannot do with a blob stays undone: it orders every blob after
// every number, and its arithmetic reads a blob as 0. Values written
// before exact numbers existed are SQLite numbers and read as before.
//
// Dates are kept as text "YYYY-MM-DD HH:MM:SS"; a date before the Christian
// era has a '-' before its year ("-0044-03-15 00:00:00", 44 BC), readable
// as it stands. Such dates order before every date of the era, and within
// one year by their days; years before the era order among themselves by
// their digits, not their age (SQLite compares the text).
//
// Binary values (RAW, LONG RAW) are blobs; a character define of one gets
// its bytes as upper-case hexadecimal digits (an exact number's blob gives
// a character or number define the number).
#ifndef MORVEX_TESTBED_STANDIN_STANDIN_VALUES_H
#define MORVEX_TESTBED_STANDIN_STANDIN_VALUES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct sqlite3_stmt;

// The bytes an exact number's blob starts with.
#define STANDIN_NUMBER_TAG "\x00NUM"
#define STANDIN_NUMBER_TAG_LEN 4

// Binds the number whose text (as the number conversions print it) is
// given as SQLite parameter i in the form above: SQLite's result code.
int standin_bind_number(sqlite3_stmt *st, int i, const std::string &text);

// The text of a double: the fewest digits, 15 to 17, that read back as it.
std::string standin_real_text(double d);

// Whether a blob is an exact number; its number bytes into *number.
bool standin_exact_number(const void *blob, size_t n, std::string *number);

// Upper-case hexadecimal text of bytes, two digits a byte, and bytes of
// hexadecimal text (either case; an odd count reads as if a '0' came
// first; false when a character is no hexadecimal digit): the client's
// own conversions between binary and character values.
std::string standin_hex(const std::string &bytes);
bool standin_unhex(const std::string &text, std::string *bytes);

#endif  // MORVEX_TESTBED_STANDIN_STANDIN_VALUES_H
