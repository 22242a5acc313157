// Shared setting of the administration tests: a gateway configuration with
// an administrator, the shipped page templates and a listener configuration
// in the administration directory, and requests served the listener's way
// through the scripted front end.
#ifndef MORVEX_TESTS_GATEWAY_ADMIN_FIXTURE_H
#define MORVEX_TESTS_GATEWAY_ADMIN_FIXTURE_H

#include <string>
#include <utility>
#include <vector>

#include "gateway/gateway_fixture.h"

// DAD "sales" holds scott's credentials, DAD "web" takes the request's;
// "admin" (password "adminpw") administers, scott does not.
extern const char kAdminConfig[];
extern const char kAdminListenerConfig[];

class AdminTest : public ServedGatewayTest {
 protected:
  void SetUp() override;
  // Serves one request: Auth, Exec when authorized, Shut. Checks that every
  // tracked block is released.
  int32_t serve(ZhvContext &host);
  // A GET (or, with args, a POST) of path_info with Basic credentials.
  int32_t request(ZhvContext &host, const std::string &path_info, const char *user,
                  const char *password,
                  std::vector<std::pair<std::string, std::string>> args = {},
                  const std::string &query = "");
};

// Occurrences of needle in text.
size_t count_of(const std::string &text, const std::string &needle);
// The value of the form field name in a page, or "<none>".
std::string field_value(const std::string &page, const std::string &name);
// The value of attribute attr of the element with id in a page.
std::string attribute_of(const std::string &page, const std::string &id, const std::string &attr);

#endif  // MORVEX_TESTS_GATEWAY_ADMIN_FIXTURE_H
