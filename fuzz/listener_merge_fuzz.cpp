// Fuzz target: the text of an existing listener file merged by lsnrsetup
// (ncuxmerge). The input sits in a heap block of exactly its length, so a
// read past the end is caught. Checked properties:
//  - a text is either refused whole or merged, whatever is inserted;
//  - the merge only inserts: with empty texts to insert it gives the input
//    back byte for byte;
//  - the address goes in at most once a run, and taking the inserted texts
//    out again gives the input (marker bytes absent from the input stand
//    for the texts).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "tools/lsnrsetup/lsnrsetup.h"

namespace {

// The merged text, or false when the text is refused.
bool merged(const char *text, size_t len, const char *address, const char *sid,
            std::string *result) {
  ncuxmerged out;
  int32_t rc = ncuxmerge(text, len, "db1", address, sid, &out);
  FUZZ_CHECK(rc == 0 || rc == 1);
  if (rc != 0) return false;
  result->assign(out.ncuxmtxt != nullptr ? out.ncuxmtxt : "", out.ncuxmlen);
  free(out.ncuxmtxt);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = static_cast<char *>(malloc(size == 0 ? 1 : size));
  FUZZ_CHECK(text != nullptr);
  if (size != 0) memcpy(text, data, size);
  const std::string input(text, size);

  std::string same;
  bool whole = merged(text, size, "", "", &same);
  if (whole) FUZZ_CHECK(same == input);

  if (input.find('\x01') == std::string::npos && input.find('\x02') == std::string::npos) {
    std::string out;
    FUZZ_CHECK(merged(text, size, "\x01", "\x02", &out) == whole);
    if (!whole) {
      free(text);
      return 0;
    }
    size_t addresses = 0;
    std::string stripped;
    for (char c : out) {
      if (c == '\x01') {
        ++addresses;
      } else if (c != '\x02') {
        stripped += c;
      }
    }
    FUZZ_CHECK(addresses <= 1);
    FUZZ_CHECK(stripped == input);
  }
  free(text);
  return 0;
}
