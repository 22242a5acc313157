// The file storage method through the repository: the bytes each row
// writes, what each row reads back, headers of the wrong kind, filtered
// wallet entries, trust-point counts, shared sources, and stores that fail
// without touching the file they would have replaced.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "network/toolkit/cert_builder.h"
#include "network/toolkit/certs/certificate.h"
#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/driver/driver.h"
#include "network/toolkit/storage/file_method.h"
#include "network/toolkit/storage/security_file.h"
#include "network/toolkit/storage/wallet_files.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using nztest::Attr;
using nztest::Bytes;
using nztest::hex;

// Stores and retrieves records of several kinds through the repository, on files in a temporary
// directory, and compares the bytes on disk as well as what is read back. The store and retrieve
// helpers open a handle, do one operation and close it, so between two calls nothing but the file
// carries over. The fixture makes one key pair first and then notes how many allocations are live;
// a test that has freed its records compares that number again, which turns a forgotten free into
// a failure. Some tests call the row functions or the text helpers directly, without a handle.
class FileMethod : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(k.c.status, NZERROR_OK);
    ASSERT_EQ(nzddrck_create_keypair(k.c.ctx, &pub, &priv, nullptr, 0), NZERROR_OK);
    // Taken after the key pair is made, because its two buffers live until TearDown and must count
    // as part of the starting level.
    before = k.t.live.size();
  }
  void TearDown() override {
    nzumfree(k.c.ctx, reinterpret_cast<void **>(&pub.der_nzpubkey));
    nzumfree(k.c.ctx, reinterpret_cast<void **>(&priv.der_nzprivkey));
  }
  nzctx *ctx() { return k.c.ctx; }
  // The address holds a pointer and a length into the caller's string, not a copy of the path.
  nzerror open(nzirhdl **h, uint32_t kind, uint32_t mode, const std::string &path) {
    nzirad ad{};
    ad.method_nzirad = NZ_METHOD_FILE;
    ad.file_nzirad = {const_cast<char *>(path.data()), static_cast<uint32_t>(path.size())};
    return nziropen(ctx(), h, kind, mode, 1, &ad);
  }
  // Stores records into a new file of the kind and closes it.
  nzerror store(uint32_t kind, const std::string &path, nzirrecl *records) {
    // Although the mode asks for truncation, a store that fails leaves the old file in place,
    // which a test below checks. The store's status is returned and the close is checked apart, so
    // neither hides the other.
    nzirhdl *h = nullptr;
    nzerror st = open(&h, kind, NZDF_TRUNCATE, path);
    if (st != NZERROR_OK) return st;
    st = nzirstore(ctx(), h, records);
    EXPECT_EQ(nzirclose(ctx(), &h), NZERROR_OK);
    return st;
  }
  // The records outlive the handle: they belong to the caller, who reads them after the close and
  // has to free them.
  nzerror retrieve(uint32_t kind, const std::string &path, nzikcd *key, nzirrecl *records) {
    nzirhdl *h = nullptr;
    nzerror st = open(&h, kind, NZDF_READ_ONLY, path);
    if (st != NZERROR_OK) return st;
    st = nzirretrieve(ctx(), h, key, records);
    EXPECT_EQ(nzirclose(ctx(), &h), NZERROR_OK);
    return st;
  }
  // The tests vary nothing but the common name, so its length also steers the size of the
  // certificate. The subject reads O=Example,CN= followed by that name.
  Bytes cert_der(const std::string &cn) {
    nztest::CertSpec spec;
    spec.issuer = nztest::name({{Attr{nztest::oid_o(), "Example CA"}}});
    spec.subject = nztest::name({{Attr{nztest::oid_o(), "Example"}}, {Attr{nztest::oid_cn(), cn}}});
    spec.spki = Bytes(pub.der_nzpubkey, pub.der_nzpubkey + pub.derlen_nzpubkey);
    return spec.build();
  }
  // Gives back a new context that the caller frees with nzdcfcx_free_cert_ctx.
  nzcertctx *cert(const Bytes &der) {
    nzcertctx *c = nullptr;
    EXPECT_EQ(nzdcccx_create_certctx(ctx(), &c), NZERROR_OK);
    EXPECT_EQ(nzddrdc_DER_to_cert(ctx(), der.data(), static_cast<uint32_t>(der.size()), c),
              NZERROR_OK);
    return c;
  }
  // The buffer holds 2048 bytes, so a test that compares a larger certificate needs a larger
  // buffer here.
  Bytes der_of(nzcertctx *c) {
    uint8_t buf[2048];
    uint32_t len = 0;
    EXPECT_EQ(nzdcgb_get_ber(ctx(), c, buf, sizeof buf, &len), NZERROR_OK);
    return Bytes(buf, buf + len);
  }
  // Goes through a string built from iterators, so zero bytes in the file are kept.
  Bytes file(const std::string &path) {
    const std::string s = testsupport::slurp(path);
    return Bytes(s.begin(), s.end());
  }
  void put(const std::string &path, const Bytes &b) {
    testsupport::spit(path, std::string(b.begin(), b.end()));
  }
  // Four bytes, highest first, as the files hold their numbers: 6 becomes 00 00 00 06. Each cast
  // keeps the low eight bits of its shift.
  static Bytes word(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
  // The framing of a value in a file: its length as a word, then its bytes. A single 'a' becomes
  // 00 00 00 01 61.
  static Bytes field(const Bytes &b) { return nztest::cat({word(static_cast<uint32_t>(b.size())), b}); }
  // The mask drops the file type bits, so the result compares directly with a mode such as 0600.
  static mode_t perms(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  // Counts all entries of the directory, which reveals a working file that a store has left
  // behind.
  size_t files_in_dir() {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path())) ++n;
    return n;
  }

  nztest::TrackedContext k;
  // The number of live allocations once the key pair exists.
  size_t before = 0;
  nzpubkey pub{};
  nzprivkey priv{};
  testsupport::temp_dir dir{"morvex-fmeth"};
};

