// Bind calls of the user program interface: where a statement's
// placeholder values live in the caller's memory, by placeholder number,
// name or position, by value, by reference or piecewise; the bulk binds
// through a record callback; object types and character sets of a bind;
// the names of a statement's bind variables; and the piece calls that
// move a piecewise value during an execute or fetch.
//
// From protocol level 4 a bind sends nothing: it stores the caller's
// description in the bind record the deferred parse made, and the
// description travels with the next execute. Below that level each call
// hands over to its immediate variant (v6_binds.h), which sends it at once.
//
// Every call takes the host context first (null: the process's default
// host context), checks the connection (3114, 1012, 1041) and holds the
// connection guard (24302), and returns 0 or an error number, which it
// also stores in the host's status record. An address of -1 means none;
// a name or format length of -1 means the text ends at its NUL.
#ifndef MORVEX_TWOTASK_HOST_BIND_CALLS_H
#define MORVEX_TWOTASK_HOST_BIND_CALLS_H

#include <stdint.h>

#include "morvex/upi_binds.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors of the bind and piece calls.
enum {
  UPIB_E_NAMEPOS = 1006,    // a bind-variable position out of range (upigbv)
  UPIB_E_NOBIND = 1036,     // no placeholder of that number, name or position
  UPIB_E_MODE = 1084,       // a mode other than 0 (piecewise) or 1
  UPIB_E_PIECETYPE = 24304, // a piecewise bind of a type other than 1, 5, 8, 24
  UPIB_E_NOPIECE = 24305,   // no piece is being asked for
  UPIB_E_EMPTYPIECE = 24306,// an empty piece that is not the last
  UPIB_E_PIECELONG = 24307, // the pieces would pass the length given at bind time
};

// Modes of upibpps and upibrps.
enum {
  UPIB_MODE_PIECEWISE = 0,
  UPIB_MODE_NORMAL = 1,
};

// The argument conventions of binds and defines (upisan, without a state)
// under the connection guard; from protocol level 4 only, else nothing
// changes and the answer is 0.
int32_t upiscrub(hstdef *hst, void **value, int32_t *length, void *cal, int32_t *type,
                 void **ind, void **aln, void **rcp, const char **format, int32_t *formatl);

// By placeholder number: a null value (upibnl), a value copied at bind
// time (upibnn), a value read at execute with an indicator (upibrn). The
// format type is taken and not used.
int32_t upibnl(hstdef *hst, int32_t cursor, int32_t number);
int32_t upibnn(hstdef *hst, int32_t cursor, int32_t number, void *value, int32_t length,
               int32_t type, const char *format, int32_t formatl, int32_t formattype);
int32_t upibrn(hstdef *hst, int32_t cursor, int32_t number, void *value, int32_t length,
               int32_t type, void *ind, const char *format, int32_t formatl, int32_t formattype);

// By name (":A", "a" and "A" are one name; a name in double quotes keeps
// its case): by value, by reference, by reference with arrays.
int32_t upibnv(hstdef *hst, int32_t cursor, const char *name, int32_t namel, void *value,
               int32_t length, int32_t type, const char *format, int32_t formatl,
               int32_t formattype);
int32_t upibrv(hstdef *hst, int32_t cursor, const char *name, int32_t namel, void *value,
               int32_t length, int32_t type, void *ind, const char *format, int32_t formatl,
               int32_t formattype);
int32_t upibra(hstdef *hst, int32_t cursor, const char *name, int32_t namel, void *value,
               int32_t length, int32_t type, void *ind, void *aln, void *rcp, uint32_t mal,
               uint32_t *cal, const char *format, int32_t formatl, int32_t formattype);

// By position among the placeholders in text order (a repeated name counts
// at each place): by reference, with arrays, with a returned-length
// address in place of the indicator.
int32_t upibrp(hstdef *hst, int32_t cursor, int32_t position, void *value, int32_t length,
               int32_t type, void *ind, const char *format, int32_t formatl, int32_t formattype);
int32_t upibap(hstdef *hst, int32_t cursor, int32_t position, void *value, int32_t length,
               int32_t type, void *ind, void *aln, void *rcp, uint32_t mal, uint32_t *cal,
               const char *format, int32_t formatl);
int32_t upibri(hstdef *hst, int32_t cursor, int32_t position, void *value, int32_t length,
               int32_t type, void *aln, const char *format, int32_t formatl);

