// Record locks and shared mappings of trace collection's files.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "trace/os/sepc.h"

namespace {

// The page size, learnt on the first mapping; 0 until then (so an unmap
// before any mapping is told apart).
std::atomic<size_t> page_size{0};

// Stores the size on first use. Threads racing here would store the same value, so relaxed
// ordering is enough.
size_t learn_page_size() {
  size_t p = page_size.load(std::memory_order_relaxed);
  if (p == 0) {
    const long s = sysconf(_SC_PAGESIZE);
    p = s > 0 ? static_cast<size_t>(s) : 4096u;
    page_size.store(p, std::memory_order_relaxed);
  }
  return p;
}

}  // namespace

extern "C" size_t sepcpagesize(void) { return learn_page_size(); }

extern "C" int32_t sepclckf(sepcfile *fh, int32_t cmd, int32_t type, int64_t start, int32_t origin,
                            int64_t length) {
  if (fh == nullptr || cmd != SEPC_SETLK) return -1;
  struct flock fl{};
  fl.l_type = type == SEPC_UNLCK ? F_UNLCK : F_WRLCK;
  fl.l_whence = origin == SEPCF_CUR ? SEEK_CUR : origin == SEPCF_END ? SEEK_END : SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  // The system ties record locks to the process, not the handle: a second request from the same
  // process succeeds, and closing any descriptor of the file drops them.
  return fcntl(fh->fd, F_SETLK, &fl) == 0 ? 0 : -1;
}

extern "C" int32_t sepcmmap(void **addr, sepcfile *fh, size_t length, int64_t offset) {
  *addr = nullptr;
  if (fh == nullptr || length == 0 || offset < 0) return SEPC_ST_MMAP;
  const size_t p = learn_page_size();
  // mmap takes only page-aligned offsets. With 4096-byte pages, offset 5000 gives lead 904: the
  // mapping starts at 4096, spans length + 904 bytes, and *addr points 904 bytes in.
  const size_t lead = static_cast<size_t>(offset) % p;
  if (sepcfault_due(SEPCFT_MMAP)) return SEPC_ST_MMAP;
  void *base = mmap(nullptr, length + lead, PROT_READ | PROT_WRITE, MAP_SHARED, fh->fd,
                    static_cast<off_t>(offset) - static_cast<off_t>(lead));
  if (base == MAP_FAILED) return SEPC_ST_MMAP;
  *addr = static_cast<char *>(base) + lead;
  return 0;
}

extern "C" int32_t sepcmunmap(sepcfile *, void *addr, size_t length) {
  const size_t p = page_size.load(std::memory_order_relaxed);
  if (p == 0) return SEPC_ST_NOMAP;
  const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  // The base was page-aligned, so the address modulo the page size gives back the lead that
  // sepcmmap added; length must be the one passed there.
  const size_t lead = a % p;
  if (sepcfault_due(SEPCFT_MUNMAP)) return SEPC_ST_MUNMAP;
  return munmap(reinterpret_cast<void *>(a - lead), length + lead) == 0 ? 0 : SEPC_ST_MUNMAP;
}
