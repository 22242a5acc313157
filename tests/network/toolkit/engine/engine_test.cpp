// The crypto engine through its public entries: RSA size limits, digests,
// random bytes into fixed blocks, shared key records, signatures that do
// not verify, bad blocks, RC4 known answers, key encoding and protection
// sets.
#include <gtest/gtest.h>

#include "network/toolkit/engine/engine.h"
#include "network/toolkit/toolkit_support.h"

namespace {

using nztest::Bytes;
using nztest::Context;
using nztest::hex;

// Each test gets a fresh Context and two key pointers that start null. make_pair fills them when a
// test needs RSA keys, rsa() wraps one in a descriptor, and take() empties an output block so that
// the next call can use it again. TearDown destroys both keys whether or not they were made, so a
// test may destroy or null one itself but must not leave a freed pointer in pub or priv.
class ToolkitEngine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(c.status, NZERROR_OK); }
  void TearDown() override {
    nzty2kk_keydestroy(c.ctx, &pub);
    nzty2kk_keydestroy(c.ctx, &priv);
  }
  // A fresh 512-bit pair: the public record and the private one.
  void make_pair() {
    nztykeydesc d{};
    // The exponent bytes 01 00 01 are 65537, and they read the same in either byte order.
    uint8_t e[3] = {1, 0, 1};
    d.type_nztykeydesc = NZTY_KEY_RSA_PAIR;
    d.bits_nztykeydesc = 512;
    d.exp_nztykeydesc = e;
    d.explen_nztykeydesc = 3;
    ASSERT_EQ(nzty2ki_keyfromdesc(c.ctx, &d, &pub, &priv), NZERROR_OK);
    ASSERT_EQ(pub->type_nztykey, static_cast<uint32_t>(NZTY_KEY_RSA_PUBLIC));
    ASSERT_EQ(priv->type_nztykey, static_cast<uint32_t>(NZTY_KEY_RSA_PRIVATE));
  }
  // The descriptor only borrows the key: it stores the pointer and adds no reference, so the key
  // must outlive every use of the descriptor. The same shape serves encryption, decryption,
  // signing and verifying; the caller picks the half that fits.
  nztyalgdesc rsa(nztykey *key) {
    nztyalgdesc a{};
    a.alg_nztyalgdesc = NZTY_ALG_RSA;
    a.key_nztyalgdesc = key;
    return a;
  }
  // The bytes are copied out before the purge, because the purge gives up the buffer they lie in.
  // Only the used length counts, not the room allocated. Tests rely on the purge when they pass
  // the same block to a later call, since output is appended to what a block already holds.
  Bytes take(nzttBufferBlock &b) {
    Bytes out(b.buffer_nzttBufferBlock, b.buffer_nzttBufferBlock + b.usedlen_nzttBufferBlock);
    nztbbPurgeBlock(c.ctx, &b);
    return out;
  }
  Context c;
  nztykey *pub = nullptr;
  nztykey *priv = nullptr;
};

TEST_F(ToolkitEngine, A512BitKeyEncrypts53BytesAndRefuses54) {
  make_pair();
  const nztyalgdesc a = rsa(pub);
  // One buffer of 54 bytes serves both lengths; the first call is told to read only 53 of them.
  const Bytes msg(54, 0x41);
  nzttBufferBlock b{};
  // A 512-bit modulus is 64 bytes and PKCS #1 padding takes at least 11 of them, which leaves 64 -
  // 11 = 53 for the message. The ciphertext has the size of the modulus however short the message
  // is.
  ASSERT_EQ(nzty3ec_encrypt(c.ctx, &a, 53, msg.data(), &b), NZERROR_OK);
  const Bytes ct = take(b);
  EXPECT_EQ(ct.size(), 64u);
  EXPECT_EQ(nzty3ec_encrypt(c.ctx, &a, 54, msg.data(), &b), NZERROR_TK_KEYSIZE);
  EXPECT_EQ(b.usedlen_nzttBufferBlock, 0u);
  uint32_t size = 0;
  nztystate *s = nullptr;
  ASSERT_EQ(nzty2cg_cryptoencstart(c.ctx, &a, &s), NZERROR_OK);
  // The size query applies the same limit as the encryption itself: 53 bytes in need 64 out, and
  // 54 are refused before any data is handed over.
  EXPECT_EQ(nzty2cb_cryptoencbytes(c.ctx, s, 53, &size), NZERROR_OK);
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(nzty2cb_cryptoencbytes(c.ctx, s, 54, &size), NZERROR_TK_KEYSIZE);
  // Ending the state takes the address of the pointer and nulls it, so it cannot be used by
  // mistake afterwards.
  ASSERT_EQ(nzty2at_algterm(c.ctx, &s), NZERROR_OK);
  EXPECT_EQ(s, nullptr);
  // The private half takes the block back.
  const nztyalgdesc d = rsa(priv);
  ASSERT_EQ(nzty3dc_decrypt(c.ctx, &d, 64, ct.data(), &b), NZERROR_OK);
  EXPECT_EQ(take(b), Bytes(msg.begin(), msg.begin() + 53));
}

