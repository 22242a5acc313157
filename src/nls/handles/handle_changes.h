// Changing single items of a built language handle (lxhlmod for text
// values, lxhnmod for numbers), and the settings record `lxitem`: parsed
// from a text of keyword = value pairs (lxhcnv), the form in which the
// database server exchanges language settings, and applied to a handle
// (lxhlod).
//
// A change that breaks the item's rules returns 0 and leaves the handle as
// it was, except that a territory or character-set change is complete
// before the kept texts are converted again.
#ifndef MORVEX_NLS_HANDLE_CHANGES_H
#define MORVEX_NLS_HANDLE_CHANGES_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/handle_items.h"
#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses.
enum {
  LXHC_E_SETTINGS = 13,  // a settings text does not parse, or the record is empty
  LXHC_E_STORDER = 25,   // a storage order other than logical or visual (still applied as 1)
};

// Storage orders of bidirectional text (lxhndsto).
enum { LXHC_LOGICAL = 1, LXHC_VISUAL = 2 };

// The settings record (caller's memory, cleared by lxhcnv).
typedef struct lxitem {
  int32_t lxitmval;       // 1 when the record was filled successfully
  int32_t lxitmbln;       // date language present
  int32_t lxitmbic;       // ISO currency territory present
  int32_t lxitmbsr;       // sort present
  int32_t lxitmbnm;       // numeric characters present
  int32_t lxitmbmo;       // monetary characters present
  int32_t lxitmbls;       // list separator present
  int32_t lxitmbcr;       // currency symbol present
  int32_t lxitmbdb;       // debit symbol present
  int32_t lxitmbcd;       // credit symbol present
  int32_t lxitmbca;       // calendar present
  int32_t lxitmbla;       // language present
  int32_t lxitmbte;       // territory present
  uint16_t lxitmvln;      // date language index
  uint16_t lxitmvic;      // ISO territory index
  uint16_t lxitmvsr;      // sort index
  uint16_t lxitmvla;      // language index
  uint16_t lxitmvte;      // territory index
  uint16_t lxitmchr;      // character-set index the texts below are written in
  uint8_t lxitmvnm[2];    // decimal character, group separator
  uint8_t lxitmvmo[2];    // monetary decimal character, monetary group separator
  uint8_t lxitmvls;       // list separator
  uint8_t lxitmvcr[11];   // currency symbol, NUL-terminated
  uint32_t lxitmlcr;      // its length
  uint8_t lxitmvdb[10];   // debit symbol, NUL-terminated
  uint32_t lxitmldb;      // its length
  uint8_t lxitmvcd[10];   // credit symbol, NUL-terminated
  uint32_t lxitmlcd;      // its length
  uint16_t lxitmvca;      // calendar number
  uint16_t lxitmcdt;      // set to 0 with the date language
  uint16_t lxitmcit;      // set to 0 with the ISO territory
  uint8_t lxitmpad[50];   // reserved
} lxitem;

// One keyword of a settings text: blank-padded and NUL-terminated, its
// length, and the bit that selects it in lxhcnv's mask.
typedef struct lxpartrec {
  char lxprtkwd[24];
  uint32_t lxprtlen;
  uint32_t lxprtbit;
} lxpartrec;

// The keywords in the order they are tried; the last record is empty and
// never matches.
#define LXPART_COUNT 13
extern const lxpartrec lxpart[LXPART_COUNT];

// Bytes of the work buffer a value of a settings text is gathered in; a
// longer value is refused.
#define LXHC_VALUE_MAX 100u

// Changes one text-valued item (69-81, 85, 108) to len bytes of text in
// the handle's character set. extract: the text is a whole language text
// and the item's part is taken from it. lenient: an empty text restores the
// default of the handle's territory or language, and a name that is not
// found takes the default. Returns 1, or 0 (handle unchanged).
int lxhlmod(lxhnd* h, const char* text, size_t len, int item, int extract, int lenient,
            lxglo* ctx);
// Changes the character set to the one with id `value` (item 79) or the
// storage order (item 108). Returns 1, or 0.
int lxhnmod(lxhnd* h, uint32_t value, int item, int lenient, lxglo* ctx);
// Parses a settings text of keyword = value pairs (keywords selected by
// mask bits) into the record: 1, or 0 with status 13.
int lxhcnv(const lxhnd* h, const char* text, size_t len, uint32_t mask, lxitem* rec,
           lxglo* ctx);
// Applies the settings present in the record: 1, or 0 (status 13 for a
// record not filled successfully).
int lxhlod(lxhnd* h, const lxitem* rec, lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_HANDLE_CHANGES_H
