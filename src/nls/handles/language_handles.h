// Building language handles from language texts of the form
// LANGUAGE_TERRITORY.CHARSET, the setters of a handle's language, territory,
// character set, linguistic sort and display character set, and naming a
// handle back as a text.
//
// A territory's kept texts (numeric and monetary characters, list
// separator, currency, debit and credit symbols, date format) are converted
// from the territory object's UCS-2 into the handle's character set. A text
// whose converted form is longer than its field is cut at the last whole
// character that fits (a shift-state set keeps room for its closing
// shift-in), never written past the field.
#ifndef MORVEX_NLS_LANGUAGE_HANDLES_H
#define MORVEX_NLS_LANGUAGE_HANDLES_H

#include <stddef.h>
#include <stdint.h>

#include "nls/handles/language_handle.h"
#include "nls/boot/nls_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// A language id: the handle a text was built into.
typedef const lxhnd* lx_langid;

// Item codes naming the parts of a language text (lxpname).
enum {
  LXPN_TERRITORY = 78,  // second part
  LXPN_CHARSET = 79,    // third part
  LXPN_LOCALE = 82,     // first part of a display setting
  LXPN_DIRECTION = 83,  // second part of a display setting
  LXPN_DCHARSET = 84,   // third part of a display setting
  LXPN_LANGUAGE = 85,   // first part
};

// Statuses of lxhntid: a part that was given names nothing known.
enum {
  LXHN_E_LANGUAGE = 18,
  LXHN_E_TERRITORY = 19,
  LXHN_E_CHARSET = 20,
};

// A text length meaning "up to the NUL".
#define LXHN_NUL_TERMINATED 0xFFFFu
// Longest locale name kept from a display setting.
#define LXHN_LOCALE_MAX 20u
// Most bytes a converted territory text may take.
#define LXHN_TEXT_MAX 50u
// The handle's character-set index that is always refused.
#define LXHN_REFUSED_CHARSET 797u

// Builds h from a language text; parts that are missing or not found take
// the defaults. Returns h, or null with h cleared.
lxhnd* lxhlntoid(const char* text, size_t len, lxhnd* h, lxglo* ctx);
// The same, but a part that is given and not found fails with status 18,
// 19 or 20 and a cleared handle.
lxhnd* lxhntid(const char* text, size_t len, lxhnd* h, lxglo* ctx);
// Position and length (*outlen) of one part of a language text; the
// text's start and length 0 when the part is absent or blank.
const char* lxpname(const char* text, size_t len, int item, uint32_t* outlen);
// Setters: 1, or 0 when an object cannot be fetched (handle unchanged as
// far as it was not yet set).
int lxplset(uint16_t index, lxhnd* h, lxglo* ctx);
int lxptset(uint16_t index, lxhnd* h, lxglo* ctx);
int lxpcset(uint16_t index, lxhnd* h, lxglo* ctx);
int lxpsset(uint16_t index, lxhnd* h, lxglo* ctx);
int lxpdcset(uint16_t index, lxhnd* h, lxglo* ctx);
// Applies a display setting LOCALE_DIRECTION.CHARSET: 1, or 0.
int lxhdisp(const char* text, size_t len, lxhnd* h, lxglo* ctx);
// Names the handle as LANGUAGE_TERRITORY.CHARSET in buf (cut to size - 1
// bytes, terminated); null for size 0.
char* lxhidtolang(const lxhnd* h, char* buf, size_t size, lxglo* ctx);
// 1 when the handle's character set is ASCII-based.
int lxhasc(const lxhnd* h, lxglo* ctx);
// Converts the kept texts from the sets they are held in into the handle's
// character set (after its character set or territory changed). The
// converted currency, debit and credit symbols stay NUL-terminated.
void lxhcvkept(lxhnd* h, lxglo* ctx);

#ifdef __cplusplus
}
#endif

#endif  // MORVEX_NLS_LANGUAGE_HANDLES_H
