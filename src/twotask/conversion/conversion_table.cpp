// The conversion routine table. Only routine 0 exists so far: every row
// holds a routine that refuses its value with 3115, so a negotiation or a
// marshaller that reaches a row whose routine is not built yet gets the
// ordinary "type not handled" answer instead of a null call. The routines
// replace these rows as they are written.
#include "twotask/conversion/conversion_table.h"

extern "C" int32_t ttcerr(struct hstdef *, void *, int32_t, uint8_t, uint8_t, int32_t *) {
  return TTC_ERR_UNSUPPORTED;
}

const ttcrtn gytttc[GYTTTC_COUNT + 1] = {
    ttcerr,  // 0  ttcerr
    ttcerr,  // 1  ttcclr   byte strings
    ttcerr,  // 2  ttcbur   records
    ttcerr,  // 3  ttcc2u   character text
    ttcerr,  // 4  ttci2u   self-sized integers
    ttcerr,  // 5  ttca2u   pointer presence
    ttcerr,  // 6  ttcoac
    ttcerr,  // 7  ttcoa7
    ttcerr,  // 8  ttcs2c
    ttcerr,  // 9  ttcv2c
    ttcerr,  // 10 ttcv2n
    ttcerr,  // 11 ttci2n
    ttcerr,  // 12 ttcd2n
    ttcerr,  // 13 ttcf2n
    ttcerr,  // 14 ttcp2n
    ttcerr,  // 15 ttcoa6
    ttcerr,  // 16 ttcl2c
    ttcerr,  // 17 ttcosl
    ttcerr,  // 18 ttca2c
    ttcerr,  // 19 ttca2p
    ttcerr,  // 20 ttcr2i
    ttcerr,  // 21 ttcud7
    ttcerr,  // 22 ttcl2i
    ttcerr,  // 23 ttcrxh7
    ttcerr,  // 24 ttcov2c
    ttcerr,  // 25 ttcod2d
    ttcerr,  // 26 ttcrs2c
    ttcerr,  // 27 ttcrd2r
    nullptr, // end of the table for negotiation's search
};
