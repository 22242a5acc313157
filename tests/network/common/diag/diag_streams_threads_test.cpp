// Threads whose first writes meet on a diagnostic stream that is not open
// yet, as the connections of a threaded client do on a trace file that no
// one has written: the stream opens once, and every line reaches the file
// whole.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>

#include "network/common/diag/diag_streams.h"
#include "network/common/diag/file_stream.h"
#include "support/file_text.h"
#include "support/run_together.h"
#include "support/temp_dir.h"

namespace {

using testsupport::FileStream;
using testsupport::slurp;

const int kThreads = 4;
const int kLines = 50;
const int kRounds = 20;

// Open descriptors of the process: a stream opened twice keeps one more.
int open_fds() {
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (readdir(d) != nullptr) n++;
  closedir(d);
  return n;
}

// Thread t's line i: its own letter, long enough that a second open's
// writes over the first's would tear it.
std::string line_of(int t) { return std::string(120, static_cast<char>('A' + t)); }

// Each thread's lines, every one whole and every one there, and nothing
// else.
void expect_whole_lines(const std::string &text, const std::string &where) {
  std::map<std::string, int> seen;
  int other = 0;
  std::string first_other;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    bool known = false;
    for (int t = 0; t < kThreads; t++)
      if (line == line_of(t)) known = true;
    if (known)
      seen[line]++;
    else if (other++ == 0)
      first_other = line.substr(0, 80);
  }
  EXPECT_EQ(0, other) << where << ": first torn line: " << first_other;
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(kLines, seen[line_of(t)]) << where << ", thread " << t;
}

// The threads' first calls are writes, half raw and half formatted, to the
// stream the case names; each case runs on fresh streams for some rounds,
// since a race shows only when the first writes really meet.
TEST(DiagStreamsThreads, FirstWritesOfSeveralThreadsOpenTheStreamOnce) {
  const struct {
    const char *label;
    bool split;  // written through a split stream over two file streams
  } cases[] = {{"file stream", false}, {"split stream", true}};
  for (const auto &c : cases) {
    for (int round = 0; round < kRounds; round++) {
      testsupport::temp_dir dir;
      const int before = open_fds();
      const std::string where = std::string(c.label) + ", round " + std::to_string(round);
      {
        FileStream first(dir.path().string(), "first.trc");
        FileStream second(dir.path().string(), "second.trc");
        ASSERT_NE(nullptr, first.h);
        ASSERT_NE(nullptr, second.h);
        nldsh *split = nullptr;
        if (c.split) {
          nlepe pe = {};
          nldsh *pair[2] = {first.h, second.h};
          ASSERT_EQ(0, nldsinit(&pe, &split, nullptr, NLDS_KIND_SPLIT, 0, pair));
        }
        nldsh *target = c.split ? split : first.h;
        testsupport::run_together(kThreads, 60, [&](int t) {
          nlepe pe = {};
          const std::string line = line_of(t) + "\n";
          for (int i = 0; i < kLines; i++) {
            if (t % 2 == 0)
              nldswrite(&pe, target, line.data(), line.size());
            else
              nldsfprintf(&pe, target, "%s", line.c_str());
          }
          EXPECT_EQ(0, pe.nlepenerrs) << where << ", thread " << t;
        });
        // One stream opened once holds one descriptor; the split stream's
        // two members hold one each.
        EXPECT_EQ(before + (c.split ? 2 : 1), open_fds()) << where;
        nlepe pe = {};
        if (c.split) {
          EXPECT_EQ(0, nldsdestroy(&pe, &split));
          EXPECT_EQ(0, nldsclose(&pe, second.h));
        }
        EXPECT_EQ(0, nldsclose(&pe, first.h));
      }
      EXPECT_EQ(before, open_fds()) << where;
      expect_whole_lines(slurp(dir / "first.trc"), where + ", first file");
      if (c.split) expect_whole_lines(slurp(dir / "second.trc"), where + ", second file");
      if (HasFailure()) return;
    }
  }
}

