// The conversion routine table, indexed by the routine numbers negotiation
// stores per element type. Row 0 holds ttcerr, the "type not handled"
// answer (3115) of an element type no routine serves, never a null call;
// the table ends with the one null entry negotiation's search stops at.
#include "twotask/conversion/conversion_table.h"

#include "twotask/conversion/byte_moves.h"

extern "C" int32_t ttcerr(struct hstdef *, void *, int32_t, uint8_t, uint8_t, int32_t *) {
  return TTC_ERR_UNSUPPORTED;
}

const ttcrtn gytttc[GYTTTC_COUNT + 1] = {
    ttcerr,   // 0  ttcerr
    ttcclr,   // 1  ttcclr   byte strings
    ttcbur,   // 2  ttcbur   records
    ttcc2u,   // 3  ttcc2u   character text
    ttci2u,   // 4  ttci2u   self-sized integers
    ttca2u,   // 5  ttca2u   pointer presence
    ttcoac,   // 6  ttcoac   full column descriptors
    ttcoa7,   // 7  ttcoa7   version 7 descriptors
    ttcs2c,   // 8  ttcs2c   zero-terminated and fixed-width text
    ttcv2c,   // 9  ttcv2c   2-byte length and bytes
    ttcv2n,   // 10 ttcv2n   number with a length byte
    ttci2n,   // 11 ttci2n   integers as numbers
    ttcd2n,   // 12 ttcd2n   sign and digits as a number
    ttcf2n,   // 13 ttcf2n   floating point as a number
    ttcp2n,   // 14 ttcp2n   packed decimal and display text
    ttcoa6,   // 15 ttcoa6   version 6 descriptors
    ttcl2c,   // 16 ttcl2c   4-byte length and bytes
    ttcosl,   // 17 ttcosl   label bytes
    ttca2c,   // 18 ttca2c   2-byte length and bytes, platform layout
    ttca2p,   // 19 ttca2p   named types and images
    ttcr2i,   // 20 ttcr2i   REFs
    ttcud7,   // 21 ttcud7   describe-select entries
    ttcl2i,   // 22 ttcl2i   LOB and file locators
    ttcrxh7,  // 23 ttcrxh7  the version 7 row header
    ttcov2c,  // 24 ttcov2c  object-layer strings
    ttcod2d,  // 25 ttcod2d  object-layer dates
    ttcrs2c,  // 26 ttcrs2c  result sets (statement handles)
    ttcrd2r,  // 27 ttcrd2r  row-id descriptors
    nullptr,  // end of the table for negotiation's search
};

// Representation codes of a raw transfer: 0 none, 1 portable, 10 byte data,
// 22 signed 16-bit, 23 signed 32-bit, 24 unsigned 16-bit, 25 unsigned
// 32-bit, the last four least significant byte first.
extern "C" const uint8_t gytrep[34] = {
    0,  10, 10, 0,  0,  0,  0,  0,  10, 0,   // 0-9
    0,  0,  10, 0,  0,  0,  0,  0,  0,  0,   // 10-19
    0,  0,  0,  1,  1,  24, 25, 10, 22, 23,  // 20-29
    23, 25, 10, 10,                          // 30-33
};
