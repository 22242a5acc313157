// The product manager (facility "LPM" of product "DADOZID"): the registry of
// running product instances, registered as basic slot 2 of the process meta
// context.
//
// Every instance gets its own copy of the process meta context whose
// product-manager descriptor points back to the instance, its own memory,
// error-manager and file client instances, and a place in the registry's
// lists. Packages and program calls (packages.h) are built on this registry.
//
// Error discipline of every operation: a public operation keeps an error
// flag byte, 0 at entry, and passes its address down; the first error it
// records is marked, errors that lower layers pushed are folded under that
// one mark (lpmpchex), and when the meta context does not record errors the
// group is discarded at the end (lpmpce).
#ifndef MORVEX_CORE_PRODUCT_REGISTRY_H
#define MORVEX_CORE_PRODUCT_REGISTRY_H

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "core/errors/error_stack.h"
#include "core/memory/memory_manager.h"
#include "core/registry/meta_context.h"
#include "core/threads/thread_services.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lemctx lemctx;   // error-manager context
typedef struct lfictx lfictx;   // file-manager context
typedef struct lpmppb lpmppb;   // package block (packages.h)
typedef struct slpmpt slpmpt;   // product-table entry (packages.h)
typedef struct lpmpins lpmpins;

// Error numbers of the "LPM" facility.
enum {
  LPMERR_NOMEM = 2,          // memory exhausted (operation text)
  LPMERR_INTERNAL = 3,       // internal error (internal code, text)
  LPMERR_STEP = 4,           // a step of an operation failed (step text)
  LPMERR_RELEASE = 5,        // a release failed (operation text)
  LPMERR_NULLARG = 6,        // a required argument is null (operation text)
  LPMERR_CALLINST = 10,      // program call: instance not created
  LPMERR_CALLNOPROG = 11,    // program call: program not in the table (name)
  LPMERR_CALLFIN = 12,       // program call or delete: release failed
  LPMERR_LOADINST = 30,      // package load: instance not created
  LPMERR_LOADNOPKG = 31,     // package load: not in the table (name)
  LPMERR_LOADNOPRI = 32,     // package start made no primary context (name)
  LPMERR_LOADNOIFC = 33,     // package start made no interface (name)
  LPMERR_DELNOPKG = 60,      // delete: no loaded package of that name (name)
  LPMERR_COMPUNKNOWN = 90,   // component context unknown (name)
  LPMERR_COMPGETLONG = 91,   // component context name too long (name, 16)
  LPMERR_EXITNOCALL = 120,   // program exit without a program call
  LPMERR_EXITFOREIGN = 121,  // program exit from outside the current call
  LPMERR_COMPSAVELONG = 150, // component context name too long (name, 16)
  LPMERR_COMPSAVED = 151,    // component context already saved (name)
  LPMERR_CISMEM = 210,       // memory client instance not created
  LPMERR_CISLEM = 211,       // error-manager client instance not created
  LPMERR_CISLFI = 212        // file client instance not created
};
#define LPMERR_FATAL 4  // fatal-error number of the facility

// Internal codes under LPMERR_INTERNAL.
enum {
  LPMIC_CSPUSH = 10,    // call-stack push failed
  LPMIC_CSPOP = 11,     // call-stack pop failed
  LPMIC_LOADWALK = 30,  // package load: list walk failed
  LPMIC_DELWALK = 60,   // delete: list walk failed
  LPMIC_GETWALK = 90,   // component get: list walk failed
  LPMIC_INSERT = 91,    // list insert failed
  LPMIC_REMOVE = 92,    // list remove failed
  LPMIC_SAVEWALK = 150, // component save: list walk failed
  LPMIC_NOTMEMBER = 160,  // list element not found
  LPMIC_NOSTACKEL = 170   // call-stack element not found
};

// Instance flags.
#define LPMPINS_PROCESS 0x80u    // the process's private instance
#define LPMPINS_INCALL 0x400u    // running under a program call
#define LPMPINS_PACKAGE 0x800u   // package instance
#define LPMPINS_CALLDONE 0x1000u // program call finished

// Most exit handlers.
#define LPM_MAXEXIT 10
// Longest component-context name.
#define LPM_COMPNAMEMAX 16

