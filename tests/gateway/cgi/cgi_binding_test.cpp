// cgigate's client binding and credential decoding inside one process.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "gateway/cgi/cgi_host.h"
#include "gateway/cgi/cgi_site.h"

namespace {

// Plays the web server by setting CGI variables in this process. The binding reads credentials and
// form data from the environment when it is called, so a test can set them after host_ has been
// created.
class CgiBindingTest : public CgiSite {
 protected:
  void SetUp() override {
    CgiSite::SetUp();
    setenv("GQ_GATEWAY_CFG", cfg().c_str(), 1);
    setenv("SCRIPT_NAME", "/cgi-bin/gate", 1);
    setenv("PATH_INFO", "/sales/hello", 1);
    host_ = wwwgcwc_CreateZhvContext();
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    wwwgfc_FreeZhvContext(host_);
    // The tests share one process environment, so a variable left behind would reach the next
    // test. ArgumentErrors, for one, relies on REQUEST_METHOD being unset at its start.
    for (const char *v : {"GQ_GATEWAY_CFG", "SCRIPT_NAME", "PATH_INFO", "HTTP_AUTHORIZATION",
                          "REQUEST_METHOD", "CONTENT_LENGTH", "QUERY_STRING"})
      unsetenv(v);
    CgiSite::TearDown();
  }
  ZhvContext *host_ = nullptr;
};

TEST_F(CgiBindingTest, CredentialsSplitAtTheFirstColon) {
  struct Case {
    std::string header;
    // Only the first colon separates, so "alice:se:cret" keeps "se:cret" as the password. A
    // newline ends the password, text without a colon is all user, and a header with nothing after
    // the scheme gives neither.
    const char *user, *password;
  } cases[] = {
      {"Basic " + base64("alice:se:cret"), "alice", "se:cret"},
      {"Basic " + base64("bob:pw\nrest"), "bob", "pw"},
      {"Basic " + base64("nocolon"), "nocolon", nullptr},
      {"Basic", nullptr, nullptr},
      {"Basic   ", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    setenv("HTTP_AUTHORIZATION", c.header.c_str(), 1);
    // The same host_ serves all cases, so the null results also show that the previous header's
    // user and password are cleared.
    wwwgsup_SetUserPassword(host_);
    const char *user = wwwbguid_GetUserID(host_);
    const char *password = wwwbgpw_GetPassword(host_);
    // EXPECT_STREQ treats nullptr as equal only to nullptr, so an empty string would not pass for
    // absent credentials.
    EXPECT_STREQ(user, c.user) << c.header;
    EXPECT_STREQ(password, c.password) << c.header;
  }
}

TEST_F(CgiBindingTest, DecodedCredentialsStayWithinTheirBuffer) {
  // Without a colon all 90 characters count as the user name. What is kept is one less than the
  // buffer size, which leaves room for the terminator.
  std::string long_text(90, 'x');
  setenv("HTTP_AUTHORIZATION", ("Basic " + base64(long_text)).c_str(), 1);
  wwwgsup_SetUserPassword(host_);
  ASSERT_NE(wwwbguid_GetUserID(host_), nullptr);
  EXPECT_EQ(strlen(wwwbguid_GetUserID(host_)), static_cast<size_t>(WWWG_DECODED_SIZE - 1));
}

TEST_F(CgiBindingTest, ConnectionOpenUntilTheHeaderIsClosed) {
  EXPECT_EQ(wwwbco_ConnectionOpen(host_), 1);
  EXPECT_EQ(wwwbchh_CloseHTTPHeader(host_), 1);
  EXPECT_EQ(wwwbco_ConnectionOpen(host_), 0);
}

// These answers do not depend on a server: even "gif" gives text/html. SetAuthorization returns 0
// and leaves the realm in the context.
TEST_F(CgiBindingTest, FixedAnswers) {
  EXPECT_STREQ(wwwbgmt_GetMimeType(host_, "gif"), "text/html");
  EXPECT_EQ(wwwbsc_SettingsChanged(host_), 1);
  EXPECT_EQ(wwwbsa_SetAuthorization(host_, WWWB_SCHEME_BASIC, "sales", 0), 0);
  EXPECT_STREQ(host_->realm, "sales");
  EXPECT_EQ(host_->frontend, 1);
}

TEST_F(CgiBindingTest, ArgumentErrors) {
  NameValueEntry *entries = nullptr;
  // Starts at 7 so that the 0 expected below proves the count is written even when the call fails.
  int32_t count = 7;
  EXPECT_EQ(wwwggpc_GetParsedContent(host_, &entries, &count), 1);  // no method
  EXPECT_EQ(count, 0);
  setenv("REQUEST_METHOD", "GET", 1);
  EXPECT_EQ(wwwggpc_GetParsedContent(host_, &entries, &count), 1);  // no query string
  // A query string that is set but empty is a valid request with no entries, while an unset one is
  // an error.
  setenv("QUERY_STRING", "", 1);
  EXPECT_EQ(wwwggpc_GetParsedContent(host_, &entries, &count), 0);
  EXPECT_EQ(count, 0);
  setenv("REQUEST_METHOD", "POST", 1);
  EXPECT_EQ(wwwggpc_GetParsedContent(host_, &entries, &count), 1);  // no length
  // The length is the client's: a negative or unreadable one is an error,
  // not an allocation of its size.
  for (const char *length : {"-7", "abc", "99999999999999999999", "12x"}) {
    // "12x" begins with a valid number, so the whole text has to be checked, and the value of
    // twenty nines does not fit in 64 bits.
    setenv("CONTENT_LENGTH", length, 1);
    EXPECT_EQ(wwwggpc_GetParsedContent(host_, &entries, &count), 1) << length;
  }
}

TEST_F(CgiBindingTest, PiecesWithoutEqualsAreSkippedAndValuesDecoded) {
  setenv("REQUEST_METHOD", "GET", 1);
  // Five pieces give three entries: "bare" and the empty piece between the two ampersands are
  // dropped, "x%41+y" decodes to "xA y", and "c=" stays with an empty value.
  setenv("QUERY_STRING", "a=1&bare&b=x%41+y&&c=", 1);
  NameValueEntry *entries = nullptr;
  int32_t count = 0;
  ASSERT_EQ(wwwggpc_GetParsedContent(host_, &entries, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(entries[0].name, "a");
  EXPECT_STREQ(entries[0].value, "1");
  EXPECT_STREQ(entries[1].name, "b");
  EXPECT_STREQ(entries[1].value, "xA y");
  EXPECT_STREQ(entries[2].name, "c");
  EXPECT_STREQ(entries[2].value, "");
}

TEST_F(CgiBindingTest, RedirectHeaderStaysOneLine) {
  setenv("SERVER_NAME", "gw.example", 1);
  setenv("SERVER_PORT", "80", 1);
  testing::internal::CaptureStdout();
  wwwbrhr_ReturnHTTPRedirect(host_, "/x\r\nSet-Cookie: a=b", 1);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  // The carriage return and the line feed each become a space, hence the two spaces, and the
  // cookie text stays inside the Location value. Port 80 is left out of the address.
  EXPECT_EQ(out, "Location: http://gw.example/x  Set-Cookie: a=b\r\n\r\n");
  // TearDown does not clear these two, so the test does it itself.
  unsetenv("SERVER_NAME");
  unsetenv("SERVER_PORT");
}

TEST_F(CgiBindingTest, LogMessagesFallBackToStandardError) {
  wwwblm_LogMessage(host_, "first line", 3);
  EXPECT_EQ(read("log/ymk_gateway.log"), "first line\n");
  // With its folder gone the log file cannot be opened, which forces the fallback. The first
  // message has to come before this, while the folder still exists.
  std::string cmd = "rm -rf " + dir_ + "/log";
  ASSERT_EQ(system(cmd.c_str()), 0);
  testing::internal::CaptureStderr();
  wwwblm_LogMessage(host_, "second line", 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "second line\n");
}

// The process environment keeps what putenv was given: changed in a child.
TEST_F(CgiBindingTest, PutEnvMapsTheContentLength) {
  // The child reports through its exit code: 0 only if the length arrived as CONTENT_LENGTH, the
  // original name stayed unset and the null value became an empty string.
  EXPECT_EXIT(
      {
        wwwgiPutEnv("HTTP_CONTENT_LENGTH", "12");
        wwwgiPutEnv("X_EMPTY", nullptr);
        const char *length = getenv("CONTENT_LENGTH");
        const char *empty = getenv("X_EMPTY");
        bool ok = length != nullptr && strcmp(length, "12") == 0 && empty != nullptr &&
                  empty[0] == '\0' && getenv("HTTP_CONTENT_LENGTH") == nullptr;
        _exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
