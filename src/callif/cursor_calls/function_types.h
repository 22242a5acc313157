// The statement function types that the call interfaces report: the
// status record carries the server's statement type, and a program sees
// the function type this table gives for it (the cursor data area's `ft`,
// the statement's SQL function code of the handle interface).
#ifndef MORVEX_CALLIF_CURSOR_CALLS_FUNCTION_TYPES_H
#define MORVEX_CALLIF_CURSOR_CALLS_FUNCTION_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Entries of the table: statement types 0 to 56.
#define JQVFTP_SIZE 57

// The function type of each statement type, in the order of the types.
extern const uint8_t jqvftp[JQVFTP_SIZE];

// The function type of a statement type: the table's entry for 0 to 56,
// the type itself above.
uint16_t jqvgft_getFcnType(uint16_t code);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_CURSOR_CALLS_FUNCTION_TYPES_H
