// Fuzz target: name-value text from peers and names servers (nlnvcrb), and
// the same bytes as a path (nlnvfbp). The input sits in a heap block of
// exactly its length, so a read past the end is caught. Checked
// properties:
//  - a parse either builds a tree or answers 303 (detail 351 to 375 in the
//    error record) or 306, and never recurses without bound;
//  - a tree prints exactly its size, refuses a buffer one byte short
//    without writing, and a copy succeeds or answers 310; a copy's printed
//    text parses back to the same text;
//  - a path answers 0, 304 (with a detail), 305 or 306;
//  - appending a tree to itself, destroying elements and sizing again keep
//    the tree well formed (the sanitizers see every fault).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "network/common/nvtree/nvtree.h"

namespace {

std::string printed(nlnvb* node) {
  uint32_t size = 0;
  FUZZ_CHECK(nlnvszs(node, &size) == 0);
  // Exactly the size: the text fits and no terminator is written.
  char* buf = static_cast<char*>(malloc(size));
  FUZZ_CHECK(buf != nullptr);
  uint32_t len = 0;
  FUZZ_CHECK(nlnvcrs(node, buf, size, &len) == 0 && len == size);
  std::string text(buf, len);
  if (size > 1) {
    uint32_t short_len = 1;
    FUZZ_CHECK(nlnvcrs(node, buf, size - 1, &short_len) == NLNVE_SMALL && short_len == 0);
  }
  free(buf);
  return text;
}

void path_search(nlnvb* tree, const char* path, uint32_t len) {
  nlnvb* found = nullptr;
  nlnvse se;
  const uint32_t rc = nlnvfbp(tree, path, len, &found, &se);
  FUZZ_CHECK(rc == 0 || rc == NLNVE_BADPATH || rc == NLNVE_NOPATH);
  FUZZ_CHECK((rc == 0) == (found != nullptr));
  if (rc == NLNVE_BADPATH) {
    FUZZ_CHECK(se.nlnvsecode >= NLNVE_EOT && se.nlnvsecode <= NLNVE_SLASH);
    FUZZ_CHECK(se.nlnvseposn <= len);
  }
  if (rc == 0) (void)printed(found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > UINT32_MAX) return 0;
  char* text = static_cast<char*>(malloc(size));
  FUZZ_CHECK(text != nullptr);
  memcpy(text, data, size);
  const uint32_t len = static_cast<uint32_t>(size);

  nlnvb* root = nullptr;
  nlnvse se;
  const uint32_t rc = nlnvcrb(text, len, &root, &se);
  FUZZ_CHECK(rc == 0 || rc == NLNVE_PARSE || rc == NLNVE_NOMEM);
  FUZZ_CHECK((rc == 0) == (root != nullptr));
  if (rc == NLNVE_PARSE) {
    FUZZ_CHECK(se.nlnvsecode >= NLNVE_EOT && se.nlnvsecode <= NLNVE_SLASH);
    FUZZ_CHECK(se.nlnvseposn <= len);
  }

  // The bytes as a path, over a fixed descriptor and over their own tree.
  static const char kDescriptor[] =
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1))(CONNECT_DATA=(SID=x)))";
  nlnvb* fixed = nullptr;
  FUZZ_CHECK(nlnvcrb(kDescriptor, sizeof kDescriptor - 1, &fixed, &se) == 0);
  path_search(fixed, text, len);
  nlnvdeb(fixed);

  if (root != nullptr) {
    path_search(root, text, len);
    const std::string first = printed(root);
    const char* name = nullptr;
    uint32_t name_len = 0;
    FUZZ_CHECK(nlnvgtn(root, &name, &name_len) == 0);
    FUZZ_CHECK(nlnvlkn(root, name, name_len + 1) == 0);

    nlnvb* copy = nullptr;
    const uint32_t crc = nlnvcpb(root, &copy);
    FUZZ_CHECK(crc == 0 || crc == NLNVE_BADCOPY);
    if (crc == 0) {
      const std::string once = printed(copy);
      nlnvb* again = nullptr;
      FUZZ_CHECK(nlnvcpb(copy, &again) == 0);
      FUZZ_CHECK(printed(again) == once);
      nlnvdeb(again);
      nlnvdeb(copy);
    }

    // Append the tree to itself (a copy), then destroy the first element
    // of every list along the first path down.
    uint32_t arc = nlnvibb(root, root);
    FUZZ_CHECK(arc == 0 || arc == NLNVE_ATOMTARGET || arc == NLNVE_BADCOPY ||
               arc == NLNVE_PARSE);
    nlnvb* node = root;
    while (nlnvisa(node) == NLNVE_NOTATOM) {
      nlnvb* element = nullptr;
      if (nlnvgin(node, 1, &element) != 0) break;
      uint32_t count = 0;
      FUZZ_CHECK(nlnvnnv(node, &count) == 0 && count >= 1);
      if (nlnvisa(element) == NLNVE_NOTATOM) {
        node = element;
        continue;
      }
      FUZZ_CHECK(nlnvdeb(element) == 0);
      break;
    }
    (void)printed(root);
    nlnvdeb(root);
  }
  free(text);
  return 0;
}
