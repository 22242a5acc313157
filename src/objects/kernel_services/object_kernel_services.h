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
#include "kernel/stateobj/state_objects.h"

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
  // The environment mutex of a threaded environment: a thread-services
  // mutex that threads wait on, the owner's re-entries beyond the first
  // and the owner (no thread when free).
  sltsmxt mutex_vtuenv;
  int16_t mxctr_vtuenv;
  sltstidr tid_vtuenv;
} vtuenv;

// A top heap's descriptor with its buckets.
#define KOGM_BUCKETS 16
typedef struct kogmhp {
  kghds ds_kogmhp;
  kghbk bk_kogmhp[KOGM_BUCKETS];
} kogmhp;

// The top call heap: 8 buckets, powers of two from 16 bytes.
#define KOGM_CALLBUCKETS 8
#define KOGM_CALLEXTSIZE 1024
typedef struct kogmch {
  kghds ds_kogmch;
  kghbk bk_kogmch[KOGM_CALLBUCKETS];
} kogmch;

// State objects of the environment. Each is a container (its children
// follow the common fields), made at most once and kept in the user
// shared record.
typedef struct kogprc {          // the process
  kgssp so_kogprc;
} kogprc;

#define KOGSES_NAMESZ 30
typedef struct kogses {          // the session
  kgssp so_kogses;
  uint32_t id_kogses;                   // session id
  uint8_t nam1_kogses[KOGSES_NAMESZ];   // user name
  uint8_t len1_kogses;
  uint8_t nam2_kogses[KOGSES_NAMESZ];   // second name field (the same text)
  uint8_t len2_kogses;
} kogses;

typedef struct kogcal {          // the call
  kgssp so_kogcal;
  kghds* heap_kogcal;            // the top call heap while the call exists
} kogcal;

typedef struct kogtrn {          // the transaction
  kgssp so_kogtrn;
} kogtrn;

// The user process record (userpga_vtuenv): the state objects in use,
// the top call heap, and the journal the state-object services keep of
// a link change (service slot 38 holds its offset from the record).
typedef struct kogupg {
  kogprc* prc_kogupg;
  kogcal* cal_kogupg;
  kogses* ses_kogupg;
  kogtrn* trn_kogupg;
  kogmch chp_kogupg;             // top call heap
  kgssr jnl_kogupg;
} kogupg;

// The user shared record (usersga_vtuenv): the state objects themselves
// and the shared language handle.
typedef struct kogusg {
  kogprc prc_kogusg;
  kogses ses_kogusg;
  kogcal cal_kogusg;
  kogtrn trn_kogusg;
  lxhnd* lid_kogusg;
} kogusg;

// The top heaps: 16 buckets, powers of two from 256 bytes, freeable class.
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

// A client allocation that is not aligned for any type (the heaps hand
// out memory aligned to their grain).
#define KOG_E_ALIGN 100
#define KOG_ALIGN KGH_GRAIN

// State-object type numbers (kogsini phase 2) and the table's rows.
enum {
  KOGS_LOCK = 0, KOGS_PIN = 1, KOGS_LOADLOCK = 2, KOGS_KGK = 3, KOGS_KGFF = 4,
  KOGS_SESSION = 5, KOGS_PROCESS = 6, KOGS_CALL = 7, KOGS_TRANSACTION = 8, KOGS_ROWS = 10
};
extern const kgssd kogssdt[KOGS_ROWS];

// How a state object ends (kgssdh's argument).
#define KOGU_COMMIT 1
#define KOGU_ROLLBACK 2

extern const kgsfv kogsfv;
extern const kgsmve kogmsfv[KOGMSFV_ENTRIES];
extern const kgsmve* const kogmsfp;

// Creates the top heap of a phase in the descriptors that the context's
// parts point to; phase 2 also sets the shared area's allowance and, when
// given one, the top shared heap's LRU block.
void kogmini(vtuenv* env, int32_t phase, int32_t limit, void* lrublock);
// Frees the top user heap; frees the top process heap, then the top
// shared heap.
void kogmfuh(vtuenv* env);
void kogmtrm(vtuenv* env);
// Makes and frees the top call heap in the user process record.
kghds* kogmich(vtuenv* env);
void kogmfch(vtuenv* env);

// Links the context to the environment, its shared part and its user part.
void kogmigp(vtuenv* env, kgsmp* ctx);
void kogmigs(vtuenv* env, kgsms* sga);
void kogmigu(vtuenv* env, kgsmu* uga);

// Phase 2 of the state objects: the type numbers in the context.
void kogsini(vtuenv* env, int32_t phase);
// Phases 2 (shared language handles), 3 (user process record and date
// context) and 4 (session language handle, globalization and date
// contexts).
void koguini(vtuenv* env, int32_t phase);

// Begin and end of the session, call and transaction state objects; each
// begin returns the existing object when there is one, each end does
// nothing when there is none.
kogses* kogusec(vtuenv* env);
void kogused(vtuenv* env, int32_t how);
kogcal* kogucac(vtuenv* env);
void kogucad(vtuenv* env, int32_t how);
kogtrn* kogutrb(vtuenv* env);
void kogutrc(vtuenv* env);
void kogutrr(vtuenv* env);

// The nearest ancestor of a state object that is the process, or null.
kgsso* kogugpp(kgsmp* ctx, kgsso* so);
// State-object callbacks: delete (unlink, mark unused; 1) and the dumps.
int koguxxdl(kgsmp* ctx, kgsso* so, void* how);
void kogusemp(kgsmp* ctx, kgsso* so, int32_t level);
void koguprmp(kgsmp* ctx, kgsso* so, int32_t level);
void kogucamp(kgsmp* ctx, kgsso* so, int32_t level);
void kogutrmp(kgsmp* ctx, kgsso* so, int32_t level);

// The environment of a generic context.
static inline vtuenv* kogenv(const kgsmp* ctx) { return (vtuenv*)ctx->kgsmp2; }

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
