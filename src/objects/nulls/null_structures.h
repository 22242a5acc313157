// Null-indicator structures: the companion of every object instance that
// says, position by position, whether the object and each attribute is
// null. Positions count from 1 (the top object); an embedded object takes
// one position for itself followed by those of its attributes, and how
// many positions an entry spans comes from the type's null description (a
// TDS whose leaves are the 16-bit indicators; koptgnds).
//
// The setters keep the nesting consistent: making an object null marks
// everything inside it null because of its parent, making it not null
// again makes its direct attributes individually null. The converters
// move per-object states between the 2-bit-per-position null bitmaps of
// pickled images and per-object summaries, through the null position
// vector that lists where each object starts and how far it spans.
//
// Each accessor takes a type descriptor (the type's own null description
// and layout, reached through the object cache) or, with none, a null
// description and a format descriptor.
#ifndef MORVEX_OBJECTS_NULLS_NULL_STRUCTURES_H
#define MORVEX_OBJECTS_NULLS_NULL_STRUCTURES_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/pickler/format/format_descriptors.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Indicator values.
#define KON_NOTNULL 0
#define KON_NULL (-1)            // null; for an object: atomically null
#define KON_PARENTNULL (-2)      // null because an enclosing object is null
#define KON_NEVERNULL (-3)       // a value that cannot be null: counts as not null

// Results.
#define KON_DONE 1
#define KON_REFUSED 4
#define KON_CONSISTENT 1
#define KON_INCONSISTENT 2

// Errors.
enum {
  KON_E_NOTCACHED = 21710,  // a type descriptor that is not a cached object
  KON_E_POSITION = 19190,   // a position outside the null description
};

// The transition table, index 4 x (-old) + (-new): 0 unchanged, 1 refused,
// 2 set, 3 set and then for an old -1 make the direct contents -1, 4 set
// and then make all contents -2.
extern const uint8_t konxtable[16];

// The access record of the pickler's object accessors: the connection and
// REF of the object's type.
typedef struct kopoacc {
  uint8_t con_kopoacc;
  const korfp* tref_kopoacc;
} kopoacc;

// Null position vectors: one entry per object (the top object first, then
// each embedded object in description order), ended by {0xFFFF, 1}.
#define KONNP_END 0xFFFF
typedef struct konnpe {
  uint16_t start_konnpe;         // the object's own position
  uint16_t span_konnpe;          // positions it spans, itself included
} konnpe;
typedef struct konnpv {
  konnpe* ent_konnpv;            // the entries
  uint16_t cnt_konnpv;           // entries, the terminating one included
} konnpv;

// Reading and setting indicators.
int32_t kongonu(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, uint16_t pos,
                const void* ns, int16_t* place);
int32_t konsonu(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, uint16_t pos,
                void* ns, int16_t value);
void konino(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, void* ns);
int32_t konano(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, void* ns);
// Makes the top object and the embedded objects at the sorted positions
// not null; every other direct position -1, the insides of every other
// embedded object -2.
int32_t konacno(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo,
                const koplds* lds, void* ns, const uint16_t* list, uint16_t count);
int32_t konpno(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo,
               const koplds* lds, void* ns);
void konvno(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, const void* ns,
            uint8_t* place);
void koncvd(kgsmp* ctx, uint8_t con, const void* tdo, const koptds* nds, const kopfdo* fdo, const void* ns,
            uint16_t pos, uint8_t* place);
int32_t konpvo(kgsmp* ctx, const kopoacc* acc, const koptds* nds, const kopfdo* fdo, const koplds* lds,
               void* ns, uint16_t pos, int16_t value);
int32_t konavo(kgsmp* ctx, const kopoacc* acc, const koptds* nds, const kopfdo* fdo, void* ns, uint16_t pos,
               int16_t value);
void kongnp(kgsmp* ctx, uint8_t con, const void* tdo, uint16_t pos, void* ns, int16_t** place);

// Null position vectors.
uint16_t konsnpv(const koptds* nds);
konnpe* koncnpv(konnpv* vec, const koptds* nds);
uint16_t konpgnds(const konnpv* vec, uint16_t pos);
uint16_t konpxu2s(const konnpv* vec, uint16_t pos);
// The count an iterator that steps over embedded objects has reached when
// it comes to the position (or passes it, for a position inside an
// embedded object): the number of the top-level entry holding it, the top
// object being 1; 0 for a position outside the vector's top object.
uint16_t konpxd2u(const konnpv* vec, uint16_t pos);

// An iterator over the positions of a null position vector's top object,
// in order from position 1 (the object itself).
#define KONNPI_WHOLE 0x1             // step over embedded objects as wholes
typedef struct konnpi {
  const konnpv* vec_konnpi;
  uint32_t flg_konnpi;           // KONNPI_*
  uint16_t pos_konnpi;           // the position handed out last, 0 before the first
  uint16_t cnt_konnpi;           // positions handed out
} konnpi;
void konnpiinit(konnpi* it, const konnpv* vec, uint32_t flags);
// The next position, or 0 once the top object's span is passed.
uint16_t konnpinext(konnpi* it);

// Image null bitmaps (2 bits per position, four to a byte, lowest bits
// first; 0 present) and per-object summaries (2 bits per object entry).
void konisni(const konnpv* vec, uint8_t* summary, const uint8_t* image);
uint16_t koniuni(const konnpv* vec, uint16_t first, uint8_t* image, const uint8_t* summary);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_NULLS_NULL_STRUCTURES_H
