// Calendars and eras. A language handle's calendar number (lxhndcdx) selects
// the Gregorian calendar (0) or one of six compiled-in calendars: Japanese
// Imperial, ROC Official and Thai Buddha (era calendars), Persian (solar,
// placed by Gregorian month boundaries) and Arabic and English Hijrah
// (tabular lunar, a 30-year cycle). These services turn a Gregorian date
// into a date of the handle's calendar and back, give month lengths and
// leap years, add months in the lunar calendars, and deliver or recognise
// the calendar's names.
//
// Eras and month-length deviations can be extended by a calendar file under
// the installation home (TUMBIX_HOME, or the installed home when it is
// unset): "xcommon/nls/lxecal", the calendar's short name and ".nlb".
// Little-endian; offset 0 the magic 12345678 (4 bytes), 4 the era count E
// (2), 6 the deviation count D (2), then E era records of 108 bytes and D
// deviation records of 12 bytes. A file that is missing, short, or carries a
// wrong magic contributes nothing; an era record whose texts are not
// terminated within their fields is not used.
//
// Results are 1 (success) or 0 with a status in the call context's
// lxgloerr (LXEC_*); nothing is pushed on an error stack. Date arithmetic
// runs in a date context of its own under the caller's handle, and any date
// error there becomes status 88.
#ifndef MORVEX_NLS_CALENDARS_H
#define MORVEX_NLS_CALENDARS_H

#include <stddef.h>
#include <stdint.h>

#include "datatypes/dates/date_type.h"
#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"
#include "nls/boot/nls_loader.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses left in lxgloerr.
enum {
  LXEC_CURSOR_END = 14,  // a matched text runs past the cursor's end
  LXEC_EMPTY_SLOT = 80,  // the calendar slot is empty
  LXEC_GREGORIAN = 81,   // a converter was called for the Gregorian calendar
  LXEC_NOT_FOUND = 82,   // month, day or cycle year not found in the tables
  LXEC_NO_START = 83,    // empty Gregorian start text
  LXEC_NO_CYCLE = 84,    // no cycle year holds the day
  LXEC_OUTSIDE = 85,     // the date lies outside the era (or no era holds it)
  LXEC_YEAR_TEXT = 86,   // the year's text is empty or longer than 5 characters
  LXEC_DIRECTION = 87,   // direction other than 0 or 1
  LXEC_DATE = 88,        // the date arithmetic failed
  LXEC_NO_ERA = 89,      // era index not found
};

// Conversion directions.
enum { LXEC_TO_CALENDAR = 0, LXEC_TO_GREGORIAN = 1 };

// Sizes of the era texts in a calendar file, NUL included.
enum {
  LXE_ERA_NAME_SIZE = 31,
  LXE_ERA_ABBR_SIZE = 16,
  LXE_ERA_RECORD = 108,
  LXE_DEV_RECORD = 12,
  LXE_FILE_HEADER = 8,
  LXE_FILE_MAGIC = 12345678,
};

// An era: its texts (NUL-terminated within their fields), their lengths and
// its first and last Julian day (last 0: still running).
typedef struct lxeera {
  char lxeeranam[LXE_ERA_NAME_SIZE];  // full name
  char lxeeraabb[LXE_ERA_ABBR_SIZE];  // abbreviation
  char lxeerat3[LXE_ERA_NAME_SIZE];   // third text (empty in built-in eras)
  char lxeerat4[LXE_ERA_ABBR_SIZE];   // fourth text (empty in built-in eras)
  uint8_t lxeeranml;                  // lengths, NUL not counted
  uint8_t lxeeraabl;
  uint8_t lxeerat3l;
  uint8_t lxeerat4l;
  int32_t lxeerafst;  // first Julian day
  int32_t lxeeralst;  // last Julian day; 0 = still running
} lxeera;

// A year of the lunar cycle.
typedef struct lxecyc {
  uint16_t lxecycyr;   // year within the cycle, 1..30
  uint16_t lxecycfst;  // its first day within the cycle
  uint16_t lxecyclst;  // its last day within the cycle
  uint16_t lxecyclp;   // 1 for a leap year
} lxecyc;

// A month of a calendar.
typedef struct lxemon {
  int32_t lxemonnum;        // month number 1..12
  const char* lxemonfnm;    // full name, in the calendar's character set
  const char* lxemonsnm;    // short name
  uint8_t lxemonfnl;        // full-name length
  uint8_t lxemonsnl;        // short-name length
  uint16_t lxemonfdy;       // first day of the year
  int32_t lxemonldy;        // last day of the year
  const char* lxemongst;    // Gregorian start as "MON-DD" (empty: not placed so)
  const char* lxemongen;    // Gregorian end as "MON-DD"
  int32_t lxemonext;        // extra days in a leap year
} lxemon;

// A month-length deviation of a lunar calendar.
typedef struct lxedev {
  int32_t lxedevjul;  // Julian day
  int32_t lxedevwrd;  // a second word, not used here
  int16_t lxedevadj;  // adjustment
} lxedev;

// A calendar's converter: direction 0 Gregorian to calendar, 1 back.
typedef int (*lxeconv)(const lxhnd* h, ldxg* out, const ldxg* in, int direction, int32_t* era,
                       lxglo* ctx);

