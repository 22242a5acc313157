// The codec's trace lines on a trace file: the packet headers and version
// texts of both directions, mismatched magic and types, the error statuses
// a packet carries, and every failure with its number.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include "core/os/os_alloc.h"
#include "network/common/trace/trace_support.h"
#include "network/security/negotiation/negotiation_fixture.h"

namespace {

using namespace natest;
using tracetest::TraceFile;
using tracetest::TraceTest;

// The exact text expected for NA_RELEASE, shared by the direct test of nacomgenban and by the
// checks of both packet directions. It has to change together with the release number.
const std::string kVersion =
    "Quorvane/Network Security: Quorvane for Linux: Version 8.0.5.0.0 - Production";

// Sets up a negotiation context over the scripted transport, with a real trace file behind it. The
// setup sits in open and not in SetUp because the tests trace at different levels. A test has to
// call open before anything else, since that is what creates the context TearDown ends.
class NegotiationTrace : public TraceTest {
 protected:
  void open(const char *level) {
    file_ = std::make_unique<TraceFile>(dir_.path().string(), "nacom.trc");
    trc_ = make(*file_, level);
    ASSERT_NE(trc_, nullptr);
    gd.nlsgdnpe = &pe;
    // The trace context is attached before nacomin runs, so the entry and exit lines of nacomin
    // itself reach the file.
    gd.nlsgdntc = trc_;
    sec.gd_nactx = &gd;
    script.sec = &sec;
    ASSERT_EQ(nacomin(&sec, &script, script_send, script_receive, &cx), 0);
  }
  // The negotiation context goes first because it traces through trc_, which is destroyed after
  // it. The base class cleans up last.
  void TearDown() override {
    EXPECT_EQ(nacomtm(cx), 0);
    nlepe e{};
    nldtdestroy(&e, &trc_);
    TraceTest::TearDown();
  }
  std::string text() const { return file_->text(); }
  // Finds the text anywhere in the file. A string with line breaks in it also proves that those
  // lines follow each other directly, but not where they stand or how often they occur.
  bool has(const std::string &line) const { return text().find(line) != std::string::npos; }

