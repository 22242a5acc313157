// Sequential transfers through the framework: a backup piece created on an
// allocated device, written, closed, retrieved and read to its end, in
// every mode. The device layer's interface and BACKUP_DIR are
// process-wide, so each test runs in a child.
#include <stdlib.h>

#include <string>
#include <vector>

#include "kernel/fileio/transfer_host.h"

namespace {

using transfertest::Aligned;
using transfertest::in_child;
using transfertest::pattern;

constexpr uint32_t kPieceBlock = 16384;

class PieceTransfers : public transfertest::TransferHost {
 protected:
  // Allocates an SBT_TAPE device; its key.
  uint32_t allocate() {
    slerc err{};
    char type[SKGFQ_TYPE_SIZE] = SKGFQ_TYPE_SBT;
    kgffres r = submit(hd, KGFF_OP_DEVALLOC, {w(&err), 0, w(type), w("BLKSIZE=16384"), 0, 0});
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_EQ(r.kgffresw[0], 1u);
    EXPECT_EQ(r.kgffresw[3], kPieceBlock);
    return static_cast<uint32_t>(r.kgffresw[1]);
  }

  // A piece transfer of buf; the result words, the error in *err.
  kgffres piece(uint32_t op, uint32_t dev, Aligned& buf, slerc* err, uint32_t mode = KGFF_MODE_SYNC,
                const char* name = nullptr, uint32_t* elapsed = nullptr) {
    kgffel el = {0, buf.mem, buf.size};
    err->slercoer = -1;
    return submit(hd, op, {w(err), dev, w(&el), w(elapsed)}, mode, name);
  }

