// The security-server adapter's roles and privileges over a connection it
// authenticated, read from the subject attributes that the security
// server's database holds: the simulated database with the security
// packages behind the cursor interface stand-in, reached by the toolkit's
// database storage at the address "vkf.default_tumbix_address" names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursorsim/cursorsim.h"
#include "network/security/authentication/vkf_fixture.h"
#include "network/security/common/name_strings.h"
#include "network/toolkit/database/server_connection.h"

namespace vkf_roles_test {

using namespace vkftest;

constexpr nzdocalls kCursorsim = {olog, ologof, oopen, oclose, oparse,
                                  obndra, oexec, oerhms, odefin};

// The security server's name and the descriptor the local naming file
// gives it, and the connect text under which the adapter's toolkit (which
// requires authentication) reaches it.
constexpr char kAddress[] = "secserver";
constexpr char kDescriptor[] = "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=sec)(PORT=1521)))";
constexpr char kReached[] =
    "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=sec)(PORT=1521))"
    "(SECURITY=(AUTHENTICATION_REQUIRED=TRUE)))";
// The user's certificate's whole name, the subject of its roles.
constexpr char kSubject[] = "O=Morvex,CN=Scott,TUMBIX_NAME=SCOTT";

std::string text(const lxstp &s) {
  return std::string(reinterpret_cast<const char *>(s.lxstpbeg.lxstpcon), s.lxstpsiz);
}

TEST(VkfRoles, RolesAndPrivilegesComeFromTheSecurityServersAttributes) {
  expect_in_child([] {
    dbsim::Database db;
    db.add_user("vkfuser", "secret");
    dbsim::install_security_packages(db);
    cursorsim::attach(kReached, &db);
    nzdoscc_set_cursor_calls(&kCursorsim);
    // Role rows: id, role name, sub-attribute name and value.
    dbsim::add_security_role(db, kSubject, "DB", 1, "CONNECT", "Default", "Y");
    dbsim::add_security_role(db, kSubject, "DB", 1, "CONNECT", "Admin", "no");
    dbsim::add_security_role(db, kSubject, "DB", 2, "DBA", "Default", "n");
    dbsim::add_security_role(db, kSubject, "DB", 2, "DBA", "Admin", "yes");
    dbsim::add_security_role(db, kSubject, "DB", 3, "RESOURCE", "Defaults", "Y");
    dbsim::add_security_role(db, kSubject, "OTHER", 1, "ELSEWHERE", "Default", "Y");
    dbsim::add_security_role(db, "SCOTT", "PRIVS", 1, "TUMBIX_OPERATOR", "x", "y");

    World w;
    // The attributes' source is the security server's database, by default.
    std::string params = std::string("names.directory_path = (QRMNAMES)\n") +
                         "vkf.default_tumbix_address = (METHOD_DATA=(USERNAME=vkfuser)" +
                         "(PASSWORD=secret)(WIRLEX_ADDRESS=" + kAddress + "))\n";
    w.start(params);
    testsupport::spit(w.h.admin + "/qrmnames.zel", std::string("secserver = ") + kDescriptor + "\n");
    write_wallet(w.tk, w.dir("client"), w.user, {&w.server});
    write_wallet(w.tk, w.dir("server"), w.server, {&w.user});
    Link link(w.dir("client"), w.dir("server"));
    link.open();
    link.run();
    CHILD_CHECK(link.client.rc == 0 && link.server.rc == 0);
    nactx *server = link.server.ctx;
    setenv("HOME", link.server.home.c_str(), 1);
    lxstp dbname{};
    CHILD_CHECK(nam_ngcso(server->gbl_nactx, "DB", 2, &dbname) == 0);

    // Client roles with their flags: "Y" and "yes" set a flag, "n" and
    // "no" clear it, a sub-attribute of another name sets nothing.
    naurolerec rec{};
    CHILD_CHECK(nazsfcr(server, nullptr, &dbname, &rec) == 0);
    CHILD_CHECK(text(rec.client_naurolerec) == kSubject);
    CHILD_CHECK(rec.count_naurolerec == 3);
    const struct {
      const char *name;
      int32_t dflt, admin;
    } want[] = {{"CONNECT", 1, 0}, {"DBA", 0, 1}, {"RESOURCE", 0, 0}};
    for (uint32_t i = 0; i < 3; ++i) {
      CHILD_CHECK_CASE(text(rec.roles_naurolerec[i].name_naurole) == want[i].name, want[i].name);
      CHILD_CHECK_CASE(rec.roles_naurolerec[i].default_naurole == want[i].dflt, want[i].name);
      CHILD_CHECK_CASE(rec.roles_naurolerec[i].admin_naurole == want[i].admin, want[i].name);
    }
    CHILD_CHECK(nazscrlf_client_roles_free(server, &rec) == 0);
    CHILD_CHECK(rec.roles_naurolerec == nullptr);

    // Peer roles: the names alone.
    naurolerec peer{};
    CHILD_CHECK(nazsfpr(server, nullptr, &dbname, &peer) == 0);
    CHILD_CHECK(peer.count_naurolerec == 3);
    const auto *names = reinterpret_cast<const lxstp *>(peer.roles_naurolerec);
    CHILD_CHECK(text(names[0]) == "CONNECT" && text(names[2]) == "RESOURCE");
    CHILD_CHECK(nazsorlf_other_roles_free(server, &peer) == 0);

    // Privileges of a user by name: the flag says whether an attribute is
    // named for the kind; a kind outside 0 to 2 checks nothing.
    lxstp user{}, privs{};
    CHILD_CHECK(nam_ngcso(server->gbl_nactx, "SCOTT", 5, &user) == 0);
    CHILD_CHECK(nam_ngcso(server->gbl_nactx, "PRIVS", 5, &privs) == 0);
    const struct {
      int32_t kind, flag;
    } privileges[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}};
    for (const auto &p : privileges) {
      int32_t flag = 7;
      CHILD_CHECK(nazsunprv(server, &user, &privs, p.kind, &flag) == 0);
      CHILD_CHECK_CASE(flag == p.flag, std::to_string(p.kind).c_str());
    }
    nzdoscc_set_cursor_calls(nullptr);
  });
}

}  // namespace vkf_roles_test
