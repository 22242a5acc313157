// Describe calls of the user program interface: what a statement produces,
// item by item or through a callback, the arguments of a stored procedure
// and the names of a query's INTO variables; and the display length rule,
// which the immediate describe of the older protocol levels and the
// describe cache use as well.
//
// From protocol level 4 a describe first makes sure the server has the
// cursor's statement: a deferred parse, or changed bind descriptions not yet
// followed by a describe, go first with the deferred execute.
//
// Every call but upigdl takes the host context first (null: the default
// host context), checks the connection and holds the connection guard
// (3114, 1012, 1041, 24302), and returns 0 or an error number, which it
// also stores in the host's status.
#ifndef MORVEX_TWOTASK_HOST_DESCRIBE_CALLS_H
#define MORVEX_TWOTASK_HOST_DESCRIBE_CALLS_H

#include <stddef.h>
#include <stdint.h>

#include "morvex/upi_describe.h"
#include "twotask/host/bind_records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hstdef hstdef;

// The display length of an item of an external type and length: 40 for
// numbers (2, 14), 18 for row ids (11), 75 for dates (12, 13), twice the
// length for raw (23; 255 from a length of 128 on), 255 for type 106, the
// length itself otherwise.
uint32_t upigdl(uint32_t type, uint32_t length);

// One select-list item. *namel is the name buffer's size in and the name's
// length out; every address may be null or -1 (none). Asked for the last
// length or the column return code, or below level 4, the server answers
// (code 10); else the describe cache does, 32 items a round trip.
int32_t upidsc(hstdef *hst, int32_t cursor, int32_t position, uint16_t *dbsize, uint16_t *lastl,
               int16_t *colrc, uint8_t *type, char *name, uint16_t *namel, uint16_t *dispsize,
               uint8_t *precision, int8_t *scale, uint8_t *nullok);
// Every select-list item through the callback, 32 per round trip (code 43).
// The names are converted into the client's character set; a batch ends
// before a name that cannot be converted, and the next request starts at
// it; a request that makes no progress ends the call with 3106. A reply
// whose counts or name lengths pass what was asked for ends it with 3106.
// A 3123 leaves the call resumable: the same call made again continues.
int32_t upidec(hstdef *hst, int32_t cursor, upidcf callback, void *context);
// The name of INTO variable position (code 36): given buffers are
// blank-filled over their size first; sizes of 0 ask for no name.
int32_t upigiv(hstdef *hst, int32_t cursor, int32_t position, char *name, int32_t namesz,
               uint16_t *namel, char *ind, int32_t indsz, uint16_t *indl);
// The names of every INTO variable into bind descriptor records (name
// fields and indicator-name fields). *count gets the number of INTO
// variables, or the negated array size when there are more than it holds
// (then only that many are named).
int32_t upigi1(hstdef *hst, int32_t cursor, int32_t arraysize, int32_t *count, upibdr *records);
// The same into arrays: each array may be null (no buffer, size 0); the
// length addresses advance by one element per position.
int32_t upigi2(hstdef *hst, int32_t cursor, int32_t arraysize, int32_t *count, char *const *names,
               const uint16_t *namesizes, uint16_t *namels, char *const *inds,
               const uint16_t *indsizes, uint16_t *indls);

// The describe-procedure block, parsed on the describe call's own cursor.
#define UPIDPR_BLOCK                                                                         \
  "begin sys.dbms_describe.describe_procedure(:object_name,:res1,:res2,:overload,:position," \
  ":level,:argument,:datatype,:default,:in_out,:length,:precision,:scale,:radix,:spare); end;"
// Bytes of one argument name in the caller's array.
#define UPIDPR_NAME 30

// Describes the arguments of a stored procedure into the caller's arrays
// (argument names UPIDPR_NAME bytes each, with their returned lengths), one
// row per argument. *arraysize is the arrays' size in and the rows filled
// out. The block runs on a cursor of the call's own, which a 3123 keeps
// with the call's step: the same call made again goes on from there
// without binding again; any other end releases the cursor. A parse
// error's number and text are kept though the cursor is closed after it.
int32_t upidpr(hstdef *hst, const char *object, int32_t objectl, const char *res1,
               int32_t res1l, const char *res2, int32_t res2l, int16_t *overload,
               int16_t *position, int16_t *level, char *argument, uint16_t *argumentl,
               int16_t *datatype, uint8_t *defaults, uint8_t *inout, int32_t *length,
               int16_t *precision, int16_t *scale, uint8_t *radix, int32_t *spare,
               uint32_t *arraysize);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_HOST_DESCRIBE_CALLS_H
