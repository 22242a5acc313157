// The open files of the process: the limit, eviction of the least recently
// used file of any handle after draining that handle, the order of the
// open-file list, reopening on a new generation and the stale-FIB check.
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/fileio/transfer_host.h"

namespace {

using transfertest::Aligned;
using transfertest::in_child;
using transfertest::kClosed;
using transfertest::kOpened;
using transfertest::kReused;
using transfertest::pattern;

using fftest::kBlock;

class OpenFiles : public transfertest::TransferHost {
 protected:
  // A synchronous transfer of one block at block first; the error number.
  int32_t transfer(kgffhd* h, uint32_t op, uint32_t key, uint32_t first, Aligned& buf) {
    slerc err{};
    queue(h, op, key, first, buf, err, KGFF_MODE_SYNC, nullptr);
    return err.slercoer;
  }

  // A transfer of one block at block first in the mode. A queued transfer
  // reports into err when it completes, after this returns: err outlives it.
  void queue(kgffhd* h, uint32_t op, uint32_t key, uint32_t first, Aligned& buf, slerc& err,
             uint32_t mode = KGFF_MODE_QUEUED, const char* name = "queued") {
    kgffel el = {0, buf.mem, buf.size};
    submit(h, op, {w(&err), key, first, w(&el), 0, 0}, mode, name);
  }

