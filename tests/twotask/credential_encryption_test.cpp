// Logon credentials: DES-CBC against the crypto library, the hexadecimal and
// word routines, user names, the session key and the encrypted password
// text, checked against values computed independently.
#include "twotask/logon/credential_encryption.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "nls/handles/language_handles.h"
#include "ttcpeer/ttcpeer.h"

namespace {

// DES-CBC with a zero vector by the crypto library: triple DES with three
// equal keys is single DES, and it stays in the default provider.
std::vector<uint8_t> libcrypto_cbc(const std::vector<uint8_t> &in, const uint8_t key[8],
                                   bool encrypt) {
  uint8_t k3[24];
  for (int i = 0; i < 3; ++i) memcpy(k3 + 8 * i, key, 8);
  const uint8_t iv[8] = {};
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(in.size() + 8);
  int n = 0, m = 0;
  EXPECT_EQ(1, EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, k3, iv, encrypt ? 1 : 0));
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())));
  EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + n, &m));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

std::string hex(const uint8_t *p, size_t n) {
  std::string s(2 * n, '?');
  kzsru2x(p, static_cast<int32_t>(n), s.data(), static_cast<int32_t>(s.size()));
  return s;
}

TEST(CredentialCiphers, CbcMatchesTheCryptoLibrary) {
  std::mt19937 rng(72);
  for (int round = 0; round < 40; ++round) {
    uint8_t key[8];
    for (auto &b : key) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> plain(8 * static_cast<size_t>(round % 11));
    for (auto &b : plain) b = static_cast<uint8_t>(rng());
    const int32_t len = static_cast<int32_t>(plain.size());
    std::vector<uint8_t> ours(plain.size()), back(plain.size());
    ASSERT_EQ(len, kzsrenp(ours.data(), plain.data(), len, key));
    EXPECT_EQ(libcrypto_cbc(plain, key, true), ours) << "round " << round;
    ASSERT_EQ(len, kzsrdep(back.data(), ours.data(), len, key));
    EXPECT_EQ(plain, back);
    // Decryption of a text the library encrypted, in place.
    std::vector<uint8_t> theirs = libcrypto_cbc(plain, key, true);
    kzsrdep(theirs.data(), theirs.data(), len, key);
    EXPECT_EQ(plain, theirs);
  }
}

TEST(CredentialCiphers, CbcRefusesPartBlocksAndWritesNothing) {
  const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t in[16] = {}, out[16];
  for (int32_t len : {1, 7, 9, 15, -8}) {
    memset(out, 0xAA, sizeof out);
    EXPECT_EQ(0, kzsrenp(out, in, len, key)) << len;
    EXPECT_EQ(0, kzsrdep(out, in, len, key)) << len;
    EXPECT_EQ(0xAA, out[0]);
  }
}

TEST(CredentialCiphers, BlocksAreStandardDesOnBytes) {
  // A published known answer: the bytes in order give the standard's blocks.
  const uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  const uint8_t plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  uint8_t c[8], p[8];
  kzsrenc(plain, c, key);
  EXPECT_EQ("85E813540F0AB405", hex(c, 8));
  kzsrdec(c, p, key);
  EXPECT_EQ(0, memcmp(p, plain, 8));
}

TEST(CredentialCiphers, ChainingOverWordPairs) {
  lmxeks ks;
  const uint32_t key[2] = {0x01234567, 0x89ABCDEF};
  lmxegks(key, &ks, 1);
  // Three words: only the whole pair is chained, the odd word is left.
  const uint32_t in[3] = {0x74696765, 0x72000000, 0x55555555};
  const uint32_t zero[2] = {0, 0};
  uint32_t out[3] = {0, 0, 0xDEADBEEF};
  kzsrend(&ks, in, 3, zero, out);
  EXPECT_EQ(0x63A8DDA7u, out[0]);  // DES of "tiger" and three zero bytes
  EXPECT_EQ(0x05FAFED8u, out[1]);
  EXPECT_EQ(0xDEADBEEFu, out[2]);
  lmxeks dk;
  lmxegks(key, &dk, 0);
  uint32_t back[2] = {7, 7};
  kzsrded(&dk, out, 0, zero, back);  // a count of 0 does nothing
  EXPECT_EQ(7u, back[0]);
  kzsrded(&dk, out, 2, zero, back);
  EXPECT_EQ(in[0], back[0]);
  EXPECT_EQ(in[1], back[1]);
}

