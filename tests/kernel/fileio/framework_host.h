// A host program for the tests of the file I/O framework: a generic context
// with a process heap and a top-level shared heap, a process record behind
// kgsupg_, the operating-system callback record in slot 35 (trace, the
// parameters "user_dump_dest", "db_name" and "db_domain", and the wait
// calls, all recorded), the framework set up for the process, and a file
// table with a context and a handle on it.
#ifndef MORVEX_TESTS_KERNEL_FILEIO_FRAMEWORK_HOST_H
#define MORVEX_TESTS_KERNEL_FILEIO_FRAMEWORK_HOST_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "kernel/file_layers_support.h"
#include "kernel/fileio/file_framework.h"
#include "kernel/heap/heap_fixture.h"

namespace fftest {

// The block size of most of the framework's tests.
inline constexpr uint32_t kBlock = 2048;

using kerneltest::protect;

// One wait the framework reported to the host.
struct Wait {
  bool begin;
  uint32_t event;
  void* object;
  const char* name;
  uint32_t kind;
};

inline std::vector<Wait>* waits = nullptr;

inline void host_beginwait(kgsmp*, uint32_t event, void* object, const char* name, uint32_t kind) {
  if (waits != nullptr) waits->push_back({true, event, object, name, kind});
}
inline void host_endwait(kgsmp*, uint32_t event, void*, void*, uint32_t) {
  if (waits != nullptr) waits->push_back({false, event, nullptr, nullptr, 0});
}

// Events handed to the wait calls, as the host publishes them.
constexpr uintptr_t kIdentifyEvent = 71;
constexpr uintptr_t kOpenEvent = 72;
// Where the framework's area lies in the process record (slot 34).
constexpr intptr_t kAreaOffset = 128;

class FrameworkHost : public heaptest::HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    filetest::current_host = &os;
    waits = &seen_waits;
    os.params["user_dump_dest"] = dir.path().string();
    os.params["db_name"] = "zel";
    os.params["db_domain"] = "example.com";
    cb = filetest::host_callbacks();
    cb.beginwait_skgcb = host_beginwait;
    cb.endwait_skgcb = host_endwait;
    vec.kgsfvslt[KGSF_FFOS].kgsfvptr = &cb;
    vec.kgsfvslt[KGSF_FFOFF].kgsfvnum = kAreaOffset;
    vec.kgsfvslt[KGSF_SOSVC].kgsfvnum = 0;
    memset(process_record, 0, sizeof process_record);
    ctx->kgsupg[0] = process_record;
    ctx->kgsmpg = heap({64, 512}, KGH_FREEABLE, 8192, nullptr, "process heap");
    shared->kgsmsg = heap({64, 512}, KGH_FREEABLE, 8192, nullptr, "shared heap");
    kghlru(ctx, shared->kgsmsg, &shared_lru);  // the pool's recreatable chunk needs one
    shared->kgffif = kIdentifyEvent;
    shared->kgffof = kOpenEvent;
    ASSERT_EQ(protect(ctx, [&] {
                kgffsgi(ctx);
                kgffpini(ctx);
                kgffpgi(ctx, 0, 0, 64, nullptr, nullptr, nullptr, nullptr, 0);
                kgffpg2(ctx);
              }),
              0);
  }
  void TearDown() override {
    waits = nullptr;
    filetest::current_host = nullptr;
    HeapTest::TearDown();
  }

  // A file table of the given slots, a private context on it and a handle
  // whose own table is a second table (or the file table itself).
  void connect(bool same_table = false, uint32_t slots = 4) {
    ASSERT_EQ(protect(ctx, [&] {
                kgkcre(ctx, &table, 17, slots, 0, nullptr, nullptr);
                if (same_table) {
                  own = table;
                } else {
                  kgkcre(ctx, &own, 17, slots, 0, nullptr, nullptr);
                }
                kgffcre(ctx, &cx, table, 0, nullptr, nullptr);
                hd = kgffcon(ctx, cx, own);
              }),
              0);
  }

  // Runs block and returns the internal error code it raised, or 0; the
  // error's next number item stays in item2.
  template <typename Block>
  int32_t raised(Block&& block) {
    item2 = 0;
    if (protect(ctx, block) == 0) return 0;
    const int32_t c = code();
    // The second item (the first after the code), when it is a number.
    int kind = -1;
    uintptr_t value = 0;
    const uint8_t* text = nullptr;
    if (kgegep(ctx, 1, 2, &kind, &value, &text) == 1 && kind == KGE_ARG_NUMBER) item2 = value;
    kgeres(ctx);
    return c;
  }

  // Submits op synchronously with the words given; returns the internal
  // error it raised, or 0.
  int32_t submit(uint32_t op, std::initializer_list<uintptr_t> words, uint32_t mode = KGFF_MODE_SYNC,
                 kgffcbk callback = nullptr, void* arg = nullptr) {
    prm = {};
    res = {};
    int i = 0;
    for (uintptr_t w : words) prm.kgffprmw[i++] = w;
    return raised([&] { kgffsubmit(ctx, hd, op, &prm, &res, mode, callback, arg); });
  }

  static uintptr_t w(const void* p) { return reinterpret_cast<uintptr_t>(p); }

  // Registers the file at path (block size bs) under a generated key of
  // class type, or the explicit key (type, number); returns the key.
  uint32_t register_file(const std::string& path, uint32_t bs, uint32_t type, uint32_t mode = 0,
                         uintptr_t number = 0) {
    EXPECT_EQ(submit(KGFF_OP_IDENTIFY, {w(&err), w(path.c_str()), path.size(), bs, mode, type, number}), 0);
    EXPECT_EQ(err.slercoer, 0) << path;
    EXPECT_EQ(res.kgffresw[0], 0u) << path;
    return static_cast<uint32_t>(res.kgffresw[2]);
  }

  filetest::host os;
  filetest::temp_dir dir;
  skgcb cb{};
  std::vector<Wait> seen_waits;
  kghlu shared_lru{};
  alignas(16) char process_record[256];
  kgkcx* table = nullptr;
  kgkcx* own = nullptr;
  kgffcx* cx = nullptr;
  kgffhd* hd = nullptr;
  kgffprm prm{};
  kgffres res{};
  slerc err{};
  uintptr_t item2 = 0;
};

}  // namespace fftest

#endif  // MORVEX_TESTS_KERNEL_FILEIO_FRAMEWORK_HOST_H
