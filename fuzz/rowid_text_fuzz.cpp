// Fuzz target: row-id texts and packed forms (kgrdrc2r, kgrdec2r, kgrdc2r,
// kgrdo2r) of arbitrary bytes. Every parser gets the input in a heap block
// of exactly its length, so a read past the end is caught. Checked
// properties:
//  - a failure names a position inside the text (0 for a wrong length);
//  - a success formats back to a text that parses to the same row id;
//  - a packed form is refused on its kind or length before its text is
//    read, and one that parses packs and parses back the same.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "kernel/rowid/rowid.h"

namespace {

bool same(const kgrdrid& a, const kgrdrid& b) {
  return a.kgrdridobj == b.kgrdridobj && a.kgrdridfil == b.kgrdridfil &&
         a.kgrdridblk == b.kgrdridblk && a.kgrdridrow == b.kgrdridrow;
}

// A copy of the first size bytes in a block of exactly that size.
uint8_t* exact(const uint8_t* data, size_t size) {
  auto* p = static_cast<uint8_t*>(calloc(size ? size : 1, 1));
  FUZZ_CHECK(p != nullptr);
  if (size) memcpy(p, data, size);
  return p;
}

// One text form: a failure names a position inside the text (the extended
// form, whose length is fixed, names 0 for a wrong length); a success
// formats back to a text that parses to the same row id.
void text_form(int (*parse)(const char*, size_t, kgrdrid*, size_t*),
               void (*format)(const kgrdrid*, char*), bool fixed, const char* text, size_t len) {
  kgrdrid rid{};
  size_t position = 0;
  if (!parse(text, len, &rid, &position)) {
    FUZZ_CHECK(fixed && len != KGRD_TEXT_LEN ? position == 0 : position < len);
    return;
  }
  FUZZ_CHECK(!fixed || len == KGRD_TEXT_LEN);
  char again[KGRD_TEXT_LEN];
  format(&rid, again);
  kgrdrid back{};
  FUZZ_CHECK(parse(again, sizeof again, &back, &position) == 1);
  FUZZ_CHECK(same(rid, back));
}

void either(const char* text, size_t len) {
  kgrdrid rid{};
  uint8_t kind = 9;
  size_t position = 0;
  const int ok = kgrdc2r(text, len, &rid, &kind, &position);
  if (len == 0 || (len == 1 && text[0] == '0')) {
    FUZZ_CHECK(ok == 1 && kind == 9 && same(rid, kgrdrid{}));
    return;
  }
  FUZZ_CHECK(kind == (memchr(text, '.', len) ? KGRD_KIND_RESTRICTED : KGRD_KIND_EXTENDED));
  if (!ok) FUZZ_CHECK(position < len);
}

void packed(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // The header alone: a bad kind or length must be refused from it.
  const bool bad_kind = data[0] > KGRD_KIND_EXTENDED;
  const size_t header = bad_kind ? 1 : 5;
  if (size >= header) {
    const uint32_t field = size >= 5 ? (static_cast<uint32_t>(data[1]) << 24) |
                                           (static_cast<uint32_t>(data[2]) << 16) |
                                           (static_cast<uint32_t>(data[3]) << 8) | data[4]
                                     : 0;
    if (bad_kind || field != KGRD_PACKED_LEN) {
      uint8_t* p = exact(data, header);
      kgrdrid rid{};
      uint32_t length = 0;
      uint8_t kind = 0;
      size_t position = 9;
      FUZZ_CHECK(kgrdo2r(p, &rid, &length, &kind, &position) == 0);
      FUZZ_CHECK(position == (bad_kind ? 0u : 1u) && kind == data[0]);
      free(p);
    }
  }
  if (size < KGRD_PACKED_LEN) return;
  uint8_t* p = exact(data, KGRD_PACKED_LEN);
  kgrdrid rid{};
  uint32_t length = 0;
  uint8_t kind = 0;
  size_t position = 0;
  if (kgrdo2r(p, &rid, &length, &kind, &position)) {
    FUZZ_CHECK(position == KGRD_PACKED_TEXT && length == KGRD_PACKED_LEN);
    uint8_t again[KGRD_PACKED_LEN];
    kgrdr2oc(&rid, again, KGRD_PACKED_LEN);
    kgrdrid back{};
    FUZZ_CHECK(kgrdo2r(again, &back, &length, &kind, &position) == 1);
    FUZZ_CHECK(same(rid, back));
  } else {
    FUZZ_CHECK(position <= 1 || (position >= KGRD_PACKED_TEXT && position < KGRD_PACKED_LEN));
  }
  free(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* copy = exact(data, size);
  const char* text = reinterpret_cast<const char*>(copy);
  text_form(kgrdrc2r, kgrdr2rc, false, text, size);
  text_form(kgrdec2r, kgrdr2ec, true, text, size);
  either(text, size);
  free(copy);
  packed(data, size);
  return 0;
}
