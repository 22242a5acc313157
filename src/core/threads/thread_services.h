// Thread services: a thread-services context, mutex records, thread ids and
// memory taken with a context, behind one small set of calls so that the same
// library code runs in single-threaded and in threaded programs.
//
// Two families live here side by side:
//  - the single-threaded forms (sltsmda, sltsmdr, sltsmdt): the context is a
//    token without state and a mutex is a flag word that never waits;
//  - the threaded forms over POSIX threads (sltsmxi, sltsmna, sltsmnr,
//    sltsmxd, the thread ids and thread start): used by the gateway programs
//    and by the threaded builds of the error stack and the formatter.
// sltsini, sltster and sltspin serve both.
#ifndef MORVEX_CORE_THREAD_SERVICES_H
#define MORVEX_CORE_THREAD_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Context

// Opaque thread-services context: callers only compare it with null and pass
// it back.
typedef struct sltsctx sltsctx;

// Obtain a context; never null.
sltsctx *sltsini(void);
// Give a context back; 0.
int sltster(sltsctx *ctx);
// Called once before the first sltsini when the process runs thread-safe.
void sltspin(void);

// ---------------------------------------------------------------------------
// Single-threaded mutex record

// Check routine called on every acquire and release when set.
typedef void (*sltsivc)(void *arg);

// State of the mutex word.
typedef enum sltsim {
  sltsimFree = 0,
  sltsimAcq = 1
} sltsim;

typedef struct sltsmx {
  sltsivc ivChk_sltsmx;   // check routine, or null
  void *ivArg_sltsmx;     // argument of the check routine
  uint32_t mutex_sltsmx;  // sltsimFree or sltsimAcq
} sltsmx;

// Acquire: word := 1, then the check routine.
void sltsmda(sltsctx *ctx, sltsmx *mx);
// Release: the check routine, then word := 0.
void sltsmdr(sltsctx *ctx, sltsmx *mx);
// Try-acquire: -1 (nothing changed) when held; else word := 1, check
// routine, 0.
int sltsmdt(sltsctx *ctx, sltsmx *mx);

// ---------------------------------------------------------------------------
// Memory with a thread-services context (both builds)

// size bytes from the C library allocator; null for a null context or when
// memory runs out. flags are ignored.
void *slwmmgetmem(sltsctx *ctx, size_t size, uint32_t flags);
// Returns mem to the C library allocator: 0; -1 for a null context.
int slwmmputmem(sltsctx *ctx, void *mem, uint32_t flags);

// Test hook: the n-th slwmmgetmem from now on (1 = the next one) returns
// null, once. 0 switches the hook off.
void slwmmfailat(uint32_t n);

// ---------------------------------------------------------------------------
// Threaded forms over POSIX threads

// Bytes a caller reserves for a threaded mutex record.
#define SLTSMXT_SIZE 104

// Threaded mutex record: the caller provides the memory (malloc'd, or inside
// a context record); sltsmxi builds the mutex inside it.
typedef struct sltsmxt {
  alignas(8) unsigned char space_sltsmxt[SLTSMXT_SIZE];
} sltsmxt;

// Marker byte kept in the second word of a thread id.
typedef enum sltstid {
  sltstidNull = 0,     // no thread
  sltstidDefault = 1   // a live thread's id
} sltstid;

// Thread id: the thread's POSIX handle (compared with pthread_equal) and a
// word whose low byte is an sltstid marker.
typedef struct sltstidr {
  uintptr_t thr_sltstidr;  // pthread_t of the thread
  uintptr_t flg_sltstidr;  // low byte: sltstidNull / sltstidDefault
} sltstidr;

// Thread handle: the thread's pthread_t as a word.
typedef uintptr_t sltsthnd;

// Routine a spawned thread runs.
typedef void *(*sltsstart)(void *arg);

// 0 when the mutex was initialised inside the caller's record.
int sltsmxi(sltsctx *ctx, sltsmxt *mx);
// Acquire, waiting as needed; 0 on success.
int sltsmna(sltsctx *ctx, sltsmxt *mx);
// Release; 0 on success.
int sltsmnr(sltsctx *ctx, sltsmxt *mx);
// 0 when the mutex was destroyed; the caller then releases the memory.
int sltsmxd(sltsctx *ctx, sltsmxt *mx);

// The calling thread's id.
void sltstgi(sltsctx *ctx, sltstidr *tid);
// dst := src.
void sltstai(sltsctx *ctx, sltstidr *dst, const sltstidr *src);
// Sets the id to no thread; it then compares unequal to every thread's id.
void sltstan(sltsctx *ctx, sltstidr *tid);
// 1 when both ids name the same thread (handles equal under pthread_equal
// and equal marker bytes), else 0.
int sltsteq(sltsctx *ctx, const sltstidr *a, const sltstidr *b);
// The calling thread's handle.
void sltstgh(sltsctx *ctx, sltsthnd *hnd);
// Sets the thread's priority: 0..127 mapped onto the range of the thread's
// scheduling policy (priority 64 is the middle); 0 on success, -1 on failure.
int sltstsetp(sltsctx *ctx, sltsthnd hnd, int32_t priority);
// Starts a thread running start(arg); fills tid and hnd (either may be null)
// and returns 0 when the thread was started, -1 otherwise (errno then says
// why the system refused it, such as EAGAIN). stack_size is the
// thread's stack in bytes (0: the system default); detach 1 starts it
// detached (its resources return when it ends), 0 leaves it joinable through
// pthread_join on its handle.
int sltstspawn(sltsctx *ctx, sltsstart start, void *arg, sltstidr *tid,
               sltsthnd *hnd, size_t stack_size, int32_t detach);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_THREAD_SERVICES_H
