// The crypto driver: RSA modes with the halves of a generated pair, the
// published PKCS #1 v1.5 vectors (RSA Laboratories' pkcs1v15crypt and
// pkcs1v15sign examples 1.1), bad blocks, signing, password-based
// encryption, and cross-checks of what it writes against the openssl
// command.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "network/toolkit/driver/driver.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using nztest::Bytes;
using nztest::Context;
using nztest::hex;

// Example 1 of the PKCS #1 v1.5 encryption vectors: a 1024-bit key, and
// message 1.1 with its encryption.
nztest::RsaKey crypt_key() {
  // Values go in by position: modulus, public exponent, private exponent, the two primes, their
  // two CRT exponents and the coefficient. The modulus is 128 bytes and each prime 64, so blocks
  // made with this key are 128 bytes long.
  return {hex("a8b3b284af8eb50b387034a860f146c4919f318763cd6c5598c8ae4811a1e0abc4c7e0b082d693a5e7fc"
              "ed675cf4668512772c0cbc64a742c6c630f533c8cc72f62ae833c40bf25842e984bb78bdbf97c0107d55"
              "bdb662f5c4e0fab9845cb5148ef7392dd3aaff93ae1e6b667bb3d4247616d4f5ba10d4cfd226de88d39f"
              "16fb"),
          hex("010001"),
          hex("53339cfdb79fc8466a655c7316aca85c55fd8f6dd898fdaf119517ef4f52e8fd8e258df93fee180fa0e4"
              "ab29693cd83b152a553d4ac4d1812b8b9fa5af0e7f55fe7304df41570926f3311f15c4d65a732c483116"
              "ee3d3d2d0af3549ad9bf7cbfb78ad884f84d5beb04724dc7369b31def37d0cf539e9cfcdd3de653729ea"
              "d5d1"),
          hex("d32737e7267ffe1341b2d5c0d150a81b586fb3132bed2f8d5262864a9cb9f30af38be448598d413a172e"
              "fb802c21acf1c11c520c2f26a471dcad212eac7ca39d"),
          hex("cc8853d1d54da630fac004f471f281c7b8982d8224a490edbeb33d3e3d5cc93c4765703d1dd791642f1f"
              "116a0dd852be2419b2af72bfe9a030e860b0288b5d77"),
          hex("0e12bf1718e9cef5599ba1c3882fe8046a90874eefce8f2ccc20e4f2741fb0a33a3848aec9c9305fbecb"
              "d2d76819967d4671acc6431e4037968db37878e695c1"),
          hex("95297b0f95a2fa67d00707d609dfd4fc05c89dafc2ef6d6ea55bec771ea333734d9251e79082ecda866e"
              "fef13c459e1a631386b7e354c899f5f112ca85d71583"),
          hex("4f456c502493bdc0ed2ab756a3a6ed4d67352a697d4216e93212b127a63d5411ce6fa98d5dbefd73263e"
              "3728142743818166ed7dd63687dd2a8ca1d2f4fbd8e1")};
}

// Example 1 of the PKCS #1 v1.5 signature vectors (SHA-1).
nztest::RsaKey sign_key() {
  // Same field order as crypt_key(). The signature example has its own key, so the two cannot be
  // swapped: the expected signature matches this private exponent alone.
  return {hex("a56e4a0e701017589a5187dc7ea841d156f2ec0e36ad52a44dfeb1e61f7ad991d8c51056ffedb162b4c0"
              "f283a12a88a394dff526ab7291cbb307ceabfce0b1dfd5cd9508096d5b2b8b6df5d671ef6377c0921cb2"
              "3c270a70e2598e6ff89d19f105acc2d3f0cb35f29280e1386b6f64c4ef22e1e1f20d0ce8cffb2249bd9a"
              "2137"),
          hex("010001"),
          hex("33a5042a90b27d4f5451ca9bbbd0b44771a101af884340aef9885f2a4bbe92e894a724ac3c568c8f9785"
              "3ad07c0266c8c6a3ca0929f1e8f11231884429fc4d9ae55fee896a10ce707c3ed7e734e44727a3957450"
              "1a532683109c2abacaba283c31b4bd2f53c3ee37e352cee34f9e503bd80c0622ad79c6dcee883547c6a3"
              "b325"),
          hex("e7e8942720a877517273a356053ea2a1bc0c94aa72d55c6e86296b2dfc967948c0a72cbccca7eacb3570"
              "6e09a1df55a1535bd9b3cc34160b3b6dcd3eda8e6443"),
          hex("b69dca1cf7d4d7ec81e75b90fcca874abcde123fd2700180aa90479b6e48de8d67ed24f9f19d85ba2758"
              "74f542cd20dc723e6963364a1f9425452b269a6799fd"),
          hex("28fa13938655be1f8a159cbaca5a72ea190c30089e19cd274a556f36c4f6e19f554b34c077790427bbdd"
              "8dd3ede2448328f385d81b30e8e43b2fffa027861979"),
          hex("1a8b38f398fa712049898d7fb79ee0a77668791299cdfa09efc0e507acb21ed74301ef5bfd48be455eae"
              "b6e1678255827580a8e4e8e14151d1510a82a3f2e729"),
          hex("27156aba4126d24a81f3a528cbfb27f56886f840a9f6e86e17a44b94fe9319584b8e22fdde1e5a2e3bd8"
              "aa5ba8d8584194eb2190acf832b847f13a3d24a79f4d")};
}

