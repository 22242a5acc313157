// Identities built from certificates, from descriptions and as copies; the
// public key of an identity; personas made from a certificate; the public
// key message written for recipients and read back by the first of them;
// and the operations this system answers with 28841.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "network/toolkit/interface/call_interface.h"
#include "network/toolkit/interface/pk_message.h"
#include "network/toolkit/self_made.h"
#include "network/toolkit/storage/security_file.h"
#include "support/temp_dir.h"

namespace {

using nztest::Bytes;
using nztest::SelfMade;

using nztest::bytes_of;

// Every test here is also a leak test. SetUp counts the live blocks once the context exists, so
// the context's own allocations are part of the baseline, and TearDown expects the same count
// again. Locals of the test body, such as a SelfMade, are destroyed before TearDown runs, but
// whatever a call hands out must be freed in the test. ctx is a reference into k, so k has to be
// declared first.
class CallInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(k.c.status, NZERROR_OK);
    before = k.t.live.size();
  }
  void TearDown() override { EXPECT_EQ(k.t.live.size(), before) << "blocks left behind"; }
  nztest::TrackedContext k;
  nzctx *&ctx = k.c.ctx;
  size_t before = 0;
};

TEST_F(CallInterface, AnIdentityFromACertificateHoldsItsNameSerialAndDer) {
  SelfMade m(ctx, "Alice");
  ASSERT_TRUE(m.ok);
  nzttIdentity *id = nullptr;
  ASSERT_EQ(nztifc(ctx, m.cert, &id), NZERROR_OK);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->aliaslen_nzttIdentity, 0u);
  EXPECT_EQ(id->alias_nzttIdentity, nullptr);
  // The length counts the 8 characters of "CN=Alice" and not the terminator, but a terminator is
  // there, as the string built from the bare pointer below needs it.
  ASSERT_EQ(id->commentlen_nzttIdentity, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(id->comment_nzttIdentity)), "CN=Alice");
  // priv points into id and is valid only until the content of id is freed further down.
  const nzttIdentityPrivate *priv = id->private_nzttIdentity;
  ASSERT_NE(priv, nullptr);
  EXPECT_EQ(bytes_of(priv->cert_nzttIdentityPrivate, priv->certlen_nzttIdentityPrivate), m.der);
  EXPECT_EQ(bytes_of(priv->serial_nzttIdentityPrivate, priv->seriallen_nzttIdentityPrivate),
            bytes_of(m.cert->serial_nzcertctx, m.cert->seriallen_nzcertctx));
  // An identity made from a certificate has type 0 and no trust qualifier; those made from a
  // description take both from their caller.
  EXPECT_EQ(priv->type_nzttIdentityPrivate, 0u);
  EXPECT_EQ(priv->trustqual_nzttIdentityPrivate, nullptr);

  // Its public key is the certificate's.
  nzpubkey pub{};
  ASSERT_EQ(nztipk_identity_to_public_key(ctx, id, &pub), NZERROR_OK);
  EXPECT_EQ(bytes_of(pub.der_nzpubkey, pub.derlen_nzpubkey),
            bytes_of(m.pub.der_nzpubkey, m.pub.derlen_nzpubkey));
  // The public key's bytes were allocated for the caller, who has to free them.
  nzumfree(ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));

  // A deep copy shares no byte with the original and has no owner.
  id->private_nzttIdentity->owner_nzttIdentityPrivate = reinterpret_cast<nzttPersona *>(8);
  // The owner just set is a marker and no real persona. It is there so that a copy that took the
  // owner along would show a non-null pointer.
  nzttIdentity *dup = nullptr;
  ASSERT_EQ(nztiDuplicateIdentity(ctx, id, &dup), NZERROR_OK);
  EXPECT_NE(dup->comment_nzttIdentity, id->comment_nzttIdentity);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(dup->comment_nzttIdentity)), "CN=Alice");
  EXPECT_EQ(dup->private_nzttIdentity->owner_nzttIdentityPrivate, nullptr);
  EXPECT_NE(dup->private_nzttIdentity->cert_nzttIdentityPrivate, priv->cert_nzttIdentityPrivate);
  EXPECT_EQ(bytes_of(dup->private_nzttIdentity->cert_nzttIdentityPrivate,
                     dup->private_nzttIdentity->certlen_nzttIdentityPrivate),
            m.der);
  // Aborting frees the record with its content and nulls the pointer, whereas
  // nztific_FreeIdentityContent below empties the record and leaves it to be freed separately.
  EXPECT_EQ(nztiAbortIdentity(ctx, &dup), NZERROR_OK);
  EXPECT_EQ(dup, nullptr);

  // Freeing the content keeps the record, cleared.
  EXPECT_EQ(nztific_FreeIdentityContent(ctx, id), NZERROR_OK);
  EXPECT_EQ(id->comment_nzttIdentity, nullptr);
  EXPECT_EQ(id->private_nzttIdentity, nullptr);
  nzumfree(ctx, reinterpret_cast<void **>(&id));

  // Without a certificate there is no identity and no public key.
  EXPECT_EQ(nztifc(ctx, nullptr, &id), NZERROR_CERTIFICATE_VERIFY);
  EXPECT_EQ(id, nullptr);
  // A zeroed identity has no private part, so there is no certificate to take a key from.
  nzttIdentity empty{};
  EXPECT_EQ(nztipk_identity_to_public_key(ctx, &empty, &pub), NZERROR_GENERIC);
  // A missing context is reported as out of memory, even with a good certificate.
  EXPECT_EQ(nztifc(nullptr, m.cert, &id), NZERROR_NO_MEMORY);
}

