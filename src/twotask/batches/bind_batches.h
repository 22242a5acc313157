// Batches of binds and defines, and the unpacking of batched describe
// replies.
//
// A long list of binds or defines goes to the server in round-trip-sized
// batches: each item is filled by the caller's fill callback, described by a
// conversion routine of upiacp's shape (a type descriptor for the server and
// a value descriptor image), and laid into the batch's arrays. The batched
// describe replies (select-list items, bind variable names) are unpacked
// into one callback per item. Every routine that talks to the server takes
// the host context and a round-trip routine of the caller's, so that it can
// serve any caller.
//
// The value descriptors are the 32-bit access descriptor images (12 to 32
// bytes, cursor_context.h); the byte limits of a batch count those images.
#ifndef MORVEX_TWOTASK_BATCHES_BIND_BATCHES_H
#define MORVEX_TWOTASK_BATCHES_BIND_BATCHES_H

#include <stddef.h>
#include <stdint.h>

#include "twotask/column/cursor_context.h"
#include "twotask/host/bind_records.h"
#include "twotask/host/host_context.h"
#include "twotask/records/record_layouts.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors of the family.
enum {
  BDL_E_ARGS = 1022,      // an array or buffer is missing, or a batch cannot hold one item
  BDL_E_NOEXT = 1041,     // names must be converted and the host extension is missing
  BDL_E_NOARRAY = 2034,   // no bind suits array form, or a value is too long for it
  BDL_E_OPTIONS = 2035,   // contradicting options
  BDL_E_NAMES = 3106,     // a name runs past the names the server sent
};

// Function codes the family sends.
enum {
  BDL_FC_DEFINE = 11,     // dfndef
  BDL_FC_BIND = 34,       // brpdef
  BDL_FC_DESCRIBE = 43,   // dsadef
};

// Items per describe round trip.
#define BDL_DESCRIBE_BATCH 32

// One bind or define as a fill callback gives it: the bulk bind calls'
// item (bind_records.h), filled by a callback of the same shape.
typedef upibit bdlitm;
typedef upibitf bdlfilf;

// A bind entry of the standard fill callback bdlfbc (52 bytes on the 32-bit
// layout: actual length at 36, return code at 40, array maximum at 44 and
// array current count at 48; the same field order here).
typedef struct bdlbnd {
  void *bdlbndval;        // value
  const char *bdlbndfmt;  // format
  int32_t bdlbndsiz;      // size
  int16_t bdlbndfml;      // format length
  int16_t bdlbndtyp;      // external type
  void *bdlbndind;        // indicator
  uint32_t bdlbndrsv[4];  // the caller's
  void *bdlbndaln;        // actual length
  void *bdlbndrcp;        // return code
  uint32_t bdlbndmal;     // array maximum
  void *bdlbndcal;        // array current count
} bdlbnd;

// The standard fill callback: ctx is the address of a pointer into an array
// of bind entries; it copies the entry's fields and steps the pointer on.
void bdlfbc(bdlitm *item, void *ctx);

// A conversion routine of upiacp's shape: (mode 1 bind or 2 define, the
// item's fields, type descriptor out, value descriptor out, its memory out,
// the descriptor image's length out); 0 or an error.
typedef int32_t (*bdlcnvf)(int32_t kind, void *value, int32_t length, int32_t type, void *ind,
                           void *aln, void *rcp, void *cal, uint32_t mal, const char *format,
                           int32_t formatl, oacdef *oac, uacdef *uac, uacmem *mem,
                           uint32_t *size);

// A round-trip routine of upirtr's shape: (host, function code, record).
typedef int32_t (*bdlrtrf)(hstdef *hst, uint32_t fcode, void *record);

// A recorded batch (12 bytes on the 32-bit layout).
typedef struct bdltbe {
  int32_t bdltbepos;   // first position
  oacdef *bdltbeoac;   // the batch's type descriptors
  int32_t bdltbecnt;   // item count
} bdltbe;

// The long-value limit of the connection: 4000 bytes at protocol level 4
// and above, 2000 below, a fifth of that when characters are converted.
uint32_t bdllim(const hstdef *hst);

// Builds one batch of at most count items into oacs and values (either may
// be null: then the batch is only measured; values holds room bytes).
// *total gets the value descriptors' length and *items the item count.
// A code-34 item that does not fit is given back to a bdlfbc context.
int32_t bdladb(hstdef *hst, uint32_t fcode, int32_t count, bdlfilf fill, void *ctx, oacdef *oacs,
               uint8_t *values, void *unused, uint32_t *total, int32_t *items, bdlcnvf conv,
               uint32_t room);
// Cuts count binds into code-34 batches recorded in table (one entry per
// batch: bdlhmb tells how many), the descriptors laid into oacs and values.
int32_t bdlbba(hstdef *hst, int32_t count, bdlfilf fill, void *ctx, bdltbe *table, oacdef *oacs,
               uint8_t *values, int32_t *nbatches, bdlcnvf conv, uint32_t room);
// Counts the code-34 batches count binds would take.
int32_t bdlhmb(hstdef *hst, int32_t count, bdlfilf fill, void *ctx, int32_t *nbatches,
               bdlcnvf conv, uint32_t room);
