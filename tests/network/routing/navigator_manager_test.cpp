// A connection manager in another process on this library's listening
// side refuses calls with gateway information; the refusal's data, as the
// session call returns it, decides which manager is offered next.
#include <gtest/gtest.h>

#include <string>

#include "network/routing/navigator_fixture.h"
#include "network/routing/select/address_select.h"
#include "network/session/connect/session_connect.h"
#include "network/session/open/session_open.h"

namespace {

using navtest::NavigatorTest;
using navtest::tcp;
using routingtest::text;
using routingtest::tree;

class Manager : public NavigatorTest {
 protected:
  // Managers A, B and C, all at the peer's port, leading to community Y;
  // the rotation starts at B.
  int32_t managers() {
    std::string list = "PREFERRED_CMANAGERS = (CMANAGER_LIST=";
    for (const char *m : {"A", "B", "C"})
      list += std::string("(CMANAGER=(CMANAGER_NAME=") + m + ")" +
              tcp(peer_port, "(COMMUNITY=Y)") + ")";
    navigation(list + ")\nCLIENT_PROCESS_ID = 7\nLOCAL_COMMUNITIES = (COMMUNITY=L)\n");
    return nrigbni(gd, "qrmnav.zel", 10, 0);
  }
  // Selects the next address and calls it: the session call's result,
  // with the refusal's data parsed into *gateway.
  int call_next(nlnvb *desc, nlnvb *skel, std::string *manager, nlnvb **gateway) {
    *gateway = nullptr;
    if (nric2a(gd, gbu, desc, skel, &res) == -1) return -2;
    const char *name = nullptr;
    uint32_t len = 0;
    nlnvb *found = nullptr;
    nlnvse se{};
    if (nlnvfbp(skel, "DESCRIPTION/ADDRESS/CMANAGER_NAME", 33, &found, &se) != 0 ||
        nlnvgta(found, &name, &len) != 0)
      return -3;
    manager->assign(name, len);
    std::string where = tcp(peer_port);
    std::string outgoing = text(skel);
    nscnd address{static_cast<uint32_t>(where.size()), static_cast<uint32_t>(where.size()),
                  reinterpret_cast<uint8_t *>(where.data())};
    nscnd data{static_cast<uint32_t>(outgoing.size()), static_cast<uint32_t>(outgoing.size()),
               reinterpret_cast<uint8_t *>(outgoing.data())};
    char refusal[2048];
    nscnd answer{0, sizeof refusal, reinterpret_cast<uint8_t *>(refusal)};
    nscxd cxd{};
    nsinf inf{};
    res = nsres{};
    const int rc = nscall(gbu, &cxd, &address, &data, &answer, &inf, &res);
    if (rc == 0) nsdisc(&cxd, 0);
    if (answer.nscndlen != 0) *gateway = tree(std::string(refusal, answer.nscndlen));
    return rc;
  }
  nsres res{};
};

// SHUTDOWN offers the same manager again; ERROR 7 ends the connect with
// 12204.
TEST_F(Manager, RefusalsWithGatewayInformation) {
  const std::string refusals[] = {
      "(DESCRIPTION=(GWAY=(ERROR=SHUTDOWN)(CMANAGER_NAME=B)(FADRL=(FC=)(FG=))))",
      "(DESCRIPTION=(GWAY=(ERROR=7)(CMANAGER_NAME=B)(FADRL=(FC=)(FG=))))",
  };
  pid_t pid = serve(2, [&](nscxd *ans, int call) {
    std::string r = refusals[call];
    nscnd data{static_cast<uint32_t>(r.size()), static_cast<uint32_t>(r.size()),
               reinterpret_cast<uint8_t *>(r.data())};
    return nsrefuse(ans, &data) == 0 ? 0 : 1;
  });
  ASSERT_NE(peer_port, 0);
  ASSERT_EQ(0, managers());
  nlnvb *desc = tree("(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=d)(PORT=4)(COMMUNITY=Y)))");
  nlnvb *skel = tree("(DESCRIPTION=)");
  std::string manager;
  nlnvb *gateway = nullptr;

  ASSERT_EQ(-1, call_next(desc, skel, &manager, &gateway));
  EXPECT_EQ(NSE_REFUSE_SYSTEM, res.nsresns);
  EXPECT_EQ("B", manager);
  ASSERT_EQ(refusals[0], text(gateway));
  EXPECT_EQ(NRI_RETRY, nricpgi(gd, rec(), skel, desc, gateway, &res));
  EXPECT_EQ(12230, rec()->nricdres[0].nsresnr);
  nlnvdeb(gateway);

  ASSERT_EQ(-1, call_next(desc, skel, &manager, &gateway));
  EXPECT_EQ("B", manager);
  ASSERT_EQ(refusals[1], text(gateway));
  res.nsresnr = 0;
  EXPECT_EQ(-1, nricpgi(gd, rec(), skel, desc, gateway, &res));
  EXPECT_EQ(NRIE_GWAYINFO, res.nsresnr);
  nlnvdeb(gateway);

  nlnvdeb(desc);
  nlnvdeb(skel);
  EXPECT_EQ(0, wait_child(pid));
}

}  // namespace
