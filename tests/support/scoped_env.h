// An environment variable set for the life of a test and given back its
// earlier value (or removed) afterwards. Tests that change the process's
// environment run as processes of their own, one test each; this keeps a
// test from leaking its setting into the fixture's tear-down.
#ifndef MORVEX_TESTS_SUPPORT_SCOPED_ENV_H
#define MORVEX_TESTS_SUPPORT_SCOPED_ENV_H

#include <stdlib.h>

#include <string>

namespace testsupport {

class scoped_env {
 public:
  scoped_env(const char *name, const std::string &value) : name_(name) {
    const char *old = getenv(name);
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~scoped_env() {
    if (had_)
      setenv(name_.c_str(), saved_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  scoped_env(const scoped_env &) = delete;
  scoped_env &operator=(const scoped_env &) = delete;

 private:
  std::string name_;
  std::string saved_;
  bool had_ = false;
};

}  // namespace testsupport

#endif  // MORVEX_TESTS_SUPPORT_SCOPED_ENV_H
