// brokergate inside one process, with the broker's calls played by this
// test: the record it fills, the result mapping, what each binding
// operation passes, and the lifetime of the context Init hands out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "broker/site.h"
#include "gateway/cartridge/cartridge.h"

namespace {

// The broker's host context of one request.
struct FakeRequest {
  // ZHVGetEnvironmentVariable hands out pointers into these strings, so a test must not change the
  // map while the gateway may still hold one.
  std::map<std::string, std::string> env;
  std::string out;
  int parsed_result = 0;  // what ZHVGetParsedContent answers
  int auth_result = 0;    // what ZHVSetAuthorization answers
  // Calls in the order they arrived, with their arguments. Only some of the functions below add to
  // it: writes, variable lookups and MIME type lookups leave no entry.
  std::vector<std::string> calls;
  // The casts only satisfy the field type: these are string literals, so nothing may write through
  // them. A test that needs another value points the field at a buffer of its own.
  NameValueEntry entries[2] = {{const_cast<char *>("name"), const_cast<char *>("Kim")}, {}};
};

FakeRequest *fake(void *host) { return static_cast<FakeRequest *>(host); }

}  // namespace

extern "C" {

// Bytes are taken by length, not up to a terminator. The full length comes back, as from a write
// that never falls short.
int ZHVClientWrite(void *host, const void *bytes, int32_t length) {
  fake(host)->out.append(static_cast<const char *>(bytes), static_cast<size_t>(length));
  return length;
}
int ZHVClientRead(void *host, void *, int32_t) {
  fake(host)->calls.push_back("read");
  return 0;
}
// A variable that is absent answers nullptr, which differs from one set to the empty string.
const char *ZHVGetEnvironmentVariable(void *host, const char *name) {
  auto it = fake(host)->env.find(name);
  return it == fake(host)->env.end() ? nullptr : it->second.c_str();
}
void ZHVLogMessage(void *host, const char *text, int32_t level) {
  fake(host)->calls.push_back("log " + std::to_string(level) + " " + text);
}
// The result is nullptr, so the entry in calls is what proves that the call reached the host.
char **ZHVGetEnvironment(void *host) {
  fake(host)->calls.push_back("environment");
  return nullptr;
}
// With no user or password from the host, a request has to log on with the account that its DAD
// section names.
const char *ZHVGetUserID(void *) { return nullptr; }
const char *ZHVGetPassword(void *) { return nullptr; }
int ZHVSetAuthorization(void *host, int32_t scheme, const char *realm, int32_t reserved) {
  fake(host)->calls.push_back("authorization " + std::to_string(scheme) + " " + realm + " " +
                              std::to_string(reserved));
  return fake(host)->auth_result;
}
const char *ZHVGetReqMimeType(void *) { return "text/plain"; }
const char *ZHVGetMimeType(void *, const char *extension) {
  return strcmp(extension, "gif") == 0 ? "image/gif" : "text/html";
}
// The entry and the count are delivered whatever parsed_result says, so a test can tell a mapped
// result from missing output.
int ZHVGetParsedContent(void *host, NameValueEntry **entries, int32_t *count) {
  *entries = fake(host)->entries;
  *count = 1;
  return fake(host)->parsed_result;
}
// 17 lies outside the results 1 and 2 that the mapping lets through, so a caller that sees 17
// knows the redirect result was not mapped.
int ZHVReturnHTTPRedirect(void *host, const char *path, int32_t end) {
  fake(host)->calls.push_back("redirect " + std::string(path) + " " + std::to_string(end));
  return 17;
}
int ZHVCloseHTTPHeader(void *host) {
  fake(host)->calls.push_back("close");
  return 1;
}

}  // extern "C"

