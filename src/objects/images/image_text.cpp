// Images as text; see image_text.h.
#include "objects/images/image_text.h"

#include <stdio.h>
#include <string.h>

#include "datatypes/dates/date_format.h"
#include "datatypes/dates/date_type.h"
#include "kernel/errors/kernel_errors.h"
#include "kernel/heap/heap.h"
#include "objects/datatypes/number_family.h"
#include "objects/pickler/image/image_access.h"
#include "objects/refs/object_refs.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

koxxst* state(void* st) { return static_cast<koxxst*>(st); }

// Writes what fits of n characters; 1 once the room is used up.
int32_t put(koxxst* s, const char* text, size_t n) {
  // Cutting to the room keeps the copy inside the caller's text. Position, room and count then
  // move together, so room plus count stays equal to the room given at the start.
  const uint32_t k = n < s->room_koxxst ? static_cast<uint32_t>(n) : s->room_koxxst;
  memcpy(s->pos_koxxst, text, k);
  s->pos_koxxst += k;
  s->room_koxxst -= k;
  s->count_koxxst += k;
  // A text that fits exactly also returns 1, so the scan stops at a full buffer even if nothing
  // was cut.
  return s->room_koxxst == 0 ? 1 : 0;
}
int32_t put(koxxst* s, const char* text) { return put(s, text, strlen(text)); }

// A quoted piece: the quotes and what fits between them.
int32_t quoted(koxxst* s, const char* text, size_t n) {
  // When the opening quote or the text uses up the room, the closing quote is left out.
  if (put(s, "'") != 0 || put(s, text, n) != 0) return 1;
  return put(s, "'");
}

// The 2-bit null state of the next item, which it then passes.
uint32_t next_state(koxxst* s) {
  // The item is counted even without a bitmap. Each item must pass here once or be counted while
  // skipped, or all later states would be read from the wrong bits.
  const uint32_t i = s->item_koxxst++;
  if (s->nulls_koxxst == nullptr) return 0;
  // Item 5, for example, has its state in byte 7, bits 2 and 3.
  return (s->nulls_koxxst[6 + i / 4] >> ((i % 4) * 2)) & 3u;
}

// A separator unless the item is the first.
int32_t separate(koxxst* s) {
  if (s->first_koxxst != 0) {
    s->first_koxxst = 0;
    return 0;
  }
  return put(s, ",");
}

template <typename T>
T native(const uint8_t* v, uint32_t length) {
  // A value shorter than T leaves the remaining bytes zero, and a longer one is cut. The copy also
  // spares v from having to be aligned for T.
  T x{};
  memcpy(&x, v, length < sizeof x ? length : sizeof x);
  return x;
}

