// The contiguous-array stream (a caller's buffer, with no bounds: the
// caller answers for the lengths) and the sub-stream (a window of another
// stream from an offset).
#include <string.h>

#include "kernel/segarray/segmented_array.h"

namespace {

uint8_t* buffer(kghsstream* s) { return static_cast<uint8_t*>(s->data_kghsstream); }

kghsso* window(kghsstream* s) { return static_cast<kghsso*>(s->data_kghsstream); }
kghsstream* under(kghsstream* s) { return window(s)->uls_kghsso; }
const kghsscbk* methods(kghsstream* s) { return under(s)->mthds_kghsstream; }
// Offsets add up through nested windows: position 5 in a window at 100 of a window at 20 ends at
// 125 of the stream below both.
uint32_t shifted(kghsstream* s, uint32_t pos) { return pos + window(s)->offset_kghsso; }

}  // namespace

extern "C" kghssmt kghscatype(kgsmp*, kghsstream*) { return KGHSTCAR; }

// The length cell is left alone, as this stream knows no end to measure to.
extern "C" kghssms kghscagptr(kgsmp*, kghsstream* s, uint32_t pos, uint32_t*, uint8_t** ptr) {
  *ptr = buffer(s) + pos;
  return KGHSSOK;
}

extern "C" kghssms kghscaread(kgsmp*, kghsstream* s, uint32_t pos, void* buf, uint32_t* len) {
  // memmove allows the caller's buffer to overlap the stream's.
  memmove(buf, buffer(s) + pos, *len);
  return KGHSSOK;
}

// No bytes are copied: *ptr is replaced by an address inside the stream's buffer, so the caller
// must read through *ptr afterwards.
extern "C" kghssms kghscafread(kgsmp*, kghsstream* s, uint32_t pos, uint8_t** ptr, uint32_t*) {
  *ptr = buffer(s) + pos;
  return KGHSSOK;
}

extern "C" kghssms kghscawrite(kgsmp*, kghsstream* s, uint32_t pos, const void* buf, uint32_t* len) {
  memmove(buffer(s) + pos, buf, *len);
  return KGHSSOK;
}

extern "C" kghssms kghscaset(kgsmp*, kghsstream* s, uint32_t pos, int32_t value, uint32_t* len) {
  // Only the low byte counts: 0x141 fills with 0x41.
  memset(buffer(s) + pos, value & 0xff, *len);
  return KGHSSOK;
}

extern "C" kghssms kghscamove(kgsmp*, kghsstream* s, uint32_t dst, uint32_t src, uint32_t* len) {
  memmove(buffer(s) + dst, buffer(s) + src, *len);
  return KGHSSOK;
}

extern "C" kghssms kghscacopy(kgsmp* ctx, kghsstream* s, uint32_t dst, kghsstream* from, uint32_t srcpos,
                              uint32_t* len) {
  // The source stream reads straight into the buffer and gets the length cell itself, so a source
  // that ends early can report it there; its status is passed on.
  return from->mthds_kghsstream->read_kghsscbk(ctx, from, srcpos, buffer(s) + dst, len);
}

// Reports the window's own type, not that of the stream below.
extern "C" kghssmt kghssstype(kgsmp*, kghsstream*) { return KGHSTSSM; }

extern "C" kghssms kghsssgptr(kgsmp* ctx, kghsstream* s, uint32_t pos, uint32_t* len, uint8_t** ptr) {
  // The underlying stream is passed in place of the window, because its methods expect their own
  // kind of data pointer. The window holds no length, so any bounds are those of the stream below.
  return methods(s)->gptr_kghsscbk(ctx, under(s), shifted(s, pos), len, ptr);
}

extern "C" kghssms kghsssread(kgsmp* ctx, kghsstream* s, uint32_t pos, void* buf, uint32_t* len) {
  return methods(s)->read_kghsscbk(ctx, under(s), shifted(s, pos), buf, len);
}

extern "C" kghssms kghsssfread(kgsmp* ctx, kghsstream* s, uint32_t pos, uint8_t** ptr, uint32_t* len) {
  return methods(s)->fread_kghsscbk(ctx, under(s), shifted(s, pos), ptr, len);
}

extern "C" kghssms kghssswrite(kgsmp* ctx, kghsstream* s, uint32_t pos, const void* buf, uint32_t* len) {
  return methods(s)->write_kghsscbk(ctx, under(s), shifted(s, pos), buf, len);
}

extern "C" kghssms kghsssset(kgsmp* ctx, kghsstream* s, uint32_t pos, int32_t value, uint32_t* len) {
  return methods(s)->set_kghsscbk(ctx, under(s), shifted(s, pos), value, len);
}

extern "C" kghssms kghsssmove(kgsmp* ctx, kghsstream* s, uint32_t dst, uint32_t src, uint32_t* len) {
  // Both positions are relative to the window, so both are shifted.
  return methods(s)->move_kghsscbk(ctx, under(s), shifted(s, dst), shifted(s, src), len);
}

extern "C" kghssms kghssscopy(kgsmp* ctx, kghsstream* s, uint32_t dst, kghsstream* from, uint32_t srcpos,
                              uint32_t* len) {
  // Only the destination is shifted: srcpos belongs to `from`, which adds its own offset if it is
  // a window too.
  return methods(s)->copy_kghsscbk(ctx, under(s), shifted(s, dst), from, srcpos, len);
}

// Entries are matched by position, so their order has to follow kghsscbk.
extern "C" constinit const kghsscbk kghscaproc = {kghscatype, kghscagptr, kghscaread, kghscafread,
                                                  kghscawrite, kghscaset, kghscamove, kghscacopy};
extern "C" constinit const kghsscbk kghsssproc = {kghssstype, kghsssgptr, kghsssread, kghsssfread,
                                                  kghssswrite, kghsssset, kghsssmove, kghssscopy};
