// ttcacs and ttcacr: one row of column values out and in.
//
// Both walk their columns in a frame on the state stack, so that a row can
// stop anywhere (the transport would block, a piecewise bind needs its next
// piece) and continue where it stopped. The caller's memory is named by the
// tokens of the access descriptors and bounded by what the call registered.
//
// For the handle interface a bind's pieces come from its in-bind callback,
// a dynamic define's or a returning bind's buffers from the program's
// callbacks (kpufGetRcvInfo), the indicators and return codes of a query's
// rows go through the fetch's null and truncation rule (kpufSetIndRc), a
// statement collecting prefetch rows gets its values placed in the prefetch
// chunk (ttcGetBuffer, ttcSetBuffer), and a define of the handle layer
// receives the server's type into the statement's receive buffer and
// converts it into its own (ttcDefineConvert).
#include "twotask/column/column_transfer.h"

#include <string.h>

#include "callif/defines/defines.h"
#include "callif/fetch/fetch.h"
#include "callif/handles/handle_records.h"
#include "twotask/callbacks/callbacks.h"
#include "twotask/callbacks/image_transfer.h"
#include "twotask/column/define_conversion.h"
#include "twotask/deferred/deferred_cursors.h"
#include "twotask/driver/two_task_driver.h"

#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_object.h"
#include "nls/handles/handle_changes.h"
#include "nls/handles/handle_items.h"
#include "nls/handles/language_environment.h"
#include "nls/text/counted_strings.h"
#include "nls/text/handle_text.h"
#include "twotask/conversion/byte_moves.h"
#include "twotask/negotiation/negotiation.h"

// ---------------------------------------------------------------------------
// Access descriptors.

extern "C" uint32_t uacsiz(uint16_t flags) {
  const uint8_t f = static_cast<uint8_t>(flags & 0xFF);
  if ((f & UAC_ARRAY) != 0) return 32;
  if ((f & UAC_RCP) != 0) return 24;
  if ((f & UAC_ALN) != 0) return 20;
  if ((f & UAC_IND) != 0) return 16;
  return 12;
}

namespace {

// The readers of a descriptor's fields and of a call's tokens that every
// value of a row uses several times: kept in this file, so that they cost
// no call (the exported forms below are what other layers call).
inline uint16_t get16(const uint8_t *uac, uint32_t off) {
  uint16_t v;
  memcpy(&v, uac + off, 2);
  return v;
}

inline uint32_t get32(const uint8_t *uac, uint32_t off) {
  uint32_t v;
  memcpy(&v, uac + off, 4);
  return v;
}

inline void *token_at(const hstdef *hst, uint32_t token, uint64_t need) {
  if (token == 0 || hst->hsttok == nullptr || token > hst->hsttokc) return nullptr;
  const ucatok &t = hst->hsttok[token - 1];
  if (t.ucatokadr == nullptr || need > t.ucatoklen) return nullptr;
  return t.ucatokadr;
}

}  // namespace

extern "C" uint16_t uacget16(const uint8_t *uac, uint32_t off) { return get16(uac, off); }

extern "C" uint32_t uacget32(const uint8_t *uac, uint32_t off) { return get32(uac, off); }

extern "C" void uacput16(uint8_t *uac, uint32_t off, uint16_t v) { memcpy(uac + off, &v, 2); }
extern "C" void uacput32(uint8_t *uac, uint32_t off, uint32_t v) { memcpy(uac + off, &v, 4); }

extern "C" int ttcuacfits(const uint8_t *uac, uint32_t cols, uint64_t room) {
  uint64_t span = 0;
  for (uint32_t c = 0; c < cols; ++c) {
    if (span + 2 > room) return 0;
    span += uacsiz(get16(uac + span, UAC_OFF_FLG));
    if (span > room) return 0;
  }
  return 1;
}

extern "C" void *ttctoken(const hstdef *hst, uint32_t token, uint64_t need) {
  return token_at(hst, token, need);
}

extern "C" int32_t ttckce(hstdef *hst, int32_t found, int32_t expected, void *address,
                          int32_t kind) {
  hstex1 *ext = hst->hsteun.hstext;
  if ((hst->hstflg & HST_HANDLE) == 0 || ext == nullptr) {
    // Without the handle layer's error context the status says it.
    hst->hstoer.oerrcd = TTC_ERR_CHECKNOEXT;
    hst->hstebfl = 0;
    return TTC_ERR_CHECKNOEXT;
  }
  ext->hx1acvl = static_cast<uint32_t>(expected);
  ext->hx1crvl = static_cast<uint32_t>(found);
  ext->hx1addr = address;
  ext->hx1typ = static_cast<uint32_t>(kind);
  return TTC_ERR_CHECKWORD;
}

namespace {

// The bind handle of the handle interface behind an entry, or null.
kpdBnd *bind_handle(const kpuuc *column) {
  const kpdGH *h = static_cast<const kpdGH *>(column->kpuuchdl);
  return h != nullptr && h->Type_kpdGH == KPU_HTYPE_BIND
             ? reinterpret_cast<kpdBnd *>(const_cast<kpdGH *>(h))
             : nullptr;
}

bool piecewise_type(uint8_t t) { return t == 1 || t == 5 || t == 8 || t == 24; }

}  // namespace

extern "C" int32_t ttcGetSendInfo(kpuuc *column, int32_t *ready, int32_t *isnull) {
  *ready = 0;
  *isnull = 0;
  // Without an in-bind callback the application supplies the piece in the
  // entry (the row stops with 3129 until it has).
  kpdBnd *bnd = bind_handle(column);
  if (bnd == nullptr || bnd->icbfp_kpdBnd == nullptr) return 0;
  void *data = nullptr;
  uint32_t length = 0;
  uint8_t piece = column->kpuucpce;
  void *indicator = nullptr;
  const auto callback = reinterpret_cast<kpuinbcb>(bnd->icbfp_kpdBnd);
  if (callback(bnd->ictxp_kpdBnd, bnd, column->kpuucitr, column->kpuucidx, &data, &length, &piece,
               &indicator) != KPU_CALLBACK_DONE)
    return KPUF_E_CALLBACK;
  const uint8_t type = column->kpuucuac.uacdty;
  // A descriptor goes as its whole record.
  const int32_t size = kpudDescriptorSize(type, -1);
  if (size >= 0) length = static_cast<uint32_t>(size);
  if (piece > 3 || (piece != 0 && !piecewise_type(type))) return KPUF_E_PIECETYPE;
  bnd->pcwsLen_kpdBnd = length;
  column->kpuucblp = &bnd->pcwsLen_kpdBnd;
  if (type == 110) {
    // A REF goes out of the bind's object context, whose one element is
    // the REF the callback gave.
    kpcoc *k = bnd->objctx_kpdBnd;
    if (k == nullptr) return KPUF_E_PIECETYPE;
    bnd->refp_kpdBnd = data;
    k->pgvpp_kpcoc = &bnd->refp_kpdBnd;
    k->fac_kpcoc = 0;
    data = k;
  }
  column->kpuucbvp = data;
  int16_t ind = 0;
  if (indicator != nullptr) memcpy(&ind, indicator, sizeof ind);
  if (ind < 0) {
    *isnull = 1;
    column->kpuucpce = 0;
  } else {
    column->kpuucpce = piece;
    *ready = 1;
  }
  return 0;
}

namespace {

constexpr uint8_t BLANK = ' ';

// A language handle of the connection's language with the given character
// set (0: the language's own); form 2 takes the national language.
bool charset_handle(hstdef *hst, uint8_t form, uint16_t charset, lxhnd *h) {
  lxglo *glo = ttcglo(hst);
  if (glo == nullptr) return false;
  const lxhnd *lang = form == 2 ? lxhnlangid(h, 1, glo) : lxhcurrlangid(h, glo);
  if (lang == nullptr) return false;
  if (charset != 0 && lxhnmod(h, charset, LXCCHARSET, 0, glo) == 0) return false;
  return true;
}

}  // namespace

extern "C" uint32_t ttctrmbk(hstdef *hst, const uint8_t *buffer, uint32_t length, uint8_t form,
                             uint16_t charset) {
  lxhnd h;
  if (!charset_handle(hst, form, charset, &h)) {
    // Without a handle the byte blank is the pad character.
    while (length > 0 && buffer[length - 1] == BLANK) --length;
    return length;
  }
  return lxnrpc(buffer, length, &h, ttcglo(hst));
}

extern "C" uint32_t ttcwchr(hstdef *hst, uint16_t charset, const uint8_t *s, uint32_t len) {
  lxglo *glo = ttcglo(hst);
  if (glo == nullptr || charset == 0) return len;
  const uint8_t *cs = lxhci2h(charset, glo);
  if (cs == nullptr) return len;
  if (const unsigned width = lxhnsize(cs)) return len - len % width;
  lxhnd h;
  if (!charset_handle(hst, 0, charset, &h)) return len;
  uint32_t pos = 0;
  while (pos < len) {
    lxnchar(s + pos, len - pos, &h, glo);
    pos += glo->lxglobrd;
    if (pos < len && s[pos] == 0) ++pos;
    else break;
  }
  return pos < len ? pos : len;
}

