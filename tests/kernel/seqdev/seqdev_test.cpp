// The sequential device layer: device identification from type, name and
// parameter text, allocation, pieces created, written, read, closed and
// deleted through the tape interface, the trace hint and the signal
// services. The interface and the environment are process-wide, so tests
// that reach them run in a child.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/child_check.h"
#include "kernel/file_layers_support.h"
#include "kernel/kernel_fixture.h"
#include "kernel/seqdev/seqdev.h"

namespace {

using filetest::temp_dir;

// The block size rows further down accept 16384, 32768 and 49152 and refuse 0, 1000 and 20000, so
// a size has to be a non-zero multiple of this unit.
constexpr uint32_t kBlock = 16384;

// A layer context over a recording host, with an allocated SBT_TAPE device
// when asked.
struct Layer {
  filetest::host host;
  skgfqctx ctx;
  skgfqdev dev;
  slerc err;
  kgsmp* gctx = reinterpret_cast<kgsmp*>(&host);  // any token: the layer only passes it on

  // The current host has to be in place before the layer can call back. Since the destructor
  // clears that one process-wide pointer, two of these objects must not overlap: the second would
  // take over the first one's callbacks.
  Layer() {
    filetest::current_host = &host;
    const skgcb cb = filetest::host_callbacks();
    skgfqpini(&err, &ctx, &cb, gctx);
    memset(&dev, 0, sizeof dev);
  }
  ~Layer() { filetest::current_host = nullptr; }

  // Clearing the record first drops the check value, the options and the environment text of an
  // earlier allocation, so one Layer can serve several cases. Type and name are copied unbounded
  // and must fit their fields.
  void set_device(const char* type, const char* name) {
    memset(&dev, 0, sizeof dev);
    strcpy(dev.skgfqdevtype, type);
    strcpy(dev.skgfqdevname, name);
  }
  // Returns the answer of skgfalo; the error itself is left in err. The record is rebuilt on each
  // call without a release, so what an earlier allocation left in it is lost.
  int32_t allocate(const char* params, uint32_t options = 0) {
    set_device(SKGFQ_TYPE_SBT, "");
    return skgfalo(&err, &ctx, &dev, params, options);
  }
};

// A file record for a piece of that name.
skgfqfil piece(const std::string& name, uint32_t blksize = kBlock) {
  skgfqfil fil;
  // Starting from zero matters to the refusal tests: a handle of -1 found afterwards can only have
  // been stored by the layer.
  memset(&fil, 0, sizeof fil);
  strcpy(fil.skgfqfilname, name.c_str());
  strcpy(fil.skgfqfilpiece, name.c_str());
  fil.skgfqfilbsz = blksize;
  return fil;
}

// The term i * 13 repeats every 256 bytes and would make all blocks alike; adding i / kBlock
// shifts each block by its index. Block 0 starts with 0, and block 1 starts with 1, because 16384
// * 13 is a multiple of 256. A swapped or repeated block therefore fails the comparison.
std::vector<uint8_t> blocks(size_t n) {
  std::vector<uint8_t> v(n * kBlock);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 13 + i / kBlock);
  return v;
}

// The transfer calls return nothing, so state, block count and error come back through this block.
// The caller's err must outlive the transfer; elapsed may stay null when the time is of no
// interest.
skgfqsb status(slerc* err, uint32_t* elapsed = nullptr) {
  skgfqsb sb = {};
  sb.skgfqsberr = err;
  sb.skgfqsbelap = elapsed;
  return sb;
}

