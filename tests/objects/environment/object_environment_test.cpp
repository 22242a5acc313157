#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "datatypes/dates/date_type.h"
#include "kernel/heap/heap.h"
#include "objects/datatypes/collections/collection_pickling.h"
#include "objects/datatypes/datatypes.h"
#include "nls/handles/language_environment.h"
#include "objects/heap/object_heap.h"
#include "objects/object_env_fixture.h"
#include "objects/pickler/pickler_glue.h"
#include "objects/pickler/user_type_callbacks.h"
#include "support/leak_check.h"
#include "support/temp_dir.h"

namespace {

using objtest::Client;
using objtest::client_alloc;
using objtest::client_free;
using objtest::ObjectEnv;

int32_t start(Client* cl, vtuenv** env, int32_t threaded, const char* params, char* buf, uint32_t* len) {
  const koosf sf = {client_alloc, client_free, kouodout, kouodfls};
  lrmctx* lrm = lrmini(nullptr, kouomhndlr, nullptr, 0, nullptr, nullptr);
  int32_t errnum = 0;
  auto* vec = static_cast<koosf*>(client_alloc(cl, sizeof sf));
  *vec = sf;
  const int32_t rc = kouogini(vec, cl, env, threaded, &errnum, nullptr, buf, len, params,
                              params != nullptr ? strlen(params) : 0, lrm);
  lrmtrm(lrm);
  if (rc != KOUO_OK && rc != KOUO_ERROR) client_free(cl, vec);
  return rc;
}

TEST_F(ObjectEnv, StartLaysOutTheEnvironment) {
  const kouenv* b = reinterpret_cast<const kouenv*>(env);
  EXPECT_EQ(ctx, &b->ctx_kouenv);
  EXPECT_EQ(ctx->kgsmp2, env);
  EXPECT_EQ(ctx->kgsfpt, &kogsfv);
  EXPECT_EQ(ctx->kgsdtf, &b->zero_kouenv);
  EXPECT_EQ(env->gblflag_vtuenv & VTUENV_THREADED, 0u);
  EXPECT_EQ(env->clienctx_vtuenv, &client);
  // The state objects, their type numbers and the context's words.
  const kogupg* upg = static_cast<const kogupg*>(env->userpga_vtuenv);
  ASSERT_NE(upg->ses_kogupg, nullptr);
  ASSERT_NE(upg->cal_kogupg, nullptr);
  ASSERT_NE(upg->trn_kogupg, nullptr);
  EXPECT_EQ(upg->prc_kogupg->so_kogprc.kgsspobj.kgssotyp, KOGS_PROCESS);
  EXPECT_EQ(upg->trn_kogupg->so_kogtrn.kgsspobj.kgssoown, &upg->ses_kogupg->so_kogses.kgsspobj);
  EXPECT_EQ(kogugpp(ctx, &upg->trn_kogupg->so_kogtrn.kgsspobj), &upg->prc_kogupg->so_kogprc.kgsspobj);
  EXPECT_EQ(ctx->kgsupg[0], &upg->prc_kogupg);
  EXPECT_EQ(ctx->kgsupg[3], &upg->cal_kogupg);
  EXPECT_EQ(upg->cal_kogupg->heap_kogcal, &upg->chp_kogupg.ds_kogmch);
  EXPECT_STREQ(upg->cal_kogupg->heap_kogcal->kghdscom, "top-most CGA");
  EXPECT_EQ(upg->ses_kogupg->len1_kogses, 0);
  EXPECT_NE(ctx->kgsmup->kgsulid, nullptr);
  EXPECT_NE(ctx->kgsudtx, nullptr);
  EXPECT_NE(ctx->kgefac, nullptr);
  EXPECT_STREQ(ctx->kgefac->kgefanam, "JQV");
  EXPECT_NE(ctx->kgelxg, nullptr);
  // Without a parameter text the cache gets the shared heap's default.
  uint32_t optimal = 0, percent = 0;
  kohgus(ctx, &optimal, &percent, nullptr);
  EXPECT_EQ(optimal, 65536u);
  EXPECT_EQ(percent, 10u);
  EXPECT_EQ(kohugp(ctx)->kohugmax, 65536u + 6553u);
  // The pickler's record and its callback vector.
  ASSERT_NE(kopugp(ctx), nullptr);
  EXPECT_NE(kopugp(ctx)->ctx_kopug, nullptr);
  EXPECT_EQ(kopugp(ctx)->fcs_kopug->orsz_kopefcs, &koporsm);
  EXPECT_EQ(kopugp(ctx)->fcs_kopug->fdoctx_kopefcs, ctx);
  EXPECT_EQ(kopugp(ctx)->fcs_kopug->uptsize_kopefcs, &kopuuptsize);
  EXPECT_EQ(kopugp(ctx)->fcs_kopug->uptpick_kopefcs, &kopupkl);
  EXPECT_EQ(kopugp(ctx)->fcs_kopug->uptupick_kopefcs, &kopuupkl);
  EXPECT_EQ(kopugp(ctx)->fcs_kopug->uptsctx_kopefcs, &kopugp(ctx)->col_kopug);
  EXPECT_EQ(kopugp(ctx)->col_kopug.gp_kolctx, ctx);
  const kopefcs* v = kopugp(ctx)->fcs_kopug;
  EXPECT_EQ(v->colctx_kopefcs, &kopugp(ctx)->col_kopug);
  EXPECT_EQ(v->colsize_kopefcs, &kolcpsiz);
  EXPECT_EQ(v->colcon_kopefcs, &kolcpcon);
  EXPECT_EQ(v->colitc_kopefcs, &kolcpicon);
  EXPECT_EQ(v->colgne_kopefcs, &kolcpinxt);
  EXPECT_EQ(v->colitd_kopefcs, &kolcpidst);
  EXPECT_EQ(kopugp(ctx)->col_kopug.duration_kolctx, KOHD_DEFAULT);
}

TEST(ObjectEnvironmentStart, WithParametersThreadedAndNot) {
  const struct {
    const char* params;
    int32_t threaded;
    uint32_t optimal;
    uint32_t max;
    const char* user;
  } cases[] = {
      {nullptr, 0, 65536, 65536 + 6553, ""},
      {nullptr, 1, 65536, 65536 + 6553, ""},
      {"maximum_sga_heap_size=200000 user_name=SCOTT", 1, 200000, 220000, "SCOTT"},
      {"user_name=abcdefghijklmnopqrstuvwxyz1234", 0, 65536, 65536 + 6553, "abcdefghijklmnopqrstuvwxyz1234"},
  };
  for (const auto& c : cases) {
    Client cl;
    vtuenv* env = nullptr;
    char buf[128] = {};
    uint32_t len = sizeof buf;
    ASSERT_EQ(start(&cl, &env, c.threaded, c.params, buf, &len), KOUO_OK) << buf;
    kgsmp* ctx = env->pga_vtuenv;
    EXPECT_EQ((env->gblflag_vtuenv & VTUENV_THREADED) != 0, c.threaded != 0);
    EXPECT_EQ(kohugp(ctx)->kohugosz, c.optimal);
    EXPECT_EQ(kohugp(ctx)->kohugmax, c.max);
    const kogses* ses = static_cast<const kogupg*>(env->userpga_vtuenv)->ses_kogupg;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ses->nam1_kogses), ses->len1_kogses), c.user);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ses->nam2_kogses), ses->len2_kogses), c.user);
    EXPECT_EQ(kouotrm(env, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(cl.allocs, cl.frees);
  }
}

