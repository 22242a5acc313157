// Language-data objects: byte images read whole from object files (or, for
// the built-in defaults, copied from constant data) and kept in the object
// table of the call context. This header gives the object types, the header
// common to all objects, fetching an object by its entry index (loading it on
// first use), looking entries up by id and by name, the character-set cache
// of the context, and the lookups inside linguistic-sort objects.
#ifndef MORVEX_NLS_NLS_OBJECTS_H
#define MORVEX_NLS_NLS_OBJECTS_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Object types (boot entries, object headers, object file names).
enum {
  LXOT_LANGUAGE = 0,   // the id-1 entry is the default language
  LXOT_TERRITORY = 1,  // the id-1 entry is the default territory
  LXOT_CHARSET = 2,    // the id-1 entry is the default character set
  LXOT_SORT = 3,       // id 0 = binary order, no object
  LXOT_RESERVED = 4,   // never loaded
  LXOT_M2U = 5,        // multi-byte-to-UCS-2 table of a character set
  LXOT_U2M = 6,        // UCS-2-to-multi-byte table of a character set
};

// Common object header (little-endian).
#define LXOBJ_MAGIC 0x5A5Au
#define LXOBJ_OFF_MAGIC 0x00u    // ub2 0x5A5A
#define LXOBJ_OFF_VERSION 0x04u  // ub4 format version (not compared)
#define LXOBJ_OFF_TYPE 0x08u     // ub2 object type
#define LXOBJ_OFF_SIZE 0x0cu     // ub2 object size in bytes
#define LXOBJ_OFF_INFO 0x0eu     // ub2 not read by the library
#define LXOBJ_OFF_ID 0x64u       // ub2 the object's id
#define LXOBJ_HEADER_SIZE 0x64u

// Item codes of lxhname2id.
#define LXOBJ_ITEM_LANGUAGE 60
#define LXOBJ_ITEM_TERRITORY 78
#define LXOBJ_ITEM_CHARSET 79
#define LXOBJ_ITEM_SORT 80

// The id of the built-in interchange character set, never in a table.
#define LXCS_INTERCHANGE_ID 799u

// Fetches the object of entry `index`, loading it (and, for a character set,
// its separate tables) on first use; null with status 23 on failure.
uint8_t* lxdgetobj(uint16_t index, unsigned type, lxglo* ctx);
// Loads the entry's object file into its slot through the context's load
// callback: 1, or 0 with status 23. A loaded object that fails validation
// is unloaded again.
int lxdlobj(uint16_t index, unsigned type, lxglo* ctx);
// Finds the entry of `type` with `id`. Not found: *notfound = 1 (when given)
// and the first entry of the type for types 0-2, 0 otherwise.
uint16_t lxpe2i(uint16_t id, void** table, unsigned type, int* notfound);
// Name lookups (case-insensitive; lengths exclude the NUL).
uint16_t lxplget(const char* name, size_t len, void** table, int* notfound);
uint16_t lxptget(const char* name, size_t len, void** table, uint16_t dflt, int* notfound);
uint16_t lxpcget(const char* name, size_t len, void** table, uint16_t dflt, int* notfound);
uint16_t lxpsget(const char* name, size_t len, void** table, uint16_t dflt, int* notfound);
// Entry of `type` whose stored name length (NUL included) equals len; 0 = none.
uint16_t lxpmget(const char* name, size_t len, void** table, unsigned type);
// Id of a named language (60), territory (78), character set (79) or sort
// (80); 0 with status 13 (other item) or 14 (not found).
uint16_t lxhname2id(int item, const char* name, lxglo* ctx);
// Character-set object by id (799: the built-in interchange set).
const uint8_t* lxhci2h(uint16_t id, lxglo* ctx);
// Character-set object by name; null when not found.
const uint8_t* lxhchtoid(const char* name, size_t len, lxglo* ctx);
// Id of the handle's character set / of a character-set object.
int32_t lxhcsn(const lxhnd* h, lxglo* ctx);
int32_t lxhh2ci(const uint8_t* cs);
// Makes every object the handle names present: 1, or 0 at the first failure.
int lxpdload(const lxhnd* h, lxglo* ctx);

// Linguistic-sort objects (type 3). Offsets in the directory count from the
// data area; the page offsets inside key blocks count from the start of
// their block array. Loading checks that every table lies inside the object.
#define LXSORT_DATA 0x9eu
#define LXSORT_OFF_FLAGS 0x6eu
#define LXSORT_OFF_NEXP 0x74u   // expansions: count, offset at +0x10
#define LXSORT_OFF_NCON 0x76u   // contractions
#define LXSORT_OFF_NSUP 0x78u   // special upper-case entries
#define LXSORT_OFF_NSLO 0x7au   // special lower-case entries
#define LXSORT_OFF_NSBL 0x7cu   // third special list
#define LXSORT_OFF_NPRI 0x7eu   // primary key blocks
#define LXSORT_OFF_NSEC 0x80u   // secondary key blocks
#define LXSORT_OFF_NBLK 0x82u   // 16-bit blocks
#define LXSORT_DIR_STEP 0x10u   // a count at X has its offset at X + 0x10
#define LXSORT_EXP_SIZE 6u
#define LXSORT_CON_SIZE 6u
#define LXSORT_SPC_SIZE 10u
#define LXSORT_BLK_SIZE 4u

// Weight byte of a code point in key blocks (0 when no block covers it).
uint8_t lxligkey(const uint8_t* blocks, uint16_t nblocks, uint16_t cp);
// 16-bit value of a code point in the sort's 16-bit blocks; cp when none.
uint16_t lxligbl(const uint8_t* sort, uint16_t cp);
// Expansion entry of cp, or null.
const uint8_t* lxligss(const uint8_t* sort, uint16_t cp);
// Contraction entry of (cp, next), or null.
const uint8_t* lxligcs(const uint8_t* sort, uint16_t cp, uint16_t next);
// Special upper-case, lower-case and third-list entries of (cp, next).
const uint8_t* lxligsu(const uint8_t* sort, uint16_t cp, uint16_t next);
const uint8_t* lxligsl(const uint8_t* sort, uint16_t cp, uint16_t next);
const uint8_t* lxligsbl(const uint8_t* sort, uint16_t cp, uint16_t next);
// The search the three special lists share (entries sorted by code point).
const uint8_t* lxligsp(const uint8_t* list, uint16_t n, uint16_t cp, uint16_t next);
// Primary and secondary weights of cp; 1 when the following character was
// used by a contraction.
int lxphlc(uint8_t* p, uint8_t* s, uint16_t cp, uint16_t next, const uint8_t* sort);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_NLS_OBJECTS_H
