// Accessors of the type descriptor records. Each takes the generic context
// first; TDO stands for a pinned type descriptor (kottd), ADO for a pinned
// attribute descriptor (kotad), MDO for a pinned method descriptor (kotmd).
// Descriptors pinned only to be read are unpinned before an accessor
// returns; one an accessor hands back stays pinned for the caller (or the
// end of the call duration). Texts come back as a pointer and a byte
// length; positions are 1-based.
#ifndef MORVEX_OBJECTS_TYPES_TYPE_ACCESSORS_H
#define MORVEX_OBJECTS_TYPES_TYPE_ACCESSORS_H

#include "kernel/context/generic_context.h"
#include "objects/types/type_records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KOTG_I_DEPTH = 19401,      // internal: flattening deeper than 100 levels
  KOTG_E_POSITION = 19402,   // a position out of range
  KOTG_E_PATHREF = 19406,    // an attribute path goes on after a REF attribute
  KOTG_E_PATHSCALAR = 19407, // an attribute path goes on after a scalar attribute
  KOTG_E_NONAME = 22305,     // no attribute, method or parameter of that name
  KOTG_E_NOMAPORDER = 22315, // no map (or order) method
  KOTG_E_NOTCACHED = 21710,  // not a cached object instance
  KOTG_I_PATH = 12345,       // internal: a path through a collection or a predefined number 39
};

// Parameter modes and encapsulations as the type calls report them.
#define JQV_TYPEPARAM_IN 0
#define JQV_TYPEPARAM_OUT 1
#define JQV_TYPEPARAM_INOUT 2
#define JQV_TYPEPARAM_BYREF 3
#define JQV_TYPEENCAP_PRIVATE 0
#define JQV_TYPEENCAP_PUBLIC 1

// The deepest nesting the flattening walks follow.
#define KOTG_MAXDEPTH 100

// Type descriptor.
const uint8_t* kotgtoid(kgsmp* ctx, const void* tdo, uint16_t* version);
const char* kotgtme(kgsmp* ctx, const void* tdo, uint32_t* length);
const char* kotgtsch(kgsmp* ctx, const void* tdo, uint32_t* length);
const char* kotgtvn(kgsmp* ctx, const void* tdo, uint32_t* length);
uint16_t kotgttc(kgsmp* ctx, const void* tdo);
uint16_t kotgtivn(kgsmp* ignored, const void* tdo);
// The TDS of the type's instances, and of its null-indicator structure.
const koptds* kotgttds(kgsmp* ctx, const void* tdo);
const koptds* kotgtntds(kgsmp* ctx, const void* tdo);
uint16_t kotgtaid(kgsmp* ctx, const void* tdo);
uint32_t kotgtna(kgsmp* ctx, const void* tdo);
uint32_t kotgtnm(kgsmp* ctx, const void* tdo);
uint32_t kotgtfna(kgsmp* ctx, const void* tdo);
int32_t kotgttna(kgsmp* ctx, const void* tdo, uint32_t depth, uint32_t* attrs, uint32_t* inds);
uint16_t kotgdttc(kgsmp* ctx, const void* tdo);
uint32_t kotgcne(kgsmp* ctx, const void* tdo);
// Fills *ado (made first as a transient instance of SYS.KOTAD when none is
// given) as an attribute describing the collection's element.
void kotgcel(kgsmp* ctx, const void* tdo, void** ado);
// Pins the element's type: SYS.REF for a REF element, SYS.POINTER for a
// pointer element, else the element's own type. The collection's
// descriptor must be a cached object instance (21710).
void kotgcty(kgsmp* ctx, const void* tdo, void** eltdo);

