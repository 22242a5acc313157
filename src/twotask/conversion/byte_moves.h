// What every conversion routine and the driver share: frames on the state
// stack, the buffer rule for moving bytes, and the call of the routine that
// negotiation chose for an element type.
#ifndef MORVEX_TWOTASK_CONVERSION_BYTE_MOVES_H
#define MORVEX_TWOTASK_CONVERSION_BYTE_MOVES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "twotask/host/host_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Errors of the conversion routines and the driver.
enum {
  TTC_ERR_PROTOCOL = 3106,    // a message or value the protocol does not allow here
  TTC_ERR_NOLEVEL = 3108,     // no common protocol level
  TTC_ERR_BREAK = 3111,       // the transport saw a break from the peer
  TTC_ERR_LOST = 3113,        // the connection is lost
  TTC_ERR_NOTCONN = 3114,     // not connected
  TTC_ERR_WORD = 3116,        // a length/indicator word, or a length, not allowed
  TTC_ERR_STACK = 3117,       // no room on the state stack
  TTC_ERR_INTEGER = 3120,     // a self-sized integer of more than 5 bytes
  TTC_ERR_WOULDBLOCK = 3123,  // the transport would block: run again
  TTC_ERR_NULL = 3124,        // a null value (253 then 1)
  TTC_ERR_ESCAPE = 3125,      // 253 followed by another byte
  TTC_ERR_PIECE_IN = 3129,    // the next piece to insert is wanted
  TTC_ERR_PIECE_OUT = 3130,   // a buffer for the next piece to fetch is wanted
  TTC_ERR_LENGTH = 9999,      // an integer array whose length is not a multiple
  TTC_ERR_NOMEM = 1019,       // memory could not be had
};

// Errors of the routines that convert host forms.
enum {
  TTC_ERR_DATATYPE = 1024,    // a column descriptor names a data type above 177
  TTC_ERR_DESCLEN = 1084,     // describe of a host length of 0 with a word
  TTC_ERR_MAXLEN6 = 1411,     // a maximum length above 65535 for a version 6 descriptor
  TTC_ERR_FIXEDPIECE = 1412,  // fixed-width zero-terminated text in pieces or of length 0
  TTC_ERR_PACKEDDIGIT = 1413, // a packed decimal half above 9
  TTC_ERR_FLOAT = 1426,       // infinite as a number, or outside the float range
  TTC_ERR_INTFIT = 1455,      // does not fit the integer, or negative for an unsigned one
  TTC_ERR_FRACTION = 1457,    // a packed or display fraction of 1 or more
  TTC_ERR_LENFIELD = 1458,    // a length field larger than the value behind it
  TTC_ERR_SHORTHOST = 1459,   // a host value too short for its length field
  TTC_ERR_HOSTLEN = 1460,     // an integer or floating-point length not known
  TTC_ERR_NOTERM = 1480,      // zero-terminated text without its zero byte
  TTC_ERR_NUMLEN = 1483,      // a received number longer than its work area
  TTC_ERR_DIGITS = 1487,      // packed or display text with too many digits
  TTC_ERR_SIGN = 1488,        // a packed sign half of 9 or below, or no leading sign
  TTC_ERR_DISPIN = 24352,     // display text that does not make a number
  TTC_ERR_DISPFIT = 24353,    // a number that does not fit its display field
  TTC_ERR_DISPINF = 24354,    // an infinite number for a display field
  TTC_ERR_DISPSIGN = 24355,   // a negative number for an unsigned display field
  TTC_ERR_DISPOUT = 24356,    // any other failure of a display conversion
  TTC_ERR_CHARWIDTH = 24363,  // a length in characters toward a set of no fixed width
  TTC_ERR_CONVERT = 24365,    // text that cannot be converted, or ends inside a character
};

