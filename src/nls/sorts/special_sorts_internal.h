// Helpers the special sorts share: scratch memory, the text and length a
// comparison works on, and conversion of a text into the character set a
// sort's key is defined in.
#ifndef MORVEX_NLS_SPECIAL_SORTS_INTERNAL_H
#define MORVEX_NLS_SPECIAL_SORTS_INTERNAL_H

#include <stdint.h>
#include <stdlib.h>

#include "nls/sorts/special_sorts.h"

// Scratch memory: a buffer in the frame when the request is small, else a
// block from the C allocator released with the object. get() is null when
// the memory could not be had.
class lxsfscratch {
 public:
  explicit lxsfscratch(size_t n)
      : p_(n <= sizeof small_ ? small_ : static_cast<uint8_t*>(malloc(n))) {}
  ~lxsfscratch() {
    if (p_ != small_) free(p_);
  }
  lxsfscratch(const lxsfscratch&) = delete;
  lxsfscratch& operator=(const lxsfscratch&) = delete;
  uint8_t* get() const { return p_; }

 private:
  uint8_t small_[1020];
  uint8_t* p_;
};

// The bytes at a cursor, and a length cut to what the cursor's buffer
// holds and, with stopnul, to the text before its NUL.
const uint8_t* lxsftext(const lxstp* c);
uint32_t lxsflen(const lxstp* c, uint32_t len, int stopnul);

// The text in the character set with id `want`: the text itself when the
// handle's set is that one, else its conversion into `scratch` (room bytes).
// Returns null with status 7 when either set is missing; *outlen receives
// the length of the returned text.
const uint8_t* lxsfinset(uint16_t want, const uint8_t* text, uint32_t len, const lxhnd* h,
                         uint8_t* scratch, size_t room, uint32_t* outlen, lxglo* ctx);

// Order of two keys over n bytes: the difference of the first differing
// bytes, 0 when none differs.
int32_t lxsfkcmp(const uint8_t* k1, const uint8_t* k2, size_t n);

#endif  // MORVEX_NLS_SPECIAL_SORTS_INTERNAL_H
