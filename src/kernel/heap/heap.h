// The kernel heap manager: heaps that carve memory for every kernel-level
// client (handle heaps, the object runtime's top-level and duration heaps,
// library cache objects, segmented arrays, pools).
//
// A heap is a descriptor `kghds`, followed directly by its bucket records,
// that owns a list of extents: large blocks taken from a parent heap (as
// chunks of it) or from a host callback of the memory service vector.
// Every extent is tiled by chunks; every chunk starts with a header whose
// size-and-flags word holds its size, class and flags, and a pointer to the
// chunk in front of it. Free chunks sit on size-bucketed circular lists;
// allocation is first fit within buckets and takes the high end of a free
// chunk; freeing merges a chunk with free neighbours. Besides freeable
// chunks a heap hands out permanent memory (released only with the heap),
// recreatable chunks and freeable chunks tied to a mark.
//
// Every chunk start and every user area is aligned for any type
// (KGH_GRAIN bytes), so every chunk size is a multiple of KGH_GRAIN. The
// header sizes and the sizes derived from them (smallest chunk, extent
// overheads) follow from the records below; the size word keeps its
// classes, flags, validity test and largest chunk KGH_MAXCHUNK.
//
// Memory-vector entries are named by the byte offsets the heaps store
// (kghdsalt and the others, recreatable types); the vector itself has one
// pointer-sized entry per KGSMV_UNIT bytes of offset. 0x7fff names no
// entry. Errors are raised through the kernel error area and never return.
// A heap is used by one thread at a time.
#ifndef MORVEX_KERNEL_HEAP_H
#define MORVEX_KERNEL_HEAP_H

#include <stddef.h>
#include <stdint.h>

#include "core/memory/memory_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kgsmp kgsmp;
typedef struct kghds kghds;
struct kghlu;

// Alignment of chunks and user areas; every chunk size is a multiple of it.
#define KGH_GRAIN LMM_ALIGN
// Largest chunk the size word can hold.
#define KGH_MAXCHUNK 0x3fffffcu

// Size-and-flags word.
#define KGHHD_CLASSMASK 0xe0000000u  // bits 31-29: class
#define KGHHD_CLASSSHIFT 29
#define KGHHD_LAST 0x10000000u       // bit 28: last chunk of its extent
#define KGHHD_RESERVED 0x08000000u   // bit 27: chunk lies in reserved space
#define KGHHD_MAGIC 0x04000001u      // bits 26 and 0 set, bit 1 clear
#define KGHHD_MAGICMASK 0x04000003u
#define KGHHD_SIZEMASK 0x03fffffcu   // bits 25-2: size including the header

// Chunk classes (the class bits of the size word).
#define KGHCL_FREEABLE 0
#define KGHCL_MARK 1
#define KGHCL_PERM 2
#define KGHCL_RECR 4
#define KGHCL_FREE 6

// Allocation class codes, in the flags of kghalo and the free calls.
#define KGH_CLASSBITS 0x0000f000u
#define KGH_PERM 0x1000u
#define KGH_FREEABLE 0x2000u
#define KGH_RECR 0x3000u
#define KGH_MARK 0x4000u

// Flags of kghalo.
#define KGH_TYPEBITS 0x00000fffu     // recreatable type; 0xfff: return null on no space
#define KGH_NOERROR 0x00000fffu
#define KGH_OPTAG 0x00ff0000u        // operation tag of a shared heap's journal
#define KGH_EXTTAG 0x00070000u       // the tag of extent operations
#define KGH_CLEAR 0x01000000u        // clear the user area
#define KGH_PAGEALIGN 0x02000000u    // user area starts on a page boundary

