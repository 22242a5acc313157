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
