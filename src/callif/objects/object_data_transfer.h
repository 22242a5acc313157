// The object data transfer call: the object manager's look-ups by name,
// loads, flushes and the other server operations of its data manager go
// to the server as function code 92, whose argument record is okodef and
// whose lists travel through the two-task layer's object transfer
// callbacks. Memory the reply allocates comes from a user duration of the
// object heap begun for the call and ended after it.
#ifndef MORVEX_CALLIF_OBJECTS_OBJECT_DATA_TRANSFER_H
#define MORVEX_CALLIF_OBJECTS_OBJECT_DATA_TRANSFER_H

#include <stddef.h>
#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "objects/datamgr/client_data_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// The call's function code.
#define KPUKOD_FCODE 92

// The allocation context the connection's allocator has during the call:
// the object environment's context and the call's duration.
typedef struct kpukodac {
  kgsmp *ctx_kpukodac;
  uint16_t dur_kpukodac;
} kpukodac;

// Runs the data manager's request on a service context: 0, the error
// number of the call, or -2 for a service context that is not one or
// whose server is not a server handle. A connection without its host
// extension answers 1041 (left in its status too) without a round trip;
// an environment without an object environment answers 21301.
//
// The request's operation and arguments become the call record (names 3,
// loads 4 and flushes 5 carry their lists after it through the send
// callback; new ids 2 the count and REF place, REF 6 the kind and REF
// place, format 9 the format descriptor's place); the request itself,
// whose first word is the data manager's call context, is the holder the
// callbacks read the lists from and file the answers into.
int32_t kpukod(kpdSvc *svc, koudrq *request);

// The connection's allocator during the call (ctx is a kpukodac): a block
// of the object heap in the call's duration; none for length 0 or when the
// heap refuses.
void *kpukodalc(void *ctx, size_t len, const char *comment);

// The handle interface's services for the client data manager: the server
// call through kpukod, and the error text and failing position of the
// service context's server connection after a failed call.
extern const koudhi kpukodhi;

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_OBJECTS_OBJECT_DATA_TRANSFER_H
