// Issuing certificates with a wallet: requests made by the openssl command
// and by the toolkit itself, certificates checked by `openssl verify`
// against the wallet's certificate. Each test runs in a child process with
// a temporary home whose default wallet holds an openssl-made CA
// certificate and its key, stored encrypted under the wallet's password.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/child_check.h"
#include "network/common/startup/startup_support.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/database/server_connection.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/kitcb/kit_callbacks.h"
#include "network/toolkit/storage/wallet_files.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"

namespace {

using nztest::Bytes;
using nztest::Context;
using nztest::sh;

Bytes bytes_of(const std::string &path) {
  const std::string s = testsupport::slurp(path);
  return Bytes(s.begin(), s.end());
}

constexpr char kPassword[] = "wallet pass";

// The issuer's files made by openssl in dir: ca.pem (the certificate, its
// DER in ca.der) and its key as PKCS #8 DER in ca.key.
void make_issuer(const std::string &dir) {
  CHILD_CHECK(sh("cd " + dir +
                 " && openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.pem.key -subj "
                 "'/O=Example/CN=Issuer' -days 30 -out ca.pem 2>/dev/null"
                 " && openssl x509 -in ca.pem -outform DER -out ca.der"
                 " && openssl pkcs8 -topk8 -nocrypt -in ca.pem.key -outform DER -out ca.key") == 0);
}

// Enters the home with an empty default wallet and the issuer's files in
// its root; the root.
std::string enter_with_issuer(const starttest::Home &h) {
  h.enter();
  std::filesystem::create_directories(h.user + "/tumbix/vkf");
  make_issuer(h.root);
  return h.root;
}

// Puts the issuer's encrypted key and, unless told not to, its certificate
// into the default wallet.
void fill_wallet(nzctx *ctx, const std::string &dir, bool with_cert = true) {
  const Bytes cert = bytes_of(dir + "/ca.der");
  const Bytes key = bytes_of(dir + "/ca.key");
  if (with_cert) {
    nzcertctx *c = nullptr;
    CHILD_CHECK(nzdcccx_create_certctx(ctx, &c) == NZERROR_OK);
    CHILD_CHECK(nzddrdc_DER_to_cert(ctx, cert.data(), static_cast<uint32_t>(cert.size()), c) ==
                NZERROR_OK);
    CHILD_CHECK(nzihcws_wallet_store(ctx, c) == NZERROR_OK);
    nzdcfcx_free_cert_ctx(ctx, &c);
  }
  const nzstring password{const_cast<char *>(kPassword), sizeof kPassword - 1};
  nzprivkey enc{};
  CHILD_CHECK(nzddrpe(ctx, &password, static_cast<uint32_t>(key.size()), key.data(),
                      &enc.derlen_nzprivkey, &enc.der_nzprivkey) == NZERROR_OK);
  const nzstring owner{const_cast<char *>("O=Example, CN=Issuer"), 20};
  CHILD_CHECK(nzihkws_wallet_store(ctx, &owner, &enc) == NZERROR_OK);
  nzumfree(ctx, reinterpret_cast<void **>(&enc.der_nzprivkey));
}

// An issuing profile whose identity carries the wallet's password.
nzduuiadm *profile(nzctx *ctx) {
  nzduuiadm *adm = nullptr;
  CHILD_CHECK(nzduuica_create_adm(ctx, &adm, 0) == NZERROR_OK);
  adm->identity_nzduuiadm->password_nzuserinfo = {const_cast<char *>(kPassword),
                                                  sizeof kPassword - 1};
  return adm;
}

void free_profile(nzctx *ctx, nzduuiadm **adm) {
  (*adm)->identity_nzduuiadm->password_nzuserinfo = {nullptr, 0};
  nzduuifa_free_admprof(ctx, adm);
}

// Writes the issued certificate as PEM to path and has openssl verify it
// against the wallet's certificate (MD5 and short keys need level 0).
bool verifies(nzctx *ctx, nzcertctx *cert, const std::string &dir, const std::string &name) {
  uint8_t der[3000];
  uint32_t len = 0;
  if (nzdcgb_get_ber(ctx, cert, der, sizeof der, &len) != NZERROR_OK) return false;
  testsupport::spit(dir + "/" + name + ".der", std::string(der, der + len));
  return sh("cd " + dir + " && openssl x509 -inform DER -in " + name + ".der -out " + name +
            ".pem && openssl verify -auth_level 0 -CAfile ca.pem " + name +
            ".pem >/dev/null 2>&1") == 0;
}

// Validity of a certificate's DER, by the toolkit's own reading.
void validity(nzctx *ctx, nzcertctx *issued, uint32_t *from, uint32_t *until) {
  uint8_t der[3000];
  uint32_t len = 0;
  CHILD_CHECK(nzdcgb_get_ber(ctx, issued, der, sizeof der, &len) == NZERROR_OK);
  nzcertctx *c = nullptr;
  CHILD_CHECK(nzdcccx_create_certctx(ctx, &c) == NZERROR_OK);
  CHILD_CHECK(nzddrdc_DER_to_cert(ctx, der, len, c) == NZERROR_OK);
  *from = c->validfrom_nzcertctx;
  *until = c->validuntil_nzcertctx;
  nzdcfcx_free_cert_ctx(ctx, &c);
}

class Issuing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sh("openssl version >/dev/null 2>&1"), 0) << "the openssl command is needed";
  }
  starttest::Home h;
};