// Memory-vector offsets that heaps and chunks store.
#define KGSMV_UNIT 4                 // offset step between two vector entries
#define KGSMV_NONE 0x7fff            // no entry
#define KGSMV_CKF 0                  // free callback of recreatable type 0
#define KGSMV_FLUSH 4                // trimming flush callback of recreatable heaps
#define KGSMV_KGLHPD 8               // library cache heap callback
#define KGSMV_KGLHDD 12              // recreatable type of library cache handles
#define KGSMV_KGLHDT 16              // its description text
#define KGSMV_FIXED 20               // recreatable type of fixed pools
#define KGSMV_FIXEDT 24              // its description text
#define KGSMV_KGLFFR 28              // library cache free-list callback
#define KGSMV_PGA 32                 // process extent pair (allocate, free at +4)
#define KGSMV_SGA 40                 // shared extent pair of the object layer
#define KGH_TYPE_EXTENT 0xfff        // recreatable type of a chunk holding an extent

// Descriptor flags (kghdsflg).
#define KGHDS_FREEEXT 0x01     // a completely free extent exists
#define KGHDS_INIT 0x02        // initialised
#define KGHDS_PAGEEXT 0x04     // extents are page aligned
#define KGHDS_PERMFREE 0x08    // permanent requests were served as freeable chunks
#define KGHDS_GUARDS 0x10      // chunks with guard pages exist

// kghdsrec of a shared heap.
#define KGHDS_SHARED 9

// Operation in progress (kghdsopc).
enum {
  KGHOP_NONE = 0, KGHOP_EXTENT = 1, KGHOP_ALLOC = 2, KGHOP_FREE = 3, KGHOP_FREEUNP = 4,
  KGHOP_RELEASE = 5, KGHOP_FREEHEAP = 6, KGHOP_FLUSH = 7, KGHOP_UNPIN = 8, KGHOP_REBAL = 9
};

// Options of kghini.
#define KGHINI_SHARED 0x01
#define KGHINI_PAGEEXT 0x02

// Check level bits (kghpghch).
#define KGHCHK_LEVEL 0x0007u
#define KGHCHK_HEAP 0x0008u
#define KGHCHK_TOPS 0x0070u
#define KGHCHK_GUARD 0x0100u
#define KGHCHK_GUARDPGA 0x0200u
#define KGHCHK_NOFREEFILL 0x1000u
#define KGHCHK_ZEROSIZE 0x2000u
#define KGHCHK_DUMPWALK 0x4000u

// Recreatable chunk pin flags (kghrcflg).
#define KGHRC_PINONCE 0x02
#define KGHRC_PINAGAIN 0x04
#define KGHRC_PINNED 0x08

// Byte written into user areas and freed chunks above check level 1.
#define KGH_FILL 0xff