TEST_F(CallInterface, IdentitiesFromDescriptionsOwnCopiesOfWhatTheyTake) {
  // A DER SEQUENCE holding the integer 5 is no certificate, yet the creation below succeeds with
  // it: the bytes are copied and not parsed.
  uint8_t cert[] = {0x30, 0x03, 0x02, 0x01, 0x05};
  uint8_t qual[] = "trusted";
  uint8_t alias[] = "bob";
  nzttIdentityDesc desc{};
  desc.pub_nzttIdentityDesc = cert;
  desc.publen_nzttIdentityDesc = sizeof cert;
  desc.trustqual_nzttIdentityDesc = qual;
  // The lengths 7 and 3 leave out the terminators of the two strings.
  desc.quallen_nzttIdentityDesc = 7;
  desc.alias_nzttIdentityDesc = alias;
  desc.aliaslen_nzttIdentityDesc = 3;

  // The location named by the output must hold a pointer already.
  nzttIdentity *id = nullptr;
  // id is still null here, and that alone makes the call fail although the description is good.
  EXPECT_EQ(nztiCreateIdentity(ctx, NZTTIDENTTYPE_X509v1, &desc, &id), NZERROR_NO_MEMORY);
  EXPECT_EQ(nztiCreateIdentity(nullptr, NZTTIDENTTYPE_X509v1, &desc, &id), NZERROR_NO_MEMORY);
  // holder only supplies a non-null address. The successful call replaces the pointer without
  // freeing what it pointed at, so a local record will do.
  nzttIdentity holder{};
  id = &holder;
  EXPECT_EQ(nztiCreateIdentity(ctx, NZTTIDENTTYPE_X509v1, nullptr, &id), NZERROR_NO_MEMORY);
  ASSERT_EQ(nztiCreateIdentity(ctx, NZTTIDENTTYPE_X509v3, &desc, &id), NZERROR_OK);
  ASSERT_NE(id, &holder);
  const nzttIdentityPrivate *priv = id->private_nzttIdentity;
  EXPECT_EQ(priv->type_nzttIdentityPrivate, static_cast<uint32_t>(NZTTIDENTTYPE_X509v3));
  EXPECT_EQ(bytes_of(priv->cert_nzttIdentityPrivate, priv->certlen_nzttIdentityPrivate),
            Bytes(cert, cert + sizeof cert));
  EXPECT_EQ(bytes_of(priv->trustqual_nzttIdentityPrivate, priv->quallen_nzttIdentityPrivate),
            Bytes(qual, qual + 7));
  EXPECT_EQ(bytes_of(id->alias_nzttIdentity, id->aliaslen_nzttIdentity), Bytes(alias, alias + 3));
  // Copies: the caller's description stays the caller's to free.
  EXPECT_NE(priv->cert_nzttIdentityPrivate, cert);
  EXPECT_NE(id->alias_nzttIdentity, alias);
  EXPECT_EQ(nztiAbortIdentity(ctx, &id), NZERROR_OK);
  EXPECT_EQ(id, nullptr);
  // Aborting again through the pointer that is now null is accepted and does nothing.
  EXPECT_EQ(nztiAbortIdentity(ctx, &id), NZERROR_OK);

  // A description of nothing gives an identity of nothing.
  nzttIdentityDesc none{};
  // The abort nulled id, so it must be given a non-null value again before the next creation.
  id = &holder;
  ASSERT_EQ(nztiCreateIdentity(ctx, NZTTIDENTTYPE_SYMMETRIC, &none, &id), NZERROR_OK);
  EXPECT_EQ(id->private_nzttIdentity->cert_nzttIdentityPrivate, nullptr);
  EXPECT_EQ(id->alias_nzttIdentity, nullptr);
  // Even an identity of nothing has its records allocated, so it still has to be freed.
  nztiAbortIdentity(ctx, &id);

  // Allocation failures leave nothing behind.
  k.t.refuse = true;
  id = &holder;
  // Only failure is asked for, not a particular status. The pointer must end up null and not still
  // at holder, and the block count in TearDown shows whether anything half-built was left.
  EXPECT_NE(nztiCreateIdentity(ctx, NZTTIDENTTYPE_X509v1, &desc, &id), NZERROR_OK);
  EXPECT_EQ(id, nullptr);
  // Allocation is switched on again so that later work on the context can succeed.
  k.t.refuse = false;
}

