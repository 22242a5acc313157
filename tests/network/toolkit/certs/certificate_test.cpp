// Certificate contexts: DER in and out byte for byte, the fields read out
// of hand-built certificates, copies, names, type texts, request records,
// the key of a certificate in the in-memory database, and what waits for
// the storage repository.
#include <gtest/gtest.h>

#include <string>
#include <time.h>

#include "network/toolkit/cert_builder.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/driver/driver.h"

namespace {

using nztest::Attr;
using nztest::Bytes;
using nztest::Context;

// Every test gets its own toolkit context, key pair, certificate description and empty certificate
// context. A test changes spec, builds the DER and decodes it with load into cert. Whatever a test
// does to cert, it has to leave there a context that TearDown can free; a test that frees the
// original puts another in its place.
class ToolkitCerts : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the bodies can rely on the context,
  // the keys and cert.
  void SetUp() override {
    ASSERT_EQ(c.status, NZERROR_OK);
    ASSERT_EQ(nzddrck_create_keypair(c.ctx, &pub, &priv, nullptr, 0), NZERROR_OK);
    spec.issuer = nztest::name({{Attr{nztest::oid_c(), "US"}}, {Attr{nztest::oid_o(), "Example CA"}}});
    spec.subject = nztest::name({{Attr{nztest::oid_o(), "Example"}}, {Attr{nztest::oid_cn(), "Joe"}}});
    // The certificate carries the public key of the generated pair. That link is what lets the
    // database test find the private key by certificate.
    spec.spki = Bytes(pub.der_nzpubkey, pub.der_nzpubkey + pub.derlen_nzpubkey);
    ASSERT_EQ(nzdcccx_create_certctx(c.ctx, &cert), NZERROR_OK);
  }
  void TearDown() override {
    // The free takes the pointer's address and clears it. The key buffers came from the toolkit
    // context and go back to it through nzumfree, while that context still exists: c is destroyed
    // only after TearDown.
    EXPECT_EQ(nzdcfcx_free_cert_ctx(c.ctx, &cert), NZERROR_OK);
    EXPECT_EQ(cert, nullptr);
    nzumfree(c.ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
    nzumfree(c.ctx, reinterpret_cast<void **>(&priv.der_nzprivkey));
  }
  // Decodes into the same certificate context every time. Tests load repeatedly without freeing in
  // between, so a new load has to replace what the previous one left.
  nzerror load(const Bytes &der) {
    return nzdcdtc_der_to_cert(c.ctx, der.data(), static_cast<uint32_t>(der.size()), cert);
  }
  // Builds the text from the stored length instead of relying on a terminating zero.
  static std::string whole(const nzuserinfo *u) {
    return std::string(u->name_nzuserinfo.text_nzstring, u->name_nzuserinfo.len_nzstring);
  }
  Context c;
  nzpubkey pub{};
  nzprivkey priv{};
  nztest::CertSpec spec;
  nzcertctx *cert = nullptr;
};

TEST_F(ToolkitCerts, TheFieldsOfACertificateAreReadOut) {
  spec.serial = nztest::hex("0a1b2c3d");
  ASSERT_EQ(load(spec.build()), NZERROR_OK);
  EXPECT_EQ(cert->type_nzcertctx, 1u);  // no version field: version 1
  EXPECT_EQ(Bytes(cert->serial_nzcertctx, cert->serial_nzcertctx + cert->seriallen_nzcertctx),
            nztest::hex("0a1b2c3d"));
  EXPECT_EQ(cert->sigalg_nzcertctx, 3u);
  // The names come out in the order in which their parts were encoded, country first, and are not
  // turned round.
  EXPECT_EQ(whole(cert->issuer_nzcertctx), "C=US,O=Example CA");
  EXPECT_EQ(whole(cert->subject_nzcertctx), "O=Example,CN=Joe");
  // 1999-12-31 23:59:58 and 2049-12-31 23:59:59 UTC.
  EXPECT_EQ(cert->validfrom_nzcertctx, 946684798u);
  // UTCTime has two-digit years: 50 to 99 mean 19xx and 00 to 49 mean 20xx, so "49" is 2049. The
  // result is above 2147483647, the largest signed 32-bit value, and fits only because the field
  // is unsigned.
  EXPECT_EQ(cert->validuntil_nzcertctx, 2524607999u);
  EXPECT_NE(cert->cert_nzcertctx, nullptr);
}

TEST_F(ToolkitCerts, VersionsAndSignatureAlgorithmsGiveTypesAndCodes) {
  struct Case {
    int version;
    Bytes sigalg;
    uint32_t type;
    uint32_t sigcode;
  };
  // A version of -1 leaves the field out and 0 writes it explicitly; both give type 1. Version 2
  // gives type 0 with either algorithm, and the signature code follows the algorithm alone: 3 for
  // MD5 with RSA, 0 for SHA-1 with RSA.
  const Case cases[] = {
      {-1, nztest::alg_md5_rsa(), 1, 3},
      {0, nztest::alg_md5_rsa(), 1, 3},
      {2, nztest::alg_md5_rsa(), 0, 3},
      {2, nztest::alg_sha1_rsa(), 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.version);
    spec.version = k.version;
    spec.sigalg = k.sigalg;
    ASSERT_EQ(load(spec.build()), NZERROR_OK);
    EXPECT_EQ(cert->type_nzcertctx, k.type);
    EXPECT_EQ(cert->sigalg_nzcertctx, k.sigcode);
  }
  // Version field 2 gives type 0, which has no type text.
  const char *text = "x";
  // The text pointer starts out non-null, so the null afterwards shows that the failed look-up
  // cleared it.
  EXPECT_EQ(nzdcce2s(c.ctx, cert->type_nzcertctx, &text), NZERROR_NO_ELEMENT);
  EXPECT_EQ(text, nullptr);
}

TEST_F(ToolkitCerts, TypeTextsBothWays) {
  const char *text = nullptr;
  ASSERT_EQ(nzdcce2s(c.ctx, 1, &text), NZERROR_OK);
  EXPECT_STREQ(text, "X.509v1");
  ASSERT_EQ(nzdcce2s(c.ctx, 2, &text), NZERROR_OK);
  EXPECT_STREQ(text, "X.509v3");
  EXPECT_EQ(nzdcce2s(c.ctx, 3, &text), NZERROR_NO_ELEMENT);
  uint32_t code = 9;
  // The text is passed with its length and has to match exactly: a lower-case x or one trailing
  // blank is enough for a refusal. A refusal also overwrites the code with 0, so the 2 found here
  // doesn't survive the next call.
  ASSERT_EQ(nzdccs2e(c.ctx, "X.509v3", 7, &code), NZERROR_OK);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(nzdccs2e(c.ctx, "x.509v1", 7, &code), NZERROR_NO_ELEMENT);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(nzdccs2e(c.ctx, "X.509v1 ", 8, &code), NZERROR_NO_ELEMENT);
}

TEST_F(ToolkitCerts, ValidityTimesOutsideThirtyTwoBitsAreHeldAtTheirEnds) {
  struct Case {
    std::string from, until;
    uint32_t from_s, until_s;
  };
  // CertSpec writes 15-character texts as GeneralizedTime and the 13-character ones as UTCTime, so
  // both forms are read. 2106-02-07 06:28:15 is 4294967295, the last second that fits; one second
  // later would be 2 to the power of 32 and is held at the same value instead of wrapping to 0.
  // Times before 1970 are held at 0.
  const Case cases[] = {
      {"700101000000Z", "20380119031408Z", 0u, 2147483648u},  // past the signed 32 bits
      {"500101000000Z", "21060207062815Z", 0u, 4294967295u},  // 1950: before 1970
      {"19691231235959Z", "21060207062816Z", 0u, 4294967295u},
      {"20000229120000Z", "99991231235959Z", 951825600u, 4294967295u},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.from);
    spec.not_before = k.from;
    spec.not_after = k.until;
    ASSERT_EQ(load(spec.build()), NZERROR_OK);
    EXPECT_EQ(cert->validfrom_nzcertctx, k.from_s);
    EXPECT_EQ(cert->validuntil_nzcertctx, k.until_s);
  }
}

