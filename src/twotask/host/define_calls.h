// Define calls of the user program interface: where the values of a
// query's select-list items go when rows arrive. From protocol level 4 a
// define never reaches the server by itself: it finds or makes the define
// record of its position in the cursor context and stores the caller's
// description there, which travels with the next execute or fetch, and
// only when it changed. Below level 4 the calls hand over to the immediate
// variants (v6_binds.h).
//
// Every call takes the host context first (null: the default host
// context), checks the connection and holds the connection guard, and
// returns 0 or an error number, which it also stores in the host's status.
#ifndef MORVEX_TWOTASK_HOST_DEFINE_CALLS_H
#define MORVEX_TWOTASK_HOST_DEFINE_CALLS_H

#include <stdint.h>

#include "twotask/host/bind_records.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Modes of upidfps.
enum {
  UPIDF_PIECEWISE = 0,  // the values arrive piece by piece through the program
  UPIDF_NORMAL = 1,     // the caller's buffer receives the values
};

// Errors of the define calls.
enum {
  UPIDF_E_POSITION = 1007,   // a position below 1
  UPIDF_E_MODE = 1084,       // a mode other than 0 or 1 (and a negative skip)
  UPIDF_E_PIECETYPE = 24304, // a piecewise define of a type other than 1, 5, 8, 24
};

// Defines select-list position as the caller's buffer, after the argument
// conventions (upisan); below level 4 kp6dfn. The format type is not used.
int32_t upidfn(hstdef *hst, int32_t cursor, int32_t position, void *buffer, int32_t length,
               int32_t type, void *ind, const char *format, int32_t formatl, void *aln, void *rcp,
               int32_t fmtt);
// Defines position by mode (UPIDF_*) with the skips between elements of the
// buffer, indicators, returned lengths and return codes; 24303 below level 4.
// A piecewise define keeps buffer as the caller's piece context and length as
// the most the pieces may take.
int32_t upidfps(hstdef *hst, int32_t cursor, uint8_t mode, int32_t position, void *buffer,
                int32_t length, int32_t type, void *ind, const char *format, int32_t formatl,
                void *aln, void *rcp, int32_t bufskip, int32_t indskip, int32_t alnskip,
                int32_t rcskip);
// Defines positions 1 to count, each described by the callback into the
// item (cleared once before the first); below level 4 kp6dfc. A failure
// leaves the earlier positions defined and the highest position unchanged.
int32_t upidfc(hstdef *hst, int32_t cursor, int32_t count, upibitf fill, void *state);
// upidfc over count bind descriptor records (upibdr) passed by value.
int32_t upiad1(hstdef *hst, int32_t cursor, int32_t count, ...);
// upidfc over arrays of count elements; formats, format lengths,
// indicators, returned lengths and return codes may be null.
int32_t upiad2(hstdef *hst, int32_t cursor, int32_t count, void *const *buffers,
               const char *const *formats, const int32_t *lengths, const uint16_t *formatls,
               const uint16_t *types, void *const *inds, void *const *alns, void *const *rcps);
// The object type of define record recno (counted through the define list
// in position order), and its character set.
int32_t upidadt(hstdef *hst, int32_t cursor, int32_t recno, void *tdo, void **objects,
                uint32_t *sizes, void **inds, uint32_t *indsizes);
int32_t upidnchr(hstdef *hst, int32_t cursor, int32_t recno, uint16_t csid, uint8_t csfrm,
                 uint32_t maxchars, int32_t chars);
// The byte length of length characters sent in the server's character set
// (the national one for form 2) and received in the client's (csid, or the
// language's, or the national language's for form 2, when csid is 0).
int32_t upigmxln(hstdef *hst, int32_t length, uint16_t csid, uint8_t form, uint32_t *result);

#ifdef __cplusplus
}

// The entry checks the bind, define and describe calls share: logged on
// (1012 connected, 3114 not), then the guard (24302) and the host extension
// (1041). 0 with *taken telling whether the caller releases the guard, or
// the error (stored, except the busy guard's, whose status is the holder's).
int32_t upi_call_enter(hstdef *hst, int *taken);
#endif

#endif  // MORVEX_TWOTASK_HOST_DEFINE_CALLS_H
