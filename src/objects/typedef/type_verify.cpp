// Verification of the REFs a type's descriptors hold.
#include "objects/typedef/type_verify.h"

#include <string.h>

#include "kernel/errors/kernel_errors.h"
#include "objects/cache/object_cache.h"
#include "objects/datatypes/datatypes.h"
#include "objects/datatypes/varrays.h"
#include "objects/types/type_codes.h"
#include "objects/types/type_records.h"

namespace {

// Descriptors are pinned to be read: any version, session allocation,
// call pin duration, no lock.
constexpr uint32_t kPinAny = 3;
constexpr uint32_t kLockNone = 1;

// Inputs go straight to kocpin, so an error of the pin leaves this helper as it was signalled;
// only kotvtrex sets a frame around it.
void* pin(kgsmp* ctx, korfc* ref) { return kocpin(ctx, ref, kPinAny, 2, KOHD_SESSION, KOHD_CALL, kLockNone, 0); }

// Elements of a REF array.
uint32_t count(kgsmp* ctx, korfc** refs) { return refs != nullptr ? kolasiz(ctx, refs) : 0; }

// The kind is the first word of both records, so it can be read before the record type is known.
// Any kind other than KOTMD is taken for an attribute.
const kolvstr* name_of(const void* descriptor) {
  const uint32_t kind = *static_cast<const uint32_t*>(descriptor);
  return kind == KOTMD_KIND ? static_cast<const kotmd*>(descriptor)->kotmdnam
                            : static_cast<const kotad*>(descriptor)->kotadnam;
}

}  // namespace

extern "C" {

void kotvtrex(kgsmp* ctx, const void* descriptor, korfc* ref) {
  if (ref == nullptr) return;
  const uint8_t* oid = nullptr;
  // A reserved OID is recognised from the bytes of the REF, so no cache access is needed. A REF
  // without bytes, or with an OID of another length, goes on to the pin.
  if (ref->korfcrfp != nullptr && korfpoid(ref->korfcrfp, &oid) == KOIDF_SIZE && kotoidrsv(oid)) return;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    // The pin only proves that the type can be had, so it is released at once.
    kocunp(ctx, pin(ctx, ref), 0);
    kgefrpop(ctx, &fr);
    return;
  }
  const int32_t n = kgegec(ctx, 1);
  // Just the two codes for a REF that pins nothing become 22311; others are signalled again before
  // the stack is cleared.
  if (n != KOC_E_NOTFOUND && n != KOC_E_INVALID) kgerse(ctx);
  kgeres(ctx);
  const kolvstr* name = name_of(descriptor);
  kgesec1(ctx, ctx->kgefac, KOTV_E_NOTYPE, KGETXT(name != nullptr ? name->data_kolvstr : "",
                                                  name != nullptr ? name->len_kolvstr : 0));
}

void kotvatex(kgsmp* ctx, korfc* ado) {
  // Pinned outside the frame of kotvtrex, so a failure here keeps its own code.
  const auto* ad = static_cast<const kotad*>(pin(ctx, ado));
  kotvtrex(ctx, ad, ad->kotadtyp);
  if ((ad->kotadflg & KOTAD_F_PARAMETERIZED) != 0) kotvtrex(ctx, ad, ad->kotadprf);
  if (ad->kotadcnt == 1) kotvtrex(ctx, ad, ad->kotadxrf);
  kocunp(ctx, const_cast<kotad*>(ad), 0);
}

void kotvmex(kgsmp* ctx, korfc* mdo) {
  const auto* md = static_cast<const kotmd*>(pin(ctx, mdo));
  for (uint32_t i = 0, n = count(ctx, md->kotmdpar); i < n; ++i) kotvatex(ctx, md->kotmdpar[i]);
  for (uint32_t i = 0, n = count(ctx, md->kotmdres); i < n; ++i) kotvatex(ctx, md->kotmdres[i]);
  kocunp(ctx, const_cast<kotmd*>(md), 0);
}

void kotverify(kgsmp* ctx, const void* body) {
  const auto* tb = static_cast<const kottb*>(body);
  for (uint32_t i = 0, n = count(ctx, tb->kottbatt); i < n; ++i) kotvatex(ctx, tb->kottbatt[i]);
  for (uint32_t i = 0, n = count(ctx, tb->kottbmet); i < n; ++i) kotvmex(ctx, tb->kottbmet[i]);
}

}  // extern "C"