// Links that begin every list element (and the two nodes of a header).
typedef struct lpmlle {
  struct lpmlle *next_lpmlle;
  struct lpmlle *prev_lpmlle;
} lpmlle;

// List header: head node, tail node, busy flag. Empty: head.next = &tail,
// tail.prev = &head, head.prev = tail.next = null. Elements are appended
// before the tail node.
typedef struct lpmll {
  lpmlle head_lpmll;
  lpmlle tail_lpmll;
  uint8_t busy_lpmll;  // set while an operation walks or changes the list
} lpmll;

// System part of the product manager context.
typedef struct slpmpcx {
  lpmll list_slpmpcx;           // every instance's system part is linked here
  const slpmpt *ptab_slpmpcx;   // the product table
  lslmc *meta_slpmpcx;          // the process meta context
  lslpd *pd_slpmpcx;            // the product manager's descriptor
} slpmpcx;

// Exit handler routine.
typedef void (*lpmpatfn)(void *arg);

// Product manager context.
typedef struct lpmpcx {
  lpmll pkgs_lpmpcx;                    // package blocks
  lpmll insts_lpmpcx;                   // package and program-call instances
  lslmc *meta_lpmpcx;                   // process meta context
  lwemfa *fac_lpmpcx;                   // facility "LPM"
  slpmpcx sys_lpmpcx;                   // system part
  lpmll cstk_lpmpcx;                    // call stack
  lpmll comps_lpmpcx;                   // component contexts
  sltsctx *ts_lpmpcx;                   // thread services
  lpmpins *proc_lpmpcx;                 // the process instance (lpminit)
  lpmpatfn exitfn_lpmpcx[LPM_MAXEXIT];  // exit handlers
  void *exitarg_lpmpcx[LPM_MAXEXIT];    // their arguments
  uint8_t nexit_lpmpcx;                 // exit handlers registered
} lpmpcx;

// System part of an instance.
typedef struct slpmpins {
  lpmlle lnk_slpmpins;      // links on the system list
  lpmll *list_slpmpins;     // the system list
  lpmpins *owner_slpmpins;  // the owning instance
} slpmpins;

// Instance record (the process's private instance has the same shape).
struct lpmpins {
  lpmlle lnk_lpmpins;       // instance list
  int32_t refs_lpmpins;     // loads of a package instance
  lmmhp *heap_lpmpins;      // memory manager's top heap at creation
  uint32_t flags_lpmpins;   // LPMPINS_*
  lpmpins *caller_lpmpins;  // caller's instance (program call)
  lslmc *meta_lpmpins;      // meta context copy (or the process meta context)
  void *primary_lpmpins;    // primary context a package makes
  lmmctx *lmm_lpmpins;      // memory client instance
  lemctx *lem_lpmpins;      // error-manager client instance
  lfictx *lfi_lpmpins;      // file client instance
  slpmpins sys_lpmpins;     // system part
  lpmppb *pb_lpmpins;       // package block, or null
  uint8_t init_lpmpins;     // set while the package's start runs
  char **argv_lpmpins;      // argument vector of the current program call
  lpmpcx *pmctx_lpmpins;    // product manager context
  jmp_buf jb_lpmpins;       // resumed by lpmpexitprog
  int32_t exitval_lpmpins;  // exit value of the program call
  void *spare_lpmpins;      // cleared at creation, not read
};

// Meta context copy of the extended form: the calling meta context follows.
typedef struct lpmpxmc {
  lslmc mc_lpmpxmc;
  lslmc *caller_lpmpxmc;
} lpmpxmc;

// Component-context entry.
typedef struct lpmpcce {
  lpmlle lnk_lpmpcce;
  void *value_lpmpcce;                   // nonzero
  uint32_t nlen_lpmpcce;                 // name length
  char name_lpmpcce[LPM_COMPNAMEMAX + 1];  // name and NUL
} lpmpcce;

// Operation slots of the product manager descriptor.
typedef enum lpmfunindx {
  LPMMKPRI = 0,
  LPMARRFUNCS = 1,
  LPMCALL = 2,
  LPMDELETE = 3,
  LPMGETCOMPCTX = 4,
  LPMLDPKG = 5,
  LPMEXITPROG = 6,
  LPMSAVECOMPCTX = 7,
  LPMSTOREMETA = 8,
  LPMDONE = 9,
  LPMATTERM = 10
} lpmfunindx;
#define LPMARRSZ 11

