// The object heap: the memory layer of the object runtime. Everything the
// object layer keeps lives in a duration, a numbered lifetime owning a
// kernel heap; ending a duration frees all that was allocated in it and in
// its child durations at once.
//
// Durations 10 (session), 11 (transaction) and 12 (call) are nested by
// number and live as long as the session; 8 means 10; 9 is the null
// duration; user durations from 13 on are begun under a parent and end
// with it. The layer keeps one record per part of the generic context:
// kohsg (shared: the template of every duration heap), kohpg (process: the
// pool of call heaps) and kohug (session: sizes, usage, reclaim callbacks,
// the duration table). One environment is used by one thread at a time.
//
// Every allocation carries a header kohmt whose last four bytes, right in
// front of the user pointer, are the tag and the duration; the header is
// padded in front so that every allocation stays aligned for any type.
#ifndef MORVEX_OBJECTS_HEAP_OBJECT_HEAP_H
#define MORVEX_OBJECTS_HEAP_OBJECT_HEAP_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "kernel/lists/generic_lists.h"
#include "kernel/pools/fixed_pools.h"

#ifdef __cplusplus
extern "C" {
#endif

// Duration numbers.
#define KOHD_DEFAULT 8
#define KOHD_NULL 9
#define KOHD_SESSION 10
#define KOHD_TRANSACTION 11
#define KOHD_CALL 12
#define KOHD_FIRSTUSER 13

// Tags (kohmttyp).
#define KOHMT_PLAIN 0x15CD
#define KOHMT_KINDMASK 0x7000
#define KOHMT_KPLAIN 0x1000
#define KOHMT_KSCALAR 0x2000
#define KOHMT_KOBJECT 0x4000
#define KOHMT_IMAGE 0x8000
#define KOHMT_CHECK 0x5CD
#define KOHMT_CODEMASK 0x0FFF

// Sizes of kohug.
#define KOHUG_OPTIMAL 204800u
#define KOHUG_PERCENT 10u

// kohugflg.
#define KOHUG_RECLAIM 0x2
#define KOHUG_INIT 0x4

// Duration record flags.
#define KOHDR_BEGUN 0x1
#define KOHDR_ACTIVE 0x2
#define KOHDR_CALLER 0x4

// Records in a block, and the most records the table makes.
#define KOHDB_RECORDS 16
#define KOHDT_MAXRECORDS 65519

// Event that keeps call heaps out of the call-heap list.
#define KOH_EVENT_CALLHEAPS 10262

// Errors.
enum {
  KOH_E_DURATION = 21779,  // duration 9, one with no record, or one not active
  KOH_E_TOOMANY = 19179,   // no free record and the table is full
  KOH_E_TAG = 19180,       // not an allocation of this layer
  KOH_E_CALLBACK = 19181,  // the allocator callback gave nothing
  KOH_E_NULL = 19183,      // null pointer or length not above 0
  KOH_E_NOPOOL = 19186,    // user parent without a pool
  KOH_E_CALLLIST = 19187,  // a call heap missing from the list
};

// The allocation header: padding, then tag and duration as the last four
// bytes before the user pointer.
typedef struct alignas(KGH_GRAIN) kohmt {
  uint8_t pad_kohmt[KGH_GRAIN - 4];
  uint16_t kohmttyp;             // tag
  uint16_t kohmtdur;             // duration; 0 for memory from a caller's allocator
} kohmt;

// How an object instance knows its type (kohtyflg).
#define KOHTY_BYREF 0x1
#define KOHTY_BYTDS 0x2
#define KOHTY_IMAGE 0x4
typedef struct kohty {
  uint16_t kohtyflg;             // 0x1 by REF, 0x2 by descriptor segments, 0x4 image
  void* kohty_ref;               // the type REF copy, or the type descriptor segment
  void* kohty_nul;               // connection byte of the REF, or the null descriptor segment
  void* kohtylds;                // attached layout descriptors
} kohty;

// The header in front of an object instance's data, ending with kohmt.
typedef struct kohoh {
  void* kohohsta;                // the cache descriptor's object field, when cached
  void* kohohnul;                // the null structure
  kohty kohohtyp;                // the type
  kgglk kohihlnk;                // link in its duration's instance list
  kohmt kohohmt;                 // tag and duration
} kohoh;

#define KOHMT_SIZE sizeof(kohmt)
#define KOHOH_SIZE sizeof(kohoh)
static_assert(KOHMT_SIZE % KGH_GRAIN == 0 && KOHOH_SIZE % KGH_GRAIN == 0,
              "headers keep the user pointer aligned for any type");

// The header of a user pointer.
static inline kohmt* kohmtof(const void* p) { return (kohmt*)((char*)p - KOHMT_SIZE); }

// Shared record.
typedef struct kohsg {
  kghds* kohsghds;               // template of every duration heap
} kohsg;

// Process record.
typedef struct kohpg {
  void* kohpghds;                // not used
  uint32_t kohpgflg;             // not used
  kghxh* kohpghpp;               // the pool of call heaps
  kghds* kohpguse;               // call heaps taken from it, linked through the word in front
} kohpg;

// Instance callbacks of the instance layer.
typedef void* (*kohcbconfn)(kgsmp* ctx, uint16_t code, uint8_t conn, uint16_t dur, const void* tds,
                            const void* fdo, const void* lds, size_t size, void** place, const char* comment,
                            int32_t construct, void* loadspec, void* alloc, void* actx);
typedef int32_t (*kohcbcpyfn)(kgsmp* ctx, uint16_t code, uint8_t conn, uint16_t dur, const void* tds,
                              const void* fdo, const void* lds, const void* src, void** dst);
typedef int32_t (*kohcbdesfn)(kgsmp* ctx, uint16_t code, const void* tds, const void* fdo, void* unused,
                              void* instance, int32_t free);
typedef struct kohcb {
  kohcbconfn kohcbcon;
  kohcbcpyfn kohcbcpy;
  kohcbdesfn kohcbdes;
} kohcb;

// A reclaim callback.
typedef void (*kohrclfn)(kgsmp* ctx);
typedef struct kohcs {
  kohrclfn kohcsfn;
  kgglk kohcslnk;
} kohcs;

// A duration record.
typedef struct kohdr {
  uint16_t kohdrnum;             // number, fixed for the record's life
  uint16_t kohdrflg;             // KOHDR_*
  uint16_t kohdrdep;             // depth: 0 for 10 to 12
  struct kohdr* kohdrpar;        // parent; none for 10 to 12
  kghds* kohdrhp;                // the heap, made on first use
  void* kohdrarg;                // passed to every chunk allocation of the heap
  kghxh* kohdrpool;              // pool the heap comes from
  kgglk kohdrins;                // object instances of the duration
  kgglk kohdrsib;                // link in the parent's children (or the free list)
  kgglk kohdrchl;                // children
} kohdr;

// A block of records.
typedef struct kohdb {
  kohdr kohdbrec[KOHDB_RECORDS];
  kgglk kohdblnk;
} kohdb;

// The duration table.
typedef struct kohdt {
  uint16_t kohdtcnt;             // records made
  kohdb* kohdtfst;               // first block: 10 to 25
  kgglk kohdtblk;                // blocks
  kgglk kohdtfre;                // records not in use
} kohdt;

// Session record.
typedef struct kohug {
  uint32_t kohugosz;             // optimal size
  uint32_t kohugmsz;             // maximum as a percentage above it
  uint32_t kohugmax;             // maximum size
  uint32_t kohugsiz;             // current usage
  kgglk kohugccl;                // reclaim callbacks
  void* kohughds;                // not used
  void* kohugtxs;                // not used
  kghxh* kohughpp;               // the pool of session heaps
  uint32_t kohugflg;             // KOHUG_*
  kohdt* kohugdtb;               // the duration table
  kohcb kohugcbk;                // instance callbacks
} kohug;

// Callbacks of the caller's memory.
typedef void* (*kohalcfn)(void* actx, size_t size);
typedef void* (*kohrlcfn)(void* actx, size_t size, void* chunk);
typedef void (*kohfrefn)(void* actx, void* chunk);
typedef size_t (*kohlenfn)(void* actx, const void* chunk);
// End callback: (argument, duration, 1 ended / 0 memory freed).
typedef void (*kohendfn)(void* arg, uint16_t dur, int32_t ended);

// Start-up and end.
void kohsgi(kgsmp* ctx);
void kohpgi(kgsmp* ctx);
void kohugi(kgsmp* ctx);
void kohinu(kgsmp* ctx, uint32_t optimal, uint32_t percent);
void kohins(kgsmp* ctx, uint32_t optimal, uint32_t percent);
void kohpgc(kgsmp* ctx);
void kohugc(kgsmp* ctx);

// Sizes and reclaiming.
void kohsiz(kgsmp* ctx, uint32_t optimal, uint32_t percent);
void kohgus(kgsmp* ctx, uint32_t* optimal, uint32_t* percent, uint32_t* usage);
void kohrcl(kgsmp* ctx, kohrclfn fn);

// Durations.
uint16_t kohbgu(kgsmp* ctx, uint16_t parent, uint32_t ignored);
uint16_t kohbuh(kgsmp* ctx, uint16_t parent, kghds* heap);
void kohedu(kgsmp* ctx, uint16_t dur, kohendfn cb, void* arg);
void kohfrd(kgsmp* ctx, uint16_t dur, int32_t recursive, kohendfn cb, void* arg);
uint16_t kohpdr(kgsmp* ctx, uint16_t dur);
int32_t kohcdr(kgsmp* ctx, uint16_t a, uint16_t b);
uint16_t kohcpd(kgsmp* ctx, uint16_t a, uint16_t b);
uint16_t kohgdm(kgsmp* ctx, uint16_t dur);
kghds* kohghp(kgsmp* ctx, uint16_t dur);
// The record of a duration (8 read as 10), made ready for allocation
// when create is set; raises 21779 for one that does not exist.
kohdr* kohgdr(kgsmp* ctx, uint16_t dur, int create);

// Allocations.
void* kohalc(kgsmp* ctx, size_t len, uint16_t dur, uint8_t hflags, const char* comment, kohalcfn alloc,
             void* actx);
void* kohalm(kgsmp* ctx, size_t len, uint16_t dur, const char* comment, kohalcfn alloc, void* actx);
void* kohalp(kgsmp* ctx, size_t len, uint16_t dur, uint8_t hflags, const char* comment, kohalcfn alloc,
             void* actx);
void* kohrsc(kgsmp* ctx, int64_t len, void** inout, uint16_t dur, uint8_t hflags, const char* comment,
             kohrlcfn realloc, void* actx);
void* kohrsm(kgsmp* ctx, int64_t len, void** inout, uint16_t dur, const char* comment, kohrlcfn realloc,
             void* actx);
int32_t kohfrm(kgsmp* ctx, void* p, const char* comment, kohfrefn free, void* actx);
size_t kohlnm(kgsmp* ctx, const void* p, kohlenfn len, void* actx);

// Frees an instance or empties it (keep flag 0x1); the instance layer
// (objects/instances) takes instances apart.
int32_t kohfri(kgsmp* ctx, void* instance, int32_t keep, const char* comment, kohfrefn free, void* actx);

// The heap dump through the service vector's trace output.
void kohdmp(kgsmp* ctx);

// The records in the context.
static inline kohug* kohugp(const kgsmp* ctx) { return (kohug*)ctx->kgsmup->kohuga; }
static inline kohpg* kohpgp(const kgsmp* ctx) { return (kohpg*)ctx->kohpga; }
static inline kohsg* kohsgp(const kgsmp* ctx) { return (kohsg*)ctx->kgsmsp->kohsga; }

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_HEAP_OBJECT_HEAP_H
