// Records a program hands to the bulk bind and define calls and to the
// bind-name listings of the user program interface: the item a bulk-bind
// callback fills, and the bind descriptor record in the caller's memory.
//
// Both keep the field order and widths of their 32-bit forms (40 and 44
// bytes there); their address fields are pointers here, so they take 64
// and 80 bytes. Callers step through arrays of them with sizeof.
#ifndef MORVEX_UPI_BINDS_H
#define MORVEX_UPI_BINDS_H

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
  uint16_t upibdrtyp;     // external data type (the low byte is bound)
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

// Piece codes of a piecewise bind or define: what upigpi reports and
// upispi takes.
enum {
  UPI_PIECE_ONE = 0,    // the whole value at once
  UPI_PIECE_FIRST = 1,
  UPI_PIECE_NEXT = 2,
  UPI_PIECE_LAST = 3,
};

#ifdef __cplusplus
}

static_assert(sizeof(upibit) == 64 && sizeof(upibdr) == 80,
              "the records keep their field order with pointer-wide addresses");
static_assert(offsetof(upibdr, upibdrnam) == 32 && offsetof(upibdr, upibdrinm) == 48,
              "the name fields keep their order");
#endif

#endif  // MORVEX_UPI_BINDS_H
