// Message files: the generated files of the installation home, lookups
// through the two-level index with and without a cache area, fallback to
// the American file, the not-found texts, delivery into the caller's
// buffer and character set, and damaged files.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/messages/message_files.h"
#include "core/os/installed_home.h"
#include "msb_fixture.h"

namespace {

using msbtest::block;
using msbtest::make_file;
using msbtest::MessageFiles;
using msbtest::single_records;

// Bytes of an area's control header as it is carved.
const size_t kHead = (sizeof(lmsca) + alignof(lmsnd) - 1) / alignof(lmsnd) * alignof(lmsnd);

// A cache area of the given size, aligned for its pointers.
struct area {
  explicit area(size_t n) : words((n + 7) / 8 + 1), size(static_cast<uint32_t>(n)) {}
  void *p() { return words.data(); }
  std::vector<uint64_t> words;
  uint32_t size;
};

TEST_F(MessageFiles, GeneratedFileGivesItsTexts) {
  uint32_t cachesz = 0;
  ASSERT_EQ(lmsaip(&h, "DADOZID", "LEM", 0, &us, &ctx, &cachesz), &h);
  EXPECT_EQ(h.lmshderr, LMSE_OK);
  EXPECT_EQ(h.lmshdtyp, LMSH_OPEN);
  EXPECT_GT(cachesz, 0u);
  EXPECT_EQ(text(30), "argument %s of %s is null or out of range");
  EXPECT_EQ(text(900), "internal error %d of the error manager: %s, %s");
  EXPECT_EQ(h.lmshderr, LMSE_OK);
  EXPECT_EQ(text(31), "%s: the call of %s failed");
}

TEST_F(MessageFiles, EveryFacilityOfTheCoreHasItsFile) {
  const struct {
    const char *facility;
    uint32_t number;
  } cases[] = {{"LPM", 31}, {"LFI", 1500}, {"LMM", 33}, {"LHT", 27}, {"LSF", 6},
               {"LEM", 900}, {"LRM", 101}, {"LTM", 800}};
  for (const auto &c : cases) {
    uint32_t sz = 0;
    lmsaip(&h, "DADOZID", c.facility, 0, &us, &ctx, &sz);
    EXPECT_EQ(h.lmshderr, LMSE_OK) << c.facility;
    lmsagbf(&h, c.number, nullptr, 0);
    EXPECT_EQ(h.lmshderr, LMSE_OK) << c.facility << " " << c.number;
    lmsatrm(&h);
  }
}

TEST_F(MessageFiles, OtherLanguageFallsBackToAmerican) {
  // There is no German file of the error manager: the American one serves,
  // and its texts are delivered in the caller's character set.
  uint32_t sz = 0;
  lmsaip(&h, "DADOZID", "LEM", 0, &de, &ctx, &sz);
  EXPECT_EQ(h.lmshderr, LMSE_OK);
  EXPECT_EQ(text(33), "%s failed: %s");
}

TEST_F(MessageFiles, DirectoryFormFallsBackToo) {
  write("tstus.msb", make_file({{{7, 0, "seven"}}}));
  uint32_t sz = 0;
  // A "/" is put before the directory, which is absolute here already.
  lmsaid(&h, dir.path().c_str(), "TESTPROD", "TST", 0, &de, &ctx, &sz);
  EXPECT_EQ(h.lmshderr, LMSE_OK);
  EXPECT_EQ(text(7), "seven");
}

TEST_F(MessageFiles, NoFileGivesTheStateOneText) {
  uint32_t sz = 99, ext = 99;
  lmsaic(&h, nullptr, "P", "F", 0, &us, &ctx, &sz, &ext, nullptr);
  EXPECT_EQ(h.lmshderr, LMSE_NOFILE);
  EXPECT_EQ(h.lmshdtyp, LMSH_NOFILE);
  EXPECT_EQ(sz, 0u);
  EXPECT_EQ(ext, 0u);
  EXPECT_EQ(text(100), "Message 100 not found; No message file for product=P, facility=F");
  EXPECT_EQ(h.lmshderr, LMSE_NOTFOUND);
  EXPECT_EQ(h.lmshdsev, 0u);
}

TEST_F(MessageFiles, MissingNumberGivesTheOpenFileText) {
  uint32_t sz = 0;
  lmsaip(&h, "DADOZID", "LEM", 0, &us, &ctx, &sz);
  EXPECT_EQ(text(5), "Message 5 not found;  product=DADOZID; facility=LEM\n");
  EXPECT_EQ(h.lmshderr, LMSE_NOTFOUND);
  // A cleared handle has its own text.
  lmshd cleared{};
  EXPECT_STREQ(lmsagbf(&cleared, 12, nullptr, 0),
               "message 12 not found; message handle not initialized\n");
}

TEST_F(MessageFiles, CompactCharsetNameIsDecoded) {
  // "we8iso8859p1" in the compact codes, then a 39 that ends the name.
  std::vector<uint8_t> f = make_file({{{1, 0, "caf\xE9"}}}, {}, "");
  const uint8_t name[] = {23, 5, 35, 9, 19, 15, 35, 35, 32, 36, 16, 28, 39, 1, 2};
  memcpy(f.data(), name, sizeof name);
  open_path(write("cs.msb", f), &utf8);
  ASSERT_EQ(h.lmshderr, LMSE_OK);
  EXPECT_EQ(h.lmshdsid, set("WE8ISO8859P1"));
  // Delivered converted into the caller's UTF8.
  EXPECT_EQ(text(1), "caf\xC3\xA9");
}

TEST_F(MessageFiles, LevelAboveTwoCountsAsMissing) {
  std::vector<uint8_t> f = make_file({{{1, 0, "one"}}});
  msbtest::put4(f, 52, 3);
  open_path(write("lvl.msb", f));
  EXPECT_EQ(h.lmshderr, LMSE_NOFILE);
}

// Files whose header does not fit its own counts or the file's length are
// refused at open, whatever the lookups would have read.
TEST_F(MessageFiles, InconsistentHeadersAreRefused) {
  const std::vector<uint8_t> good = make_file(single_records(300, 1, 3));
  const struct {
    const char *label;
    size_t off;
    uint32_t value;
    size_t truncate;
  } cases[] = {
      {"truncated by a block", 0, 0, good.size() - 512},
      {"truncated inside the last block", 0, 0, good.size() - 1},
      {"header only", 0, 0, 512},
      {"shorter than the header read", 0, 0, 200},
      {"data count beyond the index blocks", 68, 2 * 256 + 1, 0},
      {"data count below the index blocks", 68, 256, 0},
      {"index count beyond one level-1 block", 64, 257, 0},
      {"huge data count", 68, 0xFFFFFFFFu, 0},
      {"extension counts past the end", 248, 1, 0},
      {"extension data without index", 252, 3, 0},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> f = good;
    if (c.truncate != 0) f.resize(c.truncate);
    if (c.off != 0) msbtest::put4(f, c.off, c.value);
    open_path(write("bad.msb", f));
    EXPECT_EQ(h.lmshderr, LMSE_NOFILE) << c.label;
    EXPECT_EQ(text(4), "Message 4 not found; No message file for product=TESTPROD, facility=TST")
        << c.label;
    lmsatrm(&h);
  }
  open_path(write("good.msb", good));
  EXPECT_EQ(h.lmshderr, LMSE_OK);
  EXPECT_EQ(text(898), "m898");
}

// Damaged data and index blocks give no text and are never read past.
TEST_F(MessageFiles, DamagedBlocksGiveNoText) {
  const struct {
    const char *label;
    size_t off;  // within the file
    uint16_t value;
  } cases[] = {
      // Block 4 is the only data block (P1 = 1): record count, offsets.
      {"record count past the block", 3 * 512, 200},
      {"text start before the record table", 3 * 512 + 6, 2},
      {"text end past the block", 3 * 512 + 12, 600},
      {"text end before its start", 3 * 512 + 12, 10},
      // The level-2 entry beyond the meaningful one points past the data.
      {"level-2 entry of a missing data block", 2 * 512 + 2, 9},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> f = make_file({{{5, 0, "five"}}});
    msbtest::put2(f, c.off, c.value);
    if (std::string(c.label).rfind("level-2", 0) == 0) msbtest::put2(f, 2 * 512, 0);
    open_path(write("dmg.msb", f));
    ASSERT_EQ(h.lmshderr, LMSE_OK) << c.label;
    EXPECT_EQ(text(5), "Message 5 not found;  product=TESTPROD; facility=TST\n") << c.label;
    EXPECT_EQ(h.lmshderr, LMSE_NOTFOUND) << c.label;
    lmsatrm(&h);
  }
}

// Every number of a file with two level-2 index blocks is found, numbers
// between them are not, with no cache and with each kind of cache.
TEST_F(MessageFiles, LookupsThroughEveryKindOfCache) {
  // 300 single-record blocks numbered 1, 4, 7, ...: two level-2 blocks,
  // the second holding 44 meaningful entries.
  const std::string path = write("many.msb", make_file(single_records(300, 1, 3)));
  uint32_t cachesz = 0;
  open_path(path, nullptr, &cachesz);
  ASSERT_EQ(h.lmshderr, LMSE_OK);
  EXPECT_EQ(cachesz, 300 * lmsblksz() + kHead);
  lmsatrm(&h);

  const size_t lastidx = (sizeof(lmsnd) + 2 * 44 + 7) / 8 * 8;
  const struct {
    const char *label;
    size_t share;  // bytes after the control header; 0: no area
    int32_t mode;
    int32_t preload;
    uint8_t flags;  // of the area once lent
  } cases[] = {
      {"no cache", 0, 0, 0, 0},
      {"every block, preloaded", 300 * lmsblksz(), 0, 1, LMSCA_PBLK},
      {"every block as it is met", 300 * lmsblksz(), 0, 0, LMSCA_PBLK},
      {"resident index and five blocks", lmsidxsz() + lastidx + 5 * lmsblksz(), 0, 0,
       LMSCA_PIDX | LMSCA_PBLK},
      {"level-1 copy and one index node", 8 + lmsidxsz() + 64, 0, 0, 0},
      {"resident index and message nodes", lmsidxsz() + lastidx + 10 * lmsmsgsz(), 1, 0,
       LMSCA_PIDX},
      {"smaller than the level-1 index", 4, 0, 1, 0},
  };
  for (const auto &c : cases) {
    open_path(path, nullptr, &cachesz);
    area a(kHead + c.share);
    if (c.share != 0) {
      lmsacin(a.p(), a.size, c.mode);
      lmsacbn(&h, a.p(), c.preload);
      ASSERT_EQ(h.lmshdhdl.lmshx5, a.p()) << c.label;
      EXPECT_EQ(static_cast<lmsca *>(a.p())->flags_lmsca & 0x0f, c.flags) << c.label;
    }
    for (int round = 0; round < 2; ++round) {
      for (uint32_t n = 0; n <= 905; ++n) {
        const std::string got = text(n);
        if (n % 3 == 1 && n <= 898) {
          ASSERT_EQ(got, "m" + std::to_string(n)) << c.label;
          ASSERT_EQ(h.lmshdsev, n ^ 0x5a5a) << c.label;
        } else {
          ASSERT_EQ(h.lmshderr, LMSE_NOTFOUND) << c.label << " " << n;
        }
      }
    }
    EXPECT_EQ(h.lmshdtyp, c.preload != 0 && c.share > 1000 ? LMSH_RESIDENT : LMSH_OPEN)
        << c.label;
    lmsatrm(&h);
    EXPECT_EQ(h.lmshdtyp, LMSH_CLEARED);
    if (c.share != 0) {
      // Closing gave every node back: lending the area again works alike.
      open_path(path, nullptr, &cachesz);
      lmsacin(a.p(), a.size, c.mode);
      lmsacbn(&h, a.p(), c.preload);
      EXPECT_EQ(text(898), "m898") << c.label;
      lmsatrm(&h);
    }
  }
}

TEST_F(MessageFiles, NumberZeroAndTheLastPartialIndexBlock) {
  // Number 0 alone in the first block; the last level-2 block has one
  // meaningful entry, so numbers above its highest match no 0 entry.
  std::vector<block> blocks = {{{0, 1, "zero"}}};
  for (block b : single_records(256, 10, 2)) blocks.push_back(b);
  const std::string path = write("zero.msb", make_file(blocks));
  for (bool cached : {false, true}) {
    uint32_t sz = 0;
    open_path(path, nullptr, &sz);
    area a(sz);
    if (cached) {
      lmsacin(a.p(), a.size, 0);
      lmsacbn(&h, a.p(), 0);
    }
    EXPECT_EQ(text(0), "zero");
    EXPECT_EQ(text(520), "m520");
    EXPECT_EQ(text(521), "Message 521 not found;  product=TESTPROD; facility=TST\n");
    EXPECT_EQ(text(60000), "Message 60000 not found;  product=TESTPROD; facility=TST\n");
    lmsatrm(&h);
  }
}

TEST_F(MessageFiles, ResidentIndexAnswersAboveTheHighest) {
  const std::string path = write("res.msb", make_file(single_records(20, 1, 1)));
  uint32_t sz = 0;
  open_path(path, nullptr, &sz);
  area a(kHead + lmsidxsz() + 2 * lmsblksz());
  lmsacin(a.p(), a.size, 0);
  lmsacbn(&h, a.p(), 0);
  EXPECT_EQ(static_cast<lmsca *>(a.p())->flags_lmsca & LMSCA_PIDX, LMSCA_PIDX);
  EXPECT_EQ(text(21), "Message 21 not found;  product=TESTPROD; facility=TST\n");
  for (uint32_t n = 1; n <= 20; ++n) EXPECT_EQ(text(n), "m" + std::to_string(n));
  lmsatrm(&h);  // before the area goes
}

TEST_F(MessageFiles, PreloadKeepsTheFileOpenForTheExtension) {
  const std::string path = write(
      "ext.msb", make_file({{{1, 0, "one"}, {2, 0, "two"}}}, {{{1, 7, "first extra"}}}));
  uint32_t sz = 0;
  open_path(path, nullptr, &sz);
  area a(sz);
  lmsacin(a.p(), a.size, 0);
  lmsacbn(&h, a.p(), 1);
  EXPECT_EQ(h.lmshdtyp, LMSH_RESIDENT);
  EXPECT_EQ(h.lmshdend.lmshdehd.lmshdstp, LMSH_OPEN);
  EXPECT_NE(h.lmshdfhd.seal, 0u);  // still open for the extension table
  EXPECT_EQ(text(2), "two");
  char extra[32];
  uint16_t attr = 99;
  EXPECT_STREQ(lmsagbc(&h, 1, nullptr, 0, &attr, extra, sizeof extra), "one");
  EXPECT_STREQ(extra, "first extra");
  EXPECT_EQ(attr, 7);
  EXPECT_EQ(lmsagb1(&h, LMS_EXTENSION, 2, extra, sizeof extra, &attr), nullptr);
  EXPECT_EQ(attr, 0);
  // The extension lookup leaves the primary state alone.
  EXPECT_EQ(h.lmshderr, LMSE_OK);
  // An extension text is cut to leave room for its NUL.
  char small[6];
  lmsagb1(&h, LMS_EXTENSION, 1, small, sizeof small, &attr);
  EXPECT_STREQ(small, "first");
  lmsatrm(&h);
}

TEST_F(MessageFiles, PreloadOfBothTablesClosesTheFile) {
  const std::string path =
      write("both.msb", make_file({{{1, 0, "one"}}}, {{{1, 3, "uno"}}}));
  uint32_t sz = 0, ext = 0;
  lmsaic(&h, nullptr, "TESTPROD", "TST", 0, &us, &ctx, &sz, &ext, path.c_str());
  EXPECT_EQ(ext, lmsblksz());
  area a(sz + ext + 64);
  lmsacin(a.p(), a.size, 0);
  lmsacb(&h, a.p(), 1, 1, ext + 64);
  EXPECT_EQ(h.lmshdtyp, LMSH_RESIDENT);
  EXPECT_EQ(h.lmshdend.lmshdehd.lmshdstp, LMSH_RESIDENT);
  EXPECT_EQ(h.lmshdfhd.seal, 0u);
  EXPECT_EQ(text(1), "one");
  char extra[8];
  uint16_t attr = 0;
  EXPECT_STREQ(lmsagb1(&h, LMS_EXTENSION, 1, extra, sizeof extra, &attr), "uno");
  EXPECT_EQ(attr, 3);
  lmsatrm(&h);
}

TEST_F(MessageFiles, AreasTooSmallAreMarkedAndNeverLent) {
  const std::string path = write("small.msb", make_file({{{1, 0, "one"}}}));
  uint32_t sz = 0;
  open_path(path, nullptr, &sz);
  area a(512);
  lmsaci1(a.p(), 64, 60, 0);
  EXPECT_EQ(*static_cast<uint8_t *>(a.p()), LMSCA_BAD);
  lmsacbn(&h, a.p(), 1);
  EXPECT_EQ(h.lmshdhdl.lmshx5, nullptr);
  // An extension share larger than the space marks the area too.
  lmsacin(a.p(), 512, 0);
  lmsacb(&h, a.p(), 0, 0, 4096);
  EXPECT_EQ(*static_cast<uint8_t *>(a.p()), LMSCA_BAD);
  EXPECT_EQ(text(1), "one");
  lmsacin(nullptr, 100, 0);  // ignored
  lmsatrm(&h);
}

TEST_F(MessageFiles, DestinationsAlwaysEndWithANul) {
  const std::string long_text(130, 'x');
  const std::string path = write("long.msb", make_file({{{1, 0, long_text}, {2, 0, "short"}}}));
  uint32_t sz = 0;
  open_path(path, nullptr, &sz);
  // Delivered cut to 121 characters.
  EXPECT_EQ(text(1), std::string(121, 'x'));
  char one[1] = {'z'};
  lmsagbf(&h, 2, one, sizeof one);
  EXPECT_EQ(one[0], '\0');
  char big[200];
  memset(big, 'q', sizeof big);
  lmsagbf(&h, 1, big, sizeof big);
  EXPECT_EQ(strlen(big), 121u);
  char none[2] = {'a', 'b'};
  lmsagbf(&h, 2, none, 0);
  EXPECT_EQ(none[0], 'a');
  char four[4];
  lmsagbf(&h, 2, four, sizeof four);
  EXPECT_STREQ(four, "sho");
}

TEST_F(MessageFiles, CloseWithoutAreaOnlyClosesTheFile) {
  const std::string path = write("c.msb", make_file({{{1, 0, "one"}}}));
  uint32_t sz = 0;
  open_path(path, nullptr, &sz);
  const int fd = h.lmshdfhd.fd;
  lmsatrm(&h);
  EXPECT_EQ(h.lmshdtyp, LMSH_CLEARED);
  EXPECT_EQ(h.lmshdfhd.seal, 0u);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor is closed
}

TEST_F(MessageFiles, FileNames) {
  slerc err{};
  char buf[SLMS_NAMESZ];
  nlstest::env_guard env({{"TUMBIX_HOME", std::string("/Home/Dir")}});
  ASSERT_GT(slmsbfn(&err, buf, "DADOZID", "LEM", "US"), 0u);
  EXPECT_STREQ(buf, "/Home/Dir/dadozid/mesg/lemus.msb");
  ASSERT_GT(slmsbfn(&err, buf, "du2", "X", "d"), 0u);
  EXPECT_STREQ(buf, "/Home/Dir/guicommon/du2/mesg/xd.msb");
  ASSERT_GT(slmsbdf(&err, buf, "Some/Dir", "LEM", "US"), 0u);
  EXPECT_STREQ(buf, "/Some/Dir/lemus.msb");
  ASSERT_GT(slmsbdf(&err, buf, "", "LEM", "US"), 0u);
  EXPECT_STREQ(buf, "lemus.msb");
  // A name that does not fit 256 bytes is refused, not cut.
  const std::string longdir(300, 'd');
  EXPECT_EQ(slmsbdf(&err, buf, longdir.c_str(), "LEM", "US"), 0u);
  EXPECT_EQ(err.slercoer, SLMS_TOOLONG);
  nlstest::env_guard unset({{"TUMBIX_HOME", std::optional<std::string>()}});
  EXPECT_EQ(slmsbfn(&err, buf, "DADOZID", "LEM", "US"), 0u);
  EXPECT_EQ(err.slercoer, SLMS_NOHOME);
}

TEST(MessageFileNames, InstalledHomeServesWhenTumbixHomeIsUnset) {
  EXPECT_EXIT(nlstest::child([] {
                set_installed_home("/opt/mvx/share/morvex");
                nlstest::env_guard env({{"TUMBIX_HOME", std::optional<std::string>()}});
                slerc err{};
                char buf[SLMS_NAMESZ];
                CHILD_CHECK(slmsbfn(&err, buf, "DADOZID", "LEM", "US") > 0);
                CHILD_CHECK(std::strcmp(buf, "/opt/mvx/share/morvex/dadozid/mesg/lemus.msb") == 0);
                nlstest::env_guard set({{"TUMBIX_HOME", std::string("/Home/Dir")}});
                CHILD_CHECK(slmsbfn(&err, buf, "DADOZID", "LEM", "US") > 0);
                CHILD_CHECK(std::strcmp(buf, "/Home/Dir/dadozid/mesg/lemus.msb") == 0);
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(MessageFiles, OperatingSystemLayerChecksTheSeal) {
  slerc err{};
  slmsfd fd{};
  uint8_t buf[4];
  EXPECT_EQ(slmsrd(&err, &fd, 0, buf, 4, nullptr), -1);
  EXPECT_EQ(err.slercoer, SLMS_RDSEAL);
  EXPECT_EQ(slmscl(&err, &fd), -1);
  EXPECT_EQ(err.slercoer, SLMS_NOSEAL);
  EXPECT_EQ(slmsop(&err, (dir.path() / "absent").c_str(), &fd), -1);
  EXPECT_EQ(err.slercoer, SLMS_OPEN);
  EXPECT_EQ(err.slercerrno, ENOENT);
  const std::string path = write("four", {1, 2, 3, 4});
  ASSERT_EQ(slmsop(&err, path.c_str(), &fd), 0);
  EXPECT_EQ(slmsrd(&err, &fd, 2, buf, 4, nullptr), -1);
  EXPECT_EQ(err.slercoer, SLMS_SHORT);
  void *out = nullptr;
  EXPECT_EQ(slmsrd(&err, &fd, 1, buf, 3, &out), 0);
  EXPECT_EQ(out, buf);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(slmscl(&err, &fd), 0);
  char small[4];
  EXPECT_EQ(slmstr(&err, small, "abcd", sizeof small), -1);
  EXPECT_EQ(err.slercoer, SLMS_TOOLONG);
  EXPECT_EQ(slmstr(&err, small, "abc", sizeof small), 0);
}

}  // namespace
