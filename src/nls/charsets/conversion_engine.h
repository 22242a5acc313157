// The pieces every character-set converter shares: what a side of a
// conversion is (single-byte, shift-state, interchange, with its code-point
// tables looked up once), the length of a source character, the conversion
// of one character through UCS-2, the shift bytes a shift-state destination
// needs, the plan a conversion prepares once per call and the character loop
// over a source buffer. Internal to the conversion services.
#ifndef MORVEX_NLS_CONVERSION_ENGINE_H
#define MORVEX_NLS_CONVERSION_ENGINE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "nls/charsets/charset_codepoints.h"
#include "nls/charsets/charset_object.h"
#include "nls/charsets/conversion_tables.h"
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
  bool utf8 = false;            // a UTF-8 set: lengths follow the well-formed forms
  lxcsdec dec;                  // its bytes-to-UCS-2 side
  lxcsenc enc;                  // its UCS-2-to-bytes side
};

lxgside lxgsideof(const uint8_t* cs);

// True for a shift byte of a shift-state set.
inline bool lxgisshift(const lxgside& s, uint8_t b) {
  return s.shift && (b == s.si || b == s.so);
}

// Length of the source character at p, of which avail bytes (at least 1)
// are at hand: the multi-byte width of a shift-state set in multi-byte
// mode, 1 in its single-byte mode; for a UTF-8 set the well-formed form or
// the maximal subpart of an ill-formed one (lxcsutf8len); else from the
// first-byte class. A result above avail means the character is not
// complete yet.
inline unsigned lxgclen(const lxgside& s, const uint8_t* p, size_t avail, uint8_t mode) {
  if (s.interchange) return 2;
  if (s.shift) return mode ? s.mbw : 1;
  if (s.single) return 1;
  if (s.utf8 && p[0] >= 0x80) return lxcsutf8len(p, avail);
  return (lxcsclass(s.cs, p[0]) & LXCC_FOLLOW) + 1u;
}

// Converts one complete source character of len bytes into at most four
// destination bytes; returns their count. The same object on both sides
// copies the bytes unchanged, but for a UTF-8 set a character is read as
// its decoder reads it: an ill-formed sequence (or a form beyond the set's
// range) is U+FFFD and becomes what a conversion into any other set makes
// of that, so that no bytes the set cannot hold pass through.
unsigned lxgsame1(const lxgside& set, const uint8_t* bytes, unsigned len, uint8_t* out, lxglo* ctx);
inline unsigned lxgconv1(const lxgside& src, const lxgside& dst, const uint8_t* bytes,
                         unsigned len, uint8_t* out, lxglo* ctx) {
  if (src.cs == dst.cs) [[unlikely]] return lxgsame1(src, bytes, len, out, ctx);
  if (len == 1) return lxcsu2mv(dst.enc, out, lxcsucs2(src.cs, bytes[0]), 1, ctx);
  return lxcsu2mv(dst.enc, out, lxcsm2uv(src.dec, bytes, len), 2, ctx);
}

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

