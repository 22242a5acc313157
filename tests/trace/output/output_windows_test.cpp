// Output windows and appends: window rules, records larger than the
// window, the data file's size limit, the byte-0 lock shared with other
// processes, and facility registration records.
#include <fcntl.h>

#include "trace/files/collection_files.h"
#include "trace/output/output_windows.h"
#include "trace/regid/registration_ids.h"
#include "trace/trace_fixture.h"

namespace {

using tracetest::file_size;

// Holds one descriptor with an open data file, an open definition file and an empty window. The
// fixture owns all three and releases them before the base class is torn down.
class OutputWindows : public tracetest::AdminHome {
 protected:
  void SetUp() override {
    AdminHome::SetUp();
    dat_ = path("c.dat");
    cdf_ = path("c.cdf");
    // Creation already writes 35 bytes, so the sizes and offsets in the tests below start from 35.
    ASSERT_EQ(0, epcdcfcreate(dat_.c_str(), &desc_.dat));
    ASSERT_EQ(0, epccdfcreate(cdf_.c_str(), &desc_.cdf));
    desc_.wcap = EPC_WINDOW_SIZE;
    ASSERT_EQ(0, epciouget_new_wdw(EPC_WINDOW_SIZE, &desc_.window, &desc_.wused));
  }
  void TearDown() override {
    sepcffclose(desc_.dat);
    sepcffclose(desc_.cdf);
    epcmem_free(desc_.window);
    AdminHome::TearDown();
  }
  // Passes the record as the first of three parts and leaves the others empty. The return value is
  // the status of the append.
  int32_t put(const std::vector<uint8_t> &rec) {
    return epc_write_datacapture_file(rec.data(), static_cast<int32_t>(rec.size()), nullptr, 0,
                                      nullptr, 0, &desc_, desc_.dat);
  }
  // The write-out takes its byte count from wwrite, so that is set from wused first. The window is
  // marked empty only on success, so a failure keeps its records.
  int32_t flush() {
    desc_.wwrite = desc_.wused;
    const int32_t rc = epciouflush_out_wdw(&desc_, desc_.window, desc_.dat);
    if (rc == 0) desc_.wused = 0;
    return rc;
  }

