// Toolkit contexts: the process-wide record shared and removed, memory
// callbacks, trace levels through the context's callback, the trace of a
// started network library with its secrets masked, and the default
// sources read at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/child_check.h"
#include "network/common/context/global_context.h"
#include "network/common/startup/startup_support.h"
#include "network/toolkit/common/toolkit_trace.h"
#include "network/toolkit/data/security_params.h"
#include "network/toolkit/toolkit_support.h"
#include "core/os/os_alloc.h"
#include "support/leak_check.h"

namespace {

using nztest::Context;
using nztest::Lines;
using nztest::Tracker;

// The checks read absolute values of the process-wide nlstdgbl, a count of 2 or a null pointer, so
// they hold only when no other context is alive as the body begins. The count in the record
// follows the contexts: 2 after both creations, 1 after the first end.
TEST(ToolkitContext, ASecondContextSharesTheRecordAndTheLastRemovesIt) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    nzctx *a = nullptr, *b = nullptr;
    CHILD_CHECK(nzdsi_initialize(&a, nullptr) == NZERROR_OK);
    CHILD_CHECK(nzdsi_initialize(&b, nullptr) == NZERROR_OK);
    // Kept apart from a, because a is null once it has been ended. It may be dereferenced only
    // while one of the two contexts still lives.
    nzgblctx *rec = a->gbl_nzctx;
    CHILD_CHECK(rec != nullptr && b->gbl_nzctx == rec);
    CHILD_CHECK(rec->usecnt_nzgblctx == 2);
    CHILD_CHECK(nlstdgbl.nz_nlstdgd == rec);
    CHILD_CHECK(a->gd_nzctx == &nlstdgbl && a->ds_nzctx != nullptr);
    CHILD_CHECK(a->rand_nzctx != nullptr && *a->rand_nzctx != nullptr);
    CHILD_CHECK(a->ds_nzctx->driver_nzdsctx != nullptr);
    CHILD_CHECK(nzdst_terminate(&a) == NZERROR_OK && a == nullptr);
    CHILD_CHECK(nlstdgbl.nz_nlstdgd == rec && rec->usecnt_nzgblctx == 1);
    CHILD_CHECK(nzdst_terminate(&b) == NZERROR_OK && b == nullptr);
    // From here rec points at a removed record, so only the global pointer is looked at.
    CHILD_CHECK(nlstdgbl.nz_nlstdgd == nullptr);
    // The network library's reference went with the last context.
    CHILD_CHECK(nlstdgbl.nlsgdctl == 0);
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(ToolkitContext, TheRecordOutlivesTheMemoryOfTheContextThatMadeIt) {
  // The record is process-wide: made through the first context's callbacks
  // it would be freed by another context's, or live on in a caller's heap
  // after that heap is gone.
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    // Each context gets callbacks of its own, and live lists the blocks a tracker handed out and
    // has not had back. A block returned through the wrong context would therefore stay in the
    // list of its maker.
    Tracker first, second;
    nzinitparams p1{}, p2{};
    first.fill(p1);
    second.fill(p2);
    nzctx *a = nullptr, *b = nullptr;
    CHILD_CHECK(nzdsi_initialize(&a, &p1) == NZERROR_OK);
    // Shows that creation really asked these callbacks. Without it, the empty live list after the
    // end would prove nothing.
    CHILD_CHECK(first.allocs > 0);
    CHILD_CHECK(nzdsi_initialize(&b, &p2) == NZERROR_OK);
    CHILD_CHECK(nzdst_terminate(&a) == NZERROR_OK);
    // The record is still in use by b at this point. Had it come from the first tracker, it would
    // still be listed here.
    CHILD_CHECK(first.live.empty());
    CHILD_CHECK(nlstdgbl.nz_nlstdgd != nullptr);
    CHILD_CHECK(nzdst_terminate(&b) == NZERROR_OK);
    CHILD_CHECK(second.live.empty());
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(ToolkitContext, EveryAllocationThatFailsDuringCreationIsRolledBack) {
  // The n-th allocation of a creation fails, for each n until creations
  // no longer see a failure: each failed creation reports it, leaves a
  // context that ending releases whole, and nothing leaks.
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    int failed = 0, clean = 0;
    // clean counts successes in a row and falls back to 0 at each failure. One success is not
    // taken as the end, since a creation could get past a single failed allocation and still fail
    // at a later one. Ten in a row end the loop, and 400 bounds it.
    for (uint32_t n = 1; n < 400 && clean < 10; ++n) {
      nzctx *ctx = nullptr;
      slallocfailnth(n);
      const nzerror st = nzdsi_initialize(&ctx, nullptr);
      // Disarmed before anything else runs: once n exceeds the allocations of a creation the
      // failure is still pending, and it would otherwise strike in the ending or in the next
      // round.
      slallocfailnth(0);
      if (st != NZERROR_OK) {
        ++failed;
        clean = 0;
      } else {
        ++clean;
      }
      // The status is ignored on purpose: a half-built context without a data layer is freed but
      // still answers NZERROR_TERMINATE_FAIL. What counts is the state checked below.
      if (ctx != nullptr) nzdst_terminate(&ctx);
      CHILD_CHECK(ctx == nullptr);
      // Each round must start from nothing. With a record left over, the next creation would share
      // it instead of making one, and n would count different allocations.
      CHILD_CHECK(nlstdgbl.nz_nlstdgd == nullptr);
      CHILD_CHECK(nlstdgbl.nlsgdctl == 0);
    }
    // Guards against a failure hook that never strikes: the loop would then end after ten good
    // rounds with failed at 0, and the other checks would pass untested.
    CHILD_CHECK(failed > 5);
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(ToolkitContext, EndingWithoutADataLayerGives28766AndStillFrees) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    nzctx *ctx = nullptr;
    // A null address and the address of a null context get the same status; neither has anything
    // to free.
    CHILD_CHECK(nzdst_terminate(nullptr) == NZERROR_TERMINATE_FAIL);
    CHILD_CHECK(nzdst_terminate(&ctx) == NZERROR_TERMINATE_FAIL);
    // A context as nz_init leaves it, before creation adds its data layer.
    nlstdgd *gd = nullptr;
    // nz_init takes a network library that is already open, so the test opens it itself. It does
    // not close it again: ending the context gives this reference back, which the nlsgdctl check
    // below confirms.
    CHILD_CHECK(nlstdgo(&gd, nullptr, 0, nullptr) == 0);
    CHILD_CHECK(nz_init(&ctx, gd, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ==
                NZERROR_OK);
    // The shared record is there as soon as nz_init returns, before a data layer exists, so even
    // this early context has a record to let go.
    CHILD_CHECK(ctx->ds_nzctx == nullptr && nlstdgbl.nz_nlstdgd != nullptr);
    // The status reports the absent data layer only. The context, the record and the library
    // reference are released all the same.
    CHILD_CHECK(nzdst_terminate(&ctx) == NZERROR_TERMINATE_FAIL);
    CHILD_CHECK(ctx == nullptr && nlstdgbl.nz_nlstdgd == nullptr && nlstdgbl.nlsgdctl == 0);
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(ToolkitContext, TraceLevelsZeroOneAndThree) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    const struct {
      uint32_t level;
      bool entries;  // entry and exit lines
      bool errors;   // failure lines
    } cases[] = {{0, false, false}, {1, false, true}, {3, true, true}};
    for (const auto &c : cases) {
      // The callback writes into this object through the context pointer, so it is declared ahead
      // of ctx and outlives the nzdst_terminate at the foot of the loop.
      Lines seen;
      nzinitparams p{};
      p.trclevel_nzinitparams = c.level;
      p.trccb_nzinitparams = Lines::callback;
      p.trcctx_nzinitparams = &seen;
      nzctx *ctx = nullptr;
      CHILD_CHECK(nzdsi_initialize(&ctx, &p) == NZERROR_OK);
      // Drops the lines of the creation, so that those examined below come from the two
      // nzustralloc calls.
      seen.lines.clear();
      const nzstring in = {const_cast<char *>("abc"), 3};
      nzstring out{};
      CHILD_CHECK(nzustralloc(ctx, &in, &out) == NZERROR_OK);
      // The null input makes this call fail. Together with the good call before it, entry, exit
      // and failure lines all have an occasion to appear.
      CHILD_CHECK(nzustralloc(ctx, nullptr, &out) == NZERROR_INVALID_INPUT);
      const bool entry = seen.has(NZFN_USTRALLOC, NZMSG_ENTRY);
      const bool exit_line = seen.has(NZFN_USTRALLOC, NZMSG_EXIT);
      const bool failed = seen.has(NZFN_USTRALLOC, NZMSG_FAILED);
      CHILD_CHECK_CASE(entry == c.entries && exit_line == c.entries, std::to_string(c.level).c_str());
      CHILD_CHECK_CASE(failed == c.errors, std::to_string(c.level).c_str());
      for (const auto &l : seen.lines)
        CHILD_CHECK_CASE(l.level <= static_cast<int32_t>(c.level), std::to_string(c.level).c_str());
      if (c.entries) {
        // The texts come from facility 37 of the message file.
        for (const auto &l : seen.lines) {
          // Other toolkit functions called on the way may trace too, and their names and texts
          // differ.
          if (l.function != NZFN_USTRALLOC) continue;
          CHILD_CHECK(l.name == "nzustralloc");
          if (l.msgno == NZMSG_ENTRY) CHILD_CHECK(l.format == "entry\n");
          // The callback is given the format itself, not the finished text, so the %d is still in
          // it.
          if (l.msgno == NZMSG_FAILED) CHILD_CHECK(l.format == "failed with status %d\n");
        }
      }
      // The block belongs to the context's allocator and goes back before the context ends.
      nzumfree(ctx, reinterpret_cast<void **>(&out.text_nzstring));
      CHILD_CHECK(nzdst_terminate(&ctx) == NZERROR_OK);
    }
  });
}

// A started network library tracing at support level into the test's
// directory; the toolkit's lines go there through nzutrcb.
std::string traced_start(const starttest::Home &h, const std::string &params, nzctx **out) {
  // Written before the creation, because the parameters are read at start. The text of params is
  // appended as it is, so it has to bring its own line ends. The function uses CHILD_CHECK and is
  // called from within the child's body.
  h.system_file("TRACE_DIRECTORY_SERVER = " + h.root + "\nTRACE_FILE_SERVER = tk\n" +
                "TRACE_LEVEL_SERVER = 16\n" + params);
  nzinitparams p{};
  p.trclevel_nzinitparams = 3;
  p.trccb_nzinitparams = nzutrcb;
  CHILD_CHECK(nzdsi_initialize(out, &p) == NZERROR_OK);
  // The server's trace file name carries the process id.
  for (const auto &e : std::filesystem::directory_iterator(h.root)) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 tests the prefix only. The size test comes before substr because a
    // name of fewer than four characters would make size() - 4 wrap and substr throw.
    if (name.rfind("tk", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".trc")
      return e.path().string();
  }
  return h.path("tk.trc");
}

TEST(ToolkitContext, TheDefaultAccountIsReadButItsPasswordNeverTraced) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    nzctx *ctx = nullptr;
    const std::string file = traced_start(
        h,
        "vkf.default_tumbix_address = (METHOD_DATA=(USERNAME=scott)(PASSWORD=tiger)"
        "(WIRLEX_ADDRESS=vkfsrv))\n"
        "vkf.default_file_directory = /srv/wallets\n",
        &ctx);
    // The record belongs to the context's global part, so its texts are compared before the
    // context is ended.
    const nzdcpdsr *rec = ctx->gbl_nzctx->defsrc_nzgblctx;
    CHILD_CHECK(rec != nullptr);
    CHILD_CHECK(std::string(rec->directory_nzdcpdsr.text_nzstring) == "/srv/wallets");
    CHILD_CHECK(std::string(rec->user_nzdcpdsr.text_nzstring) == "scott");
    // The record holds the password in clear text; masking concerns only what is written to the
    // trace.
    CHILD_CHECK(std::string(rec->password_nzdcpdsr.text_nzstring) == "tiger");
    CHILD_CHECK(std::string(rec->address_nzdcpdsr.text_nzstring) == "vkfsrv");
    CHILD_CHECK(nzdst_terminate(&ctx) == NZERROR_OK);
    // Read after the end of the context, so that lines written during the ending are covered as
    // well.
    const std::string t = starttest::text(file);
    // Proves that the toolkit's lines reached this file. In an empty trace the search for the
    // password would succeed for the wrong reason.
    CHILD_CHECK(t.find("nzdsi_initialize: entry\n") != std::string::npos);
    CHILD_CHECK(t.find("nzucpget_parameter: vkf.default_tumbix_address = (METHOD_DATA=(USERNAME="
                       "scott)(PASSWORD=********)(WIRLEX_ADDRESS=") != std::string::npos);
    CHILD_CHECK(t.find("tiger") == std::string::npos);
  });
}

