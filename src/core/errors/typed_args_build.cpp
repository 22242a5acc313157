// Building, extending and releasing typed argument lists. Values given by
// address are read when the entry is filled; texts and byte strings are
// copied into memory of the environment's thread-services context.
#include <array>
#include <cstring>

#include "core/errors/typed_args.h"
#include "core/errors/typed_args_internal.h"

namespace {

// A work array as long as the longest list with its end entry, plus the
// one element an insert adds.
using lwsfdwork = std::array<lwsfdent, LWSFD_MAXELEM + 1>;

lwsfty lwsfdfail(lwsfdent *ent, int32_t *err, int32_t code) {
  // Marking the entry as well as returning the code keeps a half-filled entry from passing for a
  // valid one.
  ent->typ_lwsfdent = lwsftunk;
  *err = code;
  return lwsftunk;
}

// Reads n bytes from the caller's pointer into the entry's value.
lwsfty lwsfdbyptr(lwsfdent *ent, int32_t *err, const void *src, size_t n) {
  if (src == nullptr) return lwsfdfail(ent, err, LWSFDE_BADTYPE);
  // Copying bytes puts no alignment demand on the caller's pointer. lwsfdsev has zeroed the value,
  // so the bytes beyond n stay 0.
  std::memcpy(ent->val_lwsfdent.bytes, src, n);
  // The entry's code is returned, not the caller's, because lwsfdsev may already have replaced a
  // pointer code by the code it stores.
  return ent->typ_lwsfdent;
}

// Copies len bytes (plus a NUL when terminate) into the environment's
// memory; the copy's address goes to the entry's value.
bool lwsfdcopy(lwsfdenv *env, lwsfdent *ent, const void *src, size_t len,
               bool terminate) {
  auto *copy = static_cast<char *>(
      slwmmgetmem(env->ctx_lwsfdenv, len + (terminate ? 1 : 0), 0));
  if (copy == nullptr) return false;
  if (len != 0) std::memcpy(copy, src, len);
  if (terminate) copy[len] = '\0';
  ent->val_lwsfdent.txt = copy;
  return true;
}

// Releases the copies of elements [0, n).
void lwsfdrelwork(lwsfdenv *env, lwsfdent *ents, size_t n) {
  // Releasing writes to its own error word, so the code that explains the original failure
  // survives the cleanup.
  int32_t ignored = LWSFDE_NONE;
  for (size_t i = 0; i < n; ++i) lwsfder(env, &ents[i], &ignored);
}

// Number of entries before the end entry, at most LWSFD_MAXELEM.
uint32_t lwsfdlen(const lwsfdent *ents) {
  uint32_t n = 0;
  while (n < LWSFD_MAXELEM && ents[n].typ_lwsfdent != lwsftend) ++n;
  return n;
}

}  // namespace