TEST_F(CallInterface, AnIdentityIsLookedUpByTheNameOfItsStoredCertificate) {
  testsupport::temp_dir dir{"morvex-identities"};
  const std::string path = dir / "certificate.vkf";
  SelfMade m(ctx, "Stored");
  ASSERT_TRUE(m.ok);
  // h is the context's own slot for the certificate store. Opening a file into it decides which
  // source the lookups below read, so each of them depends on what was put there just before.
  nzirhdl **h = &ctx->ds_nzctx->certstore_nzdsctx;
  ASSERT_EQ(nztest::open_file(ctx, h, NZIR_CERTIFICATE, NZDF_WRITE_ONLY, path), NZERROR_OK);
  ASSERT_EQ(nzdcsc_store_cert(ctx, nullptr, m.cert), NZERROR_OK);

  nzttIdentity *id = reinterpret_cast<nzttIdentity *>(8);
  ASSERT_EQ(nztest::open_file(ctx, h, NZIR_CERTIFICATE, NZDF_READ_ONLY, path), NZERROR_OK);
  // The name goes in with its length: "CN=Stored" has 9 characters, and "CN=Nobody!" further down
  // has 10.
  ASSERT_EQ(nztifdn(ctx, 9, "CN=Stored", &id), NZERROR_OK);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(id->comment_nzttIdentity)), "CN=Stored");
  EXPECT_EQ(bytes_of(id->private_nzttIdentity->cert_nzttIdentityPrivate,
                     id->private_nzttIdentity->certlen_nzttIdentityPrivate),
            m.der);
  nztiAbortIdentity(ctx, &id);

  // A source that holds no certificate: the storage's status and no
  // identity.
  id = reinterpret_cast<nzttIdentity *>(8);
  // The file is new and empty, so the source opens without trouble and it is the retrieval that
  // fails. The marker value put in id must be replaced by null.
  ASSERT_EQ(nztest::open_file(ctx, h, NZIR_CERTIFICATE, NZDF_READ_WRITE, dir / "none.vkf"),
            NZERROR_OK);
  EXPECT_EQ(nztifdn(ctx, 10, "CN=Nobody!", &id), NZERROR_RIO_RETRIEVE);
  EXPECT_EQ(id, nullptr);
  // The parameters place certificates in the database, whose log-on fails
  // (no cursor calls are linked): that status, and no identity.
  id = reinterpret_cast<nzttIdentity *>(8);
  // No file is opened this time, so the lookup has to open the configured source by itself.
  EXPECT_EQ(nztifdn(ctx, 9, "CN=Stored", &id), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(id, nullptr);
  // The failed opening must not leave a handle in the context's slot.
  EXPECT_EQ(*h, nullptr);
}