// Heap error numbers.
enum {
  KGHE_BUCKETS = 17100, KGHE_BUCKETCLASS = 17102, KGHE_CLASS = 17103, KGHE_LATCHED = 17105,
  KGHE_GHSNOTSUB = 17106, KGHE_ALFSHARED = 17107, KGHE_FRFSHARED = 17109, KGHE_FREHDR = 17112,
  KGHE_NOTINIT = 17113, KGHE_BADHDR = 17114, KGHE_CKF = 17124, KGHE_ZEROCHUNK = 17145,
  KGHE_ZEROSIZE = 17146, KGHE_NEXTHDR = 17147, KGHE_FENPENDING = 17150, KGHE_BIGEXTENT = 17152,
  KGHE_FENBEYOND = 17153, KGHE_FENBEFORE = 17154, KGHE_FENPERM = 17155, KGHE_OUTPTR = 17172,
  KGHE_GUARDPERM = 17175, KGHE_MINSIZE = 17176, KGHE_UNSORTED = 17181, KGHE_FRFHDR = 17182,
  KGHE_FRFCLASS = 17183, KGHE_GRWSHARED = 17184, KGHE_GRWCLASS = 17185, KGHE_TOOBIG = 17199,
  KGHE_RSVMERGE = 17402,
  // Marks, reset, trimming, recreatable chunks and reserved space.
  KGHE_PERMNULL = 17116, KGHE_EMPTYSHARED = 17117, KGHE_UPHALT = 17118, KGHE_PIHALT = 17119,
  KGHE_UPHHET = 17120, KGHE_FRULAST = 17123, KGHE_LRU = 17126, KGHE_NOTRECR = 17148,
  KGHE_UPRTYPE = 17151, KGHE_FRUNOTSUB = 17160, KGHE_FRUPENDING = 17161, KGHE_PRTPAGE = 17166,
  KGHE_PRTLEN = 17167, KGHE_PRHPAGE = 17168, KGHE_PRTCLASS = 17170, KGHE_RSPSHARED = 17173,
  KGHE_MARKMAGIC = 17174, KGHE_NOMARK = 17177, KGHE_MKFHDR = 17178, KGHE_MKFCLASS = 17187,
  KGHE_RSVSHARED = 17410,
  // Checks and recovery.
  KGHE_CHKINIT = 17101, KGHE_CHKSUBEXT = 17104, KGHE_RECOPC = 17108, KGHE_CHUNKPRV = 17110,
  KGHE_LRUCOUNT = 17111, KGHE_RECCOUNT = 17115, KGHE_EXTDS = 17125, KGHE_FIRSTPRV = 17127,
  KGHE_CHKHDR = 17128, KGHE_CHKCLASS = 17129, KGHE_PERMALO = 17130, KGHE_EXTSUM = 17132,
  KGHE_LISTHDR = 17133, KGHE_LISTFREE = 17134, KGHE_LRUHDR = 17135, KGHE_LRUCLASS = 17136,
  KGHE_FREECOUNT = 17137, KGHE_FREESIZE = 17138, KGHE_LRUPART = 17139, KGHE_LISTLOW = 17140,
  KGHE_LISTHIGH = 17141, KGHE_PERMHDR = 17142, KGHE_PERMCLASS = 17143, KGHE_PERMCOUNT = 17144,
  KGHE_SINGLEBKT = 17149, KGHE_RECSUB = 17156, KGHE_EXTEND = 17158, KGHE_ADJFREE = 17162,
  KGHE_CHKPRV = 17163, KGHE_EXTPAGES = 17164, KGHE_EXTALIGN = 17165, KGHE_CHKSIZE = 17171,
  KGHE_EXTHEAP = 17189, KGHE_FREEXOR = 17190, KGHE_LRUXOR = 17191, KGHE_PERMXOR = 17192,
  KGHE_PERMSMALL = 17193, KGHE_MKMAGIC = 17194, KGHE_MKPERMHDR = 17195, KGHE_MKPERMCLASS = 17196,
  KGHE_MKPLACE = 17197, KGHE_RSVOUT = 17451, KGHE_RSVIN = 17452, KGHE_RSVOPEN = 17453,
  KGHE_NOLAST = 17454, KGHE_TWOLAST = 17455, KGHE_LISTRSV = 17456, KGHE_RSVLIST = 17457,
};

// Out-of-memory numbers when the service vector gives none.
#define KGH_E_NOPGA 4030
#define KGH_E_NOSGA 4031

// Circular list link; a list's head link is its sentinel.
typedef struct kghlk {
  struct kghlk* kghlkprv;
  struct kghlk* kghlknxt;
} kghlk;

// Chunk header.
typedef struct kghhd {
  uint32_t kghhdszf;             // size and flags word
  struct kghhd* kghhdprv;        // chunk in front in the same extent; null for the first
} kghhd;

// A free chunk (class 6).
typedef struct alignas(KGH_GRAIN) kghfr {
  kghhd kghfrhdr;
  kghlk kghfrfre;                // link on a bucket list
} kghfr;

// The header of a freeable chunk (class 0).
typedef struct alignas(KGH_GRAIN) kghfc {
  kghhd kghfchdr;
  union {
    const char* kghfccom;        // the allocation's comment
    const kghds* kghfcds;        // for an extent of a sub-heap: the parent heap
  };
} kghfc;

// The header of a freeable chunk with mark (class 1).
typedef struct alignas(KGH_GRAIN) kghfm {
  kghhd kghfmhdr;
  kghlk kghfmlnk;                // link on a mark's list; both null while not tied
} kghfm;

// A permanent chunk (class 2); its allocations are carved behind the record.
typedef struct alignas(KGH_GRAIN) kghpm {
  kghhd kghpmhdr;
  struct kghhd* kghpmprv;        // previous permanent chunk of the heap
  int32_t kghpmalo;              // bytes used from the chunk start, this record included
} kghpm;

