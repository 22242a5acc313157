// The type setting: how an attribute's, a parameter's, a result's or a
// collection element's type is described to the type definition
// operations. Each setter first releases the REF the setting holds (with
// its REF buffer) and clears every field.
#ifndef MORVEX_OBJECTS_TYPEDEF_TYPE_SETTING_H
#define MORVEX_OBJECTS_TYPEDEF_TYPE_SETTING_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

// kottsflg.
#define KOTTS_F_REF 0x1u  // a REF to the type
#define KOTTS_F_PTR 0x2u  // a pointer to the type

typedef struct kotts {
  uint16_t kottstc;   // type code
  korfc* kottsref;    // REF of the type (a user type, or the code's predefined type), or none
  uint16_t kottsvn;   // version of that type
  uint16_t kottsflg;  // KOTTS_F_ flags
  uint32_t kottslen;  // length, or a number's precision
  uint8_t kottsscl;   // scale
  uint32_t kottslim;  // element count limit
  uint8_t kottscsf;   // character-set form; the id below is stored only when it is not zero
  uint16_t kottscsi;  // character-set id
} kotts;

// Frees a REF record of the object heap with its REF buffer; nothing for
// none.
void kotrfree(kgsmp* ctx, korfc* ref);

void kotftyi(kgsmp* ctx, kotts* ts);
void kotssc(kgsmp* ctx, uint16_t code, kotts* ts);
void kotsnum(kgsmp* ctx, uint16_t code, uint8_t precision, uint8_t scale, kotts* ts);
void kotsstr(kgsmp* ctx, uint16_t code, uint32_t length, uint8_t csform, uint16_t csid, kotts* ts);
void kotslob(kgsmp* ctx, uint16_t code, uint8_t csform, uint16_t csid, kotts* ts);
// An embedded object of the type of a cached type descriptor.
void kotsab(kgsmp* ctx, const void* tdo, kotts* ts);
// A type parameterized over another: with keep set, over the type the
// setting already describes (a scalar one becomes its code's
// predefined type); without, over the given type descriptor's type.
void kotspa(kgsmp* ctx, const void* tdo, uint32_t keep, uint16_t code, uint32_t limit, kotts* ts);

// Public method flags (the type calls' JQV_TYPEMETHOD_ values) to the bits
// of a method descriptor, or-ed into its flags.
void kotmmsflg(uint32_t flags, void* mdo);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_TYPEDEF_TYPE_SETTING_H
