// Segmented arrays and byte streams.
//
// A segmented array holds a large, possibly sparse run of fixed-size items
// in separately allocated segments, so that no single large chunk is ever
// needed and memory is taken only as the used part grows: the allocated
// part always starts at position 0 and has no holes (nalloc items).
// Three modes:
// - direct: a pointer array of segments; item i lies in segment
//   i / sgitems;
// - inline (option 0x10 with a single segment): one chunk holds the
//   descriptor, a one-element pointer array and the items;
// - page table (0x08): a top page of leaf pointers, each leaf a page of
//   segment pointers. A pointer page holds segbytes / 4 pointers whatever
//   their width, so that a leaf covers (segbytes / 4) x segbytes bytes and
//   an array of 1 024-byte segments 64 MiB, as the array's users expect.
//
// A stream pairs a table of eight byte-access methods with a data pointer,
// so that code can read, write, fill, move and copy bytes without knowing
// whether they lie in one buffer (contiguous-array stream), in a
// segmented array of one-byte items, or in a window of another stream.
// Positions at or beyond the array's end end an operation without error;
// the length cell says how many bytes were done.
//
// Errors are raised through the kernel error area.
#ifndef MORVEX_KERNEL_SEGMENTED_ARRAY_H
#define MORVEX_KERNEL_SEGMENTED_ARRAY_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Options (flags_kghsseg).
#define KGHSSG_ZERO 0x01         // segments, leaf pages and the inline block are cleared
#define KGHSSG_FREEABLE 0x02     // freeable chunks; else permanent memory
#define KGHSSG_PAGEOPT 0x04      // may turn into a page table when it grows large
#define KGHSSG_PAGEMODE 0x08     // page-table mode is in force (internal)
#define KGHSSG_EMBED 0x10        // the descriptor heads the pointer array's chunk
#define KGHSSG_INLINE 0x20       // that chunk also holds the single segment (internal)
#define KGHSSG_CALLER (KGHSSG_ZERO | KGHSSG_FREEABLE | KGHSSG_PAGEOPT | KGHSSG_EMBED)

// Internal error codes.
enum {
  KGHSSG_E_INDEX = 734,          // an address in no allocated segment
  KGHSSG_E_SHAPE = 735,          // copying between arrays of different shape
  KGHSSG_E_NOHEAP = 739,         // no heap, and no callback that allocates everything
  KGHSSG_E_FREEARGS = 740,       // heap and free callback both given, or neither
  KGHSSG_E_GROWHEAP = 742,       // resizing without a heap
  KGHSS_E_CHECK = 15555,         // the self-check found a wrong byte
};

// Caller allocation and free callbacks.
typedef void* (*kghssalfn)(size_t size, int clear, const char* comment);
typedef void (*kghssfrfn)(void* memory, const char* comment);

typedef struct kghsseg {
  void** entp_kghsseg;           // segment pointers, or the top page in page-table mode
  kghds* heap_kghsseg;           // heap of the segments; null when a callback supplies all
  uint32_t nitems_kghsseg;       // items held (positions 0 to nitems - 1)
  uint32_t nalloc_kghsseg;       // items from 0 whose segments are allocated
  uint32_t sgitems_kghsseg;      // items per segment
  uint32_t szitem_kghsseg;       // bytes per item
  uint8_t flags_kghsseg;         // KGHSSG_*
} kghsseg;

// Page allocation context of the page routines.
typedef struct kghsptx {
  uint32_t pagesize_kghsptx;     // segment size in bytes
  kghds* heap_kghsptx;
  kgsmp* gp_kghsptx;
  void* (*allocFP1_kghsptx)(kgsmp* ctx, kghds* heap, size_t size, int clear, void* data,
                            const char* comment);
  kghssalfn allocFP2_kghsptx;    // used when allocFP1 is absent
  void (*freeFP1_kghsptx)(kgsmp* ctx, kghds* heap, void* memory, const char* comment);
  kghssfrfn freeFP2_kghsptx;     // used when freeFP1 is absent; neither: nothing is freed
  int32_t clear_kghsptx;
  const char* cmt_kghsptx;
} kghsptx;

