// Frames, the buffer rule and the routine call shared by the two-task layer.
#include "twotask/conversion/byte_moves.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/random.h>
#include <sys/types.h>
#include <time.h>

namespace {

// n bytes into the send buffer, or out of the receive buffer, when they are
// all there: false, with nothing moved, when they are not.
inline bool put_in_place(hstdef *hst, const void *data, uint32_t n) {
  if (n > ttcspan(hst->hstifc.ifcccur, hst->hstifc.ifccsdl)) return false;
  if (n > 0) {
    memcpy(hst->hstifc.ifcccur, data, n);
    hst->hstifc.ifcccur += n;
  }
  return true;
}

inline bool take_in_place(hstdef *hst, void *buffer, uint32_t n) {
  if (n > ttcspan(hst->hstifc.ifcccur, hst->hstifc.ifccrcl)) return false;
  if (n > 0) {
    memcpy(buffer, hst->hstifc.ifcccur, n);
    hst->hstifc.ifcccur += n;
  }
  return true;
}

}  // namespace

extern "C" void *ttcfrm_take(hstdef *hst, size_t size, int32_t *err) {
  const size_t room = TTC_FRAME_ROOM(size);
  uint8_t *top = reinterpret_cast<uint8_t *>(hst->hsttts);
  uint8_t *end = reinterpret_cast<uint8_t *>(hst->hsttte);
  if (top == nullptr || end == nullptr || top > end || static_cast<size_t>(end - top) < room) {
    *err = TTC_ERR_STACK;
    return nullptr;
  }
  hst->hsttts = reinterpret_cast<ttsdef *>(top + room);
  return top;
}

extern "C" void ttcfrm_done(hstdef *hst, void *frame, size_t size) {
  memset(frame, 0, TTC_FRAME_ROOM(size));
  hst->hsttts = static_cast<ttsdef *>(frame);
}

extern "C" void ttcfrm_leave(hstdef *hst, void *frame) { hst->hsttts = static_cast<ttsdef *>(frame); }

namespace {

// A secret of the process in every check word: frames also hold bytes a
// peer sent, and a clear runs the release a holding names, so bytes that
// merely copy a holding's form must not pass for one.
uintptr_t hold_key() {
  static const uintptr_t key = [] {
    uintptr_t k = 0;
    if (getrandom(&k, sizeof k, 0) != static_cast<ssize_t>(sizeof k))
      k = reinterpret_cast<uintptr_t>(&k) ^ static_cast<uintptr_t>(time(nullptr)) * 0x9E3779B97F4A7C15ull;
    return k;
  }();
  return key;
}

// The check word of a holding: its address and release folded together with
// the key, so that neither alone, nor bytes that happen to hold one of them,
// pass.
uintptr_t hold_check(uintptr_t self, ttcfrm_release release) {
  const uintptr_t r = reinterpret_cast<uintptr_t>(release);
  return (self ^ (r << 1 | r >> (sizeof(uintptr_t) * 8 - 1))) * static_cast<uintptr_t>(0x9E3779B97F4A7C15ull) ^
         hold_key();
}

}  // namespace

extern "C" void ttcfrm_keep(ttcfrm_hold *hold, ttcfrm_release release) {
  const uintptr_t self = reinterpret_cast<uintptr_t>(hold);
  hold->self = self;
  hold->release = release;
  hold->check = hold_check(self, release);
}

static_assert(offsetof(ttcfrm_hold, self) == 0, "a holding begins with its own address");

namespace {

// The bytes of a stack up to its last one that is not zero, and a holding
// more, so that a holding whose last words are zero lies inside (its first,
// its own address, never is zero). The rest is zero already: no frame
// reached it since the stack was last cleared, or its frames were cleared
// when their routines completed.
size_t touched(const uint8_t *base, size_t size) {
  // Mostly all of it is zero: compared in large steps first.
  static const uint8_t zero[512] = {};
  size_t end = size;
  for (size_t step : {sizeof zero, size_t{64}, size_t{8}})
    while (end >= step && memcmp(base + end - step, zero, step) == 0) end -= step;
  while (end > 0 && base[end - 1] == 0) --end;
  if (end == 0) return 0;
  const size_t align = alignof(ttcfrm_hold);
  end = (end + align - 1) / align * align + sizeof(ttcfrm_hold);
  return end < size ? end : size;
}

}  // namespace