TEST(CredentialHex, BytesToDigitsAndBack) {
  const uint8_t bytes[3] = {0x0A, 0xF1, 0x00};
  char out[8];
  memset(out, '#', sizeof out);
  EXPECT_EQ(6, kzsru2x(bytes, 3, out, 6));
  EXPECT_EQ("0AF100", std::string(out, 6));
  EXPECT_EQ('#', out[6]);
  // Short room: nothing written.
  memset(out, '#', sizeof out);
  EXPECT_EQ(0, kzsru2x(bytes, 3, out, 5));
  EXPECT_EQ(std::string(8, '#'), std::string(out, 8));

  const struct {
    const char *text;
    int32_t count, room, result;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0AF1", 4, 2, 2, {0x0A, 0xF1}},
      {"ABC", 3, 2, 2, {0x0A, 0xBC}},  // odd: the first digit alone
      {"7", 1, 1, 1, {0x07}},
      {"0af1", 4, 2, 0, {}},           // lower case is refused
      {"0AG1", 4, 2, 0, {}},
      {"0A F", 4, 2, 0, {}},
      {"0AF1", 4, 1, 0, {}},           // room short
      {"", 0, 0, 0, {}},
  };
  for (const auto &c : cases) {
    uint8_t got[4] = {};
    EXPECT_EQ(c.result, kzsrx2u(c.text, c.count, got, c.room)) << c.text;
    if (c.result > 0) {
      EXPECT_EQ(c.bytes, std::vector<uint8_t>(got, got + c.result)) << c.text;
    }
  }
  EXPECT_EQ('0', kzsrw2x(0));
  EXPECT_EQ('F', kzsrw2x(15));
  EXPECT_EQ('G', kzsrw2x(16));
  EXPECT_EQ('G', kzsrw2x(0xFFFFFFFFu));
  EXPECT_EQ(10u, kzsrx2w('A'));
  EXPECT_EQ(9u, kzsrx2w('9'));
  EXPECT_EQ(16u, kzsrx2w('a'));
  EXPECT_EQ(16u, kzsrx2w('G'));
  EXPECT_EQ(16u, kzsrx2w('\0'));
}

TEST(CredentialHex, WordsAreBuiltMostSignificantByteFirst) {
  const uint8_t bytes[7] = {0x01, 0x02, 0x03, 0x04, 0xF5, 0xF6, 0xF7};
  uint32_t words[2] = {0, 0xDEADBEEF};
  kzsr1t4(bytes, words, 7);  // the trailing three bytes are dropped
  EXPECT_EQ(0x01020304u, words[0]);
  EXPECT_EQ(0xDEADBEEFu, words[1]);
  uint8_t back[9];
  memset(back, 0xEE, sizeof back);
  const uint32_t w[2] = {0x0A0B0C0D, 0x80000001};
  kzsr4t1(w, back, 2);
  EXPECT_EQ((std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D, 0x80, 0x00, 0x00, 0x01, 0xEE}),
            std::vector<uint8_t>(back, back + 9));
}

// ---------------------------------------------------------------------------

std::string con(const std::string &name, int keepcase, int32_t *err) {
  char out[KZSR_USER_MAX + 8];
  memset(out, '#', sizeof out);
  int32_t n = -1;
  *err = kzsrcon(name.data(), static_cast<int32_t>(name.size()), out, &n, nullptr, nullptr,
                 keepcase);
  EXPECT_EQ('#', out[KZSR_USER_MAX]) << name;  // never beyond the 30-byte area
  return *err == 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
}

TEST(CredentialUserName, NormalisationRules) {
  const std::string u30(30, 'u'), u31(31, 'u');
  const struct {
    std::string name;
    int keepcase;
    int32_t err;
    std::string out;
  } cases[] = {
      {"scott", 0, 0, "SCOTT"},
      {"  scott  ", 0, 0, "SCOTT"},
      {"\"Scott\"", 0, 0, "Scott"},        // quoted: its case is kept
      {"  \"Scott\" ", 0, 0, "Scott"},
      {"\"Scott\"", 1, 0, "SCOTT"},        // unless the flag asks otherwise
      {"\"Scott", 0, 1017, ""},            // unclosed
      {"\"", 0, 1017, ""},                 // a lone quote is no pair
      {"", 0, 1017, ""},
      {"   ", 0, 0, ""},
      {u30, 0, 0, std::string(30, 'U')},
      {u31, 0, 1017, ""},
      {"  " + u30 + "  ", 0, 0, std::string(30, 'U')},  // 30 after trimming
      {"\"" + u30 + "\"", 0, 0, u30},
  };
  for (const auto &c : cases) {
    int32_t err = -1;
    const std::string out = con(c.name, c.keepcase, &err);
    EXPECT_EQ(c.err, err) << "[" << c.name << "]";
    EXPECT_EQ(c.out, out) << "[" << c.name << "]";
  }
  char out[KZSR_USER_MAX];
  int32_t n = 0;
  EXPECT_EQ(1017, kzsrcon(nullptr, 5, out, &n, nullptr, nullptr, 0));
}

