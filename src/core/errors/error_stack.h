// The lightweight error stack: the error channel shared by the core
// sub-libraries and the formatter. A failing operation pushes an entry that
// names its facility and product and carries either a copy of an
// operating-system error record or a message number with a typed argument
// list. Callers read entries back by position (1 = the calling thread's
// newest), mark them, open bases and discard what was pushed beneath them.
// Every entry belongs to the thread that pushed it; every operation sees only
// the calling thread's entries.
//
// Two builds share these calls: a stack made by lwemist guards itself with
// plain flag words (one owner id for every caller); one made by lwemistt
// guards itself with POSIX mutexes and keeps each thread's entries apart.
#ifndef MORVEX_CORE_ERROR_STACK_H
#define MORVEX_CORE_ERROR_STACK_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "core/threads/thread_services.h"
#include "core/errors/typed_args.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lwempictx lwemictx;  // handle
typedef struct lwempstk lwemstk;    // stack record
typedef struct lwempfa lwemfa;      // facility record
typedef struct lwement lwement;     // one entry

// Kind of an entry.
typedef enum lwemet {
  LWEMETS = 1,  // operating-system error record
  LWEMETF = 2,  // facility message
  LWEMETU = 3   // never stored: the answer for a missing entry
} lwemet;

// Severity of a facility message.
typedef enum lwemsv {
  LWEMSVFTL = 1,
  LWEMSVSGN = 2,
  LWEMSVRCD = 3,
  LWEMSVPST = 4,
  LWEMSVNOP = 5
} lwemsv;

// Language of the stack of the process meta context.
#define LWEM_DEFAULT_LANGUAGE "AMERICAN_AMERICA.US7ASCII"

// Life cycle and facilities.

// A stack with the single-threaded guards; null when out of memory.
lwemictx *lwemist(const char *lname);
// A stack with the threaded guards (POSIX mutexes, per-thread owners).
lwemictx *lwemistt(const char *lname);
int32_t lwemdst(lwemictx *hdl);
lwemfa *lwemfaa(lwemictx *hdl, void *parent, const char *product,
                const char *facility, int32_t interr, int32_t fatal);
int32_t lwemfaf(lwemictx *hdl, lwemfa *fac);
int32_t lwemgie(lwemictx *hdl, lwemfa *fac);
int32_t lwemgfe(lwemictx *hdl, lwemfa *fac);

// Pushing: 0 pushed, -1 not pushed. The arguments are the pairs of a typed
// argument list: (type code, value...) ended by type code 0.
int32_t lwemrec(lwemictx *hdl, lwemfa *fac, int32_t msgno, const slerc *ose,
                int32_t icode, int32_t sev, ...);
int32_t lwemrev(lwemictx *hdl, lwemfa *fac, int32_t msgno, const slerc *ose,
                int32_t icode, int32_t sev, va_list ap);
int32_t lwemade(lwemictx *hdl, lwemfa *fac, int32_t msgno, const slerc *ose,
                int32_t icode, int32_t sev, lwsfdsc *args);
int32_t lwemadp(lwemictx *hdl, lwement *ent, int32_t icode, lwsfdsc *args);

// Reading; n is a position counted from the calling thread's newest entry.
uint32_t lwemged(lwemictx *hdl);
lwement *lwemgne(lwemictx *hdl, uint32_t n, uint32_t *depth);
int32_t lwemvep(lwemictx *hdl, uint32_t n);
int32_t lwemget(lwemictx *hdl, uint32_t n);
int32_t lwemgec(lwemictx *hdl, uint32_t n);
int32_t lwemgsv(lwemictx *hdl, uint32_t n);
slerc *lwemgse(lwemictx *hdl, uint32_t n);
lwsfdsc *lwemgep(lwemictx *hdl, uint32_t n);
lwsfdsc *lwemgpa(lwemictx *hdl, lwement *ent);
lwsfty lwemgnp(lwemictx *hdl, uint32_t n, uint32_t k, void **valp);
int32_t lwemgia(lwemictx *hdl, uint32_t n);
int32_t lwemgef(lwemictx *hdl, uint32_t n, char *buf, int32_t size);
int32_t lwemgpd(lwemictx *hdl, uint32_t n, char *buf, int32_t size);

// Marks, bases and discarding.
void lwemnmk(lwemictx *hdl, uint32_t n);
void lwemmrk(lwemictx *hdl);
int32_t lwemimk(lwemictx *hdl, uint32_t n);
void lwemcmk(lwemictx *hdl);
void lwemdtm(lwemictx *hdl);
void lwemdec(lwemictx *hdl, uint32_t n);
void lwemces(lwemictx *hdl);
void lwembas(lwemictx *hdl);
void lwembar(lwemictx *hdl);
void lwemres(lwemictx *hdl);

// Language.
int32_t lwemilx(lwemictx *hdl);
int32_t lwemsll(lwemictx *hdl, lwsfdenv *env);
void *lwemglm(lwemictx *hdl);
void lwemslm(lwemictx *hdl, void *lxobj);
void lwemgfl(lwemictx *hdl, char *buf, size_t size);
size_t lwemgin(lwemictx *hdl, char *buf, size_t size);
void lwemcln(lwemictx *hdl, const char abbr[4]);

// Single-threaded guards: a held marker word beside a mutex record.
void lwemmxi(sltsctx *ctx, sltsmx *mx, uint32_t *held);
int32_t lwemmxa(sltsctx *ctx, sltsmx *mx, uint32_t *held);
void lwemmxr(sltsctx *ctx, sltsmx *mx, uint32_t *held, int32_t taken);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_ERROR_STACK_H