TEST(ObjectEnvironmentStart, BareResults) {
  Client cl;
  vtuenv* env = nullptr;
  lrmctx* lrm = lrmini(nullptr, kouomhndlr, nullptr, 0, nullptr, nullptr);
  int32_t errnum = 0;
  // Each slot missing in turn.
  for (int slot = 0; slot < 4; slot++) {
    koosf sf = {client_alloc, client_free, kouodout, kouodfls};
    void** slots = reinterpret_cast<void**>(&sf);
    slots[slot] = nullptr;
    EXPECT_EQ(kouogini(&sf, &cl, &env, 0, &errnum, nullptr, nullptr, nullptr, nullptr, 0, lrm), KOUO_NOSLOT);
  }
  const koosf sf = {client_alloc, client_free, kouodout, kouodfls};
  EXPECT_EQ(kouogini(&sf, &cl, nullptr, 0, &errnum, nullptr, nullptr, nullptr, nullptr, 0, lrm), KOUO_NOPLACE);
  EXPECT_EQ(kouogini(&sf, &cl, &env, 0, &errnum, nullptr, nullptr, nullptr, "= =(", 4, lrm), KOUO_PARAMS);
  EXPECT_EQ(cl.allocs, cl.frees);
  EXPECT_EQ(cl.allocs, 1) << "only the parameter text's copy was taken";
  cl.fail_at = cl.allocs + 1;
  EXPECT_EQ(kouogini(&sf, &cl, &env, 0, &errnum, nullptr, nullptr, nullptr, nullptr, 0, lrm), KOUO_NOMEM);
  EXPECT_EQ(env, nullptr);
  lrmtrm(lrm);
  EXPECT_EQ(kouotrm(nullptr, nullptr, nullptr, nullptr), KOUO_NOPLACE);
}

