// The built-in language data, built at compile time: the boot image listing
// AMERICAN, AMERICA and US7ASCII, those three objects, and the interchange
// character set. The language-data generator writes the same three objects
// from data/nls; the tests compare them byte for byte.
#include "nls/boot/nls_builtin.h"

#include <array>
#include <string_view>

#include "nls/charsets/charset_object.h"
#include "nls/charsets/interchange_code.h"
#include "nls/boot/nls_boot_image.h"
#include "nls/boot/nls_objects.h"

namespace {

template <size_t N>
using image = std::array<uint8_t, N>;

template <size_t N>
constexpr void put2(image<N>& a, size_t off, uint32_t v) {
  a[off] = static_cast<uint8_t>(v);
  a[off + 1] = static_cast<uint8_t>(v >> 8);
}

template <size_t N>
constexpr void put4(image<N>& a, size_t off, uint32_t v) {
  put2(a, off, v & 0xFFFF);
  put2(a, off + 2, v >> 16);
}

// Common object header of a built-in object.
template <size_t N>
constexpr void object_header(image<N>& a, unsigned type, unsigned info, unsigned id) {
  put2(a, LXOBJ_OFF_MAGIC, LXOBJ_MAGIC);
  put4(a, LXOBJ_OFF_VERSION, LXBI_VERSION);
  put2(a, LXOBJ_OFF_TYPE, type);
  put2(a, LXOBJ_OFF_SIZE, N);
  put2(a, LXOBJ_OFF_INFO, info);
  put2(a, LXOBJ_OFF_ID, id);
}

// Writes the texts of a language or territory object: each UCS-2 text
// (NUL-terminated, little-endian) at the next offset field, the name last
// in single bytes, then the end offset.
template <size_t N, size_t K>
constexpr void object_texts(image<N>& a, size_t first_field, size_t base,
                            const std::array<std::string_view, K>& texts,
                            std::string_view name) {
  size_t pos = base;
  size_t field = first_field;
  for (std::string_view t : texts) {
    put2(a, field, pos - base);
    field += 2;
    for (char c : t) {
      put2(a, pos, static_cast<uint8_t>(c));
      pos += 2;
    }
    put2(a, pos, 0);
    pos += 2;
  }
  put2(a, field, pos - base);
  for (char c : name) a[pos++] = static_cast<uint8_t>(c);
  a[pos++] = 0;
  put2(a, field + 2, pos - base);
}

constexpr image<LXBI_LANGUAGE_SIZE> make_american() {
  image<LXBI_LANGUAGE_SIZE> a{};
  object_header(a, LXOT_LANGUAGE, 250, 1);
  put2(a, 0x66, 1);   // default territory
  put2(a, 0x68, 1);   // default character set
  put2(a, 0x6a, 0);   // default sort: binary
  put2(a, 0x6e, 1);   // LXMICP
  put2(a, 0x70, 1);   // LXDICP
  put2(a, 0x72, 9);   // LXMAFM
  put2(a, 0x74, 9);   // LXMAFD
  put2(a, 0x76, 3);   // LXMAAM
  put2(a, 0x78, 3);   // LXMAAD
  a[0x7a] = 0x03;     // left-to-right, language flag 0x02
  constexpr std::array<std::string_view, 48> texts = {
      "", "", "", "US",
      "sun", "mon", "tue", "wed", "thu", "fri", "sat",
      "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec",
      "january", "february", "march", "april", "may", "june", "july", "august",
      "september", "october", "november", "december",
      "yes", "no", "am", "pm", "ad", "bc"};
  object_texts(a, 0x7c, 0xe0, texts, "AMERICAN");
  return a;
}

constexpr image<LXBI_TERRITORY_SIZE> make_america() {
  image<LXBI_TERRITORY_SIZE> a{};
  object_header(a, LXOT_TERRITORY, 91, 1);
  // LXSGNC, LXWSTD, LXWCLC, LXMEAS, LXRND, LXMAU, LXINFD, LXMNFD, LXDSGN,
  // LXCSGN, LXCFLG
  constexpr uint16_t values[11] = {1, 0, 0, 0, 5, 1, 2, 2, 0, 0, 0};
  for (size_t i = 0; i < 11; ++i) put2(a, 0x66 + 2 * i, values[i]);
  constexpr std::array<std::string_view, 18> texts = {
      "US", ".", ",", "3", "USD", "$", ".", ",", "3", ",", "-", "+", " ",
      "%a %b %m %H:%M:%S %Y", "%m/%d/%y", "%H:%M:%S", "DD-MON-YY", "HH.MI.SS AM"};
  object_texts(a, 0x82, 0xaa, texts, "AMERICA");
  return a;
}

// Class word of a 7-bit byte.
constexpr uint16_t ascii_class(unsigned b) {
  if (b == 0x20) return LXCC_OTHER | LXCC_SPACE;
  if (b >= 0x09 && b <= 0x0d) return LXCC_CONTROL | LXCC_SPACE;
  if (b < 0x20 || b == 0x7f) return LXCC_CONTROL;
  if (b >= '0' && b <= '9') return LXCC_DIGIT | LXCC_HEX;
  if (b >= 'A' && b <= 'Z') return LXCC_UPPER | LXCC_LETTER | (b <= 'F' ? LXCC_HEX : 0);
  if (b >= 'a' && b <= 'z') return LXCC_LOWER | LXCC_LETTER | (b <= 'f' ? LXCC_HEX : 0);
  return LXCC_PUNCT;
}

// Base letter of a Latin-1 letter with an accent, 0 for other code points.
constexpr uint8_t latin1_base(unsigned u) {
  constexpr std::string_view upper = "AAAAAA?CEEEEIIII?NOOOOO??UUUUY??";  // U+00C0..U+00DF
  if (u < 0xC0 || u > 0xFF) return 0;
  if (u == 0xFF) return 'y';
  char c = upper[(u - 0xC0) & 0x1F];
  if (c == '?') return 0;
  return static_cast<uint8_t>(u >= 0xE0 ? c + ('a' - 'A') : c);
}

// US7ASCII. Bytes 0x80-0xFF take the entries of 0x00-0x7F, except that
// they convert to the replacement character (the question mark). The data area
// holds the name and the UCS-2-to-byte page table: page 0x00 maps ASCII to
// itself and Latin-1 letters with accents to their base letters, every
// other page except the surrogate and private-use pages holds the question
// mark for each code point.
constexpr image<LXBI_CHARSET_SIZE> make_us7ascii() {
  image<LXBI_CHARSET_SIZE> a{};
  object_header(a, LXOT_CHARSET, 0x0809, 1);
  put2(a, LXCS_OFF_REFID, 1);
  put2(a, LXCS_OFF_FLAGS, LXCSF_ASCII);
  a[LXCS_OFF_SBREPL] = '?';
  a[LXCS_OFF_MAXW] = 1;
  put4(a, LXCS_OFF_PAD, ' ');
  put4(a, LXCS_OFF_UNDERSCORE, '_');
  put4(a, LXCS_OFF_PERCENT, '%');
  for (unsigned b = 0; b < 256; ++b) {
    unsigned c = b & 0x7f;
    put2(a, LXCS_OFF_CLASS + 2 * b, ascii_class(c));
    a[LXCS_OFF_UPPER + b] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    a[LXCS_OFF_LOWER + b] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    put2(a, LXCS_OFF_UCS2 + 2 * b, b < 0x80 ? c : '?');
    put2(a, LXCS_OFF_INTERCHANGE + 2 * b, b < 0x80 ? c : '?');
  }
  constexpr std::string_view name = "US7ASCII";
  size_t d = LXCS_DATA;
  for (char c : name) a[d++] = static_cast<uint8_t>(c);
  put2(a, LXCS_OFF_NAME, 0);
  put2(a, LXCS_OFF_NAMEEND, name.size() + 1);
  constexpr size_t pages = 12;                 // page table offset in the data area
  constexpr size_t page0 = 4 * 256;            // page data, relative to the page table
  constexpr size_t fill = page0 + 256;
  put2(a, LXCS_OFF_DU2M, pages);
  for (unsigned hi = 0; hi < 256; ++hi) {
    size_t e = LXCS_DATA + pages + 4 * hi;
    if (hi >= 0xD8 && hi <= 0xF8) continue;  // surrogates and private use: unmapped
    a[e + 1] = 1;                             // dense, one byte per character
    put2(a, e + 2, hi == 0 ? page0 : fill);
  }
  for (unsigned lo = 0; lo < 256; ++lo) {
    uint8_t base = latin1_base(lo);
    a[LXCS_DATA + pages + page0 + lo] = static_cast<uint8_t>(lo < 0x80 ? lo : base ? base : '?');
    a[LXCS_DATA + pages + fill + lo] = '?';
  }
  return a;
}

// The interchange set: header, id, flags, width, then the UCS-2 code point
// of every code at 0x94 (entry 1999 reads as no character).
constexpr image<LXBI_INTERCHANGE_SIZE> make_interchange() {
  image<LXBI_INTERCHANGE_SIZE> a{};
  object_header(a, LXOT_CHARSET, 0, LXCS_INTERCHANGE_ID);
  put2(a, LXCS_OFF_FLAGS, LXCSF_FIXED);
  a[LXCS_OFF_MAXW] = 2;
  for (unsigned code = 0; code < LXIC_TABLE_ENTRIES; ++code) {
    put2(a, LXCS_OFF_CLASS + 2 * code, lxicucs(static_cast<uint16_t>(code)));
  }
  return a;
}

constexpr image<LXBI_BOOT_SIZE> make_boot() {
  image<LXBI_BOOT_SIZE> a{};
  put2(a, LXBOOT_OFF_MAGIC, LXBOOT_MAGIC);
  put4(a, LXBOOT_OFF_VERSION, LXBI_VERSION);
  put2(a, LXBOOT_OFF_SIZE, LXBI_BOOT_SIZE);
  put4(a, LXBOOT_OFF_SIZE4, LXBI_BOOT_SIZE);
  a[LXBOOT_OFF_ORIGIN] = 0xFF;
  constexpr uint16_t first[LXBOOT_TYPES] = {1, 2, 3, 4, 4, 4, 4};
  for (size_t t = 0; t < LXBOOT_TYPES; ++t) put2(a, LXBOOT_OFF_FIRST + 2 * t, first[t]);
  put2(a, LXBOOT_OFF_COUNT, 4);
  struct entry {
    unsigned type, size;
    std::string_view name;
  };
  constexpr entry entries[3] = {{LXOT_LANGUAGE, LXBI_LANGUAGE_SIZE, "AMERICAN"},
                                {LXOT_TERRITORY, LXBI_TERRITORY_SIZE, "AMERICA"},
                                {LXOT_CHARSET, LXBI_CHARSET_SIZE, "US7ASCII"}};
  for (size_t i = 0; i < 3; ++i) {
    size_t e = LXBOOT_HEADER_SIZE + LXBOOT_ENTRY_SIZE * (i + 1);
    put2(a, e + LXBENT_OFF_TYPE, entries[i].type);
    put2(a, e + LXBENT_OFF_ID, 1);
    put2(a, e + LXBENT_OFF_SIZE, entries[i].size);
    a[e + LXBENT_OFF_NAMELEN] = static_cast<uint8_t>(entries[i].name.size() + 1);
    for (size_t k = 0; k < entries[i].name.size(); ++k) {
      a[e + LXBENT_OFF_NAME + k] = static_cast<uint8_t>(entries[i].name[k]);
    }
  }
  return a;
}

constexpr auto boot = make_boot();
constexpr auto american = make_american();
constexpr auto america = make_america();
constexpr auto us7ascii = make_us7ascii();
constexpr auto interchange = make_interchange();

}  // namespace

extern "C" {
const uint8_t* const lxbiboot = boot.data();
const uint8_t* const lxbilang = american.data();
const uint8_t* const lxbiterr = america.data();
const uint8_t* const lxbichar = us7ascii.data();
const uint8_t* const lxdlwkb = interchange.data();
}
