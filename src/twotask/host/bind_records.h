// Records the bulk bind and define calls and the bind-name listings share
// with their callers: the item a bulk-bind callback fills, and the bind
// descriptor record in the caller's memory.
//
// Both keep the field order and widths of their 32-bit forms; their
// address fields are pointers here, so they are larger than the 40 and 44
// bytes those forms take (the sizes are asserted below).
#ifndef MORVEX_TWOTASK_HOST_BIND_RECORDS_H
#define MORVEX_TWOTASK_HOST_BIND_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One bind or define of a bulk call, as its callback fills it.
typedef struct upibit {
  void *upibitval;        // value (or define buffer) address
  int32_t upibitlen;      // value length
  uint8_t upibittyp;      // external data type
  void *upibitind;        // indicator address
  void *upibitaln;        // returned-length address
  void *upibitrcp;        // return-code address
  const char *upibitfmt;  // format text
  int32_t upibitfml;      // its length
  uint32_t upibitmal;     // maximum array size
  void *upibitcal;        // current-array-size address
} upibit;

// Fills the next item: (item, the caller's context).
typedef void (*upibitf)(upibit *item, void *context);

// A bind descriptor record of the caller's.
typedef struct upibdr {
  void *upibdrval;        // value address
  const char *upibdrfmt;  // format text address
  int32_t upibdrlen;      // value length
  uint16_t upibdrfml;     // format length
  uint16_t upibdrtyp;     // external data type
  void *upibdrind;        // indicator address
  char *upibdrnam;        // name buffer
  uint16_t upibdrnms;     // its size
  uint16_t upibdrnml;     // name length (out)
  char *upibdrinm;        // indicator-name buffer
  uint16_t upibdrins;     // its size
  uint16_t upibdrinl;     // indicator-name length (out)
  void *upibdraln;        // returned-length address
  void *upibdrrcp;        // return-code address
} upibdr;

#ifdef __cplusplus
}

static_assert(sizeof(upibit) == 64 && sizeof(upibdr) == 80,
              "the records keep their field order with pointer-wide addresses");
#endif

#endif  // MORVEX_TWOTASK_HOST_BIND_RECORDS_H