TEST_F(FileMethod, ACertificateIsStoredAsOneEntryAndReadBack) {
  const Bytes der = cert_der("Joe");
  nzcertctx *c = cert(der);
  const std::string path = dir / "cert.vkf";
  nzirrecl rl{1, c};
  ASSERT_EQ(store(NZIR_CERTIFICATE, path, &rl), NZERROR_OK);
  // Header, then subject name, type code 1 (version 1) and the DER.
  EXPECT_EQ(file(path), nztest::cat({hex("CAFE01AF 02005000"), word(6),
                                     field(nztest::bytes("O=Example,CN=Joe")), field(word(1)),
                                     field(der)}));
  // Only the owner may read or write the file.
  EXPECT_EQ(perms(path), 0600u);
  EXPECT_EQ(files_in_dir(), 1u);  // nothing left beside it
  // Starts with a false count and pointer, so the checks below prove that the retrieve sets both.
  nzirrecl out{7, &rl};
  ASSERT_EQ(retrieve(NZIR_CERTIFICATE, path, nullptr, &out), NZERROR_OK);
  ASSERT_EQ(out.count_nzirrecl, 1u);
  // The record is one context and not an array, so freeing the context frees the whole result.
  auto *back = static_cast<nzcertctx *>(out.records_nzirrecl);
  EXPECT_EQ(der_of(back), der);
  EXPECT_EQ(nzdcfcx_free_cert_ctx(ctx(), &back), NZERROR_OK);
  EXPECT_EQ(nzdcfcx_free_cert_ctx(ctx(), &c), NZERROR_OK);
  EXPECT_EQ(k.t.live.size(), before);
}

TEST_F(FileMethod, HeadersOfAnotherKindAndCutEntriesAreRefused) {
  const std::string path = dir / "f.vkf";
  // The refused files fail at different depths. Some have a wrong word in the header, such as the
  // wallet row, where only the last byte of the first word differs. The third row has a good
  // header, but its entry announces a subject of 1 byte where the file ends. The encrypted trust
  // points promise two entries and stop after one of length 0. A file with just the encrypted-key
  // header gives one status when read as an encrypted key and another when read as a clear key.
  const struct {
    uint32_t kind;
    Bytes bytes;
    nzerror want;
  } cases[] = {
      // An encrypted-key file is no certificate file.
      {NZIR_CERTIFICATE, hex("C001BABE 02005000"), NZERROR_RIO_RETRIEVE},
      {NZIR_CERTIFICATE, hex("CAFE01AF 02005001"), NZERROR_RIO_RETRIEVE},
      {NZIR_CERTIFICATE, hex("CAFE01AF 02005000 00000006 00000001"), NZERROR_RIO_RETRIEVE},
      {NZIR_ENCRYPTED_KEY, hex("C001BABE 02005000"), NZERROR_OBJECT_GET_FAILED},
      {NZIR_CLEAR_KEY, hex("C001BABE 02005000"), NZERROR_RIO_RETRIEVE},
      {NZIR_TRUST_POINTS, hex("CD00AACB 02005000"), NZERROR_RIO_RETRIEVE},
      // A count no file of this size can hold is refused before any list.
      {NZIR_TRUST_POINTS, hex("CD00AACB 02005000 7fffffff 00000006"), NZERROR_RIO_RETRIEVE},
      {NZIR_ENC_TRUST_POINTS, hex("5D0EA1CC 02005000 00000002 00000002 00000000"),
       NZERROR_RIO_RETRIEVE},
      {NZIR_WALLET, hex("DEDEAAEE 02005000"), NZERROR_RIO_RETRIEVE},
  };
  for (const auto &tc : cases) {
    put(path, tc.bytes);
    // The list points at itself merely to be non-null; a refused retrieve must still leave count 0
    // and a null pointer.
    nzirrecl out{5, &out};
    nzikcd key{0, nullptr};
    EXPECT_EQ(retrieve(tc.kind, path, &key, &out), tc.want) << tc.kind;
    EXPECT_EQ(out.count_nzirrecl, 0u);
    EXPECT_EQ(out.records_nzirrecl, nullptr);
    // Checked in each round, so a leak is tied to the kind that caused it.
    EXPECT_EQ(k.t.live.size(), before) << tc.kind;
  }
}

