// Objects and their data blocks, handles, locks and load locks of the
// library cache.
//
// An object holds up to 16 data blocks, each a heap; block 0 is the
// object's own heap, whose first allocation is the object record with
// block 0's descriptor behind it. Blocks are pinned by pins and loaded
// under a load lock through the client's load callback of the namespace.
// Handles are found by name in the hash table, made as children of an
// object or privately in the call heap, referenced from other objects'
// tables and freed when idle. Locks (null, share, exclusive) queue in
// arrival order; a waiter searches for deadlocks among the lock waits of
// all sessions. Locks and load locks are state objects registered under
// an owner whose cleanup deletes them.
#ifndef MORVEX_KERNEL_LIBCACHE_OBJECTS_H
#define MORVEX_KERNEL_LIBCACHE_OBJECTS_H

#include "kernel/hash/growable_hash.h"
#include "kernel/libcache/libcache.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors of objects, handles and locks.
enum {
  KGL_E_PRIVTABLE = 17040,       // private table grown without X pin or load lock
  KGL_E_TABLATCH = 17042,        // table grown with the wrong latch word
  KGL_E_CHILDNAME = 17033,       // child slot empty but a name given
  KGL_E_NOTIDLE = 17070,         // handle freed while not idle
  KGL_E_RECBUSY = 17055,         // both recovery records busy
  KGL_E_BADLATCH = 17059,        // handle under another latch; table full
  KGL_E_PURGECRT = 17081,        // purge of an object being created
  KGL_E_NEWREF = 17088,          // new handle not pinned or on the free list when referenced
  KGL_E_LOCKNOHDL = 17063,       // lock released without handle
  KGL_E_LOCKOTHER = 17065,       // another process's lock released in instance mode
  KGL_E_NOTLOADX = 17029,        // object initialised without exclusive load or pin
  KGL_E_XLATCHOBJ = 17256,       // cross-latch object freed under a child latch
  KGL_E_BLOCK0 = 17257,          // pin claims block 0 but its heap is not pinned
  KGL_E_PINCOUNTED = 17083,      // a lock's cached pin reused while still counted
  KGL_E_PINNOHDL = 17252,        // pin released without any handle
  KGL_E_PINOTHER = 17064,        // another process's pin released
  KGL_E_PINDELETE = 17063,       // the state-object layer refuses to let a pin go
  KGL_E_LOCKMODE = 17000,        // bad lock mode, or not null on a reference-only request
  KGL_E_NOOWNER = 17001,         // no owner of the kind
  KGL_E_WAYRON = 17002,          // the way needs a reference-only request
  KGL_E_NOENTRY = 17003,         // dependency entry missing
  KGL_E_BADWAY = 17004,          // unknown way
  KGL_E_WEAKLOCK = 17005,        // the owner holds a weaker lock
  KGL_E_PRIVWAY = 17013,         // private lookup not allowed
  KGL_E_PRIVPARENT = 17017,      // private flag differs from the parent's
  KGL_E_RLSCOUNT = 17018,        // lock count 0 or 0xffff at release of one use
  KGL_E_RELCOUNT = 17067,        // lock count 0 or 0xffff at release
  KGL_E_PINMODE = 17006,         // exclusive pin without exclusive lock
  KGL_E_PINNOOWNER = 17007,      // no owner of the pin's kind
  KGL_E_LOCKPINWEAK = 17008,     // the lock's cached pin is weaker
  KGL_E_OWNPINWEAK = 17009,      // the owner holds a weaker pin
  KGL_E_UNPCOUNT = 17034,        // pin count 0 or 0xffff at release of one use
  KGL_E_KEEPPIN = 17035,         // keep not allowed
  KGL_E_UPNCOUNT = 17039,        // pin count 0 or 0xffff at release
  KGL_E_PINLOCKHDL = 17051,      // lock of another handle
  KGL_E_FRAMENEW = 17061,        // frame heaps not newly attached where required
  KGL_E_PINBLOCKS = 17075,       // wanted or process-memory blocks not allowed
  KGL_E_PINOWNER = 17076,        // exclusive pin by the wrong owner
  KGL_E_DOWNGRADE = 17077,       // downgrade not allowed
  KGL_E_PINMASKS = 17078,        // bad block masks
  KGL_E_MOREBLOCKS = 17079,      // more blocks not allowed
  KGL_E_FASTPINUSED = 17081,     // a lock's fast pin record still counted
  KGL_E_UPCCOUNT = 17082,        // fast pin count 0 or 0xffff
  KGL_E_UPISHARE = 17089,        // a pin of the current user on the handle is not share
  KGL_E_BLOCK0UNPINNED = 17265,  // block 0's heap not pinned for a fast cursor pin
  KGL_E_GOBPASSES = 17069,       // get and pin went round 51 times
  KGL_E_GOBGET = 17071,          // get failed for a way other than 1
  KGL_E_DPOWAY = 17072,          // name resolution by a way above 1
  KGL_E_DPOPARENT = 17052,       // dependency number asked for a synonym or sequence parent
  KGL_E_HPDPINNED = 17068,       // the heap manager reclaims an object heap the cache keeps pinned
  KGL_E_HPDXLATCH = 17073,       // cross-latch object reclaimed under a child latch
  KGL_E_HPDRECBUSY = 17063,      // both usable recovery records busy (heap callback)
  KGL_E_HDDRECBUSY = 17060,      // both usable recovery records busy (handle callback)
  KGL_E_HPDBLOCK = 17074,        // reclaimed data block not found, kept, pinned or empty
};