TEST_F(ToolkitCerts, TheDerComesBackByteForByteIntoABufferThatHoldsIt) {
  const Bytes der = spec.build();
  ASSERT_EQ(load(der), NZERROR_OK);
  // The buffer is 8 bytes larger than needed, so the length has to come from len and not from the
  // buffer's size.
  Bytes buf(der.size() + 8, 0xee);
  uint32_t len = 0;
  ASSERT_EQ(nzdcgb_get_ber(c.ctx, cert, buf.data(), static_cast<uint32_t>(buf.size()), &len), NZERROR_OK);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), der);
  // One byte short: refused, nothing written.
  std::fill(buf.begin(), buf.end(), 0xee);
  // A marker that no successful call would give here: it must still be 77 after the refusal, which
  // shows that the length, too, is left alone when the buffer is short.
  len = 77;
  EXPECT_EQ(nzdcgb_get_ber(c.ctx, cert, buf.data(), static_cast<uint32_t>(der.size() - 1), &len),
            NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  EXPECT_EQ(buf[0], 0xee);
  EXPECT_EQ(len, 77u);
  // A missing certificate context and a context without a certificate are told apart: the first
  // gives NZERROR_CERTIFICATE_VERIFY, the second NZERROR_GENERIC.
  EXPECT_EQ(nzdcgb_get_ber(c.ctx, nullptr, buf.data(), 3000, &len), NZERROR_CERTIFICATE_VERIFY);
  nzcertctx *empty = nullptr;
  ASSERT_EQ(nzdcccx_create_certctx(c.ctx, &empty), NZERROR_OK);
  EXPECT_EQ(nzdcgb_get_ber(c.ctx, empty, buf.data(), 3000, &len), NZERROR_GENERIC);
  nzdcfcx_free_cert_ctx(c.ctx, &empty);
}

