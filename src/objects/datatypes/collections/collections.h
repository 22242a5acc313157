// Collections of the object layer: varrays, nested tables and index-by
// tables. A collection is one kolcol record: its metadata, the size of one
// element slot, image flags, an optional REF to where it lives on the
// server, and its elements in the paged storage (paged_storage.h). This
// header gives the record and its life (construct, load by REF on first
// use, assign, size, free), the element callbacks the storage calls, the
// element operations under the rules of the three kinds, and iterators.
//
// Element slots hold the value part and then the indicator part. On this
// machine a pointer takes 8 bytes: values held through a pointer take 8,
// and slots that hold pointers are sized and aligned to 8 so that every
// pointer in a slot is aligned; slots of inline objects are sized and
// aligned as the object heap aligns an instance header (16); other slots
// keep multiples of 4. An object element is held inline (instance header,
// then the instance) when its native instance takes at most 64 bytes.
#ifndef MORVEX_OBJECTS_DATATYPES_COLLECTIONS_COLLECTIONS_H
#define MORVEX_OBJECTS_DATATYPES_COLLECTIONS_COLLECTIONS_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/datatypes/collections/paged_storage.h"
#include "objects/heap/object_heap.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors.
enum {
  KOLC_I_KIND = 19700,       // an element operation for a type code it does not serve
  KOLC_I_NOTDS = 19702,      // a zero-length TDS for a collection of objects
  KOLC_I_NOSTORE = 19708,    // neither storage nor REF
  KOLC_I_NOPIN = 19709,      // the pin of a collection known by REF gave nothing
  KOLC_E_TYPE = 22161,       // unsupported element type code
  KOLC_E_MISMATCH = 22163,   // assignment between different collection types
  KOLC_E_VARRAYDEL = 22164,  // delete from a varray
  KOLC_E_INDEX = 22165,      // index outside the valid range
  KOLC_E_TRIM = 22167,       // trim of more elements than the size
  KOLC_E_LOBBUF = 22279,     // a locator with buffered writes assigned
};

// flag_kolcmd.
#define KOLCMD_INDICATORS 0x1  // elements carry null indicators
#define KOLCMD_POINTER 0x2     // element values held through a pointer in the slot

// imgflg_kolcol: both set on a collection built on the client.
#define KOLCOL_IMG_CLIENT 0x3

// Element type codes.
#define KOLC_TC_CHAR 96
#define KOLC_TC_VARCHAR 9
#define KOLC_TC_RAW 95
#define KOLC_TC_MLSLABEL 105
#define KOLC_TC_OBJECT 108
#define KOLC_TC_REF 110

// The longest fixed-character element kept inside its slot.
#define KOLC_CHAR_INLINE 50u
// The largest native instance of an object element kept inside its slot.
#define KOLC_OBJECT_INLINE 64u
// The header in front of an inline object: the object heap's instance
// header, whose second word points at the slot's indicator part.
#define KOLC_OBJECT_HEADER KOHOH_SIZE

// The element type of a collection of objects: copies owned by the
// collection.
typedef struct kolcamd {
  koptds* dtds_kolcamd;          // data TDS
  koptds* itds_kolcamd;          // null-indicator TDS
  koplds* dlds_kolcamd;          // layout of the data TDS, native format
  koplds* ilds_kolcamd;          // layout of the null-indicator TDS
} kolcamd;

// The collection metadata.
typedef struct kolcmd {
  int32_t max_kolcmd;            // bound of a varray; -1 otherwise
  uint16_t tc_kolcmd;            // element type code
  union {
    uint16_t maxelmsiz_kolcmd;   // declared length of a fixed-character element
    kolcamd adtmd_kolcmd;        // type code 108
  } elmmd_kolcmd;
  kolctyp coltyp_kolcmd;         // varray, nested table or index-by table
  uint16_t duration_kolcmd;      // of the record, its pages and its element values
  uint8_t con_kolcmd;            // connection the collection belongs to
  uint8_t flag_kolcmd;           // KOLCMD_*
} kolcmd;

// The collection record.
typedef struct kolcol {
  kolcmd collmd_kolcol;
  uint16_t elemsiz_kolcol;       // value part of a slot
  uint8_t indsiz_kolcol;         // indicator part, after the value part
  uint8_t imgflg_kolcol;         // image flags
  korfp* pref_kolcol;            // REF body on the server, or null
  kolsdes* scoll_kolcol;         // the elements; null while known by REF only
  int32_t siz_kolcol;            // logical size (varrays and nested tables)
  uint8_t* snap_kolcol;          // 24-byte snapshot stored with the REF, or null
} kolcol;

