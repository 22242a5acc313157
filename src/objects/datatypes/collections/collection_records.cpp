// The collection record: the slot layout its metadata gives, the element
// callbacks of its storage, construction, loading by REF on first use,
// assignment, sizes and freeing, and the copy of one element value into a
// slot. Every step may raise through the kernel error area, so nothing
// here holds an object with a destructor.
#include <string.h>

#include "objects/datatypes/collections/collections.h"

#include "objects/cache/object_cache.h"
#include "objects/datamgr/local_format.h"
#include "objects/datatypes/datatypes.h"
#include "objects/instances/instances_by_type.h"
#include "objects/instances/object_instances.h"

namespace {

// What a slot's value part holds, by element type code.
struct ElementKind {
  uint16_t tc;
  uint16_t natural;    // natural size; 0 for a pointer to the value
};

// The natural sizes here are the widths that kolcecpy copies for the same codes, so the two must
// change together. Codes 96 and 108 have no entry because kolcismd sizes them before it looks
// here.
const ElementKind kKinds[] = {
    {2, 22},  {4, 22}, {7, 22},          // database numbers
    {12, 8},                             // date record
    {21, 4},  {22, 8},                   // floats
    {23, 1},  {27, 1}, {245, 1},         // 1-byte integers
    {25, 2},  {28, 2},                   // 2-byte integers
    {26, 4},  {29, 4},                   // 4-byte integers
    {9, 0},   {95, 0}, {105, 0}, {110, 0},  // string, raw, label, REF
    {112, 0}, {113, 0}, {114, 0}, {115, 0},  // LOB and file locators
};

static_assert(sizeof(ldxg) <= 8, "a date record fits its 8-byte value part");

// Element type code by pickler type code; 0 where the pickler type is
// refused.
uint16_t element_code(uint32_t pickler_type) {
  // The mapping is not one to one: the general LOB and the CLOB both give 112, so the pickler type
  // cannot be recovered from the element code.
  switch (pickler_type) {
    case KOPM_OTS_NUMBER: return 2;
    case KOPM_OTS_FLOAT: return 4;
    case KOPM_OTS_DECIMAL: return 7;
    case KOPM_OTS_DATE: return 12;
    case 21: return 21;                  // single
    case KOPM_OTS_DOUBLE: return 22;
    case KOPM_OTS_UINT8: return 23;
    case KOPM_OTS_SINT8: return 27;
    case 18: return 245;                 // octet
    case KOPM_OTS_UINT16: return 25;
    case KOPM_OTS_SINT16: return 28;
    case KOPM_OTS_UINT32: return 26;
    case KOPM_OTS_SINT32: return 29;
    case KOPM_OTS_SQL_VARCHAR2: return 9;
    case KOPM_OTS_RAW: return 95;
    case KOPM_OTS_SQL_CHAR: return 96;
    case 16: return 105;                 // label
    case KOPM_OTS_UPT: return 108;
    case KOPM_OTS_REF: return 110;
    case KOPM_OTS_LOB: return 112;
    case KOPM_OTS_CLOB: return 112;
    case KOPM_OTS_BLOB: return 113;
    case KOPM_OTS_BFILE: return 114;
    default: return 0;
  }
}

[[noreturn]] void bad_type(kgsmp* env, uint32_t tc) { kgesec1(env, env->kgefac, KOLC_E_TYPE, KGENUM(tc)); }

kolcol* coll_of(void* p) { return static_cast<kolcol*>(p); }

// The word is read through memcpy, so the address needs neither the type nor the alignment of a
// pointer.
void* word_at(const void* p) {
  void* w = nullptr;
  memcpy(&w, p, sizeof w);
  return w;
}

void set_word(void* p, const void* w) { memcpy(p, &w, sizeof w); }

// Works for any non-zero a, not just powers of two: round_up(22, 4) is 25 / 4 * 4 = 24.
size_t round_up(size_t n, size_t a) { return (n + a - 1) / a * a; }

// The descriptors share a union with maxelmsiz_kolcmd, so the result has meaning only when the
// element type code is KOLC_TC_OBJECT.
kolcamd* object_md(kolcol* c) { return &c->collmd_kolcol.elmmd_kolcmd.adtmd_kolcmd; }

// The pointer flag is worked out by kolcismd from the element size; whatever the given metadata
// said about it is dropped there.
bool by_pointer(const kolcol* c) { return (c->collmd_kolcol.flag_kolcmd & KOLCMD_POINTER) != 0; }
bool with_indicators(const kolcol* c) { return (c->collmd_kolcol.flag_kolcmd & KOLCMD_INDICATORS) != 0; }

// A new object instance held by pointer, with its null structure.
void* new_object(kgsmp* env, kolcol* c, void** nulls) {
  kolcamd* a = object_md(c);
  return koionew(env, c->collmd_kolcol.con_kolcmd, kodpgof(env), nullptr, a->dtds_kolcamd, a->itds_kolcamd,
                 a->dlds_kolcamd, a->ilds_kolcamd, 0, nullptr, c->collmd_kolcol.duration_kolcmd, KOHD_NULL,
                 "kolccst obj", 1, nullptr, nulls, 0);
}

void free_copy(kgsmp* env, void** p, const char* comment) {
  if (*p != nullptr) kohfrm(env, *p, comment, nullptr, nullptr);
  *p = nullptr;
}

// The storage's callbacks reach the collection through their contexts;
// a record copied over another (a load by REF) takes its storage along
// and becomes their context.
void adopt_storage(kolcol* c) {
  // Without this step kolcalm would read the duration, and the element callbacks the metadata,
  // from the record that kolcload is about to empty and free. A record without storage has no
  // contexts to move.
  if (c->scoll_kolcol == nullptr) return;
  c->scoll_kolcol->scollmd_kolsdes.umd_kolsmd.memctx_kolsumd = c;
  c->scoll_kolcol->scollmd_kolsdes.umd_kolsmd.ctx_kolsumd = c;
}

// A collection of objects needs both descriptors, each of some length:
// 19702 with both lengths otherwise.
void check_object_tds(kgsmp* env, const kolcmd* md) {
  // A null descriptor counts as length 0, so a missing descriptor and an empty one raise the same
  // error.
  if (md->tc_kolcmd != KOLC_TC_OBJECT) return;
  const kolcamd* a = &md->elmmd_kolcmd.adtmd_kolcmd;
  const uint32_t dl = a->dtds_kolcamd != nullptr ? koptlen(a->dtds_kolcamd) : 0;
  const uint32_t il = a->itds_kolcamd != nullptr ? koptlen(a->itds_kolcamd) : 0;
  if (dl == 0 || il == 0) kgesicu(env, env->kgefac, KOLC_I_NOTDS, 3, KGETXT("kolcalc", 7), KGENUM(dl), KGENUM(il));
}

}  // namespace

