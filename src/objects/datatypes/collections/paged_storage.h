// The paged element storage of collections: two radix trees of 4096-byte
// pages, one for the indexes 0 and above (key = index) and one for the
// negative indexes (key = -index), with the elements in fixed-size slots of
// the leaf pages. The storage knows only the slot size and the callbacks its
// owner hands it (memory, construct, destruct, copy), so varrays, nested
// tables and index-by tables share it. It takes no locks: one thread at a
// time per storage. Errors are raised through the kernel error area.
//
// Pages keep 4096 bytes on every platform; the leaf header and the index
// header hold pointers, so their sizes and the counts of slots and child
// pointers per page are derived from this machine's pointer size when the
// storage is made (see kolsgeo).
#ifndef MORVEX_OBJECTS_DATATYPES_COLLECTIONS_PAGED_STORAGE_H
#define MORVEX_OBJECTS_DATATYPES_COLLECTIONS_PAGED_STORAGE_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors.
enum {
  KOLS_E_NOELEM = 22160,    // insert at or beyond the bound; no such element or page
  KOLS_E_DELETED = 22162,   // delete of an element deleted before
  KOLS_I_TREE = 19701,      // internal: the trees are inconsistent
};

#define KOLS_PAGE 4096u

// flag_kolsumd.
#define KOLSUMD_FLAGS 0x1   // one flag byte per slot

// Flag byte of a slot: 0 never used; present; set by every insert; deleted.
#define KOLS_PRESENT 0x1
#define KOLS_INSERTED 0x2
#define KOLS_DELETED 0x4

// Callbacks of the owner: memory (pages and the descriptor) and elements.
typedef void* (*kolsalcfn)(kgsmp* env, void* memctx, size_t size);
typedef void (*kolsfrefn)(kgsmp* env, void* memctx, void* mem);
typedef void (*kolscstfn)(kgsmp* env, void* ectx, void* slot);
typedef void (*kolsdstfn)(kgsmp* env, void* ectx, void* slot);
typedef void (*kolscpyfn)(kgsmp* env, void* ectx, const void* src, void* tgt);

// What the owner supplies.
typedef struct kolsumd {
  int32_t max_kolsumd;          // bound of the keys; -1 for none
  uint16_t elemsiz_kolsumd;     // slot size in bytes
  uint8_t flag_kolsumd;         // KOLSUMD_FLAGS
  void* memctx_kolsumd;         // context of the memory callbacks
  kolsalcfn alloc_kolsumd;      // pages and the descriptor
  kolsfrefn free_kolsumd;
  void* ctx_kolsumd;            // context of the element callbacks
  kolscstfn construct_kolsumd;  // or null: a new slot is zero-filled
  kolsdstfn destruct_kolsumd;   // or null: a deleted slot is zero-filled
  kolscpyfn copy_kolsumd;       // or null: slot bytes are copied
} kolsumd;

// The storage metadata: the owner's part and the page geometry.
typedef struct kolsmd {
  kolsumd umd_kolsmd;
  uint16_t elemppg_kolsmd;      // E: slots per leaf page
  uint16_t ixppg_kolsmd;        // X: child pointers per index page
  uint16_t elemsofst_kolsmd;    // offset of slot 0 in a leaf page
} kolsmd;

// A leaf page starts with this header; the flag bytes follow the count at
// KOLS_LEAF_HEADER (not at sizeof, which pads), then the slots from
// elemsofst_kolsmd. The record is never copied whole.
typedef struct kolslpg {
  struct kolslpg* prev_kolslpg;  // lower keys, or null
  struct kolslpg* next_kolslpg;  // higher keys, or null
  int32_t base_kolslpg;          // key of slot 0, a multiple of E
  int16_t cnt_kolslpg;           // elements present in the page
} kolslpg;
#define KOLS_LEAF_HEADER (offsetof(kolslpg, cnt_kolslpg) + sizeof(int16_t))

// An index page: the count of its non-null children, then the children.
typedef struct kolsipg {
  int16_t cnt_kolsipg;
  void* child_kolsipg[(KOLS_PAGE - sizeof(void*)) / sizeof(void*)];
} kolsipg;
#define KOLS_INDEX_PTRS ((KOLS_PAGE - offsetof(kolsipg, child_kolsipg)) / sizeof(void*))
static_assert(sizeof(kolsipg) == KOLS_PAGE, "an index page fills its page");
static_assert(KOLS_INDEX_PTRS == sizeof(((kolsipg*)0)->child_kolsipg) / sizeof(void*),
              "the child array takes the rest of the page");

// One tree.
typedef struct kolstre {
  kolsmd* md_kolstre;           // the storage's metadata
  uint8_t levels_kolstre;       // 0 empty, 1 a single leaf, n: n - 1 index levels
  void* root_kolstre;           // root page or null
  int32_t cur_kolstre;          // elements present
  int32_t first_kolstre;        // smallest key present (-1 once emptied)
  int32_t last_kolstre;         // largest key present (-1 once emptied)
} kolstre;

// The storage descriptor.
typedef struct kolsdes {
  kolsmd scollmd_kolsdes;
  kolstre pos_kolsdes;          // indexes 0 and above
  kolstre neg_kolsdes;          // negative indexes, key = -index
} kolsdes;

