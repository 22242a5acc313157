// Registration ids: texts by which a facility says what it traces. The text
// a facility registers with is kept in regid.dat (288-byte records of the
// administration file organisation): per facility a chain of head records,
// each with 32 slots naming detail records, one detail per id.
// `epc_add_reg_id` instead writes a registration record into every
// collection the facility writes to.
//
// The chains live in a file other processes share: every offset read from
// a head or detail is checked to name a whole record before use, a detail
// must name the head's facility, and a walk along a chain stops after as
// many heads as the file can hold (104), so a damaged chain cannot send it
// round for ever.
#ifndef MORVEX_TRACE_REGID_REGISTRATION_IDS_H
#define MORVEX_TRACE_REGID_REGISTRATION_IDS_H

#include "trace/registry/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  EPCRID_ST_DUPLICATE = 53,   // an equal registration id exists
  EPCRID_ST_STORE = 95,       // storing failed
  EPCRID_ST_CLOSE = 96,
  EPCRID_ST_CREATE = 97,
  EPCRID_ST_DELETE = 98,
  EPCRID_ST_DELDET = 99,      // deleting a detail failed
  EPCRID_ST_NOSLOT = 100,
  EPCRID_ST_HEADSEARCH = 101,
  EPCRID_ST_NOCTX = 103,
  EPCRID_ST_CHAIN = 104,      // chain inconsistent
  EPCRID_ST_TEXT = 105,       // text missing, empty or longer than 255 characters
  EPCRID_ST_NEXT = 106,
  EPCRID_ST_WALK = 107,       // detail walk failed
  EPCRID_ST_OPEN = 108,
  EPCRID_ST_READ = 109,
  EPCRID_ST_HEADER = 110,
  EPCRID_ST_SETEXT = 112,
};

#define EPCRID_RECSIZE 288u
#define EPCRID_SLOTS 32u
#define EPCRID_TEXT_MAX 255u
#define EPCRID_HEAD 1u
#define EPCRID_DETAIL 2u
#define EPCRID_FACNUM_MAX 9999999u

// Head record (marker 1): one chain of heads per facility.
typedef struct epcridhead {
  uint8_t marker[4];          // 1
  uint8_t offset[4];          // own offset
  uint8_t fac[4];             // facility handle
  uint8_t next[4];            // next head of the chain, 0 for none
  uint8_t prev[4];            // previous head, 0 for the first
  uint8_t mask[4];            // bit i: slot i names a detail
  uint8_t slots[EPCRID_SLOTS][4];  // detail offsets
} epcridhead;
static_assert(sizeof(epcridhead) == 152, "head records use 152 bytes");

// Detail record (marker 2): one registration id. The same layout is the
// 288-byte registration image `epc_add_reg_id` builds.
typedef struct epcriddet {
  uint8_t marker[4];          // 2
  uint8_t offset[4];          // own offset
  uint8_t fac[4];             // facility handle
  uint8_t len[4];             // text length
  uint8_t item[4];            // cross-facility item number (0 for the text of epc_init)
  uint8_t value[4];           // cross-facility value
  uint8_t prodid[4];
  uint8_t facnum[4];
  uint8_t text[EPCRID_TEXT_MAX + 1];  // 1 to 255 characters, terminated
} epcriddet;
static_assert(sizeof(epcriddet) == EPCRID_RECSIZE, "regid.dat records are 288 bytes");

// The regid.dat context: the registry context and the iteration state of
// epcrid_get_regid.
typedef struct epcridctx {
  epcregctx reg;
  uint32_t cur_head;          // head being walked (offset), 0 for none
  uint32_t next_head;         // all facilities: the first head the file walk stands at
  uint32_t fac;               // facility handle, 0 for all
  int32_t slot;               // slot cursor in the current head
  uint32_t hops;              // heads followed in the current chain
} epcridctx;

extern epcridctx epcgrid;

// The registry family over regid.dat.
epcstatvec *epcrid_open(epcridctx *ctx);
epcstatvec *epcrid_close(epcridctx *ctx);
epcstatvec *epcrid_create(epcridctx *ctx, uint32_t count);
epcstatvec *epcrid_mread_header(epcridctx *ctx);
epcstatvec *epcrid_fread_header(epcridctx *ctx, epciohdr *copy);
epcstatvec *epcrid_set_extend(epcridctx *ctx, uint32_t count);
epcstatvec *epcrid_read(epcridctx *ctx, uint32_t off, uint8_t **rec);
epcstatvec *epcrid_next(epcridctx *ctx, uint8_t **rec);
// The next head that is first in its chain (marker 1, previous 0).
epcstatvec *epcrid_next_used(epcridctx *ctx, uint8_t **rec);

// Stores a registration id for the facility: its detail's offset and
// address come back; *firsthead (in/out) is the facility's remembered first
// head.
epcstatvec *epcrid_add_regid(epcridctx *ctx, uint32_t fac, uint32_t *firsthead, uint32_t item,
                             uint32_t value, uint32_t prodid, uint32_t facnum, const char *text,
                             uint32_t *detoff, uint8_t **det);
// The facility's first head (-1 when it has none), checking the remembered
// offset (in/out) first.
epcstatvec *epcrid_find_fac(epcridctx *ctx, uint32_t fac, uint32_t *firsthead, uint32_t *head);
// 53 when the chain from head holds an equal detail.
epcstatvec *epcrid_check_dupl(epcridctx *ctx, uint32_t head, uint32_t item, uint32_t value,
                              uint32_t prodid, uint32_t facnum, const char *text);
// A free slot in the chain from *head (which moves to the head holding
// it), adding a head at the end of the chain when all are full.
epcstatvec *epcrid_find_free_slot(epcridctx *ctx, uint32_t *head, int32_t *slot);
// The next detail of the chain after slot *cursor of *head (-1 starts);
// -1 at the end of the chain, where *head stays at the last head.
epcstatvec *epcrid_next_detail(epcridctx *ctx, uint32_t *head, int32_t *cursor, uint8_t **det);
// Deletes the facility's id with the text (case ignored), or all its ids
// without one; the removed detail's offset comes back for a text.
epcstatvec *epcrid_del_regid(epcridctx *ctx, uint32_t fac, uint32_t firsthead, uint32_t prodid,
                             uint32_t facnum, const char *text, uint32_t *removed);
epcstatvec *epcrid_del_regid_det(epcridctx *ctx, uint32_t *head, uint32_t prodid, uint32_t facnum,
                                 const char *text, uint32_t *removed);
// Deletes all the facility's ids; clears *firsthead on success.
epcstatvec *epcrid_del_all_regid(epcridctx *ctx, uint32_t fac, uint32_t *firsthead);
// Iterates over the details of a facility (or of every facility for 0):
// *det none starts a new iteration; -1 at the end.
epcstatvec *epcrid_get_regid(epcridctx *ctx, uint32_t fac, uint32_t firsthead, uint8_t **det);

// Public calls: 0 or a status.

// Writes a registration record with the text and the process's value of
// the cross-facility item (0 or 1 to 14) into every collection the
// facility writes to. Nothing goes to regid.dat.
int32_t epc_add_reg_id(uint32_t version, uint32_t prodid, uint32_t facnum, const char *factext,
                       const char *regtext, uint32_t item, uint32_t *handle);
// Checks its arguments only; removes nothing.
int32_t epc_remove_reg_id(uint32_t version, uint32_t prodid, uint32_t facnum, const char *factext,
                          const char *regtext, uint32_t item, uint32_t *handle);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TRACE_REGID_REGISTRATION_IDS_H
