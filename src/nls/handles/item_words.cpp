// Finding which day, month, affirmative or negative, meridiem or era word
// stands at a cursor (lxlfind: the first of a range; lxlfndl: the longest).
// The words are those of the handle's date language, converted into the
// handle's character set; the text is matched ignoring case.
#include <string.h>

#include "nls/text/cursor_strings.h"
#include "nls/handles/handle_items_internal.h"
#include "nls/text/handle_text.h"
#include "nls/boot/nls_objects.h"

namespace {

// The last item with a word.
constexpr int kLastWord = LXBC;

// A word found at the cursor.
struct match {
  uint32_t bytes;   // bytes it takes at the cursor (byte-wise path)
  uint32_t length;  // its length: bytes (byte-wise path) or characters
  bool first_char;  // an affirmative or negative word matched by its first character
};

// The date language's word of an item into buf (at most LXHI_WORD_MAX
// bytes, NUL-terminated); returns its length.
size_t word_of(const lxhnd* h, int item, uint8_t* buf, lxglo* ctx) {
  buf[0] = 0;
  const uint8_t* obj = h->lxhnddid ? lxdgetobj(h->lxhnddid, LXOT_LANGUAGE, ctx) : nullptr;
  const uint8_t* cs = h->lxhndchi ? lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx) : nullptr;
  if (!obj || !cs) return 0;
  unsigned field = 0;
  if (item < LXABD_1) {
    field = kLxhiLangDays + 2 * (item - LXDAY_1);
  } else if (item < LXMON_1) {
    field = kLxhiLangAbbrDays + 2 * (item - LXABD_1);
  } else if (item < LXABM_1) {
    field = kLxhiLangMons + 2 * (item - LXMON_1);
  } else if (item < LXYESSTR) {
    field = kLxhiLangAbbrMons + 2 * (item - LXABM_1);
  } else {
    field = kLxhiLangYes + 2 * (item - LXYESSTR);
  }
  size_t n = lxhiconv(obj, kLxhiLangBase, field, LXHI_WHOLE, cs, buf, LXHI_WORD_MAX, ctx);
  buf[n] = 0;
  return n;
}

bool yes_or_no(int item) { return item == LXYESSTR || item == LXNOSTR; }

// Bytes of the text left at the cursor within room.
uint32_t room_at(const lxstp* c, uint32_t room) {
  if (c->lxstpsiz == LXHN_NUL_TERMINATED) return room;
  const uint32_t pos = static_cast<uint32_t>(c->lxstpcur.lxstpvar - c->lxstpbeg.lxstpvar);
  const uint32_t left = pos < c->lxstpsiz ? c->lxstpsiz - pos : 0;
  return left < room ? left : room;
}

// Single-byte handles without a special sort compare bytes.
bool try_bytes(const lxstp* c, uint32_t room, int item, const uint8_t* word, size_t len,
               match* m, lxglo* ctx) {
  const lxhnd* h = c->lxstplid;
  const uint8_t* text = c->lxstpcur.lxstpvar;
  if (len > room) return false;
  if (yes_or_no(item)) {
    const uint8_t* cs = lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx);
    if (!cs || lxcslower(cs, text[0]) != lxcslower(cs, word[0])) return false;
    *m = {1, 1, true};
    return true;
  }
  if (lxhslncmp(text, word, len, h, ctx) != 0) return false;
  *m = {static_cast<uint32_t>(len), static_cast<uint32_t>(len), false};
  return true;
}

// Other handles compare characters.
bool try_characters(const lxstp* c, uint32_t room, int item, const uint8_t* word, size_t len,
                    match* m, lxglo* ctx) {
  const lxhnd* h = c->lxstplid;
  lxstp w;
  const uint32_t lead = lxmcpen(word, static_cast<uint32_t>(len), &w, h, ctx);
  if (len - lead > room) return false;
  if (yes_or_no(item)) {
    const lxwchar a = lxmc2wx(c, ctx), b = lxmc2wx(&w, ctx);
    bool same = false;
    if (h->lxhndflg & LXHND_SINGLE) {
      const uint8_t* cs = lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx);
      same = cs && lxcslower(cs, static_cast<uint8_t>(a)) == lxcslower(cs, static_cast<uint8_t>(b));
    } else {
      same = lxwcicx(a, b, h, ctx) == 0;
    }
    if (!same) return false;
    *m = {0, 1, true};
    return true;
  }
  const uint32_t n = lxipfx(c, &w, nullptr, ctx);
  if (n == 0) return false;
  *m = {0, n, false};
  return true;
}

bool try_word(const lxstp* c, uint32_t room, int item, match* m, lxglo* ctx) {
  uint8_t word[LXHI_WORD_MAX + 1];
  const size_t len = word_of(c->lxstplid, item, word, ctx);
  if (len == 0) return false;  // an empty word stands nowhere
  if (c->lxstplid->lxhndflg & LXHND_BYTEEXACT) return try_bytes(c, room, item, word, len, m, ctx);
  return try_characters(c, room, item, word, len, m, ctx);
}

// Moves the cursor past a match; returns the bytes passed.
uint32_t advance(lxstp* c, const match& m, lxglo* ctx) {
  if (c->lxstplid->lxhndflg & LXHND_BYTEEXACT) {
    c->lxstpcur.lxstpvar += m.bytes;
    return m.bytes;
  }
  return lxiskcx(c, m.length, ctx);
}

// The range checks both searches share: false when nothing can match.
bool searchable(const lxstp* c, uint32_t* room, int first, int* last) {
  if (*last > kLastWord) *last = kLastWord;
  if (!c || !c->lxstplid || first < 0 || first > *last) return false;
  *room = room_at(c, *room);
  return *room != 0;
}

}  // namespace

extern "C" {

int lxlfind(lxstp* c, uint32_t room, int first, int last, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  if (!searchable(c, &room, first, &last)) return LXNOITEM;
  for (int item = first; item <= last; ++item) {
    match m{};
    if (!try_word(c, room, item, &m, ctx)) continue;
    ctx->lxgloerr = LXE_OK;
    ctx->lxglobrd = advance(c, m, ctx);
    return item;
  }
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  return LXNOITEM;
}

int lxlfndl(lxstp* c, uint32_t room, int first, int last, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = 0;
  if (!searchable(c, &room, first, &last)) return LXNOITEM;
  int best = LXNOITEM;
  match kept{};
  for (int item = first; item <= last; ++item) {
    match m{};
    if (!try_word(c, room, item, &m, ctx)) continue;
    const bool take = best == LXNOITEM || (!m.first_char && m.length > kept.length);
    if (take) {
      best = item;
      kept = m;
    }
  }
  ctx->lxgloerr = LXE_OK;
  ctx->lxglobrd = best != LXNOITEM ? advance(c, kept, ctx) : 0;
  return best;
}

}  // extern "C"