// Sends the recorded batches from the last down to index lowest with code
// 34, skipping empty ones (type descriptors only: a table keeps no values).
int32_t bdlbbo(hstdef *hst, int32_t cursor, const bdltbe *table, int32_t lowest,
               int32_t nbatches, bdlrtrf rtr);
// Builds and sends every batch of count binds (code 34) or defines (code
// 11) from position first; 1022 when oacs or values is missing.
int32_t bdlabo(hstdef *hst, int32_t cursor, uint32_t fcode, int32_t count, int32_t first,
               bdlfilf fill, void *ctx, bdlrtrf rtr, bdlcnvf conv, uint32_t room, oacdef *oacs,
               uint8_t *values);
// 0 when at least one of count binds can go in array form, else 2034.
int32_t bdlsbp(hstdef *hst, bdlfilf fill, void *ctx, const uint8_t *flags, int32_t count,
               int32_t nflags, bdlcnvf conv);
// 2035 when option 2 or 4 comes with any option of 8 or above, else 0.
int32_t bdlvbo(uint32_t options);
// Turns count direction flag bytes into the server's I/O bytes; *marker is
// set when one of them asks for the marker.
void bdlxio(const uint8_t *flags, uint8_t *out, int32_t count, int32_t keep, int32_t *marker);

// A record waiting to be sent once: a flag word (bit 0x1 pending), its
// cursor (0 when none yet) and two words cleared once it went out.
typedef struct bdlpnd {
  uint32_t bdlpndflg;
  int32_t bdlpndcur;
  uint32_t bdlpndw3;
  uint32_t bdlpndw4;
} bdlpnd;
#define BDL_PND_PENDING 0x1u
typedef int32_t (*bdlopnf)(void *ctx, int32_t *cursor, int32_t size);
typedef int32_t (*bdlsndf)(void *ctx, bdlpnd *record, void *arg);
// Sends a pending record once, opening its cursor first when it has none.
int32_t bdlbmp(void *ctx, bdlpnd *record, int32_t *opened, bdlopnf open, bdlsndf send,
               void *arg);

// Receives one bind's names: (position, flag, name, its length, indicator
// name, its length, context).
typedef void (*bdlnamf)(int32_t pos, int32_t flag, const char *name, int32_t namel,
                        const char *iname, int32_t inamel, void *ctx);
// Hands count binds' names to the callback from position first. The names
// lie end to end in names (namesl bytes) and inames (inamesl bytes); a name
// that runs past them ends the work with 3106.
int32_t bdldbc(int32_t first, int32_t count, const udbdef *descs, const char *names,
               uint32_t namesl, const char *inames, uint32_t inamesl, bdlnamf cb, void *ctx);
// The same with every name converted from the server's character set into
// the client's; 1041 without a host extension.
int32_t bdldb7(int32_t first, int32_t count, const udbdef *descs, const char *names,
               uint32_t namesl, const char *inames, uint32_t inamesl, bdlnamf cb, void *ctx,
               hstex1 *ext);

// One select-list item as the describe callback receives it; its display
// size is upigdl's of the capped maximum size.
typedef struct bdlcol {
  uint16_t bdlcolmxs;   // maximum size (capped at 65534)
  uint16_t bdlcoldsz;   // display size
  uint8_t bdlcoltyp;    // type
  uint8_t bdlcolnul;    // null allowed
  uint8_t bdlcolpre;    // precision
  int8_t bdlcolscl;     // scale
  int32_t bdlcolnml;    // name length
  const char *bdlcolnam;  // name
} bdlcol;
typedef void (*bdlcolf)(int32_t pos, const bdlcol *col, void *ctx);

// Hands count select-list items to the callback from position first; the
// names lie end to end in names (namesl bytes); 3106 past them.
int32_t bdlddc(int32_t first, int32_t count, const udsdef *descs, const char *names,
               uint32_t namesl, bdlcolf cb, void *ctx);
// The same with names converted as bdldb7 does.
int32_t bdldd7(int32_t first, int32_t count, const udsdef *descs, const char *names,
               uint32_t namesl, bdlcolf cb, void *ctx, hstex1 *ext);
// Describes a select list 32 items per round trip (code 43). The record
// names the cursor and the caller's arrays; its position is the caller's
// last one and *dsarnit (in) the highest position wanted.
int32_t bdlfdd(hstdef *hst, dsadef *rec, bdlcolf cb, void *ctx, bdlrtrf rtr);

// The record of a walk over bind variable names: the last position done,
// the count (in with the no-count flag, else asked), and the one-bind
// record the name routine fills (its cursor, buffers and sizes).
typedef struct bdlbvr {
  int32_t bdlbvrlst;
  int32_t bdlbvrcnt;
  gbvdef bdlbvrgbv;
} bdlbvr;
typedef int32_t (*bdlcntf)(void *ctx, bdlbvr *record, int32_t *count);
typedef int32_t (*bdlgnmf)(void *ctx, bdlbvr *record);
// Gets every bind variable's names one by one (name rooms cut to 30 bytes)
// and hands (position, type, names, context) to the callback.
int32_t bdlfbd(void *ctx, bdlbvr *record, bdlnamf cb, void *cbctx, int32_t nocount,
               bdlcntf count, bdlgnmf name);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_BATCHES_BIND_BATCHES_H
