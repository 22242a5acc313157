// The memory manager (facility "LMM" of product "DADOZID"): heaps served by
// interchangeable allocation models, registered as basic slot 0 of the
// process meta context.
//
// One root top heap per process takes its memory from the operating system;
// every product instance gets a top heap under it; callers create child
// heaps inside these. Destroying a heap releases everything allocated in it.
// Each heap is served by an allocation model (the standard split-and-merge
// model or the fast bump model) through a table of model operations.
//
// Other sub-libraries reach these operations only through the descriptor in
// basic_lslmc[LSLMC_SLOT_MEM]: operation i is funcs_lslpdh[i] (enumeration
// LMMP), called with the descriptor's ctx_lslpd, the lmmctx, as its first
// argument (see lmmgctx and the lmmg*fn types).
//
// Every block handed out is aligned for any type (LMM_ALIGN bytes).
#ifndef MORVEX_CORE_MEMORY_MANAGER_H
#define MORVEX_CORE_MEMORY_MANAGER_H

#include <stddef.h>
#include <stdint.h>

#include "core/errors/error_stack.h"
#include "core/registry/meta_context.h"
#include "core/threads/thread_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// Alignment of every block the manager and its models hand out.
#define LMM_ALIGN 16

// Largest request an operation accepts.
#define LMMMAXSZ 51000000u

// Largest request that every heap of the standard model grants, a child
// heap's included: a child takes a large block from its parent as a
// segment of the request rounded up to 64 bytes plus an 80-byte header and
// trailer, and that segment is itself a request of at most LMMMAXSZ. The
// root top heap, which takes its segments from the system, grants LMMMAXSZ.
#define LMMCHILDMAXSZ ((LMMMAXSZ - 80u) / 64u * 64u)

// Flag bits of the operations.
#define LMM_FCOPYALL 0x1u        // reallocation copies the whole old contents
#define LMM_FNOREC 0x10000u      // record no error for this call
#define LMM_FKEEPMEM 0x80000u    // standard heap destruction leaves memory
#define LMM_FALIGNED 0x100000u   // outsized block is page-aligned (internal)
#define LMM_FNOMARK 0x200000u    // set no mark on the error stack
// Flags of internal calls (the bits beyond those above have no effect).
#define LMM_FINST 0x400000u      // instance records
#define LMM_FINTERNAL 0x420000u  // heap records, model contexts, segments
#define LMM_FINSTREL 0x600000u   // instance-record release
#define LMM_FCHUNKREL 0x1420000u // chunk release
#define LMM_FSTALIGN 0x120000u   // aligned requests of the standard model

// Error numbers of the "LMM" facility.
#define LMMERR_INTERNAL 3   // internal failure, with a sub-code and a text
#define LMMERR_FATAL 4      // fatal-error number of the facility
#define LMMERR_BADARG 33    // null context, heap or block, or a zero size
#define LMMERR_TOOBIG 34    // size above the limit
#define LMMERR_TSINIT 35    // thread services failed to start
#define LMMERR_TSTERM 36    // thread services failed to stop

// Operation slots of the descriptor.
typedef enum LMMP {
  LMMPHPINIT = 0,
  LMMPHPFREE = 1,
  LMMPMALLOC = 2,
  LMMPFREE = 3,
  LMMPCALLOC = 4,
  LMMPREALLOC = 5,
  LMMPVALLOC = 6,
  LMMPHPSZ = 7,
  LMMPTOPHP = 8
} LMMP;
#define LMMARRSZ 9

typedef struct lmmctx lmmctx;
typedef struct lmmhp lmmhp;
typedef struct lmmpctx lmmpctx;