TEST(SeqDevice, IdentificationFromTypeNameAndParameters) {
  struct Case {
    const char* type;
    const char* name;
    const char* params;
    int32_t error;
    // For 27018 these are the size that was understood and the unit it must be a multiple of, as
    // in 1000 and 16384. A number too large for 32 bits is held at 0xffffffff, which is no
    // multiple of 16384 and so is refused too.
    uint32_t w0, w1;   // information words of the error
    uint32_t blksize;  // on success
  };
  // The keyword starts at offset 255, so just "BL" falls within the first 257 characters and the
  // default of 65536 applies. Had the text been read in full, 1000 would have been refused with
  // 27018.
  const std::string far_blksize = std::string(255, ' ') + "BLKSIZE=1000";
  const Case cases[] = {
      {"SBT_TAPE", "", "BLKSIZE=32768", 0, 0, 0, 32768},
      {"SBT_TAPE", "", "BLKSIZE=1000", 27018, 1000, 16384, 0},
      {"SBT_TAPE", "", nullptr, 0, 0, 0, 65536},
      {"SBT_TAPE", "", "", 0, 0, 0, 65536},
      {"SBT_TAPE", "", "ENV=(X=1) BLKSIZE = 49152", 0, 0, 0, 49152},
      {"SBT_TAPE", "", "BLKSIZE=16384x", 0, 0, 0, 16384},
      {"SBT_TAPE", "", far_blksize.c_str(), 0, 0, 0, 65536},  // beyond the first 257 characters
      {"SBT_TAPE", "", "BLKSIZE=0", 27018, 0, 16384, 0},      // no block size at all
      {"SBT_TAPE", "", "BLKSIZE", 27018, 0, 16384, 0},
      {"SBT_TAPE", "", "BLKSIZE=99999999999", 27018, 0xffffffffu, 16384, 0},
      {"", "", nullptr, 27001, 1, 0, 0},
      {"DISK", "", nullptr, 27001, 1, 0, 0},
      {"sbt_tape", "", nullptr, 27001, 1, 0, 0},
      {"SBT_TAPE", "/dev/nst0", nullptr, 27020, 1, 0, 0},
      {"", "/dev/nst0", nullptr, 27020, 1, 0, 0},
  };
  Layer l;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "|" + c.name + "|" + (c.params ? c.params : "(null)"));
    l.set_device(c.type, c.name);
    // The 7 is there to be overwritten: the zero expected below then proves that the call filled
    // the word.
    l.dev.skgfqdevinfo[0] = 7;
    skgfgdvi(&l.err, &l.ctx, &l.dev, c.params);
    EXPECT_EQ(l.err.slercoer, c.error);
    if (c.error != 0) {
      EXPECT_EQ(l.err.slercose[0], c.w0);
      EXPECT_EQ(l.err.slercose[1], c.w1);
      continue;
    }
    EXPECT_EQ(l.dev.skgfqdevinfo[0], 0u);
    EXPECT_EQ(l.dev.skgfqdevinfo[1], c.blksize);
    EXPECT_EQ(l.dev.skgfqdevinfo[2], 0u);
  }
}

TEST(SeqDevice, EnvSettingsGoIntoTheEnvironment) {
  expect_in_child([] {
    Layer l;
    // An X inherited from the calling shell must not be there, or the check for "1" could pass
    // without the allocation having set anything.
    unsetenv("X");
    CHILD_CHECK(l.allocate("BLKSIZE=32768 ENV=(BACKUP_DIR=/b,X=1)") == SKGFQ_OK);
    // The record keeps the text between the parentheses as it was written; splitting it at the
    // commas affects just the settings made from it.
    CHILD_CHECK(strcmp(l.dev.skgfqdevpart.skgfqdevenv, "BACKUP_DIR=/b,X=1") == 0);
    CHILD_CHECK(getenv("BACKUP_DIR") != nullptr && strcmp(getenv("BACKUP_DIR"), "/b") == 0);
    CHILD_CHECK(getenv("X") != nullptr && strcmp(getenv("X"), "1") == 0);
    // Leading "=", blanks and tabs go; a piece without "=" is no setting.
    CHILD_CHECK(l.allocate("ENV=( =\tY=two words,Z, W=) ") == SKGFQ_OK);
    // The text splits into " =\tY=two words", "Z" and " W=". Stripping stops at the first other
    // character, so the blank inside the value of Y survives.
    CHILD_CHECK(strcmp(getenv("Y"), "two words") == 0);
    CHILD_CHECK(getenv("Z") == nullptr);
    // A name followed by "=" and nothing else is a setting with an empty value, unlike Z, which is
    // skipped.
    CHILD_CHECK(getenv("W") != nullptr && getenv("W")[0] == '\0');
    // The environment holds copies: the record may change or go.
    memset(l.dev.skgfqdevpart.skgfqdevenv, 'q', sizeof l.dev.skgfqdevpart.skgfqdevenv - 1);
    CHILD_CHECK(strcmp(getenv("Y"), "two words") == 0);
    // Without a closing parenthesis nothing is set.
    CHILD_CHECK(l.allocate("ENV=(V=1") == SKGFQ_OK);
    CHILD_CHECK(getenv("V") == nullptr);
  });
}

