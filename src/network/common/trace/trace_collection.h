// Event collection: the trace engine's side of trace collection. When a
// context's use_evcoll_nldtcx is 1 and collection has started, every trace
// call becomes a binary event record posted to trace collection instead of a
// text line; the network layers also register connection identifiers and
// time begin/end events there.
//
// The engine reaches trace collection only through the row of calls in
// nldtepc, which the context holds. Each call of the row stands for one
// trace-collection operation with the fixed arguments of the network
// facility (interface version 2, product 192216243, facility 115, version
// text "V3.0") already applied, and returns that operation's status.
#ifndef MORVEX_NETWORK_COMMON_TRACE_COLLECTION_H
#define MORVEX_NETWORK_COMMON_TRACE_COLLECTION_H

#include <stddef.h>
#include <stdint.h>

#include "network/common/trace/trace.h"

#ifdef __cplusplus
extern "C" {
#endif

// The network facility's fixed arguments of every collection call.
#define NLDT_EPC_VERSION 2
#define NLDT_EPC_PRODUCT 192216243u
#define NLDT_EPC_FACILITY 115
#define NLDT_EPC_FACVERSION "V3.0"
#define NLDT_EPC_MAXEVENT 14   // highest event id of the facility
#define NLDT_EPC_CFITEMS 14    // cross-facility items
#define NLDT_EPC_REGITEM 3     // the cross-facility item of registrations

// Collection statuses the engine tells apart.
enum {
  NLDT_EPC_DISABLED = 6,   // trace collection is switched off in this process
  NLDT_EPC_STATUS11 = 11,
  NLDT_EPC_STATUS43 = 43,
  NLDT_EPC_STATUS67 = 67,
};

// Event ids.
enum {
  NLDT_EV_ANALYSIS = 1,   // trace levels 3-4
  NLDT_EV_ADMIN = 2,      // levels 5-6
  NLDT_EV_SUPPORT = 3,    // levels 7 and above
  NLDT_EV_HEXDUMP = 4,
  NLDT_EV_TIMED = 5,      // begin and end events
  NLDT_EV_REGID = 7,      // a registered connection identifier
  NLDT_EV_OFF = 12,       // levels 0-1
  NLDT_EV_ERR = 13,       // level 2
};

// The trace-collection calls.
typedef struct nldtepc {
  // Registers the facility (highest event 14, an allocated event block):
  // fills *block and *handle on success.
  int32_t (*init)(const char *regtext, uint32_t **block, uint32_t *handle);
  // Starts collecting this facility's events into the named collection.
  int32_t (*collect)(const uint32_t vector[NLDT_EPC_CFITEMS], const char *name,
                     const char *path, uint32_t handle);
  // Sets a process cross-facility item; *items (when asked) receives the
  // item's address.
  int32_t (*cfvalue)(uint32_t item, uint32_t value, uint32_t **items);
  // Records one point event of thread 0.
  int32_t (*event)(uint32_t id, const void *data, size_t len, const uint32_t *ectx,
                   uint32_t handle);
  // Begin and end of a timed event of thread 0; cfv: null or three items.
  int32_t (*start)(uint32_t id, uint32_t *seq, const void *data, size_t len, const uint32_t *cfv,
                   uint32_t handle);
  int32_t (*end)(uint32_t id, uint32_t *seq, const void *data, size_t len, const uint32_t *cfv,
                 uint32_t handle);
  // Writes buffered events to the collection's files.
  int32_t (*flush)(void);
  // Adds and removes a registration of the facility under an item.
  int32_t (*addreg)(const char *text, uint32_t item, uint32_t handle);
  int32_t (*remreg)(uint32_t item, uint32_t handle);
  // Drops the facility: its events are no longer collected.
  int32_t (*drop)(uint32_t handle);
} nldtepc;

// The row a new context gets: the library's trace collection.
extern const nldtepc nldtepcon;

// Starts event collection for the context (called once the context and its
// stream exist): regtext is the process registration text, level the trace
// level, trcname the trace stream's file name and desc the path of the
// collection description file. 0 (also when the switch is off), 512..515.
int32_t nldtotinit(nldtcx *cx, const char *regtext, uint32_t level, const char *trcname,
                   const char *desc);
// Registers an 8-byte connection identifier (16 upper-case hexadecimal
// digits) with the session value in item 3 and posts it as event 7.
// 509 without context, identifier or started collection.
int32_t nldtotCF3(nldtcx *cx, const uint8_t id[8], uint32_t value);
// The same with lower-case digits; *items receives the address of the
// first cross-facility item, or null on failure (509; 500 is pushed
// without context).
int32_t nldtotset(nlepe *pe, nldtcx *cx, const uint8_t id[8], uint32_t value,
                  uint32_t **items);
// Begin and end of a timed event:
//   (pe, cx, ectx, ignored, ignored, ignored, event bits..., 0, number, uint32_t *seq)
// 509 unless collection has started, else the collection status.
int32_t nldtotbegin(nlepe *pe, nldtcx *cx, uint32_t *ectx, uint32_t, uint32_t, uint32_t, ...);
int32_t nldtotend(nlepe *pe, nldtcx *cx, uint32_t *ectx, uint32_t, uint32_t, uint32_t, ...);
// Withdraws the registration: copies word 2 of the event context into word 2
// of the target and removes the facility's registration under item 3.
// 509 (500 pushed) without context; 509 without started collection or
// target; else the collection status.
int32_t nldtotdereg(nlepe *pe, nldtcx *cx, const uint32_t *ectx, uint32_t *target);
// Drops the context's facility from trace collection when it was started
// (at the standard stop); the context goes back to its text stream.
void nldtotdrop(nldtcx *cx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NETWORK_COMMON_TRACE_COLLECTION_H
