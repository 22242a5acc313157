// String-keyed hash tables (facility "LHT" of product "DADOZID"): NUL-
// terminated text keys mapped to pointer values by open addressing with
// double hashing over a fixed list of prime sizes. A table grows by one prime
// step when it fills.
//
// Keys and values stay the caller's: a table stores the key's address, never
// a copy, and never releases either. Memory comes from the caller's two
// routines, from a given memory-manager heap, or from the top heap of the
// memory manager of the process meta context (lpminit).
//
// Results: 1 for success and the negative message number for failure. Every
// failure is recorded on the error stack of the process meta context, once
// per operation and marked, when that meta context records errors.
//
// Single-threaded: the guard's mutex word only shows that an operation is
// under way.
#ifndef MORVEX_CORE_HASH_TABLE_H
#define MORVEX_CORE_HASH_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "core/errors/error_stack.h"
#include "core/memory/memory_manager.h"
#include "core/registry/meta_context.h"
#include "core/threads/thread_services.h"

#ifdef __cplusplus
extern "C" {
#endif

// Messages of the facility "LHT".
enum {
  LHTERR_INTERNAL = 3,  // a key met twice while rehashing (code 1, "lhtstqr()")
  LHTERR_FATAL = 4,     // fatal-error number of the facility
  LHTERR_BADARG = 6,    // invalid argument (its 1-based position, ub1)
  LHTERR_CALLER = 9,    // a caller's routine failed (its result, sb4)
  LHTERR_PRESENT = 12,  // insert of a present key (the present value)
  LHTERR_BUSY = 18,     // table busy
  LHTERR_NOMEM = 24,    // the memory manager failed, or the table is full
  LHTERR_ABSENT = 27,   // search of an absent key
  LHTERR_NOTS = 30      // no thread-services context
};

// Internal code of LHTERR_INTERNAL.
#define LHTIC_REHASH 1

// Slot states; any other value marks a removed entry.
#define LHTQ_EMPTY 2
#define LHTQ_USED 8

// Results of LhtStqGetIndex.
#define LHTQ_FOUND 2
#define LHTQ_NOTFOUND (-2)

// The prime table: a table's size is always one of the entries from index 3.
#define LHTQ_NPRIMES 26
#define LHTQ_MINIDX 3
#define LHTQ_MAXIDX 25
#define LHTQ_DEFIDX 9  // size hint 0
extern const uint32_t lhtqPrime[LHTQ_NPRIMES];

// Largest size hint and largest number of entries: the last prime.
#define LHTQ_MAXSIZE 33554467u

// One slot of a segment.
typedef struct LhtStqSlot {
  const char *key_LhtStqSlot;  // address of the caller's text
  void *value_LhtStqSlot;      // the caller's value
  uint8_t state_LhtStqSlot;    // LHTQ_EMPTY, LHTQ_USED, else removed
} LhtStqSlot;

// Slots per segment: as many as fit in the largest block that every heap
// of the memory manager grants (a table takes its memory from the meta
// context's heap or the caller's, which may be a child heap). With 4-byte
// pointers that was 4,250,000 slots of 12 bytes; the wider slots of 8-byte
// pointers give fewer slots per segment and more segments, and the largest
// table keeps its 33,554,467 slots.
#define LHTQ_SEGLEN ((uint32_t)(LMMCHILDMAXSZ / sizeof(LhtStqSlot)))

// Caller's routines.
typedef void *(*LhtAllocFn)(void *ctx, size_t size);
// 1 for success, negative for failure.
typedef int32_t (*LhtFreeFn)(void *ctx, void *mem);
// Index in [0, size) of a key.
typedef uint32_t (*LhtHashFn)(void *ctx, const char *key, uint32_t size);
// 0 when the slot's key and the key are equal.
typedef int32_t (*LhtCmpFn)(void *ctx, const char *slotkey, const char *key);
// Called by LhtStrDestroy for each entry; a negative result stops it.
typedef int32_t (*LhtVisitFn)(void *ctx, void *key, void *value);

// The table.
typedef struct LhtStrTab {
  LhtAllocFn alloc_LhtStrTab;      // caller's allocation routine, or null
  LhtFreeFn free_LhtStrTab;        // caller's release routine, or null
  void *rctx_LhtStrTab;            // context of those two routines
  const lslpd *mmpd_LhtStrTab;     // memory-manager descriptor, or null
  lmmhp *heap_LhtStrTab;           // heap of that memory manager
  LhtHashFn hash1_LhtStrTab;       // first hash routine
  LhtHashFn hash2_LhtStrTab;       // second hash routine (LhtStq2Hash)
  void *hctx_LhtStrTab;            // context of the first hash routine
  LhtCmpFn cmp_LhtStrTab;          // compare routine, or null for strcmp
  void *cctx_LhtStrTab;            // compare context
  LhtStqSlot **segs_LhtStrTab;     // addresses of the slot segments
  uint32_t isize_LhtStrTab;        // size at creation
  uint32_t sidx_LhtStrTab;         // index of the current size in lhtqPrime
  uint32_t size_LhtStrTab;         // current size (slots)
  uint32_t count_LhtStrTab;        // occupied slots
  uint32_t limit_LhtStrTab;        // growth limit: size - 1
  uint32_t quarter_LhtStrTab;      // a quarter of the size
  uint32_t seglen_LhtStrTab;       // slots per segment
  uint32_t lastlen_LhtStrTab;      // slots of the last segment
  uint32_t nsegs_LhtStrTab;        // number of segments
  lslmc *meta_LhtStrTab;           // meta context from lpminit
  lwemfa *fac_LhtStrTab;           // facility "LHT"
  sltsctx *ts_LhtStrTab;           // thread services
  sltsmx guard_LhtStrTab;          // word 1 while an operation runs
  uint8_t busy_LhtStrTab;          // nonzero: insert and destroy refuse
} LhtStrTab;

// Tables.
LhtStrTab *LhtStrCreate(LhtHashFn hash, void *hctx, uint32_t hint,
                        LhtCmpFn cmp, void *cctx, const lslpd *mmpd,
                        lmmhp *heap, LhtAllocFn alloc, LhtFreeFn release,
                        void *rctx);
int32_t LhtStrInsert(LhtStrTab *tab, const char *key, void *value);
int32_t LhtStrSearch(LhtStrTab *tab, const char *key, void **value);
int32_t LhtStrDestroy(LhtStrTab *tab, LhtVisitFn visit, void *vctx);

// Probing: LHTQ_FOUND with the key's slot and index, or LHTQ_NOTFOUND with
// the slot and index where the key is to be stored (a null slot when the
// table has no free or removed slot left).
int32_t LhtStqGetIndex(LhtStrTab *tab, const char *key, uint32_t *index,
                       LhtStqSlot **slot);
// Rebuilds the table with newsize slots: 1, -3, -9 or -24.
int32_t LhtStqResize(LhtStrTab *tab, uint32_t newsize, uint8_t *errflag);
// The slot at index h.
LhtStqSlot *LhtStqSlotAt(const LhtStrTab *tab, uint32_t h);

// Hash routines; the context is ignored.
uint32_t LhtStq1Hash(void *ctx, const char *key, uint32_t size);
uint32_t LhtStq2Hash(void *ctx, const char *key, uint32_t size);
uint32_t LhtInq1Hash(void *ctx, uint32_t h, uint32_t size);
uint32_t LhtInq2Hash(void *ctx, uint32_t h, uint32_t size);

// Index in lhtqPrime of the size a hint gives, or 0 for a hint that is too
// large.
uint32_t LhtStqSizeIndex(uint32_t hint);

// Memory through the caller's routines or the memory manager.
void *LhtqmAlloc(LhtAllocFn alloc, void *rctx, const lslpd *mmpd,
                 lmmhp *heap, size_t size);
int32_t LhtqmFree(LhtFreeFn release, void *rctx, const lslpd *mmpd,
                  lmmhp *heap, void *mem);

// Records one error of the facility when the meta context records errors
// and *errflag is not yet 1; the argument pairs end with type code 0.
void LhtqRec(lslmc *meta, lwemfa *fac, uint8_t *errflag, int32_t msgno,
             int32_t icode, ...);

// Test hook: tables created from now on use seglen slots per segment (0
// restores LHTQ_SEGLEN), so that tests can reach several segments with few
// entries.
void LhtStqTestSegLen(uint32_t seglen);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_HASH_TABLE_H
