// Packages and program calls of the product registry, over a product table
// of test packages whose entry routines count their calls.
#include "core/registry/packages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core_meta.h"
#include "core/format/formatter.h"

namespace {

// What the test package's start does.
enum class Start { kGood, kFail, kNoPrimary, kNoInterface };

// Steers test_pkg and counts its calls. The fixture resets it before each test; a test that runs
// several cases resets it again so that the counts belong to one case.
struct PkgState {
  Start start = Start::kGood;
  int starts = 0;
  int stops = 0;
  // Non-null from the outset, so a null found here later proves that the second call was made and
  // refused.
  void *second_primary = &starts;  // lpmpmkpri's answer to a second call
};
PkgState g_pkg;

void dummy_op() {}
// The operations are not called; the tests compare their addresses to see that the interface was
// copied from this table.
const lslpdfn kOps[2] = {dummy_op, dummy_op};

// A good start makes the instance's primary first and then hands over the interface, which is
// built around that primary. The other start kinds leave after an earlier step, so each one shows
// how the loader deals with a package that is set up only so far.
int32_t test_pkg(lslmc *meta, void *primary, int32_t mode, int32_t, char **) {
  if (mode == LPMP_MODE_STOP) {
    g_pkg.stops++;
    return 0;
  }
  if (mode != LPMP_MODE_START) return -1;
  g_pkg.starts++;
  if (g_pkg.start == Start::kFail) return 1;
  // Reports success with no primary made, so the loader has to notice the gap itself.
  if (g_pkg.start == Start::kNoPrimary) return 0;
  // An instance that already has a primary keeps it; a new one is made just for a null argument.
  if (primary == nullptr) primary = lpmpmkpri(meta, 32);
  if (primary == nullptr) return -1;
  g_pkg.second_primary = lpmpmkpri(meta, 32);
  // By now the primary exists, so the loader has something to stop when it finds no interface.
  if (g_pkg.start == Start::kNoInterface) return 0;
  return lpmparrfuncs(meta, primary, 2, kOps) != nullptr ? 0 : -1;
}

// A program: returns its argument count, or leaves early through
// lpmpexitprog when its first argument is "exit".
struct ProgState {
  int32_t argc = 0;
  std::vector<std::string> argv;
  int32_t mode = 0;
};
ProgState g_prog;

// Notes its arguments before doing anything else, so they can be checked even when the program
// leaves early. The strings are copied, as argv need not outlive the call.
int32_t test_prog(lslmc *meta, void *, int32_t mode, int32_t argc,
                  char **argv) {
  g_prog.argc = argc;
  g_prog.mode = mode;
  g_prog.argv.assign(argv, argv + argc);
  if (argc > 1 && std::strcmp(argv[1], "exit") == 0) {
    // Control does not come back here: it jumps to the pending lpmpcall, which then returns 42.
    lpmpexitprog(meta, 42);
    return -7;  // not reached
  }
  // Depends on the count alone: the name plus two arguments gives 3 and so 30.
  return argc * 10;
}

// The "noent" entry is found by name but has neither a routine nor SLPMPT_HASENTRY, so loading it
// must fail like an unknown name.
const slpmpt kTable[] = {
    {"tpk", 3, "", 0, "", 0, test_pkg, SLPMPT_HASENTRY},
    {"prog", 4, "", 0, "", 0, test_prog, SLPMPT_HASENTRY},
    {"noent", 5, "", 0, "", 0, nullptr, 0},
    {"", 0, "", 0, "", 0, nullptr, SLPMPT_END},
};

class Packages : public CoreTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because slpmspt below needs meta_.
    CoreTest::SetUp();
    g_pkg = PkgState{};
    g_prog = ProgState{};
    slpmspt(meta_, kTable);
  }
  bool list_empty(lpmll *l) {
    return l->head_lpmll.next_lpmlle == &l->tail_lpmll;
  }
  // Gives null for an empty list and also for more than one instance, so a non-null result means
  // exactly one.
  lpmpins *only_instance() {
    lpmll *l = &pm()->insts_lpmpcx;
    if (list_empty(l) ||
        l->head_lpmll.next_lpmlle->next_lpmlle != &l->tail_lpmll)
      return nullptr;
    return reinterpret_cast<lpmpins *>(l->head_lpmll.next_lpmlle);
  }
};

