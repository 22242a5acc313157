// Block transfers through the framework: single buffers cut into pieces,
// vector transfers as one vector request, coalesced or split, queued
// transfers and their callbacks, and every path's data read back.
#include <string>
#include <vector>

#include "kernel/fileio/transfer_host.h"

namespace {

using transfertest::Aligned;
using transfertest::pattern;

using fftest::kBlock;

class BlockTransfers : public transfertest::TransferHost {
 protected:
  void SetUp() override {
    TransferHost::SetUp();
    key = add_file("data.dbf", kBlock, 1024);  // 2 MiB of data blocks
  }

  // A single-buffer transfer of buf at block first. The request names its
  // error record and element in this frame: one that did not finish within
  // the submit (queued, or handed to the layer) is driven to its end before
  // the frame goes, and `drove` tells the test that it had to be.
  slerc single(uint32_t op, uint32_t first, Aligned& buf, uint32_t mode = KGFF_MODE_SYNC,
               uint32_t* elapsed = nullptr, const char* name = nullptr, kgffhd* h = nullptr) {
    kgffel el = {0, buf.mem, buf.size};
    slerc err{};
    err.slercoer = -1;
    kgffhd* on = h != nullptr ? h : hd;
    submit(on, op, {w(&err), key, first, w(&el), w(elapsed), 0}, mode, name);
    drove = outstanding(on);
    if (drove) { EXPECT_EQ(raised([&] { kgffdrain(ctx, on); }), 0); }
    EXPECT_FALSE(outstanding(on));
    if (mode != KGFF_MODE_SYNC) last_err = err;
    return err;
  }

  // Whether a request of the handle waits in a queue or is under way.
  static bool outstanding(const kgffhd* h) {
    for (uint32_t g = 0; g < KGFF_GROUPS; ++g)
      if (!kgfflempty(&h->kgffhdqg[g].kgffqgpend) || !kgfflempty(&h->kgffhdqg[g].kgffqgrun)) return true;
    return false;
  }

  // Injects n failures of the file's next opens and transfers.
  void inject(uint32_t n) {
    slerc err{};
    submit(hd, KGFF_OP_INJECT, {w(&err), key, n});
    ASSERT_EQ(err.slercoer, 0);
  }