// A calendar definition.
typedef struct lxecdef {
  const char* lxecdnam;     // full name
  const char* lxecdsht;     // short name (selects the calendar file)
  uint16_t lxecdcsi;        // character-set id of the calendar's texts
  const char* lxecddsc;     // description
  const char* lxecdfmt;     // default date format
  uint32_t lxecdrsv;        // reserved, 0
  uint8_t lxecdner;         // number of built-in eras
  uint8_t lxecdcyc;         // length of the year cycle (0 for solar calendars)
  uint8_t lxecdnmo;         // number of months
  uint8_t lxecdrs2;         // reserved
  uint16_t lxecdndv;        // number of built-in deviations
  const lxeera* lxecdera;   // era table
  const lxecyc* lxecdcyt;   // cycle-year table
  const lxemon* lxecdmon;   // month table
  const lxedev* lxecddev;   // deviation table
  lxeconv lxecdcnv;         // converter, null for the Gregorian calendar
} lxecdef;

// The calendar table, indexed by calendar number; the last slot is null.
enum { LXE_CALENDARS = 7 };
extern const lxecdef* const lxetbn[LXE_CALENDARS + 1];
extern const lxecdef lxetnul, lxeji, lxeco, lxetb, lxepg, lxeah, lxeeh;

// An information request of lxeifnd.
typedef struct lxeinf {
  uint16_t lxeinflen;  // in: buffer size or text length at the cursor; out: text length
  lxglo* lxeinfctx;    // call context; its status receives errors
  union {
    int32_t lxeinfnum;  // a month number or an era index
    lxstp* lxeinfcur;   // a cursor over the text to recognise
  } lxeinfarg;
  union {
    uint8_t* lxeinfbuf;  // the output buffer of a text
    int32_t lxeinfval;   // out: a number
  } lxeinfres;
} lxeinf;

// Information items of lxeifnd.
enum {
  LXEI_NAME = 0,          // calendar full name
  LXEI_DESCRIPTION = 1,   // description
  LXEI_FORMAT = 2,        // default date format
  LXEI_MONTH_SHORT = 3,   // short name of month n
  LXEI_MONTH_FULL = 4,    // full name of month n
  LXEI_FIND_MONTH_SHORT = 5,
  LXEI_FIND_MONTH_FULL = 6,
  LXEI_ERA_ABBR = 7,
  LXEI_ERA_NAME = 8,
  LXEI_ERA_FIRST = 9,     // also 15
  LXEI_ERA_LAST = 10,     // also 16
  LXEI_FIND_ERA_ABBR = 11,
  LXEI_FIND_ERA_NAME = 12,
  LXEI_ERA_TEXT4 = 13,
  LXEI_ERA_TEXT3 = 14,
  LXEI_ERA_FIRST2 = 15,
  LXEI_ERA_LAST2 = 16,
  LXEI_FIND_ERA_TEXT4 = 17,
  LXEI_FIND_ERA_TEXT3 = 18,
};

// Calendar number of a calendar name ("GREGORIAN" gives 0); not found: 0
// with *notfound = 1.
int32_t lxedget(const char* name, size_t length, int* notfound);
// Gregorian to the handle's calendar and back; era: out for lxeg2u, the
// input's era for lxeu2g.
int lxeg2u(const lxhnd* h, ldxg* out, const ldxg* in, int32_t* era, lxglo* ctx);
int lxeu2g(const lxhnd* h, ldxg* out, const ldxg* in, int32_t* era, lxglo* ctx);
// The converters of the era, Persian and lunar calendars.
int lxecg2i(const lxhnd* h, ldxg* out, const ldxg* in, int direction, int32_t* era, lxglo* ctx);
int lxecg2e(const lxhnd* h, ldxg* out, const ldxg* in, int direction, int32_t* era, lxglo* ctx);
int lxecg2l(const lxhnd* h, ldxg* out, const ldxg* in, int direction, int32_t* era, lxglo* ctx);
// The tabular lunar month, day and (when asked) year of a Julian day.
int lxecj2l(const lxecdef* cal, int32_t julian, int32_t shift, int32_t* month, int32_t* day,
            int32_t* year, lxglo* ctx);
// Era and deviation `index` of a calendar, built-in ones first, then those
// of its calendar file: 1, or 0.
int lxegera(const lxecdef* cal, int32_t index, lxeera* era);
int lxegdev(const lxecdef* cal, int32_t index, lxedev* dev);
// 1 when the date's year is a leap year of the handle's calendar.
int lxeisl(const lxhnd* h, const ldxg* date, lxglo* ctx);
// Days of the date's month in the handle's calendar; 0 on failure.
int32_t lxeldm(const lxhnd* h, const ldxg* date, lxglo* ctx);
// out := last day of in's month in the handle's calendar; 0 for Gregorian.
int lxeldd(const lxhnd* h, ldxg* out, const ldxg* in, lxglo* ctx);
// out := in plus months in a lunar calendar; 0 when the calendar is not lunar.
int lxeadm(const lxhnd* h, ldxg* out, const ldxg* in, int32_t months, lxglo* ctx);
// Calendar information items: 1, or 0.
int lxeifnd(const lxhnd* h, lxeinf* request, int item);
// Opens the calendar file of a short name: mode "r" reads, any other mode
// writes (created, truncated, 0644). Null when the home is not set, the path
// is too long or the open fails. Closed with slxcfct.
slxcfh* slxefot(const char* shortname, const char* mode, const char* suffix);
// The error callback of the calendars' date contexts: jumps back to the
// point saved in the context (its ldxxecx is a jmp_buf) with the status.
void lxecerr(ldxx* dctx, int32_t status) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_CALENDARS_H