// Both loads share one instance and one descriptor, and each adds a reference. Two loads give a
// count of 2, so the first delete merely lowers it and the second stops the package and removes
// its block.
TEST_F(Packages, LoadTwiceStartsOnceAndStopsWithTheLastDelete) {
  lslpd *a = lpmploadpkg(meta_, "tpk");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->cnt_lslpd, 2u);
  EXPECT_EQ(a->hdr_lslpd.funcs_lslpdh[1], kOps[1]);
  lslpd *b = lpmploadpkg(meta_, "tpk");
  EXPECT_EQ(b, a);
  EXPECT_EQ(g_pkg.starts, 1);
  lpmpins *inst = only_instance();
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->refs_lpmpins, 2);
  EXPECT_EQ(a->ctx_lslpd, inst->primary_lpmpins);
  EXPECT_EQ(g_pkg.second_primary, nullptr);  // one primary per instance

  EXPECT_EQ(lpmpdelete(meta_, "tpk"), 0);
  EXPECT_EQ(g_pkg.stops, 0);
  EXPECT_EQ(lpmpdelete(meta_, "tpk"), 0);
  EXPECT_EQ(g_pkg.stops, 1);
  EXPECT_TRUE(list_empty(&pm()->insts_lpmpcx));
  EXPECT_TRUE(list_empty(&pm()->pkgs_lpmpcx));
  EXPECT_EQ(depth(), 0u);

  EXPECT_EQ(lpmpdelete(meta_, "tpk"), -1);
  EXPECT_EQ(errnum(), LPMERR_DELNOPKG);
  EXPECT_EQ(text(1, 1), "tpk");
}

// Both spellings find the table entry "tpk", but the loaded block is kept under the name as given.
// The two loads therefore give separate blocks, with a start, a delete and a stop each.
TEST_F(Packages, NamesFindTheTableCaseBlindButBlocksExactly) {
  lslpd *lower = lpmploadpkg(meta_, "tpk");
  lslpd *upper = lpmploadpkg(meta_, "TPK");
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(lower, upper);
  EXPECT_EQ(g_pkg.starts, 2);
  EXPECT_EQ(lpmpdelete(meta_, "TPK"), 0);
  EXPECT_EQ(lpmpdelete(meta_, "tpk"), 0);
  EXPECT_EQ(g_pkg.stops, 2);
  EXPECT_TRUE(list_empty(&pm()->pkgs_lpmpcx));
}

TEST_F(Packages, UnknownOrEntrylessNamesAreNotLoaded) {
  for (const char *name : {"nosuch", "noent", "lsf"}) {
    // Cleared on each pass, so the error number and text read below belong to this name.
    lwemces(stk());
    EXPECT_EQ(lpmploadpkg(meta_, name), nullptr) << name;
    EXPECT_EQ(errnum(), LPMERR_LOADNOPKG) << name;
    EXPECT_EQ(text(1, 1), name);
    EXPECT_EQ(marks(depth()), 1) << name;
    EXPECT_TRUE(list_empty(&pm()->insts_lpmpcx)) << name;
    EXPECT_TRUE(list_empty(&pm()->pkgs_lpmpcx)) << name;
  }
}

