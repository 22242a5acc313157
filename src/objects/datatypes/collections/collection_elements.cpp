// Element operations on one collection and its iterators: the rules of
// varrays (bounded, dense, no deletion), nested tables (indexes 0 to
// size - 1, holes allowed) and index-by tables (any index) on top of the
// paged storage, which does not know them. Every operation but the print
// of one element loads a collection known only by its REF first. Every
// step may raise, so nothing here holds an object with a destructor.
#include <string.h>

#include "objects/datatypes/collections/collections.h"

#include "objects/datatypes/datatypes.h"

namespace {

// For these two kinds siz_kolcol bounds the valid indexes. Callers skip the range checks for any
// other kind, whose indexes may be negative or far apart.
bool sized_kind(const kolcol* c) {
  const kolctyp k = c->collmd_kolcol.coltyp_kolcmd;
  return k == KOLCTVARY || k == KOLCTNTBL;
}

bool by_pointer(const kolcol* c) { return (c->collmd_kolcol.flag_kolcmd & KOLCMD_POINTER) != 0; }
bool with_indicators(const kolcol* c) { return (c->collmd_kolcol.flag_kolcmd & KOLCMD_INDICATORS) != 0; }

// Goes through memcpy, so the word at p need not be aligned, but p itself must not be null.
void* word_at(const void* p) {
  void* w = nullptr;
  memcpy(&w, p, sizeof w);
  return w;
}

// The indicator lies directly behind the elemsiz_kolcol bytes of the element in the same slot.
// Null means the collection keeps no indicators.
void* indicator_of(const kolcol* c, void* slot) {
  if (!with_indicators(c)) return nullptr;
  return static_cast<char*>(slot) + c->elemsiz_kolcol;
}

// The slot at idx made present (new or found), growing the size when idx
// is the size; 1 when the element is new.
int32_t insert_slot(kgsmp* env, int32_t idx, kolcol* c, void** slot) {
  const int32_t made = kolsins(env, idx, c->scoll_kolcol, slot);
  // With size 3, an insert at 3 makes the size 4, while filling a hole at 1 leaves it at 3. The
  // size changes only after kolsins has returned, so an insert that raises leaves it as it was.
  if (idx == c->siz_kolcol) c->siz_kolcol++;
  return made;
}

// Copies a caller's value and indicator into the element of a slot.
void assign_slot(kgsmp* env, kolcol* c, const void* value, const void* ind, void* slot) {
  void* sind = indicator_of(c, slot);
  // An object kept in its slot is handed the place behind its element bytes even when the
  // indicator flag is off, where indicator_of gives null.
  if (c->collmd_kolcol.tc_kolcmd == KOLC_TC_OBJECT && !by_pointer(c)) sind = static_cast<char*>(slot) + c->elemsiz_kolcol;
  kolcecpy(env, c, value, ind, slot, sind);
}

// Returns 0 both for an index outside a sized collection and for one the storage has no element
// at, such as a hole. The load comes first because the size is read from the loaded collection.
int32_t get_slot(kgsmp* env, kolcol* c, int32_t idx, void** slot) {
  kolcload(env, c);
  if (sized_kind(c) && (idx < 0 || idx >= c->siz_kolcol)) return 0;
  return kolsget(env, c->scoll_kolcol, idx, slot) != 0 ? 1 : 0;
}

kgsfwrffn trace_out(kgsmp* env) { return kgsfslot(env, KGSF_WRF)->kgsfvwrf; }

// A null pointer reads as 0, so an element without an indicator is printed with indicator 0.
int16_t short_at(const void* p) {
  int16_t v = 0;
  if (p != nullptr) memcpy(&v, p, sizeof v);
  return v;
}

// Gives the pointer word stored at p, not the address p itself; a null p gives 0.
unsigned long address_word(const void* p) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p != nullptr ? word_at(p) : nullptr));
}

}  // namespace