// Types of the descriptor's operations (called as funcs[i](meta, ...)).
typedef void *(*lpmpmkprifn)(lslmc *, size_t);
typedef lslpd *(*lpmparrfuncsfn)(lslmc *, void *, uint32_t, const lslpdfn *);
typedef int32_t (*lpmpcallfn)(lslmc *, const char *, int32_t, int32_t,
                              char **);
typedef int32_t (*lpmpdeletefn)(lslmc *, const char *);
typedef void *(*lpmpgetcompctxfn)(lslmc *, const char *);
typedef lslpd *(*lpmploadpkgfn)(lslmc *, const char *);
typedef void (*lpmpexitprogfn)(lslmc *, int32_t);
typedef int32_t (*lpmpsavecompctxfn)(lslmc *, const char *, void *, int32_t);
typedef void (*lpmpstoremetafn)(void);
typedef void (*lpmpdonefn)(void);
typedef int32_t (*lpmpattermfn)(lslmc *, lpmpatfn, void *);

// The operation table copied into every descriptor, in lpmfunindx order.
extern const lslpdfn lpmpfun[LPMARRSZ];

// The product manager context reached from a meta context (through its
// descriptor's instance), or null.
lpmpcx *lpmpgpm(const lslmc *meta);
// The instance a meta context belongs to, or null.
lpmpins *lpmpgins(const lslmc *meta);

// Registration: phase 0 starts the product manager, phase 1 ends it.
int32_t lpmrist(lslmc *meta, void *hwa, int32_t phase);
int32_t slpmini(lslmc *meta, slpmpcx *sys, lslpd *pd, int32_t phase);

// Instances.
int32_t lpmpali(lslmc *meta, lpmpcx *pm, lpmpins **out, lpmppb **outpb,
                const char *name, uint32_t nlen, uint8_t *errflag,
                int32_t extended);
int32_t lpmpfin(lslmc *meta, lpmpcx *pm, lpmpins *inst, uint8_t *errflag);
int32_t slpmali(lslmc *meta, slpmpins *sys, lpmpins *inst, uint8_t *errflag);
int32_t slpmfin(lslmc *meta, slpmpins *sys, uint8_t *errflag);

// Lists: 0 / -1 (lpmllmem: 1 member, 2 not, -1 null argument).
int32_t lpmllil(lslmc *meta, lpmll *list, uint8_t *errflag);
int32_t lpmllae(lslmc *meta, lpmll *list, lpmlle *elem, uint8_t *errflag);
int32_t lpmllre(lslmc *meta, lpmll *list, lpmlle *elem, uint8_t *errflag);
int32_t lpmllne(lslmc *meta, lpmll *list, lpmlle *elem, lpmlle **next,
                uint8_t *errflag);
int32_t lpmllmem(lslmc *meta, lpmll *list, lpmlle *elem, uint8_t *errflag);

// Component contexts, exit handlers and the two empty operations.
int32_t lpmpsavecompctx(lslmc *meta, const char *name, void *value,
                        int32_t replace);
void *lpmpgetcompctx(lslmc *meta, const char *name);
int32_t lpmpatterm(lslmc *meta, lpmpatfn routine, void *arg);
void lpmpstoremeta(void);
void lpmpdone(void);

// Error discipline.
void lpmprec(lslmc *meta, lwemfa *fac, uint8_t *errflag, int32_t msgno,
             int32_t icode, ...);
void lpmpchex(lslmc *meta, uint32_t before, uint8_t *errflag);
// When the meta context does not record errors, discards what the operation
// pushed since the stack held `before` entries (and nothing older).
void lpmpce(lslmc *meta, uint32_t before);

// Registry memory: from the process memory manager, in the heap of the
// process's private instance; file and line tag the allocation for the
// memory manager's trace. A failure folds what the memory manager recorded
// under the operation's mark and, when text is given, records LPMERR_NOMEM
// with it.
void *lpmpmalloc(lslmc *meta, lpmpcx *pm, size_t size, const char *file,
                 int32_t line, const char *text, uint8_t *errflag);
// 0 / -1; flags 0x200000 once errflag is set.
int32_t lpmpfree(lpmpcx *pm, void *block, uint8_t *errflag);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_PRODUCT_REGISTRY_H