// Gives each test its own toolkit context and the helpers that drive it. run() takes one key and
// one input through start, work and stop; pair() and drop() bracket tests that need a generated
// key.
class ToolkitDriver : public ::testing::Test {
 protected:
  // The context is opened when the fixture is constructed, where no assertion can stop the test,
  // so its status is checked here before a test body uses c.ctx.
  void SetUp() override { ASSERT_EQ(c.status, NZERROR_OK); }
  // One pass of a mode with a key given as DER; the output, or the status
  // as text when it failed.
  nzerror run(uint32_t mode, const Bytes &key, const Bytes &in, Bytes *out) {
    // Starting must hand back an operation even when it fails, so a failed start does not end the
    // pass: the work call and the stop still run on that operation.
    nzcryptoctx *op = nullptr;
    nzerror st = nzdycs1_start(c.ctx, mode, static_cast<uint32_t>(key.size()), key.data(), &op);
    EXPECT_NE(op, nullptr);
    // Values no call would leave behind by chance. If the work call fails without writing its
    // outputs, 99 and address 1 survive and the checks for 0 and null below catch it.
    uint32_t len = 99;
    uint8_t *bytes = reinterpret_cast<uint8_t *>(1);
    // Only modes 2 and 4 encrypt. Any other number goes to the decrypt call, which is how mode 5
    // reaches it.
    const bool enc = mode == NZDDR_PUBLIC_ENCRYPT || mode == NZDDR_PRIVATE_ENCRYPT;
    const nzerror st2 =
        enc ? nzdye_encrypt(c.ctx, op, static_cast<uint32_t>(in.size()), in.data(), &len, &bytes)
            : nzdyd_decrypt(c.ctx, op, static_cast<uint32_t>(in.size()), in.data(), &len, &bytes);
    // The first failure wins: a start error is what the caller sees, even though the work call has
    // its own status.
    if (st == NZERROR_OK) st = st2;
    // This looks at the work call's status and not at st, because only that call owns len and
    // bytes.
    if (st2 != NZERROR_OK) {
      EXPECT_EQ(len, 0u);
      EXPECT_EQ(bytes, nullptr);
    }
    // The toolkit allocated the output, so it is copied and then given back through nzumfree. On
    // failure *out is left as it was; a caller that reuses a buffer has to clear it first.
    if (bytes != nullptr) {
      out->assign(bytes, bytes + len);
      void *v = bytes;
      nzumfree(c.ctx, &v);
    }
    // Stop takes the address of the handle and must null it, also for an operation that never
    // started properly.
    EXPECT_EQ(nzdycs0_stop(c.ctx, &op), NZERROR_OK);
    EXPECT_EQ(op, nullptr);
    return st;
  }
  // ASSERT_* needs a function returning void, so the halves come back through the parameters. The
  // seed length 4 leaves out the terminating zero. A successful call leaves two DER buffers that
  // drop() must free.
  void pair(nzpubkey *pub, nzprivkey *priv) {
    ASSERT_EQ(nzddrck_create_keypair(c.ctx, pub, priv, reinterpret_cast<const uint8_t *>("seed"), 4),
              NZERROR_OK);
    ASSERT_GT(pub->derlen_nzpubkey, 0u);
    ASSERT_GT(priv->derlen_nzprivkey, 0u);
  }
  // Frees the DER buffers only; the structs themselves sit on the test's stack. Call it after the
  // last use of either half, including a signing call that reads priv.
  void drop(nzpubkey *pub, nzprivkey *priv) {
    nzumfree(c.ctx, reinterpret_cast<void **>(&pub->der_nzpubkey));
    nzumfree(c.ctx, reinterpret_cast<void **>(&priv->der_nzprivkey));
  }
  Context c;
};

