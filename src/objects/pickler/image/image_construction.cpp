// Image memory handlers, length-word tables and piecewise construction.
#include "objects/pickler/image/image_construction.h"

#include <string.h>

#include "objects/pickler/image/image_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_internal.h"

namespace {

// Moves every byte through one of the handler's transfers, asking again
// while it makes progress; false when it stops short.
template <typename Transfer, typename Byte>
bool move_all(Transfer transfer, void* img, uint32_t off, Byte* p, uint32_t len) {
  while (len > 0) {
    uint32_t moved = 0;
    // A return of 0 means the whole request is done, whatever moved holds. Other returns are
    // judged by progress: of 10 bytes with 4 moved, the next call asks for 6 bytes at off + 4.
    if (transfer(img, off, p, len, &moved) == 0) return true;
    // No progress would loop forever, and a count above len would wrap the unsigned remainder.
    if (moved == 0 || moved > len) return false;
    off += moved;
    p += moved;
    len -= moved;
  }
  return true;
}

using kopt::get16;
using kopt::get32;

// A null handler means flat memory, where the image context is simply a byte pointer.
const kopmihdl* or_flat(const kopmihdl* h) { return h != nullptr ? h : &kopidmhdl; }

// A big-endian word of 2 or 4 bytes.
int32_t put_word(const kopmihdl* h, void* img, uint32_t off, uint32_t value, uint32_t width) {
  // The value is laid out as four big-endian bytes and the last width of them are written. For
  // width 2, 0x0102 becomes 00 00 01 02 and the write starts at b + 2, so the value must fit in 16
  // bits.
  uint8_t b[4];
  kopt::put32(b, value);
  return kopi_put_all(h, img, off, b + 4 - width, width) ? 0 : 1;
}
uint32_t get_word(const kopmihdl* h, void* img, uint32_t off, uint32_t width) {
  // The zeros stand in for the high bytes of a 2-byte word, so one 4-byte decode serves both
  // widths. A failed read gives 0, which a caller can't tell from a stored 0.
  uint8_t b[4] = {0, 0, 0, 0};
  if (!kopi_get_all(h, img, off, b + 4 - width, width)) return 0;
  return get32(b);
}

// The slots of the length-word tables.
uint32_t kopiad2(uint32_t off) { return off + 2; }
uint32_t kopiad4(uint32_t off) { return off + 4; }
uint32_t kopinoop(uint32_t off) { return off; }
// The offset just past a value: a word at offset 100 that holds 7 gives 109.
uint32_t kopiend_ptr2b(const kopmihdl* h, void* img, uint32_t off) {
  return off + 2 + kopis2get(h, img, off);
}
uint32_t kopi4end_ptr4b(const kopmihdl* h, void* img, uint32_t off) {
  return off + 4 + kopis4get(h, img, off);
}
uint32_t kopi2ptr() { return 2; }
uint32_t kopi4ptr() { return 4; }
uint32_t kopiret0() { return 0; }
// The value's own word: read from caller memory, or from the start of the
// source context.
uint32_t own_word(const kopmihdl* h, const void* value, uint8_t source, uint32_t width) {
  // A value in caller memory starts with its own word. A stream source is read through the handler
  // at offset 0 of its context.
  if (source == kopisb_buffer) {
    const auto* v = static_cast<const uint8_t*>(value);
    return width == 2 ? get16(v) : get32(v);
  }
  return get_word(h, const_cast<void*>(value), 0, width);
}
// The length argument is ignored, since the value states its own.
uint32_t kopi2tl(const kopmihdl* h, const void* value, uint32_t, uint8_t source) {
  return own_word(or_flat(h), value, source, 2);
}
uint32_t kopi4tl(const kopmihdl* h, const void* value, uint32_t, uint8_t source) {
  return own_word(or_flat(h), value, source, 4);
}
// For values that carry no word the caller's length is the content length.
uint32_t kopitlnoop(const kopmihdl*, const void*, uint32_t length, uint8_t) { return length; }

// A value's bytes: in caller memory or in another space at an offset.
struct Source {
  const kopmihdl* h;
  const uint8_t* buf;  // caller memory (kopisb_buffer)
  void* ctx;           // another space (kopisb_stream)
  // For a new value this skips its own length word, if it has one; for a value copied out of
  // another image it is the content's offset in that image.
  uint32_t off;        // where the bytes start
  bool stream;
};

Source from_value(const kopmihdl* h, const void* value, uint8_t source, uint32_t skip) {
  Source s{h, nullptr, nullptr, skip, source == kopisb_stream};
  if (s.stream) {
    s.ctx = const_cast<void*>(value);
  } else {
    s.buf = static_cast<const uint8_t*>(value);
  }
  return s;
}

// Brings the bytes into local memory for values that may change representation before they are
// stored. Content that is stored unchanged goes through copy_source instead.
bool read_source(const Source& s, void* dst, uint32_t len) {
  if (!s.stream) {
    memcpy(dst, s.buf + s.off, len);
    return true;
  }
  return kopi_get_all(s.h, s.ctx, s.off, dst, len);
}

bool copy_source(const kopmihdl* h, void* img, uint32_t at, const Source& s, uint32_t len) {
  // An empty value returns before the source pointer is used.
  if (len == 0) return true;
  if (!s.stream) return kopi_put_all(h, img, at, s.buf + s.off, len);
  // The source and the image are reached through the same handler. Its copy gives no result, so a
  // stream copy always counts as done.
  h->copy_kopmihdl(img, at, s.ctx, s.off, len);
  return true;
}

// Writes `len` bytes of one value at an offset.
bool fill(const kopmihdl* h, void* img, uint32_t at, uint8_t byte, uint32_t len) {
  if (byte == 0) {
    h->clr_kopmihdl(img, at, len);
    return true;
  }
  // Bytes other than zero go out in runs of up to 64, so 150 spaces take writes of 64, 64 and 22.
  uint8_t run[64];
  memset(run, byte, sizeof run);
  while (len > 0) {
    const uint32_t n = len < sizeof run ? len : static_cast<uint32_t>(sizeof run);
    if (!kopi_put_all(h, img, at, run, n)) return false;
    at += n;
    len -= n;
  }
  return true;
}

// Having a length-word table is what makes a code variable-length here. The linked codes have
// none, so callers must test for them separately.
bool is_varlen(uint8_t op) { return kopigtab(op) != nullptr; }
bool is_lob(uint8_t op) { return kopilobsize(op) != 0; }
// Out-of-line codes whose slot holds an offset to a value that no length
// word describes: the bytes of the slot mean nothing outside their image.
bool is_linked(uint8_t op) {
  return op == KOPM_OTS_VARRAY || op == KOPM_OTS_PTR || op == KOPM_OTS_COLLECTION;
}

// The absolute offset of a data offset.
uint32_t at_data(const kopihdl* h, uint32_t dataoff) {
  // With the image at base 100 and an 8-byte prefix, the data starts at 100 + 8 + 14 = 122, and
  // data offset 5 is at 127.
  return h->sbase_kopihdl + h->dstrt_kopihdl + dataoff;
}

// Writes one variable-length value - its length word and `n` content
// bytes from the source - at a data offset: LOB values are zero-filled to
// their fixed image size, CHAR values followed by spaces up to the declared
// maximum (not counted by the word). `desc` is the opcode with its
// operands. Checks come first, so a refused value writes nothing.
uint8_t write_varlen(kopihdl* h, uint32_t dataoff, const uint8_t* desc, const Source& src,
                     uint32_t n, uint32_t* written) {
  const uint8_t op = *desc;
  // Callers come here only with codes that have a table, so the pointer is used without a test.
  const kopif* t = kopigtab(op);
  const uint32_t lob = kopilobsize(op);
  const uint32_t wid = t->wid_kopif();
  // The fixed size includes the length word, so the content may fill only what the word leaves.
  if (lob != 0 && n > lob - wid) return KOPI_ST_TOOBIG;
  const bool text = op == KOPM_OTS_SQL_CHAR || op == KOPM_OTS_SQL_VARCHAR2;
  if ((h->flags_kopihdl & KOPI_HF_CHECK) != 0 && (text || op == KOPM_OTS_RAW)) {
    // The declared maximum counts characters for text, and the operand byte at 3 picks the
    // character width: 2 takes the national width, other values the database one. A maximum of 10
    // at width 3 allows 30 bytes. RAW counts bytes.
    const uint32_t width = !text ? 1 : desc[3] == 2 ? h->ncwid_kopihdl : h->chwid_kopihdl;
    // The product is formed in 64 bits so that a large width can't wrap it.
    if (n > uint64_t{get16(desc + 1)} * width) return KOPI_ST_TOOLONG;
  }
  const kopmihdl* m = h->smhdl_kopihdl;
  void* img = h->istrt_kopihdl;
  const uint32_t at = at_data(h, dataoff);
  if (t->put_kopif(m, img, at, n) != 0 || !copy_source(m, img, t->adw_kopif(at), src, n))
    return KOPI_ST_SHORT;
  uint32_t total = wid + n;
  if (lob != 0) {
    // Clearing to the fixed size is what lets kopismodify later store a longer locator in the same
    // place.
    m->clr_kopmihdl(img, at + total, lob - total);
    total = lob;
  }
  // The padding compares the declared maximum with the byte count. With a maximum of 10 and 4
  // bytes given, the word holds 4, 6 spaces follow, and the value takes 4 + 4 + 6 = 14 bytes.
  const uint32_t declared = op == KOPM_OTS_SQL_CHAR ? get16(desc + 1) : 0;
  if (declared > n) {
    if (!fill(m, img, at + total, ' ', declared - n)) return KOPI_ST_SHORT;
    total += declared - n;
  }
  *written = total;
  return KOPI_ST_OK;
}

// Writes one fixed-size value in the representation the image's FDO gives
// its code, at a data offset. `length` bytes come from the source.
uint8_t write_fixed(kopihdl* h, uint32_t dataoff, uint8_t op, const Source& src, uint32_t length,
                    uint32_t* written) {
  const kopfdo* fdo = h->fdl_kopihdl;
  const uint32_t size = kopfgsize(op, fdo);
  uint8_t err = 0;
  const uint32_t map = kopfgmap(fdo, op, &err);
  uint8_t value[32];
  uint8_t slot[32];
  // The full slot is written whatever the value's length, so the bytes after a short value must
  // already be zero.
  memset(slot, 0, sizeof slot);
  if (size == 0) return KOPI_ST_TOOBIG;
  if (map == kopm_map_orln) {
    // The length byte, the number's bytes and zeros.
    if (length + 1 > size) return KOPI_ST_TOOBIG;
    if (!read_source(src, value, length)) return KOPI_ST_SHORT;
    // A 3-byte number in a 22-byte slot is stored as the byte 3, its 3 bytes and 18 zeros.
    slot[0] = static_cast<uint8_t>(length);
    memcpy(slot + 1, value, length);
  } else if (map == kopm_map_orld) {
    // An external 7-byte date becomes the native date record.
    if (length != 7) return KOPI_ST_TOOBIG;
    if (!read_source(src, value, length)) return KOPI_ST_SHORT;
    if (kopidxtoi(value, fdo, slot) != 0) return KOPI_ST_TOOBIG;
  } else {
    // Other codes are stored as given; a shorter value is accepted and ends in zeros.
    if (length > size) return KOPI_ST_TOOBIG;
    if (!read_source(src, value, length)) return KOPI_ST_SHORT;
    memcpy(slot, value, length);
  }
  if (!kopi_put_all(h->smhdl_kopihdl, h->istrt_kopihdl, at_data(h, dataoff), slot, size))
    return KOPI_ST_SHORT;
  *written = size;
  return KOPI_ST_OK;
}

// Points a slot at the variable area's end: the slot cleared in full, the
// data offset big-endian in its first four bytes.
uint8_t link_slot(kopihdl* h, uint32_t slot, uint8_t op) {
  const uint32_t size = kopfgsize(op, h->fdl_kopihdl);
  // The slot must hold at least the 4-byte data offset.
  if (size < 4) return KOPI_ST_TOOBIG;
  h->smhdl_kopihdl->clr_kopmihdl(h->istrt_kopihdl, at_data(h, slot), size);
  // The offset comes from the variable area's current end, so the slot has to be linked before
  // that end moves past the value.
  return kopis4put(h->smhdl_kopihdl, h->istrt_kopihdl, at_data(h, slot), h->daext_kopihdl) == 0
             ? KOPI_ST_OK
             : KOPI_ST_SHORT;
}

// Appends a variable-length attribute value and points its slot at it.
uint8_t append_attr(kopihdl* h, uint32_t slot, const uint8_t* desc, const Source& src,
                    uint32_t n) {
  uint32_t written = 0;
  const uint32_t end = h->daext_kopihdl;
  // The value is written first, then its slot, and the counters move last. After a failure the
  // area's end is unchanged, and the next append starts at the same offset.
  const uint8_t st = write_varlen(h, end, desc, src, n, &written);
  if (st != KOPI_ST_OK) return st;
  const uint8_t linked = link_slot(h, slot, *desc);
  if (linked != KOPI_ST_OK) return linked;
  h->daext_kopihdl = end + written;
  h->dslen_kopihdl += written;
  return KOPI_ST_OK;
}

// The next attribute opcode of an object image, past bracket opcodes;
// null at the group's end.
const uint8_t* next_attr(kopihdl* h) {
  // Skipping brackets leaves the attribute number alone, so repeating the call gives the same
  // attribute. Stepping over opening brackets lets the leaves of an embedded object be supplied
  // one at a time.
  const uint8_t* p = h->tdsnx_kopihdl;
  while (*p == KOPT_OP_STARTEMBADT || *p == KOPT_OP_ENDEMBADT) ++p;
  h->tdsnx_kopihdl = p;
  return *p == KOPT_OP_ENDADT ? nullptr : p;
}

// Callers advance only once the attribute is settled, which keeps the opcode cursor and the
// attribute number in step and lets a refused value be tried again.
void advance(kopihdl* h, const uint8_t* p) {
  h->tdsnx_kopihdl = p + kopt::opsize(*p);
  ++h->atrno_kopihdl;
}

// At an embedded object's start (past closing brackets of earlier ones):
// its start opcode, or null.
const uint8_t* next_embedded(kopihdl* h) {
  // Opening brackets are not skipped here, unlike in next_attr; a cursor that stands on a plain
  // attribute yields null.
  const uint8_t* p = h->tdsnx_kopihdl;
  while (*p == KOPT_OP_ENDEMBADT) ++p;
  h->tdsnx_kopihdl = p;
  return *p == KOPT_OP_STARTEMBADT ? p : nullptr;
}

// Moves past the embedded object that starts at p: the cursor after its
// closing bracket, the attribute number past its leaves.
void pass_embedded(kopihdl* h, const uint8_t* p) {
  // Nested brackets are followed by depth. An object with one leaf and an inner object of one leaf
  // runs through depths 1, 2, 1, 0 and counts 2 leaves, so attribute number 3 becomes 5.
  uint32_t depth = 0;
  uint32_t leaves = 0;
  do {
    if (*p == KOPT_OP_STARTEMBADT) {
      ++depth;
    } else if (*p == KOPT_OP_ENDEMBADT) {
      --depth;
    } else if (*p >= 1 && *p <= KOPT_LEAF_MAX) {
      ++leaves;
    }
    // An opcode with no known size counts as one byte, so the walk keeps moving.
    p += kopt::opsize(*p) != 0 ? kopt::opsize(*p) : 1;
  } while (depth > 0);
  h->tdsnx_kopihdl = p;
  h->atrno_kopihdl += leaves;
}

// The opcode of attribute n of a TDS's root group, through its position
// table; null when the group has fewer.
const uint8_t* attr_at(const koptds* tds, uint32_t n) {
  // Attribute numbers start at 1, so 0 is refused along with numbers past the group's count.
  if (n == 0 || n > koptgadtattrs(tds + KOPT_ROOT_AT)) return nullptr;
  const uint8_t* g = tds + KOPT_ROOT_AT;
  // The word at byte 3 of the group gives the table's offset, and each entry is a 2-byte offset
  // from the group's start. With the table at 40, attribute 3 has its entry at 46.
  return g + get16(g + get32(g + 3) + 2 * n);
}

// The leaf opcodes of a TDS's root group, in order: the i-th (from 1).
const uint8_t* leaf(const koptds* tds, uint32_t i) {
  // Brackets are passed without being counted, so leaves of nested objects are numbered in one
  // sequence with the others.
  uint32_t k = 0;
  for (const uint8_t* p = tds + KOPT_ROOT_AT + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT;
       p += kopt::opsize(*p) != 0 ? kopt::opsize(*p) : 1)
    if (*p >= 1 && *p <= KOPT_LEAF_MAX && ++k == i) return p;
  return nullptr;
}

// A source image's value at a data offset, with its own length word.
uint8_t copy_value(kopihdl* h, uint32_t slot, const uint8_t* desc, void* src, uint32_t at) {
  const kopif* t = kopigtab(*desc);
  const Source s{h->smhdl_kopihdl, nullptr, src, t->adw_kopif(at), true};
  // The length is read from the stored word and the content starts after it, so the caller-side
  // word width plays no part. The append writes a fresh word and refills any padding.
  return append_attr(h, slot, desc, s, t->get_kopif(h->smhdl_kopihdl, src, at));
}

}  // namespace