// A conversion between two sets prepared once per call. One-byte source
// characters are converted once each, when first met, and kept; for long
// inputs between sets in which every byte below 0x80 is a one-byte character
// that converts to itself, runs of such bytes are copied in bulk.
struct lxgplan {
  const lxgside* s = nullptr;
  const lxgside* d = nullptr;
  bool same = false;   // one object on both sides: characters are copied
  bool ascii = false;  // runs of bytes below 0x80 are copied
  // Per byte value: 0 = not converted yet, else the count of its converted
  // bytes, with kLxgReplaced when the destination lacks the character.
  uint8_t bytelen[256];
  uint8_t bytes[256][kLxgCharMax];  // the converted bytes
  // For long inputs from a multi-byte set without shift states: the length
  // of the character each byte starts, from the first-byte class table
  // (short inputs read the class table itself rather than pay for this).
  bool lens = false;
  uint8_t clen[256];
  // Two-byte characters of a source whose table is a byte tree, for long
  // inputs: per lead byte, its leaf of code points in the table and the
  // last bytes it holds (none when lo > hi).
  bool rows = false;
  struct {
    const uint8_t* codes;  // the code point of last byte c is at codes + 2c
    uint8_t lo, hi;
  } row[256];
  // Source and destination share no byte, so the loop may store a few
  // bytes ahead of the character it writes.
  bool apart = false;
  // Long inputs between UTF-8 and a set that has its tables built (see
  // conversion_tables.h): UTF-8 text into the destination through `enc`,
  // a multi-byte source's text into UTF-8 through `dec`; null when not in
  // use.
  const lxgenctab* enc = nullptr;
  const lxgdectab* dec = nullptr;
  // UTF-8 text goes through `enc` 64 bytes a step in vector registers
  // (lxgutf8vec): the processor has them, and ASCII converts to itself.
  bool vector = false;
  // A multi-byte set's text goes through `dec` four characters a step,
  // read from eight bytes at once (its pair table); off, two a step as
  // before (kept for comparing the two).
  bool quad = false;
  // A single-byte set's text goes into UTF-8 eight bytes a step where its
  // bytes below 0x80 convert to themselves (ascii); off, a byte a step as
  // before (kept for comparing the two).
  bool words = false;
};
constexpr uint8_t kLxgReplaced = 0x80;
// Inputs from this length on check whether ASCII runs can be copied and
// keep the character lengths, and from kLxgRowsMin on find the leaves of a
// byte tree once for each lead byte.
constexpr size_t kLxgAsciiMin = 256;
constexpr size_t kLxgRowsMin = 1024;

// Whether the processor has the vector operations lxgutf8vec uses (AVX-512
// F, BW and VBMI2, with BMI2).
bool lxgvecready();

// UTF-8 text into a set (single-byte or not) through its table t, from
// src[in] on, 64 bytes a step while 66 source bytes and 128 bytes of room
// (64 into a single-byte set) are left: ASCII as itself, well-formed two-
// and three-byte characters whose form is one byte, or two into a
// multi-byte set. Advances in and out past what it converted and adds
// kLxgTabReplaced to `replaced` when a form was a replacement. Stops before
// anything else: a character of four bytes, malformed or cut off at the
// end, or one the table sends the general way or gives a longer form;
// returns whether it stopped there (false: too little input or room was
// left for a step). Call it only when lxgvecready(), for a destination
// whose bytes below 0x80 are the ASCII characters.
bool lxgutf8vec(const lxgenctab& t, bool single, const uint8_t* src, size_t srclen, size_t& in,
                uint8_t* dst, size_t dstsize, size_t& out, uint32_t& replaced);

// Prepares the conversion of srclen bytes of src into dst.
void lxgplanof(lxgplan& p, const lxgside& s, const lxgside& d, const uint8_t* src, size_t srclen,
               const uint8_t* dst, size_t dstsize);

// Converts the one-byte character b the first time it is met.
uint8_t lxgplanfill(lxgplan& p, uint8_t b);

// The converted form of the one-byte character b: its count, the bytes in
// p.bytes[b]; sets the warning when it is a replacement.
inline unsigned lxgplanbyte(lxgplan& p, uint8_t b, lxglo* ctx) {
  uint8_t k = p.bytelen[b];
  if (k == 0) k = lxgplanfill(p, b);
  if (k & kLxgReplaced) ctx->lxglowarn = LXCS_WARN_REPLACED;
  return k & ~kLxgReplaced;
}

// lxgconv1 through the plan.
inline unsigned lxgplanconv(lxgplan& p, const uint8_t* bytes, unsigned len, uint8_t* out,
                            lxglo* ctx) {
  if (len == 1 && !p.same) {
    unsigned n = lxgplanbyte(p, bytes[0], ctx);
    for (unsigned i = 0; i < kLxgCharMax; ++i) out[i] = p.bytes[bytes[0]][i];
    return n;
  }
  return lxgconv1(*p.s, *p.d, bytes, len, out, ctx);
}

// Converts n bytes of a single-byte set into a single-byte set, one byte
// each (the first byte of each converted character), front to back.
void lxgplanbytes(lxgplan& p, const uint8_t* src, uint8_t* dst, size_t n, lxglo* ctx);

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
lxgstop lxgloop(lxgplan& p, lxgrun& run, lxglo* ctx);
// Writes the closing shift-in of a destination left in multi-byte mode when
// it fits; returns false when it did not.
bool lxgclose(const lxgside& d, lxgrun& run);

#endif  // MORVEX_NLS_CONVERSION_ENGINE_H
