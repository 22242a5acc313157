// Reading finished images: scalars, embedded and nested images,
// collection and varray elements, sizes, the scan and flat payloads.
#include "objects/pickler/image/image_access.h"

#include <string.h>

#include "objects/pickler/image/image_construction.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_internal.h"

namespace {

using kopt::get16;
using kopt::get32;

// A null handler selects kopidmhdl, so the code after this call uses the handler's functions
// without testing it.
const kopmihdl* or_flat(const kopmihdl* h) { return h != nullptr ? h : &kopidmhdl; }

// A code counts as a LOB exactly when kopilobsize gives it a size.
bool is_lob(uint8_t op) { return kopilobsize(op) != 0; }

// The opcode of attribute n of the root group, or null past its end.
const uint8_t* attr_at(const koptds* tds, uint32_t n) {
  // Attribute numbers start at 1, so 0 is refused like a number past the end.
  if (n == 0 || n > koptgna(tds)) return nullptr;
  const uint8_t* g = tds + KOPT_ROOT_AT;
  // The word at g + 3 is the offset of a table of 2-byte opcode offsets, and both offsets count
  // from the group's start. With the table at offset 40, attribute 3 reads its opcode offset at g
  // + 46.
  return g + get16(g + get32(g + 3) + 2 * n);
}

// The root's first attribute when the TDS is a collection TDS, else null.
const uint8_t* collection_of(const koptds* tds) {
  // The kind byte and the first opcode must both say collection; either one alone gives null.
  const uint8_t* first = tds + KOPT_ROOT_AT + KOPT_STARTADT_SIZE;
  return tds[KOPT_KIND_AT] == KOPT_KIND_COLLECTION && *first == KOPM_OTS_COLLECTION ? first : nullptr;
}

// Hands `n` bytes at `at` to the destination: a buffer of *length bytes,
// or offset 0 of another context.
uint8_t hand_out(const kopmihdl* h, void* img, uint32_t at, uint32_t n, void* buffer, uint32_t* length,
                 uint8_t dest) {
  // For a buffer, *length is the capacity on entry and the size on return. When the buffer is too
  // small nothing is copied and the needed size goes back, so the caller can call again with more
  // room.
  if (dest == KOPI_DEST_BUFFER) {
    if (*length < n) {
      *length = n;
      return KOPI_AC_SMALL;
    }
    if (!kopi_get_all(h, img, at, buffer, n)) return KOPI_AC_SHORT;
  } else {
    // With a context as destination *length is only an output, and the bytes go from handler to
    // handler without a stop in local memory.
    h->copy_kopmihdl(buffer, 0, img, at, n);
  }
  *length = n;
  return KOPI_AC_OK;
}

// Hands bytes already in memory to the destination.
uint8_t hand_bytes(const kopmihdl* h, const uint8_t* bytes, uint32_t n, void* buffer, uint32_t* length,
                   uint8_t dest) {
  // Keeps the contract of hand_out for values that had to be unpacked first, such as numbers and
  // dates.
  if (dest == KOPI_DEST_BUFFER) {
    if (*length < n) {
      *length = n;
      return KOPI_AC_SMALL;
    }
    memcpy(buffer, bytes, n);
  } else if (!kopi_put_all(h, buffer, 0, bytes, n)) {
    return KOPI_AC_SHORT;
  }
  *length = n;
  return KOPI_AC_OK;
}

// Reads one value of code `op` whose bytes start at `at` (variable codes:
// at their length word).
uint8_t read_scalar(const kopmihdl* h, void* img, uint32_t at, uint8_t op, const kopfdo* fdo, void* buffer,
                    uint32_t* length, uint8_t dest) {
  // Codes with a length table carry a length word in front of their bytes. The word counts only
  // the bytes after it, so a value handed out whole takes the word's width on top.
  if (const kopif* t = kopigtab(op)) {
    const uint32_t word = t->get_kopif(h, img, at);
    // Text and raw values go out bare; the others with their word.
    if (t == &kopi4nl) return hand_out(h, img, at + 4, word, buffer, length, dest);
    return hand_out(h, img, at, word + t->wid_kopif(), buffer, length, dest);
  }
  uint8_t err = 0;
  // The error flag is not looked at: a code outside 1 .. T also gets size 0 from kopfgsize and is
  // refused just below.
  const uint32_t map = kopfgmap(fdo, op, &err);
  const uint32_t size = kopfgsize(op, fdo);
  uint8_t raw[32];
  // Size 0 means the FDO has no representation for the code. This refusal leaves *length as it
  // was, unlike a buffer that is too small.
  if (size == 0 || size > sizeof raw) return KOPI_AC_SMALL;
  if (map == kopm_map_orln) {
    if (!kopi_get_all(h, img, at, raw, size)) return KOPI_AC_SHORT;
    // A number's first byte counts the bytes that follow. The count is held to what the
    // representation can hold: with size 22 a count of 30 hands out 21 bytes, so the copy stays
    // inside what was read.
    const uint32_t n = raw[0] < size ? raw[0] : size - 1;
    return hand_bytes(h, raw + 1, n, buffer, length, dest);
  }
  if (map == kopm_map_orld) {
    uint8_t ext[7];
    if (!kopi_get_all(h, img, at, raw, size)) return KOPI_AC_SHORT;
    // The stored date follows the FDO's layout, so it is turned into the 7 external bytes before
    // it leaves. A date that does not convert is answered with KOPI_AC_SMALL too.
    if (kopiitox(raw, fdo, ext) != 0) return KOPI_AC_SMALL;
    return hand_bytes(h, ext, sizeof ext, buffer, length, dest);
  }
  // Other fixed-size values go out as they lie in the image, still in the representation of fdo.
  return hand_out(h, img, at, size, buffer, length, dest);
}

// The width of an element's length word while walking a collection.
uint32_t element_word(uint8_t op) { return op == KOPM_OTS_REF ? 2u : 4u; }

// The element size of a collection's element code.
uint32_t element_size(uint8_t op, const kopfdo* fdo) {
  // A LOB element takes its fixed image size, which has precedence over the size the FDO gives for
  // the code.
  const uint32_t lob = kopilobsize(op);
  return lob != 0 ? lob : kopfgsize(op, fdo);
}

// LOB codes are left out on purpose: inside a collection they take a fixed size, so their position
// can be computed instead of walked to.
bool is_varlen_element(uint8_t op) {
  return op == KOPM_OTS_SQL_CHAR || op == KOPM_OTS_SQL_VARCHAR2 || op == KOPM_OTS_REF ||
         op == KOPM_OTS_CANONICAL || op == KOPM_OTS_RAW || op == KOPM_OTS_UPT;
}

// Bytes of the element whose indicator byte is at `pos`, indicator
// included.
uint32_t element_span(const kopmihdl* h, void* img, uint32_t pos, uint8_t op, const kopfdo* fdo) {
  // A text element whose word says 10 spans 1 + 4 + 10 = 15 bytes, a REF whose word says 20 spans
  // 1 + 2 + 20 = 23. The next indicator byte lies right after the span.
  if (is_varlen_element(op)) {
    const uint32_t w = element_word(op);
    const uint32_t word = w == 2 ? kopis2get(h, img, pos + 1) : kopis4get(h, img, pos + 1);
    return 1 + w + word;
  }
  return 1 + element_size(op, fdo);
}

// A leaf's LDS table entry in the root group.
uint32_t slot_of(const koplds* lds, uint32_t n) { return kopeaof(lds, n); }

// Steps past the opcode at p (at least one byte).
const uint8_t* step(const uint8_t* p) {
  const uint32_t size = kopt::opsize(*p);
  return p + (size != 0 ? size : 1);
}

// Reads one scanned value into a buffer: its bytes (with their word for
// codes whose values carry one), or a date as 7 external bytes.
uint8_t scan_value(const kopmihdl* h, void* img, uint32_t dstart, uint32_t slot, uint8_t op, const kopfdo* fdo,
                   uint8_t* buf, uint32_t buflen, uint32_t* len, bool* absent) {
  *absent = false;
  // CANONICAL and UPT are kept out of this branch. They reach the fixed-size read at the end,
  // which takes the slot's own bytes instead of following its offset.
  if (const kopif* t = kopigtab(op); t != nullptr && op != KOPM_OTS_CANONICAL && op != KOPM_OTS_UPT) {
    const uint32_t off = kopis4get(h, img, slot);
    // An absent value is a success with length 0, so the scan goes on and can pass a null pointer
    // to its callback.
    if (off == KOPI_SLOT_NULL) {
      *absent = true;
      *len = 0;
      return KOPI_AC_OK;
    }
    *len = buflen;
    return read_scalar(h, img, dstart + off, op, fdo, buf, len, KOPI_DEST_BUFFER);
  }
  if (op == KOPM_OTS_DATE) {
    *len = buflen;
    return read_scalar(h, img, slot, op, fdo, buf, len, KOPI_DEST_BUFFER);
  }
  const uint32_t size = kopfgsize(op, fdo);
  if (size > buflen) return KOPI_AC_SMALL;
  *len = size;
  return kopi_get_all(h, img, slot, buf, size) ? KOPI_AC_OK : KOPI_AC_SHORT;
}

// The flat form's length word of a variable code: its table and the value
// bytes a LOB takes after the word.
const kopif* flat_table(uint8_t op) {
  // Null tells kopiqwdata and kopiqrdata that the code has no length word here and is handled as a
  // number, a date or a plain fixed-size value.
  switch (op) {
    case KOPM_OTS_SQL_CHAR:
    case KOPM_OTS_SQL_VARCHAR2:
    case KOPM_OTS_RAW:
      return &kopi2nl;
    case KOPM_OTS_REF:
    case KOPM_OTS_LOB:
    case KOPM_OTS_CLOB:
    case KOPM_OTS_BLOB:
    case KOPM_OTS_BFILE:
      return &kopi2wl;
    case KOPM_OTS_CANONICAL:
    case KOPM_OTS_UPT:
      return &kopi4wl;
    default:
      return nullptr;
  }
}

// The room is the LOB's image size less its 2-byte word. The callers take 0 to mean that the value
// occupies just its own bytes.
uint32_t flat_lob_room(uint8_t op) {
  const uint32_t lob = kopilobsize(op);
  return lob != 0 ? lob - 2 : 0;
}

}  // namespace

