// Key records: create, copy, destroy, DER in and out, key pairs, the public
// key of a certificate, and the storage calls that wait for the repository.
#include <gtest/gtest.h>

#include "network/toolkit/cert_builder.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/keys/key_records.h"

namespace {

using nztest::Bytes;
using nztest::Context;

// Builds the range from pointer and stored length, so comparing two results checks size as well as
// content. The record itself must not be null; one with a null pointer and length 0 gives an empty
// value.
Bytes der_of(const nzprivkey *k) { return Bytes(k->der_nzprivkey, k->der_nzprivkey + k->derlen_nzprivkey); }

// GoogleTest builds a new fixture for each test, so records and settings changed through one
// context do not reach the next test. A fatal failure in SetUp keeps the test body from running
// with an unusable context.
class ToolkitKeys : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(c.status, NZERROR_OK); }
  Context c;
};

TEST_F(ToolkitKeys, ACopiedPrivateKeyHoldsOnlyTheDerAndItsDestroyLeavesTheSource) {
  nzprivkey *src = nullptr;
  ASSERT_EQ(nzdkcvk_create_privatekey(c.ctx, &src), NZERROR_OK);
  // Twelve bytes whose outer header, 30 82 01 0a, announces 266 bytes of content while 8 follow.
  // The setter is expected to accept them, so it stores the bytes as given and leaves parsing to
  // others.
  const Bytes der = nztest::hex("3082010a0201000203010001");
  ASSERT_EQ(nzdksvber_set_privatekey_BER(c.ctx, src, der.data(), static_cast<uint32_t>(der.size())),
            NZERROR_OK);
  // Owner and password are filled in on the source so that the null checks on the copy prove they
  // were left out, not that they were missing from the start.
  ASSERT_EQ(nzstr_alloc(c.ctx, &src->owner_nzprivkey, "CN=Owner", 8), NZERROR_OK);
  ASSERT_EQ(nzstr_alloc(c.ctx, &src->password_nzprivkey, "pw", 2), NZERROR_OK);
  nzprivkey *copy = nullptr;
  ASSERT_EQ(nzdkvcp_cp_privatekey(c.ctx, &copy, src), NZERROR_OK);
  EXPECT_EQ(der_of(copy), der);
  // The copy needs a buffer of its own. With a shared one, destroying the copy would release the
  // bytes that the source is still read for below.
  EXPECT_NE(copy->der_nzprivkey, src->der_nzprivkey);
  EXPECT_EQ(copy->owner_nzprivkey.text_nzstring, nullptr);
  EXPECT_EQ(copy->password_nzprivkey.text_nzstring, nullptr);
  ASSERT_EQ(nzdkdvk_destroy_privatekey(c.ctx, &copy), NZERROR_OK);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(der_of(src), der);
  EXPECT_EQ(std::string(src->owner_nzprivkey.text_nzstring, 8), "CN=Owner");
  // The DER comes out whole into a buffer that holds it, and not into one
  // that does not.
  uint8_t buf[64];
  memset(buf, 0xee, sizeof buf);
  uint32_t len = 0;
  ASSERT_EQ(nzdkgvber_get_privatekey_BER(c.ctx, src, buf, sizeof buf, &len), NZERROR_OK);
  EXPECT_EQ(Bytes(buf, buf + len), der);
  memset(buf, 0xee, sizeof buf);
  // Eleven is one less than the 12 bytes of DER. The buffer was filled with 0xee again beforehand,
  // so a partial write would show as 0x30 in its first byte.
  EXPECT_EQ(nzdkgvber_get_privatekey_BER(c.ctx, src, buf, 11, &len), NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  EXPECT_EQ(buf[0], 0xee);
  // Freeing the content empties the fields but keeps the record, which is why src can still be
  // read afterwards and still needs its own destroy call.
  ASSERT_EQ(nzdkfsk_free_private_content(c.ctx, src), NZERROR_OK);
  EXPECT_EQ(src->der_nzprivkey, nullptr);
  EXPECT_EQ(src->owner_nzprivkey.text_nzstring, nullptr);
  EXPECT_EQ(src->password_nzprivkey.text_nzstring, nullptr);
  ASSERT_EQ(nzdkdvk_destroy_privatekey(c.ctx, &src), NZERROR_OK);
}

TEST_F(ToolkitKeys, LengthZeroCopiesNothing) {
  nzprivkey empty{};
  uint8_t buf[4] = {1, 2, 3, 4};
  // The starting value 77 shows that the length is really written, while the untouched 1 in buf
  // shows that the buffer is not.
  uint32_t len = 77;
  ASSERT_EQ(nzdkgvber_get_privatekey_BER(c.ctx, &empty, buf, sizeof buf, &len), NZERROR_OK);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(buf[0], 1);
  nzprivkey *copy = nullptr;
  // An empty source is a success, not an error: the copy is a real record with a null DER pointer
  // and length 0, and the caller must destroy it like any other.
  ASSERT_EQ(nzdkvcp_cp_privatekey(c.ctx, &copy, &empty), NZERROR_OK);
  EXPECT_EQ(copy->der_nzprivkey, nullptr);
  EXPECT_EQ(copy->derlen_nzprivkey, 0u);
  nzdkdvk_destroy_privatekey(c.ctx, &copy);
}

TEST_F(ToolkitKeys, PrivateKeysOver2048BytesAreRefused) {
  nzprivkey *key = nullptr;
  ASSERT_EQ(nzdkcvk_create_privatekey(c.ctx, &key), NZERROR_OK);
  // The limit is inclusive: 2048 bytes are stored and 2049 refused. The two buffers use different
  // fill bytes, so a refused call that had replaced the stored DER would be noticed in the
  // comparison that follows.
  const Bytes fits(2048, 0x30);
  const Bytes over(2049, 0x31);
  ASSERT_EQ(nzdksvber_set_privatekey_BER(c.ctx, key, fits.data(), 2048), NZERROR_OK);
  EXPECT_EQ(nzdksvber_set_privatekey_BER(c.ctx, key, over.data(), 2049), NZERROR_INVALID_INPUT);
  EXPECT_EQ(der_of(key), fits);
  // A record made longer by hand is not copied: the copy comes back empty.
  nzprivkey big{};
  // The record borrows the vector's storage, so it must not be passed to a call that frees its
  // content. The const_cast is there because the field is not const.
  big.der_nzprivkey = const_cast<uint8_t *>(over.data());
  big.derlen_nzprivkey = 2049;
  nzprivkey *copy = nullptr;
  EXPECT_EQ(nzdkvcp_cp_privatekey(c.ctx, &copy, &big), NZERROR_INVALID_INPUT);
  // The status is an error and yet a record was handed out, so a caller has to destroy the copy
  // after this failure too.
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->derlen_nzprivkey, 0u);
  nzdkdvk_destroy_privatekey(c.ctx, &copy);
  nzdkdvk_destroy_privatekey(c.ctx, &key);
}

