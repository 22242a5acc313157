// Helpers the item services and the item changes share: reading the UCS-2
// texts of language and territory objects, converting them into a
// character set, copying whole characters of a handle's set, and producing
// an item's text. Internal to the globalization layer.
#ifndef MORVEX_NLS_HANDLE_ITEMS_INTERNAL_H
#define MORVEX_NLS_HANDLE_ITEMS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "nls/charsets/charset_object.h"
#include "nls/handles/handle_items.h"

// Text bases of the two object types; text offsets count from here.
constexpr unsigned kLxhiLangBase = 0xe0;
constexpr unsigned kLxhiTerrBase = 0xaa;

// Language object: numbers and text offset fields.
constexpr unsigned kLxhiLangMicp = 0x6e;      // ub2 LXMICP; LXDICP, LXMAFM, LXMAFD,
                                              // LXMAAM, LXMAAD follow
constexpr unsigned kLxhiLangAbbr = 0x82;      // language abbreviation
constexpr unsigned kLxhiLangAbbrDays = 0x84;  // 7 abbreviated day names, Sunday first
constexpr unsigned kLxhiLangDays = 0x92;      // 7 day names
constexpr unsigned kLxhiLangAbbrMons = 0xa0;  // 12 abbreviated month names
constexpr unsigned kLxhiLangMons = 0xb8;      // 12 month names
constexpr unsigned kLxhiLangYes = 0xd0;       // yes, no, am, pm, ad, bc follow
constexpr unsigned kLxhiLangName = 0xdc;      // the object's name (single bytes)

// Territory object: numbers and text offset fields.
constexpr unsigned kLxhiTerrValues = 0x66;  // 11 x ub2, LXSGNC first
constexpr unsigned kLxhiTerrAbbr = 0x82;
constexpr unsigned kLxhiTerrDecimal = 0x84;
constexpr unsigned kLxhiTerrGroup = 0x86;
constexpr unsigned kLxhiTerrGrouping = 0x88;
constexpr unsigned kLxhiTerrIsoCurrency = 0x8a;
constexpr unsigned kLxhiTerrCurrency = 0x8c;
constexpr unsigned kLxhiTerrMonDecimal = 0x8e;
constexpr unsigned kLxhiTerrMonGroup = 0x90;
constexpr unsigned kLxhiTerrMonGrouping = 0x92;
constexpr unsigned kLxhiTerrListSep = 0x94;
constexpr unsigned kLxhiTerrDebit = 0x96;
constexpr unsigned kLxhiTerrCredit = 0x98;
constexpr unsigned kLxhiTerrCurrencySep = 0x9a;
constexpr unsigned kLxhiTerrCDateFmt = 0x9e;
constexpr unsigned kLxhiTerrCTimeFmt = 0xa0;
constexpr unsigned kLxhiTerrDateFmt = 0xa2;
constexpr unsigned kLxhiTerrTimeFmt = 0xa4;

// Longest object text read, in code units.
constexpr size_t kLxhiTextMax = 256;

// How many code units of an object text are converted.
enum lxhiunits : uint8_t {
  LXHI_WHOLE = 0,  // the whole text
  LXHI_ONE = 1,    // its first code unit only (a single character)
};

// Converts an object text into at most size bytes of the set cs; returns
// the bytes written (status 6 when cut, from the conversion).
size_t lxhiconv(const uint8_t* obj, unsigned base, unsigned field, lxhiunits units,
                const uint8_t* cs, uint8_t* dst, size_t size, lxglo* ctx);
// Copies whole characters of len bytes of the handle's set into at most
// size bytes (a shift-state text is closed in single-byte mode); returns
// the bytes written.
size_t lxhicopy(uint8_t* dst, size_t size, const uint8_t* src, size_t len, const lxhnd* h,
                lxglo* ctx);
// Converts len bytes held in the set of entry `set` into at most size bytes
// of the handle's set; returns the bytes written, 0 when the set cannot be
// had.
size_t lxhiheld(const uint8_t* text, size_t len, uint16_t set, const lxhnd* h, uint8_t* dst,
                size_t size, lxglo* ctx);

// Ways of asking for an item's text.
enum lxhiform : uint8_t {
  LXHI_BUFFER = 0,  // lxhlinfo
  LXHI_CURSOR = 1,  // lxlinfo: item 85 has no text, item 76 ends at its NUL
};

// Writes the item's text (no NUL) into at most size bytes; returns its
// length, or -1 for an item that has no text (items 110-112 included:
// their codes are not texts of the table).
ptrdiff_t lxhitext(const lxhnd* h, int item, uint8_t* dst, size_t size, lxhiform form,
                   lxglo* ctx);
// The packed code of item 110, 111 or 112 in the handle's set; 0 when the
// set cannot be had.
uint32_t lxhicode(const lxhnd* h, int item, lxglo* ctx);

#endif  // MORVEX_NLS_HANDLE_ITEMS_INTERNAL_H
