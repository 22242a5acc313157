// The bind, define and describe entry points of a cursor area. Two things
// happen here before the user program interface is called: a packed-decimal
// or display value gets the format text its length and scale give, and a
// cursor variable (type 102) is joined to the binding cursor's connection,
// the server's cursor number bound into its rcs3.
#include <stdint.h>

#include "callif/cursor_calls/cursor_calls.h"
#include "twotask/host/bind_calls.h"
#include "twotask/host/define_calls.h"
#include "twotask/host/describe_calls.h"
#include "twotask/host/upi.h"

namespace {

// The format passed on with a value.
struct value_format {
  const char *text = nullptr;
  int32_t length = 0;
  int32_t type = 0;
  char own[8] = {};
};

// Packed decimal and display take a format: built from the value's length
// and scale, or the caller's own with scale -1. Other types, and any call
// made while another is pending, pass none. 0 or 1457.
int32_t pick_format(const cda_def *cda, int32_t type, int32_t length, int32_t scale,
                    const char *fmt, int32_t fmtl, int32_t fmtt, value_format *out) {
  if (type != CDA_TYPE_PACKED_DECIMAL && type != CDA_TYPE_DISPLAY) return 0;
  if (jqv_pending(cda)) return 0;
  if (scale == -1) {
    out->text = fmt;
    out->length = fmtl;
    out->type = fmtt;
    return 0;
  }
  if (const int32_t e = jqvstf(type, length, scale, out->own); e != 0) return e;
  out->text = out->own;
  out->length = 6;
  out->type = 7;
  return 0;
}

// A cursor variable is itself a cursor area: it joins the binding cursor's
// connection, is accepted by the cursor entry points from now on, and the
// bind is of its rcs3, where the server's cursor number lands.
void bind_cursor_variable(cda_def *cda, int32_t type, uint8_t **value, int32_t *length) {
  if (type != CDA_TYPE_CURSOR || *value == nullptr) return;
  auto *bound = reinterpret_cast<cda_def *>(*value);
  bound->rcsp = cda->rcsp;
  bound->rcs2 |= CDA_FLAG_CURSOR_VARIABLE;
  cda->rcs2 |= CDA_FLAG_BOUND_VARIABLE;
  *value = reinterpret_cast<uint8_t *>(&bound->rcs3);
  *length = static_cast<int32_t>(sizeof bound->rcs3);
}

// An out-address the caller gave: neither null nor -1.
template <typename T>
bool given(T *p) {
  return p != nullptr && reinterpret_cast<intptr_t>(p) != -1;
}

}  // namespace

extern "C" int jqvbrv(cda_def *cda, const char *sqlvar, int32_t sqlvl, uint8_t *progv,
                      int32_t progvl, int32_t ftype, int32_t scale, int16_t *indp,
                      const char *fmt, int32_t fmtl, int32_t fmtt) {
  return jqv_on_cursor(cda, JQV_FC_BIND_NAME, [&](hstdef *h) {
    value_format f;
    if (const int32_t e = pick_format(cda, ftype, progvl, scale, fmt, fmtl, fmtt, &f); e != 0)
      return jqvr32(cda, e);
    bind_cursor_variable(cda, ftype, &progv, &progvl);
    upibrv(h, cda->rcs3, sqlvar, sqlvl, progv, progvl, ftype, indp, f.text, f.length, f.type);
    return jqvc32(cda);
  });
}

extern "C" int jqvbrn(cda_def *cda, int32_t sqlvn, uint8_t *progv, int32_t progvl, int32_t ftype,
                      int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt) {
  return jqv_on_cursor(cda, JQV_FC_BIND_NUMBER, [&](hstdef *h) {
    value_format f;
    if (const int32_t e = pick_format(cda, ftype, progvl, scale, fmt, fmtl, fmtt, &f); e != 0)
      return jqvr32(cda, e);
    bind_cursor_variable(cda, ftype, &progv, &progvl);
    upibrn(h, cda->rcs3, sqlvn, progv, progvl, ftype, indp, f.text, f.length, f.type);
    return jqvc32(cda);
  });
}

extern "C" int jqvbra(cda_def *cda, const char *sqlvar, int32_t sqlvl, uint8_t *progv,
                      int32_t progvl, int32_t ftype, int32_t scale, int16_t *indp, uint16_t *alen,
                      uint16_t *arcode, uint32_t maxsiz, uint32_t *cursiz, const char *fmt,
                      int32_t fmtl, int32_t fmtt) {
  return jqv_on_cursor(cda, JQV_FC_BIND_ARRAY, [&](hstdef *h) {
    if (ftype == CDA_TYPE_CURSOR && (maxsiz != 0 || cursiz != nullptr))
      return jqvr32(cda, CDA_ERR_CURSOR_ARRAY);
    value_format f;
    if (const int32_t e = pick_format(cda, ftype, progvl, scale, fmt, fmtl, fmtt, &f); e != 0)
      return jqvr32(cda, e);
    bind_cursor_variable(cda, ftype, &progv, &progvl);
    upibra(h, cda->rcs3, sqlvar, sqlvl, progv, progvl, ftype, indp, alen, arcode, maxsiz, cursiz,
           f.text, f.length, f.type);
    return jqvc32(cda);
  });
}

