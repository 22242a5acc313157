// What the numeric routines share: a database number taken apart into its
// base-100 digits and put together again, and the receive of one number
// into a routine's frame.
//
// A number is an exponent byte and base-100 digits, the value being
// 0.d1 d2 ... x 100^e. A positive number's exponent byte is 0x80 | (64 + e)
// and each digit d is stored as d + 1; a negative one's exponent byte is the
// complement of that within 7 bits, each digit is stored as 101 - d, and the
// byte 102 ends the digits. Zero is the single byte 0x80; trailing zero
// digits are not stored.
#ifndef MORVEX_TWOTASK_CONVERSION_NUMBER_FORMS_H
#define MORVEX_TWOTASK_CONVERSION_NUMBER_FORMS_H

#include <stdint.h>
#include <string.h>

#include "twotask/conversion/byte_moves.h"

// Longest number a routine builds: an exponent byte, 24 digits and the
// negative end (the callers bound what they build below this).
#define TTC_NUM_BUILD 26u

// A number taken apart. digits[] holds count digits (0 to 99 for a well-formed
// number); zero has no digits.
struct ttcnparts {
  bool negative;
  int32_t exponent;
  uint32_t count;
  uint8_t digits[24];
};

// The frame of the integer and floating-point routines: the number
// received (or, for a send, built) and its length.
struct ttcnfrm {
  int32_t state;
  uint8_t work[22];
  uint8_t len;
  uint8_t drain;  // the rest of an overlong number is being read
};
static_assert(sizeof(ttcnfrm) == TTC_FRAME_NUM, "integers and floating point keep 28 bytes");

// The frame of the packed and display routines, whose work area holds 24
// bytes (the 32-bit layout kept the length outside the frame's 28 bytes;
// both take the same room on the stack).
struct ttcdfrm {
  int32_t state;
  uint8_t len;
  uint8_t drain;
  uint8_t pad[2];
  uint8_t work[24];
};
static_assert(sizeof(ttcdfrm) == TTC_FRAME_DEC, "packed and display forms keep 32 bytes");
static_assert(TTC_FRAME_ROOM(TTC_FRAME_DEC) == TTC_FRAME_ROOM(28), "the same room as 28 bytes");

// Builds a number from its sign, exponent and digits into out (room for
// TTC_NUM_BUILD bytes): leading zero digits lower the exponent, trailing
// ones are dropped, all zero gives 0x80. count is at most 24. Its length.
uint32_t ttcnbuild(bool negative, int32_t exponent, const uint8_t *digits, uint32_t count,
                   uint8_t *out);
// Takes a number of len bytes (at least 1) apart.
void ttcnsplit(const uint8_t *num, uint32_t len, ttcnparts *parts);
// Digit i of a number taken apart, 0 past its last digit.
inline uint32_t ttcndigit(const ttcnparts &p, uint32_t i) { return i < p.count ? p.digits[i] : 0; }

// Receives one number of element 2 into work (room bytes) with *len its
// length (0 for a null number). A value longer than the room is read to its
// end and refused with 1483. Resumable: the caller keeps work in its frame
// and, after a transport's error, calls again with drain as it was left.
int32_t ttcnrecv(hstdef *hst, uint8_t *work, uint32_t room, uint8_t *len, uint8_t *drain);

// A numeric routine's receive: one number into its frame (of type Frame,
// with work, len and drain), then store(number, length) writes the host
// value. The caller's word must be given and not negative (3116); it
// becomes the host length, or 0 for a null number or a refusal.
template <class Frame, class Store>
int32_t ttcnreceive(hstdef *hst, int32_t length, int32_t *lind, Store store) {
  if (lind == nullptr || *lind < 0) return TTC_ERR_WORD;
  int32_t e = 0;
  Frame *fr = static_cast<Frame *>(ttcfrm_take(hst, sizeof(Frame), &e));
  if (fr == nullptr) return e;
  fr->state = 1;
  e = ttcnrecv(hst, fr->work, sizeof fr->work, &fr->len, &fr->drain);
  if (!ttcfinal(e)) return e;
  uint8_t num[sizeof fr->work];
  const uint32_t len = fr->len;
  memcpy(num, fr->work, len);
  ttcfrm_done(hst, fr, sizeof(Frame));
  *lind = 0;
  if (e != 0 || len == 0) return e;  // a refusal, or a null number
  *lind = length;
  return store(num, len);
}

// Passes a describe question on to the routine of element 2, as element 2:
// the announcement or the length is that of the number.
int32_t ttcndesc(hstdef *hst, void *value, int32_t length, int32_t *lind);

// What a numeric send does before it builds a number: a negative word
// other than -4 is refused (3116); the escape -4 and an empty host value (a
// null number) go to element 2 as they are. true when the send is done
// with that, its result in *e.
bool ttcnsendfirst(hstdef *hst, void *value, int32_t length, int32_t *lind, int32_t *e);

// A numeric send that keeps the number it builds in its frame (of type
// Frame, with work and len): build(frame) makes the number on the first
// run and may refuse the value; the number then goes as element 2.
template <class Frame, class Build>
int32_t ttcnsend(hstdef *hst, int32_t *lind, Build build) {
  int32_t e = 0;
  Frame *fr = static_cast<Frame *>(ttcfrm_take(hst, sizeof(Frame), &e));
  if (fr == nullptr) return e;
  if (fr->state == 0) {
    if ((e = build(fr)) != 0) {
      ttcfrm_done(hst, fr, sizeof(Frame));
      return e;
    }
    fr->state = 2;
  }
  e = ttcmove(hst, fr->work, fr->len, TTC_T_NUM, TTC_SEND, lind);
  if (ttcfinal(e)) ttcfrm_done(hst, fr, sizeof(Frame));
  return e;
}

#endif  // MORVEX_TWOTASK_CONVERSION_NUMBER_FORMS_H
