// Fuzz target: the stand-in's syntax check behind the parse error offset,
// over arbitrary statement text from a client (in a heap block of exactly
// its length). Checked properties:
//  - the answer is -1 or an offset within the text (its length when the
//    text ends too early);
//  - an offset inside the text names the start of a token: never a blank;
//  - a second run gives the same answer;
//  - the text with blanks added at its end fails at the same offset when
//    the offset is inside it.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "standin/standin_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const int at = standin_syntax_fault(text);
  FUZZ_CHECK(at >= -1 && at <= static_cast<int>(size));
  if (at >= 0 && static_cast<size_t>(at) < size) FUZZ_CHECK(!isspace(static_cast<unsigned char>(text[at])));
  FUZZ_CHECK(standin_syntax_fault(text) == at);
  if (at >= 0 && static_cast<size_t>(at) < size) FUZZ_CHECK(standin_syntax_fault(text + "  ") == at);
  return 0;
}