// The header of a recreatable chunk (class 4).
typedef struct alignas(KGH_GRAIN) kghrc {
  kghhd kghrchdr;
  kghlk kghrclru;                // LRU link; null while pinned
  void* kghrclat;                // latch word
  uint32_t kghrcabv;             // bit 0: on the recurrent part of the LRU
  uint16_t kghrctyp;             // memory-vector offset of its free callback; 0xfff: an extent
  uint8_t kghrcflg;              // KGHRC_*
} kghrc;

// Extent header, at the start of every extent.
typedef struct kghex {
  kghds* kghexdsc;               // the owning heap
  struct kghex* kghexnxt;        // next older extent
} kghex;

// A free-list bucket; kghdsfrn of them lie directly behind the descriptor.
typedef struct kghbk {
  int32_t kghbksiz;              // smallest chunk size the bucket holds
  kghlk kghbkfre;                // list of free chunks
} kghbk;

// A 64-bit counter kept as two 32-bit words, low word first; the high word
// counts overflows of the low one.
typedef struct kghctr {
  uint32_t kghctrlo;
  uint32_t kghctrhi;
} kghctr;

// A record of failed-request statistics.
typedef struct kghlr {
  char kghlrcom[20];             // comment of the outermost allocation
  uint32_t kghlrsiz;             // request size
  uint32_t kghlrnum;             // chunks discarded for it
  char kghlrhon[32];             // object name
  uint32_t kghlrohv;             // that object's hash value
  void* kghlrses;                // session state object
} kghlr;

#define KGHLU_STATS 10

// LRU and reserve record of a heap that discards recreatable chunks.
typedef struct kghlu {
  kghlk kghlulru;                // LRU list: transient oldest first, separator, recurrent
  kghlk kghlusep;                // the separator node
  uint32_t kghlurcr;             // recurrent chunks on the list
  uint32_t kghlutrn;             // transient chunks on the list
  kghctr kghluops;               // LRU operations (unpins, removals)
  kghctr kghlufsh;               // chunks discarded by flushing
  uint32_t kghlumrsz;            // reserve threshold; 0: no reserved space
  uint32_t kghlumaxal;           // flush limit
  kghctr kghlumaxerr;            // requests refused for being at or above the limit
  uint32_t kghlumersz;           // last such size
  kghctr kghlursvcnt;            // reserved-list searches
  kghctr kghlursvmis;            // and misses
  uint32_t kghlursvmsz;          // last missed size
  uint32_t kghlurmxsz;           // largest missed size
  kghctr kghlunofrun;            // requests that failed even after flushing
  uint32_t kghlunfrsz;           // last such size
  struct kghstp* kghlustphd;     // first opening reserve stopper
  kghbk kghlursv;                // bucket of reserved free chunks
  void* kghluspp1;               // spare
  void* kghluspp2;
  void* kghluspd1;
  void* kghluspd2;
  kghlr kghlusta[KGHLU_STATS];   // failed-request statistics, ascending by size
} kghlu;

// A mark, carved from permanent memory.
#define KGHMK_MAGIC 0x3eeeeeeeu
typedef struct alignas(KGH_GRAIN) kghmk {
  kghhd kghmkhdr;                // size word KGHMK_MAGIC (never a valid header); prv: previous mark
  struct kghhd* kghmkprm;        // permanent chunk current when the mark was set
  kghlk kghmklnk;                // freeable-with-mark chunks tied to it
} kghmk;

// A reserve stopper: a freeable chunk with the reserved bit that opens or
// closes a region of reserved space.
#define KGHSTP_MAGIC 0x8ceffec8u
typedef struct alignas(KGH_GRAIN) kghstp {
  kghhd kghstphdr;
  const char* kghstpcom;         // the comment of a freeable chunk: "reserved stopper"
  struct kghstp* kghstplnk;      // opening: the next opening stopper; closing: its opening one
  uint32_t kghstpmag;            // KGHSTP_MAGIC
} kghstp;

