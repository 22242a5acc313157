// Type definition on the client: a definition session opened by kotbeg
// makes type descriptors (kotcty), gives them attributes (kotaat), methods
// (kotame) with parameters (kotapa) or a collection element (kotadom), and
// kotend completes every type of the session: its value and null-structure
// TDSs, its layouts and the check that every type it refers to exists.
//
// New descriptors are object instances of the system types (KOTTD, KOTTB,
// KOTAD, KOTMD) made in the connection's system tables, allocated in the
// session duration and pinned in the transaction duration (results and
// parameters in the call duration) while they are being defined. A type
// made transient has its descriptors in no table.
//
// Every operation raises its errors through the kernel error area.
#ifndef MORVEX_OBJECTS_TYPEDEF_TYPE_DEFINITION_H
#define MORVEX_OBJECTS_TYPEDEF_TYPE_DEFINITION_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/typedef/type_setting.h"
#include "objects/types/type_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KOTD_I_NOENTRY = 19408,     // internal: kotaty finds no name/OID entry for the new type
  KOTD_I_CONNECTION = 19410,  // internal: another connection than the session's
  KOTD_E_NOMETHOD = 22305,    // kotapa for a method the type does not have (the method's name)
  KOTD_E_LOCKED = 22307,      // a change to a locked type
  KOTD_E_NAMEUSED = 22309,    // an attribute, method or parameter name already in use (the name)
  KOTD_E_METHODS = 22314,     // the new definition's methods do not match the old ones
  KOTD_E_MISMATCH = 22319,    // the new definition does not match the old type
};

// kotcty options.
#define KOTCTY_TRANSIENT 0x1

// kotapa modes.
#define KOTAPA_IN 0
#define KOTAPA_OUT 1
#define KOTAPA_INOUT 2

// Called by kotend for each completed type with its name/OID entry and its
// pinned type descriptor.
typedef void (*kotendcb)(kgsmp* ctx, kotno* entry, void* tdo);

void kotbeg(kgsmp* ctx, uint8_t connection);
// Creates a type descriptor with its type body, or reopens the one an
// existing type being replaced has (name/OID entry flag 0x1); *tdo
// receives it pinned.
void kotcty(kgsmp* ctx, uint8_t connection, const char* name, uint32_t namelen, const char* schema,
            uint32_t schemalen, uint16_t code, uint32_t options, const char* version, uint32_t versionlen,
            void** tdo);
// A transient type descriptor around a value TDS and a null-structure
// TDS image, each copied after its own length field was checked against
// the TDS limit and the image against the TDS rules.
void kotclty2(kgsmp* ctx, uint8_t connection, const uint8_t* tds, const uint8_t* ntds, uint16_t code, void** tdo);
// Adds an attribute; *ado (when asked) receives it pinned.
void kotaat(kgsmp* ctx, void* tdo, const char* name, uint32_t namelen, const kotts* ts, uint32_t encapsulation,
            void** ado);
// Adds a method (result: a setting, or none for a method without one).
void kotame(kgsmp* ctx, void* tdo, const char* name, uint32_t namelen, uint32_t encapsulation, uint32_t flags,
            const kotts* result, void** mdo);
// Adds a parameter to a method of the type.
void kotapa(kgsmp* ctx, void* tdo, void* mdo, const char* name, uint32_t namelen, const kotts* ts, uint32_t mode,
            uint32_t paramflag, const char* defval, uint32_t deflen, void** ado);
// Makes the type a named collection of the setting's element.
void kotadom(kgsmp* ctx, void* tdo, const kotts* ts);
// Closes the session; with complete set, every type on its name/OID level
// is completed first, in key order.
void kotend(kgsmp* ctx, uint8_t connection, uint32_t complete, kotendcb callback);
// Adds and removes a name/OID entry of the session directly.
void kotpcty(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen, uint8_t flags,
             const uint8_t* oid);
void kotepct(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen);
// Replaces the old type by the new definition of the same name: the
// attributes must match, the old methods must be among the new ones (with
// option 1 exactly), and the new body takes the old methods, their
// references to the old type turned to the new one. With option set the
// name leaves the session's level, else its entry names the new type. The
// old type is then dropped with option 1.
void kotaty(kgsmp* ctx, void* newtdo, void* oldtdo, uint32_t option);
// Drops a type's descriptors from the cache; unless option is set each is
// marked deleted first.
void kotdty(kgsmp* ctx, void* tdo, uint32_t option);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPEDEF_TYPE_DEFINITION_H
