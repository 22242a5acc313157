// The database date: a calendar day from 1 January -4712 to 31 December 9999
// with a time of day to the second, in three forms (the 7-byte stored form,
// the internal record and the day-number form), with conversions, checks,
// day and month arithmetic, ISO weeks, days of the week, time-zone shifts
// over a fixed table and the current date.
//
// Every service takes the caller's date context `ldxx` first. Faults are
// never returned: they call the context's error callback through ldxerr,
// and the callback must not return (it leaves by a long jump or ends the
// process). Should it return anyway, the process is aborted rather than
// letting a service go on with a result it could not compute. Nothing here
// allocates memory or keeps state outside the caller's context.
//
// Calendar rules shared by every routine: a year is a leap year when it is
// divisible by 4, except year -4712 and, after 1582, a year divisible by 100
// but not by 400. Day 1 is 1 January -4712; the day after 4 October 1582 is
// 15 October 1582 (day 2 299 161). The arithmetic has a year 0 between -1
// and 1 (day 1 721 058 is 1 January 0), which checks reject.
#ifndef MORVEX_DATATYPES_DATE_TYPE_H
#define MORVEX_DATATYPES_DATE_TYPE_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/numbers/number_format.h"
#include "nls/handles/language_handles.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Time of day.
typedef struct ldxim {
  uint8_t ldximhh;  // hour 0..23
  uint8_t ldximmm;  // minute 0..59
  uint8_t ldximss;  // second 0..59
} ldxim;

// The internal date record; the call interface's public date record has the
// same layout and is passed to these routines as is.
typedef struct ldxg {
  int16_t ldxgye;  // year; negative years lie before year 1
  uint8_t ldxgmo;  // month 1..12
  uint8_t ldxgda;  // day 1..31
  ldxim ldxgtim;   // time of day
} ldxg;

// The day-number form; also the (days, seconds) pair of an interval.
typedef struct ldxj {
  int32_t ldxjul;   // day number, 1 = 1 January -4712 (an interval: days)
  int32_t ldxjtim;  // seconds since midnight (an interval: seconds)
} ldxj;

// The 7-byte stored form, as dates travel to and from the server:
// century + 100, year of the century + 100, month, day, hour + 1,
// minute + 1, second + 1 (negative years: 100 - (-year) / 100 and
// 100 - (-year) mod 100).
enum { LDX_STORED_SIZE = 7 };
typedef uint8_t ldx_t[LDX_STORED_SIZE];

typedef struct ldxx ldxx;

// The error callback: called with the context and an error number; it must
// not return.
typedef void (*ldxerrf)(ldxx* ctx, int32_t number);

// Size of the compiled default date format held in the context.
enum { LDX_COMPILED_FORMAT_SIZE = 48 };

// The date context: one per user of the date services, owned by the caller.
struct ldxx {
  uint8_t ldxxjus;                           // fill-mode state while a format is compiled
  int ldxxpos;                               // spare
  lx_langid ldxxenv;                         // language handle whose names, formats, calendar are used
  ldxerrf ldxxerr;                           // error callback
  void* ldxxecx;                             // the callback owner's pointer (e.g. its jump buffer)
  uint8_t ldxxlxdf[LDX_COMPILED_FORMAT_SIZE];// compiled default date format of the language
  lxglo ldxxglo;                             // the context's own globalization call context
  int ldxxfx;                                // exact-format switch while text is parsed
  ldxg ldxxfxd;                              // fixed current date, used when its year is not 0
  lxglo* ldxxgptr;                           // globalization call context in use (&ldxxglo)
  uint8_t ldxxpad[4];                        // reserved
  void** ldxxmlx;                            // object table while the layer is open, else null
};

// Error numbers given to the callback.
enum {
  LDXE_NLS = 600,         // globalization object table or language item not available
  LDXE_CLOCK = 1803,      // clock not readable
  LDXE_RANGE = 1841,      // year out of range after arithmetic
  LDXE_MONTH = 1843,      // month not 1 to 12
  LDXE_WEEKDAY = 1846,    // day of the week not 1 to 7 or not a day name
  LDXE_DAYOFYEAR = 1848,  // day of year 366 in a common year (or outside 1..366)
  LDXE_DAYNUMBER = 1854,  // day number 0 or below
  LDXE_ZONE = 1857,       // time-zone name not in the table
};

