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
#include "network/toolkit/storage/security_file.h"
#include "network/toolkit/storage/wallet_files.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"

namespace {

using nztest::Attr;
using nztest::Bytes;
using nztest::Context;

// The wallet calls are checked by round trips: a certificate, an encrypted key and lists of trust
// points are stored, read back and compared with what went in, and then wrong passwords, wrong
// places and null arguments are tried. A test enters its temporary home before it makes its
// Context, and any wallet directory or parameter file it needs for that start is written in
// between. The checks run in the child, so they use CHILD_CHECK. The two small helpers look at the
// resulting files without going through the toolkit, while make_cert supplies certificates that
// differ in one chosen respect.
std::string text_of(const std::string &path) { return testsupport::slurp(path); }

// A file that cannot be examined gives 0, so comparing the result with 0600 also fails when the
// file was not written at all.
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
    // Issuer and subject are the same name and the key is the generated public key's DER. The
    // resulting bytes are kept in der, the reference for the later comparisons, both of the
    // certificate itself and of the trust points.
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
    // No user information is passed: a certificate is read without a password, unlike the key
    // further down. The context that comes back belongs to the test, which frees it after
    // comparing the full encoding.
    CHILD_CHECK(nzihcwg_wallet_get(c.ctx, nullptr, &back, nullptr) == NZERROR_OK);
    uint8_t buf[2048];
    uint32_t len = 0;
    CHILD_CHECK(nzdcgb_get_ber(c.ctx, back, buf, sizeof buf, &len) == NZERROR_OK);
    CHILD_CHECK(Bytes(buf, buf + len) == der);
    nzdcfcx_free_cert_ctx(c.ctx, &back);

    // The key: stored encrypted under the password, read back in clear.
    const nzstring password{const_cast<char *>("wallet pass"), 11};
    // The encryption writes its length and newly allocated bytes straight into this record, which
    // can then be stored as it stands. The bytes are still needed after the store and are released
    // at the end of the test.
    nzprivkey enc{};
    CHILD_CHECK(nzddrpe(c.ctx, &password, priv.derlen_nzprivkey, priv.der_nzprivkey,
                        &enc.derlen_nzprivkey, &enc.der_nzprivkey) == NZERROR_OK);
    const nzstring owner{const_cast<char *>("O=Example"), 9};
    // The owner is handed over beside the record, whose own owner field is empty at this point.
    // The same text has to come back in the owner field of the key that is read below.
    CHILD_CHECK(nzihkws_wallet_store(c.ctx, &owner, &enc) == NZERROR_OK);
    CHILD_CHECK(perms(wallet + "/encryptedkey.vkf") == 0600);
    // The secret is not in the file in clear.
    const std::string file = text_of(wallet + "/encryptedkey.vkf");
    // Both strings are built with explicit lengths or from the whole file, so zero bytes inside
    // the DER do not cut the search short.
    CHILD_CHECK(file.find(std::string(reinterpret_cast<char *>(priv.der_nzprivkey),
                                      priv.derlen_nzprivkey)) == std::string::npos);
    nzuserinfo id{};
    id.password_nzuserinfo = password;
    nzprivkey *key = nullptr;
    // The user information carries just the password, with no name set. What comes back must equal
    // the DER from before the encryption, so the call both reads the record and decrypts it.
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
    // The list is created with one empty certificate context already in place. The DER is decoded
    // into that context, which the list owns, so freeing the list is enough and no separate
    // certificate is freed.
    CHILD_CHECK(nzdttct_create_trustpts(c.ctx, &list, 1) == NZERROR_OK);
    CHILD_CHECK(nzddrdc_DER_to_cert(c.ctx, der.data(), static_cast<uint32_t>(der.size()),
                                    list->certs_nzdttlst[0]) == NZERROR_OK);
    // A null name selects trustpts.vkf in the default wallet, and a given name replaces that whole
    // path. The two files must match byte for byte, so nothing that depends on the destination may
    // get into the contents.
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
    // No certificate is decoded into the context this time. The sealed DER goes into its encrypted
    // fields, which are what the encrypted store takes; the reading call then decrypts and
    // decodes, so the plain encoding can be fetched from the result.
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
    // Any failure will do here, whereas the key's wrong password must give the decryption status
    // exactly. The list must still come back null, so a caller has nothing to free.
    CHILD_CHECK(nzihtge_wallet_get_encrypted_trustpoints(c.ctx, nullptr, &wrong, &list) !=
                NZERROR_OK);
    CHILD_CHECK(list == nullptr);