  void close_piece(uint32_t dev) {
    slerc err{};
    submit(hd, KGFF_OP_PCLOSE, {w(&err), dev, 0, 0, 0, 0, KGFF_PCLOSE_NOINFO});
    EXPECT_EQ(err.slercoer, 0);
  }
};

TEST_F(PieceTransfers, APieceIsWrittenAndReadToItsEnd) {
  in_child([&] {
    filetest::temp_dir backups;
    setenv("BACKUP_DIR", backups.path().c_str(), 1);
    const uint32_t dev = allocate();
    slerc err{};
    submit(hd, KGFF_OP_DEVCMD, {w(&err), dev, w("rewind")});
    EXPECT_EQ(err.slercoer, 0);
    submit(hd, KGFF_OP_PCREATE, {w(&err), dev, w("piece1"), kPieceBlock, 0, 0});
    ASSERT_EQ(err.slercoer, 0);

    const std::vector<uint8_t> data = pattern(5 * kPieceBlock, 7);
    Aligned first(3 * kPieceBlock), second(2 * kPieceBlock);
    first.fill(std::vector<uint8_t>(data.begin(), data.begin() + 3 * kPieceBlock));
    second.fill(std::vector<uint8_t>(data.begin() + 3 * kPieceBlock, data.end()));
    uint32_t elapsed = 0xdead;
    kgffres r = piece(KGFF_OP_PWRITE, dev, first, &err, KGFF_MODE_SYNC, nullptr, &elapsed);
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_EQ(r.kgffresw[0], 0u);
    EXPECT_EQ(r.kgffresw[1], 3u);
    EXPECT_LT(elapsed, 1000u);
    EXPECT_TRUE(host_seen.completions.empty());
    // Queued: the layer finishes it at once and the callback comes.
    r = piece(KGFF_OP_PWRITE, dev, second, &err, KGFF_MODE_QUEUED, "written");
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_EQ(r.kgffresw[1], 2u);
    EXPECT_EQ(host_seen.completions, std::vector<std::string>{"written"});
    EXPECT_TRUE(kgfflempty(&hd->kgffhdqg[KGFF_GROUP_SEQ].kgffqgpend));
    EXPECT_TRUE(kgfflempty(&hd->kgffhdqg[KGFF_GROUP_SEQ].kgffqgrun));
    close_piece(dev);
    EXPECT_EQ(filetest::read_bytes(backups.path() / "piece1"), data);

    submit(hd, KGFF_OP_PRETRIEVE, {w(&err), dev, kPieceBlock, w("piece1"), 0, 0});
    ASSERT_EQ(err.slercoer, 0);
    Aligned in(4 * kPieceBlock), rest(4 * kPieceBlock);
    r = piece(KGFF_OP_PREAD, dev, in, &err);
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_EQ(r.kgffresw[0], 0u);
    EXPECT_EQ(r.kgffresw[1], 4u);
    r = piece(KGFF_OP_PREAD, dev, rest, &err, KGFF_MODE_ASYNC, "end");
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_EQ(r.kgffresw[0], 1u);
    EXPECT_EQ(r.kgffresw[1], 1u);
    std::vector<uint8_t> got = in.bytes();
    const std::vector<uint8_t> tail = rest.bytes();
    got.insert(got.end(), tail.begin(), tail.begin() + kPieceBlock);
    EXPECT_EQ(got, data);
    kgffdev* d = nullptr;
    ASSERT_EQ(raised([&] { d = kgffgdev(ctx, hd, dev); }), 0);
    EXPECT_EQ(d->kgffdevfil->kgfffilend, 1u);

    // After the end: end flag 1 and no blocks, the layer left alone.
    memset(rest.mem, 0x5a, rest.size);
    elapsed = 0xdead;
    r = piece(KGFF_OP_PREAD, dev, rest, &err, KGFF_MODE_QUEUED, "after end", &elapsed);
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_EQ(r.kgffresw[0], 1u);
    EXPECT_EQ(r.kgffresw[1], 0u);
    EXPECT_EQ(elapsed, 0u);
    EXPECT_EQ(rest.bytes(), std::vector<uint8_t>(rest.size, 0x5a));
    EXPECT_EQ(host_seen.completions, (std::vector<std::string>{"written", "end", "after end"}));
    close_piece(dev);

    // No piece open on the device.
    EXPECT_EQ(raised([&] {
                kgffel el = {0, rest.mem, rest.size};
                kgffprm p{};
                p.kgffprmw[0] = w(&err);
                p.kgffprmw[1] = dev;
                p.kgffprmw[2] = w(&el);
                kgffres res{};
                kgffsubmit(ctx, hd, KGFF_OP_PREAD, &p, &res, KGFF_MODE_SYNC, nullptr, nullptr);
              }),
              KGFF_E_Q_NOFILE);
    submit(hd, KGFF_OP_PDELETE, {w(&err), dev, w("piece1"), 0});
    EXPECT_EQ(err.slercoer, 0);
    EXPECT_FALSE(filetest::fs::exists(backups.path() / "piece1"));
    submit(hd, KGFF_OP_DEVRELEASE, {w(&err), dev, 0});
    EXPECT_EQ(err.slercoer, 0);
  });
}

TEST_F(PieceTransfers, ATransferTheLayerRefusesIsRaised) {
  in_child([&] {
    filetest::temp_dir backups;
    setenv("BACKUP_DIR", backups.path().c_str(), 1);
    const uint32_t dev = allocate();
    slerc err{};
    submit(hd, KGFF_OP_PCREATE, {w(&err), dev, w("piece2"), kPieceBlock, 0, 0});
    ASSERT_EQ(err.slercoer, 0);
    // The layer refuses to read a piece opened for writing: its error is
    // in the record and on the error stack, the transfer's record back in
    // the pool and no callback comes.
    Aligned buf(kPieceBlock);
    kgffel el = {0, buf.mem, buf.size};
    kgffprm p{};
    p.kgffprmw[0] = w(&err);
    p.kgffprmw[1] = dev;
    p.kgffprmw[2] = w(&el);
    kgffres r{};
    EXPECT_EQ(raised([&] { kgffsubmit(ctx, hd, KGFF_OP_PREAD, &p, &r, KGFF_MODE_QUEUED, transfertest::completed,
                                      const_cast<char*>("refused")); }),
              KGFF_E_QISSUE);
    EXPECT_EQ(err.slercoer, SKGFQ_ERR_READ_WRITER);
    EXPECT_TRUE(host_seen.completions.empty());
    EXPECT_TRUE(kgfflempty(&hd->kgffhdqg[KGFF_GROUP_SEQ].kgffqgpend));
    EXPECT_TRUE(kgfflempty(&hd->kgffhdqg[KGFF_GROUP_SEQ].kgffqgrun));
  });
}

TEST_F(PieceTransfers, AnUnknownDeviceIsRefused) {
  Aligned buf(kPieceBlock);
  kgffel el = {0, buf.mem, buf.size};
  slerc err{};
  kgffprm p{};
  p.kgffprmw[0] = w(&err);
  p.kgffprmw[1] = 0x09000042u;
  p.kgffprmw[2] = w(&el);
  kgffres r{};
  EXPECT_EQ(raised([&] { kgffsubmit(ctx, hd, KGFF_OP_PWRITE, &p, &r, KGFF_MODE_SYNC, nullptr, nullptr); }),
            KGFF_E_NO_DEV);
}

}  // namespace
