// The language handle `lxhnd`: one language environment, naming its language,
// territory, character set, linguistic sort, calendar and display character
// set by entry index of the boot image (never by pointer), with the
// territory's numeric, monetary and date texts already converted into the
// handle's character set. A handle is plain data: it may be copied between
// contexts whose object tables came from the same boot image.
#ifndef MORVEX_NLS_LANGUAGE_HANDLE_H
#define MORVEX_NLS_LANGUAGE_HANDLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lxhnd {
  uint32_t lxhndctp;     // position of the class table in the character set (0x94)
  uint32_t lxhndupr;     // position of the upper-case table (0x294)
  uint32_t lxhndlwr;     // position of the lower-case table (0x394)
  uint32_t lxhndcwb;     // position of the byte-to-interchange table (0x694), single-byte sets
  uint16_t lxhndchi;     // character-set index
  uint16_t lxhndtid;     // territory index
  uint16_t lxhndiid;     // ISO territory index
  uint16_t lxhndlid;     // language index
  uint16_t lxhnddid;     // date language index
  uint16_t lxhndsid;     // linguistic sort index; 0 = binary order
  uint16_t lxhndcdx;     // calendar number; 0 = Gregorian
  uint16_t lxhndclx;     // position in lxsftb of the sort's key function
  uint16_t lxhndcmx;     // position in lxsftb of the sort's comparison function
  uint16_t lxhndhid[7];  // character-set index of each kept text (LXHND_HID_*)
  uint32_t lxhndflg;     // flags (LXHND_*)
  uint8_t lxhndnum[2];   // decimal character, group separator
  uint8_t lxhndmon[2];   // monetary decimal character, monetary group separator
  uint8_t lxhndlis;      // list separator
  uint8_t lxhndcur[11];  // local currency symbol
  uint32_t lxhndcul;     // its length in bytes
  uint8_t lxhnddeb[10];  // debit symbol
  uint32_t lxhnddbl;     // its length
  uint8_t lxhndcre[10];  // credit symbol
  uint32_t lxhndcrl;     // its length
  uint8_t lxhnddat[31];  // date format
  uint32_t lxhnddal;     // its length
  uint8_t lxhnddec;      // decimal character in the handle's character set
  uint8_t lxhndgrp;      // group separator, converted
  uint8_t lxhndmde;      // monetary decimal character, converted
  uint8_t lxhndmgr;      // monetary group separator, converted
  uint8_t lxhnduli;      // list separator, converted
  uint8_t lxhnducu[11];  // currency symbol, converted
  uint8_t lxhndudb[10];  // debit symbol, converted
  uint8_t lxhnducr[10];  // credit symbol, converted
  uint8_t lxhndmax;      // maximum bytes per character (1 for single-byte sets)
  uint8_t lxhndshi;      // shift-in byte of a shift-state set
  uint8_t lxhndsho;      // shift-out byte of a shift-state set
  uint16_t lxhnddlc;     // the language's default character-set index
  uint16_t lxhnddlt;     // the language's default territory index
  uint16_t lxhnddll;     // the language's default sort index
  uint16_t lxhndclt;     // cleared when the language is set; not read
  uint16_t lxhndctt;     // cleared when the territory is set; not read
  uint16_t lxhndcdt;     // cleared when the date language is set; not read
  uint16_t lxhndcit;     // cleared when the ISO territory is set; not read
  uint16_t lxhndcct;     // character-set index of the calendar's texts
  uint16_t lxhndccs;     // character-set index of the boot image's names
  uint32_t lxhnddtp;     // position of the display table in the display character set
  uint32_t lxhnddwb;     // position of the display set's UCS-2 table (0x494)
  uint16_t lxhnddhi;     // display character-set index; 0 = none
  char lxhndlnm[21];     // locale name from the display setting, at most 20 bytes
  uint16_t lxhnduu1;     // reserved, zero
  uint16_t lxhnduu2;     // reserved, zero
  uint16_t lxhndul1;     // reserved, zero
  uint16_t lxhndul2;     // reserved, zero
  uint16_t lxhndsto;     // storage order of bidirectional text: 1 logical, 2 visual
  uint8_t lxhndpad[40];  // reserved
} lxhnd;

// Which kept text lxhndhid[] describes.
enum {
  LXHND_HID_NUMERIC = 0,
  LXHND_HID_CURRENCY = 1,
  LXHND_HID_DATEFMT = 2,
  LXHND_HID_MONETARY = 3,
  LXHND_HID_LISTSEP = 4,
  LXHND_HID_DEBIT = 5,
  LXHND_HID_CREDIT = 6,
};

// Positions of the character-set tables a handle records.
#define LXHND_POS_CLASS 0x94u
#define LXHND_POS_UPPER 0x294u
#define LXHND_POS_LOWER 0x394u
#define LXHND_POS_UCS2 0x494u
#define LXHND_POS_INTERCHANGE 0x694u

// Handle flags (lxhndflg).
#define LXHND_RTL 0x1u               // right-to-left display
#define LXHND_LTR 0x2u               // left-to-right display
#define LXHND_LANGF2 0x4u            // language flag 0x02
#define LXHND_LANGF4 0x8u            // language flag 0x04
#define LXHND_SINGLE 0x10u           // single-byte character set
#define LXHND_DATEFMT 0x20u          // a date format is held in lxhnddat
#define LXHND_AMERICAN 0x40u         // the language is AMERICAN
#define LXHND_CSDISPLAY 0x80u        // the (display) character set has flag 0x0002
#define LXHND_SPECIALSORT 0x100u     // a linguistic sort with special rules is active
#define LXHND_BYTEEXACT 0x200u       // single-byte set and no such sort
#define LXHND_CSF8 0x400u            // single-byte set, or multi-byte set with flag 0x0008
#define LXHND_KEEPDATELANG 0x800u    // keep the date language when the language changes
#define LXHND_KEEPSORT 0x1000u       // keep the sort when the language changes
#define LXHND_KEEPCURRENCY 0x2000u   // keep the currency symbol when the territory changes
#define LXHND_KEEPISO 0x4000u        // keep the ISO territory when the territory changes
#define LXHND_KEEPNUMERIC 0x8000u    // keep the numeric characters
#define LXHND_KEEPDATEFMT 0x10000u   // keep the date format
#define LXHND_AMERICANDATE 0x20000u  // the date language is AMERICAN
#define LXHND_SHIFT 0x40000u         // shift-state character set
#define LXHND_KEEPMONETARY 0x80000u  // keep the monetary characters
#define LXHND_KEEPLISTSEP 0x100000u  // keep the list separator
#define LXHND_KEEPDEBIT 0x200000u    // keep the debit symbol
#define LXHND_KEEPCREDIT 0x400000u   // keep the credit symbol
#define LXHND_FIXED 0x800000u        // fixed-width character set
#define LXHND_ASCII 0x2000000u       // ASCII-based character set

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_LANGUAGE_HANDLE_H
