// DES against published known-answer vectors (and, where the crypto library
// still offers it, against its triple DES with three equal keys), the
// hexadecimal text of blocks, and password verifiers of known texts.
#include "core/password/password.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>

#include "nls/boot/nls_context.h"
#include "nls/handles/language_handles.h"

namespace {

struct Pair {
  uint32_t w[2];
};

Pair hex(const char *text) {
  Pair p{};
  lmxehtl(text, p.w);
  return p;
}

std::string text(const uint32_t pair[2]) {
  char out[17] = {};
  lmxelth(pair, out);
  return out;
}

std::string des(const char *key, const char *in, int encrypt) {
  lmxeks ks;
  lmxegks(hex(key).w, &ks, encrypt);
  Pair out{};
  lmxeecb(&ks, hex(in).w, out.w);
  return text(out.w);
}

TEST(Des, PublishedKnownAnswers) {
  const struct {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      // Variable plaintext and variable key tests of the standard's
      // validation suite.
      {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"10316E028C8F3B4A", "0000000000000000", "82DCBAFBDEAB6602"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(des(c.key, c.plain, 1), c.cipher) << c.key;
    EXPECT_EQ(des(c.key, c.cipher, 0), c.plain) << c.key;
  }
}

TEST(Des, ParityBitsAreIgnored) {
  // The low bit of each key byte is parity: flipping all of them changes
  // nothing.
  EXPECT_EQ(des("123456789ABCDEF0", "0123456789ABCDEF", 1),
            des("133557799BBDDFF1", "0123456789ABCDEF", 1));
}

TEST(Des, BlockMayBeTransformedInPlace) {
  lmxeks enc, dec;
  lmxegks(hex("133457799BBCDFF1").w, &enc, 1);
  lmxegks(hex("133457799BBCDFF1").w, &dec, 0);
  Pair b = hex("0123456789ABCDEF");
  lmxeecb(&enc, b.w, b.w);
  EXPECT_EQ(text(b.w), "85E813540F0AB405");
  lmxeecb(&dec, b.w, b.w);
  EXPECT_EQ(text(b.w), "0123456789ABCDEF");
  // Decryption order is encryption order reversed.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(dec.rk_lmxeks[i][0], enc.rk_lmxeks[15 - i][0]);
    EXPECT_EQ(dec.rk_lmxeks[i][1], enc.rk_lmxeks[15 - i][1]);
    EXPECT_EQ(enc.rk_lmxeks[i][1] & 0xFFFFu, 0u);  // 48 bits, left-aligned
  }
}

TEST(Des, ChainedChecksumIsTheLastCbcBlock) {
  // The chained-mode example of the DES modes of operation standard: the
  // checksum is its last ciphertext block.
  const char plain[] = "Now is the time for all ";
  uint32_t words[6];
  for (int i = 0; i < 6; ++i)
    words[i] = static_cast<uint32_t>(static_cast<uint8_t>(plain[4 * i])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(plain[4 * i + 1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(plain[4 * i + 2])) << 8 |
               static_cast<uint8_t>(plain[4 * i + 3]);
  lmxeks ks;
  lmxegks(hex("0123456789ABCDEF").w, &ks, 1);
  Pair out{};
  lmxechk(&ks, words, 6, hex("1234567890ABCDEF").w, out.w);
  EXPECT_EQ(text(out.w), "683788499A7C05F6");
  // An odd word count drops the last word; no words give the initial value.
  Pair first{};
  lmxechk(&ks, words, 3, hex("1234567890ABCDEF").w, first.w);
  EXPECT_EQ(text(first.w), "E5C7CDDE872BF27C");
  lmxechk(&ks, words, 1, hex("1234567890ABCDEF").w, first.w);
  EXPECT_EQ(text(first.w), "1234567890ABCDEF");
}

TEST(Des, AgreesWithTheCryptoLibrary) {
  // Triple DES with three equal keys is single DES. Only a cross-check:
  // without the cipher in the library's default provider there is nothing
  // to compare with.
  EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "DES-EDE3-ECB", nullptr);
  if (cipher == nullptr) GTEST_SKIP() << "no triple DES in the crypto library";
  std::mt19937 rng(46);
  for (int n = 0; n < 200; ++n) {
    uint8_t key[8], in[8], expect[8 + 8];
    for (auto &b : key) b = static_cast<uint8_t>(rng());
    for (auto &b : in) b = static_cast<uint8_t>(rng());
    uint8_t key3[24];
    for (int i = 0; i < 3; ++i) std::memcpy(key3 + 8 * i, key, 8);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex2(c, cipher, key3, nullptr, nullptr), 1);
    EVP_CIPHER_CTX_set_padding(c, 0);
    int len = 0;
    ASSERT_EQ(EVP_EncryptUpdate(c, expect, &len, in, 8), 1);
    EVP_CIPHER_CTX_free(c);
    auto word = [](const uint8_t *b) {
      return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
             static_cast<uint32_t>(b[2]) << 8 | b[3];
    };
    const uint32_t k[2] = {word(key), word(key + 4)};
    const uint32_t i[2] = {word(in), word(in + 4)};
    lmxeks ks;
    lmxegks(k, &ks, 1);
    uint32_t out[2];
    lmxeecb(&ks, i, out);
    EXPECT_EQ(out[0], word(expect)) << n;
    EXPECT_EQ(out[1], word(expect + 4)) << n;
  }
  EVP_CIPHER_free(cipher);
}

TEST(HexText, ReadsAndWritesSixteenDigits) {
  EXPECT_EQ(text(hex("0123456789abcdef").w), "0123456789ABCDEF");
  EXPECT_EQ(text(hex("FEDCBA9876543210").w), "FEDCBA9876543210");
  Pair p = hex("89ABCDEF01234567");
  EXPECT_EQ(p.w[0], 0x89ABCDEFu);
  EXPECT_EQ(p.w[1], 0x01234567u);
  // Exactly sixteen digits, no terminator.
  char out[17];
  std::memset(out, '#', sizeof out);
  lmxelth(p.w, out);
  EXPECT_EQ(std::string(out, 16), "89ABCDEF01234567");
  EXPECT_EQ(out[16], '#');
}

TEST(HexText, NonDigitsRepeatTheDigitBefore) {
  const struct {
    const char *text;
    uint32_t word;
    size_t consumed;
  } cases[] = {
      {"A-B-C-D-", 0xAABBCCDDu, 8},
      {"-1234567", 0x01234567u, 8},
      {"12345678tail", 0x12345678u, 8},
      // A short text is not read past its end.
      {"12", 0x12222222u, 2},
      {"", 0u, 0},
  };
  for (const auto &c : cases) {
    uint32_t w = 0;
    const char *end = lmxehl(c.text, &w);
    EXPECT_EQ(w, c.word) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
  }
  const Pair p = hex("12");
  EXPECT_EQ(p.w[0], 0x12222222u);
  EXPECT_EQ(p.w[1], 0u);
}

// The verifier of user and password with a null handle.
std::string verifier(const char *user, const char *password, int mode,
                     const lxhnd *h = nullptr) {
  char out[17] = {};
  const size_t n = lmxepw(out, 16, reinterpret_cast<const uint8_t *>(password),
                          std::strlen(password),
                          reinterpret_cast<const uint8_t *>(user),
                          std::strlen(user), h, mode);
  return n == 16 ? std::string(out) : "refused";
}

TEST(PasswordVerifier, KnownVerifiers) {
  // Expected values computed with an independent DES over the normalised
  // bytes: mode 1 writes each code high byte first, mode 0 low byte first.
  const struct {
    const char *user, *password;
    int mode;
    const char *expected;
  } cases[] = {
      {"scott", "tiger", 1, "F894844C34402B67"},
      {"SCOTT", "TIGER", 1, "F894844C34402B67"},  // case does not matter
      {"scott", "tiger", 0, "BA8A3BB6B8935394"},
      // An empty password: the user name alone, padded to 16 bytes.
      {"SYSTEM", "", 1, "3A159CAA7FAD4533"},
      {"SYSTEM", "", 0, "1DEFC709CC3EFEB2"},
      // Eight bytes together: no padding block.
      {"AB", "CD", 1, "2DCE22091B06F766"},
      {"AB", "CD", 0, "24FB6E9B7946D2FF"},
      // Nothing at all: both passes give their zero initial value.
      {"", "", 1, "0000000000000000"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(verifier(c.user, c.password, c.mode), c.expected)
        << c.user << "/" << c.password << " mode " << c.mode;
  EXPECT_EQ(verifier("scott", "tiger", 2), "BA8A3BB6B8935394");
  char out[17] = {};
  EXPECT_EQ(lmxepwe(out, sizeof out, reinterpret_cast<const uint8_t *>("tiger"),
                    5, reinterpret_cast<const uint8_t *>("scott"), 5, nullptr),
            16u);
  EXPECT_STREQ(out, "F894844C34402B67");
}

TEST(PasswordVerifier, OutputAreaMustHoldSixteenDigits) {
  char out[20];
  std::memset(out, '#', sizeof out);
  const auto *pw = reinterpret_cast<const uint8_t *>("tiger");
  const auto *user = reinterpret_cast<const uint8_t *>("scott");
  EXPECT_EQ(lmxepw(out, 15, pw, 5, user, 5, nullptr, 1), 0u);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(lmxepw(out, 16, pw, 5, user, 5, nullptr, 1), 16u);
  EXPECT_EQ(std::string(out, 16), "F894844C34402B67");
  EXPECT_EQ(out[16], '#');  // no terminator
}

TEST(PasswordVerifier, TextsBeyondTheWorkAreaAreRefused) {
  const std::string u30(30, 'u'), p30(30, 'p'), p31(31, 'p'), u61(61, 'u');
  // Sixty characters fill the 120-byte area exactly.
  EXPECT_EQ(verifier(u30.c_str(), p30.c_str(), 1), "A836FA3E874111FA");
  EXPECT_EQ(verifier(u30.c_str(), p31.c_str(), 1), "refused");
  EXPECT_EQ(verifier(u61.c_str(), "", 1), "refused");
  EXPECT_EQ(verifier(u61.c_str(), "", 0), "refused");
  const std::string huge(100000, 'x');
  EXPECT_EQ(verifier("scott", huge.c_str(), 1), "refused");
  EXPECT_EQ(verifier(huge.c_str(), "tiger", 0), "refused");
}

TEST(PasswordVerifier, HandleCharacterSetIsNormalisedAway) {
  uint32_t status = 0;
  void **table = lxlinit(nullptr, 0, &status);
  ASSERT_NE(table, nullptr);
  lxglo ctx;
  lxinitc(&ctx, table, nullptr, 0);
  lxhnd utf8{};
  ASSERT_NE(lxhlntoid(".UTF8", 5, &utf8, &ctx), nullptr);
  // The same ASCII texts in UTF-8 give the same verifiers in both modes.
  EXPECT_EQ(verifier("scott", "tiger", 1, &utf8), "F894844C34402B67");
  EXPECT_EQ(verifier("scott", "tiger", 0, &utf8), "BA8A3BB6B8935394");
  // Multi-byte characters count once each against the work area.
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "\xC3\xA9";  // e acute, 2 bytes
  EXPECT_NE(verifier(wide.c_str(), "", 0, &utf8), "refused");
  EXPECT_EQ(verifier((wide + "\xC3\xA9").c_str(), "", 0, &utf8), "refused");
  lxdunld(ctx.lxglocbk, table);
}

}  // namespace
