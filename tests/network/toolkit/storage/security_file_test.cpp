// Security files: bytes written and read back, headers checked, entries
// read into the caller's buffers, open modes and permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "network/toolkit/storage/security_file.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using nztest::Bytes;
using nztest::Context;
using nztest::hex;

// Drives the security file calls on real files in a temporary directory and checks both statuses
// and raw bytes. The steps of a test share one context and one stream: open() sets fh, reading the
// header moves it past the first eight bytes to the entries, and nzdfc_close sets it back to null
// for the next open. put() and file_bytes() work on the file by path, outside that stream, so the
// writer and the reader are each held to literal bytes and not just to each other.
class SecurityFile : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. TearDown still runs, but fh is then
  // null and the failed context is not used.
  void SetUp() override { ASSERT_EQ(c.status, NZERROR_OK); }
  // Closes the stream a test leaves open, whether at its normal end or after a failed ASSERT,
  // while the context is still alive.
  void TearDown() override {
    if (fh != nullptr) nzdfc_close(c.ctx, &fh);
  }
  // The path goes in as pointer and length. Close the previous stream first, since fh holds only
  // one.
  nzerror open(const std::string &path, uint32_t mode) {
    return nzdfo_open(c.ctx, &fh, path.data(), static_cast<uint32_t>(path.size()), mode);
  }
  // Close the stream before calling this, or bytes still in its buffer may be missing from the
  // result.
  Bytes file_bytes(const std::string &path) {
    const std::string s = testsupport::slurp(path);
    return Bytes(s.begin(), s.end());
  }
  void put(const std::string &path, const Bytes &b) {
    testsupport::spit(path, std::string(b.begin(), b.end()));
  }
  Context c;
  testsupport::temp_dir dir{"morvex-sfile"};
  FILE *fh = nullptr;
};

TEST_F(SecurityFile, HeaderAndEntriesAreBigEndianWords) {
  const std::string path = dir / "certificate.vkf";
  ASSERT_EQ(open(path, NZDF_TRUNCATE), NZERROR_OK);
  ASSERT_EQ(nzdfwmv_write_magic_version(c.ctx, &fh, NZDF_KIND_CERT), NZERROR_OK);
  // The number after the stream counts the arguments that follow, two for each field: a length and
  // its bytes. Three fields make 6, and that same number is stored as the entry's first word. A
  // null pointer is accepted for the field of length 0.
  ASSERT_EQ(nzdfwe_write_entry(c.ctx, &fh, 6u, 2u, "ab", 0u, nullptr, 3u, "xyz"), NZERROR_OK);
  ASSERT_EQ(nzdfc_close(c.ctx, &fh), NZERROR_OK);
  EXPECT_EQ(fh, nullptr);
  EXPECT_EQ(file_bytes(path), hex("cafe01af 02005000"
                                  "00000006 00000002 6162 00000000 00000003 78797a"));

  ASSERT_EQ(open(path, NZDF_READ_ONLY), NZERROR_OK);
  ASSERT_EQ(nzdfr_reset(c.ctx, &fh, SEEK_SET, 0), NZERROR_OK);
  ASSERT_EQ(nzdfrmv_read_magic_version(c.ctx, &fh, NZDF_KIND_CERT), NZERROR_OK);
  char a[8], b[8], d[8];
  uint32_t la = 99, lb = 99, ld = 99;
  // The reader takes three arguments for each field: capacity, buffer and where to store the
  // length. So 9 asks for three fields and matches the stored 6. The lengths start at 99 so that
  // the 0 in lb is known to have been written.
  ASSERT_EQ(nzdfre_read_entry(c.ctx, &fh, 9u, 8u, a, &la, 8u, b, &lb, 8u, d, &ld), NZERROR_OK);
  EXPECT_EQ(std::string(a, la), "ab");
  EXPECT_EQ(lb, 0u);
  EXPECT_EQ(std::string(d, ld), "xyz");
  // The end of the file ends the entries.
  EXPECT_EQ(nzdfre_read_entry(c.ctx, &fh, 3u, 8u, a, &la), NZERROR_OBJECT_GET_FAILED);
}

TEST_F(SecurityFile, AHeaderOnlyFileHasNoEntries) {
  const std::string path = dir / "trustpts.vkf";
  ASSERT_EQ(open(path, NZDF_TRUNCATE), NZERROR_OK);
  ASSERT_EQ(nzdfwmv_write_magic_version(c.ctx, &fh, NZDF_KIND_TRUST), NZERROR_OK);
  ASSERT_EQ(nzdfc_close(c.ctx, &fh), NZERROR_OK);
  EXPECT_EQ(file_bytes(path), hex("cd00aacb 02005000"));
  ASSERT_EQ(open(path, NZDF_READ_ONLY), NZERROR_OK);
  ASSERT_EQ(nzdfrmv_read_magic_version(c.ctx, &fh, NZDF_KIND_TRUST), NZERROR_OK);
  char a[4];
  uint32_t la = 0;
  // The header is all eight bytes of the file, so the read for the entry's count meets the end at
  // once.
  EXPECT_EQ(nzdfre_read_entry(c.ctx, &fh, 3u, 4u, a, &la), NZERROR_OBJECT_GET_FAILED);
}

