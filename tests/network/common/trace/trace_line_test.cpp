// Trace lines on the trace stream: the level filter, the function name and
// message text, the consistency test of the caller's format against the
// message text, hex dumps and failing streams.
#include <stdint.h>

#include "core/os/os_alloc.h"
#include "network/common/trace/trace_internal.h"
#include "network/common/trace/trace_support.h"

namespace {

using tracetest::top;
using tracetest::TraceFile;
using tracetest::TraceTest;

const uint32_t kFn = NLDT_FN_TRACE;  // "nldtotrc"

class TraceLine : public TraceTest {};

TEST_F(TraceLine, LevelDecidesWhatIsWritten) {
  TraceFile f(dir_.path().string(), "cli.trc");
  nldtcx *cx = make(f, "err");
  ASSERT_NE(nullptr, cx);
  EXPECT_EQ(NLDT_LEVEL_ERR, cx->nldtcxlevel);
  nlepe pe = {};
  EXPECT_EQ(0, nldtotrc(&pe, cx, nullptr, kFn, 10, 4, 0, NLDT_MSG_ENTRY, nullptr));  // above: nothing
  EXPECT_EQ(0, nldtotrc(&pe, cx, nullptr, kFn, 11, 2, 0, NLDT_MSG_ENTRY, nullptr));
  EXPECT_EQ(0, nldtotrc(&pe, cx, nullptr, kFn, 12, 0, 0, NLDT_MSG_EXIT, nullptr));   // level 0: always
  EXPECT_EQ("nldtotrc: entry\nnldtotrc: exit\n", f.text());
  EXPECT_EQ(0, pe.nlepenerrs);
  // Level 0 calls are written while the context exists, even when off.
  ASSERT_EQ(0, nldtlvlalter(&pe, cx, 0));
  EXPECT_EQ(0, nldtotrc(&pe, cx, nullptr, kFn, 13, 1, 0, NLDT_MSG_ENTRY, nullptr));
  EXPECT_EQ(0, nldtotrc(&pe, cx, nullptr, kFn, 14, 0, 0, NLDT_MSG_EXIT, nullptr));
  EXPECT_EQ("nldtotrc: entry\nnldtotrc: exit\nnldtotrc: exit\n", f.text());
  EXPECT_EQ(0, nldtdestroy(&pe, &cx));
  EXPECT_EQ(nullptr, cx);
}

TEST_F(TraceLine, CallerFormatMustMatchTheMessageText) {
  TraceFile f(dir_.path().string(), "fmt.trc");
  nldtcx *cx = make(f, "support");
  ASSERT_NE(nullptr, cx);
  nlepe pe = {};
  // Message 1004 is "%s".
  nldtotrc(&pe, cx, nullptr, kFn, 20, 16, 0, 1004, "%s", "hello");
  nldtotrc(&pe, cx, nullptr, kFn, 21, 16, 0, 1004, "%d", 5);
  nldtotrc(&pe, cx, nullptr, kFn, 22, 16, 0, 1004, "%s %d", "more", 6);  // extra: allowed
  nldtotrc(&pe, cx, nullptr, kFn, 23, 16, 0, 1004, nullptr);            // no arguments for "%s"
  nldtotrc(&pe, cx, nullptr, kFn, 24, 16, 0, 1004, "%-8s", "x");         // "%-" is not "%s"
  nldtotrc(&pe, cx, nullptr, kFn, 25, 16, 0, 1004, "%p", static_cast<void *>(&pe));
  EXPECT_EQ(
      "nldtotrc: hello\n"
      "nldtotrc: Error: Inconsistent trace parameters line: 21\n"
      "nldtotrc: more\n"
      "nldtotrc: Error: Inconsistent trace parameters line: 23\n"
      "nldtotrc: Error: Inconsistent trace parameters line: 24\n"
      "nldtotrc: Error: Inconsistent trace parameters line: 25\n",
      f.text());
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceLine, LongArgumentsKeepTheirFullWidth) {
  TraceFile f(dir_.path().string(), "wide.trc");
  nldtcx *cx = make(f, "16");
  ASSERT_NE(nullptr, cx);
  nlepe pe = {};
  // Message 1005 is "%s = %ld".
  long big = 0x123456789ABCDEF0L;
  nldtotrc(&pe, cx, nullptr, kFn, 30, 16, 0, 1005, "%s%ld", "size", big);
  nldtotrc(&pe, cx, nullptr, kFn, 31, 16, 0, 1005, "%s%ld", "neg", -4294967297L);
  // An int where the text wants a long is refused rather than misread.
  nldtotrc(&pe, cx, nullptr, kFn, 32, 16, 0, 1005, "%s%d", "narrow", 1);
  // The same first letter is not enough: a double is not a long.
  nldtotrc(&pe, cx, nullptr, kFn, 33, 16, 0, 1005, "%s%lf", "real", 1.5);
  EXPECT_EQ(
      "nldtotrc: size = 1311768467463790320\n"
      "nldtotrc: neg = -4294967297\n"
      "nldtotrc: Error: Inconsistent trace parameters line: 32\n"
      "nldtotrc: Error: Inconsistent trace parameters line: 33\n",
      f.text());
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceLine, HexDumpRows) {
  TraceFile f(dir_.path().string(), "dump.trc");
  nldtcx *cx = make(f, "support");
  ASSERT_NE(nullptr, cx);
  nlepe pe = {};
  const uint8_t bytes[10] = {'A', 'b', 0x00, 0x7F, ' ', 0xFF, '~', '1', 0x0A, 'z'};
  nldtotrc(&pe, cx, nullptr, kFn, 40, 16, NLDT_BIT_HEXDUMP, 0, 1004, 10, bytes);
  EXPECT_EQ(
      "nldtotrc:41 62 00 7F 20 FF 7E 31  |Ab.. .~1|\n"
      "nldtotrc:0A 7A 00 00 00 00 00 00  |.z......|\n",
      f.text());
  // Straight to a stream, without a prefix; nothing for no bytes.
  TraceFile g(dir_.path().string(), "plain.trc");
  EXPECT_EQ(0, nldthdump(&pe, g.h, nullptr, 0, bytes, 3));
  EXPECT_EQ(0, nldthdump(&pe, g.h, nullptr, 0, nullptr, 5));
  EXPECT_EQ("41 62 00 00 00 00 00 00  |Ab......|\n", g.text());
  EXPECT_EQ(0, pe.nlepenerrs);
  nldtdestroy(&pe, &cx);
}

TEST_F(TraceLine, MissingMessageGivesTheLookupText) {
  TraceFile f(dir_.path().string(), "lit.trc");
  nlepe pe = {};
  nldtcx *cx = make(f, "support");
  ASSERT_NE(nullptr, cx);
  // Unknown message: the lookup's own "not found" text, with a newline.
  nldtotrc(&pe, cx, nullptr, kFn, 50, 16, 0, 4999, nullptr);
  std::string t = f.text();
  EXPECT_EQ(0u, t.find("nldtotrc: Message 4999 not found")) << t;
  EXPECT_EQ('\n', t.back());
  EXPECT_EQ(0, pe.nlepenerrs);
  nldtdestroy(&pe, &cx);
}

// A line is written in one piece, its name and text together, however
// long; one that cannot be built for want of memory is not written at all.
TEST_F(TraceLine, ALineIsWrittenWholeOrNotAtAll) {
  TraceFile f(dir_.path().string(), "whole.trc");
  nlepe pe = {};
  ASSERT_EQ(0, nldsopen(&pe, f.h));
  const std::string text(2000, 'x');
  EXPECT_EQ(0, nldtwritef(&pe, f.h, "fn", "%s|%d\n", text.c_str(), 42));
  EXPECT_EQ(0, nldtwritef(&pe, f.h, nullptr, "%s", "bare\n"));
  slallocfailnth(1);
  EXPECT_EQ(NLDT_ERR_WRITE, nldtwritef(&pe, f.h, "fn", "%s\n", text.c_str()));
  slallocfailnth(0);
  EXPECT_EQ(NLDT_ERR_WRITE, top(pe));
  EXPECT_EQ("fn: " + text + "|42\nbare\n", f.text());
}

TEST_F(TraceLine, StreamFailuresArePushedNotReturned) {
  // A trace directory that does not exist: the level cannot open the stream.
  TraceFile bad(dir_.path().string() + "/missing", "x.trc");
  nldtcfg cfg = {};
  cfg.nldtcfghaslevel = 1;
  cfg.nldtcfglevel = {"user", 4};
  nldtcx *cx = nullptr;
  nlepe pe = {};
  EXPECT_EQ(NLDT_ERR_OPEN, nldtincfg(&pe, &cx, bad.h, &cfg));
  EXPECT_EQ(nullptr, cx);
  EXPECT_EQ(NLDT_ERR_OPEN, top(pe));
  // A file full after a few bytes: the call still returns 0 and pushes 506.
  TraceFile full(dir_.path().string(), "full.trc", 4);
  cx = make(full, "user");
  ASSERT_NE(nullptr, cx);
  pe = {};
  EXPECT_EQ(0, nldtotrc(&pe, cx, nullptr, kFn, 60, 4, 0, NLDT_MSG_ENTRY, nullptr));
  EXPECT_EQ(0, nldtotrc(&pe, cx, nullptr, kFn, 61, 4, 0, NLDT_MSG_ENTRY, nullptr));
  EXPECT_EQ(NLDT_ERR_WRITE, top(pe));
  pe = {};
  const uint8_t b[1] = {1};
  EXPECT_EQ(NLDT_ERR_WRITE, nldthdump(&pe, full.h, "p", 0, b, 1));
  EXPECT_EQ(NLDT_ERR_WRITE, top(pe));
  // No context: 500 pushed, 0 returned.
  pe = {};
  EXPECT_EQ(0, nldtotrc(&pe, nullptr, nullptr, kFn, 62, 0, 0, NLDT_MSG_ENTRY, nullptr));
  EXPECT_EQ(NLDT_ERR_NOCONTEXT, top(pe));
  nldtdestroy(&pe, &cx);
}

}  // namespace