// Copies the DER, so the result stays valid after drop() has freed the key.
Bytes der_of(const nzpubkey &k) { return Bytes(k.der_nzpubkey, k.der_nzpubkey + k.derlen_nzpubkey); }
Bytes der_of(const nzprivkey &k) {
  return Bytes(k.der_nzprivkey, k.der_nzprivkey + k.derlen_nzprivkey);
}

TEST_F(ToolkitDriver, ModesRoundTripWithTheHalvesOfOneGeneratedPair) {
  nzpubkey pub{};
  nzprivkey priv{};
  pair(&pub, &priv);
  // A 512-bit key makes 64-byte blocks, and PKCS #1 v1.5 takes at least 11 of them, which leaves
  // room for 53 bytes. These 45 fit, with 16 bytes of random padding.
  const Bytes msg = nztest::bytes("the half of a key, 45 bytes long, more or les");
  Bytes ct, back;
  ASSERT_EQ(run(NZDDR_PUBLIC_ENCRYPT, der_of(pub), msg, &ct), NZERROR_OK);
  EXPECT_EQ(ct.size(), 64u);
  ASSERT_EQ(run(NZDDR_PRIVATE_DECRYPT, der_of(priv), ct, &back), NZERROR_OK);
  EXPECT_EQ(back, msg);
  // Mode 5, as the security-server adapter passes it, is mode 1.
  back.clear();
  // The same ciphertext is used again, so a matching result shows that the mode number changes
  // nothing.
  ASSERT_EQ(run(5, der_of(priv), ct, &back), NZERROR_OK);
  EXPECT_EQ(back, msg);
  Bytes signed_block, recovered;
  ASSERT_EQ(run(NZDDR_PRIVATE_ENCRYPT, der_of(priv), msg, &signed_block), NZERROR_OK);
  EXPECT_EQ(signed_block.size(), 64u);
  ASSERT_EQ(run(NZDDR_PUBLIC_DECRYPT, der_of(pub), signed_block, &recovered), NZERROR_OK);
  EXPECT_EQ(recovered, msg);
  // The pair is a 512-bit key with exponent 65537 in the two DER forms.
  const Bytes spki_head = hex("305c300d06092a864886f70d0101010500034b003048024100");
  // The header is fixed only for a modulus with its top bit set: DER then puts a zero byte in
  // front, and the INTEGER is 65 bytes rather than 64.
  EXPECT_EQ(Bytes(pub.der_nzpubkey, pub.der_nzpubkey + spki_head.size()), spki_head);
  EXPECT_EQ(Bytes(pub.der_nzpubkey + pub.derlen_nzpubkey - 5, pub.der_nzpubkey + pub.derlen_nzpubkey),
            hex("0203010001"));
  drop(&pub, &priv);
}

TEST_F(ToolkitDriver, PublishedEncryptionVectorDecryptsThroughMode1) {
  const nztest::RsaKey k = crypt_key();
  // Encryption padding is random, so the published ciphertext can be checked in one direction
  // only: it must decrypt to the known message, but a new encryption will not reproduce it.
  const Bytes ct = hex(
      "50b4c14136bd198c2f3c3ed243fce036e168d56517984a263cd66492b80804f169d210f2b9bdfb48b12f9ea05009"
      "c77da257cc600ccefe3a6283789d8ea0e607ac58e2690ec4ebc10146e8cbaa5ed4d5cce6fe7b0ff9efc1eabb564d"
      "bf498285f449ee61dd7b42ee5b5892cb90601f30cda07bf26489310bcd23b528ceab3c31");
  Bytes msg;
  ASSERT_EQ(run(NZDDR_PRIVATE_DECRYPT, k.pkcs8(), ct, &msg), NZERROR_OK);
  EXPECT_EQ(msg, hex("6628194e12073db03ba94cda9ef9532397d50dba79b987004afefe34"));
  // The public half encrypts to a block the private half takes back.
  Bytes again, back;
  ASSERT_EQ(run(NZDDR_PUBLIC_ENCRYPT, k.spki(), msg, &again), NZERROR_OK);
  // Only the length and the round trip can be compared here, again because of the random padding.
  // A 1024-bit key gives 128 bytes.
  EXPECT_EQ(again.size(), 128u);
  ASSERT_EQ(run(NZDDR_PRIVATE_DECRYPT, k.pkcs8(), again, &back), NZERROR_OK);
  EXPECT_EQ(back, msg);
}