// Object extents, and the part of an object allocation that is the record.
#define KGLOB_EXTSIZE 416
// Table blocks hold 16 entries; a table holds at most 32768.
#define KGLTB_BLOCK 16
#define KGLTB_MAX 32768

// Objects and data blocks.
kglob* kglobal(kgsmp* ctx, kglhd* hd);
void kglobpn(kgsmp* ctx, kglpn* pn, kglds* ds, int load);
void kglobpc(kgsmp* ctx, kglpn* pn, kglds* ds, int load);
void kglobld(kgsmp* ctx, kglob* ob, kglds* ds, kglpn* pn, int reload);
void kglobfr(kgsmp* ctx, kglob* ob, int freepriv, int whole);
void kglobf0(kgsmp* ctx, kglob* ob, int whole);
void kglobpg(kgsmp* ctx, kglob* ob);
void kglobcl(kgsmp* ctx, kglob* ob, int all, int whole);
void kgldafr(kgsmp* ctx, kglda* da, int freepriv, int32_t latch);

// Object state after a load, and errors that name an object.
void kglini(kgsmp* ctx, kglhd* hd, uint16_t flags, int32_t status, int32_t type, const uint8_t* tim,
            int broadcast);
__attribute__((noreturn)) void kglsec(kgsmp* ctx, kglhd* hd, int32_t errnum);
void kglrec(kgsmp* ctx, kglhd* hd, int32_t errnum);
size_t kglmem(kgsmp* ctx, kglhd* hd, int32_t errnum, char* buf, size_t len);

// Handles.
kglhd* kglhdgn(kgsmp* ctx, kglnm* nm, int32_t ns, uint32_t flags, int32_t kind, int hashgiven, uint32_t hash);
kglhd* kglhdgc(kgsmp* ctx, kglob* ob, uint32_t* pos, kglnm* nm, int32_t ns, uint32_t flags, int search);
kglhd* kglhdgh(kgsmp* ctx, kglhd* hd, uint32_t hash);
kglhd* kglhdal(kgsmp* ctx, kglnm* nm, int32_t ns, uint32_t flags, kgglk* bucket, uint32_t hash, int32_t latch);
kglhd* kglhdac(kgsmp* ctx, kglnm* nm, int32_t ns, kglob* ob, uint32_t pos);
int kglhdda(kgsmp* ctx, kghds* heap, kglhd* hd, int whole);
// Invalidates a handle under the whole-cache latch: its dependents, and its
// object (status INVL, or with freeit its contents freed and its trailing
// null locks marked to be broken).
void kglhdi(kgsmp* ctx, kglhd* hd, int freeit);
// Takes a handle out of its bucket under its latch (its own link is kept).
void kglhdr(kgsmp* ctx, kglhd* hd);
// Frees a handle taken out by kglhdr: its object, its name, its chunk.
void kglhdf(kgsmp* ctx, kglhd* hd);
void kglhdbr(kgsmp* ctx, kglhd* hd, int onlymarked, int whole);
void kglhdcb(kgsmp* ctx, kglhd* hd);
void kglhdiv(kgsmp* ctx, kglhd* hd, int brk);
void kglhdkp(kgsmp* ctx, kglhd* hd, uint16_t mask);
void kglhduk(kgsmp* ctx, kglhd* hd, int whole);
void kglhdii(kgsmp* ctx, kglhd* hd, int32_t kind, const uint8_t* tim, uint32_t id);
void kglrfst(kgsmp* ctx, kglrf* rf, kglhd* hd, uint8_t flags, int whole);
void kglrfcl(kgsmp* ctx, kglrf* rf, int32_t latch);
void kgltba(kgsmp* ctx, kglob* ob, kgltb* tb, uint32_t needed, int shared, void* latch);

