// Instances by type code: making, freeing and copying an instance of a
// type code through three tables indexed by the type's predefined index
// (constructors, destructors and copiers of REFs, scalars, strings and
// raws, LOB locators, varrays, collections and objects), the per-attribute
// tables the pickler's traversal uses while it makes or frees an object's
// attributes, and the operations on single instances behind the public
// object calls: create, free, delete, pin by name, the state flags.
#ifndef MORVEX_OBJECTS_INSTANCES_INSTANCES_BY_TYPE_H
#define MORVEX_OBJECTS_INSTANCES_INSTANCES_BY_TYPE_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/heap/object_heap.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KOI_E_NOOP = 21602,       // no constructor, destructor or copier for the type code
  KOI_E_PROPERTY = 21603,   // an unknown property
  KOI_E_LIFETIME = 21604,   // a property of persistent objects only
  KOI_E_VALUEPROP = 21605,  // a property values do not have
  KOI_E_NOFREE = 21606,     // the object cannot be freed
  KOI_E_LOBKIND = 21560,    // a locator of a kind no constructor makes
  KOI_I_ARGS = 19200,       // internal: bad arguments
};

// The tables' size: predefined indexes 1-56, slot 0 empty.
#define KOI_SLOTS 57

// What a constructor gets.
typedef struct koicc {
  kgsmp* ctx_koicc;
  uint8_t con_koicc;             // connection
  uint16_t dur_koicc;            // duration of what is made
  uint16_t flg_koicc;            // non-zero: make an object's attributes too
  const char* cmt_koicc;         // heap comment
  const koplds* lds_koicc;       // layout of an object, or none
  const kopfdo* fdo_koicc;       // format descriptor, or none for the local one
  int64_t siz_koicc;             // size of the caller's memory in the place; below 1 none
  uint16_t tc_koicc;             // the type code being made
  void* cls_koicc;               // load request
  kohrlcfn alc_koicc;            // caller's allocator and its context
  void* actx_koicc;
} koicc;

// What a destructor gets.
typedef struct koidc {
  kgsmp* ctx_koidc;
  const koplds* lds_koidc;
  const kopfdo* fdo_koidc;
  uint16_t free_koidc;           // 0 keeps the memory
} koidc;

// What a copier gets.
typedef struct koipc {
  kgsmp* ctx_koipc;
  uint8_t con_koipc;
  uint16_t dur_koipc;
  const koplds* lds_koipc;
  const kopfdo* fdo_koipc;
} koipc;

// Table slots: (context, place of the instance, the type code's low byte,
// pickle description); 0 done, 1 failure.
typedef int32_t (*koicfn)(koicc* c, void** place, uint32_t tc, const koptds* tds);
typedef int32_t (*koidfn)(koidc* c, void** place, uint32_t tc, const koptds* tds);
typedef int32_t (*koipfn)(koipc* c, void** place, const void* src, uint32_t tc, const koptds* tds);

extern const koicfn koicsca[KOI_SLOTS];
extern const koidfn koidsca[KOI_SLOTS];
extern const koipfn koicpca[KOI_SLOTS];

// The process's pickler traversal tables: construct and destruct callbacks
// by pickler type code, for the attributes of an object.
typedef struct koipg {
  kopetcb* koipgcv;
  kopetcb* koipgdv;
} koipg;
void koipgi(kgsmp* ctx);
static inline koipg* koipgp(const kgsmp* ctx) { return (koipg*)ctx->koipga; }