// Model operation table. Every operation takes (lmmctx, heap, ..., flags,
// &marked), records its failures through lmmorec and returns -1 or null.
typedef struct lmmmfp {
  // Builds the model's heap context into *mctx.
  int32_t (*hpinit_lmmmfp)(lmmctx *ctx, lmmhp *heap, void **mctx,
                           uint32_t flags, int32_t *marked);
  // Releases everything of the heap and the model context.
  int32_t (*hpfree_lmmmfp)(lmmctx *ctx, lmmhp *heap, uint32_t flags,
                           int32_t *marked);
  void *(*malloc_lmmmfp)(lmmctx *ctx, lmmhp *heap, size_t size,
                         uint32_t flags, int32_t *marked);
  int32_t (*free_lmmmfp)(lmmctx *ctx, lmmhp *heap, void *block,
                         uint32_t flags, int32_t *marked);
  void *(*calloc_lmmmfp)(lmmctx *ctx, lmmhp *heap, size_t count, size_t size,
                         uint32_t flags, int32_t *marked);
  // keep = leading bytes the caller needs preserved.
  void *(*realloc_lmmmfp)(lmmctx *ctx, lmmhp *heap, void *block,
                          size_t newsize, size_t keep, uint32_t flags,
                          int32_t *marked);
  // Block starting on a page boundary.
  void *(*valloc_lmmmfp)(lmmctx *ctx, lmmhp *heap, size_t size,
                         uint32_t flags, int32_t *marked);
  // Reads a block's header: its usable bytes and whether it is a
  // page-aligned block (used when a model block moves to the outsized list).
  int32_t (*binfo_lmmmfp)(lmmhp *heap, void *block, size_t *usable,
                          int32_t *aligned);
} lmmmfp;

// A block held beside the model in a heap's outsized-block list.
typedef struct lmmoblk {
  struct lmmoblk *next_lmmoblk;  // next record (null for the last)
  struct lmmoblk *prev_lmmoblk;  // previous record (the head's: the last)
  size_t size_lmmoblk;           // bytes requested
  size_t offset_lmmoblk;         // user pointer - block start (aligned blocks)
  void *mem_lmmoblk;             // block start, from the operating system
  uint32_t flags_lmmoblk;        // caller's flags; LMM_FALIGNED = aligned
} lmmoblk;

// A heap.
struct lmmhp {
  lmmhp *parent_lmmhp;      // parent heap; null for the root top heap
  void *mctx_lmmhp;         // the model's heap context
  const lmmmfp *ops_lmmhp;  // the model's operations
  uint8_t recsup_lmmhp;     // 1: caller supplied the record; 0: allocated
  sltsmx mx_lmmhp;          // held around every model call
  lmmoblk *oblk_lmmhp;      // outsized-block list (head; null = empty)
};

// Primary context, one per process, shared by all contexts.
struct lmmpctx {
  lslmc *meta_lmmpctx;     // the process meta context
  lmmhp *root_lmmpctx;     // the root top heap
  lwemfa *fac_lmmpctx;     // facility "LMM" on the meta context's stack
  sltsctx *tsctx_lmmpctx;  // thread services; the root heap's OS memory
};

// Private context of one lmmctx.
typedef struct slmmoctx {
  lmmpctx *pctx_slmmoctx;  // the process's primary context
  lmmhp *tophp_slmmoctx;   // this context's top heap
} slmmoctx;

// Memory-manager context: one per process, one per product instance.
struct lmmctx {
  lslmc *meta_lmmctx;           // the process's or the instance's meta context
  slmmoctx *lmmoctxp_lmmctx;    // private context
};

// The two model tables.
extern const lmmmfp lmmstmfp;  // standard model
extern const lmmmfp lmmfsmfp;  // fast model

// Public operations (descriptor slots LMMPHPINIT .. LMMPTOPHP).
int32_t lmmghpinit(lmmctx *ctx, lmmhp **heap, lmmhp *parent, uint32_t flags,
                   void *spare, const char *file, int32_t line,
                   const lmmmfp *ops);
int32_t lmmghpfree(lmmctx *ctx, lmmhp *heap, uint32_t flags);
void *lmmgmalloc(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags,
                 const char *file, int32_t line);
int32_t lmmgfree(lmmctx *ctx, lmmhp *heap, void *block, uint32_t flags);
void *lmmgcalloc(lmmctx *ctx, lmmhp *heap, size_t count, size_t size,
                 uint32_t flags);
void *lmmgrealloc(lmmctx *ctx, lmmhp *heap, void *block, size_t newsize,
                  size_t keep, uint32_t flags);
void *lmmgvalloc(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags);
size_t lmmghpsz(void);
lmmhp *lmmgtophp(lmmctx *ctx);