extern "C" void ttcfrm_clear(hstdef *hst, void *stack, size_t size) {
  uint8_t *const base = static_cast<uint8_t *>(stack);
  // A clear runs before every call, on a stack of some thousands of bytes
  // of which a page's calls leave a few frames at most: only the part that
  // is not zero is looked through and zeroed.
  size = touched(base, size);
  // A holding lies wherever its frame's layout puts it: at some multiple of
  // its alignment from the frame's start, and frames start at multiples of
  // TTC_FRAME_ALIGN from the stack's.
  // The first word, which must be the holding's own address, settles almost
  // every place.
  for (size_t at = 0; at + sizeof(ttcfrm_hold) <= size; at += alignof(ttcfrm_hold)) {
    const uintptr_t self = reinterpret_cast<uintptr_t>(base + at);
    uintptr_t first;
    memcpy(&first, base + at, sizeof first);
    if (first != self) continue;
    ttcfrm_hold h;
    memcpy(&h, base + at, sizeof h);
    if (h.release == nullptr || h.check != hold_check(self, h.release)) continue;
    // Unmarked before the release runs: nothing is given back twice.
    memset(base + at, 0, sizeof h);
    h.release(hst, reinterpret_cast<ttcfrm_hold *>(base + at));
  }
  memset(stack, 0, size);
}

extern "C" uint32_t ttcrcvready(const hstdef *hst) {
  return ttcspan(hst->hstifc.ifcccur, hst->hstifc.ifccrcl);
}

extern "C" uint32_t ttcsndroom(const hstdef *hst) {
  return ttcspan(hst->hstifc.ifcccur, hst->hstifc.ifccsdl);
}

extern "C" int32_t ttcsndb(hstdef *hst, const void *data, uint32_t n) {
  if (put_in_place(hst, data, n)) return 0;
  if (hst->hstifv == nullptr || hst->hstifv->ifcvsndf == nullptr) return TTC_ERR_NOTCONN;
  return hst->hstifv->ifcvsndf(&hst->hstifc, hst->hstifv->ifcvsndw,
                               static_cast<const uint8_t *>(data), n);
}

extern "C" int32_t ttcrcvb(hstdef *hst, void *buffer, uint32_t n) {
  if (take_in_place(hst, buffer, n)) return 0;
  if (hst->hstifv == nullptr || hst->hstifv->ifcvrcvf == nullptr) return TTC_ERR_NOTCONN;
  return hst->hstifv->ifcvrcvf(&hst->hstifc, hst->hstifv->ifcvrcvw,
                               static_cast<uint8_t *>(buffer), n);
}

namespace {

// ttcrtnum and ttcroutine for the moves below, which run for every value
// of every call: kept in this file so that they cost no call.
inline uint8_t routine_number(const hstdef *hst, uint32_t type) {
  if (hst == nullptr || hst->hsttti == nullptr || type >= TTCNPI) return 0;
  const uint8_t n = hst->hsttti[type];
  return n < GYTTTC_COUNT ? n : 0;
}

inline ttcrtn routine_at(const hstdef *hst, uint8_t number) {
  const ttcrtn *table = hst != nullptr && hst->hstttc != nullptr ? hst->hstttc : gytttc;
  const ttcrtn r = table[number];
  return r != nullptr ? r : ttcerr;
}

}  // namespace

extern "C" uint8_t ttcrtnum(const hstdef *hst, uint32_t type) { return routine_number(hst, type); }

extern "C" ttcrtn ttcroutine(const hstdef *hst, uint32_t type) {
  return routine_at(hst, routine_number(hst, type));
}