// Heap descriptor.
struct kghds {
  kghds* kghdsprt;               // parent heap; null for a top-level heap
  int32_t kghdsesz;              // standard extent size
  void* kghdsown;                // owner of a recreatable heap
  kghex* kghdsfst;               // newest extent
  kghhd* kghdsprm;               // current permanent chunk
  struct kghlu* kghdslru;        // LRU and reserve record; null for most heaps
  kghhd* kghdsmrk;               // newest mark
  uint8_t kghdsrec;              // KGHDS_SHARED for a shared heap, else 0
  uint8_t kghdsflg;              // KGHDS_*
  uint8_t kghdsfrn;              // number of buckets (1 to 255)
  uint8_t kghdsopc;              // KGHOP_*
  void* kghdsnex;                // extent being added or released
  int32_t kghdsxsz;              // size of that extent
  char kghdscom[16];             // heap name, at most 14 characters
  int16_t kghdsalt;              // memory-vector offset of the extent pair, or 0x7fff
  int16_t kghdshet;              // offset of the flush callback, or 0x7fff
  int16_t kghdsstt;              // offset of the allocation notification, or 0x7fff
  int16_t kghdsest;              // offset of the extent notification, or 0x7fff
  void* kghdssppt;               // spare
};

// Bytes the caller provides for a heap of n buckets.
#define KGHDS_SIZE(n) (sizeof(kghds) + (size_t)(n) * sizeof(kghbk))
#define KGHDS_MAXBUCKETS 255
#define KGHDS_NAMEMAX 14

// Header bytes in front of the user area, by class.
#define KGH_HDR_FREEABLE sizeof(kghfc)
#define KGH_HDR_MARK sizeof(kghfm)
#define KGH_HDR_PERM sizeof(kghpm)
#define KGH_HDR_RECR sizeof(kghrc)
// Smallest chunk: a free chunk record, and no less than any header.
#define KGH_MINCHUNK sizeof(kghfr)

// Per-process heap area (at kghpga_ in the generic context).
typedef struct kghpg {
  int32_t kghpghla;              // latch hold count
  uint32_t kghpghch;             // check level (KGHCHK_*)
  int32_t kghpgerr;              // depth of heap error reports in progress
  const char* kghpgcom;          // comment of the outermost allocation in progress
  uint32_t kghpgpsz;             // page size
  const char* kghpghon;          // object for which memory is being found
  int32_t kghpghol;              // length of that name
  uint32_t kghpghhv;             // its hash value
  uintptr_t kghpgu1;             // session-word positions used while a shared
  uintptr_t kghpgu2;             //   heap records latch locations
  void* kghpgspd;                // spare
} kghpg;

// A journal pair of the recovery area: a word's address and its old value.
typedef struct kghrew {
  uint32_t* kghrewadr;
  uint32_t kghrewold;
} kghrew;
typedef struct kghrep {
  void** kghrepadr;
  void* kghrepold;
} kghrep;

// Recovery area of shared heaps (at kghrec_ in the shared part).
typedef struct kghre {
  kghds* kghredsc;               // heap whose operation is journaled
  uint32_t kghrepsz;             // operation tag
  void** kghrertn;               // caller's out pointer of the operation
  kghhd* kghrechk;               // chunk concerned
  void* kghrelat;                // latch concerned
  kghds* kghresub;               // sub-heap whose extent operation runs
  int32_t kghreszo;              // chunk header words saved
  kghrew kghrehdr[24];
  int32_t kghreu4o;              // 32-bit counters saved
  kghrew kghreub4[16];
  int32_t kghrehdo;              // chunk pointer words saved
  kghrep kghrehdp[16];
  int32_t kghreoff;              // list link words saved
  kghrep kghrelnk[32];
} kghre;

// Memory-vector callbacks. Extent allocation (also the shape of kghalo):
// size bytes at least minsz, the size obtained in *outsz and the memory in
// *outptr; null with *outsz 0 when none comes.
typedef void* (*kghxalfn)(kgsmp* ctx, kghds* parent, size_t size, size_t minsz, int32_t* outsz,
                          void** outptr, uint32_t flags, void* data, const char* name);
