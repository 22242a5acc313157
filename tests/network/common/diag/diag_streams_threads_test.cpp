// Threads whose first writes meet on a diagnostic stream that is not open
// yet, as the connections of a threaded client do on a trace file that no
// one has written: the stream opens once, and every line reaches the file
// whole.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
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

// Runs kThreads - 1 writers, whose first calls on the file stream write
// kLines lines each, beside one thread that calls check on the stream again
// and again: at least once, and bounded (the writers end within the run's
// own time limit, and on a loaded machine they may end before its first
// check). The check's answers, counted by code, go into *answers.
template <typename Check>
void beside_first_writes(nldsh *h, const std::string &where, Check check, std::map<int32_t, int> *answers) {
  const int writers = kThreads - 1;
  std::atomic<int> writing{writers};
  testsupport::run_together(kThreads, 60, [&](int t) {
    if (t == writers) {
      int i = 0;
      do {
        (*answers)[check(h)]++;
      } while (++i < 100000 && writing.load() > 0);
      return;
    }
    nlepe pe = {};
    const std::string line = line_of(t) + "\n";
    for (int i = 0; i < kLines; i++) nldswrite(&pe, h, line.data(), line.size());
    EXPECT_EQ(0, pe.nlepenerrs) << where << ", thread " << t;
    writing.fetch_sub(1);
  });
}

// The answers counted, all of them among the codes expected, and at least
// one.
void expect_answers(const std::map<int32_t, int> &answers, std::initializer_list<int32_t> codes,
                    const std::string &where) {
  int total = 0;
  for (const auto &[code, n] : answers) {
    EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), code)) << where << ": answer " << code;
    total += n;
  }
  EXPECT_GT(total, 0) << where;
}

// Every writer's lines in the file, and no torn line.
void expect_writers_lines(const std::string &text, const std::string &where) {
  const int writers = kThreads - 1;
  std::map<std::string, int> seen;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) seen[line]++;
  for (int t = 0; t < writers; t++) EXPECT_EQ(kLines, seen[line_of(t)]) << where << ", thread " << t;
  EXPECT_EQ(static_cast<size_t>(writers), seen.size()) << where << ": no torn line";
}

// One thread asks whether a file stream is at its end while the others'
// first writes open it and write: the end check reads the stream's file
// under the lock the writes and the open take, so it sees the file either
// not yet open or opened whole, and every line still reaches the file.
TEST(DiagStreamsThreads, EndChecksMeetTheFirstWritesOfOtherThreads) {
  for (int round = 0; round < kRounds; round++) {
    testsupport::temp_dir dir;
    const std::string where = "round " + std::to_string(round);
    FileStream s(dir.path().string(), "end.trc");
    ASSERT_NE(nullptr, s.h);
    std::map<int32_t, int> answers;
    beside_first_writes(s.h, where, nldsend, &answers);
    // 0 (not open, or at the end) or 207.
    expect_answers(answers, {0, NLDS_ERR_NOTEND}, where);
    // Open and written, with nothing read: not at its end.
    EXPECT_EQ(NLDS_ERR_NOTEND, nldsend(s.h)) << where;
    nlepe pe = {};
    EXPECT_EQ(0, nldsclose(&pe, s.h));
    EXPECT_EQ(0, nldsend(s.h)) << where << ": closed";
    expect_writers_lines(slurp(dir / "end.trc"), where);
    if (HasFailure()) return;
  }
}

// One thread flushes a file stream while the others' first writes open it
// and write, as one connection's trace flush meets another's first trace
// lines: the flush finds the file not yet open (and says so) or opened
// whole, and takes the lock the writes and the open take, so every line
// still reaches the file.
TEST(DiagStreamsThreads, FlushesMeetTheFirstWritesOfOtherThreads) {
  for (int round = 0; round < kRounds; round++) {
    testsupport::temp_dir dir;
    const std::string where = "round " + std::to_string(round);
    FileStream s(dir.path().string(), "flush.trc");
    ASSERT_NE(nullptr, s.h);
    std::map<int32_t, int> answers;
    beside_first_writes(s.h, where, [](nldsh *h) {
      nlepe pe = {};
      return nldsflush(&pe, h);
    }, &answers);
    expect_answers(answers, {0, NLDS_ERR_NOTOPEN}, where);
    nlepe pe = {};
    EXPECT_EQ(0, nldsflush(&pe, s.h)) << where << ": open";
    EXPECT_EQ(0, nldsclose(&pe, s.h));
    expect_writers_lines(slurp(dir / "flush.trc"), where);
    if (HasFailure()) return;
  }
}

}  // namespace