TEST_F(FileMethod, WalletEntriesAreFilteredByTheirTag) {
  const std::string path = dir / "wallet.vkf";
  uint8_t a[] = {'a'}, b[] = {'b', 'b'}, c[] = {'c'};
  // An entry is a tag, a length and the bytes. Two entries share tag 7 with another tag between
  // them, so the filter has to skip one and go on.
  nzifwent in[3] = {{7, 1, a}, {8, 2, b}, {7, 1, c}};
  nzirrecl rl{3, in};
  ASSERT_EQ(store(NZIR_WALLET, path, &rl), NZERROR_OK);
  // Wallet files carry no count; the entries simply follow one another. The first takes 4 + 8 + 5
  // = 17 bytes, the second 18 and the third 17, which with the header of 8 makes 60.
  EXPECT_EQ(file(path), nztest::cat({hex("DEDEAAED 02005000"), word(4), field(word(7)), field({'a'}),
                                     word(4), field(word(8)), field({'b', 'b'}), word(4),
                                     field(word(7)), field({'c'})}));
  const uint32_t seven = 7;
  // The key field carries the tag as the four bytes of a number in the machine's own order, unlike
  // the file, where the highest byte comes first.
  nzikfld tag{NZIK_WALLET_TAG, reinterpret_cast<uint8_t *>(const_cast<uint32_t *>(&seven)), 4};
  nzikcd key{1, &tag};
  nzirrecl out{};
  ASSERT_EQ(retrieve(NZIR_WALLET, path, &key, &out), NZERROR_OK);
  // The entries tagged 7 come back in file order, a before c.
  ASSERT_EQ(out.count_nzirrecl, 2u);
  auto *e = static_cast<nzifwent *>(out.records_nzirrecl);
  EXPECT_EQ(e[0].tag_nzifwent, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(e[0].bytes_nzifwent), e[0].len_nzifwent), "a");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(e[1].bytes_nzifwent), e[1].len_nzifwent), "c");
  // The bytes of each entry are allocated apart and are reached through the array, so they are
  // freed before it.
  for (uint32_t i = 0; i < out.count_nzirrecl; ++i)
    nzumfree(ctx(), reinterpret_cast<void **>(&e[i].bytes_nzifwent));
  nzumfree(ctx(), &out.records_nzirrecl);
  // A key field of another kind matches nothing: an empty list, status 0.
  nzikfld other{NZIK_SUBJECT, tag.bytes_nzikfld, 4};
  nzikcd okey{1, &other};
  EXPECT_EQ(retrieve(NZIR_WALLET, path, &okey, &out), NZERROR_OK);
  EXPECT_EQ(out.count_nzirrecl, 0u);
  EXPECT_EQ(out.records_nzirrecl, nullptr);
  EXPECT_EQ(k.t.live.size(), before);
}

TEST_F(FileMethod, KeysRequestsAndPlainBytesRoundTrip) {
  // Encrypted and clear keys: owner name and key bytes.
  for (uint32_t kind : {NZIR_ENCRYPTED_KEY, NZIR_CLEAR_KEY}) {
    const std::string path = dir / "key.vkf";
    // Borrows the fixture's key bytes and a literal as owner, so this record is never destroyed;
    // only the one read back is.
    nzprivkey key{};
    key.der_nzprivkey = priv.der_nzprivkey;
    key.derlen_nzprivkey = priv.derlen_nzprivkey;
    key.owner_nzprivkey = {const_cast<char *>("O=Example"), 9};
    nzirrecl rl{1, &key};
    ASSERT_EQ(store(kind, path, &rl), NZERROR_OK);
    // Header 8, a word of 4, then the owner as a length of 4 and 9 characters, then the key as a
    // length of 4 and its bytes.
    EXPECT_EQ(file(path).size(), 8u + 4 + 4 + 9 + 4 + priv.derlen_nzprivkey);
    EXPECT_EQ(perms(path), 0600u);
    nzirrecl out{};
    ASSERT_EQ(retrieve(kind, path, nullptr, &out), NZERROR_OK);
    ASSERT_EQ(out.count_nzirrecl, 1u);
    auto *back = static_cast<nzprivkey *>(out.records_nzirrecl);
    EXPECT_EQ(Bytes(back->der_nzprivkey, back->der_nzprivkey + back->derlen_nzprivkey),
              Bytes(priv.der_nzprivkey, priv.der_nzprivkey + priv.derlen_nzprivkey));
    EXPECT_EQ(std::string(back->owner_nzprivkey.text_nzstring, back->owner_nzprivkey.len_nzstring),
              "O=Example");
    // Frees the record together with its key bytes and owner text, which the live count at the end
    // of the test confirms.
    EXPECT_EQ(nzdkdvk_destroy_privatekey(ctx(), &back), NZERROR_OK);
  }
  // Requests: every entry kept.
  {
    const std::string path = dir / "req.vkf";
    uint8_t r1[] = {1, 2, 3}, r2[] = {4};
    nzdccertreq in[2]{};
    in[0].der_nzdccertreq = r1;
    in[0].derlen_nzdccertreq = 3;
    in[1].der_nzdccertreq = r2;
    in[1].derlen_nzdccertreq = 1;
    nzirrecl rl{2, in};
    // Both requests go into one file, and the retrieve gives them back as one array in the same
    // order.
    ASSERT_EQ(store(NZIR_CERT_REQUEST, path, &rl), NZERROR_OK);
    nzirrecl out{};
    ASSERT_EQ(retrieve(NZIR_CERT_REQUEST, path, nullptr, &out), NZERROR_OK);
    ASSERT_EQ(out.count_nzirrecl, 2u);
    auto *r = static_cast<nzdccertreq *>(out.records_nzirrecl);
    EXPECT_EQ(Bytes(r[0].der_nzdccertreq, r[0].der_nzdccertreq + r[0].derlen_nzdccertreq),
              Bytes({1, 2, 3}));
    EXPECT_EQ(r[1].derlen_nzdccertreq, 1u);
    // As with wallet entries, each request's bytes are freed first and the array that holds them
    // last.
    for (int i = 0; i < 2; ++i) nzumfree(ctx(), reinterpret_cast<void **>(&r[i].der_nzdccertreq));
    nzumfree(ctx(), &out.records_nzirrecl);
  }
  // Plain bytes: no header, no framing; an empty file is an empty list.
  {
    const std::string path = dir / "cert.txt";
    uint8_t text[] = "-----BEGIN";
    // The length is 10 although the array has 11 bytes, so the terminator does not get into the
    // file.
    nzifbytes in{text, 10};
    nzirrecl rl{1, &in};
    ASSERT_EQ(store(NZIR_PLAIN_BYTES, path, &rl), NZERROR_OK);
    EXPECT_EQ(file(path), nztest::bytes("-----BEGIN"));
    nzirrecl out{};
    ASSERT_EQ(retrieve(NZIR_PLAIN_BYTES, path, nullptr, &out), NZERROR_OK);
    ASSERT_EQ(out.count_nzirrecl, 1u);
    auto *b = static_cast<nzifbytes *>(out.records_nzirrecl);
    EXPECT_EQ(Bytes(b->bytes_nzifbytes, b->bytes_nzifbytes + b->len_nzifbytes),
              nztest::bytes("-----BEGIN"));
    nzumfree(ctx(), reinterpret_cast<void **>(&b->bytes_nzifbytes));
    nzumfree(ctx(), &out.records_nzirrecl);
    put(path, {});
    // The list still has count 1 from the retrieve before, so the 0 below shows that an empty file
    // resets it.
    EXPECT_EQ(retrieve(NZIR_PLAIN_BYTES, path, nullptr, &out), NZERROR_OK);
    EXPECT_EQ(out.count_nzirrecl, 0u);
  }
  EXPECT_EQ(k.t.live.size(), before);
}

