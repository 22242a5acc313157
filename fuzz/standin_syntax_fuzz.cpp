// Fuzz target: the stand-in's syntax check behind the parse error offset,
// over arbitrary statement text from a client (in a heap block of exactly
// its length). Checked properties:
//  - the answer is -1 or an offset within the text (its length when the
//    text ends too early);
//  - an offset inside the text names the start of a token: never a blank;
//  - a second run gives the same answer;
//  - the text with blanks added at its end fails at the same offset when
//    the offset is inside it;
// and of the placeholders an INSERT or UPDATE gives a column alone:
//  - each is a placeholder written in the text, and names a column or
//    (an INSERT without a column list) a position; the table is named;
//  - a second run gives the same answer.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "standin/standin_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const int at = standin_syntax_fault(text);
  FUZZ_CHECK(at >= -1 && at <= static_cast<int>(size));
  if (at >= 0 && static_cast<size_t>(at) < size) FUZZ_CHECK(!isspace(static_cast<unsigned char>(text[at])));
  FUZZ_CHECK(standin_syntax_fault(text) == at);
  if (at >= 0 && static_cast<size_t>(at) < size) FUZZ_CHECK(standin_syntax_fault(text + "  ") == at);

  std::string table, again_table;
  std::vector<standin_assignment> places, again;
  const bool found = standin_assignments(text, &table, &places);
  FUZZ_CHECK(found || places.empty());
  if (found) FUZZ_CHECK(!table.empty());
  bool any_named = false, any_position = false;
  for (const standin_assignment &a : places) {
    FUZZ_CHECK(a.placeholder.size() >= 1 && (a.placeholder[0] == ':' || a.placeholder == "?"));
    FUZZ_CHECK(text.find(a.placeholder) != std::string::npos);
    any_named = any_named || !a.column.empty();
    any_position = any_position || a.column.empty();
  }
  // An UPDATE names its columns; an INSERT names all of them or none.
  FUZZ_CHECK(!(any_named && any_position));
  FUZZ_CHECK(standin_assignments(text, &again_table, &again) == found && again_table == table &&
             again.size() == places.size());
  for (size_t k = 0; k < again.size(); ++k)
    FUZZ_CHECK(again[k].placeholder == places[k].placeholder && again[k].column == places[k].column &&
               again[k].position == places[k].position);
  return 0;
}
