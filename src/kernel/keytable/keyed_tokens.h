// Keyed token tables: 32-bit keys that map to one pointer-sized value per
// user. Each user of a table reserves a slot; every entry carries one value
// per slot, so one key can name different things to different users. Keys
// are chosen by the caller or generated within a class: the top 8 bits of
// a key are its class, the low 24 bits a number.
//
// A table is private to its process or shared: a shared table is an item
// of the pool in the shared area (kgksgi), only the process that created
// it (its owner, named by the word the context's kgsupg_ slot points to)
// may change it, and other processes read it under the table's latch.
// Latches are taken through slots 9 and 10 of the service vector, each
// call handing over the location word of the operation (kgkla1_ ...
// kgkla6_ in the shared part).
#ifndef MORVEX_KERNEL_KEYED_TOKENS_H
#define MORVEX_KERNEL_KEYED_TOKENS_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "kernel/heap/heap.h"
#include "kernel/lists/generic_lists.h"
#include "kernel/pools/fixed_pools.h"
#include "kernel/stateobj/state_objects.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KGK_CHECK 0xabcdefabu       // check word of a live table
#define KGK_HDL_CHECK 0xefababcdu   // check word of a live handle
#define KGK_OPT_SHARED 0x01u        // creation option: a shared table
#define KGK_CLASSES 256
#define KGK_CLASS_SHIFT 24
#define KGK_NUMBER_MAX 0x00ffffffu  // last number a class can generate
#define KGK_EXTSIZE 512             // extent size of a table's heap

// Lookup operation bits.
#define KGK_LOOKUP_READ 0x01u       // read the slot into the word, else store the word
#define KGK_LOOKUP_LATCH 0x02u      // take the latch even for the owner

// Internal error codes.
enum {
  KGK_E_CREATE = 17525,     // creation arguments
  KGK_E_DESTROY = 17526,    // destroy: bad context
  KGK_E_CLRSLOT = 17527,    // clear slot: bad handle or slot
  KGK_E_NBUCKETS = 17528,   // bucket count: bad context
  KGK_E_CONNECT = 17529,    // connect: bad context
  KGK_E_DISCONNECT = 17530, // disconnect: bad handle
  KGK_E_RSV_CTX = 17531,    // slot reservation: bad context
  KGK_E_RSV_PROC = 17532,   // slot reservation: another process
  KGK_E_RSV_FULL = 17533,   // slot reservation: no slot left
  KGK_E_DEL_HDL = 17534,    // delete: bad handle
  KGK_E_DEL_PROC = 17535,   // delete: another process
  KGK_E_LOOKUP = 17536,     // lookup: bad arguments
  KGK_E_INS_ARGS = 17537,   // insert: bad arguments
  KGK_E_INS_PROC = 17538,   // insert: another process
  KGK_E_GEN_CHOSEN = 17539, // generating in a chosen-key class, or a class used up
  KGK_E_CHOOSE_GEN = 17540, // choosing a key in a generated class
  KGK_E_DUPLICATE = 17541,  // chosen key already present
};

// An entry: its bucket link, the key and its values (one per slot, slot s
// at position s - 1), which follow the entry in the same chunk.
typedef struct kgkent {
  kgglk kgkentlnk;               // link in its bucket or in the free list
  uint32_t kgkentkey;            // the key
  void** kgkentval;              // the value array after the entry
} kgkent;

// A table.
typedef struct kgkcx {
  kgsso kgkcxso;                 // state-object header (shared tables)
  void* kgkcxlat;                // latch guarding the table (shared tables)
  void* kgkcxown;                // owner's process word (shared tables)
  uint32_t kgkcxchk;             // KGK_CHECK while the table lives
  uint32_t kgkcxopt;             // creation options (KGK_OPT_*)
  uint32_t kgkcxnbk;             // number of buckets
  uint32_t kgkcxnsl;             // number of slots
  uint32_t kgkcxnxt;             // next slot to reserve (from 1)
  int32_t kgkcxcls[KGK_CLASSES]; // per class: -1 unused, 0 chosen keys, >0 next number
  kgglk* kgkcxbkt;               // bucket array (one list head each)
  size_t kgkcxesz;               // entry size: the entry and one value per slot
  kghds kgkcxhp;                 // the table's heap
  kghbk kgkcxhpb[1];             //   and its one free-list bucket
  kgglk kgkcxfre;                // free list of entries
} kgkcx;

// The shared area, at kgksg_ in the shared part.
typedef struct kgksga {
  uint32_t kgksganlt;            // number n of table latches
  uint32_t kgksgarr;             // round-robin counter of latch assignment
  char* kgksgalat;               // latch array: n table latches, then the pool latch
  kghxf* kgksgapl;               // pool of shared tables
  void* kgksgaplt;               // the pool latch
  uint8_t kgksgarcv;             // 1 while a pool operation holds the pool latch
  void* kgksgaitm;               // the item that operation works on
} kgksga;

// A user's handle on a table.
typedef struct kgkhd {
  uint32_t kgkhdchk;             // KGK_HDL_CHECK while the handle lives
  kgkcx* kgkhdcx;                // the table
} kgkhd;

void kgkcre(kgsmp* ctx, kgkcx** out, uint32_t nbuckets, uint32_t nslots, uint32_t options,
            kgsso* parent, kgsso** outso);
void kgkdes(kgsmp* ctx, kgkcx* cx);
uint32_t kgkgnb(kgsmp* ctx, kgkcx* cx);
kgkhd* kgkcon(kgsmp* ctx, kgkcx* cx);
void kgkdcn(kgsmp* ctx, kgkhd* hd);
uint32_t kgkrsvslot(kgsmp* ctx, kgkcx* cx);
uint32_t kgkatke(kgsmp* ctx, kgkhd* hd, int generate, uint32_t classorkey, uint32_t slot, void* const* value);
uint32_t kgkalo(kgsmp* ctx, kgkhd* hd, uint32_t cls, uint32_t slot, void* const* value);
uint32_t kgkins(kgsmp* ctx, kgkhd* hd, uint32_t key, uint32_t slot, void* const* value);
int kgklookup(kgsmp* ctx, kgkhd* hd, uint32_t key, uint32_t slot, void** value, uint32_t op);
void kgkdel(kgsmp* ctx, kgkhd* hd, uint32_t key);
void kgkclrslot(kgsmp* ctx, kgkhd* hd, uint32_t slot);

// The shared area with n table latches; kgkshu unregisters its pool.
void kgksgi(kgsmp* ctx, uint32_t nlatches);
void kgkshu(kgsmp* ctx);
// Delete and dump of a shared table; kgkidel returns 1.
int kgkidel(kgsmp* ctx, kgkcx* cx);
void kgkidmp(kgsmp* ctx, kgkcx* cx, int32_t level);
// The operations of the state-object type of shared tables (kgki_), for
// the host's type table: delete and dump, no recover.
extern const kgssx kgkiop;
// Clean-up after a process died holding the pool latch: the item is unused
// (the latch clean-up callbacks' shape), the latch names the pool.
void kgklcu(kgsmp* ctx, void* item, void* latch);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_KERNEL_KEYED_TOKENS_H