TEST_F(FileMethod, TrustPointsRoundTripAndACountOfZeroIsAnEmptyList) {
  const std::string path = dir / "trustpts.vkf";
  put(path, hex("CD00AACB 02005000 00000000"));
  nzirrecl out{};
  ASSERT_EQ(retrieve(NZIR_TRUST_POINTS, path, nullptr, &out), NZERROR_OK);
  // The one record is the list itself, so the count is 1 even though the list holds no trust
  // points.
  ASSERT_EQ(out.count_nzirrecl, 1u);
  auto *list = static_cast<nzdttlst *>(out.records_nzirrecl);
  EXPECT_EQ(list->count_nzdttlst, 0u);
  EXPECT_EQ(nzdttft_free_trustpts(ctx(), &list), NZERROR_OK);

  const Bytes a = cert_der("A"), b = cert_der("B");
  // The list comes with its certificate contexts already made, so the loop fills them in place
  // instead of creating new ones.
  ASSERT_EQ(nzdttct_create_trustpts(ctx(), &list, 2), NZERROR_OK);
  for (int i = 0; i < 2; ++i) {
    const Bytes &d = i == 0 ? a : b;
    ASSERT_EQ(nzddrdc_DER_to_cert(ctx(), d.data(), static_cast<uint32_t>(d.size()),
                                  list->certs_nzdttlst[i]),
              NZERROR_OK);
  }
  nzirrecl rl{1, list};
  ASSERT_EQ(store(NZIR_TRUST_POINTS, path, &rl), NZERROR_OK);
  // The count is a bare word after the header.
  const Bytes written = file(path);
  ASSERT_GE(written.size(), 12u);
  // Only the header and the count are compared here; the entries are checked by reading them back.
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 12), hex("CD00AACB 02005000 00000002"));
  EXPECT_EQ(nzdttft_free_trustpts(ctx(), &list), NZERROR_OK);
  ASSERT_EQ(retrieve(NZIR_TRUST_POINTS, path, nullptr, &out), NZERROR_OK);
  list = static_cast<nzdttlst *>(out.records_nzirrecl);
  ASSERT_EQ(list->count_nzdttlst, 2u);
  EXPECT_EQ(der_of(list->certs_nzdttlst[0]), a);
  EXPECT_EQ(der_of(list->certs_nzdttlst[1]), b);
  EXPECT_EQ(nzdttft_free_trustpts(ctx(), &list), NZERROR_OK);

  // Encrypted trust points keep their bytes as they were stored.
  const std::string epath = dir / "etrustpts.vkf";
  ASSERT_EQ(nzdttct_create_trustpts(ctx(), &list, 1), NZERROR_OK);
  nzerror st = NZERROR_OK;
  // The bytes must come from the context's allocator, because freeing the list frees them too; a
  // pointer to the literal would break that.
  list->certs_nzdttlst[0]->encder_nzcertctx = static_cast<uint8_t *>(nzumalloc(ctx(), 3, &st));
  memcpy(list->certs_nzdttlst[0]->encder_nzcertctx, "xyz", 3);
  list->certs_nzdttlst[0]->encderlen_nzcertctx = 3;
  rl = {1, list};
  ASSERT_EQ(store(NZIR_ENC_TRUST_POINTS, epath, &rl), NZERROR_OK);
  // The whole file is 12 + 4 + 4 + 3 = 23 bytes: header with count, the entry's leading word, then
  // the length and the bytes.
  EXPECT_EQ(file(epath), nztest::cat({hex("5D0EA1CC 02005000 00000001"), word(2),
                                      field(nztest::bytes("xyz"))}));
  EXPECT_EQ(nzdttft_free_trustpts(ctx(), &list), NZERROR_OK);
  ASSERT_EQ(retrieve(NZIR_ENC_TRUST_POINTS, epath, nullptr, &out), NZERROR_OK);
  list = static_cast<nzdttlst *>(out.records_nzirrecl);
  ASSERT_EQ(list->count_nzdttlst, 1u);
  EXPECT_EQ(Bytes(list->certs_nzdttlst[0]->encder_nzcertctx,
                  list->certs_nzdttlst[0]->encder_nzcertctx + 3),
            nztest::bytes("xyz"));
  EXPECT_EQ(nzdttft_free_trustpts(ctx(), &list), NZERROR_OK);
  EXPECT_EQ(k.t.live.size(), before);
}

