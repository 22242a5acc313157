// Starting event collection for a trace context, registering connection
// identifiers with it and timing begin/end events. Every call goes through
// the context's row of trace-collection calls.
#include <stdio.h>
#include <string.h>

#include "network/common/trace/trace_collection.h"
#include "network/common/trace/trace_internal.h"

namespace {

int32_t nldtotmap(int32_t status) {
  switch (status) {
    case 0:
      return 0;
    case NLDT_EPC_STATUS67:
      return NLDT_ERR_COLLARGS;
    case NLDT_EPC_STATUS43:
      return NLDT_ERR_COLL43;
    case NLDT_EPC_STATUS11:
      return NLDT_ERR_COLL11;
    default:
      return NLDT_ERR_COLLOTHER;
  }
}

bool nldtotstarted(const nldtcx *cx) {
  return cx != nullptr && (cx->nldtcxflag & NLDT_FLAG_EVCOLL) != 0;
}

// Item 3 set to the session value, the identifier registered as hexadecimal
// text and posted as event 7. *items (when asked) gets item 3's address.
int32_t nldtotreg(nldtcx *cx, const uint8_t id[8], uint32_t value, const char *digits,
                  uint32_t **items) {
  // nldtotset needs the item's address and fails without it; nldtotCF3
  // registers the identifier all the same.
  if (cx->nldtcxepc->cfvalue(NLDT_EPC_REGITEM, value, items) != 0 && items != nullptr)
    return NLDT_ERR_NOCOLL;
  char text[17];
  for (int i = 0; i < 8; i++) {
    text[2 * i] = digits[id[i] >> 4];
    text[2 * i + 1] = digits[id[i] & 0x0F];
  }
  text[16] = '\0';
  if (cx->nldtcxepc->addreg(text, NLDT_EPC_REGITEM, cx->nldtcxepcfctx) != 0)
    return NLDT_ERR_NOCOLL;
  cx->nldtcxepc->event(NLDT_EV_REGID, id, 8, nullptr, cx->nldtcxepcfctx);
  cx->nldtcxepc->flush();
  return 0;
}

// Begin or end of a timed event; the list holds the event bits, 0, the
// event's number and the sequence pointer.
int32_t nldtottimed(nldtcx *cx, const uint32_t *ectx, bool begin, va_list args) {
  if (!nldtotstarted(cx)) return NLDT_ERR_NOCOLL;
  uint8_t bits[NLDT_MASK_BYTES] = {};
  for (int bit; (bit = va_arg(args, int)) != 0;) nldtsetbit(bits, static_cast<uint32_t>(bit));
  uint32_t number = va_arg(args, uint32_t);
  uint32_t *seq = va_arg(args, uint32_t *);
  uint32_t cfv[3];
  if (ectx != nullptr) memcpy(cfv, ectx, sizeof cfv);
  const uint32_t *items = ectx != nullptr ? cfv : nullptr;
  auto call = begin ? cx->nldtcxepc->start : cx->nldtcxepc->end;
  return call(NLDT_EV_TIMED, seq, &number, sizeof number, items, cx->nldtcxepcfctx);
}

}  // namespace