// Locks and load locks.
kgllk* kgllkal(kgsmp* ctx, kglhd* hd, int32_t mode, kgsso* owner, int recent, int nowait);
kgllk* kgllkac(kgsmp* ctx, kglhd* hd);
int kgllkdl(kgsmp* ctx, kgllk* lk, int32_t reason);
void kgllkrs(kgsmp* ctx, kgllk* lk, uint32_t savepoint);
kgllk* kgllkc(kgsmp* ctx, kglhd* hd);
// The deadlock search's chain record, one per level.
typedef struct kglld {
  struct kglld* kglldnxt;        // the level above; null at the top
  kgllk* kglldwat;               // the waiting lock examined here
  kgllk* kglldblk;               // the lock found blocking it
} kglld;
int kgllkde(kgsmp* ctx, kgllk* lk, kglld* chain);
void kgllkd(kgsmp* ctx, kgllk* lk, int32_t level);
void kgllldm(kgsmp* ctx, kglll* ll, int32_t level);
kglll* kglllal(kgsmp* ctx, kglob* ob, uint16_t mask, kgsso* owner, int force);
int kgllldl(kgsmp* ctx, kglll* ll, int32_t kind);
// The state-object operations of locks and load locks.
extern const kgssg kgllko;
extern const kgssg kglllo;

// Pins: allocation with waiting, the private pin of a private handle,
// release (reason 1 ordinary, any other an abnormal end), release after
// the state-object check, rollback to a savepoint, the current user's pin
// on a handle (latch held), and the dump.
kglpn* kglpnal(kgsmp* ctx, kglhd* hd, int32_t mode, kgsso* owner, kgllk* lk, int callpin, int nowait);
kglpn* kglpnac(kgsmp* ctx, kglhd* hd);
int kglpndl(kgsmp* ctx, kglpn* pn, int32_t reason);
// The release itself; fast marks the full unpin of a fast pin.
int kglpnrel(kgsmp* ctx, kglpn* pn, int32_t reason, int fast);
void kglpnds(kgsmp* ctx, kglpn* pn, int32_t reason);
void kglpnrs(kgsmp* ctx, kglpn* pn, uint32_t savepoint);
kglpn* kglpnck(kgsmp* ctx, kglhd* hd);
void kglpndm(kgsmp* ctx, kglpn* pn, int32_t level);
extern const kgssg kglpno;

// Lookup and lock by a lookup descriptor (status in kgldssta), and lock
// release: one use, every use, every lock of an owner kind.
kglhd* kglget(kgsmp* ctx, kglds* ds, int32_t mode, int32_t kind, kgllk** out);
void kglrls(kgsmp* ctx, kgllk** slot);
void kglrel(kgsmp* ctx, kgllk** slot);
void kglrla(kgsmp* ctx, int32_t kind);