TEST_F(Issuing, RequestsOfOpensslAndOfTheToolkitGetCertificatesTheWalletSigned) {
  expect_in_child([&] {
    const std::string dir = enter_with_issuer(h);
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    fill_wallet(c.ctx, dir);

    // A PKCS #10 request from openssl.
    CHILD_CHECK(sh("cd " + dir +
                   " && openssl req -new -newkey rsa:1024 -nodes -keyout req.key -subj "
                   "'/O=Example/CN=Client' -outform DER -out req.der 2>/dev/null") == 0);
    const Bytes req = bytes_of(dir + "/req.der");
    nzduuiadm *adm = profile(c.ctx);
    // Issuing more often than the in-memory database has key slots.
    for (int round = 0; round < 7; ++round) {
      nzduckio io{};
      CHILD_CHECK(nzducki_initio(c.ctx, &io) == NZERROR_OK);
      CHILD_CHECK(nzduckw_write_certreq(c.ctx, &io, req.data(), static_cast<uint32_t>(req.size())) ==
                  NZERROR_OK);
      nzcertctx out{};
      const uint32_t before = static_cast<uint32_t>(time(nullptr));
      CHILD_CHECK(nzdcfcr_fufill_cert_req(c.ctx, adm, &io, &out) == NZERROR_OK);
      nzduckj_deinitio(c.ctx, &io);
      CHILD_CHECK(out.cert_nzcertctx != nullptr);
      CHILD_CHECK(std::string(out.label_nzcertctx.text_nzstring, out.label_nzcertctx.len_nzstring) ==
                  "GG");
      if (round == 0) {
        CHILD_CHECK(verifies(c.ctx, &out, dir, "issued"));
        // The default period: 180 days.
        uint32_t from = 0, until = 0;
        validity(c.ctx, &out, &from, &until);
        CHILD_CHECK(from >= before && from <= before + 5);
        CHILD_CHECK(until - from == 15552000u);
        CHILD_CHECK(sh("cd " + dir +
                       " && openssl x509 -in issued.pem -noout -subject -issuer | grep -q "
                       "'subject=O = Example, CN = Client'") == 0);
      }
      nzk_cert_destroy(&out.cert_nzcertctx);
    }

    // A request whose signature does not hold is refused.
    Bytes bad = req;
    bad[bad.size() - 5] ^= 0x40;
    nzduckio io{};
    CHILD_CHECK(nzducki_initio(c.ctx, &io) == NZERROR_OK);
    CHILD_CHECK(nzduckw_write_certreq(c.ctx, &io, bad.data(), static_cast<uint32_t>(bad.size())) ==
                NZERROR_OK);
    nzcertctx out{};
    CHILD_CHECK(nzdcfcr_fufill_cert_req(c.ctx, adm, &io, &out) == NZERROR_GENERIC);
    CHILD_CHECK(out.cert_nzcertctx == nullptr);
    nzduckj_deinitio(c.ctx, &io);

    // A key pair and its certificate in one call.
    nzuserinfo *subject = nullptr;
    CHILD_CHECK(nzduui1_create_ui(c.ctx, &subject) == NZERROR_OK);
    const char name[] = "CN=Made Here, O=Example";
    CHILD_CHECK(nzduui7_parse_x509_name(c.ctx, subject, name, sizeof name - 1) == NZERROR_OK);
    nzprivkey key{};
    CHILD_CHECK(nzdccc_create_cert(c.ctx, adm, subject, &out, &key) == NZERROR_OK);
    CHILD_CHECK(verifies(c.ctx, &out, dir, "made"));
    CHILD_CHECK(key.derlen_nzprivkey != 0);
    // The key returned is the certificate's: openssl pairs them.
    testsupport::spit(dir + "/made.key",
                      std::string(key.der_nzprivkey, key.der_nzprivkey + key.derlen_nzprivkey));
    CHILD_CHECK(sh("cd " + dir +
                   " && openssl x509 -in made.pem -noout -pubkey > a.pub"
                   " && openssl pkey -inform DER -in made.key -pubout > b.pub && cmp -s a.pub b.pub") ==
                0);
    nzk_cert_destroy(&out.cert_nzcertctx);
    nzdkfsk_free_private_content(c.ctx, &key);
    nzduui2_destroy_ui(c.ctx, &subject);
    free_profile(c.ctx, &adm);
  });
}

