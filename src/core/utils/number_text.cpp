// Conversion between integers and text in any base from 2 to 36.
#include "core/utils/small_utils.h"

#include <type_traits>

namespace {

// Two templates do the work for 32-bit and pointer-sized integers, computing in the matching
// unsigned type so that the most negative value needs no special case. Writers return the number
// of characters written and add no terminator; parsers return the number consumed, with 0 meaning
// no number was found. lmx42h stands apart, writing a fixed count of upper-case hex digits.
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// Writes value in base (see lmx42b). Digits are produced least significant
// first and copied out reversed.
template <typename Signed>
size_t integer_to_text(char* out, Signed value, int32_t base) {
  using Unsigned = std::make_unsigned_t<Signed>;
  // The sign of base selects the reading: -1 as int32_t gives "-1" in base -16 but "ffffffff" in
  // base 16. Base 0 means signed decimal.
  const bool is_signed = base <= 0;
  // Widened before negation because the lowest int32_t has no positive counterpart in 32 bits.
  const int64_t radix = base == 0 ? 10 : (base < 0 ? -static_cast<int64_t>(base) : base);
  if (out == nullptr || radix < 2 || radix > 36) return 0;

  Unsigned magnitude = static_cast<Unsigned>(value);
  const bool negative = is_signed && value < 0;
  if (negative) magnitude = static_cast<Unsigned>(Unsigned{0} - magnitude);

  // Base 2 is the longest case, one digit per bit. A 32-bit value can thus need 33 characters in
  // out, counting the minus sign.
  char scratch[sizeof(Unsigned) * 8];
  size_t n = 0;
  do {
    scratch[n++] = kDigits[magnitude % static_cast<Unsigned>(radix)];
    magnitude = static_cast<Unsigned>(magnitude / static_cast<Unsigned>(radix));
  } while (magnitude != 0);

  size_t count = 0;
  if (negative) out[count++] = '-';
  while (n > 0) out[count++] = scratch[--n];
  return count;
}

int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any accepted base, so the parser stops here.
  return 99;
}

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Parses an integer (see lmxb24), accumulating in the unsigned type so that
// overflow wraps silently.
template <typename Signed>
size_t text_to_integer(const char* text, size_t len, Signed* value, int32_t base) {
  using Unsigned = std::make_unsigned_t<Signed>;
  if (value != nullptr) *value = 0;
  if (text == nullptr) return 0;
  if (base == 0) base = 10;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < len && is_space(s[i])) ++i;
  bool negative = false;
  if (i < len && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  // The length test comes first, so s[i + 1] is never read past the end.
  if (base == 16 && len - i >= 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
  if (base < 2 || base > 36) return 0;

  Unsigned acc = 0;
  size_t consumed = 0;
  for (; i < len; ++i) {
    const int d = digit_value(s[i]);
    if (d >= base) break;
    acc = static_cast<Unsigned>(acc * static_cast<Unsigned>(base) + static_cast<Unsigned>(d));
    // Counts from the start of the text, so skipped blanks, sign and prefix are included: " -12z"
    // in base 10 consumes 4 and yields -12.
    consumed = i + 1;
  }
  if (consumed == 0) return 0;
  if (negative) acc = static_cast<Unsigned>(Unsigned{0} - acc);
  if (value != nullptr) *value = static_cast<Signed>(acc);
  return consumed;
}

}  // namespace

extern "C" size_t lmx42b(char* out, int32_t value, int32_t base) {
  return integer_to_text(out, value, base);
}

extern "C" size_t lmxw2b(char* out, intptr_t value, int32_t base) {
  return integer_to_text(out, value, base);
}

extern "C" size_t lmxbg2b(char* out, int32_t value, int32_t base) {
  return integer_to_text(out, value, base);
}

extern "C" size_t lmx42h(char* out, uint32_t value, size_t ndigits) {
  for (size_t i = 0; i < ndigits; ++i) {
    const size_t nibble = ndigits - 1 - i;  // counted from the least significant
    // Positions beyond the eight nibbles become '0', as shifting a 32-bit value by 32 or more is
    // undefined. With too few digits the high ones are dropped: 0x1AB in 2 digits gives "AB".
    out[i] = nibble < 8 ? kHexUpper[(value >> (4 * nibble)) & 0xFu] : '0';
  }
  return ndigits;
}

extern "C" size_t lmxb24(const char* text, size_t len, int32_t* value, int32_t base) {
  return text_to_integer(text, len, value, base);
}

extern "C" size_t lmxb2w(const char* text, size_t len, intptr_t* value, int32_t base) {
  return text_to_integer(text, len, value, base);
}
