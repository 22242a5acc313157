// The toolkit's security-server connection and database storage method
// over the cursor interface stand-in and the simulated database with the
// security server's packages: every block the method sends is recognised
// and answered by the packages' procedures, and what comes back is what
// an earlier block stored.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <string.h>

#include <string>
#include <vector>

#include "cursorsim/cursorsim.h"
#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/data/attributes.h"
#include "network/toolkit/database/database_method.h"
#include "network/toolkit/database/server_connection.h"
#include "network/toolkit/self_made.h"

namespace {

// The cursor calls of the stand-in, as a program that links them installs
// them.
constexpr nzdocalls kCursorsim = {olog, ologof, oopen, oclose, oparse,
                                  obndra, oexec, oerhms, odefin};

// The toolkit's trace lines "name = value" (message 11061) by function.
struct TextLines {
  // Each entry pairs the tracing function's number with its "name = value" text, in order of
  // arrival, so a test can pick out the lines of one function.
  std::vector<std::pair<int32_t, std::string>> lines;
  // A static member, so that it can be installed as a plain function pointer. The receiving object
  // comes back through self, which SetUp sets to the fixture's lines.
  static void callback(void *self, int32_t, int32_t function, int32_t msgno, const char *,
                       const char *, va_list *args) {
    // The argument walk below fits the layout of message 11061, so other messages must be turned
    // away before an argument is read.
    if (msgno != 11061 || args == nullptr) return;
    va_list copy;
    // Reading advances a va_list. Working on a copy leaves the caller's list where it was for
    // whoever reads it next.
    va_copy(copy, *args);
    // The event words end with 0; the message number follows.
    while (va_arg(copy, int) != 0) {
    }
    (void)va_arg(copy, int32_t);
    // Name and value are fetched in two separate statements because the order of two va_arg calls
    // inside one expression is not fixed, and they could come out swapped.
    const char *name = va_arg(copy, const char *);
    const char *value = va_arg(copy, const char *);
    va_end(copy);
    static_cast<TextLines *>(self)->lines.push_back({function, std::string(name) + " = " + value});
  }
};

// Has no SECURITY section, so the connection modes that add one can be told apart by the
// descriptor that reaches the database.
constexpr char kPlain[] = "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=sec)(PORT=1521)))";

// Each test gets a fresh simulated database, a toolkit context built on a tracking allocator and a
// method record m ready to connect. Tests open the connection themselves and must close it before
// they compare t.live.size() with before.
class SecurityServer : public ::testing::Test {
 protected:
  // The context holds a pointer to this for tracing. TearDown deletes the context while the
  // members still exist, so the pointer stays valid for as long as it can be used.
  TextLines lines;
  nztest::Tracker t;
  nzinitparams p{};
  // Held by raw pointer so that TearDown decides when it goes. It stays null if SetUp stops early,
  // and deleting null does nothing.
  nztest::Context *c = nullptr;
  nzctx *ctx = nullptr;
  nzdpmctx m{};
  // The number of live allocations once the context exists. It must be taken after the context is
  // built, otherwise the context's own memory would look like a leak at the end of each test.
  size_t before = 0;
  dbsim::Database db;
  void SetUp() override {
    db.add_user("vkfuser", "secret");
    dbsim::install_security_packages(db);
    cursorsim::attach("secserver", &db);
    t.fill(p);
    p.trclevel_nzinitparams = 3;
    // Trace callback and receiver have to be in p before the context is constructed from it.
    p.trccb_nzinitparams = TextLines::callback;
    p.trcctx_nzinitparams = &lines;
    c = new nztest::Context(&p);
    ASSERT_EQ(c->status, NZERROR_OK);
    ctx = c->ctx;
    before = t.live.size();
    m.method_nzdpmctx = NZ_METHOD_DATABASE;
    // Key 0 is the user, key 1 the password and key 2 the address. Lengths are given without the
    // closing zero, so 7 for "vkfuser" and 6 for "secret", and must change together with the text.
    m.keys_nzdpmctx[0] = {const_cast<char *>("vkfuser"), 7};
    m.keys_nzdpmctx[1] = {const_cast<char *>("secret"), 6};
    set_address("secserver");
    nzdoscc_set_cursor_calls(&kCursorsim);
  }
  void TearDown() override {
    nzdoscc_set_cursor_calls(nullptr);
    delete c;
    cursorsim::reset();
  }
  // Keeps the pointer and does not copy the text, so the argument has to outlive every later use
  // of m. The tests pass string constants.
  void set_address(const char *a) {
    m.keys_nzdpmctx[2] = {const_cast<char *>(a), static_cast<uint32_t>(strlen(a))};
  }
  // Reads the connection that nzdocon hangs on the method. It is null again after nzdodis, so use
  // it between the two calls. It can also be read after a refused log-on, until nzdodis is called.
  nzdoconn *conn() { return static_cast<nzdoconn *>(m.mctx_nzdpmctx); }
  // How often the database executed a statement holding the text.
  int executed(const std::string &text) {
    // instr finds the text anywhere in a recorded statement, so a bare procedure name is enough.
    // The text is bound as a value and needs no quoting.
    return std::stoi(db.rows("SELECT count(*) FROM dbsim_statements WHERE instr(text, ?1) > 0",
                             {dbsim::Value::of_text(text)})[0][0]);
  }
  // The output lines the toolkit traced after a failure.
  std::vector<std::string> traced_output() {
    // Keeps the lines traced by function 9162, from the start of the test on. A count therefore
    // also covers the calls made before the failure.
    std::vector<std::string> out;
    for (const auto &l : lines.lines)
      if (l.first == 9162) out.push_back(l.second);
    return out;
  }
};

TEST_F(SecurityServer, EachModeLogsOnWithItsDescriptor) {
  // What mode 1 is expected to make of kPlain: the SECURITY section goes in just before the last
  // closing parenthesis. Mode 2 does the same with a different section.
  const std::string service =
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=sec)(PORT=1521))"
      "(SECURITY=(AUTHENTICATION_SERVICE=NONE)))";
  const std::string required =
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=sec)(PORT=1521))"
      "(SECURITY=(AUTHENTICATION_REQUIRED=TRUE)))";
  // The database is reachable only under the descriptor each mode makes:
  // a log-on with any other connect text fails.
  struct Case {
    uint32_t mode;
    const char *address;
    std::string reached;
  } cases[] = {{0, "secserver", "secserver"}, {1, kPlain, service}, {2, kPlain, required}};
  for (const Case &k : cases) {
    // Drops the attachment from SetUp or from the case before, so that k.reached is the one name
    // that leads to the database.
    cursorsim::reset();
    cursorsim::attach(k.reached, &db);
    ctx->connmode_nzctx = k.mode;
    set_address(k.address);
    ASSERT_EQ(nzdocon(ctx, &m), NZERROR_OK) << k.mode;
    int32_t rc = 0;
    // A block that takes no binds passes just the end marker. Its success shows that the log-on
    // gave a session that can execute.
    EXPECT_EQ(nzdovxdtk(ctx, conn(), &rc, "begin vkf.initialise_retrieval; end;", NZDO_BIND_END),
              NZDO_OK);
    ASSERT_EQ(nzdodis(ctx, &m), NZERROR_OK);
    EXPECT_EQ(db.open_sessions(), 0);
    // Mode 0 with the descriptor the database is not known under.
    if (k.mode != 0) {
      // Mode 0 is now given kPlain while the database is attached under the extended descriptor,
      // so the log-on has to fail.
      ctx->connmode_nzctx = 0;
      EXPECT_EQ(nzdocon(ctx, &m), NZERROR_DATA_SOURCE_INIT_FAILED);
      // After a failed nzdocon the method still holds a connection record. nzdodis has to be
      // called to release it, although it reports failure because there is no session to end.
      EXPECT_EQ(nzdodis(ctx, &m), NZERROR_DATA_SOURCE_TERM_FAILED);
    }
  }
  // A wrong password is the database's refusal.
  cursorsim::attach("secserver", &db);
  ctx->connmode_nzctx = 0;
  set_address("secserver");
  m.keys_nzdpmctx[1] = {const_cast<char *>("wrong"), 5};
  EXPECT_EQ(nzdocon(ctx, &m), NZERROR_DATA_SOURCE_INIT_FAILED);
  // 1017 is Oracle's error for an invalid user name or password. It tells this refusal apart from
  // a connect text that led nowhere, which gives the same toolkit status.
  EXPECT_EQ(conn()->lda_nzdoconn->rc, 1017);
  nzdodis(ctx, &m);
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(SecurityServer, ElevenBindsRunAndTwelveOrAnUnknownKindAreNotExecuted) {
  ASSERT_EQ(nzdocon(ctx, &m), NZERROR_OK);
  // The request retrieve's block: eleven binds.
  nzdccertreq req{};
  // All seven slots point at a string, and those left empty have length 0. Only the first gets
  // text, because this test is about the number of binds.
  nzstring texts[7] = {};
  for (uint32_t i = 0; i < 7; ++i) req.texts_nzdccertreq[i] = &texts[i];
  texts[0] = {const_cast<char *>("req"), 3};
  nzirrecl one{1, &req};
  ASSERT_EQ(nziorstore(ctx, &m, &one), NZERROR_OK);
  nzirrecl out{};
  nzikcd none{0, nullptr};
  ASSERT_EQ(nziorretrieve(ctx, &m, &none, &out), NZERROR_OK);
  EXPECT_EQ(executed("get_certificate_request"), 1);
  auto *got = static_cast<nzdccertreq *>(out.records_nzirrecl);
  // The retrieved record belongs to the caller. Without this call the live count at the end would
  // not return to before.
  nzdcrd_destroy_certreq(ctx, &got);

  int32_t v[12] = {};
  // Binds are passed as pairs of kind and variable address, closed by NZDO_BIND_END. The named
  // constant keeps the twelve pairs below readable.
  const uint32_t k3 = NZDO_BIND_INTEGER;
  int32_t rc = 0;
  const char twelve[] =
      "begin vkf.twelve(:one, :two, :three, :four, :five, :six, :seven, :eight, :nine, :ten, "
      ":eleven, :twelve); end;";
  EXPECT_EQ(nzdovxdtk(ctx, conn(), &rc, twelve, k3, &v[0], k3, &v[1], k3, &v[2], k3, &v[3], k3,
                      &v[4], k3, &v[5], k3, &v[6], k3, &v[7], k3, &v[8], k3, &v[9], k3, &v[10],
                      k3, &v[11], NZDO_BIND_END),
            NZDO_BAD_BINDS);
  // Here the number of binds is fine and the kind 4 is what gets refused.
  EXPECT_EQ(nzdovxdtk(ctx, conn(), &rc, "begin vkf.get_root_certificate(:one); end;", 4u, &v[0],
                      NZDO_BIND_END),
            NZDO_BAD_BINDS);
  // The return code alone would not show how far the call got. A count of 0 proves that neither
  // block reached the database.
  EXPECT_EQ(executed("vkf.twelve"), 0);
  EXPECT_EQ(executed("get_root_certificate"), 0);
  ASSERT_EQ(nzdodis(ctx, &m), NZERROR_OK);
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(SecurityServer, AFailingC1CloseFreesEveryAreaAndGives28753) {
  ASSERT_EQ(nzdocon(ctx, &m), NZERROR_OK);
  // C1 closed behind the connection's back: its close fails.
  ASSERT_EQ(oclose(conn()->c1_nzdoconn), 0);
  // One failing close changes the status but must not cut the clean-up short: the checks below
  // expect the method's pointer cleared, the memory returned and the session ended.
  EXPECT_EQ(nzdodis(ctx, &m), NZERROR_DATA_SOURCE_TERM_FAILED);
  EXPECT_EQ(m.mctx_nzdpmctx, nullptr);
  EXPECT_EQ(t.live.size(), before);
  // The session was still logged off.
  EXPECT_EQ(db.open_sessions(), 0);
}

TEST_F(SecurityServer, CertificatesStoredAreRetrievedByteForByte) {
  nztest::SelfMade made(ctx, "Stored");
  ASSERT_TRUE(made.ok);
  ASSERT_EQ(nziocopen(ctx, &m), NZERROR_OK);
  nzirrecl one{1, made.cert};
  ASSERT_EQ(nziocstore(ctx, &m, &one), NZERROR_OK);
  const auto row = db.rows("SELECT type, length(der), length(valid_from) FROM dbsim_vkf_certificates"
                           " WHERE subject = 'CN=Stored'");
  ASSERT_EQ(row.size(), 1u);
  // rows returns every column as text, so the lengths are compared as strings. The second column
  // shows that the whole encoding arrived.
  EXPECT_EQ(row[0], (std::vector<std::string>{"X.509v1", std::to_string(made.der.size()), "19"}));

  const std::string subject = "CN=Stored", type = "X.509v1";
  // The fields point into the two strings above, which must stay alive while key is used. 7 and 9
  // are the lengths of "X.509v1" and "CN=Stored".
  nzikfld fields[2] = {
      {NZIK_CERT_TYPE, reinterpret_cast<uint8_t *>(const_cast<char *>(type.c_str())), 7},
      {NZIK_SUBJECT, reinterpret_cast<uint8_t *>(const_cast<char *>(subject.c_str())), 9}};
  nzikcd key{2, fields};
  nzirrecl out{};
  ASSERT_EQ(nziocretrieve(ctx, &m, &key, &out), NZERROR_OK);
  auto *cert = static_cast<nzcertctx *>(out.records_nzirrecl);
  EXPECT_EQ(nztest::ber_of(ctx, cert), made.der);
  nzdcfcx_free_cert_ctx(ctx, &cert);

  // A subject the database does not know: the block fails, and the line
  // the package wrote to the output is read and traced.
  const std::string unknown = "CN=Nobody";
  // "CN=Nobody" is also 9 bytes long, so the pointer can be swapped and the field's length left
  // alone. A name of another length would need both changed.
  fields[1].bytes_nzikfld = reinterpret_cast<uint8_t *>(const_cast<char *>(unknown.c_str()));
  EXPECT_EQ(nziocretrieve(ctx, &m, &key, &out), NZERROR_OBJECT_GET_FAILED);
  const auto traced = traced_output();
  // Exactly one line also proves that the successful store and retrieve before it traced no
  // output.
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_NE(traced[0].find("no certificate for CN=Nobody"), std::string::npos);

  // Root and repository certificates; one of 2049 bytes is refused.
  const std::string der(made.der.begin(), made.der.end());
  // The string was built from a pair of iterators, so zero bytes inside the encoding are kept.
  dbsim::set_security_certificate(db, "ROOT", der);
  dbsim::set_security_certificate(db, "REPOSITORY", der);
  for (const uint32_t kind : {uint32_t{NZIR_ROOT_CERT}, uint32_t{NZIR_REPOSITORY_CERT}}) {
    ASSERT_EQ(nziocretrieve_type(ctx, &m, kind, &out), NZERROR_OK);
    cert = static_cast<nzcertctx *>(out.records_nzirrecl);
    EXPECT_EQ(nztest::ber_of(ctx, cert), made.der);
    nzdcfcx_free_cert_ctx(ctx, &cert);
  }
  // The content is filler and no certificate, so the status expected below has to come from the
  // length and not from decoding.
  dbsim::set_security_certificate(db, "ROOT", std::string(2049, 'x'));
  // Without this reset the pointer left from the last retrieval would still be in out, and the
  // null check below would say nothing about the refused call.
  out = {};
  EXPECT_EQ(nziocretrieve_type(ctx, &m, NZIR_ROOT_CERT, &out), NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  EXPECT_EQ(out.records_nzirrecl, nullptr);
  ASSERT_EQ(nziocclose(ctx, &m), NZERROR_OK);
  // The self-made objects live in the same context, so they must go before the live count is
  // compared rather than at the end of the scope.
  made.release();
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(SecurityServer, TrustPointsRequestsAndKeysComeBackAsStored) {
  // The connection opened here also serves the request and key calls further down, which have no
  // open of their own. It is kept in m, so nziocclose can end it.
  ASSERT_EQ(nziotopen(ctx, &m), NZERROR_OK);
  // A trust point of a list the toolkit made is kept for the account.
  const nztest::Bytes enc = {0x10, 0x20, 0x30, 0x00, 0x40};
  nzdttlst *list = nullptr;
  ASSERT_EQ(nzdttct_create_trustpts(ctx, &list, 1), NZERROR_OK);
  nzcertctx *first = list->certs_nzdttlst[0];
  // The bytes come from the toolkit's allocator because the list takes them over and they are
  // released along with it.
  first->encder_nzcertctx = static_cast<uint8_t *>(nzumalloc(ctx, enc.size(), nullptr));
  memcpy(first->encder_nzcertctx, enc.data(), enc.size());
  first->encderlen_nzcertctx = static_cast<uint32_t>(enc.size());
  // The count is of records, and the whole list is one record, however many certificates it holds.
  nzirrecl tps{1, list};
  ASSERT_EQ(nziotstore(ctx, &m, &tps), NZERROR_OK);
  // The list is freed before the retrieval, so the bytes compared later can only have come from
  // the database.
  nzdttft_free_trustpts(ctx, &list);
  // The key is the log-on user, since the trust point was stored for the account and not under a
  // subject of its own.
  const std::string subject = "vkfuser";
  nzikfld sfield{NZIK_SUBJECT, reinterpret_cast<uint8_t *>(const_cast<char *>(subject.c_str())), 7};
  nzikcd skey{1, &sfield};
  nzirrecl out{};
  ASSERT_EQ(nziotretrieve(ctx, &m, &skey, &out), NZERROR_OK);
  list = static_cast<nzdttlst *>(out.records_nzirrecl);
  ASSERT_EQ(list->count_nzdttlst, 1u);
  EXPECT_EQ(nztest::bytes_of(list->certs_nzdttlst[0]->encder_nzcertctx,
                             list->certs_nzdttlst[0]->encderlen_nzcertctx),
            enc);
  nzdttft_free_trustpts(ctx, &list);

  // A request with its identifier and texts.
  const nztest::Bytes der = {0x30, 0x03, 0x02, 0x01, 0x07};
  const nztest::Bytes id = {9, 8, 7, 6, 5};
  nzdccertreq req{};
  nzstring texts[7];
  const char *words[7] = {"req-1", "one", "two", "three", "four", "five", "six"};
  for (uint32_t i = 0; i < 7; ++i) {
    texts[i] = nztest::text(words[i]);
    req.texts_nzdccertreq[i] = &texts[i];
  }
  // The request borrows the test's own buffers and sits on the stack, so it must not be handed to
  // nzdcrd_destroy_certreq as the retrieved one is.
  req.der_nzdccertreq = const_cast<uint8_t *>(der.data());
  req.derlen_nzdccertreq = static_cast<uint32_t>(der.size());
  req.id_nzdccertreq = const_cast<uint8_t *>(id.data());
  req.idlen_nzdccertreq = static_cast<uint32_t>(id.size());
  nzirrecl reqs{1, &req};
  ASSERT_EQ(nziorstore(ctx, &m, &reqs), NZERROR_OK);
  const std::string name = "req-1";
  nzikfld rfield{NZIK_REQUEST, reinterpret_cast<uint8_t *>(const_cast<char *>(name.c_str())), 5};
  nzikcd rkey{1, &rfield};
  out = {};
  ASSERT_EQ(nziorretrieve(ctx, &m, &rkey, &out), NZERROR_OK);
  auto *got = static_cast<nzdccertreq *>(out.records_nzirrecl);
  EXPECT_EQ(nztest::bytes_of(got->der_nzdccertreq, got->derlen_nzdccertreq), der);
  nztest::Bytes want_id = id;
  // The identifier comes back at the full 16 bytes: 9, 8, 7, 6, 5 followed by eleven zeros. The
  // original length of 5 is not restored.
  want_id.resize(16, 0);
  EXPECT_EQ(nztest::bytes_of(got->id_nzdccertreq, got->idlen_nzdccertreq), want_id);
  // The request's name, which was the search key, is not returned: text 0 comes back empty. The
  // loop therefore starts at 1.
  EXPECT_EQ(got->texts_nzdccertreq[0]->len_nzstring, 0u);
  for (uint32_t i = 1; i < 7; ++i)
    EXPECT_EQ(std::string(got->texts_nzdccertreq[i]->text_nzstring,
                          got->texts_nzdccertreq[i]->len_nzstring),
              words[i])
        << i;
  nzdcrd_destroy_certreq(ctx, &got);
  // An identifier longer than 16 bytes is refused.
  nztest::Bytes long_id(17, 1);
  req.id_nzdccertreq = long_id.data();
  req.idlen_nzdccertreq = 17;
  // The store accepts 17 bytes. The limit shows on retrieval, one byte past the 16 that fit.
  ASSERT_EQ(nziorstore(ctx, &m, &reqs), NZERROR_OK);
  out = {};
  EXPECT_EQ(nziorretrieve(ctx, &m, &rkey, &out), NZERROR_OUTPUT_BUFFER_TOO_SMALL);
  EXPECT_EQ(out.records_nzirrecl, nullptr);

  // A private key leaves encrypted and comes back the same bytes.
  nztest::SelfMade made(ctx, "Owner");
  ASSERT_TRUE(made.ok);
  // The key bytes are borrowed from made, which therefore must not be released until the
  // comparison below is done.
  nzprivkey rec{};
  rec.der_nzprivkey = made.priv.der_nzprivkey;
  rec.derlen_nzprivkey = made.priv.derlen_nzprivkey;
  rec.owner_nzprivkey = nztest::text("CN=Owner");
  rec.password_nzprivkey = nztest::text("key password");
  nzirrecl keys{1, &rec};
  ASSERT_EQ(nziokstore(ctx, &m, &keys), NZERROR_OK);
  const std::string owner = "CN=Owner";
  nzikfld kfield{NZIK_KEY_OWNER, reinterpret_cast<uint8_t *>(const_cast<char *>(owner.c_str())), 8};
  nzikcd kkey{1, &kfield};
  out = {};
  ASSERT_EQ(nziokretrieve(ctx, &m, &kkey, &out), NZERROR_OK);
  auto *key = static_cast<nzprivkey *>(out.records_nzirrecl);
  uint8_t *plain = nullptr;
  uint32_t plainlen = 0;
  // The retrieved record still holds the encrypted key. Decrypting it with the password used for
  // storing allocates plain, which the test has to free itself.
  ASSERT_EQ(nzddrpd(ctx, &rec.password_nzprivkey, key->derlen_nzprivkey, key->der_nzprivkey,
                    &plainlen, &plain),
            NZERROR_OK);
  EXPECT_EQ(nztest::bytes_of(plain, plainlen),
            nztest::bytes_of(made.priv.der_nzprivkey, made.priv.derlen_nzprivkey));
  nzumfree(ctx, reinterpret_cast<void **>(&plain));
  nzdkdvk_destroy_privatekey(ctx, &key);
  made.release();
  ASSERT_EQ(nziocclose(ctx, &m), NZERROR_OK);
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(SecurityServer, AttributesAreAddedAndReadThroughTheRolesCursor) {
  ASSERT_EQ(nzioaopen(ctx, &m), NZERROR_OK);
  nzattent three[3] = {};
  // All three entries carry the same name. The count of 3 below shows that equal names are stored
  // as separate rows and not merged.
  for (auto &e : three) e.desc_nzattent.name_nzattdesc = {const_cast<char *>("dba"), 3};
  nzattrec added{};
  added.entries_nzattrec = three;
  added.nentries_nzattrec = 3;
  nzirrecl alist{1, &added};
  ASSERT_EQ(nzioastore(ctx, &m, &alist), NZERROR_OK);
  EXPECT_EQ(db.rows("SELECT count(*) FROM dbsim_vkf_attributes")[0][0], "3");

  // Ids 5, 5, 9: two ids (A = 2), at most two rows an id; a third row of
  // id 5 makes S = 3.
  dbsim::add_security_role(db, "scott", "roles", 5, "dba", "a1", "b1");
  dbsim::add_security_role(db, "scott", "roles", 5, "dba", "a2", "b2");
  dbsim::add_security_role(db, "scott", "roles", 9, "connect", "a3", "b3");
  // These four rows match the key's sub-attribute "other"; the three under "roles" must be left
  // out. Ids 5, 5, 5, 9 give two entries, the first with three pairs and the second with one.
  dbsim::add_security_role(db, "scott", "other", 5, "dba", "a4", "b4");
  dbsim::add_security_role(db, "scott", "other", 5, "dba", "a5", "b5");
  dbsim::add_security_role(db, "scott", "other", 5, "dba", "a6", "b6");
  dbsim::add_security_role(db, "scott", "other", 9, "connect", "a7", "b7");
  const std::string subject = "scott", subname = "other";
  nzikfld fields[2] = {
      {NZIK_ATT_SUBJECT, reinterpret_cast<uint8_t *>(const_cast<char *>(subject.c_str())), 5},
      {NZIK_SUB_ATTRIBUTE, reinterpret_cast<uint8_t *>(const_cast<char *>(subname.c_str())), 5}};
  nzikcd key{2, fields};
  // Unlike the other retrievals, this one fills a record supplied by the caller. Only its contents
  // are allocated, and nzdafat_free_att releases them.
  nzattrec rec{};
  nzirrecl list{1, &rec};
  ASSERT_EQ(nzioaretrieve(ctx, &m, &key, &list), NZERROR_OK);
  ASSERT_EQ(rec.nentries_nzattrec, 2u);
  const nzattdesc &e0 = rec.entries_nzattrec[0].desc_nzattent;
  const nzattdesc &e1 = rec.entries_nzattrec[1].desc_nzattent;
  EXPECT_EQ(rec.entries_nzattrec[0].kind_nzattent, 5u);
  EXPECT_EQ(std::string(e0.name_nzattdesc.text_nzstring), "dba");
  // Pairs keep the order of the rows, so index 2 is the third row of id 5, with a6 and b6.
  EXPECT_EQ(std::string(static_cast<char *>(e0.subs_nzattdesc[2].second_nzattsub)), "b6");
  EXPECT_EQ(rec.entries_nzattrec[1].kind_nzattent, 9u);
  EXPECT_EQ(std::string(static_cast<char *>(e1.subs_nzattdesc[0].first_nzattsub)), "a7");
  // Id 9 has a single row, a7, so its next slot is expected to be readable and empty, with a null
  // first value.
  EXPECT_EQ(e1.subs_nzattdesc[1].first_nzattsub, nullptr);
  nzdafat_free_att(ctx, &rec);
  // The retrieval ended: the database holds no cursor of the session.
  EXPECT_EQ(db.rows("SELECT count(*) FROM dbsim_vkf_retrievals")[0][0], "0");
  ASSERT_EQ(nziocclose(ctx, &m), NZERROR_OK);
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(SecurityServer, OutputColumnsOfACursorAreDefinedThroughTheCursorCalls) {
  ASSERT_EQ(nzdocon(ctx, &m), NZERROR_OK);
  cda_def *c1 = conn()->c1_nzdoconn;
  ASSERT_EQ(oparse(c1, "select hsecs from sys.v_$timer", -1, 1, 2), 0);
  // The start value is one the timer is not expected to return, so a changed value proves that the
  // fetch wrote through the definition.
  int32_t hsecs = -1;
  // The definition has to come after the parse, which gives the cursor its columns, and before the
  // fetch, which writes to the variable.
  ASSERT_EQ(nzioabi_bind_int(ctx, c1, 1, &hsecs), NZERROR_OK);
  ASSERT_EQ(oexec(c1), 0);
  ASSERT_EQ(ofetch(c1), 0);
  EXPECT_NE(hsecs, -1);
  char text[32] = {};
  uint16_t len = 0;
  // Parsing again on the same cursor starts over, so column 1 can now be defined as text instead
  // of an integer.
  ASSERT_EQ(oparse(c1, "select hsecs from sys.v_$timer", -1, 1, 2), 0);
  ASSERT_EQ(nzioabb_bind_buffer(ctx, c1, 1, text, sizeof text, &len), NZERROR_OK);
  ASSERT_EQ(oexec(c1), 0);
  ASSERT_EQ(ofetch(c1), 0);
  EXPECT_GT(len, 0);
  // The buffer began as all zeros, so strlen stops right after what was written and checks the
  // reported length independently.
  EXPECT_EQ(strlen(text), len);
  // A cursor with no statement refuses the definition.
  EXPECT_EQ(nzioabi_bind_int(ctx, conn()->c2_nzdoconn, 1, &hsecs), NZERROR_JQV_BIND_FAILED);
  ASSERT_EQ(nzdodis(ctx, &m), NZERROR_OK);
  EXPECT_EQ(t.live.size(), before);
}

}  // namespace
