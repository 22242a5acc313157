// The process meta context and the sub-library descriptors hanging from it.
//
// The core sub-libraries (memory manager, error manager, product manager,
// file manager) are never called by name: each is reached through a
// descriptor holding its private context and its operation table. A caller
// takes the descriptor from the meta context's basic slot and calls
// operation i as funcs[i], passing the descriptor first.
#ifndef MORVEX_CORE_META_CONTEXT_H
#define MORVEX_CORE_META_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lwempictx lwemictx;  // lightweight error stack handle

// Most operations a descriptor's table can hold.
#define LSLPD_MAXFUNCS 100

// An operation table entry: a routine address, cast to the operation's own
// type by the caller. The first parameter is the descriptor, except where a
// sub-library documents otherwise (the memory manager takes its own context,
// ctx_lslpd of its descriptor).
typedef void (*lslpdfn)(void);

// Descriptor header: the operation table. A descriptor is allocated with
// room for exactly cnt_lslpd entries (see lslpdsize), never all 100.
typedef struct lslpdh {
  lslpdfn funcs_lslpdh[LSLPD_MAXFUNCS];  // operation i is funcs_lslpdh[i]
} lslpdh;

// Sub-library descriptor.
typedef struct lslpd {
  void *ctx_lslpd;      // the sub-library's private context
  uint32_t cnt_lslpd;   // number of operations in the table
  lslpdh hdr_lslpd;     // operation table (cnt_lslpd entries allocated)
} lslpd;

// Basic slots of the meta context.
#define LSLMC_NBASIC 5
typedef enum lslmcslot {
  LSLMC_SLOT_MEM = 0,   // memory manager
  LSLMC_SLOT_ERR = 1,   // error manager
  LSLMC_SLOT_PRD = 2,   // product manager
  LSLMC_SLOT_FIL = 3,   // file manager
  LSLMC_SLOT_SYS = 4    // system descriptor
} lslmcslot;

// Process meta context.
typedef struct lslmc {
  size_t size_lslmc;                    // size requested when allocated
  lslpd *pd_lslmc;                      // product manager's descriptor (= slot 2)
  uint32_t cnt_lslmc;                   // number of basic slots, 5
  lslpd *basic_lslmc[LSLMC_NBASIC];     // descriptors by lslmcslot
  uint8_t excrec_lslmc;                 // 1: record errors; 0: discard them
  lwemictx *comstk_lslmc;               // shared lightweight error stack
} lslmc;

// Bytes to allocate for a descriptor with cnt operations (cnt <= 100).
static inline size_t lslpdsize(uint32_t cnt) {
  return offsetof(lslpd, hdr_lslpd) + offsetof(lslpdh, funcs_lslpdh) +
         (size_t)cnt * sizeof(lslpdfn);
}

// Operation i of a descriptor, or null when i is outside its table.
static inline lslpdfn lslpdop(const lslpd *pd, uint32_t i) {
  return (pd != NULL && i < pd->cnt_lslpd && i < LSLPD_MAXFUNCS)
             ? pd->hdr_lslpd.funcs_lslpdh[i]
             : (lslpdfn)NULL;
}

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_META_CONTEXT_H