extern "C" {

int32_t nldtotinit(nldtcx *cx, const char *regtext, uint32_t level, const char *trcname,
                   const char *desc) {
  if (cx == nullptr || trcname == nullptr || desc == nullptr) return NLDT_ERR_COLLARGS;
  nldtregfac(cx);
  // The parameter key asks for collection where it can be had: when the
  // start fails below, the switch it turned on goes back off so that the
  // calls keep reaching the text stream instead of being dropped.
  const bool fromkey = cx->use_evcoll_nldtcx == 0;
  if (fromkey) cx->use_evcoll_nldtcx = nldtotswitch(cx);
  if (cx->use_evcoll_nldtcx == 0) return 0;

  uint32_t *block = nullptr;
  int32_t status = cx->nldtcxepc->init(regtext, &block, &cx->nldtcxepcfctx);
  if (status == 0) {
    cx->nldtcxflag |= NLDT_FLAG_EVCOLL;
    cx->nldtcxevents = block;
    if (level > 0) {
      uint32_t vector[NLDT_EPC_CFITEMS] = {};
      for (int i = 1; i < NLDT_EPC_CFITEMS; i++) vector[i] = level > 3;
      vector[2] = level > 5;
      vector[3] = vector[4] = level > 15;
      // The collection is named after the trace file, less its ".trc".
      char name[1024];
      size_t n = strlen(trcname);
      if (n >= 4 && strcmp(trcname + n - 4, ".trc") == 0) n -= 4;
      if (n >= sizeof name) {
        status = NLDT_EPC_STATUS67;
      } else {
        memcpy(name, trcname, n);
        name[n] = '\0';
        status = cx->nldtcxepc->collect(vector, name, desc, cx->nldtcxepcfctx);
        uint32_t *item = nullptr;
        if (status == 0) status = cx->nldtcxepc->cfvalue(NLDT_EPC_REGITEM, 0, &item);
        if (status == 0) {
          cx->nldtcxflag |= NLDT_FLAG_ON;
          return 0;
        }
      }
    }
  }
  cx->nldtcxflag &= static_cast<uint8_t>(~NLDT_FLAG_EVCOLL);
  cx->nldtcxevents = nullptr;
  if (fromkey) cx->use_evcoll_nldtcx = 0;
  return nldtotmap(status);
}

void nldtotdrop(nldtcx *cx) {
  if (cx == nullptr || (cx->nldtcxflag & NLDT_FLAG_EVCOLL) == 0) return;
  cx->nldtcxepc->drop(cx->nldtcxepcfctx);
  cx->nldtcxflag &= static_cast<uint8_t>(~NLDT_FLAG_EVCOLL);
  cx->nldtcxevents = nullptr;
}

int32_t nldtotCF3(nldtcx *cx, const uint8_t id[8], uint32_t value) {
  if (id == nullptr || !nldtotstarted(cx)) return NLDT_ERR_NOCOLL;
  return nldtotreg(cx, id, value, "0123456789ABCDEF", nullptr);
}

int32_t nldtotset(nlepe *pe, nldtcx *cx, const uint8_t id[8], uint32_t value,
                  uint32_t **items) {
  if (items != nullptr) *items = nullptr;
  if (cx == nullptr) {
    nldtfail(pe, NLDT_ERR_NOCONTEXT);
    return NLDT_ERR_NOCOLL;
  }
  if (id == nullptr || !nldtotstarted(cx)) return NLDT_ERR_NOCOLL;
  uint32_t *item = nullptr;
  int32_t rc = nldtotreg(cx, id, value, "0123456789abcdef", &item);
  if (rc != 0 || item == nullptr) return NLDT_ERR_NOCOLL;
  // The items lie in one array; the address handed back is item 3's.
  if (items != nullptr) *items = item - (NLDT_EPC_REGITEM - 1);
  return 0;
}

int32_t nldtotbegin(nlepe *, nldtcx *cx, uint32_t *ectx, uint32_t, uint32_t, uint32_t last,
                  ...) {
  va_list args;
  va_start(args, last);
  int32_t rc = nldtottimed(cx, ectx, true, args);
  va_end(args);
  return rc;
}

int32_t nldtotend(nlepe *, nldtcx *cx, uint32_t *ectx, uint32_t, uint32_t, uint32_t last,
                  ...) {
  va_list args;
  va_start(args, last);
  int32_t rc = nldtottimed(cx, ectx, false, args);
  va_end(args);
  return rc;
}

int32_t nldtotdereg(nlepe *pe, nldtcx *cx, const uint32_t *ectx, uint32_t *target) {
  if (cx == nullptr) {
    nldtfail(pe, NLDT_ERR_NOCONTEXT);
    return NLDT_ERR_NOCOLL;
  }
  if (!nldtotstarted(cx) || target == nullptr) return NLDT_ERR_NOCOLL;
  if (ectx != nullptr) target[2] = ectx[2];
  return cx->nldtcxepc->remreg(NLDT_EPC_REGITEM, cx->nldtcxepcfctx);
}

}  // extern "C"