    // No files but the ones the calls name are left in the wallet.
    size_t n = 0;
    // The four are the certificate, the encrypted key, the trust points and the encrypted trust
    // points. The file stored under a name of its own lies outside the wallet, so a fifth entry
    // would mean that a store left something extra behind.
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
    // The parameter has to be in place before the context is made, so that the wallet is already
    // set to the database when the first call asks for its location. No wallet directory is
    // created, because the method is refused before a file matters.
    h.system_file("vkf.source.my_wallet = (SOURCE=(METHOD=TUMBIX))\n");
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    nzcertctx *cert = nullptr;
    CHILD_CHECK(nzihcwg_wallet_get(c.ctx, nullptr, &cert, nullptr) == NZERROR_UNSUPPORTED_METHOD);
    CHILD_CHECK(cert == nullptr);
    // A null context is reported by status even when the other arguments are null as well, as in
    // the second call.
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
  // The signature is the last field of a certificate, so the last byte of the DER is a signature
  // byte. Replacing it keeps all the lengths valid, and the result still decodes. No signing is
  // done: the tests compare encodings and do not rely on a valid signature.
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
    // The caller owns the context returned. The five made this way are freed together at the end
    // of the test, since no trust-point list takes them over.
    auto load = [&](const Bytes &der) {
      nzcertctx *cert = nullptr;
      CHILD_CHECK(nzdcccx_create_certctx(c.ctx, &cert) == NZERROR_OK);
      CHILD_CHECK(nzddrdc_DER_to_cert(c.ctx, der.data(), static_cast<uint32_t>(der.size()),
                                      cert) == NZERROR_OK);
      return cert;
    };
    // The vector is the complete set to be trusted, kept in its order. An empty vector gives a
    // list of count 0, the loop does nothing, and the list is stored all the same; that is a
    // different case from having no file.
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
    // The forged certificate has the subject and key of the first friend and differs in its final
    // byte alone, 0x5b instead of 0x5a. A comparison by name or by key would let it through; a
    // comparison of the whole encoding does not.
    const Bytes own = make_cert(pub, "Own"), friend1 = make_cert(pub, "Friend"),
                friend2 = make_cert(pub, "Other"), forged = make_cert(pub, "Friend", 0x5b),
                stranger = make_cert(pub, "Stranger");
    nzcertctx *ownc = load(own), *f1 = load(friend1), *f2 = load(friend2), *fk = load(forged),
              *st = load(stranger);
    // No trust-point file: the check cannot read one, and the repository
    // (not available here) accepts nobody.
    CHILD_CHECK(nzdttct_check_trustpoint(c.ctx, f1) != NZERROR_OK);
    // Whatever kept the trust points from being read, the caller of the verification sees the
    // ordinary refusal status, the same as for a certificate that is not trusted.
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
    // The first entry does not match this peer, so acceptance shows that the search goes on past a
    // mismatch to the end of the list.
    CHILD_CHECK(nzdcvc_verify_cert(c.ctx, ownc, f2, nullptr) == NZERROR_OK);
    // A wallet whose own certificate is a trust point vouches for nobody
    // else: a stranger's self-made certificate is refused.
    trust({own, friend1});
    // The three checks belong together: the own certificate passes when it is the one examined, it
    // lends no trust to the stranger although it is passed as the first certificate, and the
    // friend listed after it is still found.
    CHILD_CHECK(nzdttct_check_trustpoint(c.ctx, ownc) == NZERROR_OK);
    CHILD_CHECK(nzdcvc_verify_cert(c.ctx, ownc, st, nullptr) == NZERROR_CERTIFICATE_VERIFY);
    CHILD_CHECK(nzdcvc_verify_cert(c.ctx, ownc, f1, nullptr) == NZERROR_OK);
    for (nzcertctx **p : {&ownc, &f1, &f2, &fk, &st}) nzdcfcx_free_cert_ctx(c.ctx, p);
    nzumfree(c.ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
    nzumfree(c.ctx, reinterpret_cast<void **>(&priv.der_nzprivkey));
  });
}

