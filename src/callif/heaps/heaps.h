// Memory of the handle call interface: the process record with the process
// mode and the program's memory callbacks, the handle heaps (one family of
// small operations that picks the handle's own heap or its parent's and
// takes the environment's heap mutex), and the heap the cursor call
// interface keeps for its own small blocks.
//
// The process record is one per process. The first mode initialisation
// fixes the mode; memory initialisation records the callbacks and loads the
// language object. The handle interface keeps its process-wide state under
// one process lock, so that threads that use the interface never race on
// it; the lock is a leaf (nothing that holds it takes another lock of the
// interface).
#ifndef MORVEX_CALLIF_HEAPS_HEAPS_H
#define MORVEX_CALLIF_HEAPS_HEAPS_H

#include <stddef.h>
#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "kernel/segarray/segmented_array.h"

#ifdef __cplusplus
extern "C" {
#endif

// Program memory callbacks: (context, size) → block, (context, block),
// (context, block, size) → block.
typedef void *(*kpummalocf)(void *ctx, size_t size);
typedef void (*kpummfreef)(void *ctx, void *memory);
typedef void *(*kpummralocf)(void *ctx, void *memory, size_t size);

// Process modes.
#define KPUMM_THREADED 0x1u
#define KPUMM_OBJECT 0x2u

// Room of the recorded name: 29 characters and the terminator.
#define KPUMM_NAMESIZE 30

// The process record.
typedef struct kpummst {
  int inited_kpumm;            // 1 once the mode is fixed
  void *ctxp_kpumm;            // the program's memory context
  kpummalocf malocfp_kpumm;    // the program's callbacks, or null
  kpummfreef mfreefp_kpumm;
  kpummralocf mralocfp_kpumm;
  uint32_t mode_kpumm;         // KPUMM_THREADED, KPUMM_OBJECT
  sltsctx *sltsctxp_kpumm;     // thread-services context of a threaded process
  char str_kpumm[KPUMM_NAMESIZE];  // name given at memory initialisation
  void **lxobjp_kpumm;         // the process's language object
} kpummst;

// Heap of the cursor call interface. Threads reach it through a process
// mutex of its own (a real one, as every thread may allocate from it).
typedef struct kpumgt {
  uint8_t inited_kpumgt;
  kgsmp *ctx_kpumgt;           // generic context of the heap
  kghds *heap_kpumgt;          // its descriptor
  uint32_t *trigger_kpumgt;    // the context's trigger word
} kpumgt;

// Top-level heaps (no parent) take extents through the memory-vector pair
// at this offset.
#define kpummalcrg KGSMV_PGA

// ---------------------------------------------------------------------------
// Process mode and memory.

// Fixes the process mode once (later calls change nothing and give 0);
// -1 when threaded start-up fails.
int kpummModeInit(uint32_t mode);
uint32_t kpummtsf(void);
uint32_t kpummobj(void);
sltsctx *kpummSltsCtx(void);
const char *kpummglstr(void);
int kpummgg(kpummst **out);
// Records the memory callbacks (all or none: else 24321) and loads the
// language object (24322 when it cannot be loaded); keeps 29 characters
// of the name.
int32_t kpummpin(void *ctx, kpummalocf alloc, kpummfreef release, kpummralocf realloc,
                 const char *name);
// Process allocations through the recorded callbacks, else the system.
void *kpummealloc(size_t size);
void kpummefree(void *memory);
void *kpummalocfp(void *ctx, size_t size);
void kpummfreefp(void *ctx, void *memory);
void *kpummralocfp(void *ctx, void *memory, size_t size);
// A process allocation that also tells which free callback and context it
// must be released through (a null callback: the system allocator), so
// that a later change of callbacks cannot send it to the wrong one.
void *kpummealloccb(size_t size, kpummfreef *release, void **ctx);
void kpummfreeto(kpummfreef release, void *ctx, void *memory);
// The environment's globalization context and language id; with national
// 1 the national id; a session handle with its own id gives that id.
void kpummgnls(kpdGH *handle, lxglo **glo, lx_langid *lang, int national);

// The process lock of the handle interface's process-wide state (the
// process record and the globalization layer's shared language data).
void kpummlck(void);
void kpummulk(void);
// The process's language object, loaded on first need; the caller holds
// the process lock.
void **kpummlxobj(void);

// ---------------------------------------------------------------------------
// Handle heaps: the handle's own heap when it has one, else its parent's.

int32_t kpuhhini(kpdGH *handle);
void *kpuhhalo(kpdGH *handle, size_t size, const char *comment);
void *kpuhhalouc(kpdGH *handle, size_t size, const char *comment);
void *kpuhhalp(kpdGH *handle, size_t size, const char *comment);
void *kpuhhalpuc(kpdGH *handle, size_t size, const char *comment);
void *kpuhhrlo(kpdGH *handle, void *block, size_t size, const char *comment);
void kpuhhfre(kpdGH *handle, void *block, const char *comment);
void kpuhhfrp(void);
kghsseg *kpuhhasa(kpdGH *handle, uint32_t maxsize, const char *comment);
int32_t kpuhhfsa(kpdGH *handle, kghsseg *array, const char *comment);
void kpuhhfrh(kpdGH *handle);
kghmk *kpuhhmrk(kpdGH *handle);
int32_t kpuhhmkf(kpdGH *handle, kghmk *mark, void *block);
int32_t kpuhhrsm(kpdGH *handle, kghmk *mark);
int32_t kpuhhrsp(kpdGH *handle);
// Resets the handle's own heap to empty: every block and every mark goes.
int32_t kpuhhrst(kpdGH *handle);
void kpuhhdump(kpdGH *handle);

// The heap a handle's allocations come from.
kghds *kpuhhheap(kpdGH *handle);

// ---------------------------------------------------------------------------
// The cursor call interface's heap.

int32_t kpumin(void);
void *kpumgs(void *ignored, size_t size, const char *comment);
void kpumfs(void *ignored, void *block, const char *comment);
// Fault injection for tests: the n-th kpumgs from now fails (0: none).
void kpumgsfail(uint32_t n);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_HEAPS_HEAPS_H