TEST(SeqDevice, ALongEnvTextIsCutToTheRecord) {
  expect_in_child([] {
    Layer l;
    const std::string value(400, 'v');
    const std::string params = "ENV=(LONG=" + value + ")";
    CHILD_CHECK(l.allocate(params.c_str()) == SKGFQ_OK);
    // One byte of the field is kept for the terminating zero. The closing parenthesis lies beyond
    // the cut, yet the setting is still made, with its value shortened to what fits after "LONG=".
    const size_t kept = SKGFQ_ENV_SIZE - 1;
    CHILD_CHECK(strlen(l.dev.skgfqdevpart.skgfqdevenv) == kept);
    CHILD_CHECK(getenv("LONG") != nullptr);
    CHILD_CHECK(std::string(getenv("LONG")) == value.substr(0, kept - strlen("LONG=")));
  });
}

TEST(SeqDevice, AllocationCommandsAndRelease) {
  Layer l;
  EXPECT_EQ(l.allocate("BLKSIZE=1000"), SKGFQ_FAIL);
  // A refused allocation must leave the check value at zero, because the later calls recognise an
  // allocated device by it.
  EXPECT_EQ(l.dev.skgfqdevpart.skgfqdevchk, 0u);
  skgfdvcmd(&l.err, &l.ctx, &l.dev, "rewind");
  EXPECT_EQ(l.err.slercoer, SKGFQ_ERR_NOT_ALLOCATED);
  // The first information word tells which call met the unallocated device: 1 for a command, 2 for
  // a release, and 3 and 4 for create and retrieve in the refusal test below.
  EXPECT_EQ(l.err.slercose[0], 1u);

  ASSERT_EQ(l.allocate(nullptr, SKGFQ_OPT_NOFILES), SKGFQ_OK);
  EXPECT_EQ(l.dev.skgfqdevpart.skgfqdevchk, SKGFQ_DEV_CHECK);
  EXPECT_EQ(l.dev.skgfqdevpart.skgfqdevopt, 1u);
  skgfdvcmd(&l.err, &l.ctx, &l.dev, "rewind");
  EXPECT_EQ(l.err.slercoer, 0);
  skgfrls(&l.err, &l.ctx, &l.dev, 0);
  EXPECT_EQ(l.err.slercoer, 0);
  EXPECT_EQ(l.dev.skgfqdevpart.skgfqdevchk, 0u);
  // The first release cleared the check value, so a repeated one is reported as an error and not
  // silently accepted.
  skgfrls(&l.err, &l.ctx, &l.dev, 0);
  EXPECT_EQ(l.err.slercoer, SKGFQ_ERR_NOT_ALLOCATED);
  EXPECT_EQ(l.err.slercose[0], 2u);
}

TEST(SeqDevice, FixedAnswers) {
  Layer l;
  // Device types and parameter names: only for backup devices (0x4), and
  // parameter names only for device parameters (0x2) of them.
  const struct {
    void (*ask)(skgfqctx*, uint32_t, char*, char*);
    uint32_t kind;
    const char* first;
    const char* second;
  } cases[] = {
      {skgfgdvnt, 0x4, "", "SBT_TAPE"},
      {skgfgdvnt, 0x1, "", ""},
      {skgfgparms, 0x6, "BLKSIZE", "BLKSIZE=%d"},
      {skgfgparms, 0x2, "", ""},
      {skgfgparms, 0x4, "", ""},
  };
  for (const auto& c : cases) {
    // Both buffers start as "x", so an expected empty string shows that the call wrote a
    // terminator even when it had no name to give.
    char first[SKGFQ_NAME_SIZE] = "x";
    char second[SKGFQ_NAME_SIZE] = "x";
    c.ask(&l.ctx, c.kind, first, second);
    EXPECT_STREQ(first, c.first) << c.kind;
    EXPECT_STREQ(second, c.second) << c.kind;
  }
  // This size is spelled out, so a change of layout shows up here, while the next two follow their
  // types. A kind that is not known, such as 4, answers 0.
  EXPECT_EQ(skgfqgsz(1), 816u);
  EXPECT_EQ(skgfqgsz(2), sizeof(skgfqfil));
  EXPECT_EQ(skgfqgsz(3), sizeof(skgfqsb));
  EXPECT_EQ(skgfqgsz(4), 0u);
  EXPECT_EQ(skgfqqib(1), 0u);
}