// The handler must not be null here; callers that accept null resolve it with or_flat first.
bool kopi_put_all(const kopmihdl* h, void* img, uint32_t off, const void* src, uint32_t len) {
  return move_all(h->write_kopmihdl, img, off, static_cast<const uint8_t*>(src), len);
}

bool kopi_get_all(const kopmihdl* h, void* img, uint32_t off, void* dst, uint32_t len) {
  return move_all(h->read_kopmihdl, img, off, static_cast<uint8_t*>(dst), len);
}

extern "C" {

// Flat memory moves everything in one call, so the return is 0 and moved may be null.
int32_t kopidread(void* ctx, uint32_t off, void* dst, uint32_t len, uint32_t* moved) {
  memcpy(dst, static_cast<uint8_t*>(ctx) + off, len);
  if (moved != nullptr) *moved = len;
  return 0;
}

int32_t kopidwrite(void* ctx, uint32_t off, const void* src, uint32_t len, uint32_t* moved) {
  memcpy(static_cast<uint8_t*>(ctx) + off, src, len);
  if (moved != nullptr) *moved = len;
  return 0;
}

void kopidmove(void* ctx, uint32_t to, uint32_t from, uint32_t len) {
  memmove(static_cast<uint8_t*>(ctx) + to, static_cast<uint8_t*>(ctx) + from, len);
}

void kopidclear(void* ctx, uint32_t off, uint32_t len) {
  memset(static_cast<uint8_t*>(ctx) + off, 0, len);
}

// An overlap-tolerant move is used because both contexts may lie in the same memory.
void kopidcopy(void* dctx, uint32_t doff, void* sctx, uint32_t soff, uint32_t len) {
  memmove(static_cast<uint8_t*>(dctx) + doff, static_cast<uint8_t*>(sctx) + soff, len);
}

const kopmihdl kopidmhdl = {kopidread, kopidwrite, kopidmove, kopidclear, kopidcopy};

int32_t kopis2put(const kopmihdl* h, void* img, uint32_t off, uint32_t value) {
  return put_word(or_flat(h), img, off, value, 2);
}
int32_t kopis4put(const kopmihdl* h, void* img, uint32_t off, uint32_t value) {
  return put_word(or_flat(h), img, off, value, 4);
}
uint32_t kopis2get(const kopmihdl* h, void* img, uint32_t off) {
  return get_word(or_flat(h), img, off, 2);
}
uint32_t kopis4get(const kopmihdl* h, void* img, uint32_t off) {
  return get_word(or_flat(h), img, off, 4);
}

// Two-byte word in the image, and the caller's value begins with the same kind of word. That word
// gives the length and is skipped when the content is copied.
const kopif kopi2wl = {kopis2put, kopis2get, kopiad2,  kopiend_ptr2b,
                       kopinoop,  kopi2ptr,  kopi2ptr, kopi2tl};
const kopif kopi4wl = {kopis4put, kopis4get, kopiad4,  kopi4end_ptr4b,
                       kopinoop,  kopi4ptr,  kopi4ptr, kopi4tl};
// Four-byte word in the image, but the caller passes bare content and gives its length separately.
const kopif kopi4nl = {kopis4put, kopis4get, kopiad4,  kopi4end_ptr4b,
                       kopiad4,   kopi4ptr,  kopiret0, kopitlnoop};
const kopif kopi2nl = {kopis2put, kopis2get, kopiad2,  kopiend_ptr2b,
                       kopiad2,   kopi2ptr,  kopiret0, kopitlnoop};

const kopif* kopigtab(uint8_t opcode) {
  // The grouping fixes what a caller must pass: references, LOBs, code 27 and canonical values
  // bring their own length word, while text and RAW come with a separate length. The default
  // covers fixed-size codes and the linked ones.
  switch (opcode) {
    case KOPM_OTS_REF:
    case KOPM_OTS_LOB:
    case KOPM_OTS_CLOB:
    case KOPM_OTS_BLOB:
    case KOPM_OTS_BFILE:
      return &kopi2wl;
    case KOPM_OTS_CANONICAL:
    case KOPM_OTS_UPT:
      return &kopi4wl;
    case KOPM_OTS_SQL_CHAR:
    case KOPM_OTS_SQL_VARCHAR2:
    case KOPM_OTS_RAW:
      return &kopi4nl;
    default:
      return nullptr;
  }
}

uint32_t kopiaddseg(const kopmihdl* h, void* img, uint32_t base, uint32_t* dstart) {
  // The prefix length is read from the image itself at base + 6, so this works on any image that
  // has that word, without its construction handle.
  const uint32_t start = base + kopis4get(h, img, base + 6) + KOPI_FRAME;
  if (dstart != nullptr) *dstart = start;
  return start;
}

uint8_t kopibegconstruct(kopihdl* h, void* img, uint32_t base, uint32_t plen, const koptds* tds,
                         const kopfdo* fdo, const koplds* lds, const kopmihdl* handler,
                         uint8_t check, uint32_t chwid, uint32_t ncwid) {
  // The version opcode is tested before the handle is touched, so a refused TDS leaves both the
  // handle and the image as they were.
  if (tds[KOPT_VERSION_AT] != KOPT_OP_VERSION) return KOPI_ST_NOVERSION;
  memset(h, 0, sizeof *h);
  h->istrt_kopihdl = img;
  h->sbase_kopihdl = base;
  h->pslen_kopihdl = plen;
  h->dstrt_kopihdl = plen + KOPI_FRAME;
  h->tds_kopihdl = tds;
  h->lds_kopihdl = lds;
  h->fdl_kopihdl = fdo;
  h->smhdl_kopihdl = or_flat(handler);
  h->atrno_kopihdl = 1;
  h->tdsnx_kopihdl = tds + KOPT_ROOT_AT + KOPT_STARTADT_SIZE;
  // Only the value 1 turns on the length and element count checks; the character widths are kept
  // only then.
  if (check == 1) {
    h->flags_kopihdl |= KOPI_HF_CHECK;
    h->chwid_kopihdl = chwid;
    h->ncwid_kopihdl = ncwid;
  }
  const kopmihdl* m = h->smhdl_kopihdl;
  const uint8_t* first = h->tdsnx_kopihdl;
  if (tds[KOPT_KIND_AT] == KOPT_KIND_COLLECTION && *first == KOPM_OTS_COLLECTION) {
    // The element count and the index flag (elements built here carry no
    // index), then the elements.
    h->flags_kopihdl |= KOPI_HF_COLL;
    // For a collection the cursor moves to the element's opcode and stays there, as every element
    // has the same type. The attribute number then serves as the number of the next element.
    h->tdsnx_kopihdl = koptogvo(tds, first);
    // A declared maximum of 0 means no limit, expressed as the largest 32-bit count.
    const uint32_t most = get32(first + 5);
    h->cllen_kopihdl = most != 0 ? most : 0xFFFFFFFFu;
    h->kopif_kopihdl = kopigtab(*h->tdsnx_kopihdl);
    if (h->kopif_kopihdl != nullptr) h->flags_kopihdl |= KOPI_HF_VARLEN;
    // Four bytes of count and one index flag byte. The count is filled in by kopiendconstruct, and
    // the flag stays 0.
    m->clr_kopmihdl(img, at_data(h, 0), 5);
    h->dslen_kopihdl = h->dnext_kopihdl = h->daext_kopihdl = 5;
  } else {
    const uint32_t fixed = kopesiz(lds);
    // Clearing the fixed part makes each slot absent until it is written. The variable area starts
    // right after it, so a linked value never gets data offset 0, which is reserved for absent
    // values.
    m->clr_kopmihdl(img, at_data(h, 0), fixed);
    h->dslen_kopihdl = h->daext_kopihdl = fixed;
  }
  // The prefix length is stored at once because kopiaddseg depends on it; the rest of the preamble
  // waits until the data length is known.
  return kopis4put(m, img, base + 6, plen) == 0 ? KOPI_ST_OK : KOPI_ST_SHORT;
}

uint8_t kopisconstruct(kopihdl* h, const void* value, uint32_t length, uint8_t source) {
  if ((h->flags_kopihdl & KOPI_HF_COLL) != 0) return KOPI_ST_KIND;
  const uint8_t* op = next_attr(h);
  if (op == nullptr) return KOPI_ST_NOATTR;
  const uint32_t slot = kopeaof(h->lds_kopihdl, h->atrno_kopihdl);
  uint8_t st;
  if (is_varlen(*op)) {
    const kopif* t = kopigtab(*op);
    // The length comes either from the value's own word or from the argument, as the code's table
    // decides, and the copy then skips that same word.
    const uint32_t n = t->tl_kopif(h->smhdl_kopihdl, value, length, source);
    st = append_attr(h, slot, op, from_value(h->smhdl_kopihdl, value, source, t->hwid_kopif()), n);
  } else {
    uint32_t written = 0;
    st = write_fixed(h, slot, *op, from_value(h->smhdl_kopihdl, value, source, 0), length, &written);
  }
  // A refused value leaves the cursor on this attribute, so the caller can supply another value or
  // skip it.
  if (st == KOPI_ST_OK) advance(h, op);
  return st;
}

uint8_t kopisiconstruct(kopihdl* h, void* src, uint32_t srcbase) {
  if ((h->flags_kopihdl & KOPI_HF_COLL) != 0) return KOPI_ST_KIND;
  const uint8_t* op = next_attr(h);
  if (op == nullptr) return KOPI_ST_NOATTR;
  // Without a length word there is no way to tell how many bytes to bring over.
  if (is_linked(*op)) return KOPI_ST_VARLEN;
  const kopmihdl* m = h->smhdl_kopihdl;
  const uint32_t sdata = kopiaddseg(m, src, srcbase, nullptr);
  // The same slot offset is used in both images, so the source must share this image's layout, and
  // its fixed values must already be in this image's representation.
  const uint32_t slot = kopeaof(h->lds_kopihdl, h->atrno_kopihdl);
  uint8_t st = KOPI_ST_OK;
  if (is_varlen(*op)) {
    const uint32_t off = kopis4get(m, src, sdata + slot);
    // An absent value stays absent: the slot is cleared and nothing is added to the variable area.
    if (off == KOPI_SLOT_NULL) {
      m->clr_kopmihdl(h->istrt_kopihdl, at_data(h, slot), kopfgsize(*op, h->fdl_kopihdl));
    } else {
      st = copy_value(h, slot, op, src, sdata + off);
    }
  } else {
    m->copy_kopmihdl(h->istrt_kopihdl, at_data(h, slot), src, sdata + slot,
                     kopfgsize(*op, h->fdl_kopihdl));
  }
  if (st == KOPI_ST_OK) advance(h, op);
  return st;
}

uint8_t kopisskip(kopihdl* h) {
  if ((h->flags_kopihdl & KOPI_HF_COLL) != 0) return KOPI_ST_KIND;
  const uint8_t* op = next_attr(h);
  if (op == nullptr) return KOPI_ST_NOATTR;
  const uint32_t slot = kopeaof(h->lds_kopihdl, h->atrno_kopihdl);
  // For an out-of-line attribute the zero slot means no value; a fixed-size one just becomes
  // zeros.
  h->smhdl_kopihdl->clr_kopmihdl(h->istrt_kopihdl, at_data(h, slot), kopfgsize(*op, h->fdl_kopihdl));
  advance(h, op);
  return KOPI_ST_OK;
}

uint8_t kopiiconstruct(kopihdl* h, void* src, uint32_t srcbase, const koptds* embtds,
                       const koplds* srclds) {
  if ((h->flags_kopihdl & KOPI_HF_COLL) != 0) return KOPI_ST_KIND;
  const uint8_t* start = next_embedded(h);
  if (start == nullptr) return KOPI_ST_NOATTR;
  const kopmihdl* m = h->smhdl_kopihdl;
  const uint32_t sdata = kopiaddseg(m, src, srcbase, nullptr);
  const uint32_t first = h->atrno_kopihdl;
  // An object without leaves has no first attribute to take an offset from, so its copy is left
  // out and only the cursor moves.
  const uint32_t leaves = koptgadtattrs(embtds + KOPT_ROOT_AT);
  // The embedded object's fixed part lies where its first attribute does.
  const uint32_t base = leaves != 0 ? kopeaof(h->lds_kopihdl, first) : 0;
  // The fixed part is moved in one block, which needs the source's layout to match that of the
  // embedded section here. Offsets copied with it still refer to the source image and are replaced
  // below.
  if (leaves != 0) m->copy_kopmihdl(h->istrt_kopihdl, at_data(h, base), src, sdata, kopesiz(srclds));
  // Out-of-line values follow into this image's variable area.
  for (uint32_t i = 1; i <= leaves; ++i) {
    const uint8_t* op = leaf(embtds, i);
    // Inline values are complete after the block copy.
    if (kopfipt(*op, h->fdl_kopihdl) == 0) continue;
    // Leaf i of the source is attribute first + i - 1 here: if the object starts at attribute 3,
    // its leaf 2 is attribute 4.
    const uint32_t slot = kopeaof(h->lds_kopihdl, first + i - 1);
    const uint32_t off = kopis4get(m, src, sdata + kopeaof(srclds, i));
    // Clearing comes before the tests, so a source offset does not survive in the slot when the
    // value is absent or refused.
    m->clr_kopmihdl(h->istrt_kopihdl, at_data(h, slot), kopfgsize(*op, h->fdl_kopihdl));
    if (off == KOPI_SLOT_NULL) continue;
    if (!is_varlen(*op)) return KOPI_ST_VARLEN;
    const uint8_t st = copy_value(h, slot, op, src, sdata + off);
    if (st != KOPI_ST_OK) return st;
  }
  pass_embedded(h, start);
  return KOPI_ST_OK;
}

uint8_t kopiiskip(kopihdl* h, const koptds* embtds, const koplds* lds) {
  if ((h->flags_kopihdl & KOPI_HF_COLL) != 0) return KOPI_ST_KIND;
  const uint8_t* start = next_embedded(h);
  if (start == nullptr) return KOPI_ST_NOATTR;
  if (koptgadtattrs(embtds + KOPT_ROOT_AT) != 0)
    h->smhdl_kopihdl->clr_kopmihdl(h->istrt_kopihdl,
                                   at_data(h, kopeaof(h->lds_kopihdl, h->atrno_kopihdl)),
                                   kopesiz(lds));
  pass_embedded(h, start);
  return KOPI_ST_OK;
}

uint8_t kopitcsgimgbase(kopihdl* h, uint32_t* base) {
  if ((h->flags_kopihdl & KOPI_HF_COLL) != 0) return KOPI_ST_KIND;
  const uint8_t* op = next_attr(h);
  if (op == nullptr || *op != KOPM_OTS_UPT) return KOPI_ST_NOTUPT;
  // The slot is linked before the nested image exists, to the place where it will begin. The
  // caller builds the image at the returned base and then reports its length to kopitcsend.
  const uint8_t st = link_slot(h, kopeaof(h->lds_kopihdl, h->atrno_kopihdl), *op);
  if (st != KOPI_ST_OK) return st;
  *base = at_data(h, h->daext_kopihdl);
  // The attribute is passed already, but the variable area's end has not moved. Another
  // out-of-line value added before kopitcsend would be written over the nested image.
  advance(h, op);
  return KOPI_ST_OK;
}

uint8_t kopitcsend(kopihdl* h, uint32_t nestedlen) {
  // Collections are refused in both cases; the status only tells a wrong element type from a wrong
  // kind of image.
  if ((h->flags_kopihdl & KOPI_HF_COLL) != 0)
    return *h->tdsnx_kopihdl != KOPM_OTS_UPT ? KOPI_ST_NOTUPT : KOPI_ST_KIND;
  // The length is the nested image's full size, as kopiendconstruct returns it, so the next value
  // starts right after it.
  h->daext_kopihdl += nestedlen;
  h->dslen_kopihdl += nestedlen;
  return KOPI_ST_OK;
}

uint8_t kopitccgimgbase(kopihdl* h, uint32_t* base, int16_t ind) {
  if ((h->flags_kopihdl & KOPI_HF_COLL) == 0) return KOPI_ST_KIND;
  if (*h->tdsnx_kopihdl != KOPM_OTS_UPT) return KOPI_ST_NOTUPT;
  // The element number starts at 1, so one less is the count already present; at the maximum no
  // further element is accepted.
  if ((h->flags_kopihdl & KOPI_HF_CHECK) != 0 && h->atrno_kopihdl - 1 >= h->cllen_kopihdl)
    return KOPI_ST_TOOMANY;
  // Only the low byte is stored, so an indicator of -1 becomes 0xFF.
  const uint8_t b = static_cast<uint8_t>(ind);
  if (!kopi_put_all(h->smhdl_kopihdl, h->istrt_kopihdl, at_data(h, h->dnext_kopihdl), &b, 1))
    return KOPI_ST_SHORT;
  // Only the indicator byte is accounted for here, and the element is already counted. kopitccend
  // must add the nested image's bytes before the next element starts.
  ++h->dnext_kopihdl;
  ++h->dslen_kopihdl;
  ++h->atrno_kopihdl;
  *base = at_data(h, h->dnext_kopihdl);
  return KOPI_ST_OK;
}

uint8_t kopitccend(kopihdl* h, uint32_t nestedlen) {
  if ((h->flags_kopihdl & KOPI_HF_COLL) == 0) return KOPI_ST_KIND;
  if (*h->tdsnx_kopihdl != KOPM_OTS_UPT) return KOPI_ST_NOTUPT;
  // Both the next element's position and the data length move, keeping the elements contiguous.
  h->dnext_kopihdl += nestedlen;
  h->dslen_kopihdl += nestedlen;
  return KOPI_ST_OK;
}

uint8_t kopicconstruct(kopihdl* h, const void* value, uint32_t length, int16_t ind,
                       uint8_t source) {
  if ((h->flags_kopihdl & KOPI_HF_COLL) == 0) return KOPI_ST_KIND;
  if ((h->flags_kopihdl & KOPI_HF_CHECK) != 0 && h->atrno_kopihdl - 1 >= h->cllen_kopihdl)
    return KOPI_ST_TOOMANY;
  const uint8_t* desc = h->tdsnx_kopihdl;
  const kopmihdl* m = h->smhdl_kopihdl;
  void* img = h->istrt_kopihdl;
  // The value goes after its indicator byte; the indicator is written once
  // the value is accepted, so a refused element leaves no trace.
  const uint32_t at = h->dnext_kopihdl + 1;
  uint32_t written = 0;
  uint8_t st = KOPI_ST_OK;
  const kopif* t = h->kopif_kopihdl;
  if (t != nullptr) {
    // A null element ignores the value. A variable-length one is reduced to its indicator and a
    // zero length word.
    if (ind == 0) {
      const uint32_t n = t->tl_kopif(m, value, length, source);
      st = write_varlen(h, at, desc, from_value(m, value, source, t->hwid_kopif()), n, &written);
    } else {
      written = t->wid_kopif();
      m->clr_kopmihdl(img, at_data(h, at), written);
    }
  } else if (ind == 0) {
    st = write_fixed(h, at, *desc, from_value(m, value, source, 0), length, &written);
  } else {
    // A null element of fixed size still takes its full size, so elements keep an even stride.
    // With 22-byte values, element 3 starts at 5 + 2 * 23 = 51.
    written = kopfgsize(*desc, h->fdl_kopihdl);
    m->clr_kopmihdl(img, at_data(h, at), written);
  }
  if (st != KOPI_ST_OK) return st;
  const uint8_t b = static_cast<uint8_t>(ind);
  if (!kopi_put_all(m, img, at_data(h, h->dnext_kopihdl), &b, 1)) return KOPI_ST_SHORT;
  // For an element at 5 with a 4-byte word and 3 bytes of content, the value starts at 6 and takes
  // 7, so the next element starts at 13 and the data grows by 8.
  h->dnext_kopihdl = at + written;
  h->dslen_kopihdl += 1 + written;
  ++h->atrno_kopihdl;
  return KOPI_ST_OK;
}

uint32_t kopiwpreamble(const kopmihdl* handler, void* img, uint32_t plen, uint32_t dlen,
                       uint32_t base) {
  uint8_t pre[KOPI_PREAMBLE];
  // The first word counts everything after itself: a prefix of 8 and data of 50 give 68, while the
  // returned total is 72. This matches the 4-byte word table of code 27, so a nested image can be
  // read as a value with its own length word.
  kopt::put32(pre, plen + dlen + KOPI_PREAMBLE);
  pre[4] = KOPI_VERSION;
  pre[5] = 0;
  kopt::put32(pre + 6, plen);
  // The data length word after the prefix is not part of this write. The result 0 stands for
  // failure, since a finished image has at least its 14 framing bytes.
  if (!kopi_put_all(or_flat(handler), img, base, pre, sizeof pre)) return 0;
  return plen + dlen + KOPI_FRAME;
}

uint32_t kopiendconstruct(kopihdl* h) {
  const kopmihdl* m = h->smhdl_kopihdl;
  void* img = h->istrt_kopihdl;
  const uint32_t total = kopiwpreamble(m, img, h->pslen_kopihdl, h->dslen_kopihdl, h->sbase_kopihdl);
  // The data length goes into the four bytes just before the data start, behind the prefix.
  if (total == 0 || kopis4put(m, img, at_data(h, 0) - 4, h->dslen_kopihdl) != 0) return 0;
  // The element number is one ahead of the count: after three elements it is 4, and 3 is stored.
  if ((h->flags_kopihdl & KOPI_HF_COLL) != 0 &&
      kopis4put(m, img, at_data(h, 0), h->atrno_kopihdl - 1) != 0)
    return 0;
  return total;
}

uint8_t kopismodify(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                    const kopfdo* fdo, const koplds* lds, uint32_t n, const void* value,
                    uint32_t length, uint8_t source) {
  const kopmihdl* m = or_flat(handler);
  const uint8_t* op = attr_at(tds, n);
  if (op == nullptr) return KOPI_ST_NOATTR;
  const uint32_t data = kopiaddseg(m, img, base, nullptr);
  const uint32_t slot = data + kopeaof(lds, n);
  const uint8_t code = *op;
  if (code == KOPM_OTS_REF || is_lob(code)) {
    // The slot leads to the stored value; an absent one cannot be changed
    // in place.
    const uint32_t off = kopis4get(m, img, slot);
    if (off == KOPI_SLOT_NULL) return KOPI_ST_ABSENT;
    const uint32_t at = data + off;
    const kopif* t = kopigtab(code);
    // The new value takes the same form as in construction, with its own length word at the front.
    const uint32_t fresh = t->tl_kopif(m, value, length, source);
    const Source s = from_value(m, value, source, t->hwid_kopif());
    if (code == KOPM_OTS_REF) {
      // A reference has no spare room behind it, so only one of equal length can replace it, and
      // the stored word stays valid.
      if (fresh != t->get_kopif(m, img, at)) return KOPI_ST_REFLEN;
      return copy_source(m, img, t->adw_kopif(at), s, fresh) ? KOPI_ST_OK : KOPI_ST_SHORT;
    }
    // A locator keeps its fixed image size: its new length word, its bytes
    // and zeros to the end.
    const uint32_t room = kopilobsize(code) - t->wid_kopif();
    if (fresh > room) return KOPI_ST_TOOBIG;
    if (t->put_kopif(m, img, at, fresh) != 0 || !copy_source(m, img, t->adw_kopif(at), s, fresh))
      return KOPI_ST_SHORT;
    // Bytes of a longer earlier locator are cleared, leaving the same padding that construction
    // writes.
    m->clr_kopmihdl(img, t->adw_kopif(at) + fresh, room - fresh);
    return KOPI_ST_OK;
  }
  // Replacing these could need more room than the stored value has, so they are refused before the
  // slot is touched.
  if (is_varlen(code) || is_linked(code)) return KOPI_ST_VARLEN;
  // A null format descriptor skips the size test, and the caller must then keep the length within
  // the attribute.
  if (fdo != nullptr && length > kopfgsize(code, fdo)) return KOPI_ST_TOOBIG;
  if (source == kopisb_stream) {
    // The bytes go into the slot without conversion, unlike in kopisconstruct: a number must
    // already have its length byte, and a date must be in the native record form.
    m->copy_kopmihdl(img, slot, const_cast<void*>(value), 0, length);
    return KOPI_ST_OK;
  }
  return kopi_put_all(m, img, slot, value, length) ? KOPI_ST_OK : KOPI_ST_SHORT;
}

uint8_t kopisrmodify(const kopmihdl* handler, void* img, uint32_t base, const koptds* tds,
                     const kopfdo* /*fdo*/, const koplds* lds, uint32_t n, uint32_t count,
                     const void* value, uint32_t length) {
  const kopmihdl* m = or_flat(handler);
  if (attr_at(tds, n) == nullptr) return KOPI_ST_NOATTR;
  // The value is repeated over consecutive places from attribute n on, stepping by its length. The
  // attributes covered must therefore have slots of exactly that size with no gaps between them.
  const uint32_t first = kopeaof(lds, n);
  // The whole run must end inside the fixed part, and it is tested before the first write. The
  // 64-bit product matters: 70000 times 70000 does not fit in 32 bits.
  if (uint64_t{first} + uint64_t{count} * length > kopesiz(lds)) return KOPI_ST_TOOBIG;
  const uint32_t data = kopiaddseg(m, img, base, nullptr);
  for (uint32_t i = 0; i < count; ++i)
    if (!kopi_put_all(m, img, data + first + i * length, value, length)) return KOPI_ST_SHORT;
  return KOPI_ST_OK;
}

}  // extern "C"
