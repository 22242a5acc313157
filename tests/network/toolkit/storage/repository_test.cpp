// The storage repository: rows found by method and kind, key descriptors,
// handles over sources with their method contexts, and the attribute calls
// that go through it. The methods' own rows come with the file and
// database methods; here a handle's sources are driven through rows of the
// test's own to see what the repository does around them.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "network/toolkit/data/attributes.h"
#include "network/toolkit/storage/repository.h"
#include "network/toolkit/self_made.h"
#include "network/toolkit/storage/security_file.h"
#include "network/toolkit/toolkit_support.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

using nztest::Context;
using nztest::Tracker;

using nztest::text;

size_t list_length(nzctx *ctx) {
  size_t n = 0;
  for (nzdpmctx *el = *ctx->ds_nzctx->mclist_nzdsctx; el != nullptr; el = el->next_nzdpmctx) ++n;
  return n;
}

TEST(ToolkitRepository, RowsAreFoundByTheKindsPositionInItsMethodsList) {
  // Every kind of a method's list has its row; other kinds and methods none.
  for (uint32_t i = 0; i < nzitfc; ++i)
    EXPECT_EQ(nzitindx(nullptr, NZ_METHOD_FILE, nzitfoi[i]), &nzitfil[i]);
  for (uint32_t i = 0; i < nzitoc; ++i)
    EXPECT_EQ(nzitindx(nullptr, NZ_METHOD_DATABASE, nzitooi[i]), &nzitzel[i]);
  EXPECT_EQ(nzitindx(nullptr, NZ_METHOD_FILE, NZIR_ATTRIBUTES), nullptr);
  EXPECT_EQ(nzitindx(nullptr, NZ_METHOD_DATABASE, NZIR_WALLET), nullptr);
  EXPECT_EQ(nzitindx(nullptr, NZ_METHOD_DATABASE, NZIR_PLAIN_BYTES), nullptr);
  EXPECT_EQ(nzitindx(nullptr, 23, NZIR_CERTIFICATE), nullptr);
  EXPECT_EQ(nzitindx(nullptr, NZ_METHOD_FILE, 0), nullptr);
  // No slot of a row is empty.
  for (const nzitrow *table : {nzitfil, nzitzel})
    for (uint32_t i = 0; i < NZIT_ROWS; ++i) {
      const nzitrow &r = table[i];
      EXPECT_TRUE(r.store_nzitrow && r.retrieve_nzitrow && r.update_nzitrow &&
                  r.delete_nzitrow && r.control_nzitrow && r.open_nzitrow && r.close_nzitrow);
    }
}

TEST(ToolkitRepository, OpeningAKindTheMethodDoesNotKeepFails) {
  nztest::TrackedContext k;
  ASSERT_EQ(k.c.status, NZERROR_OK);
  Tracker &t = k.t;
  Context &c = k.c;
  const size_t before = k.before;
  const struct {
    uint32_t kind;
    nzirad ad;
  } cases[] = {
      {NZIR_WALLET, {NZ_METHOD_DATABASE, {}, text("u"), text("p"), text("a"), 0}},
      {NZIR_ATTRIBUTES, {NZ_METHOD_FILE, text("/w/attributes.vkf"), {}, {}, {}, 0}},
      {NZIR_CERTIFICATE, {24, text("/w/c.vkf"), {}, {}, {}, 0}},
  };
  for (const auto &k : cases) {
    nzirad ad = k.ad;
    nzirhdl *h = reinterpret_cast<nzirhdl *>(&t);
    EXPECT_EQ(nziropen(c.ctx, &h, k.kind, NZDF_READ_ONLY, 1, &ad), NZERROR_RIO_IO) << k.kind;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(list_length(c.ctx), 0u);
    EXPECT_EQ(t.live.size(), before);
  }
}