TEST_F(ToolkitEngine, ADigestOfNothingIs16Bytes) {
  nztyalgdesc a{};
  a.alg_nztyalgdesc = NZTY_ALG_MD5;
  nzttBufferBlock b{};
  // A null pointer is accepted here because the length is 0. The expected value is the well-known
  // MD5 of the empty string.
  ASSERT_EQ(nzty3di_digest(c.ctx, &a, 0, nullptr, &b), NZERROR_OK);
  EXPECT_EQ(take(b), hex("d41d8cd98f00b204e9800998ecf8427e"));
  // Multi-part, with a reset between two passes over one state.
  nztystate *s = nullptr;
  ASSERT_EQ(nzty2hs_digeststart(c.ctx, &a, &s), NZERROR_OK);
  ASSERT_EQ(nzty2hd_digest(c.ctx, s, 1, reinterpret_cast<const uint8_t *>("a")), NZERROR_OK);
  // The reset writes the digest of "a" into the block and leaves the state ready for new input.
  // The finish then appends the digest of "abc" behind it, so the block ends with 16 + 16 = 32
  // bytes. Had the reset kept old input, the second half would be the digest of "aabc".
  ASSERT_EQ(nzty2hr_digestreset(c.ctx, s, &b), NZERROR_OK);
  ASSERT_EQ(nzty2hd_digest(c.ctx, s, 3, reinterpret_cast<const uint8_t *>("abc")), NZERROR_OK);
  ASSERT_EQ(nzty2hf_digestfinish(c.ctx, &s, &b), NZERROR_OK);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(take(b), hex("0cc175b9c0f1b6a831c399e269772661 900150983cd24fb0d6963f7d28e17f72"));
}

TEST_F(ToolkitEngine, RandomBytesIntoATooSmallFixedBlockWriteNothing) {
  uint8_t room[8];
  // The fill pattern makes a partial write visible: after the refused call all eight bytes must
  // still be 0xCC.
  memset(room, 0xCC, sizeof room);
  // NZT_NO_MORE marks a block that may not grow. Its buffer is the local array, so 9 bytes cannot
  // fit in the 8 there are, and the block is not purged at the end.
  nzttBufferBlock b = {NZT_NO_MORE, sizeof room, 0, room};
  EXPECT_EQ(nzty3gr_genrandom(c.ctx, nullptr, 9, &b), NZERROR_TK_CANNOT_GROW);
  EXPECT_EQ(b.usedlen_nzttBufferBlock, 0u);
  for (uint8_t v : room) EXPECT_EQ(v, 0xCC);
  // What fits is written, and two draws differ.
  ASSERT_EQ(nzty3gr_genrandom(c.ctx, nullptr, 8, &b), NZERROR_OK);
  EXPECT_EQ(b.usedlen_nzttBufferBlock, 8u);
  nzttBufferBlock g{};
  // Both draws go into one growing block, the second behind the first, which gives 64 bytes whose
  // halves are compared below.
  ASSERT_EQ(nzty3gr_genrandom(c.ctx, nullptr, 32, &g), NZERROR_OK);
  ASSERT_EQ(nzty3gr_genrandom(c.ctx, nullptr, 32, &g), NZERROR_OK);
  const Bytes two = take(g);
  EXPECT_NE(Bytes(two.begin(), two.begin() + 32), Bytes(two.begin() + 32, two.end()));
  EXPECT_EQ(nzty3sr_seedrandom(c.ctx, 4, reinterpret_cast<const uint8_t *>("seed")), NZERROR_OK);
  // A zeroed context has had no set-up, so there is no random source in it to seed and the call
  // reports that.
  nzctx bare{};
  EXPECT_EQ(nzty3sr_seedrandom(&bare, 4, reinterpret_cast<const uint8_t *>("seed")),
            NZERROR_TK_SEED_RANDOM);
}

