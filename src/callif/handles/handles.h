// Handles and descriptors of the handle call interface: creating an
// environment, allocating and releasing handles and descriptors, process
// initialisation, and the recursive lock every call takes on the handles it
// works on.
//
// Every operation returns 0 for success, -1 for an error whose number was
// recorded in the environment (errno_kpdEnv), and -2 for an invalid handle
// or argument. A handle pointer is valid for type T when it is non-null,
// its check word is KPU_CHECKWORD and its type byte is T.
//
// Locks. In a threaded environment (flag KPU_ENV_THREADED) every handle
// with a mutex is locked recursively: the owner thread only counts
// re-entries. Binds and defines are guarded by their statement; a complex
// object handle takes no lock. A call that reaches several handles locks
// the handle it was given, then the service context, its session, its
// transaction and its server, and releases them in reverse order. Heap
// operations take the environment's separate heap mutex instead. No lock
// is held across a return to the caller.
#ifndef MORVEX_CALLIF_HANDLES_HANDLES_H
#define MORVEX_CALLIF_HANDLES_HANDLES_H

#include <stddef.h>
#include <stdint.h>

#include "callif/handles/handle_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// Creates an environment: mode 0 or KPU_ENV_NOMUTEX; extra size and extra
// out both or neither; a non-zero skip leaves out the globalization and
// object set-up.
int32_t kpuinit(kpdEnv **envp, uint32_t mode, size_t xtramem_sz, void **usrmempp, int32_t skip);
// Allocates a handle of type 2 to 12: under the environment, except binds
// and defines, whose parent is a statement.
int32_t kpughndl(kpdGH *parent, kpdGH **hndlpp, uint32_t type, size_t xtramem_sz, void **usrmempp);
// Frees a handle of type 1 to 12.
int32_t kpufhndl(kpdGH *hndlp, uint32_t type);
// Allocates a descriptor of type 50 to 60 under the environment, or a
// parameter descriptor under a statement or describe handle.
int32_t kpugdesc(kpdGH *parent, void **descpp, uint32_t type, size_t xtramem_sz, void **usrmempp);
int32_t kpufdesc(void *descp, uint32_t type);
// 0 when the handle's mutex may be deleted; 24368 when a call of this
// thread holds the handle; 24330 for a type outside 1 to 12.
int32_t kpuiDelMutex(kpdGH *hndlp, uint32_t type);
// A result-set descriptor already is a statement handle: nothing to do.
int32_t kpurs2sh(void);
// Process initialisation: mode bits KPUMM_THREADED and KPUMM_OBJECT,
// fixed by the first call; then the memory callbacks (all or none).
int32_t kpupin(uint32_t mode, void *ctxp, void *(*malocfp)(void *, size_t),
               void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *));

// 1 when h is valid for the type.
int kpuhvld(const void *h, uint32_t type);
// 1 when the handle type has a mutex (kpdGHM header).
int kpuhmtx(uint32_t type);
// 1 when the environment's handles use their mutexes.
int kpuenvthr(const kpdEnv *env);
// Records an error number in the environment (under its lock).
void kpuenverr(kpdEnv *env, int32_t errnum);
// The object service vector every environment of an object-mode process
// points at.
struct kooosc;
struct vtuenv;
const struct kooosc *kpuobjsv(void);
// In object mode, the environment's object environment, with its service
// vector in *vector; null (and *vector untouched) otherwise.
struct vtuenv *kpuobjenv(const kpdEnv *env, const struct kooosc **vector);

// The recursive lock of a handle: binds and defines lock their statement;
// handles without a mutex and handles of an environment that is not
// threaded are not locked. Null is ignored.
void kpumxlck(kpdGH *h);
void kpumxulk(kpdGH *h);
// A service context with its session, transaction and server, in that
// order; released in reverse.
void kpusvclck(kpdSvc *svc);
void kpusvculk(kpdSvc *svc);
// The environment's heap mutex.
void kpuehlck(kpdEnv *env);
void kpuehulk(kpdEnv *env);
// Prepares a mutex triple (mutex, count, owner) for use; 0 or -1.
int kpumxini(sltsmxt *mx, int16_t *ctr, sltstidr *tid);
// Destroys a prepared mutex.
void kpumxdst(sltsmxt *mx);
// Takes a recursive mutex for the calling thread (an owner only counts up)
// and gives it back (a positive count only counts down; at 0 the owner is
// cleared and the mutex released), under the thread-services context ts.
void kpumxacq(sltsctx *ts, sltsmxt *mx, int16_t *ctr, sltstidr *tid);
void kpumxrel(sltsctx *ts, sltsmxt *mx, int16_t *ctr, sltstidr *tid);

// Bytes the environment's single process allocation takes, and where its
// parts lie in it.
typedef struct kpuenvlay {
  size_t ctx_off;     // generic context
  size_t heap_off;    // heap descriptor
  size_t trig_off;    // trigger word
  size_t extra_off;   // the caller's extra memory
} kpuenvlay;
void kpuenvlayout(kpuenvlay *lay);
// The record size of a handle type with its own heap descriptor, where its
// extra memory starts; 0 for a type outside 2 to 12.
size_t kpuhxoff(uint32_t type);
// The same for a descriptor type (record and inline buffers).
size_t kpudxoff(uint32_t type);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_HANDLES_HANDLES_H
