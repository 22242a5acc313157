// Signed messages, detached signatures, digests and random numbers of the
// call interface, over personas made from self-made certificates; the
// signatures are checked by the openssl command too, and validation looks
// the signer up in a certificate file the test writes.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <string.h>

#include <string>

#include "network/toolkit/interface/call_interface.h"
#include "network/toolkit/kit/kit_internal.h"
#include "network/toolkit/self_made.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using nztest::Bytes;
using nztest::SelfMade;
using nztest::bytes_of;

// Reads four bytes as a big-endian number: 00 00 01 02 gives 258. There is no bounds check, so
// callers must first make sure that at + 3 lies inside b.
uint32_t be32(const Bytes &b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// An open persona holding a self-made certificate and its private key.
struct Signer {
  nzctx *ctx;
  SelfMade made;
  nzttPersona *persona = nullptr;
  bool ok = false;
  // Leaves ok false at the first step that fails, so tests must assert ok before they use the
  // persona. The order matters: the persona is created from the certificate, then gets its key,
  // and is opened last.
  Signer(nzctx *c, const std::string &cn) : ctx(c), made(c, cn) {
    if (!made.ok || nzteX509CreatePersona(ctx, made.der.data(), static_cast<uint32_t>(made.der.size()),
                                          &persona) != NZERROR_OK)
      return;
    void *key = nullptr;
    // The persona gets a copy of the key, so it and made do not share one buffer.
    if (nztidup_copy_bytes(ctx, made.priv.der_nzprivkey, made.priv.derlen_nzprivkey, &key) !=
        NZERROR_OK)
      return;
    persona->private_nzttPersona->key_nzttPersonaPrivate = static_cast<uint8_t *>(key);
    persona->private_nzttPersona->keylen_nzttPersonaPrivate = made.priv.derlen_nzprivkey;
    ok = nzteOpenPersona(ctx, persona) == NZERROR_OK;
  }
  // Runs after an early return from the constructor too, and before made is destroyed.
  ~Signer() { nztefp_FreePersona(ctx, &persona); }
};

// Owns an output buffer that the calls fill and grow. bytes() copies only the used part, so its
// result stays valid after the block is purged.
struct Block {
  nzctx *ctx;
  nzttBufferBlock b{};
  explicit Block(nzctx *c) : ctx(c) {}
  ~Block() { nztbbPurgeBlock(ctx, &b); }
  Bytes bytes() const { return bytes_of(b.buffer_nzttBufferBlock, b.usedlen_nzttBufferBlock); }
};

uint32_t size_of(const Bytes &b) { return static_cast<uint32_t>(b.size()); }

// The outcome of one verification.
struct Verified {
  // Content and signer are copies, so a Verified can be read after the block and the identity it
  // came from are released.
  nzerror status;
  uint32_t verified;
  uint32_t validated;
  Bytes content;
  std::string signer;
};

// The certificate store of the validation: a file the test writes, opened
// for each look-up (which closes it after itself).
std::string g_store;

// An empty g_store opens nothing, and the handle stays null. A test uses this to send the look-up
// to the database instead of a file.
void open_store(nzctx *ctx) {
  if (!g_store.empty())
    (void)nztest::open_file(ctx, &ctx->ds_nzctx->certstore_nzdsctx, NZIR_CERTIFICATE,
                            NZDF_READ_ONLY, g_store);
}

// Runs one whole verification: opens the store, verifies in a single END call, copies the results
// out, then releases the identity. The store is closed again whatever the outcome, so each call
// starts from the same state.
Verified verify(nzctx *ctx, nzttPersona *p, const Bytes &msg) {
  open_store(ctx);
  Block content(ctx);
  Verified v{};
  nzttIdentity *who = nullptr;
  v.status = nztVerify(ctx, p, NZTTCES_END, size_of(msg), msg.data(), &content.b, &v.verified,
                       &v.validated, &who);
  // A check that failed before the look-up leaves the store open.
  if (ctx->ds_nzctx->certstore_nzdsctx != nullptr) nzirclose(ctx, &ctx->ds_nzctx->certstore_nzdsctx);
  v.content = content.bytes();
  // The name has an explicit length and must be copied before the identity is released. When the
  // call returned no identity, signer stays empty.
  if (who != nullptr)
    v.signer.assign(reinterpret_cast<char *>(who->comment_nzttIdentity), who->commentlen_nzttIdentity);
  nztiAbortIdentity(ctx, &who);
  return v;
}

// Each test's store holds the certificate of someone else than its signers.
class ToolkitSigning : public ::testing::Test {
 protected:
  nztest::TrackedContext k;
  nzctx *ctx = nullptr;
  testsupport::temp_dir dir{"morvex-signing"};
  void SetUp() override {
    ASSERT_EQ(k.c.status, NZERROR_OK);
    ctx = k.c.ctx;
    // SetUp writes the store through the same context handle that the look-ups later read from,
    // first opened for writing here and then read-only in open_store.
    g_store = dir / "certificate.vkf";
    SelfMade stranger(ctx, "Stranger");
    ASSERT_TRUE(stranger.ok);
    ASSERT_EQ(nztest::open_file(ctx, &ctx->ds_nzctx->certstore_nzdsctx, NZIR_CERTIFICATE,
                                NZDF_WRITE_ONLY, g_store),
              NZERROR_OK);
    ASSERT_EQ(nzdcsc_store_cert(ctx, nullptr, stranger.cert), NZERROR_OK);
  }
  // The path is a global that outlives the fixture's temporary directory, so it is cleared for the
  // next test.
  void TearDown() override { g_store.clear(); }
};

TEST_F(ToolkitSigning, OneCallSignsAndVerifiesInTheMessageLayout) {
  {
    // The inner scope releases the signer and the blocks before the live allocations are counted
    // at the end of the test.
    Signer s(ctx, "Owner");
    ASSERT_TRUE(s.ok);
    // The message is three words, the certificate, two more words, the content and the signature.
    // For these 26 bytes and a certificate of c bytes, the content starts at 20 + c and the
    // signature at 46 + c.
    const Bytes text = nztest::bytes("the content that is signed");
    Block msg(ctx);
    // Whatever the block held before, the reserved word leaves as zeros.
    ASSERT_EQ(nztbbSizeBlock(ctx, 4096, &msg.b), NZERROR_OK);
    // A reserved word that was left unwritten would read 0xA5A5A5A5 below instead of 0.
    memset(msg.b.buffer_nzttBufferBlock, 0xA5, msg.b.buflen_nzttBufferBlock);
    ASSERT_EQ(nztSign(ctx, s.persona, NZTTCES_END, size_of(text), text.data(), &msg.b), NZERROR_OK);
    const Bytes m = msg.bytes();
    const uint32_t c = size_of(s.made.der);
    // Five words of four bytes make up the 20. The assertion has to come before the reads, which
    // do not check bounds themselves.
    ASSERT_GT(m.size(), c + 20u);
    EXPECT_EQ(be32(m, 0), 1u);
    EXPECT_EQ(be32(m, 4), 1u);
    EXPECT_EQ(be32(m, 8), c);
    EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 12 + c), s.made.der);
    EXPECT_EQ(be32(m, 12 + c), 0u);
    // The last word of the head gives the signature's length. Content has no length of its own: it
    // is what remains between head and signature.
    const uint32_t sig = be32(m, 16 + c);
    EXPECT_EQ(m.size(), c + 20u + text.size() + sig);
    EXPECT_EQ(Bytes(m.begin() + 20 + c, m.begin() + 20 + c + text.size()), text);

    // Without a store that knows the signer it is verified, not validated.
    const Verified v = verify(ctx, s.persona, m);
    EXPECT_EQ(v.status, NZERROR_OK);
    EXPECT_EQ(v.verified, 1u);
    EXPECT_EQ(v.validated, 0u);
    EXPECT_EQ(v.content, text);
    EXPECT_EQ(v.signer, "CN=Owner");

    // The reserved word may hold anything; altered content or signature
    // fails the check, the content still handed out.
    Bytes any = m;
    // Turns the reserved word from 0 into 0xFF000000.
    any[12 + c] = 0xFF;
    EXPECT_EQ(verify(ctx, s.persona, any).verified, 1u);
    // The first byte of the content and the last byte of the signature. Flipping one bit keeps all
    // lengths, so the head still parses and only the signature check can fail. The signer's name
    // still comes back, as the certificate is intact.
    for (const size_t at : {size_t{20} + c, m.size() - 1}) {
      Bytes bad = m;
      bad[at] ^= 1;
      const Verified b = verify(ctx, s.persona, bad);
      EXPECT_NE(b.status, NZERROR_OK);
      EXPECT_EQ(b.verified, 0u);
      EXPECT_EQ(b.validated, 0u);
      EXPECT_EQ(b.content.size(), text.size());
      EXPECT_EQ(b.signer, "CN=Owner");
    }
  }
  EXPECT_EQ(k.t.live.size(), k.before);
}

