// Conversion between two format descriptors: see format_conversion.h.
#include "objects/pickler/convert/format_conversion.h"

#include <string.h>

#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/handles/handle_changes.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/type_descriptors.h"
#include "objects/pickler/walk/walk_internal.h"

const uint8_t kopxx2[2][2] = {{0, 1}, {1, 0}};
const uint8_t kopxx4[2][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}};
const uint8_t kopxx8[2][8] = {{0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0}};

namespace {

// The table for an integer of size bytes in an FDO's byte order; the
// sizes an FDO can give its integer kinds are 2, 4 and 8.
const uint8_t* table_for(uint32_t size, const kopfdo* fdo) {
  const int rev = (kopfgflg(fdo) & KOPF_B2_MSB_FIRST) != 0 ? 1 : 0;
  switch (size) {
    case 2:
      return kopxx2[rev];
    case 4:
      return kopxx4[rev];
    default:
      return kopxx8[rev];
  }
}

// An integer size the tables cover: anything else (an FDO whose size byte
// for the kind is odd) is treated as the kind's natural width, so no table
// is read past its end.
uint8_t int_size(const kopfdo* fdo, uint8_t opcode, uint8_t natural) {
  const uint32_t s = kopfgsize(opcode, fdo);
  return s == 2 || s == 4 || s == 8 ? static_cast<uint8_t>(s) : natural;
}

void fill_side(kopxi* side, const kopfdo* fdo, kopxf* xf) {
  side->fdo_kopxi = fdo;
  side->s2_kopxi = int_size(fdo, KOPM_OTS_UINT16, 2);
  side->s4_kopxi = int_size(fdo, KOPM_OTS_UINT32, 4);
  side->o2_kopxi = table_for(side->s2_kopxi, fdo);
  side->o4_kopxi = table_for(side->s4_kopxi, fdo);
  side->kopxf_kopxi = xf;
}

// Moves an integer of n significant bytes from the from side's positions
// to the to side's, then fills the to side's wider positions with the sign
// (0xFF for a negative signed value) or with zeros.
void move_int(const uint8_t* src, uint8_t* dst, uint32_t n, const uint8_t* from_tab, uint32_t from_size,
              const uint8_t* to_tab, uint32_t to_size, bool is_signed) {
  const uint32_t moved = n < from_size ? n : from_size;
  const uint32_t kept = moved < to_size ? moved : to_size;
  for (uint32_t k = 0; k < kept; ++k) dst[to_tab[k]] = src[from_tab[k]];
  const bool negative = is_signed && moved > 0 && (src[from_tab[moved - 1]] & 0x80u) != 0;
  for (uint32_t k = kept; k < to_size; ++k) dst[to_tab[k]] = negative ? 0xFFu : 0x00u;
}

// The row-id record's layout in a side's FDO, computed once per run.
const koplds* rowid_layout(kopxi* side) {
  if (side->rlds_kopxi[0] == 0) kopldsinit(koptrid, side->fdo_kopxi, side->rlds_kopxi);
  return side->rlds_kopxi;
}

// Character forms of operand byte 3.
constexpr uint8_t kFormDatabase = 1;
constexpr uint8_t kFormNational = 2;
constexpr uint8_t kFormExplicit = 3;
// Items of the language handle's numeric changes: the character set.
constexpr int kItemCharset = 79;

uint32_t declared_length(const uint8_t* opcode) { return static_cast<uint32_t>(opcode[1]) << 8 | opcode[2]; }

// Bytes per character of a set loaded into the record's language handle:
// only a fixed-width multi-byte set has a width other than 1.
uint32_t charset_width(kopxf* xf, uint16_t csid) {
  lxhnd* h = xf->lid_kopxf;
  if (h == nullptr || lxhnmod(h, csid, kItemCharset, 1, xf->gloptr_kopxf) == 0) return 1;
  const bool fixed = (h->lxhndflg & LXHND_FIXED) != 0 && (h->lxhndflg & LXHND_SINGLE) == 0;
  return fixed && h->lxhndmax != 0 ? h->lxhndmax : 1;
}

// The sets two sides use for a value's form.
uint16_t side_set(const kopxi* side, uint8_t form) { return form == kFormNational ? side->ncs_kopxi : side->cs_kopxi; }

uint32_t max_converted(const uint8_t* opcode, kopxf* xf, uint32_t length, const kopxi* to, const kopxi* from) {
  const uint8_t form = opcode[3];
  if (xf->cnvreq_kopxf == 0 || form == kFormExplicit) return length;
  const uint16_t dst = side_set(to, form);
  const uint16_t src = side_set(from, form);
  if (dst == src) return length;
  const uint8_t* dcs = lxhci2h(dst, xf->gloptr_kopxf);
  const uint8_t* scs = lxhci2h(src, xf->gloptr_kopxf);
  // A set that cannot be loaded fails the conversion itself; its length
  // estimate stays the value's own.
  if (dcs == nullptr || scs == nullptr) return length;
  const uint64_t most = static_cast<uint64_t>(length) * lxgratio(dcs, scs, xf->gloptr_kopxf);
  return most > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(most);
}

// Copies the least of capacity, the source length and the limit, and
// advances the source past it.
uint32_t plain_copy(const uint8_t** src, uint32_t* srclen, uint8_t* dst, uint32_t capacity, uint32_t limit) {
  uint32_t n = capacity < *srclen ? capacity : *srclen;
  if (limit < n) n = limit;
  memcpy(dst, *src, n);
  *src += n;
  *srclen -= n;
  return n;
}

// Check flags of kopxcvt.
constexpr uint32_t kCheckText = 1, kCheckChar = 2, kCheckVarchar2 = 4, kCheckRaw = 8;

}  // namespace

