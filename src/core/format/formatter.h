// The formatter (facility "LSF" of product "DADOZID"): a loadable package
// of the core library that formats text under a format string whose
// arguments arrive as a typed argument list, writes the result in the
// character set of a language handle, and records its failures on the
// process's shared lightweight error stack.
//
// Clients load the package "lsf" through the product registry, call the
// first slot of its operation table (LSFINI) with the package descriptor,
// and then reach the other slots through the descriptor kept in the
// handle. The gateway programs call the operations directly and make their
// handles with lsf3xtsit, the threaded build, whose lock is a mutex with
// the owner thread's id.
#ifndef MORVEX_CORE_FORMATTER_H
#define MORVEX_CORE_FORMATTER_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "core/errors/error_stack.h"
#include "core/errors/typed_args.h"
#include "core/registry/meta_context.h"
#include "core/threads/thread_services.h"
#include "nls/handles/language_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// Internal-error and fatal-error numbers of the facility "LSF".
#define LSFERR_INTERNAL 500
#define LSFERR_FATAL 501

// Operation slots of the package's table.
typedef enum lsffid {
  LSFINI = 0, LSFSLI = 1, LSFCLN = 2, LSFDL = 3, LSFDLV = 4, LSFDI = 5,
  LSFDIV = 6, LSFDRM = 7, LSFP = 8, LSFPV = 9, LSFPD = 10, LSFDCNT = 11,
  LSFOLP = 12, LSFOLPV = 13, LSFOLPD = 14, LSFXTSI = 15, LSFDAL = 16,
  LSFDRL = 17, LSFCAL = 18, LSFCRL = 19
} lsffid;
#define LSFFUNSZ 20

// Results of the format operations (0 or more is the bytes written).
typedef enum lsfe {
  LSFEUNTY = -1,   // an argument's type cannot be printed at all
  LSFEUNFC = -2,   // unknown conversion letter, or "%" ending the format
  LSFEUNFF = -3,   // defined, never returned
  LSFEDPFF = -4,   // a flag given twice in one directive
  LSFEPAIX = -5,   // argument index missing, too large or below 1
  LSFEAIBG = -6,   // the argument number lies beyond the list
  LSFEMAIC = -7,   // ")" missing after the argument index
  LSFEPPRE = -8,   // bad precision
  LSFEPFW = -9,    // bad width
  LSFEBTFC = -10,  // the argument's type does not suit the conversion
  LSFEBFOV = -11,  // the output buffer is full
  LSFEBVON = -12,  // bad number (never produced by the conversions)
  LSFEBVNP = -13,  // null buffer given for the "m" conversion
  LSFEIN01 = -14,  // internal (never produced)
  LSFEIN02 = -15,  // defined, never returned
  LSFEIN03 = -16,  // memory or character-set failure at the start
  LSFEARGE = -17,  // argument list missing or unusable
  LSFEZZZZ = -16
} lsfe;

// Error numbers recorded under the facility "LSF".
typedef enum lsfx {
  LSFXALLOC = 1, LSFXARGINDEX = 2, LSFXBADEND = 3, LSFXBINDEX = 4,
  LSFXBTYPE = 5, LSFXBUFOFLOW = 6, LSFXCOUNTARG = 7, LSFXDSCOFLOW = 8,
  LSFXDUPFLAG = 9, LSFXFMTCODE = 10, LSFXIARGINDEX = 11, LSFXMIARG = 12,
  LSFXNLS = 13, LSFXNOCPAREN = 14, LSFXNSIZE = 15, LSFXNULLDSC = 16,
  LSFXPARGINDEX = 17, LSFXPFWIDTH = 18, LSFXPOS = 19, LSFXPPREC = 20,
  LSFXTHREAD = 21, LSFXUTYPE = 22
} lsfx;

// Sub-codes of internal errors (number 500).
typedef enum lsfix {
  LSFIXALLOC = 300, LSFIXARGNULL = 301, LSFIXBNUM = 302, LSFIXBSTR = 303,
  LSFIXDSCOFLOW = 304, LSFIXNOPAD = 305, LSFIXPADERR = 306
} lsfix;

typedef struct lsfoctx lsfoctx;
typedef struct lsflkops lsflkops;

