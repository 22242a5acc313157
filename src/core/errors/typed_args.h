// Typed argument lists: the arguments of an error message or of a format
// call as self-describing values. Each value carries a type code; texts and
// byte strings given by address are copied into the list, so a list outlives
// the call that built it. Lists are built from variadic (type code, value)
// pairs ended by type code 0, extended, read, counted and released.
#ifndef MORVEX_CORE_TYPED_ARGS_H
#define MORVEX_CORE_TYPED_ARGS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "core/threads/thread_services.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lxhnd lxhnd;  // language handle (globalization)
typedef struct lxglo lxglo;  // globalization call context

// Type code of an argument.
typedef uint32_t lwsfty;

enum {
  lwsftend = 0,   // end of the list
  lwsftiva = 1,   // int value
  lwsftfva = 2,   // double value
  lwsftub1 = 3,   // pointer to uint8_t
  lwsftub2 = 4,   // pointer to uint16_t
  lwsftub4 = 5,   // pointer to uint32_t
  lwsftsb1 = 6,   // pointer to int8_t
  lwsftsb2 = 7,   // pointer to int16_t
  lwsftsb4 = 8,   // pointer to int32_t
  lwsfteb1 = 9,   // pointer to a 1-byte integer
  lwsfteb2 = 10,  // pointer to a 2-byte integer
  lwsfteb4 = 11,  // pointer to a 4-byte integer
  lwsftuwd = 12,  // pointer to an unsigned word (4 bytes)
  lwsftswd = 13,  // pointer to a signed word (4 bytes)
  lwsftewd = 14,  // pointer to a word (4 bytes)
  lwsftszt = 15,  // pointer to size_t (read and kept at its full width)
  lwsftflt = 16,  // float as stored for lwsftftp
  lwsftftp = 17,  // pointer to float
  lwsftcfp = 18,  // not accepted
  lwsftdbl = 19,  // double as stored for lwsftdbp
  lwsftdbp = 20,  // pointer to double
  lwsftcdp = 21,  // not accepted
  lwsfttxt = 22,  // pointer to one text byte
  lwsftdvo = 23,  // pointer value (void *)
  lwsftcdv = 24,  // not accepted
  lwsfttxp = 25,  // pointer to NUL-terminated text (copied)
  lwsftctp = 26,  // not accepted
  lwsftbfl = 27,  // bytes, pointer to uint32_t length (copied)
  lwsftbbl = 28,  // bytes, pointer to int32_t length (copied)
  lwsftcbl = 29,  // not accepted
  lwsfttxl = 30,  // text, pointer to 4-byte length (copied, cut at NUL)
  lwsfttdp = 31,  // text, pointer to 4-byte character count (converted copy)
  lwsftbtl = 32,  // text, pointer to int32_t length (exact copy, no NUL)
  lwsftbbd = 33,  // as lwsftbtl
  lwsftctd = 34,  // not accepted
  lwsftfup = 35,  // function pointer value
  lwsftsbg = 36,  // pointer to a signed 4-byte value
  lwsftubg = 37,  // pointer to an unsigned 4-byte value
  lwsftunk = 38,  // never accepted; result of a failed step
  lwsftsb8 = 39,  // pointer to int64_t
  lwsftub8 = 40   // pointer to uint64_t
};

// Codes stored in the caller's error word. Callers preset the word to
// LWSFDE_NONE, which no operation stores.
enum {
  LWSFDE_NOMEM = 0,    // memory exhausted
  LWSFDE_INDEX0 = 1,   // argument index 0 given to lwsfdval
  LWSFDE_INSEND = 2,   // the value given to an insert is the end code
  LWSFDE_FULL = 3,     // more than 30 values, or insert into a full list
  LWSFDE_NOEND = 4,    // no end entry within 31 elements when releasing
  LWSFDE_RANGE = 5,    // argument index outside the list
  LWSFDE_NEGLEN = 7,   // negative length for codes 28, 32, 33
  LWSFDE_NOLIST = 8,   // no list given
  LWSFDE_BADPOS = 9,   // insert position below -1
  LWSFDE_BADTYPE = 10, // type code not accepted
  LWSFDE_NONE = 11     // preset by callers: no error
};

