// Internal to date parsing: the state of one pass over a text and the steps
// that read one format item (date_parse_items.cpp) and put the fields
// together into a date (date_parse.cpp).
//
// Steps return 0 or the error number of what went wrong; the pass decides
// whether that error is raised, returned, or leads to a lenient retry.
#ifndef MORVEX_DATATYPES_DATE_PARSE_H
#define MORVEX_DATATYPES_DATE_PARSE_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/dates/date_format.h"
#include "datatypes/dates/date_format_internal.h"

// How a year element's value becomes a year.
enum ldxpyk : uint8_t {
  LDXPY_FULL,    // the value is the year
  LDXPY_LAST1,   // Y: the reference year's last digit replaced
  LDXPY_LAST2,   // YY
  LDXPY_LAST3,   // YYY
  LDXPY_ROUND,   // RR (and RRRR below 100): the year nearest the reference year
};

// A field not read.
constexpr int32_t LDXP_UNSET = INT32_MIN;

// One pass over a text.
struct ldxps {
  ldxx* ctx;
  const lxhnd* h;
  lxglo* glo;
  ldxfab ab;
  const ldxg* reference;  // the caller's reference date, null for today
  uint32_t mode;          // LDXS_* bits

  // The input: the whole text, and the part not yet read.
  const uint8_t* text;
  size_t length;
  const uint8_t* at;
  const uint8_t* end;

  // Fields read; LDXP_UNSET, or 0 for those that start at 0.
  int32_t year;      // the value of the year element
  ldxpyk year_kind;
  int32_t month, day, day_of_year, weekday, julian, era;
  int32_t hour, minute, second, seconds_of_day, meridian;
  int32_t bc;        // 1 when BC was read
  bool era_read;

  // Working state.
  bool month_retry;  // lenient: a month element may still be tried as another one
  bool adjacent;     // the last item was an element and nothing was consumed since
  uint8_t last_code; // the last element read
  uint32_t skipped;  // blanks skipped before the current item

  // The reference year, month and era in the language's calendar.
  bool have_reference;
  int32_t ref_year, ref_month, ref_era;
};

// Bytes of the character at p: one, or a shift-state set's double-byte run
// with its shift bytes, or a multi-byte character; at least 1, never past
// the end.
uint32_t ldxp_char_len(const ldxps& s, const uint8_t* p);

// Reads the input for the format item at *format, advancing the format and
// the input; returns 0 or an error number.
int32_t ldxpv(ldxps& s, const uint8_t** format);
// Reads one element's value into the pass's fields.
int32_t ldxpvan(ldxps& s, uint8_t code, uint8_t modifier);
// A month element read again as another month element (lenient passes).
int32_t ldxpvmfr(ldxps& s, uint8_t as_code);
// Whether the rest of a format may be missing from the input (lenient).
bool ldxstdotf(const uint8_t* format);
// The reference date's year, month and era in the language's calendar.
int32_t ldxstdref(ldxps& s);
// A lenient pass again with the first element of codes `from` replaced by
// `to`; -1 when the format has none.
int32_t ldxstdyfr(ldxps& s, const uint8_t* format, const uint8_t* from, const uint8_t* to,
                  size_t count, ldxg* date, uint32_t* defaulted);

#endif  // MORVEX_DATATYPES_DATE_PARSE_H
