// The built-in language data of the library: the boot image used when no
// boot file is accepted, the AMERICAN language, AMERICA territory and
// US7ASCII character-set objects it lists, and the interchange character
// set (id 799) that is never entered in an object table.
#ifndef MORVEX_NLS_NLS_BUILTIN_H
#define MORVEX_NLS_NLS_BUILTIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LXBI_BOOT_SIZE 200u
#define LXBI_LANGUAGE_SIZE 724u
#define LXBI_TERRITORY_SIZE 360u
#define LXBI_CHARSET_SIZE 4288u
#define LXBI_INTERCHANGE_SIZE 4148u

// Packed form of the version 1.1.0.0.0 written into the built-in images.
#define LXBI_VERSION ((1u << 24) | (1u << 20))

// Each image holds the number of bytes its LXBI_*_SIZE gives.
extern const uint8_t* const lxbiboot;  // built-in boot image
extern const uint8_t* const lxbilang;  // AMERICAN
extern const uint8_t* const lxbiterr;  // AMERICA
extern const uint8_t* const lxbichar;  // US7ASCII
extern const uint8_t* const lxdlwkb;   // interchange set, id 799

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_NLS_BUILTIN_H
