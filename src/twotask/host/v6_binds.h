// Binds, defines and describes sent to the server at once, one round trip
// per call (or per batch), as connections below protocol level 4 need them:
// the immediate variants behind the bind, define and describe calls of the
// user program interface, which keep binds and defines in the cursor
// context from level 4 on.
//
// Every entry takes the host context first (null: the default host
// context) and returns 0 or an error number, which it also leaves in the
// host context's status. A conversion error of the arguments is returned
// without a round trip.
#ifndef MORVEX_TWOTASK_HOST_V6_BINDS_H
#define MORVEX_TWOTASK_HOST_V6_BINDS_H

#include <stdint.h>

#include "twotask/column/cursor_context.h"
#include "twotask/host/bind_records.h"
#include "twotask/host/describe_calls.h"
#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// The most binds or defines one batch carries, and the bounds on its value
// descriptors (which count their 32-bit images: 12 to 32 bytes each).
#define KP6_BATCH_ITEMS 1000u
#define KP6_BATCH_BYTES 472u
#define KP6_BATCH_ROOM 457u
#define KP6_BATCH_ITEM_COST 15u
// Select-list items per describe round trip and the room for their names.
#define KP6_DESCRIBE_ITEMS 32u
#define KP6_DESCRIBE_NAMES 960u
// Bind variables per name-listing round trip and the room for each of
// their two kinds of names.
#define KP6_NAMES_ITEMS 32u
#define KP6_NAMES_ROOM 960u

// The long-value limit of the bulk calls on this connection: 4000 bytes
// from protocol level 4, 2000 below, a fifth of that while character
// conversion is on.
uint32_t kp6lim(const hstdef *hst);

// Bind by placeholder number, by value (code 38).
int32_t kp6bnn(hstdef *hst, int32_t cursor, int32_t number, void *value, int32_t size,
               int32_t type, const char *format, int32_t formatl);
// Bind by placeholder number, by reference with an indicator (code 38).
int32_t kp6brn(hstdef *hst, int32_t cursor, int32_t number, void *value, int32_t size,
               int32_t type, void *ind, const char *format, int32_t formatl);
// Bind by name, by value (code 37).
int32_t kp6bnv(hstdef *hst, int32_t cursor, const char *name, int32_t namel, void *value,
               int32_t size, int32_t type, const char *format, int32_t formatl);
// Bind by name, by reference, with returned lengths, return codes and an
// array (code 37).
int32_t kp6brv(hstdef *hst, int32_t cursor, const char *name, int32_t namel, void *value,
               int32_t size, int32_t type, void *ind, void *aln, void *rcp, uint32_t mal,
               void *cal, const char *format, int32_t formatl);
// Bind by position, as kp6brv (code 34, one bind).
int32_t kp6brp(hstdef *hst, int32_t cursor, int32_t position, void *value, int32_t size,
               int32_t type, void *ind, void *aln, void *rcp, uint32_t mal, void *cal,
               const char *format, int32_t formatl);
// Bind by position with an indicator (code 34, one bind).
int32_t kp6bri(hstdef *hst, int32_t cursor, int32_t position, void *value, int32_t size,
               int32_t type, void *ind, const char *format, int32_t formatl);
// count binds from position 1 on, each filled by the callback, in batches
// of code 34 (a value longer than the long-value limit goes in a call of
// its own).
int32_t kp6bnc(hstdef *hst, int32_t cursor, int32_t count, upibitf fill, void *context);
// Define of one position (code 11).
int32_t kp6dfn(hstdef *hst, int32_t cursor, int32_t position, void *buffer, int32_t size,
               int32_t type, void *ind, const char *format, int32_t formatl, void *aln,
               void *rcp);
// count defines from position 1 on through the callback, in batches of
// code 11.
int32_t kp6dfc(hstdef *hst, int32_t cursor, int32_t count, upibitf fill, void *context);
// The names and type of one bind variable (code 35); given name buffers are
// blank-filled over their size first.
int32_t kp6gbv(hstdef *hst, int32_t cursor, int32_t position, char *name, int32_t namesz,
               uint16_t *namel, char *ind, int32_t indsz, uint16_t *indl, uint8_t *type);
// One select-list item (code 10). *namel is the name buffer's size in and
// the name's length out; every address may be null or -1 (none).
int32_t kp6dsc(hstdef *hst, int32_t cursor, int32_t position, uint16_t *maxsize,
               uint16_t *lastl, int16_t *error, uint8_t *type, char *name, uint16_t *namel,
               uint16_t *dispsize, uint8_t *precision, int8_t *scale, uint8_t *nullok);
// Every select-list item through the callback, 32 per round trip (code 43).
int32_t kp6dec(hstdef *hst, int32_t cursor, upidcf callback, void *context);
// The names of up to maximum bind variables from position first into the
// caller's bind descriptor records, 32 per round trip (code 62). *total
// gets the statement's count of bind variables, negated when it is more
// than maximum. From protocol level 3 the names are converted into the
// client's character set, which needs the host extension (else 1041).
int32_t kp6gbp(hstdef *hst, int32_t cursor, int32_t first, int32_t maximum, int32_t *total,
               upibdr *records);
// The name callback of the bind-name listing: fills the bind descriptor
// record *records points at with one bind's names and steps to the next
// record.
void kp6gblc(int32_t position, int32_t flag, const char *name, int32_t namel, const char *ind,
             int32_t indl, void *records);

// The memory of the binds by reference and the defines these calls send.
// Their value descriptors stay with the server, which hands them back with
// the execute that wants the binds' values (message 6) and with the fetch
// that returns rows into the defines; a descriptor names the caller's
// memory by tokens, not addresses, so the connection keeps what each token
// names until the same bind or define is given again or its cursor closes.
// An entry's tokens are fixed by its place in the table: entry i has
// tokens i * KPU_TOKENS_PER_ENTRY + 1 on.
typedef struct kp6mem {
  uint32_t used;   // 0: a free entry
  int32_t cursor;
  uint32_t code;   // 11 define; 34, 37, 38 bind by position, name, number
  int32_t key;     // the position or number
  char *name;      // a bind by name's name (its own copy), else null
  int32_t namel;
  kpuuc col;       // the descriptor and the memory it names
} kp6mem;

typedef struct hnbv6 {
  kp6mem *entries;
  uint32_t count;     // entries in use or freed
  uint32_t room;      // entries the table holds
  ucatok *tokens;     // what a call moving rows is offered
  uint32_t tokroom;   // in tokens
  uint8_t *access;    // the access list such a call receives
  uint32_t accessl;
} hnbv6;

// The round trip of an execute (code 4, rows: its iterations) or a fetch
// (code 5, rows: the rows asked for) below protocol level 4: the memory of
// the connection's binds and defines is offered to it for that many rows.
// A resumed call keeps what its start was offered.
int32_t kp6rtr(hstdef *hst, uint32_t code, void *record, uint32_t rows);
// Forgets the binds and defines of a cursor the server closed.
void kp6fgt(hstdef *hst, int32_t cursor);
// Gives the table back, as the extension goes.
void kp6fre(hstdef *hst);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_HOST_V6_BINDS_H
