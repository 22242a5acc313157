// The library cache: named library objects (cursors, tables, procedures,
// types, package bodies, triggers, indexes, clusters, objects, pipes) kept
// in memory that several processes may share, each reached through a
// handle that carries its name, locks, pins and the statistics of its
// namespace. A handle may own an object whose contents live in up to 16
// data blocks, each a heap of its own.
//
// This header holds the records every part of the cache shares, the latch
// protocol, the recovery records, the layout of names, the hash table and
// start-up. Every list is a circular doubly linked `kgglk` list whose head
// points to itself when empty.
//
// Latches. Every change to a handle's lists runs under the handle's child
// latch or under the whole-cache latch, which covers every child latch. A
// process marks each latch it holds in its own latch table (`kglpg`), so
// nested operations never take a latch twice; the host's latch operations
// (service slots 9, 10, 25, 26, 29) are called only when present, and
// without them (as in this system's client processes) only the marks
// change. Every multi-step change to shared lists is first described in a
// recovery record (`kgllc`) of the latch that guards it, so that the lists
// can be repaired when a process dies holding the latch.
//
// Sizes. Records keep their field order; their sizes, and the pool item
// sizes built from them, follow from the records on this platform. Name
// room in the handle classes is kept: 60, 256 and 512 bytes of text in
// small, medium and large handles.
#ifndef MORVEX_KERNEL_LIBCACHE_H
#define MORVEX_KERNEL_LIBCACHE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kernel/context/generic_context.h"
#include "kernel/lists/generic_lists.h"
#include "kernel/pools/fixed_pools.h"
#include "kernel/stateobj/state_objects.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kglhd kglhd;
typedef struct kglob kglob;
typedef struct kglpn kglpn;
typedef struct kgllk kgllk;
typedef struct kglht kglht;

// Internal errors of the cache's own records.
enum {
  KGL_E_NOLATCH = 17031,         // latch not held (latch, operation, record)
  KGL_E_STARTUP = 17038,         // bad latch count or hash size index
  KGL_E_NOTEMPTY = 17066,        // shutdown found a handle left
  KGL_E_NOCHILD = 17255,         // latch cleanup of a latch not in the latch table
  KGL_E_FRAMEOBJ = 17625,        // a frame of another object handed out
  KGL_E_FRAMEHDR = 17626,        // a reclaimed frame's object has no frame header
  KGL_E_FRAMEUSE = 17627,        // frames of the object still in use
};

// Capacities.
#define KGL_NAMESPACES 16        // namespaces 0 to 15
#define KGL_MAXLATCHES 67        // child latches 1 to 67
#define KGL_DATABLOCKS 16        // data blocks of an object
#define KGL_OBJTYPES 32          // slots of the per-type client callbacks

// Mode letters "0NSXF" and the requests compatible with each held mode.
extern const char kglmod[6];
extern const uint8_t kglcmx[4];
// Non-zero when held mode h covers requested mode r: every request that h
// allows is also allowed by r.
int kglmcv(int32_t held, int32_t req);

// Statistics of one namespace.
typedef struct kglst {
  uint32_t kglstget;             // lookups by name
  uint32_t kglstght;             // lookups that found the handle
  uint32_t kglstpin;             // pin requests for data blocks
  uint32_t kglstpht;             // pin requests that found every wanted block
  uint32_t kglstrld;             // loads of an object loaded before
  uint32_t kglstinv;             // invalidations
  uint32_t kglstils[5];          // instance-lock counters (no operation uses them)
} kglst;

// Recovery record: the operation in progress under a latch and its operands.
typedef struct kgllc {
  int8_t kgllcopr;               // KGLLC_* in progress, 0 when none
  void* kgllcpt1;                // most often the word that receives a chunk
  void* kgllcpt2;
  void* kgllcpt3;
  void* kgllcpt4;
  uint32_t kgllcub4;             // numeric operand
  uint8_t kgllctim[7];           // date slot that nothing fills
  uint16_t kgllcmsk[5];          // saved masks (operations 12 and 16)
  void* kgllcllk;                // load-lock record: the load lock concerned
} kgllc;