// A position: an index and the leaf page that holds it.
typedef struct kolspos {
  int32_t idx_kolspos;
  kolslpg* page_kolspos;
} kolspos;

// One step of a descent: the index page, the child taken and its level.
typedef struct kolspth {
  kolsipg* page_kolspth;
  uint32_t child_kolspth;
  uint8_t level_kolspth;
} kolspth;
#define KOLS_MAXPATH 8u

// Fills the geometry of md from its owner's part: E is the largest count
// whose flag bytes and aligned slots fit the page, X the child pointers an
// index page holds; slot 0 is aligned to 16 when the slot size is a
// multiple of 16, to 8 for a multiple of 8, else to 4 (pages come aligned
// for any type).
void kolsgeo(kolsmd* md);
// The slot of a key in its leaf page, and its flag byte (null without flag
// bytes).
static inline void* kolsslot(const kolsmd* md, const kolslpg* pg, uint32_t slot) {
  return (char*)pg + md->elemsofst_kolsmd + (size_t)slot * md->umd_kolsmd.elemsiz_kolsumd;
}
static inline uint8_t* kolsflag(const kolsmd* md, kolslpg* pg, uint32_t slot) {
  return (md->umd_kolsmd.flag_kolsumd & KOLSUMD_FLAGS) != 0 ? (uint8_t*)pg + KOLS_LEAF_HEADER + slot : (uint8_t*)0;
}

kolsdes* kolsalc(kgsmp* env, const kolsumd* umd);
void kolsfre(kgsmp* env, kolsdes** des);
void kolstal(kgsmp* env, kolsdes* des);
int32_t kolsget(kgsmp* env, kolsdes* des, int32_t idx, void** slot);
int32_t kolsexi(kgsmp* env, kolsdes* des, int32_t idx);
int32_t kolseget(kgsmp* env, kolstre* tre, uint32_t key, uint8_t** flag, void** slot, kolslpg** page);
int32_t kolsins(kgsmp* env, int32_t idx, kolsdes* des, void** slot);
int32_t kolstins(kgsmp* env, uint32_t key, kolstre* tre, void** slot, kolslpg** page);
int32_t kolsiins(kgsmp* env, int32_t idx, kolsdes* des, kolspos* pos, void** slot);
void kolsase(kgsmp* env, int32_t idx, const void* value, kolsdes* des);
void kolsapp(kgsmp* env, const void* value, kolsdes* des);
void kolsdel(kgsmp* env, int32_t idx, kolsdes* des);
void kolstdel(kgsmp* env, uint32_t key, kolstre* tre);
void kolstrm(kgsmp* env, kolsdes* des, uint32_t first, uint32_t last);
int32_t kolsfst(const kolsdes* des, int32_t* idx);
int32_t kolslst(const kolsdes* des, int32_t* idx);
int32_t kolsnxt(kgsmp* env, int32_t idx, kolsdes* des, int32_t* out, kolslpg** page);
int32_t kolsprv(kgsmp* env, int32_t idx, kolsdes* des, int32_t* out, kolslpg** page);
int32_t kolsgnext(kgsmp* env, const kolsmd* md, kolslpg* page, int32_t slot, int32_t* key, kolslpg** out);
int32_t kolsgprev(kgsmp* env, const kolsmd* md, kolslpg* page, int32_t slot, int32_t* key, kolslpg** out);
int32_t kolsicur(kgsmp* env, kolsdes* des, kolspos* pos, int32_t start, void** slot);
int32_t kolsinxt(kgsmp* env, kolsdes* des, kolspos* pos, int32_t start, void** slot, int32_t* idx);
// The slot of a position.
void* kolspslot(const kolsdes* des, const kolspos* pos);
void kolstasg(kgsmp* env, const kolstre* src, kolstre* tgt);
void kolsasg(kgsmp* env, const kolsdes* src, kolsdes* tgt);
void* kolscpy(kgsmp* env, const kolsmd* tmd, const void* page, uint8_t levels, kolslpg** last);
kolslpg* kolsepc(kgsmp* env, const kolsmd* tmd, const kolslpg* src, kolslpg** last);
kolsipg* kolsipc(kgsmp* env, const kolsmd* tmd, const kolsipg* src);
void kolsftre(kgsmp* env, const kolsmd* md, void* page, uint8_t levels);
int32_t kolsfrp(kgsmp* env, const kolsmd* md, void* page, uint8_t levels, kolslpg** out);
void kolslnk(kgsmp* env, uint32_t key, kolstre* tre, kolslpg* page, const kolspth* path, uint32_t pathlen);
int32_t kolsxcpy(kgsmp* env, int32_t first, int32_t last, int32_t start, kolsdes* src, kolsdes* tgt);
// The part of a range copy inside one source tree and one target tree: the
// present source keys from first towards last (up when sdir > 0, else
// down) go to consecutive target keys from start (up when tdir > 0, else
// down towards 1). Gives the last source and target keys written (one step
// before first and start when none was), and ended 1 when the source range
// has no more elements, 0 when the target tree ran out of keys first.
// Returns the number of target elements it created.
int32_t kolstxcpy(kgsmp* env, kolstre* src, uint32_t first, uint32_t last, int32_t sdir, kolstre* tgt,
                  uint32_t start, int32_t tdir, int64_t* sreached, int64_t* treached, int32_t* ended);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATATYPES_COLLECTIONS_PAGED_STORAGE_H