extern "C" uint8_t kopxfinit(kopectx* ctx, const kopefcs* cbks, const kopfdo* imgfdo, const kopfdo* objfdo,
                             const koplds* imglds, const koplds* objlds, lxglo* glo, kopxf* xf) {
  memset(xf, 0, sizeof *xf);
  xf->gloptr_kopxf = glo;
  xf->lid_kopxf = ctx->lid_kopectx;
  xf->imgi_kopxf.cs_kopxi = static_cast<uint16_t>(kopfgcset(imgfdo));
  xf->imgi_kopxf.ncs_kopxi = static_cast<uint16_t>(kopfgncset(imgfdo));
  xf->obji_kopxf.cs_kopxi = static_cast<uint16_t>(kopfgcset(objfdo));
  xf->obji_kopxf.ncs_kopxi = static_cast<uint16_t>(kopfgncset(objfdo));
  // Both descriptors passed their check, so each is KOPF_LEN bytes long
  // when their length fields agree.
  if (memcmp(imgfdo, objfdo, KOPF_LEN) == 0) return 0;
  xf->cnvreq_kopxf = 1;
  xf->ldsi_kopxf = imglds;
  xf->ldso_kopxf = objlds;
  fill_side(&xf->imgi_kopxf, imgfdo, xf);
  fill_side(&xf->obji_kopxf, objfdo, xf);
  xf->memctx_kopxf = ctx->stmemctx_kopectx;
  xf->alc_kopxf = ctx->stalc_kopectx;
  xf->fre_kopxf = ctx->stfre_kopectx;
  if (cbks != nullptr) {
    xf->bhctx_kopxf = cbks->bhctx_kopefcs;
    xf->blhandle_kopxf = cbks->blhandle_kopefcs;
  }
  return 1;
}

