// A diagnostic file stream on a path in a test's directory, built through
// its name descriptor and destroyed at the end of the scope.
#ifndef MORVEX_TESTS_NETWORK_COMMON_DIAG_FILE_STREAM_H
#define MORVEX_TESTS_NETWORK_COMMON_DIAG_FILE_STREAM_H

#include <gtest/gtest.h>

#include <string>

#include "network/common/diag/diag_streams.h"

namespace testsupport {

struct FileStream {
  std::string dir, name;
  nlfn fn = {};
  nldsh *h = nullptr;
  FileStream(const std::string &d, const std::string &n, uint8_t attr = 0, uint32_t maxsize = 0)
      : dir(d), name(n) {
    fn.nlfndname = dir.c_str();
    fn.nlfndsize = static_cast<uint32_t>(dir.size());
    fn.nlfnsname = name.c_str();
    fn.nlfnssize = static_cast<uint32_t>(name.size());
    fn.nlfnmxsize = maxsize;
    nlepe pe = {};
    EXPECT_EQ(0, nldsinit(&pe, &h, nullptr, NLDS_KIND_FILE, attr, &fn));
  }
  ~FileStream() {
    nlepe pe = {};
    if (h) nldsdestroy(&pe, &h);
  }
  FileStream(const FileStream &) = delete;
  FileStream &operator=(const FileStream &) = delete;
  std::string path() const { return dir + "/" + name; }
};

}  // namespace testsupport

#endif  // MORVEX_TESTS_NETWORK_COMMON_DIAG_FILE_STREAM_H
