// The default wallet's files read and written by the wallet file calls:
// each test runs in a child process with a temporary home whose wallet is
// the default "$HOME/tumbix/vkf".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/child_check.h"
#include "network/common/startup/startup_support.h"
#include "network/toolkit/cert_builder.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/storage/wallet_files.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"

namespace {

using nztest::Attr;
using nztest::Bytes;
using nztest::Context;

std::string text_of(const std::string &path) { return testsupport::slurp(path); }

mode_t perms(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(WalletFileCalls, CertificateKeyAndTrustPointsGoToTheWalletsFiles) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    const std::string wallet = h.user + "/tumbix/vkf";
    std::filesystem::create_directories(wallet);
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    nzpubkey pub{};
    nzprivkey priv{};
    CHILD_CHECK(nzddrck_create_keypair(c.ctx, &pub, &priv, nullptr, 0) == NZERROR_OK);
    nztest::CertSpec spec;
    spec.issuer = nztest::name({{Attr{nztest::oid_o(), "Example"}}});
    spec.subject = spec.issuer;
    spec.spki = Bytes(pub.der_nzpubkey, pub.der_nzpubkey + pub.derlen_nzpubkey);
    const Bytes der = spec.build();
    nzcertctx *cert = nullptr;
    CHILD_CHECK(nzdcccx_create_certctx(c.ctx, &cert) == NZERROR_OK);
    CHILD_CHECK(nzddrdc_DER_to_cert(c.ctx, der.data(), static_cast<uint32_t>(der.size()), cert) ==
                NZERROR_OK);

    // The certificate.
    CHILD_CHECK(nzihcws_wallet_store(c.ctx, cert) == NZERROR_OK);
    CHILD_CHECK(perms(wallet + "/certificate.vkf") == 0600);
    nzcertctx *back = nullptr;
    CHILD_CHECK(nzihcwg_wallet_get(c.ctx, nullptr, &back, nullptr) == NZERROR_OK);
    uint8_t buf[2048];
    uint32_t len = 0;
    CHILD_CHECK(nzdcgb_get_ber(c.ctx, back, buf, sizeof buf, &len) == NZERROR_OK);
    CHILD_CHECK(Bytes(buf, buf + len) == der);
    nzdcfcx_free_cert_ctx(c.ctx, &back);

    // The key: stored encrypted under the password, read back in clear.
    const nzstring password{const_cast<char *>("wallet pass"), 11};
    nzprivkey enc{};
    CHILD_CHECK(nzddrpe(c.ctx, &password, priv.derlen_nzprivkey, priv.der_nzprivkey,
                        &enc.derlen_nzprivkey, &enc.der_nzprivkey) == NZERROR_OK);
    const nzstring owner{const_cast<char *>("O=Example"), 9};
    CHILD_CHECK(nzihkws_wallet_store(c.ctx, &owner, &enc) == NZERROR_OK);
    CHILD_CHECK(perms(wallet + "/encryptedkey.vkf") == 0600);
    // The secret is not in the file in clear.
    const std::string file = text_of(wallet + "/encryptedkey.vkf");
    CHILD_CHECK(file.find(std::string(reinterpret_cast<char *>(priv.der_nzprivkey),
                                      priv.derlen_nzprivkey)) == std::string::npos);
    nzuserinfo id{};
    id.password_nzuserinfo = password;
    nzprivkey *key = nullptr;
    CHILD_CHECK(nzihkwg_wallet_get(c.ctx, &id, &key) == NZERROR_OK);
    CHILD_CHECK(Bytes(key->der_nzprivkey, key->der_nzprivkey + key->derlen_nzprivkey) ==
                Bytes(priv.der_nzprivkey, priv.der_nzprivkey + priv.derlen_nzprivkey));
    CHILD_CHECK(std::string(key->owner_nzprivkey.text_nzstring, key->owner_nzprivkey.len_nzstring) ==
                "O=Example");
    nzdkdvk_destroy_privatekey(c.ctx, &key);
    // A wrong password fails in the decryption and returns no key.
    id.password_nzuserinfo = {const_cast<char *>("wrong"), 5};
    CHILD_CHECK(nzihkwg_wallet_get(c.ctx, &id, &key) == NZERROR_DECRYPT_FAILED);
    CHILD_CHECK(key == nullptr);

    // Trust points in the wallet's file and in a named one.
    nzdttlst *list = nullptr;
    CHILD_CHECK(nzdttct_create_trustpts(c.ctx, &list, 1) == NZERROR_OK);
    CHILD_CHECK(nzddrdc_DER_to_cert(c.ctx, der.data(), static_cast<uint32_t>(der.size()),
                                    list->certs_nzdttlst[0]) == NZERROR_OK);
    CHILD_CHECK(nzihtws_wallet_store(c.ctx, nullptr, list) == NZERROR_OK);
    CHILD_CHECK(perms(wallet + "/trustpts.vkf") == 0600);
    const std::string other = h.path("other.vkf");
    const nzstring named{const_cast<char *>(other.c_str()), static_cast<uint32_t>(other.size())};
    CHILD_CHECK(nzihtws_wallet_store(c.ctx, &named, list) == NZERROR_OK);
    CHILD_CHECK(text_of(other) == text_of(wallet + "/trustpts.vkf"));
    nzdttft_free_trustpts(c.ctx, &list);
    CHILD_CHECK(nzihtwg_wallet_get(c.ctx, nullptr, &list) == NZERROR_OK);
    CHILD_CHECK(list->count_nzdttlst == 1);
    nzdttft_free_trustpts(c.ctx, &list);

    // Encrypted trust points open with their password.
    CHILD_CHECK(nzdttct_create_trustpts(c.ctx, &list, 1) == NZERROR_OK);
    CHILD_CHECK(nzddrpe(c.ctx, &password, static_cast<uint32_t>(der.size()), der.data(),
                        &list->certs_nzdttlst[0]->encderlen_nzcertctx,
                        &list->certs_nzdttlst[0]->encder_nzcertctx) == NZERROR_OK);
    CHILD_CHECK(nzihtse_wallet_store_encrypted_trustpoint(c.ctx, nullptr, list) == NZERROR_OK);
    nzdttft_free_trustpts(c.ctx, &list);
    CHILD_CHECK(nzihtge_wallet_get_encrypted_trustpoints(c.ctx, nullptr, &password, &list) ==
                NZERROR_OK);
    CHILD_CHECK(nzdcgb_get_ber(c.ctx, list->certs_nzdttlst[0], buf, sizeof buf, &len) == NZERROR_OK);
    CHILD_CHECK(Bytes(buf, buf + len) == der);
    nzdttft_free_trustpts(c.ctx, &list);
    const nzstring wrong{const_cast<char *>("wrong"), 5};
    CHILD_CHECK(nzihtge_wallet_get_encrypted_trustpoints(c.ctx, nullptr, &wrong, &list) !=
                NZERROR_OK);
    CHILD_CHECK(list == nullptr);

    // No files but the ones the calls name are left in the wallet.
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(wallet)) ++n;
    CHILD_CHECK(n == 4);
    nzumfree(c.ctx, reinterpret_cast<void **>(&enc.der_nzprivkey));
    nzumfree(c.ctx, reinterpret_cast<void **>(&enc.owner_nzprivkey.text_nzstring));
    nzdcfcx_free_cert_ctx(c.ctx, &cert);
    nzumfree(c.ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
    nzumfree(c.ctx, reinterpret_cast<void **>(&priv.der_nzprivkey));
  });
}

