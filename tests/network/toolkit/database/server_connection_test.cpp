// The security server's connection over a table of cursor calls the test
// scripts: the connect text of each connection mode, the binds a block
// makes of its descriptors, the outcomes, the failure report with the
// database's pending output, and the areas freed whatever the log-off does.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "network/toolkit/certs/trust_points.h"
#include "network/toolkit/data/attributes.h"
#include "network/toolkit/database/database_method.h"
#include "network/toolkit/database/server_connection.h"
#include "network/toolkit/self_made.h"

namespace {

// One obndra call as the script saw it.
struct BindCall {
  std::string name;
  int32_t progvl;
  int32_t ftype;
  bool has_alen;
  uint16_t alen;
  uint32_t maxsiz;
  uint8_t *progv = nullptr;
  uint16_t *alenp = nullptr;  // where a returned length goes
};

// What the scripted cursor calls saw, and where they fail.
struct Script {
  std::string connect_text;
  std::string user;
  std::vector<std::string> calls;
  std::vector<BindCall> binds;
  int fail_bind_at = -1;  // the n-th obndra (from 0) fails
  bool fail_olog = false;
  bool fail_exec = false;
  bool fail_close = false;
  std::vector<std::string> output;  // pending output lines
  std::function<void()> on_exec;     // what the database does in a block
};
Script g;

int fail(cda_def *area, int code) {
  area->rc = static_cast<uint16_t>(code);
  return -code;
}

int s_olog(Lda_Def *lda, uint8_t *, const char *uid, int32_t uidl, const char *, int32_t,
           const char *conn, int32_t connl, uint32_t) {
  g.calls.push_back("olog");
  g.user.assign(uid, static_cast<size_t>(uidl));
  g.connect_text.assign(conn, static_cast<size_t>(connl));
  return g.fail_olog ? fail(lda, 1017) : 0;
}
int s_ologof(Lda_Def *) {
  g.calls.push_back("ologof");
  return 0;
}
int s_oopen(Cda_Def *, Lda_Def *, const char *, int32_t, int32_t, const char *, int32_t) {
  g.calls.push_back("oopen");
  return 0;
}
int s_oclose(Cda_Def *c) {
  g.calls.push_back("oclose");
  return g.fail_close ? fail(c, 1001) : 0;
}
int s_oparse(Cda_Def *, const char *text, int32_t, int32_t, uint32_t) {
  g.calls.push_back(std::string("oparse ") + text);
  return 0;
}
// The state the output read binds: the lines and the count.
uint8_t *g_lines = nullptr;
uint16_t *g_alen = nullptr;
int32_t *g_count = nullptr;
cda_def *g_ce = nullptr;  // the cursor the output read binds on
int s_obndra(Cda_Def *c, const char *name, int32_t, uint8_t *progv, int32_t progvl, int32_t ftype,
             int32_t, int16_t *, uint16_t *alen, uint16_t *, uint32_t maxsiz, uint32_t *,
             const char *, int32_t, int32_t) {
  const int n = static_cast<int>(g.binds.size());
  g.binds.push_back({name, progvl, ftype, alen != nullptr, alen != nullptr ? *alen : uint16_t{0},
                     maxsiz, progv, alen});
  if (std::string(name) == ":lines") {
    g_lines = progv;
    g_alen = alen;
  }
  if (std::string(name) == ":status") {
    g_count = reinterpret_cast<int32_t *>(progv);
    g_ce = c;
  }
  return n == g.fail_bind_at ? fail(c, 1036) : 0;
}
int s_oexec(Cda_Def *c) {
  g.calls.push_back("oexec");
  if (c == g_ce) {
    // The output read: up to ten lines a round.
    int32_t n = 0;
    while (n < *g_count && !g.output.empty()) {
      const std::string &line = g.output.front();
      memcpy(g_lines + 255 * n, line.data(), line.size());
      g_alen[n] = static_cast<uint16_t>(line.size());
      g.output.erase(g.output.begin());
      ++n;
    }
    *g_count = n;
    return 0;
  }
  if (g.fail_exec) return fail(c, 6550);
  if (g.on_exec) g.on_exec();
  return 0;
}
int s_oerhms(Lda_Def *, int16_t code, char *buf, int32_t size) {
  const std::string text = "ZEL-0" + std::to_string(code) + ": a message\nwith a second line";
  const int n = snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
  return n;
}

// One odefin call: position, type, length, and whether a returned-length
// location came with it.
struct DefineCall {
  int32_t pos, ftype, bufl;
  bool has_rlen, has_ind;
};
std::vector<DefineCall> g_defines;
bool g_fail_define = false;
int s_odefin(Cda_Def *c, int32_t pos, uint8_t *, int32_t bufl, int32_t ftype, int32_t scale,
             int16_t *indp, const char *, int32_t, int32_t, uint16_t *rlen, uint16_t *) {
  EXPECT_EQ(scale, -1);
  g_defines.push_back({pos, ftype, bufl, rlen != nullptr, indp != nullptr});
  return g_fail_define ? fail(c, 1007) : 0;
}

constexpr nzdocalls kScripted = {s_olog,   s_ologof, s_oopen,  s_oclose, s_oparse,
                                 s_obndra, s_oexec,  s_oerhms, s_odefin};

class ToolkitServerConnection : public ::testing::Test {
 protected:
  nztest::Lines lines;
  nztest::Tracker t;
  nzinitparams p{};
  nztest::Context *c = nullptr;
  nzctx *ctx = nullptr;
  nzdpmctx m{};
  size_t before = 0;
  void SetUp() override {
    g = Script{};
    g_lines = nullptr;
    g_alen = nullptr;
    g_count = nullptr;
    g_ce = nullptr;
    g_defines.clear();
    g_fail_define = false;
    t.fill(p);
    p.trclevel_nzinitparams = 3;
    p.trccb_nzinitparams = nztest::Lines::callback;
    p.trcctx_nzinitparams = &lines;
    c = new nztest::Context(&p);
    ASSERT_EQ(c->status, NZERROR_OK);
    ctx = c->ctx;
    before = t.live.size();
    m.method_nzdpmctx = NZ_METHOD_DATABASE;
    m.keys_nzdpmctx[0] = {const_cast<char *>("vkfuser"), 7};
    m.keys_nzdpmctx[1] = {const_cast<char *>("secret"), 6};
    set_address("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=sec)(PORT=1521)))");
    nzdoscc_set_cursor_calls(&kScripted);
  }
  void TearDown() override {
    nzdoscc_set_cursor_calls(nullptr);
    delete c;
  }
  void set_address(const char *a) {
    m.keys_nzdpmctx[2] = {const_cast<char *>(a), static_cast<uint32_t>(strlen(a))};
  }
  nzdoconn *conn() { return static_cast<nzdoconn *>(m.mctx_nzdpmctx); }
};

TEST_F(ToolkitServerConnection, EachModeConnectsWithItsDescriptor) {
  const std::string plain = "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=sec)(PORT=1521)))";
  const std::string with_service =
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=sec)(PORT=1521))"
      "(SECURITY=(AUTHENTICATION_SERVICE=BEQ)))";
  struct Case {
    uint32_t mode;
    std::string address;
    std::string expected;
  } cases[] = {
      // Mode 0 passes the address untouched, even a service name.
      {0, "secserver", "secserver"},
      {0, plain, plain},
      {1, plain,
       "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=sec)(PORT=1521))"
       "(SECURITY=(AUTHENTICATION_SERVICE=NONE)))"},
      {1, with_service, with_service},
      {2, plain,
       "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=sec)(PORT=1521))"
       "(SECURITY=(AUTHENTICATION_REQUIRED=TRUE)))"},
      {7, plain, plain},
  };
  for (const Case &k : cases) {
    g = Script{};
    ctx->connmode_nzctx = k.mode;
    set_address(k.address.c_str());
    ASSERT_EQ(nzdocon(ctx, &m), NZERROR_OK) << k.mode << " " << k.address;
    EXPECT_EQ(g.connect_text, k.expected) << k.mode;
    EXPECT_EQ(g.user, "vkfuser");
    EXPECT_EQ(g.calls, (std::vector<std::string>{"olog", "oopen", "oopen", "oopen"}));
    ASSERT_EQ(nzdodis(ctx, &m), NZERROR_OK);
    EXPECT_EQ(m.mctx_nzdpmctx, nullptr);
    EXPECT_EQ(t.live.size(), before);
  }
}