TEST(CredentialUserName, UpperCasedUnderTheHandlesCharacterSet) {
  uint32_t status = 0;
  void **table = lxlinit(nullptr, 0, &status);
  ASSERT_NE(nullptr, table);
  lxglo glo;
  lxinitc(&glo, table, nullptr, 0);
  lxhnd latin1{}, utf8{};
  ASSERT_NE(nullptr, lxhlntoid(".WE8ISO8859P1", 13, &latin1, &glo));
  ASSERT_NE(nullptr, lxhlntoid(".UTF8", 5, &utf8, &glo));
  ASSERT_NE(0u, latin1.lxhndflg & LXHND_SINGLE);
  ASSERT_EQ(0u, utf8.lxhndflg & LXHND_SINGLE);
  const struct {
    const lxhnd *h;
    lxglo *glo;
    std::string name, out;
  } cases[] = {
      {&latin1, &glo, "sc\xF6tt", "SC\xD6TT"},           // byte by byte
      {&utf8, &glo, "sc\xC3\xB6tt", "SC\xC3\x96TT"},    // the multi-byte routine
      {&utf8, nullptr, "sc\xC3\xB6tt", "SC\xC3\x96TT"}, // a context made for the call
      {&utf8, &glo, "\"sc\xC3\xB6tt\"", "sc\xC3\xB6tt"},
  };
  for (const auto &c : cases) {
    char out[KZSR_USER_MAX];
    int32_t n = 0;
    ASSERT_EQ(0, kzsrcon(c.name.data(), static_cast<int32_t>(c.name.size()), out, &n, c.h, c.glo,
                         0));
    EXPECT_EQ(c.out, std::string(out, static_cast<size_t>(n)));
  }
  // Thirty characters of two bytes are more than 30 bytes: refused.
  std::string wide;
  for (int i = 0; i < 16; ++i) wide += "\xC3\xB6";
  char out[KZSR_USER_MAX];
  int32_t n = 0;
  EXPECT_EQ(1017, kzsrcon(wide.data(), static_cast<int32_t>(wide.size()), out, &n, &utf8, &glo, 0));
  lxdunld(glo.lxglocbk, table);
}

// ---------------------------------------------------------------------------

// A connection with a host extension over the installation's language data.
struct Host {
  hstdef hst{};
  explicit Host(int16_t charset = 870) { ttcpeer_extension(&hst, charset); }
  ~Host() { ttcpeer_extension_free(&hst); }
  uint32_t *key() { return hst.hsteun.hstext->hx1osi.hxoskey; }
  void set_key(uint32_t a, uint32_t b) {
    key()[0] = a;
    key()[1] = b;
  }
};

// The encrypted text of a password, or "error N".
std::string encrypt(Host &h, const std::string &pw, int32_t textsize = KZSR_TEXT_SIZE) {
  std::vector<char> text(static_cast<size_t>(textsize) + 4, '#');
  int32_t len = static_cast<int32_t>(pw.size());
  const int32_t e = kzsrepw(&h.hst, pw.data(), &len, text.data(), textsize);
  if (e != 0) {
    EXPECT_EQ('#', text[0]) << "nothing written on error";
    return "error " + std::to_string(e);
  }
  EXPECT_EQ('#', text[static_cast<size_t>(textsize)]);
  return std::string(text.data(), static_cast<size_t>(len));
}

// Values computed by hand: the verifier of SCOTT/tiger is F894844C34402B67;
// the server's key text is the DES encryption of the session key
// 0123456789ABCDEF under it; the passwords are DES-CBC under that session
// key (computed with the openssl command's triple DES of equal keys).
constexpr char kServerKeyText[] = "72D70681BCE2638F";