// The first field's length shows how far the reader got. A wrong or cut count stops it before any
// length is stored, leaving 99. A whole length word is stored before it is checked, so 5 against a
// capacity of 4 fails and still reports 5.
TEST_F(SecurityFile, EntriesThatDoNotFitTheReaderAreRefused) {
  const struct {
    const char *what;
    Bytes body;          // after the header
    uint32_t capacity;   // of every buffer
    uint32_t fields;     // the reader asks for
    nzerror status;
    uint32_t first_len;  // stored for the first field (99: untouched)
  } cases[] = {
      {"three fields read as two", hex("00000006 00000001 61 00000001 62 00000001 63"), 8, 2,
       NZERROR_OBJECT_GET_FAILED, 99},
      {"a field over capacity keeps its length", hex("00000002 00000005 6162636465"), 4, 1,
       NZERROR_OBJECT_GET_FAILED, 5},
      {"a field of length 0", hex("00000002 00000000"), 4, 1, NZERROR_OK, 0},
      {"a short field", hex("00000002 00000004 6162"), 8, 1, NZERROR_OBJECT_GET_FAILED, 4},
      {"a length word cut short", hex("00000002 0000"), 8, 1, NZERROR_OBJECT_GET_FAILED, 99},
      {"a count cut short", hex("0000"), 8, 1, NZERROR_OBJECT_GET_FAILED, 99},
      {"a huge count", hex("ffffffff 00000001 61"), 8, 1, NZERROR_OBJECT_GET_FAILED, 99},
      {"a huge length", hex("00000002 ffffffff 61"), 8, 1, NZERROR_OBJECT_GET_FAILED, 0xffffffffu},
  };
  for (const auto &k : cases) {
    const std::string path = dir / "e.vkf";
    Bytes all = hex("cafe01af 02005000");
    all.insert(all.end(), k.body.begin(), k.body.end());
    put(path, all);
    ASSERT_EQ(open(path, NZDF_READ_ONLY), NZERROR_OK) << k.what;
    ASSERT_EQ(nzdfrmv_read_magic_version(c.ctx, &fh, NZDF_KIND_CERT), NZERROR_OK) << k.what;
    char a[8], b[8];
    uint32_t la = 99, lb = 99;
    // One field passes 3 arguments and expects a stored count of 2; two fields pass 6 and expect
    // 4. The first case stores 6, so it fails on the count.
    const nzerror st = k.fields == 1
                           ? nzdfre_read_entry(c.ctx, &fh, 3u, k.capacity, a, &la)
                           : nzdfre_read_entry(c.ctx, &fh, 6u, k.capacity, a, &la, k.capacity, b, &lb);
    EXPECT_EQ(st, k.status) << k.what;
    EXPECT_EQ(la, k.first_len) << k.what;
    nzdfc_close(c.ctx, &fh);
  }
}

// The magic and the version are read and judged one after the other, so a header cut within a word
// gives the error of that word.
TEST_F(SecurityFile, HeadersOfTheWrongKindOrVersionAreRefused) {
  const struct {
    const char *what;
    Bytes header;
    uint32_t kind;
    nzerror status;
  } cases[] = {
      {"an old version", hex("cafe01af 02004000"), NZDF_KIND_CERT, NZERROR_BAD_VERSION_NUMBER},
      {"a wrong magic", hex("c001babe 02005000"), NZDF_KIND_CERT, NZERROR_BAD_MAGIC_NUMBER},
      {"both wrong: the magic first", hex("c001babe 02004000"), NZDF_KIND_CERT,
       NZERROR_BAD_MAGIC_NUMBER},
      {"a cut magic", hex("cafe01"), NZDF_KIND_CERT, NZERROR_BAD_MAGIC_NUMBER},
      {"a cut version", hex("cafe01af 0200"), NZDF_KIND_CERT, NZERROR_BAD_VERSION_NUMBER},
      {"the requests' own magic", hex("c3e7a13d 02005000"), NZDF_KIND_CERTREQ, NZERROR_OK},
      {"a kind outside the table", hex("00000000 00000000"), 3, NZERROR_BAD_MAGIC_NUMBER},
  };
  for (const auto &k : cases) {
    const std::string path = dir / "h.vkf";
    put(path, k.header);
    ASSERT_EQ(open(path, NZDF_READ_ONLY), NZERROR_OK);
    EXPECT_EQ(nzdfrmv_read_magic_version(c.ctx, &fh, k.kind), k.status) << k.what;
    nzdfc_close(c.ctx, &fh);
  }
  // The writer refuses a kind outside the table.
  ASSERT_EQ(open(dir / "x.vkf", NZDF_TRUNCATE), NZERROR_OK);
  EXPECT_EQ(nzdfwmv_write_magic_version(c.ctx, &fh, 3), NZERROR_WRITE_MAGIC_VERSION);
  // Every kind of the table has a magic of its own.
  const uint32_t kinds[] = {1, 2, 4, 5, 6, 10, 12, 13, 14, 15};
  // A header is accepted by comparing it with the magic of the kind asked for, so two kinds
  // sharing one could be read as each other. The list is written by hand: a new kind must be added
  // here to be covered.
  for (uint32_t a : kinds)
    for (uint32_t b : kinds)
      if (a != b) {
        EXPECT_NE(nzdf_magic(a), nzdf_magic(b));
      }
}