TEST(WalletFileCalls, LocatedSourcesAndTheTrustPointFileOfALocator) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    nzpubkey pub{};
    nzprivkey priv{};
    CHILD_CHECK(nzddrck_create_keypair(c.ctx, &pub, &priv, nullptr, 0) == NZERROR_OK);
    const Bytes der = make_cert(pub, "Located");
    const nzstring password{const_cast<char *>("tp pass"), 7};

    // An encrypted key to a located file source, written from its start.
    const std::string keyfile = h.path("located_key.vkf");
    nzdcpsrc src{};
    src.method_nzdcpsrc = NZ_METHOD_FILE;
    src.file_nzdcpsrc = {const_cast<char *>(keyfile.c_str()), static_cast<uint32_t>(keyfile.size())};
    nzprivkey enc{};
    const Bytes sealed = nztest::bytes("sealed key bytes");
    // The record borrows its memory: the bytes belong to sealed and the owner text is a literal.
    // It must therefore not be freed, and sealed has to outlive the stores. The bytes are
    // arbitrary, as storing them requires no decryption.
    enc.der_nzprivkey = const_cast<uint8_t *>(sealed.data());
    enc.derlen_nzprivkey = static_cast<uint32_t>(sealed.size());
    enc.owner_nzprivkey = {const_cast<char *>("CN=Located"), 10};
    CHILD_CHECK(nzihksek_store_enc_key(c.ctx, &src, &enc) == NZERROR_OK);
    CHILD_CHECK(perms(keyfile) == 0600);
    // The record is read through the storage layer rather than the wallet's key call, because that
    // call would try to decrypt it. Here the stored bytes are wanted exactly as they were written.
    nzirad ad{NZ_METHOD_FILE, src.file_nzdcpsrc, {}, {}, {}, 0};
    nzirhdl *hd = nullptr;
    CHILD_CHECK(nziropen(c.ctx, &hd, NZIR_ENCRYPTED_KEY, NZDF_READ_ONLY, 1, &ad) == NZERROR_OK);
    nzirrecl rl{};
    CHILD_CHECK(nzirretrieve(c.ctx, hd, nullptr, &rl) == NZERROR_OK);
    // The handle can be closed before the record is looked at: the retrieved key does not depend
    // on it and is destroyed separately.
    nzirclose(c.ctx, &hd);
    auto *back = static_cast<nzprivkey *>(rl.records_nzirrecl);
    CHILD_CHECK(rl.count_nzirrecl == 1 && back != nullptr);
    CHILD_CHECK(Bytes(back->der_nzprivkey, back->der_nzprivkey + back->derlen_nzprivkey) == sealed);
    nzdkdvk_destroy_privatekey(c.ctx, &back);
    // A source of no known method has nowhere to go: nothing is written.
    const std::string nowhere = h.path("nowhere.vkf");
    nzdcpsrc other = src;
    // A method of 0 still gives a success status, so the status alone does not tell whether
    // anything was stored. That is why the path is tested for existence. The change is made to a
    // copy, which leaves src a file source for the next part.
    other.method_nzdcpsrc = 0;
    other.file_nzdcpsrc = {const_cast<char *>(nowhere.c_str()), static_cast<uint32_t>(nowhere.size())};
    CHILD_CHECK(nzihksek_store_enc_key(c.ctx, &other, &enc) == NZERROR_OK);
    CHILD_CHECK(!std::filesystem::exists(nowhere));

    // Encrypted trust points to a located source, read back with the password.
    nzdttlst *list = nullptr;
    CHILD_CHECK(nzdttct_create_trustpts(c.ctx, &list, 1) == NZERROR_OK);
    CHILD_CHECK(nzddrpe(c.ctx, &password, static_cast<uint32_t>(der.size()), der.data(),
                        &list->certs_nzdttlst[0]->encderlen_nzcertctx,
                        &list->certs_nzdttlst[0]->encder_nzcertctx) == NZERROR_OK);
    const std::string tpfile = h.path("located_tp.vkf");
    // Just the path changes; the method is still the file method. The source points into tpfile
    // without owning it, so that string must stay alive until the read below, which takes the same
    // path as its file name.
    src.file_nzdcpsrc = {const_cast<char *>(tpfile.c_str()), static_cast<uint32_t>(tpfile.size())};
    CHILD_CHECK(nzihtset_store_enc_trustpoint(c.ctx, &src, list) == NZERROR_OK);
    nzdttft_free_trustpts(c.ctx, &list);
    CHILD_CHECK(nzihtge_wallet_get_encrypted_trustpoints(c.ctx, &src.file_nzdcpsrc, &password,
                                                         &list) == NZERROR_OK);
    uint8_t buf[2048];
    uint32_t len = 0;
    CHILD_CHECK(nzdcgb_get_ber(c.ctx, list->certs_nzdttlst[0], buf, sizeof buf, &len) == NZERROR_OK);
    CHILD_CHECK(Bytes(buf, buf + len) == der);
    nzdttft_free_trustpts(c.ctx, &list);

    // Trust points to the wallet a locator names.
    const std::string dir = h.path("lw");
    std::filesystem::create_directories(dir);
    // The locator names a directory and the store adds trustpts.vkf to it. The read afterwards
    // takes a file name instead of a locator, so it is given the full path.
    const std::string locator = "file:" + dir;
    CHILD_CHECK(nzdttct_create_trustpts(c.ctx, &list, 1) == NZERROR_OK);
    CHILD_CHECK(nzddrdc_DER_to_cert(c.ctx, der.data(), static_cast<uint32_t>(der.size()),
                                    list->certs_nzdttlst[0]) == NZERROR_OK);
    CHILD_CHECK(nzihtts_toolkit_store(c.ctx, locator.c_str(), static_cast<uint32_t>(locator.size()),
                                      list) == NZERROR_OK);
    CHILD_CHECK(perms(dir + "/trustpts.vkf") == 0600);
    const std::string full = dir + "/trustpts.vkf";
    const nzstring fulls{const_cast<char *>(full.c_str()), static_cast<uint32_t>(full.size())};
    nzdttlst *got = nullptr;
    CHILD_CHECK(nzihtwg_wallet_get(c.ctx, &fulls, &got) == NZERROR_OK);
    CHILD_CHECK(got->count_nzdttlst == 1);
    nzdttft_free_trustpts(c.ctx, &got);
    // A locator of another type is refused by its type, while a missing locator or a missing list
    // gives the status for absent arguments.
    CHILD_CHECK(nzihtts_toolkit_store(c.ctx, "default:x", 9, list) == NZERROR_TK_WRLTYPE);
    CHILD_CHECK(nzihtts_toolkit_store(c.ctx, nullptr, 0, list) == NZERROR_NO_MEMORY);
    CHILD_CHECK(nzihtts_toolkit_store(c.ctx, locator.c_str(), 5, nullptr) == NZERROR_NO_MEMORY);
    nzdttft_free_trustpts(c.ctx, &list);
    nzumfree(c.ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
    nzumfree(c.ctx, reinterpret_cast<void **>(&priv.der_nzprivkey));
  });
}

