// The kit callbacks: the memory stream and the in-memory certificate
// database, called as the kit calls them.
#include <gtest/gtest.h>

#include <string>

#include "network/toolkit/driver/driver.h"
#include "network/toolkit/kitcb/kit_callbacks.h"
#include "network/toolkit/toolkit_support.h"

namespace {

using nztest::Bytes;
using nztest::Context;

// Fetches the callback table and its database from a fresh context for each test, so the counts
// start at zero. The helpers call through that table and pass the database as the last argument,
// the way a callback gets its state. Neither pointer is released here.
class ToolkitKitCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(c.status, NZERROR_OK);
    ops = nzddrtd_dbctx(c.ctx);
    ASSERT_NE(ops, nullptr);
    db = ops->db_nzduckops;
    ASSERT_NE(db, nullptr);
  }
  // Inserts a certificate the way the kit does: a one-entry list with the
  // certificate object and its flags.
  int32_t insert(const std::string &issuer, const std::string &serial, const std::string &subject,
                 void *cert, uint32_t flags = 0) {
    nzklist entry{};
    nzk_list_add(&entry, cert, flags, NZK_LIST_REFERENCE);
    // Names and serial numbers are byte ranges with explicit lengths, not terminated strings. The
    // status goes back unchecked so that tests can also expect a refusal.
    const int32_t rc = ops->insertcert_nzduckops(
        reinterpret_cast<const uint8_t *>(issuer.data()), static_cast<uint32_t>(issuer.size()),
        reinterpret_cast<const uint8_t *>(serial.data()), static_cast<uint32_t>(serial.size()),
        reinterpret_cast<const uint8_t *>(subject.data()), static_cast<uint32_t>(subject.size()),
        &entry, db);
    // The list is gone after this call, yet later look-ups return the certificate. The database
    // therefore has to keep the object pointer and not the list it arrived in.
    nzk_list_clear(&entry);
    return rc;
  }
  std::vector<void *> by_subject(const std::string &subject) {
    nzklist result{};
    // Finding nothing is not an error: the status is still 0 and the result list stays empty. That
    // is why the helper can check the status even in tests that expect no match.
    EXPECT_EQ(ops->certsbysubject_nzduckops(&result,
                                            reinterpret_cast<const uint8_t *>(subject.data()),
                                            static_cast<uint32_t>(subject.size()), db),
              0);
    return objects(&result);
  }
  std::vector<void *> by_serial(const std::string &issuer, const std::string &serial) {
    nzklist result{};
    EXPECT_EQ(ops->certbyserial_nzduckops(
                  &result, reinterpret_cast<const uint8_t *>(issuer.data()),
                  static_cast<uint32_t>(issuer.size()),
                  reinterpret_cast<const uint8_t *>(serial.data()),
                  static_cast<uint32_t>(serial.size()), db),
              0);
    return objects(&result);
  }
  // The objects of a result list, which is emptied.
  static std::vector<void *> objects(nzklist *result) {
    // The pointers are copied out before the list is cleared. They refer to the caller's own
    // objects, so they remain good afterwards.
    std::vector<void *> out;
    for (uint32_t i = 0; i < result->count_nzklist; ++i)
      out.push_back(result->ents_nzklist[i].data_nzklistent);
    nzk_list_clear(result);
    return out;
  }
  Context c;
  nzduckops *ops = nullptr;
  nzduckdb *db = nullptr;
};

TEST_F(ToolkitKitCallbacks, AnUnwrittenStreamReadsEndAtOnce) {
  nzduckio io{};
  ASSERT_EQ(nzducki_initio(c.ctx, &io), NZERROR_OK);
  uint8_t buf[16];
  // The value 9 shows that the count is set to 0 together with the end status.
  uint32_t count = 9;
  EXPECT_EQ(io.read_nzduckio(buf, &count, sizeof buf, io.handle_nzduckio), NZDUCK_END);
  EXPECT_EQ(count, 0u);
  // Written bytes come back in reads no larger than asked, then the end.
  ASSERT_EQ(io.write_nzduckio(reinterpret_cast<const uint8_t *>("hello "), 6, io.handle_nzduckio), 0);
  ASSERT_EQ(io.write_nzduckio(reinterpret_cast<const uint8_t *>("world"), 5, io.handle_nzduckio), 0);
  // Eleven bytes were written in two calls. A read of 4 gives "hell", and the next asks for 16 and
  // gets the other 7, so two writes join into one stream. A short read still answers 0; the end is
  // reported when nothing is left.
  ASSERT_EQ(io.read_nzduckio(buf, &count, 4, io.handle_nzduckio), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), count), "hell");
  ASSERT_EQ(io.read_nzduckio(buf, &count, sizeof buf, io.handle_nzduckio), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), count), "o world");
  EXPECT_EQ(io.read_nzduckio(buf, &count, sizeof buf, io.handle_nzduckio), NZDUCK_END);
  // Rewound, the whole request reads back as one block.
  ASSERT_EQ(io.rewind_nzduckio(io.handle_nzduckio), 0);
  uint8_t *req = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(nzduckr_read_certreq(c.ctx, &io, &req, &len), NZERROR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(req), len), "hello world");
  // The free call takes the address of a void pointer, so the block is passed through v.
  // Afterwards req still holds the old address and must not be used.
  void *v = req;
  nzumfree(c.ctx, &v);
  ASSERT_EQ(nzduckj_deinitio(c.ctx, &io), NZERROR_OK);
  EXPECT_EQ(io.handle_nzduckio, nullptr);
}

