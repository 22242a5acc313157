// The work list builder and the measures it takes of single values.
#include "objects/pickler/walk/work_list.h"

#include <string.h>

#include "nls/boot/nls_objects.h"
#include "nls/charsets/charset_conversion.h"
#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_internal.h"
#include "objects/pickler/walk/walk_internal.h"
#include "objects/refs/object_refs.h"

namespace {

using kopt::get16;
using kopt::get32;

// Steps past the opcode at p inside a group (at least one byte).
using kope::group_table;
using kope::native32;
using kope::pointer_at;
using kope::step;

bool is_text(uint8_t op) { return op == KOPM_OTS_SQL_CHAR || op == KOPM_OTS_SQL_VARCHAR2; }

// The image size of an element or PTR target: an object group's size in
// the image layout, else its code's size in the image format.
uint32_t element_size(const uint8_t* elem, const kopfdo* imgfdo, const koplds* imglds) {
  if (*elem == KOPT_OP_STARTADT) return group_table(imglds, elem)[0];
  return kopfgsize(*elem, imgfdo);
}

// Object-format size of one element of an array.
uint32_t object_element_size(const uint8_t* elem, const kopfdo* objfdo, const koplds* objlds) {
  if (*elem == KOPT_OP_STARTADT) return group_table(objlds, elem)[0];
  return kopfgsize(*elem, objfdo);
}

// Zeros that stand for a null element of a collection of out-of-line
// values: every measure reads them as an empty value.
alignas(16) const uint8_t kPlaceholder[KOPI_FILE_IMAGE] = {};

// The builder's running state.
struct Builder {
  kopectx* ctx;
  const koptds* tds;
  const kopfdo* objfdo;
  const koplds* objlds;
  const kopfdo* imgfdo;
  const koplds* imglds;
  const kopefcs* cbs;
  kopel cinfo;
  kopdar* todo;
  // This is the caller's own slot, still null until the first patch is recorded, so an instance
  // without out-of-line pointers to fix leaves it null.
  kopdar** patches;
  uint32_t cflags;
  uint32_t* cattrno;
  uint8_t needconv;
  kopxf* xfmt;
  void** coll_iter;
  uint8_t* status;
  // A cell after the root takes R as its image offset when it is appended, and R then grows by the
  // measured length, so list order and offset order agree. Advancing R before the cell and its
  // patch have used it would shift both.
  uint32_t R;   // running data offset
  uint32_t T;   // running fill of the write cache
};

// Cache accounting of a cell of image length L.
void account(Builder& b, kopec* c, uint32_t L) {
  // T models how full the cache is when this cell is written. With 10 bytes of room left, a cell
  // of 8 is added to T, while a cell of 12 is flagged KOPEC_FLUSH and becomes the first content of
  // an emptied cache.
  if (L < KOPE_CACHE_REACH && b.T + L <= KOPE_CACHE_REACH) {
    b.T += L;
  } else if (L < KOPE_CACHE_REACH) {
    c->kopecflgs |= KOPEC_FLUSH;
    b.T = L;
  } else {
    c->kopecflgs |= KOPEC_FLUSH;
    // A cell of at least the reach leaves T at its maximum, so the next cell with a nonzero length
    // is flagged to flush too.
    b.T = KOPE_CACHE_REACH;
  }
}

// Set every field and flag of the cell beforehand, since callers pass a local kopec. Running out
// of memory ends in the assert, so callers test no result.
kopec* append(Builder& b, const kopec& c) {
  kopec* at = static_cast<kopec*>(kopd_append(b.todo, &c));
  if (at == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  return at;
}

// Records that the image slot at offset `slot` must hold the data offset `value`. The array is
// created on first use.
void patch(Builder& b, uint32_t value, uint32_t slot) {
  if (*b.patches == nullptr) {
    *b.patches = kopdarnew(b.ctx->stalc_kopectx, b.ctx->stfre_kopectx, b.ctx->stmemctx_kopectx, sizeof(kopep));
    if (*b.patches == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  }
  const kopep p = {value, slot};
  // One entry is added for each non-null pointer; a null pointer gets none, which leaves its slot
  // without a data offset.
  if (kopd_append(*b.patches, &p) == nullptr) koputilassert(KOPU_A_NO_MEMORY);
}

// The image slot base of a cell: its data offset, 0 for the root.
uint32_t slot_base(const kopec* c) { return c->kopeciloc == KOPE_ILOC_ROOT ? 0 : c->kopeciloc; }

// A cell for one out-of-line value set up by kopeptr, appended with cache
// accounting at the running offset; false when measuring failed.
bool add_value(Builder& b, const uint8_t* op, void* value, uint32_t atno, uint32_t slot) {
  // Measuring comes first because it can fail: then nothing is appended or patched and R has not
  // moved. The status starts at zero here because kopeptr leaves it untouched when it succeeds in
  // measuring a built-in value.
  kopec c = {};
  c.kopecopcd = op;
  c.kopecbadr = value;
  c.kopeciloc = b.R;
  c.kopecatno = atno;
  uint8_t st = 0;
  const uint32_t len = kopeptr(&c, b.cbs, b.tds, op, b.imgfdo, b.objfdo, b.imglds, &b.cinfo, &st);
  if (st != 0) {
    *b.status = st;
    return false;
  }
  account(b, &c, len);
  append(b, c);
  // The patch must take R before it is advanced, as R is still the offset this cell was given.
  patch(b, b.R, slot);
  b.R += len;
  return true;
}

// The cell of an object value found by address, or null.
const kopec* object_cell(const Builder& b, const void* addr) {
  // Linear search over the cells so far, expanded or still waiting. It lets a second PTR to an
  // object share the first one's cell, and it stops a cycle of PTRs from growing the list forever.
  // Arrays of objects match too, by the address of their first element, once expand_array has
  // flagged them.
  for (uint32_t i = b.todo->curlo_kopdar; i < b.todo->curhi_kopdar; ++i) {
    const kopec* c = static_cast<const kopec*>(kopd_elem(b.todo, i));
    if ((c->kopecflgs & KOPEC_OBJ) != 0 && c->kopecbadr == addr) return c;
  }
  return nullptr;
}

// Expands an object value: `n` objects of the group at `group`, the first
// at `base` in memory and at image slot base `ibase`.
bool expand_object(Builder& b, const uint8_t* group, uint8_t* base, uint32_t n, uint32_t ibase) {
  const koplds* ot = group_table(b.objlds, group);
  const koplds* it = group_table(b.imglds, group);
  const uint32_t osize = ot[0];
  uint32_t k = 0;
  // k counts the leaf opcodes from 1 and so indexes both layout tables, whose entry 0 is the
  // group's size. An inline leaf must still be counted before it is skipped, or the later leaves
  // would read the wrong offsets.
  for (const uint8_t* p = group + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
    const uint8_t op = *p;
    if (op < 1 || op > KOPT_LEAF_MAX) continue;
    ++k;
    if (kopfipt(op, b.objfdo) == 0) continue;
    const uint32_t oslot = ot[k];
    const uint32_t islot = ibase + it[k];
    if (op == KOPM_OTS_PTR) {
      const uint8_t* target = koptogvo(b.tds, p);
      // A PTR of a later object, or one to a collection, would leave raw
      // pointer bytes in the image: no image carries such a type.
      if (*target != KOPT_OP_STARTADT || n > 1) {
        *b.status = KOPE_ST_UNFOLLOWED;
        return false;
      }
      void* to = pointer_at(base + oslot);
      if (to == nullptr) continue;
      if (const kopec* seen = object_cell(b, to)) {
        // The object is already in the list, so this slot just gets its offset; no second cell is
        // made and R stays put.
        patch(b, seen->kopeciloc, islot);
        continue;
      }
      // The target is only queued here. Its own attributes are expanded when the main loop reaches
      // the cell, which keeps the recursion out of the call stack.
      kopec c = {};
      c.kopecopcd = target;
      c.kopecbadr = to;
      c.kopeciloc = b.R;
      c.kopecnlts = 1;
      c.kopecclen = group_table(b.imglds, target)[0];
      c.kopecflgs = KOPEC_OBJ;
      c.kopecatno = k;
      account(b, &c, c.kopecclen);
      append(b, c);
      patch(b, b.R, islot);
      b.R += c.kopecclen;
      continue;
    }
    const uint32_t isize = it[0];
    // Goes through one attribute across all objects before the next attribute. With an object size
    // of 24 and a slot at 8, the pointers are read at 8, 32 and 56, while the image slots advance
    // by the image size instead. The cells of all n objects carry the same attribute number k.
    for (uint32_t j = 0; j < n; ++j) {
      void* v = pointer_at(base + j * osize + oslot);
      if (v == nullptr) continue;
      if (!add_value(b, p, v, k, islot + j * isize)) return false;
    }
  }
  return true;
}

// A collection root: its elements become cells of their own.
bool expand_collection(Builder& b, kopec* cell) {
  const uint8_t* d = koptogvo(b.tds, cell->kopecopcd);
  const uint32_t s = kopfgsize(*d, b.imgfdo);
  const bool outline = kopfipt(*d, b.objfdo) != 0;
  const kopefcs* v = b.cbs;
  cell->kopecnlts = v->colsize_kopefcs(v->colctx_kopefcs, cell->kopecbadr);
  // Template for the element cells. An inline element has the fixed image length s; an out-of-line
  // one gets its length from kopeptr, which may also clear KOPEC_LEAF again.
  kopec t = {};
  t.kopecopcd = d;
  t.kopecflgs = KOPEC_IND | KOPEC_LEAF;
  if (!outline) t.kopecclen = s;
  b.R += 5;
  uint32_t indexed = 0;
  if (v->colitc_kopefcs(v->colctx_kopefcs, cell->kopecbadr, 0, &indexed, b.coll_iter) != 0) {
    *b.status = KOPE_ST_CALLBACK;
    return false;
  }
  // E is the number of bytes ahead of each element's value, 1 or, when indexed, 5. Starting from
  // offset 0 with inline elements of 4 bytes, the values land at 6, 11, 16 without an index and at
  // 10, 19, 28 with one.
  uint32_t E = 1;
  if (indexed != 0) {
    cell->kopecflgs |= KOPEC_INDEX;
    t.kopecflgs |= KOPEC_INDEX;
    E = 5;
  }
  void* elem = nullptr;
  uint8_t ind = 0;
  int32_t index = 0;
  for (uint32_t no = 1;; ++no) {
    const int32_t got = v->colgne_kopefcs(v->colctx_kopefcs, *b.coll_iter, &elem, &ind, &index);
    // A result of 2 ends the iteration normally; another nonzero result is a failure. The iterator
    // is not closed here and stays in the caller's *coll_iter.
    if (got == 2) break;
    if (got != 0) {
      *b.status = KOPE_ST_CALLBACK;
      return false;
    }
    b.R += E;
    kopec c = t;
    c.kopeciloc = b.R;
    c.kopecatno = no;
    if (indexed != 0) c.kopeccidx = index;
    c.kopecindb = ind;
    uint32_t len = s;
    // For an out-of-line type, elem addresses a pointer to the value, and a null pointer is
    // measured through the placeholder. For an inline type, elem is the value itself. The cell
    // keeps that address, so it has to stay valid while later elements are fetched and until the
    // list has been used.
    if (outline) {
      void* held = pointer_at(elem);
      c.kopecbadr = held != nullptr ? held : const_cast<uint8_t*>(kPlaceholder);
      uint8_t st = 0;
      len = kopeptr(&c, b.cbs, b.tds, d, b.imgfdo, b.objfdo, b.imglds, &b.cinfo, &st);
      if (st != 0) {
        *b.status = st;
        return false;
      }
    } else {
      c.kopecbadr = elem;
    }
    // The bytes ahead of the value are written with it, so they count towards the cache fill.
    account(b, &c, len + E);
    append(b, c);
    b.R += len;
  }
  return true;
}

// A varray or PTR cell with elements.
bool expand_array(Builder& b, kopec* cell) {
  const uint8_t* elem = koptogvo(b.tds, cell->kopecopcd);
  if (*elem == KOPT_OP_STARTADT) {
    // Moves the cell's offset past the 4-byte element count to the first object, so the attribute
    // slots computed from it, and a later PTR patched to this cell, refer to that object.
    if (*cell->kopecopcd == KOPM_OTS_VARRAY) cell->kopeciloc += 4;
    cell->kopecflgs |= KOPEC_OBJ;
    return expand_object(b, elem, static_cast<uint8_t*>(cell->kopecbadr), cell->kopecnlts, slot_base(cell));
  }
  // Inline elements lie within the array's own bytes and need no cells.
  if (kopfipt(*elem, b.objfdo) == 0) return true;
  const uint32_t osize = object_element_size(elem, b.objfdo, b.objlds);
  const uint32_t isize = element_size(elem, b.imgfdo, b.imglds);
  const auto* arr = static_cast<const uint8_t*>(cell->kopecbadr);
  const uint32_t n = cell->kopecnlts;
  // cell is read again after add_value has appended to the list, so this relies on kopd_append
  // leaving existing elements in place. For a varray based at 40 with 4-byte image slots, the
  // third element's slot is 40 + 4 + 2 * 4 = 52. Null elements get neither cell nor patch.
  for (uint32_t k = 0; k < n; ++k) {
    void* v = pointer_at(arr + k * osize);
    if (v == nullptr) continue;
    if (!add_value(b, elem, v, k + 1, slot_base(cell) + 4 + k * isize)) return false;
  }
  return true;
}

// Character width of a form for the constraint check.
uint32_t width_of(const kopxf* xfmt, uint8_t form) {
  if (xfmt == nullptr) return 1;
  const uint32_t w = form == 2 ? xfmt->ncsize_kopxf : xfmt->csize_kopxf;
  // A width of 0 counts as 1, since it would otherwise make the permitted length zero.
  return w != 0 ? w : 1;
}

// The object side's character widths in the conversion record, for the
// checks of text lengths.
void note_widths(kopxf* xf, const kopfdo* objfdo, lxglo* glo) {
  // Overwrites the widths in the record passed in, which may be the context's own. A character set
  // that cannot be found counts as one byte per character.
  if (xf == nullptr || glo == nullptr) return;
  const uint8_t* cs = lxhci2h(static_cast<uint16_t>(kopfgcset(objfdo)), glo);
  const uint8_t* ncs = lxhci2h(static_cast<uint16_t>(kopfgncset(objfdo)), glo);
  xf->csize_kopxf = cs != nullptr ? lxcsmaxw(cs) : 1;
  xf->ncsize_kopxf = ncs != nullptr ? lxcsmaxw(ncs) : 1;
}

}  // namespace

extern "C" {

// The count lies in the four bytes just before the elements, so the argument must be the address
// of the first element, not the start of the block.
uint32_t kopevcnt(const void* elements) {
  return native32(static_cast<const uint8_t*>(elements) - sizeof(uint32_t));
}

// The block must already have room for the count ahead of `elements`.
void kopevsetcnt(void* elements, uint32_t count) {
  memcpy(static_cast<uint8_t*>(elements) - sizeof(uint32_t), &count, sizeof count);
}

uint32_t kopevpfx(const koptds*, const uint8_t*, const kopfdo*) {
  return KOPE_VPFX;
}

void kopeikopel(const kopfdo* imgfdo, const kopfdo* objfdo, kopel* cinfo, lxglo* glo) {
  // Without NLS globals the record stays all zero, and text lengths are then taken as stored.
  memset(cinfo, 0, sizeof *cinfo);
  cinfo->gl_kopel = glo;
  if (glo == nullptr) return;
  const uint16_t ci = static_cast<uint16_t>(kopfgcset(imgfdo));
  const uint16_t co = static_cast<uint16_t>(kopfgcset(objfdo));
  if (ci != co) {
    cinfo->ci_kopel = lxhci2h(ci, glo);
    cinfo->co_kopel = lxhci2h(co, glo);
    // Set only if both character sets were found and their ratio is not 1, meaning conversion can
    // change the byte length. Otherwise kopeptr skips the costly trial conversion and uses the
    // stored length.
    cinfo->cz_kopel = cinfo->ci_kopel != nullptr && cinfo->co_kopel != nullptr &&
                      lxgratio(cinfo->ci_kopel, cinfo->co_kopel, glo) != 1;
  }
  const uint16_t ni = static_cast<uint16_t>(kopfgncset(imgfdo));
  const uint16_t no = static_cast<uint16_t>(kopfgncset(objfdo));
  if (ni != no) {
    cinfo->ni_kopel = lxhci2h(ni, glo);
    cinfo->no_kopel = lxhci2h(no, glo);
    cinfo->nz_kopel = cinfo->ni_kopel != nullptr && cinfo->no_kopel != nullptr &&
                      lxgratio(cinfo->ni_kopel, cinfo->no_kopel, glo) != 1;
  }
}

// Finds the length by converting from the object's character set to the image's and adding up the
// output, which is thrown away. The text starts with a native 4-byte length.
uint32_t kopeccstrlen(const void* str, uint8_t form, const kopel* cinfo, uint8_t* status) {
  const uint8_t* dcs = form == 2 ? cinfo->ni_kopel : cinfo->ci_kopel;
  const uint8_t* scs = form == 2 ? cinfo->no_kopel : cinfo->co_kopel;
  lxglo* glo = cinfo->gl_kopel;
  if (dcs == nullptr || scs == nullptr || glo == nullptr) {
    *status = KOPE_ST_CHARCNV;
    return 0;
  }
  const auto* text = static_cast<const uint8_t*>(str) + sizeof(uint32_t);
  size_t left = native32(str);
  // Input goes in small pieces so that even the widest expansion of the
  // last one fits the 500-byte buffer.
  constexpr size_t kOut = 500;
  constexpr size_t kIn = 100;
  uint8_t out[kOut];
  // Clears the conversion state left by earlier use, which could otherwise affect this text's
  // first piece.
  memset(&glo->lxglonst, 0, sizeof glo->lxglonst);
  uint64_t total = 0;
  for (;;) {
    size_t piece = left < kIn ? left : kIn;
    const bool last = piece == left;
    const size_t before = piece;
    glo->lxgloerr = 0;
    const ptrdiff_t got = lxgcvp(out, dcs, kOut, &text, scs, &piece, last ? LXCV_LAST : LXCV_MORE, glo);
    if (got < 0) {
      *status = KOPE_ST_CHARCNV;
      return 0;
    }
    total += static_cast<uint64_t>(got);
    // piece comes back as the input bytes not consumed. With 250 bytes, if the first piece of 100
    // leaves 1 byte of a split character, 151 remain and the next piece starts with that byte.
    left -= before - piece;
    if (last && piece == 0) break;
    // Neither input consumed nor output produced: without this exit the loop would repeat the same
    // call forever. Empty text has already left through the break above with a total of 0.
    if (got == 0 && before == piece) {
      *status = KOPE_ST_CHARCNV;
      return 0;
    }
  }
  if (total > UINT32_MAX) {
    *status = KOPE_ST_CHARCNV;
    return 0;
  }
  return static_cast<uint32_t>(total);
}

// Returns 1 when the value is too long. Text limits are declared in characters and multiplied by
// the width: 10 characters of up to 4 bytes allow 40 bytes, so 41 fails. A nonzero needconv turns
// the text check off but not the one for RAW.
uint8_t kopeccheck(uint32_t cflags, const kopxf* xfmt, uint32_t actuallen, const uint8_t* opcode,
                   uint8_t needconv) {
  const uint8_t op = *opcode;
  const uint64_t declared = get16(opcode + 1);
  if (needconv == 0 && ((op == KOPM_OTS_SQL_CHAR && (cflags & KOPE_CF_CHAR) != 0) ||
                        (op == KOPM_OTS_SQL_VARCHAR2 && (cflags & KOPE_CF_VARCHAR2) != 0))) {
    return actuallen > declared * width_of(xfmt, opcode[3]) ? 1 : 0;
  }
  if (op == KOPM_OTS_RAW && (cflags & KOPE_CF_RAW) != 0) return actuallen > declared ? 1 : 0;
  return 0;
}

// Returns the bytes the value takes in the image, while kopecclen holds its content length. For
// text, RAW and varrays the two differ by the 4-byte length or count: text of 12 bytes sets 12 and
// returns 16. Status is written only on failure, so callers clear it first.
uint32_t kopeptr(kopec* cell, const kopefcs* callbacks, const koptds* tds, const uint8_t* opcode,
                 const kopfdo* imgfdo, const kopfdo* objfdo, const koplds* imglds, const kopel* cinfo,
                 uint8_t* status) {
  // Added with OR so that flags set by the caller, such as KOPEC_IND, survive. Cases that the main
  // loop must look at again clear it.
  cell->kopecflgs |= KOPEC_LEAF;
  cell->kopecnlts = 0;
  const void* v = cell->kopecbadr;
  const uint8_t op = *opcode;
  switch (op) {
    case KOPM_OTS_REF: {
      const korfp* body = static_cast<const korfc*>(v)->korfcrfp;
      // A REF without a body still takes its 2 length bytes.
      cell->kopecclen = (body != nullptr ? get16(body) : 0) + 2u;
      return cell->kopecclen;
    }
    case KOPM_OTS_LOB:
    case KOPM_OTS_CLOB:
    case KOPM_OTS_BLOB:
    case KOPM_OTS_BFILE:
      cell->kopecclen = kopilobsize(op);
      return cell->kopecclen;
    case KOPM_OTS_UPT:
      cell->kopecclen = callbacks->uptsize_kopefcs(callbacks->uptsctx_kopefcs, v, opcode[5],
                                                   koptogudata(tds, opcode), imgfdo, objfdo, status);
      return cell->kopecclen;
    case KOPM_OTS_CANONICAL:
      cell->kopecclen = 4 + get32(static_cast<const uint8_t*>(v));
      return cell->kopecclen;
    case KOPM_OTS_SQL_CHAR:
    case KOPM_OTS_SQL_VARCHAR2: {
      const uint8_t form = opcode[3];
      uint32_t len = native32(v);
      if ((form == 1 && cinfo->cz_kopel != 0) || (form == 2 && cinfo->nz_kopel != 0))
        len = kopeccstrlen(v, form, cinfo, status);
      cell->kopecclen = len;
      // Text is not left as a leaf, so that the main loop reaches its length check.
      cell->kopecflgs &= static_cast<uint8_t>(~KOPEC_LEAF);
      return len + 4;
    }
    case KOPM_OTS_RAW:
      cell->kopecclen = native32(v);
      return cell->kopecclen + 4;
    case KOPM_OTS_COLLECTION:
      cell->kopecclen = 0;
      cell->kopecflgs = 0;
      return 0;
    case KOPM_OTS_VARRAY:
    case KOPM_OTS_PTR: {
      const uint32_t n = op == KOPM_OTS_VARRAY ? kopevcnt(v) : 1;
      const uint8_t* elem = koptogvo(tds, opcode);
      cell->kopecnlts = n;
      // An empty varray has content length 0 but still takes 4 bytes for its count.
      cell->kopecclen = n != 0 ? n * element_size(elem, imgfdo, imglds) : 0;
      cell->kopecflgs &= static_cast<uint8_t>(~KOPEC_LEAF);
      return op == KOPM_OTS_VARRAY ? cell->kopecclen + 4 : cell->kopecclen;
    }
    default:
      return 0;
  }
}

uint32_t kopetodo(kopectx* ctx, const koptds* tds, const kopfdo* objfdo, const koplds* objlds,
                  void* obj, const kopfdo* imgfdo, const koplds* imglds, kopdar** todo,
                  kopdar** patches, const kopefcs* callbacks, uint32_t cflags, uint32_t* cattrno,
                  uint8_t needconv, kopxf* xfmt, void** coll_iter, uint8_t* status) {
  Builder b = {};
  b.ctx = ctx;
  b.tds = tds;
  b.objfdo = objfdo;
  b.objlds = objlds;
  b.imgfdo = imgfdo;
  b.imglds = imglds;
  b.cbs = callbacks;
  b.patches = patches;
  b.cflags = cflags;
  b.cattrno = cattrno;
  b.needconv = needconv;
  b.xfmt = xfmt != nullptr ? xfmt : ctx->rs_kopectx.xfmt_koper;
  b.coll_iter = coll_iter;
  b.status = status;
  *status = KOPE_ST_OK;
  *patches = nullptr;
  *todo = nullptr;
  kopeikopel(imgfdo, objfdo, &b.cinfo, ctx->gloptr_kopectx);
  if (cflags != 0) note_widths(b.xfmt, objfdo, ctx->gloptr_kopectx);

  const uint8_t* root = tds + KOPT_ROOT_AT;
  const uint8_t* first = root + KOPT_STARTADT_SIZE;
  kopec r = {};
  r.kopecbadr = obj;
  r.kopeciloc = KOPE_ILOC_ROOT;
  // An object root is one group to expand, and its out-of-line data starts right after it. A
  // collection type whose value is out of line is entered through its first opcode, and one with
  // an inline value is a single leaf copied as a whole.
  if (tds[KOPT_KIND_AT] != KOPT_KIND_COLLECTION) {
    r.kopecopcd = root;
    r.kopecflgs = KOPEC_OBJ;
    r.kopecnlts = 1;
    r.kopecclen = group_table(imglds, root)[0];
    b.R = r.kopecclen;
  } else if (kopfipt(*first, objfdo) != 0 || *first == KOPM_OTS_COLLECTION) {
    r.kopecopcd = first;
    uint8_t st = 0;
    kopeptr(&r, callbacks, tds, first, imgfdo, objfdo, imglds, &b.cinfo, &st);
    if (st != 0) {
      *status = st;
      return 0;
    }
  } else {
    r.kopecopcd = root;
    r.kopecflgs = KOPEC_LEAF;
    r.kopecclen = group_table(imglds, root)[0];
    b.R = r.kopecclen;
  }
  b.todo = *todo = kopdarnew(ctx->stalc_kopectx, ctx->stfre_kopectx, ctx->stmemctx_kopectx, sizeof(kopec));
  if (b.todo == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  account(b, &r, r.kopecclen);
  append(b, r);

  // The upper bound is read afresh each time because expansion appends cells, which this same loop
  // then visits in the order found.
  for (uint32_t i = b.todo->curlo_kopdar; i < b.todo->curhi_kopdar; ++i) {
    kopec* c = static_cast<kopec*>(kopd_elem(b.todo, i));
    const uint8_t op = *c->kopecopcd;
    bool ok = true;
    // The KOPEC_OBJ test matters: a root holding an inline value also has the STARTADT opcode but
    // is a leaf and must not be expanded.
    if (op == KOPT_OP_STARTADT && (c->kopecflgs & KOPEC_OBJ) != 0) {
      ok = expand_object(b, c->kopecopcd, static_cast<uint8_t*>(c->kopecbadr), c->kopecnlts, slot_base(c));
    } else if ((c->kopecflgs & KOPEC_LEAF) != 0) {
      continue;
    } else if (is_text(op)) {
      if (cflags != 0 && kopeccheck(cflags, b.xfmt, c->kopecclen, c->kopecopcd, needconv) != 0) {
        *cattrno = c->kopecatno;
        return 0;
      }
    } else if ((op == KOPM_OTS_VARRAY || op == KOPM_OTS_PTR) && c->kopecnlts != 0) {
      ok = expand_array(b, c);
    } else if (op == KOPM_OTS_COLLECTION) {
      ok = expand_collection(b, c);
    }
    // The expanding function has already stored the reason in *status.
    if (!ok) return 0;
  }
  return b.R;
}

}  // extern "C"