namespace {

// The column walk shared by both directions.
struct walk {
  uint8_t *uac;      // the column's descriptor image
  kpuuc *col;        // its entry (handle mode)
  uint8_t ioflag;    // its I/O flag byte
};

bool handle_mode(uint8_t ctyp, kpucx *ctx) { return (ctyp & TTC_CTX_HANDLE) != 0 && ctx != nullptr; }

// Skips of value, indicator, actual length and return code.
struct skips {
  uint64_t value, ind, len, rc;
};

skips skips_of(const walk &w, bool handle) {
  if (handle && w.col != nullptr)
    return {static_cast<uint64_t>(static_cast<uint32_t>(w.col->kpuucpvs)),
            static_cast<uint64_t>(static_cast<uint32_t>(w.col->kpuucinds)),
            static_cast<uint64_t>(static_cast<uint32_t>(w.col->kpuuclens)),
            static_cast<uint64_t>(static_cast<uint32_t>(w.col->kpuucrcs))};
  return {get32(w.uac, UAC_OFF_BFL), 2, 2, 2};
}

// The address of element i of an array named by a token, with room for
// `size` bytes there; null when the call registered no such memory.
uint8_t *element(const hstdef *hst, uint32_t token, uint64_t i, uint64_t skip, uint64_t size) {
  const uint64_t need = i * skip + size;
  uint8_t *base = static_cast<uint8_t *>(token_at(hst, token, need));
  return base != nullptr ? base + i * skip : nullptr;
}

// Whether a token names memory the call registered, and with which kind.
const ucatok *token_memory(const hstdef *hst, uint32_t token) {
  if (token == 0 || hst->hsttok == nullptr || token > hst->hsttokc) return nullptr;
  const ucatok *t = &hst->hsttok[token - 1];
  return t->ucatokadr != nullptr ? t : nullptr;
}

// A descriptor of an access list (the server's, or in cursor mode one of
// the client's own) is honoured only as what its tokens' memory was offered
// as: the value buffer's pointer and object flags must be those it was
// registered with, the prefetch arrays (the handle layer's addresses) are
// never named, and the indicator, length, return-code and count slots must
// be plain bytes. Else a server could have the client follow an address
// read out of the program's data, take a plain buffer for an object record,
// or read or pour bytes over addresses the client follows later. Through
// slots of addresses no more moves than the buffers they point at hold
// (the room of the slots does not bound them). A token that names no memory
// is left to the accesses, which reach nothing through it. The walk of the
// handle layer's own entries does not come here.
int32_t kinds_match(const hstdef *hst, const uint8_t *uac) {
  const uint16_t flags = get16(uac, UAC_OFF_FLG);
  if (const ucatok *v = token_memory(hst, get32(uac, UAC_OFF_BFP))) {
    if ((v->ucatokknd & UAC_PREFETCH) != 0 || v->ucatokknd != (flags & (UAC_OBJECT | UAC_POINTER)))
      return TTC_ERR_PROTOCOL;
    if ((v->ucatokknd & UAC_POINTER) != 0 && get32(uac, UAC_OFF_BFL) > v->ucatokvln) return TTC_ERR_PROTOCOL;
  }
  const struct {
    uint16_t flag;
    uint32_t off;
  } slots[] = {
      {UAC_IND, UAC_OFF_IND}, {UAC_ALN, UAC_OFF_ALN}, {UAC_RCP, UAC_OFF_RCP}, {UAC_ARRAY, UAC_OFF_CAL}};
  for (const auto &sl : slots) {
    const ucatok *t = (flags & sl.flag) != 0 ? token_memory(hst, get32(uac, sl.off)) : nullptr;
    if (t != nullptr && t->ucatokknd != 0) return TTC_ERR_PROTOCOL;
  }
  return 0;
}

// The next entry of a cursor context's list that carries a column: one with
// a description, and not the long bind (which comes last); each entry must
// be set up. Null at the end.
int32_t next_entry(hstdef *hst, kpuuc *from, const kpuuc *skip, kpuuc **out) {
  for (kpuuc *c = from; c != nullptr; c = c->kpuucnxt) {
    if (c->kpuuccwd != KPUUC_CWD) return ttckce(hst, c->kpuuccwd, KPUUC_CWD, c, 1);
    if (c == skip || (c->kpuuctyp & KPUUC_DESCRIBED) == 0) continue;
    *out = c;
    return 0;
  }
  *out = nullptr;
  return 0;
}

// A column whose value buffer is an object (UAC_OBJECT): the object
// transfer record of a bound or defined object column. Its one record
// serves every element: the element it moves is the one its current-element
// word names, which is set to the element's index before each value goes
// through the type's routine (ttca2p, ttcr2i), which reads the record. The
// setters of the flag give the column no value skip (the record replaces
// the buffer; its 2000-byte receive length is what the server is told), so
// the record stands at the first value buffer in either mode.
static_assert(offsetof(kpcoc, fac_kpcoc) == 4 * sizeof(void *) && sizeof(kpcoc::fac_kpcoc) == sizeof(int32_t),
              "the current element is the record's fifth word, a signed 32-bit index");

// The element types whose routines take an object transfer record as their
// value: named types, images and the two forms of REF.
bool object_type(uint8_t t) { return t >= 108 && t <= 111; }
constexpr uint8_t kImageType = 109;

// The record of an object column, its current element set to i. A type
// whose routine would not read the record as one is refused rather than
// having the record's bytes moved as its value.
int32_t object_element(const hstdef *hst, const uint8_t *uac, uint64_t i, uint8_t **out) {
  if (!object_type(uac[UAC_OFF_DTY])) return TTC_ERR_UNSUPPORTED;
  if (i > static_cast<uint64_t>(INT32_MAX)) return TTC_ERR_PROTOCOL;
  uint8_t *at = element(hst, get32(uac, UAC_OFF_BFP), 0, 0, sizeof(kpcoc));
  if (at == nullptr || reinterpret_cast<uintptr_t>(at) % alignof(kpcoc) != 0) return TTC_ERR_PROTOCOL;
  reinterpret_cast<kpcoc *>(at)->fac_kpcoc = static_cast<int32_t>(i);
  *out = at;
  return 0;
}

// The piece codes of the length word for piece states 0 to 3.
const int8_t ttcacspce[4] = {0, -1, -2, -3};

// The entry a piecewise descriptor belongs to: in handle mode the column
// itself; in cursor mode the entry of the cursor context whose descriptor
// it is (the long bind, or a bind).
kpuuc *piece_entry(const walk &w, bool handle, kpucx *ctx) {
  if (handle) return w.col;
  if (ctx == nullptr) return nullptr;
  if (ctx->kpucxlng != nullptr && reinterpret_cast<uint8_t *>(&ctx->kpucxlng->kpuucuac) == w.uac)
    return ctx->kpucxlng;
  for (kpuuc *c = ctx->kpucxbnd; c != nullptr; c = c->kpuucnxt)
    if (reinterpret_cast<uint8_t *>(&c->kpuucuac) == w.uac) return c;
  return nullptr;
}

// The per-value character set of a handle-mode column at level 5.
void charset_on(hstdef *hst, const walk &w, bool handle) {
  if (!handle || w.col == nullptr || hst->hstpro <= 4) return;
  if (w.col->kpuucccsfrm == 0 && w.col->kpuucccsid == 0) return;
  hst->hstncflg |= 0x01;
  if ((w.col->kpuucoac.oacfl2 & 0x08) != 0) hst->hstncflg |= 0x02;
  hst->hstucsfrm = w.col->kpuucccsfrm;
  hst->hstucsid = w.col->kpuucccsid;
}

void charset_off(hstdef *hst) {
  hst->hstncflg &= static_cast<uint16_t>(~0x03u);
}

// The column walk of a frame (ttcacs's and ttcacr's): in cursor mode the
// descriptors one after the other with one flag byte each, in handle mode
// the entries of the cursor context.
// The I/O vector holds one flag per column: a row of no columns has none,
// and its vector may lie just past the caller's area.
template <class F>
void cursor_first(F *fr, void *uac, uint8_t *iov) {
  fr->uac = static_cast<uint8_t *>(uac);
  fr->iov = iov;
  fr->vector = iov != nullptr ? 1 : 0;
  fr->ioflag = iov != nullptr && fr->left > 0 ? iov[0] : 0;
}

template <class F>
void cursor_next(F *fr) {
  fr->uac += uacsiz(get16(fr->uac, UAC_OFF_FLG));
  if (fr->iov != nullptr) {
    ++fr->iov;
    fr->ioflag = fr->left > 0 ? *fr->iov : 0;
  }
}

template <class F>
void entry_column(F *fr) {
  fr->uac = fr->col != nullptr ? reinterpret_cast<uint8_t *>(&fr->col->kpuucuac) : nullptr;
  fr->ioflag = fr->col != nullptr ? fr->col->kpuucioi : 0;
}

// ---------------------------------------------------------------------------
// Sending.

struct acs_frame {
  int32_t state;
  uint32_t left;      // columns left, the current one included
  uint32_t len;       // length of the value being sent
  uint32_t elem;      // element of the column
  uint32_t count;     // its element count
  int32_t word;       // the length word: -4 null, a return code, a piece code
  uint8_t ioflag;     // the column's I/O flag byte
  uint8_t vector;     // an I/O vector is present
  uint8_t isnull;
  uint8_t piece;      // piece state of the piece being sent
  uint8_t type;       // element type the value goes as
  uint8_t longdone;   // the long bind was taken (handle mode)
  uint8_t *iov;       // the next flag byte
  uint8_t *data;      // the value
  uint8_t *uac;       // the column's descriptor
  kpuuc *col;         // its entry (handle mode, or a piecewise bind)
};

static_assert(sizeof(acs_frame) <= TTC_FRAME_ACS, "ttcacs keeps to its frame size");

enum {
  A_START = 0,
  A_COLUMN = 1,
  A_ELEMENT = 2,
  A_VALUE = 3,
  A_PIECE = 4,
  A_COUNT = 5,   // sending the element count of an array column
  A_NEXT = 6,    // stepping to the next column
};

// The first column of a send in handle mode (the long bind comes last).
int32_t first_bind(hstdef *hst, kpucx *ctx, acs_frame *fr) {
  kpuuc *first = ctx->kpucxbnd;
  if (first == nullptr) {
    fr->col = nullptr;
    return 0;
  }
  if (first->kpuuccwd != KPUUC_CWD) return ttckce(hst, first->kpuuccwd, KPUUC_CWD, first, 1);
  return next_entry(hst, first, ctx->kpucxnbnd >= 2 ? ctx->kpucxlng : nullptr, &fr->col);
}

int32_t next_bind(hstdef *hst, kpucx *ctx, acs_frame *fr) {
  if (fr->longdone) {
    fr->col = nullptr;
    return 0;
  }
  kpuuc *skip = ctx->kpucxnbnd >= 2 ? ctx->kpucxlng : nullptr;
  const int32_t e = next_entry(hst, fr->col != nullptr ? fr->col->kpuucnxt : nullptr, skip,
                               &fr->col);
  if (e != 0) return e;
  if (fr->col == nullptr && skip != nullptr) {
    fr->longdone = 1;
    if (skip->kpuuccwd != KPUUC_CWD) return ttckce(hst, skip->kpuuccwd, KPUUC_CWD, skip, 1);
    fr->col = skip;
  }
  return 0;
}

// What prepare_send answers when an in-bind callback already gave the
// first piece.
constexpr int32_t PIECE_READY = -1;

// Prepares element fr->elem of the column: its null flag, length, data and
// length word. 0, PIECE_READY, or an error.
int32_t prepare_send(hstdef *hst, acs_frame *fr, const walk &w, bool handle, kpucx *ctx,
                     uint32_t iteration) {
  const uint16_t flags = get16(w.uac, UAC_OFF_FLG);
  const uint32_t bfl = get32(w.uac, UAC_OFF_BFL);
  const skips sk = skips_of(w, handle);
  const uint64_t i = (flags & UAC_SAME) != 0 ? fr->elem
                                             : fr->elem + static_cast<uint64_t>(iteration) * fr->count;
  fr->isnull = 0;
  fr->word = 0;
  fr->piece = 0;
  fr->type = w.uac[UAC_OFF_DTY];
  if ((flags & UAC_IND) != 0) {
    const uint8_t *ind = element(hst, get32(w.uac, UAC_OFF_IND), i, sk.ind, 2);
    if (ind == nullptr) return TTC_ERR_PROTOCOL;
    int16_t v;
    memcpy(&v, ind, 2);
    fr->isnull = v < 0 ? 1 : 0;
  }
  fr->len = bfl;
  if ((flags & UAC_ALN) != 0) {
    const uint8_t *aln = element(hst, get32(w.uac, UAC_OFF_ALN), i, sk.len, 2);
    if (aln == nullptr) return TTC_ERR_PROTOCOL;
    uint16_t v;
    memcpy(&v, aln, 2);
    fr->len = v;
  }
  if (fr->isnull) {
    fr->word = -4;
    fr->len = 0;
    fr->data = nullptr;
    return 0;
  }
  const bool dynamic = handle ? (w.col->kpuuctyp & KPUUC_DYNAMIC) != 0 : (flags & UAC_PIECE) != 0;
  if (dynamic) {
    kpuuc *c = piece_entry(w, handle, ctx);
    if (c == nullptr) return TTC_ERR_UNSUPPORTED;
    fr->col = c;
    c->kpuucpce = 1;
    c->kpuucitr = iteration;
    c->kpuucidx = static_cast<uint32_t>(i);
    c->kpuucaln = 0;
    if (ctx != nullptr) ctx->kpucxbdptr = c;
    int32_t ready = 0;
    int32_t isnull = 0;
    const int32_t e = ttcGetSendInfo(c, &ready, &isnull);
    if (e != 0) return e;
    if (isnull) {
      c->kpuucpce = 0;
      fr->word = -4;
      fr->len = 0;
      fr->isnull = 1;
      return 0;
    }
    fr->state = A_PIECE;
    return ready ? PIECE_READY : TTC_ERR_PIECE_IN;
  }
  if (fr->len > bfl) {
    // Longer than its buffer: the return code goes in place of the data.
    fr->word = TTC_ERR_TOOLONG;
    fr->type = TTC_T_BIN;
    fr->len = 0;
    fr->data = nullptr;
    return 0;
  }
  if ((flags & UAC_OBJECT) != 0) return object_element(hst, w.uac, i, &fr->data);
  const bool pointer = (flags & UAC_POINTER) != 0;
  uint8_t *slot = element(hst, get32(w.uac, UAC_OFF_BFP), i, sk.value,
                          pointer ? sizeof(void *) : fr->len);
  if (slot == nullptr) return fr->len == 0 && !pointer ? 0 : TTC_ERR_PROTOCOL;
  if (pointer) {
    // The slot holds the address of the value's buffer; none, for a value
    // with bytes, is refused as on the receive side.
    memcpy(&fr->data, slot, sizeof(void *));
    if (fr->data == nullptr && fr->len > 0) return TTC_ERR_PROTOCOL;
  } else {
    fr->data = slot;
  }
  if ((flags & UAC_FIXCHR) != 0 && fr->len > 0) {
    if (handle)
      fr->len = ttctrmbk(hst, fr->data, fr->len, w.col->kpuucccsfrm, w.col->kpuucccsid);
    else
      while (fr->len > 0 && fr->data[fr->len - 1] == BLANK) --fr->len;
  }
  return 0;
}

}  // namespace