// Operation codes of kgllcopr.
enum {
  KGLLC_HTGROW = 1,              // hash table growth
  KGLLC_TBBLOCK = 2,             // new block of an object's table
  KGLLC_TBARRAY = 3,             // replacement of a table's block-pointer array
  KGLLC_HDALLOC = 4,             // handle allocation
  KGLLC_OBHEAP = 5,              // object heap descriptor allocation or free
  KGLLC_LOCK = 6,                // lock allocation, grant or break
  KGLLC_PIN = 7,                 // pin allocation, grant or free
  KGLLC_REF = 9,                 // reference set or clear
  KGLLC_DBPIN = 10,              // data block pin counts of an object
  KGLLC_OBFREE = 11,             // object free
  KGLLC_EXCHANGE = 12,           // exchange of the objects of two handles
  KGLLC_KEEP = 14,               // keep or unkeep of a handle
  KGLLC_NESTED = 15,             // another record to repair first
  KGLLC_UNKEEP = 16,             // partial unkeep
  KGLLC_FREELIST = 20,           // handle put on the free list
};

// Recovery records per child latch: 3i handle, object, lock and pin
// allocation; 3i+1 lock-list moves and object frees; 3i+2 references.
#define KGLLC_PERLATCH 3

// Cache flags (kglsgflg).
#define KGLSG_LOCKIL 0x01        // locks take instance locks (instance mode)
#define KGLSG_PINIL 0x02         // pins take instance locks (instance mode)
#define KGLSG_INVIL 0x04         // status changes go through instance locks
#define KGLSG_COMMENTS 0x08      // chunks carry their own comments
#define KGLSG_NOGROW 0x10        // the hash table may not grow any more

// The shared part (one per cache).
typedef struct kglsg {
  kglht* kglsghts;               // the hash table
  int32_t kglsgnlt;              // child latches, 1 to 67
  void* kglsglat;                // latch storage, kgslatstr bytes apart
  kgllc* kglsglcs;               // 3 recovery records per child latch
  kgllc* kglsgplc;               // the whole-cache latch's 3 records
  kgllc* kglsgllc;               // the load-lock latch's record
  kgglk* kglsgano;               // per child latch: anonymous handles
  kgglk* kglsgfre;               // per child latch: handles waiting to be freed
  int32_t* kglsgnem;             // per child latch: 1 once a handle went on the free list
  kglhd** kglsgprc;              // per child latch: handles with pin instance-lock work
  kglst kglsgsta[KGL_NAMESPACES];  // statistics per namespace
  uint8_t kglsgflg;              // KGLSG_*
  kghxf** kglsgpfr;              // per child latch: pins
  kghxf** kglsglfr;              // per child latch: locks
  kghxf* kglsgofr;               // load locks
  kghxf** kglsgdfr;              // per child latch: object heap descriptors
  kghxf** kglsgsfr;              // per child latch: small named handles
  kghxf** kglsgmfr;              // per child latch: medium named handles
  kghxf** kglsgrfr;              // per child latch: large named handles
  kghxf** kglsgafr;              // per child latch: anonymous handles
} kglsg;

// One entry of a process's latch table.
typedef struct kgllt {
  void* kglltlat;                // the latch
  int8_t kgllthld;               // 1 while this process holds it
} kgllt;

// The per-process latch table: entry i for child latch i, entry kglpgnlt
// for the whole-cache latch.
typedef struct kglpg {
  int32_t kglpgnlt;              // child latches (copy of kglsgnlt)
  kgllt* kglpglat;               // kglpgnlt + 1 entries
  void* kglpgdsp;                // dump-once set of this process, null when none
  int32_t kglpgfij;              // fault point for tests: the recovery-record write that
                                 //   raises (counted down, 0 when none)
} kglpg;