TEST_F(ToolkitKeys, AFailingAllocationCopiesNothing) {
  // The tracker is declared before the context that uses its callbacks. Locals are destroyed in
  // reverse order, so the tracker is still there while the context is torn down.
  nztest::Tracker t;
  nzinitparams p{};
  t.fill(p);
  Context tc(&p);
  ASSERT_EQ(tc.status, NZERROR_OK);
  nzprivkey *key = nullptr;
  ASSERT_EQ(nzdkcvk_create_privatekey(tc.ctx, &key), NZERROR_OK);
  const Bytes first = nztest::hex("0102");
  ASSERT_EQ(nzdksvber_set_privatekey_BER(tc.ctx, key, first.data(), 2), NZERROR_OK);
  // Refusal starts once the context, the key and its first DER exist, so the failures below come
  // from the calls under test and not from the preparation.
  t.refuse = true;
  const Bytes second = nztest::hex("030405");
  EXPECT_EQ(nzdksvber_set_privatekey_BER(tc.ctx, key, second.data(), 3), NZERROR_MEMORY_ALLOC_FAILED);
  // The old DER must survive a failed replacement, so the setter may not give it up before it has
  // the new buffer.
  EXPECT_EQ(der_of(key), first);
  nzprivkey *copy = nullptr;
  EXPECT_EQ(nzdkvcp_cp_privatekey(tc.ctx, &copy, key), NZERROR_MEMORY_ALLOC_FAILED);
  // Here the record itself cannot be allocated, so the pointer is null, unlike the oversized
  // source above, where an empty record comes back with the error.
  EXPECT_EQ(copy, nullptr);
  t.refuse = false;
  nzdkdvk_destroy_privatekey(tc.ctx, &key);
}