TEST_F(FileMethod, ARefusedOrFailingStoreLeavesTheWalletFileAsItWas) {
  const std::string path = dir / "cert.vkf";
  const Bytes der = cert_der("Joe");
  nzcertctx *good = cert(der);
  nzirrecl rl{1, good};
  ASSERT_EQ(store(NZIR_CERTIFICATE, path, &rl), NZERROR_OK);
  // The bytes that must survive each refused store that follows.
  const Bytes kept = file(path);
  // Refused for its record list.
  nzirrecl none{0, nullptr};
  // An empty list is refused even though the file could be opened for truncation, so the contents
  // must not be dropped before the records are looked at.
  EXPECT_EQ(store(NZIR_CERTIFICATE, path, &none), NZERROR_RIO_RECORD);
  EXPECT_EQ(file(path), kept);
  // A certificate that cannot be encoded fails the store.
  nzcertctx *empty = nullptr;
  ASSERT_EQ(nzdcccx_create_certctx(ctx(), &empty), NZERROR_OK);
  nzirrecl bad{1, empty};
  // Any error will do here; what matters is that the file stays as it was.
  EXPECT_NE(store(NZIR_CERTIFICATE, path, &bad), NZERROR_OK);
  EXPECT_EQ(file(path), kept);
  // A trust point the readers could not take back is refused.
  nzdttlst *list = nullptr;
  ASSERT_EQ(nzdttct_create_trustpts(ctx(), &list, 1), NZERROR_OK);
  nztest::CertSpec big;
  big.issuer = nztest::name({{Attr{nztest::oid_o(), std::string(600, 'x')}}});
  big.subject = big.issuer;
  big.spki = Bytes(pub.der_nzpubkey, pub.der_nzpubkey + pub.derlen_nzpubkey);
  const Bytes bigder = big.build();
  // Guards the test's own premise: if the limit grew past this certificate, the store below would
  // rightly succeed. Issuer and subject hold 600 characters each.
  ASSERT_GT(bigder.size(), NZIF_TRUST_DER_MAX);
  ASSERT_EQ(nzddrdc_DER_to_cert(ctx(), bigder.data(), static_cast<uint32_t>(bigder.size()),
                                list->certs_nzdttlst[0]),
            NZERROR_OK);
  const std::string tpath = dir / "trustpts.vkf";
  // A valid file with an empty list, so that the check after the refused store has known bytes to
  // compare with.
  put(tpath, hex("CD00AACB 02005000 00000000"));
  nzirrecl tl{1, list};
  EXPECT_EQ(store(NZIR_TRUST_POINTS, tpath, &tl), NZERROR_RIO_RETRIEVE);
  EXPECT_EQ(file(tpath), hex("CD00AACB 02005000 00000000"));
  // The two are cert.vkf and trustpts.vkf.
  EXPECT_EQ(files_in_dir(), 2u);  // no new file left behind
  // A store that succeeds replaces the file whole.
  nzcertctx *other = cert(cert_der("Ann"));
  nzirrecl ol{1, other};
  ASSERT_EQ(store(NZIR_CERTIFICATE, path, &ol), NZERROR_OK);
  EXPECT_NE(file(path), kept);
  // The replacement has to be as private as the first file was.
  EXPECT_EQ(perms(path), 0600u);
  EXPECT_EQ(nzdttft_free_trustpts(ctx(), &list), NZERROR_OK);
  // Loops over the addresses of the pointers, since the free call takes the address of a context
  // pointer.
  for (nzcertctx **c : {&good, &empty, &other}) EXPECT_EQ(nzdcfcx_free_cert_ctx(ctx(), c), NZERROR_OK);
  EXPECT_EQ(k.t.live.size(), before);
}