TEST_F(ToolkitSigning, PiecesMakeOneHeadAndEmptyContentIsHeadAndSignature) {
  Signer s(ctx, "Owner");
  ASSERT_TRUE(s.ok);
  const uint32_t c = size_of(s.made.der);
  Block empty(ctx);
  ASSERT_EQ(nztSign(ctx, s.persona, NZTTCES_END, 0, nullptr, &empty.b), NZERROR_OK);
  const Bytes e = empty.bytes();
  ASSERT_GE(e.size(), c + 20u);
  // Kept for the piecewise messages below: the same key gives signatures of the same length
  // whatever the content.
  const uint32_t sig = be32(e, 16 + c);
  EXPECT_EQ(e.size(), c + 20u + sig);
  Verified v = verify(ctx, s.persona, e);
  EXPECT_EQ(v.verified, 1u);
  EXPECT_TRUE(v.content.empty());

  // CONTINUE processes its piece and keeps the operation open; END adds the
  // rest and the signature without a second head. RESET finishes as END.
  for (const nzttces last : {NZTTCES_END, NZTTCES_RESET}) {
    Block msg(ctx);
    const Bytes a = nztest::bytes("first half, "), b = nztest::bytes("second half");
    // NZERROR_TK_CE_STATE is the expected answer to a CONTINUE call, not a failure: it reports
    // that the operation is still open.
    EXPECT_EQ(nztSign(ctx, s.persona, NZTTCES_CONTINUE, size_of(a), a.data(), &msg.b),
              NZERROR_TK_CE_STATE);
    // The whole head is in place after the first piece, including the word for a signature that
    // does not exist yet. With 12 bytes of content the block holds c + 32 bytes, and after the
    // second piece of 11 it holds c + 43 plus the signature.
    EXPECT_EQ(msg.bytes().size(), c + 20u + a.size());
    EXPECT_EQ(nztSign(ctx, s.persona, last, size_of(b), b.data(), &msg.b), NZERROR_OK);
    const Bytes m = msg.bytes();
    EXPECT_EQ(m.size(), c + 20u + a.size() + b.size() + sig);
    // Signed in two pieces but verified in one, so the split must leave no trace in the message.
    v = verify(ctx, s.persona, m);
    EXPECT_EQ(v.status, NZERROR_OK);
    EXPECT_EQ(v.verified, 1u);
    EXPECT_EQ(v.content, nztest::bytes("first half, second half"));
  }
}

