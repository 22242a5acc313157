// Varrays of native instances: a plain, contiguous array of instances of
// one element type in one object-heap block, with no paged storage, null
// indicators or holes. The type manager keeps the attribute, method and
// parameter lists of its descriptors in them, and constructed instances
// start with empty ones.
//
// A varray is passed around as the address of its element area. The block
// lays out as the pickler reads varray attributes: a 16-byte prefix whose
// last 4 bytes hold the native element count, then the elements, so that
// elements keep any alignment. An empty varray is the prefix alone.
//
// The element type is named by a REF record to its type descriptor; a REF
// that does not denote a type makes the operations return null and change
// nothing. Callers must use the address an operation returns: resizing may
// move the block.
#ifndef MORVEX_OBJECTS_DATATYPES_VARRAYS_H
#define MORVEX_OBJECTS_DATATYPES_VARRAYS_H

#include <stdint.h>

#include "kernel/context/generic_context.h"
#include "objects/refs/object_refs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KOLA_E_NULL = 22150,       // a null varray (kolalloc: a null or non-empty one)
  KOLA_E_ZERO = 22151,       // a non-empty varray resized to 0 elements
  KOLA_E_NOTARGET = 22152,   // assign or append into a null target
  KOLA_E_NOSOURCE = 22153,   // assign or append from a null source
};

// The prefix in front of the element area.
#define KOLA_PREFIX 16u

// A new empty varray in duration 10 into *varray.
void kolaini(kgsmp* ctx, void** varray);
// The element count.
uint32_t kolasiz(kgsmp* ctx, const void* varray);
// Resizes to count elements, the element size taken from the type (kolarsz)
// or given (kolarst); dropped elements have their values freed, new ones
// are initialised by kolaeini.
void* kolarsz(kgsmp* ctx, korfc* type, uint32_t count, void* varray);
void* kolarst(kgsmp* ctx, korfc* type, uint32_t count, void* varray, uint32_t elemsize);
// Gives an empty varray its first count elements.
void* kolalloc(kgsmp* ctx, korfc* type, uint32_t count, void* varray);
// Deletes every element; the new address goes to *varray.
void koladel(kgsmp* ctx, korfc* type, void** varray);
// Makes target a copy of source.
void* kolasg(kgsmp* ctx, korfc* type, const void* source, void* target);
// Appends at most limit of source's elements to target.
void* kolapp(kgsmp* ctx, uint32_t limit, korfc* type, const void* source, void* target);
// Initialises the elements of block from its current count up to count.
void kolaeini(kgsmp* ctx, korfc* type, uint32_t elemsize, uint32_t count, void* block);
// Frees one out-of-line value (the value walk's callback).
void kolafrc(void* ctx, void* value);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_DATATYPES_VARRAYS_H
