// Message facilities: registration rules, the start's built-in texts, and
// message texts with indent, prefix and placeholders for missing messages.
#include <gtest/gtest.h>

#include <string>

#include "network/common/errors/error_stack.h"
#include "network/common/messages/message_context.h"

namespace {

// Holds a started message context for one test. Fatal assertions cannot be used in a constructor,
// so a failed start is only noted and the test carries on with whatever cx holds.
struct Context {
  nlemcx* cx = nullptr;
  Context() { EXPECT_EQ(nleminz(nullptr, &cx, nullptr, nullptr, 0, nullptr, nullptr), 0); }
  ~Context() { nlemdestroy(nullptr, &cx); }
};

// Renders one message without a substitute text. The length starts at 99 so that a call which
// leaves it unset is caught, and it is checked on failures too: even then the buffer must hold a
// terminated string of the reported length.
std::string text(nlemcx* cx, int32_t fac, int32_t num, int32_t nparams,
                 int32_t indent, int32_t prefix, int32_t* rc = nullptr) {
  char buf[512];
  size_t len = 99;
  int32_t r = nlemgmz(nullptr, cx, fac, num, nullptr, nparams, indent, prefix,
                      buf, sizeof buf, &len);
  if (rc != nullptr) *rc = r;
  EXPECT_EQ(len, strlen(buf));
  return buf;
}

TEST(MessageContext, StartWithoutContextCopiesTheBuiltInText) {
  nlepe pe{};
  char buf[10];
  size_t len = 0;
  // With nowhere to put a context, the start fails with 600 but still fills the buffer. Ten bytes
  // leave room for nine characters and the terminator, exactly "NL-00600:".
  EXPECT_EQ(nleminz(&pe, nullptr, nullptr, buf, sizeof buf, &len, nullptr), 600);
  EXPECT_EQ(len, 9u);
  EXPECT_STREQ(buf, "NL-00600:");
  EXPECT_EQ(pe.nlepestk[0].nlertcode, 600);
  EXPECT_EQ(pe.nlepestk[0].nlertflag, NLEPE_KIND_MSGINI);
}

TEST(MessageContext, RegistrationRules) {
  Context c;
  ASSERT_NE(c.cx, nullptr);
  // The start registers facilities 1, 3 and 22 itself; 4 is unknown until the table below adds it.
  EXPECT_NE(nlemfsearch(c.cx, 1), nullptr);
  EXPECT_NE(nlemfsearch(c.cx, 3), nullptr);
  EXPECT_NE(nlemfsearch(c.cx, 22), nullptr);
  EXPECT_EQ(nlemfsearch(c.cx, 4), nullptr);
  nlepe pe{};
  // Row order matters: the first row registers facility 4, and the next two depend on it being
  // there. Facility 5 is never registered, since each of its rows is refused for an empty or
  // overlong name: 16 characters for the product, 6 for the code.
  struct { int32_t fac; const char* prod; const char* code; int32_t rc; } cases[] = {
      {4, "NETWORK", "QRM", 0},
      {4, "NETWORK", "QRM", 0},    // same names again: nothing added
      {4, "NETWORK", "QRX", 602},
      {0, "NETWORK", "QRM", 607},
      {256, "NETWORK", "QRM", 607},
      {5, "", "QRM", 608},
      {5, "0123456789abcdef", "QRM", 608},
      {5, "NETWORK", "", 609},
      {5, "NETWORK", "ABCDEF", 609},
  };
  for (const auto& k : cases)
    EXPECT_EQ(nlemfireg(&pe, c.cx, k.fac, k.prod, strlen(k.prod), k.code,
                        strlen(k.code)), k.rc) << k.fac << k.code;
  int n = 0;
  for (nlemf* f = c.cx->nlemcxmflist; f != nullptr; f = f->nlemfnext) n++;
  // Three facilities from the start plus facility 4. Neither the repeat nor the refused rows added
  // a node.
  EXPECT_EQ(n, 4);
  EXPECT_EQ(nlemfireg(&pe, nullptr, 4, "N", 1, "Q", 1), 600);
}

TEST(MessageContext, TextsWithIndentPrefixAndPlaceholders) {
  Context c;
  ASSERT_EQ(nlemfireg(nullptr, c.cx, 4, "NETWORK", 7, "QRM", 3), 0);
  EXPECT_EQ(text(c.cx, 1, 600, 0, 0, 1), "NL-00600: null context");
  // Indent 2 puts two spaces before the prefix, and the number is padded to five digits, so the
  // part compared is 2 + 3 + 1 + 5 + 2 = 13 characters.
  std::string t = text(c.cx, 4, 12531, 0, 2, 1);
  EXPECT_EQ(t.substr(0, 13), "  QRM-12531: ");
  // A missing message keeps its parameters visible.
  std::string missing = text(c.cx, 1, 9999, 2, 0, 1);
  // Stops here on a shorter text, where size() - 13 would wrap round and make substr throw.
  ASSERT_GE(missing.size(), 13u);
  EXPECT_EQ(missing.substr(missing.size() - 13), "\t   [%s] [%s]");
  int32_t rc = 0;
  // An unregistered facility gives 603 and an empty string, unlike a missing number in a known
  // facility, which still gives a placeholder.
  EXPECT_EQ(text(c.cx, 77, 1, 0, 0, 1, &rc), "");
  EXPECT_EQ(rc, 603);
}

// The other facilities of the network product read their own message
// files: the operating-system layer's (registered by the start) and the
// security and toolkit trace texts, which share one file.
TEST(MessageContext, EachNetworkFacilityReadsItsMessageFile) {
  Context c;
  // Two facilities may carry the same code; only the facility number has to differ. Facility 3
  // needs no call because the start registered it.
  ASSERT_EQ(nlemfireg(nullptr, c.cx, 35, "NETWORK", 7, "NLT", 3), 0);
  ASSERT_EQ(nlemfireg(nullptr, c.cx, 37, "NETWORK", 7, "NLT", 3), 0);
  struct { int32_t fac, num; const char* want; } cases[] = {
      {3, 44, "SNL-00044: file does not exist"},
      {35, 2122, "NLT-02122: failed with error %d\n"},
      {37, 11001, "NLT-11001: exit\n"},
  };
  // With no parameters passed, "%d" stays in the text as it is, and so does a trailing newline.
  for (const auto& k : cases) EXPECT_EQ(text(c.cx, k.fac, k.num, 0, 0, 1), k.want) << k.num;
}

TEST(MessageContext, RendersTheLightweightRecordNewestFirst) {
  Context c;
  nlepe pe{};
  // 601 is pushed first, so it must come out last.
  nlepepe(&pe, 1, 601, NLEPE_KIND_PUSH);
  nlepepe(&pe, 1, 600, NLEPE_KIND_PUSH);
  char buf[128];
  size_t len = 0;
  ASSERT_EQ(nleme2t(&pe, c.cx, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "NL-00600: null context\nNL-00601: memory allocation failed\n");
  EXPECT_EQ(len, strlen(buf));
  // A short buffer is no error: 12 bytes take 11 characters and the terminator, and the length
  // reports what was stored.
  ASSERT_EQ(nleme2t(&pe, c.cx, buf, 12, &len), 0);
  EXPECT_EQ(len, 11u);
  EXPECT_STREQ(buf, "NL-00600: n");
  nlepe bad{};
  EXPECT_EQ(nleme2t(&bad, c.cx, buf, 0, &len), 610);
  EXPECT_EQ(nleme2t(&bad, c.cx, nullptr, 10, &len), 610);
  // Each refused call adds its own entry, so the second 610 is at index 1.
  EXPECT_EQ(bad.nlepestk[1].nlertcode, 610);
  EXPECT_EQ(nleme2t(&bad, nullptr, buf, 10, &len), 600);
}

}  // namespace

namespace {

TEST(ErrorStackText, EntriesRenderFromTheTopWithParametersInPlace) {
  Context c;
  nlercx* cx = nullptr;
  ASSERT_EQ(nlerinit(nullptr, &cx, c.cx, nullptr), 0);
  slerc os{};
  os.slercerrno = 2;
  // Pushed oldest first: the system error, then 600, then 9999 on top.
  nlerrsc(cx, 1, &os);
  nlerrec(cx, 1, 600, 0);
  // Two parameters follow, each led by its type: a text takes a length and a pointer, a number
  // just its value.
  nlerrec(cx, 1, 9999, 2, NLER_PTEXT, 3u, "abc", NLER_PNUM, 42u);
  char buf[512];
  size_t len = 0;
  // With 0 only the top entry is rendered; the call with 1 below renders the whole stack.
  ASSERT_EQ(nlerbem(cx, 0, buf, sizeof buf, &len), 0);
  std::string top(buf, len);
  EXPECT_EQ(top.substr(0, 10), "NL-09999: ");
  EXPECT_EQ(top.substr(top.size() - 15), "\t   [abc] [42]\n");
  ASSERT_EQ(nlerbem(cx, 1, buf, sizeof buf, &len), 0);
  std::string whole(buf, len);
  EXPECT_NE(whole.find("\n NL-00600: null context\n"), std::string::npos);
  // Entries are indented one space more per level down, hence one space before NL-00600 and two
  // here. The comparison stops before the system's own wording.
  EXPECT_NE(whole.find("\n  Linux Error: 2: "), std::string::npos);
  EXPECT_EQ(whole.back(), '\n');
  EXPECT_EQ(nlerbem(nullptr, 1, buf, sizeof buf, &len), 700);
  // Destroyed by hand so that it goes before the message context it was given, which c releases at
  // the end of the scope.
  nlerdestroy(nullptr, &cx);
}

}  // namespace
