// The type manager's per-session state: the user version table and the
// name/OID stack used while types are being defined, both kept as ordered
// trees keyed by "schema$name".
#ifndef MORVEX_OBJECTS_TYPES_TYPE_MANAGER_H
#define MORVEX_OBJECTS_TYPES_TYPE_MANAGER_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/datatypes/datatypes.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KOT_E_EMPTYSTACK = 19409,   // internal: the name/OID stack used while empty
  KOT_E_DUPKEY = 19411,       // internal: a key inserted twice into one tree
  KOT_E_NOTYPE = 22303,       // no type of that name (schema, type name)
  KOT_E_VERSION = 22313,      // a type entered with another version text
};

// A tree node: key text, value, both subtrees.
typedef struct kottn {
  kolvstr* kottnkey;
  void* kottnval;
  struct kottn* kottnlft;
  struct kottn* kottnrgt;
} kottn;

// A name/OID entry.
#define KOTNO_REPLACE 0x1     // an existing type is being replaced
#define KOTNO_TRANSIENT 0x2   // the name stands for a transient type
typedef struct kotno {
  uint8_t kotnooid[KOIDF_SIZE];
  uint8_t kotnoflg;
} kotno;

// A version record: the user's version name and the internal version.
typedef struct kotvr {
  kolvstr* kotvrnam;
  uint16_t kotvrivn;
} kotvr;

// The session record.
#define KOTUG_DEFINING 0x1    // a type definition is in progress
#define KOTUG_PREREFS 0x2     // the predefined REFs are initialised
#define KOTUG_PREREFS_COUNT 5
#define KOTUG_REFBUF 52
#define KOTNO_GROW 8          // roots the stack grows by
typedef struct kotugref {
  korfc kotugrc;                   // the REF record
  uint8_t kotugrb[KOTUG_REFBUF];   // its own REF buffer
} kotugref;
typedef struct kotug {
  uint8_t kotugcon;          // connection of the type definition in progress
  uint16_t kotugflg;         // KOTUG_ flags
  kottn* kotugvrt;           // root of the user version table
  kottn** kotugnos;          // the name/OID stack: one tree root a level
  uint16_t kotugcap;         // stack capacity
  uint16_t kotugdep;         // stack depth
  kotugref kotugttr;         // REF of the type table
  kotugref kotugpre[KOTUG_PREREFS_COUNT];  // KOTTD, KOTTB, KOTAD, KOTMD, REF array
} kotug;

// The key buffer of kottsnm: schema, "$", name and a zero byte. Names that
// would not fit are refused.
#define KOTKEY_SIZE 64
#define KOTKEY_NAMEMAX 30

// Initialisation of the SGA, PGA and UGA parts; kotvini makes the session
// record only when the session has none.
void kotsgi(kgsmp* ctx);
void kotpgi(kgsmp* ctx);
void kotugi(kgsmp* ctx);
void kotvini(kgsmp* ctx);
kotug* kotugp(kgsmp* ctx);

// REFs of the predefined types. kotrini makes rec the REF of predefined
// type index in the type table of the connection (the first connection's
// table serves the whole session); kotugri fills the session's five
// predefined REFs once.
void kotrini(kgsmp* ctx, uint8_t connection, korfc* rec, uint16_t index);
void kotugri(kgsmp* ctx, kotug* ug);

// 1 when the REF denotes a type descriptor: a reserved OID, or an object
// whose type is KOTTD; 0 for a null or primary-key REF.
int kottyref(kgsmp* ctx, korfc* ref);

// Marks with KORFC_PART the REFs that belong to a descriptor: kind 1 (type
// descriptor) its type-body REF, kind 2 (type body) its attribute and method
// REFs and the further REF when its count word is 1, kind 5 (method) its
// parameter REFs and, unless it has no result, its result REF; other kinds
// nothing.
#define KORFC_PART 0x10
#define KOTSPART_TD 1
#define KOTSPART_TB 2
#define KOTSPART_MD 5
void kotspart(kgsmp* ctx, void* descriptor, uint32_t kind);

// Trees.
void kottsnm(kgsmp* ctx, uint8_t connection, const char* schema, uint32_t schemalen, const char* name,
             uint32_t namelen, char* key, uint32_t* keylen);
void kottins(kgsmp* ctx, kottn** root, const char* key, uint32_t keylen, void* value);
kottn* kottsel(kgsmp* ctx, kottn* root, const char* key, uint32_t keylen);
void kottdel(kgsmp* ctx, kottn** root, const char* key, uint32_t keylen);
void kottdtree(kgsmp* ctx, kottn** root);

// The name/OID stack.
typedef void (*kotnovisit)(kgsmp* ctx, uint8_t connection, kotno* entry, void* arg, void* userfn);
void kotnopsh(kgsmp* ctx);
void kotnopop(kgsmp* ctx);
void kotnoproc(kgsmp* ctx, kotnovisit visit, uint8_t connection, void* arg, void* userfn);
kotno* kotnosel(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen);
void kotnoins(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen,
              uint8_t flags, const uint8_t* oid);
void kotnodel(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen);

// The version table.
void kotvins(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen,
             const char* version, uint32_t versionlen);
kotvr* kotvsel(kgsmp* ctx, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPES_TYPE_MANAGER_H