// Renders a value of a kind into the item area; its length. The area holds
// KOXX_ITEMAREA characters and what does not fit is cut there.
size_t render(kgsmp* ctx, char* area, const uint8_t* v, uint32_t length, uint8_t code, uint32_t kind,
              bool* quote) {
  *quote = false;
  int n = 0;
  switch (kind) {
    case kopm_map_float:
      n = snprintf(area, KOXX_ITEMAREA, "%f", static_cast<double>(native<float>(v, length)));
      break;
    case kopm_map_double:
      n = snprintf(area, KOXX_ITEMAREA, "%f", native<double>(v, length));
      break;
    case kopm_map_sb4:
      n = snprintf(area, KOXX_ITEMAREA, "%ld", static_cast<long>(native<int32_t>(v, length)));
      break;
    case kopm_map_ub1:
      n = snprintf(area, KOXX_ITEMAREA, "%u", unsigned{native<uint8_t>(v, length)});
      break;
    case kopm_map_ub2:
      n = snprintf(area, KOXX_ITEMAREA, "%u", unsigned{native<uint16_t>(v, length)});
      break;
    case kopm_map_ub4:
      n = snprintf(area, KOXX_ITEMAREA, "%lu", static_cast<unsigned long>(native<uint32_t>(v, length)));
      break;
    case kopm_map_sb1:
      n = snprintf(area, KOXX_ITEMAREA, "%d", int{native<int8_t>(v, length)});
      break;
    case kopm_map_sb2:
      n = snprintf(area, KOXX_ITEMAREA, "%d", int{native<int16_t>(v, length)});
      break;
    case kopm_map_orld: {
      // A date that is no date renders as damaged rather than raising in
      // the middle of a dump.
      ldxx* dctx = static_cast<ldxx*>(ctx->kgsudtx);
      if (length != LDX_STORED_SIZE || dctx == nullptr || ldxchk(dctx, v, LDXCHK_STORED) != 0) {
        memcpy(area, "ERR", 3);
        // This returns before quote is set, so the mark appears without quotes, unlike a real
        // date.
        return 3;
      }
      ldxg date;
      ldxeti(dctx, v, &date);
      *quote = true;
      n = ldxdts(dctx, reinterpret_cast<uint8_t*>(area), KOXX_ITEMAREA - 1, &date, nullptr);
      break;
    }
    case kopm_map_orln: {
      if (length == 0 || length > LNXQ_MAXLEN) {
        memcpy(area, "ERR", 3);
        return 3;
      }
      uint8_t x[LNXQ_MAXLEN + 1];
      // The value arrives without its length, while kolnpns is given a number with the length in
      // its first byte, so one is put together here.
      x[0] = static_cast<uint8_t>(length);
      memcpy(x + 1, v, length);
      char text[KOLN_TEXT_WIDTH + 1];
      const uint32_t k = kolnpns(ctx, x, text);
      memcpy(area, text, k);
      return k;
    }
    case kopm_map_ptr:
      if (code == KOPM_OTS_REF) {
        // The REF's text form, "00" and its bytes in hexadecimal, cut at
        // the area for a REF longer than the area holds.
        uint8_t cut = 0;
        *quote = true;
        area[0] = '0';
        area[1] = '0';
        // Two digits a byte in the remaining 254 characters show at most 127 bytes of the REF. The
        // cut flag is not passed on, so a longer REF ends without a mark.
        return 2 + koxxrth(v, length, area + 2, KOXX_ITEMAREA - 2, &cut);
      }
      n = snprintf(area, KOXX_ITEMAREA, "ERROR-%u", kind);
      break;
    default:
      n = snprintf(area, KOXX_ITEMAREA, "ERROR-%u", kind);
      break;
  }
  if (n < 0) return 0;
  // snprintf returns the length the full text would have had, so it must be capped. A double of
  // 1e300 needs 308 characters under %f, but the area holds 255 and the terminator.
  return static_cast<size_t>(n) < KOXX_ITEMAREA ? static_cast<size_t>(n) : KOXX_ITEMAREA - 1;
}

bool is_hex_code(uint8_t code) {
  return code == KOPM_OTS_LOB || code == KOPM_OTS_RAW || (code >= 29 && code <= 31);
}

}  // namespace