// Constructors, destructors and copiers of the tables.
int32_t koicref(koicc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koicval(koicc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koicvst(koicc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koicraw(koicc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koicvar(koicc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koiclob(koicc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koiccol(koicc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koicadt(koicc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koicupt(koicc* c, void** place, uint32_t code, const koptds* tds);
int32_t koidmem(koidc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koidref(koidc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koidvar(koidc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koidlob(koidc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koidcol(koidc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koidptr(koidc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koidadt(koidc* c, void** place, uint32_t tc, const koptds* tds);
int32_t koidupt(koidc* c, void** place, uint32_t code, const koptds* tds);
int32_t koipref(koipc* c, void** place, const void* src, uint32_t tc, const koptds* tds);
int32_t koipcol(koipc* c, void** place, const void* src, uint32_t tc, const koptds* tds);
int32_t koipadt(koipc* c, void** place, const void* src, uint32_t tc, const koptds* tds);
int32_t koipupt(koipc* c, void** place, const void* src, uint32_t code, const koptds* tds);

// The object heap's callbacks (kohcb).
void* koiocon(kgsmp* ctx, uint16_t tc, uint8_t con, uint16_t dur, const void* tds, const void* fdo, const void* lds,
              size_t size, void** place, const char* comment, int32_t construct, void* loadspec, void* alloc,
              void* actx);
int32_t koiocop(kgsmp* ctx, uint16_t tc, uint8_t con, uint16_t dur, const void* tds, const void* fdo,
                const void* lds, const void* src, void** place);
int32_t koiodes(kgsmp* ctx, uint16_t tc, const void* tds, const void* fdo, void* lds, void* instance, int32_t free);
// Installs them in the object heap's user part.
void koiugi(kgsmp* ctx);

// A new instance. Its kind is the cache's pending type code, or 251 with
// KOIONEW_COLLECTION, 108 when a type is given, else 1. A value (any kind
// but 108, the value flag, no type REF, or a duration of 6 or less) is a
// stand-alone instance with its null structure given out; an object is
// made by the cache under the caller's REF or one the data manager makes
// for the table REF (without a usable table REF, under none). In system
// mode the table's id comes from the table REF record rather than a pinned
// table object, and an object of a predefined type (type descriptor, type
// body, attribute, method) is left unconstructed by the cache and gets its
// REF records and arrays from koioini unless KOIONEW_NOCONSTRUCT is given.
// A missing connection, or an object or collection of no type and no
// size, is internal error 19200.
#define KOIONEW_NOCONSTRUCT 0x1
#define KOIONEW_COLLECTION 0x4
#define KOIONEW_IMAGE 0x8
#define KOIONEW_DFLAGS 0x6000
void* koionew(kgsmp* ctx, uint8_t con, const kopfdo* fdo, const korfc* tref, const koptds* tds, const koptds* ntds,
              const koplds* olds, const koplds* nlds, size_t size, const korfc* tabref, uint16_t dur, uint16_t pindur,
              const char* comment, int32_t value, korfc* ref, void** nullout, uint32_t flags);
// Pins an object by name in the connection: namespace, schema (at most
// 30 bytes; an empty one matches any), name (at most 30 bytes) and the
// type's REF or none. Longer names are refused with 19200.
void* koiopnm(kgsmp* ctx, uint8_t con, uint16_t nsp, const char* schema, uint32_t schemalen, const char* name,
              uint32_t namelen, const korfc* tref, uint32_t pinopt, uint16_t alloc, uint16_t pin);
// Pins many objects by name at once (kocapm): schemas and names of at
// most 30 bytes each, else 19200 before anything is allocated.
void koioapm(kgsmp* ctx, uint8_t con, uint16_t nsp, const char* const* schemas, const uint32_t* schemalens,
             const char* const* names, const uint32_t* namelens, const korfc* tref, uint32_t count, uint32_t pinopt,
             uint16_t alloc, uint16_t pin, uint32_t gto, void** result);

// Gives a new instance of a predefined type (1 type descriptor, 2 type
// body, 3 attribute, 5 method) its REF records and empty REF arrays in the
// duration; other types are left as they are.
#define KOIO_OIDLEN 16
#define KOIO_TYPE_TTD 1
#define KOIO_TYPE_TTB 2
#define KOIO_TYPE_TAD 3
#define KOIO_TYPE_TMD 5
void koioini(kgsmp* ctx, const korfc* tref, uint16_t dur, void* instance);

// A property of an instance into *result as a 32-bit number (its size, 4,
// into *size). Lifetimes: 1 persistent, 2 transient, 3 value.
#define KOIOGPR_PERSISTENT 1
#define KOIOGPR_TRANSIENT 2
#define KOIOGPR_VALUE 3
#define KOIOGPR_LIFETIME 1
#define KOIOGPR_SCHEMA 2
#define KOIOGPR_TABLE 3
#define KOIOGPR_PINDUR 4
#define KOIOGPR_ALLOCDUR 5
#define KOIOGPR_LOCK 6
#define KOIOGPR_MARK 7
#define KOIOGPR_PKREF 8
void koiogpr(kgsmp* ctx, void* instance, uint32_t prop, void* result, uint32_t* size);

// Frees an instance. A cached object is unpinned once and purged when no
// pin is left or the call forces it (flag 1); a persistent object marked
// new, updated or deleted without force, or one still pinned after the
// unpin, is 21606. Flag 2 releases the dependent storage first.
#define KOIOFRE_FORCE 0x1
#define KOIOFRE_DEPENDENTS 0x2
void koiofre(kgsmp* ctx, void* instance, const char* comment, uint32_t flags);
// Deletes an instance: a cached object is marked deleted, anything else
// freed.
void koiopdl(kgsmp* ctx, void* instance);
// A cached object's exists, locked, marked (new, updated or deleted) and
// loaded-in-this-transaction flags; for other instances 1, 0, 0, 0.
int32_t koiogex(kgsmp* ctx, const void* instance);
int32_t koioglk(kgsmp* ctx, const void* instance);
int32_t koiogdr(kgsmp* ctx, const void* instance);
int32_t koiogld(kgsmp* ctx, const void* instance);

// The attribute iterator: walks an object's leaf attributes in the order
// of its pickle description, counting each attribute's value position
// (from 1) and its null-structure position (the top object is 1 and every
// embedded object takes one position of its own before its attributes).
// Each call stores its outcome in the caller's error place (0 or the
// error) and returns it.
enum {
  KOI_I_NOTOBJECT = 19201,  // the description does not start with an object
  KOI_I_ITEREND = 19102,    // the iterator is past the last attribute
  KOI_E_NOTLOB = 22279,     // a locator the attribute cannot take
};
typedef struct koioit {
  kgsmp* ctx_koioit;
  uint32_t env_koioit;           // the caller's environment word, kept as given
  uint8_t con_koioit;            // connection of the values it assigns
  uint16_t dur_koioit;           // and their duration
  const koptds* tds_koioit;      // the object's pickle description
  const koptds* ntds_koioit;     // its null description
  const kopfdo* fdo_koioit;      // none: the local one
  const koplds* lds_koioit;      // layouts; none: made for each access
  const koplds* nlds_koioit;
  void* inst_koioit;
  void* null_koioit;             // the null structure, or none
  const uint8_t* cur_koioit;     // the current attribute's opcode
  uint32_t pos_koioit;           // its value position; 0 past the end
  uint32_t npos_koioit;          // its null-structure position
} koioit;
int32_t koioiin(kgsmp* ctx, uint32_t envword, int32_t* err, uint8_t con, uint16_t dur, const koptds* tds,
                const koptds* ntds, const kopfdo* fdo, const koplds* lds, const koplds* nlds, void* inst,
                void* nulls, koioit* it);
int32_t koioinx(koioit* it, int32_t* err);
// The current attribute: the address of its value in the instance, of its
// indicator in the null structure (none without one), its kind (the
// pickler's type code), the user-type code of a user-defined one, the
// declared length of a CHAR, VARCHAR2 or RAW, and its null-structure
// position. At the end every place is cleared and the error is 19102.
int32_t koioigt(koioit* it, int32_t* err, void** value, int16_t** ind, uint32_t* kind, uint32_t* tc,
                uint32_t* prec, uint32_t* word);
// Assigns the current attribute by its kind: a string (value a kolvstr),
// a REF (a korfc), a LOB locator of a kind the attribute takes (else
// 22279), a raw (length bytes), a collection (a kolcol; the attribute's
// collection is made first when it has none); any other attribute held in
// the instance takes the value's bytes, and one held elsewhere is 21602.
int32_t koioist(koioit* it, int32_t* err, uint32_t len, const void* value);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_INSTANCES_INSTANCES_BY_TYPE_H
