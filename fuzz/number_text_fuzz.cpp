// Fuzz target: numeric text (lnxcpn, lnxscn) of arbitrary bytes. The first
// two bytes choose the flags, precision, scale and print width; the rest
// is the text. Checked properties:
//  - the parse never consumes more than the text and lnxscn agrees with the
//    length it reads;
//  - the result is a well-formed number of at most 21 bytes;
//  - parse -> print (lnxnuc) -> parse gives the same number whenever the
//    print is not "#"-filled and the field is wide enough to hold every
//    digit; a field of any width printed without "#" reads back whole.
#include <stdint.h>
#include <string.h>

#include "datatypes/numbers/number_format.h"
#include "datatypes/numbers/number_text.h"
#include "fuzz_support.h"

namespace {

// Widths that hold every digit of any number: fixed notation takes at most
// 40 digits, 130 zeros, a decimal character and a sign; scientific at most
// a sign, 40 digits, the decimal character and "E+123".
constexpr int32_t kFixedWide = 172;
constexpr int32_t kScientificWide = -47;

struct number {
  uint8_t b[LNXQ_BUFLEN];
  uint32_t len;
  bool operator==(const number& o) const { return len == o.len && memcmp(b, o.b, len) == 0; }
};

number parse(const uint8_t* text, size_t len, int32_t* consumed) {
  number n{};
  memset(n.b, 0xEE, sizeof n.b);
  lnxcpn(text, len, n.b, &n.len, 0, 0, 0, 0, consumed, nullptr);
  FUZZ_CHECK(n.len >= 1 && n.len <= LNXQ_MAXLEN);
  return n;
}

bool hash_filled(const uint8_t* buf, size_t w) {
  for (size_t i = 0; i < w; ++i) {
    if (buf[i] == '#') return true;
  }
  return false;
}

// Prints n into a field of |width| at the end of a heap block (a write
// past the field is caught) and checks what reads back.
void print_and_read(const number& n, int32_t width, bool exact) {
  const size_t w = static_cast<size_t>(width < 0 ? -static_cast<int64_t>(width) : width);
  auto* block = static_cast<uint8_t*>(malloc(w));
  FUZZ_CHECK(block != nullptr);
  uint8_t* last = lnxnuc(n.b, n.len, block, width, nullptr);
  FUZZ_CHECK(last == block + w - 1);
  const bool infinite = (n.len == 1 && n.b[0] == 0) || (n.len == 2 && n.b[0] == 0xFF && n.b[1] == 0x65);
  if (!hash_filled(block, w) && !infinite) {
    int32_t consumed = -1;
    number again = parse(block, w, &consumed);
    FUZZ_CHECK(consumed == static_cast<int32_t>(w));
    FUZZ_CHECK(lnxscn(block, w, nullptr) == w);
    if (exact) FUZZ_CHECK(again == n);
  }
  free(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const int8_t knob = static_cast<int8_t>(data[1]);
  const uint8_t* text = data + 2;
  const size_t len = size - 2;

  // The text in a block of exactly its length (a counted text when empty
  // would read a length byte: give it one).
  if (len == 0) {
    const uint8_t counted[1] = {0};
    number n{};
    lnxcpn(counted, 0, n.b, &n.len, 0, 0, 0, 0, nullptr, nullptr);
    FUZZ_CHECK(n.len == 1 && n.b[0] == 0x80);
    return 0;
  }
  const size_t scanned = lnxscn(text, len, nullptr);
  FUZZ_CHECK(scanned <= len);
  int32_t consumed = -1;
  number n = parse(text, len, &consumed);
  FUZZ_CHECK(consumed >= 0 && static_cast<size_t>(consumed) <= scanned);

  // Rounding to a scale and checking a precision on the way in.
  number r{};
  int32_t rc = -1;
  lnxcpn(text, len, r.b, &r.len, flags & 1, (flags >> 1) & 63, flags & 0x80, knob / 4, &rc, nullptr);
  FUZZ_CHECK(r.len >= 1 && r.len <= LNXQ_MAXLEN && rc >= 0 && static_cast<size_t>(rc) <= len);

  // A counted text: the first byte is the length (kept within the input).
  if (text[0] < len) parse(text, 0, nullptr);

  print_and_read(n, kFixedWide, true);
  print_and_read(n, kScientificWide, true);
  if (knob != 0) print_and_read(n, knob, false);
  return 0;
}