// The built-in table's one package: the formatter, started on the first
// load and stopped with the last delete, hands out its twenty operations;
// a handle made through its first slot formats.
TEST_F(Packages, TheBuiltInTableLoadsTheFormatter) {
  // A null table brings back the built-in one; under the fixture's table "lsf" is unknown.
  slpmspt(meta_, nullptr);
  lslpd *pd = lpmploadpkg(meta_, "lsf");
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(lpmploadpkg(meta_, "LSF") == pd, false);  // a block of its own
  EXPECT_EQ(lpmpdelete(meta_, "LSF"), 0);
  // Deleting "LSF" left this block alone, so the load returns the same descriptor and raises its
  // count to 2. That is why two deletes succeed at the end and a third fails.
  EXPECT_EQ(lpmploadpkg(meta_, "lsf"), pd);
  ASSERT_EQ(pd->cnt_lslpd, static_cast<uint32_t>(LSFFUNSZ));
  for (uint32_t i = 0; i < LSFFUNSZ; i++) EXPECT_EQ(pd->hdr_lslpd.funcs_lslpdh[i], lsffun[i]) << i;
  void **primary = static_cast<void **>(pd->ctx_lslpd);
  EXPECT_EQ(primary[1], pd);

  using inifn = lsfctx *(*)(lslpd *, const lxhnd *);
  using pfn = int32_t (*)(lsfctx *, char *, int32_t, const char *, ...);
  using clnfn = void (*)(lsfctx *);
  // The table stores its entries under one general function type, so each has to be cast back to
  // its own signature before the call.
  lsfctx *h = reinterpret_cast<inifn>(pd->hdr_lslpd.funcs_lslpdh[LSFINI])(pd, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->pd_lsfctx, pd);
  char buf[32];
  // Each value follows its type code and a 0 ends the list. The result 4 counts the characters of
  // "/dir" without the terminator.
  EXPECT_EQ(reinterpret_cast<pfn>(h->pd_lsfctx->hdr_lslpd.funcs_lslpdh[LSFP])(
                h, buf, sizeof buf, "/%s", static_cast<int>(lwsfttxp), "dir", 0),
            4);
  EXPECT_STREQ(buf, "/dir");
  // The handle points to the package's descriptor, so it is cleaned up before the deletes take the
  // package away.
  reinterpret_cast<clnfn>(pd->hdr_lslpd.funcs_lslpdh[LSFCLN])(h);
  EXPECT_EQ(lpmpdelete(meta_, "lsf"), 0);
  EXPECT_EQ(lpmpdelete(meta_, "lsf"), 0);
  EXPECT_TRUE(list_empty(&pm()->pkgs_lpmpcx));
  EXPECT_EQ(lpmpdelete(meta_, "lsf"), -1);
}

// A start that reports failure yields no descriptor, yet the instance and its reference remain, so
// the caller still owes one delete for the failed load.
TEST_F(Packages, FailedStartLeavesTheInstanceWithItsLoad) {
  g_pkg.start = Start::kFail;
  EXPECT_EQ(lpmploadpkg(meta_, "tpk"), nullptr);
  lpmpins *inst = only_instance();
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->refs_lpmpins, 1);
  EXPECT_NE(inst->flags_lpmpins & LPMPINS_PACKAGE, 0u);
  EXPECT_EQ(inst->init_lpmpins, 0);
  lpmppb *pb = inst->pb_lpmpins;
  // Located but neither started nor ready: this state lets a later load try the start again.
  EXPECT_EQ(pb->flags_lpmppb & (LPMPPB_LOCATED | LPMPPB_STARTED | LPMPPB_READY),
            LPMPPB_LOCATED);
  EXPECT_EQ(pb->refs_lpmppb, 1);

  // A later load starts it again, on the same instance.
  g_pkg.start = Start::kGood;
  lslpd *ifc = lpmploadpkg(meta_, "tpk");
  ASSERT_NE(ifc, nullptr);
  EXPECT_EQ(g_pkg.starts, 2);
  EXPECT_EQ(only_instance(), inst);
  // One reference comes from the failed load and one from the good one, hence the two deletes. The
  // stop runs once, since just one of the two starts succeeded.
  EXPECT_EQ(inst->refs_lpmpins, 2);
  EXPECT_EQ(lpmpdelete(meta_, "tpk"), 0);
  EXPECT_EQ(lpmpdelete(meta_, "tpk"), 0);
  EXPECT_EQ(g_pkg.stops, 1);
  EXPECT_TRUE(list_empty(&pm()->insts_lpmpcx));
  EXPECT_TRUE(list_empty(&pm()->pkgs_lpmpcx));
}

TEST_F(Packages, FailedStartNeverStartedIsNotStopped) {
  g_pkg.start = Start::kFail;
  EXPECT_EQ(lpmploadpkg(meta_, "tpk"), nullptr);
  EXPECT_EQ(lpmpdelete(meta_, "tpk"), 0);
  EXPECT_EQ(g_pkg.stops, 0);
  EXPECT_TRUE(list_empty(&pm()->insts_lpmpcx));
  EXPECT_TRUE(list_empty(&pm()->pkgs_lpmpcx));
}