// Creating and retrieving check the device, the names and the block size
// before the interface is touched; a refused create leaves no open record.
TEST(SeqDevice, CreateAndRetrieveRefuseWhatTheyCannotDo) {
  struct Case {
    const char* what;
    bool allocated;
    uint32_t alloc_options;
    const char* name;
    uint32_t blksize;
    uint32_t options;
    int32_t error;
    // The two words differ where the error names the operation, as with 3 and 4 for an unallocated
    // device. They agree where it carries a value, as with the refused block size 20000.
    uint32_t create_w0, retrieve_w0;
  };
  const Case cases[] = {
      {"not allocated", false, 0, "p", kBlock, 0, SKGFQ_ERR_NOT_ALLOCATED, 3, 4},
      {"device takes no pieces", true, SKGFQ_OPT_NOFILES, "p", kBlock, 0, SKGFQ_ERR_OPTION, 1, 2},
      {"empty name", true, 0, "", kBlock, 0, SKGFQ_ERR_EMPTY_NAME, 0, 0},
      {"block size not a multiple", true, 0, "p", 20000, 0, SKGFQ_ERR_BLKSIZE, 20000, 20000},
      {"block size 0", true, 0, "p", 0, 0, SKGFQ_ERR_BLKSIZE, 0, 0},
      {"option 8 without capability", true, 0, "p", kBlock, SKGFQ_OPT_8, SKGFQ_ERR_OPTION8, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Layer for each case keeps the context flags of one case out of the next; create and
    // retrieve then share the same device.
    Layer l;
    if (c.allocated) {
      ASSERT_EQ(l.allocate("BLKSIZE=16384", c.alloc_options), SKGFQ_OK);
    }
    for (int retrieve = 0; retrieve < 2; ++retrieve) {
      // The record is built anew for each attempt, so the retrieve can't pass on what the refused
      // create left in it.
      skgfqfil fil = piece(c.name, c.blksize);
      const int32_t answer = retrieve ? skgfrtrv(&l.err, &l.ctx, &l.dev, &fil, nullptr, c.options)
                                      : skgfqcre(&l.err, &l.ctx, &l.dev, &fil, nullptr, c.options);
      EXPECT_EQ(answer, SKGFQ_FAIL);
      EXPECT_EQ(l.err.slercoer, c.error);
      EXPECT_EQ(l.err.slercose[0], retrieve ? c.retrieve_w0 : c.create_w0);
      // Nothing is open: the record is not valid for transfers or close.
      EXPECT_EQ(fil.skgfqfilpart.skgfqfilchk, 0u);
      EXPECT_EQ(fil.skgfqfilpart.skgfqfilhdl, -1);
    }
    // The interface must not have been started by any of these refusals. That is also why this
    // test can run without a child process.
    EXPECT_EQ(l.ctx.skgfqflags & SKGFQ_SBT_READY, 0u);
  }
}

// A piece made and read back whole: through the layer and the tape
// interface into a file in BACKUP_DIR, with the interface's trace file in
// user_dump_dest.
TEST(SeqDevice, APieceWrittenAndReadBack) {
  expect_in_child([] {
    temp_dir backups, dumps;
    setenv("BACKUP_DIR", backups.path().c_str(), 1);
    Layer l;
    // The directory has to be known before the first create, because that call starts the
    // interface and the trace file is chosen at the start.
    l.host.params["user_dump_dest"] = dumps.path().string();
    CHILD_CHECK(l.allocate("BLKSIZE=16384") == SKGFQ_OK);

    skgfqfil fil = piece("piece1");
    CHILD_CHECK(skgfqcre(&l.err, &l.ctx, &l.dev, &fil, nullptr, 0) == SKGFQ_OK);
    CHILD_CHECK(fil.skgfqfilpart.skgfqfilchk == SKGFQ_FIL_CHECK);
    // A handle of 0 is valid, so -1 and not 0 stands for no open piece.
    CHILD_CHECK(fil.skgfqfilpart.skgfqfilhdl >= 0 && fil.skgfqfilpart.skgfqfildir == 1);
    const std::vector<uint8_t> data = blocks(5);
    slerc xerr;
    // A large starting value shows that the write stored a time of its own; left untouched, 12345
    // would fail the check below.
    uint32_t elapsed = 12345;
    skgfqsb sb = status(&xerr, &elapsed);
    skgfwrt(&l.ctx, &fil, &sb, data.data(), 5);
    CHILD_CHECK(sb.skgfqsbstat == SKGFQ_ST_DONE && sb.skgfqsbcnt == 5 && xerr.slercoer == 0);
    CHILD_CHECK(elapsed < 1000);
    // The name is spoiled while the piece is open, so that finding "piece1" after the close proves
    // the close filled it in.
    strcpy(fil.skgfqfilpiece, "stale");
    skgfcls(&l.err, &l.ctx, &fil, 0, 0);
    CHILD_CHECK(l.err.slercoer == 0);
    CHILD_CHECK(fil.skgfqfilpart.skgfqfilchk == 0);
    CHILD_CHECK(filetest::read_bytes(backups / "piece1") == data);

    // The closed piece describes itself.
    struct stat st;
    CHILD_CHECK(stat((backups / "piece1").c_str(), &st) == 0);
    CHILD_CHECK(strcmp(fil.skgfqfilpiece, "piece1") == 0);
    // The device number is cut to 32 bits and printed as a signed number, so a value with the top
    // bit set is expected with a minus sign.
    CHILD_CHECK(std::string(fil.skgfqfildevno) ==
                std::to_string(static_cast<int32_t>(static_cast<uint32_t>(st.st_dev))));
    // This is the interface version and the media manager version joined by a comma, the same two
    // texts that the context keeps after the start.
    CHILD_CHECK(strcmp(fil.skgfqfilver, "API Version 1.1,MMS Version 8.0.5.0") == 0);

    skgfqfil back = piece("piece1");
    CHILD_CHECK(skgfrtrv(&l.err, &l.ctx, &l.dev, &back, nullptr, 0) == SKGFQ_OK);
    std::vector<uint8_t> read(5 * kBlock);
    sb = status(&xerr);
    skgfrd(&l.ctx, &back, &sb, read.data(), 5);
    CHILD_CHECK(sb.skgfqsbstat == SKGFQ_ST_DONE && sb.skgfqsbcnt == 5);
    CHILD_CHECK(read == data);
    skgfcls(&l.err, &l.ctx, &back, 0, 0);
    // Closing a piece that was opened for reading gathers no description, so the device number
    // stays empty.
    CHILD_CHECK(l.err.slercoer == 0 && back.skgfqfildevno[0] == '\0');

    // The interface traces into sbtio.log, created for everyone to append.
    const std::string log = dumps / "sbtio.log";
    CHILD_CHECK(filetest::permissions(log) == 0666);
    CHILD_CHECK(filetest::read_text(log).find("JXB-sbt: sbtinit: initializing SBT API\n") !=
                std::string::npos);
    // Nothing has failed so far, so the hint that points to the trace file must not have been
    // given.
    CHILD_CHECK(l.host.traced.empty());

    // The record of the closed reader serves for the deletion, since its name is still there; a
    // record that is still open would be refused.
    CHILD_CHECK(skgfqdel(&l.err, &l.ctx, &l.dev, &back, 0) == SKGFQ_OK);
    CHILD_CHECK(!filetest::fs::exists(backups / "piece1"));
    CHILD_CHECK(skgfqdel(&l.err, &l.ctx, &l.dev, &back, 0) == 4);
    CHILD_CHECK(l.err.slercoer == SKGFQ_ERR_REMOVE);
    CHILD_CHECK(l.err.slercose[0] == SBT_ERR_NO_PIECE && l.err.slercose[1] == 2);
  });
}

TEST(SeqDevice, AReadMeetingTheEndReportsTheBlocksRead) {
  expect_in_child([] {
    temp_dir backups;
    setenv("BACKUP_DIR", backups.path().c_str(), 1);
    Layer l;
    CHILD_CHECK(l.allocate("BLKSIZE=16384") == SKGFQ_OK);
    skgfqfil fil = piece("three");
    CHILD_CHECK(skgfqcre(&l.err, &l.ctx, &l.dev, &fil, nullptr, 0) == SKGFQ_OK);
    const std::vector<uint8_t> data = blocks(3);
    slerc xerr;
    skgfqsb sb = status(&xerr);
    skgfwrt(&l.ctx, &fil, &sb, data.data(), 3);
    // This option suppresses the description even though the piece was written, which is why the
    // device number is still empty afterwards.
    skgfcls(&l.err, &l.ctx, &fil, 0, SKGFQ_OPT_NOINFO);
    CHILD_CHECK(l.err.slercoer == 0 && fil.skgfqfildevno[0] == '\0');

    skgfqfil back = piece("three");
    CHILD_CHECK(skgfrtrv(&l.err, &l.ctx, &l.dev, &back, nullptr, 0) == SKGFQ_OK);
    std::vector<uint8_t> read(5 * kBlock);
    sb = status(&xerr);
    // Asking for 5 blocks of a piece that has 3 gives the end state with a count of 3 and no
    // error. Callers must go by the count, since the rest of the buffer holds no data of the
    // piece.
    skgfrd(&l.ctx, &back, &sb, read.data(), 5);
    CHILD_CHECK(sb.skgfqsbstat == SKGFQ_ST_END);
    CHILD_CHECK(sb.skgfqsbcnt == 3);
    CHILD_CHECK(xerr.slercoer == 0);
    CHILD_CHECK(std::vector<uint8_t>(read.begin(), read.begin() + 3 * kBlock) == data);
  });
}

TEST(SeqDevice, InterfaceFailuresAreReportedWithAHintOnce) {
  // The child matters for more than BACKUP_DIR: the hint is counted from the first failure, so no
  // earlier test may have started the interface in this process.
  expect_in_child([] {
    temp_dir backups, dumps;
    setenv("BACKUP_DIR", backups.path().c_str(), 1);
    Layer l;
    l.host.params["user_dump_dest"] = dumps.path().string();
    CHILD_CHECK(l.allocate("BLKSIZE=16384") == SKGFQ_OK);
    // The file is put there directly, without the interface, so that the create below is the first
    // call that touches it.
    filetest::write_bytes(backups / "taken", {1, 2, 3});

    // An existing piece: answer 5, the open's error with the interface's.
    skgfqfil fil = piece("taken");
    // Answers of 4 and 5 pass on a failure of the interface, while SKGFQ_FAIL stands for a refusal
    // by the layer itself. The second information word is 1 for a create and 2 for a retrieve.
    CHILD_CHECK(skgfqcre(&l.err, &l.ctx, &l.dev, &fil, nullptr, 0) == 5);
    CHILD_CHECK(l.err.slercoer == SKGFQ_ERR_OPEN);
    CHILD_CHECK(l.err.slercose[0] == SBT_ERR_EXISTS && l.err.slercose[1] == 1);
    CHILD_CHECK(fil.skgfqfilpart.skgfqfilchk == 0);
    const std::string hint =
        "SKGFQ OSD: Look for SBT Trace messages in file " + (dumps / "sbtio.log") + "\n";
    CHILD_CHECK(l.host.traced == std::vector<std::string>{hint});
    CHILD_CHECK(l.host.contexts.back() == l.gctx);

    // A missing piece: answer 4; the hint is not repeated.
    skgfqfil missing = piece("missing");
    CHILD_CHECK(skgfrtrv(&l.err, &l.ctx, &l.dev, &missing, nullptr, 0) == 4);
    CHILD_CHECK(l.err.slercoer == SKGFQ_ERR_OPEN);
    CHILD_CHECK(l.err.slercose[0] == SBT_ERR_NOTFOUND && l.err.slercose[1] == 2);
    CHILD_CHECK(l.host.traced.size() == 1);

    // Replacing removes the existing piece first.
    CHILD_CHECK(skgfqcre(&l.err, &l.ctx, &l.dev, &fil, nullptr, SKGFQ_OPT_REPLACE) == SKGFQ_OK);
    // The three bytes written earlier are gone and nothing has been transferred yet, so an empty
    // file shows that the old content was not kept.
    CHILD_CHECK(filetest::read_bytes(backups / "taken").empty());

    // Misuse of the open piece.
    slerc xerr;
    skgfqsb sb = status(&xerr);
    std::vector<uint8_t> buf(kBlock);
    // Errors of transfers go to the err of the status block and not to l.err, so both have to be
    // watched in this part.
    skgfrd(&l.ctx, &fil, &sb, buf.data(), 1);
    CHILD_CHECK(sb.skgfqsbstat == SKGFQ_ST_REJECTED && xerr.slercoer == SKGFQ_ERR_READ_WRITER);
    CHILD_CHECK(skgfqdel(&l.err, &l.ctx, &l.dev, &fil, 0) == SKGFQ_FAIL);
    CHILD_CHECK(l.err.slercoer == SKGFQ_ERR_DELETE_OPEN);
    skgfcls(&l.err, &l.ctx, &fil, 0, 0);
    CHILD_CHECK(l.err.slercoer == 0);
    // The close cleared the check value, so the record no longer counts as a file. The first word
    // again names the call: 1 for write, 2 for read and 3 for close.
    skgfwrt(&l.ctx, &fil, &sb, buf.data(), 1);
    CHILD_CHECK(sb.skgfqsbstat == SKGFQ_ST_REJECTED && xerr.slercoer == SKGFQ_ERR_BAD_FILE);
    CHILD_CHECK(xerr.slercose[0] == 1);
    skgfrd(&l.ctx, &fil, &sb, buf.data(), 1);
    CHILD_CHECK(xerr.slercoer == SKGFQ_ERR_BAD_FILE && xerr.slercose[0] == 2);
    skgfcls(&l.err, &l.ctx, &fil, 0, 0);
    CHILD_CHECK(l.err.slercoer == SKGFQ_ERR_BAD_FILE && l.err.slercose[0] == 3);

    skgfqfil reader = piece("taken");
    CHILD_CHECK(skgfrtrv(&l.err, &l.ctx, &l.dev, &reader, nullptr, 0) == SKGFQ_OK);
    skgfwrt(&l.ctx, &reader, &sb, buf.data(), 1);
    CHILD_CHECK(sb.skgfqsbstat == SKGFQ_ST_REJECTED && xerr.slercoer == SKGFQ_ERR_WRITE_READER);
  });
}

TEST(SeqDevice, TheDatabaseIdentityComesFromTheHost) {
  expect_in_child([] {
    temp_dir backups;
    setenv("BACKUP_DIR", backups.path().c_str(), 1);
    Layer l;
    l.host.params["db_name"] = "ORCL";
    skgfqbkoini(&l.err, &l.ctx);
    // With db_name alone the count keeps its unset mark, so the next call tries again instead of
    // settling for half an identity.
    CHILD_CHECK(l.ctx.skgfqobject.sbtobjcount == SBT_OBJECT_UNSET);  // no domain: not filled
    l.host.params["db_domain"] = "example.com";
    skgfqbkoini(&l.err, &l.ctx);
    const sbtobject& o = l.ctx.skgfqobject;
    CHILD_CHECK(o.sbtobjcount == 2);
    // The values are compared by length, 4 and 11 characters, so the check does not depend on a
    // terminator after them.
    CHILD_CHECK(std::string(o.sbtobjpair[0].sbtobjvalue, 4) == "ORCL" && o.sbtobjpair[0].sbtobjmax == 64);
    CHILD_CHECK(std::string(o.sbtobjpair[1].sbtobjvalue, 11) == "example.com");
    CHILD_CHECK(o.sbtobjpair[1].sbtobjmax == 32);
    // Filled once: later calls ask nothing.
    const size_t asked = l.host.asked.size();
    skgfqbkoini(&l.err, &l.ctx);
    CHILD_CHECK(l.host.asked.size() == asked);
  });
}

TEST(SeqDevice, TheInterfaceStartsOnceWithOrWithoutATrace) {
  expect_in_child([] {
    temp_dir backups;
    setenv("BACKUP_DIR", backups.path().c_str(), 1);
    Layer l;  // the host knows no user_dump_dest
    CHILD_CHECK(skgfqsbi(&l.err, &l.ctx) == 0);
    CHILD_CHECK(l.ctx.skgfqtrace[0] == '\0');
    CHILD_CHECK(strcmp(l.ctx.skgfqapiver, "API Version 1.1") == 0);
    CHILD_CHECK(strcmp(l.ctx.skgfqmmsver, "MMS Version 8.0.5.0") == 0);
    // Supplying the directory now must change nothing, because the trace file is settled by the
    // first start and a later call just answers 0.
    l.host.params["user_dump_dest"] = backups.path().string();
    CHILD_CHECK(skgfqsbi(&l.err, &l.ctx) == 0);
    CHILD_CHECK(l.ctx.skgfqtrace[0] == '\0');  // already started
  });
}

TEST(SeqDevice, AnUnexpandableDumpDirectoryFailsTheStart) {
  expect_in_child([] {
    unsetenv("NO_SUCH_DUMP_DIR");
    Layer l;
    l.host.params["user_dump_dest"] = "$NO_SUCH_DUMP_DIR/dumps";
    // Allocation succeeds in spite of the bad directory, because the interface isn't started until
    // the first create. The piece uses 65536, the block size a device gets without parameters.
    CHILD_CHECK(l.allocate(nullptr) == SKGFQ_OK);
    skgfqfil fil = piece("p", 65536);
    CHILD_CHECK(skgfqcre(&l.err, &l.ctx, &l.dev, &fil, nullptr, 0) == SKGFQ_FAIL);
    CHILD_CHECK(l.err.slercoer == SKGFQ_ERR_TRACE_PATH);
    CHILD_CHECK(l.err.slercose[0] == SLERC_VAR_UNSET);
    // The ready flag stays clear after a failed start. A directory that can't be expanded is thus
    // an error, whereas one the host doesn't know just means no trace.
    CHILD_CHECK((l.ctx.skgfqflags & SKGFQ_SBT_READY) == 0);
  });
}

// Signals the interface asks for reach its handler through the core signal
// registry; the process's user signals stay the process's.
volatile sig_atomic_t g_caught = 0;
void interface_handler(int sig) { g_caught = sig; }

TEST(SeqDevice, SignalsForTheInterface) {
  expect_in_child([] {
    Layer l;
    // The user signals can't be claimed with a handler, but asking to ignore them is accepted.
    // Signal numbers 0 and 32 fall outside the accepted range.
    CHILD_CHECK(sbrtsigset(SIGUSR1, interface_handler) == SSLSIG_ERR);
    CHILD_CHECK(sbrtsigset(SIGUSR2, interface_handler) == SSLSIG_ERR);
    CHILD_CHECK(sbrtsigset(SIGUSR1, SSLSIG_IGN) == SSLSIG_DFL);
    CHILD_CHECK(sbrtsigset(0, interface_handler) == SSLSIG_ERR);
    CHILD_CHECK(sbrtsigset(32, interface_handler) == SSLSIG_ERR);

    CHILD_CHECK(sbrtsigset(SIGHUP, interface_handler) == SSLSIG_DFL);
    // No context is passed to sbrtsigset, yet the registration appears in l.ctx, so a context must
    // have been set up first. A value of -1 marks a signal without registration.
    CHILD_CHECK(l.ctx.skgfqsigreg[SIGHUP] >= 0);
    // raise returns after the handler has run, so the result can be checked at once without
    // waiting.
    raise(SIGHUP);
    CHILD_CHECK(g_caught == SIGHUP);
    // Ignoring it removes the registration; the registry puts back what it
    // displaced.
    CHILD_CHECK(sbrtsigset(SIGHUP, SSLSIG_IGN) == interface_handler);
    CHILD_CHECK(l.ctx.skgfqsigreg[SIGHUP] == -1);
    g_caught = 0;
    // The dispatcher is called directly because the default action is back in place by now, and
    // raising SIGHUP again would end the child.
    skgfqhandler(SIGHUP, &l.ctx);
    CHILD_CHECK(g_caught == 0);
  });
}

TEST(SeqDevice, AlarmsForTheInterface) {
  expect_in_child([] {
    Layer l;
    CHILD_CHECK(sbrtalarm(1) == 0);  // no SIGALRM handler yet: nothing to arm
    CHILD_CHECK(sbrtsigset(SIGALRM, interface_handler) == SSLSIG_DFL);
    g_caught = 0;
    CHILD_CHECK(sbrtalarm(1) == 0);
    // Waits for at most 300 times 10 ms, about 3 seconds, for an alarm due after one second, so a
    // lost alarm fails the check and doesn't hang the test.
    for (int i = 0; i < 300 && g_caught == 0; ++i) usleep(10000);
    CHILD_CHECK(g_caught == SIGALRM);
  });
}

}  // namespace