extern "C" {

uint16_t kolcp2o(kgsmp* env, uint32_t pickler_type) {
  // A refused type raises with the pickler code as its argument, so a caller never receives 0.
  const uint16_t tc = element_code(pickler_type);
  if (tc == 0) bad_type(env, pickler_type);
  return tc;
}

// Works out the slot layout and fills the storage's callback record. It returns the size of the
// value part, which is also the offset of the indicator part, and writes the pointer flag into the
// collection's own metadata. For an object element the layouts must already be built, since their
// sizes are read here.
uint16_t kolcismd(kgsmp* env, kolcol* coll, kolsumd* umd, uint8_t* indsiz) {
  kolcmd* md = &coll->collmd_kolcol;
  // Metadata copied from another collection may carry the flag already; it is cleared and set
  // again below only when the size asks for it.
  md->flag_kolcmd = static_cast<uint8_t>(md->flag_kolcmd & ~KOLCMD_POINTER);
  size_t ind = (md->flag_kolcmd & KOLCMD_INDICATORS) != 0 ? sizeof(int16_t) : 0;
  memset(umd, 0, sizeof *umd);
  // Here -1 means no bound: kolstins then accepts any key, while for a varray it refuses keys from
  // max_kolcmd upwards.
  umd->max_kolsumd = md->coltyp_kolcmd == KOLCTVARY ? md->max_kolcmd : -1;
  umd->flag_kolsumd = KOLSUMD_FLAGS;
  umd->memctx_kolsumd = coll;
  umd->ctx_kolsumd = coll;
  umd->alloc_kolsumd = kolcalm;
  umd->free_kolsumd = kolcfrm;
  size_t size = 0;
  // Slots that hold pointers (or an inline object's header) are sized and
  // aligned to 8 here, so that every pointer in them is aligned.
  bool pointers = false;
  const uint16_t tc = md->tc_kolcmd;
  if (tc == KOLC_TC_OBJECT) {
    umd->construct_kolsumd = kolccst;
    umd->destruct_kolsumd = kolcdst;
    umd->copy_kolsumd = kolccpe;
    const size_t native = kopesiz(md->elmmd_kolcmd.adtmd_kolcmd.dlds_kolcamd);
    pointers = true;
    // A large object takes a slot of two pointers, 8 bytes for the instance and 8 for its null
    // structure, 16 in all. The second is reserved even when the collection carries no indicators.
    if (native > KOLC_OBJECT_INLINE) {
      md->flag_kolcmd |= KOLCMD_POINTER;
      size = sizeof(void*);
      ind = sizeof(void*);
    } else {
      size = KOLC_OBJECT_HEADER + native;
      // An inline object keeps its whole null structure in the indicator part, so the size comes
      // from the layout of the null descriptor and not from the 2-byte indicator.
      ind = kopesiz(md->elmmd_kolcmd.adtmd_kolcmd.ilds_kolcamd) & 0xFF;
    }
  } else if (tc == KOLC_TC_CHAR) {
    // A declared length of 50 stays in the slot and takes round_up(50, 4) = 52 bytes; a length of
    // 51 turns the value into an 8-byte pointer.
    if (md->elmmd_kolcmd.maxelmsiz_kolcmd > KOLC_CHAR_INLINE) {
      md->flag_kolcmd |= KOLCMD_POINTER;
      umd->construct_kolsumd = kolccst;
      umd->destruct_kolsumd = kolcdst;
      umd->copy_kolsumd = kolccpe;
      size = sizeof(void*);
      pointers = true;
    } else {
      size = md->elmmd_kolcmd.maxelmsiz_kolcmd;
    }
  } else {
    const ElementKind* kind = nullptr;
    for (const ElementKind& k : kKinds) {
      if (k.tc == tc) kind = &k;
    }
    // bad_type does not return, so kind is not null below.
    if (kind == nullptr) bad_type(env, tc);
    // No constructor is set for these types: a new slot is zero-filled by the storage, and
    // kolcecpy creates the value when it finds a null pointer there. Freeing and copying do need
    // callbacks, because the slot owns what it points to.
    if (kind->natural == 0) {
      umd->destruct_kolsumd = kolcdst;
      umd->copy_kolsumd = kolccpe;
      size = sizeof(void*);
      pointers = true;
    } else {
      // Values kept whole in the slot get no callbacks at all, so the storage copies them as plain
      // bytes, indicator included.
      size = kind->natural;
    }
  }
  // An inline object's header is aligned as the object heap aligns it.
  const bool inline_object = tc == KOLC_TC_OBJECT && (md->flag_kolcmd & KOLCMD_POINTER) == 0;
  const size_t align = inline_object ? alignof(kohoh) : pointers ? 8 : 4;
  const size_t value = round_up(size, align);
  // The indicator is added after the value part was rounded, and the sum is rounded again. A
  // number with an indicator has 22 rounded to 24, then 2 + 24 = 26 rounded to 28; a string
  // pointer has 8, then 10 rounded to 16.
  umd->elemsiz_kolsumd = static_cast<uint16_t>(round_up(ind + value, align));
  *indsiz = static_cast<uint8_t>(ind);
  return static_cast<uint16_t>(value);
}

kolcol* kolcalc(kgsmp* env, const kolcmd* md) {
  // The descriptors are checked before anything is allocated, so a refusal
  // leaves nothing behind.
  check_object_tds(env, md);
  auto* c = static_cast<kolcol*>(kohalc(env, sizeof(kolcol), md->duration_kolcmd, 0, "kolcalc kolcol", nullptr,
                                        nullptr));
  // kolcinit does not set the REF, the snapshot or the logical size, so it relies on the record
  // being zeroed first.
  memset(c, 0, sizeof *c);
  kolcinit(env, c, md);
  return c;
}

void kolcinit(kgsmp* env, kolcol* c, const kolcmd* md) {
  // Checked again for callers that come here directly with a record of their own.
  check_object_tds(env, md);
  const uint16_t dur = md->duration_kolcmd;
  c->collmd_kolcol = *md;
  // Fixed-character elements are kept as strings: the slot holds a pointer to a kolvstr, and
  // kolcecpy then expects its source value to be a kolvstr as well.
  if (c->collmd_kolcol.tc_kolcmd == KOLC_TC_CHAR) c->collmd_kolcol.tc_kolcmd = KOLC_TC_VARCHAR;
  if (c->collmd_kolcol.tc_kolcmd == KOLC_TC_OBJECT) {
    kolcamd* a = object_md(c);
    // Both lengths are read from the caller's descriptors, which the copied metadata still points
    // at until the copies replace them below.
    const uint32_t dl = koptlen(a->dtds_kolcamd);
    const uint32_t il = koptlen(a->itds_kolcamd);
    const kopfdo* fdo = kodpgof(env);
    auto* dt = static_cast<koptds*>(kohalc(env, dl, dur, 0, "kolcalc datatds", nullptr, nullptr));
    memcpy(dt, a->dtds_kolcamd, dl);
    a->dtds_kolcamd = dt;
    auto* it = static_cast<koptds*>(kohalc(env, il, dur, 0, "kolcalc nulltds", nullptr, nullptr));
    memcpy(it, a->itds_kolcamd, il);
    a->itds_kolcamd = it;
    // The layouts are built anew from the copied descriptors in the native format; the layout
    // pointers in the caller's metadata are overwritten unread. They must exist before kolcismd
    // runs, which sizes the slot from them.
    a->dlds_kolcamd = static_cast<koplds*>(kohalc(env, koplsize(dt), dur, 0, "kolcalc datalds", nullptr, nullptr));
    kopldsinit(dt, fdo, a->dlds_kolcamd);
    a->ilds_kolcamd = static_cast<koplds*>(kohalc(env, koplsize(it), dur, 0, "kolcalc indlds", nullptr, nullptr));
    kopldsinit(it, fdo, a->ilds_kolcamd);
  }
  kolsumd umd;
  uint8_t ind = 0;
  // The slot sizes are stored in the record before any element exists, since the element callbacks
  // find the indicator part through elemsiz_kolcol.
  c->elemsiz_kolcol = kolcismd(env, c, &umd, &ind);
  c->indsiz_kolcol = ind;
  c->imgflg_kolcol |= KOLCOL_IMG_CLIENT;
  // The storage copies the callback record, so the local one may go out of scope; what it keeps is
  // the address of this record as the callbacks' context.
  c->scoll_kolcol = kolsalc(env, &umd);
}

void kolcfre(kgsmp* env, kolcol** coll) {
  if (coll == nullptr || *coll == nullptr) return;
  kolcol* c = *coll;
  // The storage goes first: destroying its elements reads the type code and the descriptors that
  // are freed below, through the collection as context.
  kolsfre(env, &c->scoll_kolcol);
  if (c->collmd_kolcol.tc_kolcmd == KOLC_TC_OBJECT) {
    kolcamd* a = object_md(c);
    free_copy(env, reinterpret_cast<void**>(&a->dtds_kolcamd), "kolcalc datatds");
    free_copy(env, reinterpret_cast<void**>(&a->itds_kolcamd), "kolcalc nulltds");
    free_copy(env, reinterpret_cast<void**>(&a->dlds_kolcamd), "kolcalc datalds");
    free_copy(env, reinterpret_cast<void**>(&a->ilds_kolcamd), "kolcalc indlds");
  }
  *coll = nullptr;
  kohfrm(env, c, "kolcalc kolcol", nullptr, nullptr);
}

void kolcload(kgsmp* env, kolcol* coll) {
  // Every operation that needs the storage can call this without a test of its own, since a loaded
  // collection returns at once.
  if (coll->scoll_kolcol != nullptr) return;
  if (coll->pref_kolcol == nullptr) kgesicu(env, env->kgefac, KOLC_I_NOSTORE, 0);
  korfc r = {};
  r.korfccon = coll->collmd_kolcol.con_kolcmd;
  r.korfcrfp = coll->pref_kolcol;
  // Kept aside because the copy below overwrites coll->snap_kolcol, while the cache lookup
  // afterwards still needs the snapshot that the pin used. The REF body survives in r for the same
  // reason.
  const uint8_t* snap = coll->snap_kolcol;
  void* pinned = kocgpn(env, &r, nullptr, coll->snap_kolcol, KOC_PIN_ANY, 2, coll->collmd_kolcol.duration_kolcmd,
                        KOHD_NULL, KOC_LOCK_NONE, KOCGPN_NOPIN);
  if (pinned == nullptr) kgesicu(env, env->kgefac, KOLC_I_NOPIN, 0);
  // The whole record is replaced, metadata, slot sizes and logical size included, so nothing read
  // from coll before this point may be reused.
  memcpy(coll, pinned, sizeof *coll);
  adopt_storage(coll);
  // What the copy took over (storage, type copies, REF, snapshot) now
  // belongs to this record: the pinned copy is emptied before it is freed.
  memset(pinned, 0, sizeof *coll);
  // The cache still holds the pinned copy: it is freed through its
  // descriptor, so the cache forgets it instead of freeing it a second time
  // when the connection or the environment ends.
  kocds* d = kocdsgt(env, &r, snap, 0, 1, 1, 1, KOC_COPY_ORDINARY);
  // The descriptor is freed only when it still leads to this very copy; a missing descriptor or
  // one with another object leaves the memory to be freed directly.
  if (d != nullptr && d->kocdsobj == pinned) {
    kocdsfr(env, d, 1);
  } else {
    kohfri(env, pinned, 0, "kolcload", nullptr, nullptr);
  }
}

void kolcasg(kgsmp* env, kolcol* src, kolcol* tgt) {
  const kolcmd* s = &src->collmd_kolcol;
  const kolcmd* t = &tgt->collmd_kolcol;
  const auto number = [](uint16_t tc) { return tc == 2 || tc == 4 || tc == 7; };
  // The bound, the kind and the flags must be equal, so a varray of at most 10 cannot be assigned
  // to one of at most 20. The three number codes may be mixed, as they share one 22-byte form.
  if (s->max_kolcmd != t->max_kolcmd || s->coltyp_kolcmd != t->coltyp_kolcmd || s->flag_kolcmd != t->flag_kolcmd ||
      !(s->tc_kolcmd == t->tc_kolcmd || (number(s->tc_kolcmd) && number(t->tc_kolcmd)))) {
    kgesec0(env, env->kgefac, KOLC_E_MISMATCH);
  }
  kolcload(env, src);
  // A target known only by its REF is loaded too: its storage is written.
  kolcload(env, tgt);
  // kolstasg frees the target tree before it copies, so assigning a collection to itself would
  // destroy the source.
  if (src == tgt) return;
  kolsasg(env, src->scoll_kolcol, tgt->scoll_kolcol);
  tgt->siz_kolcol = src->siz_kolcol;
}

void kolccpy(kgsmp* env, int32_t first, int32_t last, int32_t start, kolcol* src, kolcol* tgt) {
  kolcload(env, src);
  kolcload(env, tgt);
  // kolsxcpy returns the number of elements it created, not the number it wrote. Copying three
  // elements over two present ones and one absent one adds 1 to the logical size.
  tgt->siz_kolcol += kolsxcpy(env, first, last, start, src->scoll_kolcol, tgt->scoll_kolcol);
}

int32_t kolcsiz(kgsmp* env, kolcol* coll) {
  kolcload(env, coll);
  // Counts the elements present in both trees, which is a different figure from the logical size
  // that kolctsz returns.
  return coll->scoll_kolcol->pos_kolsdes.cur_kolstre + coll->scoll_kolcol->neg_kolsdes.cur_kolstre;
}

uint32_t kolcpsiz(void* cbctx, const void* coll) {
  // The callback vector hands the collection as a constant value; counting
  // loads it first when it is known only by its REF.
  return static_cast<uint32_t>(kolcsiz(static_cast<kgsmp*>(word_at(cbctx)), static_cast<kolcol*>(const_cast<void*>(coll))));
}

int32_t kolctsz(kgsmp* env, kolcol* coll) {
  // The logical size of a record known by REF comes with the load, so it is read only afterwards.
  kolcload(env, coll);
  return coll->siz_kolcol;
}

void kolcfsec(kgsmp* env, kolcol* coll) {
  if (coll == nullptr) return;
  const kolctyp k = coll->collmd_kolcol.coltyp_kolcmd;
  // Nested tables and varrays keep their elements; any other kind loses its pages but keeps the
  // storage descriptor, so it can be filled again. Nothing is loaded here, and kolstal accepts a
  // null storage.
  if (k == KOLCTNTBL || k == KOLCTVARY) return;
  kolstal(env, coll->scoll_kolcol);
  coll->siz_kolcol = 0;
}

void* kolcalm(kgsmp* env, void* memctx, size_t size) {
  // The duration is read from the collection at each allocation, so memctx must point at a live
  // record.
  return kohalc(env, size, coll_of(memctx)->collmd_kolcol.duration_kolcmd, 0, "kolcalm coll", nullptr, nullptr);
}

void kolcfrm(kgsmp* env, void*, void* mem) { kohfrm(env, mem, "kolcalm coll", nullptr, nullptr); }

// Builds an empty element in a slot for the types kolcismd gives a constructor: objects and long
// fixed-character values.
void kolccst(kgsmp* env, void* collp, void* slot) {
  kolcol* c = coll_of(collp);
  const kolcmd* md = &c->collmd_kolcol;
  if (md->tc_kolcmd == KOLC_TC_OBJECT && by_pointer(c)) {
    void* nulls = nullptr;
    void* inst = new_object(env, c, &nulls);
    set_word(slot, inst);
    if (with_indicators(c)) set_word(static_cast<char*>(slot) + c->elemsiz_kolcol, nulls);
    return;
  }
  if (md->tc_kolcmd == KOLC_TC_OBJECT) {
    memset(slot, 0, size_t{c->elemsiz_kolcol} + c->indsiz_kolcol);
    auto* hdr = static_cast<kohoh*>(slot);
    // The header lies inside the slot, so its null structure pointer is aimed at the indicator
    // part of that same slot. It has to be set again whenever the contents move to another slot.
    hdr->kohohnul = static_cast<char*>(slot) + c->elemsiz_kolcol;
    void* inst = static_cast<char*>(slot) + KOLC_OBJECT_HEADER;
    const kolcamd* a = &md->elmmd_kolcmd.adtmd_kolcmd;
    // The instance gets the room after its header in the value part.
    koiocon(env, KOLC_TC_OBJECT, md->con_kolcmd, md->duration_kolcmd, a->dtds_kolcamd, kodpgof(env), a->dlds_kolcamd,
            c->elemsiz_kolcol - KOLC_OBJECT_HEADER, &inst, "kolccst obj", 1, nullptr, nullptr, nullptr);
    return;
  }
  if (md->tc_kolcmd == KOLC_TC_CHAR) {
    set_word(slot, kohalc(env, md->elmmd_kolcmd.maxelmsiz_kolcmd, md->duration_kolcmd, 1, "kolccst fchar", nullptr,
                          nullptr));
    return;
  }
  const char* text = "kolccst: named type typecode expected";
  kgesicu(env, env->kgefac, KOLC_I_KIND, 2, KGETXT(text, strlen(text)), KGENUM(md->tc_kolcmd));
}

void kolcdst(kgsmp* env, void* collp, void* slot) {
  kolcol* c = coll_of(collp);
  const kolcmd* md = &c->collmd_kolcol;
  const uint16_t tc = md->tc_kolcmd;
  void* value = word_at(slot);
  // For an inline object the first word is part of its header and no pointer to a value, so the
  // null test leaves objects out. For the other types a null pointer means that no value was ever
  // stored.
  if (tc != KOLC_TC_OBJECT && value == nullptr) return;
  switch (tc) {
    case KOLC_TC_VARCHAR:
      kohfrm(env, value, "kol vstring", nullptr, nullptr);
      break;
    case KOLC_TC_RAW:
      kohfrm(env, value, "kol raw", nullptr, nullptr);
      break;
    case KOLC_TC_CHAR:
      kohfrm(env, value, "kolccst fchar", nullptr, nullptr);
      break;
    case KOLC_TC_REF: {
      auto* r = static_cast<korfc*>(value);
      // The REF body is a separate block and must go before the record that points at it.
      if (r->korfcrfp != nullptr) kohfrm(env, r->korfcrfp, "kolrcpy ref", nullptr, nullptr);
      r->korfcrfp = nullptr;
      kohfrm(env, r, "kolrcpy ref", nullptr, nullptr);
      break;
    }
    case 112:
    case 113:
    case 114:
    case 115:
      kollfre(env, static_cast<kollloc*>(value));
      break;
    case KOLC_TC_OBJECT:
      if (by_pointer(c)) {
        if (value != nullptr) koiofre(env, value, "kolcdst KOTTCNAT", 1);
      } else {
        const kolcamd* a = &md->elmmd_kolcmd.adtmd_kolcmd;
        // An inline instance is taken down in place, because its memory belongs to the leaf page.
        koiodes(env, KOLC_TC_OBJECT, a->dtds_kolcamd, kodpgof(env), a->dlds_kolcamd,
                static_cast<char*>(slot) + KOLC_OBJECT_HEADER, 0);
      }
      break;
    default:
      bad_type(env, tc);
  }
  // The storage does not clear a slot once a destructor has run. Zeroing it here leaves no stale
  // pointer for a later insert or copy to reuse or free.
  memset(slot, 0, size_t{c->elemsiz_kolcol} + c->indsiz_kolcol);
}

// Copies one slot into another when the storage copies pages or ranges. The offsets come from the
// target collection, so the source slot must have the same layout.
void kolccpe(kgsmp* env, void* collp, const void* src, void* tgt) {
  kolcol* c = coll_of(collp);
  const bool inline_object = c->collmd_kolcol.tc_kolcmd == KOLC_TC_OBJECT && !by_pointer(c);
  // An inline object's value starts after its header; the other types with a copy callback keep a
  // pointer to the value in the slot.
  const void* value = inline_object ? static_cast<const char*>(src) + KOLC_OBJECT_HEADER : word_at(src);
  // On a page that kolsepc copies, the target slot was never constructed, so the header is made
  // here and points at the target's indicator part instead of the source's.
  if (inline_object) {
    memset(tgt, 0, KOLC_OBJECT_HEADER);
    static_cast<kohoh*>(tgt)->kohohnul = static_cast<char*>(tgt) + c->elemsiz_kolcol;
  }
  const void* ind = nullptr;
  void* tind = nullptr;
  if (with_indicators(c)) {
    const char* sp = static_cast<const char*>(src) + c->elemsiz_kolcol;
    // A large object keeps the address of its null structure in the indicator part, so the source
    // side is followed to the structure itself. The target side stays an address, which kolcecpy
    // reads or fills.
    ind = c->collmd_kolcol.tc_kolcmd == KOLC_TC_OBJECT && by_pointer(c) ? word_at(sp) : sp;
    tind = static_cast<char*>(tgt) + c->elemsiz_kolcol;
  } else if (inline_object) {
    // The null structure of an inline object sits in the indicator part.
    ind = static_cast<const char*>(src) + c->elemsiz_kolcol;
    tind = static_cast<char*>(tgt) + c->elemsiz_kolcol;
  }
  kolcecpy(env, c, value, ind, tgt, tind);
}

// Stores a value in a slot that may be fresh or already filled. Values held by pointer reuse what
// the slot owns where they can, and the pointer is written back because the copy may have replaced
// it.
void kolcecpy(kgsmp* env, kolcol* coll, const void* value, const void* ind, void* slot, void* slotind) {
  const kolcmd* md = &coll->collmd_kolcol;
  const uint16_t tc = md->tc_kolcmd;
  const uint16_t dur = md->duration_kolcmd;
  if (tc != KOLC_TC_OBJECT && with_indicators(coll) && slotind != nullptr) {
    int16_t v = 0;
    // Without a source indicator the slot gets 0.
    if (ind != nullptr) memcpy(&v, ind, sizeof v);
    memcpy(slotind, &v, sizeof v);
  }
  // A null value changes the indicator alone; the old value stays in the slot and is still owned
  // by it.
  if (value == nullptr) return;
  switch (tc) {
    case 2:
    case 4:
    case 7:
      memcpy(slot, value, 22);
      return;
    case 12:
    case 22:
      memcpy(slot, value, 8);
      return;
    case 21:
    case 26:
    case 29:
      memcpy(slot, value, 4);
      return;
    case 25:
    case 28:
      memcpy(slot, value, 2);
      return;
    case 23:
    case 27:
    case 245:
      memcpy(slot, value, 1);
      return;
    case KOLC_TC_VARCHAR: {
      auto* t = static_cast<kolvstr*>(word_at(slot));
      kolvass(env, static_cast<const kolvstr*>(value), dur, &t);
      set_word(slot, t);
      return;
    }
    case KOLC_TC_RAW: {
      const auto* s = static_cast<const kolraw*>(value);
      auto* t = static_cast<kolraw*>(word_at(slot));
      const uint32_t len = s->len_kolraw;
      // An empty raw keeps the buffer for later use and sets its length to 0; a slot without a
      // buffer stays null.
      if (len == 0) {
        if (t != nullptr) t->len_kolraw = 0;
        return;
      }
      // For 100 bytes of data, a buffer that reports fewer than 108 bytes is resized to 104; a
      // larger one is written in place.
      if (t == nullptr || kohlnm(env, t, nullptr, nullptr) < uint64_t{len} + 8) {
        void* p = t;
        kohrsc(env, int64_t{len} + 4, &p, dur, 0, "kol raw", nullptr, nullptr);
        t = static_cast<kolraw*>(p);
        set_word(slot, t);
      }
      memmove(t->data_kolraw, s->data_kolraw, len);
      t->len_kolraw = len;
      return;
    }
    case KOLC_TC_CHAR: {
      const size_t max = md->elmmd_kolcmd.maxelmsiz_kolcmd;
      // With no room even for the terminator, nothing may be written.
      if (max == 0) return;
      char* dst = static_cast<char*>(slot);
      if (by_pointer(coll)) {
        dst = static_cast<char*>(word_at(slot));
        // A slot on a freshly copied page was not constructed, so its buffer may still be missing.
        if (dst == nullptr) {
          dst = static_cast<char*>(kohalc(env, max, dur, 1, "kolccpe fchar", nullptr, nullptr));
          set_word(slot, dst);
        }
      }
      const char* s = static_cast<const char*>(value);
      // At most max - 1 characters are taken, so the terminator fits: with max 5, "abcdefg" is
      // stored as "abcd" and a zero byte.
      size_t n = 0;
      while (n + 1 < max && s[n] != '\0') ++n;
      memmove(dst, s, n);
      dst[n] = '\0';
      return;
    }
    case KOLC_TC_OBJECT: {
      const kolcamd* a = &md->elmmd_kolcmd.adtmd_kolcmd;
      void* inst = nullptr;
      void* nulls = slotind;
      if (by_pointer(coll)) {
        inst = word_at(slot);
        nulls = slotind != nullptr ? word_at(slotind) : nullptr;
        // A slot without an instance gets a new one together with its null structure, and both
        // addresses are stored before the contents are copied.
        if (inst == nullptr) {
          inst = new_object(env, coll, &nulls);
          set_word(slot, inst);
          if (slotind != nullptr) set_word(slotind, nulls);
        }
      } else {
        inst = static_cast<char*>(slot) + KOLC_OBJECT_HEADER;
      }
      kohcpi(env, KOLC_TC_OBJECT, md->con_kolcmd, value, ind, inst, nulls, kodpgof(env), nullptr, a->dtds_kolcamd,
             a->itds_kolcamd, a->dlds_kolcamd, a->ilds_kolcamd, 0, dur);
      return;
    }
    case KOLC_TC_REF: {
      auto* t = static_cast<korfc*>(word_at(slot));
      t = kolrcpy(env, static_cast<const korfc*>(value), t);
      set_word(slot, t);
      return;
    }
    case 112:
    case 113:
    case 114:
    case 115: {
      const auto* s = static_cast<const uint8_t*>(value);
      // Refused before the target is touched, so the slot keeps its old locator.
      if ((s[6] & KOLL_F3_BUFWRITES) != 0) kgesec0(env, env->kgefac, KOLC_E_LOBBUF);
      auto* t = static_cast<kollloc*>(word_at(slot));
      kollasg(env, s, dur, &t);
      set_word(slot, t);
      return;
    }
    default:
      bad_type(env, tc);
  }
}

}  // extern "C"
