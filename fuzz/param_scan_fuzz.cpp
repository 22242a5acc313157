// Fuzz target: typed parameter files through the scanner and the parser,
// from a file and as a list of texts (the input's lines), and loaded into a
// table. Every run works in a private directory where the input is
// "input.zel" and "inc.zel" includes it back, so include entries naming
// either file nest and loop up to the include bound. Inputs holding "/"
// (which could name files elsewhere) or more than two include entries
// (each level would multiply the reads) are skipped. Checked properties:
//  - every entry handed over has a result the scanner or parser can give,
//    and with 0 at least one non-empty key and a valid value, none without;
//  - a value prints to the length nlpuszs gives, and its copy (printed and
//    parsed again) prints the same;
//  - a table loaded from the file answers every key its sequential reading
//    visits, and everything is freed with it (the sanitizers see leaks).
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "network/common/paramscan/param_scan.h"
#include "network/common/params/params.h"

namespace {

constexpr size_t kMaxInput = 16384;

bool entry_result(int32_t rc) {
  switch (rc) {
    case 0: case NLPU_ERR_OPEN: case NLPU_ERR_READ: case NLPU_ERR_NOEQUAL:
    case NLPU_ERR_UNBALANCED: case NLPU_ERR_SYNTAX: case NLPU_ERR_VALUE: case NLPA_ERR_DEPTH:
      return true;
    default:
      return false;
  }
}

void check_value(const nlpuval *v) {
  size_t len = 0;
  FUZZ_CHECK(nlpuszs(nullptr, v, &len) == 0);
  std::vector<char> buf(len + 1, 'x');
  size_t out = 0;
  // One byte short is refused and leaves the buffer alone.
  if (len > 0) {
    FUZZ_CHECK(nlpucrs(nullptr, v, buf.data(), len, &out) == NLPU_ERR_BUFFER);
    FUZZ_CHECK(buf[0] == 'x');
  }
  FUZZ_CHECK(nlpucrs(nullptr, v, buf.data(), len + 1, &out) == 0);
  FUZZ_CHECK(out == len && buf[len] == '\0' && strlen(buf.data()) <= len);
  nlpuval *copy = nullptr;
  FUZZ_CHECK(nlpucpv(nullptr, v, &copy) == 0 && copy != nullptr);
  std::vector<char> again(len + 1);
  FUZZ_CHECK(nlpucrs(nullptr, copy, again.data(), len + 1, &out) == 0);
  FUZZ_CHECK(out == len && memcmp(buf.data(), again.data(), len) == 0);
  FUZZ_CHECK(nlpudev(nullptr, &copy) == 0);
}

void check_entry(nlstdgd *, const nlpusrc *, int32_t line, char **keys, int32_t nkeys,
                 nlpuent **entry, int32_t result, void *) {
  FUZZ_CHECK(entry_result(result));
  FUZZ_CHECK(line >= 0);
  if (result != 0) {
    FUZZ_CHECK(*entry == nullptr && keys == nullptr && nkeys == 0);
    return;
  }
  FUZZ_CHECK(*entry != nullptr && nkeys >= 1);
  for (int32_t i = 0; i < nkeys; i++) FUZZ_CHECK(keys[i] != nullptr && keys[i][0] != '\0');
  const nlpuent *e = *entry;
  FUZZ_CHECK(strcmp(e->key_nlpuent, keys[0]) == 0);
  FUZZ_CHECK(static_cast<size_t>(e->keylen_nlpuent) == strlen(keys[0]));
  check_value(e->val_nlpuent);
}

void check_table(nlputab *tab) {
  int32_t state = 0;
  const char *key = nullptr;
  nlpuval *v = nullptr;
  for (;;) {
    FUZZ_CHECK(nlpuseq(nullptr, tab, &state, &key, &v) == 0);
    if (state == 0) break;
    nlpuval *found = nullptr;
    FUZZ_CHECK(nlpugvl(nullptr, tab, key, strlen(key), 0, &found) == 0 && found == v);
    FUZZ_CHECK(nlpugvl(nullptr, tab, key, strlen(key), NLPU_EXACT, &found) == 0);
    check_value(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!fuzzsupport::param_input(data, size, kMaxInput, "FROM_INC = (1, 2)\nIFILE = input.zel\n"))
    return 0;
  const std::string input(reinterpret_cast<const char *>(data), size);

  nlpusrc file = {"input.zel", 9, NLPU_SRC_FILE};
  FUZZ_CHECK(nlpuiterate(nullptr, &file, 0, check_entry, nullptr) == 0);

  // The lines as a list of texts.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); i++) {
    if (i == input.size() || input[i] == '\n') {
      lines.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<const char *> texts;
  for (const auto &l : lines) texts.push_back(l.c_str());
  nlpusrc list = {texts.data(), static_cast<int32_t>(texts.size()), NLPU_SRC_LIST};
  const int32_t lrc = nlpuiterate(nullptr, &list, 0, check_entry, nullptr);
  FUZZ_CHECK(lrc == 0 || lrc == NLPU_ERR_OPEN || lrc == NLPU_ERR_READ || lrc == NLPA_ERR_DEPTH);

  nlputab *tab = nullptr;
  nlfn fn = {};
  fn.nlfnsname = "input.zel";
  fn.nlfnssize = 9;
  FUZZ_CHECK(nlpulf(nullptr, &tab, &fn, NLPU_LEVEL_COMMON) == 0);
  FUZZ_CHECK(nlpulf(nullptr, &tab, &fn, NLPU_LEVEL_TEXTS) == 0);
  check_table(tab);
  FUZZ_CHECK(nlputrm(nullptr, &tab) == 0 && tab == nullptr);
  return 0;
}
