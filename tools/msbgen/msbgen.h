// The message compiler's pieces: a source file's records, and the layout of
// the binary message file built from them.
#ifndef MORVEX_TOOLS_MSBGEN_H
#define MORVEX_TOOLS_MSBGEN_H

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace msbgen {

struct failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One message: its number, its attribute word and its text (bytes of the
// file's character set, without a terminator).
struct record {
  uint32_t number = 0;
  uint32_t attribute = 0;
  std::string text;
};

// A parsed source: the character set of its texts and its two tables.
struct source {
  std::string charset;
  std::vector<record> primary;
  std::vector<record> extension;
};

// Reads a source file; throws failure naming the file and line.
source read_source(const std::filesystem::path& path);

// The bytes of the message file for a source.
std::vector<uint8_t> build_file(const source& src);

// Longest text the reader delivers whole, in bytes.
constexpr size_t kTextMax = 121;

}  // namespace msbgen

#endif  // MORVEX_TOOLS_MSBGEN_H
