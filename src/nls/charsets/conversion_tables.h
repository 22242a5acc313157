// Conversion tables of a character set built once, on the first long
// conversion that needs them, and shared read-only by every thread and call
// from then on: the bytes of every code point for UTF-8 text into the set,
// and the UTF-8 form of every character of a multi-byte set for its text
// into UTF-8. A long text then pays one table read per character, however
// many different characters it holds, instead of a walk through the set's
// sparse pages or byte tree for each character it meets.
//
// Tables are kept only for sets the loader loaded (lxgtabreg), and are freed
// with the set when the loader releases it (lxgtabrel, from lxcslrel): an
// object the loader never saw, or whose memory a later one may reuse, has
// none, and converts through the set's own tables as short texts do.
// Internal to the conversion services.
#ifndef MORVEX_NLS_CONVERSION_TABLES_H
#define MORVEX_NLS_CONVERSION_TABLES_H

#include <stddef.h>
#include <stdint.h>

// UTF-8 text into a set. A form holds a character's bytes packed with the
// first in the low bits (b0 | b1 << 8 | ...), so its length is the count of
// bytes up to the highest non-zero one. A single-byte set's entry is its
// byte, or kLxgTabReplaced | its replacement byte for a code point it lacks
// (the writer sets the warning). 0 sends the code point the general way:
// a multi-byte set lacks it, or a form has a zero byte (U+0000 only), or a
// single-byte set writes it in more than one byte.
struct lxgenctab {
  const uint32_t* page[256];  // by u >> 8: the forms of the page's 256 code points
  // The same pages as one array, for lookups by index (the vector path):
  // the form of u is forms[256 * block[u >> 8] + (u & 0xFF)].
  const uint32_t* forms;
  uint16_t block[256];
};

constexpr uint32_t kLxgTabReplaced = 0x100;

// A multi-byte set's text into UTF-8. A form holds the UTF-8 bytes packed
// the same way and their count in the top byte; 0 for what this table does
// not hold (a longer character, or a byte that starts none), which goes the
// general way. Every first byte has an entry, so that a character takes
// the same steps whatever its length: its form is forms[next byte & mask].
struct lxgdeclead {
  const uint32_t* forms;  // a two-byte lead's 256 forms by last byte, else its own form
  uint32_t mask;          // 0xFF for a two-byte lead, else 0
  uint32_t len;           // the source bytes the form stands for
};
struct lxgdectab {
  lxgdeclead lead[256];
  uint32_t one[256];  // the form of each one-byte character (0: none)
  // The same forms by the first two bytes of the text, b0 << 8 | b1, for a
  // set whose characters are as long as their first byte's high bit says:
  // a one-byte character below 0x80 (whatever b1 is), a two-byte one from
  // 0x80 on. 0 where the set's length differs, so that the character goes
  // the other way: a loop reading these needs no length table, and finds
  // each character's start from the bytes it has already loaded.
  const uint32_t* pair;
};

// Inputs from this length on build a multi-byte set's tables when it has
// none yet (a single-byte set's, which are small, from kLxgAsciiMin on).
constexpr size_t kLxgTabMin = 16384;

// Registers a set the loader has just loaded: its tables may be built and
// kept until lxgtabrel.
void lxgtabreg(const uint8_t* cs);
// Frees the tables of a set the loader releases, and forgets the set.
void lxgtabrel(const uint8_t* cs);

// The set's table for UTF-8 text into it (a set without shift states that
// is not UTF-8), built now when `build` and not built yet; null for a set
// the loader did not register, when memory is short, or when not built and
// not to be built.
const lxgenctab* lxgtabenc(const uint8_t* cs, bool build);
// The multi-byte set's table for its text into UTF-8 (a set without shift
// states that is not UTF-8); null as for lxgtabenc.
const lxgdectab* lxgtabdec(const uint8_t* cs, bool build);

// Bytes of an encoder form (1 to 4).
inline unsigned lxgtabformlen(uint32_t f) {
  return 1u + (f > 0xFFu) + (f > 0xFFFFu) + (f > 0xFFFFFFu);
}

#endif  // MORVEX_NLS_CONVERSION_TABLES_H