namespace {

// Gives each test a configuration file of its own, named through GQ_GATEWAY_CFG in this process.
// The fake host functions above stand in for the broker, so no server is started.
class CartridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mvx_cartridge_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkdir((dir_ + "/admin").c_str(), 0700), 0);
    std::ofstream(dir_ + "/admin/gw.app") << "[GQGATEWAY]\ndefaultDAD = sales\n[DAD_sales]\n"
                                             "username = scott\npassword = tiger\n";
    setenv("GQ_GATEWAY_CFG", (dir_ + "/admin/gw.app").c_str(), 1);
    site::attach();
  }
  void TearDown() override {
    unsetenv("GQ_GATEWAY_CFG");
    std::string cmd = "rm -rf " + dir_;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // Replaces all variables with a GET for procedure hello of DAD sales. The parsed entries are
  // separate: a caller that passes "name=Ann" here must also point entries[0].value at "Ann".
  static void request(FakeRequest *r, const std::string &query) {
    r->env = {{"SCRIPT_NAME", "/pls"},         {"PATH_INFO", "/sales/hello"},
              {"REQUEST_METHOD", "GET"},       {"QUERY_STRING", query},
              {"SERVER_NAME", "127.0.0.1"},    {"SERVER_PORT", "8000"},
              {"REMOTE_ADDR", "127.0.0.1"}};
  }
  std::string dir_;
};

TEST_F(CartridgeTest, EntryFillsInitExecShutAndAuthInSlotSeven) {
  wwwrentry record{};
  EXPECT_EQ(wwwre_Entry(&record), 0);
  EXPECT_EQ(record.init, &wwwri_Init);
  EXPECT_EQ(record.exec, &wwwre_Exec);
  EXPECT_EQ(record.shut, &wwwrs_Shut);
  EXPECT_EQ(record.auth, &wwwra_Auth);
  // Reads the record as a plain array of pointers. The static_assert keeps that valid: the struct
  // must be exactly WWWR_SLOTS pointers in size, without padding or extra fields.
  void *const *slots = reinterpret_cast<void *const *>(&record);
  static_assert(sizeof(wwwrentry) == WWWR_SLOTS * sizeof(void *));
  // The record started zeroed, so a non-null value here would mean that wwwre_Entry wrote to a
  // slot it should leave alone. Slots 0, 1, 2 and 7 are left out because they may be filled.
  for (int i : {3, 4, 5, 6, 8, 9, 10, 11, 12}) EXPECT_EQ(slots[i], nullptr) << "slot " << i;
  EXPECT_EQ(slots[7], reinterpret_cast<void *>(&wwwra_Auth));
}

