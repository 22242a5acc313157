// The prefix-segment writer; see segment_writer.h.
#include "objects/datamgr/segment_writer.h"

extern "C" {

int32_t kodpsegw(void* state, void* image, const kopmihdl* handler, uint32_t base, uint32_t end) {
  auto* st = static_cast<kodpsc*>(state);
  if (handler == nullptr) handler = &kopidmhdl;
  // Nothing is left to write once the offset reached the end.
  if (st->off_kodpsc >= end) return 0;
  uint32_t moved = 0;
  const int32_t rc = handler->write_kopmihdl(image, base + st->off_kodpsc, st->buf_kodpsc + st->off_kodpsc,
                                             end - st->off_kodpsc, &moved);
  if (rc == 0 || rc == 1) {
    st->off_kodpsc += moved;
  } else {
    st->off_kodpsc = 0;
  }
  return rc;
}

}  // extern "C"