TEST_F(ToolkitSigning, ValidatedOnlyWhenTheStoreHoldsTheSignersOwnCertificate) {
  const std::string path = dir / "certificate.vkf";
  Signer s(ctx, "Owner");
  // Anyone can make a certificate with a known subject name.
  Signer forger(ctx, "Owner");
  ASSERT_TRUE(s.ok && forger.ok);
  // The look-ups close the store after themselves, so it is opened through this handle again
  // before each use.
  nzirhdl **h = &ctx->ds_nzctx->certstore_nzdsctx;
  ASSERT_EQ(nztest::open_file(ctx, h, NZIR_CERTIFICATE, NZDF_WRITE_ONLY, path), NZERROR_OK);
  ASSERT_EQ(nzdcsc_store_cert(ctx, nullptr, s.made.cert), NZERROR_OK);

  const Bytes text = nztest::bytes("who signed this?");
  // Both messages pass the signature check, because it uses the certificate carried in the
  // message. Only the comparison with the stored certificate tells the two signers apart, although
  // they share a subject name.
  struct Case {
    Signer *who;
    uint32_t validated;
  } cases[] = {{&s, 1}, {&forger, 0}};
  for (const Case &t : cases) {
    Block msg(ctx);
    ASSERT_EQ(nztSign(ctx, t.who->persona, NZTTCES_END, size_of(text), text.data(), &msg.b),
              NZERROR_OK);
    // The verifying persona is s for both cases; only the signing one changes.
    const Verified v = verify(ctx, s.persona, msg.bytes());
    EXPECT_EQ(v.status, NZERROR_OK);
    EXPECT_EQ(v.verified, 1u);
    EXPECT_EQ(v.validated, t.validated);
    EXPECT_EQ(v.signer, "CN=Owner");

    // The detached form validates in the same way.
    Block det(ctx);
    ASSERT_EQ(nztsd_SignDetached(ctx, t.who->persona, NZTTCES_END, size_of(text), text.data(),
                                 &det.b),
              NZERROR_OK);
    ASSERT_EQ(nztest::open_file(ctx, h, NZIR_CERTIFICATE, NZDF_READ_ONLY, path), NZERROR_OK);
    // Preset to a value that is neither 0 nor 1, so an output the call did not set fails the
    // checks.
    uint32_t verified = 9, validated = 9;
    nzttIdentity *id = nullptr;
    EXPECT_EQ(nztved_VerifyDetached(ctx, s.persona, NZTTCES_END, size_of(text), text.data(),
                                    det.b.usedlen_nzttBufferBlock, det.b.buffer_nzttBufferBlock,
                                    &verified, &validated, &id),
              NZERROR_OK);
    EXPECT_EQ(verified, 1u);
    EXPECT_EQ(validated, t.validated);
    nztiAbortIdentity(ctx, &id);
  }
  // With the database as the store and a log-on that fails, that status
  // comes back with the signature verified and the signer not validated.
  g_store.clear();
  Block msg(ctx);
  ASSERT_EQ(nztSign(ctx, s.persona, NZTTCES_END, size_of(text), text.data(), &msg.b), NZERROR_OK);
  const Verified v = verify(ctx, s.persona, msg.bytes());
  EXPECT_EQ(v.status, NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(v.verified, 1u);
  EXPECT_EQ(v.validated, 0u);

  // An identity without a certificate cannot be validated.
  nzttIdentity bare{};
  // Starts nonzero to show that the refused call still resets it to 0.
  uint32_t validated = 9;
  EXPECT_EQ(nztValidate(ctx, s.persona, &bare, &validated), NZERROR_INVALID_INPUT);
  EXPECT_EQ(validated, 0u);
}

TEST_F(ToolkitSigning, DetachedSignatureIsTheHeadAndTheSignatureOnly) {
  Signer s(ctx, "Owner");
  ASSERT_TRUE(s.ok);
  const uint32_t c = size_of(s.made.der);
  const Bytes a = nztest::bytes("content held "), b = nztest::bytes("elsewhere");
  Block sig(ctx);
  EXPECT_EQ(nztsd_SignDetached(ctx, s.persona, NZTTCES_CONTINUE, size_of(a), a.data(), &sig.b),
            NZERROR_TK_CE_STATE);
  // The 13 bytes of the first piece are hashed but not stored. The head is four words and the
  // certificate: it has no signature length, since the signature runs to the end of the block.
  EXPECT_EQ(sig.bytes().size(), c + 16u);
  EXPECT_EQ(nztsd_SignDetached(ctx, s.persona, NZTTCES_END, size_of(b), b.data(), &sig.b),
            NZERROR_OK);
  const Bytes d = sig.bytes();
  EXPECT_EQ(be32(d, 0), 1u);
  EXPECT_EQ(be32(d, 4), 1u);
  EXPECT_EQ(be32(d, 8), c);
  EXPECT_EQ(Bytes(d.begin() + 12, d.begin() + 12 + c), s.made.der);
  EXPECT_EQ(be32(d, 12 + c), 0u);
  // Verified in one call although it was signed in two pieces, which works only if the pieces were
  // hashed in order.
  const Bytes whole = nztest::bytes("content held elsewhere");
  for (const bool altered : {false, true}) {
    Bytes content = whole;
    if (altered) content[0] ^= 1;
    uint32_t verified = 9, validated = 9;
    nzttIdentity *id = nullptr;
    open_store(ctx);
    const nzerror st = nztved_VerifyDetached(ctx, s.persona, NZTTCES_END, size_of(content),
                                             content.data(), size_of(d), d.data(), &verified,
                                             &validated, &id);
    // The altered round fails before the look-up, so its store has to be closed here.
    if (ctx->ds_nzctx->certstore_nzdsctx != nullptr)
      nzirclose(ctx, &ctx->ds_nzctx->certstore_nzdsctx);
    EXPECT_EQ(st == NZERROR_OK, !altered);
    EXPECT_EQ(verified, altered ? 0u : 1u);
    EXPECT_EQ(validated, 0u);
    // The identity comes from the certificate in the head, so it is returned for altered content
    // as well.
    ASSERT_NE(id, nullptr);
    nztiAbortIdentity(ctx, &id);
  }
}

TEST_F(ToolkitSigning, SignaturesCheckWithOpensslDgstUnderTheSignersKey) {
  ASSERT_EQ(nztest::sh("openssl version >/dev/null 2>&1"), 0) << "the openssl command is needed";
  Signer s(ctx, "Owner");
  ASSERT_TRUE(s.ok);
  // Writes the bytes to a file in the test's temporary directory and returns its path for the
  // command line.
  auto put = [&](const std::string &name, const Bytes &b) {
    const std::string p = dir / name;
    testsupport::spit(p, std::string(b.begin(), b.end()));
    return p;
  };
  const Bytes text = nztest::bytes("signed by the call interface, checked by openssl");
  Block msg(ctx);
  ASSERT_EQ(nztSign(ctx, s.persona, NZTTCES_END, size_of(text), text.data(), &msg.b), NZERROR_OK);
  const Bytes m = msg.bytes();
  const uint32_t c = size_of(s.made.der);
  // Skips the 20 + c bytes of the head and the content; the detached form below has only 16 + c
  // bytes to skip.
  const Bytes signature(m.begin() + 20 + c + text.size(), m.end());
  Block det(ctx);
  ASSERT_EQ(nztsd_SignDetached(ctx, s.persona, NZTTCES_END, size_of(text), text.data(), &det.b),
            NZERROR_OK);
  const Bytes d = det.bytes();
  const Bytes detached(d.begin() + 16 + c, d.end());
  // PKCS #1 v1.5 signatures are deterministic: both forms carry the same.
  EXPECT_EQ(detached, signature);

  const std::string key =
      put("pub.der", Bytes(s.made.pub.der_nzpubkey, s.made.pub.der_nzpubkey + s.made.pub.derlen_nzpubkey));
  const std::string data = put("data", text);
  const std::string sig = put("sig", signature);
  // The data file is left off so that the same command can check the signed text and then the
  // altered one. The digest named here must match the one the toolkit signs with.
  const std::string verify_cmd = "openssl dgst -md5 -verify " + key + " -keyform DER -signature " + sig;
  EXPECT_EQ(nztest::sh(verify_cmd + " " + data + " >/dev/null 2>&1"), 0);
  Bytes other = text;
  other[0] ^= 1;
  EXPECT_NE(nztest::sh(verify_cmd + " " + put("other", other) + " >/dev/null 2>&1"), 0);
}

TEST_F(ToolkitSigning, HashInOneCallOrInPiecesIsTheMd5Digest) {
  Signer s(ctx, "Owner");
  ASSERT_TRUE(s.ok);
  // RFC 1321's test suite.
  struct Case {
    const char *text;
    const char *digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case &t : cases) {
    const Bytes text = nztest::bytes(t.text);
    Block one(ctx);
    ASSERT_EQ(nztHash(ctx, s.persona, NZTTCES_END, size_of(text), text.data(), &one.b), NZERROR_OK);
    EXPECT_EQ(one.bytes(), nztest::hex(t.digest)) << t.text;
    // The odd and empty lengths split too: "abc" gives 1 and 2 bytes, and the empty text gives two
    // empty pieces. The 80-byte text is longer than one 64-byte MD5 block.
    const uint32_t half = size_of(text) / 2;
    Block two(ctx);
    EXPECT_EQ(nztHash(ctx, s.persona, NZTTCES_CONTINUE, half, text.data(), &two.b),
              NZERROR_TK_CE_STATE);
    // The digest is written only by the END call.
    EXPECT_TRUE(two.bytes().empty());
    ASSERT_EQ(nztHash(ctx, s.persona, NZTTCES_END, size_of(text) - half, text.data() + half, &two.b),
              NZERROR_OK);
    EXPECT_EQ(two.bytes(), nztest::hex(t.digest)) << t.text;
  }
}

TEST_F(ToolkitSigning, ClosedPersonasMalformedHeadsAndFixedBlocksAreRefused) {
  Signer s(ctx, "Owner");
  ASSERT_TRUE(s.ok);
  Block out(ctx);
  uint32_t verified = 9, validated = 9;
  nzttIdentity *id = nullptr;
  const uint8_t byte = 0;
  // A persona that is not open, or has no private part.
  nzttPersona closed{};
  // Only the open flag is cleared, so this persona still has its certificate and key, while the
  // other one has no private part at all.
  s.persona->private_nzttPersona->open_nzttPersonaPrivate = 0;
  for (nzttPersona *p : {s.persona, &closed}) {
    EXPECT_EQ(nztSign(ctx, p, NZTTCES_END, 1, &byte, &out.b), NZERROR_TK_NOTOPEN);
    EXPECT_EQ(nztsd_SignDetached(ctx, p, NZTTCES_END, 1, &byte, &out.b), NZERROR_TK_NOTOPEN);
    EXPECT_EQ(nztHash(ctx, p, NZTTCES_END, 1, &byte, &out.b), NZERROR_TK_NOTOPEN);
    // One byte is no valid head either, so this status shows that the persona is checked before
    // the message is parsed.
    EXPECT_EQ(nztVerify(ctx, p, NZTTCES_END, 1, &byte, &out.b, &verified, &validated, &id),
              NZERROR_TK_NOTOPEN);
    EXPECT_EQ(nztved_VerifyDetached(ctx, p, NZTTCES_END, 1, &byte, 1, &byte, &verified,
                                    &validated, &id),
              NZERROR_TK_NOTOPEN);
  }
  // The persona is still marked closed here, so the status shows that the missing context is
  // noticed first.
  EXPECT_EQ(nztSign(nullptr, s.persona, NZTTCES_END, 1, &byte, &out.b), NZERROR_NO_MEMORY);
  // The rest of the test needs the persona open again.
  s.persona->private_nzttPersona->open_nzttPersonaPrivate = 1;

  // Heads whose lengths run past the bytes given.
  Block msg(ctx);
  const Bytes text = nztest::bytes("short");
  ASSERT_EQ(nztSign(ctx, s.persona, NZTTCES_END, size_of(text), text.data(), &msg.b), NZERROR_OK);
  const Bytes m = msg.bytes();
  const uint32_t c = size_of(s.made.der);
  Bytes huge_cert = m;
  // This is the top byte of the big-endian certificate length, which becomes at least 0x7F000000.
  // The same change to the signature length follows.
  huge_cert[8] = 0x7F;
  Bytes huge_sig = m;
  huge_sig[16 + c] = 0x7F;
  // The two cut messages end one byte short of the certificate length word, and just before the
  // signature length word.
  for (const Bytes &bad : {Bytes(m.begin(), m.begin() + 11), huge_cert, huge_sig,
                           Bytes(m.begin(), m.begin() + 16 + c)}) {
    const Verified v = verify(ctx, s.persona, bad);
    EXPECT_EQ(v.status, NZERROR_TK_BAD_HEADER_LENGTH);
    EXPECT_EQ(v.verified, 0u);
  }
  // A certificate that cannot be read.
  Bytes junk = m;
  // Breaks the first byte of the certificate, turning the DER sequence tag 0x30 into 0xCF. The
  // lengths stay right, so the head parses and the failure comes from reading the certificate.
  junk[12] ^= 0xFF;
  EXPECT_EQ(verify(ctx, s.persona, junk).status, NZERROR_GENERIC);
  // After the failures a good message still verifies.
  EXPECT_EQ(verify(ctx, s.persona, m).verified, 1u);

  // A block that may not grow and is too small.
  uint8_t small[8];
  nzttBufferBlock fixed{NZT_NO_MORE, sizeof small, 0, small};
  EXPECT_EQ(nztSign(ctx, s.persona, NZTTCES_END, size_of(text), text.data(), &fixed),
            NZERROR_TK_CANNOT_GROW);
  // A fresh record over the same array, so the used length starts at 0 again.
  nzttBufferBlock fixed_hash{NZT_NO_MORE, sizeof small, 0, small};
  EXPECT_EQ(nztHash(ctx, s.persona, NZTTCES_END, size_of(text), text.data(), &fixed_hash),
            NZERROR_TK_CANNOT_GROW);
}

TEST_F(ToolkitSigning, RandomCallsUseTheContextsGenerator) {
  Block b(ctx);
  EXPECT_EQ(nztSeedRandom(ctx, nullptr, 4, reinterpret_cast<const uint8_t *>("seed")), NZERROR_OK);
  EXPECT_EQ(nztrb_RandomBytes(ctx, nullptr, 24, &b.b), NZERROR_OK);
  EXPECT_EQ(b.bytes().size(), 24u);
  // Random bytes are appended to what the block already holds: 24 + 8 = 32.
  EXPECT_EQ(nztrb_RandomBytes(ctx, nullptr, 8, &b.b), NZERROR_OK);
  EXPECT_EQ(b.bytes().size(), 32u);

  // With a generator whose output is known, the number is its first four
  // bytes in host order.
  EVP_RAND *kind = EVP_RAND_fetch(nullptr, "TEST-RAND", nullptr);
  ASSERT_NE(kind, nullptr);
  auto *known = static_cast<nzkrand *>(malloc(sizeof(nzkrand)));
  known->ctx = EVP_RAND_CTX_new(kind, nullptr);
  // The new context holds its own reference to the algorithm, so this one can go at once.
  EVP_RAND_free(kind);
  // The number is read from 11 22 33 44, which is 0x44332211 on a little-endian host and
  // 0x11223344 on a big-endian one.
  uint8_t entropy[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  unsigned int strength = 256;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &strength),
      OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, entropy, sizeof entropy),
      OSSL_PARAM_construct_end()};
  // The parameters must be set before instantiation, which needs the strength and the test
  // entropy.
  ASSERT_EQ(EVP_RAND_CTX_set_params(known->ctx, params), 1);
  ASSERT_EQ(EVP_RAND_instantiate(known->ctx, 0, 0, nullptr, 0, nullptr), 1);
  // The context's own generator is set aside while the known one takes its place.
  nzkrand *own = *ctx->rand_nzctx;
  *ctx->rand_nzctx = known;
  uint32_t n = 0;
  EXPECT_EQ(nztrn_RandomNumber(ctx, nullptr, &n), NZERROR_OK);
  uint32_t expected = 0;
  memcpy(&expected, entropy, sizeof expected);
  EXPECT_EQ(n, expected);
  // Destroys the known generator while it is still in the slot; only then may the context's own
  // one be put back.
  nzk_rand_destroy(ctx->rand_nzctx);
  *ctx->rand_nzctx = own;

  EXPECT_EQ(nztrn_RandomNumber(ctx, nullptr, nullptr), NZERROR_INVALID_INPUT);
  EXPECT_EQ(nztrn_RandomNumber(nullptr, nullptr, &n), NZERROR_NO_MEMORY);
}

}  // namespace

