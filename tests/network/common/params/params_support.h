// Helpers of the parameter-table tests: a table loaded from a file written
// into a temporary directory, typed reads as strings, and the codes an
// error record holds.
#ifndef MORVEX_TESTS_NETWORK_COMMON_PARAMS_SUPPORT_H
#define MORVEX_TESTS_NETWORK_COMMON_PARAMS_SUPPORT_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "network/common/params/params.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace patest {

// A descriptor of a file by its full path (an absolute name is used as it
// stands).
struct Path {
  std::string path;
  nlfn fn{};
  explicit Path(std::string p) : path(std::move(p)) {
    fn.nlfnsname = path.c_str();
    fn.nlfnssize = static_cast<uint32_t>(path.size());
  }
};

// The codes a record holds, oldest first.
inline std::vector<int> codes(const nlepe &pe) {
  std::vector<int> out;
  for (int i = 0; i < pe.nlepenerrs && i < NLEPE_MAXERRS; i++) out.push_back(pe.nlepestk[i].nlertcode);
  return out;
}

// A table the test owns, loaded with nlpains.
struct Table {
  nlpatab *t = nullptr;
  nlepe pe{};
  int32_t rc = -1;
  Table() = default;
  // Loads the file at path and the command-line texts.
  explicit Table(const std::string &path, std::vector<const char *> argv = {},
                 uint32_t option = 0) {
    load(path, argv, option);
  }
  int32_t load(const std::string &path, std::vector<const char *> argv = {}, uint32_t option = 0) {
    memset(&pe, 0, sizeof pe);
    Path p(path);
    rc = nlpains(&pe, &t, option | (argv.empty() ? 0 : NLPA_OPT_ARGV), path.empty() ? nullptr : &p.fn,
                 nullptr, 0, nullptr, nullptr, static_cast<int32_t>(argv.size()),
                 argv.empty() ? nullptr : argv.data());
    return rc;
  }
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;
  ~Table() {
    if (t != nullptr) nlpatrm(nullptr, &t);
  }
  // The text of key at index, or "<code>".
  std::string text(const std::string &key, uint32_t index = 0) {
    const char *v = nullptr;
    size_t len = 0;
    nlepe e{};
    const int32_t r = nlpagsp(&e, t, key.data(), key.size(), index, &v, &len);
    if (r != 0) return "<" + std::to_string(r) + ">";
    return std::string(v, len);
  }
  std::vector<int> errors() const { return codes(pe); }
};

// Writes a file in the directory and returns its path.
inline std::string write(const testsupport::temp_dir &dir, const std::string &name,
                         const std::string &text) {
  const std::string path = dir / name;
  testsupport::spit(path, text);
  return path;
}

}  // namespace patest

#endif  // MORVEX_TESTS_NETWORK_COMMON_PARAMS_SUPPORT_H
