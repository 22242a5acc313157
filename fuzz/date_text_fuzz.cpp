// Fuzz target: date formats and date texts (ldxsto, ldxsti, ldxstd,
// ldxstdnew, ldxdts). Input: one byte choosing the language handle (and
// the output size), one byte giving the format's length, the format, then
// the text to read. Checked properties:
//  - compiling either raises a date error or writes a well-formed item
//    string that ends with its end item;
//  - reading either raises a date error or gives a valid date (never year
//    0, never a day the calendar lacks);
//  - printing that date under the output form writes within the size given
//    (the output sits at the end of a heap block of exactly that size);
//  - a single pass returns an error number or -1 instead of raising.
#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "datatypes/dates/date_format.h"
#include "fuzz_support.h"

namespace {

// American, German, UTF-8, a shift-state EBCDIC set, the Japanese Imperial
// calendar and the Persian calendar.
constexpr size_t kHandles = 6;

fuzzsupport::shared_handles& state() {
  static fuzzsupport::shared_handles* s = [] {
    auto* st = fuzzsupport::open_shared_handles(
        {"AMERICAN_AMERICA.US7ASCII", "GERMAN_GERMANY.WE8ISO8859P1", "AMERICAN_AMERICA.UTF8",
         "AMERICAN_AMERICA.JA16DBCS", "AMERICAN_AMERICA.JA16EUC", "AMERICAN_AMERICA.US7ASCII"});
    st->h[4].lxhndcdx = 1;  // Japanese Imperial
    st->h[4].lxhndcct = st->h[4].lxhndchi;
    st->h[5].lxhndcdx = 4;  // Persian
    return st;
  }();
  return *s;
}

struct env {
  ldxx ctx;
  jmp_buf jump;
  int32_t error;
};

void jump_back(ldxx* ctx, int32_t number) {
  auto* e = static_cast<env*>(ctx->ldxxecx);
  e->error = number;
  longjmp(e->jump, 1);
}

bool date_error(int32_t n) { return n == 600 || (n >= 1800 && n <= 1865); }

// A compiled form of n bytes: items within it, the end item last.
void check_compiled(const uint8_t* f, int32_t n) {
  FUZZ_CHECK(n >= 2 && n <= LDXF_MAX_COMPILED);
  int32_t at = 0;
  while (f[at] != LDXF_END) {
    FUZZ_CHECK(f[at] != LDXF_FM && f[at] <= int{LDXF_LITERAL} + int{LDXF_MAX_LITERAL});
    at += f[at] > LDXF_LITERAL ? 2 + (f[at] - LDXF_LITERAL) : 2;
    FUZZ_CHECK(at + 2 <= n);
  }
  FUZZ_CHECK(at + 2 == n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const lxhnd* h = &state().h[data[0] % kHandles];
  const uint16_t out_size = static_cast<uint16_t>(1 + (data[0] >> 3) * 4);
  size_t flen = data[1];
  if (flen > size - 2) flen = size - 2;
  // The format and the text in blocks of exactly their length.
  uint8_t* format = static_cast<uint8_t*>(malloc(flen ? flen : 1));
  uint8_t* text = static_cast<uint8_t*>(malloc(size - 2 - flen ? size - 2 - flen : 1));
  FUZZ_CHECK(format && text);
  memcpy(format, data + 2, flen);
  const size_t tlen = size - 2 - flen;
  memcpy(text, data + 2 + flen, tlen);

  // The output at the end of a block of exactly the size given.
  uint8_t* out = static_cast<uint8_t*>(malloc(out_size));
  FUZZ_CHECK(out != nullptr);
  static env e;
  static uint8_t out_form[LDXF_MAX_COMPILED], in_form[LDXF_MAX_COMPILED];
  static int32_t out_len, in_len;
  static ldxg date;
  e.error = 0;
  if (setjmp(e.jump) == 0) {
    ldxini(&e.ctx, h, jump_back, &e);
    out_len = ldxsto(&e.ctx, format, flen, out_form, sizeof out_form);
    check_compiled(out_form, out_len);
    in_len = ldxsti(&e.ctx, format, flen, in_form, sizeof in_form);
    check_compiled(in_form, in_len);
    const ldxg reference = {2001, 6, 15, {10, 11, 12}};
    uint32_t defaulted = 0;
    const int32_t pass = ldxstdnew(&e.ctx, &date, &reference, text, tlen, in_form,
                                   LDXS_RETURN, &defaulted);
    FUZZ_CHECK(pass == 0 || date_error(pass));
    const int32_t lenient = ldxstdnew(&e.ctx, &date, &reference, text, tlen, in_form,
                                      LDXS_LENIENT, nullptr);
    FUZZ_CHECK(lenient == 0 || lenient == -1);
    ldxstd(&e.ctx, &date, &reference, text, tlen, in_form);
    FUZZ_CHECK(date.ldxgye != 0 && ldxchk(&e.ctx, &date, LDXCHK_INTERNAL) == 0);
    const int32_t n = ldxdts(&e.ctx, out, out_size, &date, out_form);
    FUZZ_CHECK(n >= 0 && n <= out_size);
  } else {
    FUZZ_CHECK(date_error(e.error));
  }
  free(out);
  free(format);
  free(text);
  return 0;
}