TEST(WalletFileCalls, PromptedFieldsAreTrimmedRepliesFromStandardInput) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    // Replies in order: quoted, unbalanced, empty, then the end of input.
    testsupport::spit(h.path("replies"), "  'wallet pass'  \n'half\n\nlast");
    // Both streams are redirected for the whole process, which the child keeps away from the other
    // tests.
    CHILD_CHECK(freopen(h.path("replies").c_str(), "r", stdin) != nullptr);
    CHILD_CHECK(freopen(h.path("shown").c_str(), "w", stdout) != nullptr);
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    nzstring out{};
    // The outer blanks go first and then the pair of quotes, leaving the 11 characters of the
    // password; the blank inside it stays.
    CHILD_CHECK(nzihgf_get_field(c.ctx, 1, &out, 1) == NZERROR_OK);
    CHILD_CHECK(std::string(out.text_nzstring, out.len_nzstring) == "wallet pass");
    nzumfree(c.ctx, reinterpret_cast<void **>(&out.text_nzstring));
    out = {};
    // An opening quote without its partner is an error, and no text is returned. The output was
    // cleared beforehand, so a null pointer here is not a leftover of the freed reply.
    CHILD_CHECK(nzihgf_get_field(c.ctx, 1, &out, 1) == NZERROR_PARAMETER_RETRIEVAL);
    CHILD_CHECK(out.text_nzstring == nullptr);
    // An empty line is a success with no text, so a caller must test the pointer and not just the
    // status. The end of input behaves the same way further down.
    CHILD_CHECK(nzihgf_get_field(c.ctx, 1, &out, 1) == NZERROR_OK);
    CHILD_CHECK(out.text_nzstring == nullptr);
    // The last reply has no newline after it, yet it counts as a complete reply.
    CHILD_CHECK(nzihgf_get_field(c.ctx, 1, &out, 0) == NZERROR_OK);
    CHILD_CHECK(std::string(out.text_nzstring, out.len_nzstring) == "last");
    nzumfree(c.ctx, reinterpret_cast<void **>(&out.text_nzstring));
    out = {};
    CHILD_CHECK(nzihgf_get_field(c.ctx, 1, &out, 0) == NZERROR_OK);
    CHILD_CHECK(out.text_nzstring == nullptr);
    CHILD_CHECK(nzihgf_get_field(c.ctx, 1, nullptr, 0) == NZERROR_NO_MEMORY);
    // Output to a file is buffered, so without the flush the prompts might not be in the file when
    // it is read back.
    fflush(stdout);
    // Each prompt was shown, and the unbalanced reply was reported on a line.
    const std::string shown = testsupport::slurp(h.path("shown"));
    CHILD_CHECK(!shown.empty());
    CHILD_CHECK(shown.find('\n') != std::string::npos);
  });
}

}  // namespace