TEST_F(ToolkitServerConnection, FailedLogonsGive28752AndTheAreasWaitForTheClose) {
  g.fail_olog = true;
  EXPECT_EQ(nzdocon(ctx, &m), NZERROR_DATA_SOURCE_INIT_FAILED);
  ASSERT_NE(conn(), nullptr);
  EXPECT_EQ(nzdodis(ctx, &m), NZERROR_OK);
  EXPECT_EQ(t.live.size(), before);
  // The default table is the library's own cursor calls: a log-on to a
  // port nothing listens on fails with the client stack's own error.
  nzdoscc_set_cursor_calls(nullptr);
  EXPECT_EQ(nzdogcc_get_cursor_calls(), &nzdo_cursor_interface);
  EXPECT_EQ(nzdo_cursor_interface.olog, &olog);
  EXPECT_EQ(nzdo_cursor_interface.odefin, &odefin);
  set_address("(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=127.0.0.1)(PORT=1)))");
  EXPECT_EQ(nzdocon(ctx, &m), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(conn()->lda_nzdoconn->rc, 12224);
  EXPECT_EQ(nzdodis(ctx, &m), NZERROR_DATA_SOURCE_TERM_FAILED);
  EXPECT_EQ(t.live.size(), before);
  // A resolution that fails, and a mode-1 descriptor too long to rewrite.
  nzdoscc_set_cursor_calls(&kScripted);
  ctx->connmode_nzctx = 1;
  const std::string long_address =
      "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=" + std::string(480, 'h') + ")))";
  set_address(long_address.c_str());
  EXPECT_EQ(nzdocon(ctx, &m), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(nzdodis(ctx, nullptr), NZERROR_NOT_INITIALIZED);
  EXPECT_EQ(nzdodis(ctx, &m), NZERROR_OK);
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(ToolkitServerConnection, AFailingC1CloseStillFreesAllFiveAreas) {
  ASSERT_EQ(nzdocon(ctx, &m), NZERROR_OK);
  g.calls.clear();
  g.fail_close = true;
  EXPECT_EQ(nzdodis(ctx, &m), NZERROR_DATA_SOURCE_TERM_FAILED);
  // The other closes and the log-off still run, so the session is not
  // left open when its logon area goes.
  EXPECT_EQ(g.calls, (std::vector<std::string>{"oclose", "oclose", "oclose", "ologof"}));
  EXPECT_EQ(m.mctx_nzdpmctx, nullptr);
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(ToolkitServerConnection, BindsFollowTheirDescriptorsAndTwelveAreTooMany) {
  ASSERT_EQ(nzdocon(ctx, &m), NZERROR_OK);
  char out[40];
  uint16_t outlen = 0;
  int32_t number = 42;
  uint8_t raw[18] = {};
  uint8_t *longbuf = nullptr;
  ASSERT_EQ(nzdoclb_create_long_buffer(ctx, &longbuf, 2048), NZERROR_OK);
  uint32_t word = 0;
  memcpy(&word, longbuf, 4);
  EXPECT_EQ(word, 2048u);
  int32_t rc = -1;
  EXPECT_EQ(nzdovxdtk(ctx, conn(), &rc, "begin vkf.p(:one, :two, :three, :four, :five, :six); end;",
                      NZDO_BIND_TEXT_IN, "subject", 7u, NZDO_BIND_TEXT_OUT, out, 40u, &outlen,
                      NZDO_BIND_INTEGER, &number, NZDO_BIND_VARRAW, raw, 16u, NZDO_BIND_LONG,
                      longbuf, NZDO_BIND_ADDRESS, static_cast<void *>(raw), NZDO_BIND_END),
            NZDO_OK);
  EXPECT_EQ(rc, 0);
  // The long buffer is bound with its whole size: the length word, its
  // room and a byte that tells a longer value, so that what comes back
  // stays within it.
  const std::vector<BindCall> expected = {
      {":one", 7, 1, true, 7, 0},   {":two", 40, 1, true, 0, 0}, {":three", 4, 3, false, 0, 0},
      {":four", 16, 15, false, 0, 0}, {":five", 2053, 95, false, 0, 0}, {":six", -1, 102, false, 0, 0}};
  ASSERT_EQ(g.binds.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g.binds[i].name, expected[i].name);
    EXPECT_EQ(g.binds[i].progvl, expected[i].progvl) << i;
    EXPECT_EQ(g.binds[i].ftype, expected[i].ftype) << i;
    EXPECT_EQ(g.binds[i].has_alen, expected[i].has_alen) << i;
  }
  // A text in carries its length as its current length.
  EXPECT_EQ(g.binds[0].alen, 7);
  EXPECT_EQ(g.calls.back(), "oexec");
  nzumfree(ctx, reinterpret_cast<void **>(&longbuf));

  // Eleven binds run; a twelfth gives 6 without executing; so does kind 4.
  auto run = [&](int count) {
    g.calls.clear();
    g.binds.clear();
    int32_t v[12] = {};
    int32_t *a[12];
    for (int i = 0; i < 12; ++i) a[i] = i < count ? &v[i] : nullptr;
    const uint32_t k3 = NZDO_BIND_INTEGER, k0 = NZDO_BIND_END;
    return nzdovxdtk(ctx, conn(), &rc, "begin null; end;", k3, a[0], count > 1 ? k3 : k0, a[1],
                     count > 2 ? k3 : k0, a[2], count > 3 ? k3 : k0, a[3], count > 4 ? k3 : k0,
                     a[4], count > 5 ? k3 : k0, a[5], count > 6 ? k3 : k0, a[6],
                     count > 7 ? k3 : k0, a[7], count > 8 ? k3 : k0, a[8], count > 9 ? k3 : k0,
                     a[9], count > 10 ? k3 : k0, a[10], count > 11 ? k3 : k0, a[11], k0);
  };
  EXPECT_EQ(run(11), NZDO_OK);
  EXPECT_EQ(g.binds.size(), 11u);
  EXPECT_EQ(g.calls.back(), "oexec");
  EXPECT_EQ(run(12), NZDO_BAD_BINDS);
  EXPECT_EQ(g.binds.size(), 12u);
  EXPECT_NE(g.calls.back(), "oexec");
  g.calls.clear();
  EXPECT_EQ(nzdovxdtk(ctx, conn(), &rc, "begin null; end;", NZDO_BIND_INTEGER, &number, 4u,
                      NZDO_BIND_END),
            NZDO_BAD_BINDS);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(g.calls.back(), "oexec");
  ASSERT_EQ(nzdodis(ctx, &m), NZERROR_OK);
  EXPECT_EQ(t.live.size(), before);
}

const BindCall *bound(const std::string &name);

TEST_F(ToolkitServerConnection, FailedBlocksReportTheCodeAndReadThePendingOutput) {
  ASSERT_EQ(nzdocon(ctx, &m), NZERROR_OK);
  int32_t number = 7;
  int32_t rc = 0;
  // A failed bind: C1's code comes back, and the output is read.
  for (int i = 0; i < 12; ++i) g.output.push_back("line " + std::to_string(i));
  g.fail_bind_at = 1;
  EXPECT_EQ(nzdovxdtk(ctx, conn(), &rc, "begin vkf.q(:one, :two); end;", NZDO_BIND_INTEGER, &number,
                      NZDO_BIND_TEXT_IN, "x", 1u, NZDO_BIND_END),
            NZDO_BIND_FAILED);
  EXPECT_EQ(rc, 1036);
  // Ten lines, then the two left: the read runs again while a round is full.
  EXPECT_TRUE(g.output.empty());
  // The lines' array takes no more than the ten its buffer holds.
  ASSERT_NE(bound(":lines"), nullptr);
  EXPECT_EQ(bound(":lines")->maxsiz, 10u);
  EXPECT_EQ(bound(":lines")->progvl, 255);
  int line_traces = 0;
  for (const auto &l : lines.lines) line_traces += l.function == 9162 && l.msgno == 11061;
  EXPECT_EQ(line_traces, 12);
  ASSERT_EQ(nzdodis(ctx, &m), NZERROR_OK);
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(ToolkitServerConnection, OneSharedConnectionServesEveryUseOfAnAccount) {
  const nzstring keys[3] = {m.keys_nzdpmctx[0], m.keys_nzdpmctx[1], m.keys_nzdpmctx[2]};
  nzdpmctx *a = nullptr, *b = nullptr;
  ASSERT_EQ(nzdoiall_init_all(ctx, &a, keys), NZERROR_OK);
  ASSERT_EQ(nzdoiall_init_all(ctx, &b, keys), NZERROR_OK);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->usecnt_nzdpmctx, 2u);
  // One log-on, and the database's output enabled once.
  EXPECT_EQ(g.calls, (std::vector<std::string>{"olog", "oopen", "oopen", "oopen",
                                                "oparse begin dbms_output.enable(10000); end;",
                                                "oexec"}));
  g.calls.clear();
  EXPECT_EQ(nzdotall_terminate_all(ctx, a), NZERROR_OK);
  EXPECT_TRUE(g.calls.empty());
  EXPECT_EQ(nzdotall_terminate_all(ctx, a), NZERROR_OK);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"oclose", "oclose", "oclose", "ologof"}));
  EXPECT_EQ(a->mctx_nzdpmctx, nullptr);
  // A later use of the same account logs on again.
  g.calls.clear();
  ASSERT_EQ(nzdoiall_init_all(ctx, &b, keys), NZERROR_OK);
  EXPECT_EQ(g.calls.front(), "olog");
  EXPECT_EQ(nzdotall_terminate_all(ctx, b), NZERROR_OK);
  EXPECT_EQ(nzdotall_terminate_all(ctx, nullptr), NZERROR_NOT_INITIALIZED);
}