namespace {

// The value through its routine: every case that the copies in ttcmove do
// not take. Kept out of ttcmove so that the copies, which run for most of
// the some thousand values of a page, pay for no more than they use.
[[gnu::noinline]] int32_t through_routine(hstdef *hst, void *value, int32_t length, uint32_t type,
                                          uint8_t mode, int32_t *lind, uint8_t rn) {
  return routine_at(hst, rn)(hst, value, length, static_cast<uint8_t>(type), mode, lind);
}

}  // namespace

extern "C" int32_t ttcmove(hstdef *hst, void *value, int32_t length, uint32_t type, uint8_t mode,
                           int32_t *lind) {
  if (type >= TTCNPI) return TTC_ERR_UNSUPPORTED;
  // A plain copy that fits the buffer, or a short whole value as its length
  // byte and bytes, is made here when the type's routine is the copying one
  // and nothing is begun in its frame (a value the routine has begun
  // continues through the routine, never the copies).
  if (hst != nullptr && length >= 0 && ttcmovecopies(hst, type)) {
    const uint32_t n = static_cast<uint32_t>(length);
    if (lind == nullptr ? ttcputfixed(hst, value, n, type, mode)
                        : *lind == 0 && ttcputshort(hst, value, n, mode, lind))
      return 0;
  }
  return through_routine(hst, value, length, type, mode, lind, routine_number(hst, type));
}

extern "C" int32_t ttcdescl(hstdef *hst, uint32_t type, int32_t length, int32_t *answer) {
  uint8_t area[2] = {0, 0};
  int32_t word = 0;
  const int32_t e =
      ttcroutine(hst, type)(hst, area, length, static_cast<uint8_t>(type), TTC_DESCRIBE, &word);
  if (e == 0) *answer = word;
  return e;
}

extern "C" int32_t ttcwire(hstdef *hst, uint8_t type, uint32_t maxlen, uint8_t *wtype,
                           int32_t *wsize) {
  uint8_t area[2] = {0, 0};
  const int32_t len = maxlen > INT32_MAX ? INT32_MAX : static_cast<int32_t>(maxlen);
  int32_t e = ttcroutine(hst, type)(hst, area, len, type, TTC_DESCRIBE, nullptr);
  if (e != 0) return e;
  *wtype = area[0];
  if (wsize != nullptr) e = ttcdescl(hst, type, len, wsize);
  return e;
}

extern "C" lxglo *ttcglo(hstdef *hst) {
  if (hst->hstlxglop != nullptr) return hst->hstlxglop;
  ttclx *lx = hst_lx(hst);
  return lx != nullptr ? &lx->ttclxglo : nullptr;
}

extern "C" int ttcfinal(int32_t e) {
  switch (e) {
    case 0:
    case TTC_ERR_UNSUPPORTED:
    case TTC_ERR_WORD:
    case TTC_ERR_STACK:
    case TTC_ERR_MODE:
    case TTC_ERR_INTEGER:
    case TTC_ERR_NULL:
    case TTC_ERR_ESCAPE:
    case TTC_ERR_LENGTH:
    case TTC_ERR_DESCLEN:
    case TTC_ERR_DATATYPE:
    case TTC_ERR_MAXLEN6:
    case TTC_ERR_CHARWIDTH:
    case TTC_ERR_FIXEDPIECE:
    case TTC_ERR_PACKEDDIGIT:
    case TTC_ERR_FLOAT:
    case TTC_ERR_INTFIT:
    case TTC_ERR_FRACTION:
    case TTC_ERR_LENFIELD:
    case TTC_ERR_SHORTHOST:
    case TTC_ERR_HOSTLEN:
    case TTC_ERR_NOTERM:
    case TTC_ERR_NUMLEN:
    case TTC_ERR_DIGITS:
    case TTC_ERR_SIGN:
    case TTC_ERR_DISPIN:
    case TTC_ERR_DISPFIT:
    case TTC_ERR_DISPINF:
    case TTC_ERR_DISPSIGN:
    case TTC_ERR_DISPOUT:
    case TTC_ERR_CONVERT:
      return 1;
    default:
      return 0;
  }
}