extern "C" int32_t ttcacs(hstdef *hst, void *uac, uint8_t *iov, uint32_t iteration,
                          uint32_t ncols, struct kpucx *cctx, uint8_t ctyp) {
  int32_t e = 0;
  acs_frame *fr = static_cast<acs_frame *>(ttcfrm_take(hst, sizeof(acs_frame), &e));
  if (fr == nullptr) return e;
  kpucx *ctx = cctx;
  const bool handle = handle_mode(ctyp, ctx);
  for (;;) {
    walk w{fr->uac, fr->col, fr->ioflag};
    switch (fr->state) {
      case A_START:
        fr->left = ncols;
        fr->longdone = 0;
        if (handle) {
          if ((e = first_bind(hst, ctx, fr)) != 0) return e;
          entry_column(fr);
          fr->vector = ctx->kpucxtyp == 1 ? 1 : 0;
        } else {
          cursor_first(fr, uac, iov);
        }
        fr->state = A_COLUMN;
        break;
      case A_COLUMN: {
        if (fr->left == 0 || fr->uac == nullptr) {
          ttcfrm_done(hst, fr, sizeof *fr);
          return 0;
        }
        const uint16_t flags = get16(fr->uac, UAC_OFF_FLG);
        if (get32(fr->uac, UAC_OFF_BFL) == 0 || (fr->vector && (fr->ioflag & 0x20) == 0)) {
          fr->state = A_NEXT;
          break;
        }
        if (!handle && (e = kinds_match(hst, fr->uac)) != 0) return e;
        fr->elem = 0;
        if ((flags & UAC_ARRAY) != 0) {
          const uint8_t *cal = element(hst, get32(fr->uac, UAC_OFF_CAL), iteration, 4, 4);
          if (cal == nullptr) return TTC_ERR_PROTOCOL;
          memcpy(&fr->count, cal, 4);
          if (fr->count > get32(fr->uac, UAC_OFF_MAL)) return TTC_ERR_ARRAYCOUNT;
          fr->state = A_COUNT;
        } else {
          fr->count = 1;
          fr->state = A_ELEMENT;
        }
        break;
      }
      case A_COUNT:
        if ((e = ttcmovefix(hst, &fr->count, 4, TTC_T_UB4, TTC_SEND)) != 0) return e;
        fr->state = fr->count == 0 ? A_NEXT : A_ELEMENT;
        break;
      case A_ELEMENT:
        if (fr->elem >= fr->count) {
          fr->state = A_NEXT;
          break;
        }
        e = prepare_send(hst, fr, w, handle, ctx, iteration);
        if (e == PIECE_READY) break;
        if (e != 0) return e;
        fr->state = A_VALUE;
        break;
      case A_PIECE: {
        // The application has supplied the piece in the entry.
        kpuuc *c = fr->col;
        if (c == nullptr || c->kpuucpce > 3) return TTC_ERR_MODE;
        fr->piece = c->kpuucpce;
        fr->data = static_cast<uint8_t *>(c->kpuucbvp);
        fr->len = c->kpuucblp != nullptr ? *c->kpuucblp : 0;
        if (fr->len > 0 && fr->data == nullptr) return TTC_ERR_PROTOCOL;
        fr->type = fr->uac[UAC_OFF_DTY];
        fr->word = ttcacspce[fr->piece];
        c->kpuucaln += fr->len;
        if (c->kpuucaln > get32(fr->uac, UAC_OFF_BFL)) {
          fr->word = TTC_ERR_TOOLONG;
          fr->type = TTC_T_BIN;
          fr->len = 0;
          fr->piece = 0;
        }
        fr->state = A_VALUE;
        break;
      }
      case A_VALUE: {
        charset_on(hst, w, handle);
        e = ttcmove(hst, fr->data, static_cast<int32_t>(fr->len), fr->type, TTC_SEND, &fr->word);
        charset_off(hst);
        if (e != 0) {
          if (e >= 3100 || (fr->word != 0 && !fr->isnull)) return e;
          // A routine's own error on a plain value goes in its place.
          fr->word = e;
          fr->type = TTC_T_BIN;
          fr->len = 0;
          break;
        }
        if (fr->piece == 1 || fr->piece == 2) {
          // More pieces follow: the application supplies the next.
          fr->col->kpuucpce = 2;
          fr->state = A_PIECE;
          int32_t ready = 0;
          int32_t isnull = 0;
          if ((e = ttcGetSendInfo(fr->col, &ready, &isnull)) != 0) return e;
          if (isnull) {
            // A null answer in the middle of a value ends it.
            fr->col->kpuucpce = 3;
            fr->col->kpuucblp = nullptr;
            break;
          }
          if (!ready) return TTC_ERR_PIECE_IN;
          break;
        }
        if (ctx != nullptr && fr->col != nullptr && ctx->kpucxbdptr == fr->col)
          ctx->kpucxbdptr = nullptr;
        ++fr->elem;
        fr->state = A_ELEMENT;
        break;
      }
      case A_NEXT:
        --fr->left;
        if (handle) {
          if ((e = next_bind(hst, ctx, fr)) != 0) return e;
          entry_column(fr);
        } else {
          cursor_next(fr);
          fr->col = nullptr;
        }
        fr->state = A_COLUMN;
        break;
      default:
        return TTC_ERR_MODE;
    }
  }
}

// ---------------------------------------------------------------------------
// The statement's prefetch chunk and receive buffer, and the conversion of
// a define of the handle layer.

namespace {

kpdStm *statement_of(kpucx *ctx) { return ctx != nullptr ? static_cast<kpdStm *>(ctx->kpucxsth) : nullptr; }

// Types whose values the fetch converts from raw bytes.
bool raw_in_chunk(uint8_t t) {
  switch (t) {
    case 1: case 5: case 8: case 9: case 94: case 96: case 97: case 112: case 155: return true;
    default: return false;
  }
}

// The alignment a value of the type needs in the chunk on this host: the
// row id, the cursor description and the pointer of a REF are host records.
size_t chunk_alignment(uint8_t t) {
  switch (t) {
    case 11: return alignof(riddef);
    case 102: return alignof(kpdcwd);
    case 109: return alignof(void *);
    default: return 1;
  }
}

}  // namespace