namespace {

// Every allocation of a sign, verify and hash in turn refused: each call
// fails with a status or succeeds, and nothing is left behind either way.
TEST(ToolkitSigningMemory, RefusedAllocationsLeaveNothingBehind) {
  nztest::Countdown t;
  nzinitparams p{};
  t.fill(p);
  nztest::Context c(&p);
  ASSERT_EQ(c.status, NZERROR_OK);
  nzctx *ctx = c.ctx;
  const Bytes text = nztest::bytes("content");
  Bytes good;
  {
    // This message is signed before any allocation is refused, so the verifications below have
    // valid input even in rounds where signing fails.
    Signer s(ctx, "Owner");
    ASSERT_TRUE(s.ok);
    Block msg(ctx);
    ASSERT_EQ(nztSign(ctx, s.persona, NZTTCES_END, size_of(text), text.data(), &msg.b), NZERROR_OK);
    good = msg.bytes();
  }
  // Counted after the scope above has released its signer and block, so it is the level each round
  // must return to.
  const size_t before = t.live.size();
  int failures = 0;
  for (int n = 0; n < 60; ++n) {
    {
      // Built before the countdown is set, so its own allocations are not refused.
      Signer s(ctx, "Owner");
      ASSERT_TRUE(s.ok);
      // The countdown is shared by the three calls and not reset between them, so as n grows the
      // refusal moves from signing on into verifying and hashing.
      t.left = n;
      Block msg(ctx), content(ctx), digest(ctx);
      const nzerror signed_st =
          nztSign(ctx, s.persona, NZTTCES_END, size_of(text), text.data(), &msg.b);
      uint32_t verified = 9, validated = 9;
      nzttIdentity *id = nullptr;
      const nzerror verify_st = nztVerify(ctx, s.persona, NZTTCES_END, size_of(good), good.data(),
                                          &content.b, &verified, &validated, &id);
      // Whatever step failed, a signer must not be reported as validated along with an error.
      if (verify_st != NZERROR_OK) {
        EXPECT_EQ(validated, 0u);
      }
      const nzerror hash_st = nztHash(ctx, s.persona, NZTTCES_END, size_of(text), text.data(),
                                      &digest.b);
      if (hash_st == NZERROR_OK) {
        EXPECT_EQ(digest.bytes().size(), 16u);
      }
      // Counts rounds, not calls: a round in which two calls fail adds one.
      failures += signed_st != NZERROR_OK || verify_st != NZERROR_OK || hash_st != NZERROR_OK;
      // Lifts the limit before the clean-up. The blocks and the signer are released at the end of
      // this scope, just before the allocations are compared.
      t.left = -1;
      nztiAbortIdentity(ctx, &id);
    }
    EXPECT_EQ(t.live.size(), before) << "allocation " << n;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
