#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "gateway/error_pages.h"
#include "gateway/gateway_fixture.h"

namespace {

class FatalErrors : public GatewayContextTest {
 protected:
  void SetUp() override {
    GatewayContextTest::SetUp();
    host_.request("/pls", "/sales/show", "a=1&pw=x");
    host_.env["HTTP_AUTHORIZATION"] = "Basic c2NvdHQ6dGlnZXI=";
    host_.env["HTTP_COOKIE"] = "DAV_DEBUG=sess42; session=abcdef";
    host_.env["HTTP_USER_AGENT"] = "probe/1.0";
    host_.user = "scott";
    host_.password = "tiger";
    strcpy(ctx_->dbctx->dadname, "sales");
    strcpy(ctx_->proc, "show");
    args_[0] = {strdup("a"), strdup("1")};
    args_[1] = {strdup("B"), strdup("2")};
    args_[2] = {strdup("A"), strdup("3")};
    ctx_->args = args_;
    ctx_->nargs = 3;
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      free(ctx_->args[i].name);
      free(ctx_->args[i].value);
    }
    GatewayContextTest::TearDown();
  }
  NameValueEntry args_[3];
};

TEST_F(FatalErrors, DieWritesThePageAndTheDumpWithSecretsMasked) {
  bool fatal = fatal_in(ctx_, [&] { wwwud_Die(ctx_, "broke at %d: 100%% %s", 7, "done"); });
  ASSERT_TRUE(fatal);
  EXPECT_EQ(host_.status(), "Status: 500 Internal Server Error");
  ASSERT_FALSE(host_.writes.empty());
  std::string page = host_.output().substr(host_.writes[0].size());
  EXPECT_EQ(page.compare(0, 28, "Content-Type: text/plain\r\n\r\n"), 0);
  EXPECT_NE(page.find("\r\n\r\nbroke at 7: 100% done\r\n"), std::string::npos);
  for (const std::string &where : {page, host_.log_at(3)}) {
    EXPECT_NE(where.find("  DAD name: sales"), std::string::npos);
    EXPECT_NE(where.find("  PROCEDURE  : show"), std::string::npos);
    EXPECT_NE(where.find("  USER       : scott"), std::string::npos);
    EXPECT_NE(where.find("  URL        : http://gw.example:8080/pls/sales/show?a=1&pw=x"),
              std::string::npos);
    // Each name once in order of first appearance (any case), all its values.
    EXPECT_NE(where.find("  a:"), std::string::npos);
    EXPECT_LT(where.find("   1"), where.find("   3"));
    EXPECT_LT(where.find("   3"), where.find("  B:"));
    // The secrets themselves appear nowhere.
    EXPECT_EQ(where.find("c2NvdHQ6dGlnZXI"), std::string::npos);
    EXPECT_EQ(where.find("sess42"), std::string::npos);
    EXPECT_EQ(where.find("abcdef"), std::string::npos);
  }
  // The environment, masked, goes to the log; the page, which anyone who
  // makes the request fail can read, leaves it out.
  std::string log = host_.log_at(3);
  EXPECT_NE(log.find("  ENVIRONMENT:"), std::string::npos);
  EXPECT_NE(log.find("    HTTP_USER_AGENT=probe/1.0"), std::string::npos);
  EXPECT_NE(log.find("    HTTP_AUTHORIZATION=Basic ********"), std::string::npos);
  EXPECT_NE(log.find("    HTTP_COOKIE=DAV_DEBUG=********; session=********"), std::string::npos);
  for (const char *variable : {"ENVIRONMENT", "HTTP_USER_AGENT", "HTTP_AUTHORIZATION", "HTTP_COOKIE",
                               "SERVER_NAME="})
    EXPECT_EQ(page.find(variable), std::string::npos) << variable << " on the page:\n" << page;
  EXPECT_EQ(log.compare(0, 14, "[error begin]\n"), 0);
  EXPECT_NE(log.find("[error end]"), std::string::npos);
}

// Once the response has begun, the error text follows what was written and
// no status is written into the page.
TEST_F(FatalErrors, ALateFailureWritesNoStatus) {
  const std::string begun = "Content-type: text/html\n\n<p>half";
  ASSERT_EQ(wwwbcw_ClientWrite(&host_, begun.data(), static_cast<int32_t>(begun.size())),
            static_cast<int>(begun.size()));
  bool fatal = fatal_in(ctx_, [&] { wwwud_Die(ctx_, "broke late"); });
  ASSERT_TRUE(fatal);
  std::string page = host_.output();
  EXPECT_EQ(page.find("Status:"), std::string::npos) << page;
  EXPECT_EQ(page.compare(0, begun.size(), begun), 0);
  EXPECT_NE(page.find("broke late"), std::string::npos);
}

TEST_F(FatalErrors, XDieLogsOnlyAndAlsoMasks) {
  host_.env["HTTP_AUTHORIZATION"] = "Negotiate-without-blank";
  bool fatal = fatal_in(ctx_, [&] { wwwuxd_XDie(ctx_, "No DAD configuration Found "); });
  ASSERT_TRUE(fatal);
  EXPECT_TRUE(host_.writes.empty());
  std::string log = host_.log_at(3);
  EXPECT_NE(log.find("No DAD configuration Found \n"), std::string::npos);
  EXPECT_NE(log.find("    HTTP_AUTHORIZATION=********"), std::string::npos);
  EXPECT_EQ(log.find("Negotiate-without-blank"), std::string::npos);
  EXPECT_EQ(log.find("sess42"), std::string::npos);
}

TEST_F(FatalErrors, ALostClientDuringTheErrorPageStillUnwinds) {
  host_.fail_writes_after = 10;
  bool fatal = fatal_in(ctx_, [&] { wwwud_Die(ctx_, "first failure"); });
  ASSERT_TRUE(fatal);
  std::string log = host_.log_at(3);
  EXPECT_NE(log.find("first failure"), std::string::npos);
  EXPECT_NE(log.find("error writing to client"), std::string::npos);
  EXPECT_EQ(ctx_->dying, 0);
}

TEST_F(FatalErrors, OutsideAnEntryPointIsAProgramFault) {
  EXPECT_DEATH(wwwud_Die(ctx_, "nobody armed"), "outside a gateway entry point");
}

}  // namespace