TEST_F(ToolkitDriver, PublishedSignatureVectorThroughModes4And3) {
  // Signature padding is fixed, so unlike encryption the result can be compared byte for byte with
  // the published one. The driver adds the padding but not the DigestInfo, which the test passes
  // in ready made.
  const nztest::RsaKey k = sign_key();
  // DigestInfo of SHA-1 over message 1.1.
  const Bytes info = hex("3021300906052b0e03021a05000414 cd8b6538cb8e8de566b68bd067569dbf1ee2718e");
  const Bytes sig = hex(
      "6bc3a06656842930a247e30d5864b4d819236ba7c68965862ad7dbc4e24af28e86bb531f03358be5fb74777c6086"
      "f850caef893f0d6fcc2d0c91ec013693b4ea00b80cd49aac4ecb5f8911afe539ada4a8f3823d1d13e472d1490547"
      "c659c7617f3d24087ddb6f2b72096167fc097cab18e9a458fcb634cdce8ee35894c484d7");
  Bytes made, recovered;
  ASSERT_EQ(run(NZDDR_PRIVATE_ENCRYPT, k.pkcs8(), info, &made), NZERROR_OK);
  EXPECT_EQ(made, sig);
  ASSERT_EQ(run(NZDDR_PUBLIC_DECRYPT, k.spki(), sig, &recovered), NZERROR_OK);
  EXPECT_EQ(recovered, info);
}