// Types of the descriptor's operations, for callers that take them from
// funcs_lslpdh.
typedef int32_t (*lmmghpinitfn)(lmmctx *, lmmhp **, lmmhp *, uint32_t, void *,
                                const char *, int32_t, const lmmmfp *);
typedef int32_t (*lmmghpfreefn)(lmmctx *, lmmhp *, uint32_t);
typedef void *(*lmmgmallocfn)(lmmctx *, lmmhp *, size_t, uint32_t,
                              const char *, int32_t);
typedef int32_t (*lmmgfreefn)(lmmctx *, lmmhp *, void *, uint32_t);
typedef void *(*lmmgcallocfn)(lmmctx *, lmmhp *, size_t, size_t, uint32_t);
typedef void *(*lmmgreallocfn)(lmmctx *, lmmhp *, void *, size_t, size_t,
                               uint32_t);
typedef void *(*lmmgvallocfn)(lmmctx *, lmmhp *, size_t, uint32_t);
typedef size_t (*lmmghpszfn)(void);
typedef lmmhp *(*lmmgtophpfn)(lmmctx *);

// The operation table copied into every descriptor, in LMMP order, ended by
// a null entry.
extern const lslpdfn lmmfun[LMMARRSZ + 1];

// The lmmctx of a meta context (its memory-manager descriptor's context),
// or null.
static inline lmmctx *lmmgctx(const lslmc *meta) {
  return (meta != NULL && meta->basic_lslmc[LSLMC_SLOT_MEM] != NULL)
             ? (lmmctx *)meta->basic_lslmc[LSLMC_SLOT_MEM]->ctx_lslpd
             : (lmmctx *)NULL;
}

// Registration and contexts.

// Phase 0 registers the sub-library in the meta context, phase 1 takes it
// down; 0 or -1.
int32_t lmmrist(lslmc *meta, void *spare, int32_t phase);
// Operating-system hook run before registration; does nothing.
void slmmpreinit(lslmc *meta);
// Returns the root top heap's cached free segments to the operating system.
int32_t lmmfrthp(lmmctx *ctx);
// Memory context of a product instance, made against the instance's meta
// context (whose memory slot it replaces); 0 or -1.
int32_t lmmcis(lslmc *meta, lmmctx **ctxout, void *instance);
int32_t lmmcit(lslmc *meta, lmmctx *ctx, void *instance);

// Error recording: pushes error errnum with the sub-code and the typed
// arguments (pairs ended by 0) on the meta context's error stack, and marks
// the first entry one top-level operation records. Returns 0 when pushed.
int32_t lmmorec(lslmc *meta, lwemfa *fac, lmmctx *ctx, int32_t errnum,
                int32_t subcode, int32_t spare, int32_t *marked,
                uint32_t flags, ...);

// Outsized-block list (never filled through the public operations).
void *lmmomallocblklist(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags,
                        int32_t *marked);
void *lmmocallocblklist(lmmctx *ctx, lmmhp *heap, size_t count, size_t size,
                        uint32_t flags, int32_t *marked);
void *lmmovallocblklist(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags,
                        int32_t *marked);
// 0 freed, 1 not in the list, -1 error.
int32_t lmmofreeblklist(lmmctx *ctx, lmmhp *heap, void *block, uint32_t flags,
                        int32_t *marked);
int32_t lmmohfreeblklist(lmmctx *ctx, lmmhp *heap, uint32_t flags,
                         int32_t *marked);
// *found = 1 when the list handled the block; tolist moves model blocks into
// the list.
void *lmmoreallocblklist(lmmctx *ctx, lmmhp *heap, void *block, size_t newsize,
                         size_t keep, uint32_t flags, int32_t *found,
                         int32_t tolist, int32_t *marked);

// Nested calls of the public operations made on behalf of another one: the
// nested call's mark becomes the outer operation's mark, or is cleared when
// the outer operation already has one, so one top-level call leaves one
// group.
void *lmmosubmalloc(lmmctx *ctx, lmmhp *heap, size_t size, uint32_t flags,
                    const char *file, int32_t line, int32_t *marked);
int32_t lmmosubfree(lmmctx *ctx, lmmhp *heap, void *block, uint32_t flags,
                    int32_t *marked);

// The page size of the system.
size_t lmmopgsz(void);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_MEMORY_MANAGER_H
