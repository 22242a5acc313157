// Encoding and decoding of quoted literals.
#include "kernel/context/quoted_literals.h"

#include <string.h>

#include "nls/charsets/charset_conversion.h"
#include "nls/text/string_cursor.h"

namespace {

constexpr uint8_t kQuote = '"';
constexpr uint8_t kEscape = '\'';

bool single_byte(const lxhnd* h) { return h == nullptr || (h->lxhndflg & LXHND_BYTEEXACT) != 0; }

// Walks a text one character at a time: the byte-wise walk of a
// single-byte set, or the globalization cursor of a multi-byte one.
class chars {
 public:
  chars(const uint8_t* text, size_t len, const lxhnd* h, lxglo* g)
      : at_(text), end_(text + len), g_(g), single_(single_byte(h) || len == 0) {
    if (!single_) {
      lead_ = lxmcpen(text, static_cast<uint32_t>(len), &cur_, h, g);
      if (lead_ > len) lead_ = len;
    }
  }
  // Bytes of a shift state the text starts with (kept as they are).
  size_t lead() const { return lead_; }
  bool more() const { return pos() < end_; }
  const uint8_t* pos() const { return single_ ? at_ : cur_.lxstpcur.lxstpcon; }
  // A quote character: the byte itself, or in a multi-byte set also the
  // set's multi-byte form of it.
  bool is(uint8_t c) const {
    if (single_) return *at_ == c;
    const uint8_t* p = pos();
    if (*p == c && width() == 1) return true;
    return lxmctex(&cur_, c, g_) != 0;
  }
  // Bytes of the character at the cursor in a multi-byte set.
  size_t width() const {
    lxstp t = cur_;
    return lxmfwdx(&t, g_);
  }
  // Steps over one character and returns its bytes.
  size_t step() {
    if (single_) {
      at_++;
      return 1;
    }
    const uint8_t* before = pos();
    lxmfwdx(&cur_, g_);
    size_t n = static_cast<size_t>(pos() - before);
    if (n == 0) {
      cur_.lxstpcur.lxstpcon = before + 1;
      n = 1;
    }
    return n;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
  lxglo* g_;
  bool single_;
  lxstp cur_{};
  size_t lead_ = 0;
};

void save(kpgstp* stp, const uint8_t* at, const uint8_t* end) {
  if (stp == nullptr) return;
  stp->kpgstpsrc = at;
  stp->kpgstplen = static_cast<size_t>(end - at);
}

}  // namespace

extern "C" size_t kpgenp(int isnoenc, uint8_t* dest, const uint8_t* sour, size_t dlen, size_t slen,
                         int cont, const lxhnd* lxd, lxglo* langlo, kpgstp* stp, int* done) {
  if (done != nullptr) *done = 0;
  if (isnoenc != 0) {
    const size_t n = dlen < slen ? dlen : slen;
    if (single_byte(lxd)) {
      if (n != 0) memcpy(dest, sour, n);
      return n;
    }
    return lxrcop(dest, dlen, sour, n, lxd, langlo);
  }
  if (cont != 0 && stp != nullptr && stp->kpgstpsrc != nullptr) {
    sour = stp->kpgstpsrc;
    slen = stp->kpgstplen;
  }
  const uint8_t* end = sour + slen;
  size_t out = 0;
  chars src(sour, slen, lxd, langlo);
  if (src.lead() > dlen) {
    save(stp, sour, end);
    return 0;
  }
  memcpy(dest, sour, src.lead());
  out = src.lead();
  while (src.more()) {
    const uint8_t* at = src.pos();
    const bool quote = src.is(kQuote) || src.is(kEscape);
    const size_t n = src.step();
    const size_t need = quote ? n + 1 : n;
    if (dlen - out < need) {
      // An escaped pair that cannot fit: without a place to resume from,
      // one blank ends the text.
      if (quote && stp == nullptr && dlen - out == 1) dest[out++] = ' ';
      save(stp, at, end);
      return out;
    }
    if (quote) dest[out++] = kEscape;
    memcpy(dest + out, at, n);
    out += n;
  }
  if (out == dlen) {
    save(stp, end, end);
    return out;
  }
  dest[out++] = kQuote;
  if (stp != nullptr) {
    stp->kpgstpsrc = nullptr;
    stp->kpgstplen = 0;
  }
  if (done != nullptr) *done = 1;
  return out;
}

extern "C" size_t kpgenc(int isnoenc, uint8_t* dest, const uint8_t* sour, size_t dlen, size_t slen,
                         const lxhnd* lxd, lxglo* langlo) {
  return kpgenp(isnoenc, dest, sour, dlen, slen, 0, lxd, langlo, nullptr, nullptr);
}

extern "C" uint8_t* kpgdcd(uint8_t* buf, size_t* bufl, const lxhnd* lxd, size_t* bflrl,
                           lxglo* langlop) {
  const size_t len = *bufl;
  uint8_t* end = buf + len;
  chars src(buf, len, lxd, langlop);
  // Up to the first quote of either kind the text is already plain.
  while (src.more() && !src.is(kQuote) && !src.is(kEscape)) src.step();
  uint8_t* w = buf + (src.pos() - buf);
  if (!src.more()) {
    *bflrl = len;
    *bufl = 0;
    return nullptr;
  }
  bool escaped = false;
  while (src.more()) {
    const uint8_t* at = src.pos();
    const bool quote = src.is(kQuote);
    const bool escape = src.is(kEscape);
    const size_t n = src.step();
    if (!escaped && quote) {
      *bflrl = static_cast<size_t>(w - buf);
      *bufl = static_cast<size_t>(end - (at + n));
      return const_cast<uint8_t*>(at) + n;
    }
    if (!escaped && escape) {
      escaped = true;
      continue;
    }
    escaped = false;
    memmove(w, at, n);
    w += n;
  }
  *bflrl = static_cast<size_t>(w - buf);
  *bufl = 0;
  return nullptr;
}
