// The memory probe reads the two end bytes of a range and survives the
// fault when they are not there, putting the fault handlers back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/child_check.h"
#include "core/signals/signal_registry.h"

namespace {

void marker(int) {}

TEST(MemoryProbe, ReadableAndUnreadableRanges) {
  expect_in_child([] {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // A readable page followed by one that is not.
    unsigned char* two = static_cast<unsigned char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    CHILD_CHECK(two != MAP_FAILED);
    CHILD_CHECK(mprotect(two + page, page, PROT_NONE) == 0);
    sslcsig(SIGSEGV, marker);
    struct {
      const void* addr;
      uint32_t len;
      int32_t result;
    } cases[] = {
        {two, static_cast<uint32_t>(page), 0},       // the whole readable page
        {two + page - 1, 1, 0},                      // its last byte
        {two, 0, 0},                                 // empty: the first byte only
        {two + page, 1, 1},                          // unreadable first byte
        {two + page - 1, 2, 1},                      // last byte beyond the page
        {two, static_cast<uint32_t>(2 * page), 1},   // the middle is not probed, the end is
        {nullptr, 1, 1},
    };
    for (const auto& c : cases) {
      CHILD_CHECK(slrac(c.addr, c.len) == c.result);
      // The disposition in force before is back after each probe.
      struct sigaction a;
      sigaction(SIGSEGV, nullptr, &a);
      CHILD_CHECK(a.sa_handler == marker);
    }
    munmap(two, 2 * page);
  });
}

}  // namespace