TEST_F(ToolkitKeys, NullContextsAndRecordsGetTheirCodes) {
  // The value 8 is a marker that is not null and must not be dereferenced. Both create calls have
  // to overwrite it with null even though they fail.
  nzprivkey *priv = reinterpret_cast<nzprivkey *>(8);
  nzpubkey *pub = reinterpret_cast<nzpubkey *>(8);
  EXPECT_EQ(nzdkcvk_create_privatekey(nullptr, &priv), NZERROR_NO_MEMORY);
  EXPECT_EQ(priv, nullptr);
  EXPECT_EQ(nzdkcuk_create_publickey(nullptr, &pub), NZERROR_NO_MEMORY);
  EXPECT_EQ(pub, nullptr);
  // Both pointers are null by now, yet the call fails, so a missing context is reported before the
  // record is looked at. With a context, the same null records are destroyed with NZERROR_OK.
  EXPECT_EQ(nzdkdvk_destroy_privatekey(nullptr, &priv), NZERROR_MEMORY_FREE_FAILED);
  EXPECT_EQ(nzdkduk_destroy_publickey(nullptr, &pub), NZERROR_MEMORY_FREE_FAILED);
  EXPECT_EQ(nzdkdvk_destroy_privatekey(c.ctx, nullptr), NZERROR_OK);
  EXPECT_EQ(nzdkdvk_destroy_privatekey(c.ctx, &priv), NZERROR_OK);
  EXPECT_EQ(nzdkduk_destroy_publickey(c.ctx, &pub), NZERROR_OK);
  uint32_t len = 0;
  uint8_t buf[4];
  EXPECT_EQ(nzdkgvber_get_privatekey_BER(c.ctx, nullptr, buf, 4, &len), NZERROR_GENERIC);
  EXPECT_EQ(nzdksvber_set_privatekey_BER(c.ctx, nullptr, buf, 4), NZERROR_GENERIC);
  EXPECT_EQ(nzdkvcp_cp_privatekey(nullptr, &priv, nullptr), NZERROR_NO_MEMORY);
  // A null source still hands back the new, empty record.
  EXPECT_EQ(nzdkvcp_cp_privatekey(c.ctx, &priv, nullptr), NZERROR_GENERIC);
  ASSERT_NE(priv, nullptr);
  EXPECT_EQ(priv->derlen_nzprivkey, 0u);
  nzdkdvk_destroy_privatekey(c.ctx, &priv);
  EXPECT_EQ(nzdkfsk_free_private_content(nullptr, nullptr), NZERROR_MEMORY_FREE_FAILED);
  EXPECT_EQ(nzdkfsk_free_private_content(c.ctx, nullptr), NZERROR_OK);
  nzpubkey k{};
  nzprivkey v{};
  EXPECT_EQ(nzdkcuv_create_public_private(nullptr, &k, &v, nullptr), NZERROR_DECRYPT_FAILED);
  EXPECT_EQ(nzdkguk_getukey(c.ctx, nullptr, &k), NZERROR_GENERIC);
}

