// Access descriptors of binds and defines: the caller's memory for one
// value described twice, once for the client side of the two-task driver
// (uacdef: flags, type, length, array size) and once for the server
// (oacdef: type, flags, precision, scale, maximum lengths), with the
// common argument conventions of the bind and define calls.
//
// The in-memory access descriptor keeps its 32-bit image, whose address
// fields are 4-byte tokens; the addresses themselves, pointer-wide, are
// filled into the uacmem beside it (cursor_context.h).
#ifndef MORVEX_TWOTASK_DEFERRED_ACCESS_DESCRIPTORS_H
#define MORVEX_TWOTASK_DEFERRED_ACCESS_DESCRIPTORS_H

#include <stdint.h>

#include "twotask/column/cursor_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of a description.
enum {
  UPIACP_BIND_VALUE = 0,   // bind by value
  UPIACP_BIND = 1,         // bind by reference
  UPIACP_DEFINE = 2,
  UPIACP_BIND_PIECE = 3,   // bind for piecewise transfer
  UPIACP_DEFINE_PIECE = 4, // define for piecewise transfer
};

// Errors.
enum {
  UPIACP_E_NOLENGTH = 1009,  // piecewise kind without a length
  UPIACP_E_ARRAY = 1414,     // array length and array count address not given together
  UPIACP_E_PRECISION = 1727, // no precision digits, or a length that does not match it
  UPIACP_E_SCALE = 1728,     // no scale digits
  UPIACP_E_ADDRESS = 1084,   // an address or the format is -1
  UPIACP_E_LENGTH = 2005,    // a negative length, or an array value too long
  UPIACP_E_FORMAT = 2006,    // format missing where required, or not digits "." digits
  UPIACP_E_DEFARRAY = 2038,  // an array with a define kind
  UPIACP_E_VALARRAY = 2039,  // an array bound by value
};

// The address value that stands for "none given" in the calls' arguments.
#define UPI_NONE_ADDRESS ((void *)(intptr_t)-1)

// The argument conventions of binds and defines (state may be null; every
// other slot may be null too): -1 addresses become none, the format and its
// length are settled, and a length of -1 is worked out. 0 or 2005.
int32_t upisan(int32_t *state, void **value, int32_t *length, void *cal, int32_t *type,
               void **ind, void **aln, void **rcp, const char **format, int32_t *formatl);

// Checks the arguments and fills both descriptors, the memory record and
// the descriptor's used size: 0 or an error above.
int32_t upiacp0(int32_t kind, void *value, int32_t length, int32_t type, void *ind, void *aln,
                void *rcp, void *cal, uint32_t mal, const char *format, int32_t formatl,
                oacdef *oac, uacdef *uac, uacmem *mem, uint32_t *size);
// The same after the argument conventions (upisan with the kind as state).
int32_t upiacp(int32_t kind, void *value, int32_t length, int32_t type, void *ind, void *aln,
               void *rcp, void *cal, uint32_t mal, const char *format, int32_t formatl,
               oacdef *oac, uacdef *uac, uacmem *mem, uint32_t *size);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_DEFERRED_ACCESS_DESCRIPTORS_H
