// An authentication context that negotiated the test adapter, without a
// negotiation: a security global over the generated language data, its
// authentication part with the constant role-name pieces, the parameters a
// test gives, and the adapter's entry run on the context.
#ifndef MORVEX_TESTS_NETWORK_SECURITY_TEST_ADAPTER_FIXTURE_H
#define MORVEX_TESTS_NETWORK_SECURITY_TEST_ADAPTER_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "network/common/params/params_support.h"
#include "network/security/authentication/requests.h"
#include "network/security/authentication/test_adapter.h"
#include "network/security/common/name_strings.h"
#include "network/security/services/services.h"
#include "nls/language_data_fixture.h"

namespace authtest {

class AdapterContext : public nlsdata::LanguageData {
 protected:
  // Parameters of the context (command-line texts); tests that need others
  // call reload() before use.
  std::vector<const char *> params{"wirlex.authentication_test_database_name = DB",
                                   "wirlex.authentication_wwbn_xexk_name = WWBN_XEXK"};

  void SetUp() override {
    LanguageData::SetUp();
    gbl.nlsgbl_nagbl = table;
    lxinitc(&gbl.nlsctx_nagbl, table, nullptr, 0);
    gbl.handle_nagbl = handle("AMERICAN_AMERICA.WE8ISO8859P1");
    gbl.nau_nagbl = &agbl;
    gd.nlsgdnpe = &pe;
    gbl.gd_nagbl = &gd;
    agbl.gbl_naugbl = &gbl;
    piece("A", &agbl.a_naugbl);
    piece("D", &agbl.d_naugbl);
    piece("_", &agbl.sep_naugbl);
    piece("ZEL_", &agbl.prefix_naugbl);
    piece("GLOBAL", &agbl.global_naugbl);
    piece("NONE", &agbl.none_naugbl);
    piece("ALL", &agbl.all_naugbl);
    sec.gbl_nactx = &gbl;
    sec.gd_nactx = &gd;
    sec.nau_nactx = &au;
    au.gbl_nauctx = &gbl;
    au.augbl_nauctx = &agbl;
    au.gd_nauctx = &gd;
    au.nactx_nauctx = &sec;
    au.userbuf_nauctx = userbuf;
    reload();
  }

  void TearDown() override {
    if (au.ops_nauctx != nullptr && au.ops_nauctx->disconnect_naufuncvec != nullptr) {
      EXPECT_EQ(au.ops_nauctx->disconnect_naufuncvec(&au), 1);
    }
    if (au.username_nauctx.lxstpbeg.lxstpcon != reinterpret_cast<uint8_t *>(userbuf))
      nau_freename(&au.username_nauctx);
    nau_freename(&au.clientname_nauctx);
    nau_freename(&au.clientname2_nauctx);
    nau_freename(&au.servername_nauctx);
    nau_freename(&au.peername_nauctx);
    LanguageData::TearDown();
  }

  void reload() {
    tb = std::make_unique<patest::Table>("", params);
    ASSERT_EQ(tb->rc, 0);
    gd.nlsgdnpc = tb->t;
  }

  // Runs the adapter's entry for a variant and names the service TEST1.
  void enter(int32_t variant) {
    ASSERT_EQ(nautest(&au, &variant, sizeof variant), 1);
    au.type_nauctx = NAU_TYPE_ADAPTER;
    name("TEST1", &au.service_nauctx);
  }

  void piece(const char *text, lxstp *out) {
    ASSERT_EQ(nam_ngcso(&gbl, text, static_cast<uint32_t>(strlen(text)), out), 0);
  }
  void name(const char *text, lxstp *out) { piece(text, out); }
  lxstp name(const char *text) {
    lxstp s{};
    piece(text, &s);
    return s;
  }
  static std::string text(const lxstp &s) {
    return s.lxstpbeg.lxstpcon == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char *>(s.lxstpbeg.lxstpcon), s.lxstpsiz);
  }

  std::unique_ptr<patest::Table> tb;
  nlepe pe{};
  nlstdgd gd{};
  nagbl gbl{};
  naugbl agbl{};
  nactx sec{};
  nauctx au{};
  char userbuf[NAU_USERBUF_LEN]{};
};

}  // namespace authtest

#endif  // MORVEX_TESTS_NETWORK_SECURITY_TEST_ADAPTER_FIXTURE_H