TEST_F(CartridgeTest, ResultsPassWhenOneOrTwoElseZero) {
  // Each pair is the input and the expected output, the same in both directions: 2 stays 2, while
  // 3, -1 and 100 become 0.
  const int cases[][2] = {{1, 1}, {2, 2}, {0, 0}, {3, 0}, {-1, 0}, {100, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(wwwrcrc_ConvertReturnCode(c[0]), c[1]) << c[0];
    EXPECT_EQ(wwwrcrc_ConvertBackReturnCode(c[0]), c[1]) << c[0];
  }
}

TEST_F(CartridgeTest, BindingPassesTheBrokersHostAndArguments) {
  FakeRequest r;
  // The binding gets the fake under the broker's type and must hand the pointer on unchanged,
  // since fake() casts it straight back.
  ZhvContext *host = reinterpret_cast<ZhvContext *>(&r);
  EXPECT_EQ(wwwbcw_ClientWrite(host, "abc", 3), 3);
  EXPECT_EQ(r.out, "abc");
  EXPECT_STREQ(wwwbgmt_GetMimeType(host, "gif"), "image/gif");
  EXPECT_STREQ(wwwbgrmt_GetReqMimeType(host), "text/plain");
  EXPECT_EQ(wwwbrhr_ReturnHTTPRedirect(host, "/x", 1), 17);
  wwwblm_LogMessage(host, "hi", 4);
  EXPECT_EQ(wwwbge_GetEnvironment(host), nullptr);
  // Unlike the redirect's 17, this result goes through the mapping: the host's 5 becomes 0, and
  // its 2 stays 2.
  r.auth_result = 5;
  EXPECT_EQ(wwwbsa_SetAuthorization(host, WWWB_SCHEME_BASIC, "sales", 0), 0);
  r.auth_result = 2;
  EXPECT_EQ(wwwbsa_SetAuthorization(host, WWWB_SCHEME_BASIC, "sales", 0), 2);
  EXPECT_EQ(wwwbsc_SettingsChanged(host), 1);
  // The whole list is compared, so an extra, missing or reordered call fails too. The
  // authorization entry appears twice because both attempts reach the host, whatever the result.
  std::vector<std::string> expected = {"redirect /x 1", "log 4 hi", "environment",
                                       "authorization 2 sales 0", "authorization 2 sales 0"};
  EXPECT_EQ(r.calls, expected);
}

TEST_F(CartridgeTest, ParsedContentResultMapsBack) {
  FakeRequest r;
  ZhvContext *host = reinterpret_cast<ZhvContext *>(&r);
  NameValueEntry *entries = nullptr;
  int32_t count = 0;
  // A host result of 3 comes back as 0, yet the count and the entries must still arrive.
  const int cases[][2] = {{3, 0}, {0, 0}, {1, 1}, {2, 2}};
  for (const auto &c : cases) {
    r.parsed_result = c[0];
    EXPECT_EQ(wwwbgpc_GetParsedContent(host, &entries, &count), c[1]) << c[0];
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(entries[0].value, "Kim");
  }
}

// Closing the header does not change the answer here, whereas cgigate's binding answers 0 from
// then on.
TEST_F(CartridgeTest, ConnectionOpenEvenAfterTheHeaderIsClosed) {
  FakeRequest r;
  ZhvContext *host = reinterpret_cast<ZhvContext *>(&r);
  EXPECT_EQ(wwwbco_ConnectionOpen(host), 1);
  EXPECT_EQ(wwwbchh_CloseHTTPHeader(host), 1);
  EXPECT_EQ(wwwbco_ConnectionOpen(host), 1);
}

// The core's Shut frees the request context Init made; a broker that calls
// Init once and Shut after every request keeps using what Init handed out.
// Every request must still be served, and nothing may touch freed memory
// (the address sanitizer watches).
TEST_F(CartridgeTest, InitOnceShutPerRequestServesEveryRequest) {
  wwwrentry record{};
  wwwre_Entry(&record);
  // Init gets a host of its own, different from the host of each later request, so the calls in
  // the loop must work with the host they are passed and not with the one Init saw.
  FakeRequest init_host;
  void *ctx = nullptr;
  EXPECT_EQ(record.init(&init_host, &ctx), 0);
  ASSERT_NE(ctx, nullptr);
  for (const char *name : {"Ann", "Bo", "Cy"}) {
    FakeRequest r;
    request(&r, std::string("name=") + name);
    r.entries[1] = {};
    std::string value = name;
    // The entry borrows the string's buffer, so value has to live until Shut has returned.
    r.entries[0].value = value.data();
    int32_t authorized = 0;
    // The return value and the decision are separate: Auth returns 0 for a call that worked and
    // reports through authorized whether the request may run. Exec follows only after a 1.
    EXPECT_EQ(record.auth(&r, ctx, &authorized), 0);
    ASSERT_EQ(authorized, 1) << r.out;
    record.exec(&r, ctx);
    record.shut(&r, ctx);
    EXPECT_NE(r.out.find(std::string("Hello ") + name), std::string::npos) << r.out;
  }
  // A stray Exec or Shut between requests finds no request and does nothing.
  FakeRequest stray;
  // By now the context has been through three Shuts, one for each name, and must still be
  // accepted.
  EXPECT_EQ(record.exec(&stray, ctx), 0);
  EXPECT_EQ(record.shut(&stray, ctx), 0);
  EXPECT_EQ(stray.out, "");
}

// A broker that calls Init for every request gets a handle per Init.
TEST_F(CartridgeTest, InitPerRequestServesEveryRequest) {
  wwwrentry record{};
  wwwre_Entry(&record);
  for (const char *name : {"Di", "Ed"}) {
    FakeRequest r;
    request(&r, std::string("name=") + name);
    std::string value = name;
    r.entries[0].value = value.data();
    // Reset for each request, so a handle left over from the previous round cannot hide an Init
    // that set nothing.
    void *ctx = nullptr;
    ASSERT_EQ(record.init(&r, &ctx), 0);
    int32_t authorized = 0;
    record.auth(&r, ctx, &authorized);
    ASSERT_EQ(authorized, 1);
    record.exec(&r, ctx);
    record.shut(&r, ctx);
    EXPECT_NE(r.out.find(std::string("Hello ") + name), std::string::npos) << r.out;
  }
}

}  // namespace