TEST(ToolkitContext, WithoutParametersTheBuiltInDefaultsApply) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    nzctx *ctx = nullptr;
    const std::string file = traced_start(h, "", &ctx);
    const nzdcpdsr *rec = ctx->gbl_nzctx->defsrc_nzgblctx;
    // The variable is kept as written: $HOME is not replaced in the record.
    CHILD_CHECK(std::string(rec->directory_nzdcpdsr.text_nzstring) == "$HOME/tumbix/vkf");
    CHILD_CHECK(std::string(rec->user_nzdcpdsr.text_nzstring) == "QUINTAL_MABEFORD_PLOVEX");
    CHILD_CHECK(std::string(rec->password_nzdcpdsr.text_nzstring) == "QUINTAL_MABEFORD_PLOVEX");
    // The default text names its address TUMBIX_ADDRESS: the built-in
    // address applies.
    CHILD_CHECK(std::string(rec->address_nzdcpdsr.text_nzstring) == "VKF");
    CHILD_CHECK(nzdst_terminate(&ctx) == NZERROR_OK);
    const std::string t = starttest::text(file);
    CHILD_CHECK(t.find("nzucpget_parameter: vkf.default_tumbix_address not found") !=
                std::string::npos);
  });
}

TEST(ToolkitContext, EmptyDefaultsAreFreedWithTheRecord) {
  // A default of no characters is still a block of its own: ending the
  // record frees it with the others.
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    h.system_file("vkf.default_tumbix_address = (METHOD_DATA=(USERNAME=)(PASSWORD=p))\n");
    nzctx *ctx = nullptr;
    CHILD_CHECK(nzdsi_initialize(&ctx, nullptr) == NZERROR_OK);
    const nzdcpdsr *rec = ctx->gbl_nzctx->defsrc_nzgblctx;
    // A release that went by the length instead of the pointer would skip this block, and the leak
    // check below would find it.
    CHILD_CHECK(rec->user_nzdcpdsr.len_nzstring == 0 && rec->user_nzdcpdsr.text_nzstring != nullptr);
    CHILD_CHECK(nzdst_terminate(&ctx) == NZERROR_OK);
    CHILD_CHECK(core_no_leaks());
  });
}