extern "C" {

// Finds the attribute's slot through the layout, then follows the slot's offset for codes with a
// length table or reads the value in place for the others. Buffer, *length and dest work as in
// hand_out.
uint8_t kopisaccess(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                    const kopfdo* fdo, const koplds* lds, uint32_t n, void* buffer,
                    uint32_t* length, uint8_t dest) {
  const kopmihdl* h = or_flat(handler);
  const uint8_t* op = attr_at(tds, n);
  if (op == nullptr) return KOPI_AC_RANGE;
  // Slots and the offsets stored in them both count from the start of the data, not from the
  // image's base.
  const uint32_t dstart = kopiaddseg(h, img, base, nullptr);
  const uint32_t slot = dstart + slot_of(lds, n);
  if (kopigtab(*op) != nullptr) {
    const uint32_t off = kopis4get(h, img, slot);
    // An absent value gets the same status as an attribute number past the group's end.
    if (off == KOPI_SLOT_NULL) return KOPI_AC_RANGE;
    return read_scalar(h, img, dstart + off, *op, fdo, buffer, length, dest);
  }
  // This test must follow the one for a length table. Out-of-line codes that have a table were
  // served above; what is left here cannot be handed out as one scalar.
  if (kopfipt(*op, fdo) != 0) return KOPI_AC_VARLEN;
  return read_scalar(h, img, slot, *op, fdo, buffer, length, dest);
}

// Builds a separate image at target from an object embedded in this one. The fixed part is copied
// in one piece, then each out-of-line value is appended behind it and its slot rewritten. A
// failure on the way leaves the target partly built.
uint8_t kopiiaccess(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                    const koplds* lds, const kopfdo* fdo, uint32_t n, uint32_t plen,
                    const koptds* embtds, const koplds* emblds, void* target, uint32_t tbase) {
  const kopmihdl* h = or_flat(handler);
  if (attr_at(tds, n) == nullptr) return KOPI_AC_RANGE;
  const uint32_t sdata = kopiaddseg(h, img, base, nullptr);
  kopihdl c;
  if (kopibegconstruct(&c, target, tbase, plen, embtds, fdo, emblds, h, 0, 1, 1) != KOPI_ST_OK)
    return KOPI_AC_SHORT;
  // The embedded object's leaves must lie in the outer image from leaf n on with the spacing of
  // emblds, since one copy moves them all.
  const uint32_t first = slot_of(lds, n);
  const uint32_t tdata = tbase + plen + KOPI_FRAME;
  h->copy_kopmihdl(target, tdata, img, sdata + first, kopesiz(emblds));
  uint32_t k = 0;
  for (const uint8_t* p = embtds + KOPT_ROOT_AT + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
    // Markers that are not leaves have no slot. Skipping them before the count keeps k equal to
    // the leaf numbers the layouts use.
    if (*p < 1 || *p > KOPT_LEAF_MAX) continue;
    ++k;
    if (kopfipt(*p, fdo) == 0) continue;
    const uint32_t tslot = tdata + slot_of(emblds, k);
    // Leaf k of the embedded object is leaf n + k - 1 of the outer one: with n = 4, its third leaf
    // is read from slot 6.
    const uint32_t off = kopis4get(h, img, sdata + slot_of(lds, n + k - 1));
    // The block copy brought along an offset that is valid only in the source image. Clearing the
    // slot removes it before the new offset is stored, and an absent value keeps the cleared slot.
    h->clr_kopmihdl(target, tslot, kopfgsize(*p, fdo));
    if (off == KOPI_SLOT_NULL) continue;
    const kopif* t = kopigtab(*p);
    if (t == nullptr) return KOPI_AC_VARLEN;
    const uint32_t from = sdata + off;
    // LOB values keep their fixed image size; the others their word and
    // bytes.
    const uint32_t lob = kopilobsize(*p);
    const uint32_t bytes = lob != 0 ? lob : t->wid_kopif() + t->get_kopif(h, img, from);
    // daext_kopihdl is the next free offset in the target's data. If it is 40 and the value takes
    // 14 bytes, the value is copied to 40, its slot gets 40 and the next value goes to 54.
    h->copy_kopmihdl(target, tdata + c.daext_kopihdl, img, from, bytes);
    if (kopis4put(h, target, tslot, c.daext_kopihdl) != 0) return KOPI_AC_SHORT;
    c.daext_kopihdl += bytes;
    // The segment length has to grow with each appended value before kopiendconstruct closes the
    // image.
    c.dslen_kopihdl += bytes;
  }
  return kopiendconstruct(&c) != 0 ? KOPI_AC_OK : KOPI_AC_SHORT;
}

uint8_t kopitasgimgbase(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                        const kopfdo* /*fdo*/, const koplds* lds, uint32_t n, uint32_t* offset) {
  const kopmihdl* h = or_flat(handler);
  const uint8_t* op = attr_at(tds, n);
  if (op == nullptr) return KOPI_AC_RANGE;
  if (*op != KOPM_OTS_UPT) return KOPI_AC_NOTUPT;
  const uint32_t dstart = kopiaddseg(h, img, base, nullptr);
  // The result counts from base rather than from the data. With base 100, data at 120 and a slot
  // of 48 it is 68; an absent value gives 0 with KOPI_AC_OK.
  const uint32_t off = kopis4get(h, img, dstart + slot_of(lds, n));
  *offset = off == KOPI_SLOT_NULL ? 0 : dstart - base + off;
  return KOPI_AC_OK;
}

// Locates element n of a collection image. The position it returns is that of the element's
// indicator byte; the value follows one byte later.
uint8_t kopigcai(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                 const kopfdo* fdo, uint32_t n, uint32_t* pos, const uint8_t** elop,
                 uint32_t* count, uint32_t* elsize) {
  const kopmihdl* h = or_flat(handler);
  const uint8_t* coll = collection_of(tds);
  if (coll == nullptr) return KOPI_AC_NOTCOLL;
  const uint8_t* elem = koptogvo(tds, coll);
  const uint32_t dstart = kopiaddseg(h, img, base, nullptr);
  *count = kopis4get(h, img, dstart);
  *elop = elem;
  *elsize = element_size(*elem, fdo);
  // Count, element opcode and element size are already set here, so a caller gets them even when n
  // is 0 or past the end. Only *pos stays untouched.
  if (n == 0 || n > *count) return KOPI_AC_RANGE;
  // The elements follow a 4-byte count and one flag byte.
  uint32_t at = dstart + 5;
  if (is_varlen_element(*elem)) {
    // Elements of varying length can only be found by stepping over those before them, so the cost
    // grows with n. For a run of elements, kopicsahinit and kopicsaccess keep the position between
    // calls.
    for (uint32_t k = 1; k < n; ++k) at += element_span(h, img, at, *elem, fdo);
  } else {
    // With 4-byte elements the stride is 5, so element 3 has its indicator 5 + 2 * 5 = 15 bytes
    // past the data's start.
    at += (n - 1) * (*elsize + 1);
  }
  *pos = at;
  return KOPI_AC_OK;
}

uint8_t kopicraccess(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                     const kopfdo* fdo, uint32_t n, void* buffer, uint32_t* length,
                     uint8_t* ind, uint8_t dest) {
  const kopmihdl* h = or_flat(handler);
  uint32_t pos = 0;
  uint32_t count = 0;
  uint32_t size = 0;
  const uint8_t* elem = nullptr;
  const uint8_t st = kopigcai(h, img, base, tds, fdo, n, &pos, &elem, &count, &size);
  if (st != KOPI_AC_OK) return st;
  // The indicator is stored before the value is read, so *ind is set even when the buffer turns
  // out too small. The value is read whatever the indicator says.
  if (!kopi_get_all(h, img, pos, ind, 1)) return KOPI_AC_SHORT;
  return read_scalar(h, img, pos + 1, *elem, fdo, buffer, length, dest);
}

uint8_t kopicsahinit(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                     const kopfdo* fdo, uint32_t n, kopicahdl* hdl) {
  const kopmihdl* h = or_flat(handler);
  uint8_t version = 0;
  // The version byte follows the 4-byte length word. Collections of the old version are refused
  // before the handle is touched.
  if (!kopi_get_all(h, img, base + 4, &version, 1)) return KOPI_AC_SHORT;
  if (version == KOPI_VERSION_OLD) return KOPI_AC_V1COLL;
  memset(hdl, 0, sizeof *hdl);
  hdl->mhdl_kopicahdl = h;
  hdl->cfdo_kopicahdl = fdo;
  hdl->cimg_kopicahdl = img;
  hdl->sbas_kopicahdl = base;
  // Element 1 with a count still at 0 is an exhausted state. If kopigcai fails below, for instance
  // on an empty collection, later calls on the handle answer KOPI_AC_RANGE instead of reading.
  hdl->elno_kopicahdl = 1;
  uint32_t pos = 0;
  uint32_t count = 0;
  uint32_t size = 0;
  const uint8_t* elem = nullptr;
  const uint8_t st = kopigcai(h, img, base, tds, fdo, n, &pos, &elem, &count, &size);
  if (st != KOPI_AC_OK) return st;
  hdl->tdso_kopicahdl = elem;
  hdl->ispr_kopicahdl = is_varlen_element(*elem) || is_lob(*elem) ? 1 : 0;
  hdl->elsz_kopicahdl = size;
  hdl->clen_kopicahdl = count;
  hdl->elno_kopicahdl = n;
  hdl->cpos_kopicahdl = pos;
  return KOPI_AC_OK;
}

// Returns the element at the cursor and steps to the next one. Once the element number passes the
// count, each further call answers KOPI_AC_RANGE, which ends a loop.
uint8_t kopicsaccess(kopicahdl* hdl, void* buffer, uint32_t* length, uint8_t* ind, uint8_t dest) {
  if (hdl->elno_kopicahdl > hdl->clen_kopicahdl) return KOPI_AC_RANGE;
  const kopmihdl* h = hdl->mhdl_kopicahdl;
  void* img = hdl->cimg_kopicahdl;
  const uint32_t pos = hdl->cpos_kopicahdl;
  const uint8_t op = *hdl->tdso_kopicahdl;
  if (!kopi_get_all(h, img, pos, ind, 1)) return KOPI_AC_SHORT;
  const uint8_t st = read_scalar(h, img, pos + 1, op, hdl->cfdo_kopicahdl, buffer, length, dest);
  // A buffer too small leaves the element to be read again.
  if (st != KOPI_AC_OK) return st;
  // The span is measured in the image and not taken from *length, which may leave out the length
  // word or give a converted size.
  hdl->cpos_kopicahdl = pos + element_span(h, img, pos, op, hdl->cfdo_kopicahdl);
  hdl->elno_kopicahdl++;
  return KOPI_AC_OK;
}

uint8_t kopitacgimgbase(kopicahdl* hdl, uint32_t* offset, uint8_t* ind) {
  if (hdl->elno_kopicahdl > hdl->clen_kopicahdl) return KOPI_AC_RANGE;
  if (*hdl->tdso_kopicahdl != KOPM_OTS_UPT) return KOPI_AC_NOTUPT;
  const kopmihdl* h = hdl->mhdl_kopicahdl;
  void* img = hdl->cimg_kopicahdl;
  const uint32_t pos = hdl->cpos_kopicahdl;
  if (!kopi_get_all(h, img, pos, ind, 1)) return KOPI_AC_SHORT;
  *offset = pos + 1 - hdl->sbas_kopicahdl;
  // No value is copied, so there is nothing to retry: the cursor moves on at once. The offset
  // handed out counts from the collection image's base and points at the element's length word,
  // past its indicator.
  hdl->cpos_kopicahdl = pos + element_span(h, img, pos, KOPM_OTS_UPT, hdl->cfdo_kopicahdl);
  hdl->elno_kopicahdl++;
  return KOPI_AC_OK;
}

uint8_t kopirahinit(const kopmihdl* handler, void* img, const koptds* tds, const koplds* lds,
                    uint32_t n, kopirahdl* hdl) {
  const kopmihdl* h = or_flat(handler);
  const uint8_t* op = attr_at(tds, n);
  if (op == nullptr || *op != KOPM_OTS_VARRAY) return KOPI_AC_NOTVARRAY;
  // The image is taken to start at offset 0 of its context.
  const uint32_t dstart = kopiaddseg(h, img, 0, nullptr);
  const uint32_t off = kopis4get(h, img, dstart + slot_of(lds, n));
  if (off == KOPI_SLOT_NULL) return KOPI_AC_RANGE;
  memset(hdl, 0, sizeof *hdl);
  hdl->mhdl_kopirahdl = h;
  hdl->img_kopirahdl = img;
  // The slot leads to two 4-byte words: the element count and the offset of the first element.
  // That second offset also counts from the start of the data, not from these words.
  hdl->cnt_kopirahdl = kopis4get(h, img, dstart + off);
  hdl->next_kopirahdl = dstart + kopis4get(h, img, dstart + off + 4);
  return KOPI_AC_OK;
}

uint8_t kopiraccess(kopirahdl* hdl, void* buffer, uint32_t* length) {
  if (hdl->read_kopirahdl >= hdl->cnt_kopirahdl) return KOPI_AC_RANGE;
  const kopmihdl* h = hdl->mhdl_kopirahdl;
  // Each element is a 2-byte length word and its bytes, handed out together: a word of 10 gives 12
  // bytes.
  const uint32_t n = kopis2get(h, hdl->img_kopirahdl, hdl->next_kopirahdl) + 2u;
  const uint8_t st = hand_out(h, hdl->img_kopirahdl, hdl->next_kopirahdl, n, buffer, length, KOPI_DEST_BUFFER);
  // The cursor has not moved yet, so after KOPI_AC_SMALL the same element can be read again with a
  // larger buffer.
  if (st != KOPI_AC_OK) return st;
  hdl->next_kopirahdl += n;
  hdl->read_kopirahdl++;
  return KOPI_AC_OK;
}

// Gives the most bytes a value can add outside its fixed slot: 0 for codes that add nothing, -1
// where no bound is known.
int64_t kopigpts(const koptds* tds, const uint8_t* opcode, const kopfdo* fdo, kopiuptsz cb,
                 void* cbctx) {
  const uint8_t op = *opcode;
  switch (op) {
    case KOPM_OTS_SQL_CHAR:
      // A declared length of 10 gives 15 for CHAR and 14 for VARCHAR2 or RAW, the 4-byte length
      // word included.
      return int64_t{get16(opcode + 1)} + 5;
    case KOPM_OTS_SQL_VARCHAR2:
    case KOPM_OTS_RAW:
      return int64_t{get16(opcode + 1)} + 4;
    case KOPM_OTS_REF:
      return 1000;
    case KOPM_OTS_LOB:
    case KOPM_OTS_CLOB:
    case KOPM_OTS_BLOB:
    case KOPM_OTS_BFILE:
      return 552;
    case KOPM_OTS_UPT:
      // The size of a user type comes from the callback; without one the value counts as
      // unbounded.
      return cb != nullptr ? cb(cbctx, opcode[5], koptogudata(tds, opcode)) : -1;
    case KOPM_OTS_COLLECTION: {
      // An unbounded collection has no bound; a bounded one takes its
      // count and index flag, and per element an indicator, the element
      // and its variable part.
      const int64_t m = get32(opcode + 5);
      const uint8_t* elem = koptogvo(tds, opcode);
      // The element may be a collection itself, so its bound comes from the same function, and an
      // unbounded element makes the whole collection unbounded.
      const int64_t g = kopigpts(tds, elem, fdo, cb, cbctx);
      if (m == 0 || g < 0) return -1;
      // Ten 4-byte integers give 10 * 4 + 10 + 5 = 55. The product is formed in 64 bits, so a
      // large declared count does not wrap at 32.
      return m * (int64_t{kopfgsize(*elem, fdo)} + g) + m + 5;
    }
    case KOPM_OTS_VARRAY:
    case KOPM_OTS_PTR:
      // Their images grow with what they reach.
      return -1;
    default:
      return 0;
  }
}

int64_t kopiadtsize(const koptds* tds, const uint8_t* group, const koplds* lds, const kopfdo* fdo,
                    kopiuptsz cb, void* cbctx) {
  // The number at group + 1 picks a layout word, which in turn is the index of the word holding
  // the group's fixed size.
  int64_t total = lds[lds[get16(group + 1)]];
  for (const uint8_t* p = group + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
    if (*p < 1 || *p > KOPT_LEAF_MAX) continue;
    const int64_t g = kopigpts(tds, p, fdo, cb, cbctx);
    // One unbounded attribute leaves the whole object without a bound, so the sum so far is
    // dropped.
    if (g < 0) return -1;
    total += g;
  }
  return total;
}

int64_t kopiisize(uint32_t plen, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                  kopiuptsz cb, void* cbctx) {
  const int64_t s = kopiadtsize(tds, tds + KOPT_ROOT_AT, lds, fdo, cb, cbctx);
  // The -1 is passed on before anything is added, as prefix and frame would turn it into a
  // plausible size.
  return s < 0 ? -1 : s + plen + KOPI_FRAME;
}

uint32_t kopissize(uint32_t n, const koptds* tds, const kopfdo* fdo, uint8_t* status) {
  *status = 0;
  const uint8_t* op = attr_at(tds, n);
  if (op == nullptr) return 0;
  // These sizes match what kopisaccess hands out: text and raw values go without their length word
  // and a date as 7 external bytes.
  switch (*op) {
    case KOPM_OTS_SQL_CHAR:
    case KOPM_OTS_SQL_VARCHAR2:
    case KOPM_OTS_RAW:
      return get16(op + 1);
    case KOPM_OTS_DATE:
      return 7;
    case KOPM_OTS_REF:
      return 1000;
    case KOPM_OTS_LOB:
    case KOPM_OTS_CLOB:
    case KOPM_OTS_BLOB:
    case KOPM_OTS_BFILE:
      return 552;
    default:
      return kopfgsize(*op, fdo);
  }
}

// Gives the buffer size for one element as kopissize does for an attribute; a TDS that is not a
// collection gives 5.
uint32_t kopiscesize(const koptds* tds, const kopfdo* fdo) {
  const uint8_t* coll = collection_of(tds);
  if (coll == nullptr) return 5;
  const uint8_t* elem = koptogvo(tds, coll);
  switch (*elem) {
    case KOPM_OTS_SQL_CHAR:
    case KOPM_OTS_SQL_VARCHAR2:
    case KOPM_OTS_RAW:
      return get16(elem + 1);
    case KOPM_OTS_DATE:
      return 7;
    case KOPM_OTS_REF:
      return 1000;
    default:
      return is_lob(*elem) ? 552 : kopfgsize(*elem, fdo);
  }
}

uint32_t kopidisize(uint32_t length) { return length + KOPI_PREAMBLE; }
uint32_t kopipptr(uint32_t offset) { return offset + KOPI_PREAMBLE; }

uint32_t kopinisize(const koptds* tds, uint32_t* count) {
  *count = kopinullcount(tds);
  return kopinullsize(tds);
}

void kopininit(uint8_t* buffer, uint32_t size) {
  // The length word does not count itself: a size of 20 stores 16. The size must be at least 6,
  // since bytes 0 to 5 are written; the rest of the buffer is left as it was.
  kopt::put32(buffer, size - 4);
  buffer[4] = KOPI_VERSION;
  buffer[5] = KOPI_FLAG_NULL;
}

uint8_t kopips(const kopmihdl* handler, void* img, uint32_t base, const void* source) {
  const kopmihdl* h = or_flat(handler);
  // The number of bytes to store comes from the image itself, so the preamble must be in place
  // first and source must hold that many bytes. kopipg reads by the same word, and kopipl tells
  // the room its destination needs.
  const uint32_t plen = kopis4get(h, img, base + 6);
  return kopi_put_all(h, img, base + KOPI_PREAMBLE, source, plen) ? KOPI_AC_OK : KOPI_AC_SHORT;
}

uint8_t kopipg(const kopmihdl* handler, void* img, uint32_t base, void* destination) {
  const kopmihdl* h = or_flat(handler);
  const uint32_t plen = kopis4get(h, img, base + 6);
  return kopi_get_all(h, img, base + KOPI_PREAMBLE, destination, plen) ? KOPI_AC_OK : KOPI_AC_SHORT;
}

uint32_t kopipl(const kopmihdl* handler, void* img, uint32_t base) {
  return kopis4get(or_flat(handler), img, base + 6);
}

uint8_t kopi_isnull(const kopmihdl* handler, void* img, uint32_t offset) {
  // Only the 4-byte word at the offset is looked at: a length of zero there means null.
  return kopis4get(or_flat(handler), img, offset) == 0 ? 1 : 0;
}

uint8_t kopivck(uint8_t version) { return version == KOPI_VERSION || version == KOPI_VERSION_OLD ? 1 : 0; }

uint8_t kopidicreate(const kopmihdl* handler, void* img, uint32_t base, const void* data,
                     uint32_t length) {
  const kopmihdl* h = or_flat(handler);
  uint8_t head[KOPI_PREAMBLE];
  // The 6 bytes on top are the version, the flags and the second length word, so 100 data bytes
  // store 106. That second word lies where kopipl looks, which lets kopipg read the data back.
  kopt::put32(head, length + 6);
  head[4] = KOPI_VERSION;
  head[5] = 0;
  kopt::put32(head + 6, length);
  if (!kopi_put_all(h, img, base, head, sizeof head)) return KOPI_AC_SHORT;
  return kopi_put_all(h, img, base + KOPI_PREAMBLE, data, length) ? KOPI_AC_OK : KOPI_AC_SHORT;
}

// Walks the leaves of the type once and reads each value from one image, or from two in step, into
// buf1 and buf2 for the callbacks. A callback that returns 1 stops the walk, and 1 is then the
// result.
int32_t kopiscn(const kopmihdl* h1, const kopmihdl* h2, void* img1, uint32_t base1, void* img2,
                uint32_t base2, const koptds* tds, const kopfdo* fdo, const koplds* lds,
                uint8_t* buf1, uint8_t* buf2, uint32_t buflen, kopiobjcb objcb, kopicolcb colcb,
                kopiitemcb itemcb, kopiendcb endcb, void* cbctx) {
  const kopmihdl* m1 = or_flat(h1);
  const kopmihdl* m2 = or_flat(h2);
  const uint32_t d1 = kopiaddseg(m1, img1, base1, nullptr);
  const uint32_t d2 = img2 != nullptr ? kopiaddseg(m2, img2, base2, nullptr) : 0;
  uint32_t attrno = 1;
  if (objcb != nullptr && objcb(cbctx, attrno) == 1) return 1;
  for (const uint8_t* p = tds + KOPT_ROOT_AT + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
    const uint8_t op = *p;
    if (op == KOPT_OP_STARTEMBADT) {
      if (objcb != nullptr && objcb(cbctx, attrno) == 1) return 1;
      // The markers of embedded objects leave attrno alone, because the layout numbers only the
      // leaves.
      continue;
    }
    if (op == KOPT_OP_ENDEMBADT) {
      if (endcb != nullptr && endcb(cbctx) == 1) return 1;
      continue;
    }
    if (op < 1 || op > KOPT_LEAF_MAX) continue;
    uint8_t err = 0;
    const uint32_t map = kopfgmap(fdo, op, &err);
    const uint32_t slot = kopeaof(lds, attrno);
    int32_t r = 0;
    if (op == KOPM_OTS_VARRAY) {
      r = colcb != nullptr ? colcb(cbctx, op, attrno) : 0;
      // The elements of a varray are not visited; its end is reported right after its start unless
      // the start callback asked to stop.
      if (r != 1 && endcb != nullptr) r = endcb(cbctx);
    } else if (op == KOPM_OTS_PTR) {
      // Nothing is read for a PTR attribute, so both lengths are 0 and the buffers still hold
      // whatever an earlier attribute left.
      r = itemcb != nullptr ? itemcb(cbctx, buf1, 0, buf2, 0, op, map, attrno) : 0;
    } else {
      uint32_t l1 = 0;
      uint32_t l2 = 0;
      bool a1 = false;
      // Starting as absent makes the callback get a null second value when there is no second
      // image.
      bool a2 = true;
      uint8_t st = scan_value(m1, img1, d1, d1 + slot, op, fdo, buf1, buflen, &l1, &a1);
      if (st == KOPI_AC_OK && img2 != nullptr)
        st = scan_value(m2, img2, d2, d2 + slot, op, fdo, buf2, buflen, &l2, &a2);
      // A buffer too small for a value ends the scan with 2, while other failures return their own
      // status.
      if (st != KOPI_AC_OK) return st == KOPI_AC_SMALL ? 2 : st;
      if (itemcb != nullptr)
        r = itemcb(cbctx, a1 ? nullptr : buf1, l1, a2 ? nullptr : buf2, l2, op, map, attrno);
    }
    if (r == 1) return 1;
    ++attrno;
  }
  return endcb != nullptr ? endcb(cbctx) : 0;
}

uint8_t kopiqinithdl(kopiqhdl* h, kopiqmod dir, void* img, const kopmihdl* handler, uint8_t* header) {
  h->img_kopiqhdl = img;
  h->mhdl_kopiqhdl = or_flat(handler);
  // Byte 0 of a flat payload is the header, so the data starts at 1 for both directions. dir only
  // decides whether the header byte is read or written.
  h->dnext_kopiqhdl = 1;
  const bool ok = dir == KOPIQREAD ? kopi_get_all(h->mhdl_kopiqhdl, img, 0, header, 1)
                                   : kopi_put_all(h->mhdl_kopiqhdl, img, 0, header, 1);
  return ok ? KOPI_AC_OK : KOPI_AC_SHORT;
}

uint8_t kopiqwprefix(kopiqhdl* h, const void* source, uint32_t length) {
  if (!kopi_put_all(h->mhdl_kopiqhdl, h->img_kopiqhdl, h->dnext_kopiqhdl, source, length)) return KOPI_AC_SHORT;
  h->dnext_kopiqhdl += length;
  return KOPI_AC_OK;
}

uint8_t kopiqrprefix(kopiqhdl* h, void* destination, uint32_t length) {
  uint32_t moved = 0;
  if (h->mhdl_kopiqhdl->read_kopmihdl(h->img_kopiqhdl, h->dnext_kopiqhdl, destination, length, &moved) == 0) {
    h->dnext_kopiqhdl += length;
    return KOPI_AC_OK;
  }
  // A short read still moves the cursor past the bytes that arrived. A count larger than the
  // request is not believed and moves nothing.
  h->dnext_kopiqhdl += moved <= length ? moved : 0;
  return KOPI_AC_SHORT;
}

uint8_t kopiqwdata(kopiqhdl* h, const koptds* tds, const koplds* lds, const void* value,
                   uint32_t length) {
  // A flat payload carries a single value, whose code is the first opcode of the root group.
  const uint8_t op = tds[KOPT_ROOT_AT + KOPT_STARTADT_SIZE];
  const kopmihdl* m = h->mhdl_kopiqhdl;
  void* img = h->img_kopiqhdl;
  const auto* v = static_cast<const uint8_t*>(value);
  uint32_t at = h->dnext_kopiqhdl;
  if (const kopif* t = flat_table(op)) {
    const uint32_t n = t->tl_kopif(nullptr, value, length, kopisb_buffer);
    const uint32_t room = flat_lob_room(op);
    const uint32_t wid = t->wid_kopif();
    // The length is checked before anything is written: a LOB must fit its fixed room, and a
    // 2-byte word can hold no more than 65535.
    if ((room != 0 && n > room) || (wid == 2 && n > 0xFFFF)) return KOPI_AC_SMALL;
    const uint32_t bytes = t->adw_kopif(at);
    if (t->put_kopif(m, img, at, n) != 0) return KOPI_AC_SHORT;
    if (!kopi_put_all(m, img, bytes, v + t->hwid_kopif(), n)) return KOPI_AC_SHORT;
    // A locator takes its whole room, zero-filled past its bytes.
    if (room != 0) m->clr_kopmihdl(img, bytes + n, room - n);
    at = bytes + (room != 0 ? room : n);
  } else if (op == KOPM_OTS_NUMBER) {
    if (length > 0xFF) return KOPI_AC_SMALL;
    const uint8_t len = static_cast<uint8_t>(length);
    if (!kopi_put_all(m, img, at, &len, 1) || !kopi_put_all(m, img, at + 1, v, length)) return KOPI_AC_SHORT;
    at += 1 + length;
  } else if (op == KOPM_OTS_DATE) {
    const uint32_t size = kopesiz(lds);
    if (length != 7 || size < sizeof(kopi0d)) return KOPI_AC_SMALL;
    kopi0d d = {};
    // Century and year each carry 100 on top: bytes 120 and 124 give 12000 + 124 - 10100 = 2024,
    // and 53 and 88 give -4712.
    d.year_kopi0d = static_cast<int16_t>(v[0] * 100 + v[1] - 10100);
    d.month_kopi0d = v[2];
    d.day_kopi0d = v[3];
    // Hour, minute and second are stored one higher in the external form, so 1 stands for 0.
    d.time_kopi0d = {static_cast<uint8_t>(v[4] - 1), static_cast<uint8_t>(v[5] - 1), static_cast<uint8_t>(v[6] - 1)};
    if (!kopi_put_all(m, img, at, &d, sizeof d)) return KOPI_AC_SHORT;
    at += size;
  } else {
    const uint32_t size = kopesiz(lds);
    if (length > size) return KOPI_AC_SMALL;
    if (!kopi_put_all(m, img, at, v, length)) return KOPI_AC_SHORT;
    // A shorter value is filled with zeros up to the laid-out size, because kopiqrdata reads that
    // size whole.
    m->clr_kopmihdl(img, at + length, size - length);
    at += size;
  }
  // The cursor is stored only after success, so after a failed call the next write starts at the
  // same place.
  h->dnext_kopiqhdl = at;
  return KOPI_AC_OK;
}

uint8_t kopiqrdata(kopiqhdl* h, const koptds* tds, const koplds* lds, void* destination,
                   uint32_t* length) {
  const uint8_t op = tds[KOPT_ROOT_AT + KOPT_STARTADT_SIZE];
  const kopmihdl* m = h->mhdl_kopiqhdl;
  void* img = h->img_kopiqhdl;
  auto* d = static_cast<uint8_t*>(destination);
  uint32_t at = h->dnext_kopiqhdl;
  if (const kopif* t = flat_table(op)) {
    const uint32_t n = t->get_kopif(m, img, at);
    const uint32_t room = flat_lob_room(op);
    // The caller's form may carry a length word of its own, so the room needed is the value plus
    // that word.
    const uint32_t out = n + t->hwid_kopif();
    if (*length < out) {
      *length = out;
      return KOPI_AC_SMALL;
    }
    // Codes that carry their own word hand it out in front of the bytes.
    if (t->hwid_kopif() != 0 && !kopi_get_all(m, img, at, d, t->wid_kopif())) return KOPI_AC_SHORT;
    if (!kopi_get_all(m, img, t->adw_kopif(at), d + t->hwid_kopif(), n)) return KOPI_AC_SHORT;
    *length = out;
    // A LOB is stepped over by its full room, not its length, to land where kopiqwdata put the
    // next position.
    at = t->adw_kopif(at) + (room != 0 ? room : n);
  } else if (op == KOPM_OTS_NUMBER) {
    uint8_t len = 0;
    if (!kopi_get_all(m, img, at, &len, 1)) return KOPI_AC_SHORT;
    if (*length < len) {
      *length = len;
      return KOPI_AC_SMALL;
    }
    if (!kopi_get_all(m, img, at + 1, d, len)) return KOPI_AC_SHORT;
    *length = len;
    at += 1 + len;
  } else if (op == KOPM_OTS_DATE) {
    if (*length < 7) {
      *length = 7;
      return KOPI_AC_SMALL;
    }
    kopi0d nd = {};
    if (!kopi_get_all(m, img, at, &nd, sizeof nd)) return KOPI_AC_SHORT;
    const int32_t y = nd.year_kopi0d;
    // Negative years are split by their absolute value, since the offsets then count down from
    // 100: -4712 gives 100 - 47 = 53 and 100 - 12 = 88, while 2024 gives 120 and 124.
    d[0] = static_cast<uint8_t>(y >= 0 ? y / 100 + 100 : 100 - (-y) / 100);
    d[1] = static_cast<uint8_t>(y >= 0 ? y % 100 + 100 : 100 - (-y) % 100);
    d[2] = nd.month_kopi0d;
    d[3] = nd.day_kopi0d;
    d[4] = static_cast<uint8_t>(nd.time_kopi0d.hour_kopi0t + 1);
    d[5] = static_cast<uint8_t>(nd.time_kopi0d.minute_kopi0t + 1);
    d[6] = static_cast<uint8_t>(nd.time_kopi0d.second_kopi0t + 1);
    *length = 7;
    at += kopesiz(lds);
  } else {
    const uint32_t size = kopesiz(lds);
    if (*length < size) {
      *length = size;
      return KOPI_AC_SMALL;
    }
    if (!kopi_get_all(m, img, at, d, size)) return KOPI_AC_SHORT;
    *length = size;
    at += size;
  }
  // Each early return above skips this line, so a call that found the buffer too small can be
  // repeated for the same value.
  h->dnext_kopiqhdl = at;
  return KOPI_AC_OK;
}

}  // extern "C"