// Extent free: frees the memory in *cell and clears the cell.
typedef void (*kghxfrfn)(kgsmp* ctx, kghds* parent, void** cell, uint32_t cls, const char* name);
// Discard callback of a recreatable chunk; non-zero when it freed the chunk.
typedef int (*kghrcffn)(kgsmp* ctx, kghds* heap, void* area);
// Heap-flush callback of a recreatable heap.
typedef int (*kghhetfn)(kgsmp* ctx, kghds* heap, void* owner);
// Allocation notification: released 0 or allocated 1.
typedef void (*kghsttfn)(kgsmp* ctx, kghds* heap, void* area, int allocated, size_t size,
                         uint32_t cls, const char* comment);
// Extent notification.
typedef void (*kghestfn)(kgsmp* ctx, kghds* heap, void* extent, size_t size, int added);

// One entry of a memory service vector.
typedef union kgsmve {
  kghxalfn kgsmvxal;             // extent allocation
  kghxfrfn kgsmvxfr;             // extent free
  kghrcffn kgsmvrcf;             // recreatable discard callback
  kghhetfn kgsmvhet;             // heap-flush callback
  kghsttfn kgsmvstt;             // allocation notification
  kghestfn kgsmvest;             // extent notification
  const char* kgsmvtxt;          // description text
} kgsmve;

// The entry at a byte offset of the memory vector.
#define KGSMV_INDEX(off) ((size_t)(off) / KGSMV_UNIT)

// Per-process set-up and heap creation.
void kghinp(kgsmp* ctx, uint32_t pagesize, uintptr_t word1, uintptr_t word2);
void kghini(kgsmp* ctx, kghds* heap, size_t extsize, kghds* parent, int16_t alt, int16_t het,
            int16_t stt, int nbuckets, const size_t* sizes, const uint32_t* classes,
            uint32_t options, const char* name);
void kghinf(kgsmp* ctx, kghds* heap, const kghds* templ, kghds* parent);

// Allocation.
void* kghalo(kgsmp* ctx, kghds* heap, size_t size, size_t minsz, int32_t* outsz, void** outptr,
             uint32_t flags, void* data, const char* comment);
void* kghalf(kgsmp* ctx, kghds* heap, size_t size, int clear, void* data, const char* comment);
void* kghalp(kgsmp* ctx, kghds* heap, size_t size, int clear, void* data, const char* comment);
// A minimum that means "equal to the size".
#define KGH_MINISSIZE 0x7fffffffu

// Freeing and growing.
void kghfrf(kgsmp* ctx, kghds* heap, void* area, const char* comment);
void kghfre(kgsmp* ctx, kghds* heap, void** areap, uint32_t flags, const char* comment);
void kghfen(kgsmp* ctx, kghds* heap, void* area, uint32_t cls, void** endp, const char* comment);
void* kghgrw(kgsmp* ctx, kghds* heap, void* area, uint32_t cls, size_t newsize, void* data,
             const char* comment);
void kghfrh(kgsmp* ctx, kghds* heap);

// Size queries.
size_t kghlen(kgsmp* ctx, kghds* heap, const void* area, uint32_t cls);
size_t kghwrlen(kgsmp* ctx, kghds* heap, const void* area, uint32_t cls);
size_t kghghs(kgsmp* ctx, kghds* heap, int latch);
size_t kghasp(kgsmp* ctx, kghds* heap);
size_t kghnsp(kgsmp* ctx, kghds* heap);
int kghispga(kgsmp* ctx, const kghds* heap);

// Memory-vector callbacks of the heap manager.
int kghckf(kgsmp* ctx, kghds* heap, void* area);
int kghfex(kgsmp* ctx, kghds* heap, void* owner);
int kghfrx(kgsmp* ctx, kghds* heap, void* area);
void kghsfx(kgsmp* ctx, kghds* heap, void** cell, uint32_t cls, const char* comment);

