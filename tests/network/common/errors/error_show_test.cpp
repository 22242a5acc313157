// Showing messages on the network log and printing the error stack to a
// stream: what reaches the file, what reaches the error record's buffer and
// never past its bounds, and which failure is raised to the handler.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "network/common/context/global_context.h"
#include "network/common/diag/file_stream.h"
#include "network/common/datetext/date_text.h"
#include "network/common/errors/error_stack.h"
#include "network/common/errors/error_support.h"
#include "network/common/messages/message_context.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using testsupport::FileStream;
using testsupport::slurp;

// A global context of its own (not the process's) with a message context,
// an error stack and a log file that is also the stack's default stream.
struct Shown {
  testsupport::temp_dir dir;
  FileStream log;
  nlemcx* mcx = nullptr;
  nlercx* cx = nullptr;
  nlepe pe{};
  nlstdgd gd{};
  explicit Shown(uint32_t maxsize = 0) : log(dir.path().string(), "net.log", 0, maxsize) {
    EXPECT_EQ(nleminz(nullptr, &mcx, nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(nlemfireg(nullptr, mcx, 35, "NETWORK", 7, "NLT", 3), 0);
    EXPECT_EQ(nlerinit(nullptr, &cx, mcx, log.h), 0);
    gd.nlsgdnpe = &pe;
    gd.nlsgdnls = log.h;
    gd.nlsgdnec = mcx;
    gd.nlsgdnsc = cx;
  }
  ~Shown() {
    nldatrm(&gd);  // the date context a dated line created
    nlerdestroy(nullptr, &cx);
    nlemdestroy(nullptr, &mcx);
  }
  std::string text() const { return slurp(log.path()); }
};

using ertest::guarded;

TEST(ErrorShow, WritesTheMessageToTheLog) {
  Shown s;
  struct {
    int32_t fac, num, indent;
    uint32_t flags;
    const char* want;
  } cases[] = {
      {1, 600, 0, 0, "NL-00600: null context"},
      {1, 600, 0, NLERSHOW_NOPREFIX, "null context"},
      {1, 600, 0, NLERSHOW_ENDLINE, "NL-00600: null context\n"},
      {1, 600, 0, NLERSHOW_ENDLINE | NLERSHOW_NEWLINE, "NL-00600: null context\n\n"},
      {1, 600, 3, NLERSHOW_NOPREFIX | NLERSHOW_NEWLINE, "   null context\n"},
      // A text that ends with a newline gets no second one from flag 2.
      {35, 2185, 0, NLERSHOW_NOPREFIX | NLERSHOW_ENDLINE, "password verification succeeded\n"},
      {35, 2185, 0, NLERSHOW_NOPREFIX | NLERSHOW_NEWLINE, "password verification succeeded\n\n"},
  };
  std::string before;
  for (const auto& c : cases) {
    EXPECT_EQ(nlershow(&s.gd, c.fac, c.indent, c.flags, c.num), 0) << c.want;
    std::string now = s.text();
    EXPECT_EQ(now.substr(before.size()), c.want);
    before = now;
  }
  // The text is a format over the caller's arguments.
  EXPECT_EQ(nlershow(&s.gd, 35, 0, NLERSHOW_NOPREFIX, 2129, "nzwalletopen", 28750), 0);
  EXPECT_EQ(nlershow(&s.gd, 1, 0, NLERSHOW_ENDLINE, 51, "7", "9"), 0);
  EXPECT_EQ(s.text().substr(before.size()),
            "nzwalletopen() returned error 28750\n"
            "NL-00051: internal error: code 7 in facility 9\n");
  EXPECT_EQ(s.cx->nlercxcd, 0);
  EXPECT_EQ(s.pe.nlepenerrs, 0);
}

TEST(ErrorShow, IndentHundredFormatsIntoTheRecordsBufferWithinItsBounds) {
  Shown s;
  char buf[400];
  memset(buf, '#', sizeof buf);
  s.pe.nlepe_buf = buf;
  s.pe.nlepe_bsize = 300;
  // An argument far longer than the buffer: cut at what the 8-bit length
  // can report, nothing written past it, and nothing on the log.
  std::string big(1000, 'x');
  EXPECT_EQ(nlershow(&s.gd, 35, NLERSHOW_TOREC, NLERSHOW_NOPREFIX, 2100, big.c_str()), 0);
  EXPECT_EQ(s.pe.nlepe_blen, 255);
  EXPECT_EQ(std::string(buf), std::string(255, 'x'));
  EXPECT_EQ(std::string(buf + 256, sizeof buf - 256), std::string(sizeof buf - 256, '#'));
  // A smaller buffer holds its size less the terminator; the selector puts
  // no blanks before the text.
  memset(buf, '#', sizeof buf);
  s.pe.nlepe_bsize = 16;
  EXPECT_EQ(nlershow(&s.gd, 1, NLERSHOW_TOREC, 0, 600), 0);
  EXPECT_EQ(std::string(buf), "NL-00600: null ");
  EXPECT_EQ(s.pe.nlepe_blen, 15);
  EXPECT_EQ(std::string(buf + 16, sizeof buf - 16), std::string(sizeof buf - 16, '#'));
  EXPECT_EQ(s.text(), "");
  // A record without a buffer has nowhere to take the text.
  s.pe.nlepe_buf = nullptr;
  EXPECT_EQ(guarded(s.cx, [&] { nlershow(&s.gd, 1, NLERSHOW_TOREC, 0, 600); }), 700);
  EXPECT_EQ(nlergoc(s.cx, 1), 700);
  EXPECT_EQ(s.text(), "");
}

TEST(ErrorShow, FailuresAreRaisedToTheHandler) {
  struct {
    const char* name;
    void (*prepare)(Shown&);
    int32_t fac;
    int want;
    const char* logged;
  } cases[] = {
      {"no log stream", [](Shown& s) { s.gd.nlsgdnls = nullptr; }, 1, 700, ""},
      {"unknown facility", [](Shown&) {}, 77, 603, ""},
      // The process record is full of older failures: the raise still
      // names the one that happened.
      {"full record", [](Shown& s) {
         for (int i = 0; i < NLEPE_MAXERRS; i++) nlepepe(&s.pe, 1, 601, NLEPE_KIND_PUSH);
       }, 77, 603, ""},
      // The log has reached its largest size: the stream's failure.
      {"log full", [](Shown& s) {
         nlepe pe{};
         EXPECT_EQ(nldswrite(&pe, s.log.h, "12345", 5), 0);
       }, 1, NLDS_ERR_FMAX, "12345"},
  };
  for (const auto& c : cases) {
    Shown s(4);
    c.prepare(s);
    EXPECT_EQ(guarded(s.cx, [&] { nlershow(&s.gd, c.fac, 0, 0, 600); }), c.want) << c.name;
    EXPECT_EQ(nlergmfi(s.cx, 1), 1) << c.name;
    EXPECT_EQ(nlergoc(s.cx, 1), c.want) << c.name;
    EXPECT_EQ(s.cx->nlercxtfr, nullptr) << c.name;
    nlepe pe{};
    nldsflush(&pe, s.log.h);
    EXPECT_EQ(s.text(), c.logged) << c.name;
  }
  EXPECT_EQ(nlershow(nullptr, 1, 0, 0, 600), 700);
}

TEST(ErrorShow, WithoutAFrameTheFailureIsPrintedAndReturned) {
  Shown s;
  EXPECT_EQ(nlershow(&s.gd, 77, 0, 0, 600), 603);
  EXPECT_EQ(s.text(), "NL-00603: emfi not registered\n");
}

TEST(ErrorShow, DateFlagPutsTheDateTextFirst) {
  Shown s;
  int raised = guarded(s.cx, [&] { nlershow(&s.gd, 1, 0, NLERSHOW_DATE, 600); });
  EXPECT_EQ(raised, 0);
  EXPECT_TRUE(std::regex_match(
      s.text(), std::regex("[0-9]{2}-[A-Z]{3}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: "
                           "NL-00600: null context")))
      << s.text();
}

// Raising calls with no frame linked print the whole stack to the default
// stream and return to their caller.
TEST(ErrorStackPrint, RaisingWithoutAFramePrintsTheStack) {
  struct {
    const char* name;
    void (*call)(nlercx*);
    const char* want;
  } cases[] = {
      {"nlersec", [](nlercx* cx) { nlersec(cx, 1, 600, 0); }, "NL-00600: null context\n"},
      {"nlersic", [](nlercx* cx) { nlersic(cx, 9, 77, 0); },
       "NL-00051: internal error: code 77 in facility 9\n"},
      {"nlerrse", [](nlercx* cx) { nlerrec(cx, 1, 601, 0); nlerrse(cx); },
       "NL-00601: memory allocation failed\n"},
      {"nlerfec", [](nlercx* cx) { nlerfec(cx, 1, 601); },
       "NL-00052: fatal network error\n NL-00601: memory allocation failed\n"},
      {"nlerpop", [](nlercx* cx) { nlerpop(cx, 0, 5); }, ""},
  };
  for (const auto& c : cases) {
    Shown s;
    c.call(s.cx);  // returns here
    EXPECT_EQ(s.text(), c.want) << c.name;
  }
}

TEST(ErrorStackPrint, StreamChoice) {
  Shown s;
  testsupport::temp_dir other;
  FileStream out(other.path().string(), "dump");
  nlerrec(s.cx, 1, 600, 0);
  nlerpestk(s.cx, out.h);  // a given stream wins over the default
  EXPECT_EQ(slurp(out.path()), "NL-00600: null context\n");
  EXPECT_EQ(s.text(), "");
  nlerdmp(s.cx, 0);  // the default stream
  EXPECT_EQ(s.text(), "NL-00600: null context\n");
  s.cx->nlercxsh = nullptr;
  nlerdmp(s.cx, 0);  // no stream at all: nothing, and no fault
  nlerpestk(nullptr, out.h);
  EXPECT_EQ(slurp(out.path()), "NL-00600: null context\n");
}

// The optional renderer of operating-system entries serves one rendering
// and is then cleared; the built-in text takes over.
int renderer_calls = 0;
int32_t custom_text(slerc* rec, char* buf, size_t size, int32_t indent) {
  renderer_calls++;
  return snprintf(buf, size, "%*scustom %d", indent, "", rec->slercerrno);
}

TEST(ErrorStackPrint, TheOperatingSystemRendererServesOnce) {
  Shown s;
  slerc a{}, b{};
  a.slercerrno = 13;
  b.slercerrno = 2;
  nlerrsc(s.cx, 3, &a);
  nlerrsc(s.cx, 3, &b);
  slerc quiet{};  // no system error number: never handed to the renderer
  nlerrsc(s.cx, 3, &quiet);
  nlersetsf(s.cx, custom_text);
  renderer_calls = 0;
  char buf[512];
  size_t len = 0;
  ASSERT_EQ(nlerbem(s.cx, 1, buf, sizeof buf, &len), 0);
  EXPECT_EQ(renderer_calls, 1);
  EXPECT_EQ(s.cx->errtostr_nlercx, nullptr);
  std::string want = std::string("\n custom 2\n  Linux Error: 13: ") + strerror(13) + "\n";
  EXPECT_EQ(std::string(buf, len), want);
  ASSERT_EQ(nlerbem(s.cx, 1, buf, sizeof buf, &len), 0);
  EXPECT_EQ(renderer_calls, 1);
  EXPECT_EQ(std::string(buf, len).substr(0, 18), "\n Linux Error: 2: ");
}

// A renderer's count is never trusted past the room it was given, and a
// negative count writes nothing.
TEST(ErrorStackPrint, TheRenderersCountIsBounded) {
  struct {
    nlererrtostr renderer;
    size_t want;
  } cases[] = {
      {[](slerc*, char* buf, size_t size, int32_t) -> int32_t {
         if (size > 0) buf[0] = '\0';
         return -5;
       }, 1},  // the newline alone
      {[](slerc*, char* buf, size_t size, int32_t) -> int32_t {
         memset(buf, 'r', size);
         return 100000;
       }, 31},
  };
  for (const auto& c : cases) {
    Shown s;
    slerc a{};
    a.slercerrno = 2;
    nlerrsc(s.cx, 3, &a);
    nlersetsf(s.cx, c.renderer);
    char buf[64];
    memset(buf, '#', sizeof buf);
    size_t len = 0;
    ASSERT_EQ(nlerbem(s.cx, 1, buf, 32, &len), 0);
    EXPECT_EQ(len, c.want);
    EXPECT_EQ(strlen(buf), len);
    EXPECT_EQ(std::string(buf + 32, 32), std::string(32, '#'));
  }
}

}  // namespace