// Unlike a start that reports failure, one that reports success but leaves something out is undone
// by the load itself, so no delete is owed. The stop routine runs only if a primary was made: 0
// stops without one, 1 with a primary but no interface.
TEST_F(Packages, StartWithoutPrimaryOrInterfaceIsUndone) {
  const struct {
    Start start;
    int32_t msgno;
    int stops;
  } cases[] = {
      {Start::kNoPrimary, LPMERR_LOADNOPRI, 0},
      {Start::kNoInterface, LPMERR_LOADNOIFC, 1},
  };
  for (const auto &c : cases) {
    g_pkg = PkgState{};
    g_pkg.start = c.start;
    lwemces(stk());
    EXPECT_EQ(lpmploadpkg(meta_, "tpk"), nullptr);
    EXPECT_EQ(errnum(), c.msgno);
    EXPECT_EQ(text(1, 1), "tpk");
    EXPECT_EQ(g_pkg.stops, c.stops);
    EXPECT_TRUE(list_empty(&pm()->insts_lpmpcx));
    EXPECT_TRUE(list_empty(&pm()->pkgs_lpmpcx));
  }
}

TEST_F(Packages, ErrorsAreDiscardedWhenNotRecording) {
  // The return values stay the same with the flag off; the difference is that no entry is left on
  // the error stack.
  meta_->excrec_lslmc = 0;
  EXPECT_EQ(lpmploadpkg(meta_, "nosuch"), nullptr);
  EXPECT_EQ(lpmpdelete(meta_, "nosuch"), -1);
  EXPECT_EQ(depth(), 0u);
}