// Pin calls: the general pin through a descriptor (status in kgldssta),
// bringing blocks in under a pin, pinning more blocks without loading,
// the fast share pins of procedures and cursors, the unpins (one use, the
// whole pin, every pin of an owner kind, the current user's share pins on
// a handle, a fast pin), the downgrade of an exclusive pin, frame heaps
// for a pin, a data block's heap start and the instance-lock reset.
kglob* kglpin(kgsmp* ctx, kglds* ds, kgllk* lk, kglhd* hd, int32_t mode, int32_t kind, kglpn** out);
void kglpim(kgsmp* ctx, kglds* ds, kglpn* pn);
void kglpnm(kgsmp* ctx, kglds* ds);
kglob* kglpnp(kgsmp* ctx, kgllk* lk, int32_t kind, kglpn** out);
kglob* kglpnc(kgsmp* ctx, kgllk* lk, kglpn** out, int with4, int count_exec, int with13, int frames);
void kglunp(kgsmp* ctx, kglpn** slot);
void kglupn(kgsmp* ctx, kglpn** slot);
void kglupa(kgsmp* ctx, int32_t kind);
void kglupi(kgsmp* ctx, kglhd* hd);
void kglupc(kgsmp* ctx, kglpn** slot);
void kgldnp(kgsmp* ctx, kglpn* pn);
void kgllfr(kgsmp* ctx, kglhd* hd, kglpn* pn, int must_be_new);
void kglhin(kgsmp* ctx, kglda* da, size_t extsize, const char* comment);
void kglilf(kgsmp* ctx);

// Errors of an object's tables.
enum {
  KGL_E_AUTHLEN = 17041,         // entry length differs from the table's entry size
  KGL_E_KEPTDEP = 17042,         // dependency from a kept-pinned handle
  KGL_E_DEPNOTX = 17043,         // dependent neither exclusive nor reference-only
  KGL_E_DEPPRIV = 17044,         // dependent private or not being built (by name)
  KGL_E_DEPBUILD = 17045,        // dependent private or not being built (by handle)
  KGL_E_DEPASSERT = 17046,       // the handle is not a dependency of the object
  KGL_E_XSNOTX = 17047,          // access recorded without exclusive pin or load
  KGL_E_XSCOLS = 17048,          // column set for access types without columns
  KGL_E_XSCUT = 17049,           // access table cut without exclusive pin or load
  KGL_E_TRNOTX = 17050,          // translation recorded without exclusive pin or load
};

// A dependency request (caller memory).
typedef struct kgldpd {
  kglhd* kgldpdhd;               // the referenced handle (insertion by handle)
  kglnm* kgldpdnm;               // the name (insertion by name)
  int32_t kgldpdns;              // namespace
  const uint8_t* kgldpdtm;       // the 7-byte timestamp recorded by the dependent, or null
  uint32_t kgldpdpo;             // position
  uint8_t kgldpdty;              // dependency type
  uint8_t kgldpdfl;              // bit 0: merge into an entry for the same handle
} kgldpd;

// A read-only dependency.
typedef struct kglrd {
  kglrf kglrdref;                // the reference
} kglrd;

// Access-type bits: 3 bytes, 19 types.
typedef struct kglax {
  uint8_t kglaxbit[3];
} kglax;

// Columns of an access: 1001 bits in 126 bytes.
#define KGLXS_COLUMNS 1001
#define KGLXS_COLBYTES 126
typedef struct kglxs {
  uint8_t kglxscla;              // 1 when a column set is attached
  uint8_t* kglxscol;             // the column set, kept when the entry is reused
  uint16_t kglxsdep;             // the dependency number
  kglax kglxstyp;                // access-type bits
} kglxs;

// A translation.
typedef struct kgltr {
  kglhd* kgltrorg;               // the original handle
  kglhd* kgltrfnl;               // the final handle
} kgltr;

