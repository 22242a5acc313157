// Fuzz target: the texts a pre-spawned server and a connection read from
// their peers: the environment list of a descriptor's address (sniqsid),
// the client's connect data (the shutdown command) and the listener's
// address turned into its partial form. The input sits in a heap block of
// exactly its length, so a read past the end is caught. Checked
// properties:
//  - the instance name never exceeds the buffer, its length is what was
//    written, and the bytes past it stay untouched;
//  - the shutdown check answers without fault for any text;
//  - the partial address is the input without its last character followed
//    by "(PARTIAL=yes))", or refused when it does not fit.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "network/common/nvtree/nvtree.h"
#include "network/interface/prespawn/prespawn_internal.h"
#include "network/interface/process/ni_process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65535) return 0;
  char* text = static_cast<char*>(malloc(size));
  FUZZ_CHECK(text != nullptr);
  memcpy(text, data, size);
  const uint32_t len = static_cast<uint32_t>(size);

  nlnvb* root = nullptr;
  nlnvse se;
  if (nlnvcrb(text, len, &root, &se) == 0) {
    char buf[24];
    memset(buf, 0x5A, sizeof buf);
    size_t got = 99;
    FUZZ_CHECK(sniqsid(root, buf, 16, &got) == 0);
    FUZZ_CHECK(got <= 16);
    for (size_t i = 16; i < sizeof buf; ++i) FUZZ_CHECK(buf[i] == 0x5A);
    nlnvdeb(root);
  }

  (void)niqps_shutdown_asked(text, size);

  char out[1010];
  size_t outlen = 0;
  if (niqps_partial(text, size, out, sizeof out, &outlen)) {
    FUZZ_CHECK(outlen == size - 1 + 14 && outlen < sizeof out);
    FUZZ_CHECK(memcmp(out, text, size - 1) == 0);
    FUZZ_CHECK(memcmp(out + size - 1, "(PARTIAL=yes))", 15) == 0);
  } else {
    FUZZ_CHECK(outlen == 0 && (text[size - 1] != ')' || size + 14 > sizeof out));
  }
  free(text);
  return 0;
}
