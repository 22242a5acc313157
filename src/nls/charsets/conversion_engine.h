// The pieces every character-set converter shares: what a side of a
// conversion is (single-byte, shift-state, interchange), the length of a
// source character, the conversion of one character through UCS-2, the
// shift bytes a shift-state destination needs, and the character loop over a
// source buffer. Internal to the conversion services.
#ifndef MORVEX_NLS_CONVERSION_ENGINE_H
#define MORVEX_NLS_CONVERSION_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "nls/charsets/charset_object.h"
#include "nls/boot/nls_context.h"

// Ids from this one up name multi-byte sets.
constexpr uint16_t kLxgFirstMultiId = 800;
// Most bytes of one source character, and of one converted character with
// the shift byte it needs.
constexpr unsigned kLxgCharMax = 4;
constexpr unsigned kLxgShapedMax = 5;
// Size of the interchange code table and the code read for larger values.
constexpr uint16_t kLxgInterchangeLast = 1998;
constexpr uint16_t kLxgInterchangeNone = 129;

// One side of a conversion.
struct lxgside {
  const uint8_t* cs = nullptr;  // the character-set object
  uint16_t id = 0;              // its id
  bool interchange = false;     // the built-in two-byte interchange set
  bool single = false;          // a single-byte set (id below 800, not the interchange set)
  bool shift = false;           // a shift-state set
  uint8_t si = 0;               // its shift-in byte
  uint8_t so = 0;               // its shift-out byte
  uint8_t mbw = 1;              // bytes of its multi-byte characters (shift-state sets)
};

lxgside lxgsideof(const uint8_t* cs);

// True for a shift byte of a shift-state set.
inline bool lxgisshift(const lxgside& s, uint8_t b) {
  return s.shift && (b == s.si || b == s.so);
}

// Length of the source character whose first byte is `first`: the
// multi-byte width of a shift-state set in multi-byte mode, 1 in its
// single-byte mode, else from the first-byte class.
unsigned lxgclen(const lxgside& s, uint8_t first, uint8_t mode);

// Converts one complete source character of len bytes into at most four
// destination bytes; returns their count. The same object on both sides
// copies the bytes unchanged.
unsigned lxgconv1(const lxgside& src, const lxgside& dst, const uint8_t* bytes, unsigned len,
                  uint8_t* out, lxglo* ctx);

// One byte of a single-byte set in a single-byte destination (table
// conversion through UCS-2).
uint8_t lxgsbyte(const lxgside& src, const lxgside& dst, uint8_t b, lxglo* ctx);
// A two-byte interchange code as a byte of a single-byte destination.
uint8_t lxgfromic(const lxgside& dst, uint16_t code, lxglo* ctx);
// The interchange code of a byte of a single-byte source.
uint16_t lxgtoic(const lxgside& src, uint8_t b);

// Puts the shift byte a shift-state destination in `*mode` needs before the
// n converted bytes, then the bytes, into out (room for kLxgShapedMax);
// updates *mode and returns the count.
unsigned lxgshape(const lxgside& dst, const uint8_t* conv, unsigned n, uint8_t* mode,
                  uint8_t* out);

// Room a shaped character needs: its bytes plus the closing shift-in that is
// kept free while the destination is left in multi-byte mode.
inline size_t lxgneed(const lxgside& dst, unsigned shaped, uint8_t mode_after) {
  return shaped + ((dst.shift && mode_after) ? 1u : 0u);
}

// Why the character loop stopped.
enum lxgstop {
  LXG_USED_UP,     // the source is used up
  LXG_INCOMPLETE,  // the source ends inside a character (run.in at its start)
  LXG_NO_ROOM,     // the next character does not fit (run.in at its start)
};

// A character loop over a source buffer into a destination buffer.
struct lxgrun {
  const uint8_t* src = nullptr;  // source bytes
  size_t srclen = 0;             // their number
  size_t in = 0;                 // bytes consumed
  uint8_t* dst = nullptr;        // destination
  size_t dstsize = 0;            // its size
  size_t out = 0;                // bytes written
  uint8_t smode = 0;             // source shift state (1 = multi-byte mode)
  uint8_t dmode = 0;             // destination shift state
  // When the loop stops for room: the character that did not fit.
  uint8_t spill[kLxgShapedMax] = {};  // its shaped bytes
  unsigned spilln = 0;                // their number
  unsigned spillin = 0;               // its source bytes
  uint8_t spillmode = 0;              // the destination state after it
};

// Converts characters from run.in on until the source is used up, ends
// inside a character or a character does not fit.
lxgstop lxgloop(const lxgside& s, const lxgside& d, lxgrun& run, lxglo* ctx);
// Writes the closing shift-in of a destination left in multi-byte mode when
// it fits; returns false when it did not.
bool lxgclose(const lxgside& d, lxgrun& run);

#endif  // MORVEX_NLS_CONVERSION_ENGINE_H
