// Reading the type descriptor records. The one-field accessors read the
// pinned descriptor they are given; the ones that walk a type body pin the
// body and its attribute or method descriptors in the object cache, always
// with pin option any, allocation duration 10 (session), pin duration 12
// (call) and no lock.
#include "objects/types/type_accessors.h"

#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "nls/text/counted_strings.h"
#include "objects/cache/object_cache.h"
#include "objects/datamgr/data_manager.h"
#include "objects/datamgr/local_format.h"
#include "objects/datatypes/datatypes.h"
#include "objects/datatypes/number_family.h"
#include "objects/datatypes/varrays.h"
#include "objects/heap/object_heap.h"
#include "objects/instances/instances_by_type.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_manager.h"

namespace {

// Pins are counted by hand in this code: a descriptor pinned for reading is released with unpin in
// the function that pinned it, while one handed out through a void** stays pinned and is the
// caller's to release.
constexpr uint32_t kPinAny = 3;
constexpr uint32_t kLockNone = 1;
// The pin that failed because the object's type could not be had; tried
// once more outside the frame, whose error then stands.
constexpr int32_t kRetryPin = 21707;
// Errors the pin by name passes on unchanged.
constexpr int32_t kNameKept = 22886;
// The namespace of types.
constexpr uint16_t kTypeNamespace = 2;

// These three casts do not look at the kind of the record, so the caller must pass a descriptor of
// the right sort.
const kottd* td_of(const void* tdo) { return static_cast<const kottd*>(tdo); }
const kotad* ad_of(const void* ado) { return static_cast<const kotad*>(ado); }
const kotmd* md_of(const void* mdo) { return static_cast<const kotmd*>(mdo); }

// The pin duration defaults to call; the lookups of types by OID pass on the one their caller
// chose.
void* pin(kgsmp* ctx, korfc* ref, uint16_t pindur = KOHD_CALL) {
  return kocpin(ctx, ref, kPinAny, 0, KOHD_SESSION, pindur, kLockNone, 0);
}
void unpin(kgsmp* ctx, const void* inst) { kocunp(ctx, const_cast<void*>(inst), 0); }

// Pins a type an attribute names: a failure with 21707 is tried once more
// outside the frame; any other error passes on.
void* pin_retrying(kgsmp* ctx, korfc* ref) {
  // Set inside the frame by the lambda, so it holds the pinned type only when kgeframed reports 0.
  void* out = nullptr;
  const int32_t err = kgeframed(ctx, [&] { out = pin(ctx, ref); });
  if (err == 0) return out;
  // Only 21707 earns a second try. Its error is cleared first, so that the second pin starts with
  // a clean stack and, if it fails too, signals its own error to the caller.
  if (err != kRetryPin) kgerse(ctx);
  kgeres(ctx);
  return pin(ctx, ref);
}

// A null array counts as 0 elements, so the loops over attributes, methods and parameters need no
// null test of their own.
uint32_t count(kgsmp* ctx, korfc** refs) { return refs != nullptr ? kolasiz(ctx, refs) : 0; }
// Needed by kotgafp, where a parameter named count hides the function count.
uint32_t count_of_attrs(kgsmp* ctx, const kottb* body) { return count(ctx, body->kottbatt); }

// Compares through lxncmp with the session's language handle and not byte for byte, so equality
// follows the rules of that language. A descriptor without a name takes part as a text of length
// 0.
bool same_name(kgsmp* ctx, const kolvstr* have, const char* name, uint32_t length) {
  const uint32_t hlen = have != nullptr ? have->len_kolvstr : 0;
  const uint8_t* h = have != nullptr ? reinterpret_cast<const uint8_t*>(have->data_kolvstr) : nullptr;
  return lxncmp(h, hlen, reinterpret_cast<const uint8_t*>(name), length, kolnlid(ctx), ctx->kgelxg) == 0;
}

// The text is not copied: the pointer leads into the descriptor and may be used only while that
// stays pinned. A missing text gives null and length 0, and length itself must not be null.
const char* text_of(const kolvstr* s, uint32_t* length) {
  if (s == nullptr) {
    *length = 0;
    return nullptr;
  }
  *length = s->len_kolvstr;
  return s->data_kolvstr;
}

// 1 when the REF names a predefined type; its number then goes to *number.
bool predefined(const korfc* ref, uint16_t* number) {
  // A REF that is null or has no bytes is reported as not predefined, and *number is then left as
  // it was.
  if (ref == nullptr || ref->korfcrfp == nullptr) return false;
  const uint8_t* oid = nullptr;
  if (korfpoid(ref->korfcrfp, &oid) != KOIDF_SIZE || !kotoidrsv(oid)) return false;
  *number = kotpreoid(oid);
  return true;
}

// The body of a type pinned; none when its REF is null.
const kottb* pin_body(kgsmp* ctx, const void* tdo) {
  // The caller has to unpin a body it gets, and must test for null first, since a type without a
  // body is not an error here.
  korfc* ref = td_of(tdo)->kottdtb;
  if (kolrnul(ref)) return nullptr;
  return static_cast<const kottb*>(pin(ctx, ref));
}

// Element `position` (1-based) of a REF array pinned into *out, or 19402.
int32_t by_position(kgsmp* ctx, korfc** refs, uint32_t position, void** out) {
  *out = nullptr;
  // Positions start at 1 and the array at 0: with 3 elements, position 3 reads refs[2], while 0
  // and 4 are refused before the array is touched.
  if (position < 1 || position > count(ctx, refs)) return KOTG_E_POSITION;
  *out = pin(ctx, refs[position - 1]);
  return 0;
}

// The first element of a REF array whose name (read by name_of) equals
// the given one, pinned into *out with its position; 22305 when none.
template <typename NameOf>
int32_t by_name(kgsmp* ctx, korfc** refs, const char* name, uint32_t length, uint32_t* position, void** out,
                NameOf name_of) {
  const uint32_t n = count(ctx, refs);
  for (uint32_t i = 0; i < n; ++i) {
    void* d = pin(ctx, refs[i]);
    if (same_name(ctx, name_of(d), name, length)) {
      // Turned from the 0-based index into the 1-based position that by_position takes; the 0
      // stored after a miss can thus not be mistaken for a hit.
      if (position != nullptr) *position = i + 1;
      if (out != nullptr) {
        *out = d;
      } else {
        // A caller that wants only the position gets no descriptor to release, so the pin is given
        // back here.
        unpin(ctx, d);
      }
      return 0;
    }
    // Elements that do not match are released as the search goes on, so at most one is pinned at a
    // time.
    unpin(ctx, d);
  }
  if (position != nullptr) *position = 0;
  if (out != nullptr) *out = nullptr;
  return KOTG_E_NONAME;
}

const kolvstr* attr_name(const void* ado) { return ad_of(ado)->kotadnam; }
const kolvstr* method_name(const void* mdo) { return md_of(mdo)->kotmdnam; }

// The attributes of a type through its pinned body: fn(body) under the pin.
template <typename F>
auto with_body(kgsmp* ctx, const void* tdo, F fn, decltype(fn(nullptr)) none) {
  // Gives none when the type has no body, without calling fn. Callers that promise cleared outputs
  // must therefore clear them before the call.
  const kottb* body = pin_body(ctx, tdo);
  if (body == nullptr) return none;
  // The result is taken before the body is released, since fn reads arrays that belong to the
  // body. Descriptors that fn pinned have pins of their own and outlast it.
  const auto result = fn(body);
  unpin(ctx, body);
  return result;
}

// The first method whose flags carry bit, pinned; 22315 when none.
int32_t method_flagged(kgsmp* ctx, const void* tdo, uint32_t bit, void** mdo) {
  *mdo = nullptr;
  return with_body(
      ctx, tdo,
      [&](const kottb* body) {
        const uint32_t n = count(ctx, body->kottbmet);
        for (uint32_t i = 0; i < n; ++i) {
          void* m = pin(ctx, body->kottbmet[i]);
          // Stops at the first match and leaves it pinned for the caller; the methods passed over
          // are released.
          if ((md_of(m)->kotmdflg & bit) != 0) {
            *mdo = m;
            return 0;
          }
          unpin(ctx, m);
        }
        // The cast makes both returns of the lambda int; with an enumerator here and the int 0
        // above, its return type could not be deduced.
        return static_cast<int>(KOTG_E_NOMAPORDER);
      },
      static_cast<int>(KOTG_E_NOMAPORDER));
}


// Walks the attributes of an object type in flattened order, descending
// into attributes of object types; stops at the attribute whose running
// count reaches `position`, which is left pinned in *found.
bool flattened_walk(kgsmp* ctx, const void* tdo, uint32_t position, uint32_t depth, uint32_t* seen, void** found) {
  // Recursion is bounded by signalling an internal error, unlike kotgttna, which returns the code
  // to its caller.
  if (depth > KOTG_MAXDEPTH) kgesicu(ctx, ctx->kgefac, KOTG_I_DEPTH, 1, KGENUM(depth));
  const kottb* body = pin_body(ctx, tdo);
  if (body == nullptr) return false;
  bool done = false;
  const uint32_t n = count(ctx, body->kottbatt);
  for (uint32_t i = 0; i < n && !done; ++i) {
    void* ado = pin(ctx, body->kottbatt[i]);
    if (kotgatc(ctx, ado) == KOTTC_OBJECT) {
      void* sub = pin_retrying(ctx, ad_of(ado)->kotadtyp);
      // Decides whether the embedded type is entered or counted as one attribute. For a NUMBER, b
      // an object of x and y, and c NUMBER, the order is a = 1, x = 2, y = 3, c = 4; b itself gets
      // no number.
      const bool empty = kotgtna(ctx, sub) == 0;
      if (!empty) done = flattened_walk(ctx, sub, position, depth + 1, seen, found);
      unpin(ctx, sub);
      if (!empty) {
        // The embedding attribute is released even when the search ended below it, because *found
        // then holds another descriptor with its own pin.
        unpin(ctx, ado);
        continue;
      }
      // An embedded type without attributes stands as its embedding
      // attribute.
    }
    // seen is shared by all levels of the recursion, so the count runs on across embedded types.
    // It is raised before the comparison, which makes the first attribute 1; position 0 finds
    // nothing.
    if (++*seen == position) {
      *found = ado;
      done = true;
    } else {
      unpin(ctx, ado);
    }
  }
  unpin(ctx, body);
  return done;
}

}  // namespace

