// Look-ups of the connection table shared by the data manager's files.
#ifndef MORVEX_OBJECTS_DATAMGR_INTERNAL_H
#define MORVEX_OBJECTS_DATAMGR_INTERNAL_H

#include "objects/datamgr/data_manager.h"

namespace kod {

// The record at an index, or none (also for a block never made).
kodmc* slot_of(kgsmp* ctx, uint8_t index);
// The same, raising 21522 when there is none.
kodmc* connection(kgsmp* ctx, uint8_t index);
const kodmsu_row* row_of(kgsmp* ctx, const kodmc* c);
// Internal error 19501 naming the missing slot.
[[noreturn]] void no_callback(kgsmp* ctx, uint32_t slot);

}  // namespace kod

#endif  // MORVEX_OBJECTS_DATAMGR_INTERNAL_H
