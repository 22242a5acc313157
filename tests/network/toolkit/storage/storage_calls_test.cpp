// The certificate and encrypted-key storage calls over the data layer's
// handles: a handle the test opens over a file source is used and (for
// look-ups) closed by the call; a closed handle is opened from the
// parameters, which by default place both in the database, whose method
// refuses to open.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/child_check.h"
#include "network/common/startup/startup_support.h"
#include "network/toolkit/cert_builder.h"
#include "network/toolkit/self_made.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/keys/key_records.h"
#include "network/toolkit/storage/repository.h"
#include "network/toolkit/storage/security_file.h"
#include "network/toolkit/storage/wallet_files.h"
#include "network/toolkit/toolkit_support.h"
#include "support/temp_dir.h"

namespace {

using nztest::Attr;
using nztest::Bytes;

using nztest::ber_of;
using nztest::open_file;
using nztest::SelfMade;
using nztest::text;

TEST(ToolkitCertStorage, StoredCertificateIsFoundForItsSubject) {
  nztest::TrackedContext k;
  ASSERT_EQ(k.c.status, NZERROR_OK);
  nzctx *ctx = k.c.ctx;
  testsupport::temp_dir dir{"morvex-certstore"};
  const std::string path = dir / "certificate.vkf";
  SelfMade m(ctx, "Stored");
  ASSERT_TRUE(m.ok);
  const Bytes &der = m.der;
  nzcertctx *cert = m.cert;
  nzirhdl **h = &ctx->ds_nzctx->certstore_nzdsctx;

  // A store through the open handle closes it after itself.
  ASSERT_EQ(open_file(ctx, h, NZIR_CERTIFICATE, NZDF_WRITE_ONLY, path), NZERROR_OK);
  EXPECT_EQ(nzdcsc_store_cert(ctx, nullptr, cert), NZERROR_OK);
  EXPECT_EQ(*h, nullptr);
  // So does a look-up, which hands back the stored certificate.
  ASSERT_EQ(open_file(ctx, h, NZIR_CERTIFICATE, NZDF_READ_ONLY, path), NZERROR_OK);
  nzuserinfo id{};
  id.name_nzuserinfo = text("CN=Stored");
  nzcertctx *got = nullptr;
  EXPECT_EQ(nzdcgc_get_cert(ctx, &id, nullptr, &got, nullptr), NZERROR_OK);
  EXPECT_EQ(*h, nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(ber_of(ctx, got), der);
  nzdcfcx_free_cert_ctx(ctx, &got);
  // A source that cannot be read gives the storage status and nothing.
  const std::string missing = dir / "none.vkf";
  ASSERT_EQ(open_file(ctx, h, NZIR_CERTIFICATE, NZDF_READ_WRITE, missing), NZERROR_OK);
  EXPECT_EQ(nzdcgc_get_cert(ctx, &id, nullptr, &got, nullptr), NZERROR_RIO_RETRIEVE);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(*h, nullptr);

  // With the handle closed the parameters place certificates in the
  // database, whose log-on fails (no cursor calls are linked): that status
  // comes back.
  EXPECT_EQ(nzdcgc_get_cert(ctx, &id, nullptr, &got, nullptr), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(nzdcsc_store_cert(ctx, nullptr, cert), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(nzdcgt_get_rootcert(ctx, &got), NZERROR_DATA_SOURCE_INIT_FAILED);
  const nzdcdbsrc src{text("u"), text("p"), text("a")};
  EXPECT_EQ(nzdcgr_get_repositorycert(ctx, &got, &src), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(*h, nullptr);
  // The file method keeps no root certificates.
  EXPECT_EQ(open_file(ctx, h, NZIR_ROOT_CERT, NZDF_READ_ONLY, path), NZERROR_RIO_IO);

  // Without a data layer there is nothing to store to or look in.
  nzctx bare = *ctx;
  bare.ds_nzctx = nullptr;
  got = cert;
  EXPECT_EQ(nzdcsc_store_cert(&bare, nullptr, cert), NZERROR_OK);
  EXPECT_EQ(nzdcgc_get_cert(&bare, &id, nullptr, &got, nullptr), NZERROR_OK);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(nzdcgt_get_rootcert(&bare, &got), NZERROR_NO_MEMORY);
  EXPECT_EQ(nzdcgc_get_cert(nullptr, &id, nullptr, &got, nullptr), NZERROR_RIO_STORE);
  EXPECT_EQ(nzdcgc_get_cert(ctx, nullptr, nullptr, &got, nullptr), NZERROR_RIO_RETRIEVE);

  m.release();
  EXPECT_EQ(k.t.live.size(), k.before);
}

TEST(ToolkitKeyStorage, StoredEncryptedKeyIsFoundForItsOwner) {
  nztest::TrackedContext k;
  ASSERT_EQ(k.c.status, NZERROR_OK);
  nzctx *ctx = k.c.ctx;
  testsupport::temp_dir dir{"morvex-keystore"};
  const std::string path = dir / "encryptedkey.vkf";
  const Bytes enc = nztest::bytes("bytes under a password");
  nzprivkey key{};
  key.der_nzprivkey = const_cast<uint8_t *>(enc.data());
  key.derlen_nzprivkey = static_cast<uint32_t>(enc.size());
  key.owner_nzprivkey = text("CN=Owner");
  nzirhdl **h = &ctx->ds_nzctx->keystore_nzdsctx;

  // A store leaves the handle open for the stores after it.
  ASSERT_EQ(open_file(ctx, h, NZIR_ENCRYPTED_KEY, NZDF_WRITE_ONLY, path), NZERROR_OK);
  EXPECT_EQ(nzdksesv_store_enc_private(ctx, nullptr, &key), NZERROR_OK);
  ASSERT_NE(*h, nullptr);
  ASSERT_EQ(nzirclose(ctx, h), NZERROR_OK);

  // Each look-up closes the handle after itself.
  const nzstring owner = text("CN=Owner");
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(open_file(ctx, h, NZIR_ENCRYPTED_KEY, NZDF_READ_ONLY, path), NZERROR_OK);
    void *obj = nullptr;
    EXPECT_EQ(nzdkgev_get_enc_private(ctx, &owner, &obj), NZERROR_OK);
    EXPECT_EQ(*h, nullptr);
    auto *got = static_cast<nzprivkey *>(obj);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Bytes(got->der_nzprivkey, got->der_nzprivkey + got->derlen_nzprivkey), enc);
    EXPECT_EQ(std::string(got->owner_nzprivkey.text_nzstring, got->owner_nzprivkey.len_nzstring),
              "CN=Owner");
    nzdkdvk_destroy_privatekey(ctx, &got);
  }
  // A closed handle is opened from the parameters: the database, whose
  // log-on fails (no cursor calls are linked).
  void *obj = &key;
  EXPECT_EQ(nzdkgesv_get_enc_private(ctx, &owner, &obj), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(*h, nullptr);
  // No context, no output; no data layer.
  EXPECT_EQ(nzdkgesv_get_enc_private(nullptr, &owner, &obj), NZERROR_RIO_RETRIEVE);
  EXPECT_EQ(nzdksesv_store_enc_private(nullptr, nullptr, &key), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(nzdkgesv_get_enc_private(ctx, &owner, nullptr), NZERROR_RIO_RETRIEVE);
  nzctx bare = *ctx;
  bare.ds_nzctx = nullptr;
  EXPECT_EQ(nzdksesv_store_enc_private(&bare, nullptr, &key), NZERROR_OK);
  EXPECT_EQ(nzdkgesv_get_enc_private(&bare, &owner, &obj), NZERROR_OK);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(k.t.live.size(), k.before);
}

TEST(ToolkitTrustPointStorage, RepositoryCertificateAndEncryptedTrustPoints) {
  nztest::TrackedContext k;
  ASSERT_EQ(k.c.status, NZERROR_OK);
  nzctx *ctx = k.c.ctx;
  testsupport::temp_dir dir{"morvex-tpstore"};
  const std::string certs = dir / "certificate.vkf", tps = dir / "enctrust.vkf";
  SelfMade m(ctx, "Repository");
  ASSERT_TRUE(m.ok);
  const Bytes &der = m.der;
  nzcertctx *cert = m.cert;
  nzirhdl **h = &ctx->ds_nzctx->certstore_nzdsctx;
  ASSERT_EQ(open_file(ctx, h, NZIR_CERTIFICATE, NZDF_WRITE_ONLY, certs), NZERROR_OK);
  ASSERT_EQ(nzdcsc_store_cert(ctx, nullptr, cert), NZERROR_OK);

  // The repository certificate becomes the one trust point, its DER kept
  // encrypted under the key record's password. (The certificate handle is
  // opened here over a file, as the database would serve it.)
  nzprivkey key{};
  key.password_nzprivkey = text("trust pass");
  const nzdcdbsrc src{text("u"), text("p"), text("a")};
  nzdttlst *list = nullptr;
  ASSERT_EQ(open_file(ctx, h, NZIR_CERTIFICATE, NZDF_READ_ONLY, certs), NZERROR_OK);
  ASSERT_EQ(nzdttgs_get_trustpoints(ctx, &list, &key, &src), NZERROR_OK);
  EXPECT_EQ(*h, nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count_nzdttlst, 1u);
  nzcertctx *tp = list->certs_nzdttlst[0];
  EXPECT_EQ(ber_of(ctx, tp), der);
  uint8_t *plain = nullptr;
  uint32_t plainlen = 0;
  ASSERT_EQ(nzddrpd(ctx, &key.password_nzprivkey, tp->encderlen_nzcertctx, tp->encder_nzcertctx,
                    &plainlen, &plain),
            NZERROR_OK);
  EXPECT_EQ(Bytes(plain, plain + plainlen), der);
  nzumfree(ctx, reinterpret_cast<void **>(&plain));

  // Kept in a file of encrypted trust points, the subject's are found.
  const nzstring file = text(tps.c_str());
  ASSERT_EQ(nzihtse_wallet_store_encrypted_trustpoint(ctx, &file, list), NZERROR_OK);
  nzdttft_free_trustpts(ctx, &list);
  ASSERT_EQ(open_file(ctx, h, NZIR_ENC_TRUST_POINTS, NZDF_READ_ONLY, tps), NZERROR_OK);
  const nzstring subject = text("CN=Repository");
  void *obj = nullptr;
  ASSERT_EQ(nzdttge_get_enc_tps(ctx, &subject, &obj), NZERROR_OK);
  EXPECT_EQ(*h, nullptr);
  list = static_cast<nzdttlst *>(obj);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count_nzdttlst, 1u);
  tp = list->certs_nzdttlst[0];
  ASSERT_EQ(nzddrpd(ctx, &key.password_nzprivkey, tp->encderlen_nzcertctx, tp->encder_nzcertctx,
                    &plainlen, &plain),
            NZERROR_OK);
  EXPECT_EQ(Bytes(plain, plain + plainlen), der);
  nzumfree(ctx, reinterpret_cast<void **>(&plain));
  nzdttft_free_trustpts(ctx, &list);

  // From the parameters both reach the database, whose log-on fails (no
  // cursor calls are linked).
  EXPECT_EQ(nzdttgs_get_trustpoints(ctx, &list, &key, &src), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(list, nullptr);
  obj = &key;
  EXPECT_EQ(nzdttge_get_enc_tps(ctx, &subject, &obj), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(*h, nullptr);
  // Missing arguments.
  EXPECT_EQ(nzdttgs_get_trustpoints(ctx, nullptr, &key, &src), NZERROR_NO_MEMORY);
  EXPECT_EQ(nzdttgs_get_trustpoints(ctx, &list, nullptr, &src), NZERROR_INVALID_INPUT);
  EXPECT_EQ(nzdttge_get_enc_tps(nullptr, &subject, &obj), NZERROR_RIO_RETRIEVE);
  nzctx bare = *ctx;
  bare.ds_nzctx = nullptr;
  EXPECT_EQ(nzdttge_get_enc_tps(&bare, &subject, &obj), NZERROR_OK);
  EXPECT_EQ(obj, nullptr);

  m.release();
  EXPECT_EQ(k.t.live.size(), k.before);
}

TEST(ToolkitCertStorage, WithoutTrustPointsTheStoredCertificateDecides) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    nztest::Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    nzctx *ctx = c.ctx;
    SelfMade m(ctx, "Peer");
    CHILD_CHECK(m.ok);
    nzcertctx *peer = m.cert, *forged = nullptr;
    Bytes changed = m.der;
    changed.back() ^= 1;
    CHILD_CHECK(m.load(changed, &forged));
    const std::string path = h.path("certificate.vkf");
    nzirhdl **hd = &ctx->ds_nzctx->certstore_nzdsctx;
    CHILD_CHECK(open_file(ctx, hd, NZIR_CERTIFICATE, NZDF_WRITE_ONLY, path) == NZERROR_OK);
    CHILD_CHECK(nzdcsc_store_cert(ctx, nullptr, peer) == NZERROR_OK);
    // The wallet has no trust points: the certificate stored for the
    // peer's subject decides, byte for byte.
    CHILD_CHECK(open_file(ctx, hd, NZIR_CERTIFICATE, NZDF_READ_ONLY, path) == NZERROR_OK);
    CHILD_CHECK(nzdcvc_verify_cert(ctx, nullptr, peer, nullptr) == NZERROR_OK);
    CHILD_CHECK(*hd == nullptr);
    CHILD_CHECK(open_file(ctx, hd, NZIR_CERTIFICATE, NZDF_READ_ONLY, path) == NZERROR_OK);
    CHILD_CHECK(nzdcvc_verify_cert(ctx, nullptr, forged, nullptr) == NZERROR_CERTIFICATE_VERIFY);
    // Nothing stored to be had: refused, not the storage's status.
    CHILD_CHECK(nzdcvc_verify_cert(ctx, nullptr, peer, nullptr) == NZERROR_CERTIFICATE_VERIFY);
    nzdcfcx_free_cert_ctx(ctx, &forged);
  });
}

}  // namespace
