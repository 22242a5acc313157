// The records of the public handle header as a program compiled against it
// alone lays them out, for the header's test to hold against the library's
// own records (the two cannot meet in one translation unit: both define
// the transaction id).
#include "callif/handles/public_header_layout.h"

#include <morvex/handle.h>

namespace publichandle {

PublicLayout public_layout() {
  return {sizeof(xid_t), offsetof(xid_t, formatID), offsetof(xid_t, gtrid_length),
          offsetof(xid_t, bqual_length), offsetof(xid_t, data), sizeof(((xid_t *)nullptr)->data)};
}

}  // namespace publichandle