  std::unique_ptr<TraceFile> file_;
  nldtcx *trc_ = nullptr;
  nlepe pe{};
  nlstdgd gd{};
  nactx sec{};
  Script script;
  nacomctx *cx = nullptr;
};

TEST(NegotiationVersionText, IsThePrefixAndTheNetworkVersionLine) {
  char buf[256];
  EXPECT_EQ(nacomgenban(NA_RELEASE, buf, sizeof buf), buf);
  EXPECT_EQ(std::string(buf), kVersion);
  // Twelve bytes hold eleven characters and the terminator, so the text is cut to fit and still
  // ends properly.
  char small[12];
  nacomgenban(NA_RELEASE, small, sizeof small);
  EXPECT_STREQ(small, "Quorvane/Ne");
}

// Builds a packet with two blocks, sends it, and feeds the same bytes back as the received packet,
// so both directions are checked against one set of values. The packet takes 55 bytes: 13 of
// header, 8 + 8 + 18 for the supervisor block with its stamp and array, and 8 for the encryption
// block.
TEST_F(NegotiationTrace, BothDirectionsTraceTheirHeaderVersionAndValues) {
  open("support");
  ASSERT_EQ(nacomsu(cx, NA_SVC_SUPERVISOR, NACOM_VERSION_STAMP, NA_RELEASE), 0);
  // With no data only the status is recorded. The block therefore shows up with 0 fields and error
  // 12650, and it is what turns the "Error sent?" line to TRUE.
  ASSERT_EQ(nacomsd(cx, NA_SVC_ENCRYPTION, 12650, NACOM_RAW, nullptr, 0), 0);
  const uint16_t ids[] = {4, 1};
  ASSERT_EQ(nacomsa(cx, NA_SVC_SUPERVISOR, NACOM_UB2, 2, ids), 0);
  ASSERT_EQ(nacomsn(cx), 0);
  ASSERT_EQ(script.sent.size(), 1u);
  const bytes sent = script.sent[0];
  EXPECT_TRUE(has("nacomsu: entry\n")) << text();
  EXPECT_TRUE(has("nacomsu: direction:\toutbound\n\t service:\tsupervisor\n\t data type:\t"
                  "version stamp\n\t data length:\t4\n"))
      << text();
  EXPECT_TRUE(has("nacomsa: Sending array of type 2 byte numeric with 2 elements\n"));
  EXPECT_TRUE(has("nacomsn: Packet length\t" + std::to_string(sent.size()) +
                  "\n\t # of services\t2\n\t Error sent?\tTRUE\n"))
      << text();
  EXPECT_TRUE(has("nacomsn: Version transmitted: " + kVersion + "\n"));
  EXPECT_TRUE(has("nacomsn: sending " + std::to_string(sent.size()) + " bytes\n"));
  EXPECT_TRUE(has("nacomsn: exit\n"));

  script.chunks.push_back(sent);
  ASSERT_EQ(nacomrc(cx), 0);
  uint32_t count = 0;
  void *elements = nullptr;
  uint32_t release = 0;
  // Values are read in the order they were added, so the version stamp has to be taken before the
  // array.
  ASSERT_EQ(nacomrp(cx, NA_SVC_SUPERVISOR, NACOM_VERSION_STAMP, &release, nullptr), 0);
  ASSERT_EQ(nacomra(cx, NA_SVC_SUPERVISOR, NACOM_UB2, &count, &elements), 0);
  // nacomra hands over an allocated array that the caller must release.
  free(elements);
  EXPECT_TRUE(has("nacomrc: Length\t" + std::to_string(sent.size()) +
                  "\n\t # of services\t2\n\t Error rec'd?\tTRUE\n"))
      << text();
  EXPECT_TRUE(has("nacomrc: Version received: " + kVersion + "\n"));
  EXPECT_TRUE(has("nacomrc: service\tsupervisor\n\t # of fields\t2\n\t TUMBIX error\t0\n"));
  EXPECT_TRUE(has("nacomrc: service\tencryption\n\t # of fields\t0\n\t TUMBIX error\t12650\n"));
  EXPECT_TRUE(has("nacomrc: \tdata length\t4\n\t\tdata type\tversion stamp\n"));
  EXPECT_TRUE(has("nacomrp: direction:\tinbound\n\t service:\tsupervisor\n"));
  // The 14 bytes are a 10-byte array header plus two elements of 2 bytes each.
  EXPECT_TRUE(has("nacomra: Received array of type 2 byte numeric (14 bytes) with 2 elements\n"))
      << text();
  // Nothing failed, so no failure line.
  EXPECT_FALSE(has("failed with error")) << text();
}

// At the administrator's level only entries, exits and failures show.
TEST_F(NegotiationTrace, MismatchesAndFailuresAreTracedWithTheirNumbers) {
  open("admin");
  // A complete header with a correct length of 13 and no services, so the magic number is the only
  // thing wrong with it.
  const bytes bad_magic = {0xCA, 0xFE, 0xBA, 0xBE, 0, 13, 8, 0, 0x50, 0, 0, 0, 0};
  script.chunks.push_back(bad_magic);
  EXPECT_EQ(nacomrc(cx), NAE_BAD_MAGIC);
  // The whole file is compared, so an extra line would fail too. The first two lines come from the
  // nacomin call in open.
  EXPECT_EQ(text(),
            "nacomin: entry\n"
            "nacomin: exit\n"
            "nacomrc: entry\n"
            "nacomrc: INVALID MAGIC NUMBER: 0xcafebabe. Should have been: 0xdeadbeef\n"
            "nacomrc: failed with error 2514\n"
            "nacomrc: exit\n");

  // A value of another type: both type names; then running out of values
  // is no failure.
  const bytes ub1 = {0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x01, 0x00, 0x02, 0x07};
  script.chunks.push_back(packet(1, 0, ub1));
  ASSERT_EQ(nacomrc(cx), 0);
  // From here on only the text after the mark is compared, which keeps the earlier lines out of
  // the expected string.
  const size_t mark = text().size();
  uint32_t u4 = 0;
  uint8_t u1 = 0;
  // A mismatch does not use up the value: the next call asks for the right type and still gets it.
  // The third call finds nothing left and returns NAE_NO_DATA, yet its trace shows only entry and
  // exit.
  EXPECT_EQ(nacomrp(cx, NA_SVC_ENCRYPTION, NACOM_UB4, &u4, nullptr), NAE_TYPE_MISMATCH);
  EXPECT_EQ(nacomrp(cx, NA_SVC_ENCRYPTION, NACOM_UB1, &u1, nullptr), 0);
  EXPECT_EQ(nacomrp(cx, NA_SVC_ENCRYPTION, NACOM_UB1, &u1, nullptr), NAE_NO_DATA);
  EXPECT_EQ(nacomsu(cx, NA_SVC_ENCRYPTION, 9, 0), NAE_BAD_TYPE);
  EXPECT_EQ(text().substr(mark),
            "nacomrp: entry\n"
            "nacomrp: requested data type: \"4 byte numeric\"\n"
            "nacomrp: received data type: \"1 byte numeric\"\n"
            "nacomrp: failed with error 2513\n"
            "nacomrp: exit\n"
            "nacomrp: entry\n"
            "nacomrp: exit\n"
            "nacomrp: entry\n"
            "nacomrp: exit\n"
            "nacomsu: entry\n"
            "nacomsu: invalid data type: 9\n"
            "nacomsu: failed with error 2511\n"
            "nacomsu: exit\n");

  // A failed send still traces its number.
  const size_t mark2 = text().size();
  // The transport's own result, -5, is traced as it came, while the caller gets NAE_SEND_FAILED,
  // traced as 12636.
  script.send_result = -5;
  ASSERT_EQ(nacomsu(cx, NA_SVC_SUPERVISOR, NACOM_UB2, 1), 0);
  EXPECT_EQ(nacomsn(cx), NAE_SEND_FAILED);
  EXPECT_EQ(text().substr(mark2),
            "nacomsu: entry\n"
            "nacomsu: exit\n"
            "nacomsn: entry\n"
            "nacomsn: send failed with error -5\n"
            "nacomsn: failed with error 12636\n"
            "nacomsn: exit\n");
}

TEST_F(NegotiationTrace, ErrorStatusesAreTracedWithTheirServices) {
  open("admin");
  // Builds an eight-byte block header: the service, a count of 0 values, and the status with its
  // high byte first. 2510 becomes 00 00 09 CE. The first byte is fixed at 0, so the service number
  // has to stay below 256.
  auto block = [](uint16_t id, uint32_t st) {
    return bytes{0, static_cast<uint8_t>(id), 0, 0, static_cast<uint8_t>(st >> 24),
                 static_cast<uint8_t>(st >> 16), static_cast<uint8_t>(st >> 8),
                 static_cast<uint8_t>(st)};
  };
  script.chunks.push_back(packet(2, 2, cat({block(1, 2510), block(3, 12650)})));
  ASSERT_EQ(nacomrc(cx), 0);
  const size_t mark = text().size();
  // Both statuses are traced with their services, but the call returns one number: the 2510 in the
  // first block comes back as NAE_INTERNAL, traced as 12699.
  EXPECT_EQ(nacomer(cx, NACOM_RECEIVED), NAE_INTERNAL);
  ASSERT_EQ(nacomsd(cx, NA_SVC_CHECKSUM, 12657, NACOM_RAW, nullptr, 0), 0);
  // The outgoing packet is examined apart from the received one, so only the 12657 just added is
  // found. The wording changes from "received from" to "returned by" with the direction.
  EXPECT_EQ(nacomer(cx, NACOM_OUTGOING), 12657);
  EXPECT_EQ(text().substr(mark),
            "nacomer: entry\n"
            "nacomer: error 2510 received from authentication service\n"
            "nacomer: error 12650 received from crypto-checksumming service\n"
            "nacomer: failed with error 12699\n"
            "nacomer: exit\n"
            "nacomsd: entry\n"
            "nacomsd: exit\n"
            "nacomer: entry\n"
            "nacomer: error 12657 returned by crypto-checksumming service\n"
            "nacomer: failed with error 12657\n"
            "nacomer: exit\n");
}

TEST_F(NegotiationTrace, AContextThatCannotBeAllocatedIsTraced) {
  open("admin");
  // A second pointer, so that cx from open stays intact for TearDown.
  nacomctx *other = nullptr;
  // Makes the next allocation fail, which is the one for the context itself, as the size in the
  // expected line confirms. It is set after open, whose own allocations must succeed.
  slallocfailnth(1);
  EXPECT_EQ(nacomin(&sec, &script, script_send, script_receive, &other), NAE_NO_MEMORY);
  EXPECT_TRUE(has("nacomin: failure to allocate " + std::to_string(sizeof(nacomctx)) +
                  " bytes: error 12634\nnacomin: failed with error 12634\nnacomin: exit\n"))
      << text();
}

}  // namespace