// An iterator over one collection.
#define KOLCITR_FILL 0x1         // fill mode
#define KOLCITR_END 0x2          // a forward step reached the end
#define KOLCITR_START 0x4        // before the first element
#define KOLCITR_INDEXED 0x8      // fill mode: elements come with their indexes
typedef struct kolcitr {
  kolcol* coll_kolcitr;
  kolspos pos_kolcitr;           // current index and its leaf page
  uint8_t flg_kolcitr;           // KOLCITR_*
  void* obj_kolcitr;             // an inline object handed over by the pickler
  int32_t siz_kolcitr;           // fill mode: the size when the iterator started
} kolcitr;

// The record.
kolcol* kolcalc(kgsmp* env, const kolcmd* md);
// Builds a collection into a zeroed record: what kolcalc does after it
// allocates.
void kolcinit(kgsmp* env, kolcol* coll, const kolcmd* md);
void kolcfre(kgsmp* env, kolcol** coll);
uint16_t kolcismd(kgsmp* env, kolcol* coll, kolsumd* umd, uint8_t* indsiz);
uint16_t kolcp2o(kgsmp* env, uint32_t pickler_type);
void kolcasg(kgsmp* env, kolcol* src, kolcol* tgt);
void kolccpy(kgsmp* env, int32_t first, int32_t last, int32_t start, kolcol* src, kolcol* tgt);
int32_t kolcsiz(kgsmp* env, kolcol* coll);
// The elements present, for the pickler's callback vector (its context
// starts with the environment).
uint32_t kolcpsiz(void* cbctx, const void* coll);
int32_t kolctsz(kgsmp* env, kolcol* coll);
void kolcfsec(kgsmp* env, kolcol* coll);
// Loads a collection known only by its REF (nothing when it has storage).
void kolcload(kgsmp* env, kolcol* coll);

// Element callbacks of the storage, with the collection as their context.
void* kolcalm(kgsmp* env, void* memctx, size_t size);
void kolcfrm(kgsmp* env, void* memctx, void* mem);
void kolccst(kgsmp* env, void* coll, void* slot);
void kolcdst(kgsmp* env, void* coll, void* slot);
void kolccpe(kgsmp* env, void* coll, const void* src, void* tgt);
void kolcecpy(kgsmp* env, kolcol* coll, const void* value, const void* ind, void* slot, void* slotind);

// Element operations.
int32_t kolcexi(kgsmp* env, kolcol* coll, int32_t idx);
int32_t kolcget(kgsmp* env, kolcol* coll, int32_t idx, void** elem, void** ind);
int32_t kolcoget(kgsmp* env, kolcol* coll, int32_t idx, void** elem, void** ind);
void kolcase(kgsmp* env, int32_t idx, const void* value, const void* ind, kolcol* coll);
void kolcapp(kgsmp* env, const void* value, const void* ind, kolcol* coll);
int32_t kolcins(kgsmp* env, int32_t idx, kolcol* coll, void** elem, void** ind);
void kolcdel(kgsmp* env, int32_t idx, kolcol* coll);
void kolctrm(kgsmp* env, int32_t count, kolcol* coll);
int32_t kolcfst(kgsmp* env, kolcol* coll, int32_t* idx);
int32_t kolclst(kgsmp* env, kolcol* coll, int32_t* idx);
int32_t kolcnxt(kgsmp* env, int32_t idx, kolcol* coll, int32_t* out);
int32_t kolcprv(kgsmp* env, int32_t idx, kolcol* coll, int32_t* out);
void kolcprt(kgsmp* env, kolcol* coll, int32_t from, int32_t to);
void kolceprt(kgsmp* env, kolcol* coll, const void* elem, const void* ind);
// The element and indicator addresses handed to callers for a slot.
void kolcsea(const kolcol* coll, void* slot, void** elem, void** ind);

// Iterators.
void kolciit(kgsmp* env, kolcol* coll, kolcitr* itr, int32_t mode, int32_t indexed);
int32_t kolcicur(kgsmp* env, kolcitr* itr, void** elem, void** ind);
int32_t kolcinxt(kgsmp* env, kolcitr* itr, void** elem, void** ind);
int32_t kolciprv(kgsmp* env, kolcitr* itr, void** elem, void** ind);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATATYPES_COLLECTIONS_COLLECTIONS_H
