// ttckpu: the descriptors of a statement's defines and binds after its call
// record, and the switch to its bind rows.
//
// The descriptors go as element 39 through the descriptor routine that
// negotiation chose (full, version 7 or version 6 records): the host record
// holds a pointer and is never copied to the wire as it lies in memory.
// Progress is kept in a frame on the state stack, so that a transport that
// would block stops the walk at one descriptor and the driver's next run
// goes on with it.
#include "twotask/column/execute_callback.h"

#include <string.h>

#include "twotask/column/column_transfer.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/driver/two_task_driver.h"

extern "C" const oacdef ttckpuph = {1, 0x80, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0};

namespace {

enum { K_START = 0, K_DEFINES = 1, K_BINDS = 2 };

// The frame (40 bytes on the 32-bit layout; host sizes here).
struct kpu_frame {
  int32_t state;   // K_*
  uint16_t pos;    // next define position, from 1
  kpuuc *col;      // the define or bind being sent
  oacdef ph;       // the placeholder descriptor
};

// The walk's frame and the deepest chain of the descriptor routines above
// it (a full descriptor through the record routine, its integers and byte
// strings) fit the state stack.
static_assert(TTC_FRAME_ROOM(sizeof(kpu_frame)) + TTC_FRAME_ROOM(TTC_FRAME_OAC) +
                      2 * TTC_FRAME_ROOM(TTC_FRAME_BUR) + TTC_FRAME_ROOM(TTC_FRAME_I2U) +
                      TTC_FRAME_ROOM(TTC_FRAME_CLR) <=
                  sizeof(((savdef *)nullptr)->savcsv),
              "the descriptor walk fits the state stack");

// The longest value a bind may have before it is the statement's long bind.
uint32_t long_limit(const hstdef *hst) {
  return (hst->hstflg & HST_LONG4000) != 0 || hst->hstpro >= 5 ? 4000u : 2000u;
}

int32_t send_descriptor(hstdef *hst, const oacdef *d) {
  if (ttcrtnum(hst, TTC_T_OAC) == 1) return TTC_ERR_UNSUPPORTED;
  return ttcmove(hst, const_cast<oacdef *>(d), static_cast<int32_t>(sizeof(oacdef)), TTC_T_OAC,
                 TTC_SEND, nullptr);
}

// The next define descriptor: the define at position fr->pos, or the
// placeholder when that position has none; null after the last define.
int32_t next_define(hstdef *hst, kpu_frame *fr, const oacdef **out) {
  kpuuc *c = fr->col;
  *out = nullptr;
  if (c == nullptr) return 0;
  if (c->kpuuccwd != KPUUC_CWD) return ttckce(hst, c->kpuuccwd, KPUUC_CWD, c, 1);
  // Defines are kept in position order; one below the walk's position
  // could never be reached.
  if (c->kpuucvnm < fr->pos) return TTC_ERR_PROTOCOL;
  *out = c->kpuucvnm == fr->pos ? &c->kpuucoac : &fr->ph;
  return 0;
}

// A bind's descriptor, after the long-bind and no-value checks.
int32_t bind_descriptor(hstdef *hst, kpucx *cx, kpu_frame *fr, const oacdef **out) {
  kpuuc *c = fr->col;
  if (c->kpuuccwd != KPUUC_CWD) return ttckce(hst, c->kpuuccwd, KPUUC_CWD, c, 1);
  const oacdef *d = (c->kpuuctyp & KPUUC_DESCRIBED) != 0 ? &c->kpuucoac : &fr->ph;
  uint32_t wire = d->oacmxl;
  if ((d->oacfl2 & 0x10) == 0) {
    if (d->oacmxl > 0x7FFFFFFFu) return TTC_ERR_WORD;
    int32_t answer = 0;
    const int32_t e = ttcdescl(hst, d->oacdty, static_cast<int32_t>(d->oacmxl), &answer);
    if (e != 0) return e;
    wire = answer < 0 ? 0u : static_cast<uint32_t>(answer);
  }
  if (cx->kpucxtyp != KPUCX_T_EXECUTE && wire > long_limit(hst)) {
    if (cx->kpucxlng != nullptr && cx->kpucxlng != c) return KPU_ERR_TWOLONG;
    cx->kpucxlng = c;
  }
  if (wire != 0) cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl & ~KPUCX_L_NOVALUES);
  *out = d;
  return 0;
}

