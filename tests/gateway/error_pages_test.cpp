#include "gateway/error_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/gateway_fixture.h"

namespace {

using ErrorPages = GatewayContextTest;

TEST_F(ErrorPages, AStatusPageWithChallengeAndCookies) {
  wwwuslc_SetLogoutCookie(ctx_);
  wwwudep_DumpErrorPage(ctx_, 401, "invalidd.htm", "sales");
  EXPECT_EQ(host_.status(), "Status: 401 Unauthorized");
  EXPECT_EQ(host_.output(),
            "Status: 401 UnauthorizedWWW-Authenticate: Basic realm=\"sales\"\r\n"
            "Content-Type: text/html\r\n"
            "Set-Cookie: DAV_GATEWAY_LOGOUT=YES; path=/\r\n"
            "\r\n<page invalidd.htm>\n");
  EXPECT_TRUE(host_.closed);
}

TEST_F(ErrorPages, PagesNamedByStatusAndMissingPages) {
  wwwudep_DumpErrorPage(ctx_, 404, nullptr, nullptr);
  EXPECT_EQ(host_.output(), "Status: 404 Not FoundContent-Type: text/html\r\n\r\n<page 404.htm>\n");
  ZhvContext other;
  wwwusep_SimpleErrorPage(&other, 503, nullptr);  // no page file 503.htm
  EXPECT_EQ(other.output(), "Status: 503 Service Unavailable");
  EXPECT_TRUE(other.closed);
  ZhvContext plain;
  wwwusep_SimpleErrorPage(&plain, 0, "deauthfail.htm");
  EXPECT_EQ(plain.output(), "Content-Type: text/html\r\n\r\n<page deauthfail.htm>\n");
}

TEST_F(ErrorPages, TheDebugPageResetsTheDebugCookie) {
  wwwusep_SimpleErrorPage(&host_, 404, "debug.htm");
  EXPECT_EQ(host_.output(),
            "Status: 404 Not FoundContent-Type: text/html\r\nSet-Cookie: DAV_DEBUG=; path=/\r\n\r\n"
            "<page debug.htm>\n");
}

TEST_F(ErrorPages, NothingWithoutTheAdministrationDirectory) {
  setenv("GQ_GATEWAY_CFG", "nodirectory", 1);
  wwwusep_SimpleErrorPage(&host_, 404, nullptr);
  wwwudep_DumpErrorPage(ctx_, 401, "invalidd.htm", "x");
  EXPECT_TRUE(host_.writes.empty());
  EXPECT_FALSE(host_.closed);
}

TEST_F(ErrorPages, APageLargerThanOnePiece) {
  std::string big(10000, 'z');
  write_file("big.htm", big);
  wwwusep_SimpleErrorPage(&host_, 0, "big.htm");
  EXPECT_EQ(host_.output(), "Content-Type: text/html\r\n\r\n" + big);
}

}  // namespace
