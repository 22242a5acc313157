// The process meta context: set-up once per process, take-down in reverse,
// and what failures leave behind. The stash is process-wide, so every test
// that publishes runs in a child process.
#include "core/registry/meta_process.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "core/child_check.h"
#include "core/errors/error_manager.h"
#include "core/files/file_manager.h"
#include "core/memory/memory_manager.h"
#include "core/registry/packages.h"
#include "core/registry/product_registry.h"
#include "core/core_meta.h"

namespace {

// Registration calls seen by the logging routines: "M0" is the memory
// manager in phase 0, "F!" a routine that was made to fail.
std::string g_log;
char g_fail = 0;  // letter of the routine that fails in phase 0

// Passes a registration call on to the real routine and records it, as "P1 " for the product
// manager in phase 1. A routine told to fail returns -1 without reaching the real one, so it has
// set nothing up and needs no take-down.
int32_t logged(char letter, lpmrfn real, lslmc *meta, void *hwa,
               int32_t phase) {
  // Phase 1 is exempt, so a take-down call to the failing routine would go through and show up in
  // the log.
  if (phase == 0 && letter == g_fail) {
    g_log += std::string(1, letter) + "! ";
    return -1;
  }
  g_log += std::string(1, letter) + std::to_string(phase) + " ";
  return real(meta, hwa, phase);
}

int32_t logM(lslmc *m, void *h, int32_t p) {
  return logged('M', lmmrist, m, h, p);
}
int32_t logP(lslmc *m, void *h, int32_t p) {
  return logged('P', lpmrist, m, h, p);
}
int32_t logF(lslmc *m, void *h, int32_t p) {
  return logged('F', lfirist, m, h, p);
}
int32_t logE(lslmc *m, void *h, int32_t p) {
  return logged('E', lemrist, m, h, p);
}

// Same order as the list lpmpgif gives: memory, product, file, error. The null entry closes the
// table, as no count goes with it.
const lpmrfn kLogged[] = {logM, logP, logF, logE, nullptr};

int g_exit_order[16];
int g_exit_count = 0;
// The argument is a registration number carried in a pointer and is not dereferenced; the numbers
// land in g_exit_order in the order the handlers run.
void note_exit(void *arg) {
  g_exit_order[g_exit_count++] =
      static_cast<int>(reinterpret_cast<intptr_t>(arg));
}

TEST(MetaProcess, SameContextOnEveryCallAndFreshAfterTerm) {
  expect_in_child([] {
    lslmc *a = lpminit();
    CHILD_CHECK(a != nullptr);
    CHILD_CHECK(lpminit() == a);
    lslmc *proc = slslgetmeta();
    CHILD_CHECK(proc != nullptr && proc != a);
    CHILD_CHECK(proc->excrec_lslmc == 1);
    // The address merely has to be recognisable: the registry is asked for the same pointer back,
    // and the integer behind it plays no part.
    CHILD_CHECK(lpmpsavecompctx(a, "kept", &g_exit_count, 0) == 0);
    CHILD_CHECK(lpmpgetcompctx(a, "kept") == &g_exit_count);

    // One take-down suffices although lpminit ran twice: the second call returned the existing
    // context and added nothing to undo.
    CHILD_CHECK(lpmterm(a) == 0);
    CHILD_CHECK(slslgetmeta() == nullptr);

    lslmc *c = lpminit();
    CHILD_CHECK(c != nullptr);
    CHILD_CHECK(slslgetmeta() != nullptr);
    // Nothing of the first set-up survives: its component context is gone.
    CHILD_CHECK(lpmpgetcompctx(c, "kept") == nullptr);
    CHILD_CHECK(lpmterm(c) == 0);
    CHILD_CHECK(slslgetmeta() == nullptr);
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(MetaProcess, TermWithoutInitDoesNothing) {
  expect_in_child([] {
    CHILD_CHECK(lpmterm(nullptr) == 0);
    CHILD_CHECK(slslgetmeta() == nullptr);
  });
}

TEST(MetaProcess, ClientContextIsTheProcessInstanceCopy) {
  expect_in_child([] {
    lslmc *client = lpminit();
    lslmc *proc = slslgetmeta();
    CHILD_CHECK(client != nullptr && proc != nullptr);
    // The flag is 0 here and 1 in the process instance, yet both contexts point to one error
    // stack.
    CHILD_CHECK(client->excrec_lslmc == 0);
    CHILD_CHECK(client->comstk_lslmc == proc->comstk_lslmc);
    // Its own product-manager descriptor leads back to the process instance.
    CHILD_CHECK(client->pd_lslmc == client->basic_lslmc[LSLMC_SLOT_PRD]);
    CHILD_CHECK(client->pd_lslmc != proc->pd_lslmc);
    // The two descriptors differ, but the instance found through the client's must be the one the
    // process's product manager holds as its own.
    lpmpcx *pm = lpmpgpm(proc);
    CHILD_CHECK(pm != nullptr && lpmpgins(client) == pm->proc_lpmpcx);
    // Memory, error and file client instances of its own; the same system
    // descriptor.
    for (int slot : {LSLMC_SLOT_MEM, LSLMC_SLOT_ERR, LSLMC_SLOT_FIL}) {
      CHILD_CHECK_CASE(client->basic_lslmc[slot] != nullptr, "slot");
      CHILD_CHECK_CASE(client->basic_lslmc[slot] != proc->basic_lslmc[slot],
                       "slot");
    }
    CHILD_CHECK(client->basic_lslmc[LSLMC_SLOT_SYS] ==
                proc->basic_lslmc[LSLMC_SLOT_SYS]);
    CHILD_CHECK(lpmterm(client) == 0);
  });
}

TEST(MetaProcess, RegistersInOrderAndTakesDownInReverse) {
  expect_in_child([] {
    // The table has to be in place before lpminit, which calls its routines in order.
    lpmpsetift(kLogged);
    g_log.clear();
    g_fail = 0;
    CHILD_CHECK(lpminit() != nullptr);
    CHILD_CHECK(g_log == "M0 P0 F0 E0 ");
    g_log.clear();
    // With a null argument lpmterm still takes down what is published, so the client pointer need
    // not be kept.
    CHILD_CHECK(lpmterm(nullptr) == 0);
    CHILD_CHECK(g_log == "E1 F1 P1 M1 ");
    lpmpsetift(nullptr);
    CHILD_CHECK(core_no_leaks());
  });
}

// The failing routine gets no phase 1 call; those registered before it do, newest first. With 'F'
// failing, memory and product are already up, so the log goes on with P1 and then M1.
TEST(MetaProcess, FailedRegistrationLeavesNothing) {
  const struct {
    char fail;
    const char *log;
  } cases[] = {
      {'M', "M! "},
      {'P', "M0 P! M1 "},
      {'F', "M0 P0 F! P1 M1 "},
      {'E', "M0 P0 F0 E! F1 P1 M1 "},
  };
  for (const auto &c : cases) {
    expect_in_child([&c] {
      lpmpsetift(kLogged);
      g_log.clear();
      g_fail = c.fail;
      CHILD_CHECK_CASE(lpminit() == nullptr, c.log);
      CHILD_CHECK_CASE(g_log == c.log, c.log);
      CHILD_CHECK_CASE(slslgetmeta() == nullptr, c.log);
      CHILD_CHECK_CASE(core_no_leaks(), c.log);
      // A later set-up starts afresh.
      g_fail = 0;
      CHILD_CHECK_CASE(lpminit() != nullptr, c.log);
      CHILD_CHECK_CASE(lpmterm(nullptr) == 0, c.log);
      lpmpsetift(nullptr);
    });
  }
}

TEST(MetaProcess, EveryFailedAllocationIsCleanedUp) {
  // Make the n-th operating-system allocation fail, for each n in turn:
  // set-up either fails and leaves nothing, or succeeds and comes down.
  expect_in_child([] {
    int failed = 0;
    int done = 0;
    for (uint32_t n = 1; n <= 120; n++) {
      slwmmfailat(n);
      lslmc *m = lpminit();
      // Switched off at once, so that the injected failure cannot hit the take-down below.
      slwmmfailat(0);
      if (m == nullptr) {
        failed++;
        CHILD_CHECK(slslgetmeta() == nullptr);
      } else {
        done++;
        CHILD_CHECK(lpmterm(m) == 0);
        CHILD_CHECK(slslgetmeta() == nullptr);
      }
    }
    // Both outcomes must occur for the range to mean anything: a small n hits an allocation made
    // by set-up, and with a large enough n set-up finishes before the n-th one is reached.
    CHILD_CHECK(failed > 0 && done > 0);
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(MetaProcess, ExitHandlersRunNewestFirstAndAtMostTen) {
  expect_in_child([] {
    lslmc *m = lpminit();
    CHILD_CHECK(m != nullptr);
    g_exit_count = 0;
    for (intptr_t i = 0; i < 10; i++)
      CHILD_CHECK(lpmpatterm(m, note_exit, reinterpret_cast<void *>(i)) == 0);
    // Ten handlers are the limit: the eleventh is refused and displaces none of the earlier ones,
    // as the count after take-down shows.
    CHILD_CHECK(lpmpatterm(m, note_exit, nullptr) == -1);
    CHILD_CHECK(lpmpatterm(m, nullptr, nullptr) == -1);
    CHILD_CHECK(lpmterm(m) == 0);
    CHILD_CHECK(g_exit_count == 10);
    // Handler 9 was registered last and runs first, so position 0 holds 9 and position 9 holds 0.
    for (int i = 0; i < 10; i++) CHILD_CHECK(g_exit_order[i] == 9 - i);
  });
}

// A package whose start fails, for the test below.
int g_starts = 0;
// A start answers 1, which the loader takes as failure; every other mode answers 0.
int32_t refusing_pkg(lslmc *, void *, int32_t mode, int32_t, char **) {
  if (mode == LPMP_MODE_START) g_starts++;
  return mode == LPMP_MODE_START ? 1 : 0;
}
// Each name is followed by its length, and the SLPMPT_END entry closes the table.
const slpmpt kRefusing[] = {
    {"rp", 2, "", 0, "", 0, refusing_pkg, SLPMPT_HASENTRY},
    {"", 0, "", 0, "", 0, nullptr, SLPMPT_END},
};

TEST(MetaProcess, InstanceOfAFailedPackageStartComesDownWithTheProcess) {
  expect_in_child([] {
    lslmc *client = lpminit();
    CHILD_CHECK(client != nullptr);
    slpmspt(client, kRefusing);
    CHILD_CHECK(lpmploadpkg(client, "rp") == nullptr);
    CHILD_CHECK(g_starts == 1);
    // The instance stays registered with its load.
    lpmpcx *pm = lpmpgpm(slslgetmeta());
    // The list runs between two fixed elements, head and tail, so a first element equal to the
    // tail would mean that it is empty.
    lpmlle *first = pm->insts_lpmpcx.head_lpmll.next_lpmlle;
    CHILD_CHECK(first != &pm->insts_lpmpcx.tail_lpmll);
    // The cast relies on the list element lying at the start of the instance. The one reference is
    // that of the failed load, which nobody has deleted.
    CHILD_CHECK(reinterpret_cast<lpmpins *>(first)->refs_lpmpins == 1);
    CHILD_CHECK(lpmterm(client) == 0);
    CHILD_CHECK(slslgetmeta() == nullptr);
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(MetaProcess, BlockPlacesDescriptorAndHandleWordBehindTheContext) {
  lslmc *meta = nullptr;
  void **hwa = nullptr;
  // 41 is not a multiple of 8, so the padding shows: the descriptor starts at 48, with 7 unused
  // bytes before it.
  ASSERT_EQ(slslameta(41, &meta, &hwa), 0);
  auto *base = reinterpret_cast<unsigned char *>(meta);
  // 41 rounded up to the descriptor's alignment (8 on this platform).
  auto *sysd = static_cast<lslpd *>(*hwa);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(sysd) - base, 48);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(hwa),
            reinterpret_cast<unsigned char *>(sysd) + lslpdsize(SSLSL_NOPS));
  // The recorded size is the one asked for, without the padding.
  EXPECT_EQ(meta->size_lslmc, 41u);
  EXPECT_EQ(sysd->cnt_lslpd, 4u);
  EXPECT_EQ(sysd->ctx_lslpd, nullptr);
  // Calls entry i without arguments, so it suits the two getters but not entry 2, which is null.
  auto op = [&](uint32_t i) {
    return reinterpret_cast<sslslgetfn>(sysd->hdr_lslpd.funcs_lslpdh[i])();
  };
  EXPECT_EQ(op(SSLSL_GETSTASH), sslslgmp());
  EXPECT_NE(op(SSLSL_GETEXE), nullptr);
  EXPECT_EQ(sysd->hdr_lslpd.funcs_lslpdh[2], nullptr);
  slslfmeta(meta, hwa);
}

TEST(MetaProcess, RegistrationTableListsTheFourRoutines) {
  void *word = nullptr;
  lpmpgift t;
  // The table receives the address of the handle word, not its value, so the word has to live as
  // long as the table is used.
  lpmpgif(&word, &t);
  EXPECT_EQ(t.hwa_lpmpgift, &word);
  ASSERT_EQ(t.cnt_lpmpgift, 4u);
  EXPECT_EQ(t.fns_lpmpgift[0], lmmrist);
  EXPECT_EQ(t.fns_lpmpgift[1], lpmrist);
  EXPECT_EQ(t.fns_lpmpgift[2], lfirist);
  EXPECT_EQ(t.fns_lpmpgift[3], lemrist);
}

TEST(MetaProcess, OtherPhasesAreRefused) {
  lslmc meta{};
  // Phase 2 is neither set-up (0) nor take-down (1). A refused call must not have stored anything,
  // which the empty slots below confirm.
  for (lpmrfn f : {lmmrist, lpmrist, lfirist, lemrist}) {
    EXPECT_EQ(f(&meta, nullptr, 2), -1);
    EXPECT_EQ(f(nullptr, nullptr, 0), -1);
  }
  for (lslpd *slot : meta.basic_lslmc) EXPECT_EQ(slot, nullptr);
}

}  // namespace
