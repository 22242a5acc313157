/* What the describe calls of the user program interface hand a program:
 * the record a describe callback receives for one select-list item, and
 * the callback itself.
 *
 * The record keeps its field order and widths; the name is a pointer, 8
 * bytes here, so the record is 24 bytes where the 32-bit form took 16. */
#ifndef MORVEX_UPI_DESCRIBE_H
#define MORVEX_UPI_DESCRIBE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One select-list item. The name lies in the connection's describe buffer
 * and is valid only during the callback. */
typedef struct upidcr {
  uint16_t upidcrsiz;    /* maximum size, at most 65534 */
  uint16_t upidcrdsz;    /* display size (upigdl of that size) */
  uint8_t upidcrtyp;     /* external data type */
  uint8_t upidcrnul;     /* null allowed */
  uint16_t upidcrpre;    /* precision (type 2 only, else 0) */
  int16_t upidcrscl;     /* scale (type 2 only, else 0) */
  uint16_t upidcrnml;    /* name length */
  const char *upidcrnam; /* the name */
} upidcr;

/* The describe callback: (position from 1, the item, the caller's context). */
typedef void (*upidcf)(int32_t position, const upidcr *item, void *context);

/* The largest size a describe reports. */
#define UPIDCR_MAXSIZE 65534u

#ifdef __cplusplus
}

static_assert(offsetof(upidcr, upidcrnml) == 10 && offsetof(upidcr, upidcrnam) == 16 &&
                  sizeof(upidcr) == 24,
              "the fixed fields keep their offsets; the name is pointer-wide");
#endif

#endif /* MORVEX_UPI_DESCRIBE_H */
