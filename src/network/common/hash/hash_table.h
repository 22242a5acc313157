// Network hash tables: open addressing over a power-of-two slot array with
// caller-supplied hash and equality functions. The parameter tables keep
// their keys here, and the session layer its indexes.
//
// The table stores only pointers: keys and values belong to the caller and
// must outlive their entries. Nothing traces or raises; every failure shows
// as a NULL result. A table belongs to one thread at a time.
#ifndef MORVEX_NETWORK_COMMON_HASH_TABLE_H
#define MORVEX_NETWORK_COMMON_HASH_TABLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Hash of a key; only its low bits pick the home slot.
typedef uint32_t (*nlhthhash)(const void* key, size_t keyl);
// Non-zero when the two keys are equal.
typedef int (*nlhtheq)(const void* key1, size_t key1l, const void* key2,
                       size_t key2l);

typedef struct nlhth nlhth;

// A new table of 128 slots; NULL when memory is short. A NULL function
// takes the default below.
nlhth* nlhthnew(nlhthhash hash, nlhtheq equal);
// Frees the slots and the table, not keys or values; NULL is ignored.
void nlhthfre(nlhth* table);
// Enters or replaces key -> value. Returns value, or NULL for a NULL table
// or key or when the table could not grow (then nothing changed).
void* nlhthput(nlhth* table, const void* key, size_t keyl, void* value);
// The value of key, or NULL.
void* nlhthget(nlhth* table, const void* key, size_t keyl);
// Removes key; returns the removed value or NULL.
void* nlhthdel(nlhth* table, const void* key, size_t keyl);
// The value of the next used slot at or after *cursor (start with 0); the
// cursor moves past it. NULL at the end.
void* nlhthseq(nlhth* table, uint32_t* cursor);
// Number of entries; 0 for NULL.
uint32_t nlhthsize(const nlhth* table);

// Default functions: h = h * 8 + byte over the unsigned bytes (32-bit wrap),
// and byte-wise equality of equal lengths.
uint32_t nlhthskey(const void* key, size_t keyl);
int nlhthteq(const void* key1, size_t key1l, const void* key2, size_t key2l);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_HASH_TABLE_H
