// Helpers of the trace-collection tests: an installation home of the
// test's own with its administration directory, forked peers that hold
// the administration files' locks, one-byte signals between the processes
// with a bound on every wait, and reads of a file's bytes from outside
// the library.
#ifndef MORVEX_TESTS_TRACE_TRACE_FIXTURE_H
#define MORVEX_TESTS_TRACE_TRACE_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/child_check.h"
#include "support/child_wait.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "trace/adminfile/admin_file.h"
#include "trace/files/collection_files.h"
#include "trace/regid/registration_ids.h"
#include "trace/registry/registry.h"

namespace tracetest {

// Seconds any process of a test waits for another at most.
constexpr int kWait = 20;

// A one-way signal between two processes: a byte through a pipe.
class Signal {
 public:
  Signal() {
    if (pipe(fd_) != 0) fd_[0] = fd_[1] = -1;
  }
  ~Signal() {
    for (int f : fd_)
      if (f >= 0) close(f);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void notify() {
    const char b = 1;
    if (write(fd_[1], &b, 1) != 1) perror("signal");
  }
  // True when a byte came within the bound.
  bool wait(int seconds = kWait) {
    struct pollfd p = {fd_[0], POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) != 1) return false;
    char b;
    return read(fd_[0], &b, 1) == 1;
  }

 private:
  int fd_[2];
};

// Runs body (returning the child's exit status) in a forked child.
template <typename Body>
pid_t fork_child(Body body) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    rc = body();
    fflush(nullptr);
    _exit(rc);
  }
  return pid;
}

// Runs body in a child and waits for it within the bound: its status.
template <typename Body>
int in_child(Body body) {
  const pid_t pid = fork_child(body);
  return pid < 0 ? -1 : testsupport::wait_child_for(pid, kWait);
}

// The host-order 32-bit word at off of a file, read outside the library.
inline uint32_t file_word(const std::string& path, uint32_t off) {
  uint32_t v = 0xDEADBEEF;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    if (pread(fd, &v, sizeof v, off) != static_cast<ssize_t>(sizeof v)) v = 0xDEADBEEF;
    close(fd);
  }
  return v;
}

inline std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> out;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  uint8_t buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  close(fd);
  return out;
}

inline void put_file_word(const std::string& path, uint32_t off, uint32_t v) {
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd >= 0) {
    if (pwrite(fd, &v, sizeof v, off) != static_cast<ssize_t>(sizeof v)) perror("pwrite");
    close(fd);
  }
}

inline int64_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A lock taken from outside the library on a file's bytes (a peer's lock
// when taken in another process).
inline bool lock_bytes(int fd, off_t start, off_t len) {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fcntl(fd, F_SETLK, &fl) == 0;
}

// Another process holding a write lock on len bytes at start of a file
// until released: held() tells whether it took the lock in time, release()
// lets it go and returns its exit status.
class PeerLock {
 public:
  PeerLock(const std::string& file, off_t start, off_t len) {
    pid_ = fork_child([&] {
      const int fd = open(file.c_str(), O_RDWR);
      if (!lock_bytes(fd, start, len)) return 1;
      locked_.notify();
      return release_.wait() ? 0 : 2;
    });
  }
  ~PeerLock() {
    if (pid_ > 0) release();
  }
  PeerLock(const PeerLock&) = delete;
  PeerLock& operator=(const PeerLock&) = delete;
  bool held() { return pid_ > 0 && locked_.wait(); }
  int release() {
    if (pid_ <= 0) return -1;
    release_.notify();
    const int rc = testsupport::wait_child_for(pid_, kWait);
    pid_ = -1;
    return rc;
  }

 private:
  Signal locked_, release_;
  pid_t pid_ = -1;
};

// Slot 0 of a status vector, which is released.
inline int32_t first_of(epcstatvec* sv) { return epcstat_take(sv); }

// The whole vector as a list (released), for checking what each layer added.
inline std::vector<int32_t> slots_of(epcstatvec* sv) {
  std::vector<int32_t> out;
  if (sv == nullptr) return out;
  for (int32_t s : sv->slot)
    if (s != 0) out.push_back(s);
  epcstat_free(sv);
  return out;
}

// The types of a definition file's records, its version record first.
inline std::vector<uint32_t> definition_types(const std::string& path) {
  std::vector<uint32_t> out;
  sepcfile* fh = nullptr;
  if (epccdfopen(path.c_str(), &fh) != 0) return out;
  for (;;) {
    epccdfrec* r = nullptr;
    epcstatvec* sv = epccdfread(fh, &r);
    if (sv != nullptr) {
      epcstat_free(sv);
      break;
    }
    out.push_back(r->type);
    epcmem_free(r);
  }
  sepcffclose(fh);
  return out;
}

// The three administration files created in the home with room for the
// given numbers of records, and closed again.
inline void create_registries(uint32_t facs, uint32_t cols, uint32_t rids) {
  epcregctx c{};
  ASSERT_EQ(nullptr, epcfac_create(&c, facs));
  epcstat_free(epcfac_close(&c));
  ASSERT_EQ(nullptr, epccol_create(&c, cols));
  epcstat_free(epccol_close(&c));
  epcridctx r{};
  ASSERT_EQ(nullptr, epcrid_create(&r, rids));
  epcstat_free(epcrid_close(&r));
}

// An installation home of the test's own: TUMBIX_HOME names it, its
// evcoll/admin directory exists, and no EPC_ variable names another file.
class AdminHome : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::filesystem::create_directories(dir_.path() / "evcoll" / "admin");
    home_ = std::make_unique<testsupport::scoped_env>("TUMBIX_HOME", dir_.path().string());
    for (const char* v : {"EPC_COL", "EPC_FAC", "EPC_REGID", "EPC_DISABLED"}) unsetenv(v);
  }
  void TearDown() override {
    epcmem_failnth(0);
    for (int k = 0; k < SEPCFT_KINDS; ++k) sepcfailnth(static_cast<sepcfault>(k), 0);
  }
  std::string admin(const std::string& file) const {
    return (dir_.path() / "evcoll" / "admin" / file).string();
  }
  std::string path(const std::string& name) const { return dir_ / name; }

  testsupport::temp_dir dir_{"morvex-epc"};
  std::unique_ptr<testsupport::scoped_env> home_;
};

}  // namespace tracetest

#endif  // MORVEX_TESTS_TRACE_TRACE_FIXTURE_H
