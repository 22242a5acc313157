// The column descriptor, row header and describe-select routines: the host
// keeps the newest layout of each record (oacdef, rxhdef, udsdef) and these
// routines translate arrays of them to and from the older or current wire
// record that negotiation chose, converting each column's maximum length
// between its host and wire measure on the way.
//
// The wire records are 32-bit images. When the wire element travels raw
// (routine 1) its image is composed and read byte by byte here, least
// significant byte first; the host records hold pointers and are larger, so
// no host struct is ever copied to or from the wire. Otherwise the wire
// element's own routine (the record routine) carries a host form of the wire
// record field by field.
#include <limits.h>
#include <string.h>

#include "nls/boot/nls_objects.h"
#include "nls/text/handle_text.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/conversion/conversion_table.h"

namespace {

// Wire elements and their 32-bit image sizes.
enum : uint8_t {
  T_RXH7 = 37,   // rxh7def
  T_OA6 = 38,    // oa6def
  T_UD7 = 66,    // ud7def
  T_OA7 = 93,    // oa7def
  T_OACW = 120,  // oacdef as a record
};
constexpr uint32_t OA6_IMAGE = 6;
constexpr uint32_t OA7_IMAGE = 16;
constexpr uint32_t OAC_IMAGE = 28;
constexpr uint32_t RXH7_IMAGE = 8;
constexpr uint32_t UD7_IMAGE = 32;

// Highest element type a descriptor may name.
constexpr uint8_t MAX_TYPE = 177;

// ---- Little-endian image fields.

void put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The 28-byte image of a full descriptor. The type's object id travels
// only through the record routine; in an image its pointer is 4 zero bytes.
void oac_image(const oacdef &o, uint8_t img[OAC_IMAGE]) {
  memset(img, 0, OAC_IMAGE);
  img[0] = o.oacdty;
  img[1] = o.oacflg;
  img[2] = o.oacpre;
  img[3] = static_cast<uint8_t>(o.oacscl);
  put32(img + 4, o.oacmxl);
  put32(img + 8, o.oacmal);
  put32(img + 12, o.oacfl2);
  // bytes 16 to 19: oactoid, never an address on the wire
  put16(img + 20, o.oactoidl);
  put16(img + 22, o.oacvsn);
  put16(img + 24, o.oaccsi);
  img[26] = o.oaccsfrm;
}

// A full descriptor read from its image. The peer's pointer bytes never
// become an address: oactoid is null, and an image that announces an object
// id (which could only follow through the record routine) is refused.
int32_t oac_from_image(const uint8_t img[OAC_IMAGE], oacdef *o) {
  if (get16(img + 20) != 0) return TTC_ERR_PROTOCOL;
  oacdef r{};
  r.oacdty = img[0];
  r.oacflg = img[1];
  r.oacpre = img[2];
  r.oacscl = static_cast<int8_t>(img[3]);
  r.oacmxl = get32(img + 4);
  r.oacmal = get32(img + 8);
  r.oacfl2 = get32(img + 12);
  r.oactoid = nullptr;
  r.oactoidl = 0;
  r.oacvsn = get16(img + 22);
  r.oaccsi = get16(img + 24);
  r.oaccsfrm = img[26];
  *o = r;
  return 0;
}

bool raw_routine(hstdef *hst, uint32_t type) { return ttcrtnum(hst, type) == 1; }

// A word the array routines accept: none, or one holding 0.
bool word_ok(const int32_t *lind) { return lind == nullptr || *lind == 0; }

// The maximum length of a column in the other measure. On send the host
// byte length becomes the wire length of its type's routine; on receive a
// wire length m becomes minus the routine's answer for -m.
int32_t maxlen(hstdef *hst, uint8_t dty, uint32_t *mxl, bool send) {
  if (dty > MAX_TYPE) return TTC_ERR_DATATYPE;
  if (*mxl > static_cast<uint32_t>(INT32_MAX)) return TTC_ERR_WORD;
  int32_t answer = 0;
  const int32_t q = send ? static_cast<int32_t>(*mxl) : -static_cast<int32_t>(*mxl);
  const int32_t e = ttcdescl(hst, dty, q, &answer);
  if (e != 0) return e;
  if (!send) answer = -answer;
  *mxl = answer < 0 ? 0u : static_cast<uint32_t>(answer);
  return 0;
}

// The describe question of an array routine: element `host` only; a
// positive length is scaled to the wire records, a negative answer back to
// whole host records (signed division, toward zero).
int32_t describe_scaled(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t host,
                        uint8_t wire, uint32_t wsize, uint32_t hsize, int32_t *lind) {
  if (type != host) return TTC_ERR_UNSUPPORTED;
  const ttcrtn r = ttcroutine(hst, wire);
  if (lind == nullptr) return r(hst, value, length, wire, TTC_DESCRIBE, nullptr);
  const int32_t q = length > 0 ? static_cast<int32_t>(static_cast<int64_t>(length) *
                                                      static_cast<int64_t>(wsize) /
                                                      static_cast<int64_t>(hsize))
                               : length;
  int32_t answer = 0;
  const int32_t e = r(hst, value, q, wire, TTC_DESCRIBE, &answer);
  if (e != 0) return e;
  if (answer < 0) answer = answer / static_cast<int32_t>(wsize) * static_cast<int32_t>(hsize);
  *lind = answer;
  return 0;
}

// ---- ttcoa6, ttcoa7, ttcud7: arrays of host records as an array of wire
// records, read in one piece and spread from the last record to the first.

struct arr_frame {
  int32_t state;
  uint32_t done;  // byte offset of the next host record to send
};

enum { A_START = 0, A_SEND = 1, A_RECEIVE = 2 };

// What distinguishes the three array routines.
struct array_form {
  uint8_t host;     // host element
  uint8_t wire;     // wire element
  uint32_t hsize;   // host record size
  uint32_t wimage;  // wire image size
  uint32_t whost;   // host size of the wire record (for its record routine)
  // Composes record i's wire image and its host form; 0 or an error.
  int32_t (*compose)(hstdef *hst, const uint8_t *rec, uint8_t *img, void *wrec);
  // Spreads a wire image (raw) or host wire record into host record rec.
  int32_t (*spread)(hstdef *hst, const uint8_t *img, const void *wrec, uint8_t *rec);
};

int32_t oa6_compose(hstdef *hst, const uint8_t *rec, uint8_t *img, void *wrec) {
  const oacdef &o = *reinterpret_cast<const oacdef *>(rec);
  if (o.oacmxl > 65535) return TTC_ERR_MAXLEN6;
  oa6def w{o.oacdty, o.oacflg, o.oacpre, o.oacscl, static_cast<uint16_t>(o.oacmxl)};
  if ((o.oacflg & 0x80) == 0) {
    uint32_t m = w.oa6mxl;
    const int32_t e = maxlen(hst, o.oacdty, &m, true);
    if (e != 0) return e;
    if (m > 65535) return TTC_ERR_MAXLEN6;
    w.oa6mxl = static_cast<uint16_t>(m);
  }
  img[0] = w.oa6dty;
  img[1] = w.oa6flg;
  img[2] = w.oa6pre;
  img[3] = static_cast<uint8_t>(w.oa6scl);
  put16(img + 4, w.oa6mxl);
  memcpy(wrec, &w, sizeof w);
  return 0;
}

int32_t oa6_spread(hstdef *hst, const uint8_t *img, const void *wrec, uint8_t *rec) {
  oa6def w;
  if (img != nullptr) {
    w = oa6def{img[0], img[1], img[2], static_cast<int8_t>(img[3]), get16(img + 4)};
  } else {
    memcpy(&w, wrec, sizeof w);
  }
  // Every field the old record lacks is cleared: the caller's array held
  // wire bytes a moment ago, and none of them may stay behind as a pointer.
  oacdef o{};
  o.oacdty = w.oa6dty;
  o.oacflg = w.oa6flg;
  o.oacpre = w.oa6pre;
  o.oacscl = w.oa6scl;
  o.oacmxl = w.oa6mxl;
  o.oacfl2 = 0;
  memcpy(rec, &o, sizeof o);
  if ((o.oacflg & 0x80) != 0) return 0;
  return maxlen(hst, o.oacdty, &reinterpret_cast<oacdef *>(rec)->oacmxl, false);
}

int32_t oa7_compose(hstdef *hst, const uint8_t *rec, uint8_t *img, void *wrec) {
  const oacdef &o = *reinterpret_cast<const oacdef *>(rec);
  oa7def w{o.oacdty, o.oacflg, o.oacpre, o.oacscl, o.oacmxl, o.oacmal, o.oacfl2};
  if ((o.oacflg & 0x80) == 0) {
    const int32_t e = maxlen(hst, o.oacdty, &w.oa7mxl, true);
    if (e != 0) return e;
  }
  img[0] = w.oa7dty;
  img[1] = w.oa7flg;
  img[2] = w.oa7pre;
  img[3] = static_cast<uint8_t>(w.oa7scl);
  put32(img + 4, w.oa7mxl);
  put32(img + 8, w.oa7mal);
  put32(img + 12, w.oa7fl2);
  memcpy(wrec, &w, sizeof w);
  return 0;
}

int32_t oa7_spread(hstdef *hst, const uint8_t *img, const void *wrec, uint8_t *rec) {
  oa7def w;
  if (img != nullptr) {
    w = oa7def{img[0], img[1], img[2], static_cast<int8_t>(img[3]),
               get32(img + 4), get32(img + 8), get32(img + 12)};
  } else {
    memcpy(&w, wrec, sizeof w);
  }
  oacdef o{};
  o.oacdty = w.oa7dty;
  o.oacflg = w.oa7flg;
  o.oacpre = w.oa7pre;
  o.oacscl = w.oa7scl;
  o.oacmxl = w.oa7mxl;
  o.oacmal = w.oa7mal;
  o.oacfl2 = w.oa7fl2;
  memcpy(rec, &o, sizeof o);
  if ((o.oacflg & 0x80) != 0) return 0;
  return maxlen(hst, o.oacdty, &reinterpret_cast<oacdef *>(rec)->oacmxl, false);
}

int32_t ud7_compose(hstdef *, const uint8_t *rec, uint8_t *img, void *wrec) {
  const udsdef &u = *reinterpret_cast<const udsdef *>(rec);
  oac_image(u.udsoac, img);
  img[28] = u.udsnul;
  img[29] = u.udscnl;
  img[30] = 0;
  img[31] = 0;
  ud7def w{};
  w.ud7oac = u.udsoac;
  w.ud7nul = u.udsnul;
  w.ud7cnl = u.udscnl;
  memcpy(wrec, &w, sizeof w);
  return 0;
}

int32_t ud7_spread(hstdef *, const uint8_t *img, const void *wrec, uint8_t *rec) {
  udsdef u{};  // the name references are cleared
  if (img != nullptr) {
    const int32_t e = oac_from_image(img, &u.udsoac);
    if (e != 0) return e;
    u.udsnul = img[28];
    u.udscnl = img[29];
  } else {
    ud7def w;
    memcpy(&w, wrec, sizeof w);
    u.udsoac = w.ud7oac;
    u.udsnul = w.ud7nul;
    u.udscnl = w.ud7cnl;
  }
  memcpy(rec, &u, sizeof u);
  return 0;
}

const array_form OA6 = {TTC_T_OAC, T_OA6, sizeof(oacdef), OA6_IMAGE, sizeof(oa6def),
                        oa6_compose, oa6_spread};
const array_form OA7 = {TTC_T_OAC, T_OA7, sizeof(oacdef), OA7_IMAGE, sizeof(oa7def),
                        oa7_compose, oa7_spread};
const array_form UD7 = {TTC_T_UDS, T_UD7, sizeof(udsdef), UD7_IMAGE, sizeof(ud7def),
                        ud7_compose, ud7_spread};

// The wire records must fit where the host array will take them.
static_assert(sizeof(oa6def) <= sizeof(oacdef) && OA6_IMAGE <= sizeof(oacdef), "oa6 fits");
static_assert(sizeof(oa7def) <= sizeof(oacdef) && OA7_IMAGE <= sizeof(oacdef), "oa7 fits");
static_assert(sizeof(ud7def) <= sizeof(udsdef) && UD7_IMAGE <= sizeof(udsdef), "ud7 fits");
static_assert(sizeof(ud7def) <= 64 && sizeof(oacdef) <= 64, "host wire records fit a work area");

int32_t array_routine(const array_form &f, hstdef *hst, void *value, int32_t length,
                      uint8_t type, uint8_t mode, int32_t *lind) {
  if (mode == TTC_DESCRIBE) {
    return describe_scaled(hst, value, length, type, f.host, f.wire, f.wimage, f.hsize, lind);
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (!word_ok(lind) || length < 0) return TTC_ERR_WORD;
  uint8_t *arr = static_cast<uint8_t *>(value);
  const uint32_t n = static_cast<uint32_t>(length) / f.hsize;
  const bool raw = raw_routine(hst, f.wire);
  int32_t e = 0;
  arr_frame *fr = static_cast<arr_frame *>(ttcfrm_take(hst, sizeof(arr_frame), &e));
  if (fr == nullptr) return e;
  if (fr->state == A_START) fr->state = mode == TTC_SEND ? A_SEND : A_RECEIVE;
  if (mode == TTC_SEND) {
    if (fr->state != A_SEND) return TTC_ERR_MODE;
    alignas(max_align_t) uint8_t wrec[64];
    uint8_t img[UD7_IMAGE];
    while (fr->done / f.hsize < n) {
      e = f.compose(hst, arr + fr->done, img, wrec);
      if (e == 0) {
        e = raw ? ttcsndb(hst, img, f.wimage)
                : ttcmove(hst, wrec, static_cast<int32_t>(f.whost), f.wire, TTC_SEND, nullptr);
      }
      if (e != 0) {
        if (ttcfinal(e)) ttcfrm_done(hst, fr, sizeof *fr);
        return e;
      }
      fr->done += f.hsize;
    }
  } else {
    if (fr->state != A_RECEIVE) return TTC_ERR_MODE;
    e = raw ? ttcrcvb(hst, arr, n * f.wimage)
            : ttcmove(hst, arr, static_cast<int32_t>(n * f.whost), f.wire, TTC_RECEIVE, nullptr);
    if (e != 0) {
      if (ttcfinal(e)) ttcfrm_done(hst, fr, sizeof *fr);
      return e;
    }
    // From the last record to the first, each wire record copied out before
    // its host record is written, so that none is overwritten unread.
    for (uint32_t i = n; i-- > 0;) {
      alignas(max_align_t) uint8_t wrec[64];
      uint8_t img[UD7_IMAGE];
      if (raw) memcpy(img, arr + static_cast<size_t>(i) * f.wimage, f.wimage);
      else memcpy(wrec, arr + static_cast<size_t>(i) * f.whost, f.whost);
      e = f.spread(hst, raw ? img : nullptr, wrec, arr + static_cast<size_t>(i) * f.hsize);
      if (e != 0) break;
    }
  }
  ttcfrm_done(hst, fr, sizeof *fr);
  return e;
}

// ---- ttcoac: the full descriptor, with its presence byte.

struct oac_frame {
  int32_t state;
  uint32_t done;       // byte offset of the current record
  uint8_t presence;    // a presence byte goes before each record
  uint8_t pres;        // the current record's presence byte
  uint8_t pad[6];
  oacdef work;         // working copy of the record being sent
  uint8_t img[OAC_IMAGE];
};
static_assert(sizeof(oac_frame) <= TTC_FRAME_OAC, "ttcoac's frame fits its room");

enum { C_START = 0, C_RECORD = 1, C_PRESENCE = 2, C_BODY = 3 };

// Wire data types whose character set the server's set of the form replaces.
bool character_wire(uint8_t t) {
  switch (t) {
    case 1: case 5: case 8: case 9: case 94: case 96: case 97: case 112: case 155:
      return true;
    default:
      return false;
  }
}

// The fixed byte width of a character set, 0 when unknown or variable.
unsigned charset_width(hstdef *hst, uint16_t id) {
  lxglo *glo = ttcglo(hst);
  if (glo == nullptr) return 0;
  return lxhnsize(lxhci2h(id, glo));
}

// Prepares the working copy of a descriptor to send.
int32_t oac_prepare(hstdef *hst, oac_frame *fr, const oacdef &in) {
  fr->work = in;
  oacdef &w = fr->work;
  if (w.oacdty > MAX_TYPE) return TTC_ERR_DATATYPE;
  if ((w.oacflg & 0x80) != 0) return 0;
  uint8_t ann[2] = {0, 0};
  int32_t e = ttcroutine(hst, w.oacdty)(hst, ann, 0, w.oacdty, TTC_DESCRIBE, nullptr);
  if (e != 0) return e;
  const uint8_t wire = ann[0];
  uint16_t kept = w.oaccsi;
  if (character_wire(wire)) {
    ttclx *lx = hst_lx(hst);
    if (lx != nullptr) w.oaccsi = w.oaccsfrm == 2 ? lx->ttc8sncst : lx->ttc8scst;
  }
  if (hst->hstpro < 5 || (wire != 1 && wire != 96)) return maxlen(hst, w.oacdty, &w.oacmxl, true);
  if ((w.oacfl2 & 0x08) != 0) {
    const unsigned from = charset_width(hst, kept);
    const unsigned to = charset_width(hst, w.oaccsi);
    if (from == 0 || to == 0) return TTC_ERR_CHARWIDTH;
    const uint64_t m = static_cast<uint64_t>(w.oacmxl / from) * to;
    if (m > 0xFFFFFFFFu) return TTC_ERR_WORD;
    w.oacmxl = static_cast<uint32_t>(m);
  } else if ((w.oacfl2 & 0x10) == 0) {
    e = maxlen(hst, w.oacdty, &w.oacmxl, true);
    if (e != 0) return e;
  }
  w.oacdty = wire;
  return 0;
}

}  // namespace

extern "C" int32_t ttcoa6(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  return array_routine(OA6, hst, value, length, type, mode, lind);
}

extern "C" int32_t ttcoa7(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  return array_routine(OA7, hst, value, length, type, mode, lind);
}

extern "C" int32_t ttcud7(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  return array_routine(UD7, hst, value, length, type, mode, lind);
}

extern "C" int32_t ttcoac(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                          int32_t *lind) {
  if (mode == TTC_DESCRIBE) {
    if (type != TTC_T_OAC) return TTC_ERR_UNSUPPORTED;
    return ttcroutine(hst, T_OACW)(hst, value, length, T_OACW, TTC_DESCRIBE, lind);
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (lind != nullptr || length < 0) return TTC_ERR_WORD;
  uint8_t *arr = static_cast<uint8_t *>(value);
  const uint32_t end = static_cast<uint32_t>(length) / sizeof(oacdef) * sizeof(oacdef);
  int32_t e = 0;
  oac_frame *fr = static_cast<oac_frame *>(ttcfrm_take(hst, sizeof(oac_frame), &e));
  if (fr == nullptr) return e;
  const bool send = mode == TTC_SEND;
  for (;;) {
    switch (fr->state) {
      case C_START:
        fr->presence = (hst->hstflg & HST_SAMEPLAT) != 0 && hst->hstpro > 4 ? 1 : 0;
        fr->done = 0;
        fr->state = C_RECORD;
        break;
      case C_RECORD:
        if (fr->done >= end) goto done;
        if (send) {
          const oacdef *rec = reinterpret_cast<const oacdef *>(arr + fr->done);
          if ((e = oac_prepare(hst, fr, *rec)) != 0) goto fail;
          fr->pres = rec->oactoidl == 0 ? 1 : 0;
        }
        fr->state = fr->presence ? C_PRESENCE : C_BODY;
        break;
      case C_PRESENCE:
        e = send ? ttcsndb(hst, &fr->pres, 1) : ttcrcvb(hst, &fr->pres, 1);
        if (e != 0) goto fail;
        fr->state = C_BODY;
        break;
      case C_BODY: {
        oacdef *rec = reinterpret_cast<oacdef *>(arr + fr->done);
        const bool image = (fr->presence && fr->pres != 0) || raw_routine(hst, T_OACW);
        if (send) {
          if (image) {
            oac_image(fr->work, fr->img);
            e = ttcsndb(hst, fr->img, OAC_IMAGE);
          } else {
            e = ttcmove(hst, &fr->work, sizeof(oacdef), T_OACW, TTC_SEND, nullptr);
          }
          if (e != 0) goto fail;
        } else {
          if (image) {
            if ((e = ttcrcvb(hst, fr->img, OAC_IMAGE)) != 0) goto fail;
            if ((e = oac_from_image(fr->img, rec)) != 0) goto fail;
          } else {
            e = ttcmove(hst, rec, sizeof(oacdef), T_OACW, TTC_RECEIVE, nullptr);
            if (e != 0) goto fail;
          }
          if (rec->oacdty > MAX_TYPE) {
            e = TTC_ERR_DATATYPE;
            goto fail;
          }
          if ((rec->oacflg & 0x80) == 0 && (e = maxlen(hst, rec->oacdty, &rec->oacmxl, false)) != 0)
            goto fail;
        }
        fr->done += sizeof(oacdef);
        fr->state = C_RECORD;
        break;
      }
      default:
        e = TTC_ERR_MODE;
        goto fail;
    }
  }
done:
  ttcfrm_done(hst, fr, sizeof *fr);
  return 0;
fail:
  if (ttcfinal(e) || e == TTC_ERR_PROTOCOL) ttcfrm_done(hst, fr, sizeof *fr);
  return e;
}

namespace {

void rxh7_image(const rxh7def &w, uint8_t img[RXH7_IMAGE]) {
  img[0] = w.rxh7flg;
  img[1] = w.rxh7cnt;
  put16(img + 2, w.rxh7itn);
  put16(img + 4, w.rxh7nit);
  put16(img + 6, w.rxh7acl);
}

struct rxh_frame {
  int32_t state;
  rxh7def narrow;  // the narrowed header between a blocked send and its resumption
};

}  // namespace

extern "C" int32_t ttcrxh7(hstdef *hst, void *value, int32_t length, uint8_t type, uint8_t mode,
                           int32_t *lind) {
  if (mode == TTC_DESCRIBE) {
    return describe_scaled(hst, value, length, type, TTC_T_RXH, T_RXH7, RXH7_IMAGE,
                           sizeof(rxhdef), lind);
  }
  if (mode != TTC_SEND && mode != TTC_RECEIVE) return TTC_ERR_MODE;
  if (!word_ok(lind)) return TTC_ERR_WORD;
  if (length < static_cast<int32_t>(sizeof(rxhdef))) return TTC_ERR_WORD;
  rxhdef *h = static_cast<rxhdef *>(value);
  const bool raw = raw_routine(hst, T_RXH7);
  int32_t e = 0;
  rxh_frame *fr = static_cast<rxh_frame *>(ttcfrm_take(hst, sizeof(rxh_frame), &e));
  if (fr == nullptr) return e;
  if (mode == TTC_SEND) {
    if (fr->state == 0) {
      fr->narrow = rxh7def{h->rxhflg, static_cast<uint8_t>(h->rxhcnt), h->rxhitn, h->rxhnit,
                           h->rxhacl};
      fr->state = 1;
    }
    if (raw) {
      uint8_t img[RXH7_IMAGE];
      rxh7_image(fr->narrow, img);
      e = ttcsndb(hst, img, RXH7_IMAGE);
    } else {
      e = ttcmove(hst, &fr->narrow, sizeof(rxh7def), T_RXH7, TTC_SEND, nullptr);
    }
  } else {
    // The 8 wire bytes land in the caller's record and are widened in place.
    static_assert(sizeof(rxh7def) <= sizeof(rxhdef), "the narrow header fits the wide one");
    e = raw ? ttcrcvb(hst, h, RXH7_IMAGE)
            : ttcmove(hst, h, sizeof(rxh7def), T_RXH7, TTC_RECEIVE, nullptr);
    if (e == 0) {
      uint8_t img[RXH7_IMAGE];
      if (raw) {
        memcpy(img, h, RXH7_IMAGE);
      } else {
        rxh7def w;
        memcpy(&w, h, sizeof w);
        rxh7_image(w, img);
      }
      rxhdef wide{};
      wide.rxhflg = img[0];
      wide.rxhcnt = img[1];
      wide.rxhitn = get16(img + 2);
      wide.rxhnit = get16(img + 4);
      wide.rxhacl = get16(img + 6);
      *h = wide;
    }
  }
  if (e == 0 || ttcfinal(e)) ttcfrm_done(hst, fr, sizeof *fr);
  return e;
}

extern "C" void ttcoacfree(hstdef *hst, void *descriptors, uint32_t bytes) {
  if (descriptors == nullptr || descriptors == ttcx2yjunkp) return;
  oacdef *o = static_cast<oacdef *>(descriptors);
  for (uint32_t i = 0; i < bytes / sizeof(oacdef); ++i) {
    if (o[i].oactoid != nullptr && o[i].oactoid != ttcx2yjunkp && hst->hstmfre != nullptr)
      hst->hstmfre(hst->hstmctx, o[i].oactoid, "DALC, ttcbur alloc");
    o[i].oactoid = nullptr;
  }
}