// The tables of an object: dependencies by name and by handle, their
// type-2 check, assertion, read-only dependencies, authorizations and
// schema entries with their walks, accesses and translations.
uint16_t kgldtl(kgsmp* ctx, kglob* ob, kglnm* nm, int32_t ns, uint32_t flags);
uint16_t kgldtld(kgsmp* ctx, kglob* ob, kgldpd* req, uint32_t flags);
void kgldte(kgsmp* ctx, kglob* ob, kglhd* hd, const uint8_t* tim, int32_t mode);
void kgldten(kgsmp* ctx, kglob* ob, kgldpd* req, int32_t mode);
uint16_t kgldti(kgsmp* ctx, kglob* ob, kglhd* hd, int merge, uint32_t pos);
uint16_t kgldtin(kgsmp* ctx, kglob* ob, kgldpd* req);
int kgldtt(kgsmp* ctx, kglob* ob, uint16_t n, int clear);
void kgldtn(kgsmp* ctx, kglob* ob, kglhd* hd);
uint16_t kglrtl(kgsmp* ctx, kglob* ob, kglnm* nm, int32_t ns, uint32_t flags);
void kglati(kgsmp* ctx, kglob* ob, const void* bytes, uint16_t len, uint16_t start);
void kglnti(kgsmp* ctx, kglob* ob, const void* bytes, uint16_t len, uint16_t start);
typedef int (*kgltbwfn)(void* arg, void* entry);
void kglats(kgsmp* ctx, kglob* ob, kgltbwfn cb, void* arg);
void kglnts(kgsmp* ctx, kglob* ob, kgltbwfn cb, void* arg);
void kglxti(kgsmp* ctx, kglob* ob, uint16_t n, const uint8_t* columns, const kglax* access);
void kglxtr(kgsmp* ctx, kglob* ob, uint16_t count);
void kgltti(kgsmp* ctx, kglob* ob, kglhd* original, kglhd* final_handle);

// Keeps, marks, scans and lock-holder posts.
enum {
  KGL_E_KEEPARGS = 17053,        // keep without lock or with an empty mask
  KGL_E_UNKEEPARGS = 17054,      // unkeep without lock, or block 0 in a partial unkeep
  KGL_E_MARKNOTX = 17055,        // block 0 marked on an object not being built
  KGL_E_POSTNOLOCK = 17062,      // posts for a handle with no lock
};
void kglkep(kgsmp* ctx, kglhd* hd, uint16_t mask, int children);
void kglukp(kgsmp* ctx, kglhd* hd);
void kglupkp(kgsmp* ctx, kglhd* hd, uint16_t mask);
void kglmk0(kgsmp* ctx, kglhd* hd);
// Scan callbacks answer an action in the low byte (1 or 2) and 0x100 to
// end the scan after this handle.
typedef int (*kglscnfn)(void* arg, kglhd* hd);
void kglscn(kgsmp* ctx, kglscnfn cb, void* arg);
void kglsca(kgsmp* ctx, kglscnfn cb, void* arg);
void kglpsl(kgsmp* ctx, kglhd* hd, int32_t mode);

// State changes, status, invalidation and access checks.
enum {
  KGL_E_PURGEX = 17023,          // purge without exclusive pin (and lock)
  KGL_E_PRGBLOCKS = 17024,       // blocks freed without a pending change
  KGL_E_CHKNOTPIN = 17025,       // access check on an object neither pinned nor being built
  KGL_E_FLSOWNER = 17028,        // flush without a transaction owner
  KGL_E_STANOTX = 17030,         // status set without exclusive pin
  KGL_E_CHKBIT = 17035,          // access type above 18
  KGL_E_NOTKEPT = 17036,         // kept-pinned update of a handle not kept pinned
  KGL_E_IVLKEPT = 17037,         // invalidation of a kept-pinned handle
  KGL_E_IVRNOTRON = 17087,       // invalidation through a lock of a handle not reference-only
  KGL_E_SWPNOTX = 17026,         // exchange of handles not both pinned exclusive
  KGL_E_SWPDEPS = 17027,         // exchange of objects with dependencies
  KGL_E_SWPPINS = 17019,         // exchange through a private or process-memory pin
};
void kglswp(kgsmp* ctx, kglhd* h1, kglhd* h2);
void kglcrt(kgsmp* ctx, kglhd* hd, const uint8_t* tim);
void kglalt(kgsmp* ctx, kglhd* hd, const uint8_t* tim);
void kgldrp(kgsmp* ctx, kglhd* hd);
void kgldrx(kgsmp* ctx, kglhd* hd);
void kglupd(kgsmp* ctx, kglhd* hd);
void kgludp(kgsmp* ctx, kglhd* hd);
void kglkup(kgsmp* ctx, kglhd* hd);
void kglsts(kgsmp* ctx, kglhd* hd, const uint8_t* tim);
void kglpur(kgsmp* ctx, kglhd* hd);
void kglprg(kgsmp* ctx, kglhd* hd, uint16_t mask);
void kglfls(kgsmp* ctx);
void kglsta(kgsmp* ctx, kglhd* hd, int32_t status, int broadcast);
int32_t kglver(kgsmp* ctx, kglhd* hd, const uint8_t* tim);
void kglivl(kgsmp* ctx, kglhd* hd, kglnm* nm, int32_t ns, uint32_t value);
void kglivr(kgsmp* ctx, kgllk* lk);
void kglidp(kgsmp* ctx, kglhd* hd);
int kglchk(kgsmp* ctx, kglhd* hd, kglhd* dep, uint16_t n, const uint8_t* columns, uint16_t types);
int kglchk1(kgsmp* ctx, kglhd* hd, kglhd* dep, uint16_t n, const uint8_t* columns, int32_t type);
int kglchk2(kgsmp* ctx, kglhd* hd, kglhd* dep, uint16_t n, const uint8_t* columns, const kglax* access);
int kglaud(kgsmp* ctx, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);