extern "C" lwsfty lwsfdsev(lwsfdenv *env, lwsfdent *ent, lwsfty type,
                           int32_t *err, va_list *ap) {
  // Clearing value and length first means that a failure or a null value leaves no stale pointer
  // for lwsfder to release.
  ent->typ_lwsfdent = type;
  ent->val_lwsfdent.ub8 = 0;
  ent->len_lwsfdent = 0;
  switch (type) {
    case lwsftend:
      return lwsftend;
    case lwsftiva:
      ent->val_lwsfdent.sb4 = va_arg(*ap, int);
      return type;
    case lwsftfva:
      ent->val_lwsfdent.dbl = va_arg(*ap, double);
      return type;
    case lwsftub1: case lwsftsb1: case lwsfteb1: case lwsfttxt:
      return lwsfdbyptr(ent, err, va_arg(*ap, const void *), 1);
    case lwsftub2: case lwsftsb2: case lwsfteb2:
      return lwsfdbyptr(ent, err, va_arg(*ap, const void *), 2);
    case lwsftub4: case lwsftsb4: case lwsfteb4: case lwsftuwd:
    case lwsftswd: case lwsftewd: case lwsftsbg: case lwsftubg:
      return lwsfdbyptr(ent, err, va_arg(*ap, const void *), 4);
    case lwsftszt:
      return lwsfdbyptr(ent, err, va_arg(*ap, const void *), sizeof(size_t));
    case lwsftsb8: case lwsftub8:
      return lwsfdbyptr(ent, err, va_arg(*ap, const void *), 8);
    case lwsftftp:
      // The stored code must be set before the read, since lwsfdbyptr returns the code it finds in
      // the entry.
      ent->typ_lwsfdent = lwsftflt;
      return lwsfdbyptr(ent, err, va_arg(*ap, const void *), sizeof(float));
    case lwsftdbp:
      ent->typ_lwsfdent = lwsftdbl;
      return lwsfdbyptr(ent, err, va_arg(*ap, const void *), sizeof(double));
    case lwsftdvo:
      // Only the pointer is stored. What it points to is not copied and must outlive the list if
      // readers follow it.
      ent->val_lwsfdent.ptr = va_arg(*ap, void *);
      return type;
    case lwsftfup:
      ent->val_lwsfdent.fup = va_arg(*ap, void (*)(void));
      return type;
    case lwsfttxp: {
      const char *text = va_arg(*ap, const char *);
      if (text == nullptr) return lwsfdfail(ent, err, LWSFDE_BADTYPE);
      const size_t len = std::strlen(text);
      // The stored length includes the NUL and must fit in 32 bits, so the largest text accepted
      // has UINT32_MAX - 1 bytes.
      if (len >= UINT32_MAX) return lwsfdfail(ent, err, LWSFDE_BADTYPE);
      if (!lwsfdcopy(env, ent, text, len, true))
        return lwsfdfail(ent, err, LWSFDE_NOMEM);
      // "abc" gets length 4 here, while the codes with an explicit length store 3 for the same
      // text.
      ent->len_lwsfdent = static_cast<uint32_t>(len + 1);
      return type;
    }
    case lwsftbfl: case lwsftbbl: case lwsfttxl: case lwsftbtl:
    case lwsftbbd: case lwsfttdp: {
      const char *bytes = va_arg(*ap, const char *);
      const void *lenp = va_arg(*ap, const void *);
      if (lenp == nullptr) return lwsfdfail(ent, err, LWSFDE_BADTYPE);
      uint32_t len = 0;
      // The length is read as four raw bytes whatever its signedness; the type code then decides
      // whether a set top bit means a negative number.
      std::memcpy(&len, lenp, sizeof len);
      const bool is_signed =
          type == lwsftbbl || type == lwsftbtl || type == lwsftbbd;
      if (is_signed && static_cast<int32_t>(len) < 0)
        return lwsfdfail(ent, err, LWSFDE_NEGLEN);
      // A null address is accepted only together with length 0.
      if (len != 0 && bytes == nullptr)
        return lwsfdfail(ent, err, LWSFDE_BADTYPE);
      if (type == lwsfttxl || type == lwsftbtl || type == lwsftbbd) {
        // Texts end at their first NUL within the given length.
        const void *nul = len != 0 ? std::memchr(bytes, '\0', len) : nullptr;
        // The length becomes the offset of the NUL: with length 10 and a NUL at offset 2, two
        // bytes are kept.
        if (nul != nullptr)
          len = static_cast<uint32_t>(static_cast<const char *>(nul) - bytes);
      }
      ent->len_lwsfdent = len;
      // These codes store an empty argument as a null pointer with length 0, which lwsfder skips.
      // The other length codes go on to lwsfdcopy even when empty.
      if (len == 0 && (type == lwsftbfl || type == lwsfttxl ||
                       type == lwsfttdp)) {
        return type;  // null value
      }
      if (type == lwsfttdp) {
        // The length field keeps the caller's character count, not the byte size of the converted
        // copy. On failure the entry is marked by hand, because lwsfdfail would overwrite what
        // lwsfdtdp put in err.
        char *copy = lwsfdtdp(env, bytes, len, err);
        if (copy == nullptr) {
          ent->len_lwsfdent = 0;
          ent->typ_lwsfdent = lwsftunk;
          return lwsftunk;
        }
        ent->val_lwsfdent.txt = copy;
        return type;
      }
      // Codes 32 and 33 get no NUL, so their readers must go by the length. Where a NUL is added,
      // the length does not count it.
      const bool terminate = type != lwsftbtl && type != lwsftbbd;
      if (!lwsfdcopy(env, ent, bytes, len, terminate)) {
        ent->len_lwsfdent = 0;
        return lwsfdfail(ent, err, LWSFDE_NOMEM);
      }
      return type;
    }
    default:
      // No value is taken from the cursor, as its type is unknown. The pairs after it can no
      // longer be read, so callers must give up here.
      return lwsfdfail(ent, err, LWSFDE_BADTYPE);
  }
}

