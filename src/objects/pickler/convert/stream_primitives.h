// Resumable transfers over the pickler's run state. A memory handler may
// move only part of what it is asked for; these primitives remember how
// much already moved (nbrw_koper) and, when called again with the same
// arguments, ask only for the rest. Each returns 1 while the handler keeps
// moving less than asked (the caller stores its step and returns status 8)
// and 0 once the whole transfer is done, when the count is back at 0.
//
// Reads are unpickling's: the run state's image is the handler's context.
// Writes are pickling's: the image is the address of the caller's variable
// that holds the handler's context.
#ifndef MORVEX_OBJECTS_PICKLER_STREAM_PRIMITIVES_H
#define MORVEX_OBJECTS_PICKLER_STREAM_PRIMITIVES_H

#include <stdint.h>

#include "objects/pickler/context/pickler_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reads length bytes at stream base + position into buf; when done the
// position advances by the length. Length 0 returns 0 at once.
int32_t kopscread(koper* rs, void* buf, uint32_t length);
// Writes length bytes from src at offset; the position is the caller's.
int32_t kopscwrite(koper* rs, uint32_t offset, const void* src, uint32_t length);
// A big-endian 2-byte or 4-byte word at the position, stored as a native
// 32-bit word (unsigned, unsigned, signed); the position advances by 2 or 4.
// While a call returns 1 the bytes already read wait in *word, so the word
// must live where the repeated call finds it again (the run state).
int32_t kopsc2read(koper* rs, uint32_t* word);
int32_t kopsc4read(koper* rs, uint32_t* word);
int32_t kopscsb4read(koper* rs, int32_t* word);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_OBJECTS_PICKLER_STREAM_PRIMITIVES_H