extern "C" int32_t ttcGetBuffer(hstdef *hst, kpucx *ctx, kpuuc *col, void *slot, uint32_t length,
                                uint8_t type, uint8_t **buffer, uint32_t *outlen, uint8_t *outtype) {
  kpdStm *stm = statement_of(ctx);
  if (stm == nullptr) return TTC_ERR_MODE;
  // What is read: a cursor column's description, a row id's record, raw
  // bytes for what the fetch converts itself, else the value's own type.
  uint8_t t = type;
  uint32_t need = length;
  if (type == TTC_T_CUR) {
    t = TTC_T_CWD;
    need = static_cast<uint32_t>(sizeof(kpdcwd));
  } else if (type == TTC_T_RID) {
    need = static_cast<uint32_t>(sizeof(riddef));
  } else if (raw_in_chunk(type) ||
             (hst->hstpro > 4 && (col->kpuucccsid != 0 || col->kpuucccsfrm != 0) &&
              (col->kpuuctyp & KPUUC_DYNAMIC) == 0)) {
    t = TTC_T_BIN;
  }
  *outtype = t;
  *outlen = need;
  if ((ctx->kpucxlfl & KPUCX_L_PREFETCH) == 0) {
    // Not collecting prefetch rows: the statement's receive buffer.
    if (stm->tempBuf_kpdStm == nullptr || stm->tempSize_kpdStm < need) return TTC_ERR_PREFETCHLEN;
    *buffer = stm->tempBuf_kpdStm;
    return 0;
  }
  const size_t align = chunk_alignment(type);
  if (align > 1 && stm->newbfp_kpdStm != nullptr) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(stm->newbfp_kpdStm);
    const uint32_t skip = static_cast<uint32_t>((align - at % align) % align);
    if (skip <= stm->prefChunkLen_kpdStm) {
      stm->newbfp_kpdStm += skip;
      stm->prefChunkLen_kpdStm -= skip;
      stm->prefBufLen_kpdStm -= skip < stm->prefBufLen_kpdStm ? skip : stm->prefBufLen_kpdStm;
    } else {
      stm->prefChunkLen_kpdStm = 0;
    }
  }
  if (stm->newbfp_kpdStm == nullptr || stm->prefChunkLen_kpdStm < need) {
    // A new chunk for the rows still wanted, at most 32767 bytes.
    const uint32_t size = stm->prefBufLen_kpdStm < TTC_PREFCHUNK_MAX ? stm->prefBufLen_kpdStm : TTC_PREFCHUNK_MAX;
    if (size < need) return TTC_ERR_PREFETCHLEN;
    if (hst->hstmalc == nullptr) return TTC_ERR_NOMEM;
    auto *chunk = static_cast<uint8_t *>(hst->hstmalc(hst->hstmctx, size, "ttcacs(): ttcGetBuffer"));
    if (chunk == nullptr) return TTC_ERR_NOMEM;
    stm->newbfp_kpdStm = chunk;
    stm->prefChunkLen_kpdStm = size;
  }
  stm->origbfp_kpdStm = static_cast<uint8_t *>(slot);
  *buffer = stm->newbfp_kpdStm;
  return 0;
}

extern "C" void ttcSetBuffer(kpucx *ctx, uint32_t n) {
  kpdStm *stm = statement_of(ctx);
  if (stm == nullptr || stm->newbfp_kpdStm == nullptr) return;
  if (stm->origbfp_kpdStm != nullptr) {
    const uint8_t *value = stm->newbfp_kpdStm;
    memcpy(stm->origbfp_kpdStm, &value, sizeof value);
  }
  if (n > stm->prefChunkLen_kpdStm) n = stm->prefChunkLen_kpdStm;
  stm->newbfp_kpdStm += n;
  stm->prefChunkLen_kpdStm -= n;
  stm->prefBufLen_kpdStm -= n < stm->prefBufLen_kpdStm ? n : stm->prefBufLen_kpdStm;
}

namespace {

// ttcDefineConvert's work; with written set, *outlen is what the buffer
// took even for a dynamic define (whose length is otherwise the whole
// converted text's), as a piece needs.
int32_t define_convert(hstdef *hst, kpucx *ctx, kpuuc *col, const uint8_t *src, uint32_t srclen, void *dst,
                       uint32_t capacity, uint32_t *outlen, int32_t *lenind, uint8_t *piece, uint32_t *converted,
                       int plain, bool written) {
  kpdStm *stm = statement_of(ctx);
  const kpdGH *h = static_cast<const kpdGH *>(col->kpuuchdl);
  if (stm == nullptr || h == nullptr || h->Type_kpdGH != KPU_HTYPE_DEFINE) return TTC_ERR_MODE;
  const kpdDfn *dfn = reinterpret_cast<const kpdDfn *>(h);
  if (dfn->convFcn_kpdDfn != nullptr && srclen != 0) {
    // The client conversion writes into the intermediate buffer, whose
    // output is then taken as it stands.
    const auto conv = reinterpret_cast<kpudcfn>(dfn->convFcn_kpdDfn);
    uint32_t n = 0;
    const int32_t e = conv(src, srclen, stm->intermBuf_kpdStm, stm->intermSize_kpdStm, &n, stm->dfnCnvCtx_kpdStm);
    if (e != 0) return e;
    stm->intermLen_kpdStm = n;
    src = stm->intermBuf_kpdStm;
    srclen = n;
    plain = 0;
  }
  int32_t untrunc = 0;
  const int32_t e = kpcxk2u(hst, col, dfn->dty_kpdDfn, dst, capacity, src, srclen, outlen, &untrunc,
                            piece, converted, plain);
  if (e != 0) return e;
  *lenind = untrunc;
  if (!written && (h->Flags_kpdGH & KPUD_F_DYNAMIC) != 0) *outlen = srclen;
  return 0;
}

}  // namespace

extern "C" int32_t ttcDefineConvert(hstdef *hst, kpucx *ctx, kpuuc *col, const uint8_t *src,
                                    uint32_t srclen, void *dst, uint32_t capacity, uint32_t *outlen,
                                    int32_t *lenind, uint8_t *piece, uint32_t *converted, int plain) {
  return define_convert(hst, ctx, col, src, srclen, dst, capacity, outlen, lenind, piece, converted, plain, false);
}

// ---------------------------------------------------------------------------
// Receiving.