TEST_F(ToolkitCerts, APeerCertificateOverTheCallersBuffersIsRefusedNotWrittenPast) {
  // 3100 bytes: more than the 2048 and 3000 bytes callers hand over.
  spec.signature_len = 2900;
  const Bytes der = spec.build();
  ASSERT_GT(der.size(), 3000u);
  ASSERT_EQ(load(der), NZERROR_OK);
  Bytes buf(3000, 0xee);
  uint32_t len = 0;
  // The size check comes before the copying, so even the first byte keeps its filler. A caller
  // with a fixed buffer gets an error, not a truncated certificate.
  EXPECT_EQ(nzdcgb_get_ber(c.ctx, cert, buf.data(), 3000, &len), NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  EXPECT_EQ(buf[0], 0xee);
  // A copy goes through a 2048-byte area: refused the same way.
  nzcertctx *copy = reinterpret_cast<nzcertctx *>(8);
  // The pointer is preset to a value that is never followed. It has to come back null, so a caller
  // that cleans up after the error doesn't free a stray address.
  EXPECT_EQ(nzdccp_cp_cert(c.ctx, &copy, cert), NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  EXPECT_EQ(copy, nullptr);
}

TEST_F(ToolkitCerts, CopiesAreIndependentAndHaveEqualDer) {
  const Bytes der = spec.build();
  ASSERT_EQ(load(der), NZERROR_OK);
  nzcertctx *copy = nullptr;
  ASSERT_EQ(nzdccp_cp_cert(c.ctx, &copy, cert), NZERROR_OK);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->cert_nzcertctx, cert->cert_nzcertctx);
  // The original goes before the copy is read. If the copy shared the kit's certificate or the
  // name records, the reads below would touch freed memory.
  ASSERT_EQ(nzdcfcx_free_cert_ctx(c.ctx, &cert), NZERROR_OK);
  Bytes buf(2048);
  uint32_t len = 0;
  ASSERT_EQ(nzdcgb_get_ber(c.ctx, copy, buf.data(), 2048, &len), NZERROR_OK);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), der);
  EXPECT_EQ(whole(copy->subject_nzcertctx), "O=Example,CN=Joe");
  // Hands the copy to the fixture, whose TearDown then frees it in place of the original.
  cert = copy;
  // Null output addresses and sources copy nothing.
  EXPECT_EQ(nzdccp_cp_cert(c.ctx, nullptr, cert), NZERROR_OK);
  nzcertctx *none = nullptr;
  EXPECT_EQ(nzdccp_cp_cert(c.ctx, &none, nullptr), NZERROR_OK);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ToolkitCerts, WhatTheKitCannotReadLeavesNoCertificate) {
  struct Case {
    const char *what;
    Bytes der;
  };
  // One zero byte after a complete certificate. The outer length no longer accounts for the whole
  // input, and that alone must make the load fail.
  Bytes trailing = spec.build();
  trailing.push_back(0);
  Attr email{nztest::oid_email(), "joe@example.com", 0x16};
  nztest::CertSpec withmail = spec;
  withmail.subject = nztest::name({{Attr{nztest::oid_cn(), "Joe"}}, {email}});
  // The garbage row is a SEQUENCE that announces 3 bytes and has 1. The row cut to 40 bytes breaks
  // off inside the certificate. The last row is well-formed DER, but its subject has an e-mail
  // attribute that the name conversion doesn't know.
  const Case cases[] = {
      {"garbage", nztest::hex("300300")},
      {"trailing byte", trailing},
      {"cut short", Bytes(trailing.begin(), trailing.begin() + 40)},
      {"subject outside the table", withmail.build()},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // The rows share one context, so every failed load must leave it empty and ready for the next.
    EXPECT_EQ(load(k.der), NZERROR_GENERIC);
    EXPECT_EQ(cert->cert_nzcertctx, nullptr);
    EXPECT_EQ(cert->subject_nzcertctx, nullptr);
  }
  // The kit reads that certificate; its subject cannot become a record.
  const Bytes der = withmail.build();
  // Goes round nzdcdtc_der_to_cert and gives the DER to the kit directly, because the normal load
  // would drop the certificate again. That isolates the step that fails: turning the subject into
  // a record. TearDown frees the certificate along with cert.
  ASSERT_EQ(nzk_cert_create(&cert->cert_nzcertctx), NZK_OK);
  ASSERT_EQ(nzk_cert_set_der(cert->cert_nzcertctx, der.data(), static_cast<uint32_t>(der.size())), NZK_OK);
  nzuserinfo *u = nullptr;
  EXPECT_EQ(nzdcgui_get_userinfo(c.ctx, cert, &u), NZERROR_OBJECT_GET_FAILED);
  EXPECT_EQ(u, nullptr);
}

