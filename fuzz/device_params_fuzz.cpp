// Fuzz target: the parameter text of a backup device ("BLKSIZE=...",
// "ENV=(NAME=value,...)") as the sequential device layer reads it. The text
// sits in a heap block of exactly its length plus the terminator, so a read
// past it is caught. Checked properties:
//  - "BLKSIZE" is found exactly when it starts within the first 257
//    characters, and nothing else is read into the block size;
//  - the ENV text is cut to its destination, terminated, and is the start
//    of what lies between the parentheses;
//  - every NAME=value piece lies inside the ENV text, with a name that is
//    not empty, holds no "=" and does not start with a blank, and a value
//    without a comma.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_support.h"
#include "kernel/seqdev/seqdev_internal.h"

namespace {

struct span {
  const char* begin;
  const char* end;
};

void check_piece(void* arg, const char* name, size_t namelen, const char* value, size_t valuelen) {
  const span* text = static_cast<const span*>(arg);
  FUZZ_CHECK(name >= text->begin && name + namelen <= text->end);
  FUZZ_CHECK(value >= text->begin && value + valuelen <= text->end);
  FUZZ_CHECK(namelen > 0);
  FUZZ_CHECK(name[0] != ' ' && name[0] != '\t');
  FUZZ_CHECK(memchr(name, '=', namelen) == nullptr);
  FUZZ_CHECK(memchr(value, ',', valuelen) == nullptr);
}

void env(const char* params, size_t size) {
  char* out = static_cast<char*>(malloc(size));
  FUZZ_CHECK(out != nullptr);
  if (!skgfqparmenv(params, out, size)) {
    free(out);
    return;
  }
  const size_t len = strlen(out);
  FUZZ_CHECK(len < size);
  const char* open = strchr(strstr(params, "ENV=") + 4, '(');
  FUZZ_CHECK(open != nullptr && strncmp(open + 1, out, len) == 0);
  const span text = {out, out + len};
  skgfqparmsplit(out, check_piece, const_cast<span*>(&text));
  free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* params = static_cast<char*>(malloc(size + 1));
  FUZZ_CHECK(params != nullptr);
  if (size != 0) memcpy(params, data, size);
  params[size] = '\0';

  int found = 0;
  const uint32_t blksize = skgfqparmblk(params, &found);
  const char* at = strstr(params, "BLKSIZE");
  FUZZ_CHECK(found == (at != nullptr && at + 7 <= params + SKGFQ_PARM_SCAN));
  if (!found) FUZZ_CHECK(blksize == 0);

  env(params, SKGFQ_ENV_SIZE);
  env(params, 8);  // a small destination: cut, never overrun
  free(params);
  return 0;
}
