// The adapters' trace path: message texts of the security facility, the
// security global's callback, and the default callback writing through the
// network trace engine onto a trace file.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/child_check.h"
#include "core/os/os_alloc.h"
#include "network/common/params/params_support.h"
#include "network/common/trace/trace_support.h"
#include "network/security/common/name_strings.h"
#include "network/security/common/security_errors.h"
#include "network/security/common/security_params.h"
#include "network/security/common/security_trace.h"

namespace {

using tracetest::TraceFile;
using tracetest::TraceTest;

// Follows trace calls from natrace, natr_exit and the helpers to where they end: in a callback
// that records what it is handed, or in a trace file that is read back as text. The fixture chains
// message context and error record to gd, gd to gbl and gbl to ctx, since the calls start from ctx
// or gbl. Tests of the callback set it and the level in gbl before tracing, and a message above
// that level is dropped. Tests that write a file hang a trace context on a global context first
// and destroy it at the end.
const int32_t kFn = 2403;  // "natrcb"

void register_security_facility(nlemcx *mc) {
  // ASSERT_EQ returns from this helper only, so after a failure here SetUp still runs on.
  ASSERT_EQ(0, nlemfireg(nullptr, mc, NA_TRACE_FACILITY, "NETWORK", 7, "NLT", 3));
}

class SecurityTrace : public TraceTest {
 protected:
  void SetUp() override {
    TraceTest::SetUp();
    // mc_ belongs to the base fixture, so its SetUp has to come first.
    register_security_facility(mc_);
    gd.nlsgdnec = mc_;
    gd.nlsgdnpe = &pe;
    gbl.gd_nagbl = &gd;
    ctx.gbl_nactx = &gbl;
  }
  nlepe pe{};
  nlstdgd gd{};
  nagbl gbl{};
  nactx ctx{};
};

TEST_F(SecurityTrace, MessageTextsOrNotFound) {
  char buf[NATR_TEXT_SIZE];
  nldttext t{};
  EXPECT_EQ(natrlmsg_getmsg(&ctx, 2184, buf, sizeof buf, &t), buf);
  EXPECT_STREQ(buf, "password verification failed\n");
  EXPECT_EQ(t.nldttextp, buf);
  EXPECT_EQ(t.nldttextl, strlen(buf));
  natrlmsg_getmsg(&ctx, 9999, buf, sizeof buf, &t);
  EXPECT_STREQ(buf, "NL MESSAGE NOT FOUND: 9999");
  EXPECT_EQ(t.nldttextl, strlen(buf));
  // Without a context there is nowhere to look the text up, so even a number that has one gets the
  // not-found line. The length result may be left out.
  natrlmsg_getmsg(nullptr, 2184, buf, sizeof buf, nullptr);
  EXPECT_STREQ(buf, "NL MESSAGE NOT FOUND: 2184");
  // A small buffer is cut and stays terminated.
  char small[8];
  natrlmsg_getmsg(&ctx, 2184, small, sizeof small, &t);
  EXPECT_STREQ(small, "passwor");
  natrlmsg_getmsg(&ctx, 9999, small, sizeof small, &t);
  EXPECT_STREQ(small, "NL MESS");
  // The length is that of the cut text: eight bytes hold seven characters and the terminator.
  EXPECT_EQ(t.nldttextl, 7u);
}

// What natrace hands the callback.
struct Seen {
  int32_t level, msgid, msgnum;
  std::string idtext, format, line;
};
// Filled by keep and read by the test, so it is cleared before each part that counts its entries.
std::vector<Seen> seen;

void keep(void *, int32_t level, int32_t msgid, int32_t msgnum, const char *idtext,
          const char *format, va_list args) {
  // The list starts at the event bits, as nldtotva reads it.
  std::vector<int> bits;
  // Reading order matters, as each va_arg moves the list on. For 10, 1, 1, 1, 0, 2598, "hello" the
  // loop takes the four bits and the ending 0, the next int is the message number, and what is
  // left are the arguments of the format, which vsnprintf reads from there.
  for (int b; (b = va_arg(args, int)) != 0;) bits.push_back(b);
  EXPECT_EQ(va_arg(args, int), msgnum);
  EXPECT_EQ(bits, (std::vector<int>{10, 1, 1, 1}));
  char line[256];
  vsnprintf(line, sizeof line, format, args);
  seen.push_back({level, msgid, msgnum, idtext, format, line});
}

TEST_F(SecurityTrace, TheCallbackGetsBothTextsAndTheArguments) {
  seen.clear();
  gbl.trccb_nagbl = keep;
  gbl.trclevel_nagbl = 2;
  natrace(&ctx, 2, kFn, 10, 1, 1, 1, 0, 2598, "hello");
  natrace(&ctx, 3, kFn, 10, 1, 1, 1, 0, 2598, "above the level");
  natr_exit(&ctx, kFn);  // level 3: above the global's level too
  gbl.trclevel_nagbl = 3;
  natr_exit(&ctx, kFn);
  // Of the four calls two get through: level 2 at limit 2, and the exit at level 3 once the limit
  // is 3.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].level, 2);
  EXPECT_EQ(seen[0].msgid, kFn);
  EXPECT_EQ(seen[0].msgnum, 2598);
  EXPECT_EQ(seen[0].idtext, "natrcb");
  EXPECT_EQ(seen[0].line, "security adapter trace: hello\n");
  EXPECT_EQ(seen[1].level, 3);
  EXPECT_EQ(seen[1].msgnum, NLDT_MSG_EXIT);
  EXPECT_EQ(seen[1].line, "exit\n");
  // Without a callback or a global nothing is called.
  seen.clear();
  // The limit is still 3, so the level 1 message below would pass it; only the missing callback
  // keeps it silent.
  gbl.trccb_nagbl = nullptr;
  natrace(&ctx, 1, kFn, 10, 1, 1, 1, 0, 2598, "x");
  natr_exit(nullptr, kFn);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(natrinit(), 0);
}

// The default callback works on the process's global context, so it runs in
// a child with a trace context of its own hung there.
TEST_F(SecurityTrace, DefaultCallbackMapsLevelsAndLevelFourTracesNothing) {
  TraceFile f(dir_.path().string(), "sec.trc");
  expect_in_child([&] {
    nlstdgd *hold = nullptr;
    nlstdini(&hold);
    hold->nlsgdnec = mc_;
    nldtcx *cx = make(f, "admin");
    CHILD_CHECK(cx != nullptr);
    hold->nlsgdntc = cx;
    gbl.trccb_nagbl = natrcb;
    // Lets all four levels reach natrcb, so what is missing from the file was held back there or
    // by the trace context. At "admin" the context takes level 2 (network level 6) but not level 3
    // (network level 16).
    gbl.trclevel_nagbl = 4;
    natrace(&ctx, 4, kFn, 10, 1, 1, 1, 0, 2598, "level four");
    natrace(&ctx, 3, kFn, 10, 1, 1, 1, 0, 2598, "network level 16");
    natrace(&ctx, 2, kFn, 10, 1, 1, 1, 0, 2598, "network level 6");
    natrace(&ctx, 1, kFn, 10, 1, 1, 1, 0, 2001);  // a text without "%"
    CHILD_CHECK(f.text() ==
                "natrcb: security adapter trace: network level 6\n"
                "natrcb: security adapter: initialisation\n");
    nlepe e{};
    // With the context raised to 16, the exit message at level 3 is written too.
    CHILD_CHECK(nldtlvlalter(&e, cx, 16) == 0);
    natr_exit(&ctx, kFn);
    natrace(&ctx, 1, kFn, 10, 1, 1, 1, 0, 9999);  // no text: the not-found line
    CHILD_CHECK(f.text() ==
                "natrcb: security adapter trace: network level 6\n"
                "natrcb: security adapter: initialisation\n"
                "natrcb: exit\n"
                "natrcb: Message 9999 not found;  product=NETWORK; facility=NLT\n");
    // natrcb gave back the reference it took.
    CHILD_CHECK(hold->nlsgdctl == 1);
    // Unhooked before it is destroyed, so that the global context is not left pointing at freed
    // memory.
    hold->nlsgdntc = nullptr;
    nldtdestroy(&e, &cx);
  });
}

TEST_F(SecurityTrace, ParameterReadersTraceNamesAndValues) {
  TraceFile f(dir_.path().string(), "param.trc");
  nldtcx *cx = make(f, "support");
  ASSERT_NE(cx, nullptr);
  patest::Table tb("", {"flag = yes", "list = (x, y)"});
  ASSERT_EQ(tb.rc, 0);
  gd.nlsgdnpc = tb.t;
  gd.nlsgdntc = cx;
  int32_t v = 0;
  uint32_t n = 0;
  const std::string longname(200, 'k');
  EXPECT_EQ(nam_gbp(&gbl, "flag", 4, &v), 0);
  EXPECT_EQ(nam_gic(&gbl, "list", 4, 1, &n), 0);
  // The null result pointers are not needed, as the lookup finds nothing. The trace line shows
  // only the first 127 of the 200 characters.
  EXPECT_EQ(nam_gnsp(&gbl, longname.data(), longname.size(), 1, nullptr, nullptr),
            NAE_PARAM_NOT_FOUND);
  EXPECT_EQ(f.text(), "nam_gbp: parameter flag = TRUE\n"
                      "nam_gic: parameter list has 2 items\n"
                      "nam_gnsp: parameter " + std::string(127, 'k') + " not found\n");
  nlepe e{};
  nldtdestroy(&e, &cx);
}

TEST_F(SecurityTrace, PasswordChecksAndFailedAllocationsAreTraced) {
  TraceFile f(dir_.path().string(), "helpers.trc");
  nldtcx *cx = make(f, "support");
  ASSERT_NE(cx, nullptr);
  gd.nlsgdntc = cx;
  // SetUp leaves this pointer null; these two helpers are given ctx rather than gbl, so the global
  // context is hung here as well.
  ctx.gd_nactx = &gd;
  EXPECT_EQ(nam_vpw(&ctx, nullptr, nullptr), 1);
  void *p = nullptr;
  slallocfailnth(1);
  EXPECT_EQ(nam_mal(&ctx, 16, &p), NAE_NO_MEMORY);
  EXPECT_EQ(f.text(), "nam_vpw: password verification succeeded\n"
                      "nam_mal: Memory allocation failed\n");
  nlepe e{};
  nldtdestroy(&e, &cx);
}

}  // namespace
