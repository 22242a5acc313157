// The conversion routine table of the two-task layer. Every typed value the
// two-task layer puts on the wire or takes off it passes through one of these
// routines; negotiation stores, for each element type, the index of the
// routine chosen, and the marshaller calls the routine at that index.
#ifndef MORVEX_TWOTASK_CONVERSION_TABLE_H
#define MORVEX_TWOTASK_CONVERSION_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct hstdef;  // the connection's host context (two-task layer)

// Modes of a routine.
enum {
  TTC_RECEIVE = 0,
  TTC_SEND = 1,
  TTC_DESCRIBE = 2,
};

// Answers of the routines.
enum {
  TTC_ERR_UNSUPPORTED = 3115,  // element type not handled (describe), or no routine
  TTC_ERR_MODE = 3118,         // unknown mode or state
};

// Routine shape: (host context, value, length, element type, mode,
// length/indicator word or null); 0 or an error number.
typedef int32_t (*ttcrtn)(struct hstdef *hst, void *value, int32_t length, uint8_t type,
                          uint8_t mode, int32_t *lind);

// Number of routines; the table holds one more, null entry that ends
// negotiation's search.
#define GYTTTC_COUNT 28

extern const ttcrtn gytttc[GYTTTC_COUNT + 1];

// Routine 0: handles no element type and answers 3115 in every mode.
int32_t ttcerr(struct hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
               int32_t *lind);
// Routine 1: the length-prefixed byte string (and plain copies).
int32_t ttcclr(struct hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
               int32_t *lind);
// Routine 2: a record field by field.
int32_t ttcbur(struct hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
               int32_t *lind);
// Releases what receiving length bytes of a record type through ttcbur
// allocated through the connection (the arrays of pointer and count pairs,
// in nested records and in the arrays' own records too) and clears each
// pointer and its count. Nothing for a type negotiation sends otherwise.
void ttcburfree(struct hstdef *hst, void *value, int32_t length, uint8_t type);
// Routine 4: self-sized integers.
int32_t ttci2u(struct hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
               int32_t *lind);
// Routine 5: pointer presence.
int32_t ttca2u(struct hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
               int32_t *lind);

// The routines below share the same shape.
#define TTC_ROUTINE(name)                                                                  \
  int32_t name(struct hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode, \
               int32_t *lind)
// Routine 3: character text, converted between character sets in pieces.
TTC_ROUTINE(ttcc2u);
// Routines 8, 9, 16, 17, 18 and 24: host string forms carried as character
// or raw values (zero-terminated, 2- and 4-byte length fields, labels, the
// object layer's strings).
TTC_ROUTINE(ttcs2c);
TTC_ROUTINE(ttcv2c);
TTC_ROUTINE(ttcl2c);
TTC_ROUTINE(ttcosl);
TTC_ROUTINE(ttca2c);
TTC_ROUTINE(ttcov2c);
// Routines 10 to 14: host numeric forms carried as database numbers
// (number with a length byte, integers, sign and digits, floating point,
// packed decimal and display text).
TTC_ROUTINE(ttcv2n);
TTC_ROUTINE(ttci2n);
TTC_ROUTINE(ttcd2n);
TTC_ROUTINE(ttcf2n);
TTC_ROUTINE(ttcp2n);
// Routines 6, 7, 15, 21 and 23: arrays of column descriptors, describe-select
// entries and the row header in the wire record negotiation chose.
TTC_ROUTINE(ttcoac);
// Releases the type objects that receiving bytes of descriptors (an array
// of oacdef) allocated through the connection, and clears their pointers.
void ttcoacfree(hstdef *hst, void *descriptors, uint32_t bytes);
TTC_ROUTINE(ttcoa7);
TTC_ROUTINE(ttcoa6);
TTC_ROUTINE(ttcud7);
TTC_ROUTINE(ttcrxh7);
// Routines 22, 27 and 26: LOB and file locators, row-id descriptors and
// result sets (statement handles of the handle layer).
TTC_ROUTINE(ttcl2i);
TTC_ROUTINE(ttcrd2r);
TTC_ROUTINE(ttcrs2c);
// Routine 25: the object layer's 8-byte dates (element 156), carried as the
// database's 7-byte date.
TTC_ROUTINE(ttcod2d);
// Routines 19 and 20: objects (named types 108 and images 109) and REFs
// (REF records 110 and REF bytes 111); the value is the column's object
// transfer record.
TTC_ROUTINE(ttca2p);
TTC_ROUTINE(ttcr2i);
#undef TTC_ROUTINE
// Releases the image a receive of element 109 handed the record's current
// element (its array and stream), and clears the element's image.
struct kpcoc;
void ttca2pifree(hstdef *hst, struct kpcoc *k);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_CONVERSION_TABLE_H