TEST_F(ToolkitEngine, ACopiedKeySurvivesOneDestroy) {
  make_pair();
  nztykey *copy = nullptr;
  // Copying a key shares the record instead of duplicating it, hence the equal pointers. The count
  // holds the holders beyond the first: 0 for a single holder, 1 after this copy.
  ASSERT_EQ(nzty1kc_keycopy(c.ctx, pub, &copy), NZERROR_OK);
  EXPECT_EQ(copy, pub);
  EXPECT_EQ(pub->refcnt_nztykey, 1u);
  // The destroy below nulls pub, so the address is kept here to read the count later. That is
  // valid only while copy still holds the record.
  nztykey *held = pub;
  ASSERT_EQ(nzty2kk_keydestroy(c.ctx, &pub), NZERROR_OK);
  EXPECT_EQ(pub, nullptr);
  // Still alive for the copy.
  const nztyalgdesc a = rsa(copy);
  nzttBufferBlock b{};
  EXPECT_EQ(nzty3ec_encrypt(c.ctx, &a, 5, reinterpret_cast<const uint8_t *>("alive"), &b),
            NZERROR_OK);
  EXPECT_EQ(take(b).size(), 64u);
  // One holder is left, so the count is back at 0 while the record is still alive. It must be read
  // before the last destroy.
  EXPECT_EQ(held->refcnt_nztykey, 0u);
  // The second destroy frees it (the leak checker would see it otherwise).
  ASSERT_EQ(nzty2kk_keydestroy(c.ctx, &copy), NZERROR_OK);
}

TEST_F(ToolkitEngine, AWrongSignatureGives29237) {
  make_pair();
  const nztyalgdesc s = rsa(priv), v = rsa(pub);
  const Bytes msg = nztest::bytes("signed text");
  nzttBufferBlock b{};
  ASSERT_EQ(nzty3si_sign(c.ctx, &s, static_cast<uint32_t>(msg.size()), msg.data(), &b),
            NZERROR_OK);
  Bytes sig = take(b);
  ASSERT_EQ(sig.size(), 64u);
  EXPECT_EQ(nzty3ve_verify(c.ctx, &v, static_cast<uint32_t>(msg.size()), msg.data(),
                           static_cast<uint32_t>(sig.size()), sig.data()),
            NZERROR_OK);
  // One flipped bit in the signature is enough, and the same call that has just succeeded now
  // fails.
  sig[10] ^= 1;
  EXPECT_EQ(nzty3ve_verify(c.ctx, &v, static_cast<uint32_t>(msg.size()), msg.data(),
                           static_cast<uint32_t>(sig.size()), sig.data()),
            NZERROR_TK_CE_ALGFINISH);
  // A verification state stays usable after a reset.
  nztystate *st = nullptr;
  // Flipping the same bit again restores the good signature.
  sig[10] ^= 1;
  ASSERT_EQ(nzty2vs_verifystart(c.ctx, &v, &st), NZERROR_OK);
  // Only the first 4 bytes of the text go in, so even the good signature does not match at the
  // reset. The reset reports that mismatch and still clears the state: the whole text then
  // verifies, which it could not if those 4 bytes were still counted.
  ASSERT_EQ(nzty2vv_verify(c.ctx, st, 4, msg.data()), NZERROR_OK);
  EXPECT_EQ(nzty2vr_verifyreset(c.ctx, st, 64, sig.data()), NZERROR_TK_CE_ALGFINISH);
  ASSERT_EQ(nzty2vv_verify(c.ctx, st, static_cast<uint32_t>(msg.size()), msg.data()), NZERROR_OK);
  EXPECT_EQ(nzty2vf_verifyfinish(c.ctx, &st, 64, sig.data()), NZERROR_OK);
  EXPECT_EQ(st, nullptr);
  // No output size for a verification.
  ASSERT_EQ(nzty2vs_verifystart(c.ctx, &v, &st), NZERROR_OK);
  uint32_t size = 0;
  // A verification yields a verdict and no bytes, so asking for its output size is an error. The
  // state survives the question and still has to be ended.
  EXPECT_EQ(nzty1ab_algbytes(c.ctx, st, 1, &size), NZERROR_TK_BYTES_NEEDED);
  nzty2at_algterm(c.ctx, &st);
}