extern "C" lwsfty lwsfder(lwsfdenv *env, lwsfdent *ent, int32_t *err) {
  const lwsfty type = ent->typ_lwsfdent;
  if (!lwsfdstorable(type)) {
    *err = LWSFDE_BADTYPE;
    return lwsftunk;
  }
  if (lwsfdhascopy(type)) {
    if (ent->val_lwsfdent.ptr != nullptr)
      slwmmputmem(env->ctx_lwsfdenv, ent->val_lwsfdent.ptr, 0);
    // A cleared pointer makes a second release of the same entry harmless. The type code stays, so
    // the entry then reads as a null value.
    ent->val_lwsfdent.ptr = nullptr;
    ent->len_lwsfdent = 0;
  }
  return type;
}

extern "C" lwsfdsc *lwsfdlv(lwsfdenv *env, int32_t *err, va_list ap) {
  va_list cur;
  // Working on a copy leaves the caller's cursor alone. It also gives lwsfdsev a real va_list to
  // point at: where va_list is an array type, the parameter ap is only a pointer and &ap would
  // have the wrong type.
  va_copy(cur, ap);
  lwsfdwork work{};
  size_t filled = 0;
  bool ended = false;
  // The 31 slots hold 30 values and the end entry, so the 31st pair read must be the end code.
  while (filled < LWSFD_MAXELEM) {
    const lwsfty type = va_arg(cur, unsigned int);
    const lwsfty got = lwsfdsev(env, &work[filled], type, err, &cur);
    if (got == lwsftunk) {
      va_end(cur);
      // The failed entry owns no copy and is not yet counted, so releasing the entries before it
      // is enough.
      lwsfdrelwork(env, work.data(), filled);
      return nullptr;
    }
    // The end entry is counted too: two arguments give filled 3, which is the array size allocated
    // below.
    ++filled;
    if (got == lwsftend) {
      ended = true;
      break;
    }
  }
  va_end(cur);
  // All 31 slots were filled with values, and each may own a copy.
  if (!ended) {
    lwsfdrelwork(env, work.data(), filled);
    *err = LWSFDE_FULL;
    return nullptr;
  }
  auto *list = static_cast<lwsfdsc *>(
      slwmmgetmem(env->ctx_lwsfdenv, sizeof(lwsfdsc), 0));
  auto *ents = static_cast<lwsfdent *>(
      slwmmgetmem(env->ctx_lwsfdenv, filled * sizeof(lwsfdent), 0));
  // Both allocations are tried before either is tested, so one may have succeeded and has to be
  // returned.
  if (list == nullptr || ents == nullptr) {
    if (list != nullptr) slwmmputmem(env->ctx_lwsfdenv, list, 0);
    if (ents != nullptr) slwmmputmem(env->ctx_lwsfdenv, ents, 0);
    lwsfdrelwork(env, work.data(), filled);
    *err = LWSFDE_NOMEM;
    return nullptr;
  }
  // The copied elements carry the text pointers along. From here the list owns those copies, and
  // the work array must not release them.
  std::memcpy(ents, work.data(), filled * sizeof(lwsfdent));
  *list = lwsfdsc{};
  list->ele_lwsfdsc = ents;
  return list;
}