// Takes a frame of the given size at the top of the state stack; null (and
// *err = 3117) when it would reach the stack's end. A fresh frame's state is
// 0: the stack is cleared when a call starts and every frame is cleared
// when its routine completes.
void *ttcfrm_take(hstdef *hst, size_t size, int32_t *err);
// Completes the routine of the frame: clears it and pops it.
void ttcfrm_done(hstdef *hst, void *frame, size_t size);
// Pops the frame but keeps what it holds, for a value that the next call at
// the same place of the stack goes on with (a text returned in parts).
void ttcfrm_leave(hstdef *hst, void *frame);
// The room a frame of that size takes.
#define TTC_FRAME_ROOM(size) \
  (((size) + TTC_FRAME_ALIGN - 1) / TTC_FRAME_ALIGN * TTC_FRAME_ALIGN)

// Memory a frame keeps over the runs of its routine (a receive the
// transport stopped goes on into it later) is given back by the routine
// when it completes. A frame that is dropped instead, its routine never
// run again (the call failed, was reset, ended or gave way to the next),
// is cleared with its stack: a holding in the frame names the release that
// then gives the memory back. A holding counts only where it was made: it
// carries its own address and a check of both words, so a copy of the
// stack elsewhere, or a frame written over it, releases nothing.
struct ttcfrm_hold;
typedef void (*ttcfrm_release)(hstdef *hst, struct ttcfrm_hold *hold);
typedef struct ttcfrm_hold {
  uintptr_t self;          // the holding's own address
  ttcfrm_release release;  // gives back what the frame holds
  uintptr_t check;         // of self and release
} ttcfrm_hold;
// Marks the frame that contains hold as holding memory (again and again is
// the same); ttcfrm_done clears the mark with the frame.
void ttcfrm_keep(ttcfrm_hold *hold, ttcfrm_release release);
// Clears a state stack of `size` bytes: runs the release of every holding
// on it, then zeroes it. Every place that drops the frames of a stack does
// it through here.
void ttcfrm_clear(hstdef *hst, void *stack, size_t size);

// Raw bytes through the packet buffer, or the transport when they do not
// fit: 0 or the transport's error. The transport keeps the progress of a
// request it cut short; the caller repeats it with the same arguments.
int32_t ttcsndb(hstdef *hst, const void *data, uint32_t n);
int32_t ttcrcvb(hstdef *hst, void *buffer, uint32_t n);
// The bytes already received and not yet read, and the room for sending.
uint32_t ttcrcvready(const hstdef *hst);
uint32_t ttcsndroom(const hstdef *hst);

// The routine number of an element type (0 when there is no table or the
// number is outside the routine table) and its routine.
uint8_t ttcrtnum(const hstdef *hst, uint32_t type);
ttcrtn ttcroutine(const hstdef *hst, uint32_t type);

// One value of an element type through the routine negotiation chose for
// it, with the short-value fast path of the byte-string routine: what the
// driver, the marshaller and the routines call for every typed value.
int32_t ttcmove(hstdef *hst, void *value, int32_t length, uint32_t type, uint8_t mode,
                int32_t *lind);

// A length translated by the type's routine in describe mode: a positive
// host length into the wire length, zero or below (minus a wire length)
// into minus the host length. 0 or the routine's error.
int32_t ttcdescl(hstdef *hst, uint32_t type, int32_t length, int32_t *answer);

// What the type's routine puts on the wire for a value of maxlen bytes:
// its wire type, and (when wsize is given) its wire size, 0 when the
// routine sends nothing. 0 or the routine's error.
int32_t ttcwire(hstdef *hst, uint8_t type, uint32_t maxlen, uint8_t *wtype, int32_t *wsize);

// 1 when a routine's result ends its value, so that its frame is released:
// success and the routines' own refusals. A transport's error (would block,
// break, lost connection) keeps the frame for the repeated call.
int ttcfinal(int32_t e);

// The globalization context of a connection: its own, else that of its
// character conversion record; null without either.
lxglo *ttcglo(hstdef *hst);

// The representation codes of a raw transfer of the basic types 0 to 33.
extern const uint8_t gytrep[34];

// The placeholder a received pointer presence points at: the field is
// present without pointing at data.
extern void *const ttcx2yjunkp;