extern "C" uint32_t kopxnpsc(const uint8_t* src, uint8_t* dst, uint8_t opcode, kopxi* from, kopxi* to) {
  if (kopfisptr(from->fdo_kopxi, opcode) != 0) {
    memcpy(dst, src, 4);
    return 4;
  }
  switch (opcode) {
    case KOPM_OTS_DATE:
      // Only the year is an integer; month, day and time are single bytes.
      memcpy(dst, src, 7);
      move_int(src, dst, 2, from->o2_kopxi, 2, to->o2_kopxi, 2, true);
      return kopfgsize(KOPM_OTS_DATE, to->fdo_kopxi);
    case KOPM_OTS_DECIMAL:
    case KOPM_OTS_DOUBLE:
    case KOPM_OTS_FLOAT:
    case KOPM_OTS_NUMBER: {
      const uint32_t size = kopfgsize(opcode, from->fdo_kopxi);
      memcpy(dst, src, size);
      return size;
    }
    case KOPM_OTS_UINT8:
    case KOPM_OTS_SINT8:
      dst[0] = src[0];
      return 1;
    case KOPM_OTS_UINT16:
    case KOPM_OTS_SINT16:
      move_int(src, dst, 2, from->o2_kopxi, from->s2_kopxi, to->o2_kopxi, to->s2_kopxi,
               opcode == KOPM_OTS_SINT16);
      return to->s2_kopxi;
    case KOPM_OTS_SINT32:
    case KOPM_OTS_UINT32:
      move_int(src, dst, 4, from->o4_kopxi, from->s4_kopxi, to->o4_kopxi, to->s4_kopxi,
               opcode == KOPM_OTS_SINT32);
      return to->s4_kopxi;
    case KOPM_OTS_ROWID: {
      // Fields of the row-id record: 4, 2, 1, 4 and 2 bytes, each at its
      // offset in the side's own layout.
      const koplds* fl = rowid_layout(from);
      const koplds* tl = rowid_layout(to);
      for (uint32_t n = 1; n <= 5; ++n) {
        const uint8_t* s = src + kopeaof(fl, n);
        uint8_t* d = dst + kopeaof(tl, n);
        if (n == 3) {
          d[0] = s[0];
        } else if (n == 2 || n == 5) {
          move_int(s, d, 2, from->o2_kopxi, from->s2_kopxi, to->o2_kopxi, to->s2_kopxi, false);
        } else {
          move_int(s, d, 4, from->o4_kopxi, from->s4_kopxi, to->o4_kopxi, to->s4_kopxi, false);
        }
      }
      return kopfgsize(KOPM_OTS_ROWID, to->fdo_kopxi);
    }
    default:
      return 0;
  }
}

extern "C" uint32_t kopxcvt(const uint8_t** src, uint32_t* srclen, uint8_t* dst, uint32_t capacity, kopxi* from,
                            kopxi* to, const uint8_t* opcode, lxglo* glo, uint32_t limit, uint32_t chklen,
                            uint32_t checks, uint8_t* status) {
  const uint8_t op = opcode[0];
  if (kopfisptr(from->fdo_kopxi, op) == 0) return kopxnpsc(*src, dst, op, from, to);
  *status = 0;
  switch (op) {
    case KOPM_OTS_SQL_CHAR:
    case KOPM_OTS_SQL_VARCHAR2: {
      const uint8_t form = opcode[3];
      const bool convert = (form == kFormDatabase || form == kFormNational) && side_set(from, form) != side_set(to, form);
      if (*srclen == 0) return 0;
      uint32_t n = 0;
      if (convert) {
        const uint8_t* dcs = lxhci2h(side_set(to, form), glo);
        const uint8_t* scs = lxhci2h(side_set(from, form), glo);
        size_t left = *srclen;
        const ptrdiff_t got =
            dcs != nullptr && scs != nullptr
                ? lxgcvp(dst, dcs, capacity, src, scs, &left, capacity >= limit ? LXCV_MAYEND : LXCV_MORE, glo)
                : -1;
        // A failed conversion is no length: the caller must not take the
        // error's -1 for a byte count.
        if (got < 0) {
          *status = KOPE_ST_CHARCNV;
          return 0;
        }
        *srclen = static_cast<uint32_t>(left);
        n = static_cast<uint32_t>(got);
      } else {
        n = plain_copy(src, srclen, dst, capacity, limit);
      }
      if (n > capacity) return n;
      kopxf* xf = to->kopxf_kopxi;
      const uint32_t declared = declared_length(opcode);
      if (xf != nullptr && xf->blhandle_kopxf != nullptr) {
        if (n != 0 && n != declared) *status = xf->blhandle_kopxf(xf->bhctx_kopxf, dst, glo, side_set(to, form), op, n, declared, form);
        return n;
      }
      const uint32_t wanted = op == KOPM_OTS_SQL_CHAR ? kCheckChar : kCheckVarchar2;
      if (xf != nullptr && (checks & (kCheckText | wanted)) != 0) *status = kopxccc(xf, opcode, chklen);
      return n;
    }
    case KOPM_OTS_REF:
    case KOPM_OTS_LOB:
    case KOPM_OTS_CANONICAL:
    case KOPM_OTS_CLOB:
    case KOPM_OTS_BLOB:
    case KOPM_OTS_BFILE:
      return plain_copy(src, srclen, dst, capacity, limit);
    case KOPM_OTS_RAW:
      if ((checks & kCheckRaw) != 0 && declared_length(opcode) < chklen) *status = 1;
      return plain_copy(src, srclen, dst, capacity, limit);
    default:
      return 0;
  }
}