// The bind of a name in the last block, as the database sees it.
const BindCall *bound(const std::string &name) {
  for (auto it = g.binds.rbegin(); it != g.binds.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

// The database's answer in a long buffer: the length word, then the bytes.
void answer_long(const std::string &name, const nztest::Bytes &bytes, uint32_t len) {
  uint8_t *buf = bound(name)->progv;
  memcpy(buf, &len, sizeof len);
  memcpy(buf + 4, bytes.data(), std::min<size_t>(bytes.size(), 2048));
}

TEST_F(ToolkitServerConnection, CertificateRowsRunTheirBlocksAndCheckWhatComesBack) {
  nztest::SelfMade made(ctx, "Stored");
  ASSERT_TRUE(made.ok);
  ASSERT_EQ(nziocopen(ctx, &m), NZERROR_OK);
  EXPECT_EQ(g.calls.back(), "oexec");

  // A store sends the subject, the DER, the label, the type and the dates.
  nzirrecl one{1, made.cert};
  g.binds.clear();
  ASSERT_EQ(nziocstore(ctx, &m, &one), NZERROR_OK);
  ASSERT_EQ(g.binds.size(), 6u);
  EXPECT_EQ(g.binds[0].ftype, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(g.binds[0].progv), g.binds[0].alen), "CN=Stored");
  EXPECT_EQ(g.binds[1].ftype, 95);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(g.binds[3].progv), g.binds[3].alen), "X.509v1");
  EXPECT_EQ(g.binds[4].alen, 19);  // "dd-mm-yyyy hh:mm:ss"

  // A retrieve names the subject and the type, and decodes what comes back.
  const std::string subject = "CN=Stored", type = "X.509v1";
  nzikfld fields[2] = {{NZIK_CERT_TYPE, reinterpret_cast<uint8_t *>(const_cast<char *>(type.c_str())), 7},
                       {NZIK_SUBJECT, reinterpret_cast<uint8_t *>(const_cast<char *>(subject.c_str())), 9}};
  nzikcd key{2, fields};
  for (const uint32_t len : {static_cast<uint32_t>(made.der.size()), 2049u}) {
    g.on_exec = [&] { answer_long(":three", made.der, len); };
    nzirrecl out{};
    const nzerror st = nziocretrieve(ctx, &m, &key, &out);
    if (len > 2048) {
      // More than the buffer's room is refused, and no certificate made.
      EXPECT_EQ(st, NZERROR_OUTPUT_BUFFER_TOO_SMALL);
      EXPECT_EQ(out.records_nzirrecl, nullptr);
      continue;
    }
    ASSERT_EQ(st, NZERROR_OK);
    auto *cert = static_cast<nzcertctx *>(out.records_nzirrecl);
    EXPECT_EQ(nztest::ber_of(ctx, cert), made.der);
    nzdcfcx_free_cert_ctx(ctx, &cert);
  }
  // Root and repository certificates come back the same way.
  for (const uint32_t kind : {uint32_t{NZIR_ROOT_CERT}, uint32_t{NZIR_REPOSITORY_CERT}}) {
    g.on_exec = [&] { answer_long(":one", made.der, static_cast<uint32_t>(made.der.size())); };
    nzirrecl out{};
    ASSERT_EQ(nziocretrieve_type(ctx, &m, kind, &out), NZERROR_OK);
    auto *cert = static_cast<nzcertctx *>(out.records_nzirrecl);
    EXPECT_EQ(nztest::ber_of(ctx, cert), made.der);
    nzdcfcx_free_cert_ctx(ctx, &cert);
  }
  g.on_exec = nullptr;
  // A key without the type, a failing block, missing records.
  nzikcd partial{1, &fields[1]};
  nzirrecl out{};
  EXPECT_EQ(nziocretrieve(ctx, &m, &partial, &out), NZERROR_OBJECT_GET_FAILED);
  g.fail_exec = true;
  EXPECT_EQ(nziocretrieve(ctx, &m, &key, &out), NZERROR_OBJECT_GET_FAILED);
  EXPECT_EQ(nziocstore(ctx, &m, &one), NZERROR_OBJECT_STORE_FAILED);
  g.fail_exec = false;
  EXPECT_EQ(nziocretrieve(ctx, &m, &key, nullptr), NZERROR_RIO_RECORD);
  EXPECT_EQ(nziocstore(ctx, &m, nullptr), NZERROR_RIO_RECORD);
  EXPECT_EQ(nziocopen(ctx, nullptr), NZERROR_RIO_OPEN);
  ASSERT_EQ(nziocclose(ctx, &m), NZERROR_OK);
  EXPECT_EQ(nziocretrieve(ctx, &m, &key, &out), NZERROR_RIO_RETRIEVE);
  made.release();
  EXPECT_EQ(t.live.size(), before);
}

