// Helpers of the globalization tests: the generated language data of the
// build's installation home, temporary homes, environment settings that are
// restored afterwards, and checks run in a child process (the shared object
// table is process-wide state).
#ifndef MORVEX_TESTS_NLS_NLS_TEST_SUPPORT_H
#define MORVEX_TESTS_NLS_NLS_TEST_SUPPORT_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nls/boot/nls_bytes.h"
#include "support/temp_dir.h"
#include "testbed_paths.h"

namespace nlstest {

namespace fs = std::filesystem;

// The repository, where the readable data sources live.
inline fs::path repo_dir() { return fs::path(MORVEX_SOURCE_DIR); }

// The installation home of the build, where the generated data lives.
inline fs::path build_home() {
  const char* home = getenv("TUMBIX_HOME");
  return home ? fs::path(home) : fs::path();
}

inline fs::path data_dir(const fs::path& home) { return home / "xcommon/nls/admin/data"; }

inline std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A temporary directory removed with its contents at the end of the scope.
using temp_dir = testsupport::temp_dir;

// A temporary installation home holding a copy of the generated data.
inline void copy_data(const fs::path& home) {
  fs::create_directories(data_dir(home));
  for (const auto& e : fs::directory_iterator(data_dir(build_home()))) {
    fs::copy_file(e.path(), data_dir(home) / e.path().filename(), fs::copy_options::overwrite_existing);
  }
}

// Sets (value) or unsets (nullopt) environment variables for a scope.
class env_guard {
 public:
  env_guard(std::map<std::string, std::optional<std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ~env_guard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  env_guard(const env_guard&) = delete;
  env_guard& operator=(const env_guard&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Only TUMBIX_HOME set, to `home`.
inline std::map<std::string, std::optional<std::string>> home_only(const fs::path& home) {
  return {{"TUMBIX_HOME", home.string()}, {"ZEL_NLS33", std::nullopt}, {"ZEL_NLS_PROFILE33", std::nullopt}};
}

// Checks in a child process: a failed check prints its text and the child
// ends with status 1; a child that ends with status 0 passed every check.
// Leaks are reported by the sanitizer at exit.
inline bool& child_failed() {
  static bool failed = false;
  return failed;
}

#define CHILD_CHECK(cond)                                                        \
  do {                                                                           \
    if (!(cond)) {                                                               \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ::nlstest::child_failed() = true;                                          \
    }                                                                            \
  } while (0)

template <typename F>
[[noreturn]] void child(F f) {
  f();
  std::fflush(stderr);
  std::exit(child_failed() ? 1 : 0);
}

}  // namespace nlstest

#endif  // MORVEX_TESTS_NLS_NLS_TEST_SUPPORT_H
