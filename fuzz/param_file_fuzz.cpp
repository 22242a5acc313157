// Fuzz target: network parameter files, loaded into a table from a file and
// the same bytes (up to a NUL) as a command-line text. Every run works in a
// private directory where the input is "input.zel" and a small "inc.zel"
// includes it back, so include entries that name either file nest and loop.
// Inputs holding "/" (which could name files outside that directory) or
// more than two include entries (each level would multiply the reads) are
// skipped. Checked properties:
//  - a load answers 0 or a parameter error, with at most five errors kept
//    and the last one returned;
//  - every entry sequential reading finds reads back by its key (the latest
//    spelling without case), and its key is a run of key characters;
//  - a list value's items read back up to its count, and one past it is 427;
//  - the typed getters and list membership answer without harm;
//  - single-key mode hands back a NUL-terminated value or fails;
//  - everything is freed with the table (the sanitizers see leaks).
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"
#include "network/common/params/params.h"

namespace {

constexpr size_t kMaxInput = 16384;

bool is_key_char(unsigned char ch) { return ch > ' ' && ch < 0x7f && ch != ',' && ch != '='; }

bool load_result(int32_t rc) {
  switch (rc) {
    case 0: case NLPA_ERR_NOMEM: case NLPA_ERR_NOFILE: case NLPA_ERR_INDEX:
    case NLPA_ERR_NOKEY: case NLPA_ERR_TOOSMALL: case NLPA_ERR_EOS: case NLPA_ERR_EMPTYKEY:
    case NLPA_ERR_AFTERKEY: case NLPA_ERR_INDENT: case NLPA_ERR_PARENS: case NLPA_ERR_DEPTH:
      return true;
    default:
      return false;
  }
}

void check_handover(const nlepe &pe, int32_t rc) {
  FUZZ_CHECK(load_result(rc));
  FUZZ_CHECK(pe.nlepenerrs <= NLEPE_MAXERRS);
  FUZZ_CHECK(rc == (pe.nlepenerrs == 0 ? 0 : pe.nlepestk[pe.nlepenerrs - 1].nlertcode));
}

void check_table(nlpatab *tab) {
  int32_t state = 0;
  const char *key = nullptr, *value = nullptr;
  for (;;) {
    FUZZ_CHECK(nlpaseq(nullptr, tab, &state, &key, &value) == 0);
    if (state == 0) {
      FUZZ_CHECK(value == nullptr);
      break;
    }
    const size_t keylen = strlen(key);
    FUZZ_CHECK(keylen > 0);
    for (size_t i = 0; i < keylen; i++) FUZZ_CHECK(is_key_char(static_cast<unsigned char>(key[i])));
    const char *text = nullptr;
    size_t len = 0;
    FUZZ_CHECK(nlpagsp(nullptr, tab, key, keylen, 0, &text, &len) == 0);
    FUZZ_CHECK(text == value && text[len] == '\0');

    uint32_t count = 0;
    const int32_t crc = nlpagvc(nullptr, tab, key, keylen, &count);
    FUZZ_CHECK(crc == 0 || crc == NLPA_ERR_PARENS);
    FUZZ_CHECK((crc == 0) == (len > 0 && text[0] == '('));
    if (crc == 0) {
      FUZZ_CHECK(count >= 1);
      for (uint32_t i = 1; i <= count + 1; i++) {
        const char *item = nullptr;
        size_t ilen = 0;
        const int32_t irc = nlpagsp(nullptr, tab, key, keylen, i, &item, &ilen);
        FUZZ_CHECK(irc == 0 || irc == NLPA_ERR_PARENS);
        if (i == count + 1) FUZZ_CHECK(irc == NLPA_ERR_PARENS);
        if (irc == 0) {
          FUZZ_CHECK(item[ilen] == '\0' && ilen < len);
          FUZZ_CHECK(nlpafind(nullptr, tab, key, keylen, item, ilen) == 0);
        }
      }
    }
    int32_t i32 = 0, b = 0;
    uint32_t u32 = 0;
    FUZZ_CHECK(nlpagip(nullptr, tab, key, keylen, 1, &i32) == 0 || crc == 0);
    FUZZ_CHECK(nlpagup(nullptr, tab, key, keylen, 0, &u32) == 0);
    const int32_t brc = nlpagbp(nullptr, tab, key, keylen, 0, &b);
    FUZZ_CHECK((brc == 0 && (b == 0 || b == 1)) || brc == NLPA_ERR_NOTBOOL);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!fuzzsupport::param_input(data, size, kMaxInput, "from_inc = (1, 2)\nifile = input.zel\n"))
    return 0;
  const std::string input(reinterpret_cast<const char *>(data), size);

  nlfn fn{};
  fn.nlfnsname = "input.zel";
  fn.nlfnssize = 9;
  nlepe pe{};
  nlpatab *tab = nullptr;
  int32_t rc = nlpains(&pe, &tab, 0, &fn, nullptr, 0, nullptr, nullptr, 0, nullptr);
  check_handover(pe, rc);
  FUZZ_CHECK(tab != nullptr);
  check_table(tab);

  // The same bytes as a command-line text: one entry into the same table.
  const std::string text = input.substr(0, strnlen(input.c_str(), input.size()));
  const char *argv[] = {text.c_str()};
  nlepe pe2{};
  rc = nlpains(&pe2, &tab, NLPA_OPT_ARGV, nullptr, nullptr, 0, nullptr, nullptr, 1, argv);
  check_handover(pe2, rc);
  check_table(tab);

  // Single-key mode for the first key of the file, if it has one.
  size_t keylen = 0;
  while (keylen < text.size() && is_key_char(static_cast<unsigned char>(text[keylen]))) keylen++;
  char *value = nullptr;
  size_t vlen = 0;
  nlepe pe3{};
  rc = nlpains(&pe3, nullptr, NLPA_OPT_SINGLE, &fn, text.data(), keylen, &value, &vlen, 0, nullptr);
  check_handover(pe3, rc);
  if (value != nullptr) {
    FUZZ_CHECK(value[vlen] == '\0');
    free(value);
  }
  FUZZ_CHECK(nlpatrm(nullptr, &tab) == 0 && tab == nullptr);
  return 0;
}
