/*
 * Checks the cookies the gateway reads from a request and those it sends. The fixture sets
 * HTTP_COOKIE in the host's environment, and the reading calls are tried against each header in
 * turn. In the other direction cookies are saved in the context until wwwursc_ReturnSavedCookies
 * sends them, while the binding's own calls write to the host at once. The tests compare the text
 * the host received.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "gateway/error_pages.h"
#include "gateway/gateway_fixture.h"

namespace {

class Cookies : public GatewayContextTest {
 protected:
  // A null value removes the variable, which stands for a request without a cookie header.
  void cookie_header(const char *value) {
    if (value) {
      host_.env["HTTP_COOKIE"] = value;
    } else {
      host_.env.erase("HTTP_COOKIE");
    }
  }
};

// The debug cookie is found in any case but counts as set only when spelled in capitals. Of two
// timestamps the last wins, and one counts as set from six characters on: "12345" does not,
// "123456" does.
TEST_F(Cookies, ReadingTheRequestsCookies) {
  struct Case {
    const char *header;
    const char *debug;  // GetDebugSession, null when absent
    int debug_set;
    int logout;
    const char *stamp;
    int stamp_set;
  } cases[] = {
      {"A=1; DAV_DEBUG=abc123", "abc123", 1, 0, nullptr, 0},
      {"DAV_DEBUG=abc123", "abc123", 1, 0, nullptr, 0},
      {"A=1;DAV_DEBUG=abc123", nullptr, 0, 0, nullptr, 0},  // the first character is skipped
      {"A=1; dav_debug=abc123", "abc123", 0, 0, nullptr, 0},
      {"A=1; DAV_DEBUG=", nullptr, 0, 0, nullptr, 0},
      {"DAV_TIMESTAMP=12345", nullptr, 0, 0, "12345", 0},  // exactly 5 is not set
      {"DAV_TIMESTAMP=123456", nullptr, 0, 0, "123456", 1},
      {"DAV_TIMESTAMP=first1; DAV_TIMESTAMP=second", nullptr, 0, 0, "second", 1},
      {"X=1; dav_gateway_logout=yes", nullptr, 0, 1, nullptr, 0},
      {"DAV_GATEWAY_LOGOUT=NO", nullptr, 0, 0, nullptr, 0},
      {"DAV_GATEWAY_LOGOUT=YE", nullptr, 0, 0, nullptr, 0},
      {nullptr, nullptr, 0, 0, nullptr, 0},
  };
  for (const Case &c : cases) {
    cookie_header(c.header);
    const char *label = c.header ? c.header : "(none)";
    char buf[31];
    int found = wwwugds_GetDebugSession(&host_, buf, sizeof buf);
    EXPECT_EQ(found, c.debug != nullptr) << label;
    if (found) {
      EXPECT_STREQ(buf, c.debug) << label;
    }
    EXPECT_EQ(wwwuids_IsDebugSet(&host_), c.debug_set) << label;
    EXPECT_EQ(wwwuils_IsLogoutSet(ctx_), c.logout) << label;
    const char *stamp = wwwugt_GetTimestamp(ctx_);
    if (c.stamp) {
      EXPECT_STREQ(stamp, c.stamp) << label;
    } else {
      EXPECT_EQ(stamp, nullptr) << label;
    }
    EXPECT_EQ(wwwuits_IsTimestampSet(ctx_), c.stamp_set) << label;
  }
}

TEST_F(Cookies, SavedCookiesGoOutWithTheNextHeader) {
  // The debug cookie takes its value from here.
  strcpy(ctx_->dbctx->debugid, "S42");
  wwwuslc_SetLogoutCookie(ctx_);
  wwwurlc_ResetLogoutCookie(ctx_);
  wwwustc_SetTimestampCookie(ctx_, "Thu Dec  3 08:05:09");
  wwwurtc_ResetTimestampCookie(ctx_);
  wwwusdc_SetDebugCookie(ctx_);
  wwwurdc_ResetDebugCookie(ctx_);
  EXPECT_EQ(ctx_->ncookies, 6);
  EXPECT_EQ(wwwuac_AddCookie(ctx_, "SEVENTH=1"), 0);  // a seventh is dropped
  EXPECT_EQ(wwwursc_ReturnSavedCookies(ctx_), 1);
  // Sending empties the list, so the next cookie saved takes index 0 again.
  EXPECT_EQ(ctx_->ncookies, 0);
  // Cookies go out in the order saved; a reset does not remove the earlier setting but follows it.
  EXPECT_EQ(host_.output(),
            "Set-Cookie: DAV_GATEWAY_LOGOUT=YES; path=/\r\n"
            "Set-Cookie: DAV_GATEWAY_LOGOUT=NO; path=/\r\n"
            "Set-Cookie: DAV_TIMESTAMP=Thu Dec  3 08:05:09; path=/\r\n"
            "Set-Cookie: DAV_TIMESTAMP=; path=/\r\n"
            "Set-Cookie: DAV_DEBUG=S42; path=/\r\n"
            "Set-Cookie: DAV_DEBUG=; path=/\r\n");
  std::string longer(300, 'c');
  // An overlong cookie is cut to 127 characters, not refused.
  EXPECT_EQ(wwwuac_AddCookie(ctx_, longer.c_str()), 1);
  EXPECT_EQ(strlen(ctx_->cookies[0]), 127u);
}

TEST_F(Cookies, HeaderOperationsOfTheBinding) {
  // Without a cookie text nothing is written: the five writes counted below are the three cookies
  // and two status lines that follow.
  EXPECT_EQ(wwwbrhc_ReturnHTTPCookie(&host_, nullptr, nullptr, nullptr, nullptr), 0);
  wwwbrhc_ReturnHTTPCookie(&host_, "A=1", nullptr, nullptr, nullptr);
  wwwbrhc_ReturnHTTPCookie(&host_, "B=2", "Thu, 3 Dec 2026 08:05:09 GMT", "/p", "example.org");
  wwwbrhc_ReturnHTTPCookie(&host_, "C=3\r\nX-Injected: 1", nullptr, "/", nullptr);
  // An empty reason for 401 becomes "Unauthorized", and a last argument of 0 leaves the response
  // open.
  wwwbrhe_ReturnHTTPError(&host_, 401, "", 0);
  EXPECT_FALSE(host_.closed);
  wwwbrhe_ReturnHTTPError(&host_, 404, "Not Found", 1);
  EXPECT_TRUE(host_.closed);
  ASSERT_EQ(host_.writes.size(), 5u);
  EXPECT_EQ(host_.writes[0], "Set-Cookie: A=1\r\n");
  EXPECT_EQ(
      host_.writes[1],
      "Set-Cookie: B=2; expires=Thu, 3 Dec 2026 08:05:09 GMT; path=/p; domain=example.org\r\n");
  EXPECT_EQ(host_.writes[2], "Set-Cookie: C=3  X-Injected: 1; path=/\r\n");
  EXPECT_EQ(host_.writes[3], "Status: 401 Unauthorized");
  EXPECT_EQ(host_.writes[4], "Status: 404 Not Found");
  char n1[] = "a", v1[] = "1", n2[] = "a", v2[] = "2";
  NameValueEntry entries[] = {{n1, v1}, {n2, v2}};
  // The first of two equal names wins, and case counts.
  EXPECT_STREQ(wwwbgne_GetNamedEntry("a", entries, 2), "1");
  EXPECT_EQ(wwwbgne_GetNamedEntry("A", entries, 2), nullptr);
  EXPECT_EQ(wwwbgne_GetNamedEntry("a", entries, 0), nullptr);
}

}  // namespace
