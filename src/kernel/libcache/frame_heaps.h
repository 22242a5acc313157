// Frame heaps: small heaps that a pin borrows from its object for the time
// of the pin (work data of one execution) and gives back on release.
// Frames given back stay with the object on a free list and are reused by
// later pins; the heap manager may reclaim a free frame at any time through
// the frame callback kglffre, and the object frees all its frames when it
// goes. A cost counter per object governs how many new frames it may get,
// so that reuse is preferred over growth.
//
// Each change to an object's frame lists runs under the object handle's
// child latch and is first described in a frame recovery record of that
// latch (record 0 for getting frames, record 1 for giving back and
// freeing), which kglflcu repairs after a process died holding the latch.
#ifndef MORVEX_KERNEL_LIBCACHE_FRAME_HEAPS_H
#define MORVEX_KERNEL_LIBCACHE_FRAME_HEAPS_H

#include "kernel/libcache/libcache.h"

#ifdef __cplusplus
extern "C" {
#endif

// A frame recovery record.
typedef struct kglfrc {
  uint16_t kglfrcopr;            // KGLFRC_* in progress, 0 when none
  void* kglfrcop1;               // the object
  void* kglfrcop2;               // the caller's frame slot, or the frame
} kglfrc;

enum {
  KGLFRC_HEADER = 1,             // control header being made
  KGLFRC_RELEASE = 2,            // frame given back (kglfrls)
  KGLFRC_GET = 3,                // frame being got (kglfget)
  KGLFRC_RECLAIM = 4,            // frame reclaimed (kglffre)
  KGLFRC_FREEALL = 5,            // every frame of the object freed (kglfall)
};

// The entry of one child latch in the shared part.
typedef struct kglfle {
  kghxf* kglflepol;              // pool of frame chunks, guarded by the latch
  kglfrc kglflerec[2];           // recovery records 0 and 1
} kglfle;

// The shared part, at kglfsga_; one entry per child latch follows it.
typedef struct kglfsg {
  int32_t kglfsgnlt;             // child latches
  int32_t kglfsgflo;             // cost floor
  int32_t kglfsglim;             // cost limit
  uint8_t kglfsgcpf;             // cost of a new frame
  kglfle kglfsgent[];            // per child latch
} kglfsg;

// The control header of an object's frames, in its block-0 heap.
typedef struct kglfch {
  kgglk kglfchfre;               // free frames
  kgglk kglfchuse;               // frames in use
  int32_t kglfchnfr;             // free frames counted
  int32_t kglfchnus;             // frames in use counted
  int32_t kglfchnru;             // reuses
  int32_t kglfchnal;             // frames ever allocated
  int32_t kglfchcst;             // cost
} kglfch;

// A frame; its heap descriptor follows it in the same chunk.
typedef struct kglfd {
  kgglk kglfdlnk;                // link in the free or in-use list
  void* kglfdptr;                // the client's data, cleared when the heap is emptied
  kghds* kglfdhds;               // the heap descriptor behind the record
  kglob* kglfdobj;               // the object, null while just taken from the pool
  int32_t kglfdrct;              // times reused
  uint8_t kglfdsta;              // KGLFD_*
} kglfd;

enum { KGLFD_NEW = 0, KGLFD_READY = 1, KGLFD_DIRTY = 2 };

// The frame heap: one bucket; its extents come from the shared heap.
#define KGLF_EXTSIZE 2048
#define KGLFD_HDSOFF KGLHD_ROUND(sizeof(kglfd))
#define KGLFD_SIZE (KGLFD_HDSOFF + KGHDS_SIZE(1))

// Results of kglfget.
#define KGLF_REFUSED 1
#define KGLF_GOT 2

static inline kglfsg* kglfsgp(const kgsmp* ctx) { return (kglfsg*)ctx->kgsmsp->kglfsga; }

void kglfsgi(kgsmp* ctx, int32_t nlatches, uint8_t costper, int32_t limit, int32_t floor);
int kglfget(kgsmp* ctx, kglob* ob, void** slot, int insist, int32_t level);
void kglfrls(kgsmp* ctx, kglob* ob, void** slot, void* latch, int32_t level);
int kglffre(kgsmp* ctx, kghds* heap, void* frame);
void kglfall(kgsmp* ctx, kglob* ob);
void kglflcu(kgsmp* ctx, int32_t latch, int32_t rec);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_LIBCACHE_FRAME_HEAPS_H
