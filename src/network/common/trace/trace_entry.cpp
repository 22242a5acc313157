// The trace entry of every network layer. A call below the context's level
// costs one comparison; a traced call reads its event bits and message
// number and becomes either a text line on the trace stream or, when event
// collection is in use, an event record, never both.
#include "network/common/trace/trace_collection.h"
#include "network/common/trace/trace_internal.h"

namespace {

// The event id of a trace level.
uint32_t nldtevid(uint8_t level) {
  if (level <= 1) return NLDT_EV_OFF;
  if (level == 2) return NLDT_EV_ERR;
  if (level <= 4) return NLDT_EV_ANALYSIS;
  if (level <= 6) return NLDT_EV_ADMIN;
  return NLDT_EV_SUPPORT;
}

}  // namespace

extern "C" {

int32_t nldtotva(nlepe *pe, nldtcx *cx, uint32_t *ectx, uint32_t function, uint32_t line,
                 uint32_t level, const char *format, va_list args) {
  if (cx == nullptr) {
    nldtfail(pe, NLDT_ERR_NOCONTEXT);
    return 0;
  }
  uint8_t lv = static_cast<uint8_t>(level);
  if (lv != 0 && lv > cx->nldtcxlevel) return 0;
  bool evcoll = cx->use_evcoll_nldtcx != 0;
  if (evcoll && (cx->nldtcxflag & NLDT_FLAG_EVCOLL) == 0) return 0;

  nldtcall call = {};
  call.function = function;
  call.line = line;
  call.eventid = nldtevid(lv);
  // The event bits are noted in a mask of the call's own: the context's
  // mask is its configuration and stays as it was set.
  for (int bit; (bit = va_arg(args, int)) != 0;) {
    nldtsetbit(call.bits, static_cast<uint32_t>(bit));
    if (bit == NLDT_BIT_HEXDUMP) call.hexdump = 1;
  }
  call.msgno = va_arg(args, uint32_t);
  if (call.hexdump) {
    call.eventid = NLDT_EV_HEXDUMP;
    call.dumplen = static_cast<uint16_t>(va_arg(args, int));
    call.dump = static_cast<const uint8_t *>(va_arg(args, const void *));
    if (call.dump == nullptr) call.dumplen = 0;
  } else {
    call.format = format != nullptr ? format : va_arg(args, const char *);
  }
  if (evcoll) return nldtotevent(pe, cx, ectx, &call, args);
  nldtotnltrace(pe, cx, &call, args);
  return 0;
}

int32_t nldtotrc(nlepe *pe, nldtcx *cx, uint32_t *ectx, uint32_t function, uint32_t line,
                 uint32_t level, ...) {
  va_list args;
  va_start(args, level);
  int32_t rc = nldtotva(pe, cx, ectx, function, line, level, nullptr, args);
  va_end(args);
  return rc;
}

}  // extern "C"