TEST_F(ToolkitCerts, NamesOfACertificateIntoTheCallersBuffer) {
  ASSERT_EQ(load(spec.build()), NZERROR_OK);
  char buf[64];
  // For nzdcgna_get_name, len goes in as the buffer's capacity and comes out as the text's length.
  // It must be set again before each call; left at 3 after "Joe", it would make the next, 16-byte
  // name look too long.
  uint32_t len = sizeof buf;
  // Name type 4 gives the bare value of the common name, type 1 the whole subject, and type 2 is
  // not known.
  ASSERT_EQ(nzdcgna_get_name(c.ctx, cert, 4, buf, &len), NZERROR_OK);
  EXPECT_EQ(std::string(buf, len), "Joe");
  len = sizeof buf;
  ASSERT_EQ(nzdcgna_get_name(c.ctx, cert, 1, buf, &len), NZERROR_OK);
  EXPECT_EQ(std::string(buf, len), "O=Example,CN=Joe");
  len = 5;
  EXPECT_EQ(nzdcgna_get_name(c.ctx, cert, 1, buf, &len), NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  len = sizeof buf;
  EXPECT_EQ(nzdcgna_get_name(c.ctx, cert, 2, buf, &len), NZERROR_NAME_TYPE_NOT_FOUND);
  // Here the capacity is a separate argument and len is only output. The issuer's text has 17
  // characters, so a capacity of 10 is refused below.
  ASSERT_EQ(nzdcginfo_get_info(c.ctx, cert, 2001, buf, sizeof buf, &len), NZERROR_OK);
  EXPECT_EQ(std::string(buf, len), "C=US,O=Example CA");
  EXPECT_EQ(nzdcginfo_get_info(c.ctx, cert, 2001, buf, 10, &len), NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  EXPECT_EQ(nzdcginfo_get_info(c.ctx, cert, 2002, buf, sizeof buf, &len), NZERROR_GENERIC);
  EXPECT_EQ(nzdcginfo_get_info(c.ctx, cert, 2001, nullptr, sizeof buf, &len), NZERROR_GENERIC);
  EXPECT_EQ(nzdcginfo_get_info(c.ctx, nullptr, 2001, buf, sizeof buf, &len), NZERROR_GENERIC);
  nzuserinfo *u = nullptr;
  ASSERT_EQ(nzdcgui_get_userinfo(c.ctx, cert, &u), NZERROR_OK);
  EXPECT_EQ(whole(u), "O=Example,CN=Joe");
  // The record was made for the caller, who has to destroy it; it is not part of the certificate
  // context.
  nzduui2_destroy_ui(c.ctx, &u);
}

TEST_F(ToolkitCerts, FreeingTheContentKeepsTheContextAndItsEncryptedDer) {
  ASSERT_EQ(load(spec.build()), NZERROR_OK);
  nzerror st = NZERROR_OK;
  // Taken from the toolkit's own allocator because the certificate context now owns the block, and
  // TearDown frees it together with the context.
  cert->encder_nzcertctx = static_cast<uint8_t *>(nzumalloc(c.ctx, 4, &st));
  cert->encderlen_nzcertctx = 4;
  ASSERT_EQ(nzddrcs_store_cert(c.ctx, cert), NZERROR_OK);
  // Frees the certificate, names and serial number but not the context itself. The encrypted DER
  // has to outlive this call, and storing the emptied context is then refused although it worked a
  // moment before.
  ASSERT_EQ(nzdcfsc_free_cert_content(c.ctx, cert), NZERROR_OK);
  EXPECT_EQ(cert->cert_nzcertctx, nullptr);
  EXPECT_EQ(cert->subject_nzcertctx, nullptr);
  EXPECT_EQ(cert->serial_nzcertctx, nullptr);
  EXPECT_NE(cert->encder_nzcertctx, nullptr);
  EXPECT_EQ(nzddrcs_store_cert(c.ctx, cert), NZERROR_GENERIC);
  EXPECT_EQ(nzdcfsc_free_cert_content(nullptr, cert), NZERROR_MEMORY_FREE_FAILED);
  EXPECT_EQ(nzdcfcx_free_cert_ctx(nullptr, &cert), NZERROR_MEMORY_FREE_FAILED);
  EXPECT_EQ(nzdcdc_destroy_cert(c.ctx), NZERROR_OK);
}

TEST_F(ToolkitCerts, TheDatabaseFindsTheKeyOfACertificate) {
  ASSERT_EQ(load(spec.build()), NZERROR_OK);
  nzprivkey found{};
  // A fresh database holds no key.
  EXPECT_EQ(nzduckb_getvkey(c.ctx, cert, &found), NZERROR_NO_ELEMENT);
  EXPECT_EQ(found.der_nzprivkey, nullptr);
  // Stores the pair whose public half is in the certificate. The same look-up that found nothing
  // before now succeeds, with the public key as the link.
  ASSERT_EQ(nzducka_addkey(c.ctx, &pub, &priv), NZERROR_OK);
  ASSERT_EQ(nzduckb_getvkey(c.ctx, cert, &found), NZERROR_OK);
  EXPECT_EQ(Bytes(found.der_nzprivkey, found.der_nzprivkey + found.derlen_nzprivkey),
            Bytes(priv.der_nzprivkey, priv.der_nzprivkey + priv.derlen_nzprivkey));
  // The look-up handed out a private key buffer of its own, which the test frees here; priv keeps
  // its separate buffer for TearDown.
  nzumfree(c.ctx, reinterpret_cast<void **>(&found.der_nzprivkey));
}

TEST_F(ToolkitCerts, RequestRecordsAreMadeEmptyAndFreedWhole) {
  nzdccertreq *req = nullptr;
  ASSERT_EQ(nzdcrc_create_certreq(c.ctx, &req), NZERROR_OK);
  // The text slots are allocated but empty, so code that fills them can go straight to nzstr_alloc
  // without a null check.
  for (nzstring *t : req->texts_nzdccertreq) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->len_nzstring, 0u);
  }
  nzerror st = NZERROR_OK;
  // Gives the record a DER block and, below, a text, so that destroying it has more to release
  // than empty slots. The block comes from the toolkit's allocator because the record frees it.
  req->der_nzdccertreq = static_cast<uint8_t *>(nzumalloc(c.ctx, 3, &st));
  req->derlen_nzdccertreq = 3;
  ASSERT_EQ(nzstr_alloc(c.ctx, req->texts_nzdccertreq[2], "abc", 3), NZERROR_OK);
  EXPECT_EQ(nzdcrd_destroy_certreq(c.ctx, &req), NZERROR_OK);
  EXPECT_EQ(req, nullptr);
  // The first destroy cleared the pointer, so a second one is reported as an error instead of
  // freeing twice.
  EXPECT_EQ(nzdcrd_destroy_certreq(c.ctx, &req), NZERROR_GENERIC);
  EXPECT_EQ(nzdcrc_create_certreq(c.ctx, nullptr), NZERROR_GENERIC);
  nzdcreqdesc *desc = nullptr;
  ASSERT_EQ(nzdcri_init_certreq(c.ctx, &desc), NZERROR_OK);
  for (nzstring *t : desc->texts_nzdcreqdesc) ASSERT_NE(t, nullptr);
  EXPECT_EQ(desc->bytes_nzdcreqdesc, nullptr);
  EXPECT_EQ(nzdcrd_deinit_certreq(c.ctx, &desc), NZERROR_OK);
  // A null output address is accepted here, unlike in nzdcrc_create_certreq above, which answers
  // it with NZERROR_GENERIC.
  EXPECT_EQ(nzdcri_init_certreq(c.ctx, nullptr), NZERROR_OK);
  nzdcnamedesc *names = nullptr;
  ASSERT_EQ(nzdcdi_init_certdl(c.ctx, &names), NZERROR_OK);
  for (nzstring *t : names->texts_nzdcnamedesc) ASSERT_NE(t, nullptr);
  EXPECT_EQ(nzdcdd_deinit_certdl(c.ctx, &names), NZERROR_OK);
  EXPECT_EQ(names, nullptr);
}