// Marks: set one, tie a freeable-with-mark chunk to it, release back to it.
kghmk* kghmrk(kgsmp* ctx, kghds* heap, void* data);
void kghmkf(kgsmp* ctx, kghds* heap, kghmk* mark, void* area);
void kghrsp(kgsmp* ctx, kghds* heap, kghmk* mark);

// Reset and trimming.
typedef void (*kghapfn)(kgsmp* ctx, kghds* heap);
void kghrst(kgsmp* ctx, kghds* heap, int keeponlyoldest);
void kghfru(kgsmp* ctx, kghds* heap);
void kghfrempty(kgsmp* ctx, kghds* heap);
void kghrcfrmt(kgsmp* ctx, kghds* heap, int recurse);
void kghrcappl(kgsmp* ctx, kghds* heap, kghapfn fn, int includetop);
void kghrcdepth(kgsmp* ctx, kghds* heap, kghapfn fn);

// Recreatable chunks, recreatable heaps and the LRU.
#define KGHPIR_PIN 1
#define KGHPIR_PINAGAIN 2
#define KGHPIR_UNPINSTATE 3
void kghpir(kgsmp* ctx, kghds* heap, void* area, int mode);
void kghupr(kgsmp* ctx, kghds* heap, void* area, void* latch);
int kghpih(kgsmp* ctx, kghds* heap, int mode);
void kghuph(kgsmp* ctx, kghds* heap, void* owner, void* latch);
int kghispih(kgsmp* ctx, kghds* heap);
void kghlru(kgsmp* ctx, kghds* heap, kghlu* record);
void kghsmf(kgsmp* ctx, kghds* heap, uint32_t limit);
void kghfsh(kgsmp* ctx, kghds* heap);
void kghrsv(kgsmp* ctx, kghds* heap, size_t amount, size_t threshold);

// Page protection of a chunk's user area and of a heap's extents.
void kghprt(kgsmp* ctx, kghds* heap, void* area, uint32_t cls, int32_t mode);
void kghprh(kgsmp* ctx, kghds* heap, int32_t mode, void* data);

// Checks.
void kghchk(kgsmp* ctx, kghds* heap);
void kghhchk(kgsmp* ctx, kghds* heap);
void kghichk(kgsmp* ctx, kghds* heap, int recurse);
void kghchchk(kgsmp* ctx, kghds* heap, kghhd* chunk);

// Dumps. The memory dump writes through out (the shape of slot 0).
typedef int (*kghoutfn)(kgsmp* ctx, const char* format, ...);
void kghdmp(kgsmp* ctx, kghds* heap, int withmemory);
void kghidmp(kgsmp* ctx, kghds* heap, int withmemory);
int kghdmpch(kgsmp* ctx, kghds* heap, kghhd* chunk, int listing);
void kghmemdmp(kgsmp* ctx, kghoutfn out, const void* start, size_t len);
const char* kghprcom(const char* text, size_t len);

// Scans: fn(ctx, heap, arg, chunk, size, kind, description, recreatable
// type, related heap) for every chunk, or every chunk of reserved space.
typedef void (*kghscnfn)(kgsmp* ctx, kghds* heap, void* arg, kghhd* chunk, size_t size,
                         const char* kind, const char* desc, uint32_t rctype, kghds* related);
void kghscn(kgsmp* ctx, kghds* heap, kghscnfn fn, void* arg);
void kghrsc(kgsmp* ctx, kghds* heap, kghscnfn fn, void* arg);

// Re-reads the check level from its event.
uint32_t kghevt(kgsmp* ctx);

// The heap error report: writes the diagnosis and raises the internal
// error numbered errnum with the address concerned as its argument. It
// returns only when called while another report is being written.
void kgherror(kgsmp* ctx, kghds* heap, int32_t errnum, const void* addr);

// The recovery journal of shared heaps: clear it, roll back or complete
// the journaled operation, and add caller memory to a heap as an extent.
void kghing(kgsmp* ctx);
void kghcln(kgsmp* ctx);
void kghaex(kgsmp* ctx, kghds* heap, void* memory, size_t size);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_HEAP_H
