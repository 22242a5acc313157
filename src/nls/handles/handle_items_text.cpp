// Where each item's text comes from, and reading an item as text into a
// buffer (lxhlinfo).
#include <string.h>

#include <array>

#include "nls/calendars/calendars.h"
#include "nls/handles/handle_items_internal.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_objects.h"

namespace {

// The source of an item's text.
enum class from : uint8_t {
  none,       // no text
  language,   // the language object (lxhndlid)
  datelang,   // the date language object (lxhnddid)
  territory,  // the territory object (lxhndtid)
  iso,        // the ISO territory object (lxhndiid)
  held,       // a text the handle holds, or a name it names
  code,       // a packed character code of the character set
};

struct row {
  from src;
  // Used only with the four object sources; held and code rows leave it 0.
  uint16_t field;  // offset field of an object text
  lxhiunits units;
};

// Builds the table at compile time, indexed directly by item code. Every row starts as from::none,
// so a code not assigned below, such as the numeric LXINFD, has no text and makes lxhitext return
// -1.
constexpr std::array<row, LXITEM_COUNT> make_rows() {
  std::array<row, LXITEM_COUNT> r{};
  for (auto& x : r) x = {from::none, 0, LXHI_WHOLE};
  for (unsigned i = 0; i < 7; ++i) {
    // Offset fields are two bytes apart: LXDAY_3 has i = 2 and is read at 0x92 + 4 = 0x96.
    r[LXDAY_1 + i] = {from::datelang, static_cast<uint16_t>(kLxhiLangDays + 2 * i), LXHI_WHOLE};
    r[LXABD_1 + i] = {from::datelang, static_cast<uint16_t>(kLxhiLangAbbrDays + 2 * i), LXHI_WHOLE};
  }
  for (unsigned i = 0; i < 12; ++i) {
    r[LXMON_1 + i] = {from::datelang, static_cast<uint16_t>(kLxhiLangMons + 2 * i), LXHI_WHOLE};
    r[LXABM_1 + i] = {from::datelang, static_cast<uint16_t>(kLxhiLangAbbrMons + 2 * i), LXHI_WHOLE};
  }
  // Yes and no come from the handle's language, while the four words after them in the same run of
  // fields come from its date language.
  r[LXYESSTR] = {from::language, kLxhiLangYes, LXHI_WHOLE};
  r[LXNOSTR] = {from::language, kLxhiLangYes + 2, LXHI_WHOLE};
  for (unsigned i = 0; i < 4; ++i) {
    // Skips the yes and no fields: LXAM is read at 0xd0 + 4 = 0xd4 and LXBC, with i = 3, at 0xda.
    r[LXAM + i] = {from::datelang, static_cast<uint16_t>(kLxhiLangYes + 4 + 2 * i), LXHI_WHOLE};
  }
  // LXHI_ONE keeps a separator to one character even when the object's text is longer.
  r[LXDECIMAL] = {from::territory, kLxhiTerrDecimal, LXHI_ONE};
  r[LXGROUPSEP] = {from::territory, kLxhiTerrGroup, LXHI_ONE};
  r[LXNGRP] = {from::territory, kLxhiTerrGrouping, LXHI_WHOLE};
  r[LXMONDEC] = {from::territory, kLxhiTerrMonDecimal, LXHI_ONE};
  r[LXMONGRP] = {from::territory, kLxhiTerrMonGroup, LXHI_ONE};
  r[LXMGRP] = {from::territory, kLxhiTerrMonGrouping, LXHI_WHOLE};
  r[LXLISTSEP] = {from::territory, kLxhiTerrListSep, LXHI_ONE};
  r[LXDEBIT] = {from::territory, kLxhiTerrDebit, LXHI_WHOLE};
  r[LXCREDIT] = {from::territory, kLxhiTerrCredit, LXHI_WHOLE};
  r[LXCRNCYSTR] = {from::iso, kLxhiTerrIsoCurrency, LXHI_WHOLE};
  r[LXLCRNS] = {from::territory, kLxhiTerrCurrency, LXHI_WHOLE};
  r[LXCRNSEP] = {from::iso, kLxhiTerrCurrencySep, LXHI_WHOLE};
  r[LXD_D_FMT] = {from::territory, kLxhiTerrCDateFmt, LXHI_WHOLE};
  r[LXD_T_FMT] = {from::territory, kLxhiTerrCTimeFmt, LXHI_WHOLE};
  r[LXORDFD] = {from::territory, kLxhiTerrDateFmt, LXHI_WHOLE};
  r[LXORDFT] = {from::territory, kLxhiTerrTimeFmt, LXHI_WHOLE};
  r[LXLABBR] = {from::language, kLxhiLangAbbr, LXHI_WHOLE};
  r[LXTABBR] = {from::territory, kLxhiTerrAbbr, LXHI_WHOLE};
  for (int item : {LXLAN, LXCSET, LXTER}) r[item] = {from::held, 0, LXHI_WHOLE};
  // Covers codes 65 to 85 without a gap. Each needs a case in held_of; one without would read as
  // an empty text instead of being refused with -1.
  for (int item = LXCDECIMAL; item <= LXCLANGUAGE; ++item) r[item] = {from::held, 0, LXHI_WHOLE};
  for (int item : {LXPADCHAR, LXUNDERSCORE, LXPERCENT}) r[item] = {from::code, 0, LXHI_WHOLE};
  return r;
}

constexpr std::array<row, LXITEM_COUNT> rows = make_rows();

// A text the handle holds: its bytes and the entry of the set they are in.
struct held_text {
  const uint8_t* text;
  size_t len;
  // lxhiheld looks this entry up as the source set and yields no bytes when it is 0.
  uint16_t set;
};

const uint8_t* bytes_of(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// The boot-entry name of an index, in the set of the boot image's names.
held_text entry_name(const lxhnd* h, uint16_t index, lxglo* ctx) {
  const uint8_t* image = lxbimage(ctx->lxgloobl);
  // A null text makes lxhitext report an empty text, not an item without text.
  if (index >= lxbcount(image) || lxbenamelen(image, index) == 0) return {nullptr, 0, 0};
  const char* name = lxbename(image, index);
  return {bytes_of(name), strnlen(name, LXBOOT_NAME_MAX), h->lxhndccs};
}

held_text constant(const lxhnd* h, const char* text) {
  // The text is referenced, not copied, so it must outlive the conversion; the literals and
  // calendar names passed here do.
  return {bytes_of(text), strlen(text), h->lxhndccs};
}

// The calendar's name; "GREGORIAN" for calendar 0.
held_text calendar_name(const lxhnd* h) {
  if (h->lxhndcdx == 0) return constant(h, "GREGORIAN");
  // The index is checked against the table's size before the slot is read, and an empty slot gives
  // no name.
  if (h->lxhndcdx >= LXE_CALENDARS || !lxetbn[h->lxhndcdx]) return {nullptr, 0, 0};
  return constant(h, lxetbn[h->lxhndcdx]->lxecdnam);
}

// Caps a recorded length at the size of its array, so that a larger value cannot cause a read past
// the field.
size_t bounded(uint32_t len, size_t field) { return len < field ? len : field; }

held_text held_of(const lxhnd* h, int item, lxhiform form, lxglo* ctx) {
  // Each kind of held text has its own set entry here, so lxhiheld can convert it even when that
  // set differs from the handle's character set.
  const uint16_t* hid = h->lxhndhid;
  switch (item) {
    case LXLAN:
    case LXCLANGUAGE:
      return entry_name(h, h->lxhndlid, ctx);
    case LXCSET:
      return entry_name(h, h->lxhnddlc, ctx);
    case LXTER:
      return entry_name(h, h->lxhnddlt, ctx);
    case LXCISOCURR:
      return entry_name(h, h->lxhndiid, ctx);
    case LXCDATELANG:
      return entry_name(h, h->lxhnddid, ctx);
    case LXCTERRITORY:
      return entry_name(h, h->lxhndtid, ctx);
    case LXCCHARSET:
      return entry_name(h, h->lxhndchi, ctx);
    case LXCSORT:
      return h->lxhndsid ? entry_name(h, h->lxhndsid, ctx) : constant(h, "BINARY");
    case LXCCALENDAR:
      return calendar_name(h);
    case LXLOCALE:
      return {bytes_of(h->lxhndlnm), strnlen(h->lxhndlnm, sizeof h->lxhndlnm), h->lxhndccs};
    case LXDIRECTION:
      return constant(h, (h->lxhndflg & LXHND_RTL) ? "RTL" : "LTR");
    case LXCDCHARSET:
      return entry_name(h, h->lxhnddhi, ctx);
    case LXCDECIMAL:
      // Element 0 is the decimal character and element 1 the group separator; LXCNUMERICS returns
      // both in that order. The monetary pair is laid out the same way.
      return {&h->lxhndnum[0], 1, hid[LXHND_HID_NUMERIC]};
    case LXCGROUPSEP:
      return {&h->lxhndnum[1], 1, hid[LXHND_HID_NUMERIC]};
    case LXCMONDEC:
      return {&h->lxhndmon[0], 1, hid[LXHND_HID_MONETARY]};
    case LXCMONGRP:
      return {&h->lxhndmon[1], 1, hid[LXHND_HID_MONETARY]};
    case LXCNUMERICS:
      return {h->lxhndnum, 2, hid[LXHND_HID_NUMERIC]};
    case LXCMONETARY:
      return {h->lxhndmon, 2, hid[LXHND_HID_MONETARY]};
    case LXCLISTSEP:
      return {&h->lxhndlis, 1, hid[LXHND_HID_LISTSEP]};
    case LXCCURRENCY:
      return {h->lxhndcur, bounded(h->lxhndcul, sizeof h->lxhndcur), hid[LXHND_HID_CURRENCY]};
    case LXCDEBIT:
      return {h->lxhnddeb, bounded(h->lxhnddbl, sizeof h->lxhnddeb), hid[LXHND_HID_DEBIT]};
    case LXCCREDIT:
      return {h->lxhndcre, bounded(h->lxhndcrl, sizeof h->lxhndcre), hid[LXHND_HID_CREDIT]};
    case LXCDATEFM: {
      const char* fmt = reinterpret_cast<const char*>(h->lxhnddat);
      // The buffer form trusts the recorded length, capped at the array, while the cursor form
      // stops at the first NUL.
      size_t len = form == LXHI_CURSOR ? strnlen(fmt, sizeof h->lxhnddat)
                                       : bounded(h->lxhnddal, sizeof h->lxhnddat);
      return {h->lxhnddat, len, hid[LXHND_HID_DATEFMT]};
    }
    default:
      return {nullptr, 0, 0};
  }
}

// The object of an item's source, or null.
const uint8_t* source_object(const lxhnd* h, from src, unsigned* base, lxglo* ctx) {
  struct pick {
    from src;
    // A member pointer lets one loop serve all four sources: language and datelang differ only in
    // which handle field supplies the index, and so do territory and iso.
    uint16_t lxhnd::*index;
    unsigned type;
    unsigned base;
  };
  static constexpr pick picks[] = {
      {from::language, &lxhnd::lxhndlid, LXOT_LANGUAGE, kLxhiLangBase},
      {from::datelang, &lxhnd::lxhnddid, LXOT_LANGUAGE, kLxhiLangBase},
      {from::territory, &lxhnd::lxhndtid, LXOT_TERRITORY, kLxhiTerrBase},
      {from::iso, &lxhnd::lxhndiid, LXOT_TERRITORY, kLxhiTerrBase},
  };
  for (const pick& p : picks) {
    if (p.src != src) continue;
    *base = p.base;
    const uint16_t index = h->*p.index;
    // Index 0 means that the handle has no such object, so no lookup is made.
    return index ? lxdgetobj(index, p.type, ctx) : nullptr;
  }
  return nullptr;
}

// Items 110-112 as text: the code's non-zero bytes, most significant
// first, then NULs up to the room the code needs. A shift-state set
// reserves two more bytes, used for the shift-out and shift-in around a
// code of more than one byte. Too small a buffer gives an empty text.
void code_text(const lxhnd* h, int item, uint8_t* buf, size_t size, lxglo* ctx) {
  const uint32_t code = lxhicode(h, item, ctx);
  uint8_t bytes[4];
  size_t n = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t b = static_cast<uint8_t>(code >> shift);
    // Zero bytes are dropped at any position: 0x00008140 gives 0x81, 0x40 and n = 2, and a code of
    // 0 gives n = 0.
    if (b != 0) bytes[n++] = b;
  }
  const bool shifted = (h->lxhndflg & LXHND_SHIFT) != 0;
  // Code bytes plus one NUL: 0x8140 needs 3. In a shift-state set that becomes 5, for shift-out,
  // 0x81, 0x40, shift-in and the NUL. A one-byte code there also reserves 4, although it is
  // written without shift bytes.
  size_t room = code < 0x100u ? 2 : code < 0x10000u ? 3 : code < 0x1000000u ? 4 : 5;
  if (shifted) room += 2;
  buf[0] = 0;
  if (size < room) return;
  size_t pos = 0;
  const bool wrap = shifted && n > 1;
  if (wrap) buf[pos++] = h->lxhndsho;
  memcpy(buf + pos, bytes, n);
  pos += n;
  if (wrap) buf[pos++] = h->lxhndshi;
  // pos stays below room, since n is at most room - 1 before the two shift bytes are added to
  // both. The count is therefore at least 1 and the text always ends in a NUL.
  memset(buf + pos, 0, room - pos);
}

}  // namespace

