// LOB and file locators (ttcl2i), row-id descriptors (ttcrd2r) and result
// sets (ttcrs2c): host values that carry an opaque image, a row id or a
// statement's cursor, sent and received as a value of a plain wire type (or
// the cursor description) with the caller's length/indicator word.
#include <string.h>

#include "callif/execute/column_setup.h"
#include "callif/handles/handles.h"
#include "twotask/conversion/byte_moves.h"

namespace {

// Byte 5 of a locator holds a flag the receiving side clears before the
// peer's bytes arrive.
constexpr uint32_t LOC_FLAG_BYTE = 5;
constexpr uint8_t LOC_FLAG = 0x08;

struct l2i_frame {
  int32_t state;  // 0 at the start of a value, 1 once its flag is cleared
};

int32_t locator_size(uint8_t type) {
  switch (type) {
    case 112: case 113: return 86;
    case 114: case 115: return 530;
    default: return 0;
  }
}

// The describe answers of a host form carried as a plain wire type are
// those of that type's routine; a word with a length of 0 has no answer.
int32_t describe_as(hstdef *hst, void *value, int32_t length, uint8_t wire, int32_t *lind) {
  if (lind != nullptr && length == 0) return TTC_ERR_DESCLEN;
  return ttcroutine(hst, wire)(hst, value, length, wire, TTC_DESCRIBE, lind);
}

}  // namespace

extern "C" int32_t ttcl2i(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  const int32_t size = locator_size(type);
  if (mode == TTC_DESCRIBE) {
    if (size == 0) return TTC_ERR_UNSUPPORTED;
    if (lind == nullptr) {
      static_cast<uint8_t *>(value)[0] = type;
      static_cast<uint8_t *>(value)[1] = 1;
      return 0;
    }
    *lind = length <= 0 ? -size : size;
    return 0;
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (size == 0) return TTC_ERR_UNSUPPORTED;
  if (lind == nullptr || length < 0) return TTC_ERR_WORD;
  if (mode == TTC_SEND) return ttcmove(hst, value, length, TTC_T_BIN, TTC_SEND, lind);
  int32_t e = 0;
  l2i_frame *fr = static_cast<l2i_frame *>(ttcfrm_take(hst, sizeof(l2i_frame), &e));
  if (fr == nullptr) return e;
  if (fr->state == 0) {
    if (static_cast<uint32_t>(length) > LOC_FLAG_BYTE)
      static_cast<uint8_t *>(value)[LOC_FLAG_BYTE] &= static_cast<uint8_t>(~LOC_FLAG);
    fr->state = 1;
  }
  e = ttcmove(hst, value, length, TTC_T_BIN, TTC_RECEIVE, lind);
  if (e == 0 || ttcfinal(e)) ttcfrm_done(hst, fr, sizeof *fr);
  return e;
}

extern "C" int32_t ttcrd2r(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                           int32_t *lind) {
  if (type != TTC_T_RDD) return TTC_ERR_UNSUPPORTED;
  if (mode == TTC_DESCRIBE) return describe_as(hst, value, length, TTC_T_RID, lind);
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (lind == nullptr) return TTC_ERR_WORD;
  // The row id sits inside the handle layer's descriptor, at the offset
  // that layer fixes; the two-task layer sees only the bytes.
  uint8_t *rid = static_cast<uint8_t *>(value) + TTC_RDD_RIDOFF;
  return ttcmove(hst, rid, sizeof(riddef), TTC_T_RID, mode, lind);
}

namespace {

struct rs2c_frame {
  int32_t state;     // 0 at the start of a value, 1 receiving
  ttcfrm_hold hold;  // gives the description's arrays back when the frame is dropped
  kpdcwd desc;       // the cursor description received
};

// Gives back what the record routine allocated for a description's
// pointed arrays.
void free_description(hstdef *hst, kpdcwd *d) {
  dcbdef &dcb = d->dcb_kpdcwd;
  if (hst->hstmfre != nullptr) {
    auto release = [hst](void *p) {
      if (p != nullptr) hst->hstmfre(hst->hstmctx, p, "ttcrs2c description");
    };
    for (uint32_t i = 0; dcb.dcbuds != nullptr && i < dcb.dcbnuds; ++i) {
      release(dcb.dcbuds[i].udsoac.oactoid);
      release(dcb.dcbuds[i].udscolnm);
      release(dcb.dcbuds[i].udssnm);
      release(dcb.dcbuds[i].udstnm);
    }
    release(dcb.dcbuds);
    release(dcb.dcbdat);
  }
  dcb.dcbuds = nullptr;
  dcb.dcbnuds = 0;
  dcb.dcbdat = nullptr;
  dcb.dcbdatl = 0;
}

// A description receive dropped before it completed: the arrays the record
// routine allocated so far go back as its end would have given them back.
void drop_description(hstdef *hst, ttcfrm_hold *hold) {
  auto *fr = ttcfrm_holder<rs2c_frame>(hold);
  free_description(hst, &fr->desc);
}

// Builds the caller's statement from a received description: the handle
// layer's statement becomes a described statement on the result set's
// cursor (it copies what it keeps, the description is freed after). A value
// that is no statement handle is refused as a type not handled, its bytes
// already read so that the call's stream stays in step.
int32_t build_statement(hstdef *hst, kpdcwd *d, void *value) {
  if (!kpuhvld(value, KPU_HTYPE_STMT)) return TTC_ERR_UNSUPPORTED;
  return kpudc2r(d, static_cast<kpdStm *>(value), hst);
}

}  // namespace

extern "C" int32_t ttcrs2c(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                           int32_t *lind) {
  if (type != TTC_T_RSET) return TTC_ERR_UNSUPPORTED;
  if (mode == TTC_DESCRIBE) return describe_as(hst, value, length, TTC_T_CUR, lind);
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (mode == TTC_SEND) {
    if (lind != nullptr && *lind < 0 && *lind != -4) return TTC_ERR_WORD;
    if (length < 0) return TTC_ERR_WORD;
    // The statement's server cursor number, where the handle layer keeps it.
    int32_t cursor = 0;
    memcpy(&cursor, static_cast<const uint8_t *>(value) + TTC_STM_CRSROFF, sizeof cursor);
    return ttcmove(hst, &cursor, sizeof cursor, TTC_T_CUR, TTC_SEND, lind);
  }
  if (lind == nullptr || length < 0) return TTC_ERR_WORD;
  if (length == 0) {
    *lind = 4;
    return 0;
  }
  int32_t e = 0;
  rs2c_frame *fr = static_cast<rs2c_frame *>(ttcfrm_take(hst, sizeof(rs2c_frame), &e));
  if (fr == nullptr) return e;
  if (fr->state == 0) {
    memset(&fr->desc, 0, sizeof fr->desc);
    fr->state = 1;
    ttcfrm_keep(&fr->hold, drop_description);
  }
  if (hst->hstpro < 5) {
    e = ttcmove(hst, &fr->desc.cno_kpdcwd, sizeof fr->desc.cno_kpdcwd, TTC_T_CUR, TTC_RECEIVE,
                lind);
  } else {
    e = ttcmove(hst, &fr->desc, sizeof fr->desc, TTC_T_CWD, TTC_RECEIVE, lind);
  }
  if (e == 0) {
    e = build_statement(hst, &fr->desc, value);
    if (e == 0) *lind = 4;
  }
  if (e == 0 || ttcfinal(e)) {
    free_description(hst, &fr->desc);
    ttcfrm_done(hst, fr, sizeof *fr);
  }
  return e;
}