TEST(ToolkitRepository, RowsOfMethodsNotBuiltRefuseToOpenAndLeaveNothing) {
  nztest::TrackedContext k;
  ASSERT_EQ(k.c.status, NZERROR_OK);
  Tracker &t = k.t;
  Context &c = k.c;
  const size_t before = k.before;
  // The second source's log-on fails (no cursor calls are linked) after the
  // first source has opened: the open source is released with the handle.
  testsupport::temp_dir dir{"morvex-repo"};
  const std::string path = dir / "certificate.vkf";
  testsupport::spit(path, "");
  nzirad two[2] = {{NZ_METHOD_FILE, text(path.c_str()), {}, {}, {}, 0},
                   {NZ_METHOD_DATABASE, {}, text("u"), text("p"), text("a"), 0}};
  nzirhdl *h = nullptr;
  EXPECT_EQ(nziropen(c.ctx, &h, NZIR_CERTIFICATE, NZDF_READ_ONLY, 2, two),
            NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(list_length(c.ctx), 0u);
  EXPECT_EQ(t.live.size(), before);
  // A handle of no sources cannot be made.
  EXPECT_EQ(nziropen(c.ctx, &h, NZIR_CERTIFICATE, NZDF_READ_ONLY, 0, two),
            NZERROR_MEMORY_ALLOC_0_BYTES);
  EXPECT_EQ(t.live.size(), before);
  // The parameters locate the attributes and the trust points in the
  // database, whose log-on fails.
  for (const uint32_t kind : {uint32_t{NZIR_ATTRIBUTES}, uint32_t{NZIR_TRUST_POINTS}}) {
    EXPECT_EQ(nzihiad_init_ad(c.ctx, &h, 11, kind, NZDF_READ_ONLY, 1),
              NZERROR_DATA_SOURCE_INIT_FAILED);
    EXPECT_EQ(h, nullptr);
  }
  const nzstring u = text("u");
  EXPECT_EQ(nzihpad_provide_ad(c.ctx, &h, &u, &u, &u, nullptr, NZIR_ROOT_CERT, NZDF_READ_ONLY, 1),
            NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(nzihpad_provide_ad(c.ctx, &h, &u, &u, &u, nullptr, NZIR_WALLET, NZDF_READ_ONLY, 1),
            NZERROR_RIO_IO);
  EXPECT_EQ(t.live.size(), before);
}

TEST(ToolkitRepository, KeyDescriptorsCopyTheirFields) {
  nztest::TrackedContext k;
  ASSERT_EQ(k.c.status, NZERROR_OK);
  Tracker &t = k.t;
  Context &c = k.c;
  const size_t before = k.before;
  char subject[] = "CN=a";
  const nzikin in[2] = {{NZIK_SUBJECT, subject, 4}, {NZIK_CERT_TYPE, "X.509v1", 7}};
  nzikcd *kd = nullptr;
  ASSERT_EQ(nzikcnb_create_bind(c.ctx, &kd, 2, in), NZERROR_OK);
  subject[3] = 'b';
  ASSERT_EQ(kd->count_nzikcd, 2u);
  EXPECT_EQ(kd->fields_nzikcd[0].kind_nzikfld, uint32_t{NZIK_SUBJECT});
  EXPECT_EQ(std::string(reinterpret_cast<char *>(kd->fields_nzikcd[0].bytes_nzikfld), 4), "CN=a");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(kd->fields_nzikcd[1].bytes_nzikfld), 7),
            "X.509v1");
  EXPECT_EQ(nzikdestroy(c.ctx, &kd), NZERROR_OK);
  EXPECT_EQ(kd, nullptr);
  EXPECT_EQ(t.live.size(), before);
  // No fields, a field of no bytes, or a refused allocation: nothing is
  // made and nothing stays behind.
  EXPECT_EQ(nzikcnb_create_bind(c.ctx, &kd, 0, in), NZERROR_MEMORY_ALLOC_0_BYTES);
  const nzikin empty[2] = {{NZIK_SUBJECT, "x", 1}, {NZIK_REQUEST, "", 0}};
  EXPECT_EQ(nzikcnb_create_bind(c.ctx, &kd, 2, empty), NZERROR_MEMORY_ALLOC_0_BYTES);
  EXPECT_EQ(kd, nullptr);
  EXPECT_EQ(t.live.size(), before);
  t.refuse = true;
  EXPECT_EQ(nzikcnb_create_bind(c.ctx, &kd, 2, in), NZERROR_MEMORY_ALLOC_FAILED);
  t.refuse = false;
  EXPECT_EQ(t.live.size(), before);
  EXPECT_EQ(nzikcnb_create_bind(nullptr, &kd, 2, in), NZERROR_KD_CREATE);
  EXPECT_EQ(nzikcnb_create_bind(c.ctx, nullptr, 2, in), NZERROR_KD_CREATE);
  EXPECT_EQ(nzikbind(c.ctx), NZERROR_OK);
}