extern "C" {

// Opens an object or collection, which takes one bitmap item of its own before its contents.
// Inside a skipped item it writes nothing, but still counts the item and goes one level deeper, so
// that the matching koxxcend calls bring the depth back to 0.
int32_t koxxcbeg(koxxst* s, const char* open) {
  if (s->skip_koxxst != 0) {
    s->skip_koxxst++;
    s->item_koxxst++;
    return 0;
  }
  if (separate(s) != 0) return 1;
  const uint32_t ns = next_state(s);
  if (ns == 0) {
    // The first item inside the parenthesis takes no comma.
    s->first_koxxst = 1;
    return put(s, open);
  }
  // A null or damaged item is passed over with all it holds.
  s->skip_koxxst = 1;
  return ns == 1 ? 0 : put(s, "ERR");
}

int32_t koxxcbat(void* st, uint32_t) { return koxxcbeg(state(st), "("); }

int32_t koxxcbco(void* st, uint8_t kind, uint32_t) {
  // Any other kind is marked with ERR, but its elements still render and koxxcend closes the
  // parenthesis.
  return koxxcbeg(state(st), kind == KOPM_OTS_VARRAY || kind == 23 ? "(" : "ERR(");
}

int32_t koxxcend(void* st) {
  koxxst* s = state(st);
  if (s->skip_koxxst != 0) {
    // The end of the null or damaged item itself brings the depth to 0 and writes no parenthesis,
    // as none was opened for it.
    s->skip_koxxst--;
    return 0;
  }
  // An empty object or collection leaves the flag set. Without this reset, the item after it would
  // lose its comma.
  s->first_koxxst = 0;
  return put(s, ")");
}

int32_t koxxcitm(void* st, const uint8_t* value, uint32_t length, const uint8_t*, uint32_t, uint8_t code,
                 uint32_t kind, uint32_t) {
  koxxst* s = state(st);
  if (s->skip_koxxst != 0) {
    s->item_koxxst++;
    return 0;
  }
  // The comma is written before the null state is known, so a null keeps its place: the values 1,
  // null and 3 render as (1,,3).
  if (separate(s) != 0) return 1;
  const uint32_t ns = next_state(s);
  if (ns == 1 || value == nullptr) return 0;
  if (ns != 0) return put(s, "ERR");
  // Character and hexadecimal values go straight to the output, so only the room limits them, not
  // the 256 characters of the item area.
  if (kind == kopm_map_charn) return quoted(s, reinterpret_cast<const char*>(value), length);
  if (kind == kopm_map_ptr && (code == KOPM_OTS_SQL_CHAR || code == KOPM_OTS_SQL_VARCHAR2)) {
    return quoted(s, reinterpret_cast<const char*>(value), length);
  }
  if (kind == kopm_map_ptr && is_hex_code(code)) {
    if (put(s, "'") != 0) return 1;
    for (uint32_t i = 0; i < length; ++i) {
      const char pair[2] = {kHex[value[i] >> 4], kHex[value[i] & 0xF]};
      if (put(s, pair, 2) != 0) return 1;
    }
    return put(s, "'");
  }
  char area[KOXX_ITEMAREA];
  bool quote = false;
  const size_t n = render(s->ctx_koxxst, area, value, length, code, kind, &quote);
  return quote ? quoted(s, area, n) : put(s, area, n);
}

uint32_t koxxitc(kgsmp* ctx, char* text, uint32_t room, koxsihdl* image, const uint8_t* nulls, const koptds* tds,
                 const kopfdo* fdo, const koplds* lds) {
  if (image == nullptr || room == 0) return 0;
  koxxst s = {};
  s.ctx_koxxst = ctx;
  s.pos_koxxst = text;
  s.room_koxxst = room;
  // The outermost object has no comma before it.
  s.first_koxxst = 1;
  s.nulls_koxxst = nulls;
  auto* work = static_cast<uint8_t*>(kghalf(ctx, ctx->kgsmpg, KOXX_WORKAREA, 0, nullptr, "dvoid* : koxxitc"));
  // The scan's result is not used: when a callback stops it for lack of room, the count still
  // gives the characters written.
  kopiscn(&koxspscbk, nullptr, image, 0, nullptr, 0, tds, fdo, lds, work, nullptr, KOXX_WORKAREA, koxxcbat, koxxcbco,
          koxxcitm, koxxcend, &s);
  kghfrf(ctx, ctx->kgsmpg, work, "dvoid* : koxxitc");
  return s.count_koxxst;
}

uint32_t koxxrth(const uint8_t* bytes, uint32_t count, char* text, uint32_t room, uint8_t* cut) {
  uint32_t i = 0;
  // Only whole pairs are written: a room of 5 takes two bytes as 4 characters and leaves the last
  // one untouched.
  for (; i < count && 2 * i + 2 <= room; ++i) {
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 0xF];
  }
  if (cut != nullptr) *cut = i < count ? 1 : 0;
  return 2 * i;
}

int32_t koxxhtr(const char* text, uint32_t length, uint8_t* buffer, uint32_t room, uint32_t* count, uint8_t* cut) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Three digits need two bytes: "ABC" becomes 0A BC. With a room of 1, only 0A is stored and cut
  // is set.
  const uint32_t want = (length + 1) / 2;
  const uint32_t n = want < room ? want : room;
  *count = n;
  if (cut != nullptr) *cut = want > room ? 1 : 0;
  uint32_t at = 0;
  // The count and cut flag are set before any digit is read. After a return of 0 the buffer may
  // therefore be only partly filled, although the count gives the full number. Digits beyond the
  // room are not checked.
  for (uint32_t b = 0; b < n; ++b) {
    int hi = 0;
    // An odd text's first digit stands alone.
    if (!(b == 0 && length % 2 == 1)) {
      hi = digit(text[at++]);
      if (hi < 0) return 0;
    }
    const int lo = digit(text[at++]);
    if (lo < 0) return 0;
    buffer[b] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return 1;
}

}  // extern "C"
