// Queues of the handle call interface: putting one message on a server
// queue (function code 121, aqedef) and taking one off (122, aqddef).
//
// A message is an object of a given type, or raw bytes when its type is the
// predefined raw type; its properties travel in a message-properties
// descriptor, the call's options in an enqueue- or dequeue-options
// descriptor, and each recipient is an agent descriptor. Both calls return
// 0, -1 (error in the error handle) or -2 (invalid handle or descriptor).
#ifndef MORVEX_CALLIF_QUEUES_QUEUES_H
#define MORVEX_CALLIF_QUEUES_QUEUES_H

#include <stdint.h>

#include "callif/handles/handle_records.h"
#include "twotask/records/record_layouts.h"

#ifdef __cplusplus
extern "C" {
#endif

// Function codes.
#define KPUAQ_FC_ENQUEUE 121u
#define KPUAQ_FC_DEQUEUE 122u

// Defaults when no options or properties are given.
#define KPUAQ_VISIBILITY 2       // on commit
#define KPUAQ_DEQ_MODE 3         // remove
#define KPUAQ_NAVIGATION 3       // next message
#define KPUAQ_WAIT (-1)          // wait for ever
#define KPUAQ_EXPIRATION (-1)    // never expires

// A message carries at most this many recipients: their positions are
// counted in one byte.
#define KPUAQ_MAX_RECIPIENTS 255u
// Pairs per recipient on the wire: name, address, protocol.
#define KPUAQ_PAIRS 3u
// Bytes of a message id.
#define KPUAQ_MSGID 16u
// Bytes of a payload type id.
#define KPUAQ_TOID 16u
// The predefined number of the raw type.
#define KPUAQ_RAW_TYPE 23u
// The largest image an enqueue pickles into.
#define KPUAQ_IMAGE_MAX 0x4000000u

// Errors the calls add to the interface's own.
enum {
  // More recipients than a message carries, or a received text longer
  // than the descriptor's buffer for it.
  KPUAQ_E_TOOLONG = 24326,
};

// Enqueues the payload: queue is a terminated name; options and props may
// be null (the defaults above apply); tdo is the payload's type
// descriptor; payload the address of the caller's object (or raw)
// pointer and payload_ind the address of its indicator pointer (for a raw,
// a 2-byte indicator; null counts as present); msgid, when given, receives
// the message id, a new 16-byte raw of the object heap when *msgid is null.
int32_t kpuenqueue(kpdSvc *svchp, kpdErr *errhp, const char *queue, kpdEnqOpt *options,
                   kpdMsgProp *props, void *tdo, void **payload, void **payload_ind,
                   struct kolraw **msgid);
// Dequeues into the payload (an object unpickled into *payload, or a raw
// resized there), the properties and the message id, the same way.
int32_t kpudequeue(kpdSvc *svchp, kpdErr *errhp, const char *queue, kpdDeqOpt *options,
                   kpdMsgProp *props, void *tdo, void **payload, void **payload_ind,
                   struct kolraw **msgid);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_CALLIF_QUEUES_QUEUES_H
