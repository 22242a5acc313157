// Threads tracing through one trace context at once, as the connections of
// a threaded client do: every line reaches the file whole, never with a
// piece of another thread's line inside it.
#include <stdint.h>

#include <map>
#include <sstream>
#include <string>

#include "network/common/trace/trace_support.h"
#include "support/run_together.h"

namespace {

using tracetest::TraceFile;
using tracetest::TraceTest;

class TraceThreads : public TraceTest {};

const int kCalls = 400;

// Two threads write text lines, a third hex dumps of two rows each; the
// file then holds exactly their lines, each one whole, in some order.
TEST_F(TraceThreads, LinesOfSeveralThreadsReachTheFileWhole) {
  TraceFile f(dir_.path().string(), "threads.trc");
  nldtcx *cx = make(f, "support");
  ASSERT_NE(nullptr, cx);
  nlepe opened = {};
  ASSERT_EQ(0, nldsopen(&opened, f.h));
  const std::string text[2] = {std::string(300, 'A'), std::string(300, 'B')};
  uint8_t dump[16];
  memset(dump, 'C', sizeof dump);
  testsupport::run_together(3, 60, [&](int t) {
    nlepe pe = {};
    for (int i = 0; i < kCalls; i++) {
      // Message 1004 is "%s".
      if (t < 2)
        nldtotrc(&pe, cx, nullptr, NLDT_FN_TRACE, 10, 16, 0, 1004, "%s", text[t].c_str());
      else
        nldtotrc(&pe, cx, nullptr, NLDT_FN_TRACE, 11, 16, NLDT_BIT_HEXDUMP, 0, 1004,
                 static_cast<int>(sizeof dump), dump);
    }
    EXPECT_EQ(0, pe.nlepenerrs) << "thread " << t;
  });
  const struct {
    const char *label;
    std::string line;
    int count;
  } kinds[] = {
      {"A lines", "nldtotrc: " + text[0], kCalls},
      {"B lines", "nldtotrc: " + text[1], kCalls},
      {"dump rows", "nldtotrc:43 43 43 43 43 43 43 43  |CCCCCCCC|", 2 * kCalls},
  };
  std::map<std::string, int> seen;
  for (const auto &k : kinds) seen[k.line] = 0;
  const std::string all = f.text();
  std::istringstream in(all);
  int other = 0;
  std::string first_other;
  for (std::string line; std::getline(in, line);) {
    auto it = seen.find(line);
    if (it != seen.end()) {
      it->second++;
    } else if (other++ == 0) {
      first_other = line.substr(0, 80);
    }
  }
  EXPECT_EQ(0, other) << "first torn line: " << first_other;
  for (const auto &k : kinds) EXPECT_EQ(k.count, seen[k.line]) << k.label;
  ASSERT_FALSE(all.empty());
  EXPECT_EQ('\n', all.back());
  nlepe pe = {};
  nldtdestroy(&pe, &cx);
}

}  // namespace