TEST_F(ToolkitKitCallbacks, ARequestLongerThan32767BytesIsRefused) {
  nzduckio io{};
  ASSERT_EQ(nzducki_initio(c.ctx, &io), NZERROR_OK);
  // This is the largest request that can be read back, so the limit includes 32767 itself.
  const Bytes big(32767, 'r');
  ASSERT_EQ(nzduckw_write_certreq(c.ctx, &io, big.data(), 32767), NZERROR_OK);
  uint8_t *req = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(nzduckr_read_certreq(c.ctx, &io, &req, &len), NZERROR_OK);
  EXPECT_EQ(len, 32767u);
  void *v = req;
  nzumfree(c.ctx, &v);
  // Rewinding moves the reading position but keeps the content. The byte written next is added at
  // the end and makes 32768, one too many; had the stream been emptied, the read would succeed.
  io.rewind_nzduckio(io.handle_nzduckio);
  ASSERT_EQ(nzduckw_write_certreq(c.ctx, &io, big.data(), 1), NZERROR_OK);
  // A marker that is not null, so that the check below proves the refused read cleared the
  // pointer.
  req = reinterpret_cast<uint8_t *>(1);
  EXPECT_EQ(nzduckr_read_certreq(c.ctx, &io, &req, &len), NZERROR_GENERIC);
  EXPECT_EQ(req, nullptr);
  EXPECT_EQ(len, 0u);
  nzduckj_deinitio(c.ctx, &io);
}

TEST_F(ToolkitKitCallbacks, Flag2HidesACertificate) {
  // The integers stand in for certificate objects. The database hands back their addresses, and
  // the tests compare those without looking at the contents.
  int hidden = 0, shown = 0;
  // Inserting a hidden certificate answers 0 like any other, but it is not stored: the count below
  // is 1 after two insertions.
  ASSERT_EQ(insert("CA", "01", "CN=a", &hidden, NZDUCK_HIDDEN), 0);
  ASSERT_EQ(insert("CA", "02", "CN=a", &shown), 0);
  EXPECT_EQ(db->ncerts_nzduckdb, 1u);
  EXPECT_TRUE(by_serial("CA", "01").empty());
  EXPECT_EQ(by_serial("CA", "02"), std::vector<void *>{&shown});
  EXPECT_EQ(by_subject("CN=a"), std::vector<void *>{&shown});
  // An insertion without an entry answers with the list's status.
  nzklist empty{};
  EXPECT_EQ(ops->insertcert_nzduckops(nullptr, 0, nullptr, 0, nullptr, 0, &empty, db),
            NZK_E_ARGUMENT);
  EXPECT_EQ(ops->insertcrl_nzduckops(nullptr, 0, &empty, db), NZK_E_ARGUMENT);
  nzklist none{};
  // A look-up for revocation lists succeeds with an empty result, so a caller must look at the
  // count and not at the status.
  EXPECT_EQ(ops->crlbytime_nzduckops(&none, nullptr, 0, 0, db), 0);
  EXPECT_EQ(none.count_nzklist, 0u);
}

TEST_F(ToolkitKitCallbacks, EqualSubjectsComeBackInInsertionOrder) {
  // The object with another subject goes in between the two equal ones, so the search has to carry
  // on past a mismatch and past its first hit.
  int first = 0, other = 0, second = 0;
  ASSERT_EQ(insert("CA", "01", "CN=same", &first), 0);
  ASSERT_EQ(insert("CA", "02", "CN=other", &other), 0);
  ASSERT_EQ(insert("CA2", "01", "CN=same", &second), 0);
  EXPECT_EQ(by_subject("CN=same"), (std::vector<void *>{&first, &second}));
  // Serial numbers are looked up under their issuer; equal means equal
  // length and bytes.
  EXPECT_EQ(by_serial("CA2", "01"), std::vector<void *>{&second});
  // The serial "1" is not "01", although both would be the same number, and "CN=sam" does not
  // match as the beginning of "CN=same".
  EXPECT_TRUE(by_serial("CA", "1").empty());
  EXPECT_TRUE(by_subject("CN=sam").empty());
}

