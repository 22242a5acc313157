// Fuzz target: unique identifier texts (nluifs) of arbitrary bytes, given as
// a terminated text in a heap block of exactly that size. Checked
// properties:
//  - a text that is not 35 characters long is refused;
//  - an accepted text gives an identifier whose own text is read back to
//    the same 16 bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "network/common/utils/network_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* text = static_cast<char*>(malloc(size + 1));
  FUZZ_CHECK(text != nullptr);
  if (size) memcpy(text, data, size);
  text[size] = '\0';
  nluid_t id{};
  const uint32_t rc = nluifs(text, &id);
  if (strlen(text) != NLUID_TEXT_SIZE - 1) FUZZ_CHECK(rc == NLUI_BADTEXT);
  if (rc == 0) {
    char again[NLUID_TEXT_SIZE];
    nluits(&id, again);
    nluid_t back{};
    FUZZ_CHECK(nluifs(again, &back) == 0);
    FUZZ_CHECK(memcmp(back.nluidbytes, id.nluidbytes, NLUID_SIZE) == 0);
  } else {
    FUZZ_CHECK(rc == NLUI_BADTEXT);
  }
  free(text);
  return 0;
}
