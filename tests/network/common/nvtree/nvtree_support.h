// Helpers of the name-value tree tests: parse a text into a tree that is
// destroyed with the test, and print a binding as a string.
#ifndef MORVEX_TESTS_NETWORK_COMMON_NVTREE_SUPPORT_H
#define MORVEX_TESTS_NETWORK_COMMON_NVTREE_SUPPORT_H

#include <stdint.h>

#include <string>

#include "network/common/nvtree/nvtree.h"

namespace nvtest {

// A parsed tree owned by the test. The text is parsed from a heap block of
// exactly its length, so a read past its end is caught.
struct Tree {
  nlnvb* root = nullptr;
  uint32_t rc = 0;
  nlnvse se{-1, 99};
  explicit Tree(const std::string& text) {
    char* exact = new char[text.size() ? text.size() : 1];
    text.copy(exact, text.size());
    rc = nlnvcrb(exact, static_cast<uint32_t>(text.size()), &root, &se);
    delete[] exact;
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() {
    if (root != nullptr) nlnvdeb(root);
  }
};

// The printed text of node, or "<error N>".
inline std::string print(nlnvb* node) {
  uint32_t size = 0;
  uint32_t rc = nlnvszs(node, &size);
  if (rc != 0) return "<error " + std::to_string(rc) + ">";
  std::string out(size + 1, '#');
  uint32_t len = 0;
  rc = nlnvcrs(node, out.data(), size + 1, &len);
  if (rc != 0) return "<error " + std::to_string(rc) + ">";
  if (len != size || out[len] != '\0') return "<bad length>";
  out.resize(len);
  return out;
}

// The atom text of node, or "<error N>".
inline std::string atom(nlnvb* node) {
  const char* text = nullptr;
  uint32_t len = 0;
  const uint32_t rc = nlnvgta(node, &text, &len);
  if (rc != 0) return "<error " + std::to_string(rc) + ">";
  return std::string(text, len);
}

// The binding a path finds, or NULL.
inline nlnvb* find(nlnvb* node, const std::string& path) {
  nlnvb* found = nullptr;
  nlnvse se;
  nlnvfbp(node, path.data(), static_cast<uint32_t>(path.size()), &found, &se);
  return found;
}

}  // namespace nvtest

#endif  // MORVEX_TESTS_NETWORK_COMMON_NVTREE_SUPPORT_H