  std::string dat_, cdf_;
  // Zeroed, which leaves maxsize at 0, meaning no size limit.
  epcactcol desc_{};
};

TEST_F(OutputWindows, RecordsWaitInTheWindowUntilTheNextNoLongerFits) {
  const std::vector<uint8_t> rec(40, 0xAB);
  // Each record takes 4 bytes of length and 40 of data. 744 of them make 32736 bytes; one more
  // would make 32780, which no longer fits.
  for (int i = 0; i < 744; ++i) ASSERT_EQ(0, put(rec)) << i;
  EXPECT_EQ(32736u, desc_.wused);
  EXPECT_EQ(35, file_size(dat_));
  ASSERT_EQ(0, put(rec));  // the 745th writes the window out first
  EXPECT_EQ(35 + 32736, file_size(dat_));
  EXPECT_EQ(44u, desc_.wused);
  const std::vector<uint8_t> bytes = tracetest::file_bytes(dat_);
  // The length in front of a record does not count its own 4 bytes: 40 here, although the record
  // occupies 44.
  EXPECT_EQ(40u, epcget32(&bytes[35]));
  EXPECT_EQ(0xAB, bytes[39]);
}

TEST_F(OutputWindows, ARecordLargerThanTheWindowGoesAloneAfterTheWindow) {
  ASSERT_EQ(0, put(std::vector<uint8_t>(40, 1)));
  ASSERT_EQ(0, put(std::vector<uint8_t>(40000, 2)));
  // The large record never rests in the window. The waiting 44 bytes go out first, which keeps the
  // order, and then the 40004 bytes are written directly.
  EXPECT_EQ(0u, desc_.wused);
  EXPECT_EQ(35 + 44 + 40004, file_size(dat_));
  const std::vector<uint8_t> bytes = tracetest::file_bytes(dat_);
  EXPECT_EQ(40000u, epcget32(&bytes[35 + 44]));
  EXPECT_EQ(2, bytes.back());
}

TEST_F(OutputWindows, APointEventIsItsLengthHeaderAndData) {
  const uint32_t hdr[9] = {EPC_EV_POINT, 77, 1, 2, 192216243, 115, 4, 0, 0x400};
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(0, epc_write_datacapture_file(reinterpret_cast<const uint8_t *>(hdr), 36, data, 8,
                                          nullptr, 0, &desc_, desc_.dat));
  ASSERT_EQ(0, flush());
  const std::vector<uint8_t> bytes = tracetest::file_bytes(dat_);
  ASSERT_EQ(35u + 48u, bytes.size());
  // The three parts are joined under one length: 36 bytes of header and 8 of data give 44, and 48
  // with the length itself. The header begins at 39 and the data at 39 + 36 = 75.
  EXPECT_EQ(44u, epcget32(&bytes[35]));
  EXPECT_EQ(0, memcmp(&bytes[39], hdr, 36));
  EXPECT_EQ(0, memcmp(&bytes[75], data, 8));
}

TEST_F(OutputWindows, SizesAndWindowsThatCannotBeWrittenAreRefused) {
  // An empty record is no error and adds nothing to the window, while a negative size is refused.
  EXPECT_EQ(0, epc_write_datacapture_file(nullptr, 0, nullptr, 0, nullptr, 0, &desc_, desc_.dat));
  EXPECT_EQ(EPCOUT_ST_NEGATIVE,
            epc_write_datacapture_file(nullptr, -1, nullptr, 0, nullptr, 0, &desc_, desc_.dat));
  desc_.wwrite = 4;
  EXPECT_EQ(EPCOUT_ST_NOFILE, epciouflush_out_wdw(&desc_, desc_.window, nullptr));
  // No window: nothing is taken.
  uint8_t *keep = desc_.window;
  desc_.window = nullptr;
  EXPECT_EQ(EPC_ST_NOMEM, put(std::vector<uint8_t>(40, 1)));
  // Put back so that the fixture frees the window at the end.
  desc_.window = keep;
  EXPECT_EQ(0u, desc_.wused);
  EXPECT_EQ(35, file_size(dat_));
  epcmem_failnth(1);
  uint8_t *w = nullptr;
  uint32_t used = 9;
  EXPECT_EQ(EPC_ST_NOMEM, epciouget_new_wdw(64, &w, &used));
}

TEST_F(OutputWindows, TheSizeLimitRefusesAWriteOutThatWouldPassIt) {
  std::vector<uint8_t> fill(900 - 35, 0);
  ASSERT_EQ(0, sepcffseek(desc_.dat, 0, SEPCF_END));
  ASSERT_EQ(1, sepcffwrite(fill.data(), fill.size(), 1, desc_.dat));
  ASSERT_EQ(900, file_size(dat_));
  desc_.maxsize = 1000;
  std::vector<uint8_t> buf(101, 7);
  desc_.wwrite = 101;
  // 900 + 101 would pass 1000 by one byte, and the write is refused whole, not shortened. The 100
  // bytes tried next end exactly at the limit and are allowed.
  EXPECT_EQ(EPCOUT_ST_TOOBIG, epciouflush_out_wdw(&desc_, buf.data(), desc_.dat));
  EXPECT_EQ(900, file_size(dat_));
  desc_.wwrite = 100;
  EXPECT_EQ(0, epciouflush_out_wdw(&desc_, buf.data(), desc_.dat));
  EXPECT_EQ(1000, file_size(dat_));
  // The limit is the data file's: the definition file takes records past it.
  desc_.wwrite = 101;
  EXPECT_EQ(0, epciouflush_out_wdw(&desc_, buf.data(), desc_.cdf));
}

TEST_F(OutputWindows, AFailedWriteOutKeepsTheWindowsRecords) {
  desc_.maxsize = 1000;
  const std::vector<uint8_t> rec(996, 3);
  ASSERT_EQ(0, put(rec));  // 1000 bytes wait in the window
  // The large record forces the window out first, and 35 + 1000 bytes would pass the limit. The
  // refusal leaves the window as it was, and the new record is not taken.
  EXPECT_EQ(EPCOUT_ST_TOOBIG, put(std::vector<uint8_t>(40000, 4)));
  EXPECT_EQ(1000u, desc_.wused);
  EXPECT_EQ(35, file_size(dat_));
  desc_.maxsize = 0;
  ASSERT_EQ(0, flush());
  EXPECT_EQ(35 + 1000, file_size(dat_));
  // No memory for a record larger than the window: the window, written out
  // first, stays empty and nothing more is written.
  ASSERT_EQ(0, put(rec));
  // The window is written out before this allocation is tried, which is why the file grows by
  // another 1000 bytes although the call fails.
  epcmem_failnth(1);
  EXPECT_EQ(EPC_ST_NOMEM, put(std::vector<uint8_t>(40000, 4)));
  EXPECT_EQ(0u, desc_.wused);
  EXPECT_EQ(35 + 2000, file_size(dat_));
}

TEST_F(OutputWindows, AnotherProcessHoldingByteZeroMakesTheAppendFail) {
  tracetest::PeerLock peer(dat_, 0, 1);
  ASSERT_TRUE(peer.held());
  const uint8_t b[4] = {1, 2, 3, 4};
  const epciowreq req = {desc_.dat, b, 4};
  // The lock covers only byte 0, yet it stops an append at the end of the file, so it acts for the
  // whole file. The same request succeeds once the peer lets go.
  EXPECT_EQ(EPCOUT_ST_LOCK, epciouwrite_file(&req));
  EXPECT_EQ(35, file_size(dat_));
  EXPECT_EQ(0, peer.release());
  EXPECT_EQ(0, epciouwrite_file(&req));
  EXPECT_EQ(39, file_size(dat_));
}

// Forked writers append through their own descriptors: every record in
// the file is whole, and all of them arrive.
TEST_F(OutputWindows, ConcurrentAppendersNeverInterleave) {
  constexpr int kWriters = 4, kRecords = 2000;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pids.push_back(tracetest::fork_child([&, w] {
      epcactcol d{};
      // Opened after the fork, so each writer has its own file position. The inherited handle
      // would share one among all of them.
      d.dat = sepcffopen(dat_.c_str(), SEPCF_RDWR);
      d.wcap = EPC_WINDOW_SIZE;
      if (d.dat == nullptr || epciouget_new_wdw(EPC_WINDOW_SIZE, &d.window, &d.wused) != 0) return 1;
      for (int i = 0; i < kRecords; ++i) {
        // Lengths run from 36 to 85 bytes and each byte carries the writer's number, 1 to 4, so a
        // mixed record shows up as a foreign byte.
        const std::vector<uint8_t> rec(36 + (i % 50), static_cast<uint8_t>(w + 1));
        if (epc_write_datacapture_file(rec.data(), static_cast<int32_t>(rec.size()), nullptr, 0,
                                       nullptr, 0, &d, d.dat) != 0)
          return 2;
      }
      // The last records still wait in the window when the loop ends and would be lost without
      // this write-out.
      d.wwrite = d.wused;
      return epciouflush_out_wdw(&d, d.window, d.dat) == 0 ? 0 : 3;
    }));
  }
  for (pid_t p : pids) EXPECT_EQ(0, testsupport::wait_child_for(p, 60));
  const std::vector<uint8_t> bytes = tracetest::file_bytes(dat_);
  size_t at = 35;
  int counts[kWriters + 1] = {};
  while (at + 4 <= bytes.size()) {
    const uint32_t n = epcget32(&bytes[at]);
    // Checked before the record is read, so a damaged length stops the test instead of leading
    // past the buffer.
    ASSERT_LE(at + 4 + n, bytes.size());
    const uint8_t who = bytes[at + 4];
    ASSERT_TRUE(who >= 1 && who <= kWriters);
    for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(who, bytes[at + 4 + k]) << at;
    ++counts[who];
    at += 4 + n;
  }
  // The walk must end exactly at the end of the file; anything left over would be a torn record.
  EXPECT_EQ(bytes.size(), at);
  for (int w = 1; w <= kWriters; ++w) EXPECT_EQ(kRecords, counts[w]) << w;
}

