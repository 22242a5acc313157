// Requests checked from outside with the openssl command: every PKCS #10
// request made here verifies and parses; signed public keys and challenges
// made by `openssl spkac` decompose and verify, and one whose signature was
// altered is refused.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "network/toolkit/cert_builder.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using nztest::Bytes;
using nztest::Context;

using nztest::sh;

// What a shell command prints.
std::string out(const std::string &cmd) {
  // A command that can't be started gives an empty string. The exit status is not kept, so callers
  // judge a command by its text alone.
  std::string text;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return text;
  char buf[512];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  pclose(p);
  return text;
}

// The standard base64 alphabet, decoded.
Bytes unbase64(const std::string &text) {
  Bytes b;
  // acc shifts in six bits per character and bits counts those not yet written out. For "TWFu", T
  // and W are 19 and 22, so acc is 1238 with 12 bits; 1238 >> 4 is 77, the byte 'M', and 4 bits
  // wait for the next character. Older bits run off the top of acc, which is harmless because the
  // cast keeps only the low eight.
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // strchr also matches the terminator of the alphabet, so a zero character would come out as
    // index 64 without this test.
    const char *p = ch != '\0' ? strchr(alphabet, ch) : nullptr;
    // Padding and line ends are skipped, which lets callers pass a command's output with its
    // newline still on.
    if (p == nullptr) continue;
    acc = (acc << 6) | static_cast<uint32_t>(p - alphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      b.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return b;
}

// The first element inside a DER SEQUENCE (tag and length read by hand).
Bytes first_element(const Bytes &der) {
  // Returns the size of the tag and length bytes at the given offset and puts the content's length
  // in *len. With the high bit set, the low seven bits count the length bytes that follow: 30 82
  // 01 0A has k = 2, a length of 266 and a header of 4. Nothing is checked against the end of der,
  // so it must hold a complete element.
  auto header = [&](size_t at, size_t *len) {
    size_t n = der[at + 1];
    size_t h = 2;
    if (n & 0x80) {
      const size_t k = n & 0x7f;
      n = 0;
      for (size_t i = 0; i < k; ++i) n = (n << 8) | der[at + 2 + i];
      h += k;
    }
    *len = n;
    return h;
  };
  size_t outer = 0;
  // The outer header's size is also the offset of the first element inside.
  const size_t at = header(0, &outer);
  size_t inner = 0;
  const size_t h = header(at, &inner);
  // The element's own header is kept, because a signature over a DER element covers its tag and
  // length too.
  return Bytes(der.begin() + at, der.begin() + at + h + inner);
}

class ToolkitRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sh("openssl version >/dev/null 2>&1"), 0) << "the openssl command is needed";
    ASSERT_EQ(c.status, NZERROR_OK);
  }
  // Writes the bytes into the test's temporary directory and returns the path, ready to be put
  // into a shell command.
  std::string put(const std::string &name, const Bytes &b) {
    const std::string path = dir / name;
    testsupport::spit(path, std::string(b.begin(), b.end()));
    return path;
  }
  Context c;
  testsupport::temp_dir dir;
};