// The formatter handle: the package descriptor, through which callers
// reach the operation table, and the private context.
typedef struct lsfctx {
  lslpd *pd_lsfctx;
  lsfoctx *octx_lsfctx;
} lsfctx;

// Lock of a handle in either build.
typedef struct lsflkst {  // single-thread build
  uint8_t locked_lsflkst;  // set while an operation holds the lock
  uint8_t owner_lsflkst;   // 1 while an operation of this handle holds it
} lsflkst;
typedef struct lsflkmt {  // threaded build
  sltsmxt mx_lsflkmt;        // the mutex
  sltstidr owner_lsflkmt;    // owner thread, none when free
} lsflkmt;
typedef union lsflock {
  lsflkst st;
  lsflkmt mt;
} lsflock;

// Private context of a handle.
struct lsfoctx {
  void **creator_lsfoctx;      // the package's primary context: meta, descriptor
  uint32_t reserved_lsfoctx;   // always 0
  lwemfa *fac_lsfoctx;         // facility "LSF" (500, 501)
  void **nls_lsfoctx;          // language-data object table
  uint8_t *codes_lsfoctx;      // the conversion letters during a format call
  lxhnd hnd_lsfoctx;           // the formatter's language
  sltsctx *ts_lsfoctx;         // thread services
  lsflock lock_lsfoctx;        // the lock (of the build in lkops_lsfoctx)
  uint8_t tsafe_lsfoctx;       // 0: no operation takes the lock
  uint8_t recerr_lsfoctx;      // 0: nothing is recorded
  const lsflkops *lkops_lsfoctx;  // the locking build of this handle
};

// An argument-list handle.
typedef struct lsfdsc {
  lwsfdsc *dsc_lsfdsc;
} lsfdsc;

// The package's operation table, in lsffid order.
extern const lslpdfn lsffun[LSFFUNSZ];

// Package entry routine: mode 1 starts, mode 2 stops.
int32_t lsfmai(lslmc *meta, void *primary, int32_t mode, int32_t argc,
               char **argv);

// Handles.
lsfctx *lsf3ini(lslpd *pd, const lxhnd *lang);
lsfctx *lsf3xtsi(lslpd *pd, const lxhnd *lang, int32_t tsafe, int32_t recerr);
// The threaded build: the same handle guarded by a mutex.
lsfctx *lsf3xtsit(lslpd *pd, const lxhnd *lang, int32_t tsafe,
                  int32_t recerr);
void lsf3sli(lsfctx *h, const lxhnd *lang);
void lsf3cln(lsfctx *h);

// Argument lists.
lsfdsc *lsf3dl(lsfctx *h, ...);
lsfdsc *lsf3dlv(lsfctx *h, va_list ap);
lsfdsc *lsf3di(lsfctx *h, lsfdsc *d, int32_t pos, ...);
lsfdsc *lsf3div(lsfctx *h, lsfdsc *d, int32_t pos, va_list ap);
int32_t lsf3drm(lsfctx *h, lsfdsc *d);
int32_t lsf3dcnt(lsfctx *h, lsfdsc *d);
sltsmx *lsf3dal(lsfctx *h, lsfdsc *d);
sltsmx *lsf3drl(lsfctx *h, lsfdsc *d);

// Formatting: bytes written, or an lsfe code.
int32_t lsf3p(lsfctx *h, char *buf, int32_t size, const char *fmt, ...);
int32_t lsf3pv(lsfctx *h, char *buf, int32_t size, const char *fmt,
               va_list ap);
int32_t lsf3pd(lsfctx *h, char *buf, int32_t size, const char *fmt,
               lsfdsc *d);
int32_t lsf3olp(lsfctx *h, char *buf, int32_t size, const char *fmt, ...);
int32_t lsf3olv(lsfctx *h, char *buf, int32_t size, const char *fmt,
                va_list ap);
int32_t lsf3old(lsfctx *h, char *buf, int32_t size, const char *fmt,
                lsfdsc *d);

// The caller's own hold of the lock: the thread service's result.
int32_t lsf3cal(lsfctx *h);
int32_t lsf3crl(lsfctx *h);

// Type-name text of a type code, and the text of a flag bit.
const char *lsfotptext(lwsfty type);
const char *lsfofgtext(uint32_t flag);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_FORMATTER_H
