// The process meta context: lpminit builds it once per process, starts the
// core sub-libraries through the registration table in the order memory
// manager, product manager, file manager, error manager, publishes it in a
// process-wide stash and returns the meta context of the process's own
// client instance; lpmterm takes everything down again in reverse.
//
// The stash is a plain process-wide word: lpminit and lpmterm are called
// from one thread, before a threaded program starts its threads.
#ifndef MORVEX_CORE_META_PROCESS_H
#define MORVEX_CORE_META_PROCESS_H

#include <stddef.h>
#include <stdint.h>

#include "core/registry/meta_context.h"
#include "core/registry/product_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Registration routine: (meta context, handle word address, phase) -> 0
// success, nonzero failure. Phase 0 starts the sub-library and fills its
// basic slot, phase 1 ends it; any other phase gives -1.
typedef int32_t (*lpmrfn)(lslmc *meta, void *hwa, int32_t phase);

// Most routines a registration table holds.
#define LPMIFT_MAX 8

// What lpmpgif reads: the handle word address, the number of registration
// routines and the routines in table order.
typedef struct lpmpgift {
  void **hwa_lpmpgift;
  uint32_t cnt_lpmpgift;
  lpmrfn fns_lpmpgift[LPMIFT_MAX];
} lpmpgift;

// Operations of the system descriptor (basic slot 4).
typedef void *(*sslslgetfn)(void);
#define SSLSL_GETEXE 0    // address of the executable descriptor
#define SSLSL_GETSTASH 1  // address of the process stash
#define SSLSL_NOPS 4      // room for operations in the system descriptor

// Set-up and take-down.
lslmc *lpminit(void);
int32_t lpmterm(lslmc *ignored);

// The registration table.
void lpmpgif(void **hwa, lpmpgift *out);
// Replaces the registration table (null-terminated, at most LPMIFT_MAX
// routines) for tests; null restores the built-in one.
void lpmpsetift(const lpmrfn *table);

// The stash.
void lpmpistoremeta(lslmc *meta);
void slpmstor(slpmpcx *sys, lslmc *meta);
lslmc *slslgetmeta(void);

// The combined block of meta context, system descriptor and handle word.
int32_t slslameta(size_t size, lslmc **meta, void ***hwa);
void sslslini(void **hwa, lslpd *sysd);
int32_t slslini(void **hwa, lslmc *meta);
void slslfmeta(lslmc *meta, void **hwa);
void *sslslged(void);
void *sslslgmp(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_META_PROCESS_H
