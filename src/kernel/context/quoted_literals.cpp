// Encoding and decoding of quoted literals.
#include "kernel/context/quoted_literals.h"

#include <string.h>

#include "nls/charsets/charset_conversion.h"
#include "nls/text/string_cursor.h"

namespace {

constexpr uint8_t kQuote = '"';
constexpr uint8_t kEscape = '\'';
// Most bytes of one character and a shift byte in front of it.
constexpr size_t kCharMax = 5;

bool single_byte(const lxhnd* h) { return h == nullptr || (h->lxhndflg & LXHND_BYTEEXACT) != 0; }

// Whether the character at a cursor of a multi-byte set is the quote q:
// the byte itself as a one-byte character, or the set's multi-byte form of
// it.
bool is_quote(const lxstp* c, const uint8_t* end, uint8_t q, lxglo* g) {
  const uint8_t* p = c->lxstpcur.lxstpcon;
  if (p < end && *p == q) {
    // A shift-state set in single-byte mode; else a character of one byte
    // (a step over it would also take the shift bytes behind it).
    if (c->lxstpshf != 0) {
      if (c->lxstpsts == 0) return true;
    } else {
      lxstp t = *c;
      if (lxmfwdx(&t, g) == 1) return true;
    }
  }
  return lxmctex(c, q, g) != 0;
}

// Walks a text one character at a time: byte by byte in a single-byte set,
// through the globalization cursor in a multi-byte one.
class chars {
 public:
  chars(const uint8_t* text, size_t len, const lxhnd* h, lxglo* g)
      : at_(text), end_(text + len), g_(g), single_(single_byte(h) || len == 0) {
    if (!single_) lxmcpen(text, static_cast<uint32_t>(len), &cur_, h, g);
  }
  bool more() const { return pos() < end_; }
  const uint8_t* pos() const { return single_ ? at_ : cur_.lxstpcur.lxstpcon; }
  bool is(uint8_t q) const { return single_ ? *at_ == q : is_quote(&cur_, end_, q, g_); }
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
};

void save(kpgstp* stp, const uint8_t* at, const uint8_t* end) {
  if (stp == nullptr) return;
  stp->kpgstpsrc = at;
  stp->kpgstplen = static_cast<size_t>(end - at);
}

// A multi-byte set is written through a writing cursor, so that every
// quote goes out in single-byte mode and no character is split.
size_t encode_multi(uint8_t* dest, size_t dlen, const uint8_t* sour, size_t slen, const lxhnd* h,
                    lxglo* g, kpgstp* stp, int* done) {
  const uint8_t* end = sour + slen;
  lxstp w;
  lxmopen(dest, static_cast<uint32_t>(dlen), &w, h, g, LXSTP_WRITE);
  auto written = [&] { return static_cast<size_t>(w.lxstpcur.lxstpvar - dest); };
  lxstp r;
  lxmcpen(sour, static_cast<uint32_t>(slen), &r, h, g);
  while (r.lxstpcur.lxstpcon < end) {
    const uint8_t* at = r.lxstpcur.lxstpcon;
    const bool quote = is_quote(&r, end, kQuote, g) || is_quote(&r, end, kEscape, g);
    const lxstp wsave = w, rsave = r;
    bool fits = quote ? lxmpuc(&w, kEscape, g) != 0 && lxmcpcx(&w, &r, g) != 0
                      : lxmcpcx(&w, &r, g) != 0;
    if (!fits && static_cast<size_t>(end - at) < kCharMax && dlen - written() > kCharMax) {
      // A character cut short by the end of the source is not written: its
      // missing bytes would take in the closing quote.
      w = wsave;
      r.lxstpcur.lxstpcon = end;
      continue;
    }
    if (!fits) {
      w = wsave;
      r = rsave;
      if (quote && stp == nullptr) lxmpuc(&w, ' ', g);
      save(stp, at, end);
      return written();
    }
  }
  if (lxmpuc(&w, kQuote, g) == 0) {
    save(stp, end, end);
    return written();
  }
  if (stp != nullptr) *stp = kpgstp{};
  if (done != nullptr) *done = 1;
  return written();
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
  if (!single_byte(lxd) && slen != 0) return encode_multi(dest, dlen, sour, slen, lxd, langlo, stp, done);
  const uint8_t* end = sour + slen;
  size_t out = 0;
  for (const uint8_t* at = sour; at < end; at++) {
    const bool quote = *at == kQuote || *at == kEscape;
    const size_t need = quote ? 2 : 1;
    if (dlen - out < need) {
      // An escaped pair that cannot fit: without a place to resume from,
      // one blank ends the text.
      if (quote && stp == nullptr && dlen - out == 1) dest[out++] = ' ';
      save(stp, at, end);
      return out;
    }
    if (quote) dest[out++] = kEscape;
    dest[out++] = *at;
  }
  if (out == dlen) {
    save(stp, end, end);
    return out;
  }
  dest[out++] = kQuote;
  if (stp != nullptr) *stp = kpgstp{};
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