// One status for every kind of failure matters: a separate code for bad padding would tell the
// sender of a ciphertext something about the decrypted block.
TEST_F(ToolkitDriver, BadBlocksGiveTheSame28750ThroughMode1) {
  const nztest::RsaKey k = crypt_key();
  Bytes type1, out;
  // Made with the same key, so it decrypts to a well-formed block, but of type 1, which mode 1
  // must refuse.
  ASSERT_EQ(run(NZDDR_PRIVATE_ENCRYPT, k.pkcs8(), nztest::bytes("not a type 2 block"), &type1),
            NZERROR_OK);
  // Zero and one stay themselves under RSA whatever the exponent, so neither decrypts to a type 2
  // block. The other two miss the 128-byte modulus length by one byte on either side.
  Bytes zero(128, 0), one(128, 0), short_block(127, 0x11), long_block(129, 0x11);
  // Blocks are big-endian numbers, so setting the last byte makes the value 1.
  one[127] = 1;
  for (const Bytes &bad : {type1, zero, one, short_block, long_block}) {
    // run() leaves out alone on failure, so it must start empty for the check below to mean that
    // nothing was returned.
    out.clear();
    EXPECT_EQ(run(NZDDR_PRIVATE_DECRYPT, k.pkcs8(), bad, &out), NZERROR_GENERIC);
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(ToolkitDriver, AnOperationThatCannotStartIsReturnedAndRefusesWork) {
  // Well-formed DER, but a SEQUENCE with a single INTEGER is no key, so the refusal does not
  // depend on broken encoding. That the failed start still returns an operation is checked inside
  // run().
  const Bytes junk = hex("30030201ff");
  Bytes out;
  EXPECT_EQ(run(NZDDR_PUBLIC_ENCRYPT, junk, nztest::bytes("x"), &out), NZERROR_GENERIC);
  // A private key where a public one is expected is no public key.
  EXPECT_EQ(run(NZDDR_PUBLIC_ENCRYPT, crypt_key().pkcs8(), nztest::bytes("x"), &out),
            NZERROR_GENERIC);
  // The input has the full 128 bytes this key calls for, so its length is not what causes the
  // refusal.
  EXPECT_EQ(run(NZDDR_PRIVATE_DECRYPT, crypt_key().spki(), Bytes(128, 1), &out), NZERROR_GENERIC);
}

TEST_F(ToolkitDriver, SigningTakesOnlyMd5WithRsa) {
  nzpubkey pub{};
  nzprivkey priv{};
  pair(&pub, &priv);
  const Bytes msg = nztest::bytes("to be signed");
  uint8_t sig[128];
  uint32_t siglen = 0;
  // The algorithm is passed by pointer, so there are two ways to get it wrong: another number, and
  // no number at all.
  const uint32_t seven = 7, three = NZDDR_SIGN_MD5_RSA;
  EXPECT_EQ(nzdys_sign(c.ctx, msg.data(), 12, &priv, &seven, sig, sizeof sig, &siglen),
            NZERROR_GENERIC);
  EXPECT_EQ(nzdys_sign(c.ctx, msg.data(), 12, &priv, nullptr, sig, sizeof sig, &siglen),
            NZERROR_GENERIC);
  // One byte less than the 64 a 512-bit key needs; the call must fail and not write a shortened
  // signature.
  EXPECT_EQ(nzdys_sign(c.ctx, msg.data(), 12, &priv, &three, sig, 63, &siglen), NZERROR_GENERIC);
  ASSERT_EQ(nzdys_sign(c.ctx, msg.data(), 12, &priv, &three, sig, sizeof sig, &siglen), NZERROR_OK);
  EXPECT_EQ(siglen, 64u);
  // The signature is md5WithRSA: mode 3 recovers the MD5 DigestInfo.
  uint8_t digest[16];
  uint32_t dlen = 0;
  ASSERT_EQ(nzddrmd5(c.ctx, msg.data(), 12, digest, &dlen), NZERROR_OK);
  // These 18 bytes announce an MD5 digest of 16, giving a 34-byte DigestInfo once the digest is
  // appended.
  Bytes info = hex("3020300c06082a864886f70d020505000410");
  info.insert(info.end(), digest, digest + 16);
  Bytes recovered;
  ASSERT_EQ(run(NZDDR_PUBLIC_DECRYPT, der_of(pub), Bytes(sig, sig + 64), &recovered), NZERROR_OK);
  EXPECT_EQ(recovered, info);
  // Verification through the driver is not offered.
  EXPECT_EQ(nzdyvu_verify_by_public(c.ctx, msg.data(), 12, &pub, sig, 64), NZERROR_UNSUPPORTED);
  EXPECT_EQ(nzdyvc_verify_by_cert(c.ctx, msg.data(), 12, nullptr, sig, 64), NZERROR_UNSUPPORTED);
  EXPECT_EQ(nzdyvs_verify_by_subject(c.ctx, msg.data(), 12, "CN=x", 4, sig, 64),
            NZERROR_UNSUPPORTED);
  drop(&pub, &priv);
}

TEST_F(ToolkitDriver, DigestsAndRandomBytes) {
  uint8_t digest[16];
  uint32_t len = 0;
  ASSERT_EQ(nzddrmd5(c.ctx, reinterpret_cast<const uint8_t *>("abc"), 3, digest, &len), NZERROR_OK);
  EXPECT_EQ(len, 16u);
  EXPECT_EQ(nztest::tohex(digest, 16), "900150983cd24fb0d6963f7d28e17f72");
  // Filled with 9 so that a request for zero bytes can be seen to write nothing.
  uint8_t buf[4] = {9, 9, 9, 9};
  EXPECT_EQ(nzdyrandom(c.ctx, buf, 0), NZERROR_OK);
  EXPECT_EQ(buf[0], 9);
  uint8_t a[32], b[32];
  ASSERT_EQ(nzdyrandom(c.ctx, a, 32), NZERROR_OK);
  ASSERT_EQ(nzdyrandom(c.ctx, b, 32), NZERROR_OK);
  // Two independent draws of 32 bytes are equal with a chance of 1 in 2^256, so a match means the
  // generator repeats itself.
  EXPECT_NE(memcmp(a, b, 32), 0);
  EXPECT_EQ(nzdyir_init_random(c.ctx, a, 32), NZERROR_OK);
  EXPECT_EQ(nzdyge_get_expansion(c.ctx), 0u);
  EXPECT_EQ(nzddrsc_store_clear_private(c.ctx), NZERROR_OK);
  EXPECT_NE(nzddrtr_randobj(c.ctx), nullptr);
}

TEST_F(ToolkitDriver, PasswordEncryption) {
  const nzstring pw = {const_cast<char *>("welcome1"), 8};
  const nzstring other = {const_cast<char *>("welcome2"), 8};
  uint32_t len = 0;
  uint8_t *out = nullptr;
  // Nothing encrypts to one block of padding.
  ASSERT_EQ(nzddrpe(c.ctx, &pw, 0, nullptr, &len, &out), NZERROR_OK);
  // DES works on 8-byte blocks and the padding always adds 1 to 8 bytes, so empty input still
  // yields a whole block.
  EXPECT_EQ(len, 8u);
  void *v = out;
  nzumfree(c.ctx, &v);
  const Bytes key = nztest::bytes("a private key's DER, stored under a password");
  ASSERT_EQ(nzddrpe(c.ctx, &pw, static_cast<uint32_t>(key.size()), key.data(), &len, &out),
            NZERROR_OK);
  // 44 bytes of text plus 4 of padding make 48, so the output carries no salt or header.
  EXPECT_EQ(len, 48u);
  // Copied before the free, because both decryptions below need it and out is overwritten by the
  // next call.
  const Bytes ct(out, out + len);
  v = out;
  nzumfree(c.ctx, &v);
  ASSERT_EQ(nzddrpd(c.ctx, &pw, static_cast<uint32_t>(ct.size()), ct.data(), &len, &out),
            NZERROR_OK);
  EXPECT_EQ(Bytes(out, out + len), key);
  v = out;
  nzumfree(c.ctx, &v);
  // With only text and padding in the ciphertext, a wrong password shows up through bad padding.
  // The result is repeatable for these strings, but other strings could by chance, about 1 in 256,
  // decrypt to padding that looks valid.
  EXPECT_EQ(nzddrpd(c.ctx, &other, static_cast<uint32_t>(ct.size()), ct.data(), &len, &out),
            NZERROR_DECRYPT_FAILED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0u);
  // Seven bytes are not a whole block. Zero bytes are refused too, since even empty text encrypts
  // to 8.
  EXPECT_EQ(nzddrpd(c.ctx, &pw, 7, ct.data(), &len, &out), NZERROR_DECRYPT_FAILED);
  EXPECT_EQ(nzddrpd(c.ctx, &pw, 0, ct.data(), &len, &out), NZERROR_DECRYPT_FAILED);
}

// --- Cross-checks against the openssl command ---

using nztest::sh;

// Adds a scratch directory and file helper for tests that pass the driver's output to another
// implementation, which catches mistakes that encrypting and decrypting with the same code would
// hide.
class ToolkitDriverOpenssl : public ToolkitDriver {
 protected:
  void SetUp() override {
    ToolkitDriver::SetUp();
    // An assertion and not a skip: on a machine without the command these tests fail rather than
    // quietly pass.
    ASSERT_EQ(sh("openssl version >/dev/null 2>&1"), 0) << "the openssl command is needed";
  }
  // The string is built from a range, so zero bytes in DER or ciphertext do not cut the file
  // short.
  std::string put(const std::string &name, const Bytes &b) {
    const std::string path = dir / name;
    testsupport::spit(path, std::string(b.begin(), b.end()));
    return path;
  }
  testsupport::temp_dir dir;
};

TEST_F(ToolkitDriverOpenssl, Md5WithRsaSignaturesVerifyWithOpensslDgst) {
  nzpubkey pub{};
  nzprivkey priv{};
  pair(&pub, &priv);
  const Bytes msg = nztest::bytes("signed by the toolkit, checked by openssl");
  // Exactly the signature length of a 512-bit key, so this also covers a buffer with no room to
  // spare.
  uint8_t sig[64];
  uint32_t siglen = 0;
  const uint32_t alg = NZDDR_SIGN_MD5_RSA;
  ASSERT_EQ(nzdys_sign(c.ctx, msg.data(), static_cast<uint32_t>(msg.size()), &priv, &alg, sig,
                       sizeof sig, &siglen),
            NZERROR_OK);
  const std::string key = put("pub.der", der_of(pub));
  const std::string data = put("data", msg);
  const std::string s = put("sig", Bytes(sig, sig + siglen));
  // openssl hashes the data file itself and exits with 0 only if the signature matches, so the
  // digest, DigestInfo, padding and public key encoding must all be right.
  EXPECT_EQ(sh("openssl dgst -md5 -verify " + key + " -keyform DER -signature " + s + " " + data +
               " >/dev/null 2>&1"),
            0);
  // The counterpart with one bit changed shows that the zero status above depends on the data.
  Bytes tampered = msg;
  tampered[0] ^= 1;
  const std::string other = put("other", tampered);
  EXPECT_NE(sh("openssl dgst -md5 -verify " + key + " -keyform DER -signature " + s + " " + other +
               " >/dev/null 2>&1"),
            0);
  drop(&pub, &priv);
}

TEST_F(ToolkitDriverOpenssl, Mode2OutputDecryptsWithOpensslPkeyutl) {
  nzpubkey pub{};
  nzprivkey priv{};
  pair(&pub, &priv);
  const Bytes msg = nztest::bytes("nonce for the peer");
  Bytes ct;
  ASSERT_EQ(run(NZDDR_PUBLIC_ENCRYPT, der_of(pub), msg, &ct), NZERROR_OK);
  // The private half goes to openssl as the driver wrote it, so this checks the key's DER form as
  // well as the ciphertext.
  const std::string key = put("priv.der", der_of(priv));
  const std::string in = put("ct", ct);
  const std::string out = dir / "pt";
  ASSERT_EQ(sh("openssl pkeyutl -decrypt -inkey " + key + " -keyform DER -in " + in + " -out " +
               out + " >/dev/null 2>&1"),
            0);
  // The exit status alone would not show that the right text came out, so the file is compared
  // too.
  EXPECT_EQ(testsupport::slurp(out), "nonce for the peer");
  drop(&pub, &priv);
}

TEST_F(ToolkitDriverOpenssl, PasswordEncryptionDecryptsWithOpensslEnc) {
  // Key and vector: MD5 of password and salt, then four more MD5 rounds,
  // computed by the openssl command; the first half is the DES key, the
  // second the vector.
  const std::string pw = "welcome1";
  // Borrows the buffer of pw, which must outlive it; the length is given separately and has to
  // follow any change of the password.
  const nzstring password = {const_cast<char *>(pw.data()), 8};
  const Bytes msg = nztest::bytes("-----a key stored in a wallet-----");
  uint32_t len = 0;
  uint8_t *out = nullptr;
  ASSERT_EQ(nzddrpe(c.ctx, &password, static_cast<uint32_t>(msg.size()), msg.data(), &len, &out),
            NZERROR_OK);
  const std::string ct = put("ct", Bytes(out, out + len));
  void *v = out;
  nzumfree(c.ctx, &v);
  // Leaves 32 hex digits in the shell variable d. The octal escapes are the 8 salt bytes, and
  // -binary keeps each round hashing the raw 16-byte digest instead of its hex text. The password
  // is placed in the command unquoted, so it must hold no shell characters.
  const std::string derive =
      "d=$( (printf '%s' " + pw +
      "; printf '\\134\\221\\347\\073\\272\\117\\330\\056') | openssl dgst -md5 -binary | "
      "openssl dgst -md5 -binary | openssl dgst -md5 -binary | openssl dgst -md5 -binary | "
      "openssl dgst -md5 -binary | od -An -tx1 | tr -d ' \\n'); ";
  const std::string pt = dir / "pt";
  // Digits 1 to 16 are the 8-byte key and 17 to 32 the vector. DES sits in openssl's legacy
  // provider, and naming one provider stops the default from loading by itself, so both are
  // listed.
  ASSERT_EQ(sh("cd " + dir.path().string() + " && " + derive +
               "openssl enc -d -des-cbc -K \"$(echo $d | cut -c1-16)\" -iv \"$(echo $d | cut "
               "-c17-32)\" -provider legacy -provider default -in " + ct + " -out " + pt +
               " 2>/dev/null"),
            0);
  // openssl removes the padding itself, so equal text shows that the 6 bytes added to these 34
  // have the standard form.
  EXPECT_EQ(testsupport::slurp(pt), std::string(msg.begin(), msg.end()));
}

}  // namespace