TEST_F(ToolkitEngine, ABlockWithDamagedPaddingFailsWithTheKitFailure) {
  make_pair();
  const nztyalgdesc e = rsa(pub), d = rsa(priv);
  nzttBufferBlock b{};
  ASSERT_EQ(nzty3ec_encrypt(c.ctx, &e, 4, reinterpret_cast<const uint8_t *>("half"), &b),
            NZERROR_OK);
  const Bytes ct = take(b);
  // The undamaged block is decrypted first, so that the failures below can be put down to the
  // blocks and not to the keys.
  ASSERT_EQ(nzty3dc_decrypt(c.ctx, &d, 64, ct.data(), &b), NZERROR_OK);
  EXPECT_EQ(take(b), nztest::bytes("half"));
  // Encrypting with the private key makes a block of type 1, which the
  // private key's decryption must refuse; so must the blocks 0 and 1, whose
  // decryptions are themselves (no 00 02 head).
  nzttBufferBlock t1{};
  ASSERT_EQ(nzty3ec_encrypt(c.ctx, &d, 4, reinterpret_cast<const uint8_t *>("half"), &t1),
            NZERROR_OK);
  const Bytes type1 = take(t1);
  Bytes zero(64, 0), one(64, 0);
  // The block is read as a big-endian number, so a 1 in the last byte makes the value one.
  one[63] = 1;
  for (const Bytes &bad : {type1, zero, one}) {
    EXPECT_EQ(nzty3dc_decrypt(c.ctx, &d, 64, bad.data(), &b), NZERROR_TK_CE_ALGFINISH);
    EXPECT_EQ(b.usedlen_nzttBufferBlock, 0u);
    // A failed call may still have left a buffer in the block even though no byte is used, so it
    // is released before the next round.
    nztbbPurgeBlock(c.ctx, &b);
  }
  // A key of the wrong type for RSA encryption.
  nztyalgdesc wrong = rsa(nullptr);
  nztystate *s = nullptr;
  // This descriptor carries no key at all, which is reported as a wrong key type, and no state is
  // made.
  EXPECT_EQ(nzty2cg_cryptoencstart(c.ctx, &wrong, &s), NZERROR_TK_KEYTYPE);
  EXPECT_EQ(s, nullptr);
  // The key is still null, yet the answer is now about the algorithm: an unknown algorithm takes
  // precedence over a missing key.
  wrong.alg_nztyalgdesc = 9;
  EXPECT_EQ(nzty2cg_cryptoencstart(c.ctx, &wrong, &s), NZERROR_TK_ALGORITHM);
}