// Most values a list holds, and the array size with its end entry.
#define LWSFD_MAXARGS 30
#define LWSFD_MAXELEM 31

// Descriptor environment for every operation that allocates or releases.
typedef struct lwsfdenv {
  sltsctx *ctx_lwsfdenv;  // all memory: slwmmgetmem / slwmmputmem with it
  lxhnd *hnd_lwsfdenv;    // language handle of the texts' character set
  lxglo *glo_lwsfdenv;    // globalization call context
} lwsfdenv;

// A stored value: a number from its first byte, a pointer, or the address
// of the entry's own copy of a text or byte string.
typedef union lwsfdvu {
  uint8_t ub1;
  uint16_t ub2;
  uint32_t ub4;
  uint64_t ub8;
  int8_t sb1;
  int16_t sb2;
  int32_t sb4;
  int64_t sb8;
  size_t szt;
  float flt;
  double dbl;
  void *ptr;
  char *txt;
  void (*fup)(void);
  uint8_t bytes[8];
} lwsfdvu;

// One element of a list's array.
typedef struct lwsfdent {
  lwsfty typ_lwsfdent;     // type code
  lwsfdvu val_lwsfdent;    // value
  uint32_t len_lwsfdent;   // size of the copy; 0 for plain values
} lwsfdent;

// A list.
typedef struct lwsfdsc {
  struct lwsfdsc *next_lwsfdsc;  // chaining; null when built
  struct lwsfdsc *prev_lwsfdsc;  // chaining; null when built
  lwsfdent *ele_lwsfdsc;         // entries, then one lwsftend entry
  sltsmx mx_lwsfdsc;             // reader guard: word 1 while held
} lwsfdsc;

// Builds a list from (type code, value...) pairs ended by code 0.
lwsfdsc *lwsfdlv(lwsfdenv *env, int32_t *err, va_list ap);
// Inserts one pair at pos (0 or 1: first; -1: last; k >= 2: k-th).
lwsfdsc *lwsfdi(lwsfdenv *env, lwsfdsc *list, int32_t pos, int32_t *err, ...);
lwsfdsc *lwsfdiv(lwsfdenv *env, lwsfdsc *list, int32_t pos, int32_t *err,
                 va_list ap);
// Releases every copy, the array and the record: 0, or -17 on failure.
int32_t lwsfdrm(lwsfdenv *env, lwsfdsc *list, int32_t *err);
// Releases one entry's copy; its type code, or lwsftunk (error 10).
lwsfty lwsfder(lwsfdenv *env, lwsfdent *ent, int32_t *err);
// Fills ent from the next value(s) at the cursor *ap and advances it:
// the stored type code, 0 for the end code, lwsftunk on failure.
lwsfty lwsfdsev(lwsfdenv *env, lwsfdent *ent, lwsfty type, int32_t *err,
                va_list *ap);
// Type code of entry index (from 0) with the addresses of its value and
// length; for lwsftfup both are null. lwsftunk with error 5 when out of
// the list.
lwsfty lwsfdg(lwsfdsc *list, uint32_t index, void **valp, uint32_t **lenp,
              int32_t *err);
// Value of entry index (from 1) as a signed 32-bit number.
int32_t lwsfdval(const lwsfdent *ents, uint32_t index, int32_t *err);
// Number of entries before the end entry.
uint32_t lwsfdcnt(const lwsfdsc *list);
// Take / give back the list's reader guard; both return the guard.
sltsmx *lwsfdal(sltsctx *ctx, lwsfdsc *list, void *unused);
sltsmx *lwsfdrl(sltsctx *ctx, lwsfdsc *list, void *unused);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CORE_TYPED_ARGS_H
