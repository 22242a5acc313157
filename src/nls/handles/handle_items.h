// The items of a language handle: day and month names, the affirmative and
// negative words, the numeric and monetary characters, currency symbols,
// date formats, the names of the handle's language, territory, character
// set, sort and calendar, and the numbers that date and number formatting
// need. Items are read as text into a buffer (lxhlinfo) or at a cursor
// (lxlinfo), as a number (lxhninfo), and found back in a text (lxlfind,
// lxlfndl).
//
// Texts of the language and territory objects are UCS-2 and are converted
// into the handle's character set; texts the handle holds itself (its kept
// texts and the boot-entry names) are converted from the set they are held
// in. No result is written beyond the size or room given.
#ifndef MORVEX_NLS_HANDLE_ITEMS_H
#define MORVEX_NLS_HANDLE_ITEMS_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"
#include "nls/text/string_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Item codes.
typedef enum lx_item {
  LXDAY_1 = 0, LXDAY_2, LXDAY_3, LXDAY_4, LXDAY_5, LXDAY_6, LXDAY_7,  // Sunday first
  LXABD_1 = 7, LXABD_2, LXABD_3, LXABD_4, LXABD_5, LXABD_6, LXABD_7,
  LXMON_1 = 14, LXMON_2, LXMON_3, LXMON_4, LXMON_5, LXMON_6, LXMON_7, LXMON_8, LXMON_9,
  LXMON_10, LXMON_11, LXMON_12,
  LXABM_1 = 26, LXABM_2, LXABM_3, LXABM_4, LXABM_5, LXABM_6, LXABM_7, LXABM_8, LXABM_9,
  LXABM_10, LXABM_11, LXABM_12,
  LXYESSTR = 38,
  LXNOSTR = 39,
  LXAM = 40,
  LXPM = 41,
  LXAD = 42,
  LXBC = 43,
  LXDECIMAL = 44,
  LXGROUPSEP = 45,
  LXNGRP = 46,
  LXMONDEC = 47,
  LXMONGRP = 48,
  LXMGRP = 49,
  LXLISTSEP = 50,
  LXDEBIT = 51,
  LXCREDIT = 52,
  LXCRNCYSTR = 53,
  LXLCRNS = 54,
  LXCRNSEP = 55,
  LXD_D_FMT = 56,
  LXD_T_FMT = 57,
  LXORDFD = 58,
  LXORDFT = 59,
  LXLAN = 60,
  LXLABBR = 61,
  LXCSET = 62,
  LXTER = 63,
  LXTABBR = 64,
  LXCDECIMAL = 65,
  LXCGROUPSEP = 66,
  LXCMONDEC = 67,
  LXCMONGRP = 68,
  LXCCURRENCY = 69,
  LXCISOCURR = 70,
  LXCNUMERICS = 71,
  LXCMONETARY = 72,
  LXCLISTSEP = 73,
  LXCDEBIT = 74,
  LXCCREDIT = 75,
  LXCDATEFM = 76,
  LXCDATELANG = 77,
  LXCTERRITORY = 78,
  LXCCHARSET = 79,
  LXCSORT = 80,
  LXCCALENDAR = 81,
  LXLOCALE = 82,
  LXDIRECTION = 83,
  LXCDCHARSET = 84,
  LXCLANGUAGE = 85,
  LXINFD = 86,
  LXMNFD = 87,
  LXSGNC = 88,
  LXDSGN = 89,
  LXCSGN = 90,
  LXMICP = 91,
  LXDICP = 92,
  LXMAFM = 93,
  LXMAAM = 94,
  LXMAFD = 95,
  LXMAAD = 96,
  LXWSTD = 97,
  LXWCLC = 98,
  LXMEAS = 99,
  LXRND = 100,
  LXMAU = 101,
  LXCFLG = 102,
  LXISO = 103,
  LXMUP = 104,
  LXMLOW = 105,
  LXMSPC = 106,
  LXMBAS = 107,
  LXCSTORDER = 108,
  LXNOITEM = 109,  // also: no word of the range stands at the cursor
  LXPADCHAR = 110,
  LXUNDERSCORE = 111,
  LXPERCENT = 112,
  LXLANGID = 113,
  LXTERRID = 114,
  LXSTFM = 115,
  LXSTAM = 116,
  LXSTFD = 117,
  LXSTAD = 118,
} lx_item;

// Number of item codes.
#define LXITEM_COUNT 119

// Statuses of the item services.
enum {
  LXHI_E_ROOM = 6,  // the text was cut (lxlinfo; the conversions of lxhlinfo)
  LXHI_E_ITEM = 9,  // item code not usable here
};

// Bytes of the work buffer lxlinfo builds a text in.
#define LXHI_WORK_SIZE 155u
// Longest word lxlfind compares, in bytes of the handle's set.
#define LXHI_WORD_MAX 99u

// The item as NUL-terminated text in the handle's character set, at most
// size - 1 bytes; an empty text for a null handle or an item without text.
// Writes nothing for size 0. Returns buf.
char* lxhlinfo(const lxhnd* h, int item, char* buf, size_t size, lxglo* ctx);
// The item's text written at the cursor within room bytes: status 6 when it
// was cut, 9 for an item without text. ctx->lxglobrd receives the bytes
// written, ctx->lxglobwr the text's length.
void lxlinfo(lxstp* c, uint32_t room, int item, lxglo* ctx);
// A numeric item; -1 with status 9 for a null handle or an item that is
// not numeric.
int32_t lxhninfo(const lxhnd* h, int item, lxglo* ctx);
// The first item of first..last (never beyond LXBC) whose word in the
// handle's date language stands at the cursor, ignoring case, within room
// bytes; the cursor is advanced past it and ctx->lxglobrd receives the
// bytes. LXNOITEM, cursor unchanged, when none does.
int lxlfind(lxstp* c, uint32_t room, int first, int last, lxglo* ctx);
// The same, taking the longest matching word (the earlier item among equal
// lengths).
int lxlfndl(lxstp* c, uint32_t room, int first, int last, lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_HANDLE_ITEMS_H
