// Internal to the calendars: the calendar of a handle, and the date context
// each conversion runs its date arithmetic in.
//
// A service that does date arithmetic saves a jump point, makes a date
// context under the caller's handle with lxecerr as its error callback, and
// passes the context to a worker; a date error jumps back to the saved point
// and becomes status 88. The service's frame holds nothing with a
// destructor, and the worker writes its outputs only once it has them.
#ifndef MORVEX_NLS_CALENDAR_DATES_H
#define MORVEX_NLS_CALENDAR_DATES_H

#include <setjmp.h>

#include "nls/calendars/calendars.h"

// The handle's calendar, null for a number outside the table or an empty
// slot.
inline const lxecdef* lxe_calendar(const lxhnd* h) {
  return h->lxhndcdx < LXE_CALENDARS ? lxetbn[h->lxhndcdx] : nullptr;
}

// 1 for the tabular lunar calendars.
inline bool lxe_lunar(const lxecdef* cal) { return cal->lxecdcnv == lxecg2l; }

// The cycle-year entry numbered n (1..30), or null.
inline const lxecyc* lxe_cycle_year(const lxecdef* cal, int32_t n) {
  if (!cal->lxecdcyt) return nullptr;
  for (int i = 0; i < cal->lxecdcyc; ++i) {
    if (cal->lxecdcyt[i].lxecycyr == n) return &cal->lxecdcyt[i];
  }
  return nullptr;
}

// The month entry numbered n, or null.
inline const lxemon* lxe_month(const lxecdef* cal, int32_t n) {
  for (int i = 0; i < cal->lxecdnmo; ++i) {
    if (cal->lxecdmon[i].lxemonnum == n) return &cal->lxecdmon[i];
  }
  return nullptr;
}

// Opens the date context of a service; the jump point must already be saved.
inline void lxe_date_context(ldxx* dctx, const lxhnd* h, jmp_buf* jump) {
  ldxini(dctx, h, lxecerr, jump);
}

// A conversion worker of one direction; era is the era in or out.
typedef int (*lxestep)(ldxx* dctx, const lxecdef* cal, ldxg* out, const ldxg* in, int32_t* era,
                       lxglo* ctx);

// The common frame of the calendar conversions: checks the handle's calendar
// and the direction, saves the jump point and runs the worker of the
// direction under a date context.
int lxe_guarded_convert(const lxhnd* h, ldxg* out, const ldxg* in, int direction, int32_t* era,
                        lxglo* ctx, lxestep to_calendar, lxestep to_gregorian);

#endif  // MORVEX_NLS_CALENDAR_DATES_H