// Pin instance lock of a handle.
typedef struct kglpi {
  uint8_t kglpista;              // state
  int8_t kglpireq;               // requested mode
  int8_t kglpimod;               // held mode
  uint8_t kglpiflg;              // bit 0: on the pending chain of the latch
  int8_t kglpirls;               // release mode
  kglhd* kglpiprc;               // next handle on the pending chain
} kglpi;

// Invalidation instance lock of a handle.
typedef struct kglii {
  uint8_t kgliista;              // state
  uint32_t kgliilid[2];          // identifier
  int8_t kgliimod;               // held mode, 0 when none
  int8_t kgliirls;               // release mode
} kglii;

// Handle.
struct kglhd {
  kgglk kglhdlnk;                // link in its bucket or anonymous list
  kgglk kglhdref;                // references to it: dependencies first, children last
  kgglk kglhdlow;                // lock owners: non-null locks first, null locks last
  kgglk kglhdlwt;                // lock waiters in arrival order
  kgglk kglhdltm;                // broken null-mode locks
  kgglk kglhdpow;                // pin owners
  kgglk kglhdpwt;                // pin waiters in arrival order
  uint32_t kglhdflg;             // KGLHD_*
  kglpi kglhdpil;                // pin instance lock
  kgglk kglhdfre;                // link in the free list of its latch
  kglii kglhdiil;                // invalidation instance lock
  uint16_t kglhdlmk;             // blocks loaded since the contents were last freed
  uint16_t kglhdkmk;             // blocks kept without a pin
  int8_t kglhdlmd;               // strongest lock mode held
  int8_t kglhdpmd;               // strongest pin mode held
  uint16_t kglhddmk;             // blocks loaded now
  uint16_t kglhdamk;             // access mask (no operation uses it)
  struct kglna* kglhdnam;        // the name after the handle; null when anonymous
  int8_t kglhdnsp;               // namespace 0 to 15
  kglob* kglhdobj;               // the object, null until allocated
  uint32_t kglhdldc;             // loads
  uint32_t kglhdivc;             // invalidations
  uint32_t kglhdexc;             // executions
  kgglk kglhdptm;                // pins being released
  int32_t kglhdlat;              // child latch number
};

// Handle flags.
#define KGLHD_LRG 0x1u
#define KGLHD_RON 0x10000u
#define KGLHD_REM 0x20000u
#define KGLHD_FIX 0x40000u
#define KGLHD_CGA 0x80000u
#define KGLHD_PKP 0x100000u
#define KGLHD_OBS 0x400000u
#define KGLHD_KEP 0x800000u
#define KGLHD_SEC 0x1000000u
#define KGLHD_SML 0x2000000u
#define KGLHD_FUL 0x4000000u
#define KGLHD_FUP 0x8000000u
#define KGLHD_PN0 0x10000000u
#define KGLHD_USE 0x20000000u
#define KGLHD_MED 0x40000000u
#define KGLHD_FRE 0x80000000u

// List steps: put l at the front of the list at head; take l out of its
// list, leaving it an empty ring of its own; count a list's elements.
static inline void kgllstfr(kgglk* head, kgglk* l) {
  l->kgglknxt = head->kgglknxt;
  l->kgglkprv = head;
  head->kgglknxt->kgglkprv = l;
  head->kgglknxt = l;
}
static inline void kgllstrm(kgglk* l) {
  l->kgglkprv->kgglknxt = l->kgglknxt;
  l->kgglknxt->kgglkprv = l->kgglkprv;
  kgglkini(l);
}
static inline int32_t kgllstcnt(const kgglk* head) {
  int32_t n = 0;
  for (const kgglk* l = head->kgglknxt; l != head; l = l->kgglknxt) n++;
  return n;
}

// The handle whose bucket link is l.
static inline kglhd* kglhdof(kgglk* l) {
  return (kglhd*)((char*)l - offsetof(kglhd, kglhdlnk));
}

// A name piece: the rest of a long object name.
typedef struct kglnp {
  struct kglnp* kglnpnxt;        // next piece
  uint32_t kglnplen;             // text bytes in this piece
  uint8_t kglnpbuf[];            // the text
} kglnp;