// Rows of the test's own: each source answers a status of its own and
// counts what was asked of it.
struct Probe {
  static std::vector<std::string> calls;
  static nzerror answer[2];
  static int which(nzdpmctx *m) { return m->keys_nzdpmctx[0].text_nzstring[0] == 'a' ? 0 : 1; }
  static nzerror store(nzctx *, nzdpmctx *m, nzirrecl *) {
    calls.push_back("store" + std::to_string(which(m)));
    return answer[which(m)];
  }
  static nzerror retrieve(nzctx *, nzdpmctx *m, nzikcd *, nzirrecl *) {
    calls.push_back("retrieve" + std::to_string(which(m)));
    return answer[which(m)];
  }
  static nzerror other(nzctx *, nzdpmctx *) {
    calls.push_back("other");
    return NZERROR_OK;
  }
  static nzerror close(nzctx *, nzdpmctx *m) {
    calls.push_back("close" + std::to_string(which(m)));
    return NZERROR_FILE_CLOSE_FAILED;
  }
};
std::vector<std::string> Probe::calls;
nzerror Probe::answer[2];
const nzitrow kProbeRow = {Probe::store, Probe::retrieve, Probe::other, Probe::other,
                           Probe::other, Probe::other,    Probe::close};

// A handle over two file sources "a" and "b" driven through the probe row,
// made as nziropen makes one once its sources are open.
nzirhdl *probe_handle(nzctx *ctx) {
  nzerror st = NZERROR_OK;
  auto *h = static_cast<nzirhdl *>(nzumalloc(ctx, sizeof(nzirhdl), &st));
  h->kind_nzirhdl = NZIR_CERTIFICATE;
  h->count_nzirhdl = 2;
  h->mctx_nzirhdl = static_cast<nzdpmctx **>(nzumalloc(ctx, 2 * sizeof(nzdpmctx *), &st));
  h->rows_nzirhdl = static_cast<const nzitrow **>(nzumalloc(ctx, 2 * sizeof(nzitrow *), &st));
  const nzstring a = text("a"), b = text("b");
  nzdpgmc_get_method_ctx(ctx, NZ_METHOD_FILE, &a, &h->mctx_nzirhdl[0]);
  nzdpgmc_get_method_ctx(ctx, NZ_METHOD_FILE, &b, &h->mctx_nzirhdl[1]);
  h->rows_nzirhdl[0] = h->rows_nzirhdl[1] = &kProbeRow;
  return h;
}

TEST(ToolkitRepository, StoreToEverySourceRetrieveFromTheFirstThatHasIt) {
  nztest::TrackedContext k;
  ASSERT_EQ(k.c.status, NZERROR_OK);
  Tracker &t = k.t;
  Context &c = k.c;
  const size_t before = k.before;
  nzirhdl *h = probe_handle(c.ctx);
  nzirrecl list{};
  const struct {
    nzerror a, b;
    nzerror store;
    std::vector<std::string> stored;
    nzerror retrieve;
    std::vector<std::string> retrieved;
  } cases[] = {
      {0, 0, 0, {"store0", "store1"}, 0, {"retrieve0"}},
      {28754, 0, 28754, {"store0"}, 0, {"retrieve0", "retrieve1"}},
      {0, 28755, 28755, {"store0", "store1"}, 0, {"retrieve0"}},
      {28755, 28761, 28755, {"store0"}, 28761, {"retrieve0", "retrieve1"}},
  };
  for (const auto &k : cases) {
    Probe::answer[0] = k.a;
    Probe::answer[1] = k.b;
    Probe::calls.clear();
    EXPECT_EQ(nzirstore(c.ctx, h, &list), k.store);
    EXPECT_EQ(Probe::calls, k.stored);
    Probe::calls.clear();
    EXPECT_EQ(nzirretrieve(c.ctx, h, nullptr, &list), k.retrieve);
    EXPECT_EQ(Probe::calls, k.retrieved);
  }
  // Update, delete and info call no operation.
  Probe::calls.clear();
  EXPECT_EQ(nzirupdate(c.ctx, h), NZERROR_OK);
  EXPECT_EQ(nzirdelete(c.ctx, h), NZERROR_OK);
  EXPECT_EQ(nzirinfo(c.ctx, h), NZERROR_OK);
  EXPECT_TRUE(Probe::calls.empty());
  EXPECT_EQ(nzirupdate(c.ctx, nullptr), NZERROR_RIO_UPDATE);
  EXPECT_EQ(nzirdelete(c.ctx, nullptr), NZERROR_RIO_UPDATE);
  EXPECT_EQ(nzirinfo(c.ctx, nullptr), NZERROR_RIO_UPDATE);
  EXPECT_EQ(nzirstore(c.ctx, nullptr, &list), NZERROR_RIO_STORE);
  EXPECT_EQ(nzirretrieve(c.ctx, nullptr, nullptr, &list), NZERROR_RIO_RETRIEVE);

  // A source another handle shares stays open when this handle closes; a
  // failing close is not reported.
  nzdpmctx *shared = h->mctx_nzirhdl[1];
  ++shared->usecnt_nzdpmctx;
  Probe::calls.clear();
  EXPECT_EQ(nzirclose(c.ctx, &h), NZERROR_OK);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(Probe::calls, std::vector<std::string>{"close0"});
  EXPECT_EQ(list_length(c.ctx), 1u);
  EXPECT_EQ(shared->usecnt_nzdpmctx, 1u);
  EXPECT_EQ(nzirclose(c.ctx, &h), NZERROR_RIO_CLOSE);
  nzdpldl_element(c.ctx, c.ctx->ds_nzctx->mclist_nzdsctx, &shared);
  EXPECT_EQ(t.live.size(), before);
}

