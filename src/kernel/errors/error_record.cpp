// Recording errors: entries on the stack, items packed into the argument
// buffer, and entries inserted below the top barrier's errors.
#include <string.h>

#include "kernel/errors/error_area_internal.h"

namespace {

// Packs items into [at, at + room) in the buffer format. An item that does
// not fit is cut to the room left less its header, after which the room is
// exhausted; when an item finds no more than a header's room, the entry
// keeps no items at all.
struct packer {
  uint8_t* at;
  size_t room;
  int32_t count = 0;
  size_t used = 0;
  bool dropped = false;

  // An item is a kind byte, a 32-bit length and the bytes. If it is too long it is cut to fit,
  // which leaves room at 0, so a further item sets dropped. An empty item still fits when exactly
  // a header's room is left.
  void add(int kind, const uint8_t* bytes, size_t len, bool keeplow) {
    if (dropped) return;
    if (KGE_ITEM_HDR + len > room) {
      if (room <= KGE_ITEM_HDR) {
        dropped = true;
        return;
      }
      // With room for 3 bytes after the header, the number 12345 is stored as 345, while the text
      // "abcde" is stored as "abc".
      const size_t cut = room - KGE_ITEM_HDR;
      // A number keeps its low-order digits.
      if (keeplow) bytes += len - cut;
      len = cut;
    }
    at[0] = static_cast<uint8_t>(kind);
    const uint32_t len32 = static_cast<uint32_t>(len);
    // Copied bytewise because the length follows a single kind byte and items are packed without
    // padding, so it may be unaligned. kgeitemat reads it back the same way.
    memcpy(at + 1, &len32, sizeof len32);
    if (len != 0) memcpy(at + KGE_ITEM_HDR, bytes, len);
    at += KGE_ITEM_HDR + len;
    room -= KGE_ITEM_HDR + len;
    used += KGE_ITEM_HDR + len;
    count++;
  }