// A handle's name, stored directly after the handle; its text follows.
typedef struct kglna {
  uint32_t kglnahsh;             // hash value of the name
  char kglnalit[2];              // lock instance-lock type: "L" and the namespace letter
  char kglnapit[2];              // pin instance-lock type: "N" and the namespace letter
  uint32_t kglnaili[2];          // instance-lock id: two hash values of the text
  uint8_t kglnaflg;              // KGLNA_*
  uint8_t kglnatim[7];           // timestamp
  uint8_t kglnaptm[7];           // previous timestamp
  uint32_t kglnaobl;             // object-name bytes stored here
  uint8_t kglnaowl;              // owner length
  uint8_t kglnadll;              // link length
  uint8_t kglnadol;              // link-owner length (never stored or compared)
  uint8_t kglnao1l;              // fourth part length
  kglnp* kglnannp;               // pieces of the rest of a long object name
  uint8_t kglnabuf[];            // object name, owner, link, fourth part
} kglna;

#define KGLNA_TIM 0x1            // a timestamp is present
#define KGLNA_PTM 0x2            // a previous timestamp is present

// The caller's name descriptor (not stored).
typedef struct kglnm {
  uint32_t kglnmobl;             // object-name length
  uint8_t kglnmowl;              // owner length
  uint8_t kglnmdll;              // link length
  uint8_t kglnmdol;              // link-owner length
  uint8_t kglnmo1l;              // fourth part length
  const uint8_t* kglnmobj;       // object name
  const uint8_t* kglnmown;       // owner
  const uint8_t* kglnmdlk;       // link
  const uint8_t* kglnmdow;       // link owner (never stored)
  const uint8_t* kglnmtim;       // 7-byte timestamp or null
  const uint8_t* kglnmo1n;       // fourth part
} kglnm;

// Sizes of named handles and name pieces. A named handle is the handle,
// the name header and the text in one chunk; the pools hold 60, 256 and
// 512 text bytes; a piece chunk of size s holds s - KGLNP_HDR text bytes
// and is made for at least KGLNP_MINTEXT of them.
#define KGLNA_HDR offsetof(kglna, kglnabuf)
#define KGLNP_HDR offsetof(kglnp, kglnpbuf)
#define KGLNP_MINTEXT 512
#define KGLHD_STEXT 60
#define KGLHD_MTEXT 256
#define KGLHD_LTEXT 512
#define KGLHD_ROUND(n) (((n) + 15) / 16 * 16)
#define KGLHD_NAMED(text) KGLHD_ROUND(sizeof(kglhd) + KGLNA_HDR + (size_t)(text))

// Instance-lock type letters of namespace n: "ABCD...".
extern const char kglhdsi_id1[27];

// Pin (a chunk of the pin pool of its handle's latch, or of the call heap).
struct kglpn {
  kgssp kglpnpar;                // state object with children
  kgglk kglpnlnk;                // link in the owner, waiter or set-aside list
  kgsso* kglpnuse;               // user when made
  kgsso* kglpnses;               // session when made
  kglhd* kglpnhdl;               // the handle; null once released
  kgllk* kglpnlck;               // the lock that caches this pin, or null
  uint16_t kglpncnt;             // times held
  int8_t kglpnmod;               // mode held, 0 while waiting
  int8_t kglpnreq;               // mode requested while waiting
  uint16_t kglpndmk;             // data blocks pinned
  void* kglpnctx;                // the frame taken, or null
  uint32_t kglpnspn;             // savepoint number when made
  uint8_t kglpnflg;              // 0x1 CGA, 0x2 PGA, 0x4 keeps the handle, 0x8 frame in use
};