namespace {

// A host whose trace callback writes through the generic context's own
// trace output (slot 0 of its service vector), as a database kernel's does.
int trace_through_context(kgsmp* ctx, const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  return kgsfslot(ctx, KGSF_WRF)->kgsfvwrf(ctx, "%s", line);
}

class SeqDeviceContext : public kerneltest::KernelTest {};

TEST_F(SeqDeviceContext, TheHintReachesTheGenericContextsTrace) {
  expect_in_child([this] {
    temp_dir backups;
    setenv("BACKUP_DIR", backups.path().c_str(), 1);
    // All callbacks but the trace stay null, so the layer has to cope with a host that can't look
    // up parameters.
    skgcb cb = {};
    cb.trace_skgcb = trace_through_context;
    skgfqctx qctx;
    slerc err;
    skgfqpini(&err, &qctx, &cb, ctx);
    CHILD_CHECK(qctx.skgfqgctx == ctx);
    skgfqdev dev;
    memset(&dev, 0, sizeof dev);
    strcpy(dev.skgfqdevtype, SKGFQ_TYPE_SBT);
    CHILD_CHECK(skgfalo(&err, &qctx, &dev, nullptr, 0) == SKGFQ_OK);
    skgfqfil fil = piece("missing", 65536);
    // The failed open is what triggers the hint. The block size must suit the device, or the layer
    // would refuse the call before reaching the interface.
    CHILD_CHECK(skgfrtrv(&err, &qctx, &dev, &fil, nullptr, 0) == 4);
    // No parameter lookup: no trace file, and the hint names none.
    CHILD_CHECK(seen.out == "SKGFQ OSD: Look for SBT Trace messages in file \n");
  });
}

}  // namespace