TEST_F(SecurityFile, ModesAndPermissions) {
  const std::string path = dir / "m.vkf";
  put(path, {'1', '2', '3', '4', '5', '6'});
  // Sets a known permission whatever the umask, for the check after the opens below.
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // Mode 31 keeps the bytes and overwrites from the start.
  ASSERT_EQ(open(path, NZDF_WRITE_ONLY), NZERROR_OK);
  ASSERT_EQ(nzdfwmv_write_magic_version(c.ctx, &fh, NZDF_KIND_WALLET), NZERROR_OK);
  nzdfc_close(c.ctx, &fh);
  // The eight header bytes cover all six old ones.
  EXPECT_EQ(file_bytes(path), hex("dedeaaed 02005000"));
  put(path, {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'});
  ASSERT_EQ(open(path, NZDF_WRITE_ONLY), NZERROR_OK);
  ASSERT_EQ(nzdfwmv_write_magic_version(c.ctx, &fh, NZDF_KIND_WALLET), NZERROR_OK);
  nzdfc_close(c.ctx, &fh);
  // Ten old bytes less the eight overwritten leave the last two, '9' and '0', which are 39 30.
  EXPECT_EQ(file_bytes(path), hex("dedeaaed 02005000 3930"));
  // Mode 33 empties it.
  ASSERT_EQ(open(path, NZDF_TRUNCATE), NZERROR_OK);
  nzdfc_close(c.ctx, &fh);
  EXPECT_TRUE(file_bytes(path).empty());
  // A file that an existing one was opened over keeps its permission; a
  // new file is its owner's alone, whatever the mode that makes it.
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The mode is part of the name, so each open has to create its file.
  for (uint32_t mode : {NZDF_WRITE_ONLY, NZDF_READ_WRITE, NZDF_TRUNCATE}) {
    const std::string fresh = dir / ("new" + std::to_string(mode));
    ASSERT_EQ(open(fresh, mode), NZERROR_OK);
    nzdfc_close(c.ctx, &fh);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << mode;
  }
  // Reading a missing file, an unknown mode and a path too long to hold.
  EXPECT_EQ(open(dir / "none", NZDF_READ_ONLY), NZERROR_FILE_OPEN_FAILED);
  EXPECT_EQ(open(path, 34), NZERROR_FILE_OPEN_FAILED);
  // nzdfo_open answers each of these failures with the same status; the call beneath it tells an
  // unknown mode from an error of the system.
  EXPECT_EQ(snzdfo_open_file(c.ctx, path.c_str(), 34, &fh), NZERROR_FILE_BAD_PERMISSION);
  EXPECT_EQ(snzdfo_open_file(c.ctx, (dir / "none").c_str(), NZDF_READ_ONLY, &fh),
            NZERROR_FILE_OSD_ERROR);
  const std::string longer = dir.path().string() + "/" + std::string(300, 'n');
  EXPECT_EQ(open(longer, NZDF_TRUNCATE), NZERROR_FILE_OPEN_FAILED);
  // A failed open leaves no stream behind, so TearDown has nothing to close.
  EXPECT_EQ(fh, nullptr);
}

// The calls get a valid address that holds a null stream. Entry writes and closes answer with
// their own failure codes, the others with NZERROR_BAD_FILE_ID.
TEST_F(SecurityFile, CallsWithoutAStream) {
  FILE *none = nullptr;
  EXPECT_EQ(nzdfr_reset(c.ctx, &none, SEEK_SET, 0), NZERROR_BAD_FILE_ID);
  EXPECT_EQ(nzdfwmv_write_magic_version(c.ctx, &none, NZDF_KIND_CERT), NZERROR_BAD_FILE_ID);
  EXPECT_EQ(nzdfrmv_read_magic_version(c.ctx, &none, NZDF_KIND_CERT), NZERROR_BAD_FILE_ID);
  EXPECT_EQ(nzdfwe_write_entry(c.ctx, &none, 2u, 1u, "a"), NZERROR_FILE_WRITE_FAILED);
  EXPECT_EQ(nzdfc_close(c.ctx, &none), NZERROR_FILE_CLOSE_FAILED);
  EXPECT_EQ(nzdfse_seek_entry(c.ctx), NZERROR_OK);
  // An entry needs at least one field.
  ASSERT_EQ(open(dir / "w.vkf", NZDF_TRUNCATE), NZERROR_OK);
  // A single argument cannot make up the length and bytes of a field.
  EXPECT_EQ(nzdfwe_write_entry(c.ctx, &fh, 1u), NZERROR_FILE_WRITE_FAILED);
  // Null bytes pass only with length 0; here the length is 3.
  EXPECT_EQ(nzdfwe_write_entry(c.ctx, &fh, 2u, 3u, nullptr), NZERROR_FILE_WRITE_FAILED);
}

}  // namespace