// Lock (a chunk of the lock pool of its handle's latch, or of the call heap).
struct kgllk {
  kgsso kgllksob;                // state object
  kgglk kgllklnk;                // link in the owner, waiter or broken-lock list
  kgsso* kgllkuse;               // user when made
  kgsso* kgllkses;               // session when made
  kglhd* kgllkhdl;               // the handle; null once released
  kglpn* kgllkpnc;               // cached call pin
  uint16_t kgllkcnt;             // times held
  int8_t kgllkmod;               // mode held, 0 while waiting
  int8_t kgllkreq;               // mode requested while waiting
  uint8_t kgllkflg;              // 0x1 BRO, 0x2 CBB, 0x4 PNC, 0x8 PNS, 0x10 CGA
  uint32_t kgllkspn;             // savepoint number when made
  void* kgllkilh;                // the client's instance-lock handle
  kglpn* kgllkpns;               // cached session pin
};

// Load lock (a chunk of the one load-lock pool).
typedef struct kglll {
  kgsso kglllsob;                // state object
  kgglk kgllllnk;                // link in kglobown or kglobwat
  kgsso* kglllpro;               // the process that asked
  kglob* kglllobj;               // the object
  int8_t kglllmod;               // 3 while held
  int8_t kglllreq;               // 3 while waiting
  uint16_t kgllldmk;             // blocks to be loaded
} kglll;

// Data block descriptor.
typedef struct kglda {
  kghds* kgldahds;               // the block's heap, null when none
  uint16_t kgldacnt;             // pins of the block
  int8_t kgldachg;               // change flag
  void* kgldaptr;                // the block's data
  uint8_t kgldaflg;              // KGLDA_*
} kglda;

#define KGLDA_PGAHDS 0x1         // the descriptor lives in the process heap
#define KGLDA_PGA 0x2            // the block lives in process memory
#define KGLDA_PRIVATE 0x4        // block of a private object

// One table of an object: entry n in block n / 16 at slot n mod 16.
typedef struct kgltb {
  void** kgltbtab;               // block pointers
  uint16_t kgltbsiz;             // entries allocated, a multiple of 16
  uint16_t kgltbcnt;             // entries in use
  uint16_t kgltbtsz;             // length of the block-pointer array
  uint16_t kgltbesz;             // entry size of entries stored in place
} kgltb;

// The tables of an object.
typedef struct kglta {
  kgltb kgltadtb;                // dependencies (kgldp)
  kgltb kgltactb;                // children (kglrf)
  kgltb kgltaatb;                // authorizations
  kgltb kgltaxtb;                // accesses
  kgltb kgltattb;                // translations
  kgltb kgltartb;                // read-only dependencies
  kgltb kgltantb;                // schema entries
} kglta;

// Reference to a handle.
typedef struct kglrf {
  kgglk kglrflnk;                // link in the referenced handle's kglhdref
  kglhd* kglrfhdl;               // the referenced handle
  uint8_t kglrfflg;              // KGLRF_*
} kglrf;

#define KGLRF_DEP 0x01
#define KGLRF_CHL 0x02
#define KGLRF_INV 0x04
#define KGLRF_DRT 0x08
#define KGLRF_ITM 0x10
#define KGLRF_ROD 0x20

// Dependency entry.
typedef struct kgldp {
  kglrf kgldpref;                // the reference
  kglob* kgldpobj;               // the depending object
  uint32_t kgldppos;             // position
  uint8_t kgldptyp;              // dependency type
} kgldp;

// Object.
struct kglob {
  kglhd* kglobhdl;               // the owning handle
  kgglk kglobown;                // load-lock owners
  kgglk kglobwat;                // load-lock waiters
  kglta* kglobtab;               // tables, allocated on first use
  int8_t kglobmod;               // load-lock mode held
  uint16_t kglobpfl;             // property flags
  uint16_t kglobflg;             // KGLOB_*
  int8_t kglobsta;               // status
  uint8_t kglobpad[16];          // byte 0: KGLOB_XLATCH
  int8_t kglobtyp;               // object type
  kglda* kglobdat[KGL_DATABLOCKS];  // descriptor per data block; [0] follows the object
  void* kglobfda;                // frame-heap anchor
};