TEST_F(Issuing, ASignedPublicKeyAndChallengeGetsTwoYearsFromTheWallet) {
  expect_in_child([&] {
    const std::string dir = enter_with_issuer(h);
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    fill_wallet(c.ctx, dir);
    CHILD_CHECK(sh("cd " + dir +
                   " && openssl genrsa -out sp.key 1024 2>/dev/null"
                   " && openssl spkac -key sp.key -challenge hello > sp.txt"
                   " && sed -n 's/^SPKAC=//p' sp.txt | openssl base64 -d -A > sp.der") == 0);
    const Bytes spkac = bytes_of(dir + "/sp.der");
    const nzstring subject{const_cast<char *>("CN=Browser, O=Example"), 21};
    nzdcnsreq req{static_cast<uint32_t>(spkac.size()), spkac.data(), &subject};
    nzduuiadm *adm = profile(c.ctx);
    nzcertctx out{};
    const uint32_t before = static_cast<uint32_t>(time(nullptr));
    CHILD_CHECK(nzdcfcc_fulfill_client_cert_req(c.ctx, adm, &req, &out) == NZERROR_OK);
    CHILD_CHECK(verifies(c.ctx, &out, dir, "browser"));
    uint32_t from = 0, until = 0;
    validity(c.ctx, &out, &from, &until);
    CHILD_CHECK(from >= before && from <= before + 5);
    CHILD_CHECK(until - from == 63071999u);
    nzk_cert_destroy(&out.cert_nzcertctx);

    // One changed byte of the signature: refused.
    Bytes bad = spkac;
    bad[bad.size() - 3] ^= 0x01;
    req.bytes_nzdcnsreq = bad.data();
    CHILD_CHECK(nzdcfcc_fulfill_client_cert_req(c.ctx, adm, &req, &out) == NZERROR_GENERIC);
    CHILD_CHECK(out.cert_nzcertctx == nullptr);
    free_profile(c.ctx, &adm);
  });
}

TEST_F(Issuing, WithoutAWalletCertificateOrARootTheStorageStatusIsReturned) {
  expect_in_child([&] {
    h.enter();
    std::filesystem::create_directories(h.user + "/tumbix/vkf");
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    nzduuiadm *adm = profile(c.ctx);
    nzduckio io{};
    CHILD_CHECK(nzducki_initio(c.ctx, &io) == NZERROR_OK);
    nzcertctx out{};
    const nzerror st = nzdcfcr_fufill_cert_req(c.ctx, adm, &io, &out);
    // The root certificate's look-up answers last: its status comes back.
    nzcertctx *root = nullptr;
    CHILD_CHECK(st != NZERROR_OK && st == nzdcgt_get_rootcert(c.ctx, &root));
    CHILD_CHECK(root == nullptr && out.cert_nzcertctx == nullptr);
    nzduckj_deinitio(c.ctx, &io);
    free_profile(c.ctx, &adm);
  });
}