TEST_F(OutputWindows, AFacilityRegistrationRecordGoesWholeToTheDefinitionFile) {
  epcfacrec fac{};
  epcput32(fac.prodid, 192216243);
  epcput32(fac.facnum, 115);
  // Copies no terminator; the zeroed structure supplies it.
  memcpy(fac.factext, "V3.0", 4);
  epcriddet det{};
  epcput32(det.item, 3);
  epcput32(det.value, 0x55);
  memcpy(det.text, "my-id", 5);
  ASSERT_EQ(0, epc__write_fac_reg_record(reinterpret_cast<uint8_t *>(&fac), &desc_,
                                         reinterpret_cast<uint8_t *>(&det), 4242));
  ASSERT_EQ(0, epc__write_fac_reg_record(reinterpret_cast<uint8_t *>(&fac), &desc_, nullptr, 4242));
  sepcfile *fh = sepcffopen(cdf_.c_str(), SEPCF_READ);
  // Skips the version block at the start, so the reader stands on the first record.
  ASSERT_EQ(0, sepcffseek(fh, EPC_VERSION_SIZE, SEPCF_SET));
  epccdfrec *r = nullptr;
  ASSERT_EQ(nullptr, epccdfread(fh, &r));
  EXPECT_EQ(uint32_t{CDF_FAC_REGID}, r->type);
  EXPECT_EQ(4242u, r->facregid.epid);
  EXPECT_EQ(192216243u, r->facregid.vendor);
  EXPECT_EQ(115u, r->facregid.fac_num);
  EXPECT_EQ(3u, r->facregid.cfnum);
  EXPECT_EQ(0x55u, r->facregid.cf_val);
  EXPECT_STREQ("my-id", r->facregid.regid);
  EXPECT_STREQ("V3.0", r->facregid.fac_ver);
  EXPECT_NE(0u, r->facregid.time);
  epcmem_free(r);
  ASSERT_EQ(nullptr, epccdfread(fh, &r));
  // Without a detail block the record is still written, with its registration fields zero and
  // empty.
  EXPECT_EQ(0u, r->facregid.cfnum);
  EXPECT_STREQ("", r->facregid.regid);
  epcmem_free(r);
  sepcffclose(fh);
  // No window was written out in this test, so both records of 299 bytes went straight to the
  // file.
  EXPECT_EQ(35 + 2 * 299, file_size(cdf_));
}

}  // namespace