TEST_F(Packages, InterfaceAndPrimaryNeedAPackageInstance) {
  // The registry's own meta context belongs to no package.
  EXPECT_EQ(lpmparrfuncs(meta_, nullptr, 2, kOps), nullptr);
  EXPECT_EQ(errnum(), LPMERR_NULLARG);
  void *p = lpmpmkpri(meta_, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(lpmpmkpri(meta_, 8), nullptr);
  // Cleared before the block is freed, so that the instance does not keep a pointer to released
  // memory for the fixture's take-down.
  static_cast<lpmpins *>(meta_->pd_lslmc->ctx_lslpd)->primary_lpmpins = nullptr;
  EXPECT_EQ(lpmpfree(pm(), p, nullptr), 0);
}

TEST_F(Packages, ProgramCallGetsItsNameFirst) {
  char a1[] = "one";
  char a2[] = "two";
  char *args[] = {a1, a2};
  // The registry puts the program name in front, so two arguments arrive as three and the result
  // is 30. The mode is passed through unchanged, and the program's instance and block are gone
  // once the call returns.
  EXPECT_EQ(lpmpcall(meta_, "prog", 5, 2, args), 30);
  EXPECT_EQ(g_prog.argc, 3);
  EXPECT_EQ(g_prog.mode, 5);
  ASSERT_EQ(g_prog.argv.size(), 3u);
  EXPECT_EQ(g_prog.argv[0], "prog");
  EXPECT_EQ(g_prog.argv[1], "one");
  EXPECT_EQ(g_prog.argv[2], "two");
  EXPECT_TRUE(list_empty(&pm()->insts_lpmpcx));
  EXPECT_TRUE(list_empty(&pm()->pkgs_lpmpcx));
  EXPECT_TRUE(list_empty(&pm()->cstk_lpmpcx));
  EXPECT_EQ(depth(), 0u);
}

TEST_F(Packages, ProgramLeavesEarlyWithItsValue) {
  char a1[] = "exit";
  char *args[] = {a1};
  EXPECT_EQ(lpmpcall(meta_, "prog", 1, 1, args), 42);
  EXPECT_TRUE(list_empty(&pm()->insts_lpmpcx));
  EXPECT_TRUE(list_empty(&pm()->pkgs_lpmpcx));
  EXPECT_TRUE(list_empty(&pm()->cstk_lpmpcx));
  // The registry still works after the jump.
  EXPECT_EQ(lpmpcall(meta_, "prog", 1, 0, nullptr), 10);
}

TEST_F(Packages, ProgramNotInTheTable) {
  EXPECT_EQ(lpmpcall(meta_, "nosuch", 1, 0, nullptr), -1);
  EXPECT_EQ(errnum(), LPMERR_CALLNOPROG);
  EXPECT_EQ(text(1, 1), "nosuch");
  EXPECT_TRUE(list_empty(&pm()->insts_lpmpcx));
  EXPECT_TRUE(list_empty(&pm()->pkgs_lpmpcx));
}

// With no program call to return to, the process ends with code 1, not with the 3 passed in. The
// exit happens in the child that EXPECT_EXIT runs.
TEST_F(Packages, ExitWithoutACallEndsTheProcess) {
  EXPECT_EXIT(lpmpexitprog(meta_, 3), ::testing::ExitedWithCode(1), "");
}

// The stack links the caller's own elements, so they must stay alive until popped. lpmcsmem
// answers 2 for an empty stack and 1 when it delivers the newest element. The fourth argument of
// lpmcspo decides whether the element is also removed, and lpmcste refuses to end a stack that
// still holds one.
TEST_F(Packages, CallStackKeepsTheNewestActiveElement) {
  uint8_t flag = 0;
  lpmll *cs = &pm()->cstk_lpmpcx;
  lpmcse a{}, b{};
  lpmcse *out = nullptr;
  EXPECT_EQ(lpmcsmem(meta_, cs, &out, &flag), 2);
  EXPECT_EQ(lpmcspo(meta_, cs, &out, 1, &flag), -1);
  EXPECT_EQ(icode(), LPMIC_NOSTACKEL);
  ASSERT_EQ(lpmcspu(meta_, cs, &a, &flag), 0);
  ASSERT_EQ(lpmcspu(meta_, cs, &b, &flag), 0);
  EXPECT_EQ(lpmcsmem(meta_, cs, &out, &flag), 1);
  EXPECT_EQ(out, &b);
  EXPECT_EQ(lpmcste(meta_, cs, &flag), -1);
  EXPECT_EQ(text(1, 1), "lpmcste().the stack is not empty");
  EXPECT_EQ(lpmcspo(meta_, cs, &out, 0, &flag), 0);
  EXPECT_EQ(out, &b);  // not removed
  EXPECT_EQ(lpmcspo(meta_, cs, &out, 1, &flag), 0);
  EXPECT_EQ(lpmcspo(meta_, cs, &out, 1, &flag), 0);
  EXPECT_EQ(out, &a);
  EXPECT_EQ(lpmcste(meta_, cs, &flag), 0);
  EXPECT_EQ(lpmcspu(meta_, nullptr, &a, &flag), -1);
  EXPECT_EQ(text(1, 1), "lpmcspu().");
}

class VersionedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/morvex_ver_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // TearDown has to name the same files, since rmdir fails on a directory that is not empty.
    for (const char *f : {"libz.so.1.0", "libz.so.1.2", "libz.so.2.5",
                          "libz.so.x", "other.so.1.9"}) {
      FILE *fp = std::fopen((dir_ + "/" + f).c_str(), "w");
      ASSERT_NE(fp, nullptr);
      std::fclose(fp);
    }
  }
  void TearDown() override {
    for (const char *f : {"libz.so.1.0", "libz.so.1.2", "libz.so.2.5",
                          "libz.so.x", "other.so.1.9"})
      unlink((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

// Result 2 means a path was written, 1 that the library exists but not with this major, 0 that
// nothing usable was found. For "libz.so.1" the candidates are 1.0 and 1.2, so 1.2 wins;
// "other.so.1.9" has a higher minor but another name.
TEST_F(VersionedFiles, ChoosesTheHighestMinorOfTheMajor) {
  const struct {
    const char *file;
    int32_t result;
    const char *tail;  // expected end of the path for result 2
  } cases[] = {
      {"libz.so.1", 2, "/libz.so.1.2"},
      {"libz.so.2", 2, "/libz.so.2.5"},
      {"libz.so.3", 1, nullptr},
      {"libq.so.1", 0, nullptr},
      {"libz.so.", 0, nullptr},   // nothing after ".so."
      {"libz.so.a", 0, nullptr},  // no major number
      {"abc", 0, nullptr},
  };
  for (const auto &c : cases) {
    char out[512] = "untouched";
    EXPECT_EQ(slpmlocfver(dir_.c_str(), c.file, out, sizeof out), c.result)
        << c.file;
    if (c.tail != nullptr) {
      EXPECT_EQ(std::string(out), dir_ + c.tail) << c.file;
    }
  }
  char small[8];
  // Eight bytes cannot hold the path, so the search gives 0 and leaves an empty string instead of
  // a cut-off path.
  EXPECT_EQ(slpmlocfver(dir_.c_str(), "libz.so.1", small, sizeof small), 0);
  EXPECT_EQ(small[0], '\0');
  char out[64];
  EXPECT_EQ(slpmlocfver("/nonexistent/dir", "libz.so.1", out, sizeof out), 0);
}

}  // namespace
