// The prefix-segment writer; see segment_writer.h.
#include "objects/datamgr/segment_writer.h"

#include "objects/pickler/pickle/pickling.h"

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

int32_t kodpsegi(void* state, void*, const kopmihdl* handler, uint32_t offset, uint32_t) {
  auto* ps = static_cast<kodpps*>(state);
  uint8_t st = KOPE_ST_OK;
  kopenpic(ps->npictx_kodpps, ps->nulls_kodpps, ps->tds_kodpps, ps->callbacks_kodpps, &ps->image_kodpps, handler,
           offset, &st);
  if (st == KOPE_ST_OK) return 0;
  // A failed null image must not let the pickler go on to the data as if
  // the prefix were written: the run is held at the prefix and the flag
  // tells the caller why.
  if (st != KOPE_ST_MORE) ps->error_kodpps = 1;
  return 1;
}

}  // extern "C"