// The database's side of an attribute retrieval: the counts, then rows of
// {id, name, first, second, end flag}.
struct Row {
  int32_t id;
  std::string name, first, second;
  int32_t end;
};

// A text out: the bytes and their returned length.
void answer_text(const std::string &name, const std::string &text) {
  const BindCall *b = bound(name);
  memcpy(b->progv, text.data(), text.size());
  *b->alenp = static_cast<uint16_t>(text.size());
}

TEST_F(ToolkitServerConnection, AttributesAreGroupedByIdIntoTheCountedElements) {
  ASSERT_EQ(nzioaopen(ctx, &m), NZERROR_OK);
  const std::string subject = "scott", subname = "roles";
  nzikfld fields[2] = {{NZIK_ATT_SUBJECT, reinterpret_cast<uint8_t *>(const_cast<char *>(subject.c_str())), 5},
                       {NZIK_SUB_ATTRIBUTE, reinterpret_cast<uint8_t *>(const_cast<char *>(subname.c_str())), 5}};
  nzikcd key{2, fields};
  struct Case {
    int32_t a, s;
    std::vector<Row> rows;
    uint32_t fetches;  // fetch blocks run
    bool ended;        // the cursor was ended by its own block
  } cases[] = {
      // Ids 5, 5, 9: element 0 gets two sub-elements, element 1 one.
      {2, 3, {{5, "dba", "a1", "b1", 0}, {5, "dba", "a2", "b2", 0}, {9, "connect", "a3", "b3", 0},
              {0, "", "", "", 1}}, 4, false},
      // An end flag on the first fetch leaves A elements with empty names.
      {2, 3, {{0, "", "", "", 1}}, 1, false},
      // At most A times S rows are fetched; a row past an element's
      // sub-elements ends the fetch.
      {1, 1, {{5, "dba", "x", "y", 0}, {6, "other", "x", "y", 0}}, 1, true},
      {2, 1, {{5, "dba", "x", "y", 0}, {5, "dba", "x", "y", 0}}, 2, true},
  };
  for (const Case &k : cases) {
    g.calls.clear();
    g.binds.clear();
    size_t next = 0;
    uint32_t fetches = 0;
    g.on_exec = [&] {
      const std::string &block = g.calls[g.calls.size() - 2];
      if (block.find("get_attribute_count") != std::string::npos) {
        memcpy(bound(":three")->progv, &k.a, 4);
        memcpy(bound(":four")->progv, &k.s, 4);
      } else if (block.find("fetch_tumbix_roles_cursor") != std::string::npos) {
        ++fetches;
        const Row &r = k.rows[next < k.rows.size() ? next++ : k.rows.size() - 1];
        memcpy(bound(":one")->progv, &r.id, 4);
        memcpy(bound(":five")->progv, &r.end, 4);
        answer_text(":two", r.name);
        answer_text(":three", r.first);
        answer_text(":four", r.second);
      }
    };
    nzattrec rec{};
    nzirrecl list{1, &rec};
    ASSERT_EQ(nzioaretrieve(ctx, &m, &key, &list), NZERROR_OK);
    EXPECT_EQ(fetches, k.fetches);
    EXPECT_EQ(rec.nentries_nzattrec, static_cast<uint32_t>(k.a));
    bool ended = false;
    for (const auto &c : g.calls) ended = ended || c.find("end_tumbix_roles_cursor") != std::string::npos;
    EXPECT_EQ(ended, k.ended);
    EXPECT_NE(g.calls[g.calls.size() - 2].find("finish_retrieval"), std::string::npos);
    if (k.rows.size() == 4) {
      EXPECT_EQ(rec.entries_nzattrec[0].kind_nzattent, 5u);
      EXPECT_EQ(std::string(rec.entries_nzattrec[0].desc_nzattent.name_nzattdesc.text_nzstring), "dba");
      EXPECT_EQ(std::string(static_cast<char *>(
                    rec.entries_nzattrec[0].desc_nzattent.subs_nzattdesc[1].second_nzattsub)),
                "b2");
      EXPECT_EQ(rec.entries_nzattrec[1].kind_nzattent, 9u);
      EXPECT_NE(rec.entries_nzattrec[0].desc_nzattent.subs_nzattdesc[1].first_nzattsub, nullptr);
      EXPECT_EQ(rec.entries_nzattrec[0].desc_nzattent.subs_nzattdesc[2].first_nzattsub, nullptr);
      EXPECT_NE(rec.entries_nzattrec[1].desc_nzattent.subs_nzattdesc[0].first_nzattsub, nullptr);
      EXPECT_EQ(rec.entries_nzattrec[1].desc_nzattent.subs_nzattdesc[1].first_nzattsub, nullptr);
    }
    if (k.rows.size() == 1) {
      for (uint32_t i = 0; i < rec.nentries_nzattrec; ++i)
        EXPECT_EQ(rec.entries_nzattrec[i].desc_nzattent.name_nzattdesc.len_nzstring, 0u);
    }
    nzdafat_free_att(ctx, &rec);
  }
  g.on_exec = nullptr;

  // Storing three elements runs the add block three times, stopping at the
  // first failure.
  nzattent three[3] = {};
  for (auto &e : three) e.desc_nzattent.name_nzattdesc = {const_cast<char *>("dba"), 3};
  nzattrec rec{};
  rec.entries_nzattrec = three;
  rec.nentries_nzattrec = 3;
  nzirrecl list{1, &rec};
  g.calls.clear();
  EXPECT_EQ(nzioastore(ctx, &m, &list), NZERROR_OK);
  int adds = 0;
  for (const auto &c : g.calls) adds += c.find("add_attribute") != std::string::npos;
  EXPECT_EQ(adds, 3);
  g.calls.clear();
  g.fail_exec = true;
  EXPECT_EQ(nzioastore(ctx, &m, &list), NZERROR_OBJECT_STORE_FAILED);
  adds = 0;
  for (const auto &c : g.calls) adds += c.find("add_attribute") != std::string::npos;
  EXPECT_EQ(adds, 1);
  // A failing start and finish.
  nzattrec empty{};
  nzirrecl elist{1, &empty};
  EXPECT_EQ(nzioaretrieve(ctx, &m, &key, &elist), NZERROR_ATTRIBUTE_FINISH_FAILED);
  g.fail_exec = false;
  EXPECT_EQ(nzioaopen(nullptr, &m), NZERROR_RIO_RECORD);
  ASSERT_EQ(nziocclose(ctx, &m), NZERROR_OK);
  EXPECT_EQ(nzioaretrieve(ctx, &m, &key, &elist), NZERROR_NOT_INITIALIZED);
  EXPECT_EQ(nzioastore(ctx, &m, &list), NZERROR_NOT_INITIALIZED);
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(ToolkitServerConnection, PrivateKeysLeaveEncryptedAndComeBackEncrypted) {
  nztest::SelfMade made(ctx, "Owner");
  ASSERT_TRUE(made.ok);
  ASSERT_EQ(nziokopen(ctx, &m), NZERROR_OK);
  // Connecting is all the key row's open does.
  EXPECT_EQ(g.calls.back(), "oopen");
  nzprivkey rec{};
  rec.der_nzprivkey = made.priv.der_nzprivkey;
  rec.derlen_nzprivkey = made.priv.derlen_nzprivkey;
  rec.owner_nzprivkey = nztest::text("CN=Owner");
  rec.password_nzprivkey = nztest::text("key password");
  nzirrecl one{1, &rec};
  nztest::Bytes sent;
  g.on_exec = [&] {
    const uint8_t *buf = bound(":two")->progv;
    uint32_t len = 0;
    memcpy(&len, buf, 4);
    sent.assign(buf + 4, buf + 4 + len);
  };
  ASSERT_EQ(nziokstore(ctx, &m, &one), NZERROR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(bound(":one")->progv), bound(":one")->alen),
            "CN=Owner");
  // What left is the key under the password.
  uint8_t *plain = nullptr;
  uint32_t plainlen = 0;
  ASSERT_EQ(nzddrpd(ctx, &rec.password_nzprivkey, static_cast<uint32_t>(sent.size()), sent.data(),
                    &plainlen, &plain),
            NZERROR_OK);
  EXPECT_EQ(nztest::bytes_of(plain, plainlen),
            nztest::bytes_of(made.priv.der_nzprivkey, made.priv.derlen_nzprivkey));
  nzumfree(ctx, reinterpret_cast<void **>(&plain));

  const std::string owner = "CN=Owner";
  nzikfld field{NZIK_KEY_OWNER, reinterpret_cast<uint8_t *>(const_cast<char *>(owner.c_str())), 8};
  nzikcd key{1, &field};
  for (const uint32_t len : {static_cast<uint32_t>(sent.size()), 2049u}) {
    g.on_exec = [&] { answer_long(":one", sent, len); };
    nzirrecl out{};
    const nzerror st = nziokretrieve(ctx, &m, &key, &out);
    if (len > 2048) {
      EXPECT_EQ(st, NZERROR_OUTPUT_BUFFER_TOO_SMALL);
      EXPECT_EQ(out.records_nzirrecl, nullptr);
      continue;
    }
    ASSERT_EQ(st, NZERROR_OK);
    auto *got = static_cast<nzprivkey *>(out.records_nzirrecl);
    EXPECT_EQ(nztest::bytes_of(got->der_nzprivkey, got->derlen_nzprivkey), sent);
    nzdkdvk_destroy_privatekey(ctx, &got);
  }
  g.on_exec = nullptr;
  // The key must name the owner first.
  nzikfld subject{NZIK_SUBJECT, field.bytes_nzikfld, 8};
  nzikcd wrong{1, &subject};
  nzirrecl out{};
  EXPECT_EQ(nziokretrieve(ctx, &m, &wrong, &out), NZERROR_RIO_RETRIEVE);
  g.fail_exec = true;
  EXPECT_EQ(nziokstore(ctx, &m, &one), NZERROR_OBJECT_STORE_FAILED);
  EXPECT_EQ(nziokretrieve(ctx, &m, &key, &out), NZERROR_OBJECT_GET_FAILED);
  g.fail_exec = false;
  EXPECT_EQ(nziokstore(ctx, &m, nullptr), NZERROR_RIO_RECORD);
  EXPECT_EQ(nziokopen(nullptr, &m), NZERROR_RIO_RECORD);
  ASSERT_EQ(nziocclose(ctx, &m), NZERROR_OK);
  EXPECT_EQ(nziokstore(ctx, &m, &one), NZERROR_RIO_RETRIEVE);
  made.release();
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(ToolkitServerConnection, TrustPointsTravelEncryptedAndComeBackAsAListOfOne) {
  ASSERT_EQ(nziotopen(ctx, &m), NZERROR_OK);
  // The trust-point rows enable the database's output as the certificate
  // rows do.
  EXPECT_EQ(g.calls[g.calls.size() - 2], "oparse begin dbms_output.enable(10000); end;");
  const nztest::Bytes enc = {0x30, 0x82, 0x01, 0x02, 0xaa, 0xbb, 0xcc};
  nzdttlst *list = nullptr;
  ASSERT_EQ(nzdttct_create_trustpts(ctx, &list, 1), NZERROR_OK);
  nzirrecl one{1, list};
  // No encrypted bytes on the first certificate: nothing is sent.
  g.calls.clear();
  EXPECT_EQ(nziotstore(ctx, &m, &one), NZERROR_RIO_RETRIEVE);
  EXPECT_TRUE(g.calls.empty());
  nzcertctx *first = list->certs_nzdttlst[0];
  first->encder_nzcertctx = static_cast<uint8_t *>(nzumalloc(ctx, enc.size(), nullptr));
  memcpy(first->encder_nzcertctx, enc.data(), enc.size());
  first->encderlen_nzcertctx = static_cast<uint32_t>(enc.size());
  nztest::Bytes sent;
  g.on_exec = [&] {
    const uint8_t *buf = bound(":two")->progv;
    uint32_t len = 0;
    memcpy(&len, buf, 4);
    sent.assign(buf + 4, buf + 4 + len);
  };
  g.binds.clear();
  ASSERT_EQ(nziotstore(ctx, &m, &one), NZERROR_OK);
  EXPECT_NE(g.calls[g.calls.size() - 2].find("vkfadmin.set_subject_trustpoint(:one, :two)"),
            std::string::npos);
  // A list the toolkit made owns no block: its text goes empty.
  ASSERT_EQ(g.binds.size(), 2u);
  EXPECT_EQ(g.binds[0].ftype, 1);
  EXPECT_EQ(g.binds[0].alen, 0);
  EXPECT_EQ(g.binds[1].ftype, 95);
  EXPECT_EQ(sent, enc);
  nzdttft_free_trustpts(ctx, &list);

  const std::string subject = "CN=Trusted";
  nzikfld field{NZIK_SUBJECT, reinterpret_cast<uint8_t *>(const_cast<char *>(subject.c_str())), 10};
  nzikcd key{1, &field};
  for (const uint32_t len : {static_cast<uint32_t>(enc.size()), 2049u}) {
    g.binds.clear();
    g.on_exec = [&] { answer_long(":one", enc, len); };
    nzirrecl out{};
    const nzerror st = nziotretrieve(ctx, &m, &key, &out);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bound(":two")->progv), bound(":two")->alen),
              subject);
    if (len > 2048) {
      EXPECT_EQ(st, NZERROR_OUTPUT_BUFFER_TOO_SMALL);
      EXPECT_EQ(out.records_nzirrecl, nullptr);
      continue;
    }
    ASSERT_EQ(st, NZERROR_OK);
    auto *got = static_cast<nzdttlst *>(out.records_nzirrecl);
    ASSERT_EQ(got->count_nzdttlst, 1u);
    const nzcertctx *tp = got->certs_nzdttlst[0];
    EXPECT_EQ(nztest::bytes_of(tp->encder_nzcertctx, tp->encderlen_nzcertctx), enc);
    nzdttft_free_trustpts(ctx, &got);
  }
  g.on_exec = nullptr;
  // A key without a subject, a failing block, missing records.
  nzikfld other{NZIK_KEY_OWNER, field.bytes_nzikfld, 10};
  nzikcd wrong{1, &other};
  nzirrecl out{};
  EXPECT_EQ(nziotretrieve(ctx, &m, &wrong, &out), NZERROR_RIO_RETRIEVE);
  g.fail_exec = true;
  EXPECT_EQ(nziotretrieve(ctx, &m, &key, &out), NZERROR_OBJECT_GET_FAILED);
  g.fail_exec = false;
  EXPECT_EQ(nziotstore(ctx, &m, nullptr), NZERROR_RIO_RECORD);
  EXPECT_EQ(nziotretrieve(ctx, &m, &key, nullptr), NZERROR_RIO_RECORD);
  EXPECT_EQ(nziotopen(ctx, nullptr), NZERROR_RIO_OPEN);
  ASSERT_EQ(nziocclose(ctx, &m), NZERROR_OK);
  EXPECT_EQ(nziotretrieve(ctx, &m, &key, &out), NZERROR_RIO_RETRIEVE);
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(ToolkitServerConnection, RequestsTravelWithTheirTextsInTheBlocksOrder) {
  ASSERT_EQ(nzioropen(ctx, &m), NZERROR_OK);
  // Connecting is all the request row's open does.
  EXPECT_EQ(g.calls.back(), "oopen");
  // Two records: S, T1 ... T6 named after their place in the record.
  const char *const names[7] = {"S", "T1", "T2", "T3", "T4", "T5", "T6"};
  nzdccertreq *recs[2] = {};
  nzdccertreq two[2];
  const nztest::Bytes der = {0x30, 0x03, 0x02, 0x01, 0x05};
  const nztest::Bytes id = {1, 2, 3, 4};
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(nzdcrc_create_certreq(ctx, &recs[r]), NZERROR_OK);
    for (uint32_t i = 0; i < 7; ++i) {
      const std::string text = std::string(names[i]) + "-" + std::to_string(r);
      ASSERT_EQ(nzstr_alloc(ctx, recs[r]->texts_nzdccertreq[i], text.c_str(),
                            static_cast<uint32_t>(text.size())),
                NZERROR_OK);
    }
    recs[r]->der_nzdccertreq = const_cast<uint8_t *>(der.data());
    recs[r]->derlen_nzdccertreq = static_cast<uint32_t>(der.size());
    recs[r]->id_nzdccertreq = const_cast<uint8_t *>(id.data());
    recs[r]->idlen_nzdccertreq = static_cast<uint32_t>(id.size());
    two[r] = *recs[r];
  }
  nzirrecl list{2, two};
  std::vector<std::vector<std::string>> seen;
  g.on_exec = [&] {
    std::vector<std::string> texts;
    for (const char *name : {":one", ":four", ":five", ":six", ":seven", ":eight", ":nine"})
      texts.emplace_back(reinterpret_cast<char *>(bound(name)->progv), bound(name)->alen);
    uint32_t len = 0;
    memcpy(&len, bound(":two")->progv, 4);
    EXPECT_EQ(nztest::bytes_of(bound(":two")->progv + 4, len), der);
    memcpy(&len, bound(":three")->progv, 4);
    EXPECT_EQ(nztest::bytes_of(bound(":three")->progv + 4, len), id);
    seen.push_back(texts);
  };
  ASSERT_EQ(nziorstore(ctx, &m, &list), NZERROR_OK);
  // :six takes T4 and :seven T3, as the package's procedure has them.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::vector<std::string>{"S-1", "T1-1", "T2-1", "T4-1", "T3-1", "T5-1",
                                               "T6-1"}));
  // The first failing block ends the store.
  g.on_exec = nullptr;
  g.fail_exec = true;
  g.calls.clear();
  EXPECT_EQ(nziorstore(ctx, &m, &list), NZERROR_OBJECT_STORE_FAILED);
  int stores = 0;
  for (const auto &c : g.calls) stores += c.find("store_certificate_request") != std::string::npos;
  EXPECT_EQ(stores, 1);
  g.fail_exec = false;
  for (nzdccertreq *r : recs) {
    r->der_nzdccertreq = nullptr;
    r->derlen_nzdccertreq = 0;
    r->id_nzdccertreq = nullptr;
    r->idlen_nzdccertreq = 0;
    nzdcrd_destroy_certreq(ctx, &r);
  }

  // A retrieve names the request by a first field of kind 13; :six to
  // :eleven fill T1, T2, T4, T3, T5, T6.
  const std::string name = "request-7";
  nzikfld field{NZIK_REQUEST, reinterpret_cast<uint8_t *>(const_cast<char *>(name.c_str())), 9};
  nzikcd key{1, &field};
  struct Case {
    uint32_t derlen;
    uint16_t idlen;
    nzerror expected;
  } cases[] = {{static_cast<uint32_t>(der.size()), 4, NZERROR_OK},
               {2049, 4, NZERROR_OUTPUT_BUFFER_TOO_SMALL},
               {static_cast<uint32_t>(der.size()), 17, NZERROR_OUTPUT_BUFFER_TOO_SMALL}};
  for (const Case &k : cases) {
    g.binds.clear();
    g.on_exec = [&] {
      answer_long(":two", der, k.derlen);
      uint8_t *raw = bound(":three")->progv;
      memcpy(raw, &k.idlen, 2);
      memcpy(raw + 2, id.data(), id.size());
      const char *outs[] = {":six", ":seven", ":eight", ":nine", ":ten", ":eleven"};
      const char *texts[] = {"one", "two", "four", "three", "five", "six"};
      for (int i = 0; i < 6; ++i) answer_text(outs[i], texts[i]);
    };
    nzirrecl out{};
    const nzerror st = nziorretrieve(ctx, &m, &key, &out);
    ASSERT_EQ(st, k.expected) << k.derlen << " " << k.idlen;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bound(":one")->progv), bound(":one")->alen),
              name);
    EXPECT_EQ(bound(":three")->ftype, 15);
    EXPECT_EQ(bound(":five")->ftype, 3);
    if (st != NZERROR_OK) {
      EXPECT_EQ(out.records_nzirrecl, nullptr);
      continue;
    }
    auto *got = static_cast<nzdccertreq *>(out.records_nzirrecl);
    EXPECT_EQ(nztest::bytes_of(got->der_nzdccertreq, got->derlen_nzdccertreq), der);
    // The identifier is kept at 16 bytes.
    ASSERT_EQ(got->idlen_nzdccertreq, 16u);
    nztest::Bytes want_id = id;
    want_id.resize(16, 0);
    EXPECT_EQ(nztest::bytes_of(got->id_nzdccertreq, 16), want_id);
    const char *want[7] = {"", "one", "two", "three", "four", "five", "six"};
    for (uint32_t i = 0; i < 7; ++i) {
      const nzstring *s = got->texts_nzdccertreq[i];
      EXPECT_EQ(std::string(s->text_nzstring != nullptr ? s->text_nzstring : "", s->len_nzstring),
                want[i])
          << i;
    }
    nzdcrd_destroy_certreq(ctx, &got);
  }
  // A first field of another kind sends the empty name (the database
  // leaves the buffers as they were: a DER of the whole room).
  g.on_exec = nullptr;
  nzikfld other{NZIK_SUBJECT, field.bytes_nzikfld, 9};
  nzikcd any{1, &other};
  nzirrecl out{};
  ASSERT_EQ(nziorretrieve(ctx, &m, &any, &out), NZERROR_OK);
  EXPECT_EQ(bound(":one")->alen, 0);
  auto *got = static_cast<nzdccertreq *>(out.records_nzirrecl);
  EXPECT_EQ(got->derlen_nzdccertreq, 2048u);
  nzdcrd_destroy_certreq(ctx, &got);
  g.fail_exec = true;
  EXPECT_EQ(nziorretrieve(ctx, &m, &key, &out), NZERROR_OBJECT_GET_FAILED);
  g.fail_exec = false;
  EXPECT_EQ(nziorretrieve(ctx, &m, nullptr, &out), NZERROR_RIO_RETRIEVE);
  EXPECT_EQ(nziorstore(ctx, &m, nullptr), NZERROR_RIO_RECORD);
  EXPECT_EQ(nzioropen(ctx, nullptr), NZERROR_RIO_OPEN);
  ASSERT_EQ(nziocclose(ctx, &m), NZERROR_OK);
  EXPECT_EQ(nziorstore(ctx, &m, &list), NZERROR_RIO_STORE);
  EXPECT_EQ(t.live.size(), before);
}

