// What the routing tests over real sessions share: a session global over a
// network global, a temporary QRM_ADMIN for the routing files, and loopback
// addresses with and without a listener.
#ifndef MORVEX_TESTS_NETWORK_ROUTING_ROUTING_SESSION_FIXTURE_H
#define MORVEX_TESTS_NETWORK_ROUTING_ROUTING_SESSION_FIXTURE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "network/routing/record/routing_record.h"
#include "network/session/session_fixture.h"
#include "support/file_text.h"
#include "support/loopback.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace routingtest {

inline std::string tcp(uint16_t port, const std::string &extra = "") {
  return testsupport::loopback_address(port, extra);
}

inline uint16_t closed_port() { return testsupport::loopback_closed_port(); }

// A session test whose QRM_ADMIN is a temporary directory for the routing
// files; the routing record is released before the session global goes.
class RoutingSessionTest : public SessionTest {
 protected:
  explicit RoutingSessionTest(const char *dir_name) : dir_{dir_name} {}
  void SetUp() override {
    SessionTest::SetUp();
    admin_.emplace("QRM_ADMIN", dir_.path().string());
  }
  void TearDown() override {
    nrigbd(gd);
    admin_.reset();
    SessionTest::TearDown();
  }
  void navigation(const std::string &t) { testsupport::spit(dir_ / "qrmnav.zel", t); }
  nricd *rec() { return static_cast<nricd *>(gd->nlsgdnr); }

  testsupport::temp_dir dir_;

 private:
  std::optional<testsupport::scoped_env> admin_;
};

}  // namespace routingtest

#endif  // MORVEX_TESTS_NETWORK_ROUTING_ROUTING_SESSION_FIXTURE_H