TEST_F(FileMethod, HandlesOnOneFileShareItsSourceAndRetrievesFallThrough) {
  const std::string path = dir / "cert.vkf";
  const Bytes der = cert_der("Joe");
  nzcertctx *c = cert(der);
  nzirrecl rl{1, c};
  ASSERT_EQ(store(NZIR_CERTIFICATE, path, &rl), NZERROR_OK);
  nzirhdl *h1 = nullptr, *h2 = nullptr;
  ASSERT_EQ(open(&h1, NZIR_CERTIFICATE, NZDF_READ_ONLY, path), NZERROR_OK);
  ASSERT_EQ(open(&h2, NZIR_CERTIFICATE, NZDF_READ_ONLY, path), NZERROR_OK);
  // Opening the same file twice gives both handles one source, and its use count goes to 2.
  EXPECT_EQ(h1->mctx_nzirhdl[0], h2->mctx_nzirhdl[0]);
  EXPECT_EQ(h1->mctx_nzirhdl[0]->usecnt_nzdpmctx, 2u);
  // A delete on a file source answers OK, and the retrieve through the second handle below still
  // finds the certificate.
  EXPECT_EQ(nzirdelete(ctx(), h1), NZERROR_OK);
  ASSERT_EQ(nzirclose(ctx(), &h1), NZERROR_OK);
  // The stream is still open for the second handle.
  nzirrecl out{};
  ASSERT_EQ(nzirretrieve(ctx(), h2, nullptr, &out), NZERROR_OK);
  auto *back = static_cast<nzcertctx *>(out.records_nzirrecl);
  EXPECT_EQ(der_of(back), der);
  EXPECT_EQ(nzdcfcx_free_cert_ctx(ctx(), &back), NZERROR_OK);
  ASSERT_EQ(nzirclose(ctx(), &h2), NZERROR_OK);
  // Closing the last handle takes the source off the context's list. The field points at the
  // list's head, so it is followed once to see that the head is null.
  EXPECT_EQ(*ctx()->ds_nzctx->mclist_nzdsctx, nullptr);

  // A source whose file holds no certificate gives way to the next.
  const std::string wrong = dir / "key.vkf";
  put(wrong, hex("C001BABE 02005000"));
  // The order matters: the wrong file comes first, so the retrieve must fail there before it
  // reaches the certificate.
  nzirad two[2]{};
  two[0].method_nzirad = two[1].method_nzirad = NZ_METHOD_FILE;
  two[0].file_nzirad = {const_cast<char *>(wrong.data()), static_cast<uint32_t>(wrong.size())};
  two[1].file_nzirad = {const_cast<char *>(path.data()), static_cast<uint32_t>(path.size())};
  nzirhdl *h = nullptr;
  ASSERT_EQ(nziropen(ctx(), &h, NZIR_CERTIFICATE, NZDF_READ_ONLY, 2, two), NZERROR_OK);
  // The first file has an encrypted-key header, and its refusal is not reported because the second
  // source answers.
  ASSERT_EQ(nzirretrieve(ctx(), h, nullptr, &out), NZERROR_OK);
  back = static_cast<nzcertctx *>(out.records_nzirrecl);
  EXPECT_EQ(der_of(back), der);
  EXPECT_EQ(nzdcfcx_free_cert_ctx(ctx(), &back), NZERROR_OK);
  ASSERT_EQ(nzirclose(ctx(), &h), NZERROR_OK);
  // A missing file does not open.
  EXPECT_EQ(open(&h, NZIR_CERTIFICATE, NZDF_READ_ONLY, dir / "none.vkf"), NZERROR_FILE_OPEN_FAILED);
  EXPECT_EQ(nzdcfcx_free_cert_ctx(ctx(), &c), NZERROR_OK);
  EXPECT_EQ(k.t.live.size(), before);
}

