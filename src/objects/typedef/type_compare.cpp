// Descriptor comparison for type replacement.
#include "objects/typedef/type_compare.h"

#include <string.h>

#include "objects/cache/object_cache.h"
#include "objects/datatypes/datatypes.h"
#include "objects/datatypes/varrays.h"
#include "objects/refs/object_refs.h"
#include "objects/types/type_records.h"

namespace {

// Passed as the fourth argument of kocpin is 2, with session and call durations after it, so the
// pins taken here are short-lived; the comparison still gives back both pins before it can leave.
constexpr uint32_t kPinAny = 3;
constexpr uint32_t kLockNone = 1;

// Two missing texts are equal, but a missing text differs from an empty one. The lengths are
// compared first, so memcmp reads no further than either text goes.
bool same_text(const kolvstr* a, const kolvstr* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->len_kolvstr == b->len_kolvstr && memcmp(a->data_kolvstr, b->data_kolvstr, a->len_kolvstr) == 0;
}

// Tells whether a REF carries exactly this OID. A null OID, or a REF whose OID part isn't
// KOIDF_SIZE bytes long, matches nothing.
bool names(const korfc* ref, const uint8_t* oid) {
  const uint8_t* id = nullptr;
  return ref != nullptr && ref->korfcrfp != nullptr && oid != nullptr &&
         korfpoid(ref->korfcrfp, &id) == KOIDF_SIZE && memcmp(id, oid, KOIDF_SIZE) == 0;
}

// Equal REFs, or each a reference to its own type. A REF record holding
// a null REF (as new descriptors' unused REFs do) names nothing, like a
// missing record.
bool same_ref(const korfc* a, const korfc* b, const uint8_t* oid1, const uint8_t* oid2) {
  // Null REFs are settled first, so the two korfcrfp pointers are read further down only when both
  // records name something.
  const bool anone = kolrnul(a) != 0;
  const bool bnone = kolrnul(b) != 0;
  if (anone || bnone) return anone && bnone;
  if (korfpequ(a->korfcrfp, b->korfcrfp) != 0) return true;
  // This lets a self-reference survive a new OID. If type A held a REF to A and its replacement B
  // holds a REF to B, the OIDs differ but the descriptors match. A REF in B that still names A
  // doesn't match through this rule.
  return names(a, oid1) && names(b, oid2);
}

uint32_t count(kgsmp* ctx, korfc** refs) { return refs != nullptr ? kolasiz(ctx, refs) : 0; }

// Every pair of two REF arrays of attribute descriptors matches.
bool same_attributes(kgsmp* ctx, const uint8_t* oid1, const uint8_t* oid2, korfc** a, korfc** b) {
  // Elements are paired by position, so the same parameters in another order don't match. Two
  // missing arrays, or a missing and an empty one, both count 0 and match.
  const uint32_t n = count(ctx, a);
  if (n != count(ctx, b)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    void* x = kocpin(ctx, a[i], kPinAny, 2, KOHD_SESSION, KOHD_CALL, kLockNone, 0);
    void* y = kocpin(ctx, b[i], kPinAny, 2, KOHD_SESSION, KOHD_CALL, kLockNone, 0);
    const int32_t same = kotcmpad(ctx, oid1, oid2, x, y, 0);
    // Unpinning comes before the test of the result, so an early return leaves no pin behind.
    kocunp(ctx, y, 0);
    kocunp(ctx, x, 0);
    if (same == 0) return false;
  }
  return true;
}

}  // namespace

extern "C" {

int32_t kotcmpad(kgsmp*, const uint8_t* oid1, const uint8_t* oid2, const void* ado1, const void* ado2,
                 uint32_t nameflag) {
  const auto* a = static_cast<const kotad*>(ado1);
  const auto* b = static_cast<const kotad*>(ado2);
  if (nameflag != 0 && !same_text(a->kotadnam, b->kotadnam)) return 0;
  if (a->kotadid != b->kotadid) return 0;
  // Only the REFs are compared here; the version numbers kept beside them, kotadtvn and kotadpvn,
  // have no part in the match.
  if (!same_ref(a->kotadtyp, b->kotadtyp, oid1, oid2) || !same_ref(a->kotadprf, b->kotadprf, oid1, oid2)) return 0;
  if (!same_text(a->kotaddef, b->kotaddef)) return 0;
  if (a->kotadflg != b->kotadflg || a->kotadlen != b->kotadlen || a->kotadscl != b->kotadscl ||
      a->kotadlim != b->kotadlim || a->kotadcnt != b->kotadcnt) {
    return 0;
  }
  // The flag words are already known to be equal, so the form taken from one side holds for both.
  // apply_setting stores the form less one, so a setting of 3 gives form 2 here and makes the
  // character set ids count, while a setting of 1 or 2 leaves them out.
  const uint32_t form = (a->kotadflg & KOTAD_F_CSFORM) >> KOTAD_F_CSFORM_SHIFT;
  if (form >= 2 && a->kotadcsi != b->kotadcsi) return 0;
  return 1;
}

int32_t kotcmpmd(kgsmp* ctx, const uint8_t* oid1, const uint8_t* oid2, const void* mdo1, const void* mdo2) {
  const auto* a = static_cast<const kotmd*>(mdo1);
  const auto* b = static_cast<const kotmd*>(mdo2);
  if (!same_text(a->kotmdnam, b->kotmdnam) || a->kotmdflg != b->kotmdflg || a->kotmdwrd != b->kotmdwrd) return 0;
  // Names inside the two arrays are ignored because same_attributes passes nameflag 0, so a
  // renamed parameter still matches. The method's own name must agree.
  if (!same_attributes(ctx, oid1, oid2, a->kotmdpar, b->kotmdpar)) return 0;
  return same_attributes(ctx, oid1, oid2, a->kotmdres, b->kotmdres) ? 1 : 0;
}

}  // extern "C"