// An allocator that fails in the middle of set-up: the error reaches the
// caller's buffer and nothing stays allocated.
TEST(ObjectEnvironmentStart, FailureLeavesNothing) {
  Client probe;
  vtuenv* env = nullptr;
  char buf[128] = {};
  uint32_t len = sizeof buf;
  ASSERT_EQ(start(&probe, &env, 0, nullptr, buf, &len), KOUO_OK);
  ASSERT_EQ(kouotrm(env, nullptr, nullptr, nullptr), 0);
  for (int at = 3; at <= probe.allocs; at++) {
    Client cl;
    cl.fail_at = at;
    env = nullptr;
    len = sizeof buf;
    const int32_t rc = start(&cl, &env, 0, nullptr, buf, &len);
    EXPECT_EQ(rc, KOUO_ERROR) << at;
    EXPECT_EQ(env, nullptr);
    EXPECT_GT(len, 0u) << at;
    EXPECT_EQ(cl.allocs, cl.frees) << at;
  }
  EXPECT_TRUE(core_no_leaks());
}

TEST(ObjectEnvironmentStart, LongUserNameIsRefused) {
  Client cl;
  vtuenv* env = nullptr;
  char buf[256] = {};
  uint32_t len = sizeof buf;
  EXPECT_EQ(start(&cl, &env, 0, "user_name=abcdefghijklmnopqrstuvwxyz12345", buf, &len), KOUO_ERROR);
  EXPECT_NE(std::string(buf, len).find("19000"), std::string::npos) << buf;
  EXPECT_EQ(cl.allocs, cl.frees);
}

