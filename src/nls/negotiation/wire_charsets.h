// Wire character-set negotiation.
//
// When a client and a server use different character sets and one side
// cannot convert to the other's set by itself, the two-task layer agrees
// with its peer on the set in which data travels in each direction. Each
// side sends the conversion ranges it supports (source id, destination id,
// cost), taken from the built-in tables `lxgrls` selects by character-set
// id; the receiver calls `lxgpth`, which builds a graph of the peer's and
// the local conversions and picks, for each direction, the set at which the
// cheapest conversion path crosses the wire.
//
// Ids from 800 up name multi-byte sets, ids below 800 single-byte sets; 799
// is the built-in interchange set. Inside the graph a negative id stands for
// a set on the peer's side.
//
// The peer's list comes from the network: it may hold at most
// LXG_MAXPEER ranges of positive ids, and together with the local side at
// most LXG_MAXIDS - 1 distinct ids; a longer or malformed list is refused
// with status 8 and never overflows the graph, which lives on the stack.
#ifndef MORVEX_NLS_NEGOTIATION_WIRE_CHARSETS_H
#define MORVEX_NLS_NEGOTIATION_WIRE_CHARSETS_H

#include <stddef.h>
#include <stdint.h>

#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses of the searches (and of lxgloerr for lxgpth).
enum {
  LXE_GNOEND = 7,   // an end is not among the graph's ids, not available
                    // locally, or is the interchange set
  LXE_GNOPATH = 8,  // no path, a path longer than 5 ranges, or an unusable
                    // peer list
};

#define LXG_MAXIDS 64     // the node array: at most 63 ids and a 0
#define LXG_MAXPEER 64    // ranges the peer's list may hold
#define LXG_MAXPATH 5     // ranges a path may hold
#define LXG_UNREACHABLE 127
#define LXG_ITEM_SIZE 5   // bytes of one range on the wire

// The conversion graph of one negotiation. Its three range lists (each
// ended by a range whose source id is 0) are searched in order: the local
// conversions, the peer's ranges (negated), the wire crossings.
typedef struct lxggr {
  int16_t ids_lxggr[LXG_MAXIDS];  // node ids, 0-terminated
  const lxgar* lst_lxggr[3];      // the three range lists
  lxglo* glo_lxggr;               // context of the availability checks
} lxggr;

// Chooses the sets for data sent to the peer (*out) and received from it
// (*in) from the peer's range list (which is negated while it is searched
// and restored on every exit). Status in ctx->lxgloerr: 0, 7, 8, or 23 when
// a character-set object failed to load; both outputs 0 on failure. The
// chosen paths are kept in lxglon2l (received) and lxglol2n (sent), with
// the ids as searched (negative: the peer's side).
void lxgpth(lxgar* list, uint16_t local, uint16_t peer, uint16_t* out, uint16_t* in, lxglo* ctx);

// The built-in range table for a character-set id (never null; an id
// without a table gets the empty list).
const lxgar* lxgrls(uint16_t id, lxglo* ctx);

// Graph steps.
// The cheapest path from start to end: returns the id, made positive, of
// the range where it crosses between the sides, or 0; path receives up to
// 5 ranges in start-to-end order and a null. Sets *status to 7 or 8 on
// failure and leaves it alone on success.
uint16_t lxgsrg(const lxggr* g, int16_t end, int16_t start, const lxgar* path[LXG_MAXPATH + 2],
                uint32_t* status);
// The same through a single-byte stop-over, completing the path with a
// range built in *rec.
uint16_t lxgmbs(const lxggr* g, int16_t end, int16_t start, const lxgar* path[LXG_MAXPATH + 2],
                lxgar* rec, uint32_t* status);
// The first range from node i's id to node j's id, or null.
const lxgar* lxgfar(const lxggr* g, int i, int j);
// Adds to the node array the source and destination ids of every range not
// held yet; returns the new count, or -1 when they do not fit.
int lxgful(int16_t* nodes, int count, const lxgar* list);
// Index of id in a 0-terminated id array, or -1.
int lxgu2l(int16_t id, const int16_t* ids);

// One range as the two-task layer sends it: source id and destination id as
// 2 bytes each, least significant first, then the cost byte.
void lxgrput(const lxgar* r, uint8_t item[LXG_ITEM_SIZE]);
// The range of an item, with conversion object id, flags and the reserved
// words zero.
void lxgrget(const uint8_t item[LXG_ITEM_SIZE], lxgar* r);
// Ranges of a list before its end.
uint32_t lxgrcnt(const lxgar* list);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_NEGOTIATION_WIRE_CHARSETS_H