// A security server whose database holds one root certificate: the cursor
// calls answer every block, and the root certificate's block with the DER.
struct RootServer {
  Bytes der;
  std::string block;
  uint8_t *longbuf = nullptr;
  int roots_read = 0;
};
RootServer g_root;

int root_ok_logon(Lda_Def *, uint8_t *, const char *, int32_t, const char *, int32_t, const char *,
                  int32_t, uint32_t) {
  return 0;
}
int root_ok_area(cda_def *) { return 0; }
int root_oopen(Cda_Def *, Lda_Def *, const char *, int32_t, int32_t, const char *, int32_t) {
  return 0;
}
int root_oparse(Cda_Def *, const char *text, int32_t, int32_t, uint32_t) {
  g_root.block = text;
  g_root.longbuf = nullptr;
  return 0;
}
int root_obndra(Cda_Def *, const char *name, int32_t, uint8_t *progv, int32_t, int32_t ftype,
                int32_t, int16_t *, uint16_t *, uint16_t *, uint32_t, uint32_t *, const char *,
                int32_t, int32_t) {
  if (std::string(name) == ":one" && ftype == 95) g_root.longbuf = progv;
  return 0;
}
int root_oexec(Cda_Def *) {
  if (g_root.block.find("vkf.get_root_certificate(:one)") == std::string::npos) return 0;
  ++g_root.roots_read;
  uint32_t room = 0;
  memcpy(&room, g_root.longbuf, 4);
  const uint32_t len = static_cast<uint32_t>(g_root.der.size());
  if (len > room) return -1;
  memcpy(g_root.longbuf, &len, 4);
  memcpy(g_root.longbuf + 4, g_root.der.data(), len);
  return 0;
}
int root_oerhms(Lda_Def *, int16_t, char *buf, int32_t size) {
  return snprintf(buf, static_cast<size_t>(size), "%s", "none");
}
int root_odefin(Cda_Def *, int32_t, uint8_t *, int32_t, int32_t, int32_t, int16_t *, const char *,
                int32_t, int32_t, uint16_t *, uint16_t *) {
  return 0;
}
constexpr nzdocalls kRootServer = {root_ok_logon, root_ok_area, root_oopen,  root_ok_area,
                                   root_oparse,   root_obndra,  root_oexec,  root_oerhms,
                                   root_odefin};

TEST_F(Issuing, WithoutAWalletCertificateTheDatabasesRootCertificateSigns) {
  expect_in_child([&] {
    const std::string dir = enter_with_issuer(h);
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    // The wallet holds the issuer's key only; the database store (the
    // certificates' default source) holds its certificate as the root.
    fill_wallet(c.ctx, dir, false);
    g_root.der = bytes_of(dir + "/ca.der");
    nzdoscc_set_cursor_calls(&kRootServer);
    CHILD_CHECK(sh("cd " + dir +
                   " && openssl req -new -newkey rsa:1024 -nodes -keyout req.key -subj "
                   "'/O=Example/CN=Client' -outform DER -out req.der 2>/dev/null") == 0);
    const Bytes req = bytes_of(dir + "/req.der");
    nzduuiadm *adm = profile(c.ctx);
    nzduckio io{};
    CHILD_CHECK(nzducki_initio(c.ctx, &io) == NZERROR_OK);
    CHILD_CHECK(nzduckw_write_certreq(c.ctx, &io, req.data(), static_cast<uint32_t>(req.size())) ==
                NZERROR_OK);
    nzcertctx out{};
    CHILD_CHECK(nzdcfcr_fufill_cert_req(c.ctx, adm, &io, &out) == NZERROR_OK);
    nzduckj_deinitio(c.ctx, &io);
    CHILD_CHECK(g_root.roots_read == 1);
    CHILD_CHECK(out.cert_nzcertctx != nullptr);
    // Signed by the root's key and named after the root as issuer.
    CHILD_CHECK(verifies(c.ctx, &out, dir, "issued"));
    CHILD_CHECK(sh("cd " + dir +
                   " && openssl x509 -in issued.pem -noout -issuer | grep -q "
                   "'issuer=O = Example, CN = Issuer'") == 0);
    nzk_cert_destroy(&out.cert_nzcertctx);
    free_profile(c.ctx, &adm);
    nzdoscc_set_cursor_calls(nullptr);
  });
}

}  // namespace
