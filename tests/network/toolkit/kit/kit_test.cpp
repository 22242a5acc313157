// The crypto kit against published known answers: RFC 1321's MD5 suite,
// RFC 6229's RC4 key streams for 128-bit keys and FIPS 81's DES-CBC
// example; and the behaviour of its objects at their edges.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include "network/toolkit/kit/kit_internal.h"
#include "network/toolkit/toolkit_support.h"

namespace {

using nztest::bytes;
using nztest::Bytes;
using nztest::hex;

// Each text is hashed twice, by the one-call function and by a long-lived object fed in two
// pieces, and both must give the published digest. The pieces check that the object carries its
// state correctly from one update to the next.
TEST(ToolkitKit, Md5OfTheRfc1321TestSuite) {
  const struct {
    const char *text;
    const char *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  nzkalg *alg = nullptr;
  ASSERT_EQ(nzk_alg_create(&alg, NZKA_MD5), NZK_OK);
  // Initialised once, outside the loop. The later cases pass only if each final call leaves the
  // object ready for a new message, with nothing left over from the last one.
  ASSERT_EQ(nzk_digest_init(alg), NZK_OK);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const Bytes in = bytes(c.text);
    uint8_t one[NZK_MD5_LEN];
    ASSERT_EQ(nzk_md5(in.data(), in.size(), one), NZK_OK);
    EXPECT_EQ(Bytes(one, one + 16), hex(c.digest));
    // The same in two pieces through one object, which starts afresh after
    // each final call.
    const uint32_t half = static_cast<uint32_t>(in.size() / 2);
    ASSERT_EQ(nzk_digest_update(alg, in.data(), half), NZK_OK);
    ASSERT_EQ(nzk_digest_update(alg, in.data() + half, static_cast<uint32_t>(in.size()) - half),
              NZK_OK);
    // Larger than a digest on purpose of the check: len has to come back as 16, not as the
    // capacity of 20, for the comparison to hold.
    uint8_t out[20];
    uint32_t len = 0;
    ASSERT_EQ(nzk_digest_final(alg, out, &len, sizeof out), NZK_OK);
    EXPECT_EQ(Bytes(out, out + len), hex(c.digest));
  }
  // One byte short of an MD5 digest. The refused call must also reset the length, so that a caller
  // who ignores the status does not read 99 bytes.
  uint8_t small[15];
  uint32_t len = 99;
  EXPECT_EQ(nzk_digest_final(alg, small, &len, sizeof small), NZK_E_OUTPUT);
  EXPECT_EQ(len, 0u);
  nzk_alg_destroy(&alg);
  EXPECT_EQ(alg, nullptr);
}

// The key stream of a key at the offsets RFC 6229 lists, from encrypting
// zero bytes.
Bytes rc4_stream(const Bytes &key, size_t length) {
  // The checks in this function are EXPECT, not ASSERT, because a fatal GoogleTest check returns
  // without a value and cannot be used in a function that returns one.
  nzkkey *k = nullptr;
  nzkalg *alg = nullptr;
  EXPECT_EQ(nzk_key_create(&k), NZK_OK);
  EXPECT_EQ(nzk_key_set_item(k, key.data(), static_cast<uint32_t>(key.size())), NZK_OK);
  EXPECT_EQ(nzk_alg_create(&alg, NZKA_RC4), NZK_OK);
  EXPECT_EQ(nzk_encrypt_init(alg, k), NZK_OK);
  nzk_key_destroy(&k);  // the object keeps its own copy
  // RC4 combines its key stream with the input by exclusive or, so encrypting zeros gives the key
  // stream itself.
  const Bytes zeros(length, 0);
  Bytes out(length);
  // In uneven pieces, as callers feed a stream.
  size_t done = 0;
  // The piece sizes run 7, 22, 6, 19, 58 and so on. The remainder lies between 0 and 60 and 1 is
  // added, so a step is at least 1 and the loop cannot stall. The last piece is cut to what is
  // left: 16 bytes go in as 7 and 9.
  for (size_t step = 7; done < length; step = step * 3 % 61 + 1) {
    const size_t n = std::min(step, length - done);
    uint32_t got = 0;
    EXPECT_EQ(nzk_encrypt_update(alg, out.data() + done, &got, static_cast<uint32_t>(n),
                                 zeros.data() + done, static_cast<uint32_t>(n)),
              NZK_OK);
    // A stream cipher holds nothing back, so each update must return as many bytes as it was
    // given; done could not be advanced by n otherwise.
    EXPECT_EQ(got, n);
    done += n;
  }
  // Starts at 1 so that the zero written by the final call is visible. A capacity of 0 is enough,
  // as there is no padding to put out.
  uint32_t got = 1;
  uint8_t none[1];
  EXPECT_EQ(nzk_encrypt_final(alg, none, &got, 0), NZK_OK);
  EXPECT_EQ(got, 0u);
  nzk_alg_destroy(&alg);
  return out;
}

TEST(ToolkitKit, Rc4KeyStreamsOfRfc6229For128BitKeys) {
  const struct {
    const char *key;
    size_t offset;
    const char *stream;
  } cases[] = {
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
      {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce30107681515 49f3873f"},
      {"0102030405060708090a0b0c0d0e0f10", 496, "b6d1e6c4a5e4771cad79538df295fb11"},
      {"0102030405060708090a0b0c0d0e0f10", 512, "c68c1d5c559a974123df1dbc52a43b89"},
      {"ebb46227c6cc8b37641910833222772a", 0, "720c94b63edf44e131d950ca211a5a30"},
      {"ebb46227c6cc8b37641910833222772a", 16, "c366fdeacf9ca80436be7c358424d20b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " @" + std::to_string(c.offset));
    // The stream is made from its beginning each time, since RC4 cannot jump to an offset. For
    // offset 240 that is 256 bytes, of which the last 16 are compared.
    const Bytes s = rc4_stream(hex(c.key), c.offset + 16);
    EXPECT_EQ(Bytes(s.begin() + static_cast<long>(c.offset), s.end()), hex(c.stream));
  }
}

TEST(ToolkitKit, DesCbcOfTheFips81Example) {
  const nzklib *lib = nzk_lib();
  ASSERT_NE(lib, nullptr);
  // A null cipher means that the provider did not load, which is a matter of the machine and not
  // of the kit's arithmetic, so the test stops here with its own message.
  ASSERT_NE(lib->des_cbc, nullptr) << "the legacy provider is not loadable";
  const Bytes key = hex("0123456789abcdef"), iv = hex("1234567890abcdef");
  const Bytes plain = bytes("Now is the time for all ");
  const Bytes cipher = hex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  nzkalg *alg = nullptr;
  // The object is of the password kind, but the setup call hands it key and IV directly, so
  // neither password nor salt takes part. The normal initialisation refuses such an object when it
  // has no salt.
  ASSERT_EQ(nzk_alg_create(&alg, NZKA_PBE_MD5_DES), NZK_OK);
  ASSERT_EQ(nzk_cipher_setup(alg, lib->des_cbc, key.data(), 8, iv.data(), 1), NZK_OK);
  uint8_t out[64];
  uint32_t n1 = 0, n2 = 0;
  ASSERT_EQ(nzk_encrypt_update(alg, out, &n1, sizeof out, plain.data(), 24), NZK_OK);
  // The final call writes behind the first n1 bytes and is given just the space that remains. How
  // the output is divided between update and final is left open; the sum is what is checked.
  ASSERT_EQ(nzk_encrypt_final(alg, out + n1, &n2, sizeof out - n1), NZK_OK);
  // Three blocks of the example, then a block of PKCS #5 padding.
  ASSERT_EQ(n1 + n2, 32u);
  EXPECT_EQ(Bytes(out, out + 24), cipher);
  // And back.
  ASSERT_EQ(nzk_cipher_setup(alg, lib->des_cbc, key.data(), 8, iv.data(), 0), NZK_OK);
  uint8_t back[64];
  uint32_t m1 = 0, m2 = 0;
  ASSERT_EQ(nzk_decrypt_update(alg, back, &m1, sizeof back, out, 32), NZK_OK);
  ASSERT_EQ(nzk_decrypt_final(alg, back + m1, &m2, sizeof back - m1), NZK_OK);
  // The padding block is removed on the way back, so 32 bytes of input give the 24 of the text.
  EXPECT_EQ(Bytes(back, back + m1 + m2), plain);
  nzk_alg_destroy(&alg);
}

TEST(ToolkitKit, OutputThatDoesNotFitIsRefusedWithoutOverrun) {
  nzkkey *k = nullptr;
  nzkalg *alg = nullptr;
  const Bytes key = hex("0102030405");
  ASSERT_EQ(nzk_key_create(&k), NZK_OK);
  ASSERT_EQ(nzk_key_set_item(k, key.data(), 5), NZK_OK);
  ASSERT_EQ(nzk_alg_create(&alg, NZKA_RC4), NZK_OK);
  ASSERT_EQ(nzk_encrypt_init(alg, k), NZK_OK);
  uint8_t out[8];
  memset(out, 0xAA, sizeof out);
  const uint8_t in[8] = {};
  uint32_t got = 9;
  // Eight bytes of input would give eight of output, but the capacity passed is 4. The real buffer
  // has 8 bytes, so a write past the stated capacity can be seen without harming the stack.
  EXPECT_EQ(nzk_encrypt_update(alg, out, &got, 4, in, 8), NZK_E_OUTPUT);
  EXPECT_EQ(got, 0u);
  // All eight bytes are compared, the first four included: the call must refuse as a whole and not
  // fill the part that would fit.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0xAA) << i;
  nzk_alg_destroy(&alg);
  nzk_key_destroy(&k);
}

TEST(ToolkitKit, ObjectsRefuseCallsTheyAreNotReadyFor) {
  nzkalg *alg = nullptr;
  ASSERT_EQ(nzk_alg_create(&alg, NZKA_MD5), NZK_OK);
  const uint8_t b[1] = {0};
  // The digest object exists but has not been initialised, and creating it is not enough to feed
  // it.
  EXPECT_EQ(nzk_digest_update(alg, b, 1), NZK_E_STATE);
  nzkkey *k = nullptr;
  ASSERT_EQ(nzk_key_create(&k), NZK_OK);
  // The key is still empty here, which alone would give NZK_E_KEY as it does for RC4 below.
  // NZK_E_STATE shows that the kind of object is checked first.
  EXPECT_EQ(nzk_encrypt_init(alg, k), NZK_E_STATE);
  nzk_alg_destroy(&alg);
  // An RC4 object without key bytes, a password algorithm without salt.
  ASSERT_EQ(nzk_alg_create(&alg, NZKA_RC4), NZK_OK);
  EXPECT_EQ(nzk_encrypt_init(alg, k), NZK_E_KEY);
  nzk_alg_destroy(&alg);
  // With a key byte in place, the missing salt is the one reason left for the next refusal.
  ASSERT_EQ(nzk_key_set_item(k, b, 1), NZK_OK);
  ASSERT_EQ(nzk_alg_create(&alg, NZKA_PBE_MD5_DES), NZK_OK);
  EXPECT_EQ(nzk_encrypt_init(alg, k), NZK_E_STATE);
  nzk_alg_destroy(&alg);
  EXPECT_EQ(nzk_alg_create(&alg, 7), NZK_E_ARGUMENT);
  EXPECT_EQ(alg, nullptr);
  // Malformed DER is no key.
  const Bytes junk = hex("3003020100");
  EXPECT_EQ(nzk_key_set_pkcs8(k, junk.data(), 5), NZK_E_KEY);
  EXPECT_EQ(nzk_key_set_spki(k, junk.data(), 5), NZK_E_KEY);
  uint32_t modlen = 0;
  // The key still holds no RSA key, just raw bytes set as an item, so there is no modulus to
  // measure.
  EXPECT_EQ(nzk_key_modulus_len(k, &modlen), NZK_E_KEY);
  nzk_key_destroy(&k);
}

TEST(ToolkitKit, GeneratedPairEncodesAndRoundTrips) {
  nzkkey *pub = nullptr, *priv = nullptr;
  // The public exponent as big-endian bytes: 1, 0, 1 is 65537. The 512 bits asked for give the
  // modulus length of 64 bytes expected below.
  const uint8_t e[3] = {1, 0, 1};
  ASSERT_EQ(nzk_keypair_generate(512, e, 3, &pub, &priv), NZK_OK);
  uint32_t modlen = 0;
  ASSERT_EQ(nzk_key_modulus_len(pub, &modlen), NZK_OK);
  EXPECT_EQ(modlen, 64u);
  uint32_t len = 0;
  EXPECT_EQ(nzk_key_pkcs8_der(pub, nullptr, 0, &len), NZK_E_KEY);
  // A null buffer with capacity 0 asks for the length alone. The buffer is then made to that size,
  // and one byte less must be refused.
  ASSERT_EQ(nzk_key_pkcs8_der(priv, nullptr, 0, &len), NZK_OK);
  Bytes der(len);
  // The next call passes len as its capacity, so this refusal must leave the needed length in it.
  // The digest's final call behaves differently and sets the length to 0.
  EXPECT_EQ(nzk_key_pkcs8_der(priv, der.data(), len - 1, &len), NZK_E_OUTPUT);
  ASSERT_EQ(nzk_key_pkcs8_der(priv, der.data(), len, &len), NZK_OK);
  // PrivateKeyInfo: SEQUENCE { INTEGER 0, SEQUENCE { rsaEncryption ...
  EXPECT_EQ(der[0], 0x30);
  const Bytes rsa_oid = hex("06092a864886f70d010101");
  EXPECT_NE(std::search(der.begin(), der.end(), rsa_oid.begin(), rsa_oid.end()), der.end());
  // Decryption below uses this re-imported key and not priv, which shows that the exported DER
  // carries everything a private key needs.
  nzkkey *again = nullptr;
  ASSERT_EQ(nzk_key_create(&again), NZK_OK);
  ASSERT_EQ(nzk_key_set_pkcs8(again, der.data(), len), NZK_OK);
  // Public encryption, private decryption.
  nzkalg *alg = nullptr;
  ASSERT_EQ(nzk_alg_create(&alg, NZKA_RSA_PUBLIC), NZK_OK);
  ASSERT_EQ(nzk_encrypt_init(alg, pub), NZK_OK);
  const Bytes msg = bytes("kit message");
  uint32_t got = 0;
  // For RSA the update just collects input, so it takes no output buffer. The result comes from
  // the final call, and at 64 bytes it is as long as the modulus, whatever the message length.
  ASSERT_EQ(nzk_encrypt_update(alg, nullptr, &got, 0, msg.data(), 11), NZK_OK);
  uint8_t ct[64];
  ASSERT_EQ(nzk_encrypt_final(alg, ct, &got, sizeof ct), NZK_OK);
  ASSERT_EQ(got, 64u);
  nzk_alg_destroy(&alg);
  ASSERT_EQ(nzk_alg_create(&alg, NZKA_RSA_PRIVATE), NZK_OK);
  // A failed initialisation must not spoil the object: the same one is initialised with the
  // private key on the next line.
  EXPECT_EQ(nzk_decrypt_init(alg, pub), NZK_E_KEY);
  ASSERT_EQ(nzk_decrypt_init(alg, again), NZK_OK);
  ASSERT_EQ(nzk_decrypt_update(alg, nullptr, &got, 0, ct, 64), NZK_OK);
  uint8_t pt[64];
  ASSERT_EQ(nzk_decrypt_final(alg, pt, &got, sizeof pt), NZK_OK);
  EXPECT_EQ(Bytes(pt, pt + got), msg);
  // More input than the modulus is refused at once.
  EXPECT_EQ(nzk_decrypt_update(alg, nullptr, &got, 0, ct, 64), NZK_OK);
  EXPECT_EQ(nzk_decrypt_update(alg, nullptr, &got, 0, ct, 1), NZK_E_INPUT);
  nzk_alg_destroy(&alg);
  nzk_key_destroy(&again);
  nzk_key_destroy(&pub);
  nzk_key_destroy(&priv);
}

TEST(ToolkitKit, GeneratorsWithTheSameSeedStillDiffer) {
  // The seed is mixed into system entropy, never the generator's only
  // input: two generators seeded alike give different bytes.
  const Bytes seed(256, 0x5c);
  nzkrand *a = nullptr, *b = nullptr;
  ASSERT_EQ(nzk_rand_create(&a, seed.data(), 256), NZK_OK);
  ASSERT_EQ(nzk_rand_create(&b, seed.data(), 256), NZK_OK);
  // At 10000 bytes each, two independent streams being equal by chance is out of the question, so
  // the comparison does not make the test unreliable.
  Bytes x(10000), y(10000);
  ASSERT_EQ(nzk_rand_bytes(a, x.data(), x.size()), NZK_OK);
  ASSERT_EQ(nzk_rand_bytes(b, y.data(), y.size()), NZK_OK);
  EXPECT_NE(x, y);
  // A later seed may be shorter than the first one, and a request for zero bytes succeeds without
  // a buffer.
  ASSERT_EQ(nzk_rand_seed(a, seed.data(), 3), NZK_OK);
  EXPECT_EQ(nzk_rand_bytes(a, nullptr, 0), NZK_OK);
  nzk_rand_destroy(&a);
  nzk_rand_destroy(&b);
  EXPECT_EQ(a, nullptr);
}

TEST(ToolkitKit, ListsKeepEntriesInOrder) {
  // A zeroed list is a valid empty one; there is no create call.
  nzklist list{};
  int objs[6];
  // Each index doubles as the entry's flags, so a mix-up between the stored pointers and their
  // flags would show as well as a wrong order. The entries refer to locals, which clearing the
  // list must not free.
  for (int i = 0; i < 6; ++i)
    ASSERT_EQ(nzk_list_add(&list, &objs[i], static_cast<uint32_t>(i), NZK_LIST_REFERENCE), NZK_OK);
  for (uint32_t i = 0; i < 6; ++i) {
    void *data = nullptr;
    uint32_t flags = 99;
    ASSERT_EQ(nzk_list_get(&list, i, &data, &flags), NZK_OK);
    EXPECT_EQ(data, &objs[i]);
    EXPECT_EQ(flags, i);
  }
  // Six entries have the indexes 0 to 5, so 6 is the first one out of range.
  EXPECT_EQ(nzk_list_get(&list, 6, nullptr, nullptr), NZK_E_ARGUMENT);
  nzk_list_clear(&list);
  EXPECT_EQ(list.count_nzklist, 0u);
}

}  // namespace