// With a mode and the skips between elements, by position or by name
// (protocol level 4 and above, else 24303). Mode 0 binds piecewise: value
// is the caller's context for the piece calls and length the most the
// pieces may add up to.
int32_t upibpps(hstdef *hst, int32_t cursor, uint8_t mode, int32_t position, void *value,
                int32_t length, int32_t type, void *ind, void *aln, void *rcp, int32_t pvs,
                int32_t inds, int32_t lens, int32_t rcs, uint32_t mal, uint32_t *cal,
                const char *format, int32_t formatl);
int32_t upibrps(hstdef *hst, int32_t cursor, uint8_t mode, const char *name, int32_t namel,
                void *value, int32_t length, int32_t type, void *ind, void *aln, void *rcp,
                int32_t pvs, int32_t inds, int32_t lens, int32_t rcs, uint32_t mal,
                uint32_t *cal, const char *format, int32_t formatl, int32_t formattype);

// The first n placeholders in text order, each described by the callback
// (n past the placeholders binds them all). upiab3 and upiab1 take n bind
// descriptor records (upibdr, by value) as variable arguments, upiab1
// without their returned-length addresses; upiab2 takes parallel arrays,
// of which formats, format lengths and indicators may be null.
int32_t upibnc(hstdef *hst, int32_t cursor, int32_t n, upibitf fill, void *state);
int32_t upiab3(hstdef *hst, int32_t cursor, int32_t n, ...);
int32_t upiab1(hstdef *hst, int32_t cursor, int32_t n, ...);
int32_t upiab2(hstdef *hst, int32_t cursor, int32_t n, void **values, const char **formats,
               const int32_t *lengths, const uint16_t *formatls, const uint16_t *types,
               void **inds);

// The object type and the character set of bind record recno (counting
// every placeholder in text order).
int32_t upibadt(hstdef *hst, int32_t cursor, int32_t recno, void *tdo, void **objects,
                uint32_t *sizes, void **inds, uint32_t *indsizes);
int32_t upibnchr(hstdef *hst, int32_t cursor, int32_t recno, uint16_t csid, uint8_t csfrm,
                 uint32_t maxchars, int32_t chars);

// The names of the statement's bind variables. upigbv: the one at position
// (each repeated name counted once); the names are blank-filled to their
// buffers; only an indicator's name, which the client does not know, is
// asked of the server. upigb1 and upigb2: all of them into descriptor
// records or parallel arrays (*count negated when they are more than the
// array). upigbp: n from the record at position first, counting every
// placeholder.
int32_t upigbv(hstdef *hst, int32_t cursor, int32_t position, char *name, int32_t namesz,
               uint16_t *namel, char *ind, int32_t indsz, uint16_t *indl, uint8_t *type);
int32_t upigb1(hstdef *hst, int32_t cursor, int32_t size, int32_t *count, upibdr *records);
int32_t upigb2(hstdef *hst, int32_t cursor, int32_t size, int32_t *count, char **names,
               const uint16_t *namesz, uint16_t *namel, char **inds, const uint16_t *indsz,
               uint16_t *indl, uint8_t *types);
int32_t upigbp(hstdef *hst, int32_t cursor, int32_t first, int32_t n, int32_t *count,
               upibdr *records);

// The piece an execute or fetch stopped for (piece_info.cpp): its code,
// the context the caller gave at bind or define time, its iteration and
// array index (24305 when none is wanted). upispi gives the next piece:
// 24307 past the length given at bind or define time, 24306 for an empty
// piece that is not the last.
int32_t upigpi(hstdef *hst, int32_t cursor, uint8_t *piece, void **context,
               uint32_t *iteration, uint32_t *index);
int32_t upispi(hstdef *hst, int32_t cursor, uint8_t piece, void *buffer, uint32_t *length);

#ifdef __cplusplus
}

// The frame the bind and piece calls share: the host (the default one for
// null), the logon checks and the guard; then body(host), whose answer is
// returned (a body stores its own answers, so that a server's error text
// stays with its number). Nothing here has a destructor, so an error
// raised through the kernel error area may unwind it.
int32_t upibenter(hstdef **hst, int *taken);
void upibleave(hstdef *hst, int taken);

template <typename Body>
int32_t upibguarded(hstdef *hst, Body body) {
  int taken = 0;
  const int32_t e = upibenter(&hst, &taken);
  if (e != 0) return e;
  const int32_t r = body(hst);
  upibleave(hst, taken);
  return r;
}
#endif

#endif  // MORVEX_TWOTASK_HOST_BIND_CALLS_H
