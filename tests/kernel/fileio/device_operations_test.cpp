// The framework's operations on backup devices and pieces. Pieces go
// through the process-wide tape interface, so those tests run in a child.
#include <stdlib.h>

#include "core/child_check.h"
#include "kernel/fileio/file_framework_internal.h"
#include "kernel/fileio/framework_host.h"

namespace {

using fftest::FrameworkHost;

// Drives the framework's device and backup piece requests and checks where each outcome is
// reported. submit returns the codes the framework raises, err receives failures found by the
// layer, and res.kgffresw holds the answers. A device must be allocated first; its key then names
// it in later requests until it is released. A created or retrieved piece occupies its device
// until KGFF_OP_PCLOSE, so the order of the piece requests matters.
class DeviceOperations : public FrameworkHost {
 protected:
  void SetUp() override {
    FrameworkHost::SetUp();
    connect();
  }
  // Allocates an SBT_TAPE device; returns its key.
  uint32_t allocate(uint32_t options = 0, uintptr_t key = 0, const char* params = "BLKSIZE=16384") {
    // The type goes in through a writable buffer because the request also reports the settled type
    // there. Copying it anew keeps one allocation's answer from becoming the next one's input.
    strcpy(type, SKGFQ_TYPE_SBT);
    EXPECT_EQ(submit(KGFF_OP_DEVALLOC, {w(&err), 0, w(type), w(params), options, key}), 0);
    EXPECT_EQ(res.kgffresw[0], static_cast<uintptr_t>(SKGFQ_OK));
    // Word 0 is the status and word 1 the key. The checks above do not stop the test, so after a
    // failed allocation this value means nothing.
    return static_cast<uint32_t>(res.kgffresw[1]);
  }
  // A member rather than a local, so tests can read the settled type after allocate() has
  // returned.
  char type[SKGFQ_TYPE_SIZE] = {};
};

TEST_F(DeviceOperations, AllocationRegistersTheDeviceUnderAKey) {
  const uint32_t first = allocate();
  EXPECT_EQ(first, 0x09000001u);
  EXPECT_STREQ(type, SKGFQ_TYPE_SBT);  // the type the layer settled on
  EXPECT_EQ(res.kgffresw[2], 0u);
  // The block size from allocate()'s default parameters, "BLKSIZE=16384".
  EXPECT_EQ(res.kgffresw[3], 16384u);
  EXPECT_EQ(res.kgffresw[4], 0u);
  kgffdev* dev = nullptr;
  ASSERT_EQ(raised([&] { dev = kgffgdev(ctx, hd, first); }), 0);
  EXPECT_EQ(dev->kgffdevos->skgfqdevpart.skgfqdevchk, SKGFQ_DEV_CHECK);
  // A key chosen by the caller does not advance the generated sequence: the next plain allocation
  // still gets 0x09000002.
  EXPECT_EQ(allocate(KGFF_DEV_EXPLICIT, 0x0a000005), 0x0a000005u);
  EXPECT_EQ(allocate(), 0x09000002u);

  ASSERT_EQ(submit(KGFF_OP_DEVCMD, {w(&err), first, w("rewind")}), 0);
  EXPECT_EQ(err.slercoer, 0);
  ASSERT_EQ(submit(KGFF_OP_DEVCAP, {1, first}), 0);
  EXPECT_EQ(res.kgffresw[0], 0u);
  ASSERT_EQ(submit(KGFF_OP_DEVCAP, {2, 0}), 0);
  EXPECT_EQ(res.kgffresw[0], 0u);

  ASSERT_EQ(submit(KGFF_OP_DEVRELEASE, {w(&err), first, 0}), 0);
  EXPECT_EQ(err.slercoer, 0);
  // Release keeps the record's memory and puts it on the handle's free list, so the old pointer
  // can still be read here. The key, however, no longer resolves, as the two refused requests
  // below show.
  EXPECT_EQ(dev->kgffdevos->skgfqdevpart.skgfqdevchk, 0u);
  EXPECT_EQ(hd->kgffhdfre[KGFF_T_DEV].kgglknxt, &dev->kgffdevlnk);
  EXPECT_EQ(submit(KGFF_OP_DEVCMD, {w(&err), first, w("rewind")}), KGFF_E_NO_DEV);
  EXPECT_EQ(submit(KGFF_OP_DEVRELEASE, {w(&err), first, 0}), KGFF_E_NO_DEV);
}

TEST_F(DeviceOperations, FailedAllocationKeepsNothing) {
  struct {
    const char* what;
    const char* name;
    const char* type;
    const char* params;
    int32_t error;
  } cases[] = {
      {"bad block size", nullptr, SKGFQ_TYPE_SBT, "BLKSIZE=1000", SKGFQ_ERR_DEV_BLKSIZE},
      {"no type", nullptr, nullptr, nullptr, SKGFQ_ERR_TYPE},
      {"unknown type", nullptr, "NO_SUCH_TYPE", nullptr, SKGFQ_ERR_TYPE},
      {"type too long for the record", nullptr, "SBT_TAPE_SBT_TAPE_SBT_TAPE", nullptr, SKGFQ_ERR_TYPE},
  };
  for (const auto& c : cases) {
    // A refusal by the layer is not raised: submit still returns 0, and the failure shows in word
    // 0 and in err.
    ASSERT_EQ(submit(KGFF_OP_DEVALLOC, {w(&err), w(c.name), w(c.type), w(c.params), 0, 0}), 0) << c.what;
    EXPECT_EQ(res.kgffresw[0], static_cast<uintptr_t>(SKGFQ_FAIL)) << c.what;
    EXPECT_EQ(err.slercoer, c.error) << c.what;
    // The record taken for the attempt must be back on the free list, or each failed allocation
    // would lose one.
    EXPECT_FALSE(kgfflempty(&hd->kgffhdfre[KGFF_T_DEV])) << c.what;
  }
  // SKGFQ_NAME_SIZE characters fill the name field completely and leave no place for the
  // terminator.
  const std::string long_name(SKGFQ_NAME_SIZE, 'n');
  ASSERT_EQ(submit(KGFF_OP_DEVALLOC, {w(&err), w(long_name.c_str()), 0, 0, 0, 0}), 0);
  EXPECT_EQ(err.slercoer, SKGFQ_ERR_DEV_NAME);
  // Nothing was registered: the first generated key is still free.
  EXPECT_EQ(allocate(), 0x09000001u);
  // A chosen key that is taken: the new device is released and given back.
  EXPECT_EQ(allocate(KGFF_DEV_EXPLICIT, 0x0a000001), 0x0a000001u);
  // A duplicate key, unlike the layer's refusals above, is raised. It comes to light only after
  // the layer has allocated the device, which therefore has to be undone.
  EXPECT_EQ(submit(KGFF_OP_DEVALLOC, {w(&err), 0, w(type), 0, KGFF_DEV_EXPLICIT, 0x0a000001}), KGK_E_DUPLICATE);
  // Takes the record at the tail of the free list. The cast from link to record holds only while
  // the link is the record's first member.
  kgffdev* back = reinterpret_cast<kgffdev*>(hd->kgffhdfre[KGFF_T_DEV].kgglkprv);
  EXPECT_EQ(back->kgffdevos->skgfqdevpart.skgfqdevchk, 0u);
}

TEST_F(DeviceOperations, QuestionsAboutDevicesAndTypes) {
  char t[SKGFQ_TYPE_SIZE] = SKGFQ_TYPE_SBT;
  ASSERT_EQ(submit(KGFF_OP_DEVINFO, {w(&err), 0, w(t), w("BLKSIZE=32768")}), 0);
  EXPECT_EQ(err.slercoer, 0);
  EXPECT_STREQ(t, SKGFQ_TYPE_SBT);
  // Taken from the parameters of this request; no device has been allocated in this test.
  EXPECT_EQ(res.kgffresw[1], 32768u);
  ASSERT_EQ(submit(KGFF_OP_DEVINFO, {w(&err), 0, w("DISK"), 0}), 0);
  EXPECT_EQ(err.slercoer, SKGFQ_ERR_TYPE);
  char name[SKGFQ_NAME_SIZE] = "x";
  char format[SKGFQ_NAME_SIZE] = "x";
  ASSERT_EQ(submit(KGFF_OP_DEVPARAMS, {0x6, w(name), w(format)}), 0);
  EXPECT_STREQ(name, "BLKSIZE");
  EXPECT_STREQ(format, "BLKSIZE=%d");
  struct {
    uintptr_t kind;
    const char* type;
  } kinds[] = {{1, SKGFQ_TYPE_SBT}, {0, ""}, {4, ""}};
  for (const auto& k : kinds) {
    // Reset on each round, so that an empty answer proves the request wrote one and is not left
    // over from the round before.
    strcpy(t, "x");
    ASSERT_EQ(submit(KGFF_OP_DEVTYPE, {k.kind, w(name), w(t)}), 0);
    EXPECT_STREQ(t, k.type) << k.kind;
  }
}

TEST_F(DeviceOperations, PiecesAreCreatedClosedRetrievedAndDeleted) {
  expect_in_child([&] {
    filetest::temp_dir backups;
    // Set inside the child, so the variable does not reach the other tests.
    setenv("BACKUP_DIR", backups.path().c_str(), 1);
    const uint32_t dev = allocate();
    CHILD_CHECK(submit(KGFF_OP_PCREATE, {w(&err), dev, w("piece1"), 16384, 0, 0}) == 0);
    CHILD_CHECK(err.slercoer == 0);
    kgffdev* d = kgffgdev(ctx, hd, dev);
    // Direction 1 marks a piece being written, 0 one being read. The pointer d serves the whole
    // test because the device is never released.
    CHILD_CHECK(d->kgffdevfil != nullptr && d->kgffdevfil->kgfffildir == 1);
    // One piece at a time.
    CHILD_CHECK(submit(KGFF_OP_PCREATE, {w(&err), dev, w("piece2"), 16384, 0, 0}) == KGFF_E_PC_BUSY);
    CHILD_CHECK(submit(KGFF_OP_PRETRIEVE, {w(&err), dev, 16384, w("piece1"), 0, 0}) == KGFF_E_PR_BUSY);
    CHILD_CHECK(submit(KGFF_OP_PDELETE, {w(&err), dev, w("piece1"), 0}) == KGFF_E_PD_BUSY);

    char piece[SKGFQ_NAME_SIZE] = "x";
    char devno[SKGFQ_DEVNO_SIZE] = "x";
    char versions[SKGFQ_VERSIONS_SIZE] = "x";
    // The three buffers start as "x", so each check below shows that closing a written piece
    // filled it in.
    CHILD_CHECK(submit(KGFF_OP_PCLOSE, {w(&err), dev, 0, w(piece), w(devno), w(versions), 0}) == 0);
    CHILD_CHECK(err.slercoer == 0);
    CHILD_CHECK(strcmp(piece, "piece1") == 0);
    CHILD_CHECK(devno[0] != 'x' && devno[0] != '\0');
    CHILD_CHECK(strcmp(versions, "API Version 1.1,MMS Version 8.0.5.0") == 0);
    CHILD_CHECK(d->kgffdevfil == nullptr);
    CHILD_CHECK(filetest::fs::exists(backups / "piece1"));
    // The close above detached the piece, so a second one finds nothing to close and is raised as
    // an error.
    CHILD_CHECK(submit(KGFF_OP_PCLOSE, {w(&err), dev, 0, 0, 0, 0, 0}) == KGFF_E_PCLOSE_NONE);

    // Read back: direction 0; closing it reports no piece name or device
    // number, only the versions.
    CHILD_CHECK(submit(KGFF_OP_PRETRIEVE, {w(&err), dev, 16384, w("piece1"), 0, 0}) == 0);
    CHILD_CHECK(err.slercoer == 0 && d->kgffdevfil != nullptr && d->kgffdevfil->kgfffildir == 0);
    strcpy(piece, "untouched");
    strcpy(versions, "x");
    // The piece name buffer is passed but must keep its text, since this piece was read; only the
    // versions are filled.
    CHILD_CHECK(submit(KGFF_OP_PCLOSE, {w(&err), dev, 0, w(piece), 0, w(versions), 0}) == 0);
    CHILD_CHECK(strcmp(piece, "untouched") == 0);
    CHILD_CHECK(strcmp(versions, "API Version 1.1,MMS Version 8.0.5.0") == 0);
    // Option bit 0: nothing is copied out.
    CHILD_CHECK(submit(KGFF_OP_PRETRIEVE, {w(&err), dev, 16384, w("piece1"), 0, 0}) == 0);
    strcpy(versions, "x");
    CHILD_CHECK(submit(KGFF_OP_PCLOSE, {w(&err), dev, 0, 0, 0, w(versions), KGFF_PCLOSE_NOINFO}) == 0);
    CHILD_CHECK(strcmp(versions, "x") == 0);

    CHILD_CHECK(submit(KGFF_OP_PDELETE, {w(&err), dev, w("piece1"), 0}) == 0);
    CHILD_CHECK(err.slercoer == 0);
    // Option 8 on a device not allocated for it is dropped before the
    // layer, which would refuse it.
    CHILD_CHECK(submit(KGFF_OP_PCREATE, {w(&err), dev, w("piece8"), 16384, 0, SKGFQ_OPT_8}) == 0);
    CHILD_CHECK(err.slercoer == 0 && d->kgffdevfil != nullptr);
    CHILD_CHECK(submit(KGFF_OP_PCLOSE, {w(&err), dev, 0, 0, 0, 0, 0}) == 0);
    // Deleting piece8 frees the device for the last case, which needs it without a piece.
    CHILD_CHECK(submit(KGFF_OP_PDELETE, {w(&err), dev, w("piece8"), 0}) == 0);
    CHILD_CHECK(!filetest::fs::exists(backups / "piece1"));
    // A failed retrieve frees its FIL and leaves the device free.
    CHILD_CHECK(submit(KGFF_OP_PRETRIEVE, {w(&err), dev, 16384, w("piece1"), 0, 0}) == 0);
    CHILD_CHECK(err.slercoer != 0 && d->kgffdevfil == nullptr);
  });
}

TEST_F(DeviceOperations, PieceMisuseIsRefusedBeforeTheLayer) {
  const uint32_t nofiles = allocate(KGFF_DEV_NOFILES);
  EXPECT_EQ(submit(KGFF_OP_PCREATE, {w(&err), nofiles, w("p"), 16384, 0, 0}), KGFF_E_PC_NOFILES);
  EXPECT_EQ(submit(KGFF_OP_PRETRIEVE, {w(&err), nofiles, 16384, w("p"), 0, 0}), KGFF_E_PR_NOFILES);
  const uint32_t dev = allocate();
  // A name the layer's record cannot hold.
  const std::string longest(SKGFQ_NAME_SIZE - 1, 'p');
  // One character longer than `longest`, which just fits with its terminator; the pair marks the
  // limit from both sides.
  const std::string too_long(SKGFQ_NAME_SIZE, 'p');
  EXPECT_EQ(submit(KGFF_OP_PCREATE, {w(&err), dev, w(too_long.c_str()), 16384, 0, 0}), KGFF_E_PIECE_NAME);
  EXPECT_EQ(submit(KGFF_OP_PRETRIEVE, {w(&err), dev, 16384, w(too_long.c_str()), 0, 0}), KGFF_E_PIECE_NAME);
  EXPECT_EQ(submit(KGFF_OP_PDELETE, {w(&err), dev, w(too_long.c_str()), 0}), KGFF_E_PIECE_NAME);
  EXPECT_TRUE(kgfflempty(&hd->kgffhdfre[KGFF_T_FIL]));  // refused before a FIL was taken
  // Option 8 on a device allocated for it reaches the layer, which refuses
  // it for a device without the capability.
  const uint32_t asked = allocate(KGFF_DEV_ASYNC);
  // The longest allowed name gets past the framework's length check, so the error that comes back
  // is about the option and not the name.
  ASSERT_EQ(submit(KGFF_OP_PCREATE, {w(&err), asked, w(longest.c_str()), 16384, 0, SKGFQ_OPT_8}), 0);
  EXPECT_EQ(err.slercoer, SKGFQ_ERR_OPTION8);
  kgffdev* d = nullptr;
  ASSERT_EQ(raised([&] { d = kgffgdev(ctx, hd, asked); }), 0);
  // The layer's refusal must leave no piece attached, or the device would count as busy from then
  // on.
  EXPECT_EQ(d->kgffdevfil, nullptr);
  // This key was never handed out, so the lookup raises the error.
  EXPECT_EQ(submit(KGFF_OP_PCREATE, {w(&err), 0x09000077, w("p"), 16384, 0, 0}), KGFF_E_NO_DEV);
}

}  // namespace
