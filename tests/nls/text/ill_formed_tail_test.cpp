// Walks that take a character's length while reading text in a UTF-8 set:
// an ill-formed sequence at the end of the text (the buffer's last bytes,
// or the bytes before its NUL) is read as the decoder reads it, never past.
// Each text sits in a heap block of exactly its size, so that a read past
// it is caught by AddressSanitizer.
#include <gtest/gtest.h>

#include <memory>

#include "nls/sorts/linguistic_compare.h"
#include "nls/text/cursor_strings.h"
#include "nls/text_services_fixture.h"

namespace {

using nlstext::bytes;

// A heap block holding exactly b.
struct exact {
  std::unique_ptr<uint8_t[]> p;
  uint32_t n;
  explicit exact(const bytes& b) : p(new uint8_t[b.size()]), n(static_cast<uint32_t>(b.size())) {
    memcpy(p.get(), b.data(), b.size());
  }
};

bytes cat(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const bytes kFffd = {0xEF, 0xBF, 0xBD};

class IllFormedTail : public nlstext::TextServices {
 protected:
  // Writes through f from a reading cursor over the text; returns the bytes
  // written and sets consumed.
  template <typename F>
  bytes written(const exact& text, uint32_t len, const lxhnd& h, F f) {
    lxstp s;
    lxmcpen(text.p.get(), len, &s, &h, &ctx);
    bytes out(32, 0xA5);
    lxstp d = writer(out, h);
    const uint32_t n = f(&d, &s);
    consumed = ctx.lxglobrd;
    out.resize(n);
    return out;
  }
  uint32_t consumed = 0;
};

TEST_F(IllFormedTail, EachWalkReadsTheLastCharacterAsTheDecoderDoes) {
  // tail: the ill-formed bytes that end the text; nul: the text ends in a NUL
  // (its length is then not known to the walk); read_as: the characters the
  // decoder reads from the tail (nothing when it is an incomplete form at
  // the buffer's end, which may yet continue).
  const struct {
    bytes tail;
    bool nul;
    bytes read_as;
  } cases[] = {
      {{0xE3}, false, {}},
      {{0xE3}, true, kFffd},
      {{0xF0}, false, {}},
      {{0xF0}, true, kFffd},
      {{0xE3, 0x80}, false, {}},
      {{0xE3, 0x80}, true, kFffd},
      {{0xF0, 0x9F, 0x98}, false, {}},
      {{0xF0, 0x9F, 0x98}, true, kFffd},
      {{0xE3, 'b'}, true, cat(kFffd, {'b'})},
      {{0xF0, 0x9F, 'b'}, true, cat(kFffd, {'b'})},
  };
  const lxhnd plain_utf8 = plain("UTF8");
  const lxhnd german = sorted("UTF8", "GERMAN");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tail) + (c.nul ? " before a NUL" : " at the end"));
    const bytes text = cat({'a'}, c.tail);
    const exact src(c.nul ? nlstext::Z(text) : text);
    const uint32_t len = c.nul ? LXHN_NUL_TERMINATED : src.n;

    // Sort weights: the text weighs as the characters the decoder reads.
    {
      lxstp c1, c2;
      const bytes ref = cat({'a'}, c.read_as);
      lxmcpen(src.p.get(), len, &c1, &german, &ctx);
      lxmcpen(ref.data(), static_cast<uint32_t>(ref.size()), &c2, &german, &ctx);
      EXPECT_EQ(lxicmp(&c1, len, &c2, static_cast<uint32_t>(ref.size()), &ctx), 0) << "weights";
    }

    // A plain buffer into a cursor (its length a bound above the NUL when it
    // has one): what the character cursor's copy of the same text gives.
    {
      bytes ref = written(src, len, plain_utf8, [&](lxstp* d, lxstp* s) {
        return lxicop(d, 32, s, len, &ctx);
      });
      const uint32_t ref_consumed = consumed;
      if (c.nul && !ref.empty() && ref.back() == 0) ref.pop_back();  // consumed, not written
      bytes out(32, 0xA5);
      lxstp d = writer(out, plain_utf8);
      const uint32_t n = lxicps(&d, 32, src.p.get(), c.nul ? src.n + 64 : src.n, &ctx);
      EXPECT_EQ(bytes(out.begin(), out.begin() + n), ref) << "plain buffer copy";
      if (c.nul) { EXPECT_EQ(ctx.lxglobrd, src.n) << "its NUL is consumed"; }
      if (!c.nul) { EXPECT_EQ(ctx.lxglobrd, ref_consumed); }
    }

    // Upper case under a sort with special entries: the character after one
    // (here after the sharp s) is looked at as the decoder reads it.
    {
      const bytes sharp = cat({0xC3, 0x9F}, c.tail);
      const exact ssrc(c.nul ? nlstext::Z(sharp) : sharp);
      const bytes got = written(ssrc, c.nul ? LXHN_NUL_TERMINATED : ssrc.n, german,
                                [&](lxstp* d, lxstp* s) {
                                  return lxicpu(d, 32, s, c.nul ? LXHN_NUL_TERMINATED : ssrc.n, &ctx);
                                });
      // The same bytes, counted: the walk's bound is then the buffer's.
      const bytes ref = written(ssrc, ssrc.n, german,
                                [&](lxstp* d, lxstp* s) { return lxicpu(d, 32, s, ssrc.n, &ctx); });
      EXPECT_EQ(got, ref) << "upper case";
      EXPECT_EQ(bytes(got.begin(), got.begin() + 2), (bytes{'S', 'S'}));
    }
  }
}

}  // namespace