TEST_F(FileMethod, StoresThatKeepTheFilesBytesReadBackOnlyWhatTheyWrote) {
  // Certificates, encrypted keys and encrypted trust points are stored
  // without emptying the file first: a shorter record over a longer one
  // leaves old bytes at the end, which the readers never take as data
  // (one entry, or as many as the count says).
  const std::string path = dir / "reused.vkf";
  // The mode is a parameter because the effect depends on it: the first store truncates, and the
  // second opens for writing only, so it writes over the start of the longer file. The lambda
  // returns nothing, which lets it use a fatal assertion, though that leaves just the lambda.
  auto store_with = [&](uint32_t kind, uint32_t mode, void *record) {
    nzirhdl *h = nullptr;
    ASSERT_EQ(open(&h, kind, mode, path), NZERROR_OK);
    nzirrecl rl{1, record};
    EXPECT_EQ(nzirstore(ctx(), h, &rl), NZERROR_OK);
    EXPECT_EQ(nzirclose(ctx(), &h), NZERROR_OK);
  };

  // A certificate.
  nzcertctx *longer = cert(cert_der(std::string(300, 'x')));
  const Bytes shortder = cert_der("y");
  nzcertctx *shorter = cert(shortder);
  store_with(NZIR_CERTIFICATE, NZDF_TRUNCATE, longer);
  const size_t size = file(path).size();
  store_with(NZIR_CERTIFICATE, NZDF_WRITE_ONLY, shorter);
  // An unchanged size proves that the tail of the longer certificate is still there; otherwise the
  // retrieve below would show nothing.
  EXPECT_EQ(file(path).size(), size);
  nzirrecl out{};
  ASSERT_EQ(retrieve(NZIR_CERTIFICATE, path, nullptr, &out), NZERROR_OK);
  auto *back = static_cast<nzcertctx *>(out.records_nzirrecl);
  EXPECT_EQ(der_of(back), shortder);
  nzdcfcx_free_cert_ctx(ctx(), &back);
  nzdcfcx_free_cert_ctx(ctx(), &longer);
  nzdcfcx_free_cert_ctx(ctx(), &shorter);

  // An encrypted key.
  Bytes big(900, 0x5a), small{1, 2, 3};
  nzprivkey k1{};
  k1.der_nzprivkey = big.data();
  k1.derlen_nzprivkey = static_cast<uint32_t>(big.size());
  nzprivkey k2{};
  k2.der_nzprivkey = small.data();
  k2.derlen_nzprivkey = static_cast<uint32_t>(small.size());
  store_with(NZIR_ENCRYPTED_KEY, NZDF_TRUNCATE, &k1);
  store_with(NZIR_ENCRYPTED_KEY, NZDF_WRITE_ONLY, &k2);
  ASSERT_EQ(retrieve(NZIR_ENCRYPTED_KEY, path, nullptr, &out), NZERROR_OK);
  auto *key = static_cast<nzprivkey *>(out.records_nzirrecl);
  EXPECT_EQ(Bytes(key->der_nzprivkey, key->der_nzprivkey + key->derlen_nzprivkey), small);
  nzdkdvk_destroy_privatekey(ctx(), &key);

  // Encrypted trust points: two, then one.
  nzdttlst *list = nullptr;
  ASSERT_EQ(nzdttct_create_trustpts(ctx(), &list, 2), NZERROR_OK);
  for (uint32_t i = 0; i < 2; ++i) {
    nzcertctx *c = list->certs_nzdttlst[i];
    c->encderlen_nzcertctx = 40;
    // Allocated through the context because freeing the list releases these bytes as well.
    c->encder_nzcertctx = static_cast<uint8_t *>(nzumalloc(ctx(), 40, nullptr));
    // The entries are filled with 0x30 and 0x31 and the later one with 0x41, so old bytes could
    // not pass for new ones.
    memset(c->encder_nzcertctx, 0x30 + static_cast<int>(i), 40);
  }
  store_with(NZIR_ENC_TRUST_POINTS, NZDF_TRUNCATE, list);
  nzdttft_free_trustpts(ctx(), &list);
  ASSERT_EQ(nzdttct_create_trustpts(ctx(), &list, 1), NZERROR_OK);
  list->certs_nzdttlst[0]->encderlen_nzcertctx = 8;
  list->certs_nzdttlst[0]->encder_nzcertctx = static_cast<uint8_t *>(nzumalloc(ctx(), 8, nullptr));
  memset(list->certs_nzdttlst[0]->encder_nzcertctx, 0x41, 8);
  // The first list took 12 + 2 * 48 = 108 bytes and this one takes 12 + 16 = 28, so 80 old bytes
  // remain. The count, now 1, keeps the reader from going on into them.
  store_with(NZIR_ENC_TRUST_POINTS, NZDF_WRITE_ONLY, list);
  nzdttft_free_trustpts(ctx(), &list);
  ASSERT_EQ(retrieve(NZIR_ENC_TRUST_POINTS, path, nullptr, &out), NZERROR_OK);
  list = static_cast<nzdttlst *>(out.records_nzirrecl);
  ASSERT_EQ(list->count_nzdttlst, 1u);
  EXPECT_EQ(Bytes(list->certs_nzdttlst[0]->encder_nzcertctx,
                  list->certs_nzdttlst[0]->encder_nzcertctx + list->certs_nzdttlst[0]->encderlen_nzcertctx),
            Bytes(8, 0x41));
  nzdttft_free_trustpts(ctx(), &list);
  EXPECT_EQ(k.t.live.size(), before);
}

// Calls the row functions directly, with either no source at all or one that has no open file. The
// two situations can give different statuses for the same function, and the pairs below fix which
// one comes first.
TEST_F(FileMethod, RowOperationsWithoutASourceAnswerTheirErrors) {
  nzirrecl rl{0, nullptr};
  EXPECT_EQ(nzifcopen(ctx(), nullptr), NZERROR_RIO_OPEN);
  EXPECT_EQ(nzifcclose(ctx(), nullptr), NZERROR_FILE_CLOSE_FAILED);
  // All fields are zero, so this is a source on which no file was ever opened.
  nzdpmctx m{};
  EXPECT_EQ(nzifcclose(ctx(), &m), NZERROR_FILE_CLOSE_FAILED);
  uint8_t x[] = {1};
  nzifwent e{1, 1, x};
  nzirrecl one{1, &e};
  // With no source the wallet store fails as a store; with a source but no file the next line gets
  // the close error instead.
  EXPECT_EQ(nzifwstore(ctx(), nullptr, &one), NZERROR_RIO_STORE);
  EXPECT_EQ(nzifwstore(ctx(), &m, &one), NZERROR_FILE_CLOSE_FAILED);
  nzprivkey key{};
  nzirrecl kl{1, &key};
  // The empty list is reported ahead of the missing source. Once there is a record to store, the
  // next line gets the status for the source.
  EXPECT_EQ(nzifkestore(ctx(), nullptr, &rl), NZERROR_RIO_RECORD);
  EXPECT_EQ(nzifkestore(ctx(), nullptr, &kl), NZERROR_RIO_RETRIEVE);
  EXPECT_EQ(nziftstore(ctx(), nullptr, &rl), NZERROR_RIO_RECORD);
  // Without a list to fill, the status is about the record; with one, the next line reports the
  // missing file.
  EXPECT_EQ(nzifcretrieve(ctx(), &m, nullptr, nullptr), NZERROR_RIO_RECORD);
  EXPECT_EQ(nzifcretrieve(ctx(), &m, nullptr, &rl), NZERROR_RIO_RETRIEVE);
  EXPECT_EQ(nzifwretrieve(ctx(), &m, nullptr, &rl), NZERROR_RIO_RETRIEVE);
  // An update succeeds even with no file open.
  EXPECT_EQ(nzifcupdate(ctx(), &m), NZERROR_OK);
}