// Frame sizes of the routines (the deepest chain must fit the stack).
#define TTC_FRAME_CLR 16u
#define TTC_FRAME_I2U 32u
#define TTC_FRAME_BUR 64u
#define TTC_FRAME_PIP 64u
#define TTC_FRAME_NUM 28u   // integers and floating point: state and a 22-byte number
#define TTC_FRAME_DEC 32u   // packed and display forms: state, length and a 24-byte number
#define TTC_FRAME_C2U 76u   // character text: state, word, count and 64-byte staging
#define TTC_FRAME_OAC 88u   // full descriptors: state, offset, presence, a working copy
                            // and its 28-byte image (44 bytes on the 32-bit layout)

#ifdef __cplusplus
}

// The frame of type Frame whose member `hold` is the holding given to its
// release.
template <class Frame>
Frame *ttcfrm_holder(ttcfrm_hold *hold) {
  return reinterpret_cast<Frame *>(reinterpret_cast<uint8_t *>(hold) - offsetof(Frame, hold));
}

// The host length that describe mode gives for a wire length of elements
// of `size` bytes (a length of 0 or less counts elements, a positive one
// bytes). A wire length from a peer may be any 32-bit value: one that no
// 32-bit host length can hold is refused, not wrapped. 0 / TTC_ERR_WORD.
inline int32_t ttcdlen(int32_t length, uint32_t size, int32_t *lind) {
  const int64_t v = length <= 0 ? static_cast<int64_t>(length) * size
                                : static_cast<int64_t>(length / static_cast<int32_t>(size));
  if (v < INT32_MIN) return TTC_ERR_WORD;
  *lind = static_cast<int32_t>(v);
  return 0;
}

// Frame sizes of negotiation and column transfer (their frames hold host
// pointers, so they are larger than the 32-bit frames of 48, 52 and 156
// bytes).
#define TTC_FRAME_PRO 48u
#define TTC_FRAME_LXR 32u
#define TTC_FRAME_ACS 80u
#define TTC_FRAME_ACR 176u

// The deepest chains of frames known: the marshaller, eight nested records
// (the describe tree nests its records), an integer and a byte string, with
// room for a row receive (column transfer with the character routine's or a
// numeric routine's frame in the same chain); and negotiation with a
// character set block of 64 ranges.
static_assert(TTC_FRAME_ROOM(TTC_FRAME_PIP) + 8 * TTC_FRAME_ROOM(TTC_FRAME_BUR) +
                      TTC_FRAME_ROOM(TTC_FRAME_I2U) + TTC_FRAME_ROOM(TTC_FRAME_CLR) +
                      TTC_FRAME_ROOM(TTC_FRAME_ACR) + TTC_FRAME_ROOM(TTC_FRAME_C2U) +
                      TTC_FRAME_ROOM(TTC_FRAME_DEC) <=
                  sizeof(((savdef *)nullptr)->savcsv),
              "the state stack holds the deepest chain of frames");
static_assert(TTC_FRAME_ROOM(TTC_FRAME_PRO) + TTC_FRAME_ROOM(TTC_FRAME_LXR) + 65 * 16 <=
                  sizeof(((savdef *)nullptr)->savcsv),
              "the state stack holds negotiation with a block of 64 ranges");

// n bytes copied, those of the widths that values and fields mostly have (1,
// 2, 4 and 8) without the C library's call: the moves of a page's values
// run some thousand times a page.
inline void ttccopy(uint8_t *to, const uint8_t *from, uint32_t n) {
  switch (n) {
    case 1:
      to[0] = from[0];
      return;
    case 2:
      memcpy(to, from, 2);
      return;
    case 4:
      memcpy(to, from, 4);
      return;
    case 8:
      memcpy(to, from, 8);
      return;
    default:
      if (n > 0) memcpy(to, from, n);
  }
}