TEST(WalletFileCalls, AWalletInTheDatabaseHasNoFiles) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    h.system_file("vkf.source.my_wallet = (SOURCE=(METHOD=TUMBIX))\n");
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    nzcertctx *cert = nullptr;
    CHILD_CHECK(nzihcwg_wallet_get(c.ctx, nullptr, &cert, nullptr) == NZERROR_UNSUPPORTED_METHOD);
    CHILD_CHECK(cert == nullptr);
    CHILD_CHECK(nzihcwg_wallet_get(nullptr, nullptr, &cert, nullptr) == NZERROR_NO_MEMORY);
    CHILD_CHECK(nzihtwg_wallet_get(nullptr, nullptr, nullptr) == NZERROR_NO_MEMORY);
  });
}

// Certificates made by hand with the test's key: only the subject differs,
// or one byte of the signature.
Bytes make_cert(const nzpubkey &pub, const std::string &cn, uint8_t sigbyte = 0x5a) {
  nztest::CertSpec spec;
  spec.issuer = nztest::name({{Attr{nztest::oid_cn(), cn}}});
  spec.subject = spec.issuer;
  spec.spki = Bytes(pub.der_nzpubkey, pub.der_nzpubkey + pub.derlen_nzpubkey);
  Bytes der = spec.build();
  der.back() = sigbyte;
  return der;
}

