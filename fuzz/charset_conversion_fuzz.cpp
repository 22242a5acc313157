// Fuzz target: character-set conversion of arbitrary bytes between the
// generated sets UTF8, JA16EUC, JA16DBCS (shift states) and WE8ISO8859P1.
// The first byte picks source and destination, the second the output size,
// the third the way the text is cut into pieces; the rest is the text.
// Every output buffer ends where its size ends, at the end of a heap block,
// so a byte written past the size is caught. Checked properties:
//  - lxgcnv and every lxgcvp call report at most the size they were given;
//  - a cut conversion into a stateless set is a prefix of the whole one;
//  - converting piece by piece gives the same bytes as converting at once
//    (between two different sets: lxgcnv copies text of one set unchanged).
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "nls/charsets/charset_conversion.h"
#include "nls/boot/nls_objects.h"

namespace {

using fuzzsupport::bytes;

constexpr uint16_t kSets[] = {870 /* UTF8 */, 830 /* JA16EUC */, 835 /* JA16DBCS */, 31 /* WE8ISO8859P1 */};
constexpr uint16_t kShiftSet = 835;

struct sets {
  void** table = nullptr;
  const uint8_t* cs[4] = {};
};

const sets& loaded() {
  static const sets s = [] {
    sets r;
    uint32_t status = 99;
    r.table = lxlinit(nullptr, 0, &status);
    FUZZ_CHECK(r.table && status == LXE_OK);
    lxglo ctx;
    lxinitc(&ctx, r.table, nullptr, 0);
    for (size_t i = 0; i < 4; ++i) {
      r.cs[i] = lxhci2h(kSets[i], &ctx);
      FUZZ_CHECK(r.cs[i] != nullptr);
    }
    return r;
  }();
  return s;
}

// An output buffer of exactly `size` bytes at the end of a heap block.
struct tail_buffer {
  explicit tail_buffer(size_t size) : n(size), block(static_cast<uint8_t*>(malloc(size ? size : 1))) {
    FUZZ_CHECK(block != nullptr);
  }
  ~tail_buffer() { free(block); }
  tail_buffer(const tail_buffer&) = delete;
  tail_buffer& operator=(const tail_buffer&) = delete;
  uint8_t* data() { return n ? block : block + 1; }
  size_t n;
  uint8_t* block;
};

// The whole conversion into a buffer large enough for any text here.
bytes convert_all(const uint8_t* dcs, const uint8_t* scs, const uint8_t* text, size_t len, lxglo* ctx) {
  bytes out(8 * len + 16);
  out.resize(lxgcnv(out.data(), dcs, out.size(), text, scs, len, ctx));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const sets& s = loaded();
  const unsigned from = data[0] & 3, to = (data[0] >> 2) & 3;
  const size_t dstsize = data[1];
  uint32_t cut = data[2] | 1u;
  const uint8_t* text = data + 3;
  const size_t len = size - 3;
  const uint8_t* scs = s.cs[from];
  const uint8_t* dcs = s.cs[to];

  lxglo ctx;
  lxinitc(&ctx, s.table, nullptr, 0);
  const bytes whole = convert_all(dcs, scs, text, len, &ctx);

  // Whole-buffer conversion into a small output.
  {
    tail_buffer out(dstsize);
    lxinitc(&ctx, s.table, nullptr, 0);
    size_t n = lxgcnv(out.data(), dcs, dstsize, text, scs, len, &ctx);
    FUZZ_CHECK(n <= dstsize);
    if (kSets[to] != kShiftSet && whole.size() < 8 * len + 16) {
      FUZZ_CHECK(n <= whole.size() && memcmp(out.data(), whole.data(), n) == 0);
    }
  }

  // Piecewise conversion: pieces of 0..15 source bytes into outputs of
  // 1..dstsize bytes in LXCV_MORE mode, then a closing LXCV_LAST call with
  // room for everything still pending: the same bytes as the whole.
  lxinitc(&ctx, s.table, nullptr, 0);
  bytes joined;
  const uint8_t* p = text;
  size_t left = len;
  const size_t max_calls = 8 * len + 64;
  size_t calls = 0;
  auto call = [&](size_t piece, size_t room, int mode) {
    tail_buffer out(room);
    const uint8_t* before = p;
    size_t piece_left = piece;
    ptrdiff_t n = lxgcvp(out.data(), dcs, room, &p, scs, &piece_left, mode, &ctx);
    FUZZ_CHECK(n <= static_cast<ptrdiff_t>(room));
    FUZZ_CHECK(p >= before && static_cast<size_t>(p - before) == piece - piece_left);
    left -= piece - piece_left;
    if (n > 0) joined.insert(joined.end(), out.data(), out.data() + n);
    return n;
  };
  for (; left > 0 && calls < max_calls; ++calls) {
    cut = cut * 1103515245u + 12345u;
    size_t piece = (cut >> 16) % 16;
    if (piece > left) piece = left;
    FUZZ_CHECK(call(piece, 1 + (cut >> 8) % (dstsize ? dstsize : 1), LXCV_MORE) >= 0);
  }
  FUZZ_CHECK(left == 0);
  const size_t closing_room = 16;
  FUZZ_CHECK(call(0, closing_room, LXCV_LAST) >= 0);
  if (from != to && whole.size() < 8 * len + 16) FUZZ_CHECK(joined == whole);

  // Any mix of modes and small outputs: never past the output size.
  lxinitc(&ctx, s.table, nullptr, 0);
  p = text;
  left = len;
  for (calls = 0; left > 0 && calls < max_calls; ++calls) {
    cut = cut * 1103515245u + 12345u;
    size_t piece = (cut >> 16) % 16;
    if (piece > left) piece = left;
    const int mode = static_cast<int>((cut >> 28) % 3);
    call(piece, (cut >> 8) % (dstsize + 1), mode);
  }
  return 0;
}