extern "C" int jqvbndps(cda_def *cda, uint8_t opcode, const char *sqlvar, int32_t sqlvl,
                        uint8_t *pvctx, int32_t progvl, int32_t ftype, int32_t scale,
                        int16_t *indp, uint16_t *alen, uint16_t *arcode, int32_t pv_skip,
                        int32_t ind_skip, int32_t alen_skip, int32_t rc_skip, uint32_t maxsiz,
                        uint32_t *cursiz, const char *fmt, int32_t fmtl, int32_t fmtt) {
  if (opcode > 1 && cda != nullptr) return jqvr32(cda, CDA_ERR_BAD_OPERATION);
  return jqv_on_cursor(cda, JQV_FC_BIND_PS, [&](hstdef *h) {
    if (ftype == CDA_TYPE_CURSOR && (maxsiz != 0 || cursiz != nullptr))
      return jqvr32(cda, CDA_ERR_CURSOR_ARRAY);
    value_format f;
    if (const int32_t e = pick_format(cda, ftype, progvl, scale, fmt, fmtl, fmtt, &f); e != 0)
      return jqvr32(cda, e);
    bind_cursor_variable(cda, ftype, &pvctx, &progvl);
    upibrps(h, cda->rcs3, opcode, sqlvar, sqlvl, pvctx, progvl, ftype, indp, alen, arcode, pv_skip,
            ind_skip, alen_skip, rc_skip, maxsiz, cursiz, f.text, f.length, f.type);
    return jqvc32(cda);
  });
}

extern "C" int jqvdfn(cda_def *cda, int32_t pos, uint8_t *buf, int32_t bufl, int32_t ftype,
                      int32_t scale, int16_t *indp, const char *fmt, int32_t fmtl, int32_t fmtt,
                      uint16_t *rlen, uint16_t *rcode) {
  return jqv_on_cursor(cda, JQV_FC_DEFINE, [&](hstdef *h) {
    value_format f;
    if (const int32_t e = pick_format(cda, ftype, bufl, scale, fmt, fmtl, fmtt, &f); e != 0)
      return jqvr32(cda, e);
    return jqvr32(cda, upidfn(h, cda->rcs3, pos, buf, bufl, ftype, indp, f.text, f.length, rlen,
                              rcode, f.type));
  });
}

extern "C" int jqvdfnps(cda_def *cda, uint8_t opcode, int32_t pos, uint8_t *bufctx, int32_t bufl,
                        int32_t ftype, int32_t scale, int16_t *indp, const char *fmt,
                        int32_t fmtl, int32_t fmtt, uint16_t *rlen, uint16_t *rcode,
                        int32_t pv_skip, int32_t ind_skip, int32_t alen_skip, int32_t rc_skip) {
  if (opcode > 1 && cda != nullptr) return jqvr32(cda, CDA_ERR_BAD_OPERATION);
  return jqv_on_cursor(cda, JQV_FC_DEFINE_PS, [&](hstdef *h) {
    value_format f;
    if (const int32_t e = pick_format(cda, ftype, bufl, scale, fmt, fmtl, fmtt, &f); e != 0)
      return jqvr32(cda, e);
    return jqvr32(cda, upidfps(h, cda->rcs3, opcode, pos, bufctx, bufl, ftype, indp, f.text,
                               f.length, rlen, rcode, pv_skip, ind_skip, alen_skip, rc_skip));
  });
}

extern "C" int jqvdsc(cda_def *cda, int32_t pos, uint16_t *dbsize, uint16_t *fsize,
                      int16_t *rcode, int16_t *dtype, char *buf, uint16_t *bufl,
                      uint16_t *dsize) {
  return jqv_on_cursor(cda, JQV_FC_DESCRIBE, [&](hstdef *h) {
    uint8_t type = 0;
    const int32_t r =
        upidsc(h, cda->rcs3, pos, dbsize, fsize, rcode, &type, buf, bufl, dsize, nullptr, nullptr,
               nullptr);
    if (given(dtype) && r != UPI_ERR_WOULDBLOCK) *dtype = type;
    return jqvc32(cda);
  });
}

extern "C" int jqvdsp(cda_def *cda, int32_t pos, int32_t *dbsize, int16_t *dbtype, char *cbuf,
                      int32_t *cbufl, int32_t *dsize, int16_t *prec, int16_t *scale,
                      int16_t *nullok) {
  if (cda == nullptr) return -CDA_ERR_INVALID_CURSOR;
  if (!jqv_cursor_ok(cda)) return jqvr32(cda, CDA_ERR_INVALID_CURSOR);
  if (!jqv_pending(cda)) cda->fc = JQV_FC_DESCRIBE_ALL;
  // The interface's widths are narrower than the caller's: the results
  // come back into locals and are copied to each address given.
  uint16_t size = 0, namel = 0, display = 0;
  uint8_t type = 0, precision = 0, null_ok = 0;
  int8_t sc = 0;
  if (given(cbufl)) namel = static_cast<uint16_t>(*cbufl < 0 ? 0 : *cbufl > 65535 ? 65535 : *cbufl);
  const int32_t r = upidsc(jqv_host(cda), cda->rcs3, pos, &size, nullptr, nullptr, &type, cbuf,
                           given(cbufl) ? &namel : nullptr, &display, &precision, &sc, &null_ok);
  if (r != UPI_ERR_WOULDBLOCK) {
    if (given(dbsize)) *dbsize = size;
    if (given(dbtype)) *dbtype = type;
    if (given(cbufl)) *cbufl = namel;
    if (given(dsize)) *dsize = display;
    if (given(prec)) *prec = precision;
    if (given(scale)) *scale = sc;
    if (given(nullok)) *nullok = null_ok;
  }
  return jqvc32(cda);
}

extern "C" int jqvnam(cda_def *cda, int32_t pos, char *, int16_t *tbufl, char *buf,
                      uint16_t *bufl) {
  return jqv_on_cursor(cda, JQV_FC_NAME, [&](hstdef *h) {
    if (given(tbufl) && !jqv_pending(cda)) *tbufl = 0;
    upidsc(h, cda->rcs3, pos, nullptr, nullptr, nullptr, nullptr, buf, bufl, nullptr, nullptr,
           nullptr, nullptr);
    return jqvc32(cda);
  });
}