// One thread asks whether a file stream is at its end while the others'
// first writes open it and write: the end check reads the stream's file
// under the lock the writes and the open take, so it sees the file either
// not yet open or opened whole, and every line still reaches the file.
TEST(DiagStreamsThreads, EndChecksMeetTheFirstWritesOfOtherThreads) {
  const int writers = kThreads - 1;
  for (int round = 0; round < kRounds; round++) {
    testsupport::temp_dir dir;
    const std::string where = "round " + std::to_string(round);
    FileStream s(dir.path().string(), "end.trc");
    ASSERT_NE(nullptr, s.h);
    std::atomic<int> writing{writers};
    int answers[2] = {0, 0};  // 0 (not open, or at the end), 207
    int others = 0;
    testsupport::run_together(kThreads, 60, [&](int t) {
      if (t == writers) {
        // At least once, and bounded: the writers end within the run's own
        // time limit, and on a loaded machine they may end before this
        // thread's first check.
        int i = 0;
        do {
          const int32_t rc = nldsend(s.h);
          if (rc == 0) answers[0]++;
          else if (rc == NLDS_ERR_NOTEND) answers[1]++;
          else others++;
        } while (++i < 100000 && writing.load() > 0);
        return;
      }
      nlepe pe = {};
      const std::string line = line_of(t) + "\n";
      for (int i = 0; i < kLines; i++) nldswrite(&pe, s.h, line.data(), line.size());
      EXPECT_EQ(0, pe.nlepenerrs) << where << ", thread " << t;
      writing.fetch_sub(1);
    });
    EXPECT_EQ(0, others) << where;
    EXPECT_GT(answers[0] + answers[1], 0) << where;
    // Open and written, with nothing read: not at its end.
    EXPECT_EQ(NLDS_ERR_NOTEND, nldsend(s.h)) << where;
    nlepe pe = {};
    EXPECT_EQ(0, nldsclose(&pe, s.h));
    EXPECT_EQ(0, nldsend(s.h)) << where << ": closed";
    std::map<std::string, int> seen;
    std::istringstream in(slurp(dir / "end.trc"));
    for (std::string line; std::getline(in, line);) seen[line]++;
    for (int t = 0; t < writers; t++) EXPECT_EQ(kLines, seen[line_of(t)]) << where << ", thread " << t;
    EXPECT_EQ(static_cast<size_t>(writers), seen.size()) << where << ": no torn line";
    if (HasFailure()) return;
  }
}

// One thread flushes a file stream while the others' first writes open it
// and write, as a connection's trace flush meets another connection's first
// trace lines: the flush looks at the stream's file under the lock the
// writes and the open take, so it finds the file not yet open (and says
// so) or opened whole, and every line still reaches the file.
TEST(DiagStreamsThreads, FlushesMeetTheFirstWritesOfOtherThreads) {
  const int writers = kThreads - 1;
  for (int round = 0; round < kRounds; round++) {
    testsupport::temp_dir dir;
    const std::string where = "round " + std::to_string(round);
    FileStream s(dir.path().string(), "flush.trc");
    ASSERT_NE(nullptr, s.h);
    std::atomic<int> writing{writers};
    int flushed = 0, not_open = 0, others = 0;
    testsupport::run_together(kThreads, 60, [&](int t) {
      if (t == writers) {
        // At least once, and bounded, as the end checks above.
        int i = 0;
        do {
          nlepe pe = {};
          const int32_t rc = nldsflush(&pe, s.h);
          if (rc == 0) flushed++;
          else if (rc == NLDS_ERR_NOTOPEN) not_open++;
          else others++;
        } while (++i < 100000 && writing.load() > 0);
        return;
      }
      nlepe pe = {};
      const std::string line = line_of(t) + "\n";
      for (int i = 0; i < kLines; i++) nldswrite(&pe, s.h, line.data(), line.size());
      EXPECT_EQ(0, pe.nlepenerrs) << where << ", thread " << t;
      writing.fetch_sub(1);
    });
    EXPECT_EQ(0, others) << where;
    EXPECT_GT(flushed + not_open, 0) << where;
    nlepe pe = {};
    EXPECT_EQ(0, nldsflush(&pe, s.h)) << where << ": open";
    EXPECT_EQ(0, nldsclose(&pe, s.h));
    std::map<std::string, int> seen;
    std::istringstream in(slurp(dir / "flush.trc"));
    for (std::string line; std::getline(in, line);) seen[line]++;
    for (int t = 0; t < writers; t++) EXPECT_EQ(kLines, seen[line_of(t)]) << where << ", thread " << t;
    EXPECT_EQ(static_cast<size_t>(writers), seen.size()) << where << ": no torn line";
    if (HasFailure()) return;
  }
}

}  // namespace