TEST(ToolkitRepository, EndingAContextClosesTheHandlesItKeeps) {
  Tracker t;
  nzinitparams p{};
  t.fill(p);
  {
    Context c(&p);
    ASSERT_EQ(c.status, NZERROR_OK);
    c.ctx->ds_nzctx->attrstore_nzdsctx = probe_handle(c.ctx);
    Probe::calls.clear();
  }
  EXPECT_EQ(Probe::calls, (std::vector<std::string>{"close0", "close1"}));
  EXPECT_TRUE(t.live.empty());
}

TEST(ToolkitAttributes, CallsThroughTheRepository) {
  nztest::TrackedContext k;
  ASSERT_EQ(k.c.status, NZERROR_OK);
  Tracker &t = k.t;
  Context &c = k.c;
  const size_t before = k.before;
  nzattrec rec{};
  lxstp subject{}, role{};
  ASSERT_EQ(nzuons_open_nls_string(c.ctx, "scott", 5, &subject), NZERROR_OK);
  ASSERT_EQ(nzuons_open_nls_string(c.ctx, "", 0, &role), NZERROR_OK);
  // The attributes live in the database, whose log-on fails (no cursor
  // calls are linked): the handle cannot open, and nothing stays open or
  // allocated.
  EXPECT_EQ(nzdagsa_get_sub_att(c.ctx, &subject, &role, &rec), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(c.ctx->ds_nzctx->attrstore_nzdsctx, nullptr);
  EXPECT_EQ(t.live.size(), before);
  // The description's blocks pass to the call and are freed by it.
  nzerror st = NZERROR_OK;
  nzattdesc d{};
  d.name_nzattdesc = text("dba");
  d.block_nzattdesc = nzumalloc(c.ctx, 8, &st);
  d.nsubs_nzattdesc = 1;
  d.subs_nzattdesc = static_cast<nzattsub *>(nzumalloc(c.ctx, sizeof(nzattsub), &st));
  memset(d.subs_nzattdesc, 0, sizeof(nzattsub));
  d.subs_nzattdesc[0].first_nzattsub = nzumalloc(c.ctx, 4, &st);
  EXPECT_EQ(nzdacat_create_att(c.ctx, &d), NZERROR_DATA_SOURCE_INIT_FAILED);
  EXPECT_EQ(d.block_nzattdesc, nullptr);
  EXPECT_EQ(d.subs_nzattdesc, nullptr);
  EXPECT_EQ(t.live.size(), before);
  // Missing arguments, and a context without a data layer.
  EXPECT_EQ(nzdagsa_get_sub_att(nullptr, &subject, &role, &rec), NZERROR_ATTRIBUTE_FINISH_FAILED);
  EXPECT_EQ(nzdagsa_get_sub_att(c.ctx, &subject, &role, nullptr), NZERROR_ATTRIBUTE_FINISH_FAILED);
  EXPECT_EQ(nzdacat_create_att(c.ctx, nullptr), NZERROR_ATTRIBUTE_FINISH_FAILED);
  nzctx bare = *c.ctx;
  bare.ds_nzctx = nullptr;
  EXPECT_EQ(nzdagsa_get_sub_att(&bare, &subject, &role, &rec), NZERROR_OK);
  EXPECT_EQ(nzdacat_create_att(&bare, &d), NZERROR_RIO_STORE);
}

}  // namespace