TEST(WalletFiles, PrintableEncodingIsOneUnbrokenLine) {
  // Three bytes make four characters, so 30 01 00 gives MAEA with no padding. One byte gives two
  // characters and two equals signs, and two bytes give three and one. The values ff and fb ef
  // bring out the slash and the plus sign.
  const struct {
    Bytes in;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{0x30, 0x01, 0x00}, "MAEA"},
      {{0xff}, "/w=="},
      {{0xfb, 0xef}, "++8="},
  };
  for (const auto &tc : cases) {
    char out[16];
    // A false start value, so that the empty input has to set the length to 0.
    uint32_t n = 99;
    ASSERT_EQ(nzk_rfc1113_encode(tc.in.data(), static_cast<uint32_t>(tc.in.size()), out,
                                 sizeof out, &n),
              NZK_OK);
    EXPECT_EQ(std::string(out, n), tc.want);
  }
  // 100 bytes: 136 characters and no line break.
  Bytes hundred(100, 0x41);
  char out[200];
  uint32_t n = 0;
  ASSERT_EQ(nzk_rfc1113_encode(hundred.data(), 100, out, sizeof out, &n), NZK_OK);
  // 100 bytes round up to 34 groups of three, and 34 * 4 = 136.
  EXPECT_EQ(n, 136u);
  EXPECT_EQ(std::string(out, n).find('\n'), std::string::npos);
  // Room for the text but not its terminator is refused, nothing written past it.
  EXPECT_EQ(nzk_rfc1113_encode(hundred.data(), 100, out, 136, &n), NZK_E_OUTPUT);
}

TEST_F(FileMethod, TheCertificateIsExportedAsDerAndAsPemThatOpensslReads) {
  const Bytes der = cert_der("Joe");
  nzcertctx *c = cert(der);
  const std::string derpath = dir / "cert.der", pempath = dir / "cert.pem";
  nzirad ad{};
  ad.method_nzirad = NZ_METHOD_FILE;
  ad.file_nzirad = {const_cast<char *>(derpath.data()), static_cast<uint32_t>(derpath.size())};
  ASSERT_EQ(nzihcber_ber_store(ctx(), nullptr, &ad, c), NZERROR_OK);
  // The exported file is the bare encoding, without the header and framing that the stored kind
  // has.
  EXPECT_EQ(file(derpath), der);
  ad.file_nzirad = {const_cast<char *>(pempath.data()), static_cast<uint32_t>(pempath.size())};
  ASSERT_EQ(nzihc64s_64_store(ctx(), nullptr, &ad, c), NZERROR_OK);
  const std::string pem = testsupport::slurp(pempath);
  // The end text starts with a newline, so cutting off both texts leaves the encoded line alone.
  const std::string begin = "-----BEGIN CERTIFICATE-----\n", end = "\n-----END CERTIFICATE-----\n";
  ASSERT_EQ(pem.substr(0, begin.size()), begin);
  ASSERT_EQ(pem.substr(pem.size() - end.size()), end);
  const std::string line = pem.substr(begin.size(), pem.size() - begin.size() - end.size());
  // The integer division rounds up to whole groups of three, each of which becomes four characters
  // including padding.
  EXPECT_EQ(line.size(), (der.size() + 2) / 3 * 4);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(perms(pempath), 0600u);
  // openssl reads the text back to the same DER.
  const std::string back = dir / "back.der";
  const std::string cmd = "openssl x509 -in '" + pempath + "' -outform DER -out '" + back + "' 2>/dev/null";
  // Needs an openssl program that the shell can find; the quotes keep the paths whole. An outside
  // reader shows that the single long line is accepted as PEM.
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(file(back), der);
  // A certificate context without a certificate exports nothing.
  nzcertctx *empty = nullptr;
  ASSERT_EQ(nzdcccx_create_certctx(ctx(), &empty), NZERROR_OK);
  const std::string none = dir / "none.pem";
  ad.file_nzirad = {const_cast<char *>(none.data()), static_cast<uint32_t>(none.size())};
  EXPECT_NE(nzihc64s_64_store(ctx(), nullptr, &ad, empty), NZERROR_OK);
  // The failed export must not leave even an empty file under the target name.
  EXPECT_FALSE(std::filesystem::exists(none));
  EXPECT_EQ(nzdcfcx_free_cert_ctx(ctx(), &empty), NZERROR_OK);
  EXPECT_EQ(nzdcfcx_free_cert_ctx(ctx(), &c), NZERROR_OK);
  EXPECT_EQ(k.t.live.size(), before);
}

// The result is the number of opening quotes less the number of closing ones, and all of them are
// stripped. Two before and one after give 1, none before and two after give -2, and a lone quote
// counts as an opening one. Blanks inside the quotes stay.
TEST(WalletFiles, RepliesAreTrimmedOfBlanksAndBalancedQuotes) {
  const struct {
    std::string in;
    int32_t count;
    std::string out;
  } cases[] = {
      {"  'secret word'  ", 0, "secret word"},
      {"''abc'", 1, "abc"},
      {"abc''", -2, "abc"},
      {"  plain  ", 0, "plain"},
      {"'", 1, ""},
      {"", 0, ""},
  };
  for (const auto &tc : cases) {
    // The call moves the pointer and shortens the length within the same text. Nothing ends the
    // trimmed part with a terminator, so it has to be read by its length.
    const char *p = tc.in.data();
    uint32_t n = static_cast<uint32_t>(tc.in.size());
    EXPECT_EQ(nzihga_get_arg(&p, &n), tc.count) << tc.in;
    EXPECT_EQ(std::string(p, n), tc.out) << tc.in;
  }
}

}  // namespace
