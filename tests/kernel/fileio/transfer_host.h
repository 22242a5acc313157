// The host program of the framework's tests, set up for transfers: the
// process's open-file limit and notification callback, and two handles on
// one context: one that shares the file table, one with a table of its
// own. Files live in a temporary directory.
#ifndef MORVEX_TESTS_KERNEL_FILEIO_TRANSFER_HOST_H
#define MORVEX_TESTS_KERNEL_FILEIO_TRANSFER_HOST_H

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kernel/fileio/file_framework_internal.h"
#include "kernel/fileio/framework_host.h"

namespace transfertest {

using kerneltest::protect;

// What the host's wait callbacks and the open-file notification saw.
struct Seen {
  std::vector<uintptr_t> notified;    // arguments of the notifications
  std::vector<std::string> completions;  // callback arguments, as names
};

inline Seen* seen_now = nullptr;

inline void host_notify(void* arg) {
  if (seen_now != nullptr) seen_now->notified.push_back(reinterpret_cast<uintptr_t>(arg));
}
// A completion callback: its argument is a C string naming the transfer.
inline void completed(kgsmp*, void* arg) {
  if (seen_now != nullptr) seen_now->completions.emplace_back(static_cast<const char*>(arg));
}

// Runs body in a child process (for what changes process-wide state, such
// as the signal handler a wait installs); the test fails when any check in
// the child failed or the child did not finish.
template <typename Body>
void in_child(Body body) {
  EXPECT_EXIT(
      {
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Notification arguments.
constexpr uintptr_t kOpened = 0x10;
constexpr uintptr_t kClosed = 0x20;
constexpr uintptr_t kReused = 0x30;

// Bytes of a pattern that differs by seed and position.
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed * 7 + i / 509);
  return v;
}

// Memory aligned for the block-file layer (512 bytes).
struct Aligned {
  explicit Aligned(size_t n) : size(n), mem(static_cast<uint8_t*>(aligned_alloc(512, (n + 511) / 512 * 512))) {
    memset(mem, 0, size);
  }
  ~Aligned() { free(mem); }
  Aligned(const Aligned&) = delete;
  Aligned& operator=(const Aligned&) = delete;
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(mem, mem + size); }
  void fill(const std::vector<uint8_t>& v) { memcpy(mem, v.data(), v.size() < size ? v.size() : size); }
  size_t size;
  uint8_t* mem;
};

class TransferHost : public fftest::FrameworkHost {
 protected:
  // The open-file limit the process asks for.
  virtual uint32_t limit() { return 16; }

  void SetUp() override {
    FrameworkHost::SetUp();
    seen_now = &host_seen;
    ASSERT_EQ(raised([&] {
                kgffpgi(ctx, 0, 0, limit(), host_notify, reinterpret_cast<void*>(kOpened),
                        reinterpret_cast<void*>(kClosed), reinterpret_cast<void*>(kReused), 0);
              }),
              0);
    connect(true);
    ASSERT_EQ(raised([&] {
                kgkcre(ctx, &own2, 17, 4, 0, nullptr, nullptr);
                hd2 = kgffcon(ctx, cx, own2);
              }),
              0);
    pga = kgffpgap(ctx);
  }

  void TearDown() override {
    // Disconnecting closes the handles' files.
    for (kgffhd* h : {hd, hd2}) {
      if (h != nullptr) raised([&] { kgffdcn(ctx, h); });
    }
    seen_now = nullptr;
    FrameworkHost::TearDown();
  }

  // Submits an operation through handle h; fails the test when it raises.
  kgffres submit(kgffhd* h, uint32_t op, std::initializer_list<uintptr_t> words,
                 uint32_t mode = KGFF_MODE_SYNC, const char* name = nullptr) {
    kgffprm p{};
    size_t i = 0;
    for (uintptr_t word : words) p.kgffprmw[i++] = word;
    kgffres r{};
    EXPECT_EQ(raised([&] { kgffsubmit(ctx, h, op, &p, &r, mode, name != nullptr ? completed : nullptr,
                                      const_cast<char*>(name)); }),
              0)
        << "operation " << op;
    return r;
  }

  // Creates a file of nblocks blocks and registers it; its key.
  uint32_t add_file(const std::string& name, uint32_t blksize, uint32_t nblocks) {
    const std::string path = (dir.path() / name).string();
    paths.push_back(path);
    slerc e{};
    submit(hd, KGFF_OP_CREATE, {w(&e), w(path.c_str()), path.size(), blksize, nblocks, 1, 0});
    EXPECT_EQ(e.slercoer, 0) << "create " << name;
    kgffres r = submit(hd, KGFF_OP_IDENTIFY,
                       {w(&e), w(path.c_str()), path.size(), blksize, SKGFR_MODE_RDWR, 1, 0});
    EXPECT_EQ(e.slercoer, 0) << "register " << name;
    return static_cast<uint32_t>(r.kgffresw[2]);
  }

  // The bytes of data blocks [first, first + n) of the i-th file added
  // (which has a header block), straight from the file.
  std::vector<uint8_t> on_disk(size_t file, uint32_t blksize, uint32_t first, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    const int fd = open(paths[file].c_str(), O_RDONLY);
    if (fd < 0) return {};
    // The header is block 0.
    const ssize_t n = pread(fd, out.data(), bytes, static_cast<off_t>(blksize) * first);
    close(fd);
    if (n != static_cast<ssize_t>(bytes)) return {};
    return out;
  }

  // The opens reported to the host.
  int opens() const {
    int n = 0;
    for (const fftest::Wait& wt : seen_waits) {
      if (wt.begin && wt.event == fftest::kOpenEvent && wt.kind == KGFF_WAIT_OPEN) ++n;
    }
    return n;
  }

  Seen host_seen;
  kgkcx* own2 = nullptr;
  kgffhd* hd2 = nullptr;
  kgffpga* pga = nullptr;
  std::vector<std::string> paths;
};

}  // namespace transfertest

#endif  // MORVEX_TESTS_KERNEL_FILEIO_TRANSFER_HOST_H
