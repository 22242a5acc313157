// The timer manager: any number of one-shot timers, each with an expiry
// function, kept in pools of fixed-size blocks.
//
// The default pool of a timer context is normally driven by the real-time
// alarm: the manager keeps one alarm of the signal registry's alarm clock
// armed for its earliest timer, and when it rings the expired timers'
// functions run from the signal handler. Other pools are polled: their
// owner calls the driver when it likes and learns how long it may wait.
// Every time here is in centiseconds on the timer clock `sltmgcs`, in
// unsigned 32-bit arithmetic.
//
// Two layers: the `ltm` operations (pools, timers, queue, driver) and the
// `sltm` operations (the clock, and one SIGALRM handler in the signal
// registry with its alarm). A layer with a SIGALRM disposition of its own
// may drive these timers itself by calling `sltmdf` from its handler.
//
// Only one context at a time may have an alarm-driven default pool: the
// SIGALRM handler drives the process-wide `sltmst`.
#ifndef MORVEX_CORE_TIMERS_TIMERS_H
#define MORVEX_CORE_TIMERS_TIMERS_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lslmc;
typedef struct ltm ltm;
typedef struct ltmctx ltmctx;
typedef struct ltmpool ltmpool;
typedef struct sltmpblk sltmpblk;

// Results of the ltm operations.
enum {
  LTM_NOTINIT = 800,   // the timer manager of this context is not initialised
  LTM_NOTALLOC = 801,  // the timer is not allocated (start)
  LTM_NOMEM = 802,     // no memory (pool context, pool, block, system record)
  LTM_OSERR = 803,     // the signal registry refused (register, alarm, hold, release)
  LTM_BADARG = 804,    // a required argument is null, or a block size of 0
};
// The system refused to read the clock (sltmgcs; errno in the record).
#define SLTM_CLOCK 52

// Expiry function, called with the timer already off the queue: it may
// start, stop or free the timer again.
typedef void (*ltmfn)(ltmctx* ctx, void* fctx, ltm* timer, uint32_t now, uint32_t groupid);

// flags_ltm bits.
#define LTM_STARTED 0x1    // queued
#define LTM_ALLOCATED 0x2  // the slot is in use

// One timer.
struct ltm {
  uint32_t expire_ltm;     // expiry on the timer clock
  int32_t flags_ltm;       // LTM_STARTED, LTM_ALLOCATED
  uint32_t groupid_ltm;    // caller's group id, handed to the expiry function
  sltmpblk* ownblock_ltm;  // block that holds the slot (and through it the pool)
  ltm* prv_ltm;            // queue links
  ltm* nxt_ltm;
  ltmfn func_ltm;          // expiry function
  void* fctx_ltm;          // its context
};

// A block of timer slots; the slots follow the header (sltmpslots). A block
// lives until the manager is de-initialised.
struct sltmpblk {
  ltmpool* pool_sltmpblk;   // owning pool
  sltmpblk* next_sltmpblk;  // next block in creation order
  uint32_t nslots_sltmpblk; // slot count
  uint32_t inuse_sltmpblk;  // slots in use
};

// Where the slots of a block start, and the bytes a block of n slots takes.
#define SLTMPBLK_SLOTS ((sizeof(sltmpblk) + alignof(ltm) - 1) / alignof(ltm) * alignof(ltm))
static inline ltm* sltmpslots(sltmpblk* b) {
  return (ltm*)((unsigned char*)b + SLTMPBLK_SLOTS);
}
static inline size_t sltmpbsize(uint32_t n) { return SLTMPBLK_SLOTS + (size_t)n * sizeof(ltm); }

// flags_ltmpool bits.
#define LTMPOOL_POLLED 0x1  // the pool never touches the system alarm

// A pool of timers.
struct ltmpool {
  uint32_t flags_ltmpool;      // LTMPOOL_POLLED
  ltmpool* next_ltmpool;       // next pool
  ltm* queue_ltmpool;          // started timer that expires first (sorted list)
  uint32_t bsize_ltmpool;      // slots per block
  uint32_t inuse_ltmpool;      // timers allocated
  uint32_t capacity_ltmpool;   // total slots of all blocks
  sltmpblk* first_ltmpool;     // first block
  sltmpblk* last_ltmpool;      // last block
};

// The operating-system side of an alarm-driven default pool.
typedef struct sltmosr {
  int32_t hold_sltmosr;  // nesting count of held timer interrupts
  int32_t hid_sltmosr;   // id of the SIGALRM handler in the signal registry
} sltmosr;

// The pools of a context.
typedef struct ltmpoctx {
  ltmpool* first_ltmpoctx;   // the default pool
  ltmpool* last_ltmpoctx;    // last pool
  uint32_t gid_ltmpoctx;     // last group id issued
  sltmosr* osr_ltmpoctx;     // system record; null while the default pool is polled
} ltmpoctx;

// The caller's record, usually allocated zeroed by the caller.
struct ltmctx {
  struct lslmc* meta_ltmctx;    // process meta context (not used here)
  ltmpoctx* ltmpoctx_ltmctx;    // null until the manager is initialised
};

// Pools and timers.
int32_t ltmini(ltmctx* ctx, uint32_t slots, uint32_t flags);
int32_t ltmdei(ltmctx* ctx);
int32_t ltmnpl(ltmctx* ctx, uint32_t slots, ltmpool** pool);
int32_t ltmngid(ltmctx* ctx, uint32_t* id);
int32_t ltmntm(ltmctx* ctx, ltmfn func, void* fctx, uint32_t groupid, ltm** timer);
int32_t ltmntp(ltmctx* ctx, ltmpool* pool, ltmfn func, void* fctx, uint32_t groupid, ltm** timer);
int32_t ltmstm(ltmctx* ctx, ltm* timer, uint32_t interval);
int32_t ltmctm(ltmctx* ctx, ltm* timer);
int32_t ltmftm(ltmctx* ctx, ltm* timer);
int32_t ltmtxp(ltmctx* ctx, ltm* timer, int32_t* remaining);
// Centiseconds since *stamp, which becomes now; 804 for a null stamp.
uint32_t ltmdif(uint32_t* stamp);
int32_t ltmdrv(ltmctx* ctx, uint32_t* next, uint32_t* count);
int32_t ltmdvp(ltmctx* ctx, ltmpool* pool, uint32_t* next, uint32_t* count);
void ltmrml(ltmpool* pool, ltm* timer);
// Stores code in the record when one is given; returns code.
int32_t ltmper(ltmctx* ctx, int32_t code, slerc* err);

// The operating-system side.
int32_t sltmini(slerc* err, ltmctx* ctx, sltmosr** osr);
int32_t sltmdei(slerc* err, ltmctx* ctx, sltmosr* osr);
int32_t sltmarm(slerc* err, ltmctx* ctx, sltmosr* osr, uint32_t cs);
// enable 0 holds timer interrupts, 1 releases them (nested).
int32_t sltmti(slerc* err, ltmctx* ctx, sltmosr* osr, int32_t enable);
uint32_t sltmgcs(slerc* err);
// Test hook: with a non-null cs the timer clock reads *cs (copied) until
// the next call; null gives the system clock back. Lets tests of code
// built on the timers step time without waiting for it.
void sltmsetclock(const uint32_t* cs);
// Drives the default pool of sltmst: the SIGALRM handler.
void sltmdf(void);
// 1 when an alarm-driven context is registered.
int32_t sltmena(void);

// The context whose default pool SIGALRM drives, or null.
extern ltmctx* sltmst;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_TIMERS_TIMERS_H