uint32_t lxhicode(const lxhnd* h, int item, lxglo* ctx) {
  static constexpr unsigned offsets[] = {LXCS_OFF_PAD, LXCS_OFF_UNDERSCORE, LXCS_OFF_PERCENT};
  // h is read without a null check, so callers must test it first, as lxlinfo and lxhlinfo do.
  if (item < LXPADCHAR || item > LXPERCENT || h->lxhndchi == 0) return 0;
  const uint8_t* cs = lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx);
  // The offsets array must keep the order of the item codes, because the item's distance from
  // LXPADCHAR selects the entry.
  return cs ? lxrd4(cs + offsets[item - LXPADCHAR]) : 0;
}

ptrdiff_t lxhitext(const lxhnd* h, int item, uint8_t* dst, size_t size, lxhiform form,
                   lxglo* ctx) {
  // The two failure results differ: -1 means the item has no text, which lxlinfo turns into status
  // 9, while 0 means an empty text or one whose source cannot be had.
  if (!h || item < 0 || item >= LXITEM_COUNT) return -1;
  if (form == LXHI_CURSOR && item == LXCLANGUAGE) return -1;
  // Must come before held_of, whose entry_name reads the boot image through lxgloobl. It also
  // precedes the row lookup, so without boot data even an item of source none gives 0.
  if (!ctx->lxgloobl || !ctx->lxgloobl[0]) return 0;
  const row& r = rows[static_cast<size_t>(item)];
  switch (r.src) {
    case from::none:
    case from::code:
      return -1;
    case from::held: {
      held_text t = held_of(h, item, form, ctx);
      if (!t.text) return 0;
      return static_cast<ptrdiff_t>(lxhiheld(t.text, t.len, t.set, h, dst, size, ctx));
    }
    // The language, datelang, territory and iso sources arrive here. Both the object and the
    // handle's character set are needed, as the UCS-2 text cannot be converted without a target
    // set.
    default: {
      unsigned base = 0;
      const uint8_t* obj = source_object(h, r.src, &base, ctx);
      const uint8_t* cs = h->lxhndchi ? lxdgetobj(h->lxhndchi, LXOT_CHARSET, ctx) : nullptr;
      if (!obj || !cs) return 0;
      return static_cast<ptrdiff_t>(lxhiconv(obj, base, r.field, r.units, cs, dst, size, ctx));
    }
  }
}

extern "C" char* lxhlinfo(const lxhnd* h, int item, char* buf, size_t size, lxglo* ctx) {
  ctx->lxgloerr = LXE_OK;
  if (size == 0 || !buf) return buf;
  buf[0] = '\0';
  if (!h) return buf;
  uint8_t* out = reinterpret_cast<uint8_t*>(buf);
  // Handled before lxhitext, which returns -1 for these codes.
  if (item >= LXPADCHAR && item <= LXPERCENT) {
    code_text(h, item, out, size, ctx);
    return buf;
  }
  // Holding back one byte leaves room for the NUL; size is at least 1 here, so the subtraction
  // cannot wrap.
  ptrdiff_t n = lxhitext(h, item, out, size - 1, LXHI_BUFFER, ctx);
  // A result of -1 or 0 puts the NUL at the start. Unlike lxlinfo, this function sets no error
  // status for an item without text.
  out[n > 0 ? n : 0] = 0;
  return buf;
}