// Whether the bind rows follow the descriptors at once.
bool rows_follow(const hstdef *hst, const kpucx *cx) {
  if ((cx->kpucxflg & KPUCX_VALUES) == 0 || cx->kpucxnbnd == 0) return false;
  if ((cx->kpucxlfl & KPUCX_L_NOVALUES) != 0) return false;
  if ((cx->kpucxlfl & (KPUCX_L_SEND | KPUCX_L_VECTOR)) == KPUCX_L_VECTOR) return false;
  return (cx->kpucxflg & KPUCX_ASKED) == 0 || (cx->kpucxsth != nullptr && hst->hstpro != 4);
}

// The bind walk begins: until a bind shows a length, none has a value.
void start_binds(kpucx *cx, kpu_frame *fr) {
  fr->col = cx->kpucxbnd;
  fr->state = K_BINDS;
  if ((cx->kpucxflg & KPUCX_BINDS) != 0)
    cx->kpucxlfl = static_cast<uint8_t>(cx->kpucxlfl | KPUCX_L_NOVALUES);
}

int32_t call_sent(hstdef *hst, kputx *tx) {
  ucadef *uca = tx->kputxuca;
  kpucx *cx = tx->kputxctx;
  int32_t e = 0;
  kpu_frame *fr = static_cast<kpu_frame *>(ttcfrm_take(hst, sizeof(kpu_frame), &e));
  if (fr == nullptr) return e;
  for (;;) {
    switch (fr->state) {
      case K_START:
        fr->ph = ttckpuph;
        if ((cx->kpucxflg & KPUCX_BINDS) != 0) cx->kpucxlng = nullptr;
        fr->pos = 1;
        fr->col = cx->kpucxdfn;
        fr->state = K_DEFINES;
        if ((cx->kpucxflg & KPUCX_DEFINES) == 0) start_binds(cx, fr);
        break;
      case K_DEFINES: {
        const oacdef *d = nullptr;
        if ((e = next_define(hst, fr, &d)) != 0) return e;
        if (d != nullptr) {
          if ((e = send_descriptor(hst, d)) != 0) return e;
          if (d != &fr->ph) fr->col = fr->col->kpuucnxt;
          ++fr->pos;
          break;
        }
        start_binds(cx, fr);
        break;
      }
      case K_BINDS: {
        if ((cx->kpucxflg & KPUCX_BINDS) != 0 && fr->col != nullptr) {
          const oacdef *d = nullptr;
          if ((e = bind_descriptor(hst, cx, fr, &d)) != 0) return e;
          if ((e = send_descriptor(hst, d)) != 0) return e;
          fr->col = fr->col->kpuucnxt;
          break;
        }
        ttcfrm_done(hst, fr, sizeof *fr);
        if (rows_follow(hst, cx)) {
          uca->ucasta = TTCDRV_S_ROWS_TYPE;
          rxhdef &rxh = uca->ucatti.ttirxh;
          rxh.rxhflg = 3;
          rxh.rxhcnt = static_cast<uint16_t>(cx->kpucxnbnd);
          rxh.rxhacl = 0;
          if ((cx->kpucxflg & KPUCX_ONE_ROW) != 0) {
            rxh.rxhitn = 0;
            rxh.rxhnit = 1;
          } else {
            rxh.rxhitn = static_cast<uint16_t>(tx->kputxitn);
            rxh.rxhnit = static_cast<uint16_t>(tx->kputxnit - tx->kputxitn);
          }
        }
        return 0;
      }
      default:
        return TTC_ERR_MODE;
    }
  }
}

}  // namespace

extern "C" int32_t ttckpu(hstdef *hst, void *context) {
  kputx *tx = static_cast<kputx *>(context);
  ucadef *uca = tx->kputxuca;
  kpucx *cx = tx->kputxctx;
  if (uca->ucasta == TTCDRV_S_ROW_CALLBACK) {
    uca->ucasta = TTCDRV_S_ROW_RECV;
    if (cx->kpucxtyp == KPUCX_T_EXECUTE) {
      rxhdef &rxh = uca->ucatti.ttirxh;
      rxh.rxhitn = static_cast<uint16_t>(tx->kputxitn);
      ++tx->kputxitn;
      rxh.rxhnit = static_cast<uint16_t>(tx->kputxnit - rxh.rxhitn);
    }
    return 0;
  }
  if (uca->ucasta != TTCDRV_S_CALLBACK) return 0;
  if (cx->kpucxcwd != KPUCX_CWD) return ttckce(hst, cx->kpucxcwd, KPUCX_CWD, cx, 2);
  return call_sent(hst, tx);
}