extern "C" lwsfdsc *lwsfdiv(lwsfdenv *env, lwsfdsc *list, int32_t pos,
                            int32_t *err, va_list ap) {
  if (pos < -1) {
    *err = LWSFDE_BADPOS;
    return nullptr;
  }
  if (list == nullptr || list->ele_lwsfdsc == nullptr) {
    *err = LWSFDE_NOLIST;
    return nullptr;
  }
  va_list cur;
  va_copy(cur, ap);
  lwsfdent added{};
  const lwsfty type = va_arg(cur, unsigned int);
  // The value is read before the room in the list is known, so each later failure has to release
  // the copy it may own.
  const lwsfty got = lwsfdsev(env, &added, type, err, &cur);
  va_end(cur);
  if (got == lwsftend) {
    *err = LWSFDE_INSEND;
    return nullptr;
  }
  // lwsfdsev has already set err and left nothing to release.
  if (got == lwsftunk) return nullptr;

  const uint32_t count = lwsfdlen(list->ele_lwsfdsc);
  if (count >= LWSFD_MAXARGS) {
    lwsfdrelwork(env, &added, 1);
    *err = LWSFDE_FULL;
    return nullptr;
  }
  // Where the new entry goes: 0 or 1 first, -1 last, k the k-th.
  uint32_t at = 0;
  if (pos == -1) {
    at = count;
  } else if (pos >= 2) {
    // Position 3 becomes index 2. A position past the end is cut to an append: position 5 in a
    // list of two gives index 2.
    at = static_cast<uint32_t>(pos) - 1;
    if (at > count) at = count;
  }
  lwsfdwork work{};
  const lwsfdent *old = list->ele_lwsfdsc;
  // The new order is put together in the work array. With three entries and at 1, it holds old 0,
  // the added one, old 1 and old 2, then the end entry at index 4.
  std::memcpy(work.data(), old, at * sizeof(lwsfdent));
  work[at] = added;
  std::memcpy(work.data() + at + 1, old + at, (count - at) * sizeof(lwsfdent));
  work[count + 1] = lwsfdent{};  // end entry

  auto *ents = static_cast<lwsfdent *>(
      slwmmgetmem(env->ctx_lwsfdenv, (count + 2) * sizeof(lwsfdent), 0));
  // The list has not been touched up to this point, so on failure it stays valid and still belongs
  // to the caller.
  if (ents == nullptr) {
    lwsfdrelwork(env, &added, 1);
    *err = LWSFDE_NOMEM;
    return nullptr;
  }
  std::memcpy(ents, work.data(), (count + 2) * sizeof(lwsfdent));
  // Only the old array is released. Its text copies live on through the pointers now in the new
  // array, so lwsfder must not be run on the old elements.
  slwmmputmem(env->ctx_lwsfdenv, list->ele_lwsfdsc, 0);
  list->ele_lwsfdsc = ents;
  // The record keeps its address and only its array changes, so pointers to the list stay valid
  // while pointers to its elements do not.
  return list;
}

extern "C" lwsfdsc *lwsfdi(lwsfdenv *env, lwsfdsc *list, int32_t pos,
                           int32_t *err, ...) {
  va_list ap;
  va_start(ap, err);
  // lwsfdiv reads from its own copy of the cursor, so va_end here still ends an untouched ap.
  lwsfdsc *res = lwsfdiv(env, list, pos, err, ap);
  va_end(ap);
  return res;
}

extern "C" int32_t lwsfdrm(lwsfdenv *env, lwsfdsc *list, int32_t *err) {
  if (list == nullptr) {
    *err = LWSFDE_NOLIST;
    return -17;
  }
  lwsfdent *ents = list->ele_lwsfdsc;
  bool ended = ents == nullptr;  // a list without an array owns nothing else
  for (uint32_t i = 0; !ended && i < LWSFD_MAXELEM; ++i) {
    if (ents[i].typ_lwsfdent == lwsftend) {
      ended = true;
      break;
    }
    // A refused type code stops the release with array and record still allocated. Entries before
    // it have already lost their copies and hold null pointers.
    if (lwsfder(env, &ents[i], err) == lwsftunk) return -17;
  }
  if (!ended) {
    *err = LWSFDE_NOEND;
    return -17;
  }
  // The array goes only after the end entry was found, since until then copies could remain that
  // only its elements point to.
  if (ents != nullptr) slwmmputmem(env->ctx_lwsfdenv, ents, 0);
  slwmmputmem(env->ctx_lwsfdenv, list, 0);
  return 0;
}
