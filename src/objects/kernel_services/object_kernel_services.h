// The object environment's side of the kernel services: the environment
// header `vtuenv` with the client service functions `koosf`, the object
// layer's service vector `kogsfv` and memory service vector `kogmsfv`,
// the extent callbacks that take process and shared memory from the
// client, and the set-up of the top-level heaps.
//
// The environment is one block holding the header, the generic context and
// its shared and session parts, the top heaps' descriptors and the records
// of the state objects; the context's word kgsmp2 points back at the
// header, through which the callbacks find the client's functions.
#ifndef MORVEX_OBJECTS_KERNEL_SERVICES_H
#define MORVEX_OBJECTS_KERNEL_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "core/threads/thread_services.h"
#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Client service functions, each called with the client's context first.
typedef struct koosf {
  void* (*alloc_koosf)(void* cctx, size_t size);               // memory or null
  void (*free_koosf)(void* cctx, void* memory);
  void (*output_koosf)(void* cctx, const char* text, size_t len);
  void (*flush_koosf)(void* cctx);
} koosf;

// Global flags (gblflag_vtuenv).
#define VTUENV_TYPEDEF 0x1   // a type definition is in progress
#define VTUENV_SYSTEM 0x2    // system mode
#define VTUENV_THREADED 0x8  // entries take the environment mutex

// The environment header.
typedef struct vtuenv {
  kgsmp* pga_vtuenv;             // the generic context of this environment
  uint32_t gblflag_vtuenv;       // VTUENV_*
  int32_t sgaavail_vtuenv;       // bytes the shared area may still take
  const koosf* clientsf_vtuenv;  // the client service functions
  void* clienctx_vtuenv;         // the client's context
  void* userpga_vtuenv;          // the user process record
  void* usersga_vtuenv;          // the user shared record
  int32_t session_vtuenv;        // state-object type numbers
  int32_t process_vtuenv;
  int32_t call_vtuenv;
  int32_t transact_vtuenv;
  const char* errormsg_vtuenv;   // server error text kept for error 19599
  uint32_t errmsglen_vtuenv;
  sltsmx mutex_vtuenv;           // environment mutex
  int16_t mxctr_vtuenv;          // its recursion count
  sltstid tid_vtuenv;            // its owner
} vtuenv;

// The top heaps: 16 buckets, powers of two from 256 bytes, freeable class.
#define KOGM_BUCKETS 16
#define KOGM_EXTSIZE 4096
#define KOGM_HEAPSIZE KGHDS_SIZE(KOGM_BUCKETS)
extern const size_t kogmsz[KOGM_BUCKETS];
extern const uint32_t kogmty[KOGM_BUCKETS];

// Phases of kogmini.
#define KOGM_PROCESS 1   // the top process heap
#define KOGM_SHARED 2    // the top shared heap
#define KOGM_SESSION 4   // the top session heap

// Entries of the memory service vector.
#define KOGMSFV_ENTRIES 13

// A client allocation that is not aligned to 4 bytes.
#define KOG_E_ALIGN 100

extern const kgsfv kogsfv;
extern const kgsmve kogmsfv[KOGMSFV_ENTRIES];
extern const kgsmve* const kogmsfp;

// Creates the top heap of a phase in the descriptors that the context's
// parts point to; phase 2 also sets the shared area's allowance. The LRU
// block is the top shared heap's.
void kogmini(vtuenv* env, int32_t phase, int32_t limit, void* lrublock);

// Extent callbacks (memory-vector offsets 32 to 44): process memory, and
// shared memory counted against the environment's allowance.
void* kogmapg(kgsmp* ctx, kghds* parent, size_t size, size_t minsz, int32_t* outsz, void** outptr,
              uint32_t flags, void* data, const char* name);
void kogmfpg(kgsmp* ctx, kghds* parent, void** cell, uint32_t cls, const char* name);
void* kogmasg(kgsmp* ctx, kghds* parent, size_t size, size_t minsz, int32_t* outsz, void** outptr,
              uint32_t flags, void* data, const char* name);
void kogmfsg(kgsmp* ctx, kghds* parent, void** cell, uint32_t cls, const char* name);

// Output callbacks: a formatted line of at most 255 characters, raw text
// and flush, through the client's functions; and the fatal exit.
int kogwrf(kgsmp* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void kogout(kgsmp* ctx, const void* text, size_t len);
void kogfls(kgsmp* ctx);
__attribute__((noreturn)) void kogcrsh(kgsmp* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_KERNEL_SERVICES_H