extern "C" {

// Builds a REF record for a type from its OID. rec keeps a pointer to buf and not a copy, so buf
// must live as long as rec is used. The OID is put into buf before kodiini works on it together
// with the table REF.
void kot_type_ref(kgsmp* ctx, uint8_t con, const uint8_t* oid, uint8_t* buf, korfc* rec) {
  uint8_t table_buf[KORFP_BUFFER] = {};
  korfc table = {};
  kodtgei(ctx, con, 1, table_buf);
  table.korfccon = con;
  table.korfcrfp = table_buf;
  korfpini(buf, 0, oid, 0, 0, nullptr, 0);
  kodiini(ctx, con, buf, &table);
  memset(rec, 0, sizeof *rec);
  rec->korfccon = con;
  rec->korfcrfp = buf;
}

// Type descriptor.

const uint8_t* kotgtoid(kgsmp* ctx, const void* tdo, uint16_t* version) {
  // The OID is taken from the type's own REF as the cache gives it. The pointer returned leads
  // into the bytes of that REF, not into this local record, and is not a copy.
  korfc self = {};
  kocgor(ctx, tdo, &self, 0);
  const uint8_t* oid = nullptr;
  korfpoid(self.korfcrfp, &oid);
  if (version != nullptr) *version = td_of(tdo)->kottdivn;
  return oid;
}

const char* kotgtme(kgsmp*, const void* tdo, uint32_t* length) { return text_of(td_of(tdo)->kottdnam, length); }
const char* kotgtsch(kgsmp*, const void* tdo, uint32_t* length) { return text_of(td_of(tdo)->kottdsch, length); }
const char* kotgtvn(kgsmp*, const void* tdo, uint32_t* length) { return text_of(td_of(tdo)->kottdvn, length); }
uint16_t kotgttc(kgsmp*, const void* tdo) { return td_of(tdo)->kottdtc; }
uint16_t kotgtivn(kgsmp*, const void* tdo) { return td_of(tdo)->kottdivn; }
const koptds* kotgttds(kgsmp*, const void* tdo) { return td_of(tdo)->kottdtds; }
const koptds* kotgtntds(kgsmp*, const void* tdo) { return td_of(tdo)->kottdnts; }

// The number is kept in the body, so the body is pinned for the read; a type without one gives 0.
uint16_t kotgtaid(kgsmp* ctx, const void* tdo) {
  return with_body(ctx, tdo, [](const kottb* b) { return b->kottblid; }, uint16_t{0});
}

uint32_t kotgtna(kgsmp* ctx, const void* tdo) {
  // A collection's body also has one attribute, its element, which would be counted as 1 without
  // this test.
  if (td_of(tdo)->kottdtc != KOTTC_OBJECT) return 0;
  return with_body(ctx, tdo, [&](const kottb* b) { return count(ctx, b->kottbatt); }, uint32_t{0});
}

uint32_t kotgtnm(kgsmp* ctx, const void* tdo) {
  return with_body(ctx, tdo, [&](const kottb* b) { return count(ctx, b->kottbmet); }, uint32_t{0});
}

// Adds to *attrs and *inds and never resets them, so the first caller must set both to 0. For a
// NUMBER and b an object of x and y: the outer type adds 2 and 3, b takes back 1 and 1, and its
// type adds 2 and 3, which leaves 3 attributes and 5 indicators (the whole, a, b, x, y).
int32_t kotgttna(kgsmp* ctx, const void* tdo, uint32_t depth, uint32_t* attrs, uint32_t* inds) {
  if (depth > KOTG_MAXDEPTH) return KOTG_I_DEPTH;
  // A type that is not an object, such as a collection, is a single leaf with a single indicator,
  // and its element is not entered.
  if (td_of(tdo)->kottdtc != KOTTC_OBJECT) {
    ++*attrs;
    ++*inds;
    return 0;
  }
  const kottb* body = pin_body(ctx, tdo);
  if (body == nullptr) return 0;
  const uint32_t n = count(ctx, body->kottbatt);
  *attrs += n;
  // The extra one is the indicator of the object as a whole; a type without attributes adds
  // nothing.
  if (n > 0) *inds += n + 1;
  int32_t result = 0;
  for (uint32_t i = 0; i < n && result == 0; ++i) {
    const void* ado = pin(ctx, body->kottbatt[i]);
    uint16_t number = 0;
    if (!predefined(ad_of(ado)->kotadtyp, &number)) {
      // The attribute was counted as a leaf above; that is taken back before the recursion adds
      // what its type really holds.
      --*attrs;
      --*inds;
      const void* sub = pin_retrying(ctx, ad_of(ado)->kotadtyp);
      // A failure below ends the loop but not the function, so that the pins of this level are
      // still released. The counts are then partial and must not be used.
      if (kotgttna(ctx, sub, depth + 1, attrs, inds) != 0) result = KOTG_I_DEPTH;
      unpin(ctx, sub);
    }
    unpin(ctx, ado);
  }
  unpin(ctx, body);
  return result;
}

uint32_t kotgtfna(kgsmp* ctx, const void* tdo) {
  if (td_of(tdo)->kottdtc != KOTTC_OBJECT) return 0;
  uint32_t attrs = 0;
  uint32_t inds = 0;
  // Running too deep is reported as 0, so a caller cannot tell it from a type without attributes.
  return kotgttna(ctx, tdo, 1, &attrs, &inds) == 0 ? attrs : 0;
}

// A collection's element descriptor: the single attribute of its body.
uint16_t kotgdttc(kgsmp* ctx, const void* tdo) {
  void* ado = nullptr;
  if (kotgabp(ctx, tdo, 1, &ado) != 0) return 0;
  const uint16_t tc = kotgatc(ctx, ado);
  unpin(ctx, ado);
  return tc;
}

uint32_t kotgcne(kgsmp* ctx, const void* tdo) {
  void* ado = nullptr;
  if (kotgabp(ctx, tdo, 1, &ado) != 0) return 0;
  // Copied out before the unpin, as the descriptor must not be read afterwards.
  const uint32_t limit = ad_of(ado)->kotadlim;
  unpin(ctx, ado);
  return limit;
}

// *ado is read as well as written: a null one is replaced by a new instance, any other is filled
// again. The caller must therefore set it before the call.
void kotgcel(kgsmp* ctx, const void* tdo, void** ado) {
  void* elem = nullptr;
  if (kotgabp(ctx, tdo, 1, &elem) != 0) kgesec0(ctx, ctx->kgefac, KOTG_E_POSITION);
  if (*ado == nullptr) {
    // A transient instance of SYS.KOTAD.
    void* kotad_tdo = nullptr;
    uint8_t buf[KORFP_BUFFER] = {};
    korfc tref = {};
    tref.korfcrfp = buf;
    kotgtyp(ctx, kocdsci(ctx, tdo)->kocdscon->koccncon, "SYS", 3, "KOTAD", 5, KOHD_TRANSACTION, &tref,
            &kotad_tdo);
    *ado = koionew(ctx, tref.korfccon, kodpgof(ctx), &tref, kotgttds(ctx, kotad_tdo), kotgtntds(ctx, kotad_tdo),
                   nullptr, nullptr, 0, nullptr, KOHD_SESSION, KOHD_CALL, "kotgcel out", 0, nullptr, nullptr, 0);
  }
  const kotad* from = ad_of(elem);
  kotad* to = static_cast<kotad*>(*ado);
  to->kotadkind = KOTAD_KIND_ATTR;
  // The element's descriptor is handed out without a name, also when an instance used before is
  // filled again.
  to->kotadnam = nullptr;
  to->kotadlen = from->kotadlen;
  to->kotadscl = from->kotadscl;
  to->kotadlim = from->kotadlim;
  // Copied before the parameterized bit is added below; the other order would overwrite that bit.
  to->kotadflg = from->kotadflg;
  to->kotadcnt = 0;
  // The body's element keeps its type in kotadprf. For a plain element it moves to kotadtyp; for a
  // REF or pointer it stays in kotadprf and kotadtyp names the predefined type instead.
  const bool indirect = (from->kotadflg & (KOTAD_F_REF | KOTAD_F_PTR)) != 0;
  if (indirect) {
    // The type is the predefined REF or pointer type; the element's type
    // is what it refers to.
    if (to->kotadtyp == nullptr) to->kotadtyp = kolralo(ctx);
    const uint16_t index = (from->kotadflg & KOTAD_F_REF) != 0 ? KOTPRE_REFARRAY : KOTPRE_PTR;
    // The REF is built for the connection of the type referred to, or for 0 when there is none.
    kotrini(ctx, from->kotadprf != nullptr ? from->kotadprf->korfccon : 0, to->kotadtyp, index);
    to->kotadprf = kolrcpy(ctx, from->kotadprf, to->kotadprf);
    to->kotadflg |= KOTAD_F_PARAMETERIZED;
  } else {
    to->kotadtyp = kolrcpy(ctx, from->kotadprf, to->kotadtyp);
  }
  unpin(ctx, elem);
}

// Gives the type of the elements, pinned: SYS.REF or SYS.POINTER for an indirect element, pinned
// for the transaction, and otherwise the type in kotadprf, pinned for the call. The REF flag is
// tested first, as in kotgcel.
void kotgcty(kgsmp* ctx, const void* tdo, void** eltdo) {
  const uint8_t con = kocdsci(ctx, tdo)->kocdscon->koccncon;
  void* elem = nullptr;
  if (kotgabp(ctx, tdo, 1, &elem) != 0) kgesec0(ctx, ctx->kgefac, KOTG_E_POSITION);
  const uint32_t flags = ad_of(elem)->kotadflg;
  if ((flags & KOTAD_F_REF) != 0) {
    kotgtyp(ctx, con, "SYS", 3, "REF", 3, KOHD_TRANSACTION, nullptr, eltdo);
  } else if ((flags & KOTAD_F_PTR) != 0) {
    kotgtyp(ctx, con, "SYS", 3, "POINTER", 7, KOHD_TRANSACTION, nullptr, eltdo);
  } else {
    *eltdo = pin(ctx, ad_of(elem)->kotadprf);
  }
  unpin(ctx, elem);
}

// Attributes. A collection's body holds its element descriptor as its one
// attribute, which the positional reads reach.

int32_t kotgabp(kgsmp* ctx, const void* tdo, uint32_t position, void** ado) {
  *ado = nullptr;
  return with_body(
      ctx, tdo, [&](const kottb* b) { return by_position(ctx, b->kottbatt, position, ado); },
      static_cast<int32_t>(KOTG_E_POSITION));
}

int32_t kotgabn(kgsmp* ctx, const void* tdo, const char* name, uint32_t length, void** ado) {
  return kotgaps(ctx, tdo, name, length, nullptr, ado);
}

int32_t kotgaps(kgsmp* ctx, const void* tdo, const char* name, uint32_t length, uint32_t* position, void** ado) {
  // Cleared here because by_name, which also clears them on a miss, is not reached for a type
  // without a body.
  if (position != nullptr) *position = 0;
  if (ado != nullptr) *ado = nullptr;
  return with_body(
      ctx, tdo, [&](const kottb* b) { return by_name(ctx, b->kottbatt, name, length, position, ado, attr_name); },
      static_cast<int32_t>(KOTG_E_NONAME));
}

void* kotgabfp(kgsmp* ctx, const void* tdo, uint32_t position) {
  if (td_of(tdo)->kottdtc != KOTTC_OBJECT) return nullptr;
  uint32_t seen = 0;
  void* found = nullptr;
  // A position past the last attribute leaves found null. A descriptor that is found stays pinned
  // for the caller.
  flattened_walk(ctx, tdo, position, 2, &seen, &found);
  return found;
}

// Follows a path of attribute names and works out where the last one stands among the flattened
// attributes and indicators. Positions are kept per level, and crossing a pointer starts a new
// level, so positions and indpos need room for one entry more than the pointers crossed. In a type
// with a NUMBER, b an object of x and y, and c NUMBER, the path c gives position 4 and indicator
// 6, and the path b, y gives 3 and 5.
int32_t kotgafp(kgsmp* ctx, const void* tdo, const char* const* names, const uint32_t* lengths, uint32_t count,
                uint32_t, uint32_t flag, void** tdos, uint32_t* positions, uint32_t* indpos, uint32_t* levels,
                uint32_t* component, uint32_t* flatcount, void** ado) {
  if (ado != nullptr) *ado = nullptr;
  *flatcount = 0;
  positions[0] = 1;
  // Indicator 1 belongs to the object as a whole, so its first attribute has 2. An empty path
  // means the object itself.
  indpos[0] = count > 0 ? 2 : 1;
  if (flag != 0 && td_of(tdo)->kottdtc == KOTTC_NAMEDCOLL) kgesicu(ctx, ctx->kgefac, KOTG_I_PATH, 0);
  // The type searched, and whether this call pinned it.
  const void* cur = tdo;
  bool own = false;
  // The type passed in belongs to the caller, so only types pinned while following the path are
  // released.
  const auto release = [&] {
    if (own) unpin(ctx, cur);
    own = false;
  };
  uint32_t i = 0;
  void* matched = nullptr;
  for (uint32_t j = 0; j < count; ++j) {
    matched = nullptr;
    int32_t failed = 0;
    const kottb* body = pin_body(ctx, cur);
    const uint32_t n = body != nullptr ? count_of_attrs(ctx, body) : 0;
    for (uint32_t k = 0; k < n && matched == nullptr && failed == 0; ++k) {
      void* a = pin(ctx, body->kottbatt[k]);
      if (same_name(ctx, ad_of(a)->kotadnam, names[j], lengths[j])) {
        matched = a;
        break;
      }
      ++positions[i];
      ++indpos[i];
      uint16_t number = 0;
      if (!predefined(ad_of(a)->kotadtyp, &number)) {
        // A user-defined type passed over stands for all of its leaves.
        const void* sub = pin_retrying(ctx, ad_of(a)->kotadtyp);
        uint32_t fa = 0;
        uint32_t fi = 0;
        failed = kotgttna(ctx, sub, 1, &fa, &fi);
        unpin(ctx, sub);
        // One was already added for the attribute, so only the rest of its leaves follow. When fa
        // is 0 the unsigned subtraction wraps round, and the sum takes back that one.
        positions[i] += fa - 1;
        indpos[i] += fi - 1;
      }
      unpin(ctx, a);
    }
    // The matched attribute has its own pin, so the body can go before the match is looked at.
    if (body != nullptr) unpin(ctx, body);
    if (failed != 0) {
      release();
      return failed;
    }
    if (matched == nullptr) {
      positions[0] = 0;
      indpos[0] = 0;
      *levels = 1;
      release();
      return KOTG_E_NONAME;
    }
    const kotad* m = ad_of(matched);
    // One type per component, left pinned for the caller.
    if (tdos != nullptr) tdos[j] = pin_retrying(ctx, m->kotadtyp);
    const bool more = j + 1 < count;
    const bool pointer = (m->kotadflg & KOTAD_F_PTR) != 0;
    if (pointer) {
      // What a pointer refers to is laid out apart, so counting starts afresh, even when the
      // pointer is the last component.
      ++i;
      positions[i] = 1;
      indpos[i] = 2;
    } else if (more) {
      // Steps over the indicator of the embedded object to that of its first attribute.
      ++indpos[i];
    }
    uint16_t number = 0;
    if (!pointer && predefined(m->kotadtyp, &number)) {
      if (number == 39) kgesicu(ctx, ctx->kgefac, KOTG_I_PATH, 0);
      if (more) {
        *component = j;
        // Takes back the step made above, as the path cannot go into a predefined type; *component
        // tells the caller where it stopped.
        --indpos[i];
        release();
        if (number == KOTPRE_REFARRAY) {
          *flatcount = 0;
          if (ado != nullptr) {
            *ado = matched;
          } else {
            unpin(ctx, matched);
          }
          return KOTG_E_PATHREF;
        }
        unpin(ctx, matched);
        return KOTG_E_PATHSCALAR;
      }
    } else if (more) {
      // The next component names an attribute of this one's type (of the
      // type a pointer refers to).
      const void* next = pin_retrying(ctx, pointer ? m->kotadprf : m->kotadtyp);
      // The old type is released only after the next one is pinned, and before cur is overwritten,
      // which would lose the pointer needed for it.
      release();
      cur = next;
      own = true;
    }
    // The last match is kept for the steps after the loop.
    if (more) unpin(ctx, matched);
  }
  release();
  *levels = i + 1;
  if (matched != nullptr) {
    uint16_t number = 0;
    // Only a user-defined type can have leaves to count; kotgtfna gives 0 for one that is not an
    // object.
    if (!predefined(ad_of(matched)->kotadtyp, &number)) {
      const void* type = pin_retrying(ctx, ad_of(matched)->kotadtyp);
      *flatcount = kotgtfna(ctx, type);
      unpin(ctx, type);
    }
    if (ado != nullptr) {
      *ado = matched;
    } else {
      unpin(ctx, matched);
    }
  }
  return 0;
}

const char* kotganm(kgsmp*, const void* ado, uint32_t* length) { return text_of(ad_of(ado)->kotadnam, length); }

uint16_t kotgatc(kgsmp* ctx, const void* ado) {
  uint16_t number = 0;
  // For a predefined type the code follows from the OID, so nothing is pinned.
  if (predefined(ad_of(ado)->kotadtyp, &number)) return kotoid2tc(number);
  const void* type = pin(ctx, ad_of(ado)->kotadtyp);
  const uint16_t tc = td_of(type)->kottdtc;
  unpin(ctx, type);
  return tc;
}

int32_t kotgaty(kgsmp* ctx, const void* ado, void** tdo) {
  *tdo = pin_retrying(ctx, ad_of(ado)->kotadtyp);
  return 0;
}

void kotgarf(kgsmp* ctx, const void* ado, korfc* ref) { kolrcpy(ctx, ad_of(ado)->kotadtyp, ref); }
void kotgaprf(kgsmp* ctx, const void* ado, korfc* ref) { kolrcpy(ctx, ad_of(ado)->kotadprf, ref); }

void kotgpa(kgsmp* ctx, const void* ado, void** tdo, uint32_t* isref) {
  *tdo = pin_retrying(ctx, ad_of(ado)->kotadprf);
  // Set to 1 for a REF and for a pointer alike, so the caller cannot tell the two apart by it.
  if (isref != nullptr) *isref = (ad_of(ado)->kotadflg & (KOTAD_F_REF | KOTAD_F_PTR)) != 0 ? 1 : 0;
}

uint32_t kotgane(kgsmp*, const void* ado) { return ad_of(ado)->kotadlim; }
// The low byte of the same word that kotgsl returns whole: 0x0126 gives 0x26.
uint8_t kotgnp(kgsmp*, const void* ado) { return static_cast<uint8_t>(ad_of(ado)->kotadlen & 0xff); }
int8_t kotgns(kgsmp*, const void* ado) { return ad_of(ado)->kotadscl; }
uint32_t kotgsl(kgsmp*, const void* ado) { return ad_of(ado)->kotadlen; }
uint16_t kotgscid(kgsmp*, const void* ado) { return ad_of(ado)->kotadcsi; }

uint8_t kotgscform(kgsmp*, const void* ado) {
  // The field in the flags counts from 0 and the result from 1, so a field of 0 is reported as 1.
  return static_cast<uint8_t>(((ad_of(ado)->kotadflg & KOTAD_F_CSFORM) >> KOTAD_F_CSFORM_SHIFT) + 1);
}

uint32_t kotgpmo(kgsmp*, const void* ado) {
  const uint32_t f = ad_of(ado)->kotadflg;
  // The whole mask is tested first, since a test of the IN bit ahead of it would answer IN for a
  // parameter that has both directions. Without any direction the answer is BYREF.
  if ((f & KOTAD_F_INOUT) == KOTAD_F_INOUT) return JQV_TYPEPARAM_INOUT;
  if ((f & KOTAD_F_IN) != 0) return JQV_TYPEPARAM_IN;
  if ((f & KOTAD_F_OUT) != 0) return JQV_TYPEPARAM_OUT;
  return JQV_TYPEPARAM_BYREF;
}

const char* kotgpdv(kgsmp*, const void* ado, uint32_t* length) { return text_of(ad_of(ado)->kotaddef, length); }

// Methods and parameters.

int32_t kotgmbp(kgsmp* ctx, const void* tdo, uint32_t position, void** mdo) {
  *mdo = nullptr;
  return with_body(
      ctx, tdo, [&](const kottb* b) { return by_position(ctx, b->kottbmet, position, mdo); },
      static_cast<int32_t>(KOTG_E_POSITION));
}

int32_t kotgmbn(kgsmp* ctx, const void* tdo, const char* name, uint32_t length, void** mdo) {
  *mdo = nullptr;
  // Several methods may share a name; this gives the first, and kotgmno tells how many there are.
  return with_body(
      ctx, tdo, [&](const kottb* b) { return by_name(ctx, b->kottbmet, name, length, nullptr, mdo, method_name); },
      static_cast<int32_t>(KOTG_E_NONAME));
}

uint32_t kotgmno(kgsmp* ctx, const void* tdo, const char* name, uint32_t length) {
  return with_body(
      ctx, tdo,
      [&](const kottb* b) {
        uint32_t same = 0;
        const uint32_t n = count(ctx, b->kottbmet);
        for (uint32_t i = 0; i < n; ++i) {
          const void* m = pin(ctx, b->kottbmet[i]);
          if (same_name(ctx, md_of(m)->kotmdnam, name, length)) ++same;
          unpin(ctx, m);
        }
        return same;
      },
      uint32_t{0});
}

int32_t kotgmmap(kgsmp* ctx, const void* tdo, void** mdo) { return method_flagged(ctx, tdo, KOTMD_F_MAP, mdo); }
int32_t kotgmor(kgsmp* ctx, const void* tdo, void** mdo) { return method_flagged(ctx, tdo, KOTMD_F_ORDER, mdo); }

const char* kotgmnm(kgsmp*, const void* mdo, uint32_t* length) { return text_of(md_of(mdo)->kotmdnam, length); }

uint32_t kotgmen(kgsmp*, const void* mdo) {
  return (md_of(mdo)->kotmdflg & KOTMD_F_PRIVATE) != 0 ? JQV_TYPEENCAP_PRIVATE : JQV_TYPEENCAP_PUBLIC;
}

// Method flags are not reported.
uint32_t kotgmfl(kgsmp*, const void*) { return 0; }

uint32_t kotgmnp(kgsmp* ctx, const void* mdo) { return count(ctx, md_of(mdo)->kotmdpar); }

int32_t kotgrbp(kgsmp* ctx, const void* mdo, uint32_t, void** ado) {
  *ado = nullptr;
  // A method without a result still returns 0, so the caller must test *ado. The position is
  // ignored and the first result is used.
  if (count(ctx, md_of(mdo)->kotmdres) > 0) *ado = pin(ctx, md_of(mdo)->kotmdres[0]);
  return 0;
}

int32_t kotgpbp(kgsmp* ctx, const void* mdo, uint32_t position, void** ado) {
  return by_position(ctx, md_of(mdo)->kotmdpar, position, ado);
}

int32_t kotgpbn(kgsmp* ctx, const void* mdo, const char* name, uint32_t length, void** ado) {
  // Parameters are described by the same records as attributes, which is why attr_name reads their
  // names.
  return by_name(ctx, md_of(mdo)->kotmdpar, name, length, nullptr, ado, attr_name);
}

int32_t kotgpps(kgsmp* ctx, const void* mdo, const char* name, uint32_t length, uint32_t* position, void** ado) {
  return by_name(ctx, md_of(mdo)->kotmdpar, name, length, position, ado, attr_name);
}

// Types by OID and by name.

void kotgtbt(kgsmp* ctx, uint8_t con, const uint8_t* oid, uint32_t, uint16_t pindur, korfc* ref, void** tdo) {
  uint8_t buf[KORFP_BUFFER] = {};
  korfc rec = {};
  kot_type_ref(ctx, con, oid, buf, &rec);
  *tdo = pin(ctx, &rec, pindur);
  // The REF handed out is taken from the pinned type, not from rec, whose buffer ends with this
  // call.
  if (ref != nullptr) kocgor(ctx, *tdo, ref, 1);
}

void kotgtyp(kgsmp* ctx, uint8_t con, const char* schema, uint32_t schemalen, const char* name, uint32_t namelen,
             uint16_t pindur, korfc* ref, void** tdo) {
  // Names that kotnosel knows are pinned by their fixed OID and skip the lookup by name; an error
  // on that way is not turned into KOT_E_NOTYPE.
  const kotno* defining = kotnosel(ctx, schema, schemalen, name, namelen);
  if (defining != nullptr) {
    kotgtbt(ctx, con, defining->kotnooid, 0, pindur, ref, tdo);
    return;
  }
  void* found = nullptr;
  const int32_t err = kgeframed(ctx, [&] {
    found = koiopnm(ctx, con, kTypeNamespace, schema, schema != nullptr ? schemalen : 0, name, namelen, nullptr,
                    kPinAny, KOHD_SESSION, pindur);
  });
  // This one code is signalled again as it stands; other errors are cleared and replaced by
  // KOT_E_NOTYPE with the schema and name.
  if (err == kNameKept) kgerse(ctx);
  if (err != 0) {
    kgeres(ctx);
    // Declared outside the test below because schema may point into it until the error has been
    // signalled.
    char current[KODM_SCHEMA];
    if (schema == nullptr) {
      kodosch(ctx, con, current, &schemalen);
      schema = current;
    }
    kgesec2(ctx, ctx->kgefac, KOT_E_NOTYPE, KGETXT(schema, schemalen), KGETXT(name, namelen));
  }
  *tdo = found;
  if (ref != nullptr) kocgor(ctx, found, ref, 1);
}

}  // extern "C"