TEST(CredentialSessionKey, DerivedFromTheServersKeyText) {
  char verifier[17] = {};
  ASSERT_EQ(16u, lmxepw(verifier, 16, reinterpret_cast<const uint8_t *>("tiger"), 5,
                        reinterpret_cast<const uint8_t *>("SCOTT"), 5, nullptr, 1));
  EXPECT_STREQ("F894844C34402B67", verifier);
  Host h;
  ASSERT_EQ(0, kzsrgsk(&h.hst, "scott", 5, "tiger", 5, kServerKeyText, nullptr));
  EXPECT_EQ(0x01234567u, h.key()[0]);
  EXPECT_EQ(0x89ABCDEFu, h.key()[1]);
  // The same with blanks and quotes around the password and the user.
  h.set_key(0, 0);
  ASSERT_EQ(0, kzsrgsk(&h.hst, " SCOTT ", 7, " \"tiger\" ", 9, kServerKeyText, nullptr));
  EXPECT_EQ(0x01234567u, h.key()[0]);
  EXPECT_EQ(0x89ABCDEFu, h.key()[1]);
  // The password's case is kept: another verifier, another key.
  h.set_key(0, 0);
  ASSERT_EQ(0, kzsrgsk(&h.hst, "scott", 5, "TIGERX", 6, kServerKeyText, nullptr));
  EXPECT_NE(0x01234567u, h.key()[0]);
}

TEST(CredentialSessionKey, RefusalsLeaveTheKeyAlone) {
  Host h;
  h.set_key(5, 6);
  const std::string u31(31, 'u'), p56(56, 'p');
  const struct {
    const char *user;
    int32_t userl;
    const char *pw;
    int32_t pwl;
    int32_t err;
  } cases[] = {
      {u31.c_str(), 31, "tiger", 5, 1017},
      {"", 0, "tiger", 5, 1017},
      {"\"scott", 6, "tiger", 5, 1017},
      {"scott", 5, "\"tiger", 6, 1017},
      {"scott", 5, "tiger\"", 6, 0},  // a closing quote alone is text
      // 61 characters exceed the verifier's work area: no key is derived.
      {"scott", 5, p56.c_str(), 56, 1017},
  };
  for (const auto &c : cases) {
    h.set_key(5, 6);
    EXPECT_EQ(c.err, kzsrgsk(&h.hst, c.user, c.userl, c.pw, c.pwl, kServerKeyText, nullptr))
        << c.user << "/" << c.pw;
    if (c.err != 0) {
      EXPECT_EQ(5u, h.key()[0]);
      EXPECT_EQ(6u, h.key()[1]);
    }
  }
  hstdef bare{};
  EXPECT_EQ(1041, kzsrgsk(&bare, "scott", 5, "tiger", 5, kServerKeyText, nullptr));
}

TEST(CredentialPassword, EncryptedTextComputedByHand) {
  Host h;
  h.set_key(0x01234567, 0x89ABCDEF);
  EXPECT_EQ("63A8DDA705FAFED83", encrypt(h, "tiger"));
  EXPECT_EQ("FEA236B4B9C13238EF3435A4175023CC6", encrypt(h, "tigertiger"));
  // A multiple of 8 gets no padding and ends in 0.
  EXPECT_EQ("FEA236B4B9C132380", encrypt(h, "tigertig"));
  // Blanks and a pair of quotes around it change nothing.
  EXPECT_EQ("63A8DDA705FAFED83", encrypt(h, "  tiger "));
  EXPECT_EQ("63A8DDA705FAFED83", encrypt(h, "\"tiger\""));
  EXPECT_EQ("63A8DDA705FAFED83", encrypt(h, " \"tiger\"  "));
  // Empty, or blanks only: the pad digit alone.
  EXPECT_EQ("0", encrypt(h, ""));
  EXPECT_EQ("0", encrypt(h, "    "));
  EXPECT_EQ("error 1017", encrypt(h, "\"tiger"));
}

TEST(CredentialPassword, LengthsAndPadding) {
  Host h;
  h.set_key(0x0BADF00D, 0x12345678);
  for (int n = 0; n <= KZSR_PASSWORD_MAX; ++n) {
    const std::string pw(static_cast<size_t>(n), 'p');
    const std::string t = encrypt(h, pw);
    const size_t blocks = (static_cast<size_t>(n) + 7) / 8;
    ASSERT_EQ(16 * blocks + 1, t.size()) << n;
    EXPECT_EQ(static_cast<char>('0' + (8 - n % 8) % 8), t.back()) << n;
    EXPECT_EQ(1u, t.size() % 2);
  }
  EXPECT_EQ('7', encrypt(h, "x").back());
  // The 73rd byte: its padded form fits neither area; refused before
  // anything is written.
  EXPECT_EQ("error 1017", encrypt(h, std::string(73, 'p')));
  EXPECT_EQ("error 1017", encrypt(h, std::string(500, 'p'), 600));
  // Text areas: smaller than the password, or than its encrypted text.
  EXPECT_EQ("error 1017", encrypt(h, "tigertiger", 9));
  EXPECT_EQ("error 1017", encrypt(h, "tigertiger", 32));
  EXPECT_EQ(33u, encrypt(h, "tigertiger", 33).size());
}