  // The open files, most recently used first, as (handle, key) pairs.
  std::vector<std::pair<kgffhd*, std::string>> open_list() {
    std::vector<std::pair<kgffhd*, std::string>> out;
    for (kgglk* l = pga->kgffpgopen.kgglknxt; l != &pga->kgffpgopen; l = l->kgglknxt) {
      const kgffiov* iov = reinterpret_cast<const kgffiov*>(l);
      const std::string name = iov->kgffiovfib->kgfffibid->skgfrfibname;
      out.emplace_back(iov->kgffiovhd, name.substr(name.rfind('/') + 1));
    }
    return out;
  }
};

class OpenFilesLimitTwo : public OpenFiles {
 protected:
  uint32_t limit() override { return 2; }
};

TEST_F(OpenFilesLimitTwo, AThirdOpenClosesTheLeastRecentlyUsedFileAfterDrainingItsHandle) {
  in_child([&] {
    const uint32_t one = add_file("one", kBlock, 8);
    const uint32_t two = add_file("two", kBlock, 8);
    const uint32_t three = add_file("three", kBlock, 8);
    Aligned a(kBlock), b(kBlock);
    a.fill(pattern(kBlock, 1));
    b.fill(pattern(kBlock, 2));
    EXPECT_EQ(transfer(hd, KGFF_OP_WRITE, one, 1, a), 0);
    EXPECT_EQ(transfer(hd, KGFF_OP_WRITE, two, 1, a), 0);
    // A write of "one" waits in the first handle's queue.
    slerc queued_err{};
    queued_err.slercoer = -1;
    queue(hd, KGFF_OP_WRITE, one, 2, b, queued_err);
    EXPECT_EQ(pga->kgffpgnopen, 2u);
    EXPECT_EQ(open_list(), (std::vector<std::pair<kgffhd*, std::string>>{{hd, "two"}, {hd, "one"}}));
    EXPECT_TRUE(host_seen.completions.empty());

    // The other handle opens a third file: "one" is closed after its
    // handle's queue was drained.
    EXPECT_EQ(transfer(hd2, KGFF_OP_WRITE, three, 1, a), 0);
    EXPECT_EQ(host_seen.completions, std::vector<std::string>{"queued"});
    EXPECT_EQ(queued_err.slercoer, 0) << "the queued write reported into its own record";
    EXPECT_EQ(on_disk(0, kBlock, 2, kBlock), b.bytes());
    EXPECT_EQ(pga->kgffpgnopen, 2u);
    EXPECT_EQ(pga->kgffpglimr, 1u);
    EXPECT_EQ(open_list(), (std::vector<std::pair<kgffhd*, std::string>>{{hd2, "three"}, {hd, "two"}}));
    EXPECT_EQ(host_seen.notified, (std::vector<uintptr_t>{kOpened, kOpened, kClosed, kOpened}));
    EXPECT_EQ(hd->kgffhdliov, nullptr);

    // Using "one" again reuses its record and evicts "two", now the least
    // recently used.
    Aligned back(kBlock);
    EXPECT_EQ(transfer(hd, KGFF_OP_READ, one, 2, back), 0);
    EXPECT_EQ(back.bytes(), b.bytes());
    EXPECT_EQ(open_list(), (std::vector<std::pair<kgffhd*, std::string>>{{hd, "one"}, {hd2, "three"}}));
    EXPECT_EQ(host_seen.notified,
              (std::vector<uintptr_t>{kOpened, kOpened, kClosed, kOpened, kReused, kClosed, kOpened}));
    // Once the limit was met, use moves a file to the head.
    EXPECT_EQ(transfer(hd2, KGFF_OP_READ, three, 1, back), 0);
    EXPECT_EQ(open_list(), (std::vector<std::pair<kgffhd*, std::string>>{{hd2, "three"}, {hd, "one"}}));
  });
}

// Closing a file lets the handle's queued requests finish first: they
// point at the open-file record, which the pool hands to the next file.
TEST_F(OpenFiles, CloseFinishesTheQueuedRequestsFirst) {
  in_child([&] {
    const uint32_t one = add_file("one", kBlock, 8);
    Aligned a(kBlock);
    a.fill(pattern(kBlock, 3));
    // A queued request keeps its error record until it completes.
    slerc queued_err{};
    kgffel el = {0, a.mem, a.size};
    submit(hd, KGFF_OP_WRITE, {w(&queued_err), one, 2, w(&el), 0, 0}, KGFF_MODE_QUEUED, "queued");
    EXPECT_TRUE(host_seen.completions.empty());
    slerc err{};
    submit(hd, KGFF_OP_CLOSE, {w(&err), one, 0, 0, 0, 0});
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_EQ(queued_err.slercoer, 0);
    EXPECT_EQ(host_seen.completions, std::vector<std::string>{"queued"});
    EXPECT_EQ(on_disk(0, kBlock, 2, kBlock), a.bytes());
    EXPECT_EQ(pga->kgffpgnopen, 0u);
  });
}

TEST_F(OpenFilesLimitTwo, WithKeepOrderAFileThatTookAPlaceGoesToTheTail) {
  const uint32_t one = add_file("one", kBlock, 8);
  const uint32_t two = add_file("two", kBlock, 8);
  const uint32_t three = add_file("three", kBlock, 8);
  const uint32_t four = add_file("four", kBlock, 8);
  submit(hd, KGFF_OP_KEEPORDER, {1});
  Aligned a(kBlock);
  EXPECT_EQ(transfer(hd, KGFF_OP_READ, one, 1, a), 0);
  EXPECT_EQ(transfer(hd, KGFF_OP_READ, two, 1, a), 0);
  EXPECT_EQ(transfer(hd, KGFF_OP_READ, one, 1, a), 0);  // stays where it is
  EXPECT_EQ(open_list(), (std::vector<std::pair<kgffhd*, std::string>>{{hd, "two"}, {hd, "one"}}));
  EXPECT_EQ(transfer(hd, KGFF_OP_READ, three, 1, a), 0);
  EXPECT_EQ(open_list(), (std::vector<std::pair<kgffhd*, std::string>>{{hd, "two"}, {hd, "three"}}));
  EXPECT_EQ(transfer(hd, KGFF_OP_READ, four, 1, a), 0);
  EXPECT_EQ(open_list(), (std::vector<std::pair<kgffhd*, std::string>>{{hd, "two"}, {hd, "four"}}));
}

TEST_F(OpenFiles, RegisteringAKeyAgainOrForcingReadWriteReopensAtNextUse) {
  const uint32_t key = add_file("data", kBlock, 8);
  Aligned a(kBlock);
  a.fill(pattern(kBlock, 5));
  EXPECT_EQ(transfer(hd, KGFF_OP_WRITE, key, 1, a), 0);
  EXPECT_EQ(transfer(hd2, KGFF_OP_WRITE, key, 2, a), 0);
  EXPECT_EQ(opens(), 2);
  EXPECT_EQ(transfer(hd, KGFF_OP_WRITE, key, 1, a), 0);
  EXPECT_EQ(opens(), 2);

  // The same explicit key registered again: the file is identified again.
  slerc err{};
  const std::string& path = paths[0];
  submit(hd, KGFF_OP_IDENTIFY,
         {w(&err), w(path.c_str()), path.size(), kBlock, SKGFR_MODE_RDWR | KGFF_MODE_EXPLICIT,
          key >> 24, key & 0xffffffu});
  ASSERT_EQ(err.slercoer, 0);
  EXPECT_EQ(transfer(hd, KGFF_OP_WRITE, key, 1, a), 0);
  EXPECT_EQ(opens(), 3);
  EXPECT_EQ(transfer(hd2, KGFF_OP_READ, key, 1, a), 0);
  EXPECT_EQ(opens(), 4);
  EXPECT_EQ(pga->kgffpgnopen, 2u);

  // Forcing read-write reopens every file of the process.
  submit(hd, KGFF_OP_FORCERW, {1});
  EXPECT_EQ(transfer(hd, KGFF_OP_READ, key, 1, a), 0);
  EXPECT_EQ(transfer(hd2, KGFF_OP_READ, key, 1, a), 0);
  EXPECT_EQ(opens(), 6);
  EXPECT_EQ(transfer(hd2, KGFF_OP_READ, key, 1, a), 0);
  EXPECT_EQ(opens(), 6);
  EXPECT_EQ(a.bytes(), pattern(kBlock, 5));
}

TEST_F(OpenFiles, AFailedReadWriteOpenIsTriedOnceMoreReadOnly) {
  const uint32_t key = add_file("ro", kBlock, 8);
  slerc err{};
  submit(hd, KGFF_OP_INJECT, {w(&err), key, 1});  // the read-write open fails
  Aligned a(kBlock);
  EXPECT_EQ(transfer(hd, KGFF_OP_READ, key, 1, a), 0);
  EXPECT_EQ(opens(), 2);
  EXPECT_EQ(transfer(hd, KGFF_OP_WRITE, key, 1, a), SKGFR_ERR_SHORT);  // read-only
  // Both opens failing: no file, the second one's error.
  const uint32_t other = add_file("none", kBlock, 8);
  submit(hd, KGFF_OP_INJECT, {w(&err), other, 2});
  EXPECT_EQ(transfer(hd, KGFF_OP_READ, other, 1, a), SKGFR_ERR_INJECTED);
  EXPECT_EQ(pga->kgffpgnopen, 1u);
}

TEST_F(OpenFiles, AnOpenFileWhoseFibWasReleasedIsRefused) {
  const uint32_t key = add_file("gone", kBlock, 8);
  Aligned a(kBlock);
  EXPECT_EQ(transfer(hd2, KGFF_OP_READ, key, 1, a), 0);
  slerc err{};
  submit(hd, KGFF_OP_RELEASE, {w(&err), key});
  ASSERT_EQ(err.slercoer, 0);
  kgffel el = {0, a.mem, a.size};
  kgffprm p{};
  p.kgffprmw[0] = w(&err);
  p.kgffprmw[1] = key;
  p.kgffprmw[2] = 1;
  p.kgffprmw[3] = w(&el);
  kgffres r{};
  EXPECT_EQ(raised([&] { kgffsubmit(ctx, hd2, KGFF_OP_READ, &p, &r, KGFF_MODE_SYNC, nullptr, nullptr); }),
            KGFF_E_STALE);
}

TEST_F(OpenFiles, WithoutTheOpenFlagNothingIsOpened) {
  const uint32_t key = add_file("idle", kBlock, 8);
  slerc err{};
  kgffiov* iov = reinterpret_cast<kgffiov*>(1);
  ASSERT_EQ(raised([&] { iov = kgffgiov(ctx, hd2, key, 0, &err); }), 0);
  EXPECT_EQ(iov, nullptr);
  EXPECT_EQ(pga->kgffpgnopen, 0u);
  ASSERT_EQ(raised([&] { iov = kgffgiov(ctx, hd2, key, 1, &err); }), 0);
  ASSERT_NE(iov, nullptr);
  EXPECT_EQ(iov->kgffiovhd, hd2);
  kgffiov* again = nullptr;
  ASSERT_EQ(raised([&] { again = kgffgiov(ctx, hd2, key, 0, &err); }), 0);
  EXPECT_EQ(again, iov);
  // A key nobody registered.
  EXPECT_EQ(raised([&] { kgffgiov(ctx, hd2, 0x01000777u, 1, &err); }), KGFF_E_NO_FIB);
}

}  // namespace
