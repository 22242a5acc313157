// Describe calls of the user program interface: what a statement produces,
// item by item or through a callback. For now this holds the display
// length rule and the record a describe callback receives, which the
// immediate describe of the older protocol levels already uses.
#ifndef MORVEX_TWOTASK_HOST_DESCRIBE_CALLS_H
#define MORVEX_TWOTASK_HOST_DESCRIBE_CALLS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What a describe callback gets for one select-list item. The fields keep
// their order and widths; the name is a pointer (8 bytes here, so the
// record is 24 bytes rather than 16) into a buffer that is valid only
// during the callback.
typedef struct upidcr {
  uint16_t upidcrsiz;   // maximum size, at most 65534
  uint16_t upidcrdsz;   // display size (upigdl of that size)
  uint8_t upidcrtyp;    // external data type
  uint8_t upidcrnul;    // null allowed
  uint16_t upidcrpre;   // precision (type 2 only, else 0)
  int16_t upidcrscl;    // scale (type 2 only, else 0)
  uint16_t upidcrnml;   // name length
  const char *upidcrnam;  // the name
} upidcr;

// The describe callback: (position from 1, the item, the caller's context).
typedef void (*upidcf)(int32_t position, const upidcr *item, void *context);

// The largest size a describe reports.
#define UPIDCR_MAXSIZE 65534u

// The display length of an item of an external type and length: 40 for
// numbers (2, 14), 18 for row ids (11), 75 for dates (12, 13), twice the
// length for raw (23; 255 from a length of 128 on), 255 for type 106, the
// length itself otherwise.
uint32_t upigdl(uint32_t type, uint32_t length);

#ifdef __cplusplus
}

static_assert(offsetof(upidcr, upidcrnml) == 10, "the fixed fields keep their offsets");
#endif

#endif  // MORVEX_TWOTASK_HOST_DESCRIBE_CALLS_H