TEST(WalletTrustPoints, APeerIsAcceptedOnlyWhenItIsItselfATrustPoint) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    const std::string wallet = h.user + "/tumbix/vkf";
    std::filesystem::create_directories(wallet);
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    nzpubkey pub{};
    nzprivkey priv{};
    CHILD_CHECK(nzddrck_create_keypair(c.ctx, &pub, &priv, nullptr, 0) == NZERROR_OK);
    auto load = [&](const Bytes &der) {
      nzcertctx *cert = nullptr;
      CHILD_CHECK(nzdcccx_create_certctx(c.ctx, &cert) == NZERROR_OK);
      CHILD_CHECK(nzddrdc_DER_to_cert(c.ctx, der.data(), static_cast<uint32_t>(der.size()),
                                      cert) == NZERROR_OK);
      return cert;
    };
    auto trust = [&](const std::vector<Bytes> &ders) {
      nzdttlst *list = nullptr;
      CHILD_CHECK(nzdttct_create_trustpts(c.ctx, &list, static_cast<uint32_t>(ders.size())) ==
                  NZERROR_OK);
      for (size_t i = 0; i < ders.size(); ++i)
        CHILD_CHECK(nzddrdc_DER_to_cert(c.ctx, ders[i].data(), static_cast<uint32_t>(ders[i].size()),
                                        list->certs_nzdttlst[i]) == NZERROR_OK);
      CHILD_CHECK(nzihtws_wallet_store(c.ctx, nullptr, list) == NZERROR_OK);
      nzdttft_free_trustpts(c.ctx, &list);
    };
    const Bytes own = make_cert(pub, "Own"), friend1 = make_cert(pub, "Friend"),
                friend2 = make_cert(pub, "Other"), forged = make_cert(pub, "Friend", 0x5b),
                stranger = make_cert(pub, "Stranger");
    nzcertctx *ownc = load(own), *f1 = load(friend1), *f2 = load(friend2), *fk = load(forged),
              *st = load(stranger);
    // No trust-point file: the check cannot read one, and the repository
    // (not available here) accepts nobody.
    CHILD_CHECK(nzdttct_check_trustpoint(c.ctx, f1) != NZERROR_OK);
    CHILD_CHECK(nzdcvc_verify_cert(c.ctx, ownc, f1, nullptr) == NZERROR_CERTIFICATE_VERIFY);
    // A file of no trust points refuses every certificate.
    trust({});
    CHILD_CHECK(nzdttct_check_trustpoint(c.ctx, f1) == NZERROR_CERTIFICATE_VERIFY);
    // One trust point: that certificate is accepted, one differing byte is not.
    trust({friend1});
    CHILD_CHECK(nzdttct_check_trustpoint(c.ctx, f1) == NZERROR_OK);
    CHILD_CHECK(nzdcvc_verify_cert(c.ctx, ownc, f1, nullptr) == NZERROR_OK);
    CHILD_CHECK(nzdcvc_verify_cert(c.ctx, ownc, fk, nullptr) == NZERROR_CERTIFICATE_VERIFY);
    // The second of two.
    trust({friend1, friend2});
    CHILD_CHECK(nzdcvc_verify_cert(c.ctx, ownc, f2, nullptr) == NZERROR_OK);
    // A wallet whose own certificate is a trust point vouches for nobody
    // else: a stranger's self-made certificate is refused.
    trust({own, friend1});
    CHILD_CHECK(nzdttct_check_trustpoint(c.ctx, ownc) == NZERROR_OK);
    CHILD_CHECK(nzdcvc_verify_cert(c.ctx, ownc, st, nullptr) == NZERROR_CERTIFICATE_VERIFY);
    CHILD_CHECK(nzdcvc_verify_cert(c.ctx, ownc, f1, nullptr) == NZERROR_OK);
    for (nzcertctx **p : {&ownc, &f1, &f2, &fk, &st}) nzdcfcx_free_cert_ctx(c.ctx, p);
    nzumfree(c.ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
    nzumfree(c.ctx, reinterpret_cast<void **>(&priv.der_nzprivkey));
  });
}

}  // namespace