namespace {

// Bit of a cursor context's flags: its defines are to be described to the
// server with its next call.
constexpr uint32_t KPUCX_DEFINES_PENDING = 0x10u;

// How an element's value is received.
enum {
  ROUTE_PLAIN = 0,    // into the element's own buffer
  ROUTE_CHUNK = 1,    // into the statement's prefetch chunk
  ROUTE_CONVERT = 2,  // into the receive buffer, then converted into the define's buffer
  ROUTE_OBJECT = 3,   // through the type's routine into the current element of an object column
};

struct acr_frame {
  int32_t state;
  uint32_t left;      // columns left, the current one included
  uint32_t elem;      // element of the column
  uint32_t count;     // its element count
  int32_t word;       // length word of the value being read
  uint32_t got;       // bytes of the value kept in the buffer
  uint32_t total;     // bytes of the value received, the dropped ones included
  uint32_t room;      // bytes the value may take in its buffer
  int32_t lenind;     // the conversion's length indicator (non-zero: cut)
  uint8_t ioflag;
  uint8_t vector;
  uint8_t isnull;
  uint8_t route;      // ROUTE_*
  uint8_t rtype;      // element type the value is read as
  uint8_t returning;  // binds receive the rows of a RETURNING statement
  uint8_t checked;    // the row's nulls and truncations are recorded
  uint8_t cursor;     // a cursor column: its value is a cursor number
  uint8_t carryEnd;   // what follows the carried bytes: CARRY_*
  uint32_t carried;   // converted input of a piece that its buffer could not take
  const uint8_t *carry;  // where it waits (the statement's receive or intermediate buffer)
  uint8_t *iov;
  uint8_t *uac;
  kpuuc *col;
  uint8_t *value;     // where the value is read to
  uint8_t *dst;       // the define's buffer of a converted value; for a
                      // prefetch row of a column defined meanwhile, the
                      // indicator its row does not bring (prefetch_slots)
  uint8_t *ind;       // its indicator, actual length and return code slots
  uint8_t *aln;
  uint8_t *rcp;
  uint8_t scratch[48];  // the dropped rest of an overlong value; a discarded slot
};

static_assert(sizeof(acr_frame) <= TTC_FRAME_ACR, "ttcacr keeps to its frame size");

enum {
  R_START = 0,
  R_COLUMN = 1,
  R_ELEMENT = 2,
  R_INDICATOR = 3,
  R_CODE = 4,
  R_REST = 6,
  R_COUNT = 7,    // reading the element count of an array column
  R_VALUE = 8,    // reading the value
  R_NEXT = 9,     // stepping to the next column
  R_PIECE = 5,    // a piecewise define: each piece into the program's buffer
  R_ROWS = 10,    // reading the row count of a RETURNING statement's bind
};

// Bytes of whole characters among the first len bytes of a character value
// in the local set (NUL bytes count as characters).
uint32_t whole_characters(hstdef *hst, const uint8_t *s, uint32_t len) {
  const ttclx *lx = hst_lx(hst);
  return lx == nullptr ? len : ttcwchr(hst, static_cast<uint16_t>(lx->ttclcst), s, len);
}

bool character_type(uint8_t t) { return t == 1 || t == 8 || t == 96; }

// How a host form lays a received value out in its buffer: the bytes of
// its length field ahead of the text, a byte kept after the text for its
// zero, whether the text is characters (a cut keeps whole ones), and the
// wire type its routine reads the value as (what the dropped rest of a
// value too long for the buffer is read as).
struct host_form {
  uint8_t prefix;
  uint8_t term;
  bool text;
  uint8_t wire;
};

host_form form_of(uint8_t type) {
  switch (type) {
    case 5: return {0, 1, true, TTC_T_CHR};
    case 97: return {0, 1, true, 96};
    case 9: return {2, 0, true, TTC_T_CHR};
    case 15: return {2, 0, false, TTC_T_BIN};
    case 94: return {4, 0, true, TTC_T_CHR};
    case 95: return {4, 0, false, TTC_T_BIN};
    default: return {0, 0, character_type(type), type};
  }
}

// Whether a plain value filled its buffer without ending there: it goes
// on, or it took a terminated form's last byte (a short blank-padded
// zero-terminated text ends in its zero there).
bool value_overflows(const acr_frame *fr, const host_form &f) {
  if (fr->word < 0) return true;
  if (f.term == 0 || fr->room == 0 || static_cast<uint32_t>(fr->word) != fr->room) return false;
  return fr->rtype != 97 || fr->value[fr->room - 1] != 0;
}

// A plain value cut to its buffer: the buffer keeps the whole characters
// that leave room for a terminator where the form has one, the bytes of a
// character cut in two are cleared (a terminator goes where the text
// ends; a zero-terminated blank-padded text is padded to its zero), and a
// length field counts what was kept. fr->got is the text kept, fr->total
// the text bytes read so far; the rest is read as the wire type.
void cut_value(hstdef *hst, acr_frame *fr, const host_form &f) {
  const uint32_t room = fr->room;
  if (room < f.prefix) return;
  uint8_t *text = fr->value + f.prefix;
  const uint32_t read = room - f.prefix;
  const uint32_t fit = read > f.term ? read - f.term : 0;
  const uint32_t keep = f.text ? whole_characters(hst, text, fit) : fit;
  if (read > keep) memset(text + keep, 0, read - keep);
  if (fr->rtype == 97 && fit > keep) memset(text + keep, BLANK, fit - keep);
  if (f.prefix == 2) {
    const uint16_t v = static_cast<uint16_t>(keep);
    memcpy(fr->value, &v, 2);
  } else if (f.prefix == 4) {
    memcpy(fr->value, &keep, 4);
  }
  fr->got = keep;
  fr->total = read;
  fr->rtype = f.wire;
}

// The whole length a converting routine left of a text it read without a
// word and cut to its buffer (0: not cut); taken, so that no later value
// sees it.
int32_t converted_whole(hstdef *hst) {
  ttclx *lx = hst_lx(hst);
  if (lx == nullptr) return 0;
  const int32_t whole = lx->ttcwhole;
  lx->ttcwhole = 0;
  return whole;
}

// Whether the binds of the context receive: an execute of binds only, or a
// RETURNING statement's fetch of the rows of its out-binds.
bool binds_receive(kpucx *ctx) {
  if (ctx->kpucxtyp == 1) return true;
  const kpdStm *stm = statement_of(ctx);
  return ctx->kpucxtyp == 2 && stm != nullptr &&
         (reinterpret_cast<const kpdGH *>(stm)->Flags_kpdGH & KPUF_S_RETURNING) != 0;
}

// Finds the receiving columns of a handle-mode context: its defines, or its
// binds.
kpuuc *receive_list(kpucx *ctx) { return binds_receive(ctx) ? ctx->kpucxbnd : ctx->kpucxdfn; }

int32_t next_receive(hstdef *hst, kpucx *ctx, acr_frame *fr, bool first) {
  kpuuc *from = first ? receive_list(ctx) : (fr->col != nullptr ? fr->col->kpuucnxt : nullptr);
  if (first && from != nullptr && from->kpuuccwd != KPUUC_CWD)
    return ttckce(hst, from->kpuuccwd, KPUUC_CWD, from, 1);
  return next_entry(hst, from, nullptr, &fr->col);
}

// Sets up the indicator, length and return-code slots of element fr->elem
// (its index in *index) and clears what the last element left.
int32_t prepare_slots(hstdef *hst, acr_frame *fr, const walk &w, bool handle, uint32_t iteration,
                      uint64_t *index) {
  const uint16_t flags = get16(w.uac, UAC_OFF_FLG);
  const skips sk = skips_of(w, handle);
  const uint64_t i = (flags & UAC_SAME) != 0 || fr->returning
                         ? fr->elem
                         : fr->elem + static_cast<uint64_t>(iteration) * fr->count;
  *index = i;
  fr->value = nullptr;
  fr->dst = nullptr;
  fr->route = ROUTE_PLAIN;
  fr->lenind = 0;
  if (fr->returning) {
    // A RETURNING statement's rows reach the program through its
    // callback, which names the slots with each buffer.
    fr->ind = fr->aln = fr->rcp = nullptr;
  } else {
    fr->ind = (flags & UAC_IND) != 0 ? element(hst, get32(w.uac, UAC_OFF_IND), i, sk.ind, 2)
                                     : nullptr;
    fr->aln = (flags & UAC_ALN) != 0 ? element(hst, get32(w.uac, UAC_OFF_ALN), i, sk.len, 2)
                                     : nullptr;
    fr->rcp = (flags & UAC_RCP) != 0 ? element(hst, get32(w.uac, UAC_OFF_RCP), i, sk.rc, 2)
                                     : nullptr;
    if (((flags & UAC_IND) != 0 && fr->ind == nullptr) ||
        ((flags & UAC_ALN) != 0 && fr->aln == nullptr) ||
        ((flags & UAC_RCP) != 0 && fr->rcp == nullptr))
      return TTC_ERR_PROTOCOL;
  }
  fr->word = 0;
  fr->got = 0;
  fr->total = 0;
  fr->isnull = 0;
  (void)converted_whole(hst);
  return 0;
}

// Whether the column is a define of the handle layer, which converts what
// it receives.
bool converting_define(const kpuuc *c) {
  const kpdGH *h = c != nullptr ? static_cast<const kpdGH *>(c->kpuuchdl) : nullptr;
  return h != nullptr && h->Type_kpdGH == KPU_HTYPE_DEFINE && (c->kpuuctyp & KPUUC_DEFINE) != 0;
}

// A prefetch row of a column whose record names the program's descriptors
// or objects: one defined while the rows were being collected (a define
// made between the runs of a call that had not ended), whose handle took
// over the column's prefetch arrays. The row goes into those arrays as the
// other columns' rows do, and the fetch copies it from there into the
// descriptor or object, as it copies every prefetched row. The indicator
// and return code the row brings (those the record's flags name) go there
// too, and the length always; an indicator the row does not bring is set
// once the value is in (finish_value), so that a null stays one.
int32_t prefetch_slots(acr_frame *fr, const kpuuc *col, kpucx *ctx, uint16_t flags, uint64_t i, uint8_t **slot) {
  const kpdGH *h = col != nullptr ? static_cast<const kpdGH *>(col->kpuuchdl) : nullptr;
  if (h == nullptr || h->Type_kpdGH != KPU_HTYPE_DEFINE) return TTC_ERR_PROTOCOL;
  const kpdDfn *dfn = reinterpret_cast<const kpdDfn *>(h);
  const kpdStm *stm = statement_of(ctx);
  if (dfn->prefPtrArr_kpdDfn == nullptr || i >= stm->prefRows_kpdStm) return TTC_ERR_NOPREFETCH;
  const auto at = [i](void *array) {
    return array != nullptr ? static_cast<uint8_t *>(array) + i * 2 : nullptr;
  };
  *slot = static_cast<uint8_t *>(dfn->prefPtrArr_kpdDfn) + i * sizeof(void *);
  uint8_t *ind = at(dfn->prefIndArr_kpdDfn);
  uint8_t *rcp = at(dfn->prefRcArr_kpdDfn);
  const uint16_t zero = 0;
  if (ind != nullptr) memcpy(ind, &zero, 2);
  if (rcp != nullptr) memcpy(rcp, &zero, 2);
  if ((flags & UAC_IND) != 0) fr->ind = ind != nullptr ? ind : fr->scratch;
  else fr->dst = ind;
  if ((flags & UAC_RCP) != 0) fr->rcp = rcp != nullptr ? rcp : fr->scratch + 2;
  fr->aln = at(dfn->prefAlnArr_kpdDfn);
  return 0;
}

// Sets up element fr->elem: the addresses of its value and slots.
int32_t prepare_receive(hstdef *hst, acr_frame *fr, const walk &w, bool handle, kpucx *ctx,
                        uint32_t iteration) {
  const uint16_t flags = get16(w.uac, UAC_OFF_FLG);
  const uint32_t bfl = get32(w.uac, UAC_OFF_BFL);
  uint64_t i = 0;
  int32_t e = prepare_slots(hst, fr, w, handle, iteration, &i);
  if (e != 0) return e;
  const uint8_t type = w.uac[UAC_OFF_DTY];
  fr->rtype = type;
  fr->room = bfl;
  const bool statement = handle && statement_of(ctx) != nullptr && hst->hstpro > 4 && !fr->returning;
  if (statement && (ctx->kpucxlfl & KPUCX_L_PREFETCH) != 0) {
    // Collecting prefetch rows: the value goes to the chunk and its slot
    // (the column's prefetch array) gets the value's place in it.
    uint8_t *slot = nullptr;
    if ((flags & (UAC_OBJECT | UAC_POINTER)) != 0) {
      if ((e = prefetch_slots(fr, w.col, ctx, flags, i, &slot)) != 0) return e;
    } else {
      slot = element(hst, get32(w.uac, UAC_OFF_BFP), i, skips_of(w, handle).value, sizeof(void *));
    }
    if (slot == nullptr) return TTC_ERR_PROTOCOL;
    if ((e = ttcGetBuffer(hst, ctx, w.col, slot, bfl, type, &fr->value, &fr->room, &fr->rtype)) != 0) return e;
    fr->route = ROUTE_CHUNK;
    return 0;
  }
  if ((flags & UAC_OBJECT) != 0) {
    // The type's routine places the value in the element itself, as the
    // conversion of a define would (a received image is then copied out).
    fr->route = ROUTE_OBJECT;
    if ((e = object_element(hst, w.uac, i, &fr->value)) != 0) return e;
    if (type == kImageType && handle && statement_of(ctx) != nullptr && hst->hstpro <= 4 && !fr->returning &&
        converting_define(w.col)) {
      // Below level 5 nothing converts the image: the define's record keeps
      // the one its last row brought. The row before has been delivered, and
      // the image it left is released before this one takes its place, or
      // every row fetched would leave one behind.
      kpcoc *k = reinterpret_cast<kpcoc *>(fr->value);
      if (k->imgOid_kpcoc != nullptr) ttca2pifree(hst, k);
    }
    return 0;
  }
  if ((flags & UAC_PREFETCH) != 0) return TTC_ERR_UNSUPPORTED;
  const bool pointer = (flags & UAC_POINTER) != 0;
  if (statement && converting_define(w.col)) {
    // The server's value lands in the receive buffer; the define's own
    // buffer (its size and skip the define's) takes the converted value.
    const kpdDfn *dfn = static_cast<const kpdDfn *>(w.col->kpuuchdl);
    const uint32_t size = dfn->value_sz_kpdDfn > 0 ? static_cast<uint32_t>(dfn->value_sz_kpdDfn) : 0;
    if (pointer) {
      // A descriptor define (a locator, a row id, a result set): the
      // element's slot holds the descriptor's address, and the descriptor
      // (of the define's size) takes the converted value.
      const uint8_t *slot =
          element(hst, get32(w.uac, UAC_OFF_BFP), i, skips_of(w, handle).value, sizeof(void *));
      if (slot == nullptr) return TTC_ERR_PROTOCOL;
      memcpy(&fr->dst, slot, sizeof(void *));
    } else {
      fr->dst = size > 0 ? element(hst, get32(w.uac, UAC_OFF_BFP), i, skips_of(w, handle).value, size) : nullptr;
    }
    if (fr->dst == nullptr && size > 0) return TTC_ERR_PROTOCOL;
    if ((e = ttcGetBuffer(hst, ctx, w.col, nullptr, bfl, type, &fr->value, &fr->room, &fr->rtype)) != 0) return e;
    fr->route = ROUTE_CONVERT;
    return 0;
  }
  if (pointer) {
    // The element's slot holds the address of the value's buffer, as on
    // the send side.
    uint8_t *slot = element(hst, get32(w.uac, UAC_OFF_BFP), i, skips_of(w, handle).value, sizeof(void *));
    if (slot == nullptr) return TTC_ERR_PROTOCOL;
    memcpy(&fr->value, slot, sizeof(void *));
    return fr->value == nullptr && bfl > 0 ? TTC_ERR_PROTOCOL : 0;
  }
  fr->value = element(hst, get32(w.uac, UAC_OFF_BFP), i, skips_of(w, handle).value, bfl);
  return fr->value == nullptr && bfl > 0 ? TTC_ERR_PROTOCOL : 0;
}

// What follows the carried bytes of a converted piece once they are given:
// more of the value, its end, or the dropped rest of an overlong value.
enum { CARRY_MORE = 0, CARRY_END = 1, CARRY_FULL = 2 };

// Piece states of a column (kpuucpce).
enum { PIECE_ONE = 0, PIECE_FIRST = 1, PIECE_NEXT = 2, PIECE_LAST = 3 };

// Whether the column's values are received piece by piece: a dynamic
// define, or a dynamic bind that a block gives back (its pieces go to the
// out-bind callback, or to the program through the piece calls). An array
// column of either kind takes each of its elements so, after its count.
bool piecewise_column(const kpuuc *c) { return c != nullptr && (c->kpuuctyp & KPUUC_DYNAMIC) != 0; }

// Sets up element fr->elem of a piecewise value: its slots as for a plain
// value, and the column marked as the one whose first piece is wanted.
int32_t prepare_piece(hstdef *hst, acr_frame *fr, const walk &w, kpucx *ctx,
                      uint32_t iteration) {
  uint64_t i = 0;
  const int32_t e = prepare_slots(hst, fr, w, true, iteration, &i);
  if (e != 0) return e;
  kpuuc *c = w.col;
  c->kpuucpce = PIECE_FIRST;
  c->kpuucitr = iteration;
  c->kpuucidx = static_cast<uint32_t>(i);
  c->kpuucaln = 0;
  c->kpuucbvp = nullptr;
  fr->carried = 0;
  fr->carry = nullptr;
  if (ctx != nullptr) ctx->kpucxbdptr = c;
  return 0;
}

// The most bytes a piecewise define of the handle layer takes: its size,
// or, when it counts characters, that many of its set's widest characters;
// unbounded without either.
uint32_t piece_limit(hstdef *hst, const kpuuc *c) {
  const kpdGH *h = static_cast<const kpdGH *>(c->kpuuchdl);
  // A define of the cursor interface: the maximum length it was given.
  if (h == nullptr)
    return (c->kpuuctyp & KPUUC_BIND) == 0 && c->kpuucuac.uacbfl > 0 ? c->kpuucuac.uacbfl : UINT32_MAX;
  if (h->Type_kpdGH != KPU_HTYPE_DEFINE) return UINT32_MAX;
  const kpdDfn *dfn = reinterpret_cast<const kpdDfn *>(h);
  if (dfn->ChrCnt_kpdDfn != 0) {
    // A define that names no set takes the connection's own of its form;
    // a set that cannot be found counts a byte a character.
    uint16_t csid = dfn->chrsetId_kpdDfn;
    const ttclx *lx = hst_lx(hst);
    if (csid == 0 && lx != nullptr)
      csid = dfn->chrsetForm_kpdDfn == 2 ? lx->ttclncst : static_cast<uint16_t>(lx->ttclcst);
    lxglo *glo = ttcglo(hst);
    const uint8_t *cs = glo != nullptr && csid != 0 ? lxhci2h(csid, glo) : nullptr;
    const uint64_t width = cs != nullptr && lxcsmaxw(cs) != 0 ? lxcsmaxw(cs) : 1;
    const uint64_t limit = static_cast<uint64_t>(dfn->ChrCnt_kpdDfn) * width;
    return limit < UINT32_MAX ? static_cast<uint32_t>(limit) : UINT32_MAX;
  }
  const int32_t size = dfn->value_sz_kpdDfn;
  return size > 0 ? static_cast<uint32_t>(size) : UINT32_MAX;
}

// The buffer of the next piece: from the program's callback when the
// handle has one (its indicator and return-code slots come with it).
// 0 when there is one, 3130 when the program must give it, or an error.
int32_t piece_buffer(acr_frame *fr, kpuuc *c, bool statement) {
  if (c->kpuucbvp != nullptr && c->kpuucblp != nullptr) return 0;
  if (!statement && !fr->returning) return TTC_ERR_PIECE_OUT;
  int32_t obtained = 0;
  const int32_t e = kpufGetRcvInfo(c, &obtained);
  if (e != 0) return e;
  if (!obtained) return TTC_ERR_PIECE_OUT;
  // Slots the callback named replace the column's; one it left out (of a
  // column that receives an indicator or return code) is read and dropped.
  const uint16_t flags = c->kpuucuac.uacflg;
  if ((flags & UAC_IND) != 0)
    fr->ind = c->kpuucmem.uacind != nullptr ? static_cast<uint8_t *>(c->kpuucmem.uacind) : fr->scratch;
  if ((flags & UAC_RCP) != 0)
    fr->rcp = c->kpuucmem.uacrcp != nullptr ? static_cast<uint8_t *>(c->kpuucmem.uacrcp) : fr->scratch + 2;
  return c->kpuucbvp != nullptr && c->kpuucblp != nullptr ? 0 : TTC_ERR_PIECE_OUT;
}

void store_length(acr_frame *fr) {
  if (fr->aln == nullptr) return;
  const uint16_t v = static_cast<uint16_t>(fr->total > 0xFFFF ? 0xFFFF : fr->total);
  memcpy(fr->aln, &v, 2);
}

// A piecewise value has had its last piece (piece state pce): the fetch no
// longer waits on its column. When full, the rest of the value (of type)
// is read and dropped, and the row learns the whole length; else its
// length is stored and its indicator follows.
void end_pieces(hstdef *hst, acr_frame *fr, kpucx *ctx, kpuuc *c, uint8_t pce, bool full, uint8_t type) {
  c->kpuucpce = pce;
  if (ctx != nullptr && ctx->kpucxbdptr == c) ctx->kpucxbdptr = nullptr;
  hst->hstncflg = static_cast<uint16_t>(hst->hstncflg & ~0x08u);
  fr->got = c->kpuucaln;
  fr->total = c->kpuucaln;
  if (full) {
    fr->rtype = type;
    fr->value = nullptr;
    fr->state = R_REST;
    return;
  }
  store_length(fr);
  fr->state = R_INDICATOR;
}

// An image the routine left on an object define's record is the define's
// to convert: copied into the current element's image buffer, and freed.
// The record is left without it, so the next element's image does not
// replace one that was never released.
int32_t copy_image(hstdef *hst, acr_frame *fr, const walk &w, kpucx *ctx) {
  kpcoc *k = reinterpret_cast<kpcoc *>(fr->value);
  const uint8_t *image = static_cast<const uint8_t *>(k->imgOid_kpcoc);
  const uint32_t n = k->imageSize_kpcoc;
  if (image == nullptr || fr->isnull) {
    store_length(fr);
    return 0;
  }
  k->imgOid_kpcoc = nullptr;
  k->imageSize_kpcoc = 0;
  const kpdDfn *dfn = static_cast<const kpdDfn *>(w.col->kpuuchdl);
  const uint32_t size = dfn->value_sz_kpdDfn > 0 ? static_cast<uint32_t>(dfn->value_sz_kpdDfn) : 0;
  uint32_t out = 0;
  uint32_t used = 0;
  uint8_t piece = KPCX_WHOLE;
  const int32_t e = ttcDefineConvert(hst, ctx, w.col, image, n, k, size, &out, &fr->lenind, &piece, &used, 0);
  if (e != 0) return e;
  fr->got = out;
  fr->total = out;
  store_length(fr);
  return 0;
}

// The value has been read (fr->got bytes kept): into the chunk, converted
// into the define's buffer, or padded; then its length.
int32_t finish_value(hstdef *hst, acr_frame *fr, const walk &w, bool handle, kpucx *ctx) {
  const uint16_t flags = get16(w.uac, UAC_OFF_FLG);
  const uint32_t bfl = get32(w.uac, UAC_OFF_BFL);
  if (fr->route == ROUTE_CHUNK) {
    ttcSetBuffer(ctx, fr->got);
    if (fr->dst != nullptr) {
      const int16_t ind = fr->isnull ? -1 : 0;
      memcpy(fr->dst, &ind, 2);
    }
    store_length(fr);
    return 0;
  }
  if (fr->route == ROUTE_CONVERT) {
    const kpdDfn *dfn = static_cast<const kpdDfn *>(w.col->kpuuchdl);
    const uint32_t size = dfn->value_sz_kpdDfn > 0 ? static_cast<uint32_t>(dfn->value_sz_kpdDfn) : 0;
    uint32_t out = 0;
    uint32_t used = 0;
    uint8_t piece = KPCX_WHOLE;
    const int32_t e = ttcDefineConvert(hst, ctx, w.col, fr->value, fr->isnull ? 0 : fr->got, fr->dst, size,
                                       &out, &fr->lenind, &piece, &used, 0);
    if (e != 0) return e;
    fr->total = out;
    store_length(fr);
    return 0;
  }
  if (fr->route == ROUTE_OBJECT) {
    if (w.uac[UAC_OFF_DTY] == kImageType && handle && statement_of(ctx) != nullptr && hst->hstpro > 4 &&
        converting_define(w.col))
      return copy_image(hst, fr, w, ctx);
    store_length(fr);
    return 0;
  }
  if ((flags & UAC_FIXCHR) != 0 && fr->got < bfl && fr->value != nullptr) {
    if (handle && w.col != nullptr && w.col->kpuucccsid != 0) {
      lxglo *glo = ttcglo(hst);
      const uint8_t *cs = glo != nullptr ? lxhci2h(w.col->kpuucccsid, glo) : nullptr;
      if (cs == nullptr) return TTC_ERR_PADSET;
      lxnpdp(fr->value + fr->got, bfl - fr->got, cs);
    } else {
      memset(fr->value + fr->got, BLANK, bfl - fr->got);
    }
  }
  // The value's whole length, also when the buffer kept less of it; a
  // define of the handle layer is told the bytes its buffer holds (the
  // indicator tells the whole length).
  if (handle && converting_define(w.col) && fr->got < fr->total) {
    const uint32_t whole = fr->total;
    fr->total = fr->got;
    store_length(fr);
    fr->total = whole;
    return 0;
  }
  store_length(fr);
  return 0;
}

// A cursor column's value arrived: the cursor number it brings replaces the
// one the define held (released), gets a fresh cursor context of its own
// with no defines and no describe pending, and a define of the handle
// layer has it as its nested cursor. The old number waits in fr->lenind.
int32_t take_cursor(hstdef *hst, acr_frame *fr, kpucx *ctx) {
  const int32_t old = fr->lenind;
  fr->lenind = 0;
  if (fr->isnull || fr->got < 4) return 0;
  int32_t number = 0;
  memcpy(&number, fr->value, 4);
  if (old > 0 && old != number && kpugc(hst, old) != nullptr) kpudc(hst, old);
  if (number <= 0) return 0;
  int32_t e = kpuic(hst, number);
  if (e != 0) return e;
  kpucx *cx = kpugc(hst, number);
  if (cx == nullptr) return 0;
  for (kpuuc *r = cx->kpucxdfn, *next = nullptr; r != nullptr; r = next) {
    next = r->kpuucnxt;
    kpudbcx(r);
  }
  cx->kpucxdfn = nullptr;
  cx->kpucxndfn = 0;
  cx->kpucxflg &= ~static_cast<uint32_t>(KPUCX_DEFINES_PENDING);
  if (converting_define(fr->col) && ctx != nullptr && (e = kpuach(hst, ctx, cx)) != 0) return e;
  return 0;
}

// Whether the connection converts characters: the server measures a text
// in its own set, and the client may cut one the server found whole.
bool converting(hstdef *hst) {
  const ttclx *lx = hst_lx(hst);
  return lx != nullptr && (lx->ttcflags & TTCLX_CONVERT) != 0;
}

// A value the client cut as it converted it, which the fetch's rule does
// not check (a row of the cursor interface, an out-bind): the server found
// it whole, so its indicator and return code tell the cut as the server
// tells one (the whole length, -2 past 32767, and 1406), and a row's value
// without either slot ends the call in 1406.
void report_converted_cut(hstdef *hst, const acr_frame *fr, bool row) {
  const int16_t whole = fr->total > 32767 ? -2 : static_cast<int16_t>(fr->total);
  const uint16_t code = 1406;
  if (fr->ind != nullptr) memcpy(fr->ind, &whole, 2);
  if (fr->rcp != nullptr) memcpy(fr->rcp, &code, 2);
  ttclx *lx = hst_lx(hst);
  if (row && fr->ind == nullptr && fr->rcp == nullptr && lx != nullptr && lx->ttcunrep == 0)
    lx->ttcunrep = code;
}

// Records the element's null or truncation through the fetch's rule when
// the row is checked (its result goes to the statement's flags).
void check_element(acr_frame *fr, kpucx *ctx, bool convert) {
  if (!fr->checked || fr->col == nullptr) return;
  const kpdGH *h = static_cast<const kpdGH *>(fr->col->kpuuchdl);
  if (h != nullptr && h->Type_kpdGH == KPU_HTYPE_DEFINE &&
      reinterpret_cast<const kpdDfn *>(h)->dty_kpdDfn == 108)
    return;
  int16_t ind = 0;
  uint16_t rc = 0;
  if (fr->ind != nullptr) memcpy(&ind, fr->ind, 2);
  if (fr->rcp != nullptr) memcpy(&rc, fr->rcp, 2);
  if (fr->ind == nullptr) ind = fr->isnull ? -1 : 0;
  if ((fr->route == ROUTE_PLAIN || fr->route == ROUTE_OBJECT) && !fr->isnull && fr->total > fr->got) {
    // Cut to its buffer: the whole length, held at -2 past 32767. A text
    // the client cut as it converted it has that length in the client's
    // set, not the server's that the server's indicator counts.
    fr->lenind = fr->total > 32767 ? -2 : static_cast<int32_t>(fr->total);
    if (convert && fr->route == ROUTE_PLAIN) ind = 0;
  }
  (void)kpufSetIndRc(fr->lenind, &ind, fr->rcp != nullptr ? &rc : nullptr, fr->col, statement_of(ctx));
  if (fr->ind != nullptr) memcpy(fr->ind, &ind, 2);
  if (fr->rcp != nullptr) memcpy(fr->rcp, &rc, 2);
}

}  // namespace