// The process's language: a name that exists nowhere is taken leniently
// (the default language), but a language the installation lists whose
// data cannot be read leaves no language at all, and set-up ends with
// 19000, reported in the caller's buffer, with everything freed. Each case
// runs in a process of its own: the language data and the environment's
// handle are kept per process.
TEST(ObjectEnvironmentStart, ALanguageWhoseDataCannotBeReadEndsSetUp) {
  const char* home = getenv("TUMBIX_HOME");
  ASSERT_NE(home, nullptr);
  const std::filesystem::path data = std::filesystem::path(home) / "xcommon/nls/admin/data";
  ASSERT_TRUE(std::filesystem::exists(data / "lx00003.nlb"));
  // The installation's data without the French language object.
  testsupport::temp_dir dir("nls_data");
  for (const auto& e : std::filesystem::directory_iterator(data)) {
    if (e.path().filename() != "lx00003.nlb") std::filesystem::copy_file(e.path(), dir.path() / e.path().filename());
  }
  const struct {
    const char* lang;
    bool complete;  // the French object is present
    int32_t rc;
  } cases[] = {
      {"FRENCH_FRANCE.WE8ISO8859P1", true, KOUO_OK},
      {"KLINGON_FRANCE.WE8ISO8859P1", false, KOUO_OK},
      {"FRENCH_FRANCE.WE8ISO8859P1", false, KOUO_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + (c.complete ? " complete" : " without the French object"));
    EXPECT_EXIT(
        {
          // The language read by an earlier test of this process is
          // forgotten, as a log-off does.
          lxhclrsave();
          setenv("NLS_LANG", c.lang, 1);
          if (!c.complete) setenv("ZEL_NLS33", dir.path().c_str(), 1);
          Client cl;
          vtuenv* env = nullptr;
          char buf[256] = {};
          uint32_t len = sizeof buf;
          const int32_t rc = start(&cl, &env, 0, nullptr, buf, &len);
          bool ok = rc == c.rc;
          if (rc == KOUO_OK) {
            ok = ok && kouotrm(env, nullptr, nullptr, nullptr) == 0;
          } else {
            ok = ok && env == nullptr && std::string(buf, len).find("19000") != std::string::npos;
            if (!ok) fprintf(stderr, "rc %d: %.*s\n", rc, static_cast<int>(len), buf);
          }
          ok = ok && cl.allocs == cl.frees;
          _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// With the default client the environment runs on system memory.
TEST(ObjectEnvironmentStart, DefaultClient) {
  EXPECT_EXIT(
      {
        vtuenv* env = nullptr;
        char buf[256] = {};
        uint32_t len = sizeof buf;
        bool ok = kouoini(&env, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, buf, &len) == 0;
        ok = ok && env->clienctx_vtuenv == nullptr && env->clientsf_vtuenv->alloc_koosf == kouodalc;
        ok = ok && kouotrm(env, nullptr, nullptr, nullptr) == 0;
        ok = ok && core_no_leaks();
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ObjectEnv, StateObjectsBeginAndEnd) {
  kogupg* upg = static_cast<kogupg*>(env->userpga_vtuenv);
  kogses* ses = upg->ses_kogupg;
  // The session's parts of the other layers end before the session.
  kopodst(ctx, kopugp(ctx)->ctx_kopug);
  kohugc(ctx);
  EXPECT_EQ(kogusec(env), ses) << "beginning a session twice gives the same one";
  // Ending the transaction, then beginning one without a session makes the
  // session first.
  kogutrc(env);
  EXPECT_EQ(upg->trn_kogupg, nullptr);
  kogused(env, KOGU_COMMIT);
  EXPECT_EQ(upg->ses_kogupg, nullptr);
  EXPECT_EQ(ses->so_kogses.kgsspobj.kgssoflg & KGSSO_INIT, 0);
  kogtrn* t = kogutrb(env);
  ASSERT_NE(upg->ses_kogupg, nullptr);
  EXPECT_EQ(t->so_kogtrn.kgsspobj.kgssoown, &upg->ses_kogupg->so_kogses.kgsspobj);
  EXPECT_NE(ctx->kgsmup->kgsulid, nullptr);
  // A session that ends takes its transaction with it.
  kogused(env, KOGU_ROLLBACK);
  EXPECT_EQ(upg->trn_kogupg, nullptr);
  // Ending a call twice: the second does nothing.
  kogucad(env, KOGU_COMMIT);
  EXPECT_EQ(upg->cal_kogupg, nullptr);
  kogucad(env, KOGU_COMMIT);
  kogutrr(env);
  kogusec(env);  // the environment ends with a session
  kohugi(ctx);
  kohinu(ctx, 0, 0);
  kopougi(ctx);
  kopoini(ctx);
}

// Ending the session frees its heap, and with it the records the session
// set-up of the layers made there: the words that named them are cleared,
// so that the next session's heap, which hands the same memory out again,
// is never read as the old records.
TEST_F(ObjectEnv, EndingASessionForgetsTheRecordsItsHeapHeld) {
  kgsmu* uga = ctx->kgsmup;
  void** words[] = {&uga->kohuga, &uga->kotuga, &uga->kocuga, &uga->kodoua, &uga->kopuga};
  for (void** w : words) ASSERT_NE(*w, nullptr);
  // The library cache's user record, made on first use in the session's
  // heap.
  uga->kgluga = kghalp(ctx, uga->kgsmug, 64, 1, nullptr, "kglug");
  kopodst(ctx, kopugp(ctx)->ctx_kopug);
  kohugc(ctx);
  kogutrc(env);
  kogused(env, KOGU_COMMIT);
  for (void** w : words) EXPECT_EQ(*w, nullptr);
  EXPECT_EQ(uga->kgluga, nullptr);
  // A new session whose heap gives out the freed memory again, zeroed: the
  // environment still ends without reading it as the cache's records.
  kogusec(env);
  for (int i = 0; i < 64; ++i) ASSERT_NE(kghalp(ctx, uga->kgsmug, 512, 1, nullptr, "zeroed"), nullptr);
  EXPECT_EQ(uga->kocuga, nullptr);
}

TEST_F(ObjectEnv, SharedExtentAboveTheAllowance) {
  const int32_t before = env->sgaavail_vtuenv;
  int32_t size = 0;
  void* p = nullptr;
  EXPECT_EQ(kogmasg(ctx, nullptr, static_cast<size_t>(before) + 1, 0, &size, &p, 0, nullptr, "x"), nullptr);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(env->sgaavail_vtuenv, before);
}

TEST_F(ObjectEnv, DumpsAndDateErrors) {
  kgsso* ses = &static_cast<kogupg*>(env->userpga_vtuenv)->ses_kogupg->so_kogses.kgsspobj;
  ::testing::internal::CaptureStdout();
  kogusemp(ctx, ses, 1);
  kogfls(ctx);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n  session: session="), std::string::npos) << out;
  EXPECT_NE(out.find(" id=0 name=\n"), std::string::npos) << out;
  // The date library's faults arrive as errors of the environment, with a
  // pending globalization status as their argument.
  ldxx* dctx = static_cast<ldxx*>(ctx->kgsudtx);
  EXPECT_EQ(objtest::protect(ctx, [&] { kolderr(dctx, 1843); }), 1843);
  dctx->ldxxgptr->lxgloerr = 7;
  kgefr fr;
  if (slgset(&fr.kgefrjbf) == 0) {
    kgefrpsh(ctx, &fr);
    kolderr(dctx, 1841);
  }
  EXPECT_EQ(kgegec(ctx, 1), 1841);
  EXPECT_EQ(objtest::first_argument(ctx), 7u);
  kgeres(ctx);
  EXPECT_EQ(dctx->ldxxgptr->lxgloerr, 0u);
}

}  // namespace