  uint32_t key = 0;
  slerc last_err{};
  bool drove = false;  // the last single() drove its request to its end
};

TEST_F(BlockTransfers, ASynchronousMebibyteGoesInTwoPieces) {
  const uint32_t mib = 1u << 20;
  Aligned out(mib);
  out.fill(pattern(mib, 1));
  uint32_t elapsed = 0xdead;
  // The layer refuses a single transfer above 512 KiB: one that succeeds
  // went in pieces.
  EXPECT_EQ(single(KGFF_OP_WRITE, 1, out, KGFF_MODE_SYNC, &elapsed).slercoer, 0);
  EXPECT_LT(elapsed, 1000u);
  EXPECT_EQ(on_disk(0, kBlock, 1, mib), out.bytes());

  Aligned in(mib);
  EXPECT_EQ(single(KGFF_OP_READ, 1, in).slercoer, 0);
  EXPECT_EQ(in.bytes(), out.bytes());
  // The second piece starts 256 blocks (512 KiB) later.
  Aligned half(mib / 2);
  EXPECT_EQ(single(KGFF_OP_READ, 257, half).slercoer, 0);
  EXPECT_EQ(half.bytes(), std::vector<uint8_t>(out.mem + mib / 2, out.mem + mib));
}

TEST_F(BlockTransfers, PiecesAreWholeBlocksOfAnyBlockSize) {
  // 3 072 bytes do not divide 512 KiB: the pieces are 170 blocks.
  const uint32_t odd = add_file("odd.dbf", 3072, 400);
  const uint32_t bytes = 342 * 3072;
  Aligned out(bytes), in(bytes);
  out.fill(pattern(bytes, 8));
  for (uint32_t op : {KGFF_OP_WRITE, KGFF_OP_READ}) {
    kgffel el = {0, op == KGFF_OP_WRITE ? out.mem : in.mem, bytes};
    slerc err{};
    submit(hd, op, {w(&err), odd, 3, w(&el), 0, 0});
    EXPECT_EQ(err.slercoer, 0) << op;
  }
  EXPECT_EQ(in.bytes(), out.bytes());
  EXPECT_EQ(on_disk(1, 3072, 3, bytes), out.bytes());
}

TEST_F(BlockTransfers, AFailingFirstPieceStopsTheSecond) {
  Aligned in(1u << 20);
  Aligned small(kBlock);
  single(KGFF_OP_READ, 1, small);  // opens the file: injected failures hit transfers only
  inject(2);
  const slerc err = single(KGFF_OP_READ, 1, in);
  EXPECT_EQ(err.slercoer, SKGFR_ERR_INJECTED);
  // One failure is left: the second piece was never issued.
  EXPECT_EQ(single(KGFF_OP_READ, 1, small).slercoer, SKGFR_ERR_INJECTED);
  EXPECT_EQ(single(KGFF_OP_READ, 1, small).slercoer, 0);
}

// Elements of n buffers of the given lengths, each filled from its seed.
struct Elements {
  Elements(const std::vector<uint32_t>& lens, uint32_t seed) {
    for (size_t i = 0; i < lens.size(); ++i) {
      bufs.emplace_back(new Aligned(lens[i]));
      bufs.back()->fill(pattern(lens[i], seed + static_cast<uint32_t>(i)));
      els.push_back(kgffel{0, bufs.back()->mem, lens[i]});
    }
  }
  ~Elements() {
    for (Aligned* a : bufs) delete a;
  }
  std::vector<uint8_t> joined() const {
    std::vector<uint8_t> all;
    for (const Aligned* a : bufs) {
      const std::vector<uint8_t> b = a->bytes();
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
  void clear() {
    for (Aligned* a : bufs) memset(a->mem, 0, a->size);
  }
  std::vector<Aligned*> bufs;
  std::vector<kgffel> els;
};

TEST_F(BlockTransfers, ManyElementsAreCoalescedAndSixteenGoAsOneVector) {
  // 17 elements, 64 KiB together: the layer takes vectors (it answers 1)
  // but not of 17, so they go through the handle's coalescing buffer.
  std::vector<uint32_t> lens(17, 2 * kBlock);
  lens[0] = kBlock;
  lens[1] = kBlock;
  Elements out(lens, 3);
  ASSERT_EQ(out.joined().size(), 65536u);
  slerc err{};
  submit(hd, KGFF_OP_VWRITE, {w(&err), key, 1, w(out.els.data()), 17, 0, 0});
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_NE(hd->kgffhdvbuf, nullptr);
  EXPECT_EQ(hd->kgffhdvsz, 65536u);
  EXPECT_EQ(on_disk(0, kBlock, 1, 65536), out.joined());

  // 16 elements go as one vector request: with one injected failure the
  // whole request fails and nothing of it reaches the file.
  Elements sixteen(std::vector<uint32_t>(16, kBlock), 40);
  inject(1);
  void* const vbuf = hd->kgffhdvbuf;
  submit(hd, KGFF_OP_VWRITE, {w(&err), key, 1, w(sixteen.els.data()), 16, 0, 0});
  EXPECT_EQ(err.slercoer, SKGFR_ERR_INJECTED);
  EXPECT_EQ(on_disk(0, kBlock, 1, 65536), out.joined());
  submit(hd, KGFF_OP_VWRITE, {w(&err), key, 1, w(sixteen.els.data()), 16, 0, 0});
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_EQ(on_disk(0, kBlock, 1, 16 * kBlock), sixteen.joined());
  EXPECT_EQ(hd->kgffhdvbuf, vbuf);  // the coalescing buffer was not used

  // Read back the same ways.
  Elements in(lens, 0);
  in.clear();
  submit(hd, KGFF_OP_VREAD, {w(&err), key, 1, w(in.els.data()), 17, 0, 0});
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_EQ(in.joined(), on_disk(0, kBlock, 1, 65536));
}

TEST_F(BlockTransfers, AnElementCountOutsideOneTo128IsRefused) {
  Elements many(std::vector<uint32_t>(129, kBlock), 1);
  for (uint32_t count : {129u, 0u}) {
    slerc err{};
    kgffprm p{};
    p.kgffprmw[0] = w(&err);
    p.kgffprmw[1] = key;
    p.kgffprmw[2] = 1;
    p.kgffprmw[3] = w(many.els.data());
    p.kgffprmw[4] = count;
    kgffres r{};
    EXPECT_EQ(raised([&] { kgffsubmit(ctx, hd, KGFF_OP_VWRITE, &p, &r, KGFF_MODE_SYNC, nullptr, nullptr); }),
              KGFF_E_VEC_COUNT)
        << count;
  }
  // 128 are taken (split by the caller's choice).
  Elements most(std::vector<uint32_t>(128, kBlock), 2);
  slerc err{};
  submit(hd, KGFF_OP_VWRITE, {w(&err), key, 1, w(most.els.data()), 128, 0, KGFF_VEC_SPLIT});
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_EQ(on_disk(0, kBlock, 1, 128 * kBlock), most.joined());
}

TEST_F(BlockTransfers, AQueuedSplitWriteCallsBackOnceAfterItsLastElement) {
  Elements out({kBlock, 2 * kBlock, kBlock}, 9);
  slerc err{};
  err.slercoer = -1;
  uint32_t elapsed = 0xdead;
  submit(hd, KGFF_OP_VWRITE, {w(&err), key, 5, w(out.els.data()), 3, w(&elapsed), KGFF_VEC_SPLIT},
         KGFF_MODE_QUEUED, "split");
  EXPECT_TRUE(host_seen.completions.empty());
  EXPECT_EQ(err.slercoer, 0);   // cleared at submission
  EXPECT_EQ(elapsed, 0u);
  EXPECT_FALSE(kgfflempty(&hd->kgffhdqg[1].kgffqgpend));
  ASSERT_EQ(raised([&] { kgffgo(ctx, hd); }), 0);
  EXPECT_EQ(host_seen.completions, std::vector<std::string>{"split"});
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_LT(elapsed, 1000u);
  EXPECT_EQ(on_disk(0, kBlock, 5, 4 * kBlock), out.joined());
  EXPECT_TRUE(kgfflempty(&hd->kgffhdqg[1].kgffqgpend));

  // A failing element is reported, once, and the others are written.
  Elements again({kBlock, kBlock, kBlock}, 20);
  inject(1);
  submit(hd, KGFF_OP_VWRITE, {w(&err), key, 5, w(again.els.data()), 3, 0, KGFF_VEC_SPLIT},
         KGFF_MODE_QUEUED, "split2");
  ASSERT_EQ(raised([&] { kgffgo(ctx, hd); }), 0);
  EXPECT_EQ(host_seen.completions, (std::vector<std::string>{"split", "split2"}));
  EXPECT_EQ(err.slercoer, SKGFR_ERR_INJECTED);
  const std::vector<uint8_t> all = again.joined();
  EXPECT_EQ(on_disk(0, kBlock, 6, 2 * kBlock), std::vector<uint8_t>(all.begin() + kBlock, all.end()));
}

TEST_F(BlockTransfers, ASynchronousSplitReportsTheFirstFailingElement) {
  Elements out({kBlock, kBlock, kBlock}, 4);
  Aligned one(kBlock);
  single(KGFF_OP_READ, 1, one);  // opens the file: the failure hits a transfer
  inject(1);
  slerc err{};
  uint32_t elapsed = 0xdead;
  submit(hd, KGFF_OP_VWRITE, {w(&err), key, 1, w(out.els.data()), 3, w(&elapsed), KGFF_VEC_SPLIT});
  EXPECT_EQ(err.slercoer, SKGFR_ERR_INJECTED);
  EXPECT_LT(elapsed, 1000u);
  const std::vector<uint8_t> all = out.joined();
  EXPECT_EQ(on_disk(0, kBlock, 2, 2 * kBlock), std::vector<uint8_t>(all.begin() + kBlock, all.end()));
}

// Every way of writing and reading: what a path writes is in the file and
// reads back equal the same way.
TEST_F(BlockTransfers, DataWrittenByEveryPathReadsBackEqual) {
  struct Path {
    const char* name;
    bool vector;
    uint32_t options;  // vector options
    uint32_t mode;
  };
  const Path ways[] = {
      {"single sync", false, 0, KGFF_MODE_SYNC},
      {"single queued", false, 0, KGFF_MODE_QUEUED},
      {"single async", false, 0, KGFF_MODE_ASYNC},
      {"vector sync", true, 0, KGFF_MODE_SYNC},
      {"vector queued", true, 0, KGFF_MODE_QUEUED},
      {"coalesced sync", true, KGFF_VEC_COALESCE, KGFF_MODE_SYNC},
      {"coalesced async", true, KGFF_VEC_COALESCE, KGFF_MODE_ASYNC},
      {"split sync", true, KGFF_VEC_SPLIT, KGFF_MODE_SYNC},
      {"split queued", true, KGFF_VEC_SPLIT, KGFF_MODE_QUEUED},
  };
  const std::vector<uint32_t> lens = {kBlock, 3 * kBlock, 2 * kBlock, kBlock};  // 7 blocks
  uint32_t first = 1;
  uint32_t seed = 100;
  for (const Path& p : ways) {
    SCOPED_TRACE(p.name);
    auto run = [&](uint32_t op_single, uint32_t op_vector, Elements& els, Aligned& one) {
      slerc err{};
      err.slercoer = -1;
      host_seen.completions.clear();
      if (!p.vector) {
        kgffel el = {0, one.mem, one.size};
        submit(hd, op_single, {w(&err), key, first, w(&el), 0, 0}, p.mode, "done");
      } else {
        submit(hd, op_vector, {w(&err), key, first, w(els.els.data()), els.els.size(), 0, p.options}, p.mode,
               "done");
      }
      if (p.mode != KGFF_MODE_SYNC) {
        EXPECT_TRUE(host_seen.completions.empty());
        EXPECT_EQ(raised([&] { kgffgo(ctx, hd); }), 0);
        EXPECT_EQ(host_seen.completions, std::vector<std::string>{"done"});
      }
      EXPECT_EQ(err.slercoer, 0);
    };
    Elements out(lens, seed++);
    Aligned whole(7 * kBlock);
    whole.fill(out.joined());
    run(KGFF_OP_WRITE, KGFF_OP_VWRITE, out, whole);
    EXPECT_EQ(on_disk(0, kBlock, first, 7 * kBlock), out.joined());
    Elements in(lens, 0);
    in.clear();
    Aligned back(7 * kBlock);
    run(KGFF_OP_READ, KGFF_OP_VREAD, in, back);
    EXPECT_EQ(p.vector ? in.joined() : back.bytes(), out.joined());
    first += 7;
  }
}

TEST_F(BlockTransfers, QueuedCoalescedTransfersDoNotShareTheBuffer) {
  // Two queued coalesced writes wait together; each keeps its own data.
  Elements one({kBlock, kBlock}, 50), two({kBlock, kBlock}, 60);
  slerc e1{}, e2{};
  submit(hd, KGFF_OP_VWRITE, {w(&e1), key, 1, w(one.els.data()), 2, 0, KGFF_VEC_COALESCE},
         KGFF_MODE_QUEUED, "one");
  submit(hd, KGFF_OP_VWRITE, {w(&e2), key, 3, w(two.els.data()), 2, 0, KGFF_VEC_COALESCE},
         KGFF_MODE_QUEUED, "two");
  ASSERT_EQ(raised([&] { kgffgo(ctx, hd); }), 0);
  EXPECT_EQ(host_seen.completions, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(e1.slercoer, 0);
  EXPECT_EQ(e2.slercoer, 0);
  EXPECT_EQ(on_disk(0, kBlock, 1, 2 * kBlock), one.joined());
  EXPECT_EQ(on_disk(0, kBlock, 3, 2 * kBlock), two.joined());
}

TEST_F(BlockTransfers, AFileThatCannotBeOpenedCallsBackAtOnce) {
  Aligned buf(kBlock);
  // Both the read-write open and the read-only one fail.
  inject(2);
  const slerc got = single(KGFF_OP_WRITE, 1, buf, KGFF_MODE_QUEUED, nullptr, "failed");
  EXPECT_FALSE(drove);  // it finished within the submit
  EXPECT_EQ(got.slercoer, SKGFR_ERR_INJECTED);
  EXPECT_EQ(host_seen.completions, std::vector<std::string>{"failed"});
  EXPECT_TRUE(kgfflempty(&hd->kgffhdqg[1].kgffqgpend));
}

// A queued or asynchronous single transfer that the submit leaves waiting
// finishes before the helper's frame, which its error record and element
// lie in, goes: its answer and its data are there when the helper returns.
TEST_F(BlockTransfers, TheHelpersWaitingTransfersFinishBeforeItReturns) {
  const struct {
    const char* label;
    uint32_t mode;
  } cases[] = {{"queued", KGFF_MODE_QUEUED}, {"asynchronous", KGFF_MODE_ASYNC}};
  uint32_t first = 1;
  uint32_t seed = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    host_seen.completions.clear();
    Aligned out(2 * kBlock), in(2 * kBlock);
    out.fill(pattern(out.size, seed++));
    EXPECT_EQ(single(KGFF_OP_WRITE, first, out, c.mode, nullptr, "write").slercoer, 0);
    EXPECT_TRUE(drove);
    EXPECT_EQ(on_disk(0, kBlock, first, out.size), out.bytes());
    EXPECT_EQ(single(KGFF_OP_READ, first, in, c.mode, nullptr, "read").slercoer, 0);
    EXPECT_TRUE(drove);
    EXPECT_EQ(in.bytes(), out.bytes());
    EXPECT_EQ(host_seen.completions, (std::vector<std::string>{"write", "read"}));
    first += 2;
  }
}

TEST_F(BlockTransfers, DrivingABadHandleIsRefused) {
  kgffhd bad{};
  EXPECT_EQ(raised([&] { kgffgo(ctx, &bad); }), KGFF_E_GO);
  EXPECT_EQ(raised([&] { kgffchk(ctx, &bad); }), KGFF_E_CHK);
  EXPECT_EQ(raised([&] { kgffwat(ctx, &bad, 1); }), KGFF_E_WAT);
  EXPECT_EQ(raised([&] { kgffdrain(ctx, &bad); }), KGFF_E_GO);
  EXPECT_EQ(raised([&] { kgffgo(ctx, nullptr); }), KGFF_E_GO);
}

}  // namespace
