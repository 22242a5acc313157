/*
 * Checks which trace lines debugModules lets through, how the log calls shape and cut their text,
 * and what happens when the client is lost. The calls run on the fixture's context and host; the
 * host keeps log entries as pairs of a number and a text, apart from the client's output, so each
 * can be examined alone.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "gateway/gateway_fixture.h"
#include "gateway/gateway_trace.h"

namespace {

class TraceLog : public GatewayContextTest {
 protected:
  void set_modules(const char *modules) {
    // The context's setting is heap memory, so the old one is freed and a strdup copy takes its
    // place. Null leaves the setting unset.
    free(ctx_->cfg->debugModules);
    ctx_->cfg->debugModules = modules ? strdup(modules) : nullptr;
  }
};

// Traces from a call site of module "gateway/wwwu".
#define WWW_TRACE_MODULE "gateway/wwwu"

TEST_F(TraceLog, DebugModulesSelectWhatIsTraced) {
  // The setting may be a list and ignores case for "all". The "swwwu" case also traces module
  // "gateway/wwwu", so a longer name that contains "wwwu" is enough.
  struct Case {
    const char *modules;
    bool traced;
  } cases[] = {{nullptr, false},    {"ALL", true},   {"all", true},  {"wwwd", false},
               {"wwwd,wwwu", true}, {"swwwu", true}, {"wwwx", false}};
  for (const Case &c : cases) {
    set_modules(c.modules);
    host_.log.clear();
    WWW_TRACE(ctx_, "value %d", 42);
    EXPECT_EQ(host_.log.size(), c.traced ? 1u : 0u) << (c.modules ? c.modules : "(unset)");
    if (c.traced) {
      EXPECT_EQ(host_.log[0].first, 5);
      // "(%13s,%3d) " with the full module name and the line, then the text.
      EXPECT_EQ(host_.log[0].second.substr(0, 15), "( gateway/wwwu,");
      // The line number between prefix and text is left unchecked, as it moves with every edit
      // above the call.
      EXPECT_EQ(host_.log[0].second.substr(host_.log[0].second.size() - 9), "value 42\n");
    }
  }
}

TEST_F(TraceLog, AnOverlongTraceLineIsCutWithItsNewline) {
  set_modules("all");
  std::string text(9000, 'x');
  WWW_TRACE(ctx_, "%s", text.c_str());
  ASSERT_EQ(host_.log.size(), 1u);
  // The limit includes the newline, so 8190 characters at most come before it.
  EXPECT_EQ(host_.log[0].second.size(), 8191u);
  EXPECT_EQ(host_.log[0].second.back(), '\n');
}

TEST_F(TraceLog, LogOperations) {
  wwwufm_FormatMessage(&host_, 3, "a %s b", "text");
  const unsigned char bytes[] = {0x0A, 0xFF};
  wwwulbd_LogBinaryData(&host_, -2, bytes, 2);
  // The length given is 7, yet the logged text ends at the zero byte after "abc".
  wwwultd_LogTextData(&host_, -1, "abc\0def", 7);
  ASSERT_EQ(host_.log.size(), 3u);
  EXPECT_EQ(host_.log[0], std::make_pair(3, std::string("a text b\n")));
  EXPECT_EQ(host_.log[1], std::make_pair(-2, std::string("0AFF")));
  EXPECT_EQ(host_.log[2].second, "abc");
  std::string big(5000, '\x11');
  wwwulbd_LogBinaryData(&host_, 1, big.data(), static_cast<int32_t>(big.size()));
  // Of the 5000 bytes 4095 are logged, at two hex digits each: 8190 characters.
  EXPECT_EQ(host_.log[3].second.size(), 2u * 4095u);
  std::string huge(9000, 'y');
  wwwufm_FormatMessage(&host_, 1, "%s", huge.c_str());
  EXPECT_EQ(host_.log[4].second.size(), 8191u);
  EXPECT_EQ(host_.log[4].second.back(), '\n');
}

TEST_F(TraceLog, ClientPrintAndALostClient) {
  wwwuwp_ZhvPrintf(ctx_, "Status: %d", 200);
  EXPECT_EQ(host_.output(), "Status: 200");
  // From here on writes fail, and this still holds for the empty text at the end, which must not
  // end the request.
  host_.fail_writes_after = 0;
  bool fatal = fatal_in(ctx_, [&] { wwwuwp_ZhvPrintf(ctx_, "more"); });
  EXPECT_TRUE(fatal);
  EXPECT_NE(host_.log_at(3).find("error writing to client"), std::string::npos);
  EXPECT_EQ(host_.output(), "Status: 200");
  // Nothing to write is not a lost client.
  EXPECT_FALSE(fatal_in(ctx_, [&] { wwwuwp_ZhvPrintf(ctx_, "%s", ""); }));
}

TEST_F(TraceLog, EnvironmentAndMimeType) {
  host_.env["HTTP_USER_AGENT"] = "probe";
  EXPECT_STREQ(wwwuwge_ZhvGetEnv(ctx_, "HTTP_USER_AGENT"), "probe");
  // A variable the host does not have gives null, not an empty text.
  EXPECT_EQ(wwwuwge_ZhvGetEnv(ctx_, "HTTP_REFERER"), nullptr);
  EXPECT_STREQ(wwwurmt_GetReqMimeType(ctx_), "text/html");
}

}  // namespace