// Object flags (kglobflg).
#define KGLOB_EXS 0x1
#define KGLOB_NEX 0x2
#define KGLOB_LOC 0x4
#define KGLOB_CRT 0x10
#define KGLOB_ALT 0x20
#define KGLOB_DRP 0x40
#define KGLOB_PRG 0x80
#define KGLOB_UPD 0x100
#define KGLOB_NRC 0x400
#define KGLOB_BOW 0x1000
#define KGLOB_FRAMES 0x2000
#define KGLOB_REA 0x4000
#define KGLOB_NOA 0x8000
// Byte 0 of kglobpad: the object's tables refer to handles of other latches.
#define KGLOB_XLATCH 0x1

// The lookup descriptor a client passes to get and pin.
typedef struct kglds {
  kglpn* kgldspin;               // the pin of the request while it loads
  uint16_t kgldssmk;             // blocks this request is loading
  uint8_t kgldspfl;              // bit 0x1: reload requested
  int8_t kgldsbyw;               // how the handle is found
  int8_t kgldsnsp;               // namespace
  uint16_t kgldsnum;             // dependency or child number
  kglnm* kgldsnam;               // the name
  kglhd* kgldshdl;               // the handle
  uint32_t kgldsflg;             // request flags
  int8_t kgldssta;               // status
  uint8_t kgldshmk;              // (no operation uses it)
  uint16_t kgldsdmk;             // data blocks wanted
  uint16_t kgldspmk;             // of those, the ones kept in process memory
  int8_t kgldshnt;
  uint32_t kgldshsh;             // hash value
  void* kgldsctx;                // the client's context
} kglds;

// A session-state record.
typedef struct kglss {
  kgllk* kglsslck;               // a lock
  uint8_t kglssres[16];          // reserved
} kglss;

// The client record, in slots 46 to 177 of the service vector. Every
// field takes one slot: callbacks, numbers as slot-wide integers, and the
// reserved space as whole slots.
typedef int (*kglsflodfn)(kgsmp* ctx, kglhd* handle, kglds* request);
typedef int (*kglsfhdlfn)(kgsmp* ctx, kglhd* handle);
typedef void (*kglsfsclfn)(kgsmp* ctx, kglob* object, void* frame);
typedef int (*kglsfchkfn)(kgsmp* ctx, kglhd* handle, kglhd* dep, void* columns, uint32_t access,
                          uint32_t position);
typedef int (*kglsfvldfn)(kgsmp* ctx, kglnm* name, int32_t ns, int remote, int32_t reason,
                          uint32_t flags);
typedef int (*kglsffixfn)(kgsmp* ctx, kglnm* name);
typedef int (*kglsfgdlfn)(kgsmp* ctx);
typedef void (*kglsfdrtfn)(kgsmp* ctx, kgsso* owner);
typedef int (*kglsfaudfn)(kgsmp* ctx, uintptr_t a, uintptr_t b, uint16_t c, uintptr_t d);
typedef size_t (*kglsfgdnfn)(kgsmp* ctx, char* name, size_t size);
typedef kglhd* (*kglsfnrcfn)(kgsmp* ctx, kglds* request, kglhd* previous, kglhd* parent);
typedef int (*kglsflilfn)(kgsmp* ctx, kgllk* lock, int32_t op, int nowait);
typedef int (*kglsfpilfn)(kgsmp* ctx, int32_t latch);
typedef int (*kglsfiilfn)(kgsmp* ctx, kglhd* handle, int32_t op);
typedef void (*kglsfinvfn)(kgsmp* ctx, const uint8_t* id);

