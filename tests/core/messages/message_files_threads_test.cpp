// Message lookups from several threads through one shared handle and its
// lent cache area.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/messages/message_files.h"
#include "msb_fixture.h"

namespace {

using msbtest::make_file;
using msbtest::MessageFiles;
using msbtest::single_records;

// A cache area of the given size, aligned for its pointers.
struct shared_area {
  explicit shared_area(size_t n) : words((n + 7) / 8 + 1), size(static_cast<uint32_t>(n)) {}
  void *p() { return words.data(); }
  std::vector<uint64_t> words;
  uint32_t size;
};

// Bytes of an area's control header as it is carved.
const size_t kAreaHead =
    (sizeof(lmsca) + alignof(lmsnd) - 1) / alignof(lmsnd) * alignof(lmsnd);

// Threads sharing one handle take turns: every lookup answers its own
// text while the others move the area's nodes (few nodes, so each lookup
// evicts one), and no list of the area is left linked into a loop.
TEST_F(MessageFiles, ThreadsSharingAHandleEachGetTheirOwnTexts) {
  const std::string path = write("shared.msb", make_file(single_records(300, 1, 3)));
  const size_t lastidx = (sizeof(lmsnd) + 2 * 44 + 7) / 8 * 8;
  const struct {
    const char *label;
    size_t share;
    int32_t mode;
  } cases[] = {
      {"block nodes", lmsidxsz() + lastidx + 3 * lmsblksz(), 0},
      {"message nodes", lmsidxsz() + lastidx + 4 * lmsmsgsz(), 1},
      {"one index node", 8 + lmsidxsz() + 64, 0},
  };
  for (const auto &c : cases) {
    uint32_t sz = 0;
    open_path(path, nullptr, &sz);
    shared_area a(kAreaHead + c.share);
    lmsacin(a.p(), a.size, c.mode);
    lmsacbn(&h, a.p(), 0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        char buf[LMSHDBUF];
        for (uint32_t i = 0; i < 400; ++i) {
          const uint32_t n = 1 + 3 * ((i * 7 + t * 101) % 300);
          lmsagbf(&h, n, buf, sizeof buf);
          if (std::string(buf) != "m" + std::to_string(n)) ++wrong;
        }
      });
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0) << c.label;
    EXPECT_EQ(text(898), "m898") << c.label;
    lmsatrm(&h);
  }
}

}  // namespace