// Attributes.
int32_t kotgabp(kgsmp* ctx, const void* tdo, uint32_t position, void** ado);
int32_t kotgabn(kgsmp* ctx, const void* tdo, const char* name, uint32_t length, void** ado);
int32_t kotgaps(kgsmp* ctx, const void* tdo, const char* name, uint32_t length, uint32_t* position, void** ado);
void* kotgabfp(kgsmp* ctx, const void* tdo, uint32_t position);
// Resolves a dotted attribute path (count components) through embedded
// object types, and through the types pointer attributes refer to, each
// pointer opening a new level of the null-indicator layout. positions and
// indpos (one entry per level) receive each level's flattened attribute
// and indicator position; tdos (when given) each component's type, pinned;
// flatcount the flattened attribute count of the last attribute's type; ado
// (when given) the last attribute, pinned. With flag set a collection type
// is refused (internal 12345). 0, 22305 for a missing name, 19406 or 19407
// for a path that goes on after a REF or a scalar attribute (component then
// names where), or the error of a flattened count.
int32_t kotgafp(kgsmp* ctx, const void* tdo, const char* const* names, const uint32_t* lengths, uint32_t count,
                uint32_t ignored, uint32_t flag, void** tdos, uint32_t* positions, uint32_t* indpos,
                uint32_t* levels, uint32_t* component, uint32_t* flatcount, void** ado);
const char* kotganm(kgsmp* ctx, const void* ado, uint32_t* length);
uint16_t kotgatc(kgsmp* ctx, const void* ado);
int32_t kotgaty(kgsmp* ctx, const void* ado, void** tdo);
void kotgarf(kgsmp* ctx, const void* ado, korfc* ref);
void kotgaprf(kgsmp* ctx, const void* ado, korfc* ref);
void kotgpa(kgsmp* ctx, const void* ado, void** tdo, uint32_t* isref);
uint32_t kotgane(kgsmp* ctx, const void* ado);
uint8_t kotgnp(kgsmp* ctx, const void* ado);
int8_t kotgns(kgsmp* ctx, const void* ado);
uint32_t kotgsl(kgsmp* ctx, const void* ado);
uint16_t kotgscid(kgsmp* ctx, const void* ado);
uint8_t kotgscform(kgsmp* ctx, const void* ado);
uint32_t kotgpmo(kgsmp* ctx, const void* ado);
const char* kotgpdv(kgsmp* ctx, const void* ado, uint32_t* length);

// Methods and parameters.
int32_t kotgmbp(kgsmp* ctx, const void* tdo, uint32_t position, void** mdo);
int32_t kotgmbn(kgsmp* ctx, const void* tdo, const char* name, uint32_t length, void** mdo);
uint32_t kotgmno(kgsmp* ctx, const void* tdo, const char* name, uint32_t length);
int32_t kotgmmap(kgsmp* ctx, const void* tdo, void** mdo);
int32_t kotgmor(kgsmp* ctx, const void* tdo, void** mdo);
const char* kotgmnm(kgsmp* ctx, const void* mdo, uint32_t* length);
uint32_t kotgmen(kgsmp* ctx, const void* mdo);
uint32_t kotgmfl(kgsmp* ctx, const void* mdo);
uint32_t kotgmnp(kgsmp* ctx, const void* mdo);
int32_t kotgrbp(kgsmp* ctx, const void* mdo, uint32_t ignored, void** ado);
int32_t kotgpbp(kgsmp* ctx, const void* mdo, uint32_t position, void** ado);
int32_t kotgpbn(kgsmp* ctx, const void* mdo, const char* name, uint32_t length, void** ado);
int32_t kotgpps(kgsmp* ctx, const void* mdo, const char* name, uint32_t length, uint32_t* position, void** ado);

// Types by OID and by name, pinned with the given pin duration; the REF
// output (when given) receives the type's REF. A name on the name/OID stack
// is a type being defined in this session and is found without the store.
void kotgtbt(kgsmp* ctx, uint8_t con, const uint8_t* oid, uint32_t ignored, uint16_t pindur, korfc* ref,
             void** tdo);
void kotgtyp(kgsmp* ctx, uint8_t con, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen,
             uint16_t pindur, korfc* ref, void** tdo);

// The REF of the type with this OID in the connection's type table, built
// into buf (KORFP_BUFFER bytes); *rec describes it.
void kot_type_ref(kgsmp* ctx, uint8_t con, const uint8_t* oid, uint8_t* buf, korfc* rec);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPES_TYPE_ACCESSORS_H
