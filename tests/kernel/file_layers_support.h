// Helpers of the tests of the operating-system file layers (block files,
// sequential devices, the tape interface): temporary directories, file
// contents, and a host program's callback record that records trace output
// and answers parameters from a table.
#ifndef MORVEX_TESTS_KERNEL_FILE_LAYERS_SUPPORT_H
#define MORVEX_TESTS_KERNEL_FILE_LAYERS_SUPPORT_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kernel/fileio/os_layers.h"
#include "support/temp_dir.h"

namespace filetest {

namespace fs = std::filesystem;

using temp_dir = testsupport::temp_dir;

inline std::vector<uint8_t> read_bytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& p) {
  const std::vector<uint8_t> b = read_bytes(p);
  return std::string(b.begin(), b.end());
}

inline void write_bytes(const std::string& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline mode_t permissions(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : static_cast<mode_t>(-1);
}

// The host program behind an skgcb record: what it was asked to trace, the
// contexts it was called with, and the parameters it knows.
struct host {
  std::vector<std::string> traced;
  std::vector<kgsmp*> contexts;
  std::map<std::string, std::string> params;
  std::vector<std::string> asked;
};

inline host* current_host = nullptr;

inline int host_trace(kgsmp* ctx, const char* format, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (current_host != nullptr) {
    current_host->traced.emplace_back(line);
    current_host->contexts.push_back(ctx);
  }
  return n;
}

inline int32_t host_getparam(kgsmp* ctx, const char* name, uint32_t, size_t* len, const char** value,
                             void*, void*) {
  if (current_host == nullptr) return 0;
  current_host->asked.emplace_back(name);
  current_host->contexts.push_back(ctx);
  const auto it = current_host->params.find(name);
  if (it == current_host->params.end()) return 0;
  *value = it->second.data();
  *len = it->second.size();
  return 1;
}

// A callback record with trace and parameter lookup, the rest null.
inline skgcb host_callbacks() {
  skgcb cb = {};
  cb.trace_skgcb = host_trace;
  cb.getparam_skgcb = host_getparam;
  return cb;
}

}  // namespace filetest

#endif  // MORVEX_TESTS_KERNEL_FILE_LAYERS_SUPPORT_H