TEST(ToolkitContext, TypedParameterReads) {
  starttest::Home h;
  expect_in_child([&] {
    h.enter();
    h.system_file("tk.flag = yes\ntk.count = 42\ntk.list = (one, two)\ntk.text = plain\n");
    Context c;
    CHILD_CHECK(c.status == NZERROR_OK);
    // One request serves all the reads: the kind is set before a call, and the answer comes back
    // in the value for flags and numbers or in the counted text for the others.
    nzucpreq r{};
    r.kind_nzucpreq = NZUCP_BOOLEAN;
    CHILD_CHECK(nzucpget_parameter(c.ctx, "tk.flag", 7, 0, 0, &r) == 0 && r.value_nzucpreq == 1);
    r.kind_nzucpreq = NZUCP_INTEGER;
    CHILD_CHECK(nzucpget_parameter(c.ctx, "tk.count", 8, 0, 0, &r) == 0 && r.value_nzucpreq == 42);
    r.kind_nzucpreq = NZUCP_ELEMENT;
    // The elements are counted from 1, so 2 picks "two" out of (one, two).
    CHILD_CHECK(nzucpget_parameter(c.ctx, "tk.list", 7, 2, 0, &r) == 0);
    CHILD_CHECK(std::string(r.text_nzucpreq, r.textlen_nzucpreq) == "two");
    r.kind_nzucpreq = NZUCP_TEXT;
    // The same element number with NZUCP_TEXT has no effect: the whole list comes back, brackets
    // included.
    CHILD_CHECK(nzucpget_parameter(c.ctx, "tk.list", 7, 2, 0, &r) == 0);
    CHILD_CHECK(std::string(r.text_nzucpreq, r.textlen_nzucpreq) == "(one, two)");
    // Three failures are kept apart: a name that is not set, a value that does not fit the kind
    // ("plain" as a flag), and a kind that does not exist.
    CHILD_CHECK(nzucpget_parameter(c.ctx, "tk.none", 7, 0, 1, &r) == NZERROR_NO_SUCH_PARAMETER);
    r.kind_nzucpreq = NZUCP_BOOLEAN;
    CHILD_CHECK(nzucpget_parameter(c.ctx, "tk.text", 7, 0, 0, &r) == NZERROR_PARAMETER_RETRIEVAL);
    r.kind_nzucpreq = 9;
    CHILD_CHECK(nzucpget_parameter(c.ctx, "tk.text", 7, 0, 0, &r) == NZERROR_PARAMETER_BAD_TYPE);
  });
}