TEST_F(ToolkitEngine, Rc4KeysDecodeEncodeAndMatchRfc6229) {
  Bytes key = hex("0102030405060708090a0b0c0d0e0f10");
  nztykeydesc kd{};
  kd.type_nztykeydesc = NZTY_KEY_RC4;
  kd.enc_nztykeydesc = key.data();
  kd.enclen_nztykeydesc = 16;
  nztykey *k = nullptr;
  ASSERT_EQ(nzty2kd_keydecode(c.ctx, &kd, &k), NZERROR_OK);
  nztyalgdesc a{};
  a.alg_nztyalgdesc = NZTY_ALG_RC4;
  a.key_nztyalgdesc = k;
  // RC4 XORs the data with its key stream, so encrypting zeros yields the stream itself, which can
  // be compared with the published values.
  const Bytes zeros(32, 0);
  nzttBufferBlock b{};
  ASSERT_EQ(nzty3ec_encrypt(c.ctx, &a, 32, zeros.data(), &b), NZERROR_OK);
  EXPECT_EQ(take(b), hex("9ac7cc9a609d1ef7b2932899cde41b97 5248c4959014126a6e8a84f11d1a9e1c"));
  // Encoding hands the raw bytes back in a new block.
  nztykeydesc out{};
  ASSERT_EQ(nzty2ke_keyencode(c.ctx, k, &out), NZERROR_OK);
  EXPECT_EQ(Bytes(out.enc_nztykeydesc, out.enc_nztykeydesc + out.enclen_nztykeydesc), key);
  // The encoded bytes belong to the caller. nzumfree wants the address of a void pointer, hence
  // the detour through enc.
  void *enc = out.enc_nztykeydesc;
  nzumfree(c.ctx, &enc);
  nzty2kk_keydestroy(c.ctx, &k);
  // RC4 keys from descriptions: random when no material, at least 8 bits.
  nztykeydesc gen{};
  gen.type_nztykeydesc = NZTY_KEY_RC4;
  // 320 bits are 40 bytes, the length checked on the encoded key below.
  gen.bits_nztykeydesc = 320;
  ASSERT_EQ(nzty2ki_keyfromdesc(c.ctx, &gen, &k, nullptr), NZERROR_OK);
  ASSERT_EQ(nzty2ke_keyencode(c.ctx, k, &out), NZERROR_OK);
  EXPECT_EQ(out.enclen_nztykeydesc, 40u);
  enc = out.enc_nztykeydesc;
  nzumfree(c.ctx, &enc);
  nzty2kk_keydestroy(c.ctx, &k);
  gen.bits_nztykeydesc = 7;
  EXPECT_EQ(nzty2ki_keyfromdesc(c.ctx, &gen, &k, nullptr), NZERROR_TK_CE_KEYINIT);
  // 128 bits ask for 16 bytes of material and only 8 are offered. The call fails instead of
  // filling up the rest.
  gen.bits_nztykeydesc = 128;
  gen.mat_nztykeydesc = key.data();
  gen.matlen_nztykeydesc = 8;  // shorter than the key asked for
  EXPECT_EQ(nzty2ki_keyfromdesc(c.ctx, &gen, &k, nullptr), NZERROR_TK_CE_KEYINIT);
}

TEST_F(ToolkitEngine, KeyTypesTheEngineCannotDecodeOrEncode) {
  make_pair();
  nztykeydesc out{};
  EXPECT_EQ(nzty2ke_keyencode(c.ctx, pub, &out), NZERROR_TK_CE_ENCODE_KEY);
  // These bytes open a DER SEQUENCE of 2 bytes with only 1 following, so they are not a valid
  // encoding of anything.
  Bytes junk = hex("300200");
  const uint32_t types[] = {0, NZTY_KEY_RSA_PAIR, NZTY_KEY_PASSWORD};
  nztykey *k = nullptr;
  for (uint32_t t : types) {
    nztykeydesc d{};
    d.type_nztykeydesc = t;
    d.enc_nztykeydesc = junk.data();
    d.enclen_nztykeydesc = 3;
    EXPECT_EQ(nzty2kd_keydecode(c.ctx, &d, &k), NZERROR_TK_CE_DECODE_KEY) << t;
  }
  nztykeydesc bad{};
  // The private RSA type is one the decoder accepts, so the broken bytes are what fails, and the
  // status is the key set-up one instead of the decode one seen in the loop.
  bad.type_nztykeydesc = NZTY_KEY_RSA_PRIVATE;
  bad.enc_nztykeydesc = junk.data();
  bad.enclen_nztykeydesc = 3;
  EXPECT_EQ(nzty2kd_keydecode(c.ctx, &bad, &k), NZERROR_TK_CE_KEYINIT);
  nztykeydesc other{};
  other.type_nztykeydesc = 6;
  EXPECT_EQ(nzty2ki_keyfromdesc(c.ctx, &other, &k, nullptr), NZERROR_TK_KEYTYPE);
  // None of the failed calls above left a key behind, so there is nothing to destroy.
  EXPECT_EQ(k, nullptr);
}