TEST_F(CallInterface, APersonaFromACertificateIsClosedAndHasNoKey) {
  SelfMade m(ctx, "Carol");
  ASSERT_TRUE(m.ok);
  nzttPersona *p = nullptr;
  ASSERT_EQ(nzteX509CreatePersona(ctx, m.der.data(), static_cast<uint32_t>(m.der.size()), &p),
            NZERROR_OK);
  EXPECT_EQ(p->nidents_nzttPersona, 1u);
  ASSERT_NE(p->private_nzttPersona, nullptr);
  EXPECT_EQ(p->private_nzttPersona->open_nzttPersonaPrivate, 0u);
  EXPECT_EQ(p->private_nzttPersona->wallet_nzttPersonaPrivate, nullptr);
  // The identity points back to the persona that holds it, the link that a duplicated identity
  // does not get.
  EXPECT_EQ(p->myidentity_nzttPersona->private_nzttIdentity->owner_nzttIdentityPrivate, p);
  uint8_t *out = nullptr;
  uint32_t len = 0;
  // The certificate is available although the persona is not open, and it comes as an allocation
  // that the caller frees.
  ASSERT_EQ(nzteMyCert(ctx, p, &out, &len), NZERROR_OK);
  EXPECT_EQ(bytes_of(out, len), m.der);
  nzumfree(ctx, reinterpret_cast<void **>(&out));
  // The same persona that has just given its certificate refuses the private key, with the
  // not-open status.
  EXPECT_EQ(nztePriKey(ctx, p, &out, &len), NZERROR_TK_NOTOPEN);
  EXPECT_EQ(nztePriKey(nullptr, p, &out, &len), NZERROR_NO_MEMORY);
  // With a good context but no persona the status is not-open; a null context, as above, gives out
  // of memory.
  EXPECT_EQ(nzteMyCert(ctx, nullptr, &out, &len), NZERROR_TK_NOTOPEN);

  // Closing a persona that is not open does nothing; an open one loses its
  // content, protection set included.
  EXPECT_EQ(nzteClosePersona(ctx, p), NZERROR_OK);
  // The content is still there, which shows that the close was ignored for a persona not marked
  // open.
  ASSERT_NE(p->private_nzttPersona, nullptr);
  EXPECT_EQ(nzteOpenPersona(ctx, p), NZERROR_OK);
  EXPECT_EQ(p->private_nzttPersona->open_nzttPersonaPrivate, 1u);
  // The persona is given a protection record so that closing has one to release; the block count
  // in TearDown would show it if it stayed.
  ASSERT_EQ(nztpsi_init(ctx, NZTTCEF_SIGNATURE, NZTTTDUFMT_TUMBIXv1,
                        p->private_nzttPersona->protection_nzttPersonaPrivate),
            NZERROR_OK);
  EXPECT_EQ(nzteClosePersona(ctx, p), NZERROR_OK);
  EXPECT_EQ(p->private_nzttPersona, nullptr);
  // Closing also frees the identity, but the persona record itself remains and is freed by
  // nztefp_FreePersona below.
  EXPECT_EQ(p->myidentity_nzttPersona, nullptr);
  EXPECT_EQ(nzteMyCert(ctx, p, &out, &len), NZERROR_TK_NOTOPEN);
  EXPECT_EQ(nztefp_FreePersona(ctx, &p), NZERROR_OK);
  EXPECT_EQ(p, nullptr);

  // No DER, no context, DER that is no certificate.
  EXPECT_EQ(nzteX509CreatePersona(ctx, nullptr, 0, &p), NZERROR_TK_NOTOPEN);
  EXPECT_EQ(nzteX509CreatePersona(nullptr, m.der.data(), 1, &p), NZERROR_NO_MEMORY);
  // This is well-formed DER, a SEQUENCE holding a false BOOLEAN, so it is refused for not being a
  // certificate and not for broken lengths.
  const uint8_t junk[] = {0x30, 0x03, 0x01, 0x01, 0x00};
  EXPECT_EQ(nzteX509CreatePersona(ctx, junk, sizeof junk, &p), NZERROR_GENERIC);
  EXPECT_EQ(p, nullptr);
}

