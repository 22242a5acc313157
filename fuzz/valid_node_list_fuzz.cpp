// Fuzz target: valid-node list values of the protocol file (ntvllhs) and
// the checks against them (ntvlser). Letters are turned into digits first:
// an entry that begins with a letter is a host name for the resolver.
// Checked properties:
//  - every entry holds at most 59 characters, without a "," and without a
//    leading blank or "(" or a trailing blank;
//  - there are no more entries than delimiters in the value;
//  - each entry is accepted when invited and refused when excluded, and
//    127.0.0.1 is always accepted when invited.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "network/transport/validnode/valid_nodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string value(reinterpret_cast<const char *>(data), size);
  size_t delimiters = 0;
  for (char &c : value) {
    if (isalpha(static_cast<unsigned char>(c))) c = '1';
    if (c == ',' || c == ')') ++delimiters;
  }
  ntvlst vl{};
  if (ntvllhs(nullptr, &vl, value.data(), value.size(), NTVL_LIST_INVITED) != 0) {
    ntvlclr(&vl);
    return 0;
  }
  size_t n = 0;
  for (const ntvlnd *nd = vl.ntvlinv; nd != nullptr; nd = nd->ntvlndnext, ++n) {
    const size_t len = strnlen(nd->ntvlndtxt, sizeof nd->ntvlndtxt);
    FUZZ_CHECK(len <= NTVL_ENTRYMAX);
    FUZZ_CHECK(memchr(nd->ntvlndtxt, ',', len) == nullptr);
    if (len > 0) {
      FUZZ_CHECK(nd->ntvlndtxt[0] != ' ' && nd->ntvlndtxt[0] != '\t' && nd->ntvlndtxt[0] != '(');
      FUZZ_CHECK(nd->ntvlndtxt[len - 1] != ' ' && nd->ntvlndtxt[len - 1] != '\t');
    }
    vl.ntvlmode = NTVL_INVITED;
    FUZZ_CHECK(ntvlser(nd->ntvlndtxt, &vl) == NTVL_ACCEPT);
    vl.ntvlexc = vl.ntvlinv;
    vl.ntvlmode = NTVL_EXCLUDED;
    FUZZ_CHECK(ntvlser(nd->ntvlndtxt, &vl) == NTVL_REFUSE);
    vl.ntvlexc = nullptr;
  }
  FUZZ_CHECK(n <= delimiters);
  vl.ntvlmode = NTVL_INVITED;
  FUZZ_CHECK(ntvlser("127.0.0.1", &vl) == NTVL_ACCEPT);
  ntvlclr(&vl);
  return 0;
}
