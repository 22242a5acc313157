// Whole-file reads and writes for tests that check what a file holds.
#ifndef MORVEX_TESTS_SUPPORT_FILE_TEXT_H
#define MORVEX_TESTS_SUPPORT_FILE_TEXT_H

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The bytes of a file; empty when it cannot be read.
inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces a file's contents with text.
inline void spit(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace testsupport

#endif  // MORVEX_TESTS_SUPPORT_FILE_TEXT_H