// Array operations.
kghsseg* kghssgai(kgsmp* ctx, kghsseg* desc, kghds* heap, uint32_t reserved1, uint32_t reserved2,
                  uint32_t nitems, uint32_t szitem, uint32_t sgitems, uint32_t initial, uint8_t options,
                  const char* comment, kghssalfn alloc);
void kghssgfr(kgsmp* ctx, kghsseg* desc, kghssfrfn freecb, const char* comment);
void kghssggr(kgsmp* ctx, kghsseg* desc, uint32_t count);
void kghssgcop(kgsmp* ctx, kghsseg* src, kghsseg* dst);
void kghssgzero(kghsseg* desc);
void kghssgdmp(kgsmp* ctx, kghsseg* desc);
int64_t kghssgix(kgsmp* ctx, kghsseg* desc, const void* item);
void* kghssggptr(kghsseg* desc, uint32_t position);
void* kghssgmm(kgsmp* ctx, kghsseg* desc, uint32_t position);

// Page routines over byte ranges [from, to).
void kghsupmm(kgsmp* ctx, kghsptx* ptx, void** page, uint32_t from, uint32_t to);
void kghsppmm(kgsmp* ctx, kghsptx* ptx, void** top, uint32_t from, uint32_t to);
void kghsupfree(kghsptx* ptx, void** page, uint32_t bytes);
void kghsppfree(kghsptx* ptx, void** top, uint32_t bytes);
void kghsupzero(void** page, uint32_t bytes, uint32_t segsize);
void kghsppzero(void** top, uint32_t bytes, uint32_t segsize);

// Streams.
typedef int32_t kghssmt;
#define KGHSTBAD (-1)
#define KGHSTCAR 0
#define KGHSTSAR 1
#define KGHSTLOB 2
#define KGHSTSSM 3

typedef int32_t kghssms;
#define KGHSSOK 0
#define KGHSSERROR 1
#define KGHSSBADPOS 2
#define KGHSSINVOP 3

typedef struct kghsstream kghsstream;
typedef kghsstream kghsm;
typedef kghsstream kghsca;

typedef struct kghsscbk {
  kghssmt (*type_kghsscbk)(kgsmp* ctx, kghsstream* s);
  kghssms (*gptr_kghsscbk)(kgsmp* ctx, kghsstream* s, uint32_t pos, uint32_t* len, uint8_t** ptr);
  kghssms (*read_kghsscbk)(kgsmp* ctx, kghsstream* s, uint32_t pos, void* buf, uint32_t* len);
  kghssms (*fread_kghsscbk)(kgsmp* ctx, kghsstream* s, uint32_t pos, uint8_t** ptr, uint32_t* len);
  kghssms (*write_kghsscbk)(kgsmp* ctx, kghsstream* s, uint32_t pos, const void* buf, uint32_t* len);
  kghssms (*set_kghsscbk)(kgsmp* ctx, kghsstream* s, uint32_t pos, int32_t value, uint32_t* len);
  kghssms (*move_kghsscbk)(kgsmp* ctx, kghsstream* s, uint32_t dst, uint32_t src, uint32_t* len);
  kghssms (*copy_kghsscbk)(kgsmp* ctx, kghsstream* s, uint32_t dst, kghsstream* from, uint32_t srcpos,
                           uint32_t* len);
} kghsscbk;

struct kghsstream {
  const kghsscbk* mthds_kghsstream;
  void* data_kghsstream;         // kghsseg*, the buffer's first byte, or kghsso*
};

// A sub-stream's data: a window of another stream from an offset.
typedef struct kghsso {
  kghsstream* uls_kghsso;
  uint32_t offset_kghsso;
} kghsso;

extern const kghsscbk kghssaproc;  // segmented array
extern const kghsscbk kghscaproc;  // contiguous array
extern const kghsscbk kghsssproc;  // sub-stream