TEST_F(CallInterface, AMessageForTwoIdentitiesYieldsItsKeyToTheFirst) {
  SelfMade first(ctx, "First"), second(ctx, "Second");
  ASSERT_TRUE(first.ok && second.ok);
  // The message writer takes its recipients as an array of records, while nztifc allocates them
  // one by one, so they are moved into this array.
  nzttIdentity ids[2] = {};
  nzttIdentity *made = nullptr;
  ASSERT_EQ(nztifc(ctx, first.cert, &made), NZERROR_OK);
  // This copies the record with its pointers, not what they point at. Only the outer record is
  // then freed, so the content now belongs to ids[0] and is released at the end with
  // nztific_FreeIdentityContent.
  ids[0] = *made;
  nzumfree(ctx, reinterpret_cast<void **>(&made));
  ASSERT_EQ(nztifc(ctx, second.cert, &made), NZERROR_OK);
  ids[1] = *made;
  nzumfree(ctx, reinterpret_cast<void **>(&made));

  // The writer announces no key bytes; the header length written is the
  // one the two entries take.
  nztkdesc desc{0x0A0B0C0D, 0x0102, 0x0304, 2, 0};
  nzttBufferBlock block{};
  nztykey *key = nullptr;
  // This call creates the message key, encrypts it for each recipient and writes the header. The
  // key comes back to the caller, who encrypts the body with it and destroys it.
  ASSERT_EQ(nztki_initialize(ctx, ids, &desc, &key, &block), NZERROR_OK);
  ASSERT_NE(key, nullptr);
  // The length is taken now because the body is appended to the same block below. For two
  // recipients it is 22 + 2 * 70 = 162 bytes.
  const uint32_t header = block.usedlen_nzttBufferBlock;
  // Each entry: tag 0, a length and the RSA ciphertext of a 512-bit key.
  EXPECT_EQ(header, 22u + 2 * (6 + 64));
  const std::string secret = "the body of the message";
  nztyalgdesc rc4{};
  rc4.alg_nztyalgdesc = NZTY_ALG_RC4;
  rc4.key_nztyalgdesc = key;
  // The output lands behind the header, so the block becomes the whole message: 162 + 23 = 185
  // bytes. RC4 keeps the length, which is why the body length read back can be compared with the
  // plain text.
  ASSERT_EQ(nzty3ec_encrypt(ctx, &rc4, static_cast<uint32_t>(secret.size()),
                            reinterpret_cast<const uint8_t *>(secret.data()), &block),
            NZERROR_OK);
  // The writer's key is gone from here on; the reader has to recover it from the message.
  nzty2kk_keydestroy(ctx, &key);

  nztkmsg msg{};
  // The parsed message refers to its body inside the block, so the block must not be purged before
  // msg is done with.
  ASSERT_EQ(nztkgm_get_message(ctx, block.buffer_nzttBufferBlock, block.usedlen_nzttBufferBlock, &msg),
            NZERROR_OK);
  EXPECT_EQ(msg.word_nztkmsg, 0x0A0B0C0Du);
  EXPECT_EQ(msg.half1_nztkmsg, 0x0102u);
  EXPECT_EQ(msg.half2_nztkmsg, 0x0304u);
  ASSERT_EQ(msg.count_nztkmsg, 2u);
  EXPECT_EQ(msg.recipients_nztkmsg[0].tag_nztkrcpt, 0u);
  EXPECT_EQ(msg.bodylen_nztkmsg, secret.size());

  // The first recipient's persona recovers the message key and the body.
  struct Reader {
    nzttPersonaPrivate priv{};
    nzttPersona persona{};
  };
  // Runs the reader's whole path: private key from the persona, message key from the first entry,
  // body from the message key. Each step runs only if the one before succeeded, so the caller sees
  // the first failure in st and an empty string unless the body was decrypted.
  auto body_for = [&](SelfMade &who, nzerror *st) {
    Reader r;
    // The persona only borrows the key bytes, and its records live on the stack, so nothing of it
    // is freed here.
    r.priv.key_nzttPersonaPrivate = who.priv.der_nzprivkey;
    r.priv.keylen_nzttPersonaPrivate = who.priv.derlen_nzprivkey;
    r.persona.private_nzttPersona = &r.priv;
    nztykey *rsa = nullptr, *rc4key = nullptr;
    *st = nztkgpk_get_private_key(ctx, &r.persona, &rsa);
    if (*st == NZERROR_OK) *st = nztkdmk_decrypt_message_key(ctx, rsa, nullptr, &msg, &rc4key);
    std::string body;
    if (*st == NZERROR_OK) {
      nzttBufferBlock out{};
      nztyalgdesc d{};
      d.alg_nztyalgdesc = NZTY_ALG_RC4;
      d.key_nztyalgdesc = rc4key;
      *st = nzty3dc_decrypt(ctx, &d, msg.bodylen_nztkmsg, msg.body_nztkmsg, &out);
      if (*st == NZERROR_OK)
        body.assign(reinterpret_cast<char *>(out.buffer_nzttBufferBlock), out.usedlen_nzttBufferBlock);
      nztbbPurgeBlock(ctx, &out);
    }
    // Both keys are destroyed on every path; a step that was not reached leaves its pointer null.
    nzty2kk_keydestroy(ctx, &rc4key);
    nzty2kk_keydestroy(ctx, &rsa);
    return body;
  };
  nzerror st = -1;
  EXPECT_EQ(body_for(first, &st), secret);
  EXPECT_EQ(st, NZERROR_OK);
  // The reader takes the first entry: the second recipient's key opens
  // nothing there.
  EXPECT_NE(body_for(second, &st), secret);

  // The recipient list is freed before the block from which the message was read.
  nztkfm_free_message(ctx, &msg);
  nztbbPurgeBlock(ctx, &block);
  // The records are elements of a local array, so only their content is freed.
  nztific_FreeIdentityContent(ctx, &ids[0]);
  nztific_FreeIdentityContent(ctx, &ids[1]);
}

