// kpcxkti and kpcxk2u: what a define expects on the wire, and one received
// value converted into the define's buffer.
//
// A cursor column (type 116) builds the define's statement handle from the
// cursor description received; a short description or an element that is
// no statement handle answers "no conversion" (932) without touching it.
#include "twotask/column/define_conversion.h"

#include <string.h>

#include "datatypes/numbers/number_convert.h"
#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/text/counted_strings.h"
#include "nls/text/handle_text.h"
#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"
#include "callif/execute/column_setup.h"
#include "callif/handles/handles.h"
#include "callif/heaps/heaps.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/column/column_transfer.h"
#include "twotask/conversion/conversion_table.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/conversion/object_context.h"

namespace {

// A value of this many bytes or more reports its untruncated length as -2.
constexpr uint32_t LONG_VALUE = 32768;
// Bit of hstncflg: lengths of the value in conversion count characters.
constexpr uint16_t NC_CHARS = 0x02;
// Byte 5 of a locator holds a flag the receiving side clears.
constexpr uint32_t LOC_FLAG_BYTE = 5;
constexpr uint8_t LOC_FLAG = 0x08;
// Status of a conversion that blank padding cannot follow.
constexpr uint32_t LXCV_NOPAD = 23;

// How a define's wire length follows from its buffer length: the same,
// a fixed length, or the buffer length less a prefix or terminator.
enum { L_SAME, L_FIXED, L_MINUS };

// The wire type and length of a define type; false when it has none.
bool kti_lookup(uint16_t dty, uint16_t *wtype, int32_t *kind, int32_t *amount) {
  switch (dty) {
    case 1: case 2: case 8: case 23: case 24: case 25: case 29: case 96: case 105: case 106:
    case 112: case 113: case 114: case 115:
      *wtype = dty; *kind = L_SAME; *amount = 0; return true;
    case 3: case 68: case 4:
      *wtype = 2; *kind = L_FIXED; *amount = 22; return true;
    case 6: *wtype = 2; *kind = L_MINUS; *amount = 1; return true;
    case 5: case 97: *wtype = 1; *kind = L_MINUS; *amount = 1; return true;
    case 9: *wtype = 1; *kind = L_MINUS; *amount = 2; return true;
    case 15: *wtype = 23; *kind = L_MINUS; *amount = 2; return true;
    case 94: *wtype = 1; *kind = L_MINUS; *amount = 4; return true;
    case 95: *wtype = 23; *kind = L_MINUS; *amount = 4; return true;
    case 11: case 69: case 104:
      *wtype = 11; *kind = L_FIXED; *amount = static_cast<int32_t>(sizeof(riddef)); return true;
    case 12: case 156: *wtype = 12; *kind = L_FIXED; *amount = 7; return true;
    // A cursor column arrives as the host's cursor description.
    case 102: case 116:
      *wtype = 102; *kind = L_FIXED; *amount = static_cast<int32_t>(sizeof(kpdcwd)); return true;
    case 108: *wtype = 109; *kind = L_FIXED; *amount = 4000; return true;
    case 109: case 111: *wtype = dty; *kind = L_FIXED; *amount = 4000; return true;
    case 110: *wtype = 111; *kind = L_FIXED; *amount = 4000; return true;
    case 155: *wtype = 1; *kind = L_SAME; *amount = 0; return true;
    default: return false;
  }
}

// What kpcxk2u reports back, kept together while one value converts.
struct result {
  uint32_t len = 0;     // converted length
  int32_t untrunc = 0;  // untruncated length
  uint32_t bytes = 0;   // byte count
};

int32_t long_report(uint32_t srclen) {
  return srclen >= LONG_VALUE ? -2 : static_cast<int32_t>(srclen);
}

// Copies min(room, srclen) bytes; a cut whole value reports its length.
uint32_t copy_truncating(uint8_t *dst, uint32_t room, const uint8_t *src, uint32_t srclen,
                         uint8_t piece, result *r) {
  const uint32_t n = srclen < room ? srclen : room;
  if (n != 0) memcpy(dst, src, n);
  r->bytes = n;
  if (n < srclen && piece == KPCX_WHOLE) r->untrunc = long_report(srclen);
  return n;
}

// The same with a plain length report and the byte count left as it was.
uint32_t copy_reporting(uint8_t *dst, uint32_t room, const uint8_t *src, uint32_t srclen,
                        result *r) {
  const uint32_t n = srclen < room ? srclen : room;
  if (n != 0) memcpy(dst, src, n);
  if (n < srclen) r->untrunc = static_cast<int32_t>(srclen);
  return n;
}

void put_be32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The character fields of a define, read from its handle where it has one.
struct define_chars {
  uint16_t csid = 0;
  uint8_t form = 1;
  bool chars = false;  // lengths count characters
  bool pad = false;    // blank padding asked for
};

define_chars chars_of(hstdef *hst, const kpuuc *column) {
  define_chars d;
  if (column != nullptr) {
    d.pad = (column->kpuucuac.uacflg & UAC_FIXCHR) != 0;
    const uint8_t *h = static_cast<const uint8_t *>(column->kpuuchdl);
    if (h != nullptr) {
      uint32_t chrcnt = 0;
      uint16_t padword = 0;
      memcpy(&d.csid, h + TTC_DFN_CSID_OFF, sizeof d.csid);
      memcpy(&d.form, h + TTC_DFN_CSFRM_OFF, sizeof d.form);
      memcpy(&chrcnt, h + TTC_DFN_CHRCNT_OFF, sizeof chrcnt);
      memcpy(&padword, h + TTC_DFN_PAD_OFF, sizeof padword);
      d.chars = chrcnt != 0;
      if ((padword & 0x8000u) != 0) d.pad = true;
    }
  }
  // A define that names no set takes the connection's own of its form.
  if (d.csid == 0) {
    const ttclx *lx = hst_lx(hst);
    if (lx != nullptr) d.csid = d.form == 2 ? lx->ttclncst : static_cast<uint16_t>(lx->ttclcst);
  }
  return d;
}

// Step 5: character data into a define of type 1, 5, 8, 9, 94, 96 or 97.
int32_t character(hstdef *hst, kpuuc *column, uint16_t dty, uint8_t *dst, uint32_t capacity,
                  const uint8_t *src, uint32_t srclen, uint8_t *piece, int plain, result *r) {
  uint32_t prefix = 0;
  uint32_t term = 0;
  switch (dty) {
    case 9: prefix = 2; break;
    case 94: prefix = 4; break;
    case 155: prefix = 4; term = 1; break;
    case 97: term = 1; break;
    case 5: term = (*piece == KPCX_WHOLE || *piece == KPCX_LAST) ? 1 : 0; break;
    default: break;
  }
  if (capacity < prefix + term) return TTC_ERR_SHORTHOST;
  uint8_t *text = dst + prefix;
  const uint32_t room = capacity - prefix - term;
  const define_chars d = chars_of(hst, column);
  lxglo *glo = ttcglo(hst);
  const uint8_t *dcs = glo != nullptr && d.csid != 0 ? lxhci2h(d.csid, glo) : nullptr;
  unsigned width = 0;
  uint32_t status = 0;
  uint32_t n = 0;
  bool scsid_same = false;  // the value comes in the define's own set
  if (plain) {
    n = copy_truncating(text, room, src, srclen, *piece, r);
  } else {
    hst->hstucsid = d.csid;
    hst->hstucsfrm = d.form;
    if (*piece == KPCX_WHOLE && d.chars) {
      hst->hstncflg = static_cast<uint16_t>(hst->hstncflg | NC_CHARS);
      width = lxhnsize(dcs);
    }
    const ttclx *lx = hst_lx(hst);
    const uint16_t scsid = lx == nullptr ? d.csid : d.form == 2 ? lx->ttc8sncst : lx->ttc8scst;
    scsid_same = scsid == d.csid;
    if (scsid_same) {
      n = copy_truncating(text, room, src, srclen, *piece, r);
    } else {
      const uint8_t *scs = glo != nullptr ? lxhci2h(scsid, glo) : nullptr;
      if (dcs == nullptr || scs == nullptr) return TTC_ERR_CONVERT;
      if (*piece == KPCX_WHOLE) {
        glo->lxgloerr = 0;
        n = static_cast<uint32_t>(lxgcnv(text, dcs, room, src, scs, srclen, glo));
        status = glo->lxgloerr;
        if (status == LXCV_NOSET) return TTC_ERR_CONVERT;
        if (status == LXCV_FULL) r->untrunc = long_report(srclen);
        r->bytes = n;
      } else {
        if (*piece == KPCX_FIRST) memset(&glo->lxglonst, 0, sizeof glo->lxglonst);
        const uint8_t *in = src;
        size_t left = srclen;
        glo->lxgloerr = 0;
        const ptrdiff_t out = lxgcvp(text, dcs, room, &in, scs, &left,
                                     *piece == KPCX_LAST ? LXCV_LAST : LXCV_MORE, glo);
        if (out < 0) return TTC_ERR_CONVERT;
        status = glo->lxgloerr;
        n = static_cast<uint32_t>(out);
        r->bytes = srclen - static_cast<uint32_t>(left);
        if ((*piece == KPCX_FIRST || *piece == KPCX_NEXT) && n < room) *piece = KPCX_LAST;
      }
    }
  }
  if ((plain || scsid_same) && *piece == KPCX_WHOLE && n < srclen) {
    // A whole value cut to its buffer ends at a character of the define's
    // set: half a character would read as another one, or as none. Its
    // bytes are cleared from the buffer.
    const uint32_t copied = n;
    n = ttcwchr(hst, d.csid, text, n);
    if (copied > n) memset(text + n, 0, copied - n);
    r->bytes = n;
  }
  if (d.pad && n < room) {
    if (status == LXCV_NOPAD) return TTC_ERR_PADSET;
    uint32_t added = dcs != nullptr ? lxnpdp(text + n, room - n, dcs) : 0;
    if (dcs == nullptr) {
      memset(text + n, ' ', room - n);
      added = room - n;
    }
    n += added;
  }
  const uint32_t counted = d.chars && width != 0 ? n / width : n;
  if (dty == 94) {
    const uint32_t v = counted;
    memcpy(dst, &v, sizeof v);
  } else if (dty == 155) {
    // The object layer's string counts bytes and ends in a zero byte.
    memcpy(dst, &n, sizeof n);
    text[n] = 0;
  } else if (dty == 9) {
    const uint16_t v = static_cast<uint16_t>(counted);
    memcpy(dst, &v, sizeof v);
  } else if ((dty == 97 || dty == 5) && (*piece == KPCX_WHOLE || *piece == KPCX_LAST) &&
             n < capacity - prefix) {
    text[n] = 0;
  }
  if (hst->hstpro >= 5) {
    hst->hstucsfrm = 0;
    hst->hstucsid = 0;
    hst->hstncflg = static_cast<uint16_t>(hst->hstncflg & ~NC_CHARS);
  }
  r->len = n;
  return 0;
}

// The room of an object-layer string: the size of its memory as the
// object heap reports it. False when the heap cannot say (no object layer
// on the connection, or memory it does not know).
bool object_string_size(hstdef *hst, const uint8_t *dst, uint32_t *size) {
  kgsmp *const ctx = ttcoctx(hst);
  size_t n = 0;
  if (!ttcoguard(ctx, [&] { n = kohlnm(ctx, dst, nullptr, nullptr); })) return false;
  *size = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  return true;
}

// A received object-layer date (the database's 7 bytes) made the object
// layer's 8-byte date.
int32_t object_date(hstdef *hst, uint8_t *dst, uint32_t capacity, const uint8_t *src,
                    uint32_t srclen, result *r) {
  if (capacity < sizeof(ldxg)) return KPCX_ERR_DATE;
  if (srclen != 7) return KPCX_ERR_ODATE;
  kgsmp *const ctx = ttcoctx(hst);
  ldxg date;
  if (!ttcoguard(ctx, [&] { koldi2d(ctx, src, &date); })) return KPCX_ERR_ODATE;
  memcpy(dst, &date, sizeof date);
  r->len = sizeof date;
  return 0;
}

// REF bytes into the current element of a define's transfer record: into
// its own buffer when it has one and the REF fits it (the length slot
// gives that buffer's size), else into a buffer the service context's
// heap makes at the REF's length. The length slot then holds the REF's.
int32_t ref_bytes(hstdef *hst, kpcoc *k, const uint8_t *src, uint32_t srclen) {
  if (k == nullptr) return TTC_ERR_WORD;
  void **slot = kpcocinst(k, k->fac_kpcoc);
  if (*slot != nullptr) {
    // A buffer the caller gave is its size: a longer REF is refused
    // rather than written past it.
    if (srclen > kpcoclen(k, k->fac_kpcoc)) return KPCX_ERR_REFROOM;
  } else {
    auto *svc = static_cast<kpdGH *>(hst->hstv8Svc);
    if (svc == nullptr) return TTC_ERR_NOMEM;
    *slot = kpuhhalo(svc, srclen, "IREF alloc");
    if (*slot == nullptr) return TTC_ERR_NOMEM;
  }
  memcpy(*slot, src, srclen);
  kpcocsetlen(k, k->fac_kpcoc, srclen);
  return 0;
}

// A REF image made the current element's REF.
int32_t ref_image(hstdef *hst, kpcoc *k, const uint8_t *src, uint32_t srclen) {
  if (k == nullptr) return TTC_ERR_WORD;
  if (hst->hstosc == nullptr) return TTC_ERR_UNSUPPORTED;  // no object layer to make it
  // The image must hold the whole REF its length field names: the object
  // layer reads that many bytes.
  if (srclen < 2 || korfplen(src) > srclen) return TTC_ERR_PROTOCOL;
  void *const image = k->imgOid_kpcoc;
  const uint32_t size = k->imageSize_kpcoc;
  k->imgOid_kpcoc = const_cast<uint8_t *>(src);
  k->imageSize_kpcoc = srclen;
  const int32_t e = kpcocrup(hst, k);
  k->imgOid_kpcoc = image;
  k->imageSize_kpcoc = size;
  return e;
}

// Frees a received image (the stream handle ttca2p made for element 109)
// through the memory it came from, with the comment "ttca2p image". The
// record is the caller's: only its image fields are borrowed for this.
void free_image(hstdef *hst, const kpcoc *k, const uint8_t *src) {
  kpcoc tmp = *k;
  tmp.imgOid_kpcoc = const_cast<uint8_t *>(src);
  ttca2pifree(hst, &tmp);
}

// A received image unpickled into the current element's object: the image
// is attached to the record while the object layer reads it, then freed;
// the record keeps the image it had. An empty image asks for the object
// the flags of the connection give for "no image".
int32_t named_type(hstdef *hst, kpcoc *k, const uint8_t *src, uint32_t srclen) {
  if (k == nullptr) return TTC_ERR_WORD;
  const bool image = srclen != 0 && src != nullptr;
  int32_t e = TTC_ERR_UNSUPPORTED;  // no object layer to unpickle into
  if (hst->hstosc != nullptr) {
    void *const own = k->imgOid_kpcoc;
    const uint32_t size = k->imageSize_kpcoc;
    k->imgOid_kpcoc = image ? const_cast<uint8_t *>(src) : nullptr;
    k->imageSize_kpcoc = image ? srclen : 0;
    e = kpcocaup(hst, k);
    k->imgOid_kpcoc = own;
    k->imageSize_kpcoc = size;
  }
  if (image) free_image(hst, k, src);
  return e;
}

// A received image copied as bytes into the current element's image
// buffer: the caller's own, whose size its length slot gives, or one made
// at the image's size. The length slot then holds the bytes copied; a
// shorter copy than the image reports the image's length. The image is
// freed on every path.
int32_t image_bytes(hstdef *hst, kpcoc *k, const uint8_t *src, uint32_t srclen, result *r) {
  if (k == nullptr || src == nullptr) return TTC_ERR_WORD;
  const int32_t i = k->fac_kpcoc;
  void **slot = kpcocinst(k, i);
  uint32_t room = srclen;
  int32_t e = 0;
  if (*slot != nullptr) {
    room = kpcoclen(k, i);
  } else {
    auto *svc = static_cast<kpdGH *>(hst->hstv8Svc);
    *slot = svc != nullptr ? kpuhhalo(svc, srclen, "INTY alloc") : nullptr;
    if (*slot == nullptr) e = TTC_ERR_NOMEM;
  }
  uint32_t n = srclen < room ? srclen : room;
  if (e == 0 && n != 0) {
    // The stream reads what the image holds; one that cannot is a broken
    // image, and nothing of it counts as copied.
    const auto *h = reinterpret_cast<const koxsihdl *>(src);
    kghsstream *strm = h->strm_koxsihdl;
    uint32_t got = n;
    const kghssms st =
        strm->mthds_kghsstream->read_kghsscbk(h->ctx_koxsihdl, strm, h->off_koxsihdl, *slot, &got);
    if (st != KGHSSOK || got != n) e = TTC_ERR_PROTOCOL;
  }
  if (e == 0) {
    kpcocsetlen(k, i, n);
    if (n < srclen) r->untrunc = static_cast<int32_t>(srclen);
    r->len = n;
  }
  free_image(hst, k, src);
  return e;
}

// The 10-byte external row id: the block address, the file number's low
// ten bits above the row address, and the slot, each most significant byte
// first.
void rowid_external(const riddef &rid, uint8_t out[10]) {
  put_be32(out, rid.ridtid.tidrba);
  put_be32(out + 4, (static_cast<uint32_t>(rid.ridtid.tidpid & 0x3FFu) << 22) + rid.ridrba);
  out[8] = static_cast<uint8_t>(rid.ridsqn >> 8);
  out[9] = static_cast<uint8_t>(rid.ridsqn);
}

}  // namespace