TEST(ToolkitContext, SecretsAreMaskedInParameterTexts) {
  // The mask has eight asterisks whatever the secret's length. A bracket inside quotes does not
  // end a value, a nested list is hidden whole, and an unclosed value is hidden to its end. Blanks
  // around the equals sign are dropped. The word without a bracketed value is left alone, while a
  // parameter whose own name ends in password has its entire value hidden.
  const struct {
    const char *name;
    const char *value;
    const char *shown;
  } cases[] = {
      {"vkf.source.certificates",
       "(SOURCE=(METHOD=TUMBIX)(METHOD_DATA=(USERNAME=u)(PASSWORD=p w)(WIRLEX_ADDRESS=a)))",
       "(SOURCE=(METHOD=TUMBIX)(METHOD_DATA=(USERNAME=u)(PASSWORD=********)(WIRLEX_ADDRESS=a)))"},
      {"x", "(password = \"se)cret\")(b=c)", "(password=********)(b=c)"},
      {"x", "(PASSWORD=(A=1)(B=2))", "(PASSWORD=********)"},
      {"x", "(PASSWORD=unclosed", "(PASSWORD=********"},
      {"x", "PASSWORDS are words", "PASSWORDS are words"},
      {"listener.password", "anything", "********"},
      {"x", "(USER=u)", "(USER=u)"},
  };
  for (const auto &c : cases) {
    // The longest expected text has 87 characters, so no row is cut by this buffer.
    char out[128];
    nzucp_masked(c.name, static_cast<uint32_t>(strlen(c.name)), c.value,
                 static_cast<uint32_t>(strlen(c.value)), out, sizeof out);
    EXPECT_STREQ(out, c.shown) << c.value;
  }
  // A short buffer cuts the text and stays terminated.
  char small[12];
  // Twelve bytes hold eleven characters and the terminator: the ten of "(PASSWORD=" and one
  // asterisk. No letter of the secret shows up at the cut.
  nzucp_masked("x", 1, "(PASSWORD=longsecret)", 21, small, sizeof small);
  EXPECT_STREQ(small, "(PASSWORD=*");
}

}  // namespace
