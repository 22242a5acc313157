// Varying strings, raws and canonical raws: each one chunk of the object
// heap holding a length and the bytes. Assigning reuses a chunk that has
// room to spare and otherwise sizes it to exactly what the value needs, so
// that values that grow a little at a time do not move every time.
#include <string.h>

#include "objects/datatypes/datatypes.h"
#include "objects/heap/object_heap.h"

namespace {

constexpr const char* kString = "kol vstring";
constexpr const char* kRaw = "kol raw";
constexpr const char* kCanonical = "kol canonical";

// Sizes above the limit would wrap the chunk size (size plus its length
// word) past 32 bits.
void check_size(kgsmp* ctx, uint32_t size) {
  if (size > KOL_MAXSIZE) {
    kgesec2(ctx, ctx->kgefac, KOL_E_TOOLONG, KGENUM(size), KGENUM(KOL_MAXSIZE));
  }
}

// The chunk at *place sized to len bytes (allocated in dur when there is
// none; a resized chunk keeps its duration).
void* sized(kgsmp* ctx, void* chunk, uint64_t len, uint16_t dur, const char* comment) {
  void* p = chunk;
  kohrsc(ctx, static_cast<int64_t>(len), &p, dur, 0, comment, nullptr, nullptr);
  return p;
}

// Whether an existing chunk has at least need usable bytes.
bool has_room(kgsmp* ctx, const void* chunk, uint64_t need) {
  return chunk != nullptr && kohlnm(ctx, chunk, nullptr, nullptr) >= need;
}

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

extern "C" {

kolvstr* kolvrsz(kgsmp* ctx, uint32_t size, uint16_t dur, kolvstr* str) {
  if (size == 0) {
    if (str != nullptr) kohfrm(ctx, str, kString, nullptr, nullptr);
    return nullptr;
  }
  check_size(ctx, size);
  auto* s = static_cast<kolvstr*>(sized(ctx, str, uint64_t{size} + 4, dur, kString));
  s->len_kolvstr = 0;
  s->data_kolvstr[0] = '\0';
  return s;
}

void kolvats(kgsmp* ctx, const char* text, uint32_t len, uint16_t dur, kolvstr** target) {
  kolvstr* t = *target;
  if (text == nullptr || len == 0) {
    if (t != nullptr) {
      t->len_kolvstr = 0;
      t->data_kolvstr[0] = '\0';
    }
    return;
  }
  check_size(ctx, len);
  // A string assigned to itself already holds its text; resizing first
  // could free the very bytes that are to be copied.
  if (t != nullptr && text == t->data_kolvstr && len == t->len_kolvstr) return;
  if (!has_room(ctx, t, uint64_t{len} + 9)) {
    t = static_cast<kolvstr*>(sized(ctx, t, uint64_t{len} + 5, dur, kString));
    *target = t;
  }
  t->len_kolvstr = len;
  memmove(t->data_kolvstr, text, len);
  t->data_kolvstr[len] = '\0';
}

void kolvass(kgsmp* ctx, const kolvstr* src, uint16_t dur, kolvstr** target) {
  kolvats(ctx, src != nullptr ? src->data_kolvstr : nullptr, src != nullptr ? src->len_kolvstr : 0, dur, target);
}

kolraw* kolwrsz(kgsmp* ctx, uint32_t size, uint16_t dur, kolraw* raw) {
  if (size == 0) {
    if (raw != nullptr) kohfrm(ctx, raw, kRaw, nullptr, nullptr);
    return nullptr;
  }
  check_size(ctx, size);
  auto* r = static_cast<kolraw*>(sized(ctx, raw, uint64_t{size} + 4, dur, kRaw));
  r->len_kolraw = 0;
  return r;
}

void kolwabr(kgsmp* ctx, const uint8_t* bytes, uint32_t len, uint16_t dur, kolraw** target) {
  kolraw* t = *target;
  if (bytes == nullptr || len == 0) {
    if (t != nullptr) t->len_kolraw = 0;
    return;
  }
  check_size(ctx, len);
  if (t != nullptr && bytes == t->data_kolraw && len == t->len_kolraw) return;
  if (!has_room(ctx, t, uint64_t{len} + 8)) {
    t = static_cast<kolraw*>(sized(ctx, t, uint64_t{len} + 4, dur, kRaw));
    *target = t;
  }
  memmove(t->data_kolraw, bytes, len);
  t->len_kolraw = len;
}

kolorw* kolorsz(kgsmp* ctx, uint32_t size, uint16_t dur, kolorw* raw) {
  if (size == 0) {
    if (raw != nullptr) kohfrm(ctx, raw, kCanonical, nullptr, nullptr);
    return nullptr;
  }
  void* p = raw;
  kohrsm(ctx, static_cast<int64_t>(uint64_t{size} + 4), &p, dur, kCanonical, nullptr, nullptr);
  auto* r = static_cast<kolorw*>(p);
  put_be32(r, 0);
  return r;
}

uint32_t kologsz(const kolorw* raw) {
  return static_cast<uint32_t>(raw[0]) << 24 | static_cast<uint32_t>(raw[1]) << 16 |
         static_cast<uint32_t>(raw[2]) << 8 | raw[3];
}

void koloabr(kgsmp* ctx, const uint8_t* bytes, uint32_t len, uint16_t dur, kolorw** target) {
  kolorw* t = *target;
  if (bytes == nullptr || len == 0) {
    if (t != nullptr) put_be32(t, 0);
    return;
  }
  if (t != nullptr && bytes == t + 4 && len == kologsz(t)) return;
  if (!has_room(ctx, t, uint64_t{len} + 4)) {
    void* p = t;
    kohrsm(ctx, static_cast<int64_t>(uint64_t{len} + 4), &p, dur, kCanonical, nullptr, nullptr);
    t = static_cast<kolorw*>(p);
    *target = t;
  }
  memmove(t + 4, bytes, len);
  put_be32(t, len);
}

void koloarr(kgsmp* ctx, const kolorw* src, uint16_t dur, kolorw** target) {
  koloabr(ctx, src != nullptr ? src + 4 : nullptr, src != nullptr ? kologsz(src) : 0, dur, target);
}

}  // extern "C"