extern "C" {

// Turns a storage slot into what callers see. An element held by pointer is the address stored in
// the slot, an object held in place starts behind its header, and anything else is the slot
// itself. `ind` may be null when the caller wants no indicator, but `elem` may not.
void kolcsea(const kolcol* coll, void* slot, void** elem, void** ind) {
  const bool object = coll->collmd_kolcol.tc_kolcmd == KOLC_TC_OBJECT;
  if (by_pointer(coll)) {
    *elem = word_at(slot);
  } else if (object) {
    *elem = static_cast<char*>(slot) + KOLC_OBJECT_HEADER;
  } else {
    *elem = slot;
  }
  if (ind == nullptr) return;
  void* i = indicator_of(coll, slot);
  // An object held by pointer has its indicator held by pointer too, so the word in the
  // indicator's place is followed once more.
  if (i != nullptr && object && by_pointer(coll)) i = word_at(i);
  *ind = i;
}

// Makes no range check of its own: the storage alone decides, whatever the collection's size is.
int32_t kolcexi(kgsmp* env, kolcol* coll, int32_t idx) {
  kolcload(env, coll);
  return kolsexi(env, coll->scoll_kolcol, idx);
}

// On 0 neither *elem nor *ind is written, so callers must test the result before they use them.
int32_t kolcget(kgsmp* env, kolcol* coll, int32_t idx, void** elem, void** ind) {
  void* slot = nullptr;
  if (get_slot(env, coll, idx, &slot) == 0) return 0;
  kolcsea(coll, slot, elem, ind);
  return 1;
}

int32_t kolcoget(kgsmp* env, kolcol* coll, int32_t idx, void** elem, void** ind) {
  const uint16_t tc = coll->collmd_kolcol.tc_kolcmd;
  // A fixed-character element kept in its slot holds text, not a pointer.
  if (tc == KOLC_TC_CHAR && !by_pointer(coll)) {
    const char* text = "kolcoget: pointer-held element expected";
    kgesicu(env, env->kgefac, KOLC_I_KIND, 2, KGETXT(text, strlen(text)), KGENUM(tc));
  }
  void* slot = nullptr;
  if (get_slot(env, coll, idx, &slot) == 0) return 0;
  kolcsea(coll, slot, elem, ind);
  // These types keep a pointer in the slot, and the caller gets that pointer instead of the slot's
  // address. It is read from the slot again, not through *elem, so an element kolcsea already
  // followed is not followed twice.
  if (tc == KOLC_TC_VARCHAR || tc == KOLC_TC_RAW || tc == KOLC_TC_CHAR || tc == KOLC_TC_REF ||
      (tc >= 112 && tc <= 115)) {
    *elem = word_at(slot);
  }
  return 1;
}

// Makes the element present without giving it a value; the caller fills it through *elem and *ind.
// Returns 1 for a new element and 0 for one that was there.
int32_t kolcins(kgsmp* env, int32_t idx, kolcol* coll, void** elem, void** ind) {
  kolcload(env, coll);
  // The size itself is allowed here, as an append, but no gap beyond it: size 3 takes 0 to 3 and
  // raises for 4. The raise must not return, since nothing after it would stop the insert.
  if (sized_kind(coll) && (idx < 0 || idx > coll->siz_kolcol)) {
    kgesec2(env, env->kgefac, KOLC_E_INDEX, KGENUM(idx), KGENUM(coll->siz_kolcol));
  }
  void* slot = nullptr;
  const int32_t made = insert_slot(env, idx, coll, &slot);
  kolcsea(coll, slot, elem, ind);
  return made;
}

void kolcase(kgsmp* env, int32_t idx, const void* value, const void* ind, kolcol* coll) {
  kolcload(env, coll);
  // Unlike kolcins, an assignment cannot append to a sized collection: size 3 takes 0 to 2. A hole
  // within that range is filled by insert_slot, and an index-by table gets a new element at any
  // index.
  if (sized_kind(coll) && (idx < 0 || idx >= coll->siz_kolcol)) {
    // The error names the highest valid index, and 0 instead of -1 when the collection is empty.
    const int32_t highest = coll->siz_kolcol > 0 ? coll->siz_kolcol - 1 : 0;
    kgesec2(env, env->kgefac, KOLC_E_INDEX, KGENUM(idx), KGENUM(highest));
  }
  void* slot = nullptr;
  insert_slot(env, idx, coll, &slot);
  assign_slot(env, coll, value, ind, slot);
}

void kolcapp(kgsmp* env, const void* value, const void* ind, kolcol* coll) {
  kolcload(env, coll);
  void* slot = nullptr;
  // The index equal to the size must be unused. If the storage already has an element there, size
  // and storage disagree, and the internal error reports the element count of both trees.
  if (insert_slot(env, coll->siz_kolcol, coll, &slot) == 0) {
    const char* text = "kolcapp: collection corrupted";
    const int32_t present = coll->scoll_kolcol->pos_kolsdes.cur_kolstre + coll->scoll_kolcol->neg_kolsdes.cur_kolstre;
    kgesicu(env, env->kgefac, KOLS_I_TREE, 2, KGETXT(text, strlen(text)), KGENUM(present));
  }
  assign_slot(env, coll, value, ind, slot);
}

void kolcdel(kgsmp* env, int32_t idx, kolcol* coll) {
  kolcload(env, coll);
  if (coll->collmd_kolcol.coltyp_kolcmd == KOLCTVARY) kgesec0(env, env->kgefac, KOLC_E_VARRAYDEL);
  // The size is not lowered, so deleting element 1 of a nested table of size 3 leaves a hole and
  // the size stays 3.
  kolsdel(env, idx, coll->scoll_kolcol);
}

void kolctrm(kgsmp* env, int32_t count, kolcol* coll) {
  if (coll == nullptr || count == 0) return;
  kolcload(env, coll);
  // An index-by table has no end to trim from, so any count other than 0 empties it. Trimming a
  // sized collection by its whole size takes the same path.
  if (!sized_kind(coll) || count == coll->siz_kolcol) {
    kolstal(env, coll->scoll_kolcol);
    coll->siz_kolcol = 0;
    return;
  }
  if (count < 0 || count > coll->siz_kolcol) {
    kgesec2(env, env->kgefac, KOLC_E_TRIM, KGENUM(count), KGENUM(coll->siz_kolcol));
  }
  // The range is inclusive and counts index positions, holes among them: size 5 trimmed by 2 drops
  // indexes 3 and 4 and leaves size 3.
  kolstrm(env, coll->scoll_kolcol, static_cast<uint32_t>(coll->siz_kolcol - count),
          static_cast<uint32_t>(coll->siz_kolcol - 1));
  coll->siz_kolcol -= count;
}

int32_t kolcfst(kgsmp* env, kolcol* coll, int32_t* idx) {
  kolcload(env, coll);
  return kolsfst(coll->scoll_kolcol, idx);
}

int32_t kolclst(kgsmp* env, kolcol* coll, int32_t* idx) {
  kolcload(env, coll);
  return kolslst(coll->scoll_kolcol, idx);
}

int32_t kolcnxt(kgsmp* env, int32_t idx, kolcol* coll, int32_t* out) {
  kolcload(env, coll);
  // The page found along the way is dropped; a caller walks on by passing the returned index back
  // in.
  kolslpg* pg = nullptr;
  return kolsnxt(env, idx, coll->scoll_kolcol, out, &pg);
}

int32_t kolcprv(kgsmp* env, int32_t idx, kolcol* coll, int32_t* out) {
  kolcload(env, coll);
  kolslpg* pg = nullptr;
  return kolsprv(env, idx, coll->scoll_kolcol, out, &pg);
}

void kolcprt(kgsmp* env, kolcol* coll, int32_t from, int32_t to) {
  const kgsfwrffn out = trace_out(env);
  kolcload(env, coll);
  if (kolcsiz(env, coll) == 0) {
    out(env, "*** Collection is empty ***\n");
    return;
  }
  int32_t first = -1;
  int32_t last = -1;
  // Deletions keep the size, so a nested table can have size 3 and no element left; the searches
  // for the first and last element catch that.
  if (kolcfst(env, coll, &first) == 0) {
    out(env, "*** Collection is empty *** first = %d\n", first);
    return;
  }
  if (kolclst(env, coll, &last) == 0) {
    out(env, "*** Collection is empty *** last = %d\n", last);
    return;
  }
  // -1 stands for the first or last element present, so it cannot name index -1 of an index-by
  // table here.
  if (from == -1) from = first;
  if (to == -1) to = last;
  // The counter is 64 bits wide so that the loop ends when `to` is the largest 32-bit index. Each
  // index in the range is looked up, and absent ones are skipped.
  for (int64_t i = from; i <= to; ++i) {
    void* elem = nullptr;
    void* ind = nullptr;
    if (kolcget(env, coll, static_cast<int32_t>(i), &elem, &ind) == 0) continue;
    out(env, "elem[%d] ::  ", static_cast<int>(i));
    kolceprt(env, coll, elem, ind);
  }
}

// Expects `elem` as kolcget gives it, not as kolcoget does: the string case reads the pointer out
// of `elem` itself.
void kolceprt(kgsmp* env, kolcol* coll, const void* elem, const void* ind) {
  const kgsfwrffn out = trace_out(env);
  const uint16_t tc = coll->collmd_kolcol.tc_kolcmd;
  const int16_t i = short_at(ind);
  // Pointers are printed whole: on this machine they are wider than the
  // 32 bits of "%#x".
  switch (tc) {
    case 2:
    case 4:
    case 7:
      out(env, "Number tc = %d\n", static_cast<int>(tc));
      return;
    case 12:
      out(env, "Date tc = %d\n", 12);
      return;
    case KOLC_TC_VARCHAR: {
      // The length limits the output, so the string needs no terminating zero; a null string
      // prints as empty.
      const auto* s = static_cast<const kolvstr*>(word_at(elem));
      out(env, "String = %.*s, elemind = %d\n", s != nullptr ? static_cast<int>(s->len_kolvstr) : 0,
          s != nullptr ? s->data_kolvstr : "", static_cast<int>(i));
      return;
    }
    case KOLC_TC_CHAR: {
      // Printed up to its terminating zero, which must be there. The indicator is widened with its
      // sign before it is shown in hexadecimal, so -1 appears as 0xffffffff.
      const char* text = static_cast<const char*>(elem);
      out(env, "tc = %d elem = %s elemind = %#x\n", 96, text != nullptr ? text : "", static_cast<unsigned>(i));
      return;
    }
    case KOLC_TC_OBJECT:
      out(env, "tc = %d elem = %#lx elemind = %#lx\n", 108, address_word(elem), address_word(ind));
      return;
    case KOLC_TC_RAW:
    case KOLC_TC_MLSLABEL:
    case KOLC_TC_REF:
    case 112:
    case 113:
    case 114:
    case 115:
      out(env, "tc = %d elem = %#lx elemind = %d\n", static_cast<int>(tc), address_word(elem), static_cast<int>(i));
      return;
    case 27:
      out(env, "sb1 = %d elemind = %d\n", static_cast<int>(*static_cast<const int8_t*>(elem)), static_cast<int>(i));
      return;
    case 28:
      out(env, "sb2 = %d elemind = %d\n", static_cast<int>(short_at(elem)), static_cast<int>(i));
      return;
    case 29: {
      int32_t v = 0;
      memcpy(&v, elem, sizeof v);
      out(env, "sb4  = %d elemind = %d\n", static_cast<int>(v), static_cast<int>(i));
      return;
    }
    case 23:
    case 245:
      out(env, "ub1  = %d elemind = %d\n", static_cast<int>(*static_cast<const uint8_t*>(elem)), static_cast<int>(i));
      return;
    case 25: {
      uint16_t v = 0;
      memcpy(&v, elem, sizeof v);
      out(env, "ub2  = %d elemind = %d\n", static_cast<int>(v), static_cast<int>(i));
      return;
    }
    case 26: {
      uint32_t v = 0;
      memcpy(&v, elem, sizeof v);
      out(env, "ub4  = %d elemind = %d\n", static_cast<int>(v), static_cast<int>(i));
      return;
    }
    case 21: {
      float v = 0;
      memcpy(&v, elem, sizeof v);
      out(env, "float  = %f elemind = %d\n", static_cast<double>(v), static_cast<int>(i));
      return;
    }
    case 22: {
      double v = 0;
      memcpy(&v, elem, sizeof v);
      out(env, "double  = %.2f elemind = %d\n", v, static_cast<int>(i));
      return;
    }
    default:
      // An unknown type code raises, which also ends a kolcprt that is under way.
      kgesec1(env, env->kgefac, KOLC_E_TYPE, KGENUM(tc));
  }
}

// The iterator keeps only a pointer to the collection, which must outlive it. Mode 1 prepares the
// collection to be filled anew.
void kolciit(kgsmp* env, kolcol* coll, kolcitr* itr, int32_t mode, int32_t indexed) {
  memset(itr, 0, sizeof *itr);
  itr->coll_kolcitr = coll;
  itr->flg_kolcitr = KOLCITR_START;
  if (mode == 1) itr->flg_kolcitr |= KOLCITR_FILL;
  if (indexed != 0) itr->flg_kolcitr |= KOLCITR_INDEXED;
  kolcload(env, coll);
  if (mode != 1) return;
  if (sized_kind(coll)) {
    // The old size is kept in the iterator because the collection's own is set to 0 below. The
    // storage of a sized collection is not emptied here, while that of an index-by table is.
    itr->siz_kolcitr = coll->siz_kolcol;
  } else {
    kolstal(env, coll->scoll_kolcol);
  }
  coll->siz_kolcol = 0;
}

// Between two calls on an iterator its collection may change: elements
// deleted, pages freed by a trim or an emptying and their memory reused.
// So the iterator keeps its position by index and looks the element and
// its page up again in the storage at every call, never through the page
// it remembered; an element deleted at the position is no current element.
int32_t kolcicur(kgsmp* env, kolcitr* itr, void** elem, void** ind) {
  kolcol* c = itr->coll_kolcitr;
  void* slot = nullptr;
  // Before the first element is delivered the position holds no index to look up, so the storage's
  // own iterator call decides. Here and in the two moves below, 0 means success, the reverse of
  // kolcget.
  if ((itr->flg_kolcitr & KOLCITR_START) != 0) {
    if (kolsicur(env, c->scoll_kolcol, &itr->pos_kolcitr, 1, &slot) == 0) return 1;
  } else if (kolsget(env, c->scoll_kolcol, itr->pos_kolcitr.idx_kolspos, &slot) == 0) {
    return 1;
  }
  kolcsea(c, slot, elem, ind);
  return 0;
}

int32_t kolcinxt(kgsmp* env, kolcitr* itr, void** elem, void** ind) {
  // The call that runs off the end returns 1, and each further one returns 2 while the flag
  // stands.
  if ((itr->flg_kolcitr & KOLCITR_END) != 0) return 2;
  kolcol* c = itr->coll_kolcitr;
  void* slot = nullptr;
  int32_t idx = 0;
  // The move is tried on a copy, so a failed one leaves the iterator's position alone. After 0, 1,
  // 2 and the end, the position is still 2, and kolciprv then delivers 1.
  kolspos next = itr->pos_kolcitr;
  next.page_kolspos = nullptr;
  if (kolsinxt(env, c->scoll_kolcol, &next, (itr->flg_kolcitr & KOLCITR_START) != 0 ? 1 : 0, &slot, &idx) == 0) {
    // The position stays on the last element delivered.
    itr->flg_kolcitr |= KOLCITR_END;
    return 1;
  }
  itr->pos_kolcitr = next;
  itr->flg_kolcitr = static_cast<uint8_t>(itr->flg_kolcitr & ~KOLCITR_START);
  kolcsea(c, slot, elem, ind);
  return 0;
}

int32_t kolciprv(kgsmp* env, kolcitr* itr, void** elem, void** ind) {
  if ((itr->flg_kolcitr & KOLCITR_START) != 0) return 1;
  kolcol* c = itr->coll_kolcitr;
  kolsdes* d = c->scoll_kolcol;
  if (d->pos_kolsdes.cur_kolstre == 0 && d->neg_kolsdes.cur_kolstre == 0) {
    // Running off the front sets the start flag, so another kolciprv returns 1 at once.
    itr->flg_kolcitr |= KOLCITR_START;
    return 1;
  }
  int32_t idx = 0;
  kolslpg* pg = nullptr;
  if (kolsprv(env, itr->pos_kolcitr.idx_kolspos, d, &idx, &pg) == 0) {
    itr->flg_kolcitr |= KOLCITR_START;
    return 1;
  }
  itr->pos_kolcitr.idx_kolspos = idx;
  // This page was found in this very call, so the slot lookup below may use it.
  itr->pos_kolcitr.page_kolspos = pg;
  // Stepping back from the end makes kolcinxt deliver again.
  itr->flg_kolcitr = static_cast<uint8_t>(itr->flg_kolcitr & ~KOLCITR_END);
  kolcsea(c, kolspslot(d, &itr->pos_kolcitr), elem, ind);
  return 0;
}

}  // extern "C"
