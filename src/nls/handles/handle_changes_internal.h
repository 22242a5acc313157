// Helpers of the item changes: the arguments of one change, the changes of
// single items, tests of a value's characters and refreshing the converted
// copy of a kept text. Internal to the globalization layer.
#ifndef MORVEX_NLS_HANDLE_CHANGES_INTERNAL_H
#define MORVEX_NLS_HANDLE_CHANGES_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/handle_changes.h"
#include "nls/text/string_cursor.h"

// The value of one lxhlmod call.
struct lxhcarg {
  const char* text;
  size_t len;
  int item;
  bool extract;  // take the item's part of a language text
  bool lenient;  // empty restores the default; not found takes the default

  // An empty value with the lenient flag restores the default.
  bool reset() const { return len == 0 && lenient; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(text); }
};

// The change of one item: 1, or 0 with the handle unchanged.
typedef int (*lxhcchange)(lxhnd* h, const lxhcarg& a, lxglo* ctx);

// Changes of text values.
int lxhccurrency(lxhnd* h, const lxhcarg& a, lxglo* ctx);   // 69
int lxhcnumeric(lxhnd* h, const lxhcarg& a, lxglo* ctx);    // 71, 72
int lxhclistsep(lxhnd* h, const lxhcarg& a, lxglo* ctx);    // 73
int lxhcsymbol(lxhnd* h, const lxhcarg& a, lxglo* ctx);     // 74, 75
int lxhcdatefmt(lxhnd* h, const lxhcarg& a, lxglo* ctx);    // 76
int lxhcstorder(lxhnd* h, const lxhcarg& a, lxglo* ctx);    // 108
// Changes of names.
int lxhcisoterr(lxhnd* h, const lxhcarg& a, lxglo* ctx);    // 70
int lxhcdatelang(lxhnd* h, const lxhcarg& a, lxglo* ctx);   // 77
int lxhcterritory(lxhnd* h, const lxhcarg& a, lxglo* ctx);  // 78
int lxhccharset(lxhnd* h, const lxhcarg& a, lxglo* ctx);    // 79
int lxhcsort(lxhnd* h, const lxhcarg& a, lxglo* ctx);       // 80
int lxhccalendar(lxhnd* h, const lxhcarg& a, lxglo* ctx);   // 81
int lxhclanguage(lxhnd* h, const lxhcarg& a, lxglo* ctx);   // 85

// A character at a reading cursor that may not start (or be part of) a
// numeric or monetary text or a symbol: a digit, or one of `signs` when it
// is a single-byte character.
bool lxhcforbidden(const lxstp* c, const char* signs, lxglo* ctx);
// True when the character at the cursor is a single byte.
bool lxhcsinglechar(const lxstp* c, lxglo* ctx);
// Converts the kept text `hid` (LXHND_HID_*) again from the set it is held
// in into the handle's set (its converted copy; the date format has none).
void lxhcrefresh(lxhnd* h, unsigned hid, lxglo* ctx);
// Sets the date language: 1, or 0 when its object cannot be had.
int lxhcsetdatelang(lxhnd* h, uint16_t index, lxglo* ctx);

#endif  // MORVEX_NLS_HANDLE_CHANGES_INTERNAL_H