// An entry of a lookup memo (its head is a list head in the call heap).
typedef struct kgldo {
  kglhd* kgldoobj;               // the parent or descriptor handle
  uint16_t kgldodep;             // the dependency number
  kglhd* kgldohdl;               // the handle found
  kgglk kgldolnk;                // link in the memo
} kgldo;

// An entry of a lock-and-pin list, in the call heap.
typedef struct kgllo {
  struct kgllo* kgllonxt;        // next
  kgllk* kgllolck;               // the lock
  kglpn* kgllopin;               // the pin
} kgllo;

// Get and pin with the client's reload loop, name resolution recording
// dependencies and translations, its memoised form, the lookups of
// tables, procedures and objects by owner and name, and database link
// names qualified by the global database name.
kglhd* kglgob(kgsmp* ctx, kglds* ds, int32_t lmode, int32_t pmode, int32_t lkind, int32_t pkind, kgllk** lk,
              kglpn** pn);
kglhd* kgldpo(kgsmp* ctx, kglds* ds, kglhd* parent, int merge, uint32_t pos, uint16_t* num, kgllk** lk,
              kglpn** pn, kgllo** list);
kglhd* kgldon(kgsmp* ctx, kglds* ds, kglhd* parent, int merge, uint32_t pos, uint16_t* num, kgllk** lk,
              kglpn** pn, kgglk** memo);
kglhd* kglgbo(kgsmp* ctx, kglnm* nm, kgllk** lk, kglpn** pn, kgllo** list);
kglhd* kglgfc(kgsmp* ctx, const uint8_t* own, size_t ownl, const uint8_t* obj, size_t objl, int32_t ns,
              uint16_t blocks, kgllk** lk, kglpn** pn);
kglhd* kglgpr(kgsmp* ctx, kglnm* nm, int remote, int32_t kind, kgllk** lk, kglpn** pn);
// kglpdn writes at most bufsz bytes to buf (the text's length plus the
// global name's domain suffices).
void kglpdn(kgsmp* ctx, const uint8_t* text, size_t len, uint8_t* buf, size_t bufsz, size_t* outlen,
            size_t* namelen);
size_t kglgdn(kgsmp* ctx, const char** out);

// The session's user record of the cache: the global database name,
// fetched from the client once per session.
#define KGLUG_GDNMAX 128
typedef struct kglug {
  size_t kgluggdl;               // length of the global database name, 0 until fetched
  char kgluggdn[KGLUG_GDNMAX];   // the global database name
} kglug;

// The per-process dump-once set.
typedef struct kgldse {
  kgghse kgldsehdr;              // table element; its key is the handle
  uint32_t kgldsehv;             // hash value of a named handle's name
  uint32_t kgldsefl;             // bit 0: an anonymous handle
} kgldse;
void kgldsc(kgsmp* ctx);
void kgldsd(kgsmp* ctx);
int kgldoc(kgsmp* ctx, kglhd* hd);

// Dump of one handle (indent level, detail level).
int kgldmp(kgsmp* ctx, kglhd* hd, int32_t level, int32_t detail);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_LIBCACHE_OBJECTS_H