extern "C" uint8_t kopxccc(kopxf* xf, const uint8_t* opcode, uint32_t length) {
  const uint8_t form = opcode[3];
  uint32_t width = 1;
  if (form == kFormDatabase || form == kFormNational) {
    uint32_t* cached = form == kFormDatabase ? &xf->csize_kopxf : &xf->ncsize_kopxf;
    if (*cached == 0) *cached = charset_width(xf, side_set(&xf->obji_kopxf, form));
    width = *cached;
  } else if (form == kFormExplicit) {
    width = charset_width(xf, static_cast<uint16_t>(opcode[4] << 8 | opcode[5]));
  }
  return static_cast<uint64_t>(length) > static_cast<uint64_t>(declared_length(opcode)) * width ? 1 : 0;
}

extern "C" uint32_t kopx_picmaxstrlen(const uint8_t* opcode, kopxf* xf, uint32_t length) {
  return max_converted(opcode, xf, length, &xf->imgi_kopxf, &xf->obji_kopxf);
}

extern "C" uint32_t kopx_unpmaxstrlen(const uint8_t* opcode, kopxf* xf, uint32_t length) {
  return max_converted(opcode, xf, length, &xf->obji_kopxf, &xf->imgi_kopxf);
}

extern "C" uint32_t kopxwadt(koper* rs, kopxf* xf, uint8_t** dst, const uint8_t** src, const uint8_t* group,
                             uint32_t first, uint32_t last) {
  const koplds* ot = kope::group_table(rs->olds_koper, group);
  const koplds* it = kope::group_table(rs->ilds_koper, group);
  kopxi* from = &xf->obji_kopxf;
  kopxi* to = &xf->imgi_kopxf;
  uint32_t leaves = 0;
  for (const uint8_t* p = group + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = kope::step(p))
    if (*p >= 1 && *p <= KOPT_LEAF_MAX) ++leaves;
  const bool whole = first == 0;
  const uint32_t lo = whole ? 1 : first;
  const uint32_t hi = whole || last == 0 || last >= leaves ? leaves : last;
  const bool to_end = hi == leaves;
  if (lo > leaves) return 0;
  const uint32_t ibeg = whole ? 0 : it[lo];
  const uint32_t obeg = whole ? 0 : ot[lo];
  const uint32_t iend = to_end ? it[0] : it[hi + 1];
  const uint32_t oend = to_end ? ot[0] : ot[hi + 1];
  memset(*dst, 0, iend - ibeg);
  uint32_t k = 0;
  for (const uint8_t* p = group + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = kope::step(p)) {
    const uint8_t op = *p;
    if (op < 1 || op > KOPT_LEAF_MAX) continue;
    ++k;
    if (k < lo) continue;
    if (k > hi) break;
    // An out-of-line value's slot stays zero: the patch list gives it the
    // value's data offset.
    if (kopfipt(op, from->fdo_kopxi) != 0) continue;
    kopxnpsc(*src + (ot[k] - obeg), *dst + (it[k] - ibeg), op, from, to);
  }
  *dst += iend - ibeg;
  *src += oend - obeg;
  return iend - ibeg;
}