  // Digits come out lowest first and are then reversed: 305 gives "503" in rev and "305" in
  // digits. The do loop makes 0 yield "0", and 24 bytes hold the 20 digits of the largest 64-bit
  // value.
  void number(uintptr_t v) {
    char digits[24];
    size_t n = 0;
    char rev[24];
    do {
      rev[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (size_t i = 0; i < n; i++) digits[i] = rev[n - 1 - i];
    add(KGE_ITEM_DIGITS, reinterpret_cast<const uint8_t*>(digits), n, true);
  }

  // A null pointer still adds an item, of length 0, so the items after it keep their positions in
  // the message.
  void text(const void* p, size_t len) {
    add(KGE_ITEM_BYTES, static_cast<const uint8_t*>(p), p != nullptr ? len : 0, false);
  }
};

bool has_items(const kgeitems* it) {
  return it->msg != nullptr || it->codekind != 0 || it->n > 0;
}

// Packs an entry's items (kgeadp) into [dst, dst + room).
packer pack(kgeitems* it, uint8_t* dst, size_t room) {
  packer p{dst, room};
  // A message text excludes everything else: the code, name and arguments are not packed beside
  // it.
  if (it->msg != nullptr) {
    p.text(it->msg, it->msglen);
  } else {
    if (it->codekind == KGE_ITEM_DIGITS) {
      p.number(it->code);
    } else if (it->codekind == KGE_ITEM_BYTES) {
      p.text(it->name, strnlen(it->name, KGE_NAME_MAX));
    }
    // n counts items, not variadic values: a number takes two (kind, value) and a text three
    // (kind, length, pointer). The values must be read in exactly this order, and reading
    // continues after a drop.
    for (int i = 0; i < it->n && it->ap != nullptr; i++) {
      const int kind = va_arg(*it->ap, int);
      if (kind == KGE_ARG_NUMBER) {
        p.number(va_arg(*it->ap, uintptr_t));
      } else {
        const size_t len = va_arg(*it->ap, size_t);
        p.text(va_arg(*it->ap, const void*), len);
      }
    }
  }
  // Items packed before the drop are given up too. Their bytes stay in the buffer, but with used
  // at 0 the caller does not advance past them, and the next entry may overwrite them.
  if (p.dropped) {
    p.count = 0;
    p.used = 0;
  }
  return p;
}

void fill_numbered(kgeer* e, kgefa* fac, int32_t errnum, uint8_t* items, const packer& p,
                   bool message) {
  e->kgeertyp = KGEER_NUMBERED;
  e->kgeerfac = fac;
  kgeern* r = &e->kgeeruni.kgeerer_;
  r->kgeerer_ = errnum;
  r->kgeerpa_ = items;
  r->kgeercn_ = p.count;
  r->kgeerle_ = static_cast<int32_t>(p.used);
  r->kgeerfl_ = message ? KGEER_MESSAGE : 0;
}

bool has_bytes(const kgeer* e) {
  return e->kgeertyp == KGEER_NUMBERED && e->kgeeruni.kgeerer_.kgeerle_ > 0;
}

}  // namespace

// Takes the next slot and packs the items at kgepgbpa, the first free byte of the argument buffer.
// A full stack returns null and changes nothing. A full buffer still records the error, only
// without items.
kgeer* kgeade(kgsmp* ctx, kgefa* fac, int32_t errnum, kgeitems* items) {
  kgepg* a = &ctx->kgepga;
  if (a->kgepgter >= KGEPG_MAXERR) return nullptr;
  kgeer* e = &a->kgepgerr[a->kgepgter++];
  memset(e, 0, sizeof *e);
  packer p{a->kgepgbpa, 0};
  if (has_items(items)) p = pack(items, a->kgepgbpa, static_cast<size_t>(a->kgepgepa - a->kgepgbpa));
  fill_numbered(e, fac, errnum, a->kgepgbpa, p, items->msg != nullptr);
  a->kgepgbpa += p.used;
  // A negative kgeemsg marks just one entry as protected and is then reset. With a full stack this
  // point is not reached, so the mark waits for the next entry.
  if (ctx->kgeemsg < 0) {
    e->kgeeruni.kgeerer_.kgeerfl_ |= KGEER_PROTECTED;
    ctx->kgeemsg = 0;
  }
  return e;
}

kgeer* kgeabe(kgsmp* ctx, kgefa* fac, int32_t errnum, kgeitems* items) {
  kgepg* a = &ctx->kgepga;
  if (a->kgepgter >= KGEPG_MAXERR) return nullptr;
  // With five entries and kgebater 3, entries 3 and 4 move up to 4 and 5, and the new one takes 3.
  // Without a barrier it goes to the very bottom.
  const int32_t at = a->kgepgtba != nullptr ? a->kgepgtba->kgebater : 0;
  memmove(&a->kgepgerr[at + 1], &a->kgepgerr[at],
          static_cast<size_t>(a->kgepgter - at) * sizeof(kgeer));
  a->kgepgter++;
  kgeer* e = &a->kgepgerr[at];
  memset(e, 0, sizeof *e);

  // The lowest moved entry that has items is where the new items go.
  kgeer* first = nullptr;
  // Item bytes lie in the buffer in the same order as their entries, and the insertion has to keep
  // that order. Entries without items own no bytes and are passed over.
  for (int32_t i = at + 1; i < a->kgepgter && first == nullptr; i++) {
    if (has_bytes(&a->kgepgerr[i])) first = &a->kgepgerr[i];
  }
  if (first == nullptr) {
    packer p{a->kgepgbpa, 0};
    if (has_items(items)) {
      p = pack(items, a->kgepgbpa, static_cast<size_t>(a->kgepgepa - a->kgepgbpa));
    }
    fill_numbered(e, fac, errnum, a->kgepgbpa, p, items->msg != nullptr);
    a->kgepgbpa += p.used;
    return e;
  }

  // Pack aside, then open a gap in front of the moved entries' items.
  uint8_t scratch[KGE_SCRATCH];
  // The items need both a place in scratch and free room at the end of the buffer, so the smaller
  // of the two limits the packing.
  const size_t free = static_cast<size_t>(a->kgepgepa - a->kgepgbpa);
  packer p{scratch, 0};
  if (has_items(items)) p = pack(items, scratch, free < sizeof scratch ? free : sizeof scratch);
  uint8_t* gap = first->kgeeruni.kgeerer_.kgeerpa_;
  if (p.used != 0) {
    // The regions overlap, hence memmove. If the gap is at offset 40 and 12 bytes are new, the old
    // bytes start at 52, and each moved entry that has items must have its pointer raised by 12 as
    // well.
    memmove(gap + p.used, gap, static_cast<size_t>(a->kgepgbpa - gap));
    memcpy(gap, scratch, p.used);
    for (int32_t i = at + 1; i < a->kgepgter; i++) {
      if (has_bytes(&a->kgepgerr[i])) a->kgepgerr[i].kgeeruni.kgeerer_.kgeerpa_ += p.used;
    }
    a->kgepgbpa += p.used;
  }
  fill_numbered(e, fac, errnum, gap, p, items->msg != nullptr);
  return e;
}

// The record is copied whole into the entry, so rec need not outlive the call. No argument bytes
// are used, and on a full stack the error is silently dropped.
void kgeaos(kgsmp* ctx, const slerc* rec) {
  kgepg* a = &ctx->kgepga;
  if (a->kgepgter >= KGEPG_MAXERR) return;
  kgeer* e = &a->kgepgerr[a->kgepgter++];
  memset(e, 0, sizeof *e);
  e->kgeertyp = KGEER_OSERR;
  e->kgeeruni.kgeerse_ = *rec;
}

// Items are numbered from 1 and have no index, so each call walks the headers from the start. Both
// bounds checks compare with the bytes left, so a length running past the entry's own bytes gives
// false.
bool kgeitemat(const kgeer* e, int32_t i, kgeitem* out) {
  if (e->kgeertyp != KGEER_NUMBERED) return false;
  const kgeern* r = &e->kgeeruni.kgeerer_;
  if (i < 1 || i > r->kgeercn_) return false;
  const uint8_t* p = r->kgeerpa_;
  const uint8_t* end = p + r->kgeerle_;
  for (int32_t j = 1; j <= i; j++) {
    if (end - p < KGE_ITEM_HDR) return false;
    uint32_t len;
    memcpy(&len, p + 1, sizeof len);
    if (static_cast<size_t>(end - p - KGE_ITEM_HDR) < len) return false;
    if (j == i) {
      out->kind = p[0];
      out->len = len;
      out->bytes = p + KGE_ITEM_HDR;
      return true;
    }
    p += KGE_ITEM_HDR + len;
  }
  return false;
}

// kgeertyp decides which union member is valid, so it must be tested before either number is read.
int32_t kgeernum(const kgeer* e) {
  return e->kgeertyp == KGEER_OSERR ? e->kgeeruni.kgeerse_.slercoer : e->kgeeruni.kgeerer_.kgeerer_;
}

// The record families.

namespace {

// Records on top of the stack (kgeade) or below the top barrier (kgeabe).
template <kgeer* (*Add)(kgsmp*, kgefa*, int32_t, kgeitems*)>
void record(kgsmp* ctx, kgefa* fac, int32_t errnum, int n, va_list* ap) {
  kgeitems it;
  it.n = n;
  it.ap = ap;
  Add(ctx, fac, errnum, &it);
  kgehook(ctx, errnum);
}

// Records a message text as the entry's only item.
template <kgeer* (*Add)(kgsmp*, kgefa*, int32_t, kgeitems*)>
void record_message(kgsmp* ctx, kgefa* fac, int32_t errnum, const void* text, size_t len) {
  kgeitems it;
  // The empty string stands in for null because pack and fill_numbered recognize a message by a
  // non-null msg. A null text thus still gives a message entry, with one item of length 0.
  it.msg = text != nullptr ? text : "";
  it.msglen = text != nullptr ? len : 0;
  Add(ctx, fac, errnum, &it);
  kgehook(ctx, errnum);
}

}  // namespace

extern "C" void kgerev(kgsmp* ctx, kgefa* fac, int32_t errnum, int n, va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  record<kgeade>(ctx, fac, errnum, n, &cp);
  va_end(cp);
}

extern "C" void kgerbv(kgsmp* ctx, kgefa* fac, int32_t errnum, int n, va_list ap) {
  va_list cp;
  va_copy(cp, ap);
  record<kgeabe>(ctx, fac, errnum, n, &cp);
  va_end(cp);
}

extern "C" void kgerec0(kgsmp* ctx, kgefa* fac, int32_t errnum) {
  record<kgeade>(ctx, fac, errnum, 0, nullptr);
}

extern "C" void kgerbc0(kgsmp* ctx, kgefa* fac, int32_t errnum) {
  record<kgeabe>(ctx, fac, errnum, 0, nullptr);
}

KGE_FAMILY8(kgerec, record<kgeade>)
KGE_FAMILY8(kgerbc, record<kgeabe>)

extern "C" void kgerem(kgsmp* ctx, kgefa* fac, int32_t errnum, const void* text, size_t len) {
  record_message<kgeade>(ctx, fac, errnum, text, len);
}

extern "C" void kgerbm(kgsmp* ctx, kgefa* fac, int32_t errnum, const void* text, size_t len) {
  record_message<kgeabe>(ctx, fac, errnum, text, len);
}
