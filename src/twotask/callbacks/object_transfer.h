// The callbacks of the object data transfer call (function code 92): the
// send callback appends the lists of object names, locks and objects that
// do not fit the argument record after it, and the second callback takes
// the server's call-specific messages. Both read their operation from the
// call's request, whose first word is the okodef operation.
#ifndef MORVEX_TWOTASK_CALLBACKS_OBJECT_TRANSFER_H
#define MORVEX_TWOTASK_CALLBACKS_OBJECT_TRANSFER_H

#include <stdint.h>

#include "twotask/callbacks/image_transfer.h"

#ifdef __cplusplus
extern "C" {
#endif

// Operations that send lists.
#define KPCOK_NAMES 3
#define KPCOK_LOCKS 4
#define KPCOK_OBJECTS 5

// Flags of the records on the wire.
#define KPCOK_NP_EMPTY 0x04u     // flag_kokonp: the name list is empty
#define KPCOK_LH_EMPTY 0x10u     // flag_kokolh: the lock list is empty
#define KPCOK_CH_LAST 0x01u      // flag_kokoch: the last type reference of a lock
#define KPCOK_OH_FINAL 0x100u    // flgs_kpctoh: the final header, no object was sent
#define KPCOK_TPRF_LEN 16        // tprfl_kokoch: a type reference's length

// The type references of a lock's complex-object retrieval handle: the
// reference at index i (16 bytes) and its level; 1 while there is one,
// 0 after the last.
typedef int32_t (*kpcokcrf)(const void *cor, uint32_t i, const uint8_t **tref, uint32_t *level);

// The call's request.
typedef struct kpcokrq {
  int32_t okooper_kpcokrq;   // the okodef operation (first word)
  void *holder_kpcokrq;      // the data manager's holder: its first word is the call context
  koxsihdl *obj_kpcokrq;     // the request's object: the image of the final header, or null
  kpcokcrf corref_kpcokrq;   // reads a retrieval handle's type references, or null
  // A message whose run is to be repeated: its leading byte (0: none) and
  // the record it was receiving, which the next run goes on filling.
  uint8_t what_kpcokrq;
  kokonp name_kpcokrq;
  kokolh lock_kpcokrq;
  // Objects being received: the object layer's transfer context with the
  // load callbacks (no context: none under way) and the header being read.
  kpctold objects_kpcokrq;
  kpctoh header_kpcokrq;
} kpcokrq;

// Send callback: operations 3, 4 and 5; any other sends nothing.
int32_t ttcskoud(hstdef *hst, void *request);
// Second callback, for messages 13 and 14: one leading byte says what
// follows (1 objects, 2 a name record, 3 a lock record; anything else
// nothing). A run that stops where it may be repeated keeps the byte in
// the request, and the next run goes on after it.
int32_t ttcrkoud(hstdef *hst, ucadef *uca, void *request);
// Gives back what a receive of objects that stopped part way still holds
// (its transfer context and header), when the call ends without the run
// that would have finished it. Nothing when none is under way.
void ttcrkoud_drop(hstdef *hst, kpcokrq *rq);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_TWOTASK_CALLBACKS_OBJECT_TRANSFER_H