TEST_F(ToolkitKeys, AKeyPairAndThePublicKeyOfItsCertificate) {
  nzpubkey *pub = nullptr;
  nzprivkey *priv = nullptr;
  ASSERT_EQ(nzdkcuk_create_publickey(c.ctx, &pub), NZERROR_OK);
  ASSERT_EQ(nzdkcvk_create_privatekey(c.ctx, &priv), NZERROR_OK);
  const char seedtext[] = "seed bytes mixed in first";
  // The size less one leaves out the terminating zero, so the seed is the 25 characters of the
  // text.
  nzstring seed{const_cast<char *>(seedtext), sizeof seedtext - 1};
  ASSERT_EQ(nzdkcuv_create_public_private(c.ctx, pub, priv, &seed), NZERROR_OK);
  ASSERT_GT(pub->derlen_nzpubkey, 0u);
  ASSERT_GT(priv->derlen_nzprivkey, 0u);
  // A certificate carrying the public key gives the same DER back.
  nztest::CertSpec spec;
  spec.issuer = nztest::name({{{nztest::oid_cn(), "CA"}}});
  spec.subject = nztest::name({{{nztest::oid_cn(), "Key"}}});
  spec.spki = Bytes(pub->der_nzpubkey, pub->der_nzpubkey + pub->derlen_nzpubkey);
  const Bytes der = spec.build();
  nzcertctx *cert = nullptr;
  ASSERT_EQ(nzdcccx_create_certctx(c.ctx, &cert), NZERROR_OK);
  ASSERT_EQ(nzdcdtc_der_to_cert(c.ctx, der.data(), static_cast<uint32_t>(der.size()), cert), NZERROR_OK);
  // This record lives on the stack, so just its DER buffer is released below. The destroy call is
  // for records made by the create call, such as pub.
  nzpubkey got{};
  ASSERT_EQ(nzdkguk_getukey(c.ctx, cert, &got), NZERROR_OK);
  EXPECT_EQ(Bytes(got.der_nzpubkey, got.der_nzpubkey + got.derlen_nzpubkey), spec.spki);
  nzumfree(c.ctx, reinterpret_cast<void **>(&got.der_nzpubkey));
  nzdcfcx_free_cert_ctx(c.ctx, &cert);
  nzdkduk_destroy_publickey(c.ctx, &pub);
  nzdkdvk_destroy_privatekey(c.ctx, &priv);
}

TEST_F(ToolkitKeys, EncryptedKeyLookUpReportsTheStoragesStatus) {
  // The parameters place the look-up's source in the database, whose
  // log-on fails (no cursor calls are linked): that status comes back, with
  // no object.
  nzprivkey key{};
  void *obj = reinterpret_cast<void *>(8);
  nzstring owner{const_cast<char *>("CN=Owner"), 8};
  EXPECT_EQ(nzdkgesv_get_enc_private(c.ctx, &owner, &obj), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(nzdkgev_get_enc_private(c.ctx, &owner, &obj), NZERROR_DATA_SOURCE_INIT_FAILED);
  // A failed log-on must not leave a half-made key store behind in the data layer.
  EXPECT_EQ(c.ctx->ds_nzctx->keystore_nzdsctx, nullptr);
  // A missing context gives a different status in each direction: storing reports the data source,
  // looking up reports the retrieval.
  EXPECT_EQ(nzdksesv_store_enc_private(nullptr, nullptr, &key), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(nzdkgesv_get_enc_private(nullptr, &owner, &obj), NZERROR_RIO_RETRIEVE);
  // Without a data layer there is nothing to store to: 0.
  nzdsctx *ds = c.ctx->ds_nzctx;
  c.ctx->ds_nzctx = nullptr;
  EXPECT_EQ(nzdksesv_store_enc_private(c.ctx, nullptr, &key), NZERROR_OK);
  EXPECT_EQ(nzdkgesv_get_enc_private(c.ctx, &owner, &obj), NZERROR_OK);
  c.ctx->ds_nzctx = ds;
}

}  // namespace
