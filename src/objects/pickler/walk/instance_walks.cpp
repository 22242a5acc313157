// Copying, comparing and visiting instances in memory.
#include "objects/pickler/walk/instance_walks.h"

#include <string.h>

#include "objects/pickler/context/pickler_assert.h"
#include "objects/pickler/image/image_format.h"
#include "objects/pickler/layout/layout_descriptors.h"
#include "objects/pickler/tds/tds_internal.h"
#include "objects/pickler/walk/walk_internal.h"
#include "objects/pickler/walk/work_list.h"
#include "objects/refs/object_refs.h"

namespace {

using kopt::get16;
using kopt::get32;

using kope::group_table;
using kope::native32;
using kope::pointer_at;
using kope::step;

// Stores the pointer with memcpy, so a slot inside an instance needs no pointer alignment.
void set_pointer(void* at, const void* p) { memcpy(at, &p, sizeof p); }

bool is_lob(uint8_t op) { return kopilobsize(op) != 0; }

// The LDS to use: the caller's, or a temporary one (kept in *made).
const koplds* use_lds(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, koplds** made) {
  *made = nullptr;
  // With the caller's descriptor *made stays null, so the callers can hand it to koplidst on
  // either path without freeing what they do not own.
  if (lds != nullptr) return lds;
  *made = kopligen(ctx, tds, fdo);
  if (*made == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  return *made;
}

// The callback vector of the value visit: no collection layer, no
// user-type layer.
const kopefcs kNullCallbacks = [] {
  // Value-initialised, so each slot not set below is null. The stubs report every collection and
  // user-type value as size 0, which keeps the builder out of their contents.
  kopefcs v{};
  v.colsize_kopefcs = kopecsiz;
  v.colitc_kopefcs = kopecit;
  v.colgne_kopefcs = kopecgne;
  v.colitd_kopefcs = kopecdit;
  v.uptsize_kopefcs = kopecusz;
  return v;
}();

// One run of the builder over the object format, with its lists.
struct Lists {
  kopdar* todo = nullptr;
  kopdar* patches = nullptr;
  // The collection iterator the builder leaves open, if any; release ends it through the callbacks
  // the build ran with.
  void* iter = nullptr;
  uint8_t status = 0;
  uint32_t length = 0;
};

// Runs the to-do builder with the same format and layout as source and target and with no
// constraint flags, so attrno is only a place for its output. The result is the list of cells that
// kopecmp and kopeptv walk.
void build(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* obj, const kopefcs* cbs,
           Lists* out) {
  uint32_t attrno = 0;
  out->length = kopetodo(ctx, tds, fdo, lds, obj, fdo, lds, &out->todo, &out->patches, cbs, 0, &attrno, 0, nullptr,
                         &out->iter, &out->status);
}

// Must get the callback vector that build got, since the iterator belongs to that collection
// layer. It also takes Lists that were never built, as kopecmp passes when its first build fails,
// and resets the fields so nothing stale remains.
void release(const kopefcs* cbs, Lists* l) {
  if (l->iter != nullptr) cbs->colitd_kopefcs(cbs->colctx_kopefcs, l->iter);
  kopd_free(l->todo);
  kopd_free(l->patches);
  *l = Lists{};
}

// What kopecpy remembers of one out-of-line attribute.
struct Pending {
  uint8_t op;
  const uint8_t* desc;
  // The source's pointer, read before the root bytes are copied.
  const void* source;
  // Offset of the slot in the root object, the same in source and target because both use one
  // layout.
  uint32_t offset;
  // The leaf's number in the root group, counted from 1; this is what a length violation reports.
  uint32_t attrno;
  // The target's own block, saved before the byte copy overwrites its slot; null for a target made
  // by this call.
  void* previous;
};

// The largest root group kopecpy copies: a TDS holds at most 65535 bytes,
// so never more leaves than that.
constexpr uint32_t kMaxLeaves = 65535;

// The leaves whose slot holds a pointer that must not be shared. Other leaves kopecpy accepts are
// complete once the root bytes are copied.
bool is_copied(uint8_t op) {
  return is_lob(op) || op == KOPM_OTS_SQL_CHAR || op == KOPM_OTS_SQL_VARCHAR2 || op == KOPM_OTS_RAW ||
         op == KOPM_OTS_REF || op == KOPM_OTS_UPT;
}

// The length a constraint flag bounds: 0 when no flag applies.
bool too_long(uint32_t cflags, const uint8_t* desc, uint32_t n) {
  // The declared maximum is the 16-bit value after the opcode. With a maximum of 10 and the
  // matching flag set, a length of 10 passes and 11 is too long; without the flag any length
  // passes.
  const uint8_t op = *desc;
  const bool on = (op == KOPM_OTS_SQL_CHAR && (cflags & KOPE_CF_CHAR) != 0) ||
                  (op == KOPM_OTS_SQL_VARCHAR2 && (cflags & KOPE_CF_VARCHAR2) != 0) ||
                  (op == KOPM_OTS_RAW && (cflags & KOPE_CF_RAW) != 0);
  return on && n > get16(desc + 1);
}

// Gives the target slot its own copy of one value.
void copy_value(const kopefcs* cbs, const koptds* tds, const Pending& p, uint8_t* slot) {
  void* const mem = cbs->omemctx_kopefcs;
  const auto* src = static_cast<const uint8_t*>(p.source);
  if (is_lob(p.op)) {
    // The block is allocated at the full size for its opcode, while the copy takes the 2-byte
    // length word plus what it counts, cut to that size. A length word of 20 copies 22 bytes if
    // the block holds as many.
    const uint32_t cap = kopilobsize(p.op);
    auto* block = static_cast<uint8_t*>(cbs->orsz_kopefcs(mem, p.previous, cap));
    uint32_t n = get16(src) + 2u;
    if (n > cap) n = cap;
    memcpy(block, src, n);
    set_pointer(slot, block);
  } else if (p.op == KOPM_OTS_REF) {
    const korfc* from = static_cast<const korfc*>(p.source);
    // Read before the record is resized and overwritten; afterwards the old body's address could
    // no longer be found for reuse.
    korfp* oldbody = p.previous != nullptr ? static_cast<korfc*>(p.previous)->korfcrfp : nullptr;
    auto* rec = static_cast<korfc*>(cbs->orsz_kopefcs(mem, p.previous, sizeof(korfc)));
    *rec = *from;
    // The structure copy brought the source's body pointer. It is cleared so that a REF without a
    // body ends with null, and one with a body gets its own copy below.
    rec->korfcrfp = nullptr;
    if (from->korfcrfp != nullptr) {
      const uint32_t n = get16(from->korfcrfp) + 2u;
      // The body never gets less than KORFP_BUFFER bytes, however short the REF is.
      auto* body = static_cast<korfp*>(cbs->orsz_kopefcs(mem, oldbody, n > KORFP_BUFFER ? n : KORFP_BUFFER));
      memcpy(body, from->korfcrfp, n);
      rec->korfcrfp = body;
    }
    set_pointer(slot, rec);
  } else if (p.op == KOPM_OTS_UPT) {
    void* target = p.previous;
    // Without a copy callback the target keeps its own value rather than
    // share the source's.
    if (cbs->uptcopy_kopefcs == nullptr) {
      set_pointer(slot, target);
      return;
    }
    // The callback receives the address of the target pointer and may replace it, so the slot is
    // set from the variable after the call. The user-type code is the descriptor's byte 5.
    cbs->uptcopy_kopefcs(cbs->ucpyctx_kopefcs, &target, p.source, p.desc[5], koptogudata(tds, p.desc));
    set_pointer(slot, target);
  } else {
    // A 4-byte native length comes first, and character values carry one more byte after their
    // data. Three bytes of RAW take 7 bytes, three of VARCHAR2 take 8.
    const uint32_t n = native32(src) + (p.op == KOPM_OTS_RAW ? 4u : 5u);
    void* block = cbs->orsz_kopefcs(mem, p.previous, n);
    memcpy(block, src, n);
    set_pointer(slot, block);
  }
}

// Comparison of one pair of cells.
struct Compare {
  kopectx* ctx;
  const koptds* tds;
  const kopfdo* fdo;
  const koplds* lds;
  const kopefcs* cbs;
  // Receives every difference found. One pair of cells can report several, so the callback must
  // expect repeated calls.
  kopecmpf efunc;
  kopeuptc uptcomp;

  void report(uint32_t code) const { efunc(ctx, code); }

  // The fixed-size attributes of `n` objects of a group.
  void objects(const uint8_t* group, const uint8_t* a, const uint8_t* b, uint32_t n) const {
    const koplds* t = group_table(lds, group);
    // Numbers the leaves to match the layout table, where t[0] is the distance between objects and
    // t[k] the offset of leaf k. Opcodes outside the leaf range must be skipped before counting,
    // or later offsets would shift.
    uint32_t k = 0;
    for (const uint8_t* p = group + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
      if (*p < 1 || *p > KOPT_LEAF_MAX) continue;
      ++k;
      // The slot holds a pointer, and two equal instances have different addresses there.
      if (kopfipt(*p, fdo) != 0) continue;
      const uint32_t size = kopfgsize(*p, fdo);
      for (uint32_t j = 0; j < n; ++j) {
        // With objects 16 bytes apart and a leaf at offset 8, object 3 has it at 3 * 16 + 8 = 56.
        const uint32_t at = j * t[0] + t[k];
        if (memcmp(a + at, b + at, size) != 0) report(KOPECMP_FIXED);
      }
    }
  }

  void cells(const kopec& x, const kopec& y) const {
    const uint8_t op = *x.kopecopcd;
    if (op != *y.kopecopcd) {
      report(KOPECMP_KIND);
      return;
    }
    const auto* a = static_cast<const uint8_t*>(x.kopecbadr);
    const auto* b = static_cast<const uint8_t*>(y.kopecbadr);
    switch (op) {
      case KOPM_OTS_VARRAY: {
        // Count and length must agree before the elements are read, since x's count drives the
        // comparison on both sides.
        if (x.kopecnlts != y.kopecnlts) {
          report(KOPECMP_VCOUNT);
          return;
        }
        if (x.kopecclen != y.kopecclen) {
          report(KOPECMP_VLEN);
          return;
        }
        const uint8_t* elem = koptogvo(tds, x.kopecopcd);
        if (*elem == KOPT_OP_STARTADT) {
          objects(elem, a, b, x.kopecnlts);
        } else if (kopfipt(*elem, fdo) == 0 &&
                   memcmp(a, b, size_t{x.kopecnlts} * kopfgsize(*elem, fdo)) != 0) {
          report(KOPECMP_VBYTES);
        }
        return;
      }
      case KOPM_OTS_COLLECTION:
        // Only the element counts are compared.
        if (x.kopecnlts != y.kopecnlts) report(KOPECMP_CCOUNT);
        return;
      case KOPM_OTS_UPT:
        // Without a comparator, two user-type values produce no report at all.
        if (uptcomp != nullptr) uptcomp(ctx, koptogudata(tds, x.kopecopcd), fdo, a, b, cbs, efunc);
        return;
      case KOPM_OTS_SQL_CHAR:
      case KOPM_OTS_SQL_VARCHAR2:
      case KOPM_OTS_RAW: {
        const uint32_t n = native32(a);
        // Equal lengths come first because one size is used to read both blocks. The byte
        // comparison then covers the length word, the data and, for character values, the byte
        // after them.
        if (n != native32(b)) {
          report(KOPECMP_LEN);
        } else if (memcmp(a, b, n + (op == KOPM_OTS_RAW ? 4u : 5u)) != 0) {
          report(KOPECMP_BYTES);
        }
        return;
      }
      case KOPM_OTS_LOB:
      case KOPM_OTS_CLOB:
      case KOPM_OTS_BLOB:
      case KOPM_OTS_BFILE:
      case KOPM_OTS_CANONICAL:
        if (x.kopecclen != y.kopecclen) {
          report(KOPECMP_LEN);
        } else if (memcmp(a, b, x.kopecclen) != 0) {
          report(KOPECMP_BYTES);
        }
        return;
      case KOPM_OTS_REF: {
        const korfp* ra = static_cast<const korfc*>(x.kopecbadr)->korfcrfp;
        const korfp* rb = static_cast<const korfc*>(y.kopecbadr)->korfcrfp;
        // A missing body counts as length 0, so it equals a body that is present but empty.
        const uint32_t ma = ra != nullptr ? get16(ra) : 0;
        const uint32_t mb = rb != nullptr ? get16(rb) : 0;
        if (ma != mb) {
          report(KOPECMP_REFLEN);
        } else if (ma != 0 && memcmp(ra + 2, rb + 2, ma) != 0) {
          report(KOPECMP_REFBYTES);
        }
        return;
      }
      case KOPT_OP_STARTADT:
        // An object cell is compared leaf by leaf, which leaves out pointers and any padding.
        // Without KOPEC_OBJ the cell's whole extent is compared as bytes.
        if ((x.kopecflgs & KOPEC_OBJ) != 0) {
          objects(x.kopecopcd, a, b, x.kopecnlts);
          return;
        }
        [[fallthrough]];
      default:
        if (x.kopecclen != y.kopecclen) {
          report(KOPECMP_OLEN);
        } else if (memcmp(a, b, x.kopecclen) != 0) {
          report(KOPECMP_OBYTES);
        }
        return;
    }
  }
};

// One object cell of the REF visit.
struct Visit {
  const uint8_t* group;
  uint8_t* addr;
  uint32_t count;
};

}  // namespace

extern "C" {

uint32_t kopecsiz(void*, const void*) { return 0; }
int32_t kopecit(void*, void*, int32_t, uint32_t*, void**) { return 0; }
int32_t kopecgne(void*, void*, void**, uint8_t*, int32_t*) { return 2; }
int32_t kopecdit(void*, void*) { return 0; }
uint32_t kopecusz(void*, const void*, uint8_t, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t* status) {
  *status = 0;
  return 0;
}

int32_t kopecpy(kopectx* ctx, const koptds* tds, const koplds* lds, const kopefcs* callbacks,
                const void* source, void** target, uint32_t cflags, uint32_t* attrno) {
  const uint8_t* root = tds + KOPT_ROOT_AT;
  // Types with varrays, PTRs or collections in the root are refused before anything is allocated
  // or written, so *target is unchanged on this return.
  for (const uint8_t* p = root + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
    if (*p == KOPM_OTS_VARRAY || *p == KOPM_OTS_PTR || *p == KOPM_OTS_COLLECTION) return KOPECPY_LINKED;
  }
  const uint32_t size = kopesiz(lds);
  // A target made here has no blocks of its own to reuse, whatever its
  // allocator left in it.
  const bool fresh = *target == nullptr;
  // The root is copied in three steps: note the out-of-line values and the target's own blocks,
  // copy the root bytes, then replace each source pointer those bytes brought in.
  if (fresh) *target = callbacks->orsz_kopefcs(callbacks->omemctx_kopefcs, nullptr, size);
  auto* dst = static_cast<uint8_t*>(*target);
  const auto* src = static_cast<const uint8_t*>(source);
  // The out-of-line values to copy, in a scratch list.
  kopdar* pending = kopdarnew(ctx->stalc_kopectx, ctx->stfre_kopectx, ctx->stmemctx_kopectx, sizeof(Pending));
  if (pending == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  uint32_t k = 0;
  for (const uint8_t* p = root + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT && k < kMaxLeaves; p = step(p)) {
    if (*p < 1 || *p > KOPT_LEAF_MAX) continue;
    ++k;
    if (!is_copied(*p)) continue;
    const uint32_t off = kopeaof(lds, k);
    const void* value = pointer_at(src + off);
    // No entry is needed: the byte copy leaves this slot null.
    if (value == nullptr) continue;
    const Pending e = {*p, p, value, off, k, fresh ? nullptr : pointer_at(dst + off)};
    if (kopd_append(pending, &e) == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  }
  if (dst != src) memcpy(dst, src, size);
  int32_t result = KOPECPY_OK;
  // The loop runs on after a violation, because each remaining slot still holds the source's
  // pointer. If the second of three values is too long, the first is copied, the other two slots
  // get the target's own blocks back, and *attrno names the second. Fixed-size values have been
  // copied by then.
  for (uint32_t i = pending->curlo_kopdar; i < pending->curhi_kopdar; ++i) {
    const Pending& e = *static_cast<const Pending*>(kopd_elem(pending, i));
    uint8_t* slot = dst + e.offset;
    // The opcode test must come before native32: only these three kinds start with a 4-byte
    // length.
    if (result == KOPECPY_OK && (e.op == KOPM_OTS_SQL_CHAR || e.op == KOPM_OTS_SQL_VARCHAR2 || e.op == KOPM_OTS_RAW) &&
        too_long(cflags, e.desc, native32(e.source))) {
      result = KOPECPY_TOOLONG;
      *attrno = e.attrno;
    }
    if (result != KOPECPY_OK) {
      // Not copied: the slot takes back the target's own block.
      set_pointer(slot, e.previous);
      continue;
    }
    copy_value(callbacks, tds, e, slot);
  }
  kopd_free(pending);
  return result;
}

uint8_t kopecmp(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* adt1,
                void* adt2, const kopefcs* callbacks, kopecmpf efunc, kopeuptc uptcomp) {
  koplds* made = nullptr;
  const koplds* use = use_lds(ctx, tds, fdo, lds, &made);
  Lists a;
  Lists b;
  build(ctx, tds, fdo, use, adt1, callbacks, &a);
  uint8_t status = a.status;
  // The second list is built only if the first succeeded; otherwise b stays empty.
  if (status == 0) {
    build(ctx, tds, fdo, use, adt2, callbacks, &b);
    status = b.status;
  }
  if (status == 0) {
    const Compare cmp = {ctx, tds, fdo, use, callbacks, efunc, uptcomp};
    // Cells are paired by position, so lists of different length give this one report and no
    // pairwise comparison.
    if (kopd_count(a.todo) != kopd_count(b.todo)) {
      cmp.report(KOPECMP_COUNT);
    } else {
      for (uint32_t i = a.todo->curlo_kopdar, j = b.todo->curlo_kopdar; i < a.todo->curhi_kopdar; ++i, ++j)
        cmp.cells(*static_cast<const kopec*>(kopd_elem(a.todo, i)), *static_cast<const kopec*>(kopd_elem(b.todo, j)));
    }
  }
  release(callbacks, &a);
  release(callbacks, &b);
  koplidst(ctx, made);
  // The builder's status, not the verdict: 0 also comes back when differences were reported
  // through efunc.
  return status;
}

void kopertv(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* object,
             void* cbctx, kopevisf cb) {
  koplds* made = nullptr;
  const koplds* use = use_lds(ctx, tds, fdo, lds, &made);
  kopdar* list = kopdarnew(ctx->stalc_kopectx, ctx->stfre_kopectx, ctx->stmemctx_kopectx, sizeof(Visit));
  if (list == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  const Visit first = {tds + KOPT_ROOT_AT, static_cast<uint8_t*>(object), 1};
  if (kopd_append(list, &first) == nullptr) koputilassert(KOPU_A_NO_MEMORY);
  const uint32_t refsize = kopfgsize(KOPM_OTS_REF, fdo);
  // The list grows while it is walked, so the upper bound must be read again on each turn.
  for (uint32_t i = list->curlo_kopdar; i < list->curhi_kopdar; ++i) {
    // Copied out, so that appending below cannot disturb the entry in use.
    const Visit v = *static_cast<const Visit*>(kopd_elem(list, i));
    const koplds* t = group_table(use, v.group);
    uint32_t k = 0;
    for (const uint8_t* p = v.group + KOPT_STARTADT_SIZE; *p != KOPT_OP_ENDADT; p = step(p)) {
      if (*p < 1 || *p > KOPT_LEAF_MAX) continue;
      ++k;
      const bool array = *p == KOPM_OTS_VARRAY || *p == KOPM_OTS_PTR;
      if (*p != KOPM_OTS_REF && !array) continue;
      // Every object of the cell: a varray or PTR of a later object holds
      // REFs as well.
      for (uint32_t j = 0; j < v.count; ++j) {
        uint8_t* slot = v.addr + j * t[0] + t[k];
        if (*p == KOPM_OTS_REF) {
          // The callback gets the address of the REF's slot, not the pointer stored in it.
          cb(cbctx, slot);
          continue;
        }
        auto* to = static_cast<uint8_t*>(pointer_at(slot));
        if (to == nullptr) continue;
        const uint8_t* elem = koptogvo(tds, p);
        // A PTR leads to one value; a varray gives its own element count.
        const uint32_t n = *p == KOPM_OTS_VARRAY ? kopevcnt(to) : 1;
        if (*elem == KOPT_OP_STARTADT) {
          // Each object once: a PTR may lead back to one already listed.
          bool seen = false;
          // Without this search a cycle would never end. If A points to B and B back to A, the
          // list stops at two entries. The match is by address alone.
          for (uint32_t q = list->curlo_kopdar; q < list->curhi_kopdar && !seen; ++q)
            seen = static_cast<const Visit*>(kopd_elem(list, q))->addr == to;
          const Visit next = {elem, to, n};
          if (!seen && kopd_append(list, &next) == nullptr) koputilassert(KOPU_A_NO_MEMORY);
        } else if (*elem == KOPM_OTS_REF) {
          // REF elements lie refsize apart and are visited at once, with no list entry: three
          // elements give to, to + refsize and to + 2 * refsize.
          for (uint32_t e = 0; e < n; ++e) cb(cbctx, to + e * refsize);
        }
      }
    }
  }
  kopd_free(list);
  koplidst(ctx, made);
}

uint8_t kopeptv(kopectx* ctx, const koptds* tds, const kopfdo* fdo, const koplds* lds, void* object,
                void* cbctx, kopevisf cb) {
  koplds* made = nullptr;
  const koplds* use = use_lds(ctx, tds, fdo, lds, &made);
  Lists l;
  build(ctx, tds, fdo, use, object, &kNullCallbacks, &l);
  // Saved now because release resets the whole structure.
  const uint8_t status = l.status;
  if (status == 0) {
    // Goes from the last entry down and leaves out the first: with bounds 0 and 4 it visits 3, 2
    // and 1.
    for (uint32_t i = l.todo->curhi_kopdar - 1; i > l.todo->curlo_kopdar; --i) {
      const kopec& c = *static_cast<const kopec*>(kopd_elem(l.todo, i));
      const uint8_t op = *c.kopecopcd;
      // The contents of these belong to layers that kNullCallbacks replaces with stubs.
      if (op == KOPM_OTS_UPT || op == KOPM_OTS_COLLECTION) continue;
      auto* at = static_cast<uint8_t*>(c.kopecbadr);
      if (op == KOPM_OTS_VARRAY) {
        // The cell points at the first element; stepping back over the prefix gives the start of
        // the varray's block.
        at -= kopevpfx(tds, c.kopecopcd, fdo);
      } else if (op == KOPM_OTS_REF) {
        // The callback gets the REF's body instead of its record, and so null when the REF has no
        // body.
        at = static_cast<korfc*>(c.kopecbadr)->korfcrfp;
      }
      cb(cbctx, at);
    }
  }
  release(&kNullCallbacks, &l);
  koplidst(ctx, made);
  return status;
}

}  // extern "C"