TEST_F(ToolkitServerConnection, OutputColumnsAreDefinedAsIntegersOrTexts) {
  ASSERT_EQ(nzdocon(ctx, &m), NZERROR_OK);
  int32_t value = 0;
  char text[64];
  uint16_t len = 0;
  EXPECT_EQ(nzioabi_bind_int(ctx, conn()->c1_nzdoconn, 1, &value), NZERROR_OK);
  EXPECT_EQ(nzioabb_bind_buffer(ctx, conn()->c1_nzdoconn, 2, text, sizeof text, &len), NZERROR_OK);
  ASSERT_EQ(g_defines.size(), 2u);
  EXPECT_EQ(g_defines[0].pos, 1);
  EXPECT_EQ(g_defines[0].ftype, 3);
  EXPECT_EQ(g_defines[0].bufl, 4);
  EXPECT_FALSE(g_defines[0].has_ind);
  EXPECT_EQ(g_defines[1].ftype, 1);
  EXPECT_EQ(g_defines[1].bufl, 64);
  EXPECT_TRUE(g_defines[1].has_rlen);
  g_fail_define = true;
  EXPECT_EQ(nzioabi_bind_int(ctx, conn()->c1_nzdoconn, 1, &value), NZERROR_JQV_BIND_FAILED);
  EXPECT_EQ(nzioabb_bind_buffer(ctx, conn()->c1_nzdoconn, 2, text, sizeof text, &len),
            NZERROR_JQV_BIND_FAILED);
  EXPECT_EQ(nzioabi_bind_int(ctx, nullptr, 1, &value), NZERROR_JQV_BIND_FAILED);
  ASSERT_EQ(nzdodis(ctx, &m), NZERROR_OK);
  // The library's cursor calls refuse a definition on a cursor that was
  // never opened.
  nzdoscc_set_cursor_calls(nullptr);
  cda_def cursor{};
  EXPECT_EQ(nzioabi_bind_int(ctx, &cursor, 1, &value), NZERROR_JQV_BIND_FAILED);
  EXPECT_EQ(t.live.size(), before);
}

}  // namespace