TEST_F(CallInterface, AMessageForNoRecipientIsTwentyTwoBytesOfHeader) {
  nztkdesc desc{1, 2, 3, 0, 0};
  nzttBufferBlock block{};
  nztykey *key = nullptr;
  ASSERT_EQ(nztki_initialize(ctx, nullptr, &desc, &key, &block), NZERROR_OK);
  ASSERT_EQ(block.usedlen_nzttBufferBlock, 22u);
  // The pieces are the magic word (4 bytes), the header length 0x0016 = 22 (2), the descriptor's
  // word (4) and two halves (2 + 2), the recipient count (4) and the magic word again (4),
  // together 22.
  EXPECT_EQ(nztest::tohex(block.buffer_nzttBufferBlock, 22),
            "feeddeaf" "0016" "00000001" "0002" "0003" "00000000" "feeddeaf");
  nztkmsg msg{};
  ASSERT_EQ(nztkgm_get_message(ctx, block.buffer_nzttBufferBlock, 22, &msg), NZERROR_OK);
  nztykey *out = reinterpret_cast<nztykey *>(8);
  // Both pointers are markers. The private key must not be touched, since a message without
  // entries has nothing to decrypt, and the output must be set to null.
  nztykey *priv = reinterpret_cast<nztykey *>(8);
  EXPECT_EQ(nztkdmk_decrypt_message_key(ctx, priv, nullptr, &msg, &out), NZERROR_DECRYPT_FAILED);
  EXPECT_EQ(out, nullptr);
  // The message key is 40 raw bytes.
  nztykeydesc raw{};
  nztykey *k2 = nullptr;
  ASSERT_EQ(nztkgsk_generate_symmetric_key(ctx, &k2, &raw), NZERROR_OK);
  // 40 bytes make a 320-bit RC4 key. The raw bytes and the key record are separate allocations, so
  // each is freed on its own.
  EXPECT_EQ(raw.enclen_nztykeydesc, 40u);
  nzumfree(ctx, reinterpret_cast<void **>(&raw.enc_nztykeydesc));
  nzty2kk_keydestroy(ctx, &k2);
  nzty2kk_keydestroy(ctx, &key);
  // A fixed block too small for the header cannot take it.
  uint8_t small[8];
  nzttBufferBlock fixed{NZT_NO_MORE, sizeof small, 0, small};
  // The header needs 22 bytes and the block has 8. The message key made for the header must not
  // reach the caller when writing fails, hence the null check.
  EXPECT_EQ(nztki_initialize(ctx, nullptr, &desc, &key, &fixed), NZERROR_TK_CANNOT_GROW);
  EXPECT_EQ(key, nullptr);
  // A persona without a key has none to give.
  nzttPersona empty{};
  EXPECT_EQ(nztkgpk_get_private_key(ctx, &empty, &key), NZERROR_TK_NOTOPEN);
  nztbbPurgeBlock(ctx, &block);
}