TEST(CredentialPassword, NoSessionKeyGives12642) {
  Host h;
  EXPECT_EQ("error 12642", encrypt(h, "tiger"));
  h.set_key(0, 1);  // any non-zero word is a key
  EXPECT_EQ(17u, encrypt(h, "tiger").size());
  hstdef bare{};
  char text[KZSR_TEXT_SIZE];
  int32_t len = 5;
  EXPECT_EQ(12642, kzsrepw(&bare, "tiger", &len, text, sizeof text));
  EXPECT_EQ(5, len);
}

TEST(CredentialPassword, ConvertedIntoTheServersCharacterSet) {
  // The client speaks UTF8 (870), the server WE8ISO8859P1 (31): the
  // password travels as its Latin-1 bytes E9 74 E9.
  Host h(870);
  ttclx *lx = hst_lx(&h.hst);
  lx->ttcrocst = 31;
  lx->ttcricst = 31;
  h.set_key(0x01234567, 0x89ABCDEF);
  EXPECT_EQ("E691AD6CD1BBCF2F5", encrypt(h, "\xC3\xA9t\xC3\xA9"));
  // The limit applies to the converted form: 80 UTF8 bytes are 40 here.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(81u, encrypt(h, wide).size());
  for (int i = 0; i < 33; ++i) wide += "\xC3\xA9";
  EXPECT_EQ("error 1017", encrypt(h, wide, 400));
}

// ---------------------------------------------------------------------------

TEST(CredentialRecords, PhaseOneRecord) {
  lon2df tmpl{};
  char trm[] = "pts/3";
  tmpl.lontrm = trm;
  tmpl.lontrml = 5;
  tmpl.lonpsw = trm;
  tmpl.lonpswl = 5;
  tmpl.lonacl = 2048;
  char key[17];
  uint16_t keylen = 0;
  lon2df out;
  memset(&out, 0x5A, sizeof out);
  kzsrlcra(&tmpl, "  scott ", 8, 0x4, key, 16, &keylen, &out);
  EXPECT_EQ("scott", std::string(out.lonusr, static_cast<size_t>(out.lonusrl)));
  EXPECT_EQ(nullptr, out.lonpsw);
  EXPECT_EQ(0, out.lonpswl);
  EXPECT_EQ(0x4u, out.lonflg);
  EXPECT_EQ(key, out.lonsrv);
  EXPECT_EQ(17, out.lonsrvl);
  EXPECT_EQ(&keylen, out.lonsrvr);
  EXPECT_EQ(trm, out.lontrm);  // the rest comes from the template
  EXPECT_EQ(5, out.lontrml);
  EXPECT_EQ(2048, out.lonacl);
}

TEST(CredentialRecords, PhaseTwoRecord) {
  Host h;
  lon2df tmpl{};
  tmpl.lonflg = 0x4;
  char text[KZSR_TEXT_SIZE];
  lon2df out{};
  ASSERT_EQ(0, kzsrlcrb(&h.hst, &tmpl, " scott", 6, "tiger", 5, kServerKeyText, nullptr, &out,
                        text, sizeof text));
  EXPECT_EQ(" scott", std::string(out.lonusr, 6));  // the user as given
  EXPECT_EQ(6, out.lonusrl);
  EXPECT_EQ(text, out.lonpsw);
  EXPECT_EQ("63A8DDA705FAFED83", std::string(out.lonpsw, static_cast<size_t>(out.lonpswl)));
  EXPECT_EQ(0x4u, out.lonflg);
  lon2df untouched;
  memset(&untouched, 0x5A, sizeof untouched);
  lon2df out2 = untouched;
  EXPECT_EQ(1017, kzsrlcrb(&h.hst, &tmpl, "scott", 5, "\"tiger", 6, kServerKeyText, nullptr,
                           &out2, text, sizeof text));
  EXPECT_EQ(0, memcmp(&out2, &untouched, sizeof out2));
}

}  // namespace