extern "C" int32_t ttcacr(hstdef *hst, void *uac, uint8_t *iov, uint32_t iteration,
                          uint32_t ncols, struct kpucx *cctx, uint8_t ctyp) {
  int32_t e = 0;
  acr_frame *fr = static_cast<acr_frame *>(ttcfrm_take(hst, sizeof(acr_frame), &e));
  if (fr == nullptr) return e;
  kpucx *ctx = cctx;
  const bool handle = handle_mode(ctyp, ctx);
  const bool statement = handle && statement_of(ctx) != nullptr;
  for (;;) {
    walk w{fr->uac, fr->col, fr->ioflag};
    switch (fr->state) {
      case R_START:
        fr->left = ncols;
        fr->returning = 0;
        fr->checked = 0;
        if (handle) {
          if (statement) {
            kpdStm *stm = statement_of(ctx);
            fr->returning = binds_receive(ctx) && ctx->kpucxtyp == 2 ? 1 : 0;
            if ((ctx->kpucxlfl & KPUCX_L_PREFETCH) == 0 && stm->StmtType_kpdStm == 1) {
              // A query's row: its nulls and truncations are recorded, and
              // the row starts without error.
              fr->checked = 1;
              if (stm->rowerr_kpdStm != nullptr && iteration < (ctx->kpucxnit > 0 ? ctx->kpucxnit : 1))
                stm->rowerr_kpdStm[iteration] = 0;
            }
          }
          if ((e = next_receive(hst, ctx, fr, true)) != 0) return e;
          entry_column(fr);
          fr->vector = binds_receive(ctx) && !fr->returning ? 1 : 0;
        } else {
          cursor_first(fr, uac, iov);
        }
        fr->state = R_COLUMN;
        break;
      case R_COLUMN: {
        if (fr->left == 0 || fr->uac == nullptr) {
          ttcfrm_done(hst, fr, sizeof *fr);
          return 0;
        }
        hst->hstoer.oerape = static_cast<uint16_t>(hst->hstoer.oerape + 1);
        if (fr->vector && (fr->ioflag & 0x10) == 0) {
          fr->state = R_NEXT;
          break;
        }
        if (!handle && (e = kinds_match(hst, fr->uac)) != 0) return e;
        fr->elem = 0;
        if (fr->returning) {
          fr->state = R_ROWS;
        } else if ((get16(fr->uac, UAC_OFF_FLG) & UAC_ARRAY) != 0) {
          fr->state = R_COUNT;
        } else {
          fr->count = 1;
          fr->state = R_ELEMENT;
        }
        break;
      }
      case R_ROWS: {
        // Each bind of a RETURNING statement: the rows it returns, then
        // their values, through its callback.
        if ((e = ttcmovefix(hst, &fr->count, 4, TTC_T_UB4, TTC_RECEIVE)) != 0) return e;
        kpdBnd *bnd = bind_handle(fr->col);
        if (bnd != nullptr) bnd->retrows_kpdBnd = fr->count;
        fr->state = fr->count == 0 ? R_NEXT : R_ELEMENT;
        break;
      }
      case R_COUNT: {
        // Received into the frame: a stopped request continues there.
        if ((e = ttcmovefix(hst, &fr->count, 4, TTC_T_UB4, TTC_RECEIVE)) != 0) return e;
        const uint32_t c = fr->count;
        if (c > get32(fr->uac, UAC_OFF_MAL)) return TTC_ERR_ARRAYCOUNT;
        uint8_t *cal = element(hst, get32(fr->uac, UAC_OFF_CAL), iteration, 4, 4);
        if (cal == nullptr) return TTC_ERR_PROTOCOL;
        memcpy(cal, &c, 4);
        fr->count = c;
        fr->state = c == 0 ? R_NEXT : R_ELEMENT;
        break;
      }
      case R_ELEMENT: {
        if (fr->elem >= fr->count) {
          fr->state = R_NEXT;
          break;
        }
        const uint8_t type = fr->uac[UAC_OFF_DTY];
        const bool cursor = type == TTC_T_CUR && hst->hstpro > 3 && kpugml() != 0;
        if (cursor && ((hst->hstflg & HST_HANDLE) == 0 || hst->hsteun.hstext == nullptr)) {
          // A cursor-valued column is registered in the connection's
          // cursor contexts, which only the host extension keeps.
          hst->hstoer.oerrcd = TTC_ERR_NOEXT;
          return TTC_ERR_NOEXT;
        }
        if (handle && (piecewise_column(fr->col) || fr->returning)) {
          if ((e = prepare_piece(hst, fr, w, ctx, iteration)) != 0) return e;
          fr->state = R_PIECE;
          // The program names the buffer of the first piece.
          if (statement || fr->returning) {
            if (hst->hstpro > 4) hst->hstncflg |= 0x08;
            break;
          }
          return TTC_ERR_PIECE_OUT;
        }
        if ((e = prepare_receive(hst, fr, w, handle, ctx, iteration)) != 0) return e;
        fr->cursor = cursor && fr->route != ROUTE_CHUNK ? 1 : 0;
        if (fr->cursor) {
          // The define's cursor before this value: the one it replaces.
          const uint8_t *slot = fr->route == ROUTE_CONVERT ? fr->dst : fr->value;
          int32_t old = 0;
          if (slot != nullptr && (fr->route == ROUTE_CONVERT || fr->room >= 4)) memcpy(&old, slot, 4);
          fr->lenind = old;
        }
        fr->state = R_VALUE;
        break;
      }
      case R_PIECE: {
        kpuuc *c = fr->col;
        // No buffer given (yet): the fetch waits for one.
        if ((e = piece_buffer(fr, c, statement)) != 0) return e;
        uint32_t room = *c->kpuucblp;
        if (room == 0) return TTC_ERR_EMPTYPIECE;
        if (room > static_cast<uint32_t>(INT32_MAX)) return TTC_ERR_WORD;
        const uint32_t capacity = room;
        // A define's size bounds the value: the piece takes the room left.
        const uint32_t limit = piece_limit(hst, c);
        if (limit - (c->kpuucaln < limit ? c->kpuucaln : limit) < room)
          room = limit - (c->kpuucaln < limit ? c->kpuucaln : limit);
        if (room == 0) return TTC_ERR_EMPTYPIECE;
        // A statement's define converts each piece: it is read into the
        // statement's receive buffer (a piece no longer than that buffer)
        // and converted into the program's.
        const bool convert = statement && hst->hstpro > 4 && converting_define(c);
        uint8_t *into = static_cast<uint8_t *>(c->kpuucbvp);
        if (convert) {
          kpdStm *stm = statement_of(ctx);
          if (stm->tempBuf_kpdStm == nullptr || stm->tempSize_kpdStm == 0) return TTC_ERR_PREFETCHLEN;
          into = stm->tempBuf_kpdStm;
          if (room > stm->tempSize_kpdStm) room = stm->tempSize_kpdStm;
          // A terminated string's last piece keeps a byte of the program's
          // buffer for its terminator; which piece is last shows only once
          // it is read, so no piece takes that byte.
          if (static_cast<const kpdDfn *>(c->kpuuchdl)->dty_kpdDfn == 5 && capacity > 1 && room >= capacity)
            room = capacity - 1;
        }
        const uint8_t type = fr->uac[UAC_OFF_DTY];
        if (convert && fr->carried != 0) {
          // Converted bytes an earlier piece could not take come first, and
          // alone: the buffer they wait in is the one the next read fills.
          const bool end = fr->carryEnd == CARRY_END;
          uint8_t piece = end ? KPCX_LAST : KPCX_NEXT;
          uint32_t out = 0;
          uint32_t used = 0;
          int32_t cut = 0;
          if ((e = kpcxk2u(hst, c, static_cast<const kpdDfn *>(c->kpuuchdl)->dty_kpdDfn, c->kpuucbvp, capacity,
                           fr->carry, fr->carried, &out, &cut, &piece, &used, 0)) != 0)
            return e;
          if (used == 0 || used > fr->carried) return TTC_ERR_EMPTYPIECE;
          fr->carry += used;
          fr->carried -= used;
          *c->kpuucblp = out;
          c->kpuucbvp = nullptr;
          if (fr->carried != 0 || fr->carryEnd == CARRY_MORE) {
            c->kpuucpce = PIECE_NEXT;
            break;
          }
          end_pieces(hst, fr, ctx, c, PIECE_LAST, fr->carryEnd == CARRY_FULL, type);
          break;
        }
        e = ttcmove(hst, into, static_cast<int32_t>(room), type, TTC_RECEIVE, &fr->word);
        if (e == TTC_ERR_NULL) {
          e = 0;
          fr->word = 0;
          fr->isnull = 1;
        }
        if (e != 0) return e;
        const uint32_t n = fr->word >= 0 ? static_cast<uint32_t>(fr->word) : room;
        uint32_t given = n;
        if (convert && !fr->isnull) {
          const bool first = c->kpuucaln == 0;
          const bool last = fr->word >= 0 || c->kpuucaln + static_cast<uint64_t>(n) >= limit;
          uint8_t piece = first ? (last ? KPCX_WHOLE : KPCX_FIRST) : (last ? KPCX_LAST : KPCX_NEXT);
          const uint8_t asked = piece;
          uint32_t out = 0;
          uint32_t used = 0;
          int32_t cut = 0;
          if ((e = define_convert(hst, ctx, c, into, n, c->kpuucbvp, capacity, &out, &cut, &piece, &used, 0,
                                  true)) != 0)
            return e;
          given = out;
          // What the conversion took of its input: the intermediate buffer's
          // text where the define converts itself, else the bytes read. The
          // rest waits for the next piece rather than being lost. (A whole
          // value's change of set counts its output, not its input: it is
          // cut and reported as before.)
          const kpdStm *stm = statement_of(ctx);
          const bool own = static_cast<const kpdDfn *>(c->kpuuchdl)->convFcn_kpdDfn != nullptr && n != 0;
          const uint8_t *input = own ? stm->intermBuf_kpdStm : into;
          const uint32_t inlen = own ? stm->intermLen_kpdStm : n;
          if (asked != KPCX_WHOLE && used < inlen) {
            fr->carry = input + used;
            fr->carried = inlen - used;
            fr->carryEnd = fr->word >= 0 ? CARRY_END : c->kpuucaln + static_cast<uint64_t>(n) >= limit ? CARRY_FULL
                                                                                                      : CARRY_MORE;
          }
        }
        c->kpuucaln = c->kpuucaln + n < c->kpuucaln ? UINT32_MAX : c->kpuucaln + n;
        *c->kpuucblp = given;
        // The piece is the program's now: the next needs a buffer of its own.
        c->kpuucbvp = nullptr;
        if (fr->carried != 0) {
          c->kpuucpce = PIECE_NEXT;
          break;
        }
        if (fr->word < 0 && c->kpuucaln >= limit) {
          // The define is full: the rest of the value is read and dropped,
          // and the row learns the whole length.
          end_pieces(hst, fr, ctx, c, c->kpuucaln == n ? PIECE_ONE : PIECE_LAST, true, type);
          break;
        }
        if (fr->word < 0) {
          c->kpuucpce = PIECE_NEXT;
          if (statement || fr->returning) break;
          return TTC_ERR_PIECE_OUT;
        }
        end_pieces(hst, fr, ctx, c, fr->isnull || c->kpuucaln == n ? PIECE_ONE : PIECE_LAST, false, type);
        break;
      }
      case R_VALUE: {
        const uint32_t room = fr->room;
        if (fr->route == ROUTE_PLAIN) charset_on(hst, w, handle);
        e = ttcmove(hst, fr->value, static_cast<int32_t>(room), fr->rtype, TTC_RECEIVE, &fr->word);
        charset_off(hst);
        if (e == TTC_ERR_NULL) {
          // The null escape: an empty value (its indicator follows).
          e = 0;
          fr->word = 0;
          fr->isnull = 1;
        }
        if (e != 0) {
          if (e == TTC_ERR_NORANGES) {
            ++fr->elem;
            fr->state = R_ELEMENT;
            break;
          }
          if (fr->rcp != nullptr) {
            const uint16_t v = static_cast<uint16_t>(e);
            memcpy(fr->rcp, &v, 2);
          }
          return e;
        }
        if (fr->route == ROUTE_PLAIN && fr->value != nullptr && fr->word >= 0) {
          const int32_t whole = converted_whole(hst);
          if (whole > fr->word) {
            // Cut as its routine converted it: the buffer keeps whole
            // characters (terminated or padded as its form is), the rest
            // was read, and the fetch reports the cut with the whole length.
            fr->got = static_cast<uint32_t>(fr->word);
            fr->total = static_cast<uint32_t>(whole);
            fr->state = R_REST;
            break;
          }
        }
        if (fr->route == ROUTE_PLAIN && fr->value != nullptr) {
          const host_form f = form_of(fr->rtype);
          if (value_overflows(fr, f)) {
            // Longer than the buffer: it keeps what fits of the value, cut
            // at a character, and the rest (if any) is read and dropped.
            cut_value(hst, fr, f);
            fr->state = R_REST;
            break;
          }
        }
        if (fr->word >= 0) {
          fr->got = static_cast<uint32_t>(fr->word);
          fr->total = fr->got;
          fr->state = R_INDICATOR;
          if (fr->cursor && (e = take_cursor(hst, fr, ctx)) != 0) return e;
          if ((e = finish_value(hst, fr, w, handle, ctx)) != 0) return e;
          break;
        }
        if (fr->route == ROUTE_OBJECT) {
          // REF bytes longer than their element's buffer: it keeps what it
          // holds, and the rest is raw bytes, read and dropped.
          const kpcoc *k = reinterpret_cast<const kpcoc *>(fr->value);
          fr->got = kpcoclen(k, k->fac_kpcoc);
          fr->total = fr->got;
          fr->rtype = TTC_T_BIN;
          fr->state = R_REST;
          break;
        }
        // Longer than the receive buffer: the buffer keeps whole
        // characters, the rest is read and dropped.
        fr->got = character_type(fr->rtype) ? whole_characters(hst, fr->value, room) : room;
        fr->total = room;
        fr->state = R_REST;
        break;
      }
      case R_REST: {
        while (fr->word < 0) {
          if ((e = ttcmove(hst, fr->scratch, sizeof fr->scratch, fr->rtype, TTC_RECEIVE, &fr->word)) !=
              0)
            return e;
          const uint32_t n = fr->word < 0 ? sizeof fr->scratch : static_cast<uint32_t>(fr->word);
          fr->total = fr->total + n < fr->total ? UINT32_MAX : fr->total + n;
        }
        if (handle && piecewise_column(fr->col)) {
          // A piecewise value's length is what its pieces received.
          const uint32_t whole = fr->total;
          fr->total = fr->got;
          store_length(fr);
          fr->total = whole;
          fr->state = R_INDICATOR;
          break;
        }
        if ((e = finish_value(hst, fr, w, handle, ctx)) != 0) return e;
        fr->state = R_INDICATOR;
        break;
      }
      case R_INDICATOR:
        if (fr->ind != nullptr &&
            (e = ttcmovefix(hst, fr->ind, 2, TTC_T_B2, TTC_RECEIVE)) != 0)
          return e;
        fr->state = R_CODE;
        break;
      case R_CODE:
        if (fr->rcp != nullptr &&
            (e = ttcmovefix(hst, fr->rcp, 2, TTC_T_UB2, TTC_RECEIVE)) != 0)
          return e;
        if (!fr->checked && !fr->returning && !fr->isnull && fr->total > fr->got && converting(hst))
          report_converted_cut(hst, fr, ctx == nullptr || !binds_receive(ctx));
        check_element(fr, ctx, converting(hst));
        ++fr->elem;
        fr->state = R_ELEMENT;
        break;
      case R_NEXT:
        --fr->left;
        if (handle) {
          if ((e = next_receive(hst, ctx, fr, false)) != 0) return e;
          entry_column(fr);
        } else {
          cursor_next(fr);
        }
        fr->state = R_COLUMN;
        break;
      default:
        return TTC_ERR_MODE;
    }
  }
}