TEST_F(ToolkitRequests, EveryRequestMadeHereVerifiesAndParsesWithOpenssl) {
  const std::string names[] = {"CN=Joe, O=Example", "C=US,ST=Ohio,L=Here,O=Example,OU=Ops,CN=db",
                               "CN=srv,TUMBIX_NAME=prod"};
  // openssl prints the parts in the order given. In the third name the plus sign shows that both
  // attributes share one relative name, and the second appears as a dotted number because openssl
  // has no name for its type.
  const std::string expect[] = {"CN = Joe, O = Example", "C = US, ST = Ohio, L = Here, O = Example, OU = Ops, CN = db",
                                "CN = srv + 2.4.85.77.66.73.88.95.78.65.77.69 = prod"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    nzuserinfo *subject = nullptr;
    ASSERT_EQ(nzduui1_create_ui(c.ctx, &subject), NZERROR_OK);
    ASSERT_EQ(nzduui7_parse_x509_name(c.ctx, subject, names[i].data(),
                                      static_cast<uint32_t>(names[i].size())),
              NZERROR_OK);
    nzduckio io{};
    ASSERT_EQ(nzducki_initio(c.ctx, &io), NZERROR_OK);
    ASSERT_EQ(nzdcccr_create_cert_req(c.ctx, &io, subject), NZERROR_OK);
    uint8_t *req = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(nzduckr_read_certreq(c.ctx, &io, &req, &len), NZERROR_OK);
    const std::string path = put("req" + std::to_string(i) + ".der", Bytes(req, req + len));
    // With -verify, openssl checks the request's signature with the public key inside the request.
    EXPECT_EQ(sh("openssl req -inform DER -in " + path + " -verify -noout 2>/dev/null"), 0);
    const std::string text = out("openssl req -inform DER -in " + path + " -text -noout 2>&1");
    // The newline ties the match to the end of the line, so a subject with further parts after the
    // expected ones fails.
    EXPECT_NE(text.find("Subject: " + expect[i] + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Signature Algorithm: md5WithRSAEncryption"), std::string::npos) << text;
    EXPECT_NE(text.find("Public-Key: (512 bit)"), std::string::npos) << text;
    // The request's key pair went into the in-memory database: its public
    // key is the request's.
    nzduckdb *db = nzddrtd_dbctx(c.ctx)->db_nzduckops;
    // The database belongs to the context and keeps its keys between rounds, so round i finds its
    // own key at index i. This has to stop the test on failure, since that index is read next.
    ASSERT_EQ(db->nkeys_nzduckdb, i + 1);
    const nzduckkey &k = db->keys_nzduckdb[i];
    const std::string spki = put("pub" + std::to_string(i) + ".der",
                                 Bytes(k.pub_nzduckkey, k.pub_nzduckkey + k.publen_nzduckkey));
    EXPECT_EQ(out("openssl req -inform DER -in " + path + " -pubkey -noout | openssl pkey -pubin -outform DER | od -An -tx1"),
              out("od -An -tx1 " + spki));
    nzumfree(c.ctx, reinterpret_cast<void **>(&req));
    nzduckj_deinitio(c.ctx, &io);
    nzduui2_destroy_ui(c.ctx, &subject);
  }
}

TEST_F(ToolkitRequests, ARequestForASubjectThatMakesNoNameIsRefused) {
  nzuserinfo *subject = nullptr;
  ASSERT_EQ(nzduui1_create_ui(c.ctx, &subject), NZERROR_OK);
  ASSERT_EQ(nzduui7_parse_x509_name(c.ctx, subject, "CN=x", 4), NZERROR_OK);
  // The type is changed after parsing, so the parser has already accepted the name and the refusal
  // comes from making the request.
  subject->parts_nzuserinfo[0].type_nzduuipart = 12;
  nzduckio io{};
  ASSERT_EQ(nzducki_initio(c.ctx, &io), NZERROR_OK);
  EXPECT_EQ(nzdcccr_create_cert_req(c.ctx, &io, subject), NZERROR_GENERIC);
  // A refused request leaves nothing behind in the handle.
  EXPECT_EQ(io.handle_nzduckio->len_nzduckhdl, 0u);
  EXPECT_EQ(nzdcccr_create_cert_req(c.ctx, nullptr, subject), NZERROR_GENERIC);
  nzduckj_deinitio(c.ctx, &io);
  nzduui2_destroy_ui(c.ctx, &subject);
}

// Adds an RSA key and a decoded signed challenge made by openssl to the fixture, plus an empty
// certificate and the output areas that decompose() fills.
class ToolkitSignedChallenges : public ToolkitRequests {
 protected:
  void SetUp() override {
    ToolkitRequests::SetUp();
    key = dir / "key.pem";
    ASSERT_EQ(sh("openssl genrsa -out " + key + " 1024 2>/dev/null"), 0);
    const std::string spkac = out("openssl spkac -key " + key + " -challenge hello-there");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // that substr(6) then removes.
    ASSERT_EQ(spkac.rfind("SPKAC=", 0), 0u) << spkac;
    request = unbase64(spkac.substr(6));
    // This also covers the test that cuts the request to its first 50 bytes.
    ASSERT_GT(request.size(), 100u);
    ASSERT_EQ(nzk_cert_create(&cert), NZK_OK);
  }
  // Runs even when SetUp stopped early; cert is then still null if the failure came before its
  // creation.
  void TearDown() override { nzk_cert_destroy(&cert); }
  int32_t decompose(const Bytes &req, const char *subject = "CN=Client, O=Example") {
    nzstring name{const_cast<char *>(subject), static_cast<uint32_t>(strlen(subject))};
    nzdcnsreq r{static_cast<uint32_t>(req.size()), req.data(), &name};
    // The length goes in as the room available and comes back as the challenge's length, so it is
    // set again before each call.
    challengelen = sizeof challenge;
    return DecomposeNSCR(c.ctx, cert, challenge, &challengelen, &r, id, &idlen);
  }
  std::string key;
  Bytes request;
  nzkcert *cert = nullptr;
  char challenge[64];
  uint32_t challengelen = 0;
  uint8_t id[NZDC_ID_MAX];
  uint32_t idlen = 0;
};

TEST_F(ToolkitSignedChallenges, AChallengeFromOpensslDecomposesAndVerifies) {
  // Taken before the call, so the start of validity can't be earlier; the check below allows five
  // seconds for the work.
  const uint32_t before = static_cast<uint32_t>(time(nullptr));
  ASSERT_EQ(decompose(request), 0);
  EXPECT_EQ(std::string(challenge, challengelen), "hello-there");
  // The identifier is the MD5 of the signed part (openssl spkac signs with
  // MD5 unless told otherwise).
  ASSERT_EQ(idlen, 16u);
  const Bytes signedpart = first_element(request);
  uint8_t md5[16];
  ASSERT_EQ(nzk_md5(signedpart.data(), signedpart.size(), md5), NZK_OK);
  EXPECT_EQ(Bytes(id, id + 16), Bytes(md5, md5 + 16));
  // The certificate to issue: the parsed name both ways, the request's key,
  // valid for 63071999 seconds from now.
  nzkcertfields f;
  ASSERT_EQ(nzk_cert_fields(cert, &f), NZK_OK);
  EXPECT_EQ(f.version_nzkcertfields, 0u);
  EXPECT_EQ(f.sigalg_nzkcertfields, static_cast<uint32_t>(NZK_SIG_MD5_RSA));
  EXPECT_GE(f.notbefore_nzkcertfields, before);
  EXPECT_LE(f.notbefore_nzkcertfields, before + 5);
  EXPECT_EQ(f.notafter_nzkcertfields - f.notbefore_nzkcertfields, 63071999u);
  const std::string pub = put("pub.der", Bytes(f.spki_nzkcertfields, f.spki_nzkcertfields + f.spkilen_nzkcertfields));
  EXPECT_EQ(out("openssl pkey -in " + key + " -pubout -outform DER | od -An -tx1"), out("od -An -tx1 " + pub));
  uint32_t n = 0;
  // The first call, without a buffer, only asks for the length; the second fills a buffer of that
  // size. The issuer is the same name, so it fits the same buffer.
  ASSERT_EQ(nzk_name_der(f.subject_nzkcertfields, nullptr, 0, &n), NZK_OK);
  Bytes subj(n);
  ASSERT_EQ(nzk_name_der(f.subject_nzkcertfields, subj.data(), n, &n), NZK_OK);
  EXPECT_EQ(subj, nztest::name({{{nztest::oid_cn(), "Client"}}, {{nztest::oid_o(), "Example"}}}));
  ASSERT_EQ(nzk_name_der(f.issuer_nzkcertfields, subj.data(), n, &n), NZK_OK);
  EXPECT_EQ(subj, nztest::name({{{nztest::oid_cn(), "Client"}}, {{nztest::oid_o(), "Example"}}}));
}

TEST_F(ToolkitSignedChallenges, AnAlteredSignatureOrChallengeIsRefused) {
  Bytes sig = request;
  // Changing a byte without changing any length keeps the DER readable, so the failure is the
  // signature's and not the parser's.
  sig.back() ^= 0x01;  // the signature's last byte
  EXPECT_EQ(decompose(sig), NZK_E_SIGNATURE);
  // The challenge's first character, inside the signed part.
  Bytes chal = request;
  const std::string text(chal.begin(), chal.end());
  const size_t at = text.find("hello-there");
  ASSERT_NE(at, std::string::npos);
  // Again one character for another, so the lengths around the challenge still hold.
  chal[at] = 'j';
  EXPECT_EQ(decompose(chal), NZK_E_SIGNATURE);
  nzkcertfields f;
  EXPECT_EQ(nzk_cert_fields(cert, &f), NZK_E_STATE);  // nothing was set
}

TEST_F(ToolkitSignedChallenges, MalformedRequestsAndSubjectsAreRefused) {
  EXPECT_EQ(DecomposeNSCR(c.ctx, cert, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  Bytes trailing = request;
  // The outer SEQUENCE ends before this byte, so the request is longer than its own length says.
  trailing.push_back(0);
  EXPECT_NE(decompose(trailing), 0);
  EXPECT_NE(decompose(Bytes(request.begin(), request.begin() + 50)), 0);
  EXPECT_EQ(decompose(request, "cn=lower"), -1);
  // A challenge area too small for the challenge.
  nzstring name{const_cast<char *>("CN=x"), 4};
  nzdcnsreq r{static_cast<uint32_t>(request.size()), request.data(), &name};
  // "hello-there" needs 11 bytes, and only 4 are offered although the array behind is larger.
  uint32_t small = 4;
  EXPECT_EQ(DecomposeNSCR(c.ctx, cert, challenge, &small, &r, nullptr, nullptr), NZK_E_OUTPUT);
  // Nothing asked for but the certificate's fields.
  EXPECT_EQ(DecomposeNSCR(c.ctx, cert, nullptr, nullptr, &r, nullptr, nullptr), 0);
}

}  // namespace