// ldxchk kinds and fault bits.
enum {
  LDXCHK_INTERNAL = 0,  // an ldxg
  LDXCHK_JULIAN = 1,    // an ldxj
  LDXCHK_STORED = 2,    // a 7-byte stored date
};
enum {
  LDXCHK_DAY = 0x01,       // day 32 or more or beyond the month (day number too high)
  LDXCHK_DAY0 = 0x03,      // day 0 (day number 0 or below)
  LDXCHK_MONTH = 0x04,     // month above 12
  LDXCHK_MONTH0 = 0x0C,    // month 0
  LDXCHK_YEARHI = 0x10,    // year above 9999
  LDXCHK_YEARLO = 0x30,    // year below -4712
  LDXCHK_HOUR = 0x40,      // hour 24 or more (stored: hour byte above 24)
  LDXCHK_HOUR0 = 0xC0,     // stored hour byte 0
  LDXCHK_MINUTE = 0x100,   // minute 60 or more (stored: byte above 60)
  LDXCHK_MINUTE0 = 0x300,  // stored minute byte 0
  LDXCHK_SECOND = 0x400,   // second 60 or more (stored: byte above 60; day
                           // number form: seconds outside 0..86 399)
  LDXCHK_SECOND0 = 0xC00,  // stored second byte 0
  LDXCHK_GAP = 0x1000,     // a day from 5 to 14 October 1582
  LDXCHK_YEAR0 = 0x2000,   // year 0
  LDXCHK_KIND = 0x8000,    // unknown kind
};

// Limits of the date.
enum {
  LDX_MIN_YEAR = -4712,
  LDX_MAX_YEAR = 9999,
  LDX_MAX_DAY = 5373484,   // 31 December 9999
  LDX_GREGORIAN_DAY = 2299161,  // 15 October 1582
  LDX_SUNDAY_DAY = 2445029,     // a Sunday
  LDX_SECONDS_PER_DAY = 86400,
};

// One entry of the time-zone table.
typedef struct ldxtze {
  char ldxtznam[4];  // 3-letter lower-case name and its NUL
  int32_t ldxtzoff;  // offset from Greenwich in minutes
} ldxtze;

// The time-zone table: 18 entries, then an all-zero entry.
enum { LDX_ZONES = 18 };
extern const ldxtze ldxtzn[LDX_ZONES + 1];
// Days of a common year before each month (index 1..12), 365 at index 13;
// index 0 is never read.
extern const int32_t ldxdom[14];

// Context.
int32_t ldxbegin(ldxx* ctx, lx_langid langid, ldxerrf callback, void* cbctx);
int32_t ldxini(ldxx* ctx, lx_langid langid, ldxerrf callback, void* cbctx);
int ldxlxi(ldxx* ctx);
void ldxlxt(ldxx* ctx, int opened);
// Closes the layer when the context opened it on its own area, then calls
// the callback; never returns.
void ldxerr(ldxx* ctx, int32_t number) __attribute__((noreturn));

// Conversions and checks.
void ldxeti(ldxx* ctx, const uint8_t* stored, ldxg* date);
void ldxite(ldxx* ctx, const ldxg* date, uint8_t* stored);
void ldxdtd(ldxx* ctx, const ldxg* date, ldxj* jdate);
void ldxdfd(ldxx* ctx, const ldxj* jdate, ldxg* date);
int32_t ldxctj(ldxx* ctx, int32_t year, int32_t month, int32_t day);
void ldxjtc(ldxx* ctx, int32_t daynumber, ldxg* date, int32_t* month, int32_t* day);
void ldxdyc(ldxx* ctx, int32_t year, int32_t dayofyear, int32_t* month, int32_t* day);
uint32_t ldxchk(ldxx* ctx, const void* record, int kind);
int ldxcmp(const ldxg* a, const ldxg* b);
// 1 when the year is a leap year under the rules above.
int ldx_leap_year(int32_t year);
// Days of the month of that year (29 for February of a leap year); 0 for a
// month outside 1..12.
int32_t ldx_month_days(int32_t year, int32_t month);

// Arithmetic.
void ldxads(ldxx* ctx, ldxg* out, const ldxg* in, const ldxj* interval);
void ldxadm(ldxx* ctx, ldxg* out, const ldxg* in, int32_t months);
void ldxldd(ldxx* ctx, ldxg* out, const ldxg* in);
void ldxnxd(ldxx* ctx, ldxg* out, const ldxg* in, int32_t weekday);
int32_t ldxdow(ldxx* ctx, int32_t daynumber);
int32_t ldxdyn(ldxx* ctx, const void* value, size_t length, int kind);
int32_t ldxisw(ldxx* ctx, const ldxg* date);
int32_t ldxisy(ldxx* ctx, const ldxg* date);
void ldxatz(ldxx* ctx, ldxg* out, int32_t outzone, const ldxg* in, int32_t inzone);
int32_t ldxgtz(ldxx* ctx, const char* name, size_t length);
void ldxftd(ldxx* ctx, const lnxnum_t* number, size_t length, ldxj* interval);
void sldxgd(ldxx* ctx, ldxg* date, int32_t* milliseconds);

// ldxdyn kinds.
enum { LDXDYN_NAME = 0, LDXDYN_NUMBER = 1 };

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_DATATYPES_DATE_TYPE_H