TEST_F(CallInterface, OperationsThisSystemDoesNotOfferAnswer28841) {
  nzttPersona persona{};
  nzttIdentity identity{};
  // pid and pp serve the calls that take the address of a pointer. They are compared with their
  // starting values at the end, as is n with its 7.
  nzttIdentity *pid = &identity;
  nzttPersona *pp = &persona;
  nzttBufferBlock block{};
  uint32_t n = 7;
  const uint8_t in[4] = {1, 2, 3, 4};
  nzttWallet wallet{};
  nzttPersonaDesc pdesc{};
  nzttProtInfo info{};
  nztttdufmt fmt = NZTTTDUFMT_PKCS7;
  nzttValState vs = NZTTVALSTATE_NONE;
  uint8_t *outp = nullptr;
  // The calls run in the order listed while the array is filled, so the index printed on a failure
  // is the position in this list, counted from 0. The second call repeats the first with null
  // arguments and must give the same answer, which shows that the arguments are not examined
  // first.
  const nzerror results[] = {
      nztkec_PKEncrypt(ctx, &persona, 1, &identity, NZTTCES_END, 4, in, &block),
      nztkec_PKEncrypt(nullptr, nullptr, 0, nullptr, NZTTCES_CONTINUE, 0, nullptr, nullptr),
      nztxkec_PKEncryptExpansion(ctx, &persona, 1, 4, &n),
      nztkdc_PKDecrypt(ctx, &persona, NZTTCES_END, 4, in, &block),
      nztxSignExpansion(ctx, &persona, fmt, 4, &n),
      nztxsd_SignDetachedExpansion(ctx, &persona, fmt, 4, &n),
      nztEncrypt(ctx, &persona, NZTTCES_END, 4, in, &block),
      nztxEncryptExpansion(ctx, &persona, 4, &n),
      nztDecrypt(ctx, &persona, NZTTCES_END, 4, in, &block),
      nztEnvelope(ctx, &persona, 1, &identity, fmt, 4, in, &block),
      nztDeEnvelope(ctx, &persona, fmt, 4, in, &n, &outp, &n, &vs, &pid),
      nztKeyedHash(ctx, &persona, NZTTCES_END, 4, in, &block),
      nztxKeyedHashExpansion(ctx, &persona, 4, &n),
      nztxHashExpansion(ctx, &persona, 4, &n),
      nztwCreateWallet(ctx, 8, "default:", 1, "p", &wallet),
      nztwDestroyWallet(ctx, 8, "default:", 1, "p"),
      nzteStorePersona(ctx, &pp, &wallet),
      nzteRemovePersona(ctx, &pp),
      nzteCreatePersona(ctx, NZTTIDENTTYPE_X509v1, NZTTCIPHERTYPE_RSA, &pdesc, &pp),
      nzteSetProtection(ctx, &persona, NZTTCEF_SIGNATURE, fmt, &info),
      nzteGetProtection(ctx, &persona, NZTTCEF_SIGNATURE, &fmt, &info),
      nztiRemoveIdentity(ctx, &pid),
      nztiStoreTrustedIdentity(ctx, &identity, &persona),
  };
  for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i)
    EXPECT_EQ(results[i], NZERROR_UNSUPPORTED) << "call " << i;
  // Nothing was touched.
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(block.buffer_nzttBufferBlock, nullptr);
  EXPECT_EQ(pid, &identity);
  EXPECT_EQ(pp, &persona);
  EXPECT_EQ(wallet.list_nzttWallet, nullptr);
  EXPECT_EQ(outp, nullptr);
}

}  // namespace