// The copies ttcmove makes without the type's routine, shared with the
// inline moves below. ttcmovecopies: the type's routine is the copying one
// and nothing is begun in the frame the routine would take. ttcputfixed and
// ttcputshort: the copy of n bytes without a length word (a record never
// goes this way when sent: its routine sends it without its padding), and
// of a whole short value as its length byte and bytes; true when made,
// false, with nothing moved, when the buffer has not the room or the bytes.
inline bool ttcmovecopies(const hstdef *hst, uint32_t type) {
  const uint8_t *tti = hst->hsttti;
  if (type >= TTCNPI || tti == nullptr || tti[type] != 1 || (ttc_raw_types[type] & TTC_RAW_OK) == 0)
    return false;
  const ttsdef *top = hst->hsttts;
  return top == nullptr || top >= hst->hsttte || top->s_ttssta == 0;
}

inline uint32_t ttcspan(const uint8_t *cur, const uint8_t *end) {
  const uintptr_t c = reinterpret_cast<uintptr_t>(cur);
  const uintptr_t e = reinterpret_cast<uintptr_t>(end);
  return e > c ? static_cast<uint32_t>(e - c) : 0;
}

inline bool ttcputfixed(hstdef *hst, void *value, uint32_t n, uint32_t type, uint8_t mode) {
  uint8_t *const cur = hst->hstifc.ifcccur;
  if (mode == TTC_SEND) {
    if ((ttc_raw_types[type] & TTC_RAW_RECORD) != 0 || n > ttcspan(cur, hst->hstifc.ifccsdl)) return false;
    ttccopy(cur, static_cast<const uint8_t *>(value), n);
  } else if (mode == TTC_RECEIVE) {
    if (n > ttcspan(cur, hst->hstifc.ifccrcl)) return false;
    ttccopy(static_cast<uint8_t *>(value), cur, n);
  } else {
    return false;
  }
  hst->hstifc.ifcccur = cur + n;
  return true;
}

inline bool ttcputshort(hstdef *hst, void *value, uint32_t n, uint8_t mode, int32_t *lind) {
  uint8_t *const cur = hst->hstifc.ifcccur;
  if (mode == TTC_SEND) {
    if (n > 252 || n + 1 > ttcspan(cur, hst->hstifc.ifccsdl)) return false;
    cur[0] = static_cast<uint8_t>(n);
    if (n > 0) memcpy(cur + 1, value, n);
    hst->hstifc.ifcccur = cur + 1 + n;
    return true;
  }
  if (mode != TTC_RECEIVE) return false;
  const uint32_t ready = ttcspan(cur, hst->hstifc.ifccrcl);
  if (ready < 1) return false;
  const uint8_t b = cur[0];
  if (b > 252 || b > n || static_cast<uint32_t>(b) + 1 > ready) return false;
  if (b > 0) memcpy(value, cur + 1, b);
  hst->hstifc.ifcccur = cur + 1 + b;
  *lind = b;
  return true;
}

// ttcmove of a value of n bytes without a length word (lind null), for the
// places that move one of a known type and width with every value (an
// indicator, a return code, a count): the copy ttcmove would make, made
// here without its call, and ttcmove itself for every other case. The
// answer and the bytes are ttcmove's.
inline int32_t ttcmovefix(hstdef *hst, void *value, uint32_t n, uint32_t type, uint8_t mode) {
  if (n <= INT32_MAX && ttcmovecopies(hst, type) && ttcputfixed(hst, value, n, type, mode)) return 0;
  return ttcmove(hst, value, static_cast<int32_t>(n), type, mode, nullptr);
}

// ttcmove of a value with a length word that is 0 (a whole value, not a
// piece), for the text routines that move one for every text: a short value
// goes as its length byte and its bytes without ttcmove's call, as ttcmove
// sends and takes it; ttcmove moves every other.
inline int32_t ttcmoveshort(hstdef *hst, void *value, int32_t length, uint32_t type, uint8_t mode,
                            int32_t *lind) {
  if (*lind == 0 && length >= 0 && ttcmovecopies(hst, type) &&
      ttcputshort(hst, value, static_cast<uint32_t>(length), mode, lind))
    return 0;
  return ttcmove(hst, value, length, type, mode, lind);
}
#endif

#endif  // MORVEX_TWOTASK_CONVERSION_BYTE_MOVES_H