extern "C" int32_t kpcxkti(uint16_t dty, int32_t length, uint16_t *wtype, int32_t *wlength) {
  uint16_t t = 0;
  int32_t kind = 0, amount = 0;
  if (!kti_lookup(dty, &t, &kind, &amount)) return KPCX_ERR_NOCONV;
  if (dty == 4 && length != 0 && length != 4 && length != 8) return TTC_ERR_UNSUPPORTED;
  int64_t n = kind == L_SAME ? length : kind == L_FIXED ? amount : int64_t{length} - amount;
  if (length == 0) n = 0;
  if (n < 0) return TTC_ERR_SHORTHOST;
  *wtype = t;
  *wlength = static_cast<int32_t>(n);
  return 0;
}

extern "C" int32_t kpcxk2u(hstdef *hst, kpuuc *column, uint16_t dty, void *dstv,
                           uint32_t capacity, const uint8_t *src, uint32_t srclen,
                           uint32_t *outlen, int32_t *untrunc, uint8_t *piece, uint32_t *bytes,
                           int plain) {
  uint8_t *dst = static_cast<uint8_t *>(dstv);
  result r;
  r.bytes = srclen;
  *bytes = srclen;
  *untrunc = 0;
  const bool locator = dty >= 112 && dty <= 115;
  if (srclen == 0 && dty != 108 && !locator) {
    *outlen = 0;
    return 0;
  }
  if (capacity == 0 && !(dty >= 108 && dty <= 111)) {
    *outlen = 0;
    *untrunc = static_cast<int32_t>(srclen);
    return 0;
  }
  int32_t e = 0;
  switch (dty) {
    case 2: case 23: case 24: case 25: case 29: case 105: case 106:
      r.len = copy_truncating(dst, capacity, src, srclen, *piece, &r);
      break;
    case 3: case 68: {
      const int rc = lnxsni(src, srclen, dst, capacity, dty == 3 ? LNXQ_SIGNED : LNXQ_UNSIGNED);
      if (rc != 0 && rc != 2) return TTC_ERR_INTFIT;
      r.len = capacity;
      break;
    }
    case 4:
      if (capacity != 4 && capacity != 8) return TTC_ERR_UNSUPPORTED;
      lnxnur(src, srclen, dst, capacity);
      r.len = capacity;
      break;
    case 6: {
      const uint32_t n = copy_reporting(dst + 1, capacity - 1, src, srclen, &r);
      dst[0] = static_cast<uint8_t>(n);
      r.len = n;
      break;
    }
    case 11:
      if (capacity < sizeof(riddef)) return KPCX_ERR_ROWID;
      r.len = srclen < capacity ? srclen : capacity;
      memcpy(dst, src, r.len);
      break;
    case 12:
      if (capacity < 7) return KPCX_ERR_DATE;
      r.len = srclen < capacity ? srclen : capacity;
      memcpy(dst, src, r.len);
      break;
    case 15: case 95: {
      const uint32_t prefix = dty == 15 ? 2 : 4;
      if (capacity < prefix) return TTC_ERR_SHORTHOST;
      const uint32_t n = copy_reporting(dst + prefix, capacity - prefix, src, srclen, &r);
      if (prefix == 2) {
        const uint16_t v = static_cast<uint16_t>(n);
        memcpy(dst, &v, sizeof v);
      } else {
        memcpy(dst, &n, sizeof n);
      }
      r.len = n;
      break;
    }
    case 69: {
      if (capacity < 10) return KPCX_ERR_ROWID;
      if (srclen < sizeof(riddef)) return TTC_ERR_PROTOCOL;
      riddef rid;
      memcpy(&rid, src, sizeof rid);
      rowid_external(rid, dst);
      r.len = 10;
      break;
    }
    case 104: {
      if (capacity < TTC_RDD_RIDOFF + sizeof(riddef)) return KPCX_ERR_ROWID;
      const uint32_t n = srclen < sizeof(riddef) ? srclen : static_cast<uint32_t>(sizeof(riddef));
      memcpy(dst + TTC_RDD_RIDOFF, src, n);
      if (srclen > sizeof(riddef)) r.untrunc = static_cast<int32_t>(srclen);
      r.len = sizeof(riddef);
      break;
    }
    case 112: case 113: case 114: case 115:
      if (capacity > LOC_FLAG_BYTE) dst[LOC_FLAG_BYTE] &= static_cast<uint8_t>(~LOC_FLAG);
      r.len = copy_reporting(dst, capacity, src, srclen, &r);
      break;
    case 1: case 5: case 8: case 9: case 94: case 96: case 97:
      e = character(hst, column, dty, dst, capacity, src, srclen, piece, plain, &r);
      if (e != 0) return e;
      break;
    case 155: {
      uint32_t size = 0;
      if (!object_string_size(hst, dst, &size)) return TTC_ERR_UNSUPPORTED;
      e = character(hst, column, dty, dst, size, src, srclen, piece, plain, &r);
      if (e != 0) return e;
      break;
    }
    case 156:
      e = object_date(hst, dst, capacity, src, srclen, &r);
      if (e != 0) return e;
      break;
    case 110:
      e = ref_image(hst, static_cast<kpcoc *>(dstv), src, srclen);
      if (e != 0) return e;
      break;
    case 111:
      e = ref_bytes(hst, static_cast<kpcoc *>(dstv), src, srclen);
      if (e != 0) return e;
      r.len = srclen;
      break;
    case 108:
      e = named_type(hst, static_cast<kpcoc *>(dstv), src, srclen);
      if (e != 0) return e;
      break;
    case 109:
      e = image_bytes(hst, static_cast<kpcoc *>(dstv), src, srclen, &r);
      if (e != 0) return e;
      break;
    case 116: {
      // A result set: the define's element is a statement handle, which
      // the handle layer builds from the cursor description received (it
      // copies what it keeps).
      if (srclen < sizeof(kpdcwd) || !kpuhvld(dstv, KPU_HTYPE_STMT)) return KPCX_ERR_NOCONV;
      kpdcwd desc;
      memcpy(&desc, src, sizeof desc);
      if ((e = kpudc2r(&desc, static_cast<kpdStm *>(dstv), hst)) != 0) return e;
      r.len = capacity < 4 ? capacity : 4;
      break;
    }
    default:
      return KPCX_ERR_NOCONV;
  }
  *outlen = r.len;
  *untrunc = r.untrunc;
  *bytes = r.bytes;
  return 0;
}