kghssmt kghssatype(kgsmp* ctx, kghsstream* s);
kghssms kghssagptr(kgsmp* ctx, kghsstream* s, uint32_t pos, uint32_t* len, uint8_t** ptr);
kghssms kghssaread(kgsmp* ctx, kghsstream* s, uint32_t pos, void* buf, uint32_t* len);
kghssms kghssafread(kgsmp* ctx, kghsstream* s, uint32_t pos, uint8_t** ptr, uint32_t* len);
kghssms kghssawrite(kgsmp* ctx, kghsstream* s, uint32_t pos, const void* buf, uint32_t* len);
kghssms kghssaset(kgsmp* ctx, kghsstream* s, uint32_t pos, int32_t value, uint32_t* len);
kghssms kghssamove(kgsmp* ctx, kghsstream* s, uint32_t dst, uint32_t src, uint32_t* len);
kghssms kghssacopy(kgsmp* ctx, kghsstream* s, uint32_t dst, kghsstream* from, uint32_t srcpos, uint32_t* len);

kghssmt kghscatype(kgsmp* ctx, kghsstream* s);
kghssms kghscagptr(kgsmp* ctx, kghsstream* s, uint32_t pos, uint32_t* len, uint8_t** ptr);
kghssms kghscaread(kgsmp* ctx, kghsstream* s, uint32_t pos, void* buf, uint32_t* len);
kghssms kghscafread(kgsmp* ctx, kghsstream* s, uint32_t pos, uint8_t** ptr, uint32_t* len);
kghssms kghscawrite(kgsmp* ctx, kghsstream* s, uint32_t pos, const void* buf, uint32_t* len);
kghssms kghscaset(kgsmp* ctx, kghsstream* s, uint32_t pos, int32_t value, uint32_t* len);
kghssms kghscamove(kgsmp* ctx, kghsstream* s, uint32_t dst, uint32_t src, uint32_t* len);
kghssms kghscacopy(kgsmp* ctx, kghsstream* s, uint32_t dst, kghsstream* from, uint32_t srcpos, uint32_t* len);

kghssmt kghssstype(kgsmp* ctx, kghsstream* s);
kghssms kghsssgptr(kgsmp* ctx, kghsstream* s, uint32_t pos, uint32_t* len, uint8_t** ptr);
kghssms kghsssread(kgsmp* ctx, kghsstream* s, uint32_t pos, void* buf, uint32_t* len);
kghssms kghsssfread(kgsmp* ctx, kghsstream* s, uint32_t pos, uint8_t** ptr, uint32_t* len);
kghssms kghssswrite(kgsmp* ctx, kghsstream* s, uint32_t pos, const void* buf, uint32_t* len);
kghssms kghsssset(kgsmp* ctx, kghsstream* s, uint32_t pos, int32_t value, uint32_t* len);
kghssms kghsssmove(kgsmp* ctx, kghsstream* s, uint32_t dst, uint32_t src, uint32_t* len);
kghssms kghssscopy(kgsmp* ctx, kghsstream* s, uint32_t dst, kghsstream* from, uint32_t srcpos, uint32_t* len);

// Diagnostics: bytes of any stream on standard output; the self-check of
// the segmented-array stream and its checks.
void kghssdump(kgsmp* ctx, kghsstream* s, uint32_t pos, uint32_t count);
void kghsstdrv(kgsmp* ctx);
void kghsstwrite(kgsmp* ctx, kghsstream* s, uint32_t pos, const uint8_t* data, uint32_t n);
void kghsstcopy(kgsmp* ctx, kghsstream* dst, uint32_t dpos, kghsstream* src, uint32_t spos, uint32_t n);
void kghsstmove(kgsmp* ctx, kghsstream* s, uint32_t dst, uint32_t src, uint32_t n);
void kghsstset(kgsmp* ctx, kghsstream* s, uint32_t pos, int32_t value, uint32_t n);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_SEGMENTED_ARRAY_H
