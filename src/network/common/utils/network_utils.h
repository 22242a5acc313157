// Small services the network layers share: 16-byte unique identifiers and
// 8-byte connection identifiers, a small pseudo-random generator (address
// selection, identifier generation), the centisecond clock and the
// process's identity. Nothing secret rests on the identifiers or the
// generator: they only need to differ.
//
// Functions that touch the operating system take an operating-system error
// record first and clear it before anything else; on failure they leave a
// code and the system's error number in it.
//
// The generator, the last identifier issued and the registry of shared
// objects (shared_objects.h) are process-wide and meant for one thread of
// control at a time; none of these services locks.
#ifndef MORVEX_NETWORK_COMMON_NETWORK_UTILS_H
#define MORVEX_NETWORK_COMMON_NETWORK_UTILS_H

#include <stddef.h>
#include <stdint.h>

#include "core/os/os_services.h"
#include "network/common/context/global_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// A unique identifier, 16 bytes:
//   0-1   bits 32..47 of the creation time in microseconds since 1970 (big-endian)
//   2-5   bits 0..31 of that time (big-endian)
//   6-7   a value of the random generator (big-endian)
//   8     0xE0
//   9     high nibble: bits 48..51 of the time; low nibble 0
//   10-13 the host identifier (big-endian)
//   14-15 the low 16 bits of the process id (big-endian)
enum { NLUID_SIZE = 16, NLUID_TEXT_SIZE = 36 /* 35 characters and a NUL */ };
typedef struct nluid_t {
  uint8_t nluidbytes[NLUID_SIZE];
} nluid_t;

// nluifs: the text is not an identifier.
#define NLUI_BADTEXT 0xC0080036u

// The next unique identifier of the process: the first is built from the
// time of day, the generator, the host and the process; each later one is
// the last plus one in the 48-bit time field (carrying into byte 9's high
// nibble). Returns 0.
int32_t nluicrt(nlstdgd *gd, nluid_t *out);
int32_t snlui(nlstdgd *gd, nluid_t *out);
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" with the 16 bytes in order into
// buffer (at least NLUID_TEXT_SIZE bytes).
void nluits(const nluid_t *id, char *buffer);
// The identifier of such a text: 0, or NLUI_BADTEXT when the text is not
// exactly 35 hexadecimal-and-dash characters in that layout.
uint32_t nluifs(const char *text, nluid_t *out);
// Hash and equality of identifiers, usable as the functions of a network
// hash table keyed by identifiers (the lengths are not read).
uint32_t nluihash(const nluid_t *id);
uint32_t nluihkey(const void *id, size_t ignored);
int nluiheql(const void *id1, size_t ignored1, const void *id2, size_t ignored2);

// The connection identifier: the process id (32-bit big-endian) and the
// process-relative centisecond clock (32-bit big-endian). Returns 0.
int32_t nlidg8(nlstdgd *gd, uint8_t out[8]);

// The random generator's state: one per process.
typedef struct nlrngbl {
  uint32_t mult_nlrngbl;   // multiplier
  uint32_t step1_nlrngbl;  // first step value
  uint32_t step2_nlrngbl;  // second step value
  uint32_t cur_nlrngbl;    // current value
  uint32_t init_nlrngbl;   // 1 once set up
} nlrngbl;

// Sets the generator up from a fresh seed. Returns 0.
int32_t nlrnini(void);
// The next 16-bit value (the first one is derived from the seed itself).
// Returns 0.
int32_t nlrngr(nlstdgd *gd, uint16_t *out);
void nlrntrm(void);
// A seed: host identifier ^ process id ^ seconds ^ microseconds with their
// 16-bit halves swapped.
uint32_t snlrn(void);
// The process's generator state, for callers that must restart a known
// sequence (tests of address selection).
nlrngbl *nlrnstate(void);

// Clock and process identity.
enum { SNLTM_CLOCK = 52 };  // the clock cannot be read (errno in the record)
// Centiseconds of the time of day: seconds * 100 + microseconds / 10000,
// wrapping at 32 bits; 0 with SNLTM_CLOCK when the clock cannot be read.
uint32_t snltmgcs(slerc *err);
// Centiseconds since the reading held in *state, which becomes the new
// reading; 0 for a null state.
uint32_t nltmdif(uint32_t *state);
int32_t snlpcgpid(slerc *err, int32_t *pid);
// The real user's name (password database) into buffer, cut to *length
// bytes and not terminated; *length becomes the bytes stored. 0, or -1
// when the user has no entry.
int32_t snlpcgun(slerc *err, void *ignored1, void *ignored2, char *buffer, size_t *length);
// Sleeps for the given microseconds (a signal does not cut it short). With
// elapsed, the process clock is read before and after and the difference
// in microseconds (at centisecond resolution) is stored. 0, or the clock's
// code.
int32_t snlpcsu_sleep_usecs(slerc *err, uint32_t microseconds, uint32_t *elapsed);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_NETWORK_UTILS_H