using nztest::Countdown;

TEST(ToolkitCertRecords, FailingAllocationsLeakNothing) {
  Countdown t;
  nzinitparams p{};
  t.fill(p);
  p.malloc_nzinitparams = Countdown::alloc;
  Context tc(&p);
  ASSERT_EQ(tc.status, NZERROR_OK);
  // Taken after the context is up, so its own blocks are part of the baseline and only what the
  // record calls leave behind can change the count.
  const size_t before = t.live.size();
  // Each pass gives the allocator a different budget, from 0 to 24, so that the building breaks
  // off at a different allocation. At larger budgets a call may go through, and both outcomes are
  // handled.
  for (int n = 0; n < 25; ++n) {
    SCOPED_TRACE(n);
    t.left = n;
    nzdcreqdesc *desc = nullptr;
    const nzerror a = nzdcri_init_certreq(tc.ctx, &desc);
    // The limit is lifted straight after the call under test, so that cleaning up and the next
    // steps aren't disturbed by it.
    t.left = -1;
    if (a == NZERROR_OK) {
      nzdcrd_deinit_certreq(tc.ctx, &desc);
    } else {
      EXPECT_EQ(a, NZERROR_MEMORY_ALLOC_FAILED);
    }
    // Null on both paths: after success the deinit cleared it, and after a failure
    // nzdcri_init_certreq had to free its partial record itself.
    EXPECT_EQ(desc, nullptr);
    t.left = n;
    nzdccertreq *req = nullptr;
    const nzerror b = nzdcrc_create_certreq(tc.ctx, &req);
    t.left = -1;
    if (b != NZERROR_OK) {
      EXPECT_EQ(b, NZERROR_MEMORY_ALLOC_FAILED);
    }
    // The record made so far comes back and frees whole.
    if (req != nullptr) nzdcrd_destroy_certreq(tc.ctx, &req);
    EXPECT_EQ(t.live.size(), before);
  }
}