TEST_F(ToolkitKitCallbacks, ASixthCertificateOrKeyIsRefusedAndTheRestKept) {
  int certs[6];
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(insert("CA", std::to_string(i), "CN=" + std::to_string(i), &certs[i]), 0);
  // Five places are filled, so this one is refused. The loop that follows checks that none of the
  // earlier entries was overwritten to make room.
  EXPECT_EQ(insert("CA", "5", "CN=5", &certs[5]), NZDUCK_NOMEM);
  EXPECT_EQ(db->ncerts_nzduckdb, 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(by_subject("CN=" + std::to_string(i)), std::vector<void *>{&certs[i]}) << i;
  for (int i = 0; i < 5; ++i) {
    const std::string pub = "pub" + std::to_string(i), priv = "priv" + std::to_string(i);
    // The lengths 4 and 5 cover "pub0" and "priv0" without a terminator. Keys have five places of
    // their own, separate from the certificates, which are already full here.
    ASSERT_EQ(ops->insertvkey_nzduckops(reinterpret_cast<const uint8_t *>(pub.data()), 4,
                                        reinterpret_cast<const uint8_t *>(priv.data()), 5, db),
              0);
  }
  EXPECT_EQ(ops->insertvkey_nzduckops(reinterpret_cast<const uint8_t *>("pub5"), 4,
                                      reinterpret_cast<const uint8_t *>("priv5"), 5, db),
            NZDUCK_NOMEM);
  nzpubkey pk = {reinterpret_cast<uint8_t *>(const_cast<char *>("pub6")), 4};
  nzprivkey vk = {reinterpret_cast<uint8_t *>(const_cast<char *>("priv6")), 5, {}, {}};
  // The toolkit's own call reports the full table as NZERROR_GENERIC, while the callback above
  // answers with NZDUCK_NOMEM.
  EXPECT_EQ(nzducka_addkey(c.ctx, &pk, &vk), NZERROR_GENERIC);
  EXPECT_EQ(db->nkeys_nzduckdb, 5u);
  uint8_t buf[16];
  uint32_t len = 0;
  ASSERT_EQ(ops->selectvkey_nzduckops(buf, sizeof buf, &len,
                                      reinterpret_cast<const uint8_t *>("pub4"), 4, db),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), len), "priv4");
  // "priv4" needs 5 bytes and 4 are offered. The status is the same as for a full table, so
  // NZDUCK_NOMEM alone does not tell the two apart.
  EXPECT_EQ(ops->selectvkey_nzduckops(buf, 4, &len, reinterpret_cast<const uint8_t *>("pub4"), 4,
                                      db),
            NZDUCK_NOMEM);
  // The refused key must not be findable: the public part is unknown, as if the insertion had not
  // been tried.
  EXPECT_EQ(ops->selectvkey_nzduckops(buf, sizeof buf, &len,
                                      reinterpret_cast<const uint8_t *>("pub5"), 4, db),
            NZDUCK_NOKEY);
}

TEST_F(ToolkitKitCallbacks, KeysAddedByTheToolkit) {
  uint8_t *out = reinterpret_cast<uint8_t *>(1);
  uint32_t len = 7;
  // No key stored: length 0 and the zero-size allocation's status.
  EXPECT_EQ(nzduckv_get_privatekey(c.ctx, &out, &len), NZERROR_MEMORY_ALLOC_0_BYTES);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(out, nullptr);
  nzprivkey found{};
  EXPECT_EQ(nzduck_find_privatekey(c.ctx, reinterpret_cast<const uint8_t *>("p"), 1, &found),
            NZERROR_NO_ELEMENT);
  nzpubkey pub{};
  nzprivkey priv{};
  // No seed is given, and a pair is still generated.
  ASSERT_EQ(nzddrck_create_keypair(c.ctx, &pub, &priv, nullptr, 0), NZERROR_OK);
  ASSERT_EQ(nzducka_addkey(c.ctx, &pub, &priv), NZERROR_OK);
  // One key is stored, so this has to be it. The bytes come back in a block that the caller frees.
  ASSERT_EQ(nzduckv_get_privatekey(c.ctx, &out, &len), NZERROR_OK);
  EXPECT_EQ(Bytes(out, out + len), Bytes(priv.der_nzprivkey, priv.der_nzprivkey + priv.derlen_nzprivkey));
  void *v = out;
  nzumfree(c.ctx, &v);
  // The public key's DER is the search key, byte for byte, so the same encoding must be used for
  // adding and for finding.
  ASSERT_EQ(nzduck_find_privatekey(c.ctx, pub.der_nzpubkey, pub.derlen_nzpubkey, &found),
            NZERROR_OK);
  EXPECT_EQ(found.derlen_nzprivkey, priv.derlen_nzprivkey);
  nzumfree(c.ctx, reinterpret_cast<void **>(&found.der_nzprivkey));
  // No certificate, no public key to look a private key up by.
  EXPECT_EQ(nzduckb_getvkey(c.ctx, nullptr, &found), NZERROR_NO_ELEMENT);
  // Both records are on the stack, so their DER buffers are released one by one and the records
  // themselves are not destroyed.
  nzumfree(c.ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
  nzumfree(c.ctx, reinterpret_cast<void **>(&priv.der_nzprivkey));
}

}  // namespace