typedef struct kglsf {
  kglsflodfn kglsflod[KGL_NAMESPACES];  // load an object, by namespace
  kglsfhdlfn kglsfchg[KGL_OBJTYPES];    // write back a changed object, by type
  kglsfhdlfn kglsffre[KGL_OBJTYPES];    // free the client's data, by type
  kglsfsclfn kglsfscl[KGL_NAMESPACES];  // a frame given back, by namespace
  kglsfchkfn kglsfchk;           // check an access through a dependency
  kglsfvldfn kglsfvld;           // validate or reload an object by name
  kglsffixfn kglsffix;           // whether a new handle is fixed
  kglsfgdlfn kglsfgdl;           // not called
  kglsfdrtfn kglsfdrt;           // mark an owner after a change of state
  kglsfaudfn kglsfaud;           // audit
  kglsfgdnfn kglsfgdn;           // the global database name into a buffer of the size given; its length
  kglsfnrcfn kglsfnrc;           // one step of name resolution
  void* kglsfrs1[3];             // reserved
  kglsflilfn kglsflil;           // lock instance-lock operation
  kglsfpilfn kglsfpil;           // pin instance-lock operation
  kglsfiilfn kglsfiil;           // invalidation instance-lock operation
  kglsfinvfn kglsfinv;           // broadcast an invalidation
  void* kglsfrs2[4];             // reserved
  intptr_t kglsfdlk;             // deadlock error
  intptr_t kglsfprt;             // event of pool comments and heap protection
  intptr_t kglsftmo;             // time-out error
  intptr_t kglsfdil;             // invalid character in a link name
  intptr_t kglsfdmc;             // malformed link name
  intptr_t kglsfdbl;             // not used
  intptr_t kglsfdia;             // object whose data block 2 is missing
  intptr_t kglsfnwt;
  intptr_t kglsfeve;
  intptr_t kglsfpkp;             // forbidden change of a kept-pinned handle
  void* kglsfrs3[2];             // reserved
  uintptr_t kglsfoss;            // where a session holds the lock it waits for
  void* kglsfrs4[4];             // reserved
} kglsf;

#define KGLSF_SLOTS 132

// Copies a client record into its slots of a host's service vector.
void kglsfput(kgsfv* vec, const kglsf* sf);

// Owner kinds of lock and pin calls.
enum { KGLOWN_SESSION = 0, KGLOWN_TRANSACTION = 1, KGLOWN_CALL = 2, KGLOWN_USER = 3 };
// The owner state object of a kind, from the context's current-owner
// words; null when the word or the owner is missing.
kgsso* kglown(kgsmp* ctx, int32_t kind);

// Namespace names (15-byte entries) and the name of a namespace ("?" above 15).
extern const char kglnsp[KGL_NAMESPACES][15];
const char* kglnspnm(int32_t ns);
// The timestamp of an object dropped for good: 31 December 4712 23:59:59.
extern const uint8_t kglnet[7];

// The cache's records reached from the context.
static inline kglsg* kglsgp(const kgsmp* ctx) { return (kglsg*)ctx->kgsmsp->kglsga; }
static inline kglpg* kglpgp(const kgsmp* ctx) { return (kglpg*)ctx->kglpga; }
// A child latch's storage.
void* kgllatp(kgsmp* ctx, int32_t i);
// Recovery record r (0 to 2) of child latch i, and of the whole-cache latch.
static inline kgllc* kgllcp(kglsg* sg, int32_t i, int32_t r) { return &sg->kglsglcs[KGLLC_PERLATCH * i + r]; }
// Sets a recovery record to an operation with cleared operands. A test
// can arm this process's fault point (kglpgfij) to stop the change there.
void kgllcset(kgsmp* ctx, kgllc* rc, int8_t op);
// The comment of a chunk: its own text when the cache flags ask for it.
const char* kglcom(kgsmp* ctx, const char* own);

// Latch protocol.
void kgllatget(kgsmp* ctx, int32_t i, uintptr_t* loc);
void kgllatfre(kgsmp* ctx, int32_t i);
void kgllatget2(kgsmp* ctx, int32_t a, int32_t b, uintptr_t* loc);
void kglwlget(kgsmp* ctx, uintptr_t* loc);
void kglwlfre(kgsmp* ctx);
void kglldlget(kgsmp* ctx, uintptr_t* loc);
void kglldlfre(kgsmp* ctx);
// 1 when child latch i, or the whole-cache latch, is marked held.
int kgllatheld(kgsmp* ctx, int32_t i);
// With host latches: 17031 (i, operation, record) unless latch i or the
// whole-cache latch is marked held.
void kgllatchk(kgsmp* ctx, int32_t i, const char* op, const void* record);
void kglftl(kgsmp* ctx, int32_t i, int32_t j);
void kglfal(kgsmp* ctx);