TEST_F(ToolkitCerts, LookUpsAndIssuingReportTheStorage) {
  // The parameters place certificates in the database, whose log-on fails
  // (no cursor calls are linked): the look-ups give that status and no
  // certificate,
  // and so does issuing, which finds no wallet certificate and no root.
  nzcertctx *out = reinterpret_cast<nzcertctx *>(8);
  EXPECT_EQ(nzdcsc_store_cert(c.ctx, nullptr, cert), NZERROR_DATA_SOURCE_INIT_FAILED);
  nzuserinfo id{};
  // The name is a literal with its length of 9 given beside it; the const_cast is needed only
  // because the field's type is not const.
  id.name_nzuserinfo = {const_cast<char *>("CN=Nobody"), 9};
  EXPECT_EQ(nzdcgc_get_cert(c.ctx, &id, nullptr, &out, nullptr), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(nzdcgt_get_rootcert(c.ctx, &out), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(nzdcgr_get_repositorycert(c.ctx, &out, nullptr), NZERROR_DATA_SOURCE_INIT_FAILED);
  // A failed log-on must not leave a half-open certificate store in the data source context.
  EXPECT_EQ(c.ctx->ds_nzctx->certstore_nzdsctx, nullptr);
  // Without a toolkit context the status differs by call: storing and the plain look-up give
  // NZERROR_RIO_STORE, the look-up by type NZERROR_NO_MEMORY. Issuing without an administrator
  // record gives NZERROR_NOT_INITIALIZED.
  EXPECT_EQ(nzdcsc_store_cert(nullptr, nullptr, cert), NZERROR_RIO_STORE);
  EXPECT_EQ(nzdcgc_get_cert(nullptr, nullptr, nullptr, &out, nullptr), NZERROR_RIO_STORE);
  EXPECT_EQ(nzdcgd_get_typedcert(nullptr, 19, &out, nullptr), NZERROR_NO_MEMORY);
  EXPECT_EQ(nzdcfcr_fufill_cert_req(c.ctx, nullptr, nullptr, cert), NZERROR_NOT_INITIALIZED);
  EXPECT_EQ(nzdcfcc_fulfill_client_cert_req(c.ctx, nullptr, nullptr, cert), NZERROR_NOT_INITIALIZED);
  nzduuiadm *adm = nullptr;
  ASSERT_EQ(nzduuica_create_adm(c.ctx, &adm, 0), NZERROR_OK);
  nzcertctx issued{};
  EXPECT_EQ(nzdcfcr_fufill_cert_req(c.ctx, adm, nullptr, &issued), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(issued.cert_nzcertctx, nullptr);
  // A key pair and certificate for no subject: the request is not made.
  EXPECT_EQ(nzdccc_create_cert(c.ctx, adm, nullptr, &issued, &priv), NZERROR_GENERIC);
  nzduuifa_free_admprof(c.ctx, &adm);
  nzdsctx *ds = c.ctx->ds_nzctx;
  // Takes the data source away for a moment. Storing and the plain look-up then count as done and
  // return NZERROR_OK, so that status alone doesn't prove that a certificate was found; the
  // look-up by type still reports an error. The pointer is put back below so that the context gets
  // its data source back before it is torn down.
  c.ctx->ds_nzctx = nullptr;
  EXPECT_EQ(nzdcsc_store_cert(c.ctx, nullptr, cert), NZERROR_OK);
  EXPECT_EQ(nzdcgc_get_cert(c.ctx, nullptr, nullptr, &out, nullptr), NZERROR_OK);
  EXPECT_EQ(nzdcgd_get_typedcert(c.ctx, 19, &out, nullptr), NZERROR_NO_MEMORY);
  c.ctx->ds_nzctx = ds;
}

TEST_F(ToolkitCerts, IssuedFieldsTakeTheProfilesPeriodAndTheSerialNumber) {
  // 25 bytes, more than the 20 that are kept, with the tail zero.
  const uint8_t serial[25] = {1, 2, 3};
  const uint8_t kept = 9;
  nzdcprof prof{};
  prof.version_nzdcprof = 0;
  prof.sigalg_nzdcprof = 7;
  struct Case {
    const char *validity;   // the profile's text
    bool has_serial;        // whether the fields carry a serial number
    uint32_t seriallen;     // given
    uint32_t want_len;      // set
  };
  // In the first three rows the profile's text gives no usable period, so the end falls 180 days
  // after the start. The serial length is cut from 25 to 20, while 3 and 0 stay as given. The last
  // row has no serial number in its fields, and that alone keeps the profile from being applied.
  const Case cases[] = {
      {"", true, 25, 20},            // no period: 180 days; the serial cut to 20 bytes
      {"01/01/2000", true, 3, 3},    // a date already past: 180 days
      {"soon", true, 0, 0},          // not a date: 180 days
      {"", false, 3, 0},             // no serial number to replace: only the start is set
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.validity);
    prof.validity_nzdcprof = {const_cast<char *>(k.validity),
                              static_cast<uint32_t>(strlen(k.validity))};
    nzkcertfields f{};
    f.version_nzkcertfields = 2;
    f.sigalg_nzkcertfields = 1;
    // Marker values, different from the profile's: a field that still holds them afterwards was
    // not touched.
    f.notafter_nzkcertfields = 5;
    if (k.has_serial) {
      f.serial_nzkcertfields = &kept;
      f.seriallen_nzkcertfields = 1;
    }
    // The start of validity is the current time, so it is checked against clock readings from
    // before and after the call and not against a fixed value.
    const uint32_t before = static_cast<uint32_t>(time(nullptr));
    ASSERT_EQ(nzdcicf_init_certfields(c.ctx, &f, &prof, serial, k.seriallen), NZERROR_OK);
    const uint32_t after = static_cast<uint32_t>(time(nullptr));
    EXPECT_GE(f.notbefore_nzkcertfields, before);
    EXPECT_LE(f.notbefore_nzkcertfields, after);
    if (!k.has_serial) {
      EXPECT_EQ(f.notafter_nzkcertfields, 5u);
      EXPECT_EQ(f.version_nzkcertfields, 2u);
      EXPECT_EQ(f.serial_nzkcertfields, nullptr);
      continue;
    }
    // 180 days x 86400 seconds = 15552000.
    EXPECT_EQ(f.notafter_nzkcertfields - f.notbefore_nzkcertfields, 15552000u);
    EXPECT_EQ(f.version_nzkcertfields, 0u);
    EXPECT_EQ(f.sigalg_nzkcertfields, 7u);
    // Compares addresses, not contents: the fields point at the caller's serial number, which
    // therefore has to live as long as they do.
    EXPECT_EQ(f.serial_nzkcertfields, serial);
    EXPECT_EQ(f.seriallen_nzkcertfields, k.want_len);
  }
  // A readable date gives its period in whole days.
  const time_t in_ten_days = time(nullptr) + 10 * 86400;
  struct tm tmv {};
  gmtime_r(&in_ten_days, &tmv);
  char date[40];
  // The profile's date is written month first, then day and four-digit year, as in "01/01/2000"
  // above.
  snprintf(date, sizeof date, "%02d/%02d/%04d", tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_year + 1900);
  prof.validity_nzdcprof = {date, static_cast<uint32_t>(strlen(date))};
  nzkcertfields f{};
  // Without a serial number in the fields only the start would be set, as in the last row above,
  // and there would be no period to check.
  f.serial_nzkcertfields = &kept;
  ASSERT_EQ(nzdcicf_init_certfields(c.ctx, &f, &prof, serial, 3), NZERROR_OK);
  const uint32_t period = f.notafter_nzkcertfields - f.notbefore_nzkcertfields;
  EXPECT_EQ(period % 86400u, 0u);
  // The text has no time of day, so the distance to it is not exactly ten days. At 18:00, midnight
  // at the start of the tenth day is only 9 days and 6 hours away. One day of slack on either side
  // covers this, whichever way the rounding goes.
  EXPECT_GE(period, 9u * 86400u);
  EXPECT_LE(period, 11u * 86400u);
}

}  // namespace
