// The front end with the interface's own open, end to end: a connect
// string chosen by the user (nothing, TWO_TASK, a driver prefix) reaches
// the test server started as the home's server program through the
// bequeath adapter, and bytes go there and back.
#include <unistd.h>

#include <string>

#include "network/interface/frontend_fixture.h"
#include "network/interface/interface_fixture.h"
#include "twotask/identity/session_identity.h"

namespace {

using namespace fronttest;

// Opens through gytcon with the default table (client, session handle);
// then a round trip and the disconnect. 0 or the step that failed.
int open_and_echo(const char *text, int32_t len) {
  void *vec[3] = {};
  ifccdf cur{};
  int32_t maxlen = 0, oserr = 0;
  const ttcrtn *ttc = nullptr;
  const int32_t rc = gytcon(text, len, 0x801u, vec, &cur, &maxlen, &oserr, &ttc);
  if (rc != 0) {
    fprintf(stderr, "gytcon: %d\n", rc);
    return 1;
  }
  if (cur.ifccptr == nullptr || vec[1] == nullptr) return 2;
  if (nitest::round_trip(static_cast<nscxd *>(vec[1]), "through the front end") != "through the front end")
    return 3;
  if (nioqds(&cur, 0) != 0) return 4;
  return 0;
}

const std::string beq_desc(const std::string &home) {
  return "(DESCRIPTION=(ADDRESS=(PROTOCOL=beq)(PROGRAM=" + home + "/bin/tumbix)(ARGV0=tumbix)"
         "(DETACH=no)))";
}

TEST_F(FrontEnd, NothingToConnectToOpensTheHomesServer) {
  if (!can_start_servers()) GTEST_SKIP() << "no user \"nobody\" here to run the server as";
  expect_in_child([&] {
    setup("", names_file);
    server_home("");
    CHILD_CHECK(as_ordinary_user());
    CHILD_CHECK(open_and_echo(nullptr, 0) == 0);
    CHILD_CHECK(open_and_echo("", -1) == 0);
    CHILD_CHECK(std::string(sigttd()) == "QRM V1-V3");
  });
}

TEST_F(FrontEnd, TwoTaskNamesWhatToConnectTo) {
  if (!can_start_servers()) GTEST_SKIP() << "no user \"nobody\" here to run the server as";
  expect_in_child([&] {
    setup("", names_file);
    server_home("");
    CHILD_CHECK(as_ordinary_user());
    setenv("TWO_TASK", beq_desc(home()).c_str(), 1);
    CHILD_CHECK(open_and_echo(nullptr, 0) == 0);
    // A TWO_TASK that names nothing known is no bequeath.
    setenv("TWO_TASK", "nosuch", 1);
    void *vec[3] = {};
    ifccdf cur{};
    int32_t maxlen = 0, oserr = 0;
    const ttcrtn *ttc = nullptr;
    CHILD_CHECK(gytcon(nullptr, 0, GYTCON_CLIENT, vec, &cur, &maxlen, &oserr, &ttc) == NIF_NONAME);
  });
}

TEST_F(FrontEnd, ThePrefixesOfTheDefaultTableOpenADescriptor) {
  if (!can_start_servers()) GTEST_SKIP() << "no user \"nobody\" here to run the server as";
  expect_in_child([&] {
    setup("", names_file);
    server_home("");
    CHILD_CHECK(as_ordinary_user());
    const std::string first = "QRM_TWO_TASK:" + beq_desc(home());
    CHILD_CHECK(open_and_echo(first.c_str(), -1) == 0);
    const std::string second = "  qrm:" + beq_desc(home()) + "  ";
    CHILD_CHECK(open_and_echo(second.c_str(), -1) == 0);
  });
}

}  // namespace