// Names.
static inline uint8_t* kglnatxt(kglna* na) { return (uint8_t*)na + KGLNA_HDR; }
uint32_t kglnao(kgsmp* ctx, kglna* na, uint8_t* dst, size_t dstsz);
int kglnaoc(kgsmp* ctx, kglna* na, const uint8_t* text);
void kglnpfr(kgsmp* ctx, kghds* heap, kglnp** piece);
void kglhdsi(kglhd* hd);

// Hash table: 1025 page pointers, pages of 256 buckets.
#define KGLHT_PAGES 1025
#define KGLHT_MAXPAGES 1024
#define KGLHT_PERPAGE 256
#define KGLHT_PAGESIZE (KGLHT_PERPAGE * sizeof(kgglk))
#define KGLHT_SIZES 10
struct kglht {
  kgglk* kglhttab[KGLHT_PAGES];  // pages; null beyond the allocated ones
  uint32_t kglhtcnt;             // named handles in the table
  uint32_t kglhtsiz;             // base size, a prime of kglhts
  uint8_t kglhtfac;              // growth factor 1, 2, 4, ... 128
};
extern const uint32_t kglhts[KGLHT_SIZES + 1];

uint32_t kglhths(const kglnm* nm, int32_t ns);
uint32_t kglhtbkt(const kglht* ht, uint32_t v);
kgglk* kglhtbp(const kglht* ht, uint32_t b);
int32_t kglhtlat(const kglsg* sg, uint32_t v);
void kglhtal(kgsmp* ctx, uint32_t index);
void kglhtgr(kgsmp* ctx);
void kglhtrh(kgsmp* ctx);
void kglhtvf(kgsmp* ctx);

// Start-up, shutdown and the small operations on flags and session state.
void kglsgi(kgsmp* ctx, int32_t nlatches, uint32_t index);
kglpg* kglpgi(kgsmp* ctx);
void kglsmi(kgsmp* ctx, int a, int b, int c);
void kglssi(kgsmp* ctx, kglss* ss);
void kglssr(kgsmp* ctx, kglss* ss);
void kglshu(kgsmp* ctx);

// Latch cleanup: a child latch or the whole-cache latch (reason 3 for a
// dead process, 2 after an error in this process), the load-lock latch,
// and the repair of one recovery record.
void kgllcu(kgsmp* ctx, int32_t reason, void* latch);
void kgllcl(kgsmp* ctx, int32_t reason, void* latch);
void kgllccl(kgsmp* ctx, kgllc* rc, int32_t reason);

// Operations of later parts of the cache that the parts above call.
void kgluka(kgsmp* ctx);
int kgldmc(kgsmp* ctx, int32_t level);

#ifdef __cplusplus
}

// A field of the client record in the context's service vector, read as
// its own type (the vector's slots are another type, so it is copied).
template <typename T>
inline T kglsfat(const kgsmp* ctx, size_t off) {
  T v;
  memcpy(&v, reinterpret_cast<const char*>(&ctx->kgsfpt->kgsfvslt[KGSF_KGLSF]) + off, sizeof v);
  return v;
}
#define KGLSF(ctx, field) kglsfat<decltype(kglsf::field)>(ctx, offsetof(kglsf, field))
#define KGLSFI(ctx, field, i)                                              \
  kglsfat<decltype(+kglsf::field[0])>(ctx, offsetof(kglsf, field) + \
                                          static_cast<size_t>(i) * sizeof(kglsf::field[0]))
#endif

#endif  // MORVEX_KERNEL_LIBCACHE_H
