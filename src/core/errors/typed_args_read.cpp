// Reading typed argument lists: entries by index, values as numbers, the
// count, and the reader guard.
#include <cstring>

#include "core/errors/typed_args.h"
#include "core/errors/typed_args_internal.h"

namespace {

// Number of entries before the end entry, at most LWSFD_MAXELEM.
uint32_t lwsfdcount(const lwsfdent *ents) {
  // The bound is tested before the entry, so a list without an end entry stops at LWSFD_MAXELEM
  // and nothing past it is read.
  uint32_t n = 0;
  while (n < LWSFD_MAXELEM && ents[n].typ_lwsfdent != lwsftend) ++n;
  return n;
}

// Copying the bytes avoids reading through a union member of another type; on a little-endian
// machine an 8-byte 0x100000002 gives 2.
int32_t lwsfdfirst4(const lwsfdent &ent) {
  int32_t v = 0;
  std::memcpy(&v, ent.val_lwsfdent.bytes, sizeof v);
  return v;
}

}  // namespace

extern "C" uint32_t lwsfdcnt(const lwsfdsc *list) {
  if (list == nullptr || list->ele_lwsfdsc == nullptr) return 0;
  return lwsfdcount(list->ele_lwsfdsc);
}

// The index counts from 0, unlike in lwsfdval, and *err is written only on failure, so callers
// must clear it first.
extern "C" lwsfty lwsfdg(lwsfdsc *list, uint32_t index, void **valp,
                         uint32_t **lenp, int32_t *err) {
  if (valp != nullptr) *valp = nullptr;
  if (lenp != nullptr) *lenp = nullptr;
  if (list == nullptr) {
    *err = LWSFDE_NOLIST;
    return lwsftunk;
  }
  if (index >= lwsfdcnt(list)) {
    *err = LWSFDE_RANGE;
    return lwsftunk;
  }
  lwsfdent &ent = list->ele_lwsfdsc[index];
  // An lwsftfup entry reports its type but leaves both pointers null. Otherwise they point into
  // the list itself, so writes through them change the entry.
  if (ent.typ_lwsfdent != lwsftfup) {
    if (valp != nullptr) *valp = &ent.val_lwsfdent;
    if (lenp != nullptr) *lenp = &ent.len_lwsfdent;
  }
  return ent.typ_lwsfdent;
}

// A result of 0 can be a stored 0, a type without a number here or a failure; only *err tells a
// failure apart.
extern "C" int32_t lwsfdval(const lwsfdent *ents, uint32_t index,
                            int32_t *err) {
  if (index == 0) {
    *err = LWSFDE_INDEX0;
    return 0;
  }
  if (ents == nullptr) {
    *err = LWSFDE_NOLIST;
    return 0;
  }
  // Never read past the end entry.
  if (index > lwsfdcount(ents)) {
    *err = LWSFDE_RANGE;
    return 0;
  }
  const lwsfdent &ent = ents[index - 1];
  const lwsfdvu &v = ent.val_lwsfdent;
  switch (ent.typ_lwsfdent) {
    case lwsftiva:
    case lwsftsb4:
      return v.sb4;
    case lwsftub1:
    case lwsfttxt:
      return v.ub1;
    case lwsftub2:
      return v.ub2;
    case lwsftsb1:
    case lwsfteb1:
      return v.sb1;
    case lwsftsb2:
    case lwsfteb2:
      return v.sb2;
    // An lwsftub4 above INT32_MAX turns negative: 4294967295 comes back as -1.
    case lwsftub4: case lwsfteb4: case lwsftuwd: case lwsftswd:
    case lwsftewd: case lwsftszt: case lwsftsbg: case lwsftubg:
    case lwsftsb8: case lwsftub8:
      // Four-byte values whole; wider ones (size_t and the 8-byte codes)
      // by their first four bytes.
      return lwsfdfirst4(ent);
    default:
      return 0;
  }
}

// The returned guard is part of the list and lives no longer than it.
extern "C" sltsmx *lwsfdal(sltsctx *, lwsfdsc *list, void *) {
  if (list == nullptr) return nullptr;
  list->mx_lwsfdsc.mutex_sltsmx = sltsimAcq;
  return &list->mx_lwsfdsc;
}

extern "C" sltsmx *lwsfdrl(sltsctx *, lwsfdsc *list, void *) {
  if (list == nullptr) return nullptr;
  list->mx_lwsfdsc.mutex_sltsmx = sltsimFree;
  return &list->mx_lwsfdsc;
}