TEST_F(ToolkitEngine, PasswordEncryptionRoundTripsThroughKeyType4) {
  nztykeydesc kd{};
  kd.type_nztykeydesc = NZTY_KEY_PASSWORD;
  Bytes pw = nztest::bytes("welcome1");
  // For a password key the material is the password itself, without a terminator.
  kd.mat_nztykeydesc = pw.data();
  kd.matlen_nztykeydesc = static_cast<uint32_t>(pw.size());
  nztykey *k = nullptr;
  ASSERT_EQ(nzty2ki_keyfromdesc(c.ctx, &kd, &k, nullptr), NZERROR_OK);
  const uint8_t salt[8] = {0x5c, 0x91, 0xe7, 0x3b, 0xba, 0x4f, 0xd8, 0x2e};
  nztyalgdesc a{};
  a.alg_nztyalgdesc = NZTY_ALG_PBE;
  a.key_nztyalgdesc = k;
  a.salt_nztyalgdesc = salt;
  const Bytes msg = nztest::bytes("seventeen bytes!!");
  nzttBufferBlock b{};
  ASSERT_EQ(nzty3ec_encrypt(c.ctx, &a, static_cast<uint32_t>(msg.size()), msg.data(), &b),
            NZERROR_OK);
  const Bytes ct = take(b);
  // The 17 bytes are padded up to the next multiple of 8, which is 24. Decryption with the same
  // key and salt strips the padding again.
  EXPECT_EQ(ct.size(), 24u);
  ASSERT_EQ(nzty3dc_decrypt(c.ctx, &a, static_cast<uint32_t>(ct.size()), ct.data(), &b),
            NZERROR_OK);
  EXPECT_EQ(take(b), msg);
  // The salt is required: without it the state cannot even be started.
  a.salt_nztyalgdesc = nullptr;
  nztystate *s = nullptr;
  EXPECT_EQ(nzty2cg_cryptoencstart(c.ctx, &a, &s), NZERROR_TK_CE_ALGINIT);
  nzty2kk_keydestroy(c.ctx, &k);
}

TEST_F(ToolkitEngine, ProtectionSets) {
  // The set is an array of record pointers indexed by the function constant, all null at the
  // start.
  nztpsrec *set[NZTTCEF_LAST] = {};
  EXPECT_EQ(nztpsi_init(c.ctx, NZTTCEF_SIGNATURE, NZTTTDUFMT_TUMBIXv1, set), NZERROR_OK);
  ASSERT_NE(set[NZTTCEF_SIGNATURE], nullptr);
  nztpsrec *made = set[NZTTCEF_SIGNATURE];
  EXPECT_EQ(made->format_nztpsrec, static_cast<uint32_t>(NZTTTDUFMT_TUMBIXv1));
  ASSERT_NE(made->holder_nztpsrec, nullptr);
  // The holder is the address of a state pointer, which is why it can be passed straight to
  // nzty2hs_digeststart below. It starts out pointing at null.
  EXPECT_EQ(*made->holder_nztpsrec, nullptr);
  // A second init keeps the slot; a digest state left in it ends with it.
  EXPECT_EQ(nztpsi_init(c.ctx, NZTTCEF_SIGNATURE, NZTTTDUFMT_TUMBIXv1, set), NZERROR_OK);
  EXPECT_EQ(set[NZTTCEF_SIGNATURE], made);
  nztyalgdesc md5{};
  md5.alg_nztyalgdesc = NZTY_ALG_MD5;
  ASSERT_EQ(nzty2hs_digeststart(c.ctx, &md5, made->holder_nztpsrec), NZERROR_OK);
  // The answer depends on function and format together: hashing refuses PKCS7, public-key
  // encryption accepts it but makes no record, and plain encryption is refused even in the format
  // that signatures take.
  EXPECT_EQ(nztpsi_init(c.ctx, NZTTCEF_HASH, NZTTTDUFMT_PKCS7, set), NZERROR_TK_TDU_FORMAT);
  EXPECT_EQ(nztpsi_init(c.ctx, NZTTCEF_PKENCRYPTION, NZTTTDUFMT_PKCS7, set), NZERROR_OK);
  EXPECT_EQ(set[NZTTCEF_PKENCRYPTION], nullptr);
  EXPECT_EQ(nztpsi_init(c.ctx, NZTTCEF_ENCRYPTION, NZTTTDUFMT_TUMBIXv1, set), NZERROR_TK_CE_FUNC);
  EXPECT_EQ(nztpsd_deinit(c.ctx, NZTTCEF_SIGNATURE, NZTTTDUFMT_TUMBIXv1, set), NZERROR_OK);
  EXPECT_EQ(set[NZTTCEF_SIGNATURE], nullptr);
}

}  // namespace
